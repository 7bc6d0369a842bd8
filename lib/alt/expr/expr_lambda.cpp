// Lambda expressions: the parameter types come from the hint (matched against a template of the
// lambda's shape built from fresh solver variables); each candidate of a union hint is tried in
// turn, with the body inferred inside a lambda frame that answers reads of the parameters.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/lambda_frames.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/expr_ops.h"
#include "lib/alt/expr/expr_recursion.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/types/infer_request.h"
#include "lib/solver/subset.h"
#include "types/callable.h"
#include "types/normalize.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

constexpr size_t kMaxLambdaCandidates = 32;

struct LambdaShape {
  struct Named {
    const py::Identifier *name;
    std::optional<Type> default_type;
    py::TextRange range;
    Param::Kind kind;
  };
  std::vector<Named> named;
  const py::Parameter *vararg = nullptr;
  const py::Parameter *kwarg = nullptr;
};

// The lambda's parameters in order, with the types of their defaults.
LambdaShape lambda_shape(AnswersSolver &s, const py::ExprLambda &lambda,
                         error::ErrorCollector &errors) {
  LambdaShape shape;
  if (lambda.parameters) {
    const py::Parameters &ps = *lambda.parameters;
    auto add = [&](const py::NodeList<py::ParameterWithDefault> &list, Param::Kind kind) {
      for (const py::ParameterWithDefault &p : list) {
        std::optional<Type> d;
        if (p.default_value) d = expr_infer(s, p.default_value, errors);
        shape.named.push_back({&p.parameter.name, std::move(d), p.parameter.range, kind});
      }
    };
    add(ps.posonlyargs, Param::Kind::PosOnly);
    add(ps.args, Param::Kind::Pos);
    add(ps.kwonlyargs, Param::Kind::KwOnly);
    if (ps.vararg) shape.vararg = &*ps.vararg;
    if (ps.kwarg) shape.kwarg = &*ps.kwarg;
  }
  return shape;
}

// A parameter of the lambda's own kind: positional-only, standard or keyword-only.
Param lambda_named_param(const LambdaShape::Named &p, Type ty, Required req) {
  switch (p.kind) {
  case Param::Kind::PosOnly:
    return Param::pos_only(p.name->id, std::move(ty), req);
  case Param::Kind::KwOnly:
    return Param::kw_only(p.name->id, std::move(ty), req);
  default:
    return Param::pos(p.name->id, std::move(ty), req);
  }
}

// What a hint says of the lambda's parameter and return types (none where it says nothing).
struct LambdaContext {
  std::vector<std::optional<Type>> params;
  std::optional<Type> args;
  std::optional<Type> kwargs;
  std::optional<Type> ret;
};

// Whether every top-level signature of the hint takes `...`: such a list stands for any
// parameters of an implicit `Any`, but matching the lambda's template against it solves none of
// the template's parameter variables.
bool hint_takes_any_parameters(const Type &h) {
  bool gradual = false;
  bool other = false;
  toplevel_callable_signatures(h, [&](const Callable &c, const Arc<TParams> *) {
    (c.params.kind() == Params::Kind::Ellipsis ? gradual : other) = true;
  });
  return gradual && !other;
}

// An `Any` or `Never` hint gives every type; another is matched against a callable of the
// lambda's shape made of fresh variables, read back and then forgotten (the return only when
// the whole hint matched).
LambdaContext lambda_context_from_hint(AnswersSolver &s, const LambdaShape &shape, const Type *h) {
  const size_t n = shape.named.size();
  LambdaContext context;
  context.params.resize(n);
  std::vector<std::optional<Type>> &contextual = context.params;
  std::optional<Type> &ctx_args = context.args;
  std::optional<Type> &ctx_kwargs = context.kwargs;
  std::optional<Type> &ctx_return = context.ret;
  if (h == nullptr) return context;
  if (h->is_any() || h->is_never()) {
    Type fill = *h;
    for (auto &c : contextual) c = fill;
    if (shape.vararg) ctx_args = fill;
    if (shape.kwarg) ctx_kwargs = fill;
    ctx_return = fill;
  } else {
    std::vector<Var> vars;
    auto fresh = [&] {
      Var v = s.solver().fresh_unwrap(s.uniques());
      vars.push_back(v);
      return Type::var(v);
    };
    std::vector<Param> params;
    for (const auto &p : shape.named) {
      params.push_back(lambda_named_param(p, fresh(), Required::required()));
    }
    if (shape.vararg) params.push_back(Param::varargs(shape.vararg->name.id, fresh()));
    if (shape.kwarg) params.push_back(Param::kwargs(shape.kwarg->name.id, fresh()));
    Type ret = fresh();
    Type tmpl = Callable::list(std::move(params), ret).to_type();
    std::vector<Var> hint_vars = collect_all_vars(*h);
    VarSnapshot saved = s.solver().snapshot_exact_vars(hint_vars);
    bool matched = is_subset_eq(s, tmpl, *h);
    auto read = [&](size_t i) -> std::optional<Type> {
      Type t = s.solver().expand_unwrap(vars[i]);
      if (t.is(TypeKind::Var)) return std::nullopt;
      s.solver().expand_with_bounds(t);
      return t;
    };
    const bool gradual = hint_takes_any_parameters(*h);
    auto read_param = [&](size_t i) -> std::optional<Type> {
      std::optional<Type> t = read(i);
      if (!t && gradual) return Type::any_implicit();
      return t;
    };
    for (size_t i = 0; i < n; ++i) contextual[i] = read_param(i);
    size_t next = n;
    if (shape.vararg) ctx_args = read_param(next++);
    if (shape.kwarg) ctx_kwargs = read_param(next++);
    if (matched) ctx_return = read(next);
    s.solver().restore_vars(std::move(saved));
  }
  return context;
}

