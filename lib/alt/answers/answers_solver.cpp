// The solving context: its copies, its cross-module reads and the solver's thread-state
// queries.

#include "lib/alt/answers/answers_solver.h"

#include "lib/alt/class/lookup.h"
#include "util/check.h"
#include "util/log.h"

#include <fmt/format.h>

namespace torvane::alt {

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

void AnswersSolver::use_module_memos() {
  ModuleMemos &memos = (*memos_)[module_answers_.get()];
  if (memos.owner.owner_before(module_answers_) || module_answers_.owner_before(memos.owner) ||
      !memos.enum_facts) {
    memos = ModuleMemos{module_answers_, std::make_shared<EnumFactsCache>(),
                        std::make_shared<MroLookupMemo>()};
  }
  enum_facts_ = memos.enum_facts;
  mro_lookup_memo_ = memos.mro_lookup_memo;
}

AnswersSolver::~AnswersSolver() = default;

AnswersSolver AnswersSolver::with_answer_scope(AnswerScope &scope) const {
  AnswersSolver copy = *this;
  copy.answer_scope_ = &scope;
  return copy;
}

AnswersSolver AnswersSolver::for_module(std::shared_ptr<const Answers> answers,
                                        AnswerScope &scope) const {
  AnswersSolver copy = *this;
  copy.stack_snapshot_.reset();
  copy.module_answers_ = std::move(answers);
  copy.answer_scope_ = &scope;
  copy.context_errors_ = &copy.module_answers_->errors();
  if (const binding::LookupExport *exports = handle_->exports_for(*copy.module_answers_)) {
    copy.exports_ = exports;
  }
  copy.uniques_ = &copy.module_answers_->solver().uniques();
  copy.recurser_ = std::make_shared<Recurser>();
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

const Type *AnswersSolver::get_from_export(ModuleName module_name,
                                           const std::optional<ModulePath> &path,
                                           std::string_view name) {
  binding::AnyExportedKey dep{binding::AnyExportedKey::Kind::KeyExport, 0, Name(name)};
  const Answers &own = answers();
  auto local_lookup = [](const binding::Bindings &b,
                         std::string_view text) -> std::optional<Idx<binding::KeyExport>> {
    std::optional<binding::NameId> id = b.names().find(text);
    if (!id) return std::nullopt;
    return b.find_key(binding::KeyExport{*id});
  };
  if (path && module_name == own.module_name() && *path == own.module_path()) {
    std::optional<Idx<binding::KeyExport>> idx = local_lookup(bindings(), name);
    return idx ? get_idx(*idx).answer : nullptr;
  }
  std::optional<DemandSpan> span;
  std::optional<ModuleAnswersRef> target = read_other_module(module_name, path, dep, span);
  if (!target) return nullptr;
  if (target->solutions) return solutions_export_type(*target->solutions, name);
  std::optional<Idx<binding::KeyExport>> idx = local_lookup(target->answers->bindings(), name);
  if (!idx) return nullptr;
  if (const Type *published = target->answers->slot(*idx).get()) return published;
  AnswersSolver there = for_module(target->shared_answers(), answer_scope());
  return there.get_idx(*idx).answer;
}

const Type *AnswersSolver::try_get_from_export(ModuleName module_name, std::string_view name) {
  // The export table answers first, so a name the module does not export never brings its
  // answers into memory.
  if (exports_ != nullptr && !exports_->export_exists(module_name, name)) return nullptr;
  const Type *found = get_from_export(module_name, std::nullopt, name);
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
  case Kind::KeyDjangoRelations:
    return std::string(family);
  default:
    return fmt::format("{}({})", family, key.index);
  }
}

std::optional<ModuleAnswersRef>
AnswersSolver::read_other_module(ModuleName module, const std::optional<ModulePath> &path,
                                 const binding::AnyExportedKey &dep,
                                 std::optional<DemandSpan> &span) {
  const Answers &own = answers();
  const void *found = handle_->get_module(own, module, path, dep);
  if (found == nullptr) return std::nullopt;
  if (std::optional<DemandSpan> opened = handle_->open_answer_demand(own, module, dep)) {
    span.emplace(std::move(*opened));
  }
  return ModuleAnswersRef::of(handle_->lookup_answers(found, answer_scope()));
}

namespace {

// Where the class's module stands, read for `dep`: this module's answers, another module's
// live answers, or its solutions once it is finished. None when the module is unknown.
std::optional<ModuleAnswersRef> module_of_class(AnswersSolver &s, const Class &cls,
                                                const binding::AnyExportedKey &dep,
                                                std::optional<DemandSpan> &span) {
  const Answers &own = s.answers();
  if (cls.module_name() == own.module_name() && cls.module().path() == own.module_path()) {
    ModuleAnswersRef here;
    here.answers = &own;
    return here;
  }
  return s.read_other_module(cls.module_name(), cls.module().path(), dep, span);
}

} // namespace

std::shared_ptr<const ClassField> AnswersSolver::get_declared_class_field(const Class &cls,
                                                                          const Name &name) {
  binding::AnyExportedKey dep{binding::AnyExportedKey::Kind::KeyClassField, cls.index().value,
                              name};
  std::optional<DemandSpan> span;
  std::optional<ModuleAnswersRef> where = module_of_class(*this, cls, dep, span);
  if (!where) return nullptr;
  if (where->solutions) {
    const std::shared_ptr<const ClassField> *field =
        solutions_class_field(*where->solutions, cls.index(), name);
    return field ? *field : nullptr;
  }
  if (!where->answers) return nullptr;
  const binding::Bindings &b = where->answers->bindings();
  std::optional<Idx<binding::KeyClassField>> idx = b.class_field_key(cls.index(), name);
  if (!idx) return nullptr;
  if (where->answers == &answers()) return *get_idx(*idx);
  if (const auto *published = where->answers->slot(*idx).get()) return *published;
  AnswersSolver there = for_module(where->shared_answers(), answer_scope());
  return *there.get_idx(*idx);
}

std::vector<Name> AnswersSolver::get_declared_class_field_names(const Class &cls) {
  binding::AnyExportedKey dep{binding::AnyExportedKey::Kind::KeyClassField, cls.index().value, {}};
  std::optional<DemandSpan> span;
  std::optional<ModuleAnswersRef> where = module_of_class(*this, cls, dep, span);
  std::vector<Name> out;
  if (!where) return out;
  if (where->solutions) return solutions_class_field_names(*where->solutions, cls.index());
  if (!where->answers) return out;
  const binding::Bindings &b = where->answers->bindings();
  const auto &classes = b.metadata().classes;
  if (cls.index().value >= classes.size()) return out;
  const auto &declared = classes[cls.index().value];
  out.reserve(declared.size());
  for (const auto &entry : declared) out.push_back(b.names().name(entry.key));
  return out;
}

// --- Queries of the assignability checker.

py::TextRange AnswersSolver::current_error_range() const {
  std::optional<CalcId> top = thread_state_->calc_stack().top();
  if (top && top->same_module(answers())) return answers().key_range(top->key());
  return py::TextRange{0, 0};
}

bool AnswersSolver::thread_depends_on_assumption() {
  return thread_state_->depends_on_assumption();
}
void AnswersSolver::set_thread_depends_on_assumption(bool value) {
  thread_state_->set_depends_on_assumption(value);
}
bool AnswersSolver::is_iterating_cycle() { return thread_state_->calc_stack().has_scc(); }

} // namespace torvane::alt
