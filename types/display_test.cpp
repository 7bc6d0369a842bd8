// Type printing: qualification of short names, the text of every kind of type in each display
// mode and setting, signatures on one line and one parameter per line, hover rows, tuples and
// aliases, shaped arrays, the three sinks, and the editor's strings and annotation parts.

#include "types/display.h"

#include "types/heap.h"
#include "types/stdlib.h"
#include "types/testing/world.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace torvane {
namespace {

using testing::World;

// A module with source text, so definitions have names and positions in it.
class Src {
public:
  // The path is the module name with ".py" added. Ranges handed out by the other methods are
  // offsets into this text, so a test that checks a position depends on its exact characters.
  Src(std::string_view name, std::string text)
      : module_(Module::new_(ModuleName::from_str(name),
                             ModulePath::filesystem(std::string(name) + ".py"),
                             std::make_shared<const std::string>(std::move(text)))) {}

  const Module &module() const { return module_; }
  // The range of the `nth` occurrence of `word` in the text.
  TextRange at(std::string_view word, int nth = 0) const {
    // A plain substring search, not a search for whole words: `at("f")` in "def f(x): ..." finds
    // the last letter of "def" at offset 2. That does no harm where a test prints the given name,
    // but it counts where the range itself is read. In two lines of "class Foo: ...", occurrence 0
    // of "Foo" is at 6 and occurrence 1 at 21.
    size_t pos = module_.contents().find(word);
    for (int i = 0; i < nth; ++i) pos = module_.contents().find(word, pos + 1);
    EXPECT_NE(pos, std::string::npos) << word;
    return TextRange{static_cast<uint32_t>(pos), static_cast<uint32_t>(pos + word.size())};
  }
  Class cls(std::string_view name, int nth = 0, std::vector<Quantified> tparams = {},
            NestingContext parent = NestingContext::toplevel()) const {
    // The counter is shared by all `Src` objects, so each call makes a new definition, even for
    // the same word. A test that needs one class twice must keep the `Class` and reuse it.
    static uint32_t next_index = 10000;
    Arc<TParams> ps = tparams.empty() ? Arc<TParams>() : TParams::make(std::move(tparams));
    // An empty parameter list leaves `ps` null, which turns into a class that is not generic.
    return Class::new_(ClassDefIndex{next_index++}, Identifier{Name(name), at(name, nth)},
                       std::move(parent), module_,
                       ps ? PrecomputedTParams::precomputed(ps) : PrecomputedTParams::not_generic(),
                       false, std::nullopt);
  }
  // Makes a fresh class on each call, so two instances from here do not share a definition.
  Type instance(std::string_view name, int nth = 0) const {
    return ClassType(cls(name, nth)).to_type();
  }
  // A function definition `name` (its `nth` occurrence) in `parent`, a method of `owner`.
  Arc<FuncDefId> def(std::string_view name, int nth = 0,
                     NestingContext parent = NestingContext::toplevel(),
                     std::optional<Class> owner = std::nullopt) const {
    // Separate from the class counter, though it starts at the same number; functions and classes
    // have index types of their own.
    static uint32_t next_index = 10000;
    return Arc<FuncDefId>::make(
        QName(Identifier{Name(name), at(name, nth)}, std::move(parent), module_), std::move(owner),
        FuncDefIndex{next_index++});
  }

private:
  Module module_;
};

// Builds a function from a definition, so that `def` forms have a name, and perhaps an owner
// class, to print.
Type fn_of(Arc<FuncDefId> id, Callable sig) {
  return Function(std::move(sig), FuncMetadata(FunctionKind::def(std::move(id)))).to_type();
}

// Without a name the parameter prints as its bare type. `optional` records no default value, which
// shows up as `= ...`.
Param pos_only(std::optional<std::string_view> name, Type t, bool optional = false) {
  std::optional<Name> n;
  if (name) n = Name(*name);
  return Param::pos_only(std::move(n), std::move(t),
                         optional ? Required::optional() : Required::required());
}
using testing::pos;
// Leaving out `d` makes the parameter optional with an unknown default, the same `= ...` text as
// above.
Param pos_default(std::string_view name, Type t, std::optional<DefaultValue> d = std::nullopt) {
  return Param::pos(Name(name), std::move(t), Required::optional(std::move(d)));
}
Param kw(std::string_view name, Type t, bool optional = false) {
  return Param::kw_only(Name(name), std::move(t),
                        optional ? Required::optional() : Required::required());
}
// The name decides the layout: unnamed variadics print as `*int`, and an unpacked tuple is spread
// in place only when there is no name.
Param varargs(std::optional<std::string_view> name, Type t) {
  std::optional<Name> n;
  if (name) n = Name(*name);
  return Param::varargs(std::move(n), std::move(t));
}
Param kwargs(std::optional<std::string_view> name, Type t) {
  std::optional<Name> n;
  if (name) n = Name(*name);
  return Param::kwargs(std::move(n), std::move(t));
}

// A bare callable without function metadata, so it prints as a signature and has no name for a
// `def` header.
Type callable_of(std::vector<Param> ps, Type ret) {
  return Callable::list(std::move(ps), std::move(ret)).to_type();
}

// The text of `t` in a context holding it, adjusted by `setup`.
std::string show(const Type &t, const std::function<void(TypeDisplayContext &)> &setup = {}) {
  // Each call builds its own context, so name clashes and solver variable numbers start afresh.
  // `setup` runs after `t` is registered and before printing.
  TypeDisplayContext ctx({&t});
  if (setup) setup(ctx);
  return ctx.display_string(t);
}

// The mode is captured by value, so the returned setup can be stored and used after this call has
// ended.
std::function<void(TypeDisplayContext &)> mode(TypeDisplayMode m) {
  return [m](TypeDisplayContext &c) { c.display_mode = m; };
}

// The display name is what makes the union print as `IntOrStr` instead of by its members. The
// empty last field means that the alias was written without type arguments.
Type named_union(std::vector<Type> members, std::string_view module, std::string_view name) {
  Union u(std::move(members));
  *u.display_name = UnionAliasName{ModuleName::from_str(module), Name(name), {}};
  return Type::make<TypeKind::Union>(std::move(u));
}

// ---------------------------------------------------------------------------------------------
// Qualification.

TEST(DisplayContext, ShortNamesClashingAcrossModulesAreQualified) {
  World w;
  Src a("a", "class Foo: ...\n"), b("b", "class Foo: ...\n");
  Type fa = a.instance("Foo"), fb = b.instance("Foo");
  // Registering both types together is what reveals the clash; the choice to qualify belongs to
  // the context and not to either type.
  TypeDisplayContext ctx({&fa, &fb});
  EXPECT_EQ(ctx.display_string(fa), "a.Foo");
  EXPECT_EQ(ctx.display_string(fb), "b.Foo");
  // Printed on their own, each is bare.
  EXPECT_EQ(display_string(fa), "Foo");
  EXPECT_EQ(fmt::format("{}", fb), "Foo");
  // The clash holds whatever depth the names sit at.
  Type list_a = w.list(fa);
  // The name sits inside a type argument here, so the context has to collect names below the top
  // of each type.
  TypeDisplayContext nested({&list_a, &fb});
  EXPECT_EQ(nested.display_string(list_a), "list[a.Foo]");
  EXPECT_EQ(nested.display_string(fb), "b.Foo");
}

TEST(DisplayContext, OneDefinitionRegisteredTwiceStaysBare) {
  Src a("a", "class Foo: ...\n");
  // One `Class` is shared on purpose. Two calls to `cls` would make two definitions, which would
  // print with positions.
  Class foo = a.cls("Foo");
  Type t1 = ClassType(foo).to_type(), t2 = ClassType(foo).to_type();
  TypeDisplayContext ctx({&t1, &t2});
  EXPECT_EQ(ctx.display_string(t1), "Foo");
  EXPECT_EQ(ctx.display_string(t2), "Foo");
}

TEST(DisplayContext, TwoDefinitionsInOneModulePrintWithTheirPositions) {
  Src m("m", "class Foo: ...\nclass Foo: ...\n");
  // The module prefix cannot separate two definitions of one module, so the position is added to
  // it.
  Type first = m.instance("Foo", 0), second = m.instance("Foo", 1);
  TypeDisplayContext ctx({&first, &second});
  // Line and columns count from 1: "Foo" starts at offset 6, which is column 7, and its end is the
  // column after the last letter, 10.
  EXPECT_EQ(ctx.display_string(first), "m.Foo@1:7-10");
  EXPECT_EQ(ctx.display_string(second), "m.Foo@2:7-10");
}

// Records of one class made by two solves of its module, before and after an edit that moved
// the class, meet in one text: they are one class (equal by module and number), so it prints
// bare; two classes of one file stay told apart by number, even where one record's range is the
// other's.
TEST(DisplayContext, RecordsOfOneClassFromTwoTextsAreOneDefinition) {
  const std::string before = "class Foo: ...\n";
  // The added first line is 6 characters long, which moves the first "Foo" from offset 6 to 12 and
  // puts the second at 27.
  const std::string after = "x = 1\nclass Foo: ...\nclass Foo: ...\n";
  const Module old_text = Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("m.py"),
                                       std::make_shared<const std::string>(before));
  const Module new_text = Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("m.py"),
                                       std::make_shared<const std::string>(after));
  // Sets number and range by hand instead of using `Src`, because the test varies the two
  // independently.
  auto record = [](const Module &text, uint32_t number, uint32_t start) {
    return ClassType(Class::new_(ClassDefIndex{number}, Identifier{Name("Foo"), {start, start + 3}},
                                 NestingContext::toplevel(), text,
                                 PrecomputedTParams::not_generic(), false, std::nullopt))
        .to_type();
  };
  const Type earlier = record(old_text, 0, 6);
  const Type moved = record(new_text, 0, 12);
  const Type second = record(new_text, 1, 27);
  // Shares its range with `earlier` but not its number, so a comparison by range alone would
  // wrongly take the two for one class.
  const Type second_at_old_place = record(new_text, 1, 6);
  World w;
  const Type list_moved = w.list(moved);
  {
    // Different texts and ranges, yet the same module and number, so there is nothing to tell
    // apart and both print bare.
    TypeDisplayContext ctx({&earlier, &list_moved});
    EXPECT_EQ(ctx.display_string(earlier), "Foo");
    EXPECT_EQ(ctx.display_string(list_moved), "list[Foo]");
  }
  {
    TypeDisplayContext ctx({&moved, &second});
    EXPECT_EQ(ctx.display_string(moved), "m.Foo@2:7-10");
    EXPECT_EQ(ctx.display_string(second), "m.Foo@3:7-10");
  }
  {
    TypeDisplayContext ctx({&earlier, &second_at_old_place});
    // Checks only that the name is not bare: both records claim the same range, so the exact
    // position text is not what matters here.
    EXPECT_NE(ctx.display_string(earlier), "Foo");
    EXPECT_NE(ctx.display_string(second_at_old_place), "Foo");
  }
  // Classes of two files of one module name keep the rule by range.
  const Module stub = Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("m.pyi"),
                                   std::make_shared<const std::string>(before));
  // Its number differs from that of `earlier`, but the path differs as well, so the shared range 6
  // to 9 decides and both are taken as one definition.
  const Type in_stub = record(stub, 3, 6);
  TypeDisplayContext ctx({&earlier, &in_stub});
  EXPECT_EQ(ctx.display_string(earlier), "Foo");
  EXPECT_EQ(ctx.display_string(in_stub), "Foo");
}

TEST(DisplayContext, UnregisteredNamesPrintWithModuleAndLocation) {
  Src a("a", "class Foo: ...\n");
  Type foo = a.instance("Foo");
  // Nothing is registered, so the context cannot know whether "Foo" is unique and falls back to
  // the most exact form.
  TypeDisplayContext empty;
  EXPECT_EQ(empty.display_string(foo), "a.Foo@1:7-10");
}