// The parameters typed from the context, else a default's (widened) type, else unknown
// (reported); each type is handed to the reads of the parameter in the body.
std::vector<Param> typed_lambda_params(AnswersSolver &s, const LambdaShape &shape,
                                       std::span<const binding::LambdaParamId> ids,
                                       LambdaContext &context, error::ErrorCollector &out) {
  const size_t n = shape.named.size();
  std::vector<std::optional<Type>> &contextual = context.params;
  std::optional<Type> &ctx_args = context.args;
  std::optional<Type> &ctx_kwargs = context.kwargs;
  std::vector<Param> params;
  for (size_t i = 0; i < n; ++i) {
    const auto &p = shape.named[i];
    Type ty;
    if (contextual[i]) {
      ty = std::move(*contextual[i]);
    } else if (p.default_type) {
      ty = *p.default_type;
      s.solver().expand_with_bounds(ty);
      ty = promote_implicit_literals(with_literal_style(ty, LitStyle::Implicit), s.stdlib());
      if (ty.is_none()) ty = s.solver().unions({Type::any_implicit(), Type::none()}, &s.queries());
    } else {
      out.report(p.range, ErrorKind::ImplicitAnyLambda, "Type of lambda parameter `{}` is unknown",
                 p.name->id)
          .emit();
      ty = Type::any_implicit();
    }
    set_lambda_param_type(s, ids[i], ty);
    params.push_back(lambda_named_param(
        p, std::move(ty), p.default_type ? Required::optional() : Required::required()));
  }
  size_t next = n;
  // `*args` and `**kwargs` hold their element types, as in a `def`; only their values in the
  // body are the tuple and the dict.
  if (shape.vararg) {
    Type element;
    if (ctx_args) {
      element = std::move(*ctx_args);
    } else {
      out.report(shape.vararg->range, ErrorKind::ImplicitAnyLambda,
                 "Type of lambda parameter `{}` is unknown", shape.vararg->name.id)
          .emit();
      element = Type::any_implicit();
    }
    set_lambda_param_type(s, ids[next++],
                          element.is(TypeKind::Unpack) ? element : unbounded_tuple(element));
    params.push_back(Param::varargs(shape.vararg->name.id, std::move(element)));
  }
  if (shape.kwarg) {
    Type value;
    if (ctx_kwargs) {
      value = std::move(*ctx_kwargs);
    } else {
      out.report(shape.kwarg->range, ErrorKind::ImplicitAnyLambda,
                 "Type of lambda parameter `{}` is unknown", shape.kwarg->name.id)
          .emit();
      value = Type::any_implicit();
    }
    set_lambda_param_type(
        s, ids[next++],
        value.is(TypeKind::Unpack)
            ? value
            : s.stdlib().dict(s.stdlib().plain_type(Stdlib::Row::str), value).to_type());
    params.push_back(Param::kwargs(shape.kwarg->name.id, std::move(value)));
  }
  return params;
}

// Advisory reports on the body's type: where their kind is not kept nothing is recorded and no
// type walked.
void report_unknown_lambda_return(const Type &body, py::TextRange body_range,
                                  error::ErrorCollector &out) {
  if (body.is_any()) {
    switch (body.any_style()) {
    case AnyStyle::Explicit:
      if (out.keeps(ErrorKind::ExplicitAnyUse)) {
        out.report(body_range, ErrorKind::ExplicitAnyUse,
                   "The return type of this lambda is an explicit `Any`")
            .emit();
      }
      break;
    case AnyStyle::Implicit:
      if (out.keeps(ErrorKind::UnknownReturnType)) {
        out.report(body_range, ErrorKind::UnknownReturnType,
                   "The return type of this lambda is unknown; it is inferred as an implicit "
                   "`Any`")
            .emit();
      }
      break;
    case AnyStyle::Error:
      if (out.keeps(ErrorKind::UnknownFromError)) {
        out.report(body_range, ErrorKind::UnknownFromError,
                   "The return type of this lambda is unknown because it comes from an error")
            .emit();
      }
      break;
    }
  } else if (out.keeps(ErrorKind::PartiallyUnknownType) && contains_implicit_any(body)) {
    out.report(body_range, ErrorKind::PartiallyUnknownType,
               "The return type of this lambda is partially unknown; it contains an implicit "
               "`Any`")
        .emit();
  }
}

