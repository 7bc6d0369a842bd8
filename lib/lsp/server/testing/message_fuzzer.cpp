// Fuzzes a real `torvane lsp` process with messages for a while and fails unless it answers
// every request and stays up:
//
//   lsp_message_fuzzer [--seconds N] [--seed S] [--messages N] [--timeout-ms N]
//                      [--server-log FILE] TORVANE
//
// After the handshake on a small project it sends, until the time or message count is used up,
// requests and notifications of the real methods (and junk ones) whose parameters are built
// from valid shapes and then mutated (wrong types, positions out of range, unknown and odd
// URIs, texts with lone surrogates, NUL, bytes that are not UTF-8), responses to the server's
// own requests, and frames whose body is no message. Every frame is whole: a frame whose end is
// lost ends a session by design. At the end "shutdown" and "exit" must end the server with
// status 0.
//
// The messages depend only on the seed (printed first; --seed, or TORVANE_LSP_FUZZ_SEED, picks
// it), so a failure reproduces with the same seed, and --messages bisects it. On failure the
// culprit, the last messages, the server's standard error and the whole transcript (written to
// a file) are printed.

#include "lib/lsp/server/testing/server_process.h"
#include "util/lock.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace torvane::lsp::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Filled by main() and then only read. The run ends at whichever of `seconds` and `max_messages`
// is reached first, so the SIZE_MAX default leaves the clock in charge. `seed` is optional so that
// a given seed of 0 differs from no seed at all.
struct Options {
  std::string torvane;
  double seconds = 60;
  std::optional<uint64_t> seed;
  size_t max_messages = SIZE_MAX;
  Millis request_timeout{30000};
  // Where the server's standard error goes at the end (with --server-log; on a failure it goes
  // beside the transcript without it).
  std::string server_log;
};

// Markers in generated strings, replaced in the written body: escapes of lone surrogates and
// raw bytes that are not UTF-8, which a JSON value cannot hold.
constexpr std::pair<std::string_view, std::string_view> kMarkers[] = {
    {R"(\u0001H)", R"(\ud800)"},
    {R"(\u0001L)", R"(\udfff)"},
    {R"(\u0001B)", "\xff"},
    {R"(\u0001C)", "\xc3"},
    {R"(\u0001S)", "\xed\xa0\x80"},
    {R"(\u0001O)", "\xc0\xaf"},
    // Whole strings standing for numbers no JSON value of ours holds.
    {R"("\u0001N")", "1e999"},
    {R"("\u0001D")", "123456789012345678901234567890"},
    {R"("\u0001E")", "-0.0e-9999"},
};

std::string with_markers_replaced(std::string text) {
  for (const auto &[marker, bytes] : kMarkers) {
    for (size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + bytes.size()))
      text.replace(at, marker.size(), bytes);
  }
  return text;
}

// Gives one line of printable ASCII whatever the input: a newline becomes \x0a and a backslash
// \x5c, so an escape can't be confused with text that looks like one. `limit` counts input bytes,
// not output characters, and the note at the end gives the full input size.
std::string escaped(std::string_view bytes, size_t limit = 2000) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  if (bytes.size() > limit) out += fmt::format("... ({} bytes)", bytes.size());
  return out;
}

// "shutdown" must stay out of this list, since it would end the session in mid-run; go() sends it
// last. "initialize" is here on purpose as a second one after the handshake. pick_of() draws by
// index, so adding or moving an entry changes the messages a given seed produces.
const char *const kRequestMethods[] = {
    "textDocument/hover",
    "textDocument/definition",
    "textDocument/declaration",
    "textDocument/typeDefinition",
    "textDocument/implementation",
    "textDocument/documentHighlight",
    "textDocument/references",
    "textDocument/prepareRename",
    "textDocument/rename",
    "textDocument/completion",
    "completionItem/resolve",
    "textDocument/signatureHelp",
    "textDocument/documentSymbol",
    "textDocument/inlayHint",
    "textDocument/semanticTokens/full",
    "textDocument/semanticTokens/range",
    "textDocument/foldingRange",
    "textDocument/selectionRange",
    "textDocument/codeAction",
    "textDocument/codeLens",
    "textDocument/diagnostic",
    "textDocument/prepareCallHierarchy",
    "callHierarchy/incomingCalls",
    "callHierarchy/outgoingCalls",
    "textDocument/prepareTypeHierarchy",
    "typeHierarchy/supertypes",
    "typeHierarchy/subtypes",
    "workspace/symbol",
    "workspace/willRenameFiles",
    "workspace/executeCommand",
    "workspace/diagnostic",
    "textDocument/formatting",
    "types/provide-type",
    "torvane/textDocument/overrideCodeLens",
    "torvane/textDocument/typeErrorDisplayStatus",
    "torvane/textDocument/docstringRanges",
    "testing/continueRecheck",
    "initialize",
};

// "exit" must stay out for the same reason as "shutdown" above: check() takes an ended server for
// a failure, even with status 0. These get no id and so no entry among the outstanding requests.
const char *const kNotificationMethods[] = {
    "textDocument/didOpen",
    "textDocument/didChange",
    "textDocument/didClose",
    "textDocument/didSave",
    "notebookDocument/didOpen",
    "notebookDocument/didChange",
    "notebookDocument/didClose",
    "notebookDocument/didSave",
    "workspace/didChangeWatchedFiles",
    "workspace/didChangeWorkspaceFolders",
    "workspace/didChangeConfiguration",
    "$/cancelRequest",
    "$/setTrace",
    "initialized",
    "window/workDoneProgress/cancel",
};

// Whole programs, half-typed lines and plain syntax errors. Some end without a newline, so
// python_text() can glue the next piece onto them: "thing(" followed by "import os" gives
// "thing(import os".
const char *const kPython[] = {
    "import os\nx: int = 'a'\n",
    "class A:\n    def f(self, y: int) -> str:\n        return str(y)\n\nA().f(1)\n",
    "def f(x):\n    return x.\n",
    "from pkg.mod import thing\nthing(",
    "from . import nothing\nimport pkg.mod as m\nm.thing().",
    "@dataclass\nclass P:\n    x: int\n    y: 'P | None' = None\n",
    "match x:\n    case [1, *rest]:\n        pass\n    case {'k': v}:\n        pass\n",
    "async def g():\n    async with a as b:\n        yield await b\n",
    "f'{x!r:>{width}}' \\\n  + rb'\\x00'\n",
    "lambda *a, **k: (yield)\n",
    "if True:\n\tx = 1\n        y = 2\n",
    "def (((((\n",
    "x = [i for i in range(10) if i] # type: ignore\nreveal_type(x)\n",
    "from typing import TypedDict, Protocol, overload\nclass T(TypedDict):\n    a: int\n",
    "class C(metaclass=M, **kw): ...\n",
    "print(greet('x'), undefined_name)\n",
    "import os, sys, unused_module\nfrom typing import cast\ny = cast(int, 1)\n",
    "class Base:\n    def m(self) -> int: ...\nclass Child(Base):\n    def m(self) -> str: ...\n",
    "from abc import ABC, abstractmethod\nclass K(ABC):\n    @abstractmethod\n    def f(self): "
    "...\nK()\n",
    "def long_function(a, b, c):\n    t = a + b\n    u = t * c\n    return u if u else t\n",
    "s = '\xf0\x9f\x98\x80\xf0\x9f\x98\x80' + \"\xe4\xb8\xad\xe6\x96\x87\"; s.\n",
    "from typing import Generic, TypeVar\nT = TypeVar('T')\nclass Box(Generic[T]):\n    v: "
    "T\nBox[int]().v.\n",
    "@overload\ndef o(x: int) -> int: ...\n@overload\ndef o(x: str) -> str: ...\ndef o(x): return "
    "x\n",
    "with open('f') as fh:\n    for line in fh:\n        print(line.strip().spl)\n",
    "try:\n    pass\nexcept* ValueError as e:\n    raise e from None\nfinally:\n    del e\n",
    "type Alias[T] = list[T]\ndef gen[T: int](x: T) -> T: return x\n",
    "global g\nnonlocal n\nreturn 1\nyield 2\nawait 3\n",
};

