/*
 * Tests class field records, synthesized field tables, member lookup along the MRO and the parsing
 * of `ProxyMethod` targets. The plain tests build field values directly and check predicates and
 * printed forms; the `LookupTest` cases define classes in a fake solver and walk them. Several
 * lookup tests run with remembered walks switched on, to check that remembering changes neither
 * the answer nor the class it is viewed from, and they switch it off again at the end.
 */
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/proxy_method.h"
#include "lib/alt/class/typed_dict.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

// Builds a function without parameters that returns `None`. The static and class flags live in the
// function's metadata, so they are set on the finished type in place.
Type method_type(std::string_view name, bool staticmethod = false, bool classmethod = false) {
  Type t = World::fn({}, Type::none(), name);
  FuncMetadata *md = toplevel_func_metadata_mut(t);
  md->flags.is_staticmethod = staticmethod;
  md->flags.is_classmethod = classmethod;
  return t;
}

// A class attribute initialized in the class body; the annotation is optional because several
// tests depend on its absence.
ClassField attribute(Type ty, std::optional<Annotation> ann = std::nullopt) {
  return ClassField(ClassFieldInner::class_attribute(
                        std::move(ty), std::move(ann), ClassFieldInitialization::class_body(),
                        std::nullopt, std::nullopt, false, false, false),
                    FieldInheritance::Maybe);
}

