// Parser throughput over the local standard library held in memory: tokenize alone, a full
// module parse, and parses on several threads at once. Bytes per second are the source
// bytes; the `tree_bytes_per_source_byte` counter is the arena memory the trees used.
//
//   build/bin/python_parser_bench [--benchmark_filter=Parse] [PYTHON_STDLIB_DIR via env
//   TORVANE_PY_CORPUS]

#include "python_parser/lexer.h"
#include "python_parser/parser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace {

const std::vector<std::string> &corpus() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    const char *env = std::getenv("TORVANE_PY_CORPUS");
    std::vector<std::string> roots;
    if (env != nullptr) roots.emplace_back(env);
    roots.emplace_back("/usr/lib/python3.11");
    for (const auto &root : roots) {
      std::error_code ec;
      if (!std::filesystem::is_directory(root, ec)) continue;
      for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto &p = it->path();
        if (p.extension() != ".py" || p.string().find("-packages") != std::string::npos) continue;
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        out.push_back(ss.str());
      }
      if (!out.empty()) break;
    }
    if (out.empty()) out.emplace_back("def f(x):\n    return [i * 2 for i in range(x)]\n");
    return out;
  }();
  return texts;
}

size_t corpus_bytes() {
  size_t n = 0;
  for (const auto &t : corpus()) n += t.size();
  return n;
}

void BM_Tokenize(benchmark::State &state) {
  for (auto _ : state) {
    for (const auto &t : corpus()) {
      auto tokens = torvane::py::tokenize(t, torvane::py::Mode::Module);
      benchmark::DoNotOptimize(tokens.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus_bytes()));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

void BM_ParseModule(benchmark::State &state) {
  size_t tree = 0;
  for (auto _ : state) {
    tree = 0;
    for (const auto &t : corpus()) {
      torvane::py::Parsed p = torvane::py::parse_module(t);
      tree += p.arena.used_bytes();
      benchmark::DoNotOptimize(p.module.body.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus_bytes()));
  state.counters["tree_bytes_per_source_byte"] =
      static_cast<double>(tree) / static_cast<double>(corpus_bytes());
}
BENCHMARK(BM_ParseModule)->Unit(benchmark::kMillisecond);

// Format specifications nested without end (`f'{a:{a:{a:...`, refused past two levels): the
// time per byte must stay flat as the text grows (it grew with the nesting depth once).
void BM_NestedFormatSpecs(benchmark::State &state) {
  std::string text = state.range(1) != 0 ? "t'" : "f'";
  while (text.size() < static_cast<size_t>(state.range(0))) text += "{a:";
  for (auto _ : state) {
    torvane::py::Parsed p = torvane::py::parse_module(text);
    benchmark::DoNotOptimize(p.module.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NestedFormatSpecs)
    ->ArgsProduct({{100'000, 300'000, 1'000'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Each thread parses the whole corpus: total bytes per second should grow with the threads.
void BM_ParseModuleThreads(benchmark::State &state) {
  for (auto _ : state) {
    for (const auto &t : corpus()) {
      torvane::py::Parsed p = torvane::py::parse_module(t);
      benchmark::DoNotOptimize(p.module.body.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus_bytes()));
}
BENCHMARK(BM_ParseModuleThreads)->Unit(benchmark::kMillisecond)->ThreadRange(1, 8)->UseRealTime();

// The corpus split between the threads (thread i parses files i, i + n, ...): the work stays
// the same, so with near-linear scaling the bytes per second of real time grow with n. The
// `cpu_ns_per_byte` counter sums the threads' own CPU time; it stays flat when threads do not
// slow each other down (no shared locks or tables), whatever else loads the machine.
void BM_ParseCorpusSplit(benchmark::State &state) {
  const auto &texts = corpus();
  const auto n = static_cast<size_t>(state.threads());
  const auto me = static_cast<size_t>(state.thread_index());
  size_t my_bytes = 0;
  for (size_t i = me; i < texts.size(); i += n) my_bytes += texts[i].size();
  timespec cpu_start{}, cpu_end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_start);
  for (auto _ : state) {
    for (size_t i = me; i < texts.size(); i += n) {
      torvane::py::Parsed p = torvane::py::parse_module(texts[i]);
      benchmark::DoNotOptimize(p.module.body.data());
    }
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_end);
  double cpu_ns = static_cast<double>(cpu_end.tv_sec - cpu_start.tv_sec) * 1e9 +
                  static_cast<double>(cpu_end.tv_nsec - cpu_start.tv_nsec);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * my_bytes));
  // Counters of the threads are summed: each adds its CPU time over all the bytes parsed.
  state.counters["cpu_ns_per_byte"] =
      benchmark::Counter(cpu_ns / static_cast<double>(state.iterations() * corpus_bytes()));
}

void split_thread_counts(benchmark::internal::Benchmark *b) {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t : {1u, 2u, 4u, 8u}) {
    if (t <= cores) b->Threads(static_cast<int>(t));
  }
}
BENCHMARK(BM_ParseCorpusSplit)
    ->Unit(benchmark::kMillisecond)
    ->Apply(split_thread_counts)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace
