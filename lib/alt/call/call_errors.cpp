// Reports of the errors a signature call hands back.

#include "lib/alt/call/call_errors.h"

namespace torvane {

// A null pointer and an empty function both mean that there is no context. The builder is taken by
// value and moved through, so callers must go on with the returned one.
error::ErrorBuilder with_error_context(error::ErrorBuilder b, const ErrorContextFn *context) {
  if (context && *context) return std::move(b).with_context(*context);
  return b;
}

void add_specialization_errors(SolverQueries &cx,
                               const std::vector<TypeVarSpecializationError> &errors,
                               py::TextRange range, error::ErrorCollector &collector,
                               const ErrorContextFn *context) {
  // The message text is built eagerly in the loop, so leaving here saves that work when the
  // collector would discard it.
  if (!collector.enabled()) return;
  for (const auto &e : errors) {
    ErrorKind kind = e.kind() == TypeVarSpecializationError::Kind::OverloadIncompatible
                         ? ErrorKind::IncompatibleOverloadArgument
                         : ErrorKind::BadSpecialization;
    with_error_context(
        collector.builder(range, kind, e.to_error_msg(cx.solver(), collector.module().name())),
        context)
        .emit();
  }
}

void add_return_type_resolution_errors(const std::vector<ReturnTypeResolutionError> &errors,
                                       py::TextRange range, error::ErrorCollector &collector,
                                       const ErrorContextFn *context) {
  for (size_t i = 0; i < errors.size(); ++i) {
    // Equal errors are reported once, at their first place: for A, B, A the third entry matches
    // the first and is skipped. Equality means the same kind and the same text. The search is
    // quadratic in the number of errors.
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) seen = errors[j] == errors[i];
    if (seen) continue;
    const auto &e = errors[i];
    // A plain message is shown as it stands, as an index error. Other shape errors get a prefix
    // that says which evaluation failed.
    if (e.is_message()) {
      with_error_context(collector.builder(range, ErrorKind::BadIndex, e.message_text()), context)
          .emit();
    } else {
      with_error_context(
          collector.builder(range, ErrorKind::UnsupportedOperation,
                            "Cannot evaluate type-level shape DSL call: " + e.message_text()),
          context)
          .emit();
    }
  }
}

} // namespace torvane
