// What every layer of expression inference is handed: the contextual type of an inference
// (`HintRef`), a check against an expected type (`InferCheck`) and the request that carries
// either down through the layers (`InferRequest`).

#pragma once

#include "lib/error/collector.h"
#include "lib/error/context.h"
#include "types/function_ref.h"
#include "types/type_info.h"

#include <optional>
#include <span>

namespace torvane::alt {

// The contextual type of an inference: the candidate types (never empty; a union expected type
// is passed as its members) and, optionally, where the errors of matching the hint go.
struct HintRef {
  std::span<const Type> types;
  error::ErrorCollector *errors = nullptr;

  HintRef with_errors(error::ErrorCollector *e) const { return HintRef{types, e}; }
};

// A check of the inferred type against an expected type: a misfit is reported into `errors`
// with the message of `context`, and the expected type becomes the result.
struct InferCheck {
  const Type *want = nullptr;
  error::ErrorCollector *errors = nullptr;
  FunctionRef<error::TypeCheckContext()> context;
};

// What an inference request carries down through the layers.
struct InferRequest {
  // Constructors rather than aggregate initialization, on which GCC zero-fills the whole request
  // before the optional parts are set, on every inference.
  InferRequest() {}
  InferRequest(bool as_type_form, error::ErrorCollector *errors, std::optional<HintRef> hint,
               std::optional<InferCheck> check)
      : as_type_form(as_type_form), errors(errors), hint(std::move(hint)), check(std::move(check)) {
  }

  // Set when the expression is read as a possible type form (a value that may be a type).
  bool as_type_form = false;
  error::ErrorCollector *errors = nullptr;
  // Either a hint (possibly none) or a check against an expected type.
  std::optional<HintRef> hint;
  std::optional<InferCheck> check;
};

} // namespace torvane::alt
