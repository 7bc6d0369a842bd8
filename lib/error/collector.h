// Collecting a module's diagnostics. Analysis code builds an `ErrorBuilder` from a collector,
// a range, a kind and a headline, adds details, annotations, quick fixes and an optional
// context, and emits it. An enabled builder must end in `emit()` or `discard()`: debug builds
// stop with a crash report when one is destroyed otherwise, so no diagnostic is lost by a
// forgotten `emit()`. A collector whose style is `Never` hands out disabled builders: they
// format nothing (context producers are never called) and record nothing; `report` and
// `detail` take a format string and typed arguments (a `Type` prints in its display form), so
// a message is formatted only when it will be kept. A collector with an `ErrorKeeping`
// (keeping.h) records an error of a kind it does not keep without its message: builders for it
// are enabled (they must still be emitted, and the attempt still fails) but format nothing.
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
#include "lib/error/keeping.h"
#include "util/lock.h"

#include <fmt/format.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane::error {

enum class ErrorStyle : uint8_t { Delayed, Never };

// An error recorded without its message, as a collector holds it: what counting and cleaning
// need, with no `Error` made for it. Its module is the collector's.
struct UnkeptError {
  py::TextRange range;
  ErrorKind kind;
  // How many of the list's `Error`s were recorded before it: its place among them.
  uint32_t at;
};

struct ModuleErrors {
  bool clean = true;
  std::vector<Error> items;
  // A collector's errors recorded without messages, in the order recorded (`at` never
  // decreases); they stand among `items` where `at` puts them. Always empty outside collectors.
  std::vector<UnkeptError> unkept;
  // Sorts stably by range and merges duplicates (see collector.cpp). For a list without
  // `unkept` records: a collector cleans its own with its module.
  void cleanup();
  bool empty() const { return items.empty() && unkept.empty(); }
  // Whether either list has storage, which a destructor must free.
  bool holds_storage() const { return items.data() != nullptr || unkept.data() != nullptr; }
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
  // empty), and the inactive-code hints inside them: those mark the code, not its content.
  ModuleDiagnostics without_ranges(std::span<const py::TextRange> ranges) const;

private:
  std::shared_ptr<const std::vector<Error>> errors_;
};

class ErrorBuilder;

// What the producer of a deferred headline makes: the headline and, if the error has one, the
// detail that leads its own (made with the headline, so that it too costs nothing until read).
struct DeferredHeadline {
  DeferredHeadline(std::string header) : header(std::move(header)) {}
  DeferredHeadline(std::string header, std::optional<std::string> first_detail)
      : header(std::move(header)), first_detail(std::move(first_detail)) {}

  std::string header;
  std::optional<std::string> first_detail;
};

// An error whose headline is made only when it is read: what its builder held when emitted.
// Its kind is the one it ends as (its context's, if any).
struct DeferredError {
  py::TextRange range;
  ErrorKind kind;
  std::function<DeferredHeadline()> header;
  std::vector<std::string> details;
  std::vector<std::pair<py::TextRange, std::string>> annotations;
  std::vector<ErrorQuickFix> quick_fixes;
  std::optional<ErrorContext> context;
  bool deprecated_tag_allowed;
};

