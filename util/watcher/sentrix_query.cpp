/*
 * Decodes one file entry from key and value pairs and turns it into a file event. The reader
 * buffers the pairs, checks that the required members are there, then converts them one by one,
 * stopping at the first error. The conversion to an event afterwards picks the kind from the two
 * flags and drops file types of no interest.
 */
#include "util/watcher/sentrix_query.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace torvane::sentrix {

// Case matters: "d" is a directory and "D" a door. An unlisted code gives nothing, which differs
// from "?", a valid code for an undetermined type.
std::optional<FileType> file_type_from_code(std::string_view code) {
  static constexpr std::pair<std::string_view, FileType> kCodes[] = {
      {"b", FileType::BlockDevice}, {"c", FileType::CharDevice}, {"d", FileType::Directory},
      {"f", FileType::RegularFile}, {"p", FileType::NamedPipe},  {"l", FileType::SymbolicLink},
      {"s", FileType::Socket},      {"D", FileType::Door},       {"?", FileType::Undetermined},
  };
  for (const auto &[text, type] : kCodes) {
    if (text == code) return type;
  }
  return std::nullopt;
}

std::optional<FileEvent> SubscriptionFields::into_event(const std::filesystem::path &root) && {
  if (file_type != FileType::Directory && file_type != FileType::RegularFile &&
      file_type != FileType::SymbolicLink) {
    return std::nullopt;
  }
  // A missing file wins over the new flag, so exists=false with new=true is a removal.
  const FileEventKind kind = !exists ? FileEventKind::Remove
                             : new_  ? FileEventKind::Create
                                     : FileEventKind::Modify;
  // The name has to be relative, because `/` discards the root when its right side is absolute.
  return FileEvent{kind, {root / name}};
}

namespace {

using Pairs = std::vector<std::pair<std::string_view, qbin::Content>>;

// Each member's key once: a missing or repeated member fails the entry before any value is
// read.
qbin::Done check_members(const Pairs &pairs) {
  for (std::string_view key : {"name", "type", "exists", "new"}) {
    size_t found = 0;
    for (const auto &pair : pairs) found += pair.first == key ? 1 : 0;
    if (found == 0) return qbin::missing_field(key);
    if (found > 1) return qbin::duplicate_field(key);
  }
  return qbin::Unit{};
}

// The pair of `key` (there is exactly one, see `check_members`), read by `R`.
template <typename R>
qbin::Outcome<typename R::Output> member(const Pairs &pairs, std::string_view key) {
  for (const auto &[k, content] : pairs) {
    if (k == key) return qbin::read_content<R>(content);
  }
  return qbin::missing_field(key);
}

} // namespace

qbin::Done SubscriptionFieldsReader::visit_map(qbin::MapAccess &map) {
  Pairs pairs;
  for (;;) {
    QBIN_TRY(std::optional<std::string_view> key, map.next_key());
    if (!key) break;
    qbin::ContentReader value;
    QBIN_RETURN_IF_ERROR(map.next_value(value));
    // The pairs store views of the keys, so the key text must stay valid until the last member is
    // read.
    pairs.emplace_back(*key, value.take());
  }
  QBIN_RETURN_IF_ERROR(check_members(pairs));
  SubscriptionFields fields;
  QBIN_TRY(fields.name, member<qbin::PathReader>(pairs, "name"));
  QBIN_TRY(std::string code, member<qbin::StringReader>(pairs, "type"));
  std::optional<FileType> type = file_type_from_code(code);
  // A code such as "x" fails the whole entry, while "?" passes here and is dropped later by
  // into_event.
  if (!type) {
    return qbin::Error::custom(
        fmt::format("Sentrix Server returned impossible file type {}", code));
  }
  fields.file_type = *type;
  QBIN_TRY(fields.exists, member<qbin::BoolReader>(pairs, "exists"));
  QBIN_TRY(fields.new_, member<qbin::BoolReader>(pairs, "new"));
  // Set only after every member was read. take() dereferences it unchecked, so it may be called
  // only after this visit succeeded.
  out = std::move(fields);
  return qbin::Unit{};
}

} // namespace torvane::sentrix
