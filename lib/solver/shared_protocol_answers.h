// `SharedProtocolAnswers`: finished protocol results the modules of one epoch of a run share,
// so that a pair such as `Literal[0] <: SupportsIndex`, met by nearly every module, is checked
// once per epoch instead of once per module.
//
// What may be shared. A module's own protocol cache keeps any result free of solver variables
// and of recursion assumptions. Across modules two more things matter:
//   - the dependencies the check records. Reading a class's members files a dependency of the
//     asking module on the class; a module that takes a result from another module's check
//     records none, and would not be rechecked when the class changes. So only pairs whose
//     every class comes from the bundled standard-library stubs are shared: those modules are
//     the same for the whole life of a state (they are read with one fixed configuration, and
//     the user cannot edit them).
//   - the asking module's solver settings (strict callable and partial subtyping, ...): they
//     are part of the key.
//   - a check made while a cycle is iterated may rest on provisional answers; such results are
//     not stored, and a module iterating a cycle does not read the table either, so that
//     whether another thread has finished a pair yet cannot change what the cycle computes.
// `Class` equality is by definition index and module, not by record, so an entry from before
// an edit would compare equal to the record that replaced it. The engine therefore makes one
// table per epoch of a run (the workers' pass over the modules to compute): every edit is
// applied between epochs, and no table outlives the epoch it was filled in.
//
// Concurrency: the table is split into shards by key hash, each behind its own mutex, held for
// one lookup or one insertion. It is only asked after a miss of the module's own cache (a hit
// is copied there), so it sees a few thousand lookups per run; counts are kept per shard
// under its lock, so no counter is shared by every thread.
//
// A thread reaches the table through `SharedProtocolAnswersScope`, installed by the engine on
// each worker of the epoch. Without one (one-off editor questions, modules demanded outside a
// run's epoch), only the module's own cache is used.

#pragma once

#include "lib/solver/subset_error.h"
#include "ordered_containers/small_map.h"
#include "types/all.h"
#include "util/lock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace torvane {

struct SolverSettings;

// The settings of the asking solver that can change a protocol result, one bit each.
uint8_t protocol_settings_bits(const SolverSettings &settings);

// Whether a finished result for (got, want) may be shared between modules: neither side holds
// anything but classes of the bundled standard-library stubs, literals, unions, tuples,
// `type[...]`, callables over such types, None, Any and Never.
bool shareable_protocol_pair(const Type &got, const Type &want);

struct SharedProtocolKey {
  Type got;
  Type want;
  uint8_t settings = 0;
  friend bool operator==(const SharedProtocolKey &, const SharedProtocolKey &) = default;
  void hash_into(VantorHasher &h) const {
    h.write_u64(got.hash());
    h.write_u64(want.hash());
    h.write_u8(settings);
  }
};

struct SharedProtocolCounts {
  uint64_t hits = 0;
  uint64_t misses = 0;
  uint64_t inserts = 0;
};

class SharedProtocolAnswers {
public:
  SharedProtocolAnswers() = default;
  SharedProtocolAnswers(const SharedProtocolAnswers &) = delete;
  SharedProtocolAnswers &operator=(const SharedProtocolAnswers &) = delete;

  std::optional<SubsetResult> get(const SharedProtocolKey &key);
  // Stores a result; the first stays (every module computes the same one).
  void insert(const SharedProtocolKey &key, const SubsetResult &result);
  // Summed over the shards.
  SharedProtocolCounts counts() const;

private:
  struct Shard {
    SmallMap<SharedProtocolKey, SubsetResult> entries;
    SharedProtocolCounts counts;
  };
  static size_t shard_index(VantorHashValue hash);
  struct alignas(64) PaddedShard {
    Mutex<Shard> shard;
  };
  static constexpr size_t kShards = 16;
  // Mutable: reading the counts takes the shards' locks.
  mutable std::array<PaddedShard, kShards> shards_;
};

// What the current thread's solvers share their protocol results through (null: nothing).
SharedProtocolAnswers *current_shared_protocol_answers();

// Installs a table for the current thread for the scope's lifetime, restoring the previous
// one afterwards. A null table leaves the current one in place.
class SharedProtocolAnswersScope {
public:
  explicit SharedProtocolAnswersScope(SharedProtocolAnswers *answers);
  ~SharedProtocolAnswersScope();
  SharedProtocolAnswersScope(const SharedProtocolAnswersScope &) = delete;
  SharedProtocolAnswersScope &operator=(const SharedProtocolAnswersScope &) = delete;

private:
  SharedProtocolAnswers *saved_;
  bool installed_ = false;
};

} // namespace torvane
