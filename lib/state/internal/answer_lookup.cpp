#include "lib/state/internal/answer_lookup.h"

#include "lib/state/handle.h"
#include "types/stdlib.h"
#include "util/check.h"
#include "util/log.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace torvane::analysis {

AnyExportedKey engine_key(const binding::AnyExportedKey &key) {
  // Both enumerations list the exported families in the same order.
  static_assert(static_cast<int>(AnyExportedKey::Kind::KeyTypeAlias) ==
                static_cast<int>(binding::AnyExportedKey::Kind::KeyTypeAlias));
  static_assert(static_cast<int>(AnyExportedKey::Kind::KeyExport) ==
                static_cast<int>(binding::AnyExportedKey::Kind::KeyExport));
  return AnyExportedKey{static_cast<AnyExportedKey::Kind>(key.kind), key.index, key.name};
}

alt::ModuleAnswersRef module_answers_ref(Transaction &transaction, const ModuleRef &module) {
  transaction.demand(module, Step::Answers);
  const StepsMut &steps = module->state.steps;
  if (std::shared_ptr<const ModuleAnswers> answers = steps.answers.get()) {
    return alt::ModuleAnswersRef{answers->answers, nullptr};
  }
  if (std::shared_ptr<const ModuleSolutions> solutions = steps.solutions.get()) {
    return alt::ModuleAnswersRef{nullptr, solutions->solutions};
  }
  TORVANE_FATAL("answers evicted implies solutions exist");
}

std::optional<alt::ModuleAnswersRef>
AnswerLookup::get_module(const alt::AnswersBase &from, ModuleName module,
                         const std::optional<ModulePath> &path,
                         const binding::AnyExportedKey &key) const {
  Transaction &transaction = current_->transaction();
  const ModuleDep dep = ModuleDep::exported_key(engine_key(key));
  const ModuleRef &current = current_->module_data();
  auto lookup = [&](TransactionHandle &asking) -> std::optional<alt::ModuleAnswersRef> {
    FindingOrError<ModuleRef> found = asking.get_module(module, path ? &*path : nullptr, dep);
    const ModuleRef *record = found.finding();
    if (record == nullptr) return std::nullopt;
    return module_answers_ref(transaction, *record);
  };
  if (from.module_name() == current->handle.module() &&
      from.module_path() == current->handle.path()) {
    return lookup(*current_);
  }
  // A module solved on this thread on behalf of the current one: its imports are its own, and
  // what it reads becomes its own dependency when this handle is released.
  Handle asking_handle(ModuleNameWithKind{from.module_name()}, from.module_path(),
                       current->handle.sys_info());
  auto [asking_record, created] =
      transaction.get_module_ex(asking_handle, transaction.default_require());
  TransactionHandle asking(transaction, asking_record);
  return lookup(asking);
}

alt::TargetAnswers<alt::Answers>
AnswerLookup::lookup_target_answers(const alt::AnswersBase &module) const {
  using Kind = alt::TargetAnswersKind;
  const ModulePath path = module.module_path();
  const ModuleRef &current = current_->module_data();
  if (module.module_name() == current->handle.module() && path == current->handle.path()) {
    // The module being solved: no dependency on itself.
    if (std::shared_ptr<const ModuleAnswers> answers = current->state.steps.answers.get()) {
      return {Kind::Found, answers->answers};
    }
    return {Kind::Missing, nullptr};
  }
  FindingOrError<ModuleRef> found =
      current_->get_module(module.module_name(), &path, ModuleDep::exists());
  const ModuleRef *record = found.finding();
  if (record == nullptr) return {Kind::Missing, nullptr};
  const StepsMut &steps = (*record)->state.steps;
  if (std::shared_ptr<const ModuleAnswers> answers = steps.answers.get()) {
    return {Kind::Found, answers->answers};
  }
  if (steps.solutions.has() && steps.last() == Step::Solutions) return {Kind::Solved, nullptr};
  return {Kind::Missing, nullptr};
}

} // namespace torvane::analysis

