// The type value and its records: kinds, storage and sharing, debug forms, and the structural
// equality, ordering and hashing of every kind.

#include "types/all.h"
#include "types/heap.h"
#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/testing/world.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <unordered_set>

namespace torvane {
namespace {

using testing::with_test_facts;
using testing::World;

// One sample of every kind, in declaration order.
std::vector<Type> samples_of_every_kind(World &w) {
  // The order of the pushes is part of the contract: the index of a sample must equal its
  // position(), which EveryKindHasASampleInDeclarationOrderAndLowerKindsSortFirst checks. A new
  // kind needs its sample inserted at the matching place, not appended, and the 57 in that test
  // and in the size test must grow with it.
  TypeHeap heap;
  Quantified t = w.tparam("T");
  Class c = w.get("builtins", "int");
  Type i = w.int_();
  std::vector<Type> out;
  out.push_back(World::lit(1));
  out.push_back(Type::literal_string(LitStyle::Explicit));
  out.push_back(World::callable({}, i));
  out.push_back(TypeLevelDslCall::index_shape(IntTuple::gradual().to_type(), i).to_type());
  out.push_back(World::fn({}, i));
  out.push_back(heap.mk_bound_method(
      BoundMethod{i, BoundMethodType(World::fn({}, i).take<TypeKind::Function>())}));
  // The signature and the overload's metadata come from two separately built functions, because
  // take moves the payload out of the temporary it is called on.
  out.push_back(Overload({OverloadType(World::fn({}, i).take<TypeKind::Function>())},
                         World::fn({}, i).take<TypeKind::Function>().metadata)
                    .to_type());
  out.push_back(Type::make<TypeKind::Overloaded>(std::vector<Type>{i}));
  out.push_back(heap.mk_union({i, w.str()}));
  out.push_back(heap.mk_intersect({i, w.str()}, i));
  // The class itself and an instance of it are separate kinds, so the class object goes in at
  // index 10 and the int instance at index 11.
  out.push_back(c.to_type());
  out.push_back(i);
  // This payload and the next one are built alike and differ in the kind alone. The pairwise test
  // therefore also proves that the kind takes part in equality and order, not just the record
  // behind it.
  out.push_back(Type::make<TypeKind::TypedDict>(TypedDict(AnonymousTypedDictInner{})));
  out.push_back(Type::make<TypeKind::PartialTypedDict>(TypedDict(AnonymousTypedDictInner{})));
  out.push_back(ShapedArrayType(ClassType(c), IntTuple::gradual()).to_type());
  out.push_back(IntTuple::gradual().to_type());
  out.push_back(Type::make<TypeKind::NamedInts>(NamedInts({}, false)));
  out.push_back(Type::make<TypeKind::NNModule>(NNModuleType{ClassType(c), {}}));
  out.push_back(DataFrameSchema(ClassType(c), {}, SchemaCompleteness::Complete,
                                DataFrameKind::Polars, SchemaRole::Inferred)
                    .to_type());
  out.push_back(SeriesSchema(ClassType(c), PolarsDType::unknown()).to_type());
  out.push_back(Int::literal(3).to_type());
  out.push_back(World::tuple({}));
  out.push_back(ModuleType::new_as(ModuleName::from_str("os")).to_type());
  out.push_back(Forallable(World::callable({}, t.to_type()).take<TypeKind::Callable>())
                    .forall(TParams::make({t})));
  // The id has to stay below kReadOnlyMark (1000), since the walk tests reuse these samples and
  // treat variables from 1000 upwards as marks.
  out.push_back(Type::var(Var{Unique(3)}));
  // One Quantified feeds this sample and the two after it, so indexes 25, 26 and 27 can be told
  // apart by kind alone.
  out.push_back(t.to_type());
  out.push_back(Type::make<TypeKind::QuantifiedValue>(t));
  out.push_back(Type::make<TypeKind::ElementOfTypeVarTuple>(t));
  out.push_back(heap.mk_type_guard(i));
  out.push_back(heap.mk_type_is(i));
  out.push_back(Type::make<TypeKind::Annotated>(Annotated{i, {}}));
  out.push_back(heap.mk_unpack(i));
  Module m = w.module("m");
  // The same qualified name serves the TypeVar, ParamSpec, TypeVarTuple and Sentinel samples, so
  // nothing in the name can separate them.
  QName q(Identifier{Name("T"), TextRange{1, 2}}, NestingContext::toplevel(), m);
  out.push_back(TypeVar::make(q, QuantifiedKind::TypeVar, Restriction(), std::nullopt,
                              PreInferenceVariance::Undefined)
                    .to_type());
  out.push_back(ParamSpec::make(q, std::nullopt).to_type());
  out.push_back(TypeVarTuple::make(q, std::nullopt).to_type());
  out.push_back(Type::special_form(SpecialForm::Optional));
  out.push_back(Type::make<TypeKind::Concatenate>(Concatenate{{}, t.to_type()}));
  out.push_back(Type::make<TypeKind::ParamSpecValue>(ParamList()));
  out.push_back(heap.mk_args(t));
  out.push_back(heap.mk_kwargs(t));
  out.push_back(heap.mk_args_value(t));
  out.push_back(heap.mk_kwargs_value(t));
  out.push_back(heap.mk_type_of(i));
  out.push_back(heap.mk_typeform(i));
  out.push_back(Type::ellipsis());
  out.push_back(Type::any_explicit());
  out.push_back(Type::never());
  out.push_back(Type::make<TypeKind::TypeAlias>(
      TypeAliasData(TypeAlias::new_(Name("X"), i, TypeAliasStyle::Scoped))));
  out.push_back(Type::make<TypeKind::UntypedAlias>(
      TypeAliasData(TypeAlias::new_(Name("X"), i, TypeAliasStyle::Scoped))));
  out.push_back(Sentinel::make(q).to_type());
  out.push_back(Type::make<TypeKind::SuperInstance>(
      SuperInstance{ClassType(c), SuperObj(SuperObj::Kind::Instance, ClassType(c))}));
  out.push_back(Type::make<TypeKind::SelfType>(ClassType(c)));
  out.push_back(
      KwCall(World::fn({}, i).take<TypeKind::Function>().metadata, TypeMap(), i).to_type());
  out.push_back(Type::materialization());
  out.push_back(Type::falsy());
  out.push_back(Type::truthy());
  out.push_back(Type::none());
  return out;
}

// A view into a payload (a reference or pointer to the record, or to something in it) is
// refused on a temporary `Type`, which may hold the payload's last reference and free it at the
// end of the statement; the same views of a named value compile. Moving the payload out of a
// temporary stays allowed.
template <class T>
concept ViewsOfTemporary = requires(T t) {
  // The alternatives are joined with "or", so the concept holds as soon as one view of a temporary
  // compiles, and its negation below demands that all of them are refused. Joined with "and", a
  // single refusal would satisfy the assertion and hide the rest. A new accessor that returns a
  // view needs its own alternative here.
  std::move(t).template get<TypeKind::Function>();
}
|| requires(T t) { std::move(t).template get_if<TypeKind::Function>(); }
|| requires(T t) { std::move(t).wrapped(); }
|| requires(T t) { std::move(t).template get_mut<TypeKind::Function>(); }
|| requires(T t) { toplevel_func_metadata(std::move(t)); }
|| requires(T t) { property_metadata(std::move(t)); }
|| requires(T t) { function_deprecation(std::move(t)); }
|| requires(T t) { qname(std::move(t)); }
|| requires(T t) { as_quantified(std::move(t)); };
template <class T>
concept ViewsOfNamed = requires(const T &t) {
  // One requires body makes this a conjunction: all four views must compile. It also guards the
  // negative check, because a renamed accessor would make its alternative above false for the
  // wrong reason, while here it breaks the build. get_mut is left out because the parameter is
  // const.
  t.template get<TypeKind::Function>();
  t.template get_if<TypeKind::Function>();
  toplevel_func_metadata(t);
  qname(t);
};
// The refusal has to be tested through a concept template: an invalid expression there just yields
// false, whereas in a requires expression outside a template it would be a compile error.
static_assert(!ViewsOfTemporary<Type>);
static_assert(ViewsOfNamed<Type>);
static_assert(requires(Type t) { std::move(t).template take<TypeKind::Function>(); });

TEST(TypeValue, OneWordAndHotRecordSizes) {
  // The sizes are checked while compiling, so a record that grows stops the build rather than
  // failing a run. They assume 8-byte pointers.
  static_assert(sizeof(Type) == 8);
  static_assert(sizeof(TArgs) == 8);
  static_assert(sizeof(ClassType) == 24);
  static_assert(sizeof(FunctionKind) == 16);
  static_assert(sizeof(Class) == 8);
  EXPECT_EQ(kTypeKindCount, 57);
}

TEST(TypeValue, EveryKindHasASampleInDeclarationOrderAndLowerKindsSortFirst) {
  World w;
  std::vector<Type> s = samples_of_every_kind(w);
  // Stops the test on a wrong count, since the index comparisons below would then fail in bulk and
  // say little about the cause.
  ASSERT_EQ(s.size(), 57u);
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s[i].position(), static_cast<int>(i)) << type_kind_name(s[i].kind());
    // Both orders of each pair are visited, 57 * 57 = 3249 comparisons, so antisymmetry is
    // covered: for 3 and 7 the result must be negative, and for 7 and 3 it must be neither
    // negative nor zero. The diagonal compares a sample with itself and must give 0.
    for (size_t j = 0; j < s.size(); ++j) {
      int c = cmp3(s[i], s[j]);
      EXPECT_EQ(c < 0, i < j) << i << " vs " << j;
      EXPECT_EQ(c == 0, i == j) << i << " vs " << j;
      // Equality is checked apart from cmp3 so that the two relations cannot drift apart: they
      // must agree on which samples are the same.
      EXPECT_EQ(s[i] == s[j], i == j);
    }
    Type copy = s[i];
    EXPECT_EQ(copy, s[i]);
    EXPECT_EQ(copy.hash(), s[i].hash());
    EXPECT_FALSE(debug_string(s[i]).empty());
  }
  EXPECT_EQ(type_kind_name(s.front().kind()), "Literal");
  EXPECT_EQ(type_kind_name(s.back().kind()), "None");
}

