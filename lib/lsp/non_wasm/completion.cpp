// "textDocument/completion" and "completionItem/resolve". The sources and their order are the
// editor service's (`editor::completion`); this file adds what only the server knows: the
// workspace's switches, the client's capabilities, the recency list of resolved items (which
// decides the sort texts and the preselected item), call parentheses and `isIncomplete`.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"
#include "lib/lsp/wasm/editor.h"
#include "lsp_messages/requests.h"
#include "python_model/internal/unicode.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::lsp {

namespace {

// Unicode white space at both ends removed: an editor may pad a label with a no-break space as
// well as with ASCII blanks, and a label of only such space is no item to remember.
std::string_view completion_trimmed(std::string_view text) { return unicode::trim(text); }

// The recency key's second part: the detail of an auto-import, else empty.
std::string_view mru_detail(const editor::CompletionItem &item) {
  if (item.additional_text_edits.empty() || !item.detail) return {};
  return completion_trimmed(*item.detail);
}

bool completion_in_comment(const Module &module, uint32_t offset) {
  const LineNumber line = module.lined_buffer().line_of(offset);
  const Comment *comment = module.ignore().comments().get(line);
  return comment != nullptr && comment->range.start <= offset && offset < comment->range.end;
}

lsp_types::TextEdit completion_edit(const editor::TextEdit &edit) {
  return lsp_types::TextEdit{editor_range(edit.range), edit.new_text};
}

Json empty_completion_list() {
  return lsp_types::to_json(lsp_types::CompletionList{false, {}, {}, {}});
}

// The sort text with the item's recency: "{group}.{recency:04}.{label}"; the group is what
// the service's ranking gives ("{group}.9999.{label}").
std::string sort_text_with_recency(const editor::RankedCompletion &ranked,
                                   std::optional<size_t> recency) {
  std::string text = editor::sort_text(ranked);
  if (!recency) return text;
  const std::string group = text.substr(0, text.find('.'));
  return fmt::format("{}.{:04}.{}", group, std::min<size_t>(*recency, 9999), ranked.item.label);
}

// After a keyword argument only keyword parameters may follow: true when a call covers the
// cursor, the cursor is not in a keyword argument's value or in a `**` unpacking, and a
// keyword argument of the innermost call ends at or before it.
bool only_keyword_arguments_follow(const std::vector<py::NodeRef> &nodes, uint32_t offset) {
  const py::ExprCall *call = nullptr;
  for (const py::NodeRef &n : nodes) {
    if (const auto *keyword = n.dyn<py::Keyword>()) {
      if (!keyword->arg || keyword->arg->range.end < offset) return false;
    }
    if (call == nullptr) call = n.dyn<py::ExprCall>();
  }
  if (call == nullptr) return false;
  for (const py::Keyword &keyword : call->arguments.keywords) {
    if (keyword.range.end <= offset) return true;
  }
  return false;
}

} // namespace

void CompletionMru::record(std::string_view label, std::string_view detail) {
  const std::string_view key = completion_trimmed(label);
  if (key.empty()) return;
  Entry entry{std::string(key), std::string(completion_trimmed(detail))};
  auto entries = entries_.lock();
  auto it = std::find(entries->begin(), entries->end(), entry);
  if (it != entries->end()) entries->erase(it);
  entries->insert(entries->begin(), std::move(entry));
  if (entries->size() > kCapacity) entries->resize(kCapacity);
}

