// Typed dicts: one defined by a class and applied to type arguments (`TypedDict` variant), or
// an anonymous one that lists its own fields; the field record; and the extra-items policy of
// a typed-dict class. Class-based typed dicts sort before anonymous ones.

#pragma once

#include "types/box.h"
#include "types/class.h"
#include "types/deps/adapters.h"
#include "types/function_ref.h"
#include "types/read_only.h"
#include "types/tparams.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane {

class TypeHeap;

struct TypedDictField {
  Type ty;
  bool required = true;
  std::optional<ReadOnlyReason> read_only_reason;

  friend bool operator==(const TypedDictField &, const TypedDictField &) = default;
  friend int compare(const TypedDictField &a, const TypedDictField &b);
  friend void hash_into(Hasher &h, const TypedDictField &f);
  friend void debug_fmt(std::string &out, const TypedDictField &f);
};

struct TypedDictInner {
  Class cls;
  TArgs args;
};

struct AnonymousTypedDictInner {
  std::vector<std::pair<Name, TypedDictField>> fields;

  // The union (no standard library) of the fields' value types: Never for no field.
  Type compute_value_type(const TypeHeap &heap) const;
};

// The name of every anonymous typed dict: "<anonymous>".
const Name &anonymous_typed_dict_name();

class TypedDict {
public:
  enum class Kind : uint8_t { TypedDict, Anonymous };

  TypedDict(Class cls, TArgs args)
      : kind_(Kind::TypedDict), inner_(TypedDictInner{std::move(cls), std::move(args)}) {}
  explicit TypedDict(AnonymousTypedDictInner anon)
      : kind_(Kind::Anonymous), anon_(Box<AnonymousTypedDictInner>(std::move(anon))) {}

  Kind kind() const { return kind_; }
  bool is_anonymous() const { return kind_ == Kind::Anonymous; }
  // TypedDict variant.
  const Class &cls() const { return inner_->cls; }
  const TArgs &args() const { return inner_->args; }
  TArgs &args_mut() { return inner_->args; }
  // Anonymous variant.
  const AnonymousTypedDictInner &anonymous() const { return *anon_; }
  AnonymousTypedDictInner &anonymous_mut() { return *anon_; }
  // The class's name, or "<anonymous>".
  const Name &name() const;

  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const TypedDict &a, const TypedDict &b);
  friend int compare(const TypedDict &a, const TypedDict &b);
  friend void hash_into(Hasher &h, const TypedDict &t);
  friend void debug_fmt(std::string &out, const TypedDict &t);

private:
  Kind kind_;
  std::optional<TypedDictInner> inner_;
  Box<AnonymousTypedDictInner> anon_;
};

struct ExtraItem {
  Type ty;
  bool read_only = false;
  friend bool operator==(const ExtraItem &, const ExtraItem &) = default;
};

class ExtraItems {
public:
  enum class Kind : uint8_t { Default, Closed, Extra };
  static ExtraItems default_() { return ExtraItems(Kind::Default); }
  static ExtraItems closed() { return ExtraItems(Kind::Closed); }
  static ExtraItems extra(ExtraItem item) {
    ExtraItems e(Kind::Extra);
    e.item_ = std::move(item);
    return e;
  }
  Kind kind() const { return kind_; }
  const ExtraItem &extra_item() const { return *item_; }
  friend bool operator==(const ExtraItems &, const ExtraItems &) = default;

private:
  explicit ExtraItems(Kind k) : kind_(k) {}
  Kind kind_;
  std::optional<ExtraItem> item_;
};

} // namespace torvane
