// File: python_parser/internal/fields.h
//
// Type traits over the field lists of the node structs, shared by the generic operations.

#pragma once

#include "python_parser/arena.h"
#include "python_parser/ast.h"

#include <optional>
#include <tuple>
#include <type_traits>

namespace torvane::py::internal {

template <class T> struct IsNodeList : std::false_type {};
template <class T> struct IsNodeList<NodeList<T>> : std::true_type { using Elem = T; };
template <class T> struct IsBox : std::false_type {};
template <class T> struct IsBox<Box<T>> : std::true_type { using Elem = T; };
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type { using Elem = T; };
template <class T>
inline constexpr bool kIsHandle =
    std::is_same_v<T, Expr> || std::is_same_v<T, Stmt> || std::is_same_v<T, Pattern> ||
    std::is_same_v<T, TypeParam> || std::is_same_v<T, FStringPart> ||
    std::is_same_v<T, InterpolatedStringElement>;
template <class T>
concept HasFields = requires {
  T::fields();
};

template <class T, class F> void for_each_field(T &node, F &&f) {
  std::apply([&](auto... field) { (f(field.name, node.*(field.member)), ...); },
             std::remove_cv_t<T>::fields());
}

// Moves `items` into a new list in `arena`.
template <class T, class It> NodeList<T> make_list(Arena &arena, It first, It last) {
  auto n = static_cast<uint32_t>(last - first);
  if (n == 0) return {};
  T *data = static_cast<T *>(arena.allocate(sizeof(T) * n, alignof(T)));
  uint32_t i = 0;
  for (It it = first; it != last; ++it, ++i) {
    new (data + i) T(std::move(*it));
  }
  return NodeList<T>(data, n);
}

} // namespace torvane::py::internal
