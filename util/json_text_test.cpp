// Strings written straight as JSON text must be the bytes the JSON library prints: escapes,
// non-ASCII text and bad UTF-8 (replaced) included.

#include "util/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace torvane {
namespace {

std::string library_form(std::string_view text) {
  return nlohmann::ordered_json(std::string(text))
      .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(JsonText, StringsAsTheJsonLibraryPrintsThem) {
  using namespace std::string_view_literals;
  for (std::string_view text :
       {""sv, "plain"sv, "q\"uote\\back"sv, "\b\f\n\r\t"sv, "\0\x01\x1f\x7f"sv, "{\"key\":"sv,
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"sv, "\xc3"sv,
        "a\xff"
        "b"sv,
        "\xc0\xaf"sv, "\xed\xa0\x80"sv, "\xf4\x90\x80\x80"sv, "\xe2\x82"sv,
        "x\xe2\x82\xac"
        "y\x80"sv}) {
    std::string out = "[";
    append_json_string(out, text);
    EXPECT_EQ(out, "[" + library_form(text)) << ::testing::PrintToString(std::string(text));
  }
}

// Plain text is scanned a word at a time: a byte to escape, a non-ASCII character or a bad
// byte is found wherever it falls in a word, and next to a byte that looks like it, both by the
// writer and by the test for text written as it is.
TEST(JsonText, SpecialBytesAtEveryPlaceOfAWord) {
  using namespace std::string_view_literals;
  for (std::string_view special :
       {"\""sv, "\\"sv, "\x1f"sv, "\0"sv, "\n"sv, "\x7f"sv, "!"sv, "#"sv, "["sv, "]"sv,
        "\x21\x1f"sv, "\xc3\xa9"sv, "\xe2\x82\xac"sv, "\xff"sv, "\xc3"sv}) {
    for (size_t at = 0; at < 20; ++at) {
      std::string text(24, 'a');
      text.replace(at, special.size(), special);
      std::string out;
      append_json_string(out, text);
      EXPECT_EQ(out, library_form(text)) << ::testing::PrintToString(text);
      bool plain = true;
      for (unsigned char c : text) plain = plain && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
      EXPECT_EQ(is_plain_json_text(text), plain) << ::testing::PrintToString(text);
    }
  }
}

// TOML's basic strings take JSON's escapes, with DEL escaped and the \u escapes in upper case,
// wherever the byte falls in a word.
TEST(JsonText, TomlBasicStrings) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  const Case cases[] = {
      {""sv, R"("")"sv},
      {"plain"sv, R"("plain")"sv},
      {"q\"uote\\back"sv, R"("q\"uote\\back")"sv},
      {"\b\f\n\r\t"sv, R"("\b\f\n\r\t")"sv},
      {"\0\x01\x1f\x7f"sv, R"("\u0000\u0001\u001F\u007F")"sv},
      {"caf\xc3\xa9"sv, "\"caf\xc3\xa9\""sv},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(toml_quoted(c.text), c.quoted) << ::testing::PrintToString(std::string(c.text));
  }
  for (size_t at = 0; at < 20; ++at) {
    std::string text(24, 'a');
    text[at] = '\x7f';
    std::string expected = "\"" + text + "\"";
    expected.replace(at + 1, 1, "\\u007F");
    EXPECT_EQ(toml_quoted(text), expected) << at;
  }
}

} // namespace
} // namespace torvane
