// Reachability: the static truth value of branch tests as far as declarations fix it, and
// the checks that report code that can never run (after diverging statements, behind decided
// branch tests, in `except` clauses that earlier clauses already cover).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/expr_ops.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"
#include "lib/alt/type_form/type_form_queries.h"

#include "types/normalize.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

const py::Expr &without_star(const py::Expr &e) {
  return e.is<py::ExprStarred>() ? e.as<py::ExprStarred>().value : e;
}

// Whether a caught value's type denotes class objects: a class object, or a fixed-length
// tuple of them. A value of type `type[C]` (a parameter, a call's result) may hold a subclass
// of C, so it does not catch every C.
bool denotes_class_objects(const Type &t) {
  if (t.is(TypeKind::ClassDef)) return true;
  if (const Tuple *tup = t.get_if<TypeKind::Tuple>(); tup && tup->is_concrete()) {
    for (const Type &e : tup->elements()) {
      if (!denotes_class_objects(e)) return false;
    }
    return true;
  }
  return false;
}

// The truth of a value of a declared type: the type's own truthiness (a TypedDict with a
// required key, literals, a `__bool__` declared to return a literal), withdrawn when a member's
// `__bool__` has an inferred return type, since inferred types never decide a branch.
std::optional<bool> declared_type_bool_value(AnswersSolver &s, const Type &t) {
  std::optional<bool> v = as_bool(s, t);
  if (!v) return v;
  for (const Type &m : into_unions(t)) {
    if (!m.is(TypeKind::ClassType)) continue;
    error::ErrorCollector quiet = discarding_collector(s);
    std::optional<Type> method =
        type_of_magic_dunder_attr(s, m, Name("__bool__"), py::TextRange{}, quiet);
    if (!method) continue;
    if (const FuncMetadata *md = toplevel_func_metadata(*method);
        md != nullptr && md->flags.is_return_inferred) {
      return std::nullopt;
    }
  }
  return v;
}

// Whether a function-like type declares its return type: an inferred one never decides a
// branch, since a later edit of the body could change it.
bool return_is_declared(const Type &t) {
  const FuncMetadata *md = toplevel_func_metadata(t);
  return md != nullptr && !md->flags.is_return_inferred;
}

// Whether a class member's type is fixed by a declaration rather than inferred from what is
// assigned to it.
bool member_is_declared(AnswersSolver &s, const ClassField &field) {
  using K = ClassFieldInner::Kind;
  const ClassFieldInner &inner = field.inner();
  switch (inner.kind()) {
  case K::Property:
    return return_is_declared(inner.ty);
  case K::Descriptor: {
    const std::optional<Descriptor> &d = inner.descriptor_info;
    if (!d || !d->getter) return inner.annotation.has_value();
    std::optional<WithDefiningClass> get = get_class_member(s, d->cls.cls(), Name("__get__"));
    if (!get) return false;
    const Type &ty = get->field().ty();
    return toplevel_func_metadata(ty) == nullptr || return_is_declared(ty);
  }
  case K::ClassAttribute:
  case K::InstanceAttribute:
    return inner.annotation.has_value();
  case K::ProxyMethod:
    return true;
  case K::Method:
  case K::NestedClass:
    return false;
  }
  return false;
}

// The truth of `base.attr` as declarations fix it: every class the base may be an instance
// (or the class object) of must have a declared member of that name. Module attributes are not
// decided: whether an export is settled is not read here, so they stay unknown.
std::optional<bool> declared_attribute_bool_value(AnswersSolver &s, const py::ExprAttribute &attr,
                                                  error::ErrorCollector &dropped) {
  Type base = expr_infer(s, attr.value, dropped);
  std::optional<AttributeBase> bases = as_attribute_base(s, base);
  if (!bases || bases->empty()) return std::nullopt;
  std::vector<Class> classes;
  for (const AttributeBase1 &b : *bases) {
    using BK = AttributeBase1::Kind;
    switch (b.kind) {
    case BK::ClassInstance:
    case BK::SelfType:
      classes.push_back(b.cls->cls());
      break;
    case BK::ClassObject:
      classes.push_back(b.class_base->class_object().cls());
      break;
    case BK::EnumLiteral:
      classes.push_back((*b.enum_member).cls.cls());
      break;
    default:
      return std::nullopt;
    }
  }
  const Name &name = attr.attr.id;
  for (const Class &cls : classes) {
    // An enum member's value is whatever its definition assigns, declared or not.
    if ((name == "_value_" || name == "value") && class_metadata(s, cls)->enum_metadata) {
      return std::nullopt;
    }
  }
  for (const Class &cls : classes) {
    std::optional<WithDefiningClass> member = get_class_member(s, cls, name);
    if (!member || !member_is_declared(s, member->field())) return std::nullopt;
  }
  return declared_type_bool_value(s, type_of_attr_get(s, base, name, attr.range, dropped));
}

} // namespace

