// The edit works on lines. The TOML parser tells which lines are table headers (so that a line
// starting with "[" inside a multi-line string is never taken for one); each header's key path
// is read from its own text. A section is a header line up to the next header line.

#include "config/pyproject.h"

#include "config/config_file_io.h"
#include "config/toml_value.h"
#include "util/fs.h"
#include "util/path.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <set>
#include <sys/stat.h>

namespace torvane {

namespace {

// Each line keeps its own '\n' (and a '\r' before it), so joining the pieces again gives back the
// text byte for byte. "a\nb" gives "a\n" and "b"; an empty text gives no lines. The views point
// into `text`, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The dotted key of a header line "[a.b]", "[[a.\"b c\"]]"; none when the line is no header.
std::optional<std::vector<std::string>> header_path(std::string_view line) {
  size_t i = 0;
  auto skip_ws = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  skip_ws();
  if (i >= line.size() || line[i] != '[') return std::nullopt;
  ++i;
  // A second '[' marks an array of tables. It is skipped and not recorded, so `[[a.b]]` and
  // `[a.b]` give the same path.
  if (i < line.size() && line[i] == '[') ++i;
  std::vector<std::string> path;
  while (true) {
    skip_ws();
    if (i >= line.size()) return std::nullopt;
    std::string key;
    // A quoted key is read up to its closing quote, so a dot or a space inside it does not split
    // the path: `[tool."a.b"]` gives {"tool", "a.b"}.
    if (line[i] == '"' || line[i] == '\'') {
      const char quote = line[i++];
      while (i < line.size() && line[i] != quote) {
        // Only double-quoted keys have escapes. Taking the character after the backslash along
        // with it keeps `\"` from ending the key early.
        if (quote == '"' && line[i] == '\\' && i + 1 < line.size()) {
          key += line[i + 1];
          i += 2;
          continue;
        }
        key += line[i++];
      }
      if (i >= line.size()) return std::nullopt;
      ++i;
    } else {
      while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) ||
                                 line[i] == '-' || line[i] == '_')) {
        key += line[i++];
      }
      if (key.empty()) return std::nullopt;
    }
    path.push_back(std::move(key));
    skip_ws();
    if (i < line.size() && line[i] == '.') {
      ++i;
      continue;
    }
    // One ']' is enough, and the rest of the line is not looked at. The caller passes only lines
    // that the TOML parser has already accepted.
    if (i < line.size() && line[i] == ']') return path;
    return std::nullopt;
  }
}

// The lines on which a table header starts, from the parsed document.
void collect_header_lines(const toml::node &node, std::set<uint32_t> &lines) {
  if (const toml::table *table = node.as_table()) {
    // An inline table has no header line, but its children are still visited. The elements of an
    // array of tables arrive through the array branch below, and each adds its own line.
    if (!table->is_inline()) lines.insert(table->source().begin.line);
    for (const auto &[key, child] : *table) collect_header_lines(child, lines);
  } else if (const toml::array *array = node.as_array()) {
    for (const toml::node &child : *array) collect_header_lines(child, lines);
  }
}

// Compares whole keys, so {"tool", "torvane", "errors"} matches the prefix {"tool", "torvane"}
// while {"tool", "torvane2"} does not. A path shorter than the prefix never matches.
bool starts_with_path(const std::vector<std::string> &path,
                      std::initializer_list<std::string_view> prefix) {
  if (path.size() < prefix.size()) return false;
  size_t i = 0;
  for (std::string_view p : prefix) {
    if (path[i++] != p) return false;
  }
  return true;
}

// True only when '#' is the first character after the indentation. Blank lines and values followed
// by a comment do not count.
bool is_comment_line(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '#';
}

} // namespace

// The tables are nested from the inside out, each one moved into its parent once it is filled. A
// default configuration still yields the bare `[tool.torvane]` header.
Result<std::string> pyproject_text(const ConfigFile &config) {
  TORVANE_TRY(TomlTable table, to_toml_table(config));
  TomlTable tool;
  tool.push_back("torvane", TomlValue(std::move(table)));
  TomlTable root;
  root.push_back("tool", TomlValue(std::move(tool)));
  return write_toml(root, TomlLayout::Pretty);
}

