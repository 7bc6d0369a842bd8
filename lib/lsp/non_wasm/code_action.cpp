// "textDocument/codeAction": the error-driven quick fixes, "Remove all redundant casts", and
// (unless the editor asked automatically) every refactoring at the selection, then the file
// actions (module and package conversion, safe delete). The kinds the editor lists in "only"
// pick the families; nothing applicable answers null.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"

#include "lib/state/lsp/quick_fixes/quick_fixes.h"
#include "util/log.h"

#include <algorithm>

namespace torvane::lsp {

namespace {

// Which families the request's "only" admits.
struct KindFilter {
  // The defaults admit all three families, which is what a request without "only" gets.
  bool quick_fixes = true;
  bool fix_all = true;
  bool refactorings = true;
};

// Starts from no family, so a kind that matches none of the tests admits nothing: "quickfix" with
// "refactor.extract" turns on the quick fixes and the refactorings and leaves fix-all off.
KindFilter kind_filter(const std::vector<lsp_types::CodeActionKind> &only) {
  KindFilter filter{false, false, false};
  for (const lsp_types::CodeActionKind &kind : only) {
    const std::string_view k = kind.value;
    if (k == lsp_types::CodeActionKind::kQuickFix) filter.quick_fixes = true;
    if (k == lsp_types::CodeActionKind::kSourceFixAll || k == "source.fixAll.torvane")
      filter.fix_all = true;
    // Any kind spelled with the "refactor" prefix admits every refactoring family.
    if (k.starts_with("refactor")) filter.refactorings = true;
  }
  return filter;
}

// Inserted text follows the module's line breaks (the fixes write line feeds).
void adapt_line_endings(std::vector<quick_fixes::TextEdit> &edits) {
  for (quick_fixes::TextEdit &edit : edits) {
    std::string_view text = edit.module.contents();
    // The first line break decides for the whole module. The search for `\r` stops at the first
    // `\n`: in "a\r\nb" `lf` is 2 and `cr` is 1 with `\n` after it, so the edit gets `\r\n`;
    // "a\rb" has no `\n`, so the whole text is searched and the edit gets `\r`.
    const size_t lf = text.find('\n');
    const size_t cr = text.substr(0, lf).find('\r');
    // A module whose first break is a bare `\n` has no `\r` before it and is left alone, as is an
    // edit without a break.
    if (cr == std::string_view::npos || edit.text.find('\n') == std::string::npos) continue;
    const bool crlf = cr + 1 < text.size() && text[cr + 1] == '\n';
    std::string out;
    // A `\r` already in the edit is kept, so the text must be converted just once: a second pass
    // would turn `\r\n` into `\r\r\n`.
    for (char c : edit.text) {
      if (c == '\n')
        out += crlf ? "\r\n" : "\r";
      else
        out += c;
    }
    edit.text = std::move(out);
  }
}

// The edits as "changes" by URI, in the order they were made; edits that name no location
// are dropped.
lsp_types::TextEditsByUri change_map(const HandlerServices &services,
                                     const std::vector<quick_fixes::TextEdit> &edits) {
  lsp_types::TextEditsByUri changes;
  for (const quick_fixes::TextEdit &edit : edits) {
    std::optional<lsp_types::Location> location =
        to_lsp_location(services, edit.module, edit.range);
    if (!location) continue;
    // An entry comes into being with its first edit, so an empty map means that no edit could be
    // located; callers test for that.
    changes[location->uri].push_back(lsp_types::TextEdit{location->range, edit.text});
  }
  return changes;
}

// The edit goes out as a plain `changes` map; `append_new_file_move` builds its own edit because
// creating a file takes `document_changes`.
lsp_types::CodeAction make_action(std::string title, std::string kind,
                                  lsp_types::TextEditsByUri changes) {
  lsp_types::CodeAction action;
  action.title = std::move(title);
  action.kind = lsp_types::CodeActionKind{std::move(kind)};
  lsp_types::WorkspaceEdit edit;
  edit.changes = std::move(changes);
  action.edit = std::move(edit);
  return action;
}

// Refactoring results become actions; one whose edits all fail to locate is not offered.
void append_refactorings(const HandlerServices &services,
                         std::vector<quick_fixes::LocalRefactorCodeAction> actions,
                         std::vector<lsp_types::CodeAction> &out) {
  for (quick_fixes::LocalRefactorCodeAction &action : actions) {
    // Must come before `change_map`, which takes the text as it stands.
    adapt_line_endings(action.edits);
    lsp_types::TextEditsByUri changes = change_map(services, action.edits);
    if (changes.empty()) continue;
    out.push_back(make_action(std::move(action.title), std::move(action.kind), std::move(changes)));
  }
}

bool before(const lsp_types::Position &a, const lsp_types::Position &b) {
  return a.line != b.line ? a.line < b.line : a.character < b.character;
}

// "Move `{}` to new file", for an editor that can create files: the file is created, the
// member written into it, then the other files are edited (in the order of their URIs, each
// file's edits in position order). Where the file exists already the action is shown
// disabled, to an editor that shows such actions.
void append_new_file_move(const HandlerServices &services, Transaction &t, const Handle &handle,
                          py::TextRange range, ide::ImportFormat format,
                          std::vector<lsp_types::CodeAction> &out) {
  const lsp_types::ClientCapabilities &capabilities = services.initialize_params.capabilities;
  // A file creation travels in `document_changes` and is itself an optional operation, so the
  // client must support both.
  if (!client_supports_document_changes(services) ||
      !supports_workspace_edit_resource_ops(capabilities, {"create"}))
    return;
  std::optional<quick_fixes::NewFileMoveAction> moved =
      quick_fixes::move_module_member_to_new_file_code_action(t, handle, range, format);
  if (!moved) return;
  // A disabled action carries its title, kind and reason but no edit.
  if (moved->disabled_reason) {
    const bool shown = capabilities.text_document && capabilities.text_document->code_action &&
                       capabilities.text_document->code_action->disabled_support.value_or(false);
    if (!shown) return;
    lsp_types::CodeAction action;
    action.title = std::move(moved->action.title);
    action.kind = lsp_types::CodeActionKind{std::move(moved->action.kind)};
    action.disabled = lsp_types::CodeActionDisabled{std::move(*moved->disabled_reason)};
    out.push_back(std::move(action));
    return;
  }
  std::optional<lsp_types::Url> created =
      uri_for_module_path(services, ModulePath::filesystem(moved->new_file));
  if (!created) return;
  adapt_line_endings(moved->action.edits);
  lsp_types::TextEditsByUri changes = change_map(services, moved->action.edits);
  // The lookup needs the new file's URI in the same form that `change_map` used as its key.
  // Without an edit for that file the action is not offered, since it would create a file with
  // nothing in it.
  auto inserted = changes.find(*created);
  if (inserted == changes.end()) return;
  auto document_edit = [](const lsp_types::Url &uri, std::vector<lsp_types::TextEdit> edits) {
    // A stable sort keeps insertions at the same position in the order the move made them.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const lsp_types::TextEdit &a, const lsp_types::TextEdit &b) {
                       return before(a.range.start, b.range.start);
                     });
    lsp_types::TextDocumentEdit document;
    document.text_document.uri = uri;
    for (lsp_types::TextEdit &e : edits) document.edits.emplace_back(std::move(e));
    return document;
  };
  // The client applies these in order, so the creation must stand before the edit that fills the
  // file.
  std::vector<lsp_types::DocumentChange> document_changes;
  lsp_types::CreateFile create;
  create.uri = *created;
  document_changes.emplace_back(std::move(create));
  document_changes.emplace_back(document_edit(*created, std::move(inserted->second)));
  // Taken out so that the loop below does not edit the new file a second time; `inserted` is
  // invalid from here on.
  changes.erase(inserted);
  for (auto &[uri, edits] : changes)
    document_changes.emplace_back(document_edit(uri, std::move(edits)));
  lsp_types::CodeAction action;
  action.title = std::move(moved->action.title);
  action.kind = lsp_types::CodeActionKind{std::move(moved->action.kind)};
  lsp_types::WorkspaceEdit edit;
  edit.document_changes = std::move(document_changes);
  action.edit = std::move(edit);
  out.push_back(std::move(action));
}

