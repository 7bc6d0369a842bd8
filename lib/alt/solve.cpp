// File: lib/alt/solve.cpp
//
// Binding solving: the dispatch over the kinds of the main family's bindings, and the solve
// steps of the expectation, export, decorator and yield families. Kinds that are not built yet
// report an internal error that names them and answer Any (or the family's neutral answer), so
// an unfinished path is always visible.

#include "lib/alt/answers_solver.h"

#include "lib/solver/subset.h"
#include "types/normalize.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

using binding::BindingKind;

// The two dispatchers below both report through this helper, so a kind they can't solve is named
// the same way in either.
std::string binding_kind_text(BindingKind k) {
  return fmt::format("bindings of kind `{}`", binding::binding_kind_name(k));
}

// The kind is tested first because the style is only read from a type that is `Any`. Only the
// outermost type counts: a container of `Any` does not match.
bool is_any_style(const Type &t, AnyStyle s) { return t.is(TypeKind::Any) && t.any_style() == s; }

} // namespace

// --- The main family.

SolveResult<KeyFamily<binding::Key>>
AnswersSolver::solve_binding_result(Idx<binding::Key> idx, const binding::Binding &b,
                                    py::TextRange range, error::ErrorCollector &errors) {
  using R = SolveResult<KeyFamily<binding::Key>>;
  // Kinds caught by this switch return directly and skip the `expand_mut` at the end of the
  // method. The forwarding kinds are caught here because only a `SolveResult` can say "same answer
  // as that key"; `binding_to_type_info` has to hand back a value.
  switch (b.kind()) {
  case BindingKind::Forward:
  case BindingKind::PatternCapture:
  case BindingKind::ForwardToFirstUse: {
    Idx<binding::Key> target = b.key_idx();
    if (b.kind() == BindingKind::ForwardToFirstUse) {
      // The partial answer is looked up before the target is demanded. When there is one it is the
      // answer, and `get_idx` is never called on the target from here.
      if (std::shared_ptr<const TypeInfo> partial = check_partial_answer(target)) {
        return R::of(*partial);
      }
    }
    ForceResult<TypeInfo> r = get_idx(target);
    // A published target is shared through an alias slot; a provisional one is copied.
    if (r.published) return R::forward_to(target);
    return R::of(*r);
  }
  case BindingKind::PromoteForward: {
    // Promotion works on this local `TypeInfo`, so the answer held for the target key keeps its
    // literal type.
    TypeInfo info = *get_idx(b.key_idx());
    if (info.ty.is(TypeKind::Union)) {
      // Members are promoted one at a time, in place, since the helper takes a single type. The
      // union itself is not built anew through the solver.
      for (Type &member : info.ty.get_mut<TypeKind::Union>().members) {
        promote_one_implicit_literal(member, stdlib());
      }
    } else {
      promote_one_implicit_literal(info.ty, stdlib());
    }
    return R::of(std::move(info));
  }
  default:
    break;
  }
  // Everything else is answered by kind first and then expanded, so the stored type has the
  // solver's current knowledge substituted into it. Only `ty` is expanded.
  TypeInfo info = binding_to_type_info(idx, b, range, errors);
  solver().expand_mut(info.ty);
  return R::of(std::move(info));
}

