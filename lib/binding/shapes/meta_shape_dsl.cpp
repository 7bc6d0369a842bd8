// Conversion of `@shape_dsl_function` definitions into shape-function trees. Node kinds in
// messages print as "Discriminant(n)", n the kind's position among expression or statement
// kinds.

#include "lib/binding/shapes/meta_shape_dsl.h"

#include "python_parser/ast_ops.h"

#include <fmt/format.h>

#include <limits>

namespace torvane::meta_shape_dsl {

namespace {

DslCompileError err(std::string message, py::TextRange range) {
  return DslCompileError{std::move(message), range};
}

// The number is the enumerator's underlying value, so inserting or reordering kinds in the
// parser's enums changes the text of these messages.
std::string discriminant(py::ExprKind k) {
  return fmt::format("Discriminant({})", static_cast<int>(k));
}
std::string discriminant(py::StmtKind k) {
  return fmt::format("Discriminant({})", static_cast<int>(k));
}

// The literal's text for messages: its source digits when it does not fit 64 bits.
std::string literal_text(const py::Number &n) {
  if (n.is_big_int()) return std::string(n.big_int);
  return std::to_string(n.int_value);
}

// A default is folded straight into a constant instead of going through convert_expr, so it must
// be a literal: a bool, None, a string, an int or a negated int. A list, a call or a name other
// than None falls through to the error at the end.
Converted<DslConst> convert_default(const py::Expr &e) {
  if (const auto *b = e.dyn<py::ExprBooleanLiteral>()) return DslConst::bool_(b->value);
  if (e.is<py::ExprNoneLiteral>()) return DslConst::none();
  // None is accepted both as a literal node and as a plain name; convert_type_annotation and
  // convert_expr take both forms too.
  if (const auto *n = e.dyn<py::ExprName>(); n != nullptr && n->id.view() == "None") {
    return DslConst::none();
  }
  if (const auto *s = e.dyn<py::ExprStringLiteral>())
    return DslConst::str(std::string(s->to_str()));
  if (const auto *num = e.dyn<py::ExprNumberLiteral>()) {
    // The kind is tested before as_int64, so a float such as 1.5 gets its own message and not the
    // one about size.
    if (num->value.kind != py::NumberKind::Int) {
      return err("non-int number as default value in DSL", e.range());
    }
    std::optional<int64_t> v = num->value.as_int64();
    if (!v) {
      return err(fmt::format("default int literal too large: {}", literal_text(num->value)),
                 e.range());
    }
    return DslConst::int_(*v);
  }
  if (const auto *u = e.dyn<py::ExprUnaryOp>()) {
    // Minus is the one sign handled here; `+1`, `~1` and `not x` as defaults end in the generic
    // message with the kind of the unary node.
    if (u->op != py::UnaryOp::USub) {
      return err(fmt::format("unexpected default value in DSL: {}", discriminant(e.kind())),
                 e.range());
    }
    const auto *num = u->operand.dyn<py::ExprNumberLiteral>();
    if (num == nullptr || num->value.kind != py::NumberKind::Int) {
      return err("unexpected unary expression as default value in DSL", e.range());
    }
    // The digits are range-checked before the sign is applied, so the negation below cannot
    // overflow. The lowest default that converts is -9223372036854775807, because
    // 9223372036854775808 does not fit int64 on its own.
    std::optional<int64_t> v = num->value.as_int64();
    if (!v) {
      return err(fmt::format("default int literal too large: {}", literal_text(num->value)),
                 e.range());
    }
    return DslConst::int_(-*v);
  }
  return err(fmt::format("unexpected default value in DSL: {}", discriminant(e.kind())), e.range());
}

// Collects the leaves of nested `|` nodes in source order and returns a message on failure or
// nullopt on success. `int | None | str` parses as `(int | None) | str`, and the recursion appends
// int, None, str to one flat list. On failure members may already hold some leaves, so the caller
// must drop it.
std::optional<std::string> flatten_union(const py::Expr &e, std::vector<DslType> &members) {
  if (const auto *b = e.dyn<py::ExprBinOp>(); b != nullptr && b->op == py::Operator::BitOr) {
    if (auto m = flatten_union(b->left, members)) return m;
    return flatten_union(b->right, members);
  }
  // A leaf goes back through the annotation converter, so `list[int | str] | None` gives two
  // members, the first a list whose element type is itself a union.
  auto t = convert_type_annotation(e);
  if (auto *m = std::get_if<std::string>(&t)) return std::move(*m);
  members.push_back(std::move(std::get<DslType>(t)));
  return std::nullopt;
}

// Reads the second argument of isinstance, which names a type constructor and is not a value.
// `list` stands here without an element type, while in an annotation it needs one, so the two name
// sets are kept apart. Failure is a bare message; convert_call adds the range of the argument.
std::variant<DslTypeCon, std::string> convert_type_constructor(const py::Expr &e) {
  const auto *n = e.dyn<py::ExprName>();
  if (n == nullptr) {
    return fmt::format("expected type name in isinstance, got {}", discriminant(e.kind()));
  }
  const std::string_view s = n->id.view();
  if (s == "int") return DslTypeCon::Int;
  if (s == "str") return DslTypeCon::Str;
  if (s == "bool") return DslTypeCon::Bool;
  if (s == "list") return DslTypeCon::List;
  if (s == "symint") return DslTypeCon::SymInt;
  if (s == "ShapedArray") return DslTypeCon::ShapedArray;
  return fmt::format("unknown type constructor '{}' in isinstance. Expected one of: int, str, "
                     "bool, symint, list, ShapedArray",
                     s);
}

// Each expression converted in order; the first error ends the list.
std::optional<DslCompileError> convert_all(std::span<const py::Expr> es,
                                           std::vector<DslExpr> &out) {
  for (const py::Expr &x : es) {
    Converted<DslExpr> c = convert_expr(x);
    // Items converted before the failure stay in out; the callers here return the error and
    // discard the vector.
    if (auto *e = std::get_if<DslCompileError>(&c)) return std::move(*e);
    out.push_back(std::move(std::get<DslExpr>(c)));
  }
  return std::nullopt;
}

// Picks the call form from the dotted text of the callee, checked in a fixed order: len, range,
// the table of builtins, isinstance, ShapedArray, and last a user-defined function. A builtin name
// therefore wins over a user function of the same name, and no scope is consulted here.
Converted<DslExpr> convert_call(const py::ExprCall &call) {
  const py::TextRange range = call.range;
  // The callee is read as text and not passed to convert_expr, which would reject
  // `dimkits.dsl.sum` because it accepts no attribute but `.shape`. A callee such as `f()(x)` or
  // `fs[0](x)` has no dotted name and fails here.
  std::optional<std::string> callee = dotted_name(call.func);
  if (!callee) {
    return err(fmt::format("unsupported call target: {}", py::debug_string(call.func)), range);
  }
  const auto &positional = call.arguments.args;
  const size_t n = positional.size();
  // Shared tail of the plain call forms. It runs after the target is chosen and any count check
  // has passed, so `len(a, b)` reports the count even when `a` itself could not be converted.
  auto with_args = [&](DslCallTarget target) -> Converted<DslExpr> {
    std::vector<DslExpr> args;
    if (auto e = convert_all(positional.span(), args)) return std::move(*e);
    return DslExpr::call(std::move(target), std::move(args));
  };
  const std::string &name = *callee;
  if (name == "len") {
    if (n != 1) return err(fmt::format("len() takes exactly 1 argument, got {}", n), range);
    return with_args(DslCallTarget::of(DslBuiltin::Len));
  }
  if (name == "range") {
    if (n != 1)
      return err(fmt::format("range() takes exactly 1 argument in DSL, got {}", n), range);
    return with_args(DslCallTarget::of(DslBuiltin::Range));
  }
  // Builtins whose argument count is not checked at this point. The bare and the dotted spelling
  // of sum, prod and parse_einsum_equation map to the same builtin, so later stages see no
  // difference between them. The match is on the whole text: `dsl.sum` is not in the table and
  // becomes a user-defined call.
  static const std::pair<std::string_view, DslBuiltin> kBuiltins[] = {
      {"str", DslBuiltin::Str},
      {"zip", DslBuiltin::Zip},
      {"enumerate", DslBuiltin::Enumerate},
      {"sum", DslBuiltin::Sum},
      {"prod", DslBuiltin::Prod},
      {"parse_einsum_equation", DslBuiltin::ParseEinsumEquation},
      {"dimkits.dsl.sum", DslBuiltin::Sum},
      {"dimkits.dsl.prod", DslBuiltin::Prod},
      {"dimkits.dsl.parse_einsum_equation", DslBuiltin::ParseEinsumEquation},
  };
  for (const auto &[text, builtin] : kBuiltins) {
    if (name == text) return with_args(DslCallTarget::of(builtin));
  }
  if (name == "isinstance") {
    if (n != 2) {
      return err(fmt::format("isinstance() takes exactly 2 arguments, got {}", n), range);
    }
    Converted<DslExpr> first = convert_expr(positional[0]);
    if (auto *e = std::get_if<DslCompileError>(&first)) return std::move(*e);
    // The type argument must not go through convert_expr, where `int` would turn into a variable
    // reference named int.
    auto con = convert_type_constructor(positional[1]);
    if (auto *m = std::get_if<std::string>(&con)) return err(std::move(*m), positional[1].range());
    return DslExpr::is_instance(std::move(std::get<DslExpr>(first)), std::get<DslTypeCon>(con));
  }
  // ShapedArray is a constructor with its own node. Its single input must be written `shape=`, so
  // `ShapedArray(s)` and `ShapedArray(shape=s, dtype=d)` are both errors.
  if (name == "ShapedArray") {
    if (n > 0) {
      return err(fmt::format("{}() uses keyword arg shape=, not positional args", name), range);
    }
    const auto &kws = call.arguments.keywords;
    if (kws.size() != 1) {
      return err(fmt::format("{}() takes exactly one keyword arg, got {}", name, kws.size()),
                 range);
    }
    // A `**kw` argument is a keyword entry without a name, so the name must be tested before it is
    // read below.
    if (!kws[0].arg) return err(fmt::format("{} keyword must be named", name), range);
    if (kws[0].arg->id.view() != "shape") {
      return err(fmt::format("{}() keyword must be 'shape', got '{}'", name, kws[0].arg->id.view()),
                 range);
    }
    Converted<DslExpr> v = convert_expr(kws[0].value);
    if (auto *e = std::get_if<DslCompileError>(&v)) return std::move(*e);
    return DslExpr::shaped_array_new(std::move(std::get<DslExpr>(v)));
  }
  // An unrecognised name is not an error here; it is recorded by its full dotted text for a later
  // lookup.
  return with_args(DslCallTarget::user_defined(name));
}

// Handles one `for` clause with any number of `if` filters. The parts are converted in the order
// iterable, filters, element, so when several are bad the error reported is the iterable's first,
// although the element comes first in the source.
Converted<DslExpr> convert_list_comp(const py::ExprListComp &lc) {
  if (lc.generators.size() != 1) {
    return err(fmt::format("DSL list comprehension must have exactly one generator, got {}",
                           lc.generators.size()),
               lc.range);
  }
  const py::Comprehension &gen = lc.generators[0];
  std::vector<std::string> vars;
  // The targets become a flat list of names: `for x in xs` gives one and `for i, x in
  // enumerate(xs)` gives two. A nested or starred target such as `(a, (b, c))` is refused, since a
  // list of names cannot express it.
  if (const auto *n = gen.target.dyn<py::ExprName>()) {
    vars.emplace_back(n->id.view());
  } else if (const auto *t = gen.target.dyn<py::ExprTuple>()) {
    for (const py::Expr &x : t->elts) {
      const auto *n2 = x.dyn<py::ExprName>();
      if (n2 == nullptr) return err("expected name in comprehension target", gen.target.range());
      vars.emplace_back(n2->id.view());
    }
  } else {
    return err("unexpected comprehension target in DSL", gen.target.range());
  }
  Converted<DslExpr> iter = convert_expr(gen.iter);
  if (auto *e = std::get_if<DslCompileError>(&iter)) return std::move(*e);
  // Several filters are joined into one condition, nested to the left: `if a if b if c` becomes
  // `(a and b) and c`, which keeps Python's order of testing. Without filters cond stays empty,
  // which tells list_comp that there is none.
  std::optional<DslExpr> cond;
  for (const py::Expr &c : gen.ifs) {
    Converted<DslExpr> ce = convert_expr(c);
    if (auto *e = std::get_if<DslCompileError>(&ce)) return std::move(*e);
    DslExpr x = std::move(std::get<DslExpr>(ce));
    cond = cond ? DslExpr::bin_op(std::move(*cond), DslOp::And, std::move(x)) : std::move(x);
  }
  Converted<DslExpr> elt = convert_expr(lc.elt);
  if (auto *e = std::get_if<DslCompileError>(&elt)) return std::move(*e);
  return DslExpr::list_comp(std::move(std::get<DslExpr>(elt)), std::move(vars),
                            std::move(std::get<DslExpr>(iter)), std::move(cond));
}

// Maps the arithmetic operators the language has. The rest, such as `/`, `**` and `|`, give
// nullopt, which convert_expr turns into an error naming the operator; `|` has a meaning in
// annotations but not in expressions.
std::optional<DslOp> binary_op(py::Operator op) {
  switch (op) {
  case py::Operator::Add:
    return DslOp::Add;
  case py::Operator::Sub:
    return DslOp::Sub;
  case py::Operator::Mult:
    return DslOp::Mul;
  case py::Operator::Mod:
    return DslOp::Mod;
  case py::Operator::FloorDiv:
    return DslOp::FloorDiv;
  default:
    return std::nullopt;
  }
}

} // namespace

// Builds the text from the innermost name outwards: for `a.b.c` the recursion yields `a`, then
// `a.b`, then `a.b.c`. If the chain rests on anything but a plain name, as in `f().b`, the nullopt
// passes up through the levels and no partial name is returned.
std::optional<std::string> dotted_name(const py::Expr &e) {
  if (const auto *n = e.dyn<py::ExprName>()) return std::string(n->id.view());
  if (const auto *a = e.dyn<py::ExprAttribute>()) {
    std::optional<std::string> base = dotted_name(a->value);
    if (!base) return std::nullopt;
    return *base + "." + std::string(a->attr.id.view());
  }
  return std::nullopt;
}

// Recursive over list elements, union members and tuple elements. An error carries no range of its
// own, so convert_fndef reports it at the whole annotation even when a nested part is at fault.
std::variant<DslType, std::string> convert_type_annotation(const py::Expr &e) {
  if (const auto *n = e.dyn<py::ExprName>()) {
    const std::string_view s = n->id.view();
    if (s == "int") return DslType::int_();
    if (s == "symint") return DslType::sym_int();
    if (s == "bool") return DslType::bool_();
    if (s == "str") return DslType::str();
    if (s == "ShapedArray") return DslType::shaped_array();
    if (s == "None") return DslType::none();
    return fmt::format("unknown type '{}' in annotation. Expected one of: int, symint, bool, str, "
                       "ShapedArray, None",
                       s);
  }
  if (e.is<py::ExprNoneLiteral>()) return DslType::none();
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    const auto *base = sub->value.dyn<py::ExprName>();
    if (base == nullptr) {
      return std::string("unexpected subscript base in DSL type: expected a name like 'list'");
    }
    // A bare `list` is also refused, by the name branch above, so a list type must state its
    // element type.
    if (base->id.view() != "list") {
      return fmt::format("only list[T] subscripts are supported in DSL types, got {}[...]",
                         base->id.view());
    }
    // Only one element type fits: in `list[int, str]` the slice is a tuple node, which this
    // function does not accept, so it ends in the unexpected-expression message.
    auto inner = convert_type_annotation(sub->slice);
    if (auto *m = std::get_if<std::string>(&inner)) return std::move(*m);
    return DslType::list(std::move(std::get<DslType>(inner)));
  }
  if (const auto *b = e.dyn<py::ExprBinOp>()) {
    if (b->op != py::Operator::BitOr) {
      return fmt::format("only | operator is supported in DSL type unions, got {}",
                         py::operator_name(b->op));
    }
    std::vector<DslType> members;
    // The whole expression is passed, not its two sides, so that flatten_union sees the outermost
    // `|` and returns at least two members.
    if (auto m = flatten_union(e, members)) return std::move(*m);
    return DslType::union_(std::move(members));
  }
  // A bracketed list of types denotes a tuple with one type per position: `[int, str]` is a pair,
  // and `[]` is a tuple without elements. It is distinct from `list[int]`, which is a subscript.
  if (const auto *l = e.dyn<py::ExprList>()) {
    std::vector<DslType> elts;
    for (const py::Expr &x : l->elts) {
      auto t = convert_type_annotation(x);
      if (auto *m = std::get_if<std::string>(&t)) return std::move(*m);
      elts.push_back(std::move(std::get<DslType>(t)));
    }
    return DslType::tuple(std::move(elts));
  }
  return fmt::format("unexpected expression in DSL type annotation: {}", discriminant(e.kind()));
}

