#include "lib/error/ci_formats.h"

#include "lib/error/internal/ordered_output.h"
#include "lib/error/internal/text.h"
#include "util/check.h"
#include "util/json_text.h"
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

// Where a location points: its URI (the file's, with the cell for a notebook) and its region.
struct SarifRegion {
  std::string uri;
  uint32_t start_line, start_column, end_line, end_column;
};

SarifRegion sarif_region(const std::string &file_uri, const DisplayPos &start,
                         const DisplayPos &end) {
  SarifRegion r{file_uri, 0, 0, 0, 0};
  if (start.kind == DisplayPos::Kind::Source) {
    r.start_line = start.line.get();
    r.start_column = start.column;
    if (end.kind == DisplayPos::Kind::Source) {
      r.end_line = end.line.get();
      r.end_column = end.column;
    } else {
      r.end_line = r.start_line;
      r.end_column = r.start_column;
    }
  } else {
    r.uri = fmt::format("{}#{}", file_uri, start.cell);
    r.start_line = start.cell_line.get();
    r.start_column = start.column;
    if (end.kind == DisplayPos::Kind::Notebook && end.cell == start.cell) {
      r.end_line = end.cell_line.get();
      r.end_column = end.column;
    } else {
      r.end_line = r.start_line;
      r.end_column = r.start_column;
    }
  }
  return r;
}

