/*
 * Turns TOML text into `TomlTable` trees and back, converts between them and JSON, and words the
 * errors that readers report. Text goes through `toml_too_deep` first, then through the toml++
 * parser; `convert` and `convert_table` call each other to copy the parser's tree into values that
 * own their data. On the way out `write_toml` drives a `Writer`, which puts plain keys before
 * section headers and leaves nested values to `toml_inline_value`. The functions share no global
 * state. A table is a vector of entries, so a pointer from a lookup lasts only until entries are
 * added or removed.
 */
#include "config/toml_value.h"

#include "util/check.h"
#include "util/value_description.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace torvane {

// ---------------------------------------------------------------------------------------------
// TomlTable

std::vector<TomlEntry>::const_iterator TomlTable::begin() const { return entries_.begin(); }
std::vector<TomlEntry>::const_iterator TomlTable::end() const { return entries_.end(); }

// Returns the first match, so if `push_back` was given a key twice, the earlier entry hides the
// later one.
const TomlEntry *TomlTable::entry(std::string_view key) const {
  for (const TomlEntry &e : entries_) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

const TomlValue *TomlTable::get(std::string_view key) const {
  const TomlEntry *e = entry(key);
  return e ? &e->value : nullptr;
}

TomlValue *TomlTable::get_mut(std::string_view key) {
  for (TomlEntry &e : entries_) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

// A replaced value brings its own position along, while the entry keeps its place in the order and
// its old `key_position`.
void TomlTable::insert(std::string key, TomlValue value) {
  if (TomlValue *present = get_mut(key)) {
    *present = std::move(value);
    return;
  }
  push_back(std::move(key), std::move(value));
}

void TomlTable::push_back(std::string key, TomlValue value) {
  entries_.push_back(TomlEntry{std::move(key), std::move(value), TomlPosition{}});
}

std::optional<TomlValue> TomlTable::remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key != key) continue;
    // Moved out before the erase, which destroys the entry or overwrites it with its successor.
    TomlValue value = std::move(it->value);
    entries_.erase(it);
    return value;
  }
  return std::nullopt;
}

// Order counts: `a, b` differs from `b, a`. A table holding a NaN is not equal even to itself,
// because floats are compared with `==`.
bool operator==(const TomlTable &a, const TomlTable &b) { return a.entries_ == b.entries_; }

TomlValue TomlValue::date_time(Kind kind, std::string text) {
  // The private constructor would pair text with any kind. A `Table` kind holding text, for
  // example, would make `is_table()` true while `as_table()` returns null, and callers here
  // dereference such pointers on the strength of the kind.
  TORVANE_CHECK(kind == Kind::Date || kind == Kind::Time || kind == Kind::DateTime,
                "a date-time value needs a date-time kind");
  return TomlValue(kind, std::move(text));
}

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

TomlPosition position_of(const toml::source_region &region) {
  TomlPosition p;
  p.line = region.begin.line;
  p.column = region.begin.column;
  p.end_line = region.end.line;
  p.end_column = region.end.column;
  return p;
}

// Used for dates and times, whose toml++ stream operators print them in TOML notation.
template <typename T> std::string stream_text(const T &value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Declared ahead because `convert_table` and `convert` call each other.
TomlValue convert(const toml::node &node);

TomlTable convert_table(const toml::table &table) {
  struct Item {
    const toml::key *key;
    const toml::node *node;
    size_t index;
  };
  // Holds pointers into `table`, which outlives this vector, so that sorting moves small records
  // and not nodes.
  std::vector<Item> items;
  items.reserve(table.size());
  size_t index = 0;
  for (const auto &[key, node] : table) items.push_back(Item{&key, &node, index++});
  // Source order; keys without a position (none in parsed documents) keep the parser's order,
  // after the others.
  std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
    const auto &pa = a.key->source().begin;
    const auto &pb = b.key->source().begin;
    const bool ka = pa.line != 0, kb = pb.line != 0;
    if (ka != kb) return ka;
    if (pa.line != pb.line) return pa.line < pb.line;
    return pa.column < pb.column;
  });
  TomlTable out;
  out.position = position_of(table.source());
  out.entries_mut().reserve(items.size());
  for (const Item &item : items) {
    // The entry is built by hand because `TomlTable::push_back` would drop the key's position.
    TomlEntry entry{std::string(item.key->str()), convert(*item.node),
                    position_of(item.key->source())};
    out.entries_mut().push_back(std::move(entry));
  }
  return out;
}

