#include "lib/alt/class/lookup.h"

#include "lib/alt/class/mro.h"
#include "types/visit.h"

namespace torvane {

namespace {

std::shared_ptr<const ClassField> own_or_synthesized(const Class &cls, const Name &name,
                                                     bool with_synthesized, SolverQueries &ctx) {
  if (auto own = ctx.get_non_synthesized_field_from_current_class_only(cls, name)) return own;
  if (!with_synthesized) return nullptr;
  std::shared_ptr<const ClassSynthesizedFields> synth = ctx.get_synthesized_fields(cls);
  if (!synth) return nullptr;
  const ClassSynthesizedField *f = synth->get(name);
  return f != nullptr ? f->inner() : nullptr;
}

bool has_init_var(const ClassField &f) {
  const Annotation *a = f.annotation();
  if (a == nullptr) return false;
  for (Qualifier q : a->qualifiers)
    if (q == Qualifier::InitVar) return true;
  return false;
}

std::shared_ptr<const ClassMro> mro_of(const Class &cls, SolverQueries &ctx) {
  return ctx.get_mro_for_class(cls);
}

} // namespace

ClassField substitute_field(const ClassField &field, const Substitution &substitution) {
  ClassField copy = field;
  copy.recurse_mut([&](Type &t) { substitution.substitute_into_mut(t); });
  return copy;
}

namespace {

// Whether substituting type arguments can change the field: only type parameters and
// shape-language calls are replaced, so a field holding neither (a method that names no
// parameter of its class) is its own view. A descriptor's class is rewritten with more than its
// arguments, so it is always rewritten.
bool may_substitute_field(const ClassField &field) {
  if (field.kind() == ClassFieldInner::Kind::Descriptor) return true;
  bool found = false;
  field.recurse([&](const Type &t) { found = found || TypeSummary::of(t).may_substitute(); });
  return found;
}

// The field viewed with `targs`: the same record when nothing can change.
std::shared_ptr<const ClassField> substituted(std::shared_ptr<const ClassField> field,
                                              const TArgs &targs) {
  if (targs.empty() || !may_substitute_field(*field)) return field;
  return std::make_shared<const ClassField>(substitute_field(*field, targs.substitution()));
}

// A member found on `ancestor`, in the subclass's view.
WithDefiningClass found_on(const ClassType &ancestor, std::shared_ptr<const ClassField> found) {
  return WithDefiningClass{substituted(std::move(found), ancestor.targs()), ancestor};
}

} // namespace

std::optional<WithDefiningClass> get_field_from_ancestors(const Class &cls,
                                                          ClassMro::Ancestors ancestors,
                                                          const Name &name, AncestorLookup lookup,
                                                          SolverQueries &ctx) {
  auto step = [&](const ClassType &ancestor) -> std::optional<WithDefiningClass> {
    std::shared_ptr<const ClassField> found = lookup(ancestor, name);
    if (!found) return std::nullopt;
    return found_on(ancestor, std::move(found));
  };
  for (const ClassType &a : ancestors)
    if (auto r = step(a)) return r;
  const ClassType &object = ctx.stdlib().object();
  if ((name == "__init__" || name == "__new__")) {
    std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls);
    if (md && md->has_base_any) {
      // A class with an `Any` base accepts any constructor arguments.
      auto any = std::make_shared<const ClassField>(
          ClassFieldInner::class_attribute(Type::any_implicit(), std::nullopt,
                                           ClassFieldInitialization::class_body(), std::nullopt,
                                           std::nullopt, false, false, false),
          FieldInheritance::No);
      return WithDefiningClass{std::move(any), object};
    }
  }
  if (cls == object.cls()) return std::nullopt;
  return step(object);
}

