/*
 * Freezes a module's mutable record into plain data and reads diagnostics and ranges from
 * whichever step results are still held. The readers share one pattern: they ask for a step's
 * result, move on to a later step when it is gone, and report nothing when none is left. An empty
 * result therefore means that no step holding the data is present, which is different from a
 * present but empty set of errors.
 */
#include "lib/state/module.h"

namespace torvane {

ModuleData ModuleData::take_and_freeze(ModuleDataMut &record) {
  ModuleStateMut &s = record.state;
  const Require require = s.get_require();
  const std::optional<Step> last = s.steps.last();
  // The word is loaded once so that epoch and flags belong to the same moment; two loads could
  // straddle an update. The shift brings the flags down into a byte, so a flag at bit 33 becomes
  // 2.
  const uint64_t dirty = s.dirty.load(std::memory_order_acquire);
  ModuleState state{s.steps.load.get(),
                    s.steps.ast.get(),
                    s.steps.exports.get(),
                    s.steps.answers.get(),
                    s.steps.solutions.get(),
                    last,
                    s.validated.load(std::memory_order_acquire),
                    static_cast<Epoch>(dirty & kEpochMask),
                    static_cast<uint8_t>((dirty & kDirtyFlags) >> 32),
                    require};
  ModuleData data{record.handle,
                  *record.config.read(),
                  std::move(state),
                  *record.imports.read(),
                  *record.deps.read(),
                  *record.rdeps.lock(),
                  *record.tensor_shapes.read()};
  *record.previous.lock() = OldData{};
  return data;
}

std::shared_ptr<const py::Parsed> ModuleStateReader::get_ast() const {
  std::shared_ptr<const ParsedModule> parsed = get_parsed_module();
  if (!parsed) return nullptr;
  return parsed->ast;
}

std::optional<error::ModuleDiagnostics> ModuleStateReader::parse_errors() const {
  if (auto parsed = get_parsed_module()) return parsed->parse_errors;
  if (auto answers = get_answers()) return answers->parse_errors;
  if (auto solutions = get_solutions()) return solutions->parse_errors;
  return std::nullopt;
}

// The chain starts at the answers because the parsed module is not a source of binding errors:
// with just a parse result present, this is empty while `parse_errors` has a value.
std::optional<error::ModuleDiagnostics> ModuleStateReader::binding_errors() const {
  if (auto answers = get_answers()) return answers->binding_errors;
  if (auto solutions = get_solutions()) return solutions->binding_errors;
  return std::nullopt;
}

std::optional<error::ModuleDiagnostics> ModuleStateReader::solve_errors() const {
  if (auto solutions = get_solutions()) return solutions->solve_errors;
  return std::nullopt;
}

std::shared_ptr<const error::ModuleRanges> ModuleStateReader::module_ranges() const {
  if (auto answers = get_answers()) return answers->module_ranges;
  if (auto solutions = get_solutions()) return solutions->module_ranges;
  return nullptr;
}

} // namespace torvane