// Copies one parser node, recursing into arrays and tables. The result refers to neither the
// parser's tree nor the source text, so both may be destroyed afterwards.
TomlValue convert(const toml::node &node) {
  TomlValue out;
  switch (node.type()) {
  case toml::node_type::table:
    out = TomlValue(convert_table(*node.as_table()));
    break;
  case toml::node_type::array: {
    TomlArray items;
    for (const toml::node &child : *node.as_array()) items.push_back(convert(child));
    out = TomlValue(std::move(items));
    break;
  }
  case toml::node_type::string:
    out = TomlValue(std::string(node.as_string()->get()));
    break;
  case toml::node_type::integer:
    out = TomlValue(node.as_integer()->get());
    break;
  case toml::node_type::floating_point:
    out = TomlValue(node.as_floating_point()->get());
    break;
  case toml::node_type::boolean:
    out = TomlValue(node.as_boolean()->get());
    break;
  case toml::node_type::date:
    out = TomlValue::date_time(TomlValue::Kind::Date, stream_text(node.as_date()->get()));
    break;
  case toml::node_type::time:
    out = TomlValue::date_time(TomlValue::Kind::Time, stream_text(node.as_time()->get()));
    break;
  case toml::node_type::date_time:
    out = TomlValue::date_time(TomlValue::Kind::DateTime, stream_text(node.as_date_time()->get()));
    break;
  case toml::node_type::none:
    TORVANE_UNREACHABLE("a parsed TOML document holds no empty node");
  }
  // Has to come after the switch: each case assigns a whole new value to `out`, which would wipe a
  // position set earlier.
  out.position = position_of(node.source());
  return out;
}

// The `line`th line (1-based) of the text, without its line break.
std::string_view line_of(std::string_view text, uint32_t line) {
  size_t start = 0;
  for (uint32_t l = 1; l < line; ++l) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view out = text.substr(start, end - start);
  if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
  return out;
}

} // namespace

