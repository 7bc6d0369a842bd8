#include "stub_archives/third_party.h"

#include "stub_archives/embedded.h"
#include "util/check.h"
#include "util/line_index.h"

namespace torvane {

namespace fs = std::filesystem;

namespace {

std::string_view first_component(std::string_view path) { return path.substr(0, path.find('/')); }

// The stub package "foo-stubs/x.pyi" names the module foo.x.
fs::path stub_package_module_key(const fs::path &key) {
  const std::string &text = key.native();
  std::string_view first = first_component(text);
  if (first.size() >= 6 && first.ends_with("-stubs") && is_valid_utf8(first)) {
    std::string renamed(first.substr(0, first.size() - 6));
    renamed.append(std::string_view(text).substr(first.size()));
    return fs::path(std::move(renamed));
  }
  return key;
}

// "stubs/<distribution>/<key>": the distribution and the key.
struct DistributionEntry {
  std::string_view distribution;
  std::string_view key;
};

std::optional<DistributionEntry> split_distribution_entry(std::string_view path) {
  if (first_component(path) != "stubs" || path.size() == 5) return std::nullopt;
  std::string_view rest = path.substr(6);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view key = rest.substr(slash + 1);
  while (key.starts_with('/')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  return DistributionEntry{rest.substr(0, slash), key};
}

} // namespace

Result<BundledThirdParty> BundledThirdParty::from_data(std::span<const uint8_t> archive) {
  auto select = [](std::string_view path) -> std::optional<fs::path> { return fs::path(path); };
  TORVANE_TRY(ArchiveFiles files, decode_archive(archive, select));
  TORVANE_TRY(Bundle bundle, Bundle::index(std::move(files), stub_package_module_key));
  BundledThirdParty value;
  value.bundle_ = std::move(bundle);
  return value;
}

Result<BundledThirdParty> BundledThirdParty::new_() {
  return from_data(embedded_third_party_stubs_archive());
}

std::optional<ModulePath> BundledThirdParty::find(ModuleName module) const {
  auto path = bundle_.find(module);
  if (!path) return std::nullopt;
  return ModulePath::bundled_third_party(*path);
}

Result<BundledTypeshedThirdParty>
BundledTypeshedThirdParty::from_data(std::span<const uint8_t> archive) {
  auto select = [](std::string_view path) -> std::optional<fs::path> {
    auto entry = split_distribution_entry(path);
    if (!entry) return std::nullopt;
    return fs::path(entry->key);
  };
  SmallMap<fs::path, std::string> distributions;
  auto record = [&](const fs::path &key, std::string_view path) {
    auto entry = split_distribution_entry(path);
    if (!entry || !is_valid_utf8(entry->distribution) || distributions.contains_key(key)) return;
    distributions.insert(key, std::string(entry->distribution));
  };
  TORVANE_TRY(ArchiveFiles files, decode_archive(archive, select, record));
  TORVANE_TRY(Bundle bundle,
              Bundle::index(std::move(files), [](const fs::path &key) { return key; }));

  BundledTypeshedThirdParty value;
  value.module_distributions_ =
      SmallMap<ModuleName, ModuleName>::with_capacity(bundle.find_map().len());
  for (ModuleName module : bundle.find_map().keys()) {
    auto path = bundle.find(module);
    if (!path) TORVANE_FATAL("bundle modules have selected paths");
    const std::string *distribution = distributions.get(*path);
    value.module_distributions_.insert(
        module, distribution != nullptr ? ModuleName::from_str(*distribution)
                                        : ModuleName::from_str(module.first_component()));
  }
  value.bundle_ = std::move(bundle);
  return value;
}

Result<BundledTypeshedThirdParty> BundledTypeshedThirdParty::new_() {
  return from_data(embedded_typeshed_third_party_archive());
}

std::optional<ModulePath> BundledTypeshedThirdParty::find(ModuleName module) const {
  auto path = bundle_.find(module);
  if (!path) return std::nullopt;
  return ModulePath::bundled_typeshed_third_party(*path);
}

ArcConfigFile BundledThirdParty::config() const {
  static const ArcConfigFile instance(
      create_bundled_stub_config(std::nullopt, std::nullopt, std::nullopt));
  return instance;
}

ArcConfigFile BundledTypeshedThirdParty::config() const {
  static const ArcConfigFile instance(
      create_bundled_stub_config(std::nullopt, std::nullopt, std::nullopt));
  return instance;
}

Result<const BundledThirdParty *> bundled_third_party() {
  static const Result<BundledThirdParty> instance = BundledThirdParty::new_();
  if (!instance.ok()) return Error(instance.error().alternate());
  return &instance.value();
}

Result<const BundledTypeshedThirdParty *> bundled_typeshed_third_party() {
  static const Result<BundledTypeshedThirdParty> instance = BundledTypeshedThirdParty::new_();
  if (!instance.ok()) return Error(instance.error().alternate());
  return &instance.value();
}

} // namespace torvane
