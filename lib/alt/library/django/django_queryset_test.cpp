// The queryset class behind manager and queryset types, and the read and write types of model
// field objects, over a small stand-in for Django's queryset module.

#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/library/django/django_metadata.h"
#include "lib/alt/library/django/django_queryset.h"
#include "lib/alt/testing/test_modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace torvane::alt {
namespace {

using testing::TestModules;

// `QuerySet` takes two type parameters, so a result that dropped or swapped one shows up in the
// printed type. `filter` is the member a manager is expected to forward; `delete` and `_clone` are
// declared here so that their absence on a manager means they were held back, not that they don't
// exist.
constexpr const char *kQuery = "from typing import Generic, TypeVar\n"
                               "T = TypeVar('T')\n"
                               "R = TypeVar('R')\n"
                               "class QuerySet(Generic[T, R]):\n"
                               "    def filter(self) -> 'QuerySet[T, R]': ...\n"
                               "    def delete(self) -> None: ...\n"
                               "    def _clone(self) -> 'QuerySet[T, R]': ...\n";
constexpr const char *kManager = "from typing import Generic, TypeVar\n"
                                 "from django.db.models.query import QuerySet\n"
                                 "T = TypeVar('T')\n"
                                 "class BaseManager(Generic[T]):\n"
                                 "    def all(self) -> QuerySet[T, T]: ...\n"
                                 "    def count(self) -> int: ...\n"
                                 "class Manager(BaseManager[T]): ...\n";

// The stand-in queryset module, then a module of classes built on it, with a solving context
// over the second.
struct QuerysetFixture {
  // Static because it runs in the constructor's initializer list, before the solver exists; it
  // touches nothing but the `world` passed in.
  static std::shared_ptr<const Answers> load(TestModules &world) {
    world.use_stdlib();
    world.add_with_path("django", "django/__init__.py", "");
    world.add_with_path("django.db", "django/db/__init__.py", "");
    world.add_with_path("django.db.models", "django/db/models/__init__.py", "");
    world.add_with_path("django.db.models.query", "django/db/models/query.py", kQuery);
    world.add_with_path("django.db.models.manager", "django/db/models/manager.py", kManager);
    // `Rows` fixes both queryset arguments, while `Generic2` hands its single parameter to both,
    // so applying it to `Other` must fill two places.
    return world.add("main", "from typing import TypeVar\n"
                             "from django.db.models.query import QuerySet\n"
                             "X = TypeVar('X')\n"
                             "class Model: ...\n"
                             "class Other: ...\n"
                             "class Rows(QuerySet[Model, int]): ...\n"
                             "class Generic2(QuerySet[X, X]): ...\n"
                             "class Plain: ...\n");
  }
  // Members are initialized in declaration order, not in the order written here: `load` needs a
  // constructed `world`, and `s` is built from all four members before it.
  QuerysetFixture()
      : answers(load(world)), ts(std::nullopt, std::nullopt),
        s(world, answers, ts, scope, answers->errors(), world.stdlib(), &world.lookup()) {}

  // With no `args` the class gets empty type arguments, without a check that it has no parameters.
  // For a generic class, pass one argument per parameter: one for `Manager`, two for `QuerySet`.
  ClassType cls(std::string_view name, std::vector<Type> args = {},
                std::string_view module = "main") {
    const Type *t = s.get_from_export(ModuleName::from_str(module), std::nullopt, name);
    if (t == nullptr || !t->is(TypeKind::ClassDef)) {
      // A fatal assertion can't be used in a function that returns a value, so the failure is
      // recorded and `object` is returned to let the test run on.
      ADD_FAILURE() << "no class " << name;
      return world.stdlib().object();
    }
    Class c(t->shared_record<TypeKind::ClassDef>());
    if (args.empty()) return ClassType(c, TArgs());
    return ClassType(c, TArgs::make(class_tparams(s, c), std::move(args)));
  }