// Answers a binding by kind as a value, without the alias slot or the expansion that
// `solve_binding_result` adds. Kinds that yield a full `TypeInfo` or need a step of their own are
// handled here; the rest go on to `binding_to_type`.
TypeInfo AnswersSolver::binding_to_type_info(Idx<binding::Key> idx, const binding::Binding &b,
                                             py::TextRange range, error::ErrorCollector &errors) {
  switch (b.kind()) {
  case BindingKind::Forward:
  case BindingKind::PatternCapture:
    return *get_idx(b.key_idx());
  case BindingKind::ForwardToFirstUse: {
    if (std::shared_ptr<const TypeInfo> partial = check_partial_answer(b.key_idx())) {
      return *partial;
    }
    return *get_idx(b.key_idx());
  }
  case BindingKind::PromoteForward: {
    TypeInfo info = *get_idx(b.key_idx());
    promote_one_implicit_literal(info.ty, stdlib());
    return info;
  }
  case BindingKind::Phi: {
    std::span<const binding::BranchInfo> branches = b.phi_branches();
    // A lone branch passes its whole `TypeInfo` through, and its termination key is not consulted.
    // With two or more branches only the types survive the merge.
    if (branches.size() == 1) return *get_idx(branches[0].value_key);
    std::vector<Type> kept;
    for (const binding::BranchInfo &branch : branches) {
      TypeInfo value = *get_idx(branch.value_key);
      // A branch whose termination key has type `Never` does not reach the join, so its type is
      // left out. With branches `int` and `str` where the second one terminates, `kept` is just
      // `int` and no union is formed. The branch's value is demanded before this test, even if it
      // is then dropped.
      if (branch.termination_key) {
        if (get_idx(*branch.termination_key)->ty.is(TypeKind::Never)) continue;
      }
      kept.push_back(std::move(value.ty));
    }
    // No surviving branch means that control never gets to the join, hence `Never` rather than an
    // unknown type.
    if (kept.empty()) return TypeInfo(Type::never());
    if (kept.size() == 1) return TypeInfo(std::move(kept[0]));
    auto union_of = [&](std::vector<Type> ts) { return solver().unions(std::move(ts), this); };
    // Each query gets a new `Subset` over the same solver, so nothing held in the `Subset` object
    // carries over from one comparison to the next. Any result that is not ok counts as "not a
    // subset".
    auto is_subset = [&](const Type &got, const Type &want) {
      Subset subset(solver(), TypeOrder(*this));
      return subset.is_subset_eq(got, want).is_ok();
    };
    // A simple merge never looks at the join base. The other two styles share one path and differ
    // only in the `narrowing` flag handed to `join_types_impl`.
    switch (b.phi_join()) {
    case binding::JoinStyleKind::SimpleMerge:
      return TypeInfo(union_of(dedup_compatible_type_vars(std::move(kept))));
    case binding::JoinStyleKind::ReassignmentOf:
    case binding::JoinStyleKind::NarrowOf: {
      const bool narrowing = b.phi_join() == binding::JoinStyleKind::NarrowOf;
      Type base = b.phi_join_base() ? get_idx(*b.phi_join_base())->ty : Type::any_implicit();
      // Without a base there is nothing to join against, so both styles fall back to the simple
      // merge. The implicit `Any` put in `base` above is not used in that case.
      if (!b.phi_join_base()) {
        return TypeInfo(union_of(dedup_compatible_type_vars(std::move(kept))));
      }
      return TypeInfo(join_types_impl(std::move(kept), base, narrowing, union_of, is_subset));
    }
    }
    return TypeInfo(Type::any_implicit());
  }
  case BindingKind::LoopPhi: {
    // The prior value is demanded before any branch and its answer is dropped: the call is there
    // for the solving it triggers, not for its type. The result is built from the branches alone.
    const auto &data = b.payload<binding::LoopPhiData>();
    (void)get_idx(data.prior);
    // As with `Phi`, a single branch keeps its whole `TypeInfo`, while several are reduced to
    // their types and merged. Loop branches are neither filtered by termination nor joined against
    // a base.
    if (data.branches.size() == 1) return *get_idx(data.branches[0]);
    std::vector<Type> kept;
    for (Idx<binding::Key> k : data.branches) kept.push_back(get_idx(k)->ty);
    if (kept.empty()) return TypeInfo(Type::never());
    if (kept.size() == 1) return TypeInfo(std::move(kept[0]));
    return TypeInfo(solver().unions(dedup_compatible_type_vars(std::move(kept)), this));
  }
  // Kinds answered by the analyses they belong to.
  case BindingKind::Narrow:
    return solve_narrow_binding(idx, b, range, errors);
  case BindingKind::TypeVar:
  case BindingKind::ParamSpec:
  case BindingKind::TypeVarTuple:
  case BindingKind::Sentinel:
  case BindingKind::TypeAlias:
  case BindingKind::TypeAliasRef:
  case BindingKind::AnnotatedType:
  case BindingKind::TypeParameter:
  case BindingKind::Quantified:
  case BindingKind::OuterClassTypeParameter:
  case BindingKind::PossibleLegacyTParam:
    return solve_type_form_binding(idx, b, range, errors);
  case BindingKind::Function:
    return solve_function_binding(idx, b, range, errors);
  case BindingKind::ClassDef:
    return solve_class_def_binding(idx, b, range, errors);
  case BindingKind::AssignToAttribute:
  case BindingKind::AssignToSubscript:
  case BindingKind::Delete:
    not_built_yet(errors, range, binding_kind_text(b.kind()));
    return TypeInfo(Type::any_implicit());
  case BindingKind::NameAssign: {
    const auto &na = b.payload<binding::NameAssignData>();
    // Only a plain `name = value` goes past this point. An annotation, a receiver or a class key
    // ends in a report and an implicit `Any`, and the value expression is not inferred.
    if (na.annotation || na.receiver_idx || na.class_key) {
      not_built_yet(errors, range, "annotated, chained or class-body assignments");
      return TypeInfo(Type::any_implicit());
    }
    Type t = expr_infer(*na.expr, errors);
    // An unknown type is worth a diagnostic of its own.
    std::string_view name = bindings().names().text(na.name);
    // The diagnostics below point at the assigned expression, not at the range of the whole
    // binding.
    const py::TextRange value_range = na.expr->range();
    // At most one of the three reports is emitted, chosen by the style of the `Any`. They do not
    // alter the answer: the inferred type is returned as it is.
    if (is_any_style(t, AnyStyle::Explicit)) {
      errors
          .builder(value_range, ErrorKind::ExplicitAnyUse,
                   fmt::format("The type of `{}` is an explicit `Any`", name))
          .emit();
    } else if (is_any_style(t, AnyStyle::Implicit)) {
      errors
          .builder(
              value_range, ErrorKind::UnknownVariableType,
              fmt::format("The type of `{}` is unknown; it is inferred as an implicit `Any`", name))
          .emit();
    } else if (is_any_style(t, AnyStyle::Error)) {
      errors
          .builder(value_range, ErrorKind::UnknownFromError,
                   fmt::format("The type of `{}` is unknown because it comes from an error", name))
          .emit();
    }
    return TypeInfo(std::move(t));
  }
  // This and `binding_to_type` call each other. Every kind that `binding_to_type` sends back here
  // must have its own case above; if one reached this default, the two methods would recurse
  // without end.
  default:
    return TypeInfo(binding_to_type(idx, b, range, errors));
  }
}