class ErrorCollector {
public:
  // A collector that several threads may add to (a module's): it locks and owns a handle of
  // its module.
  // With a `keeping`, errors of the kinds it does not keep are recorded without messages, and
  // those of another collector's are dropped when `append_if` hands them over: a module's
  // collector is read only at the end of its solve, which leaves them out (see
  // `take_errors_for_gathering` and `finish`).
  ErrorCollector(Module module, ErrorStyle style,
                 std::shared_ptr<const ErrorKeeping> keeping = nullptr)
      : keeping_(keeping.get()), style_(style), shared_(true),
        drops_turned_off_(keeping != nullptr),
        deferred_(), owned_{std::move(module), std::move(keeping)}, errors_() {
    module_ = &owned_.module;
  }
  // A collector for one thread at a time (one calculation, one speculative check): it takes no
  // lock and borrows `module`, which must outlive it (a module's answers keep their module for
  // as long as any of its calculations' collectors live).
  // A `keeping` is borrowed too (a module's answers keep it as long as their module).
  static ErrorCollector local(const Module &module, ErrorStyle style,
                              const ErrorKeeping *keeping = nullptr) {
    return ErrorCollector(&module, style, keeping);
  }
  // A local collector that records as `like` does: same module, style and keeping.
  static ErrorCollector local_like(const ErrorCollector &like) {
    return ErrorCollector(like.module_, like.style_, like.keeping_);
  }
  // A collector for one attempt (an overload, a constructor step, a hint alternative) whose
  // errors go to `like` when the attempt is taken and are dropped otherwise. It records even
  // when `like` does not (whether the attempt failed is read from it). Of a local `like` it is
  // local and borrows what `like` borrows; of a shared one it owns its module. It keeps whole
  // what `like` keeps; when `like` records nothing, only the kinds that count as hard. A local
  // one defers the headlines given as producers (see `builder_deferred`): most are dropped.
  static ErrorCollector attempt_like(const ErrorCollector &like);
  // An attempt whose messages are read back as the details of an error of kind `folded` made
  // in `like` (an overload's errors under "no matching overload"): every error whole when
  // `like` keeps that error, otherwise as `attempt_like`. Most such attempts are only counted
  // and dropped, so one of a local `like` defers the headlines given as producers (see
  // `builder_deferred`), as a local attempt does, while that changes nothing a reader sees.
  static ErrorCollector folded_attempt_like(const ErrorCollector &like, ErrorKind folded);
  // A check of `module` whose errors are only tested (for being there, or for hard ones) and
  // dropped, on one thread: `local_probe`, keeping whole only the hard kinds, and deferring.
  static ErrorCollector probe(const Module &module);
  // `attempt_like` for one thread (deferring, as a local attempt): takes no lock and borrows
  // `like`'s module and keeping, so it must not outlive `like`.
  static ErrorCollector local_attempt_like(const ErrorCollector &like);
  // `probe` for one thread: takes no lock and borrows `module`.
  static ErrorCollector local_probe(const Module &module);
  // Takes the errors, the module and the keeping over without copying a handle. A moved-from
  // local collector records as before (it only borrowed them); a moved-from shared one is left
  // recording nothing (`Never`) with a placeholder module. Either may be read, added to (a
  // no-op when it records nothing) and destroyed.
  ErrorCollector(ErrorCollector &&other) noexcept
      : module_(other.module_), keeping_(other.keeping_), style_(other.style_),
        shared_(other.shared_), drops_turned_off_(other.drops_turned_off_), defers_(other.defers_),
        deferred_(std::move(other.deferred_)), errors_() {
    ModuleErrors &theirs = other.errors_.get_mut();
    ModuleErrors &mine = errors_.get_mut();
    mine.items.swap(theirs.items);
    mine.unkept.swap(theirs.unkept);
    mine.clean = theirs.clean;
    theirs.clean = true;
    if (!shared_) return;
    std::construct_at(&owned_, std::move(other.owned_));
    module_ = &owned_.module;
    // `other.owned_` is left two null handles, which need no destructor.
    other.shared_ = false;
    other.drops_turned_off_ = false;
    other.module_ = &detached_module();
    other.keeping_ = nullptr;
    other.style_ = ErrorStyle::Never;
  }
  ErrorCollector(const ErrorCollector &) = delete;
  ErrorCollector &operator=(const ErrorCollector &) = delete;
  // Most collectors (a calculation's, an attempt's) end empty: they cost a few tests here,
  // inlined, with no call into the lists' destructors.
  [[gnu::always_inline]] ~ErrorCollector() {
    if (shared_ || errors_.get_mut().holds_storage() || deferred_.data() != nullptr) release();
  }

  const Module &module() const { return *module_; }
  ErrorStyle style() const { return style_; }
  bool is_local() const { return !shared_; }
  // Null when every error is kept whole.
  const ErrorKeeping *keeping() const { return keeping_; }

