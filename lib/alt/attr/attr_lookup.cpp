// Static attribute lookup on each receiver of a type: what a name denotes on an instance, a
// class object, a module, a type variable, a property, a bound method, ...; and the read of
// one found attribute. Nothing here reports a miss: the access that asked words it.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_helpers.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/library/library_hooks.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/solver/shapes/shape_ops.h"

#include "types/display.h"
#include "types/function.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

using Kind = AttributeBase1::Kind;

// Tells whether a member reached through `super()` has no real body to run. The body must be a
// placeholder in an executable module, and the member must be abstract or belong to a protocol. An
// abstract method with the body `...` is refused, while an ordinary method that raises
// `NotImplementedError` is not.
std::optional<NoAccessReason> super_method_needs_impl_reason(AnswersSolver &s,
                                                             const WithDefiningClass &member) {
  // A member whose type carries no function metadata, such as a plain variable, is never refused.
  const FuncMetadata *md = toplevel_func_metadata(member.field().ty());
  if (md == nullptr) return std::nullopt;
  BodyKind body = md->flags.body_kind;
  bool no_impl = (body == BodyKind::RaiseNotImplementedError || body == BodyKind::Ellipsis ||
                  body == BodyKind::Trivial) &&
                 md->flags.module_style == ModuleStyle::Executable;
  if (!no_impl) return std::nullopt;
  const ClassFieldInner &inner = member.field().inner();
  bool abstract_kind = (inner.kind() == ClassFieldInner::Kind::Property ||
                        inner.kind() == ClassFieldInner::Kind::Method) &&
                       inner.is_abstract;
  if (!abstract_kind && !class_metadata(s, member.defining_class.cls())->protocol_metadata)
    return std::nullopt;
  return NoAccessReason{NoAccessReason::Kind::SuperMethodNeedsImplementation,
                        member.defining_class.cls(), Name()};
}

// Finds a name the way `super()` does: it takes the ancestors of the object's class, skips to the
// start class and binds what it finds to the object. An empty result covers both a missing name
// and a start class that is not among the ancestors; the caller then decides between `Any` and a
// miss.
std::optional<ClassAttribute> get_super_attribute(AnswersSolver &s, const ClassType &start,
                                                  const SuperObj &obj, const Name &name) {
  const Class &o = obj.cls().cls();
  std::vector<ClassType> candidates = class_ancestors(s, o);
  candidates.push_back(s.stdlib().object());
  // Types are compared here, not just classes, so the start class must carry the same type
  // arguments as the ancestor. With candidates B, C, object and start C, `i` ends at 1 and C and
  // object remain.
  size_t i = 0;
  while (i < candidates.size() && !(candidates[i].to_type() == start.to_type())) ++i;
  if (i == candidates.size()) return std::nullopt;
  // A view into `candidates`, which therefore must not grow or go away before the walk ends.
  std::span<const ClassType> covered(candidates.data() + i, candidates.size() - i);
  SolvingContextQueries ctx(s);
  // The walk appends `object` itself, after the constructors that an `Any` base supplies; leave
  // it off the covered list, also when the search starts at `object`.
  if (!covered.empty() && covered.back().cls() == s.stdlib().object().cls())
    covered = covered.first(covered.size() - 1);
  std::optional<WithDefiningClass> found = get_field_from_ancestors(
      o, covered, name,
      [&](const ClassType &a, const Name &n) -> std::shared_ptr<const ClassField> {
        // Fields written in the class body come before synthesized ones of the same class, and
        // both are tried before the walk moves to the next ancestor.
        std::shared_ptr<const ClassField> f =
            ctx.get_non_synthesized_field_from_current_class_only(a.cls(), n);
        if (!f) {
          std::shared_ptr<const ClassSynthesizedFields> synth = ctx.get_synthesized_fields(a.cls());
          if (synth)
            if (const ClassSynthesizedField *sf = synth->get(n)) f = sf->inner();
        }
        // An `InitVar` is a parameter of the generated constructor and not a stored attribute, so
        // the class is treated as not having the field.
        if (f)
          if (const Annotation *ann = f->annotation())
            for (Qualifier q : ann->qualifiers)
              if (q == Qualifier::InitVar) return nullptr;
        return f;
      },
      ctx);
  if (!found) return std::nullopt;
  // Checked on the member the walk settled on, so a placeholder body gives a refusal and not a
  // search for another implementation further up.
  if (std::optional<NoAccessReason> r = super_method_needs_impl_reason(s, *found))
    return ClassAttribute::no_access_of(std::move(*r));
  // The member is bound to the object's class and not to the ancestor that defines it, so a method
  // returning `Self` gives the object's type.
  if (obj.kind() == SuperObj::Kind::Instance)
    return as_instance_attribute(s, name, *found, Instance::of_self_type(obj.cls()));
  // The object is a class here, as in a classmethod, so the member is read from the class with
  // `Self` standing for the object's class.
  ClassBase b = ClassBase::self_type(obj.cls());
  Type self = b.to_self_type();
  return as_class_attribute_inner(s, name, found->field(), b, &self);
}

} // namespace

