// The server side of the conformance test: a small language server on standard input and
// output built only from the transport and the message structures, which the reference
// client (conformance.test.mjs) drives. It reads every message the client sends with our
// readers and answers with our writers:
//   - "initialize": reads InitializeParams and answers with server capabilities, the
//     parameters as read in `capabilities.experimental` (so the client can compare them);
//   - "textDocument/didOpen": publishes one diagnostic per "𝒳" in the text, its range in
//     UTF-16 units (computed by the editor-position code the server uses);
//   - "textDocument/didChange": reports the kind of each content change;
//   - typed requests (completion, hover, definition, ...): fixed answers through
//     `new_response`; unreadable parameters give -32602, unknown methods -32601;
//   - "torvane-test/echo": reads `value` as the structure named by `type` and answers with it
//     written back; "torvane-test/ask": asks the client for its configuration and answers with
//     the client's reply; "torvane-test/big": answers with a string of the asked length;
//   - "shutdown" then "exit": leaves, as does the end of input or a malformed frame.

#include "lib/lsp/connection.h"
#include "lib/lsp/responses.h"
#include "lib/lsp/typed_requests.h"
#include "lsp_messages/client_capabilities.h"
#include "lsp_messages/server_capabilities.h"
#include "util/positions.h"

#include <cstdio>
#include <functional>
#include <map>

namespace torvane::lsp {
namespace {

using namespace lsp_types;

Url url(std::string_view text) { return *Url::parse(text); }

// Reads the value as a `T` and writes it back, so the answer shows what survived both steps. A
// read failure becomes an ordinary result with a `failure` member rather than an error response.
// Every instance has the same signature, which lets the table below hold them as plain function
// pointers.
template <typename T> Json echo(const Json &value) {
  Result<T> read = read_json<T>(value);
  if (!read.ok()) return Json{{"failure", read.error().message()}};
  return to_json(*read);
}

const std::map<std::string, Json (*)(const Json &), std::less<>> &echo_types() {
  // Built on the first call and kept for the whole run, so iterators taken through separate calls
  // belong to the same map.
  static const std::map<std::string, Json (*)(const Json &), std::less<>> types = {
      {"CompletionItem", echo<CompletionItem>},
      {"Diagnostic", echo<Diagnostic>},
      {"SignatureHelp", echo<SignatureHelp>},
      {"CallHierarchyItem", echo<CallHierarchyItem>},
      {"TypeHierarchyItem", echo<TypeHierarchyItem>},
      {"TextDocumentContentChangeEvent", echo<TextDocumentContentChangeEvent>},
      {"ClientCapabilities", echo<ClientCapabilities>},
      {"InitializeParams", echo<InitializeParams>},
      {"Range", echo<Range>},
  };
  return types;
}

// Fills in what the answer to "initialize" advertises. Setting a provider here does not register a
// handler; those are the `try_typed` calls in `handle_request`.
ServerCapabilitiesWithTypeHierarchy capabilities() {
  ServerCapabilitiesWithTypeHierarchy caps;
  ServerCapabilities &c = caps.capabilities;
  // Has to agree with the units `marker_diagnostics` uses for its ranges.
  c.position_encoding = PositionEncodingKind{"utf-16"};
  TextDocumentSyncOptions sync;
  sync.open_close = true;
  // Lets the client send changes that cover only a range, which "textDocument/didChange" then
  // tells apart from whole-text ones.
  sync.change = TextDocumentSyncKind::Incremental;
  sync.save = TextDocumentSyncSave(SaveOptions{false});
  c.text_document_sync = TextDocumentSync(sync);
  c.notebook_document_sync = NotebookDocumentSync(NotebookDocumentSyncOptions{{NotebookSelector(
      NotebookSelectorWithCells{std::nullopt, {NotebookCellLanguage{"python"}}})}});
  CompletionOptions completion;
  completion.trigger_characters = std::vector<std::string>{".", "'", "\""};
  completion.resolve_provider = true;
  c.completion_provider = completion;
  c.hover_provider = HoverProvider(true);
  SignatureHelpOptions signature;
  signature.trigger_characters = std::vector<std::string>{"(", ","};
  c.signature_help_provider = signature;
  c.definition_provider = DefinitionProvider(true);
  c.declaration_provider = DeclarationProvider(true);
  c.references_provider = ReferencesProvider(true);
  c.rename_provider = RenameProvider(RenameOptions{true});
  CodeActionOptions actions;
  actions.code_action_kinds =
      std::vector<CodeActionKind>{{"quickfix"}, {"refactor.extract"}, {"source.fixAll.torvane"}};
  c.code_action_provider = CodeActionProvider(actions);
  c.semantic_tokens_provider = SemanticTokensProvider(
      SemanticTokensOptions{SemanticTokensLegend{{"namespace", "class"}, {"declaration"}},
                            SemanticTokensOptionsRange(true), Full(true)});
  c.diagnostic_provider = DiagnosticProvider(DiagnosticOptions{std::nullopt, true, false});
  FileOperationOptions file_operations;
  file_operations.will_rename = FileOperationRegistrationOptions{{FileOperationFilter{
      "file", FileOperationPattern{"**/*.{py,pyi}", FileOperationPatternKind{"file"}}}}};
  c.workspace = WorkspaceOptions{
      WorkspaceFoldersServerCapabilities{true, ChangeNotifications(true)}, file_operations};
  caps.type_hierarchy_provider = true;
  return caps;
}

// One diagnostic per marker, its range in UTF-16 units.
Json marker_diagnostics(const TextDocumentItem &document) {
  // Four bytes in UTF-8 but two units in UTF-16, so byte offsets and editor columns drift apart
  // after each marker. In a text of "a" followed by the marker, the bytes run from 1 to 5 and the
  // columns from 1 to 3.
  static constexpr std::string_view kMarker = "\xF0\x9D\x92\xB3";
  // The buffer gets its own copy of the text. The search below runs on the original, whose bytes
  // are the same, so offsets found there are valid in the buffer.
  const LinedBuffer buffer(std::make_shared<const std::string>(document.text));
  std::vector<Diagnostic> diagnostics;
  // Moving on by one byte is enough: the marker's first byte does not occur again inside it, so
  // matches cannot overlap.
  for (size_t at = document.text.find(kMarker); at != std::string::npos;
       at = document.text.find(kMarker, at + 1)) {
    const LspPosition start = buffer.to_lsp_position(static_cast<TextSize>(at));
    // The end is exclusive, the position just past the marker's last byte.
    const LspPosition end = buffer.to_lsp_position(static_cast<TextSize>(at + kMarker.size()));
    Diagnostic diagnostic{Range{{start.line, start.character}, {end.line, end.character}}};
    diagnostic.severity = DiagnosticSeverity::Warning;
    diagnostic.code = Code(std::string("marker"));
    diagnostic.message = lsp_types::Message(std::string("marker \xF0\x9D\x92\xB3 found"));
    diagnostic.tags = std::vector<DiagnosticTag>{DiagnosticTag::Unnecessary};
    diagnostics.push_back(std::move(diagnostic));
  }
  return Json{{"uri", document.uri.as_str()},
              {"version", document.version},
              {"diagnostics", to_json(diagnostics)}};
}

// Answers one message at a time through the sender it owns. The only state carried from one
// message to the next is `pending_asks_`, which ties the client's reply to our own request back to
// the request that caused it.
class Peer {
public:
  explicit Peer(MessageSender sender) : sender_(std::move(sender)) {}

