// A small world of key families for testing and measuring the demand machinery without
// binding tables: modules whose keys are solved by test functions.
//
//   SynthWorld world;
//   auto m = world.add_module("m", 3);                 // keys 1..3 of family Value
//   m->set_value(1, [](SynthSolver &s, SynthErrors &) { return s.value(2) + 1; });
//   m->set_value(2, [](SynthSolver &s, SynthErrors &) { return 41; });
//   SynthRun run(world, m);                            // one solving run on this thread
//   run.value(1);                                      // 42
//
// Family Value (position 0) answers an integer; its solve function may demand any key of any
// module, may forward to another key of its module (the alias path), and may emit errors.
// Its placeholder is 0. Family Check (position 1) answers `EmptyAnswer`; its whole effect is
// its errors. Family Export (position 2) is solved like Value but exported: its slots live in
// the module's `SolutionsData`. Keys are numbered from 1; the slot of key i is at i - 1.

#pragma once

#include "lib/alt/answers/demand.h"
#include "lib/alt/answers/solutions.h"
#include "lib/error/collector.h"
#include "python_model/module.h"
#include "util/lock.h"

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvane::alt::testing {

class SynthSolver;
class SynthAnswers;
using SynthErrors = error::ErrorCollector;

struct SynthKey {
  uint32_t n;
  friend bool operator==(SynthKey, SynthKey) = default;
  void hash_into(VantorHasher &h) const { h.write_u32(n); }
};
struct SynthCheckKey {
  uint32_t n;
  friend bool operator==(SynthCheckKey, SynthCheckKey) = default;
  void hash_into(VantorHasher &h) const { h.write_u32(n); }
};

// What a Value key's function returns: a value, or a forward to another key of the module.
struct SynthResult {
  int64_t value = 0;
  std::optional<uint32_t> forward;
  SynthResult(int64_t v) : value(v) {} // NOLINT: implicit on purpose
  static SynthResult forward_to(uint32_t k) {
    SynthResult r(0);
    r.forward = k;
    return r;
  }
};

using ValueFn = std::function<SynthResult(SynthSolver &, SynthErrors &)>;
using CheckFn = std::function<void(SynthSolver &, SynthErrors &)>;

struct SynthBinding {
  ValueFn fn;
  // How many times the function ran (all threads).
  mutable std::atomic<uint64_t> calls{0};
};
struct SynthCheckBinding {
  CheckFn fn;
};

struct ExportFamily;
using SynthExported = FamilyList<ExportFamily>;

class SynthAnswers : public AnswersState {
public:
  SynthAnswers(Module module, uint32_t values, uint32_t checks, uint32_t exports, bool traces,
               error::ErrorStyle style);

  void set_value(uint32_t k, ValueFn fn) { value_bindings.at(k - 1).fn = std::move(fn); }
  void set_check(uint32_t k, CheckFn fn) { check_bindings.at(k - 1).fn = std::move(fn); }
  void set_export(uint32_t k, ValueFn fn) { export_bindings.at(k - 1).fn = std::move(fn); }
  uint64_t calls(uint32_t k) const { return value_bindings.at(k - 1).calls.load(); }

  Traces traces() const { return traces_snapshot(); }
  std::span<const py::TextRange> annotated_metadata_ranges() const { return metadata_ranges; }

  std::string display_key(AnyIdx key) const override {
    return fmt::format("{}({})", family_name(key.family), key.idx);
  }
  std::string debug_any_idx(AnyIdx key) const override {
    static constexpr std::string_view kKeyTypes[] = {"SynthKey", "SynthCheckKey", "SynthExportKey"};
    return fmt::format("{}({})", kKeyTypes[key.family], debug_idx(key));
  }
  std::string debug_idx(AnyIdx key) const override {
    return fmt::format("Idx {{ idx: {} }}", key.idx);
  }
  // Key i covers bytes [10 i, 10 i + 5).
  py::TextRange key_range(AnyIdx key) const override {
    return py::TextRange{key.idx * 10, key.idx * 10 + 5};
  }
  std::string debug_binding(AnyIdx key) const override {
    return fmt::format("SynthBinding({})", key.idx);
  }

  std::vector<AnswerSlot<int64_t>> value_slots;
  std::vector<SynthBinding> value_bindings;
  std::vector<AnswerSlot<EmptyAnswer>> check_slots;
  std::vector<SynthCheckBinding> check_bindings;
  std::vector<SynthBinding> export_bindings;
  // The slots of the exported family.
  std::shared_ptr<const SolutionsData<SynthExported>> solutions;
  std::vector<py::TextRange> metadata_ranges;

private:
  static std::string_view family_name(uint8_t family) {
    return family == 0 ? "Value" : family == 1 ? "Check" : "Export";
  }
};

struct ValueFamily;
struct CheckFamily;

// Whether the Value and Export families let a driven pass keep a member's answer of the pass
// before (and call two equal answers the same value). Off unless a test turns it on
// (`KeptAnswers`), so that the other tests count every calculation of the passes.
inline std::atomic<bool> synth_keeps_answers{false};
class KeptAnswers {
public:
  explicit KeptAnswers(bool on = true) : was_(synth_keeps_answers.exchange(on)) {}
  ~KeptAnswers() { synth_keeps_answers.store(was_); }
  KeptAnswers(const KeptAnswers &) = delete;
  KeptAnswers &operator=(const KeptAnswers &) = delete;

private:
  bool was_;
};
// Added to a Value answer finished against the placeholder its group handed out where the
// recursion was cut, as a real answer is finished against what its readers made of the
// placeholder (0: finished unchanged).
inline std::atomic<int64_t> synth_cut_mark{0};
class CutMark {
public:
  explicit CutMark(int64_t mark) : was_(synth_cut_mark.exchange(mark)) {}
  ~CutMark() { synth_cut_mark.store(was_); }
  CutMark(const CutMark &) = delete;
  CutMark &operator=(const CutMark &) = delete;

private:
  int64_t was_;
};
inline AnswerSameness synth_compare(int64_t a, int64_t b) {
  return AnswerSameness{a == b, a == b && synth_keeps_answers.load(std::memory_order_relaxed)};
}

// The modules of a test, by name; a module can be marked solved (its answers no longer held).
class SynthWorld {
public:
  std::shared_ptr<SynthAnswers> add_module(std::string_view name, uint32_t values,
                                           uint32_t checks = 0, bool traces = false,
                                           error::ErrorStyle style = error::ErrorStyle::Delayed,
                                           uint32_t exports = 0) {
    Module module = Module::new_(ModuleName::from_str(name),
                                 ModulePath::memory(fmt::format("/synthetic/{}.py", name)),
                                 std::make_shared<const std::string>(std::string(2000, ' ')));
    auto answers = std::make_shared<SynthAnswers>(module, values, checks, exports, traces, style);
    state_.lock()->modules[std::string(name)] = answers;
    return answers;
  }
  std::shared_ptr<const SynthAnswers> find(ModuleName name) const {
    auto state = state_.lock();
    auto it = state->modules.find(std::string(name.as_str()));
    return it == state->modules.end() ? nullptr : it->second;
  }
  void mark_solved(std::string_view name) { state_.lock()->solved.emplace_back(name); }
  // Lets go of the module's answers, as the engine does once a module is finished.
  void forget(std::string_view name) { state_.lock()->modules.erase(std::string(name)); }
  bool is_solved(ModuleName name) const {
    auto state = state_.lock();
    for (const auto &s : state->solved) {
      if (s == name.as_str()) return true;
    }
    return false;
  }

private:
  struct State {
    std::map<std::string, std::shared_ptr<SynthAnswers>> modules;
    std::vector<std::string> solved;
  };
  mutable Mutex<State> state_;
};

class SynthSolver {
public:
  using Families = FamilyList<ValueFamily, CheckFamily, ExportFamily>;
  using ModuleAnswers = SynthAnswers;

  SynthSolver(const SynthWorld &world, std::shared_ptr<const SynthAnswers> answers, ThreadState &ts,
              AnswerScope &scope, error::ErrorCollector &context_errors)
      : world_(&world), answers_(std::move(answers)), ts_(&ts), scope_(&scope),
        context_errors_(&context_errors) {}

  const SynthAnswers &answers() const { return *answers_; }
  const std::shared_ptr<const SynthAnswers> &module_answers() const { return answers_; }
  ThreadState &thread_state() const { return *ts_; }
  AnswerScope &answer_scope() const { return *scope_; }
  error::ErrorCollector &context_errors() const { return *context_errors_; }
  SynthSolver with_answer_scope(AnswerScope &scope) const {
    SynthSolver copy = *this;
    copy.scope_ = &scope;
    return copy;
  }
  TargetAnswers<SynthAnswers> lookup_target_answers(const AnswersBase &module) const {
    if (world_->is_solved(module.module_name())) return {TargetAnswersKind::Solved, nullptr};
    auto found = world_->find(module.module_name());
    if (!found) return {TargetAnswersKind::Missing, nullptr};
    return {TargetAnswersKind::Found, found};
  }
  SynthSolver for_module(std::shared_ptr<const SynthAnswers> answers, AnswerScope &scope) const {
    SynthSolver copy = *this;
    copy.answers_ = std::move(answers);
    copy.scope_ = &scope;
    copy.context_errors_ = &copy.answers_->errors();
    return copy;
  }

  // The answer of Value key k of this module.
  int64_t value(uint32_t k);
  ForceResult<int64_t> force_value(uint32_t k);
  // The answer of Value key k of another module, solved on this thread (same thread state
  // and scope).
  int64_t value_in(std::string_view module, uint32_t k);
  void check(uint32_t k);
  // The answer of Export key k of this module.
  int64_t exported(uint32_t k);

private:
  const SynthWorld *world_;
  std::shared_ptr<const SynthAnswers> answers_;
  ThreadState *ts_;
  AnswerScope *scope_;
  error::ErrorCollector *context_errors_;
};

struct ValueFamily : FamilyDefaults {
  using Key = SynthKey;
  using Binding = SynthBinding;
  using Answer = int64_t;
  static constexpr uint8_t kFamily = 0;
  static constexpr std::string_view kName = "Value";
  static constexpr std::string_view kAnswerTypeName = "i64";
  static constexpr bool kDeepForce = false;
  static constexpr bool kHoldsTypes = true;

  static const Binding &binding(const SynthAnswers &m, Idx<Key> idx) {
    TORVANE_CHECK(idx.position() < m.value_bindings.size(), "key lacking binding");
    return m.value_bindings[idx.position()];
  }
  static const AnswerSlot<Answer> &slot(const SynthAnswers &m, Idx<Key> idx) {
    if (idx.position() >= m.value_slots.size()) missing_answer_slot(kName, idx.position());
    return m.value_slots[idx.position()];
  }
  static py::TextRange error_range(const SynthSolver &s, Idx<Key> idx, const Binding &) {
    return s.answers().key_range(AnyIdx{kFamily, idx.idx()});
  }
  static SolveResult<ValueFamily> solve(SynthSolver &s, Idx<Key>, const Binding &b, py::TextRange,
                                        error::ErrorCollector &errors) {
    b.calls.fetch_add(1, std::memory_order_relaxed);
    SynthResult r = b.fn(s, errors);
    if (r.forward) return SolveResult<ValueFamily>::forward_to(Idx<Key>::new_(*r.forward));
    return SolveResult<ValueFamily>::of(r.value);
  }
  static Answer placeholder(SynthSolver &, Idx<Key>, const Binding &, Var &) { return 0; }
  static void sanitize_answer_vars(SynthSolver &, const Answer &, py::TextRange,
                                   error::ErrorCollector &) {}
  static void force_answer(SynthSolver &, Answer &) {}
  static bool answers_equal(const Answer &a, const Answer &b) { return a == b; }
  static AnswerSameness compare_answers(const Answer &a, const Answer &b) {
    return synth_compare(a, b);
  }
  static bool keeps_answers() { return synth_keeps_answers.load(std::memory_order_relaxed); }
  template <class S> static Answer finalize_recursive_answer(S &, Var, Answer answer) {
    return answer + synth_cut_mark.load(std::memory_order_relaxed);
  }
  static std::string display_answer(const Answer &a) { return std::to_string(a); }
  static std::string debug_answer(const Answer &a) { return std::to_string(a); }
};

struct CheckFamily : FamilyDefaults {
  using Key = SynthCheckKey;
  using Binding = SynthCheckBinding;
  using Answer = EmptyAnswer;
  static constexpr uint8_t kFamily = 1;
  static constexpr std::string_view kName = "Check";
  static constexpr std::string_view kAnswerTypeName = "EmptyAnswer";
  static constexpr bool kDeepForce = false;
  static constexpr bool kHoldsTypes = false;

  static const Binding &binding(const SynthAnswers &m, Idx<Key> idx) {
    TORVANE_CHECK(idx.position() < m.check_bindings.size(), "key lacking binding");
    return m.check_bindings[idx.position()];
  }
  static const AnswerSlot<Answer> &slot(const SynthAnswers &m, Idx<Key> idx) {
    if (idx.position() >= m.check_slots.size()) missing_answer_slot(kName, idx.position());
    return m.check_slots[idx.position()];
  }
  static py::TextRange error_range(const SynthSolver &s, Idx<Key> idx, const Binding &) {
    return s.answers().key_range(AnyIdx{kFamily, idx.idx()});
  }
  static SolveResult<CheckFamily> solve(SynthSolver &s, Idx<Key>, const Binding &b, py::TextRange,
                                        error::ErrorCollector &errors) {
    if (b.fn) b.fn(s, errors);
    return SolveResult<CheckFamily>::of(EmptyAnswer{});
  }
  static Answer placeholder(SynthSolver &, Idx<Key>, const Binding &, Var &) { return {}; }
  static void sanitize_answer_vars(SynthSolver &, const Answer &, py::TextRange,
                                   error::ErrorCollector &) {}
  static void force_answer(SynthSolver &, Answer &) {}
  static bool answers_equal(const Answer &, const Answer &) { return true; }
  static bool keeps_answers() { return synth_keeps_answers.load(std::memory_order_relaxed); }
  static std::string display_answer(const Answer &) { return "EmptyAnswer"; }
  static std::string debug_answer(const Answer &) { return "EmptyAnswer"; }
};

// Family Export (position 2): like Value, but its slots live in the module's exported table.
struct SynthExportKey {
  uint32_t n;
  friend bool operator==(SynthExportKey, SynthExportKey) = default;
  void hash_into(VantorHasher &h) const { h.write_u32(n); }
};

struct ExportFamily : FamilyDefaults {
  using Key = SynthExportKey;
  using Binding = SynthBinding;
  using Answer = int64_t;
  static constexpr uint8_t kFamily = 2;
  static constexpr std::string_view kName = "Export";
  static constexpr std::string_view kAnswerTypeName = "i64";
  static constexpr bool kDeepForce = true;
  static constexpr bool kHoldsTypes = true;

  static const Binding &binding(const SynthAnswers &m, Idx<Key> idx) {
    TORVANE_CHECK(idx.position() < m.export_bindings.size(), "key lacking binding");
    return m.export_bindings[idx.position()];
  }
  static const AnswerSlot<Answer> &slot(const SynthAnswers &m, Idx<Key> idx) {
    return m.solutions->slot<ExportFamily>(idx.idx());
  }
  static py::TextRange error_range(const SynthSolver &s, Idx<Key> idx, const Binding &) {
    return s.answers().key_range(AnyIdx{kFamily, idx.idx()});
  }
  static SolveResult<ExportFamily> solve(SynthSolver &s, Idx<Key>, const Binding &b, py::TextRange,
                                         error::ErrorCollector &errors) {
    b.calls.fetch_add(1, std::memory_order_relaxed);
    return SolveResult<ExportFamily>::of(b.fn(s, errors).value);
  }
  static Answer placeholder(SynthSolver &, Idx<Key>, const Binding &, Var &) { return 0; }
  static void sanitize_answer_vars(SynthSolver &, const Answer &, py::TextRange,
                                   error::ErrorCollector &) {}
  static void force_answer(SynthSolver &, Answer &) {}
  static bool answers_equal(const Answer &a, const Answer &b) { return a == b; }
  static AnswerSameness compare_answers(const Answer &a, const Answer &b) {
    return synth_compare(a, b);
  }
  static bool keeps_answers() { return synth_keeps_answers.load(std::memory_order_relaxed); }
  static bool exported_answers_equal(const Answer &a, const Answer &b, TypeEqCtx &) {
    return a == b;
  }
  static std::string display_answer(const Answer &a) { return std::to_string(a); }
  static std::string debug_answer(const Answer &a) { return std::to_string(a); }
  static std::string debug_key(const Key &k) { return fmt::format("SynthExportKey({})", k.n); }
};

// The keys of the exported family, for `SolutionsData::new_`.
struct SynthExportKeys {
  uint32_t count;
  template <class F> std::vector<SynthExportKey> keys() const {
    std::vector<SynthExportKey> out;
    for (uint32_t k = 1; k <= count; ++k) out.push_back(SynthExportKey{k});
    return out;
  }
};

inline SynthAnswers::SynthAnswers(Module module, uint32_t values, uint32_t checks, uint32_t exports,
                                  bool traces, error::ErrorStyle style)
    : AnswersState(module, Options{style, traces, false}), value_slots(values),
      value_bindings(values), check_slots(checks), check_bindings(checks), export_bindings(exports),
      solutions(SolutionsData<SynthExported>::new_(SynthExportKeys{exports})) {}

inline ForceResult<int64_t> SynthSolver::force_value(uint32_t k) {
  return force_idx<ValueFamily>(*this, Idx<SynthKey>::new_(k));
}
inline int64_t SynthSolver::value(uint32_t k) { return *force_value(k); }
inline int64_t SynthSolver::value_in(std::string_view module, uint32_t k) {
  auto target = world_->find(ModuleName::from_str(module));
  TORVANE_CHECK(target != nullptr, "no synthetic module {}", module);
  SynthSolver other = for_module(target, *scope_);
  return other.value(k);
}
inline int64_t SynthSolver::exported(uint32_t k) {
  return *force_idx<ExportFamily>(*this, Idx<SynthExportKey>::new_(k));
}
inline void SynthSolver::check(uint32_t k) {
  force_idx<CheckFamily>(*this, Idx<SynthCheckKey>::new_(k));
}

// One solving run on the calling thread: a thread state, a scope and a context error
// collector, as the engine makes them for one module's solutions step.
class SynthRun {
public:
  SynthRun(const SynthWorld &world, std::shared_ptr<const SynthAnswers> answers,
           std::optional<uint32_t> depth_limit = std::nullopt,
           std::optional<RecursionOverflowHandler> handler = std::nullopt)
      : ts(depth_limit, handler), context_errors(answers->module(), error::ErrorStyle::Delayed),
        solver(world, std::move(answers), ts, scope, context_errors) {}

  int64_t value(uint32_t k) { return solver.value(k); }
  ForceResult<int64_t> force_value(uint32_t k) { return solver.force_value(k); }
  void check(uint32_t k) { solver.check(k); }

  ThreadState ts;
  AnswerScope scope;
  error::ErrorCollector context_errors;
  SynthSolver solver;
};

} // namespace torvane::alt::testing