  // Starts an error; `emit` it to record it (or `discard` it).
  ErrorBuilder builder(py::TextRange range, ErrorKind kind, std::string header);
  // A builder whose headline `make_header` produces only when the error is kept, and in a
  // deferring collector only when the error is read (taken, handed over, or compared with
  // another of its range). `make_header` must depend on nothing that changes meanwhile; a first
  // detail it gives comes before those the builder is given.
  ErrorBuilder builder_deferred(py::TextRange range, ErrorKind kind,
                                std::function<DeferredHeadline()> make_header);
  // Records an error with no detail or context.
  void add(py::TextRange range, ErrorKind kind, std::string header);
  // `report(range, kind, format, args...).emit()` with no builder: a headline-only error on a
  // hot path, whose kind is mostly not kept (then only its record is made).
  template <class... Args>
  void add_report(py::TextRange range, ErrorKind kind, fmt::format_string<Args...> format,
                  const Args &...args) {
    if (!enabled()) return;
    if (!keeps(kind)) return push_unformatted(range, kind);
    report(range, kind, format, args...).emit();
  }
  // Whether this collector records errors at all; callers with costly messages check it (or
  // use `report` or `builder_with`) before formatting anything.
  bool enabled() const { return style_ != ErrorStyle::Never; }
  // Whether an error of `kind` would be recorded with its message: the test every formatting
  // entry point makes before it formats.
  bool keeps(ErrorKind kind) const {
    return enabled() && (keeping_ == nullptr || keeping_->keeps(kind));
  }
  // Whether every error `destination` would keep whole is kept whole here, so that this
  // collector's errors can be replayed into it as if they had been recorded there (true for
  // any collector when `destination` records nothing).
  bool keeps_all_of(const ErrorCollector &destination) const;
  // Starts an error whose headline is formatted only when the collector keeps errors of `kind`;
  // arguments are typed values rendered late (a `Type` prints in its display form):
  //   errors.report(range, ErrorKind::NotCallable, "Expected a callable, got `{}`", ty).emit();
  template <class... Args>
  ErrorBuilder report(py::TextRange range, ErrorKind kind, fmt::format_string<Args...> format,
                      const Args &...args);
  // A builder whose header is produced by `make_header` only when the collector keeps errors
  // of `kind`:
  //   if (auto b = collector.builder_with(r, k, [&] { return fmt::format(...); })) ...
  template <class F>
  ErrorBuilder builder_with(py::TextRange range, ErrorKind kind, F &&make_header);
  // An `internal-error` with the apology and the address for reports as details.
  void internal_error(py::TextRange range, std::string header);

  // Takes `other`'s errors over and leaves it as a move would: a local collector empty, a
  // shared one recording nothing. A local one is read where it is, with no collector made
  // for the hand-over. Deferred headlines stay so when this collector defers and holds only
  // deferred errors of other ranges; otherwise they are made.
  void extend(ErrorCollector &&other);
  void extend_from(ErrorCollector &other);

