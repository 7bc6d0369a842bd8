// JSON helpers of lib/error: the pretty form every JSON output and the baseline file use, and
// a strict reader for the files the program reads (baselines, serialized errors) whose
// messages follow the wording users of those files see ("missing field `{}`", "duplicate
// field `{}`", "invalid type: {}, expected {}").

#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::error_internal {

using OrderedJson = nlohmann::ordered_json;

// Two-space pretty JSON: one member or element per line, "key": value, empty containers as
// [] and {}, controls escaped (\n, \t, ..., \u00XX lower-case), all else written as UTF-8
// (invalid bytes replaced by U+FFFD). No line break at the end.
std::string pretty_json(const OrderedJson &value);

// A parsed document, with the keys that appeared twice in one object (by nesting depth).
struct ParsedJson {
  nlohmann::json value;
  std::vector<std::pair<int, std::string>> duplicates;
  // The text it was read from; the caller keeps it alive while it reads the document.
  std::string_view text;

  bool is_duplicate(int depth, std::string_view key) const;

  // `message` with the place where a reader of the text stands after the value `at` (a value of
  // this document): "{} at line {} column {}", the column counted in bytes. The text is read
  // again to find it, so only failures pay for positions.
  Error at(const nlohmann::json &at, std::string_view message) const;
  // "duplicate field `{}`" where the reader stands after the second `key` of the object `at`.
  Error duplicate_at(const nlohmann::json &at, std::string_view key) const;
  // A failure of reading the value `at`, positioned after it; a success passes unchanged.
  template <class T> Result<T> located(Result<T> read, const nlohmann::json &at) const {
    if (read.ok()) return read;
    return this->at(at, std::move(read).error().message());
  }
};

// One complete JSON value, white space around it allowed. Failure: the reader's message,
// naming the line and column.
Result<ParsedJson> parse_json(std::string_view text);

// "invalid type: string "x", expected {expected}", the value described as every JSON reader
// describes it.
Error invalid_type(const nlohmann::json &value, std::string_view expected);

// Field readers; `null` counts as absent for the optional forms.
Result<uint64_t> read_u64(const nlohmann::json &value);
Result<std::string> read_string(const nlohmann::json &value);

} // namespace torvane::error_internal
