// Binding solving: the dispatch over the kinds of the main family's bindings, the finishing of
// every answer (placeholder pinning, expansion, reports on unknown loop targets), the merges of
// control flow, and the solve steps of the expectation, export, decorator and yield families.
// The per-kind operations live in the solve_*.cpp files.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/family_solve_hooks.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/expr_ops.h"
#include "lib/alt/function/function_solve.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/solve/family_solve.h"
#include "lib/alt/solve/lambda_params.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/export/definitions.h"

#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace torvane::alt {

namespace {

using binding::BindingKind;

// A joined type nested deeper than this is widened: its levels past the deepest one that keeps
// it within kMaxJoinedTypeNodes become `Unknown`. A loop that wraps its variable on each pass
// (`x = [x]`, `x = (x,)`) would otherwise grow it in every pass of the fixpoint, so a loop's head
// widens any type past the depth. After branches the type cannot grow from pass to pass, only
// double in size with each branch that wraps it: there a deep type is widened only when it is
// also past the size, so a deep literal (a nested list written out) is kept as it is.
constexpr uint32_t kMaxJoinedTypeDepth = 8;
constexpr uint32_t kMaxJoinedTypeNodes = 512;

// Whether `t` is at most `depth` levels deep with at most `nodes` nodes (counted down); stops
// at the bounds, so the walk costs at most the bound.
bool within_bounds(const Type &t, uint32_t depth, uint32_t &nodes) {
  if (depth == 0 || nodes == 0) return false;
  --nodes;
  bool ok = true;
  recurse(t, [&](const Type &c) { ok = ok && within_bounds(c, depth - 1, nodes); });
  return ok;
}

// Whether `t` is at most `depth` levels deep; stops at the bound.
bool within_depth(const Type &t, uint32_t depth) {
  if (depth == 0) return false;
  bool ok = true;
  recurse(t, [&](const Type &c) { ok = ok && within_depth(c, depth - 1); });
  return ok;
}

// How many levels deep `t` is, counted up to one past kMaxJoinedTypeNodes levels.
uint32_t depth_of(const Type &t, uint32_t cap = kMaxJoinedTypeNodes + 1) {
  if (cap == 0) return 0;
  uint32_t deepest = 0;
  recurse(t, [&](const Type &c) { deepest = std::max(deepest, depth_of(c, cap - 1)); });
  return deepest + 1;
}

enum class CutForm { Unknown, KeepClass };

// `t` cut at `depth` levels: a node at the last level that has parts becomes `Unknown`, or, in
// the `KeepClass` form, a class instance there keeps its class with `Unknown` arguments.
void cut_below(Type &t, uint32_t depth, CutForm form = CutForm::Unknown) {
  if (depth <= 1) {
    bool leaf = true;
    recurse(t, [&](const Type &) { leaf = false; });
    if (leaf) return;
    if (form == CutForm::KeepClass && t.is(TypeKind::ClassType)) {
      rewrite_children(t, [](Type &c) { c = Type::any_implicit(); });
    } else {
      t = Type::any_implicit();
    }
    return;
  }
  rewrite_children(t, [&](Type &c) { cut_below(c, depth - 1, form); });
}

// The depth the widening keeps, or 0 when `t` is not too deep (and, with `needs_size`, not
// too big). The depth chosen depends only on the levels kept, so a type that keeps growing
// below them widens to the same type on every pass and the fixpoint converges.
uint32_t widened_depth(const Type &t, bool needs_size, CutForm form) {
  if (within_depth(t, kMaxJoinedTypeDepth)) return 0;
  if (needs_size) {
    uint32_t left = kMaxJoinedTypeNodes;
    if (within_bounds(t, std::numeric_limits<uint32_t>::max(), left)) return 0;
  }
  // Arguments a kept class holds at the last level are one level further down.
  const uint32_t extra = form == CutForm::KeepClass ? 1 : 0;
  for (uint32_t d = kMaxJoinedTypeDepth; d > 2; --d) {
    Type cut = t;
    cut_below(cut, d, form);
    uint32_t left = kMaxJoinedTypeNodes;
    if (within_bounds(cut, d + extra, left)) return d;
  }
  return 2;
}

enum class JoinSite { LoopHead, AfterBranches };

// Cuts a joined type past the bounds; the depth it kept, or 0 when it was within them. A loop's
// head keeps the classes at the last level: what the cut leaves there (`list[Unknown]`) is what
// wrapping the cut type once more and cutting it again leaves, so the next pass gives the same
// type instead of one folded into the shallower parts it already holds (`r = [r]` from `[]`).
uint32_t cut_joined(TypeInfo &info, JoinSite site) {
  const CutForm form = site == JoinSite::LoopHead ? CutForm::KeepClass : CutForm::Unknown;
  uint32_t depth = widened_depth(info.ty, site == JoinSite::AfterBranches, form);
  if (depth != 0) cut_below(info.ty, depth, form);
  return depth;
}

void report_widened(py::TextRange range, error::ErrorCollector &errors, uint32_t depth) {
  if (auto e = errors.builder_with(range, ErrorKind::NonConvergentRecursion, [&] {
        return fmt::format("A type joined here keeps growing; its parts nested more than {} "
                           "levels deep are treated as `Unknown`",
                           depth - 1);
      })) {
    std::move(e).emit();
  }
}

// Widens a joined type past the bounds, reporting it at `range`; whether it did.
bool widen_joined(TypeInfo &info, JoinSite site, py::TextRange range,
                  error::ErrorCollector &errors) {
  uint32_t depth = cut_joined(info, site);
  if (depth == 0) return false;
  report_widened(range, errors, depth);
  return true;
}

// `t` taken to its classes: every member keeps its class (or its tuple shape) with `Unknown`
// arguments, anything else with parts becomes `Unknown`, and members made equal are kept once.
// Wrapping such a type and taking it to its classes again gives it back, whatever the wraps.
void widen_to_classes(Type &t) {
  auto to_class = [](Type &m) {
    if (m.is(TypeKind::Tuple)) {
      rewrite_children(m, [](Type &c) { c = Type::any_implicit(); });
    } else {
      cut_below(m, 1, CutForm::KeepClass);
    }
  };
  if (!t.is(TypeKind::Union)) {
    to_class(t);
    return;
  }
  Union &u = t.get_mut<TypeKind::Union>();
  // The members change, so the alias the union was written with no longer names it.
  u.display_name = decltype(u.display_name){};
  std::vector<Type> &members = u.members;
  std::vector<Type> kept;
  for (Type &m : members) {
    to_class(m);
    if (std::find(kept.begin(), kept.end(), m) == kept.end()) kept.push_back(std::move(m));
  }
  if (kept.size() == 1) {
    t = std::move(kept.front());
    return;
  }
  members = std::move(kept);
}

// A signature declared with `@overload`: a merge prefers the implementation over it. An
// assembled chain (an `Overload`, made at the last definition) is the function itself.
bool is_overload_signature(const Type &t) {
  if (t.is(TypeKind::Overload)) return false;
  const FuncMetadata *md = toplevel_func_metadata(t);
  return md != nullptr && md->flags.is_overload;
}

void promote_info(TypeInfo &info, const Stdlib &stdlib) {
  if (info.ty.is(TypeKind::Union)) {
    for (Type &member : info.ty.get_mut<TypeKind::Union>().members) {
      promote_one_implicit_literal(member, stdlib);
    }
  } else {
    promote_one_implicit_literal(info.ty, stdlib);
  }
}

// The kinds whose unknown type is reported at the target, and whether this binding qualifies.
bool reports_unknown_target(const binding::Binding &b) {
  switch (b.kind()) {
  case BindingKind::IterableValueComprehension:
    return true;
  case BindingKind::IterableValueLoop:
    return !b.annotation_opt() && !b.loop_in_class_body();
  case BindingKind::ContextValue: {
    const auto &d = b.payload<binding::ContextValueData>();
    return !d.annotation && !d.in_class_body;
  }
  case BindingKind::UnpackedValue: {
    const auto &d = b.payload<binding::UnpackedValueData>();
    return !d.annotation && !d.in_class_body;
  }
  default:
    return false;
  }
}

} // namespace

