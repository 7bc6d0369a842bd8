// Literal values: `Lit` (a str, int, bool, bytes or enum-member value), `LitEnum` and
// `Literal` (a value with its style). The `Literal` kind of `Type` holds a `Literal`.
// Values of different kinds order Str < Int < Bool < Bytes < Enum; integers numerically.

#pragma once

#include "types/box.h"
#include "types/class.h"
#include "types/deps/adapters.h"
#include "types/function_ref.h"
#include "types/lit_int.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

class Stdlib;

struct LitEnum {
  ClassType cls;
  Name member;
  Type ty;

  friend bool operator==(const LitEnum &, const LitEnum &) = default;
  friend int compare(const LitEnum &a, const LitEnum &b);
  friend void hash_into(Hasher &h, const LitEnum &e);
  friend void debug_fmt(std::string &out, const LitEnum &e);
};

class Lit {
public:
  enum class Kind : uint8_t { Str, Int, Bool, Bytes, Enum };

  static Lit str(std::string s) {
    Lit l(Kind::Str);
    l.text_ = std::move(s);
    return l;
  }
  static Lit int_(LitInt v) {
    Lit l(Kind::Int);
    l.i_ = std::move(v);
    return l;
  }
  static Lit int_(int64_t v) { return int_(LitInt(v)); }
  static Lit bool_(bool b) {
    Lit l(Kind::Bool);
    l.b_ = b;
    return l;
  }
  static Lit bytes(std::string b) {
    Lit l(Kind::Bytes);
    l.text_ = std::move(b);
    return l;
  }
  static Lit enum_(LitEnum e) {
    Lit l(Kind::Enum);
    l.e_ = Box<LitEnum>(std::move(e));
    return l;
  }

  // The joined text of a string literal's parts; none beyond 4096 UTF-8 bytes.
  static std::optional<Lit> from_string_literal(const std::vector<std::string_view> &parts);
  // The joined bytes of a bytes literal's parts; none beyond 4096 bytes.
  static std::optional<Lit> from_bytes_literal(const std::vector<std::string_view> &parts);

  Kind kind() const { return kind_; }
  bool is_str() const { return kind_ == Kind::Str; }
  bool is_int() const { return kind_ == Kind::Int; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_bytes() const { return kind_ == Kind::Bytes; }
  bool is_enum() const { return kind_ == Kind::Enum; }
  std::string_view as_str() const { return text_; }
  std::string_view as_bytes() const { return text_; }
  const LitInt &as_int() const { return i_; }
  bool as_bool() const { return b_; }
  const LitEnum &as_enum() const { return *e_; }
  LitEnum &as_enum_mut() { return *e_; }

  Type to_explicit_type() &&;
  Type to_implicit_type() &&;
  // Unary operators: an implicit int literal, or none for str, bytes and enum values.
  std::optional<Type> negate() const;
  std::optional<Type> positive() const;
  std::optional<Type> invert() const;

  // The class a value belongs to: str, int, bool, bytes, or the enum's class.
  ClassType general_class_type(const Stdlib &stdlib) const;
  // The same class as the standard table or the enum value holds it, without a copy.
  const ClassType &general_class(const Stdlib &stdlib) const;

  // Read-only visiting reaches the enum class's types, then the member's value type; the
  // mutable one only the class's types.
  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const Lit &a, const Lit &b);
  friend int compare(const Lit &a, const Lit &b);
  friend void hash_into(Hasher &h, const Lit &l);
  friend void debug_fmt(std::string &out, const Lit &l);

private:
  explicit Lit(Kind k) : kind_(k) {}
  Kind kind_;
  bool b_ = false;
  LitInt i_;
  std::string text_;
  Box<LitEnum> e_;
};

class Literal {
public:
  Literal(Lit v, LitStyle s) : value(std::move(v)), style(s) {}
  Lit value;
  LitStyle style;

  Type to_type() &&;
  Type to_type() const &;

  friend bool operator==(const Literal &a, const Literal &b) {
    return a.style == b.style && a.value == b.value;
  }
  friend int compare(const Literal &a, const Literal &b);
  friend void hash_into(Hasher &h, const Literal &l);
  friend void debug_fmt(std::string &out, const Literal &l);
};

static_assert(sizeof(Literal) <= 72);

// The text between the brackets of Literal[...].
void display_fmt(std::string &out, const Lit &l);
std::string display_string(const Lit &l);
// A single-quoted Python string literal of the text.
void write_escaped_string(std::string &out, std::string_view text);

} // namespace torvane
