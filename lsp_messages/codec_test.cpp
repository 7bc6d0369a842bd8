// The encoding rules through real protocol structures: each case reads a JSON text as one
// structure and states either the failure text or the JSON written back (so a case shows both
// what was kept and what was dropped).

#include "lsp_messages/client_capabilities.h"
#include "lsp_messages/notebook.h"
#include "lsp_messages/requests.h"
#include "lsp_messages/round_trip_testing.h"
#include "lsp_messages/server_capabilities.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace torvane::lsp_types {
namespace {

using testing::check_cases;
using testing::round_trip;

// A cell is markup (1) or code (2); every other kind is refused rather than kept.
TEST(CodecTest, NotebookCellKinds) {
  // The kind passes two checks in turn. It must first be an integer that fits an unsigned byte, so
  // 256, -1, 2.0 and "2" fail with the u8 wording. Then it must be 1 or 2, so 0 and 3 fail with a
  // wording of their own. The first case also shows a null `metadata` leaving no key behind.
  check_cases<NotebookCell>({
      {R"({"kind": 2, "document": "file:///nb.ipynb#c1", "metadata": null})",
       R"({"document":"file:///nb.ipynb#c1","kind":2})"},
      {R"({"kind": 1, "document": "file:///nb.ipynb#c1"})",
       R"({"document":"file:///nb.ipynb#c1","kind":1})"},
      {R"({"kind": 0, "document": "file:///nb.ipynb#c1"})", "invalid value: 0, expected 1 or 2"},
      {R"({"kind": 3, "document": "file:///nb.ipynb#c1"})", "invalid value: 3, expected 1 or 2"},
      {R"({"kind": 256, "document": "file:///nb.ipynb#c1"})",
       "invalid value: integer `256`, expected u8"},
      {R"({"kind": -1, "document": "file:///nb.ipynb#c1"})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"kind": 2.0, "document": "file:///nb.ipynb#c1"})",
       "invalid type: floating point `2.0`, expected u8"},
      {R"({"kind": "2", "document": "file:///nb.ipynb#c1"})",
       "invalid type: string \"2\", expected u8"},
  });
  // The failure of a cell deep inside the notebook comes out with the same text as for a cell read
  // alone. The message carries no path to the cell.
  check_cases<DidOpenNotebookDocumentParams>({
      {R"({"notebookDocument": {"uri": "file:///nb.ipynb", "notebookType": "jupyter-notebook",
           "version": 1, "cells": [{"kind": 3, "document": "file:///nb.ipynb#c1"}]},
           "cellTextDocuments": []})",
       "invalid value: 3, expected 1 or 2"},
  });
}

// The notebook notifications: null metadata is no metadata, the optional parts of a change may
// all be left out, and the array form counts every field, optional ones included.
TEST(CodecTest, NotebookStructures) {
  // The array form has five places: uri, notebookType, version, metadata, cells. A null in the
  // fourth place stands for no metadata, but the place itself must be there. Four elements are too
  // few and six are too many, and the two failures are worded differently. In the object form an
  // unknown key such as `other` is dropped.
  check_cases<NotebookDocument>({
      {R"({"uri": "file:///nb.ipynb", "notebookType": "j", "version": 1, "metadata": null,
           "cells": [], "other": true})",
       R"({"cells":[],"notebookType":"j","uri":"file:///nb.ipynb","version":1})"},
      {R"(["file:///nb.ipynb", "j", 1, null, []])",
       R"({"cells":[],"notebookType":"j","uri":"file:///nb.ipynb","version":1})"},
      {R"(["file:///nb.ipynb", "j", 1, null])",
       "invalid length 4, expected struct NotebookDocument with 5 elements"},
      {R"(["file:///nb.ipynb", "j", 1, null, [], 2])",
       "invalid length 6, expected fewer elements in array"},
      {R"({"uri": "file:///nb.ipynb", "notebookType": "j", "cells": []})",
       "missing field `version`"},
      {R"({"uri": "nb.ipynb", "notebookType": "j", "version": 1, "cells": []})",
       "relative URL without a base: \"nb.ipynb\""},
      {R"("nb")", "invalid type: string \"nb\", expected struct NotebookDocument"},
  });
  // An empty `cells` object is kept as `{}` while a null `metadata` disappears, so empty and null
  // must not be treated alike. Once `structure` is given its `array` is required, though `didOpen`
  // and `didClose` are not. The entries of `changes` are kept as arbitrary JSON: 7 and a plain
  // string come back as they went in. In an execution summary `executionOrder` is required and a
  // null `success` is dropped.
  check_cases<NotebookDocumentChangeEvent>({
      {"{}", "{}"},
      {R"({"metadata": null, "cells": {}})", R"({"cells":{}})"},
      {R"({"cells": {"structure": {"didOpen": [], "didClose": []}}})", "missing field `array`"},
      {R"({"cells": {"structure": {"array": {"start": 0, "deleteCount": 0}}}})",
       R"({"cells":{"structure":{"array":{"deleteCount":0,"start":0}}}})"},
      {R"({"cells": {"structure": {"array": {"start": -1, "deleteCount": 0}}}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"cells": {"textContent": [{"document": {"uri": "file:///nb.ipynb#c1", "version": 2},
           "changes": [7, "not a change"]}]}})",
       R"({"cells":{"textContent":[{"changes":[7,"not a change"],)"
       R"("document":{"uri":"file:///nb.ipynb#c1","version":2}}]}})"},
      {R"({"cells": {"data": [{"kind": 1, "document": "file:///nb.ipynb#c1",
           "executionSummary": {"executionOrder": 3, "success": null}}]}})",
       R"({"cells":{"data":[{"document":"file:///nb.ipynb#c1",)"
       R"("executionSummary":{"executionOrder":3},"kind":1}]}})"},
      {R"({"cells": {"data": [{"kind": 2, "document": "file:///nb.ipynb#c1",
           "executionSummary": {}}]}})",
       "missing field `executionOrder`"},
  });
  // Both members are required, and the notebook is named here by its uri alone, with no version.
  check_cases<DidCloseNotebookDocumentParams>({
      {R"({"notebookDocument": {"uri": "file:///nb.ipynb"},
           "cellTextDocuments": [{"uri": "file:///nb.ipynb#c1"}]})",
       R"({"cellTextDocuments":[{"uri":"file:///nb.ipynb#c1"}],)"
       R"("notebookDocument":{"uri":"file:///nb.ipynb"}})"},
      {R"({"notebookDocument": {"uri": "file:///nb.ipynb"}})", "missing field `cellTextDocuments`"},
  });
  // An empty change is valid. The version has to be a JSON integer, so 2.5 is refused rather than
  // rounded.
  check_cases<DidChangeNotebookDocumentParams>({
      {R"({"notebookDocument": {"version": 2, "uri": "file:///nb.ipynb"}, "change": {}})",
       R"({"change":{},"notebookDocument":{"uri":"file:///nb.ipynb","version":2}})"},
      {R"({"notebookDocument": {"version": 2.5, "uri": "file:///nb.ipynb"}, "change": {}})",
       "invalid type: floating point `2.5`, expected i32"},
  });
}

// The document value holds one entry per key, so a key given twice is found in the text: the
// scan names the object by its pointer, in the order of the second occurrences.
TEST(CodecTest, RepeatedKeysInText) {
  using Found = std::vector<RepeatedKey>;
  // Pointers follow JSON Pointer escaping, where `~` becomes `~0` and `/` becomes `~1`, so the key
  // `e/f~` is written `e~1f~0`. The root object has the empty pointer. Its `a` is listed last
  // because its second occurrence ends the text, although its first occurrence opens it. In the
  // array case that follows, three occurrences of `k` give two entries, one for each occurrence
  // after the first.
  EXPECT_EQ(repeated_keys_in(R"({"a": 1, "b": {"c": [{"d": 1, "d": 2}], "e/f~": {"x": 1, "x": 1}},
                                 "a": 2})"),
            (Found{{"/b/c/0", "d"}, {"/b/e~1f~0", "x"}, {"", "a"}}));
  // Array positions count scalars and containers alike.
  EXPECT_EQ(repeated_keys_in(R"([1, {"k": 1}, [], {"k": 1, "k": 2, "k": 3}])"),
            (Found{{"/3", "k"}, {"/3", "k"}}));
  // Keys are compared within one object. The same key in a nested object, or in an object
  // elsewhere in the tree, is no repeat.
  EXPECT_EQ(repeated_keys_in(R"({"a": {"a": 1}, "b": [{"a": 1}]})"), Found{});
  // Text that cannot be parsed gives no list at all, which callers must tell apart from the empty
  // list of a text without repeats.
  EXPECT_EQ(repeated_keys_in("{"), std::nullopt);
}

