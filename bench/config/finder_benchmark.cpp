// Configuration lookup for every file of a project: 10,000 files in 500 directories (20 packages
// of 25 directories, nested two levels, five of the packages with their own torvane.toml below
// the project's). Cold: a new finder (every directory searched, every configuration file loaded
// and completed once); warm: the same lookups again on a finder that has seen them, also from
// several threads at once. Items are lookups.

#include "config/config_file.h"
#include "config/finder.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace torvane {
namespace {

namespace fs = std::filesystem;

// Times configuration lookups over a project laid out once in a temporary directory and shared by
// the benchmarks until the process exits. Each finder gets a loader that reads and completes a
// configuration file, plus a fallback for files no configuration covers. The cold run builds a
// finder per iteration, while the warm run fills one first and lets its threads split the file
// list.
struct Tree {
  fs::path root;
  std::vector<ModulePath> files;

  Tree() {
    std::string pattern = (fs::temp_directory_path() / "torvane-finder-bench-XXXXXX").string();
    // `mkdtemp` fills in the X's in place, hence the mutable string.
    root = fs::canonical(::mkdtemp(pattern.data()));
    std::ofstream(root / "torvane.toml")
        << "preset = \"default\"\n[errors]\nbad-return = \"warn\"\n";
    for (int p = 0; p < 20; ++p) {
      const fs::path package = root / fmt::format("pkg{}", p);
      for (int d = 0; d < 25; ++d) {
        // For example, d = 7 gives `mod1/sub2`.
        const fs::path dir = package / fmt::format("mod{}", d / 5) / fmt::format("sub{}", d % 5);
        fs::create_directories(dir);
        // The Python files are only names in the list; just the directories and the configuration
        // files exist on disk.
        for (int f = 0; f < 20; ++f)
          files.push_back(ModulePath::filesystem(dir / fmt::format("file{}.py", f)));
      }
      // Packages 0, 4, 8, 12 and 16; the loop above has already created the directory.
      if (p % 4 == 0) std::ofstream(package / "torvane.toml") << "python-version = \"3.11\"\n";
    }
  }
  ~Tree() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Tree &tree() {
  static Tree t;
  return t;
}

std::unique_ptr<ConfigFinder> make_finder() {
  auto loader = std::make_shared<const ConfigFinder::Loader>([](const fs::path &file) {
    auto [config, errors] = ConfigFile::from_file(file);
    // Must be set before `configure_at`, so that completing a configuration does not time an
    // interpreter query.
    config.interpreters.skip_interpreter_query = true;
    auto more = config.configure_at(std::nullopt);
    errors.insert(errors.end(), more.begin(), more.end());
    return std::make_pair(ArcConfigFile(std::move(config)), std::move(errors));
  });
  // Made once and captured, so each fallback answer hands out this same configuration.
  auto fallback_config = ArcConfigFile(ConfigFile::default_());
  auto fallback = std::make_shared<const ConfigFinder::Fallback>(
      [fallback_config](const ModuleNameWithKind &, const ModulePath &) {
        return fallback_config;
      });
  return std::make_unique<ConfigFinder>(ConfigFinder::new_custom(
      [](ModuleName, const ModulePath &) -> Result<std::optional<ArcConfigFile>> {
        // An empty optional is a success without a configuration, not an error.
        return std::optional<ArcConfigFile>();
      },
      loader, fallback, [] {}));
}

// Visits every `step`-th file from `begin`; `step` must not be zero. With four threads, thread 1
// takes files 1, 5, 9 and so on, 2,500 in all.
void lookup_all(const ConfigFinder &finder, size_t begin, size_t step) {
  const ModuleNameWithKind name{ModuleName::from_str("m")};
  const std::vector<ModulePath> &files = tree().files;
  for (size_t i = begin; i < files.size(); i += step) {
    benchmark::DoNotOptimize(finder.python_file(name, files[i]));
  }
}

void BM_FinderCold(benchmark::State &state) {
  for (auto _ : state) {
    auto finder = make_finder();
    lookup_all(*finder, 0, 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tree().files.size()));
}
BENCHMARK(BM_FinderCold)->Unit(benchmark::kMillisecond);

void BM_FinderWarm(benchmark::State &state) {
  // Static because the library runs this function once in each thread, and all of them must use
  // the same finder.
  static std::unique_ptr<ConfigFinder> finder;
  // The other threads wait at the start of the timed loop until thread 0 gets there, so none sees
  // the finder before it is filled.
  if (state.thread_index() == 0) {
    finder = make_finder();
    lookup_all(*finder, 0, 1);
  }
  for (auto _ : state) {
    lookup_all(*finder, static_cast<size_t>(state.thread_index()),
               static_cast<size_t>(state.threads()));
  }
  // Item counts are summed over the threads, so each reports only its share.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tree().files.size() /
                                               static_cast<size_t>(state.threads())));
}
BENCHMARK(BM_FinderWarm)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
} // namespace torvane
