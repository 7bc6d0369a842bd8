// Magic methods are looked up on the type of a value (for a class object, on its metaclass),
// and the `__getattribute__`, `__setattr__` and `__delattr__` every class inherits from
// `object` count as absent. A miss on an instance (or a module) gets a second chance through an
// overriding `__getattribute__`, then `__getattr__`. Intersections look a name up on every part
// and combine what the parts agree on.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/library/library_hooks.h"

#include "types/boundary.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

using Kind = AttributeBase1::Kind;

bool is_object_dunder(const Name &name) {
  return name == "__getattribute__" || name == "__setattr__" || name == "__delattr__";
}

// The class whose members alone decide whether a miss on `base` finds a `__getattribute__` or
// `__getattr__` hook, when there is one: that of an instance (unless a library's view adds
// members), of `Self` or of a bounded type variable, and a class object's (through
// its metaclass). The receiver's type arguments change what a hook gives, never whether one is
// found.
std::optional<Class> hook_deciding_class(const AttributeBase1 &base) {
  switch (base.kind) {
  case Kind::ClassInstance:
    if (library_adds_instance_members(*base.cls)) return std::nullopt;
    return base.cls->cls();
  case Kind::SelfType:
  case Kind::Quantified:
    return base.cls->cls();
  case Kind::ClassObject:
    return base.class_base->class_object().cls();
  default:
    return std::nullopt;
  }
}

// Looks the hooks up for one miss; false when neither answers it.
bool rescue_miss(AnswersSolver &s, const Name &name, NotFoundOn &miss, AttributeBase &bases,
                 LookupResult &result) {
  static const Name kGetattribute("__getattribute__");
  static const Name kGetattr("__getattr__");
  if (miss.kind == NotFoundOn::Kind::Module) {
    bases[0] = AttributeBase1::of(Kind::Module);
    bases[0].module = *miss.module;
  } else {
    bases[0] = *miss.base;
  }
  for (const Name &fallback : {kGetattribute, kGetattr}) {
    LookupResult r = lookup_magic_dunder_attr(s, bases, fallback);
    if (!r.succeeded()) continue;
    for (FoundAttribute &f : r.found)
      result.found.push_back(
          FoundAttribute{Attribute::getattr(miss, std::move(f.attr), name), std::move(f.on)});
    return true;
  }
  return false;
}

} // namespace

LookupResult lookup_magic_dunder_attr(AnswersSolver &s, const AttributeBase &bases,
                                      const Name &name) {
  return lookup_on_bases(s, bases, name, /*magic=*/true);
}

void lookup_magic_dunder_attr1(AnswersSolver &s, const AttributeBase1 &base, const Name &name,
                               LookupResult &out) {
  const Stdlib &sl = s.stdlib();
  // Only an override of `object`'s definition counts for the three names.
  auto object_rule = [&](const ClassType &c) {
    if (is_object_dunder(name) && field_is_inherited_from_object(s, c.cls(), name)) {
      out.add_not_found(NotFoundOn::instance(c.cls(), base));
      return;
    }
    lookup_attr_static1(s, base, name, out);
  };
  switch (base.kind) {
  case Kind::EnumLiteral:
    object_rule(base.enum_member->cls);
    return;
  case Kind::LiteralString:
    if (is_object_dunder(name)) {
      out.add_not_found(NotFoundOn::instance(sl.str().cls(), base));
      return;
    }
    lookup_attr_static1(s, base, name, out);
    return;
  case Kind::ClassInstance:
  case Kind::SelfType:
  case Kind::WrappedFunction:
  case Kind::Quantified:
  case Kind::SuperInstance:
    object_rule(*base.cls);
    return;
  case Kind::ClassObject: {
    const ClassBase &b = *base.class_base;
    ClassType meta = class_metaclass(s, b.class_object().cls());
    if (name == "__getattribute__" && field_is_inherited_from_object(s, meta.cls(), name)) {
      out.add_not_found(NotFoundOn::instance(meta.cls(), base));
      return;
    }
    if (std::optional<ClassAttribute> w = get_metaclass_attribute(s, b, name)) {
      out.found_class_attribute(std::move(*w), base);
      return;
    }
    out.add_not_found(NotFoundOn::instance(meta.cls(), base));
    return;
  }
  case Kind::TypedDict:
    if (name == "__getattribute__") {
      out.add_not_found(NotFoundOn::instance(base.cls->cls(), base));
      return;
    }
    lookup_attr_static1(s, base, name, out);
    return;
  case Kind::SpecializedClassObject:
    lookup_specialized_class_object(s, base, name, out, /*magic=*/true);
    return;
  case Kind::Intersect:
    lookup_composite_attr(s, base, name, out, /*magic=*/true);
    return;
  case Kind::BoundMethod:
    if (name == "__setattr__" || name == "__delattr__") {
      object_rule(sl.method_type());
      return;
    }
    lookup_attr_static1(s, base, name, out);
    return;
  case Kind::Module:
  case Kind::QuantifiedValue:
  case Kind::Any:
  case Kind::Never:
  case Kind::TypeAny:
  case Kind::TypeNever:
  case Kind::Property:
  case Kind::ProtocolCheck:
    lookup_attr_static1(s, base, name, out);
    return;
  }
}

