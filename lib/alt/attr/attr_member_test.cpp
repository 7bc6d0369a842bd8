// Class members seen through the solver's queries on real classes: the constructor members
// (`__new__`, `__init__`, a metaclass `__call__`), the `Self` variable of `__new__`, methods of an
// unapplied generic class and the overload filter by self type (reads through getters, as users see
// them, are in test/corpus/attributes/generic_getters.py).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/testing/solved_module.h"
#include "lib/solver/subset.h"
#include "types/display.h"
#include "types/type_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace torvane::alt {
namespace {

constexpr std::string_view kMemberClasses = R"(
from typing import Any, Generic, Self, TypeVar, overload

T = TypeVar("T")

class Positive:
    @overload
    def __get__(self, obj: None, owner: Any) -> "Positive": ...
    @overload
    def __get__(self, obj: object, owner: Any) -> int: ...
    def __get__(self, obj: object | None, owner: Any) -> "Positive | int": ...

class Box(Generic[T]):
    quantity = Positive()
    def __init__(self, item: T) -> None: ...
    @property
    def item(self) -> T: ...
    def get(self) -> T: ...
    @staticmethod
    def plain() -> int: ...
    def __getattr__(self, name: str) -> list[T]: ...

class Meta(type):
    def __call__(cls, *args: Any, **kwargs: Any) -> Any: ...

class Untyped(type):
    def __call__(cls, *args, **kwargs): ...

class WithMeta(metaclass=Meta): ...
class WithUntypedMeta(metaclass=Untyped): ...

class Base:
    def __new__(cls, *args, **kwargs): ...

class Child(Base):
    def __init__(self, x: int) -> None: ...

class Own:
    def __new__(cls) -> Self: ...
    def __init__(self) -> None: ...
    def again(self) -> Self: ...
    @overload
    def pick(self, x: int) -> Self: ...
    @overload
    def pick(self, x: str) -> int: ...
    def pick(self, x: int | str) -> Any: ...

class Nothing: ...

class Sub(Own): ...

class A: ...
class B: ...

class NamedProp:
    @property
    def name(self) -> str: ...

class NamedRW:
    @property
    def name(self) -> str: ...
    @name.setter
    def name(self, value: str) -> None: ...

class NamedAttr:
    name: str

class Pick:
    @overload
    def f(self: A) -> int: ...
    @overload
    def f(self: B) -> str: ...
    def f(self: Any) -> Any: ...
)";

struct MemberRun : testing::SolvedModule {
  MemberRun() : SolvedModule(kMemberClasses) {}

  static std::string show(const std::optional<Type> &t) {
    return t ? display_string(*t) : std::string("-");
  }
};

// The names a did-you-mean chooses from: each name of the class and its ancestors once, where
// the walk from the class up meets it first (a name several classes define keeps the place of
// the nearest), as a plain search of the list so far gives them.
TEST(AttrSuggestTest, CandidatesListEachNameOnceInTheOrderTheClassesDefineThem) {
  testing::SolvedModule run("class Top:\n"
                            "    def shared(self) -> None: ...\n"
                            "    def top_only(self) -> None: ...\n"
                            "class Middle(Top):\n"
                            "    def shared(self) -> None: ...\n"
                            "    def middle_only(self) -> None: ...\n"
                            "class Bottom(Middle):\n"
                            "    def middle_only(self) -> None: ...\n"
                            "    def shared(self) -> None: ...\n"
                            "    own = 1\n");
  AttributeBase bases;
  as_attribute_base1(run.solver, run.instance("Bottom"), bases);
  ASSERT_EQ(bases.size(), 1u);
  const Class bottom = run.cls("Bottom").cls();
  std::vector<Name> expected;
  auto add = [&](const Class &c) {
    for (const Name &n : class_field_names(run.solver, c))
      if (std::find(expected.begin(), expected.end(), n) == expected.end()) expected.push_back(n);
  };
  add(bottom);
  for (const ClassType &a : class_ancestors(run.solver, bottom)) add(a.cls());
  const std::vector<Name> got = attribute_candidates(run.solver, bases[0]);
  EXPECT_EQ(got, expected);
  for (const char *name : {"shared", "middle_only", "top_only", "own"})
    EXPECT_EQ(std::count(got.begin(), got.end(), Name(name)), 1) << name;
  // The class's own names come before those only its ancestors define.
  auto at = [&](const char *name) { return std::find(got.begin(), got.end(), Name(name)); };
  EXPECT_LT(at("shared"), at("top_only"));
  EXPECT_LT(at("own"), at("top_only"));
}

