#include "lib/error/ci_formats.h"

#include "lib/error/internal/ordered_output.h"
#include "lib/error/internal/text.h"
#include "util/check.h"
#include "util/path.h"
#include "util/utf8.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <unordered_map>

namespace torvane::error {

using error_internal::OrderedJson;

namespace {

// Long lists are rendered on the output pool in pieces of this many records (a few hundred
// microseconds of work each), written in order as they are done: the records are independent
// once the tables a format shares (Code Climate's numbering of equal issues, SARIF's rules and
// file URIs) are made.
constexpr size_t kRecordsPerPiece = 256;

// Decodes the UTF-8 character at `i` (invalid bytes as U+FFFD, one byte each).
uint32_t next_char(std::string_view s, size_t &i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  size_t n = utf8_char_len(b);
  if (b < 0xC2 || i + n > s.size() || !is_valid_utf8(s.substr(i, n))) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = b & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

bool xml_allowed(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
}

std::string junit_path(const Error &e, const std::filesystem::path &relative_to) {
  std::string scratch;
  return error_internal::lossy_utf8(error_internal::dir_relative_text(
      e.module().path().as_path().native(), relative_to.native(), scratch));
}

// Percent-encodes what the Actions runner decodes in a workflow command: "%", CR and LF,
// and `extra` (in properties "," and ":"). Nothing else is decoded there, so any other byte
// (a tab, a non-ASCII letter) is written as it is; an encoded one would show up as "%C3%A9".
std::string github_encode(std::string_view text, std::string_view extra) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '\r' || c == '\n' || extra.find(c) != std::string_view::npos)
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    else
      out += c;
  }
  return out;
}

// A URL path segment: controls, space, non-ASCII and " # % / < > ? ` { } encoded, and
// `extra`.
std::string encode_segment(std::string_view seg, std::string_view extra = {}) {
  std::string out;
  for (char c : seg) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F ||
        std::string_view("\"#%/<>?`{}").find(c) != std::string_view::npos ||
        extra.find(c) != std::string_view::npos)
      out += fmt::format("%{:02X}", b);
    else
      out += c;
  }
  return out;
}

Result<std::string> file_url(const std::filesystem::path &abs) {
  std::vector<PathComponent> comps = path_components(abs.native());
  if (comps.empty() || comps[0].kind != PathComponentKind::Root)
    return torvane::Error(fmt::format("cannot convert `{}` to a file URI", path_display(abs)));
  std::string url = "file://";
  if (comps.size() == 1) return url + "/";
  for (size_t i = 1; i < comps.size(); ++i) {
    url += '/';
    url += encode_segment(comps[i].name);
  }
  return url;
}

std::string_view sarif_level(Severity s) {
  switch (s) {
  case Severity::Ignore:
    return "none";
  case Severity::Hint:
  case Severity::Info:
    return "note";
  case Severity::Warn:
    return "warning";
  case Severity::Error:
    return "error";
  }
  return "none";
}

OrderedJson sarif_location(const std::string &file_uri, const DisplayPos &start,
                           const DisplayPos &end, const std::string *message) {
  std::string uri = file_uri;
  uint32_t sl, sc, el, ec;
  if (start.kind == DisplayPos::Kind::Source) {
    sl = start.line.get();
    sc = start.column;
    if (end.kind == DisplayPos::Kind::Source) {
      el = end.line.get();
      ec = end.column;
    } else {
      el = sl;
      ec = sc;
    }
  } else {
    uri = fmt::format("{}#{}", file_uri, start.cell);
    sl = start.cell_line.get();
    sc = start.column;
    if (end.kind == DisplayPos::Kind::Notebook && end.cell == start.cell) {
      el = end.cell_line.get();
      ec = end.column;
    } else {
      el = sl;
      ec = sc;
    }
  }
  OrderedJson region = OrderedJson::object();
  region["startLine"] = sl;
  region["startColumn"] = sc;
  region["endLine"] = el;
  region["endColumn"] = ec;
  OrderedJson phys = OrderedJson::object();
  phys["artifactLocation"] = OrderedJson{{"uri", uri}};
  phys["region"] = std::move(region);
  OrderedJson loc = OrderedJson::object();
  loc["physicalLocation"] = std::move(phys);
  if (message) loc["message"] = OrderedJson{{"text", *message}};
  return loc;
}

} // namespace

