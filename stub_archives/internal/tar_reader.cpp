/*
 * Walks a tar stream in blocks of 512 bytes. For each header, `next` verifies the checksum before
 * it uses any other field, checks the size against what is left, and moves the offset past the
 * padded data. A long-name or pax record only sets a name and the loop goes on, so one call
 * consumes such a record together with the entry it belongs to. The entries' data are views, so
 * the stream must outlive them.
 */
#include "stub_archives/internal/tar_reader.h"

#include <algorithm>
#include <cstring>

namespace torvane::stub_archives_internal {

namespace {

constexpr size_t kBlock = 512;

// A NUL-terminated field of at most `size` bytes.
std::string_view field(std::string_view header, size_t offset, size_t size) {
  std::string_view raw = header.substr(offset, size);
  size_t nul = raw.find('\0');
  // A field filled to its last byte has no NUL: a name of exactly 100 bytes is returned whole.
  return nul == std::string_view::npos ? raw : raw.substr(0, nul);
}

// A numeric field: octal digits (leading blanks allowed, ended by NUL or blank), or the
// base-256 form GNU tar uses for large values (first byte with its high bit set).
Result<uint64_t> number(std::string_view header, size_t offset, size_t size, const char *what) {
  std::string_view raw = header.substr(offset, size);
  if (!raw.empty() && (static_cast<uint8_t>(raw[0]) & 0x80) != 0) {
    // The high bit is only the marker and is masked off. A field that ends in the bytes 2 and 0,
    // with zeros between them and the marker, gives 2 * 256 = 512.
    uint64_t value = static_cast<uint8_t>(raw[0]) & 0x7F;
    for (size_t i = 1; i < raw.size(); ++i) {
      // Tested before the shift, which would otherwise push the top bits out unnoticed.
      if (value > (UINT64_MAX >> 8)) return Error::format("tar header {} is too large", what);
      value = (value << 8) | static_cast<uint8_t>(raw[i]);
    }
    return value;
  }
  size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  uint64_t value = 0;
  bool any = false;
  for (; i < raw.size() && raw[i] != '\0' && raw[i] != ' '; ++i) {
    char c = raw[i];
    if (c < '0' || c > '7') {
      return Error::format("invalid octal digit in tar header {}", what);
    }
    if (value > (UINT64_MAX >> 3)) return Error::format("tar header {} is too large", what);
    // The digits 1750 give 1, 15, 125 and then 1000.
    value = value * 8 + static_cast<uint64_t>(c - '0');
    any = true;
  }
  // A field of blanks or NULs alone is an error, not zero.
  if (!any) return Error::format("tar header {} is empty", what);
  return value;
}

bool is_zero_block(std::string_view block) {
  return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

Status check_sum(std::string_view header) {
  TORVANE_TRY(uint64_t stored, number(header, 148, 8, "checksum"));
  // The checksum field itself counts as blanks. Summed as one plain loop, which compilers
  // vectorize, then corrected for that field.
  uint64_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum += static_cast<uint8_t>(header[i]);
  // These eight bytes are part of the sum already, so it cannot fall below zero. The blanks put in
  // their place add 8 * 32 = 256.
  for (size_t i = 148; i < 156; ++i) sum -= static_cast<uint8_t>(header[i]);
  sum += 8 * static_cast<uint8_t>(' ');
  if (sum != stored) return Error("tar header checksum mismatch");
  return Ok{};
}

// The `path` record of a pax extended header, if it has one. Records are "LEN key=value\n".
Result<std::optional<std::string>> pax_path(std::string_view data) {
  std::optional<std::string> path;
  while (!data.empty()) {
    size_t space = data.find(' ');
    if (space == std::string_view::npos) return Error("malformed pax header record");
    uint64_t length = 0;
    for (char c : data.substr(0, space)) {
      // The length is compared with the data before each further digit, so a long run of digits
      // cannot overflow it.
      if (c < '0' || c > '9' || length > data.size()) return Error("malformed pax header record");
      length = length * 10 + static_cast<uint64_t>(c - '0');
    }
    // The order matters: the first two tests keep the index in the third inside the data, and the
    // first also keeps the subtraction below from wrapping.
    if (length <= space + 1 || length > data.size() || data[length - 1] != '\n') {
      return Error("malformed pax header record");
    }
    // LEN counts the whole record, with its own digits, the blank and the newline. For "14
    // path=a.pyi\n" the blank is at 2, so the record is the 10 bytes from offset 3.
    std::string_view record = data.substr(space + 1, length - space - 2);
    // A later `path` record replaces an earlier one.
    if (record.starts_with("path=")) path = std::string(record.substr(5));
    data.remove_prefix(length);
  }
  return path;
}

} // namespace

Result<std::optional<TarEntry>> TarReader::next() {
  std::optional<std::string> long_name;
  while (true) {
    if (done_ || offset_ == stream_.size()) {
      if (long_name) return Error("unexpected end of archive after a long name");
      return std::optional<TarEntry>();
    }
    if (stream_.size() - offset_ < kBlock) return Error("unexpected end of archive in a header");
    std::string_view header = stream_.substr(offset_, kBlock);
    // Must come before the checksum test, which would reject a zero block for its empty checksum
    // field. The offset stays here, and `done_` makes later calls report the end.
    if (is_zero_block(header)) {
      done_ = true;
      if (long_name) return Error("unexpected end of archive after a long name");
      return std::optional<TarEntry>();
    }
    TORVANE_RETURN_IF_ERROR(check_sum(header));
    TORVANE_TRY(uint64_t size, number(header, 124, 12, "size"));
    size_t data_start = offset_ + kBlock;
    // Compared with the bytes left instead of added to the offset, so a huge size cannot overflow.
    if (size > stream_.size() - data_start) return Error("unexpected end of archive in an entry");
    std::string_view data = stream_.substr(data_start, size);
    // A size of 1000 takes 1024 bytes, 512 takes 512 and 0 takes none. The limit below accepts a
    // last entry whose padding is cut off.
    size_t padded = (size + kBlock - 1) / kBlock * kBlock;
    offset_ = std::min(stream_.size(), data_start + padded);

    char type = header[156];
    if (type == 'L') {
      std::string_view name = data;
      if (size_t nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
      long_name = std::string(name);
      continue;
    }
    if (type == 'x') {
      TORVANE_TRY(auto path, pax_path(data));
      if (path) long_name = std::move(path);
      continue;
    }
    // These records are skipped without clearing `long_name`, so a name read before them still
    // reaches its entry.
    if (type == 'g' || type == 'K') continue;

    TarEntry entry;
    // The long name wins over the header's own name field, which holds at most 100 bytes.
    if (long_name) {
      entry.path = std::move(*long_name);
    } else {
      // All six bytes are compared, NUL included, because GNU headers have a blank in the sixth
      // place.
      std::string_view magic = header.substr(257, 6);
      std::string_view name = field(header, 0, 100);
      std::string_view prefix = field(header, 345, 155);
      // Only POSIX ustar splits long names into a prefix; GNU uses that area for other data.
      if (magic == std::string_view("ustar\0", 6) && !prefix.empty()) {
        entry.path = std::string(prefix) + "/" + std::string(name);
      } else {
        entry.path = std::string(name);
      }
    }
    switch (type) {
    // '0' and NUL both mark regular files, NUL being the older form; '7' is a contiguous file and
    // is read as a regular one.
    case '0':
    case '\0':
    case '7':
      entry.kind = TarEntryKind::File;
      break;
    case '5':
      entry.kind = TarEntryKind::Directory;
      break;
    default:
      entry.kind = TarEntryKind::Other;
      break;
    }
    // Old archives mark directories only by a trailing slash.
    if (entry.kind == TarEntryKind::File && entry.path.ends_with('/')) {
      entry.kind = TarEntryKind::Directory;
    }
    entry.data = data;
    return std::optional<TarEntry>(std::move(entry));
  }
}

} // namespace torvane::stub_archives_internal
