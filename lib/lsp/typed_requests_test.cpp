// Typed request parsing and typed responses, as the editor sees them: the -32602 texts, the
// order in which members are examined, and the JSON of results.

#include "lib/lsp/responses.h"
#include "lib/lsp/typed_requests.h"

#include <gtest/gtest.h>

namespace torvane::lsp {
namespace {

using namespace lsp_types;

// Empty text stands for missing params and becomes JSON null; it cannot go through Json::parse,
// which refuses empty input. It is not the same as "{}", which reads as an object with no members.
Request request(std::string method, std::string_view params) {
  return Request{std::move(method), 1, std::nullopt,
                 params.empty() ? Json(nullptr) : Json::parse(params)};
}

// "<no match>", "<read>" or the failure text.
template <typename R> std::string outcome(std::string method, std::string_view params) {
  // Two layers: the optional is empty when the method differs, and the Result inside tells whether
  // the params read. The optional has to be tested before it is dereferenced.
  std::optional<Result<typename R::Params>> result =
      as_request<R>(request(std::move(method), params));
  if (!result) return "<no match>";
  return result->ok() ? "<read>" : result->error().message();
}

// The inside of an object without its braces, so that a case can add members: "{" goes before it,
// and the text after it starts with a comma and ends with "}".
constexpr std::string_view kPosition =
    R"("textDocument":{"uri":"file:///a.py"},"position":{"line":1,"character":2})";

TEST(TypedRequestsTest, ParameterFailures) {
  // A std::string because a string literal and a string_view cannot be joined with +.
  const std::string pos(kPosition);
  EXPECT_EQ(outcome<DefinitionRequest>("textDocument/definition", ""),
            "invalid type: null, expected struct DefinitionParams");
  // DefinitionParams has no array form, so the array is refused before its element matters.
  // RenameFilesParams and CodeActionContext below do read by position.
  EXPECT_EQ(outcome<DefinitionRequest>("textDocument/definition", "[1]"),
            "invalid type: sequence, expected struct DefinitionParams");
  // One capital letter is enough to differ. The params are not looked at, so the members that "{}"
  // lacks raise no failure.
  EXPECT_EQ(outcome<DefinitionRequest>("TextDocument/definition", "{}"), "<no match>");
  EXPECT_EQ(outcome<DefinitionRequest>("textDocument/definition", "{" + pos + R"(,"other":1})"),
            "<read>");
  // textDocument and position are missing too, but a present member that does not read is reported
  // ahead of the absent ones.
  EXPECT_EQ(outcome<DefinitionRequest>("textDocument/definition", R"({"workDoneToken":true})"),
            "data did not match any variant of untagged enum ProgressToken");
  EXPECT_EQ(
      outcome<DefinitionRequest>("textDocument/definition",
                                 R"({"textDocument":{"uri":"file:///a.py"},"position":[3,4,5]})"),
      "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(outcome<DefinitionRequest>("textDocument/definition",
                                       R"({"textDocument":{"uri":"main.py"},"position":[3,4]})"),
            "relative URL without a base: \"main.py\"");
  // The outer array is the parameter structure by position, and its single element is the list of
  // renames, hence the double brackets. Below, "[]" lacks that element and "[[],[]]" has one too
  // many, and each gets its own text.
  EXPECT_EQ(outcome<WillRenameFilesRequest>("workspace/willRenameFiles",
                                            R"([[{"oldUri":"file:///a","newUri":"file:///b"}]])"),
            "<read>");
  EXPECT_EQ(outcome<WillRenameFilesRequest>("workspace/willRenameFiles", "[]"),
            "invalid length 0, expected struct RenameFilesParams with 1 element");
  EXPECT_EQ(outcome<WillRenameFilesRequest>("workspace/willRenameFiles", "[[],[]]"),
            "invalid length 2, expected fewer elements in array");
  // Several required members are absent here; the text names just one of them, and which one is
  // part of what is checked.
  EXPECT_EQ(outcome<ReferencesRequest>("textDocument/references", "{}"), "missing field `context`");
  // Both members are bad and textDocument is absent; context is reported because it comes before
  // range by name.
  EXPECT_EQ(outcome<CodeActionRequest>("textDocument/codeAction", R"({"context":1,"range":1})"),
            "invalid type: integer `1`, expected struct CodeActionContext");
  // A null context counts as not given, unlike the null verbosityLevel at the end of this test.
  EXPECT_EQ(
      outcome<CompletionRequest>("textDocument/completion", "{" + pos + R"(,"context":null})"),
      "<read>");
  // An integer of the right type but outside u32 gives "invalid value", not "invalid type".
  EXPECT_EQ(outcome<CompletionRequest>("textDocument/completion",
                                       "{" + pos + R"(,"context":{"triggerKind":-1}})"),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(
      outcome<CodeActionRequest>(
          "textDocument/codeAction",
          R"({"textDocument":{"uri":"file:///a"},"range":[[0,0],[0,1]],"context":[[],null,null]})"),
      "<read>");
  // By position even the members that accept null must be present: [[],null,null] reads above,
  // while [[]] stops at length 1.
  EXPECT_EQ(outcome<CodeActionRequest>(
                "textDocument/codeAction",
                R"({"textDocument":{"uri":"file:///a"},"range":[[0,0],[0,1]],"context":[[]]})"),
            "invalid length 1, expected struct CodeActionContext with 3 elements");
  EXPECT_EQ(outcome<WorkspaceSymbolRequest>("workspace/symbol", R"({"query":5})"),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(outcome<SignatureHelpRequest>("textDocument/signatureHelp",
                                          "{" + pos + R"(,"context":{"triggerKind":1}})"),
            "missing field `isRetrigger`");
  EXPECT_EQ(
      outcome<RenameRequest>("textDocument/rename", R"({"textDocument":{"uri":"file:///a"}})"),
      "missing field `newName`");
  EXPECT_EQ(outcome<ProvideType>("types/provide-type", R"({"positions":[]})"),
            "missing field `textDocument`");
  EXPECT_EQ(outcome<ProvideType>("types/provide-type", R"([{"uri":"file:///a"},[],1])"),
            "invalid length 3, expected fewer elements in array");
  // Two elements are enough here, the document and its ranges; the refresh flag that follows may
  // be left off the end.
  EXPECT_EQ(outcome<OverrideCodeLensRequest>("torvane/textDocument/overrideCodeLens",
                                             R"([{"uri":"file:///a","version":1},[]])"),
            "<read>");
  EXPECT_EQ(outcome<HoverRequestWithVerbosity>("textDocument/hover",
                                               "{" + pos + R"(,"verbosityLevel":-1})"),
            "invalid value: integer `-1`, expected usize");
  EXPECT_EQ(outcome<HoverRequestWithVerbosity>("textDocument/hover",
                                               "{" + pos + R"(,"verbosityLevel":null})"),
            "invalid type: null, expected usize");
}

TEST(TypedRequestsTest, ReadsTheValues) {
  auto hover = as_request<HoverRequestWithVerbosity>(
      request("textDocument/hover", "{" + std::string(kPosition) + R"(,"verbosityLevel":2})"));
  // Checks the method match and then the reading, and stops the test on failure, since the lines
  // below go through both layers.
  ASSERT_TRUE(hover && hover->ok());
  EXPECT_EQ((*hover)->verbosity_level, 2u);
  // The position sits beside verbosityLevel in the JSON but in a nested structure here. The
  // parentheses keep the comma in Position{1, 2} from splitting the macro's arguments.
  EXPECT_EQ((*hover)->text_document_position_params.position, (Position{1, 2}));
  auto lens = as_request<OverrideCodeLensRequest>(
      request("torvane/textDocument/overrideCodeLens",
              R"({"textDocument":{"uri":"file:///a","version":3},"ranges":[]})"));
  ASSERT_TRUE(lens && lens->ok());
  EXPECT_FALSE((*lens)->refresh_support);
  EXPECT_EQ((*lens)->text_document.version, 3);
  auto completion = as_request<CompletionRequest>(request(
      "textDocument/completion",
      "{" + std::string(kPosition) + R"(,"context":{"triggerKind":7},"workDoneToken":"t"})"));
  ASSERT_TRUE(completion && completion->ok());
  // The protocol names trigger kinds 1 to 3; another number such as 7 is kept as it came instead
  // of being refused.
  EXPECT_EQ((*completion)->context->trigger_kind, static_cast<CompletionTriggerKind>(7));
  EXPECT_EQ((*completion)->work_done_progress_params.work_done_token,
            ProgressToken(std::string("t")));
}

TEST(TypedRequestsTest, MethodTable) {
  using Kind = LspRequestMethod::Kind;
  // The casts pin the numeric value of each kind, so inserting or reordering an enumerator shifts
  // the table and fails here.
  EXPECT_EQ(LspRequestMethod(static_cast<Kind>(46)).as_str(), "textDocument/hover");
  EXPECT_EQ(LspRequestMethod(static_cast<Kind>(68)).as_str(), "workspace/applyEdit");
  EXPECT_EQ(LspRequestMethod(static_cast<Kind>(15)).as_str(),
            "textDocument/semanticTokens/full/delta");
  // The requests the server sends to the client take their methods from the table.
  const std::pair<Kind, std::string_view> sent[] = {
      {Kind::Registration, "client/registerCapability"},
      {Kind::Unregistration, "client/unregisterCapability"},
      {Kind::Configuration, "workspace/configuration"},
      {Kind::WorkDoneProgressCreate, "window/workDoneProgress/create"},
      {Kind::SemanticTokensRefresh, "workspace/semanticTokens/refresh"},
  };
  for (const auto &[kind, wire] : sent) EXPECT_EQ(method_str(kind), wire);
  EXPECT_EQ(kProvideTypeMethod.as_str(), "types/provide-type");
  // 69 follows directly on workspace/applyEdit at 68.
  EXPECT_EQ(kProvideTypeMethod.index(), 69u);
  // The shorter method is a prefix of this one, so a comparison by prefix would wrongly match.
  EXPECT_EQ(outcome<SemanticTokensRequest>("textDocument/semanticTokens/full/delta", "{}"),
            "<no match>");
}

TEST(TypedResponsesTest, Results) {
  auto wire = [](const Response &response) {
    return JsonRpcMessage::from_message(response).write();
  };
  // An empty optional is still written as "result":null, because a JSON-RPC success answer must
  // carry a result.
  EXPECT_EQ(
      wire(new_response<std::optional<DefinitionResponse>>(1, std::optional<DefinitionResponse>())),
      R"({"jsonrpc":"2.0","id":1,"result":null})");
  const Location location{*Url::parse("file:///a.py"), Range{{1, 2}, {1, 5}}};
  // Inside the result the keys come out sorted ("end" before "start"), while the envelope keeps
  // jsonrpc, id, result. The expected strings here rely on both.
  EXPECT_EQ(
      wire(new_response<std::optional<DefinitionResponse>>(
          1, std::optional(DefinitionResponse(location)))),
      R"({"jsonrpc":"2.0","id":1,"result":{"range":{"end":{"character":5,"line":1},"start":{"character":2,"line":1}},"uri":"file:///a.py"}})");
  EXPECT_EQ(wire(new_response<std::vector<CodeLens>>(2, std::vector<CodeLens>())),
            R"({"jsonrpc":"2.0","id":2,"result":[]})");
  // The message is the debug form of the error, so a plain "abc" arrives with its own quotes,
  // escaped once more by the JSON.
  EXPECT_EQ(wire(new_response<std::vector<CodeLens>>(3, Error("abc"))),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":0,"message":"\"abc\""}})");
  // The context added last is outermost, each level indents further, and the newline in the root
  // text is written as \n.
  EXPECT_EQ(render_error_debug(Error("root\ncause").context("inner").context("outer")),
            "Error {\n    context: \"outer\",\n    source: Error {\n        context: \"inner\",\n"
            "        source: \"root\\ncause\",\n    },\n}");
  CodeAction disabled{"t"};
  disabled.disabled = CodeActionDisabled{"why"};
  // Optional members that are not set are left out, not written as null.
  EXPECT_EQ(to_json(disabled).dump(), R"({"disabled":{"reason":"why"},"title":"t"})");
  EXPECT_EQ(
      to_json(PrepareRenameResult(PrepareRenamePlaceholder{Range{}, "x"})).dump(),
      R"({"placeholder":"x","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}}})");
  // The data stays one flat array of integers, five to a token in the protocol: ten numbers are
  // two tokens.
  EXPECT_EQ(to_json(SemanticTokens{std::nullopt, {0, 1, 2, 3, 4, 1, 0, 2, 1, 0}})["data"].size(),
            10u);
  // The label is written without a tag: a bare string for text, an array for parts.
  InlayHint hint{Position{0, 1}, InlayHintLabel(std::string("int"))};
  EXPECT_EQ(to_json(hint)["label"], "int");
  hint.label = std::vector<InlayHintLabelPart>{{"x"}};
  EXPECT_EQ(to_json(hint)["label"].dump(), R"([{"value":"x"}])");
  FoldingRange fold{1, std::nullopt, 3};
  fold.kind = FoldingRangeKind{"custom"};
  EXPECT_EQ(to_json(fold).dump(), R"({"endLine":3,"kind":"custom","startLine":1})");
  // canIncreaseVerbosity is written even when false.
  HoverWithVerbosity hover{Contents(MarkupContent{{"markdown"}, "x"})};
  EXPECT_EQ(to_json(hover).dump(),
            R"({"canIncreaseVerbosity":false,"contents":{"kind":"markdown","value":"x"}})");
  EXPECT_EQ(
      to_json(TypeErrorDisplayStatusResponse(TypeErrorDisplayStatus{"no-config-file"})).dump(),
      R"("no-config-file")");
  // Unlike the structures above, unset members are written as null here, and "v2" is filled in by
  // default. The simple status above is a bare string, so the JSON type tells the two forms apart.
  EXPECT_EQ(
      to_json(TypeErrorDisplayStatusResponse(TypeErrorDisplayStatusDetails{})).dump(),
      R"({"buildSystem":null,"docsUrl":"","label":null,"tooltip":"","torvaneVersion":null,"version":"v2"})");
  EXPECT_EQ(unknown_request_response(4, "Foo").error->message, "Unknown request: Foo");
  // JSON-RPC's "method not found", distinct from the code 0 that the plain Error gets above.
  EXPECT_EQ(unknown_request_response(4, "Foo").error->code, -32601);
}

} // namespace
} // namespace torvane::lsp
