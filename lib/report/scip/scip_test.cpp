// The SCIP pieces that need no consumer: symbol texts, the definitions collector's sites, the
// ranges, the syntax trees the lookups share, and a document of the report project (symbols,
// roles and local numbering).
// The index as real consumers read it is checked by ../end_to_end_test.sh.

#include "lib/report/scip/definitions.h"
#include "lib/report/scip/indexer.h"
#include "lib/report/scip/symbols.h"
#include "lib/report/scip/write.h"
#include "lib/report/testing/project.h"
#include "lib/report/testing/run.h"
#include "python_parser/parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

namespace torvane::report::scip {
namespace {

TEST(ScipSymbols, EscapingAndPackages) {
  struct Case {
    std::string_view name;
    std::string_view escaped;
  };
  for (const Case &c : {Case{"parse", "parse"}, Case{"__init__", "__init__"}, Case{"a-b", "a-b"},
                        Case{"$x", "$x"}, Case{"pkg.mod", "`pkg.mod`"}, Case{"", "``"},
                        Case{"a`b", "`a``b`"}, Case{"\xc3\xa9t\xc3\xa9", "`\xc3\xa9t\xc3\xa9`"}}) {
    EXPECT_EQ(escape_name(c.name), c.escaped) << c.name;
  }
  EXPECT_EQ(Package("", "0.0.0").text(), ". 0.0.0");
  EXPECT_EQ(Package("my proj", "1").text(), "my  proj 1");
  EXPECT_EQ(Package("numpy", "").text(), "numpy .");
  EXPECT_EQ(module_descriptors("foo"), "foo/__init__:");
  EXPECT_EQ(module_descriptors("pkg.mod"), "`pkg.mod`/__init__:");
  EXPECT_EQ(module_prefix("foo"), "foo/");
}

// The sites of `source` as "text role kind symbol" lines, in range order.
std::vector<std::string> sites_of(std::string_view source) {
  py::Parsed parsed = py::parse_module(source);
  auto defs = collect_definitions(parsed.module, "m/", source);
  std::vector<std::string> out;
  for (const auto &[key, site] : *defs) {
    std::string symbol =
        site.symbol.is_global() ? site.symbol.text : "local " + std::to_string(site.symbol.local);
    out.push_back(fmt::format("{} {} {} {}", source.substr(key.first, key.second - key.first),
                              static_cast<int>(site.role), static_cast<int>(site.kind), symbol));
  }
  return out;
}

TEST(ScipCollector, SitesRolesAndSymbols) {
  EXPECT_EQ(sites_of("x = 1\nx = 2\n_ = 3\n"),
            (std::vector<std::string>{"x 0 5 m/x.", "x 1 5 m/x."}));
  EXPECT_EQ(
      sites_of("class C:\n  a: int\n  def m(self, y):\n    self.a = y\n    self.b = 1\n"
               "    def g(): z = 1\n"),
      (std::vector<std::string>{"C 0 0 m/C#", "a 0 6 m/C#a.", "m 0 2 m/C#m().",
                                "self 0 3 m/C#m().(self)", "y 0 3 m/C#m().(y)", "a 1 6 m/C#a.",
                                "b 0 6 m/C#b.", "g 0 1 m/C#g().", "z 0 5 local 0"}));
  EXPECT_EQ(sites_of("def f():\n  global x\n  x = 1\n"),
            (std::vector<std::string>{"f 0 1 m/f().", "x 2 5 m/x.", "x 0 5 m/x."}));
  EXPECT_EQ(
      sites_of("f = lambda a, b: [c for c in a]\n"),
      (std::vector<std::string>{"f 0 5 m/f.", "a 0 3 local 0", "b 0 3 local 1", "c 0 5 local 2"}));
  EXPECT_EQ(sites_of("class K[T](Base):\n  @staticmethod\n  def s(x): x.q = 1\n"),
            (std::vector<std::string>{"K 0 0 m/K#", "T 0 4 m/K#[T]", "s 0 2 m/K#s().",
                                      "x 0 3 m/K#s().(x)"}));
}

TEST(ScipCollector, Details) {
  std::string source = "@dec\n# note\ndef f(a, /, b=1, *, c: int) -> str:\n  \"\"\"Doc.\"\"\"\n";
  py::Parsed parsed = py::parse_module(source);
  auto defs = collect_definitions(parsed.module, "m/", source);
  const Site &f = defs->begin()->second;
  const auto &detail = std::get<DetailFunction>(*f.detail);
  EXPECT_EQ(detail.signature, "@dec\ndef f(\n  a,\n  /,\n  b=1,\n  *,\n  c: int\n)");
  EXPECT_EQ(detail.returns, "str");
  ASSERT_TRUE(f.enclosing.has_value());
  EXPECT_EQ(source.substr(f.enclosing->start, 3), "def");
  EXPECT_TRUE(detail.docstring.has_value());
  EXPECT_EQ(one_line("  a\n   b \t c "), "a b c");
}

TEST(ScipRanges, SameLineAndMultiline) {
  Module m =
      Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("/m.py"),
                   std::make_shared<const std::string>("\xf0\x9f\x98\x80 = ab\nx = (\n 1)\n"));
  EXPECT_EQ(to_scip_range(m, py::TextRange{7, 9}), (std::vector<int32_t>{0, 5, 7}));
  EXPECT_EQ(to_scip_range(m, py::TextRange{14, 19}), (std::vector<int32_t>{1, 4, 2, 3}));
}

// In a notebook lines count within the cell; a range from one cell into the next ends on the
// line after its start, at the end's column in its own cell.
TEST(ScipRanges, NotebookCells) {
  std::vector<NotebookCell> cells;
  for (const char *source : {"a = 1\n", "x = 0\nb = 22\n"})
    cells.push_back(NotebookCell{CellKind::Code, source, std::nullopt, nullptr});
  auto nb = Notebook::from_cells(std::move(cells));
  ASSERT_TRUE(nb.ok());
  Module m = Module::new_notebook(ModuleName::from_str("nb"), ModulePath::filesystem("/nb.ipynb"),
                                  std::make_shared<const Notebook>(std::move(nb).value()));
  const std::string &text = m.contents();
  const auto at = [&](std::string_view needle) { return static_cast<uint32_t>(text.find(needle)); };
  EXPECT_EQ(to_scip_range(m, py::TextRange{at("22"), at("22") + 2}),
            (std::vector<int32_t>{1, 4, 6}));
  EXPECT_EQ(to_scip_range(m, py::TextRange{at("1"), at("22") + 2}),
            (std::vector<int32_t>{0, 4, 1, 6}));
}

// The index's lookups share one parse per module: the same tree for every thread that asks
// for a module, another for another module's text.
TEST(ScipIndex, SharedTreesParseEachModuleOnce) {
  auto module = [](std::string name, std::string text) {
    return Module::new_(ModuleName::from_str(name), ModulePath::filesystem("/" + name + ".py"),
                        std::make_shared<const std::string>(std::move(text)));
  };
  const Module a = module("a", "class A:\n  x = 1\n");
  const Module b = module("b", "def f(): pass\n");
  SyntaxTrees trees;
  std::vector<std::shared_ptr<const py::Parsed>> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = trees.parsed(a); });
  }
  for (std::thread &t : threads) t.join();
  for (const auto &tree : seen) EXPECT_EQ(tree, seen.front());
  ASSERT_EQ(seen.front()->module.body.size(), 1u);
  EXPECT_TRUE(seen.front()->module.body[0].is<py::StmtClassDef>());
  std::shared_ptr<const py::Parsed> other = trees.parsed(b);
  EXPECT_NE(other, seen.front());
  EXPECT_TRUE(other->module.body[0].is<py::StmtFunctionDef>());
  EXPECT_EQ(trees.parsed(b), other);
}