std::optional<bool> declared_bool_value(AnswersSolver &s, const py::Expr &test) {
  error::ErrorCollector dropped = discarding_collector(s);
  // The value of one sub-expression; unknown (none) for every form not decided here.
  auto value_of = [&](const auto &self, const py::Expr &e) -> std::optional<bool> {
    auto value = [&](const py::Expr &x) { return self(self, x); };
    switch (e.kind()) {
    case py::ExprKind::BoolOp: {
      const auto &b = e.as<py::ExprBoolOp>();
      const bool is_and = b.op == py::BoolOp::And;
      bool all_known = true;
      for (const py::Expr &operand : b.values) {
        std::optional<bool> v = value(operand);
        if (!v) {
          all_known = false;
        } else if (*v != is_and) {
          return *v;
        }
      }
      if (all_known) return is_and;
      return std::nullopt;
    }
    case py::ExprKind::Named:
      return value(e.as<py::ExprNamed>().value);
    case py::ExprKind::UnaryOp: {
      const auto &u = e.as<py::ExprUnaryOp>();
      if (u.op != py::UnaryOp::Not) return std::nullopt;
      if (std::optional<bool> v = value(u.operand)) return !*v;
      return std::nullopt;
    }
    case py::ExprKind::StringLiteral:
    case py::ExprKind::BytesLiteral:
    case py::ExprKind::NumberLiteral:
    case py::ExprKind::BooleanLiteral:
    case py::ExprKind::NoneLiteral:
    case py::ExprKind::EllipsisLiteral:
      // A literal's own type decides; literals of classes with inferred `__bool__` methods do
      // not occur among the built-in literal classes.
      return declared_type_bool_value(s, expr_infer(s, e, dropped));
    case py::ExprKind::Name:
      return declared_name_bool_value(s, e.as<py::ExprName>(), value);
    case py::ExprKind::Call:
      return declared_call_bool_value(s, e, dropped);
    case py::ExprKind::Attribute:
      return declared_attribute_bool_value(s, e.as<py::ExprAttribute>(), dropped);
    default:
      return std::nullopt;
    }
  };
  return value_of(value_of, test);
}

bool name_chosen_by_environment(AnswersSolver &s, const py::ExprName &name) {
  std::optional<binding::NameId> id = s.bindings().names().find(name.id);
  return id && s.bindings().environment_names().contains(*id);
}

std::optional<bool>
declared_name_bool_value(AnswersSolver &s, const py::ExprName &name,
                         FunctionRef<std::optional<bool>(const py::Expr &)> value) {
  if (!s.bindings().key_to_idx_hashed_opt(
          Hashed<const binding::Key &>(binding::Key::bound_name(name.range)))) {
    return std::nullopt;
  }
  if (name_chosen_by_environment(s, name)) return std::nullopt;
  const Idx<binding::Key> def = binding_before_narrowing(s, name.range);
  const binding::Binding &b = s.bindings().get(def);
  using BK = binding::BindingKind;
  switch (b.kind()) {
  case BK::AnnotatedType:
    return declared_type_bool_value(s, s.get_idx(def)->ty);
  case BK::NameAssign: {
    const auto &na = b.payload<binding::NameAssignData>();
    if (!na.annotation) return std::nullopt;
    const AnnotationWithTarget &ann = *s.get_idx(na.annotation->second);
    if (ann.annotation.ty) return declared_type_bool_value(s, s.get_idx(def)->ty);
    // A bare `Final` keeps the value it is declared with.
    const auto &qs = ann.annotation.qualifiers;
    if (std::find(qs.begin(), qs.end(), Qualifier::Final) != qs.end()) return value(*na.expr);
    return std::nullopt;
  }
  case BK::FunctionParameter: {
    const auto &p = b.payload<binding::FunctionParameterData>();
    if (!p.annotated || p.target.kind != binding::AnnotationTarget::Kind::Param) {
      return std::nullopt;
    }
    return declared_type_bool_value(s, s.get_idx(def)->ty);
  }
  default:
    // The static truth of functions, classes and aliases needs their `__bool__` and
    // metaclass, and imports whether the export is settled; until those are read here they
    // stay unknown (and are not forced, which could close a cycle through the test).
    return std::nullopt;
  }
}