  // Takes every recorded error out, in the order recorded; the collector is left empty.
  std::vector<Error> take_errors() {
    std::vector<Error> out;
    // Most are a calculation's, empty: nothing to lock or to swap.
    if (shared_ || errors_.get_mut().holds_storage() || !deferred_.empty())
      take_items_into(out, false);
    return out;
  }
  // `take_errors` for a module's collector at the end of its solve, less the errors recorded
  // without messages because its keeping turns their kind off: the gathering drops every such
  // error (keeping.h), so none is made into an `Error` only to be dropped.
  std::vector<Error> take_errors_for_gathering() {
    std::vector<Error> out;
    take_items_into(out, true);
    return out;
  }
  // Locks the collector, runs `decide` and, when it returns true, appends `items` (moved out,
  // so `items` ends empty); when it returns false `items` stay with the caller. Returns what
  // `decide` returned. Lets a caller make a change elsewhere and record its errors as one step,
  // so that only the caller whose change took effect adds them. `decide` must not touch this
  // collector.
  template <class F> bool append_if(std::vector<Error> &items, F &&decide) {
    make_deferred();
    return with_errors([&](ModuleErrors &mine) {
      if (!decide()) return false;
      if (!items.empty()) {
        // One growth for the whole batch, not one per error.
        mine.items.insert(mine.items.end(), std::make_move_iterator(items.begin()),
                          std::make_move_iterator(items.end()));
        mine.clean = false;
      }
      items.clear();
      return true;
    });
  }
  // `append_if` for the errors of another collector (a calculation's, an attempt's): when
  // `decide` returns true they are appended and `from` is left empty, else they stay in `from`.
  // Errors recorded without messages go over as they are, with no `Error` made for them, or
  // not at all when this is a module's collector whose keeping turns their kind off. With
  // nothing to hand over, `decide` runs without taking the lock. `decide` must touch neither
  // collector.
  // Inline: nearly every calculation ends with nothing recorded, and then this is a few tests
  // and `decide` itself.
  template <class F> [[gnu::always_inline]] bool append_if(ErrorCollector &from, F &&decide) {
    if (!from.shared_ && from.deferred_.empty() && from.errors_.get_mut().empty() &&
        deferred_.empty()) [[likely]]
      return decide();
    return append_batch_if(from, decide);
  }

  // Whether nothing was recorded (duplicates count; does not clean). An error recorded without
  // its message counts like any other; so it does for `len`.
  bool is_empty();
  // The number of errors after cleaning.
  size_t len();
  // Whether a kept error is hard: its kind's default severity is not ignore and the kind is
  // not advisory (config/error_kinds.def).
  bool has_hard();
  size_t len_hard();

  // The errors recorded without messages are left out: nobody sees them after solving.
  ModuleDiagnostics finish() &&;

private:
  // `append_if` with something in `from` to hand over (or headlines to make).
  template <class F> [[gnu::noinline]] bool append_batch_if(ErrorCollector &from, F &decide) {
    from.make_deferred();
    make_deferred();
    if (!from.shared_ && from.errors_.get_mut().empty()) return decide();
    ModuleErrors batch;
    from.take_batch(batch, *module_);
    if (batch.empty()) return decide();
    const bool taken = with_errors([&](ModuleErrors &mine) {
      if (!decide()) return false;
      hand_over(mine, batch);
      return true;
    });
    if (!taken) from.put_back(batch);
    return taken;
  }

