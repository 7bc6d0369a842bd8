/*
 * Turns the start, step and finish events of modules into terminal progress, callbacks or recorded
 * facts. The interactive bar and the plain lines ignore which module an event names and keep
 * running totals: a lock covers the counting and the copying of the totals, and text is made from
 * the copy after that lock is released. The bar then takes a second lock around its drawing state,
 * so lines reach the terminal one at a time. Output goes to a caller's sink if one is set,
 * otherwise to standard error.
 */
#include "lib/state/subscriber.h"

#include "lib/error/output_support.h"

#include "util/check.h"
#include "util/panic.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace torvane {

namespace {

// Progress on standard error that cannot be written (closed, a full disk) is dropped.
void write_stderr(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

// Drops the part below a second: 3,725,999 ms gives "01:02:05". Hours are not wrapped, so from 100
// hours on the text grows wider than eight characters.
std::string elapsed_precise(uint64_t millis) {
  uint64_t seconds = millis / 1000;
  return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

} // namespace

// The match is exact and case-sensitive, so "Simple" gives none.
std::optional<ProgressBarStyle> progress_bar_style_from_name(std::string_view name) {
  if (name == "interactive") return ProgressBarStyle::Interactive;
  if (name == "simple") return ProgressBarStyle::Simple;
  if (name == "no") return ProgressBarStyle::No;
  return std::nullopt;
}

std::string_view progress_bar_style_name(ProgressBarStyle style) {
  switch (style) {
  case ProgressBarStyle::Interactive:
    return "interactive";
  case ProgressBarStyle::Simple:
    return "simple";
  case ProgressBarStyle::No:
    return "no";
  }
  TORVANE_UNREACHABLE("progress bar style {}", static_cast<int>(style));
}

std::string_view progress_bar_style_help(ProgressBarStyle style) {
  switch (style) {
  case ProgressBarStyle::Interactive:
    return "Show an interactive progress bar (default)";
  case ProgressBarStyle::Simple:
    return "Show simple log-style progress messages, suitable for non-interactive use";
  case ProgressBarStyle::No:
    return "Disable progress reporting entirely";
  }
  TORVANE_UNREACHABLE("progress bar style {}", static_cast<int>(style));
}

// Callers must expect null for `No` and must not put that null into a `CompositeSubscriber`, which
// calls its members without checking them.
std::unique_ptr<Subscriber> make_subscriber(ProgressBarStyle style) {
  switch (style) {
  case ProgressBarStyle::Interactive:
    return std::make_unique<ProgressBarSubscriber>();
  case ProgressBarStyle::Simple:
    return std::make_unique<SimpleProgressBarSubscriber>();
  case ProgressBarStyle::No:
    return nullptr;
  }
  TORVANE_UNREACHABLE("progress bar style {}", static_cast<int>(style));
}

// Members are called in vector order on the reporting thread. No lock is needed here because the
// vector does not change after construction; each member guards its own data.
void CompositeSubscriber::start_work(const Handle &handle) {
  for (auto &m : members_) m->start_work(handle);
}
void CompositeSubscriber::finish_work(const Transaction &transaction, const Handle &handle,
                                      const std::shared_ptr<const Load> &load,
                                      bool exports_changed) {
  for (auto &m : members_) m->finish_work(transaction, handle, load, exports_changed);
}
void CompositeSubscriber::step_computed(const Handle &handle, Step step) {
  for (auto &m : members_) m->step_computed(handle, step);
}

ProgressBarOutput ProgressBarOutput::stderr_output() {
  ProgressBarOutput out;
  const char *term = std::getenv("TERM");
  out.visible = isatty(STDERR_FILENO) != 0 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
  struct winsize size {};
  // The default width of 80 stays when the query fails or the terminal reports zero columns.
  if (out.visible && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    out.width = size.ws_col;
  }
  out.color = error::should_colorize(stderr);
  return out;
}

ProgressBarSubscriber::ProgressBarSubscriber(ProgressBarOutput output)
    : output_(std::move(output)), start_(std::chrono::steady_clock::now()) {
  // Adds nothing to the counts, but draws the empty bar at once instead of waiting for the first
  // module.
  update(0, 0);
}

ProgressBarSubscriber::~ProgressBarSubscriber() {
  auto bar = bar_.lock();
  // Erases the row only if a bar was drawn there, so later output starts on an empty line. After a
  // crash has begun, the row is left alone.
  if (bar->drawn && output_.visible && !crash_flag.load()) {
    std::string clear = "\r\x1b[2K";
    if (output_.write) {
      output_.write(clear);
    } else {
      write_stderr(clear);
    }
  }
}

uint64_t ProgressBarSubscriber::elapsed_millis() const {
  // A negative override, such as the initial -1, selects the real clock.
  int64_t forced = elapsed_override_.load(std::memory_order_relaxed);
  if (forced >= 0) return static_cast<uint64_t>(forced);
  auto elapsed = std::chrono::steady_clock::now() - start_;
  return static_cast<uint64_t>(
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

void ProgressBarSubscriber::set_elapsed_for_testing(std::chrono::milliseconds elapsed) {
  elapsed_override_.store(elapsed.count(), std::memory_order_relaxed);
}

void ProgressBarSubscriber::update(uint64_t add_started, uint64_t add_finished) {
  // The crash report owns the terminal once it has begun.
  if (crash_flag.load()) return;
  const uint64_t elapsed = elapsed_millis();
  Counters copy;
  {
    auto state = state_.lock();
    state->started += add_started;
    state->finished += add_finished;
    const uint64_t ratio = state->finished * kLength / std::max<uint64_t>(state->started, 1);
    // With 3 of 4 modules finished after 500 ms, the ratio is 750,000 but the cap is 50,000, so
    // the bar stands at 5%. Past 1000 ms the cap no longer holds it back.
    const uint64_t cap = elapsed <= 1000 ? 100 * elapsed : kLength;
    // The ratio falls when new modules start faster than others finish; taking the maximum holds
    // the bar still instead of moving it back.
    state->position = std::max(state->position, std::min(ratio, cap));
    copy = *state;
  }
  auto bar = bar_.lock();
  bar->message = fmt::format("{:>7}/{:<7}", copy.finished, copy.started);
  // Two threads may hand their values over in either order; the bar never moves back.
  bar->position = std::max(bar->position, copy.position);
  // Forces a draw when the counts meet, since no later event may come to show a final state that
  // the throttle dropped.
  draw(*bar, copy.started > 0 && copy.finished == copy.started);
}

// The caller must hold the bar's lock. A skipped draw loses nothing, because `bar` already has the
// new values and the next draw shows them.
void ProgressBarSubscriber::draw(Bar &bar, bool force) {
  if (!output_.visible) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && bar.drawn && now - bar.last_draw < std::chrono::milliseconds(50)) return;
  bar.last_draw = now;
  bar.drawn = true;
  std::string prefix = fmt::format("[{}] ", elapsed_precise(elapsed_millis()));
  // The message takes 15 columns and a space.
  const size_t fixed = prefix.size() + 1 + bar.message.size();
  // An 11-column prefix, a space and a 15-column message leave 53 cells of 80 columns; position
  // 500,000 fills 26 of them. A terminal too narrow for the text gets no cells.
  const size_t width = output_.width > fixed ? output_.width - fixed : 0;
  const size_t done = static_cast<size_t>(bar.position * width / kLength);
  std::string line = "\r" + prefix;
  // The done part yellow, the rest red.
  if (output_.color) line += "\x1b[33m";
  for (size_t i = 0; i < done; ++i) line += "\u2588";
  if (output_.color) line += "\x1b[31m";
  for (size_t i = done; i < width; ++i) line += "\u2591";
  line += output_.color ? "\x1b[0m " : " ";
  line += bar.message;
  line += "\x1b[K";
  if (output_.write) {
    output_.write(line);
  } else {
    write_stderr(line);
  }
}

ProgressBarSubscriber::Snapshot ProgressBarSubscriber::snapshot() const {
  // The cast is there to take the locks from a const method; the data is only read. The locks are
  // taken one after the other, so under running work the counts and the message can come from
  // different moments.
  auto *self = const_cast<ProgressBarSubscriber *>(this);
  Snapshot out;
  {
    auto state = self->state_.lock();
    out.started = state->started;
    out.finished = state->finished;
  }
  auto bar = self->bar_.lock();
  out.position = bar->position;
  out.message = bar->message;
  return out;
}

// A module that starts again adds to the total again, and its next finish balances it.
void ProgressBarSubscriber::start_work(const Handle &) { update(1, 0); }

void ProgressBarSubscriber::finish_work(const Transaction &, const Handle &,
                                        const std::shared_ptr<const Load> &, bool) {
  update(0, 1);
}

void SimpleProgressBarSubscriber::start_work(const Handle &) { counters_.lock()->started += 1; }

void SimpleProgressBarSubscriber::finish_work(const Transaction &, const Handle &,
                                              const std::shared_ptr<const Load> &, bool) {
  Counters copy;
  {
    auto counters = counters_.lock();
    counters->finished += 1;
    copy = *counters;
  }
  // Spaces the lines at about one per hundredth of the modules started so far: 1000 started prints
  // each tenth finish, fewer than 200 prints each one. The first finish and any that catches up
  // with the starts print regardless.
  const uint64_t every = std::max<uint64_t>(copy.started / 100, 1);
  if (copy.finished == 1 || copy.finished == copy.started || copy.finished % every == 0) {
    std::string line = fmt::format("Processed {} of {} modules\n", copy.finished, copy.started);
    if (write_) {
      write_(line);
    } else {
      write_stderr(line);
    }
  }
}

void PublishDiagnosticsSubscriber::finish_work(const Transaction &transaction, const Handle &handle,
                                               const std::shared_ptr<const Load> &,
                                               bool exports_changed) {
  // Runs the callback on the thread that finished the module, with no lock held here, so
  // `publish_` must cope with concurrent calls.
  if (exports_changed && handles_.contains(handle)) publish_(transaction, handle);
}

void TestSubscriber::start_work(const Handle &handle) {
  auto records = records_->lock();
  if (Record *r = records->get_mut(handle)) {
    r->starts += 1;
    // A restart forgets the earlier result but keeps counting starts; without this reset, the next
    // `finish_work` would fail its check for an existing load.
    r->load.reset();
    r->furthest_step.reset();
    return;
  }
  records->insert(handle, Record{1, nullptr, std::nullopt});
}

void TestSubscriber::finish_work(const Transaction &, const Handle &handle,
                                 const std::shared_ptr<const Load> &load, bool) {
  auto records = records_->lock();
  Record *r = records->get_mut(handle);
  if (r == nullptr) TORVANE_FATAL("Handle finished but never started: {}", handle.debug());
  if (r->load != nullptr) TORVANE_FATAL("assertion failed: e.get().load.is_none()");
  r->load = load;
}

void TestSubscriber::step_computed(const Handle &handle, Step step) {
  auto records = records_->lock();
  if (Record *r = records->get_mut(handle)) {
    // Keeps the greatest step by the order of `Step`, so a late report of an earlier step cannot
    // lower it.
    if (!r->furthest_step || *r->furthest_step < step) r->furthest_step = step;
    return;
  }
  // Zero starts marks a module whose step was reported without a start.
  records->insert(handle, Record{0, nullptr, step});
}

TestSubscriber::Records TestSubscriber::finish_detailed() {
  auto records = records_->lock();
  // Copies of this subscriber share the map, so they see it emptied too. Take the records once
  // work has ended: a module started before this call and finished after it has no record and
  // would hit the fatal check.
  return std::exchange(*records, Records{});
}

} // namespace torvane
