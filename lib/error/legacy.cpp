/*
 * Turns collected diagnostics into flat records and writes them as a JSON object with one `errors`
 * array. There are two routes to that text: `to_json_text` builds a JSON document from finished
 * records, while `write_json` renders text straight from the diagnostics in pieces and never holds
 * the whole output. Both fill records through `LegacyError::with_path`, and both lay out the same
 * keys in the same order, so a field added to `to_json` belongs at the same place in
 * `append_indented_json`. Paths are worked out once per run of neighbouring records of one module,
 * not per record.
 */
#include "lib/error/legacy.h"

#include "lib/error/internal/ordered_output.h"
#include "lib/error/internal/text.h"
#include "lib/error/output_support.h"
#include "util/json_text.h"
#include "util/path.h"

namespace torvane::error {

namespace {

uint64_t shown_line(const DisplayPos &p) { return p.shown_line().get(); }

// Runs of consecutive records of one module: [begin, end) pairs.
std::vector<std::pair<size_t, size_t>> module_runs(std::span<const CollectedDiagnostic> records) {
  // Only neighbours are joined: modules A, A, B, A give [0,2), [2,3), [3,4), so record order is
  // kept and a module can have several runs.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < records.size(); ++i) {
    if (runs.empty() || !(records[i].get().module() == records[runs.back().first].get().module()))
      runs.emplace_back(i, i + 1);
    else
      runs.back().second = i + 1;
  }
  return runs;
}

} // namespace

LegacyError LegacyError::with_path(std::string path, const CollectedDiagnostic &d) {
  const Error &e = d.get();
  const DisplayRange &r = e.display_range();
  LegacyError out;
  out.line = shown_line(r.start);
  out.column = r.start.column;
  out.stop_line = shown_line(r.end);
  out.stop_column = r.end.column;
  out.path = std::move(path);
  out.name = std::string(to_name(e.error_kind()));
  out.description = e.msg();
  out.concise_description = e.msg_header();
  out.severity = d.severity;
  // `NotConfigured` sets nothing, and an unset `baselined` is left out of the JSON; a record that
  // was not compared is reported as false, like an unmatched one.
  switch (d.baseline_status) {
  case BaselineStatus::NotConfigured:
    break;
  case BaselineStatus::NotCompared:
  case BaselineStatus::Unmatched:
    out.baselined = false;
    break;
  case BaselineStatus::Matched:
    out.baselined = true;
    break;
  }
  if (auto cell = e.start_cell()) out.cell = *cell;
  return out;
}

// The ordered object keeps insertion order, so the order of these assignments is the order of the
// output. Unset optional fields are omitted, not written as null.
error_internal::OrderedJson LegacyError::to_json() const {
  error_internal::OrderedJson j = error_internal::OrderedJson::object();
  j["line"] = line;
  j["column"] = column;
  j["stop_line"] = stop_line;
  j["stop_column"] = stop_column;
  j["path"] = path;
  j["code"] = code;
  j["name"] = name;
  j["description"] = description;
  j["concise_description"] = concise_description;
  j["severity"] = std::string(to_name(severity));
  if (baselined) j["baselined"] = *baselined;
  if (suppressed) j["suppressed"] = true;
  if (cell) j["cell"] = *cell;
  return j;
}

// The caller has already written the four spaces before the opening brace, and adds the comma or
// line break after the closing one.
void LegacyError::append_indented_json(std::string &out) const {
  // The value goes out unquoted and unescaped, which is why the words true and false pass through
  // here too.
  auto num = [&](std::string_view key, auto value, bool last = false) {
    fmt::format_to(std::back_inserter(out), "      \"{}\": {}{}", key, value, last ? "\n" : ",\n");
  };
  auto str = [&](std::string_view key, std::string_view value, bool last = false) {
    fmt::format_to(std::back_inserter(out), "      \"{}\": ", key);
    append_json_string(out, value);
    out += last ? "\n" : ",\n";
  };
  out += "{\n";
  num("line", line);
  num("column", column);
  num("stop_line", stop_line);
  num("stop_column", stop_column);
  str("path", path);
  num("code", code);
  str("name", name);
  str("description", description);
  str("concise_description", concise_description);
  // The last member must have no comma, so each optional one checks whether another follows. With
  // `baselined` and `cell` set but not `suppressed`, `severity` and `baselined` get commas and
  // `cell` ends the object.
  bool more = baselined || suppressed || cell;
  str("severity", to_name(severity), !more);
  if (baselined) num("baselined", *baselined ? "true" : "false", !suppressed && !cell);
  if (suppressed) num("suppressed", "true", !cell);
  if (cell) num("cell", *cell, true);
  out += "    }";
}

