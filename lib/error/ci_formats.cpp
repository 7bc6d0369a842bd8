#include "lib/error/ci_formats.h"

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
  for (const CollectedDiagnostic &d : records) {
    const Error &e = d.get();
    std::string path = xml_escape_attr(junit_path(e, relative_to));
    std::string kind = xml_escape_attr(to_name(e.error_kind()));
    uint32_t line = e.display_range().start.shown_line().get();
    TORVANE_RETURN_IF_ERROR(out.write(
        fmt::format("    <testcase classname=\"{0}\" name=\"{1}:L{2}\" file=\"{0}\" line=\"{2}\" "
                    "time=\"0\">\n",
                    path, kind, line)));
    TORVANE_RETURN_IF_ERROR(out.write(
        fmt::format("      <failure type=\"{}\" message=\"{}\"><![CDATA[{}]]></failure>\n", kind,
                    xml_escape_attr(e.msg_header()), xml_escape_cdata(e.msg()))));
    TORVANE_RETURN_IF_ERROR(out.write("    </testcase>\n"));
  }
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
  for (const CollectedDiagnostic &d : records) {
    if (auto line = github_actions_command(d)) TORVANE_RETURN_IF_ERROR(out.write(*line + "\n"));
  }
  return Ok{};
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

CodeClimateIssues CodeClimateIssues::from_errors(std::span<const CollectedDiagnostic> records,
                                                 const std::filesystem::path &root) {
  CodeClimateIssues out;
  std::unordered_map<std::string, uint64_t> occurrences;
  for (const CollectedDiagnostic &d : records) {
    std::string_view severity;
    switch (d.severity) {
    case Severity::Ignore:
      continue;
    case Severity::Hint:
    case Severity::Info:
      severity = "info";
      break;
    case Severity::Warn:
      severity = "minor";
      break;
    case Severity::Error:
      severity = "major";
      break;
    }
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
    std::string key = issue.path;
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
    const uint64_t occurrence = occurrences[key]++;
    unsigned char count[8];
    for (int i = 0; i < 8; ++i) count[i] = static_cast<unsigned char>(occurrence >> (8 * i));
    key.append(reinterpret_cast<const char *>(count), sizeof count);
    issue.fingerprint = fmt::format("{:016x}", XXH64(key.data(), key.size(), 0));
    out.issues.push_back(std::move(issue));
  }
  return out;
}

std::string CodeClimateIssues::to_json_text() const {
  OrderedJson arr = OrderedJson::array();
  for (const CodeClimateIssue &i : issues) arr.push_back(i.to_json());
  return error_internal::pretty_json(arr);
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

Result<OrderedJson> errors_to_sarif(std::span<const CollectedDiagnostic> records,
                                    std::string_view version, const std::filesystem::path &root) {
  std::optional<std::filesystem::path> abs_root;
  if (!root.empty()) abs_root = absolutize(root);
  std::vector<const CollectedDiagnostic *> kept;
  for (const CollectedDiagnostic &d : records)
    if (d.severity != Severity::Ignore) kept.push_back(&d);

  std::vector<ErrorKind> kinds;
  for (const auto *d : kept) kinds.push_back(d->get().error_kind());
  std::sort(kinds.begin(), kinds.end(),
            [](ErrorKind a, ErrorKind b) { return to_name(a) < to_name(b); });
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  std::unordered_map<ErrorKind, size_t> rule_index;
  OrderedJson rules = OrderedJson::array();
  for (size_t i = 0; i < kinds.size(); ++i) {
    rule_index[kinds[i]] = i;
    OrderedJson rule = OrderedJson::object();
    rule["id"] = to_name(kinds[i]);
    rule["name"] = to_name(kinds[i]);
    rule["helpUri"] = error_kind_doc_url(kinds[i]);
    rule["defaultConfiguration"] = OrderedJson{{"level", sarif_level(default_severity(kinds[i]))}};
    rules.push_back(std::move(rule));
  }

  std::unordered_map<std::string, std::string> artifacts;
  for (const auto *d : kept) {
    const std::string &p = d->get().module().path().as_path().native();
    if (artifacts.count(p)) continue;
    TORVANE_TRY(std::string uri, artifact_uri(p, abs_root));
    artifacts.emplace(p, std::move(uri));
  }

  OrderedJson results = OrderedJson::array();
  for (const auto *d : kept) {
    const Error &e = d->get();
    auto art = artifacts.find(e.module().path().as_path().native());
    TORVANE_CHECK(art != artifacts.end(),
                  "error path was collected into the SARIF artifact URI table");
    auto rule = rule_index.find(e.error_kind());
    TORVANE_CHECK(rule != rule_index.end(), "error kind was collected into the SARIF rule table");
    OrderedJson r = OrderedJson::object();
    r["ruleId"] = to_name(e.error_kind());
    r["ruleIndex"] = rule->second;
    r["level"] = sarif_level(d->severity);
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
    switch (d->baseline_status) {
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
    results.push_back(std::move(r));
  }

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

} // namespace torvane::error
