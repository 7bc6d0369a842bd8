/*
 * Turns a field name into a PascalCase, camelCase or snake_case alias, with `generate` choosing
 * the conversion. Each conversion decodes the UTF-8 name into code points, works on that vector
 * and encodes the result, so neighbour tests see whole characters rather than bytes. Pascal and
 * camel case share `pascal_chars`, and camel case then lowers one character of its result; snake
 * case has its own single pass. Word starts are judged by Unicode letters, while underscores are
 * added or dropped by ASCII tests alone. Nothing is kept between calls.
 */
#include "lib/binding/pydantic.h"

#include "lib/binding/case_mapping.h"

#include <utf8proc.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace torvane::binding {

namespace {

// A character takes at least one byte, so the byte count reserved here is an upper bound on the
// length of the result.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  const auto *p = reinterpret_cast<const utf8proc_uint8_t *>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t c;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    // `utf8proc_iterate` returns a negative error code on a bad sequence. Stepping over exactly
    // one byte keeps the loop moving and lets decoding resume at the next byte: `a`, 0xFF, `b`
    // gives three code points, with U+FFFD in the middle.
    if (n <= 0) {
      // Not UTF-8: keep the byte as a replacement character rather than lose it.
      c = 0xFFFD;
      n = 1;
    }
    out.push_back(static_cast<char32_t>(c));
    p += n;
    left -= n;
  }
  return out;
}

void encode(char32_t c, std::string &out) {
  // Four bytes hold the longest UTF-8 form of a code point, and `utf8proc_encode_char` writes no
  // terminator, so the append relies on the returned width.
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t w = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(w));
}

bool ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool ascii_letter(char32_t c) { return ascii_upper(c) || ascii_lower(c); }

