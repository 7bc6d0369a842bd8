// A module's answer state besides its slots (trace tables and their queries, published
// lambda parameter types, the attribute part of the definition index), and the exported
// answers of a finished module (`SolutionsData`, `Solutions`, changed exports).

#include "lib/alt/answers/answers_state.h"
#include "lib/alt/answers/solutions.h"
#include "lib/alt/testing/synthetic.h"
#include "lib/alt/testing/test_modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace torvane::alt {
namespace {

using testing::ExportFamily;
using testing::SynthAnswers;
using testing::SynthExported;
using testing::SynthExportKey;
using testing::SynthRun;
using testing::SynthSolver;
using testing::SynthWorld;

// Builds a one-statement in-memory module. The default name gives the path `/m.py`, which the
// index tests depend on when they call a definition one "of this module".
Module answers_test_module(std::string_view name = "m") {
  return Module::new_(ModuleName::from_str(name), ModulePath::memory(fmt::format("/{}.py", name)),
                      std::make_shared<const std::string>("x = 1\n"));
}

// Answers without keys of their own.
struct PlainAnswers : AnswersState {
  using AnswersState::AnswersState;
  // The overrides ignore their index, so a test can pass whatever `AnyIdx` it likes as a
  // recorder's rank without it having to name a real key.
  std::string display_key(AnyIdx) const override { return ""; }
  std::string debug_any_idx(AnyIdx) const override { return ""; }
  std::string debug_idx(AnyIdx) const override { return ""; }
  py::TextRange key_range(AnyIdx) const override { return {}; }
  std::string debug_binding(AnyIdx) const override { return ""; }
};

// A signature with `...` parameters, so two traces built here differ only in their return type.
// The overload tests tell candidates apart by that type.
OverloadTrace returning(Type ret) { return OverloadTrace{Callable::ellipsis(std::move(ret)), {}}; }

TEST(AnswersStateTest, TraceQueriesWithAndWithoutTables) {
  // The first flag turns the trace tables on and the second the definition index. With both off
  // the merge below is still accepted, but nothing can be read back from it.
  PlainAnswers none(answers_test_module(), {error::ErrorStyle::Delayed, false, false});
  TraceSideEffects t;
  t.types.insert(TraceRange{1, 2}, Type::none());
  none.merge_trace_side_effects(std::move(t), AnyIdx{0, 1});
  EXPECT_EQ(none.get_type_trace(py::TextRange{1, 2}), std::nullopt);

  PlainAnswers kept(answers_test_module(), {error::ErrorStyle::Delayed, true, false});
  TraceSideEffects first;
  first.types.insert(TraceRange{1, 2}, Type::none());
  first.expected_types.insert(TraceRange{3, 4}, Type::any_explicit());
  kept.merge_trace_side_effects(std::move(first), AnyIdx{0, 1});
  TraceSideEffects later;
  // Same range as the first record, but recorded by key {0, 2}, which ranks after {0, 1}, so this
  // value replaces `None`.
  later.types.insert(TraceRange{1, 2}, Type::any_implicit());
  kept.merge_trace_side_effects(std::move(later), AnyIdx{0, 2});
  EXPECT_EQ(kept.get_type_trace(py::TextRange{1, 2}), Type::any_implicit());
  EXPECT_EQ(kept.get_expected_type_trace(py::TextRange{3, 4}), Type::any_explicit());
  // Types and expected types are separate tables: 3..4 was recorded only as an expected type, so
  // the plain type query finds nothing there.
  EXPECT_EQ(kept.get_type_trace(py::TextRange{3, 4}), std::nullopt);
}

// Where two keys record the same range, the later key's entry is kept (by family, then by
// index), in whichever order their traces are merged.
TEST(AnswersStateTest, TraceOfTheLaterKeyWinsWhateverTheMergeOrder) {
  struct Recorded {
    AnyIdx key;
    Type type;
    Type callee_return;
  };
  // Listed in ascending rank. {3, 1} has the smallest index but the highest family, so it must
  // beat {0, 7} and {0, 9}; comparing indexes alone would pick the wrong winner.
  const std::vector<Recorded> keys{{AnyIdx{0, 7}, Type::none(), Type::none()},
                                   {AnyIdx{0, 9}, Type::any_explicit(), Type::any_explicit()},
                                   {AnyIdx{3, 1}, Type::any_implicit(), Type::ellipsis()}};
  // Has to start sorted: `next_permutation` returns false once it wraps round to the sorted order,
  // so the loop covers all 6 merge orders.
  std::vector<size_t> order{0, 1, 2};
  do {
    // Fresh answers for each order, so that no winner carries over from the previous permutation.
    PlainAnswers a(answers_test_module(), {error::ErrorStyle::Delayed, true, false});
    for (size_t i : order) {
      TraceSideEffects t;
      t.types.insert(TraceRange{1, 2}, keys[i].type);
      t.overloaded_callees.insert(TraceRange{1, 2},
                                  OverloadedCallee::resolved(returning(keys[i].callee_return)));
      // A range of this key alone.
      t.expected_types.insert(TraceRange{10 + static_cast<uint32_t>(i), 20}, keys[i].type);
      a.merge_trace_side_effects(std::move(t), keys[i].key);
    }
    std::string at = "merged in order";
    for (size_t i : order) at += " " + std::to_string(i);
    EXPECT_EQ(a.get_type_trace(py::TextRange{1, 2}), Type::any_implicit()) << at;
    // The overload table follows the same rank rule as the type table. The third key's callee
    // returns `Ellipsis`, a type no other key uses, so the match identifies the winner.
    EXPECT_EQ(a.get_chosen_overload_trace(py::TextRange{1, 2}),
              Callable::ellipsis(Type::ellipsis()).to_type())
        << at;
    for (uint32_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(a.get_expected_type_trace(py::TextRange{10 + i, 20}), keys[i].type) << at;
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(AnswersStateTest, OverloadTraces) {
  PlainAnswers a(answers_test_module(), {error::ErrorStyle::Delayed, true, false});
  TraceSideEffects t;
  t.overloaded_callees.insert(TraceRange{0, 1},
                              OverloadedCallee::resolved(returning(Type::none())));
  // Candidates 1 and 2 are equal on purpose: looking up the closest signature must give the first
  // match, position 1.
  std::vector<OverloadTrace> all{returning(Type::any_explicit()), returning(Type::none()),
                                 returning(Type::none())};
  // The last argument says whether the closest candidate was actually chosen. 2..3 and 4..5 differ
  // only in that flag, so they isolate its effect on the chosen-overload query.
  t.overloaded_callees.insert(TraceRange{2, 3},
                              OverloadedCallee::candidates(all, returning(Type::none()), false));
  t.overloaded_callees.insert(TraceRange{4, 5},
                              OverloadedCallee::candidates(all, returning(Type::none()), true));
  // No candidate returns `Ellipsis`, so this closest signature matches none of the three.
  t.overloaded_callees.insert(
      TraceRange{6, 7}, OverloadedCallee::candidates(all, returning(Type::ellipsis()), false));
  a.merge_trace_side_effects(std::move(t), AnyIdx{0, 1});

  EXPECT_EQ(a.get_chosen_overload_trace(py::TextRange{0, 1}),
            Callable::ellipsis(Type::none()).to_type());
  // Candidates not chosen: no chosen trace, but every candidate and the closest's position.
  EXPECT_EQ(a.get_chosen_overload_trace(py::TextRange{2, 3}), std::nullopt);
  auto all_at = a.get_all_overload_trace(py::TextRange{2, 3});
  ASSERT_TRUE(all_at);
  EXPECT_EQ(all_at->candidates.size(), 3u);
  EXPECT_EQ(all_at->closest, 1u);
  EXPECT_EQ(a.get_chosen_overload_trace(py::TextRange{4, 5}),
            Callable::ellipsis(Type::none()).to_type());
  // A call resolved directly has no candidate list of its own. The query presents its single
  // signature as the one candidate, at position 0.
  auto resolved = a.get_all_overload_trace(py::TextRange{0, 1});
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->candidates.size(), 1u);
  EXPECT_EQ(resolved->closest, 0u);
  // A closest signature that is not among the candidates has no position.
  EXPECT_EQ(a.get_all_overload_trace(py::TextRange{6, 7})->closest, std::nullopt);
  // A range with no recorded callee gives no trace at all, unlike 6..7, which has a trace whose
  // `closest` is empty.
  EXPECT_EQ(a.get_all_overload_trace(py::TextRange{8, 9}), std::nullopt);
}

// A record that records a range again merges as the map it stands for: each range at its first
// position with its last value, under the rank rule, also once a long log has dropped its
// superseded entries.
TEST(AnswersStateTest, RangesRecordedAgainMergeAsTheRecordsMapWould) {
  // One round repeats nothing, two rounds repeat each of the three ranges once, and 900 rounds
  // make 900 * 3 + 1 = 2701 insertions, enough to force the log to drop superseded entries.
  for (uint32_t rounds : {1u, 2u, 900u}) {
    TraceSideEffects t;
    for (uint32_t round = 0; round < rounds; ++round) {
      // Only the final round writes `Any(Explicit)`. Reading back `None` would mean an earlier
      // entry had outlived the last one.
      const Type value = round + 1 == rounds ? Type::any_explicit() : Type::none();
      for (uint32_t k = 0; k < 3; ++k) t.types.insert(TraceRange{k, k + 1}, value);
      // Inserted once, after the first three ranges have been seen whatever the round count, so
      // its first position is 3. For 900 rounds it lands in round 450, with repeats on both sides,
      // and must survive the dropping of old entries.
      if (round == rounds / 2) t.types.insert(TraceRange{9, 10}, Type::ellipsis());
    }
    const std::string at = std::to_string(rounds) + " rounds";
    // Iteration walks the log, which may still hold superseded entries, while `len()` counts
    // distinct ranges. The limit here is therefore on the log's size, not on the number of ranges.
    EXPECT_LT(std::distance(t.types.begin(), t.types.end()), 1100) << at;
    ASSERT_EQ(t.types.len(), 4u) << at;
    EXPECT_EQ(t.types.key_at(3), (TraceRange{9, 10})) << at;
    EXPECT_EQ(*t.types.get(TraceRange{2, 3}), Type::any_explicit()) << at;

    Traces module;
    TraceSideEffects later;
    later.types.insert(TraceRange{1, 2}, Type::any_implicit());
    later.types.insert(TraceRange{5, 6}, Type::none());
    // The higher rank is merged first, so the second merge has to lose 1..2 although it arrives
    // later.
    module.merge(std::move(later), 7);
    module.merge(std::move(t), 3);
    ASSERT_EQ(module.types.len(), 5u) << at;
    // The first merge contributes 1..2 and 5..6. The second adds its remaining ranges in their own
    // first-seen order, and 1..2 keeps the place it already had: 2 + 4 - 1 = 5 entries.
    const std::vector<TraceRange> order{{1, 2}, {5, 6}, {0, 1}, {2, 3}, {9, 10}};
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(module.types.key_at(i), order[i]) << at;
    // The later-ranked recorder keeps its range; the record's own ranges take its last value.
    EXPECT_EQ(*module.types.get(TraceRange{1, 2}), Type::any_implicit()) << at;
    EXPECT_EQ(*module.types.get(TraceRange{0, 1}), Type::any_explicit()) << at;
    EXPECT_EQ(*module.types.get(TraceRange{9, 10}), Type::ellipsis()) << at;
  }
}

// Replaying one record into another again and again (an argument inferred against many
// signatures) leaves the other holding each range once in effect and a bounded log.
TEST(AnswersStateTest, RepeatedReplaysKeepARecordBounded) {
  TraceSideEffects argument;
  argument.types.insert(TraceRange{0, 1}, Type::none());
  argument.expected_types.insert(TraceRange{0, 1}, Type::any_explicit());
  argument.types.insert(TraceRange{1, 2}, Type::none());
  TraceSideEffects call;
  call.types.insert(TraceRange{4, 5}, Type::ellipsis());
  // Without compaction this would leave 10001 entries in `types` and 5000 in `expected_types`.
  for (int i = 0; i < 5000; ++i) call.append(argument);
  EXPECT_LT(std::distance(call.types.begin(), call.types.end()), 1100);
  EXPECT_LT(std::distance(call.expected_types.begin(), call.expected_types.end()), 1100);
  ASSERT_EQ(call.types.len(), 3u);
  EXPECT_EQ(call.types.key_at(0), (TraceRange{4, 5}));
  EXPECT_EQ(call.expected_types.len(), 1u);
  // The text form shows each range once, in first-recorded order rather than by offset: 4..5 was
  // in the record before the first replay, so it precedes 0..1.
  EXPECT_EQ(call.debug(), "TraceSideEffects { types: {4..5: Ellipsis, 0..1: None, 1..2: None}, "
                          "overloaded_callees: {}, invoked_properties: {}, expected_types: "
                          "{0..1: Any(Explicit)} }");
}

// Keeping entries in place gives what a filtered copy gives: the same entries in the same
// order, each still under its recorder's rank (a merge ranked between them shows it).
TEST(AnswersStateTest, RetainedTracesMatchAFilteredCopy) {
  Traces module;
  TraceSideEffects high;
  high.types.insert(TraceRange{1, 2}, Type::any_implicit());
  high.types.insert(TraceRange{5, 6}, Type::none());
  TraceSideEffects low;
  low.types.insert(TraceRange{0, 1}, Type::ellipsis());
  low.types.insert(TraceRange{1, 2}, Type::none());
  low.expected_types.insert(TraceRange{5, 6}, Type::any_explicit());
  // After both merges `types` holds 1..2 and 5..6 at rank 7 and 0..1 at rank 3. The low record's
  // `None` for 1..2 is rejected.
  module.merge(std::move(high), 7);
  module.merge(std::move(low), 3);
  // Copying into a vector makes the order of entries part of the comparison, not just the set of
  // ranges.
  auto entries = [](const SmallMap<TraceRange, Type> &map) {
    std::vector<std::pair<TraceRange, Type>> out;
    for (const auto &[r, t] : map) out.emplace_back(r, t);
    return out;
  };
  auto expect_same = [&](const Traces &a, const Traces &b) {
    EXPECT_EQ(entries(a.types), entries(b.types));
    EXPECT_EQ(entries(a.expected_types), entries(b.expected_types));
  };
  // Has to outlive the loop below, because the second case's predicate captures it by reference.
  const py::TextRange before_four = TraceRange{0, 4}.range();
  struct Case {
    const char *name;
    std::function<bool(py::TextRange)> keep;
    // How many `types` entries should remain. For the offset case 1..2 and 0..1 end by 4 and stay,
    // while 5..6 ends at 6 and goes, leaving 2.
    size_t types;
  };
  const Case cases[] = {
      {"every entry", [](py::TextRange) { return true; }, 3},
      {"those before an offset", [&](py::TextRange r) { return r.end <= before_four.end; }, 2},
      {"none", [](py::TextRange) { return false; }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Traces filtered = module.filtered(c.keep);
    // `retain` edits in place, so it works on a copy; `module` must stay whole for the next case.
    Traces kept = module;
    kept.retain(c.keep);
    EXPECT_EQ(kept.types.len(), c.types);
    expect_same(kept, filtered);
    for (Traces *t : {&filtered, &kept}) {
      TraceSideEffects between;
      // Covers 0..1 to 5..6 at rank 5, between the two recorders. A kept 0..1 (rank 3) must become
      // `Never`, while kept 1..2 and 5..6 (rank 7) must not change. If `retain` let ranks slip to
      // neighbouring entries, the two results would differ here even though they matched before.
      for (uint32_t k = 0; k < 6; ++k) between.types.insert(TraceRange{k, k + 1}, Type::never());
      t->merge(std::move(between), 5);
    }
    expect_same(kept, filtered);
  }
}

TEST(AnswersStateTest, PublishedLambdaParameterTypesAreReplaced) {
  PlainAnswers a(answers_test_module(), {});
  EXPECT_EQ(a.published_lambda_param_type(3), std::nullopt);
  a.publish_lambda_param_type(3, Type::none());
  // A second publication for the same parameter is allowed and overwrites the first, rather than
  // being ignored or treated as an error.
  a.publish_lambda_param_type(3, Type::any_explicit());
  EXPECT_EQ(a.published_lambda_param_type(3), Type::any_explicit());
}

// One attribute access: the definitions its lookup yields, and the number of references then
// expected in each table of the index.
struct IndexCase {
  std::string name;
  std::vector<AttrDefinition> found;
  // Whether the access comes from constructing the class. It alone separates the "class of this
  // module" and "construction here" rows: the same definition gives no entry in the first and one
  // constructor reference in the second.
  bool by_construction;
  size_t external;
  size_t constructors;
  // (module, count) of module attribute references.
  std::vector<std::pair<std::string, size_t>> module_refs;
};

TEST(AnswersStateTest, AttributeDefinitionIndex) {
  // Equal to the path of the module under test, so a class defined here is not external.
  const ModulePath here = ModulePath::memory("/m.py");
  const ModulePath other = ModulePath::memory("/other.py");
  const py::TextRange def{40, 45};
  std::vector<IndexCase> cases = {
      {"class of this module", {AttrDefinition::class_def(here, def)}, false, 0, 0, {}},
      {"class of another module", {AttrDefinition::class_def(other, def)}, false, 1, 0, {}},
      {"construction here", {AttrDefinition::class_def(here, def)}, true, 0, 1, {}},
      {"module",
       {AttrDefinition::module_def(ModuleName::from_str("os"))},
       false,
       0,
       0,
       {{"os", 1}}},
      {"dotted", {AttrDefinition::dotted("pkg.mod.attr")}, false, 0, 0, {{"pkg.mod", 1}}},
      {"undotted", {AttrDefinition::dotted("attr")}, false, 0, 0, {}},
      {"none", {AttrDefinition{}}, false, 0, 0, {}},
      {"twice",
       {AttrDefinition::class_def(other, def), AttrDefinition::class_def(other, def)},
       false,
       2,
       0,
       {}},
  };
  const Name attr("attr");
  for (const IndexCase &c : cases) {
    PlainAnswers a(answers_test_module(), {error::ErrorStyle::Delayed, false, true});
    // The empty second argument means no range is skipped, and the definitions come through a
    // callback, so the index code decides whether the lookup runs at all.
    record_attribute_definition_index(a, {}, attr, py::TextRange{1, 3}, c.by_construction,
                                      [&] { return c.found; });
    // Keeps the index locked for the rest of the iteration; `index` refers into the locked data
    // and must not outlive it.
    auto locked = a.definition_index()->lock();
    const DefinitionIndex &index = *locked;
    size_t external = 0;
    // Sums over all paths, because references are grouped by defining module. The "twice" row puts
    // both under `/other.py` and expects 2, so equal references are not merged.
    for (const auto &[path, refs] : index.external_attribute_refs) external += refs.size();
    size_t constructors = 0;
    for (const auto &[path, refs] : index.constructor_method_refs) constructors += refs.size();
    EXPECT_EQ(external, c.external) << c.name;
    EXPECT_EQ(constructors, c.constructors) << c.name;
    // Comparing the number of keys first also catches entries the row does not list, which the
    // loop below would never look up.
    EXPECT_EQ(index.module_attribute_refs.len(), c.module_refs.size()) << c.name;
    for (const auto &[module, count] : c.module_refs) {
      // References to module attributes are keyed by module and attribute name together. For
      // `pkg.mod.attr` the module is everything before the last dot; plain `attr` has no module
      // part and leaves no entry.
      const auto *refs =
          index.module_attribute_refs.get(std::make_pair(ModuleName::from_str(module), attr));
      ASSERT_NE(refs, nullptr) << c.name;
      EXPECT_EQ(refs->size(), count) << c.name;
    }
  }
}

TEST(AnswersStateTest, AttributeIndexSkipsRangesAndModulesWithoutIndex) {
  const std::vector<py::TextRange> skip = {{0, 2}, {10, 20}, {30, 31}};
  // Counts lookups, so the test can tell a lookup that never ran from one whose result was
  // discarded.
  int asked = 0;
  auto found = [&] {
    ++asked;
    return std::vector<AttrDefinition>{
        AttrDefinition::class_def(ModulePath::memory("/other.py"), {1, 2})};
  };
  PlainAnswers with(answers_test_module(), {error::ErrorStyle::Delayed, false, true});
  // Inside [10, 20): skipped before attribute lookup runs.
  record_attribute_definition_index(with, skip, Name("a"), {12, 15}, false, found);
  EXPECT_EQ(asked, 0);
  // Straddling the end of [10, 20): recorded.
  record_attribute_definition_index(with, skip, Name("a"), {18, 22}, false, found);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(with.definition_index()->lock()->external_attribute_refs.len(), 1u);
  PlainAnswers without(answers_test_module(), {});
  // 40..41 lies outside every skipped range, so only the absent index can explain why the count
  // stays at 1.
  record_attribute_definition_index(without, skip, Name("a"), {40, 41}, false, found);
  EXPECT_EQ(asked, 1);
}

TEST(AnswersStateTest, OverriddenDefinitionsKeepTheirOrderUnderEachMember) {
  const ModulePath a = ModulePath::memory("/a.py");
  const ModulePath b = ModulePath::filesystem("/b.py");
  PlainAnswers with(answers_test_module(), {error::ErrorStyle::Delayed, false, true});
  // The member at the higher offset is recorded first and gets its second ancestor last, so
  // neither sorting by position nor grouping by arrival would give the expected map.
  record_overridden_definition(with, {30, 31}, a, {1, 2});
  record_overridden_definition(with, {10, 11}, b, {3, 4});
  record_overridden_definition(with, {30, 31}, b, {5, 6});
  auto locked = with.definition_index()->lock();
  const auto &map = locked->overridden_definitions;
  ASSERT_EQ(map.len(), 2u);
  // Members in the order they were first recorded; each member's ancestors in append order.
  EXPECT_EQ(map.begin()->key, (py::TextRange{30, 31}));
  const DefinitionIndex::AncestorDefinitions *first = map.get(py::TextRange{30, 31});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, (DefinitionIndex::AncestorDefinitions{{a, {1, 2}}, {b, {5, 6}}}));
  PlainAnswers without(answers_test_module(), {});
  // Recording without an index does nothing, so callers need not check for one first.
  record_overridden_definition(without, {30, 31}, a, {1, 2});
  EXPECT_EQ(without.definition_index(), nullptr);
}

// The path alone decides. A `site-packages` directory makes even an in-memory module installed
// code, and bundled stubs are excluded whatever their path.
TEST(AnswersStateTest, OnlyUserCodeIsIndexed) {
  const std::vector<std::pair<ModulePath, bool>> cases = {
      {ModulePath::filesystem("/src/a.py"), true},
      {ModulePath::namespace_("/src/pkg"), true},
      {ModulePath::memory("/src/a.py"), true},
      {ModulePath::filesystem("/venv/lib/site-packages/a.py"), false},
      {ModulePath::memory("/venv/site-packages/pkg/a.py"), false},
      {ModulePath::bundled_typeshed("stdlib/builtins.pyi"), false},
      {ModulePath::bundled_typeshed_third_party("stubs/requests/api.pyi"), false},
      {ModulePath::bundled_third_party("pkg/a.pyi"), false},
  };
  for (const auto &[path, user] : cases)
    EXPECT_EQ(module_path_is_user_code(path), user) << path.to_string();
}

// The class checks record, in the module's definition index, the ancestor definitions each
// member overrides.
struct OverrideIndexRun {
  testing::TestModules world;
  std::shared_ptr<const Answers> main;

  // Adds the standard library and both ancestor modules before `main`, then solves only `main`.
  // The class checks run during that solve, so the index is already filled when the constructor
  // returns.
  OverrideIndexRun(std::string_view main_path, std::string_view main_text, bool index = true) {
    world.use_stdlib();
    world.add("lib", std::string(kOverrideLib));
    world.add_with_path("vendored", "/venv/lib/site-packages/vendored.py",
                        std::string(kOverrideVendored));
    AnswersOptions options;
    options.index = index;
    main = world.add_with_path("main", main_path, std::string(main_text), options);
    (void)world.solve("main");
  }

  // (ancestor module, ancestor definition start) recorded under the member defined at `at`.
  std::vector<std::pair<std::string, uint32_t>> recorded(uint32_t at) const {
    std::vector<std::pair<std::string, uint32_t>> out;
    // Requires a run built with `index` true; without one `definition_index()` is null.
    auto locked = main->definition_index()->lock();
    const auto &map = locked->overridden_definitions;
    for (const auto &[member, ancestors] : map) {
      // Members are matched by the start of their name, so `at` must be the offset of the name
      // itself, not of its `def`.
      if (member.start != at) continue;
      for (const auto &[module, range] : ancestors)
        out.emplace_back(module.as_path().filename().string(), range.start);
    }
    return out;
  }

  // The text begins with the newline after the opening delimiter. Expected offsets are searched
  // for in this same constant, so it can be edited without adjusting any numbers.
  static constexpr std::string_view kOverrideLib = R"(
class A:
    def f(self) -> int: ...
    def __init__(self) -> None: ...
    def __p(self) -> None: ...
    def g(self) -> int: ...
)";
  static constexpr std::string_view kOverrideVendored = R"(
class V:
    def f(self) -> int: ...
    def h(self) -> int: ...
)";
};

// Where `needle` starts in `text`, searching from `from`.
uint32_t offset_of(std::string_view text, std::string_view needle, size_t from = 0) {
  // `from` lets a test reach a later occurrence, such as the `f` of a second class after the one
  // in the first.
  const size_t at = text.find(needle, from);
  EXPECT_NE(at, std::string_view::npos) << needle;
  // The expectation above does not stop the test, so a missing needle is reported and an offset
  // that matches no definition is returned.
  return static_cast<uint32_t>(at);
}

using Recorded = std::vector<std::pair<std::string, uint32_t>>;

TEST(AnswersStateTest, ClassChecksRecordEveryOverriddenUserDefinition) {
  constexpr std::string_view text = R"(
from lib import A
from vendored import V

class B(A):
    def f(self) -> int: ...

class C(B, V):
    def f(self) -> int: ...
    def __init__(self) -> None: ...
    def __p(self) -> None: ...
    def h(self) -> int: ...
    def own(self) -> int: ...
)";
  OverrideIndexRun run("main.py", text);
  const std::string_view lib = OverrideIndexRun::kOverrideLib;
  const uint32_t lib_f = offset_of(lib, "f(self)");
  const uint32_t b_f = offset_of(text, "f(self)");
  // Searches that start here find the members of `C`; from the beginning of the text, `f(self)`
  // would find `B.f` instead.
  const size_t c = offset_of(text, "class C");
  // `C.f` overrides `B.f` and `A.f`, in method resolution order; `V` lives in installed packages.
  EXPECT_EQ(run.recorded(offset_of(text, "f(self)", c)),
            (Recorded{{"main.py", b_f}, {"lib.py", lib_f}}));
  // `B` derives only from `A`, so its entry has one ancestor. Recording `C.f` must not add to it.
  EXPECT_EQ(run.recorded(b_f), (Recorded{{"lib.py", lib_f}}));
  // Constructors, private names, members only an installed package defines and new members are
  // not recorded.
  for (std::string_view member : {"__init__", "__p", "h(self)", "own(self)"}) {
    EXPECT_TRUE(run.recorded(offset_of(text, member, c)).empty()) << member;
  }
}