TEST(ScipIndex, ProjectDocuments) {
  testing::TestProject project("scip_index");
  testing::write_report_project(project);
  testing::ReportRun run = testing::run_for_reports(project);
  Indexer indexer(Package("proj", "0.0.0"), Package("python-stdlib", "3.13"), project.root(),
                  *run.transaction);
  Handle main = project.handle(project.root() / "main.py");
  std::string doc = indexer.document(main, "main.py").take();
  // The reference to `make` in main.py carries the symbol its definition has in pkg/shapes.py,
  // and the re-exported `Shape` resolves through `pkg/__init__.py` to the class.
  EXPECT_NE(doc.find("scip-python python proj 0.0.0 `pkg.shapes`/make()."), std::string::npos);
  EXPECT_NE(doc.find("scip-python python proj 0.0.0 `pkg.shapes`/Shape#"), std::string::npos);
  Handle shapes = project.handle(project.root() / "pkg/shapes.py");
  std::string sdoc = indexer.document(shapes, "pkg/shapes.py").take();
  EXPECT_NE(sdoc.find("scip-python python python-stdlib 3.13 typing/Optional."), std::string::npos);
  EXPECT_NE(sdoc.find("local 0"), std::string::npos);
}

// The occurrences of an encoded document: (range, symbol, roles), read back from the wire.
struct DecodedOccurrence {
  std::vector<int32_t> range;
  std::string symbol;
  int32_t roles = 0;
};

