// The standard-library stubs built into the program, with the VERSIONS table that says in
// which Python versions each module exists. A module without a line of its own takes the
// range of its nearest listed ancestor. Bounds are inclusive and compared by major and minor
// only (3.11.9 counts as 3.11). Also the reader of the VERSIONS format, which a user-supplied
// typeshed (the `typeshed-path` setting) brings too.
//
// VERSIONS format: one "module: min-max" per line ("asyncio: 3.4-", "asyncore: 3.0-3.11");
// "#" starts a comment; blank lines are skipped; an empty upper bound means "still present";
// each bound is exactly "<major>.<minor>"; a module listed twice takes the later range.

#pragma once

#include "ordered_containers/small_map.h"
#include "python_model/module_name.h"
#include "python_model/module_path.h"
#include "python_model/python_version.h"
#include "stub_archives/bundle.h"
#include "stub_archives/bundled_stub.h"
#include "util/result.h"

#include <optional>
#include <string_view>

namespace torvane {

struct VersionRange {
  PythonVersion min;
  std::optional<PythonVersion> max;

  // Whether `version` (major and minor only) lies inside the range, both ends included.
  bool contains(PythonVersion version) const;
  friend bool operator==(const VersionRange &, const VersionRange &) = default;
};

using VersionTable = SmallMap<ModuleName, VersionRange>;

// The table of a VERSIONS file, or the first malformed line's error.
Result<VersionTable> parse_versions(std::string_view text);
// One bound, "<major>.<minor>"; the micro version is 0.
Result<PythonVersion> parse_version_bound(std::string_view text);
// The range that applies to `module`: its own line, else its nearest listed ancestor's.
const VersionRange *lookup_version_range(const VersionTable &table, ModuleName module);

class BundledTypeshedStdlib : public BundledStub {
public:
  // Decodes the built-in archive and resolves every module's range from the plain VERSIONS
  // text. Fails when the table is malformed or a module has no range.
  static Result<BundledTypeshedStdlib> new_();
  // The same over other data (for tests).
  static Result<BundledTypeshedStdlib> from_data(std::span<const uint8_t> archive,
                                                 std::string_view versions_text);

  const Bundle &bundle() const override { return bundle_; }
  std::string_view directory_name_pattern() const override { return "torvane_bundled_typeshed_{}"; }
  std::string_view tag() const override { return "ac041fafb7f6"; }
  ArcConfigFile config() const override;
  // One entry per findable module, in the bundle's order.
  const VersionTable &versions() const { return versions_; }

  // The module's stub when it exists in `version`; nothing otherwise.
  std::optional<ModulePath> find_for_python_version(ModuleName module, PythonVersion version) const;
  // The module's stub whatever the version (imports made from inside the stubs).
  std::optional<ModulePath> find_any_version(ModuleName module) const;
  // Whether the module belongs to the standard library, whatever the version.
  bool has_module(ModuleName module) const { return versions_.contains_key(module); }

private:
  Bundle bundle_;
  VersionTable versions_;
};

// The process-wide standard-library stubs, decoded on first use by whichever thread asks
// first. A failed decoding is kept too: every call then returns a new error holding the
// stored error's messages joined by ": ".
Result<const BundledTypeshedStdlib *> typeshed();

} // namespace torvane