TEST(AttrMemberTest, ConstructorMembersSkipWhatObjectAndTypeProvide) {
  MemberRun run;
  AnswersSolver &s = run.solver;
  EXPECT_FALSE(get_dunder_new(s, run.cls("Nothing"), false).has_value());
  EXPECT_TRUE(get_dunder_new(s, run.cls("Own"), false).has_value());
  EXPECT_TRUE(get_dunder_new(s, run.cls("Sub"), false).has_value());
  EXPECT_FALSE(get_dunder_init_helper(s, Instance::of_class_type(run.cls("Nothing")), false));
  EXPECT_TRUE(get_dunder_init_helper(s, Instance::of_class_type(run.cls("Nothing")), true));
  EXPECT_EQ(
      MemberRun::show(get_dunder_init_helper(s, Instance::of_class_type(run.cls("Own")), false)),
      "() -> None");
  // Only an annotated metaclass `__call__` of the metaclass's own is an override.
  EXPECT_TRUE(get_metaclass_dunder_call(s, run.cls("WithMeta")).has_value());
  EXPECT_FALSE(get_metaclass_dunder_call(s, run.cls("WithUntypedMeta")).has_value());
  EXPECT_FALSE(get_metaclass_dunder_call(s, run.cls("Nothing")).has_value());
  // An inherited untyped `__new__(cls, *args, **kwargs)` gives way to the class's `__init__`.
  EXPECT_TRUE(constructor_prefers_init_over_inherited_new(s, run.cls("Child")));
  EXPECT_FALSE(constructor_prefers_init_over_inherited_new(s, run.cls("Base")));
  EXPECT_FALSE(constructor_prefers_init_over_inherited_new(s, run.cls("Own")));
}