// ---- JUnit XML

std::string xml_escape_attr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = next_char(text, i);
    switch (cp) {
    case '&':
      out += "&amp;";
      break;
    case '\'':
      out += "&apos;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\t':
      out += "&#9;";
      break;
    case '\n':
      out += "&#10;";
      break;
    case '\r':
      out += "&#13;";
      break;
    default:
      if (xml_allowed(cp)) append_utf8(out, cp);
    }
  }
  return out;
}

std::string xml_escape_cdata(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = next_char(text, i);
    if (xml_allowed(cp)) append_utf8(kept, cp);
  }
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = kept.find("]]>", pos);
    if (hit == std::string::npos) break;
    out.append(kept, pos, hit - pos);
    out += "]]]]><![CDATA[>";
    pos = hit + 3;
  }
  out.append(kept, pos, std::string::npos);
  return out;
}

Status write_junit_xml(Writer &out, const std::filesystem::path &relative_to,
                       std::span<const CollectedDiagnostic> records) {
  TORVANE_RETURN_IF_ERROR(out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"));
  TORVANE_RETURN_IF_ERROR(out.write(fmt::format(
      "  <testsuite name=\"torvane\" tests=\"{0}\" failures=\"{0}\" errors=\"0\" time=\"0\">\n",
      records.size())));
  TORVANE_RETURN_IF_ERROR(error_internal::write_records_in_order(
      records.size(), kRecordsPerPiece,
      [&](size_t begin, size_t end) {
        std::string text;
        for (const CollectedDiagnostic &d : records.subspan(begin, end - begin)) {
          const Error &e = d.get();
          std::string path = xml_escape_attr(junit_path(e, relative_to));
          std::string kind = xml_escape_attr(to_name(e.error_kind()));
          uint32_t line = e.display_range().start.shown_line().get();
          fmt::format_to(std::back_inserter(text),
                         "    <testcase classname=\"{0}\" name=\"{1}:L{2}\" file=\"{0}\" "
                         "line=\"{2}\" time=\"0\">\n",
                         path, kind, line);
          fmt::format_to(std::back_inserter(text),
                         "      <failure type=\"{}\" message=\"{}\"><![CDATA[{}]]></failure>\n",
                         kind, xml_escape_attr(e.msg_header()), xml_escape_cdata(e.msg()));
          text += "    </testcase>\n";
        }
        return text;
      },
      [&](std::string_view piece) { return out.write(piece); }));
  return out.write("  </testsuite>\n</testsuites>\n");
}

// ---- GitHub

std::optional<std::string_view> severity_to_github_command(Severity severity) {
  switch (severity) {
  case Severity::Error:
    return "error";
  case Severity::Warn:
    return "warning";
  case Severity::Info:
    return "notice";
  case Severity::Hint:
  case Severity::Ignore:
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> github_actions_command(const CollectedDiagnostic &d) {
  auto command = severity_to_github_command(d.severity);
  if (!command) return std::nullopt;
  const Error &e = d.get();
  const DisplayRange &r = e.display_range();
  std::string file =
      github_encode(error_internal::lossy_utf8(e.module().path().as_path().native()), ",:");
  std::string title =
      github_encode(fmt::format("Torvane {}{}", to_name(e.error_kind()),
                                d.baseline_status == BaselineStatus::Matched ? " [baselined]" : ""),
                    ",:");
  return fmt::format("::{} file={},line={},col={},endLine={},endColumn={},title={}::{}", *command,
                     file, r.start.line.get(), r.start.column, r.end.line.get(), r.end.column,
                     title, github_encode(e.msg(), ""));
}

Status write_error_github(Writer &out, std::span<const CollectedDiagnostic> records) {
  return error_internal::write_records_in_order(
      records.size(), kRecordsPerPiece,
      [&](size_t begin, size_t end) {
        std::string text;
        for (const CollectedDiagnostic &d : records.subspan(begin, end - begin)) {
          if (auto line = github_actions_command(d)) {
            text += *line;
            text += '\n';
          }
        }
        return text;
      },
      [&](std::string_view piece) { return out.write(piece); });
}

// ---- Code Climate

OrderedJson CodeClimateIssue::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["type"] = "issue";
  j["check_name"] = check_name;
  j["description"] = description;
  if (content_body) j["content"] = OrderedJson{{"body", *content_body}};
  j["categories"] = OrderedJson::array({category});
  auto pos = [](CodeClimateIssuePosition p) {
    OrderedJson o = OrderedJson::object();
    o["line"] = p.line;
    o["column"] = p.column;
    return o;
  };
  OrderedJson positions = OrderedJson::object();
  positions["begin"] = pos(begin);
  positions["end"] = pos(end);
  OrderedJson location = OrderedJson::object();
  location["path"] = path;
  location["positions"] = std::move(positions);
  j["location"] = std::move(location);
  j["severity"] = severity;
  j["fingerprint"] = fingerprint;
  return j;
}

namespace {

std::optional<std::string_view> code_climate_severity(Severity s) {
  switch (s) {
  case Severity::Ignore:
    return std::nullopt;
  case Severity::Hint:
  case Severity::Info:
    return "info";
  case Severity::Warn:
    return "minor";
  case Severity::Error:
    return "major";
  }
  return std::nullopt;
}

// The issue of one record but its fingerprint, and into `key` what the fingerprint hashes
// before the issue's order among the equal ones.
CodeClimateIssue code_climate_issue(const CollectedDiagnostic &d, std::string_view severity,
                                    const std::filesystem::path &root, std::string &key) {
  const Error &e = d.get();
  const DisplayRange &r = e.display_range();
  CodeClimateIssue issue;
  issue.check_name = fmt::format("torvane/{}", to_name(e.error_kind()));
  issue.description = e.msg_header();
  issue.content_body = e.msg_details();
  issue.category = e.error_kind() == ErrorKind::RevealType ? "Clarity" : "Bug Risk";
  issue.path = e.path_string_with_fragment(root);
  issue.begin = {r.start.shown_line().get(), r.start.column};
  issue.end = {r.end.shown_line().get(), r.end.column};
  issue.severity = std::string(severity);

  // The fingerprint names the issue across commits (a consumer compares a branch's issues
  // with its base's by it), so it leaves the position out: the path, the kind, the message
  // with its white space collapsed, and which of the equal issues of the file it is.
  key = issue.path;
  key.push_back('\xFF');
  key.append(to_name(e.error_kind()));
  key.push_back('\xFF');
  bool space = false;
  for (char c : e.msg()) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = true;
      continue;
    }
    if (space && key.back() != '\xFF') key.push_back(' ');
    space = false;
    key.push_back(c);
  }
  key.push_back('\xFF');
  return issue;
}

std::string fingerprint(std::string &key, uint64_t occurrence) {
  unsigned char count[8];
  for (int i = 0; i < 8; ++i) count[i] = static_cast<unsigned char>(occurrence >> (8 * i));
  key.append(reinterpret_cast<const char *>(count), sizeof count);
  return fmt::format("{:016x}", XXH64(key.data(), key.size(), 0));
}

// Appends `text` (pretty JSON) as an element `indent` spaces deep: each of its lines indented
// by that much more, as the pretty form of the enclosing document draws it.
void append_indented(std::string &out, std::string_view text, size_t indent) {
  out.append(indent, ' ');
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
}

} // namespace