TEST(TypeValue, CopySharesPayloadsAndRewritesCopyOnWrite) {
  World w;
  Class c = w.get("m", "C");
  Type def = c.to_type();
  // Read after def exists, so the reference def holds is already included and the copy on the next
  // line accounts for exactly one more.
  uint32_t before = c.def().ref_count();
  Type def2 = def;
  EXPECT_EQ(c.def().ref_count(), before + 1);
  EXPECT_EQ(def2.payload_address(), def.payload_address());

  Type callable = World::callable({World::pos("x", w.int_())}, w.str());
  Type copy = callable;
  EXPECT_EQ(copy.payload_address(), callable.payload_address());
  // The payload has two holders at this point, so get_mut must first give copy a record of its
  // own. Writing through the shared one would change callable's return type as well, which the
  // checks below rule out.
  copy.get_mut<TypeKind::Callable>().ret = w.bytes();
  EXPECT_NE(copy.payload_address(), callable.payload_address());
  EXPECT_EQ(callable.get<TypeKind::Callable>().ret, w.str());
  EXPECT_EQ(copy.get<TypeKind::Callable>().ret, w.bytes());
}

const RefCounted &record_of(const Type &t) {
  // The cast from an untyped address is right only if the payload pointer refers to the RefCounted
  // base itself, so pass types that own a counted record. The reference does not keep the record
  // alive; a handle must outlive it unless the record is immortal.
  return *static_cast<const RefCounted *>(t.payload_address());
}

TEST(TypeValue, StandardClassTypesCopyWithoutCounting) {
  World w;
  Type i = w.int_();
  const RefCounted &payload = record_of(i);
  const ClassDef &def = i.get<TypeKind::ClassType>().cls().def();
  // The rest of the test has meaning only for immortal records, so these two are hard
  // preconditions.
  ASSERT_TRUE(payload.is_immortal());
  ASSERT_TRUE(def.is_immortal());
  // Exact counts are saved, rather than compared with a fixed number, because the test depends on
  // them staying still and not on what value an immortal record carries.
  uint32_t payload_count = payload.ref_count();
  uint32_t def_count = def.ref_count();
  {
    // Ten copies of the type would raise the payload's count by ten if it were counted, and the
    // ClassType copy after them would raise the count of the class definition. The scope then
    // drops them all, so the check after it catches a decrement without a matching increment.
    std::vector<Type> copies(10, i);
    ClassType record = i.get<TypeKind::ClassType>();
    EXPECT_EQ(payload.ref_count(), payload_count);
    EXPECT_EQ(def.ref_count(), def_count);
  }
  EXPECT_EQ(payload.ref_count(), payload_count);

  // The generic rows' classes and parameter lists: building list[int] counts nothing shared.
  const Class &list = w.stdlib().generic_class(Stdlib::Row::list);
  EXPECT_TRUE(list.def().is_immortal());
  EXPECT_TRUE(w.stdlib().list(i).targs().tparams()->is_immortal());

  // Still compared and hashed by structure: a class type built apart equals the stored one.
  Type fresh = ClassType(i.get<TypeKind::ClassType>().cls()).to_type();
  // Building the type again from the same class makes a new, counted record, so the equality, hash
  // and order checks below cannot succeed by comparing addresses.
  EXPECT_FALSE(record_of(fresh).is_immortal());
  EXPECT_EQ(fresh, i);
  EXPECT_EQ(fresh.hash(), i.hash());
  EXPECT_EQ(compare(fresh, i), 0);

  // Copy on write never changes the immortal record: a rewrite gets a counted copy.
  Type copy = i;
  // The returned reference is not needed: asking for mutable access is what separates the copy. An
  // immortal record must be treated as shared whatever its count says, or this would hand out the
  // standard type itself for writing.
  copy.get_mut<TypeKind::ClassType>();
  EXPECT_NE(copy.payload_address(), i.payload_address());
  EXPECT_FALSE(record_of(copy).is_immortal());
  EXPECT_EQ(copy, i);

  // Ordinary classes keep their counts.
  Type user = w.instance("m", "C");
  // The control case: without it the checks above would also pass if all records were immortal.
  EXPECT_FALSE(record_of(user).is_immortal());
  EXPECT_FALSE(user.get<TypeKind::ClassType>().cls().def().is_immortal());
}

