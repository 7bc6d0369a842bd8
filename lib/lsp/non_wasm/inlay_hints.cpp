// "textDocument/inlayHint" and the semantic-token requests: the editor service computes the
// hints (or tokens) of the whole module; the handlers keep what lies in the requested range
// and cell and write the protocol's structures.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"
#include "lib/lsp/wasm/editor.h"
#include "lsp_messages/requests.h"

namespace torvane::lsp {

namespace {

bool position_before(const lsp_types::Position &a, const lsp_types::Position &b) {
  return a.line != b.line ? a.line < b.line : a.character < b.character;
}

// Whether the client colours plain syntax (strings, escapes, placeholders) by itself.
bool client_augments_syntax_tokens(const HandlerServices &services) {
  // A client that leaves out any level of this capability counts as one that does not colour
  // syntax itself.
  const auto &text_document = services.initialize_params.capabilities.text_document;
  return text_document && text_document->semantic_tokens &&
         text_document->semantic_tokens->augments_syntax_tokens.value_or(false);
}

// The common path of both token requests; without a `range` the tokens are not limited to a part
// of the text.
Result<HandlerOutcome> semantic_tokens_answer(RequestContext &context, const lsp_types::Url &uri,
                                              const std::optional<lsp_types::Range> &range) {
  auto document =
      editor_document(context.services, context.transaction, uri, context.request.method);
  if (auto *reason = std::get_if<EmptyResponseReason>(&document)) return HandlerOutcome{*reason};
  const EditorDocument &doc = std::get<EditorDocument>(document);
  std::optional<py::TextRange> limit;
  if (range) {
    // Compared as module offsets, after conversion. Equal ends are not backwards: they go on as an
    // empty limit.
    const uint32_t start = doc.offset(range->start);
    const uint32_t end = doc.offset(range->end);
    // A range given backwards has no tokens to colour: the answer is the empty list.
    if (end < start) return HandlerOutcome{lsp_types::to_json(lsp_types::SemanticTokens{})};
    limit = py::TextRange{start, end};
  }
  // The last argument is the negated capability: plain syntax tokens are asked for just when the
  // client does not colour them by itself.
  std::optional<std::vector<uint32_t>> data =
      editor::semantic_tokens(context.transaction, doc.handle, limit, doc.cell,
                              !client_augments_syntax_tokens(context.services));
  lsp_types::SemanticTokens out;
  // Without data the answer is still a token structure with an empty list, not null.
  if (data) out.data = std::move(*data);
  return HandlerOutcome{lsp_types::to_json(out)};
}

} // namespace

Result<HandlerOutcome> inlay_hints(RequestContext &context) {
  auto read = read_document_request<lsp_types::InlayHintParams>(context);
  if (auto *answer = std::get_if<HandlerOutcome>(&read)) return std::move(*answer);
  const auto &[p, doc] = std::get<0>(read);
  const std::optional<LspAnalysisConfig> config =
      editor_analysis_config(context.services, p.text_document.uri);
  // Missing workspace settings, or settings that say nothing of inlay hints, fall back to the
  // defaults of `InlayHintConfig`.
  const editor::InlayHintConfig hint_config =
      config && config->inlay_hints ? *config->inlay_hints : editor::InlayHintConfig{};
  const ide::ImportFormat format = config
                                       ? config->import_format.value_or(ide::ImportFormat::Absolute)
                                       : ide::ImportFormat::Absolute;
  std::optional<std::vector<editor::InlayHintData>> hints =
      editor::inlay_hints(context.transaction, doc.handle, hint_config, format);
  // No value at all is answered with a reason, whereas a module that merely has no hints goes on
  // and gives an empty list.
  if (!hints) return HandlerOutcome{EmptyResponseReason{EmptyResponseReason::kModuleNotLoaded}};
  const LinedBuffer &buffer = doc.module.lined_buffer();
  const Notebook *notebook = doc.module.notebook();
  std::vector<lsp_types::InlayHint> out;
  for (editor::InlayHintData &hint : *hints) {
    if (!doc.in_requested_cell(hint.offset)) continue;
    const lsp_types::Position position =
        editor_position(buffer.to_lsp_position(hint.offset, notebook));
    // The range includes its start and excludes its end. For 2:0 to 5:0, hints at 2:0 and 4:80 are
    // kept and one at 5:0 is skipped, so two adjoining ranges never both show the same hint.
    if (position_before(position, p.range.start) || !position_before(position, p.range.end))
      continue;
    std::vector<lsp_types::InlayHintLabelPart> parts;
    parts.reserve(hint.label_parts.size());
    for (editor::InlayHintLabelPart &part : hint.label_parts) {
      lsp_types::InlayHintLabelPart label;
      label.value = std::move(part.text);
      // Only parts that name a definition get a location. When `to_lsp_location` finds none, the
      // part keeps its text and just has no target.
      if (part.location)
        label.location =
            to_lsp_location(context.services, part.location->module, part.location->range);
      parts.push_back(std::move(label));
    }
    lsp_types::InlayHint item;
    item.position = position;
    item.label = std::move(parts);
    // Accepting a hint writes it into the source. Each edit has a range with equal ends, so it
    // inserts text and replaces nothing.
    if (hint.edits) {
      std::vector<lsp_types::TextEdit> edits;
      edits.push_back(lsp_types::TextEdit{lsp_types::Range{position, position}, hint.edits->text});
      // Import edits stand at offsets of their own, often far from the hint, so each position is
      // computed separately and is not held to the requested range. Their text is moved out, which
      // is fine as `hints` is not read again.
      for (auto &[offset, text] : hint.edits->import_edits) {
        const lsp_types::Position at = editor_position(buffer.to_lsp_position(offset, notebook));
        edits.push_back(lsp_types::TextEdit{lsp_types::Range{at, at}, std::move(text)});
      }
      item.text_edits = std::move(edits);
    }
    out.push_back(std::move(item));
  }
  return HandlerOutcome{lsp_types::to_json(out)};
}

Result<HandlerOutcome> semantic_tokens_full(RequestContext &context) {
  auto params = read_request_params<lsp_types::SemanticTokensParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  // `nullopt` also skips the check for a backwards range, which has no meaning for a whole
  // document.
  return semantic_tokens_answer(context, std::get<0>(params).text_document.uri, std::nullopt);
}

Result<HandlerOutcome> semantic_tokens_range(RequestContext &context) {
  auto params = read_request_params<lsp_types::SemanticTokensRangeParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  const lsp_types::SemanticTokensRangeParams &p = std::get<0>(params);
  // The range goes on as the client sent it; its conversion to offsets needs the resolved
  // document, which `semantic_tokens_answer` looks up.
  return semantic_tokens_answer(context, p.text_document.uri, p.range);
}

} // namespace torvane::lsp
