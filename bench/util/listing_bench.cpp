// Listing a project of 10,000 Python files (plus other files) with a .gitignore, in parallel
// and sequentially, against `find` on the same tree (the find figure includes starting the
// process, a fraction of a millisecond).

#include "util/includes.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace torvane {
namespace {

namespace fs = std::filesystem;

// Processor time (user and system, all threads) of this process or of its finished children,
// in milliseconds: comparable between the two sides even when the machine is busy.
double cpu_ms(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto ms = [](timeval t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// 100 packages of 10 modules in 10 subpackages each: 10,000 .py files, plus a generated and
// a build directory that the .gitignore removes, and some non-Python files.
const fs::path &tree() {
  static const fs::path root = [] {
    fs::path root = fs::temp_directory_path() / fmt::format("torvane_listing_bench_{}", ::getpid());
    fs::remove_all(root);
    for (int p = 0; p < 100; ++p) {
      for (int s = 0; s < 10; ++s) {
        fs::path dir = root / fmt::format("pkg{}", p) / fmt::format("sub{}", s);
        fs::create_directories(dir);
        for (int m = 0; m < 10; ++m) std::ofstream(dir / fmt::format("mod{}.py", m)) << "";
        std::ofstream(dir / "README.md") << "";
      }
    }
    for (int i = 0; i < 200; ++i) {
      fs::create_directories(root / "build" / fmt::format("d{}", i));
      std::ofstream(root / "build" / fmt::format("d{}", i) / "gen.py") << "";
      std::ofstream(root / fmt::format("pkg{}", i % 100) / fmt::format("x{}_pb2.py", i)) << "";
    }
    fs::create_directories(root / ".git");
    std::ofstream(root / ".gitignore") << "build/\n*_pb2.py\n*.pyc\n__pycache__/\n";
    std::atexit([] {
      fs::remove_all(fs::temp_directory_path() /
                     fmt::format("torvane_listing_bench_{}", ::getpid()));
    });
    return root;
  }();
  return root;
}

void BM_ListProject(benchmark::State &state) {
  const fs::path &root = tree();
  FilteredGlobs project = FilteredGlobs::make(std::move(Globs::parse({root.string()})).value(),
                                              Globs(), root, HiddenDirFilter::below_roots({root}));
  std::optional<size_t> limit;
  if (state.range(0) == 1) limit = 1'000'000; // sequential, sorted walk
  size_t count = 0;
  double cpu_start = cpu_ms(RUSAGE_SELF);
  for (auto _ : state) {
    auto it = project.includes().filtered_files_iter(project.filter(), limit);
    if (!it.ok()) state.SkipWithError(it.error().report().c_str());
    count = (*it)->collect().size();
  }
  if (count != 10'000) state.SkipWithError("wrong number of files");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
  state.counters["process_cpu_ms"] =
      (cpu_ms(RUSAGE_SELF) - cpu_start) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ListProject)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("sequential")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Find(benchmark::State &state) {
  const fs::path &root = tree();
  std::string command = fmt::format("find '{}' -type f > /dev/null", root.string());
  double cpu_start = cpu_ms(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  }
  state.counters["process_cpu_ms"] =
      (cpu_ms(RUSAGE_CHILDREN) - cpu_start) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Find)->UseRealTime()->Unit(benchmark::kMillisecond);

// find with the same selection: Python files outside build/ and not *_pb2.py.
void BM_FindFiltered(benchmark::State &state) {
  const fs::path &root = tree();
  std::string command =
      fmt::format("find '{}' -path '{}/build' -prune -o -type f -name '*.py' ! -name '*_pb2.py' "
                  "-print > /dev/null",
                  root.string(), root.string());
  double cpu_start = cpu_ms(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  }
  state.counters["process_cpu_ms"] =
      (cpu_ms(RUSAGE_CHILDREN) - cpu_start) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindFiltered)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace torvane
