// Attributes of modules read from the modules' own answers (a solving context without an
// export lookup), the completion lists of modules and of `super()` objects, and the
// attribute references a solved module records in its definition index. What users see of
// module attributes and packages' submodules is in test/corpus/modules/.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/testing/solved_module.h"
#include "types/display.h"
#include "types/function.h"
#include "types/kw_call.h"
#include "types/module_type.h"
#include "types/type_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SolvedModule;
using testing::TestModules;

// Builds small worlds of modules in memory and checks what attribute queries answer and what
// solving records. One group of tests makes a base type by hand, passes it to `type_of_attr_get`
// or `completions`, and then takes the errors collected so far from the fixture. The other group
// solves `main` with or without a definition index and compares the recorded ranges with offsets
// searched for in the source texts. Those tests must solve before they read the index, because
// solving is what fills it.
constexpr std::string_view kIndexedClasses = R"(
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

// `root` is the name the module value starts from, and `imported` holds the full dotted names that
// were imported. The two differ for packages: `pkg` with `{"pkg.sub"}` has its submodule imported,
// while `pkg` with `{"pkg"}` has only the package itself, which is what separates a silent read of
// `sub` from one with an error.
Type module_type(std::string_view root, std::vector<std::string_view> imported) {
  std::vector<ModuleName> names;
  for (std::string_view m : imported) names.push_back(ModuleName::from_str(m));
  return ModuleType::new_(Name(root), std::move(names)).to_type();
}

TEST(AttrModuleTest, ModulesAnswerForThemselvesWithoutAnExportLookup) {
  // The classes of this source play no part here; the fixture only supplies a solved module whose
  // world, answers and error list the test can borrow.
  SolvedModule m(kIndexedClasses);
  m.world.add("lib", "x = 1\n");
  m.world.add("pkg", "");
  m.world.add("pkg.sub", "y = 1\n");
  // This second solver shares the answers, thread state, scope and error list of the fixture but
  // is given no export lookup. The assertion below keeps the test honest: with a lookup present,
  // the cases would no longer show that the answers alone are enough.
  AnswersSolver bare(m.world, m.answers, m.ts, m.scope, m.answers->errors(), m.world.stdlib());
  ASSERT_EQ(bare.exports(), nullptr);
  struct Case {
    std::string name;
    Type base;
    std::string attr;
    std::string read;
    std::vector<std::string> errors;
  };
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
  // `taken()` hands over the errors collected so far and leaves none behind, so each case is
  // compared with its own errors only. It has to be called in every round, even where no error is
  // expected, or a stray error would be blamed on a later case.
  for (const Case &c : cases) {
    Type t = type_of_attr_get(bare, c.base, Name(c.attr), py::TextRange{0, 1}, m.errors);
    EXPECT_EQ(display_string(bare.solver().for_display(t)), c.read) << c.name;
    EXPECT_EQ(m.taken(), c.errors) << c.name;
  }
}

// A completion reduced to its name and the place it comes from, so that a whole list can be
// compared at once. The order of a list stays significant under `ElementsAre`.
struct Entry {
  std::string name;
  std::string where;
  bool operator==(const Entry &) const = default;
};

// GoogleTest finds this by its name and argument type and uses it in failure messages, which then
// read `f@B` instead of a dump of bytes.
void PrintTo(const Entry &e, std::ostream *os) { *os << e.name << "@" << e.where; }

std::vector<Entry> entries(const std::vector<AttrInfo> &infos) {
  std::vector<Entry> out;
  for (const AttrInfo &i : infos) {
    // The defining class wins over the module, and "-" means that neither is set. A class `K`
    // exported by `lib` therefore shows as `K@lib`, because the entry is an export and not a
    // member of a class.
    std::string where = i.defining_class ? std::string(i.defining_class->name().view())
                        : i.module       ? std::string(i.module->as_str())
                                         : std::string("-");
    out.push_back(Entry{std::string(i.name.view()), std::move(where)});
  }
  return out;
}