// The characters that are alphabetic without being letters by category (Other_Alphabetic of
// the Unicode character database, version 15.0): vowel signs and other combining marks of the
// scripts that write vowels as marks, and the circled Latin letters. Ranges, ascending.
struct CodeRange {
  char32_t first;
  // Inclusive, so a lone character is written with `last` equal to `first`.
  char32_t last;
};
// `is_letter` searches this table by bisection, so the entries must stay sorted by `first` and
// must not overlap; an entry out of place could hide others from the search.
constexpr CodeRange kOtherAlphabetic[] = {
    {0x0345, 0x0345},   {0x05B0, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A},   {0x064B, 0x0657},
    {0x0659, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06DC},   {0x06E1, 0x06E4},
    {0x06E7, 0x06E8},   {0x06ED, 0x06ED},   {0x0711, 0x0711},   {0x0730, 0x073F},
    {0x07A6, 0x07B0},   {0x0816, 0x0817},   {0x081B, 0x0823},   {0x0825, 0x0827},
    {0x0829, 0x082C},   {0x08D4, 0x08DF},   {0x08E3, 0x08E9},   {0x08F0, 0x0903},
    {0x093A, 0x093B},   {0x093E, 0x094C},   {0x094E, 0x094F},   {0x0955, 0x0957},
    {0x0962, 0x0963},   {0x0981, 0x0983},   {0x09BE, 0x09C4},   {0x09C7, 0x09C8},
    {0x09CB, 0x09CC},   {0x09D7, 0x09D7},   {0x09E2, 0x09E3},   {0x0A01, 0x0A03},
    {0x0A3E, 0x0A42},   {0x0A47, 0x0A48},   {0x0A4B, 0x0A4C},   {0x0A51, 0x0A51},
    {0x0A70, 0x0A71},   {0x0A75, 0x0A75},   {0x0A81, 0x0A83},   {0x0ABE, 0x0AC5},
    {0x0AC7, 0x0AC9},   {0x0ACB, 0x0ACC},   {0x0AE2, 0x0AE3},   {0x0AFA, 0x0AFC},
    {0x0B01, 0x0B03},   {0x0B3E, 0x0B44},   {0x0B47, 0x0B48},   {0x0B4B, 0x0B4C},
    {0x0B56, 0x0B57},   {0x0B62, 0x0B63},   {0x0B82, 0x0B82},   {0x0BBE, 0x0BC2},
    {0x0BC6, 0x0BC8},   {0x0BCA, 0x0BCC},   {0x0BD7, 0x0BD7},   {0x0C00, 0x0C04},
    {0x0C3E, 0x0C44},   {0x0C46, 0x0C48},   {0x0C4A, 0x0C4C},   {0x0C55, 0x0C56},
    {0x0C62, 0x0C63},   {0x0C81, 0x0C83},   {0x0CBE, 0x0CC4},   {0x0CC6, 0x0CC8},
    {0x0CCA, 0x0CCC},   {0x0CD5, 0x0CD6},   {0x0CE2, 0x0CE3},   {0x0CF3, 0x0CF3},
    {0x0D00, 0x0D03},   {0x0D3E, 0x0D44},   {0x0D46, 0x0D48},   {0x0D4A, 0x0D4C},
    {0x0D57, 0x0D57},   {0x0D62, 0x0D63},   {0x0D81, 0x0D83},   {0x0DCF, 0x0DD4},
    {0x0DD6, 0x0DD6},   {0x0DD8, 0x0DDF},   {0x0DF2, 0x0DF3},   {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A},   {0x0E4D, 0x0E4D},   {0x0EB1, 0x0EB1},   {0x0EB4, 0x0EB9},
    {0x0EBB, 0x0EBC},   {0x0ECD, 0x0ECD},   {0x0F71, 0x0F83},   {0x0F8D, 0x0F97},
    {0x0F99, 0x0FBC},   {0x102B, 0x1036},   {0x1038, 0x1038},   {0x103B, 0x103E},
    {0x1056, 0x1059},   {0x105E, 0x1060},   {0x1062, 0x1064},   {0x1067, 0x106D},
    {0x1071, 0x1074},   {0x1082, 0x108D},   {0x108F, 0x108F},   {0x109A, 0x109D},
    {0x1712, 0x1713},   {0x1732, 0x1733},   {0x1752, 0x1753},   {0x1772, 0x1773},
    {0x17B6, 0x17C8},   {0x1885, 0x1886},   {0x18A9, 0x18A9},   {0x1920, 0x192B},
    {0x1930, 0x1938},   {0x1A17, 0x1A1B},   {0x1A55, 0x1A5E},   {0x1A61, 0x1A74},
    {0x1ABF, 0x1AC0},   {0x1ACC, 0x1ACE},   {0x1B00, 0x1B04},   {0x1B35, 0x1B43},
    {0x1B80, 0x1B82},   {0x1BA1, 0x1BA9},   {0x1BAC, 0x1BAD},   {0x1BE7, 0x1BF1},
    {0x1C24, 0x1C36},   {0x1DE7, 0x1DF4},   {0x24B6, 0x24E9},   {0x2DE0, 0x2DFF},
    {0xA674, 0xA67B},   {0xA69E, 0xA69F},   {0xA802, 0xA802},   {0xA80B, 0xA80B},
    {0xA823, 0xA827},   {0xA880, 0xA881},   {0xA8B4, 0xA8C3},   {0xA8C5, 0xA8C5},
    {0xA8FF, 0xA8FF},   {0xA926, 0xA92A},   {0xA947, 0xA952},   {0xA980, 0xA983},
    {0xA9B4, 0xA9BF},   {0xA9E5, 0xA9E5},   {0xAA29, 0xAA36},   {0xAA43, 0xAA43},
    {0xAA4C, 0xAA4D},   {0xAA7B, 0xAA7D},   {0xAAB0, 0xAAB0},   {0xAAB2, 0xAAB4},
    {0xAAB7, 0xAAB8},   {0xAABE, 0xAABE},   {0xAAEB, 0xAAEF},   {0xAAF5, 0xAAF5},
    {0xABE3, 0xABEA},   {0xFB1E, 0xFB1E},   {0x10376, 0x1037A}, {0x10A01, 0x10A03},
    {0x10A05, 0x10A06}, {0x10A0C, 0x10A0F}, {0x10D24, 0x10D27}, {0x10EAB, 0x10EAC},
    {0x11000, 0x11002}, {0x11038, 0x11045}, {0x11073, 0x11074}, {0x11080, 0x11082},
    {0x110B0, 0x110B8}, {0x110C2, 0x110C2}, {0x11100, 0x11102}, {0x11127, 0x11132},
    {0x11145, 0x11146}, {0x11180, 0x11182}, {0x111B3, 0x111BF}, {0x111CE, 0x111CF},
    {0x1122C, 0x11234}, {0x11237, 0x11237}, {0x1123E, 0x1123E}, {0x11241, 0x11241},
    {0x112DF, 0x112E8}, {0x11300, 0x11303}, {0x1133E, 0x11344}, {0x11347, 0x11348},
    {0x1134B, 0x1134C}, {0x11357, 0x11357}, {0x11362, 0x11363}, {0x11435, 0x11441},
    {0x11443, 0x11445}, {0x114B0, 0x114C1}, {0x115AF, 0x115B5}, {0x115B8, 0x115BE},
    {0x115DC, 0x115DD}, {0x11630, 0x1163E}, {0x11640, 0x11640}, {0x116AB, 0x116B5},
    {0x1171D, 0x1172A}, {0x1182C, 0x11838}, {0x11930, 0x11935}, {0x11937, 0x11938},
    {0x1193B, 0x1193C}, {0x11940, 0x11940}, {0x11942, 0x11942}, {0x119D1, 0x119D7},
    {0x119DA, 0x119DF}, {0x119E4, 0x119E4}, {0x11A01, 0x11A0A}, {0x11A35, 0x11A39},
    {0x11A3B, 0x11A3E}, {0x11A51, 0x11A5B}, {0x11A8A, 0x11A97}, {0x11C2F, 0x11C36},
    {0x11C38, 0x11C3E}, {0x11C92, 0x11CA7}, {0x11CA9, 0x11CB6}, {0x11D31, 0x11D36},
    {0x11D3A, 0x11D3A}, {0x11D3C, 0x11D3D}, {0x11D3F, 0x11D41}, {0x11D43, 0x11D43},
    {0x11D47, 0x11D47}, {0x11D8A, 0x11D8E}, {0x11D90, 0x11D91}, {0x11D93, 0x11D96},
    {0x11EF3, 0x11EF6}, {0x11F00, 0x11F01}, {0x11F03, 0x11F03}, {0x11F34, 0x11F3A},
    {0x11F3E, 0x11F40}, {0x16F4F, 0x16F4F}, {0x16F51, 0x16F87}, {0x16F8F, 0x16F92},
    {0x16FF0, 0x16FF1}, {0x1BC9E, 0x1BC9E}, {0x1E000, 0x1E006}, {0x1E008, 0x1E018},
    {0x1E01B, 0x1E021}, {0x1E023, 0x1E024}, {0x1E026, 0x1E02A}, {0x1E08F, 0x1E08F},
    {0x1E947, 0x1E947}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169}, {0x1F170, 0x1F189},
};

