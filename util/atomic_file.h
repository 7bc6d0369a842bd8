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
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// A file a run writes for the user (`-o FILE`, a report named by an option): a regular file, or a
// path that names nothing yet, is replaced as `replace_file_unsynced_streamed` replaces it, so a
// failure or a kill part-way leaves the old file; a device, FIFO or socket (`/dev/stdout`, a
// pipe) cannot be replaced and is written in place. Errors are "When writing file `{}`" around
// the cause.
Status write_output_file(const std::filesystem::path &path,
                         const std::function<Status(ReplacementWriter &)> &produce);

// One of the many files a report writes into a directory of its own. The text goes into a new
// file beside `path` (unnamed while it is written, where the system allows) that is then given
// the name, by a rename where a file holds it already: readers and a killed or failed run find
// the old file or the new one, never a part, and no temporary file is left behind but by a kill
// (SIGKILL) between naming and renaming where unnamed files are not offered. Unlike the
// replacements above, links are not followed and the old file's permissions are not kept: the
// directory is the report's. `dir_fd`, when not AT_FDCWD, is the open directory of `path`, which
// saves looking up the whole path again for each of thousands of files. Errors are the cause
// alone: the caller names the file.
Status write_report_file(const std::filesystem::path &path,
                         std::span<const std::string_view> pieces, int dir_fd);
// The same for a path given as text: a path object splits its text into components when made,
// which for each of thousands of small files costs more than the rest of the naming.
Status write_report_file(std::string_view path, std::span<const std::string_view> pieces,
                         int dir_fd);
Status write_report_file(const std::filesystem::path &path, std::string_view text, int dir_fd);

// Replaces many files, each as `replace_file_atomically` replaces one, with the synchronisation
// to stable storage done once for a group of files instead of once per file: each new text is
// written aside when it is added; once `group` files are pending (and at `flush`) the file
// systems holding them are synchronised once and the files renamed into place in order. Every
// file is old or new whatever stops the run; an interruption (SIGINT, SIGTERM, SIGHUP) removes
// the pending temporary files. One batch at a time per thread; `group` stays well below the
// slots kept for interrupted clean-ups.
class BatchedReplacements {
public:
  explicit BatchedReplacements(size_t group = 128);
  BatchedReplacements(const BatchedReplacements &) = delete;
  BatchedReplacements &operator=(const BatchedReplacements &) = delete;
  // What is still pending is dropped: those files stay as they were.
  ~BatchedReplacements();
  // Writes the text aside; errors (a refused file, a failed write) come back at once and leave
  // that file as it is. A flush that a full group starts may fail too.
  Status add(const std::filesystem::path &path, std::string_view text);
  // Synchronises and renames every pending file; the first failure comes back, the other files
  // are renamed all the same. Errors are "When writing file `{}`" around the cause.
  Status flush();

private:
  size_t group_;
  // The prepared replacements (a type private to the implementation).
  std::vector<std::shared_ptr<void>> pending_;
};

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