TEST(DisplayContext, NestedClassesPrintTheirNestingPath) {
  Src mod("mod", "class Outer:\n    class Inner: ...\n");
  Src other("other", "class Inner: ...\n");
  // The parent is given by the range of its name in the text, from which the path "Outer.Inner" is
  // read.
  NestingContext in_outer =
      NestingContext::class_(ShortIdentifier{mod.at("Outer")}, NestingContext::toplevel());
  Type inner = ClassType(mod.cls("Inner", 0, {}, in_outer)).to_type();
  EXPECT_EQ(display_string(inner), "Outer.Inner");
  Type clash = other.instance("Inner");
  // Both short names are "Inner", so each gets its module in front, and the nesting path stays
  // between module and name.
  TypeDisplayContext ctx({&inner, &clash});
  EXPECT_EQ(ctx.display_string(inner), "mod.Outer.Inner");
  EXPECT_EQ(ctx.display_string(clash), "other.Inner");
}

TEST(DisplayContext, ForcedQualification) {
  World w;
  Src cur("cur", "class Here: ...\n"), oth("oth", "class There: ...\n");
  Type t = World::tuple({w.int_(), cur.instance("Here"), oth.instance("There")});
  TypeDisplayContext ctx({&t});
  ModuleName exempt[] = {ModuleName::from_str("builtins"), ModuleName::from_str("cur")};
  // Names from the listed modules stay bare and the rest are qualified: int and Here are exempt,
  // There is not.
  ctx.qualify_names_except(exempt);
  EXPECT_EQ(ctx.display_string(t), "tuple[int, Here, oth.There]");
  // Applied to the same context, this overrides the exemptions given just before.
  ctx.qualify_all_names();
  EXPECT_EQ(ctx.display_string(t), "tuple[builtins.int, cur.Here, oth.There]");
  // Names that already clash are left alone by qualify_names_except.
  Src a("a", "class Foo: ...\n"), b("b", "class Foo: ...\n");
  Type pair = World::tuple({a.instance("Foo"), b.instance("Foo")});
  TypeDisplayContext clash({&pair});
  clash.qualify_names_except(exempt);
  // Both modules must still be on record for "Foo". Had one been dropped, the clash would be
  // forgotten and a name could print bare.
  EXPECT_EQ(clash.qname_info(Name("Foo"))->modules.len(), 2u);
  EXPECT_EQ(clash.display_string(pair), "tuple[a.Foo, b.Foo]");
}

TEST(DisplayContext, ClassDisplayContextQualifiesClassNamesByTheSameRule) {
  Src a("a", "class Foo: ...\nclass Bar: ...\n"), b("b", "class Foo: ...\n");
  Class fa = a.cls("Foo"), fb = b.cls("Foo"), bar = a.cls("Bar");
  Class classes[] = {fa, fb, bar};
  // Works from classes rather than types. `Bar` stays bare although its module takes part in the
  // clash over "Foo", because the rule looks at one short name at a time.
  ClassDisplayContext ctx(classes);
  EXPECT_EQ(ctx.display(fa), "a.Foo");
  EXPECT_EQ(ctx.display(fb), "b.Foo");
  EXPECT_EQ(ctx.display(bar), "Bar");
}

// ---------------------------------------------------------------------------------------------
// The text of each kind.

struct Case {
  // Names the case in a failure message; it does not affect the printed text.
  std::string what;
  Type ty;
  std::string text;
};

void expect_cases(const std::vector<Case> &cases,
                  const std::function<void(TypeDisplayContext &)> &setup = {}) {
  // Each case is printed in a context of its own, so a name or solver variable in one row cannot
  // change the text of another.
  for (const Case &c : cases) EXPECT_EQ(show(c.ty, setup), c.text) << c.what;
}

TEST(Render, EveryKindInTheDefaultMode) {
  World w;
  TypeHeap h;
  Src m("m", "class A: ...\nclass B(A): ...\nclass TD: ...\nT = TypeVar('T')\nMISSING\n"
             "class Net: ...\nclass DataFrame: ...\nclass Series: ...\n");
  Type a = m.instance("A"), b = m.instance("B");
  Quantified t = w.tparam("T");
  Quantified ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple);
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  Type td = Type::make<TypeKind::TypedDict>(TypedDict(m.cls("TD"), TArgs()));
  AnonymousTypedDictInner anon;
  // A TypedDict without a class has no name to print, so its fields are summarised by their value
  // type: `dict[str, int]`.
  anon.fields.emplace_back(Name("k"), TypedDictField{w.int_(), true, std::nullopt});
  Type type_var =
      TypeVar::make(QName(Identifier{Name("T"), m.at("T")}, NestingContext::toplevel(), m.module()),
                    QuantifiedKind::TypeVar, Restriction(), std::nullopt,
                    PreInferenceVariance::Undefined)
          .to_type();
  Type sentinel = Sentinel::make(QName(Identifier{Name("MISSING"), m.at("MISSING")},
                                       NestingContext::toplevel(), m.module()))
                      .to_type();
  TypeAlias alias = TypeAlias::new_(Name("X"), w.int_(), TypeAliasStyle::Scoped);
  // Two parameters with int and str as arguments, so the reference prints as `MyAlias[int, str]`.
  auto q_args = TArgs::make(TParams::make({w.tparam("A1"), w.tparam("A2")}), {w.int_(), w.str()});
  TypeAliasRef ref{Name("MyAlias"), q_args, ModuleName::from_str("pkg.mod"),
                   ModulePath::filesystem("pkg/mod.py"), TypeAliasIndex{1}};
  // The schema is partial, which accounts for the `...` after the two known columns in the
  // expected text.
  Type df =
      DataFrameSchema(ClassType(m.cls("DataFrame")),
                      {{"a", PolarsDType::scalar(PolarsScalarDType::Int64)},
                       {"b", PolarsDType::list(PolarsDType::scalar(PolarsScalarDType::String))}},
                      SchemaCompleteness::Partial, DataFrameKind::Polars, SchemaRole::Inferred)
          .to_type();
  Type series =
      SeriesSchema(ClassType(m.cls("Series")), PolarsDType::scalar(PolarsScalarDType::Float64))
          .to_type();
  // The flag of each entry shows as the question mark: `a` is true and prints `a=`, `b` is false
  // and prints `b?=`. The last flag of the whole adds the closing `...`.
  Type named_ints = Type::make<TypeKind::NamedInts>(NamedInts(
      {NamedInt{Name("a"), Int::literal(3), true}, NamedInt{Name("b"), Int::gradual(), false}},
      true));
  // Of the three parts only the resulting type is printed, so the expected text is `str`.
  Type kwcall =
      KwCall(FuncMetadata(FunctionKind(FunctionKind::Kind::Dataclass)), TypeMap(), w.str())
          .to_type();

  // Rows that look alike differ on purpose. An implicit Any prints as `Unknown` alone but as `Any`
  // inside `type[...]` and `TypeForm[...]`. An alias value prints with its value at top level,
  // `TypeAlias[X, int]`, and by name when nested, `list[type[X]]`. A callable gets parentheses
  // inside an intersection because its arrow would otherwise swallow the `&`.
  expect_cases({
      {"literal int", World::lit(1), "Literal[1]"},
      {"literal str", World::lit("a'b"), "Literal['a\\'b']"},
      {"literal bool", World::lit_bool(true), "Literal[True]"},
      {"literal string", Type::literal_string(LitStyle::Explicit), "LiteralString"},
      {"never", Type::never(), "Never"},
      {"no return", Type::never(NeverStyle::NoReturn), "NoReturn"},
      {"none", Type::none(), "None"},
      {"explicit any", Type::any_explicit(), "Any"},
      {"implicit any", Type::any_implicit(), "Unknown"},
      {"error any", Type::any_error(), "Unknown"},
      {"type of any", World::type_of(Type::any_implicit()), "type[Any]"},
      {"typeform of any", Type::make<TypeKind::TypeForm>(Type::any_error()), "TypeForm[Any]"},
      {"typeform", Type::make<TypeKind::TypeForm>(w.int_()), "TypeForm[int]"},
      {"type of", World::type_of(w.int_()), "type[int]"},
      {"class object", m.cls("A").to_type(), "type[A]"},
      {"generic class", w.dict(w.str(), w.list(w.int_())), "dict[str, list[int]]"},
      {"tuple class, one argument", w.stdlib().tuple(w.int_()).to_type(), "tuple[int, ...]"},
      {"empty tuple", World::tuple({}), "tuple[()]"},
      {"tuple", World::tuple({w.int_(), w.str()}), "tuple[int, str]"},
      {"unbounded tuple", World::tuple_of(w.int_()), "tuple[int, ...]"},
      {"unpacked tuple",
       Tuple::unpacked_raw({w.int_()}, World::tuple_of(w.str()), {w.bytes()}).to_type(),
       "tuple[int, *tuple[str, ...], bytes]"},
      {"unpacked variadic", Tuple::unpacked_raw({}, ts.to_type(), {w.int_()}).to_type(),
       "tuple[*Ts, int]"},
      {"intersection", h.mk_intersect({a, b}, a), "A & B"},
      {"intersection with callable", h.mk_intersect({callable_of({}, w.int_()), b}, b),
       "(() -> int) & B"},
      {"overloaded", Type::make<TypeKind::Overloaded>(TypeList{w.int_(), w.str()}),
       "Overloaded[int, str]"},
      {"typed dict", td, "TD"},
      {"anonymous typed dict", Type::make<TypeKind::TypedDict>(TypedDict(anon)), "dict[str, int]"},
      {"int tuple", IntTuple::concrete({Int::literal(2), Int::literal(3)}).to_type(),
       "IntTuple[2, 3]"},
      {"shapeless int tuple", IntTuple::gradual().to_type(), "IntTuple"},
      {"dimension",
       Int::binary(Int::Kind::Add, Int::literal(2), Int::symbolic(t.to_type())).to_type(),
       "Int[2 + T]"},
      {"named ints", named_ints, "NamedInts[a=Int[3], b?=Int[int], ...]"},
      {"nn module", Type::make<TypeKind::NNModule>(NNModuleType{ClassType(m.cls("Net")), {}}),
       "Net"},
      {"data frame", df, "DataFrame[a: Int64, b: List(String), ...]"},
      {"series", series, "Series[Float64]"},
      {"module", ModuleType::new_as(ModuleName::from_str("os.path")).to_type(), "Module[os.path]"},
      {"solver variable", Type::var(Var{Unique(12)}), "@1"},
      {"type parameter", t.to_type(), "T"},
      {"type parameter value", Type::make<TypeKind::QuantifiedValue>(t), "T"},
      {"element of", Type::make<TypeKind::ElementOfTypeVarTuple>(ts), "ElementOf[Ts]"},
      {"type guard", h.mk_type_guard(w.int_()), "TypeGuard[int]"},
      {"type is", h.mk_type_is(w.int_()), "TypeIs[int]"},
      {"annotated", Type::make<TypeKind::Annotated>(Annotated{w.int_(), {World::lit(1)}}),
       "Annotated[int]"},
      {"unpack", h.mk_unpack(World::tuple_of(w.int_())), "*tuple[int, ...]"},
      {"unpack typed dict", h.mk_unpack(td), "Unpack[TD]"},
      {"type variable object", type_var, "TypeVar[T]"},
      {"special form", Type::special_form(SpecialForm::Callable), "Callable"},
      {"concatenate",
       Type::make<TypeKind::Concatenate>(Concatenate{
           {PrefixParam::pos_only(std::nullopt, w.int_(), Required::required())}, p.to_type()}),
       "Concatenate[int, P]"},
      {"parameter list", Type::make<TypeKind::ParamSpecValue>(ParamList({pos("x", w.int_())})),
       "[x: int]"},
      {"args", h.mk_args(p), "Args[P]"},
      {"kwargs", h.mk_kwargs(p), "Kwargs[P]"},
      {"args value", h.mk_args_value(p), "ArgsValue[P]"},
      {"kwargs value", h.mk_kwargs_value(p), "KwargsValue[P]"},
      {"ellipsis", Type::ellipsis(), "..."},
      {"alias value at top level", Type::make<TypeKind::TypeAlias>(TypeAliasData(alias)),
       "TypeAlias[X, int]"},
      {"alias value nested", w.list(Type::make<TypeKind::TypeAlias>(TypeAliasData(alias))),
       "list[type[X]]"},
      {"alias reference", Type::make<TypeKind::TypeAlias>(TypeAliasData(ref)),
       "type[MyAlias[int, str]]"},
      {"untyped alias value", Type::make<TypeKind::UntypedAlias>(TypeAliasData(alias)), "X"},
      {"untyped alias reference", Type::make<TypeKind::UntypedAlias>(TypeAliasData(ref)),
       "MyAlias[int, str]"},
      {"sentinel", sentinel, "MISSING"},
      {"super",
       Type::make<TypeKind::SuperInstance>(SuperInstance{
           ClassType(m.cls("B")), SuperObj(SuperObj::Kind::Instance, ClassType(m.cls("A")))}),
       "super[B, A]"},
      {"self", Type::make<TypeKind::SelfType>(ClassType(m.cls("A"))), "Self@A"},
      {"keyword call", kwcall, "str"},
      {"materialization", Type::materialization(), "Materialization"},
      {"falsy", Type::falsy(), "Falsy"},
      {"truthy", Type::truthy(), "Truthy"},
      {"dsl call",
       TypeLevelDslCall::index_shape(IntTuple::concrete({Int::literal(2)}).to_type(),
                                     Int::literal(0).to_type())
           .to_type(),
       "index_shape(IntTuple[2], Int[0])"},
  });
}

