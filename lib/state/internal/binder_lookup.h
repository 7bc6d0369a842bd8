// The binder's two views, served by the engine while `Bindings::new_` runs for one module:
//   - `BinderLookup`: other modules, answered through the module's `TransactionHandle`, so that
//     every import the binder resolves is memoised in the module's `imports` table and every
//     fact it reads of another module is recorded as a dependency (and the other module is
//     brought only as far as the question needs);
//   - `BinderExports`: the module's own export table, whose lazily computed parts may read other
//     modules through the same handle.
// Both are used by the one thread that computes the module's Answers step; the binder's
// interface is const, the handle it forwards to is not.

#pragma once

#include "lib/binding/lookup_export.h"
#include "lib/export/exports.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane {

class TransactionHandle;

namespace analysis {

class BinderLookup final : public binding::LookupExport {
public:
  explicit BinderLookup(TransactionHandle &handle) : handle_(&handle) {}

  bool export_exists(ModuleName module, std::string_view name) const override;
  std::optional<binding::FindError> module_exists(ModuleName module) const override;
  std::optional<binding::FindError> module_find_error(ModuleName module) const override;
  std::shared_ptr<const binding::NameSet> get_wildcard(ModuleName module) const override;
  binding::ExportOrigin export_origin(ModuleName module, std::string_view name) const override;
  std::optional<SpecialExport> is_special_export(ModuleName module,
                                                 std::string_view name) const override;
  std::shared_ptr<const binding::NameSet>
  get_every_export_untracked(ModuleName module) const override;
  bool is_submodule_imported_implicitly(ModuleName module, std::string_view name) const override;
  std::optional<Deprecation> get_deprecated(ModuleName module,
                                            std::string_view name) const override;
  std::optional<ModuleName> reexport_source(ModuleName module,
                                            std::string_view name) const override;
  bool is_implicit_reexport(ModuleName module, std::string_view name) const override;
  bool reexport_passes(ModuleName module, std::string_view name, ModuleName through) const override;

private:
  TransactionHandle *handle_;
  // The answers of `reexport_passes` (always asked about the module being bound).
  mutable SmallMap<std::pair<ModuleName, py::Name>, bool> reexport_passes_;
};

class BinderExports final : public binding::ExportsView {
public:
  BinderExports(const Exports &exports, TransactionHandle &handle)
      : exports_(&exports), handle_(&handle) {}

  bool is_exported(py::Name name, const binding::LookupExport &lookup) const override;
  std::vector<std::pair<py::TextRange, py::Name>>
  invalid_dunder_all_entries(const binding::LookupExport &lookup) const override;
  std::optional<py::TextRange> unanalyzable_dunder_all() const override;
  const std::optional<binding::NameSet> &explicit_dunder_all_names() const override {
    return exports_->explicit_dunder_all_names();
  }
  const Definitions *top_level_definitions() const override { return &exports_->definitions(); }

private:
  const Exports *exports_;
  TransactionHandle *handle_;
  // The module's export table, fetched on the first question (the binder asks once per
  // module-level name).
  mutable std::shared_ptr<const ExportTable> table_;
};

} // namespace analysis
} // namespace torvane