// Recursive conversion by node kind. The first error found is handed up unchanged, so its range
// points at the innermost construct that failed and not at the enclosing expression. Names are not
// resolved here; an unknown variable still converts.
Converted<DslExpr> convert_expr(const py::Expr &e) {
  const py::TextRange range = e.range();
  switch (e.kind()) {
  case py::ExprKind::BoolOp: {
    const auto &b = e.as<py::ExprBoolOp>();
    if (b.values.size() < 2) return err("BoolOp must have at least 2 values", range);
    std::vector<DslExpr> vs;
    if (auto x = convert_all(b.values.span(), vs)) return std::move(*x);
    const DslOp op = b.op == py::BoolOp::And ? DslOp::And : DslOp::Or;
    // Python stores `a and b and c` as one node with three values, while the target has two-sided
    // operators. The fold nests to the left, `(a and b) and c`, which keeps the order of
    // evaluation. The size check above guarantees that vs[0] exists.
    DslExpr acc = std::move(vs[0]);
    for (size_t i = 1; i < vs.size(); ++i)
      acc = DslExpr::bin_op(std::move(acc), op, std::move(vs[i]));
    return acc;
  }
  case py::ExprKind::BinOp: {
    const auto &b = e.as<py::ExprBinOp>();
    std::optional<DslOp> op = binary_op(b.op);
    if (!op) {
      return err(fmt::format("unsupported binary operator in DSL: {}", py::operator_name(b.op)),
                 range);
    }
    Converted<DslExpr> l = convert_expr(b.left);
    if (auto *x = std::get_if<DslCompileError>(&l)) return std::move(*x);
    Converted<DslExpr> r = convert_expr(b.right);
    if (auto *x = std::get_if<DslCompileError>(&r)) return std::move(*x);
    return DslExpr::bin_op(std::move(std::get<DslExpr>(l)), *op, std::move(std::get<DslExpr>(r)));
  }
  case py::ExprKind::UnaryOp: {
    const auto &u = e.as<py::ExprUnaryOp>();
    if (u.op != py::UnaryOp::Not && u.op != py::UnaryOp::USub) {
      return err(fmt::format("unsupported unary operator in DSL: {}", py::unary_op_name(u.op)),
                 range);
    }
    Converted<DslExpr> x = convert_expr(u.operand);
    if (auto *er = std::get_if<DslCompileError>(&x)) return std::move(*er);
    return DslExpr::unary_op(u.op == py::UnaryOp::Not ? DslUnaryOp::Not : DslUnaryOp::Neg,
                             std::move(std::get<DslExpr>(x)));
  }
  case py::ExprKind::If: {
    const auto &i = e.as<py::ExprIf>();
    // The parts are converted as they stand in the source, `body if test else orelse`, so the
    // first error is the leftmost one. if_expr takes its arguments in the same order, with the
    // test in the middle.
    Converted<DslExpr> body = convert_expr(i.body);
    if (auto *x = std::get_if<DslCompileError>(&body)) return std::move(*x);
    Converted<DslExpr> test = convert_expr(i.test);
    if (auto *x = std::get_if<DslCompileError>(&test)) return std::move(*x);
    Converted<DslExpr> orelse = convert_expr(i.orelse);
    if (auto *x = std::get_if<DslCompileError>(&orelse)) return std::move(*x);
    return DslExpr::if_expr(std::move(std::get<DslExpr>(body)), std::move(std::get<DslExpr>(test)),
                            std::move(std::get<DslExpr>(orelse)));
  }
  case py::ExprKind::ListComp:
    return convert_list_comp(e.as<py::ExprListComp>());
  case py::ExprKind::Compare: {
    const auto &c = e.as<py::ExprCompare>();
    // `a < b < c` is one node with two operators. It is refused and not split, and with a single
    // operator comparators[0] is the whole right side.
    if (c.ops.size() != 1) return err("DSL does not support chained comparisons", range);
    Converted<DslExpr> l = convert_expr(c.left);
    if (auto *x = std::get_if<DslCompileError>(&l)) return std::move(*x);
    Converted<DslExpr> r = convert_expr(c.comparators[0]);
    if (auto *x = std::get_if<DslCompileError>(&r)) return std::move(*x);
    DslExpr left = std::move(std::get<DslExpr>(l));
    DslExpr right = std::move(std::get<DslExpr>(r));
    switch (c.ops[0]) {
    case py::CmpOp::Eq:
      return DslExpr::bin_op(std::move(left), DslOp::Eq, std::move(right));
    case py::CmpOp::NotEq:
      return DslExpr::bin_op(std::move(left), DslOp::NotEq, std::move(right));
    case py::CmpOp::Lt:
      return DslExpr::bin_op(std::move(left), DslOp::Lt, std::move(right));
    case py::CmpOp::LtE:
      return DslExpr::bin_op(std::move(left), DslOp::LtE, std::move(right));
    case py::CmpOp::Gt:
      return DslExpr::bin_op(std::move(left), DslOp::Gt, std::move(right));
    case py::CmpOp::GtE:
      return DslExpr::bin_op(std::move(left), DslOp::GtE, std::move(right));
    case py::CmpOp::In:
      return DslExpr::in(std::move(left), std::move(right));
    case py::CmpOp::NotIn:
      // There is no separate node for `not in`; `x not in xs` becomes `not (x in xs)`.
      return DslExpr::unary_op(DslUnaryOp::Not, DslExpr::in(std::move(left), std::move(right)));
    // Identity tests have no counterpart, so `x is None` is an error, while `x == None` converts
    // to an ordinary equality.
    case py::CmpOp::Is:
    case py::CmpOp::IsNot:
      return err(fmt::format("unsupported comparison op in DSL: {}", py::cmp_op_name(c.ops[0])),
                 range);
    }
    return err("DSL does not support chained comparisons", range);
  }
  case py::ExprKind::Call:
    return convert_call(e.as<py::ExprCall>());
  case py::ExprKind::StringLiteral:
    return DslExpr::constant(DslConst::str(std::string(e.as<py::ExprStringLiteral>().to_str())));
  case py::ExprKind::NumberLiteral: {
    const py::Number &n = e.as<py::ExprNumberLiteral>().value;
    if (n.kind != py::NumberKind::Int) return err("non-int number in DSL expression", range);
    // The sign is a separate unary node in expressions, so `-5` arrives here as 5 and is wrapped
    // in Neg by the UnaryOp case, unlike a default, where the two are folded into one constant.
    std::optional<int64_t> v = n.as_int64();
    if (!v) return err(fmt::format("int literal too large: {}", literal_text(n)), range);
    return DslExpr::constant(DslConst::int_(*v));
  }
  case py::ExprKind::BooleanLiteral:
    return DslExpr::constant(DslConst::bool_(e.as<py::ExprBooleanLiteral>().value));
  case py::ExprKind::NoneLiteral:
    return DslExpr::constant(DslConst::none());
  case py::ExprKind::EllipsisLiteral:
    return DslExpr::ellipsis();
  case py::ExprKind::Attribute: {
    const auto &a = e.as<py::ExprAttribute>();
    // Refusing other attributes here does not affect dotted callees such as
    // `dimkits.dsl.prod(xs)`, because convert_call reads those through dotted_name.
    if (a.attr.id.view() != "shape") {
      return err(fmt::format("only .shape attribute access is supported in DSL, got .{}",
                             a.attr.id.view()),
                 range);
    }
    Converted<DslExpr> x = convert_expr(a.value);
    if (auto *er = std::get_if<DslCompileError>(&x)) return std::move(*er);
    return DslExpr::shape(std::move(std::get<DslExpr>(x)));
  }
  case py::ExprKind::Subscript: {
    const auto &s = e.as<py::ExprSubscript>();
    Converted<DslExpr> base = convert_expr(s.value);
    if (auto *x = std::get_if<DslCompileError>(&base)) return std::move(*x);
    // A slice becomes its own node, with a missing bound left empty and not replaced by a number:
    // `xs[1:]` has lower 1 and no upper, and `xs[:]` has neither.
    if (const auto *sl = s.slice.dyn<py::ExprSlice>()) {
      std::optional<DslExpr> lower;
      std::optional<DslExpr> upper;
      if (sl->lower) {
        Converted<DslExpr> l = convert_expr(sl->lower);
        if (auto *x = std::get_if<DslCompileError>(&l)) return std::move(*x);
        lower = std::move(std::get<DslExpr>(l));
      }
      if (sl->upper) {
        Converted<DslExpr> u = convert_expr(sl->upper);
        if (auto *x = std::get_if<DslCompileError>(&u)) return std::move(*x);
        upper = std::move(std::get<DslExpr>(u));
      }
      return DslExpr::slice(std::move(std::get<DslExpr>(base)), std::move(lower), std::move(upper));
    }
    Converted<DslExpr> index = convert_expr(s.slice);
    if (auto *x = std::get_if<DslCompileError>(&index)) return std::move(*x);
    return DslExpr::index(std::move(std::get<DslExpr>(base)), std::move(std::get<DslExpr>(index)));
  }
  case py::ExprKind::Name: {
    const std::string_view s = e.as<py::ExprName>().id.view();
    // These names have fixed meanings and must be tested before the variable case, or they would
    // become variable references. `Unknown` gets a node of its own and so cannot be read as a
    // parameter or local of that name.
    if (s == "None") return DslExpr::constant(DslConst::none());
    if (s == "True") return DslExpr::constant(DslConst::bool_(true));
    if (s == "False") return DslExpr::constant(DslConst::bool_(false));
    if (s == "Unknown") return DslExpr::unknown();
    return DslExpr::var(std::string(s));
  }
  // Lists and tuples yield the same list node, so `(a, b)` and `[a, b]` cannot be told apart after
  // conversion.
  case py::ExprKind::List:
  case py::ExprKind::Tuple: {
    const auto &elts =
        e.is<py::ExprList>() ? e.as<py::ExprList>().elts : e.as<py::ExprTuple>().elts;
    std::vector<DslExpr> items;
    if (auto x = convert_all(elts.span(), items)) return std::move(*x);
    return DslExpr::list(std::move(items));
  }
  default:
    return err(fmt::format("unexpected expression in DSL: {}", discriminant(e.kind())), range);
  }
}

