/*
 * Takes the width and the second byte's allowed range from the lead byte, then checks the
 * following bytes in order and stops at the first one missing or out of range.
 */
#include "util/utf8.h"

namespace torvane {

// `at` must be less than `bytes.size()`, since the lead byte is read unchecked.
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {1, true, false};
  std::size_t width = 0;
  // The second byte's range is narrower after these leads: it rules out overlong forms,
  // surrogates and values past U+10FFFF.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {1, false, false};
  }
  for (std::size_t k = 1; k < width; ++k) {
    // F0 9F 98 ends at k = 3, giving length 3 and `cut_off`.
    if (at + k >= bytes.size()) return {k, false, true};
    const auto byte = static_cast<unsigned char>(bytes[at + k]);
    const unsigned char low = k == 1 ? second_low : 0x80;
    const unsigned char high = k == 1 ? second_high : 0xBF;
    // The offending byte is not counted: E2 82 28 fails at k = 2, so length is 2 and 28 can start
    // the next sequence.
    if (byte < low || byte > high) return {k, false, false};
  }
  return {width, true, false};
}

} // namespace torvane
