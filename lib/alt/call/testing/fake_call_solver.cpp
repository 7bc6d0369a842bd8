#include "lib/alt/call/testing/fake_call_solver.h"

#include "lib/alt/call/call_args.h"
#include "types/stdlib.h"

#include <fmt/format.h>

namespace torvane::testing {

FakeCallSolver::FakeCallSolver(SubsetFixture &f) : f_(f), module_(f.world.module("m")) {}

Type FakeCallSolver::infer(const py::Expr &e, const Type *hint, error::ErrorCollector &errors) {
  ++inferred;
  const Stdlib &s = f_.world.stdlib();
  if (const auto *n = e.dyn<py::ExprName>()) {
    auto it = names.find(n->id.view());
    if (it != names.end()) return it->second;
    errors
        .builder(e.range(), ErrorKind::UnknownName,
                 fmt::format("`{}` is not defined", n->id.view()))
        .emit();
    return Type::any_error();
  }
  if (const auto *num = e.dyn<py::ExprNumberLiteral>()) {
    (void)num;
    return s.plain_type(Stdlib::Row::int_);
  }
  if (e.is<py::ExprStringLiteral>()) return s.plain_type(Stdlib::Row::str);
  if (e.is<py::ExprBooleanLiteral>()) return s.plain_type(Stdlib::Row::bool_);
  if (e.is<py::ExprNoneLiteral>()) return Type::none();
  if (const auto *t = e.dyn<py::ExprTuple>()) {
    std::vector<Type> elts;
    for (const auto &x : t->elts) elts.push_back(infer(x, nullptr, errors));
    return Tuple::concrete(std::move(elts)).to_type();
  }
  if (const auto *l = e.dyn<py::ExprList>()) {
    if (hint && hint->is(TypeKind::ClassType)) return *hint;
    std::vector<Type> elts;
    for (const auto &x : l->elts) elts.push_back(infer(x, nullptr, errors));
    Type elt = elts.empty() ? Type::any_implicit() : f_.solver.unions(elts, &f_.answers);
    return s.list(elt).to_type();
  }
  if (e.is<py::ExprLambda>()) {
    if (hint && hint->is(TypeKind::Callable)) return *hint;
    return Callable::ellipsis(Type::any_implicit()).to_type();
  }
  return Type::any_implicit();
}

Type FakeCallSolver::expr_infer(const py::Expr &e, ArgumentCache *, error::ErrorCollector &errors) {
  return infer(e, nullptr, errors);
}

Type FakeCallSolver::expr_with_hint(const py::Expr &e, ArgumentCache *, const Type &hint,
                                    FunctionRef<error::TypeCheckContext()> context,
                                    const CallContext &call_context,
                                    error::ErrorCollector &arg_errors,
                                    error::ErrorCollector &call_errors) {
  Type got = infer(e, &hint, arg_errors);
  if (!check_call_type(*this, got, hint, e.range(), call_errors, context, call_context)) {
    return hint;
  }
  return got;
}

std::vector<std::string> FakeCallSolver::narrowed_keys(const py::Expr &, ArgumentCache *,
                                                       error::ErrorCollector &) {
  return {};
}

std::vector<IterationResult> FakeCallSolver::iterate(const Type &t, py::TextRange range,
                                                     error::ErrorCollector &errors) {
  if (const auto *u = t.get_if<TypeKind::Union>()) {
    std::vector<IterationResult> out;
    for (const auto &m : u->members) {
      auto r = iterate(m, range, errors);
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  }
  if (const auto *tup = t.get_if<TypeKind::Tuple>()) {
    switch (tup->kind()) {
    case Tuple::Kind::Concrete:
      return {IterationResult::of_fixed({tup->elements().begin(), tup->elements().end()})};
    case Tuple::Kind::Unbounded:
      return {IterationResult::of_element(tup->element())};
    case Tuple::Kind::Unpacked: {
      Type middle = tup->middle();
      if (const auto *m = middle.get_if<TypeKind::Tuple>(); m && m->is_unbounded()) {
        middle = m->element();
      }
      return {IterationResult::of_unpacked({tup->prefix().begin(), tup->prefix().end()}, middle,
                                           {tup->suffix().begin(), tup->suffix().end()})};
    }
    }
  }
  if (const auto *c = t.get_if<TypeKind::ClassType>(); c && c->targs().args().size() == 1) {
    return {IterationResult::of_element(c->targs().args()[0])};
  }
  return {IterationResult::of_element(Type::any_implicit())};
}

std::optional<std::pair<Type, Type>> FakeCallSolver::unwrap_mapping(const Type &t) {
  const auto *c = t.get_if<TypeKind::ClassType>();
  if (!c || c->targs().args().size() != 2) return std::nullopt;
  return std::make_pair(c->targs().args()[0], c->targs().args()[1]);
}

std::optional<Type> FakeCallSolver::type_form_of_name(std::string_view name) {
  if (name == "int") return f_.world.int_();
  return std::nullopt;
}

std::optional<std::vector<Type>> FakeCallSolver::enum_member_literals(const ClassType &cls) {
  auto it = enums.find(cls.cls().name().view());
  if (it == enums.end()) return std::nullopt;
  return it->second;
}

Arc<TParams> FakeCallSolver::class_tparams(const ClassDef &cls) {
  if (cls.tparams.kind == PrecomputedTParams::Kind::Precomputed) return cls.tparams.tparams;
  return TParams::empty_list();
}

Type FakeCallSolver::check_parameter_pattern(const Type &, const py::Expr *, ArgumentCache *,
                                             const Type &, py::TextRange range,
                                             FunctionRef<error::TypeCheckContext()>,
                                             const CallContext &, error::ErrorCollector &,
                                             error::ErrorCollector &call_errors) {
  // Inverting a mapper needs the module's solving context, which the fake does not have.
  call_errors.internal_error(range, "The test solver does not check parameter patterns");
  return Type::any_error();
}

std::unique_ptr<ParsedCall> parse_call(std::string_view text) {
  auto r = py::parse_expression(text);
  TORVANE_CHECK(r.ok(), "test call does not parse: {}", text);
  auto out = std::make_unique<ParsedCall>(ParsedCall{std::move(r.value()), {}, {}, {}});
  const auto &call = out->parsed.expr.as<py::ExprCall>();
  for (const auto &a : call.arguments.args) out->args.push_back(CallArg::from_expr(a));
  for (const auto &k : call.arguments.keywords) {
    out->keywords.push_back(CallKeyword::from_keyword(k));
  }
  out->range = call.arguments.range;
  return out;
}

std::vector<std::string> error_lines(error::ErrorCollector &c) {
  std::vector<std::string> out;
  for (const auto &e : c.take_errors()) {
    out.push_back(fmt::format("{}: {}", to_name(e.error_kind()), e.msg_header()));
  }
  return out;
}

} // namespace torvane::testing