LookupResult lookup_attr_static(AnswersSolver &s, const AttributeBase &bases, const Name &name) {
  return lookup_on_bases(s, bases, name, /*magic=*/false);
}

// Adds up the results of all receivers in one `LookupResult`. For a union, one member may add a
// found attribute and another a miss, and both stay in the result for the caller to weigh.
LookupResult lookup_on_bases(AnswersSolver &s, const AttributeBase &bases, const Name &name,
                             bool magic) {
  LookupResult out;
  for (const AttributeBase1 &b : bases) lookup_on_base(s, b, name, out, magic);
  return out;
}

// Picks between the ordinary and the magic method lookup, so code shared by both can pass `magic`
// through and stay in the same mode for nested receivers.
void lookup_on_base(AnswersSolver &s, const AttributeBase1 &base, const Name &name,
                    LookupResult &out, bool magic) {
  if (magic)
    lookup_magic_dunder_attr1(s, base, name, out);
  else
    lookup_attr_static1(s, base, name, out);
}

void lookup_specialized_class_object(AnswersSolver &s, const AttributeBase1 &base, const Name &name,
                                     LookupResult &out, bool magic) {
  // `list[int].x`: the generic alias's member, or the class's; when both have it, the alias
  // answers. A name the alias does not declare goes to the class, whether it has it or not:
  // the alias's `__getattr__` forwards such a read to its origin, so what the class lacks
  // fails there too.
  const Stdlib &sl = s.stdlib();
  AttributeBase1 alias = AttributeBase1::class_instance(sl.generic_alias());
  const Class &alias_cls = sl.generic_alias().cls();
  // What the alias merely inherits from `object` does not count as its own. For `list[int].append`
  // the alias class has no such member, so the read goes straight to `list`.
  if (field_is_inherited_from_object(s, alias_cls, name) || !get_class_member(s, alias_cls, name)) {
    lookup_on_base(s, AttributeBase1::class_object(*base.class_base), name, out, magic);
    return;
  }
  // Both sides are tried into results of their own, so a failed attempt leaves no miss in `out`.
  LookupResult via_alias;
  lookup_on_base(s, alias, name, via_alias, magic);
  bool alias_ok = via_alias.succeeded();
  LookupResult via_class;
  lookup_on_base(s, AttributeBase1::class_object(*base.class_base), name, via_class, magic);
  bool class_ok = via_class.succeeded();
  // Exactly one side worked, and only its found attributes are kept. For `list[int].__origin__`
  // that is the alias, because `list` has no such attribute.
  if (alias_ok != class_ok) {
    LookupResult &won = alias_ok ? via_alias : via_class;
    for (FoundAttribute &f : won.found) out.found.push_back(std::move(f));
    return;
  }
  // Both sides worked or both failed. The alias lookup is repeated into `out`, so either its
  // attributes or its misses are what the caller sees.
  lookup_on_base(s, alias, name, out, magic);
}

// What an instance's `Any` base, dynamic named tuple fields or `__slots__` make of a name its
// class does not define: a member of unknown type. A slot no code of the class assigns by name
// still makes the member, seen through the class's instances and through `self` alike.
static bool instance_has_undefined_member(AnswersSolver &s, const ClassType &c, const Name &name) {
  std::shared_ptr<const ClassMetadata> md_ptr = class_metadata(s, c.cls());
  const ClassMetadata &md = *md_ptr;
  // An `Any` base accepts every name. A named tuple with dynamic fields accepts only names without
  // a leading underscore, which matches the rule Python sets for such field names.
  return md.has_base_any ||
         (!name.view().starts_with("_") && md.named_tuple_metadata &&
          md.named_tuple_metadata->has_dynamic_fields) ||
         declares_slot(s, c.cls(), name);
}