TEST(Render, Unions) {
  World w;
  TypeHeap h;
  // The literals 1, 2 and 3 share one `Literal[...]` even though None stands between them in the
  // input.
  Type u1 = h.mk_union({World::lit(1), World::lit(2), Type::none(), World::lit(3)});
  EXPECT_EQ(show(u1), "Literal[1, 2, 3] | None");
  // The literal group sits where the first literal was; literals are never merged.
  EXPECT_EQ(show(h.mk_union({w.int_(), World::lit(1), w.str(), World::lit(1)})),
            "int | Literal[1, 1] | str");
  // Members that print alike print once.
  EXPECT_EQ(show(h.mk_union({Type::any_implicit(), w.int_(), Type::any_error()})), "Unknown | int");
  // No members means that no value fits, which has a name of its own.
  EXPECT_EQ(show(h.mk_union({})), "Never");
  // Without the parentheses the text would read as a callable that returns `int | int`.
  EXPECT_EQ(show(h.mk_union({callable_of({}, w.int_()), w.int_()})), "(() -> int) | int");

  Type named = named_union({w.int_(), w.str()}, "pkg.aliases", "IntOrStr");
  EXPECT_EQ(show(named), "IntOrStr");
  // Expanding drops the alias name and goes back to the members; full qualification keeps the name
  // and adds its module.
  EXPECT_EQ(show(named, [](TypeDisplayContext &c) { c.expand_named_unions = true; }), "int | str");
  EXPECT_EQ(show(named, [](TypeDisplayContext &c) { c.fully_qualified = true; }),
            "pkg.aliases.IntOrStr");
  // The module name `__unknown__` is treated as no module, so full qualification adds nothing in
  // front.
  Type unknown_module = named_union({w.int_(), w.str()}, "__unknown__", "IntOrStr");
  EXPECT_EQ(show(unknown_module, [](TypeDisplayContext &c) { c.fully_qualified = true; }),
            "IntOrStr");

  // A generic alias written with arguments prints them after its name, qualified or not.
  Union generic({w.str(), Type::none()});
  *generic.display_name = UnionAliasName{ModuleName::from_str("pkg.aliases"), Name("Opt"),
                                         TArgs::make(TParams::make({w.tparam("T")}), {w.str()})};
  // The arguments belong to the alias name, so expanding the union removes `[str]` along with it
  // and leaves `str | None`.
  Type opt = Type::make<TypeKind::Union>(std::move(generic));
  EXPECT_EQ(show(opt), "Opt[str]");
  EXPECT_EQ(show(opt, [](TypeDisplayContext &c) { c.fully_qualified = true; }),
            "pkg.aliases.Opt[str]");
  EXPECT_EQ(show(opt, [](TypeDisplayContext &c) { c.expand_named_unions = true; }), "str | None");
}

using testing::var;

// Solver variable ids come from a counter all workers share; the text numbers them by first
// appearance in the context instead, so it is the same whatever the ids are.
TEST(Render, SolverVariablesAreNumberedByFirstAppearance) {
  World w;
  // Ids 20, 7, 20 become 1, 2, 1: a repeated id keeps its number. The next line uses other ids in
  // the same pattern and must give the same text.
  EXPECT_EQ(show(World::tuple({var(20), var(7), var(20)})), "tuple[@1, @2, @1]");
  EXPECT_EQ(show(World::tuple({var(3), var(900), var(3)})), "tuple[@1, @2, @1]");
  // The parameter type comes before the return type in the numbering, although its id is the
  // larger one here.
  EXPECT_EQ(show(callable_of({pos("x", var(41))}, w.list(var(40)))), "(x: @1) -> list[@2]");
  // Read with the next line: swapping the ids leaves the text alone, so the numbers follow
  // position and not the size of the id.
  EXPECT_EQ(show(testing::union_of({var(30), var(4)})), "@1 | @2");
  EXPECT_EQ(show(testing::union_of({var(4), var(30)})), "@1 | @2");
  // The dummy variable keeps its own text.
  EXPECT_EQ(show(World::tuple({var(0), var(5)})), "tuple[@_, @1]");

  // One message, one numbering: registration order decides, whichever type prints first.
  Type first = w.list(var(9));
  // Registered after `first`, in which id 9 took number 1; id 5 is new and gets 2. So this dict
  // prints as `dict[@2, @1]` even when it is printed first.
  Type second = w.dict(var(5), var(9));
  TypeDisplayContext ctx({&first, &second});
  EXPECT_EQ(ctx.display_string(second), "dict[@2, @1]");
  EXPECT_EQ(ctx.display_string(first), "list[@1]");
  // A variable the context never registered takes the next number when it prints.
  EXPECT_EQ(ctx.display_string(World::tuple({var(77), var(5)})), "tuple[@3, @2]");
  TypeDisplayContext empty;
  // With nothing registered, the numbers are handed out while printing, from left to right.
  EXPECT_EQ(empty.display_string(World::tuple({var(8), var(6)})), "tuple[@1, @2]");
}

TEST(Render, SolverVariableTextIsTheSameAtAnyThreadCount) {
  World w;
  // One factory feeds all the threads, so the ids that a thread gets differ from run to run. That
  // is what the printed text must hide.
  UniqueFactory uniques;
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes a slot of its own and the vector never
  // moves underneath them.
  std::vector<std::string> texts(kThreads);
  std::vector<std::string> debug_texts(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      // The ids each thread draws depend on how the threads interleave.
      Type a = Type::var(Var{uniques.fresh()});
      Type b = Type::var(Var{uniques.fresh()});
      // Reading from left to right, `a` comes first and becomes 1, and `b` becomes 2. The tuple
      // holds them in the other order, and the return type repeats `b`.
      Type t = callable_of({pos("x", a), pos("y", World::tuple({b, a}))}, b);
      texts[k] = show(t);
      debug_texts[k] = debug_string(t);
    });
  }
  // The results may be read only after the joins, which order the writes of the threads before the
  // checks.
  for (auto &th : threads) th.join();
  for (int k = 0; k < kThreads; ++k) {
    EXPECT_EQ(texts[k], "(x: @1, y: tuple[@2, @1]) -> @2");
    // The debug text is compared with that of the first thread instead of a fixed string, so the
    // test asks for sameness without tying itself to a format.
    EXPECT_EQ(debug_texts[k], debug_texts[0]);
  }
}

TEST(Render, ParenthesesInsideUnionsAndIntersections) {
  World w;
  TypeHeap h;
  Src m("m", "class A:\n    def f(self): ...\n");
  Type a = m.instance("A");
  // Takes `self` explicitly, so the expected texts show where the receiver is dropped and where it
  // is kept.
  Type method = fn_of(m.def("f"), Callable::list({pos("self", a), pos("x", w.int_())}, w.int_()));
  Type bound = h.mk_bound_method(BoundMethod{a, BoundMethodType(method.get<TypeKind::Function>())});
  Overload ov({OverloadType(method.get<TypeKind::Function>()),
               OverloadType(method.get<TypeKind::Function>())},
              FuncMetadata(FunctionKind(FunctionKind::Kind::Overload)));
  Type bound_overload = h.mk_bound_method(BoundMethod{a, BoundMethodType(ov)});
  // The receiver is gone and what is left ends in an arrow, so it needs parentheses inside the
  // union.
  EXPECT_EQ(show(h.mk_union({bound, w.int_()})), "((x: int) -> int) | int");
  // The `BoundMethod[...]` brackets already close the signature off, so no parentheses are added;
  // the receiver stays in the text.
  EXPECT_EQ(show(h.mk_union({bound, w.int_()}), mode(TypeDisplayMode::Verbose)),
            "BoundMethod[A, (self: A, x: int) -> int] | int");
  // An overload is closed off by its own brackets too. It is nested here, so it prints on one
  // line, with the receiver removed from both signatures.
  EXPECT_EQ(show(h.mk_union({bound_overload, w.int_()})),
            "Overload[(x: int) -> int, (x: int) -> int] | int");
  // With underlying types an intersection is judged by its fallback.
  Type inter_callable = h.mk_intersect({a, callable_of({}, w.int_())}, callable_of({}, w.int_()));
  Type inter_plain = h.mk_intersect({a, w.int_()}, w.int_());
  // With this setting the intersection prints as its fallback type, and the need for parentheses
  // has to follow that text.
  auto underlying = [](TypeDisplayContext &c) { c.use_underlying_types = true; };
  // The fallback is a callable, which needs parentheses, while the fallback int in the next line
  // does not.
  EXPECT_EQ(show(h.mk_union({inter_callable, w.str()}), underlying), "(() -> int) | str");
  EXPECT_EQ(show(h.mk_union({inter_plain, w.str()}), underlying), "int | str");
  // Without the setting the intersection itself is printed, and its `&` inside a `|` is put in
  // parentheses.
  EXPECT_EQ(show(h.mk_union({inter_plain, w.str()})), "(A & int) | str");
}

