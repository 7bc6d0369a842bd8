// Type traits over the field lists of the node structs, shared by the generic operations.

#pragma once

#include "python_parser/arena.h"
#include "python_parser/ast.h"

#include <algorithm>
#include <cstdint>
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

// The parser's record of subtree heights, kept in the handles it builds: the number of handles
// on the longest path down from a node, the node included (1 for a leaf). Saturates at the
// field's maximum, far above the parser's bound.
struct HandleHeight {
  template <class H> static uint32_t get(const H &h) { return h.is_none() ? 0 : h.height_; }
  template <class H> static void set(H &h, uint32_t height) {
    h.height_ = static_cast<uint16_t>(std::min<uint32_t>(height, UINT16_MAX));
  }

  // A handle taken apart into plain values, which calls pass in registers (a handle, having
  // its own moves, goes through memory), and put back together.
  template <class H> struct Parts {
    Node *node;
    typename H::Kind kind;
    uint16_t height;
  };
  template <class H> static Parts<H> take_apart(H &h) {
    Parts<H> parts{h.node_, h.kind_, h.height_};
    h.node_ = nullptr;
    return parts;
  }
  template <class H> static H put_together(Parts<H> parts) {
    H h;
    h.node_ = parts.node;
    h.kind_ = parts.kind;
    h.height_ = parts.height;
    return h;
  }
};

// The largest height among the handles `value` holds, directly or through inline structs,
// optionals, boxes and lists (0 when it holds none). Reads only the handles' recorded heights,
// so the cost is that of the node's own fields.
template <class T> uint32_t max_child_height(const T &value) {
  if constexpr (kIsHandle<T>) {
    return HandleHeight::get(value);
  } else if constexpr (IsNodeList<T>::value) {
    using E = typename IsNodeList<T>::Elem;
    if constexpr (kIsHandle<E> || HasFields<E>) {
      uint32_t most = 0;
      for (const E &e : value) most = std::max(most, max_child_height(e));
      return most;
    } else {
      return 0;
    }
  } else if constexpr (IsBox<T>::value || IsOptional<T>::value) {
    return value ? max_child_height(*value) : 0;
  } else if constexpr (HasFields<T>) {
    return std::apply(
        [&](auto... field) {
          return std::max({uint32_t{0}, max_child_height(value.*(field.member))...});
        },
        T::fields());
  } else {
    return 0;
  }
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
