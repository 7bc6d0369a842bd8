// File: lib/alt/attr_module_test.cpp
//
// Attributes of modules read from the modules' own answers (a solving context without an
// export lookup), and the completion lists of modules and of `super()` objects.

#include "lib/alt/answers_solver.h"
#include "lib/alt/testing/solved_module.h"
#include "types/display.h"
#include "types/function.h"
#include "types/kw_call.h"
#include "types/module_type.h"
#include "types/type_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SolvedModule;

// Four tests drive the solver through small in-memory Python sources and compare attribute reads,
// completion lists and reported errors with literal expectations. The class chain here, `C` over
// `B` over `A`, repeats `f` at each level so that a result shows which class answered. Completion
// results are reduced to name and origin pairs before they are compared. Each test builds its own
// solved module, and the errors collected there are read back between steps, so the order of reads
// and checks inside a test matters.
constexpr std::string_view kClasses = R"(
class A:
    def f(self) -> int: ...
    def g(self) -> str: ...

class B(A):
    def f(self) -> int: ...
    def h(self) -> None: ...

class C(B):
    def f(self) -> int: ...
    def own(self) -> None: ...
)";

// `root` is the module the value stands for, `imported` the dotted names brought in by import
// statements. The two are separate because a submodule read depends on the second: `pkg` with
// `pkg.sub` imported reads `sub` silently, `pkg` with only `pkg` imported gets an error as well.
Type module_type(std::string_view root, std::vector<std::string_view> imported) {
  std::vector<ModuleName> names;
  for (std::string_view m : imported) names.push_back(ModuleName::from_str(m));
  return ModuleType::new_(Name(root), std::move(names)).to_type();
}

TEST(AttrModuleTest, ModulesAnswerForThemselvesWithoutAnExportLookup) {
  SolvedModule m(kClasses);
  m.world.add("lib", "x = 1\n");
  // The package source is empty, so `sub` can only be found as a submodule, not as a name the
  // package defines.
  m.world.add("pkg", "");
  m.world.add("pkg.sub", "y = 1\n");
  AnswersSolver bare(m.world, m.answers, m.ts, m.scope, m.answers->errors(), m.world.stdlib());
  // With an export lookup present the reads below could be answered through it, and the test would
  // no longer cover the path through the modules' own answers.
  ASSERT_EQ(bare.exports(), nullptr);
  struct Case {
    std::string name;
    Type base;
    std::string attr;
    std::string read;
    std::vector<std::string> errors;
  };
  // Each row gives the type read and the exact errors. The two can go together: the last row still
  // yields the submodule's type although it reports an error.
  const std::vector<Case> cases = {
      {"an export", module_type("lib", {"lib"}), "x", "int", {}},
      {"no such export",
       module_type("lib", {"lib"}),
       "nope",
       "Unknown",
       {"missing-attribute 1:1: No attribute `nope` in module `lib`"}},
      // A failed import is reported once, where it is written.
      {"a module that cannot be found", module_type("gone", {"gone"}), "x", "Unknown", {}},
      {"a submodule imported directly",
       module_type("pkg", {"pkg.sub"}),
       "sub",
       "Module[pkg.sub]",
       {}},
      {"a submodule nothing imported",
       module_type("pkg", {"pkg"}),
       "sub",
       "Module[pkg.sub]",
       {"implicit-import 1:1: Module `pkg.sub` exists, but was not imported explicitly. You are "
        "relying on other modules to load it."}},
  };
  for (const Case &c : cases) {
    // The range covers offsets 0 to 1, which the expected messages show as position 1:1.
    Type t = bare.type_of_attr_get(c.base, Name(c.attr), py::TextRange{0, 1}, m.errors);
    EXPECT_EQ(display_string(bare.solver().for_display(t)), c.read) << c.name;
    // Read once per row, also when no error is expected, so that a message from one row is not
    // counted against the next.
    EXPECT_EQ(m.taken(), c.errors) << c.name;
  }
}