Result<HandlerOutcome> completion(RequestContext &context) {
  auto read = read_document_request<lsp_types::CompletionParams>(context);
  if (auto *answer = std::get_if<HandlerOutcome>(&read)) return std::move(*answer);
  const auto &[params, doc] = std::get<0>(read);
  const auto &position = params.text_document_position_params;
  const HandlerServices &services = context.services;
  // Copied once, so that no lock is held while the sources run.
  const std::vector<CompletionMru::Entry> mru = services.completion_mru.snapshot();
  const uint32_t offset = doc.offset(position.position);
  if (completion_in_comment(doc.module, offset)) return HandlerOutcome{empty_completion_list()};
  ide::EditorQuery t = context.transaction;
  // The context below and the completion service ask the same questions of the position.
  ide::AtPosition at(t, doc.handle, offset);
  if (!at.ast()) return HandlerOutcome{empty_completion_list()};

  const std::optional<LspAnalysisConfig> config =
      editor_analysis_config(services, position.text_document.uri);
  bool snippets = false;
  bool label_details = false;
  if (const auto &text_document = services.initialize_params.capabilities.text_document;
      text_document && text_document->completion && text_document->completion->completion_item) {
    const auto &item = *text_document->completion->completion_item;
    snippets = item.snippet_support.value_or(false);
    label_details = item.label_details_support.value_or(false);
  }
  editor::CompletionOptions options;
  options.import_format = config ? config->import_format.value_or(ide::ImportFormat::Absolute)
                                 : ide::ImportFormat::Absolute;
  options.auto_import = !(config && config->auto_import_completions == false);
  options.label_details = label_details;
  const bool parens = config && config->complete_function_parens.value_or(false);

  // The context decides the call parentheses and whether the editor must ask again as the
  // user types (auto-imports are searched only from three characters on, and only when no
  // local name already matches).
  const std::vector<py::NodeRef> &nodes = at.nodes();
  const std::optional<ide::IdentifierWithContext> &id = at.identifier();
  bool in_import = false;
  for (const py::NodeRef &n : nodes) in_import = in_import || n.is<py::StmtImportFrom>();
  const bool attribute =
      !in_import && id && id->context.kind == ide::IdentifierContext::Kind::Attribute;
  const bool expression =
      !in_import && id && id->context.kind == ide::IdentifierContext::Kind::Expr;
  // A keyword argument's name and the name of a new definition take the same sources as an
  // expression name.
  const bool name = !in_import && id && editor::completes_with_name_sources(id->context.kind);
  const bool read_name = expression && id->context.expr_context == py::ExprContext::Load;

  std::vector<editor::RankedCompletion> ranked;
  const bool keywords_only = name && only_keyword_arguments_follow(nodes, offset);
  if (keywords_only) {
    editor::add_kwargs_completions(at, ranked);
  } else {
    ranked = editor::completion(at, options, services.state.threads());
  }

  bool incomplete = false;
  if (name && options.auto_import && !keywords_only) {
    std::string typed;
    if (id->range.start <= offset) {
      typed = id->identifier.substr(
          0, std::min<size_t>(id->identifier.size(), offset - id->range.start));
    }
    if (typed.size() < 3) {
      incomplete = true;
    } else {
      std::vector<editor::RankedCompletion> locals;
      incomplete = editor::add_local_variable_completions(t, doc.handle, typed, offset,
                                                          std::nullopt, locals);
    }
  }

  std::vector<lsp_types::CompletionItem> items;
  items.reserve(ranked.size());
  for (editor::RankedCompletion &r : ranked) {
    editor::CompletionItem &source = r.item;
    std::optional<size_t> recency;
    const std::string_view label = completion_trimmed(source.label);
    if (!label.empty() && !mru.empty()) {
      const std::string_view detail = mru_detail(source);
      for (size_t i = 0; i < mru.size(); ++i) {
        if (mru[i].label == label && mru[i].detail == detail) {
          recency = i;
          break;
        }
      }
    }
    lsp_types::CompletionItem item;
    item.sort_text = sort_text_with_recency(r, recency);
    if (recency == 0u) item.preselect = true;
    item.label = std::move(source.label);
    item.kind = static_cast<lsp_types::CompletionItemKind>(source.kind);
    item.detail = std::move(source.detail);
    if (source.documentation) {
      item.documentation = lsp_types::MarkupContent{
          lsp_types::MarkupKind{std::string(lsp_types::MarkupKind::kMarkdown)},
          std::move(*source.documentation)};
    }
    if (source.deprecated) item.tags = {lsp_types::CompletionItemTag::Deprecated};
    if (source.label_detail || source.label_description) {
      item.label_details = lsp_types::CompletionItemLabelDetails{
          std::move(source.label_detail), std::move(source.label_description)};
    }
    item.insert_text = std::move(source.insert_text);
    if (!source.additional_text_edits.empty()) {
      item.additional_text_edits.emplace();
      for (const editor::TextEdit &edit : source.additional_text_edits)
        item.additional_text_edits->push_back(completion_edit(edit));
    }
    if (source.data) item.data = Json(*source.data);
    if (parens && (attribute || read_name) && !item.insert_text && !item.text_edit &&
        (item.kind == lsp_types::CompletionItemKind::Method ||
         item.kind == lsp_types::CompletionItemKind::Function)) {
      if (snippets) {
        item.insert_text = fmt::format("{}($0)", item.label);
        item.insert_text_format = lsp_types::InsertTextFormat::Snippet;
      } else {
        item.insert_text = fmt::format("{}()", item.label);
      }
    }
    items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const lsp_types::CompletionItem &a, const lsp_types::CompletionItem &b) {
                     if (a.sort_text != b.sort_text) return a.sort_text < b.sort_text;
                     if (a.label != b.label) return a.label < b.label;
                     return a.detail < b.detail;
                   });
  std::vector<lsp_types::CompletionItem> unique;
  unique.reserve(items.size());
  for (lsp_types::CompletionItem &item : items) {
    if (!unique.empty() && unique.back().label == item.label &&
        unique.back().detail == item.detail) {
      continue;
    }
    unique.push_back(std::move(item));
  }
  return HandlerOutcome{
      lsp_types::to_json(lsp_types::CompletionList{incomplete, {}, {}, std::move(unique)})};
}

// "completionItem/resolve": the item is recorded as recently chosen and answered as it was read:
// every member of the item with its value, members the item does not define and members sent
// as null left out.
Result<HandlerOutcome> completion_item_resolve(RequestContext &context) {
  auto params = read_request_params<lsp_types::CompletionItem>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  lsp_types::CompletionItem &item = std::get<0>(params);
  std::string_view detail;
  if (item.additional_text_edits && item.detail) detail = *item.detail;
  context.services.completion_mru.record(item.label, detail);
  return HandlerOutcome{lsp_types::to_json(item)};
}

} // namespace torvane::lsp
