// Lookup of a present key in maps of 4, 16, 64 and 10,000 entries: SmallMap (scanning up to 16
// stored hashes, then through its index), SmallMap with the key's hash computed beforehand,
// std::unordered_map, and a sorted std::vector searched by bisection. Keys are machine-word
// ids, short identifier-like strings and interned texts (compared by address, hashed by their
// stored hash); each iteration looks up the next key of a shuffled list of all the map's keys.

#include "ordered_containers/intern.h"
#include "ordered_containers/small_map.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace torvane {
namespace {

template <typename K> K make_key(size_t i);
template <> uint64_t make_key(size_t i) { return i * 0x9E3779B97F4A7C15ull >> 20; }
template <> std::string make_key(size_t i) { return "name_" + std::to_string(i * 7 + 1); }
// Interned names, as module names and other interned texts are keyed.
template <> Intern<std::string> make_key(size_t i) {
  return MODULE_NAME_INTERNER.intern("pkg.name_" + std::to_string(i * 7 + 1));
}

template <typename K> struct Keys {
  std::vector<K> keys;   // insertion order
  std::vector<K> probes; // the same keys, shuffled, looked up in turn
  explicit Keys(size_t n) {
    for (size_t i = 0; i < n; ++i) keys.push_back(make_key<K>(i));
    probes = keys;
    std::mt19937_64 rng(42);
    std::shuffle(probes.begin(), probes.end(), rng);
    // Small maps get a longer probe list so every iteration does not hit the same key order.
    while (probes.size() < 1024) {
      std::vector<K> more = keys;
      std::shuffle(more.begin(), more.end(), rng);
      probes.insert(probes.end(), more.begin(), more.end());
    }
  }
};

template <typename K> void BM_SmallMap(benchmark::State &state) {
  Keys<K> k(static_cast<size_t>(state.range(0)));
  SmallMap<K, uint64_t> map;
  for (size_t i = 0; i < k.keys.size(); ++i) map.insert(k.keys[i], i);
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.get(k.probes[at]));
    at = at + 1 == k.probes.size() ? 0 : at + 1;
  }
}

template <typename K> void BM_SmallMapHashed(benchmark::State &state) {
  Keys<K> k(static_cast<size_t>(state.range(0)));
  SmallMap<K, uint64_t> map;
  for (size_t i = 0; i < k.keys.size(); ++i) map.insert(k.keys[i], i);
  std::vector<Hashed<const K &>> probes;
  for (const K &key : k.probes) probes.push_back(Hashed<const K &>(key));
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.get_hashed(probes[at]));
    at = at + 1 == probes.size() ? 0 : at + 1;
  }
}

template <typename K> void BM_UnorderedMap(benchmark::State &state) {
  Keys<K> k(static_cast<size_t>(state.range(0)));
  std::unordered_map<K, uint64_t> map;
  for (size_t i = 0; i < k.keys.size(); ++i) map.emplace(k.keys[i], i);
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(k.probes[at]));
    at = at + 1 == k.probes.size() ? 0 : at + 1;
  }
}

template <typename K> void BM_SortedVector(benchmark::State &state) {
  Keys<K> k(static_cast<size_t>(state.range(0)));
  std::vector<std::pair<K, uint64_t>> sorted;
  for (size_t i = 0; i < k.keys.size(); ++i) sorted.emplace_back(k.keys[i], i);
  std::sort(sorted.begin(), sorted.end());
  size_t at = 0;
  for (auto _ : state) {
    const K &key = k.probes[at];
    auto it =
        std::lower_bound(sorted.begin(), sorted.end(), key,
                         [](const auto &entry, const K &probe) { return entry.first < probe; });
    benchmark::DoNotOptimize(it);
    at = at + 1 == k.probes.size() ? 0 : at + 1;
  }
}

#define LOOKUP_SIZES Arg(4)->Arg(16)->Arg(64)->Arg(10000)

BENCHMARK(BM_SmallMap<uint64_t>)->LOOKUP_SIZES;
BENCHMARK(BM_SmallMapHashed<uint64_t>)->LOOKUP_SIZES;
BENCHMARK(BM_UnorderedMap<uint64_t>)->LOOKUP_SIZES;
BENCHMARK(BM_SortedVector<uint64_t>)->LOOKUP_SIZES;
BENCHMARK(BM_SmallMap<std::string>)->LOOKUP_SIZES;
BENCHMARK(BM_SmallMapHashed<std::string>)->LOOKUP_SIZES;
BENCHMARK(BM_UnorderedMap<std::string>)->LOOKUP_SIZES;
BENCHMARK(BM_SortedVector<std::string>)->LOOKUP_SIZES;
BENCHMARK(BM_SmallMap<Intern<std::string>>)->LOOKUP_SIZES;
BENCHMARK(BM_SmallMapHashed<Intern<std::string>>)->LOOKUP_SIZES;
BENCHMARK(BM_UnorderedMap<Intern<std::string>>)->LOOKUP_SIZES;

} // namespace
} // namespace torvane