TEST(Render, SettingsQualifyBuiltinsAndTypingNames) {
  World w;
  Src m("m", "class A: ...\nclass B: ...\n");
  // Affects the builtin names that the renderer writes itself, such as `type`, `tuple` and
  // `super`. The class name int inside them follows the context's own rule and stays bare.
  auto builtins = [](TypeDisplayContext &c) { c.qualify_builtins = true; };
  expect_cases(
      {{"type", World::type_of(w.int_()), "builtins.type[int]"},
       {"class object", m.cls("A").to_type(), "builtins.type[A]"},
       {"tuple", World::tuple({w.int_()}), "builtins.tuple[int]"},
       {"super",
        Type::make<TypeKind::SuperInstance>(SuperInstance{
            ClassType(m.cls("B")), SuperObj(SuperObj::Kind::Class, ClassType(m.cls("A")))}),
        "builtins.super[B, A]"}},
      builtins);
  Type p = w.tparam("P", QuantifiedKind::ParamSpec).to_type();
  // Affects names from typing. `Unknown` stays as it is, being a marker and not a typing name, and
  // int stays bare because nothing here forces class names to be qualified.
  auto fq = [](TypeDisplayContext &c) { c.fully_qualified = true; };
  expect_cases({{"literal", World::lit(1), "typing.Literal[1]"},
                {"never", Type::never(), "typing.Never"},
                {"any", Type::any_explicit(), "typing.Any"},
                {"implicit any", Type::any_implicit(), "Unknown"},
                {"self", Type::make<TypeKind::SelfType>(ClassType(m.cls("A"))), "typing.Self@A"},
                {"concatenate",
                 Type::make<TypeKind::Concatenate>(Concatenate{
                     {PrefixParam::pos_only(std::nullopt, w.int_(), Required::required())}, p}),
                 "typing.Concatenate[int, P]"}},
               fq);
  // A special form defined in builtins is never qualified.
  Type lit = World::lit(1);
  // Calls the sink directly, since the case needs a definition whose module is builtins and not
  // typing.
  TypeDisplayContext ctx({&lit});
  ctx.fully_qualified = true;
  std::string s;
  Formatter f(s);
  DisplayOutput out(ctx, f);
  Src bi("builtins", "Literal\n");
  QName def(Identifier{Name("Literal"), bi.at("Literal")}, NestingContext::toplevel(), bi.module());
  // The setting is on, yet the result has no prefix: the module of the definition overrules it.
  EXPECT_EQ(out.write_special_form("Literal", &def), FmtResult::Ok);
  EXPECT_EQ(s, "Literal");
  // Removes the `@A` that otherwise tells which class the Self belongs to.
  EXPECT_EQ(show(Type::make<TypeKind::SelfType>(ClassType(m.cls("A"))),
                 [](TypeDisplayContext &c) { c.plain_self = true; }),
            "Self");
}

TEST(Render, OwnerSuffixOfFreeTypeVariables) {
  World w;
  Quantified t = w.tparam("T");
  // The owner is the text after the `@`; without one there would be no suffix to test.
  t.owner = Name("f");
  Src m("m", "def f(x): ...\n");
  Type generic = Forallable(Function(Callable::list({pos("x", t.to_type())}, t.to_type()),
                                     FuncMetadata(FunctionKind::def(m.def("f")))))
                     .forall(TParams::make({t}));
  auto fq = [](TypeDisplayContext &c) { c.fully_qualified = true; };
  // The suffix appears only under full qualification, as the next line shows with the default
  // settings.
  EXPECT_EQ(show(w.list(t.to_type()), fq), "list[T@f]");
  EXPECT_EQ(show(w.list(t.to_type())), "list[T]");
  // Inside its own generic signature the variable is bound and prints bare.
  EXPECT_EQ(show(w.list(generic), fq), "list[[T](x: T) -> T]");
  // Annotation text has to stay valid as source, and `T@f` is not a name, so the suffix is left
  // out despite full qualification.
  EXPECT_EQ(show(w.list(t.to_type()),
                 [](TypeDisplayContext &c) {
                   c.fully_qualified = true;
                   c.callables_as_annotations = true;
                 }),
            "list[T]");
  // The scope stack is empty again after printing.
  TypeDisplayContext ctx({&generic});
  ctx.fully_qualified = true;
  ctx.display_mode = TypeDisplayMode::ProvideType;
  EXPECT_EQ(ctx.display_string(generic), "def m.f[T](x: T) -> T");
  ctx.display_mode = TypeDisplayMode::Plain;
  EXPECT_EQ(ctx.display_string(generic), "[T](x: T) -> T");
  EXPECT_TRUE(ctx.forall_scopes().empty());
}

TEST(Render, CallablesAsAnnotations) {
  World w;
  TypeHeap h;
  Src m("m", "def f(x): ...\nclass Proto: ...\n");
  auto ann = [](TypeDisplayContext &c) { c.callables_as_annotations = true; };
  Type f = fn_of(m.def("f"), Callable::list({pos("x", w.int_())}, w.int_()));
  // Two signatures, the smallest number that makes the annotation give up on parameters and return
  // type alike.
  Overload ov(
      {OverloadType(f.get<TypeKind::Function>()), OverloadType(f.get<TypeKind::Function>())},
      FuncMetadata(FunctionKind(FunctionKind::Kind::Overload)));
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  Quantified t = w.tparam("T");
  // `self` is the first parameter and must not appear in the expected list, which leaves `[str]`.
  Type bound = h.mk_bound_method(BoundMethod{
      w.int_(),
      BoundMethodType(Function(Callable::list({pos("self", w.int_()), pos("y", w.str())}, w.int_()),
                               FuncMetadata(FunctionKind::def(m.def("f")))))});
  // The rows fall into two groups: parameter lists that an annotation can spell, and those that
  // widen to `...` because of a keyword-only or optional parameter. The return type survives the
  // widening, except for the overload, where it becomes Any.
  expect_cases(
      {{"overload", std::move(ov).to_type(), "Callable[..., Any]"},
       {"keyword-only", callable_of({kw("x", w.int_())}, w.int_()), "Callable[..., int]"},
       {"no parameters", callable_of({}, w.int_()), "Callable[[], int]"},
       {"positional",
        callable_of({pos_only(std::nullopt, w.int_()), pos("s", w.str())}, Type::none()),
        "Callable[[int, str], None]"},
       {"optional", callable_of({pos_default("x", w.int_())}, w.int_()), "Callable[..., int]"},
       {"param spec", h.mk_callable_param_spec(p.to_type(), w.int_()), "Callable[P, int]"},
       {"concatenate",
        h.mk_callable_concatenate(
            {PrefixParam::pos_only(std::nullopt, w.str(), Required::required())}, p.to_type(),
            w.int_()),
        "Callable[Concatenate[str, P], int]"},
       {"gradual generic",
        Forallable(Callable::list({pos("x", t.to_type())}, t.to_type())).forall(TParams::make({t})),
        "Callable[[Any], Any]"},
       {"bound method loses its receiver", bound, "Callable[[str], int]"},
       {"implicit any", Type::any_implicit(), "Any"},
       {"args", h.mk_args(p), "P.args"}},
      ann);
}

TEST(Render, DisplayModesOfFunctionsOverloadsAndBoundMethods) {
  World w;
  TypeHeap h;
  Src m("m", "class A:\n    def meth(self): ...\ndef f(x): ...\ndef g(): ...\n");
  Type a = m.instance("A");
  Type f = fn_of(m.def("f"), Callable::list({pos("x", w.int_())}, w.str()));
  // Two parameters, which makes hover mode wrap the signature; `f` with its single parameter stays
  // on one line.
  Type f2 =
      fn_of(m.def("f"), Callable::list({pos("x", w.int_()), pos("y", w.str())}, Type::none()));
  // The owner class is what makes the qualified name `m.A.meth`; the nesting context is left at
  // top level.
  Type meth = fn_of(m.def("meth", 0, NestingContext::toplevel(), m.cls("A")),
                    Callable::list({pos("self", a), pos("x", w.int_())}, w.int_()));
  Type bound = h.mk_bound_method(BoundMethod{a, BoundMethodType(meth.get<TypeKind::Function>())});
  // A bound method without any parameter, to show that a missing receiver is tolerated when it is
  // to be stripped.
  Type no_receiver = h.mk_bound_method(BoundMethod{
      a,
      BoundMethodType(fn_of(m.def("g"), Callable::list({}, w.int_())).take<TypeKind::Function>())});
  Type fint = fn_of(m.def("f"), Callable::list({pos("x", w.int_())}, w.int_()));
  Type fstr = fn_of(m.def("f"), Callable::list({pos("x", w.str())}, w.str()));
  // Carries the metadata of a real definition, and so do its two signatures, so the `def` lines in
  // the expected texts have a name.
  Type ov = Overload({OverloadType(fint.get<TypeKind::Function>()),
                      OverloadType(fstr.get<TypeKind::Function>())},
                     FuncMetadata(FunctionKind::def(m.def("f"))))
                .to_type();
  Quantified t = w.tparam("T");
  Type generic = Forallable(Function(Callable::list({pos("x", t.to_type())}, t.to_type()),
                                     FuncMetadata(FunctionKind::def(m.def("f")))))
                     .forall(TParams::make({t}));

  // Plain.
  EXPECT_EQ(show(f), "(x: int) -> str");
  EXPECT_EQ(show(w.list(f)), "list[(x: int) -> str]");
  EXPECT_EQ(show(bound), "(x: int) -> int");
  EXPECT_EQ(show(no_receiver), "() -> int");
  // At top level each signature has a line of its own. Nested in a list, as in the next check, the
  // same overload is written on one line.
  EXPECT_EQ(show(ov), "Overload[\n  (x: int) -> int\n  (x: str) -> str\n]");
  EXPECT_EQ(show(w.list(ov)), "list[Overload[(x: int) -> int, (x: str) -> str]]");
  EXPECT_EQ(show(generic), "[T](x: T) -> T");

  // Hover.
  auto hover = mode(TypeDisplayMode::Hover);
  EXPECT_EQ(show(f, hover), "def f(x: int) -> str: ...");
  // The two-parameter form wraps under `def f(`, and the nested form after it wraps in the same
  // way but without the header, since it is not at top level.
  EXPECT_EQ(show(f2, hover), "def f(\n    x: int,\n    y: str\n) -> None: ...");
  EXPECT_EQ(show(w.list(f2), hover), "list[(\n    x: int,\n    y: str\n) -> None]");
  // The decorator line is written once for the whole group and not once for each signature.
  EXPECT_EQ(show(ov, hover), "\n@overload\ndef f(x: int) -> int: ...\ndef f(x: str) -> str: ...");
  EXPECT_EQ(show(w.list(ov), hover), "list[Overload[\n  (x: int) -> int\n  (x: str) -> str\n]]");
  // Hover keeps `self`, which brings the count to two and so causes the wrapping.
  EXPECT_EQ(show(bound, hover), "def meth(\n    self: A,\n    x: int\n) -> int: ...");
  EXPECT_EQ(show(generic, hover), "def f[T](x: T) -> T: ...");

  // Signature.
  auto sig = mode(TypeDisplayMode::Signature);
  // Signature mode uses the same header as hover but keeps everything on one line; nested types
  // lose the header and keep `self`.
  EXPECT_EQ(show(f, sig), "def f(x: int) -> str: ...");
  EXPECT_EQ(show(bound, sig), "def meth(self: A, x: int) -> int: ...");
  EXPECT_EQ(show(w.list(bound), sig), "list[(self: A, x: int) -> int]");
  // The brackets of the plain form combined with the `def` lines of this mode.
  EXPECT_EQ(show(ov, sig),
            "Overload[\n  def f(x: int) -> int: ...\n  def f(x: str) -> str: ...\n]");

  // Verbose.
  EXPECT_EQ(show(bound, mode(TypeDisplayMode::Verbose)),
            "BoundMethod[A, (self: A, x: int) -> int]");

  // ProvideType.
  auto provide = mode(TypeDisplayMode::ProvideType);
  // The endings differ: a plain function has no `: ...` here, while the generic and the bound form
  // below have it as long as names are short.
  EXPECT_EQ(show(f, provide), "def f(x: int) -> str");
  EXPECT_EQ(show(generic, provide), "def f[T](x: T) -> T: ...");
  EXPECT_EQ(show(bound, provide), "def meth(x: int) -> int: ...");
  EXPECT_EQ(show(w.list(bound), provide), "list[(x: int) -> int]");
  // This mode writes a top-level overload on one line, where Signature mode above uses several.
  EXPECT_EQ(show(ov, provide), "Overload[def f(x: int) -> int, def f(x: str) -> str]");
  auto provide_fq = [](TypeDisplayContext &c) {
    c.display_mode = TypeDisplayMode::ProvideType;
    c.fully_qualified = true;
  };
  // Full qualification brings in module and class and drops the ending. The receiver is missing
  // because of the mode, not because of the qualification.
  EXPECT_EQ(show(bound, provide_fq), "def m.A.meth(x: int) -> int");
  EXPECT_EQ(show(generic, provide_fq), "def m.f[T](x: T) -> T");
}