TEST(AnswersStateTest, ClassChecksRecordNothingOutsideUserCodeOrWithoutAnIndex) {
  constexpr std::string_view text = R"(
from lib import A

class B(A):
    def g(self) -> int: ...
)";
  // The module has an index, but its path marks it as installed code, so the table exists and
  // stays empty. The next run uses the same text under a user path to show that the path is what
  // matters.
  OverrideIndexRun installed("/venv/lib/site-packages/main.py", text);
  EXPECT_EQ(installed.main->definition_index()->lock()->overridden_definitions.len(), 0u);
  OverrideIndexRun user("main.py", text);
  EXPECT_EQ(user.recorded(offset_of(text, "g(self)")),
            (Recorded{{"lib.py", offset_of(OverrideIndexRun::kOverrideLib, "g(self)")}}));
  OverrideIndexRun no_index("main.py", text, false);
  EXPECT_EQ(no_index.main->definition_index(), nullptr);
}

// --- Solutions

// Exported answers of module "m" with `n` keys, key k answering `value(k)`.
std::shared_ptr<SynthAnswers> solved_module(SynthWorld &world, uint32_t n,
                                            int64_t (*value)(uint32_t)) {
  auto m = world.add_module("m", 0, 0, false, error::ErrorStyle::Delayed, n);
  // Export keys count from 1, so key k sits at slot index k - 1.
  for (uint32_t k = 1; k <= n; ++k) {
    m->set_export(k, [k, value](SynthSolver &, auto &) { return value(k); });
  }
  SynthRun run(world, m);
  // Demanding each export computes and publishes its answer. The answers belong to the module, not
  // the run, so they are still readable after `run` is destroyed.
  for (uint32_t k = 1; k <= n; ++k) run.solver.exported(k);
  return m;
}