std::optional<bool> declared_call_bool_value(AnswersSolver &s, const py::Expr &e,
                                             error::ErrorCollector &dropped) {
  const py::ExprCall &call = e.as<py::ExprCall>();
  if (const py::ExprName *callee = call.func.dyn<py::ExprName>()) {
    if (name_chosen_by_environment(s, *callee)) return std::nullopt;
  }
  Type callee = expr_infer(s, call.func, dropped);
  bool has_signatures = false;
  bool some_signature_decides = false;
  for (const Type &m : into_unions(callee)) {
    Type target = m;
    if (m.is(TypeKind::ClassType) || m.is(TypeKind::Quantified) || m.is(TypeKind::SelfType)) {
      std::optional<Type> call_attr =
          type_of_magic_dunder_attr(s, m, Name("__call__"), call.range, dropped);
      if (!call_attr) return std::nullopt;
      target = std::move(*call_attr);
    }
    if (const FuncMetadata *md = toplevel_func_metadata(target)) {
      if (md->flags.is_return_inferred) return std::nullopt;
    }
    toplevel_callable_signatures(target, [&](const Callable &c, const Arc<TParams> *) {
      has_signatures = true;
      if (contains_type_variable(c.ret) || declared_type_bool_value(s, c.ret).has_value())
        some_signature_decides = true;
    });
  }
  // A signature whose declared result decides nothing (a plain `bool`) makes the call unknown
  // without inferring it.
  if (has_signatures && !some_signature_decides) return std::nullopt;
  return declared_type_bool_value(s, expr_infer(s, e, dropped));
}

void check_branch_suite_reachability(AnswersSolver &s,
                                     std::span<const binding::BranchSuite> branches,
                                     error::ErrorCollector &errors) {
  std::optional<bool> first_reachable;
  std::optional<Idx<binding::Key>> last_test;
  for (const binding::BranchSuite &branch : branches) {
    bool runs_when = true;
    if (branch.test) {
      const binding::Binding &b = s.bindings().get(*branch.test);
      if (b.kind() != binding::BindingKind::BranchTest) {
        TORVANE_FATAL("internal error: entered unreachable code: a branch test is bound as {}",
                      binding::binding_kind_name(b.kind()));
      }
      (void)check_bool_expr(s, *b.payload<binding::BranchTestData>().test, errors);
      if (!first_reachable) first_reachable = !s.get_idx(*branch.test)->ty.is(TypeKind::Never);
      last_test = *branch.test;
      if (!branch.range) continue;
    } else {
      if (!branch.range || !last_test) continue;
      runs_when = false;
    }
    if (first_reachable.value_or(false) && suite_dead_by_test(s, *last_test, runs_when)) {
      errors.builder(*branch.range, ErrorKind::Unreachable, "This code is unreachable").emit();
    }
  }
}

void check_gated_suite_reachability(AnswersSolver &s, const binding::GatedSuiteReachabilityData &d,
                                    error::ErrorCollector &errors) {
  using G = binding::GateCondition::Kind;
  for (const binding::SuiteGate &gate : d.gates) {
    bool holds = false;
    switch (gate.condition.kind) {
    case G::ManagerSuppresses:
      holds = true;
      for (Idx<binding::Key> k : gate.condition.contexts) {
        Type manager = s.get_idx(k)->ty;
        if (!context_manager_definitely_does_not_suppress(s, manager, gate.condition.is_async)) {
          holds = false;
          break;
        }
      }
      break;
    case G::ExpressionReturns: {
      Idx<binding::Key> k = *gate.condition.result;
      holds = s.get_idx(k)->ty.is(TypeKind::Never) && statement_is_a_diverging_call(s, k);
      break;
    }
    case G::SomePathReturns:
      for (const binding::List<binding::LastPath> &group : gate.condition.last_exprs.span()) {
        bool all = true;
        for (const binding::LastPath &path : group.span()) {
          if (!last_path_diverges(s, path, true)) {
            all = false;
            break;
          }
        }
        if (all) {
          holds = true;
          break;
        }
      }
      break;
    }
    if (holds) {
      errors
          .builder(py::TextRange{gate.start, d.end}, ErrorKind::Unreachable,
                   "This code is unreachable")
          .emit();
      return;
    }
  }
}

