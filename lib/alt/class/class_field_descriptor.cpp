// Class fields that are descriptors or wrap their value: an instance of a class with `__get__`,
// `__set__` or `__delete__`, a `property(fget, fset, fdel)` call in the body, an enum's
// `nonmember(...)`, and the fields Django models declare.

#include "lib/alt/class/class_field_rules.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/lookup.h"
#include "lib/solver/subset.h"
#include "types/type_ops.h"

namespace torvane::alt::field_rules {

namespace {

// The one signature an instance of a class with `__call__` is called with, its receiver
// dropped (`operator.attrgetter(...)`); none for an overloaded or missing `__call__`.
std::optional<Callable> callable_instance_signature(AnswersSolver &s, const ClassType &ct) {
  std::optional<Type> call = s.queries().instance_as_dunder_call(ct);
  if (!call) return std::nullopt;
  std::optional<Type> bound;
  if (const BoundMethod *bm = call->get_if<TypeKind::BoundMethod>()) {
    bound = bind_method_to_object(s, *bm, [&](const Type &got, const Type &want) {
      Subset subset(s.solver(), TypeOrder(s.queries()));
      return subset.is_subset_eq(got, want).is_ok();
    });
  }
  const Type &t = bound ? *bound : *call;
  if (const Callable *c = t.get_if<TypeKind::Callable>()) return *c;
  if (const Function *f = t.get_if<TypeKind::Function>()) return f->signature;
  return std::nullopt;
}

// One accessor of a `property(fget, fset, fdel)` call in the body of `cls` assigned to `name`:
// the argument at `position`, else the keyword `keyword`; `None` is an absent accessor. What is
// called as the accessor becomes a function of the member, so that the member is a property
// whatever the accessor is: a bare signature (a lambda's), an instance of a class with
// `__call__` (`operator.attrgetter("_x")`), or an unknown value (called as `(...) -> Any`).
std::optional<Type> property_constructor_arg(AnswersSolver &s, const Class &cls, const Name &name,
                                             const py::Arguments &args, size_t position,
                                             std::string_view keyword,
                                             error::ErrorCollector &errors) {
  const py::Expr *arg = position < args.args.size() ? &args.args[position] : nullptr;
  if (arg == nullptr) {
    if (const py::Keyword *kw = args.find_keyword(keyword)) arg = &kw->value;
  }
  if (arg == nullptr) return std::nullopt;
  Type t = expr_infer(s, *arg, errors);
  auto accessor = [&](const Callable &c) {
    return Function(c, FuncMetadata::method(cls, name)).to_type();
  };
  if (const Callable *c = t.get_if<TypeKind::Callable>()) return accessor(*c);
  if (t.is_none()) return std::nullopt;
  if (t.is_any()) return accessor(Callable::ellipsis(t));
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) {
    if (std::optional<Callable> c = callable_instance_signature(s, *ct)) return accessor(*c);
  }
  return t;
}

} // namespace

// An instance of a class with `__get__`, `__set__` or `__delete__`.
void ClassFieldRules::find_descriptor() {
  const bool annotation_only_in_method =
      d.kind == Def::Kind::DeclaredByAnnotation && d.initialized_in_recognized_method;
  auto has_member = [&](const ClassType &c, std::string_view member) {
    return get_class_member_with_defining_class(c, Name(member), ctx).has_value();
  };
  if (!in_method() && d.kind != Def::Kind::NestedClass) {
    if (const ClassType *c = ty.get_if<TypeKind::ClassType>()) {
      bool get = has_member(*c, "__get__");
      bool set = has_member(*c, "__set__");
      bool del = has_member(*c, "__delete__");
      if (set || del || (get && !annotation_only_in_method)) {
        descriptor = Descriptor{range, *c,
                                get,   set,
                                del,   d.kind == Def::Kind::MethodLike,
                                init,  d.kind == Def::Kind::MethodLike && is_override(ty)};
      }
    } else if (const Union *u = ty.get_if<TypeKind::Union>();
               u != nullptr && !annotation_only_in_method) {
      for (const Type &m : u->members) {
        if (const ClassType *c = m.get_if<TypeKind::ClassType>(); c && has_member(*c, "__get__")) {
          descriptor_range = range;
          break;
        }
      }
    }
  }
}

void ClassFieldRules::rewrite_wrapped_value() {
  const Type before_rewrites = ty;
  if (const ClassType *c = ty.get_if<TypeKind::ClassType>();
      c && c->has_known_class(KnownClass::Enum_nonmember) && c->targs().size() == 1) {
    ty = c->targs().args()[0];
  } else if (d.kind == Def::Kind::AssignedInBody && d.value && d.value->is_expr()) {
    if (const auto *call = d.value->as_expr()->dyn<py::ExprCall>()) {
      error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
      std::optional<CalleeKind> k = callee_kind(expr_infer(s, call->func, dropped));
      if (k && k->kind() == CalleeKind::Kind::Class &&
          k->class_kind().kind() == ClassKind::Kind::Property) {
        // `property(fget, fset, fdel)` written in the class body is a property member.
        auto accessor = [&](size_t position, std::string_view keyword) {
          return property_constructor_arg(s, cls, name, call->arguments, position, keyword, errors);
        };
        std::optional<Type> getter = accessor(0, "fget");
        if (getter) {
          std::optional<Type> setter = accessor(1, "fset");
          bool has_deleter = accessor(2, "fdel").has_value();
          // With a setter the member is the setter carrying the getter, as a `@x.setter`
          // function is: its views read the getter from the metadata and write through it.
          Type with_md = setter ? *setter : *getter;
          if (set_property_metadata(with_md,
                                    PropertyMetadata::from_components(
                                        setter ? PropertyRole::Setter : PropertyRole::Getter,
                                        *getter, setter, has_deleter))) {
            ty = std::move(with_md);
          }
        }
      }
    }
  }
  if (ty == before_rewrites && !in_method() && d.kind != Def::Kind::NestedClass)
    django_rewrite_class_field(s, cls, md, name, d, direct_ty && !direct_ty->is_any(), range, init,
                               ty, descriptor);
}

} // namespace torvane::alt::field_rules
