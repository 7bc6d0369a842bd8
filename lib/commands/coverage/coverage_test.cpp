/*
 * Checks the coverage engine at two levels: arithmetic, counting, name and JSON functions on
 * hand-built input, and whole runs in which small Python sources are written to a test project,
 * analysed and turned into module reports. Most whole-run tests go through `reports_of`, look a
 * symbol up with `find` and compare its slots through `counts`. The findings test sets up its own
 * project, because `reports_of` passes on the reports alone. Expected quadruples are ordered
 * typable, typed, any, untyped.
 */
#include "lib/commands/coverage/collect.h"
#include "lib/commands/coverage/report.h"
#include "lib/commands/coverage/symbols.h"

#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane::commands::coverage {
namespace {

using types::ModuleReport;
using types::SymbolReport;

TEST(CoverageReport, Percentages) {
  // With 4 slots, 2 typed and 1 `Any`, coverage is (2 + 1) / 4 = 75 and strict coverage is 2 / 4 =
  // 50.
  EXPECT_EQ(types::coverage_pair(0, 0, 0), std::make_pair(100.0, 100.0));
  EXPECT_EQ(types::coverage_pair(4, 2, 1), std::make_pair(75.0, 50.0));
  ModuleReport full;
  full.n_typable = 1;
  full.n_typed = 1;
  ModuleReport none;
  none.n_typable = 3;
  none.n_untyped = 3;
  // The summary must pool the slots: 1 typed out of 1 + 3 = 4 gives 25. Averaging the two modules'
  // ratios would give 50.
  const types::ReportSummary s = types::ReportSummary::of({full, none});
  EXPECT_EQ(s.n_modules, 2u);
  EXPECT_EQ(s.coverage, 25.0);
}

TEST(CoverageReport, EmptyDocument) {
  types::FullReport report;
  report.summary = types::ReportSummary::of({});
  // Compared as whole text, so a changed key order, indentation or schema version breaks the test,
  // as does writing a percentage as an integer.
  EXPECT_EQ(types::to_json(report), R"({
  "schema_version": "0.2",
  "module_reports": [],
  "summary": {
    "n_modules": 0,
    "n_typable": 0,
    "n_typed": 0,
    "n_any": 0,
    "n_untyped": 0,
    "coverage": 100.0,
    "strict_coverage": 100.0,
    "n_functions": 0,
    "n_methods": 0,
    "n_function_params": 0,
    "n_method_params": 0,
    "n_classes": 0,
    "n_attrs": 0,
    "n_properties": 0,
    "n_type_ignores": 0
  }
})");
}

TEST(CoverageReport, SymbolCounts) {
  // The numbers after each name are typable, typed, any, untyped and the parameter count. `m.f`
  // has 3 slots but 2 parameters, so the parameter sums must come from `n_params` and not from the
  // slots.
  std::vector<SymbolReport> reports = {
      {types::SymbolKind::Function, "m.f", 3, 2, 0, 1, 2, {}},
      {types::SymbolKind::Function, "m.C.g", 2, 2, 0, 0, 1, {}},
      {types::SymbolKind::Class, "m.C", 0, 0, 0, 0, 0, {}},
      {types::SymbolKind::Property, "m.C.p", 1, 1, 0, 0, 0, {}},
      {types::SymbolKind::Attr, "m.x", 1, 0, 0, 1, 0, {}},
      {types::SymbolKind::Attr, "m.x", 1, 0, 0, 1, 0, {}},
  };
  const types::SymbolCounts c = types::count_symbols(reports, "m.");
  EXPECT_EQ(c.n_functions, 1u);
  EXPECT_EQ(c.n_function_params, 2u);
  EXPECT_EQ(c.n_methods, 1u);
  EXPECT_EQ(c.n_method_params, 1u);
  EXPECT_EQ(c.n_classes, 1u);
  EXPECT_EQ(c.n_properties, 1u);
  // The repeated `m.x` counts twice as an attribute but is listed once below: duplicates are
  // removed from the name list only.
  EXPECT_EQ(c.n_attrs, 2u);
  EXPECT_EQ(types::symbol_names(reports),
            (std::vector<std::string>{"m.f", "m.C.g", "m.C", "m.C.p", "m.x"}));
}

