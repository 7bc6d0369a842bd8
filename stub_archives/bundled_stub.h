// `BundledStub`: what the three built-in archive types share: their decoded `Bundle`, and the
// writing of the archive's files to a directory below the system temporary directory, once
// per process, so that an editor can open them. Every selected file is written (also a
// module's unchosen twin); a file already on disk is never rewritten or compared, and across
// processes the existence test and a tolerant rename keep concurrent writers safe.

#pragma once

#include "config/config_file.h"
#include "stub_archives/bundle.h"
#include "util/result.h"

#include <filesystem>
#include <string_view>

namespace torvane {

class BundledStub {
public:
  virtual ~BundledStub() = default;

  virtual const Bundle &bundle() const = 0;
  // The directory name below the temporary directory, with "{}" for the tag.
  virtual std::string_view directory_name_pattern() const = 0;
  // A fixed 12-character hexadecimal tag naming this archive's directory.
  virtual std::string_view tag() const = 0;
  // The configuration under which the archive's own modules are analysed (one per archive
  // type, built on first use and shared).
  virtual ArcConfigFile config() const = 0;

  // Writes the archive's files (once per process) and returns the directory; below it, the
  // relative path of every module path of this archive names a file with the same text.
  Result<std::filesystem::path> materialized_path_on_disk() const;
};

// The configuration of stub modules: no interpreter query, no site packages, type errors kept
// out of the editor; `search_path`, `errors` and `permissive_ignores` replace the defaults when
// given. Completed; its problems are dropped.
ConfigFile create_bundled_stub_config(std::optional<std::vector<std::filesystem::path>> search_path,
                                      std::optional<ErrorDisplayConfig> errors,
                                      std::optional<bool> permissive_ignores);

// The `errors` table of the standard-library stubs: override and variance checks silenced.
ErrorDisplayConfig stdlib_stub_errors();

} // namespace torvane
