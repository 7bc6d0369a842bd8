/*
 * Parses INI text into an ordered list of sections, each a list of keys with optional values, and
 * answers lookups on it. Text goes line by line through `parse`, which stores each key with `set`
 * and then appends indented continuation lines to the stored value. Keys are folded on both
 * storing and lookup, so they compare without regard to case, while section names keep their
 * spelling. The two free functions at the end work on values already read: one splits comma lists,
 * the other resolves the config directory variable.
 */
#include "config/migration/mypy/ini.h"

#include "util/check.h"

#include <fmt/format.h>
#include <utf8proc.h>

namespace torvane::migration {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

size_t leading_space(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && is_space(s[n])) ++n;
  return n;
}

// Lower-cases one code point of UTF-8 text at `i`, appending it; returns the next position.
// Every script is mapped by the Unicode lower-case mapping, as mypy's reader folds names, and
// the one character whose lower case is two keeps both (U+0130 becomes "i" and a combining
// dot). Each character is mapped on its own: a capital sigma at the end of a word gives the
// plain small sigma. Bytes that are not UTF-8 are kept as they are.
size_t fold_one(std::string_view s, size_t i, std::string &out) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
    return i + 1;
  }
  utf8proc_int32_t cp = 0;
  const utf8proc_ssize_t n =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(s.data() + i),
                       static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  // Only one byte is consumed on a decoding failure, so the loop in `fold_case` advances and
  // decoding resumes at the very next byte.
  if (n <= 0) {
    out.push_back(s[i]);
    return i + 1;
  }
  // `utf8proc_tolower` returns a single code point, so this two-character result has to be written
  // out by hand.
  if (cp == 0x130) {
    out += "i\xcc\x87";
    return i + static_cast<size_t>(n);
  }
  utf8proc_uint8_t buf[4];
  const utf8proc_ssize_t len = utf8proc_encode_char(utf8proc_tolower(cp), buf);
  out.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(len));
  return i + static_cast<size_t>(n);
}

// Expects text that has been through `fold_case`; "Yes" would not match here.
bool is_true_text(std::string_view folded) {
  return folded == "true" || folded == "yes" || folded == "t" || folded == "y" || folded == "on" ||
         folded == "1";
}
bool is_false_text(std::string_view folded) {
  return folded == "false" || folded == "no" || folded == "f" || folded == "n" || folded == "off" ||
         folded == "0";
}

} // namespace

// The result is a view into the caller's text and must not outlive it.
std::string_view trim_space(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) i = fold_one(text, i, out);
  return out;
}

// Matches the spelling exactly, so `[mypy-Foo]` and `[mypy-foo]` stay separate sections. Use the
// returned pointer before adding another section, which may move the stored ones.
IniModel::Section *IniModel::find_section(std::string_view exact) {
  for (auto &[name, section] : sections_) {
    if (name == exact) return &section;
  }
  return nullptr;
}

// An exact match wins wherever it stands; only then is case ignored, and the earliest section that
// matches is taken. With `[mypy-Foo]` followed by `[mypy-foo]`, asking for "mypy-foo" gives the
// second and "mypy-FOO" the first.
const IniModel::Section *IniModel::section(std::string_view name) const {
  for (const auto &[n, section] : sections_) {
    if (n == name) return &section;
  }
  const std::string folded = fold_case(name);
  for (const auto &[n, section] : sections_) {
    if (fold_case(n) == folded) return &section;
  }
  return nullptr;
}

// Creates the section if needed. A repeated key keeps its original position and takes the new
// value, even when that is null.
void IniModel::set(std::string_view section_name, std::string_view key,
                   std::optional<std::string> value) {
  Section *section = find_section(section_name);
  if (!section) {
    sections_.emplace_back(std::string(section_name), Section{});
    section = &sections_.back().second;
  }
  const std::string folded_key = fold_case(key);
  for (auto &[k, v] : *section) {
    if (k == folded_key) {
      v = std::move(value);
      return;
    }
  }
  section->emplace_back(folded_key, std::move(value));
}

// A missing section, a missing key and a key written without a delimiter all give nullopt, so
// callers cannot tell them apart.
std::optional<std::string> IniModel::get(std::string_view section_name,
                                         std::string_view key) const {
  const Section *s = section(section_name);
  if (!s) return std::nullopt;
  const std::string folded_key = fold_case(key);
  for (const auto &[k, v] : *s) {
    if (k == folded_key) return v;
  }
  return std::nullopt;
}

// An absent or valueless key is an empty optional, not an error. A key written as `key =` holds an
// empty string, which is neither true nor false and therefore fails.
Result<std::optional<bool>> IniModel::get_bool(std::string_view section_name,
                                               std::string_view key) const {
  std::optional<std::string> value = get(section_name, key);
  if (!value) return std::optional<bool>();
  const std::string folded = fold_case(*value);
  if (is_true_text(folded)) return std::optional<bool>(true);
  if (is_false_text(folded)) return std::optional<bool>(false);
  return Error::format("Not a boolean: {}", *value);
}

std::optional<bool> IniModel::get_bool_lenient(std::string_view section_name,
                                               std::string_view key) const {
  auto value = get_bool(section_name, key);
  return value.ok() ? *value : std::nullopt;
}

