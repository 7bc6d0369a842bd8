/*
 * Builds, queries, compares, walks and prints the record kept for one class member. A factory
 * fixes the kind and fills that kind's fields, and nearly all later logic is a switch on the kind
 * that reads those fields alone. The traversals and `type_eq` must follow the same per-kind field
 * lists, so a new field or kind has to be added to each of them. The predicates at the end look at
 * function metadata on a type, and `is_method` uses them to decide whether a member counts as a
 * method.
 */
#include "lib/alt/types/class_field.h"

#include "types/display.h"
#include "types/internal/debug.h"
#include "types/type_ops.h"

namespace torvane {

std::string_view display_name(FieldInheritance i) {
  switch (i) {
  case FieldInheritance::No:
    return "No";
  case FieldInheritance::Maybe:
    return "Maybe";
  }
  TORVANE_UNREACHABLE("bad kind");
}

namespace {

// Shared by the const and the mutating walk: `T` deduces to a const or non-const keywords type, so
// the callback gets matching references and both walks visit in the same order.
template <class T, class F> void visit_field_keywords(T &k, F &&f) {
  if (k.default_ty) f(*k.default_ty);
  if (k.lt) f(*k.lt);
  if (k.gt) f(*k.gt);
  if (k.ge) f(*k.ge);
  if (k.le) f(*k.le);
  if (k.converter_param) f(*k.converter_param);
}

// A missing annotation has no qualifiers, so callers may pass the optional without testing it
// first.
bool has_qualifier(const std::optional<Annotation> &a, Qualifier q) {
  if (!a) return false;
  for (Qualifier x : a->qualifiers)
    if (x == q) return true;
  return false;
}

bool field_optional_type_eq(const std::optional<Annotation> &l, const std::optional<Annotation> &r,
                            TypeEqCtx &ctx) {
  // After this test both sides are present or both absent, so checking `l` alone guards both
  // dereferences below.
  if (l.has_value() != r.has_value()) return false;
  return !l || type_eq(*l, *r, ctx);
}

// A predicate over function-like types with the union rule: all members must answer true.
template <class P> bool all_function_like(const Type &t, P &&pred) {
  // The recursion handles nested unions. One member without function metadata makes the answer
  // false: a union of a static method and `int` fails at `int`, whatever the predicate says of the
  // first member.
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members)
      if (!all_function_like(m, pred)) return false;
    return true;
  }
  const FuncMetadata *md = toplevel_func_metadata(t);
  return md != nullptr && pred(*md);
}

// Says nothing about cached properties; a caller that must exclude them tests that flag itself.
bool is_plain_instance_method(const FuncMetadata &md) {
  return !md.flags.is_staticmethod && !md.flags.is_classmethod && !md.flags.property_metadata;
}

} // namespace

void ClassFieldInitialization::recurse(FunctionRef<void(const Type &)> f) const {
  if (keywords_) visit_field_keywords(*keywords_, [&](const Type &t) { f(t); });
}

void ClassFieldInitialization::recurse_mut(FunctionRef<void(Type &)> f) {
  if (!keywords_) return;
  // The keywords sit behind a shared pointer to const and copies of this object share them.
  // Rewriting a fresh copy and then swapping the pointer leaves the other holders with their old
  // types.
  auto copy = std::make_shared<DataclassFieldKeywords>(*keywords_);
  visit_field_keywords(*copy, [&](Type &t) { f(t); });
  keywords_ = std::move(copy);
}

// Compares just the state that belongs to the shared kind: the keywords for a class-body value,
// the method flag for an uninitialized one. The other kinds carry nothing beyond the kind itself.
bool operator==(const ClassFieldInitialization &a, const ClassFieldInitialization &b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case ClassFieldInitialization::Kind::ClassBody:
    // Both null or both set from here on, so the contents can be compared by value; two separately
    // allocated but equal keyword records are equal.
    if ((a.keywords_ == nullptr) != (b.keywords_ == nullptr)) return false;
    return a.keywords_ == nullptr || *a.keywords_ == *b.keywords_;
  case ClassFieldInitialization::Kind::Uninitialized:
    return a.initialized_in_method_ == b.initialized_in_method_;
  case ClassFieldInitialization::Kind::Method:
  case ClassFieldInitialization::Kind::ClassMethod:
  case ClassFieldInitialization::Kind::Magic:
    return true;
  }
  TORVANE_UNREACHABLE("bad kind");
}

