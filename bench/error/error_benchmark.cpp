// Benchmarks of the diagnostic hot paths: emitting into a collector and finishing it, and
// writing many records as JSON and as full text, on the calling thread and on a pool; full
// text of many errors on one long line.

#include "bench/peak_memory.h"
#include "lib/error/collector.h"
#include "lib/error/legacy.h"
#include "lib/error/output_support.h"
#include "lib/error/render.h"

#include <benchmark/benchmark.h>

#include <deque>

namespace torvane::error {
namespace {

ErrorKind kind(std::string_view name) { return *find_error_kind(name); }

Module big_module(size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += "value_" + std::to_string(i) + " = compute(1, 2)\n";
  return Module::new_(ModuleName::from_str("bench"), ModulePath::filesystem("/w/bench.py"),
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

struct Records {
  Module m = big_module(2000);
  std::deque<Error> errors;
  std::vector<CollectedDiagnostic> records;
  explicit Records(size_t n) {
    const LinedBuffer &buf = m.lined_buffer();
    for (size_t i = 0; i < n; ++i) {
      TextSize at = buf.line_start(LineNumber(static_cast<uint32_t>(i % 2000 + 1)));
      errors.push_back(Error::new_(m, {at, at + 8}, "Bad thing", {"detail"}, kind("bad-return")));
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

} // namespace
} // namespace torvane::error
