// Decoding and indexing of the three built-in stub archives, from the embedded bytes to a
// ready Bundle (what the first import of a process pays), plus the zstd step alone.

#include "stub_archives/bundle.h"
#include "stub_archives/embedded.h"
#include "stub_archives/third_party.h"
#include "stub_archives/typeshed_stdlib.h"

#include <benchmark/benchmark.h>

namespace torvane {
namespace {

void BM_DecompressStdlib(benchmark::State &state) {
  for (auto _ : state) {
    auto tar = decompress_zstd(embedded_stdlib_archive());
    benchmark::DoNotOptimize(tar);
  }
}
BENCHMARK(BM_DecompressStdlib)->Unit(benchmark::kMillisecond);

void BM_DecodeIndexStdlib(benchmark::State &state) {
  for (auto _ : state) {
    auto stdlib = BundledTypeshedStdlib::new_();
    if (!stdlib.ok()) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(stdlib);
  }
}
BENCHMARK(BM_DecodeIndexStdlib)->Unit(benchmark::kMillisecond);

void BM_DecodeIndexStubPackages(benchmark::State &state) {
  for (auto _ : state) {
    auto stubs = BundledThirdParty::new_();
    if (!stubs.ok()) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(stubs);
  }
}
BENCHMARK(BM_DecodeIndexStubPackages)->Unit(benchmark::kMillisecond);

void BM_DecodeIndexDistributions(benchmark::State &state) {
  for (auto _ : state) {
    auto stubs = BundledTypeshedThirdParty::new_();
    if (!stubs.ok()) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(stubs);
  }
}
BENCHMARK(BM_DecodeIndexDistributions)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace torvane