TEST(TypeValue, ImmortalRecordOutlivesItsHandles) {
  World w;
  Quantified t = w.tparam("T");
  Type ty = w.instance(w.cls("m", "Box", {t}), {w.str()});
  // A plain pointer that owns nothing, so the reads at the end depend on immortality and not on a
  // handle kept by the test.
  const ClassType *record = &ty.get<TypeKind::ClassType>();
  // Must come before the assignment below, which drops the handle that the pointer was read from.
  ty.make_immortal();
  ty = Type::none();
  // Read after every handle is gone: freed memory here is what the sanitizer build reports.
  EXPECT_EQ(record->cls().name().view(), "Box");
  EXPECT_EQ(record->targs().args()[0], w.str());
}

// A kept record keeps, and lists, every record it holds however deep: a leak checker cannot
// read the pointer in a type word, so a record reached only through a kept one and not listed
// itself would be reported lost. The standard table's `slice` is the shape below (defaults
// naming the earlier parameters and their union), its exception groups that of `T`.
TEST(TypeValue, ImmortalityReachesEveryRecordHeld) {
  World w;
  Quantified t = w.tparam("T");
  // The three parameters build a chain several records deep: T has a bound and a default, S
  // defaults to T, and U defaults to the union of T and S. From U the path runs through the union
  // to S and then to the default of S, so marking just the first level would miss the far end.
  t.restriction = Restriction::bound(w.instance("m", "Base"));
  t.default_ty = w.instance("m", "Base");
  Quantified s = w.tparam("S");
  s.default_ty = t.to_type();
  Quantified u = w.tparam("U");
  u.default_ty = Type::make<TypeKind::Union>(std::vector<Type>{t.to_type(), s.to_type()});
  // These are references into the records, not copies. Copying a Type shares its payload, so the
  // addresses seen here are also the ones reachable from the class's parameter list.
  const Type &bound = t.restriction.bound_type();
  const Type &union_ty = *u.default_ty;
  const Type &in_union = union_ty.get<TypeKind::Union>().members[1];
  const Type &in_member = *in_union.get<TypeKind::Quantified>().default_ty;
  Class box = w.cls("m", "Box", {t, s, u});
  const TParams &ps = *box.tparams_source().tparams;
  Type arg = w.instance("m", "Arg");
  // One argument per parameter. The tuple in the third place puts arg one level deeper as well, so
  // the walk meets the same record by more than one route.
  Type box_ty = w.instance(box, {arg, arg, World::tuple({arg})});
  TypeVar decl =
      TypeVar::make(box.qname(), QuantifiedKind::TypeVar,
                    Restriction::constraints({w.instance("m", "C1"), w.instance("m", "C2")}),
                    w.instance("m", "D"), PreInferenceVariance::Invariant);
  Type decl_ty = decl.to_type();

  struct Case {
    std::string_view name;
    // The action is stored and run later in the loop, so the addresses in all the cases are
    // collected before anything has been made immortal.
    std::function<void()> keep;
    // Borrowed pointers: the local variables above own the records and must live until the loop
    // has finished.
    std::vector<const RefCounted *> reached;
  };
  auto rec = [](const Type &ty) { return &record_of(ty); };
  const Class &base = bound.get<TypeKind::ClassType>().cls();
  std::vector<Case> cases = {
      {"parameter list",
       [&] { ps.make_immortal(); },
       {&ps, rec(bound), &base.def(), rec(*ps[0].default_ty), rec(*ps[1].default_ty), rec(union_ty),
        rec(union_ty.get<TypeKind::Union>().members[0]), rec(in_union), rec(in_member)}},
      {"class type",
       [&] { box_ty.make_immortal(); },
       {rec(box_ty), rec(arg), rec(box_ty.get<TypeKind::ClassType>().targs().args()[2]), &box.def(),
        &arg.get<TypeKind::ClassType>().cls().def()}},
      {"declaration record",
       [&] { decl_ty.make_immortal(); },
       {decl.arc().get(), rec(*decl->default_ty), rec(decl->restriction.constraint_list()[0]),
        rec(decl->restriction.constraint_list()[1])}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one World and run in turn, so records kept by an earlier case are still
    // immortal when a later one is checked.
    c.keep();
    for (const RefCounted *r : c.reached) EXPECT_TRUE(r->is_immortal());
  }
}

// Threads copy and drop one type while it becomes immortal; afterwards nothing counts it and
// it is intact. Run under ThreadSanitizer this also checks the count's handover.
TEST(TypeValue, BecomesImmortalWhileOtherThreadsCopy) {
  World w;
  Type ty = w.instance("m", "Shared");
  // Holds the threads back until all four have been created, so that their copying is likely to
  // overlap make_immortal. Without the gate the first thread could be done before the last one
  // starts.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&] {
      while (!go.load()) {
      }
      for (int i = 0; i < 20000; ++i) {
        // Two copies and two drops in each pass, 4 * 20000 * 2 = 160000 copies over all threads.
        // Copying the copy also exercises counting through a handle that this thread owns.
        Type copy = ty;
        Type again = copy;
        EXPECT_EQ(again.kind(), TypeKind::ClassType);
      }
    });
  }
  go.store(true);
  // Runs on the very object the other threads are reading, so it may alter the record's count but
  // must not write to the type word.
  ty.make_immortal();
  // The threads capture locals by reference, so they must be joined before those go out of scope,
  // and before the final state is read.
  for (auto &th : threads) th.join();
  EXPECT_TRUE(record_of(ty).is_immortal());
  // Compared with a type built afresh, which shows that the contents survived and not merely the
  // flag.
  EXPECT_EQ(ty, w.instance("m", "Shared"));
}

