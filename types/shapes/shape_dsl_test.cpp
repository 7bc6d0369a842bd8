// The call table of a validated shape-function body: sorted by range, found by exact range;
// how resolved shape-function programs compare, order and hash.

#include "types/shapes/shape_dsl.h"

#include "types/func_def_id.h"
#include "types/hash.h"
#include "types/internal/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace torvane {
namespace {

// The helper index also serves as a tag: a test that gives each range its own index can tell from
// a lookup which target came back.
TypeShapeDslCallTarget helper_at(uint32_t start, uint32_t end, size_t helper) {
  TypeShapeDslCallTarget t;
  t.range = py::TextRange{start, end};
  t.is_helper = true;
  t.helper = helper;
  return t;
}

TEST(ShapeDslCallTable, EmptyAndSingleTablesAreValid) {
  TypeShapeDslCallTable empty({});
  EXPECT_EQ(empty.find(py::TextRange{0, 1}), nullptr);
  TypeShapeDslCallTable one({helper_at(3, 4, 0)});
  ASSERT_NE(one.find(py::TextRange{3, 4}), nullptr);
  // Sharing the start is not enough: 3..5 begins where the stored 3..4 does, yet it must miss
  // because the ends differ.
  EXPECT_EQ(one.find(py::TextRange{3, 5}), nullptr);
}

TEST(ShapeDslCallTable, EveryOrderSortsByStartThenEndAndFindsExactRanges) {
  // A nested call and the call around it may start at one offset; both stay.
  const std::array<std::pair<uint32_t, uint32_t>, 3> ranges{{{5, 9}, {5, 12}, {6, 7}}};
  // next_permutation returns false when it wraps round to ascending order, so starting from 0, 1,
  // 2 takes the loop through all 3! = 6 input orders. Another starting order would skip some.
  std::array<size_t, 3> order{0, 1, 2};
  do {
    std::vector<TypeShapeDslCallTarget> targets;
    // i travels with its range as the helper index, so the checks below also show that sorting
    // moves whole targets and not just their ranges.
    for (size_t i : order) targets.push_back(helper_at(ranges[i].first, ranges[i].second, i));
    TypeShapeDslCallTable table(std::move(targets));
    for (size_t i = 0; i < ranges.size(); ++i) {
      const TypeShapeDslCallTarget *t =
          table.find(py::TextRange{ranges[i].first, ranges[i].second});
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->helper, i);
    }
    // Near misses: 5..10 would sort between the stored 5..9 and 5..12, and 6..9 has the start of
    // 6..7 and the end of 5..9. A search that took the nearest entry without comparing both ends
    // would return a target here.
    EXPECT_EQ(table.find(py::TextRange{5, 10}), nullptr);
    EXPECT_EQ(table.find(py::TextRange{6, 9}), nullptr);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ShapeDslCallTableDeathTest, TwoTargetsOfOneRangeAreABrokenInvariant) {
  // The constructor itself must abort, so the whole construction sits inside the macro. The
  // helpers differ, 0 and 1, which shows that the range alone decides what counts as a duplicate.
  EXPECT_DEATH(TypeShapeDslCallTable({helper_at(5, 9, 0), helper_at(5, 9, 1)}),
               "metadata ranges must be unique");
}

// A user shape function's call holds one argument per parameter of the function it calls.
TEST(TypeLevelDslCallDeathTest, ArgumentsNotMatchingTheParametersAreABrokenInvariant) {
  ResolvedTypeShapeDslNode node;
  // Two parameters here against the empty argument list passed below, so user_defined has to match
  // 2 with 0.
  node.parameter_domains.resize(2);
  auto program = Arc<ResolvedTypeShapeDslProgram>::make(
      std::vector<ResolvedTypeShapeDslNode>{std::move(node)}, size_t{0}, size_t{1});
  auto f = Arc<ResolvedTypeShapeDslFunction>::make(program);
  EXPECT_DEATH(TypeLevelDslCall::user_defined(f, {}),
               "type-level DSL arguments must align with the resolved function");
}

// Programs made by hand: one validated function per definition node, nodes calling helpers.
class ResolvedProgramIdentity : public ::testing::Test {
protected:
  // Module, path and function name are the same for every index; the index sets the name's range
  // and the definition index. Two calls with one index give separate objects with equal contents,
  // which the equality tests rely on.
  Arc<FuncDefId> id(uint32_t index) {
    Module m = module_without_text(ModuleName::from_str("m"), ModulePath::filesystem("m.py"));
    return Arc<FuncDefId>::make(
        QName(Identifier{Name("f"), TextRange{index, index + 1}}, NestingContext::toplevel(), m),
        std::nullopt, FuncDefIndex{index});
  }
  static Arc<StructurallyValidatedTypeShapeDslFunction>
  validated(std::shared_ptr<const void> node, std::vector<TypeShapeDslHelperCall> calls = {}) {
    // Each call makes a new record around the given node pointer. The name, the slot count of 1
    // and the empty call table stay the same, so tests vary just the node and the helper calls.
    return Arc<StructurallyValidatedTypeShapeDslFunction>::make(
        ParsedTypeShapeDslFunction{std::move(node), Name("f")}, std::move(calls), size_t{1},
        TypeShapeDslCallTable({}));
  }
  static ResolvedTypeShapeDslNode node(Arc<FuncDefId> id,
                                       Arc<StructurallyValidatedTypeShapeDslFunction> def,
                                       std::vector<uint32_t> targets = {}) {
    ResolvedTypeShapeDslNode n;
    n.id = std::move(id);
    n.definition = std::move(def);
    n.parameter_domains.resize(1);
    // Targets are positions in the program's node vector: {1, 1} names the second node twice.
    n.helper_targets = std::move(targets);
    return n;
  }
  static Arc<ResolvedTypeShapeDslFunction> resolved(std::vector<ResolvedTypeShapeDslNode> nodes,
                                                    size_t edges, size_t depth) {
    // Program and function are both new on each call, so two results that compare equal do so by
    // contents and not by a shared pointer.
    return Arc<ResolvedTypeShapeDslFunction>::make(
        Arc<ResolvedTypeShapeDslProgram>::make(std::move(nodes), edges, depth));
  }
  static uint64_t hash_of(const ResolvedTypeShapeDslFunction &f) {
    Hasher h;
    hash_into(h, f);
    return h.finish64();
  }