CodeClimateIssues CodeClimateIssues::from_errors(std::span<const CollectedDiagnostic> records,
                                                 const std::filesystem::path &root) {
  std::vector<std::pair<const CollectedDiagnostic *, std::string_view>> kept;
  for (const CollectedDiagnostic &d : records) {
    if (auto severity = code_climate_severity(d.severity)) kept.emplace_back(&d, *severity);
  }
  CodeClimateIssues out;
  out.issues.resize(kept.size());
  std::vector<std::string> keys(kept.size());
  const size_t pieces = (kept.size() + kRecordsPerPiece - 1) / kRecordsPerPiece;
  parallel_tasks(pieces, [&](size_t p) {
    for (size_t i = p * kRecordsPerPiece; i < std::min(kept.size(), (p + 1) * kRecordsPerPiece);
         ++i)
      out.issues[i] = code_climate_issue(*kept[i].first, kept[i].second, root, keys[i]);
  });
  // An issue's order among the equal ones counts the equal keys before it. Equal keys have
  // the same text up to their first separator (the path, or the part of it before a 0xFF
  // byte), so the issues are numbered per such head, each on its own, in list order. The list
  // comes in runs of one head; a head met in several runs is numbered across them.
  auto head = [&](size_t i) {
    std::string_view key = keys[i];
    return key.substr(0, key.find('\xFF'));
  };
  std::vector<std::vector<std::pair<size_t, size_t>>> groups;
  std::unordered_map<std::string_view, size_t> group_of;
  for (size_t i = 0; i < kept.size();) {
    size_t end = i + 1;
    while (end < kept.size() && head(end) == head(i)) ++end;
    auto [at, fresh] = group_of.try_emplace(head(i), groups.size());
    if (fresh) groups.emplace_back();
    groups[at->second].emplace_back(i, end);
    i = end;
  }
  parallel_tasks(groups.size(), [&](size_t g) {
    std::unordered_map<std::string, uint64_t> occurrences;
    for (auto [begin, end] : groups[g]) {
      for (size_t i = begin; i < end; ++i) {
        const uint64_t occurrence = occurrences[keys[i]]++;
        out.issues[i].fingerprint = fingerprint(keys[i], occurrence);
      }
    }
  });
  return out;
}

