// Tests of what the searches make of an outside provider's answers: module names taken from
// paths alone, which reported ranges become incoming calls, and how its workspace symbols
// join the analysis's own.

#include "lib/lsp/non_wasm/external_provider.h"

#include "lib/lsp/server/documents.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane::lsp {
namespace {

// Covers a nested module, a package's own `__init__`, a file outside any package, a stub, and a
// path that does not exist. `root` and `loose` get no `__init__.py`, which is what ends the walk
// for the files beneath them.
TEST(ExternalCalls, ModuleNamesComeFromPackageDirectories) {
  testing::TestProject project(testing::per_test_name("external_names"));
  project.raw("root/pkg/__init__.py", "");
  project.raw("root/pkg/sub/__init__.py", "");
  const std::filesystem::path mod = project.raw("root/pkg/sub/mod.py", "");
  // Writes the same empty file a second time, just to obtain its path.
  const std::filesystem::path init = project.raw("root/pkg/__init__.py", "");
  const std::filesystem::path loose = project.raw("loose/tool.py", "");
  const std::filesystem::path stub = project.raw("root/pkg/types.pyi", "");
  const std::filesystem::path solo = project.raw("solo/__init__.py", "");
  // The last case is never written to disk: the name comes from the path, and the missing
  // directory only ends the walk. A leading dot does not start an extension, so the stem of
  // ".hidden" is the whole file name.
  struct Case {
    std::filesystem::path path;
    std::string name;
  } cases[] = {
      {mod, "pkg.sub.mod"},
      {init, "pkg"},
      {loose, "tool"},
      {stub, "pkg.types"},
      // An `__init__` module is named by its directory alone.
      {solo, "solo"},
      {project.root() / "nowhere" / ".hidden", ".hidden"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(module_name_from_file_path(c.path).as_str(), c.name) << c.path;
  }
}

// Lines and characters count from zero. The one-character width is arbitrary, because the code
// under test reads only the start of a range.
lsp_types::Range at(uint32_t line, uint32_t character) {
  return lsp_types::Range{{line, character}, {line, character + 1}};
}

// Five positions in one file are reported and three of them must come back, in the order given,
// each with the right holder and the extent of its call.
TEST(ExternalCalls, OnlyRangesOnACalleeBecomeIncomingCalls) {
  testing::TestProject project(testing::per_test_name("external_calls"));
  project.raw("pkg/__init__.py", "");
  const std::filesystem::path file = project.raw("pkg/user.py", "from lib import f\n"
                                                                "f(1)\n"
                                                                "class C:\n"
                                                                "    def m(self) -> None:\n"
                                                                "        f(2)\n"
                                                                "def g() -> None:\n"
                                                                "    print(f)\n"
                                                                "    h(f(3))\n");
  std::optional<lsp_types::Url> url = path_to_uri(file);
  ASSERT_TRUE(url);
  // Refused for its scheme, before any file is read.
  Result<lsp_types::Url> web = lsp_types::Url::parse("https://example.com/user.py");
  ASSERT_TRUE(web.ok());
  // Converts to a path, but no such file is written, so it is the read that fails. Both unusable
  // entries stand ahead of the good one in `references`, which shows that skipping a file does not
  // stop the ones after it.
  std::optional<lsp_types::Url> missing = path_to_uri(project.root() / "pkg" / "gone.py");
  ASSERT_TRUE(missing);
  // The import (no call), the call at module level, the call in the method, a bare use as an
  // argument (the innermost call's callee is `print`), and a call inside another call.
  ExternalReferences references = {
      {web.value(), {at(1, 0)}},
      {*missing, {at(1, 0)}},
      {*url, {at(0, 16), at(1, 0), at(4, 8), at(6, 10), at(7, 6)}},
  };
  std::vector<lsp_types::CallHierarchyIncomingCall> calls =
      incoming_calls_from_external(references);
  // The `from_` columns delimit the call expression with its closing parenthesis: `f(2)` starts at
  // 8 and ends at 12. `selection_line` is the line of the holder's name, so 3 for `m` and 5 for
  // `g`, while the module's selection starts at 0.
  struct Expected {
    std::string name;
    std::string detail;
    lsp_types::SymbolKind kind;
    uint32_t from_line;
    uint32_t from_start;
    uint32_t from_end;
    uint32_t selection_line;
  } expected[] = {
      {"<module>", "pkg.user.<module>", lsp_types::SymbolKind::Function, 1, 0, 4, 0},
      {"m", "pkg.user.C.m", lsp_types::SymbolKind::Method, 4, 8, 12, 3},
      {"g", "pkg.user.g", lsp_types::SymbolKind::Function, 7, 6, 10, 5},
  };
  // This must stop the test on a mismatch, since the loop indexes `expected` by the position in
  // `calls`. The size check on `from_ranges` guards its element access in the same way.
  ASSERT_EQ(calls.size(), std::size(expected));
  for (size_t i = 0; i < calls.size(); ++i) {
    const lsp_types::CallHierarchyIncomingCall &call = calls[i];
    const Expected &e = expected[i];
    EXPECT_EQ(call.from.name, e.name);
    EXPECT_EQ(call.from.detail, e.detail);
    EXPECT_EQ(call.from.kind, e.kind);
    EXPECT_EQ(call.from.uri, *url);
    EXPECT_EQ(call.from.selection_range.start.line, e.selection_line);
    ASSERT_EQ(call.from_ranges.size(), 1u);
    EXPECT_EQ(call.from_ranges[0].start.line, e.from_line);
    EXPECT_EQ(call.from_ranges[0].start.character, e.from_start);
    EXPECT_EQ(call.from_ranges[0].end.character, e.from_end);
  }
  // The module's caller spans the whole module.
  EXPECT_EQ(calls[0].from.range.start.line, 0u);
  EXPECT_EQ(calls[0].from.range.end.line, calls[0].from.selection_range.end.line);
  EXPECT_EQ(calls[0].from.range.end.line, 8u);
}

// The program's own provider knows nothing: asked from a document and position, it answers
// both questions with empty lists at once.
TEST(ExternalCalls, TheServersProviderAnswersNothing) {
  Result<lsp_types::Url> uri = lsp_types::Url::parse("file:///w/a.py");
  ASSERT_TRUE(uri.ok());
  // No file stands behind this URI; the provider has to answer without opening the document.
  const lsp_types::TextDocumentPositionParams asked_at{{uri.value()}, {3, 7}};
  NoTelemetry sink;
  const TelemetryEvent request(TelemetryEventKind{TelemetryEventKind::Type::LspEvent, "references"},
                               TelemetryClock::now(), TelemetryServerState{});
  // Handed to both provider calls. They take it by value, so each works on its own copy and this
  // one stays usable.
  const SubTaskTelemetry telemetry(sink, request);
  std::shared_ptr<const ExternalProvider> provider = server_external_provider();
  Result<ExternalReferences> references =
      provider->find_references("a.f", asked_at, std::chrono::seconds(10), telemetry);
  ASSERT_TRUE(references.ok());
  EXPECT_TRUE(references.value().empty());
  Result<std::vector<lsp_types::SymbolInformation>> symbols =
      provider->find_workspace_symbols("f", uri.value(), std::chrono::seconds(5), telemetry);
  ASSERT_TRUE(symbols.ok());
  EXPECT_TRUE(symbols.value().empty());
}

// An outside index that answers "workspace/symbol" with fixed symbols and remembers the roots
// it was asked for.
class FixedSymbols final : public ExternalProvider {
public:
  explicit FixedSymbols(std::vector<lsp_types::SymbolInformation> symbols)
      : symbols_(std::move(symbols)) {}
  // The tests below exercise only the symbol search, so this half of the interface just returns an
  // empty list.
  Result<ExternalReferences> find_references(const std::string &,
                                             const lsp_types::TextDocumentPositionParams &,
                                             std::chrono::milliseconds,
                                             SubTaskTelemetry) const override {
    return ExternalReferences{};
  }
  Result<std::vector<lsp_types::SymbolInformation>>
  find_workspace_symbols(const std::string &, const std::optional<lsp_types::Url> &root,
                         std::chrono::milliseconds, SubTaskTelemetry) const override {
    // Recorded before the failure check, so a failing request is remembered too. Nothing locks
    // `roots`, and the search may ask from another thread, so a test should read it only after the
    // search has returned.
    roots.push_back(root ? root->as_str() : "(none)");
    if (fail) return Error::format("index unavailable");
    return symbols_;
  }
  // Mutable because the interface's methods are const while this records each request.
  mutable std::vector<std::string> roots;
  // Can be switched between searches to turn the next answer into an error.
  bool fail = false;

private:
  // Returned as a copy, so every search sees the same full list.
  std::vector<lsp_types::SymbolInformation> symbols_;
};

// The URI matters as much as the name here, because merging drops outside symbols by file. The
// location's range keeps its default.
lsp_types::SymbolInformation symbol_in(const std::string &name, const std::string &uri) {
  lsp_types::SymbolInformation info;
  info.name = name;
  info.kind = lsp_types::SymbolKind::Function;
  Result<lsp_types::Url> url = lsp_types::Url::parse(uri);
  EXPECT_TRUE(url.ok());
  info.location.uri = url.value();
  return info;
}

// Reduces an answer to its names in order, so one comparison checks content, order and length.
std::vector<std::string> names_of(const std::vector<lsp_types::SymbolInformation> &symbols) {
  std::vector<std::string> out;
  for (const lsp_types::SymbolInformation &s : symbols) out.push_back(s.name);
  return out;
}

// The outside index is asked only for a workspace root; its symbols follow the analysis's
// own, except in files those came from, and the answer holds at most the limit.
TEST(ExternalCalls, WorkspaceSymbolsMergeTheProvidersAfterTheAnalysis) {
  NoTelemetry sink;
  const TelemetryEvent request(
      TelemetryEventKind{TelemetryEventKind::Type::LspEvent, "workspace_symbols"},
      TelemetryClock::now(), TelemetryServerState{});
  const SubTaskTelemetry telemetry(sink, request);
  Result<lsp_types::Url> root = lsp_types::Url::parse("file:///w");
  ASSERT_TRUE(root.ok());
  // `outside_a` lies in the same file as `own_a` below, so it must be dropped although the names
  // differ; the other two files have no symbol of the analysis's own.
  FixedSymbols provider({symbol_in("outside_a", "file:///w/a.py"),
                         symbol_in("outside_b", "file:///w/b.py"),
                         symbol_in("outside_c", "file:///w/c.py")});
  // Ignores the query and builds the same two symbols on each call, so the searches differ only in
  // root, limit and provider failure.
  const auto local = [] {
    return std::vector<lsp_types::SymbolInformation>{symbol_in("own_a", "file:///w/a.py"),
                                                     symbol_in("own_d", "file:///w/d.py")};
  };

  // The empty `roots` afterwards shows that the provider was not asked at all, rather than asked
  // and ignored.
  Result<std::vector<lsp_types::SymbolInformation>> without_root =
      workspace_symbols_with_provider(provider, "own", std::nullopt, telemetry, 1000, local);
  ASSERT_TRUE(without_root.ok());
  EXPECT_EQ(names_of(without_root.value()), (std::vector<std::string>{"own_a", "own_d"}));
  EXPECT_TRUE(provider.roots.empty());

  Result<std::vector<lsp_types::SymbolInformation>> merged =
      workspace_symbols_with_provider(provider, "own", root.value(), telemetry, 1000, local);
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(names_of(merged.value()),
            (std::vector<std::string>{"own_a", "own_d", "outside_b", "outside_c"}));
  // Exactly one entry: the search without a root added none, and this one asked once.
  EXPECT_EQ(provider.roots, (std::vector<std::string>{root.value().as_str()}));

  // Two own symbols leave room for one more under a limit of 3, so `outside_b` fits and
  // `outside_c` is cut.
  Result<std::vector<lsp_types::SymbolInformation>> cut =
      workspace_symbols_with_provider(provider, "own", root.value(), telemetry, 3, local);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(names_of(cut.value()), (std::vector<std::string>{"own_a", "own_d", "outside_b"}));
  // The limit applies to the analysis's own symbols as well: `own_d` is cut, and no room is left
  // for outside ones.
  Result<std::vector<lsp_types::SymbolInformation>> local_only =
      workspace_symbols_with_provider(provider, "own", root.value(), telemetry, 1, local);
  ASSERT_TRUE(local_only.ok());
  EXPECT_EQ(names_of(local_only.value()), (std::vector<std::string>{"own_a"}));

  // The local symbols are still available here, yet the whole answer must be an error rather than
  // a partial list.
  provider.fail = true;
  EXPECT_FALSE(
      workspace_symbols_with_provider(provider, "own", root.value(), telemetry, 1000, local).ok());
}

} // namespace
} // namespace torvane::lsp
