// File: lsp_messages/codec_test.cpp
//
// The encoding rules, through the small shared structures.

#include "lsp_messages/basic.h"

#include <gtest/gtest.h>

namespace torvane::lsp_types {
namespace {

template <typename T> std::string read_failure(std::string_view text, bool buffered = false) {
  Result<T> result = read_json<T>(Json::parse(text), buffered);
  if (result.ok()) return "<read>";
  return result.error().message();
}

TEST(CodecTest, PositionForms) {
  EXPECT_EQ(read_json<Position>(Json::parse(R"({"line": 3, "character": 4, "other": true})"))
                .value(),
            (Position{3, 4}));
  EXPECT_EQ(read_json<Position>(Json::parse("[3, 4]")).value(), (Position{3, 4}));
  EXPECT_EQ(read_failure<Position>("[3]"),
            "invalid length 1, expected struct Position with 2 elements");
  EXPECT_EQ(read_failure<Position>("[3, 4, 5]"),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_failure<Position>("[3, 4, 5]", true),
            "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(to_json(Position{3, 4}).dump(), R"({"character":4,"line":3})");
}

} // namespace
} // namespace torvane::lsp_types