TEST(AttrModuleTest, SuperOffersWhatItsLookupSearches) {
  SolvedModule m(kIndexedClasses);
  // `start` is the class where the lookup begins, not the class whose body contains the `super()`
  // call. The object is always a `C`, whose ancestors run B, A, object, so a start of B searches
  // B, then A, and passes over `C.own` and `C.f`.
  auto super_of = [&](std::string_view start) {
    return Type::make<TypeKind::SuperInstance>(
        SuperInstance{m.cls(start), SuperObj(SuperObj::Kind::Instance, m.cls("C"))});
  };
  // From the start class on, each name once, at its first definition; nothing of `C`.
  EXPECT_THAT(entries(completions(m.solver, super_of("B"), std::nullopt, false, false)),
              ElementsAre(Entry{"f", "B"}, Entry{"h", "B"}, Entry{"g", "A"}));
  // One name: every class from the start on that defines it.
  EXPECT_THAT(entries(completions(m.solver, super_of("B"), Name("f"), false, false)),
              ElementsAre(Entry{"f", "B"}, Entry{"f", "A"}));
  // The first flag is true here, and the entry is then expected to carry its type. The type is
  // that of the bound method: `self` is gone, which leaves `() -> str`.
  std::vector<AttrInfo> typed = completions(m.solver, super_of("A"), Name("g"), true, false);
  ASSERT_EQ(typed.size(), 1u);
  ASSERT_TRUE(typed[0].ty.has_value());
  EXPECT_EQ(display_string(*typed[0].ty), "() -> str");
  // `object`'s members are fallbacks unless the search starts there.
  EXPECT_THAT(entries(completions(m.solver, super_of("A"), Name("__repr__"), false, false)),
              IsEmpty());
  // The same name and the same object as in the query above, but the start is now `object` itself,
  // so `__repr__` is an ordinary member of the search and is listed.
  Type from_object = Type::make<TypeKind::SuperInstance>(
      SuperInstance{m.world.stdlib().object(), SuperObj(SuperObj::Kind::Instance, m.cls("C"))});
  EXPECT_THAT(entries(completions(m.solver, from_object, Name("__repr__"), false, false)),
              ElementsAre(Entry{"__repr__", "object"}));
  EXPECT_THAT(m.taken(), IsEmpty());
}

TEST(AttrModuleTest, AModuleListsEveryExport) {
  SolvedModule m(kIndexedClasses);
  m.world.add("lib", "x = 1\ndef f() -> int: ...\nclass K: ...\n");
  std::vector<Entry> listed =
      entries(completions(m.solver, module_type("lib", {"lib"}), std::nullopt, false, false));
  // `Contains` asks only that these three are present, so the test fixes neither their order nor
  // the absence of other names.
  for (std::string_view n : {"x", "f", "K"})
    EXPECT_THAT(listed, ::testing::Contains(Entry{std::string(n), "lib"})) << n;
  // A module that cannot be found offers nothing.
  EXPECT_THAT(completions(m.solver, module_type("gone", {"gone"}), std::nullopt, false, false),
              IsEmpty());
  EXPECT_THAT(m.taken(), IsEmpty());
}

TEST(AttrModuleTest, AModuleExportTellsWhetherItIsForwarded) {
  SolvedModule m(kIndexedClasses);
  m.world.add("other", "class K: ...\n");
  m.world.add("lib", "from other import K\nx = 1\n");
  auto forwarded = [&](std::string_view name) {
    // `K` reaches `lib` through an import from `other`, while `x` is assigned in `lib` itself.
    // Both are exports of `lib`, so only the flag on the entry tells them apart.
    std::vector<AttrInfo> infos =
        completions(m.solver, module_type("lib", {"lib"}), Name(name), false, false);
    EXPECT_EQ(infos.size(), 1u) << name;
    // A failed `EXPECT_EQ` does not stop the lambda, so the list is tested for emptiness before
    // its first entry is read.
    return !infos.empty() && infos[0].is_reexport;
  };
  EXPECT_TRUE(forwarded("K"));
  EXPECT_FALSE(forwarded("x"));
  EXPECT_THAT(m.taken(), IsEmpty());
}

// --- The definition index, filled by solving a module.

