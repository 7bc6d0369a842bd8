// `write_scip`: the SCIP index of a check run's files, one `Document` per checked file in the
// byte order of its path relative to the working directory. Documents are built on every
// worker of the run's pool and written as soon as every document before them is, so the
// file's bytes do not depend on the number of threads or their timing.

#pragma once

#include "lib/state/state.h"
#include "util/result.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace torvane::report::scip {

Status write_scip(Transaction &transaction, std::span<const Handle> handles,
                  const std::filesystem::path &output,
                  const std::optional<std::string> &project_name,
                  const std::string &project_version);

} // namespace torvane::report::scip
