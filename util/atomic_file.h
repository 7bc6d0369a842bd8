// Replacing a file as a whole: the new text goes into a fresh temporary file in the same
// directory, takes the old file's permission bits and owner, is synchronised to stable storage
// and is renamed over the old file. Readers see the old text or the new one, never a part, and
// a failure leaves the old file and no temporary file behind.
//
// What a rename would get wrong is refused or followed instead:
// - a symbolic link is followed: the file it names is replaced and the link stays;
// - a read-only file (no write permission bit, even for root) is left alone;
// - a file with several hard links is left alone, since a rename would split them;
// - anything but a regular file is left alone.
// An interrupting signal (SIGINT, SIGTERM, SIGHUP) removes the temporary file of a replacement
// under way before the process ends, and a `ReplacementBatch` under way says how far it got.

#pragma once

#include "util/result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace torvane {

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

// The same replacement without the synchronisation to stable storage: readers still see the
// old text or the new one, never a part, but a crash of the machine soon after may lose the new
// text. For files a later run writes again (the reports of a check), where a synchronisation
// per file costs more than the writing.
Result<ReplaceOutcome> replace_file_unsynced(const std::filesystem::path &path,
                                             std::string_view text);
// The same with the text given as pieces, written in that order without joining them first.
Result<ReplaceOutcome> replace_file_unsynced(const std::filesystem::path &path,
                                             std::span<const std::string_view> pieces);

// Takes a replacement's text piece by piece: each piece is appended to the new file at once.
class ReplacementWriter {
public:
  explicit ReplacementWriter(int fd) : fd_(fd) {}
  // Fails with "failed to write the temporary file" around the system's message.
  Status write(std::string_view piece);

private:
  int fd_;
};

// The unsynchronised replacement with a text too large to be worth building whole: `produce`
// hands it to the writer in pieces, in order, and the file is renamed into place once it returns
// success. An error it returns (a failed write among them) leaves the old file and no
// temporary file behind, and is returned as it is.
Result<ReplaceOutcome>
replace_file_unsynced_streamed(const std::filesystem::path &path,
                               const std::function<Status(ReplacementWriter &)> &produce);

// A command replacing `total` files one after the other: an interruption part-way writes
// "torvane: interrupted after replacing {done} of {total} files; the others are unchanged" to
// standard error, so that a half-applied run never passes unnoticed. One batch at a time.
class ReplacementBatch {
public:
  explicit ReplacementBatch(size_t total);
  ReplacementBatch(const ReplacementBatch &) = delete;
  ReplacementBatch &operator=(const ReplacementBatch &) = delete;
  ~ReplacementBatch();
  // One more file of the batch was replaced.
  void replaced_one();
};

} // namespace torvane
