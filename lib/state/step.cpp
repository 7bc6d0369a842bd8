/*
 * Translates steps and require levels between stored bytes, enum values and printed names. The
 * name switches have no default case, so a value outside the enum drops to the unreachable check
 * after them.
 */
#include "lib/state/step.h"

#include "util/check.h"

#include <fmt/format.h>

namespace torvane {

std::string_view step_name(Step step) {
  switch (step) {
  case Step::Load:
    return "Load";
  case Step::Ast:
    return "Ast";
  case Step::Exports:
    return "Exports";
  case Step::Answers:
    return "Answers";
  case Step::Solutions:
    return "Solutions";
  }
  TORVANE_UNREACHABLE("step {}", static_cast<int>(step));
}

std::optional<Step> step_from_byte(uint8_t byte) {
  // Must come before the range check: 255 is also above the step count and would be fatal there.
  if (byte == kNoStep) return std::nullopt;
  if (byte >= kStepCount) TORVANE_FATAL("Invalid Step encoding: {}", byte);
  return static_cast<Step>(byte);
}

std::optional<Step> next_step(std::optional<Step> last) {
  if (!last) return Step::Load;
  if (*last == Step::Solutions) return std::nullopt;
  // Relies on consecutive enum values: Ast is 1, so the result is 2, Exports. Solutions returned
  // above, so the sum stays below 5.
  return static_cast<Step>(static_cast<uint8_t>(*last) + 1);
}

Require require_from_byte(uint8_t byte) {
  // The bound is Everything, the highest level, written as a literal: adding a level means raising
  // it here too.
  if (byte > 3) TORVANE_FATAL("Invalid Require encoding: {}", byte);
  return static_cast<Require>(byte);
}

std::string_view require_name(Require require) {
  switch (require) {
  case Require::OnDemand:
    return "OnDemand";
  case Require::Check:
    return "Check";
  case Require::Index:
    return "Index";
  case Require::Everything:
    return "Everything";
  }
  TORVANE_UNREACHABLE("require {}", static_cast<int>(require));
}

std::string epoch_debug(Epoch epoch) { return fmt::format("Epoch({})", epoch); }

} // namespace torvane
