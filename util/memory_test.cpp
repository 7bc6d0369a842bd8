/*
 * Covers the wording of byte counts, the folding of peaks and a live measurement of the test
 * process, including that stopping a trace freezes its peak.
 */
#include "util/memory.h"

#include <gtest/gtest.h>

#include <limits>

namespace torvane {
namespace {

TEST(Bytes, Texts) {
  struct Case {
    uint64_t n;
    const char *want;
  };
  // The cases sit on both sides of each unit step. 1048575 is one byte short of a MiB and rounds
  // up within KiB, and 1500000000 / 2^30 is about 1.397, shown as 1.4.
  for (const Case &c :
       {Case{0, "0 B"}, Case{1, "1 B"}, Case{1023, "1023 B"}, Case{1024, "1 KiB"},
        Case{1536, "1.5 KiB"}, Case{1048575, "1024 KiB"}, Case{1048576, "1 MiB"},
        Case{1500000000, "1.4 GiB"}, Case{std::numeric_limits<uint64_t>::max(), "16 EiB"}}) {
    EXPECT_EQ(Bytes{c.n}.to_string(), c.want) << c.n;
  }
  EXPECT_EQ(fmt::format("{}", Bytes{10485760}), "10 MiB");
}

TEST(MemoryUsage, DisplayAndFold) {
  EXPECT_EQ(MemoryUsage{}.to_string(), "unknown");
  MemoryUsage five{uint64_t{5} << 30, std::nullopt, std::nullopt};
  EXPECT_EQ(five.to_string(), "physical 5 GiB");
  MemoryUsage all{1024, 2048, 1};
  EXPECT_EQ(fmt::format("{}", all), "physical 1 KiB, allocated 2 KiB, active 1 B");

  MemoryUsage peak{};
  // Folding into an empty peak takes over the count; the smaller 50 afterwards must not replace
  // the 100.
  peak.fold(MemoryUsage{100, std::nullopt, std::nullopt});
  peak.fold(MemoryUsage{}); // an unsuccessful measurement changes nothing
  peak.fold(MemoryUsage{50, std::nullopt, std::nullopt});
  EXPECT_EQ(peak.physical, 100u);
  EXPECT_FALSE(peak.allocated);
}

TEST(MemoryUsage, MeasuresTheResidentSize) {
  MemoryUsage now = MemoryUsage::now();
  ASSERT_TRUE(now.physical);
  EXPECT_GT(*now.physical, 0u);
  EXPECT_FALSE(now.allocated);
}

TEST(MemoryUsageTrace, PeakStartsAtTheFirstMeasurementAndStopIsIdempotent) {
  MemoryUsageTrace trace = MemoryUsageTrace::start();
  MemoryUsage first = trace.peak();
  ASSERT_TRUE(first.physical);
  trace.stop();
  MemoryUsage after = trace.peak();
  // Only a lower bound can be tested, as the resident size may grow between the two measurements.
  EXPECT_GE(*after.physical, *first.physical);
  trace.stop();
  // Equality would break if the second stop() measured again or the sampler still added to the
  // peak.
  EXPECT_EQ(trace.peak(), after);
}

} // namespace
} // namespace torvane
