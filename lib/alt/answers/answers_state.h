// What a module's answers hold besides its bindings, its solver and its answer slots: the
// collector that receives the errors of every published answer, the editor trace tables, the
// definition index that editor navigation reads, and the published types of lambda
// parameters. The module's `Answers` (one per module, built once by the answers step and then
// shared read-only between threads) derives from `AnswersState`; so do the synthetic answers
// of tests and benchmarks.
//
// Each mutable table sits behind its own mutex, held for one merge, insert or lookup only and
// never while another is taken. Whether the trace tables and the definition index exist is
// fixed when the answers are built: without them every write is a no-op and every query none.

#pragma once

#include "lib/alt/answers/calc_id.h"
#include "lib/alt/answers/trace.h"
#include "lib/binding/key.h"
#include "lib/error/collector.h"
#include "ordered_containers/small_map.h"
#include "python_parser/name.h"
#include "types/all.h"
#include "util/lock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane::alt {

// The number of one lambda parameter within its module (the binder's `LambdaParamId`).
using LambdaParamNumber = uint32_t;

// Where editor navigation finds references to definitions without solving the module again.
// This file fills the attribute part; the other parts belong to the editor queries.
struct DefinitionIndex {
  // (definition range, reference range)
  using RangePairs = std::vector<std::pair<py::TextRange, py::TextRange>>;
  // By the module of the class that defines the attribute; classes of other modules only.
  SmallMap<ModulePath, RangePairs> external_attribute_refs;
  // The constructor methods a class construction calls, whatever their module.
  SmallMap<ModulePath, RangePairs> constructor_method_refs;
  // References to attributes of modules, by (module, attribute).
  SmallMap<std::pair<ModuleName, Name>, std::vector<py::TextRange>> module_attribute_refs;
  // (module of the ancestor, range of the ancestor's definition)
  using AncestorDefinitions = std::vector<std::pair<ModulePath, py::TextRange>>;
  // By the range of a class member's definition: the ancestor definitions it overrides, in
  // method resolution order, `object` last.
  SmallMap<py::TextRange, AncestorDefinitions> overridden_definitions;
};

// The definition index shared by a module's answers and its solutions, reached only under its
// lock.
using SharedDefinitionIndex = Mutex<DefinitionIndex>;

// One definition that attribute lookup found for a name on a base type.
struct AttrDefinition {
  enum class Kind : uint8_t { None, Class, Module, DottedName };
  Kind kind = Kind::None;
  // Class: the module of the defining class and the definition's range there.
  std::optional<ModulePath> class_module;
  py::TextRange definition_range;
  // Module: the module the attribute lives in.
  std::optional<ModuleName> module;
  // DottedName: "pkg.mod.attr"; the part before the last "." names the module.
  std::string dotted_name;

  static AttrDefinition class_def(ModulePath module, py::TextRange range) {
    AttrDefinition d;
    d.kind = Kind::Class;
    d.class_module = std::move(module);
    d.definition_range = range;
    return d;
  }
  static AttrDefinition module_def(ModuleName module) {
    AttrDefinition d;
    d.kind = Kind::Module;
    d.module = module;
    return d;
  }
  static AttrDefinition dotted(std::string text) {
    AttrDefinition d;
    d.kind = Kind::DottedName;
    d.dotted_name = std::move(text);
    return d;
  }
};

// The candidates of an overloaded call and the position of the closest one.
struct AllOverloadTrace {
  std::vector<Callable> candidates;
  std::optional<size_t> closest;
};

class AnswersState : public AnswersBase {
public:
  struct Options {
    error::ErrorStyle style = error::ErrorStyle::Delayed;
    // The editor trace tables (the module is required at the highest level, or the step asks).
    bool traces = false;
    // The definition index (the module is required at level 2 or more).
    bool index = false;
    // What the trace tables hold.
    TraceLevel trace_level = TraceLevel::Full;
    std::shared_ptr<const error::ErrorKeeping> keeping;
  };
  AnswersState(Module module, Options options);

  // Receives the errors of every published or aliased answer.
  error::ErrorCollector &errors() const { return errors_; }
  bool has_traces() const { return keeps_traces_; }
  TraceLevel trace_level() const { return trace_level_; }
  bool has_index() const { return index_ != nullptr; }
  // The index itself, to be shared with the module's solutions (null without one).
  const std::shared_ptr<SharedDefinitionIndex> &definition_index() const { return index_; }

  // Merges the traces of the winning calculation of key `recorder` into the module's tables (a
  // range already present keeps the value of the later key, by family and then index, whatever
  // the order of the merges); drops them when the module keeps no trace tables.
  void merge_trace_side_effects(std::optional<TraceSideEffects> traces, AnyIdx recorder) const;
  // Runs `publish` (a `bool()` step that makes the answer of `recorder` visible, true when it
  // did) and, when it did, merges `traces` as above before anybody can read the tables again:
  // the trace lock is held across both. Otherwise a thread that met the answer could finish
  // the module and read its tables before the publisher's merge; the traces of a key solved on
  // another module's behalf would then go missing. Leaves `traces` alone when it did not.
  template <class P>
  bool publish_traced(std::optional<TraceSideEffects> &traces, AnyIdx recorder, P &&publish) const {
    if (!traces) return publish();
    const bool merged = publish_traced(*traces, recorder, publish);
    if (merged && keeps_traces_) traces.reset();
    return merged;
  }
  // As above for traces the caller holds: a win moves their values into the tables, and the
  // caller empties or drops what is left of them.
  template <class P>
  bool publish_traced(TraceSideEffects &traces, AnyIdx recorder, P &&publish) const {
    if (!keeps_traces_) return publish();
    auto tables = traces_.lock();
    if (!publish()) return false;
    (*tables)->merge(std::move(traces), trace_rank(recorder));
    return true;
  }