// The range of the `nth` occurrence of `needle` in `text`, shifted to skip `skip` characters
// of the match (to point at a name inside it).
py::TextRange find_range(std::string_view text, std::string_view needle, size_t nth = 0,
                         size_t skip = 0, size_t len = 0) {
  // The count starts at zero and each search resumes one character after the last match. For
  // example, needle `b.x` with `nth` 1 and `skip` 2 finds the second `b.x` and gives the one
  // character `x` of `b.x = 2`.
  size_t at = text.find(needle);
  for (size_t i = 0; i < nth && at != std::string_view::npos; ++i) at = text.find(needle, at + 1);
  EXPECT_NE(at, std::string_view::npos) << needle;
  const auto start = static_cast<uint32_t>(at + skip);
  // A `len` of zero means the rest of the needle after `skip`. A caller passes a length when the
  // needle has to be longer than the range to be unique, as `Local()` with length 5 covers just
  // `Local`.
  return py::TextRange{start, start + static_cast<uint32_t>(len ? len : needle.size() - skip)};
}

// (definition start, definition end, reference start, reference end)
using RangePair = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

// The definition always goes first. The two halves may count from different texts: for a member of
// `lib`, the definition is an offset in `lib` and the reference an offset in `main`.
RangePair pair_of(py::TextRange def, py::TextRange ref) {
  return {def.start, def.end, ref.start, ref.end};
}

// A null list, meaning that the module has no entry, becomes an empty set. Repeated pairs collapse
// into one, so comparisons through this helper say which references were recorded but not how
// often.
std::set<RangePair> distinct(const DefinitionIndex::RangePairs *refs) {
  std::set<RangePair> out;
  if (refs != nullptr)
    for (const auto &[def, ref] : *refs) out.insert(pair_of(def, ref));
  return out;
}

constexpr std::string_view kIndexLib = R"(
class Base:
    x: int = 0
    def __init__(self) -> None: ...
    def m(self) -> int: ...
)";

// The expected ranges count occurrences in this text, so adding or moving a statement can change
// which one `nth` picks. `lib.Base` occurs first as the base of `Derived` and then in the
// construction, whereas `lib.Base()` with its parentheses matches only the construction.
constexpr std::string_view kIndexMain = R"(
import lib

class Local:
    def __init__(self) -> None:
        self.v = 1

class Derived(lib.Base): ...

b = lib.Base()
b.x
b.x = 2
del b.x
b.m()
Local().v
Derived().x
)";

