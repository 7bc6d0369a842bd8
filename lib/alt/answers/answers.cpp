/*
 * Builds one module's answer state from its binding table and reads results back out. The
 * constructor sizes the plain slot tables and the exported table from the same bindings, so an
 * `Idx` of the bindings also names an answer slot. Editor queries read those slots directly.
 * `into_solutions` passes the exported table, with the names and class metadata, to a record that
 * the `solutions_*` functions search by name. The display overrides turn a family number and index
 * back into typed keys of the bindings.
 */
#include "lib/alt/answers/answers.h"

#include "lib/alt/answers/answers_solver.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// The keys of each exported family in Idx order, for the exported table.
struct BindingsExportKeys {
  // Borrowed, so this must not be used once the bindings are gone.
  const binding::Bindings *bindings;
  template <class F> std::vector<typename F::Key> keys() const {
    const auto &index = bindings->keys<typename F::Key>();
    std::vector<typename F::Key> out;
    out.reserve(index.len());
    // Indexes start at 1: three keys are read as 1, 2, 3 and land at positions 0, 1, 2 of `out`.
    for (uint32_t i = 1; i <= index.len(); ++i) {
      out.push_back(index.idx_to_key(Idx<typename F::Key>::new_(i)));
    }
    return out;
  }
};

} // namespace

// The base class is initialised first, so it reads `bindings` before `bindings_` moves from it.
// `exported_` must stay declared after `bindings_`, because its initialiser reads that member.
Answers::Answers(std::shared_ptr<const binding::Bindings> bindings, const AnswersOptions &options)
    : AnswersState(bindings->module(), Options{options.error_style, options.traces, options.index,
                                               options.trace_level, options.error_keeping}),
      bindings_(std::move(bindings)), solver_(options.solver),
      exported_(ExportedTable::new_(BindingsExportKeys{bindings_.get()})) {
// Expands once per family. Exported families (E true) are skipped because their answers live in
// `exported_`.
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  if constexpr (!E) {                                                                              \
    slot_table<binding::K>() = SlotTable<binding::K>(bindings_->keys<binding::K>().len());         \
  }
#include "lib/binding/key_kinds.def"
}

std::shared_ptr<Answers> Answers::new_(std::shared_ptr<const binding::Bindings> bindings,
                                       const AnswersOptions &options) {
  return std::make_shared<Answers>(std::move(bindings), options);
}

// The exported table goes over as a shared pointer, so no answer is copied here.
std::shared_ptr<const ModuleSolutions> Answers::into_solutions() const {
  // The record keeps no errors: the engine keeps every error of a module once, in its own
  // step results (the solving errors are taken out of the collector before this), and a
  // finished module lives to the end of the run.
  static const auto kNoErrors = std::make_shared<const std::vector<error::Error>>();
  // The name table and the declared class members outlive the bindings: other modules and
  // the next run read the exported keys by the texts of their names.
  return std::make_shared<const ModuleSolutions>(
      module(), kNoErrors, kNoErrors, kNoErrors, exported_, definition_index(),
      std::make_shared<const binding::NameTable>(bindings_->names()),
      std::make_shared<const binding::BindingsMetadata>(bindings_->metadata()));
}

const Type *solutions_export_type(const ModuleSolutions &solutions, std::string_view name) {
  std::optional<Name> interned = Name::find(name);
  return interned ? solutions_export_type(solutions, *interned) : nullptr;
}

// A `NameId` means something only in the table that issued it, so the name is first translated
// through this module's own table. A missing table, an unknown name and a name that is not
// exported all give null.
const Type *solutions_export_type(const ModuleSolutions &solutions, const Name &name) {
  const binding::NameTable *names = solutions.names();
  if (names == nullptr) return nullptr;
  std::optional<binding::NameId> id = names->find(name);
  if (!id) return nullptr;
  const binding::KeyExport key{*id};
  return solutions.get_hashed_opt<KeyFamily<binding::KeyExport>>(
      Hashed<const binding::KeyExport &>(key));
}

const std::shared_ptr<const ClassField> *
solutions_class_field(const ModuleSolutions &solutions, ClassDefIndex cls, std::string_view name) {
  std::optional<Name> interned = Name::find(name);
  return interned ? solutions_class_field(solutions, cls, *interned) : nullptr;
}