OrderedJson sarif_location(const std::string &file_uri, const DisplayPos &start,
                           const DisplayPos &end, const std::string *message) {
  const SarifRegion at = sarif_region(file_uri, start, end);
  OrderedJson region = OrderedJson::object();
  region["startLine"] = at.start_line;
  region["startColumn"] = at.start_column;
  region["endLine"] = at.end_line;
  region["endColumn"] = at.end_column;
  OrderedJson phys = OrderedJson::object();
  phys["artifactLocation"] = OrderedJson{{"uri", at.uri}};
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

// The issue of one record but its fingerprint.
CodeClimateIssue code_climate_issue(const CollectedDiagnostic &d, std::string_view severity,
                                    const std::filesystem::path &root) {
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
  return issue;
}

// The fingerprint names the issue across commits (a consumer compares a branch's issues with
// its base's by it), so it leaves the position out: it hashes the path, the kind, the message
// with its white space collapsed, and which of the equal issues of the file it is. This is the
// key before that last part.
std::string code_climate_key(const Error &e, std::string_view path) {
  std::string key(path);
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
  return key;
}

std::string fingerprint(std::string &key, uint64_t occurrence) {
  unsigned char count[8];
  for (int i = 0; i < 8; ++i) count[i] = static_cast<unsigned char>(occurrence >> (8 * i));
  key.append(reinterpret_cast<const char *>(count), sizeof count);
  return fmt::format("{:016x}", XXH64(key.data(), key.size(), 0));
}

// The records a Code Climate report lists (all but those of severity ignore) with their
// severity names.
std::vector<std::pair<const CollectedDiagnostic *, std::string_view>>
code_climate_records(std::span<const CollectedDiagnostic> records) {
  std::vector<std::pair<const CollectedDiagnostic *, std::string_view>> kept;
  for (const CollectedDiagnostic &d : records) {
    if (auto severity = code_climate_severity(d.severity)) kept.emplace_back(&d, *severity);
  }
  return kept;
}

// The fingerprints of the kept records, made on the output pool.
std::vector<std::string> code_climate_fingerprints(
    std::span<const std::pair<const CollectedDiagnostic *, std::string_view>> kept,
    const std::filesystem::path &root) {
  std::vector<std::string> keys(kept.size());
  const size_t pieces = (kept.size() + kRecordsPerPiece - 1) / kRecordsPerPiece;
  parallel_tasks(pieces, [&](size_t p) {
    for (size_t i = p * kRecordsPerPiece; i < std::min(kept.size(), (p + 1) * kRecordsPerPiece);
         ++i) {
      const Error &e = kept[i].first->get();
      keys[i] = code_climate_key(e, e.path_string_with_fragment(root));
    }
  });
  // An issue's order among the equal ones counts the equal keys before it. Equal keys have the
  // same text up to their first separator (the path, or the part of it before a 0xFF byte), so
  // the issues are numbered per such head, each head on its own, in list order. The list comes
  // in runs of one head (a file's records are together); a head met in several runs is
  // numbered across them.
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
  group_of.clear();
  std::vector<std::string> out(kept.size());
  parallel_tasks(groups.size(), [&](size_t g) {
    std::unordered_map<std::string, uint64_t> occurrences;
    for (auto [begin, end] : groups[g]) {
      for (size_t i = begin; i < end; ++i) {
        const uint64_t occurrence = occurrences[keys[i]]++;
        out[i] = fingerprint(keys[i], occurrence);
        // Freed here, on the pool, rather than all at once on the calling thread.
        std::string().swap(keys[i]);
      }
    }
  });
  return out;
}

// Pretty JSON written straight into text, byte for byte as `pretty_json` prints the same
// document: one member or element per line, two spaces deeper per level, empty containers as
// {} and []. The outermost value starts where the text ends; its lines below are indented by
// `indent` first.
class PrettyJsonText {
public:
  PrettyJsonText(std::string &out, size_t indent) : out_(out), indent_(indent) {}

  // An element of an array (or the outermost value) has no key.
  static constexpr std::string_view kElement{};

  void begin_object(std::string_view key) { open(key, '{'); }
  void begin_array(std::string_view key) { open(key, '['); }
  void end_object() { close('}'); }
  void end_array() { close(']'); }
  void string(std::string_view key, std::string_view value) {
    item(key);
    append_json_string(out_, value);
  }
  void number(std::string_view key, uint64_t value) {
    item(key);
    fmt::format_to(std::back_inserter(out_), "{}", value);
  }

private:
  void item(std::string_view key) {
    if (open_.empty()) return;
    out_ += open_.back() ? ",\n" : "\n";
    open_.back() = true;
    out_.append(indent_ + 2 * open_.size(), ' ');
    if (key.data() == nullptr) return;
    append_json_string(out_, key);
    out_ += ": ";
  }
  void open(std::string_view key, char bracket) {
    item(key);
    out_ += bracket;
    open_.push_back(false);
  }
  void close(char bracket) {
    const bool had_items = open_.back();
    open_.pop_back();
    if (had_items) {
      out_ += '\n';
      out_.append(indent_ + 2 * open_.size(), ' ');
    }
    out_ += bracket;
  }

  std::string &out_;
  size_t indent_;
  // Whether each open container has an item yet.
  std::vector<bool> open_;
};

// An issue as an element of the report's array, as `CodeClimateIssue::to_json` prints there.
void append_code_climate_issue(std::string &out, const CodeClimateIssue &issue) {
  constexpr std::string_view kElement = PrettyJsonText::kElement;
  out += "  ";
  PrettyJsonText j(out, 2);
  j.begin_object(kElement);
  j.string("type", "issue");
  j.string("check_name", issue.check_name);
  j.string("description", issue.description);
  if (issue.content_body) {
    j.begin_object("content");
    j.string("body", *issue.content_body);
    j.end_object();
  }
  j.begin_array("categories");
  j.string(kElement, issue.category);
  j.end_array();
  j.begin_object("location");
  j.string("path", issue.path);
  j.begin_object("positions");
  for (const auto &[name, p] : {std::pair{"begin", issue.begin}, std::pair{"end", issue.end}}) {
    j.begin_object(name);
    j.number("line", p.line);
    j.number("column", p.column);
    j.end_object();
  }
  j.end_object();
  j.end_object();
  j.string("severity", issue.severity);
  j.string("fingerprint", issue.fingerprint);
  j.end_object();
}

} // namespace

CodeClimateIssues CodeClimateIssues::from_errors(std::span<const CollectedDiagnostic> records,
                                                 const std::filesystem::path &root) {
  const auto kept = code_climate_records(records);
  std::vector<std::string> fingerprints = code_climate_fingerprints(kept, root);
  CodeClimateIssues out;
  out.issues.reserve(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    out.issues.push_back(code_climate_issue(*kept[i].first, kept[i].second, root));
    out.issues.back().fingerprint = std::move(fingerprints[i]);
  }
  return out;
}

