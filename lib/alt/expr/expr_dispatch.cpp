// The dispatch over expression kinds: literals, f-strings and t-strings, awaits, yields,
// slices, IPython escapes and calls are typed here; operators, containers, comprehensions,
// lambdas, comparisons and boolean and conditional expressions go to their own files.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/expr_operator_calls.h"
#include "lib/alt/expr/expr_ops.h"
#include "lib/alt/expr/expr_recursion.h"
#include "lib/alt/expr/subscript.h"
#include "lib/alt/expr/unwrap.h"
#include "lib/alt/library/library_hooks.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/type_form/type_params.h"
#include "python_model/ast.h"
#include "python_parser/visitor.h"
#include "types/literal.h"
#include "types/normalize.h"
#include "types/type_ops.h"
#include "types/typed_dict.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// A binary operation: a container display operand takes its hint from the expression (or, after
// a container of its kind, from the other operand); a literal zero divisor is reported.
Type binop_expr_infer(AnswersSolver &s, const py::ExprBinOp &op, const HintRef *hint,
                      error::ErrorCollector &errors) {
  auto only_displays = [](const py::Expr &e) { return Ast::contains_only_container_displays(e); };
  bool left_displays = only_displays(op.left);
  bool right_displays = only_displays(op.right);
  Type left;
  Type right;
  if (left_displays && right_displays) {
    left = expr_infer_with_hint_ref(s, op.left, hint, errors);
    right = expr_infer_with_hint_ref(s, op.right, hint, errors);
  } else if (left_displays) {
    if (op.op == py::Operator::Mult) {
      // `[0] * n`: the display takes the expression's hint when the count is an int.
      right = expr_infer(s, op.right, errors);
      bool count = is_subset_eq(s, right, s.stdlib().plain_type(Stdlib::Row::int_));
      left = expr_infer_with_hint_ref(s, op.left, count ? hint : nullptr, errors);
    } else {
      left = expr_infer(s, op.left, errors);
      right = expr_infer(s, op.right, errors);
    }
  } else if (right_displays) {
    left = expr_infer(s, op.left, errors);
    bool container = false;
    if (const ClassType *ct = left.get_if<TypeKind::ClassType>()) {
      std::optional<KnownClass> known = ct->cls().known_class();
      container = known == KnownClass::Builtins_list || known == KnownClass::Builtins_dict ||
                  known == KnownClass::Builtins_set;
    }
    if (container) {
      // `xs + [...]`: the display is read as more of the same container.
      std::vector<Type> own{left};
      HintRef left_hint{own, nullptr};
      right = expr_infer_with_hint_ref(s, op.right, &left_hint, errors);
    } else if (!left.is_union()) {
      right = infer_display_operand(s, op.right, left, op.op, false, errors);
    } else {
      right = expr_infer(s, op.right, errors);
    }
  } else {
    left = expr_infer(s, op.left, errors);
    right = expr_infer(s, op.right, errors);
  }
  if ((op.op == py::Operator::Div || op.op == py::Operator::Mod ||
       op.op == py::Operator::FloorDiv) &&
      is_literal_zero(right) && !(op.op == py::Operator::Mod && may_be_format_string(s, left))) {
    std::string_view symbol = op.op == py::Operator::Div   ? "/"
                              : op.op == py::Operator::Mod ? "%"
                                                           : "//";
    errors
        .builder(op.range, ErrorKind::DivisionByZero,
                 fmt::format("Cannot divide by zero: `{}` with a literal zero divisor", symbol))
        .emit();
  }
  return binop_types(s, op, left, right, errors);
}

// A unary operation over each member of its operand's type; `not` checks the operand's truth.
Type unaryop_expr_infer(AnswersSolver &s, const py::ExprUnaryOp &op,
                        error::ErrorCollector &errors) {
  Type operand = expr_infer(s, op.operand, errors);
  if (op.op == py::UnaryOp::Not) check_implicit_bool(s, operand, op.operand.range(), errors);
  std::vector<Type> results;
  map_over_union(s, operand,
                 [&](const Type &m) { results.push_back(unop_type(s, op, m, errors)); });
  if (results.empty()) return Type::never();
  return s.solver().unions(std::move(results), &s.queries());
}

// `await x`: what each member of `x`'s type gives when awaited; one that is not awaitable is
// reported.
Type await_expr_infer(AnswersSolver &s, const py::ExprAwait &await, error::ErrorCollector &errors) {
  Type value = expr_infer(s, await.value, errors);
  std::vector<Type> results;
  for (const Type &m : into_unions(value)) {
    if (m.is_never()) continue;
    if (std::optional<Type> r = unwrap_awaitable(s, m)) {
      results.push_back(std::move(*r));
      continue;
    }
    Type shown = s.solver().for_display(m);
    errors
        .builder(await.range, ErrorKind::NotAsync,
                 fmt::format("Type `{}` is not awaitable", display_string(shown)))
        .emit();
    results.push_back(Type::any_error());
  }
  if (results.empty()) return Type::never();
  return s.solver().unions(std::move(results), &s.queries());
}

