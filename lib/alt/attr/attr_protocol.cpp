// Protocol members: whether a candidate type has a compatible attribute for one member of a
// protocol, and the wording of an attribute mismatch (shared with the override checks).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_solve.h"

#include "types/display.h"
#include "types/normalize.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <fmt/format.h>

#include <tuple>

namespace torvane::alt {

namespace {

// A bound overload set keeps only the signatures whose receiver accepts the bound object, so an
// overload meant for another specialization (`def f(self: "A[int]")` seen on `A[str]`) does not
// decide the comparison. The object must be fully known: a type variable or a solver variable
// still to be pinned could accept a signature later.
std::optional<ClassAttribute> filter_bound_overload_by_self_type(AnswersSolver &s,
                                                                 const ClassAttribute &attr) {
  using A = ClassAttribute::Kind;
  // A nullopt from here or below makes protocol_subset_at_attr compare the attribute just as it
  // was found. Only a readable attribute whose type is an overload set already bound to an object
  // goes further.
  if (attr.kind != A::ReadWrite && attr.kind != A::ReadOnly) return std::nullopt;
  const BoundMethod *bound = attr.ty.get_if<TypeKind::BoundMethod>();
  if (bound == nullptr || bound->func.kind() != BoundMethodType::Kind::Overload)
    return std::nullopt;
  bool has_type_variable = false;
  // A variable of kind `Var` does not set the flag by itself. Whether one is still open is left to
  // collect_maybe_placeholder_vars below.
  visit_type_variables(bound->obj, [&](const TypeVariable &v) {
    if (v.kind != TypeVariable::Kind::Var) has_type_variable = true;
  });
  if (has_type_variable || !collect_maybe_placeholder_vars(bound->obj).empty()) return std::nullopt;
  // The set goes in as an unbound type, so its signatures still have the receiver parameter that
  // the bound object is tested against.
  std::optional<Type> filtered =
      filter_overloads_by_self_type(s, BoundMethodType(bound->func).as_type(), bound->obj);
  if (!filtered || !filtered->is(TypeKind::Overload)) return std::nullopt;
  // The copy keeps the kind and the other fields of `attr`. Only the type changes, to the reduced
  // set bound to the same object.
  ClassAttribute copy = attr;
  copy.ty = s.solver().heap().mk_bound_method(
      BoundMethod{bound->obj, BoundMethodType(filtered->get<TypeKind::Overload>())});
  return copy;
}

} // namespace

std::optional<std::string> AttrSubsetError::to_error_msg(std::string_view got_owner,
                                                         const Name &want_owner,
                                                         const Name &attr) const {
  return message(got_owner, want_owner.view(), attr.view());
}

// `a` owns the attribute that was found, `b` the one that was wanted, and `n` is the name they
// share. With "A", "P" and "x", a ReadOnly mismatch reads "`A.x` is read-only, but `P.x` is
// read-write", so swapping the owners reverses the meaning.
std::string AttrSubsetError::message(std::string_view a, std::string_view b,
                                     std::string_view n) const {
  // Both types of a mismatch go through one context, so a short name that stands for two
  // classes is qualified with its module in both.
  auto both = [&]() -> std::pair<std::string, std::string> {
    // Only the three variance kinds below call this. If either type is unset, both texts come back
    // empty and no empty optional is dereferenced.
    if (!got || !want) return {};
    // The printable forms are named locals because the display context is built from their
    // addresses.
    const Type g = deterministic_printing(*got);
    const Type w = deterministic_printing(*want);
    TypeDisplayContext ctx({&g, &w});
    return {ctx.display_string(g), ctx.display_string(w)};
  };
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
    if (got_is_class_var)
      return fmt::format("`{}.{}` is a ClassVar, but `{}.{}` is not", a, n, b, n);
    return fmt::format("`{}.{}` is not a ClassVar, but `{}.{}` is", a, n, b, n);
  case Kind::Covariant: {
    const auto [g, w] = both();
    // The two property flags work independently: the first picks the opening words, the second the
    // words before the wanted attribute. A property getter compared with a plain attribute gives
    // "Property getter for `A.x` has type ..., the type of `P.x`".
    return fmt::format("{}`{}.{}` has type `{}`, which is not assignable to `{}`{}`{}.{}`",
                       got_is_property ? "Property getter for " : "", a, n, g, w,
                       want_is_property ? ", the property getter for " : ", the type of ", b, n);
  }
  case Kind::Invariant: {
    const auto [g, w] = both();
    return fmt::format("`{}.{}` has type `{}`, which is not consistent with `{}` in `{}.{}` (the "
                       "type of read-write attributes cannot be changed)",
                       a, n, g, w, b, n);
  }
  case Kind::Contravariant: {
    const auto [g, w] = both();
    return fmt::format("{}`{}.{}` has type `{}`, which is not assignable from `{}`{}`{}.{}`",
                       got_is_property ? "The property setter for " : "", a, n, g, w,
                       want_is_property ? ", the property setter for " : ", the type of ", b, n);
  }
  }
  return std::string();
}