// Decides where words begin for `pascal_chars`. Combining vowel signs have to count as letters
// here, or the letter after one would be taken for a new word and upper-cased.
bool is_letter(char32_t c) {
  if (c < 0x80) return ascii_letter(c);
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
  case UTF8PROC_CATEGORY_LU:
  case UTF8PROC_CATEGORY_LL:
  case UTF8PROC_CATEGORY_LT:
  case UTF8PROC_CATEGORY_LM:
  case UTF8PROC_CATEGORY_LO:
  // Letter numbers, such as the Roman numeral characters, count as letters too, unlike decimal
  // digits.
  case UTF8PROC_CATEGORY_NL:
    return true;
  default:
    break;
  }
  // Finds the first range that starts after `c`; the range before it is then the one candidate
  // that can contain `c`. For U+05BE the search stops at 0x05BF, and the previous range ends at
  // 0x05BD, so the answer is false. A character below 0x0345 gets the beginning of the table,
  // which has no previous range, hence the test before `std::prev`.
  const CodeRange *r =
      std::upper_bound(std::begin(kOtherAlphabetic), std::end(kOtherAlphabetic), c,
                       [](char32_t x, const CodeRange &range) { return x < range.first; });
  return r != std::begin(kOtherAlphabetic) && c <= std::prev(r)->last;
}

// The full upper case (a character may become several).
void push_upper(char32_t c, std::vector<char32_t> &out) {
  // ASCII letters differ from their other case by 32, so common names skip the round trip through
  // UTF-8 text.
  if (c < 0x80) {
    out.push_back(ascii_lower(c) ? c - 32 : c);
    return;
  }
  // The mapping works on text, so the character is encoded by itself and the result decoded again.
  // Looping over that result keeps expansions whole, as when `ß` becomes `SS`.
  std::string text;
  encode(c, text);
  for (char32_t u : decode(full_upper_case(text))) out.push_back(u);
}