// Makes messages from one random stream. Each helper draws from `rng_` as it goes, so the order
// and number of draws are part of the result: one more draw anywhere shifts what follows for the
// same seed. It is not synchronized, so two threads need a Maker each or a lock.
class Maker {
public:
  // `files` must hold at least one URI, because uri() draws an index from it and uses the first
  // entry. That first entry must also be a file directly in the project root, as its directory
  // serves as the workspace folder.
  Maker(uint64_t seed, std::vector<std::string> files) : rng_(seed), files_(std::move(files)) {}

  // One message body and, for a well-formed request, its id.
  struct Made {
    std::string body;
    // Empty for notifications, responses and unreadable bodies, to which the run expects no reply.
    // When it is set, the run fails unless a reply with this id arrives.
    std::optional<Json> request_id;
    std::string method;
    // Wait for the answer before sending more: a request overtaken by a later change is
    // cancelled before its handler runs, and the handlers are what is to be fuzzed.
    bool wait = false;
  };

  // Out of 100 draws about 45 are requests, 35 notifications, 4 junk methods, 4 responses, 3
  // requests in array form and 9 unreadable bodies. A draw of 82, for instance, is past 80 but
  // under 84 and gives a junk method, as a request or a notification with equal odds.
  Made next() {
    const int kind = pick(100);
    if (kind < 45) return request(pick_of(kRequestMethods));
    if (kind < 80) return notification(pick_of(kNotificationMethods));
    if (kind < 84) return chance(2) ? request(junk_method()) : notification(junk_method());
    if (kind < 88) return client_response();
    if (kind < 91) return array_form_request();
    return unreadable();
  }

  // The answer to one of the server's requests: mostly what an editor says, sometimes junk.
  Json answer(const Json &request) {
    // One answer in ten is a random value of whatever type, for any method the server asks about.
    if (chance(10)) return random_value(2);
    // The list has 0 to 3 items no matter how many the server asked for, so it also meets a
    // configuration answer that is too short or too long.
    if (chance(10) && request["method"] == "workspace/configuration") {
      Json items = Json::array();
      for (int i = pick(4); i > 0; --i)
        items.push_back({{"analysis", random_object(2)}, {"pythonPath", weird_string()}});
      return items;
    }
    return plain_editor_answer(request);
  }

private:
  // Uniform over 0 to n - 1. `n` must be at least 1, as the distribution needs a lower bound that
  // is not above the upper one; callers that pass a size must know that it is not zero.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // True once in `one_in` draws on average: chance(2) is a coin toss, chance(20) one in twenty.
  // chance(1) would be true every time.
  bool chance(int one_in) { return pick(one_in) == 0; }
  template <typename T, size_t N> const T &pick_of(const T (&items)[N]) {
    return items[static_cast<size_t>(pick(static_cast<int>(N)))];
  }

  // Joins pieces at random. The NUL piece needs the sv suffix, since a plain literal would be
  // measured up to its NUL and come out empty. "\x01" and "B" are separate literals because B and
  // C are hex digits: written together they would extend the escape to the single byte 0x1B.
  std::string weird_string() {
    using namespace std::string_view_literals;
    // Markers (\x01 and a letter) stand for what a JSON value cannot hold: see kMarkers.
    static const std::string_view kPieces[] = {
        "x",
        "greet",
        "name",
        "A",
        "\0"sv,
        "\x01H",
        "\x01L",
        "\x01"
        "B",
        "\x01"
        "C",
        "\x01S",
        "\x01O",
        "\xf0\x9f\x98\x80",
        "\xc3\xa9",
        "\r\n",
        "\n",
        "\t",
        " ",
        "\"",
        "\\",
        "(",
        ".",
        ":",
        "file:///",
        "%ZZ",
        "%00",
        "..",
        "/",
        "untitled:",
        "#",
        "?q",
        "\xe2\x80\xa8",
        "\xef\xbb\xbf",
    };
    std::string out;
    // One string in twenty is long, with 200 to 4199 pieces; the others have 0 to 11, so the empty
    // string comes up too.
    const int n = chance(20) ? 200 + pick(4000) : pick(12);
    for (int i = 0; i < n; ++i) out += pick_of(kPieces);
    return out;
  }

  // Joins one to four parts, about a quarter of them a line of odd characters and the rest Python
  // snippets.
  std::string python_text() {
    std::string out;
    for (int i = 1 + pick(4); i > 0; --i) {
      out += chance(4) ? weird_string() + "\n" : std::string(pick_of(kPython));
    }
    // Up to 1999 unclosed parentheses at the end of the text make the parser nest deeply.
    if (chance(30)) out += std::string(static_cast<size_t>(pick(2000)), '(');
    return out;
  }

  // Twelve draws in twenty name one of the given files, so that most requests meet a document with
  // real content. The rest are one case each, with 19 as the default.
  std::string uri() {
    const int kind = pick(20);
    if (kind < 12) return files_[static_cast<size_t>(pick(static_cast<int>(files_.size())))];
    switch (kind) {
    case 12:
      return "untitled:Untitled-" + std::to_string(pick(3));
    case 13:
      return "file:///nonexistent/dir/x.py";
    case 14:
      return notebook_ + (chance(2) ? "" : "#cell" + std::to_string(pick(3)));
    case 15:
      return "vscode-notebook-cell:" + notebook_.substr(5) + "#W" + std::to_string(pick(3));
    case 16:
      return files_[0] + "?query#fragment";
    case 17:
      return "http://example.com/x.py";
    case 18:
      return "";
    default:
      // From a few made once: every new URI an opened document has stays open, and thousands
      // of open documents make every change slow for reasons no editor gives.
      if (odd_uris_.empty())
        for (int i = 0; i < 8; ++i) odd_uris_.push_back(weird_string());
      return odd_uris_[static_cast<size_t>(pick(static_cast<int>(odd_uris_.size())))];
    }
  }

