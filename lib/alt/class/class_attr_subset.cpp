// Classes: whether one member, seen as an attribute, may stand where another is expected (an
// override in place of the member it replaces, or a candidate's attribute in place of a
// protocol member). Reads must give a subtype and writes must accept a supertype, so read-write
// attributes are invariant, read-only ones covariant, and properties and descriptors compare
// through their getters and setters.

#include "lib/alt/answers/answers_solver.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/class/dataclass.h"
#include "types/type_ops.h"

namespace torvane::alt {

namespace {

using A = ClassAttribute::Kind;
using E = AttrSubsetError::Kind;

std::shared_ptr<const AttrSubsetError> fail(E kind) {
  return std::make_shared<const AttrSubsetError>(AttrSubsetError::of(kind));
}

std::shared_ptr<const AttrSubsetError> fail_types(E kind, SubsetResult r, Type got, Type want,
                                                  bool got_property = false,
                                                  bool want_property = false) {
  AttrSubsetError e = AttrSubsetError::of(kind);
  if (!r.is_ok()) e.subset_error = r.error();
  e.got = std::move(got);
  e.want = std::move(want);
  e.got_is_property = got_property;
  e.want_is_property = want_property;
  return std::make_shared<const AttrSubsetError>(std::move(e));
}

bool is_class_level(const ClassAttribute &a) {
  if (a.kind != A::ReadOnly && a.kind != A::DescriptorUnion) return false;
  if (!a.read_only_reason) return false;
  ReadOnlyReason::Kind k = a.read_only_reason->kind();
  return k == ReadOnlyReason::Kind::ClassVar ||
         k == ReadOnlyReason::Kind::ClassObjectInitializedOnBody;
}

bool is_callable_like(const Type &t) {
  return t.is(TypeKind::Function) || t.is(TypeKind::BoundMethod) || t.is(TypeKind::Overload) ||
         t.is(TypeKind::Forall);
}

Type returning(const Type &t) { return Callable::ellipsis(t).to_type(); }

// A descriptor without `__set__` and `__delete__`: an instance attribute of the same name
// shadows it, so a plain value may stand for it and it may stand for a plain value.
bool is_non_data(const Descriptor &d) { return !d.setter && !d.deleter; }

// The value parameter of a property setter: its first signature without the receiver.
std::optional<Type> setter_value_param(const Type &setter) {
  std::optional<Type> out;
  bool first = true;
  toplevel_callable_signatures(setter, [&](const Callable &c, const Arc<TParams> *) {
    if (!first) return;
    first = false;
    if (c.params.kind() != Params::Kind::List) return;
    const auto &ps = c.params.param_list().items();
    if (ps.size() >= 2) out = ps[1].ty();
  });
  return out;
}

// What a read of the descriptor gives, as an override compares it. A `__get__` without a
// return annotation reads as unknown there: the return inferred from its body joins the
// class-object branch (`return self`) with the value an instance read gives.
DescriptorTypes override_descriptor_types(AnswersSolver &s, const Descriptor &d,
                                          const DescriptorBase &base, bool override_mode) {
  DescriptorTypes out = resolve_descriptor_types(s, d, base);
  if (!override_mode || !d.getter) return out;
  static const Name kGet("__get__");
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  std::optional<Type> getter =
      resolve_descriptor_getter_for_class(s, kGet, d.cls, d.range, dropped);
  if (!getter) return out;
  const FuncMetadata *fm = toplevel_func_metadata(*getter);
  if (fm != nullptr && fm->flags.is_return_inferred) out.read = Type::any_implicit();
  return out;
}

// A plain attribute (or anything else) against a descriptor: a value may stand for a
// non-data descriptor or a descriptor read as a plain value, and a callable for a descriptor
// without `__set__`; every other pair fails as a descriptor mismatch.
std::shared_ptr<const AttrSubsetError>
plain_attribute_against_descriptor(AnswersSolver &s, const ClassAttribute &got,
                                   const ClassAttribute &want, bool override_mode,
                                   SubsetCheck sub) {
  if ((got.kind == A::ReadWrite || got.kind == A::ReadOnly) && want.kind == A::Descriptor) {
    auto [g, set_ty] =
        override_descriptor_types(s, *want.descriptor, *want.descriptor_base, override_mode);
    if (!is_callable_like(got.ty) &&
        (!want.descriptor->is_method || is_non_data(*want.descriptor))) {
      if (SubsetResult r = sub(got.ty, g); !r.is_ok()) {
        return fail_types(E::Covariant, std::move(r), got.ty, g);
      }
      if (set_ty) {
        if (got.kind == A::ReadOnly) return fail(E::ReadOnly);
        const Type &w = got.write_ty ? *got.write_ty : got.ty;
        if (SubsetResult r = sub(*set_ty, w); !r.is_ok()) {
          return fail_types(E::Contravariant, std::move(r), *set_ty, w);
        }
      }
      return nullptr;
    }
    if (is_callable_like(got.ty)) {
      if (set_ty) return fail(E::Descriptor);
      if (SubsetResult r = sub(got.ty, g); !r.is_ok()) {
        return fail_types(E::Covariant, std::move(r), got.ty, g);
      }
      return nullptr;
    }
  }
  return fail(E::Descriptor);
}

// A read-write attribute in place of another member: invariant against a read-write one (two
// callables compare as methods), covariant against a read-only one, and against a property
// its value is read through the getter and written through the setter.
std::shared_ptr<const AttrSubsetError>
read_write_attribute_subset(AnswersSolver &s, const ClassAttribute &got, const ClassAttribute &want,
                            bool override_mode, SubsetCheck sub) {
  switch (want.kind) {
  case A::ReadWrite: {
    // An override that defines a method where the base declares a callable attribute (or
    // the reverse) is compared as two methods are: what a call through the base may do, the
    // override must accept.
    const bool callables =
        (is_callable_like(got.ty) && is_callable_like(want.ty)) ||
        (override_mode && is_toplevel_callable(got.ty) && is_toplevel_callable(want.ty));
    if (callables) {
      if (SubsetResult r = sub(got.ty, want.ty); !r.is_ok()) {
        return fail_types(E::Covariant, std::move(r), got.ty, want.ty);
      }
      return nullptr;
    }
    SubsetResult r = sub(got.ty, want.ty);
    if (r.is_ok()) r = sub(want.ty, got.ty);
    if (!r.is_ok()) return fail_types(E::Invariant, std::move(r), got.ty, want.ty);
    return nullptr;
  }
  case A::ReadOnly:
    if (SubsetResult r = sub(got.ty, want.ty); !r.is_ok()) {
      return fail_types(E::Covariant, std::move(r), got.ty, want.ty);
    }
    return nullptr;
  case A::Property: {
    Type as_getter = returning(got.ty);
    if (SubsetResult r = sub(as_getter, want.ty); !r.is_ok()) {
      return fail_types(E::Covariant, std::move(r), as_getter, want.ty, false, true);
    }
    if (want.setter) {
      std::optional<Type> p = setter_value_param(*want.setter);
      const Type &w = got.write_ty ? *got.write_ty : got.ty;
      if (p) {
        if (SubsetResult r = sub(*p, w); !r.is_ok()) {
          return fail_types(E::Contravariant, std::move(r), w, *p, false, true);
        }
      }
    }
    return nullptr;
  }
  default:
    break;
  }
  return plain_attribute_against_descriptor(s, got, want, override_mode, sub);
}

// A read-only attribute: covariant against a read-only one or a property without a setter.
std::shared_ptr<const AttrSubsetError>
read_only_attribute_subset(AnswersSolver &s, const ClassAttribute &got, const ClassAttribute &want,
                           bool override_mode, SubsetCheck sub) {
  switch (want.kind) {
  case A::ReadWrite:
    return fail(E::ReadOnly);
  case A::ReadOnly:
    if (SubsetResult r = sub(got.ty, want.ty); !r.is_ok()) {
      return fail_types(E::Covariant, std::move(r), got.ty, want.ty);
    }
    return nullptr;
  case A::Property: {
    if (want.setter) return fail(E::ReadOnly);
    Type as_getter = returning(got.ty);
    if (SubsetResult r = sub(as_getter, want.ty); !r.is_ok()) {
      return fail_types(E::Covariant, std::move(r), as_getter, want.ty, false, true);
    }
    return nullptr;
  }
  default:
    break;
  }
  return plain_attribute_against_descriptor(s, got, want, override_mode, sub);
}

// A property in place of another member: one with a setter may replace a read-write
// attribute, a cached property a plain attribute (read as its getter's value); against a property
// or descriptor the getters are covariant and the setters contravariant.
std::shared_ptr<const AttrSubsetError>
property_attribute_subset(AnswersSolver &s, const ClassAttribute &got, const ClassAttribute &want,
                          bool override_mode, SubsetCheck sub) {
  // A property with a setter in place of a read-write attribute.
  if (want.kind == A::ReadWrite && got.setter) {
    if (!override_mode) return fail(E::Property);
    Type target = returning(want.ty);
    if (SubsetResult r = sub(got.ty, target); !r.is_ok()) {
      return fail_types(E::Covariant, std::move(r), got.ty, target, true, false);
    }
    std::optional<Type> p = setter_value_param(*got.setter);
    if (!p) return fail_types(E::Contravariant, SubsetResult::ok(), want.ty, *got.setter, true);
    if (SubsetResult r = sub(want.ty, *p); !r.is_ok()) {
      return fail_types(E::Contravariant, std::move(r), want.ty, *p, true, false);
    }
    return nullptr;
  }
  if (want.kind == A::ReadWrite || want.kind == A::ReadOnly) {
    const FuncMetadata *fm = toplevel_func_metadata(got.ty);
    if (!got.setter && override_mode && fm != nullptr && fm->flags.is_cached_property) {
      error::ErrorCollector probe(s.module(), error::ErrorStyle::Delayed);
      Type value = call_property_getter(s, got.ty, s.current_error_range(), probe);
      if (probe.has_hard()) return fail(E::NotAccessible);
      return is_class_attribute_subset(s, ClassAttribute::read_write(std::move(value)), want,
                                       override_mode, sub);
    }
    return fail(E::Property);
  }
  if (want.kind == A::Property) {
    if (SubsetResult r = sub(got.ty, want.ty); !r.is_ok()) {
      return fail_types(E::Covariant, std::move(r), got.ty, want.ty, true, true);
    }
    if (got.setter && want.setter) {
      if (SubsetResult r = sub(*got.setter, *want.setter); !r.is_ok()) {
        return fail_types(E::Contravariant, std::move(r), *want.setter, *got.setter, true, true);
      }
      return nullptr;
    }
    if (!got.setter && want.setter) return fail(E::ReadOnly);
    return nullptr;
  }
  if (want.kind == A::Descriptor) {
    auto [g, set_ty] =
        override_descriptor_types(s, *want.descriptor, *want.descriptor_base, override_mode);
    Type target = returning(g);
    if (SubsetResult r = sub(got.ty, target); !r.is_ok()) {
      return fail_types(E::Covariant, std::move(r), got.ty, target, true, false);
    }
    if (set_ty) {
      if (!got.setter) return fail(E::ReadOnly);
      std::optional<Type> p = setter_value_param(*got.setter);
      if (p) {
        if (SubsetResult r = sub(*set_ty, *p); !r.is_ok()) {
          return fail_types(E::Contravariant, std::move(r), *set_ty, *p, true, false);
        }
      }
    }
    return nullptr;
  }
  return fail(E::Descriptor);
}

// A descriptor in place of another member, compared through what its `__get__` reads and its
// `__set__` accepts.
std::shared_ptr<const AttrSubsetError>
descriptor_attribute_subset(AnswersSolver &s, const ClassAttribute &got, const ClassAttribute &want,
                            bool override_mode, SubsetCheck sub) {
  auto [g, set_ty] =
      override_descriptor_types(s, *got.descriptor, *got.descriptor_base, override_mode);
  const bool non_data = is_non_data(*got.descriptor);
  if ((want.kind == A::ReadWrite || want.kind == A::ReadOnly) && !is_callable_like(want.ty) &&
      (!got.descriptor->is_method || non_data)) {
    if (SubsetResult r = sub(g, want.ty); !r.is_ok()) {
      return fail_types(E::Covariant, std::move(r), g, want.ty);
    }
    if (want.kind == A::ReadWrite) {
      // Writing through an instance stores past a non-data descriptor, so the override
      // stays writable.
      if (!set_ty && non_data && override_mode) return nullptr;
      if (!set_ty) return fail(E::ReadOnly);
      const Type &w = want.write_ty ? *want.write_ty : want.ty;
      if (SubsetResult r = sub(w, *set_ty); !r.is_ok()) {
        return fail_types(E::Contravariant, std::move(r), w, *set_ty);
      }
    }
    return nullptr;
  }
  if ((want.kind == A::ReadWrite || want.kind == A::ReadOnly) && is_callable_like(want.ty)) {
    if (SubsetResult r = sub(g, want.ty); !r.is_ok()) {
      return fail_types(E::Covariant, std::move(r), g, want.ty);
    }
    return nullptr;
  }
  if (want.kind == A::Property) {
    Type as_getter = returning(g);
    if (SubsetResult r = sub(as_getter, want.ty); !r.is_ok()) {
      return fail_types(E::Covariant, std::move(r), as_getter, want.ty, false, true);
    }
    if (want.setter) {
      if (!set_ty) return fail(E::ReadOnly);
      std::optional<Type> p = setter_value_param(*want.setter);
      if (p) {
        if (SubsetResult r = sub(*p, *set_ty); !r.is_ok()) {
          return fail_types(E::Contravariant, std::move(r), *p, *set_ty, false, true);
        }
      }
    }
    return nullptr;
  }
  if (want.kind == A::Descriptor) {
    auto [g2, s2] =
        override_descriptor_types(s, *want.descriptor, *want.descriptor_base, override_mode);
    if (SubsetResult r = sub(g, g2); !r.is_ok()) {
      return fail_types(E::Covariant, std::move(r), g, g2);
    }
    if (s2) {
      if (!set_ty) return fail(E::ReadOnly);
      if (SubsetResult r = sub(*s2, *set_ty); !r.is_ok()) {
        return fail_types(E::Contravariant, std::move(r), *s2, *set_ty);
      }
    }
    return nullptr;
  }
  return fail(E::Descriptor);
}

} // namespace

std::shared_ptr<const AttrSubsetError>
is_class_attribute_subset(AnswersSolver &s, const ClassAttribute &got, const ClassAttribute &want,
                          bool override_mode, SubsetCheck sub) {
  if (want.kind == A::NoAccess) return nullptr;
  if (got.kind == A::NoAccess) return fail(E::NotAccessible);
  const bool c_level = is_class_level(got);
  if (c_level != is_class_level(want)) {
    AttrSubsetError e = AttrSubsetError::of(E::ClassVar);
    e.got_is_class_var = c_level;
    return std::make_shared<const AttrSubsetError>(std::move(e));
  }
  auto plain_of = [&](const ClassAttribute &a) {
    Type u = s.solver().unions(a.union_members, &s.queries());
    return a.read_only_reason ? ClassAttribute::read_only(std::move(u), *a.read_only_reason)
                              : ClassAttribute::read_write(std::move(u));
  };
  if (got.kind == A::DescriptorUnion) {
    return is_class_attribute_subset(s, plain_of(got), want, override_mode, sub);
  }
  if (want.kind == A::DescriptorUnion) {
    return is_class_attribute_subset(s, got, plain_of(want), override_mode, sub);
  }

  switch (got.kind) {
  case A::ReadWrite:
    return read_write_attribute_subset(s, got, want, override_mode, sub);
  case A::ReadOnly:
    return read_only_attribute_subset(s, got, want, override_mode, sub);
  case A::Property:
    return property_attribute_subset(s, got, want, override_mode, sub);
  case A::Descriptor:
    return descriptor_attribute_subset(s, got, want, override_mode, sub);
  default:
    break;
  }
  return plain_attribute_against_descriptor(s, got, want, override_mode, sub);
}

} // namespace torvane::alt