// A structure refuses a field given twice; keys it does not read, and the members of a value
// kept whole (the metadata), may repeat.
TEST(CodecTest, RepeatedFields) {
  // Returns one string for either outcome, the failure text or the JSON written back, so the
  // expectations below can be plain string comparisons. The scan has to work on the raw text,
  // because after Json::parse the earlier of two equal keys can no longer be seen.
  auto read = [](std::string_view text) -> std::string {
    const std::optional<std::vector<RepeatedKey>> repeated = repeated_keys_in(text);
    // Leaves before the optional is dereferenced below, and before broken text reaches
    // Json::parse.
    if (!repeated) return "not JSON";
    // The span only views the vector inside `repeated`, which therefore has to outlive the call.
    // The reader matches these pointers against the objects it visits.
    Result<DidOpenNotebookDocumentParams> value = read_json<DidOpenNotebookDocumentParams>(
        Json::parse(text), std::span<const RepeatedKey>(*repeated));
    if (!value.ok()) return value.error().message();
    return to_json(*value).dump();
  };
  // Wraps a notebook in an otherwise valid message, so that a failure can come only from the
  // notebook text of the case.
  const auto opened = [](std::string_view notebook) {
    // Doubled braces are fmt's escape for literal ones, and the single pair in the middle takes
    // the notebook text.
    return fmt::format(R"({{"notebookDocument": {}, "cellTextDocuments": []}})", notebook);
  };
  // Both uris are valid on their own, so the refusal comes from the repetition and not from a bad
  // value.
  EXPECT_EQ(read(opened(R"({"uri": "file:///a.ipynb", "uri": "file:///b.ipynb",
                           "notebookType": "j", "version": 1, "cells": []})")),
            "duplicate field `uri`");
  // The repeat sits two levels down, in the object at /notebookDocument/cells/0. Both kinds, 2 and
  // 1, are acceptable values, so without the scan the cell would be read with kind 1 and no sign
  // of the conflict.
  EXPECT_EQ(read(opened(R"({"uri": "file:///a.ipynb", "notebookType": "j", "version": 1,
                           "cells": [{"kind": 2, "document": "file:///a.ipynb#1", "kind": 1}]})")),
            "duplicate field `kind`");
  // Here the repeat is in the outermost object, whose pointer is the empty string, and both values
  // are equal. Equal values do not excuse a repeated field.
  EXPECT_EQ(read(R"({"notebookDocument": {"uri": "file:///a.ipynb", "notebookType": "j",
                     "version": 1, "cells": []}, "cellTextDocuments": [], "cellTextDocuments": []})"),
            "duplicate field `cellTextDocuments`");
  // The scan finds `m` and `other` too, but neither is a field that the structures read, so the
  // message is accepted. The metadata keeps the last of its two values, `{"m":2}`, and `other` is
  // dropped like any unknown key.
  EXPECT_EQ(read(opened(R"({"uri": "file:///a.ipynb", "notebookType": "j", "version": 1,
                           "cells": [], "metadata": {"m": 1, "m": 2}, "other": 1, "other": 2})")),
            R"({"cellTextDocuments":[],"notebookDocument":{"cells":[],"metadata":{"m":2},)"
            R"("notebookType":"j","uri":"file:///a.ipynb","version":1}})");
  // Without the scan the value shows only the last of the two.
  testing::check_cases<NotebookDocumentIdentifier>(
      {{R"({"uri": "file:///a.ipynb", "uri": "file:///b.ipynb"})",
        R"({"uri":"file:///b.ipynb"})"}});
}

// A key of a mixin given twice is refused as well.
TEST(CodecTest, RepeatedMixinFields) {
  // The repeated `uri` surrounds `version` in the object at /document. The mixin's fields live in
  // that same object, so its repeats are listed under the pointer of the host.
  const std::string_view text =
      R"({"document": {"uri": "file:///a#1", "version": 2, "uri": "file:///a#2"}, "changes": []})";
  const std::optional<std::vector<RepeatedKey>> repeated = repeated_keys_in(text);
  // An ASSERT rather than an EXPECT, since the next statement dereferences the optional.
  ASSERT_TRUE(repeated.has_value());
  Result<NotebookCellTextContentChange> value = read_json<NotebookCellTextContentChange>(
      Json::parse(text), std::span<const RepeatedKey>(*repeated));
  // Ends the test when the read succeeds, because there would be no error to take the message
  // from.
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().message(), "duplicate field `uri`");
}

// Starts with the smallest structures and moves outwards to those that contain them, then checks
// how absent optional parts are written.
TEST(CodecTest, Positions) {
  // Both coordinates are unsigned 32-bit integers: 4294967295 is accepted, while 4294967296 and -1
  // are refused as values out of range. A number written as 1.0 is refused as the wrong type even
  // though it is whole. With `{}` the failure names `line`, the first field in order. A short
  // array is reported with the structure and its element count, a long one only as having too many
  // elements.
  check_cases<Position>({
      {R"({"line": 3, "character": 4, "other": true})", R"({"character":4,"line":3})"},
      {"[3, 4]", R"({"character":4,"line":3})"},
      {"[3]", "invalid length 1, expected struct Position with 2 elements"},
      {"[3, 4, 5]", "invalid length 3, expected fewer elements in array"},
      {R"({"line": -1, "character": 0})", "invalid value: integer `-1`, expected u32"},
      {R"({"line": 4294967296, "character": 0})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"line": 4294967295, "character": 0})", R"({"character":0,"line":4294967295})"},
      {R"({"line": 1.0, "character": 0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"line": null, "character": 0})", "invalid type: null, expected u32"},
      {R"({"line": "1", "character": 0})", "invalid type: string \"1\", expected u32"},
      {R"({"character": 0})", "missing field `line`"},
      {"{}", "missing field `line`"},
      {"true", "invalid type: boolean `true`, expected struct Position"},
  });
  // With the last argument set to true the same long array is reported in a second wording, which
  // states the expected count. A position inside DefinitionParams gets this wording too, so the
  // text depends on how the value is reached and not on its type alone.
  check_cases<Position>({{"[3, 4, 5]", "invalid length 3, expected 2 elements in sequence"}}, true);
  // `start` is checked before `end`. Array and object forms can be mixed freely: here `start` is
  // an array and `end` an object, and both are written back as objects.
  check_cases<Range>({
      {"{}", "missing field `start`"},
      {R"({"start": [0, 0]})", "missing field `end`"},
      {R"({"start": [0, 1], "end": {"line": 2, "character": 3}})",
       R"({"end":{"character":3,"line":2},"start":{"character":1,"line":0}})"},
  });
  // A uri must be absolute, so `main.py` fails in the URL parser, while a number fails earlier as
  // the wrong type. The last case shows the singular, `1 element`, for a structure with one field.
  check_cases<TextDocumentIdentifier>({
      {R"({"uri": "main.py"})", "relative URL without a base: \"main.py\""},
      {R"({"uri": 5})", "invalid type: integer `5`, expected a string representing an URL"},
      {R"(["file:///a.py", 1])", "invalid length 2, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct TextDocumentIdentifier with 1 element"},
  });
  // `version` is named before `uri` when both are missing, because a host's own fields are read
  // before those of an embedded member. Sharing one object also rules out the array form. The
  // version is signed 32-bit, so 2147483648, one above the maximum, is refused.
  check_cases<VersionedTextDocumentIdentifier>({
      {"{}", "missing field `version`"},
      {R"({"version": 1})", "missing field `uri`"},
      {R"(["file:///a", 1])",
       "invalid type: sequence, expected struct VersionedTextDocumentIdentifier"},
      {R"({"uri": "file:///a", "version": 2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
  });
  // Builds three nested ranges from the inside out: characters 2 to 3, then 1 to 4, then 0 to 5.
  SelectionRange chain{Range{{0, 2}, {0, 3}}};
  chain.parent = SelectionRange{Range{{0, 1}, {0, 4}}};
  // The first parent must already be set, because this assignment goes through it.
  chain.parent->parent = SelectionRange{Range{{0, 0}, {0, 5}}};
  const Json written = to_json(chain);
  // The end character 5 belongs to the outermost range, which shows that the writer followed both
  // links in the right order.
  EXPECT_EQ(written["parent"]["parent"]["range"]["end"]["character"], 5);
  // The chain ends with a missing key, not with a null parent.
  EXPECT_FALSE(written["parent"]["parent"].contains("parent"));
  // The uri is a literal known to parse, so the result is dereferenced without a check. The empty
  // first member must leave no key in the output.
  LocationLink link{std::nullopt, *Url::parse("file:///b.py"), Range{}, Range{}};
  EXPECT_FALSE(to_json(link).contains("originSelectionRange"));
  // An empty list is written as `[]` and not as null, so a reply without results still has the
  // shape of a list.
  EXPECT_EQ(to_json(std::vector<Location>()).dump(), "[]");
}

// Values that may have one of several shapes. When no shape fits, the failure names the union as a
// whole and the reason from the single shapes is lost.
TEST(CodecTest, OrTypes) {
  // The token is an integer or a string, and the two stay apart: 7 comes back as a number and "7"
  // as a string. 2147483648 does not fit a signed 32-bit integer and there is no wider shape to
  // fall back on, so nothing matches. Null counts as no token.
  check_cases<WorkDoneProgressParams>({
      {R"({"workDoneToken": 7})", R"({"workDoneToken":7})"},
      {R"({"workDoneToken": "7"})", R"({"workDoneToken":"7"})"},
      {R"({"workDoneToken": null})", "{}"},
      {R"({"workDoneToken": 7.5})",
       "data did not match any variant of untagged enum ProgressToken"},
      {R"({"workDoneToken": 2147483648})",
       "data did not match any variant of untagged enum ProgressToken"},
  });
  // The label is either a string or exactly two unsigned offsets. One offset, three offsets and a
  // negative one all fail as a union mismatch, without the length or range text that a plain
  // structure would give. The label is required, so null is a mismatch too and not an absence.
  check_cases<ParameterInformation>({
      {R"({"label": "x"})", R"({"label":"x"})"},
      {R"({"label": [3, 7]})", R"({"label":[3,7]})"},
      {R"({"label": [3]})",
       "data did not match any variant of untagged enum ParameterInformationLabel"},
      {R"({"label": [3, 7, 9]})",
       "data did not match any variant of untagged enum ParameterInformationLabel"},
      {R"({"label": [-1, 2]})",
       "data did not match any variant of untagged enum ParameterInformationLabel"},
      {R"({"label": null})",
       "data did not match any variant of untagged enum ParameterInformationLabel"},
      {R"(["x"])", "invalid length 1, expected struct ParameterInformation with 2 elements"},
  });
  // `activeParameter` has three states, absent, null and a number, and null is written back,
  // whereas a null `activeSignature` is dropped. The array form follows from this. The last place
  // may be left out and then means absent: `[[], 1]` is accepted for three fields and writes no
  // `activeParameter`, while an explicit null in that place is kept. `[[]]` lacks the second place
  // as well and fails. A signature works the same way, with three of its four elements enough and
  // two too few.
  check_cases<SignatureHelp>({
      {R"({"signatures": []})", R"({"signatures":[]})"},
      {R"({"signatures": [], "activeParameter": null, "activeSignature": null})",
       R"({"activeParameter":null,"signatures":[]})"},
      {R"({"signatures": [{"label": "f", "activeParameter": 2}], "activeParameter": 2})",
       R"({"activeParameter":2,"signatures":[{"activeParameter":2,"label":"f"}]})"},
      {R"({"signatures": [], "activeParameter": -1})",
       "data did not match any variant of untagged enum ActiveParameter"},
      {R"({"signatures": [], "activeParameter": "1"})",
       "data did not match any variant of untagged enum ActiveParameter"},
      {"{}", "missing field `signatures`"},
      {R"([[], 1])", R"({"activeSignature":1,"signatures":[]})"},
      {R"([[]])", "invalid length 1, expected struct SignatureHelp with 3 elements"},
      {R"([[["f", null, null]], null, null])",
       R"({"activeParameter":null,"signatures":[{"label":"f"}]})"},
      {R"([[["f", null, null, 1]], 0, 2, 3])",
       "invalid length 4, expected fewer elements in array"},
      {R"({"signatures": [["f", null]]})",
       "invalid length 2, expected struct SignatureInformation with 4 elements"},
      {R"({"signatures": [{"label": "f", "parameters": []}], "activeParameter": 1.5})",
       "data did not match any variant of untagged enum ActiveParameter"},
      {R"({"signatures": [{"label": "f", "parameters": [], "activeParameter": {}}]})",
       "data did not match any variant of untagged enum ActiveParameter"},
      {R"({"signatures": [{"label": "f", "parameters": [], "activeParameter": null}]})",
       R"({"signatures":[{"activeParameter":null,"label":"f","parameters":[]}]})"},
      {R"({"signatures": [{"label": "f", "parameters": {}}]})",
       "invalid type: map, expected a sequence"},
      {R"({"signatures": null})", "invalid type: null, expected a sequence"},
      {R"({"signatures": [{"documentation": "d"}]})", "missing field `label`"},
      {"7", "invalid type: integer `7`, expected struct SignatureHelp"},
  });
  // The trigger kind is an open number, so 9 survives. The array order is triggerKind,
  // triggerCharacter, isRetrigger, activeSignatureHelp, and two elements stop short of the
  // required isRetrigger. A mismatch in a label several levels down is reported unchanged.
  check_cases<SignatureHelpContext>({
      {R"({"triggerKind": 9, "isRetrigger": false, "activeSignatureHelp": null})",
       R"({"isRetrigger":false,"triggerKind":9})"},
      {R"({"triggerKind": 1, "isRetrigger": true, "activeSignatureHelp": {"signatures": [{"label": "f", "parameters": [{"label": [1]}]}]}})",
       "data did not match any variant of untagged enum ParameterInformationLabel"},
      {R"([1, null])", "invalid length 2, expected struct SignatureHelpContext with 4 elements"},
      {R"([1, "(", false, null])",
       R"({"isRetrigger":false,"triggerCharacter":"(","triggerKind":1})"},
  });
  // The request's members are flattened into one object, so there is no array form.
  check_cases<SignatureHelpParams>({
      {R"({"textDocument": {"uri": "file:///a.py"}, "position": [0, 2],
           "context": {"triggerKind": 2, "isRetrigger": false,
                       "activeSignatureHelp": {"signatures": [], "activeParameter": null}}})",
       R"({"context":{"activeSignatureHelp":{"activeParameter":null,"signatures":[]},)"
       R"("isRetrigger":false,"triggerKind":2},"position":{"character":2,"line":0},)"
       R"("textDocument":{"uri":"file:///a.py"}})"},
      {R"([null, null, {"uri": "file:///a.py"}, [0, 2]])",
       "invalid type: sequence, expected struct SignatureHelpParams"},
  });
  // These literals use the delimiter `j` because the text `f(x)"` contains the character pair that
  // would end an ordinary raw string. An empty `parameters` list is kept as `[]`, which differs
  // from leaving it out. Five elements are one more than the structure has.
  check_cases<SignatureInformation>({
      {R"j({"label": "f(x)", "parameters": [{"label": [2, 3], "documentation": "x"}]})j",
       R"j({"label":"f(x)","parameters":[{"documentation":"x","label":[2,3]}]})j"},
      {R"(["f", {"kind": "markdown", "value": "d"}, []])",
       R"({"documentation":{"kind":"markdown","value":"d"},"label":"f","parameters":[]})"},
      {R"(["f", null, null, 1, 2])", "invalid length 5, expected fewer elements in array"},
      {R"({"label": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"label": "f", "parameters": [{}]})", "missing field `label`"},
  });
  // `full` can be a structure, which also has an array form: `[true]` is read as `{"delta":true}`.
  // Arrays of zero or two elements do not fit it and end as a union mismatch rather than a length
  // failure. `range` can be a free object, so `{"a":1}` keeps its content, while the unknown key
  // `other` inside `full` is dropped. An object stays an object even when empty.
  check_cases<ClientSemanticTokensRequestOptions>({
      {R"({"full": {"delta": true, "other": 1}})", R"({"full":{"delta":true}})"},
      {R"({"full": {}})", R"({"full":{}})"},
      {R"({"full": [true]})", R"({"full":{"delta":true}})"},
      {R"({"full": []})",
       "data did not match any variant of untagged enum ClientSemanticTokensRequestOptionsFull"},
      {R"({"full": [true, false]})",
       "data did not match any variant of untagged enum ClientSemanticTokensRequestOptionsFull"},
      {R"({"full": {"delta": "yes"}})",
       "data did not match any variant of untagged enum ClientSemanticTokensRequestOptionsFull"},
      {R"({"range": {}})", R"({"range":{}})"},
      {R"({"range": {"a": 1}})", R"({"range":{"a":1}})"},
      {R"({"range": 0})",
       "data did not match any variant of untagged enum ClientSemanticTokensRequestOptionsRange"},
      {R"([null, null])", "{}"},
  });
  // Each input is paired with the position of the shape it must be read as: 0 carries a range, 1
  // has the text alone. Shape 0 is preferred when it fits. With a rangeLength of -1 or a range of
  // 5 it does not fit, and the change falls back to shape 1, where those keys are unknown and
  // ignored. Such input is therefore read as text without a range and does not fail.
  for (const auto &[input, kind] : std::initializer_list<std::pair<std::string_view, int>>{
           {R"({"text": "x"})", 1},
           {R"({"range": [[0,0],[0,1]], "text": "x"})", 0},
           {R"({"range": [[0,0],[0,1]], "text": "x", "rangeLength": 2})", 0},
           {R"([[[0,0],[0,1]], null, "x"])", 0},
           {R"(["x"])", 1},
           {R"({"text": "x", "rangeLength": -1, "range": [[0,0],[0,1]]})", 1},
           {R"({"text": "x", "range": 5})", 1},
       }) {
    Result<TextDocumentContentChangeEvent> event =
        read_json<TextDocumentContentChangeEvent>(Json::parse(input));
    // Stops before the value is used below, and prints the input because the loop gives the cases
    // no names.
    ASSERT_TRUE(event.ok()) << input;
    // The index is the position of the shape among the alternatives, so reordering them would
    // break these numbers.
    EXPECT_EQ(static_cast<int>(event->index()), kind) << input;
  }
  // Both shapes need `text`, so a range without it leaves no shape to fall back on.
  EXPECT_EQ(round_trip<TextDocumentContentChangeEvent>(R"({"range": [[0,0],[0,1]]})"),
            "data did not match any variant of untagged enum TextDocumentContentChangeEvent");
}

// Hosts share one object with their embedded members: the members are read in declaration
// order after the host's own fields, so the first failure named is the earliest member's.
TEST(CodecTest, EmbeddedMembers) {
  // The two members a position-based request needs, without the enclosing braces, so that a case
  // can wrap them into a message.
  const std::string at = R"("textDocument": {"uri": "file:///a.py"}, "position": [3, 4])";
  // Null tokens are dropped and unknown keys ignored. When a bad work-done token meets a missing
  // `textDocument`, the token is the failure reported. With `{}` the optional tokens pass and
  // `textDocument` is named. The token 3000000000 exceeds a signed 32-bit integer and matches no
  // shape. A position with three elements gets the wording that states the count, as values inside
  // such a shared object do here.
  check_cases<DefinitionParams>({
      {R"({"textDocument": {"uri": "file:///a.py"}, "position": {"line": 3, "character": 4}})",
       R"({"position":{"character":4,"line":3},"textDocument":{"uri":"file:///a.py"}})"},
      {R"({"textDocument": {"uri": "file:///a.py"}, "position": [3, 4], "workDoneToken": 7,
           "partialResultToken": "p", "unknown": [1]})",
       R"({"partialResultToken":"p","position":{"character":4,"line":3},)"
       R"("textDocument":{"uri":"file:///a.py"},"workDoneToken":7})"},
      {R"({"textDocument": {"uri": "file:///a.py"}, "position": [3, 4], "workDoneToken": null})",
       R"({"position":{"character":4,"line":3},"textDocument":{"uri":"file:///a.py"}})"},
      {R"({"textDocument": {"uri": "file:///a.py"}, "position": [3, 4], "workDoneToken": true})",
       "data did not match any variant of untagged enum ProgressToken"},
      {R"({"textDocument": {"uri": "file:///a.py"}, "position": [3, 4],
           "partialResultToken": 3000000000})",
       "data did not match any variant of untagged enum ProgressToken"},
      {R"({"workDoneToken": true, "position": [3, 4]})",
       "data did not match any variant of untagged enum ProgressToken"},
      {"{}", "missing field `textDocument`"},
      {R"({"textDocument": {"uri": "file:///a.py"}})", "missing field `position`"},
      {R"({"textDocument": {"uri": "file:///a.py"}, "position": [3, 4, 5]})",
       "invalid length 3, expected 2 elements in sequence"},
      {"[]", "invalid type: sequence, expected struct DefinitionParams"},
  });
  // `newName` is the host's own field and is named first for `{}`. With it present, the embedded
  // members are reached and `position` is the next gap.
  check_cases<RenameParams>({
      {"{}", "missing field `newName`"},
      {R"({"textDocument": {"uri": "file:///a.py"}, "newName": "n"})", "missing field `position`"},
      {"[]", "invalid type: sequence, expected struct RenameParams"},
  });
  // `textDocument` is supplied and the range is not, so the failure moves on to `range`. The
  // `position` in the text does not stand in for it.
  EXPECT_EQ(round_trip<CodeActionParams>("{" + at + "}"), "missing field `range`");
}

// Numeric and string enumerations are open: a value of the right type is kept even when it has no
// name here. What can fail is the type or the integer range.
TEST(CodecTest, Enumerations) {
  // 27 and 0 come back in place and in order. This list is optional, so null means absent, unlike
  // the list in the next group.
  check_cases<ClientSymbolKindOptions>({
      {R"({"valueSet": [1, 26, 27, 0]})", R"({"valueSet":[1,26,27,0]})"},
      {R"({"valueSet": null})", "{}"},
  });
  // The value set is required here, so null is reported as not being a sequence. The elements must
  // be integers that fit u32, and the first bad element ends the read.
  check_cases<ClientSymbolTagOptions>({
      {R"({"valueSet": [-1]})", "invalid value: integer `-1`, expected u32"},
      {R"({"valueSet": [1.0]})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"valueSet": ["1"]})", "invalid type: string \"1\", expected u32"},
      {R"({"valueSet": null})", "invalid type: null, expected a sequence"},
  });
  // Strings are compared and kept exactly. Different case, a trailing space and the empty string
  // all survive, so nothing may trim or normalise them.
  check_cases<ClientCodeActionKindOptions>({
      {R"({"valueSet": ["quickfix", "QuickFix", "quickfix ", "refactor.delete", ""]})",
       R"({"valueSet":["quickfix","QuickFix","quickfix ","refactor.delete",""]})"},
  });
  // The element type is checked although its value is open: 8 is refused because it is not a
  // string. A null list is the same as no list.
  check_cases<GeneralClientCapabilities>({
      {R"({"positionEncodings": ["utf-16", 8]})", "invalid type: integer `8`, expected a string"},
      {R"({"positionEncodings": null})", "{}"},
  });
  // `formats` is a required list, so null does not count as an empty or absent one.
  check_cases<SemanticTokensClientCapabilities>({
      {R"({"requests": {}, "tokenTypes": [], "tokenModifiers": [], "formats": null})",
       "invalid type: null, expected a sequence"},
  });
  // Array form in the order uri, language, version, text.
  Result<TextDocumentItem> item =
      read_json<TextDocumentItem>(Json::parse(R"(["file:///a.py", "pascal", 1, "x"])"));
  ASSERT_TRUE(item.ok());
  // The language is held as its text, so an identifier is carried through as written.
  EXPECT_EQ(item->language_id.value, "pascal");
  // Two positions in the name table hold an equal name, so a name by itself does not lead back to
  // a single position.
  EXPECT_EQ(LanguageKind::kNames[10], LanguageKind::kNames[36]);
}

// One structure that mixes open enumerations, unions, nested structures and lists, followed by the
// writing of tagged reports.
TEST(CodecTest, Diagnostics) {
  // Falsy values are not absent ones: the code 0 and the empty `tags` are kept, while null data is
  // dropped. The code "12" stays a string. `Severity` with a capital is an unknown key. The array
  // form has nine places with the message in the sixth, and a trailing optional may not be left
  // out, so eight elements fail. Inside related information `location` is checked before
  // `message`, so `{}` names the location.
  check_cases<Diagnostic>({
      {R"({"range": [[0,0],[0,1]], "message": "m", "code": 0, "severity": 5, "tags": [], "data": null})",
       R"({"code":0,"message":"m","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"severity":5,"tags":[]})"},
      {R"({"range": [[0,0],[0,1]], "message": "m", "code": "12"})",
       R"({"code":"12","message":"m","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}}})"},
      {R"({"range": [[0,0],[0,1]], "message": "m", "code": 2147483648})",
       "data did not match any variant of untagged enum Code"},
      {R"({"range": [[0,0],[0,1]], "message": null})",
       "data did not match any variant of untagged enum Message"},
      {R"({"range": [[0,0],[0,1]]})", "missing field `message`"},
      {"{}", "missing field `range`"},
      {R"({"range": [[0,0],[0,1]], "message": {"kind": "markdown", "value": "*m*"}, "Severity": 1})",
       R"({"message":{"kind":"markdown","value":"*m*"},"range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}}})"},
      {R"([[[0,0],[0,1]], null, null, null, null, "m", null, null])",
       "invalid length 8, expected struct Diagnostic with 9 elements"},
      {R"([[[0,0],[0,1]], null, null, null, null, "m", null, null, null, null])",
       "invalid length 10, expected fewer elements in array"},
      {R"({"range": [[0,0],[0,1]], "message": "m", "codeDescription": {}})",
       "missing field `href`"},
      {R"({"range": [[0,0],[0,1]], "message": "m", "codeDescription": []})",
       "invalid length 0, expected struct CodeDescription with 1 element"},
      {R"({"range": [[0,0],[0,1]], "message": "m", "relatedInformation": [{"message": "x"}]})",
       "missing field `location`"},
      {R"({"range": [[0,0],[0,1]], "message": "m", "relatedInformation": [{}]})",
       "missing field `location`"},
      {R"({"range": [[0,0],[0,1]], "message": "m",
           "relatedInformation": [{"location": ["file:///a.py", [[0,0],[0,1]]]}]})",
       "missing field `message`"},
      {R"({"range": [[0,0],[0,1]], "message": "m", "relatedInformation": {}})",
       "invalid type: map, expected a sequence"},
      {R"({"range": [[0,0],[0,1]], "message": "m", "relatedInformation": [3]})",
       "invalid type: integer `3`, expected struct DiagnosticRelatedInformation"},
      {R"({"range": [[0,0],[0,1]], "message": "m", "relatedInformation":
           [[["file:///a.py", [[0,0],[0,1]]]]]})",
       "invalid length 1, expected struct DiagnosticRelatedInformation with 2 elements"},
      {R"({"range": [[0,0],[0,1]], "message": "m", "codeDescription": 7})",
       "invalid type: integer `7`, expected struct CodeDescription"},
      {R"({"range": [[0,0],[0,1]], "message": "m", "codeDescription": null,
           "relatedInformation": null})",
       R"({"message":"m","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}}})"},
  });
  // A full report with no result id and no items.
  FullDocumentDiagnosticReport full{std::nullopt, {}};
  // The `kind` in the output was never set here; it comes from the type of the report. An empty
  // map of related documents is written as `{}`, since it was given, and the empty item list is
  // written as well.
  EXPECT_EQ(to_json(DocumentDiagnosticReport(
                        RelatedFullDocumentDiagnosticReport{full, RelatedDocuments{}}))
                .dump(),
            R"({"items":[],"kind":"full","relatedDocuments":{}})");
  // Here the related documents are left unset and the key is missing, in contrast to the empty map
  // above.
  EXPECT_EQ(to_json(DocumentDiagnosticReport(RelatedUnchangedDocumentDiagnosticReport{
                        UnchangedDocumentDiagnosticReport{"r"}}))
                .dump(),
            R"({"kind":"unchanged","resultId":"r"})");
}

