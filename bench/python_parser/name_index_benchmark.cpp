// Identifier keys as the binder will hold them: every name occurrence of a large module (a
// `Name` and the range it stands at), spread over 25 key families, each family an `Index`
// from its keys to dense ids. Measures inserting all keys into fresh indexes (the names are
// copied out of the tree, as the binder copies them into its keys) and looking every key up
// again, per key.
//
//   build/bin/python_parser_bench --benchmark_filter=FamilyIndex
//   (the module: TORVANE_BENCH_MODULE, else the standard library's _pydecimal.py)

#include "graph/index.h"
#include "ordered_containers/hash.h"
#include "python_parser/parser.h"
#include "python_parser/visitor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torvane::Index;
using torvane::VantorHasher;
using torvane::py::Name;
using torvane::py::TextRange;

constexpr size_t kFamilies = 25;

struct Key {
  Name name;
  TextRange range;

  friend bool operator==(const Key &a, const Key &b) {
    return a.name == b.name && a.range == b.range;
  }
  void hash_into(VantorHasher &h) const {
    name.hash_into(h);
    h.write_u32(range.start);
    h.write_u32(range.end);
  }
};

struct Module {
  std::string text;
  torvane::py::Parsed parsed;
  std::vector<Key> keys; // every identifier occurrence, in source order
};

const Module &module() {
  static const Module built = [] {
    Module m;
    const char *env = std::getenv("TORVANE_BENCH_MODULE");
    std::ifstream in(env != nullptr ? env : "/usr/lib/python3.11/_pydecimal.py", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    m.text = ss.str();
    if (m.text.empty()) m.text = "def f(x):\n    return [i * x for i in range(x)]\n";
    m.parsed = torvane::py::parse_module(m.text);
    struct Collect : torvane::py::SourceOrderVisitor {
      std::vector<Key> *out;
      torvane::py::TraversalSignal enter(torvane::py::NodeRef node) override {
        if (auto *n = node.dyn<torvane::py::ExprName>()) out->push_back(Key{n->id, n->range});
        if (auto *i = node.dyn<torvane::py::Identifier>()) out->push_back(Key{i->id, i->range});
        return torvane::py::TraversalSignal::Traverse;
      }
    } collect;
    collect.out = &m.keys;
    torvane::py::walk_source_order(m.parsed.module, collect);
    return m;
  }();
  return built;
}

using Families = std::array<Index<Key>, kFamilies>;

void insert_all(Families &families, const std::vector<Key> &keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    benchmark::DoNotOptimize(families[i % kFamilies].insert(Key{keys[i].name, keys[i].range}));
  }
}

void BM_FamilyIndexInsert(benchmark::State &state) {
  const auto &keys = module().keys;
  for (auto _ : state) {
    Families families;
    insert_all(families, keys);
    benchmark::DoNotOptimize(families.data());
    state.PauseTiming();
    { Families drop = std::move(families); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
  state.counters["keys"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_FamilyIndexInsert)->Unit(benchmark::kMicrosecond);

void BM_FamilyIndexLookup(benchmark::State &state) {
  const auto &keys = module().keys;
  Families families;
  insert_all(families, keys);
  for (auto _ : state) {
    for (size_t i = 0; i < keys.size(); ++i) {
      benchmark::DoNotOptimize(families[i % kFamilies].key_to_idx(keys[i]));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_FamilyIndexLookup)->Unit(benchmark::kMicrosecond);

} // namespace
