// What every node of the syntax tree shares: its kind among all node kinds (`NodeKind`), the
// common head (`Node`: range and `node_index`), and the field lists (`TORVANE_PY_FIELDS`) the
// generic operations of ast_ops.h read. The node structs themselves are in ast.h.

#pragma once

#include "python_parser/text_size.h"

#include <cstdint>
#include <tuple>

namespace torvane::py {

// Every kind of node a NodeRef can point at.
enum class NodeKind : uint8_t {
  ModModule,
#define TORVANE_PY_STMT_KIND(N) Stmt##N,
#define TORVANE_PY_EXPR_KIND(N) Expr##N,
#define TORVANE_PY_PATTERN_KIND(N) Pattern##N,
#define TORVANE_PY_AUX_KIND(N) N,
#include "python_parser/ast_kinds.def"
};

// Common head of every node: its source range and the index a later stage may assign.
struct Node {
  TextRange range;
  NodeIndex node_index;
};

// ---------------------------------------------------------------------------------------------
// Field lists

template <class S, class T> struct Field {
  const char *name;
  T S::*member;
};

#define TORVANE_PY_FIELD(S, f)                                                                     \
  ::torvane::py::Field<S, decltype(S::f)> { #f, &S::f }
#define TORVANE_PY_FE_1(M, S, a) M(S, a)
#define TORVANE_PY_FE_2(M, S, a, ...) M(S, a), TORVANE_PY_FE_1(M, S, __VA_ARGS__)
#define TORVANE_PY_FE_3(M, S, a, ...) M(S, a), TORVANE_PY_FE_2(M, S, __VA_ARGS__)
#define TORVANE_PY_FE_4(M, S, a, ...) M(S, a), TORVANE_PY_FE_3(M, S, __VA_ARGS__)
#define TORVANE_PY_FE_5(M, S, a, ...) M(S, a), TORVANE_PY_FE_4(M, S, __VA_ARGS__)
#define TORVANE_PY_FE_6(M, S, a, ...) M(S, a), TORVANE_PY_FE_5(M, S, __VA_ARGS__)
#define TORVANE_PY_FE_7(M, S, a, ...) M(S, a), TORVANE_PY_FE_6(M, S, __VA_ARGS__)
#define TORVANE_PY_FE_8(M, S, a, ...) M(S, a), TORVANE_PY_FE_7(M, S, __VA_ARGS__)
#define TORVANE_PY_FE_PICK(_1, _2, _3, _4, _5, _6, _7, _8, NAME, ...) NAME
#define TORVANE_PY_FOR_EACH(M, S, ...)                                                             \
  TORVANE_PY_FE_PICK(__VA_ARGS__, TORVANE_PY_FE_8, TORVANE_PY_FE_7, TORVANE_PY_FE_6,               \
                     TORVANE_PY_FE_5, TORVANE_PY_FE_4, TORVANE_PY_FE_3, TORVANE_PY_FE_2,           \
                     TORVANE_PY_FE_1)                                                              \
  (M, S, __VA_ARGS__)

// Declares the node's fields, in source order, for the generic operations. A template (of the
// node itself), so that the tuple is built only where a generic operation asks for it: as a
// plain member, every file that includes ast.h instantiated all the node tuples.
#define TORVANE_PY_FIELDS(S, ...)                                                                  \
  template <class Self = S> static constexpr auto fields() {                                       \
    return std::make_tuple(TORVANE_PY_FOR_EACH(TORVANE_PY_FIELD, Self, __VA_ARGS__));              \
  }
#define TORVANE_PY_NO_FIELDS                                                                       \
  template <class Self = void> static constexpr auto fields() { return std::tuple<>(); }

} // namespace torvane::py