// The `shape` of a registered shaped array whose class defines none: the tuple of its
// dimensions. A receiver written as the class type (`self` in the class's own methods) is seen
// as its shaped array first. None for any other name or receiver.
static std::optional<Type> shaped_array_shape_attr(AnswersSolver &s, const AttributeBase1 &base,
                                                   const ClassType &c, const Name &name) {
  // A `shape` the class declares or inherits takes precedence, and the ordinary member lookup
  // handles it.
  if (name != "shape" || get_class_member(s, c.cls(), name)) return std::nullopt;
  std::optional<ShapedArrayType> seen;
  // `seen` is declared outside this block because the reference taken below may point into it.
  if (!base.rare().shaped_array) {
    seen = shaped_array_of_instance(s, c);
    if (!seen) return std::nullopt;
  }
  const ShapedArrayType &a = base.rare().shaped_array ? *base.rare().shaped_array : *seen;
  return a.inline_shape() ? shape_ops::shape_to_tuple_carrier(*a.inline_shape())
                          : shape_ops::shape_to_tuple_carrier_arg(a.shape());
}

// An instance of a class: its members, then what the class makes of a name it does not define.
static void lookup_class_instance_attr(AnswersSolver &s, const AttributeBase1 &base,
                                       const Name &name, LookupResult &out) {
  const ClassType &c = *base.cls;
  // The order of the steps is the precedence: array shape, enum value, library hook, declared
  // member, then the open-ended cases. Each step returns once it has answered, so at most one of
  // them writes to `out`.
  if (std::optional<Type> shape = shaped_array_shape_attr(s, base, c, name)) {
    out.found_type(std::move(*shape), base);
    return;
  }
  if (name == "value" || name == "_value_") {
    // No particular member is known here, hence the null pointer. When the hook has no answer,
    // `value` goes on as an ordinary name.
    if (std::optional<ClassAttribute> v =
            special_case_enum_attr_lookup(s, c, nullptr, *class_metadata(s, c.cls()), name)) {
      out.found_class_attribute(std::move(*v), base);
      return;
    }
  }
  if (std::optional<Type> read = library_instance_read(s, c, name)) {
    out.found_type(std::move(*read), base);
    return;
  }
  // Must come before the check for undefined members; otherwise a class with an `Any` base would
  // read as `Any` even for the members it declares.
  if (find_instance_attribute(s, c, name, base.ty ? &*base.ty : nullptr, base, out)) return;
  if (instance_has_undefined_member(s, c, name)) {
    out.found_type(Type::any_implicit(), base);
    return;
  }
  out.add_not_found(NotFoundOn::instance(c.cls(), base));
}

// A class object: its own members against its metaclass's, then the metaclass's alone.
static void lookup_class_object_attr(AnswersSolver &s, const AttributeBase1 &base, const Name &name,
                                     LookupResult &out) {
  const Stdlib &sl = s.stdlib();
  auto on_instance = [&](const ClassType &c) {
    lookup_attr_static1(s, AttributeBase1::class_instance(c), name, out);
  };
  const ClassBase &b = *base.class_base;
  const Class &cls = b.class_object().cls();
  std::optional<ClassAttribute> v = class_attribute_view(s, b, name);
  if (v) {
    ClassType meta = class_metaclass(s, cls);
    bool meta_is_type = meta.cls() == sl.builtins_type().cls();
    // Follows Python's rule that a data descriptor on the metaclass beats the class's own
    // attribute: a property qualifies, and so does a descriptor with a setter or deleter. One that
    // can only be read does not.
    auto overriding = [&](const std::optional<ClassAttribute> &w) {
      return w && (w->kind == ClassAttribute::Kind::Property ||
                   (w->kind == ClassAttribute::Kind::Descriptor &&
                    (w->descriptor->setter || w->descriptor->deleter)));
    };
    // The class has the name only for its instances, so the metaclass gets a say. With plain
    // `type` any member it has will do; a custom metaclass must supply an overriding one. If
    // neither holds, the refusal in `v` is what the caller gets.
    if (v->kind == ClassAttribute::Kind::NoAccess &&
        v->no_access->kind == NoAccessReason::Kind::ClassAttributeIsInstanceOnly) {
      std::optional<ClassAttribute> w = get_metaclass_attribute(s, b, name);
      if (w && (overriding(w) || meta_is_type)) {
        out.found_class_attribute(std::move(*w), base);
        return;
      }
    } else if (!meta_is_type) {
      std::optional<WithDefiningClass> own = get_class_member(s, cls, name);
      if (own && own->field().kind() == ClassFieldInner::Kind::Property) {
        std::optional<ClassAttribute> w = get_metaclass_attribute(s, b, name);
        if (overriding(w)) {
          out.found_class_attribute(std::move(*w), base);
          return;
        }
      }
    }
    out.found_class_attribute(std::move(*v), base);
    return;
  }
  std::shared_ptr<const ClassMetadata> md_ptr = class_metadata(s, cls);
  const ClassMetadata &md = *md_ptr;
  // Reached only when the class view has no such name. The rest is read as on a plain `object`
  // instance, so neither the metaclass nor an `Any` base is asked.
  if (md.is_new_type) {
    on_instance(sl.object());
    return;
  }
  // Comes before the `Any` base, so a name the metaclass defines keeps its precise type.
  if (std::optional<ClassAttribute> w = get_metaclass_attribute(s, b, name)) {
    out.found_class_attribute(std::move(*w), base);
    return;
  }
  if (md.has_base_any) {
    // Read as an attribute of `type[Any]`, with the implicit style because no `Any` was written at
    // this point.
    AttributeBase1 any = AttributeBase1::of(Kind::TypeAny);
    any.any_style = AnyStyle::Implicit;
    lookup_attr_static1(s, any, name, out);
    return;
  }
  out.add_not_found(NotFoundOn::class_object(cls, base));
  return;
}