  // The tests use these ints for their addresses, not their values. The fixture keeps both alive
  // for the whole test, so no node made meanwhile can take over one of the addresses.
  std::shared_ptr<const void> caller_node = std::make_shared<int>(0);
  std::shared_ptr<const void> helper_node = std::make_shared<int>(1);
  TypeShapeDslHelperCall call{TextRange{10, 14}, {0}};
};

TEST_F(ResolvedProgramIdentity, EqualContentsAreEqualWhateverTheProgramObject) {
  auto helper = validated(helper_node);
  auto caller = validated(caller_node, {call, call});
  // A helper called twice is one node, named twice.
  auto a = resolved({node(id(0), caller, {1, 1}), node(id(1), helper)}, 2, 1);
  auto b = resolved({node(id(0), caller, {1, 1}), node(id(1), helper)}, 2, 1);
  EXPECT_TRUE(resolved_equal(a, a));
  EXPECT_TRUE(resolved_equal(a, b));
  EXPECT_EQ(compare(*a, *b), 0);
  EXPECT_EQ(hash_of(*a), hash_of(*b));
  // The nodes match those of a, but the edge count is 1 instead of 2: the recorded counts take
  // part in equality too.
  auto other_edges = resolved({node(id(0), caller, {1, 1}), node(id(1), helper)}, 1, 1);
  EXPECT_FALSE(resolved_equal(a, other_edges));
}

// Validated functions are the same only when validated from the same definition node; their
// order follows the nodes' addresses.
TEST_F(ResolvedProgramIdentity, ValidatedFunctionsCompareByDefinitionNode) {
  // Holds the same value as caller_node, so the address is the one thing that tells the two nodes
  // apart.
  auto twin = std::make_shared<int>(0);
  auto a = resolved({node(id(0), validated(caller_node))}, 0, 0);
  auto b = resolved({node(id(0), validated(twin))}, 0, 0);
  EXPECT_FALSE(resolved_equal(a, b));
  // The allocator picks the addresses, so the expected sign has to be worked out at run time.
  const int order = caller_node.get() < twin.get() ? -1 : 1;
  EXPECT_EQ(compare(*a, *b), order);
  EXPECT_EQ(compare(*b, *a), -order);
  // Separately made records of one node are equal.
  EXPECT_TRUE(resolved_equal(a, resolved({node(id(0), validated(caller_node))}, 0, 0)));
}

// A helper call is told apart by the range of its callee and its arguments, never by what the
// callee expression says.
TEST_F(ResolvedProgramIdentity, HelperCallsCompareByCalleeRangeAndArguments) {
  auto helper = validated(helper_node);
  // The helper record is shared and the ids are equal in value, so a difference between two
  // results can come from the call c alone.
  auto with = [&](TypeShapeDslHelperCall c) {
    return resolved({node(id(0), validated(caller_node, {std::move(c)}), {1}), node(id(1), helper)},
                    1, 1);
  };
  auto a = with(call);
  EXPECT_TRUE(resolved_equal(a, with(TypeShapeDslHelperCall{TextRange{10, 14}, {0}})));
  EXPECT_FALSE(resolved_equal(a, with(TypeShapeDslHelperCall{TextRange{10, 15}, {0}})));
  EXPECT_FALSE(resolved_equal(a, with(TypeShapeDslHelperCall{TextRange{10, 14}, {1}})));
  // 11..12 ends before 10..14 does but starts after it, and still orders later: the start is
  // compared before the end.
  EXPECT_LT(compare(*a, *with(TypeShapeDslHelperCall{TextRange{11, 12}, {0}})), 0);
}

TEST_F(ResolvedProgramIdentity, AProperPrefixOfNodesOrdersFirst) {
  auto helper = validated(helper_node);
  auto caller = validated(caller_node);
  auto shorter = resolved({node(id(0), caller)}, 0, 0);
  // The first nodes are equal and both programs record zero edges and zero depth, so the number of
  // nodes is what is left to decide the order.
  auto longer = resolved({node(id(0), caller), node(id(1), helper)}, 0, 0);
  EXPECT_FALSE(resolved_equal(shorter, longer));
  EXPECT_LT(compare(*shorter, *longer), 0);
  EXPECT_GT(compare(*longer, *shorter), 0);
}

// The debug form names every field of the program's records; node ids print as records.
TEST_F(ResolvedProgramIdentity, DebugFormListsEveryFieldOfTheNodes) {
  ResolvedTypeShapeDslNode caller = node(id(0), validated(caller_node, {call}), {1});
  // Replaces the single default domain from node() with two of different kinds, so the expected
  // text covers both printed forms and the separator.
  caller.parameter_domains = {TypeShapeDslInputDomain{},
                              TypeShapeDslInputDomain{TypeShapeDslInputDomain::Kind::NamedInts}};
  caller.result_domain = TypeShapeDslDomain::IntTuple;
  auto f = resolved({std::move(caller), node(id(1), validated(helper_node))}, 1, 1);
  std::string out;
  debug_fmt(out, *f);
  EXPECT_TRUE(out.starts_with("ResolvedTypeShapeDslFunction { program: "
                              "ResolvedTypeShapeDslProgram { nodes: [ResolvedTypeShapeDslNode { "
                              "id: FuncDefId { "))
      << out;
  for (std::string_view part :
       {", definition: StructurallyValidatedTypeShapeDslFunction { parsed: "
        "ParsedTypeShapeDslFunction { name: \"f\" }, helper_calls: [TypeShapeDslHelperCall { "
        "callee: 10..14, arguments: [0] }], slot_count: 1 }, parameter_domains: [Value(Int), "
        "NamedInts], result_domain: IntTuple, helper_targets: [ResolvedTypeShapeDslNodeId(1)] }",
        "helper_calls: [], slot_count: 1 }, parameter_domains: [Value(Int)], result_domain: Int, "
        "helper_targets: [] }], edge_count: 1, max_depth: 1 } }"}) {
    // The fragments are searched for separately, which leaves the text of the ids open. They do
    // fix where the records close: the parsed function prints its name without its node pointer,
    // and the validated function ends after slot_count without its call table.
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  }
}

} // namespace
} // namespace torvane