// Answers the kinds whose result is a plain type. It can be called with any kind: those owned by
// `binding_to_type_info` are sent there and reduced to their type.
Type AnswersSolver::binding_to_type(Idx<binding::Key> idx, const binding::Binding &b,
                                    py::TextRange range, error::ErrorCollector &errors) {
  switch (b.kind()) {
  case BindingKind::Expr:
    // An annotated expression leaves the switch and ends in the report at the bottom, without its
    // value being inferred. The special exports of the next case take the same way out.
    if (b.expr_annotation()) break;
    return expr_infer(*b.expr_value(), errors);
  case BindingKind::StmtExpr:
    if (b.stmt_special_export()) break;
    return expr_infer(*b.expr_value(), errors);
  case BindingKind::None:
    return Type::none();
  case BindingKind::Any:
    return Type::any(b.any_style());
  case BindingKind::Global:
    return b.global().type(stdlib(), solver().heap());
  case BindingKind::StaticLambdaParameter:
    return Type::any_implicit();
  case BindingKind::LambdaParameter:
    return resolve_lambda_param_type(b.lambda_id(), b.lambda_owner());
  // A link is followed only to get the linked key solved, and the linked answer is discarded.
  // `link.idx` does not carry its family in its type, so the index must be rebuilt for the family
  // that `link.kind` names.
  case BindingKind::UsageLink: {
    binding::LinkedKey link = b.usage_link();
    switch (link.kind) {
    case binding::LinkedKey::Kind::Yield:
      (void)get_idx(Idx<binding::KeyYield>::new_(link.idx));
      break;
    case binding::LinkedKey::Kind::YieldFrom:
      (void)get_idx(Idx<binding::KeyYieldFrom>::new_(link.idx));
      break;
    case binding::LinkedKey::Kind::Expect:
      (void)get_idx(Idx<binding::KeyExpect>::new_(link.idx));
      break;
    }
    return Type::none();
  }
  case BindingKind::Forward:
  case BindingKind::PatternCapture:
  case BindingKind::PromoteForward:
  case BindingKind::ForwardToFirstUse:
  case BindingKind::Phi:
  case BindingKind::LoopPhi:
  case BindingKind::NameAssign:
  case BindingKind::TypeVar:
  case BindingKind::ParamSpec:
  case BindingKind::TypeVarTuple:
  case BindingKind::Sentinel:
  case BindingKind::TypeAlias:
  case BindingKind::TypeAliasRef:
  case BindingKind::AnnotatedType:
  case BindingKind::TypeParameter:
  case BindingKind::Quantified:
  case BindingKind::Function:
  case BindingKind::ClassDef:
  case BindingKind::Narrow:
  case BindingKind::OuterClassTypeParameter:
  case BindingKind::PossibleLegacyTParam:
  case BindingKind::AssignToAttribute:
  case BindingKind::AssignToSubscript:
  case BindingKind::Delete:
    return binding_to_type_info(idx, b, range, errors).ty;
  default:
    break;
  }
  // Reached by kinds with no case above and by the two cases that break out early.
  not_built_yet(errors, range, binding_kind_text(b.kind()));
  return Type::any_implicit();
}