// Shares the module's solution data instead of copying it, so a lookup can return a pointer to the
// very object the slot holds.
Solutions<SynthExported> solutions_of(const SynthAnswers &m) {
  return Solutions<SynthExported>(m.module(), nullptr, nullptr, nullptr, m.solutions);
}

TEST(SolutionsTest, ExportedAnswersAreReadByKeyWithAndWithoutAnIndex) {
  // The two sizes sit on either side of the limit: up to 16 keys have no index, and 17 is the
  // first count that gets one. Lookups must behave the same in both.
  for (uint32_t n : {16u, 17u}) {
    SynthWorld world;
    auto m = solved_module(world, n, [](uint32_t k) { return int64_t{k} * 10; });
    const auto &entry = m->solutions->entry<ExportFamily>();
    EXPECT_EQ(entry.has_index(), n > 16);
    Solutions<SynthExported> s = solutions_of(*m);
    for (uint32_t k = 1; k <= n; ++k) {
      const int64_t *v = s.get_hashed_opt<ExportFamily>(Hashed<SynthExportKey>(SynthExportKey{k}));
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(*v, k * 10);
      // The same answer object as the module's own slot holds.
      EXPECT_EQ(v, m->solutions->slot<ExportFamily>(k).get());
    }
    // A key the module never exported yields null here; `get_hashed` treats the same situation as
    // fatal.
    EXPECT_EQ(s.get_hashed_opt<ExportFamily>(Hashed<SynthExportKey>(SynthExportKey{n + 1})),
              nullptr);
  }
}