TEST(AttrMemberTest, ConstructorReturnsAreInstancesOfTheClass) {
  MemberRun run;
  AnswersSolver &s = run.solver;
  const Class own = run.cls("Own").cls();
  Type own_t = run.cls("Own").to_type();
  Type sub_t = run.cls("Sub").to_type();
  struct Case {
    std::string name;
    Type ty;
    bool compatible;
  };
  const std::vector<Case> cases = {
      {"the class", own_t, true},
      {"a subclass", sub_t, true},
      {"Self of the class", Type::make<TypeKind::SelfType>(run.cls("Own")), true},
      {"a union of the class and a subclass", Type::make<TypeKind::Union>(Union{{own_t, sub_t}}),
       true},
      {"a union with None", Type::make<TypeKind::Union>(Union{{own_t, Type::none()}}), false},
      {"int", run.world.stdlib().int_().to_type(), false},
      {"Any", Type::any_explicit(), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(is_compatible_constructor_return(s, c.ty, own), c.compatible) << c.name;
}

TEST(AttrMemberTest, KeptViewsReadAsFreshOnes) {
  // A member read again through the same class type comes from this thread's table of views: it
  // must read as a fresh read does, and another receiver must not be given it.
  MemberRun run;
  AnswersSolver &s = run.solver;
  const ClassType box = run.cls("Box");
  const Arc<TParams> ps = class_tparams(s, box.cls());
  auto box_of = [&](const ClassType &arg) {
    return ClassType(box.cls(), TArgs::make(ps, std::vector<Type>{arg.to_type()}));
  };
  const ClassType box_int = box_of(run.world.stdlib().int_());
  const ClassType box_str = box_of(run.world.stdlib().str());
  auto member = [&](const ClassType &c, std::string_view name) {
    std::optional<ClassAttribute> view = instance_attribute_view(s, c, Name(name));
    return view ? display_string(view->ty) : std::string("-");
  };
  auto init = [&](const ClassType &c) {
    return MemberRun::show(get_dunder_init_helper(s, Instance::of_class_type(c), false));
  };
  // The same member through a class type and through its `Self`: a method body's reads and
  // its callers' reads come in turn, and neither may be given the other's view.
  const ClassType own = run.cls("Own");
  const std::optional<WithDefiningClass> again = get_class_member(s, own.cls(), Name("again"));
  auto again_through = [&](const Instance &receiver) {
    return display_string(as_instance_attribute(s, Name("again"), *again, receiver).ty);
  };
  const ClassType sub = run.cls("Sub");
  const std::optional<WithDefiningClass> pick = get_class_member(s, sub.cls(), Name("pick"));
  auto pick_through = [&](const Instance &receiver) {
    return display_string(as_instance_attribute(s, Name("pick"), *pick, receiver).ty);
  };
  struct Case {
    std::string what;
    std::function<std::string()> read;
    std::string shows;
  };
  const std::vector<Case> cases = {
      {"a method", [&] { return member(box_int, "get"); }, "int"},
      {"the method through other arguments", [&] { return member(box_str, "get"); }, "str"},
      {"a property", [&] { return member(box_int, "item"); }, "int"},
      {"a static method", [&] { return member(box_str, "plain"); }, "int"},
      {"a bound __init__", [&] { return init(box_int); }, "int"},
      {"__init__ through other arguments", [&] { return init(box_str); }, "str"},
      {"a method returning Self, through the class",
       [&] { return again_through(Instance::of_class_type(own)); }, "-> Own"},
      {"the same method through Self", [&] { return again_through(Instance::of_self_type(own)); },
       "-> Self@Own"},
      {"an overloaded method returning Self, through a subclass",
       [&] { return pick_through(Instance::of_class_type(sub)); }, "-> Sub"},
      {"__new__ seen through Self",
       [&] { return MemberRun::show(get_dunder_new(s, run.cls("Own"), true)); }, "Own"},
  };
  std::vector<std::string> fresh;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    release_member_views_of_this_thread();
    fresh.push_back(c.read());
    EXPECT_THAT(fresh.back(), ::testing::HasSubstr(c.shows));
    EXPECT_EQ(c.read(), fresh.back());
  }
  // All kept together: each read still gets its own view.
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].read(), fresh[i]) << cases[i].what;
  // Every read rewrote a copy: the member's own signature still returns `Self`.
  EXPECT_THAT(display_string(again->field().ty()), ::testing::HasSubstr("-> Self@Own"));
  EXPECT_THAT(display_string(pick->field().ty()), ::testing::HasSubstr("-> Self@Own"));
}

TEST(AttrMemberTest, NewSeesItsReceiverAsATypeVariable) {
  MemberRun run;
  AnswersSolver &s = run.solver;
  std::optional<ClassAttribute> view = instance_attribute_view(s, run.cls("Own"), Name("__new__"));
  ASSERT_TRUE(view.has_value());
  EXPECT_THAT(display_string(view->ty), ::testing::HasSubstr("Self@Own"));
  // Any other member keeps the receiver's own type.
  view = instance_attribute_view(s, run.cls("Own"), Name("__init__"));
  ASSERT_TRUE(view.has_value());
  EXPECT_THAT(display_string(view->ty), ::testing::Not(::testing::HasSubstr("Self@")));
}