// The widest structure read from an array in this group, with nineteen places, and several fields
// that accept more than one shape.
TEST(CodecTest, CompletionItems) {
  // A text edit that carries `range` as well as `insert` and `replace` is read as the range form,
  // and the other two keys are dropped as unknown. With `newText` alone neither form fits. A
  // markup `kind` may be any string, such as `rst`, but must be present. In a command, null
  // `arguments` vanish and an empty list stays. Nineteen elements are needed, so 18 and 20 both
  // fail. The final case has no repeat scan, so the last of each doubled key wins.
  check_cases<CompletionItem>({
      {R"({"label": "x"})", R"({"label":"x"})"},
      {"{}", "missing field `label`"},
      {R"({"label": null})", "invalid type: null, expected a string"},
      {R"({"label": "x", "kind": 26, "tags": [1, 7], "score": 3, "data": {"b": 1, "a": [null]}})",
       R"({"data":{"a":[null],"b":1},"kind":26,"label":"x","tags":[1,7]})"},
      {R"({"label": "x", "kind": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"label": "x", "kind": 0})", R"({"kind":0,"label":"x"})"},
      {R"({"label": "x", "kind": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"label": "x", "kind": "1"})", "invalid type: string \"1\", expected u32"},
      {R"({"label": "x", "tags": null, "data": null, "insertTextFormat": 7})",
       R"({"insertTextFormat":7,"label":"x"})"},
      {R"({"label": "x", "documentation": "d"})", R"({"documentation":"d","label":"x"})"},
      {R"({"label": "x", "textEdit": {"newText": "y", "insert": [[0,0],[0,1]], "replace": [[0,0],[0,2]]}})",
       R"({"label":"x","textEdit":{"insert":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"newText":"y","replace":{"end":{"character":2,"line":0},"start":{"character":0,"line":0}}}})"},
      {R"({"label": "x", "labelDetails": {}})", R"({"label":"x","labelDetails":{}})"},
      {R"({"label": "x", "command": ["t", null, "c", null]})",
       R"({"command":{"command":"c","title":"t"},"label":"x"})"},
      {R"({"label": "x", "command": {}})", "missing field `title`"},
      {"7", "invalid type: integer `7`, expected struct CompletionItem"},
      {R"({"label": "x", "tags": 1})", "invalid type: integer `1`, expected a sequence"},
      {R"({"label": "x", "documentation": {"kind": "rst", "value": "v"}})",
       R"({"documentation":{"kind":"rst","value":"v"},"label":"x"})"},
      {R"({"label": "x", "documentation": {"value": "v"}})",
       "data did not match any variant of untagged enum Documentation"},
      {R"({"label": "x", "textEdit": {"range": [[0,0],[0,1]], "newText": "y", "insert": [[0,0],[0,1]], "replace": [[0,0],[0,1]]}})",
       R"({"label":"x","textEdit":{"newText":"y","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}}}})"},
      {R"({"label": "x", "textEdit": {"newText": "y"}})",
       "data did not match any variant of untagged enum CompletionItemTextEdit"},
      {R"({"label": "x", "command": {"title": "t"}})", "missing field `command`"},
      {R"({"label": "x", "command": {"title": "t", "command": "c", "arguments": []}})",
       R"({"command":{"arguments":[],"command":"c","title":"t"},"label":"x"})"},
      {R"({"label": "x", "command": {"title": "t", "command": "c", "arguments": null}})",
       R"({"command":{"command":"c","title":"t"},"label":"x"})"},
      {R"({"label": "x", "additionalTextEdits": [{"newText": "y"}]})", "missing field `range`"},
      {R"({"label": "x", "additionalTextEdits": [{"range": [[0,0],[0,1]], "newText": null}]})",
       "invalid type: null, expected a string"},
      {R"(["x",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
       R"({"label":"x"})"},
      {R"(["x",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 18, expected struct CompletionItem with 19 elements"},
      {R"(["x",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 20, expected fewer elements in array"},
      {R"({"label": "x", "label": "y", "kind": 3, "kind": 4})", R"({"kind":4,"label":"y"})"},
  });
  // Written through the response union, the list adds no tag of its own. The false flag and the
  // empty items are written, and the two unset members are not.
  CompletionList list{false, std::nullopt, std::nullopt, {}};
  EXPECT_EQ(to_json(CompletionResponse(list)).dump(), R"({"isIncomplete":false,"items":[]})");
}

