// Generic structural operations, written once over the field lists of ast.h. Each nesting
// level of the tree costs one handle dispatch and one field walk, both small frames, so the
// recursion stays well inside a 2 MiB stack at the parser's nesting cap.

#include "python_parser/ast_ops.h"

#include "python_parser/internal/fields.h"
#include "util/hash_mix.h"

#include <fmt/format.h>

#include <cstring>
#include <functional>

namespace torvane::py {

using internal::HasFields;
using internal::IsBox;
using internal::IsNodeList;
using internal::IsOptional;
using internal::kIsHandle;

namespace {

template <class H, class F> decltype(auto) dispatch_handle(H &h, F &&f) {
  using B = std::remove_cv_t<H>;
  if constexpr (std::is_same_v<B, Expr>)
    return dispatch_expr(h, f);
  else if constexpr (std::is_same_v<B, Stmt>)
    return dispatch_stmt(h, f);
  else if constexpr (std::is_same_v<B, Pattern>)
    return dispatch_pattern(h, f);
  else if constexpr (std::is_same_v<B, TypeParam>)
    return dispatch_type_param(h, f);
  else if constexpr (std::is_same_v<B, FStringPart>)
    return dispatch_fstring_part(h, f);
  else
    return dispatch_element(h, f);
}

// ---------------------------------------------------------------------------------------------
// Equality

template <class T> bool equal_value(const T &a, const T &b);

template <class H> bool equal_handle(const H &a, const H &b) {
  if (a.is_none() || b.is_none()) return a.is_none() == b.is_none();
  if (a.kind() != b.kind()) return false;
  return dispatch_handle(a, [&](const auto &na) {
    using N = std::remove_cvref_t<decltype(na)>;
    return equal_value(na, b.template as<N>());
  });
}

template <class T> bool equal_value(const T &a, const T &b) {
  if constexpr (kIsHandle<T>) {
    return equal_handle(a, b);
  } else if constexpr (IsNodeList<T>::value) {
    if (a.size() != b.size()) return false;
    for (uint32_t i = 0; i < a.size(); ++i) {
      if (!equal_value(a[i], b[i])) return false;
    }
    return true;
  } else if constexpr (IsBox<T>::value) {
    if (!a || !b) return !a == !b;
    return equal_value(*a, *b);
  } else if constexpr (IsOptional<T>::value) {
    if (!a || !b) return !a == !b;
    return equal_value(*a, *b);
  } else if constexpr (HasFields<T>) {
    if constexpr (std::is_base_of_v<Node, T>) {
      if (a.range != b.range) return false;
    }
    return std::apply(
        [&](auto... field) { return (equal_value(a.*(field.member), b.*(field.member)) && ...); },
        T::fields());
  } else {
    return a == b;
  }
}

// ---------------------------------------------------------------------------------------------
// Hashing

template <class T> void hash_into(size_t &h, const T &v);

template <class H> void hash_handle(size_t &h, const H &v) {
  if (v.is_none()) {
    hash_mix(h, 0xabcdef);
    return;
  }
  hash_mix(h, static_cast<size_t>(v.kind()) + 1);
  dispatch_handle(v, [&](const auto &n) { hash_into(h, n); });
}

template <class T> void hash_into(size_t &h, const T &v) {
  if constexpr (kIsHandle<T>) {
    hash_handle(h, v);
  } else if constexpr (IsNodeList<T>::value) {
    hash_mix(h, v.size());
    for (const auto &e : v) hash_into(h, e);
  } else if constexpr (IsBox<T>::value || IsOptional<T>::value) {
    hash_mix(h, v ? 1 : 2);
    if (v) hash_into(h, *v);
  } else if constexpr (HasFields<T>) {
    if constexpr (std::is_base_of_v<Node, T>) {
      hash_mix(h, (static_cast<size_t>(v.range.start) << 32) | v.range.end);
    }
    std::apply([&](auto... field) { (hash_into(h, v.*(field.member)), ...); }, T::fields());
  } else if constexpr (std::is_same_v<T, Name>) {
    hash_mix(h, v.hash());
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    hash_mix(h, std::hash<std::string_view>{}(v));
  } else if constexpr (std::is_same_v<T, Number>) {
    hash_mix(h, static_cast<size_t>(v.kind));
    hash_mix(h, v.int_value);
    hash_mix(h, std::hash<std::string_view>{}(v.big_int));
    uint64_t bits;
    std::memcpy(&bits, &v.float_value, sizeof bits);
    hash_mix(h, bits);
  } else if constexpr (std::is_same_v<T, StringFlags>) {
    hash_mix(h, v.bits());
  } else if constexpr (std::is_enum_v<T>) {
    hash_mix(h, static_cast<size_t>(v));
  } else {
    static_assert(std::is_integral_v<T>);
    hash_mix(h, static_cast<size_t>(v));
  }
}

// ---------------------------------------------------------------------------------------------
// Cloning

template <class T> void clone_into(const T &src, T &dst, Arena &arena);

template <class H> H clone_handle(const H &src, Arena &arena) {
  if (src.is_none()) return H();
  return dispatch_handle(src, [&](const auto &n) {
    using N = std::remove_cvref_t<decltype(n)>;
    N *copy = arena.make<N>();
    clone_into(n, *copy, arena);
    return H(copy);
  });
}

std::string_view join_parts(const NodeList<StringLiteral> &parts, Arena &arena) {
  if (parts.size() == 1) return parts[0].value;
  size_t n = 0;
  for (const auto &p : parts) n += p.value.size();
  if (n == 0) return {};
  char *out = static_cast<char *>(arena.allocate(n, 1));
  size_t at = 0;
  for (const auto &p : parts) {
    // An empty part may have no data pointer at all.
    if (p.value.empty()) continue;
    std::memcpy(out + at, p.value.data(), p.value.size());
    at += p.value.size();
  }
  return {out, n};
}

std::string_view join_parts(const NodeList<BytesLiteral> &parts, Arena &arena) {
  if (parts.size() == 1) return parts[0].value;
  size_t n = 0;
  for (const auto &p : parts) n += p.value.size();
  if (n == 0) return {};
  char *out = static_cast<char *>(arena.allocate(n, 1));
  size_t at = 0;
  for (const auto &p : parts) {
    // An empty part may have no data pointer at all.
    if (p.value.empty()) continue;
    std::memcpy(out + at, p.value.data(), p.value.size());
    at += p.value.size();
  }
  return {out, n};
}

template <class T> void clone_into(const T &src, T &dst, Arena &arena) {
  if constexpr (kIsHandle<T>) {
    dst = clone_handle(src, arena);
  } else if constexpr (IsNodeList<T>::value) {
    using E = typename IsNodeList<T>::Elem;
    E *data = arena.make_array<E>(src.size());
    for (uint32_t i = 0; i < src.size(); ++i) clone_into(src[i], data[i], arena);
    dst = T(data, src.size());
  } else if constexpr (IsBox<T>::value) {
    using E = typename IsBox<T>::Elem;
    if (!src) {
      dst = T();
      return;
    }
    E *p = arena.make<E>();
    clone_into(*src, *p, arena);
    dst = T(p);
  } else if constexpr (IsOptional<T>::value) {
    if (!src) {
      dst.reset();
      return;
    }
    dst.emplace();
    clone_into(*src, *dst, arena);
  } else if constexpr (HasFields<T>) {
    if constexpr (std::is_base_of_v<Node, T>) {
      dst.range = src.range;
      dst.node_index = src.node_index;
    }
    std::apply(
        [&](auto... field) { (clone_into(src.*(field.member), dst.*(field.member), arena), ...); },
        T::fields());
    if constexpr (std::is_same_v<T, ExprStringLiteral> || std::is_same_v<T, ExprBytesLiteral>) {
      dst.joined = join_parts(dst.value, arena);
    }
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    dst = arena.copy_string(src);
  } else if constexpr (std::is_same_v<T, Number>) {
    dst = src;
    if (!src.big_int.empty()) dst.big_int = arena.copy_string(src.big_int);
  } else {
    dst = src;
  }
}

// ---------------------------------------------------------------------------------------------
// Printing

template <class T> std::string_view type_name() {
  if constexpr (std::is_same_v<T, DictItem>)
    return "DictItem";
  else if constexpr (std::is_same_v<T, DebugText>)
    return "DebugText";
  else if constexpr (std::is_same_v<T, InterpolatedStringFormatSpec>)
    return "FormatSpec";
  else
    return node_kind_name(T::kNodeKind);
}

void append_quoted(std::string &out, std::string_view s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20 || c == 0x7f) {
        fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
      } else {
        out.push_back(static_cast<char>(c));
      }
    }
  }
  out.push_back('"');
}

