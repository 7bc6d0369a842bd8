// Class fields of dataclass-like classes: the field specifier called in the member's value
// (`field(...)`, `attr.ib(...)` and the dataclass transforms' specifiers) with the options it
// gives, attrs' `type=` argument, `@x.default` and `@x.converter` methods, and the `InitVar`
// parameters that `__post_init__` must take.

#include "lib/alt/class/class_field_rules.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/class/dataclass.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/type_form/type_form_ops.h"

#include <fmt/format.h>

namespace torvane::alt::field_rules {

// Handles the `type=` argument of an attrs specifier call. The type it finds goes into the shared
// `ann`, which dataclass_field_specifier tests to decide whether the field lacks an annotation, so
// `x = attr.ib(type=int)` counts as annotated there only once this has run.
void ClassFieldRules::attrs_type_argument() {
  if (md.dataclass_metadata && md.dataclass_metadata->kind.kind() == DataclassKind::Kind::Attrs &&
      d.value && d.value->is_expr()) {
    const auto *call = d.value->as_expr()->dyn<py::ExprCall>();
    const py::Keyword *type_kw = call != nullptr ? call->arguments.find_keyword("type") : nullptr;
    const binding::ClassFieldProperties *props =
        type_kw != nullptr ? own_field_properties_of(s, cls, name) : nullptr;
    if (props != nullptr && props->attrs_field) {
      // When both are given, the annotation stays as it is and the `type` expression is not even
      // inferred.
      if (ann) {
        errors.add(range, ErrorKind::BadClassDefinition,
                   fmt::format("`{}` cannot have both a type annotation and a `type` argument",
                               name.view()));
      } else if (props->attrs_field->kind == binding::AttrsSpecifierKind::Attrib) {
        // The argument is an ordinary expression, so it is inferred as a value first and then
        // turned into the type it denotes: `type=int` infers as the class object `int` and
        // declares instances of `int`.
        Type declared =
            untype(s, expr_infer(s, type_kw->value, errors), type_kw->value.range(), errors);
        ann = Annotation{{}, std::move(declared)};
      }
    }
  }
}

// Gathers the options of a specifier call into one record and stores it as the field's `init`. A
// call for which no options are computed leaves `init` untouched. The errors reported on the way
// don't stop the work, so a faulty field still gets its options.
void ClassFieldRules::dataclass_field_specifier(
    const Type *hint, const std::optional<DataclassFieldKeywords> &annotation_opts) {
  if (md.dataclass_metadata && d.value && d.value->is_expr()) {
    if (const auto *call = d.value->as_expr()->dyn<py::ExprCall>()) {
      if (std::optional<DataclassFieldKeywords> kws = compute_dataclass_field_initialization(
              s, *call, hint, *md.dataclass_metadata, range, errors)) {
        // Options from the annotation only fill gaps: a default or `strict` given by the call
        // wins. The pydantic flags are combined instead, so one set on either side stays set.
        if (annotation_opts) {
          if (!kws->default_ty) kws->default_ty = annotation_opts->default_ty;
          if (!kws->strict) kws->strict = annotation_opts->strict;
          kws->pydantic_unknown_validation_alias |=
              annotation_opts->pydantic_unknown_validation_alias;
          kws->pydantic_unchecked_metadata |= annotation_opts->pydantic_unchecked_metadata;
          kws->pydantic_has_custom_schema |= annotation_opts->pydantic_has_custom_schema;
        }
        // A plain dataclass always needs the annotation. Other kinds need it only with
        // `auto_attribs` set to true; an unset value counts as false.
        if (!ann) {
          if (md.dataclass_metadata->kind.kind() == DataclassKind::Kind::Dataclass) {
            errors.add(
                range, ErrorKind::BadClassDefinition,
                fmt::format("`{}` is a dataclass field but has no type annotation", name.view()));
          } else if (md.dataclass_metadata->kind.auto_attribs.value_or(false)) {
            errors.add(range, ErrorKind::BadClassDefinition,
                       fmt::format("`{}` needs a type annotation because the class uses "
                                   "`auto_attribs=True`",
                                   name.view()));
          }
        }
        validate_dataclass_transform_defaults(s, *call, name, range, errors);
        // A `@<name>.default` method gives the field its default.
        if (const binding::ClassFieldProperties *props = own_field_properties_of(s, cls, name);
            props != nullptr && props->attrs_field && props->attrs_field->default_method) {
          // This looks at the merged options, so a default that came from the annotation counts as
          // explicit too. The method's return type is not read: `Any` merely records that a
          // default exists.
          if (!kws->default_ty) {
            kws->default_ty = Type::any_implicit();
          } else {
            errors.add(range, ErrorKind::BadClassDefinition,
                       fmt::format("`{}` cannot specify both an explicit default and a "
                                   "`@{}.default` method",
                                   name.view(), name.view()));
          }
        }
        // A `@<name>.converter` method takes the value: its third positional parameter
        // (after `self` and the attribute) is what the field accepts.
        if (const binding::ClassFieldProperties *props = own_field_properties_of(s, cls, name);
            !kws->converter_param && props != nullptr && props->attrs_field &&
            props->attrs_field->converter_method) {
          // `Any` remains when the method's key is not found or it has fewer than three positional
          // parameters.
          kws->converter_param = Type::any_implicit();
          std::optional<Idx<binding::KeyUndecoratedFunction>> fidx =
              s.bindings().find_key(binding::KeyUndecoratedFunction{
                  ShortIdentifier{*props->attrs_field->converter_method}});
          if (fidx) {
            size_t positional = 0;
            for (const Param &p : s.get_idx(*fidx)->params) {
              // Keyword-only and variadic parameters don't count. For `def conv(self, attribute,
              // value: str)` the count reaches 3 at `value`, and the field accepts `str`.
              if (p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos) continue;
              if (++positional == 3) {
                kws->converter_param = p.ty();
                break;
              }
            }
          }
        }
        // The options are moved out here, so every change to them has to come earlier.
        init = ClassFieldInitialization::class_body(
            std::make_shared<const DataclassFieldKeywords>(std::move(*kws)));
      }
    }
  }
}

// Builds the signature that the generated initializer needs and checks that the bound
// `__post_init__` is assignable to it. Binding drops the receiver, so only the remaining
// parameters are compared. If the method can't be bound, nothing is checked.
void ClassFieldRules::check_post_init() {
  if (md.dataclass_metadata && name.view() == "__post_init__" && d.kind == Def::Kind::MethodLike) {
    Type self = instantiate(cls, ctx);
    const ClassType *self_cls = self.get_if<TypeKind::ClassType>();
    std::optional<Type> bound;
    if (self_cls != nullptr)
      bound = make_bound_method(s, Instance::of_class_type(*self_cls, self), ty);
    if (bound) {
      KwOnlyMap kw = compute_kw_only_fields_by_class(cls, ctx);
      std::vector<Param> params;
      for (const DataclassFieldEntry &e : iter_fields(cls, *md.dataclass_metadata, true, kw, ctx)) {
        // Ordinary fields are not passed on: with `a: int` and `b: InitVar[str]`, the wanted
        // signature takes `b` alone.
        if (!e.is_initvar) continue;
        params.push_back(
            dataclass_field_as_param(*e.field, e.name, false, false, true, std::nullopt, ctx));
      }
      // Returning `object` accepts whatever the method returns, so only its parameters can fail
      // the check.
      Type want =
          Callable::list(std::move(params), s.stdlib().plain_type(Stdlib::Row::object)).to_type();
      check_type(s, *bound, want, range, errors, [&] {
        return error::TypeCheckContext{
            error::TypeCheckKind{error::TypeCheckKind::PostInit{}}, std::nullopt, {}};
      });
    }
  }
}

} // namespace torvane::alt::field_rules
