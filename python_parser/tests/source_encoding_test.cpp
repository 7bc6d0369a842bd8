#include "python_parser/source_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::py {
namespace {

TEST(SourceEncoding, DeclarationsOfTheFirstTwoLines) {
  struct Case {
    std::string text;
    // The declared name; empty for none.
    std::string name;
  };
  const std::vector<Case> cases = {
      {"# -*- coding: latin-1 -*-\nx = 1\n", "latin-1"},
      {"# vim: set fileencoding=utf-8 :\n", "utf-8"},
      {"#!/usr/bin/python\n# coding: cp1252\n", "cp1252"},
      {"\n  # coding=euc_jp\n", "euc_jp"},
      {"#!/usr/bin/python\r\n# coding: koi8-r\r\n", "koi8-r"},
      {"\xEF\xBB\xBF# coding: utf-8\n", "utf-8"},
      // Only on a line of its own, on the second line only after a comment or a blank line,
      // never on the third.
      {"x = 1  # coding: latin-1\n", ""},
      {"import os\n# coding: latin-1\n", ""},
      {"#\n#\n# coding: latin-1\n", ""},
      {"# coding latin-1\n", ""},
      {"# coding:\n", ""},
      // The first `coding:` of the line counts, as in `encoding:`.
      {"# encoding: nope coding: ascii\n", "nope"},
      {"", ""},
  };
  for (const Case &c : cases) {
    std::optional<CodingDeclaration> found = find_coding_declaration(c.text);
    EXPECT_EQ(found ? std::string(found->name) : std::string(), c.name) << c.text;
    if (found) {
      EXPECT_EQ(c.text.substr(found->range.start, found->range.length()), c.name);
    }
  }
}

TEST(SourceEncoding, NamesPythonKnows) {
  for (const char *name : {"utf-8", "UTF8", "utf_8", "utf-8-sig", "u8", "cp65001"}) {
    EXPECT_TRUE(is_utf8_encoding_name(name)) << name;
    EXPECT_TRUE(is_known_encoding_name(name)) << name;
  }
  // After a byte-order mark only the interpreter's own spelling passes.
  for (const char *name : {"utf-8", "UTF_8", "utf-8-sig"}) EXPECT_TRUE(is_bom_encoding_name(name));
  for (const char *name : {"utf8", "latin-1"}) EXPECT_FALSE(is_bom_encoding_name(name)) << name;
  for (const char *name : {"latin-1", "iso-latin-1", "ISO8859_15", "cp1252", "euc_jp", "shift_jis",
                           "gb18030", "koi8_r", "mac_roman", "ascii"}) {
    EXPECT_FALSE(is_utf8_encoding_name(name)) << name;
    EXPECT_TRUE(is_known_encoding_name(name)) << name;
  }
  // No codec of that name, or one no source can be written in.
  for (const char *name : {"nonesuch", "utf-16", "utf-32-le"}) {
    EXPECT_FALSE(is_known_encoding_name(name)) << name;
  }
}

TEST(SourceEncoding, DecodingFollowsTheDeclaration) {
  auto decoded = [](std::string bytes) {
    Result<std::string> text = decode_python_source(std::move(bytes));
    return text.ok() ? *text : "<" + text.error().alternate() + ">";
  };
  EXPECT_EQ(decoded("s = 'caf\xC3\xA9'\n"), "s = 'caf\xC3\xA9'\n");
  EXPECT_EQ(decoded("s = 'caf\xE9'\n"), "<stream did not contain valid UTF-8>");
  EXPECT_EQ(decoded("# coding: latin-1\ns = 'caf\xE9'\n"),
            "# coding: latin-1\ns = 'caf\xC3\xA9'\n");
  EXPECT_EQ(decoded("# coding: utf-8\ns = '\xE9'\n"), "<stream did not contain valid UTF-8>");
  EXPECT_EQ(decoded("# coding: shift_jis\ns = '\x82\xA0'\n"),
            "# coding: shift_jis\ns = '\xE3\x81\x82'\n");
  // A byte-order mark makes the file UTF-8 whatever it declares (the parser reports it).
  EXPECT_EQ(decoded("\xEF\xBB\xBF# coding: latin-1\ns = '\xC3\xA9'\n"),
            "\xEF\xBB\xBF# coding: latin-1\ns = '\xC3\xA9'\n");
  EXPECT_NE(decoded("# coding: ascii\ns = '\xE9'\n").find("valid `ascii` text"), std::string::npos);
  EXPECT_EQ(decoded("# coding: nonesuch\ns = '\xE9'\n"), "# coding: nonesuch\n");
  EXPECT_EQ(decoded("# coding: nonesuch\r\ns = 1\n"), "# coding: nonesuch\r\ns = 1\n");
}

} // namespace
} // namespace torvane::py