// The part of a completion that the tests compare: its name and the class or module it came from.
struct Entry {
  std::string name;
  std::string where;
  bool operator==(const Entry &) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failed entry as, for
// example, `f@B`.
void PrintTo(const Entry &e, std::ostream *os) { *os << e.name << "@" << e.where; }

// Keeps the order and any duplicates of the input, since the tests check both.
std::vector<Entry> entries(const std::vector<AttrInfo> &infos) {
  std::vector<Entry> out;
  for (const AttrInfo &i : infos) {
    // A defining class wins over a module, and an entry with neither gets `-`, as the annotated
    // name `total` does further down.
    std::string where = i.defining_class ? std::string(i.defining_class->name().view())
                        : i.module       ? std::string(i.module->as_str())
                                         : std::string("-");
    out.push_back(Entry{std::string(i.name.view()), std::move(where)});
  }
  return out;
}

TEST(AttrModuleTest, SuperOffersWhatItsLookupSearches) {
  SolvedModule m(kClasses);
  // Builds the object for a `super()` whose search begins at `start` while the receiver stays an
  // instance of `C`.
  auto super_of = [&](std::string_view start) {
    return Type::make<TypeKind::SuperInstance>(
        SuperInstance{m.cls(start), SuperObj(SuperObj::Kind::Instance, m.cls("C"))});
  };
  // From the start class on, each name once, at its first definition; nothing of `C`.
  EXPECT_THAT(entries(m.solver.completions(super_of("B"), std::nullopt, false, false)),
              ElementsAre(Entry{"f", "B"}, Entry{"h", "B"}, Entry{"g", "A"}));
  // One name: every class from the start on that defines it.
  EXPECT_THAT(entries(m.solver.completions(super_of("B"), Name("f"), false, false)),
              ElementsAre(Entry{"f", "B"}, Entry{"f", "A"}));
  std::vector<AttrInfo> typed = m.solver.completions(super_of("A"), Name("g"), true, false);
  // These two checks stop the test before an empty list is indexed or an absent type is
  // dereferenced.
  ASSERT_EQ(typed.size(), 1u);
  ASSERT_TRUE(typed[0].ty.has_value());
  // `self` is gone from the signature, so the listed type is that of the bound method.
  EXPECT_EQ(display_string(*typed[0].ty), "() -> str");
  // `object`'s members are fallbacks unless the search starts there.
  EXPECT_THAT(entries(m.solver.completions(super_of("A"), Name("__repr__"), false, false)),
              IsEmpty());
  // `object` is not among the classes of the test source, so the start class is taken from the
  // standard library and the helper cannot be used.
  Type from_object = Type::make<TypeKind::SuperInstance>(
      SuperInstance{m.world.stdlib().object(), SuperObj(SuperObj::Kind::Instance, m.cls("C"))});
  EXPECT_THAT(entries(m.solver.completions(from_object, Name("__repr__"), false, false)),
              ElementsAre(Entry{"__repr__", "object"}));
  EXPECT_THAT(m.taken(), IsEmpty());
}

TEST(AttrModuleTest, AModuleListsEveryExport) {
  SolvedModule m(kClasses);
  m.world.add("lib", "x = 1\ndef f() -> int: ...\nclass K: ...\n");
  std::vector<Entry> listed =
      entries(m.solver.completions(module_type("lib", {"lib"}), std::nullopt, false, false));
  // Only membership is checked, one name for each kind of definition; the module may list further
  // names in any order.
  for (std::string_view n : {"x", "f", "K"})
    EXPECT_THAT(listed, ::testing::Contains(Entry{std::string(n), "lib"})) << n;
  // A module that cannot be found offers nothing.
  EXPECT_THAT(m.solver.completions(module_type("gone", {"gone"}), std::nullopt, false, false),
              IsEmpty());
  EXPECT_THAT(m.taken(), IsEmpty());
}

TEST(AttrModuleTest, RowsOfAnAnnotatedQuerysetReadTheAnnotatedNames) {
  SolvedModule m(kClasses);
  // A stand-alone source under Django's module name, with just the two methods needed: one whose
  // keywords become attributes and one whose keywords do not.
  m.world.add("django.db.models.query", "class QuerySet:\n"
                                        "    def annotate(self, **kw) -> 'QuerySet': ...\n"
                                        "    def filter(self, **kw) -> 'QuerySet': ...\n");
  const Type *qs_def = m.solver.get_from_export(ModuleName::from_str("django.db.models.query"),
                                                std::nullopt, "QuerySet");
  ASSERT_NE(qs_def, nullptr);
  Class qs(qs_def->shared_record<TypeKind::ClassDef>());
  Type rows = ClassType(qs, TArgs()).to_type();
  // Makes the type of a call result that remembers its keyword: the method's metadata, one keyword
  // of implicit `Any` type, and the plain queryset as the underlying type.
  auto recorded = [&](std::string_view method, std::string_view kw) {
    std::optional<WithDefiningClass> f = m.solver.get_class_member(qs, Name(method));
    EXPECT_TRUE(f.has_value()) << method;
    // An ASSERT macro returns void and cannot be used in a lambda that returns a type, so a
    // missing method is recorded as a failure and a placeholder type is returned.
    if (!f) return Type::never();
    TypeMap kws;
    kws.insert(Name(kw), Type::any_implicit());
    return KwCall(*toplevel_func_metadata(f->field().ty()), std::move(kws), rows).to_type();
  };
  Type annotated = recorded("annotate", "total");
  Type a = m.solver.type_of_attr_get(annotated, Name("total"), py::TextRange{0, 1}, m.errors);
  EXPECT_TRUE(a.is_any()) << display_string(a);
  EXPECT_THAT(m.taken(), IsEmpty());
  // Members of the queryset still come from its class; other names are still missing.
  m.solver.type_of_attr_get(annotated, Name("filter"), py::TextRange{0, 1}, m.errors);
  // Errors are not read between this call and the one before it, so the single message expected
  // below also proves that `filter` was found.
  m.solver.type_of_attr_get(annotated, Name("other"), py::TextRange{0, 1}, m.errors);
  EXPECT_THAT(m.taken(), ElementsAre("missing-attribute 1:1: Object of class `QuerySet` has no "
                                     "attribute `other`"));
  EXPECT_THAT(entries(m.solver.completions(annotated, Name("total"), false, false)),
              ElementsAre(Entry{"total", "-"}));
  // Keywords of any other call are no annotations.
  Type filtered = recorded("filter", "total");
  // Same keyword, same class, different method: the recorded method alone decides whether `total`
  // can be read.
  m.solver.type_of_attr_get(filtered, Name("total"), py::TextRange{0, 1}, m.errors);
  EXPECT_THAT(m.taken(), ElementsAre("missing-attribute 1:1: Object of class `QuerySet` has no "
                                     "attribute `total`"));
}

} // namespace
} // namespace torvane::alt