// An f-string: a literal string when nothing is interpolated, a `LiteralString` when every
// interpolation is one, else `str`.
Type fstring_expr_infer(AnswersSolver &s, const py::ExprFString &fs,
                        error::ErrorCollector &errors) {
  bool all_literal = true;
  bool any_interpolation = false;
  std::string text;
  for (const py::FStringPart &part : fs.value) {
    if (const auto *lit = part.dyn<py::StringLiteral>()) {
      text += lit->value;
      continue;
    }
    const auto &f = part.as<py::FString>();
    if (!fstring_infer_elements(
            s, std::span<const py::InterpolatedStringElement>(f.elements.begin(), f.elements.end()),
            errors)) {
      all_literal = false;
    }
    for (const py::InterpolatedStringElement &el : f.elements) {
      if (const auto *piece = el.dyn<py::InterpolatedStringLiteralElement>()) {
        text += piece->value;
      } else {
        any_interpolation = true;
      }
    }
  }
  if (!any_interpolation) {
    if (text.size() > kMaxLiteralBytes) return Type::literal_string(LitStyle::Implicit);
    return Lit::str(std::move(text)).to_implicit_type();
  }
  if (all_literal) return Type::literal_string(LitStyle::Implicit);
  return s.stdlib().plain_type(Stdlib::Row::str);
}

// A t-string: its interpolations are inferred; it is a `Template` where the stdlib has one.
Type tstring_expr_infer(AnswersSolver &s, const py::Expr &expr, error::ErrorCollector &errors) {
  const auto &ts = expr.as<py::ExprTString>();
  for (const py::TString &part : ts.value) {
    py::recurse_interpolations(part.elements,
                               [&](const py::Expr &e) { (void)expr_infer(s, e, errors); });
  }
  if (const ClassType *tmpl = s.stdlib().template_()) return tmpl->to_type();
  // Before 3.14 the parse already reported the t-string as syntax of a later version: one
  // error for one fault.
  if (s.bindings().sys_info().version() < PythonVersion(3, 14, 0)) return Type::any_error();
  return error(s, errors, expr.range(), ErrorKind::InvalidSyntax,
               "t-strings are only available in Python 3.14+");
}

// An integer literal is its literal type; a float or complex one its class.
Type number_literal_infer(AnswersSolver &s, const py::Number &n) {
  switch (n.kind) {
  case py::NumberKind::Int:
    if (!n.big_int.empty()) return Lit::int_(LitInt::from_ast(n.big_int)).to_implicit_type();
    return Lit::int_(LitInt::from_ast(n.int_value)).to_implicit_type();
  case py::NumberKind::Float:
    return s.stdlib().plain_type(Stdlib::Row::float_);
  case py::NumberKind::Complex:
    return s.stdlib().plain_type(Stdlib::Row::complex);
  }
  return Type::any_error();
}

// A slice: `slice[lower, upper, step]`, a missing bound `None`.
Type slice_expr_infer(AnswersSolver &s, const py::ExprSlice &slice, error::ErrorCollector &errors) {
  auto bound = [&](const py::Expr &e) {
    return e ? infer_shape_index_slice_bound(s, e, errors) : Type::none();
  };
  Type lower = bound(slice.lower);
  Type upper = bound(slice.upper);
  Type step = bound(slice.step);
  return s.stdlib().slice(std::move(lower), std::move(upper), std::move(step)).to_type();
}

// A list display: a shape where the hint's shape marker asks for one, else a list typed
// against each list the hint decomposes into.
Type list_display_expr_infer(AnswersSolver &s, const py::ExprList &list, const HintRef *hint,
                             error::ErrorCollector &errors) {
  // A display against a shape marker of the hint spells a shape.
  if (std::optional<Type> shaped = project_shape_list_literal(s, list, hint, errors)) {
    return std::move(*shaped);
  }
  return infer_with_decomposed_hint(
      s, hint,
      [&](const Type &c) -> std::optional<std::vector<std::optional<Type>>> {
        std::optional<Type> elt = decompose_list(s, c);
        if (!elt) return std::nullopt;
        return std::vector<std::optional<Type>>{std::move(*elt)};
      },
      [&](const std::optional<std::vector<std::optional<Type>>> &parts, const HintRef *h) {
        const Type *elt = parts && (*parts)[0] ? &*(*parts)[0] : nullptr;
        return list_literal_infer(s, list, elt, h, errors);
      });
}

} // namespace

