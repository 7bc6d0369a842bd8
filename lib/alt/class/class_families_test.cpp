// File: lib/alt/class/class_families_test.cpp
//
// Class statements solved through the real class families: the class itself, its bases,
// metadata, method resolution order and members, read back from the answer tables.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/testing/test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::TestModules;

// One module solved key by key on this thread, so its class answers can be read.
struct ClassRun {
  explicit ClassRun(std::string text)
      : answers(world.add("main", std::move(text))), ts(),
        solver(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()) {}

  Class cls(std::string_view name) {
    const uint32_t n = static_cast<uint32_t>(solver.bindings().keys<binding::KeyClass>().len());
    for (uint32_t i = 1; i <= n; ++i) {
      const std::optional<Class> &c = solver.get_idx(Idx<binding::KeyClass>::new_(i))->value;
      if (c && c->name().view() == name) return *c;
    }
    ADD_FAILURE() << "no class " << name;
    return *solver.get_idx(Idx<binding::KeyClass>::new_(1))->value;
  }
  template <binding::Family F> const AnswerOf<binding::ClassKey<F>> &answer(std::string_view name) {
    Class c = cls(name);
    const auto *a =
        solver.get_from_module(c.module_name(), c.module().path(), binding::ClassKey<F>{c.index()});
    EXPECT_NE(a, nullptr);
    return *a;
  }
  std::string mro(std::string_view name) {
    return display_string(*answer<binding::Family::KeyClassMro>(name));
  }
  std::string bases(std::string_view name) {
    return display_string(*answer<binding::Family::KeyClassBaseType>(name));
  }
  const ClassMetadata &metadata(std::string_view name) {
    return *answer<binding::Family::KeyClassMetadata>(name);
  }
  std::shared_ptr<const ClassField> field(std::string_view cls_name, std::string_view field) {
    Class c = cls(cls_name);
    std::optional<binding::NameId> id = solver.bindings().names().find(field);
    if (!id) return nullptr;
    return *solver.get(binding::KeyClassField{c.index(), *id});
  }
  std::vector<std::string> errors() {
    return testing::describe_errors(answers->errors().take_errors());
  }

  TestModules world;
  std::shared_ptr<const Answers> answers;
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver;
};

TEST(ClassFamiliesTest, ClassStatementAnswersItsClassObject) {
  TestModules world;
  world.add("main", "class A: pass\nreveal_type(A)\n");
  std::vector<std::string> errors = testing::describe_errors(world.solve("main").errors);
  EXPECT_THAT(errors, Contains("reveal-type 2:1: revealed type: type[A]"));
}

TEST(ClassFamiliesTest, MethodResolutionOrderFollowsTheBases) {
  struct Case {
    const char *text;
    const char *cls;
    const char *mro;
  };
  const Case cases[] = {
      {"class A: pass\n", "A", "[]"},
      {"class A: pass\nclass B(A): pass\n", "B", "[A]"},
      {"class A: pass\nclass B(A): pass\nclass C(A): pass\nclass D(B, C): pass\n", "D",
       "[B, C, A]"},
      {"class A: pass\nclass B(A): pass\nclass C(B): pass\n", "C", "[B, A]"},
      // A loop of classes leaves every class of the loop without an order.
      {"class A(B): pass\nclass B(A): pass\n", "A", "Cyclic"},
  };
  for (const Case &c : cases) {
    ClassRun run(c.text);
    EXPECT_EQ(run.mro(c.cls), c.mro) << c.text;
  }
}

TEST(ClassFamiliesTest, InheritanceProblemsAreReportedAtTheClass) {
  ClassRun run("class A: pass\nclass B(A): pass\nclass C(A, B): pass\n");
  EXPECT_FALSE(run.answer<binding::Family::KeyClassMro>("C")->linearization_complete());
  EXPECT_THAT(run.errors(), Contains(HasSubstr("nonlinearizable inheritance chain")));

  ClassRun cyclic("class A(B): pass\nclass B(A): pass\n");
  (void)cyclic.mro("A");
  EXPECT_THAT(cyclic.errors(), Contains(HasSubstr("invalid-inheritance")));
}

TEST(ClassFamiliesTest, BasesKeepSourceOrderAndDropInvalidOnes) {
  ClassRun run("class A: pass\nclass B: pass\nclass C(A, B): pass\nclass D(1): pass\n");
  EXPECT_EQ(run.bases("C"), "ClassBases(A, B)");
  EXPECT_EQ(run.bases("D"), "ClassBases()");
  EXPECT_EQ(run.metadata("C").bases.size(), 2u);
  EXPECT_THAT(run.errors(), Contains(HasSubstr("Invalid expression form for base class: `1`")));
}

