// The stub declaration that shadows a definition, and the search across modules through it.

#include "lib/state/lsp/ide.h"
#include "lib/state/testing/project.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace torvane::ide {
namespace {

namespace fs = std::filesystem;

// Runs definition and reference queries over a small project written to disk and compares the
// answers as "path@offset" strings, where the offset counts bytes from 0. A test calls start
// first, since the other helpers read the transaction it creates; at then turns a path and a name
// into the range that a query starts from.
class Counterparts : public ::testing::Test {
protected:
  // The project takes the name of the running test, which gtest has already set when it constructs
  // the fixture.
  Counterparts() : project_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  // Writes the files, searching the roots in order, and analyses them.
  void start(const std::vector<std::pair<std::string, std::string>> &files,
             std::vector<std::string> roots = {}) {
    // The files and the search path are in place before the state is created, and the analysis
    // below then covers every handle of the project.
    for (const auto &[path, text] : files) project_.file(path, text);
    if (!roots.empty()) {
      project_.adjust_config([&](ConfigFile &c) {
        // The given roots replace the configured ones, and their order is kept because it decides
        // which root answers first for a module name.
        c.search_path_from_args.clear();
        for (const std::string &r : roots) c.search_path_from_args.push_back(project_.root() / r);
      });
    }
    state_ = project_.state(1);
    t_ = state_->new_committable_transaction(Require::OnDemand, nullptr);
    // ASSERT_TRUE compiles here because start returns void. On failure it leaves start but not the
    // test that called it.
    ASSERT_TRUE(t_->run_internal(project_.handles(), Require::Everything).finished());
  }

  Handle handle(const std::string &path) { return project_.handle(project_.root() / path); }

  // The name defined by the first `def name` in the module at `path`.
  TextRangeWithModule at(const std::string &path, std::string_view name) {
    // The optional is dereferenced unchecked, so the module must already be loaded by start.
    Module m = *loaded_module(*t_, handle(path));
    // The 4 skips "def ", leaving the range on the name alone. The search matches text, so "def f"
    // would also hit an earlier "def foo"; names in the test sources must not be prefixes of
    // earlier ones.
    const auto start = static_cast<uint32_t>(m.contents().find(fmt::format("def {}", name)) + 4);
    return TextRangeWithModule{m, TextRange{start, start + static_cast<uint32_t>(name.size())}};
  }

  std::string counterpart(const std::string &path, std::string_view name) {
    std::optional<TextRangeWithModule> found =
        find_corresponding_interface_definition(*t_, handle(path).sys_info(), at(path, name));
    if (!found) return "none";
    // The path is made relative to the project and written with forward slashes, so that
    // expectations such as "a/thing.pyi@4" do not depend on the platform or the project's
    // directory.
    const std::string where =
        found->module.path().as_path().lexically_relative(project_.root()).generic_string();
    return fmt::format("{}@{}", where, found->range.start);
  }

