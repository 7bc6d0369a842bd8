/*
 * Indexes the standard library stubs of an archive and answers module lookups, optionally limited
 * to a Python version. The VERSIONS text is parsed first, then each module found in the archive is
 * given its own range or that of its nearest listed parent, so that later lookups need a single
 * table access. A module covered by no entry fails the whole construction. One process-wide
 * instance is built on first use.
 */
#include "stub_archives/typeshed_stdlib.h"

#include "stub_archives/embedded.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace torvane {

namespace fs = std::filesystem;

bool VersionRange::contains(PythonVersion version) const {
  // The patch level is left out, so 3.8.10 still lies within an upper bound of 3.8. Both ends are
  // inclusive, and numbers are compared, which puts 3.10 after 3.9.
  auto key = [](PythonVersion v) { return std::pair(v.major, v.minor); };
  if (key(version) < key(min)) return false;
  if (max && key(version) > key(*max)) return false;
  return true;
}

static std::string_view trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Decimal digits that fit in 32 bits, nothing else.
static std::optional<uint32_t> parse_u32(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing, however long the text is:
    // 4294967296 is refused at its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

Result<PythonVersion> parse_version_bound(std::string_view text) {
  // The split is at the first dot, so "3.8.1" leaves "8.1" as the minor part and is refused, as
  // are "3." and ".8".
  size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    auto major = parse_u32(text.substr(0, dot));
    auto minor = parse_u32(text.substr(dot + 1));
    if (major && minor) return PythonVersion(*major, *minor, 0);
  }
  return Error::format("Invalid typeshed version bound `{}`, expected `<major>.<minor>`", text);
}

Result<VersionTable> parse_versions(std::string_view text) {
  VersionTable table;
  while (!text.empty()) {
    size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line without a newline is taken whole, and the emptied text then ends the loop.
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    // Reached by blank lines and by those holding only a comment, since the comment has been cut
    // off by now.
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      return Error::format("Invalid typeshed VERSIONS entry `{}`", line);
    }
    ModuleName module = ModuleName::from_str(trim(line.substr(0, colon)));
    std::string_view range = trim(line.substr(colon + 1));
    size_t dash = range.find('-');
    // The dash is required even when there is no upper bound: "3.0-" is valid, "3.0" alone is an
    // error.
    if (dash == std::string_view::npos) {
      return Error::format("Invalid typeshed version range `{}`", range);
    }
    TORVANE_TRY(PythonVersion min, parse_version_bound(range.substr(0, dash)));
    std::optional<PythonVersion> max;
    // For "3.9-" the dash is at 3 and the size is 4, so max stays empty and the range has no upper
    // end.
    if (dash + 1 < range.size()) {
      TORVANE_TRY(PythonVersion upper, parse_version_bound(range.substr(dash + 1)));
      max = upper;
    }
    table.insert(module, VersionRange{min, max});
  }
  return table;
}

// Tries the module itself, then its parents from the nearest outwards: xml.etree.ElementTree,
// xml.etree, xml. The pointer refers into the table.
const VersionRange *lookup_version_range(const VersionTable &table, ModuleName module) {
  if (const VersionRange *own = table.get(module)) return own;
  std::string_view text = module.as_str();
  // With a dot at position 0, dot - 1 would wrap around to npos, and rfind would start again from
  // the end and never finish.
  for (size_t dot = text.rfind('.'); dot != std::string_view::npos;
       dot = dot == 0 ? std::string_view::npos : text.rfind('.', dot - 1)) {
    if (const VersionRange *range = table.get(ModuleName::from_str(text.substr(0, dot)))) {
      return range;
    }
  }
  return nullptr;
}

Result<BundledTypeshedStdlib> BundledTypeshedStdlib::from_data(std::span<const uint8_t> archive,
                                                               std::string_view versions_text) {
  TORVANE_TRY(VersionTable table, parse_versions(versions_text));
  // Only entries below "stdlib/" are the standard library; the key drops that component.
  auto select = [](std::string_view path) -> std::optional<std::string_view> {
    if (!path.starts_with("stdlib/")) return std::nullopt;
    std::string_view rest = path.substr(7);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    // The directory entry "stdlib/" leaves no key.
    if (rest.empty()) return std::nullopt;
    return rest;
  };
  TORVANE_TRY(ArchiveFiles files, decode_archive(archive, select));
  TORVANE_TRY(Bundle bundle, Bundle::index(std::move(files)));

  BundledTypeshedStdlib stdlib;
  stdlib.versions_ = VersionTable::with_capacity(bundle.find_map().len());
  std::vector<std::string_view> missing;
  for (ModuleName module : bundle.find_map().keys()) {
    if (const VersionRange *range = lookup_version_range(table, module)) {
      // An inherited range is stored under the module's own name, which spares
      // find_for_python_version the walk through the parents.
      stdlib.versions_.insert(module, *range);
    } else {
      // All gaps are gathered before failing, so that one error can give their full number.
      missing.push_back(module.as_str());
    }
  }
  if (!missing.empty()) {
    // Sorting makes the message independent of archive order. With 12 modules missing it gives the
    // count 12, the first ten names and ", ...".
    std::sort(missing.begin(), missing.end());
    size_t shown = std::min<size_t>(missing.size(), 10);
    std::string names;
    for (size_t i = 0; i < shown; ++i) {
      if (i > 0) names += ", ";
      names += missing[i];
    }
    return Error::format(
        "Bundled typeshed stdlib/VERSIONS has no entry for {} module(s) or any of their "
        "parents: {}{}",
        missing.size(), names, missing.size() > 10 ? ", ..." : "");
  }
  stdlib.bundle_ = std::move(bundle);
  return stdlib;
}

Result<BundledTypeshedStdlib> BundledTypeshedStdlib::new_() {
  auto stdlib = from_data(embedded_stdlib_archive(), embedded_stdlib_versions());
  release_embedded_pages(embedded_stdlib_archive());
  return stdlib;
}

std::optional<ModulePath>
BundledTypeshedStdlib::find_for_python_version(ModuleName module, PythonVersion version) const {
  const VersionRange *range = versions_.get(module);
  // from_data gave a range to every findable module, so a null range here means that the archive
  // does not have the module.
  if (range == nullptr || !range->contains(version)) return std::nullopt;
  return find_any_version(module);
}

// Ignores the version ranges, so it also finds modules that a given Python version lacks.
std::optional<ModulePath> BundledTypeshedStdlib::find_any_version(ModuleName module) const {
  auto path = bundle_.find(module);
  if (!path) return std::nullopt;
  return ModulePath::bundled_typeshed(*path);
}

ArcConfigFile BundledTypeshedStdlib::config() const {
  static const ArcConfigFile instance(
      create_bundled_stub_config(std::vector<fs::path>{}, stdlib_stub_errors(), true));
  return instance;
}

Result<const BundledTypeshedStdlib *> typeshed() {
  static const Result<BundledTypeshedStdlib> instance = BundledTypeshedStdlib::new_();
  // A failed build is kept like a successful one, so later calls report it without decoding again.
  if (!instance.ok()) return Error(instance.error().alternate());
  return &instance.value();
}

} // namespace torvane
