// File: lib/alt/expr.cpp
//
// Expression inference: the entry points and the dispatch over expression kinds. Kinds that
// are not built yet report an internal error that names them and answer Any.

#include "lib/alt/answers_solver.h"

#include <fmt/format.h>

namespace torvane::alt {

// Infers the type of an expression by funnelling every entry point into `expr_infer_type_info`,
// which switches on the expression kind. Literals are answered on the spot, names through the
// binding recorded for that use, and `reveal_type` calls by inferring their argument through the
// same dispatch. Any other kind is reported and becomes implicit Any, so callers get a type in
// every case.
Type AnswersSolver::expr_infer(const py::Expr &expr, error::ErrorCollector &errors) {
  return expr_infer_type_info(expr, errors).ty;
}

TypeInfo AnswersSolver::expr_infer_type_info(const py::Expr &expr, error::ErrorCollector &errors) {
  switch (expr.kind()) {
  case py::ExprKind::NumberLiteral: {
    const py::Number &n = expr.as<py::ExprNumberLiteral>().value;
    switch (n.kind) {
    case py::NumberKind::Int:
      // The limit is checked before the cast to a signed value: 9223372036854775807 still becomes
      // a literal type, while 9223372036854775808 takes the `break`. That leaves only the inner
      // switch and lands on the report below it.
      if (!n.big_int.empty() || n.int_value > uint64_t{INT64_MAX}) break;
      return TypeInfo(Lit::int_(static_cast<int64_t>(n.int_value)).to_implicit_type());
    case py::NumberKind::Float:
      return TypeInfo(stdlib().float_().to_type());
    case py::NumberKind::Complex:
      return TypeInfo(stdlib().complex().to_type());
    }
    not_built_yet(errors, expr.range(), "integer literals beyond 64 bits");
    return TypeInfo(Type::any_implicit());
  }
  case py::ExprKind::StringLiteral:
    return TypeInfo(
        Lit::str(std::string(expr.as<py::ExprStringLiteral>().to_str())).to_implicit_type());
  case py::ExprKind::BooleanLiteral:
    return TypeInfo(Lit::bool_(expr.as<py::ExprBooleanLiteral>().value).to_implicit_type());
  case py::ExprKind::NoneLiteral:
    return TypeInfo(Type::none());
  case py::ExprKind::EllipsisLiteral:
    return TypeInfo(Type::ellipsis());
  case py::ExprKind::Name:
    return name_infer(expr.as<py::ExprName>(), errors);
  case py::ExprKind::Call: {
    const auto &call = expr.as<py::ExprCall>();
    const py::ExprName *callee = call.func.dyn<py::ExprName>();
    // Matched by spelling, before any lookup of the name. A callee that is not a plain name, as in
    // `typing.reveal_type(x)`, goes on to the general report.
    if (callee && callee->id.view() == "reveal_type") return reveal_type_call(call, errors);
    not_built_yet(errors, expr.range(), "calls");
    return TypeInfo(Type::any_implicit());
  }
  default:
    break;
  }
  not_built_yet(errors, expr.range(),
                fmt::format("expressions of kind `{}`", expr_kind_name(expr.kind())));
  return TypeInfo(Type::any_implicit());
}

TypeInfo AnswersSolver::name_infer(const py::ExprName &name, error::ErrorCollector &errors) {
  // The key is built from the range of this use, not from the name's text, so two reads of `x`
  // have separate bindings and may have different types.
  std::optional<Idx<binding::Key>> idx = bindings().key_to_idx_hashed_opt(
      Hashed<const binding::Key &>(binding::Key::bound_name(name.range)));
  if (!idx) {
    not_built_yet(errors, name.range, "names read without a binding of their use");
    return TypeInfo(Type::any_implicit());
  }
  return *get_idx(*idx);
}

TypeInfo AnswersSolver::reveal_type_call(const py::ExprCall &call, error::ErrorCollector &errors) {
  const auto &args = call.arguments.args;
  // A starred argument is refused even when it is the only one. Returning here means that the
  // arguments are not inferred and the keywords not reported.
  if (args.size() != 1 || args[0].is<py::ExprStarred>()) {
    errors
        .builder(call.range, ErrorKind::BadArgumentCount,
                 fmt::format("reveal_type needs 1 positional argument, got {}", args.size()))
        .emit();
    return TypeInfo(Type::any_implicit());
  }
  TypeInfo info = expr_infer_type_info(args[0], errors);
  // The display form serves the message only; the caller gets the inferred `info` itself, so `y =
  // reveal_type(x)` gives `y` the type of `x`.
  Type shown = solver().for_display(info.ty);
  errors
      .builder(call.range, ErrorKind::RevealType,
               fmt::format("revealed type: {}", display_string(shown)))
      .emit();
  for (const auto &kw : call.arguments.keywords) {
    // `kw.arg` is null for `**kwargs`, and the message then carries no name.
    std::string which = kw.arg ? fmt::format(" `{}`", kw.arg->id.view()) : std::string();
    errors
        .builder(kw.range, ErrorKind::UnexpectedKeyword,
                 fmt::format("`reveal_type` got an unexpected keyword argument{}", which))
        .emit();
  }
  return info;
}

// The hint may be null, since nothing on this path dereferences it.
Type AnswersSolver::expr_infer_with_hint(const py::Expr &expr, const Type *hint,
                                         error::ErrorCollector &errors) {
  return expr_infer_type_info_with_hint(expr, hint, errors).ty;
}

TypeInfo AnswersSolver::expr_infer_type_info_with_hint(const py::Expr &expr, const Type *,
                                                       error::ErrorCollector &errors) {
  // No expression kind uses its contextual type yet; the caller checks against the hint.
  return expr_infer_type_info(expr, errors);
}

} // namespace torvane::alt