TEST(ClassFamiliesTest, HeaderFormsGiveTheirMetadata) {
  ClassRun run("from typing import Protocol, NamedTuple, TypedDict\n"
               "class P(Protocol):\n    x: int\n    def f(self): ...\n"
               "class Q(P, Protocol):\n    y: int\n"
               "class N(NamedTuple):\n    a: int\n    b: str = ''\n"
               "class T(TypedDict, total=False):\n    k: int\n"
               "class Plain: pass\n");
  const ClassMetadata &p = run.metadata("P");
  ASSERT_TRUE(p.is_protocol());
  EXPECT_TRUE(p.protocol_metadata->members.contains(Name("x")));
  EXPECT_TRUE(p.protocol_metadata->members.contains(Name("f")));
  const ClassMetadata &q = run.metadata("Q");
  ASSERT_TRUE(q.is_protocol());
  EXPECT_TRUE(q.protocol_metadata->members.contains(Name("x")));
  EXPECT_TRUE(q.protocol_metadata->members.contains(Name("y")));
  const ClassMetadata &n = run.metadata("N");
  ASSERT_TRUE(n.is_named_tuple());
  EXPECT_EQ(n.named_tuple_metadata->elements.size(), 2u);
  EXPECT_TRUE(n.named_tuple_metadata->directly_extends_named_tuple);
  const ClassMetadata &t = run.metadata("T");
  ASSERT_TRUE(t.is_typed_dict());
  ASSERT_NE(t.typed_dict_metadata->fields.get(Name("k")), nullptr);
  EXPECT_FALSE(*t.typed_dict_metadata->fields.get(Name("k")));
  const ClassMetadata &plain = run.metadata("Plain");
  EXPECT_FALSE(plain.is_protocol() || plain.is_named_tuple() || plain.is_typed_dict());
}

TEST(ClassFamiliesTest, NamedTuplesGetTheirSynthesizedMembers) {
  ClassRun run("from typing import NamedTuple\n"
               "class N(NamedTuple):\n    a: int\n    b: str = ''\n"
               "class M(N): pass\n");
  const ClassSynthesizedFields &n = *run.answer<binding::Family::KeyClassSynthesizedFields>("N");
  std::vector<std::string> names;
  for (const auto &entry : n.fields()) names.emplace_back(entry.key.view());
  EXPECT_THAT(names, ElementsAre("__init__", "_replace", "__match_args__", "__iter__", "__new__"));
  EXPECT_EQ(display_string(n.get(Name("__match_args__"))->field().ty()),
            "tuple[Literal['a'], Literal['b']]");
  // A subclass is a named tuple with the same elements.
  const ClassSynthesizedFields &m = *run.answer<binding::Family::KeyClassSynthesizedFields>("M");
  EXPECT_NE(m.get(Name("_replace")), nullptr);
  EXPECT_EQ(display_string(m.get(Name("__match_args__"))->field().ty()),
            "tuple[Literal['a'], Literal['b']]");
}

TEST(ClassFamiliesTest, TypedDictsGetTheirDictionaryMethods) {
  ClassRun run("from typing import TypedDict\n"
               "class Open(TypedDict):\n    a: int\n"
               "class Loose(TypedDict, total=False, closed=True):\n    a: int\n");
  auto names_of = [&](std::string_view cls) {
    std::vector<std::string> names;
    for (const auto &entry :
         run.answer<binding::Family::KeyClassSynthesizedFields>(cls)->fields()) {
      names.emplace_back(entry.key.view());
    }
    return names;
  };
  // Required keys of an open TypedDict can be neither popped nor cleared.
  EXPECT_THAT(names_of("Open"),
              ElementsAre("__init__", "items", "get", "update", "values", "__required_keys__",
                          "__optional_keys__", "setdefault"));
  EXPECT_THAT(names_of("Loose"),
              ElementsAre("__init__", "items", "get", "update", "values", "__required_keys__",
                          "__optional_keys__", "clear", "pop", "popitem", "setdefault"));
}

TEST(ClassFamiliesTest, NamedTupleDefaultsMustComeLast) {
  ClassRun run("from typing import NamedTuple\n"
               "class N(NamedTuple):\n    a: int = 1\n    b: str\n    _fields: int\n");
  (void)run.metadata("N");
  std::vector<std::string> errors = run.errors();
  EXPECT_THAT(errors, Contains(HasSubstr("NamedTuple field 'b' without a default may not follow")));
  EXPECT_THAT(errors,
              Contains(HasSubstr("Cannot override NamedTuple reserved attribute `_fields`")));
}