// Fills the three optional parts of an edit and checks the order of entries and which empty
// members are written.
TEST(CodecTest, WorkspaceEdits) {
  // With nothing set the edit is an empty object, without nulls for its parts.
  EXPECT_EQ(to_json(WorkspaceEdit{}).dump(), "{}");
  WorkspaceEdit edit;
  // The map must exist before the assignments below dereference it.
  edit.changes.emplace();
  (*edit.changes)[*Url::parse("file:///p/b.py")] = {TextEdit{Range{}, "2"}, TextEdit{Range{}, "1"}};
  (*edit.changes)[*Url::parse("file:///p/a.py")] = {};
  (*edit.changes)[*Url::parse("file:///p/B.py")] = {};
  // Three different kinds of change in one list, whose order must survive because the checks below
  // go by index. The first names its file without a version. The second passes empty options and
  // the third passes none, to compare how the two are written.
  edit.document_changes = std::vector<DocumentChange>{
      TextDocumentEdit{OptionalVersionedTextDocumentIdentifier{*Url::parse("file:///p/a.py")},
                       {Edit(AnnotatedTextEdit{Range{}, "x", "id"}),
                        Edit(SnippetTextEdit{Range{}, StringValue{"$0"}})}},
      CreateFile{*Url::parse("file:///p/c.py"), CreateFileOptions{}},
      DeleteFile{*Url::parse("file:///p/d.py"), std::nullopt, "id"},
  };
  // The id matches the one used by the annotated edit and by the file deletion above.
  edit.change_annotations = ChangeAnnotations{{"id", ChangeAnnotation{"l", false}}};
  const Json written = to_json(edit);
  // Gathers the keys in the order they are written. It is byte order and not the order of
  // insertion: the files went in as b, a, B and come out as B, a, b, because upper case sorts
  // before lower case.
  std::vector<std::string> keys;
  for (const auto &[key, value] : written["changes"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"file:///p/B.py", "file:///p/a.py", "file:///p/b.py"}));
  // Within one file the edits keep their given order. "2" was put in first and stays first, even
  // though both edits have the same range.
  EXPECT_EQ(written["changes"]["file:///p/b.py"][0]["newText"], "2");
  // An exception to the dropping of unset members: a missing version is written as an explicit
  // null.
  EXPECT_EQ(written["documentChanges"][0]["textDocument"].dump(),
            R"({"uri":"file:///p/a.py","version":null})");
  // The writer adds the `kind` of the snippet; the value was built from its text alone.
  EXPECT_EQ(written["documentChanges"][0]["edits"][1]["snippet"].dump(),
            R"({"kind":"snippet","value":"$0"})");
  // Empty options were given, so they appear as `{}`. The `kind` again comes from the type of the
  // change.
  EXPECT_EQ(written["documentChanges"][1].dump(),
            R"({"kind":"create","options":{},"uri":"file:///p/c.py"})");
  // Options that were not given leave no key, while the annotation id is written.
  EXPECT_EQ(written["documentChanges"][2].dump(),
            R"({"annotationId":"id","kind":"delete","uri":"file:///p/d.py"})");
  // The false flag is written out and not treated as absent.
  EXPECT_EQ(written["changeAnnotations"].dump(),
            R"({"id":{"label":"l","needsConfirmation":false}})");
  // An edit may be given as a pair of range and text. With the text alone it is the range that is
  // named as missing.
  check_cases<TextEdit>({
      {R"({"newText": "x"})", "missing field `range`"},
      {R"([[[0,0],[0,1]], "x"])",
       R"({"newText":"x","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}}})"},
      {R"([[[0,0],[0,1]]])", "invalid length 1, expected struct TextEdit with 2 elements"},
  });
}