// --- Shared helpers of binding solving.

std::optional<Type> annotation_type(AnswersSolver &s, Idx<binding::KeyAnnotation> idx) {
  return annotation_type_for_target(s, *s.get_idx(idx));
}

void report_unknown_type(const Type &t, std::string_view subject, py::TextRange range,
                         error::ErrorCollector &errors) {
  // Advisory reports: where their kind is not kept nothing is recorded and no type walked.
  if (t.is(TypeKind::Any)) {
    switch (t.any_style()) {
    case AnyStyle::Explicit:
      if (errors.keeps(ErrorKind::ExplicitAnyUse)) {
        errors
            .report(range, ErrorKind::ExplicitAnyUse, "The type of `{}` is an explicit `Any`",
                    subject)
            .emit();
      }
      return;
    case AnyStyle::Implicit:
      if (errors.keeps(ErrorKind::UnknownVariableType)) {
        errors
            .report(range, ErrorKind::UnknownVariableType,
                    "The type of `{}` is unknown; it is inferred as an implicit `Any`", subject)
            .emit();
      }
      return;
    case AnyStyle::Error:
      if (errors.keeps(ErrorKind::UnknownFromError)) {
        errors
            .report(range, ErrorKind::UnknownFromError,
                    "The type of `{}` is unknown because it comes from an error", subject)
            .emit();
      }
      return;
    }
    return;
  }
  if (errors.keeps(ErrorKind::PartiallyUnknownType) && contains_implicit_any(t)) {
    errors
        .report(range, ErrorKind::PartiallyUnknownType,
                "The type of `{}` is partially unknown; it contains an implicit `Any`", subject)
        .emit();
  }
}