std::string flags_string(StringFlags f) {
  std::string s;
  if (f.has(StringFlags::PrefixU)) s += 'u';
  if (f.has(StringFlags::PrefixRLower)) s += 'r';
  if (f.has(StringFlags::PrefixRUpper)) s += 'R';
  if (f.has(StringFlags::PrefixB)) s += 'b';
  if (f.has(StringFlags::PrefixF)) s += 'f';
  if (f.has(StringFlags::PrefixT)) s += 't';
  s.append(f.quote_len(), f.quote_char());
  if (f.is_unclosed()) s += " unclosed";
  return s;
}

class Printer {
public:
  std::string out;

  template <class T> void value(const T &v, int indent) {
    if constexpr (kIsHandle<T>) {
      if (v.is_none()) {
        out += "None";
        return;
      }
      dispatch_handle(v, [&](const auto &n) { value(n, indent); });
    } else if constexpr (IsNodeList<T>::value) {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += "[";
      for (const auto &e : v) {
        newline(indent + 1);
        value(e, indent + 1);
      }
      newline(indent);
      out += "]";
    } else if constexpr (IsBox<T>::value || IsOptional<T>::value) {
      if (!v) {
        out += "None";
        return;
      }
      value(*v, indent);
    } else if constexpr (std::is_same_v<T, Identifier>) {
      fmt::format_to(std::back_inserter(out), "Identifier @{} ", v.range);
      append_quoted(out, v.id.view());
    } else if constexpr (HasFields<T>) {
      out += type_name<T>();
      if constexpr (std::is_base_of_v<Node, T>)
        fmt::format_to(std::back_inserter(out), " @{}", v.range);
      std::apply(
          [&](auto... field) {
            ((newline(indent + 1), out += field.name, out += ": ",
              value(v.*(field.member), indent + 1)),
             ...);
          },
          T::fields());
    } else if constexpr (std::is_same_v<T, Name>) {
      append_quoted(out, v.view());
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      append_quoted(out, v);
    } else if constexpr (std::is_same_v<T, Number>) {
      switch (v.kind) {
      case NumberKind::Int:
        if (v.is_big_int()) {
          out += "Int(";
          out += v.big_int;
          out += ")";
        } else {
          fmt::format_to(std::back_inserter(out), "Int({})", v.int_value);
        }
        return;
      case NumberKind::Float:
        fmt::format_to(std::back_inserter(out), "Float({})", v.float_value);
        return;
      case NumberKind::Complex:
        fmt::format_to(std::back_inserter(out), "Complex({}j)", v.float_value);
        return;
      }
    } else if constexpr (std::is_same_v<T, StringFlags>) {
      out += flags_string(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      out += v ? "true" : "false";
    } else if constexpr (std::is_same_v<T, Operator>) {
      out += operator_name(v);
    } else if constexpr (std::is_same_v<T, UnaryOp>) {
      out += unary_op_name(v);
    } else if constexpr (std::is_same_v<T, CmpOp>) {
      out += cmp_op_name(v);
    } else if constexpr (std::is_same_v<T, BoolOp>) {
      out += bool_op_name(v);
    } else if constexpr (std::is_same_v<T, ExprContext>) {
      out += expr_context_name(v);
    } else if constexpr (std::is_same_v<T, IpyEscapeKind>) {
      out += ipy_escape_kind_name(v);
    } else if constexpr (std::is_same_v<T, ConversionFlag>) {
      out += conversion_flag_name(v);
    } else if constexpr (std::is_same_v<T, Singleton>) {
      out += singleton_name(v);
    } else {
      static_assert(std::is_integral_v<T>);
      fmt::format_to(std::back_inserter(out), "{}", v);
    }
  }

private:
  void newline(int indent) {
    out.push_back('\n');
    out.append(static_cast<size_t>(indent) * 2, ' ');
  }
};

template <class T> std::string print(const T &v) {
  Printer p;
  p.value(v, 0);
  p.out.push_back('\n');
  return std::move(p.out);
}

} // namespace