TEST(SolutionsTest, LookupFailuresAreFatal) {
  SynthWorld world;
  // Nothing is ever solved in this world, so both export slots start out empty.
  auto m = world.add_module("m", 0, 0, false, error::ErrorStyle::Delayed, 2);
  Solutions<SynthExported> s = solutions_of(*m);
  EXPECT_DEATH(s.get_hashed_opt<ExportFamily>(Hashed<SynthExportKey>(SynthExportKey{1})),
               "solution result is unpublished");
  // Reserving without committing leaves key 2 pending, a state with its own message, distinct from
  // the unpublished key 1.
  ASSERT_TRUE(m->solutions->slot<ExportFamily>(2).reserve(AnswerBox<int64_t>::new_(1)));
  EXPECT_DEATH(s.get_hashed_opt<ExportFamily>(Hashed<SynthExportKey>(SynthExportKey{2})),
               "solution result is pending");
  // Death tests match the message as a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(s.get_hashed<ExportFamily>(Hashed<SynthExportKey>(SynthExportKey{9})),
               "Internal error: solution not found, module m, path in-memory /synthetic/m.py, "
               "key SynthExportKey\\(9\\)");
  // Key 3 maps to index 2, one past the two slots that exist.
  EXPECT_DEATH(m->solutions->slot<ExportFamily>(3),
               "no answer slot for Export at index 2; the index must come from");
  // The reservation was made in this process, not in a death test's child, so it is undone here
  // and the slot is not left pending at teardown.
  m->solutions->slot<ExportFamily>(2).rollback_reserved_if_pending();
}

