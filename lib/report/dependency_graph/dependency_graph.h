// `dependency_graph`: for each checked file, the checked files whose modules it depended on
// during the run, exactly as the engine recorded those dependencies (never by resolving
// imports again). Pretty JSON, paths in text order.

#pragma once

#include "lib/state/state.h"

#include <span>
#include <string>

namespace torvane::report {

std::string dependency_graph(Transaction &transaction, std::span<const Handle> handles);

// The path as text, each byte sequence that is not UTF-8 replaced with U+FFFD.
std::string lossy_path_text(const std::filesystem::path &path);

} // namespace torvane::report