namespace {

// Pins the variables left in `ty` by an expansion that changed it.
[[gnu::noinline]] void pin_found_variables(AnswersSolver &s, const Type &ty, py::TextRange range,
                                           error::ErrorCollector &errors) {
  std::vector<Var> vars;
  if (ty.is(TypeKind::Var)) {
    vars.push_back(ty.var_value());
  } else {
    vars = collect_all_vars(ty);
  }
  for (Var v : vars) {
    if (std::optional<PinError> pin = s.solver().pin_placeholder_type(v)) {
      report_pin_error(*pin, range, errors);
    }
  }
}

// Pins the variables left in `ty` by its first expansion; `unchanged` is what that expansion
// returned: one that left the type as it was found no variable in it, and the usual case is
// answered without the frame of the list of variables.
void pin_left_variables(AnswersSolver &s, const Type &ty, bool unchanged, py::TextRange range,
                        error::ErrorCollector &errors) {
  if (!unchanged) pin_found_variables(s, ty, range, errors);
}

} // namespace

void pin_all_placeholder_types(AnswersSolver &s, Type &ty, py::TextRange range,
                               error::ErrorCollector &errors) {
  pin_left_variables(s, ty, s.solver().expand_mut(ty), range, errors);
}

void pin_and_expand(AnswersSolver &s, Type &ty, py::TextRange range,
                    error::ErrorCollector &errors) {
  // Most answers hold no variable: the first walk tells it, and the second expansion would
  // change nothing.
  const bool unchanged = s.solver().expand_mut(ty);
  pin_left_variables(s, ty, unchanged, range, errors);
  if (!unchanged) s.solver().expand_mut(ty);
}

// --- The main family.

namespace {

// A read of a name bound by a `def`: one of a method's own class body (the only place where a
// read reaches a method's definition) sees the method as the body does (see
// `method_read_in_class_body`).
std::optional<Type> method_read_by_name(AnswersSolver &s, const binding::Binding &read,
                                        Idx<binding::Key> target, const Type &ty) {
  if (read.kind() != BindingKind::Forward) return std::nullopt;
  if (s.bindings().get(target).kind() != BindingKind::Function) return std::nullopt;
  return method_read_in_class_body(s, ty);
}

} // namespace

SolveResult<KeyFamily<binding::Key>> solve_binding_result(AnswersSolver &s, Idx<binding::Key> idx,
                                                          const binding::Binding &b,
                                                          py::TextRange range,
                                                          error::ErrorCollector &errors) {
  using R = SolveResult<KeyFamily<binding::Key>>;
  switch (b.kind()) {
  case BindingKind::Forward:
  case BindingKind::PatternCapture:
  case BindingKind::ForwardToFirstUse: {
    Idx<binding::Key> target = b.key_idx();
    if (b.kind() == BindingKind::ForwardToFirstUse) {
      if (std::shared_ptr<const TypeInfo> partial = check_partial_answer(s, target)) {
        return R::of(*partial);
      }
    }
    ForceResult<TypeInfo> r = s.get_idx(target);
    if (std::optional<Type> method = method_read_by_name(s, b, target, r->ty)) {
      return R::of(TypeInfo(std::move(*method)));
    }
    // A published target is shared through an alias slot; a provisional one is copied.
    if (r.published) return R::forward_to(target);
    return R::of(*r);
  }
  case BindingKind::PromoteForward: {
    TypeInfo info = *s.get_idx(b.key_idx());
    promote_info(info, s.stdlib());
    return R::of(std::move(info));
  }
  default:
    break;
  }
  TypeInfo info = [&] {
    if (b.kind() == BindingKind::NameAssign && s.solver().settings().infer_with_first_use) {
      const auto &na = b.payload<binding::NameAssignData>();
      if (!na.annotation && na.def_idx && na.first_use.kind == binding::FirstUse::Kind::UsedBy &&
          na.first_use.used_by) {
        return solve_binding_with_first_use_pinning(s, idx, b, *na.def_idx, *na.first_use.used_by,
                                                    range, errors);
      }
    }
    return binding_to_type_info(s, idx, b, range, errors);
  }();
  pin_and_expand(s, info.ty, range, errors);
  if (info.facets) info.facets->recurse_mut([&](Type &t) { pin_and_expand(s, t, range, errors); });
  if (reports_unknown_target(b) && info.ty.is(TypeKind::Any)) {
    // Only a plain name target is reported; its range is its own definition's.
    py::TextRange at = range;
    if (b.kind() == BindingKind::IterableValueComprehension) {
      at = b.payload<binding::IterableValueComprehensionData>().range;
    }
    if (s.bindings().key_to_idx_hashed_opt(
            Hashed<const binding::Key &>(binding::Key::definition(at)))) {
      std::string text(s.module().code_at(at));
      py::TextRange report_at = at;
      if (info.ty.any_style() == AnyStyle::Error) {
        if (std::optional<py::TextRange> value = target_value_range(s, b)) report_at = *value;
      }
      report_unknown_type(info.ty, text, report_at, errors);
    }
  }
  return R::of(std::move(info));
}