TEST(AttrMemberTest, UnappliedGenericClassGivesGenericMethods) {
  MemberRun run;
  AnswersSolver &s = run.solver;
  ClassType box = run.cls("Box");
  Arc<TParams> ps = class_tparams(s, box.cls());
  std::vector<Type> own;
  for (const Quantified &q : *ps) own.push_back(q.to_type());
  ClassBase def = ClassBase::class_def(ClassType(box.cls(), TArgs::make(ps, std::move(own))));
  std::optional<ClassAttribute> get = class_attribute_view(s, def, Name("get"));
  ASSERT_TRUE(get.has_value());
  EXPECT_TRUE(get->ty.is(TypeKind::Forall)) << display_string(get->ty);
  // A method that does not mention the class's parameter stays as it is.
  std::optional<ClassAttribute> plain = class_attribute_view(s, def, Name("plain"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->ty.is(TypeKind::Function)) << display_string(plain->ty);
}

// A receiver read through a type variable keeps the variable in a part its copies share: a
// copy kept past the lookup (as a miss keeps its receiver) reads the same variable, and so do
// the class object and the instance views made from it.
TEST(AttrMemberTest, CopiedTypeVariableReceiversKeepTheirVariable) {
  MemberRun run;
  AnswersSolver &s = run.solver;
  Arc<TParams> ps = class_tparams(s, run.cls("Box").cls());
  ASSERT_FALSE(ps->empty());
  const Quantified t = *ps->begin();
  struct Case {
    std::string name;
    Type ty;
    AttributeBase1::Kind kind;
  };
  const std::vector<Case> cases = {
      {"T", t.to_type(), AttributeBase1::Kind::Quantified},
      {"type[T]", type_of(t.to_type()), AttributeBase1::Kind::ClassObject},
  };
  for (const Case &c : cases) {
    std::optional<AttributeBase1> kept;
    {
      AttributeBase bases;
      as_attribute_base1(s, c.ty, bases);
      ASSERT_EQ(bases.size(), 1u) << c.name;
      kept = bases.front();
    }
    ASSERT_EQ(kept->kind, c.kind) << c.name;
    if (c.kind == AttributeBase1::Kind::Quantified) {
      ASSERT_TRUE(kept->q) << c.name;
      EXPECT_EQ(*kept->q, t) << c.name;
      continue;
    }
    ASSERT_EQ(kept->class_base->kind(), ClassBase::Kind::Quantified) << c.name;
    EXPECT_EQ(kept->class_base->quantified_var(), t) << c.name;
    EXPECT_EQ(kept->class_base->to_self_type(), t.to_type()) << c.name;
    const Instance view = Instance::of_class_object(*kept->class_base);
    EXPECT_EQ(view.to_class_base().quantified_var(), t) << c.name;
  }
  const Instance bounded = Instance::of_quantified(t, s.stdlib().object());
  const Instance copy = bounded;
  ASSERT_NE(copy.quantified_var(), nullptr);
  EXPECT_EQ(*copy.quantified_var(), t);
}

TEST(AttrMemberTest, OverloadsAreFilteredByTheSelfType) {
  MemberRun run;
  AnswersSolver &s = run.solver;
  std::optional<WithDefiningClass> f = get_class_member(s, run.cls("Pick").cls(), Name("f"));
  ASSERT_TRUE(f.has_value());
  const Type &overload = f->field().ty();
  ASSERT_TRUE(overload.is(TypeKind::Overload));
  std::optional<Type> only_a = filter_overloads_by_self_type(s, overload, run.cls("A").to_type());
  ASSERT_TRUE(only_a.has_value());
  EXPECT_EQ(only_a->get<TypeKind::Overload>().signatures.size(), 1u);
  // Both or neither: nothing changes.
  EXPECT_FALSE(filter_overloads_by_self_type(s, overload, Type::any_explicit()).has_value());
  EXPECT_FALSE(
      filter_overloads_by_self_type(s, overload, run.world.stdlib().int_().to_type()).has_value());
}

TEST(AttrMemberTest, PropertiesCompareThroughTheirGettersAndSetters) {
  MemberRun run;
  AnswersSolver &s = run.solver;
  auto view = [&](std::string_view cls) {
    return *instance_attribute_view(s, run.cls(cls), Name("name"));
  };
  auto check = [&](const Type &got, const Type &want) {
    Subset subset(s.solver(), TypeOrder(s.queries()));
    return subset.is_subset_eq(got, want);
  };
  using K = AttrSubsetError::Kind;
  struct Case {
    std::string got;
    std::string want;
    std::optional<K> error;
  };
  const std::vector<Case> cases = {
      // A plain attribute stands for a property getter of a supertype.
      {"NamedAttr", "NamedProp", std::nullopt},
      {"NamedAttr", "NamedRW", std::nullopt},
      // A property stands for no plain attribute.
      {"NamedProp", "NamedAttr", K::Property},
      // Getter against getter; a missing setter where one is wanted is read-only.
      {"NamedRW", "NamedProp", std::nullopt},
      {"NamedProp", "NamedRW", K::ReadOnly},
  };
  for (const Case &c : cases) {
    std::shared_ptr<const AttrSubsetError> e =
        class_attribute_subset(s, view(c.got), view(c.want), check);
    if (!c.error) {
      EXPECT_EQ(e, nullptr) << c.got << " for " << c.want;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.got << " for " << c.want;
    EXPECT_EQ(e->kind, *c.error) << c.got << " for " << c.want;
  }
}

// Whether a class has a `__getattr__` hook is remembered per class once a miss has asked: a
// later miss on a class known to have none must still be reported as the first one was, and a
// class with a hook, read after such misses, must still answer through it, with any type
// arguments.
TEST(AttrMemberTest, MissesAreReportedAndRescuedWhateverIsKnownOfTheirClass) {
  MemberRun run;
  AnswersSolver &s = run.solver;
  const py::TextRange at{0, 1};
  struct Case {
    std::string receiver;
    Type ty;
    std::string read;
    std::vector<std::string> errors;
  };
  const std::string nothing_miss = "missing-attribute 1:1: Object of class `Nothing` has no "
                                   "attribute `absent`";
  const std::vector<Case> cases = {
      {"Nothing, first miss", run.instance("Nothing"), "Unknown", {nothing_miss}},
      {"Nothing, known to have no hook", run.instance("Nothing"), "Unknown", {nothing_miss}},
      {"Box[int], hook", run.cls("Box", {s.stdlib().int_().to_type()}).to_type(), "list[int]", {}},
      {"Box[str], hook known",
       run.cls("Box", {s.stdlib().str().to_type()}).to_type(),
       "list[str]",
       {}},
      {"Nothing again", run.instance("Nothing"), "Unknown", {nothing_miss}},
      {"class object of Nothing",
       type_of(run.instance("Nothing")),
       "Unknown",
       {"missing-attribute 1:1: Class `Nothing` has no class attribute `absent`"}},
      {"class object of Nothing again",
       type_of(run.instance("Nothing")),
       "Unknown",
       {"missing-attribute 1:1: Class `Nothing` has no class attribute `absent`"}},
  };
  for (const Case &c : cases) {
    Type got = type_of_attr_get(s, c.ty, Name("absent"), at, run.errors);
    EXPECT_EQ(display_string(got), c.read) << c.receiver;
    EXPECT_EQ(run.taken(), c.errors) << c.receiver;
  }
}

// A protocol member met through `__getattr__` is checked under a recursion guard kept in the
// thread's solving state: while the triple is under check, the state reports a guard active (a
// group's answers calculated meanwhile are not kept), and the same triple met again is assumed
// to hold, the check then depending on an assumption and the thread noting that a protocol
// check met itself again.
TEST(AttrMemberTest, ProtocolMembersThroughGetattrAreGuardedInTheSolvingState) {
  // The member is read as a protocol's would be; the check needs no protocol base for that.
  testing::SolvedModule run(R"(
class HasName:
    name: int

class Dynamic:
    def __getattr__(self, key: str) -> str: ...
)");
  AnswersSolver &s = run.solver;
  ThreadState &ts = s.thread_state();
  const Type got = run.instance("Dynamic");
  const ClassType protocol = run.cls("HasName");
  const Name member("name");
  auto check = [&](const Type &g, const Type &w) {
    Subset subset(s.solver(), TypeOrder(s.queries()));
    return subset.is_subset_eq(g, w);
  };
  ASSERT_FALSE(ts.guards_active());
  EXPECT_FALSE(protocol_subset_at_attr(s, got, protocol, member, check).is_ok());
  EXPECT_FALSE(ts.guards_active());
  EXPECT_FALSE(ts.depends_on_assumption());
  EXPECT_FALSE(ts.protocol_check_recursed());

  const std::tuple<Type, ClassType, Name> triple{got, protocol, member};
  ts.protocol_attribute_checks().borrow_mut()->insert(triple);
  EXPECT_TRUE(ts.guards_active());
  EXPECT_TRUE(protocol_subset_at_attr(s, got, protocol, member, check).is_ok());
  EXPECT_TRUE(ts.depends_on_assumption());
  EXPECT_TRUE(ts.protocol_check_recursed());
  ts.protocol_attribute_checks().borrow_mut()->shift_remove(triple);
  ts.set_depends_on_assumption(false);
  EXPECT_FALSE(ts.guards_active());
}

} // namespace
} // namespace torvane::alt