TEST(CoverageNames, PublicTests) {
  // A leading underscore makes a name private unless the name also ends in two underscores. `_x__`
  // shows that a single leading underscore is enough for that exception, and a lone `_` stays
  // private.
  EXPECT_TRUE(is_public_name("x"));
  EXPECT_TRUE(is_public_name("__init__"));
  EXPECT_TRUE(is_public_name("_x__"));
  EXPECT_FALSE(is_public_name("_"));
  EXPECT_FALSE(is_public_name("_x"));
  EXPECT_FALSE(is_public_name("__x"));
  // Listing `m._impl.f` itself admits it in spite of the private `_impl` part, while listing just
  // its module `m._impl` does not. A class works differently: `m.C.f` is admitted through `m.C`,
  // and refused when the set is empty.
  const std::set<std::string, std::less<>> impl{"m._impl.f"};
  const std::set<std::string, std::less<>> impl_module{"m._impl"};
  const std::set<std::string, std::less<>> cls{"m.C"};
  EXPECT_TRUE(is_public_fqn("m._impl.f", "m.", impl));
  EXPECT_FALSE(is_public_fqn("m._impl.f", "m.", impl_module));
  EXPECT_TRUE(is_public_fqn("m.C.f", "m.", cls));
  EXPECT_FALSE(is_public_fqn("m.C.f", "m.", {}));
}

// Every file is selected.
struct AllIncludes final : Includes {
  std::vector<std::filesystem::path> roots() const override { return {}; }
  // The handles are given to the collector directly, so listing files answers with an error
  // instead of a plausible empty result.
  Result<FilesIter> files_iter() const override { return Error::format("unused"); }
  bool covers(const std::filesystem::path &) const override { return true; }
  bool covers_ignoring_excludes(const std::filesystem::path &) const override { return true; }
  std::vector<Error> errors() override { return {}; }
};

// The reports of a small project, collected as `coverage report` does.
std::vector<ModuleReport> reports_of(std::vector<std::pair<std::string, std::string>> files,
                                     CollectOptions options = {}) {
  testing::TestProject project(testing::per_test_name("coverage"));
  std::vector<std::filesystem::path> paths;
  for (const auto &[name, text] : files) paths.push_back(project.file(name, text));
  // The files are written before the state is made, and the handles below follow the order of
  // `files`, which is therefore the listing order.
  auto state = project.state(2);
  std::vector<Handle> handles;
  for (const auto &p : paths) handles.push_back(project.handle(p));
  AllIncludes includes;
  // Findings and unread files are dropped here; a test that needs them has to call the collector
  // itself.
  return collect_module_reports(*state, handles, includes, options).reports;
}

