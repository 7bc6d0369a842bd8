// Benchmarks of the diagnostic hot paths: emitting into a collector and finishing it, and
// writing many records as JSON, as full text and as min-text (into memory and into a file,
// as a check's standard output redirected to one), on the calling thread and on a pool; every
// output format into a file; full text of many errors on one long line; aligning a baseline
// with a file's diagnostics.

#include "bench/peak_memory.h"
#include "lib/error/baseline.h"
#include "lib/error/collector.h"
#include "lib/error/legacy.h"
#include "lib/error/output.h"
#include "lib/error/output_support.h"
#include "lib/error/render.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <filesystem>
#include <unistd.h>

namespace torvane::error {
namespace {

ErrorKind kind(std::string_view name) { return *find_error_kind(name); }

Module big_module(size_t lines, const std::string &name = "bench") {
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += "value_" + std::to_string(i) + " = compute(1, 2)\n";
  return Module::new_(ModuleName::from_str(name), ModulePath::filesystem("/w/" + name + ".py"),
                      std::make_shared<const std::string>(std::move(text)));
}

void BM_EmitAndFinish(benchmark::State &state) {
  Module m = big_module(2000);
  const LinedBuffer &buf = m.lined_buffer();
  for (auto _ : state) {
    ErrorCollector c(m, ErrorStyle::Delayed);
    for (int64_t i = state.range(0) - 1; i >= 0; --i) {
      TextSize at = buf.line_start(LineNumber(static_cast<uint32_t>(i % 2000 + 1)));
      c.builder({at, at + 5}, kind("bad-argument-type"), "Argument `int` is not assignable")
          .with_detail("in call")
          .emit();
    }
    benchmark::DoNotOptimize(std::move(c).finish());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EmitAndFinish)->Arg(1000)->Arg(20000);

// `n` records in runs of one module each, `modules` of them (SymPy's 84,000 come from some
// 1,400 files).
struct Records {
  std::vector<Module> modules;
  Module m = big_module(2000);
  std::deque<Error> errors;
  std::vector<CollectedDiagnostic> records;
  explicit Records(size_t n, size_t module_count = 1) {
    for (size_t k = 1; k < module_count; ++k)
      modules.push_back(big_module(2000, "bench" + std::to_string(k)));
    modules.insert(modules.begin(), m);
    const size_t per_module = (n + module_count - 1) / module_count;
    for (size_t i = 0; i < n; ++i) {
      const Module &in = modules[i / per_module];
      const LinedBuffer &buf = in.lined_buffer();
      TextSize at = buf.line_start(LineNumber(static_cast<uint32_t>(i % 2000 + 1)));
      errors.push_back(Error::new_(in, {at, at + 8}, "Bad thing", {"detail"}, kind("bad-return")));
      records.push_back({&errors.back(), Severity::Error, BaselineStatus::NotConfigured});
    }
  }
};

void BM_WriteJson(benchmark::State &state) {
  Records r(static_cast<size_t>(state.range(0)));
  ThreadPool pool(state.range(1) > 1
                      ? std::optional(ThreadCount::fixed(static_cast<size_t>(state.range(1))))
                      : std::nullopt);
  set_output_pool(&pool);
  for (auto _ : state) {
    StringWriter w;
    (void)LegacyErrors::write_json(w, "/w", r.records);
    benchmark::DoNotOptimize(w.text());
  }
  set_output_pool(nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteJson)->Args({20000, 1})->Args({20000, 4});

void BM_WriteFullText(benchmark::State &state) {
  Records r(static_cast<size_t>(state.range(0)));
  ThreadPool pool(state.range(1) > 1
                      ? std::optional(ThreadCount::fixed(static_cast<size_t>(state.range(1))))
                      : std::nullopt);
  set_output_pool(&pool);
  for (auto _ : state) {
    StringWriter w;
    ErrorRenderer renderer(w, false);
    (void)renderer.write_all(r.records, "/w", true);
    benchmark::DoNotOptimize(w.text());
  }
  set_output_pool(nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteFullText)->Args({5000, 1})->Args({5000, 4});

std::optional<ThreadCount> pool_threads(int64_t threads) {
  if (threads <= 1) return std::nullopt;
  return ThreadCount::fixed(static_cast<size_t>(threads));
}

// SymPy's check shows about 84,000 records, one line each.
void BM_WriteMinText(benchmark::State &state) {
  Records r(static_cast<size_t>(state.range(0)));
  ThreadPool pool(pool_threads(state.range(1)));
  set_output_pool(&pool);
  for (auto _ : state) {
    StringWriter w;
    ErrorRenderer renderer(w, false);
    (void)renderer.write_all(r.records, "/w", false);
    benchmark::DoNotOptimize(w.text());
  }
  set_output_pool(nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteMinText)->Args({84000, 1})->Args({84000, 8})->UseRealTime();

// The same into a file, with its system calls: the file is written aside and renamed over the
// last one.
void BM_WriteMinTextFile(benchmark::State &state) {
  Records r(static_cast<size_t>(state.range(0)));
  ThreadPool pool(pool_threads(state.range(1)));
  set_output_pool(&pool);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("torvane-bench-min-text-" + std::to_string(::getpid()));
  for (auto _ : state) {
    Status written = write_errors_to_file(OutputFormat::MinText, path, "", "/w", r.records);
    if (!written.ok()) state.SkipWithError("the file could not be written");
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  set_output_pool(nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteMinTextFile)->Args({84000, 1})->Args({84000, 8})->UseRealTime();

// Every output format of SymPy's 84,000 records (from 1,400 files) into a file as `-o FORMAT:FILE`
// writes it (aside, then renamed over the last one), on one thread and on a pool: the first
// argument is the format's place in `all_output_formats`, its name the benchmark's label.
void BM_WriteFormatFile(benchmark::State &state) {
  const OutputFormat format = all_output_formats()[static_cast<size_t>(state.range(0))];
  Records r(static_cast<size_t>(state.range(1)), 1400);
  ThreadPool pool(pool_threads(state.range(2)));
  set_output_pool(&pool);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("torvane-bench-format-" + std::to_string(::getpid()));
  for (auto _ : state) {
    Status written = write_errors_to_file(format, path, "1.0", "/w", r.records);
    if (!written.ok()) state.SkipWithError("the file could not be written");
  }
  std::error_code ec;
  state.counters["output_MB"] =
      static_cast<double>(std::filesystem::file_size(path, ec)) / (1024.0 * 1024.0);
  std::filesystem::remove(path, ec);
  set_output_pool(nullptr);
  state.SetLabel(std::string(to_name(format)));
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
void format_file_args(benchmark::internal::Benchmark *b) {
  for (size_t f = 0; f < all_output_formats().size(); ++f) {
    if (all_output_formats()[f] == OutputFormat::OmitErrors) continue;
    for (int64_t threads : {1, 8}) b->Args({static_cast<int64_t>(f), 84000, threads});
  }
}
BENCHMARK(BM_WriteFormatFile)
    ->Apply(format_file_args)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One line of N statements (`x0 = 0; x1 = 1; ...`, 800 KB at N = 60,000) with an error on every
// hundredth, written in full text: each error draws its part of the line, so the text written
// grows with N, not with N times the line. `output_MB` is the size of the text.
void BM_WriteFullTextOneLongLine(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string text;
  std::vector<std::pair<TextSize, TextSize>> marks;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += "; ";
    const std::string statement = "x" + std::to_string(i) + " = " + std::to_string(i);
    if (i % 100 == 0) {
      const auto at = static_cast<TextSize>(text.size());
      marks.emplace_back(at, at + static_cast<TextSize>(statement.size()));
    }
    text += statement;
  }
  text += "\n";
  Module m = Module::new_(ModuleName::from_str("bench"), ModulePath::filesystem("/w/line.py"),
                          std::make_shared<const std::string>(std::move(text)));
  std::deque<Error> errors;
  std::vector<CollectedDiagnostic> records;
  for (const auto &[from, to] : marks) {
    errors.push_back(Error::new_(m, {from, to}, "Bad thing", {}, kind("bad-assignment")));
    records.push_back({&errors.back(), Severity::Error, BaselineStatus::NotConfigured});
  }
  size_t written = 0;
  for (auto _ : state) {
    StringWriter w;
    ErrorRenderer renderer(w, false);
    (void)renderer.write_all(records, "/w", true);
    written = w.text().size();
    benchmark::DoNotOptimize(w.text());
  }
  state.counters["output_MB"] = static_cast<double>(written) / (1024.0 * 1024.0);
  state.counters["peak_MB"] = bench::peak_mb();
}
BENCHMARK(BM_WriteFullTextOneLongLine)
    ->Arg(15000)
    ->Arg(30000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond);

// Aligning a file's N baseline rows with its N diagnostics when every other one changed (a
// reformatted file in `column-ordered` mode): the shortest edit script has N edits, the worst
// case for the diff's time and for its memory. `peak_MB` is the process's peak.
void BM_BaselineAlign(benchmark::State &state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  std::vector<BaselineKey> rows, diags;
  for (uint32_t i = 0; i < n; ++i) {
    rows.push_back(BaselineKey{"/w/a.py", "bad-assignment", BaselineKey::Column{i}});
    diags.push_back(
        BaselineKey{"/w/a.py", "bad-assignment", BaselineKey::Column{i % 2 == 0 ? i : n + i}});
  }
  for (auto _ : state) {
    auto matched = align(rows, diags);
    benchmark::DoNotOptimize(matched);
  }
  state.counters["peak_MB"] = bench::peak_mb();
}
BENCHMARK(BM_BaselineAlign)->Arg(2000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace torvane::error
