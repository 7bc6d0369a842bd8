// Class fields of enums: which members of an enum's body are enum members, their values
// checked against a declared `_value_`, and aliases (`B = A`) of an earlier member.

#include "lib/alt/class/class_field_rules.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/enums.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt::field_rules {

namespace {

// Names an enum never makes members of: private and dunder names, and `_sunder_` names.
bool never_enum_member(std::string_view name) {
  if (is_private_name(name) || is_dunder_name(name)) return true;
  return !name.empty() && name.front() == '_' && name.back() == '_';
}

} // namespace

void ClassFieldRules::enum_member() {
  if (md.enum_metadata && !descriptor && !descriptor_range && !never_enum_member(name.view())) {
    bool member = false;
    if (is_function_like(ty)) {
      const FuncMetadata *fm = toplevel_func_metadata(ty);
      member = fm != nullptr && fm->flags.has_enum_member_decoration;
    } else {
      member = (d.kind == Def::Kind::AssignedInBody || d.kind == Def::Kind::DefinedWithoutAssign) &&
               !is_toplevel_callable(ty) &&
               !is_instance_of_known(ty, KnownClass::Builtins_classmethod) &&
               !is_instance_of_known(ty, KnownClass::Builtins_staticmethod) &&
               !is_instance_of_known(ty, KnownClass::Enum_nonmember) &&
               !is_instance_of_known(ty, KnownClass::Enum_property) &&
               !is_instance_of_known(ty, KnownClass::Types_DynamicClassAttribute);
    }
    if (member) {
      if (ann && ann->ty) {
        errors.add(
            range, ErrorKind::InvalidAnnotation,
            fmt::format("Enum member `{}` may not be annotated directly. Instead, annotate the "
                        "`_value_` attribute.",
                        name.view()));
      }
      Type value = ty;
      if (const ClassType *c = value.get_if<TypeKind::ClassType>();
          c && c->has_known_class(KnownClass::Enum_member) && c->targs().size() == 1) {
        value = c->targs().args()[0];
      }
      s.solver().force_mut(value);
      // A declared `_value_` type holds every member's value, unless `__new__` or `__init__`
      // makes it from the assigned value.
      static const Name kNew("__new__");
      static const Name kInit("__init__");
      if (md.enum_metadata->has_value && own_field_properties_of(s, cls, kNew) == nullptr &&
          own_field_properties_of(s, cls, kInit) == nullptr && !value.is(TypeKind::Tuple) &&
          !is_instance_of_known(value, KnownClass::Enum_auto) &&
          !(is_stub && is_instance_of_known(value, KnownClass::Types_EllipsisType))) {
        if (std::optional<Type> declared = type_of_enum_value(cls, ctx);
            declared && !is_subset_eq(s, value, *declared)) {
          errors.add(range, ErrorKind::BadAssignment,
                     fmt::format("Enum member `{}` has type `{}`, must match the `_value_` "
                                 "attribute annotation of `{}`",
                                 name.view(), s.solver().for_display(value),
                                 s.solver().for_display(*declared)));
        }
      }
      // `B = A` in the body names the member `A` again rather than making a new one.
      std::optional<LitEnum> aliased;
      if (d.kind == Def::Kind::AssignedInBody && d.alias_of) {
        const Name target(s.bindings().names().text(*d.alias_of));
        if (target != name) {
          if (std::shared_ptr<const ClassField> f =
                  ctx.get_non_synthesized_field_from_current_class_only(cls, target)) {
            aliased = as_enum_member(*f, cls);
          }
        }
      }
      if (aliased) {
        ty = Lit::enum_(std::move(*aliased)).to_implicit_type();
      } else {
        ty = Lit::enum_(LitEnum{md.enum_metadata->cls, name, std::move(value)}).to_implicit_type();
      }
    }
  }
}

} // namespace torvane::alt::field_rules