  friend class ErrorBuilder;
  ErrorCollector(const Module *module, ErrorStyle style, const ErrorKeeping *keeping)
      : module_(module), keeping_(keeping), style_(style), shared_(false), deferred_(), errors_() {}
  // A local collector on `module` with the delayed style, deferring the headlines given as
  // producers: the attempts and probes that are mostly dropped unread.
  static ErrorCollector deferring_local(const Module &module, const ErrorKeeping *keeping);
  // An attempt's collector: it owns `module` and holds `keeping` through `owned` when that is
  // set, else borrows it (whatever lends it outlives any attempt).
  ErrorCollector(Module module, std::shared_ptr<const ErrorKeeping> owned,
                 const ErrorKeeping *keeping)
      : keeping_(keeping), style_(ErrorStyle::Delayed), shared_(true),
        deferred_(), owned_{std::move(module), std::move(owned)}, errors_() {
    module_ = &owned_.module;
  }
  // What a moved-from shared collector points at: it records nothing, so no error names it.
  // (Inline: every move of a shared collector reads it.)
  static const Module &detached_module() {
    static const Module kDetached = make_detached_module();
    return kDetached;
  }
  static Module make_detached_module();
  // The destructor's work for a collector that holds a list or handles.
  void release() noexcept;
  // `release`'s body. Defined here, not with `release`, so that every file that builds a
  // collector also defines the members' destructors: clang 14 calls them from the
  // constructors' cleanups without defining them itself.
  void destroy_members() noexcept {
    std::destroy_at(&deferred_);
    if (errors_.get_mut().holds_storage()) std::destroy_at(&errors_);
    if (shared_) std::destroy_at(&owned_);
  }
  // `extend`'s work, leaving `other` as it is after its errors were taken.
  void append_errors_of(ErrorCollector &other);
  // Moves `other`'s deferred errors (its only ones) after this collector's, still deferred,
  // when this one defers and they would stay apart from its own; else does nothing and
  // returns false.
  bool takes_deferred_of(ErrorCollector &other);
  // Appends `theirs` (errors recorded for `from`) to this collector's; `theirs` ends empty.
  void append_lists_of(ModuleErrors &theirs, const Module &from);
  void push(Error e);
  // Records an error of a kind that is not kept, as a record without an `Error`.
  void push_unformatted(py::TextRange range, ErrorKind kind);
  // Whether an error at `range` may be kept deferred: only while every error recorded is a
  // deferred one of another range, so that no cleaning could merge it and its place among
  // the others is its place in `deferred_`.
  bool can_defer(py::TextRange range);
  // Makes the deferred errors into `Error`s, in the order recorded (a no-op without any).
  void make_deferred() {
    if (!deferred_.empty()) make_deferred_slow();
  }
  void make_deferred_slow();
  // Puts the deferred errors in the order cleaning gives (by range).
  void clean_deferred();
  std::vector<Error> take_items();
  // Moves the errors into `out`, which must be empty, the records without messages made into
  // `Error`s in their places (or left out, with `for_gathering`, when the keeping turns their
  // kind off).
  void take_items_into(std::vector<Error> &out, bool for_gathering);
  // Swaps the lists into `batch` (empty) for a hand-over to a collector of `to`: records
  // without messages are made into `Error`s when `to` is another module, whose collector would
  // name the wrong one for them.
  void take_batch(ModuleErrors &batch, const Module &to);
  // Gives a refused batch back, before anything recorded since.
  void put_back(ModuleErrors &batch);
  // Appends `from`'s lists to `to`'s (both of this collector's module); `from` ends empty.
  static void append_list(ModuleErrors &to, ModuleErrors &from);
  // `append_list` into this collector's list `to`, less the records that
  // `drops_turned_off_` drops.
  void hand_over(ModuleErrors &to, ModuleErrors &from) const;
  // Cleans `list` (`cleanup`, for a list that may hold records without messages).
  void clean(ModuleErrors &list) const;
  // Runs `f` on the errors: under the lock for a shared collector, directly for a local one.
  template <class F> decltype(auto) with_errors(F &&f) {
    if (!shared_) return f(errors_.get_mut());
    auto guard = errors_.lock();
    return f(*guard);
  }

  // What a shared collector holds handles of; `keeping` may be null while `keeping_` points
  // at a keeping lent by whatever outlives every attempt.
  struct Owned {
    Module module;
    std::shared_ptr<const ErrorKeeping> keeping;
  };

  // Points into `owned_` for a shared collector, else at the borrowed module.
  const Module *module_ = nullptr;
  // Points into `owned_` or at a borrowed keeping; null keeps everything.
  const ErrorKeeping *keeping_ = nullptr;
  ErrorStyle style_;
  // Whether the collector locks and `owned_` is alive.
  bool shared_;
  // A module's collector with a keeping: the records of the kinds it turns off are dropped
  // when handed to it, since nothing reads them there.
  bool drops_turned_off_ = false;
  // Whether headlines given as producers are deferred (a local attempt).
  bool defers_ = false;
  // The members below are destroyed by hand (see the destructor): `owned_` lives only while
  // `shared_` is set, and `deferred_` and `errors_` need no destructor while their lists have
  // no storage. A member destroyed by the compiler would make the destructor too large to
  // inline, and most collectors are dropped empty.
  union {
    // Errors whose headlines are not made yet. When not empty, `errors_` is empty, the
    // collector is local and no two of them share a range: they count as they stand.
    std::vector<DeferredError> deferred_;
  };
  union {
    Owned owned_;
  };
  union {
    Mutex<ModuleErrors> errors_;
  };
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