  // Strings that body_of() turns into numbers. They must be a whole JSON value, because their
  // markers in kMarkers include both quotes. D and E are hex digits, so they stand in a literal of
  // their own.
  static constexpr const char *kOddNumbers[] = {"\x01N",
                                                "\x01"
                                                "D",
                                                "\x01"
                                                "E"};

  // Draws 0 to 8 give values at or past the edge of an integer type, a fraction, or a number of a
  // size no integer holds; 9 to 11, a quarter of the draws, give a plain 0 to 39. 4294967296, for
  // one, becomes 0 when cut to 32 bits, and 2147483648 is the first value a signed 32-bit integer
  // can't hold.
  Json number() {
    switch (pick(12)) {
    case 0:
      return -1;
    case 1:
      return 2147483647;
    case 2:
      return 2147483648LL;
    case 3:
      return 4294967296LL;
    case 4:
      return 1.5;
    case 5:
      return -9223372036854775807LL;
    case 6:
      return 18446744073709551615ULL;
    case 7:
      return 1e308;
    case 8:
      return pick_of(kOddNumbers);
    default:
      return pick(40);
    }
  }

  Json position() {
    if (chance(8)) return {{"line", number()}, {"character", number()}};
    return {{"line", pick(12)}, {"character", pick(40)}};
  }
  // The two ends are drawn independently, so the end may well come before the start.
  Json range() { return {{"start", position()}, {"end", position()}}; }

  // `depth` bounds the recursion: at 0 only cases 0 to 5 can be drawn, none of which nests. With
  // depth 2 a value has at most two levels of containers, say an array holding an object whose
  // members are scalars.
  Json random_value(int depth) {
    switch (pick(depth > 0 ? 9 : 6)) {
    case 0:
      return nullptr;
    case 1:
      return chance(2);
    case 2:
      return number();
    case 3:
    case 4:
      return weird_string();
    case 5:
      return uri();
    case 6: {
      Json array = Json::array();
      for (int i = pick(4); i > 0; --i) array.push_back(random_value(depth - 1));
      return array;
    }
    default:
      return random_object(depth - 1);
    }
  }

  // Members are made with the same `depth`, so the object itself adds a level: random_object(2)
  // can be three containers deep. It has 0 to 4 members, fewer than were drawn when a key repeats,
  // as the later value replaces the earlier one.
  Json random_object(int depth) {
    static const char *const kKeys[] = {"uri",   "textDocument", "position", "range", "text",
                                        "name",  "kind",         "data",     "items", "line",
                                        "value", "version",      "cells",    "id"};
    Json object = Json::object();
    for (int i = pick(5); i > 0; --i)
      object[chance(4) ? weird_string() : std::string(pick_of(kKeys))] = random_value(depth);
    return object;
  }

  // An editor would send back an item the server gave it. This one is invented, so its name,
  // ranges and `data` need not fit together or match anything in the file. Kind 12 is the
  // protocol's number for a function.
  Json hierarchy_item() {
    Json item = {{"name", chance(2) ? "greet" : weird_string()},
                 {"kind", chance(4) ? number() : Json(12)},
                 {"uri", uri()},
                 {"range", range()},
                 {"selectionRange", range()}};
    if (chance(2)) item["data"] = random_value(2);
    return item;
  }

  Json text_document() { return {{"uri", uri()}}; }

  // Gives the valid shape for the method; damage is left to mutate(). A method without a branch
  // here, junk names included, gets the document and position at the end, which is what hover,
  // definition, completion and their like take.
  Json request_params(std::string_view method) {
    const Json doc = text_document();
    if (method == "textDocument/references")
      return {{"textDocument", doc},
              {"position", position()},
              {"context", {{"includeDeclaration", chance(2)}}}};
    if (method == "textDocument/rename")
      return {{"textDocument", doc}, {"position", position()}, {"newName", weird_string()}};
    if (method == "completionItem/resolve")
      return {{"label", weird_string()}, {"kind", number()}, {"data", random_value(2)}};
    if (method == "textDocument/inlayHint" || method == "textDocument/semanticTokens/range")
      return {{"textDocument", doc}, {"range", range()}};
    // With 0 to 2 diagnostics, whose ranges and codes need not be ones the server ever published.
    // `only` is left out half of the time, since clients may omit it.
    if (method == "textDocument/codeAction") {
      Json diagnostics = Json::array();
      for (int i = pick(3); i > 0; --i)
        diagnostics.push_back({{"range", range()},
                               {"message", weird_string()},
                               {"code", chance(2) ? Json("bad-assignment") : random_value(1)},
                               {"source", "Torvane"}});
      Json context = {{"diagnostics", diagnostics}};
      if (chance(2))
        context["only"] = {chance(2) ? "quickfix" : "refactor.extract",
                           chance(2) ? "source.fixAll" : "refactor.inline"};
      return {{"textDocument", doc}, {"range", range()}, {"context", context}};
    }
    if (method == "textDocument/selectionRange" || method == "types/provide-type") {
      Json positions = Json::array();
      for (int i = pick(4); i > 0; --i) positions.push_back(position());
      return {{"textDocument", doc}, {"positions", positions}};
    }
    if (method == "callHierarchy/incomingCalls" || method == "callHierarchy/outgoingCalls" ||
        method == "typeHierarchy/supertypes" || method == "typeHierarchy/subtypes")
      return {{"item", hierarchy_item()}};
    if (method == "workspace/symbol") return {{"query", chance(3) ? "gre" : weird_string()}};
    // Json::array is spelled out because the JSON library guesses from plain braces: pairs that
    // start with a string become an object, and a list around a single element is ambiguous.
    if (method == "workspace/willRenameFiles")
      return {{"files", Json::array({{{"oldUri", uri()}, {"newUri", uri()}}})}};
    if (method == "torvane/textDocument/overrideCodeLens")
      return {{"textDocument", {{"uri", uri()}, {"version", number()}}},
              {"ranges", Json::array({range()})}};
    // These two take the bare {"uri": ...} object, without the "textDocument" member around it.
    if (method == "torvane/textDocument/typeErrorDisplayStatus" ||
        method == "torvane/textDocument/docstringRanges")
      return doc;
    if (method == "textDocument/documentSymbol" || method == "textDocument/foldingRange" ||
        method == "textDocument/semanticTokens/full" || method == "textDocument/codeLens" ||
        method == "textDocument/diagnostic" || method == "textDocument/formatting")
      return {{"textDocument", doc}};
    if (method == "initialize") return initialize_request("/nonexistent")["params"];
    if (method == "workspace/executeCommand" || method == "workspace/diagnostic" ||
        method == "testing/continueRecheck")
      return random_object(2);
    // The fallback also serves the methods that work on a whole hierarchy's starting point,
    // prepareCallHierarchy and prepareTypeHierarchy.
    return {{"textDocument", doc}, {"position", position()}};
  }

