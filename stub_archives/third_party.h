// The two archives of stubs for packages users install:
//   - `BundledThirdParty`: stub-only packages laid out as installed ("pandas-stubs/..."); the
//     key keeps the "-stubs" directory, the module name drops the suffix
//     (pandas-stubs/core/frame.pyi is pandas.core.frame);
//   - `BundledTypeshedThirdParty`: typeshed's stubs of other distributions, one directory per
//     distribution below "stubs"; the key starts below the distribution directory
//     (stubs/requests/requests/api.pyi has the key requests/api.pyi), and every module knows
//     the distribution that provides it (yaml -> PyYAML), from which install hints are made.
// Which packages the archives hold is data, not behaviour.

#pragma once

#include "ordered_containers/small_map.h"
#include "python_model/module_name.h"
#include "python_model/module_path.h"
#include "stub_archives/bundle.h"
#include "stub_archives/bundled_stub.h"
#include "util/result.h"

#include <optional>
#include <span>
#include <string_view>

namespace torvane {

class BundledThirdParty : public BundledStub {
public:
  static Result<BundledThirdParty> new_();
  static Result<BundledThirdParty> from_data(std::span<const uint8_t> archive);

  const Bundle &bundle() const override { return bundle_; }
  std::string_view directory_name_pattern() const override {
    return "torvane_bundled_third_party_{}";
  }
  std::string_view tag() const override { return "8d97e9e2f917"; }
  ArcConfigFile config() const override;
  // The module's stub as a module path of the stub-package archive, or nothing.
  std::optional<ModulePath> find(ModuleName module) const;
  // Whether the built-in archive can hold the module, answered from the list of its top-level
  // names without unpacking it: every import of a package the program carries no stubs for
  // asks, and unpacking takes longer than the standard library's.
  static bool may_hold(ModuleName module);
  // The built-in archive's top-level module names, sorted.
  static std::span<const std::string_view> top_level_names();

private:
  Bundle bundle_;
};

class BundledTypeshedThirdParty : public BundledStub {
public:
  static Result<BundledTypeshedThirdParty> new_();
  static Result<BundledTypeshedThirdParty> from_data(std::span<const uint8_t> archive);

  const Bundle &bundle() const override { return bundle_; }
  std::string_view directory_name_pattern() const override {
    return "torvane_bundled_typeshed_third_party_{}";
  }
  std::string_view tag() const override { return "097e70fa13c0"; }
  ArcConfigFile config() const override;
  // For every findable module, in the bundle's order, the distribution directory that
  // provides it, spelled as in the archive.
  const SmallMap<ModuleName, ModuleName> &module_distributions() const {
    return module_distributions_;
  }
  // The module's stub as a module path of the distributions archive, or nothing.
  std::optional<ModulePath> find(ModuleName module) const;
  // As for the stub-package archive: whether the built-in archive can hold the module, from
  // the list of its top-level names.
  static bool may_hold(ModuleName module);
  static std::span<const std::string_view> top_level_names();

private:
  Bundle bundle_;
  SmallMap<ModuleName, ModuleName> module_distributions_;
};

// The process-wide instances, decoded once on first use; a failed decoding is kept and every
// call returns a new error holding its messages joined by ": ".
Result<const BundledThirdParty *> bundled_third_party();
Result<const BundledTypeshedThirdParty *> bundled_typeshed_third_party();

} // namespace torvane
