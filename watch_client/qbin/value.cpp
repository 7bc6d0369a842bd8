/*
 * Builds owned `Value` trees from a sequence or map and renders values and byte strings as debug
 * text. Reading and printing both recurse, one level of nesting per call. Texts, keys and bytes
 * are copied into the tree, so a finished `Value` does not depend on the input.
 */
#include "watch_client/qbin/value.h"

#include "ordered_containers/debug.h"

#include <fmt/format.h>

namespace torvane::qbin {

std::string ByteString::debug() const {
  std::string text;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const Utf8Split split = utf8_split(rest);
    text.append(rest.substr(0, split.valid_up_to));
    // No error length means the rest is either all valid or ends in an incomplete character; the
    // valid part is already appended, so the loop is done.
    if (!split.error_len) break;
    for (size_t i = 0; i < *split.error_len; ++i) {
      // The cast keeps the byte between 0 and 255 where `char` is signed, so it prints as two hex
      // digits.
      text += fmt::format("\\x{:02x}", static_cast<unsigned char>(rest[split.valid_up_to + i]));
    }
    rest.remove_prefix(split.valid_up_to + *split.error_len);
  }
  // Byte strings also escape single quotes, which text's debug form leaves alone.
  std::string quoted = debug_quoted(text);
  // This pass has to follow `debug_quoted`; before it, the added backslashes would themselves be
  // escaped. The bytes of it's come out as "it\'s".
  std::string out;
  out.reserve(quoted.size());
  for (char c : quoted) {
    if (c == '\'') out += '\\';
    out += c;
  }
  return out;
}

std::string Value::debug() const {
  return std::visit(
      [](const auto &v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Array>) {
          std::string out = "Array([";
          for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i].debug();
          return out + "])";
        } else if constexpr (std::is_same_v<T, Object>) {
          std::string out = "Object({";
          bool first = true;
          // Entries print in the map's key order, which need not be the order they arrived in.
          for (const auto &[key, value] : v) {
            out += (first ? "" : ", ") + debug_quoted(key) + ": " + value.debug();
            first = false;
          }
          return out + "})";
        } else if constexpr (std::is_same_v<T, ByteString>) {
          return "ByteString(" + v.debug() + ")";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return fmt::format("Integer({})", v);
        } else if constexpr (std::is_same_v<T, double>) {
          return "Real(" + debug_float(v) + ")";
        } else if constexpr (std::is_same_v<T, bool>) {
          return fmt::format("Bool({})", v);
        } else if constexpr (std::is_same_v<T, Null>) {
          return "Null";
        } else {
          // Makes a new alternative in `Storage` a compile error here until it gets its own
          // branch.
          static_assert(std::is_same_v<T, std::string>);
          return "Utf8String(" + debug_quoted(v) + ")";
        }
      },
      storage_);
}

Done ValueReader::visit_seq(SeqAccess &seq) {
  Value::Array items;
  for (;;) {
    ValueReader element;
    QBIN_TRY(bool more, seq.next_element(element));
    if (!more) break;
    items.push_back(element.take());
  }
  return set(Value::Storage(std::move(items)));
}

Done ValueReader::visit_map(MapAccess &map) {
  Value::Object entries;
  for (;;) {
    QBIN_TRY(std::optional<std::string_view> key, map.next_key());
    if (!key) break;
    ValueReader value;
    QBIN_RETURN_IF_ERROR(map.next_value(value));
    // The last duplicate wins: "a" sent with 1 and then 2 leaves a single entry holding 2.
    entries.insert_or_assign(std::string(*key), value.take());
  }
  return set(Value::Storage(std::move(entries)));
}

} // namespace torvane::qbin
