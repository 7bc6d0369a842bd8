// Type aliases: the answer of an alias (legacy assignment, `type` statement, `TypeAliasType`
// call), the type its name has (generic over its parameters), the cycle check for aliases made
// only of references to themselves, and reading aliases back for the assignability checker.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/type_form/type_form_recursion.h"
#include "lib/alt/type_form/type_params.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/quantified_ops.h"
#include "types/tuple.h"
#include "types/type_ops.h"
#include "types/type_records.h"
#include "types/visit.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::alt {

namespace {

// Old-style type variables met in an alias value, in order of first appearance, each with the
// parameter it becomes.
struct LegacyTypeParamCollector {
  ModuleName module;
  py::TextRange range;
  // The key is the address of the variable's record, so that identity, not the name, decides
  // whether two mentions are the same variable.
  std::vector<std::pair<const void *, Quantified>> seen;

  // Gives the parameter for a type variable, making it on first sight and returning the same one
  // afterwards. Any other type gives nothing, which tells the caller to look inside it.
  std::optional<Quantified> quantify_type(const Type &t) {
    const void *decl = nullptr;
    QuantifiedKind kind = QuantifiedKind::TypeVar;
    Name name;
    std::optional<Type> default_ty;
    if (const auto *tv = t.get_if<TypeKind::TypeVar>()) {
      decl = tv;
    } else if (const auto *ps = t.get_if<TypeKind::ParamSpec>()) {
      decl = ps;
      kind = QuantifiedKind::ParamSpec;
      name = ps->qname.id().id;
      default_ty = ps->default_ty;
    } else if (const auto *ts = t.get_if<TypeKind::TypeVarTuple>()) {
      decl = ts;
      kind = QuantifiedKind::TypeVarTuple;
      name = ts->qname.id().id;
      default_ty = ts->default_ty;
    } else {
      return std::nullopt;
    }
    for (const auto &[d, q] : seen) {
      if (d == decl) return q;
    }
    // All parameters of one alias share the module and range, so the running number is what sets
    // them apart: the first variable met gets 0 and the second gets 1.
    QuantifiedIdentity id{module, AnchorIndex{range, static_cast<uint32_t>(seen.size())},
                          QuantifiedOrigin::of(QuantifiedOrigin::Kind::ScopedLegacy)};
    Quantified q;
    if (const auto *tv = t.get_if<TypeKind::TypeVar>()) {
      q = Quantified::from_type_var(*tv, std::move(id));
    } else {
      q = Quantified(std::move(id), std::move(name), kind);
      q.default_ty = std::move(default_ty);
    }
    seen.emplace_back(decl, q);
    return q;
  }
};

// This is where the variable was declared, not where the alias mentions it; `wrap_type_alias`
// orders parameters by it.
py::TextRange decl_range(const Type &t) {
  if (const auto *tv = t.get_if<TypeKind::TypeVar>()) return tv->qname.range();
  if (const auto *ps = t.get_if<TypeKind::ParamSpec>()) return ps->qname.range();
  if (const auto *ts = t.get_if<TypeKind::TypeVarTuple>()) return ts->qname.range();
  return py::TextRange{};
}

// Replaces the legacy type variables of an alias value by their parameters; only the parts
// where an alias can mention a type variable are searched.
void tvars_to_tparams_for_type_alias(Type &t, LegacyTypeParamCollector &c,
                                     std::vector<py::TextRange> &positions) {
  if (std::optional<Quantified> q = c.quantify_type(t)) {
    // `positions` runs parallel to `seen`. For a value mentioning T, P and T again, `seen` has
    // sizes 1, 2 and 2, so a position is added twice and not on the repeat. It must be read before
    // `t` is overwritten.
    if (positions.size() < c.seen.size()) positions.push_back(decl_range(t));
    t = std::move(*q).to_type();
    return;
  }
  switch (t.kind()) {
  case TypeKind::Annotated:
  case TypeKind::Unpack:
  case TypeKind::Type:
  case TypeKind::Concatenate:
  case TypeKind::Union:
  case TypeKind::ClassType:
  case TypeKind::Tuple:
  case TypeKind::Callable:
  case TypeKind::Function:
    rewrite_children(t, [&](Type &child) { tvars_to_tparams_for_type_alias(child, c, positions); });
    return;
  default:
    return;
  }
}

// References are matched by name only, so `names` must hold the checked alias and the names at
// which `AliasExpansion` stopped.
bool is_self_ref(const Type &t, const std::vector<Name> &names) {
  if (const auto *a = t.get_if<TypeKind::UntypedAlias>()) {
    return std::find(names.begin(), names.end(), a->name()) != names.end();
  }
  return false;
}

// True when a type has no part that ends the recursion. For an alias A, `list[A]` qualifies, while
// `dict[str, A]` does not because `str` stands on its own.
bool contains_only_self_ref(const Type &t, const std::vector<Name> &names) {
  if (is_self_ref(t, names)) return true;
  if (t.is(TypeKind::Type)) return contains_only_self_ref(t.wrapped(), names);
  if (const auto *tup = t.get_if<TypeKind::Tuple>()) {
    // `all_of` is true for an empty range, so without this test the empty tuple would count as a
    // self-reference. The class case below guards its arguments for the same reason.
    if (tup->all().empty()) return false;
    return std::all_of(tup->all().begin(), tup->all().end(),
                       [&](const Type &m) { return contains_only_self_ref(m, names); });
  }
  if (const auto *u = t.get_if<TypeKind::Union>()) {
    return std::all_of(u->members.begin(), u->members.end(),
                       [&](const Type &m) { return contains_only_self_ref(m, names); });
  }
  if (const auto *ct = t.get_if<TypeKind::ClassType>()) {
    // Only classes from `builtins` are looked into; a generic class from elsewhere ends the
    // recursion even when its sole argument is the alias.
    if (ct->cls().module_name().as_str() != "builtins" || ct->targs().empty()) return false;
    const auto args = ct->targs().args();
    return std::all_of(args.begin(), args.end(),
                       [&](const Type &m) { return contains_only_self_ref(m, names); });
  }
  return false;
}

// Same-module alias references inside `t` replaced by the values they stand for, so that a
// cycle through other aliases shows as a reference to the alias being checked. A reference met
// again while its own value is being expanded stays a reference and its name joins `names`.
// `budget` bounds the number of expansions: aliases naming others many times would otherwise
// expand without end in practice.
struct AliasExpansion {
  AnswersSolver &s;
  // A stack of the aliases whose values are being expanded right now. The caller seeds it with the
  // alias being checked, so a reference to that one is never expanded.
  std::vector<TypeAliasIndex> visiting;
  std::vector<Name> &names;
  uint32_t budget = 256;

