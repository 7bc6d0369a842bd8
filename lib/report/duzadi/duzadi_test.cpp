// The braskx report of a small project: contextual types of primitive brask classes, the type
// table's sharing and order, the readable twin, the project files; and the report project's
// module file as a golden file.

#include "lib/report/duzadi/duzadi.h"
#include "lib/report/testing/project.h"
#include "lib/report/testing/run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace torvane::duzadi {
namespace {

nlohmann::json read_json(const std::filesystem::path &p) {
  std::ifstream in(p);
  EXPECT_TRUE(in.good()) << p;
  return nlohmann::json::parse(in);
}

std::string read_text(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DuzadiTest, LocationTexts) {
  EXPECT_EQ(location_text(SourceSpan{3, 4, 3, 9}), "3:4-9");
  EXPECT_EQ(location_text(SourceSpan{3, 4, 3, 4}), "3:4");
  EXPECT_EQ(location_text(SourceSpan{3, 4, 5, 2}), "3:4-5:2");
}

TEST(DuzadiTest, ContextualTypesTableAndProjectFiles) {
  testing::TestProject project("duzadi");
  project.file("__prim__.py", "class int8: ...\nclass int16: ...\nclass int32: ...\n"
                              "class int64: ...\nclass uint8: ...\n");
  project.file("main.py", R"py(from typing import Protocol
from __prim__ import int8, int16, int32, int64, uint8

x: int64 = 5
a: int8
b: int16
a = b = 6


def f(p: int32, y: uint8) -> list[int]:
    return [1]


f(3, y=4)
total = sum(i for i in f(1, 2))


class P(Protocol):
    def m(self) -> int: ...


class Q(P):
    def m(self) -> int:
        return 1
)py");
  testing::ReportRun run = testing::run_for_reports(project);
  std::filesystem::path out = project.root() / "braskx";
  Handle main = project.handle(project.root() / "main.py");
  std::vector<Handle> only{main};
  auto reporter = DuzadiReporter::new_(out, std::span<const Handle>(only), true);
  ASSERT_TRUE(reporter.ok());
  ASSERT_TRUE(reporter.value()->report_module(main, *run.transaction).ok());
  Handle prim = project.handle(project.root() / "__prim__.py");
  ASSERT_TRUE(reporter.value()->report_module(prim, *run.transaction).ok());
  EXPECT_FALSE(std::filesystem::exists(out / "types/__prim__.json"));
  nlohmann::json file = read_json(out / "types/main.json");
  const auto &table = file["type_table"];
  const auto &locations = file["locations"];
  auto qname_at = [&](size_t index) { return table[index]["qname"].get<std::string>(); };
  // (line, start column) of each location with a contextual type, and that type's class.
  std::map<std::pair<int, int>, std::string> contextual;
  for (const auto &l : locations) {
    if (l.contains("contextual_type")) {
      contextual[{l["loc"]["start_line"], l["loc"]["start_col"]}] = qname_at(l["contextual_type"]);
    }
    EXPECT_FALSE(l.contains("is_narrowed_mismatch") && l["is_narrowed_mismatch"] != true);
  }
  EXPECT_EQ(contextual, (std::map<std::pair<int, int>, std::string>{{{4, 11}, "__prim__.int64"},
                                                                    {{7, 8}, "__prim__.int16"},
                                                                    {{14, 2}, "__prim__.int32"},
                                                                    {{14, 7}, "__prim__.uint8"}}));
  // Every index in an entry points to an earlier entry, and no two entries share a hash.
  std::set<uint64_t> hashes;
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_TRUE(hashes.insert(table[i]["hash"].get<uint64_t>()).second);
    for (const char *field : {"args", "params", "bounds"}) {
      if (!table[i].contains(field)) continue;
      for (const auto &j : table[i][field]) EXPECT_LT(j.get<size_t>(), i);
    }
  }
  // The generator that is a call's only argument is reported with the call's parentheses.
  bool generator = false;
  for (const auto &l : locations) {
    if (l["loc"]["start_line"] == 15 && l["loc"]["start_col"] == 11 && l["loc"]["end_col"] == 31) {
      generator = true;
    }
  }
  EXPECT_TRUE(generator);
  std::string readable = read_text(out / "types/main.txt");
  EXPECT_NE(readable.find("  4:0-1: __prim__.int64\n"), std::string::npos);
  EXPECT_NE(readable.find("main.f(__prim__.int32, __prim__.uint8) -> builtins.list[builtins.int]"),
            std::string::npos);

