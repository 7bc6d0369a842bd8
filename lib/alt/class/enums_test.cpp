/*
 * Exercises the enum helpers on classes built by hand in a fake solver. `define_enum` sets up
 * bases, enum metadata and member fields together, since the helpers read these through separate
 * queries, and the tests then change single fields or bases to reach a particular branch. Results
 * are mostly compared by their displayed type.
 */
#include "lib/alt/class/enums.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

class EnumsTest : public ::testing::Test {
protected:
  World world;
  FakeSolverQueries ctx{world};

  const Class &enum_base() { return world.stdlib().enum_class().cls(); }

  // class <name>(*bases, Enum) with members of the given raw value types.
  Class define_enum(std::string_view name, std::vector<std::pair<std::string, Type>> members,
                    std::vector<ClassType> extra_bases = {}) {
    Class c = ctx.define(name);
    // `Enum` goes last, so extra bases come before it as in `class E(int, Enum)`.
    extra_bases.push_back(world.stdlib().enum_class());
    ctx.set_bases(c, std::move(extra_bases));
    ctx.metadata(c).enum_metadata = EnumMetadata{ClassType(c), false, false};
    for (auto &[n, v] : members) add_member(c, n, v);
    return c;
  }
  void add_member(const Class &c, std::string_view name, Type value) {
    // The field's type is an enum literal that names this class and carries the raw value type;
    // `as_enum_member` looks for exactly this form.
    Type lit = Lit::enum_(LitEnum{ClassType(c), Name(name), std::move(value)}).to_explicit_type();
    ctx.set_field(c, name,
                  ClassField(ClassFieldInner::class_attribute(
                                 lit, std::nullopt, ClassFieldInitialization::class_body(),
                                 std::nullopt, std::nullopt, false, false, false),
                             FieldInheritance::Maybe));
  }
  // Builds a method without parameters; the tests rely on its return type or on where it is
  // defined.
  static ClassField method_field(Type ret) {
    return ClassField(
        ClassFieldInner::method(World::fn({}, std::move(ret), "m"), false, false, false),
        FieldInheritance::Maybe);
  }
};

TEST_F(EnumsTest, MembersCountAndCoverage) {
  Class one = define_enum("One", {{"A", World::lit(1)}});
  Class two = define_enum("Two", {{"A", World::lit(1)}, {"B", World::lit(2)}});
  // A plain attribute is no member.
  ctx.set_field(two, "helper", method_field(Type::none()));
  // The members come back in field order, and `helper` is left out because its field is a method.
  auto members = get_enum_members(two, ctx);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].member, Name("A"));
  EXPECT_EQ(members[1].member, Name("B"));
  EXPECT_EQ(get_expandable_enum_member_count(two, ctx), std::optional<size_t>(2));
  EXPECT_TRUE(enum_literal_covers_class(one, Name("A"), ctx));
  // `B` is not a member at all: the loop meets `A`, which differs, and answers false.
  EXPECT_FALSE(enum_literal_covers_class(one, Name("B"), ctx));
  EXPECT_FALSE(enum_literal_covers_class(two, Name("A"), ctx));

  // A flag is no expandable enum even with a single member, so both queries refuse it.
  Class flag = define_enum("F", {{"A", World::lit(1)}}, {world.stdlib().enum_flag()});
  EXPECT_EQ(get_expandable_enum_member_count(flag, ctx), std::nullopt);
  EXPECT_FALSE(enum_literal_covers_class(flag, Name("A"), ctx));

  Class plain = ctx.define("Plain");
  EXPECT_EQ(get_expandable_enum_member_count(plain, ctx), std::nullopt);
  EXPECT_FALSE(get_enum_member(plain, Name("A"), ctx));
}

