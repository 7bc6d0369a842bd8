// Type aliases: `TypeAlias` (a solved alias: name, value-form type, style), `TypeAliasRef` (a
// reference to an alias of some module, which lets aliases mention themselves) and
// `TypeAliasData`, one of the two, held by the alias kinds of `Type`.

#pragma once

#include "types/box.h"
#include "types/deps/adapters.h"
#include "types/function_ref.h"
#include "types/tparams.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <variant>

namespace torvane {

class Stdlib;

enum class TypeAliasStyle : uint8_t { Scoped, LegacyExplicit, LegacyImplicit };

struct TypeAliasIndex {
  uint32_t value = 0;
  friend bool operator==(TypeAliasIndex, TypeAliasIndex) = default;
};

struct TypeAlias {
  Name name;
  Type ty; // the value form: type[T] for an alias of T
  TypeAliasStyle style = TypeAliasStyle::LegacyImplicit;
  // The arguments of a generic alias written with them (`Opt[str]`), so the union it names
  // prints with them; empty otherwise. Printing only.
  IdentityIgnored<TArgs> targs;

  static TypeAlias new_(Name name, Type ty, TypeAliasStyle style) {
    return TypeAlias{std::move(name), std::move(ty), style, {}};
  }
  Type as_type() const { return ty; }
  // The alias name used as a run-time value: TypeAliasType for a type statement.
  Type as_value(const Stdlib &stdlib) const;
  // "TypeAlias[X, T]" for Scoped and LegacyExplicit; the aliased type alone otherwise.
  std::string display() const;

  friend bool operator==(const TypeAlias &, const TypeAlias &) = default;
};

struct TypeAliasRef {
  Name name;
  std::optional<TArgs> args;
  ModuleName module_name;
  ModulePath module_path;
  TypeAliasIndex index;

  friend bool operator==(const TypeAliasRef &, const TypeAliasRef &) = default;
};

class TypeAliasData {
public:
  enum class Kind : uint8_t { Ref, Value };

  TypeAliasData(TypeAliasRef r) : v_(std::move(r)) {} // NOLINT
  TypeAliasData(TypeAlias a) : v_(std::move(a)) {}    // NOLINT

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_ref() const { return kind() == Kind::Ref; }
  const TypeAliasRef &ref() const { return std::get<0>(v_); }
  TypeAliasRef &ref_mut() { return std::get<0>(v_); }
  const TypeAlias &value() const { return std::get<1>(v_); }
  TypeAlias &value_mut() { return std::get<1>(v_); }
  const Name &name() const { return is_ref() ? ref().name : value().name; }

  // Value: the aliased type. Ref: each type argument (none without arguments).
  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const TypeAliasData &a, const TypeAliasData &b) { return a.v_ == b.v_; }
  friend int compare(const TypeAliasData &a, const TypeAliasData &b);
  friend void hash_into(Hasher &h, const TypeAliasData &d);
  friend void debug_fmt(std::string &out, const TypeAliasData &d);

private:
  std::variant<TypeAliasRef, TypeAlias> v_;
};

std::string_view debug_name(TypeAliasStyle s);

} // namespace torvane
