// Reporting the two kinds of error that calling a signature hands back instead of reporting
// them itself: type-variable specialization errors and return-type resolution errors.

#pragma once

#include "lib/alt/call/call_args.h"
#include "lib/solver/solver.h"
#include "types/shapes/dimension.h"

#include <vector>

namespace torvane {

// An error found while resolving a return type at a call boundary: a shape error as it stands.
class ReturnTypeResolutionError {
public:
  explicit ReturnTypeResolutionError(ShapeError e) : error_(std::move(e)) {}
  const ShapeError &shape_error() const { return error_; }
  // The variant that carries a plain message.
  bool is_message() const { return error_.kind() == ShapeError::Kind::Message; }
  std::string message_text() const { return error_.message_text(); }

  friend bool operator==(const ReturnTypeResolutionError &a, const ReturnTypeResolutionError &b) {
    return a.error_.kind() == b.error_.kind() && a.error_.message_text() == b.error_.message_text();
  }

private:
  ShapeError error_;
};

void add_specialization_errors(SolverQueries &cx,
                               const std::vector<TypeVarSpecializationError> &errors,
                               py::TextRange range, error::ErrorCollector &collector,
                               const ErrorContextFn *context);

void add_return_type_resolution_errors(const std::vector<ReturnTypeResolutionError> &errors,
                                       py::TextRange range, error::ErrorCollector &collector,
                                       const ErrorContextFn *context);

} // namespace torvane
