// An optional `SmallSet` as the value of one key of a TOML table (toml++), in the set's
// order: absent writes nothing (the key does not appear), present writes an array with one
// string per member (an empty set, an empty array). Reading takes the array back.
//
// How a member turns into its string and back: a specialization of `TomlSetMember<T>` with
//   static std::string name(const T &member);
//   static Result<T> from_name(std::string_view name);
// (this file has it for std::string).

#pragma once

#include "ordered_containers/small_set.h"
#include "util/result.h"

#include <toml++/toml.h>

#include <optional>
#include <string>
#include <string_view>

namespace torvane {

template <typename T> struct TomlSetMember;

template <> struct TomlSetMember<std::string> {
  static std::string name(const std::string &member) { return member; }
  static Result<std::string> from_name(std::string_view name) { return std::string(name); }
};

namespace toml_detail {
// "string", "integer", "table", ... as the kinds of TOML values are called in messages.
std::string_view kind_name(const toml::node &node);
} // namespace toml_detail

template <typename T>
void write_toml_set(toml::table &table, std::string_view key,
                    const std::optional<SmallSet<T>> &set) {
  if (!set) return;
  toml::array array;
  for (const T &member : *set) array.push_back(TomlSetMember<T>::name(member));
  table.insert_or_assign(key, std::move(array));
}

// The set stored under `key`: absent when the key is missing; an error when the value is not
// an array of strings or a name is not a member's name. A repeated name keeps its first place.
template <typename T>
Result<std::optional<SmallSet<T>>> read_toml_set(const toml::table &table, std::string_view key) {
  const toml::node *node = table.get(key);
  if (node == nullptr) return std::optional<SmallSet<T>>();
  const toml::array *array = node->as_array();
  if (array == nullptr) {
    return Error(std::string("invalid type: ") + std::string(toml_detail::kind_name(*node)) +
                 ", expected a sequence")
        .context(std::string("at key `") + std::string(key) + "`");
  }
  SmallSet<T> set;
  for (size_t i = 0; i < array->size(); ++i) {
    const toml::node &element = *array->get(i);
    const auto *text = element.as_string();
    if (text == nullptr) {
      return Error(std::string("invalid type: ") + std::string(toml_detail::kind_name(element)) +
                   ", expected a string")
          .context(std::string("at key `") + std::string(key) + "`");
    }
    auto member = TomlSetMember<T>::from_name(text->get());
    if (!member.ok()) {
      return std::move(member).error().context(std::string("at key `") + std::string(key) + "`");
    }
    set.insert(std::move(member).value());
  }
  return std::optional<SmallSet<T>>(std::move(set));
}

} // namespace torvane