  // Whether `emit` records an error. Stays true for an error recorded without its message, so
  // that `if (auto b = ...)` still emits it.
  bool enabled() const { return enabled_; }
  explicit operator bool() const { return enabled_; }
  // Whether the error's own kind is kept, so that its message is formatted: callers with
  // costly details check it. (A context may still give it a kept kind: see `with_context`.)
  bool formats() const { return formats_; }

  ErrorBuilder with_detail(std::string detail) &&;
  // A detail line formatted only when the builder is enabled (arguments as for `report`).
  template <class... Args>
  ErrorBuilder detail(fmt::format_string<Args...> format, const Args &...args) && {
    if (formats_)
      details_.push_back(fmt::vformat(format, fmt::make_format_args(args...)));
    else
      skipped_ = enabled_;
    return std::move(*this);
  }
  ErrorBuilder with_details(std::vector<std::string> details) &&;
  ErrorBuilder with_annotation(py::TextRange range, std::string label) &&;
  ErrorBuilder with_quick_fix(ErrorQuickFix fix) &&;
  // Calls the producer (only when enabled) and keeps its context; no producer clears it. The
  // context's kind becomes the error's. Texts handed over as strings are kept by a builder
  // that does not format, so that a context of a kept kind still finds them; a builder that
  // skipped formatting (`report`, `builder_with`, `detail`) must not get one (checked at `emit`).
  ErrorBuilder with_context(std::function<ErrorContext()> producer) &&;
  // The headers of the other collector's errors, in cleaned order, as details (`other` must
  // have kept its errors whole when this error is kept; checked at `emit`).
  ErrorBuilder with_errors_as_details(ErrorCollector other) &&;
  // The headers of `read` (an attempt's errors), in the order given, as details; they must have
  // been kept whole when this error is kept (checked at `emit`).
  ErrorBuilder with_headers_of(std::span<const Error> read) &&;
  // Never show this error as deprecated, whatever its kind.
  ErrorBuilder without_deprecated_tag() &&;

  // Records the error (nothing when disabled).
  void emit() &&;
  // Drops the error on purpose: the caller decided not to report it after all.
  void discard() &&;

private:
  friend class ErrorCollector;
  // `formatted` tells whether `header` was made (a lazy entry point skips it for a kind the
  // collector does not keep).
  ErrorBuilder(ErrorCollector &collector, py::TextRange range, ErrorKind kind, std::string header,
               bool formatted = true)
      : collector_(&collector), range_(range), kind_(kind),
        enabled_(collector.style() != ErrorStyle::Never), formats_(collector.keeps(kind)),
        skipped_(enabled_ && !formatted), pending_(enabled_) {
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
  // The producer of a headline not made yet (`builder_deferred`).
  std::function<DeferredHeadline()> make_header_;
  std::vector<std::string> details_;
  std::vector<std::pair<py::TextRange, std::string>> annotations_;
  std::vector<ErrorQuickFix> quick_fixes_;
  std::optional<ErrorContext> context_;
  ErrorCollector *collector_;
  py::TextRange range_;
  ErrorKind kind_;
  bool enabled_;
  bool formats_;
  // Whether a text was left unformatted: the error must then end in a kind that is not kept.
  bool skipped_;
  Pending pending_;
  bool deprecated_tag_allowed_ = true;
};

template <class... Args>
ErrorBuilder ErrorCollector::report(py::TextRange range, ErrorKind kind,
                                    fmt::format_string<Args...> format, const Args &...args) {
  if (!keeps(kind)) return ErrorBuilder(*this, range, kind, std::string(), false);
  return ErrorBuilder(*this, range, kind, fmt::vformat(format, fmt::make_format_args(args...)));
}

template <class F>
ErrorBuilder ErrorCollector::builder_with(py::TextRange range, ErrorKind kind, F &&make_header) {
  if (!keeps(kind)) return ErrorBuilder(*this, range, kind, std::string(), false);
  return ErrorBuilder(*this, range, kind, std::string(make_header()));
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
      : errors_(ErrorCollector::local_like(like)) {}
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