  void expand(Type &t) {
    // References into other modules are not expanded themselves, though their surroundings are
    // still searched.
    if (const auto *a = t.get_if<TypeKind::UntypedAlias>();
        a != nullptr && a->is_ref() && a->ref().module_name == s.module().name()) {
      const TypeAliasRef &ref = a->ref();
      if (std::find(visiting.begin(), visiting.end(), ref.index) != visiting.end()) {
        if (std::find(names.begin(), names.end(), ref.name) == names.end()) {
          names.push_back(ref.name);
        }
        return;
      }
      // With the budget spent, the remaining references stay as they are and the walk ends
      // normally.
      if (budget == 0) return;
      --budget;
      std::optional<TypeAlias> alias = s.queries().get_type_alias(*a);
      if (!alias) return;
      Type inner;
      // A valid alias value has one of these two shapes, as built by `as_type_alias`. Anything
      // else, such as an error type, leaves the reference in place.
      if (const auto *an = alias->ty.get_if<TypeKind::Annotated>()) {
        inner = an->ty;
      } else if (alias->ty.is(TypeKind::Type)) {
        inner = alias->ty.wrapped();
      } else {
        return;
      }
      std::optional<TArgs> args = ref.args;
      visiting.push_back(ref.index);
      expand(inner);
      // Popping lets a sibling mention of the same alias be expanded again: in `tuple[B, B]` both
      // are replaced, and neither counts as a cycle.
      visiting.pop_back();
      // Arguments go in after the body was expanded, so aliases inside them stay references. With
      // `type B[T] = list[T]` and `type A = B[A]`, the body `list[T]` becomes `list[A]`, which the
      // cycle check then recognises.
      if (args) args->substitute_into_mut(inner);
      t = std::move(inner);
      return;
    }
    rewrite_children(t, [&](Type &child) { expand(child); });
  }
};

// The members of a union with nested unions (also under `type[...]`) flattened; any other
// type is its own member.
void flatten_union_members(const Type &t, std::vector<const Type *> &out) {
  if (const auto *u = t.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) flatten_union_members(m, out);
    return;
  }
  if (t.is(TypeKind::Type) && t.wrapped().is_union()) {
    flatten_union_members(t.wrapped(), out);
    return;
  }
  // The pointers lead into `t`, which must stay alive and unchanged while they are used. For
  // `type[int | A]` the output is `int` and `A`, with the `type[...]` layer gone.
  out.push_back(t.is(TypeKind::Type) ? &t.wrapped() : &t);
}