// Turns a flat statement list into a nested tree: an assignment or an `if` holds the converted
// remainder of the list as its continuation, and a return or raise is a leaf. Recursion is thus
// one level deep per statement. A list must reach a return or raise on each path, since running
// out of statements is an error.
Converted<DslBody> convert_body(std::span<const py::Stmt> stmts) {
  // Reached for an empty list and also when the last statement was an assignment or an `if`,
  // because the remainder is then empty. No statement is left to take a range from, so the range
  // is 0 to 0.
  if (stmts.empty()) return err("empty body in DSL function", py::TextRange{0, 0});
  const py::Stmt &s = stmts.front();
  const py::TextRange range = s.range();
  std::span<const py::Stmt> rest = stmts.subspan(1);
  switch (s.kind()) {
  case py::StmtKind::Return: {
    const auto &r = s.as<py::StmtReturn>();
    // A bare `return` is refused, since a leaf needs an expression; `return None` is accepted and
    // yields the None constant.
    if (!r.value) return err("DSL return must have a value", range);
    Converted<DslExpr> v = convert_expr(r.value);
    if (auto *x = std::get_if<DslCompileError>(&v)) return std::move(*x);
    return DslBody::return_(std::move(std::get<DslExpr>(v)));
  }
  case py::StmtKind::Raise: {
    const auto &r = s.as<py::StmtRaise>();
    if (!r.exc) return err("DSL raise must have an exception", range);
    const py::TextRange exc_range = r.exc.range();
    const auto *call = r.exc.dyn<py::ExprCall>();
    const auto *callee = call != nullptr ? call->func.dyn<py::ExprName>() : nullptr;
    // The exception must be a direct call of a plain name, so `raise Error` without parentheses
    // and `raise errors.Error(m)` both stop here, before the name is compared.
    if (callee == nullptr) return err("expected raise Error(expr) in DSL", exc_range);
    if (callee->id.view() != "Error") {
      return err(fmt::format("DSL raise must use Error(), got {}()", callee->id.view()), exc_range);
    }
    if (call->arguments.args.size() != 1) {
      return err(fmt::format("Error() must have exactly one argument, got {}",
                             call->arguments.args.size()),
                 exc_range);
    }
    Converted<DslExpr> v = convert_expr(call->arguments.args[0]);
    if (auto *x = std::get_if<DslCompileError>(&v)) return std::move(*x);
    return DslBody::raise(std::move(std::get<DslExpr>(v)));
  }
  case py::StmtKind::Assign: {
    const auto &a = s.as<py::StmtAssign>();
    // `a = b = e` has two targets and is refused, whereas `a, b = e` has a single tuple target and
    // becomes one assignment to two names.
    if (a.targets.size() != 1) {
      return err(
          fmt::format("DSL assignment must have exactly one target, got {}", a.targets.size()),
          range);
    }
    std::vector<std::string> vars;
    const py::Expr &target = a.targets[0];
    if (const auto *n = target.dyn<py::ExprName>()) {
      vars.emplace_back(n->id.view());
    } else if (const auto *t = target.dyn<py::ExprTuple>()) {
      for (const py::Expr &x : t->elts) {
        const auto *n2 = x.dyn<py::ExprName>();
        if (n2 == nullptr) return err("expected name in assignment tuple target", range);
        vars.emplace_back(n2->id.view());
      }
    } else {
      return err("unexpected assignment target in DSL", range);
    }
    Converted<DslExpr> v = convert_expr(a.value);
    if (auto *x = std::get_if<DslCompileError>(&v)) return std::move(*x);
    // The value is converted before the rest of the body, so errors surface in source order.
    // Nothing records the new names here, so a use before assignment is not detected at this
    // stage.
    Converted<DslBody> next = convert_body(rest);
    if (auto *x = std::get_if<DslCompileError>(&next)) return std::move(*x);
    return DslBody::assign(std::move(vars), std::move(std::get<DslExpr>(v)),
                           std::move(std::get<DslBody>(next)));
  }
  case py::StmtKind::If: {
    const auto &i = s.as<py::StmtIf>();
    // The target form has a condition, a then-body and a continuation, and the continuation plays
    // the part of `else`. `if c: return a` followed by `return b` therefore says what an if/else
    // would.
    if (!i.elif_else_clauses.empty()) {
      return err("DSL if must not have elif/else (use early returns)", range);
    }
    Converted<DslExpr> cond = convert_expr(i.test);
    if (auto *x = std::get_if<DslCompileError>(&cond)) return std::move(*x);
    // The branch is converted without the statements that follow the `if`, so it must itself end
    // in a return or raise. An `if` that only assigns a variable fails with the empty-body error.
    Converted<DslBody> then_body = convert_body(i.body.span());
    if (auto *x = std::get_if<DslCompileError>(&then_body)) return std::move(*x);
    Converted<DslBody> next = convert_body(rest);
    if (auto *x = std::get_if<DslCompileError>(&next)) return std::move(*x);
    return DslBody::if_(std::move(std::get<DslExpr>(cond)), std::move(std::get<DslBody>(then_body)),
                        std::move(std::get<DslBody>(next)));
  }
  default:
    return err(fmt::format("unexpected statement in DSL body: {}", discriminant(s.kind())), range);
  }
}

