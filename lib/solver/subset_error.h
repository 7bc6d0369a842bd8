// Why an assignability check failed: `SubsetError`, one of 14 kinds, with the two nested reason
// types of TypedDict checks, and `SubsetResult`, the value every check returns (success or one
// error). Most rules fail with the message-less `SubsetError::Other`; the caller then words the
// diagnostic from its own context. The kinds with data carry it behind one shared pointer, so
// the common `Other` and a copy of any error are two words.

#pragma once

#include "lib/solver/specialization_error.h"
#include "types/deps/adapters.h"
#include "types/shapes/dimension.h"
#include "types/special_form.h"
#include "types/type.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane {

// What the attribute rules (their own subsystem) report for a protocol member that is present
// but does not fit; they derive from this.
class AttrSubsetError {
public:
  virtual ~AttrSubsetError() = default;
  // The message, given the offered type's text, the protocol name and the member name; none
  // when the failure has no wording of its own.
  virtual std::optional<std::string> to_error_msg(std::string_view got, const Name &protocol,
                                                  const Name &attribute) const = 0;
};

// Why one key of a TypedDict does not fit. `got` names the offered TypedDict, `want` the
// expected one (MissingField: the side that lacks the key, then the side that has it).
struct TypedDictSubsetError {
  enum class Kind : uint8_t {
    MissingField,
    ReadOnlyMismatch,
    RequiredMismatch,
    NotRequiredReadWrite,
    InvariantFieldType,
    CovariantFieldType,
  };
  Kind kind;
  Name got;
  Name want;
  Name field;
  Type got_field_ty;  // InvariantFieldType, CovariantFieldType
  Type want_field_ty; // InvariantFieldType, CovariantFieldType

  std::string to_error_msg() const;
};

// Why an open TypedDict (one that may hold unknown extra items) does not fit.
struct OpenTypedDictSubsetError {
  enum class Kind : uint8_t { ExtraItemIncompatible, ExtraItemsType };
  Kind kind;
  Name got;
  Name want;
  Name item;     // ExtraItemIncompatible
  Type extra_ty; // ExtraItemsType: want's extra-items type (Never when want is closed)

  std::string to_error_msg() const;
};

class SubsetError {
public:
  enum class Kind : uint8_t {
    PosParamName,
    MissingPositionalParams,
    TypeVarSpecialization,
    MissingAttribute,
    IncompatibleAttribute,
    TypedDict,
    OpenTypedDict,
    Shape,
    ShapedArrays,
    Internal,
    TypeOfProtocol,
    TypeOfSpecialForm,
    UnpackedKwargsOpen,
    Other,
  };

  static SubsetError other() { return SubsetError(Kind::Other); }
  static SubsetError pos_param_name(Name got, Name want);
  static SubsetError missing_positional_params(std::vector<Type> types);
  static SubsetError type_var_specialization(std::vector<TypeVarSpecializationError> errors);
  static SubsetError missing_attribute(Name protocol, Name attribute);
  static SubsetError incompatible_attribute(Name protocol, Type got, Name attribute,
                                            std::shared_ptr<const AttrSubsetError> error);
  static SubsetError typed_dict(TypedDictSubsetError e);
  static SubsetError open_typed_dict(OpenTypedDictSubsetError e);
  static SubsetError shape(ShapeError e);
  static SubsetError shaped_arrays(QName got, QName want);
  static SubsetError internal(std::string text);
  static SubsetError type_of_protocol(Name protocol);
  static SubsetError type_of_special_form(SpecialForm form);
  static SubsetError unpacked_kwargs_open(Name typed_dict);

  Kind kind() const { return kind_; }
  bool is_other() const { return kind_ == Kind::Other; }

  // Accessors of the data, by kind (names as in the constructors).
  const Name &name1() const { return detail_->name1; }
  const Name &name2() const { return detail_->name2; }
  const std::vector<Type> &types() const { return detail_->types; }
  const std::vector<TypeVarSpecializationError> &specializations() const {
    return detail_->specializations;
  }
  const Type &got() const { return detail_->got; }
  const TypedDictSubsetError &typed_dict_error() const { return *detail_->typed_dict; }
  const OpenTypedDictSubsetError &open_typed_dict_error() const {
    return *detail_->open_typed_dict;
  }
  const ShapeError &shape_error() const { return *detail_->shape; }
  const std::string &text() const { return detail_->text; }
  SpecialForm special_form() const { return detail_->special_form; }

  // The text diagnostics show for this reason; none for Other and TypeVarSpecialization (the
  // caller words those).
  std::optional<std::string> to_error_msg() const;

private:
  struct Detail {
    Name name1, name2;
    std::vector<Type> types;
    std::vector<TypeVarSpecializationError> specializations;
    Type got;
    std::shared_ptr<const AttrSubsetError> attr;
    std::optional<TypedDictSubsetError> typed_dict;
    std::optional<OpenTypedDictSubsetError> open_typed_dict;
    std::optional<ShapeError> shape;
    std::optional<QName> qname1, qname2;
    std::string text;
    SpecialForm special_form{};
  };
  explicit SubsetError(Kind k) : kind_(k) {}
  SubsetError(Kind k, Detail d) : kind_(k), detail_(std::make_shared<const Detail>(std::move(d))) {}

  Kind kind_;
  std::shared_ptr<const Detail> detail_;
};

std::string_view debug_name(SubsetError::Kind k);

// Success, or the one reason a check failed.
class [[nodiscard]] SubsetResult {
public:
  static SubsetResult ok() { return SubsetResult(); }
  static SubsetResult fail(SubsetError e) { return SubsetResult(std::move(e)); }
  static SubsetResult other() { return SubsetResult(SubsetError::other()); }

  bool is_ok() const { return !error_; }
  bool is_err() const { return error_.has_value(); }
  const SubsetError &error() const { return *error_; }
  SubsetError take_error() && { return std::move(*error_); }

private:
  SubsetResult() = default;
  explicit SubsetResult(SubsetError e) : error_(std::move(e)) {}
  std::optional<SubsetError> error_;
};

} // namespace torvane