// A read-only test that spares `wrap_type_alias` the copy and expansion when there is nothing to
// expand.
bool mentions_same_module_alias(AnswersSolver &s, const Type &t) {
  return any(t, [&](const Type &x) {
    const auto *a = x.get_if<TypeKind::UntypedAlias>();
    return a != nullptr && a->is_ref() && a->ref().module_name == s.module().name();
  });
}

// The old-style type parameters that an alias's value mentions, in key order. A name bound
// to a type alias (or a reference to one) is never a type parameter: it is skipped without
// being solved, so that an alias naming another alias, or itself, does not solve that alias
// here (a recursive alias would otherwise demand its own answer).
std::vector<Quantified>
create_legacy_type_params(AnswersSolver &s,
                          std::span<const Idx<binding::KeyLegacyTypeParam>> keys) {
  std::vector<Quantified> out;
  for (Idx<binding::KeyLegacyTypeParam> k : keys) {
    const binding::BindingLegacyTypeParam &b = s.bindings().get(k);
    const binding::BindingKind target = s.bindings().get(b.idx).kind();
    if (target == binding::BindingKind::TypeAlias || target == binding::BindingKind::TypeAliasRef)
      continue;
    ForceResult<LegacyTypeParameterLookup> l = s.get_idx(k);
    // A key whose name turns out not to be a type parameter is left out, so the result can be
    // shorter than `keys`.
    if (l->is_parameter()) out.push_back(l->param());
  }
  return out;
}

// The arguments of a generic alias used bare (see `bare_alias_value`).
TArgs bare_alias_call_targs(const Arc<TParams> &tparams, const Type &value) {
  // Stays null unless the value is a class or a named typed dict under `type[...]`; every
  // parameter then falls back to its gradual type.
  const TArgs *class_targs = nullptr;
  if (value.is(TypeKind::Type)) {
    const Type &inner = value.wrapped();
    if (const auto *ct = inner.get_if<TypeKind::ClassType>()) {
      class_targs = &ct->targs();
    } else if (const auto *td = inner.get_if<TypeKind::TypedDict>();
               td != nullptr && !td->is_anonymous()) {
      class_targs = &td->args();
    }
  }
  std::vector<Type> args;
  args.reserve(tparams->size());
  for (const Quantified &q : *tparams) {
    std::optional<Type> own;
    // A parameter becomes the class's own only if it has no default, occurs once in the whole
    // value and is itself a direct argument of the same kind. For `dict[T, list[U]]`, T becomes
    // the first parameter of `dict`, while U is nested and turns gradual. In `dict[T, T]` the
    // count is 2, so T turns gradual too.
    if (!q.default_ty && class_targs != nullptr) {
      size_t uses = 0;
      for_each_quantified(value, [&](const Quantified &u) { uses += u == q ? 1 : 0; });
      const TParams &ps = *class_targs->tparams();
      std::span<const Type> cargs = class_targs->args();
      for (size_t i = 0; uses == 1 && i < ps.size() && i < cargs.size(); ++i) {
        const auto *a = cargs[i].get_if<TypeKind::Quantified>();
        if (a != nullptr && *a == q && ps[i].kind == q.kind) own = ps[i].to_type();
      }
    }
    args.push_back(own ? std::move(*own) : gradual_type(q));
  }
  return TArgs::make(tparams, std::move(args));
}

} // namespace