bool operator==(const Expr &a, const Expr &b) { return equal_value(a, b); }
bool operator==(const Stmt &a, const Stmt &b) { return equal_value(a, b); }
bool operator==(const Pattern &a, const Pattern &b) { return equal_value(a, b); }
bool operator==(const ModModule &a, const ModModule &b) { return equal_value(a, b); }
bool operator==(const Parameters &a, const Parameters &b) { return equal_value(a, b); }
bool operator==(const Arguments &a, const Arguments &b) { return equal_value(a, b); }

size_t hash_value(const Expr &e) {
  size_t h = 0;
  hash_into(h, e);
  return h;
}
size_t hash_value(const Stmt &s) {
  size_t h = 0;
  hash_into(h, s);
  return h;
}
size_t hash_value(const Pattern &p) {
  size_t h = 0;
  hash_into(h, p);
  return h;
}
size_t hash_value(const ModModule &m) {
  size_t h = 0;
  hash_into(h, m);
  return h;
}

bool is_literal_expr(const Expr &e) {
  switch (e.kind()) {
  case ExprKind::StringLiteral:
  case ExprKind::BytesLiteral:
  case ExprKind::NumberLiteral:
  case ExprKind::BooleanLiteral:
  case ExprKind::NoneLiteral:
  case ExprKind::EllipsisLiteral:
    return true;
  default:
    return false;
  }
}