TEST(ClassFamiliesTest, SlotsMarkLocalDisjointBases) {
  struct Case {
    const char *body;
    ExplicitSlots::Kind kind;
    bool disjoint;
  };
  const Case cases[] = {
      {"    x = 1\n", ExplicitSlots::Kind::Absent, false},
      {"    __slots__ = ('a', 'b')\n", ExplicitSlots::Kind::Known, true},
      {"    __slots__ = ()\n", ExplicitSlots::Kind::Known, false},
      {"    __slots__ = 'a'\n", ExplicitSlots::Kind::Known, true},
      {"    __slots__ = names\n", ExplicitSlots::Kind::Unknown, false},
  };
  for (const Case &c : cases) {
    ClassRun run(std::string("names = ()\nclass A:\n") + c.body);
    const ClassMetadata &md = run.metadata("A");
    EXPECT_EQ(md.explicit_slots.kind(), c.kind) << c.body;
    EXPECT_EQ(md.is_local_disjoint_base, c.disjoint) << c.body;
  }
}

TEST(ClassFamiliesTest, MembersGetTheirKinds) {
  ClassRun run("class A:\n    x = 1\n    class Inner: pass\n"
               "    def __init__(self):\n        self.y = 'a'\n"
               "    def load(self):\n        self.z = 2\n");
  std::shared_ptr<const ClassField> x = run.field("A", "x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->kind(), ClassFieldInner::Kind::ClassAttribute);
  std::shared_ptr<const ClassField> inner = run.field("A", "Inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->kind(), ClassFieldInner::Kind::NestedClass);
  std::shared_ptr<const ClassField> y = run.field("A", "y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->kind(), ClassFieldInner::Kind::InstanceAttribute);
  (void)run.field("A", "z");
  std::vector<std::string> errors = run.errors();
  EXPECT_THAT(errors, Contains(HasSubstr(
                          "Attribute `z` is implicitly defined by assignment in method `load`")));
  EXPECT_THAT(errors, Not(Contains(HasSubstr("Attribute `y`"))));
}

TEST(ClassFamiliesTest, AncestryQueriesReadTheAnswers) {
  ClassRun run("class A: pass\nclass B(A): pass\nclass C: pass\nclass D(B, Unknown): pass\n");
  AnswersQueries &q = run.solver;
  Class a = run.cls("A"), b = run.cls("B"), c = run.cls("C"), d = run.cls("D");
  EXPECT_TRUE(q.has_superclass(b, a));
  EXPECT_TRUE(q.has_superclass(b, b));
  EXPECT_FALSE(q.has_superclass(a, b));
  EXPECT_FALSE(q.has_superclass(c, a));
  ASSERT_TRUE(q.get_ancestor(ClassType(b), a).has_value());
  EXPECT_EQ(display_string(q.get_ancestor(ClassType(b), a)->to_type()), "A");
  EXPECT_FALSE(q.get_ancestor(ClassType(c), a).has_value());
  EXPECT_FALSE(q.extends_any(ClassType(b)));
  EXPECT_TRUE(q.extends_any(ClassType(d)));
  EXPECT_TRUE(q.is_subclassable(ClassType(a)));
}

TEST(ClassFamiliesTest, VarianceAndAbstractMembersAreAnswered) {
  ClassRun run("class A: pass\n");
  EXPECT_EQ(display_string(run.answer<binding::Family::KeyVariance>("A")), "{}");
  EXPECT_TRUE(run.answer<binding::Family::KeyAbstractClassCheck>("A")
                  .unimplemented_abstract_methods.empty());
  EXPECT_FALSE(run.answer<binding::Family::KeyClassDisjointBase>("A").representative.has_value());
}

TEST(ClassFamiliesTest, RealStandardLibraryClassesAreAnalysed) {
  TestModules world;
  world.use_stdlib();
  const Stdlib &stdlib = world.stdlib();
  EXPECT_EQ(stdlib.int_().cls().module_name().as_str(), "builtins");
  EXPECT_EQ(stdlib.object().cls().name().view(), "object");
  auto main = world.add("main", "");
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver solver(world, main, ts, scope, main->errors(), stdlib, &world.lookup());
  AnswersQueries &q = solver;
  // `bool` derives from `int` in the builtins stub, and every class from `object`.
  EXPECT_TRUE(q.has_superclass(stdlib.bool_().cls(), stdlib.int_().cls()));
  EXPECT_FALSE(q.has_superclass(stdlib.int_().cls(), stdlib.bool_().cls()));
  EXPECT_TRUE(q.get_ancestor(stdlib.bool_(), stdlib.int_().cls()).has_value());
  EXPECT_TRUE(q.get_ancestor(stdlib.str(), stdlib.object().cls()).has_value());
}

} // namespace
} // namespace torvane::alt
