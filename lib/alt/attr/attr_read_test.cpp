// Attribute access through the module's solving context: the receivers a type splits into,
// reads that need no class answers (Any, Never, receivers without bases), the wording of
// misses and refusals, and the did-you-mean search.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/testing/test_modules.h"
#include "types/type_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TestModules;
using Kind = AttributeBase1::Kind;

// The members are initialised in the order they are declared, not the order of the initialiser
// list. `solver` is built from `answers`, `ts` and `scope`, so it must stay below them. The solver
// gets the collector of `answers`, while `errors` is a separate one that the tests pass to each
// call; taken() therefore shows only what was reported through that argument.
struct AttrRun {
  explicit AttrRun(TestModules &world)
      : answers(world.add("main", "x = 1\n")), ts(std::nullopt, std::nullopt),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()),
        errors(answers->module(), error::ErrorStyle::Delayed) {}

  // An empty result means that the type has no attribute base at all, which is the case for
  // Ellipsis.
  std::vector<Kind> kinds(const Type &t) {
    std::vector<Kind> out;
    AttributeBase bases;
    as_attribute_base1(solver, t, bases);
    for (const AttributeBase1 &b : bases) out.push_back(b.kind);
    return out;
  }
  std::vector<std::string> taken() { return testing::describe_errors(errors.take_errors()); }

  std::shared_ptr<const Answers> answers;
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver;
  error::ErrorCollector errors;
};

// This table compares only the kinds of the bases; the classes behind them are checked in the next
// test. A union gives one base per member, so `int | str` yields two ClassInstance entries.
// `type[int]` and `type[list[int]]` differ in kind because the second carries type arguments.
TEST(AttrBasesTest, EachKindOfReceiverSplitsIntoItsBases) {
  TestModules world;
  AttrRun run(world);
  const Stdlib &s = world.stdlib();
  Type int_t = s.int_().to_type();
  Type str_t = s.str().to_type();
  struct Case {
    std::string name;
    Type ty;
    std::vector<Kind> kinds;
  };
  const std::vector<Case> cases = {
      {"union in member order",
       Type::make<TypeKind::Union>(Union{{int_t, str_t}}),
       {Kind::ClassInstance, Kind::ClassInstance}},
      {"string literal", Lit::str("a").to_implicit_type(), {Kind::LiteralString}},
      {"LiteralString", Type::literal_string(LitStyle::Explicit), {Kind::LiteralString}},
      {"int literal", Lit::int_(1).to_implicit_type(), {Kind::ClassInstance}},
      {"None", Type::none(), {Kind::ClassInstance}},
      {"Any", Type::any_explicit(), {Kind::Any}},
      {"Never", Type::never(), {Kind::Never}},
      {"type[Any]", type_of(Type::any_implicit()), {Kind::TypeAny}},
      {"type[Never]", type_of(Type::never()), {Kind::TypeNever}},
      {"type[int]", type_of(int_t), {Kind::ClassObject}},
      {"type[list[int]]", type_of(s.list(int_t).to_type()), {Kind::SpecializedClassObject}},
      {"tuple", Tuple::concrete({int_t, str_t}).to_type(), {Kind::ClassInstance}},
      {"TypeGuard", Type::make<TypeKind::TypeGuard>(int_t), {Kind::ClassInstance}},
      {"Ellipsis", Type::ellipsis(), {}},
  };
  for (const Case &c : cases) EXPECT_EQ(run.kinds(c.ty), c.kinds) << c.name;
}

TEST(AttrBasesTest, ReceiversReadTheRightClasses) {
  TestModules world;
  AttrRun run(world);
  const Stdlib &s = world.stdlib();
  // as_attribute_base1 appends to the list it is given and does not clear it, so three calls on
  // one list leave three bases in call order.
  AttributeBase bases;
  as_attribute_base1(run.solver, Lit::bool_(true).to_implicit_type(), bases);
  as_attribute_base1(run.solver, Type::none(), bases);
  as_attribute_base1(run.solver, Tuple::concrete({s.int_().to_type()}).to_type(), bases);
  // This has to be an ASSERT, since the lines below index the list and would read past its end if
  // a base were absent.
  ASSERT_EQ(bases.size(), 3u);
  // The literal `True` reads through `bool` itself and not through `int`, although `bool` is a
  // subclass of `int`.
  EXPECT_EQ(bases[0].cls->cls(), s.bool_().cls());
  EXPECT_EQ(bases[1].cls->cls(), s.none_type().cls());
  // A tuple reads the attributes of the plain tuple class over its joined elements.
  EXPECT_EQ(bases[2].cls->to_type(), s.tuple(s.int_().to_type()).to_type());
}