namespace torvane::analysis {

namespace {

// The record of a standard-library module, found without an importing module.
std::optional<ModuleRef> stdlib_module(Transaction &transaction, LoaderFindCache &loader,
                                       SysInfo sys_info, ModuleName module) {
  ModuleFinding found = loader.find_import(module, nullptr, &transaction.file_stats());
  const ModulePath *path = found.finding();
  if (path == nullptr) return std::nullopt;
  Handle handle(ModuleNameWithKind{module}, *path, sys_info);
  return transaction.get_module_ex(handle, transaction.default_require()).first;
}

} // namespace

std::shared_ptr<const Stdlib> build_stdlib(Transaction &transaction, LoaderFindCache &loader,
                                           SysInfo sys_info, const Stdlib &placeholder) {
  std::vector<std::string> missing;
  size_t asked = 0;
  // One solving state for every lookup of the table.
  alt::ThreadState thread_state;
  auto lookup_class = [&](ModuleName module,
                          const Name &name) -> std::optional<std::pair<Class, Arc<TParams>>> {
    auto found = [&]() -> std::optional<std::pair<Class, Arc<TParams>>> {
      std::optional<ModuleRef> record = stdlib_module(transaction, loader, sys_info, module);
      if (!record) return std::nullopt;
      alt::ModuleAnswersRef ref = module_answers_ref(transaction, *record);
      // A module whose answers are gone cannot be asked by name; the standard library is
      // solved on demand only, so its answers are still there.
      if (!ref.answers) return std::nullopt;
      const binding::Bindings &bindings = ref.answers->bindings();
      std::optional<binding::NameId> id = bindings.names().find(name.view());
      if (!id) return std::nullopt;
      std::optional<Idx<binding::KeyExport>> idx = bindings.key_to_idx_hashed_opt(
          Hashed<const binding::KeyExport &>(binding::KeyExport{*id}));
      if (!idx) return std::nullopt;
      TransactionHandle handle(transaction, *record);
      AnswerLookup lookup(handle);
      alt::AnswerScope scope;
      alt::AnswersSolver solver(lookup, ref.answers, thread_state, scope, ref.answers->errors(),
                                placeholder);
      const Type *type = solver.get_idx(*idx).answer;
      if (type == nullptr || !type->is(TypeKind::ClassDef)) return std::nullopt;
      Class cls(type->shared_record<TypeKind::ClassDef>());
      const PrecomputedTParams &source = cls.tparams_source();
      switch (source.kind) {
      case PrecomputedTParams::Kind::NotGeneric:
        return std::pair<Class, Arc<TParams>>(std::move(cls), nullptr);
      case PrecomputedTParams::Kind::Precomputed:
        return std::pair<Class, Arc<TParams>>(std::move(cls), source.tparams);
      case PrecomputedTParams::Kind::FromBinding:
        break;
      }
      std::optional<Idx<binding::KeyTParams>> tparams_idx = bindings.key_to_idx_hashed_opt(
          Hashed<const binding::KeyTParams &>(binding::KeyTParams{cls.index()}));
      if (!tparams_idx) return std::nullopt;
      const Arc<TParams> *tparams = solver.get_idx(*tparams_idx).answer;
      if (tparams == nullptr) return std::nullopt;
      return std::pair<Class, Arc<TParams>>(std::move(cls), *tparams);
    }();
    ++asked;
    if (!found) missing.push_back(fmt::format("{}.{}", module, name.view()));
    return found;
  };
  auto lookup_location = [&](ModuleName module,
                             const Name &name) -> std::optional<std::pair<Module, TextRange>> {
    std::optional<ModuleRef> record = stdlib_module(transaction, loader, sys_info, module);
    if (!record) return std::nullopt;
    std::shared_ptr<const Exports> exports = transaction.lookup_export(*record);
    std::shared_ptr<const Load> load = (*record)->state.steps.load.get();
    if (!load) return std::nullopt;
    TransactionHandle handle(transaction, *record);
    const ExportLocation *location = exports->exports(handle)->get(name);
    if (location == nullptr || !location->is_defined()) return std::nullopt;
    return std::pair<Module, TextRange>(load->module, location->defined.range);
  };
  auto table = std::make_shared<const Stdlib>(Stdlib::new_with_bootstrapping(
      /*bootstrapping=*/true, sys_info.version(), lookup_class, lookup_location));
  // Missing classes are kept as markers: reading one is the bootstrapping internal error, with
  // the class named. None found at all means class definitions are not analysed into classes
  // yet, which every module's own diagnostics already report.
  if (!missing.empty() && missing.size() == asked) {
    TORVANE_LOG_DEBUG("no standard class was found in the standard-library stubs");
  } else if (!missing.empty()) {
    TORVANE_LOG_WARN("standard classes not found in the standard-library stubs: {}",
                     fmt::join(missing, ", "));
  }
  return table;
}

} // namespace torvane::analysis
