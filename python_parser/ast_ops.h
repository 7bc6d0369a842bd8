// Structural operations over the syntax tree: equality and hashing over every field except
// `node_index` (ranges included), deep clone into another arena, and a debug printer that
// writes each node's kind and named fields. All of them are safe up to the parser's nesting
// cap on a 2 MiB stack (a few small frames per nesting level).

#pragma once

#include "python_parser/arena.h"
#include "python_parser/ast.h"

#include <cstddef>
#include <span>
#include <string>

namespace torvane::py {

bool operator==(const Expr &a, const Expr &b);
bool operator==(const Stmt &a, const Stmt &b);
bool operator==(const Pattern &a, const Pattern &b);
bool operator==(const ModModule &a, const ModModule &b);
bool operator==(const Parameters &a, const Parameters &b);
bool operator==(const Arguments &a, const Arguments &b);

// The elements of a tuple expression, else the expression alone: a subscript's index read as
// its list of arguments.
std::span<const Expr> tuple_elements_or_self(const Expr &e);

// Whether `e` is a literal constant: a string, bytes, number, boolean, `None` or `...`.
// F-strings and t-strings are not: they evaluate their interpolations.
bool is_literal_expr(const Expr &e);

size_t hash_value(const Expr &e);
size_t hash_value(const Stmt &s);
size_t hash_value(const Pattern &p);
size_t hash_value(const ModModule &m);

// Deep copies whose nodes (and long names) live in `arena`.
Expr clone(const Expr &e, Arena &arena);
Stmt clone(const Stmt &s, Arena &arena);
Pattern clone(const Pattern &p, Arena &arena);
ModModule clone(const ModModule &m, Arena &arena);
NodeList<Stmt> clone(const NodeList<Stmt> &body, Arena &arena);
NodeList<Expr> clone(const NodeList<Expr> &list, Arena &arena);
Box<Parameters> clone(const Parameters &p, Arena &arena);
Box<Arguments> clone(const Arguments &a, Arena &arena);
Box<TypeParams> clone(const TypeParams &t, Arena &arena);
NodeList<Decorator> clone(const NodeList<Decorator> &list, Arena &arena);

// One node per line, fields indented below their node: `Name @0..3` then `id: "foo"`.
std::string debug_string(const Expr &e);
std::string debug_string(const Stmt &s);
std::string debug_string(const Pattern &p);
std::string debug_string(const ModModule &m);
std::string debug_string(NodeRef node);

// Builders for synthetic nodes; the nodes live in `arena`.
Expr make_none_literal(Arena &arena, TextRange range);
Expr make_boolean_literal(Arena &arena, bool value, TextRange range);
Expr make_int_literal(Arena &arena, uint64_t value, TextRange range);
// A one-part string literal holding a copy of `text`: part range = expression range =
// `range`, no flags.
Expr make_string_literal(Arena &arena, std::string_view text, TextRange range);

} // namespace torvane::py

template <> struct std::hash<torvane::py::Expr> {
  size_t operator()(const torvane::py::Expr &e) const { return torvane::py::hash_value(e); }
};