TypeInfo solve_binding_with_first_use_pinning(AnswersSolver &s, Idx<binding::Key> idx,
                                              const binding::Binding &b, Idx<binding::Key> def_idx,
                                              Idx<binding::Key> first_use, py::TextRange range,
                                              error::ErrorCollector &errors) {
  TypeInfo info = binding_to_type_info(s, idx, b, range, errors);
  bool partial = false;
  auto test = [&](const Type &t) {
    if (partial) return;
    for (Var v : collect_all_vars(t)) {
      if (s.solver().var_is_partial(v)) {
        partial = true;
        return;
      }
    }
  };
  test(info.ty);
  if (!partial && info.facets) info.facets->recurse(test);
  if (!partial) return info;
  // The first use records what it implies about the still open parts of the answer; its own
  // diagnostics belong to its own key and are dropped here.
  s.thread_state().record_partial_answer(def_idx.idx(), std::make_shared<const TypeInfo>(info));
  const binding::Binding &use = s.bindings().get(first_use);
  error::ErrorCollector dropped = discarding_collector(s);
  (void)binding_to_type_info(s, first_use, use, s.bindings().idx_to_key(first_use).range(),
                             dropped);
  // The entry lives only while the first use is solved.
  s.thread_state().record_partial_answer(def_idx.idx(), nullptr);
  return info;
}

TypeInfo binding_to_type_info(AnswersSolver &s, Idx<binding::Key> idx, const binding::Binding &b,
                              py::TextRange range, error::ErrorCollector &errors) {
  switch (b.kind()) {
  case BindingKind::Forward:
  case BindingKind::PatternCapture: {
    ForceResult<TypeInfo> r = s.get_idx(b.key_idx());
    if (std::optional<Type> method = method_read_by_name(s, b, b.key_idx(), r->ty)) {
      return TypeInfo(std::move(*method));
    }
    return *r;
  }
  case BindingKind::ForwardToFirstUse: {
    if (std::shared_ptr<const TypeInfo> partial = check_partial_answer(s, b.key_idx())) {
      return *partial;
    }
    return *s.get_idx(b.key_idx());
  }
  case BindingKind::PromoteForward: {
    TypeInfo info = *s.get_idx(b.key_idx());
    promote_info(info, s.stdlib());
    return info;
  }
  case BindingKind::Phi: {
    TypeInfo info = binding_to_type_info_phi(s, b);
    // A single branch joins nothing.
    if (b.phi_branches().size() > 1) widen_joined(info, JoinSite::AfterBranches, range, errors);
    return info;
  }
  case BindingKind::LoopPhi:
    return binding_to_type_info_loop_phi(s, b, range, errors);
  // Kinds answered by the analyses they belong to.
  case BindingKind::Narrow:
    return solve_narrow_binding(s, idx, b, range, errors);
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
    return solve_type_form_binding(s, idx, b, range, errors);
  case BindingKind::Function:
    return solve_function_binding(s, idx, b, range, errors);
  case BindingKind::ClassDef:
    return solve_class_def_binding(s, idx, b, range, errors);
  case BindingKind::AssignToAttribute:
    return binding_to_type_info_assign_to_attribute(
        s, idx, b.payload<binding::AssignToAttributeData>(), range, errors);
  case BindingKind::AssignToSubscript:
    return binding_to_type_info_assign_to_subscript(
        s, idx, b.payload<binding::AssignToSubscriptData>(), range, errors);
  case BindingKind::Delete:
    return binding_to_type_info_delete(s, *b.expr_value(), errors);
  case BindingKind::NameAssign: {
    const auto &na = b.payload<binding::NameAssignData>();
    TypeInfo info(binding_to_type_name_assign(s, na, errors));
    std::vector<FacetKind> path;
    populate_dict_literal_facets(s, info, path, *na.expr);
    return info;
  }
  default:
    return TypeInfo(binding_to_type(s, idx, b, range, errors));
  }
}

TypeInfo binding_to_type_info_phi(AnswersSolver &s, const binding::Binding &b) {
  std::span<const binding::BranchInfo> branches = b.phi_branches();
  if (branches.size() == 1) return *s.get_idx(branches[0].value_key);
  std::vector<TypeInfo> kept;
  kept.reserve(branches.size());
  for (const binding::BranchInfo &branch : branches) {
    TypeInfo value = *s.get_idx(branch.value_key);
    if (branch.termination_key) {
      if (s.get_idx(*branch.termination_key)->ty.is(TypeKind::Never)) continue;
    }
    if (is_overload_signature(value.ty)) continue;
    kept.push_back(std::move(value));
  }
  auto union_of = [&](std::vector<Type> ts) {
    return s.solver().unions(std::move(ts), &s.queries());
  };
  auto is_subset = [&](const Type &got, const Type &want) {
    return is_assignable_quietly(s, got, want);
  };
  using Style = JoinStyle<const TypeInfo *>;
  if (b.phi_join() == binding::JoinStyleKind::SimpleMerge || !b.phi_join_base()) {
    return join_type_infos(std::move(kept), union_of, is_subset, Style::simple_merge());
  }
  // The base's answer stays alive in the answer table or the scope for the whole join.
  const TypeInfo &base = *s.get_idx(*b.phi_join_base());
  const Style style = b.phi_join() == binding::JoinStyleKind::NarrowOf
                          ? Style::narrow_of(&base)
                          : Style::reassignment_of(&base);
  return join_type_infos(std::move(kept), union_of, is_subset, style);
}