  ASSERT_TRUE(reporter.value()->write_project_files(*run.transaction).ok());
  nlohmann::json index = read_json(out / "index.json");
  EXPECT_EQ(index["version"], "0.1");
  ASSERT_EQ(index["modules"].size(), 1u);
  EXPECT_EQ(index["modules"][0]["module_name"], "main");
  nlohmann::json classes = read_json(out / "class_metadata.json");
  std::map<std::string, nlohmann::json> by_name;
  for (const auto &e : classes["entries"]) by_name[e["qname"]] = e;
  // The resolution order never holds `object`.
  EXPECT_EQ(by_name["builtins.int"]["ancestors"], nlohmann::json::array());
  EXPECT_EQ(by_name["builtins.list"]["ancestors"][0], "typing.MutableSequence");
  EXPECT_EQ(by_name["builtins.list"]["tags"], nlohmann::json::array({"inherits_protocol"}));
  EXPECT_EQ(by_name["typing.Generator"]["tags"], nlohmann::json::array({"protocol"}));
  EXPECT_FALSE(by_name["builtins.int"].contains("tags"));
  EXPECT_TRUE(by_name.count("__prim__.int64"));
}

// An attribute or subscript chain whose step is narrowed reports the type it has without the
// narrowing, read from the root name's type (a generic class's field with its argument).
// Which calls and assignment targets give their values a contextual type: a bound method's
// parameters after its receiver, by position or keyword, and an attribute declared on the
// class; never an argument of an inner call, a call with unpacked arguments, an overloaded
// function or a class.
TEST(DuzadiTest, ContextualTypesOfCallsAndAttributeTargets) {
  testing::TestProject project("duzadi_calls");
  project.file("__prim__.py", "class int8: ...\nclass int32: ...\nclass uint8: ...\n");
  project.file("main.py", R"py(from typing import overload
from __prim__ import int8, int32, uint8


class C:
    field: int8

    def m(self, a: int32) -> None: ...

    def __init__(self, a: int32) -> None:
        self.field = 7


def f(a: int32, y: uint8) -> int:
    return 1


def g(x: int) -> None: ...


@overload
def o(a: int32) -> None: ...
@overload
def o(a: str) -> None: ...
def o(a: object) -> None: ...


def calls(obj: C, args: list[int], kw: dict[str, int]) -> None:
    obj.m(3)
    obj.m(a=9)
    g(f(11, 12))
    f(*args)
    f(**kw)
    o(13)
    C(14)
    obj.field = 15
)py");
  testing::ReportRun run = testing::run_for_reports(project);
  std::filesystem::path out = project.root() / "braskx";
  Handle main = project.handle(project.root() / "main.py");
  std::vector<Handle> only{main};
  auto reporter = DuzadiReporter::new_(out, std::span<const Handle>(only), false);
  ASSERT_TRUE(reporter.ok());
  ASSERT_TRUE(reporter.value()->report_module(main, *run.transaction).ok());
  nlohmann::json file = read_json(out / "types/main.json");
  const auto &table = file["type_table"];
  std::map<std::pair<int, int>, std::string> contextual;
  for (const auto &l : file["locations"]) {
    if (!l.contains("contextual_type")) continue;
    contextual[{l["loc"]["start_line"], l["loc"]["start_col"]}] =
        table[l["contextual_type"].get<size_t>()]["qname"].get<std::string>();
  }
  EXPECT_EQ(contextual, (std::map<std::pair<int, int>, std::string>{{{11, 21}, "__prim__.int8"},
                                                                    {{29, 10}, "__prim__.int32"},
                                                                    {{30, 12}, "__prim__.int32"},
                                                                    {{36, 16}, "__prim__.int8"}}));
}