TEST_F(EnumsTest, MixedInDataTypeAndValueTypes) {
  const Class &int_cls = world.stdlib().int_().cls();
  // `int` needs a `__new__` of its own here, as the mixed-in type is recognised by the class that
  // defines it.
  ctx.set_field(int_cls, "__new__", method_field(world.int_()));
  Class e = define_enum("E", {{"ONE", World::lit(1)}, {"S", World::lit(std::string("s"))}},
                        {world.stdlib().int_()});
  auto mixed = mixed_in_enum_data_type(e, ctx);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(display_string(*mixed), "int");
  auto members = get_enum_members(e, ctx);
  const EnumMetadata &md = *ctx.metadata(e).enum_metadata;
  // Implicit literals promote to the mixed-in type and keep their precision; others give it.
  Type one_implicit = Lit::int_(1).to_implicit_type();
  // Built by hand to make sure that the value is an implicit literal, which can be promoted.
  LitEnum one{ClassType(e), Name("ONE"), one_implicit};
  EXPECT_EQ(display_string(enum_value_lookup_on_member(e, one, md, ctx)), "Literal[1]");
  // The second member holds the string "s", which does not match `int`, so the mixed-in type is
  // the answer.
  EXPECT_EQ(display_string(enum_value_lookup_on_member(e, members[1], md, ctx)), "int");

  // A class base whose `__new__` comes from object mixes nothing in.
  Class other = ctx.define("Other");
  Class e2 = define_enum("E2", {{"A", World::lit(1)}}, {ClassType(other)});
  // The lookup from `Other` now reaches `object`, and a `__new__` defined there is not taken as a
  // data type.
  ctx.set_field(world.stdlib().object().cls(), "__new__", method_field(Type::none()));
  EXPECT_FALSE(mixed_in_enum_data_type(e2, ctx));
}

TEST_F(EnumsTest, AutoValues) {
  // With no mixed-in type, `auto()` falls through to this generator, and its definition on `Enum`
  // selects `int`.
  ctx.set_field(enum_base(), "_generate_next_value_", method_field(world.int_()));
  Type auto_instance = ClassType(world.cls("enum", "auto")).to_type();
  Class e = define_enum("E", {{"A", auto_instance}});
  auto members = get_enum_members(e, ctx);
  ASSERT_EQ(members.size(), 1u);
  if (members[0].ty.get<TypeKind::ClassType>().has_known_class(KnownClass::Enum_auto)) {
    EXPECT_EQ(display_string(enum_literal_to_value_type(members[0], false, ctx)), "int");
    // A base enum's own generator decides.
    Class base = define_enum("StrBase", {});
    ctx.set_field(base, "_generate_next_value_", method_field(world.str()));
    Class sub = define_enum("Sub", {{"A", auto_instance}}, {ClassType(base)});
    // Replaces the bases `define_enum` set, leaving `StrBase` as the direct base, so the lookup
    // meets its generator, which returns `str`.
    ctx.set_bases(sub, {ClassType(base)});
    auto sub_members = get_enum_members(sub, ctx);
    EXPECT_EQ(display_string(enum_literal_to_value_type(sub_members[0], false, ctx)), "str");
  }
}

TEST_F(EnumsTest, DjangoLabelsAreDropped) {
  Class e = define_enum("Choice", {});
  LitEnum m{ClassType(e), Name("A"), World::tuple({World::lit(1), World::lit(std::string("x"))})};
  // The flag passed in decides whether the label is dropped; the metadata of `Choice` is not read
  // for it.
  EXPECT_EQ(display_string(enum_literal_to_value_type(m, true, ctx)), "tuple[Literal[1]]");
  EXPECT_EQ(display_string(enum_literal_to_value_type(m, false, ctx)),
            "tuple[Literal[1], Literal['x']]");
}

TEST_F(EnumsTest, Suggestions) {
  Class e = define_enum("Color", {{"RED", World::lit(1)}, {"BLUE", World::lit(2)}});
  EXPECT_EQ(suggest_enum_member_for_value(World::lit(1), ClassType(e).to_type(), ctx),
            std::optional<std::string>("Color.RED"));
  // No member has the value 3, so there is nothing to suggest.
  EXPECT_EQ(suggest_enum_member_for_value(World::lit(3), ClassType(e).to_type(), ctx),
            std::nullopt);
  // Both `A` and `B` have the value 1, and an ambiguous match gives no suggestion.
  Class dup = define_enum("Dup", {{"A", World::lit(1)}, {"B", World::lit(1)}});
  EXPECT_EQ(suggest_enum_member_for_value(World::lit(1), ClassType(dup).to_type(), ctx),
            std::nullopt);
  // The `str` arm is no enum and adds nothing, so the one suggestion from `Color` stands.
  Type either = Type::make<TypeKind::Union>(Union({ClassType(e).to_type(), world.str()}));
  EXPECT_EQ(suggest_enum_member_for_value(World::lit(2), either, ctx),
            std::optional<std::string>("Color.BLUE"));
}

} // namespace
} // namespace torvane