// Each kind infers the value expression and hands it to `as_type_alias`. The result is the bare
// alias; its parameters are worked out separately in `wrap_type_alias`.
TypeAlias solve_type_alias(AnswersSolver &s, const binding::BindingTypeAlias &b,
                           error::ErrorCollector &errors) {
  const Name name = s.bindings().names().name(b.name);
  const TypeFormContext value_ctx = TypeFormContext::of(TypeFormContextKind::TypeAliasValue);
  using K = binding::BindingTypeAlias::Kind;
  switch (b.kind) {
  case K::Legacy: {
    // The annotation is solved but its answer is not used, so it has no part in the alias's type.
    if (b.annotation) (void)s.get_idx(b.annotation->second);
    Type ty = type_form_value(s, *b.expr, value_ctx, errors);
    return as_type_alias(
        s, name, b.is_explicit ? TypeAliasStyle::LegacyExplicit : TypeAliasStyle::LegacyImplicit,
        std::move(ty), *b.expr, errors);
  }
  case K::Scoped: {
    Type ty = type_form_value(s, *b.expr, value_ctx, errors);
    return as_type_alias(s, name, TypeAliasStyle::Scoped, std::move(ty), *b.expr, errors);
  }
  case K::TypeAliasType: {
    // A call without a value gives an error alias and no report from here; `wrap_type_alias`
    // passes that error type straight through.
    if (b.expr == nullptr || !*b.expr) {
      return TypeAlias::new_(name, Type::any_error(), TypeAliasStyle::Scoped);
    }
    Type ty = type_form_value(s, *b.expr, value_ctx, errors);
    if (b.tat_annotation) {
      ForceResult<AnnotationWithTarget> a = s.get_idx(*b.tat_annotation);
      // The quick test comes first, and `check_type` runs only on a mismatch, to report it against
      // the annotated target.
      if (a->annotation.ty && !is_subset_eq(s, ty, *a->annotation.ty)) {
        const binding::AnnotationTarget target = a->target;
        const std::string_view tname = s.bindings().names().text(target.name);
        check_type(s, ty, *a->annotation.ty, b.expr->range(), errors, [&] {
          return error::TypeCheckContext{
              error::TypeCheckKind::from_annotation_target(target.to_error_target(tname)),
              std::nullopt,
              {}};
        });
        // After a mismatch the annotation's type takes the value's place in the conversion below.
        ty = *a->annotation.ty;
      }
    }
    return as_type_alias(s, name, TypeAliasStyle::Scoped, std::move(ty), *b.expr, errors);
  }
  }
  return TypeAlias::new_(name, Type::any_error(), TypeAliasStyle::Scoped);
}

// Turns the inferred value into an alias in three steps: the syntax check, the conversion from
// value to type, and the check that the type may stand in an alias. Failing any of them gives an
// alias holding an error type, never a missing result.
TypeAlias as_type_alias(AnswersSolver &s, Name name, TypeAliasStyle style, Type ty,
                        const py::Expr &expr, error::ErrorCollector &errors) {
  if (!has_valid_annotation_syntax(s, expr, errors)) {
    return TypeAlias::new_(std::move(name), Type::any_error(), style);
  }
  std::vector<Type> metadata;
  // The metadata and the copy for the message are both taken now because `ty` is moved into the
  // conversion.
  if (const auto *a = ty.get_if<TypeKind::Annotated>()) metadata = a->metadata;
  Type shown = ty;
  std::optional<Type> converted = untype_opt_with_context(s, std::move(ty), expr.range(),
                                                          TypeVarUseContext::ordinary(), errors);
  if (!converted) {
    errors
        .builder(expr.range(), ErrorKind::InvalidTypeAlias,
                 fmt::format("Expected `{}` to be a type alias, got `{}`", name.view(),
                             display_string(s.solver().for_display(std::move(shown)))))
        .emit();
    return TypeAlias::new_(std::move(name), Type::any_error(), style);
  }
  Type valid = validate_type_form(s, std::move(*converted), expr.range(),
                                  TypeFormContext::of(TypeFormContextKind::TypeAliasValue), errors);
  // The error type is stored without a `type[...]` layer, because `wrap_type_alias` recognises a
  // failed alias by finding it directly.
  if (valid.is_any() && valid.any_style() == AnyStyle::Error) {
    return TypeAlias::new_(std::move(name), std::move(valid), style);
  }
  // These are the two shapes later code unpacks: `type[X]` for a plain value, and `Annotated`
  // around X itself when there is metadata.
  Type value =
      metadata.empty()
          ? s.solver().heap().mk_type_of(std::move(valid))
          : Type::make<TypeKind::Annotated>(Annotated{std::move(valid), std::move(metadata)});
  return TypeAlias::new_(std::move(name), std::move(value), style);
}