TEST(TypeValue, OverloadCopySharesTypeParameterLists) {
  World w;
  Quantified t = w.tparam("T");
  // The list is kept in a named handle so that its identity can be compared after the overload
  // record has been duplicated.
  auto ps = TParams::make({t});
  Function f = World::fn({World::pos("x", t.to_type())}, t.to_type()).take<TypeKind::Function>();
  Overload o({OverloadType(Forall<Function>{ps, f})}, f.metadata);
  Type ty = std::move(o).to_type();
  Type copy = ty;
  copy.get_mut<TypeKind::Overload>(); // forces a private copy of the overload record
  EXPECT_NE(copy.payload_address(), ty.payload_address());
  // Checks identity, not equality: separating the outer record must copy the handle to the
  // parameter list. A deep copy would still compare equal but would cost an allocation for each
  // generic signature.
  EXPECT_TRUE(same(*copy.get<TypeKind::Overload>().signatures[0].tparams(), ps));
}

TEST(TypeValue, SharedTypeArgumentsAreCopiedBeforeARewrite) {
  World w;
  Type a = w.list(w.int_());
  // Sharing exists on two levels here. The class type record is new and belongs to b alone, while
  // the arguments inside it are still shared with a. Checking the outer record alone would wrongly
  // conclude that the arguments may be overwritten.
  Type b = Type::make<TypeKind::ClassType>(a.get<TypeKind::ClassType>()); // shares the TArgs
  ASSERT_TRUE(
      a.get<TypeKind::ClassType>().targs().shares_pair_with(b.get<TypeKind::ClassType>().targs()));
  recurse_mut(a, [&](Type &arg) { arg = w.str(); });
  EXPECT_EQ(a, w.list(w.str()));
  EXPECT_EQ(b, w.list(w.int_()));
  // Only the arguments differ after the rewrite, so the parameter list stays one shared object.
  EXPECT_TRUE(same(a.get<TypeKind::ClassType>().targs().tparams(),
                   b.get<TypeKind::ClassType>().targs().tparams()));
}

TEST(TypeValue, DebugAndDisplayForms) {
  EXPECT_EQ(debug_string(Type::none()), "None");
  EXPECT_EQ(debug_string(Type::any_explicit()), "Any(Explicit)");
  EXPECT_EQ(debug_string(Type::never(NeverStyle::NoReturn)), "Never(NoReturn)");
  EXPECT_EQ(debug_string(Type::ellipsis()), "Ellipsis");
  // The display form numbers variables too: id 12 appears as 1 because it is the first one met. Id
  // 0 is the exception and prints as an underscore, not as a number.
  EXPECT_EQ(fmt::format("{}", Type::var(Var{Unique(12)})), "@1");
  EXPECT_EQ(fmt::format("{}", Type::var(Var{Unique(0)})), "@_");
}

// Debug forms number solver variables by first appearance within the outermost debug call, not
// by their ids, which depend on thread scheduling.
TEST(TypeValue, DebugFormsNumberSolverVariables) {
  auto var = [](uint64_t id) { return Type::var(Var{Unique(id)}); };
  EXPECT_EQ(debug_string(var(12)), "Var(1)");
  EXPECT_EQ(debug_string(var(0)), "Var(_)");
  // Id 20 comes first and so gets number 1, id 7 gets 2, and the second 20 reuses 1. Sorting by id
  // would have given 2, 1, 2 instead. The tuple of 5, 6, 5 has the same pattern and must print the
  // same text.
  Type t = World::tuple({var(20), var(7), var(20)});
  std::string text = debug_string(t);
  EXPECT_EQ(text, debug_string(World::tuple({var(5), var(6), var(5)})));
  EXPECT_NE(text.find("[Var(1), Var(2), Var(1)]"), std::string::npos) << text;
  // A record printed on its own opens the numbering for all its fields.
  Intersect i{{var(31), var(30)}, var(30)};
  // The fields share one numbering: 31 becomes 1 and 30 becomes 2, and the separate last field
  // then prints 2 again. Numbering each field afresh would turn that last one into 1.
  EXPECT_EQ(debug_string_of(i), debug_string_of(Intersect{{var(1), var(2)}, var(2)}));
  // Each outermost call starts again.
  EXPECT_EQ(debug_string(var(99)), "Var(1)");
}