// The return type: the body's, or a generator of what the lambda yields.
Type lambda_return_type(AnswersSolver &s, const py::ExprLambda &lambda, Type body) {
  Type ret = body;
  for (const auto &fy : s.bindings().function_yields()) {
    if (fy.range != lambda.range) continue;
    if (fy.yields.empty() && fy.yield_froms.empty()) break;
    std::vector<Type> yielded;
    for (Idx<binding::KeyYield> y : fy.yields) yielded.push_back(s.get_idx(y)->yield_ty);
    for (Idx<binding::KeyYieldFrom> y : fy.yield_froms) yielded.push_back(s.get_idx(y)->yield_ty);
    ret = s.stdlib()
              .generator(s.solver().unions(std::move(yielded), &s.queries()), Type::any_implicit(),
                         std::move(body))
              .to_type();
    break;
  }
  return ret;
}

// One attempt with an optional hint type, its reports into `out`.
Type lambda_attempt(AnswersSolver &s, const py::ExprLambda &lambda, const LambdaShape &shape,
                    std::span<const binding::LambdaParamId> ids, const HintRef *hint, const Type *h,
                    error::ErrorCollector &out) {
  std::vector<QualifiedLambdaParam> qualified;
  for (binding::LambdaParamId id : ids) qualified.push_back(qualified_lambda_param(s, id));
  LambdaFrames::LambdaBindingContext frame =
      s.thread_state().lambda_frames().push_frame(std::move(qualified));
  LambdaContext context = lambda_context_from_hint(s, shape, h);
  std::vector<Param> params = typed_lambda_params(s, shape, ids, context, out);
  std::vector<Type> return_members;
  std::optional<HintRef> body_hint;
  if (context.ret) {
    return_members = into_unions(*context.ret);
    body_hint = HintRef{return_members, hint && hint->errors ? &out : nullptr};
  }
  InferRequest request{false, &out, body_hint, std::nullopt};
  Type body =
      expr_infer_impl_helper(s, lambda.body, body_hint ? &*body_hint : nullptr, out, request);
  report_unknown_lambda_return(body, lambda.body.range(), out);
  Type ret = lambda_return_type(s, lambda, std::move(body));
  return Callable::list(std::move(params), std::move(ret)).to_type();
}

} // namespace

// The lambda's type: one attempt per hint candidate (each of a union's, up to a bound, then the
// union itself), the first whose result fits its candidate without hard errors winning; else
// the first attempt's result and reports.
Type lambda_infer(AnswersSolver &s, const py::ExprLambda &lambda, const HintRef *hint,
                  error::ErrorCollector &errors) {
  const LambdaShape shape = lambda_shape(s, lambda, errors);
  std::vector<binding::LambdaParamId> ids;
  for (const auto &n : shape.named) ids.push_back(s.bindings().get_lambda_param_id(*n.name));
  if (shape.vararg) ids.push_back(s.bindings().get_lambda_param_id(shape.vararg->name));
  if (shape.kwarg) ids.push_back(s.bindings().get_lambda_param_id(shape.kwarg->name));
  auto attempt = [&](const Type *h, error::ErrorCollector &out) {
    return lambda_attempt(s, lambda, shape, ids, hint, h, out);
  };

  if (!hint) return attempt(nullptr, errors);
  if (hint->types.size() == 1) return attempt(&hint->types[0], errors);

  std::vector<const Type *> tries;
  std::optional<Type> union_hint;
  if (hint->types.size() <= kMaxLambdaCandidates) {
    for (const Type &c : hint->types) tries.push_back(&c);
  }
  union_hint =
      Type::make<TypeKind::Union>(Union(std::vector<Type>(hint->types.begin(), hint->types.end())));
  tries.push_back(&*union_hint);

  std::optional<std::pair<Type, error::ErrorCollector>> first_failure;
  for (const Type *h : tries) {
    error::ErrorCollector out = error::ErrorCollector::attempt_like(errors);
    Type result = attempt(h, out);
    bool ok = !out.has_hard();
    if (ok) {
      std::vector<Var> hint_vars = collect_all_vars(*h);
      VarSnapshot saved = s.solver().snapshot_exact_vars(hint_vars);
      ok = is_subset_eq(s, result, *h);
      s.solver().restore_vars(std::move(saved));
    }
    if (ok) {
      errors.extend(std::move(out));
      return result;
    }
    if (!first_failure) first_failure.emplace(std::move(result), std::move(out));
  }
  errors.extend(std::move(first_failure->second));
  return std::move(first_failure->first);
}

} // namespace torvane::alt
