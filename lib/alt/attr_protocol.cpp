// File: lib/alt/attr_protocol.cpp
//
// Protocol members: whether a candidate type has a compatible attribute for one member of a
// protocol, and the wording of an attribute mismatch (shared with the override checks).

#include "lib/alt/answers_solver.h"

#include "types/display.h"
#include "types/normalize.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <tuple>

namespace torvane::alt {

namespace {

// The (candidate, protocol, member) triples whose check runs on this thread: a member met again
// through `__getattr__` while its own check runs is assumed to hold.
struct ProtocolCheckKey {
  // The candidate after literal promotion, so that a literal and its promoted type count as the
  // same check.
  Type got;
  ClassType protocol;
  Name member;
  friend bool operator==(const ProtocolCheckKey &a, const ProtocolCheckKey &b) {
    // All three parts have to match; a different member or protocol met during the check is
    // examined in its own right.
    return a.got == b.got && a.protocol.to_type() == b.protocol.to_type() && a.member == b.member;
  }
};
// Used as a stack: an entry is pushed just before its comparison and popped right after, so nested
// checks leave it as they found it. Being per thread, it needs no lock, and one thread's
// assumptions do not reach another.
thread_local std::vector<ProtocolCheckKey> protocol_checks_in_progress;

// Accepts names such as `__len__`; a name with only leading underscores, such as `__x`, is not
// matched.
bool is_dunder(std::string_view n) {
  return n.size() >= 2 && n.starts_with("__") && n.ends_with("__");
}

} // namespace

std::optional<std::string> AttrSubsetError::to_error_msg(std::string_view got_owner,
                                                         const Name &want_owner,
                                                         const Name &attr) const {
  return message(got_owner, want_owner.view(), attr.view());
}

// `a` is the owner on the candidate side, `b` the owner on the wanted side, `n` the attribute. The
// covariant, invariant and contravariant kinds dereference `got` and `want`, so whoever builds
// such an error must fill both first; the other kinds need only the names.
std::string AttrSubsetError::message(std::string_view a, std::string_view b,
                                     std::string_view n) const {
  switch (kind) {
  case Kind::NotAccessible:
    return fmt::format("`{}.{}` is not accessible from the instance", a, n);
  case Kind::Property:
    return fmt::format("`{}.{}` is a property, but `{}.{}` is not", a, n, b, n);
  case Kind::ReadOnly:
    return fmt::format("`{}.{}` is read-only, but `{}.{}` is read-write", a, n, b, n);
  case Kind::Descriptor:
    return fmt::format("`{}.{}` and `{}.{}` must both be descriptors", a, n, b, n);
  case Kind::UsesGetattr:
    return fmt::format("`{}.{}` or `{}.{}` uses `__getattr__`, which cannot be checked for "
                       "override compatibility",
                       a, n, b, n);
  case Kind::ModuleFallback:
    return fmt::format("`{}.{}` or `{}.{}` are module fallbacks, which cannot be checked for "
                       "override compatibility",
                       a, n, b, n);
  case Kind::ClassVar:
    // One kind covers both directions, and the flag set by the comparison tells which side is the
    // ClassVar.
    if (got_is_class_var)
      return fmt::format("`{}.{}` is a ClassVar, but `{}.{}` is not", a, n, b, n);
    return fmt::format("`{}.{}` is not a ClassVar, but `{}.{}` is", a, n, b, n);
  case Kind::Covariant:
    // With owners `C` and `P`, attribute `x` and types `str` and `int` this reads: `C.x` has type
    // `str`, which is not assignable to `int`, the type of `P.x`. The property flags replace the
    // opening or the linking words.
    return fmt::format("{}`{}.{}` has type `{}`, which is not assignable to `{}`{}`{}.{}`",
                       got_is_property ? "Property getter for " : "", a, n,
                       display_string(deterministic_printing(*got)),
                       display_string(deterministic_printing(*want)),
                       want_is_property ? ", the property getter for " : ", the type of ", b, n);
  case Kind::Invariant:
    return fmt::format("`{}.{}` has type `{}`, which is not consistent with `{}` in `{}.{}` (the "
                       "type of read-write attributes cannot be changed)",
                       a, n, display_string(deterministic_printing(*got)),
                       display_string(deterministic_printing(*want)), b, n);
  case Kind::Contravariant:
    return fmt::format("{}`{}.{}` has type `{}`, which is not assignable from `{}`{}`{}.{}`",
                       got_is_property ? "The property setter for " : "", a, n,
                       display_string(deterministic_printing(*got)),
                       display_string(deterministic_printing(*want)),
                       want_is_property ? ", the property setter for " : ", the type of ", b, n);
  }
  return std::string();
}

// Finds the member on the candidate, views the protocol's member as an attribute of an instance,
// and compares the two with `check`, the caller's assignability test. A lookup may find several
// attributes, and each has to fit; the first that does not decides the error.
SubsetResult AnswersSolver::protocol_subset_at_attr(const Type &got, const ClassType &protocol,
                                                    const Name &member, SubsetCheck check) {
  const Name &proto_name = protocol.cls().name();
  auto missing = [&] {
    return SubsetResult::fail(SubsetError::missing_attribute(proto_name, member));
  };
  bool is_class_object = class_object_view(got).has_value();
  std::optional<AttributeBase> bases = as_attribute_base(got);
  if (!bases) return missing();
  AttributeBase wrapped;
  // Each base is wrapped so that the lookup knows it works for a protocol check. The originals are
  // moved from here and must not be read afterwards.
  for (AttributeBase1 &b : *bases) {
    AttributeBase1 w = AttributeBase1::of(AttributeBase1::Kind::ProtocolCheck);
    w.inner = std::make_shared<const AttributeBase1>(std::move(b));
    wrapped.push_back(std::move(w));
  }
  LookupResult result = apply_getattr_fallback(member, lookup_attr_static(wrapped, member));
  // A partial success is not enough: if the lookup fails for some part of the candidate, the
  // member counts as missing even when other parts have it.
  if (!result.succeeded() || result.found.empty()) return missing();
  Type prepared = promote_implicit_literals(got, stdlib());
  std::optional<WithDefiningClass> want_member = get_class_member(protocol.cls(), member);
  if (!want_member) return missing();
  // The protocol's own `Self` is bound to the candidate, so a member that returns `Self` is
  // compared with the candidate's type and not with the protocol's.
  ClassAttribute want = as_instance_attribute(member, want_member->field(),
                                              Instance::of_with_self_type(prepared, protocol));
  // Cases in which `__getattr__` may not stand in for the member. Python looks up special methods
  // on the type and bypasses `__getattr__`, so a class that has only the fallback does not
  // provide, say, `__len__`.
  bool restricted =
      is_class_object ||
      (is_dunder(member.view()) && want.kind == ClassAttribute::Kind::ReadWrite && !want.is_data);
  for (const FoundAttribute &f : result.found) {
    std::shared_ptr<const AttrSubsetError> failure;
    if (f.attr.kind == Attribute::Kind::GetAttr) {
      if (restricted) return missing();
      ProtocolCheckKey key{prepared, protocol, member};
      // Comparing the fallback's type can lead back to the same member. Without this test the
      // recursion would not end.
      if (std::find(protocol_checks_in_progress.begin(), protocol_checks_in_progress.end(), key) !=
          protocol_checks_in_progress.end()) {
        // Marks on this thread that the result rests on the assumed member and not on a finished
        // check.
        set_thread_depends_on_assumption(true);
        continue;
      }
      protocol_checks_in_progress.push_back(key);
      failure = is_attribute_subset(f.attr, want, check);
      protocol_checks_in_progress.pop_back();
    } else {
      // Attributes that were really found need no entry on the stack; the guard is for the
      // `__getattr__` route.
      failure = is_attribute_subset(f.attr, want, check);
    }
    if (failure)
      return SubsetResult::fail(SubsetError::incompatible_attribute(
          proto_name, solver().for_display(prepared), member, std::move(failure)));
  }
  return SubsetResult::ok();
}

// Brings every kind of lookup result to a class attribute and leaves the comparison to
// `class_attribute_subset`. Null means compatible, as in the other comparison methods here.
std::shared_ptr<const AttrSubsetError>
AnswersSolver::is_attribute_subset(const Attribute &got, const ClassAttribute &want,
                                   SubsetCheck check) {
  switch (got.kind) {
  case Attribute::Kind::ModuleFallback:
    return std::make_shared<const AttrSubsetError>(
        AttrSubsetError::of(AttrSubsetError::Kind::ModuleFallback));
  case Attribute::Kind::ClassAttribute:
    return class_attribute_subset(*got.class_attr, want, check);
  case Attribute::Kind::Simple:
    // A bare type carries no read-only reason, so it is taken as readable and writable.
    return class_attribute_subset(ClassAttribute::read_write(got.ty), want, check);
  case Attribute::Kind::GetAttr: {
    // The fallback can be judged only for an instance of a known class, because the class is
    // needed below to look for `__setattr__`.
    if (got.not_found->kind != NotFoundOn::Kind::ClassInstance)
      return std::make_shared<const AttrSubsetError>(
          AttrSubsetError::of(AttrSubsetError::Kind::UsesGetattr));
    // The call to `__getattr__` is made only to learn its result type, so its messages go to a
    // collector that drops them.
    error::ErrorCollector discard(module(), error::ErrorStyle::Never);
    GetAccess g = resolve_get_access(got, got.name, py::TextRange{0, 0}, discard, nullptr);
    if (!g.ty)
      return std::make_shared<const AttrSubsetError>(
          AttrSubsetError::of(AttrSubsetError::Kind::UsesGetattr));
    const Class &cls = *got.not_found->cls;
    bool has_setattr = false;
    auto declares = [&](const Class &c) {
      std::vector<Name> names = class_field_names(c);
      return std::find(names.begin(), names.end(), Name("__setattr__")) != names.end();
    };
    has_setattr = declares(cls);
    for (const ClassType &a : class_ancestors(cls)) has_setattr = has_setattr || declares(a.cls());
    // `__getattr__` serves reads alone. Without `__setattr__` on the class or an ancestor, the
    // view is read-only and a read-write member of the protocol is refused later as ReadOnly.
    ClassAttribute view = has_setattr
                              ? ClassAttribute::read_write(*g.ty)
                              : ClassAttribute::read_only(*g.ty, ReadOnlyReason::Kind::Getattr);
    return class_attribute_subset(view, want, check);
  }
  }
  return nullptr;
}

// Compares in a fixed order: access, ClassVar status, accessor kinds, writability, then types. An
// earlier difference therefore hides a later one, and the type checks at the end can rely on both
// sides being plain.
std::shared_ptr<const AttrSubsetError>
AnswersSolver::class_attribute_subset(const ClassAttribute &got, const ClassAttribute &want,
                                      SubsetCheck check) {
  auto fail = [](AttrSubsetError e) {
    return std::make_shared<const AttrSubsetError>(std::move(e));
  };
  // Tested before the candidate's own access: a member that is itself inaccessible asks for
  // nothing, so even an inaccessible candidate passes.
  if (want.kind == ClassAttribute::Kind::NoAccess) return nullptr;
  if (got.kind == ClassAttribute::Kind::NoAccess)
    return fail(AttrSubsetError::of(AttrSubsetError::Kind::NotAccessible));
  // ClassVar status is read from the reason for being read-only; a plain read-only attribute with
  // another reason, such as the `__getattr__` view, does not count.
  auto is_class_var = [](const ClassAttribute &a) {
    return a.kind == ClassAttribute::Kind::ReadOnly && a.read_only_reason &&
           (a.read_only_reason->kind() == ReadOnlyReason::Kind::ClassVar ||
            a.read_only_reason->kind() == ReadOnlyReason::Kind::ClassObjectInitializedOnBody);
  };
  // Has to match exactly in both directions, and comes before the accessor cases, so a property
  // set against a ClassVar is reported as this mismatch.
  if (is_class_var(got) != is_class_var(want)) {
    AttrSubsetError e = AttrSubsetError::of(AttrSubsetError::Kind::ClassVar);
    e.got_is_class_var = is_class_var(got);
    return fail(std::move(e));
  }
  bool got_plain =
      got.kind == ClassAttribute::Kind::ReadWrite || got.kind == ClassAttribute::Kind::ReadOnly;
  bool want_plain =
      want.kind == ClassAttribute::Kind::ReadWrite || want.kind == ClassAttribute::Kind::ReadOnly;
  // From here at least one side is a property, a descriptor or a descriptor union.
  if (!got_plain || !want_plain) {
    // A union value with a descriptor among its members compares as its union type.
    auto as_value = [&](const ClassAttribute &a) {
      Type ty = solver().unions(a.union_members, this);
      return a.read_only_reason
                 ? ClassAttribute::read_only(std::move(ty), *a.read_only_reason)
                 : ClassAttribute::read_write(std::move(ty), true, a.is_instance_var);
    };
    // The converted side is plain, so each call removes one union and the recursion goes at most
    // two levels deep before the accessor comparison or the plain one takes over.
    if (got.kind == ClassAttribute::Kind::DescriptorUnion)
      return class_attribute_subset(as_value(got), want, check);
    if (want.kind == ClassAttribute::Kind::DescriptorUnion)
      return class_attribute_subset(got, as_value(want), check);
    // Properties and descriptors compare through their getters and setters.
    return accessor_attribute_subset(got, want, check);
  }
  // Only this direction fails; a read-write candidate satisfies a read-only member.
  if (got.kind == ClassAttribute::Kind::ReadOnly && want.kind == ClassAttribute::Kind::ReadWrite)
    return fail(AttrSubsetError::of(AttrSubsetError::Kind::ReadOnly));
  // A read-only member needs this direction alone. With `bool` on the candidate and `int` wanted
  // it holds, so the read-only case passes.
  SubsetResult cov = check(got.ty, want.ty);
  if (want.kind == ClassAttribute::Kind::ReadWrite) {
    // A read-write member also needs the reverse, because a writer may store any value of the
    // wanted type: `int` does not fit `bool`, so the same pair fails here. `cov` is moved from
    // only when it has failed, and both ways out of this branch return, so the code below does not
    // see a moved value.
    SubsetResult contra = cov.is_ok() ? check(want.ty, got.ty) : std::move(cov);
    if (!contra.is_ok()) {
      AttrSubsetError e = AttrSubsetError::of(AttrSubsetError::Kind::Invariant);
      e.subset_error = contra.error();
      e.got = got.ty;
      e.want = want.ty;
      return fail(std::move(e));
    }
    return nullptr;
  }
  if (!cov.is_ok()) {
    AttrSubsetError e = AttrSubsetError::of(AttrSubsetError::Kind::Covariant);
    e.subset_error = cov.error();
    e.got = got.ty;
    e.want = want.ty;
    return fail(std::move(e));
  }
  return nullptr;
}

namespace {

// Tells functions from other values, since method descriptors are compared only with callables. A
// generic type counts only if its body is a function.
bool is_callable_like(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
    return true;
  case TypeKind::Forall:
    return t.get<TypeKind::Forall>().body.kind() == Forallable::Kind::Function;
  default:
    return false;
  }
}

// The value a property setter takes: the parameter after the receiver of its first signature.
std::optional<Type> setter_value_param(const Type &setter) {
  std::optional<Type> out;
  bool first = true;
  toplevel_callable_signatures(setter, [&](const Callable &sig, const Arc<TParams> *) {
    // Later overloads are ignored, even when the first one yields no parameter.
    if (!first) return;
    first = false;
    if (!sig.params.is_list_like()) return;
    const std::vector<Param> &ps = sig.params.param_list().items();
    // For a setter `def x(self, v: int)` the list is `self`, `v`, and the result is `int`. With
    // fewer than two parameters, or a second one that cannot take a plain positional argument, the
    // result stays empty and callers report a mismatch.
    if (ps.size() < 2) return;
    if (ps[1].kind() == Param::Kind::PosOnly || ps[1].kind() == Param::Kind::Pos) out = ps[1].ty();
  });
  return out;
}

// `r` must be a failed result, since its error is kept as the cause. Callers without a failed
// check of their own pass `SubsetResult::other()`.
std::shared_ptr<const AttrSubsetError> mismatch(AttrSubsetError::Kind kind, const Type &got,
                                                const Type &want, const SubsetResult &r,
                                                bool got_is_property, bool want_is_property) {
  AttrSubsetError e = AttrSubsetError::of(kind);
  e.subset_error = r.error();
  e.got = got;
  e.want = want;
  e.got_is_property = got_is_property;
  e.want_is_property = want_is_property;
  return std::make_shared<const AttrSubsetError>(std::move(e));
}

std::shared_ptr<const AttrSubsetError> plain_error(AttrSubsetError::Kind kind) {
  return std::make_shared<const AttrSubsetError>(AttrSubsetError::of(kind));
}

} // namespace