  // False when the conversation is over.
  bool handle(Message message) {
    if (auto *request = std::get_if<Request>(&message)) return handle_request(*request);
    if (auto *notification = std::get_if<Notification>(&message))
      return handle_notification(*notification);
    // `std::get` throws for any other alternative, so a further kind of message would need its own
    // branch above.
    handle_response(std::get<Response>(message));
    return true;
  }

private:
  // Only queues the response; the connection's writer thread does the output, in the order in
  // which things were queued.
  void reply(Response response) { sender_.send(std::move(response)); }
  void notify(std::string method, Json params) {
    sender_.send(Notification{std::move(method), std::move(params), std::nullopt});
  }

  // Returns whether the request was for method `R`, not whether it succeeded. An empty optional
  // means another method, so the caller tries the next type. Unreadable parameters are answered
  // here and still give true, which stops the chain and keeps it to one answer per request.
  template <typename R, typename Handler> bool try_typed(const Request &request, Handler handler) {
    std::optional<Result<typename R::Params>> params = as_request<R>(request);
    if (!params) return false;
    if (!params->ok()) {
      reply(invalid_params_response(request.id, params->error()));
    } else {
      // The parameters are moved out of the result, so the handler owns them.
      reply(handler(request.id, std::move(*params).value()));
    }
    return true;
  }

