// Names and attributes seen from class bodies and hierarchies: a name a class body reads but
// scoping could not resolve, reads of `_protected` and `__private` attributes from outside
// their classes, and the checks of expressions that report without giving a type (a `|` union
// with a quoted operand, a name used as an alias whose value cannot be one).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"

#include "python_model/ast.h"
#include "types/known_class.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace torvane::alt {

namespace {

// The class a member of an object's type belongs to: a class object, an instance, the type of
// a class or of `Self`, or `Self`.
std::optional<Class> class_of_member(const Type &t) {
  switch (t.kind()) {
  case TypeKind::ClassDef:
    return Class(t.shared_record<TypeKind::ClassDef>());
  case TypeKind::ClassType:
    return t.get<TypeKind::ClassType>().cls();
  case TypeKind::SelfType:
    return t.get<TypeKind::SelfType>().cls();
  case TypeKind::Type: {
    const Type &inner = t.get<TypeKind::Type>();
    if (const ClassType *c = inner.get_if<TypeKind::ClassType>()) return c->cls();
    if (const ClassType *c = inner.get_if<TypeKind::SelfType>()) return c->cls();
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

bool is_named_tuple_helper(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kNames = {"_make", "_asdict", "_fields",
                                                             "_replace", "_field_defaults"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

} // namespace

Type binding_to_type_class_body_unknown_name(AnswersSolver &s,
                                             const binding::ClassBodyUnknownNameData &d,
                                             error::ErrorCollector &errors) {
  const std::string_view text = s.bindings().names().text(d.name.name);
  auto report = [&] {
    auto builder = errors.builder(d.name.range, ErrorKind::UnknownName,
                                  fmt::format("Could not find name `{}`", text));
    if (d.suggestion) {
      std::move(builder)
          .with_detail(fmt::format("Did you mean `{}`?", s.bindings().names().text(*d.suggestion)))
          .emit();
    } else {
      std::move(builder).emit();
    }
    return Type::any_error();
  };
  const std::optional<Class> cls = s.get_idx(d.class_key)->value;
  if (!cls) return report();
  // The class body's own names: a name defined later in the body is not readable yet.
  const auto &classes = s.bindings().metadata().classes;
  if (cls->index().value < classes.size()) {
    if (const binding::ClassFieldProperties *p = classes[cls->index().value].get(d.name.name)) {
      if (!d.allow_class_body_forward_reference || !p->is_initialized_in_class_body) {
        return report();
      }
    }
  }
  error::ErrorCollector dropped = discarding_collector(s);
  Type t = type_of_attr_get(s, cls->to_type(), Name(text), d.name.range, dropped);
  if (t.is(TypeKind::Any) && t.any_style() == AnyStyle::Error) return report();
  return t;
}

bool is_protected_attribute_inaccessible(AnswersSolver &s, std::string_view name,
                                         const Type &object, std::span<const Class> enclosing) {
  for (const Type &member : into_unions(object)) {
    std::optional<Class> cls = class_of_member(member);
    if (!cls) continue;
    if (is_named_tuple_helper(name)) {
      std::shared_ptr<const ClassMetadata> md = class_metadata(s, *cls);
      if (md && md->is_named_tuple()) continue;
    }
    std::optional<WithDefiningClass> found = get_class_member(s, *cls, Name(name));
    if (!found) continue;
    const Class &defining = found->defining_class.cls();
    // Stubs describe interfaces; what they declare may be used everywhere.
    if (defining.module().path().is_interface()) continue;
    if (enclosing.empty()) return true;
    bool allowed = false;
    for (const Class &e : enclosing) {
      if (e == defining) {
        allowed = true;
        break;
      }
      for (const ClassType &a : class_ancestors(s, e)) {
        if (a.cls() == defining) {
          allowed = true;
          break;
        }
      }
      if (allowed) break;
    }
    if (!allowed) return true;
  }
  return false;
}

void check_private_attribute_access(AnswersSolver &s, const binding::PrivateAttributeAccessCheck &d,
                                    error::ErrorCollector &errors) {
  // The base was inferred (and reported) where it is read; here only its type matters.
  error::ErrorCollector dropped = discarding_collector(s);
  Type object = expr_infer(s, *d.value, dropped);
  if (is_assignable_quietly(s, object, s.stdlib().plain_type(Stdlib::Row::module_type))) return;
  std::vector<Class> enclosing;
  for (Idx<binding::KeyClass> k : d.class_idxs) {
    std::optional<Class> c = s.get_idx(k)->value;
    if (!c) return;
    enclosing.push_back(std::move(*c));
  }
  const std::string_view name = s.bindings().names().text(d.attr.name);
  ErrorKind kind;
  std::string message;
  if (Ast::is_protected_attr(name)) {
    if (!is_protected_attribute_inaccessible(s, name, object, enclosing)) return;
    kind = ErrorKind::ProtectedAccess;
    message = fmt::format("Protected attribute `{}` cannot be accessed outside of its defining "
                          "class or a subclass",
                          name);
  } else {
    if (!enclosing.empty()) {
      const Class &inner = enclosing.front();
      std::vector<Name> fields = SolvingContextQueries(s).get_class_field_names(inner);
      if (std::find(fields.begin(), fields.end(), Name(name)) != fields.end()) {
        Type allowed =
            s.solver().unions({inner.to_type(), s.queries().promote_silently(inner)}, &s.queries());
        if (is_assignable_quietly(s, object, allowed)) return;
      }
    }
    kind = ErrorKind::NoAccess;
    message = fmt::format("Private attribute `{}` cannot be accessed outside of its defining class",
                          name);
  }
  if (!has_static_attr(s, object, Name(name))) return;
  errors.builder(d.attr.range, kind, std::move(message)).emit();
}

// A type that the runtime `|` accepts: a class object, the type of a class without type
// arguments, `None`, or a type alias: an old-style one judged by its value, a `type`
// statement's as the `TypeAliasType` class object it is at run time.
static bool is_plain_type(AnswersSolver &s, const Type &t) {
  switch (t.kind()) {
  case TypeKind::ClassDef:
  case TypeKind::None:
    return true;
  case TypeKind::Type: {
    const ClassType *c = t.get<TypeKind::Type>().get_if<TypeKind::ClassType>();
    return c != nullptr && c->targs().empty();
  }
  case TypeKind::TypeAlias: {
    std::optional<TypeAlias> alias = s.queries().get_type_alias(t.get<TypeKind::TypeAlias>());
    if (!alias) return false;
    if (alias->style == TypeAliasStyle::Scoped) return true;
    return is_plain_type(s, alias->as_value(s.stdlib()));
  }
  default:
    return false;
  }
}

void check_forward_ref_union(AnswersSolver &s, const binding::ForwardRefUnionData &d,
                             error::ErrorCollector &errors) {
  Type left = expr_infer(s, *d.left, errors);
  Type right = expr_infer(s, *d.right, errors);
  if ((d.left_is_forward_ref && is_plain_type(s, right)) ||
      (d.right_is_forward_ref && is_plain_type(s, left))) {
    errors
        .builder(d.range, ErrorKind::InvalidAnnotation,
                 "`|` union syntax does not work with string literals")
        .with_detail("Hint: put the quotes around the entire union type")
        .emit();
  }
}

void check_implicit_alias(AnswersSolver &s, const binding::ImplicitAliasCheckData &d,
                          py::TextRange range, error::ErrorCollector &errors) {
  if (d.expr->is<py::ExprCall>()) {
    error::ErrorCollector dropped = discarding_collector(s);
    Type t = expr_infer(s, *d.expr, dropped);
    const bool declaration =
        t.is(TypeKind::TypeVar) || t.is(TypeKind::ParamSpec) || t.is(TypeKind::TypeVarTuple);
    const Type *inner = t.get_if<TypeKind::Type>();
    const bool class_type = inner != nullptr && inner->is(TypeKind::ClassType);
    const bool class_callee =
        expr_infer(s, d.expr->as<py::ExprCall>().func, dropped).is(TypeKind::ClassDef);
    if (declaration || class_type || class_callee) return;
  }
  errors
      .builder(range, ErrorKind::InvalidAnnotation,
               fmt::format("`{}` is not a valid type alias: {} cannot be used in annotations",
                           s.bindings().names().text(d.name), d.problem))
      .emit();
}

} // namespace torvane::alt