std::string CodeClimateIssues::to_json_text() const {
  OrderedJson arr = OrderedJson::array();
  for (const CodeClimateIssue &i : issues) arr.push_back(i.to_json());
  return error_internal::pretty_json(arr);
}

Status write_code_climate(Writer &out, std::span<const CollectedDiagnostic> records,
                          const std::filesystem::path &root) {
  const auto kept = code_climate_records(records);
  if (kept.empty()) return out.write("[]");
  std::vector<std::string> fingerprints = code_climate_fingerprints(kept, root);
  TORVANE_RETURN_IF_ERROR(out.write("[\n"));
  TORVANE_RETURN_IF_ERROR(error_internal::write_records_in_order(
      kept.size(), kRecordsPerPiece,
      [&](size_t begin, size_t end) {
        std::string text;
        for (size_t i = begin; i < end; ++i) {
          CodeClimateIssue issue = code_climate_issue(*kept[i].first, kept[i].second, root);
          issue.fingerprint = std::move(fingerprints[i]);
          append_code_climate_issue(text, issue);
          text += i + 1 < kept.size() ? ",\n" : "\n";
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

std::optional<std::string_view> baseline_state(BaselineStatus status) {
  switch (status) {
  case BaselineStatus::Unmatched:
    return "new";
  case BaselineStatus::Matched:
    return "unchanged";
  case BaselineStatus::NotConfigured:
  case BaselineStatus::NotCompared:
    return std::nullopt;
  }
  return std::nullopt;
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
  if (auto state = baseline_state(d.baseline_status)) r["baselineState"] = *state;
  return r;
}

void append_sarif_location(PrettyJsonText &j, const SarifRegion &at, const std::string *message) {
  constexpr std::string_view kElement = PrettyJsonText::kElement;
  j.begin_object(kElement);
  j.begin_object("physicalLocation");
  j.begin_object("artifactLocation");
  j.string("uri", at.uri);
  j.end_object();
  j.begin_object("region");
  j.number("startLine", at.start_line);
  j.number("startColumn", at.start_column);
  j.number("endLine", at.end_line);
  j.number("endColumn", at.end_column);
  j.end_object();
  j.end_object();
  if (message) {
    j.begin_object("message");
    j.string("text", *message);
    j.end_object();
  }
  j.end_object();
}

// A result as an element `indent` spaces deep, as `sarif_result` prints there.
void append_sarif_result(std::string &out, size_t indent, const CollectedDiagnostic &d,
                         const SarifTables &t) {
  const Error &e = d.get();
  auto art = t.artifacts.find(e.module().path().as_path().native());
  TORVANE_CHECK(art != t.artifacts.end(),
                "error path was collected into the SARIF artifact URI table");
  auto rule = t.rule_index.find(e.error_kind());
  TORVANE_CHECK(rule != t.rule_index.end(), "error kind was collected into the SARIF rule table");
  out.append(indent, ' ');
  PrettyJsonText j(out, indent);
  j.begin_object(PrettyJsonText::kElement);
  j.string("ruleId", to_name(e.error_kind()));
  j.number("ruleIndex", rule->second);
  j.string("level", sarif_level(d.severity));
  j.begin_object("message");
  j.string("text", message_text(e));
  j.end_object();
  j.begin_array("locations");
  append_sarif_location(
      j, sarif_region(art->second, e.display_range().start, e.display_range().end), nullptr);
  j.end_array();
  if (!e.secondary_annotations().empty()) {
    j.begin_array("relatedLocations");
    for (const SecondaryAnnotation &a : e.secondary_annotations()) {
      DisplayRange ar = e.module().display_range(a.range);
      append_sarif_location(j, sarif_region(art->second, ar.start, ar.end), &a.label);
    }
    j.end_array();
  }
  if (auto state = baseline_state(d.baseline_status)) j.string("baselineState", *state);
  j.end_object();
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
          append_sarif_result(text, indent + 2, *kept[i], tables);
          text += i + 1 < kept.size() ? ",\n" : "\n";
        }
        return text;
      },
      [&](std::string_view piece) { return out.write(piece); }));
  TORVANE_RETURN_IF_ERROR(out.write(std::string(indent, ' ')));
  return out.write(frame.substr(close) + "\n");
}

} // namespace torvane::error