  // Keep this order: `answers` is loaded through `world`, and `s` comes last because it takes the
  // others.
  TestModules world;
  std::shared_ptr<const Answers> answers;
  ThreadState ts;
  AnswerScope scope;
  AnswersSolver s;
};

std::string show(AnswersSolver &s, const std::optional<ClassType> &c) {
  if (!c) return "none";
  return display_string(s.solver().for_display(c->to_type()));
}

TEST(DjangoQuerysetTest, QuerysetBaseOfQuerysetsAndTheirSubclasses) {
  QuerysetFixture f;
  AnswersSolver &s = f.s;
  Type other = f.cls("Other").to_type();
  struct Case {
    std::string what;
    ClassType cls;
    std::string want;
  };
  // For `Generic2[Other]`, `X` becomes `Other` in the base `QuerySet[X, X]`, giving
  // `QuerySet[Other, Other]`. In the last case `Plain` has no queryset ancestor, so `Rows` can
  // come from nowhere but the metadata.
  const std::vector<Case> cases = {
      {"unrelated class", f.cls("Plain"), "none"},
      {"subclass with fixed arguments", f.cls("Rows"), "QuerySet[Model, int]"},
      {"generic subclass applied", f.cls("Generic2", {other}), "QuerySet[Other, Other]"},
      {"specialized base wins",
       with_django_metadata(f.cls("Plain"), DjangoClassMetadata::specialized_base(f.cls("Rows"))),
       "Rows"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(show(s, django_queryset_base(s, c.cls)), c.want) << c.what;
  }
}

TEST(DjangoQuerysetTest, FieldReadAndWriteTypesThroughUnions) {
  QuerysetFixture f;
  AnswersSolver &s = f.s;
  Type str = s.stdlib().str().to_type();
  Type int_ = s.stdlib().int_().to_type();
  // `Plain` defines no `__get__` or `__set__`, so the types read back below must come from the
  // attached metadata.
  Type field = with_django_metadata(f.cls("Plain"),
                                    DjangoClassMetadata::field(
                                        str, s.solver().unions({str, int_}, &s.queries()), str))
                   .to_type();
  auto show_pair = [&](const Type &t) -> std::string {
    std::optional<std::pair<Type, Type>> p = django_field_instance_types(s, t);
    if (!p) return "none";
    return display_string(s.solver().for_display(p->first)) + " / " +
           display_string(s.solver().for_display(p->second));
  };
  // The read type stands before the slash and the write type after it. The union was built from
  // `str` then `int` but prints as `int | str`, so the expected text follows display order, not
  // argument order.
  EXPECT_EQ(show_pair(field), "str / int | str");
  // A nullable field reads as its value or None and takes what both sides take.
  EXPECT_EQ(show_pair(s.solver().unions({field, Type::none()}, &s.queries())),
            "str | None / Never");
  // Neither a plain instance nor a union without a field object in it yields a pair; the answer is
  // "none" rather than the type itself used for both sides.
  EXPECT_EQ(show_pair(f.cls("Plain").to_type()), "none");
  EXPECT_EQ(show_pair(s.solver().unions({int_, Type::none()}, &s.queries())), "none");
}

TEST(DjangoQuerysetTest, ManagersOfferTheirQuerysetsMethods) {
  QuerysetFixture f;
  AnswersSolver &s = f.s;
  Type model = f.cls("Model").to_type();
  ClassType rows = f.cls("QuerySet", {model, model}, "django.db.models.query");
  // The type argument alone doesn't tell the manager its queryset; the metadata attaches `rows`,
  // whose methods the checks below expect.
  ClassType manager = with_django_metadata(f.cls("Manager", {model}, "django.db.models.manager"),
                                           DjangoClassMetadata::manager(rows));
  // This asks the Django rule directly, so "none" means the rule leaves the name to the ordinary
  // lookup, not that the member is missing: `count` exists on the manager and still gives "none".
  auto read = [&](std::string_view name) -> std::string {
    std::optional<ClassAttribute> v = get_django_instance_attribute(s, manager, Name(name));
    if (!v) return "none";
    return display_string(s.solver().for_display(v->ty));
  };
  // Forwarded: bound to the queryset; kept back: private methods and `delete`; the manager's
  // own methods are its own, `all` returning the queryset.
  EXPECT_EQ(read("filter"), "() -> QuerySet[Model, Model]");
  EXPECT_EQ(read("delete"), "none");
  EXPECT_EQ(read("_clone"), "none");
  EXPECT_EQ(read("count"), "none");
  EXPECT_EQ(read("missing"), "none");
  // Just the return type is matched, so the rest of the printed signature may vary; the full text
  // is shown on failure.
  EXPECT_NE(read("all").find("-> QuerySet[Model, Model]"), std::string::npos) << read("all");
  // Without a name this collects the whole completion list; with one it asks for that name.
  auto names = [&](std::optional<Name> name) {
    std::vector<std::string> out;
    for (const AttrInfo &i : completions(s, manager.to_type(), name, false, false))
      out.emplace_back(i.name.view());
    return out;
  };
  std::vector<std::string> all = names(std::nullopt);
  EXPECT_NE(std::find(all.begin(), all.end(), "filter"), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), "delete"), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), "_clone"), all.end());
  // Comparing the whole list also catches a duplicate entry or an unrelated name, which the
  // searches above would let through.
  EXPECT_EQ(names(Name("filter")), std::vector<std::string>{"filter"});
  // The same manager as a `Self` and as a type variable's bound offers the same methods.
  Quantified bounded(QuantifiedIdentity{ModuleName::from_str("main"), AnchorIndex{{3, 3}, 0},
                                        QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)},
                     Name("M"), QuantifiedKind::TypeVar);
  // The bound is what connects `M` to the manager, and it must be set before `to_type()` is called
  // in the loop below.
  bounded.restriction = Restriction::bound(manager.to_type());
  for (const Type &receiver : {Type::make<TypeKind::SelfType>(manager), bounded.to_type()}) {
    // Declared inside the loop so that names offered for the first receiver can't satisfy the
    // check for the second.
    std::vector<std::string> offered;
    for (const AttrInfo &i : completions(s, receiver, std::nullopt, false, false))
      offered.emplace_back(i.name.view());
    EXPECT_NE(std::find(offered.begin(), offered.end(), "filter"), offered.end())
        << display_string(receiver);
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "delete"), offered.end());
  }
}

} // namespace
} // namespace torvane::alt