std::string CodeClimateIssues::to_json_text() const {
  OrderedJson arr = OrderedJson::array();
  for (const CodeClimateIssue &i : issues) arr.push_back(i.to_json());
  return error_internal::pretty_json(arr);
}

Status CodeClimateIssues::write_json(Writer &out) const {
  if (issues.empty()) return out.write("[]");
  TORVANE_RETURN_IF_ERROR(out.write("[\n"));
  TORVANE_RETURN_IF_ERROR(error_internal::write_records_in_order(
      issues.size(), kRecordsPerPiece,
      [&](size_t begin, size_t end) {
        std::string text;
        for (size_t i = begin; i < end; ++i) {
          append_indented(text, error_internal::pretty_json(issues[i].to_json()), 2);
          text += i + 1 < issues.size() ? ",\n" : "\n";
        }
        return text;
      },
      [&](std::string_view piece) { return out.write(piece); }));
  return out.write("]");
}

// ---- SARIF

std::string message_text(const Error &e) {
  if (!e.msg_details()) return e.msg_header();
  std::string joined;
  bool first = true;
  for (std::string_view line : error_internal::split_lines(*e.msg_details())) {
    if (!first) joined += '\n';
    first = false;
    if (line.starts_with("  ")) line.remove_prefix(2);
    joined += line;
  }
  return fmt::format("{}\n{}", e.msg_header(), joined);
}