  // Members are destroyed in reverse order, so the transaction goes before the state that made it,
  // and the project goes last.
  testing::TestProject project_;
  std::unique_ptr<State> state_;
  std::unique_ptr<CommittingTransaction> t_;
};

TEST_F(Counterparts, TheStubOfTheSameFile) {
  start({{"thing.py", "def f(): ...\nclass C:\n    def m(self): ...\n"},
         {"thing.pyi", "x: int\ndef f() -> None: ...\nclass C:\n    def m(self) -> None: ...\n"}});
  // In the stub, "x: int" and its newline take 7 bytes and "def " takes 4, so `f` is at 11. The
  // extra first line makes the stub's offset differ from the 4 in the source, which shows which
  // file was found.
  EXPECT_EQ(counterpart("thing.py", "f"), "thing.pyi@11");
  EXPECT_EQ(counterpart("thing.py", "m"), "thing.pyi@45");
  // A stub has no counterpart itself.
  EXPECT_EQ(counterpart("thing.pyi", "f"), "none");
}

TEST_F(Counterparts, AStubOfAnotherFileOfTheSameName) {
  // Both roots hold a module `thing`, and `a` is searched first. The stub there pairs with the
  // source beside it, not with the file of the same module name under `b`.
  start({{"a/thing.pyi", "def f() -> None: ...\n"},
         {"a/thing.py", "def f(): ...\n"},
         {"b/thing.py", "def f(): ...\n"}},
        {"a", "b"});
  EXPECT_EQ(counterpart("a/thing.py", "f"), "a/thing.pyi@4");
  EXPECT_EQ(counterpart("b/thing.py", "f"), "none");
}

TEST_F(Counterparts, AReferenceSeenThroughBothIsListedOnce) {
  start({{"thing.py", "def f(): ...\n"},
         {"thing.pyi", "def f() -> None: ...\n"},
         {"main.py", "from thing import f\nf()\n"}});
  auto search = [&](ReferenceOptions options) {
    std::vector<std::string> out;
    std::optional<GlobalReferences> refs = find_global_references_from_definition(
        *t_, handle("thing.py").sys_info(), DefinitionMetadata::variable(SymbolKind::Function),
        at("thing.py", "f"), options);
    // No result becomes an empty list, which fails against the expectations below. The order is
    // left as the search gives it, because the first expectation checks it.
    if (!refs) return out;
    for (const auto &[module, ranges] : *refs) {
      for (TextRange r : ranges) {
        out.push_back(fmt::format("{}@{}", module.path().as_path().filename().string(), r.start));
      }
    }
    return out;
  };
  using V = std::vector<std::string>;
  // The stub's modules come first (in path order); its declaration counts only when both are
  // asked for.
  EXPECT_EQ(search(ReferenceOptions{true, true, false}),
            (V{"main.py@18", "main.py@20", "thing.pyi@4", "thing.py@4"}));
  // With the second option off, the stub's declaration drops out, but the uses in main.py, which
  // resolve through the stub, must stay.
  EXPECT_EQ(search(ReferenceOptions{true, false, false}),
            (V{"main.py@18", "main.py@20", "thing.py@4"}));
}

// Constructing a class calls its constructor methods: references to `__init__` list the
// constructions (the class's name where it is called), in the defining module and in a module
// that imports the class, but a rename does not rename the class with the method.
TEST_F(Counterparts, ConstructionsReferToTheConstructor) {
  start({{"shapes.py", "class A:\n    def __init__(self): ...\n\nA()\n"},
         {"main.py", "from shapes import A\n\nA()\n"}});
  auto search = [&](ReferenceOptions options) {
    std::vector<std::string> out;
    std::optional<GlobalReferences> refs = find_global_references_from_definition(
        *t_, handle("shapes.py").sys_info(),
        DefinitionMetadata::variable_or_attribute(SymbolKind::Method), at("shapes.py", "__init__"),
        options);
    if (!refs) return out;
    for (const auto &[module, ranges] : *refs) {
      for (TextRange r : ranges) {
        out.push_back(fmt::format("{}@{}", module.path().as_path().filename().string(), r.start));
      }
    }
    // Sorting the strings makes the comparison independent of module order.
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  // With the third option on, the calls at 22 and 38 join the method's own name at 17. The `A` in
  // the import and in the class statement is not listed, as neither constructs anything.
  EXPECT_EQ(search(ReferenceOptions{true, false, true}),
            (V{"main.py@22", "shapes.py@17", "shapes.py@38"}));
  EXPECT_EQ(search(ReferenceOptions{true, false, false}), (V{"shapes.py@17"}));
}

// What document highlight shows: the references in one module of every definition at the
// cursor, each as "line:column" (both from 1), in the order the search gives them.
class LocalHighlights : public ::testing::Test {
protected:
  LocalHighlights() : project_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  // Puts the cursor on an occurrence of `at`, passing over the first `skip` ones. Each call
  // rewrites main.py and analyses it in a fresh state, so one test can call it repeatedly.
  std::string highlights(const std::string &text, std::string_view at, size_t skip = 0) {
    const fs::path main = project_.file("main.py", text);
    std::unique_ptr<State> state = project_.state(1);
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    // EXPECT_TRUE is used because ASSERT_TRUE cannot appear in a function that returns a value.
    EXPECT_TRUE(t->run_internal(project_.handles(), Require::Everything).finished());
    size_t offset = text.find(at);
    for (size_t i = 0; i < skip; ++i) offset = text.find(at, offset + 1);
    std::vector<std::string> out;
    for (TextRange r : find_local_references_with_preference(
             *t, project_.handle(main), static_cast<uint32_t>(offset), FindPreference::rename())) {
      // Looks for the newline before the range; a start of 0 is kept from wrapping around. For `n`
      // at offset 13 after a newline at 8, the column is 13 - 8 - 1 = 4, printed as 5.
      const size_t line_start = text.rfind('\n', r.start == 0 ? 0 : r.start - 1);
      const size_t column = line_start == std::string::npos ? r.start : r.start - line_start - 1;
      const auto line = std::count(text.begin(), text.begin() + r.start, '\n');
      out.push_back(fmt::format("{}:{}", line + 1, column + 1));
    }
    return fmt::format("{}", fmt::join(out, " "));
  }

  testing::TestProject project_;
};

TEST_F(LocalHighlights, ASameNamedVariableOfAnotherFunctionIsNotAUse) {
  EXPECT_EQ(
      highlights("def a():\n    n = 1\n    return n\ndef b():\n    n = 2\n    return n\n", "n = 1"),
      "2:5 3:12");
}

TEST_F(LocalHighlights, KeywordArgumentsNameTheParameter) {
  const std::string text = "class C:\n"
                           "    def m(self, x: int) -> None: ...\n"
                           "def f(x: int) -> int:\n"
                           "    return x\n"
                           "def get() -> C: ...\n"
                           "f(x=1)\n"
                           "f(**{'x': 1})\n"
                           "C().m(x=2)\n"
                           "get().m(x=3)\n";
  EXPECT_EQ(highlights(text, "x: int) -> int"), "3:7 4:12 6:3");
  EXPECT_EQ(highlights(text, "x: int) -> None"), "2:17 8:7 9:9");
}

TEST_F(LocalHighlights, AttributesFollowTheTypeOfTheirObject) {
  const std::string text = "class A:\n"
                           "    x: int\n"
                           "class B:\n"
                           "    x: int\n"
                           "def use(a: A, b: B) -> None:\n"
                           "    a.x\n"
                           "    b.x\n";
  EXPECT_EQ(highlights(text, "x: int"), "2:5 6:7");
  // Skipping one match moves the cursor to the field of `B`, whose uses must not mix with those of
  // `A`.
  EXPECT_EQ(highlights(text, "x: int", 1), "4:5 7:7");
}

// The newline in the second cursor text matters: "h()" alone would first match inside "def h():".
// There each of the two definitions yields the same three places, and the repeated list shows that
// results are not merged.
TEST_F(LocalHighlights, EveryDefinitionAtTheCursorContributes) {
  const std::string text = "from typing import overload\n"
                           "@overload\n"
                           "def g(a: int) -> int: ...\n"
                           "@overload\n"
                           "def g(a: str) -> str: ...\n"
                           "def g(a): return a\n"
                           "g(1)\n";
  EXPECT_EQ(highlights(text, "g(1)"), "3:5 5:5 6:5 7:1");
  // Two definitions that may reach the use: the references of each, one after the other.
  EXPECT_EQ(highlights("import sys\nif sys.argv:\n    def h(): ...\nelse:\n    def h(): ...\nh()\n",
                       "h()\n"),
            "3:9 5:9 6:1 3:9 5:9 6:1");
}

} // namespace
} // namespace torvane::ide
