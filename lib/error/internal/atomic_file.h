// File: lib/error/internal/atomic_file.h
//
// Replacing a file as a whole: the new text goes into a fresh temporary file in the same
// directory, takes the old file's permission bits, is synchronised to stable storage and is
// renamed over the old file. Readers see the old text or the new one, never a part, and a
// failure leaves the old file and no temporary file behind.

#pragma once

#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace torvane::error_internal {

enum class ReplaceOutcome : uint8_t { Replaced, Abandoned };

// With `expected`, the file is re-read just before the rename and the write is abandoned (the
// temporary file removed, the file untouched) when it cannot be read or differs.
// Failure to read the old permissions (other than a missing file) is "while reading the
// permissions of the existing file" around the system's message.
Result<ReplaceOutcome> replace_file_atomically(
    const std::filesystem::path &path, std::string_view text,
    std::optional<std::string_view> expected,
    std::string_view permissions_context = "while reading the permissions of the "
                                           "existing file");

} // namespace torvane::error_internal
