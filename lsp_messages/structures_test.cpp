// The notification parameters, the initialize parameters and the client-capability tree
// through the same table of cases as codec_test.cpp: each case reads a JSON text as one
// structure and states the failure text or the JSON written back. These are the structures
// whose readers decide what the server believes about the editor, so their corner cases
// (arrays of nulls, members of the wrong kind in byte order, open enumerations) are kept here.

#include "lsp_messages/client_capabilities.h"
#include "lsp_messages/requests.h"
#include "lsp_messages/round_trip_testing.h"
#include "lsp_messages/workspace.h"

#include <gtest/gtest.h>

namespace torvane::lsp_types {
namespace {

using testing::check_cases;

// `nulls(0)` gives `[]` and `nulls(3)` gives `[null,null,null]`. For a structure whose members are
// all optional, such an array tests the element count alone, since a null is acceptable in every
// position.
std::string nulls(size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += i == 0 ? "null" : ",null";
  return text + "]";
}

TEST(StructuresTest, DocumentAndWorkspaceNotifications) {
  // The item is given in array form, by position: uri, language, version, text. It is written back
  // as an object with its keys sorted. "cobol" is not among the known languages and is kept all
  // the same. With three elements the failure names the structure and the size it needs.
  check_cases<DidOpenTextDocumentParams>({
      {R"({"textDocument": ["file:///a.py", "python", 1, "x"]})",
       R"({"textDocument":{"languageId":"python","text":"x","uri":"file:///a.py","version":1}})"},
      {R"({"textDocument": ["file:///a.py", "cobol", 1, "x"]})",
       R"({"textDocument":{"languageId":"cobol","text":"x","uri":"file:///a.py","version":1}})"},
      {R"({"textDocument": ["file:///a.py", "python", 1]})",
       "invalid length 3, expected struct TextDocumentItem with 4 elements"},
      {"[]", "invalid length 0, expected struct DidOpenTextDocumentParams with 1 element"},
  });
  // Unlike the item above, the versioned identifier refuses the array form. In the third case the
  // middle change has a range but no text, so it fits neither variant, and that one element fails
  // the whole message instead of being skipped.
  check_cases<DidChangeTextDocumentParams>({
      {R"({"textDocument": ["file:///a.py", 1], "contentChanges": []})",
       "invalid type: sequence, expected struct VersionedTextDocumentIdentifier"},
      {R"({"textDocument": {"uri": "file:///a.py", "version": 1}, "contentChanges": []})",
       R"({"contentChanges":[],"textDocument":{"uri":"file:///a.py","version":1}})"},
      {R"({"textDocument": {"uri": "file:///a.py", "version": 1},
           "contentChanges": [{"text": "a"}, {"range": [[0,0],[0,1]]}, {"text": "c"}]})",
       "data did not match any variant of untagged enum TextDocumentContentChangeEvent"},
      // A bad range fails the partial change; the whole-document change ignores it.
      {R"({"textDocument": {"uri": "file:///a.py", "version": 1},
           "contentChanges": [{"range": 5, "text": "all"}]})",
       R"({"contentChanges":[{"text":"all"}],"textDocument":{"uri":"file:///a.py","version":1}})"},
  });
  // The last input lacks `textDocument` and `position` as well, yet the bad token is what gets
  // reported. Changing the order in which the parts are read would change this text.
  check_cases<DefinitionParams>({
      {R"(["file:///a.py", [0, 0]])", "invalid type: sequence, expected struct DefinitionParams"},
      {R"({"textDocument": {"uri": "file:///a.py"}})", "missing field `position`"},
      // The progress mixins are read before the position mixin.
      {R"({"workDoneToken": 1.5})",
       "data did not match any variant of untagged enum ProgressToken"},
  });
  // Null and absent are the same for an optional member: both read as no value, and the key is
  // left out when written.
  check_cases<DidSaveTextDocumentParams>({
      {R"({"textDocument": {"uri": "file:///a.py"}})",
       R"({"textDocument":{"uri":"file:///a.py"}})"},
      {R"({"textDocument": {"uri": "file:///a.py"}, "text": null})",
       R"({"textDocument":{"uri":"file:///a.py"}})"},
  });
  // 4 lies outside `Created` to `Deleted` and survives. The array form is uri, then type; the
  // object form can't leave the type out.
  check_cases<DidChangeWatchedFilesParams>({
      {R"({"changes": [["file:///a.py", 4]]})", R"({"changes":[{"type":4,"uri":"file:///a.py"}]})"},
      {R"({"changes": [{"uri": "file:///a.py"}]})", "missing field `type`"},
  });
  // `settings` takes any JSON value, so null is a value here and is written back. Only a missing
  // key fails, in contrast to the optional `text` of the save notification.
  check_cases<DidChangeConfigurationParams>({
      {R"({"settings": null})", R"({"settings":null})"},
      {"{}", "missing field `settings`"},
  });
  // An id is a number or a string, but a fraction and a boolean match neither variant. The message
  // names the untagged type, not the value that was found.
  check_cases<CancelParams>({
      {R"({"id": 1.5})", "data did not match any variant of untagged enum Id"},
      {R"({"id": true})", "data did not match any variant of untagged enum Id"},
      {R"({"id": "x"})", R"({"id":"x"})"},
  });
  check_cases<ConfigurationItem>({{"{}", "{}"}});
  // The array form of an item is scope, then section, and needs exactly two elements: an absent
  // section must still be spelled as null. One element too few names the structure, one too many
  // only asks for fewer. In the object form a null member and an unknown one both vanish, leaving
  // `{}`. A scope without a scheme is refused as a relative URL.
  check_cases<ConfigurationParams>({
      {R"({"items": [{"section": "python"}, ["file:///w", null]]})",
       R"({"items":[{"section":"python"},{"scopeUri":"file:///w"}]})"},
      {R"({"items": [{"scopeUri": "w"}]})", "relative URL without a base: \"w\""},
      {R"({"items": 5})", "invalid type: integer `5`, expected a sequence"},
      {R"({"items": null})", "invalid type: null, expected a sequence"},
      {R"({"items": {"section": "python"}})", "invalid type: map, expected a sequence"},
      {R"({"items": [5]})", "invalid type: integer `5`, expected struct ConfigurationItem"},
      {R"({"items": [["file:///w"]]})",
       "invalid length 1, expected struct ConfigurationItem with 2 elements"},
      {R"({"items": [["file:///w", "a", "b"]]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"items": [{"section": null, "other": 1}]})", R"({"items":[{}]})"},
  });
  // Three levels of array form: the event is added, then removed; each list holds folders; a
  // folder is uri, then name. Both lists are required, so an empty `removed` is fine but a missing
  // one is an error.
  check_cases<DidChangeWorkspaceFoldersParams>({
      {R"({"event": [[["file:///w", "w"]], []]})",
       R"({"event":{"added":[{"name":"w","uri":"file:///w"}],"removed":[]}})"},
      {R"({"event": {"added": []}})", "missing field `removed`"},
  });
  // The first input lacks `position` too, but `newName` is the one reported. In the last case `[3,
  // 4]` is line, then character; the output shows them swapped because keys are written in sorted
  // order.
  check_cases<RenameParams>({
      {R"({"textDocument": {"uri": "file:///a"}})", "missing field `newName`"},
      {"null", "invalid type: null, expected struct RenameParams"},
      {R"({"newName": "n", "textDocument": {"uri": "file:///a"}, "position": [3, 4]})",
       R"({"newName":"n","position":{"character":4,"line":3},"textDocument":{"uri":"file:///a"}})"},
  });
}

TEST(StructuresTest, EncodingRules) {
  // Even a structure with a single member checks its element count exactly. Keys match by case, so
  // `HREF` is an unknown member that is ignored, and the failure is about the missing `href`.
  check_cases<CodeDescription>({
      {R"(["https://e.org/x", 1])", "invalid length 2, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct CodeDescription with 1 element"},
      {R"({"HREF": "https://e.org/x"})", "missing field `href`"},
  });
  // Two bad members: the one whose key sorts first is reported.
  check_cases<Diagnostic>({
      {R"({"range": 1, "message": 2})", "data did not match any variant of untagged enum Message"},
      {R"({"range": 1, "source": 2, "message": "m"})",
       "invalid type: integer `1`, expected struct Range"},
  });
  check_cases<DefinitionClientCapabilities>({
      {R"({"dynamicRegistration": null, "linkSupport": true})", R"({"linkSupport":true})"},
  });
  // Open enumerations keep a value outside the protocol's set and write it back unchanged.
  check_cases<FileEvent>({
      {R"({"uri": "file:///a.py", "type": 7})", R"({"type":7,"uri":"file:///a.py"})"},
      {R"({"uri": "file:///a.py", "type": 0})", R"({"type":0,"uri":"file:///a.py"})"},
      {R"({"uri": "file:///a.py", "type": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"uri": "abc", "type": 1})", "relative URL without a base: \"abc\""},
  });
  // 4294967295 is the largest 32-bit unsigned value and passes unchanged. A fraction is refused,
  // not rounded.
  check_cases<Position>({
      {R"({"line": 4294967295, "character": 0})", R"({"character":0,"line":4294967295})"},
      {R"({"line": 1.5, "character": 0})", "invalid type: floating point `1.5`, expected u32"},
  });
}

TEST(StructuresTest, GeneralWindowAndNotebookCapabilities) {
  // Optional and required members differ on null: a null `messageActionItem` is dropped, while a
  // null `support` is a type error because a boolean has to be there. The structure has three
  // members, so one element is too few and four are too many.
  check_cases<WindowClientCapabilities>({
      {"{}", "{}"},
      {R"({"showDocument": {}})", "missing field `support`"},
      {R"({"showDocument": {"support": null}})", "invalid type: null, expected a boolean"},
      {R"({"showMessage": {"messageActionItem": {"additionalPropertiesSupport": true}}})",
       R"({"showMessage":{"messageActionItem":{"additionalPropertiesSupport":true}}})"},
      {R"({"showMessage": {"messageActionItem": null}})", R"({"showMessage":{}})"},
      {"[true]", "invalid length 1, expected struct WindowClientCapabilities with 3 elements"},
      {nulls(4), "invalid length 4, expected fewer elements in array"},
  });
  // `[{}]` is the array form of the notebook capability, its one element being `synchronization`.
  // An empty array leaves that required member without a value, so it fails on length.
  check_cases<ClientCapabilities>({
      {R"({"notebookDocument": {"synchronization": {}}})",
       R"({"notebookDocument":{"synchronization":{}}})"},
      {R"({"notebookDocument": [{}]})", R"({"notebookDocument":{"synchronization":{}}})"},
      {R"({"notebookDocument": []})",
       "invalid length 0, expected struct NotebookDocumentClientCapabilities with 1 element"},
  });
  // When both members of `staleRequestSupport` are missing, `cancel` is the one named. In the last
  // case two members are wrong and `markdown` sorts before `staleRequestSupport`, so its error is
  // returned. "utf-7" is no named encoding and is kept in its place in the list.
  check_cases<GeneralClientCapabilities>({
      {"{}", "{}"},
      {R"({"staleRequestSupport": {"cancel": true}})", "missing field `retryOnContentModified`"},
      {R"({"staleRequestSupport": {}})", "missing field `cancel`"},
      {R"({"staleRequestSupport": {"cancel": null, "retryOnContentModified": []}})",
       "invalid type: null, expected a boolean"},
      {R"({"staleRequestSupport": {"cancel": true, "retryOnContentModified": []}})",
       R"({"staleRequestSupport":{"cancel":true,"retryOnContentModified":[]}})"},
      {R"({"regularExpressions": {"engine": "E"}})", R"({"regularExpressions":{"engine":"E"}})"},
      {R"({"regularExpressions": {"version": "1"}})", "missing field `engine`"},
      {R"({"regularExpressions": {"engine": 1}})", "invalid type: integer `1`, expected a string"},
      {R"({"markdown": {"parser": "p", "version": "1", "allowedTags": ["b"]}})",
       R"({"markdown":{"allowedTags":["b"],"parser":"p","version":"1"}})"},
      {R"({"markdown": {"parser": "p", "allowedTags": null}})", R"({"markdown":{"parser":"p"}})"},
      {R"({"markdown": {"version": "1"}})", "missing field `parser`"},
      {R"({"positionEncodings": ["utf-16", "utf-8", "utf-7"]})",
       R"({"positionEncodings":["utf-16","utf-8","utf-7"]})"},
      {R"({"positionEncodings": [16]})", "invalid type: integer `16`, expected a string"},
      {R"({"markdown": "x", "staleRequestSupport": 1})",
       "invalid type: string \"x\", expected struct MarkdownClientCapabilities"},
  });
}

TEST(StructuresTest, TextDocumentCapabilities) {
  // All 32 members are optional, so 32 nulls read as an empty structure, while 31 and 33 fail on
  // either side of the exact count. A member added to or removed from the structure changes these
  // three numbers and the loop bound below.
  check_cases<TextDocumentClientCapabilities>({
      {"{}", "{}"},
      {nulls(32), "{}"},
      {nulls(31),
       "invalid length 31, expected struct TextDocumentClientCapabilities with 32 elements"},
      {nulls(33), "invalid length 33, expected fewer elements in array"},
      {R"({"signatureHelp": {"signatureInformation": {"parameterInformation": {"labelOffsetSupport": "x"}}}})",
       "invalid type: string \"x\", expected a boolean"},
      {R"({"rename": "x"})",
       "invalid type: string \"x\", expected struct RenameClientCapabilities"},
  });
  // The 23rd element of the array form is publishDiagnostics.
  auto with_23rd = [&](std::string_view element) {
    std::string text = "[";
    // 32 matches the member count, so the length check passes and the outcome depends on the
    // chosen element alone.
    for (int i = 0; i < 32; ++i) {
      if (i > 0) text += ",";
      // `i` counts from zero, so 22 is the 23rd position.
      text += i == 22 ? std::string(element) : "null";
    }
    return text + "]";
  };
  // The failure for `[]` is about its type, not a length of 0: this structure has no array form at
  // all, even inside another array.
  check_cases<TextDocumentClientCapabilities>({
      {with_23rd("[]"),
       "invalid type: sequence, expected struct PublishDiagnosticsClientCapabilities"},
      {with_23rd("{}"), R"({"publishDiagnostics":{}})"},
  });
  // 25 is the last named completion kind, so 26 and 0 fall outside on both sides and are kept in
  // order. The two option groups differ: `completionItemKind` may omit its `valueSet`, while
  // `tagSupport` and `insertTextModeSupport` may not. A number given as the string "1" isn't
  // converted.
  check_cases<CompletionClientCapabilities>({
      {R"({"insertTextMode": 0})", R"({"insertTextMode":0})"},
      {R"({"insertTextMode": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"insertTextMode": "1"})", "invalid type: string \"1\", expected u32"},
      {R"({"completionItem": {"tagSupport": null}})", R"({"completionItem":{}})"},
      {R"({"completionItem": {"tagSupport": {}}})", "missing field `valueSet`"},
      {R"({"completionItem": {"tagSupport": {"valueSet": [1, 2]}}})",
       R"({"completionItem":{"tagSupport":{"valueSet":[1,2]}}})"},
      {R"({"completionItem": {"resolveSupport": {}}})", "missing field `properties`"},
      {R"({"completionItem": {"insertTextModeSupport": {}}})", "missing field `valueSet`"},
      {R"({"completionItem": {"insertTextModeSupport": {"valueSet": []}}})",
       R"({"completionItem":{"insertTextModeSupport":{"valueSet":[]}}})"},
      {R"({"completionItemKind": {}})", R"({"completionItemKind":{}})"},
      {R"({"completionItemKind": {"valueSet": [1, 25, 26, 0]}})",
       R"({"completionItemKind":{"valueSet":[1,25,26,0]}})"},
      {"[true, null, null, null, null, null]", R"({"dynamicRegistration":true})"},
  });
  check_cases<ClientCompletionItemOptions>({
      {"[true]", "invalid length 1, expected struct ClientCompletionItemOptions with 10 elements"},
  });
  // "rst" is an unnamed markup kind and stays. A single string is not wrapped into a list, so the
  // sequence has to be sent even for one format.
  check_cases<HoverClientCapabilities>({
      {R"({"contentFormat": ["markdown", "plaintext", "rst"]})",
       R"({"contentFormat":["markdown","plaintext","rst"]})"},
      {R"({"contentFormat": [1]})", "invalid type: integer `1`, expected a string"},
      {R"({"contentFormat": "markdown"})",
       "invalid type: string \"markdown\", expected a sequence"},
  });
  // An empty object is a present value and is written back as `{}`, where a null would have
  // dropped the member.
  check_cases<SignatureHelpClientCapabilities>({
      {R"({"signatureInformation": {"parameterInformation": {}}})",
       R"({"signatureInformation":{"parameterInformation":{}}})"},
  });
}

TEST(StructuresTest, NavigationAndEditingCapabilities) {
  // `prepareSupport` is not a member of this structure, so it is ignored without an error and
  // nothing remains to write.
  check_cases<ReferenceClientCapabilities>({{R"({"prepareSupport": true})", "{}"}});
  check_cases<DeclarationClientCapabilities>(
      {{"[true]",
        "invalid length 1, expected struct DeclarationClientCapabilities with 2 elements"}});
  check_cases<DocumentHighlightClientCapabilities>(
      {{"[]",
        "invalid length 0, expected struct DocumentHighlightClientCapabilities with 1 element"}});
  check_cases<DocumentLinkClientCapabilities>(
      {{nulls(3), "invalid length 3, expected fewer elements in array"}});
  // Nine members, all optional. `codeActionLiteralSupport` may be null, but once present it needs
  // `codeActionKind`, which in turn needs `valueSet`; an empty list satisfies that. In the last
  // case `tagSupport` is written first in the text, but the other key sorts before it, so the
  // reported value is 2, not 1.
  check_cases<CodeActionClientCapabilities>({
      {nulls(9), "{}"},
      {nulls(8), "invalid length 8, expected struct CodeActionClientCapabilities with 9 elements"},
      {R"({"codeActionLiteralSupport": null})", "{}"},
      {R"({"codeActionLiteralSupport": {}})", "missing field `codeActionKind`"},
      {R"({"codeActionLiteralSupport": {"codeActionKind": {}}})", "missing field `valueSet`"},
      {R"({"codeActionLiteralSupport": {"codeActionKind": {"valueSet": []}}})",
       R"({"codeActionLiteralSupport":{"codeActionKind":{"valueSet":[]}}})"},
      {R"({"tagSupport": {"valueSet": [1, 2]}})", R"({"tagSupport":{"valueSet":[1,2]}})"},
      {R"({"tagSupport": 1, "codeActionLiteralSupport": 2})",
       "invalid type: integer `2`, expected struct ClientCodeActionLiteralOptions"},
  });
  // 4294967296 is one more than a 32-bit unsigned number can hold and is refused, not wrapped to
  // 0, whereas 7 fits and is kept though it has no name. `prepareSupport` is a prefix of the
  // longer key and so sorts first, which makes its error the one returned.
  check_cases<RenameClientCapabilities>({
      {R"({"prepareSupportDefaultBehavior": 7})", R"({"prepareSupportDefaultBehavior":7})"},
      {R"({"prepareSupportDefaultBehavior": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"prepareSupportDefaultBehavior": 1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"prepareSupport": 1, "prepareSupportDefaultBehavior": "x"})",
       "invalid type: integer `1`, expected a boolean"},
  });
  // Both groups hold a `valueSet`, but it is optional for `symbolKind` and required for
  // `tagSupport`.
  check_cases<DocumentSymbolClientCapabilities>({
      {R"({"symbolKind": {}})", R"({"symbolKind":{}})"},
      {R"({"tagSupport": {}})", "missing field `valueSet`"},
  });
  check_cases<CodeLensClientCapabilities>({
      {R"({"resolveSupport": {"properties": "x"}})",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"resolveSupport": {"properties": []}})", R"({"resolveSupport":{"properties":[]}})"},
  });
}

TEST(StructuresTest, FoldingDiagnosticsAndTokenCapabilities) {
  // Sorted keys alone don't decide here: `dataSupport` sorts before `versionSupport`, yet the
  // integer 1 of `versionSupport` is what gets reported.
  check_cases<PublishDiagnosticsClientCapabilities>({
      {"{}", "{}"},
      {R"({"versionSupport": 1, "dataSupport": "x"})",
       "invalid type: integer `1`, expected a boolean"},
  });
  // Unknown members are dropped whatever their kind. In `[[1, 2]]` the outer array is the
  // structure by position and the inner one is its `valueSet`. Tags 0 and 7 have no name and are
  // kept; -1 fails because it isn't unsigned.
  check_cases<DiagnosticClientCapabilities>({
      {R"({"a": 1, "b": [], "c": {}})", "{}"},
      {R"({"tagSupport": [[1, 2]]})", R"({"tagSupport":{"valueSet":[1,2]}})"},
      {R"({"tagSupport": {"valueSet": [0, 7]}})", R"({"tagSupport":{"valueSet":[0,7]}})"},
      {R"({"tagSupport": {"valueSet": [-1]}})", "invalid value: integer `-1`, expected u32"},
  });
  // By position the members are registration, limit, line folding, then the two nested groups.
  // Trailing nulls can't be left off: four elements fail although the fifth would be null.
  check_cases<FoldingRangeClientCapabilities>({
      {"[true, 5000, false, null, null]",
       R"({"dynamicRegistration":true,"lineFoldingOnly":false,"rangeLimit":5000})"},
      {"[true, 5000, false, null]",
       "invalid length 4, expected struct FoldingRangeClientCapabilities with 5 elements"},
      {R"({"rangeLimit": 4294967295})", R"({"rangeLimit":4294967295})"},
      {R"({"rangeLimit": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"foldingRangeKind": {"valueSet": ["comment", "imports", "region", "x"]}})",
       R"({"foldingRangeKind":{"valueSet":["comment","imports","region","x"]}})"},
  });
  // `[null, null]` is `requests` in array form with both members absent, so it is written as `{}`
  // just like the empty object. The three lists are required but may be empty.
  check_cases<SemanticTokensClientCapabilities>({
      {R"({"requests": {}, "tokenTypes": [], "tokenModifiers": [], "formats": ["relative", "x"]})",
       R"({"formats":["relative","x"],"requests":{},"tokenModifiers":[],"tokenTypes":[]})"},
      {R"({"requests": [null, null], "tokenTypes": [], "tokenModifiers": [], "formats": []})",
       R"({"formats":[],"requests":{},"tokenModifiers":[],"tokenTypes":[]})"},
  });
  check_cases<InlayHintClientCapabilities>({
      {R"({"resolveSupport": {}})", "missing field `properties`"},
      {R"({"resolveSupport": {"properties": []}})", R"({"resolveSupport":{"properties":[]}})"},
  });
}

TEST(StructuresTest, WorkspaceCapabilities) {
  // The 17-element text is made by cutting the closing bracket off 16 nulls and appending `,1]`.
  // Resource operations are a list, not a set: the second "create" and the unnamed "move" come
  // back in their places. The string "true" is not taken for a boolean.
  check_cases<WorkspaceClientCapabilities>({
      {"{}", "{}"},
      {nulls(16), "{}"},
      {nulls(16).substr(0, nulls(16).size() - 1) + ",1]",
       "invalid length 17, expected fewer elements in array"},
      {R"({"workspaceEdit": {"resourceOperations": ["create", "rename", "delete", "move", "create"]}})",
       R"({"workspaceEdit":{"resourceOperations":["create","rename","delete","move","create"]}})"},
      {R"({"workspaceEdit": {"resourceOperations": "create"}})",
       "invalid type: string \"create\", expected a sequence"},
      {R"({"workspaceEdit": {"failureHandling": "undo"}})",
       R"({"workspaceEdit":{"failureHandling":"undo"}})"},
      {R"({"workspaceEdit": {"failureHandling": 2}})",
       "invalid type: integer `2`, expected a string"},
      {R"({"symbol": {"resolveSupport": null}})", R"({"symbol":{}})"},
      {R"({"symbol": {"resolveSupport": {"properties": []}}})",
       R"({"symbol":{"resolveSupport":{"properties":[]}}})"},
      {R"({"configuration": "true"})", "invalid type: string \"true\", expected a boolean"},
  });
  check_cases<ClientCapabilities>({
      {R"({"workspace": 3})",
       "invalid type: integer `3`, expected struct WorkspaceClientCapabilities"},
  });
}

// The remaining corner cases of the capability readers, one table per structure family: the
// byte order of members deciding between two wrong ones, required option members that do not
// take null, and the open enumerations holding values outside the protocol's set.
TEST(StructuresTest, CapabilityCornerCases) {
  // `Hover` and `hover` are different keys, so the wrong value of the first is never looked at. In
  // the last case `completion` comes second in the text but first in key order, and its error
  // wins.
  check_cases<TextDocumentClientCapabilities>({
      {R"({"Hover": 1, "hover": {}})", R"({"hover":{}})"},
      {R"({"completion": null})", "{}"},
      {R"({"completion": true})",
       "invalid type: boolean `true`, expected struct CompletionClientCapabilities"},
      {R"({"hover": "x", "completion": 5})",
       "invalid type: integer `5`, expected struct CompletionClientCapabilities"},
  });
  // 3 has no enumerator in `InsertTextMode`, whose members are 1 and 2, and passes as a custom
  // value. The limit is the 32-bit range, not the named set.
  check_cases<CompletionClientCapabilities>({
      {R"({"insertTextMode": 1})", R"({"insertTextMode":1})"},
      {R"({"insertTextMode": 2})", R"({"insertTextMode":2})"},
      {R"({"insertTextMode": 3})", R"({"insertTextMode":3})"},
      {R"({"insertTextMode": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"insertTextMode": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"completionItem": {"tagSupport": {"valueSet": null}}})",
       "invalid type: null, expected a sequence"},
      {R"({"completionItem": {"resolveSupport": {"properties": ["detail", "documentation"]}}})",
       R"({"completionItem":{"resolveSupport":{"properties":["detail","documentation"]}}})"},
  });
  check_cases<DefinitionClientCapabilities>({
      {R"({"dynamicRegistration": null, "linkSupport": true})", R"({"linkSupport":true})"},
  });
  // The array form needs all four elements, the last being null for a member without a value.
  check_cases<RenameClientCapabilities>({
      {"[true, false, 1, null]",
       R"({"dynamicRegistration":true,"prepareSupport":false,"prepareSupportDefaultBehavior":1})"},
      {R"({"prepareSupportDefaultBehavior": 0})", R"({"prepareSupportDefaultBehavior":0})"},
      {R"({"prepareSupportDefaultBehavior": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"prepareSupportDefaultBehavior": "1"})", "invalid type: string \"1\", expected u32"},
  });
  // Null is fine for the optional group but not for `codeActionKind` inside it, which must be an
  // object once the group is present.
  check_cases<CodeActionClientCapabilities>({
      {R"({"codeActionLiteralSupport": {"codeActionKind": null}})",
       "invalid type: null, expected struct ClientCodeActionKindOptions"},
      {R"({"codeActionLiteralSupport": {"codeActionKind": {"valueSet": ["quickfix", "x.y"]}}})",
       R"({"codeActionLiteralSupport":{"codeActionKind":{"valueSet":["quickfix","x.y"]}}})"},
  });
  check_cases<PublishDiagnosticsClientCapabilities>({
      {"[true]", "invalid type: sequence, expected struct PublishDiagnosticsClientCapabilities"},
  });
  // `[[1], [2]]` has one element too many, and the wording differs from the "fewer elements in
  // array" of other tables. The texts are compared exactly, so both wordings have to be preserved.
  check_cases<DiagnosticClientCapabilities>({
      {R"({"tagSupport": 1, "relatedInformation": 2})",
       "invalid type: integer `2`, expected a boolean"},
      {R"({"tagSupport": [[1], [2]]})", "invalid length 2, expected 1 element in sequence"},
      {R"({"tagSupport": []})",
       "invalid length 0, expected struct ClientDiagnosticsTagOptions with 1 element"},
      {R"({"tagSupport": {}})", "missing field `valueSet`"},
  });
  check_cases<FoldingRangeClientCapabilities>({
      {"[true, 5000, false, null, null, null]",
       "invalid length 6, expected fewer elements in array"},
      {R"({"rangeLimit": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"rangeLimit": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
  });
  // The second input lacks `tokenTypes` and `formats`; the first of these is named. `requests`
  // itself is required and refuses null, while its own members are optional. A `range` of 1
  // matches no variant, whereas `{}` does.
  check_cases<SemanticTokensClientCapabilities>({
      {R"({"requests": {}, "tokenTypes": [], "tokenModifiers": []})", "missing field `formats`"},
      {R"({"requests": {}, "tokenModifiers": []})", "missing field `tokenTypes`"},
      {R"({"requests": null, "tokenTypes": [], "tokenModifiers": [], "formats": []})",
       "invalid type: null, expected struct ClientSemanticTokensRequestOptions"},
      {R"({"requests": {"range": {}, "full": {"delta": true}}, "tokenTypes": [], "tokenModifiers": [], "formats": []})",
       R"({"formats":[],"requests":{"full":{"delta":true},"range":{}},"tokenModifiers":[],"tokenTypes":[]})"},
      {R"({"requests": {"range": 1}, "tokenTypes": [], "tokenModifiers": [], "formats": []})",
       "data did not match any variant of untagged enum ClientSemanticTokensRequestOptionsRange"},
  });
  // "Undo" differs from the named "undo" by case and is kept as a custom text, not corrected. With
  // two bad members `applyEdit` sorts before `workspaceFolders`, so the string is reported and not
  // the integer.
  check_cases<WorkspaceClientCapabilities>({
      {nulls(15),
       "invalid length 15, expected struct WorkspaceClientCapabilities with 16 elements"},
      {R"({"workspaceEdit": {"resourceOperations": ["create", 1]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"workspaceEdit": {"failureHandling": "Undo"}})",
       R"({"workspaceEdit":{"failureHandling":"Undo"}})"},
      {R"({"workspaceEdit": {"failureHandling": true}})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"symbol": {"resolveSupport": {}}})", "missing field `properties`"},
      {R"({"workspaceFolders": 1, "applyEdit": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
  });
}

// Null is treated in three ways here. `processId` and `rootUri` are written even when they were
// absent. `rootPath` and `workspaceFolders` remember the difference: absent stays absent, null
// stays null, and an empty folder list stays a list. `initializationOptions` drops a null like an
// ordinary optional member.
TEST(StructuresTest, InitializeParams) {
  check_cases<InitializeParams>({
      // processId and rootUri are "T or null": without a value they are written as null.
      {R"({"capabilities": {}})", R"({"capabilities":{},"processId":null,"rootUri":null})"},
      {R"({"capabilities": {}, "processId": null, "rootUri": null})",
       R"({"capabilities":{},"processId":null,"rootUri":null})"},
      {R"({"capabilities": {}, "rootPath": null, "workspaceFolders": null})",
       R"({"capabilities":{},"processId":null,"rootPath":null,"rootUri":null,"workspaceFolders":null})"},
      {R"({"capabilities": {}, "workspaceFolders": []})",
       R"({"capabilities":{},"processId":null,"rootUri":null,"workspaceFolders":[]})"},
      {R"({"capabilities": {}, "trace": "loud"})",
       R"({"capabilities":{},"processId":null,"rootUri":null,"trace":"loud"})"},
      {R"({"capabilities": {}, "workDoneToken": 7, "initializationOptions": "x"})",
       R"({"capabilities":{},"initializationOptions":"x","processId":null,"rootUri":null,"workDoneToken":7})"},
      {R"({"capabilities": {}, "initializationOptions": null, "Capabilities": 1, "zz": [1]})",
       R"({"capabilities":{},"processId":null,"rootUri":null})"},
      {R"({"capabilities": {}, "clientInfo": {}})", "missing field `name`"},
  });
}

} // namespace
} // namespace torvane::lsp_types
