// The reasons of failed checks and their wording.

#include "lib/solver/subset_error.h"

#include "types/normalize.h"

namespace torvane {

namespace {

std::string shown(const Type &t) { return fmt::format("{}", deterministic_printing(t)); }

} // namespace

SubsetError SubsetError::pos_param_name(Name got, Name want) {
  Detail d;
  d.name1 = std::move(got);
  d.name2 = std::move(want);
  return SubsetError(Kind::PosParamName, std::move(d));
}

SubsetError SubsetError::missing_positional_params(std::vector<Type> types) {
  Detail d;
  d.types = std::move(types);
  return SubsetError(Kind::MissingPositionalParams, std::move(d));
}

SubsetError SubsetError::type_var_specialization(std::vector<TypeVarSpecializationError> errors) {
  Detail d;
  d.specializations = std::move(errors);
  return SubsetError(Kind::TypeVarSpecialization, std::move(d));
}

SubsetError SubsetError::missing_attribute(Name protocol, Name attribute) {
  Detail d;
  d.name1 = std::move(protocol);
  d.name2 = std::move(attribute);
  return SubsetError(Kind::MissingAttribute, std::move(d));
}

SubsetError SubsetError::incompatible_attribute(Name protocol, Type got, Name attribute,
                                                std::shared_ptr<const AttrSubsetError> error) {
  Detail d;
  d.name1 = std::move(protocol);
  d.got = std::move(got);
  d.name2 = std::move(attribute);
  d.attr = std::move(error);
  return SubsetError(Kind::IncompatibleAttribute, std::move(d));
}

SubsetError SubsetError::typed_dict(TypedDictSubsetError e) {
  Detail d;
  d.typed_dict = std::move(e);
  return SubsetError(Kind::TypedDict, std::move(d));
}

SubsetError SubsetError::open_typed_dict(OpenTypedDictSubsetError e) {
  Detail d;
  d.open_typed_dict = std::move(e);
  return SubsetError(Kind::OpenTypedDict, std::move(d));
}

SubsetError SubsetError::shape(ShapeError e) {
  Detail d;
  d.shape = std::move(e);
  return SubsetError(Kind::Shape, std::move(d));
}

SubsetError SubsetError::shaped_arrays(QName got, QName want) {
  Detail d;
  d.qname1 = std::move(got);
  d.qname2 = std::move(want);
  return SubsetError(Kind::ShapedArrays, std::move(d));
}

SubsetError SubsetError::internal(std::string text) {
  Detail d;
  d.text = std::move(text);
  return SubsetError(Kind::Internal, std::move(d));
}

SubsetError SubsetError::type_of_protocol(Name protocol) {
  Detail d;
  d.name1 = std::move(protocol);
  return SubsetError(Kind::TypeOfProtocol, std::move(d));
}

SubsetError SubsetError::type_of_special_form(SpecialForm form) {
  Detail d;
  d.special_form = form;
  return SubsetError(Kind::TypeOfSpecialForm, std::move(d));
}

SubsetError SubsetError::unpacked_kwargs_open(Name typed_dict) {
  Detail d;
  d.name1 = std::move(typed_dict);
  return SubsetError(Kind::UnpackedKwargsOpen, std::move(d));
}

std::string TypedDictSubsetError::to_error_msg() const {
  switch (kind) {
  case Kind::MissingField:
    return fmt::format("Field `{}` is present in `{}` and absent in `{}`", field.view(),
                       want.view(), got.view());
  case Kind::ReadOnlyMismatch:
    return fmt::format("Field `{}` is read-write in `{}` but is `ReadOnly` in `{}`", field.view(),
                       want.view(), got.view());
  case Kind::RequiredMismatch:
    return fmt::format("Field `{}` is required in `{}` but is `NotRequired` in `{}`", field.view(),
                       want.view(), got.view());
  case Kind::NotRequiredReadWrite:
    return fmt::format(
        "Field `{}` is `NotRequired` and read-write in `{}`, so it cannot be required in `{}`",
        field.view(), want.view(), got.view());
  case Kind::InvariantFieldType:
    return fmt::format("Field `{}` in `{}` has type `{}`, which is not consistent with `{}` in "
                       "`{}` (read-write fields must have the same type)",
                       field.view(), got.view(), shown(got_field_ty), shown(want_field_ty),
                       want.view());
  case Kind::CovariantFieldType:
    return fmt::format("Field `{}` in `{}` has type `{}`, which is not assignable to `{}`, the "
                       "type of `{}.{}` (read-only fields are covariant)",
                       field.view(), got.view(), shown(got_field_ty), shown(want_field_ty),
                       want.view(), field.view());
  }
  TORVANE_UNREACHABLE("bad TypedDict error kind");
}

std::string OpenTypedDictSubsetError::to_error_msg() const {
  switch (kind) {
  case Kind::ExtraItemIncompatible:
    return fmt::format("`{}` is an open TypedDict with unknown extra items, which may include "
                       "`{}` item `{}` with an incompatible type",
                       got.view(), want.view(), item.view());
  case Kind::ExtraItemsType:
    if (extra_ty.is_never()) {
      return fmt::format("`{}` is an open TypedDict with unknown extra items, which cannot be "
                         "unpacked into closed TypedDict `{}`",
                         got.view(), want.view());
    }
    return fmt::format("`{}` is an open TypedDict with unknown extra items, which may not be "
                       "compatible with `extra_items` type `{}` in `{}`",
                       got.view(), shown(extra_ty), want.view());
  }
  TORVANE_UNREACHABLE("bad open TypedDict error kind");
}

std::optional<std::string> SubsetError::to_error_msg() const {
  switch (kind_) {
  case Kind::PosParamName:
    return fmt::format("Positional parameter name mismatch: got `{}`, want `{}`",
                       detail_->name1.view(), detail_->name2.view());
  case Kind::MissingPositionalParams: {
    const auto &ts = detail_->types;
    if (ts.size() == 1) {
      return fmt::format("Callable is missing a positional parameter with type `{}`", shown(ts[0]));
    }
    std::string list;
    for (size_t i = 0; i < ts.size(); ++i) {
      if (i) list += " and ";
      list += fmt::format("`{}`", shown(ts[i]));
    }
    return fmt::format("Callable is missing {} positional parameters with types {}", ts.size(),
                       list);
  }
  case Kind::TypeVarSpecialization:
  case Kind::Other:
    return std::nullopt;
  case Kind::MissingAttribute:
    return fmt::format("Protocol `{}` requires attribute `{}`", detail_->name1.view(),
                       detail_->name2.view());
  case Kind::IncompatibleAttribute:
    if (!detail_->attr) return std::nullopt;
    // Printed without variable numbers as well: numbers depend on which thread made a variable
    // first, and messages must not.
    return detail_->attr->to_error_msg(shown(detail_->got), detail_->name1, detail_->name2);
  case Kind::TypedDict:
    return detail_->typed_dict->to_error_msg();
  case Kind::OpenTypedDict:
    return fmt::format("{}. Hint: add `closed=True` to the definition of `{}` to close it.",
                       detail_->open_typed_dict->to_error_msg(),
                       detail_->open_typed_dict->got.view());
  case Kind::Shape:
    return detail_->shape->message_text();
  case Kind::ShapedArrays:
    return fmt::format("Torvane does not support subtyping relationships between shaped arrays "
                       "`{}` and `{}` at this time. If you need this, consider filing an issue.",
                       detail_->qname1->module_qualified_name(),
                       detail_->qname2->module_qualified_name());
  case Kind::Internal:
    return fmt::format("Torvane internal error: {}", detail_->text);
  case Kind::TypeOfProtocol:
    return fmt::format(
        "Only concrete classes may be assigned to `type[{}]` because `{}` is a protocol",
        detail_->name1.view(), detail_->name1.view());
  case Kind::TypeOfSpecialForm:
    return fmt::format("`type` cannot accept special form `{}` as an argument",
                       special_form_name(detail_->special_form));
  case Kind::UnpackedKwargsOpen:
    return fmt::format("Callable without `**kwargs` cannot be assigned to callable with "
                       "`**kwargs: Unpack[{}]`, because `{}` is not closed and may have "
                       "additional unknown keys",
                       detail_->name1.view(), detail_->name1.view());
  }
  TORVANE_UNREACHABLE("bad subset error kind");
}

std::string_view debug_name(SubsetError::Kind k) {
  switch (k) {
  case SubsetError::Kind::PosParamName:
    return "PosParamName";
  case SubsetError::Kind::MissingPositionalParams:
    return "MissingPositionalParams";
  case SubsetError::Kind::TypeVarSpecialization:
    return "TypeVarSpecialization";
  case SubsetError::Kind::MissingAttribute:
    return "MissingAttribute";
  case SubsetError::Kind::IncompatibleAttribute:
    return "IncompatibleAttribute";
  case SubsetError::Kind::TypedDict:
    return "TypedDict";
  case SubsetError::Kind::OpenTypedDict:
    return "OpenTypedDict";
  case SubsetError::Kind::Shape:
    return "Shape";
  case SubsetError::Kind::ShapedArrays:
    return "ShapedArrays";
  case SubsetError::Kind::Internal:
    return "Internal";
  case SubsetError::Kind::TypeOfProtocol:
    return "TypeOfProtocol";
  case SubsetError::Kind::TypeOfSpecialForm:
    return "TypeOfSpecialForm";
  case SubsetError::Kind::UnpackedKwargsOpen:
    return "UnpackedKwargsOpen";
  case SubsetError::Kind::Other:
    return "Other";
  }
  TORVANE_UNREACHABLE("bad subset error kind");
}

} // namespace torvane