  // Tries the methods one after another, and the first match returns. The result is true on every
  // path: a request never ends the conversation, not even "shutdown", after which the client still
  // has to send "exit".
  bool handle_request(const Request &request) {
    if (request.method == "initialize") {
      Result<InitializeParams> params = read_json<InitializeParams>(request.params);
      if (!params.ok()) {
        reply(invalid_params_response(request.id, params.error()));
        return true;
      }
      InitializeResult result{capabilities(), ServerInfo{"torvane-conformance", "0"}};
      // Writes the structure that was read, not the raw JSON, so a field lost in reading is
      // missing from what the client compares.
      result.capabilities.capabilities.experimental = Json{{"initializeParams", to_json(*params)}};
      reply(new_response<InitializeResult>(request.id, result));
      return true;
    }
    if (request.method == "shutdown") {
      // A result that is present and holds null, as opposed to a response with no result.
      reply(Response{request.id, Json(nullptr), std::nullopt});
      return true;
    }
    if (request.method == "torvane-test/echo") {
      const Json &type = request.params["type"];
      // The string test has to come first because `get_ref` throws on another JSON type. A `type`
      // that is not a string takes the same path as an unknown name.
      auto it = type.is_string() ? echo_types().find(type.get_ref<const std::string &>())
                                 : echo_types().end();
      if (it == echo_types().end()) {
        reply(error_response(request.id, error_codes::kInvalidParams, "unknown type"));
      } else {
        reply(Response{request.id, it->second(request.params["value"]), std::nullopt});
      }
      return true;
    }
    if (request.method == "torvane-test/big") {
      // A missing `length` counts as 0. The marker is added after the run of `b`, so the answer is
      // longer than asked: a length of 3 gives 7 bytes in UTF-8, or 5 UTF-16 units.
      const size_t length = request.params.value("length", size_t(0));
      reply(
          Response{request.id, Json(std::string(length, 'b') + "\xF0\x9D\x92\xB3"), std::nullopt});
      return true;
    }
    // Sends a request of our own instead of an answer. The reply to this request is put off until
    // `handle_response` sees the client's response, and other messages may be handled in between.
    if (request.method == "torvane-test/ask") {
      ConfigurationParams params{{ConfigurationItem{url("file:///w"), "python"}}};
      // Derived from the client's id, so 7 becomes "ask-7". It is a string id, which
      // `handle_response` relies on when it ignores integer ones.
      const RequestId asked("ask-" + request.id.to_string());
      // Stores a copy of the client's id, since the request itself is gone by the time the
      // response comes.
      pending_asks_.emplace(asked.as_string(), request.id);
      sender_.send(Request{"workspace/configuration", asked, std::nullopt, to_json(params)});
      return true;
    }
    // Offers a single item. Its edit has the range from `at` to `at`, which replaces nothing and
    // inserts at the cursor. The label and the new text hold a character outside the basic plane,
    // and `data` nests a null and a boolean, so these pass through the writer as well.
    if (try_typed<CompletionRequest>(request, [](RequestId id, CompletionParams params) {
          CompletionItem item{"f\xF0\x9D\x92\xB3"};
          item.kind = CompletionItemKind::Function;
          const Position at = params.text_document_position_params.position;
          item.text_edit = CompletionItemTextEdit(TextEdit{Range{at, at}, "f\xF0\x9D\x92\xB3()"});
          item.documentation = Documentation(MarkupContent{{"markdown"}, "**f**"});
          item.data = Json{{"z", 1}, {"a", Json::array({nullptr, true})}};
          CompletionList list{true, std::nullopt, std::nullopt, {item}};
          return new_response<std::optional<CompletionResponse>>(
              std::move(id), std::optional(CompletionResponse(list)));
        }))
      return true;
    // Gives the item back as it was read, so a field that reading or writing drops, `data`
    // included, shows up as a difference at the client.
    if (try_typed<CompletionResolveRequest>(request, [](RequestId id, CompletionItem item) {
          return new_response<CompletionItem>(std::move(id), std::move(item));
        }))
      return true;
    if (try_typed<HoverRequestWithVerbosity>(
            request, [](RequestId id, HoverParamsWithVerbosity params) {
              HoverWithVerbosity hover{Contents(
                  MarkupContent{{"markdown"}, fmt::format("level {}", params.verbosity_level)})};
              // Levels below 2 can still grow: level 1 answers "level 1" and true, level 2 answers
              // "level 2" and false.
              hover.can_increase_verbosity = params.verbosity_level < 2;
              return new_response<std::optional<HoverWithVerbosity>>(std::move(id),
                                                                     std::optional(hover));
            }))
      return true;
    if (try_typed<DefinitionRequest>(request, [](RequestId id, DefinitionParams params) {
          const TextDocumentPositionParams &at = params.text_document_position_params;
          if (at.position.line == 0)
            return new_response<std::optional<DefinitionResponse>>(
                std::move(id), std::optional<DefinitionResponse>());
          return new_response<std::optional<DefinitionResponse>>(
              std::move(id), std::optional(DefinitionResponse(std::vector<Location>{Location{
                                 at.text_document.uri, Range{at.position, at.position}}})));
        }))
      return true;
    if (try_typed<SignatureHelpRequest>(request, [](RequestId id, SignatureHelpParams) {
          SignatureInformation signature{"f(a, b)"};
          // Uses both forms of a parameter label. The pair 2, 3 is a half-open range into "f(a,
          // b)": `f` is at 0, `(` at 1 and `a` at 2, so it selects `a`. The second parameter is
          // named by its text.
          signature.parameters = std::vector<ParameterInformation>{
              {ParameterInformationLabel(std::array<uint32_t, 2>{2, 3})},
              {ParameterInformationLabel(std::string("b"))}};
          // Sets the field to its empty alternative, which is not the same as leaving the field
          // unset.
          signature.active_parameter = ActiveParameter(std::monostate{});
          SignatureHelp help{{signature}, 0u};
          return new_response<std::optional<SignatureHelp>>(std::move(id), std::optional(help));
        }))
      return true;
    if (try_typed<DocumentSymbolRequest>(request, [](RequestId id, DocumentSymbolParams) {
          // The positions fit a `class C:` line followed by `def m` indented by four: `C` is at
          // column 6 and `m` at column 8. The protocol wants each selection range inside the full
          // range of its symbol, and the method's range also lies within the class's.
          DocumentSymbol method{
              "m",          std::nullopt,          SymbolKind::Method,   std::nullopt,
              std::nullopt, Range{{1, 4}, {2, 8}}, Range{{1, 8}, {1, 9}}};
          DocumentSymbol cls{
              "C",          std::string("class"),  SymbolKind::Class,    std::nullopt,
              std::nullopt, Range{{0, 0}, {2, 8}}, Range{{0, 6}, {0, 7}}};
          cls.children = std::vector<DocumentSymbol>{method};
          return new_response<std::optional<DocumentSymbolResponse>>(
              std::move(id),
              std::optional(DocumentSymbolResponse(std::vector<DocumentSymbol>{cls})));
        }))
      return true;
    if (try_typed<RenameRequest>(request, [](RequestId id, RenameParams params) {
          const TextDocumentPositionParams &at = params.text_document_position_params;
          // Gives the same text edit in both forms the protocol has, by URI in `changes` and as a
          // list in `document_changes`. Only the list can also carry file operations, here a
          // rename of a file.
          WorkspaceEdit edit;
          edit.changes = TextEditsByUri{
              {at.text_document.uri, {TextEdit{Range{at.position, at.position}, params.new_name}}}};
          edit.document_changes = std::vector<DocumentChange>{
              TextDocumentEdit{OptionalVersionedTextDocumentIdentifier{at.text_document.uri},
                               {Edit(TextEdit{Range{at.position, at.position}, params.new_name})}},
              RenameFile{url("file:///old.py"), url("file:///new.py")}};
          return new_response<std::optional<WorkspaceEdit>>(std::move(id), std::optional(edit));
        }))
      return true;
    if (try_typed<CodeActionRequest>(request, [](RequestId id, CodeActionParams params) {
          CodeAction action{"fix"};
          action.kind = CodeActionKind{"quickfix"};
          // Hands back the diagnostics the client sent in the request's context, so they make a
          // full round trip.
          action.diagnostics = params.context.diagnostics;
          action.is_preferred = true;
          // The list mixes the two kinds the protocol allows, a code action and a bare command.
          return new_response<std::optional<std::vector<CodeActionResponse>>>(
              std::move(id), std::optional(std::vector<CodeActionResponse>{
                                 CodeActionResponse(action),
                                 CodeActionResponse(Command{"run", std::nullopt, "torvane.run"})}));
        }))
      return true;
    if (try_typed<SemanticTokensRequest>(request, [](RequestId id, SemanticTokensParams) {
          return new_response<std::optional<SemanticTokens>>(
              std::move(id),
              std::optional(SemanticTokens{std::string("1"), {0, 6, 1, 1, 1, 1, 4, 1, 0, 0}}));
        }))
      return true;
    // The result type is a plain vector, so having no ranges gives an empty array and not null.
    if (try_typed<FoldingRangeRequest>(request, [](RequestId id, FoldingRangeParams) {
          return new_response<std::vector<FoldingRange>>(std::move(id),
                                                         std::vector<FoldingRange>());
        }))
      return true;
    // Reached only when no branch above took the request, so an unknown method still gets its one
    // answer.
    reply(unknown_request_response(request.id, request.method));
    return true;
  }