static TypeInfo binding_to_type_info_loop_join(AnswersSolver &s, const binding::Binding &b);

// Whether `info` is the answer the calculation in progress (a member of the top group) gave in
// the group's previous pass.
static bool same_as_previous_pass(AnswersSolver &s, const TypeInfo &info) {
  CalcStack &stack = s.thread_state().calc_stack();
  std::optional<CalcId> self = stack.top();
  if (!self) return false;
  const AnyAnswer *previous = stack.get_previous_answer(s.answer_scope(), *self);
  const TypeInfo *p = previous ? previous->downcast<TypeInfo>() : nullptr;
  return p != nullptr && p->ty == info.ty;
}

static void widen_head_to_classes(AnswersSolver &s, TypeInfo &info, py::TextRange range,
                                  error::ErrorCollector &errors) {
  widen_to_classes(info.ty);
  if (auto e = errors.builder_with(range, ErrorKind::NonConvergentRecursion, [] {
        return std::string("A type joined here keeps growing; it is widened to its classes, with "
                           "`Unknown` arguments");
      })) {
    std::move(e).emit();
  }
  s.thread_state().calc_stack().mark_iteration_widened(HeadWidening::ClassForm);
}

TypeInfo binding_to_type_info_loop_phi(AnswersSolver &s, const binding::Binding &b,
                                       py::TextRange range, error::ErrorCollector &errors) {
  TypeInfo info = binding_to_type_info_loop_join(s, b);
  const auto &data = b.payload<binding::LoopPhiData>();
  if (data.branches.size() <= 1) return info;
  CalcStack &stack = s.thread_state().calc_stack();
  const HeadWidening before = stack.top_head_widening();
  // Once taken to its classes, a head stays so for the rest of its group's passes, however
  // shallow the type the body gives back: that is what makes it settle.
  if (before == HeadWidening::ClassForm) {
    widen_head_to_classes(s, info, range, errors);
    return info;
  }
  // Only what the loop itself made deeper can grow from pass to pass: a deep type that comes
  // into the loop as deep (a name the loop never assigns, say) is kept.
  // The prior's depth is read only for a type already past the bound, which real loops rarely
  // reach, so a loop's head costs no walk of the type it came in with.
  const bool past = !within_depth(info.ty, kMaxJoinedTypeDepth) &&
                    !within_depth(info.ty, depth_of(s.get_idx(data.prior)->ty));
  const uint32_t depth = past ? cut_joined(info, JoinSite::LoopHead) : 0;
  // A head cut in earlier passes whose type still moves when the passes run out (the branches
  // wrap it in ways the cut does not fold back, `x = (x,)` beside `x = [x]`, and the cuts after
  // them make it shallow again) is taken to its classes from now on. Up to then the cut keeps
  // what it can.
  if (before == HeadWidening::DepthCut &&
      stack.top_scc_iteration().value_or(0) >= kLastDepthCutPass &&
      !same_as_previous_pass(s, info)) {
    widen_head_to_classes(s, info, range, errors);
    return info;
  }
  if (depth == 0) return info;
  report_widened(range, errors, depth);
  // A group whose loop head met the bound gets a few more passes, so that the cut type can
  // settle.
  stack.mark_iteration_widened(HeadWidening::DepthCut);
  return info;
}

static TypeInfo binding_to_type_info_loop_join(AnswersSolver &s, const binding::Binding &b) {
  const auto &data = b.payload<binding::LoopPhiData>();
  (void)s.get_idx(data.prior);
  if (data.branches.size() == 1) return *s.get_idx(data.branches[0]);
  std::vector<TypeInfo> kept;
  for (Idx<binding::Key> k : data.branches) {
    TypeInfo info = *s.get_idx(k);
    if (is_overload_signature(info.ty)) continue;
    kept.push_back(std::move(info));
  }
  auto union_of = [&](std::vector<Type> ts) {
    return s.solver().unions(std::move(ts), &s.queries());
  };
  auto is_subset = [&](const Type &got, const Type &want) {
    return is_assignable_quietly(s, got, want);
  };
  return join_type_infos(std::move(kept), union_of, is_subset,
                         JoinStyle<const TypeInfo *>::simple_merge());
}

