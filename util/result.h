// Recoverable failures as values. An `Error` is a chain of messages: the outermost context
// first ("While finding Python interpreter"), then each underlying cause down to the root
// cause. Each layer that passes a failure upward adds its own context with `context()`.
// `Result<T>` holds either a value or an `Error`; it is [[nodiscard]] so a failure cannot be
// dropped silently. Nothing here throws.

#pragma once

#include <fmt/core.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace torvane {

class [[nodiscard]] Error {
public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  template <typename... Args> static Error format(fmt::format_string<Args...> f, Args &&...args) {
    return Error(fmt::format(f, std::forward<Args>(args)...));
  }

  // Wraps this error in an outer context message; the old outermost message becomes the
  // first cause.
  Error context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
  }
  Error context(std::string message) const & { return Error(*this).context(std::move(message)); }

  // The outermost message alone.
  const std::string &message() const { return chain_.front(); }
  // The causes below the outermost message, outermost first.
  std::span<const std::string> causes() const { return std::span(chain_).subspan(1); }
  // The whole chain, outermost first.
  std::span<const std::string> chain() const { return chain_; }
  // The root cause: the innermost message.
  const std::string &root_cause() const { return chain_.back(); }

  // The one-line alternate form: every message of the chain joined by ": ".
  std::string alternate() const;
  // The multi-line form a command prints: the message, then "Caused by:" and one indented
  // line per cause.
  std::string report() const;

  friend bool operator==(const Error &, const Error &) = default;

private:
  std::vector<std::string> chain_;
};

template <typename T> class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "Result<Error> is ambiguous");

public:
  Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : storage_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return storage_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Precondition: ok(). Checked: reading the value of a failure is a broken invariant.
  T &value() & { return std::get<0>(storage_); }
  const T &value() const & { return std::get<0>(storage_); }
  T &&value() && { return std::get<0>(std::move(storage_)); }
  T *operator->() { return &value(); }
  const T *operator->() const { return &value(); }
  T &operator*() & { return value(); }
  const T &operator*() const & { return value(); }

  // Precondition: !ok().
  const Error &error() const & { return std::get<1>(storage_); }
  Error &&error() && { return std::get<1>(std::move(storage_)); }

  T value_or(T fallback) && { return ok() ? std::move(*this).value() : std::move(fallback); }

  // Adds a context message to a failure; a success passes through unchanged.
  Result context(std::string message) && {
    if (ok()) return std::move(*this);
    return std::move(*this).error().context(std::move(message));
  }

  // The failure, if any, as an optional; the value is dropped.
  std::optional<Error> err() && {
    if (ok()) return std::nullopt;
    return std::move(*this).error();
  }

private:
  std::variant<T, Error> storage_;
};

// Success without a value.
struct Ok {
  friend bool operator==(Ok, Ok) = default;
};
using Status = Result<Ok>;

} // namespace torvane

#define TORVANE_RESULT_CONCAT_INNER(a, b) a##b
#define TORVANE_RESULT_CONCAT(a, b) TORVANE_RESULT_CONCAT_INNER(a, b)

// Evaluates `expr` (a Result); on failure returns its error from the enclosing function,
// otherwise declares `decl` from the value: TORVANE_TRY(auto text, read_file(path));
#define TORVANE_TRY(decl, expr)                                                                    \
  TORVANE_TRY_IMPL(decl, expr, TORVANE_RESULT_CONCAT(torvane_try_result_, __LINE__))
#define TORVANE_TRY_IMPL(decl, expr, tmp)                                                          \
  auto tmp = (expr);                                                                               \
  if (!tmp.ok()) return std::move(tmp).error();                                                    \
  decl = std::move(tmp).value()

// Evaluates `expr` (a Result or Status) and returns its error from the enclosing function
// on failure; the value, if any, is dropped.
#define TORVANE_RETURN_IF_ERROR(expr)                                                              \
  do {                                                                                             \
    auto torvane_status_ = (expr);                                                                 \
    if (!torvane_status_.ok()) return std::move(torvane_status_).error();                          \
  } while (false)
