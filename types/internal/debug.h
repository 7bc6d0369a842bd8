// Debug forms of the type model's records: developer output and internal error messages. A
// record prints its name and its fields as `name: value` pairs between braces, a tuple
// variant its name and payload in parentheses, a payload-free variant its name alone;
// sequences print as `[a, b]`, absent optional values as `None`, present ones as `Some(x)`.
// Records provide `void debug_fmt(std::string &, const T &)` found by argument-dependent
// lookup; enumerations provide `std::string_view debug_name(E)`.
//
// Solver variables and other `Unique` numbers come from a counter every worker shares, so the
// numbers differ between runs and thread counts. Debug forms print them renumbered by first
// appearance within the outermost debug call of the thread (`Var(1)`, `Unique(2)`; 0 stays 0).
// `debug_value`, `DebugStruct`, `DebugTuple` and the `Type` debug form open that numbering
// when none is open; a debug form written by hand that prints several values and may be
// called first opens a `DebugNumbering` itself.

#pragma once

#include "types/arc.h"
#include "types/box.h"
#include "util/unique.h"

#include <fmt/core.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace torvane {

namespace py {
struct TextRange;
}

template <class T> void debug_value(std::string &out, const T &v);

// Joins the numbering of unique numbers open on this thread, or opens one that lasts as long
// as this object.
class DebugNumbering {
public:
  DebugNumbering();
  ~DebugNumbering();
  DebugNumbering(const DebugNumbering &) = delete;
  DebugNumbering &operator=(const DebugNumbering &) = delete;

  // The number `id` prints as in the open numbering; 0 stays 0. Opens a numbering of its own
  // for this one call when none is open.
  static uint64_t number(uint64_t id);
};

namespace detail {
template <class T> struct IsVector2 : std::false_type {};
template <class T, class A> struct IsVector2<std::vector<T, A>> : std::true_type {};
template <class T> struct IsOptional2 : std::false_type {};
template <class T> struct IsOptional2<std::optional<T>> : std::true_type {};
template <class T> struct IsBox : std::false_type {};
template <class T> struct IsBox<Box<T>> : std::true_type {};
template <class T> struct IsBox<CowBox<T>> : std::true_type {};
template <class T> struct IsArc : std::false_type {};
template <class T> struct IsArc<Arc<T>> : std::true_type {};
template <class T> struct IsIdentityIgnored : std::false_type {};
template <class T> struct IsIdentityIgnored<IdentityIgnored<T>> : std::true_type {};
template <class T> struct IsPair : std::false_type {};
template <class A, class B> struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
concept HasDebugMember = requires(const T &v) {
  { v.debug() } -> std::convertible_to<std::string>;
};
} // namespace detail

inline void debug_quoted(std::string &out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

template <class T> void debug_value(std::string &out, const T &v) {
  DebugNumbering numbering;
  if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    out += debug_name(v);
  } else if constexpr (std::is_arithmetic_v<T>) {
    out += fmt::format("{}", v);
  } else if constexpr (std::is_convertible_v<const T &, std::string_view>) {
    debug_quoted(out, std::string_view(v));
  } else if constexpr (std::is_same_v<T, py::TextRange>) {
    out += fmt::format("{}..{}", v.start, v.end);
  } else if constexpr (std::is_same_v<T, Unique>) {
    out += fmt::format("Unique({})", DebugNumbering::number(v.get()));
  } else if constexpr (detail::HasDebugMember<T>) {
    out += v.debug();
  } else if constexpr (detail::IsVector2<T>::value) {
    out += '[';
    bool first = true;
    for (const auto &e : v) {
      if (!first) out += ", ";
      first = false;
      debug_value(out, e);
    }
    out += ']';
  } else if constexpr (detail::IsOptional2<T>::value) {
    if (!v) {
      out += "None";
    } else {
      out += "Some(";
      debug_value(out, *v);
      out += ')';
    }
  } else if constexpr (detail::IsBox<T>::value) {
    if (!v) {
      out += "None";
    } else {
      debug_value(out, *v);
    }
  } else if constexpr (detail::IsArc<T>::value) {
    if (!v) {
      out += "None";
    } else {
      debug_value(out, *v);
    }
  } else if constexpr (detail::IsIdentityIgnored<T>::value) {
    out += "IdentityIgnored(";
    debug_value(out, v.value);
    out += ')';
  } else if constexpr (detail::IsPair<T>::value) {
    out += '(';
    debug_value(out, v.first);
    out += ", ";
    debug_value(out, v.second);
    out += ')';
  } else {
    debug_fmt(out, v);
  }
}

template <class T> std::string debug_string_of(const T &v) {
  std::string s;
  debug_value(s, v);
  return s;
}

// `Name { a: 1, b: 2 }`; a record without fields prints its name alone.
class DebugStruct {
public:
  DebugStruct(std::string &out, std::string_view name) : out_(out) { out_ += name; }
  template <class T> DebugStruct &field(std::string_view name, const T &v) {
    out_ += first_ ? " { " : ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    debug_value(out_, v);
    return *this;
  }
  void finish() {
    if (!first_) out_ += " }";
  }

private:
  DebugNumbering numbering_;
  std::string &out_;
  bool first_ = true;
};

// `Name(a, b)`.
class DebugTuple {
public:
  DebugTuple(std::string &out, std::string_view name) : out_(out) { out_ += name; }
  template <class T> DebugTuple &field(const T &v) {
    out_ += first_ ? "(" : ", ";
    first_ = false;
    debug_value(out_, v);
    return *this;
  }
  void finish() {
    if (!first_) out_ += ')';
  }

private:
  DebugNumbering numbering_;
  std::string &out_;
  bool first_ = true;
};

} // namespace torvane
