// "textDocument/hover" (the markdown hover with its verbosity) and "types/provide-type" (the
// types at several positions, every class and alias name qualified by its module).

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"

#include "lib/lsp/wasm/editor.h"
#include "lsp_messages/requests.h"
#include "types/display.h"

#include <algorithm>
#include <limits>

namespace torvane::lsp {

namespace {
// The client's level, held at the largest `int`: a larger one must not wrap to another level.
int verbosity_of(uint64_t level) {
  return static_cast<int>(std::min<uint64_t>(level, std::numeric_limits<int>::max()));
}
} // namespace

Result<HandlerOutcome> hover(RequestContext &context) {
  auto read = read_document_request<lsp_types::HoverParamsWithVerbosity>(context);
  if (auto *answer = std::get_if<HandlerOutcome>(&read)) return std::move(*answer);
  const auto &[params, doc] = std::get<0>(read);
  const auto &position = params.text_document_position_params;
  // Go-to links are shown unless the workspace turned them off.
  bool show_go_to_links = true;
  if (auto config = editor_analysis_config(context.services, position.text_document.uri)) {
    show_go_to_links = config->show_hover_go_to_links.value_or(true);
  }
  ide::AtPosition at(context.transaction, doc.handle, doc.offset(position.position));
  std::optional<editor::HoverWithVerbosity> found =
      editor::get_hover_with_verbosity(at, verbosity_of(params.verbosity_level), show_go_to_links);
  if (!found) return HandlerOutcome{Json(nullptr)};
  lsp_types::HoverWithVerbosity out;
  out.contents =
      lsp_types::MarkupContent{lsp_types::MarkupKind{std::string(lsp_types::MarkupKind::kMarkdown)},
                               std::move(found->contents)};
  if (found->range) {
    out.range = editor_range(*found->range);
  }
  out.can_increase_verbosity = found->can_increase_verbosity;
  return HandlerOutcome{lsp_types::to_json(out)};
}

Result<HandlerOutcome> provide_type(RequestContext &context) {
  auto params = read_request_params<lsp_types::ProvideTypeParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  const lsp_types::ProvideTypeParams &p = std::get<0>(params);
  // No per-service switch governs this request.
  auto handle = context.services.make_handle_if_enabled(p.text_document.uri, "");
  if (auto *reason = std::get_if<EmptyResponseReason>(&handle)) return HandlerOutcome{*reason};
  const Handle &h = std::get<Handle>(handle);
  ide::EditorQuery t = context.transaction;
  if (!t.loaded_module(h) || t.get_require(h) != Require::Everything) {
    // The only handler that analyses a module the transaction does not hold yet (or holds
    // only as far as its dependants needed it, without the types of every expression).
    t.run_internal(std::span<const Handle>(&h, 1), Require::Everything).ignore_cancellation();
  }
  auto document = editor_document(context.services, context.transaction, p.text_document.uri, "");
  if (auto *reason = std::get_if<EmptyResponseReason>(&document)) return HandlerOutcome{*reason};
  const EditorDocument &doc = std::get<EditorDocument>(document);
  lsp_types::ProvideTypeResponse out;
  out.contents.reserve(p.positions.size());
  for (const lsp_types::Position &position : p.positions) {
    const uint32_t offset = doc.offset(position);
    std::optional<Type> type = t.identifier_at(h, offset)
                                   ? t.get_type_at_impl_with_options(h, offset, true)
                                   : t.type_from_expression_at_impl(h, offset, true);
    std::string text;
    if (type) {
      TypeDisplayContext display;
      display.add(*type);
      display.qualify_all_names();
      text = display.display_string(*type);
    }
    out.contents.push_back(lsp_types::MarkupContent{
        lsp_types::MarkupKind{std::string(lsp_types::MarkupKind::kPlainText)}, std::move(text)});
  }
  return HandlerOutcome{lsp_types::to_json(out)};
}

} // namespace torvane::lsp