// A receiver keeps its own type only when that type is exactly the instance it reads through:
// a method bound through it takes that type as `self`. A literal, a tuple or `None` reads
// through another class, so binding must build the class's type instead.
TEST(AttrBasesTest, OnlyAReceiverThatIsItsOwnInstanceKeepsItsType) {
  TestModules world;
  AttrRun run(world);
  const Stdlib &s = world.stdlib();
  Type int_t = s.int_().to_type();
  // `Self` of `int` is the one entry that is not a plain class instance and still keeps its type.
  // A method bound through it then takes `Self` and not `int` as its receiver.
  Type self_t = Type::make<TypeKind::SelfType>(s.int_());
  struct Case {
    std::string name;
    Type ty;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"class instance", int_t, true},
      {"Self", self_t, true},
      {"int literal", Lit::int_(1).to_implicit_type(), false},
      {"bool literal", Lit::bool_(true).to_implicit_type(), false},
      {"None", Type::none(), false},
      {"tuple", Tuple::concrete({int_t}).to_type(), false},
  };
  for (const Case &c : cases) {
    AttributeBase bases;
    as_attribute_base1(run.solver, c.ty, bases);
    ASSERT_EQ(bases.size(), 1u) << c.name;
    // Presence is asserted first because the comparison below dereferences the optional. For the
    // entries that keep nothing, this is the whole check.
    ASSERT_EQ(bases[0].ty.has_value(), c.kept) << c.name;
    if (c.kept) {
      EXPECT_TRUE(bases[0].ty->same_word(c.ty)) << c.name;
    }
  }
}

// Both receivers answer without looking at a class: any name on `Any` reads as `Any`, and any name
// on `Never` reads as `Never`. The name `x` exists nowhere, so an ordinary lookup would have
// reported a miss.
TEST(AttrReadTest, AnyAndNeverReceiversReadWithoutErrors) {
  TestModules world;
  AttrRun run(world);
  py::TextRange range{0, 1};
  EXPECT_EQ(type_of_attr_get(run.solver, Type::any_explicit(), Name("x"), range, run.errors),
            Type::any_explicit());
  EXPECT_EQ(type_of_attr_get(run.solver, Type::never(), Name("x"), range, run.errors),
            Type::never());
  EXPECT_THAT(run.taken(), IsEmpty());
}

// Ellipsis splits into no bases, as the table above shows, so there is nothing to look `x` up on.
// The read reports this as an internal error and still returns a type, which lets the caller carry
// on.
TEST(AttrReadTest, AReceiverWithoutBasesIsAnInternalErrorAndReadsAsTheErrorAny) {
  TestModules world;
  AttrRun run(world);
  Type t =
      type_of_attr_get(run.solver, Type::ellipsis(), Name("x"), py::TextRange{0, 1}, run.errors);
  EXPECT_EQ(t, Type::any_error());
  EXPECT_THAT(run.taken(),
              ElementsAre("internal-error 1:1: TODO: Expr::attr_infer_for_type attribute base "
                          "undefined for type: ... (trying to access x)"));
}

// Both reads give back a type and not an empty optional, the result that the `__bool__` check
// takes to mean that the method is absent. `Any` passes itself on, and a receiver without bases
// reads as the error `Any`.
TEST(AttrReadTest, MissingMagicMethodsAreAbsentWithoutErrors) {
  TestModules world;
  AttrRun run(world);
  EXPECT_EQ(type_of_magic_dunder_attr(run.solver, Type::any_implicit(), Name("__add__"),
                                      py::TextRange{0, 1}, run.errors),
            Type::any_implicit());
  EXPECT_EQ(type_of_magic_dunder_attr(run.solver, Type::ellipsis(), Name("__add__"),
                                      py::TextRange{0, 1}, run.errors),
            Type::any_error());
}