// Items that travel to the client and come back, renamed files, and symbols whose children are
// nested in themselves.
TEST(CodecTest, HierarchyItems) {
  // The kind 99 has no name but is kept. Null `detail`, `data` and `tags` are dropped, while given
  // data comes back whole. In the array form eight elements are required, including the trailing
  // optional `data`: seven fail even though that place could have held null.
  check_cases<CallHierarchyItem>({
      {R"({"name": "f", "kind": 99, "uri": "file:///a", "range": [[0,0],[0,1]], "selectionRange": [[0,0],[0,1]], "detail": null, "x": 1})",
       R"({"kind":99,"name":"f","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"selectionRange":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"uri":"file:///a"})"},
      {R"({"name": "f", "uri": "file:///a", "range": [[0,0],[0,1]], "selectionRange": [[0,0],[0,1]]})",
       "missing field `kind`"},
      {R"(["f", 12, null, null, "file:///a", [[0,0],[0,1]], [[0,0],[0,1]]])",
       "invalid length 7, expected struct CallHierarchyItem with 8 elements"},
      {R"(["f", 12, null, null, "file:///a", [[0,0],[0,1]], [[0,0],[0,1]], null, 1])",
       "invalid length 9, expected fewer elements in array"},
      {R"({"name": "f", "kind": 1, "uri": "file:///a", "range": [[0,0],[0,1]], "selectionRange": [[0,0],[0,1]], "data": null, "tags": null})",
       R"({"kind":1,"name":"f","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"selectionRange":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"uri":"file:///a"})"},
      {R"({"name": "f", "kind": 1, "uri": "file:///a", "range": [[0,0],[0,1]], "selectionRange": [[0,0],[0,1]], "data": {"k": [1]}, "tags": [1]})",
       R"({"data":{"k":[1]},"kind":1,"name":"f","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"selectionRange":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"tags":[1],"uri":"file:///a"})"},
      {"7", "invalid type: integer `7`, expected struct CallHierarchyItem"},
  });
  // The name is the first field checked, and the empty array is reported against the full count of
  // eight.
  check_cases<TypeHierarchyItem>({
      {R"({"kind": 1, "uri": "file:///a", "range": [[0,0],[0,1]], "selectionRange": [[0,0],[0,1]]})",
       "missing field `name`"},
      {"[]", "invalid length 0, expected struct TypeHierarchyItem with 8 elements"},
  });
  // The last case mixes an object and a pair in one list and writes both as objects. `oldUri`
  // comes first in the pair and is also the first to be checked. A bare string in the list is
  // refused as not being a structure, and a relative path is refused by the URL parser.
  check_cases<RenameFilesParams>({
      {R"({"files": [{"oldUri": "file:///a"}]})", "missing field `newUri`"},
      {R"({"files": [["file:///a"]]})",
       "invalid length 1, expected struct FileRename with 2 elements"},
      {R"({"files": [["file:///a", "file:///b", "file:///c"]]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"files": {}})", "invalid type: map, expected a sequence"},
      {R"({"files": ["file:///a"]})",
       "invalid type: string \"file:///a\", expected struct FileRename"},
      {R"({"files": [{"newUri": "file:///b"}]})", "missing field `oldUri`"},
      {R"({"files": [{"oldUri": "a.py", "newUri": "file:///b"}]})",
       "relative URL without a base: \"a.py\""},
      {R"({"files": [{"oldUri": "file:///a", "newUri": "file:///b", "x": 1}, ["file:///c", "file:///d"]]})",
       R"({"files":[{"newUri":"file:///b","oldUri":"file:///a"},{"newUri":"file:///d","oldUri":"file:///c"}]})"},
  });
  // The location is given in its short form, a uri without a range, and is written without a
  // `range` key. The class kind becomes the number 5.
  WorkspaceSymbol symbol{"s", SymbolKind::Class, std::nullopt, std::nullopt,
                         WorkspaceSymbolLocation(LocationUriOnly{*Url::parse("file:///a")})};
  EXPECT_EQ(to_json(symbol).dump(), R"({"kind":5,"location":{"uri":"file:///a"},"name":"s"})");
  // The members left out of the braces take their defaults, so the children are unset until the
  // next statement.
  DocumentSymbol parent{"p", std::nullopt, SymbolKind::Class};
  parent.children =
      std::vector<DocumentSymbol>{DocumentSymbol{"c", std::nullopt, SymbolKind::Method}};
  // Children are written by the same rules as their parent. The leaf has no `children` key at all,
  // where an empty list would have produced one.
  const Json tree = to_json(parent);
  EXPECT_EQ(tree["children"][0]["kind"], 6);
  EXPECT_FALSE(tree["children"][0].contains("children"));
}

// Most providers here may be a flag or a set of options. Each is given a value that is false or
// empty, to show that it is still written because it was set.
TEST(CodecTest, ServerCapabilities) {
  EXPECT_EQ(to_json(ServerCapabilitiesWithTypeHierarchy{}).dump(), "{}");
  ServerCapabilitiesWithTypeHierarchy caps;
  // A reference into `caps`, so the providers set through it are part of what is written at the
  // end.
  ServerCapabilities &c = caps.capabilities;
  // A provider set to false is not the same as one left unset: it must appear in the output as
  // false.
  c.hover_provider = HoverProvider(false);
  c.color_provider = ColorProvider(WorkDoneProgressOptions{});
  // Unlike other empty options this one does not become `{}`: its document selector is written as
  // null when there is none.
  c.folding_range_provider = FoldingRangeProvider(StaticTextDocumentRegistrationOptions{});
  c.code_action_provider = CodeActionProvider(CodeActionOptions{std::vector<CodeActionKind>{}});
  c.diagnostic_provider = DiagnosticProvider(DiagnosticOptions{std::nullopt, false, false});
  // `range` is an empty object and `full` a structure with nothing set. Both must come out as `{}`
  // and not as true or as missing keys.
  c.semantic_tokens_provider = SemanticTokensProvider(SemanticTokensOptions{
      SemanticTokensLegend{{"a"}, {}}, SemanticTokensOptionsRange(LspObject{}),
      Full(SemanticTokensFullDelta{})});
  c.moniker_provider = MonikerProvider(MonikerRegistrationOptions{});
  // Sets the embedded provider to an object, and the next statement sets the wrapper's own member
  // of the same name to false. Both aim at one key, `typeHierarchyProvider`, and the check below
  // expects the wrapper's false to win.
  c.type_hierarchy_provider = TypeHierarchyProvider(WorkDoneProgressOptions{});
  caps.type_hierarchy_provider = false;
  // This alternative is written as a bare number, 2 for incremental, and not as an object.
  c.text_document_sync = TextDocumentSync(TextDocumentSyncKind::Incremental);
  TextDocumentFilterLanguage python{"python"};
  // The base of the pattern is given as a whole folder rather than a uri, so the output has an
  // object with name and uri under `baseUri`.
  python.pattern = GlobPattern(
      RelativePattern{BaseUri(WorkspaceFolder{*Url::parse("file:///w"), "w"}), "**/*.py"});
  // The first member, left empty, must add no key beside the selector.
  c.declaration_provider = DeclarationProvider(StaticTextDocumentRegistrationOptions{
      std::nullopt, TextDocumentRegistrationOptions{std::vector<DocumentFilter>{python}}});
  // A selector that names cells but no notebook, so that the notebook key has to be missing from
  // the output.
  NotebookDocumentSyncOptions notebooks{{NotebookSelector(
      NotebookSelectorWithCells{std::nullopt, {NotebookCellLanguage{"python"}}})}};
  c.notebook_document_sync = NotebookDocumentSync(notebooks);
  // Writes the wrapper and not `c`, since only the wrapper holds the overriding type hierarchy
  // value.
  const Json written = to_json(caps);
  EXPECT_EQ(written["hoverProvider"], false);
  EXPECT_EQ(written["colorProvider"].dump(), "{}");
  EXPECT_EQ(written["foldingRangeProvider"].dump(), R"({"documentSelector":null})");
  EXPECT_EQ(written["codeActionProvider"].dump(), R"({"codeActionKinds":[]})");
  EXPECT_EQ(written["diagnosticProvider"].dump(),
            R"({"interFileDependencies":false,"workspaceDiagnostics":false})");
  EXPECT_EQ(written["semanticTokensProvider"].dump(),
            R"({"full":{},"legend":{"tokenModifiers":[],"tokenTypes":["a"]},"range":{}})");
  EXPECT_EQ(written["monikerProvider"].dump(), R"({"documentSelector":null})");
  // The wrapper's value, and not the empty options stored in the embedded capabilities.
  EXPECT_EQ(written["typeHierarchyProvider"], false);
  EXPECT_EQ(written["textDocumentSync"], 2);
  EXPECT_EQ(
      written["declarationProvider"].dump(),
      R"({"documentSelector":[{"language":"python","pattern":{"baseUri":{"name":"w","uri":"file:///w"},"pattern":"**/*.py"}}]})");
  EXPECT_EQ(written["notebookDocumentSync"].dump(),
            R"({"notebookSelector":[{"cells":[{"language":"python"}]}]})");
  // The `kind` is added by the writer, and the two unset members before the percentage are left
  // out.
  EXPECT_EQ(to_json(WorkDoneProgressReport{std::nullopt, std::nullopt, 40}).dump(),
            R"({"kind":"report","percentage":40})");
  // The cast makes a combined value from a number. It is written as that number, 7, with no need
  // for a single name.
  FileSystemWatcher watcher{GlobPattern(std::string("**/*.py")), static_cast<WatchKind>(7)};
  EXPECT_EQ(to_json(watcher).dump(), R"({"globPattern":"**/*.py","kind":7})");
  // Clearing the kind removes the key; no substitute value is written for it.
  watcher.kind.reset();
  EXPECT_EQ(to_json(watcher).dump(), R"({"globPattern":"**/*.py"})");
  // The flag forms of the same two members that were objects above: here they are written as true,
  // so the chosen alternative decides the shape.
  ServerCapabilities tokens;
  tokens.semantic_tokens_provider = SemanticTokensProvider(SemanticTokensOptions{
      SemanticTokensLegend{{"a"}, {"b"}}, SemanticTokensOptionsRange(true), Full(true)});
  EXPECT_EQ(to_json(tokens).dump(),
            R"({"semanticTokensProvider":{"full":true,"legend":{"tokenModifiers":["b"],)"
            R"("tokenTypes":["a"]},"range":true}})");
}

// The first request of a session, where null, absent and wrongly typed members need three
// different outcomes.
TEST(CodecTest, InitializeParams) {
  // A failure inside a union hides its cause: a folder with the uri `dir` gives a union mismatch,
  // while the same text in `rootUri` gives the URL failure. The order matters as well. With a bad
  // `trace` and bad folders the trace is named, because the folders belong to an embedded member
  // read later. A null `capabilities` is refused, since the member is required, and its array form
  // needs six elements.
  check_cases<InitializeParams>({
      {"{}", "missing field `capabilities`"},
      {R"({"capabilities": null})", "invalid type: null, expected struct ClientCapabilities"},
      {R"({"capabilities": {}, "processId": 3000000000})",
       "invalid value: integer `3000000000`, expected i32"},
      {R"({"capabilities": {}, "rootUri": "dir"})", "relative URL without a base: \"dir\""},
      {R"({"capabilities": {}, "rootPath": 5})",
       "data did not match any variant of untagged enum RootPath"},
      {R"({"capabilities": {}, "workspaceFolders": [{"uri": "dir", "name": "d"}]})",
       "data did not match any variant of untagged enum WorkspaceFolders"},
      {R"({"capabilities": {}, "workspaceFolders": "x"})",
       "data did not match any variant of untagged enum WorkspaceFolders"},
      {R"({"capabilities": {}, "trace": true})", "invalid type: boolean `true`, expected a string"},
      {R"({"capabilities": {}, "workDoneToken": true})",
       "data did not match any variant of untagged enum ProgressToken"},
      {R"({"capabilities": {}, "trace": 5, "workspaceFolders": 7})",
       "invalid type: integer `5`, expected a string"},
      {R"({"capabilities": null, "locale": 1})",
       "invalid type: null, expected struct ClientCapabilities"},
      {R"({"capabilities": {}, "clientInfo": ["x"]})",
       "invalid length 1, expected struct ClientInfo with 2 elements"},
      {R"({"capabilities": [null, null, null, null, null]})",
       "invalid length 5, expected struct ClientCapabilities with 6 elements"},
      {"[]", "invalid type: sequence, expected struct InitializeParams"},
  });
  // Six nulls make valid, empty capabilities. The other members mix null, array and plain values
  // to test how each is stored.
  Result<InitializeParams> params = read_json<InitializeParams>(Json::parse(
      R"({"capabilities": [null, null, null, null, null, null], "rootPath": null, "processId": null,
          "workspaceFolders": [["file:///w", "w"]], "initializationOptions": [1], "trace": "verbose"})"));
  // Ends the test before the value is used, and prints the failure text to show which member was
  // refused.
  ASSERT_TRUE(params.ok()) << params.error().message();
  // A null root path is stored as a value of its own, so it can be told apart from a path that was
  // not sent. The bare request below shows the other state.
  EXPECT_EQ(params->root_path, RootPath(std::monostate{}));
  // For the process id and the root uri there is no such distinction: null and absent both give an
  // empty optional.
  EXPECT_FALSE(params->process_id.has_value());
  EXPECT_FALSE(params->root_uri.has_value());
  // Alternative 0 is the list of folders. The folder was given as a pair of uri and name.
  const auto &folders = std::get<0>(*params->workspace_folders_initialize_params.workspace_folders);
  EXPECT_EQ(folders.at(0).name, "w");
  // The options are opaque and kept as the JSON that was sent.
  EXPECT_EQ(params->initialization_options, Json::parse("[1]"));
  // The smallest accepted request, with empty capabilities and nothing else.
  Result<InitializeParams> bare =
      read_json<InitializeParams>(Json::parse(R"({"capabilities": {}})"));
  ASSERT_TRUE(bare.ok());
  // Empty here, where an explicit null above gave a value.
  EXPECT_FALSE(bare->root_path.has_value());
  EXPECT_FALSE(bare->workspace_folders_initialize_params.workspace_folders.has_value());
}

// Deeply nested optional structures. The cases with two bad members fix which one is reported.
TEST(CodecTest, ClientCapabilities) {
  // Key names are case-sensitive, so `Hover` is ignored even with a bad value. The order of the
  // fields, not that of the text, decides the failure: `completion` is named although the bad
  // `hover` comes first. Publish diagnostics has no array form, while folding range and rename do.
  // In `tagSupport` the outer array is itself the array form of a structure with one field, so its
  // two elements are one too many.
  check_cases<TextDocumentClientCapabilities>({
      {R"({"Hover": 1, "completion": null})", "{}"},
      {R"({"completion": true})",
       "invalid type: boolean `true`, expected struct CompletionClientCapabilities"},
      {R"({"hover": "x", "completion": 5})",
       "invalid type: integer `5`, expected struct CompletionClientCapabilities"},
      {R"({"publishDiagnostics": [true]})",
       "invalid type: sequence, expected struct PublishDiagnosticsClientCapabilities"},
      {R"({"publishDiagnostics": {"versionSupport": 1, "dataSupport": "x"}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"diagnostic": {"relatedInformation": 1, "tagSupport": 2}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"diagnostic": {"tagSupport": [[1, 2], [1]]}})",
       "invalid length 2, expected 1 element in sequence"},
      {R"({"diagnostic": {"tagSupport": []}})",
       "invalid length 0, expected struct ClientDiagnosticsTagOptions with 1 element"},
      {R"({"diagnostic": {"tagSupport": {}}})", "missing field `valueSet`"},
      {R"({"completion": {"insertTextMode": 3}})", R"({"completion":{"insertTextMode":3}})"},
      {R"({"completion": {"completionItem": {"tagSupport": {"valueSet": null}}}})",
       "invalid type: null, expected a sequence"},
      {R"({"semanticTokens": {"requests": {}, "tokenTypes": [], "tokenModifiers": []}})",
       "missing field `formats`"},
      {R"({"semanticTokens": {"requests": {}, "tokenModifiers": []}})",
       "missing field `tokenTypes`"},
      {R"({"semanticTokens": {"requests": null, "tokenTypes": [], "tokenModifiers": [], "formats": []}})",
       "invalid type: null, expected struct ClientSemanticTokensRequestOptions"},
      {R"({"foldingRange": [true, 5000, false, null, null, 1]})",
       "invalid length 6, expected fewer elements in array"},
      {R"({"rename": [true, false, 1, null]})",
       R"({"rename":{"dynamicRegistration":true,"prepareSupport":false,"prepareSupportDefaultBehavior":1}})"},
      {R"({"codeAction": {"codeActionLiteralSupport": {"codeActionKind": null}}})",
       "invalid type: null, expected struct ClientCodeActionKindOptions"},
  });
  // `applyEdit` is checked before `workspaceFolders`, whatever their order in the text. The
  // handling `Undo` keeps its capital, since strings are not matched against known names. Fifteen
  // nulls are one short of the sixteen places.
  check_cases<WorkspaceClientCapabilities>({
      {R"({"workspaceFolders": 1, "applyEdit": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"workspaceEdit": {"resourceOperations": ["create", 1]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"workspaceEdit": {"failureHandling": "Undo"}})",
       R"({"workspaceEdit":{"failureHandling":"Undo"}})"},
      {R"({"symbol": {"resolveSupport": {}}})", "missing field `properties`"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 15, expected struct WorkspaceClientCapabilities with 16 elements"},
  });
  // Synchronization is required once the notebook capabilities are given, so in the array form a
  // null in its place is refused. The window array has places for three members, and its nulls are
  // dropped on writing.
  check_cases<ClientCapabilities>({
      {R"({"notebookDocument": {}})", "missing field `synchronization`"},
      {R"({"notebookDocument": [null]})",
       "invalid type: null, expected struct NotebookDocumentSyncClientCapabilities"},
      {R"({"window": [true, null, null]})", R"({"window":{"workDoneProgress":true}})"},
      {R"({"general": "x"})",
       "invalid type: string \"x\", expected struct GeneralClientCapabilities"},
  });
}

// The text-document and workspace capabilities in their array form, and the option structures
// nested in completion, hover and signature help, whose failures end the whole read unchanged.
TEST(CodecTest, CapabilityArraysAndNestedOptions) {
  // The three long arrays hold 32, 31 and 33 nulls, exactly right, one short and one over. Adding
  // a capability changes the count and so these texts. The insert mode is an open u32: 0 is kept,
  // while -1, 4294967296 and 1.5 are refused. A completion array of six is enough for its
  // structure, but an item options array with one element falls short of ten. Lists of formats
  // keep unknown names such as `html`.
  check_cases<TextDocumentClientCapabilities>({
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"
       "null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "{}"},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"
       "null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "invalid length 31, expected struct TextDocumentClientCapabilities with 32 elements"},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"
       "null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "invalid length 33, expected fewer elements in array"},
      {R"({"completion": {"insertTextMode": 1}})", R"({"completion":{"insertTextMode":1}})"},
      {R"({"completion": {"insertTextMode": 0}})", R"({"completion":{"insertTextMode":0}})"},
      {R"({"completion": {"insertTextMode": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"completion": {"insertTextMode": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"completion": {"insertTextMode": 1.5}})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"completion": {"insertTextMode": "1"}})", "invalid type: string \"1\", expected u32"},
      {R"({"completion": {"completionItem": {"tagSupport": {}}}})", "missing field `valueSet`"},
      {R"({"completion": {"completionItem": {"tagSupport": {"valueSet": [1, 2]}}}})",
       R"({"completion":{"completionItem":{"tagSupport":{"valueSet":[1,2]}}}})"},
      {R"({"completion": {"completionItem": {"resolveSupport": {}}}})",
       "missing field `properties`"},
      {R"({"completion": {"completionItem": {"insertTextModeSupport": {"valueSet": []}}}})",
       R"({"completion":{"completionItem":{"insertTextModeSupport":{"valueSet":[]}}}})"},
      {R"({"completion": {"completionItemKind": {"valueSet": [1, 25, 26, 0]}}})",
       R"({"completion":{"completionItemKind":{"valueSet":[1,25,26,0]}}})"},
      {R"({"completion": {"completionItem": [true]}})",
       "invalid length 1, expected struct ClientCompletionItemOptions with 10 elements"},
      {R"({"completion": [true, null, null, null, null, null]})",
       R"({"completion":{"dynamicRegistration":true}})"},
      {R"({"hover": {"contentFormat": ["markdown", "plaintext", "html"]}})",
       R"({"hover":{"contentFormat":["markdown","plaintext","html"]}})"},
      {R"({"hover": {"contentFormat": [1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"hover": {"contentFormat": "markdown"}})",
       "invalid type: string \"markdown\", expected a sequence"},
      {R"({"signatureHelp": {"signatureInformation": {"parameterInformation": {"labelOffsetSupport": "x"}}}})",
       "invalid type: string \"x\", expected a boolean"},
  });
  // Sixteen places, tested with the exact count and one on either side. Resource operations are a
  // plain list: the unknown `move` and the second `create` both stay, in order. A null
  // `resolveSupport` is dropped but leaves its parent behind as an empty object. The string "true"
  // is not accepted as a boolean.
  check_cases<WorkspaceClientCapabilities>({
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]", "{}"},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "invalid length 15, expected struct WorkspaceClientCapabilities with 16 elements"},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "invalid length 17, expected fewer elements in array"},
      {R"({"workspaceEdit": {"resourceOperations": ["create", "rename", "delete", "move", "create"]}})",
       R"({"workspaceEdit":{"resourceOperations":["create","rename","delete","move","create"]}})"},
      {R"({"workspaceEdit": {"resourceOperations": "create"}})",
       "invalid type: string \"create\", expected a sequence"},
      {R"({"workspaceEdit": {"failureHandling": 2}})",
       "invalid type: integer `2`, expected a string"},
      {R"({"symbol": {"resolveSupport": null}})", R"({"symbol":{}})"},
      {R"({"symbol": {"resolveSupport": {"properties": []}}})",
       R"({"symbol":{"resolveSupport":{"properties":[]}}})"},
      {R"({"configuration": "true"})", "invalid type: string \"true\", expected a boolean"},
  });
}

} // namespace
} // namespace torvane::lsp_types
