// File: lib/alt/solve_targets.cpp
//
// Assignments to subscripts and `del` statements: the check of the container operation, and
// what the root name of the target knows afterwards. An item assigned through a subscript is
// remembered only where reading it back is known to give what was written, which needs the
// class's subscript symmetry; until that is read here, such an assignment forgets what was
// known at the target instead of recording it.

#include "lib/alt/answers_solver.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// A target expression as its root name and the facets below it, as far as they resolve.
struct TargetChain {
  std::optional<py::TextRange> root;
  std::vector<FacetKind> chain;
  bool complete = true;
};

std::optional<int64_t> literal_index(const py::Expr &e) {
  if (e.is<py::ExprNumberLiteral>()) {
    const py::Number &n = e.as<py::ExprNumberLiteral>().value;
    if (n.kind == py::NumberKind::Int && n.big_int.empty() && n.int_value <= uint64_t{INT64_MAX}) {
      return static_cast<int64_t>(n.int_value);
    }
    return std::nullopt;
  }
  if (e.is<py::ExprUnaryOp>()) {
    const auto &u = e.as<py::ExprUnaryOp>();
    if (u.op == py::UnaryOp::USub) {
      if (std::optional<int64_t> i = literal_index(u.operand)) return -*i;
    }
  }
  return std::nullopt;
}

void chain_of(const py::Expr &e, TargetChain &out);

// The step a subscript adds to its base's chain.
void subscript_chain_of(const py::ExprSubscript &s, TargetChain &out) {
  chain_of(s.value, out);
  if (!out.root || !out.complete) return;
  if (std::optional<int64_t> i = literal_index(s.slice)) {
    out.chain.push_back(FacetKind::index(*i));
  } else if (s.slice.is<py::ExprStringLiteral>()) {
    out.chain.push_back(FacetKind::key(std::string(s.slice.as<py::ExprStringLiteral>().to_str())));
  } else {
    out.complete = false;
  }
}

void attribute_chain_of(const py::ExprAttribute &a, TargetChain &out) {
  chain_of(a.value, out);
  if (out.root && out.complete) out.chain.push_back(FacetKind::attribute(a.attr.id));
}

void chain_of(const py::Expr &e, TargetChain &out) {
  if (e.is<py::ExprName>()) {
    out.root = e.range();
  } else if (e.is<py::ExprAttribute>()) {
    attribute_chain_of(e.as<py::ExprAttribute>(), out);
  } else if (e.is<py::ExprSubscript>()) {
    subscript_chain_of(e.as<py::ExprSubscript>(), out);
  } else {
    out.root.reset();
  }
}

} // namespace

// The root name's knowledge after a write (or deletion) at a target: the facet at the target
// holds `narrowed`, or is dropped; through an index that does not resolve, every index
// narrowing below the resolved prefix is forgotten. No root name: `Never`.
static TypeInfo update_target_chain(AnswersSolver &s, const TargetChain &tc,
                                    const std::optional<Type> &narrowed) {
  if (!tc.root) return TypeInfo(Type::never());
  std::optional<Idx<binding::Key>> root = s.bindings().key_to_idx_hashed_opt(
      Hashed<const binding::Key &>(binding::Key::bound_name(*tc.root)));
  TORVANE_CHECK(root.has_value(), "the root name of an assignment target is a bound name");
  TypeInfo info = *s.get_idx(*root);
  if (tc.complete) {
    if (!tc.chain.empty()) info.update_for_assignment(tc.chain, narrowed);
    return info;
  }
  if (info.facets) info.facets->clear_index_narrows(tc.chain);
  return info;
}

TypeInfo AnswersSolver::binding_to_type_info_assign_to_subscript(
    Idx<binding::Key> idx, const binding::AssignToSubscriptData &d, py::TextRange range,
    error::ErrorCollector &errors) {
  const py::ExprSubscript &sub = *d.subscript;
  Type base = expr_infer(sub.value, errors);
  Type index = expr_infer(sub.slice, errors);
  Type value = d.value.is_expr()
                   ? expr_infer(*d.value.as_expr(), errors)
                   : binding_to_type_info(idx, d.value.as_binding(), range, errors).ty;
  solver().expand_mut(base);
  for (const Type &member : into_unions(base)) {
    if (member.is(TypeKind::Never)) continue;
    if (member.is(TypeKind::TypedDict)) {
      not_built_yet(errors, sub.slice.range(), "assignments to typed dict keys");
      continue;
    }
    const Type args[] = {index, value};
    (void)call_method_or_error(member, Name("__setitem__"), sub.range, args, errors);
  }
  TargetChain tc;
  subscript_chain_of(sub, tc);
  return update_target_chain(*this, tc, std::nullopt);
}

TypeInfo AnswersSolver::binding_to_type_info_delete(const py::Expr &target,
                                                    error::ErrorCollector &errors) {
  if (target.is<py::ExprName>()) {
    (void)expr_infer(target, errors);
    return TypeInfo(Type::any_implicit());
  }
  if (target.is<py::ExprSubscript>()) {
    const auto &sub = target.as<py::ExprSubscript>();
    Type base = expr_infer(sub.value, errors);
    Type index = expr_infer(sub.slice, errors);
    solver().expand_mut(base);
    for (const Type &member : into_unions(base)) {
      if (member.is(TypeKind::Never)) continue;
      if (member.is(TypeKind::TypedDict)) {
        not_built_yet(errors, sub.slice.range(), "deletions of typed dict keys");
        continue;
      }
      const Type args[] = {index};
      (void)call_method_or_error(member, Name("__delitem__"), sub.range, args, errors);
    }
    return TypeInfo(Type::any_implicit());
  }
  if (target.is<py::ExprAttribute>()) {
    not_built_yet(errors, target.range(), "deletions of attributes");
    return TypeInfo(Type::any_implicit());
  }
  errors.builder(target.range(), ErrorKind::UnsupportedDelete, "Invalid target for `del`").emit();
  return TypeInfo(Type::any_implicit());
}

} // namespace torvane::alt