void IniModel::note_unread(std::string_view section, std::string_view key) {
  unread_.emplace_back(section, key);
}

std::vector<std::string> IniModel::sections() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const auto &entry : sections_) names.push_back(entry.first);
  return names;
}

Result<IniModel> IniModel::parse(std::string_view text) {
  IniModel model;
  std::optional<std::string> current_section;
  std::optional<std::string> current_key;
  size_t key_indent = 0;
  size_t blank_lines = 0;
  size_t line_number = 0;
  size_t pos = 0;
  // `<=` together with `size + 1` as the end mark lets the last line be read whether or not a
  // newline follows it: for "a=1", `pos` goes from 0 to 4 and the loop ends.
  while (pos <= text.size()) {
    const size_t end = text.find('\n', pos);
    std::string_view raw =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    ++line_number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = trim_space(raw);
    if (line.empty()) {
      ++blank_lines;
      continue;
    }
    if (line.front() == ';' || line.front() == '#') {
      blank_lines = 0;
      continue;
    }
    // Whole-line comments were skipped above, so the cut is never at index 0 and `line` stays
    // non-empty for the `front()` call below.
    if (const size_t cut = line.find_first_of(";#"); cut != std::string_view::npos) {
      line = trim_space(line.substr(0, cut));
    }
    if (line.front() == '[') {
      // The last bracket closes the name and whatever follows it is ignored: "[a[b]c] x" names
      // "a[b]c".
      const size_t close = line.rfind(']');
      if (close == std::string_view::npos || close == 0) {
        return Error::format(
            "line {}: Found opening bracket for section name but no closing bracket", line_number);
      }
      // Module names are case-sensitive: `[mypy-MySQLdb.*]` names MySQLdb, not mysqldb.
      const std::string name(trim_space(line.substr(1, close - 1)));
      // A repeated header reopens the existing section, so its keys are merged with the earlier
      // ones.
      if (!model.find_section(name)) model.sections_.emplace_back(name, Section{});
      current_section = name;
      // Without this reset, an indented key right after the header would be taken as a
      // continuation of the previous section's last key.
      current_key.reset();
      blank_lines = 0;
      continue;
    }
    if (!current_section) {
      if (!model.find_section("default")) model.sections_.emplace_back("default", Section{});
      current_section = "default";
    }
    const size_t indent = leading_space(raw);
    // Indentation is compared with the key's own line, not with the previous continuation: under a
    // key at column 0, lines indented by 4 and then 2 both continue it. Such a line is plain text
    // even if it contains "=".
    if (current_key && indent > key_indent) {
      Section *section = model.find_section(*current_section);
      TORVANE_CHECK(section != nullptr, "multiline key missing from its section");
      std::optional<std::string> *value = nullptr;
      for (auto &[k, v] : *section) {
        if (k == *current_key) value = &v;
      }
      TORVANE_CHECK(value != nullptr, "multiline key missing from its section");
      // A key without a delimiter gets a value once it is continued. Skipped blank lines are
      // restored as newlines: "a = x", two blank lines and "  y" give "x", three newlines and "y".
      if (!*value) *value = std::string();
      (*value)->append(1 + blank_lines, '\n');
      (*value)->append(line);
      blank_lines = 0;
      continue;
    }
    std::string key;
    std::optional<std::string> value;
    // The first delimiter of either kind splits the line, so "a: b=c" is key "a" with value "b=c".
    if (const size_t delim = line.find_first_of("=:"); delim != std::string_view::npos) {
      key = std::string(trim_space(line.substr(0, delim)));
      if (key.empty()) return Error::format("line {}:{}: Key cannot be empty", line_number, delim);
      value = std::string(trim_space(line.substr(delim + 1)));
    } else {
      key = std::string(line);
    }
    // `current_key` must equal the stored, folded name, because the continuation branch looks it
    // up by exact comparison.
    key = fold_case(key);
    model.set(*current_section, key, std::move(value));
    current_key = key;
    key_indent = indent;
    blank_lines = 0;
  }
  return model;
}

// Commas alone separate items; newlines are only trimmed at an item's edges. Empty items are
// dropped, so "a,,b," gives "a" and "b".
std::vector<std::string> string_to_array(const std::optional<std::string> &value) {
  std::vector<std::string> out;
  if (!value) return out;
  std::string_view rest = *value;
  while (true) {
    const size_t comma = rest.find(',');
    std::string_view piece = trim_space(rest.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::string expand_config_file_dir(std::string_view value) {
  constexpr std::string_view kVar = "$MYPY_CONFIG_FILE_DIR";
  if (value == kVar) return ".";
  // The slash test keeps a longer variable name that merely starts the same from being cut.
  // "$MYPY_CONFIG_FILE_DIR/src" becomes "src", and a variable later in the value is left alone.
  if (value.size() > kVar.size() && value.substr(0, kVar.size()) == kVar &&
      value[kVar.size()] == '/') {
    std::string_view rest = value.substr(kVar.size() + 1);
    return rest.empty() ? std::string(".") : std::string(rest);
  }
  return std::string(value);
}

} // namespace torvane::migration
