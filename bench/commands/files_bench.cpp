// Resolving the files of a check from the command line, at three sizes each:
//   ArgumentFile/N     an argument file of N lines that all name one file;
//   ProjectIncludes/N  a configuration whose `project-includes` holds N plain paths, with one
//                      file named on the command line;
//   ProjectGlobs/N     the same with N wildcard patterns (`*`, `**`);
//   ProjectListing/N   N wildcard patterns in project mode, listing the project's files.
// Goal: doubling N at most 2.2x the time. `peak_MB` is the process's peak resident memory, so run
// one benchmark per process to read it for that size.

#include "bench/peak_memory.h"
#include "lib/commands/arg_files.h"
#include "lib/commands/files.h"
#include "util/check.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace torvane::commands {
namespace {

namespace fs = std::filesystem;

// A project directory holding `main.py`; the benchmarks run from inside it.
const fs::path &project() {
  static const fs::path root = [] {
    fs::path root = fs::temp_directory_path() / fmt::format("torvane-files-bench-{}", ::getpid());
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "main.py") << "x = 1\n";
    fs::current_path(root);
    std::atexit([] {
      fs::remove_all(fs::temp_directory_path() / fmt::format("torvane-files-bench-{}", ::getpid()));
    });
    return root;
  }();
  return root;
}

void write_includes(size_t n, bool wildcards) {
  std::ofstream out(project() / "includes.toml");
  out << "project-includes = [\n";
  for (size_t i = 0; i < n; ++i) {
    if (wildcards) {
      out << fmt::format("  \"src/pkg{}/**/mod{}_*.py\",\n", i / 100, i);
    } else {
      out << fmt::format("  \"src/pkg{}/mod{}.py\",\n", i / 100, i);
    }
  }
  out << "  \"main.py\",\n]\n";
}

void resolve(FilesArgs files) {
  auto resolved = resolve_scoped(std::move(files), ConfigOverrideArgs{}, std::nullopt, false);
  TORVANE_CHECK(resolved.ok(), "the files resolved");
  benchmark::DoNotOptimize(resolved);
}

void ArgumentFile(benchmark::State &bench) {
  const fs::path &root = project();
  const size_t n = static_cast<size_t>(bench.range(0));
  {
    std::ofstream out(root / "args.txt");
    for (size_t i = 0; i < n; ++i) out << "main.py\n";
  }
  for (auto _ : bench) {
    Result<std::vector<std::string>> args = get_args_expanded({"torvane", "@args.txt"});
    TORVANE_CHECK(args.ok(), "the argument file expanded");
    FilesArgs files;
    files.files.assign(args->begin() + 1, args->end());
    resolve(std::move(files));
  }
  bench.SetComplexityN(bench.range(0));
  bench.counters["peak_MB"] = bench::peak_mb();
}

void includes(benchmark::State &bench, bool wildcards) {
  const fs::path &root = project();
  const size_t n = static_cast<size_t>(bench.range(0));
  write_includes(n, wildcards);
  for (auto _ : bench) {
    FilesArgs files;
    files.files = {"main.py"};
    files.config = root / "includes.toml";
    resolve(std::move(files));
  }
  bench.SetComplexityN(bench.range(0));
  bench.counters["peak_MB"] = bench::peak_mb();
}

void ProjectIncludes(benchmark::State &bench) { includes(bench, false); }

void ProjectGlobs(benchmark::State &bench) { includes(bench, true); }

void ProjectListing(benchmark::State &bench) {
  const fs::path &root = project();
  const size_t n = static_cast<size_t>(bench.range(0));
  write_includes(n, true);
  for (auto _ : bench) {
    FilesArgs files;
    files.config = root / "includes.toml";
    auto resolved = resolve_scoped(std::move(files), ConfigOverrideArgs{}, std::nullopt, false);
    TORVANE_CHECK(resolved.ok(), "the files resolved");
    auto listed = resolved->includes->files_iter();
    TORVANE_CHECK(listed.ok() && *listed, "the files listed");
    std::vector<fs::path> paths = (*listed)->collect();
    benchmark::DoNotOptimize(paths);
  }
  bench.SetComplexityN(bench.range(0));
  bench.counters["peak_MB"] = bench::peak_mb();
}

BENCHMARK(ArgumentFile)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectIncludes)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectGlobs)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectListing)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace torvane::commands