// Each attribute found on the receiver must fit the protocol's member, so a receiver that splits
// into several bases passes only if all of its findings do. A name that cannot be found is
// reported as missing, while one with the wrong type carries the detailed mismatch inside the
// error.
SubsetResult protocol_subset_at_attr(AnswersSolver &s, const Type &got, const ClassType &protocol,
                                     const Name &member, SubsetCheck check) {
  const Name &proto_name = protocol.cls().name();
  auto missing = [&] {
    return SubsetResult::fail(SubsetError::missing_attribute(proto_name, member));
  };
  bool is_class_object = class_object_view(s, got).has_value();
  std::optional<AttributeBase> bases = as_attribute_base(s, got);
  if (!bases) return missing();
  AttributeBase wrapped;
  // Each base is moved into a ProtocolCheck wrapper, which tells the lookup what the read is for.
  // The elements of `bases` are moved from here and must not be read afterwards.
  for (AttributeBase1 &b : *bases) {
    AttributeBase1 w = AttributeBase1::of(AttributeBase1::Kind::ProtocolCheck);
    w.rare_mut().inner = std::make_shared<const AttributeBase1>(std::move(b));
    wrapped.push_back(std::move(w));
  }
  LookupResult result = lookup_attr_static(s, wrapped, member);
  // The fallback must run before the test below, so that whatever it adds to `result` counts as
  // found.
  add_getattr_fallback(s, member, result);
  // The test for an empty list matters: without it the loop below would run zero times and the
  // member would be accepted.
  if (!result.succeeded() || result.found.empty()) return missing();
  Type prepared = promote_implicit_literals(got, s.stdlib());
  std::optional<WithDefiningClass> want_member = get_class_member(s, protocol.cls(), member);
  if (!want_member) return missing();
  // The wanted member is read as if the candidate itself were the protocol's instance. A member
  // typed with `Self` is therefore compared against the candidate's type and not the protocol's.
  ClassAttribute want = as_instance_attribute(s, member, want_member->field(),
                                              Instance::of_with_self_type(prepared, protocol));
  // For these members a `__getattr__` result is no substitute. Python looks up special methods on
  // the type and bypasses `__getattr__`, so a class with only `__getattr__` does not provide a
  // protocol's `__len__` method, though it may provide an ordinary `name: str`.
  bool restricted =
      is_class_object || (is_dunder_name(member.view()) &&
                          want.kind == ClassAttribute::Kind::ReadWrite && !want.is_data);
  for (const FoundAttribute &f : result.found) {
    std::shared_ptr<const AttrSubsetError> failure;
    if (f.attr.kind == Attribute::Kind::GetAttr) {
      if (restricted) return missing();
      // A member met again through `__getattr__` while its own check runs on this thread is
      // assumed to hold. The triple is kept in the thread's solving state, so that a key
      // calculated meanwhile is known to depend on the assumption.
      auto &checks = s.thread_state().protocol_attribute_checks();
      std::tuple<Type, ClassType, Name> key{prepared, protocol, member};
      // Each borrow of the set ends with its own statement or condition. None is held during
      // is_attribute_subset, which can come back to this function and borrow the set again.
      if (checks.borrow()->contains(key)) {
        s.thread_state().set_protocol_check_recursed(true);
        s.queries().set_thread_depends_on_assumption(true);
        continue;
      }
      checks.borrow_mut()->insert(key);
      failure = is_attribute_subset(s, f.attr, want, check);
      // The key is taken out before `failure` is examined, so it goes on both outcomes. If it
      // stayed, a later and unrelated check of the same triple would be assumed to hold.
      checks.borrow_mut()->shift_remove(key);
    } else if (f.attr.kind == Attribute::Kind::ClassAttribute) {
      std::optional<ClassAttribute> filtered =
          filter_bound_overload_by_self_type(s, *f.attr.class_attr);
      if (filtered) {
        Attribute narrowed = f.attr;
        narrowed.class_attr = std::move(*filtered);
        failure = is_attribute_subset(s, narrowed, want, check);
      } else {
        failure = is_attribute_subset(s, f.attr, want, check);
      }
    } else {
      failure = is_attribute_subset(s, f.attr, want, check);
    }
    // The first mismatch ends the check, and the remaining findings are not compared.
    if (failure)
      return SubsetResult::fail(SubsetError::incompatible_attribute(
          proto_name, s.solver().for_display(prepared), member, std::move(failure)));
  }
  return SubsetResult::ok();
}

