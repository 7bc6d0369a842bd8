// `IniModel`: a mypy configuration as ordered sections (named as written: module patterns are
// case-sensitive) of lower-cased keys with optional text values. Read from a `mypy.ini` text with
// mypy's dialect (";" and "#" comments, also inline;
// "=" or ":" as delimiter; indented continuation lines; keys before any header in "default"),
// or filled by the `[tool.mypy]` reader, so the mypy migraters see one shape for both sources.
//
// Also the two text helpers the mypy migraters share: `string_to_array` (comma lists) and
// `expand_config_file_dir` (a leading "$MYPY_CONFIG_FILE_DIR").

#pragma once

#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::migration {

class IniModel {
public:
  // Keys in order of first appearance. Files are small: lookups scan.
  using Section = std::vector<std::pair<std::string, std::optional<std::string>>>;

  // Parses a `mypy.ini` text. Fails on a header without "]" or a key line that starts with a
  // delimiter.
  static Result<IniModel> parse(std::string_view text);

  // Stores `value` under the section named exactly so and the lower-cased key, creating the
  // section or key at the end when new; an existing key keeps its position.
  void set(std::string_view section, std::string_view key, std::optional<std::string> value);

  // The value of a key; nothing when the section or key is missing or the key has no value.
  // The section named exactly so, else the first whose name differs only in letter case.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // The value read as a boolean: nothing when missing, an error when it is no boolean text.
  Result<std::optional<bool>> get_bool(std::string_view section, std::string_view key) const;
  // The lenient form: missing and unreadable both give nothing.
  std::optional<bool> get_bool_lenient(std::string_view section, std::string_view key) const;
  // Section names in order of first appearance.
  std::vector<std::string> sections() const;
  const Section *section(std::string_view name) const;

  // Options of a source that no reader took (a `[tool.mypy]` key outside the known ones), as
  // written, with the section they stand in; kept so a migration can name what it dropped.
  void note_unread(std::string_view section, std::string_view key);
  const std::vector<std::pair<std::string, std::string>> &unread() const { return unread_; }

private:
  Section *find_section(std::string_view exact);
  std::vector<std::pair<std::string, Section>> sections_;
  std::vector<std::pair<std::string, std::string>> unread_;
};

// Lower-cases UTF-8 text by the Unicode lower-case mapping, character by character.
std::string fold_case(std::string_view text);

// Without leading and trailing ASCII white space.
std::string_view trim_space(std::string_view text);

// Splits at every ",", trims each piece and drops empty pieces; nothing gives the empty list.
std::vector<std::string> string_to_array(const std::optional<std::string> &value);

// "$MYPY_CONFIG_FILE_DIR" alone or with one "/" gives "."; followed by "/" and more text, that
// text; anything else is unchanged.
std::string expand_config_file_dir(std::string_view value);

} // namespace torvane::migration