uint64_t read_varint(std::string_view bytes, size_t &at) {
  uint64_t value = 0;
  for (int shift = 0; at < bytes.size(); shift += 7) {
    const auto byte = static_cast<uint8_t>(bytes[at++]);
    value |= uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80u) == 0) break;
  }
  return value;
}

// Calls `field` with each field of a message: number, wire type, varint value or bytes.
template <class F> void each_field(std::string_view message, F field) {
  for (size_t at = 0; at < message.size();) {
    const uint64_t tag = read_varint(message, at);
    const auto number = static_cast<uint32_t>(tag >> 3);
    if ((tag & 7) == 0) {
      field(number, read_varint(message, at), std::string_view());
    } else {
      ASSERT_EQ(tag & 7, 2u) << "unexpected wire type";
      const size_t n = read_varint(message, at);
      field(number, 0, message.substr(at, n));
      at += n;
    }
  }
}

std::vector<DecodedOccurrence> occurrences_of(std::string_view document) {
  std::vector<DecodedOccurrence> out;
  each_field(document, [&](uint32_t number, uint64_t, std::string_view body) {
    if (number != 2) return;
    DecodedOccurrence occ;
    each_field(body, [&](uint32_t n, uint64_t value, std::string_view bytes) {
      if (n == 1) {
        for (size_t at = 0; at < bytes.size();)
          occ.range.push_back(static_cast<int32_t>(read_varint(bytes, at)));
      } else if (n == 2) {
        occ.symbol = std::string(bytes);
      } else if (n == 3) {
        occ.roles = static_cast<int32_t>(value);
      }
    });
    out.push_back(std::move(occ));
  });
  return out;
}

