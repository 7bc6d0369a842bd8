// Class fields: the entries of a TypedDict class (declared by annotation only, with the
// qualifiers TypedDict takes), checked against the extra items of the nearest TypedDict base.

#include "lib/alt/class/class_field_rules.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "types/annotation.h"

#include <fmt/format.h>

namespace torvane::alt::field_rules {

// Builds the whole answer for one TypedDict entry: it forces the annotation, reports each form or
// qualifier that an entry may not have, compares a key with the base that limits extra items, and
// returns the finished field. `calculate` returns this result directly, so the later rules
// (read-only reasons, descriptors, choice of kind) do not run for an entry. Most reports do not
// stop the work: the entry keeps its annotated type, so uses of the key still have a type to go
// by.
ClassField ClassFieldRules::typed_dict_field() {
  if (d.kind == Def::Kind::DeclaredByAnnotation || d.kind == Def::Kind::AssignedInBody) {
    ann = force_annotation(d.annotation);
  }
  if (d.kind != Def::Kind::DeclaredByAnnotation) {
    errors.add(range, ErrorKind::BadClassDefinition,
               "TypedDict members must be declared in the form `field: Annotation` with no "
               "assignment");
    // `x = 3` has no type to fall back on and ends here with the error type. `x: int = 3` is
    // reported too, but goes on as an `int` entry.
    if (!ann)
      return ClassField::new_typed_dict_field(name, Type::any_error(), std::nullopt, std::nullopt);
  }
  for (Qualifier q : {Qualifier::Final, Qualifier::ClassVar}) {
    if (has_qualifier(ann, q)) {
      errors.add(range, ErrorKind::InvalidAnnotation,
                 fmt::format("`{}` may not be used for TypedDict members", qualifier_name(q)));
    }
  }
  if (ann && ann->ty && is_proxy_method_instance(*ann->ty)) {
    errors.add(range, ErrorKind::InvalidAnnotation,
               "`ProxyMethod` cannot be declared in typed dictionaries or named tuples");
  }
  // A key added to a typed dict whose nearest typed-dict base limits its extra items.
  if (const bool *total = md.typed_dict_metadata->fields.get(name)) {
    for (const Class &base : md.bases) {
      std::shared_ptr<const ClassMetadata> bm = ctx.get_metadata_for_class(base);
      if (!bm || !bm->typed_dict_metadata) continue;
      const ExtraItems &extra = bm->typed_dict_metadata->extra_items;
      const Type member_ty = ann && ann->ty ? *ann->ty : Type::any_implicit();
      if (extra.kind() == ExtraItems::Kind::Closed) {
        errors.add(range, ErrorKind::BadTypedDictKey,
                   fmt::format("Cannot extend closed TypedDict `{}` with extra item `{}`",
                               base.name().view(), name.view()));
      } else if (extra.kind() == ExtraItems::Kind::Extra) {
        const Type &e = extra.extra_item().ty;
        // Read-only items are only read through the base, so a narrower type fits: `bool` under
        // `int`. Items that can be written take the stricter tests below.
        if (extra.extra_item().read_only) {
          if (!is_subset_eq(s, member_ty, e)) {
            errors.add(range, ErrorKind::BadTypedDictKey,
                       fmt::format("`{}` is not assignable to `extra_items` type `{}` of "
                                   "TypedDict `{}`",
                                   s.solver().for_display(member_ty), s.solver().for_display(e),
                                   base.name().view()));
          }
        } else if (has_qualifier(ann, Qualifier::Required) ||
                   (*total && !has_qualifier(ann, Qualifier::NotRequired))) {
          // A key counts as required by an explicit `Required`, or by `*total` without
          // `NotRequired`.
          errors.add(range, ErrorKind::BadTypedDictKey,
                     fmt::format("Cannot add required field `{}` to TypedDict `{}` with "
                                 "non-read-only `extra_items`",
                                 name.view(), base.name().view()));
        } else if (!is_consistent(s, member_ty, e)) {
          errors.add(range, ErrorKind::BadTypedDictKey,
                     fmt::format("`{}` is not consistent with `extra_items` type `{}` of "
                                 "TypedDict `{}`",
                                 s.solver().for_display(member_ty), s.solver().for_display(e),
                                 base.name().view()));
        }
      }
      // The first base with TypedDict metadata decides, even when it sets no limit; `continue`
      // passes over the others.
      break;
    }
  }
  // Set here because `find_read_only_reason` is not reached for an entry.
  if (has_qualifier(ann, Qualifier::ReadOnly)) read_only = ReadOnlyReason::Kind::ReadOnlyQualifier;
  ty = ann && ann->ty ? *ann->ty : Type::any_implicit();
  s.solver().force_mut(ty);
  return ClassField::new_typed_dict_field(name, std::move(ty), std::move(ann), read_only);
}

} // namespace torvane::alt::field_rules
