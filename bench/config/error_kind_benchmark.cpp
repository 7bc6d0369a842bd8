// Lookups that run once per diagnostic or per suppression code: name to kind (configuration keys,
// suppression comments), kind to name (every output) and the configured severity of a kind.

#include "config/error.h"
#include "config/error_kind.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace torvane {
namespace {

void BM_FindErrorKind(benchmark::State &state) {
  std::vector<std::string> names;
  for (ErrorKind kind : all_error_kinds()) names.emplace_back(to_name(kind));
  names.emplace_back("not-a-kind");
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_error_kind(names[at]));
    at = at + 1 == names.size() ? 0 : at + 1;
  }
}
BENCHMARK(BM_FindErrorKind);

void BM_ToName(benchmark::State &state) {
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(to_name(static_cast<ErrorKind>(at)));
    at = at + 1 == kErrorKindCount ? 0 : at + 1;
  }
}
BENCHMARK(BM_ToName);

// A preset-like map: every third kind set, so lookups mix own entries, aliases, parents and
// defaults.
void BM_ConfiguredSeverity(benchmark::State &state) {
  ErrorDisplayConfig config;
  for (ErrorKind kind : all_error_kinds()) {
    if (index_of(kind) % 3 == 0) config.insert(kind, Severity::Warn);
  }
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(config.severity(static_cast<ErrorKind>(at)));
    at = at + 1 == kErrorKindCount ? 0 : at + 1;
  }
}
BENCHMARK(BM_ConfiguredSeverity);

} // namespace
} // namespace torvane