TEST(Render, FullyQualifiedFunctionNamesOfDefForms) {
  World w;
  // The offsets of the words in this text matter, since the names of enclosing functions are read
  // back from their ranges. "m" occurs first in the method of `C` and then in the method of
  // `Inner`.
  Src m("pkg.mod",
        "def f(): ...\nclass C:\n    def m(self): ...\n    class Inner:\n        def m(self): ...\n"
        "def outer():\n    def inner(): ...\nclass D:\n    def meth(self):\n        def local(): "
        "...\n");
  NestingContext top = NestingContext::toplevel();
  Class c = m.cls("C");
  NestingContext in_c = NestingContext::class_(ShortIdentifier{m.at("C")}, top);
  Class inner_cls = m.cls("Inner", 0, {}, in_c);
  // A function as parent, unlike the class contexts around it. The qualified name treats the two
  // kinds differently.
  NestingContext in_outer = NestingContext::function(ShortIdentifier{m.at("outer")}, top);
  NestingContext in_d = NestingContext::class_(ShortIdentifier{m.at("D")}, top);
  NestingContext in_meth = NestingContext::function(ShortIdentifier{m.at("meth")}, in_d);
  Callable sig = Callable::list({}, Type::none());
  auto fq = [](TypeDisplayContext &ctx) {
    ctx.display_mode = TypeDisplayMode::Signature;
    ctx.fully_qualified = true;
  };
  EXPECT_EQ(show(fn_of(m.def("f"), sig), mode(TypeDisplayMode::Signature)), "def f() -> None: ...");
  EXPECT_EQ(show(fn_of(m.def("f"), sig), fq), "def pkg.mod.f() -> None: ...");
  // Here the path comes from the owner class; the next check does the same through a nested class
  // and gets `C.Inner`.
  EXPECT_EQ(show(fn_of(m.def("m", 0, in_c, c), sig), fq), "def pkg.mod.C.m() -> None: ...");
  EXPECT_EQ(show(fn_of(m.def("m", 1, NestingContext::class_(ShortIdentifier{m.at("Inner")}, in_c),
                             inner_cls),
                       sig),
                 fq),
            "def pkg.mod.C.Inner.m() -> None: ...");
  // There is no owner class, so the path is built from the enclosing function.
  EXPECT_EQ(show(fn_of(m.def("inner", 0, in_outer), sig), fq),
            "def pkg.mod.outer.inner() -> None: ...");
  // The context is function `meth` inside class `D`. Only enclosing functions join the chain, so
  // `D` does not appear.
  EXPECT_EQ(show(fn_of(m.def("local", 0, in_meth), sig), fq),
            "def pkg.mod.meth.local() -> None: ...");
}

// ---------------------------------------------------------------------------------------------
// Signatures.

TEST(SignatureText, OneLineForms) {
  World w;
  TypeHeap h;
  Type i = w.int_(), s = w.str(), none = Type::none();
  // A tuple that holds nothing but `*Ts`. Unpacked in an unnamed `*args` it prints as `*Ts`; under
  // a name the tuple stays visible as `*tuple[*Ts]`.
  Type variadic =
      Tuple::unpacked_raw({}, w.tparam("Ts", QuantifiedKind::TypeVarTuple).to_type(), {}).to_type();
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  // Makes required, unnamed prefix entries, which print as their types alone.
  auto prefix = [&](std::vector<Type> ts) {
    std::vector<PrefixParam> out;
    for (auto &t : ts) out.push_back(PrefixParam::pos_only(std::nullopt, t, Required::required()));
    return out;
  };
  Type int_or_none = TypeHeap().mk_union({i, none});
  // Most rows cover the places where "/" and "*" appear. A named positional-only parameter opens a
  // run that the next parameter of another sort closes, or the end of the list. A `*args` makes a
  // later "*" needless unless it was spread into plain elements. In the "default text" row the
  // recorded text "1" is printed although the value is the literal 2, so the text wins over the
  // value.
  expect_cases({
      {"empty", callable_of({}, none), "() -> None"},
      {"unnamed positional-only", callable_of({pos_only({}, i), pos_only({}, s)}, none),
       "(int, str) -> None"},
      {"unnamed optional", callable_of({pos_only({}, i, true)}, none), "(_: int = ...) -> None"},
      {"named positional-only at the end", callable_of({pos_only("a", i), pos_only("b", s)}, none),
       "(a: int, b: str, /) -> None"},
      {"named positional-only before others", callable_of({pos_only("a", i), pos("b", s)}, none),
       "(a: int, /, b: str) -> None"},
      {"named then unnamed positional-only", callable_of({pos_only("a", i), pos_only({}, i)}, none),
       "(a: int, /, int) -> None"},
      {"keyword-only", callable_of({kw("x", i)}, none), "(*, x: int) -> None"},
      {"keyword-only after positional", callable_of({pos("a", i), kw("x", i)}, none),
       "(a: int, *, x: int) -> None"},
      {"keyword-only after *args", callable_of({varargs("args", i), kw("x", i)}, none),
       "(*args: int, x: int) -> None"},
      {"both markers", callable_of({pos_only("a", i), kw("x", i)}, none),
       "(a: int, /, *, x: int) -> None"},
      {"unnamed variadics", callable_of({varargs({}, i), kwargs({}, s)}, none),
       "(*int, **str) -> None"},
      {"named variadics", callable_of({varargs("args", i), kwargs("kw", s)}, none),
       "(*args: int, **kw: str) -> None"},
      {"unpacked TypeVarTuple in place",
       callable_of({pos_only({}, i), varargs({}, h.mk_unpack(variadic))}, none),
       "(int, *Ts) -> None"},
      {"unpacked unbounded tuple between elements",
       callable_of(
           {varargs({}, h.mk_unpack(Tuple::unpacked_raw({s}, World::tuple_of(i), {s}).to_type()))},
           none),
       "(str, *tuple[int, ...], str) -> None"},
      {"unpacked fixed tuple, then keyword-only",
       callable_of({varargs({}, h.mk_unpack(World::tuple({i, s}))), kw("x", i)}, none),
       "(int, str, *, x: int) -> None"},
      {"unpacked empty tuple", callable_of({varargs({}, h.mk_unpack(World::tuple({})))}, none),
       "(*tuple[()]) -> None"},
      {"named unpacked variadic", callable_of({varargs("args", h.mk_unpack(variadic))}, none),
       "(*args: *tuple[*Ts]) -> None"},
      {"default text", callable_of({pos_default("x", i, DefaultValue{World::lit(2), "1"})}, none),
       "(x: int = 1) -> None"},
      {"literal default", callable_of({pos_default("x", i, DefaultValue{World::lit(1), {}})}, none),
       "(x: int = 1) -> None"},
      {"enum-free str literal default",
       callable_of({pos_default("x", s, DefaultValue{World::lit("a"), {}})}, none),
       "(x: str = 'a') -> None"},
      {"none default",
       callable_of({pos_default("x", int_or_none, DefaultValue{Type::none(), {}})}, none),
       "(x: int | None = None) -> None"},
      {"other default", callable_of({pos_default("x", i, DefaultValue{i, {}})}, none),
       "(x: int = ...) -> None"},
      {"no default value", callable_of({pos_default("x", i)}, none), "(x: int = ...) -> None"},
      {"param spec with prefix", h.mk_callable_concatenate(prefix({i, s}), p.to_type(), none),
       "(int, str, ParamSpec(P)) -> None"},
      {"param spec", h.mk_callable_param_spec(p.to_type(), none), "(ParamSpec(P)) -> None"},
      {"prefix and ellipsis", h.mk_callable_concatenate(prefix({i}), Type::ellipsis(), none),
       "(int, ...) -> None"},
      {"prefix and parameter list",
       h.mk_callable_concatenate(
           prefix({i}), Type::make<TypeKind::ParamSpecValue>(ParamList({pos("x", s)})), none),
       "(int, x: str) -> None"},
      {"prefix and empty parameter list",
       h.mk_callable_concatenate(prefix({i}), Type::make<TypeKind::ParamSpecValue>(ParamList()),
                                 none),
       "(int) -> None"},
      {"ellipsis", h.mk_callable_ellipsis(none), "(...) -> None"},
      {"materialization", Callable(Params::materialization(), none).to_type(),
       "(Materialization) -> None"},
  });
  // The text form of a signature qualifies clashing names inside it.
  Src a("a", "class Foo: ...\n"), b("b", "class Foo: ...\n");
  // The two classes meet in a single signature, one as parameter type and one as return type, and
  // each has to get its module.
  Callable clash = Callable::list({pos("x", a.instance("Foo"))}, b.instance("Foo"));
  EXPECT_EQ(display_string(clash), "(x: a.Foo) -> b.Foo");
  EXPECT_EQ(fmt::format("{}", clash), "(x: a.Foo) -> b.Foo");
  EXPECT_EQ(fmt::format("{}", w.stdlib().list(w.int_())), "list[int]");
}

TEST(SignatureText, OneParameterPerLine) {
  World w;
  TypeHeap h;
  Type i = w.int_(), s = w.str(), none = Type::none();
  auto hover = mode(TypeDisplayMode::Hover);
  // A partial list always takes the one-per-line layout in hover mode.
  Type partial =
      Callable(Params::partial(ParamList({pos_only("a", i), kw("b", s, true)})), none).to_type();
  // Four rows from two parameters: each marker has its own. The slash is due before `b` because
  // the run of positional-only parameters ends there, and the star because `b` is keyword-only.
  EXPECT_EQ(show(partial, hover), "(\n    a: int,\n    /,\n    *,\n    b: str = ...\n) -> None");
  // One parameter stays on one line in hover mode too.
  Type one = Callable(Params::partial(ParamList({pos("x", i)})), none).to_type();
  EXPECT_EQ(show(one, hover), "(x: int) -> None");
  // The run of positional-only parameters reaches the end of the list, so the slash is the last
  // row and has no comma after it.
  Type slash_last =
      Callable(Params::partial(ParamList({pos_only("a", i), pos_only("b", i)})), none).to_type();
  EXPECT_EQ(show(slash_last, hover), "(\n    a: int,\n    b: int,\n    /\n) -> None");
  // The `...` stands for the rest of the parameters and gets a row like any of them.
  Type prefix_ellipsis = h.mk_callable_concatenate(
      {PrefixParam::pos_only(std::nullopt, i, Required::required())}, Type::ellipsis(), none);
  EXPECT_EQ(show(prefix_ellipsis, hover), "(\n    int,\n    ...\n) -> None");
  // Prefix and list become one sequence of rows; the prefix entry has no name to show.
  Type prefix_list = h.mk_callable_concatenate(
      {PrefixParam::pos_only(std::nullopt, i, Required::required())},
      Type::make<TypeKind::ParamSpecValue>(ParamList({pos("x", s), pos("y", s)})), none);
  EXPECT_EQ(show(prefix_list, hover), "(\n    int,\n    x: str,\n    y: str\n) -> None");
  // The same list without a prefix is written on one line, although it has two parameters.
  Type no_prefix = h.mk_callable_param_spec(
      Type::make<TypeKind::ParamSpecValue>(ParamList({pos("x", s), pos("y", s)})), none);
  EXPECT_EQ(show(no_prefix, hover), "(x: str, y: str) -> None");
  EXPECT_EQ(show(h.mk_callable_ellipsis(none), hover), "(...) -> None");

  // At an indentation of eight spaces.
  TypeDisplayContext ctx({&partial});
  ctx.display_mode = TypeDisplayMode::Hover;
  std::string text;
  Formatter f(text);
  DisplayOutput out(ctx, f);
  // Calls the layout directly, since `display_string` gives no way to choose an indentation. The
  // rows start at 12, the closing parenthesis at 8, and the opening one has no spaces before it
  // because its line is taken as already begun.
  ASSERT_EQ(ctx.fmt_callable_hover(partial.get<TypeKind::Callable>(), out, 8), FmtResult::Ok);
  EXPECT_EQ(text,
            "(\n            a: int,\n            /,\n            *,\n            b: str = ...\n"
            "        ) -> None");
}

