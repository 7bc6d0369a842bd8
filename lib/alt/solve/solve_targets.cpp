// Assignments to subscripts and `del` statements: the check of the container operation, and
// what the root name of the target knows afterwards. An item assigned through a subscript is
// remembered only where reading it back is known to give what was written: every class in the
// container's type must have symmetric item access (its `__getitem__` returns what its
// `__setitem__` accepts); otherwise the assignment forgets what was known at the target.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/expr_operator_calls.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/solve/family_solve.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"
#include "lib/alt/types/error_context_fn.h"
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
  if (e.is<py::ExprNumberLiteral>()) return e.as<py::ExprNumberLiteral>().value.as_int64();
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

// Whether reading an item of `member` back gives what a write stored: `Any` may do anything, a
// class instance says so by its subscript symmetry, and other kinds do not stand in the way.
bool has_symmetric_item_access(AnswersSolver &s, const Type &member) {
  if (member.is_any()) return false;
  const ClassType *instance = member.get_if<TypeKind::ClassType>();
  if (!instance) return true;
  const Class &cls = instance->cls();
  const bool *symmetric = s.get_from_class(cls, binding::KeyClassSubscriptSymmetry{cls.index()});
  return symmetric && *symmetric;
}

// Writes `value` as it is at `index` of `member` by one call of `__setitem__`, reporting into
// `attempt`; whether the write takes it so. What the call traced for the editor is kept only
// then: otherwise the caller writes again with the value read against what the write expects.
bool write_item_as_is(AnswersSolver &s, const Type &member, const Type &index, const Type &value,
                      py::TextRange range, error::ErrorCollector &attempt,
                      const ErrorContextFn &context) {
  ThreadState &ts = s.thread_state();
  const bool tracing = ts.has_trace_sink();
  if (tracing) ts.install_trace_sink();
  const Type args[] = {index, value};
  (void)call_method_in_context(s, member, Name("__setitem__"), range, args, attempt, context);
  const bool accepted = !attempt.has_hard();
  if (tracing) {
    std::optional<TraceSideEffects> traced = ts.take_trace_sink();
    if (accepted && traced) ts.replay_traces(*traced);
  }
  return accepted;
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

// The key a literal string index names.
static std::optional<std::string> literal_key_name(const Type &index) {
  if (const Literal *lit = index.get_if<TypeKind::Literal>(); lit && lit->value.is_str()) {
    return std::string(lit->value.as_str());
  }
  return std::nullopt;
}

// "TypedDict `Name`", or "dict" for an anonymous typed dict, with the kind of a missing key.
static std::pair<std::string, ErrorKind> typed_dict_subject(const TypedDict &td) {
  if (td.is_anonymous()) return {"dict", ErrorKind::BadIndex};
  return {fmt::format("TypedDict `{}`", td.name()), ErrorKind::BadTypedDictKey};
}

std::optional<Type> check_assign_to_typed_dict_key(AnswersSolver &s, const TypedDict &td,
                                                   const Type &index,
                                                   const std::optional<Type> &solved,
                                                   const binding::ExprOrBinding &value,
                                                   const py::ExprSubscript &sub,
                                                   error::ErrorCollector &errors) {
  const py::TextRange key_range = sub.slice.range();
  std::optional<std::string> key = literal_key_name(index);
  if (!key) {
    if (!is_assignable_quietly(s, index, s.stdlib().plain_type(Stdlib::Row::str)))
      return std::nullopt;
    std::optional<Type> common = s.queries().get_typed_dict_value_type_as_builtins_dict(td);
    if (!common) return std::nullopt;
    return check_assign_to_typed_dict_field(s, td, std::nullopt, *common, false, solved, value,
                                            key_range, sub.range, errors);
  }
  if (std::optional<TypedDictField> field =
          s.queries().instantiate_typed_dict_field(td, Name(*key))) {
    return check_assign_to_typed_dict_field(s, td, key, field->ty,
                                            field->read_only_reason.has_value(), solved, value,
                                            key_range, sub.range, errors);
  }
  // A dict built from a display takes other string keys of its value type.
  ExtraItems extra = s.queries().typed_dict_extra_items(td);
  if (extra.kind() == ExtraItems::Kind::Extra) {
    // A read-only refusal names what is read-only: the extra items, not the key written.
    const bool read_only = extra.extra_item().read_only;
    return check_assign_to_typed_dict_field(s, td, read_only ? std::nullopt : key,
                                            extra.extra_item().ty, read_only, solved, value,
                                            key_range, sub.range, errors);
  }
  auto [what, kind] = typed_dict_subject(td);
  errors.builder(key_range, kind, fmt::format("{} does not have key `{}`", what, *key)).emit();
  if (!solved) (void)expr_infer(s, *value.as_expr(), errors);
  return Type::any_error();
}

Type check_assign_to_typed_dict_field(AnswersSolver &s, const TypedDict &td,
                                      const std::optional<std::string> &key, const Type &field_ty,
                                      bool read_only, const std::optional<Type> &solved,
                                      const binding::ExprOrBinding &value, py::TextRange key_range,
                                      py::TextRange, error::ErrorCollector &errors) {
  if (read_only) {
    const std::string what = key ? fmt::format("Key `{}`", *key) : std::string("`extra_items`");
    errors
        .builder(key_range, ErrorKind::ReadOnly,
                 fmt::format("{} in TypedDict `{}` is read-only", what, td.name()))
        .emit();
    if (!solved) (void)expr_infer(s, *value.as_expr(), errors);
    return Type::any_error();
  }
  auto context = [&] {
    return error::TypeCheckContext{
        error::TypeCheckKind{error::TypeCheckKind::TypedDictKey{td.is_anonymous(), key}},
        std::nullopt,
        {}};
  };
  if (solved) return check_and_return_type(s, *solved, field_ty, key_range, errors, context);
  return expr_check(s, *value.as_expr(), &field_ty, context, errors);
}

bool check_delete_typed_dict_key(AnswersSolver &s, const TypedDict &td, const Type &index,
                                 const py::ExprSubscript &sub, error::ErrorCollector &errors) {
  const py::TextRange key_range = sub.slice.range();
  std::optional<std::string> key = literal_key_name(index);
  if (!key) {
    return is_assignable_quietly(s, index, s.stdlib().plain_type(Stdlib::Row::str)) &&
           s.queries().get_typed_dict_value_type_as_builtins_dict(td).has_value();
  }
  auto may_not_delete = [&] {
    errors
        .builder(key_range, ErrorKind::UnsupportedDelete,
                 fmt::format("Key `{}` in TypedDict `{}` may not be deleted", *key, td.name()))
        .emit();
  };
  if (std::optional<TypedDictField> field =
          s.queries().instantiate_typed_dict_field(td, Name(*key))) {
    if (field->required || field->read_only_reason) may_not_delete();
    return true;
  }
  ExtraItems extra = s.queries().typed_dict_extra_items(td);
  if (extra.kind() == ExtraItems::Kind::Extra) {
    if (extra.extra_item().read_only) may_not_delete();
    return true;
  }
  auto [what, kind] = typed_dict_subject(td);
  errors.builder(key_range, kind, fmt::format("{} does not have key `{}`", what, *key)).emit();
  return true;
}

TypeInfo binding_to_type_info_assign_to_subscript(AnswersSolver &s, Idx<binding::Key> idx,
                                                  const binding::AssignToSubscriptData &d,
                                                  py::TextRange range,
                                                  error::ErrorCollector &errors) {
  const py::ExprSubscript &sub = *d.subscript;
  Type base = expr_infer(s, sub.value, errors);
  Type index = expr_infer(s, sub.slice, errors);
  // A value given as a binding is solved once. An expression is read on its own; where the
  // container does not take it as it is, it is read again against what the write expects (a
  // typed dict's field, the value parameter of `__setitem__`), and what is stored is then not
  // known.
  std::optional<Type> solved;
  if (!d.value.is_expr())
    solved = binding_to_type_info(s, idx, d.value.as_binding(), range, errors).ty;
  std::optional<Type> alone;
  error::ErrorCollector value_errors = error::ErrorCollector::local_attempt_like(errors);
  bool value_errors_kept = false;
  s.solver().expand_mut(base);
  std::vector<Type> results;
  bool symmetric = true;
  for (const Type &member : into_unions(base)) {
    if (member.is(TypeKind::Never)) continue;
    symmetric = symmetric && has_symmetric_item_access(s, member);
    if (const TypedDict *td = member.get_if<TypeKind::TypedDict>()) {
      if (std::optional<Type> held =
              check_assign_to_typed_dict_key(s, *td, index, solved, d.value, sub, errors)) {
        results.push_back(std::move(*held));
        continue;
      }
    }
    const ErrorContextFn context = [&] {
      return error::ErrorContext{error::ErrorContext::SetItem{s.solver().for_display(member)}};
    };
    if (solved) {
      const Type args[] = {index, *solved};
      (void)call_method_in_context(s, member, Name("__setitem__"), sub.range, args, errors,
                                   context);
      results.push_back(*solved);
      continue;
    }
    if (!alone) alone = expr_infer(s, *d.value.as_expr(), value_errors);
    error::ErrorCollector attempt = error::ErrorCollector::local_attempt_like(errors);
    if (write_item_as_is(s, member, index, *alone, sub.range, attempt, context)) {
      if (!value_errors_kept) {
        errors.extend_from(value_errors);
        value_errors_kept = true;
      }
      errors.extend_from(attempt);
      results.push_back(*alone);
      continue;
    }
    const CallArg args[] = {CallArg::arg(CallValue::of_type(index, sub.range)),
                            CallArg::arg(CallValue::of_expr(*d.value.as_expr()))};
    (void)call_method_with_args_in_context(s, member, Name("__setitem__"), sub.range, args, errors,
                                           context);
    symmetric = false;
  }
  // What the item holds afterwards is known only where reading it back gives what was written.
  std::optional<Type> narrowed;
  if (symmetric && !results.empty()) {
    Type held = s.solver().unions(std::move(results), &s.queries());
    s.solver().expand_mut(held);
    if (!held.is_any()) narrowed = std::move(held);
  }
  TargetChain tc;
  subscript_chain_of(sub, tc);
  return update_target_chain(s, tc, narrowed);
}

void populate_dict_literal_facets(AnswersSolver &s, TypeInfo &info, std::vector<FacetKind> &path,
                                  const py::Expr &e) {
  const py::ExprDict *dict = e.dyn<py::ExprDict>();
  if (dict == nullptr) return;
  for (const py::DictItem &item : dict->items) {
    // `**` items have no key; keys other than string literals name nothing known.
    if (!item.key || !item.key.is<py::ExprStringLiteral>()) continue;
    path.push_back(FacetKind::key(std::string(item.key.as<py::ExprStringLiteral>().to_str())));
    // The value was already inferred (and reported, and traced) as part of the literal.
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    Type value = s.thread_state().without_tracing([&] {
      Type ty = expr_infer(s, item.value, dropped);
      pin_all_placeholder_types(s, ty, item.value.range(), dropped);
      return ty;
    });
    s.solver().expand_mut(value);
    if (!info.facets) info.facets = Box<NarrowedFacets>(NarrowedFacets());
    info.facets->ensure_completion_path(path.front(), std::span(path).subspan(1), value);
    populate_dict_literal_facets(s, info, path, item.value);
    path.pop_back();
  }
}

namespace {

// Whether the write of `x.a += v` would only repeat what its read reported: the read of the
// attribute failed, so the operation gave an error's type, and the write of a missing attribute
// is the same mistake.
bool is_failed_update_of_missing_attribute(AnswersSolver &s,
                                           const binding::AssignToAttributeData &d,
                                           const std::optional<Type> &value) {
  if (d.value.is_expr() || d.value.as_binding().kind() != binding::BindingKind::AugAssign)
    return false;
  if (!value || !value->is_any() || value->any_style() != AnyStyle::Error) return false;
  error::ErrorCollector read_errors = error::ErrorCollector::local_probe(s.module());
  (void)expr_infer(s, d.value.as_binding().aug_assign_stmt().target, read_errors);
  return read_errors.has_hard();
}

} // namespace

TypeInfo binding_to_type_info_assign_to_attribute(AnswersSolver &s, Idx<binding::Key> idx,
                                                  const binding::AssignToAttributeData &d,
                                                  py::TextRange range,
                                                  error::ErrorCollector &errors) {
  const py::ExprAttribute &target = *d.attr;
  Type base = expr_infer(s, target.value, errors);
  const Name name(target.attr.id);
  record_attribute_definition_index(s, base, name, target.attr.range, false);
  std::optional<Type> value_ty;
  if (!d.value.is_expr()) {
    value_ty = binding_to_type_info(s, idx, d.value.as_binding(), range, errors).ty;
  }
  // A value written as an expression is inferred by the write, with the attribute's declared
  // type as its hint.
  const AttrValue value =
      value_ty ? AttrValue::of_type(*value_ty, range) : AttrValue::of_expr(*d.value.as_expr());
  std::optional<Type> narrowed;
  if (!is_failed_update_of_missing_attribute(s, d, value_ty)) {
    narrowed = check_attr_set_and_infer_narrow(s, base, name, value, d.allow_assign_to_final,
                                               target.range, errors);
  }
  TargetChain tc;
  attribute_chain_of(target, tc);
  return update_target_chain(s, tc, narrowed);
}

TypeInfo binding_to_type_info_delete_attribute(AnswersSolver &s, const py::ExprAttribute &target,
                                               error::ErrorCollector &errors) {
  const Name name(target.attr.id);
  TypeInfo base_info = expr_infer_type_info(s, target.value, errors);
  record_attribute_definition_index(s, base_info.ty, name, target.attr.range, false);
  // An attribute an earlier narrowing recorded as present is not reported as missing.
  bool may_report_missing = true;
  if (base_info.facets) {
    if (const NarrowedFacet *f = base_info.facets->get(FacetKind::attribute(name))) {
      const bool nested = f->kind() != NarrowedFacet::Kind::Leaf && !f->facets().empty();
      const bool present = f->kind() == NarrowedFacet::Kind::WithoutRoot && f->present();
      may_report_missing = !nested && !present;
    }
  }
  std::optional<AttributeBase> bases = as_attribute_base(s, base_info.ty);
  if (!bases) {
    report_attr_internal_error(s, InternalError{base_info.ty}, errors, target.range, name,
                               "Answers::solve_expectation::Delete");
  } else {
    LookupResult result = lookup_attr_static(s, *bases, name);
    add_getattr_fallback(s, name, result);
    for (NotFoundOn &miss : result.not_found) {
      check_delattr(s, *bases, name,
                    may_report_missing ? std::optional<NotFoundOn>(std::move(miss)) : std::nullopt,
                    target.range, errors);
    }
    for (const InternalError &e : result.internal_error) {
      report_attr_internal_error(s, e, errors, target.range, name,
                                 "Answers::solve_expectation::Delete");
    }
    for (const FoundAttribute &f : result.found) {
      switch (f.attr.kind) {
      case Attribute::Kind::ClassAttribute:
        if (f.attr.class_attr)
          check_class_attr_delete(s, *f.attr.class_attr, name, target.range, errors);
        break;
      case Attribute::Kind::Simple:
        break;
      case Attribute::Kind::GetAttr:
      case Attribute::Kind::ModuleFallback:
        check_delattr(s, *bases, name, may_report_missing ? f.attr.not_found : std::nullopt,
                      target.range, errors);
        break;
      }
    }
  }
  TargetChain tc;
  attribute_chain_of(target, tc);
  if (!tc.root) return TypeInfo(Type::any_implicit());
  return update_target_chain(s, tc, std::nullopt);
}

TypeInfo binding_to_type_info_delete(AnswersSolver &s, const py::Expr &target,
                                     error::ErrorCollector &errors) {
  if (target.is<py::ExprName>()) {
    (void)expr_infer(s, target, errors);
    return TypeInfo(Type::any_implicit());
  }
  if (target.is<py::ExprSubscript>()) {
    const auto &sub = target.as<py::ExprSubscript>();
    Type base = expr_infer(s, sub.value, errors);
    Type index = expr_infer(s, sub.slice, errors);
    s.solver().expand_mut(base);
    for (const Type &member : into_unions(base)) {
      if (member.is(TypeKind::Never)) continue;
      if (const TypedDict *td = member.get_if<TypeKind::TypedDict>()) {
        if (check_delete_typed_dict_key(s, *td, index, sub, errors)) continue;
      }
      const Type args[] = {index};
      const ErrorContextFn context = [&] {
        return error::ErrorContext{error::ErrorContext::DelItem{s.solver().for_display(member)}};
      };
      (void)call_method_in_context(s, member, Name("__delitem__"), sub.range, args, errors,
                                   context);
    }
    return TypeInfo(Type::any_implicit());
  }
  if (target.is<py::ExprAttribute>()) {
    return binding_to_type_info_delete_attribute(s, target.as<py::ExprAttribute>(), errors);
  }
  errors.builder(target.range(), ErrorKind::UnsupportedDelete, "Invalid target for `del`").emit();
  return TypeInfo(Type::any_implicit());
}

} // namespace torvane::alt