void add_getattr_fallback(AnswersSolver &s, const Name &name, LookupResult &result) {
  static const Name kGetattribute("__getattribute__");
  static const Name kGetattr("__getattr__");
  static const Name kSetattr("__setattr__");
  if (result.not_found.empty()) return;
  if (name == kGetattr || name == kGetattribute || name == kSetattr) return;
  std::vector<NotFoundOn> misses = std::move(result.not_found);
  result.not_found.clear();
  // One receiver list serves every miss, so a miss costs no list of its own.
  AttributeBase bases(1);
  for (NotFoundOn &miss : misses) {
    std::optional<Class> deciding;
    if (miss.kind != NotFoundOn::Kind::Module) deciding = hook_deciding_class(*miss.base);
    unsigned kind = deciding ? static_cast<unsigned>(miss.base->kind) : 0;
    MroLookupMemo *memo = deciding ? mro_lookup_memo(s) : nullptr;
    if (memo == nullptr || !memo->lacks_getattr(*deciding, kind)) {
      if (rescue_miss(s, name, miss, bases, result)) continue;
      // Asked again: a cycle may have begun meanwhile.
      if (MroLookupMemo *keep = deciding ? mro_lookup_memo(s) : nullptr)
        keep->remember_lacks_getattr(*deciding, kind);
    }
    result.not_found.push_back(std::move(miss));
  }
}

void lookup_composite_attr(AnswersSolver &s, const AttributeBase1 &base, const Name &name,
                           LookupResult &out, bool magic) {
  auto lookup = [&](const AttributeBase1 &b, LookupResult &r) {
    lookup_on_base(s, b, name, r, magic);
  };
  std::vector<LookupResult> successes;
  const AttributeBase1 *first_success_base = nullptr;
  for (const AttributeBase1 &m : base.rare().members) {
    LookupResult r;
    lookup(m, r);
    if (r.succeeded()) {
      if (successes.empty()) first_success_base = &m;
      successes.push_back(std::move(r));
    }
  }
  if (successes.size() == 1) {
    for (FoundAttribute &f : successes[0].found) out.found.push_back(std::move(f));
    return;
  }
  bool combined = false;
  if (successes.size() >= 2) {
    combined = [&] {
      std::vector<Type> reads;
      std::vector<Type> writes;
      bool any_class_attr = false;
      bool collecting_writes = false;
      bool is_data = true;
      bool is_instance_var = false;
      std::optional<ReadOnlyReason> reason;
      for (LookupResult &r : successes) {
        if (r.found.size() != 1) return false;
        const Attribute &a = r.found[0].attr;
        if (a.kind == Attribute::Kind::Simple) {
          reads.push_back(a.ty);
          if (collecting_writes) writes.push_back(a.ty);
          continue;
        }
        if (a.kind != Attribute::Kind::ClassAttribute) return false;
        any_class_attr = true;
        // A descriptor combines through the plain view its `__set__` records, if it has one.
        std::optional<ClassAttribute> plain;
        if (a.class_attr->kind == ClassAttribute::Kind::Descriptor) {
          plain = descriptor_as_attribute(s, *a.class_attr->descriptor);
          if (!plain) return false;
        }
        const ClassAttribute &c = plain ? *plain : *a.class_attr;
        switch (c.kind) {
        case ClassAttribute::Kind::ReadWrite:
          reads.push_back(c.ty);
          is_data = is_data && c.is_data;
          is_instance_var = is_instance_var || c.is_instance_var;
          if (c.write_ty && !collecting_writes) {
            collecting_writes = true;
            writes.assign(reads.begin(), reads.end() - 1);
          }
          if (collecting_writes) writes.push_back(c.write_ty ? *c.write_ty : c.ty);
          break;
        case ClassAttribute::Kind::ReadOnly:
          reads.push_back(c.ty);
          if (!reason) reason = c.read_only_reason;
          if (collecting_writes) writes.push_back(c.ty);
          break;
        default:
          // Properties, descriptors and refused members do not combine.
          return false;
        }
      }
      Type ty;
      if (base.rare().is_overloaded) {
        std::optional<Type> o = combine_overload_results(reads, s.solver().heap());
        if (!o) return false;
        ty = std::move(*o);
      } else {
        ty = intersect_guarantees(s, std::move(reads));
      }
      Attribute result;
      if (!any_class_attr) {
        result = Attribute::simple(std::move(ty));
      } else if (reason) {
        result = Attribute::class_attribute(ClassAttribute::read_only(std::move(ty), *reason));
      } else {
        ClassAttribute rw = ClassAttribute::read_write(std::move(ty), is_data, is_instance_var);
        if (collecting_writes) rw.write_ty = intersect_guarantees(s, std::move(writes));
        result = Attribute::class_attribute(std::move(rw));
      }
      out.found.push_back(FoundAttribute{std::move(result), FoundOn::of(*first_success_base)});
      return true;
    }();
  }
  if (combined) return;
  const std::vector<AttributeBase1> &parts =
      base.rare().is_overloaded ? base.rare().members : base.rare().fallback;
  for (const AttributeBase1 &p : parts) lookup(p, out);
}

} // namespace torvane::alt
