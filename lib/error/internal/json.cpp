#include "lib/error/internal/json.h"

#include <fmt/format.h>

#include <set>

namespace torvane::error_internal {

std::string pretty_json(const OrderedJson &value) {
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

bool ParsedJson::is_duplicate(int depth, std::string_view key) const {
  for (const auto &[d, k] : duplicates)
    if (d == depth && k == key) return true;
  return false;
}

namespace {

// Builds the document as the library's own reader does and notes each key that appears twice
// in one object, with the number of containers open around it. (The library's parse callback
// could note them too, but with a callback it scans the whole enclosing container after every
// object, which is quadratic in a baseline's list of rows.)
class DuplicateNotingReader {
public:
  using Json = nlohmann::json;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  DuplicateNotingReader(Json &root, std::vector<std::pair<int, std::string>> &duplicates)
      : dom_(root, true), duplicates_(duplicates) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t &text) {
    return dom_.number_float(value, text);
  }
  bool string(string_t &value) { return dom_.string(value); }
  bool binary(binary_t &value) { return dom_.binary(value); }
  bool start_object(std::size_t size) {
    ++depth_;
    open_.emplace_back();
    return dom_.start_object(size);
  }
  bool key(string_t &key) {
    if (!open_.back().insert(key).second) duplicates_.emplace_back(depth_, key);
    return dom_.key(key);
  }
  bool end_object() {
    --depth_;
    open_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t size) {
    ++depth_;
    return dom_.start_array(size);
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string &token,
                   const nlohmann::detail::exception &error) {
    return dom_.parse_error(position, token, error);
  }

private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::vector<std::pair<int, std::string>> &duplicates_;
  std::vector<std::set<std::string>> open_;
  int depth_ = 0;
};

} // namespace

Result<ParsedJson> parse_json(std::string_view text) {
  ParsedJson out;
  DuplicateNotingReader reader(out.value, out.duplicates);
  try {
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const nlohmann::json::exception &e) {
    std::string msg = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!msg.empty() && msg.front() == '[') {
      size_t close = msg.find("] ");
      if (close != std::string::npos) msg = msg.substr(close + 2);
    }
    return Error(std::move(msg));
  }
  return out;
}

std::string describe(const nlohmann::json &value) {
  switch (value.type()) {
  case nlohmann::json::value_t::null:
    return "null";
  case nlohmann::json::value_t::object:
    return "map";
  case nlohmann::json::value_t::array:
    return "sequence";
  case nlohmann::json::value_t::string:
    return fmt::format("string {}",
                       value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
  case nlohmann::json::value_t::boolean:
    return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
  case nlohmann::json::value_t::number_integer:
    return fmt::format("integer `{}`", value.get<int64_t>());
  case nlohmann::json::value_t::number_unsigned:
    return fmt::format("integer `{}`", value.get<uint64_t>());
  case nlohmann::json::value_t::number_float:
    return fmt::format("floating point `{}`", value.dump());
  case nlohmann::json::value_t::binary:
  case nlohmann::json::value_t::discarded:
    return "value";
  }
  return "value";
}

Error invalid_type(const nlohmann::json &value, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

Result<uint64_t> read_u64(const nlohmann::json &value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    auto v = value.get<int64_t>();
    if (v >= 0) return static_cast<uint64_t>(v);
    return Error(fmt::format("invalid value: integer `{}`, expected u64", v));
  }
  return invalid_type(value, "u64");
}

Result<std::string> read_string(const nlohmann::json &value) {
  if (value.is_string()) return value.get<std::string>();
  return invalid_type(value, "a string");
}

} // namespace torvane::error_internal