TEST(AttrModuleTest, ReadsWritesDeletesAndConstructionsFillTheDefinitionIndex) {
  TestModules world;
  world.use_stdlib();
  std::shared_ptr<const Answers> lib = world.add("lib", std::string(kIndexLib));
  AnswersOptions with_index;
  with_index.index = true;
  // Only `main` is given the index option. `lib` is added without it, since it is merely the
  // target: its path is the key under which `main` files the references.
  std::shared_ptr<const Answers> main = world.add("main", std::string(kIndexMain), with_index);
  (void)world.solve("main");
  ASSERT_NE(main->definition_index(), nullptr);
  // The guard must outlive `index`, which is a reference into what it protects.
  auto locked = main->definition_index()->lock();
  const DefinitionIndex &index = *locked;
  const std::string_view src = kIndexMain;

  const py::TextRange def_x = find_range(kIndexLib, "x: int", 0, 0, 1);
  const py::TextRange def_m = find_range(kIndexLib, "def m", 0, 4);
  const py::TextRange def_init = find_range(kIndexLib, "def __init__", 0, 4);
  // Reads, the write and the deletion of `x`, the call of `m`, and the inherited `x`; the
  // attributes of the local class are not external.
  const std::set<RangePair> external = {
      pair_of(def_x, find_range(src, "b.x", 0, 2)),
      pair_of(def_x, find_range(src, "b.x", 1, 2)),
      pair_of(def_x, find_range(src, "b.x", 2, 2)),
      pair_of(def_m, find_range(src, "b.m", 0, 2)),
      pair_of(def_x, find_range(src, "Derived().x", 0, 10)),
  };
  // One key, the path of `lib`, holds all the external references. `Derived().x` belongs there
  // too, because `x` is defined in `Base` although `Derived` is written in `main`.
  EXPECT_EQ(index.external_attribute_refs.len(), 1u);
  EXPECT_EQ(distinct(index.external_attribute_refs.get(lib->module_path())), external);
  EXPECT_EQ(index.external_attribute_refs.get(main->module_path()), nullptr);

  // Constructions record the `__init__` they call, in this module too.
  const py::TextRange local_init = find_range(src, "def __init__", 0, 4);
  // The reference is the called expression without its parentheses: `Local` here, and the whole of
  // `lib.Base`, eight characters, below. `Derived` has no `__init__` of its own, so its
  // construction points at the one in `Base`.
  EXPECT_EQ(distinct(index.constructor_method_refs.get(main->module_path())),
            (std::set<RangePair>{pair_of(local_init, find_range(src, "Local()", 0, 0, 5))}));
  EXPECT_EQ(distinct(index.constructor_method_refs.get(lib->module_path())),
            (std::set<RangePair>{pair_of(def_init, find_range(src, "lib.Base()", 0, 0, 8)),
                                 pair_of(def_init, find_range(src, "Derived()", 0, 0, 7))}));

  // Attributes of modules: `lib.Base`, twice.
  const auto *base_refs =
      index.module_attribute_refs.get(std::make_pair(ModuleName::from_str("lib"), Name("Base")));
  ASSERT_NE(base_refs, nullptr);
  std::set<uint32_t> base_starts;
  for (const py::TextRange &r : *base_refs) {
    base_starts.insert(r.start);
    // The range covers `Base` alone, not the `lib.` before it.
    EXPECT_EQ(r.length(), 4u);
  }
  EXPECT_EQ(base_starts, (std::set<uint32_t>{find_range(src, "lib.Base", 0, 4).start,
                                             find_range(src, "lib.Base", 1, 4).start}));
  // Reads such as `b.x` go through an instance, so they add no key here.
  EXPECT_EQ(index.module_attribute_refs.len(), 1u);
}

TEST(AttrModuleTest, ConstructionRecordsEachConstructorMethodItCalls) {
  // The order of these classes matters to the expected pairs: `def __init__` number 0 is that of
  // `Made` and number 1 that of `WithNew`.
  constexpr std::string_view lib_text = R"(
class Meta(type):
    def __call__(cls, *args: object) -> "Made": ...

class Made(metaclass=Meta):
    def __init__(self) -> None: ...

class WithNew:
    def __new__(cls) -> "WithNew": ...
    def __init__(self) -> None: ...
)";
  constexpr std::string_view main_text = R"(
from lib import Made, WithNew
import pkg.sub

Made()
WithNew()
pkg.sub.y
)";
  TestModules world;
  world.use_stdlib();
  std::shared_ptr<const Answers> lib = world.add("lib", std::string(lib_text));
  world.add("pkg", "");
  world.add("pkg.sub", "y = 1\n");
  AnswersOptions with_index;
  with_index.index = true;
  std::shared_ptr<const Answers> main = world.add("main", std::string(main_text), with_index);
  (void)world.solve("main");
  auto locked = main->definition_index()->lock();
  const DefinitionIndex &index = *locked;
  const py::TextRange made = find_range(main_text, "Made()", 0, 0, 4);
  const py::TextRange with_new = find_range(main_text, "WithNew()", 0, 0, 7);
  // The metaclass's `__call__` decides first; construction goes on past a result of the class.
  EXPECT_EQ(distinct(index.constructor_method_refs.get(lib->module_path())),
            (std::set<RangePair>{
                pair_of(find_range(lib_text, "def __call__", 0, 4), made),
                pair_of(find_range(lib_text, "def __init__", 0, 4), made),
                pair_of(find_range(lib_text, "def __new__", 0, 4), with_new),
                pair_of(find_range(lib_text, "def __init__", 1, 4), with_new),
            }));
  // Nothing here reads an attribute of an instance; `pkg.sub.y` consists of module attributes only
  // and is filed under those.
  EXPECT_EQ(index.external_attribute_refs.len(), 0u);
  // A submodule reached as an attribute of its package, and an export of the submodule.
  const auto *sub =
      index.module_attribute_refs.get(std::make_pair(ModuleName::from_str("pkg"), Name("sub")));
  ASSERT_NE(sub, nullptr);
  // The one expression `pkg.sub.y` gives two references with separate keys: `sub` at offset 4
  // under `pkg`, and `y` at offset 8 under `pkg.sub`.
  EXPECT_EQ(sub->front(), find_range(main_text, "pkg.sub.y", 0, 4, 3));
  const auto *y =
      index.module_attribute_refs.get(std::make_pair(ModuleName::from_str("pkg.sub"), Name("y")));
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->front(), find_range(main_text, "pkg.sub.y", 0, 8));
}

