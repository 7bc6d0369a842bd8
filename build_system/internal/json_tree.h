// A JSON document read as a tree that keeps what the build-system inputs need and nlohmann's
// values drop: object members in document order with repeated keys kept (so "duplicate field"
// can be told, and "the later entry wins" decided by the reader), and the byte offset of every
// member's key (so a refusal can name its line). Plus the field readers whose refusals use the
// reader's words ("missing field `{}`", "invalid type: {}, expected {}").

#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::build_system_internal {

struct JsonMember;

struct JsonNode {
  // An object member: its key, the byte offset of the key in the text, its value.
  using Member = JsonMember;
  enum class Kind : uint8_t { Scalar, Object, Array };
  Kind kind = Kind::Scalar;
  // A string scalar whose text held an escape sequence (so it is not the document's own bytes).
  bool escaped = false;
  // Null, boolean, number or string for `Scalar`.
  nlohmann::json scalar;
  std::vector<Member> members;
  std::vector<JsonNode> elements;

  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_null() const { return kind == Kind::Scalar && scalar.is_null(); }
  const std::string *as_string() const {
    return kind == Kind::Scalar && scalar.is_string() ? &scalar.get_ref<const std::string &>()
                                                      : nullptr;
  }
  // "string \"x\"", "integer `5`", "sequence", "map", "null".
  std::string describe() const;
  // The value as an nlohmann value; of repeated keys the later one wins.
  nlohmann::json to_json() const;
};

struct JsonMember {
  std::string key;
  size_t key_offset = 0;
  // The key's text held an escape sequence.
  bool key_escaped = false;
  JsonNode value;
};

// The whole text as one JSON value (white space around it allowed). A syntax error is the
// reader's message, which names the line and column.
Result<JsonNode> parse_json_tree(std::string_view text, size_t &error_line);

// The 1-based line of a byte offset.
size_t line_of_offset(std::string_view text, size_t offset);

// Members of an object by name, for a record reader: `get` gives the one member of a key (a
// second one is "duplicate field `{}`"), `require` also refuses a missing one.
class Fields {
public:
  explicit Fields(const JsonNode &object) : object_(object) {}
  Result<const JsonNode *> get(std::string_view key) const;
  Result<const JsonNode *> require(std::string_view key) const;

private:
  const JsonNode &object_;
};

Error invalid_type(const JsonNode &node, std::string_view expected);
Result<std::string> string_of(const JsonNode &node);
// Null is absent.
Result<std::optional<std::string>> optional_string_of(const JsonNode &node);
Result<bool> bool_of(const JsonNode &node);
Result<std::vector<std::string>> strings_of(const JsonNode &node);

} // namespace torvane::build_system_internal
