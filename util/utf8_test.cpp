#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace torvane {
namespace {

// Each case reads the sequence at offset 0; an ill-formed one is as long as its valid prefix.
TEST(Utf8SequenceAt, MeasuresWellFormedSequencesAndMaximalSubparts) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
    bool well_formed;
    bool cut_off;
  };
  const Case cases[] = {
      {"a", 1, true, false},
      {"\xC3\xA9", 2, true, false},
      {"\xE2\x82\xAC", 3, true, false},
      {"\xF0\x9F\x98\x80", 4, true, false},
      {"\xF4\x8F\xBF\xBF", 4, true, false},  // U+10FFFF
      {"\x80", 1, false, false},             // a lone continuation byte
      {"\xC0\xAF", 1, false, false},         // an overlong lead never starts a sequence
      {"\xE0\x80\x80", 1, false, false},     // overlong three-byte form
      {"\xED\xA0\x80", 1, false, false},     // a surrogate
      {"\xF4\x90\x80\x80", 1, false, false}, // past U+10FFFF
      {"\xF5\x80", 1, false, false},
      {"\xE2\x82(", 2, false, false},
      {"\xF0\x9F\x98", 3, false, true},
      {"\xC3", 1, false, true},
  };
  for (const Case &c : cases) {
    const Utf8Sequence sequence = utf8_sequence_at(c.bytes, 0);
    EXPECT_EQ(sequence.length, c.length) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(sequence.well_formed, c.well_formed) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(sequence.cut_off, c.cut_off) << ::testing::PrintToString(c.bytes);
  }
}

} // namespace
} // namespace torvane