// A union satisfies one of these predicates when each of its members does.
TEST(ClassFieldTest, FunctionLikePredicatesOverUnions) {
  Type st = method_type("s", true);
  Type st2 = method_type("s2", true);
  Type inst = method_type("i");
  Type cm = method_type("c", false, true);
  struct Case {
    const char *what;
    Type ty;
    bool is_static, is_class, is_ordinary;
  };
  // The mixed union fails all three predicates, since no single kind fits both members. The empty
  // union passes all three, as it has no member that could fail. A bare callable is not a function
  // and passes none.
  std::vector<Case> cases = {
      {"static", st, true, false, false},
      {"classmethod", cm, false, true, false},
      {"instance", inst, false, false, true},
      {"union of statics", Type::make<TypeKind::Union>(Union({st, st2})), true, false, false},
      {"static or instance", Type::make<TypeKind::Union>(Union({st, inst})), false, false, false},
      {"empty union", Type::make<TypeKind::Union>(Union({})), true, true, true},
      {"not a function", World::callable({}, Type::none()), false, false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(is_staticmethod_type(c.ty), c.is_static) << c.what;
    EXPECT_EQ(is_classmethod_type(c.ty), c.is_class) << c.what;
    EXPECT_EQ(is_ordinary_instance_method_type(c.ty), c.is_ordinary) << c.what;
  }
  // The strict form refuses a union even when its single member is an ordinary method, so it
  // cannot stand in for the predicate above.
  EXPECT_FALSE(is_strict_ordinary_instance_method_type(Type::make<TypeKind::Union>(Union({inst}))));
  EXPECT_TRUE(is_strict_ordinary_instance_method_type(inst));
}

// Checks when a callable stored on a class counts as a method. The two callables differ in whether
// their first parameter takes an instance of `C`, and the remaining cases vary the name, the
// annotation and the way the field is initialized.
TEST(ClassFieldTest, IsMethodForCallables) {
  World w;
  Class c = w.cls("m", "C");
  Type takes_c = World::callable({World::pos("x", ClassType(c).to_type())}, w.int_());
  Type takes_int = World::callable({World::pos("x", w.int_())}, w.int_());
  auto body = ClassFieldInitialization::class_body();
  Annotation classvar{{Qualifier::ClassVar}, takes_int};
  Annotation plain{{}, takes_int};
  // The first parameter accepts a `C`, so the callable can be bound to an instance; the `int`
  // version in the next check cannot.
  EXPECT_TRUE(is_method(c, takes_c, body, "f", nullptr));
  EXPECT_FALSE(is_method(c, takes_int, body, "f", nullptr));
  // The name `__call__` is enough by itself, even though the first parameter is an `int`.
  EXPECT_TRUE(is_method(c, takes_int, body, "__call__", nullptr));
  // The `ClassVar` qualifier makes the `int` callable a method; the same annotation without the
  // qualifier does not.
  EXPECT_TRUE(is_method(c, takes_int, body, "f", &classvar));
  EXPECT_FALSE(is_method(c, takes_int, body, "f", &plain));
  // The same function type gives opposite answers here and in the next check; just the
  // initialization differs, a value set in a method against one set in the class body.
  EXPECT_FALSE(is_method(c, method_type("f"), ClassFieldInitialization::method(), "f", nullptr));
  EXPECT_TRUE(is_method(c, method_type("f"), body, "f", nullptr));
}

// Covers the flags and printed forms of TypedDict fields, then how finality and read-only status
// are derived for other kinds of field.
TEST(ClassFieldTest, TypedDictFieldsAndQueries) {
  World w;
  ClassField annotated =
      ClassField::new_typed_dict_field(Name("x"), w.int_(), Annotation{{}, w.int_()}, std::nullopt);
  EXPECT_TRUE(annotated.inner().is_instance_var);
  EXPECT_EQ(display_string(annotated), "int (initialized on instances)");
  // `__doc__` is annotated just like `x` but does not become an instance variable, so the name
  // matters as well as the annotation.
  ClassField doc = ClassField::new_typed_dict_field(Name("__doc__"), w.str(),
                                                    Annotation{{}, w.str()}, std::nullopt);
  EXPECT_FALSE(doc.inner().is_instance_var);
  // Without an annotation the field is printed as initialized nowhere, unlike `x` above.
  ClassField bare =
      ClassField::new_typed_dict_field(Name("y"), w.int_(), std::nullopt, std::nullopt);
  EXPECT_EQ(display_string(bare), "int (not initialized on class body/method)");

  // `Final` without a type still makes the field final.
  ClassField final_attr = attribute(w.int_(), Annotation{{Qualifier::Final}, std::nullopt});
  EXPECT_TRUE(final_attr.is_final());
  Type final_fn = method_type("f");
  // For a method, finality comes from the decoration flag in the function's metadata, so it is set
  // before the field is built.
  toplevel_func_metadata_mut(final_fn)->flags.has_final_decoration = true;
  ClassField final_method(ClassFieldInner::method(final_fn, false, false, false),
                          FieldInheritance::Maybe);
  EXPECT_TRUE(final_method.is_final());
  EXPECT_EQ(display_string(final_method).find("(method)") != std::string::npos, true);
  // Holds the same final function type as the method above, yet is not final: the kind of the
  // field decides whether that flag counts.
  ClassField nested(ClassFieldInner::nested_class(final_fn), FieldInheritance::No);
  EXPECT_FALSE(nested.is_final());
  // A nested class is read-only for variance inference, while a plain attribute is not.
  EXPECT_TRUE(nested.for_variance_inference().read_only);
  EXPECT_FALSE(attribute(w.int_()).for_variance_inference().read_only);
}

TEST(ClassFieldTest, TypedDictItemsComeFromTheAnnotation) {
  World w;
  struct Case {
    const char *what;
    ClassField field;
    bool total;
    std::optional<bool> required; // none: no item
    bool read_only;
  };
  const Annotation not_required_read_only{{Qualifier::NotRequired, Qualifier::ReadOnly}, w.int_()};
  // A `Required` or `NotRequired` qualifier overrides the class's totality; without one, totality
  // decides. So `Required` in a non-total class gives a required item, and a plain annotation
  // there an optional one. Fields without an annotated type, methods included, give no item.
  const Case cases[] = {
      {"plain, total", attribute(w.int_(), Annotation{{}, w.int_()}), true, true, false},
      {"plain, not total", attribute(w.int_(), Annotation{{}, w.int_()}), false, false, false},
      {"Required in a non-total class",
       attribute(w.int_(), Annotation{{Qualifier::Required}, w.int_()}), false, true, false},
      {"NotRequired[ReadOnly[int]] in a total class", attribute(w.int_(), not_required_read_only),
       true, false, true},
      {"no annotation", attribute(w.int_()), true, std::nullopt, false},
      {"a qualifier without a type", attribute(w.int_(), Annotation{{Qualifier::Required}, {}}),
       true, std::nullopt, false},
      {"a method",
       ClassField(ClassFieldInner::method(method_type("f"), false, false, false),
                  FieldInheritance::Maybe),
       true, std::nullopt, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<TypedDictField> item = as_typed_dict_field_info(c.field, c.total);
    // Has to be fatal: the lines below dereference both optionals and rely on their having a value
    // together.
    ASSERT_EQ(item.has_value(), c.required.has_value());
    if (!item) continue;
    EXPECT_EQ(item->required, *c.required);
    EXPECT_EQ(item->read_only_reason.has_value(), c.read_only);
    EXPECT_EQ(display_string(item->ty), "int");
  }
  // The item's type is the declared one, not the member's value type.
  std::optional<TypedDictField> declared =
      as_typed_dict_field_info(attribute(w.str(), Annotation{{}, w.int_()}), true);
  // The attribute's own type is `str` and its annotation says `int`, so this case tells the two
  // sources apart.
  ASSERT_TRUE(declared.has_value());
  EXPECT_EQ(display_string(declared->ty), "int");
}

// Shows that the order of a synthesized table is part of its value: combining keeps positions, and
// equality compares them.
TEST(SynthesizedFieldsTest, CombineOrderAndEquality) {
  World w;
  // Inserts the entries in the order given, which the index and equality checks below depend on.
  auto table = [](std::vector<std::pair<std::string, Type>> entries) {
    SmallMap<Name, ClassSynthesizedField> m;
    for (auto &[n, t] : entries) m.insert(Name(n), ClassSynthesizedField::new_(t));
    return ClassSynthesizedFields(std::move(m));
  };
  Type init1 = method_type("__init__");
  Type init2 = World::fn({World::pos("x", w.int_())}, Type::none(), "__init__");
  ClassSynthesizedFields first = table({{"__init__", init1}, {"__eq__", method_type("__eq__")}});
  // `__init__` is in both tables: it keeps its position 0 from the first but takes the type from
  // the second. `__eq__` stays at 1 and the new `__match_args__` is appended at 2. `first` is
  // moved from and must not be read afterwards.
  ClassSynthesizedFields combined =
      std::move(first).combine(table({{"__init__", init2}, {"__match_args__", w.int_()}}));
  EXPECT_EQ(combined.get_index_of(Name("__init__")), std::optional<size_t>(0));
  EXPECT_EQ(combined.get_index_of(Name("__match_args__")), std::optional<size_t>(2));
  EXPECT_EQ(combined.get_index_of(Name("absent")), std::nullopt);
  EXPECT_TRUE(combined.get(Name("__init__"))->field().ty() == init2);
  // The kind of a synthesized field follows its type: an `int` becomes a class attribute, a
  // function such as `__eq__` a method.
  EXPECT_EQ(combined.get(Name("__match_args__"))->field().kind(),
            ClassFieldInner::Kind::ClassAttribute);
  EXPECT_EQ(combined.get(Name("__eq__"))->field().kind(), ClassFieldInner::Kind::Method);

  TypeEqCtx ctx;
  ClassSynthesizedFields ab = table({{"a", w.int_()}, {"b", w.str()}});
  ClassSynthesizedFields ba = table({{"b", w.str()}, {"a", w.int_()}});
  EXPECT_TRUE(type_eq(ab, table({{"a", w.int_()}, {"b", w.str()}}), ctx));
  // The same two entries in reverse order make a different table.
  EXPECT_FALSE(type_eq(ab, ba, ctx));
  // The two spaces are the padding on either side of an empty list of entries.
  EXPECT_EQ(display_string(ClassSynthesizedFields()), "ClassSynthesizedFields {  }");
  EXPECT_EQ(display_string(table({{"a", w.int_()}})),
            "ClassSynthesizedFields { a => int (initialized on class body) }");
  EXPECT_EQ(ClassSynthesizedField::new_classvar(w.int_()).field().is_class_var(), true);
}

// Pins the debug text of the wrappers around a class field, while leaving the field's own debug
// text open.
TEST(SynthesizedFieldsTest, DebugFormsNameTheTypeAndHoldTheMap) {
  World w;
  SmallMap<Name, ClassSynthesizedField> m;
  m.insert(Name("a"), ClassSynthesizedField::new_(w.int_()));
  m.insert(Name("b"), ClassSynthesizedField::new_(w.str()));
  ClassSynthesizedFields table(std::move(m));
  const ClassSynthesizedField &a = *table.get(Name("a"));
  EXPECT_EQ(display_string(a), display_string(a.field()));

  // The expected text is put together from the field's own debug output, so a change in that inner
  // format does not break this test.
  std::string field_debug;
  debug_fmt(field_debug, a.field());
  std::string member;
  debug_fmt(member, a);
  EXPECT_EQ(member, "ClassSynthesizedField { inner: " + field_debug + " }");

  std::string debug;
  debug_fmt(debug, table);
  // Just the start and the end are compared, because the text for `b` is not spelled out here.
  EXPECT_TRUE(debug.starts_with("ClassSynthesizedFields({\"a\": " + member + ", \"b\": ")) << debug;
  EXPECT_TRUE(debug.ends_with(" }})")) << debug;
  std::string empty;
  debug_fmt(empty, ClassSynthesizedFields());
  EXPECT_EQ(empty, "ClassSynthesizedFields({})");

  DjangoReverseRelationIndex index;
  // The index prints how many relations it holds, not the fields inside them; here one model gives
  // 1.
  index.relations.emplace_back(w.cls("m", "Model"), table);
  EXPECT_EQ(display_string(index), "DjangoReverseRelationIndex(len=1)");
}

class LookupTest : public ::testing::Test {
protected:
  World world;
  FakeSolverQueries ctx{world};
};

// Checks that a member found on a generic ancestor is rewritten with the type arguments the asking
// class gives that ancestor.
TEST_F(LookupTest, AncestorsAreViewedFromTheSubclass) {
  Quantified t = world.tparam("T");
  Class base = ctx.define("Base", {t});
  // `x` is declared as `list[T]`, so the argument chosen for `T` shows up in each result read from
  // `Base`.
  ctx.set_field(base, "x", attribute(world.list(t.to_type())));
  Class mid = ctx.define("Mid");
  ctx.set_bases(mid, {ctx.of(base, {world.str()})});
  // `Mid` has its own `x` of an unrelated type, so a result of `bytes` proves that the walk
  // stopped there.
  ctx.set_field(mid, "x", attribute(world.bytes()));
  Class c = ctx.define("C");
  ctx.set_bases(c, {ctx.of(base, {world.int_()})});

  auto found = get_class_member_with_defining_class(ClassType(c), Name("x"), ctx);
  // `C` inherits `Base[int]`, so `T` becomes `int` in both the member's type and the reported
  // defining class.
  ASSERT_TRUE(found);
  EXPECT_EQ(display_string(found->field().ty()), "list[int]");
  EXPECT_EQ(display_string(found->defining_class), "Base[int]");

  // The nearer ancestor wins.
  Class d = ctx.define("D");
  // `D` reaches `Mid` before `Base[str]`, so the answer is `bytes` and not `list[str]`.
  ctx.set_bases(d, {ClassType(mid)});
  auto near = get_class_member_with_defining_class(ClassType(d), Name("x"), ctx);
  ASSERT_TRUE(near);
  EXPECT_EQ(display_string(near->field().ty()), "bytes");

  // Viewed through the class's own arguments.
  auto own = get_class_member_with_defining_class(ctx.of(base, {world.float_()}), Name("x"), ctx);
  ASSERT_TRUE(own);
  EXPECT_EQ(display_string(own->field().ty()), "list[float]");
  EXPECT_FALSE(get_class_member_with_defining_class(ClassType(c), Name("nope"), ctx));
  // The field map covers the class's own fields: `Mid` has one `x`, and the `x` of `Base` adds no
  // second entry.
  auto own_fields = get_class_field_map(mid, ctx);
  ASSERT_EQ(own_fields.size(), 1u);
  EXPECT_EQ(own_fields[0].first, Name("x"));
}

// Walks that stop at a segment an earlier walk (of a subclass or of the class itself) answered
// find what a fresh walk finds, generic ancestors viewed from the asking class alike.
TEST_F(LookupTest, RememberedWalksFindWhatFreshWalksFind) {
  Quantified t = world.tparam("T");
  Class base = ctx.define("Base", {t});
  ctx.set_field(base, "x", attribute(world.list(t.to_type())));
  Class a = ctx.define("A");
  ctx.set_bases(a, {ctx.of(base, {world.int_()})});
  Class b = ctx.define("B");
  ctx.set_bases(b, {ClassType(a)});
  ctx.set_field(b, "y", attribute(world.bytes()));
  // After the loop the chain is `Base`, `A`, `B`, `C0`, `C1`, `C2`, `C3`, each deriving from the
  // one before, so index 4 is `C1`.
  std::vector<Class> chain = {base, a, b};
  for (int i = 0; i < 4; ++i) {
    Class next = ctx.define("C" + std::to_string(i));
    ctx.set_bases(next, {ClassType(chain.back())});
    chain.push_back(next);
  }
  // A class with an `Any` base in the middle of the chain still accepts any constructor.
  ctx.metadata(chain[4]).has_base_any = true;
  // Renders a result as text with its defining class, so that fresh and remembered answers can be
  // compared by value.
  auto show = [&](const Class &cls, const char *name) -> std::string {
    std::optional<WithDefiningClass> f = get_field_from_mro(cls, Name(name), nullptr, ctx);
    if (!f) return "none";
    return display_string(f->field().ty()) + " on " + display_string(f->defining_class);
  };
  std::vector<std::string> fresh, remembered;
  // Fresh walks are recorded first as the reference, then the same questions are asked in the same
  // order with remembering on.
  for (bool remember : {false, true}) {
    ctx.set_remember_lookups(remember);
    std::vector<std::string> &out = remember ? remembered : fresh;
    // Deepest first, then the bases the deeper walks answered, then each again.
    for (int pass = 0; pass < 2; ++pass)
      for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const char *name : {"x", "y", "nope", "__init__"}) out.push_back(show(*it, name));
  }
  // Compares whole sequences, so the order of the questions must stay the same in both rounds.
  EXPECT_EQ(remembered, fresh);
  // The first entries belong to `C3`, the deepest class, asked for `x`, `y` and `nope` in that
  // order.
  EXPECT_EQ(fresh[0], "list[int] on Base[int]");
  EXPECT_EQ(fresh[1], "bytes on B");
  EXPECT_EQ(fresh[2], "none");
  ctx.set_remember_lookups(false);
}

// A member of a generic ancestor is rewritten once per ancestor and member while walks are
// remembered: later walks of the class, and of subclasses that reach the same ancestor, hand
// back that record (readers key their views by it), while a sibling that gives the ancestor
// other arguments gets its own.
TEST_F(LookupTest, RememberedWalksKeepOneRewrittenRecord) {
  Quantified t = world.tparam("T");
  Class base = ctx.define("Base", {t});
  ctx.set_field(base, "x", attribute(world.list(t.to_type())));
  Class a = ctx.define("A");
  ctx.set_bases(a, {ctx.of(base, {world.int_()})});
  Class sibling = ctx.define("S");
  ctx.set_bases(sibling, {ctx.of(base, {world.str()})});
  Class b = ctx.define("B");
  ctx.set_bases(b, {ClassType(a)});
  // Hands back the shared pointer itself, because the test is about the identity of the record and
  // not just its type.
  auto record = [&](const Class &cls) -> std::shared_ptr<const ClassField> {
    std::optional<WithDefiningClass> f = get_field_from_mro(cls, Name("x"), nullptr, ctx);
    return f ? f->value : nullptr;
  };

  ctx.set_remember_lookups(true);
  std::shared_ptr<const ClassField> first = record(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(display_string(first->ty()), "list[int]");
  // These compare pointers: an equal type in a newly built record would fail. `B` reaches
  // `Base[int]` through `A`, so it shares the record of `A`.
  EXPECT_EQ(record(a), first);
  EXPECT_EQ(record(b), first);
  std::shared_ptr<const ClassField> other = record(sibling);
  ASSERT_TRUE(other);
  // `S` gives `Base` the argument `str`, so sharing the record of `A` would hand it `list[int]`.
  EXPECT_NE(other, first);
  EXPECT_EQ(display_string(other->ty()), "list[str]");
  // Asks `A` again after `S`, to show that the sibling's rewritten record did not take the place
  // of the first.
  EXPECT_EQ(display_string(record(a)->ty()), "list[int]");
  // The base's own record is never replaced by a rewritten one.
  EXPECT_EQ(display_string(record(base)->ty()), "list[T]");
  ctx.set_remember_lookups(false);
}

// `C` defines no `__init__`, but a base of type `Any` may bring one with any signature, so the
// lookup answers `Any`. The defining class is then given as `object`.
TEST_F(LookupTest, AnyBaseGetsAnyConstructor) {
  Class c = ctx.define("C");
  ctx.metadata(c).has_base_any = true;
  auto found = get_field_from_mro(c, Name("__init__"), nullptr, ctx);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->field().ty().is_any());
  EXPECT_TRUE(found->defining_class.cls() == world.stdlib().object().cls());
}

// Both classes get a synthesized `__init__` with a different type, so the type found tells which
// class answered.
TEST_F(LookupTest, SynthesizedMembersAndExclusion) {
  Class base = ctx.define("Base");
  Class c = ctx.define("C");
  ctx.set_bases(c, {ClassType(base)});
  auto synth = [](Type t) {
    SmallMap<Name, ClassSynthesizedField> m;
    m.insert(Name("__init__"), ClassSynthesizedField::new_(std::move(t)));
    return ClassSynthesizedFields(std::move(m));
  };
  Type base_init = method_type("__init__");
  Type own_init = World::fn({World::pos("x", world.int_())}, Type::none(), "__init__");
  ctx.set_synthesized(base, synth(base_init));
  ctx.set_synthesized(c, synth(own_init));

  auto normal = get_field_from_mro(c, Name("__init__"), nullptr, ctx);
  ASSERT_TRUE(normal);
  EXPECT_TRUE(normal->field().ty() == own_init);
  // Skips what was synthesized for `C` itself but not for its ancestors, so the `__init__` of
  // `Base` is found.
  auto ignoring = get_class_member_ignoring_own_synthesized(c, Name("__init__"), ctx);
  ASSERT_TRUE(ignoring);
  EXPECT_TRUE(ignoring->field().ty() == base_init);

  // A declared member hides a synthesized one; an InitVar is no attribute.
  ctx.set_field(base, "iv",
                attribute(world.int_(), Annotation{{Qualifier::InitVar}, world.int_()}));
  // `iv` is declared on `Base` with the `InitVar` qualifier, and the lookup treats it as not
  // found.
  EXPECT_FALSE(get_class_member_ignoring_own_synthesized(c, Name("iv"), ctx));

  // While lookups are remembered, the lookup that skips the class's own synthesized members
  // and the ordinary one never answer for each other, whichever comes first.
  for (bool ignoring_first : {true, false}) {
    ctx.set_remember_lookups(true);
    // Records for each lookup whether it returned the `__init__` of `C`; the ordinary lookup
    // should and the ignoring one should not.
    std::vector<bool> own_found;
    // The second pass repeats both questions once each has been answered, which is when a mixed-up
    // memory would show.
    for (int pass = 0; pass < 2; ++pass)
      for (bool ignore : {ignoring_first, !ignoring_first}) {
        auto f = ignore ? get_class_member_ignoring_own_synthesized(c, Name("__init__"), ctx)
                        : get_field_from_mro(c, Name("__init__"), nullptr, ctx);
        ASSERT_TRUE(f);
        own_found.push_back(f->field().ty() == own_init);
      }
    // With the ignoring lookup first the sequence is false, true, false, true; with the ordinary
    // one first it is the reverse.
    std::vector<bool> expected = {!ignoring_first, ignoring_first, !ignoring_first, ignoring_first};
    EXPECT_EQ(own_found, expected);
  }
  ctx.set_remember_lookups(false);
}

TEST_F(LookupTest, TupleGetitemOverride) {
  const Class &tuple = world.stdlib().generic_class(Stdlib::Row::tuple);
  // `tuple` gets a `__getitem__` of its own, so a lookup from `Q` finds a method without there
  // being an override.
  ctx.set_field(tuple, "__getitem__", attribute(method_type("__getitem__")));
  Class p = ctx.define("P");
  ctx.set_bases(p, {world.stdlib().tuple(world.int_())});
  ctx.set_field(p, "__getitem__", attribute(method_type("__getitem__")));
  Class q = ctx.define("Q");
  ctx.set_bases(q, {world.stdlib().tuple(world.int_())});
  // `P` defines `__getitem__` itself and overrides; `Q` just inherits it. `tuple` is the original
  // definition and does not count as overriding itself.
  EXPECT_TRUE(class_overrides_tuple_getitem(p, ctx));
  EXPECT_FALSE(class_overrides_tuple_getitem(q, ctx));
  EXPECT_FALSE(class_overrides_tuple_getitem(tuple, ctx));
}

// Goes through the forms a class object can take and the instance type each stands for.
TEST_F(LookupTest, UnwrapClassObjects) {
  const Class &list = world.stdlib().generic_class(Stdlib::Row::list);
  // A bare generic class keeps its parameter open: it is returned in `tparams` and appears as `T0`
  // in the instance type.
  auto l = unwrap_class_object_silently(list.to_type(), ctx);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->tparams.size(), 1u);
  EXPECT_EQ(display_string(l->instance), "list[T0]") << display_string(l->instance);
  // `type[int]` already names a complete type, so no parameters are left over.
  auto ti = unwrap_class_object_silently(World::type_of(world.int_()), ctx);
  ASSERT_TRUE(ti);
  EXPECT_TRUE(ti->tparams.empty());
  EXPECT_EQ(display_string(ti->instance), "int");
  // `type` itself says nothing about which class is meant, so its instance is `Any`.
  auto meta = unwrap_class_object_silently(world.stdlib().builtins_type().to_type(), ctx);
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->instance.is_any());
  // An instance of `int` is not a class object, so there is nothing to unwrap.
  EXPECT_FALSE(unwrap_class_object_silently(world.int_(), ctx));
  auto tuple = unwrap_class_object_silently(World::type_of(World::tuple({world.int_()})), ctx);
  ASSERT_TRUE(tuple);
  EXPECT_TRUE(tuple->instance.is(TypeKind::Tuple));
  // `None` is accepted where a class is expected and unwraps to itself.
  auto none = unwrap_class_object_silently(Type::none(), ctx);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->instance.is_none());
}

