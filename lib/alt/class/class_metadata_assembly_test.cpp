/*
 * Tests how the base expressions of a class become its metadata and its list of bases, with a fake
 * solver answering the queries. `parse_base_class` sorts a type into a `BaseClassParseResult`, the
 * tests gather such results in `ClassMetadataInputs`, and `assemble_class_metadata` turns these
 * into the record while reporting problems. The last test takes the other route, from typed
 * candidates to `ClassBases`. Errors pile up in the fake until `take_messages` empties it, so a
 * block that provokes errors has to drain them before the next block checks its own.
 */
#include "lib/alt/class/class_metadata_assembly.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

class ClassMetadataComputeTest : public ::testing::Test {
protected:
  World world;
  // Members are initialised in the order they are declared, and `ctx` is built from `world`, so
  // `world` has to stay above it.
  FakeSolverQueries ctx{world};
  TextRange r{0, 1};

  static Type union2(Type a, Type b) {
    return Type::make<TypeKind::Union>(Union({std::move(a), std::move(b)}));
  }
  // Flattens a parse result into one string so that the table below can compare whole outcomes: a
  // usable class gives its name, a rejected type gives `invalid` and the type as displayed.
  std::string parsed(const Type &t, bool new_type = false) {
    BaseClassParseResult p = parse_base_class(t, r, new_type, ctx);
    switch (p.kind()) {
    case BaseClassParseResult::Kind::ParsedClass:
      return p.cls().name().str() + (p.with_any() ? " with Any" : "");
    case BaseClassParseResult::Kind::InvalidType:
      return "invalid " + display_string(p.ty());
    case BaseClassParseResult::Kind::AnyBase:
      return "any";
    case BaseClassParseResult::Kind::UnknownBase:
      return "unknown";
    case BaseClassParseResult::Kind::InvalidExpression:
      return "invalid expression";
    case BaseClassParseResult::Kind::NewTypeForm:
      return "newtype form";
    case BaseClassParseResult::Kind::SkippedForm:
      return "skipped";
    }
    return "";
  }
};

TEST_F(ClassMetadataComputeTest, ParseBaseTable) {
  Class a = ctx.define("A");
  Class b = ctx.define("B");
  EXPECT_EQ(parsed(ClassType(a).to_type()), "A");
  EXPECT_EQ(parsed(world.list(world.int_())), "list");
  EXPECT_EQ(parsed(World::tuple({world.int_()})), "tuple");
  EXPECT_EQ(parsed(World::type_of(Type::any_explicit())), "type");
  EXPECT_EQ(parsed(World::type_of(world.int_())), "invalid type[int]");
  // A union passes when one side is a class and the other is `Any`: the class is kept and the
  // `Any` survives as a flag. Two classes, as in the next check, leave no single base to pick.
  EXPECT_EQ(parsed(union2(ClassType(a).to_type(), Type::any_explicit())), "A with Any");
  EXPECT_EQ(parsed(union2(ClassType(a).to_type(), ClassType(b).to_type())), "invalid A | B");
  EXPECT_EQ(parsed(Type::any_implicit()), "unknown");
  EXPECT_EQ(parsed(Type::any_explicit()), "any");
  EXPECT_EQ(parsed(Type::any_error()), "any");
  // The NewType flag turns two answers round: `None` becomes the class `NoneType` instead of an
  // error, and an explicit `Any` becomes an error instead of an `Any` base.
  EXPECT_EQ(parsed(Type::none(), true), "NoneType");
  EXPECT_EQ(parsed(Type::none()), "invalid None");
  EXPECT_EQ(parsed(Type::any_explicit(), true), "invalid Any");
}

TEST_F(ClassMetadataComputeTest, BaseChecks) {
  Class fin = ctx.define("Fin");
  ctx.metadata(fin).is_final = true;
  Class proto = ctx.define("Proto");
  ctx.metadata(proto).protocol_metadata = ProtocolMetadata{};
  Class c = ctx.define("C");

  ClassMetadataInputs in{c};
  in.bases.push_back(parse_base_class(ClassType(fin).to_type(), r, false, ctx));
  in.bases.push_back(BaseClassParseResult::unknown_base(r));
  in.bases.push_back(BaseClassParseResult::invalid_type(world.lit(1), r));
  in.bases.push_back(BaseClassParseResult::invalid_expression("f()", r));
  // Four bases with one problem apiece; the messages are expected in the order of the bases.
  ClassMetadata md = assemble_class_metadata(in, ctx, ctx.errors());
  EXPECT_EQ(
      ctx.take_messages(),
      (std::vector<std::string>{"Cannot extend final class `Fin`", "Type of base class is Unknown",
                                "Invalid base class: `Literal[1]`",
                                "Invalid expression form for base class: `f()`"}));
  // Extending a final class is reported, yet `Fin` stays in the bases. The unknown base, the
  // literal and the call expression add no entry.
  ASSERT_EQ(md.bases.size(), 1u);
  EXPECT_EQ(md.bases[0].name(), Name("Fin"));
  EXPECT_TRUE(md.has_base_any);

  ClassMetadataInputs nt{c};
  nt.is_new_type = true;
  nt.bases.push_back(parse_base_class(ClassType(proto).to_type(), r, true, ctx));
  ClassMetadata nmd = assemble_class_metadata(nt, ctx, ctx.errors());
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{"Second argument to NewType cannot be a protocol"});
  // Unlike the final class above, a protocol under NewType is both reported and removed from the
  // bases.
  EXPECT_TRUE(nmd.bases.empty());
  EXPECT_TRUE(nmd.is_new_type);

  // An explicit Any base is silent and marks the class.
  ClassMetadataInputs any{c};
  any.bases.push_back(BaseClassParseResult::any_base());
  EXPECT_TRUE(assemble_class_metadata(any, ctx, ctx.errors()).has_base_any);
  EXPECT_TRUE(ctx.take_messages().empty());
}