// A single pass over the raw characters with two counters: `dots` for the key being read and
// `depth` for the brackets open now. It does not recurse, so the input's nesting costs it no
// stack.
std::optional<TomlSyntaxError> toml_too_deep(std::string_view text) {
  uint32_t line = 1;
  uint32_t column = 1;
  uint32_t dots = 0;
  uint32_t depth = 0;
  // Captures by reference, so the error carries the line and column at the moment of the call,
  // with a span one column wide.
  auto fail = [&](std::string message) {
    return TomlSyntaxError{std::move(message), TomlPosition{line, column, line, column + 1}};
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
    case '\n':
      ++line;
      // The `++column` at the foot of the loop turns this into 1 for the first character of the
      // new line.
      column = 0;
      dots = 0;
      break;
    // Skips the comment but stops before the line break, so that the next turn of the loop counts
    // the line and resets `dots`.
    case '#':
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
      break;
    case '"':
    case '\'': {
      // Dots and brackets inside strings do not count: skip to the closing quote.
      const bool multi = text.substr(i, 3) == std::string_view(c == '"' ? "\"\"\"" : "'''");
      const std::string_view close = multi ? text.substr(i, 3) : text.substr(i, 1);
      // Starting past the whole opening delimiter keeps it from being taken for the closing one.
      size_t j = i + close.size();
      while (j < text.size() && text.substr(j, close.size()) != close) {
        // In a double-quoted string a backslash hides the next character, so `\"` does not end it;
        // single-quoted strings have no escapes. The line-break test comes after this step so that
        // a backslash at the end of a line in a multi-line string still has its line counted.
        if (text[j] == '\\' && c == '"') ++j;
        if (j < text.size() && text[j] == '\n') {
          // A one-line string cannot span lines, so an unclosed one is given up here and the scan
          // resumes with the line break.
          if (!multi) break;
          ++line;
          column = 0;
        }
        ++j;
      }
      // A line break that ended the string is left for the main loop to count. The `min` is needed
      // because `j` can pass the end: for a quote followed by a final backslash, size 2, `j`
      // reaches 3 and `next` is held at 2.
      const size_t next =
          j < text.size() && text[j] == '\n' ? j : std::min(text.size(), j + close.size());
      column += static_cast<uint32_t>(next - i - 1);
      // One short of `next`, since the loop's own `++i` makes up the difference.
      i = next - 1;
      break;
    }
    case '.':
      if (++dots > kMaxTomlDepth) {
        return fail(fmt::format("a key has more than {} dotted parts", kMaxTomlDepth));
      }
      break;
    case '[':
    // Brackets of table headers are counted as well, but they close on the same line: `[[a]]` goes
    // up to 2 and back to 0. The 128th open bracket passes and the 129th fails.
    case '{':
      dots = 0;
      if (++depth > kMaxTomlDepth) {
        return fail(fmt::format("arrays or tables are nested more than {} deep", kMaxTomlDepth));
      }
      break;
    case ']':
    case '}':
      dots = 0;
      // A stray closing bracket is left for the parser to judge; without this test the unsigned
      // counter would wrap round to a huge number.
      if (depth > 0) --depth;
      break;
    // These end a key or a value, so dots do not add up across neighbours: in `a.b = 1.5` the
    // count is back at 0 before the number's own dot.
    case '=':
    case ',':
      dots = 0;
      break;
    default:
      break;
    }
    ++column;
  }
  return std::nullopt;
}

std::variant<TomlTable, TomlSyntaxError> parse_toml_document(std::string_view text) {
  if (std::optional<TomlSyntaxError> deep = toml_too_deep(text)) return std::move(*deep);
  // toml++ reports malformed text by throwing; the exception is turned into a return value here,
  // so callers handle a syntax error and a too-deep document in the same way.
  try {
    toml::table table = toml::parse(text);
    return convert_table(table);
  } catch (const toml::parse_error &error) {
    return TomlSyntaxError{std::string(error.description()), position_of(error.source())};
  }
}

std::string toml_error_text(std::string_view source, const TomlPosition &position,
                            std::string_view message) {
  if (!position.known()) return std::string(message);
  const std::string line_number = std::to_string(position.line);
  const std::string gutter(line_number.size(), ' ');
  const std::string_view line = line_of(source, position.line);
  // Columns count characters; the excerpt pads with one space per character before the spot.
  const uint32_t before = position.column > 0 ? position.column - 1 : 0;
  // The end column is exclusive, so columns 5 to 8 on one line give three carets. A span that runs
  // onto another line, or has no known end, gets a single caret under its start.
  uint32_t width = 1;
  if (position.end_line == position.line && position.end_column > position.column) {
    width = position.end_column - position.column;
  }
  return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}{}\n{}",
                     position.line, position.column, gutter, line_number, line, gutter,
                     std::string(before, ' '), std::string(width, '^'), message);
}

// ---------------------------------------------------------------------------------------------
// Descriptions and conversions

namespace {

// NaN and the infinities are handled first because their text has no dot or exponent and would
// otherwise gain a ".0".
std::string float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", value);
  // `fmt` prints 3.0 as "3", which would read back as an integer, so it becomes "3.0". Text such
  // as "1e+30" is already a float and stays as it is.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

} // namespace