std::string_view display_name(const ClassFieldInitialization &i) {
  switch (i.kind()) {
  case ClassFieldInitialization::Kind::ClassBody:
    return "initialized on class body";
  case ClassFieldInitialization::Kind::Method:
    return "initialized in method";
  case ClassFieldInitialization::Kind::ClassMethod:
    return "initialized in class method";
  case ClassFieldInitialization::Kind::Uninitialized:
    return "initialized on instances";
  case ClassFieldInitialization::Kind::Magic:
    return "not initialized on class body/method";
  }
  TORVANE_UNREACHABLE("bad kind");
}

// Exact equality, range included. `type_eq` on fields does not use this operator; it compares the
// descriptor's parts itself in order to leave the range out.
bool operator==(const Descriptor &a, const Descriptor &b) {
  return a.getter == b.getter && a.setter == b.setter && a.deleter == b.deleter &&
         a.is_method == b.is_method && a.is_override == b.is_override && a.range == b.range &&
         a.cls == b.cls && a.initialization == b.initialization;
}

// As in the other factories below, fields that the kind does not use keep their defaults from the
// class definition. The constructor that takes a kind is private, so a new record gets its kind
// from one of these.
ClassFieldInner ClassFieldInner::property(Type ty, bool is_abstract) {
  ClassFieldInner f(Kind::Property, std::move(ty));
  f.is_abstract = is_abstract;
  return f;
}

ClassFieldInner ClassFieldInner::descriptor(Type ty, std::optional<Annotation> annotation,
                                            Descriptor descriptor) {
  ClassFieldInner f(Kind::Descriptor, std::move(ty));
  f.annotation = std::move(annotation);
  // Must be set for this kind: the switches below dereference `descriptor_info` without testing
  // it.
  f.descriptor_info = std::move(descriptor);
  return f;
}

ClassFieldInner ClassFieldInner::method(Type ty, bool is_abstract,
                                        bool is_function_without_return_annotation,
                                        bool is_classvar) {
  ClassFieldInner f(Kind::Method, std::move(ty));
  f.is_abstract = is_abstract;
  f.is_function_without_return_annotation = is_function_without_return_annotation;
  f.is_classvar = is_classvar;
  return f;
}

ClassFieldInner ClassFieldInner::proxy_method(Name target, Type ty) {
  ClassFieldInner f(Kind::ProxyMethod, std::move(ty));
  f.target = std::move(target);
  return f;
}

ClassFieldInner ClassFieldInner::nested_class(Type ty) {
  return ClassFieldInner(Kind::NestedClass, std::move(ty));
}

ClassFieldInner ClassFieldInner::class_attribute(Type ty, std::optional<Annotation> annotation,
                                                 ClassFieldInitialization initialization,
                                                 std::optional<ReadOnlyReason> read_only_reason,
                                                 std::optional<TextRange> descriptor_range,
                                                 bool is_classvar, bool is_instance_var,
                                                 bool is_staticmethod) {
  ClassFieldInner f(Kind::ClassAttribute, std::move(ty));
  f.annotation = std::move(annotation);
  f.initialization = std::move(initialization);
  f.read_only_reason = std::move(read_only_reason);
  f.descriptor_range = descriptor_range;
  f.is_classvar = is_classvar;
  f.is_instance_var = is_instance_var;
  f.is_staticmethod = is_staticmethod;
  return f;
}

ClassFieldInner
ClassFieldInner::instance_attribute(Type ty, std::optional<Annotation> annotation,
                                    std::optional<ReadOnlyReason> read_only_reason) {
  ClassFieldInner f(Kind::InstanceAttribute, std::move(ty));
  f.annotation = std::move(annotation);
  f.read_only_reason = std::move(read_only_reason);
  return f;
}

