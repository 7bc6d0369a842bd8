// Three-way comparison of plain data, by the one rule the type model uses everywhere:
// numbers by value, enumerations by declaration position, texts bytewise with a proper prefix
// first, sequences element by element with the shorter first, absent before present.
// Records provide `int compare(const T &, const T &)` found by argument-dependent lookup;
// neighbouring types that have `operator<=>` (names, module names and paths, qualified names)
// are compared by it. Every comparison returns a negative number, zero or a positive number.

#pragma once

#include <compare>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace torvane {

template <class T> int cmp3(const T &a, const T &b);

namespace detail {
template <class T> struct IsVec : std::false_type {};
template <class T, class A> struct IsVec<std::vector<T, A>> : std::true_type {};
template <class T> struct IsOpt : std::false_type {};
template <class T> struct IsOpt<std::optional<T>> : std::true_type {};
template <class T>
concept HasCompare = requires(const T &a, const T &b) {
  { compare(a, b) } -> std::convertible_to<int>;
};
template <class T>
concept HasSpaceship = requires(const T &a, const T &b) {
  a <=> b;
};
} // namespace detail

inline int cmp_text(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

template <class T> int cmp_seq(std::span<const T> a, std::span<const T> b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (int c = cmp3(a[i], b[i])) return c;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

template <class T> int cmp3(const T &a, const T &b) {
  if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    return a < b ? -1 : (b < a ? 1 : 0);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return cmp_text(a, b);
  } else if constexpr (detail::IsVec<T>::value) {
    return cmp_seq<typename T::value_type>(a, b);
  } else if constexpr (detail::IsOpt<T>::value) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    return cmp3(*a, *b);
  } else if constexpr (detail::HasCompare<T>) {
    return compare(a, b);
  } else {
    static_assert(detail::HasSpaceship<T>, "type has neither compare nor <=>");
    auto c = a <=> b;
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
}

// Chains comparisons: the first non-zero result decides.
#define TORVANE_CMP(a, b)                                                                          \
  do {                                                                                             \
    if (int torvane_cmp_ = ::torvane::cmp3((a), (b))) return torvane_cmp_;                         \
  } while (false)

} // namespace torvane