Result<std::string> update_pyproject_text(std::string_view existing, const ConfigFile &config) {
  toml::table document;
  // This comes before the parse, so text that it rejects reaches neither the parser nor the
  // recursive walk over the document.
  if (std::optional<TomlSyntaxError> deep = toml_too_deep(existing)) {
    return Error(std::move(deep->message));
  }
  try {
    document = toml::parse(existing);
  } catch (const toml::parse_error &error) {
    return Error(std::string(error.description()));
  }
  TORVANE_TRY(std::string generated, pyproject_text(config));

  if (const toml::node *tool = document.get("tool")) {
    const toml::table *table = tool->as_table();
    if (table == nullptr || table->is_inline()) {
      return Error("the `tool` entry is not a table of its own; move it into a `[tool]` section");
    }
  }
  std::set<uint32_t> header_lines;
  // Starts from the children because the root table has no header of its own.
  for (const auto &[key, child] : document) collect_header_lines(child, header_lines);

  const std::vector<std::string_view> lines = split_lines(existing);
  struct Section {
    size_t begin;
    std::vector<std::string> path;
  };
  std::vector<Section> sections;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The parser counts lines from 1 and `lines` is indexed from 0. A listed line that does not
    // read as a header, such as one with a dotted key, is dropped by `header_path`.
    if (!header_lines.contains(static_cast<uint32_t>(i + 1))) continue;
    if (auto path = header_path(lines[i])) sections.push_back(Section{i, std::move(*path)});
  }
  bool had_torvane_section = false;
  std::vector<bool> removed(lines.size(), false);
  for (size_t s = 0; s < sections.size(); ++s) {
    if (!starts_with_path(sections[s].path, {"tool", "torvane"})) continue;
    had_torvane_section = true;
    // A section runs to the next header or to the end of the text. `[tool.torvane.errors]` is a
    // section of its own and is removed in its own round of the loop.
    size_t end = s + 1 < sections.size() ? sections[s + 1].begin : lines.size();
    // Comment lines right above the next header introduce that header: they stay.
    while (end > sections[s].begin + 1 && is_comment_line(lines[end - 1])) --end;
    for (size_t i = sections[s].begin; i < end; ++i) removed[i] = true;
    // Walks up over the comment lines that touch the header and stops at the first other line, so
    // a comment set off by a blank line survives.
    for (size_t i = sections[s].begin; i > 0 && is_comment_line(lines[i - 1]); --i)
      removed[i - 1] = true;
  }
  const toml::node *own = document.at_path("tool.torvane").node();
  // The parser sees the entry, yet no header names it. There is then no range of lines to cut, and
  // adding a second definition would clash with the first.
  if (own != nullptr && !had_torvane_section) {
    return Error("`tool.torvane` is written inline or with dotted keys; move it into a "
                 "`[tool.torvane]` section");
  }
  // The new table goes after the last remaining `[tool.*]` section, else at the end.
  size_t insert_at = lines.size();
  for (size_t s = 0; s < sections.size(); ++s) {
    if (sections[s].path.empty() || sections[s].path[0] != "tool") continue;
    if (starts_with_path(sections[s].path, {"tool", "torvane"})) continue;
    size_t end = s + 1 < sections.size() ? sections[s + 1].begin : lines.size();
    // Leave comments that introduce the next section where they are.
    while (end > sections[s].begin + 1 &&
           (is_comment_line(lines[end - 1]) ||
            lines[end - 1].find_first_not_of(" \t\r\n") == std::string_view::npos)) {
      --end;
    }
    // Later sections overwrite earlier ones, so the last one wins. If `[tool.ruff]` has its header
    // on index 19, a key on 20, a blank on 21 and `[build-system]` on 22, `end` goes from 22 to 21
    // and the table lands before the blank line.
    insert_at = end;
  }
  std::string out;
  bool inserted = false;
  auto insert = [&](size_t at) {
    // Closes a last line that has no newline, then adds the blank separator: "a = 1" becomes "a =
    // 1\n\n" before the table. When nothing has been written yet, neither is added.
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (!out.empty()) out += '\n';
    out += generated;
    inserted = true;
    // An empty line between the new table and what follows it.
    for (size_t i = at; i < lines.size(); ++i) {
      // Removed lines will not be written, so the first kept line decides whether a blank line has
      // to be added or is already there.
      if (removed[i]) continue;
      if (lines[i].find_first_not_of(" \t\r\n") != std::string_view::npos) out += '\n';
      break;
    }
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == insert_at && !inserted) insert(i);
    if (!removed[i]) out += lines[i];
  }
  // The loop never reaches index `lines.size()`, so a table that belongs at the end, or in an
  // empty text, is added here.
  if (!inserted) insert(lines.size());
  // The edit worked on text alone, so the result is parsed again. On failure the caller gets an
  // error and `update_pyproject` writes nothing.
  try {
    (void)toml::parse(out);
  } catch (const toml::parse_error &error) {
    return Error(fmt::format("the updated document does not parse: {}", error.description()));
  }
  return out;
}

Status update_pyproject(const std::filesystem::path &path, const ConfigFile &config) {
  constexpr std::string_view kContext =
      "While trying to write Torvane config to pyproject.toml file";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    TORVANE_TRY(std::string text, pyproject_text(config));
    auto written = write_file_atomically(path, text);
    if (!written.ok()) return std::move(written).error().context(std::string(kContext));
    return Ok{};
  }
  TORVANE_TRY(std::string existing, read_to_string(path, ReadLimit::Small));
  // Parsed here as well as in `update_pyproject_text`, because only this function knows the path
  // to name in the error.
  try {
    (void)toml::parse(existing);
  } catch (const toml::parse_error &error) {
    return Error(std::string(error.description()))
        .context(fmt::format("Failed to parse {} as TOML document", path_display(path)));
  }
  TORVANE_TRY(std::string updated, update_pyproject_text(existing, config));
  // Reached only after every earlier step has succeeded, so a failure before this point leaves the
  // file as it was.
  auto written = write_file_atomically(path, updated);
  if (!written.ok()) return std::move(written).error().context(std::string(kContext));
  return Ok{};
}

} // namespace torvane