bool ClassField::is_class_metadata_attribute(std::string_view name) {
  return name == "__doc__" || name == "__module__" || name == "__annotations__";
}

ClassField ClassField::new_typed_dict_field(const Name &name, Type ty,
                                            std::optional<Annotation> annotation,
                                            std::optional<ReadOnlyReason> read_only_reason) {
  // Read before `annotation` is moved into the factory call below, since a moved-from optional
  // would no longer answer this reliably.
  bool annotated = annotation.has_value();
  auto init = annotated ? ClassFieldInitialization::uninitialized(false)
                        : ClassFieldInitialization::magic();
  // An annotated `x` becomes an instance variable, while an annotated `__doc__` does not, because
  // that name is class metadata. Without an annotation the answer is false for any name.
  bool instance_var = annotated && !is_class_metadata_attribute(name.view());
  return ClassField(ClassFieldInner::class_attribute(std::move(ty), std::move(annotation),
                                                     std::move(init), std::move(read_only_reason),
                                                     std::nullopt, false, instance_var, false),
                    FieldInheritance::Maybe);
}

bool ClassField::is_staticmethod() const {
  switch (kind()) {
  case ClassFieldInner::Kind::Method:
    return is_staticmethod_type(inner_.ty);
  case ClassFieldInner::Kind::ClassAttribute:
    // The stored flag can mark the attribute as static even when its type carries no function
    // metadata; otherwise the type decides.
    return inner_.is_staticmethod || is_staticmethod_type(inner_.ty);
  case ClassFieldInner::Kind::Property:
  case ClassFieldInner::Kind::Descriptor:
  case ClassFieldInner::Kind::ProxyMethod:
  case ClassFieldInner::Kind::NestedClass:
  case ClassFieldInner::Kind::InstanceAttribute:
    return false;
  }
  TORVANE_UNREACHABLE("bad kind");
}

// Finality has two sources: a `Final` qualifier on the annotation, for the kinds that carry one,
// and the final decoration in the function metadata of the type. Proxy methods and nested classes
// answer false without looking at either.
bool ClassField::is_final() const {
  switch (kind()) {
  case ClassFieldInner::Kind::ProxyMethod:
  case ClassFieldInner::Kind::NestedClass:
    return false;
  case ClassFieldInner::Kind::Descriptor:
  case ClassFieldInner::Kind::ClassAttribute:
  case ClassFieldInner::Kind::InstanceAttribute:
    if (has_qualifier(inner_.annotation, Qualifier::Final)) return true;
    break;
  case ClassFieldInner::Kind::Property:
  case ClassFieldInner::Kind::Method:
    break;
  }
  // Annotated kinds without the qualifier arrive here too, so an attribute whose type is a
  // function with the final decoration is also final.
  const FuncMetadata *md = toplevel_func_metadata(inner_.ty);
  return md != nullptr && md->flags.has_final_decoration;
}

bool ClassField::is_init_var() const {
  // Needs no switch on the kind: the factories leave the annotation empty for kinds that do not
  // carry one, and an empty annotation answers false.
  return has_qualifier(inner_.annotation, Qualifier::InitVar);
}

// Methods and class attributes carry the answer as a flag set when the record was built, while a
// descriptor has no such flag and is judged by its annotation's qualifier.
bool ClassField::is_class_var() const {
  switch (kind()) {
  case ClassFieldInner::Kind::Method:
  case ClassFieldInner::Kind::ClassAttribute:
    return inner_.is_classvar;
  case ClassFieldInner::Kind::Descriptor:
    return has_qualifier(inner_.annotation, Qualifier::ClassVar);
  case ClassFieldInner::Kind::Property:
  case ClassFieldInner::Kind::ProxyMethod:
  case ClassFieldInner::Kind::NestedClass:
  case ClassFieldInner::Kind::InstanceAttribute:
    return false;
  }
  TORVANE_UNREACHABLE("bad kind");
}