// Dispatches on the kind of receiver and appends the outcome to `out`. Several kinds rewrite
// themselves as a simpler receiver and come back here, so a found attribute may be recorded
// against that inner receiver and not the original one.
void lookup_attr_static1(AnswersSolver &s, const AttributeBase1 &base, const Name &name,
                         LookupResult &out) {
  const Stdlib &sl = s.stdlib();
  // The class's `Any` base answers every name it does not define.
  auto any_fallback = [&](const ClassType &c) {
    if (class_metadata(s, c.cls())->has_base_any)
      out.found_type(Type::any_implicit(), base);
    else
      out.add_not_found(NotFoundOn::instance(c.cls(), base));
  };
  auto on_instance = [&](const ClassType &c) {
    lookup_attr_static1(s, AttributeBase1::class_instance(c), name, out);
  };
  switch (base.kind) {
  case Kind::EnumLiteral: {
    const LitEnum &m = *base.enum_member;
    // The name of a known member is known exactly: `Color.RED.name` reads as the string literal
    // `RED`, in its implicit form.
    if (name == "_name_" || name == "name") {
      out.found_type(Lit::str(std::string(m.member.view())).to_implicit_type(), base);
      return;
    }
    // The member is passed along, so the answer can be that member's own value and not just what
    // the enum allows in general.
    if (std::optional<ClassAttribute> v =
            special_case_enum_attr_lookup(s, m.cls, &m, *class_metadata(s, m.cls.cls()), name)) {
      out.found_class_attribute(std::move(*v), base);
      return;
    }
    if (std::optional<ClassAttribute> v = instance_attribute_view(s, m.cls, name)) {
      out.found_class_attribute(std::move(*v), base);
      return;
    }
    any_fallback(m.cls);
    return;
  }
  case Kind::LiteralString: {
    std::optional<WithDefiningClass> m = get_class_member(s, sl.str().cls(), name);
    if (!m) {
      out.add_not_found(NotFoundOn::instance(sl.str().cls(), base));
      return;
    }
    // Bound to a literal string and not to plain `str`, so methods with an overload for
    // `LiteralString` receivers can keep the result literal.
    out.found_class_attribute(
        as_instance_attribute(s, name, m->field(), Instance::of_literal_string(sl.str())), base);
    return;
  }
  case Kind::ClassInstance:
    lookup_class_instance_attr(s, base, name, out);
    return;
  case Kind::WrappedFunction:
    // This one name gives back the function that was wrapped; other names are looked up on the
    // wrapper's class.
    if (name == "__wrapped__") {
      out.found_type(*base.ty, base);
      return;
    }
    on_instance(*base.cls);
    return;
  case Kind::ClassObject:
    lookup_class_object_attr(s, base, name, out);
    return;
  case Kind::Module:
    lookup_module_attr(s, *base.module, name, out);
    return;
  case Kind::QuantifiedValue: {
    const Quantified &q = *base.q;
    // Only a `ParamSpec` has these two names as special forms. On another type variable `args` is
    // an ordinary name, looked up on the class of the variable object.
    if (q.kind == QuantifiedKind::ParamSpec && (name == "args" || name == "kwargs")) {
      const TypeHeap &heap = s.solver().heap();
      out.found_type(name == "args" ? heap.mk_args_value(q) : heap.mk_kwargs_value(q), base);
      return;
    }
    on_instance(q.kind == QuantifiedKind::ParamSpec      ? sl.param_spec()
                : q.kind == QuantifiedKind::TypeVarTuple ? sl.type_var_tuple()
                                                         : sl.type_var());
    return;
  }
  case Kind::Quantified: {
    const ClassType &c = *base.cls;
    std::optional<WithDefiningClass> m = get_class_member(s, c.cls(), name);
    if (!m) {
      out.add_not_found(NotFoundOn::instance(c.cls(), base));
      return;
    }
    // The member is found on the class type but bound to the type variable, so a method that
    // returns `Self` gives back the variable and not its bound.
    out.found_class_attribute(
        as_instance_attribute(s, name, m->field(), Instance::of_quantified(*base.q, c)), base);
    return;
  }
  case Kind::Any:
    out.found_type(Type::any(base.any_style), base);
    return;
  case Kind::Never:
    out.found_type(Type::never(), base);
    return;
  case Kind::TypeAny:
  case Kind::TypeNever: {
    std::optional<Type> t;
    // Whatever the class is, it is an instance of `type`, so members of `type` keep their types:
    // `type[Any].__name__` is a string.
    if (std::optional<ClassAttribute> v = instance_attribute_view(s, sl.builtins_type(), name)) {
      if (v->kind == ClassAttribute::Kind::ReadWrite || v->kind == ClassAttribute::Kind::ReadOnly)
        t = v->ty;
      else if (v->kind == ClassAttribute::Kind::Property) {
        // The property's getter is resolved only to learn its type. Errors go to a dropped
        // collector, since the lookup itself must report nothing.
        error::ErrorCollector discard(s.module(), error::ErrorStyle::Never);
        GetAccess g = resolve_get_class_attr(s, *v, name, py::TextRange{0, 0}, discard, nullptr);
        t = g.ty;
      }
    }
    // A name `type` lacks, or one whose kind gave no type above, reads as `Any` or `Never`,
    // matching the receiver.
    if (!t) t = base.kind == Kind::TypeAny ? Type::any(base.any_style) : Type::never();
    out.found_type(std::move(*t), base);
    return;
  }
  case Kind::Property: {
    if (name == "setter" || name == "deleter") {
      // Works on a copy, so the metadata set below does not touch the property being read.
      Type getter = *base.ty;
      PropertyRole role =
          name == "setter" ? PropertyRole::SetterDecorator : PropertyRole::DeleterDecorator;
      // `@x.deleter` sets the flag; `@x.setter` carries over what the property already had. The
      // setter is passed on in both cases, so adding a deleter after a setter loses nothing.
      bool has_deleter = name == "deleter" ? true : base.rare().has_deleter;
      set_property_metadata(getter, PropertyMetadata::from_components(
                                        role, *base.ty, base.rare().setter, has_deleter));
      out.found_type(std::move(getter), base);
      return;
    }
    if (std::optional<ClassAttribute> v = instance_attribute_view(s, sl.property(), name)) {
      out.found_class_attribute(std::move(*v), base);
      return;
    }
    out.add_not_found(NotFoundOn::instance(sl.property().cls(), base));
    return;
  }
  case Kind::SelfType: {
    const ClassType &c = *base.cls;
    // Declared members come first, then the array shape, then names the class leaves open, so a
    // class's own declaration is never hidden by the later steps.
    if (std::optional<WithDefiningClass> m = get_class_member(s, c.cls(), name)) {
      // If the receiver carries a type of its own, the member is bound to that type; otherwise it
      // is bound to the plain `Self` of the class.
      const Instance self =
          base.ty ? Instance::of_self_type(c, *base.ty) : Instance::of_self_type(c);
      out.found_class_attribute(as_instance_attribute(s, name, *m, self), base);
      return;
    }
    if (std::optional<Type> shape = shaped_array_shape_attr(s, base, c, name)) {
      out.found_type(std::move(*shape), base);
      return;
    }
    if (instance_has_undefined_member(s, c, name)) {
      out.found_type(Type::any_implicit(), base);
      return;
    }
    out.add_not_found(NotFoundOn::instance(c.cls(), base));
    return;
  }
  case Kind::SuperInstance: {
    if (std::optional<ClassAttribute> v =
            get_super_attribute(s, *base.cls, *base.rare().super_obj, name)) {
      // Python does not assign or delete through `super()` as on the object, so whatever was found
      // is turned into its read-only form with that as the reason.
      out.found_class_attribute(v->read_only_equivalent(ReadOnlyReason::Kind::Super), base);
      return;
    }
    // Asked only after the known ancestors have failed. The test is on the object's class, because
    // an unknown base anywhere among its ancestors could supply the name.
    if (s.queries().extends_any(base.rare().super_obj->cls())) {
      out.found_class_attribute(
          ClassAttribute::read_only(Type::any_implicit(), ReadOnlyReason::Kind::Super), base);
      return;
    }
    out.add_not_found(NotFoundOn::instance(base.cls->cls(), base));
    return;
  }
  case Kind::TypedDict: {
    // A TypedDict's items are no attributes; its methods come from its class and the
    // TypedDict fallback class.
    const ClassType &c = *base.cls;
    std::optional<WithDefiningClass> m = get_class_member(s, c.cls(), name);
    std::shared_ptr<const ClassMetadata> md_ptr = class_metadata(s, c.cls());
    const ClassMetadata &md = *md_ptr;
    // A key may share its name with a method. With a key called `items`, `td.items` skips the
    // class's field and finds the method on the fallback class, as at run time.
    bool is_item = md.typed_dict_metadata && md.typed_dict_metadata->fields.contains_key(name);
    if (m && !is_item) {
      out.found_class_attribute(
          as_instance_attribute(s, name, m->field(), Instance::of_typed_dict(c)), base);
      return;
    }
    if (std::optional<ClassAttribute> v =
            instance_attribute_view(s, sl.typed_dict_fallback(), name)) {
      out.found_class_attribute(std::move(*v), base);
      return;
    }
    out.add_not_found(NotFoundOn::instance(c.cls(), base));
    return;
  }
  case Kind::ProtocolCheck: {
    // Wraps another receiver that is being compared with a protocol. Only class objects get
    // different rules; the rest are looked up as the inner receiver.
    const AttributeBase1 &w = *base.rare().inner;
    if (w.kind == Kind::ClassObject) {
      const ClassBase &b = *w.class_base;
      // Implicit operations on a class use the metaclass's methods, so those are preferred: an
      // enum class is iterable through the `__iter__` of its metaclass. The three excluded names
      // concern building an instance and are read from the class itself.
      if (is_dunder_name(name.view()) && name != "__new__" && name != "__init__" &&
          name != "__post_init__") {
        std::optional<ClassAttribute> meta = get_metaclass_attribute(s, b, name);
        if (meta && (meta->kind == ClassAttribute::Kind::ReadWrite ||
                     meta->kind == ClassAttribute::Kind::ReadOnly)) {
          out.found_class_attribute(std::move(*meta), base);
          return;
        }
      }
      std::optional<WithDefiningClass> m = get_class_member(s, b.class_object().cls(), name);
      // A class attribute not marked `ClassVar` describes the instances, so the class object does
      // not satisfy a protocol with it. Such a name is recorded as a miss before the ordinary
      // lookup can find it.
      if (m && m->field().kind() == ClassFieldInner::Kind::ClassAttribute &&
          !m->field().inner().is_classvar && !m->field().inner().is_staticmethod) {
        out.add_not_found(NotFoundOn::class_object(b.class_object().cls(), base));
        return;
      }
    }
    lookup_attr_static1(s, w, name, out);
    return;
  }
  case Kind::SpecializedClassObject:
    lookup_specialized_class_object(s, base, name, out, /*magic=*/false);
    return;
  case Kind::Intersect:
    lookup_composite_attr(s, base, name, out, /*magic=*/false);
    return;
  case Kind::BoundMethod: {
    // The sizes mark where this trial begins, because `out` may already hold results of other
    // receivers. With two earlier misses, a third added by the trial is cut off and the first two
    // stay.
    size_t nf = out.not_found.size();
    size_t ni = out.internal_error.size();
    size_t found_before = out.found.size();
    on_instance(sl.method_type());
    out.not_found.erase(out.not_found.begin() + static_cast<std::ptrdiff_t>(nf),
                        out.not_found.end());
    out.internal_error.erase(out.internal_error.begin() + static_cast<std::ptrdiff_t>(ni),
                             out.internal_error.end());
    // Growth of `found` is the sign that the method class had the name. If not, the function's own
    // receivers are asked, and a miss is then told in terms of the function.
    if (out.found.size() != found_before) return;
    AttributeBase fb;
    as_attribute_base1(s, *base.ty, fb);
    for (const AttributeBase1 &b : fb) lookup_attr_static1(s, b, name, out);
    return;
  }
  }
}