// A key source that yields 1 twice with 2 in between, so comparing neighbours alone would miss the
// duplicate.
struct RepeatedKeys {
  template <class F> std::vector<SynthExportKey> keys() const {
    return {SynthExportKey{1}, SynthExportKey{2}, SynthExportKey{1}};
  }
};

TEST(SolutionsTest, RepeatedExportedKeysAreFatal) {
  EXPECT_DEATH(SolutionsData<SynthExported>::new_(RepeatedKeys{}),
               "exported solution keys must be unique");
}

// What `changed_exports` reported, as text.
struct RecordedChanges {
  std::vector<std::string> seen;
  // Reports a key that only one of the two runs has. A key present in both with different answers
  // goes to `add_key` instead, so no key should be reported through both.
  template <class F> void add_key_existence(const typename F::Key &k, const binding::NameTable *) {
    seen.push_back(fmt::format("exists {}", k.n));
  }
  template <class F> void add_key(const typename F::Key &k, const binding::NameTable *) {
    seen.push_back(fmt::format("changed {}", k.n));
  }
};

TEST(SolutionsTest, ChangedExportsBetweenRuns) {
  SynthWorld before_world;
  // Each run lives in its own world, so equal answers are separate objects and must be compared by
  // value.
  auto before = solved_module(before_world, 4, [](uint32_t k) { return int64_t{k}; });
  SynthWorld same_world;
  auto same = solved_module(same_world, 4, [](uint32_t k) { return int64_t{k}; });
  // The fixture numbers keys densely: a shorter run loses its last keys, a longer one gains.
  SynthWorld after_world;
  auto after = solved_module(after_world, 3, [](uint32_t k) { return int64_t{k == 2 ? 20 : k}; });
  SynthWorld grown_world;
  auto grown = solved_module(grown_world, 5, [](uint32_t k) { return int64_t{k}; });

  RecordedChanges nothing;
  solutions_of(*before).changed_exports(solutions_of(*same), nothing);
  EXPECT_TRUE(nothing.seen.empty());

  RecordedChanges shrunk;
  // The receiver is the earlier run and the argument the later one. Key 2 went from 2 to 20 and is
  // changed; key 4 is gone and is reported for existence only.
  solutions_of(*before).changed_exports(solutions_of(*after), shrunk);
  EXPECT_EQ(shrunk.seen, (std::vector<std::string>{"changed 2", "exists 4"}));

  RecordedChanges added;
  solutions_of(*before).changed_exports(solutions_of(*grown), added);
  EXPECT_EQ(added.seen, (std::vector<std::string>{"exists 5"}));
}