TEST(AttrModuleTest, AModuleWithoutAnIndexRecordsNothing) {
  TestModules world;
  world.use_stdlib();
  world.add("lib", std::string(kIndexLib));
  std::shared_ptr<const Answers> main = world.add("main", std::string(kIndexMain));
  (void)world.solve("main");
  // The sources are those of the index test, so only the missing option makes the difference.
  // Without it the pointer stays null even after solving, and a reader must test it before
  // locking.
  EXPECT_EQ(main->definition_index(), nullptr);
}

TEST(AttrModuleTest, RowsOfAnAnnotatedQuerysetReadTheAnnotatedNames) {
  SolvedModule m(kIndexedClasses);
  m.world.add("django.db.models.query", "class QuerySet:\n"
                                        "    def annotate(self, **kw) -> 'QuerySet': ...\n"
                                        "    def filter(self, **kw) -> 'QuerySet': ...\n");
  const Type *qs_def = m.solver.get_from_export(ModuleName::from_str("django.db.models.query"),
                                                std::nullopt, "QuerySet");
  ASSERT_NE(qs_def, nullptr);
  Class qs(qs_def->shared_record<TypeKind::ClassDef>());
  Type rows = ClassType(qs, TArgs()).to_type();
  // Builds by hand the value that stands for a call of `method` with one keyword: the metadata of
  // the method, the keyword with an implicit `Any` as its type, and `rows` as the type of the
  // result. Both calls below have the same keyword and the same result, so they differ only in the
  // method.
  auto recorded = [&](std::string_view method, std::string_view kw) {
    std::optional<WithDefiningClass> f = get_class_member(m.solver, qs, Name(method));
    EXPECT_TRUE(f.has_value()) << method;
    if (!f) return Type::never();
    TypeMap kws;
    kws.insert(Name(kw), Type::any_implicit());
    return KwCall(*toplevel_func_metadata(f->field().ty()), std::move(kws), rows).to_type();
  };
  Type annotated = recorded("annotate", "total");
  // The name `total` is not a member of `QuerySet`; it can only come from the keywords of the
  // call, whose `Any` is the type read back.
  Type a = type_of_attr_get(m.solver, annotated, Name("total"), py::TextRange{0, 1}, m.errors);
  EXPECT_TRUE(a.is_any()) << display_string(a);
  EXPECT_THAT(m.taken(), IsEmpty());
  // Members of the queryset still come from its class; other names are still missing.
  type_of_attr_get(m.solver, annotated, Name("filter"), py::TextRange{0, 1}, m.errors);
  // The read of `filter` before this one adds no error, so the single message expected below
  // belongs to `other`.
  type_of_attr_get(m.solver, annotated, Name("other"), py::TextRange{0, 1}, m.errors);
  EXPECT_THAT(m.taken(), ElementsAre("missing-attribute 1:1: Object of class `QuerySet` has no "
                                     "attribute `other`"));
  // The annotated name is offered with neither a defining class nor a module, hence the "-".
  EXPECT_THAT(entries(completions(m.solver, annotated, Name("total"), false, false)),
              ElementsAre(Entry{"total", "-"}));
  // Keywords of any other call are no annotations.
  Type filtered = recorded("filter", "total");
  type_of_attr_get(m.solver, filtered, Name("total"), py::TextRange{0, 1}, m.errors);
  EXPECT_THAT(m.taken(), ElementsAre("missing-attribute 1:1: Object of class `QuerySet` has no "
                                     "attribute `total`"));
}

} // namespace
} // namespace torvane::alt