bool ClassField::can_have_override_decorator() const {
  switch (kind()) {
  case ClassFieldInner::Kind::Property:
  case ClassFieldInner::Kind::ProxyMethod:
    return true;
  case ClassFieldInner::Kind::Descriptor:
    // A descriptor qualifies when it came from a `def`; one assigned as a value in the class body
    // does not.
    return inner_.descriptor_info->is_method;
  case ClassFieldInner::Kind::Method:
    // A method flagged as a class variable is excluded.
    return !inner_.is_classvar;
  case ClassFieldInner::Kind::NestedClass:
  case ClassFieldInner::Kind::ClassAttribute:
  case ClassFieldInner::Kind::InstanceAttribute:
    return false;
  }
  TORVANE_UNREACHABLE("bad kind");
}

// The returned pointers refer to this field's own type and annotation, so the view must not
// outlive the field or be kept across a change made through `inner_mut`. The annotation is null
// for kinds that have none.
ClassField::VarianceView ClassField::for_variance_inference() const {
  const Annotation *ann = inner_.annotation ? &*inner_.annotation : nullptr;
  switch (kind()) {
  case ClassFieldInner::Kind::Property: {
    const PropertyMetadata *pm = property_metadata(inner_.ty);
    // Writable only when the metadata gives the setter role. A getter is read-only, and so is a
    // property type without property metadata.
    return {&inner_.ty, nullptr, !(pm != nullptr && pm->role == PropertyRole::Setter)};
  }
  case ClassFieldInner::Kind::Descriptor:
    return {&inner_.ty, ann, !inner_.descriptor_info->setter};
  case ClassFieldInner::Kind::ClassAttribute:
    // Either reason is enough: an explicit read-only reason, or being a class variable. An
    // instance attribute has just the first test.
    return {&inner_.ty, ann, inner_.read_only_reason.has_value() || inner_.is_classvar};
  case ClassFieldInner::Kind::InstanceAttribute:
    return {&inner_.ty, ann, inner_.read_only_reason.has_value()};
  case ClassFieldInner::Kind::Method:
  case ClassFieldInner::Kind::ProxyMethod:
  case ClassFieldInner::Kind::NestedClass:
    return {&inner_.ty, nullptr, true};
  }
  TORVANE_UNREACHABLE("bad kind");
}

// The member's type comes first, then the annotation's type if it has one, then for a descriptor
// the type arguments of its class, and last the types in the initialization keywords. Kinds
// without an annotation stop after the first.
void ClassField::recurse(FunctionRef<void(const Type &)> f) const {
  f(inner_.ty);
  switch (kind()) {
  case ClassFieldInner::Kind::Property:
  case ClassFieldInner::Kind::Method:
  case ClassFieldInner::Kind::ProxyMethod:
  case ClassFieldInner::Kind::NestedClass:
    return;
  case ClassFieldInner::Kind::Descriptor:
    if (inner_.annotation && inner_.annotation->ty) f(*inner_.annotation->ty);
    inner_.descriptor_info->cls.targs().recurse(f);
    inner_.descriptor_info->initialization.recurse(f);
    return;
  case ClassFieldInner::Kind::ClassAttribute:
    if (inner_.annotation && inner_.annotation->ty) f(*inner_.annotation->ty);
    inner_.initialization.recurse(f);
    return;
  case ClassFieldInner::Kind::InstanceAttribute:
    if (inner_.annotation && inner_.annotation->ty) f(*inner_.annotation->ty);
    return;
  }
}

// Visits in the same order as `recurse` and must be kept in step with it. Types held by the field
// are rewritten in place, but the initialization keywords are replaced by a rewritten copy, so
// other fields that share them do not change.
void ClassField::recurse_mut(FunctionRef<void(Type &)> f) {
  f(inner_.ty);
  switch (kind()) {
  case ClassFieldInner::Kind::Property:
  case ClassFieldInner::Kind::Method:
  case ClassFieldInner::Kind::ProxyMethod:
  case ClassFieldInner::Kind::NestedClass:
    return;
  case ClassFieldInner::Kind::Descriptor:
    if (inner_.annotation && inner_.annotation->ty) f(*inner_.annotation->ty);
    inner_.descriptor_info->cls.recurse_mut(f);
    inner_.descriptor_info->initialization.recurse_mut(f);
    return;
  case ClassFieldInner::Kind::ClassAttribute:
    if (inner_.annotation && inner_.annotation->ty) f(*inner_.annotation->ty);
    inner_.initialization.recurse_mut(f);
    return;
  case ClassFieldInner::Kind::InstanceAttribute:
    if (inner_.annotation && inner_.annotation->ty) f(*inner_.annotation->ty);
    return;
  }
}

