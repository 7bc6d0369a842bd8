// The driver of the position-marker corpus (test/ide/<topic>/*.py, see test/ide/README.md).
// Each file is split into modules at `# --- path` lines, written to a temporary project,
// analysed at the editor's level, and every marker comment is checked: a `# ^ kind: text`
// line points with its caret at a column of the nearest code line above it (the column
// counted in UTF-16 code units, as an editor counts it) and states what the query of that
// kind answers there.

#include "lib/lsp/wasm/editor.h"
#include "lib/state/lsp/abstract_members.h"
#include "lib/state/lsp/reference_index.h"
#include "lib/state/testing/project.h"
#include "types/display.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace torvane::testing {
namespace {

namespace fs = std::filesystem;

// One expected answer, tied to a position. parse_file creates it with an already adjusted line and
// column, so check can pass it straight to the position conversion. The module line and the corpus
// line differ, because headers and directives are dropped from the module text: `line` serves the
// query and `file_line` serves the failure message.
struct Marker {
  std::string module; // path of the module the marker belongs to
  uint32_t line;      // 0-based line of the code line it points into (module's lines)
  uint32_t character; // UTF-16 column
  std::string kind;
  std::string expected;
  uint32_t file_line; // 1-based line of the marker in the corpus file
  // In a notebook: the 0-based index of the code cell, `line` counting within the cell.
  std::optional<uint32_t> cell;
};

// Becomes one entry of the notebook's `cells` array. Its text is gathered line by line and loses
// its final line break once the whole corpus file has been read.
struct SourceCell {
  bool code = true;
  std::string text;
};

struct SourceModule {
  std::string path;
  std::string text;
  // Takes effect from the `# crlf` line downwards, as the line break is chosen while lines are
  // appended. A new module header resets it to false.
  bool crlf = false;
  // A notebook (`.ipynb`): its cells, written out as notebook JSON.
  std::vector<SourceCell> cells;
};

// The notebook JSON of a module's cells.
std::string notebook_json(const SourceModule &m) {
  // Builds the document that is stored as the module's text, replacing anything gathered before
  // the first `# %%` line.
  nlohmann::json cells = nlohmann::json::array();
  for (const SourceCell &c : m.cells) {
    nlohmann::json cell = {{"cell_type", c.code ? "code" : "markdown"},
                           {"metadata", nlohmann::json::object()},
                           {"source", c.text}};
    // In notebook format 4 a code cell must carry `outputs` and `execution_count`, while a
    // markdown cell must not. A cell that has not been run has an empty list and null there.
    if (c.code) {
      cell["outputs"] = nlohmann::json::array();
      cell["execution_count"] = nullptr;
    }
    cells.push_back(std::move(cell));
  }
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, which
  // is why the nested braces give objects and not arrays.
  return nlohmann::json{{"cells", cells},
                        {"metadata", {{"language_info", {{"name", "python"}}}}},
                        {"nbformat", 4},
                        {"nbformat_minor", 5}}
      .dump(1);
}

// Strips blanks, tabs and carriage returns at both ends. Text made up of nothing else gives an
// empty string, which split_list relies on to drop empty items.
std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return std::string(s.substr(a, b - a + 1));
}