  // Notifications have no id and cannot be answered, so results and read failures go back as
  // notifications of their own. "exit" is the one message that returns false; methods not listed
  // here are ignored.
  bool handle_notification(const Notification &notification) {
    if (notification.method == "exit") return false;
    if (notification.method == "textDocument/didOpen") {
      Result<DidOpenTextDocumentParams> params =
          read_json<DidOpenTextDocumentParams>(notification.params);
      if (!params.ok()) {
        notify("torvane-test/failure", Json{{"message", params.error().message()}});
      } else {
        notify("textDocument/publishDiagnostics", marker_diagnostics(params->text_document));
      }
      return true;
    }
    if (notification.method == "textDocument/didChange") {
      Result<DidChangeTextDocumentParams> params =
          read_json<DidChangeTextDocumentParams>(notification.params);
      if (!params.ok()) {
        notify("torvane-test/failure", Json{{"message", params.error().message()}});
        return true;
      }
      Json kinds = Json::array();
      for (const TextDocumentContentChangeEvent &change : params->content_changes)
        kinds.push_back(change.index() == 0 ? "partial" : "whole");
      notify("torvane-test/changes",
             Json{{"version", params->text_document.version}, {"kinds", kinds}});
      return true;
    }
    // Cancels nothing and leaves `pending_asks_` alone; it only reports the id as read, or why it
    // could not be read.
    if (notification.method == "$/cancelRequest") {
      Result<CancelParams> params = read_json<CancelParams>(notification.params);
      notify("torvane-test/cancelled", params.ok()
                                           ? Json{{"id", request_id_of(params->id).to_json()}}
                                           : Json{{"failure", params.error().message()}});
      return true;
    }
    return true;
  }