TEST(AttrMessagesTest, MissesAndRefusalsAreWordedWithTheClassAndName) {
  TestModules world;
  const Stdlib &s = world.stdlib();
  const Class &c = s.int_().cls();
  // The base tells a miss which receiver was read, but these two texts name only the class `c` and
  // the attribute.
  AttributeBase1 base = AttributeBase1::class_instance(s.int_());
  Name attr("foo");
  EXPECT_EQ(NotFoundOn::instance(c, base).to_error_msg(attr),
            "Object of class `int` has no attribute `foo`");
  EXPECT_EQ(NotFoundOn::class_object(c, base).to_error_msg(attr),
            "Class `int` has no class attribute `foo`");
  EXPECT_EQ(
      NotFoundOn::in_module(ModuleType::new_as(ModuleName::from_str("a.b"))).to_error_msg(attr),
      "No attribute `foo` in module `a.b`");
  // The rows use reasons that need only the class and the attribute. The third field of
  // NoAccessReason names a target method, which the rows leave at its default; it is filled in for
  // the proxy case after the loop, where the text shows `bar`.
  struct Case {
    NoAccessReason::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {NoAccessReason::Kind::ClassAttributeIsInstanceOnly,
       "Instance-only attribute `foo` of class `int` is not visible on the class"},
      {NoAccessReason::Kind::ClassAttributeIsGeneric,
       "Generic attribute `foo` of class `int` is not visible on the class"},
      {NoAccessReason::Kind::SettingReadOnlyProperty,
       "Attribute `foo` of class `int` is a read-only property and cannot be set"},
      {NoAccessReason::Kind::SuperMethodNeedsImplementation,
       "Method `foo` inherited from class `int` has no implementation and cannot be accessed "
       "via `super()`"},
      {NoAccessReason::Kind::ProxyMethodOnClass,
       "Proxy method `foo` of class `int` can only be accessed on instances"},
  };
  // The extra parentheses are needed: the preprocessor splits macro arguments at commas inside
  // braces, so without them the initialiser would be taken for several arguments.
  for (const Case &k : cases)
    EXPECT_EQ((NoAccessReason{k.kind, c, Name()}.to_error_msg(attr)), k.text);
  EXPECT_EQ(
      (NoAccessReason{NoAccessReason::Kind::ProxyTargetUnresolved, c, Name("bar")}.to_error_msg(
          attr)),
      "Proxy method `foo` of class `int` cannot resolve target method `bar`");
}

TEST(AttrMessagesTest, ReadOnlyEquivalentTakesWritesAway) {
  ClassAttribute rw = ClassAttribute::read_write(Type::none());
  // A write type is set first, so that the test can see it being dropped along with the change of
  // kind.
  rw.write_ty = Type::any_implicit();
  ClassAttribute ro = rw.read_only_equivalent(ReadOnlyReason::Kind::Super);
  EXPECT_EQ(ro.kind, ClassAttribute::Kind::ReadOnly);
  EXPECT_FALSE(ro.write_ty.has_value());
  // A view that is already read-only keeps its own reason.
  ClassAttribute cv = ClassAttribute::read_only(Type::none(), ReadOnlyReason::Kind::ClassVar);
  // The request passes `Super`, but the result still says `ClassVar`. Replacing the reason would
  // make a later refusal explain the wrong cause.
  EXPECT_EQ(cv.read_only_equivalent(ReadOnlyReason::Kind::Super).read_only_reason,
            ReadOnlyReason(ReadOnlyReason::Kind::ClassVar));
}