// Works in a fixed order: reject cycles, find the parameters for the alias's kind, check that
// legacy variables are in scope, then validate the parameters and make the alias generic over
// them. An error type or a cycle returns early, without an alias type.
Type wrap_type_alias(AnswersSolver &s, TypeAlias alias, const Name &name,
                     const binding::TypeAliasParams &params, bool recursive,
                     Idx<binding::KeyTypeAlias> idx, py::TextRange range,
                     error::ErrorCollector &errors) {
  if (alias.ty.is_any() && alias.ty.any_style() == AnyStyle::Error) return alias.ty;
  // `AliasExpansion` adds to this list. With `type A = B` and `type B = B`, checking A expands B
  // once, meets B again and adds its name, so the leftover reference to B is seen as a cycle of A.
  std::vector<Name> self_names{alias.name};
  if (alias.ty.is(TypeKind::Type)) {
    // Aliases of this module that the value names are looked through, so that a cycle through
    // them (`type A = B`, `type B = A`) is one too; the alias keeps its written value.
    std::optional<Type> expanded;
    if (recursive && mentions_same_module_alias(s, alias.ty.wrapped())) {
      expanded = alias.ty.wrapped();
      AliasExpansion e{s, {s.bindings().idx_to_key(idx).index}, self_names};
      e.expand(*expanded);
    }
    const Type &l = expanded ? *expanded : alias.ty.wrapped();
    bool cycle = false;
    std::vector<const Type *> members;
    flatten_union_members(l, members);
    for (const Type *m : members) {
      // One bare reference among the union members is enough: `int | A` is a cycle for A, while
      // `int | list[A]` is not, since there the reference is inside a class.
      if (is_self_ref(*m, self_names)) cycle = true;
    }
    if (const auto *tup = l.get_if<TypeKind::Tuple>()) {
      for (const Type &m : tup->all()) {
        // A direct tuple element counts as well, plain or unpacked, so both `tuple[int, A]` and
        // `tuple[int, *A]` are reported.
        const Type &x = m.is(TypeKind::Unpack) ? m.wrapped() : m;
        if (is_self_ref(x, self_names)) cycle = true;
      }
    }
    if (!cycle) cycle = contains_only_self_ref(l, self_names);
    if (cycle) {
      return error(s, errors, range, ErrorKind::InvalidTypeAlias,
                   fmt::format("Found cyclic self-reference in `{}`", alias.name.view()));
    }
  }
  std::vector<Quantified> tparams;
  using PK = binding::TypeAliasParams::Kind;
  const bool legacy = params.kind == PK::Legacy;
  // The binder's key list is used when there is one. A legacy alias without it falls into the next
  // branch, where the parameters are collected from the value itself.
  if (legacy && params.legacy) {
    tparams = create_legacy_type_params(s, params.legacy->span());
  } else if (params.kind != PK::TypeAliasType) {
    LegacyTypeParamCollector c{s.module().name(), range, {}};
    std::vector<py::TextRange> positions;
    // This rewrites `alias.ty` in place, so the value refers to the very parameters gathered in
    // `c`.
    tvars_to_tparams_for_type_alias(alias.ty, c, positions);
    if (params.kind == PK::Scoped) {
      // A scoped alias declares its parameters itself, so any old-style variable found in its
      // value is undeclared. One report covers them all, and the declared list is still used.
      if (!c.seen.empty()) {
        errors
            .builder(range, ErrorKind::InvalidTypeVar,
                     fmt::format("Type parameters used in `{}` but not declared", name.view()))
            .emit();
      }
      tparams = scoped_type_params(s, params.scoped, errors);
    } else {
      std::vector<size_t> order(c.seen.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      // Parameters follow the order of declaration, not of use. If T is declared at offset 5 and U
      // at 20, `dict[U, T]` gives `seen` as U, T and positions 20, 5; the sorted order is 1, 0, so
      // the parameters are T, U.
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return positions[a].start < positions[b].start; });
      for (size_t i : order) tparams.push_back(c.seen[i].second);
    }
  } else {
    tparams = type_alias_type_params(s, params, range, errors);
  }
  if (legacy) {
    // Whatever the value still mentions outside its own parameter list is reported, but it stays
    // in the value.
    for_each_quantified(alias.ty, [&](const Quantified &q) {
      if (std::find(tparams.begin(), tparams.end(), q) != tparams.end()) return;
      errors
          .builder(range, ErrorKind::InvalidTypeVar,
                   fmt::format("Type variable `{}` is not in scope", q.name.view()))
          .emit();
    });
  }
  Arc<TParams> validated =
      validated_tparams(range, std::move(tparams), TParamsSource::TypeAlias, errors);
  return Forallable(TypeAliasData(std::move(alias))).forall(std::move(validated));
}

