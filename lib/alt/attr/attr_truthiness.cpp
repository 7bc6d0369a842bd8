// Values used as booleans: every member of the type needs a usable `__bool__` (a callable that
// does not declare `Never` as its return), and a class whose instances define none of the
// members that can change truthiness is always truthy.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_members.h"

#include "types/display.h"
#include "types/function.h"
#include "types/type_ops.h"
#include "types/typed_dict.h"

#include <fmt/format.h>

namespace torvane::alt {

// The return value and the reported errors are separate answers. The result says whether every
// member has a `__bool__`; one that is not callable, or that returns `Never`, is reported but
// still counts as present. For `Never` itself the walk visits nothing, so the result is true.
bool check_dunder_bool_is_callable_inner(AnswersSolver &s, const Type &ty, py::TextRange range,
                                         error::ErrorCollector &errors,
                                         FunctionRef<void(const Type &)> found) {
  static const Name kBool("__bool__");
  bool every_member_has_bool = true;
  // A member without `__bool__` only settles the answer; the other members are still checked.
  map_over_union(s, ty, [&](const Type &member) {
    // `__getattr__` is not allowed to supply the method, because Python looks up `__bool__` on the
    // type and does not fall back to it.
    std::optional<Type> dunder =
        type_of_magic_dunder_attr(s, member, kBool, range, errors, nullptr,
                                  "Expr::check_dunder_bool", /*allow_getattr=*/false);
    if (!dunder) {
      every_member_has_bool = false;
      return;
    }
    // The type is handed over before the checks below, so a caller that collects types also
    // receives the ones that are then reported.
    found(*dunder);
    if (dunder->is_never() || dunder->is_any()) return;
    // Callable the way a call sees it: a union of methods (the `__bool__` of a type variable
    // bounded by a union) and an object with `__call__` both count.
    if (std::optional<Type> uncallable = uncallable_type(s, *dunder)) {
      errors
          .builder(range, ErrorKind::InvalidArgument,
                   fmt::format("The `__bool__` attribute of `{}` has type `{}`, which is not "
                               "callable",
                               display_string(s.solver().for_display(member)),
                               display_string(s.solver().for_display(*uncallable))))
          .emit();
      return;
    }
    // A return type of `Never` is reported only when it was written down. A `__bool__` whose body
    // merely always raises can have `Never` inferred for it, and that is let through.
    std::optional<Type> ret = callable_return_type(*dunder, s.solver().heap());
    if (ret && ret->is_never() &&
        callable_has_explicit_return_annotation(s, *dunder, range, errors)) {
      errors
          .builder(range, ErrorKind::InvalidArgument,
                   fmt::format("The `__bool__` method of `{}` returns `Never`, so it cannot be "
                               "used as a boolean",
                               display_string(s.solver().for_display(member))))
          .emit();
    }
  });
  return every_member_has_bool;
}

void check_dunder_bool_is_callable(AnswersSolver &s, const Type &ty, py::TextRange range,
                                   error::ErrorCollector &errors) {
  (void)check_dunder_bool_is_callable_inner(s, ty, range, errors, [](const Type &) {});
}

// One member without `__bool__` makes the whole result empty, even if the others have one.
// Otherwise the result is the union of the types found. Errors are reported in both cases.
std::optional<Type> check_dunder_bool_is_callable_and_get_type(AnswersSolver &s, const Type &ty,
                                                               py::TextRange range,
                                                               error::ErrorCollector &errors) {
  std::vector<Type> found;
  bool all = check_dunder_bool_is_callable_inner(s, ty, range, errors,
                                                 [&](const Type &t) { found.push_back(t); });
  if (!all) return std::nullopt;
  return s.solver().unions(std::move(found), &s.queries());
}

bool callable_has_explicit_return_annotation(AnswersSolver &s, const Type &ty, py::TextRange range,
                                             error::ErrorCollector &errors) {
  auto for_function = [&](const Function &f) {
    // Only functions of kind `Def` are looked up by their definition; the other kinds count as
    // annotated.
    if (f.metadata->kind.kind() != FunctionKind::Kind::Def) return true;
    const FuncDefId *id = f.metadata->kind.def_id();
    // The bindings at hand are those of the current module, so a function defined elsewhere cannot
    // be looked up and counts as not annotated. A `Never` from such a function is therefore not
    // reported.
    if (id == nullptr || !(id->qname.module() == s.module())) return false;
    return s.bindings().function_has_return_annotation_at_short_identifier(
        ShortIdentifier::from_identifier(id->qname.id()));
  };
  // One unannotated `def` among the signatures is enough to make the whole set count as
  // unannotated.
  auto for_overload = [&](const Overload &o) {
    for (const OverloadType &sig : o.signatures) {
      const Function &f =
          sig.kind() == OverloadType::Kind::Function ? sig.function() : sig.forall().body;
      if (f.metadata->kind.kind() == FunctionKind::Kind::Def && !for_function(f)) return false;
    }
    return true;
  };
  switch (ty.kind()) {
  case TypeKind::Callable:
    // A callable type states its return type as part of itself, so there is no definition to
    // consult.
    return true;
  case TypeKind::Function:
    return for_function(ty.get<TypeKind::Function>());
  case TypeKind::Overload:
    return for_overload(ty.get<TypeKind::Overload>());
  case TypeKind::BoundMethod: {
    const BoundMethodType &f = ty.get<TypeKind::BoundMethod>().func;
    switch (f.kind()) {
    case BoundMethodType::Kind::Function:
      return for_function(f.function());
    case BoundMethodType::Kind::Forall:
      return for_function(f.forall().body);
    case BoundMethodType::Kind::Overload:
      return for_overload(f.overload());
    }
    return false;
  }
  default:
    errors.internal_error(range,
                          fmt::format("callable_has_explicit_return_annotation does not support "
                                      "type `{}`",
                                      display_string(s.solver().for_display(ty))));
    return false;
  }
}

// Inherited members count too, so a `__len__` on a base class is enough to return false: an
// instance of length 0 would be falsy.
bool class_instances_always_truthy(AnswersSolver &s, const Class &cls) {
  for (const char *n : {"__bool__", "__len__", "__getattr__", "__getattribute__", "__get__"}) {
    std::optional<WithDefiningClass> m = get_class_member(s, cls, Name(n));
    if (!m) continue;
    if (const Annotation *a = m->field().annotation()) {
      bool init_var = false;
      for (Qualifier q : a->qualifiers) init_var = init_var || q == Qualifier::InitVar;
      // A dataclass `InitVar` is only a constructor parameter and not a stored field, so it does
      // not count as defining the member.
      if (init_var) continue;
    }
    // Members that come from `object` are shared by every class and leave the default truthiness
    // unchanged. Without this step an inherited `__getattribute__` would rule out every class.
    if (m->defining_class.has_known_class(KnownClass::Builtins_object)) continue;
    return false;
  }
  return true;
}

// The answer is either true or undecided, never false. A class that can be subclassed stays
// undecided, since a subclass may add its own `__bool__` or `__len__`.
std::optional<bool> class_decided_truthiness(AnswersSolver &s, const Type &t) {
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) {
    if (!s.queries().is_subclassable(*ct) && class_instances_always_truthy(s, ct->cls())) {
      return true;
    }
    return std::nullopt;
  }
  // A dictionary is truthy when it has at least one key, so one required key settles the answer.
  // If all keys are optional the value may be `{}`, and the result stays undecided.
  if (const TypedDict *td = t.get_if<TypeKind::TypedDict>()) {
    if (td->is_anonymous()) {
      for (const auto &f : td->anonymous().fields) {
        if (f.second.required) return true;
      }
    } else {
      for (const TypedDictKwParam &p : s.queries().typed_dict_kw_param_info(*td)) {
        if (p.required.kind() == Required::Kind::Required) return true;
      }
    }
  }
  return std::nullopt;
}

} // namespace torvane::alt