namespace {
// Whether a module imported under `m`'s package lies at or below `m` with `name` appended: what
// `m.push_part(name).is_submodules_imported_directly()` tells, without copying the parts or
// splitting each module name into a list. Most reads of a module attribute find an export and
// never need the longer module type.
bool submodule_imported_directly(const ModuleType &m, const Name &name) {
  const std::vector<Name> &parts = m.parts();
  for (const ModuleName &mod : m.modules()) {
    std::string_view rest = mod.as_str();
    bool more = true;
    size_t matched = 0;
    for (; matched <= parts.size() && more; ++matched) {
      // One round more than there are parts: the extra round compares the appended name.
      const std::string_view want = matched < parts.size() ? parts[matched].view() : name.view();
      const size_t dot = rest.find('.');
      if (rest.substr(0, dot) != want) break;
      // The imported name is used up. The round still counts as matched, so an exact match such as
      // `a.b` reaches the required total, and a shorter name stops below it.
      if (dot == std::string_view::npos)
        more = false;
      else
        rest.remove_prefix(dot + 1);
    }
    if (matched == parts.size() + 1) return true;
  }
  return false;
}

// A submodule that exists but is not imported: found, with the note that it is read only
// because some other import loaded it.
void found_module_fallback(const ModuleType &m, ModuleName n, ModuleType pushed, ModuleName sub,
                           LookupResult &out) {
  // The attribute carries the submodule's type, so the read can go on. The note about the implicit
  // import is emitted later, when `resolve_get_access` reads it.
  Attribute a;
  a.kind = Attribute::Kind::ModuleFallback;
  a.not_found = NotFoundOn::in_module(m);
  a.ty = std::move(pushed).to_type();
  a.submodule = sub;
  out.found.push_back(FoundAttribute{std::move(a), FoundOn::in_module(n)});
}
} // namespace

