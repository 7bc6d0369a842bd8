// TypedDicts: key by key, with required and not-required keys, read-only keys, and open,
// closed and `extra_items` TypedDicts; memoised per module for non-generic pairs.

#include "lib/solver/answers_queries.h"
#include "lib/solver/subset.h"
#include "types/stdlib.h"

namespace torvane {

namespace {

// Compares TypedDicts field by field, treating the extra items as one more field where either side
// restricts them. The full comparison collects the fields of both sides, checks each wanted key
// against its counterpart and then the keys found on the offered side alone. Two looser entries
// serve anonymous dicts and partial updates, which look at value types without the full rules for
// mutability and required keys. The full comparison also saves and restores the assumption flags,
// because a result that rests on an assumption must not reach the module's cache.
bool read_only(const TypedDictField &f) { return f.read_only_reason.has_value(); }

// Turns the extra items into an ordinary field so that the field rules apply to them unchanged. It
// is not required in any of the cases, since no particular extra key has to exist.
TypedDictField extra_items_field(const ExtraItems &e, const Type &object) {
  switch (e.kind()) {
  case ExtraItems::Kind::Default:
    // An open TypedDict may hold unknown keys of any type, so they can be read as object but not
    // written.
    return TypedDictField{object, false, ReadOnlyReason(ReadOnlyReason::Kind::ReadOnlyQualifier)};
  case ExtraItems::Kind::Closed:
    // No value has type Never, so a closed TypedDict rejects any mutable extra key set against
    // this field.
    return TypedDictField{Type::never(), false, std::nullopt};
  case ExtraItems::Kind::Extra: {
    std::optional<ReadOnlyReason> ro;
    if (e.extra_item().read_only) ro = ReadOnlyReason(ReadOnlyReason::Kind::ReadOnlyQualifier);
    return TypedDictField{e.extra_item().ty, false, ro};
  }
  }
  TORVANE_UNREACHABLE("bad extra items kind");
}

// The (type, read-only) of the extra items as the partial-update rule reads them.
std::pair<Type, bool> extra_items_of(const ExtraItems &e, const Type &object) {
  switch (e.kind()) {
  case ExtraItems::Kind::Default:
    return {object, true};
  case ExtraItems::Kind::Closed:
    return {Type::never(), false};
  case ExtraItems::Kind::Extra:
    return {e.extra_item().ty, e.extra_item().read_only};
  }
  TORVANE_UNREACHABLE("bad extra items kind");
}

// Default and Closed both give Never here. In the partial check an open offered side has already
// returned before this is used, so there Never means closed.
Type extra_type(const ExtraItems &e) {
  return e.kind() == ExtraItems::Kind::Extra ? e.extra_item().ty : Type::never();
}

// The two types are left empty for errors whose kind does not concern a type, such as a missing
// field.
TypedDictSubsetError td_error(TypedDictSubsetError::Kind k, const Name &got, const Name &want,
                              const Name &field, Type got_ty = Type(), Type want_ty = Type()) {
  return TypedDictSubsetError{k, got, want, field, std::move(got_ty), std::move(want_ty)};
}

} // namespace

Name TypedDictFieldId::display() const { return kind == Kind::Name ? name : Name("<extra_items>"); }

SmallMap<TypedDictFieldId, TypedDictField> Subset::get_typed_dict_fields(const TypedDict &td) {
  SmallMap<TypedDictFieldId, TypedDictField> out;
  if (td.is_anonymous()) {
    for (const auto &[name, field] : td.anonymous().fields) {
      out.insert(TypedDictFieldId::of(name), field);
    }
    return out;
  }
  auto md = answers().get_metadata_for_class(td.cls());
  // Without metadata the result is an empty map, so the class counts as having no fields.
  if (!md) return out;
  for (const Name &name : md->typed_dict_field_names) {
    // The field is asked for on this TypedDict, not on the bare class, so type arguments can take
    // effect. Names that yield no field are left out.
    if (auto f = answers().instantiate_typed_dict_field(td, name)) {
      out.insert(TypedDictFieldId::of(name), std::move(*f));
    }
  }
  return out;
}

SubsetResult Subset::is_subset_typed_dict_field(const Name &got_name, const TypedDictField &got,
                                                const Name &want_name, const TypedDictField &want,
                                                const Name &field) {
  using K = TypedDictSubsetError::Kind;
  // Writing through the wanted type would change a key that the offered type declares read-only.
  if (read_only(got) && !read_only(want)) {
    return SubsetResult::fail(
        SubsetError::typed_dict(td_error(K::ReadOnlyMismatch, got_name, want_name, field)));
  }
  if (!read_only(got) && !read_only(want)) {
    // A mutable key can be read and written through the wanted type, so the types must fit both
    // ways. An int field against a float field fails: int fits float, but a float could then be
    // written into it.
    if (is_subset_eq(got.ty, want.ty).is_err() || is_subset_eq(want.ty, got.ty).is_err()) {
      return SubsetResult::fail(SubsetError::typed_dict(
          td_error(K::InvariantFieldType, got_name, want_name, field, got.ty, want.ty)));
    }
  } else if (is_subset_eq(got.ty, want.ty).is_err()) {
    return SubsetResult::fail(SubsetError::typed_dict(
        td_error(K::CovariantFieldType, got_name, want_name, field, got.ty, want.ty)));
  }
  if (want.required && !got.required) {
    return SubsetResult::fail(
        SubsetError::typed_dict(td_error(K::RequiredMismatch, got_name, want_name, field)));
  }
  // Through the wanted type a mutable, not-required key may be deleted, which would break an
  // offered type that requires it. A read-only key cannot be deleted, so it is exempt.
  if (!want.required && !read_only(want) && got.required) {
    return SubsetResult::fail(
        SubsetError::typed_dict(td_error(K::NotRequiredReadWrite, got_name, want_name, field)));
  }
  return SubsetResult::ok();
}

SubsetResult Subset::is_subset_typed_dict(const TypedDict &got, const TypedDict &want) {
  // The cache is keyed by the pair, and just pairs of named, non-generic TypedDicts use it. The
  // lookup comes before the flags are touched, so a hit can return at once.
  const bool cacheable =
      !got.is_anonymous() && !want.is_anonymous() && got.args().empty() && want.args().empty();
  if (cacheable) {
    if (auto hit = solver_->typed_dict_cache_get(got, want)) return std::move(*hit);
  }
  AnswersQueries &a = answers();
  // The flags are kept and cleared so that, after the comparison, they tell whether this very
  // check relied on an assumption.
  const bool saved = depends_on_assumption_ || a.thread_depends_on_assumption();
  depends_on_assumption_ = false;
  a.set_thread_depends_on_assumption(false);

  const Name &got_name = got.name();
  const Name &want_name = want.name();
  const Type object = stdlib().plain_type(Stdlib::Row::object);
  auto got_fields = get_typed_dict_fields(got);
  auto want_fields = get_typed_dict_fields(want);
  ExtraItems got_extra = a.typed_dict_extra_items(got);
  ExtraItems want_extra = a.typed_dict_extra_items(want);
  // If both sides are open by default, no extra field is added: a missing wanted key is an error,
  // and additional offered keys are ignored.
  const bool with_extra = !(got_extra.kind() == ExtraItems::Kind::Default &&
                            want_extra.kind() == ExtraItems::Kind::Default);
  if (with_extra) {
    got_fields.insert(TypedDictFieldId::extra_items(), extra_items_field(got_extra, object));
    want_fields.insert(TypedDictFieldId::extra_items(), extra_items_field(want_extra, object));
  }
  // The comparison sits in a lambda so that each early return still passes through the cache and
  // flag handling below.
  SubsetResult result = [&]() -> SubsetResult {
    for (const auto &[key, w] : want_fields) {
      const TypedDictField *g = got_fields.get(key);
      // A key the offered side lacks is judged by its extra items. A closed TypedDict offers
      // Never, not required: this fits a read-only, not-required int key, but a mutable one fails
      // because int does not fit Never.
      if (!g && with_extra) g = got_fields.get(TypedDictFieldId::extra_items());
      if (!g) {
        return SubsetResult::fail(SubsetError::typed_dict(td_error(
            TypedDictSubsetError::Kind::MissingField, got_name, want_name, key.display())));
      }
      SubsetResult r = is_subset_typed_dict_field(got_name, *g, want_name, w, key.display());
      if (r.is_err()) return r;
    }
    if (with_extra) {
      // The entry was inserted above under the same condition, so the lookup cannot return null.
      const TypedDictField &want_extra_field = *want_fields.get(TypedDictFieldId::extra_items());
      for (const auto &[key, g] : got_fields) {
        if (want_fields.contains_key(key)) continue;
        SubsetResult r =
            is_subset_typed_dict_field(got_name, g, want_name, want_extra_field, key.display());
        if (r.is_err()) return r;
      }
    }
    return SubsetResult::ok();
  }();

  bool assumed = depends_on_assumption_ || a.thread_depends_on_assumption();
  // Failures are stored as well as successes. A result reached under an assumption or during a
  // cycle may still change, so it is not kept.
  if (cacheable && !assumed && !a.is_iterating_cycle()) {
    solver_->typed_dict_cache_insert(got, want, result);
  }
  // An enclosing check has to learn of assumptions made before or during this one, so the old and
  // new flags are combined.
  depends_on_assumption_ = saved || assumed;
  a.set_thread_depends_on_assumption(saved || assumed);
  return result;
}

SubsetResult Subset::is_subset_anonymous_typed_dict(const AnonymousTypedDictInner &got,
                                                    const TypedDict &want) {
  auto want_fields = get_typed_dict_fields(want);
  ExtraItems want_extra = answers().typed_dict_extra_items(want);
  const Name &anonymous = anonymous_typed_dict_name();
  for (const auto &[name, g] : got.fields) {
    const TypedDictField *w = want_fields.get(TypedDictFieldId::of(name));
    SubsetResult r = SubsetResult::ok();
    if (w) {
      // The value type is checked in one direction even when the wanted key is mutable, unlike in
      // the field rule above.
      r = is_subset_eq(g.ty, w->ty);
    } else if (want_extra.kind() == ExtraItems::Kind::Extra) {
      r = is_subset_eq(g.ty, want_extra.extra_item().ty);
    } else {
      // Here the wanted TypedDict lacks the key, so the two names are passed in reverse order.
      // This applies both to closed TypedDicts and to those open by default.
      return SubsetResult::fail(SubsetError::typed_dict(
          td_error(TypedDictSubsetError::Kind::MissingField, want.name(), anonymous, name)));
    }
    if (r.is_err()) return r;
  }
  for (const auto &entry : want_fields) {
    const TypedDictFieldId &key = entry.key;
    // Optional keys may be absent, and those that are present were already checked by the loop
    // above.
    if (!entry.value.required) continue;
    bool present = std::any_of(got.fields.begin(), got.fields.end(),
                               [&](const auto &f) { return f.first == key.name; });
    if (!present) {
      return SubsetResult::fail(SubsetError::typed_dict(
          td_error(TypedDictSubsetError::Kind::MissingField, anonymous, want.name(), key.name)));
    }
  }
  return SubsetResult::ok();
}

// Checks an update in which any key may be left out, so whether a key is required is not looked
// at. What counts is that each key which may be present has a fitting type.
SubsetResult Subset::is_subset_partial_typed_dict(const TypedDict &got, const TypedDict &want) {
  AnswersQueries &a = answers();
  const Type object = stdlib().plain_type(Stdlib::Row::object);
  auto got_fields = get_typed_dict_fields(got);
  auto want_fields = get_typed_dict_fields(want);
  ExtraItems got_extra = a.typed_dict_extra_items(got);
  ExtraItems want_extra = a.typed_dict_extra_items(want);
  // Holds the first wanted key that an open offered side does not declare. It is reported late, so
  // a real type mismatch found afterwards takes precedence.
  std::optional<SubsetError> pending;
  for (const auto &[key, w] : want_fields) {
    Type t;
    if (const TypedDictField *g = got_fields.get(key)) {
      t = g->ty;
    } else if (got_extra.kind() == ExtraItems::Kind::Default) {
      if (!pending) {
        pending = SubsetError::open_typed_dict(
            OpenTypedDictSubsetError{OpenTypedDictSubsetError::Kind::ExtraItemIncompatible,
                                     got.name(), want.name(), key.name, Type()});
      }
      continue;
    } else if (got_extra.kind() == ExtraItems::Kind::Closed) {
      // A closed offered side cannot contain the key, so there is nothing to update.
      continue;
    } else {
      t = got_extra.extra_item().ty;
    }
    // A read-only key must not be written, so the offered type has to be Never, which says that no
    // value is present.
    SubsetResult r = read_only(w) ? is_subset_eq(t, Type::never()) : is_subset_eq(t, w.ty);
    if (r.is_err()) return r;
  }
  auto [want_extra_ty, want_extra_ro] = extra_items_of(want_extra, object);
  // Keys unknown to the wanted side are judged by its extra items. These are read-only by default,
  // so an additional int key fails against Never.
  for (const auto &[key, g] : got_fields) {
    if (want_fields.contains_key(key)) continue;
    SubsetResult r =
        want_extra_ro ? is_subset_eq(g.ty, Type::never()) : is_subset_eq(g.ty, want_extra_ty);
    if (r.is_err()) return r;
  }
  if (want_extra.kind() == ExtraItems::Kind::Default) {
    if (pending) return SubsetResult::fail(std::move(*pending));
    return SubsetResult::ok();
  }
  // The wanted side restricts its extra items here and the offered side may hold anything, so this
  // fails whatever the declared keys are, and any pending error is dropped.
  if (got_extra.kind() == ExtraItems::Kind::Default) {
    return SubsetResult::fail(SubsetError::open_typed_dict(
        OpenTypedDictSubsetError{OpenTypedDictSubsetError::Kind::ExtraItemsType, got.name(),
                                 want.name(), Name(), extra_type(want_extra)}));
  }
  // Both sides are closed or declare extra items. A closed offered side gives Never and fits
  // either, while extra items of type int do not fit a closed wanted side.
  return is_subset_eq(extra_type(got_extra), extra_type(want_extra));
}

} // namespace torvane
