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

Result<ParsedJson> parse_json(std::string_view text) {
  ParsedJson out;
  std::vector<std::set<std::string>> open;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json &parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
    case E::object_start:
      open.emplace_back();
      break;
    case E::object_end:
      if (!open.empty()) open.pop_back();
      break;
    case E::key:
      if (!open.empty() && parsed.is_string()) {
        const auto &key = parsed.get_ref<const std::string &>();
        if (!open.back().insert(key).second) out.duplicates.emplace_back(depth, key);
      }
      break;
    case E::array_start:
    case E::array_end:
    case E::value:
      break;
    }
    return true;
  };
  try {
    out.value = nlohmann::json::parse(text.begin(), text.end(), callback);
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