// Tries the sources in a fixed order and stops at the first answer; a directly imported submodule
// comes before an export of the same name.
void lookup_module_attr(AnswersSolver &s, const ModuleType &m, const Name &name,
                        LookupResult &out) {
  const binding::LookupExport *lx = s.exports();
  if (lx == nullptr) {
    lookup_module_attr_from_answers(s, m, name, out);
    return;
  }
  ModuleName n = ModuleName::from_string(m.display());
  // A submodule &s file imports is the module itself, unless the package forwards the name
  // from that very submodule (then its export, which is the same thing or what it names there).
  if (submodule_imported_directly(m, name) &&
      lx->reexport_source(n, name.view()) != n.append(name.view())) {
    out.found_type(m.push_part(name).to_type(), FoundOn::in_module(n));
    return;
  }
  if (lx->module_exists(n)) {
    // The failed import was reported where it was written.
    out.found_type(Type::any_error(), FoundOn::in_module(n));
    return;
  }
  // A real export comes before the submodule cases below, so a package that defines a name equal
  // to one of its submodules reads as its own definition.
  if (const Type *t = s.try_get_from_export(n, name.view())) {
    out.found_type(*t, FoundOn::in_module(n));
    return;
  }
  const ModuleName sub = n.append(name.view());
  const bool sub_exists = !lx->module_exists(sub);
  // Importing the package runs its `__init__`, whose own imports load &s submodule.
  if (sub_exists && lx->is_submodule_imported_implicitly(n, name.view())) {
    out.found_type(m.push_part(name).to_type(), FoundOn::in_module(n));
    return;
  }
  if (sub_exists) {
    found_module_fallback(m, n, m.push_part(name), sub, out);
    return;
  }
  out.add_not_found(NotFoundOn::in_module(m));
}

