// What a command gives back to the process entry. A command that did its work ends with a
// `CommandStatus` (0 success, 1 a failure it has already reported, 2 it could not do its work
// and said why); one that failed ends with a `CommandError`: the error chain, printed once by
// the entry, and whether a `VersionMismatch` stands in it, which turns the exit code into 4.
//
// A version mismatch is told by this flag, never by the words of the message: other fatal
// configuration problems read "Fatal configuration error" too and exit with 1.

#pragma once

#include "util/result.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace torvane::commands {

enum class CommandStatus : uint8_t { Success = 0, Failure = 1, Unable = 2 };

// 0 -> 0, 1 -> 1, 2 -> 3.
uint8_t exit_code_of(CommandStatus status);

// The exit codes the process ends with.
inline constexpr uint8_t kExitSuccess = 0;
inline constexpr uint8_t kExitFailure = 1;
inline constexpr uint8_t kExitUsage = 2;
inline constexpr uint8_t kExitFatalConfig = 4;

// The text of a fatal configuration error, with or without a version mismatch.
inline constexpr const char *kFatalConfigurationError = "Fatal configuration error";

struct CommandError {
  Error error;
  // A `VersionMismatch` stands somewhere in the chain.
  bool version_mismatch = false;

  // The `VersionMismatch` error: "Fatal configuration error".
  static CommandError version_mismatch_error() {
    return CommandError{Error(kFatalConfigurationError), true};
  }
  // Adds an outer context; the mismatch flag stays.
  CommandError context(std::string message) && {
    error = std::move(error).context(std::move(message));
    return std::move(*this);
  }
};

// A value or a command failure; a plain `Error` converts into a failure without mismatch.
template <typename T> class [[nodiscard]] CommandResult {
public:
  CommandResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  CommandResult(CommandError error) : v_(std::in_place_index<1>, std::move(error)) {}
  CommandResult(Error error) : v_(std::in_place_index<1>, CommandError{std::move(error), false}) {}

  bool ok() const { return v_.index() == 0; }
  T &value() & { return std::get<0>(v_); }
  const T &value() const & { return std::get<0>(v_); }
  T &&value() && { return std::get<0>(std::move(v_)); }
  T &operator*() & { return value(); }
  T *operator->() { return &value(); }
  const CommandError &error() const & { return std::get<1>(v_); }
  CommandError &&error() && { return std::get<1>(std::move(v_)); }

private:
  std::variant<T, CommandError> v_;
};

using CommandStatusResult = CommandResult<CommandStatus>;

// The one line the entry prints for a failure: the chain joined by ": ".
std::string failure_line(const CommandError &error);
// 4 with a version mismatch, else 1.
uint8_t exit_code_of(const CommandError &error);

} // namespace torvane::commands

// Like TORVANE_TRY, for expressions giving a Result or a CommandResult, inside a function that
// returns a CommandResult.
#define COMMANDS_TRY(decl, expr)                                                                   \
  COMMANDS_TRY_IMPL(decl, expr, TORVANE_RESULT_CONCAT(commands_try_result_, __LINE__))
#define COMMANDS_TRY_IMPL(decl, expr, tmp)                                                         \
  auto tmp = (expr);                                                                               \
  if (!tmp.ok()) return std::move(tmp).error();                                                    \
  decl = std::move(tmp).value()
#define COMMANDS_RETURN_IF_ERROR(expr)                                                             \
  do {                                                                                             \
    auto commands_status_ = (expr);                                                                \
    if (!commands_status_.ok()) return std::move(commands_status_).error();                        \
  } while (false)