// The quick-fix stage, with the notebook rule: an insertion that lands in another cell than
// the request's goes to the top of the request's cell.
void append_quick_fixes(const HandlerServices &services, const lsp_types::Url &uri,
                        const Module &module, std::vector<quick_fixes::QuickFix> fixes,
                        std::vector<lsp_types::CodeAction> &out) {
  std::optional<size_t> request_cell = services.documents.maybe_get_code_cell_index(uri);
  // Set only when the URI names a code cell and the module is a notebook; without it the edits
  // below stay where they were located.
  std::optional<lsp_types::Url> request_cell_top;
  if (request_cell && module.notebook()) {
    if (auto path = services.documents.path_for_uri_or_notebook_cell(uri))
      request_cell_top = request_cell_uri(services, *path, static_cast<uint32_t>(*request_cell));
  }
  for (quick_fixes::QuickFix &fix : fixes) {
    lsp_types::TextEditsByUri changes;
    for (const quick_fixes::TextEdit &edit : fix.edits) {
      std::optional<lsp_types::Location> location =
          to_lsp_location(services, edit.module, edit.range);
      if (!location) continue;
      if (request_cell_top && edit.range.start == edit.range.end &&
          edit.module.path() == module.path()) {
        std::optional<uint32_t> cell =
            edit.module.lined_buffer().to_cell_for_lsp(edit.range.start, edit.module.notebook());
        // An offset that belongs to no cell compares unequal too, so that insertion is moved as
        // well.
        if (cell != static_cast<uint32_t>(*request_cell))
          location = lsp_types::Location{*request_cell_top, lsp_types::Range{{0, 0}, {0, 0}}};
      }
      changes[location->uri].push_back(lsp_types::TextEdit{location->range, edit.text});
    }
    out.push_back(make_action(std::move(fix.title), "quickfix", std::move(changes)));
  }
}

} // namespace