TEST(SolutionsTest, ChangedSinceAnUnfinishedRunComparesOnlyWhatItComputed) {
  // The earlier run computed keys 1 and 3 of 4 and never finished.
  SynthWorld before_world;
  auto before = before_world.add_module("m", 0, 0, false, error::ErrorStyle::Delayed, 4);
  for (uint32_t k = 1; k <= 4; ++k) {
    before->set_export(k, [k](SynthSolver &, auto &) { return int64_t{k}; });
  }
  {
    SynthRun run(before_world, before);
    // Only these two slots are published; 2 and 4 remain known keys without answers.
    run.solver.exported(1);
    run.solver.exported(3);
  }
  // Every answer of the new run differs, and it has one key more.
  SynthWorld after_world;
  auto after = solved_module(after_world, 5, [](uint32_t k) { return int64_t{k} * 100; });
  RecordedChanges changes;
  // The receiver here is the newer run, the reverse of `changed_exports`. Keys 2 and 4 exist in
  // both runs but had no earlier answer to compare, so they are not reported although they now
  // hold 200 and 400. Key 5 is new to the key set.
  solutions_of(*after).changed_since(*before->solutions, nullptr, changes);
  EXPECT_EQ(changes.seen, (std::vector<std::string>{"changed 1", "changed 3", "exists 5"}));
}

TEST(SolutionsTest, ExportedKeysAreDemandedLikeAnyOther) {
  SynthWorld world;
  auto m = world.add_module("m", 1, 0, false, error::ErrorStyle::Delayed, 1);
  // The export asks the solver for value 1 while it is being computed, so demanding the export
  // alone must solve both: 21 * 2 = 42.
  m->set_export(1, [](SynthSolver &s, auto &) { return s.value(1) * 2; });
  m->set_value(1, [](SynthSolver &, auto &) { return int64_t{21}; });
  SynthRun run(world, m);
  EXPECT_EQ(run.solver.exported(1), 42);
  EXPECT_EQ(*m->solutions->slot<ExportFamily>(1).get(), 42);
  // The value was never requested directly; its slot is filled because the export's computation
  // demanded it.
  EXPECT_EQ(*m->value_slots[0].get(), 21);
}

} // namespace
} // namespace torvane::alt