Result<std::string> artifact_uri(const std::filesystem::path &path,
                                 const std::optional<std::filesystem::path> &root) {
  std::filesystem::path abs = absolutize(path);
  TORVANE_TRY(std::string url, file_url(abs));
  if (!root) return url;
  if (root->empty() || !root->native().starts_with("/"))
    return torvane::Error(
        fmt::format("cannot resolve `{}` to an absolute SARIF root", path_display(*root)));
  auto rest = path_strip_prefix(abs.native(), root->native());
  if (!rest) return url;
  auto dir_url = file_url(*root);
  if (!dir_url.ok())
    return torvane::Error(
        fmt::format("cannot convert `{}` to a directory URI", path_display(*root)));
  if (rest->empty())
    return torvane::Error(
        fmt::format("cannot make `{}` relative to `{}`", path_display(abs), path_display(*root)));
  // A relative reference whose first segment holds a ":" reads as a scheme (`ab:c.py` as
  // scheme "ab"), so that colon is encoded there; later segments may keep theirs.
  std::string out;
  for (const PathComponent &c : path_components(*rest)) {
    const bool first = out.empty();
    if (!first) out += '/';
    out += encode_segment(c.name, first ? ":" : "");
  }
  return out;
}

namespace {

// What the results of a report share: the records it lists (all but those of severity
// ignore), its rules (one per kind, by name) and the URI of each file.
struct SarifTables {
  std::vector<const CollectedDiagnostic *> kept;
  OrderedJson rules = OrderedJson::array();
  std::unordered_map<ErrorKind, size_t> rule_index;
  std::unordered_map<std::string, std::string> artifacts;
};

// The tables, or the first failure (in record order) to make a file URI.
Result<SarifTables> sarif_tables(std::span<const CollectedDiagnostic> records,
                                 const std::filesystem::path &root) {
  std::optional<std::filesystem::path> abs_root;
  if (!root.empty()) abs_root = absolutize(root);
  SarifTables t;
  std::vector<ErrorKind> kinds;
  const std::string *last_path = nullptr;
  for (const CollectedDiagnostic &d : records) {
    if (d.severity == Severity::Ignore) continue;
    t.kept.push_back(&d);
    const Error &e = d.get();
    if (t.rule_index.try_emplace(e.error_kind(), 0).second) kinds.push_back(e.error_kind());
    // A module's records come together: its path is looked up once per run of them.
    const std::string &p = e.module().path().as_path().native();
    if (last_path && *last_path == p) continue;
    last_path = &p;
    if (t.artifacts.count(p)) continue;
    TORVANE_TRY(std::string uri, artifact_uri(p, abs_root));
    t.artifacts.emplace(p, std::move(uri));
  }
  std::sort(kinds.begin(), kinds.end(),
            [](ErrorKind a, ErrorKind b) { return to_name(a) < to_name(b); });
  for (size_t i = 0; i < kinds.size(); ++i) {
    t.rule_index[kinds[i]] = i;
    OrderedJson rule = OrderedJson::object();
    rule["id"] = to_name(kinds[i]);
    rule["name"] = to_name(kinds[i]);
    rule["helpUri"] = error_kind_doc_url(kinds[i]);
    rule["defaultConfiguration"] = OrderedJson{{"level", sarif_level(default_severity(kinds[i]))}};
    t.rules.push_back(std::move(rule));
  }
  return t;
}

OrderedJson sarif_result(const CollectedDiagnostic &d, const SarifTables &t) {
  const Error &e = d.get();
  auto art = t.artifacts.find(e.module().path().as_path().native());
  TORVANE_CHECK(art != t.artifacts.end(),
                "error path was collected into the SARIF artifact URI table");
  auto rule = t.rule_index.find(e.error_kind());
  TORVANE_CHECK(rule != t.rule_index.end(), "error kind was collected into the SARIF rule table");
  OrderedJson r = OrderedJson::object();
  r["ruleId"] = to_name(e.error_kind());
  r["ruleIndex"] = rule->second;
  r["level"] = sarif_level(d.severity);
  r["message"] = OrderedJson{{"text", message_text(e)}};
  r["locations"] = OrderedJson::array(
      {sarif_location(art->second, e.display_range().start, e.display_range().end, nullptr)});
  if (!e.secondary_annotations().empty()) {
    OrderedJson related = OrderedJson::array();
    for (const SecondaryAnnotation &a : e.secondary_annotations()) {
      DisplayRange ar = e.module().display_range(a.range);
      related.push_back(sarif_location(art->second, ar.start, ar.end, &a.label));
    }
    r["relatedLocations"] = std::move(related);
  }
  switch (d.baseline_status) {
  case BaselineStatus::Unmatched:
    r["baselineState"] = "new";
    break;
  case BaselineStatus::Matched:
    r["baselineState"] = "unchanged";
    break;
  case BaselineStatus::NotConfigured:
  case BaselineStatus::NotCompared:
    break;
  }
  return r;
}

OrderedJson sarif_report(std::string_view version, OrderedJson rules, OrderedJson results) {
  OrderedJson driver = OrderedJson::object();
  driver["name"] = "Torvane";
  driver["version"] = version;
  driver["informationUri"] = "https://torvane.dev";
  driver["rules"] = std::move(rules);
  OrderedJson run = OrderedJson::object();
  run["tool"] = OrderedJson{{"driver", std::move(driver)}};
  run["columnKind"] = "unicodeCodePoints";
  run["results"] = std::move(results);
  OrderedJson report = OrderedJson::object();
  report["$schema"] = "https://json.schemastore.org/sarif-2.1.0.json";
  report["version"] = "2.1.0";
  report["runs"] = OrderedJson::array({std::move(run)});
  return report;
}

} // namespace

