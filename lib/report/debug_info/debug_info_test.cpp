// The debug info report of the report project, as a golden file, and its two forms.

#include "lib/report/debug_info/debug_info.h"
#include "lib/report/testing/project.h"
#include "lib/report/testing/run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace torvane::report {
namespace {

// Each test writes a small Python project, runs the checker over it, renders the report from that
// run's transaction and handles, and compares the text with what is expected. Most parse the
// report back as JSON and look entries up by their exact key, so the expected tables depend on the
// line and column layout of the embedded sources. The rest compare whole texts: against a golden
// file, between in-memory and piecewise output, and between two kinds of run. Every project has
// its own name and no state passes between tests; the last test needs no project at all.
TEST(DebugInfoTest, ProjectGolden) {
  testing::TestProject project("debug_info");
  testing::write_report_project(project);
  testing::ReportRun run = testing::run_for_reports(project);
  // The plain form is needed here, because with the JavaScript prefix in front the text would not
  // parse as JSON.
  std::string text = debug_info(*run.transaction, run.handles, false);
  // Every binding entry starts a line, and the text is JSON again once the breaks are gone.
  nlohmann::json parsed = nlohmann::json::parse(text);
  // If "modules" were absent, indexing the non-const value would insert a null, whose size is 0,
  // so the size assertion below would stop the test.
  const nlohmann::json &modules = parsed["modules"];
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_TRUE(modules["pkg.shapes"]["errors"].is_array());
  for (const auto &b : modules["main"]["bindings"]) {
    // The four members are the key, its location, the binding text and the result text.
    EXPECT_EQ(b.size(), 4u);
  }
  // The project's root is handed over so that the golden file does not depend on where the project
  // was written.
  testing::expect_golden("debug_info.json", testing::without_root(text, project.root()));
  // With no handles the module object is empty. No line break appears, since breaks belong to
  // binding entries and lists, and nothing follows the closing braces, not even a semicolon.
  EXPECT_EQ(debug_info(*run.transaction, {}, true), "var data = {\"modules\":{}}");
}

// The binding and result texts of the families whose forms the report fixes: what each
// binding is about, not the binder's bookkeeping.
TEST(DebugInfoTest, EntryTextsOfTheFamilies) {
  testing::TestProject project("debug_info_entries");
  project.file("m.py", "import functools\n"
                       "Alias = list[int]\n"
                       "@functools.cache\n"
                       "def g(x: int) -> int:\n"
                       "    yield 1\n"
                       "    yield from g(1)\n"
                       "class C:\n"
                       "    y: int = 1\n"
                       "a, *b = [1, 2]\n"
                       "class D:\n"
                       "    def meth(self) -> int: ...\n");
  testing::ReportRun run = testing::run_for_reports(project);
  nlohmann::json parsed = nlohmann::json::parse(debug_info(*run.transaction, run.handles, false));
  // A null `binding` or `result` means that this text is not checked for the key; the key itself
  // must still be present.
  struct Case {
    const char *key, *binding, *result;
  };
  // Class indexes count from 0, so `C` is class0. The function range is in zero-based character
  // offsets instead of line and column: the first three lines take 17 + 18 + 17 = 52 characters
  // with their newlines, and `g` follows `def `, giving 56..57.
  const Case cases[] = {
      {"KeyExpect::UnpackedLength(9:1-6)", nullptr, "()"},
      {"KeyTypeAlias(0)", "BindingTypeAlias::Legacy(Alias)", nullptr},
      {"KeyExport(functools)", "BindingExport::PromoteForward(Key::Import(functools 1:8-17))",
       "Module[functools]"},
      {"KeyExport(C)", "BindingExport::Forward(Key::Definition(C 7:7-8))", nullptr},
      {"KeyDecorator(3:1-17)", "BindingDecorator(functools.cache)", nullptr},
      {"KeyDecoratedFunction(g 4:5-6)", "BindingDecoratedFunction(g)", nullptr},
      {"KeyUndecoratedFunction(g 4:5-6)", "BindingUndecoratedFunction(g)", "def g: ..."},
      {"KeyUndecoratedFunctionRange(0)", "BindingUndecoratedFunctionRange(g)",
       "UndecoratedFunctionRangeAnswer(56..57)"},
      {"KeyClass(C 7:7-8)", "ClassDef(C)", nullptr},
      {"KeyClassBaseType(0)", "BindingClassBaseType(KeyClass(C 7:7-8))", "ClassBases()"},
      {"KeyClassField(class0, y)",
       "BindingClassField(KeyClass(C 7:7-8), y, ClassFieldDefinition::AssignedInBody(1, ..))",
       nullptr},
      {"KeyClassSynthesizedFields(class0)", "BindingClassSynthesizedFields(KeyClass(C 7:7-8))",
       nullptr},
      {"KeyVariance(class0)", "BindingVariance(KeyClass(C 7:7-8))", "{}"},
      {"KeyClassChecks(class0)", "BindingClassChecks(KeyClass(C 7:7-8))", "()"},
      {"KeyAnnotation::ReturnAnnotation(g 4:5-6)", "AnnotateExpr(`g` return, int, None, None)",
       "`g` return: int"},
      {"KeyAnnotation::Annotation(y 8:5-6)", "AnnotateExpr(attribute `y`, int, None, None)",
       "attribute `y`: int"},
      {"KeyAnnotation::ReturnAnnotation(meth 11:9-13)",
       "AnnotateExpr(`meth` return, int, KeyClass(D 10:7-8), None)", "`meth` return: int"},
      {"KeyClassMetadata(class0)", "BindingClassMetadata(KeyClass(C 7:7-8), ..)", nullptr},
      {"KeyDjangoRelations", "BindingDjangoRelations(len=0)", "DjangoReverseRelationIndex(len=0)"},
      {"KeyClassMro(class0)", "BindingClassMro(KeyClass(C 7:7-8), ..)", "[]"},
      {"KeyClassDisjointBase(class0)", "BindingClassDisjointBase(KeyClass(C 7:7-8))",
       "ClassDisjointBase(None)"},
      {"KeyAbstractClassCheck(class0)", "BindingAbstractClassCheck(KeyClass(C 7:7-8))", nullptr},
      {"KeyClassSubscriptSymmetry(class0)", "BindingClassSubscriptSymmetry(KeyClass(C 7:7-8))",
       "false"},
      {"KeyYield(5:5-12)", "BindingYield(yield 1)", "yield: Literal[1], send: Unknown"},
      {"KeyYieldFrom(6:5-20)", "BindingYieldFrom(yield from g(1))", nullptr},
  };
  // A module missing from the report would give a null here. Looping over null runs zero times, so
  // the first lookup would fail with its key in the message.
  const nlohmann::json &bindings = parsed["modules"]["m"]["bindings"];
  for (const Case &c : cases) {
    // Points into `parsed`, which therefore has to outlive it. The search does not stop at a
    // match, so the last entry with the key would win if there were several.
    const nlohmann::json *entry = nullptr;
    for (const nlohmann::json &b : bindings) {
      if (b["key"] == c.key) entry = &b;
    }
    // The fatal form is required, as the pointer is followed right below. It also ends the test,
    // so later rows go unchecked once a key is missing.
    ASSERT_NE(entry, nullptr) << c.key;
    // The guard keeps a null pointer from being compared as if it were a C string.
    if (c.binding) {
      EXPECT_EQ((*entry)["binding"], c.binding) << c.key;
    }
    if (c.result) {
      EXPECT_EQ((*entry)["result"], c.result) << c.key;
    }
  }
  // A decorator's result names its type; a yield-from's result lists the three types.
  for (const nlohmann::json &b : bindings) {
    // The conversion to a string throws if the member is not a JSON string, so it also checks the
    // member's type.
    const std::string key = b["key"];
    const std::string result = b["result"];
    // The opening parenthesis closes the family name, so a family whose name merely starts the
    // same way does not match. The table above already requires one key of this family and one
    // `KeyYieldFrom`, so neither check can pass for lack of entries.
    if (key.starts_with("KeyDecorator(")) {
      EXPECT_TRUE(result.starts_with("Decorator[")) << result;
    }
    if (key.starts_with("KeyYieldFrom(")) {
      EXPECT_TRUE(result.starts_with("yield: ")) << result;
      EXPECT_NE(result.find(", return: "), std::string::npos) << result;
    }
  }
}

// A class field's binding text names the definition's variant and what identifies it.
TEST(DebugInfoTest, FieldDefinitionTexts) {
  testing::TestProject project("debug_info_fields");
  // Each member reaches the class in a different way: `z` is annotated in the body and also
  // assigned in `__init__`, `w` is only assigned there, `__init__` is a method and `Inner` is a
  // nested class.
  project.file("m.py", "class E:\n"
                       "    z: int\n"
                       "    def __init__(self) -> None:\n"
                       "        self.z = 1\n"
                       "        self.w = 2\n"
                       "    class Inner: ...\n");
  testing::ReportRun run = testing::run_for_reports(project);
  nlohmann::json parsed = nlohmann::json::parse(debug_info(*run.transaction, run.handles, false));
  // For `z` the annotation decides the variant, and the assignment in `__init__` shows only in the
  // flags. `w` has no annotation, so its text carries the assigned value, `[2]`.
  const std::pair<const char *, const char *> cases[] = {
      {"KeyClassField(class0, z)",
       "BindingClassField(KeyClass(E 1:7-8), z, ClassFieldDefinition::DeclaredByAnnotation("
       "KeyAnnotation::Annotation(z 2:5-6), initialized_in_recognized_method=true, "
       "initialized_in_method=true, initialized_on_new_instance=false))"},
      {"KeyClassField(class0, __init__)",
       "BindingClassField(KeyClass(E 1:7-8), __init__, "
       "ClassFieldDefinition::MethodLike(Key::Definition(__init__ 3:9-17), ..))"},
      {"KeyClassField(class0, w)",
       "BindingClassField(KeyClass(E 1:7-8), w, ClassFieldDefinition::DefinedInMethod([2], ..))"},
      {"KeyClassField(class0, Inner)",
       "BindingClassField(KeyClass(E 1:7-8), Inner, "
       "ClassFieldDefinition::NestedClass(Key::Definition(Inner 6:11-16)))"},
  };
  const nlohmann::json &bindings = parsed["modules"]["m"]["bindings"];
  for (const auto &[key, text] : cases) {
    const nlohmann::json *entry = nullptr;
    for (const nlohmann::json &b : bindings) {
      if (b["key"] == key) entry = &b;
    }
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ((*entry)["binding"], text) << key;
  }
}

// The members a class leaves abstract print as names, in the order they were found.
TEST(DebugInfoTest, AbstractMembersResult) {
  testing::TestProject project("debug_info_abstract");
  // `g` is declared before `f` on purpose: a result sorted by name would give `f` first and fail.
  project.file("m.py", "from abc import ABC, abstractmethod\n"
                       "class A(ABC):\n"
                       "    @abstractmethod\n"
                       "    def g(self) -> int: ...\n"
                       "    @abstractmethod\n"
                       "    def f(self) -> int: ...\n"
                       "class B(A):\n"
                       "    def g(self) -> int: return 1\n");
  testing::ReportRun run = testing::run_for_reports(project);
  nlohmann::json parsed = nlohmann::json::parse(debug_info(*run.transaction, run.handles, false));
  // `A` (class0) leaves both members abstract. `B` (class1) defines `g`, so only the inherited `f`
  // remains. Raw strings keep the quotes inside the texts readable.
  const std::pair<const char *, const char *> cases[] = {
      {"KeyAbstractClassCheck(class0)", R"(AbstractClassCheck({Name("g"), Name("f")}))"},
      {"KeyAbstractClassCheck(class1)", R"(AbstractClassCheck({Name("f")}))"},
  };
  const nlohmann::json &bindings = parsed["modules"]["m"]["bindings"];
  for (const auto &[key, text] : cases) {
    const nlohmann::json *entry = nullptr;
    for (const nlohmann::json &b : bindings) {
      if (b["key"] == key) entry = &b;
    }
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ((*entry)["result"], text) << key;
  }
}

// The checks' binding texts name what each check is about, and a class's type parameters show
// in their declaration forms.
TEST(DebugInfoTest, CheckAndTypeParameterTexts) {
  testing::TestProject project("debug_info_checks");
  // Line positions matter again. The bare `except:` has to come after the `ValueError` clause,
  // which is its one preceding clause, and the two declarations of `x` have to stay in this order,
  // because the later one is reported against the earlier.
  project.file("m.py", "from typing import Generic, TypeVar\n"
                       "T = TypeVar(\"T\", bound=int)\n"
                       "U = TypeVar(\"U\")\n"
                       "class G(Generic[T, U]):\n"
                       "    __x: int = 1\n"
                       "    def f(self) -> None:\n"
                       "        print(self.__x)\n"
                       "a, *b = [1, 2]\n"
                       "c, d = 1, 2\n"
                       "try:\n"
                       "    pass\n"
                       "except ValueError:\n"
                       "    pass\n"
                       "except:\n"
                       "    pass\n"
                       "def h(x: int) -> int:\n"
                       "    raise ValueError() from None\n"
                       "x: int = 1\n"
                       "x: str = \"\"\n"
                       "def k(v: int):\n"
                       "    match v:\n"
                       "        case 1:\n"
                       "            pass\n"
                       "    raise ValueError\n");
  testing::ReportRun run = testing::run_for_reports(project);
  nlohmann::json parsed = nlohmann::json::parse(debug_info(*run.transaction, run.handles, false));
  // `a, *b` needs at least one value, as the starred name may take none, hence `>=1`; `c, d` needs
  // exactly two, hence `==2`. The implicit return check of `h` is keyed by its return annotation
  // at 16:18-21, not by the function's name.
  const std::pair<const char *, const char *> cases[] = {
      {"KeyExpect::UnpackedLength(8:1-6)", "UnpackLength(Key::Unpack(8:1-6) 8:1-6 >=1)"},
      {"KeyExpect::UnpackedLength(9:1-5)", "UnpackLength(Key::Unpack(9:1-5) 9:1-5 ==2)"},
      {"KeyExpect::ExceptClauseReachability(14:1-7)",
       "ExceptClauseReachability(bare, 1 preceding, false, 14:1-7)"},
      {"KeyExpect::CheckRaisedException(17:5-33)",
       "RaisedException::WithCause(ValueError(), None)"},
      {"KeyExpect::CheckRaisedException(24:5-21)", "RaisedException::WithoutCause(ValueError)"},
      {"KeyExpect::Redefinition(19:1-2)",
       "Redefinition(KeyAnnotation::Annotation(x 19:1-2) == KeyAnnotation::Annotation(x 18:1-2) "
       "on x)"},
      {"KeyExpect::ValidateImplicitReturn(16:18-21)",
       "ValidateImplicitReturn(KeyAnnotation::ReturnAnnotation(h 16:5-6), "
       "Key::ReturnImplicit(h 16:5-6))"},
      {"KeyExpect::PrivateAttributeAccess(7:20-23)",
       "PrivateAttributeAccess(self, __x, KeyClass(G 4:7-8))"},
      {"KeyExpect::MatchExhaustiveness(21:5-23:17)",
       "MatchExhaustiveness(Key::MatchSubject(21:11-12), 21:11-12)"},
      {"KeyTParams(0)", nullptr},
  };
  const nlohmann::json &bindings = parsed["modules"]["m"]["bindings"];
  for (const auto &[key, binding] : cases) {
    const nlohmann::json *entry = nullptr;
    for (const nlohmann::json &b : bindings) {
      if (b["key"] == key) entry = &b;
    }
    ASSERT_NE(entry, nullptr) << key;
    // Null marks the type parameter row here, not an unchecked text. The other branch holds the
    // fixed texts for `G`, so a second row with a null would be compared with those too.
    if (binding) {
      EXPECT_EQ((*entry)["binding"], binding) << key;
    } else {
      EXPECT_EQ((*entry)["binding"], "BindingTParams(G)");
      // `T` shows its bound after a colon, while `U` has none and prints as a bare name.
      EXPECT_EQ((*entry)["result"], "[T: int, U]");
    }
  }
  // A legacy type parameter's lookup shows the parameter's name; a name that is not one shows
  // the type found.
  const std::pair<const char *, const char *> lookups[] = {
      {"KeyLegacyTypeParam(T 4:17-18)", "T"},
      {"KeyLegacyTypeParam(U 4:20-21)", "U"},
      {"KeyLegacyTypeParam(Generic 4:9-16)", "type[Generic]"},
  };
  for (const auto &[key, result] : lookups) {
    const nlohmann::json *entry = nullptr;
    for (const nlohmann::json &b : bindings) {
      if (b["key"] == key) entry = &b;
    }
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ((*entry)["result"], result) << key;
  }
}

// The report handed over in pieces is the text in memory, whatever the number of workers, and
// a failing sink ends it with its error and is not called again.
TEST(DebugInfoTest, PiecesInOrderAndAFailingSink) {
  testing::TestProject project("debug_info_pieces");
  testing::write_report_project(project);
  testing::ReportRun run = testing::run_for_reports(project, 4);
  // The reference text comes from the same transaction and handles and uses the JavaScript form,
  // so the prefix is compared as well.
  const std::string whole = debug_info(*run.transaction, run.handles, true);
  // Workers may finish the modules in a different order each time, so one matching attempt would
  // say little about the ordering.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Filled without a lock, though the sink may run on different workers, because the report
    // makes one call at a time.
    std::vector<std::string> pieces;
    Status done =
        write_debug_info(*run.transaction, run.handles, true, [&](std::string_view piece) {
          // Copies the characters, since the view need not stay valid after the call returns.
          pieces.emplace_back(piece);
          return Status(Ok{});
        });
    ASSERT_TRUE(done.ok());
    // The prefix, one piece per module, the closing braces.
    EXPECT_EQ(pieces.size(), run.handles.size() + 2);
    std::string joined;
    // The pieces are joined in arrival order without sorting, so a module handed over too early
    // would make the text differ.
    for (const std::string &piece : pieces) joined += piece;
    EXPECT_EQ(joined, whole);
  }
  size_t calls = 0;
  Status failed = write_debug_info(*run.transaction, run.handles, false, [&](std::string_view) {
    // The count goes up before the comparison: the first call gives 1 and succeeds, the second
    // gives 2 and fails. By the piece order above, the error falls on the first module's part.
    return ++calls == 2 ? Status(Error("disk full")) : Status(Ok{});
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "disk full");
  // Any call made after the error would raise the count to 3 or more.
  EXPECT_EQ(calls, 2u);
}

// A run that builds none of the editor's data (as a check whose only report is this one) has
// the same keys, answers and diagnostics, and so the same report; it keeps the answers and
// drops the syntax trees.
TEST(DebugInfoTest, SameWithoutTheEditorsData) {
  testing::TestProject project("debug_info_no_editor");
  testing::write_report_project(project);
  testing::ReportRun full = testing::run_for_reports(project);
  // Uses the same project as the full run, so both reports contain the same paths and can be
  // compared without removing the root. The worker count is spelled out only to reach the argument
  // after it.
  testing::ReportRun lean = testing::run_for_reports(project, 1, EditorData::None);
  // Handles of the full run are used to query the lean transaction as well, which relies on a
  // handle naming the same module in both runs.
  for (const Handle &h : full.handles) {
    EXPECT_NE(lean.transaction->get_answers(h), nullptr) << h.module().as_str();
    // Missing trees here and present ones in the full run show that the two runs really differ;
    // otherwise the comparison of the reports would prove nothing.
    EXPECT_EQ(lean.transaction->get_ast(h), nullptr) << h.module().as_str();
    EXPECT_NE(full.transaction->get_ast(h), nullptr) << h.module().as_str();
  }
  EXPECT_EQ(debug_info(*lean.transaction, lean.handles, false),
            debug_info(*full.transaction, full.handles, false));
}

TEST(DebugInfoTest, JavaScriptFileNames) {
  // Only the last extension counts, so `out.json.js` qualifies, and case matters, so `out.JS` does
  // not. In `.js` the dot starts the name and `js` has no dot, so neither has an extension.
  for (auto [name, js] : std::vector<std::pair<std::string, bool>>{{"out.js", true},
                                                                   {"out.json.js", true},
                                                                   {"dir/a.js", true},
                                                                   {"out.json", false},
                                                                   {"out.JS", false},
                                                                   {".js", false},
                                                                   {"js", false},
                                                                   {"..", false}}) {
    EXPECT_EQ(wants_javascript(name), js) << name;
  }
}

} // namespace
} // namespace torvane::report