TEST(SignatureText, HoverRowsAreAligned) {
  World w;
  Type i = w.int_(), s = w.str(), b = w.bool_(), none = Type::none();
  // Stands as the middle of an unpacked tuple in one row of the table, where int and `*Ts` get a
  // line each.
  Type ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple).to_type();
  auto hover = mode(TypeDisplayMode::Hover);
  // Padding comes in with a default value. With none, `x: int` and `longer: str` stay unpadded;
  // give `longer` a default and `x` is filled up to six characters. When types precede an equals
  // sign they are filled as well: `int  = 1` above `bool = True`. A parameter type that spans
  // several lines cannot be aligned, and its list is written in plain rows.
  expect_cases(
      {
          {"one parameter", callable_of({pos("x", i)}, none), "(x: int) -> None"},
          {"no defaults", callable_of({pos("x", i), pos("longer", s)}, none),
           "(\n    x: int,\n    longer: str\n) -> None"},
          {"names padded",
           callable_of({pos("x", i), pos_default("longer", s, DefaultValue{World::lit("a"), {}})},
                       none),
           "(\n    x     : int,\n    longer: str = 'a'\n) -> None"},
          {"types padded",
           callable_of({pos_default("a", i, DefaultValue{World::lit(1), {}}),
                        pos_default("bb", b, DefaultValue{World::lit_bool(true), {}})},
                       none),
           "(\n    a : int  = 1,\n    bb: bool = True\n) -> None"},
          {"markers", callable_of({pos_only("a", i), pos_only("b", i), kw("c", i)}, none),
           "(\n    a: int,\n    b: int,\n    /,\n    *,\n    c: int\n) -> None"},
          {"no star after *args", callable_of({varargs("args", i), kw("x", i)}, none),
           "(\n    *args: int,\n    x: int\n) -> None"},
          {"unnamed",
           callable_of({pos_only({}, i), pos_only({}, i, true), varargs({}, i), kwargs({}, s)},
                       none),
           "(\n    int,\n    _: int = ...,\n    *int,\n    **str\n) -> None"},
          {"unpacked variadic, one row per element",
           callable_of(
               {pos_only({}, s),
                varargs({}, TypeHeap().mk_unpack(Tuple::unpacked_raw({i}, ts, {}).to_type()))},
               none),
           "(\n    str,\n    int,\n    *Ts\n) -> None"},
          {"trailing slash", callable_of({pos_only("a", i), pos_only("b", i)}, none),
           "(\n    a: int,\n    b: int,\n    /\n) -> None"},
          {"multi-line parameter type falls back",
           callable_of({pos("f", callable_of({pos("p", i), pos("q", i)}, none)), pos("x", i)},
                       none),
           "(\n    f: (\n        p: int,\n        q: int\n    ) -> None,\n    x: int\n) -> None"},
      },
      hover);
  Quantified t = w.tparam("T");
  // The bound appears in the type parameter list, `[T: int, **P]`, and is not repeated where T is
  // used.
  t.restriction = Restriction::bound(i);
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  Type generic =
      Forallable(Callable::list({pos("x", t.to_type())}, none)).forall(TParams::make({t, p}));
  // The type parameters stay on the line of the signature, and the nested form in the next check
  // has the same text.
  EXPECT_EQ(show(generic, hover), "[T: int, **P](x: T) -> None");
  EXPECT_EQ(show(w.list(generic), hover), "list[[T: int, **P](x: T) -> None]");

  // At an indentation of eight spaces.
  Type two =
      callable_of({pos("x", i), pos_default("yy", s, DefaultValue{World::lit("a"), {}})}, none);
  TypeDisplayContext ctx({&two});
  ctx.display_mode = TypeDisplayMode::Hover;
  std::string text;
  Formatter f(text);
  DisplayOutput out(ctx, f);
  // Unlike the earlier check at eight spaces, this one enters through the type, so the aligned
  // columns must survive an indentation: `x : int` above `yy: str`.
  ASSERT_EQ(ctx.fmt_hover_type(two, out, 8), FmtResult::Ok);
  EXPECT_EQ(text, "(\n            x : int,\n            yy: str = 'a'\n        ) -> None");
}

// ---------------------------------------------------------------------------------------------
// Type arguments, type parameters, tuples and aliases.

TEST(TypeArguments, DefaultsVariadicsAndParameterLists) {
  World w;
  Src m("m", "class C: ...\nclass D: ...\nclass G: ...\n");
  Quantified ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple);
  // A class generic over a TypeVarTuple alone, so its single argument is a tuple that stands for
  // any number of types.
  Class c = m.cls("C", 0, {ts});
  // `arg` is the value of the whole variadic. To get `C[int, str]`, a case passes the tuple of int
  // and str.
  auto c_of = [&](Type arg) { return w.instance(c, {std::move(arg)}); };
  // A fixed tuple is spread into the brackets. An empty one cannot be, since nothing would be left
  // to show, so it is written as `*tuple[()]`; an unbounded one keeps its star for want of fixed
  // positions.
  expect_cases({
      {"concrete", c_of(World::tuple({w.int_(), w.str()})), "C[int, str]"},
      {"empty", c_of(World::tuple({})), "C[*tuple[()]]"},
      {"unbounded", c_of(World::tuple_of(w.int_())), "C[*tuple[int, ...]]"},
      {"unpacked", c_of(Tuple::unpacked_raw({w.int_()}, World::tuple_of(w.str()), {}).to_type()),
       "C[int, *tuple[str, ...]]"},
      {"variadic", c_of(ts.to_type()), "C[*Ts]"},
  });
  Quantified k = w.tparam("K");
  Quantified v = w.tparam("V");
  // The default that the next checks play against: an argument equal to it can be left out at the
  // end.
  v.default_ty = w.int_();
  Class d = m.cls("D", 0, {k, v});
  // The second argument equals its default and is dropped. In the next line it differs, so both
  // are written.
  EXPECT_EQ(show(w.instance(d, {w.str(), w.int_()})), "D[str]");
  EXPECT_EQ(show(w.instance(d, {w.str(), w.str()})), "D[str, str]");
  Quantified only = w.tparam("X");
  only.default_ty = w.int_();
  Class g = m.cls("G", 0, {only});
  // With the only argument at its default nothing is left to write, and the brackets go too.
  EXPECT_EQ(show(w.instance(g, {w.int_()})), "G");

  // Parameters inside a generic's own list.
  Quantified tc = w.tparam("T");
  tc.restriction = Restriction::constraints({w.int_(), w.str()});
  Quantified te = w.tparam("U");
  // Constraints with no entries print as no restriction at all, just `U`.
  te.restriction = Restriction::constraints({});
  Quantified tb = w.tparam("B");
  tb.restriction = Restriction::bound(w.int_());
  tb.default_ty = w.bool_();
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  // Registers the class names that the parameters mention. In a context that does not know them,
  // int would print with module and position.
  Type names = World::tuple({w.int_(), w.str(), w.bool_()});
  TypeDisplayContext ctx({&names});
  EXPECT_EQ(fmt_tparam(ctx, p), "**P");
  EXPECT_EQ(fmt_tparam(ctx, ts), "*Ts");
  EXPECT_EQ(fmt_tparam(ctx, tc), "T: (int, str)");
  EXPECT_EQ(fmt_tparam(ctx, te), "U");
  // Bound and default are both shown, in the order of the source syntax.
  EXPECT_EQ(fmt_tparam(ctx, tb), "B: int = bool");
  EXPECT_EQ(display_with_bounds(tb), "B: int = bool");
  // The whole list marks the two special kinds with stars: `**P` for a parameter specification and
  // `*Ts` for a variadic.
  EXPECT_EQ(display_string(*TParams::make({tb, p, ts})), "[B: int = bool, **P, *Ts]");
}

TEST(TuplesAndAliases, ValueAndReferenceForms) {
  World w;
  Quantified t = w.tparam("T"), u = w.tparam("U");
  Quantified ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple);
  // Wraps an alias as a type by its value, in contrast to `ref` below, which only points at an
  // alias by name.
  auto alias_type = [](TypeAlias a) { return Type::make<TypeKind::TypeAlias>(TypeAliasData(a)); };
  // An explicit alias prints its name and its value, while the implicit one in the next check
  // prints as its value alone.
  EXPECT_EQ(show(alias_type(TypeAlias::new_(Name("IntList"), w.list(w.int_()),
                                            TypeAliasStyle::LegacyExplicit))),
            "TypeAlias[IntList, list[int]]");
  EXPECT_EQ(show(alias_type(TypeAlias::new_(Name("IntList"), w.list(w.int_()),
                                            TypeAliasStyle::LegacyImplicit))),
            "list[int]");
  EXPECT_EQ(
      show(alias_type(TypeAlias::new_(Name("IntList"), w.list(w.int_()), TypeAliasStyle::Scoped)),
           [](TypeDisplayContext &c) { c.fully_qualified = true; }),
      "typing.TypeAlias[IntList, list[int]]");
  // A generic alias prints its parameters after its name, and they are used again in the value.
  Type pair = Forallable(TypeAliasData(TypeAlias::new_(Name("Pair"),
                                                       World::tuple({t.to_type(), u.to_type()}),
                                                       TypeAliasStyle::Scoped)))
                  .forall(TParams::make({t, u}));
  EXPECT_EQ(show(pair), "TypeAlias[Pair[T, U], tuple[T, U]]");
  // Nested, the alias is shown as the type object it denotes, without its value.
  EXPECT_EQ(show(w.list(pair)), "list[type[Pair[T, U]]]");
  Type shape = Forallable(TypeAliasData(TypeAlias::new_(
                              Name("Shape"), Tuple::unpacked_raw({}, ts.to_type(), {}).to_type(),
                              TypeAliasStyle::Scoped)))
                   .forall(TParams::make({ts}));
  // The variadic has a star in the value but none in the parameter list after the name.
  EXPECT_EQ(show(shape), "TypeAlias[Shape[Ts], tuple[*Ts]]");

  auto ref = [&](std::optional<TArgs> args) {
    return Type::make<TypeKind::UntypedAlias>(TypeAliasData(
        TypeAliasRef{Name("MyAlias"), std::move(args), ModuleName::from_str("pkg.mod"),
                     ModulePath::filesystem("pkg/mod.py"), TypeAliasIndex{1}}));
  };
  // Missing arguments and an empty argument list are different things: this one prints no
  // brackets, and `empty_args` prints `MyAlias[]`.
  Type bare = ref(std::nullopt);
  Type applied = ref(TArgs::make(TParams::make({t, u}), {w.int_(), w.str()}));
  Type empty_args = ref(TArgs());
  EXPECT_EQ(show(bare), "MyAlias");
  EXPECT_EQ(show(applied), "MyAlias[int, str]");
  EXPECT_EQ(show(applied, [](TypeDisplayContext &c) { c.fully_qualified = true; }),
            "pkg.mod.MyAlias[int, str]");
  EXPECT_EQ(show(empty_args), "MyAlias[]");
}

// ---------------------------------------------------------------------------------------------
// Shaped arrays.