Result<OrderedJson> errors_to_sarif(std::span<const CollectedDiagnostic> records,
                                    std::string_view version, const std::filesystem::path &root) {
  TORVANE_TRY(SarifTables tables, sarif_tables(records, root));
  OrderedJson results = OrderedJson::array();
  for (const CollectedDiagnostic *d : tables.kept) results.push_back(sarif_result(*d, tables));
  return sarif_report(version, std::move(tables.rules), std::move(results));
}

Status write_sarif(Writer &out, std::span<const CollectedDiagnostic> records,
                   std::string_view version, const std::filesystem::path &root) {
  // The tables first: a file URI that cannot be made fails the report before a byte of it.
  TORVANE_TRY(SarifTables tables, sarif_tables(records, root));
  // The report around its results: they are the last member of its only run, so the text
  // after their empty array is the closing brackets alone.
  const std::string frame =
      error_internal::pretty_json(sarif_report(version, tables.rules, OrderedJson::array()));
  constexpr std::string_view kEmptyResults = "\"results\": []";
  const size_t at = frame.rfind(kEmptyResults);
  TORVANE_CHECK(at != std::string::npos, "the SARIF frame ends with its results");
  if (tables.kept.empty()) return out.write(frame + "\n");
  const size_t indent = at - (frame.rfind('\n', at) + 1);
  const size_t close = at + kEmptyResults.size() - 1;
  TORVANE_RETURN_IF_ERROR(out.write(std::string_view(frame).substr(0, close)));
  TORVANE_RETURN_IF_ERROR(out.write("\n"));
  const std::span<const CollectedDiagnostic *const> kept = tables.kept;
  TORVANE_RETURN_IF_ERROR(error_internal::write_records_in_order(
      kept.size(), kRecordsPerPiece,
      [&](size_t begin, size_t end) {
        std::string text;
        for (size_t i = begin; i < end; ++i) {
          append_indented(text, error_internal::pretty_json(sarif_result(*kept[i], tables)),
                          indent + 2);
          text += i + 1 < kept.size() ? ",\n" : "\n";
        }
        return text;
      },
      [&](std::string_view piece) { return out.write(piece); }));
  TORVANE_RETURN_IF_ERROR(out.write(std::string(indent, ' ')));
  return out.write(frame.substr(close) + "\n");
}

} // namespace torvane::error