// The type of an expression by its kind; the kinds with more than a line or two of their own
// are typed by the functions above or in their own files.
Type expr_infer_impl_helper(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                            error::ErrorCollector &errors, const InferRequest &request) {
  switch (expr.kind()) {
  case py::ExprKind::BoolOp:
    return boolop_infer(s, expr.as<py::ExprBoolOp>(), hint, errors);
  case py::ExprKind::Named:
  case py::ExprKind::Attribute:
  case py::ExprKind::Subscript:
  case py::ExprKind::Name:
    return expr_infer_impl(s, expr, hint, errors, request).ty;
  case py::ExprKind::BinOp:
    return binop_expr_infer(s, expr.as<py::ExprBinOp>(), hint, errors);
  case py::ExprKind::UnaryOp:
    return unaryop_expr_infer(s, expr.as<py::ExprUnaryOp>(), errors);
  case py::ExprKind::Lambda:
    return lambda_infer(s, expr.as<py::ExprLambda>(), hint, errors);
  case py::ExprKind::If:
    return if_expr_infer(s, expr.as<py::ExprIf>(), hint, errors, request);
  case py::ExprKind::Dict:
    return dict_infer(s,
                      std::span<const py::DictItem>(expr.as<py::ExprDict>().items.begin(),
                                                    expr.as<py::ExprDict>().items.end()),
                      hint, expr.range(), errors);
  case py::ExprKind::Set:
    return set_display_infer(s, expr.as<py::ExprSet>(), hint, errors);
  case py::ExprKind::ListComp:
  case py::ExprKind::SetComp:
  case py::ExprKind::DictComp:
  case py::ExprKind::Generator:
    return comprehension_infer(s, expr, hint, errors);
  case py::ExprKind::Await:
    return await_expr_infer(s, expr.as<py::ExprAwait>(), errors);
  case py::ExprKind::Yield: {
    const YieldResult &r = *s.get(binding::KeyYield{expr.range()});
    return r.send_ty;
  }
  case py::ExprKind::YieldFrom: {
    const YieldFromResult &r = *s.get(binding::KeyYieldFrom{expr.range()});
    return r.return_ty;
  }
  case py::ExprKind::Compare:
    return compare_infer(s, expr.as<py::ExprCompare>(), errors);
  case py::ExprKind::Call:
    return call_expr_infer(s, expr.as<py::ExprCall>(), hint, errors);
  case py::ExprKind::FString:
    return fstring_expr_infer(s, expr.as<py::ExprFString>(), errors);
  case py::ExprKind::TString:
    return tstring_expr_infer(s, expr, errors);
  case py::ExprKind::StringLiteral: {
    std::string_view joined = expr.as<py::ExprStringLiteral>().to_str();
    if (joined.size() > kMaxLiteralBytes) return Type::literal_string(LitStyle::Implicit);
    return Lit::str(std::string(joined)).to_implicit_type();
  }
  case py::ExprKind::BytesLiteral: {
    std::string_view joined = expr.as<py::ExprBytesLiteral>().bytes();
    if (joined.size() > kMaxLiteralBytes) return s.stdlib().plain_type(Stdlib::Row::bytes);
    return Lit::bytes(std::string(joined)).to_implicit_type();
  }
  case py::ExprKind::NumberLiteral:
    return number_literal_infer(s, expr.as<py::ExprNumberLiteral>().value);
  case py::ExprKind::BooleanLiteral:
    return Lit::bool_(expr.as<py::ExprBooleanLiteral>().value).to_implicit_type();
  case py::ExprKind::NoneLiteral:
    return Type::none();
  case py::ExprKind::EllipsisLiteral:
    return s.stdlib().plain_type(Stdlib::Row::ellipsis_type);
  case py::ExprKind::Starred: {
    // A starred type argument read as a value (`tuple[int, *Ts]`): the unpacked type form.
    const TypeFormContext plain = TypeFormContext::plain();
    Type inner = expr_untype(s, expr.as<py::ExprStarred>().value,
                             TypeFormContext::type_argument(plain), errors);
    return s.solver().heap().mk_unpack(std::move(inner));
  }
  case py::ExprKind::List:
    return list_display_expr_infer(s, expr.as<py::ExprList>(), hint, errors);
  case py::ExprKind::Tuple:
    return tuple_infer(s, expr.as<py::ExprTuple>(), hint, errors);
  case py::ExprKind::Slice:
    return slice_expr_infer(s, expr.as<py::ExprSlice>(), errors);
  case py::ExprKind::IpyEscapeCommand:
    if (s.module().notebook() != nullptr) return Type::any_implicit();
    return error(s, errors, expr.range(), ErrorKind::Unsupported,
                 "IPython escapes are not supported");
  }
  // Every kind has its arm above.
  TORVANE_UNREACHABLE("an expression of kind {}", py::expr_kind_name(expr.kind()));
}