// The limit is the number of edits allowed between the name and a candidate. `abxy` differs from
// `abcd` in two characters and is over the limit of 1, while `abxye` also differs from `abcde` in
// two and is within the limit of 2.
TEST(AttrSuggestTest, TheLimitGrowsWithTheNameAndTiesKeepTheFirst) {
  auto names = [](std::vector<std::string> ns) {
    std::vector<Name> out;
    for (auto &n : ns) out.emplace_back(n);
    return out;
  };
  struct Case {
    std::string name;
    std::vector<std::string> candidates;
    std::optional<std::string> suggestion;
  };
  // For `colour`, both `color` and `colours` are one edit away, so the order of the candidates
  // decides. For `append`, `appendx2` is two edits away and `appends` one, so the later candidate
  // replaces the earlier one.
  const Case cases[] = {
      // Four characters: a limit of 1.
      {"abcd", {"abxy"}, std::nullopt},
      {"abcd", {"abce"}, "abce"},
      // Five characters: a limit of 2.
      {"abcde", {"abxye"}, "abxye"},
      // One-character candidates and the name itself are never suggested.
      {"ab", {"a", "ab"}, std::nullopt},
      {"valu", {"value"}, "value"},
      // Equally close candidates: the first stays.
      {"colour", {"color", "colours"}, "color"},
      // A closer candidate later wins.
      {"append", {"appendx2", "appends"}, "appends"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(suggest_attribute_name(c.name, names(c.candidates)), c.suggestion) << c.name;
}

// A write to `Any` is accepted and narrows the attribute to the assigned type, here the literal 1.
// A write to `Never` gives no narrowed type and exactly one error.
TEST(AttrWriteTest, WritesOnAnyNarrowAndWritesOnNeverAreReported) {
  TestModules world;
  AttrRun run(world);
  Type one = Lit::int_(1).to_implicit_type();
  py::TextRange range{0, 1};
  std::optional<Type> narrowed =
      check_attr_set_and_infer_narrow(run.solver, Type::any_explicit(), Name("a"),
                                      TypeOrExpr::of_type(one, range), false, range, run.errors);
  EXPECT_EQ(narrowed, one);
  EXPECT_THAT(run.taken(), IsEmpty());

  narrowed =
      check_attr_set_and_infer_narrow(run.solver, Type::never(), Name("a"),
                                      TypeOrExpr::of_type(one, range), false, range, run.errors);
  EXPECT_FALSE(narrowed.has_value());
  // The raw errors are taken here, not the descriptions from taken(), so that the kind and the
  // message can be checked separately. The first write reported nothing, so the single error
  // belongs to the second.
  std::vector<error::Error> errors = run.errors.take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error_kind(), ErrorKind::AttributeAssignOnNever);
  EXPECT_EQ(errors[0].msg(), "Assigning to attribute `a` on an object with type `Never`\n  If "
                             "this is unexpected, the object type may have been incorrectly "
                             "narrowed to `Never` by previous checks");
}

TEST(AttrMessagesTest, AttributeMismatchesNameBothOwners) {
  using K = AttrSubsetError::Kind;
  // Each error is built by hand and worded with the owners `A` (found) and `P` (wanted). No class
  // or solver is involved, so only the choice of text is tested.
  struct Case {
    AttrSubsetError error;
    std::string text;
  };
  // The helper starts from a plain error of the given kind and lets the row set further fields.
  // The second ClassVar row skips it and relies on `got_is_class_var` being false by default,
  // which selects the opposite wording.
  auto with = [](K k, auto f) {
    AttrSubsetError e = AttrSubsetError::of(k);
    f(e);
    return e;
  };
  Type int_t = Lit::int_(1).to_explicit_type();
  Type none = Type::none();
  const Case cases[] = {
      {AttrSubsetError::of(K::NotAccessible), "`A.x` is not accessible from the instance"},
      {AttrSubsetError::of(K::Property), "`A.x` is a property, but `P.x` is not"},
      {AttrSubsetError::of(K::ReadOnly), "`A.x` is read-only, but `P.x` is read-write"},
      {AttrSubsetError::of(K::Descriptor), "`A.x` and `P.x` must both be descriptors"},
      {with(K::ClassVar, [](AttrSubsetError &e) { e.got_is_class_var = true; }),
       "`A.x` is a ClassVar, but `P.x` is not"},
      {AttrSubsetError::of(K::ClassVar), "`A.x` is not a ClassVar, but `P.x` is"},
      {with(K::Covariant,
            [&](AttrSubsetError &e) {
              e.got = int_t;
              e.want = none;
            }),
       "`A.x` has type `Literal[1]`, which is not assignable to `None`, the type of `P.x`"},
      {with(K::Covariant,
            [&](AttrSubsetError &e) {
              e.got = int_t;
              e.want = none;
              e.got_is_property = true;
              e.want_is_property = true;
            }),
       "Property getter for `A.x` has type `Literal[1]`, which is not assignable to `None`, the "
       "property getter for `P.x`"},
      {with(K::Invariant,
            [&](AttrSubsetError &e) {
              e.got = int_t;
              e.want = none;
            }),
       "`A.x` has type `Literal[1]`, which is not consistent with `None` in `P.x` (the type of "
       "read-write attributes cannot be changed)"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.error.message("A", "P", "x"), c.text);
}

} // namespace
} // namespace torvane::alt
