// The case table of the structure tests: each case reads a JSON text as one structure and
// states either the failure text or the JSON written back, so a case shows both what was
// kept and what was dropped.

#pragma once

#include "lsp_messages/codec.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace torvane::lsp_types::testing {

// The JSON written back after reading `text` as T, or the failure text.
template <typename T> std::string round_trip(std::string_view text, bool buffered = false) {
  Result<T> value = read_json<T>(Json::parse(text), buffered);
  if (!value.ok()) return value.error().message();
  return to_json(*value).dump();
}

struct Case {
  std::string_view input;
  std::string_view output;
};

template <typename T> void check_cases(std::initializer_list<Case> cases, bool buffered = false) {
  for (const Case &c : cases) EXPECT_EQ(round_trip<T>(c.input, buffered), c.output) << c.input;
}

} // namespace torvane::lsp_types::testing