  // A change without a range replaces the whole document; one with a range edits part of it.
  // `rangeLength` is drawn by itself and so seldom agrees with the range.
  Json content_change() {
    if (chance(3)) return {{"text", python_text()}};
    Json change = {{"range", range()}, {"text", chance(2) ? python_text() : weird_string()}};
    if (chance(4)) change["rangeLength"] = number();
    return change;
  }

  // In the protocol kind 1 is a markup cell and kind 2 a code cell, so about one cell in six is
  // not code. `cell` is the URI of the cell's text document.
  Json notebook_cell(const std::string &cell) {
    return {{"kind", chance(6) ? 1 : 2}, {"document", cell}};
  }

  // Keeps no record of what is open: a change, save or close may name a document that was never
  // opened or is already closed, and an open may come twice.
  Json notification_params(std::string_view method) {
    if (method == "textDocument/didOpen")
      return {{"textDocument",
               {{"uri", uri()},
                {"languageId", chance(6) ? weird_string() : "python"},
                {"version", chance(6) ? number() : Json(++version_)},
                {"text", python_text()}}}};
    // One to three changes in a single notification. The ranges are not adjusted to one another,
    // so a later one may point past the text an earlier one left behind.
    if (method == "textDocument/didChange") {
      Json changes = Json::array();
      for (int i = 1 + pick(3); i > 0; --i) changes.push_back(content_change());
      return {
          {"textDocument", {{"uri", uri()}, {"version", chance(6) ? number() : Json(++version_)}}},
          {"contentChanges", changes}};
    }
    if (method == "textDocument/didClose") return {{"textDocument", text_document()}};
    if (method == "textDocument/didSave") {
      Json params = {{"textDocument", text_document()}};
      if (chance(3)) params["text"] = python_text();
      return params;
    }
    // Drawn once per message, so that the notebook's cell list and the cell's text document in the
    // same message name the same URI. Three names in all make later messages likely to hit a cell
    // that exists.
    const std::string cell =
        "vscode-notebook-cell:" + notebook_.substr(5) + "#W" + std::to_string(pick(3));
    if (method == "notebookDocument/didOpen")
      return {{"notebookDocument",
               {{"uri", chance(6) ? uri() : notebook_},
                {"notebookType", "jupyter-notebook"},
                {"version", pick(50)},
                {"cells", Json::array({notebook_cell(cell)})}}},
              {"cellTextDocuments", Json::array({{{"uri", cell},
                                                  {"languageId", "python"},
                                                  {"version", pick(50)},
                                                  {"text", python_text()}}})}};
    // The three parts are drawn independently. With odds of 1/2, 1/2 and 2/3 against them, about
    // one change in six has an empty `cells` object.
    if (method == "notebookDocument/didChange") {
      Json cells = Json::object();
      // Adds, opens and closes the same cell URI in one change, at an index of mostly 0 to 2 that
      // the notebook may not have.
      if (chance(2))
        cells["structure"] = {{"array",
                               {{"start", chance(4) ? number() : Json(pick(3))},
                                {"deleteCount", chance(4) ? number() : Json(pick(2))},
                                {"cells", Json::array({notebook_cell(cell)})}}},
                              {"didOpen", Json::array({{{"uri", cell},
                                                        {"languageId", "python"},
                                                        {"version", pick(50)},
                                                        {"text", python_text()}}})},
                              {"didClose", Json::array({{{"uri", cell}}})}};
      if (chance(2))
        cells["textContent"] = Json::array({{{"document", {{"uri", cell}, {"version", pick(50)}}},
                                             {"changes", Json::array({content_change()})}}});
      if (chance(3)) cells["data"] = Json::array({notebook_cell(cell)});
      return {{"notebookDocument", {{"uri", notebook_}, {"version", pick(50)}}},
              {"change", {{"cells", cells}}}};
    }
    if (method == "notebookDocument/didClose")
      return {{"notebookDocument", {{"uri", notebook_}}},
              {"cellTextDocuments", Json::array({{{"uri", cell}}})}};
    if (method == "notebookDocument/didSave") return {{"notebookDocument", {{"uri", notebook_}}}};
    if (method == "workspace/didChangeWatchedFiles")
      return {{"changes", Json::array({{{"uri", uri()},
                                        {"type", chance(4) ? number() : Json(1 + pick(3))}}})}};
    // The folder is either the project's root, cut from the first file's URI at its last slash, or
    // one of three that don't exist. Half of the time the same folder is both added and removed in
    // one event.
    if (method == "workspace/didChangeWorkspaceFolders") {
      // Folders the server may index: never one of the odd URIs, which could name "/".
      const std::string folder = chance(2) ? files_[0].substr(0, files_[0].rfind('/'))
                                           : "file:///nonexistent/folder" + std::to_string(pick(3));
      return {{"event",
               {{"added", Json::array({{{"uri", folder}, {"name", weird_string()}}})},
                {"removed",
                 chance(2) ? Json::array() : Json::array({{{"uri", folder}, {"name", "p"}}})}}}};
    }
    if (method == "workspace/didChangeConfiguration")
      return {{"settings",
               chance(2) ? Json({{"python",
                                  {{"analysis", random_object(2)}, {"torvane", random_object(1)}}}})
                         : random_value(2)}};
    // Aims at one of the last four ids, which may still be open: after request 1007 it names 1004
    // to 1007. A cancelled request stays among the outstanding ones, because the protocol asks for
    // a reply to it as well.
    if (method == "$/cancelRequest")
      return {{"id", chance(2) ? Json(last_request_id_ - pick(4)) : random_value(0)}};
    // Reached by "$/setTrace", "initialized", "window/workDoneProgress/cancel" and junk methods.
    return random_object(2);
  }

  // Replaces, removes or adds a few members anywhere in `params`.
  void mutate(Json &params) {
    // The list of nodes is built anew in each of the one to three rounds, because the edit of one
    // round can destroy or move the values that the pointers of the last list refer to.
    for (int n = 1 + pick(3); n > 0; --n) {
      std::vector<Json *> nodes;
      std::vector<Json *> stack = {&params};
      while (!stack.empty()) {
        Json *node = stack.back();
        stack.pop_back();
        // The root is a candidate too, so the whole of `params` may turn into a string, a number
        // or null.
        nodes.push_back(node);
        if (node->is_structured())
          for (Json &child : *node) stack.push_back(&child);
      }
      Json *node = nodes[static_cast<size_t>(pick(static_cast<int>(nodes.size())))];
      const int how = pick(3);
      // Only an object with members can lose or gain one here; scalars, arrays and empty objects
      // are replaced outright, whichever way was drawn.
      if (how == 0 || !node->is_object() || node->empty()) {
        *node = random_value(2);
      } else if (how == 1) {
        auto it = node->begin();
        std::advance(it, pick(static_cast<int>(node->size())));
        node->erase(it);
      } else {
        (*node)[chance(2) ? weird_string() : "uri"] = random_value(1);
      }
    }
  }

