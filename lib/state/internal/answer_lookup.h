// The solver's view of other modules while one module's keys are solved (`alt::LookupAnswer`),
// served by the engine through the solving module's `TransactionHandle`.
//
// Solving a key of one module can demand keys of another; those are solved on the asking
// thread, through the same lookup. So a question may come from the module being solved or
// from any module reached from it: imports are resolved from, and what was read is recorded
// for, the module that asks (`from`), through a handle made for that module on the spot when
// it is not the one being solved.
//
// Another module is only ever brought to its Answers step here (bindings and empty answer
// slots): the keys needed of it are then computed by the asking thread, never by waiting for
// that module's own Solutions step, so two modules solving into each other cannot wait on each
// other.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/state/state.h"
#include "ordered_containers/small_map.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace torvane {

class TransactionHandle;

namespace analysis {

// What a module's answers are read from: its answers while in memory, else its solutions (fatal
// when both are gone). Brings the module to Answers first.
alt::AnswerProvider module_answers_provider(Transaction &transaction, const ModuleRef &module);

// The text of an exported key in the demand tree: "KeyExport(x)", "KeyClassField(3, x)",
// "KeyTParams(3)".
std::string exported_key_text(const binding::AnyExportedKey &key);

// The standard-class table of one Python environment, looked up in the standard-library stubs
// (found with `loader`) while `placeholder` is installed. Classes the stubs do not yield are
// left as markers (reading one is a fatal internal error) and remembered for the table. The
// modules the table reads are bound on `pool` first, on one worker and more as workers take
// work while none waits; a worker with none of them left calls `meanwhile` (if given) until
// they are all bound or it returns false; then the classes are solved on `pool` the same way,
// each worker with a solving state of its own. A `lazy` table looks up only the classes of
// builtins and typing at once, and the others when first read, through `transaction`: the
// transaction detaches it (`Stdlib::detach`) when it ends and completes it
// (`Stdlib::resolve_all`) before it commits.
std::shared_ptr<const Stdlib>
build_stdlib(Transaction &transaction, const std::shared_ptr<LoaderFindCache> &loader,
             SysInfo sys_info, const std::shared_ptr<const Stdlib> &placeholder,
             const ThreadPool &pool, bool lazy, const std::function<bool()> &meanwhile = nullptr);

// The standard classes ("module.Class") that `build_stdlib` could not find for this table; all
// of them for a table it did not build (the placeholder).
std::vector<std::string> missing_standard_classes(const std::shared_ptr<const Stdlib> &table);

class BinderLookup;

// Used by the one thread that solves the current module. Modules solved on that thread on its
// behalf get a handle of their own for the life of this lookup (the Solutions step): their
// reads become their own dependencies when it ends.
class AnswerLookup final : public alt::LookupAnswer {
public:
  explicit AnswerLookup(TransactionHandle &current);
  ~AnswerLookup() override;
  AnswerLookup(const AnswerLookup &) = delete;
  AnswerLookup &operator=(const AnswerLookup &) = delete;

  const void *get_module(const alt::AnswersBase &from, ModuleName module,
                         const std::optional<ModulePath> &path,
                         const binding::AnyExportedKey &key) const override;
  const alt::AnswerProvider &lookup_answers(const void *module,
                                            alt::AnswerScope &scope) const override;
  std::optional<DemandSpan> open_answer_demand(const alt::AnswersBase &from, ModuleName module,
                                               const binding::AnyExportedKey &key) const override;
  const alt::AnswerProvider *read_module(const alt::AnswersBase &from, ModuleName module,
                                         const std::optional<ModulePath> &path,
                                         const binding::AnyExportedKey &key,
                                         alt::AnswerScope &scope,
                                         std::optional<DemandSpan> &span) const override;
  alt::TargetAnswers<alt::Answers>
  lookup_target_answers(const alt::AnswersBase &module) const override;
  const binding::LookupExport *exports_for(const alt::AnswersBase &module) const override;
  uint64_t started_runs() const override;

private:
  struct Asking;
  // The handle of `module` (the current one's, or one made on first use).
  TransactionHandle &handle_of(const alt::AnswersBase &module) const;
  // The record `get_module` found, kept by identity: the handle's own copy may move when it
  // finds another module meanwhile.
  const ModuleRef &keep_found(const ModuleRef &record) const;
  // The demand tree's node for a read; `tree` is the run's.
  static DemandSpan open_demand(DemandCollector &tree, const alt::AnswersBase &from,
                                ModuleName module, const binding::AnyExportedKey &key);
  Asking &asking(const alt::AnswersBase &module) const;

  TransactionHandle *current_;
  // The current module's own export lookup: a key of it reached back from a module solved on
  // its behalf reads through it again, not through the lookup of the module it came from.
  std::unique_ptr<BinderLookup> current_binder_lookup_;
  mutable SmallMap<ModulePath, std::unique_ptr<Asking>> asking_;
  // The latest of them and its path (each stays put in its own allocation): a module solved on
  // the current one's behalf asks many times in a row.
  mutable Asking *last_asking_ = nullptr;
  mutable std::optional<ModulePath> last_asking_path_;
  // The records `get_module` handed out, by identity.
  mutable std::unordered_map<const ModuleDataMut *, ModuleRef> found_;
  // The latest of them and its entry (map nodes stay put): runs of reads go to one module.
  mutable const ModuleDataMut *last_found_ = nullptr;
  mutable const ModuleRef *last_record_ = nullptr;
};

} // namespace analysis
} // namespace torvane
