// A module's record inside a transaction (`ModuleDataMut`) and its frozen committed form
// (`ModuleData`), with the step results of each (`StepsMut`, `ModuleState`) and the reader
// interface both offer (`ModuleStateReader`).
//
// Threading contract of a live record:
//   - finished step results sit in atomically swapped shared pointers (`StepSlot`): readers
//     take a snapshot without any lock and keep it alive for as long as they hold it;
//   - `last_step` is stored after the slot it names, so a reader that sees a step finds its
//     result;
//   - one thread at a time re-validates the module or computes one of its steps: it holds the
//     `computing` flag (under the record's mutex, waited for on its condition variable), never
//     while holding that mutex;
//   - the dirty word holds the epoch of the last reset in its low 32 bits and four flags above;
//     flags are set with an atomic OR (or compare-and-swap) and all taken with one atomic AND;
//   - `imports`, `deps` and `rdeps` are shared copy-on-write with the committed state: a writer
//     that finds the table shared copies it first.
// Lock order between records: a record's `deps` (write) before another record's `rdeps`;
// `rdeps` is never held while another lock is taken.

#pragma once

#include "config/config_file.h"
#include "lib/export/exports.h"
#include "lib/module/finding.h"
#include "lib/state/deps.h"
#include "lib/state/load.h"
#include "lib/state/step.h"
#include "lib/state/steps.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_model/handle.h"
#include "util/lock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TORVANE_HAS_TSAN_FEATURE 1
#endif
#endif
#ifndef TORVANE_HAS_TSAN_FEATURE
#define TORVANE_HAS_TSAN_FEATURE 0
#endif

namespace torvane {

// An atomically swappable optional shared result.
//
// libstdc++ 12's `std::atomic<std::shared_ptr>` guards the pointer with a lock bit that a load
// releases with relaxed order, which ThreadSanitizer reports as a race between a reader and the
// next writer. Under ThreadSanitizer the slot therefore guards the pointer with a mutex, which it
// understands; the publication order the engine relies on is the same either way.
template <typename T> class StepSlot {
public:
#if defined(__SANITIZE_THREAD__) || TORVANE_HAS_TSAN_FEATURE
  std::shared_ptr<const T> get() const { return *value_.lock(); }
  bool has() const { return get() != nullptr; }
  void set(std::shared_ptr<const T> value) { value_.lock()->swap(value); }
  std::shared_ptr<const T> take() { return std::exchange(*value_.lock(), nullptr); }

private:
  mutable Mutex<std::shared_ptr<const T>> value_;
#else
  std::shared_ptr<const T> get() const { return value_.load(std::memory_order_acquire); }
  bool has() const { return get() != nullptr; }
  void set(std::shared_ptr<const T> value) {
    value_.store(std::move(value), std::memory_order_release);
  }
  std::shared_ptr<const T> take() { return value_.exchange(nullptr, std::memory_order_acq_rel); }

private:
  std::atomic<std::shared_ptr<const T>> value_;
#endif
};

struct StepsMut {
  StepSlot<Load> load;
  StepSlot<ParsedModule> ast;
  StepSlot<Exports> exports;
  StepSlot<ModuleAnswers> answers;
  StepSlot<ModuleSolutions> solutions;
  std::atomic<uint8_t> last_step{kNoStep};

  std::optional<Step> last() const {
    return step_from_byte(last_step.load(std::memory_order_acquire));
  }
  void set_last(std::optional<Step> step) {
    last_step.store(step_to_byte(step), std::memory_order_seq_cst);
  }
};

// Bits 32 to 35 of a record's dirty word.
inline constexpr uint64_t kDirtyLoad = uint64_t{1} << 32;
inline constexpr uint64_t kDirtyFind = uint64_t{1} << 33;
inline constexpr uint64_t kDirtyDeps = uint64_t{1} << 34;
inline constexpr uint64_t kDirtyRequire = uint64_t{1} << 35;
inline constexpr uint64_t kDirtyFlags = kDirtyLoad | kDirtyFind | kDirtyDeps | kDirtyRequire;
inline constexpr uint64_t kEpochMask = 0xFFFF'FFFFull;

// A record's right to re-validate it or compute one of its steps (see demand.cpp).
struct ComputingState {
  bool held = false;
  // The holder runs in its transaction's worker loop and queues the module's next step when it
  // is done (the module is not analysed only on demand), so a worker that took the module off
  // the queue meanwhile can leave it to the holder instead of waiting idle.
  bool holder_queues_next = false;
};

struct ModuleStateMut {
  StepsMut steps;
  std::atomic<uint64_t> dirty{0};
  // Held only to test or change the state and to wait.
  Mutex<ComputingState> computing;
  Condvar condvar;
  std::atomic<Epoch> validated{0};
  std::atomic<uint8_t> require{0};

