// What start-up pays for the interpreter's facts: asking the interpreter (Debian's python3
// running the query script), against reading the answer an earlier run kept (the entry's key
// checked, its directories' stamps taken, the answer read). The kept answer is the warm start
// of a project whose interpreter is unchanged. Skipped where /usr/bin/python3 is missing.

#include "config/environment.h"
#include "config/interpreter_cache.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace torvane {
namespace {

namespace fs = std::filesystem;

const fs::path kPython = "/usr/bin/python3";

// A cache directory of the benchmark's own, so that the user's is never touched.
class CacheHome {
public:
  CacheHome() {
    std::string pattern = (fs::temp_directory_path() / "torvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    ::setenv("XDG_CACHE_HOME", root_.c_str(), 1);
  }
  ~CacheHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path &root() const { return root_; }
  CacheHome(const CacheHome &) = delete;
  CacheHome &operator=(const CacheHome &) = delete;

private:
  fs::path root_;
};

void BM_AskTheInterpreter(benchmark::State &state) {
  if (!fs::exists(kPython)) {
    state.SkipWithError("no /usr/bin/python3");
    return;
  }
  CacheHome home;
  int64_t n = 0;
  for (auto _ : state) {
    // A new link to the interpreter each time, so that neither cache knows it.
    state.PauseTiming();
    const fs::path link = home.root() / ("python" + std::to_string(++n));
    std::error_code ec;
    fs::create_symlink(kPython, link, ec);
    state.ResumeTiming();
    benchmark::DoNotOptimize(PythonEnvironment::get_interpreter_env(link));
  }
}
BENCHMARK(BM_AskTheInterpreter)->Unit(benchmark::kMillisecond);

void BM_ReadTheKeptAnswer(benchmark::State &state) {
  if (!fs::exists(kPython)) {
    state.SkipWithError("no /usr/bin/python3");
    return;
  }
  CacheHome home;
  // Kept here whether or not this process has asked before (the query is cached per process).
  keep_interpreter_env(kPython, PythonEnvironment::get_interpreter_env(kPython).first);
  if (!load_kept_interpreter_env(kPython)) {
    state.SkipWithError("the answer was not kept");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(load_kept_interpreter_env(kPython));
}
BENCHMARK(BM_ReadTheKeptAnswer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace torvane
