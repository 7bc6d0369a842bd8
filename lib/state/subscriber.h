// Progress reporting. A transaction tells at most one `Subscriber` when a module starts work,
// when each of its steps is computed and when it finishes its Solutions step; worker threads
// call it at the same time, so every implementation guards its own data with a mutex.
//
// Implementations: an interactive bar on standard error (`ProgressBarSubscriber`), plain
// "Processed {} of {} modules" lines (`SimpleProgressBarSubscriber`), a composite, a
// subscriber that lets the language server publish a module's diagnostics as soon as it is
// done (`PublishDiagnosticsSubscriber`), and a recording one for the demand-tree report
// (`TestSubscriber`).

#pragma once

#include "lib/state/load.h"
#include "lib/state/step.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_model/handle.h"
#include "util/lock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane {

class Transaction;

class Subscriber {
public:
  virtual ~Subscriber() = default;
  // Work on a module starts (a new module, or a stale one about to be re-validated).
  virtual void start_work(const Handle &handle) = 0;
  // A module finished its Solutions step; `exports_changed` tells whether its exported facts
  // differ from its previous computation.
  virtual void finish_work(const Transaction &transaction, const Handle &handle,
                           const std::shared_ptr<const Load> &load, bool exports_changed) = 0;
  virtual void step_computed(const Handle &handle, Step step) = 0;
};

enum class ProgressBarStyle : uint8_t { Interactive, Simple, No };

// "interactive", "simple", "no"; none for another word.
std::optional<ProgressBarStyle> progress_bar_style_from_name(std::string_view name);
std::string_view progress_bar_style_name(ProgressBarStyle style);
std::string_view progress_bar_style_help(ProgressBarStyle style);
// The subscriber of a style; none for `No`.
std::unique_ptr<Subscriber> make_subscriber(ProgressBarStyle style);

class CompositeSubscriber final : public Subscriber {
public:
  explicit CompositeSubscriber(std::vector<std::unique_ptr<Subscriber>> members)
      : members_(std::move(members)) {}
  void start_work(const Handle &handle) override;
  void finish_work(const Transaction &transaction, const Handle &handle,
                   const std::shared_ptr<const Load> &load, bool exports_changed) override;
  void step_computed(const Handle &handle, Step step) override;

private:
  std::vector<std::unique_ptr<Subscriber>> members_;
};

// Where the bar draws: standard error, unless a test gives a sink and a terminal answer.
struct ProgressBarOutput {
  // Null: standard error.
  std::function<void(std::string_view)> write;
  // Whether to draw at all (standard error is a terminal and TERM is not "dumb").
  bool visible = false;
  // The terminal's width in columns.
  uint32_t width = 80;
  // Whether the bar is drawn in colour (the colour choice for standard error).
  bool color = true;

  static ProgressBarOutput stderr_output();
};

// A bar "[hh:mm:ss] ████──── finished/started", redrawn at most 20 times a second. In the first
// second its position grows by at most a tenth of the bar per second, so a bar that knows of
// few modules yet does not jump to the end.
class ProgressBarSubscriber final : public Subscriber {
public:
  static constexpr uint64_t kLength = 1'000'000;

  explicit ProgressBarSubscriber(ProgressBarOutput output = ProgressBarOutput::stderr_output());
  ~ProgressBarSubscriber() override;

  void start_work(const Handle &handle) override;
  void finish_work(const Transaction &transaction, const Handle &handle,
                   const std::shared_ptr<const Load> &load, bool exports_changed) override;
  void step_computed(const Handle &, Step) override {}

  // The bar's state, for tests.
  struct Snapshot {
    uint64_t position = 0;
    uint64_t started = 0;
    uint64_t finished = 0;
    std::string message;
  };
  Snapshot snapshot() const;
  // Moves the bar's clock (tests); the elapsed time is measured from the creation otherwise.
  void set_elapsed_for_testing(std::chrono::milliseconds elapsed);

private:
  struct Counters {
    uint64_t position = 0;
    uint64_t started = 0;
    uint64_t finished = 0;
  };
  struct Bar {
    uint64_t position = 0;
    std::string message;
    std::chrono::steady_clock::time_point last_draw{};
    bool drawn = false;
  };
  void update(uint64_t add_started, uint64_t add_finished);
  uint64_t elapsed_millis() const;
  void draw(Bar &bar, bool force);

  ProgressBarOutput output_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<int64_t> elapsed_override_{-1};
  Mutex<Counters> state_;
  // The bar has its own lock, taken after the state's is released.
  Mutex<Bar> bar_;
};

class SimpleProgressBarSubscriber final : public Subscriber {
public:
  // `write` receives each line; null prints it on standard error.
  explicit SimpleProgressBarSubscriber(std::function<void(std::string_view)> write = nullptr)
      : write_(std::move(write)) {}
  void start_work(const Handle &handle) override;
  void finish_work(const Transaction &transaction, const Handle &handle,
                   const std::shared_ptr<const Load> &load, bool exports_changed) override;
  void step_computed(const Handle &, Step) override {}

private:
  struct Counters {
    uint64_t started = 0;
    uint64_t finished = 0;
  };
  std::function<void(std::string_view)> write_;
  Mutex<Counters> counters_;
};

class PublishDiagnosticsSubscriber final : public Subscriber {
public:
  using Publish = std::function<void(const Transaction &, const Handle &)>;
  PublishDiagnosticsSubscriber(SmallSet<Handle> handles, Publish publish)
      : handles_(std::move(handles)), publish_(std::move(publish)) {}
  void start_work(const Handle &) override {}
  void finish_work(const Transaction &transaction, const Handle &handle,
                   const std::shared_ptr<const Load> &load, bool exports_changed) override;
  void step_computed(const Handle &, Step) override {}

private:
  SmallSet<Handle> handles_;
  Publish publish_;
};

class TestSubscriber final : public Subscriber {
public:
  struct Record {
    size_t starts = 0;
    std::shared_ptr<const Load> load;
    std::optional<Step> furthest_step;
  };
  using Records = SmallMap<Handle, Record>;

  TestSubscriber() : records_(std::make_shared<Mutex<Records>>()) {}
  // A second subscriber over the same records (the creator keeps one to read them).
  TestSubscriber(const TestSubscriber &other) : records_(other.records_) {}

  void start_work(const Handle &handle) override;
  void finish_work(const Transaction &transaction, const Handle &handle,
                   const std::shared_ptr<const Load> &load, bool exports_changed) override;
  void step_computed(const Handle &handle, Step step) override;

  // Takes the records out, leaving an empty map.
  Records finish_detailed();

private:
  std::shared_ptr<Mutex<Records>> records_;
};

} // namespace torvane