// Returns the first report with exactly this qualified name, or null. The pointer reaches into
// `r.symbol_reports`, so `r` must outlive it and stay unchanged.
const SymbolReport *find(const ModuleReport &r, std::string_view name) {
  for (const SymbolReport &s : r.symbol_reports) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// (typable, typed, any, untyped) of a symbol.
std::array<uint64_t, 4> counts(const SymbolReport *s) {
  // A missing symbol gives numbers that no source here produces, so the comparison fails instead
  // of dereferencing null. It also stays distinct from four zeros, which mean a symbol that is
  // reported without slots.
  if (s == nullptr) return {99, 99, 99, 99};
  return {s->n_typable, s->n_typed, s->n_any, s->n_untyped};
}

TEST(CoverageSymbols, FunctionsAndMethods) {
  auto reports = reports_of({{"m.py", R"(from typing import Any, overload
def f(x: int, y) -> None: ...
def _private(x): ...
def __getattr__(name): ...
class C:
    def g(self, a: int) -> int: return a
    @staticmethod
    def s(a, b: Any) -> None: ...
    def __new__(cls, x): ...
    def __exit__(self, exc_type, exc, tb) -> None: ...
    def __init__(self, x: int): self.z = 1
    def __setattr__(self, name, value: int): ...
    @property
    def p(self) -> int: return 1
    @p.setter
    def p(self, v: int) -> None: ...
@overload
def o(x: int) -> int: ...
@overload
def o(x: str, y) -> str: ...
def o(x, y=None): return x
def outer():
    def inner(a): ...
)"}});
  ASSERT_EQ(reports.size(), 1u);
  const ModuleReport &m = reports[0];
  using A = std::array<uint64_t, 4>;
  // Two parameters and the return make 3 slots; the bare `y` is the untyped one.
  EXPECT_EQ(counts(find(m, "m.f")), (A{3, 2, 0, 1}));
  EXPECT_EQ(find(m, "m._private"), nullptr);
  EXPECT_EQ(find(m, "m.__getattr__"), nullptr);
  EXPECT_EQ(counts(find(m, "m.C.g")), (A{2, 2, 0, 0}));
  // A static method has no receiver to leave out, so `a`, `b` and the return all count. In `g`
  // above, `self` takes no slot.
  EXPECT_EQ(counts(find(m, "m.C.s")), (A{3, 1, 1, 1}));
  EXPECT_EQ(counts(find(m, "m.C.__new__")), (A{2, 0, 0, 2}));
  // Some special methods have slots left out. The three bare parameters of `__exit__` do not
  // count, nor does the missing return of `__init__`; `__setattr__` keeps only its `value`.
  EXPECT_EQ(counts(find(m, "m.C.__exit__")), (A{1, 1, 0, 0}));
  EXPECT_EQ(counts(find(m, "m.C.__init__")), (A{1, 1, 0, 0}));
  EXPECT_EQ(counts(find(m, "m.C.__setattr__")), (A{1, 1, 0, 0}));
  // Getter and setter share one report with 2 slots, and the property count below stays 1 for the
  // two definitions.
  EXPECT_EQ(counts(find(m, "m.C.p")), (A{2, 2, 0, 0}));
  EXPECT_EQ(counts(find(m, "m.C.z")), (A{1, 0, 0, 1}));
  // The overloads merge into one report with slots for `x`, `y` and the return, not 2 + 3. The
  // unannotated implementation does not make `x` or the return untyped.
  EXPECT_EQ(counts(find(m, "m.o")), (A{3, 2, 0, 1}));
  // A function local to another gets no report under either spelling.
  EXPECT_EQ(find(m, "m.inner"), nullptr);
  EXPECT_EQ(find(m, "m.outer.inner"), nullptr);
  EXPECT_NE(find(m, "m.C"), nullptr);
  EXPECT_EQ(m.counts.n_properties, 1u);
}

TEST(CoverageSymbols, VariablesAndAttributes) {
  auto reports = reports_of({{"m.py", R"(import os
from typing import TypeVar
from dataclasses import dataclass
def compute(): return 1
x = 1
y = compute()
z: int = compute()
w = int("3")
T = TypeVar("T")
class Base:
    a: int
    b: int
    def __init__(self) -> None:
        self.a = 1
class Sub(Base):
    def __init__(self) -> None:
        self.b = 2
        self.c = 3
@dataclass
class D:
    q: int
    r = 0
class Gone: ...
del Gone
)"}});
  ASSERT_EQ(reports.size(), 1u);
  const ModuleReport &m = reports[0];
  using A = std::array<uint64_t, 4>;
  EXPECT_EQ(find(m, "m.os"), nullptr);
  EXPECT_EQ(find(m, "m.TypeVar"), nullptr);
  // A literal leaves nothing to annotate, so `x` is reported with zero slots. The call in `y`
  // costs one untyped slot, which the annotation on `z` fills.
  EXPECT_EQ(counts(find(m, "m.x")), (A{0, 0, 0, 0}));
  EXPECT_EQ(counts(find(m, "m.y")), (A{1, 0, 0, 1}));
  EXPECT_EQ(counts(find(m, "m.z")), (A{1, 1, 0, 0}));
  EXPECT_EQ(counts(find(m, "m.w")), (A{0, 0, 0, 0}));
  EXPECT_EQ(counts(find(m, "m.T")), (A{0, 0, 0, 0}));
  EXPECT_EQ(counts(find(m, "m.Base.a")), (A{1, 1, 0, 0}));
  // `b` is declared in `Base` but assigned only in `Sub`, so it is reported under `Sub`, where the
  // inherited annotation makes it typed. `c` is declared nowhere and is untyped.
  EXPECT_EQ(find(m, "m.Base.b"), nullptr);
  EXPECT_EQ(counts(find(m, "m.Sub.b")), (A{1, 1, 0, 0}));
  EXPECT_EQ(counts(find(m, "m.Sub.c")), (A{1, 0, 0, 1}));
  // The annotated dataclass field is reported without a slot, so it cannot raise the coverage.
  EXPECT_EQ(counts(find(m, "m.D.q")), (A{0, 0, 0, 0}));
  EXPECT_EQ(counts(find(m, "m.D.r")), (A{0, 0, 0, 0}));
  EXPECT_EQ(find(m, "m.Gone"), nullptr);
}

// A module variable assigned a call has a slot unless the call names the type it makes.
TEST(CoverageSymbols, CallsWhoseTypeIsEvident) {
  struct Case {
    const char *name;
    uint64_t slots;
  };
  // Calls to `int`, `str`, `dict` and `list` take no slot, but `enumerate`, `zip` and `type` do.
  // `Foo()` leaves its type argument open and has a slot, while `Foo[int]()` spells it out and has
  // none.
  const Case cases[] = {
      {"m.c", 0}, {"m.d", 0}, {"m.d0", 0}, {"m.s", 0},  {"m.e", 1}, {"m.t", 1},
      {"m.z", 1}, {"m.y", 1}, {"m.y2", 0}, {"m.y3", 1}, {"m.v", 0}, {"m.lst", 0},
  };
  auto reports = reports_of({{"m.py", R"(import os
from typing import Generic, TypeVar
T = TypeVar("T")
class Foo(Generic[T]): ...
c = int("3")
d = dict(a=1)
d0 = dict()
s = str(1)
lst = list((1,))
e = enumerate(lst)
t = type(lst)
z = zip(lst, lst)
y = Foo()
y2 = Foo[int]()
y3 = os.getcwd()
v = 3
)"}});
  ASSERT_EQ(reports.size(), 1u);
  for (const Case &c : cases) {
    const auto *symbol = find(reports[0], c.name);
    ASSERT_NE(symbol, nullptr) << c.name;
    EXPECT_EQ(counts(symbol)[0], c.slots) << c.name;
  }
}

TEST(CoverageCollect, PreferStubsMergesTheSource) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.py", "def f(x: int) -> int: return x\ndef g(y): return y\n"},
      {"a.pyi", "def f(x: int) -> int: ...\n"}};
  auto merged = reports_of(files);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].path.ends_with("a.pyi"), true);
  using A = std::array<uint64_t, 4>;
  // `f` is in both files but counts once, with 2 slots. `g` is in the source alone and still
  // enters the stub's report, its parameter and return untyped.
  EXPECT_EQ(counts(find(merged[0], "a.f")), (A{2, 2, 0, 0}));
  EXPECT_EQ(counts(find(merged[0], "a.g")), (A{2, 0, 0, 2}));
  CollectOptions separate;
  separate.prefer_stubs = false;
  auto both = reports_of(files, separate);
  ASSERT_EQ(both.size(), 2u);
  // Both reports have the same module name, so the path decides their order.
  EXPECT_TRUE(both[0].path.ends_with("a.py"));
  EXPECT_TRUE(both[1].path.ends_with("a.pyi"));
}

TEST(CoverageCollect, PublicOnlyFollowsReexports) {
  CollectOptions options;
  options.public_only = true;
  auto reports = reports_of({{"pkg/__init__.py", "from pkg._impl import f as f\n"},
                             {"pkg/_impl.py", "def f(x): ...\ndef g(x): ...\n"}},
                            options);
  ASSERT_EQ(reports.size(), 1u);
  // The report stands under the private module that defines `f`, not under `pkg`, which re-exports
  // it. `g` is exported by no public module and drops out.
  EXPECT_EQ(reports[0].name, "pkg._impl");
  ASSERT_EQ(reports[0].symbol_reports.size(), 1u);
  EXPECT_EQ(reports[0].symbol_reports[0].name, "pkg._impl.f");
}

TEST(CoverageCollect, ModuleOverrideAndFindings) {
  CollectOptions options;
  options.module_override = "renamed";
  options.gate_strict = true;
  testing::TestProject project(testing::per_test_name("coverage"));
  const auto path = project.file("pkg/mod.py", "from typing import Any\ndef f(x: Any): ...\n"
                                               "def g(x: int, y) -> None: ...\n");
  auto state = project.state(std::nullopt);
  AllIncludes includes;
  Collected out = collect_module_reports(*state, {project.handle(path)}, includes, options);
  ASSERT_EQ(out.reports.size(), 1u);
  EXPECT_EQ(out.reports[0].name, "renamed");
  EXPECT_NE(find(out.reports[0], "renamed.f"), nullptr);
  // The prefix follows the override too: stripping `pkg.mod.` would leave the dot in `renamed.f`
  // and count it as a method.
  EXPECT_EQ(out.reports[0].counts.n_functions, 2u);
  ASSERT_EQ(out.findings.size(), 2u);
  // Findings keep the module's real name in spite of the override. Under the strict gate, `f` has
  // an `Any` parameter and a bare return, so nothing counts as typed; `g` has 2 of 3 slots typed
  // and is partial.
  EXPECT_EQ(out.findings[0].msg_header(), "`pkg.mod.f` is untyped");
  EXPECT_EQ(out.findings[0].error_kind(), ErrorKind::CoverageMissing);
  EXPECT_EQ(out.findings[1].msg_header(), "`pkg.mod.g` is not fully typed");
  EXPECT_EQ(out.findings[1].error_kind(), ErrorKind::CoveragePartial);
}

// Suppression comments are located in characters; a byte-order mark at the start of the text
// is not a column.
TEST(CoverageCollect, TypeIgnoreLocations) {
  struct Case {
    std::string text;
    std::vector<std::pair<uint64_t, uint64_t>> locations;
  };
  // In the first two texts the comment sign is character 8; counting the mark's three bytes would
  // give 11. In the third, the accented letter is two bytes but one character, hence column 9 and
  // not 10.
  const Case cases[] = {
      {"x = 1  # type: ignore\n", {{1, 8}}},
      {"\xEF\xBB\xBFx = 1  # type: ignore\n", {{1, 8}}},
      {"\xEF\xBB\xBFx = 1\ny\xC3\xA9 = 2  # type: ignore\n", {{2, 9}}},
  };
  for (const Case &c : cases) {
    const std::vector<ModuleReport> reports = reports_of({{"t.py", c.text}});
    ASSERT_EQ(reports.size(), 1u) << c.text;
    std::vector<std::pair<uint64_t, uint64_t>> got;
    for (const types::TypeIgnoreReport &t : reports[0].type_ignores)
      got.emplace_back(t.location.line, t.location.column);
    EXPECT_EQ(got, c.locations) << c.text;
  }
}

} // namespace
} // namespace torvane::commands::coverage