// --- The other families.

EmptyAnswer AnswersSolver::solve_expectation(const binding::BindingExpect &b, py::TextRange range,
                                             error::ErrorCollector &errors) {
  // The report is the only effect here; the answer carries no information.
  not_built_yet(errors, range,
                fmt::format("checks of kind `{}`", binding::binding_expect_kind_name(b.kind())));
  return {};
}

// Answers an exported name with a plain type. Forwarding exports are solved by the main family's
// own code, so that an export and an ordinary forward of the same key follow one set of rules.
Type AnswersSolver::solve_export(const binding::BindingExport &b, py::TextRange range,
                                 error::ErrorCollector &errors) {
  using Kind = binding::BindingExport::Kind;
  switch (b.kind) {
  case Kind::SpecialForm:
    return special_form_to_type(b.special_form);
  case Kind::Forward:
  case Kind::PromoteForward: {
    // A temporary binding stands in for the export. `b.idx` must be set for these two kinds, as it
    // is dereferenced unchecked, and it serves both as the target and as the key being solved.
    binding::Binding inner =
        b.kind == Kind::Forward
            ? binding::Binding::forward(*b.idx)
            : binding::Binding::forward_like(BindingKind::PromoteForward, *b.idx);
    auto result = solve_binding_result(*b.idx, inner, range, errors);
    // A published target comes back as a key to follow, with its type read by a second `get_idx`.
    // Otherwise the result holds its own answer, and the type can be moved out of it.
    if (result.forward) return get_idx(*result.forward)->ty;
    return std::move(result.answer->ty);
  }
  case Kind::AnnotatedForward:
    break;
  }
  not_built_yet(errors, range, "exports of annotated names");
  return Type::any_implicit();
}

AnswerOf<binding::Key> AnswersSolver::solve_key(Idx<binding::Key>, const binding::Binding &,
                                                py::TextRange, error::ErrorCollector &) {
  // The main family is solved by `solve_binding_result`.
  TORVANE_FATAL("the main family has no family solve step");
}

// The `solve_key` overloads are told apart by the family of the index. This one and the export
// overload adapt to the methods above and do not need the index itself.
AnswerOf<binding::KeyExpect> AnswersSolver::solve_key(Idx<binding::KeyExpect>,
                                                      const binding::BindingExpect &b,
                                                      py::TextRange range,
                                                      error::ErrorCollector &errors) {
  return solve_expectation(b, range, errors);
}

AnswerOf<binding::KeyExport> AnswersSolver::solve_key(Idx<binding::KeyExport>,
                                                      const binding::BindingExport &b,
                                                      py::TextRange range,
                                                      error::ErrorCollector &errors) {
  return solve_export(b, range, errors);
}

// Nothing is read from the binding, so the answer is the same for every decorator. The two yield
// families below work the same way.
AnswerOf<binding::KeyDecorator> AnswersSolver::solve_key(Idx<binding::KeyDecorator>,
                                                         const binding::BindingDecorator &,
                                                         py::TextRange range,
                                                         error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyDecorator>(range, errors);
}

AnswerOf<binding::KeyYield> AnswersSolver::solve_key(Idx<binding::KeyYield>,
                                                     const binding::BindingYield &,
                                                     py::TextRange range,
                                                     error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyYield>(range, errors);
}

AnswerOf<binding::KeyYieldFrom> AnswersSolver::solve_key(Idx<binding::KeyYieldFrom>,
                                                         const binding::BindingYieldFrom &,
                                                         py::TextRange range,
                                                         error::ErrorCollector &errors) {
  return family_not_built_yet<binding::KeyYieldFrom>(range, errors);
}

// The iterated type is not examined. The list holds one element of implicit `Any` rather than
// being empty, so a caller that walks it still gets an element type.
std::vector<IterationResult> AnswersSolver::iterate(const Type &, py::TextRange range,
                                                    error::ErrorCollector &errors) {
  not_built_yet(errors, range, "iteration");
  return {IterationResult::of_element(Type::any_implicit())};
}

// Reports a problem and returns the type to carry on with, so a caller can do both in one return
// statement.
Type AnswersSolver::error(error::ErrorCollector &errors, py::TextRange range, ErrorKind kind,
                          std::string message) {
  errors.builder(range, kind, std::move(message)).emit();
  return Type::any_error();
}

} // namespace torvane::alt
