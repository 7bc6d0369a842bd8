// Reading and writing ordered containers as JSON (nlohmann's ordered_json, which keeps the
// members of an object in document order). A `SmallMap` is a JSON object, a `SmallSet` a JSON
// array; both follow insertion order. Reading inserts as `insert` does: a key that appears
// twice keeps its first position and takes the last value; a repeated set member keeps its
// first occurrence.
//
// How a type reads and writes: a specialization of `JsonCodec<T>` with
//   static Result<T> from_json(const OrderedJson &value);
//   static OrderedJson to_json(const T &value);
// and for map keys `JsonKeyCodec<K>` with
//   static Result<K> from_key(const std::string &name);
//   static std::string to_key(const K &key);
// This file has them for bool, integers, double, std::string, optional, vector, JSON values
// themselves (any value), SmallMap and SmallSet, and keys of std::string and integers.
//
// Errors read like "invalid type: sequence, expected a map", with one context message per
// level naming where the value sits ("at key \"deps\"", "at index 2"). Reading from text
// (`from_json_text`) also ends the innermost message with the position of the offending value
// or member name (" at line 3, column 12", 1-based, columns in bytes); malformed text gives the
// reader's message with its line and column.
//
// Codecs of containers report where a failure sits through `json_detail::at_key`,
// `at_member_name` and `at_index`, and leaf codecs make their errors with `invalid_type` and
// `invalid_value`; the path they build (per thread, for the conversion under way) is what
// `from_json_text` turns into a position.
//
// NOTE: the reader keeps the last value of a member name that appears twice (at the first
// member's place), so the earlier values of that name are not converted at all.

#pragma once

#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace torvane {

using OrderedJson = nlohmann::ordered_json;

template <typename T, typename = void> struct JsonCodec;
template <typename K, typename = void> struct JsonKeyCodec;

namespace json_detail {
// "sequence", "map", "string \"x\"", "integer `5`", "boolean `true`", "null", ...
std::string unexpected(const OrderedJson &value);
// Leaf failures; each starts a new failure path.
Error invalid_type(const OrderedJson &value, std::string_view expected);
Error invalid_value(std::string_view what, std::string_view expected);
// A failure inside the value of member `key`, in its member name, or in element `index`:
// adds the context message ("at key \"k\"", "at index 2") and records the step.
Error at_key(Error error, std::string_view key);
Error at_member_name(Error error, std::string_view key);
Error at_index(Error error, size_t index);
Result<OrderedJson> parse(std::string_view text);
// Forgets the recorded path (before a conversion starts).
void begin_conversion();
// Ends the innermost message of `error` with the position in `text` of the value (or member
// name) the recorded path leads to.
Error with_position(Error error, std::string_view text);
} // namespace json_detail

template <typename T> Result<T> from_json(const OrderedJson &value) {
  return JsonCodec<T>::from_json(value);
}
template <typename T> OrderedJson to_json(const T &value) { return JsonCodec<T>::to_json(value); }
// Parses the text, then reads a T from it; a failure names its position in the text.
template <typename T> Result<T> from_json_text(std::string_view text) {
  TORVANE_TRY(OrderedJson value, json_detail::parse(text));
  json_detail::begin_conversion();
  Result<T> out = from_json<T>(value);
  if (!out.ok()) return json_detail::with_position(std::move(out).error(), text);
  return out;
}

template <> struct JsonCodec<bool> {
  static Result<bool> from_json(const OrderedJson &value) {
    if (!value.is_boolean()) return json_detail::invalid_type(value, "a boolean");
    return value.get<bool>();
  }
  static OrderedJson to_json(bool value) { return value; }
};

template <typename T>
struct JsonCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Result<T> from_json(const OrderedJson &value) {
    if (value.is_number_unsigned()) {
      auto n = value.get<uint64_t>();
      if (n > static_cast<uint64_t>(std::numeric_limits<T>::max())) return out_of_range(value);
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      auto n = value.get<int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0) return out_of_range(value);
      } else {
        if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<int64_t>(std::numeric_limits<T>::max())) {
          return out_of_range(value);
        }
      }
      return static_cast<T>(n);
    }
    return json_detail::invalid_type(value, "an integer");
  }
  static OrderedJson to_json(T value) { return value; }

private:
  static Error out_of_range(const OrderedJson &value) {
    return json_detail::invalid_value(json_detail::unexpected(value),
                                      "an integer that fits its field");
  }
};

