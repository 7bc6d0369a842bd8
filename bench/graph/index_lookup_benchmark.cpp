// Key lookups in an `Index` of 20, 100, 1,000 and 10,000 keys, as a table being built (the set
// with its hash index) and as a finished one (after `shrink_to_fit`, the frozen form), for keys
// that are present and keys that are not. Keys are 16-byte records shaped like the binding keys
// (a kind and a text range), looked up with their hash given as solving does, and short
// strings hashed on each lookup. Each iteration looks up the next key of a shuffled list.
//
// Building: numbering n distinct keys into a fresh Index (the set grows, and past 16 keys its
// hash index grows with it), and the same followed by `shrink_to_fit` (the freeze), keys hashed
// beforehand; the time is per table.

#include "graph/index.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace torvane {
namespace {

struct RangeKey {
  uint32_t kind;
  uint32_t start;
  uint64_t end_and_flags;
  friend bool operator==(const RangeKey &, const RangeKey &) = default;
  void hash_into(VantorHasher &h) const {
    h.write_u32(kind);
    h.write_u32(start);
    h.write_u64(end_and_flags);
  }
};

template <typename K> K make_key(size_t i);
template <> RangeKey make_key(size_t i) {
  return RangeKey{static_cast<uint32_t>(i % 7), static_cast<uint32_t>(i * 13),
                  uint64_t{i * 13 + 5} << 8};
}
template <> std::string make_key(size_t i) { return "name_" + std::to_string(i * 7 + 1); }

enum class Form { Growing, Frozen };

template <typename K> struct Fixture {
  Index<K> index;
  std::vector<Hashed<K>> probes;
};

// The index of `n` keys and, shuffled, the probes: the keys themselves (`hits`) or n others.
template <typename K> Fixture<K> build(size_t n, Form form, bool hits) {
  Fixture<K> f;
  for (size_t i = 0; i < n; ++i) f.index.insert(make_key<K>(i));
  if (form == Form::Frozen) f.index.shrink_to_fit();
  for (size_t i = 0; i < n; ++i) f.probes.emplace_back(make_key<K>(hits ? i : n + i));
  std::mt19937_64 rng(11);
  std::shuffle(f.probes.begin(), f.probes.end(), rng);
  return f;
}

template <typename K> void BM_Lookup(benchmark::State &state, Form form, bool hits) {
  const size_t n = static_cast<size_t>(state.range(0));
  Fixture<K> f = build<K>(n, form, hits);
  size_t i = 0;
  for (auto _ : state) {
    const Hashed<K> &probe = f.probes[i];
    if constexpr (std::is_same_v<K, std::string>) {
      benchmark::DoNotOptimize(f.index.key_to_idx(probe.key()));
    } else {
      benchmark::DoNotOptimize(f.index.key_to_idx_hashed(probe));
    }
    if (++i == f.probes.size()) i = 0;
  }
}

void BM_RangeKey(benchmark::State &state, Form form, bool hits) {
  BM_Lookup<RangeKey>(state, form, hits);
}
void BM_String(benchmark::State &state, Form form, bool hits) {
  BM_Lookup<std::string>(state, form, hits);
}

#define TORVANE_INDEX_BENCH(K, name)                                                               \
  BENCHMARK_CAPTURE(BM_##K, name##_growing_hit, Form::Growing, true)                               \
      ->Arg(20)                                                                                    \
      ->Arg(100)                                                                                   \
      ->Arg(1000)                                                                                  \
      ->Arg(10000);                                                                                \
  BENCHMARK_CAPTURE(BM_##K, name##_frozen_hit, Form::Frozen, true)                                 \
      ->Arg(20)                                                                                    \
      ->Arg(100)                                                                                   \
      ->Arg(1000)                                                                                  \
      ->Arg(10000);                                                                                \
  BENCHMARK_CAPTURE(BM_##K, name##_growing_miss, Form::Growing, false)                             \
      ->Arg(20)                                                                                    \
      ->Arg(100)                                                                                   \
      ->Arg(1000)                                                                                  \
      ->Arg(10000);                                                                                \
  BENCHMARK_CAPTURE(BM_##K, name##_frozen_miss, Form::Frozen, false)                               \
      ->Arg(20)                                                                                    \
      ->Arg(100)                                                                                   \
      ->Arg(1000)                                                                                  \
      ->Arg(10000);

TORVANE_INDEX_BENCH(RangeKey, range_key)
TORVANE_INDEX_BENCH(String, string)

template <typename K> void BM_Build(benchmark::State &state, bool freeze) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<Hashed<K>> keys;
  for (size_t i = 0; i < n; ++i) keys.emplace_back(make_key<K>(i));
  for (auto _ : state) {
    Index<K> index;
    for (const Hashed<K> &key : keys) index.insert_hashed(key);
    if (freeze) index.shrink_to_fit();
    benchmark::DoNotOptimize(index.len());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
void BM_BuildRangeKey(benchmark::State &state, bool freeze) { BM_Build<RangeKey>(state, freeze); }
void BM_BuildString(benchmark::State &state, bool freeze) { BM_Build<std::string>(state, freeze); }

BENCHMARK_CAPTURE(BM_BuildRangeKey, range_key_insert, false)
    ->Arg(20)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000);
BENCHMARK_CAPTURE(BM_BuildRangeKey, range_key_insert_freeze, true)
    ->Arg(20)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000);
BENCHMARK_CAPTURE(BM_BuildString, string_insert, false)->Arg(20)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_BuildString, string_insert_freeze, true)
    ->Arg(20)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000);

} // namespace
} // namespace torvane