// Checks each entry of the declared list and leaves out the bad ones, so one wrong entry does not
// lose the others. The result keeps the declared order.
std::vector<Quantified> type_alias_type_params(AnswersSolver &s,
                                               const binding::TypeAliasParams &params,
                                               py::TextRange range, error::ErrorCollector &errors) {
  // The variables the value uses, as the value refers to them.
  std::vector<Quantified> used = create_legacy_type_params(s, params.legacy_params.span());
  std::vector<Quantified> declared;
  LegacyTypeParamCollector c{s.module().name(), range, {}};
  for (binding::ExprRef e : params.declared_params) {
    Type value = expr_infer(s, *e, errors);
    Type shown = value;
    std::optional<Type> t = untype_opt_with_context(s, std::move(value), e->range(),
                                                    TypeVarUseContext::any_type_var(), errors);
    if (!t) {
      errors
          .builder(e->range(), ErrorKind::NotAType,
                   fmt::format("Expected a type form, got instance of `{}`",
                               display_string(s.solver().for_display(std::move(shown)))))
          .emit();
      continue;
    }
    // An error type is skipped without a further report.
    if (t->is_any() && t->any_style() == AnyStyle::Error) continue;
    std::optional<Quantified> q = c.quantify_type(*t);
    // The entry may already be a parameter and not a raw variable, in which case it is taken as it
    // is.
    if (!q) {
      if (const auto *uq = t->get_if<TypeKind::Quantified>()) q = *uq;
    }
    if (!q) {
      errors
          .builder(e->range(), ErrorKind::InvalidTypeAlias,
                   fmt::format("Expected a type variable, got `{}`", display_string(*t)))
          .emit();
      continue;
    }
    // Duplicates are found by name, and the first one wins.
    const bool duplicate = std::any_of(declared.begin(), declared.end(),
                                       [&](const Quantified &d) { return d.name == q->name; });
    if (duplicate) {
      errors
          .builder(e->range(), ErrorKind::InvalidTypeAlias,
                   fmt::format("Duplicate type variable `{}`", q->name.view()))
          .emit();
      continue;
    }
    // The value refers to a variable through its own lookup; the declared list uses the same
    // parameter so that applying the alias substitutes into the value.
    for (const Quantified &u : used) {
      // For a value `list[T]` with T and U declared, T is swapped for the value's parameter, while
      // U, which the value does not use, keeps the one made by the collector.
      if (u.name == q->name) q = u;
    }
    declared.push_back(std::move(*q));
  }
  // A variable the value uses but the call does not declare is reported at the alias's range and
  // is not added to the result.
  for (const Quantified &u : used) {
    const bool in_scope = std::any_of(declared.begin(), declared.end(),
                                      [&](const Quantified &d) { return d.name == u.name; });
    if (in_scope) continue;
    errors
        .builder(range, ErrorKind::InvalidTypeAlias,
                 fmt::format("Type variable `{}` is out of scope for this `TypeAliasType`",
                             u.name.view()))
        .with_detail("Type parameters must be passed as a tuple literal to the `type_params` "
                     "argument")
        .emit();
  }
  return declared;
}