void check_except_clause_reachability(AnswersSolver &s,
                                      const binding::ExceptClauseReachabilityData &d,
                                      error::ErrorCollector &errors) {
  const Type base = s.stdlib().plain_type(Stdlib::Row::base_exception);
  // The strict test: not Any, not a type that only Never fits, and assignable.
  auto strictly_assignable = [&](const Type &t, const Type &want) {
    if (t.is(TypeKind::Any)) return false;
    if (!t.is(TypeKind::Never) && is_assignable_quietly(s, t, Type::never())) return false;
    return is_assignable_quietly(s, t, want);
  };
  struct Entry {
    Type ty;
    py::TextRange range;
    bool adds;
  };
  std::vector<Entry> entries;
  if (d.catches.everything) {
    entries.push_back(Entry{base, d.range, true});
  } else {
    for (Idx<binding::Key> k : d.catches.classes) {
      Type t = s.get_idx(k)->ty;
      if (!strictly_assignable(t, base)) return;
      const binding::Binding &b = s.bindings().get(k);
      bool adds = false;
      if (b.kind() == binding::BindingKind::ExceptionClass) {
        error::ErrorCollector dropped = discarding_collector(s);
        Type caught = s.thread_state().without_tracing(
            [&] { return expr_infer(s, without_star(*b.expr_value()), dropped); });
        adds = denotes_class_objects(caught);
      }
      entries.push_back(Entry{std::move(t), s.bindings().idx_to_key(k).range(), adds});
    }
  }
  std::vector<Type> earlier;
  for (Idx<binding::Key> k : d.preceding) {
    const binding::Binding &b = s.bindings().get(k);
    if (b.kind() != binding::BindingKind::ExceptionClass) continue;
    error::ErrorCollector dropped = discarding_collector(s);
    Type caught = s.thread_state().without_tracing(
        [&] { return expr_infer(s, without_star(*b.expr_value()), dropped); });
    if (!denotes_class_objects(caught)) continue;
    Type t = s.get_idx(k)->ty;
    if (strictly_assignable(t, base)) earlier.push_back(std::move(t));
  }
  Type caught_before = s.solver().unions(earlier, &s.queries());
  std::vector<size_t> already;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    if (!caught_before.is(TypeKind::Never) && !e.ty.is(TypeKind::Never) &&
        is_assignable_quietly(s, e.ty, caught_before)) {
      already.push_back(i);
    }
    if (e.adds) caught_before = s.solver().unions({caught_before, e.ty}, &s.queries());
  }
  if (already.empty()) return;
  const std::string_view keyword = d.is_star ? "except*" : "except";
  if (already.size() == entries.size()) {
    std::vector<Type> all;
    for (const Entry &e : entries) all.push_back(e.ty);
    Type u = s.solver().unions(std::move(all), &s.queries());
    for (const Type &t : earlier) {
      if (is_assignable_quietly(s, u, t)) {
        errors
            .builder(d.range, ErrorKind::UnreachableExceptClause,
                     fmt::format("This `{}` clause is unreachable, because an earlier clause "
                                 "already catches `{}`",
                                 keyword, display_string(s.solver().for_display(t))))
            .emit();
        return;
      }
    }
    errors
        .builder(d.range, ErrorKind::UnreachableExceptClause,
                 fmt::format("This `{}` clause is unreachable, because earlier clauses already "
                             "catch every exception it matches",
                             keyword))
        .emit();
    return;
  }
  for (size_t i : already) {
    errors
        .builder(entries[i].range, ErrorKind::UnreachableExceptClause,
                 fmt::format("`{}` is already caught earlier in this `try` statement, so it never "
                             "matches here",
                             display_string(s.solver().for_display(entries[i].ty))))
        .emit();
  }
}

} // namespace torvane::alt
