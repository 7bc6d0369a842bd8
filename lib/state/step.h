// The small vocabulary every part of the engine shares: the five analysis steps of a module
// (`Step`), how far a transaction needs a module (`Require`), and the transaction's round
// counter (`Epoch`). Steps and levels are stored as bytes in atomics; reading a byte that is
// not one of them is a broken invariant.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane {

// `Answers` binds the module (its bindings and empty answer slots); `Solutions` solves its keys.
enum class Step : uint8_t { Load, Ast, Exports, Answers, Solutions };
inline constexpr size_t kStepCount = 5;
// The byte a module's `last_step` holds before its first step.
inline constexpr uint8_t kNoStep = 255;

// "Load", "Ast", "Exports", "Answers", "Solutions".
std::string_view step_name(Step step);
// The step a stored byte stands for: none for 255, fatal ("Invalid Step encoding: {}") for
// 5 to 254.
std::optional<Step> step_from_byte(uint8_t byte);
inline uint8_t step_to_byte(std::optional<Step> step) {
  return step ? static_cast<uint8_t>(*step) : kNoStep;
}
// The step after `last` (Load when there is none); none after Solutions.
std::optional<Step> next_step(std::optional<Step> last);

enum class Require : uint8_t { OnDemand, Check, Index, Everything };

// What the levels from `Require::Index` on build beyond a check's keys, answers and diagnostics,
// for those who read the analysis afterwards. Which keys a module has, what it answers and which
// diagnostics it reports are the same with each.
enum class EditorData : uint8_t {
  // Nothing more: what is read is bindings, answers and diagnostics (the debug info).
  None,
  // The recorded expression types and, at `Require::Everything`, the syntax trees past the
  // Answers step (the type trace).
  TypesAndTrees,
  // Also what only editor queries read: the definition index, the symbol lists, the scope trees
  // and, at `Require::Everything`, the tokens.
  All,
};

// Fatal ("Invalid Require encoding: {}") above 3.
Require require_from_byte(uint8_t byte);
std::string_view require_name(Require require);

// A transaction's round counter; only compared for equality.
using Epoch = uint32_t;
// "Epoch(3)".
std::string epoch_debug(Epoch epoch);

} // namespace torvane