namespace {

// The lookup of `get_field_from_mro`, without its per-class memo; `settled` tells whether the
// class's linearization was known, without which the answer is not kept.
// The answer is built in `out`, which the caller returns, so the member and its class type
// are not moved through a temporary (and dropped) on the way out.
void walk_for_member(const Class &cls, const Name &name, const Class *excluded, SolverQueries &ctx,
                     bool &settled, std::optional<WithDefiningClass> &out) {
  bool is_excluded = excluded != nullptr && *excluded == cls;
  settled = true;
  if (auto f = own_or_synthesized(cls, name, !is_excluded, ctx)) {
    out.emplace(WithDefiningClass{std::move(f), ClassType(cls)});
    return;
  }
  std::shared_ptr<const ClassMro> mro = mro_of(cls, ctx);
  settled = mro != nullptr;
  ClassMro::Ancestors ancestors;
  if (mro) ancestors = mro->ancestors();
  auto lookup = [&](const ClassType &a, const Name &n) {
    bool skip_synth = excluded != nullptr && *excluded == a.cls();
    return own_or_synthesized(a.cls(), n, !skip_synth, ctx);
  };
  MroLookupMemo *memo = excluded == nullptr && mro ? ctx.mro_lookup_memo() : nullptr;
  if (memo == nullptr) {
    out = get_field_from_ancestors(cls, ancestors, name, lookup, ctx);
    return;
  }

  // The ordinary walk, stopping at the first segment whose answer is known.
  MroLookupMemo::Found found;
  ClassMro::Ancestors::Iterator stop = ancestors.begin();
  bool unanswered = false;
  for (; stop != ancestors.end(); ++stop) {
    if (const void *segment = stop.segment_start()) {
      if (const MroLookupMemo::Found *known = memo->get(segment, name)) {
        found = *known;
        break;
      }
      unanswered = true;
    }
    if (std::shared_ptr<const ClassField> f = own_or_synthesized(stop->cls(), name, true, ctx)) {
      found.at = &*stop;
      // Rewritten once here and kept so: later walks, and the views of instance reads keyed by
      // the record, then see one record per ancestor and member.
      found.field = substituted(std::move(f), stop->targs());
      ++stop;
      break;
    }
  }
  // Every segment the walk entered without an answer has this one; asked again (a cycle may
  // have begun meanwhile) whether it may be kept.
  if (unanswered) {
    if (MroLookupMemo *keep = ctx.mro_lookup_memo()) {
      found.owner = mro;
      for (auto it = ancestors.begin(); it != stop; ++it)
        if (const void *segment = it.segment_start()) keep->remember(segment, name, found);
    }
  }
  if (found.at != nullptr) {
    out.emplace(WithDefiningClass{std::move(found.field), *found.at});
    return;
  }
  out = get_field_from_ancestors(cls, ClassMro::Ancestors(), name, lookup, ctx);
}

} // namespace

std::optional<WithDefiningClass> get_field_from_mro(const Class &cls, const Name &name,
                                                    const Class *excluded, SolverQueries &ctx) {
  // Every path returns `found`, so it is built in the caller's slot.
  std::optional<WithDefiningClass> found;
  MroLookupMemo *memo = excluded == nullptr ? ctx.mro_lookup_memo() : nullptr;
  if (memo != nullptr) {
    if (const MroLookupMemo::Member *known = memo->get_member(cls, name)) {
      if (known->defining_class)
        found.emplace(WithDefiningClass{known->field, *known->defining_class});
      return found;
    }
  }
  bool settled = false;
  walk_for_member(cls, name, excluded, ctx, settled, found);
  if (memo == nullptr || !settled) return found;
  // Asked again: a cycle may have begun meanwhile.
  if (MroLookupMemo *keep = ctx.mro_lookup_memo()) {
    MroLookupMemo::Member member;
    if (found) member = MroLookupMemo::Member{found->value, found->defining_class};
    keep->remember_member(cls, name, std::move(member));
  }
  return found;
}

std::optional<WithDefiningClass>
get_class_member_with_defining_class(const ClassType &cls, const Name &name, SolverQueries &ctx) {
  std::optional<WithDefiningClass> found = get_field_from_mro(cls.cls(), name, nullptr, ctx);
  if (!found || cls.targs().empty()) return found;
  found->value = substituted(std::move(found->value), cls.targs());
  // Found on the class itself: view it with the given arguments.
  if (found->defining_class.cls() == cls.cls())
    found->defining_class = cls;
  else
    found->defining_class = found->defining_class.substitute_with(cls.targs().substitution());
  return found;
}

std::optional<WithDefiningClass>
get_class_member_ignoring_own_synthesized(const Class &cls, const Name &name, SolverQueries &ctx) {
  std::optional<WithDefiningClass> found;
  if (auto own = ctx.get_non_synthesized_field_from_current_class_only(cls, name))
    found = WithDefiningClass{std::move(own), ClassType(cls)};
  else
    found = get_field_from_mro(cls, name, &cls, ctx);
  if (found && has_init_var(found->field())) return std::nullopt;
  return found;
}

