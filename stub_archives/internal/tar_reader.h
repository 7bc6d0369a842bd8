// A reader of tar streams held in memory, enough for the stub archives: GNU format (long
// names in "././@LongLink" entries of type 'L'), plain ustar (names split into prefix and
// name) and pax extended headers that carry a `path`. Entries are handed out in archive order
// with their data as a view into the stream; nothing is copied. Header checksums are checked
// and every size is checked against the stream, so a truncated or corrupted stream is an
// error, never a read past its end.

#pragma once

#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::stub_archives_internal {

enum class TarEntryKind : uint8_t { File, Directory, Other };

struct TarEntry {
  TarEntryKind kind = TarEntryKind::File;
  // The path as stored (bytes, not necessarily UTF-8), long-name records applied.
  std::string path;
  // The entry's data, inside the stream given to the reader.
  std::string_view data;
};

class TarReader {
public:
  explicit TarReader(std::string_view stream) : stream_(stream) {}

  // The next entry, nothing at the end of the archive (a zero block or the end of the
  // stream), or an error for a malformed header or a stream that ends inside an entry.
  Result<std::optional<TarEntry>> next();
  // Whether the reader met the archive's closing zero block (not merely the stream's end).
  bool met_end_block() const { return done_; }

private:
  std::string_view stream_;
  size_t offset_ = 0;
  bool done_ = false;
};

} // namespace torvane::stub_archives_internal
