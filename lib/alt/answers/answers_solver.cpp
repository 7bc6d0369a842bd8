// The solving context: its copies, its cross-module reads and the solver's thread-state
// queries.

#include "lib/alt/answers/answers_solver.h"

#include "lib/alt/answers/context_reports.h"
#include "lib/alt/types/mro_lookup_memo.h"
#include "lib/alt/types/variance_memo.h"
#include "lib/solver/subset.h"
#include "util/check.h"
#include "util/log.h"

#include <fmt/format.h>

namespace torvane::alt {

// Everything taken by reference is kept as a bare pointer and must outlive the context and its
// copies; only the module's answers are shared. `uniques_` reads `module_answers_`, since the
// parameter has been moved from by then.
AnswersSolver::AnswersSolver(const LookupAnswer &handle,
                             std::shared_ptr<const Answers> module_answers,
                             ThreadState &thread_state, AnswerScope &answer_scope,
                             error::ErrorCollector &context_errors, const Stdlib &stdlib,
                             const binding::LookupExport *exports)
    : handle_(&handle), module_answers_(std::move(module_answers)), thread_state_(&thread_state),
      answer_scope_(&answer_scope), context_errors_(&context_errors), exports_(exports),
      uniques_(&module_answers_->solver().uniques()), recurser_(std::make_shared<Recurser>()),
      stdlib_(&stdlib), memos_(std::make_shared<MemosByModule>()) {
  use_module_memos();
}

// Finds or creates the memo entry of the current module. It must run again whenever
// `module_answers_` changes to another module, or the copy would use the old module's memos.
void AnswersSolver::use_module_memos() {
  MemoEntry &entry = (*memos_)[module_answers_.get()];
  // Neither pointer ordering before the other means that both share one owner. This works even
  // after the old answers have expired, which comparing addresses could not tell. A newly created
  // entry has no memos and is filled here too.
  if (entry.owner.owner_before(module_answers_) || module_answers_.owner_before(entry.owner) ||
      !entry.memos.enum_facts) {
    // Replacing the whole entry also empties `narrowing_bases`, so positions recorded for an
    // earlier module do not survive.
    entry = MemoEntry{module_answers_, ModuleMemos{std::make_shared<EnumFactsCache>(),
                                                   std::make_shared<MroLookupMemo>(),
                                                   std::make_shared<VarianceMemo>()}};
    // Set after the assignment, which leaves this pointer null. The address stays good when the
    // map grows, because `unordered_map` does not move its elements.
    entry.memos.narrowing_bases = &entry.narrowing_bases;
  }
  module_memos_ = entry.memos;
}

AnswersSolver::~AnswersSolver() = default;

AnswersSolver AnswersSolver::with_answer_scope(AnswerScope &scope) const {
  // The copied query adapter may still refer to the source context; `queries()` points it at the
  // copy when called.
  AnswersSolver copy = *this;
  copy.answer_scope_ = &scope;
  return copy;
}

AnswersSolver AnswersSolver::for_module(std::shared_ptr<const Answers> answers,
                                        AnswerScope &scope) const {
  AnswersSolver copy = *this;
  // The snapshot belongs to the intersection call being inferred in the asking context, so a
  // context for a key elsewhere must not inherit it.
  copy.stack_snapshot_.reset();
  copy.module_answers_ = std::move(answers);
  copy.answer_scope_ = &scope;
  copy.context_errors_ = &copy.module_answers_->errors();
  // A null result keeps the asking context's export lookup, already in the copy.
  if (const binding::LookupExport *exports = handle_->exports_for(*copy.module_answers_)) {
    copy.exports_ = exports;
  }
  copy.uniques_ = &copy.module_answers_->solver().uniques();
  copy.recurser_ = std::make_shared<Recurser>();
  // `module_answers_` here is still the asking context's. For the same module, the copied memos
  // already fit.
  if (copy.module_answers_ != module_answers_) copy.use_module_memos();
  return copy;
}

AnswersSolver AnswersSolver::for_intersection_arguments() const {
  AnswersSolver copy = *this;
  copy.stack_snapshot_ = StackSnapshot::take(thread_state_->calc_stack());
  return copy;
}

bool AnswersSolver::preserves_contextual_comprehensions() const {
  return stack_snapshot_ && stack_snapshot_->preserved_in(thread_state_->calc_stack());
}

// Tries the cheapest source first: this module's own key, then finished solutions, then a
// published slot, and only then solving the key in the other module's context.
const Type *AnswersSolver::get_from_export(ModuleName module_name,
                                           const std::optional<ModulePath> &path,
                                           std::string_view name) {
  binding::AnyExportedKey dep{binding::AnyExportedKey::Kind::KeyExport, 0, Name(name)};
  const Answers &own = answers();
  // The name is interned already (for the dependency): each table is probed with it, without
  // hashing the text again.
  auto local_lookup = [&dep](const binding::Bindings &b) -> std::optional<Idx<binding::KeyExport>> {
    std::optional<binding::NameId> id = b.names().find(dep.name);
    if (!id) return std::nullopt;
    return b.find_key(binding::KeyExport{*id});
  };
  // Without a path, even this module's own name goes through the cross-module lookup.
  if (path && module_name == own.module_name() && *path == own.module_path()) {
    std::optional<Idx<binding::KeyExport>> idx = local_lookup(bindings());
    return idx ? get_idx(*idx).answer : nullptr;
  }
  // Declared at function level so that the demand node stays open until return, covering any
  // solving done below.
  std::optional<DemandSpan> span;
  std::optional<ModuleAnswersRef> target = read_other_module(module_name, path, dep, span);
  if (!target) return nullptr;
  if (target->solutions) return solutions_export_type(*target->solutions, dep.name);
  std::optional<Idx<binding::KeyExport>> idx = local_lookup(target->answers->bindings());
  if (!idx) return nullptr;
  if (const Type *published = target->answers->slot(*idx).get()) return published;
  // The new context shares this thread's state, so a cycle through both modules shows on one
  // calculation stack. It also shares the answer scope, which keeps a provisional answer alive
  // after `there` is destroyed.
  AnswersSolver there = for_module(target->shared_answers(), answer_scope());
  return there.get_idx(*idx).answer;
}

const Type *AnswersSolver::try_get_from_export(ModuleName module_name, std::string_view name) {
  // The export table answers first, so a name the module does not export never brings its
  // answers into memory.
  if (exports_ != nullptr && !exports_->export_exists(module_name, name)) return nullptr;
  const Type *found = get_from_export(module_name, std::nullopt, name);
  // Without an export table nothing has vouched for the name, so null is then an ordinary result.
  if (found == nullptr && exports_ != nullptr) {
    TORVANE_FATAL("We should have checked Exports before calling this, {} {}", module_name,
                  exported_key_debug_text(binding::AnyExportedKey{
                      binding::AnyExportedKey::Kind::KeyExport, 0, Name(name)}));
  }
  return found;
}

void AnswersSolver::missing_foreign_key(ModuleName module,
                                        const binding::AnyExportedKey &key) const {
  const std::string message =
      fmt::format("LookupAnswer::get failed to find key, {} {} (concurrent changes?)", module,
                  exported_key_debug_text(key));
  // With a count of 1 this is fatal; from 2 on it logs and returns, so callers must still handle
  // the missing answer.
  if (handle_->started_runs() < 2) TORVANE_FATAL("{}", message);
  TORVANE_LOG_DEBUG("{}", message);
}

std::string exported_key_debug_text(const binding::AnyExportedKey &key) {
  using Kind = binding::AnyExportedKey::Kind;
  const std::string_view family = binding::exported_kind_name(key.kind);
  switch (key.kind) {
  case Kind::KeyExport:
    return fmt::format("{}({})", family, key.name.view());
  case Kind::KeyClassField:
    return fmt::format("{}({}, {})", family, key.index, key.name.view());
  // `exported_key_named` gives this kind index 0 and no name, so there is nothing to add to the
  // family name.
  case Kind::KeyDjangoRelations:
    return std::string(family);
  default:
    return fmt::format("{}({})", family, key.index);
  }
}

const AnswerProvider *LookupAnswer::read_module(const AnswersBase &from, ModuleName module,
                                                const std::optional<ModulePath> &path,
                                                const binding::AnyExportedKey &key,
                                                AnswerScope &scope,
                                                std::optional<DemandSpan> &span) const {
  // Comes first, so a module that cannot be found opens no demand node.
  const void *found = get_module(from, module, path, key);
  if (found == nullptr) return nullptr;
  // Opened before `lookup_answers`, so the work of bringing the module to its Answers step falls
  // inside the node.
  if (std::optional<DemandSpan> opened = open_answer_demand(from, module, key)) {
    span.emplace(std::move(*opened));
  }
  return &lookup_answers(found, scope);
}

// --- The solving thread.

py::TextRange AnswersSolver::current_error_range() const {
  std::optional<CalcId> top = thread_state_->calc_stack().top();
  // A range means something only within its own module, so a calculation of another module on top,
  // like an empty stack, gives the empty range at 0.
  if (top && top->same_module(answers())) return answers().key_range(top->key());
  return py::TextRange{0, 0};
}

// --- Reports and quiet questions.

Type error(AnswersSolver &, error::ErrorCollector &errors, py::TextRange range, ErrorKind kind,
           std::string message) {
  errors.builder(range, kind, std::move(message)).emit();
  return Type::any_error();
}

bool is_assignable_quietly(AnswersSolver &s, const Type &got, const Type &want) {
  // No collector is involved, and the reason for a failure is dropped with the result.
  Subset subset(s.solver(), TypeOrder(s.queries()));
  return subset.is_subset_eq(got, want).is_ok();
}

error::ErrorCollector discarding_collector(const AnswersSolver &s) {
  return error::ErrorCollector(s.module(), error::ErrorStyle::Never);
}

const Stdlib &SolvingContextAnswers::stdlib() const { return s_->stdlib(); }
// The flag lives on the thread state, so contexts for other modules on this thread read and set
// the same one.
bool SolvingContextAnswers::thread_depends_on_assumption() {
  return s_->thread_state().depends_on_assumption();
}
void SolvingContextAnswers::set_thread_depends_on_assumption(bool value) {
  s_->thread_state().set_depends_on_assumption(value);
}
bool SolvingContextAnswers::is_iterating_cycle() { return s_->is_iterating_cycle(); }

} // namespace torvane::alt