AnswersSolver::DescriptorTypes AnswersSolver::resolve_descriptor_types(const Descriptor &d,
                                                                       const DescriptorBase &base) {
  // Asked only to learn the types: what the lookups and calls report is dropped.
  error::ErrorCollector dropped(module(), error::ErrorStyle::Never);
  static const Name kGet("__get__");
  static const Name kSet("__set__");
  // The starting values are also the answer when nothing is found: without a usable `__get__` a
  // read gives the descriptor object itself, and an empty write type tells callers that the
  // attribute cannot be set.
  DescriptorTypes out{d.cls.to_type(), std::nullopt};
  if (d.getter)
    if (std::optional<Type> getter =
            resolve_descriptor_getter_for_class(kGet, d.cls, d.range, dropped))
      out.read = call_descriptor_get(*getter, base, d.range, dropped);
  if (std::optional<Type> setter = resolve_descriptor_setter(kSet, d, dropped))
    out.write = get_descriptor_setter_value(*setter);
  return out;
}

// Covers the pairs in which at least one side is a property or a descriptor. Reads must go from
// candidate to wanted type, writes from wanted to candidate, and a wanted setter needs a writable
// candidate. Pairs that no branch accepts end in the Descriptor error.
std::shared_ptr<const AttrSubsetError>
AnswersSolver::accessor_attribute_subset(const ClassAttribute &got, const ClassAttribute &want,
                                         SubsetCheck check) {
  using K = AttrSubsetError::Kind;
  using CK = ClassAttribute::Kind;
  const TypeHeap &heap = solver().heap();
  // A property's type is its getter, a callable, so a plain value has to be wrapped as a callable
  // returning it before the two can be compared. The `...` parameters keep the receiver from
  // mattering.
  auto returning = [&](const Type &t) { return heap.mk_callable_ellipsis(t); };
  bool got_plain = got.kind == CK::ReadWrite || got.kind == CK::ReadOnly;
  bool want_plain = want.kind == CK::ReadWrite || want.kind == CK::ReadOnly;
  auto descriptor_types = [&](const ClassAttribute &a) {
    return resolve_descriptor_types(*a.descriptor, *a.descriptor_base);
  };

  if (got_plain && want.kind == CK::Property) {
    // Checked before the types, so a read-only candidate gets the clearer message whatever its
    // type is.
    if (got.kind == CK::ReadOnly && want.setter) return plain_error(K::ReadOnly);
    Type read = returning(got.ty);
    if (SubsetResult r = check(read, want.ty); !r.is_ok())
      return mismatch(K::Covariant, read, want.ty, r, false, true);
    if (got.kind == CK::ReadWrite && want.setter) {
      std::optional<Type> p = setter_value_param(*want.setter);
      // The type accepted on writing can differ from the one read; when none is recorded, the read
      // type serves for both.
      const Type &written = got.write_ty ? *got.write_ty : got.ty;
      if (!p)
        return mismatch(K::Contravariant, written, *want.setter, SubsetResult::other(), false,
                        true);
      // The value the protocol's setter may be given has to fit the candidate: a setter that takes
      // `int` fails against an attribute of type `str`.
      if (SubsetResult r = check(*p, written); !r.is_ok())
        return mismatch(K::Contravariant, written, *p, r, false, true);
    }
    return nullptr;
  }
  if (got.kind == CK::Property) {
    // A property does not stand in for a plain attribute, even when it has a setter and the same
    // type.
    if (want_plain) return plain_error(K::Property);
    if (want.kind == CK::Property) {
      if (SubsetResult r = check(got.ty, want.ty); !r.is_ok())
        return mismatch(K::Covariant, got.ty, want.ty, r, true, true);
      if (got.setter && want.setter) {
        // Whole setters are compared as callables, so the value parameter is checked in the
        // contravariant direction by the callable rules.
        if (SubsetResult r = check(*got.setter, *want.setter); !r.is_ok())
          return mismatch(K::Contravariant, *want.setter, *got.setter, r, true, true);
      } else if (!got.setter && want.setter) {
        return plain_error(K::ReadOnly);
      }
      return nullptr;
    }
    if (want.kind == CK::Descriptor) {
      DescriptorTypes t = descriptor_types(want);
      Type read = returning(t.read);
      if (SubsetResult r = check(got.ty, read); !r.is_ok())
        return mismatch(K::Covariant, got.ty, read, r, true, false);
      if (t.write) {
        if (!got.setter) return plain_error(K::ReadOnly);
        std::optional<Type> p = setter_value_param(*got.setter);
        if (!p)
          return mismatch(K::Contravariant, *got.setter, *t.write, SubsetResult::other(), true,
                          false);
        // Whatever the wanted descriptor accepts must also be accepted by the property's setter.
        if (SubsetResult r = check(*t.write, *p); !r.is_ok())
          return mismatch(K::Contravariant, *p, *t.write, r, true, false);
      }
      return nullptr;
    }
    return plain_error(K::Descriptor);
  }
  if (got.kind == CK::Descriptor) {
    // A descriptor marked as a method matches a plain attribute only if that attribute is
    // callable; otherwise control falls to the Descriptor error below.
    if (want_plain && (!got.descriptor->is_method || is_callable_like(want.ty))) {
      DescriptorTypes c = descriptor_types(got);
      if (SubsetResult r = check(c.read, want.ty); !r.is_ok())
        return mismatch(K::Covariant, c.read, want.ty, r, false, false);
      // A callable member is compared by its read type alone, so a method descriptor without
      // `__set__` can satisfy it.
      if (want.kind == CK::ReadWrite && !is_callable_like(want.ty)) {
        if (!c.write) return plain_error(K::ReadOnly);
        const Type &written = want.write_ty ? *want.write_ty : want.ty;
        if (SubsetResult r = check(written, *c.write); !r.is_ok())
          return mismatch(K::Contravariant, *c.write, written, r, false, false);
      }
      return nullptr;
    }
    if (want.kind == CK::Property) {
      DescriptorTypes c = descriptor_types(got);
      // The descriptor's read type is a value while the property holds a getter, hence the same
      // wrapping as for plain attributes.
      Type read = returning(c.read);
      if (SubsetResult r = check(read, want.ty); !r.is_ok())
        return mismatch(K::Covariant, read, want.ty, r, false, true);
      if (want.setter) {
        if (!c.write) return plain_error(K::ReadOnly);
        std::optional<Type> p = setter_value_param(*want.setter);
        if (!p)
          return mismatch(K::Contravariant, *c.write, *want.setter, SubsetResult::other(), false,
                          true);
        if (SubsetResult r = check(*p, *c.write); !r.is_ok())
          return mismatch(K::Contravariant, *c.write, *p, r, false, true);
      }
      return nullptr;
    }
    if (want.kind == CK::Descriptor) {
      DescriptorTypes c = descriptor_types(got);
      DescriptorTypes t = descriptor_types(want);
      if (SubsetResult r = check(c.read, t.read); !r.is_ok())
        return mismatch(K::Covariant, c.read, t.read, r, false, false);
      // If the wanted descriptor cannot be set, the candidate's own write type is not looked at.
      if (t.write) {
        if (!c.write) return plain_error(K::ReadOnly);
        if (SubsetResult r = check(*t.write, *c.write); !r.is_ok())
          return mismatch(K::Contravariant, *c.write, *t.write, r, false, false);
      }
      return nullptr;
    }
    return plain_error(K::Descriptor);
  }
  if (got_plain && want.kind == CK::Descriptor) {
    bool callable = is_callable_like(got.ty);
    // Plain data compares with a data descriptor by its read and write types. A non-callable value
    // against a method descriptor matches neither this branch nor the next and is refused at the
    // end.
    if (!callable && !want.descriptor->is_method) {
      DescriptorTypes t = descriptor_types(want);
      if (SubsetResult r = check(got.ty, t.read); !r.is_ok())
        return mismatch(K::Covariant, got.ty, t.read, r, false, false);
      if (t.write) {
        if (got.kind == CK::ReadOnly) return plain_error(K::ReadOnly);
        const Type &written = got.write_ty ? *got.write_ty : got.ty;
        if (SubsetResult r = check(*t.write, written); !r.is_ok())
          return mismatch(K::Contravariant, written, *t.write, r, false, false);
      }
      return nullptr;
    }
    if (callable) {
      DescriptorTypes t = descriptor_types(want);
      // A function stands for something read and called, so it cannot meet a descriptor that must
      // also accept assignment.
      if (t.write) return plain_error(K::Descriptor);
      if (SubsetResult r = check(got.ty, t.read); !r.is_ok())
        return mismatch(K::Covariant, got.ty, t.read, r, false, false);
      return nullptr;
    }
  }
  return plain_error(K::Descriptor);
}

} // namespace torvane::alt
