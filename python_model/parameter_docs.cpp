/*
 * Reads a docstring literal into a map from parameter name to text. The literal is normalised,
 * split and dedented once, and three passes then scan the resulting lines in turn, each with an
 * Entry of its own that collects names and text lines. When a pass meets the end of an entry it
 * commits it, which stores the text in the shared map and empties the entry for reuse. Stored text
 * is not overwritten, so the order of the passes decides which text a name keeps.
 */
#include "python_model/parameter_docs.h"

#include "python_model/docstring.h"
#include "python_model/internal/text.h"
#include "python_model/internal/unicode.h"

#include <algorithm>
#include <array>

namespace torvane {

// Both lists are emptied even when the text is blank, so a name without text is forgotten and the
// entry is ready for the next one. A call with no names stores nothing, which lets the passes
// commit without checking first.
void commit_parameter_doc(std::vector<std::string> &names, std::vector<std::string> &lines,
                          ParameterDocs &docs) {
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  lines.clear();
  std::string_view text = unicode::trim(joined);
  if (!text.empty()) {
    // try_emplace leaves text that is already stored alone, and each name gets its own copy: "x, y
    // : int" stores the same text twice.
    for (auto &name : names) docs.try_emplace(std::move(name), text);
  }
  names.clear();
}

std::vector<std::string> extract_numpydoc_param_names(std::string_view names_part) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound includes the end of the text, so a trailing comma gives one last empty piece, which
  // is dropped like other empty pieces.
  while (start <= names_part.size()) {
    size_t comma = names_part.find(',', start);
    std::string_view piece = names_part.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    piece = unicode::trim(piece);
    piece = text::trim_matches(piece, '`');
    piece = text::trim_start_matches(piece, '*');
    // A bad character drops this piece only: "1bad, a.b" still gives "a.b". A space is refused
    // too, so a prose line such as "Shared text." yields no names.
    bool ok = !piece.empty();
    bool first = true;
    std::string_view rest = piece;
    while (ok && !rest.empty()) {
      size_t n = 0;
      char32_t c = unicode::decode_front(rest, n);
      rest.remove_prefix(n);
      if (first) {
        ok = c == '_' || unicode::is_alphabetic(c);
      } else {
        ok = c == '_' || c == '.' || unicode::is_alphabetic(c) || unicode::is_numeric(c);
      }
      first = false;
    }
    if (ok) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

namespace {

struct Entry {
  std::vector<std::string> names;
  std::vector<std::string> lines;
  size_t indent = 0;
  bool open() const { return !names.empty(); }
};

void commit(Entry &e, ParameterDocs &docs) { commit_parameter_doc(e.names, e.lines, docs); }

void field_list_pass(const std::vector<std::string> &lines, ParameterDocs &docs) {
  Entry e;
  for (const auto &line : lines) {
    std::string_view t = unicode::trim_start(line);
    if (t.size() >= 6 && t.starts_with(":param")) {
      // A new field ends the previous one before its own colon is looked for, so lines below a
      // field without a colon belong to no entry.
      commit(e, docs);
      std::string_view field = t;
      while (field.starts_with(":param")) field.remove_prefix(6);
      field = unicode::trim_start(field);
      size_t colon = field.find(':');
      if (colon == std::string_view::npos) continue;
      auto words = text::split_whitespace(field.substr(0, colon));
      // The last word is the name, since a type may stand before it: "int x" gives "x".
      std::string_view name = words.empty() ? std::string_view() : words.back();
      name = text::trim_matches(name, ',');
      name = text::trim_end_matches(name, ':');
      name = text::trim_start_matches(name, '*');
      if (name.empty()) continue;
      e.names.emplace_back(name);
      e.indent = text::leading_spaces(line);
      std::string_view first = unicode::trim_start(field.substr(colon + 1));
      if (!first.empty()) e.lines.emplace_back(first);
    } else if (t.empty()) {
      if (e.open()) commit(e, docs);
    } else if (t.starts_with(':')) {
      commit(e, docs);
    } else if (e.open()) {
      if (text::leading_spaces(line) > e.indent) {
        e.lines.emplace_back(t);
      } else {
        commit(e, docs);
      }
    }
  }
  commit(e, docs);
}

bool is_colon_section_header(std::string_view u) {
  static constexpr std::array<std::string_view, 5> kHeaders = {"Args", "Arguments", "Parameters",
                                                               "Keyword Args", "Keyword Arguments"};
  if (!u.ends_with(':')) return false;
  // All trailing colons are removed, so "Args::" is a header as well.
  std::string_view word = text::trim_end_matches(u, ':');
  return std::find(kHeaders.begin(), kHeaders.end(), word) != kHeaders.end();
}

void colon_section_pass(const std::vector<std::string> &lines, ParameterDocs &docs) {
  Entry e;
  bool in_section = false;
  size_t section_indent = 0;
  for (const auto &line : lines) {
    const size_t w = text::leading_spaces(line);
    const std::string_view u = unicode::trim(line);
    const std::string_view t = unicode::trim_start(line);
    if (u.empty()) {
      // A blank line ends the entry but not the section, so a later "b: text" line is still read.
      commit(e, docs);
    } else if (is_colon_section_header(u)) {
      // The header test comes before the depth tests, so a header nested in a section starts a new
      // section at its own depth instead of an entry called "Args".
      commit(e, docs);
      in_section = true;
      section_indent = w;
    } else if (in_section && w <= section_indent) {
      commit(e, docs);
      in_section = false;
    } else if (in_section) {
      // A colon with a name before it starts an entry at any depth inside the section, even below
      // an open entry. Only lines that give no name can continue the text.
      size_t colon = t.find(':');
      if (colon != std::string_view::npos) {
        auto words = text::split_whitespace(unicode::trim(t.substr(0, colon)));
        // The name is the first word, cut at a parenthesis: "a (int)" and "a(int)" both give "a".
        // Leading stars stay, unlike in the other two passes.
        std::string_view name = words.empty() ? std::string_view() : words.front();
        name = unicode::trim(name.substr(0, name.find('(')));
        if (!name.empty()) {
          commit(e, docs);
          e.names.emplace_back(name);
          e.indent = w;
          std::string_view first = unicode::trim_start(t.substr(colon + 1));
          if (!first.empty()) e.lines.emplace_back(first);
          continue;
        }
      }
      if (e.open()) {
        if (w > e.indent) {
          e.lines.emplace_back(t);
        } else {
          commit(e, docs);
        }
      }
    }
  }
  commit(e, docs);
}

bool is_dash_rule(std::string_view s) {
  return s.size() >= 3 && std::all_of(s.begin(), s.end(), [](char c) { return c == '-'; });
}

void underlined_section_pass(const std::vector<std::string> &lines, ParameterDocs &docs) {
  Entry e;
  bool in_section = false;
  size_t section_indent = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    const size_t w = text::leading_spaces(line);
    const std::string_view u = unicode::trim(line);
    // Within a section a deeper line is entry text even when dashes follow it; only a line at the
    // section's depth or shallower can be a header.
    if (i + 1 < lines.size() && !u.empty() && !(in_section && w > section_indent)) {
      const std::string &next = lines[i + 1];
      if (text::leading_spaces(next) == w && is_dash_rule(unicode::trim(next))) {
        commit(e, docs);
        section_indent = w;
        // Any other underlined title, such as "Returns", closes the section; a change of depth
        // alone does not.
        in_section = u == "Parameters" || u == "Other Parameters";
        continue;
      }
    }
    // Skips the rule under the header just read, which sits at the header's depth. A deeper rule
    // stays in the entry text.
    if (w == section_indent && is_dash_rule(u)) continue;
    if (!in_section) continue;
    if (!u.empty()) {
      auto names = extract_numpydoc_param_names(u.substr(0, u.find(':')));
      // A one-word text line such as "Varargs." also passes as a name, so depth decides: with an
      // entry open at 0, a line at 4 is text and a line at 0 is a new entry.
      if (!names.empty() && (!e.open() || e.indent >= w)) {
        commit(e, docs);
        e.names = std::move(names);
        e.indent = w;
      } else if (e.open()) {
        if (w > e.indent) {
          e.lines.emplace_back(u);
        } else {
          commit(e, docs);
        }
      }
    } else if (e.open() && !e.lines.empty() && !e.lines.back().empty()) {
      // One empty line is kept between paragraphs, however many blank lines there are; one left at
      // the end is trimmed on commit.
      e.lines.emplace_back();
    }
  }
  commit(e, docs);
}

} // namespace

ParameterDocs parse_parameter_documentation(std::string_view docstring) {
  ParameterDocs docs;
  std::string normalized = normalize_literal(docstring);
  std::string_view body = text::trim_matches(normalized, '\n');
  if (body.empty()) return docs;
  auto raw = text::lines(body);
  // The smallest indentation among the non-blank lines is removed from them all: lines at 4, 8 and
  // 4 become 0, 4 and 0. The initial value survives only if every line is blank.
  size_t indent = SIZE_MAX;
  for (auto line : raw) {
    if (!text::is_blank(line)) indent = std::min(indent, text::leading_spaces(line));
  }
  if (indent == SIZE_MAX) indent = 0;
  std::vector<std::string> lines;
  lines.reserve(raw.size());
  for (auto line : raw) {
    // A blank line may be shorter than the indentation, where substr would throw. It becomes an
    // empty string, which the passes read as blank.
    if (text::is_blank(line) || line.size() <= indent) {
      lines.emplace_back();
    } else {
      lines.emplace_back(line.substr(indent));
    }
  }
  field_list_pass(lines, docs);
  colon_section_pass(lines, docs);
  underlined_section_pass(lines, docs);
  return docs;
}

} // namespace torvane
