// Editor settings and their JSON forms (see editor_settings.h).

#include "lib/state/lsp/editor_settings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <array>
#include <vector>

namespace torvane::ide {

namespace {

// Converts editor settings between enum values and JSON names, using tables in which a name's
// position is the numeric value of its enumerator. Decoding searches a table and casts the index
// found; `setting_name` indexes the same table with the enumerator, so each table must keep the
// order and length of its enum in the header. The optional decoders turn null into an absent value
// before they reach the shared lookup, and the inlay-hint decoder builds on the same helpers field
// by field. Failures come back as error values.
constexpr std::array<std::string_view, 7> kTypeCheckingModes = {
    "auto", "off", "basic", "legacy", "default", "strict", "all"};
constexpr std::array<std::string_view, 4> kDisplayTypeErrors = {"default", "force-off", "force-on",
                                                                "error-missing-imports"};
constexpr std::array<std::string_view, 2> kImportFormats = {"absolute", "relative"};
constexpr std::array<std::string_view, 3> kAllOffPartial = {"all", "off", "partial"};

// The value named by a string, or by the single key (with a null value) of an object.
template <class E, size_t N>
Result<E> decode_enum(const nlohmann::json &j, const std::array<std::string_view, N> &names,
                      std::string_view type) {
  std::string name;
  if (j.is_string()) {
    name = j.get<std::string>();
  } else if (j.is_object()) {
    // This check also rejects `{}`, so the `begin()` calls below have an entry to read.
    if (j.size() != 1) return Error::format("invalid type: map, expected map with a single key");
    if (!j.begin().value().is_null()) {
      return Error::format("invalid type: {}, expected unit", j.begin().value().type_name());
    }
    name = j.begin().key();
  } else {
    return Error::format("invalid type: {}, expected string or map", j.type_name());
  }
  // The match is exact and case-sensitive. For `TypeCheckingMode`, "strict" and {"strict": null}
  // both stop at index 5, which casts to `Strict`.
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return Error::format("unknown variant `{}` of {}, expected one of {}", name, type,
                       fmt::join(names, ", "));
}

// Null has to be caught before `decode_enum`, which would reject it as neither string nor object.
// An empty optional is therefore a success, distinct from an error.
template <class E, size_t N>
Result<std::optional<E>> decode_optional_enum(const nlohmann::json &j,
                                              const std::array<std::string_view, N> &names,
                                              std::string_view type) {
  if (j.is_null()) return std::optional<E>();
  Result<E> v = decode_enum<E>(j, names, type);
  if (!v) return std::move(v).error();
  return std::optional<E>(*v);
}

// Takes JSON booleans only: 0, 1, "true" and null are errors, and the field name is attached as
// context.
Result<bool> decode_bool(const nlohmann::json &j, std::string_view field) {
  if (!j.is_boolean()) {
    return Error::format("invalid type: {}, expected a boolean", j.type_name())
        .context(fmt::format("field `{}`", field));
  }
  return j.get<bool>();
}

} // namespace

// The index is unchecked here and in the overloads below, so `v` must be a declared enumerator.
std::string_view setting_name(TypeCheckingMode v) {
  return kTypeCheckingModes[static_cast<size_t>(v)];
}
std::string_view setting_name(DisplayTypeErrors v) {
  return kDisplayTypeErrors[static_cast<size_t>(v)];
}
std::string_view setting_name(ImportFormat v) { return kImportFormats[static_cast<size_t>(v)]; }
std::string_view setting_name(AllOffPartial v) { return kAllOffPartial[static_cast<size_t>(v)]; }

Result<std::optional<TypeCheckingMode>> decode_type_checking_mode(const nlohmann::json &j) {
  return decode_optional_enum<TypeCheckingMode>(j, kTypeCheckingModes, "TypeCheckingMode");
}

Result<std::optional<DisplayTypeErrors>> decode_display_type_errors(const nlohmann::json &j) {
  return decode_optional_enum<DisplayTypeErrors>(j, kDisplayTypeErrors, "DisplayTypeErrors");
}

Result<std::optional<ImportFormat>> decode_import_format(const nlohmann::json &j) {
  return decode_optional_enum<ImportFormat>(j, kImportFormats, "ImportFormat");
}

Result<AllOffPartial> decode_all_off_partial(const nlohmann::json &j) {
  return decode_enum<AllOffPartial>(j, kAllOffPartial, "AllOffPartial");
}

// Null gives an empty optional, whereas `{}` and `[]` give a config holding the struct's defaults.
Result<std::optional<InlayHintConfig>> decode_inlay_hint_config(const nlohmann::json &j) {
  if (j.is_null()) return std::optional<InlayHintConfig>();
  InlayHintConfig out;
  // The fields in declaration order, each decoded from one JSON value.
  auto field = [&](size_t i, const nlohmann::json &v) -> Status {
    // The case numbers are positions in `kKeys` and also array positions, so reordering one
    // without the other would store values in the wrong field.
    switch (i) {
    case 0: {
      // An explicit null is an error here, unlike a missing key, which leaves the default.
      Result<AllOffPartial> r = decode_all_off_partial(v);
      if (!r) return std::move(r).error().context("field `callArgumentNames`");
      out.call_argument_names = *r;
      return Ok{};
    }
    case 1: {
      Result<bool> r = decode_bool(v, "functionReturnTypes");
      if (!r) return std::move(r).error();
      out.function_return_types = *r;
      return Ok{};
    }
    case 2: {
      Result<bool> r = decode_bool(v, "pytestParameters");
      if (!r) return std::move(r).error();
      out.pytest_parameters = *r;
      return Ok{};
    }
    // Handles index 3; both loops below keep `i` under `kKeys.size()`.
    default: {
      Result<bool> r = decode_bool(v, "variableTypes");
      if (!r) return std::move(r).error();
      out.variable_types = *r;
      return Ok{};
    }
    }
  };
  static constexpr std::array<std::string_view, 4> kKeys = {
      "callArgumentNames", "functionReturnTypes", "pytestParameters", "variableTypes"};
  if (j.is_object()) {
    // Looping over the known keys rather than the object's entries is what ignores unknown ones.
    // With several bad values, the first in `kKeys` order is reported.
    for (size_t i = 0; i < kKeys.size(); ++i) {
      auto it = j.find(std::string(kKeys[i]));
      if (it == j.end()) continue;
      if (Status s = field(i, *it); !s) return std::move(s).error();
    }
    return std::optional<InlayHintConfig>(out);
  }
  if (j.is_array()) {
    // Only longer arrays are refused. A shorter one sets a prefix: ["all", false] changes the
    // first two fields, leaving `pytest_parameters` false and `variable_types` true.
    if (j.size() > kKeys.size()) {
      return Error::format("invalid length {}, expected struct InlayHintConfig with 4 elements",
                           j.size());
    }
    for (size_t i = 0; i < j.size(); ++i) {
      if (Status s = field(i, j[i]); !s) return std::move(s).error();
    }
    return std::optional<InlayHintConfig>(out);
  }
  return Error::format("invalid type: {}, expected struct InlayHintConfig", j.type_name());
}

} // namespace torvane::ide