void lookup_module_attr_from_answers(AnswersSolver &s, const ModuleType &m, const Name &name,
                                     LookupResult &out) {
  // Without an export lookup the modules' own answers tell what exists: a module is found
  // when its answers are, and it exports exactly the names it has export answers for.
  ModuleName n = ModuleName::from_string(m.display());
  ModuleName sub = n.append(name.view());
  ModuleType pushed = m.push_part(name);
  const Type *exported = nullptr;
  // A module without answers normally reads as an error type, which keeps one failed import from
  // causing more errors. A directly imported submodule is exempt, since it can answer even if its
  // package cannot.
  if (module_answers_exist(s, n)) {
    exported = s.get_from_export(n, std::nullopt, name.view());
  } else if (!pushed.is_submodules_imported_directly()) {
    out.found_type(Type::any_error(), FoundOn::in_module(n));
    return;
  }
  // The imported submodule hides an export of the same name, unless the export is that submodule,
  // recognised by its dotted name. Then the export's own type is used.
  if (pushed.is_submodules_imported_directly()) {
    // A re-export of that same submodule reads as the export; both are the submodule.
    bool reexports_sub = exported != nullptr && exported->is(TypeKind::Module) &&
                         exported->get<TypeKind::Module>().display() == pushed.display();
    if (!reexports_sub) {
      out.found_type(std::move(pushed).to_type(), FoundOn::in_module(n));
      return;
    }
  }
  if (exported != nullptr) {
    out.found_type(*exported, FoundOn::in_module(n));
    return;
  }
  // Neither exported nor imported here, but the submodule has answers of its own, so the read
  // succeeds with the implicit import note.
  if (module_answers_exist(s, sub)) {
    found_module_fallback(m, n, std::move(pushed), sub, out);
    return;
  }
  out.add_not_found(NotFoundOn::in_module(m));
}

