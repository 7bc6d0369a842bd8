// The file entry of a sentrix subscription reply (`SubscriptionFields`: name, type, exists, new)
// with its reader, and the turning of one entry into a file event for the watch loop.

#pragma once

#include "util/fs.h"
#include "watch_client/qbin/readers.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace torvane::sentrix {

enum class FileType : uint8_t {
  BlockDevice,
  CharDevice,
  Directory,
  RegularFile,
  NamedPipe,
  SymbolicLink,
  Socket,
  Door,
  Undetermined,
};

// The kind of a one-letter code ("b", "c", "d", "f", "p", "l", "s", "D", "?").
std::optional<FileType> file_type_from_code(std::string_view code);

struct SubscriptionFields {
  // Relative to the watched root.
  std::filesystem::path name;
  FileType file_type = FileType::Undetermined;
  bool exists = false;
  bool new_ = false;

  // A created, modified or removed event for root/name; nothing for entries that are not
  // directories, regular files or symbolic links.
  std::optional<FileEvent> into_event(const std::filesystem::path &root) &&;
};

// Reads one entry from an object or a template row: every pair is buffered, then the members
// are taken in the order name, type, exists, new (each exactly once; other keys ignored).
struct SubscriptionFieldsReader final : qbin::Visitor {
  using Output = SubscriptionFields;
  std::optional<SubscriptionFields> out;
  std::string expecting() const override { return "struct SubscriptionFields"; }
  qbin::Done visit_map(qbin::MapAccess &map) override;
  SubscriptionFields take() { return std::move(*out); }
};

} // namespace torvane::sentrix