TEST_F(ClassMetadataComputeTest, InheritedFlagsSlotsAndFallback) {
  Class base = ctx.define("Base");
  ctx.metadata(base).is_marshmallow_schema = true;
  ctx.metadata(base).has_base_any = true;
  Class c = ctx.define("C");
  ClassMetadataInputs in{c};
  in.bases.push_back(parse_base_class(ClassType(base).to_type(), r, false, ctx));
  // One slot name is enough to make the class a disjoint base of its own. Known but empty slots,
  // and slots that could not be read, are both expected to give false.
  SlotsInfo slots;
  slots.names.insert(Name("a"));
  in.explicit_slots = ExplicitSlots::known(slots);
  ClassMetadata md = assemble_class_metadata(in, ctx, ctx.errors());
  EXPECT_TRUE(md.is_marshmallow_schema);
  EXPECT_TRUE(md.has_base_any);
  EXPECT_TRUE(md.is_local_disjoint_base);

  ClassMetadataInputs empty_slots{c};
  empty_slots.explicit_slots = ExplicitSlots::known(SlotsInfo{});
  EXPECT_FALSE(assemble_class_metadata(empty_slots, ctx, ctx.errors()).is_local_disjoint_base);
  ClassMetadataInputs unknown_slots{c};
  unknown_slots.explicit_slots = ExplicitSlots::unknown();
  EXPECT_FALSE(assemble_class_metadata(unknown_slots, ctx, ctx.errors()).is_local_disjoint_base);

  ClassMetadataInputs td{c};
  td.typed_dict_metadata = TypedDictMetadata{};
  // A skipped form adds no class and, unlike an unknown base, does not set `has_base_any`. With no
  // class base left, the TypedDict fallback fills the list.
  td.bases.push_back(BaseClassParseResult::skipped_form());
  ClassMetadata tmd = assemble_class_metadata(td, ctx, ctx.errors());
  ASSERT_EQ(tmd.bases.size(), 1u);
  EXPECT_TRUE(tmd.bases[0] == world.stdlib().typed_dict_fallback().cls());
  EXPECT_FALSE(tmd.has_base_any);
}

TEST_F(ClassMetadataComputeTest, ClassBasesFromCandidates) {
  Class a = ctx.define("A");
  Class c = ctx.define("C");
  Type object = world.object();
  // `object` stands first here, ahead of classes that derive from it, so no linear order exists.
  // The error is expected once and `object` is left out of the result.
  std::vector<BaseCandidate> cands = {
      {object, r},
      {union2(ClassType(a).to_type(), Type::any_explicit()), r},
      {World::tuple({world.int_(), world.str()}), r},
      {Type::any_explicit(), r},
  };
  ClassBases b = class_bases_from_candidates(c, cands, false, ctx, ctx.errors());
  // The tuple base appears in its widened form, with the element types joined to `int | str`,
  // while `tuple_ancestor` keeps the exact shape `tuple[int, str]`. The explicit `Any` candidate
  // adds no entry.
  EXPECT_EQ(display_string(b), "ClassBases(A, tuple[int | str, ...])");
  ASSERT_TRUE(b.tuple_ancestor);
  EXPECT_EQ(display_string(b.tuple_ancestor->to_type()), "tuple[int, str]");
  EXPECT_EQ(ctx.take_messages(),
            std::vector<std::string>{
                "Class `C` has a nonlinearizable inheritance chain detected at `object`"});

  // `object` last is fine and dropped.
  ClassBases last = class_bases_from_candidates(c, {{ClassType(a).to_type(), r}, {object, r}},
                                                false, ctx, ctx.errors());
  EXPECT_EQ(display_string(last), "ClassBases(A)");
  EXPECT_TRUE(ctx.take_messages().empty());

  // A TypedDict class without class bases gets the fallback.
  Class td = ctx.define("TD");
  ctx.metadata(td).typed_dict_metadata = TypedDictMetadata{};
  EXPECT_EQ(display_string(class_bases_from_candidates(td, {}, false, ctx, ctx.errors())),
            "ClassBases(TypedDictFallback)");
}

} // namespace
} // namespace torvane