// Kind and inheritance mark must match before anything else is read, since the switch looks at one
// kind and applies it to both sides. Types, annotations and descriptor classes are compared with
// the caller's context; flags, names and initialization use plain equality.
bool type_eq(const ClassField &l, const ClassField &r, TypeEqCtx &ctx) {
  const ClassFieldInner &a = l.inner_;
  const ClassFieldInner &b = r.inner_;
  if (a.kind() != b.kind() || l.inheritance_ != r.inheritance_) return false;
  if (!type_eq(a.ty, b.ty, ctx)) return false;
  switch (a.kind()) {
  case ClassFieldInner::Kind::Property:
    return a.is_abstract == b.is_abstract;
  case ClassFieldInner::Kind::Descriptor: {
    // Both sides are descriptors here, and the factory for that kind fills the info, so both
    // dereferences hold.
    const Descriptor &x = *a.descriptor_info;
    const Descriptor &y = *b.descriptor_info;
    // Not the range: where the class wrote the descriptor moves with every edit above it, and
    // other modules never report at it.
    return field_optional_type_eq(a.annotation, b.annotation, ctx) && x.getter == y.getter &&
           x.setter == y.setter && x.deleter == y.deleter && x.is_method == y.is_method &&
           x.is_override == y.is_override && type_eq(x.cls, y.cls, ctx) &&
           x.initialization == y.initialization;
  }
  case ClassFieldInner::Kind::Method:
    return a.is_abstract == b.is_abstract &&
           a.is_function_without_return_annotation == b.is_function_without_return_annotation &&
           a.is_classvar == b.is_classvar;
  case ClassFieldInner::Kind::ProxyMethod:
    return a.target == b.target;
  case ClassFieldInner::Kind::NestedClass:
    // A nested class has no fields beyond its type, which has already been compared.
    return true;
  case ClassFieldInner::Kind::ClassAttribute:
    return field_optional_type_eq(a.annotation, b.annotation, ctx) &&
           a.initialization == b.initialization && a.read_only_reason == b.read_only_reason &&
           a.descriptor_range == b.descriptor_range && a.is_classvar == b.is_classvar &&
           a.is_instance_var == b.is_instance_var && a.is_staticmethod == b.is_staticmethod;
  case ClassFieldInner::Kind::InstanceAttribute:
    return field_optional_type_eq(a.annotation, b.annotation, ctx) &&
           a.read_only_reason == b.read_only_reason;
  }
  TORVANE_UNREACHABLE("bad kind");
}

std::string display_string(const ClassField &f) {
  std::string ty = display_string(f.ty());
  switch (f.kind()) {
  case ClassFieldInner::Kind::Property:
    return ty + " (property)";
  case ClassFieldInner::Kind::Descriptor:
    return ty + " (descriptor)";
  case ClassFieldInner::Kind::Method:
    return ty + " (method)";
  case ClassFieldInner::Kind::ProxyMethod:
    return fmt::format("ProxyMethod[{}]", f.inner().target.view());
  case ClassFieldInner::Kind::NestedClass:
    return ty + " (nested class)";
  case ClassFieldInner::Kind::InstanceAttribute:
    return ty + " (instance attribute)";
  case ClassFieldInner::Kind::ClassAttribute:
    // A class attribute is described by how it got its value, so an uninitialized `int` prints as
    // "int (initialized on instances)".
    return fmt::format("{} ({})", ty, display_name(f.inner().initialization));
  }
  TORVANE_UNREACHABLE("bad kind");
}

// Wraps the display form, for example "ClassField { int (method), inheritance: Maybe }".
void debug_fmt(std::string &out, const ClassField &f) {
  out += "ClassField { ";
  out += display_string(f);
  out += ", inheritance: ";
  out += display_name(f.inheritance());
  out += " }";
}