// "textDocument/codeAction"
Result<HandlerOutcome> code_action(RequestContext &context) {
  auto read = read_document_request<lsp_types::CodeActionParams>(context);
  if (auto *answer = std::get_if<HandlerOutcome>(&read)) return std::move(*answer);
  const auto &[params, doc] = std::get<0>(read);
  const lsp_types::Url &uri = params.text_document.uri;
  const HandlerServices &services = context.services;
  Transaction &t = context.transaction;
  const Handle &handle = doc.handle;

  uint32_t start = doc.offset(params.range.start);
  uint32_t end = doc.offset(params.range.end);
  // A range given backwards counts as the empty range at its start.
  if (end < start) end = start;
  const py::TextRange range{start, end};

  // Absolute unless the configuration of the file's workspace names a format; the quick fixes and
  // the refactorings that take a format share this one.
  ide::ImportFormat import_format = ide::ImportFormat::Absolute;
  if (auto path = services.documents.path_for_uri_or_notebook_cell(uri)) {
    const Workspace workspace = services.workspaces.workspace_for_path(*path);
    if (workspace.analysis_config && workspace.analysis_config->import_format)
      import_format = *workspace.analysis_config->import_format;
  }

  KindFilter filter;
  if (params.context.only) {
    // A list that is present but empty asks for no kinds and is answered before any search; a
    // missing list admits all.
    if (params.context.only->empty()) return HandlerOutcome{Json(nullptr)};
    filter = kind_filter(*params.context.only);
  }

  // The order of the appends is the order the editor receives: quick fixes, then fix-all, then the
  // refactorings and file actions.
  std::vector<lsp_types::CodeAction> out;
  if (filter.quick_fixes) {
    if (auto fixes = quick_fixes::local_quickfix_code_actions_sorted(
            t, handle, start, end, import_format, services.state.threads()))
      append_quick_fixes(services, uri, doc.module, std::move(*fixes), out);
  }
  if (filter.fix_all) {
    if (auto fix = quick_fixes::remove_all_redundant_casts(t, handle)) {
      lsp_types::TextEditsByUri changes = change_map(services, fix->edits);
      // With no edit located the action would change nothing when chosen, so it is left out.
      if (!changes.empty())
        out.push_back(make_action(fix->title, "source.fixAll.torvane", std::move(changes)));
    }
  }
  // An automatic request, such as one made as the cursor moves, skips the refactorings even when
  // "only" names them.
  const bool automatic = params.context.trigger_kind == lsp_types::CodeActionTriggerKind::Automatic;
  if (filter.refactorings && !automatic) {
    namespace qf = quick_fixes;
    auto take = [&](std::vector<qf::LocalRefactorCodeAction> actions) {
      append_refactorings(services, std::move(actions), out);
    };
    take(qf::extract_field_code_actions(t, handle, range));
    take(qf::extract_variable_code_actions(t, handle, range));
    take(qf::invert_boolean_code_actions(t, handle, range));
    take(qf::extract_function_code_actions(t, handle, range));
    take(qf::extract_superclass_code_actions(t, handle, range));
    take(qf::inline_variable_code_actions(t, handle, range));
    take(qf::inline_method_code_actions(t, handle, range));
    take(qf::inline_parameter_code_actions(t, handle, range));
    take(qf::pull_members_up_code_actions(t, handle, range));
    take(qf::push_members_down_code_actions(t, handle, range));
    take(qf::move_module_member_code_actions(t, handle, range, import_format));
    take(qf::make_local_function_top_level_code_actions(t, handle, range, import_format));
    take(qf::introduce_parameter_code_actions(t, handle, range));
    take(qf::change_signature_code_actions(t, handle, range));
    // This conversion gives at most one action, wrapped in a vector so that it goes through the
    // same line-ending and location steps as the others.
    if (auto action = qf::convert_star_import_code_action(t, handle, range)) {
      std::vector<qf::LocalRefactorCodeAction> one;
      one.push_back(std::move(*action));
      take(std::move(one));
    }
    if (auto actions = qf::convert_dict_code_actions(t, handle, range)) take(std::move(*actions));
    if (auto actions =
            qf::pytest_fixture_type_annotation_code_actions(t, handle, range, import_format))
      take(std::move(*actions));
    // These arrive as finished protocol actions, so they skip `append_refactorings` and go
    // straight to `out`.
    for (lsp_types::CodeAction &action : convert_module_package_code_actions(services, uri))
      out.push_back(std::move(action));
    append_new_file_move(services, t, handle, range, import_format, out);
    for (lsp_types::CodeAction &action : safe_delete_file_code_actions(services, t, uri))
      out.push_back(std::move(action));
  }
  if (out.empty()) return HandlerOutcome{Json(nullptr)};
  return HandlerOutcome{lsp_types::to_json(out)};
}

} // namespace torvane::lsp