Type binding_to_type(AnswersSolver &s, Idx<binding::Key> idx, const binding::Binding &b,
                     py::TextRange range, error::ErrorCollector &errors) {
  switch (b.kind()) {
  case BindingKind::Expr:
    return binding_to_type_expr(s, b.expr_annotation(), *b.expr_value(), errors);
  case BindingKind::StmtExpr:
    return binding_to_type_stmt_expr(s, *b.expr_value(), b.stmt_special_export(), errors);
  case BindingKind::MultiTargetAssign:
    return binding_to_type_multi_target_assign(s, b.payload<binding::MultiTargetAssignData>(),
                                               errors);
  case BindingKind::ReturnExplicit:
    return binding_to_type_return_explicit(s, b.payload<binding::ReturnExplicit>(), errors);
  case BindingKind::ReturnImplicit:
    return binding_to_type_return_implicit(s, b.payload<binding::ReturnImplicit>());
  case BindingKind::ReturnType:
    return binding_to_type_return_type(s, b.payload<binding::ReturnType>(), errors);
  case BindingKind::IterableValueComprehension: {
    const auto &d = b.payload<binding::IterableValueComprehensionData>();
    return binding_to_type_iterable_value(s, std::nullopt, *d.iterable, d.is_async, errors);
  }
  case BindingKind::IterableValueLoop:
    return binding_to_type_iterable_value(s, b.annotation_opt(), *b.expr_value(), b.loop_is_async(),
                                          errors);
  case BindingKind::ContextValue:
    return binding_to_type_context_value(s, b.payload<binding::ContextValueData>(), errors);
  case BindingKind::UnpackedValue:
    return binding_to_type_unpacked_value(s, b.payload<binding::UnpackedValueData>(), errors);
  case BindingKind::None:
    return Type::none();
  case BindingKind::Any:
    return Type::any(b.any_style());
  case BindingKind::Global:
    return b.global().type(s.stdlib(), s.solver().heap());
  case BindingKind::Import:
    return solve_import(s, b.payload<binding::ImportBindingData>(), range, errors);
  case BindingKind::Module: {
    const auto &d = b.payload<binding::ModuleBindingData>();
    if (d.diagnostic) report_module_find_error(s, d.module, *d.diagnostic, errors);
    return binding_to_type_module(s, d.module, d.path.span(), d.previous);
  }
  case BindingKind::ExceptionClass:
    return binding_to_type_exception_class(s, *b.expr_value(), b.exception_class_is_star(), errors);
  case BindingKind::ExceptionHandler:
    return binding_to_type_exception_handler(s, b.payload<binding::ExceptionHandlerData>(), errors);
  case BindingKind::PatternMatchMapping: {
    const py::Expr &key = *b.expr_value();
    Type key_ty = expr_infer(s, key, errors);
    Type subject = s.get_idx(b.key_idx())->ty;
    if (const TypedDict *td = subject.get_if<TypeKind::TypedDict>()) {
      if (const Literal *lit = key_ty.get_if<TypeKind::Literal>(); lit && lit->value.is_str()) {
        if (std::optional<TypedDictField> field =
                s.queries().instantiate_typed_dict_field(*td, Name(lit->value.as_str()))) {
          return field->ty;
        }
      }
    }
    const Type args[] = {key_ty};
    return call_method_or_error(s, subject, Name("__getitem__"), key.range(), args, errors);
  }
  case BindingKind::PatternMatchClassKeyword: {
    const auto &d = b.payload<binding::PatternClassKeywordData>();
    Type subject = s.get_idx(d.value)->ty;
    return type_of_attr_get(s, subject, s.bindings().names().name(d.keyword.name), d.keyword.range,
                            errors);
  }
  case BindingKind::AugAssign:
    // `x += v` rebinds `x`: a name declared `Final` may not be.
    if (b.annotation_opt()) {
      check_final_reassignment(s, *s.get_idx(*b.annotation_opt()), b.aug_assign_stmt().range,
                               errors);
    }
    return augassign_infer(s, b.aug_assign_stmt(), b.annotation_opt(), errors);
  case BindingKind::PatternMatchClassPositional:
    return binding_to_type_pattern_match_class_positional(
        s, b.payload<binding::PatternClassPositionalData>(), errors);
  case BindingKind::ClassBodyUnknownName:
    return binding_to_type_class_body_unknown_name(
        s, b.payload<binding::ClassBodyUnknownNameData>(), errors);
  case BindingKind::Exhaustive:
    return binding_to_type_exhaustive(s, b.payload<binding::ExhaustiveData>());
  case BindingKind::StaticLambdaParameter:
    return Type::any_implicit();
  case BindingKind::LambdaParameter:
    return resolve_lambda_param_type(s, b.lambda_id(), b.lambda_owner());
  case BindingKind::FunctionParameter:
    // The body sees a shape-marker parameter as the plain list it is at run time.
    return int_list_literal_parameter_body_type(
        s, binding_to_type_function_parameter(s, b.payload<binding::FunctionParameterData>(), range,
                                              errors));
  case BindingKind::SuperInstance:
    return solve_super_binding(s, b.payload<binding::SuperInstanceData>(), errors);
  case BindingKind::UsageLink: {
    binding::LinkedKey link = b.usage_link();
    switch (link.kind) {
    case binding::LinkedKey::Kind::Yield:
      (void)s.get_idx(Idx<binding::KeyYield>::new_(link.idx));
      break;
    case binding::LinkedKey::Kind::YieldFrom:
      (void)s.get_idx(Idx<binding::KeyYieldFrom>::new_(link.idx));
      break;
    case binding::LinkedKey::Kind::Expect:
      (void)s.get_idx(Idx<binding::KeyExpect>::new_(link.idx));
      break;
    }
    return Type::none();
  }
  case BindingKind::SuppressedException: {
    const auto &d = b.payload<binding::SuppressedExceptionData>();
    if (d.body && !s.get_idx(*d.body)->ty.is(TypeKind::Never)) return Type::none();
    for (Idx<binding::Key> k : d.contexts) {
      Type manager = s.get_idx(k)->ty;
      if (context_manager_suppresses(s, manager, d.kind)) return Type::none();
    }
    return Type::never();
  }
  case BindingKind::BranchTest: {
    const auto &d = b.payload<binding::BranchTestData>();
    if (d.previous && suite_dead_by_test(s, *d.previous, false)) return Type::never();
    if (d.is_environment_independent) {
      if (std::optional<bool> value = declared_bool_value(s, *d.test)) {
        return Lit::bool_(*value).to_implicit_type();
      }
    }
    return s.stdlib().plain_type(Stdlib::Row::bool_);
  }
  case BindingKind::BranchEnd: {
    const auto &d = b.payload<binding::BranchEndData>();
    if (suite_dead_by_test(s, d.test, d.runs_when)) return Type::never();
    if (d.last && s.get_idx(*d.last)->ty.is(TypeKind::Never)) return Type::never();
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
    return binding_to_type_info(s, idx, b, range, errors).ty;
  case BindingKind::TypeLevelLambdaParameter:
    // Answered before any solving, from the form the lambda is an argument of.
    if (std::optional<TypeInfo> info = key_fast_path(s, idx, b)) return std::move(info->ty);
    break;
  }
  TORVANE_UNREACHABLE("no answer for a binding of kind `{}`", binding::binding_kind_name(b.kind()));
}

bool suite_dead_by_test(AnswersSolver &s, Idx<binding::Key> test, bool runs_when) {
  Type t = s.get_idx(test)->ty;
  if (t.is(TypeKind::Never)) return true;
  std::optional<bool> value;
  if (const Literal *lit = t.get_if<TypeKind::Literal>()) {
    if (lit->value.is_bool()) value = lit->value.as_bool();
  }
  return value && *value != runs_when;
}

std::optional<py::TextRange> target_value_range(AnswersSolver &s, const binding::Binding &start) {
  const binding::Binding *b = &start;
  // Each step follows a key towards the value; a chain ends after as many steps as keys.
  for (size_t steps = 0; steps <= s.bindings().keys<binding::Key>().len(); ++steps) {
    switch (b->kind()) {
    case BindingKind::Expr:
    case BindingKind::IterableValueLoop:
      return b->expr_value()->range();
    case BindingKind::IterableValueComprehension:
      return b->payload<binding::IterableValueComprehensionData>().iterable->range();
    case BindingKind::ContextValue:
      return b->payload<binding::ContextValueData>().range;
    case BindingKind::MultiTargetAssign:
      b = &s.bindings().get(b->payload<binding::MultiTargetAssignData>().value);
      break;
    case BindingKind::UnpackedValue:
      b = &s.bindings().get(b->payload<binding::UnpackedValueData>().source);
      break;
    case BindingKind::Forward:
    case BindingKind::Narrow:
      b = &s.bindings().get(b->key_idx());
      break;
    default:
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// --- The other families.

EmptyAnswer solve_expectation(AnswersSolver &s, const binding::BindingExpect &b,
                              py::TextRange range, error::ErrorCollector &errors) {
  using K = binding::BindingExpectKind;
  switch (b.kind()) {
  case K::TypeCheckExpr:
    (void)expr_infer(s, *b.expr(), errors);
    return {};
  case K::UnpackedLength:
    check_unpacked_length(s, b.payload<binding::UnpackedLengthData>(), errors);
    return {};
  case K::CheckRaisedException: {
    const auto &r = b.payload<binding::RaisedException>();
    check_is_exception(s, *r.exc, r.exc->range(), false, errors);
    if (r.cause) check_is_exception(s, *r.cause, r.cause->range(), true, errors);
    return {};
  }
  case K::Redefinition: {
    const auto &d = b.payload<binding::RedefinitionData>();
    std::optional<Type> new_ty = annotation_type(s, d.new_);
    std::optional<Type> old_ty = annotation_type(s, d.existing);
    if (!new_ty || !old_ty || *new_ty == *old_ty) return {};
    auto has_untyped_alias = [](const Type &t) {
      return any(t, [](const Type &x) { return x.is(TypeKind::UntypedAlias); });
    };
    if (has_untyped_alias(*new_ty) || has_untyped_alias(*old_ty)) {
      Subset subset(s.solver(), TypeOrder(s.queries()));
      if (subset.is_equivalent(*new_ty, *old_ty).is_ok()) return {};
    }
    TypeDisplayContext ctx;
    Type shown_new = s.solver().for_display(*new_ty);
    Type shown_old = s.solver().for_display(*old_ty);
    ctx.add(shown_new);
    ctx.add(shown_old);
    (void)error(s, errors, s.bindings().idx_to_key(d.new_).range, ErrorKind::Redefinition,
                fmt::format("`{}` cannot be annotated with `{}`, it is already defined with type "
                            "`{}`",
                            s.bindings().names().text(d.name), ctx.display_string(shown_new),
                            ctx.display_string(shown_old)));
    return {};
  }
  case K::ValidateImplicitReturn:
    validate_implicit_return(s, b.payload<binding::ValidateImplicitReturnData>(), range, errors);
    return {};
  case K::Bool:
    (void)check_bool_expr(s, *b.expr(), errors);
    return {};
  case K::GatedSuiteReachability:
    check_gated_suite_reachability(s, b.payload<binding::GatedSuiteReachabilityData>(), errors);
    return {};
  case K::BranchSuiteReachability:
    check_branch_suite_reachability(s, b.payload<binding::List<binding::BranchSuite>>().span(),
                                    errors);
    return {};
  case K::ExceptClauseReachability:
    check_except_clause_reachability(s, b.payload<binding::ExceptClauseReachabilityData>(), errors);
    return {};
  case K::TypeCheckBaseClassExpr:
    check_base_class_expr(s, *b.expr(), errors);
    return {};
  case K::MatchExhaustiveness:
    check_match_exhaustiveness(s, b.payload<binding::MatchExhaustivenessData>(), errors);
    return {};
  case K::MatchCaseReachability:
    check_match_case_reachability(s, b.payload<binding::MatchCaseReachabilityData>(), errors);
    return {};
  case K::PrivateAttributeAccess:
    check_private_attribute_access(s, b.payload<binding::PrivateAttributeAccessCheck>(), errors);
    return {};
  case K::ForwardRefUnion:
    check_forward_ref_union(s, b.payload<binding::ForwardRefUnionData>(), errors);
    return {};
  case K::ImplicitAliasCheck:
    check_implicit_alias(s, b.payload<binding::ImplicitAliasCheckData>(), range, errors);
    return {};
  case K::UninitializedAttributeCheck:
    check_uninitialized_attribute(s, b.payload<binding::UninitializedAttributeCheckData>(), errors);
    return {};
  case K::UninitializedCheck: {
    const auto &d = b.payload<binding::UninitializedCheckData>();
    auto continues = [&s](Idx<binding::Key> k) { return !s.get_idx(k)->ty.is(TypeKind::Never); };
    if (s.bindings().unset_nodes().some_path_continues(d.unset_nodes.span(), continues)) {
      errors
          .builder(d.range, ErrorKind::UnboundName,
                   fmt::format("`{}` may be uninitialized", s.bindings().names().text(d.name)))
          .emit();
    }
    return {};
  }
  }
  TORVANE_UNREACHABLE("unknown kind of check `{}`", binding::binding_expect_kind_name(b.kind()));
}

Type solve_export(AnswersSolver &s, const binding::BindingExport &b, py::TextRange range,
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
    auto result = solve_binding_result(s, *b.idx, inner, range, errors);
    if (result.forward) return s.get_idx(*result.forward)->ty;
    return std::move(result.answer->ty);
  }
  case Kind::AnnotatedForward: {
    // The export has its declared type; the value itself is checked where it is assigned.
    const binding::Binding inner = binding::Binding::forward(*b.idx);
    const binding::Binding annotated = binding::Binding::annotated_type(*b.annotation, &inner);
    auto result = solve_binding_result(s, *b.idx, annotated, range, errors);
    if (result.forward) return s.get_idx(*result.forward)->ty;
    return std::move(result.answer->ty);
  }
  }
  TORVANE_FATAL("unknown kind of export binding");
}

AnswerOf<binding::Key> solve_key(AnswersSolver &, Idx<binding::Key>, const binding::Binding &,
                                 py::TextRange, error::ErrorCollector &) {
  // The main family is solved by `solve_binding_result`.
  TORVANE_FATAL("the main family has no family solve step");
}

AnswerOf<binding::KeyExpect> solve_key(AnswersSolver &s, Idx<binding::KeyExpect>,
                                       const binding::BindingExpect &b, py::TextRange range,
                                       error::ErrorCollector &errors) {
  return solve_expectation(s, b, range, errors);
}

AnswerOf<binding::KeyExport> solve_key(AnswersSolver &s, Idx<binding::KeyExport>,
                                       const binding::BindingExport &b, py::TextRange range,
                                       error::ErrorCollector &errors) {
  return solve_export(s, b, range, errors);
}

AnswerOf<binding::KeyDecorator> solve_key(AnswersSolver &s, Idx<binding::KeyDecorator>,
                                          const binding::BindingDecorator &b, py::TextRange range,
                                          error::ErrorCollector &errors) {
  Type ty = expr_infer(s, *b.expr, errors);
  pin_and_expand(s, ty, range, errors);
  // `@deprecated(...)` marks the decorated definition; its message goes with every report.
  return Decorator{std::move(ty), parse_deprecation(*b.expr)};
}

AnswerOf<binding::KeyYield> solve_key(AnswersSolver &s, Idx<binding::KeyYield>,
                                      const binding::BindingYield &b, py::TextRange,
                                      error::ErrorCollector &errors) {
  return solve_yield(s, b, errors);
}

AnswerOf<binding::KeyYieldFrom> solve_key(AnswersSolver &s, Idx<binding::KeyYieldFrom>,
                                          const binding::BindingYieldFrom &b, py::TextRange,
                                          error::ErrorCollector &errors) {
  return solve_yield_from(s, b, errors);
}

} // namespace torvane::alt