TEST(ClassFieldTest, SimpleIdentifiers) {
  struct Case {
    const char *text;
    bool simple;
  };
  // A lone underscore is enough, and digits are fine except at the front. The escaped entries hold
  // bytes outside ASCII, alone and after a letter, and both are refused.
  const Case cases[] = {{"_a1", true},       {"run", true},     {"Forward_2", true},
                        {"_", true},         {"", false},       {"1a", false},
                        {"a-b", false},      {"run it", false}, {"\xc3\xa9", false},
                        {"a\xc3\xa9", false}};
  for (const Case &c : cases) EXPECT_EQ(is_simple_identifier(c.text), c.simple) << c.text;
}

// Covers the outcomes of parsing a target: a name, an error message, or silence when the type is
// not the `ProxyMethod` in question or was already reported as an error.
TEST(ClassFieldTest, ProxyMethodTargets) {
  World w;
  FakeSolverQueries ctx(w);
  // The two classes share a name and differ in module, so the `other` case shows that the module
  // is checked as well.
  Class proxy = w.cls("dimkits", "ProxyMethod", {w.tparam("T")});
  Class other = w.cls("m", "ProxyMethod", {w.tparam("T")});
  const std::string identifier = "`ProxyMethod` target must be a non-empty ASCII identifier";
  const std::string literal = "`ProxyMethod` target must be a string literal";
  struct Case {
    const char *what;
    Type ty;
    std::optional<std::string> target;
    std::vector<std::string> messages;
  };
  std::vector<Case> cases;
  cases.push_back({"a method name", w.instance(proxy, {World::lit("run")}), "run", {}});
  cases.push_back({"spaces", w.instance(proxy, {World::lit("run it")}), {}, {identifier}});
  cases.push_back({"empty", w.instance(proxy, {World::lit("")}), {}, {identifier}});
  cases.push_back({"an int", w.instance(proxy, {World::lit(3)}), {}, {literal}});
  cases.push_back({"a class", w.instance(proxy, {w.int_()}), {}, {literal}});
  // An error type means that a message was already given, so the parser returns nothing and adds
  // no second one.
  cases.push_back({"reported before", w.instance(proxy, {Type::any_error()}), {}, {}});
  cases.push_back({"another module's class", w.instance(other, {World::lit("run")}), {}, {}});
  cases.push_back({"not a class", World::lit("run"), {}, {}});
  for (const Case &c : cases) {
    std::optional<Name> got = parse_proxy_method_target(c.ty, TextRange{0, 1}, ctx.errors());
    EXPECT_EQ(got ? std::optional<std::string>(got->str()) : std::nullopt, c.target) << c.what;
    // Taking the messages after each case also empties the collector, so one case's errors do not
    // show up in the next.
    EXPECT_EQ(ctx.take_messages(), c.messages) << c.what;
  }
}

TEST(ClassFieldTest, ProxyMethodTargetArity) {
  World w;
  FakeSolverQueries ctx(w);
  // Declared without type parameters, so its instance has no argument to read. This gives the
  // message about the number of targets rather than the one about string literals.
  Class bare = w.cls("dimkits", "ProxyMethod");
  EXPECT_FALSE(parse_proxy_method_target(w.instance(bare), TextRange{0, 1}, ctx.errors()));
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"`ProxyMethod` requires exactly one string literal target"});
}

} // namespace
} // namespace torvane