TEST(TypeValue, RawUnionKeepsOneMember) {
  World w;
  // The heap builds the union exactly as given and does not collapse a single member to that
  // member, so code that wants the simplified form has to do it before calling.
  Type u = TypeHeap().mk_union({w.int_()});
  ASSERT_TRUE(u.is_union());
  EXPECT_EQ(u.get<TypeKind::Union>().members.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The one-level walks. The read-only walk (`recurse`) reaches every child of the rewriting walk
// (`recurse_mut`), in the same order, plus the read-only children: the type parameters of a
// generic (also inside overloads and bound methods) and the value type of an enum member.
// `rewrite_children` on a shared payload collects the children by reading before it copies;
// it must see exactly what `recurse_mut` hands out.

constexpr uint64_t kReadOnlyMark = 1000;

Type mark(uint64_t n) { return Type::var(Var{Unique(kReadOnlyMark + n)}); }
bool is_mark(const Type &t) {
  // The kind is tested first because var_value is meaningful only for a variable.
  return t.is(TypeKind::Var) && t.var_value().id.get() >= kReadOnlyMark;
}

// Function-like types with generic parts, and an enum member; their read-only children are
// marks, every other child is not.
std::vector<std::pair<Type, size_t>> samples_with_read_only_children(World &w) {
  Quantified t = w.tparam("T");
  // T contributes a default and two constraints, U one bound: 3 + 1 = 4, the count expected for
  // each generic sample below.
  t.default_ty = mark(1);
  t.restriction = Restriction::constraints({mark(2), mark(3)});
  Quantified u = w.tparam("U");
  u.restriction = Restriction::bound(mark(4));
  Arc<TParams> ps = TParams::make({t, u});
  // The parameter's type and the list argument mention T and U as types, yet their marks are not
  // counted again: a walk goes one level down and hands out the quantified type itself without
  // entering it.
  Function f =
      World::fn({World::pos("x", t.to_type())}, w.list(u.to_type())).take<TypeKind::Function>();
  // Not generic, so it adds ordinary children to the overload but no marks, which keeps the
  // overload's count at 4.
  Function g = World::fn({World::pos("y", w.int_())}, w.str(), "g").take<TypeKind::Function>();
  Overload o({OverloadType(Forall<Function>{ps, f}), OverloadType(g)}, f.metadata);
  Class color = w.cls("m", "Color");
  TypeHeap heap;
  std::vector<std::pair<Type, size_t>> out;
  out.emplace_back(Forallable(f).forall(ps), 4);
  out.emplace_back(Forallable(f.signature).forall(ps), 4);
  out.emplace_back(Forallable(TypeAliasData(TypeAlias::new_(Name("A"), w.list(t.to_type()),
                                                            TypeAliasStyle::Scoped)))
                       .forall(ps),
                   4);
  // Passes a copy, because o is used again for the bound method further down.
  out.emplace_back(Overload(o).to_type(), 4);
  out.emplace_back(
      heap.mk_bound_method(BoundMethod{w.int_(), BoundMethodType(Forall<Function>{ps, f})}), 4);
  out.emplace_back(heap.mk_bound_method(BoundMethod{w.int_(), BoundMethodType(o)}), 4);
  // The value type of the enum member is its one read-only child, hence the count of 1.
  out.emplace_back(Lit::enum_(LitEnum{ClassType(color), Name("RED"), mark(5)}).to_explicit_type(),
                   1);
  return out;
}

// Kinds whose records hold several children of several sorts (defaults, prefixes, metadata).
std::vector<Type> samples_with_many_children(World &w) {
  TypeHeap heap;
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  Quantified t = w.tparam("T");
  t.default_ty = w.bytes();
  t.restriction = Restriction::bound(w.object());
  // The default value carries a type of its own, so this parameter yields more than its declared
  // type.
  Param with_default =
      Param::pos(Name("x"), w.int_(), Required::optional(DefaultValue{World::lit(1), "1"}));
  PrefixParam prefix_default =
      PrefixParam::pos_only(std::nullopt, w.str(), Required::optional(DefaultValue{w.bool_(), {}}));
  Class c = w.cls("m", "Model");
  // The extra types give this class type children although the class has no type arguments.
  ClassType with_facts = with_test_facts(ClassType(c), {w.int_(), w.str(), w.bytes()});
  NNModuleType net{ClassType(w.cls("m", "Net")), {}};
  net.fields.insert(Name("a"), w.int_());
  net.fields.insert(Name("b"), w.str());
  std::vector<Type> out;
  out.push_back(Callable(Params::param_spec({prefix_default}, p.to_type()), w.int_()).to_type());
  out.push_back(World::callable({with_default, World::pos("y", w.str())}, w.bool_()));
  out.push_back(std::move(with_facts).to_type());
  // Prefix, middle and suffix hold three different types, so a walk that visits them in the wrong
  // order changes the result and is caught.
  out.push_back(Tuple::unpacked_raw({w.int_()}, World::tuple_of(w.str()), {w.bytes()}).to_type());
  // The suffix is a sum with a symbolic operand, so a walk has to descend through the integer
  // expression to reach the bytes type inside it.
  out.push_back(IntTuple::unpacked_raw(
                    {Int::symbolic(w.int_())}, w.str(),
                    {Int::binary(Int::Kind::Add, Int::literal(1), Int::symbolic(w.bytes()))})
                    .to_type());
  out.push_back(Type::make<TypeKind::NNModule>(std::move(net)));
  out.push_back(Type::make<TypeKind::Concatenate>(Concatenate{{prefix_default}, p.to_type()}));
  out.push_back(Type::make<TypeKind::ParamSpecValue>(ParamList({with_default})));
  out.push_back(t.to_type());
  out.push_back(heap.mk_union({w.int_(), w.list(w.str())}));
  out.push_back(heap.mk_intersect({w.int_(), w.str()}, w.bytes()));
  out.push_back(Type::make<TypeKind::SuperInstance>(
      SuperInstance{ClassType(c), SuperObj(SuperObj::Kind::Class,
                                           w.list(w.int_()).take<TypeKind::ClassType>())}));
  return out;
}

std::vector<Type> read_children(const Type &t) {
  // Children are copied out, since the walk lends references into the payload. The copies also fix
  // the order for comparison.
  std::vector<Type> out;
  recurse(t, [&](const Type &c) { out.push_back(c); });
  return out;
}

// Taken by value so that the mutable walk separates this parameter's payload and leaves the
// caller's type alone.
std::vector<Type> rewrite_walk_children(Type t) {
  std::vector<Type> out;
  recurse_mut(t, [&](Type &c) { out.push_back(c); });
  return out;
}

// The children `rewrite_children` reads from a payload another holder shares.
std::vector<Type> shared_rewrite_children(const Type &t) {
  // The second handle makes the payload shared, which selects the path that reads the children
  // first. Comparing the words afterwards shows that a walk without changes did not allocate.
  Type copy = t;
  std::vector<Type> out;
  rewrite_children(copy, [&](Type &c) { out.push_back(c); });
  EXPECT_TRUE(copy.same_word(t)) << "nothing changed, so nothing was copied";
  return out;
}

TEST(Walks, ReadAndRewriteWalksReachTheSameChildren) {
  World w;
  std::vector<std::pair<Type, size_t>> cases;
  // These cases carry a count of 0: the walk must not meet a single mark in them.
  for (Type &t : samples_of_every_kind(w)) cases.emplace_back(std::move(t), 0);
  for (Type &t : samples_with_many_children(w)) cases.emplace_back(std::move(t), 0);
  for (auto &c : samples_with_read_only_children(w)) cases.push_back(std::move(c));
  for (const auto &[t, read_only] : cases) {
    SCOPED_TRACE(debug_string(t));
    std::vector<Type> read = read_children(t);
    std::vector<Type> rewritten = rewrite_walk_children(t);
    // The path for shared payloads must hand out the same children in the same order as the direct
    // rewriting walk.
    EXPECT_EQ(shared_rewrite_children(t), rewritten);
    std::vector<Type> read_rest;
    size_t marks = 0;
    // Removing the marks from the read-only sequence must leave exactly the rewriting sequence. As
    // the relative order is kept, this compares order as well as content.
    for (const Type &c : read) {
      if (is_mark(c)) {
        ++marks;
      } else {
        read_rest.push_back(c);
      }
    }
    EXPECT_EQ(marks, read_only);
    EXPECT_EQ(read_rest, rewritten);
    for (const Type &c : rewritten) EXPECT_FALSE(is_mark(c));
  }
}

TEST(Walks, GenericParametersComeBeforeTheBodyInReadOrder) {
  World w;
  // The indexes used below depend on the order in which the sample function adds its cases: 0 is
  // the generic function and 3 the overload.
  auto cases = samples_with_read_only_children(w);
  // Forall of a function: T's default and constraints, U's bound, then x's type and the return.
  std::vector<Type> read = read_children(cases[0].first);
  // Four marks, then the type of x and the return type, make six. The hard check keeps the
  // indexing below within bounds.
  ASSERT_EQ(read.size(), 6u);
  EXPECT_EQ(read[0], mark(1));
  EXPECT_EQ(read[1], mark(2));
  EXPECT_EQ(read[2], mark(3));
  EXPECT_EQ(read[3], mark(4));
  // An overload: the generic signature's parameters first, then that signature.
  std::vector<Type> over = read_children(cases[3].first);
  // At least five, because the plain second signature adds children whose number does not matter
  // here, while index 4 is read below.
  ASSERT_GE(over.size(), 5u);
  EXPECT_EQ(over[0], mark(1));
  EXPECT_EQ(over[3], mark(4));
  EXPECT_FALSE(is_mark(over[4]));
}

// Rewriting every child gives one result whether the payload was shared (children read, then
// written back when one changed) or ours alone (rewritten in place).
TEST(Walks, RewritingASharedOrAnOwnPayloadAgrees) {
  World w;
  std::vector<Type> cases = samples_of_every_kind(w);
  for (Type &t : samples_with_many_children(w)) cases.push_back(std::move(t));
  for (auto &c : samples_with_read_only_children(w)) cases.push_back(c.first);
  Type replacement = w.bytes();
  auto rewrite = [&](Type &c) { c = replacement; };
  for (const Type &t : cases) {
    SCOPED_TRACE(debug_string(t));
    // With t still holding the payload, this rewrite takes the shared path.
    Type shared = t;
    rewrite_children(shared, rewrite);
    Type own = t;
    recurse_mut(own, [](Type &) {}); // copies the payload: `own` holds it alone now
    rewrite_children(own, rewrite);
    EXPECT_EQ(shared, own);
    // Equality does not look at some fields, such as the default and bound of a type parameter, so
    // the debug texts are compared too.
    EXPECT_EQ(debug_string(shared), debug_string(own));
  }
}

// A rewrite of arguments another holder shares copies them at the first change only: the
// other holder keeps its arguments, every argument is still handed out once and in order, and
// a walk that changes nothing leaves the very record shared.
TEST(TypeArgs, SharedArgumentsAreCopiedAtTheFirstChange) {
  World w;
  auto ps = TParams::make({w.tparam("A"), w.tparam("B"), w.tparam("C")});
  const std::vector<Type> before = {w.int_(), w.str(), w.bytes()};
  struct Case {
    const char *what;
    std::optional<size_t> changed; // the argument the walk replaces
  };
  const Case cases[] = {{"none", std::nullopt}, {"first", 0}, {"middle", 1}, {"last", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so the pair has exactly the two holders of this loop pass and no
    // change carries over.
    const TArgs original = TArgs::make(ps, before);
    TArgs copy = original;
    std::vector<Type> seen;
    copy.recurse_mut([&](Type &a) {
      // The argument is recorded after the test, so seen.size() is the index of the argument in
      // hand. For "middle" the replacement happens when one argument has been seen, and seen ends
      // as int, bool, bytes.
      if (c.changed && seen.size() == *c.changed) a = w.bool_();
      seen.push_back(a);
    });
    EXPECT_EQ(seen.size(), before.size()) << "every argument handed out once";
    EXPECT_EQ(std::vector<Type>(original.args().begin(), original.args().end()), before)
        << "the other holder keeps its arguments";
    std::vector<Type> want = before;
    if (c.changed) want[*c.changed] = w.bool_();
    // The arguments before and after the changed one must be carried into the new record. Copying
    // from the change onwards would lose the first argument in the "middle" case.
    EXPECT_EQ(std::vector<Type>(copy.args().begin(), copy.args().end()), want);
    EXPECT_EQ(seen, want);
    // Sharing ends exactly when something changed. The replacement bool is not among the original
    // arguments, so a change also makes the two unequal.
    EXPECT_EQ(copy.shares_pair_with(original), !c.changed);
    EXPECT_EQ(copy == original, !c.changed);
    EXPECT_EQ(copy.tparams().get(), ps.get());
  }
  // Arguments held alone are rewritten in place.
  TArgs own = TArgs::make(ps, before);
  // Kept to compare addresses: a sole holder must be rewritten without a new record.
  const void *record = own.pair_identity();
  own.recurse_mut([&](Type &a) { a = w.bool_(); });
  EXPECT_EQ(own.pair_identity(), record);
  EXPECT_EQ(own.args()[2], w.bool_());
  // A class type read through another holder's payload takes the same path.
  Class box = w.cls("m", "Box", {w.tparam("T")});
  const Type shared = w.instance(box, {w.int_()});
  // This second handle shares the outer class type record, not just the arguments, so the rewrite
  // has to separate both levels.
  Type view = shared;
  rewrite_children(view, [&](Type &a) { a = w.str(); });
  EXPECT_EQ(view, w.instance(box, {w.str()}));
  EXPECT_EQ(shared, w.instance(box, {w.int_()}));
}

TEST(TypeArgs, LengthMismatchIsFatal) {
  World w;
  auto ps = TParams::make({w.tparam("T")});
  // The check ends the process, so gtest runs the call in a child process and matches the message
  // there. One parameter against no arguments is the mismatch.
  EXPECT_DEATH(TArgs::make(ps, {}), "TParams and TArgs must have the same length");
  EXPECT_TRUE(TArgs::make(TParams::make({}), {}).empty());
  // A null parameter list is accepted when there are no arguments and counts as a list of length
  // zero.
  EXPECT_TRUE(TArgs::make(nullptr, {}).empty());
}

// Structural relations.

TEST(StructuralRelations, UnionDisplayNameIsIgnored) {
  World w;
  Type a = TypeHeap().mk_union({w.int_(), w.str()});
  Type b = TypeHeap().mk_union({w.int_(), w.str()});
  // Sets the name on b alone, so the two unions differ in nothing but this field. All the
  // relations and hashes below must ignore it, or equal types could land in different hash
  // buckets.
  b.get_mut<TypeKind::Union>().display_name.value =
      UnionAliasName{ModuleName::from_str("m"), Name("Alias"), {}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(cmp3(a, b), 0);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(vantor_hash(a), vantor_hash(b));
  EXPECT_EQ(std::hash<Type>()(a), std::hash<Type>()(b));
}

TEST(StructuralRelations, UnionMemberOrderMatters) {
  World w;
  Type a = TypeHeap().mk_union({w.int_(), w.str()});
  Type b = TypeHeap().mk_union({w.str(), w.int_()});
  EXPECT_NE(a, b);
  // The first differing pair decides, here int against str, and the reversed second pair is not
  // consulted.
  EXPECT_EQ(cmp3(a, b), cmp3(w.int_(), w.str()));
}

TEST(StructuralRelations, TypeVarObjectsCompareByIdentityThenContentThenAddress) {
  World w;
  Module m = w.module("m");
  QName q(Identifier{Name("T"), TextRange{1, 2}}, NestingContext::toplevel(), m);
  Type a = TypeVar::make(q, QuantifiedKind::TypeVar, Restriction(), std::nullopt,
                         PreInferenceVariance::Undefined)
               .to_type();
  Type b = TypeVar::make(q, QuantifiedKind::TypeVar, Restriction(), std::nullopt,
                         PreInferenceVariance::Undefined)
               .to_type();
  // Content is identical, so the difference comes from each make call creating a separate object.
  EXPECT_NE(a, b);
  EXPECT_NE(a.hash(), b.hash());
  int c = cmp3(a, b);
  EXPECT_NE(c, 0);
  // With equal contents the address breaks the tie. Which of the two sorts first can therefore
  // vary from run to run, and output must not depend on it.
  EXPECT_EQ(c < 0, a.payload_address() < b.payload_address());
  QName q2(Identifier{Name("A"), TextRange{1, 2}}, NestingContext::toplevel(), m);
  Type earlier = TypeVar::make(q2, QuantifiedKind::TypeVar, Restriction(), std::nullopt,
                               PreInferenceVariance::Undefined)
                     .to_type();
  // The name A differs from T in content, so it sorts first wherever the records happen to lie in
  // memory.
  EXPECT_LT(cmp3(earlier, a), 0);
  EXPECT_LT(cmp3(earlier, b), 0);
}

TEST(StructuralRelations, SequencesOrderElementwiseThenShorterFirst) {
  World w;
  Type a = w.int_();
  Type b = w.str();
  // States the premise: the expectations below are meaningless unless int sorts before str.
  ASSERT_LT(cmp3(a, b), 0);
  auto overloaded = [](std::vector<Type> ts) {
    return Type::make<TypeKind::Overloaded>(std::move(ts));
  };
  EXPECT_LT(cmp3(overloaded({a}), overloaded({a, b})), 0);
  // The longer list wins here because str against int is settled at the first element, before
  // length is considered.
  EXPECT_GT(cmp3(overloaded({b}), overloaded({a, b})), 0);
}

TEST(StructuralRelations, KindOrderDecidesAcrossKinds) {
  World w;
  // The kind position is compared before any content, so a literal at position 0 precedes the
  // literal string at position 1 whatever its text is.
  EXPECT_LT(cmp3(World::lit("zzz"), Type::literal_string(LitStyle::Implicit)), 0);
  EXPECT_LT(cmp3(World::lit(1000), World::callable({}, w.int_())), 0);
  EXPECT_LT(cmp3(World::lit(1000), w.int_()), 0);
  EXPECT_LT(cmp3(Type::any_error(), Type::never()), 0);
  EXPECT_GT(cmp3(Type::none(), Type::truthy()), 0);
  for (const Type &t :
       {Type::ellipsis(), Type::materialization(), Type::falsy(), Type::truthy(), Type::none()}) {
    EXPECT_EQ(t, Type(t));
    EXPECT_NE(t, Type::any_implicit());
  }
}

TEST(StructuralRelations, ForallOrdersByTypeParameterListFirst) {
  World w;
  Quantified t = w.tparam("T");
  Quantified u = w.tparam("U");
  Callable body = World::callable({}, w.int_()).take<TypeKind::Callable>();
  Type a = Forallable(body).forall(TParams::make({t}));
  Type b = Forallable(body).forall(TParams::make({u}));
  EXPECT_NE(a, b);
  // The bodies are equal, so the parameter lists alone determine the result, which must match
  // comparing T with U directly.
  EXPECT_EQ(cmp3(a, b), cmp3(t, u));
}

TEST(StructuralRelations, QuantifiedComparesIdentityOnly) {
  World w;
  Quantified t = w.tparam("T");
  // The copy keeps the identity, while the name, default and bound are then replaced. Equality
  // therefore cannot be used to find out whether a parameter's bound or default was changed.
  Quantified renamed = t;
  renamed.name = Name("Other");
  renamed.default_ty = w.int_();
  renamed.restriction = Restriction::bound(w.str());
  EXPECT_EQ(t, renamed);
  EXPECT_EQ(t.to_type(), renamed.to_type());
  EXPECT_EQ(t.to_type().hash(), renamed.to_type().hash());
  EXPECT_EQ(cmp3(t.to_type(), renamed.to_type()), 0);
}

TEST(StructuralRelations, QuantifiedIdentityOrderAndText) {
  // Module and anchor are the same for all entries, so the origin is the one part that can order
  // them.
  auto id = [](QuantifiedOrigin o) {
    return QuantifiedIdentity{ModuleName::from_str("m"), AnchorIndex{TextRange{10, 11}, 1}, o};
  };
  using K = QuantifiedOrigin::Kind;
  std::vector<QuantifiedIdentity> ordered = {
      id(QuantifiedOrigin::of(K::ScopedLegacy)),
      id(QuantifiedOrigin::of(K::Pep695)),
      id(QuantifiedOrigin::synthetic(false)),
      id(QuantifiedOrigin::synthetic(true)),
      id(QuantifiedOrigin::of(K::MethodReceiver)),
      id(QuantifiedOrigin::of(K::MapIntTuplesParameter)),
      id(QuantifiedOrigin::of(K::NormalizedMapIntTuplesParameter))};
  // Checking neighbours is enough for the whole list as long as the order is transitive.
  for (size_t i = 0; i + 1 < ordered.size(); ++i) EXPECT_LT(cmp3(ordered[i], ordered[i + 1]), 0);
  // The text gives the module, the start offset 10 and the index 1, followed by the origin.
  EXPECT_EQ(display_string(ordered[1]), "m@10[1]:Pep695");
  EXPECT_EQ(display_string(ordered[3]), "m@10[1]:Synthetic { is_self: true }");
}

TEST(StructuralRelations, NNModuleFieldOrderDoesNotMatterForEqualityOrHash) {
  World w;
  Class c = w.cls("torch.nn", "Module");
  NNModuleType a{ClassType(c), {}};
  a.fields.insert(Name("x"), w.int_());
  a.fields.insert(Name("y"), w.str());
  NNModuleType b{ClassType(c), {}};
  b.fields.insert(Name("y"), w.str());
  b.fields.insert(Name("x"), w.int_());
  Type ta = Type::make<TypeKind::NNModule>(a);
  Type tb = Type::make<TypeKind::NNModule>(b);
  EXPECT_EQ(ta, tb);
  // The fields were inserted as x, y and as y, x, so the hash must combine them in a way that does
  // not depend on insertion order. Otherwise equal modules would hash differently.
  EXPECT_EQ(ta.hash(), tb.hash());
  EXPECT_EQ(cmp3(ta, tb), 0);
}

// A series orders by its dtype first, then by its class.
TEST(StructuralRelations, SeriesOrdersByDtypeBeforeClass) {
  World w;
  Class a = w.cls("m", "A");
  Class b = w.cls("m", "B");
  ASSERT_LT(cmp3(ClassType(a), ClassType(b)), 0);
  const PolarsDType boolean = PolarsDType::scalar(PolarsScalarDType::Boolean);
  const PolarsDType int64 = PolarsDType::scalar(PolarsScalarDType::Int64);
  ASSERT_LT(compare(boolean, int64), 0);
  Type a_int = SeriesSchema(ClassType(a), int64).to_type();
  Type b_bool = SeriesSchema(ClassType(b), boolean).to_type();
  Type b_int = SeriesSchema(ClassType(b), int64).to_type();
  // Class A sorts before B, but Int64 sorts after Boolean, and the dtype is looked at first.
  // Comparing the class first would flip this result. With the dtype equal, as in a_int and b_int,
  // the class decides.
  EXPECT_GT(cmp3(a_int, b_bool), 0);
  EXPECT_LT(cmp3(b_bool, a_int), 0);
  EXPECT_LT(cmp3(a_int, b_int), 0);
  EXPECT_EQ(cmp3(b_int, SeriesSchema(ClassType(b), int64).to_type()), 0);
}

TEST(StructuralRelations, EqualTypesWorkAsHashSetKeys) {
  World w;
  std::unordered_set<Type> set;
  set.insert(w.dict(w.str(), w.list(World::tuple_of(w.int_()))));
  // The key is built a second time from scratch, so finding it requires hashing and equality to
  // follow the nested structure and not the payload address.
  EXPECT_TRUE(set.count(w.dict(w.str(), w.list(World::tuple_of(w.int_())))));
  EXPECT_FALSE(set.count(w.dict(w.str(), w.list(World::tuple_of(w.str())))));
}

// Classes.

TEST(ClassIdentity, KeyDecidesEqualityNameAndIndexDecideOrder) {
  World w;
  Module m = w.module("pkg.mod");
  auto make = [&](uint32_t index, std::string_view name, Module mod) {
    // The index also sets the text range, so classes with different indexes differ in position as
    // well.
    return Class::new_(ClassDefIndex{index}, Identifier{Name(name), TextRange{index, index + 1}},
                       NestingContext::toplevel(), mod, PrecomputedTParams::not_generic(), false,
                       std::nullopt);
  };
  Class a = make(1, "A", m);
  Class a_again = make(1, "A", m);
  Class other_index = make(2, "A", m);
  Class other_module = make(1, "A", w.module("pkg.other"));
  // Same module name but another path, which must still count as a different module. Two files can
  // claim one name, and their classes must not be merged.
  Module same_name_other_path =
      module_without_text(ModuleName::from_str("pkg.mod"), ModulePath::filesystem("elsewhere.py"));
  Class other_path = make(1, "A", same_name_other_path);
  EXPECT_EQ(a, a_again);
  EXPECT_EQ(a.to_type(), a_again.to_type());
  EXPECT_EQ(a.to_type().hash(), a_again.to_type().hash());
  EXPECT_NE(a, other_index);
  EXPECT_NE(a, other_module);
  EXPECT_NE(a, other_path);
  // The name outranks the index: A with index 5 precedes B with index 4.
  EXPECT_LT(cmp3(make(5, "A", m), make(4, "B", m)), 0);
  EXPECT_EQ(display_string(a), "class A: ...\n");
}

TEST(ClassIdentity, KnownClassOnlyForTopLevelClasses) {
  World w;
  Module builtins = w.module("builtins");
  Class top = Class::new_(ClassDefIndex{1}, Identifier{Name("property"), TextRange{}},
                          NestingContext::toplevel(), builtins, PrecomputedTParams::not_generic(),
                          false, std::nullopt);
  // Same name and module as top, but placed inside a function. A local class that happens to be
  // called property must not receive the special treatment of the builtin.
  Class nested = Class::new_(
      ClassDefIndex{2}, Identifier{Name("property"), TextRange{}},
      NestingContext::function(ShortIdentifier{TextRange{}}, NestingContext::toplevel()), builtins,
      PrecomputedTParams::not_generic(), false, std::nullopt);
  EXPECT_EQ(top.known_class(), KnownClass::Builtins_property);
  EXPECT_FALSE(nested.known_class().has_value());
}

// A class definition keeps its optional tag in one byte, 255 standing for none; the first and
// last tags both survive the round trip.
TEST(KnownClasses, OptionalTagIsOneByte) {
  static_assert(sizeof(ClassDef::known_class) == 1);
  for (KnownClass k : {KnownClass::Builtins_bool, KnownClass::TorchNnModulesModule_Module}) {
    // Covers conversion from a plain tag and, two lines down, to a standard optional. The last tag
    // matters because a tag with the value 255 would read as absent.
    const OptKnownClass tag = k;
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(*tag, k);
    EXPECT_EQ(std::optional<KnownClass>(tag), k);
  }
  const OptKnownClass none = std::optional<KnownClass>();
  EXPECT_FALSE(none.has_value());
  EXPECT_EQ(std::optional<KnownClass>(none), std::nullopt);
  EXPECT_NE(none, KnownClass::Builtins_bool);
  uint8_t raw = 0;
  // Copies the stored byte to look at the representation itself, which the accessors would hide.
  std::memcpy(&raw, &none, 1);
  EXPECT_EQ(raw, 255);
}

TEST(KnownClasses, LookupIsExact) {
  struct Case {
    const char *module;
    const char *cls;
    // The numeric value of the tag, or empty when the lookup must fail. Inserting a tag in the
    // middle of the enumeration shifts the later numbers, and this table then has to follow.
    std::optional<int> number;
  };
  const Case cases[] = {
      {"builtins", "bool", 0},
      {"torch.nn.modules.module", "Module", 178},
      {"builtins", "Bool", std::nullopt},
      {"builtin", "bool", std::nullopt},
      {"fastapi", "FastAPI", 113},
      {"fastapi.applications", "FastAPI", 114},
      {"sqlalchemy.orm", "Mapped", 164},
      {"sqlalchemy.orm.base", "Mapped", 165},
      {"attr", "_Nothing", 92},
      {"attrs", "_Nothing", 93},
      {"functools", "cached_property", 56},
      {"cached_property", "cached_property", 94},
      {"brask", "cached_property", 97},
      {"builtins", "property", 15},
      {"enum", "property", 51},
      {"", "", std::nullopt},
  };
  for (const auto &c : cases) {
    auto k = known_class_lookup(c.module, c.cls);
    // A hard check, so a missing or unexpected tag stops the test with the pair's name before the
    // values are compared.
    ASSERT_EQ(k.has_value(), c.number.has_value()) << c.module << "." << c.cls;
    if (k) {
      EXPECT_EQ(static_cast<int>(*k), *c.number) << c.module << "." << c.cls;
    }
  }
  // The module is part of the key: a class reachable under two module names has a separate tag for
  // each, so code that handles one must name the other as well.
  EXPECT_NE(known_class_lookup("typing", "Iterator"),
            known_class_lookup("collections.abc", "Iterator"));
}

} // namespace
} // namespace torvane
