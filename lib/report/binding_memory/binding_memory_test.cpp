// The binding memory report of the report project: a golden file, and per module and family
// as many key records counted as binding records.

#include "lib/report/binding_memory/binding_memory.h"
#include "lib/report/testing/project.h"
#include "lib/report/testing/run.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace torvane::report {
namespace {

TEST(BindingMemoryTest, ProjectGoldenAndBalancedCounts) {
  testing::TestProject project("binding_memory");
  testing::write_report_project(project);
  testing::ReportRun run = testing::run_for_reports(project);
  std::string text = binding_memory(*run.transaction, run.handles);
  // The golden file fixes the exact text; the checks below state properties that must still hold
  // when the golden file is regenerated.
  testing::expect_golden("binding_memory.csv", text);
  std::istringstream in(text);
  std::string line;
  // Takes the header off the stream first, because the loop converts the last column to a number
  // and would throw on the word "Size".
  std::getline(in, line);
  EXPECT_EQ(line, "Module,Type,Ctor,Count,Size");
  // Net count per module and family: key records add, binding records subtract. The module is part
  // of the entry, so a surplus in one module cannot hide a shortage in another.
  std::map<std::string, long> balance;
  // The largest value, so the first row passes the descending-size check whatever its size.
  uint64_t previous_size = UINT64_MAX;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream row(line);
    for (std::string c; std::getline(row, c, ',');) cols.push_back(c);
    // Has to be fatal, since the lines below index up to the fifth column. A row whose last column
    // was empty would also stop here, as getline yields no field after a trailing comma.
    ASSERT_EQ(cols.size(), 5u) << line;
    uint64_t size = std::stoull(cols[4]);
    EXPECT_LE(size, previous_size);
    previous_size = size;
    // Drops the three letters of "Key" or the seven of "Binding", so KeyClassMro and
    // BindingClassMro both become ClassMro. The plain Key and Binding types meet under an empty
    // family name.
    std::string family = cols[1].starts_with("Key") ? cols[1].substr(3) : cols[1].substr(7);
    // Rows of one type are split by constructor, so only sums can match: KeyExpect rows of 3 and 2
    // give 5, and the BindingExpect rows must bring that back to 0.
    balance[cols[0] + "/" + family] += (cols[1].starts_with("Key") ? 1 : -1) * std::stol(cols[3]);
  }
  // Only meaningful after the last row, because sorting by size scatters a family's rows over the
  // report.
  for (const auto &[family, n] : balance) EXPECT_EQ(n, 0) << family;
  // No handles means no modules to tally, which leaves just the header.
  EXPECT_EQ(binding_memory(*run.transaction, {}), "Module,Type,Ctor,Count,Size\n");
}

// The records do not depend on what the run builds for the editor.
TEST(BindingMemoryTest, SameWithoutTheEditorsData) {
  testing::TestProject project("binding_memory_no_editor");
  testing::write_report_project(project);
  testing::ReportRun full = testing::run_for_reports(project);
  // Same project on disk as the full run, so the editor data is the intended difference between
  // the two. Comparing whole texts covers row order as well as counts.
  testing::ReportRun lean = testing::run_for_reports(project, 1, EditorData::None);
  EXPECT_EQ(binding_memory(*lean.transaction, lean.handles),
            binding_memory(*full.transaction, full.handles));
}