  void handle_response(const Response &response) {
    // The ids made for "torvane-test/ask" are strings, so a response with no id or an integer one
    // cannot belong to it.
    if (!response.id || response.id->is_int()) return;
    auto it = pending_asks_.find(response.id->as_string());
    if (it == pending_asks_.end()) return;
    // An error response carries no result, so the waiting request is then answered with null. The
    // entry is erased only afterwards because `it->second` is still needed here.
    reply(Response{it->second, response.result.value_or(Json(nullptr)), std::nullopt});
    pending_asks_.erase(it);
  }

  MessageSender sender_;
  // From the id we sent to the id of the client's request that waits for the answer. An entry
  // lives from the ask until its response.
  std::map<std::string, RequestId> pending_asks_;
};

} // namespace
} // namespace torvane::lsp

// Reads and handles messages on this thread until "exit" or the end of input, then lets go of the
// senders and waits for the output to be written. The exit code is 1 when the writer failed or the
// input broke off.
int main() {
  using namespace torvane::lsp;
  ConnectionParts parts = Connection::stdio();
  // The input ended inside a frame: a failure, as for the server.
  bool lost = false;
  {
    // A copy made before the next line moves the original into the peer, because `recv` needs a
    // sender as well.
    const MessageSender replies = parts.connection.sender;
    Peer peer(std::move(parts.connection.sender));
    // Ends in two ways: `recv` has nothing more to give, or `handle` returns false.
    while (std::optional<torvane::lsp::Message> message = parts.reader.recv(replies)) {
      if (!peer.handle(std::move(*message))) break;
    }
    // Tells a broken input apart from an ordinary end. It only sets the exit code, so replies
    // already queued are still waited for below.
    if (parts.reader.last_failure()) {
      std::fprintf(stderr, "peer: input ended: %s\n", parts.reader.last_failure()->text.c_str());
      lost = true;
    }
  }
  { Connection dropped = std::move(parts.connection); }
  // The channel ends for the writer only when every sender is gone, so `replies`, `peer` and the
  // connection have to be destroyed before this point; a sender still alive here could keep the
  // join waiting.
  torvane::Status outcome = parts.io_thread.join();
  if (!outcome.ok()) {
    std::fprintf(stderr, "peer: writer failed: %s\n", outcome.error().message().c_str());
    return 1;
  }
  return lost ? 1 : 0;
}
