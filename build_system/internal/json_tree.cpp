#include "build_system/internal/json_tree.h"

#include "graph/glob_config.h"

#include <fmt/format.h>

namespace torvane::build_system_internal {

namespace {

// Builds the tree from nlohmann's SAX events. Keys are located by walking the text's strings in
// step with the events: the parser reports every string (key or value) in order.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
  explicit TreeBuilder(std::string_view text) : text_(text) {}

  bool null() override { return scalar(nlohmann::json()); }
  bool boolean(bool v) override { return scalar(v); }
  bool number_integer(number_integer_t v) override { return scalar(v); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
  bool number_float(number_float_t v, const string_t &) override { return scalar(v); }
  bool string(string_t &v) override {
    skip_string();
    JsonNode &node = slot();
    node.scalar = std::move(v);
    node.escaped = last_escaped_;
    return true;
  }
  bool binary(binary_t &) override { return scalar(nlohmann::json()); }
  bool start_object(std::size_t) override { return open(JsonNode::Kind::Object); }
  bool key(string_t &k) override {
    JsonNode::Member m;
    m.key_offset = skip_string();
    m.key_escaped = last_escaped_;
    m.key = std::move(k);
    stack_.back()->members.push_back(std::move(m));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonNode::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string &,
                   const nlohmann::detail::exception &e) override {
    std::string what = e.what();
    if (const size_t close = what.find("] "); what.starts_with("[json.") && close != npos) {
      what = what.substr(close + 2);
    }
    error_ = what;
    error_offset_ = position == 0 ? 0 : position - 1;
    return false;
  }

  JsonNode root;
  std::optional<std::string> error_;
  size_t error_offset_ = 0;

private:
  static constexpr size_t npos = std::string_view::npos;

  // Moves the cursor past the next string of the text (only strings can hold quotes, and every
  // string is reported as a key or a value, in order); gives the offset of its opening quote.
  size_t skip_string() {
    const size_t open = text_.find('"', cursor_);
    if (open == npos) return cursor_;
    size_t i = open + 1;
    last_escaped_ = false;
    while (i < text_.size() && text_[i] != '"') {
      if (text_[i] == '\\') last_escaped_ = true;
      i += text_[i] == '\\' ? 2 : 1;
    }
    cursor_ = std::min(i + 1, text_.size());
    return open;
  }

  // The slot the next value goes to: the root, the last member's value, or a new element.
  JsonNode &slot() {
    if (stack_.empty()) return root;
    JsonNode &parent = *stack_.back();
    if (parent.is_object()) return parent.members.back().value;
    parent.elements.emplace_back();
    return parent.elements.back();
  }
  bool scalar(nlohmann::json v) {
    slot().scalar = std::move(v);
    return true;
  }
  bool open(JsonNode::Kind kind) {
    JsonNode &node = slot();
    node.kind = kind;
    stack_.push_back(&node);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  size_t cursor_ = 0;
  // Whether the string `skip_string` last passed held an escape.
  bool last_escaped_ = false;
  // Pointers stay valid: a node's children are only appended to while it is the innermost
  // open container, and a parent's vector is not touched while a child is open.
  std::vector<JsonNode *> stack_;
};

} // namespace

std::string JsonNode::describe() const {
  switch (kind) {
  case Kind::Object:
    return "map";
  case Kind::Array:
    return "sequence";
  case Kind::Scalar:
    break;
  }
  return describe_json_value(scalar);
}

nlohmann::json JsonNode::to_json() const {
  switch (kind) {
  case Kind::Object: {
    nlohmann::json out = nlohmann::json::object();
    for (const Member &m : members) out[m.key] = m.value.to_json();
    return out;
  }
  case Kind::Array: {
    nlohmann::json out = nlohmann::json::array();
    for (const JsonNode &e : elements) out.push_back(e.to_json());
    return out;
  }
  case Kind::Scalar:
    break;
  }
  return scalar;
}

size_t line_of_offset(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  size_t line = 1;
  for (size_t i = 0; i < offset; ++i) line += text[i] == '\n';
  return line;
}

Result<JsonNode> parse_json_tree(std::string_view text, size_t &error_line) {
  TreeBuilder builder(text);
  const bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json,
                                            /*strict=*/true);
  if (!ok || builder.error_) {
    error_line = line_of_offset(text, builder.error_offset_);
    return Error(builder.error_.value_or("invalid JSON"));
  }
  return std::move(builder.root);
}

Result<const JsonNode *> Fields::get(std::string_view key) const {
  const JsonNode *found = nullptr;
  for (const JsonNode::Member &m : object_.members) {
    if (m.key != key) continue;
    if (found) return Error::format("duplicate field `{}`", key);
    found = &m.value;
  }
  return found;
}

Result<const JsonNode *> Fields::require(std::string_view key) const {
  TORVANE_TRY(const JsonNode *found, get(key));
  if (!found) return Error::format("missing field `{}`", key);
  return found;
}

Error invalid_type(const JsonNode &node, std::string_view expected) {
  return Error::format("invalid type: {}, expected {}", node.describe(), expected);
}

Result<std::string> string_of(const JsonNode &node) {
  if (const std::string *s = node.as_string()) return *s;
  return invalid_type(node, "a string");
}

Result<std::optional<std::string>> optional_string_of(const JsonNode &node) {
  if (node.is_null()) return std::optional<std::string>();
  TORVANE_TRY(std::string s, string_of(node));
  return std::optional<std::string>(std::move(s));
}

Result<bool> bool_of(const JsonNode &node) {
  if (node.kind == JsonNode::Kind::Scalar && node.scalar.is_boolean())
    return node.scalar.get<bool>();
  return invalid_type(node, "a boolean");
}

Result<std::vector<std::string>> strings_of(const JsonNode &node) {
  if (!node.is_array()) return invalid_type(node, "a sequence");
  std::vector<std::string> out;
  out.reserve(node.elements.size());
  for (const JsonNode &e : node.elements) {
    TORVANE_TRY(std::string s, string_of(e));
    out.push_back(std::move(s));
  }
  return out;
}

} // namespace torvane::build_system_internal
