// File: ordered_containers/json.cpp

#include "ordered_containers/json.h"

#include <fmt/format.h>

namespace torvane::json_detail {

std::string unexpected(const OrderedJson &value) {
  switch (value.type()) {
  case OrderedJson::value_t::null:
  case OrderedJson::value_t::discarded:
    return "null";
  case OrderedJson::value_t::boolean:
    return fmt::format("boolean `{}`", value.get<bool>());
  case OrderedJson::value_t::number_integer:
  case OrderedJson::value_t::number_unsigned:
    return fmt::format("integer `{}`", value.dump());
  case OrderedJson::value_t::number_float:
    return fmt::format("floating point `{}`", value.dump());
  case OrderedJson::value_t::string:
    return fmt::format("string {}", value.dump());
  case OrderedJson::value_t::array:
    return "sequence";
  case OrderedJson::value_t::object:
    return "map";
  case OrderedJson::value_t::binary:
    return "byte array";
  }
  return "value";
}

Error invalid_type(const OrderedJson &value, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", unexpected(value), expected));
}

Error invalid_value(std::string_view what, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", what, expected));
}

std::string key_context(std::string_view key) {
  return fmt::format("at key {}", nlohmann::json(std::string(key)).dump());
}

std::string index_context(size_t index) { return fmt::format("at index {}", index); }

Result<OrderedJson> parse(std::string_view text) {
  try {
    return OrderedJson::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception &e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 4: ..." without the tag.
    std::string_view message = e.what();
    if (!message.empty() && message.front() == '[') {
      size_t close = message.find("] ");
      if (close != std::string_view::npos) message.remove_prefix(close + 2);
    }
    return Error(std::string(message));
  }
}

} // namespace torvane::json_detail
