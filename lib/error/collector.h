// Collecting a module's diagnostics. Analysis code builds an `ErrorBuilder` from a collector,
// a range, a kind and a headline, adds details, annotations, quick fixes and an optional
// context, and emits it. An enabled builder must end in `emit()` or `discard()`: debug builds
// stop with a crash report when one is destroyed otherwise, so no diagnostic is lost by a
// forgotten `emit()`. A collector whose style is `Never` hands out disabled builders: they
// format nothing (context producers are never called) and record nothing; `report` and
// `detail` take a format string and typed arguments (a `Type` prints in its display form), so
// a message is formatted only when it will be kept.
//
// Two kinds of collector: a module's (`ErrorCollector(module, style)`) receives the errors of
// every thread that solves the module and keeps them behind one mutex, taken only to append,
// merge, clean or count (two collectors' mutexes are never held together); a calculation's own
// (`ErrorCollector::local`) is used by one thread at a time, so it takes no lock and borrows its
// module instead of sharing its count: the per-key path touches nothing another thread writes.
// `SpeculativeErrors` is the scoped guard for a check whose errors may be dropped. When a step
// is done the engine turns the module's collector into an immutable `ModuleDiagnostics`, sorted
// by range and free of duplicates.
//
// After a run the gathering (errors.h) hands diagnostics to the outputs as
// `CollectedDiagnostic` (an error with the severity the configuration gives it and its baseline
// status) in five lists.

#pragma once

#include "lib/error/context.h"
#include "lib/error/error.h"
#include "util/lock.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane::error {

enum class ErrorStyle : uint8_t { Delayed, Never };

struct ModuleErrors {
  bool clean = true;
  std::vector<Error> items;
  // Sorts stably by range and merges duplicates (see collector.cpp).
  void cleanup();
};

// A module's errors of one step: immutable, shared, in cleaned order.
class ModuleDiagnostics {
public:
  ModuleDiagnostics() : errors_(std::make_shared<const std::vector<Error>>()) {}
  explicit ModuleDiagnostics(std::vector<Error> errors)
      : errors_(std::make_shared<const std::vector<Error>>(std::move(errors))) {}

  std::span<const Error> errors() const { return *errors_; }
  size_t size() const { return errors_->size(); }
  bool shares_storage_with(const ModuleDiagnostics &o) const { return errors_ == o.errors_; }

  // The errors not contained in any of `ranges` (all of them, same storage, when `ranges` is
  // empty).
  ModuleDiagnostics without_ranges(std::span<const py::TextRange> ranges) const;

private:
  std::shared_ptr<const std::vector<Error>> errors_;
};

class ErrorBuilder;

class ErrorCollector {
public:
  // A collector that several threads may add to (a module's): it locks and owns a handle of
  // its module.
  ErrorCollector(Module module, ErrorStyle style)
      : owned_module_(std::move(module)), module_(&*owned_module_), style_(style), shared_(true) {}
  // A collector for one thread at a time (one calculation, one speculative check): it takes no
  // lock and borrows `module`, which must outlive it (a module's answers keep their module for
  // as long as any of its calculations' collectors live).
  static ErrorCollector local(const Module &module, ErrorStyle style) {
    return ErrorCollector(&module, style);
  }
  ErrorCollector(ErrorCollector &&other) noexcept;
  ErrorCollector(const ErrorCollector &) = delete;
  ErrorCollector &operator=(const ErrorCollector &) = delete;

  const Module &module() const { return *module_; }
  ErrorStyle style() const { return style_; }
  bool is_local() const { return !shared_; }

  // Starts an error; `emit` it to record it (or `discard` it).
  ErrorBuilder builder(py::TextRange range, ErrorKind kind, std::string header);
  // Records an error with no detail or context.
  void add(py::TextRange range, ErrorKind kind, std::string header);
  // Whether this collector records errors at all; callers with costly messages check it (or
  // use `report` or `builder_with`) before formatting anything.
  bool enabled() const { return style_ != ErrorStyle::Never; }
  // Whether an error of `kind` would be recorded: the test every formatting entry point makes
  // before it formats. Today the style decides; a per-kind filter (severity `ignore`) plugs in
  // here.
  bool keeps(ErrorKind kind) const {
    (void)kind;
    return enabled();
  }
  // Starts an error whose headline is formatted only when the collector keeps errors of `kind`;
  // arguments are typed values rendered late (a `Type` prints in its display form):
  //   errors.report(range, ErrorKind::NotCallable, "Expected a callable, got `{}`", ty).emit();
  template <class... Args>
  ErrorBuilder report(py::TextRange range, ErrorKind kind, fmt::format_string<Args...> format,
                      const Args &...args);
  // A builder whose header is produced by `make_header` only when the collector records errors:
  //   if (auto b = collector.builder_with(r, k, [&] { return fmt::format(...); })) ...
  template <class F>
  ErrorBuilder builder_with(py::TextRange range, ErrorKind kind, F &&make_header);
  // An `internal-error` with the apology and the address for reports as details.
  void internal_error(py::TextRange range, std::string header);