  // Compact output with non-ASCII text left as raw UTF-8. The `replace` handler puts a replacement
  // character where a string is not valid UTF-8, where the default would throw. The markers must
  // be replaced after the dump, since the library would not write such bytes itself.
  std::string body_of(const Json &message) {
    return with_markers_replaced(message.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  // The first id is 1000. The counter moves on for string ids too, so "s1007" and 1007 do not both
  // occur and a reply can be matched to one request.
  Json request_id() {
    ++last_request_id_;
    if (chance(8)) return "s" + std::to_string(last_request_id_);
    return last_request_id_;
  }

  // mutate() gets the parameters alone, and the id and method are kept as they were. However odd
  // the parameters, this is still a request that is owed an answer, if only an error.
  Made request(const std::string &method) {
    Json params = request_params(method);
    if (chance(2)) mutate(params);
    const Json id = request_id();
    Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
    envelope_noise(message);
    // Three requests in four are waited for; the others stay open while more messages go out,
    // which also exercises overlapping requests and cancellation.
    return {body_of(message), id, method, !chance(4)};
  }

  Made notification(const std::string &method) {
    Json params = notification_params(method);
    // (Workspace folders stay as made: see notification_params.)
    if (chance(3) && method != "workspace/didChangeWorkspaceFolders") mutate(params);
    Json message = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
    // Without an id nothing is recorded as open, so a server that dies on this message is noticed
    // by the check that follows its sending, or by a later one.
    envelope_noise(message);
    return {body_of(message), std::nullopt, method};
  }

  // Members of the envelope the server must tolerate.
  void envelope_noise(Json &message) {
    // Each kind of noise is drawn separately and several may meet in one message. The id and the
    // method must not be touched here, as the run goes on expecting a reply to that id.
    if (chance(20)) message["jsonrpc"] = chance(2) ? "1.0" : "";
    if (chance(20)) message.erase("jsonrpc");
    if (chance(20)) message["extra"] = random_value(2);
    if (chance(20)) message["activityKey"] = {{"id", weird_string()}, {"name", "n"}};
    if (chance(30)) message["params"] = nullptr;
  }

  // Near misses of real names, differing in case, a trailing space or a suffix, or else an odd
  // string. "exit2" and "shutdown/now" must not be taken for the real ones, or the server would
  // stop early and fail the run.
  std::string junk_method() {
    static const char *const kJunk[] = {
        "",      "$/unknown",   "textDocument/", "textdocument/hover", "textDocument/hover ",
        "exit2", "shutdown/now"};
    return chance(2) ? std::string(pick_of(kJunk)) : weird_string();
  }

  // Answers to requests the server may have sent (its ids are small integers) or never sent.
  Made client_response() {
    // Ids 0 to 29 may hit a request of the server that is open, already answered or not yet made;
    // a string id fits none of the integers.
    Json message = {{"jsonrpc", "2.0"}, {"id", chance(5) ? Json(weird_string()) : Json(pick(30))}};
    if (chance(3)) {
      message["error"] = {{"code", number()}, {"message", weird_string()}};
    } else {
      message["result"] = random_value(3);
    }
    return {body_of(message), std::nullopt, "<response>"};
  }

  // The seven members by position: a request like any other.
  Made array_form_request() {
    // The parameters are left valid here. The id is handed back, so the run demands a reply just
    // as it does for the object form, though it does not hold up sending for it.
    const std::string method = pick_of(kRequestMethods);
    const Json id = request_id();
    Json message =
        Json::array({"2.0", id, method, request_params(method), nullptr, nullptr, nullptr});
    return {body_of(message), id, method};
  }

  // A body that is no message. Ids of these come from their own range: a reply to them may or
  // may not come, and is not waited for.
  Made unreadable() {
    // Starts from a valid request and damages its text. `request_id` stays empty at the end, so a
    // reply with one of these ids finds no entry in the outstanding requests and is dropped by
    // take().
    Json message = {{"jsonrpc", "2.0"},
                    {"id", 900000000 + pick(1000)},
                    {"method", pick_of(kRequestMethods)},
                    {"params", request_params("textDocument/hover")}};
    std::string body = body_of(message);
    switch (pick(10)) {
    case 0:
      // Keeps 0 to size - 1 bytes, so at least one is cut off and the JSON is left unfinished.
      body.resize(static_cast<size_t>(pick(static_cast<int>(body.size()))));
      break;
    case 1:
      // The new byte may happen to leave the text valid, as when it lands inside a string, and the
      // server may then answer it like a normal request. This is why no reply is either demanded
      // or refused.
      body[static_cast<size_t>(pick(static_cast<int>(body.size())))] = static_cast<char>(pick(256));
      break;
    case 2:
      body.insert(static_cast<size_t>(pick(static_cast<int>(body.size()))), 1, '\0');
      break;
    case 3:
      // Two copies of the same request in one array, both with the same id.
      body = "[" + body + "," + body + "]";
      break;
    case 4: {
      static const char *const kScalars[] = {"5",      "null", "true", "\"x\"", "\"\\ud800\"",
                                             "-0.0e1", "[]",   "{}",   " ",     ""};
      body = pick_of(kScalars);
      break;
    }
    case 5:
      // Between 129 and 428 opening brackets, followed by 129 closing ones or none. They balance
      // only when the extra count drawn is 0 and the closing ones are there.
      body = R"({"jsonrpc":"2.0","id":900000001,"method":"textDocument/hover","params":)" +
             std::string(static_cast<size_t>(129 + pick(300)), '[') +
             std::string(static_cast<size_t>(pick(2) ? 129 : 0), ']') + "}";
      break;
    case 6:
      body = R"({"method":"m","method":"m"})";
      break;
    case 7:
      // Well-formed JSON whose id and method can be of whatever type, including arrays and
      // objects.
      body = R"({"jsonrpc":"2.0","id":)" + body_of(random_value(1)) + R"(,"method":)" +
             body_of(random_value(1)) + "}";
      break;
    case 8:
      // The raw byte stands where a member name should start, outside of a string, unlike the
      // bytes the markers put inside strings.
      body = "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didOpen\",\xff}";
      break;
    default:
      // A whole message with something left over behind it.
      body += chance(2) ? " x" : "}";
      break;
    }
    return {body, std::nullopt, "<unreadable>"};
  }

  // The engine's output is fixed by the C++ standard, but how uniform_int_distribution maps it to
  // a range is not. The same seed can therefore give other messages when built with another
  // standard library.
  std::mt19937_64 rng_;
  std::vector<std::string> files_;
  // Must start with "file:", as the cell URIs are made by cutting off those five characters. Its
  // content comes from the notebookDocument notifications.
  std::string notebook_ = "file:///nonexistent/notebook.ipynb";
  std::vector<std::string> odd_uris_;
  int64_t last_request_id_ = 999;
  // Document versions mostly grow, as an editor's do.
  int64_t version_ = 0;
};

// Written to a temporary directory before the server starts. The names matter: the snippets import
// `thing` from pkg.mod, and the symbol queries, hierarchy items and odd strings use "gre" and
// "greet", so renaming them here would leave those requests with nothing to find.
const std::vector<std::pair<std::string, std::string>> kProject = {
    {"main.py", "from pkg.mod import thing\n\n\ndef greet(name: str) -> str:\n"
                "    return 'hello ' + name\n\n\nclass Greeter:\n    def __init__(self) -> None:\n"
                "        self.count = 0\n\n    def greet(self, name: str) -> str:\n"
                "        self.count += 1\n        return greet(name)\n\n\n"
                "x: int = thing()\nprint(Greeter().greet('a'))\n"},
    {"pkg/__init__.py", ""},
    {"pkg/mod.py", "def thing() -> int:\n    \"\"\"A thing.\"\"\"\n    return 1\n"},
    {"notes.ipynb", R"({"cells":[],"metadata":{},"nbformat":4,"nbformat_minor":5})"},
};

// What is kept of an open request: the body to print if it goes unanswered, and the time of
// sending, by which check() finds the oldest.
struct Sent {
  std::string body;
  std::string method;
  Clock::time_point at;
};

// Drives one session from handshake to exit. The main thread sends, and it alone handles replies,
// through check() and take(), so the bookkeeping below needs no lock.
class Run {
public:
  // The server's requests come at moments that vary from run to run, so their answers have a Maker
  // with a seed of its own. If they drew from `maker_`, the messages sent would depend on timing
  // and not on the seed. "new.py" is not among the project's files, which gives the requests a URI
  // in the project with nothing on disk.
  Run(const Options &options, uint64_t seed)
      : options_(options), seed_(seed), project_(kProject),
        maker_(seed, {project_.uri("main.py"), project_.uri("pkg/mod.py"),
                      project_.uri("pkg/__init__.py"), project_.uri("new.py")}),
        answers_(Maker(seed ^ 0x9e3779b97f4a7c15ULL, {project_.uri("main.py")})),
        server_(options.torvane, project_.root(),
                {"TORVANE_LSP_INITIAL_CONFIGURATION_WAIT_MS=2000"},
                [this](const Json &request) { return answers_.lock()->answer(request); }) {}

  // 0 when the server answered everything and ended cleanly.
  int go() {
    std::string why;
    if (!handshake(server_, project_.root(), options_.request_timeout, &why))
      return fail(why, std::nullopt);
    // With 0 seconds or 0 messages the loop is skipped and the run is just a handshake and a clean
    // end.
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(options_.seconds));
    size_t count = 0;
    while (Clock::now() < end && count < options_.max_messages) {
      Maker::Made made = maker_.next();
      // Recorded before it is sent, so that a message that brings the server down is in the
      // transcript and is counted in the --messages value fail() prints.
      transcript_.push_back(made.body);
      ++count;
      // Keyed by the id's JSON text, which keeps the types apart: the number 1007 is stored as
      // 1007, the string with its quotes as "s1007".
      if (made.request_id)
        outstanding_[made.request_id->dump()] = Sent{made.body, made.method, Clock::now()};
      if (!server_.send_body(made.body))
        return fail("the server's input closed or took nothing for a minute", made.body);
      // When `wait` is set this drains every open request, not just the one sent last.
      if (std::optional<int> failed = check(made.wait, made.body)) return *failed;
    }
    // Open requests must be settled before shutdown, because wait_for() below throws away the
    // messages it is not looking for.
    if (std::optional<int> failed = check(true, std::nullopt)) return *failed;
    // The server's peak memory, which a leak per message would make grow with the run.
    std::string peak = "?";
    {
      // Read while the process still runs, since its /proc entry goes away with it. VmHWM is the
      // peak resident size; the search starts at 6 to skip "VmHWM:" itself and the blanks after
      // it, leaving text such as "123456 kB". If there is no such line the report shows "?".
      std::ifstream status(fmt::format("/proc/{}/status", server_.pid()));
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak = line.substr(line.find_first_not_of(" \t", 6));
    }
    const double cpu = server_cpu_seconds();
    // A clean end.
    const Json shutdown_id = "final-shutdown";
    // This id can't clash with those of request_id(), whose strings are an "s" followed by digits.
    if (!server_.send({{"jsonrpc", "2.0"}, {"id", shutdown_id}, {"method", "shutdown"}}))
      return fail("the server's input closed before shutdown", std::nullopt);
    std::optional<Json> answer = wait_for(shutdown_id);
    // An error reply has no "result" and counts as a failure, as does a result other than null.
    if (!answer || !answer->contains("result") || !(*answer)["result"].is_null())
      return fail("shutdown was not answered with null", std::nullopt);
    // A notification, so there is no reply to wait for; the end of the process is the sign that it
    // was received.
    server_.send({{"jsonrpc", "2.0"}, {"method", "exit"}});
    std::optional<ExitStatus> status = server_.wait(options_.request_timeout);
    if (!status) return fail("the server did not end after exit", std::nullopt);
    if (status->code != 0)
      return fail(fmt::format("the server ended with status {} after exit", status->code),
                  std::nullopt);
    if (!options_.server_log.empty())
      std::ofstream(options_.server_log, std::ios::binary) << server_.stderr_text();
    std::string outcomes;
    // The map is sorted by name, so errors come before results, as in "12 error -32601, 340
    // result".
    for (const auto &[outcome, n] : outcomes_)
      outcomes += fmt::format("{}{} {}", outcomes.empty() ? "" : ", ", n, outcome);
    std::printf("lsp fuzzer: %zu messages, %zu requests answered (%s), server peak memory %s, "
                "CPU time %.1f s, seed %llu: ok\n",
                count, answered_, outcomes.c_str(), peak.c_str(), cpu,
                static_cast<unsigned long long>(seed_));
    return 0;
  }

private:
  // Takes what the server wrote; fails when it ended or when a request waited too long. With
  // `drain`, waits until every request is answered. While many requests are open, waits for
  // the oldest, so that the server is never flooded beyond what an editor sends.
  std::optional<int> check(bool drain, const std::optional<std::string> &last) {
    // Each pass first takes the output that is ready and then looks whether the process has ended,
    // so replies written just before its end are still counted.
    while (true) {
      take(Millis(0));
      if (std::optional<ExitStatus> status = server_.wait(Millis(0)))
        return fail(fmt::format("the server ended with status {}{}", status->code,
                                status->signaled ? " (killed by a signal)" : ""),
                    last);
      // Must come before the search for the oldest, which would have nothing to point at in an
      // empty map.
      if (outstanding_.empty()) return std::nullopt;
      // Compares sending times because the map's own order is that of the id texts, where quoted
      // ids sort before the numbers.
      auto oldest =
          std::min_element(outstanding_.begin(), outstanding_.end(),
                           [](const auto &a, const auto &b) { return a.second.at < b.second.at; });
      const auto waited = Clock::now() - oldest->second.at;
      if (waited > options_.request_timeout) {
        // An idle server that owes an answer has lost the request or is stuck on a lock. A busy
        // one may only be starved of CPU on a loaded machine: it gets until kBusyLimit.
        const bool busy = server_busy();
        if (!busy || waited > kBusyLimit)
          return fail(fmt::format("request {} ({}) was not answered within {} s, the server {}",
                                  oldest->first, oldest->second.method,
                                  std::chrono::duration_cast<std::chrono::seconds>(waited).count(),
                                  busy ? "busy all along" : "idle"),
                      oldest->second.body);
      }
      // With seven requests open, one more makes eight, and the loop stays here until at least one
      // is answered. After each return without `drain` at most seven are open.
      if (!drain && outstanding_.size() < kMaxOpen) return std::nullopt;
      // Returns early when output arrives, and otherwise wakes after 50 ms, so an ended process or
      // a timeout is noticed soon even if the server is silent.
      take(Millis(50));
    }
  }

  // Whether the server used CPU time over the next second. The whole second: a server that
  // keeps writing (a loop that publishes again and again) would end one wait for output early.
  bool server_busy() {
    const double before = server_cpu_seconds();
    const auto end = Clock::now() + Millis(1000);
    for (auto now = Clock::now(); now < end; now = Clock::now())
      take(std::chrono::duration_cast<Millis>(end - now));
    // The threshold is 2% of one core over the second measured, so that the odd timer or
    // housekeeping thread doesn't make an idle server look busy.
    return server_cpu_seconds() - before > 0.02;
  }

  // The user and system time of the server's threads so far.
  double server_cpu_seconds() const {
    std::ifstream stat(fmt::format("/proc/{}/stat", server_.pid()));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name (which may hold spaces) start after its ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // The first field after the name is number 3 of the line. Fields 14 and 15 are the user and
    // the system time in clock ticks; at 100 ticks a second, 150 and 50 add up to 2 seconds.
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  void take(Millis timeout) {
    // Waits up to `timeout` for the first message alone, then takes what else is ready without
    // waiting. A steady stream of output can thus make the call longer, but silence can't exceed
    // the given time.
    while (std::optional<Json> message = server_.next(timeout)) {
      timeout = Millis(0);
      // Output that could not be read as a message arrives as a JSON string. The latest one is
      // kept for fail() to print.
      if (message->is_string()) {
        malformed_output_ = message->get<std::string>();
        continue;
      }
      // Leaves out the server's own requests and notifications, which carry a method; the former
      // are answered through the callback given to ServerProcess.
      if (!message->is_object() || message->contains("method") || !message->contains("id"))
        continue;
      // No entry means the reply was not asked for by a recorded request: it belongs to an
      // unreadable body, has a null id, or is a second reply. Such replies are not counted.
      if (outstanding_.erase((*message)["id"].dump()) == 0) continue;
      ++answered_;
      const Json *error = message->contains("error") ? &(*message)["error"] : nullptr;
      // An error with a code is counted under that code, such as "error -32602"; everything else
      // goes under "result". Neither is a failure, since odd parameters may rightly be refused.
      ++outcomes_[error && error->is_object() && error->contains("code")
                      ? fmt::format("error {}", (*error)["code"].dump())
                      : "result"];
    }
  }

  // Drops everything that is not the reply to `id`, so it is fit only for the end of the session,
  // when nothing else is open. The id is compared as a JSON value, so type and content must both
  // match.
  std::optional<Json> wait_for(const Json &id) {
    const auto deadline = Clock::now() + options_.request_timeout;
    while (Clock::now() < deadline) {
      if (std::optional<Json> message = server_.next(Millis(50))) {
        if (message->is_object() && !message->contains("method") && message->contains("id") &&
            (*message)["id"] == id)
          return message;
      }
    }
    return std::nullopt;
  }

  // Prints the report and returns 1, which go() passes on as the exit status. `culprit` is the
  // last message sent when the server ended, or the oldest unanswered one after a timeout; it is
  // empty when no single message is to blame.
  int fail(const std::string &what, const std::optional<std::string> &culprit) {
    // The seed is part of the name, so a second failure with the same seed overwrites the files of
    // the first.
    const std::string path =
        (std::filesystem::temp_directory_path() / fmt::format("torvane-lsp-fuzz-{}.txt", seed_))
            .string();
    {
      std::ofstream out(path, std::ios::binary);
      // Escaped without a limit, so the file holds each message in full, one to a line.
      for (const std::string &body : transcript_) out << escaped(body, SIZE_MAX) << "\n";
    }
    std::printf("lsp fuzzer: FAILED after %zu messages (seed %llu): %s\n", transcript_.size(),
                static_cast<unsigned long long>(seed_), what.c_str());
    if (culprit) std::printf("the message:\n  %s\n", escaped(*culprit).c_str());
    std::printf("the last messages sent, oldest first:\n");
    // Shows the last eight messages, or all of them when fewer were sent. The printed numbers
    // count from 1 and match the lines of the transcript file.
    const size_t from = transcript_.size() > 8 ? transcript_.size() - 8 : 0;
    for (size_t i = from; i < transcript_.size(); ++i)
      std::printf("  #%zu %s\n", i + 1, escaped(transcript_[i], 600).c_str());
    if (!malformed_output_.empty())
      std::printf("the server wrote a malformed frame: %s\n", escaped(malformed_output_).c_str());
    const std::string errors = server_.stderr_text();
    std::printf("the server's standard error, last lines:\n%s\n",
                errors.substr(errors.size() > 6000 ? errors.size() - 6000 : 0).c_str());
    // A hang may not come back with the same seed (it can depend on timing): where each of the
    // server's threads stands is taken while they still stand there. The whole dump goes to a
    // file; a summary is printed last, where a log cut in the middle still shows it.
    std::string threads;
    // A process that has ended has no threads to show, and without gdb installed the report goes
    // on without this part.
    if (!server_.wait(Millis(0)) && std::system("command -v gdb >/dev/null 2>&1") == 0)
      threads = thread_dump(server_.pid());
    std::printf("every message sent, one per line: %s\n", path.c_str());
    // Without --server-log the name is the transcript's with ".stderr" added, so the files of one
    // failure lie side by side.
    const std::string log = options_.server_log.empty() ? path + ".stderr" : options_.server_log;
    std::ofstream(log, std::ios::binary) << server_.stderr_text();
    std::printf("the server's whole standard error: %s\n", log.c_str());
    if (!threads.empty()) {
      std::ofstream(path + ".threads", std::ios::binary) << threads;
      std::printf("the server's threads, every frame: %s.threads\n", path.c_str());
    }
    // The count includes the last message sent, so the same seed with this limit stops right after
    // it. Lowering the number narrows down which message is needed.
    std::printf("reproduce: lsp_message_fuzzer --seed %llu --messages %zu %s\n",
                static_cast<unsigned long long>(seed_), transcript_.size(),
                options_.torvane.c_str());
    if (!threads.empty())
      std::printf("the server's threads, the frames of its own code:\n%s",
                  thread_summary(threads).c_str());
    std::fflush(stdout);
    return 1;
  }

  // Every thread's stack, as gdb prints it.
  static std::string thread_dump(int pid) {
    // -batch makes gdb leave the process and quit once the command has run, and `bt 40` bounds the
    // frames per thread. gdb's own warnings are discarded.
    const std::string command =
        fmt::format("gdb -p {} -batch -ex 'thread apply all bt 40' 2>/dev/null", pid);
    std::string text;
    // If the pipe can't be opened the text stays empty, and fail() then leaves out both the file
    // and the summary.
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
      (void)::pclose(pipe);
    }
    return text;
  }

  // One line per thread: its name and its innermost frames in the server's own functions
  // (function and file:line), threads standing at the same place counted once.
  static std::string thread_summary(const std::string &dump) {
    std::vector<std::pair<std::string, std::string>> threads; // name, frames
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
      // Headers look like `Thread 3 (... "name")`. The quoted name is used if there is one;
      // otherwise the text up to the first blank after "Thread ", seven characters in, which gives
      // "Thread 3".
      if (line.rfind("Thread ", 0) == 0) {
        const size_t quote = line.find('"');
        const size_t end = quote == std::string::npos ? quote : line.find('"', quote + 1);
        threads.emplace_back(end == std::string::npos ? line.substr(0, line.find(' ', 7))
                                                      : line.substr(quote, end - quote + 1),
                             "");
        continue;
      }
      // Lines ahead of the first header belong to no thread, and only lines that start with '#'
      // are frames.
      if (threads.empty() || line.empty() || line[0] != '#') continue;
      // A frame has " at file:line" only where gdb knows the source, which leaves out most library
      // code.
      const size_t at = line.rfind(" at ");
      if (at == std::string::npos) continue;
      std::string &frames = threads.back().second;
      // Frames are joined with " < ", so seven of these signs mean eight frames. A '<' in a
      // function's name counts too, so long template names end the list sooner.
      if (std::count(frames.begin(), frames.end(), '<') >= 7) continue;
      size_t name = line.find(" in ");
      // gdb writes `#1  0x... in name (args)`, but leaves out the address and "in" for some
      // frames, as in `#0  name (args)`. In the second form the name starts at the first non-blank
      // after the frame number.
      name = name == std::string::npos ? line.find_first_not_of(' ', line.find(' ')) : name + 4;
      std::string function = line.substr(name, line.find(" (", name) - name);
      if (function.find("torvane::") == std::string::npos) continue;
      // Drops the nine characters of "torvane::", so `torvane::lsp::Server::run (...) at
      // /src/server.cpp:88` is shown as "lsp::Server::run (server.cpp:88)".
      if (function.rfind("torvane::", 0) == 0) function.erase(0, 9);
      // 77 characters and three dots keep a long name to 80.
      if (function.size() > 80) function = function.substr(0, 77) + "...";
      const std::string file = line.substr(at + 4);
      frames += fmt::format("{}{} ({})", frames.empty() ? "" : " < ", function,
                            file.substr(file.rfind('/') + 1));
    }
    std::map<std::string, std::pair<std::string, size_t>> places; // frames -> first name, count
    // Keeps the order in which gdb listed the threads, as the map sorts by the frames' text.
    std::vector<std::string> order;
    for (const auto &[thread, frames] : threads) {
      // The first thread at a place gives its name to the group; later ones only raise the count.
      // Five threads waiting at the same spot come out as one line, with the first one's name and
      // "and 4 more".
      auto [it, fresh] = places.try_emplace(frames, thread, 0);
      if (fresh) order.push_back(frames);
      ++it->second.second;
    }
    std::string out;
    for (const std::string &frames : order) {
      const auto &[thread, count] = places[frames];
      out += fmt::format("  {}{}: {}\n", thread,
                         count > 1 ? fmt::format(" and {} more", count - 1) : "",
                         frames.empty() ? "(no frame of its own)" : frames);
    }
    return out;
  }

