/*
 * Maps the syntax tree's enums to names and source spellings, turns typed handles into untyped
 * node references, and looks up call arguments. The naming functions return views of string
 * literals, so they allocate nothing and their results outlive the tree. The `NodeRef`
 * constructors go through the dispatch templates of the header to learn a node's concrete type at
 * run time, and the range tests below them then read the kind stored there. Argument lookups
 * return pointers into the tree, or null when nothing matches.
 */
#include "python_parser/ast.h"

namespace torvane::py {

// A handle moves as plain words (the source keeps its pointer), so the parser's rules take
// and return handles in registers; a handle type with a move of its own would lose that.
static_assert(std::is_trivially_copyable_v<Expr> && std::is_trivially_copyable_v<Stmt> &&
              std::is_trivially_copyable_v<Pattern> && std::is_trivially_copyable_v<TypeParam>);

// Expands the kind list into one case per entry, so `Return` gives "Return".
// `TORVANE_PY_STMT_KIND` is defined again below with another body and no #undef here, so the
// included list has to undefine it after use.
std::string_view stmt_kind_name(StmtKind k) {
  switch (k) {
#define TORVANE_PY_STMT_KIND(N)                                                                    \
  case StmtKind::N:                                                                                \
    return #N;
#include "python_parser/ast_kinds.def"
  }
  // Reached when `k` holds a number outside the enumerators, for example after a bad cast. The
  // switch has no default, which lets the compiler warn about a kind without a case.
  TORVANE_UNREACHABLE("bad statement kind");
}

std::string_view expr_kind_name(ExprKind k) {
  switch (k) {
#define TORVANE_PY_EXPR_KIND(N)                                                                    \
  case ExprKind::N:                                                                                \
    return #N;
#include "python_parser/ast_kinds.def"
  }
  TORVANE_UNREACHABLE("bad expression kind");
}

std::string_view pattern_kind_name(PatternKind k) {
  switch (k) {
#define TORVANE_PY_PATTERN_KIND(N)                                                                 \
  case PatternKind::N:                                                                             \
    return #N;
#include "python_parser/ast_kinds.def"
  }
  TORVANE_UNREACHABLE("bad pattern kind");
}

// Prefixes the family, unlike the three functions above: a return statement is "StmtReturn" here
// and "Return" from `stmt_kind_name`. Auxiliary kinds such as `Keyword` get no prefix.
std::string_view node_kind_name(NodeKind k) {
  switch (k) {
  // Written by hand because the lists included below do not contain the module; a second case with
  // the same value would not compile.
  case NodeKind::ModModule:
    return "ModModule";
#define TORVANE_PY_STMT_KIND(N)                                                                    \
  case NodeKind::Stmt##N:                                                                          \
    return "Stmt" #N;
#define TORVANE_PY_EXPR_KIND(N)                                                                    \
  case NodeKind::Expr##N:                                                                          \
    return "Expr" #N;
#define TORVANE_PY_PATTERN_KIND(N)                                                                 \
  case NodeKind::Pattern##N:                                                                       \
    return "Pattern" #N;
#define TORVANE_PY_AUX_KIND(N)                                                                     \
  case NodeKind::N:                                                                                \
    return #N;
#include "python_parser/ast_kinds.def"
  }
  TORVANE_UNREACHABLE("bad node kind");
}

std::string_view operator_name(Operator op) {
  switch (op) {
  case Operator::Add:
    return "Add";
  case Operator::Sub:
    return "Sub";
  case Operator::Mult:
    return "Mult";
  case Operator::MatMult:
    return "MatMult";
  case Operator::Div:
    return "Div";
  case Operator::Mod:
    return "Mod";
  case Operator::Pow:
    return "Pow";
  case Operator::LShift:
    return "LShift";
  case Operator::RShift:
    return "RShift";
  case Operator::BitOr:
    return "BitOr";
  case Operator::BitXor:
    return "BitXor";
  case Operator::BitAnd:
    return "BitAnd";
  case Operator::FloorDiv:
    return "FloorDiv";
  }
  TORVANE_UNREACHABLE("bad operator");
}

// Gives the binary spelling. `StmtAugAssign` stores the same enum, so code printing `a += b` has
// to add the `=` itself.
std::string_view operator_symbol(Operator op) {
  switch (op) {
  case Operator::Add:
    return "+";
  case Operator::Sub:
    return "-";
  case Operator::Mult:
    return "*";
  case Operator::MatMult:
    return "@";
  case Operator::Div:
    return "/";
  case Operator::Mod:
    return "%";
  case Operator::Pow:
    return "**";
  case Operator::LShift:
    return "<<";
  case Operator::RShift:
    return ">>";
  case Operator::BitOr:
    return "|";
  case Operator::BitXor:
    return "^";
  case Operator::BitAnd:
    return "&";
  case Operator::FloorDiv:
    return "//";
  }
  TORVANE_UNREACHABLE("bad operator");
}

std::string_view unary_op_name(UnaryOp op) {
  switch (op) {
  case UnaryOp::Invert:
    return "Invert";
  case UnaryOp::Not:
    return "Not";
  case UnaryOp::UAdd:
    return "UAdd";
  case UnaryOp::USub:
    return "USub";
  }
  TORVANE_UNREACHABLE("bad unary operator");
}

// `not` comes back without a trailing space, so a printer must put one before the operand, where
// `-x` needs none.
std::string_view unary_op_symbol(UnaryOp op) {
  switch (op) {
  case UnaryOp::Invert:
    return "~";
  case UnaryOp::Not:
    return "not";
  case UnaryOp::UAdd:
    return "+";
  case UnaryOp::USub:
    return "-";
  }
  TORVANE_UNREACHABLE("bad unary operator");
}

std::string_view cmp_op_name(CmpOp op) {
  switch (op) {
  case CmpOp::Eq:
    return "Eq";
  case CmpOp::NotEq:
    return "NotEq";
  case CmpOp::Lt:
    return "Lt";
  case CmpOp::LtE:
    return "LtE";
  case CmpOp::Gt:
    return "Gt";
  case CmpOp::GtE:
    return "GtE";
  case CmpOp::Is:
    return "Is";
  case CmpOp::IsNot:
    return "IsNot";
  case CmpOp::In:
    return "In";
  case CmpOp::NotIn:
    return "NotIn";
  }
  TORVANE_UNREACHABLE("bad comparison operator");
}

// The two-word operators contain one inner space and no outer ones; the caller supplies the
// spacing around them.
std::string_view cmp_op_symbol(CmpOp op) {
  switch (op) {
  case CmpOp::Eq:
    return "==";
  case CmpOp::NotEq:
    return "!=";
  case CmpOp::Lt:
    return "<";
  case CmpOp::LtE:
    return "<=";
  case CmpOp::Gt:
    return ">";
  case CmpOp::GtE:
    return ">=";
  case CmpOp::Is:
    return "is";
  case CmpOp::IsNot:
    return "is not";
  case CmpOp::In:
    return "in";
  case CmpOp::NotIn:
    return "not in";
  }
  TORVANE_UNREACHABLE("bad comparison operator");
}

std::string_view bool_op_name(BoolOp op) {
  switch (op) {
  case BoolOp::And:
    return "And";
  case BoolOp::Or:
    return "Or";
  }
  TORVANE_UNREACHABLE("bad boolean operator");
}

std::string_view expr_context_name(ExprContext ctx) {
  switch (ctx) {
  case ExprContext::Load:
    return "Load";
  case ExprContext::Store:
    return "Store";
  case ExprContext::Del:
    return "Del";
  case ExprContext::Invalid:
    return "Invalid";
  }
  TORVANE_UNREACHABLE("bad expression context");
}

std::string_view ipy_escape_kind_name(IpyEscapeKind k) {
  switch (k) {
  case IpyEscapeKind::Shell:
    return "Shell";
  case IpyEscapeKind::ShCap:
    return "ShCap";
  case IpyEscapeKind::Help:
    return "Help";
  case IpyEscapeKind::Help2:
    return "Help2";
  case IpyEscapeKind::Paren:
    return "Paren";
  case IpyEscapeKind::Quote:
    return "Quote";
  case IpyEscapeKind::Quote2:
    return "Quote2";
  case IpyEscapeKind::Magic:
    return "Magic";
  case IpyEscapeKind::Magic2:
    return "Magic2";
  }
  TORVANE_UNREACHABLE("bad escape kind");
}

std::string_view ipy_escape_kind_prefix(IpyEscapeKind k) {
  switch (k) {
  case IpyEscapeKind::Shell:
    return "!";
  case IpyEscapeKind::ShCap:
    return "!!";
  case IpyEscapeKind::Help:
    return "?";
  case IpyEscapeKind::Help2:
    return "??";
  case IpyEscapeKind::Paren:
    return "/";
  case IpyEscapeKind::Quote:
    return ",";
  case IpyEscapeKind::Quote2:
    return ";";
  case IpyEscapeKind::Magic:
    return "%";
  case IpyEscapeKind::Magic2:
    return "%%";
  }
  TORVANE_UNREACHABLE("bad escape kind");
}

std::string_view conversion_flag_name(ConversionFlag c) {
  switch (c) {
  case ConversionFlag::None:
    return "None";
  case ConversionFlag::Str:
    return "Str";
  case ConversionFlag::Repr:
    return "Repr";
  case ConversionFlag::Ascii:
    return "Ascii";
  }
  TORVANE_UNREACHABLE("bad conversion flag");
}

std::string_view singleton_name(Singleton s) {
  switch (s) {
  case Singleton::None:
    return "None";
  case Singleton::True:
    return "True";
  case Singleton::False:
    return "False";
  }
  TORVANE_UNREACHABLE("bad singleton");
}

// ---------------------------------------------------------------------------------------------

NodeRef::NodeRef(const Expr &e) {
  // An empty handle leaves the member defaults in place: a null node and kind `ModModule`.
  // Dispatching it would bind a reference through a null pointer.
  if (e.is_none()) return;
  dispatch_expr(e, [&](const auto &n) {
    node_ = &n;
    // `decltype(n)` is a reference to const, which has no members to name, so it is stripped
    // before `kNodeKind` is read.
    kind_ = std::remove_cvref_t<decltype(n)>::kNodeKind;
  });
}

NodeRef::NodeRef(const Stmt &s) {
  if (s.is_none()) return;
  dispatch_stmt(s, [&](const auto &n) {
    node_ = &n;
    kind_ = std::remove_cvref_t<decltype(n)>::kNodeKind;
  });
}

NodeRef::NodeRef(const Pattern &p) {
  if (p.is_none()) return;
  dispatch_pattern(p, [&](const auto &n) {
    node_ = &n;
    kind_ = std::remove_cvref_t<decltype(n)>::kNodeKind;
  });
}

NodeRef::NodeRef(const TypeParam &p) {
  if (p.is_none()) return;
  // Translates between two enums: `TypeParamKind::TypeVar` becomes `NodeKind::TypeParamTypeVar`.
  dispatch_type_param(p, [&](const auto &n) {
    node_ = &n;
    kind_ = std::remove_cvref_t<decltype(n)>::kNodeKind;
  });
}

NodeRef::NodeRef(const FStringPart &p) {
  if (p.is_none()) return;
  // A literal part becomes `NodeKind::StringLiteral` and an f-string part `NodeKind::FString`, not
  // the kinds of the enclosing expressions, which start with `Expr`.
  dispatch_fstring_part(p, [&](const auto &n) {
    node_ = &n;
    kind_ = std::remove_cvref_t<decltype(n)>::kNodeKind;
  });
}

NodeRef::NodeRef(const InterpolatedStringElement &e) {
  if (e.is_none()) return;
  dispatch_element(e, [&](const auto &n) {
    node_ = &n;
    kind_ = std::remove_cvref_t<decltype(n)>::kNodeKind;
  });
}

// Rests on `NodeKind` keeping the statement kinds in one unbroken run between these two ends. A
// kind placed outside the run would be missed, and a foreign one inside it would be accepted. The
// two tests below depend on their runs in the same way.
bool NodeRef::is_stmt() const {
  auto k = static_cast<int>(kind_);
  return k >= static_cast<int>(NodeKind::StmtFunctionDef) &&
         k <= static_cast<int>(NodeKind::StmtIpyEscapeCommand);
}

bool NodeRef::is_expr() const {
  auto k = static_cast<int>(kind_);
  return k >= static_cast<int>(NodeKind::ExprBoolOp) &&
         k <= static_cast<int>(NodeKind::ExprIpyEscapeCommand);
}

bool NodeRef::is_pattern() const {
  auto k = static_cast<int>(kind_);
  return k >= static_cast<int>(NodeKind::PatternMatchValue) &&
         k <= static_cast<int>(NodeKind::PatternMatchOr);
}

// ---------------------------------------------------------------------------------------------

const Keyword *Arguments::find_keyword(std::string_view name) const {
  // Scans in list order, so the first of two equal names wins. `**value` has no `arg`; testing
  // that first avoids reading an empty optional.
  for (const Keyword &k : keywords) {
    if (k.arg && k.arg->id == name) return &k;
  }
  return nullptr;
}

const Expr *Arguments::find_positional(size_t i) const {
  // Walks up to `i` rather than indexing, because a star before it makes the position unknown. In
  // `f(a, *b, c)`, 0 gives `a`, while 1 and 2 give null. An `i` past the end also gives null.
  for (size_t j = 0; j < args.size() && j <= i; ++j) {
    if (args[j].is<ExprStarred>()) return nullptr;
    if (j == i) return &args[j];
  }
  return nullptr;
}

const Expr *Arguments::find_argument_value(std::string_view name, size_t position) const {
  // The keyword wins over the position: for `f(1, x=2)`, asking for "x" at position 0 gives the
  // node of `2`.
  if (const Keyword *k = find_keyword(name)) return &k->value;
  return find_positional(position);
}

} // namespace torvane::py