// Drops the shared leading components, then climbs once per component left in `base`: from /a/b to
// /a/c/d.py gives ../c/d.py. Equal paths give an empty text.
std::string relative_path(const std::filesystem::path &base, const std::filesystem::path &path) {
  std::filesystem::path b = absolutize(base);
  std::filesystem::path p = absolutize(path);
  std::vector<PathComponent> bc = path_components(b.native());
  std::vector<PathComponent> pc = path_components(p.native());
  size_t common = 0;
  while (common < bc.size() && common < pc.size() && bc[common] == pc[common]) ++common;
  std::string out;
  auto add = [&](std::string_view part) {
    if (!out.empty()) out += '/';
    out += part;
  };
  for (size_t i = common; i < bc.size(); ++i) add("..");
  for (size_t i = common; i < pc.size(); ++i) add(pc[i].name);
  out = error_internal::lossy_utf8(out);
  // Replacing single bytes is sound after the UTF-8 repair, since no multi-byte character contains
  // the backslash byte.
  for (char &c : out)
    if (c == '\\') c = '/';
  return out;
}

LegacyErrors LegacyErrors::from_errors(const std::filesystem::path &relative_to,
                                       std::span<const CollectedDiagnostic> records) {
  LegacyErrors out;
  out.errors.reserve(records.size());
  for (auto [b, e] : module_runs(records)) {
    std::string path = relative_path(relative_to, records[b].get().module().path().as_path());
    for (size_t i = b; i < e; ++i) out.errors.push_back(LegacyError::with_path(path, records[i]));
  }
  return out;
}

LegacyErrors LegacyErrors::from_errors_parallel(const std::filesystem::path &relative_to,
                                                std::span<const CollectedDiagnostic> records) {
  auto runs = module_runs(records);
  std::vector<std::vector<LegacyError>> parts(runs.size());
  // Each task writes only its own slot of the presized `parts`, so no lock is needed; joining the
  // slots in run order gives the same sequence as `from_errors`.
  parallel_tasks(runs.size(), [&](size_t r) {
    auto [b, e] = runs[r];
    parts[r] = from_errors(relative_to, records.subspan(b, e - b)).errors;
  });
  LegacyErrors out;
  out.errors.reserve(records.size());
  for (auto &p : parts)
    for (auto &e : p) out.errors.push_back(std::move(e));
  return out;
}

std::string LegacyErrors::to_json_text() const {
  error_internal::OrderedJson doc = error_internal::OrderedJson::object();
  error_internal::OrderedJson arr = error_internal::OrderedJson::array();
  for (const LegacyError &e : errors) arr.push_back(e.to_json());
  doc["errors"] = std::move(arr);
  return error_internal::pretty_json(doc);
}

// Commas stand only between records of this piece, none at its ends. A piece may begin in the
// middle of a module's run; the path is then worked out again.
std::string LegacyErrors::render_piece(const std::filesystem::path &relative_to,
                                       std::span<const CollectedDiagnostic> records) {
  std::string out;
  for (auto [b, e] : module_runs(records)) {
    std::string path = relative_path(relative_to, records[b].get().module().path().as_path());
    for (size_t i = b; i < e; ++i) {
      if (!out.empty()) out += ",\n";
      out += "    ";
      LegacyError::with_path(path, records[i]).append_indented_json(out);
    }
  }
  return out;
}

Status LegacyErrors::write_json(Writer &out, const std::filesystem::path &relative_to,
                                std::span<const CollectedDiagnostic> records) {
  // Without this case the pieces route would leave a blank line between the brackets instead of
  // `[]`.
  if (records.empty()) return out.write("{\n  \"errors\": []\n}");
  TORVANE_RETURN_IF_ERROR(out.write("{\n  \"errors\": [\n"));
  // Pieces of 1,024 records (some 470 KB of text), written as they are done: with 256 the
  // hand-overs showed, on eight threads 18-20 ms for 84,000 records against 16-18 ms.
  constexpr size_t kPiece = 1024;
  bool first_piece = true;
  // 2,500 records make pieces of 1,024, 1,024 and 452. Rendering runs in parallel, but the sink is
  // called by one thread at a time and in order, so `first_piece` needs no lock. On a failed write
  // the closing brackets are not written.
  TORVANE_RETURN_IF_ERROR(error_internal::write_records_in_order(
      records.size(), kPiece,
      [&](size_t begin, size_t end) {
        return render_piece(relative_to, records.subspan(begin, end - begin));
      },
      [&](std::string_view piece) -> Status {
        if (!first_piece) TORVANE_RETURN_IF_ERROR(out.write(",\n"));
        first_piece = false;
        return out.write(piece);
      }));
  return out.write("\n  ]\n}");
}

} // namespace torvane::error