  // The number of open requests at which check() stops sending and waits for an answer.
  static constexpr size_t kMaxOpen = 8;
  // The longest a request may stay open while the server keeps using CPU time, counted from its
  // sending.
  static constexpr std::chrono::minutes kBusyLimit{4};

  // A reference, so the Options must outlive the Run; main() keeps both in the same scope,
  // declared in that order.
  const Options &options_;
  uint64_t seed_;
  TempProject project_;
  Maker maker_;
  // The server's own requests are answered on the reader thread.
  Mutex<Maker> answers_;
  // Must stay below `project_` and `answers_`. Members are built in this order and destroyed in
  // reverse, so the files and the callback's Maker exist before the server starts and are still
  // there while it is taken down.
  ServerProcess server_;
  std::map<std::string, Sent> outstanding_;
  // Every body sent since the start, kept in memory because only a failure shows that it is
  // needed.
  std::vector<std::string> transcript_;
  size_t answered_ = 0;
  // How the requests were answered: "result", or "error" and the code.
  std::map<std::string, size_t> outcomes_;
  std::string malformed_output_;
};

// Returns 2, so that a wrong command line can be told from a failed run, which gives 1.
int usage(const char *program) {
  std::fprintf(stderr,
               "usage: %s [--seconds N] [--seed S] [--messages N] [--timeout-ms N] "
               "[--server-log FILE] TORVANE\n",
               program);
  return 2;
}

} // namespace
} // namespace torvane::lsp::testing