// The dereferences rely on a value's kind matching the type it stores, which its constructors and
// `date_time` ensure.
std::string describe_toml_value(const TomlValue &value) {
  switch (value.kind()) {
  case TomlValue::Kind::Boolean:
    return fmt::format("boolean `{}`", *value.as_bool());
  case TomlValue::Kind::Integer:
    return fmt::format("integer `{}`", *value.as_integer());
  case TomlValue::Kind::Float:
    return fmt::format("floating point `{}`", float_text(*value.as_float()));
  case TomlValue::Kind::String:
    return "string " + compact_json(nlohmann::json(*value.as_string()));
  case TomlValue::Kind::Array:
    return "sequence";
  case TomlValue::Kind::Date:
  case TomlValue::Kind::Time:
  case TomlValue::Kind::DateTime:
  case TomlValue::Kind::Table:
    return "map";
  }
  TORVANE_UNREACHABLE("unknown TOML value kind");
}

// Unlike `describe_toml_value`, this tells date-times from tables: a date is "datetime" here and
// "map" there. The views refer to string literals, so they outlive `value`.
std::string_view toml_kind_name(const TomlValue &value) {
  switch (value.kind()) {
  case TomlValue::Kind::Boolean:
    return "boolean";
  case TomlValue::Kind::Integer:
    return "integer";
  case TomlValue::Kind::Float:
    return "float";
  case TomlValue::Kind::String:
    return "string";
  case TomlValue::Kind::Date:
  case TomlValue::Kind::Time:
  case TomlValue::Kind::DateTime:
    return "datetime";
  case TomlValue::Kind::Array:
    return "array";
  case TomlValue::Kind::Table:
    return "table";
  }
  TORVANE_UNREACHABLE("unknown TOML value kind");
}

// For the integer 3 and an expected "a string" the text is "invalid type: integer `3`, expected a
// string".
Error toml_invalid_type(const TomlValue &value, std::string_view expected) {
  return Error::format("invalid type: {}, expected {}", describe_toml_value(value), expected);
}

// Not fully reversible: a date becomes an ordinary string, and key order is lost because nlohmann
// sorts object members.
nlohmann::json toml_to_json(const TomlValue &value) {
  switch (value.kind()) {
  case TomlValue::Kind::Boolean:
    return *value.as_bool();
  case TomlValue::Kind::Integer:
    return *value.as_integer();
  case TomlValue::Kind::Float:
    // Infinities and NaN survive in the JSON value, but nlohmann writes them as `null` when it is
    // dumped to text.
    return *value.as_float();
  case TomlValue::Kind::String:
    return *value.as_string();
  case TomlValue::Kind::Date:
  case TomlValue::Kind::Time:
  case TomlValue::Kind::DateTime:
    return *value.as_date_time_text();
  case TomlValue::Kind::Array: {
    // Made an array explicitly, because a default-constructed JSON value is null and an empty TOML
    // array would turn into that. The object below is made explicitly for the same reason.
    nlohmann::json out = nlohmann::json::array();
    for (const TomlValue &item : *value.as_array()) out.push_back(toml_to_json(item));
    return out;
  }
  case TomlValue::Kind::Table: {
    nlohmann::json out = nlohmann::json::object();
    // Assigning by key means that the last of two entries with the same key wins, whereas
    // `TomlTable::get` finds the first.
    for (const TomlEntry &entry : *value.as_table()) out[entry.key] = toml_to_json(entry.value);
    return out;
  }
  }
  TORVANE_UNREACHABLE("unknown TOML value kind");
}

