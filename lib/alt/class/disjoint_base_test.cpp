/*
 * Checks the disjoint-base calculation on small class hierarchies built in a fake solver. The
 * fixture stands in for the solver's answer store: `define` computes a class's answer right away
 * and keeps it by name, and later classes read it through the callback.
 */
#include "lib/alt/class/disjoint_base.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

#include <map>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

class DisjointBaseTest : public ::testing::Test {
protected:
  World world;
  FakeSolverQueries ctx{world};
  std::map<std::string, std::shared_ptr<const ClassDisjointBase>> answers;

  // Bases must be defined before the classes that use them, since the answer is computed here and
  // a base without an entry yields null.
  Class define(std::string_view name, std::vector<Class> bases, bool disjoint = false) {
    Class c = ctx.define(name);
    std::vector<ClassType> types;
    for (const auto &b : bases) types.push_back(ClassType(b));
    ctx.set_bases(c, std::move(types));
    ctx.metadata(c).is_local_disjoint_base = disjoint;
    answers[std::string(name)] = std::make_shared<const ClassDisjointBase>(compute(c));
    return c;
  }
  ClassDisjointBase compute(const Class &c) {
    return calculate_class_disjoint_base(
        c,
        [&](const Class &b) -> std::shared_ptr<const ClassDisjointBase> {
          auto it = answers.find(b.name().str());
          return it == answers.end() ? nullptr : it->second;
        },
        ctx, ctx.errors());
  }
};

TEST_F(DisjointBaseTest, Table) {
  Class a = define("A", {}, true);
  Class b = define("B", {}, true);
  Class both = define("Both", {a, b});
  EXPECT_EQ(display_string(*answers["Both"]), "ClassDisjointBase(A)");
  EXPECT_EQ(
      ctx.take_messages(),
      std::vector<std::string>{"Class `Both` inherits from incompatible disjoint bases `A`, `B`"});

  Class sub = define("SubA", {a}, true);
  // `A` is the first candidate, then `SubA` replaces it because `A` is its ancestor, so one
  // candidate is left and nothing is reported.
  Class fine = define("Fine", {a, sub});
  EXPECT_EQ(display_string(*answers["Fine"]), "ClassDisjointBase(SubA)");
  EXPECT_TRUE(ctx.take_messages().empty());

  Class plain = define("Plain", {});
  EXPECT_EQ(display_string(*answers["Plain"]), "ClassDisjointBase(None)");
  (void)both;
  (void)fine;
  (void)plain;
}

TEST_F(DisjointBaseTest, SlottedDataclasses) {
  Class base = define("Base", {});
  SlotsInfo slots;
  slots.names.insert(Name("x"));
  ctx.metadata(base).explicit_slots = ExplicitSlots::known(slots);
  ctx.metadata(base).is_local_disjoint_base = true;
  // `define` stored an answer before the slots and the mark were set, so it has to be computed
  // again.
  answers["Base"] = std::make_shared<const ClassDisjointBase>(compute(base));

  Class dc = ctx.define("DC");
  ctx.set_bases(dc, {ClassType(base)});
  DataclassMetadata dm;
  dm.fields.insert(Name("x"), dc);
  ctx.metadata(dc).dataclass_metadata = dm;
  ctx.metadata(dc).has_local_dataclass_slots_request = true;
  // Every field is already a slot of the base: inherits the base's representative.
  EXPECT_EQ(display_string(compute(dc)), "ClassDisjointBase(Base)");
  // Now `y` is a field that no ancestor provides as a slot, which makes `DC` its own
  // representative.
  ctx.metadata(dc).dataclass_metadata->fields.insert(Name("y"), dc);
  EXPECT_EQ(display_string(compute(dc)), "ClassDisjointBase(DC)");
}

} // namespace
} // namespace torvane
