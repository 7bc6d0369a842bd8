// `DocValue`: one tree for the two syntaxes another checker's configuration comes in, JSON with
// comments (pyrightconfig.json) and TOML (a pyproject.toml table), so one reader serves both.
// Objects keep every entry in document order, duplicates included (the readers reject repeated
// known keys themselves), and every value knows where it stands, so errors can point at it.
//
// `parse_jsonc`: the JSON-with-comments dialect pyright accepts: line and block comments
// wherever white space may stand, a trailing comma before a closing brace or bracket.

#pragma once

#include "config/toml_value.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::migration {

struct DocValue {
  // Declared here and defaulted in doc.cpp: an inline default constructor makes clang check
  // `entries`' pair for default construction while `DocValue` is still incomplete.
  DocValue();

  enum class Kind : uint8_t { Null, Bool, Integer, Float, String, Array, Object, Other };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  double number = 0;
  std::string string;
  std::vector<DocValue> items;
  std::vector<std::pair<std::string, DocValue>> entries;
  // 1-based; 0 when unknown.
  uint32_t line = 0;
  uint32_t column = 0;
};


// "null", "boolean `true`", "integer `3`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string describe(const DocValue &value);

Result<DocValue> parse_jsonc(std::string_view text);
DocValue doc_from_toml(const TomlValue &value);

} // namespace torvane::migration