void push_lower(char32_t c, std::vector<char32_t> &out) {
  // The full lower case of this character is two code points, `i` and a combining dot above, which
  // `utf8proc_tolower` cannot express because it returns a single one.
  if (c == 0x0130) { // capital I with dot above
    out.insert(out.end(), {U'i', 0x0307});
    return;
  }
  if (c < 0x80) {
    out.push_back(ascii_upper(c) ? c + 32 : c);
    return;
  }
  out.push_back(static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
}

// Works in two passes: the first capitalises words into `words`, the second copies them to `out`
// without the joining underscores. `foo_bar2baz` becomes `Foo_Bar2Baz` and then `FooBar2Baz`. The
// passes cannot be swapped, since the second recognises a word start by the capital that the first
// has put there.
std::vector<char32_t> pascal_chars(std::string_view name) {
  std::vector<char32_t> in = decode(name);
  std::vector<char32_t> words;
  words.reserve(in.size());
  bool after_letter = false;
  for (char32_t c : in) {
    if (is_letter(c)) {
      // Letters after the first of a run are lowered, so capitals inside a word are lost:
      // `HTTPServer` becomes `Httpserver`.
      if (after_letter) {
        push_lower(c, words);
      } else {
        push_upper(c, words);
      }
      after_letter = true;
    } else {
      words.push_back(c);
      // Any non-letter ends the word, digits included, which is why the `b` in `2baz` is
      // capitalised.
      after_letter = false;
    }
  }
  std::vector<char32_t> out;
  out.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    char32_t c = words[i];
    // An underscore at either end of the name has a neighbour on one side only and is kept, so
    // `_foo` gives `_Foo`. The bounds tests also guard the two reads below.
    if (i > 0 && c == U'_' && i + 1 < words.size()) {
      char32_t before = words[i - 1];
      char32_t after = words[i + 1];
      // Both neighbours come from `words`, not from `out`, so dropping one underscore does not
      // affect the next test. In `Foo__Bar` each underscore has the other as a neighbour, so both
      // stay. A non-ASCII neighbour also keeps the underscore: `é_b` gives `É_B`.
      if ((ascii_letter(before) || ascii_digit(before)) &&
          (ascii_upper(after) || ascii_digit(after))) {
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::string encode_all(const std::vector<char32_t> &chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) encode(c, out);
  return out;
}

} // namespace

std::string to_pascal(std::string_view name) { return encode_all(pascal_chars(name)); }

std::string to_camel(std::string_view name) {
  std::vector<char32_t> chars = pascal_chars(name);
  std::vector<char32_t> out;
  out.reserve(chars.size());
  bool lowered = false;
  for (char32_t c : chars) {
    // Leading underscores are passed over, so `_foo_bar` becomes `_fooBar`. The first other
    // character uses up the lowering even if it is a digit: `1foo` gives `1Foo`.
    if (!lowered && c != U'_') {
      push_lower(c, out);
      lowered = true;
    } else {
      out.push_back(c);
    }
  }
  return encode_all(out);
}

// Looks at each character with its neighbours in the undecorated input `in`, because `out` is
// already lowered and has lost the case boundaries. `HTTPServer2` becomes `http_server_2`: the
// first underscore comes from `P`, `S`, `e`, the second from the digit after `r`.
std::string to_snake(std::string_view name) {
  std::vector<char32_t> in = decode(name);
  std::vector<char32_t> out;
  out.reserve(in.size() + in.size() / 2);
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (i > 0) {
      char32_t p = in[i - 1];
      bool has_next = i + 1 < in.size();
      // Zero stands for a missing next character and fails every ASCII test.
      char32_t q = has_next ? in[i + 1] : 0;
      // The first test splits a run of capitals before its last one when a lower-case letter
      // follows. The others split at lower to upper, digit to upper and letter to digit. A digit
      // followed by a lower-case letter is no boundary, so `2x` stays `2x` while `v2X` gives
      // `v_2_x`. An underscore already present matches no test as the previous character, so
      // `foo_Bar` does not get a second one.
      bool underscore = (ascii_upper(p) && ascii_upper(c) && has_next && ascii_lower(q)) ||
                        (ascii_upper(c) && ascii_lower(p)) || (ascii_upper(c) && ascii_digit(p)) ||
                        (ascii_digit(c) && ascii_letter(p));
      if (underscore && c != U'-') out.push_back(U'_');
    }
    if (c == U'-') {
      out.push_back(U'_');
    } else {
      push_lower(c, out);
    }
  }
  return encode_all(out);
}

std::string generate(PydanticAliasGenerator g, std::string_view name) {
  switch (g) {
  case PydanticAliasGenerator::ToCamel:
    return to_camel(name);
  case PydanticAliasGenerator::ToPascal:
    return to_pascal(name);
  case PydanticAliasGenerator::ToSnake:
    return to_snake(name);
  }
  // Reached for a value that none of the cases names; the field name then serves as its own alias.
  return std::string(name);
}

} // namespace torvane::binding