// A keyword argument refers to the parameter it binds, with no roles; a keyword that binds no
// parameter gets no occurrence.
TEST(ScipReferences, KeywordArgumentsReferToTheirParameters) {
  testing::TestProject project("scip_keywords");
  project.file("kw.py", "def k(c, *, d):\n"
                        "    pass\n"
                        "k(c=1, d=2)\n"
                        "class P:\n"
                        "    def __init__(self, e): ...\n"
                        "P(e=1)\n"
                        "def f(): ...\n"
                        "f(zz=1)\n"
                        "k(1, **{'d': 2})\n");
  testing::ReportRun run = testing::run_for_reports(project);
  Indexer indexer(Package("proj", "0.0.0"), Package("python-stdlib", "3.13"), project.root(),
                  *run.transaction);
  const std::string doc =
      indexer.document(project.handle(project.root() / "kw.py"), "kw.py").take();
  const std::vector<DecodedOccurrence> occurrences = occurrences_of(doc);
  struct Case {
    int32_t line, start, end;
    const char *symbol; // nullptr: no occurrence at that range
  };
  const Case cases[] = {
      {2, 2, 3, "scip-python python proj 0.0.0 kw/k().(c)"},
      {2, 7, 8, "scip-python python proj 0.0.0 kw/k().(d)"},
      {5, 2, 3, "scip-python python proj 0.0.0 kw/P#__init__().(e)"},
      {7, 2, 4, nullptr},
  };
  for (const Case &c : cases) {
    const std::vector<int32_t> range{c.line, c.start, c.end};
    const DecodedOccurrence *found = nullptr;
    for (const DecodedOccurrence &o : occurrences) {
      if (o.range == range) found = &o;
    }
    if (c.symbol == nullptr) {
      EXPECT_EQ(found, nullptr) << c.line << ":" << c.start << " " << found->symbol;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.line << ":" << c.start;
    EXPECT_EQ(found->symbol, c.symbol);
    EXPECT_EQ(found->roles, kRoleNone);
  }
  // The parameters' own definitions are still the only definition occurrences of them.
  size_t definitions_of_c = 0;
  for (const DecodedOccurrence &o : occurrences) {
    if (o.symbol.ends_with("kw/k().(c)") && (o.roles & kRoleDefinition)) ++definitions_of_c;
  }
  EXPECT_EQ(definitions_of_c, 1u);
}

// Names written in type comments refer to their definitions, as names in quoted annotations
// do; a `# type: ignore` refers to nothing.
TEST(ScipReferences, TypeCommentsReferToTheirDefinitions) {
  testing::TestProject project("scip_type_comments");
  project.file("tc.py", "class Item: ...\n"
                        "items = []  # type: list[Item]\n"
                        "def pick(xs):  # type: (list[Item]) -> Item\n"
                        "    return xs[0]\n"
                        "Item = 1  # type: ignore\n");
  testing::ReportRun run = testing::run_for_reports(project);
  Indexer indexer(Package("proj", "0.0.0"), Package("python-stdlib", "3.13"), project.root(),
                  *run.transaction);
  const std::vector<DecodedOccurrence> occurrences =
      occurrences_of(indexer.document(project.handle(project.root() / "tc.py"), "tc.py").take());
  // (line, start, end), 0-based as the index writes them.
  const std::vector<std::vector<int32_t>> uses = {{1, 25, 29}, {2, 29, 33}, {2, 39, 43}};
  for (const std::vector<int32_t> &range : uses) {
    const DecodedOccurrence *found = nullptr;
    for (const DecodedOccurrence &o : occurrences) {
      if (o.range == range) found = &o;
    }
    ASSERT_NE(found, nullptr) << range[0] << ":" << range[1];
    EXPECT_EQ(found->symbol, "scip-python python proj 0.0.0 tc/Item#");
    EXPECT_EQ(found->roles, kRoleReadAccess);
  }
}

// The relationships of each symbol of an encoded document: symbol text to the targets of its
// implementation links, in the order written.
std::map<std::string, std::vector<std::string>> relationships_of(std::string_view document) {
  std::map<std::string, std::vector<std::string>> out;
  each_field(document, [&](uint32_t number, uint64_t, std::string_view body) {
    if (number != 3) return;
    std::string symbol;
    std::vector<std::string> targets;
    each_field(body, [&](uint32_t n, uint64_t, std::string_view bytes) {
      if (n == 1) symbol = std::string(bytes);
      if (n != 4) return;
      bool implementation = false;
      std::string target;
      each_field(bytes, [&](uint32_t rn, uint64_t value, std::string_view rbytes) {
        if (rn == 1) target = std::string(rbytes);
        if (rn == 3) implementation = value != 0;
      });
      EXPECT_TRUE(implementation) << target;
      targets.push_back(std::move(target));
    });
    out[symbol] = std::move(targets);
  });
  return out;
}

// A class implements the classes its bases resolve to (through an alias too), never `object`
// or a special form such as `Generic[T]`; a method implements the nearest member it overrides.
TEST(ScipRelationships, BasesAndOverrides) {
  testing::TestProject project("scip_relationships");
  project.file("rel.py", "from typing import Generic, TypeVar\n"
                         "T = TypeVar('T')\n"
                         "class Z:\n"
                         "    def m(self): ...\n"
                         "class Y(Z):\n"
                         "    def m(self): ...\n"
                         "Alias = Y\n"
                         "class ViaAlias(Alias): ...\n"
                         "class Both(Z, Y): ...\n"
                         "class Gen(Generic[T]): ...\n"
                         "class Plain(object): ...\n"
                         "class Sub(Y):\n"
                         "    def m(self): ...\n"
                         "    def __init__(self): ...\n");
  testing::ReportRun run = testing::run_for_reports(project);
  Indexer indexer(Package("proj", "0.0.0"), Package("python-stdlib", "3.13"), project.root(),
                  *run.transaction);
  const auto relationships = relationships_of(
      indexer.document(project.handle(project.root() / "rel.py"), "rel.py").take());
  const std::string p = "scip-python python proj 0.0.0 rel/";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"Z#", {}},
      {"Y#", {p + "Z#"}},
      {"Y#m().", {p + "Z#m()."}},
      {"ViaAlias#", {p + "Y#"}},
      {"Both#", {p + "Y#", p + "Z#"}},
      {"Gen#", {}},
      {"Plain#", {}},
      {"Sub#", {p + "Y#"}},
      {"Sub#m().", {p + "Y#m()."}},
      {"Sub#__init__().", {}},
  };
  for (const auto &[symbol, expected] : cases) {
    auto it = relationships.find(p + symbol);
    ASSERT_NE(it, relationships.end()) << symbol;
    EXPECT_EQ(it->second, expected) << symbol;
  }
}

} // namespace
} // namespace torvane::report::scip
