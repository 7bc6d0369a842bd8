// Class fields annotated `ProxyMethod["target"]`: where the annotation may stand, and the
// method it names.

#include "lib/alt/class/class_field_rules.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/proxy_method.h"

#include <fmt/format.h>

namespace torvane::alt::field_rules {

// Recognises an instance type, which is what a solved `ProxyMethod["target"]` annotation has. The
// bare name in the expression infers as a class object instead, so
// proxy_method_annotation_expr_form tests for a ClassDef.
bool is_proxy_method_instance(const Type &t) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  return ct != nullptr && ct->has_known_class(KnownClass::Dimkits_ProxyMethod);
}

namespace {

// Whether an annotation expression names `ProxyMethod` anywhere in its subscripts and tuples,
// read from the syntax alone.
bool proxy_method_annotation_syntax_mentions_name(const py::Expr &e) {
  // Only the spelling counts here, so an import under another name is missed and an unrelated
  // class of the same name matches. The caller uses the answer just to decide whether the
  // expression is worth inferring.
  if (const auto *n = e.dyn<py::ExprName>()) return n->id.view() == "ProxyMethod";
  if (const auto *a = e.dyn<py::ExprAttribute>()) return a->attr.id.view() == "ProxyMethod";
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    return proxy_method_annotation_syntax_mentions_name(sub->value) ||
           proxy_method_annotation_syntax_mentions_name(sub->slice);
  }
  if (const auto *tuple = e.dyn<py::ExprTuple>()) {
    for (const py::Expr &elt : tuple->elts) {
      if (proxy_method_annotation_syntax_mentions_name(elt)) return true;
    }
  }
  return false;
}

// Where the annotation expression places `ProxyMethod` (its names are inferred quietly).
ProxyMethodAnnotationForm proxy_method_annotation_expr_form(AnswersSolver &s, const py::Expr &e) {
  using Form = ProxyMethodAnnotationForm;
  // The inferred class decides, not the spelling, so a renamed import is still recognised.
  if (e.is<py::ExprName>() || e.is<py::ExprAttribute>()) {
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    const Type t = expr_infer(s, e, dropped);
    const ClassDef *cd = t.get_if<TypeKind::ClassDef>();
    return cd != nullptr && cd->known_class == KnownClass::Dimkits_ProxyMethod ? Form::Direct
                                                                               : Form::Absent;
  }
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    // The subscripted value is tested before the slice. `ProxyMethod["run"]` is therefore Direct,
    // while in `ClassVar[ProxyMethod["run"]]` the value is Absent and the slice Direct, which
    // gives Wrapped.
    if (proxy_method_annotation_expr_form(s, sub->value) == Form::Direct) return Form::Direct;
    return proxy_method_annotation_expr_form(s, sub->slice) == Form::Absent ? Form::Absent
                                                                            : Form::Wrapped;
  }
  if (const auto *tuple = e.dyn<py::ExprTuple>()) {
    for (const py::Expr &elt : tuple->elts) {
      // Inside a tuple even a direct use is wrapped, as in `Annotated[ProxyMethod["run"], 1]`.
      if (proxy_method_annotation_expr_form(s, elt) != Form::Absent) return Form::Wrapped;
    }
  }
  return Form::Absent;
}

// The `ProxyMethod` target of a class member whose own annotation has the type `direct` (none
// when the member is no proxy method), reporting a declaration in a place that takes none.
std::optional<Name> proxy_method_member_target(AnswersSolver &s, const ClassMetadata &md,
                                               const Name &name,
                                               const binding::ClassFieldDefinition &d,
                                               const std::optional<Type> &direct, const Type &ty,
                                               TextRange range, error::ErrorCollector &errors) {
  using Form = ProxyMethodAnnotationForm;
  // True only if the whole annotation type is a proxy method; one buried inside another type is
  // left to `nested` below.
  const bool declared = direct && is_proxy_method_instance(*direct);
  Form form = Form::Absent;
  const py::Expr *annotation_expr = nullptr;
  if (d.annotation && d.kind != Def::Kind::DefinedInMethod) {
    const binding::BindingAnnotation &b = s.bindings().get(*d.annotation);
    if (b.kind == binding::BindingAnnotation::Kind::AnnotateExpr) annotation_expr = b.expr;
  }
  if (annotation_expr != nullptr) {
    const py::Expr &e = *annotation_expr;
    // Finds a proxy method inside the solved type even where the syntax spells it under another
    // name.
    const bool nested = (e.is<py::ExprSubscript>() || e.is<py::ExprTuple>()) && direct &&
                        any(*direct, [](const Type &x) { return is_proxy_method_instance(x); });
    if (declared || proxy_method_annotation_syntax_mentions_name(e) || nested) {
      form = proxy_method_annotation_expr_form(s, e);
    }
  }
  // This has to precede the `declared` test, because a wrapped annotation may solve to a type that
  // is no proxy method itself and would then be dropped without an error.
  if (form == Form::Wrapped) {
    errors.add(range, ErrorKind::InvalidAnnotation,
               "`ProxyMethod` may not be wrapped in another annotation");
    return std::nullopt;
  }
  if (!declared) return std::nullopt;
  // A rejected declaration yields no target, and the first failing rule returns, so at most one of
  // these errors is reported per member.
  auto reject = [&](std::string msg) -> std::optional<Name> {
    errors.add(range, ErrorKind::InvalidAnnotation, std::move(msg));
    return std::nullopt;
  };
  if (md.is_protocol()) return reject("`ProxyMethod` cannot be declared in protocols");
  if (md.is_typed_dict() || md.is_named_tuple()) {
    return reject("`ProxyMethod` cannot be declared in typed dictionaries or named tuples");
  }
  if (md.is_metaclass) return reject("`ProxyMethod` cannot be declared in metaclasses");
  // The type is a proxy method but the expression doesn't place the class itself, as when it is
  // reached through an alias of the whole annotation. Passing this test also proves that
  // `annotation_expr` is not null, since the form changes only when there is an expression; the
  // final return relies on that.
  if (form == Form::Absent) {
    return reject("`ProxyMethod` must be used directly as a class member annotation");
  }
  const std::string_view n = name.view();
  if (n == "__new__" || n == "__post_init__" || n == "__init__") {
    return reject(fmt::format("`ProxyMethod` cannot be declared on `{}`", n));
  }
  if (d.kind == Def::Kind::AssignedInBody) {
    return reject("`ProxyMethod` class member annotations may not have class-body initializers");
  }
  // A member that is only annotated skips this test; one with a method body must have an ordinary
  // instance method type.
  if (d.kind == Def::Kind::MethodLike && !is_strict_ordinary_instance_method_type(ty)) {
    return reject(
        "`ProxyMethod` source-form declarations require an ordinary instance method body");
  }
  return parse_proxy_method_target(*direct, annotation_expr->range(), errors);
}

} // namespace

// A member annotated `ProxyMethod["target"]` stands for the method `target`.
std::optional<Name> ClassFieldRules::proxy_method_target() {
  if (d.kind != Def::Kind::DefinedInMethod && d.annotation) {
    // If the annotation gives no type, the member can't be a declared proxy method, but its
    // expression is still examined for a wrapped one.
    std::optional<Annotation> own = force_annotation(d.annotation);
    return proxy_method_member_target(s, md, name, d, own ? own->ty : std::nullopt, ty, range,
                                      errors);
  }
  return std::nullopt;
}

} // namespace torvane::alt::field_rules