Result<TomlValue> toml_from_json(const nlohmann::json &value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
  case T::null:
  case T::discarded:
    return invalid_type(value, "any valid TOML value");
  case T::boolean:
    return TomlValue(value.get<bool>());
  case T::number_integer:
    return TomlValue(value.get<int64_t>());
  // nlohmann parses non-negative integers as unsigned, so an ordinary `3` arrives here and not in
  // the signed case. 9223372036854775807 still fits; one more is refused.
  case T::number_unsigned: {
    const uint64_t n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Error("u64 value was too large");
    }
    return TomlValue(static_cast<int64_t>(n));
  }
  case T::number_float:
    return TomlValue(value.get<double>());
  case T::string:
    return TomlValue(value.get<std::string>());
  case T::binary:
    return invalid_type(value, "any valid TOML value");
  case T::array: {
    TomlArray items;
    items.reserve(value.size());
    for (const nlohmann::json &item : value) {
      TORVANE_TRY(TomlValue converted, toml_from_json(item));
      items.push_back(std::move(converted));
    }
    return TomlValue(std::move(items));
  }
  case T::object: {
    // nlohmann keeps object members sorted by key, so the table comes out in key order.
    TomlTable table;
    for (const auto &[key, member] : value.items()) {
      TORVANE_TRY(TomlValue converted, toml_from_json(member));
      // The scan for an existing key can be skipped, since a JSON object's keys are unique.
      table.push_back(key, std::move(converted));
    }
    return TomlValue(std::move(table));
  }
  }
  TORVANE_UNREACHABLE("unknown JSON value type");
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string toml_key_text(std::string_view key) {
  // TOML has no empty bare key, so "" is quoted. A key such as `a.b` must be quoted too, or it
  // would read back as `b` inside a table `a`. The explicit ranges keep the test to ASCII,
  // whatever the locale.
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
  return bare ? std::string(key) : toml_quoted(key);
}

namespace {

// For values that are neither arrays nor tables; callers deal with those two kinds first.
std::string scalar_text(const TomlValue &value) {
  switch (value.kind()) {
  case TomlValue::Kind::Boolean:
    return *value.as_bool() ? "true" : "false";
  case TomlValue::Kind::Integer:
    return std::to_string(*value.as_integer());
  case TomlValue::Kind::Float:
    return float_text(*value.as_float());
  case TomlValue::Kind::String:
    return toml_quoted(*value.as_string());
  case TomlValue::Kind::Date:
  case TomlValue::Kind::Time:
  case TomlValue::Kind::DateTime:
    return *value.as_date_time_text();
  case TomlValue::Kind::Array:
  case TomlValue::Kind::Table:
    break;
  }
  TORVANE_UNREACHABLE("not a scalar");
}

// A non-empty array whose items are all tables is written as an array of tables.
bool is_array_of_tables(const TomlValue &value) {
  const TomlArray *items = value.as_array();
  // `all_of` is true for an empty array, which would then count as a section with no items to
  // write, and its key would vanish from the output. Returning false gets it written as `key =
  // []`.
  if (items == nullptr || items->empty()) return false;
  return std::all_of(items->begin(), items->end(),
                     [](const TomlValue &item) { return item.is_table(); });
}

// Written under the table's header rather than as `key = value`.
bool is_section(const TomlValue &value) { return value.is_table() || is_array_of_tables(value); }

// Items are written inline in both layouts, so only the outermost array is spread over lines. In
// the pretty layout `[1, 2]` becomes "[", "    1,", "    2,", "]" on four lines, while `[1]` stays
// on one.
std::string array_text(const TomlArray &items, TomlLayout layout) {
  if (items.empty()) return "[]";
  if (items.size() == 1 || layout == TomlLayout::Plain) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
      if (i != 0) out += ", ";
      out += toml_inline_value(items[i]);
    }
    return out + "]";
  }
  std::string out = "[\n";
  for (const TomlValue &item : items) {
    out += "    ";
    out += toml_inline_value(item);
    out += ",\n";
  }
  return out + "]";
}

// Collects one document in `out_`. It serves a single table: call `root` once, then `take`, which
// moves the text out.
class Writer {
public:
  explicit Writer(TomlLayout layout) : layout_(layout) {}

  // Plain keys must come before the first header, because a key after `[x]` would belong to `x`.
  void root(const TomlTable &table) {
    std::string plain = plain_keys(table);
    if (!plain.empty()) {
      out_ += plain;
      written_any_ = true;
    }
    sections(table, "");
  }