// Every Ctor shown is a form of its row's type: a variant name for a type with variants, the
// type's own name for a single-form type.
TEST(BindingMemoryTest, CtorColumnNamesTheFormOfEachRecord) {
  // A name listed here need not occur in the project, but a Key variant that does occur and is not
  // listed fails the test.
  const std::set<std::string> key_names = {"Import",
                                           "ModuleAlias",
                                           "ImplicitGlobal",
                                           "Definition",
                                           "MutableCapture",
                                           "FacetAssign",
                                           "ReturnExplicit",
                                           "ReturnImplicit",
                                           "ReturnType",
                                           "BoundName",
                                           "Anon",
                                           "InvalidTarget",
                                           "PatternNarrow",
                                           "StmtExpr",
                                           "ContextExpr",
                                           "ContextValue",
                                           "MatchSubject",
                                           "Phi",
                                           "Narrow",
                                           "Anywhere",
                                           "SuperInstance",
                                           "Unpack",
                                           "UsageLink",
                                           "YieldLink",
                                           "PossibleLegacyTParam",
                                           "Delete",
                                           "Exhaustive",
                                           "SuppressedException",
                                           "SuppressionNarrow",
                                           "FlowTermination",
                                           "ExceptionClass",
                                           "BranchTest",
                                           "BranchEnd",
                                           "FunctoolsWrapperMutation"};
  // Kept apart from the key names although some, such as Import and Phi, are in both: a name valid
  // only for keys must not pass in a Binding row.
  const std::set<std::string> binding_names = {"Expr",
                                               "StmtExpr",
                                               "MultiTargetAssign",
                                               "TypeVar",
                                               "ParamSpec",
                                               "TypeVarTuple",
                                               "ReturnExplicit",
                                               "ReturnImplicit",
                                               "ReturnType",
                                               "IterableValueComprehension",
                                               "IterableValueLoop",
                                               "ContextValue",
                                               "UnpackedValue",
                                               "AnnotatedType",
                                               "AugAssign",
                                               "None",
                                               "Any",
                                               "Global",
                                               "TypeParameter",
                                               "Quantified",
                                               "OuterClassTypeParameter",
                                               "Function",
                                               "Import",
                                               "ClassDef",
                                               "Forward",
                                               "PatternCapture",
                                               "PromoteForward",
                                               "ForwardToFirstUse",
                                               "Phi",
                                               "LoopPhi",
                                               "Narrow",
                                               "Module",
                                               "PossibleLegacyTParam",
                                               "NameAssign",
                                               "TypeAlias",
                                               "TypeAliasRef",
                                               "PatternMatchMapping",
                                               "PatternMatchClassPositional",
                                               "PatternMatchClassKeyword",
                                               "ExceptionClass",
                                               "ExceptionHandler",
                                               "LambdaParameter",
                                               "StaticLambdaParameter",
                                               "TypeLevelLambdaParameter",
                                               "FunctionParameter",
                                               "SuperInstance",
                                               "AssignToAttribute",
                                               "AssignToSubscript",
                                               "UsageLink",
                                               "Delete",
                                               "ClassBodyUnknownName",
                                               "Exhaustive",
                                               "SuppressedException",
                                               "BranchTest",
                                               "BranchEnd",
                                               "Sentinel"};
  // One set serves both the key and the binding side of this family.
  const std::set<std::string> expect_names = {
      "TypeCheckExpr",          "TypeCheckBaseClassExpr", "UnpackedLength",
      "CheckRaisedException",   "Redefinition",           "Bool",
      "MatchExhaustiveness",    "MatchCaseReachability",  "ExceptClauseReachability",
      "PrivateAttributeAccess", "UninitializedCheck",     "UninitializedAttributeCheck",
      "ForwardRefUnion",        "ImplicitAliasCheck",     "ValidateImplicitReturn",
      "GatedSuiteReachability", "BranchSuiteReachability"};
  // Any type left out of this map is held to the single-form rule, so its Ctor must repeat its
  // type name. That includes key types such as KeyExport and KeyClass, whose binding types do have
  // variants here: the family's Forms setting affects the binding column only.
  const std::map<std::string, std::set<std::string>> variants = {
      {"Key", key_names},
      {"Binding", binding_names},
      {"KeyExpect", expect_names},
      {"BindingExpect", expect_names},
      {"BindingTypeAlias", {"Legacy", "Scoped", "TypeAliasType"}},
      {"BindingExport", {"Forward", "PromoteForward", "AnnotatedForward", "SpecialForm"}},
      {"BindingClass", {"ClassDef", "FunctionalClassDef"}},
      {"KeyAnnotation", {"Annotation", "ReturnAnnotation", "AttrAnnotation"}},
      {"BindingAnnotation", {"AnnotateExpr", "DocstringParam", "SpecialForm"}},
      {"BindingLegacyTypeParam", {"ModuleKeyed", "ParamKeyed"}},
      {"BindingYield", {"Yield", "Invalid", "Unreachable"}},
      {"BindingYieldFrom", {"YieldFrom", "Invalid", "Unreachable"}},
  };
  testing::TestProject project("binding_memory_ctors");
  testing::write_report_project(project);
  // Added before the run so that the module is part of it. Its generator supplies both a yield and
  // a yield from, which the KeyYield and KeyYieldFrom entries checked at the end rely on, whatever
  // the shared project contains.
  project.file(
      "gen.py",
      "import functools\n\n\n@functools.cache\ndef g():\n    yield 1\n    yield from g()\n");
  testing::ReportRun run = testing::run_for_reports(project);
  std::istringstream in(binding_memory(*run.transaction, run.handles));
  std::string line;
  // The header has to go: its Ctor and Type columns differ and would fail the single-form check.
  std::getline(in, line);
  // Records which single-form types really appeared, as the row checks say nothing about a type
  // with no rows.
  std::set<std::string> single_types_seen;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream row(line);
    for (std::string c; std::getline(row, c, ',');) cols.push_back(c);
    ASSERT_EQ(cols.size(), 5u) << line;
    auto it = variants.find(cols[1]);
    if (it != variants.end()) {
      // Looks the name up in the set for this row's own type, so a variant of another type is
      // reported even if it is a real name elsewhere.
      EXPECT_TRUE(it->second.contains(cols[2])) << line;
    } else {
      EXPECT_EQ(cols[2], cols[1]) << line;
      // Filled on this branch only, so a type moved into the variants map must also leave the list
      // at the end.
      single_types_seen.insert(cols[1]);
    }
  }
  // The single-form binding types the project reaches, not only the key types.
  for (const char *type :
       {"BindingDecorator", "BindingDecoratedFunction", "BindingUndecoratedFunction",
        "BindingUndecoratedFunctionRange", "BindingClassField", "BindingClassMetadata",
        "BindingClassMro", "BindingDjangoRelations", "KeyYield", "KeyYieldFrom"}) {
    // Guards against a check that passes because nothing was checked: if the project stopped
    // producing, say, BindingClassMro records, the loop above would still succeed, but this would
    // fail.
    EXPECT_TRUE(single_types_seen.contains(type)) << type;
  }
}

TEST(BindingMemoryTest, ConstructorNames) {
  // The first bracket ends the name, so the nested ShortIdentifier never comes into play.
  EXPECT_EQ(constructor_name("Definition(ShortIdentifier(1..2))"), "Definition");
  // Here the brace is preceded by a space: the cut leaves "Function " and the trailing space is
  // then dropped.
  EXPECT_EQ(constructor_name("Function { idx: 1 }"), "Function");
  // No bracket and no "::", so the text comes back unchanged, as single-form key types need.
  EXPECT_EQ(constructor_name("KeyDjangoRelations"), "KeyDjangoRelations");
  // Both steps apply: the cut leaves "BindingTypeAlias::Legacy", then everything through the last
  // "::" is removed.
  EXPECT_EQ(constructor_name("BindingTypeAlias::Legacy(x)"), "Legacy");
}

} // namespace
} // namespace torvane::report