  Epoch computed_epoch() const {
    return static_cast<Epoch>(dirty.load(std::memory_order_acquire) & kEpochMask);
  }
  Require get_require() const { return require_from_byte(require.load(std::memory_order_acquire)); }
};

// The results of the module's previous computation, kept by a reset until the next Solutions
// step compares against them.
using DepsMap = SmallMap<Handle, ModuleDeps>;

struct OldData {
  std::shared_ptr<const Exports> exports;
  std::shared_ptr<const ModuleAnswers> answers;
  std::shared_ptr<const ModuleSolutions> solutions;
  // What those results read of other modules.
  std::shared_ptr<const DepsMap> deps;
  // The reset came from a change of the module's text alone: nothing it read of other modules
  // was known to have changed.
  bool text_only = false;
};

using ImportMap = SmallMap<ModuleName, ModuleFinding>;
using RdepsSet = SmallSet<Handle>;

class ModuleDataMut {
public:
  ModuleDataMut(Handle handle, ArcConfigFile config)
      : handle(std::move(handle)), config(std::move(config)) {}
  ModuleDataMut(const ModuleDataMut &) = delete;
  ModuleDataMut &operator=(const ModuleDataMut &) = delete;

  const Handle handle;
  RwLock<ArcConfigFile> config;
  ModuleStateMut state;
  Mutex<OldData> previous;
  RwLock<std::shared_ptr<ImportMap>> imports{std::make_shared<ImportMap>()};
  RwLock<std::shared_ptr<DepsMap>> deps{std::make_shared<DepsMap>()};
  Mutex<std::shared_ptr<RdepsSet>> rdeps{std::make_shared<RdepsSet>()};
  RwLock<std::optional<bool>> tensor_shapes;

  ArcConfigFile get_config() const { return *config.read(); }
};

// A record shared by identity between the transaction's table, the work queue and the threads
// computing it.
class ModuleRef {
public:
  ModuleRef() = default;
  explicit ModuleRef(std::shared_ptr<ModuleDataMut> data) : data_(std::move(data)) {}
  ModuleDataMut *operator->() const { return data_.get(); }
  ModuleDataMut &operator*() const { return *data_; }
  ModuleDataMut *get() const { return data_.get(); }
  long use_count() const { return data_.use_count(); }
  explicit operator bool() const { return data_ != nullptr; }

  friend bool operator==(const ModuleRef &a, const ModuleRef &b) { return a.data_ == b.data_; }
  void hash_into(VantorHasher &h) const {
    h.write_u64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data_.get())));
  }
  std::shared_ptr<ModuleDataMut> release() && { return std::move(data_); }

private:
  std::shared_ptr<ModuleDataMut> data_;
};

// The step results of a committed module.
struct ModuleState {
  std::shared_ptr<const Load> load;
  std::shared_ptr<const ParsedModule> ast;
  std::shared_ptr<const Exports> exports;
  std::shared_ptr<const ModuleAnswers> answers;
  std::shared_ptr<const ModuleSolutions> solutions;
  std::optional<Step> last_step;
  Epoch validated = 0;
  Epoch dirty_epoch = 0;
  // Bits 32 to 35 of the dirty word, shifted down.
  uint8_t dirty_flags = 0;
  Require require = Require::OnDemand;
};

// A committed module, frozen.
struct ModuleData {
  Handle handle;
  ArcConfigFile config;
  ModuleState state;
  std::shared_ptr<ImportMap> imports;
  std::shared_ptr<DepsMap> deps;
  std::shared_ptr<RdepsSet> rdeps;
  std::optional<bool> tensor_shapes;

  // Freezes a record that nothing else holds any more.
  static ModuleData take_and_freeze(ModuleDataMut &record);
};

// Read-only access to a module's step results, live or committed. The lists of diagnostics
// are found in the latest result that keeps them (results are published before earlier ones
// are dropped).
class ModuleStateReader {
public:
  virtual ~ModuleStateReader() = default;
  virtual std::shared_ptr<const Load> get_load() const = 0;
  // The tree of the parsed module.
  std::shared_ptr<const py::Parsed> get_ast() const;
  virtual std::shared_ptr<const ParsedModule> get_parsed_module() const = 0;
  virtual std::shared_ptr<const ModuleAnswers> get_answers() const = 0;
  virtual std::shared_ptr<const ModuleSolutions> get_solutions() const = 0;
  // From the parsed module, else the answers, else the solutions.
  std::optional<error::ModuleDiagnostics> parse_errors() const;
  // From the answers, else the solutions.
  std::optional<error::ModuleDiagnostics> binding_errors() const;
  std::optional<error::ModuleDiagnostics> solve_errors() const;
  std::shared_ptr<const error::ModuleRanges> module_ranges() const;
};

class LiveStateReader final : public ModuleStateReader {
public:
  explicit LiveStateReader(const ModuleStateMut &state) : state_(&state) {}
  std::shared_ptr<const Load> get_load() const override { return state_->steps.load.get(); }
  std::shared_ptr<const ParsedModule> get_parsed_module() const override {
    return state_->steps.ast.get();
  }
  std::shared_ptr<const ModuleAnswers> get_answers() const override {
    return state_->steps.answers.get();
  }
  std::shared_ptr<const ModuleSolutions> get_solutions() const override {
    return state_->steps.solutions.get();
  }

private:
  const ModuleStateMut *state_;
};

class CommittedStateReader final : public ModuleStateReader {
public:
  explicit CommittedStateReader(const ModuleState &state) : state_(&state) {}
  std::shared_ptr<const Load> get_load() const override { return state_->load; }
  std::shared_ptr<const ParsedModule> get_parsed_module() const override { return state_->ast; }
  std::shared_ptr<const ModuleAnswers> get_answers() const override { return state_->answers; }
  std::shared_ptr<const ModuleSolutions> get_solutions() const override {
    return state_->solutions;
  }

private:
  const ModuleState *state_;
};

} // namespace torvane