// A null result means compatible. Every kind of finding that can be compared is first turned into
// a ClassAttribute, so the actual rules live in one place, behind class_attribute_subset.
std::shared_ptr<const AttrSubsetError> is_attribute_subset(AnswersSolver &s, const Attribute &got,
                                                           const ClassAttribute &want,
                                                           SubsetCheck check) {
  switch (got.kind) {
  case Attribute::Kind::ModuleFallback:
    return std::make_shared<const AttrSubsetError>(
        AttrSubsetError::of(AttrSubsetError::Kind::ModuleFallback));
  case Attribute::Kind::ClassAttribute:
    return class_attribute_subset(s, *got.class_attr, want, check);
  case Attribute::Kind::Simple:
    // A simple attribute has only a type and no access limits, so it is treated as both readable
    // and writable.
    return class_attribute_subset(s, ClassAttribute::read_write(got.ty), want, check);
  case Attribute::Kind::GetAttr: {
    if (got.not_found->kind != NotFoundOn::Kind::ClassInstance)
      return std::make_shared<const AttrSubsetError>(
          AttrSubsetError::of(AttrSubsetError::Kind::UsesGetattr));
    // The `__getattr__` call is resolved only to learn its type. Its errors are discarded, which
    // is why an empty range will do.
    error::ErrorCollector discard(s.module(), error::ErrorStyle::Never);
    GetAccess g = resolve_get_access(s, got, got.name, py::TextRange{0, 0}, discard, nullptr);
    if (!g.ty)
      return std::make_shared<const AttrSubsetError>(
          AttrSubsetError::of(AttrSubsetError::Kind::UsesGetattr));
    const Class &cls = *got.not_found->cls;
    bool has_setattr = false;
    auto declares = [&](const Class &c) {
      std::vector<Name> names = class_field_names(s, c);
      return std::find(names.begin(), names.end(), Name("__setattr__")) != names.end();
    };
    has_setattr = declares(cls);
    for (const ClassType &a : class_ancestors(s, cls))
      has_setattr = has_setattr || declares(a.cls());
    // `__getattr__` covers reads only. Writing also needs a `__setattr__` declared by the class or
    // an ancestor; otherwise the view is read-only, and its reason records that it came from
    // `__getattr__`.
    ClassAttribute view = has_setattr
                              ? ClassAttribute::read_write(*g.ty)
                              : ClassAttribute::read_only(*g.ty, ReadOnlyReason::Kind::Getattr);
    return class_attribute_subset(s, view, want, check);
  }
  }
  return nullptr;
}

std::shared_ptr<const AttrSubsetError> class_attribute_subset(AnswersSolver &s,
                                                              const ClassAttribute &got,
                                                              const ClassAttribute &want,
                                                              SubsetCheck check) {
  return is_class_attribute_subset(s, got, want, /*override_mode=*/false, check);
}

DescriptorTypes resolve_descriptor_types(AnswersSolver &s, const Descriptor &d,
                                         const DescriptorBase &base) {
  // Asked only to learn the types: what the lookups and calls report is dropped.
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  static const Name kGet("__get__");
  static const Name kSet("__set__");
  // The defaults describe a descriptor without methods: reading gives the descriptor object
  // itself, as in Python when `__get__` is absent, and an empty `write` means there is no
  // `__set__` type.
  DescriptorTypes out{d.cls.to_type(), std::nullopt};
  if (d.getter)
    if (std::optional<Type> getter =
            resolve_descriptor_getter_for_class(s, kGet, d.cls, d.range, dropped))
      out.read = call_descriptor_get(s, *getter, base, d.range, dropped);
  if (std::optional<Type> setter = resolve_descriptor_setter(s, kSet, d, dropped))
    out.write = get_descriptor_setter_value(s, *setter);
  return out;
}

} // namespace torvane::alt