TEST(DuzadiTest, UnnarrowedTypesOfChains) {
  testing::TestProject project("duzadi_unnarrowed");
  project.file("main.py", R"py(from typing import Generic, TypeVar

T = TypeVar("T")


class Box(Generic[T]):
    item: T | None


class Holder:
    box: Box[str]


def f(d: dict[str, int | None], t: tuple[int | None, int], b: Box[int], h: Holder, k: str):
    if d["k"] is not None:
        d["k"]
    if t[0] is not None:
        t[0]
    if b.item is not None:
        b.item
    if h.box.item is not None:
        h.box.item
    if d[k] is not None:
        d[k]
    if t[-1] is not None:
        t[-1]
)py");
  testing::ReportRun run = testing::run_for_reports(project);
  std::filesystem::path out = project.root() / "braskx";
  Handle main = project.handle(project.root() / "main.py");
  std::vector<Handle> only{main};
  auto reporter = DuzadiReporter::new_(out, std::span<const Handle>(only), true);
  ASSERT_TRUE(reporter.ok());
  ASSERT_TRUE(reporter.value()->report_module(main, *run.transaction).ok());
  std::string readable = read_text(out / "types/main.txt");
  // Each line with its unnarrowed type, when it has one.
  std::map<int, std::string> unnarrowed;
  std::istringstream lines(readable);
  int last_line = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("    unnarrowed: ")) {
      unnarrowed[last_line] = line.substr(16);
    } else if (line.size() > 2 && std::isdigit(static_cast<unsigned char>(line[2]))) {
      last_line = std::stoi(line.substr(2));
    }
  }
  const std::string optional_int = "typing.Optional[builtins.int] (mismatch)";
  EXPECT_EQ(unnarrowed,
            (std::map<int, std::string>{{16, optional_int},
                                        {18, optional_int},
                                        {20, optional_int},
                                        {22, "typing.Optional[builtins.str] (mismatch)"}}))
      << readable;
}

// A class-body value over an unannotated base attribute is inferred both for the name it binds
// (with the base's type as its hint) and for the class field (without one). The module's report
// shows the same of the two however the run reached the field first: in the module's own pass,
// from a module solved before it (the reader, written first and named to sort first), or on
// another thread.
TEST(DuzadiTest, OverridingClassValueIsTheSameWhoeverReadsTheFieldFirst) {
  std::optional<std::string> first;
  int run_number = 0;
  for (bool reader_first : {false, true}) {
    for (size_t threads : {1, 8, 8, 8}) {
      testing::TestProject project("duzadi_override_" + std::to_string(run_number++));
      auto reader = [&](const char *name) {
        project.file(name, "from sub import Sub\n\nskips = Sub.skips\nnames = Sub.names\n");
      };
      if (reader_first) reader("aaa_reader.py");
      project.file("base.py", "class Base:\n    skips = {}\n    names = set()\n");
      project.file("sub.py", "from base import Base\n\n\nclass Sub(Base):\n"
                             "    skips = {\"a\": {\"x\"}}\n    names = {\"y\"}\n");
      if (!reader_first) reader("zzz_reader.py");
      testing::ReportRun run = testing::run_for_reports(project, threads);
      std::filesystem::path out = project.root() / "braskx";
      auto reporter = DuzadiReporter::new_(out, std::nullopt, true);
      ASSERT_TRUE(reporter.ok());
      Handle sub = project.handle(project.root() / "sub.py");
      ASSERT_TRUE(reporter.value()->report_module(sub, *run.transaction).ok());
      std::string readable = read_text(out / "types/sub.txt");
      if (!first) {
        first = readable;
        // The class field's inference: the literal's own type.
        EXPECT_NE(readable.find("  6:12-17: builtins.set[builtins.str]\n"), std::string::npos)
            << readable;
      } else {
        EXPECT_EQ(readable, *first)
            << (reader_first ? "reader first, " : "reader last, ") << threads << " threads";
      }
    }
  }
}