// Works through the parameters, then the return annotation, then the body, and gives up at the
// first error, so no partly built definition leaves this function. A missing return annotation is
// allowed and kept as an empty option, while a missing parameter annotation is an error.
Converted<Arc<DslFnDef>> convert_fndef(const py::StmtFunctionDef &def) {
  const std::string fn_name(def.name.id.view());
  std::vector<DslParam> params;
  if (def.parameters) {
    for (const py::ParameterWithDefault &p : def.parameters->args) {
      const std::string name(p.parameter.name.id.view());
      if (!p.parameter.annotation) {
        return err(fmt::format("DSL parameter '{}' in function '{}' must have a type annotation",
                               name, fn_name),
                   p.range);
      }
      auto ty = convert_type_annotation(p.parameter.annotation);
      if (auto *m = std::get_if<std::string>(&ty)) {
        // The annotation converter returns text alone, so the range is supplied here; the default
        // below brings its own.
        return err(std::move(*m), p.parameter.annotation.range());
      }
      std::optional<DslConst> default_value;
      if (p.default_value) {
        Converted<DslConst> d = convert_default(p.default_value);
        if (auto *x = std::get_if<DslCompileError>(&d)) return std::move(*x);
        default_value = std::move(std::get<DslConst>(d));
      }
      // An empty default_value means that none was written. A written `= None` is a present value
      // holding the None constant, and the two must stay distinct.
      params.push_back(DslParam{name, std::move(std::get<DslType>(ty)), std::move(default_value)});
    }
  }
  std::optional<DslType> return_type;
  if (def.returns) {
    auto ty = convert_type_annotation(def.returns);
    if (auto *m = std::get_if<std::string>(&ty)) return err(std::move(*m), def.returns.range());
    return_type = std::move(std::get<DslType>(ty));
  }
  Converted<DslBody> body = convert_body(def.body.span());
  if (auto *x = std::get_if<DslCompileError>(&body)) return std::move(*x);
  return DslFnDef::make(fn_name, def.name.range, std::move(params), std::move(return_type),
                        std::move(std::get<DslBody>(body)));
}

namespace {

// Keeps the function's record alive for as long as the binding holds the handle.
struct HandleHolder {
  Arc<ShapeDslFunction> fn;
};

} // namespace

// The result shares ownership with the holder but points at the function itself, through the
// aliasing constructor of shared_ptr. Copies of the handle keep the holder, and with it the Arc,
// alive.
std::shared_ptr<const void> to_binding_handle(Arc<ShapeDslFunction> fn) {
  auto holder = std::make_shared<HandleHolder>(HandleHolder{std::move(fn)});
  // Taken before the holder is moved from on the next line. The holder object stays where it is on
  // the heap, so the pointer remains valid after the move.
  const ShapeDslFunction *raw = holder->fn.get();
  return std::shared_ptr<const void>(std::move(holder), raw);
}

// The cast is valid only for handles made by to_binding_handle, whose stored pointer is the
// function and not the holder. The result is borrowed: it must not outlive the last copy of the
// handle. An empty handle gives a null pointer.
const ShapeDslFunction *from_binding_handle(const std::shared_ptr<const void> &handle) {
  return static_cast<const ShapeDslFunction *>(handle.get());
}

} // namespace torvane::meta_shape_dsl