template <> struct JsonCodec<double> {
  static Result<double> from_json(const OrderedJson &value) {
    if (!value.is_number()) return json_detail::invalid_type(value, "a number");
    return value.get<double>();
  }
  static OrderedJson to_json(double value) { return value; }
};

template <> struct JsonCodec<std::string> {
  static Result<std::string> from_json(const OrderedJson &value) {
    if (!value.is_string()) return json_detail::invalid_type(value, "a string");
    return value.get<std::string>();
  }
  static OrderedJson to_json(const std::string &value) { return value; }
};

// Any JSON value, kept as it is.
template <> struct JsonCodec<OrderedJson> {
  static Result<OrderedJson> from_json(const OrderedJson &value) { return value; }
  static OrderedJson to_json(const OrderedJson &value) { return value; }
};

// null reads as absent; absent writes as null.
template <typename T> struct JsonCodec<std::optional<T>> {
  static Result<std::optional<T>> from_json(const OrderedJson &value) {
    if (value.is_null()) return std::optional<T>();
    TORVANE_TRY(T inner, JsonCodec<T>::from_json(value));
    return std::optional<T>(std::move(inner));
  }
  static OrderedJson to_json(const std::optional<T> &value) {
    return value ? JsonCodec<T>::to_json(*value) : OrderedJson();
  }
};

template <typename T> struct JsonCodec<std::vector<T>> {
  static Result<std::vector<T>> from_json(const OrderedJson &value) {
    if (!value.is_array()) return json_detail::invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
      auto element = JsonCodec<T>::from_json(value[i]);
      if (!element.ok()) return json_detail::at_index(std::move(element).error(), i);
      out.push_back(std::move(element).value());
    }
    return out;
  }
  static OrderedJson to_json(const std::vector<T> &value) {
    OrderedJson out = OrderedJson::array();
    for (const T &element : value) out.push_back(JsonCodec<T>::to_json(element));
    return out;
  }
};

template <> struct JsonKeyCodec<std::string> {
  static Result<std::string> from_key(const std::string &name) { return name; }
  static std::string to_key(const std::string &key) { return key; }
};

// Integer keys are written as their decimal text, as JSON member names must be strings.
template <typename K>
struct JsonKeyCodec<K, std::enable_if_t<std::is_integral_v<K> && !std::is_same_v<K, bool>>> {
  static Result<K> from_key(const std::string &name) {
    K out{};
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), out);
    if (ec != std::errc() || end != name.data() + name.size()) {
      return json_detail::invalid_value("string " + nlohmann::json(name).dump(), "an integer");
    }
    return out;
  }
  static std::string to_key(K key) { return std::to_string(key); }
};

template <typename K, typename V> struct JsonCodec<SmallMap<K, V>> {
  static Result<SmallMap<K, V>> from_json(const OrderedJson &value) {
    if (!value.is_object()) return json_detail::invalid_type(value, "a map");
    SmallMap<K, V> out;
    for (const auto &[name, member] : value.items()) {
      auto key = JsonKeyCodec<K>::from_key(name);
      if (!key.ok()) return json_detail::at_member_name(std::move(key).error(), name);
      auto mapped = JsonCodec<V>::from_json(member);
      if (!mapped.ok()) return json_detail::at_key(std::move(mapped).error(), name);
      out.insert(std::move(key).value(), std::move(mapped).value());
    }
    return out;
  }
  static OrderedJson to_json(const SmallMap<K, V> &map) {
    OrderedJson out = OrderedJson::object();
    for (const auto &[key, value] : map) {
      out[JsonKeyCodec<K>::to_key(key)] = JsonCodec<V>::to_json(value);
    }
    return out;
  }
};

template <typename T> struct JsonCodec<SmallSet<T>> {
  static Result<SmallSet<T>> from_json(const OrderedJson &value) {
    if (!value.is_array()) return json_detail::invalid_type(value, "a sequence");
    SmallSet<T> out;
    for (size_t i = 0; i < value.size(); ++i) {
      auto member = JsonCodec<T>::from_json(value[i]);
      if (!member.ok()) return json_detail::at_index(std::move(member).error(), i);
      out.insert(std::move(member).value());
    }
    return out;
  }
  static OrderedJson to_json(const SmallSet<T> &set) {
    OrderedJson out = OrderedJson::array();
    for (const T &member : set) out.push_back(JsonCodec<T>::to_json(member));
    return out;
  }
};

} // namespace torvane