std::vector<std::string> split_list(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound is inclusive so that a trailing comma ends the loop normally. For `a, b,` the last
  // round starts at 5, the size of the text, finds no comma, gets an empty item and drops it,
  // leaving `a` and `b`.
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string item =
        trim(s.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!item.empty()) out.push_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// A marker line: optional blanks, `#`, blanks, `^`, then `kind: text`.
std::optional<std::pair<uint32_t, std::string>> parse_marker_line(std::string_view line) {
  size_t hash = line.find_first_not_of(" \t");
  if (hash == std::string_view::npos || line[hash] != '#') return std::nullopt;
  // The search starts after the `#`, so the smallest column a caret can point to is 1. Everything
  // before the caret is ASCII, hence its byte index is also its UTF-16 column: in `    # ^ def: x`
  // the caret gives 6. A tab between `#` and `^` makes the line an ordinary comment.
  size_t caret = line.find_first_not_of(' ', hash + 1);
  if (caret == std::string_view::npos || line[caret] != '^') return std::nullopt;
  return std::pair<uint32_t, std::string>(static_cast<uint32_t>(caret),
                                          trim(line.substr(caret + 1)));
}

// Reads the corpus file once, top to bottom. Directive lines `continue` before the text is
// appended, so they take no line in the module. Code and well-formed markers are both appended and
// counted, which keeps `module_line` equal to the line in the written module or cell.
void parse_file(const fs::path &file, std::vector<SourceModule> &modules,
                std::vector<Marker> &markers, std::vector<std::string> &symbol_queries,
                std::vector<std::string> &extra_extensions, std::vector<fs::path> &search_path) {
  std::ifstream in(file);
  std::string line;
  SourceModule current{"main.py", "", false, {}};
  bool any = false;
  uint32_t module_line = 0;
  std::optional<uint32_t> last_code_line;
  uint32_t file_line = 0;
  // In a notebook: the number of code cells so far.
  uint32_t code_cells = 0;
  auto flush = [&] {
    // Lines before the first header belong to `main.py`, which is kept only if it received some
    // text. After a header `any` is set, so a module with no lines at all, such as an empty
    // `__init__.py`, is still written.
    if (any || !current.text.empty()) modules.push_back(current);
  };
  while (std::getline(in, line)) {
    ++file_line;
    if (line.starts_with("# --- ")) {
      flush();
      current = SourceModule{trim(line.substr(6)), "", false, {}};
      any = true;
      // Positions restart with each module, and the last code line is forgotten so that a marker
      // right below a header is reported instead of pointing into the previous module.
      module_line = 0;
      code_cells = 0;
      last_code_line.reset();
      continue;
    }
    const bool notebook = current.path.ends_with(".ipynb");
    if (notebook && line.starts_with("# %%")) {
      const bool code = line.find("[markdown]") == std::string::npos;
      current.cells.push_back(SourceCell{code, ""});
      // Only code cells are counted, since a marker's cell index skips markdown cells: in a
      // notebook with code, markdown, code, a marker in the third cell gets index 1.
      code_cells += code;
      module_line = 0;
      last_code_line.reset();
      continue;
    }
    if (line.starts_with("# extra-file-extensions: ")) {
      // A later directive of this kind replaces the earlier list, whereas the `search-path` lines
      // below add up.
      extra_extensions = split_list(std::string_view(line).substr(25));
      continue;
    }
    if (line.starts_with("# search-path: ")) {
      // The path is taken relative to the corpus file's own folder and made absolute, so it does
      // not point into the temporary project.
      search_path.push_back(fs::absolute(file.parent_path() / trim(line.substr(15))));
      continue;
    }
    if (line == "# crlf") {
      current.crlf = true;
      continue;
    }
    if (line.starts_with("# symbols: ")) {
      // The corpus line number travels in the same string, behind a unit separator character.
      // check_symbols splits at the first such character to get the query and the line for its
      // message.
      symbol_queries.push_back(line.substr(11) + fmt::format("\x1f{}", file_line));
      continue;
    }
    // The whole module's inlay hints, in the order they are answered.
    if (line.starts_with("# hints: ")) {
      // Belongs to no position, so line and column are placeholders. check still converts them to
      // an offset, but the `hints` branch does not use it.
      markers.push_back(
          Marker{current.path, 0, 0, "hints", trim(line.substr(9)), file_line, std::nullopt});
      continue;
    }
    if (auto marker = parse_marker_line(line)) {
      if (!last_code_line) {
        ADD_FAILURE() << file << ":" << file_line << ": marker without a code line above";
        continue;
      }
      const std::string &body = marker->second;
      // Only the first colon splits, so the expectation may hold colons itself: `refs: a.py:1:5`
      // gives the kind `refs` and the text `a.py:1:5`.
      size_t colon = body.find(':');
      if (colon == std::string::npos) {
        ADD_FAILURE() << file << ":" << file_line << ": marker without `kind:`";
        continue;
      }
      std::optional<uint32_t> cell;
      if (notebook && code_cells > 0) cell = code_cells - 1;
      markers.push_back(Marker{current.path, *last_code_line, marker->first,
                               trim(body.substr(0, colon)), trim(body.substr(colon + 1)), file_line,
                               cell});
      // Markers stay in the module as comments, keeping lines and offsets aligned.
    } else {
      // Every line that is neither a directive nor a marker counts as code here, blank lines and
      // plain comments included. A blank line between code and marker would therefore move the
      // target to the blank line. Markers do not reach this branch, so several stacked below one
      // line all point into that line.
      last_code_line = module_line;
    }
    std::string &text =
        notebook && !current.cells.empty() ? current.cells.back().text : current.text;
    text += line;
    text += current.crlf ? "\r\n" : "\n";
    ++module_line;
  }
  flush();
  // A cell's source ends without the last line break, as editors store it.
  for (SourceModule &m : modules) {
    // Must run after the last flush, when all cells are complete, and before the JSON is built
    // from them.
    for (SourceCell &c : m.cells) {
      if (c.text.ends_with('\n')) c.text.pop_back();
    }
    if (!m.cells.empty()) m.text = notebook_json(m);
  }
}

std::string location(const fs::path &root, const Module &module, TextRange range) {
  const LspPosition p = module.lined_buffer().to_lsp_position(range.start, module.notebook());
  std::string path = module.path().as_path().lexically_relative(root).generic_string();
  // A notebook position counts within its code cell.
  if (std::optional<uint32_t> cell =
          module.lined_buffer().to_cell_for_lsp(range.start, module.notebook())) {
    path += fmt::format(":cell{}", *cell + 1);
  }
  return fmt::format("{}:{}:{}", path, p.line + 1, p.character + 1);
}

class CorpusFile {
public:
  // One directory per process and file: ctest runs the topic folders side by side.
  CorpusFile(const fs::path &file)
      : file_(file),
        project_(fmt::format("ide_corpus_{}_{}_{}", ::getpid(),
                             file.parent_path().filename().string(), file.stem().string())) {}

  // The order matters: the files are written and the config adjusted before the state is created
  // from the project, and the transaction must finish its run before any query is asked of it. If
  // that run does not finish, the assertion leaves this function and no marker is checked.
  void run() {
    std::vector<SourceModule> modules;
    std::vector<Marker> markers;
    std::vector<std::string> symbol_queries;
    std::vector<std::string> extra_extensions;
    std::vector<fs::path> search_path;
    parse_file(file_, modules, markers, symbol_queries, extra_extensions, search_path);
    for (const SourceModule &m : modules) paths_[m.path] = project_.file(m.path, m.text);
    if (!extra_extensions.empty() || !search_path.empty()) {
      project_.adjust_config([extra_extensions, search_path](ConfigFile &c) {
        c.extra_file_extensions = extra_extensions;
        c.search_path.insert(c.search_path.end(), search_path.begin(), search_path.end());
      });
    }
    state_ = project_.state(2);
    transaction_ = state_->new_committable_transaction(Require::OnDemand, nullptr);
    std::vector<Handle> handles = project_.handles();
    ASSERT_TRUE(transaction_->run_internal(handles, Require::Everything).finished());
    // A fatal assertion inside check returns from that call alone, so the remaining markers are
    // still checked and one run can report several failures.
    for (const Marker &m : markers) check(m);
    for (const std::string &q : symbol_queries) check_symbols(q);
  }

private:
  // Looks the path up as it was written in the `# ---` header. `at` throws for a path that run did
  // not register.
  Handle handle_of(const std::string &module) { return project_.handle(paths_.at(module)); }

  void fail(const Marker &m, const std::string &actual) {
    ADD_FAILURE() << file_.filename().string() << ":" << m.file_line << ": " << m.kind
                  << ": expected `" << m.expected << "`, got `" << actual << "`";
  }

  // Sends each marker to the query of its kind and compares the answer, rendered as text, with the
  // expectation. Most kinds use `none` for no answer. A kind that matches no branch is reported as
  // a failure, so a misspelt kind cannot pass unnoticed.
  void check(const Marker &m) {
    Transaction &t = *transaction_;
    const Handle handle = handle_of(m.module);
    std::optional<Module> module = ide::loaded_module(t, handle);
    ASSERT_TRUE(module.has_value());
    // The marker's UTF-16 position becomes an offset into the module here; for a notebook the cell
    // index selects which cell the line is counted in.
    const uint32_t offset = module->lined_buffer().from_lsp_position(
        LspPosition{m.line, m.character}, module->notebook(), m.cell);
    const fs::path &root = project_.root();
    if (m.kind == "def" || m.kind == "decl") {
      ide::FindPreference pref = m.kind == "def" ? ide::FindPreference::goto_definition()
                                                 : ide::FindPreference::default_();
      std::vector<std::string> got;
      // The locations are joined in the order they are answered and compared as one string, so a
      // marker with several targets must list them in that order, separated by a comma and one
      // blank.
      for (const auto &d : ide::goto_definition(t, handle, offset, pref)) {
        got.push_back(location(root, d.module, d.range));
      }
      const std::string actual = got.empty() ? "none" : fmt::format("{}", fmt::join(got, ", "));
      if (actual != m.expected) fail(m, actual);
    } else if (m.kind == "hover" || m.kind == "!hover") {
      std::optional<editor::HoverWithVerbosity> h =
          editor::get_hover_with_verbosity(t, handle, offset, 0, true);
      // `\n` in the expectation stands for a line break of the Markdown.
      std::string want;
      // Walks the text by hand to turn the two characters backslash and `n` into one line break. A
      // lone backslash at the end is kept, because the comparison then sees a single character and
      // does not match.
      for (size_t i = 0; i < m.expected.size(); ++i) {
        if (m.expected.compare(i, 2, "\\n") == 0) {
          want += '\n';
          ++i;
        } else {
          want += m.expected[i];
        }
      }
      if (m.kind == "!hover") {
        // A missing hover fails too. Otherwise `!hover` would pass merely because nothing was
        // shown at the position.
        if (!h || h->contents.find(want) != std::string::npos) {
          fail(m, h ? h->contents : std::string("none"));
        }
      } else if (m.expected == "none") {
        if (h) fail(m, h->contents);
      } else if (!h || h->contents.find(want) == std::string::npos) {
        fail(m, h ? h->contents : std::string("none"));
      }
    } else if (m.kind == "type") {
      std::optional<Type> ty = ide::get_type_at_impl_with_options(t, handle, offset, true);
      const std::string actual = ty ? display_string(*ty) : std::string("none");
      if (actual != m.expected) fail(m, actual);
    } else if (m.kind == "refs") {
      ide::Found<ide::DefinitionList> found =
          ide::find_definition(t, handle, offset, ide::FindPreference::references());
      // Searched without an index, then twice with one: filled, then answering from it.
      ide::ReferenceIndex index;
      ide::ReferenceIndex *const indexes[] = {nullptr, &index, &index};
      // Both sides are sorted, and the answers are also stripped of duplicates, so the order in
      // the marker is free but each location must be listed once. A marker with no text after the
      // colon expects no references.
      std::vector<std::string> want = split_list(m.expected);
      std::sort(want.begin(), want.end());
      for (ide::ReferenceIndex *with : indexes) {
        std::vector<std::string> got;
        // A query that found no definition list leaves `got` empty. With several definitions their
        // references are merged into one set.
        if (auto *list = std::get_if<ide::DefinitionList>(&found)) {
          for (const auto &d : *list) {
            auto refs = ide::find_global_references_from_definition(
                t, handle.sys_info(), d.metadata,
                ide::TextRangeWithModule{d.module, d.definition_range},
                ide::ReferenceOptions{true, true, false}, with);
            if (!refs) continue;
            for (const auto &[mod, ranges] : *refs) {
              for (TextRange r : ranges) got.push_back(location(root, mod, r));
            }
          }
        }
        std::sort(got.begin(), got.end());
        got.erase(std::unique(got.begin(), got.end()), got.end());
        if (got != want) {
          fail(m, fmt::format("{}{}", fmt::join(got, ", "),
                              with == nullptr ? "" : " (through the index)"));
          break;
        }
      }
    } else if (m.kind == "rename") {
      check_rename(m, t, handle, offset);
    } else if (m.kind == "complete" || m.kind == "!complete") {
      std::vector<editor::RankedCompletion> items =
          editor::completion(t, handle, offset, editor::CompletionOptions{}, state_->threads());
      std::vector<std::string> labels;
      for (const auto &i : items) labels.push_back(i.item.label);
      for (const std::string &want : split_list(m.expected)) {
        const bool present = std::find(labels.begin(), labels.end(), want) != labels.end();
        // One test serves both kinds: `complete` fails on a label that is absent, `!complete` on
        // one that is present. The first offending label ends the loop, so a marker reports at
        // most once.
        if (present != (m.kind == "complete")) {
          fail(m, fmt::format("{}", fmt::join(labels, ", ")));
          break;
        }
      }
    } else if (m.kind == "insert") {
      // `LABEL => TEXT`: what choosing the item labelled LABEL writes, then its other edits'
      // texts with their line ends shown as |.
      const size_t arrow = m.expected.find(" => ");
      // Without an arrow the whole expectation is taken as the label, so for `insert: none` the
      // answer stays `none` as long as no item has that label.
      const std::string label = m.expected.substr(0, arrow);
      std::vector<editor::RankedCompletion> items =
          editor::completion(t, handle, offset, editor::CompletionOptions{}, state_->threads());
      std::string actual = "none";
      for (const auto &i : items) {
        if (i.item.label != label) continue;
        // An item without its own insert text writes its label. With one extra edit adding `import
        // a` and a line break, the answer reads `foo => foo + import a|`.
        actual = fmt::format("{} => {}", label, i.item.insert_text.value_or(label));
        for (const editor::TextEdit &e : i.item.additional_text_edits) {
          std::string shown = e.new_text;
          std::replace(shown.begin(), shown.end(), '\n', '|');
          actual += " + " + shown;
        }
        break;
      }
      if (actual != m.expected) fail(m, actual);
    } else if (m.kind == "sig") {
      std::optional<editor::SignatureHelp> help = editor::signature_help(t, handle, offset);
      std::string actual = "none";
      // The index is checked against the list before use, so an active signature outside the list
      // counts as `none`. The active parameter is appended 0-based: ` @1` means the second one.
      if (help && help->active_signature < help->signatures.size()) {
        const auto &s = help->signatures[help->active_signature];
        actual = s.label;
        if (s.active_parameter) actual += fmt::format(" @{}", *s.active_parameter);
      }
      if (actual != m.expected) fail(m, actual);
    } else if (m.kind == "sigs") {
      std::optional<editor::SignatureHelp> help = editor::signature_help(t, handle, offset);
      std::vector<std::string> labels;
      if (help) {
        for (const auto &s : help->signatures) labels.push_back(s.label);
      }
      std::string actual = labels.empty() ? "none" : fmt::format("{}", fmt::join(labels, " | "));
      if (actual != m.expected) fail(m, actual);
    } else if (m.kind == "hints") {
      editor::InlayHintConfig config;
      config.call_argument_names = ide::AllOffPartial::All;
      std::optional<std::vector<editor::InlayHintData>> hints =
          editor::inlay_hints(t, handle, config, ide::ImportFormat::Absolute);
      std::vector<std::string> labels;
      if (hints) {
        for (const auto &h : *hints) labels.push_back(trim(h.label()));
      }
      std::string actual = labels.empty() ? "none" : fmt::format("{}", fmt::join(labels, " | "));
      if (actual != m.expected) fail(m, actual);
    } else if (m.kind == "hint" || m.kind == "edit") {
      editor::InlayHintConfig config;
      config.call_argument_names = ide::AllOffPartial::All;
      std::optional<std::vector<editor::InlayHintData>> hints =
          editor::inlay_hints(t, handle, config, ide::ImportFormat::Absolute);
      std::string actual = "none";
      if (hints) {
        for (const auto &h : *hints) {
          // Only a hint placed exactly at the caret counts. The loop does not stop at a match, so
          // of several hints at one position the last one decides. For `edit`, a hint that carries
          // no edits leaves the answer unchanged.
          if (h.position.line != m.line || h.position.character != m.character) continue;
          if (m.kind == "hint") {
            actual = trim(h.label());
          } else if (h.edits) {
            // The inserted text, then the import edit's text with its line ends shown as |.
            actual = trim(h.edits->text);
            for (const auto &[at, text] : h.edits->import_edits) {
              std::string shown = text;
              std::replace(shown.begin(), shown.end(), '\n', '|');
              actual += " + " + shown;
            }
          }
        }
      }
      if (actual != m.expected) fail(m, actual);
    } else if (m.kind == "abstract") {
      check_abstract(m, t, handle, offset);
    } else if (m.kind == "token") {
      check_token(m, t, handle, *module, offset);
    } else {
      ADD_FAILURE() << file_ << ":" << m.file_line << ": unknown marker kind `" << m.kind << "`";
    }
  }

  // `rename: new => a.py:1:5, ...` (every edit, any order) or `rename: new => refused: text`
  // (the refusal's message holds the text). An accepted rename is applied and the edited
  // project checked again: it must report what the original reports, the new name read as the
  // old one in messages.
  void check_rename(const Marker &m, Transaction &t, const Handle &handle, uint32_t offset) {
    // Runs in stages that each return on failure: find the definition, ask for refusals, collect
    // the edits, compare them, and finally apply them and check the result. The later stages are
    // meaningful only if the edits are exactly those expected.
    const size_t arrow = m.expected.find("=>");
    if (arrow == std::string::npos) {
      ADD_FAILURE() << file_ << ":" << m.file_line << ": rename marker without `=>`";
      return;
    }
    const std::string new_name = trim(m.expected.substr(0, arrow));
    const std::string want = trim(m.expected.substr(arrow + 2));
    ide::Found<ide::DefinitionList> found =
        ide::find_definition(t, handle, offset, ide::FindPreference::rename());
    const auto *list = std::get_if<ide::DefinitionList>(&found);
    if (list == nullptr || list->empty()) return fail(m, "no definition");
    ide::FindDefinitionItemWithDocstring d = list->front();
    auto refuse = [&](const std::string &refused) {
      const std::string actual = "refused: " + refused;
      if (!want.starts_with("refused") ||
          actual.find(trim(want.substr(std::string_view("refused").size() + 1))) ==
              std::string::npos) {
        fail(m, actual);
      }
    };
    // As the server: a rename at a keyword that no parameter takes is refused before any search.
    if (std::optional<std::string> refused = ide::rename_target_refusal(
            t, handle, offset, ide::TextRangeWithModule{d.module, d.definition_range})) {
      return refuse(*refused);
    }
    // An overriding method is renamed with its family, from the furthest method it overrides.
    auto family = ide::rename_family_root(t, handle.sys_info(),
                                          ide::TextRangeWithModule{d.module, d.definition_range});
    if (const auto *refused = std::get_if<std::string>(&family)) return refuse(*refused);
    d.module = std::get<ide::TextRangeWithModule>(family).module;
    d.definition_range = std::get<ide::TextRangeWithModule>(family).range;
    // Read after the family root has been chosen, since that may lie in another module. It is
    // needed at the end to translate messages back.
    const std::string old_name(d.module.code_at(d.definition_range));
    std::optional<ide::GlobalReferences> refs = ide::find_global_references_from_definition(
        t, handle.sys_info(), d.metadata, ide::TextRangeWithModule{d.module, d.definition_range},
        ide::ReferenceOptions{true, true, false});
    if (!refs) return fail(m, "cancelled");
    if (std::optional<std::string> refused = ide::rename_refusal(
            t, handle.sys_info(), ide::TextRangeWithModule{d.module, d.definition_range}, new_name,
            *refs)) {
      return refuse(*refused);
    }
    // The edits, as the server makes them: a whole module (an empty range) is not a name.
    const fs::path &root = project_.root();
    std::vector<std::string> got;
    std::map<std::string, std::vector<TextRange>> edits;
    // Fills two views of the same edits: `got` as text for the comparison with the marker, and
    // `edits` as ranges per root-relative path for rewriting the files.
    for (const auto &[mod, ranges] : *refs) {
      for (TextRange r : ranges) {
        if (r.is_empty()) continue;
        got.push_back(location(root, mod, r));
        edits[mod.path().as_path().lexically_relative(root).generic_string()].push_back(r);
      }
    }
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected = split_list(want);
    std::sort(expected.begin(), expected.end());
    // Duplicates are not removed here, so an edit answered twice fails. A marker that expects a
    // refusal also ends here when the rename is accepted, because its `refused: ...` text is no
    // location.
    if (got != expected) return fail(m, fmt::format("{}", fmt::join(got, ", ")));
    // The renamed program is checked from scratch.
    TestProject renamed(
        fmt::format("ide_corpus_rename_{}_{}_{}", ::getpid(), file_.stem().string(), m.file_line));
    // Every module is copied, edited or not, so that the second project is complete. For a module
    // without edits the map lookup creates an empty list and the text stays as it was.
    for (const auto &[path, original] : paths_) {
      std::optional<Module> module = ide::loaded_module(t, handle_of(path));
      std::string text(module->contents());
      std::vector<TextRange> &ranges = edits[path];
      // Edits go from the end of the text to its start, so a replacement does not shift those
      // still to come. Renaming `x` to `count` at offsets 0 and 10 in the other order would move
      // the second one to 14.
      std::sort(ranges.begin(), ranges.end(),
                [](TextRange a, TextRange b) { return a.start > b.start; });
      for (TextRange r : ranges) text.replace(r.start, r.end - r.start, new_name);
      renamed.file(path, text);
    }
    // Computed at the first rename that gets this far and reused by the later ones in the same
    // corpus file, as the original project does not change between them.
    if (!original_errors_) original_errors_ = check_errors(project_);
    const std::vector<std::string> &before = *original_errors_;
    std::vector<std::string> after = check_errors(renamed);
    for (std::string &line : after) {
      // The search resumes behind the inserted old name, so it ends even if that name contains the
      // new one: with old `foo_a` and new `foo`, the `foo` inside the text just written is not
      // found again.
      for (size_t at = line.find(new_name); at != std::string::npos;
           at = line.find(new_name, at + old_name.size())) {
        line.replace(at, new_name.size(), old_name);
      }
    }
    if (before != after) {
      fail(m, fmt::format("the renamed program checks differently:\n  before: {}\n  after:  {}",
                          fmt::join(before, "\n          "), fmt::join(after, "\n          ")));
    }
  }

  // The errors a fresh check of a project reports, sorted.
  static std::vector<std::string> check_errors(TestProject &project) {
    // Uses a state of its own, so the result does not depend on what the marker queries have
    // already loaded.
    std::unique_ptr<State> state = project.state(2);
    CheckOutcome outcome = check_committed(*state, project);
    std::sort(outcome.errors.begin(), outcome.errors.end());
    return outcome.errors;
  }

  // `token: type modifier...` for the semantic token that starts at the caret.
  void check_token(const Marker &m, Transaction &t, const Handle &handle, const Module &module,
                   uint32_t offset) {
    std::optional<std::vector<uint32_t>> data =
        editor::semantic_tokens(t, handle, std::nullopt, std::nullopt, true);
    std::string actual = "none";
    std::vector<std::string> on_line;
    if (data) {
      uint32_t line = 0, character = 0;
      for (size_t i = 0; i + 4 < data->size(); i += 5) {
        line += (*data)[i];
        character = (*data)[i] == 0 ? character + (*data)[i + 1] : (*data)[i + 1];
        // Collected for the failure message as column and length, such as `4+3`, to show where
        // tokens really start when the caret misses them.
        if (line == m.line) on_line.push_back(fmt::format("{}+{}", character, (*data)[i + 2]));
        if (line != m.line || character != m.character) continue;
        actual = std::string(
            ide::semantic_token_type_name(static_cast<ide::SemanticTokenType>((*data)[i + 3])));
        for (size_t b = 0; b < ide::kSemanticTokenModifierCount; ++b) {
          // Each modifier is one bit, and names are appended from the lowest bit up: the value 5
          // adds modifiers 0 and 2, in that order.
          if ((*data)[i + 4] & (1u << b)) {
            actual += " ";
            actual += ide::semantic_token_modifier_name(static_cast<ide::SemanticTokenModifier>(b));
          }
        }
        break;
      }
    }
    (void)module;
    (void)offset;
    if (actual != m.expected) {
      fail(m, fmt::format("{} (tokens on the line: {})", actual, fmt::join(on_line, " ")));
    }
  }

  // `abstract: name: type (async), ...` for the class whose name holds the caret: the
  // inherited abstract members to implement (`none` when nothing can be offered, `empty`
  // when there is nothing to implement).
  void check_abstract(const Marker &m, Transaction &t, const Handle &handle, uint32_t offset) {
    std::shared_ptr<const py::Parsed> ast = ide::module_ast(t, handle);
    ASSERT_TRUE(ast != nullptr);
    const py::StmtClassDef *cls = nullptr;
    // A class body also covers the classes nested in it, so covering the offset is not enough.
    // Requiring the caret within the name picks the class that is meant.
    for (const py::NodeRef &n : ide::covering_nodes(ast->module, offset)) {
      if (const auto *c = n.dyn<py::StmtClassDef>();
          c && c->name.range.contains_inclusive(offset)) {
        cls = c;
        break;
      }
    }
    ASSERT_NE(cls, nullptr) << "abstract: the caret must be on a class name";
    std::optional<std::vector<ide::AbstractMemberInfo>> found =
        ide::abstract_members_of_class(t, handle, *cls);
    // The empty string is a temporary value, replaced below once the items are joined.
    std::string actual = found ? (found->empty() ? "empty" : "") : "none";
    if (found) {
      std::vector<std::string> items;
      for (const ide::AbstractMemberInfo &a : *found) {
        std::string item = fmt::format("{}: {}", a.name.view(), display_string(a.member_type));
        if (a.is_async) item += " (async)";
        if (a.is_class_var) item += " (ClassVar)";
        if (a.docstring_range) item += " (doc)";
        items.push_back(std::move(item));
      }
      // The members are sorted by their rendered text and then compared as one string, so the
      // marker has to list them in that order, with suffixes in the order async, ClassVar, doc.
      std::sort(items.begin(), items.end());
      if (!items.empty()) actual = fmt::format("{}", fmt::join(items, ", "));
    }
    if (actual != m.expected) fail(m, actual);
  }

  // `# symbols: query => Name1, Name2`: the names must be among the matches, in that order.
  void check_symbols(const std::string &line) {
    const size_t sep = line.find('\x1f');
    const std::string body = line.substr(0, sep);
    const std::string at = line.substr(sep + 1);
    const size_t arrow = body.find("=>");
    const std::string query = trim(body.substr(0, arrow));
    const std::vector<std::string> want = split_list(body.substr(arrow + 2));
    std::optional<std::vector<ide::SymbolMatch>> found =
        ide::search_workspace_symbols_fuzzy(*transaction_, query, state_->threads());
    std::vector<std::string> names;
    if (found) {
      for (const auto &s : *found) {
        // The search may also answer with symbols from outside the project. Keeping only files
        // below the project's root stops those from satisfying an expectation.
        if (s.handle.path().kind() == ModulePathKind::FileSystem &&
            s.handle.path().as_path().string().starts_with(project_.root().string())) {
          names.push_back(s.name);
        }
      }
    }
    // Matches the wanted names as a subsequence. For wanted `A, C`, the answer `A, B, C` moves
    // `next` to 2 and passes, while `C, A` stops at 1 and fails.
    size_t next = 0;
    for (const std::string &name : names) {
      if (next < want.size() && name == want[next]) ++next;
    }
    if (next != want.size()) {
      ADD_FAILURE() << file_.filename().string() << ":" << at << ": symbols `" << query
                    << "`: expected " << fmt::format("{}", fmt::join(want, ", ")) << ", got "
                    << fmt::format("{}", fmt::join(names, ", "));
    }
  }

  fs::path file_;
  TestProject project_;
  std::map<std::string, fs::path> paths_;
  // Declared before the transaction and after the project. Members are destroyed in reverse order,
  // so the transaction goes first, then the state, then the project.
  std::unique_ptr<State> state_;
  std::unique_ptr<CommittingTransaction> transaction_;
  std::optional<std::vector<std::string>> original_errors_;
};

TEST(IdeCorpus, Folder) {
  const char *dir = std::getenv("TORVANE_IDE_CORPUS");
  ASSERT_NE(dir, nullptr) << "TORVANE_IDE_CORPUS names the corpus folder to run";
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".py") files.push_back(entry.path());
  }
  // Directory iteration has no defined order; sorting makes runs repeatable. Subfolders are not
  // entered.
  std::sort(files.begin(), files.end());
  // A folder without corpus files must fail, or a wrong path would look like a passing run.
  ASSERT_FALSE(files.empty());
  for (const fs::path &file : files) {
    // Adds the corpus file's name to failures whose own message lacks it, such as the plain
    // assertions in run and check.
    SCOPED_TRACE(file.filename().string());
    // The object is a temporary, so its state and project are gone before the next file starts.
    CorpusFile(file).run();
  }
}

} // namespace
} // namespace torvane::testing
