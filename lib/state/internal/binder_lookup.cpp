/*
 * Turns the binder's questions into calls on a transaction handle or on the bound module's own
 * exports, and reshapes the answers into the binding layer's types. Many lookups are a single
 * forwarded call. The others convert: a find error becomes a reason with message lines, an absent
 * name set becomes a null pointer, and an export origin is copied field by field. Two mutable
 * members carry state between calls, the map lent to the handle for re-export questions and the
 * export table fetched on first use. Const methods fill both without a lock, so one object has to
 * stay on one thread.
 */
#include "lib/state/internal/binder_lookup.h"

#include "lib/state/handle.h"
#include "lib/state/loader.h"
#include "util/check.h"

namespace torvane::analysis {

bool BinderLookup::export_exists(ModuleName module, std::string_view name) const {
  return handle_->export_exists(module, name);
}

namespace {

binding::FindError::Reason reason_of(FindErrorKind kind) {
  using R = binding::FindError::Reason;
  // There is no default case: a kind without its own mapping ends in the unreachable check below,
  // so a new FindErrorKind has to be added here too.
  switch (kind) {
  case FindErrorKind::RelativeFallback:
    return R::RelativeToImporter;
  case FindErrorKind::NotFound:
    return R::NotFound;
  case FindErrorKind::Ignored:
    return R::Ignored;
  case FindErrorKind::NoSource:
    return R::NoSource;
  case FindErrorKind::StubsPackageHint:
    return R::StubPackageMissing;
  case FindErrorKind::BuiltinStubsWithoutSource:
    return R::BuiltinStubsWithoutSource;
  }
  TORVANE_UNREACHABLE("find error kind {}", static_cast<int>(kind));
}

// The error with its reason and lines. Only what is reported gets the lines as shown (with a
// did-you-mean suggestion over a module that is not found): existence tests are asked far more
// often than imports are reported, and a suggestion searches every module of the built-in
// third-party stubs.
binding::FindError binder_find_error(const FindError &error, bool shown) {
  // The reason is the same whatever `shown` says; only the lines vary, so both callers classify
  // one error alike.
  return binding::FindError{shown ? display_find_error(error).lines : error.display(),
                            reason_of(error.kind())};
}

} // namespace

std::optional<binding::FindError> BinderLookup::module_exists(ModuleName module) const {
  ModuleFinding found = handle_->module_exists(module);
  // A finding decides the answer even if the result carries an error as well; the error is read
  // only when there is no finding.
  if (found.finding() != nullptr) return std::nullopt;
  return binder_find_error(*found.error(), /*shown=*/false);
}

std::optional<binding::FindError> BinderLookup::module_find_error(ModuleName module) const {
  ModuleFinding found = handle_->module_exists(module);
  // The error is looked at first here, the reverse of `module_exists`: a result with both a
  // finding and an error counts as existing there and is still reported here.
  const FindError *error = found.error();
  if (error == nullptr) return std::nullopt;
  return binder_find_error(*error, /*shown=*/true);
}

std::shared_ptr<const binding::NameSet> BinderLookup::get_wildcard(ModuleName module) const {
  std::optional<std::shared_ptr<const NameSet>> names = handle_->get_wildcard(module);
  // Null means that there is no set for the module, which differs from a pointer to an empty set.
  if (!names) return nullptr;
  return std::move(*names);
}

binding::ExportOrigin BinderLookup::export_origin(ModuleName module, std::string_view name) const {
  ExportOrigin o = handle_->export_origin(module, name);
  // Filled by position, so this order has to follow the fields of `binding::ExportOrigin`; two
  // neighbours of one type could be swapped without a compile error.
  return binding::ExportOrigin{
      o.module, o.name, o.found, o.is_final, o.final_statically_known, o.in_other_environment};
}

std::optional<SpecialExport> BinderLookup::is_special_export(ModuleName module,
                                                             std::string_view name) const {
  return handle_->is_special_export(module, name);
}

std::shared_ptr<const binding::NameSet>
BinderLookup::get_every_export_untracked(ModuleName module) const {
  std::optional<NameSet> names = handle_->get_every_export_untracked(module);
  if (!names) return nullptr;
  // The handle gives this set by value, unlike the one in `get_wildcard`, so each successful call
  // allocates a new shared set.
  return std::make_shared<const binding::NameSet>(std::move(*names));
}

bool BinderLookup::is_submodule_imported_implicitly(ModuleName module,
                                                    std::string_view name) const {
  return handle_->is_submodule_imported_implicitly(module, name);
}

std::optional<Deprecation> BinderLookup::get_deprecated(ModuleName module,
                                                        std::string_view name) const {
  return handle_->get_deprecated(module, name);
}

std::optional<ModuleName> BinderLookup::reexport_source(ModuleName module,
                                                        std::string_view name) const {
  return handle_->reexport_source(module, name);
}

bool BinderLookup::is_implicit_reexport(ModuleName module, std::string_view name) const {
  return handle_->is_implicit_reexport(module, name);
}

bool BinderLookup::reexport_passes(ModuleName module, std::string_view name,
                                   ModuleName through) const {
  // The handle works on the map owned by this object. Its key is one module and a name, while the
  // question names two modules, so the map only holds good while `module` stays the same.
  return handle_->reexport_passes(module, name, through, reexport_passes_);
}

bool BinderExports::is_exported(py::Name name, const binding::LookupExport &) const {
  // Once fetched, the table is kept for the life of the object, so later names cost one key lookup
  // and are all answered from the same table.
  if (!table_) table_ = exports_->exports(*handle_);
  return table_->contains_key(name);
}

std::vector<std::pair<py::TextRange, py::Name>>
BinderExports::invalid_dunder_all_entries(const binding::LookupExport &) const {
  return exports_->invalid_dunder_all_entries(*handle_);
}

// Needs only the definitions, neither the handle nor the table. The range is given for the
// Unanalyzable kind alone; any other state yields nullopt.
std::optional<py::TextRange> BinderExports::unanalyzable_dunder_all() const {
  const DunderAllState &state = exports_->definitions().dunder_all_state;
  if (state.kind != DunderAllStateKind::Unanalyzable) return std::nullopt;
  return state.range;
}

} // namespace torvane::analysis
