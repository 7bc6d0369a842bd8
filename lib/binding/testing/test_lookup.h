// Test doubles of the binder's view of other modules and of its own export table, and a
// helper that parses and binds one source text. Tests, the `bindings_dump` tool, the fuzz
// target and the benchmark use them until the import finder and the export tables can be
// used directly.
//
// `TestLookup` knows `builtins` (the builtin names of Python 3.11), `typing` and
// `typing_extensions` (the `typing.__all__` names) exactly, plus any module a test adds with
// `add_module`; every other module exists and exports every name (a lenient world, so that
// files importing arbitrary modules bind without import errors). `TestExports` is a
// syntax-only export table built from the module's own top-level definitions.

#pragma once

#include "lib/binding/bindings.h"
#include "lib/binding/lookup_export.h"
#include "lib/export/definitions.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace torvane::binding::testing {

class TestLookup final : public LookupExport {
public:
  TestLookup();

  // Makes `module` exist with exactly these names (its wildcard set and its exports).
  void add_module(std::string_view module, std::vector<std::string_view> names);
  // Makes `module` missing: imports of it fail to resolve.
  void add_missing(std::string_view module);

  bool export_exists(ModuleName module, std::string_view name) const override;
  std::optional<FindError> module_exists(ModuleName module) const override;
  std::shared_ptr<const NameSet> get_wildcard(ModuleName module) const override;
  ExportOrigin export_origin(ModuleName module, std::string_view name) const override;
  std::optional<SpecialExport> is_special_export(ModuleName module,
                                                 std::string_view name) const override;

private:
  std::map<std::string, std::shared_ptr<const NameSet>, std::less<>> modules_;
  std::map<std::string, bool, std::less<>> missing_;
  std::shared_ptr<const NameSet> empty_ = std::make_shared<const NameSet>();
};

class TestExports final : public ExportsView {
public:
  TestExports(const py::ModModule &module, ModuleName name, bool is_init, const SysInfo &sys_info);

  bool is_exported(py::Name name, const LookupExport &lookup) const override;
  std::vector<std::pair<py::TextRange, py::Name>>
  invalid_dunder_all_entries(const LookupExport &lookup) const override;
  std::optional<py::TextRange> unanalyzable_dunder_all() const override;
  const std::optional<NameSet> &explicit_dunder_all_names() const override { return all_; }

private:
  Definitions defs_;
  std::optional<NameSet> all_;
};

struct BindOptions {
  std::string module_name = "main";
  std::string path = "main.py";
  BindingsOptions options;
  SysInfo sys_info;
};

// Parses `text` and binds it with `lookup` and a `TestExports` of the parsed module.
std::shared_ptr<const Bindings> bind_text(std::string text, const LookupExport &lookup,
                                          const BindOptions &options = {});

} // namespace torvane::binding::testing