bool is_function_like(const Type &t) { return toplevel_func_metadata(t) != nullptr; }

bool is_staticmethod_type(const Type &t) {
  return all_function_like(t, [](const FuncMetadata &md) { return md.flags.is_staticmethod; });
}

bool is_classmethod_type(const Type &t) {
  return all_function_like(t, [](const FuncMetadata &md) { return md.flags.is_classmethod; });
}

bool is_ordinary_instance_method_type(const Type &t) {
  // Cached properties pass here as long as they are not static, class or property functions; the
  // strict variant below turns them away.
  return all_function_like(t, is_plain_instance_method);
}

bool is_strict_ordinary_instance_method_type(const Type &t) {
  const FuncMetadata *md = toplevel_func_metadata(t);
  return md != nullptr && is_plain_instance_method(*md) && !md->flags.is_cached_property;
}

// One abstract member is enough, the opposite of the all-members rule in `all_function_like`.
// Members without function metadata are skipped rather than failing the test, and an empty union
// answers false.
bool has_any_abstract(const Type &t) {
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) {
      const FuncMetadata *md = toplevel_func_metadata(m);
      if (md != nullptr && md->flags.is_abstract_method) return true;
    }
    return false;
  }
  const FuncMetadata *md = toplevel_func_metadata(t);
  return md != nullptr && md->flags.is_abstract_method;
}

bool is_dunder_name(std::string_view name) {
  // `__init__` passes and `__x` does not. A bare `__` passes as well, because the prefix and
  // suffix tests may overlap.
  return name.size() >= 2 && name.starts_with("__") && name.ends_with("__");
}

bool is_private_name(std::string_view name) {
  // `__x` passes, `__x__` does not. The differing suffix test means no name is both dunder and
  // private.
  return name.size() >= 2 && name.starts_with("__") && !name.ends_with("__");
}

// Decides in stages: the value must come from the class body, function-like types are accepted at
// once, and a plain `Callable` needs further evidence from its name, its annotation or its first
// parameter, tried in that order.
bool is_method(const Class &cls, const Type &ty, const ClassFieldInitialization &initialization,
               std::string_view name, const Annotation *annotation) {
  // A function assigned inside a method, or merely declared, is not a method whatever its type.
  if (initialization.kind() != ClassFieldInitialization::Kind::ClassBody) return false;
  if (is_function_like(ty)) return true;
  // One function-like member is enough here, unlike the predicates above. A union without one is
  // rejected at once, even if it contains a `Callable`.
  if (const Union *u = ty.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members)
      if (is_function_like(m)) return true;
    return false;
  }
  const Callable *c = ty.get_if<TypeKind::Callable>();
  if (c == nullptr) return false;
  // Comes before the annotation test, so a `Callable` under a name such as `__call__` is accepted
  // whether or not it is annotated.
  if (is_dunder_name(name)) return true;
  if (annotation != nullptr) {
    bool classvar = false;
    for (Qualifier q : annotation->qualifiers) classvar = classvar || q == Qualifier::ClassVar;
    // An annotation settles the matter here: it must have the `ClassVar` qualifier and its own
    // type must be a `Callable`. The parameter test below is never reached for annotated members.
    if (!classvar) return false;
    return annotation->ty && annotation->ty->is(TypeKind::Callable);
  }
  // Without an annotation the first parameter has to look like `self`. In class `C`, a callable
  // taking `(C, int)` is a method, while one taking `(int, C)`, nothing at all, or a parameter
  // form other than a list is not.
  if (c->params.kind() != Params::Kind::List) return false;
  const auto &items = c->params.param_list().items();
  if (items.empty()) return false;
  const Param &first = items.front();
  // The first parameter must accept a positional argument, since that is how a bound instance is
  // passed.
  if (first.kind() != Param::Kind::PosOnly && first.kind() != Param::Kind::Pos) return false;
  const ClassType *self = first.ty().get_if<TypeKind::ClassType>();
  // Compares the class alone, so type arguments on the first parameter's type play no part. A
  // subclass or an ancestor of `cls` does not match.
  return self != nullptr && self->cls() == cls;
}

} // namespace torvane