bool class_overrides_tuple_getitem(const Class &cls, SolverQueries &ctx) {
  if (cls.has_known_class(KnownClass::Builtins_tuple)) return false;
  std::optional<WithDefiningClass> found =
      get_field_from_mro(cls, Name("__getitem__"), nullptr, ctx);
  return found && !found->defining_class.has_known_class(KnownClass::Builtins_tuple);
}

std::optional<Quantified> shaped_array_shape_for_class(const Class &cls, SolverQueries &ctx) {
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls);
  if (!md || !md->shaped_array) return std::nullopt;
  return md->shaped_array->shape_param;
}

} // namespace torvane

#include "lib/alt/class/targs.h"

namespace torvane {

namespace {

UnwrappedClassObject unwrapped_class(const Class &cls, SolverQueries &ctx) {
  UnwrappedClassObject out;
  std::optional<Arc<TParams>> ps = get_class_tparams(cls, ctx);
  if (cls.has_known_class(KnownClass::Builtins_tuple) && ps && (*ps)->size() == 1) {
    // The tuple class object stands for `tuple[T, ...]` over its one parameter.
    const Quantified &p = (**ps)[0];
    out.tparams.push_back(p);
    out.instance = Tuple::unbounded(p.to_type()).to_type();
    return out;
  }
  if (ps)
    for (const Quantified &p : **ps) out.tparams.push_back(p);
  out.instance = instantiate(cls, ctx);
  return out;
}

} // namespace

std::vector<std::pair<Name, std::shared_ptr<const ClassField>>>
get_class_field_map(const Class &cls, SolverQueries &ctx) {
  std::vector<std::pair<Name, std::shared_ptr<const ClassField>>> out;
  for (const Name &n : ctx.get_class_field_names(cls))
    if (auto f = ctx.get_non_synthesized_field_from_current_class_only(cls, n))
      out.emplace_back(n, std::move(f));
  return out;
}

std::optional<UnwrappedClassObject> unwrap_class_object_silently(const Type &t,
                                                                 SolverQueries &ctx) {
  const Stdlib &stdlib = ctx.stdlib();
  switch (t.kind()) {
  case TypeKind::ClassDef:
    return unwrapped_class(Class(t.shared_record<TypeKind::ClassDef>()), ctx);
  case TypeKind::Type: {
    const Type &inner = t.get<TypeKind::Type>();
    if (inner.is(TypeKind::ClassType) || inner.is(TypeKind::TypedDict) ||
        inner.is(TypeKind::Quantified) || inner.is(TypeKind::SelfType))
      return UnwrappedClassObject{{}, inner};
    if (inner.is(TypeKind::Tuple))
      return unwrapped_class(stdlib.generic_class(Stdlib::Row::tuple), ctx);
    if (inner.is_any())
      return UnwrappedClassObject{
          {}, inner.any_style() == AnyStyle::Error ? inner : Type::any_implicit()};
    if (const Type *inner2 = inner.get_if<TypeKind::Type>(); inner2 != nullptr && inner2->is_any())
      return UnwrappedClassObject{{}, inner};
    if (inner.is(TypeKind::SpecialForm) && inner.special_form_value() == SpecialForm::Callable)
      return UnwrappedClassObject{{}, Callable::ellipsis(Type::any_implicit()).to_type()};
    if (inner.is_none()) return UnwrappedClassObject{{}, Type::none()};
    return std::nullopt;
  }
  case TypeKind::None:
    return UnwrappedClassObject{{}, Type::none()};
  case TypeKind::Any:
    return UnwrappedClassObject{{}, t};
  case TypeKind::Intersect:
    for (const Type &m : t.get<TypeKind::Intersect>().members)
      if (auto r = unwrap_class_object_silently(m, ctx)) return r;
    return std::nullopt;
  case TypeKind::ClassType: {
    const Class &c = t.get<TypeKind::ClassType>().cls();
    if (c == stdlib.builtins_type().cls()) return UnwrappedClassObject{{}, Type::any_implicit()};
    std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(c);
    if (md && md->is_metaclass) return UnwrappedClassObject{{}, Type::any_implicit()};
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

} // namespace torvane