std::span<const Expr> tuple_elements_or_self(const Expr &e) {
  if (const auto *t = e.dyn<ExprTuple>())
    return std::span<const Expr>(t->elts.begin(), t->elts.size());
  return std::span<const Expr>(&e, 1);
}

Expr clone(const Expr &e, Arena &arena) { return clone_handle(e, arena); }
Stmt clone(const Stmt &s, Arena &arena) { return clone_handle(s, arena); }
Pattern clone(const Pattern &p, Arena &arena) { return clone_handle(p, arena); }
ModModule clone(const ModModule &m, Arena &arena) {
  ModModule out;
  clone_into(m, out, arena);
  return out;
}
NodeList<Stmt> clone(const NodeList<Stmt> &body, Arena &arena) {
  NodeList<Stmt> out;
  clone_into(body, out, arena);
  return out;
}
NodeList<Expr> clone(const NodeList<Expr> &list, Arena &arena) {
  NodeList<Expr> out;
  clone_into(list, out, arena);
  return out;
}
Box<Parameters> clone(const Parameters &p, Arena &arena) {
  auto *n = arena.make<Parameters>();
  clone_into(p, *n, arena);
  return Box<Parameters>(n);
}
Box<Arguments> clone(const Arguments &a, Arena &arena) {
  auto *n = arena.make<Arguments>();
  clone_into(a, *n, arena);
  return Box<Arguments>(n);
}
Box<TypeParams> clone(const TypeParams &t, Arena &arena) {
  auto *n = arena.make<TypeParams>();
  clone_into(t, *n, arena);
  return Box<TypeParams>(n);
}
NodeList<Decorator> clone(const NodeList<Decorator> &list, Arena &arena) {
  NodeList<Decorator> out;
  clone_into(list, out, arena);
  return out;
}

std::string debug_string(const Expr &e) { return print(e); }
std::string debug_string(const Stmt &s) { return print(s); }
std::string debug_string(const Pattern &p) { return print(p); }
std::string debug_string(const ModModule &m) { return print(m); }
std::string debug_string(NodeRef node) {
  if (node.is_none()) return "None\n";
  return dispatch_node(node, [](const auto &n) { return print(n); });
}

Expr make_none_literal(Arena &arena, TextRange range) {
  auto *n = arena.make<ExprNoneLiteral>();
  n->range = range;
  return Expr(n);
}

Expr make_boolean_literal(Arena &arena, bool value, TextRange range) {
  auto *n = arena.make<ExprBooleanLiteral>();
  n->range = range;
  n->value = value;
  return Expr(n);
}

Expr make_int_literal(Arena &arena, uint64_t value, TextRange range) {
  auto *n = arena.make<ExprNumberLiteral>();
  n->range = range;
  n->value = Number::make_int(value);
  return Expr(n);
}

Expr make_string_literal(Arena &arena, std::string_view text, TextRange range) {
  auto *part = arena.make<StringLiteral>();
  part->range = range;
  part->value = arena.copy_string(text);
  auto *n = arena.make<ExprStringLiteral>();
  n->range = range;
  n->value = NodeList<StringLiteral>(part, 1);
  n->joined = part->value;
  return Expr(n);
}

} // namespace torvane::py
