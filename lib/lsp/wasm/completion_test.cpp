// Completion facts the position-marker corpus cannot show: the deprecation tag of an item and
// the marking of items the expected type does not take.

#include "lib/lsp/wasm/editor.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

#include <string_view>

namespace torvane::editor {
namespace {

// A one-module project solved in full, asked for completions at offsets of its text.
struct SolvedFile {
  testing::TestProject project;
  std::filesystem::path main;
  std::unique_ptr<State> state;
  std::unique_ptr<CommittingTransaction> t;
  bool solved = false;

  SolvedFile(const std::string &name, const std::string &text,
             const std::vector<std::pair<std::string, std::string>> &others = {})
      : project(name) {
    for (const auto &[path, contents] : others) project.file(path, contents);
    main = project.file("main.py", text);
    state = project.state(1);
    t = state->new_committable_transaction(Require::OnDemand, nullptr);
    std::vector<Handle> handles = project.handles();
    solved = t->run_internal(handles, Require::Everything).finished();
  }

  std::vector<RankedCompletion> complete_at(uint32_t offset) {
    return completion(*t, project.handle(main), offset, CompletionOptions{}, state->threads());
  }
};

// The last item of `items` labelled `label`, or null.
const RankedCompletion *labelled(const std::vector<RankedCompletion> &items,
                                 std::string_view label) {
  const RankedCompletion *found = nullptr;
  for (const RankedCompletion &r : items) {
    if (r.item.label == label) found = &r;
  }
  return found;
}

// An auto-import of a standard-library alias that is deprecated at the module's Python version
// is tagged, although the stub records no deprecation for it.
TEST(Completion, DeprecatedStandardLibraryAliasesAreTagged) {
  SolvedFile file("completion_deprecated_alias", "Ordered\n");
  ASSERT_TRUE(file.solved);
  std::vector<RankedCompletion> items = file.complete_at(7);
  struct Case {
    const char *module; // the module the item imports from
    bool deprecated;
  } cases[] = {
      {"typing", true},
      {"collections", false},
  };
  for (const Case &c : cases) {
    const RankedCompletion *found = nullptr;
    for (const RankedCompletion &r : items) {
      if (r.item.label == "OrderedDict" && r.item.label_description == c.module) found = &r;
    }
    ASSERT_NE(found, nullptr) << c.module;
    EXPECT_EQ(found->item.deprecated, c.deprecated) << c.module;
  }
}

// Names in scope: a deprecated function or class is tagged, other names are not.
TEST(Completion, DeprecatedNamesInScopeAreTagged) {
  const std::string text = "from typing_extensions import deprecated\n"
                           "@deprecated(\"use new\")\n"
                           "def old_helper() -> None: ...\n"
                           "@deprecated(\"use new\")\n"
                           "class OldThing: ...\n"
                           "def old_but_fine() -> None: ...\n"
                           "old_value = 1\n"
                           "old\n";
  SolvedFile file("completion_deprecated_locals", text);
  ASSERT_TRUE(file.solved);
  std::vector<RankedCompletion> items = file.complete_at(static_cast<uint32_t>(text.size() - 1));
  struct Case {
    const char *label;
    bool deprecated;
  } cases[] = {
      {"old_helper", true},
      {"OldThing", true},
      {"old_but_fine", false},
      {"old_value", false},
  };
  for (const Case &c : cases) {
    const RankedCompletion *found = labelled(items, c.label);
    ASSERT_NE(found, nullptr) << c.label;
    EXPECT_EQ(found->item.deprecated, c.deprecated) << c.label;
  }
}

// An auto-import of a deprecated function is tagged from every module that offers it: the
// defining module, and a package that re-exports it, whose entry is only a forward.
TEST(Completion, DeprecatedAutoImportsAreTaggedThroughReexports) {
  SolvedFile file("completion_deprecated_reexport", "old_hel\n",
                  {{"pkg/__init__.py", "from pkg.impl import old_helper\n"},
                   {"pkg/impl.py", "from typing_extensions import deprecated\n"
                                   "@deprecated(\"use new\")\n"
                                   "def old_helper() -> None: ...\n"}});
  ASSERT_TRUE(file.solved);
  std::vector<RankedCompletion> items = file.complete_at(7);
  for (const char *module : {"pkg.impl", "pkg"}) {
    const RankedCompletion *found = nullptr;
    for (const RankedCompletion &r : items) {
      if (r.item.label == "old_helper" && r.item.label_description == module) found = &r;
    }
    ASSERT_NE(found, nullptr) << module;
    EXPECT_TRUE(found->item.deprecated) << module;
  }
}

// A name re-exported through a chain that renames it is offered only from the modules that
// export it under that name: never as an import of the defining module, which has no such name.
TEST(Completion, AutoImportsThroughARenamingChainNameTheirModules) {
  SolvedFile file("completion_renaming_chain", "renamed_hel\n",
                  {{"pkg/__init__.py", "from pkg.a import renamed_helper\n"},
                   {"pkg/a.py", "from pkg.b import helper as renamed_helper\n"},
                   {"pkg/b.py", "def helper() -> None: ...\n"}});
  ASSERT_TRUE(file.solved);
  std::vector<RankedCompletion> items = file.complete_at(11);
  std::vector<std::string> modules;
  for (const RankedCompletion &r : items) {
    if (r.item.label == "renamed_helper" && r.item.label_description)
      modules.push_back(*r.item.label_description);
  }
  std::sort(modules.begin(), modules.end());
  modules.erase(std::unique(modules.begin(), modules.end()), modules.end());
  EXPECT_EQ(modules, (std::vector<std::string>{"pkg", "pkg.a"}));
}

// The attributes every module has (`__path__`, `__file__`, ...) are never offered as imports
// from another module, while names that merely contain the typed text are.
TEST(Completion, ModuleAttributesAreNotAutoImported) {
  SolvedFile file("completion_module_attributes", "path\n", {{"helpers.py", "pathway = 1\n"}});
  ASSERT_TRUE(file.solved);
  std::vector<std::string> imported;
  for (const RankedCompletion &r : file.complete_at(4)) {
    if (!r.item.additional_text_edits.empty()) imported.push_back(r.item.label);
  }
  EXPECT_NE(std::find(imported.begin(), imported.end(), "pathway"), imported.end());
  EXPECT_EQ(std::find(imported.begin(), imported.end(), "__path__"), imported.end());
}

// A module's private names (a leading underscore, not a dunder) are not offered as imports
// from it, unless its `__all__` lists them; its public names and dunders are, from the
// project's own modules as from the standard library.
TEST(Completion, PrivateNamesAreNotAutoImported) {
  SolvedFile file("completion_private_names", "_Pat\n",
                  {{"plain.py", "_Pattern = 1\n_PatT = 2\n"},
                   {"listed.py", "__all__ = [\"_PatListed\", \"Public_Pattern\"]\n"
                                 "_PatListed = 1\n_PatUnlisted = 2\nPublic_Pattern = 3\n"},
                   {"dunders.py", "__Pattern__ = \"1\"\n"}});
  ASSERT_TRUE(file.solved);
  std::vector<std::pair<std::string, std::string>> imported; // (label, module)
  for (const RankedCompletion &r : file.complete_at(4)) {
    if (!r.item.additional_text_edits.empty() && r.item.label_description)
      imported.emplace_back(r.item.label, *r.item.label_description);
  }
  auto offered = [&](std::string_view label, std::string_view module) {
    return std::find(imported.begin(), imported.end(),
                     std::pair<std::string, std::string>(label, module)) != imported.end();
  };
  struct Case {
    const char *label;
    const char *module;
    bool offered;
  } cases[] = {
      {"_Pattern", "plain", false},       {"_PatT", "plain", false},
      {"_PatListed", "listed", true},     {"_PatUnlisted", "listed", false},
      {"Public_Pattern", "listed", true}, {"__Pattern__", "dunders", true},
      {"_PathT", "pathlib", false},       {"_CacheParameters", "functools", false},
  };
  for (const Case &c : cases) EXPECT_EQ(offered(c.label, c.module), c.offered) << c.label;
}

// Names in scope whose type the expected type does not take are kept, marked incompatible,
// and sort after the others; without an expected type nothing is marked.
TEST(Completion, NamesOfAnotherTypeThanExpectedAreMarked) {
  const std::string text = "name_s: str = \"\"\n"
                           "name_i: int = 0\n"
                           "x: int = name_\n"
                           "name_\n";
  SolvedFile file("completion_incompatible_locals", text);
  ASSERT_TRUE(file.solved);
  struct Case {
    size_t line_end; // the cursor: the end of the line
    const char *label;
    bool incompatible;
    const char *sort_text;
  } cases[] = {
      {text.find("\nname_\n"), "name_s", true, "0z.9999.name_s"},
      {text.find("\nname_\n"), "name_i", false, "0.9999.name_i"},
      {text.size() - 1, "name_s", false, "0.9999.name_s"},
  };
  for (const Case &c : cases) {
    std::vector<RankedCompletion> items = file.complete_at(static_cast<uint32_t>(c.line_end));
    const RankedCompletion *found = labelled(items, c.label);
    ASSERT_NE(found, nullptr) << c.label;
    EXPECT_EQ(found->is_incompatible, c.incompatible) << c.label;
    EXPECT_EQ(sort_text(*found), c.sort_text) << c.label;
  }
}

// The members of an object too: those whose type the expected type does not take are marked,
// each by its own type; a member read where nothing is expected is not.
TEST(Completion, MembersOfAnotherTypeThanExpectedAreMarked) {
  const std::string text = "class C:\n"
                           "    s: str = \"\"\n"
                           "    i: int = 0\n"
                           "    b: bool = False\n"
                           "c = C()\n"
                           "x: int = c.i\n"
                           "c.s\n";
  SolvedFile file("completion_incompatible_members", text);
  ASSERT_TRUE(file.solved);
  const auto expected_at = static_cast<uint32_t>(text.find("c.i") + 2);
  const auto free_at = static_cast<uint32_t>(text.find("c.s") + 2);
  struct Case {
    uint32_t at;
    const char *label;
    bool incompatible;
  } cases[] = {
      {expected_at, "s", true}, {expected_at, "i", false}, {expected_at, "b", false},
      {free_at, "s", false},    {free_at, "i", false},
  };
  for (const Case &c : cases) {
    std::vector<RankedCompletion> items = file.complete_at(c.at);
    const RankedCompletion *found = labelled(items, c.label);
    ASSERT_NE(found, nullptr) << c.label;
    EXPECT_EQ(found->is_incompatible, c.incompatible) << c.label << " at " << c.at;
  }
}

// In a value pattern of a match statement the subject's type is the one expected: the members
// of another type are marked.
TEST(Completion, MembersInAValuePatternAreMarkedAgainstTheSubject) {
  const std::string text = "from enum import Enum\n"
                           "class Color(Enum):\n"
                           "    RED = 1\n"
                           "    BLUE = 2\n"
                           "def f(c: Color) -> None:\n"
                           "    match c:\n"
                           "        case Color.R:\n"
                           "            pass\n";
  SolvedFile file("completion_match_value_members", text);
  ASSERT_TRUE(file.solved);
  const auto at = static_cast<uint32_t>(text.find("Color.R:") + 7);
  std::vector<RankedCompletion> items = file.complete_at(at);
  struct Case {
    const char *label;
    bool incompatible;
  } cases[] = {{"RED", false}, {"BLUE", false}, {"name", true}};
  for (const Case &c : cases) {
    const RankedCompletion *found = labelled(items, c.label);
    ASSERT_NE(found, nullptr) << c.label;
    EXPECT_EQ(found->is_incompatible, c.incompatible) << c.label;
  }
}

// The value pattern's expected type passes through `or` and `as` patterns to the case, whose
// subject is already narrowed by the cases before it; a value pattern inside a class pattern's
// arguments is matched against an attribute, not the subject, so nothing is expected there.
TEST(Completion, ValuePatternsExpectTheSubjectOnlyDirectlyUnderTheirCase) {
  const std::string text = "from enum import Enum\n"
                           "class Color(Enum):\n"
                           "    RED = 1\n"
                           "    BLUE = 2\n"
                           "    label: str\n"
                           "class Point:\n"
                           "    x: Color\n"
                           "def f(c: Color | str, p: Point) -> None:\n"
                           "    match c:\n"
                           "        case str():\n"
                           "            pass\n"
                           "        case Color.RED | Color.B:\n"
                           "            pass\n"
                           "    match c:\n"
                           "        case str():\n"
                           "            pass\n"
                           "        case (Color.R as picked):\n"
                           "            pass\n"
                           "    match p:\n"
                           "        case Point(x=Color.R):\n"
                           "            pass\n";
  SolvedFile file("completion_match_value_walk", text);
  ASSERT_TRUE(file.solved);
  struct Case {
    uint32_t at;
    const char *label;
    bool incompatible; // `label` is a str: only the narrowed subject, Color, leaves it out
  } cases[] = {
      {static_cast<uint32_t>(text.find("Color.B:") + 7), "BLUE", false},
      {static_cast<uint32_t>(text.find("Color.B:") + 7), "label", true},
      {static_cast<uint32_t>(text.find("Color.R as") + 7), "RED", false},
      {static_cast<uint32_t>(text.find("Color.R as") + 7), "label", true},
      {static_cast<uint32_t>(text.find("Color.R)") + 7), "RED", false},
      {static_cast<uint32_t>(text.find("Color.R)") + 7), "label", false},
  };
  for (const Case &c : cases) {
    std::vector<RankedCompletion> items = file.complete_at(c.at);
    const RankedCompletion *found = labelled(items, c.label);
    ASSERT_NE(found, nullptr) << c.label << " at " << c.at;
    EXPECT_EQ(found->is_incompatible, c.incompatible) << c.label << " at " << c.at;
  }
}

// A deprecated member is tagged and sorts after every other member, private and inherited
// ones included.
TEST(Completion, DeprecatedMembersSortLast) {
  const std::string text = "from typing_extensions import deprecated\n"
                           "class Box:\n"
                           "    @deprecated(\"use grow\")\n"
                           "    def enlarge(self) -> None: ...\n"
                           "    def grow(self) -> None: ...\n"
                           "Box().e\n";
  SolvedFile file("completion_deprecated_members", text);
  ASSERT_TRUE(file.solved);
  std::vector<RankedCompletion> items =
      file.complete_at(static_cast<uint32_t>(text.find("Box().e") + 7));
  struct Case {
    const char *label;
    bool deprecated;
    const char *sort_text;
  } cases[] = {
      {"enlarge", true, "9.9999.enlarge"},
      {"grow", false, "0.9999.grow"},
      {"__repr__", false, "3a.9999.__repr__"},
  };
  for (const Case &c : cases) {
    const RankedCompletion *found = labelled(items, c.label);
    ASSERT_NE(found, nullptr) << c.label;
    EXPECT_EQ(found->item.deprecated, c.deprecated) << c.label;
    EXPECT_EQ(sort_text(*found), c.sort_text) << c.label;
  }
}

// After a dot: what the object inherits from `object` sorts after its own members, private and
// dunder ones included, and a name a module re-exports after the module's own public names;
// a method is a method on an instance and a function on the class; a member's docstring is its
// documentation.
TEST(Completion, MembersAreRankedByWhereTheyComeFrom) {
  const std::string text = "import helpers\n"
                           "class Box:\n"
                           "    width: int = 1\n"
                           "    _depth: int = 2\n"
                           "    def __init__(self) -> None: ...\n"
                           "    def grow(self) -> None:\n"
                           "        \"Makes it bigger.\"\n"
                           "Box().w\n"
                           "Box.g\n"
                           "helpers.x\n";
  SolvedFile file("completion_member_ranks", text,
                  {{"helpers.py", "from os import sep as sep\ndef own() -> None: ...\n"}});
  ASSERT_TRUE(file.solved);
  const auto on_instance = static_cast<uint32_t>(text.find("Box().w") + 7);
  const auto on_class = static_cast<uint32_t>(text.find("Box.g") + 5);
  const auto on_module = static_cast<uint32_t>(text.find("helpers.x") + 9);
  struct Case {
    uint32_t at;
    const char *label;
    const char *sort_text;
    CompletionItemKind kind;
    const char *documentation; // null: none
  } cases[] = {
      {on_instance, "width", "0.9999.width", CompletionItemKind::Field, nullptr},
      {on_instance, "_depth", "2.9999._depth", CompletionItemKind::Field, nullptr},
      {on_instance, "__init__", "3.9999.__init__", CompletionItemKind::Method, nullptr},
      {on_instance, "__repr__", "3a.9999.__repr__", CompletionItemKind::Method, nullptr},
      {on_instance, "grow", "0.9999.grow", CompletionItemKind::Method, "Makes it bigger."},
      {on_class, "grow", "0.9999.grow", CompletionItemKind::Function, "Makes it bigger."},
      {on_module, "own", "0.9999.own", CompletionItemKind::Function, nullptr},
      {on_module, "sep", "1.9999.sep", CompletionItemKind::Field, nullptr},
  };
  for (const Case &c : cases) {
    std::vector<RankedCompletion> items = file.complete_at(c.at);
    const RankedCompletion *found = labelled(items, c.label);
    ASSERT_NE(found, nullptr) << c.label;
    EXPECT_EQ(sort_text(*found), c.sort_text) << c.label << " at " << c.at;
    EXPECT_EQ(found->item.kind, c.kind) << c.label << " at " << c.at;
    if (c.documentation == nullptr) continue;
    EXPECT_EQ(found->item.documentation.value_or("(none)"), c.documentation) << c.label;
  }
}

// A name in scope is one item, typed by its innermost definition, however many definitions of
// it the scopes around the cursor hold.
TEST(Completion, ANameInScopeIsOfferedOnceWithItsInnermostType) {
  const std::string text = "shadowed = \"\"\n"
                           "def f() -> None:\n"
                           "    shadowed = 1\n"
                           "    shadowed = 2\n"
                           "    shado\n";
  SolvedFile file("completion_shadowed_local", text);
  ASSERT_TRUE(file.solved);
  std::vector<RankedCompletion> items = file.complete_at(static_cast<uint32_t>(text.size() - 1));
  std::vector<std::string> details;
  for (const RankedCompletion &r : items) {
    if (r.item.label == "shadowed") details.push_back(r.item.detail.value_or("(none)"));
  }
  EXPECT_EQ(details, std::vector<std::string>{"Literal[2]"});
}

} // namespace
} // namespace torvane::editor
