// The phases of a connection that the reading thread runs itself: the handshake before the
// server exists ("initialize", then "initialized"), the dispatch of every later message into
// the event queue, and the shutdown phase after "shutdown". Messages in the wrong phase are
// refused or logged and dropped; the end of the input ends a phase quietly.

#include "lib/lsp/server/server.h"

#include "lib/lsp/responses.h"
#include "lsp_messages/codec.h"
#include "util/check.h"
#include "util/log.h"

#include <fmt/format.h>

namespace torvane::lsp {

namespace {

// Follows `keys` one level at a time and gives nothing when a level is not an object, a key is
// missing or the last value is not a boolean. Keeping "absent" apart from `false` is what lets
// callers chain fallbacks with `value_or`.
std::optional<bool> bool_at(const nlohmann::json &value,
                            std::initializer_list<std::string_view> keys) {
  const nlohmann::json *at = &value;
  for (std::string_view key : keys) {
    if (!at->is_object()) return std::nullopt;
    auto it = at->find(key);
    if (it == at->end()) return std::nullopt;
    // Only the pointer moves down, so no subtree is copied; `value` must stay unchanged during the
    // walk.
    at = &*it;
  }
  if (!at->is_boolean()) return std::nullopt;
  return at->get<bool>();
}

} // namespace

// Three outcomes: an error when the "initialize" parameters do not read, an empty optional when
// the connection is over, and a filled one when the handshake may go on. The "initialize" request
// is not answered here; its id is handed back so that `initialize_finish` can answer it.
Result<std::optional<InitializeStart>> initialize_start(const MessageSender &sender,
                                                        MessageReader &reader) {
  while (std::optional<Message> message = reader.recv(sender)) {
    if (auto *request = std::get_if<Request>(&*message)) {
      if (request->method == lsp_types::method_str(lsp_types::LspRequestMethod::Kind::Initialize)) {
        // Read from the raw JSON, since the fallback depends on whether a boolean is present, not
        // on its value. With `false` under "diagnostic" and `true` under "publishDiagnostics" the
        // result is `false`; the second is used only when the first is missing or not a boolean.
        const bool markup =
            bool_at(request->params,
                    {"capabilities", "textDocument", "diagnostic", "markupMessageSupport"})
                .value_or(bool_at(request->params, {"capabilities", "textDocument",
                                                    "publishDiagnostics", "markupMessageSupport"})
                              .value_or(false));
        Result<lsp_types::InitializeParams> params =
            lsp_types::read_json<lsp_types::InitializeParams>(request->params);
        // The error goes to the caller with no response sent, so the client's request stays
        // unanswered.
        if (!params.ok()) return std::move(params).error();
        // The raw parameters travel beside the typed ones. `params` is moved from here, while the
        // request's id and JSON are copied.
        return std::optional<InitializeStart>(
            InitializeStart{request->id, std::move(params).value(), request->params, markup});
      }
      TORVANE_LOG_ERROR("Unexpected request before initialize: {}", request->debug());
      if (request->method == lsp_types::method_str(lsp_types::LspRequestMethod::Kind::Shutdown)) {
        // `shutdown_finish` answers the request and reads on until the connection ends, so nothing
        // is left to read afterwards and the empty result tells the caller not to start a server.
        shutdown_finish(sender, reader, request->id);
        return std::optional<InitializeStart>();
      }
      // Refusing a request does not end the phase: a client may still send "initialize"
      // afterwards. Only a send that fails does, since no later answer could be delivered either.
      if (!sender.send(error_response(request->id, error_codes::kServerNotInitialized,
                                      "Expected an initialize request")))
        return std::optional<InitializeStart>();
    } else if (auto *response = std::get_if<Response>(&*message)) {
      TORVANE_LOG_ERROR("Unexpected response before initialize: {}", response->debug());
    } else {
      const auto &notification = std::get<Notification>(*message);
      TORVANE_LOG_ERROR("Unexpected notification before initialize: {}", notification.debug());
      // "exit" is the one notification that matters this early; an "initialized" that comes before
      // "initialize" is logged and dropped like the rest.
      if (notification.method == "exit") return std::optional<InitializeStart>();
    }
  }
  return std::optional<InitializeStart>();
}

// Builds the announcement as JSON and reads it back into the typed form. The result depends only
// on the indexing mode and two client options, so equal arguments give equal capabilities.
lsp_types::ServerCapabilitiesWithTypeHierarchy
capabilities(IndexingMode indexing_mode, const lsp_types::InitializeParams &params) {
  bool sync_notebooks = true;
  bool custom_hover = false;
  // Each option counts only as a boolean inside an object named "torvane". Any other shape, such
  // as the string "yes" or a key placed one level too high, leaves the default in place without an
  // error.
  if (params.initialization_options && params.initialization_options->is_object()) {
    auto torvane = params.initialization_options->find("torvane");
    if (torvane != params.initialization_options->end() && torvane->is_object()) {
      if (auto it = torvane->find("syncNotebooks"); it != torvane->end() && it->is_boolean())
        sync_notebooks = it->get<bool>();
      // The sense flips further down: `customHoverProvider: true` announces `hoverProvider:
      // false`, so the client does not ask this server for hovers.
      if (auto it = torvane->find("customHoverProvider"); it != torvane->end() && it->is_boolean())
        custom_hover = it->get<bool>();
    }
  }
  // The order of the semantic token legend is part of the protocol: a token's type is sent as an
  // index into `tokenTypes` and its modifiers as bits numbered by position in `tokenModifiers`.
  // Here "type" is index 1, and "readonly", at position 2, is the bit with value 4. Inserting or
  // reordering a name changes the meaning of every later one, so the code that encodes tokens must
  // change with it.
  Json caps = {
      {"positionEncoding", "utf-16"},
      {"textDocumentSync",
       {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
      {"completionProvider", {{"triggerCharacters", {".", "'", "\""}}, {"resolveProvider", true}}},
      {"hoverProvider", !custom_hover},
      {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
      {"declarationProvider", true},
      {"definitionProvider", true},
      {"typeDefinitionProvider", true},
      {"implementationProvider", true},
      {"documentHighlightProvider", true},
      {"documentSymbolProvider", true},
      {"codeActionProvider",
       {{"codeActionKinds",
         {"quickfix", "refactor.extract", "refactor.rewrite", "refactor.delete", "refactor.move",
          "refactor.inline", "source.fixAll", "source.fixAll.torvane"}}}},
      {"codeLensProvider", {{"resolveProvider", false}}},
      {"workspaceSymbolProvider", true},
      {"foldingRangeProvider", true},
      {"selectionRangeProvider", true},
      {"semanticTokensProvider",
       {{"legend",
         {{"tokenTypes",
           {"namespace",     "type",      "class",    "enum",     "interface",  "struct",
            "typeParameter", "parameter", "variable", "property", "enumMember", "event",
            "function",      "method",    "macro",    "keyword",  "modifier",   "comment",
            "string",        "number",    "regexp",   "operator", "decorator"}},
          {"tokenModifiers",
           {"declaration", "definition", "readonly", "static", "deprecated", "abstract", "async",
            "modification", "documentation", "defaultLibrary", "selfParameter", "byteString",
            "escapeSequence", "formatPlaceholder", "formatSpecifier", "formatString", "rawString",
            "stringPrefix", "templateString"}}}},
        {"range", true},
        {"full", true}}},
      {"inlayHintProvider", true},
      {"workspace",
       {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}},
        {"fileOperations",
         {{"willRename",
           {{"filters",
             Json::array({{{"scheme", "file"},
                           {"pattern", {{"glob", "**/*.{py,pyi}"}, {"matches", "file"}}}}})}}}}}}},
  };
  // Added after the literal so that the key is absent, not null or false, when notebooks are
  // switched off.
  if (sync_notebooks)
    caps["notebookDocumentSync"] = {
        {"notebookSelector", Json::array({{{"cells", Json::array({{{"language", "python"}}})}}})}};
  // These requests look across the whole project, so they are offered only when some form of
  // indexing runs. In mode `None` the four keys are left out entirely.
  if (indexing_mode != IndexingMode::None) {
    caps["referencesProvider"] = true;
    caps["renameProvider"] = {{"prepareProvider", true}};
    caps["callHierarchyProvider"] = true;
    caps["typeHierarchyProvider"] = true;
  }
  // Reading the JSON back makes a misspelt shape in the literal above fail here, at the check,
  // instead of reaching the client.
  auto typed = lsp_types::read_json<lsp_types::ServerCapabilitiesWithTypeHierarchy>(caps);
  // The conditional is needed because `error()` may be asked for only when the read failed.
  TORVANE_CHECK(typed.ok(), "the server's capabilities read back: {}",
                typed.ok() ? std::string() : typed.error().message());
  return std::move(typed).value();
}

// Sends the answer to "initialize" and waits for "initialized". `true` means that notification
// came and the server may run; each `false` means the connection is over or can no longer be
// written to. `id` must be the one `initialize_start` returned, and `reader` the same reader, as
// it holds the messages that follow.
bool initialize_finish(const MessageSender &sender, MessageReader &reader, const RequestId &id,
                       const lsp_types::ServerCapabilitiesWithTypeHierarchy &caps, std::string name,
                       std::optional<std::string> version) {
  Json server_info = {{"name", std::move(name)}};
  // Without a version the key is omitted from `serverInfo`.
  if (version) server_info["version"] = *version;
  Json result = {{"capabilities", lsp_types::to_json(caps)},
                 {"serverInfo", std::move(server_info)}};
  // The answer has to go out before the wait below, because a client sends "initialized" only
  // after receiving it.
  if (!sender.send(Response{id, std::move(result), std::nullopt})) return false;
  while (std::optional<Message> message = reader.recv(sender)) {
    if (auto *request = std::get_if<Request>(&*message)) {
      TORVANE_LOG_ERROR("Unexpected request before initialized: {}", request->debug());
      if (request->method == lsp_types::method_str(lsp_types::LspRequestMethod::Kind::Shutdown)) {
        shutdown_finish(sender, reader, request->id);
        return false;
      }
      // No method but "shutdown" is special here, so a second "initialize" is refused as well,
      // with a message that names it.
      if (!sender.send(
              error_response(request->id, error_codes::kServerNotInitialized,
                             fmt::format("Unexpected request before initialized notification: {}",
                                         request->method))))
        return false;
    } else if (auto *response = std::get_if<Response>(&*message)) {
      TORVANE_LOG_ERROR("Unexpected response before initialized: {}", response->debug());
    } else {
      const auto &notification = std::get<Notification>(*message);
      // Both awaited notifications are tested before the log line, so neither is reported as
      // unexpected.
      if (notification.method == "exit") return false;
      if (notification.method == "initialized") return true;
      TORVANE_LOG_ERROR("Unexpected notification before initialized: {}", notification.debug());
    }
  }
  // The input ended before "initialized" came.
  return false;
}

// The last phase, entered from either half of the handshake or from `dispatch_lsp_events`. It
// returns on "exit", at the end of the input or when a send fails, and callers treat all three
// alike: they read no further.
void shutdown_finish(const MessageSender &sender, MessageReader &reader, const RequestId &id) {
  // Noted before the answer is sent and before the next `recv`, so the reader knows of the
  // shutdown even when that send fails.
  reader.note_shutdown_requested();
  // The result is present and holds JSON null, which is not the same as an empty `result`: a
  // successful response must carry one.
  if (!sender.send(Response{id, Json(nullptr), std::nullopt})) return;
  while (std::optional<Message> message = reader.recv(sender)) {
    if (auto *request = std::get_if<Request>(&*message)) {
      TORVANE_LOG_ERROR("Unexpected request after shutdown: {}", request->debug());
      // The method is not looked at, so a repeated "shutdown" gets this refusal too.
      if (!sender.send(error_response(request->id, error_codes::kInvalidRequest,
                                      "ShutdownRequest already requested")))
        return;
    } else if (auto *response = std::get_if<Response>(&*message)) {
      TORVANE_LOG_ERROR("Unexpected response after shutdown: {}", response->debug());
    } else {
      const auto &notification = std::get<Notification>(*message);
      if (notification.method == "exit") return;
      TORVANE_LOG_ERROR("Unexpected notification after shutdown: {}", notification.debug());
    }
  }
}

namespace {

using CellLists = std::vector<const std::vector<lsp_types::NotebookCell> *>;

// The cell lists of a notebook change: the cells it inserts and the cells it describes anew.
CellLists changed_cells(const lsp_types::DidChangeNotebookDocumentParams &params) {
  // The pointers lead into `params`, so the lists must be used before `params` is moved into an
  // event. A change that touches no cell list gives an empty result, which passes the kind check.
  CellLists lists;
  if (!params.change.cells) return lists;
  const lsp_types::NotebookDocumentCellChanges &cells = *params.change.cells;
  if (cells.structure && cells.structure->array.cells)
    lists.push_back(&*cells.structure->array.cells);
  if (cells.data) lists.push_back(&*cells.data);
  return lists;
}

// The event of a notification, after the reading thread's own bookkeeping; nothing when the
// method is not handled here or its parameters do not read.
std::optional<LspEvent> notification_event(Server &server, const Notification &notification) {
  const std::string &method = notification.method;
  const Json &params = notification.params;
  // The tag carries only a type, so the lambda can be told what to read without building a value
  // of that type first.
  auto read = [&](auto tag) {
    using T = typename decltype(tag)::type;
    auto value = lsp_types::read_json<T>(
        params, std::span<const lsp_types::RepeatedKey>(notification.repeated_keys));
    if (value.ok()) return std::optional<T>(std::move(value).value());
    // The editor sent something the protocol does not allow: say what, then drop it.
    TORVANE_LOG_WARN("Could not read the parameters of {}: {}", method, value.error().alternate());
    return std::optional<T>();
  };
  // A cell is of markup (1) or code (2) kind: a notebook notification with any other kind does
  // not read, so it queues nothing (and makes no earlier request stale).
  auto kinds_read = [&](const CellLists &lists) {
    for (const auto *cells : lists) {
      for (const lsp_types::NotebookCell &cell : *cells) {
        // The enum can hold a number that none of its enumerators has, so the kind is compared as
        // an integer. A cell of kind 3 rejects the whole notification, including its valid cells.
        const auto kind = static_cast<uint32_t>(cell.kind);
        if (kind == 1 || kind == 2) continue;
        TORVANE_LOG_WARN("Could not read the parameters of {}: invalid value: {}, expected 1 or 2",
                         method, kind);
        return false;
      }
    }
    return true;
  };
  auto count_close = [&](const lsp_types::Url &uri) { server.note_close_queued(uri); };
  if (method == "textDocument/didOpen") {
    if (auto p = read(std::type_identity<lsp_types::DidOpenTextDocumentParams>{}))
      return LspEvent(events::DidOpenTextDocument{std::move(*p)});
  } else if (method == "textDocument/didChange") {
    if (auto p = read(std::type_identity<lsp_types::DidChangeTextDocumentParams>{}))
      return LspEvent(events::DidChangeTextDocument{std::move(*p)});
  } else if (method == "textDocument/didClose") {
    if (auto p = read(std::type_identity<lsp_types::DidCloseTextDocumentParams>{})) {
      // The close is noted before the event is queued, and before `*p` is moved, as the URI is
      // read from it.
      count_close(p->text_document.uri);
      return LspEvent(events::DidCloseTextDocument{std::move(*p)});
    }
  } else if (method == "textDocument/didSave") {
    if (auto p = read(std::type_identity<lsp_types::DidSaveTextDocumentParams>{}))
      return LspEvent(events::DidSaveTextDocument{std::move(*p)});
  } else if (method == "notebookDocument/didOpen") {
    auto p = read(std::type_identity<lsp_types::DidOpenNotebookDocumentParams>{});
    // The check must precede the move in the next statement, since it looks at the cells in place.
    if (p && kinds_read({&p->notebook_document.cells}))
      return LspEvent(events::DidOpenNotebookDocument{std::move(*p)});
  } else if (method == "notebookDocument/didChange") {
    auto p = read(std::type_identity<lsp_types::DidChangeNotebookDocumentParams>{});
    if (p && kinds_read(changed_cells(*p)))
      return LspEvent(events::DidChangeNotebookDocument{std::move(*p)});
  } else if (method == "notebookDocument/didClose") {
    if (auto p = read(std::type_identity<lsp_types::DidCloseNotebookDocumentParams>{})) {
      count_close(p->notebook_document.uri);
      return LspEvent(events::DidCloseNotebookDocument{std::move(*p)});
    }
  } else if (method == "notebookDocument/didSave") {
    if (auto p = read(std::type_identity<lsp_types::DidSaveNotebookDocumentParams>{}))
      return LspEvent(events::DidSaveNotebookDocument{std::move(*p)});
  } else if (method == "workspace/didChangeWatchedFiles") {
    if (auto p = read(std::type_identity<lsp_types::DidChangeWatchedFilesParams>{})) {
      // The changes are handed to the server and the event itself is empty. Adding them first
      // means they are already there when the event loop takes the event.
      server.add_watched_file_changes(std::move(p->changes));
      return LspEvent(events::DidChangeWatchedFiles{});
    }
  } else if (method == "workspace/didChangeWorkspaceFolders") {
    if (auto p = read(std::type_identity<lsp_types::DidChangeWorkspaceFoldersParams>{}))
      return LspEvent(events::DidChangeWorkspaceFolders{std::move(p->event)});
  } else if (method == "workspace/didChangeConfiguration") {
    if (auto p = read(std::type_identity<lsp_types::DidChangeConfigurationParams>{}))
      return LspEvent(events::DidChangeConfiguration{std::move(*p)});
  } else if (method == "$/cancelRequest") {
    if (auto p = read(std::type_identity<lsp_types::CancelParams>{}))
      return LspEvent(events::CancelRequest{request_id_of(p->id)});
  }
  // Also reached when a known method's parameters did not read, because those branches fall out of
  // the chain; such a notification logs the warning and then this line.
  TORVANE_LOG_INFO("Unhandled notification: {}", notification.debug());
  return std::nullopt;
}

} // namespace

// Turns messages into events until "shutdown", "exit" or the end of the input, then queues `Exit`
// behind everything queued earlier, so the event loop learns that no more will come.
void dispatch_lsp_events(Server &server, const MessageSender &sender, MessageReader &reader) {
  while (std::optional<Message> message = reader.recv(sender)) {
    // Stays empty for a notification that yields no event; the loop then simply reads the next
    // message.
    std::optional<LspEvent> event;
    if (auto *request = std::get_if<Request>(&*message)) {
      if (request->method == lsp_types::method_str(lsp_types::LspRequestMethod::Kind::Shutdown)) {
        // Runs to its end before `Exit` is queued, so the event loop sees `Exit` only once the
        // client has sent "exit", the input has ended or the answer could not be sent.
        shutdown_finish(sender, reader, request->id);
        break;
      }
      event.emplace(events::LspRequest{std::move(*request)});
    } else if (auto *response = std::get_if<Response>(&*message)) {
      event.emplace(events::LspResponse{std::move(*response)});
    } else {
      auto &notification = std::get<Notification>(*message);
      if (notification.method == "exit") break;
      event = notification_event(server, notification);
    }
    // The sense is opposite to `MessageSender::send`: a true result from the queue ends the loop,
    // and `Exit` is not attempted on it.
    if (event && server.lsp_queue().send(std::move(*event))) return;
  }
  (void)server.lsp_queue().send(events::Exit{});
}

} // namespace torvane::lsp