// Finds the parameters without needing the alias's value. Errors go to a collector that is thrown
// away, since `wrap_type_alias` runs the same helpers with the real one.
Arc<TParams> create_type_alias_params_recursive(AnswersSolver &s,
                                                const binding::TypeAliasParams &params,
                                                py::TextRange range) {
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  std::vector<Quantified> tparams;
  using PK = binding::TypeAliasParams::Kind;
  switch (params.kind) {
  case PK::Scoped:
    tparams = scoped_type_params(s, params.scoped, dropped);
    break;
  case PK::Legacy:
    // Without a key list the parameters could only come from the value, which is not available
    // here, so the list stays empty.
    if (params.legacy) tparams = create_legacy_type_params(s, params.legacy->span());
    break;
  case PK::TypeAliasType:
    tparams = type_alias_type_params(s, params, range, dropped);
    break;
  }
  return validated_tparams(range, std::move(tparams), TParamsSource::TypeAlias, dropped);
}

// Gives the value of a generic alias written without arguments, or nothing when the alias cannot
// be found.
std::optional<Type> bare_alias_value(AnswersSolver &s, const ForallType &alias) {
  std::optional<TypeAlias> found = s.queries().get_type_alias(alias.body.alias());
  if (!found) return std::nullopt;
  Type value = type_alias_value(s, *found);
  if (alias.tparams && !alias.tparams->empty()) {
    // Replaces the alias's parameters in the value, so that none of them is left free in a bare
    // use.
    bare_alias_call_targs(alias.tparams, value).substitute_into_mut(value);
  }
  return value;
}

// An alias held inline is returned directly; a reference is resolved through its module's answers.
// An empty result means that the module gave no answer for the key, and callers must handle it:
// `AliasExpansion` keeps the reference and `untype_alias` falls back to an implicit Any.
std::optional<TypeAlias> SolvingContextAnswers::get_type_alias(const TypeAliasData &alias) {
  if (!alias.is_ref()) return alias.value();
  const TypeAliasRef &ref = alias.ref();
  binding::KeyTypeAlias key{ref.index};
  const TypeAlias *found =
      s_->get_from_module<binding::KeyTypeAlias>(ref.module_name, ref.module_path, key);
  if (found == nullptr) return std::nullopt;
  return *found;
}

Type SolvingContextAnswers::untype_alias(const Type &untyped_alias) {
  const TypeAliasData *data = untyped_alias.get_if<TypeKind::UntypedAlias>();
  if (data == nullptr) data = untyped_alias.get_if<TypeKind::TypeAlias>();
  // A type that is not an alias comes back unchanged, so callers need not test for one first.
  if (data == nullptr) return untyped_alias;
  std::optional<TypeAlias> alias = get_type_alias(*data);
  if (!alias) return Type::any_implicit();
  // Errors from this conversion are dropped, as `as_type_alias` reports on the value where the
  // alias is defined.
  error::ErrorCollector dropped(s_->module(), error::ErrorStyle::Never);
  Type t = untype(*s_, alias->as_type(), py::TextRange{}, dropped);
  // Only a reference can carry arguments. They are substituted after the conversion, so a
  // reference to `list[T]` with the argument `int` gives `list[int]`; without arguments the
  // parameters stay in the result.
  if (data->is_ref() && data->ref().args) data->ref().args->substitute_into_mut(t);
  return t;
}

} // namespace torvane::alt