class ShapedArrays : public ::testing::Test {
protected:
  // The members below have their first values by now; the constructor completes the two parameters
  // and then replaces `tensor` with a class generic over both. The order counts, because the class
  // takes copies of the parameters.
  ShapedArrays() {
    shape_param.restriction = Restriction::bound(IntTuple::gradual().to_type());
    dtype_param.default_ty = float32;
    tensor = m.cls("Tensor", 0, {shape_param, dtype_param});
  }
  // The shape is the first type argument, and index 0 tells the array type where to find it. `cls`
  // must have two parameters, to match the two arguments.
  Type carrier(Type shape, Type dtype, const Class &cls) {
    ClassType ct(cls,
                 TArgs::make(TParams::make(params_of(cls)), {std::move(shape), std::move(dtype)}));
    return ShapedArrayType::tuple_carrier(std::move(ct), 0).to_type();
  }
  // Copies the parameters out of the class, so it needs one that is generic.
  static std::vector<Quantified> params_of(const Class &c) {
    const auto &ps = *c.tparams_source().tparams;
    return {ps.begin(), ps.end()};
  }
  // The shape is held beside the class type and not in its arguments, which stay at a gradual
  // shape and float32. It is therefore the shape that fills the brackets: `Tensor[3, 4]`.
  Type inline_(IntTuple shape) {
    return ShapedArrayType(ClassType(tensor, TArgs::make(TParams::make(params_of(tensor)),
                                                         {IntTuple::gradual().to_type(), float32})),
                           std::move(shape))
        .to_type();
  }

  World w;
  Src m{"m", "class Tensor: ...\nclass float32: ...\nclass float64: ...\nclass Tensor2: ...\n"};
  // Built from `m`, so it has to be declared after it: members are initialised in the order of
  // declaration.
  Type float32 = m.instance("float32");
  Type float64 = m.instance("float64");
  Quantified shape_param = w.tparam("S");
  Quantified dtype_param = w.tparam("D");
  // A first value without type parameters, to be replaced in the constructor.
  Class tensor = m.cls("Tensor");
};

TEST_F(ShapedArrays, InlineShapes) {
  Quantified ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple);
  EXPECT_EQ(show(inline_(IntTuple::concrete({Int::literal(3), Int::literal(4)}))), "Tensor[3, 4]");
  // An array without dimensions is a known shape, written `[()]`. The next check has an unknown
  // shape, where the name stands alone.
  EXPECT_EQ(show(inline_(IntTuple::concrete({}))), "Tensor[()]");
  EXPECT_EQ(show(inline_(IntTuple::gradual())), "Tensor");
  EXPECT_EQ(
      show(inline_(IntTuple::unpacked_raw({Int::literal(1)}, ts.to_type(), {Int::literal(2)}))),
      "Tensor[1, *Ts, 2]");
  // The unknown middle is written as an unpacked unbounded tuple, which keeps the known dimensions
  // on both sides in place.
  EXPECT_EQ(show(inline_(IntTuple::unpacked_raw({Int::literal(1)}, IntTuple::gradual().to_type(),
                                                {Int::literal(2)}))),
            "Tensor[1, *tuple[int, ...], 2]");
}

TEST_F(ShapedArrays, TupleCarriers) {
  Type concrete = IntTuple::concrete({Int::literal(3), Int::literal(4)}).to_type();
  // In this form the shape is one argument among others, so it has brackets of its own inside
  // those of the class.
  EXPECT_EQ(show(carrier(concrete, float64, tensor)), "Tensor[[3, 4], float64]");
  // float32 is the default of the second parameter, so it is left out; the shape is not.
  EXPECT_EQ(show(carrier(concrete, float32, tensor)), "Tensor[[3, 4]]");
  // An unknown shape cannot be skipped here, since float64 after it would move into its position.
  // It is written out as a tuple of unknown length.
  EXPECT_EQ(show(carrier(IntTuple::gradual().to_type(), float64, tensor)),
            "Tensor[tuple[Unknown, ...], float64]");
  Quantified s = w.tparam("Shp");
  // A variable that stands for the whole shape takes the place of the bracketed list, without a
  // star.
  EXPECT_EQ(show(carrier(IntTuple::unpacked_raw({}, s.to_type(), {}).to_type(), float64, tensor)),
            "Tensor[Shp, float64]");
  Quantified n = w.tparam("N");
  // Bounded by a dimension, so `N` cannot be the shape itself and keeps both star and brackets:
  // `[*N]`. Compare `Shp` above, which has no such bound.
  n.restriction = Restriction::bound(Int::gradual().to_type());
  EXPECT_EQ(show(carrier(IntTuple::unpacked_raw({}, n.to_type(), {}).to_type(), float64, tensor)),
            "Tensor[[*N], float64]");
  EXPECT_EQ(show(carrier(
                IntTuple::unpacked_raw({Int::literal(2)}, s.to_type(), {Int::literal(3)}).to_type(),
                float64, tensor)),
            "Tensor[[2, *Shp, 3], float64]");
  EXPECT_EQ(show(carrier(IntTuple::unpacked_raw({}, IntTuple::gradual().to_type(), {}).to_type(),
                         float64, tensor)),
            "Tensor[[*tuple[int, ...]], float64]");
  // Zero dimensions print as an empty list, which differs from the tuple written for an unknown
  // shape.
  EXPECT_EQ(show(carrier(IntTuple::concrete({}).to_type(), float64, tensor)),
            "Tensor[[], float64]");
  // A tuple of dimension types carries a shape as well.
  EXPECT_EQ(
      show(carrier(World::tuple({World::lit(2), Int::literal(5).to_type()}), float64, tensor)),
      "Tensor[[2, 5], float64]");

  // Every argument equal to its default: a shapeless shape leaves the name alone, a real shape
  // is still written up to its own position.
  Quantified shape_default = w.tparam("S2");
  shape_default.restriction = Restriction::bound(IntTuple::gradual().to_type());
  shape_default.default_ty = IntTuple::gradual().to_type();
  Quantified dtype_default = w.tparam("D2");
  dtype_default.default_ty = float32;
  Class tensor2 = m.cls("Tensor2", 0, {shape_default, dtype_default});
  // Both arguments equal their defaults and the shape says nothing, so the class name is enough.
  EXPECT_EQ(show(carrier(IntTuple::gradual().to_type(), float32, tensor2)), "Tensor2");
  Quantified shape_fixed = w.tparam("S3");
  shape_fixed.restriction = Restriction::bound(IntTuple::gradual().to_type());
  // A default with a definite shape. An argument equal to it is still written, because the bare
  // name would read as an unknown shape.
  shape_fixed.default_ty = IntTuple::concrete({Int::literal(2)}).to_type();
  Class tensor3 = m.cls("Tensor2", 0, {shape_fixed, dtype_default});
  EXPECT_EQ(show(carrier(IntTuple::concrete({Int::literal(2)}).to_type(), float32, tensor3)),
            "Tensor2[[2]]");
}

TEST_F(ShapedArrays, ShapeIndexPastTheArgumentsIsFatal) {
  ClassType ct(tensor, TArgs::make(TParams::make(params_of(tensor)),
                                   {IntTuple::gradual().to_type(), float32}));
  // Index 5 lies beyond the two type arguments. Construction accepts it, and the check comes when
  // the type is printed.
  Type bad = ShapedArrayType::tuple_carrier(std::move(ct), 5).to_type();
  EXPECT_DEATH(display_string(bad), "shape argument index should point to a class type argument");
}

// ---------------------------------------------------------------------------------------------
// Sinks.

using Parts = std::vector<OutputWithLocations::Part>;

// Drops the locations, so the wording of the parts can be compared apart from where they point.
std::vector<std::string> texts(const Parts &parts) {
  std::vector<std::string> out;
  for (const auto &p : parts) out.push_back(p.first);
  return out;
}

TEST(Sinks, OutputWithLocationsLocatesNames) {
  World w;
  Src a("a", "class Foo: ...\nclass Color: ...\n"), b("b", "class Foo: ...\n");
  Type fa = a.instance("Foo"), fb = b.instance("Foo");
  Type t = World::tuple({fa, fb});
  TypeDisplayContext ctx({&t});
  // The stdlib table supplies the definitions of special forms, so that they can be given a
  // location.
  ctx.stdlib = &w.stdlib();
  Parts parts = get_parts_with_locations(ctx, t);
  // Both names read "Foo" although they clash. The location of each part tells them apart, so no
  // module is written into the text.
  EXPECT_EQ(texts(parts), (std::vector<std::string>{"tuple", "[", "Foo", ", ", "Foo", "]"}));
  ASSERT_TRUE(parts[0].second.has_value());
  EXPECT_EQ(parts[0].second->module.name().as_str(), "builtins");
  // Stops the test if a location is missing, since the lines after it read through the optionals.
  ASSERT_TRUE(parts[2].second && parts[4].second);
  EXPECT_EQ(parts[2].second->module.name().as_str(), "a");
  EXPECT_EQ(parts[4].second->module.name().as_str(), "b");
  EXPECT_EQ(parts[2].second->range, a.at("Foo"));
  // Punctuation points nowhere, so its part has no location.
  EXPECT_FALSE(parts[1].second.has_value());

  // Enum members carry the enum class's short name and location; special forms the location
  // of their definition; with full qualification a module prefix without location.
  Class color = a.cls("Color");
  Type red = Lit::enum_(LitEnum{ClassType(color), Name("RED"), w.int_()}).to_explicit_type();
  // The context also knows another type, but the literal is the one that is printed.
  TypeDisplayContext lit_ctx({&red, &fb});
  lit_ctx.stdlib = &w.stdlib();
  lit_ctx.fully_qualified = true;
  Parts lit_parts = get_parts_with_locations(lit_ctx, red);
  // The module prefix is a part of its own, so that the location belongs to `Literal` and does not
  // cover "typing.". The member is not split: `Color.RED` is one part that points at the class.
  EXPECT_EQ(texts(lit_parts),
            (std::vector<std::string>{"typing.", "Literal", "[", "Color.RED", "]"}));
  EXPECT_FALSE(lit_parts[0].second.has_value());
  ASSERT_TRUE(lit_parts[1].second.has_value());
  EXPECT_EQ(lit_parts[1].second->module.name().as_str(), "typing");
  ASSERT_TRUE(lit_parts[3].second.has_value());
  EXPECT_EQ(lit_parts[3].second->range, a.at("Color"));

  // Without a table, special forms have no location.
  Type never = Type::never();
  // No table is set on this context. The text must be the same as with one; only the location is
  // missing.
  TypeDisplayContext bare({&never});
  bare.fully_qualified = true;
  Parts never_parts = get_parts_with_locations(bare, never);
  EXPECT_EQ(texts(never_parts), (std::vector<std::string>{"typing.", "Never"}));
  EXPECT_FALSE(never_parts[1].second.has_value());
  bare.fully_qualified = false;
  EXPECT_EQ(texts(get_parts_with_locations(bare, never)), (std::vector<std::string>{"Never"}));

  // Joined, the parts give the plain text except for qualification.
  EXPECT_EQ(ctx.display_internal_string(t), "tuple[a.Foo, b.Foo]");
  OutputWithLocations empty(ctx);
  // An empty write still makes a part, so a caller may find a part without text in it.
  EXPECT_EQ(empty.write_str(""), FmtResult::Ok);
  EXPECT_EQ(empty.parts().size(), 1u);
}