  void extend(ErrorCollector other);
  void extend_from(ErrorCollector &other);

  // Takes every recorded error out, in the order recorded; the collector is left empty.
  std::vector<Error> take_errors() { return take_items(); }
  // Locks the collector, runs `decide` and, when it returns true, appends `items` (moved out,
  // so `items` ends empty); when it returns false `items` stay with the caller. Returns what
  // `decide` returned. Lets a caller make a change elsewhere and record its errors as one step,
  // so that only the caller whose change took effect adds them. `decide` must not touch this
  // collector.
  template <class F> bool append_if(std::vector<Error> &items, F &&decide) {
    return with_errors([&](ModuleErrors &mine) {
      if (!decide()) return false;
      for (Error &e : items) mine.items.push_back(std::move(e));
      if (!items.empty()) mine.clean = false;
      items.clear();
      return true;
    });
  }

  // Whether nothing was recorded (duplicates count; does not clean).
  bool is_empty();
  // The number of errors after cleaning.
  size_t len();
  // Whether a kept error is hard: its kind's default severity is not ignore and the kind is
  // not advisory (config/error_kinds.def).
  bool has_hard();
  size_t len_hard();

  ModuleDiagnostics finish() &&;

private:
  friend class ErrorBuilder;
  ErrorCollector(const Module *module, ErrorStyle style)
      : module_(module), style_(style), shared_(false) {}
  void push(Error e);
  std::vector<Error> take_items();
  // Runs `f` on the errors: under the lock for a shared collector, directly for a local one.
  template <class F> decltype(auto) with_errors(F &&f) {
    if (!shared_) return f(errors_.get_mut());
    auto guard = errors_.lock();
    return f(*guard);
  }

  // Set for a shared collector only; `module_` points into it or at the borrowed module.
  std::optional<Module> owned_module_;
  const Module *module_;
  ErrorStyle style_;
  bool shared_;
  Mutex<ModuleErrors> errors_;
};

// Every step returns a new builder (the old one is left empty), so a chain ends in exactly
// one `emit()` or `discard()`. Disabled builders may be dropped as they are: that is how
//   if (auto b = collector.builder_with(...)) std::move(b)...emit();
// skips them.
class [[nodiscard]] ErrorBuilder {
public:
  ErrorBuilder(ErrorBuilder &&) = default;
  ErrorBuilder(const ErrorBuilder &) = delete;
  // Debug builds: an enabled builder must have been emitted, discarded or moved from.
  ~ErrorBuilder();

  bool enabled() const { return enabled_; }
  explicit operator bool() const { return enabled_; }

  ErrorBuilder with_detail(std::string detail) &&;
  // A detail line formatted only when the builder is enabled (arguments as for `report`).
  template <class... Args>
  ErrorBuilder detail(fmt::format_string<Args...> format, const Args &...args) && {
    if (enabled_) details_.push_back(fmt::vformat(format, fmt::make_format_args(args...)));
    return std::move(*this);
  }
  ErrorBuilder with_details(std::vector<std::string> details) &&;
  ErrorBuilder with_annotation(py::TextRange range, std::string label) &&;
  ErrorBuilder with_quick_fix(ErrorQuickFix fix) &&;
  // Calls the producer (only when enabled) and keeps its context; no producer clears it.
  ErrorBuilder with_context(std::function<ErrorContext()> producer) &&;
  // The headers of the other collector's errors, in cleaned order, as details.
  ErrorBuilder with_errors_as_details(ErrorCollector other) &&;
  // Never show this error as deprecated, whatever its kind.
  ErrorBuilder without_deprecated_tag() &&;

  // Records the error (nothing when disabled).
  void emit() &&;
  // Drops the error on purpose: the caller decided not to report it after all.
  void discard() &&;

private:
  friend class ErrorCollector;
  ErrorBuilder(ErrorCollector &collector, py::TextRange range, ErrorKind kind, std::string header)
      : collector_(&collector), range_(range), kind_(kind),
        enabled_(collector.style() != ErrorStyle::Never), pending_(enabled_) {
    if (enabled_) header_ = std::move(header);
  }