// --- Calls, the expression side -------------------------------------------------------------

Type call_expr_infer(AnswersSolver &s, const py::ExprCall &call, const HintRef *hint,
                     error::ErrorCollector &errors) {
  // A functional class form written in place: the binder made it a class of its own.
  if (std::optional<Idx<binding::Key>> anon =
          s.bindings().key_to_idx_hashed_opt(Hashed<const binding::Key &>(
              binding::Key::range_key(binding::KeyKind::Anon, call.range)));
      anon && s.bindings().get(*anon).kind() == binding::BindingKind::ClassDef) {
    return s.get_idx(*anon)->ty;
  }
  Type callee;
  std::optional<TypeInfo> receiver;
  const auto *attr = call.func.dyn<py::ExprAttribute>();
  if (attr) {
    InferRequest request{false, &errors, std::nullopt, std::nullopt};
    receiver = expr_infer_impl(s, attr->value, nullptr, errors, request);
    // Frame methods whose result the frame's column schema gives.
    if (std::optional<Type> t = polars_frame_method_call(s, call, *attr, receiver->ty, errors)) {
      return std::move(*t);
    }
    TypeInfo method = attr_access_infer(s, *attr, *receiver, errors);
    check_for_deprecated_call(s, method.ty, attr->range, errors);
    if (s.thread_state().has_trace_sink()) s.thread_state().record_type(attr->range, method.ty);
    callee = std::move(method.ty);
  } else {
    callee = expr_infer(s, call.func, errors);
    // An explicitly specialized generic that is called makes an instance of its arguments:
    // a type variable among them that no scope binds has no value to take.
    if (call.func.dyn<py::ExprSubscript>() != nullptr) {
      check_legacy_typevar_scoping(s, callee, call.func.range(), errors);
    }
  }
  // `dict(a=1, b=2)` is read as the display it spells.
  if (const ClassDef *cls = callee.get_if<TypeKind::ClassDef>()) {
    if (cls->known_class == KnownClass::Builtins_dict && call.arguments.args.empty()) {
      std::vector<DictEntry> entries;
      for (const py::Keyword &kw : call.arguments.keywords) {
        DictEntry e;
        if (kw.arg) {
          e.key_name = kw.arg->id.view();
          e.key_range = kw.arg->range;
        }
        e.value = &kw.value;
        entries.push_back(e);
      }
      return dict_entries_infer(s, entries, hint, call.range, errors);
    }
  }
  library_call_lints(s, call, callee, errors);
  std::optional<Type> hint_type;
  if (hint) {
    hint_type =
        s.solver().unions(std::vector<Type>(hint->types.begin(), hint->types.end()), &s.queries());
  }
  auto ordinary = [&] {
    return expr_call_infer(s, call, callee, hint_type ? &*hint_type : nullptr, errors);
  };
  if (!attr || !call.arguments.keywords.empty()) return ordinary();
  // `get`, `setdefault` and `pop` with a string-literal key read what narrowing knows of the key.
  std::string_view method = attr->attr.id.view();
  const auto &args = call.arguments.args;
  const auto *key_lit = args.empty() ? nullptr : args[0].dyn<py::ExprStringLiteral>();
  if (!key_lit || args.size() > 2) return ordinary();
  FacetKind facet = FacetKind::key(std::string(key_lit->to_str()));
  const TypedDict *anon = receiver->ty.get_if<TypeKind::TypedDict>();
  if (anon && !anon->is_anonymous()) anon = nullptr;
  const TypedDictField *field = nullptr;
  if (anon) {
    for (const auto &f : anon->anonymous().fields) {
      if (f.first.view() == key_lit->to_str()) field = &f.second;
    }
  }
  if (field && (method == "get" || method == "setdefault" || method == "pop")) {
    if (receiver->has_value_less_presence(facet)) return field->ty;
    Type fallback = field->ty;
    if (args.size() == 2) {
      Type dflt = promote_implicit_literals(expr_infer(s, args[1], errors), s.stdlib());
      fallback = s.solver().unions({field->ty, std::move(dflt)}, &s.queries());
    } else if (method != "pop") {
      fallback = optional(field->ty);
    }
    return receiver->at_facet(facet, [&] { return fallback; }).ty;
  }
  if (method == "get" && args.size() == 1 && is_dict_like(s, receiver->ty)) {
    if (receiver->has_value_less_presence(facet)) {
      return subscript_infer_for_type_with_key_present(s, receiver->ty, args[0], call.range, errors,
                                                       true, TypeFormContext::plain());
    }
    return receiver->at_facet(facet, [&] { return ordinary(); }).ty;
  }
  return ordinary();
}

} // namespace torvane::alt
