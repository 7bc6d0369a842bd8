// Binder throughput over the local standard library held in memory, one thread: the parse
// alone, the bind alone (timed around `Bindings::new_` only) and parse plus bind (with the
// suppression ranges and export table the engine computes in between). Bytes per
// second are the source bytes. Counters: `bindings_bytes_per_source_byte` (what the finished
// `Bindings` hold, the syntax tree not counted) and `tree_bytes_per_source_byte` (the syntax
// tree's arena).
//
// `BM_ParseAndBindAll/threads:N` binds every module on N threads (modules in parallel) and
// keeps every `Bindings` alive until the run ends, as a whole-project check does: counters
// `all_bindings_mb` (the bindings held at once) and `peak_rss_mb` (the process's peak).
//
//   build/bin/binding_bench [--benchmark_filter=Bind] [PYTHON_STDLIB_DIR via env
//   TORVANE_PY_CORPUS]

#include "lib/binding/testing/test_lookup.h"
#include "lib/error/ranges.h"
#include "python_parser/parser.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace torvane;
using namespace torvane::binding;

struct Source {
  std::string module_name;
  std::shared_ptr<const std::string> text;
};

const std::vector<Source> &corpus() {
  static const std::vector<Source> sources = [] {
    std::vector<Source> out;
    std::vector<std::string> roots;
    if (const char *env = std::getenv("TORVANE_PY_CORPUS")) roots.emplace_back(env);
    roots.emplace_back("/usr/lib/python3.11");
    for (const auto &root : roots) {
      std::error_code ec;
      if (!std::filesystem::is_directory(root, ec)) continue;
      std::vector<std::filesystem::path> files;
      for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto &p = it->path();
        if (p.extension() != ".py" || p.string().find("-packages") != std::string::npos) continue;
        files.push_back(p);
      }
      std::sort(files.begin(), files.end());
      for (const auto &p : files) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        auto rel = std::filesystem::relative(p, root);
        rel.replace_extension();
        std::string name;
        for (const auto &part : rel) name += (name.empty() ? "" : ".") + part.string();
        out.push_back(Source{name, std::make_shared<const std::string>(ss.str())});
      }
      if (!out.empty()) break;
    }
    if (out.empty()) {
      out.push_back(Source{"m", std::make_shared<const std::string>(
                                    "def f(x):\n    return [i * 2 for i in range(x)]\n")});
    }
    return out;
  }();
  return sources;
}

size_t corpus_bytes() {
  size_t n = 0;
  for (const auto &s : corpus()) n += s.text->size();
  return n;
}

// A parsed module with what the engine computes before binding it: the suppression ranges
// and the module's export table (here the syntax-only one of the test world).
struct Prepared {
  Module module;
  std::unique_ptr<py::Parsed> parsed;
  std::shared_ptr<const error::ModuleRanges> ranges;
  std::unique_ptr<testing::TestExports> exports;
};

Prepared parse(const Source &s) {
  Module module = Module::new_(ModuleName::from_str(s.module_name),
                               ModulePath::memory(s.module_name + ".py"), s.text);
  return Prepared{module, std::make_unique<py::Parsed>(py::parse_module(*s.text)), nullptr,
                  nullptr};
}

void prepare(Prepared &p) {
  p.ranges = std::make_shared<const error::ModuleRanges>(
      error::compute_module_ranges(p.module, p.parsed->module.body));
  p.exports =
      std::make_unique<testing::TestExports>(p.parsed->module, p.module.name(), false, SysInfo());
}

std::shared_ptr<const Bindings> bind(Prepared &p, const LookupExport &lookup) {
  return Bindings::new_(std::move(p.parsed), p.module, error::ModuleDiagnostics(), p.ranges,
                        *p.exports, lookup, SysInfo(), BindingsOptions{});
}

void BM_Parse(benchmark::State &state) {
  size_t tree = 0;
  for (auto _ : state) {
    tree = 0;
    for (const auto &s : corpus()) {
      Prepared p = parse(s);
      tree += p.parsed->arena.reserved_bytes();
      benchmark::DoNotOptimize(p.parsed->module.body.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus_bytes()));
  state.counters["tree_bytes_per_source_byte"] =
      static_cast<double>(tree) / static_cast<double>(corpus_bytes());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// The bind alone: each module is parsed outside the timed region.
void BM_Bind(benchmark::State &state) {
  testing::TestLookup lookup;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    std::chrono::duration<double> timed{0};
    for (const auto &s : corpus()) {
      Prepared p = parse(s);
      prepare(p);
      auto start = std::chrono::steady_clock::now();
      auto b = bind(p, lookup);
      timed += std::chrono::steady_clock::now() - start;
      bytes += b->memory_bytes();
    }
    state.SetIterationTime(timed.count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus_bytes()));
  state.counters["bindings_bytes_per_source_byte"] =
      static_cast<double>(bytes) / static_cast<double>(corpus_bytes());
}
BENCHMARK(BM_Bind)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ParseAndBind(benchmark::State &state) {
  testing::TestLookup lookup;
  for (auto _ : state) {
    for (const auto &s : corpus()) {
      Prepared p = parse(s);
      prepare(p);
      auto b = bind(p, lookup);
      benchmark::DoNotOptimize(b.get());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus_bytes()));
}
BENCHMARK(BM_ParseAndBind)->Unit(benchmark::kMillisecond);

void BM_ParseAndBindAll(benchmark::State &state) {
  const testing::TestLookup lookup;
  const size_t threads = static_cast<size_t>(state.range(0));
  const auto &sources = corpus();
  size_t held = 0;
  for (auto _ : state) {
    std::vector<std::shared_ptr<const Bindings>> all(sources.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i = next++; i < sources.size(); i = next++) {
        Prepared p = parse(sources[i]);
        prepare(p);
        all[i] = bind(p, lookup);
      }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread &t : pool) t.join();
    state.PauseTiming();
    held = 0;
    for (const auto &b : all) held += b->memory_bytes();
    all.clear();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus_bytes()));
  state.counters["all_bindings_mb"] = static_cast<double>(held) / (1024.0 * 1024.0);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ParseAndBindAll)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