TEST(Sinks, AnnotationOutputSplitsReferences) {
  World w;
  Src a("a", "class Foo: ...\nclass C: ...\nclass V: ...\n"), b("b", "class Foo: ...\n");
  Type fa = a.instance("Foo"), fb = b.instance("Foo");
  using P = AnnotationPart;
  // Takes `setup` as an argument because the settings decide which names become references. The
  // type is printed as nested, with the top-level flag false.
  auto parts_of = [&](const Type &t, const std::function<void(TypeDisplayContext &)> &setup) {
    TypeDisplayContext ctx({&t});
    ctx.stdlib = &w.stdlib();
    setup(ctx);
    AnnotationOutput out(ctx);
    EXPECT_EQ(ctx.fmt_helper_generic(t, false, out), FmtResult::Ok);
    return std::move(out).take_parts();
  };
  auto fq = [](TypeDisplayContext &c) { c.fully_qualified = true; };
  // A typing name becomes a reference that keeps its module apart from its text, and the pieces
  // after it are joined into the single text "[1]".
  EXPECT_EQ(parts_of(World::lit(1), fq),
            (std::vector<P>{P::reference("Literal", ModuleName::from_str("typing")),
                            P::text_part("[1]")}));
  // The two names clash, so each becomes a reference that carries its module. `tuple` and the
  // commas stay text.
  EXPECT_EQ(parts_of(World::tuple({fa, fb}), fq),
            (std::vector<P>{P::text_part("tuple["), P::reference("Foo", ModuleName::from_str("a")),
                            P::text_part(", "), P::reference("Foo", ModuleName::from_str("b")),
                            P::text_part("]")}));
  // The literal refers to two things at once, the typing name and the enum class.
  Type red = Lit::enum_(LitEnum{ClassType(a.cls("C")), Name("RED"), w.int_()}).to_explicit_type();
  EXPECT_EQ(
      parts_of(red,
               [](TypeDisplayContext &c) {
                 // Both settings are needed: the first makes `Literal` a reference and the second
                 // does the same for the class `C`. The member name `.RED` belongs to neither and
                 // goes into the text.
                 c.fully_qualified = true;
                 c.qualify_all_names();
               }),
      (std::vector<P>{P::reference("Literal", ModuleName::from_str("typing")), P::text_part("["),
                      P::reference("C", ModuleName::from_str("a")), P::text_part(".RED]")}));
  AnonymousTypedDictInner builtin_value;
  builtin_value.fields.emplace_back(Name("k"), TypedDictField{w.int_(), true, std::nullopt});
  // No name here needs a module, so everything is joined into one text part.
  EXPECT_EQ(parts_of(Type::make<TypeKind::TypedDict>(TypedDict(builtin_value)),
                     [](TypeDisplayContext &) {}),
            (std::vector<P>{P::text_part("dict[str, int]")}));
  AnonymousTypedDictInner other_value;
  other_value.fields.emplace_back(Name("k"), TypedDictField{a.instance("V"), true, std::nullopt});
  // The value type needs its module, which splits the text around it. The `dict[str, ` that the
  // renderer writes stays text even with all names qualified.
  EXPECT_EQ(parts_of(Type::make<TypeKind::TypedDict>(TypedDict(other_value)),
                     [](TypeDisplayContext &c) { c.qualify_all_names(); }),
            (std::vector<P>{P::text_part("dict[str, "),
                            P::reference("V", ModuleName::from_str("a")), P::text_part("]")}));
  // A nested class keeps its nesting path, as text or as a reference.
  Src nest("nest", "class Outer:\n    class Inner: ...\n");
  Type inner = ClassType(nest.cls("Inner", 0, {},
                                  NestingContext::class_(ShortIdentifier{nest.at("Outer")},
                                                         NestingContext::toplevel())))
                   .to_type();
  // A name that is unique in its context needs no import and stays text. Forcing qualification in
  // the next check turns the whole path into one reference and does not break it at the dot.
  EXPECT_EQ(parts_of(inner, [](TypeDisplayContext &) {}),
            (std::vector<P>{P::text_part("Outer.Inner")}));
  EXPECT_EQ(parts_of(inner, [](TypeDisplayContext &c) { c.qualify_all_names(); }),
            (std::vector<P>{P::reference("Outer.Inner", ModuleName::from_str("nest"))}));
  // A name never registered becomes a reference; empty text after a reference is kept.
  TypeDisplayContext empty;
  // Drives the sink by hand to reach a name that the context has not seen and a text push with
  // nothing in it.
  AnnotationOutput out(empty);
  EXPECT_EQ(out.write_qname(a.cls("Foo").qname()), FmtResult::Ok);
  out.push_text("");
  out.push_text("x");
  // The two pushes end up in a single text part after the reference.
  EXPECT_EQ(std::move(out).take_parts(),
            (std::vector<P>{P::reference("Foo", ModuleName::from_str("a")), P::text_part("x")}));
}

// What a display output writes into a formatter with a byte limit before the refused write.
std::string written_within(TypeDisplayContext &ctx, const Type &t, size_t limit) {
  std::string text;
  Formatter f = Formatter::with_limit(text, limit);
  DisplayOutput out(ctx, f);
  // The error is part of the helper's contract: a limit that lets the whole text through would
  // fail here, so callers must choose one that is too small.
  EXPECT_EQ(ctx.fmt_helper_generic(t, true, out), FmtResult::Error);
  return text;
}

TEST(Sinks, DisplayOutputStopsAtTheFirstRefusedWrite) {
  World w;
  Type t = w.list(w.dict(w.str(), w.int_()));
  TypeDisplayContext ctx({&t});
  // "list[" takes 5 of the 7 bytes. "dict" would bring the total to 9, so it is refused whole and
  // leaves no trace in the text.
  EXPECT_EQ(written_within(ctx, t, 7), "list[");

  // A union member is written piece by piece too, up to the refused piece.
  TypeHeap h;
  Type u = h.mk_union({w.int_(), w.dict(w.str(), w.int_())});
  TypeDisplayContext union_ctx({&u});
  // The expected text is exactly 11 bytes long, so the limit is used up and the next piece, "str",
  // is the one refused.
  EXPECT_EQ(written_within(union_ctx, u, 11), "int | dict[");

  // A module-qualified name is one piece: it is written whole or not at all.
  Src m("m", "class A: ...\n");
  Type qualified = w.list(m.instance("A"));
  TypeDisplayContext qualified_ctx({&qualified});
  ModuleName builtins[] = {ModuleName::from_str("builtins")};
  // Leaves `list` bare and gives `A` its module, so that the text has a qualified name to refuse.
  qualified_ctx.qualify_names_except(builtins);
  EXPECT_EQ(qualified_ctx.display_string(qualified), "list[m.A]");
  // "m.A" needs 3 bytes after the 5 of "list[". The 2 bytes left would hold "m.", so its absence
  // shows that module and name are written together.
  EXPECT_EQ(written_within(qualified_ctx, qualified, 7), "list[");
}

// ---------------------------------------------------------------------------------------------
// Editor strings and annotation parts.

TEST(EditorStrings, DefHeadersAndQualification) {
  World w;
  Src cur("cur", "class Here: ...\ndef f(x): ...\n"), oth("oth", "class There: ...\n");
  Type inst = cur.instance("Here");
  // The suggested name "x" has no effect, because an instance is no function and gets no header.
  EXPECT_EQ(as_lsp_string_with_options(inst, "x", TypeDisplayMode::Hover, false, std::nullopt),
            "Here");
  Type c = callable_of({pos("x", w.int_())}, Type::none());
  // A bare callable has no name of its own, so the one passed in makes the header: `def foo`.
  EXPECT_EQ(as_lsp_string_with_options(c, "foo", TypeDisplayMode::Signature, false, std::nullopt),
            "def foo(x: int) -> None: ...");
  Type f = fn_of(cur.def("f"), Callable::list({pos("x", w.int_())}, Type::none()));
  // This function knows its name, and `f` wins over the suggested "foo".
  EXPECT_EQ(as_lsp_string_with_options(f, "foo", TypeDisplayMode::Signature, false, std::nullopt),
            "def f(x: int) -> None: ...");
  Type ov = Overload({OverloadType(f.get<TypeKind::Function>()),
                      OverloadType(f.get<TypeKind::Function>())},
                     FuncMetadata(FunctionKind::def(cur.def("f"))))
                .to_type();
  // The text already has its own `def` lines, so no further header is put in front.
  EXPECT_EQ(as_lsp_string_with_options(ov, "foo", TypeDisplayMode::Hover, false, std::nullopt),
            "\n@overload\ndef f(x: int) -> None: ...\ndef f(x: int) -> None: ...");
  // A generic function whose text starts with its type parameters keeps its text.
  Quantified q = w.tparam("T");
  Type generic = Forallable(Function(Callable::list({pos("x", q.to_type())}, q.to_type()),
                                     FuncMetadata(FunctionKind::def(cur.def("f")))))
                     .forall(TParams::make({q}));
  // The text starts with "list", so it is not taken for a signature although it contains one.
  EXPECT_EQ(as_lsp_string_with_options(w.list(generic), "foo", TypeDisplayMode::Plain, false,
                                       std::nullopt),
            "list[[T](x: T) -> T]");
  // The text starts with a bracket and not with a parenthesis, and so it gets no header either.
  EXPECT_EQ(as_lsp_string_with_options(generic, "foo", TypeDisplayMode::Plain, false, std::nullopt),
            "[T](x: T) -> T");
  Type t = World::tuple({w.int_(), inst, oth.instance("There")});
  // With a current module given, names from elsewhere are qualified, while its own names and the
  // builtins stay bare: `Here` and int against `oth.There`.
  EXPECT_EQ(as_lsp_string_with_options(t, std::nullopt, TypeDisplayMode::Hover, false,
                                       ModuleName::from_str("cur")),
            "tuple[int, Here, oth.There]");
  // Without a current module only clashes cause qualification, and there are none here.
  EXPECT_EQ(
      as_lsp_string_with_options(t, std::nullopt, TypeDisplayMode::Hover, false, std::nullopt),
      "tuple[int, Here, There]");
  Type named = named_union({w.int_(), w.str()}, "cur", "IntOrStr");
  // The fourth argument asks for unions to be written out, which replaces the alias name by its
  // members.
  EXPECT_EQ(
      as_lsp_string_with_options(named, std::nullopt, TypeDisplayMode::Hover, true, std::nullopt),
      "int | str");
}

TEST(EditorStrings, AnnotationParts) {
  World w;
  Src cur("cur", "class Here: ...\n");
  using P = AnnotationPart;
  Type t = w.dict(w.int_(), cur.instance("Here"));
  // `Here` becomes a reference although nothing clashes with it, since an annotation in another
  // file has to import it. The builtins need no import and stay text.
  EXPECT_EQ(get_annotation_parts(t, &w.stdlib()),
            (std::vector<P>{P::text_part("dict[int, "),
                            P::reference("Here", ModuleName::from_str("cur")), P::text_part("]")}));
  // No stdlib table is given, and the reference to typing is still made, so the table is not
  // needed for it.
  EXPECT_EQ(get_annotation_parts(World::lit(1), nullptr),
            (std::vector<P>{P::reference("Literal", ModuleName::from_str("typing")),
                            P::text_part("[1]")}));
  // Has an implicit Any as its return type, which would print as `Unknown`, a word that cannot be
  // used in source.
  Type f = callable_of({pos("x", w.int_())}, Type::any_implicit());
  // The whole signature becomes `Callable[[int], Any]`. The parameter name is lost, and both
  // typing names come out as references that can be imported.
  EXPECT_EQ(get_annotation_parts(f, &w.stdlib()),
            (std::vector<P>{
                P::reference("Callable", ModuleName::from_str("typing")), P::text_part("[[int], "),
                P::reference("Any", ModuleName::from_str("typing")), P::text_part("]")}));
  // A callback protocol's function is written as the protocol.
  Type proto_fn =
      Function(Callable::list({}, w.int_()),
               FuncMetadata(FunctionKind::callback_protocol(ClassType(cur.cls("Here")))))
          .to_type();
  // The empty signature and its int result do not appear; the protocol class stands for them as
  // one reference.
  EXPECT_EQ(get_annotation_parts(proto_fn, &w.stdlib()),
            (std::vector<P>{P::reference("Here", ModuleName::from_str("cur"))}));
  Type self = Type::make<TypeKind::SelfType>(ClassType(cur.cls("Here")));
  // Self is written without the `@Here` suffix that other output adds, because the result is meant
  // to be used as source.
  EXPECT_EQ(get_annotation_parts(self, &w.stdlib()),
            (std::vector<P>{P::reference("Self", ModuleName::from_str("typing"))}));
}

} // namespace
} // namespace torvane