// Mutually recursive functions across two modules, and a class whose methods and fields infer
// each other: their answers are solved as a group, in passes, by whichever worker reaches the
// group first (one of the readers, either module's own pass). Every expression of both modules
// keeps its entry, with the same type, however the group was reached.
TEST(DuzadiTest, CyclicInferenceIsTheSameWhoeverSolvesTheGroup) {
  std::optional<std::string> first_a;
  std::optional<std::string> first_b;
  int run_number = 0;
  for (bool reader_first : {false, true}) {
    for (size_t threads : {1, 8, 8, 8}) {
      testing::TestProject project("duzadi_cycle_" + std::to_string(run_number++));
      auto reader = [&](const char *name) {
        project.file(name, "from a import f, Node\nfrom b import g\n\nx = f()\ny = g(\"?\", 2)\n"
                           "z = Node().add(Node())\n");
      };
      if (reader_first) reader("aaa_reader.py");
      project.file("a.py", "from b import g\n\n\n"
                           "def f(pattern=\"*\", n=0):\n"
                           "    p = pattern.replace(\"*\", \".*\").replace(\"?\", \".\")\n"
                           "    if n > 0:\n"
                           "        return g(p, n - 1)\n"
                           "    return p\n\n\n"
                           "class Node:\n"
                           "    def __init__(self):\n"
                           "        self.parent = None\n"
                           "        self.children = []\n\n"
                           "    def add(self, child):\n"
                           "        child.parent = self\n"
                           "        self.children.append(child)\n"
                           "        return self.root()\n\n"
                           "    def root(self):\n"
                           "        if self.parent is None:\n"
                           "            return self\n"
                           "        return self.parent.root()\n");
      project.file("b.py", "import a\n\n\n"
                           "def g(pattern, n):\n"
                           "    q = pattern + \"$\"\n"
                           "    return a.f(q, n)\n");
      if (!reader_first) reader("zzz_reader.py");
      testing::ReportRun run = testing::run_for_reports(project, threads);
      std::filesystem::path out = project.root() / "braskx";
      auto reporter = DuzadiReporter::new_(out, std::nullopt, true);
      ASSERT_TRUE(reporter.ok());
      for (const char *name : {"a.py", "b.py"}) {
        Handle h = project.handle(project.root() / name);
        ASSERT_TRUE(reporter.value()->report_module(h, *run.transaction).ok());
      }
      std::string a = read_text(out / "types/a.txt");
      std::string b = read_text(out / "types/b.txt");
      if (!first_a) {
        first_a = a;
        first_b = b;
        // The recursive call's receiver and the chained replacements each have their entry.
        EXPECT_NE(a.find("  24:15-26: "), std::string::npos) << a;
        EXPECT_NE(a.find("  7:15-16: b.g("), std::string::npos) << a;
      } else {
        const std::string where = std::string(reader_first ? "reader first, " : "reader last, ") +
                                  std::to_string(threads) + " threads";
        EXPECT_EQ(a, *first_a) << where;
        EXPECT_EQ(b, *first_b) << where;
      }
    }
  }
}

// A source file and its stub define classes of one qualified name; the first module in module
// order (name, then path) describes it, whichever was reported first.
TEST(DuzadiTest, SharedQualifiedNameIsDescribedByTheFirstModule) {
  testing::TestProject project("duzadi_shared_name");
  project.file("m.py", "class Base: ...\nclass C(Base): ...\n\n\ndef f(c: C) -> None:\n    c\n");
  project.file("m.pyi", "class Other: ...\nclass C(Other): ...\n\n\nx: C\n");
  testing::ReportRun run = testing::run_for_reports(project);
  const Handle source = project.handle(project.root() / "m.py");
  const Handle stub = project.handle(project.root() / "m.pyi");
  for (bool stub_first : {false, true}) {
    std::filesystem::path out = project.root() / (stub_first ? "stub_first" : "source_first");
    auto reporter = DuzadiReporter::new_(out, std::nullopt, false);
    ASSERT_TRUE(reporter.ok());
    for (const Handle &h : stub_first ? std::vector{stub, source} : std::vector{source, stub}) {
      ASSERT_TRUE(reporter.value()->report_module(h, *run.transaction).ok());
    }
    ASSERT_TRUE(reporter.value()->write_project_files(*run.transaction).ok());
    nlohmann::json classes = read_json(out / "class_metadata.json");
    std::vector<nlohmann::json> named_c;
    for (const auto &e : classes["entries"]) {
      if (e["qname"] == "m.C") named_c.push_back(e);
    }
    ASSERT_EQ(named_c.size(), 1u) << classes.dump();
    EXPECT_EQ(named_c[0]["ancestors"], nlohmann::json::array({"m.Base"}))
        << (stub_first ? "stub reported first" : "source reported first");
  }
}

TEST(DuzadiTest, ReportProjectGolden) {
  testing::TestProject project("duzadi_golden");
  testing::write_report_project(project);
  testing::ReportRun run = testing::run_for_reports(project);
  std::filesystem::path out = project.root() / "braskx";
  auto reporter = DuzadiReporter::new_(out, std::nullopt, false);
  ASSERT_TRUE(reporter.ok());
  Handle shapes = project.handle(project.root() / "pkg/shapes.py");
  ASSERT_TRUE(reporter.value()->report_module(shapes, *run.transaction).ok());
  EXPECT_FALSE(std::filesystem::exists(out / "types/pkg.shapes.txt"));
  testing::expect_golden("braskx_pkg.shapes.json", read_text(out / "types/pkg.shapes.json"));
}

} // namespace
} // namespace torvane::duzadi
