// The structure of one document: folding ranges (syntax folds, docstrings, banner-comment
// sections and `# region` / `# endregion` pairs), selection ranges (the chain of syntax nodes
// around each position) and the custom "torvane/textDocument/docstringRanges".

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"
#include "lsp_messages/requests.h"
#include "python_model/ast.h"
#include "python_model/comment_section.h"
#include "python_model/folding.h"

#include <algorithm>

namespace torvane::lsp {

namespace {

// Line breaks are left out on purpose: the scans in fold_records run over a slice that includes
// the line's break, and must stop there instead of treating it as indentation.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// `word` at the start of `rest`, alone or followed by whitespace.
bool marker_word(std::string_view rest, std::string_view word) {
  // "region" and "region Setup" match, while "regional" and "region:" do not, because the
  // character after the word has to be whitespace.
  if (!rest.starts_with(word)) return false;
  if (rest.size() == word.size()) return true;
  const char next = rest[word.size()];
  return next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '\f' ||
         next == '\v';
}

// The union of `ranges` as disjoint ranges sorted by start, for binary search.
std::vector<py::TextRange> merged_ranges(std::vector<py::TextRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const py::TextRange &a, const py::TextRange &b) { return a.start < b.start; });
  std::vector<py::TextRange> out;
  for (const py::TextRange &r : ranges) {
    // Touching ranges are joined too: 0..5 and 5..9 become 0..9. The max keeps the outer end when
    // a range lies within the previous one, so 0..10 followed by 3..4 stays 0..10.
    if (!out.empty() && r.start <= out.back().end) {
      out.back().end = std::max(out.back().end, r.end);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// `merged` must come from merged_ranges. With disjoint, sorted ranges only the last one starting
// at or before `offset` can contain it. Ends are exclusive: for 4..9, offset 8 is inside and 9 is
// not.
bool inside_any(const std::vector<py::TextRange> &merged, uint32_t offset) {
  auto it = std::upper_bound(merged.begin(), merged.end(), offset,
                             [](uint32_t o, const py::TextRange &r) { return o < r.start; });
  return it != merged.begin() && offset < std::prev(it)->end;
}

// The fold records of a module, sorted by start, without repeats.
std::vector<std::pair<py::TextRange, FoldKind>> fold_records(const Module &module,
                                                             const py::ModModule &tree) {
  std::vector<std::pair<py::TextRange, FoldKind>> records;
  // The module's own docstring is added here because the collector is given the statements of the
  // body one at a time, not the module itself.
  if (std::optional<py::TextRange> docstring = ide::body_docstring_range(tree.body))
    records.emplace_back(*docstring, FoldKind::Docstring);
  FoldingRangeCollector collector(module);
  for (const py::Stmt &stmt : tree.body) collector.visit_stmt(stmt);
  records.insert(records.end(), collector.ranges.begin(), collector.ranges.end());

  const LinedBuffer &buffer = module.lined_buffer();
  const uint32_t lines = buffer.line_count();
  // The start of the line after 0-based `line`, or the end of the text.
  auto after_line = [&](uint32_t line) {
    return line + 1 >= lines ? buffer.len()
                             : buffer.line_start(LineNumber::from_zero_indexed(line + 1));
  };
  const std::vector<CommentSection> sections = CommentSection::extract_from_module(module);
  for (size_t i = 0; i < sections.size(); ++i) {
    uint32_t end_line = lines == 0 ? 0 : lines - 1;
    for (size_t j = i + 1; j < sections.size(); ++j) {
      if (sections[j].level <= sections[i].level) {
        end_line = sections[j].line_number - 1;
        break;
      }
    }
    // A heading with no line below it in its section gives nothing to fold.
    if (sections[i].line_number < end_line) {
      records.emplace_back(py::TextRange{sections[i].start, after_line(end_line)},
                           FoldKind::Section);
    }
  }

  const std::string &text = module.contents();
  // A line inside a multi-line string can look like a region marker, so string ranges are
  // collected to rule such lines out. The collector's list is moved from here and must not be read
  // afterwards.
  const std::vector<py::TextRange> strings = merged_ranges(std::move(collector.string_ranges));
  // A stack of the line starts of regions not yet closed, so that an end marker pairs with the
  // nearest open one. An end marker with no open region is ignored, and a region left open yields
  // no fold.
  std::vector<uint32_t> open_regions;
  for (uint32_t line = 0; line < lines; ++line) {
    const uint32_t start = buffer.line_start(LineNumber::from_zero_indexed(line));
    const uint32_t end = after_line(line);
    std::string_view content(text.data() + start, end - start);
    size_t hash = 0;
    while (hash < content.size() && is_blank(content[hash])) ++hash;
    // Only a comment that is alone on its line can be a marker; one that follows code is not
    // considered.
    if (hash >= content.size() || content[hash] != '#') continue;
    if (inside_any(strings, start + static_cast<uint32_t>(hash))) continue;
    size_t word = hash + 1;
    while (word < content.size() && is_blank(content[word])) ++word;
    const std::string_view rest = content.substr(word);
    if (marker_word(rest, "region")) {
      open_regions.push_back(start);
    } else if (marker_word(rest, "endregion") && !open_regions.empty()) {
      records.emplace_back(py::TextRange{open_regions.back(), end}, FoldKind::Region);
      open_regions.pop_back();
    }
  }

  // Records with the same start keep their order of insertion: module docstring, collected folds,
  // sections, then regions. A repeat is dropped only if both range and kind are equal.
  std::stable_sort(records.begin(), records.end(),
                   [](const auto &a, const auto &b) { return a.first.start < b.first.start; });
  records.erase(std::unique(records.begin(), records.end()), records.end());
  return records;
}

// Null means that the protocol has no kind for the fold, and folding_ranges then omits the field.
Json folding_kind(FoldKind kind) {
  switch (kind) {
  case FoldKind::Block:
    return Json(nullptr);
  case FoldKind::Docstring:
    return Json(lsp_types::FoldingRangeKind::kComment);
  case FoldKind::Section:
  case FoldKind::Region:
    return Json(lsp_types::FoldingRangeKind::kRegion);
  }
  return Json(nullptr);
}

// The outermost selection: the whole text, or the requested cell without the line break that
// separates it from the next one.
std::optional<py::TextRange> outermost_selection(const EditorDocument &doc) {
  const Notebook *notebook = doc.module.notebook();
  // Without a notebook, or when the request names no cell, the selection can grow to the whole
  // text.
  if (notebook == nullptr || !doc.cell) return py::TextRange{0, doc.module.lined_buffer().len()};
  std::span<const TextSize> offsets = notebook->cell_offsets();
  // Cell k lies between offsets k and k + 1, so a cell needs both entries. With offsets 0, 12, 30,
  // cell 1 gives 12..29 and cell 2 gives none.
  if (*doc.cell + 1 >= offsets.size()) return std::nullopt;
  for (size_t k = 0; k <= *doc.cell; ++k) {
    // The second condition keeps the subtraction of the separator below from going under zero.
    TORVANE_CHECK(offsets[k] <= offsets[k + 1] && offsets[k + 1] >= 1,
                  "cell ranges should include the synthetic separator newline");
  }
  return py::TextRange{offsets[*doc.cell], offsets[*doc.cell + 1] - 1};
}

} // namespace

Result<HandlerOutcome> folding_ranges(RequestContext &context) {
  const Json empty = Json::array();
  auto read = read_document_request<lsp_types::FoldingRangeParams>(context, empty);
  if (auto *answer = std::get_if<HandlerOutcome>(&read)) return std::move(*answer);
  const EditorDocument &doc = std::get<0>(read).document;
  std::shared_ptr<const py::Parsed> ast = query_of(context).module_ast(doc.handle);
  if (!ast) return HandlerOutcome{empty};
  const LinedBuffer &buffer = doc.module.lined_buffer();
  const Notebook *notebook = doc.module.notebook();
  Json out = Json::array();
  for (const auto &[range, kind] : fold_records(doc.module, ast->module)) {
    // All cells of a notebook share one module text, so folds that start in other cells are
    // filtered out.
    if (notebook != nullptr && doc.cell &&
        buffer.to_cell_for_lsp(range.start, notebook) != doc.cell)
      continue;
    // The setting governs banner-comment sections only; explicit region markers are still
    // reported.
    if (kind == FoldKind::Section && !context.services.comment_folding_ranges) continue;
    const LspPosition start = buffer.to_lsp_position(range.start, notebook);
    const LspPosition end = buffer.to_lsp_position(range.end, notebook);
    uint32_t end_line = end.line;
    if (notebook != nullptr && buffer.to_cell_for_lsp(range.start, notebook) !=
                                   buffer.to_cell_for_lsp(range.end, notebook)) {
      end_line = start.line + 1;
    }
    if (end_line <= start.line) continue;
    std::optional<uint32_t> end_character;
    if (end.character == 0) {
      --end_line;
    } else {
      end_character = end.character;
    }
    if (end_line <= start.line) continue;
    lsp_types::FoldingRange fold;
    fold.start_line = start.line;
    fold.start_character = start.character;
    fold.end_line = end_line;
    fold.end_character = end_character;
    Json written = lsp_types::to_json(fold);
    if (Json k = folding_kind(kind); !k.is_null()) written["kind"] = std::move(k);
    out.push_back(std::move(written));
  }
  return HandlerOutcome{std::move(out)};
}

Result<HandlerOutcome> selection_ranges(RequestContext &context) {
  auto read = read_document_request<lsp_types::SelectionRangeParams>(context);
  if (auto *answer = std::get_if<HandlerOutcome>(&read)) return std::move(*answer);
  const auto &[p, doc] = std::get<0>(read);
  std::shared_ptr<const py::Parsed> ast = query_of(context).module_ast(doc.handle);
  if (!ast) return HandlerOutcome{Json(nullptr)};
  const std::optional<py::TextRange> outermost = outermost_selection(doc);
  if (!outermost) return HandlerOutcome{Json(nullptr)};
  Json out = Json::array();
  for (const lsp_types::Position &position : p.positions) {
    const uint32_t offset = doc.offset(position);
    py::TextRange current = *outermost;
    Json parent(nullptr);
    const std::vector<py::NodeRef> nodes = Ast::locate_node(ast->module, offset);
    // Walked from the outermost node inwards. `current` is held back until a narrower range turns
    // up, and only then becomes the parent. With 0..50 outermost, a function at 10..40 and its
    // name at 14..17, the result is 14..17 inside 10..40 inside 0..50.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      const py::TextRange range = it->range();
      // A node reaching beyond the outermost range, such as one spanning several cells, is
      // skipped, and so is one equal to the current range, which would add a step that selects
      // nothing new.
      if (range.start < outermost->start || range.end > outermost->end || range == current)
        continue;
      Json wrapped = {{"range", lsp_types::to_json(doc.range(current))}};
      if (!parent.is_null()) wrapped["parent"] = std::move(parent);
      parent = std::move(wrapped);
      current = range;
    }
    // With no usable node at the position, this is the outermost range alone, so each position
    // still gets an answer.
    Json selection = {{"range", lsp_types::to_json(doc.range(current))}};
    if (!parent.is_null()) selection["parent"] = std::move(parent);
    out.push_back(std::move(selection));
  }
  return HandlerOutcome{std::move(out)};
}

// Parameters that are no text document identifier get -32602 with the reader's message, as a
// typed request's would: left unanswered, the editor would wait for the request forever.
Result<HandlerOutcome> docstring_ranges(RequestContext &context) {
  auto params = lsp_types::read_json<lsp_types::TextDocumentIdentifier>(context.request.params);
  if (!params.ok())
    return HandlerOutcome{invalid_params_response(context.request.id, params.error())};
  Json out = Json::array();
  auto document = editor_document(context.services, context.transaction, params.value().uri, "");
  if (std::holds_alternative<EmptyResponseReason>(document)) return HandlerOutcome{out};
  const EditorDocument &doc = std::get<EditorDocument>(document);
  std::shared_ptr<const py::Parsed> ast = query_of(context).module_ast(doc.handle);
  if (!ast) return HandlerOutcome{out};
  // Docstrings are picked out of the same records that folding uses, so both requests agree on
  // them and these come sorted by start.
  for (const auto &[range, kind] : fold_records(doc.module, ast->module)) {
    if (kind != FoldKind::Docstring || !doc.in_requested_cell(range.start)) continue;
    out.push_back(lsp_types::to_json(doc.range(range)));
  }
  return HandlerOutcome{std::move(out)};
}

} // namespace torvane::lsp
