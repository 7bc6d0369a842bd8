// File: lib/alt/solve.cpp
//
// Turning bindings into answers: the solve step of each family, the dispatch over the kinds
// of the main family's bindings, and the first forms of expression inference. Kinds and forms
// that are not built yet report an internal error that names them and answer Any (or the
// family's neutral answer), so an unfinished path is always visible.

#include "lib/alt/answers_solver.h"

#include "lib/solver/subset.h"
#include "types/normalize.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

using binding::BindingKind;

std::string binding_kind_text(BindingKind k) {
  return fmt::format("bindings of kind `{}`", binding::binding_kind_name(k));
}

std::string_view expr_kind_text(py::ExprKind k) {
  static constexpr std::string_view kNames[] = {
#define TORVANE_PY_EXPR_KIND(N) #N,
#include "python_parser/ast_kinds.def"
  };
  return kNames[static_cast<size_t>(k)];
}

bool is_any_style(const Type &t, AnyStyle s) { return t.is(TypeKind::Any) && t.any_style() == s; }

} // namespace

// --- The main family.

SolveResult<KeyFamily<binding::Key>>
AnswersSolver::solve_binding_result(Idx<binding::Key> idx, const binding::Binding &b,
                                    py::TextRange range, error::ErrorCollector &errors) {
  using R = SolveResult<KeyFamily<binding::Key>>;
  switch (b.kind()) {
  case BindingKind::Forward:
  case BindingKind::PatternCapture:
  case BindingKind::ForwardToFirstUse: {
    Idx<binding::Key> target = b.key_idx();
    if (b.kind() == BindingKind::ForwardToFirstUse) {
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
    TypeInfo info = *get_idx(b.key_idx());
    if (info.ty.is(TypeKind::Union)) {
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
  TypeInfo info = binding_to_type_info(idx, b, range, errors);
  solver().expand_mut(info.ty);
  return R::of(std::move(info));
}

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
    if (branches.size() == 1) return *get_idx(branches[0].value_key);
    std::vector<Type> kept;
    for (const binding::BranchInfo &branch : branches) {
      TypeInfo value = *get_idx(branch.value_key);
      if (branch.termination_key) {
        if (get_idx(*branch.termination_key)->ty.is(TypeKind::Never)) continue;
      }
      kept.push_back(std::move(value.ty));
    }
    if (kept.empty()) return TypeInfo(Type::never());
    if (kept.size() == 1) return TypeInfo(std::move(kept[0]));
    auto union_of = [&](std::vector<Type> ts) { return solver().unions(std::move(ts), this); };
    auto is_subset = [&](const Type &got, const Type &want) {
      Subset subset(solver(), TypeOrder(*this));
      return subset.is_subset_eq(got, want).is_ok();
    };
    switch (b.phi_join()) {
    case binding::JoinStyleKind::SimpleMerge:
      return TypeInfo(union_of(dedup_compatible_type_vars(std::move(kept))));
    case binding::JoinStyleKind::ReassignmentOf:
    case binding::JoinStyleKind::NarrowOf: {
      const bool narrowing = b.phi_join() == binding::JoinStyleKind::NarrowOf;
      Type base = b.phi_join_base() ? get_idx(*b.phi_join_base())->ty : Type::any_implicit();
      if (!b.phi_join_base()) {
        return TypeInfo(union_of(dedup_compatible_type_vars(std::move(kept))));
      }
      return TypeInfo(join_types_impl(std::move(kept), base, narrowing, union_of, is_subset));
    }
    }
    return TypeInfo(Type::any_implicit());
  }
  case BindingKind::LoopPhi: {
    const auto &data = b.payload<binding::LoopPhiData>();
    (void)get_idx(data.prior);
    if (data.branches.size() == 1) return *get_idx(data.branches[0]);
    std::vector<Type> kept;
    for (Idx<binding::Key> k : data.branches) kept.push_back(get_idx(k)->ty);
    if (kept.empty()) return TypeInfo(Type::never());
    if (kept.size() == 1) return TypeInfo(std::move(kept[0]));
    return TypeInfo(solver().unions(dedup_compatible_type_vars(std::move(kept)), this));
  }
  case BindingKind::Narrow:
  case BindingKind::OuterClassTypeParameter:
  case BindingKind::PossibleLegacyTParam:
  case BindingKind::AssignToAttribute:
  case BindingKind::AssignToSubscript:
  case BindingKind::Delete:
    not_built_yet(errors, range, binding_kind_text(b.kind()));
    return TypeInfo(Type::any_implicit());
  case BindingKind::NameAssign: {
    const auto &na = b.payload<binding::NameAssignData>();
    if (na.annotation || na.receiver_idx || na.class_key) {
      not_built_yet(errors, range, "annotated, chained or class-body assignments");
      return TypeInfo(Type::any_implicit());
    }
    Type t = expr_infer(*na.expr, errors);
    // An unknown type is worth a diagnostic of its own.
    std::string_view name = bindings().names().text(na.name);
    const py::TextRange value_range = na.expr->range();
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
  default:
    return TypeInfo(binding_to_type(idx, b, range, errors));
  }
}

Type AnswersSolver::binding_to_type(Idx<binding::Key> idx, const binding::Binding &b,
                                    py::TextRange range, error::ErrorCollector &errors) {
  switch (b.kind()) {
  case BindingKind::Expr:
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
  not_built_yet(errors, range, binding_kind_text(b.kind()));
  return Type::any_implicit();
}

// --- Expressions.

Type AnswersSolver::expr_infer(const py::Expr &expr, error::ErrorCollector &errors) {
  return expr_infer_type_info(expr, errors).ty;
}

TypeInfo AnswersSolver::expr_infer_type_info(const py::Expr &expr, error::ErrorCollector &errors) {
  switch (expr.kind()) {
  case py::ExprKind::NumberLiteral: {
    const py::Number &n = expr.as<py::ExprNumberLiteral>().value;
    switch (n.kind) {
    case py::NumberKind::Int:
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
    if (callee && callee->id.view() == "reveal_type") return reveal_type_call(call, errors);
    not_built_yet(errors, expr.range(), "calls");
    return TypeInfo(Type::any_implicit());
  }
  default:
    break;
  }
  not_built_yet(errors, expr.range(),
                fmt::format("expressions of kind `{}`", expr_kind_text(expr.kind())));
  return TypeInfo(Type::any_implicit());
}

TypeInfo AnswersSolver::name_infer(const py::ExprName &name, error::ErrorCollector &errors) {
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
  if (args.size() != 1 || args[0].is<py::ExprStarred>()) {
    errors
        .builder(call.range, ErrorKind::BadArgumentCount,
                 fmt::format("reveal_type needs 1 positional argument, got {}", args.size()))
        .emit();
    return TypeInfo(Type::any_implicit());
  }
  TypeInfo info = expr_infer_type_info(args[0], errors);
  Type shown = solver().for_display(info.ty);
  errors
      .builder(call.range, ErrorKind::RevealType,
               fmt::format("revealed type: {}", display_string(shown)))
      .emit();
  for (const auto &kw : call.arguments.keywords) {
    std::string which = kw.arg ? fmt::format(" `{}`", kw.arg->id.view()) : std::string();
    errors
        .builder(kw.range, ErrorKind::UnexpectedKeyword,
                 fmt::format("`reveal_type` got an unexpected keyword argument{}", which))
        .emit();
  }
  return info;
}

// --- The other families.

EmptyAnswer AnswersSolver::solve_expectation(const binding::BindingExpect &b, py::TextRange range,
                                             error::ErrorCollector &errors) {
  not_built_yet(errors, range,
                fmt::format("checks of kind `{}`", binding::binding_expect_kind_name(b.kind())));
  return {};
}

Type AnswersSolver::solve_export(const binding::BindingExport &b, py::TextRange range,
                                 error::ErrorCollector &errors) {
  using Kind = binding::BindingExport::Kind;
  switch (b.kind) {
  case Kind::SpecialForm:
    return special_form_to_type(b.special_form);
  case Kind::Forward:
  case Kind::PromoteForward: {
    binding::Binding inner =
        b.kind == Kind::Forward
            ? binding::Binding::forward(*b.idx)
            : binding::Binding::forward_like(BindingKind::PromoteForward, *b.idx);
    auto result = solve_binding_result(*b.idx, inner, range, errors);
    if (result.forward) return get_idx(*result.forward)->ty;
    return std::move(result.answer->ty);
  }
  case Kind::AnnotatedForward:
    break;
  }
  not_built_yet(errors, range, "exports of annotated names");
  return Type::any_implicit();
}

Type AnswersSolver::solve_decorated_function(const binding::BindingDecoratedFunction &b,
                                             py::TextRange range, error::ErrorCollector &errors) {
  (void)bindings().get(b.undecorated_idx);
  (void)get_idx(b.undecorated_idx);
  not_built_yet(errors, range, "function definitions");
  return Type::any_implicit();
}

template <class K>
AnswerOf<K> AnswersSolver::solve_family(Idx<K>, const typename binding::Keyed<K>::Value &b,
                                        py::TextRange range, error::ErrorCollector &errors) {
  using A = AnswerOf<K>;
  if constexpr (std::is_same_v<K, binding::Key>) {
    // The main family is solved by `solve_binding_result`.
    TORVANE_FATAL("the main family has no family solve step");
  } else if constexpr (std::is_same_v<K, binding::KeyExpect>) {
    return solve_expectation(b, range, errors);
  } else if constexpr (std::is_same_v<K, binding::KeyExport>) {
    return solve_export(b, range, errors);
  } else if constexpr (std::is_same_v<K, binding::KeyDecoratedFunction>) {
    return solve_decorated_function(b, range, errors);
  } else if constexpr (std::is_same_v<K, binding::KeyUndecoratedFunctionRange>) {
    return UndecoratedFunctionRangeAnswer{b.id};
  } else if constexpr (std::is_same_v<K, binding::KeyDjangoRelations>) {
    // A module without Django models has no reverse relations: the empty index is its answer.
    if (b.classes.empty()) return A{};
    not_built_yet(errors, range, "Django reverse relations");
    return A{};
  } else if constexpr (std::is_same_v<K, binding::KeyClassChecks>) {
    not_built_yet(errors, range, "class checks");
    return EmptyAnswer{};
  } else {
    not_built_yet(
        errors, range,
        fmt::format("keys of family `{}`", binding::family_name(binding::Keyed<K>::family)));
    return family_detail::neutral_answer(std::type_identity<A>{});
  }
}

#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  template AnswerOf<binding::K> AnswersSolver::solve_family<binding::K>(                           \
      Idx<binding::K>, const binding::B &, py::TextRange, error::ErrorCollector &);
#include "lib/binding/key_kinds.def"

} // namespace torvane::alt
