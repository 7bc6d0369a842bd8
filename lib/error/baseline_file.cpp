/*
 * Converts baseline files between JSON text and rows, and builds from the rows the index that
 * diagnostics are matched against. Text passes through BaselineErrors::from_json_text, which
 * checks types, duplicates and required fields, and then through BaselineIndex::new_, which checks
 * that each row has the field its matching mode needs. The two processors run both steps and put
 * the same advice to regenerate in front of either failure; the tracked one also keeps the rows.
 * Writing goes the other way, through to_json_text and an atomic replacement of the file.
 */
#include "lib/error/baseline_file.h"

#include "config/error_kind_io.h"
#include "lib/error/internal/json.h"
#include "lib/error/internal/text.h"
#include "util/atomic_file.h"
#include "util/path.h"

#include <fmt/format.h>

#include <array>

namespace torvane {

using error_internal::OrderedJson;
using nlohmann::json;

namespace {

constexpr std::string_view kInvalidBaseline =
    "baseline file is invalid; rerun with `--update-baseline` to regenerate it";

// A name, or the tagged object that names the severity as its one member.
Result<std::optional<Severity>> read_optional_severity(const json &v) {
  // Other types are refused here so that the error names the expected type. Null passes this test
  // and is left to optional_severity_from_json.
  if (!v.is_null() && !v.is_string() && !v.is_object()) {
    return error_internal::invalid_type(v, "enum Severity");
  }
  return optional_severity_from_json(v);
}

// An explicit null reads the same as an absent field. Whether a row may lack its column is decided
// later, in BaselineIndex::new_, because it depends on the mode.
Result<std::optional<uint64_t>> read_optional_u64(const json &v) {
  if (v.is_null()) return std::optional<uint64_t>();
  TORVANE_TRY(uint64_t n, error_internal::read_u64(v));
  return std::optional<uint64_t>(n);
}

Result<std::optional<std::string>> read_optional_string(const json &v) {
  if (v.is_null()) return std::optional<std::string>();
  TORVANE_TRY(std::string s, error_internal::read_string(v));
  return std::optional<std::string>(std::move(s));
}

// Only path and name are required, and unknown fields are skipped without an error. nlohmann::json
// iterates an object in key order, not text order, so with both a bad column and a bad severity
// the column is the one reported.
Result<BaselineError> read_row(const error_internal::ParsedJson &doc, const json &v, int depth) {
  if (!v.is_object())
    return doc.at(v, error_internal::invalid_type(v, "struct BaselineError").message());
  BaselineError row;
  bool has_path = false, has_name = false;
  for (const auto &[key, value] : v.items()) {
    bool known = key == "column" || key == "path" || key == "name" ||
                 key == "concise_description" || key == "severity" || key == "cell";
    if (!known) continue;
    // The parsed object holds each key once, so a repeated field no longer shows in v and has to
    // be looked up in what the parser recorded for this nesting depth.
    if (doc.is_duplicate(depth, key)) return doc.duplicate_at(v, key);
    if (key == "column") {
      TORVANE_TRY(row.column, doc.located(read_optional_u64(value), value));
    } else if (key == "path") {
      TORVANE_TRY(row.path, doc.located(error_internal::read_string(value), value));
      has_path = true;
    } else if (key == "name") {
      TORVANE_TRY(row.name, doc.located(error_internal::read_string(value), value));
      has_name = true;
    } else if (key == "concise_description") {
      TORVANE_TRY(row.concise_description, doc.located(read_optional_string(value), value));
    } else if (key == "severity") {
      TORVANE_TRY(row.severity, doc.located(read_optional_severity(value), value));
    } else {
      TORVANE_TRY(row.cell, doc.located(read_optional_u64(value), value));
    }
  }
  if (!has_path) return doc.at(v, "missing field `path`");
  if (!has_name) return doc.at(v, "missing field `name`");
  return row;
}

} // namespace

Result<BaselineErrors> BaselineErrors::from_json_text(std::string_view text) {
  TORVANE_TRY(auto doc, error_internal::parse_json(text));
  const json &v = doc.value;
  if (!v.is_object()) {
    return doc.at(v, error_internal::invalid_type(v, "struct BaselineErrors").message());
  }
  BaselineErrors out;
  const json *errors = nullptr;
  for (const auto &[key, value] : v.items()) {
    if (key != "min_severity" && key != "errors") continue;
    if (doc.is_duplicate(1, key)) return doc.duplicate_at(v, key);
    if (key == "min_severity") {
      TORVANE_TRY(out.min_severity, doc.located(read_optional_severity(value), value));
    } else {
      errors = &value;
    }
  }
  if (!errors) return doc.at(v, "missing field `errors`");
  if (!errors->is_array()) {
    return doc.at(*errors, error_internal::invalid_type(*errors, "a sequence").message());
  }
  out.errors.reserve(errors->size());
  for (const json &row : *errors) {
    // Depth 3 is the row object: the document is 1 and the errors array 2. It must follow the
    // nesting, or duplicates are looked up at the wrong level.
    TORVANE_TRY(auto r, read_row(doc, row, 3));
    out.errors.push_back(std::move(r));
  }
  return out;
}

// Fields appear in the order they are inserted here. Absent optional values are left out instead
// of written as null; from_json_text reads both alike, so the text gives back the same rows.
std::string BaselineErrors::to_json_text() const {
  OrderedJson doc = OrderedJson::object();
  if (min_severity) doc["min_severity"] = std::string(to_name(*min_severity));
  OrderedJson rows = OrderedJson::array();
  for (const BaselineError &e : errors) {
    OrderedJson row = OrderedJson::object();
    if (e.column) row["column"] = *e.column;
    row["path"] = e.path;
    row["name"] = e.name;
    if (e.concise_description) row["concise_description"] = *e.concise_description;
    if (e.severity) row["severity"] = std::string(to_name(*e.severity));
    if (e.cell) row["cell"] = *e.cell;
    rows.push_back(std::move(row));
  }
  doc["errors"] = std::move(rows);
  return error_internal::pretty_json(doc);
}

// The index of the detail alternative is mixed in, so that a column and a description feed the
// hash differently. Overflow simply wraps, as size_t is unsigned.
size_t BaselineKey::hash() const {
  size_t h = std::hash<std::string>()(path);
  h = h * 31 + std::hash<std::string>()(kind_name);
  h = h * 31 + detail.index();
  if (const auto *c = std::get_if<Column>(&detail)) {
    h = h * 31 + std::hash<uint64_t>()(c->column);
  } else {
    h = h * 31 + std::hash<std::string>()(std::get<ConciseDescription>(detail).text);
  }
  return h;
}

// Row paths and the checked paths of a run both go through here, so their strings can be compared
// directly. The slash replacement must stay the same as for the paths of diagnostics, or keys stop
// matching.
std::string normalize_baseline_path(const std::filesystem::path &path,
                                    const std::filesystem::path &base) {
  std::string text = error_internal::lossy_utf8(absolutize_from(path, base).native());
  for (char &c : text)
    if (c == '\\') c = '/';
  return text;
}

// Key i belongs to row i of the file, and callers rely on this when they read used flags by row
// number. A row may carry both column and description; the one the mode does not need is ignored.
// The first row lacking the needed one fails the whole index, and the message counts entries from
// 1.
Result<BaselineIndex> BaselineIndex::new_(const BaselineErrors &file,
                                          const std::filesystem::path &base,
                                          BaselineMatchingMode mode) {
  BaselineIndex index;
  index.mode = mode;
  index.keys.reserve(file.errors.size());
  for (size_t i = 0; i < file.errors.size(); ++i) {
    const BaselineError &row = file.errors[i];
    BaselineKey key;
    if (mode == BaselineMatchingMode::ConciseDescription) {
      if (!row.concise_description) {
        return Error(fmt::format("baseline entry {} (path `{}`, error kind `{}`) is missing field "
                                 "`concise_description`, required by `baseline-matching-mode = "
                                 "\"concise-description\"`",
                                 i + 1, row.path, row.name));
      }
      key.detail = BaselineKey::ConciseDescription{*row.concise_description};
    } else {
      if (!row.column) {
        return Error(fmt::format("baseline entry {} (path `{}`, error kind `{}`) is missing "
                                 "field `column`, required by `baseline-matching-mode = "
                                 "\"{}\"`",
                                 i + 1, row.path, row.name, to_name(mode)));
      }
      key.detail = BaselineKey::Column{*row.column};
    }
    key.path = normalize_baseline_path(row.path, base);
    key.kind_name = row.name;
    index.keys.push_back(std::move(key));
  }
  if (mode == BaselineMatchingMode::ColumnOrdered) {
    ByPath by_path;
    // Row numbers are collected in file order, and the alignment takes them in that order. Rows
    // not in source order can therefore lose matches even though their keys are equal.
    for (size_t i = 0; i < index.keys.size(); ++i) by_path.rows[index.keys[i].path].push_back(i);
    by_path.min_severity = file.min_severity;
    index.lookup = std::move(by_path);
  } else {
    // Duplicate rows collapse in the set but remain in index.keys, so each of them still gets its
    // own used flag.
    Set set(index.keys.begin(), index.keys.end());
    index.lookup = std::move(set);
  }
  return index;
}

Result<BaselineProcessor> BaselineProcessor::from_json(std::string_view text,
                                                       const std::filesystem::path &base,
                                                       BaselineMatchingMode mode) {
  auto file = BaselineErrors::from_json_text(text);
  if (!file.ok()) return std::move(file).error().context(std::string(kInvalidBaseline));
  auto index = BaselineIndex::new_(*file, base, mode);
  if (!index.ok()) return std::move(index).error().context(std::string(kInvalidBaseline));
  return BaselineProcessor{std::move(index).value()};
}

Result<TrackedBaselineProcessor>
TrackedBaselineProcessor::from_json(std::string_view text, const std::filesystem::path &base,
                                    BaselineMatchingMode mode) {
  auto file = BaselineErrors::from_json_text(text);
  if (!file.ok()) return std::move(file).error().context(std::string(kInvalidBaseline));
  auto index = BaselineIndex::new_(*file, base, mode);
  if (!index.ok()) return std::move(index).error().context(std::string(kInvalidBaseline));
  auto min = file->min_severity;
  // The index holds its own copies of the keys, so the rows can be moved out once it is built.
  return TrackedBaselineProcessor{std::move(file->errors), std::move(index).value(), min};
}

// True means that the replacement was abandoned, which is not an error. A failure is returned with
// the target path added to its message.
Result<bool> write_baseline_file(const std::filesystem::path &path, const BaselineErrors &file,
                                 std::optional<std::string_view> expected) {
  std::string text = file.to_json_text();
  auto outcome = replace_file_atomically(path, text, expected,
                                         "while reading the permissions of the existing baseline");
  if (!outcome.ok()) {
    return std::move(outcome).error().context(
        fmt::format("while writing baseline to `{}`", path_display(path)));
  }
  return *outcome == ReplaceOutcome::Abandoned;
}

} // namespace torvane