const std::shared_ptr<const ClassField> *
solutions_class_field(const ModuleSolutions &solutions, ClassDefIndex cls, const Name &name) {
  const binding::NameTable *names = solutions.names();
  if (names == nullptr) return nullptr;
  std::optional<binding::NameId> id = names->find(name);
  if (!id) return nullptr;
  // The key pairs the class with the name, so fields of the same name in two classes have separate
  // answers.
  const binding::KeyClassField key{cls, *id};
  return solutions.get_hashed_opt<KeyFamily<binding::KeyClassField>>(
      Hashed<const binding::KeyClassField &>(key));
}

std::vector<Name> solutions_class_field_names(const ModuleSolutions &solutions, ClassDefIndex cls) {
  std::vector<Name> out;
  const binding::NameTable *names = solutions.names();
  const binding::BindingsMetadata *metadata = solutions.bindings_metadata();
  // Class indexes count from 0: with three classes, 2 is the last valid one and 3 gives an empty
  // list.
  if (names == nullptr || metadata == nullptr || cls.value >= metadata->classes.size()) return out;
  const auto &declared = metadata->classes[cls.value];
  out.reserve(declared.size());
  for (const auto &entry : declared) out.push_back(names->name(entry.key));
  return out;
}

// Returns a copy of the type, so the caller's value does not depend on the slot.
std::optional<Type> Answers::get_type_at(Idx<binding::Key> idx) const {
  if (const TypeInfo *info = slot(idx).get()) return info->ty;
  return std::nullopt;
}

std::optional<Type> Answers::get_annotation_type_at(Idx<binding::KeyAnnotation> idx) const {
  if (const AnnotationWithTarget *a = slot(idx).get()) return a->annotation.ty;
  return std::nullopt;
}

// Goes from the definition to its class-field key, to that key's index, to its slot; a gap at any
// step gives none.
std::optional<Type> Answers::get_class_field_type_at_definition(Idx<binding::Key> def) const {
  const binding::KeyClassField *key = bindings_->class_field_keys().get(def);
  if (key == nullptr) return std::nullopt;
  std::optional<Idx<binding::KeyClassField>> idx = bindings_->find_key(*key);
  if (!idx) return std::nullopt;
  const std::shared_ptr<const ClassField> *field = slot(*idx).get();
  // Two different nulls: no published answer in the slot, or a published pointer that is itself
  // null.
  if (field == nullptr || *field == nullptr) return std::nullopt;
  const ClassFieldInner &inner = (*field)->inner();
  switch (inner.kind()) {
  case ClassFieldInner::Kind::NestedClass:
    return inner.ty;
  case ClassFieldInner::Kind::Descriptor:
  case ClassFieldInner::Kind::ClassAttribute:
  case ClassFieldInner::Kind::InstanceAttribute:
    // For a plain attribute, `x: int = 1` gives its type here, while `x = 1` gives none.
    if (inner.annotation) return inner.ty;
    return std::nullopt;
  case ClassFieldInner::Kind::Property:
  case ClassFieldInner::Kind::Method:
  case ClassFieldInner::Kind::ProxyMethod:
    return std::nullopt;
  }
  return std::nullopt;
}

// The cast relies on both `AnyIdx` types numbering the families alike.
std::string Answers::display_key(AnyIdx key) const {
  return bindings_->display_any(binding::AnyIdx{static_cast<binding::Family>(key.family), key.idx});
}

std::string Answers::debug_any_idx(AnyIdx key) const {
  return binding::AnyIdx{static_cast<binding::Family>(key.family), key.idx}.debug();
}

std::string Answers::debug_idx(AnyIdx key) const {
  // Doubled braces are literal ones in a format string: index 7 prints as `Idx { idx: 7 }`.
  return fmt::format("Idx {{ idx: {} }}", key.idx);
}

py::TextRange Answers::key_range(AnyIdx key) const {
  return family_detail::family_error_range(*bindings_, static_cast<binding::Family>(key.family),
                                           key.idx);
}

std::string Answers::debug_binding(AnyIdx key) const {
  std::string out;
  // Turns the run-time family number into the type `F`, so the lambda body must compile for every
  // family it is dispatched over. The text leaves through the captured `out`.
  dispatch_family<AnswersSolver>(key.family, [&]<class F>() {
    using K = typename F::Key;
    const auto &b = bindings_->get(Idx<K>::new_(key.idx));
    out = binding::display_family_binding(b, bindings_->table());
  });
  return out;
}

} // namespace torvane::alt