  // --- Editor queries over the trace tables; none without tables or without an entry.
  std::optional<Type> get_type_trace(py::TextRange range) const;
  // The traced expression types, to read without the lock; null without trace tables. Only for
  // a module whose every key is published: traces are merged only by a winning publish, so the
  // table no longer changes (a report reads a finished module's table expression by expression).
  const SmallMap<TraceRange, Type> *settled_type_traces() const;
  std::optional<Type> get_expected_type_trace(py::TextRange range) const;
  // The chosen signature at a call: the resolved one, or the closest candidate when it was
  // chosen.
  std::optional<Type> get_chosen_overload_trace(py::TextRange range) const;
  // Every candidate signature and the position of the first one equal to the closest.
  std::optional<AllOverloadTrace> get_all_overload_trace(py::TextRange range) const;
  // A copy of the tables (tests and reports).
  Traces traces_snapshot() const;

  // --- Published lambda parameter types (written when the key owning the lambda is stored).
  void publish_lambda_param_type(LambdaParamNumber param, Type type) const;
  std::optional<Type> published_lambda_param_type(LambdaParamNumber param) const;

  // --- Groups of keys whose passes ended unsettled (they ran out still changing, or widened a
  // loop's head to its classes): their answers come from the group's last pass, where each
  // member read some others at their previous pass, so one member solved again alone, over the
  // others' answers, need not give its answer back. Only the whole group solved again does.
  // Each entry lists the group's members of this module.
  void note_unsettled_group(std::vector<AnyIdx> members) const;
  std::vector<std::vector<AnyIdx>> unsettled_groups() const;

  // --- The definition index: runs `f` on it under its lock; false (and nothing run) when the
  // module keeps no index.
  bool with_index(const std::function<void(DefinitionIndex &)> &f) const;

  // --- Taking over an earlier run of the module on the same positions, where an edit changed
  // only the keys inside `changed`: the trace entries, lambda parameter types and definition
  // index entries `old` recorded outside that range are added to what this run recorded
  // inside it, which replaces whatever this run recorded outside (the earlier run saw every
  // key there, this one only those the changed keys read). With `ChangedReach::ToTheEnd` the
  // edit moved what follows `changed.start`: every entry that does not end before that start
  // is this run's, whatever `changed.end` says.
  enum class ChangedReach : uint8_t { InsideRange, ToTheEnd };
  void adopt_unchanged(const AnswersState &old, py::TextRange changed,
                       ChangedReach reach = ChangedReach::InsideRange) const;
  // The two halves of `adopt_unchanged`: the trace tables, from the earlier run's `earlier`
  // (taken over, not copied), and the rest from `old`.
  void adopt_traces(Traces earlier, py::TextRange changed,
                    ChangedReach reach = ChangedReach::InsideRange) const;
  void adopt_unchanged_but_traces(const AnswersState &old, py::TextRange changed,
                                  ChangedReach reach = ChangedReach::InsideRange) const;
  // The trace tables, taken out and left empty (a scratch state handing over what it gathered);
  // none without tables.
  Traces take_traces() const;
  // Before solving: the lambda parameter types `old` published, which the copied answers of
  // their lambdas would have published (those the changed keys publish again replace them).
  void adopt_lambda_param_types(const AnswersState &old) const;
  // Rewrites in place every type of the trace tables and of the published lambda parameter
  // types through `f`, which says false for a type it cannot rewrite (then the tables are left
  // partly rewritten: the caller throws these answers away). The signatures of the overload
  // traces are only checked: `f` must leave them as they are.
  bool rewrite_recorded_types(FunctionRef<bool(Type &)> f) const;

private:
  static TraceRank trace_rank(AnyIdx recorder) {
    return (TraceRank{recorder.family} << 32) | recorder.idx;
  }

  mutable error::ErrorCollector errors_;
  // Fixed at construction, so it is read without the lock: without trace tables `traces_`
  // stays empty and is never locked.
  const bool keeps_traces_;
  const TraceLevel trace_level_;
  mutable Mutex<std::optional<Traces>> traces_;
  std::shared_ptr<SharedDefinitionIndex> index_;
  mutable Mutex<SmallMap<LambdaParamNumber, Type>> lambda_param_types_;
  mutable Mutex<std::vector<std::vector<AnyIdx>>> unsettled_groups_;
};

// Records the definitions an attribute reference reaches in the module's definition index.
// `skip_ranges` are the bindings' ranges sorted by start inside which nothing is recorded;
// `completions` yields the definitions of the attribute on the base type and is only called
// when the reference is neither skipped nor the module without an index. A construction
// (`by_construction`) records its constructor methods under their module, this one included;
// other references record only classes of other modules.
void record_attribute_definition_index(
    const AnswersState &answers, std::span<const py::TextRange> skip_ranges, Name attr,
    py::TextRange reference, bool by_construction,
    const std::function<std::vector<AttrDefinition>()> &completions);

// Records that the member defined at `member` overrides the definition at `ancestor` in
// `ancestor_module`: appended, under the index's lock, to the member's list (created empty on
// first use). A no-op when the module keeps no index.
void record_overridden_definition(const AnswersState &answers, py::TextRange member,
                                  const ModulePath &ancestor_module, py::TextRange ancestor);

// Whether the editor indexes definitions of this module: user code only, neither the built-in
// stub archives nor installed packages.
bool module_path_is_user_code(const ModulePath &path);

} // namespace torvane::alt
