// Keyword options of dataclass-like classes: `TypeMap` (the keyword arguments of one call, as
// types, in call order), `DataclassKeywords` and `DataclassTransformMetadata` with the rules
// that read them from keywords, `DataclassFieldKeywords` and `ConverterMap`.

#pragma once

#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/callee_kind.h"
#include "types/deps/adapters.h"
#include "types/function_ref.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane {

// Keyword name to argument type, in call order. Equality, order and hash follow the order of
// entries: the same entries in another order are a different map.
class TypeMap {
public:
  friend bool operator==(const TypeMap &a, const TypeMap &b);
  friend int compare(const TypeMap &a, const TypeMap &b);
  friend void hash_into(Hasher &h, const TypeMap &m);
  friend void debug_fmt(std::string &out, const TypeMap &m);

  TypeMap() = default;
  void insert(Name key, Type value) { map_.insert(std::move(key), std::move(value)); }
  const Type *get(std::string_view key) const {
    // Names hash by their interned record: a text never interned is no key.
    auto name = Name::find(key);
    return name ? map_.get(*name) : nullptr;
  }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }

  // The text of a keyword whose value is a string literal type; none otherwise.
  std::optional<std::string> get_string(std::string_view key) const;

  void recurse(FunctionRef<void(const Type &)> f) const {
    for (const auto &e : map_) f(e.value);
  }
  void recurse_mut(FunctionRef<void(Type &)> f) {
    for (auto &e : map_) f(e.value);
  }

private:
  SmallMap<Name, Type> map_;
};

struct DataclassTransformMetadata {
  bool eq_default = true;
  bool order_default = false;
  bool kw_only_default = false;
  bool frozen_default = false;
  std::vector<CalleeKind> field_specifiers;

  static DataclassTransformMetadata from_type_map(const TypeMap &map);

  void recurse(FunctionRef<void(const Type &)> f) const {
    for (const auto &s : field_specifiers) s.recurse(f);
  }
  void recurse_mut(FunctionRef<void(Type &)> f) {
    for (auto &s : field_specifiers) s.recurse_mut(f);
  }

  friend bool operator==(const DataclassTransformMetadata &,
                         const DataclassTransformMetadata &) = default;
  friend int compare(const DataclassTransformMetadata &a, const DataclassTransformMetadata &b);
  friend void hash_into(Hasher &h, const DataclassTransformMetadata &m);
  friend void debug_fmt(std::string &out, const DataclassTransformMetadata &m);
};

struct DataclassKeywords {
  bool init = true;
  bool order = false;
  bool frozen = false;
  bool match_args = true;
  bool kw_only = false;
  bool eq = true;
  bool unsafe_hash = false;
  bool slots = false;
  bool extra = false;
  bool strict = false;
  std::optional<bool> auto_attribs;
  bool attrs_setattr_frozen = false;

  static DataclassKeywords from_type_map(const TypeMap &map,
                                         const DataclassTransformMetadata &defaults,
                                         bool strict_default);

  friend bool operator==(const DataclassKeywords &, const DataclassKeywords &) = default;
  friend void debug_fmt(std::string &out, const DataclassKeywords &k);
};

struct DataclassFieldKeywords {
  bool init = true;
  std::optional<Type> default_ty;
  std::optional<bool> kw_only;
  bool init_by_name = false;
  std::optional<Name> init_by_alias;
  bool pydantic_unknown_validation_alias = false;
  bool pydantic_unchecked_metadata = false;
  std::optional<Type> lt;
  std::optional<Type> gt;
  std::optional<Type> ge;
  std::optional<Type> le;
  std::optional<bool> strict;
  std::optional<bool> frozen;
  std::optional<Type> converter_param;
  std::optional<bool> attrs_setattr_frozen;
  bool pydantic_has_custom_schema = false;

  friend bool operator==(const DataclassFieldKeywords &, const DataclassFieldKeywords &) = default;
  friend void debug_fmt(std::string &out, const DataclassFieldKeywords &k);
};

struct ConverterMap {
  SmallMap<Type, Type> map;
};

} // namespace torvane