  std::string take() { return std::move(out_); }

private:
  // Returns the text instead of appending it, so that `sections` can see whether there is any
  // before deciding on a header. An array mixing tables with other values is no section and is
  // written here, as in `[1, { a = 1 }]`.
  std::string plain_keys(const TomlTable &table) {
    std::string out;
    for (const TomlEntry &entry : table) {
      if (is_section(entry.value)) continue;
      out += toml_key_text(entry.key);
      out += " = ";
      if (const TomlArray *items = entry.value.as_array()) {
        out += array_text(*items, layout_);
      } else if (entry.value.is_table()) {
        out += toml_inline_value(entry.value);
      } else {
        out += scalar_text(entry.value);
      }
      out += '\n';
    }
    return out;
  }

  static bool has_sections(const TomlTable &table) {
    return std::any_of(table.begin(), table.end(),
                       [](const TomlEntry &e) { return is_section(e.value); });
  }

  void header(const std::string &text) {
    // Without this test a document that opens with a table would start with an empty line.
    if (written_any_) out_ += '\n';
    out_ += text;
    out_ += '\n';
    written_any_ = true;
  }

  // `prefix` is the dotted path of `table`, its parts already quoted where needed; it is empty for
  // the root.
  void sections(const TomlTable &table, const std::string &prefix) {
    for (const TomlEntry &entry : table) {
      if (!is_section(entry.value)) continue;
      const std::string path =
          prefix.empty() ? toml_key_text(entry.key) : prefix + "." + toml_key_text(entry.key);
      if (const TomlTable *sub = entry.value.as_table()) {
        std::string plain = plain_keys(*sub);
        // A table holding nothing but sections needs no header, as the longer paths imply it: `c =
        // 1` in `b` in `a` gives just `[a.b]`. A table with no entries still gets its header, or
        // it would be lost.
        if (!plain.empty() || !has_sections(*sub)) {
          header("[" + path + "]");
          out_ += plain;
        }
        sections(*sub, path);
        continue;
      }
      for (const TomlValue &item : *entry.value.as_array()) {
        const TomlTable &sub = *item.as_table();
        // Written even for an empty item, because each such header adds one element to the array
        // when read back.
        header("[[" + path + "]]");
        out_ += plain_keys(sub);
        // Must follow its own item directly: in TOML a header like `[a.b]` after `[[a]]` belongs
        // to the latest element of `a`.
        sections(sub, path);
      }
    }
  }

  TomlLayout layout_;
  std::string out_;
  bool written_any_ = false;
};

} // namespace

// Calls itself for table members and goes through `array_text` for arrays, with the plain layout
// at every depth. A table of `a` = 1 and `b` = [2, 3] gives `{ a = 1, b = [2, 3] }`.
std::string toml_inline_value(const TomlValue &value) {
  if (const TomlArray *items = value.as_array()) return array_text(*items, TomlLayout::Plain);
  if (const TomlTable *table = value.as_table()) {
    if (table->empty()) return "{}";
    std::string out = "{ ";
    bool first = true;
    for (const TomlEntry &entry : *table) {
      if (!first) out += ", ";
      first = false;
      out += toml_key_text(entry.key);
      out += " = ";
      out += toml_inline_value(entry.value);
    }
    return out + " }";
  }
  return scalar_text(value);
}

std::string write_toml(const TomlTable &table, TomlLayout layout) {
  Writer writer(layout);
  writer.root(table);
  return writer.take();
}

// Takes the tree by value and moves each child out and back, so a caller that moves its value in
// avoids a deep copy. Whole entries are sorted, so keys and values keep their positions from the
// source.
TomlValue sort_toml_tables(TomlValue value) {
  if (TomlArray *items = value.as_array_mut()) {
    for (TomlValue &item : *items) item = sort_toml_tables(std::move(item));
    return value;
  }
  if (TomlTable *table = value.as_table_mut()) {
    std::vector<TomlEntry> &entries = table->entries_mut();
    std::sort(entries.begin(), entries.end(),
              [](const TomlEntry &a, const TomlEntry &b) { return a.key < b.key; });
    for (TomlEntry &entry : entries) entry.value = sort_toml_tables(std::move(entry.value));
  }
  return value;
}

} // namespace torvane
