/*
 * Upper-cases UTF-8 text with an ICU case map that is opened once and then reused, and tests
 * single code points for the Alphabetic property.
 */
#include "lib/binding/case_mapping.h"

#include "util/check.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>

namespace torvane::binding {

std::string full_upper_case(std::string_view text) {
  // Initialized on the first call, once even when threads race, and left open afterwards.
  static const UCaseMap *const root = [] {
    UErrorCode error = U_ZERO_ERROR;
    UCaseMap *map = ucasemap_open("", 0, &error);
    if (U_FAILURE(error))
      TORVANE_FATAL("no case mapping of the root locale: {}", u_errorName(error));
    return map;
  }();
  // A character's upper case is at most three characters of four bytes.
  std::string upper(text.size() * 3 + 4, '\0');
  UErrorCode error = U_ZERO_ERROR;
  const int32_t n = ucasemap_utf8ToUpper(root, upper.data(), static_cast<int32_t>(upper.size()),
                                         text.data(), static_cast<int32_t>(text.size()), &error);
  if (U_FAILURE(error) || n < 0) return std::string(text);
  // Drops the slack: `ß` starts with a buffer of 10 bytes and keeps 2.
  upper.resize(static_cast<size_t>(n));
  return upper;
}

bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) != 0; }

} // namespace torvane::binding