  // Whether the builder still holds an error that is neither emitted nor discarded. A move
  // hands the duty on, so the builders left behind by a chain owe nothing.
  class Pending {
  public:
    explicit Pending(bool pending) : pending_(pending) {}
    Pending(Pending &&other) noexcept : pending_(std::exchange(other.pending_, false)) {}
    Pending &operator=(Pending &&) = delete;
    explicit operator bool() const { return pending_; }
    void settle() { pending_ = false; }

  private:
    bool pending_;
  };

  std::string header_;
  std::vector<std::string> details_;
  std::vector<std::pair<py::TextRange, std::string>> annotations_;
  std::vector<ErrorQuickFix> quick_fixes_;
  std::optional<ErrorContext> context_;
  ErrorCollector *collector_;
  py::TextRange range_;
  ErrorKind kind_;
  bool enabled_;
  Pending pending_;
  bool deprecated_tag_allowed_ = true;
};

template <class... Args>
ErrorBuilder ErrorCollector::report(py::TextRange range, ErrorKind kind,
                                    fmt::format_string<Args...> format, const Args &...args) {
  return ErrorBuilder(*this, range, kind,
                      keeps(kind) ? fmt::vformat(format, fmt::make_format_args(args...))
                                  : std::string());
}

template <class F>
ErrorBuilder ErrorCollector::builder_with(py::TextRange range, ErrorKind kind, F &&make_header) {
  return ErrorBuilder(*this, range, kind, enabled() ? std::string(make_header()) : std::string());
}

// The errors of a speculative check (an attempt whose errors count only if the caller takes
// it): a local collector for the attempt, dropped with the guard unless the caller keeps them.
//   error::SpeculativeErrors attempt(errors);   // records as `errors` does
//   bool ok = try_call(*attempt);
//   if (ok) std::move(attempt).keep_into(errors);
// `SpeculativeErrors(module, ErrorStyle::Never)` is a check whose errors are never wanted: it
// formats and records nothing.
class [[nodiscard]] SpeculativeErrors {
public:
  // Records when `like` records.
  explicit SpeculativeErrors(const ErrorCollector &like)
      : errors_(ErrorCollector::local(like.module(), like.style())) {}
  SpeculativeErrors(const Module &module, ErrorStyle style)
      : errors_(ErrorCollector::local(module, style)) {}
  SpeculativeErrors(const SpeculativeErrors &) = delete;
  SpeculativeErrors &operator=(const SpeculativeErrors &) = delete;

  ErrorCollector &operator*() { return errors_; }
  ErrorCollector *operator->() { return &errors_; }
  // Whether the attempt recorded an error (never, when it discards).
  bool failed() { return !errors_.is_empty(); }
  // Appends the attempt's errors to `target`.
  void keep_into(ErrorCollector &target) && { target.extend(std::move(errors_)); }
  // The attempt's errors, in the order recorded.
  std::vector<Error> take() && { return errors_.take_errors(); }

private:
  ErrorCollector errors_;
};

// One diagnostic as the gathering hands it on.
struct CollectedDiagnostic {
  const Error *error;
  Severity severity;
  BaselineStatus baseline_status;

  const Error &get() const { return *error; }
  // A copy with this severity and status.
  Error into_error() const;
};

struct CollectedErrors {
  std::vector<Error> shown;
  std::vector<Error> hints;
  std::vector<Error> reveal_types;
  std::vector<Error> suppressed;
  std::vector<Error> disabled;
  // Left as found by every operation of this library.
  std::vector<Error> extra;
};

struct BorrowedCollectedErrors {
  std::vector<CollectedDiagnostic> shown;
  std::vector<CollectedDiagnostic> hints;
  std::vector<CollectedDiagnostic> reveal_types;
  std::vector<CollectedDiagnostic> suppressed;
  std::vector<CollectedDiagnostic> disabled;

  void into_owned(CollectedErrors &out) const;
  void append(BorrowedCollectedErrors other);
};

// Whether errors of this kind count as hard: the default severity is not ignore and the kind
// is not advisory.
bool is_hard_error(ErrorKind kind);

inline void ErrorCollector::add(py::TextRange range, ErrorKind kind, std::string header) {
  builder(range, kind, std::move(header)).emit();
}

} // namespace torvane::error
