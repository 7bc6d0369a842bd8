// The fennick report: one facts file per module of a run, named by the BLAKE3 digest of the
// module path's text, built and written on every worker of the run's pool.

#pragma once

#include "lib/report/fennick/convert.h"
#include "util/result.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace torvane::fennick {

// The whole text of a module's facts file: "[", the entries joined by ",", "]". `files`, when
// given, is shared by the modules of one report.
std::string fennick(Transaction &transaction, const Handle &handle, bool ownership,
                    const FennickNaming &naming, FileFacts *files = nullptr);

struct FennickOptions {
  std::filesystem::path directory;
  bool ownership = false;
  std::optional<std::filesystem::path> module_names;
  std::optional<std::string> stdlib_root;
};

// Writes the facts files of `handles` into the directory, replacing files of the same name.
Status write_fennick(Transaction &transaction, std::span<const Handle> handles,
                     const FennickOptions &options);

// "<64 lowercase hexadecimal digits of the path text's BLAKE3>.json".
std::string facts_file_name(const ModulePath &path);

} // namespace torvane::fennick