int main(int argc, char **argv) {
  using namespace torvane::lsp::testing;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Steps `i` onto the option's value, so the loop doesn't read it as an option of its own. Null
    // when the command line ends at the option.
    auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--server-log") {
      const char *text = value();
      if (!text) return usage(argv[0]);
      options.server_log = text;
    } else if (arg == "--seconds" || arg == "--seed" || arg == "--messages" ||
               arg == "--timeout-ms") {
      const char *text = value();
      if (!text) return usage(argv[0]);
      const unsigned long long n = std::strtoull(text, nullptr, 10);
      // Parsed a second time as a floating-point number, so that fractions such as 0.5 work; `n`
      // would be 0 there.
      if (arg == "--seconds") options.seconds = std::strtod(text, nullptr);
      if (arg == "--seed") options.seed = n;
      if (arg == "--messages") options.max_messages = n;
      if (arg == "--timeout-ms") options.request_timeout = Millis(n);
    } else if (!arg.empty() && arg[0] != '-' && options.torvane.empty()) {
      options.torvane = arg;
    } else {
      return usage(argv[0]);
    }
  }
  if (options.torvane.empty()) return usage(argv[0]);
  // The command line wins over the environment variable, and a random seed is made only when both
  // are absent. The clock is mixed in because random_device is allowed to give the same value in
  // every run.
  if (!options.seed) {
    if (const char *env = std::getenv("TORVANE_LSP_FUZZ_SEED")) {
      options.seed = std::strtoull(env, nullptr, 10);
    } else {
      options.seed =
          std::random_device()() ^
          (static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) << 1);
    }
  }
  std::printf("lsp fuzzer: seed %llu, %.0f s\n", static_cast<unsigned long long>(*options.seed),
              options.seconds);
  // Flushed before the server is started, so the seed is in the log even if this process is killed
  // before it can report anything.
  std::fflush(stdout);
  Run run(options, *options.seed);
  return run.go();
}