// The module being solved is known to exist and is not requested through the handle. For another
// module the probe asks for its answers and looks only at whether any came back.
bool module_answers_exist(AnswersSolver &s, ModuleName module) {
  const Answers &own = s.answers();
  if (module == own.module_name()) return true;
  binding::AnyExportedKey dep{binding::AnyExportedKey::Kind::KeyExport, 0, Name()};
  return s.handle().get_module(own, module, std::nullopt, dep) != nullptr;
}

// Collects export names from whichever form of the module is at hand: its own bindings, another
// module's live answers, or its stored solutions. An empty optional means the module could not be
// read.
std::optional<std::vector<Name>> module_export_names(AnswersSolver &s, ModuleName module) {
  auto from_bindings = [](const binding::Bindings &b) {
    std::vector<Name> out;
    const auto &keys = b.keys<binding::KeyExport>();
    out.reserve(keys.len());
    for (size_t p = 0; p < keys.len(); ++p) {
      const binding::KeyExport &k =
          keys.idx_to_key(Idx<binding::KeyExport>::from_position(static_cast<uint32_t>(p)));
      out.emplace_back(b.names().text(k.name));
    }
    return out;
  };
  const Answers &own = s.answers();
  if (module == own.module_name()) return from_bindings(s.bindings());
  binding::AnyExportedKey dep{binding::AnyExportedKey::Kind::KeyExport, 0, Name()};
  std::optional<DemandSpan> span;
  std::optional<ModuleAnswersRef> target = s.read_other_module(module, std::nullopt, dep, span);
  if (!target) return std::nullopt;
  // Live answers are preferred and list the names in binding order. Without them the names come
  // from the keys of the solutions.
  if (target->answers) return from_bindings(target->answers->bindings());
  std::vector<Name> out;
  // The keys hold only name ids, so without the name table they cannot be turned into text. The
  // module still counts as readable, with no names to offer.
  if (!target->solutions || target->solutions->names() == nullptr) return out;
  const binding::NameTable &names = *target->solutions->names();
  for (const binding::KeyExport &k :
       target->solutions->data()->template entry<KeyFamily<binding::KeyExport>>().keys())
    out.emplace_back(names.text(k.name));
  return out;
}

// Turns a found attribute into the type of reading it. Unlike the lookup it may report, so callers
// that only want the type pass a dropped collector, as `completions` does.
GetAccess resolve_get_access(AnswersSolver &s, const Attribute &attr, const Name &name,
                             py::TextRange range, error::ErrorCollector &errors,
                             const ErrorContextFn *context) {
  switch (attr.kind) {
  case Attribute::Kind::ClassAttribute:
    return resolve_get_class_attr(s, *attr.class_attr, name, range, errors, context);
  case Attribute::Kind::Simple:
    return GetAccess{attr.ty, std::nullopt};
  // Two steps: read the `__getattr__` method itself, then call it. For `x.foo` with a method
  // returning `int`, the call gets the literal `foo` and the read is `int`. A refusal in the first
  // step is passed on, because there is then no method to call.
  case Attribute::Kind::GetAttr: {
    GetAccess method = resolve_get_access(s, *attr.getattr_method, name, range, errors, context);
    if (method.refused) return method;
    // The fallback is called with the name as a string literal.
    return GetAccess{call_with_attr_name(s, *method.ty, name, nullptr, range, errors),
                     std::nullopt};
  }
  case Attribute::Kind::ModuleFallback: {
    // Reported, yet the read still gives the submodule's type, so code after it is checked as
    // usual.
    errors
        .builder(range, ErrorKind::ImplicitImport,
                 fmt::format("Module `{}` exists, but was not imported explicitly. You are "
                             "relying on other modules to load it.",
                             *attr.submodule))
        .with_context(context ? *context : ErrorContextFn())
        .with_quick_fix(error::ErrorQuickFix{error::ErrorQuickFix::ImportModule{*attr.submodule}})
        .emit();
    return GetAccess{attr.ty, std::nullopt};
  }
  }
  return GetAccess{Type::any_implicit(), std::nullopt};
}

// Reports a receiver type for which no attribute lookup is defined. `site` says which operation
// ran into it and opens the description in the message, and the type is first put into display
// form by the solver.
void report_attr_internal_error(AnswersSolver &s, const InternalError &e,
                                error::ErrorCollector &errors, py::TextRange range,
                                const Name &name, std::string_view site) {
  errors.internal_error(range,
                        fmt::format("TODO: {} attribute base undefined for type: {} (trying to "
                                    "access {})",
                                    site, display_string(s.solver().for_display(e.ty)), name));
}

} // namespace torvane::alt
