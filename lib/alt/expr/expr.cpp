// Expression inference: the entry points and the layers every expression passes through (the
// check against an expected type, the argument cache, the kinds that carry narrowed facets,
// the deprecation report and the editor trace), then the dispatch over expression kinds.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/argument_cache.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/expr_recursion.h"
#include "lib/alt/expr/subscript.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/types/infer_request.h"
#include "types/callable.h"
#include "types/function.h"
#include "types/known_class.h"
#include "types/literal.h"
#include "types/normalize.h"
#include "types/special_form.h"
#include "types/type_ops.h"
#include "types/visit.h"
#include "util/stack_growth.h"

#include <fmt/format.h>
#include <span>

namespace torvane::alt {

namespace {

// The candidates of a single expected type: a union's members, else the type alone. A view
// into `t`: the caller holds its own copy of the type for as long as the hint is read, so the
// view stays valid whatever becomes of the place the type came from.
std::span<const Type> hint_candidates(const Type &t) {
  if (t.is_union()) return t.get<TypeKind::Union>().members;
  return {&t, 1};
}

bool has_var(const Type &t) { return may_contain_placeholder_var(t); }

// Whether a use of a value of this type can name something deprecated: a class, an alias, or
// a function-like value carrying metadata. Every other kind (most reads: instances, literals,
// modules) is passed by at once.
bool may_name_deprecated(const Type &t) {
  switch (t.kind()) {
  case TypeKind::ClassDef:
  case TypeKind::TypeAlias:
  case TypeKind::Forall:
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
    return true;
  default:
    return false;
  }
}

// Whether a cached inference kept whole every error the caller's collectors keep, so that
// replaying it gives what inferring again would.
bool entry_serves(const CachedArgument &hit, const error::ErrorCollector &errors,
                  const HintRef *hint) {
  if (!hit.errors.keeps_all_of(errors)) return false;
  return !(hint && hint->errors) || hit.hint_errors.keeps_all_of(*hint->errors);
}

} // namespace

// --- Entry points -------------------------------------------------------------------------

Type expr_infer(AnswersSolver &s, const py::Expr &expr, error::ErrorCollector &errors) {
  return expr_infer_type_info(s, expr, errors).ty;
}

TypeInfo expr_infer_type_info(AnswersSolver &s, const py::Expr &expr,
                              error::ErrorCollector &errors) {
  InferRequest request{false, &errors, std::nullopt, std::nullopt};
  return expr_with_argument_cache(s, expr, request, nullptr);
}

Type expr_infer_with_hint(AnswersSolver &s, const py::Expr &expr, const Type *hint,
                          error::ErrorCollector &errors, ArgumentCache *cache) {
  return expr_infer_type_info_with_hint(s, expr, hint, errors, cache).ty;
}

TypeInfo expr_infer_type_info_with_hint(AnswersSolver &s, const py::Expr &expr, const Type *hint,
                                        error::ErrorCollector &errors, ArgumentCache *cache) {
  InferRequest request{false, &errors, std::nullopt, std::nullopt};
  std::optional<Type> held;
  if (hint) request.hint = HintRef{hint_candidates(held.emplace(*hint)), nullptr};
  return expr_with_argument_cache(s, expr, request, cache);
}

Type expr_infer_with_hint_ref(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                              error::ErrorCollector &errors) {
  InferRequest request{false, &errors, hint ? std::optional<HintRef>(*hint) : std::nullopt,
                       std::nullopt};
  return expr_with_argument_cache(s, expr, request, nullptr).ty;
}

Type expr_check(AnswersSolver &s, const py::Expr &expr, const Type *want,
                FunctionRef<error::TypeCheckContext()> context, error::ErrorCollector &errors) {
  InferRequest request{false, &errors, std::nullopt, std::nullopt};
  if (want) request.check = InferCheck{want, &errors, context};
  return expr_with_argument_cache(s, expr, request, nullptr).ty;
}

// --- The check layer and the argument cache -----------------------------------------------

namespace {

// An inference checked against an expected type; out of line, as most requests carry a hint
// or nothing.
[[gnu::noinline]] TypeInfo infer_and_check(AnswersSolver &s, const py::Expr &expr,
                                           const InferRequest &request, ArgumentCache *cache) {
  error::ErrorCollector &errors = *request.errors;
  const InferCheck &check = *request.check;
  const Type want = *check.want;
  HintRef hint{hint_candidates(want), check.errors};
  TypeInfo got = expr_infer_argument(s, expr, &hint, errors, request, cache);
  // A misfit makes the expected type the result, keeping the value's narrowed facets.
  got.ty = check_and_return_type(s, std::move(got.ty), *check.want, expr.range(), *check.errors,
                                 check.context);
  return got;
}

} // namespace

TypeInfo expr_with_argument_cache(AnswersSolver &s, const py::Expr &expr,
                                  const InferRequest &request, ArgumentCache *cache) {
  error::ErrorCollector &errors = *request.errors;
  if (!request.check) {
    const HintRef *hint = request.hint ? &*request.hint : nullptr;
    return expr_infer_argument(s, expr, hint, errors, request, cache);
  }
  if (request.check->want->is_any()) {
    return expr_infer_argument(s, expr, nullptr, errors, request, cache);
  }
  return infer_and_check(s, expr, request, cache);
}

namespace {

// An argument's inference through the call's cache; out of line, so that the far commoner
// inference without a cache does not set up the frame of its key and collectors.
[[gnu::noinline]] TypeInfo infer_through_cache(AnswersSolver &s, const py::Expr &expr,
                                               const HintRef *hint, error::ErrorCollector &errors,
                                               const InferRequest &request, ArgumentCache *cache) {
  // The key reads the hint as it stands now: solved variables are expanded, and every unsolved
  // one is the same unknown, so that the attempts of one call (with and without its contextual
  // type, one per overload) share the inference of an argument whose hint holds variables of
  // their own. Without that, nested generic calls infer the innermost argument once per path
  // through the attempts above it: exponentially often.
  ArgumentCache::Key key;
  key.hint_errors = hint != nullptr && hint->errors != nullptr;
  if (hint) {
    key.hint.emplace();
    key.hint->reserve(hint->types.size());
    for (const Type &t : hint->types) {
      Type k = t;
      if (has_var(k)) {
        s.solver().expand_mut(k);
        transform_mut(k, [](Type &x) {
          if (x.is(TypeKind::Var)) x = Type::var(Var{Unique()});
        });
      }
      key.hint->push_back(std::move(k));
    }
  }
  {
    ArgumentCache::Borrow borrow(*cache);
    if (const CachedArgument *hit = cache->find(key)) {
      bool tracing = s.thread_state().has_trace_sink();
      if (!(tracing && !hit->traces) && entry_serves(*hit, errors, hint)) {
        error::ErrorCollector &mut_errors = const_cast<error::ErrorCollector &>(hit->errors);
        errors.extend_from(mut_errors);
        if (hint && hint->errors) {
          hint->errors->extend_from(const_cast<error::ErrorCollector &>(hit->hint_errors));
        }
        if (hit->traces) s.thread_state().replay_traces(*hit->traces);
        return hit->result;
      }
    }
  }

  // The entry keeps what its first destinations keep; a later caller that keeps more finds it
  // short (`entry_serves`) and infers again, replacing it.
  error::ErrorCollector inner = error::ErrorCollector::attempt_like(errors);
  error::ErrorCollector hint_inner = key.hint_errors
                                         ? error::ErrorCollector::attempt_like(*hint->errors)
                                         : error::ErrorCollector::probe(s.module());
  // A hint without a collector of its own stays without one: displays try their candidates
  // differently when nobody takes the errors of a misfit.
  std::optional<HintRef> hint_copy;
  if (hint) hint_copy = hint->with_errors(key.hint_errors ? &hint_inner : nullptr);
  const HintRef *inner_hint = hint_copy ? &*hint_copy : nullptr;
  std::optional<TraceSideEffects> traces;
  TypeInfo result;
  if (s.thread_state().has_trace_sink()) {
    s.thread_state().install_trace_sink();
    result = expr_infer_impl(s, expr, inner_hint, inner, request);
    traces = s.thread_state().take_trace_sink();
    if (traces) s.thread_state().replay_traces(*traces);
  } else {
    result = expr_infer_impl(s, expr, inner_hint, inner, request);
  }
  errors.extend_from(inner);
  if (hint && hint->errors) hint->errors->extend_from(hint_inner);

  // A full cache still takes an entry that replaces one under the same key.
  bool storable = !result.facets && !has_var(result.ty) && !inner.has_hard() &&
                  !hint_inner.has_hard() &&
                  (cache->size() < ArgumentCache::kMaxEntries || cache->find(key) != nullptr);
  if (storable) {
    cache->store(std::move(key), CachedArgument{result, std::move(inner), std::move(hint_inner),
                                                std::move(traces)});
  }
  return result;
}

} // namespace

TypeInfo expr_infer_argument(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                             error::ErrorCollector &errors, const InferRequest &request,
                             ArgumentCache *cache) {
  bool use_cache = cache != nullptr && !request.as_type_form;
  if (use_cache && !active_first_use_types(s).empty()) use_cache = false;
  if (!use_cache) return expr_infer_impl(s, expr, hint, errors, request);
  return infer_through_cache(s, expr, hint, errors, request, cache);
}

// --- Kinds that carry narrowed facets -----------------------------------------------------

TypeInfo expr_infer_impl(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                         error::ErrorCollector &errors, const InferRequest &request) {
  if (torvane::detail::remaining_stack() < torvane::detail::stack_red_zone()) [[unlikely]] {
    // Inference recurses once per level of nesting (a call of a call of ...), as deep as the
    // parser allows: a deep expression goes on on a fresh stack segment.
    TypeInfo grown;
    maybe_grow_stack([&] { grown = expr_infer_impl(s, expr, hint, errors, request); });
    return grown;
  }
  TypeInfo result;
  bool deprecation_check = true;
  switch (expr.kind()) {
  case py::ExprKind::Name:
    result = name_infer(s, expr.as<py::ExprName>(), errors);
    break;
  case py::ExprKind::Named: {
    const auto &named = expr.as<py::ExprNamed>();
    deprecation_check = false;
    const py::ExprName *target = named.target.dyn<py::ExprName>();
    if (target && !target->id.empty()) {
      result = *s.get(binding::Key::definition(target->range));
    } else {
      result = expr_infer_impl(s, named.value, hint, errors, request);
    }
    break;
  }
  case py::ExprKind::Attribute: {
    const auto &attr = expr.as<py::ExprAttribute>();
    TypeInfo base = expr_infer_impl(s, attr.value, nullptr, errors, request);
    result = attr_access_infer(s, attr, base, errors);
    break;
  }
  case py::ExprKind::Subscript: {
    const auto &sub = expr.as<py::ExprSubscript>();
    TypeInfo base = expr_infer_impl(s, sub.value, nullptr, errors, request);
    if (base.ty.is(TypeKind::Forall)) deprecation_check = false;
    result = subscript_infer(s, base, sub, errors);
    break;
  }
  default:
    if (expr.kind() == py::ExprKind::BoolOp || expr.kind() == py::ExprKind::If) {
      deprecation_check = false;
    }
    result = TypeInfo(expr_infer_impl_helper(s, expr, hint, errors, request));
    break;
  }
  // Most values name nothing that could be deprecated: they skip the call.
  if (deprecation_check && (result.ty.is_union() || may_name_deprecated(result.ty))) {
    check_for_deprecated_call(s, result.ty, expr.range(), errors);
  }
  if (s.thread_state().has_trace_sink() && !expr.range().is_empty()) {
    s.thread_state().record_type(expr.range(), result.ty);
  }
  return result;
}

TypeInfo name_infer(AnswersSolver &s, const py::ExprName &name, error::ErrorCollector &) {
  if (name.id.empty()) return TypeInfo(Type::any_error());
  std::optional<Idx<binding::Key>> idx = s.bindings().name_read_key(name.node_index, name.range);
  // The binder gives every name it reads a key of its use.
  TORVANE_CHECK(idx.has_value(), "a name read at {}..{} has no binding of its use",
                name.range.start, name.range.end);
  TypeInfo info = *s.get_idx(*idx);
  if (s.bindings().is_promoted_read(*idx)) {
    if (info.ty.is_union()) {
      std::vector<Type> members = into_unions(info.ty);
      for (Type &m : members) promote_one_implicit_literal(m, s.stdlib());
      info.ty = s.solver().unions(std::move(members), &s.queries());
    } else {
      promote_one_implicit_literal(info.ty, s.stdlib());
    }
  }
  return info;
}

namespace {

// The report of one non-union value that may name something deprecated; out of line, so that
// the check of every other expression sets up none of its frame.
[[gnu::noinline]] void report_if_deprecated(AnswersSolver &s, const Type &ty, py::TextRange range,
                                            error::ErrorCollector &errors) {
  if (property_metadata(ty)) return;
  // An alias of a class stands for the class: using it uses the class.
  const TypeAliasData *alias_data = ty.get_if<TypeKind::TypeAlias>();
  if (const ForallType *fa = ty.get_if<TypeKind::Forall>();
      fa != nullptr && fa->body.kind() == Forallable::Kind::TypeAlias) {
    alias_data = &fa->body.alias();
  }
  std::optional<TypeAlias> alias;
  if (alias_data != nullptr) alias = s.queries().get_type_alias(*alias_data);
  const ClassDef *aliased = nullptr;
  if (alias && alias->ty.is(TypeKind::Type)) {
    if (const ClassType *ct = alias->ty.wrapped().get_if<TypeKind::ClassType>()) {
      aliased = &ct->cls().def();
    }
  }
  std::string name;
  const Deprecation *dep = nullptr;
  if (const ClassDef *cls = aliased ? aliased : ty.get_if<TypeKind::ClassDef>()) {
    if (!cls->deprecation) return;
    dep = &*cls->deprecation;
    const QName &q = cls->qname;
    bool local = q.module() == s.module();
    if (local) {
      // Uses inside the deprecated class itself (its header and body) are not reported. The
      // body's entry is the one whose class key is the class's name.
      for (const auto &[body, class_idx] : s.bindings().class_body_ranges()) {
        if (s.bindings().idx_to_key(class_idx).range() != q.range()) continue;
        if (py::TextRange{q.range().start, body.end}.contains_range(range)) return;
        break;
      }
    }
    name = local ? q.name_relative_to_module() : q.module_qualified_name();
  } else {
    dep = function_deprecation(ty);
    if (!dep) return;
    const FuncMetadata *md = toplevel_func_metadata(ty);
    if (!md) return;
    name = md->kind.format(s.module().name());
  }
  auto builder = errors.report(range, ErrorKind::Deprecated, "`{}` is deprecated", name);
  if (std::optional<std::string> detail = dep->as_error_detail()) {
    std::move(builder).with_detail(*detail).emit();
  } else {
    std::move(builder).emit();
  }
}

} // namespace

void check_for_deprecated_call(AnswersSolver &s, const Type &ty, py::TextRange range,
                               error::ErrorCollector &errors) {
  if (ty.is_union()) {
    for (const Type &m : ty.get<TypeKind::Union>().members) {
      check_for_deprecated_call(s, m, range, errors);
    }
    return;
  }
  if (may_name_deprecated(ty)) report_if_deprecated(s, ty, range, errors);
}

// --- Attribute expressions ----------------------------------------------------------------

TypeInfo attr_access_infer(AnswersSolver &s, const py::ExprAttribute &attr, const TypeInfo &base,
                           error::ErrorCollector &errors) {
  const Name &name = attr.attr.id;
  py::TextRange name_range = attr.attr.range;
  record_attribute_definition_index(s, base.ty, name, name_range, false);
  if (!errors.enabled()) return attr_infer(s, base, name, attr.range, errors);
  error::ErrorCollector fresh = error::ErrorCollector::attempt_like(errors);
  TypeInfo result = attr_infer(s, base, name, attr.range, fresh);
  bool had_hard = fresh.has_hard();
  errors.extend(std::move(fresh));
  const Type &ty = result.ty;
  // Advisory reports: where their kind is not kept nothing is recorded and no type walked.
  if (ty.is_any()) {
    switch (ty.any_style()) {
    case AnyStyle::Explicit:
      if (errors.keeps(ErrorKind::ExplicitAnyUse)) {
        errors
            .report(name_range, ErrorKind::ExplicitAnyUse,
                    "The type of attribute `{}` is an explicit `Any`", name)
            .emit();
      }
      break;
    case AnyStyle::Implicit:
      if (errors.keeps(ErrorKind::UnknownAttributeAccess)) {
        errors
            .report(name_range, ErrorKind::UnknownAttributeAccess,
                    "The type of attribute `{}` is unknown; it is inferred as an "
                    "implicit `Any`",
                    name)
            .emit();
      }
      break;
    case AnyStyle::Error:
      if (!had_hard && !(base.ty.is_any() && base.ty.any_style() == AnyStyle::Error)) {
        if (errors.keeps(ErrorKind::UnknownFromError)) {
          errors
              .report(name_range, ErrorKind::UnknownFromError,
                      "The type of attribute `{}` is unknown because it comes from an "
                      "error",
                      name)
              .emit();
        }
      }
      break;
    }
  } else if (errors.keeps(ErrorKind::PartiallyUnknownType) && contains_implicit_any(ty)) {
    errors
        .report(name_range, ErrorKind::PartiallyUnknownType,
                "The type of attribute `{}` is partially unknown; it contains an "
                "implicit `Any`",
                name)
        .emit();
  }
  return result;
}

TypeInfo attr_infer(AnswersSolver &s, const TypeInfo &base, const Name &attr, py::TextRange range,
                    error::ErrorCollector &errors) {
  return base.at_facet(FacetKind::attribute(attr),
                       [&] { return type_of_attr_get(s, base.ty, attr, range, errors); });
}

// --- Hint helpers -------------------------------------------------------------------------

std::optional<std::vector<Type>> flatten_alias_union_hints(AnswersSolver &s,
                                                           std::span<const Type> types) {
  bool any = false;
  for (const Type &t : types) {
    if (t.is_union() || t.is(TypeKind::UntypedAlias)) any = true;
  }
  if (!any) return std::nullopt;
  std::vector<Type> out;
  for (const Type &t : types) {
    if (t.is_union()) {
      for (const Type &m : t.get<TypeKind::Union>().members) out.push_back(m);
    } else if (t.is(TypeKind::UntypedAlias)) {
      Type resolved = s.queries().untype_alias(t);
      if (resolved.is_union()) {
        for (const Type &m : resolved.get<TypeKind::Union>().members) out.push_back(m);
      } else {
        out.push_back(std::move(resolved));
      }
    } else {
      out.push_back(t);
    }
  }
  return out;
}

Type expr_infer_with_hint_promote(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                                  error::ErrorCollector &errors,
                                  const std::optional<InferCheck> &check) {
  InferRequest request{false, &errors, hint ? std::optional<HintRef>(*hint) : std::nullopt,
                       std::nullopt};
  Type ty = expr_with_argument_cache(s, expr, request, nullptr).ty;
  if (hint) {
    Type want = hint->types.size() == 1
                    ? hint->types[0]
                    : Type::make<TypeKind::Union>(
                          Union(std::vector<Type>(hint->types.begin(), hint->types.end())));
    if (check) {
      check_type(s, ty, want, expr.range(), *check->errors, check->context);
      return want;
    }
    if (is_subset_eq(s, ty, want)) return want;
  }
  return widen_literal_strings(promote_implicit_literals(std::move(ty), s.stdlib()), s.stdlib());
}

Type expr_infer_with_hint_promote(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                                  error::ErrorCollector &errors) {
  return expr_infer_with_hint_promote(s, expr, hint, errors, std::nullopt);
}

// --- reveal_type --------------------------------------------------------------------------

TypeInfo reveal_type_call(AnswersSolver &s, const py::ExprCall &call,
                          error::ErrorCollector &errors) {
  const auto &args = call.arguments.args;
  // A wrong count stands at the argument list, as for the other special calls.
  const py::TextRange at = call.arguments.range;
  auto report_keywords = [&] {
    for (const auto &kw : call.arguments.keywords) {
      std::string which = kw.arg ? fmt::format(" `{}`", kw.arg->id.view()) : std::string();
      errors
          .builder(kw.range, ErrorKind::UnexpectedKeyword,
                   fmt::format("`reveal_type` got an unexpected keyword argument{}", which))
          .emit();
    }
  };
  if (args.size() != 1 || args[0].is<py::ExprStarred>()) {
    errors
        .builder(at, ErrorKind::BadArgumentCount,
                 fmt::format("reveal_type needs 1 positional argument, got {}", args.size()))
        .emit();
    report_keywords();
    return TypeInfo(Type::any_implicit());
  }
  TypeInfo info = expr_infer_type_info(s, args[0], errors);
  Type shown = s.solver().for_display(info.ty);
  // A variable still open here (the element of an empty display, a class argument left to the
  // value's first use) is shown as what it becomes when nothing fixes it: unknown.
  if (may_contain_placeholder_var(shown)) {
    transform_mut(shown, [](Type &n) {
      if (n.is(TypeKind::Var)) n = Type::any_implicit();
    });
    s.solver().simplify_mut(shown);
  }
  // What narrowing knows of the value's attributes, indexes and keys follows its type.
  std::optional<NarrowedFacets> facets;
  if (info.facets && info.facets->has_displayable_content()) {
    facets = *info.facets;
    facets->recurse_mut([&](Type &t) { t = s.solver().for_display(t); });
  }
  std::string text = TypeInfo(std::move(shown), std::move(facets))
                         .display(s.solver().settings().reveal_type_qualified_names);
  errors.builder(call.range, ErrorKind::RevealType, fmt::format("revealed type: {}", text)).emit();
  report_keywords();
  return info;
}

} // namespace torvane::alt
