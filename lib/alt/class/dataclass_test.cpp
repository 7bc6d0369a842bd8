/*
 * Checks the members synthesized for dataclass-like classes by building small classes in a fake
 * solver context and comparing the results with expected names, types and messages. DataclassWorld
 * defines a class, computes its field table from its bases and own fields, and stores the metadata
 * in the context; init_params and synthesized read that metadata back. A base must therefore be
 * built before its subclasses. Reports collect in the context until take_messages drains them, so
 * each expectation on messages covers everything since the last drain.
 */
#include "lib/alt/class/dataclass.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

// A value or a set of keywords makes the field initialized in the class body; with neither it is a
// bare annotation. A value without keywords acts as a default, so `field_of(i, {}, nullptr, true)`
// named `d` shows up as `d=` in init_params.
ClassField field_of(Type ty, std::vector<Qualifier> qualifiers = {},
                    std::shared_ptr<const DataclassFieldKeywords> kws = nullptr,
                    bool has_value = false) {
  // The condition groups as `(has_value || kws) ? ... : ...`, so keywords alone are enough to
  // choose the class-body form.
  ClassFieldInitialization init = has_value || kws ? ClassFieldInitialization::class_body(kws)
                                                   : ClassFieldInitialization::uninitialized(false);
  bool classvar = false;
  for (Qualifier q : qualifiers) classvar = classvar || q == Qualifier::ClassVar;
  return ClassField(ClassFieldInner::class_attribute(ty, Annotation{qualifiers, ty}, init,
                                                     std::nullopt, std::nullopt, classvar,
                                                     !classvar, false),
                    FieldInheritance::Maybe);
}

// Keywords of a keyword-only field that sets no default: a field `k` carrying them is listed as
// `*k`, without `=`.
std::shared_ptr<const DataclassFieldKeywords> kw_only_keywords() {
  auto k = std::make_shared<DataclassFieldKeywords>();
  k->kw_only = true;
  k->init_by_name = true;
  return k;
}

// A dataclass with its own fields (in order) and the given options.
struct DataclassWorld {
  // Must stay declared before ctx, which is constructed from it; members are initialized in
  // declaration order.
  World world;
  FakeSolverQueries ctx{world};
  // The answer both helpers give for every field name. Without a value, each field looks
  // inherited, which silences the field-order report.
  std::optional<TextRange> declared_at;

  // Registers the class and returns it with its metadata in place. Fields keep the order of the
  // list, which becomes the declaration order of the field table.
  Class dataclass(std::string_view name, std::vector<std::pair<std::string, ClassField>> fields,
                  DataclassKeywords kws = {}, std::vector<ClassType> bases = {}) {
    Class c = ctx.define(name);
    ctx.set_bases(c, bases);
    std::vector<Name> own;
    for (auto &[n, f] : fields) {
      ctx.set_field(c, n, std::move(f));
      own.push_back(Name(n));
    }
    std::vector<std::pair<Class, std::shared_ptr<const ClassMetadata>>> base_md;
    for (const ClassType &b : bases)
      base_md.emplace_back(b.cls(), ctx.get_metadata_for_class(b.cls()));
    DataclassMetadata md;
    // Inherited entries come first: for a base holding `a` and a child adding `b`, the table is
    // `a` then `b`, each mapped to the class given by the table's builder.
    md.fields = get_dataclass_fields(c, base_md, own);
    md.kws = kws;
    ctx.metadata(c).dataclass_metadata = std::move(md);
    // Cleared first so that the list ends up with exactly the given bases, whatever it held
    // before.
    ctx.metadata(c).bases.clear();
    for (const ClassType &b : bases) ctx.metadata(c).bases.push_back(b.cls());
    return c;
  }

  // Requires a class built by dataclass(); for one made only with ctx.define the optional would be
  // empty and must not be dereferenced.
  const DataclassMetadata &md(const Class &c) { return *ctx.metadata(c).dataclass_metadata; }

  // Renders each `__init__` parameter as text: a leading `*` marks keyword-only, a trailing `=`
  // marks one that may be left out, and `**` stands for a parameter without a name.
  std::vector<std::string> init_params(const Class &c) {
    KwOnlyMap kw = compute_kw_only_fields_by_class(c, ctx);
    Type init = get_dataclass_init(
        c, md(c), true, kw, [&](const Name &) { return declared_at; }, ctx, ctx.errors());
    std::vector<std::string> out;
    toplevel_callable_signatures(init, [&](const Callable &sig, const Arc<TParams> *) {
      for (const Param &p : sig.params.param_list().items()) {
        std::string s(p.name() ? p.name()->view() : "**");
        if (p.kind() == Param::Kind::KwOnly) s = "*" + s;
        if (!p.required().is_required()) s += "=";
        out.push_back(s);
      }
    });
    return out;
  }

  // Passes no own annotated names, and its union callback keeps just the first type, so results
  // that depend on either cannot be tested through this helper.
  ClassSynthesizedFields synthesized(const Class &c) {
    std::vector<Name> own;
    return dataclass_synthesized_fields(
        c, md(c), own, [&](const Name &) { return declared_at; },
        [&](std::vector<Type> ts) { return ts.empty() ? Type::never() : ts.front(); }, ctx,
        ctx.errors());
  }
};

TEST(DataclassTest, InitParametersFollowFieldOrderAndKeywordOnlyRules) {
  DataclassWorld s;
  Type i = s.world.int_();
  // Base declared with `kw_only=True` holding `a`; the child adds `b`.
  DataclassKeywords kw_only;
  kw_only.kw_only = true;
  Class base = s.dataclass("Base", {{"a", field_of(i)}}, kw_only);
  Class child = s.dataclass("Child", {{"b", field_of(i)}}, {}, {s.ctx.own(base)});
  // `a` leads the field table but moves behind `b`, because `kw_only` is taken from the class that
  // declares the field, not from the child.
  EXPECT_EQ(s.init_params(child), (std::vector<std::string>{"self", "b", "*a"}));

  // A field named `self` renames the receiver; a keyword-only field after a default is fine;
  // a `ClassVar` is no parameter.
  Class named =
      s.dataclass("Named", {{"self", field_of(i)},
                            {"d", field_of(i, {}, nullptr, true)},
                            {"k", field_of(i, {}, kw_only_keywords())},
                            {"registry", field_of(i, {Qualifier::ClassVar}, nullptr, true)}});
  EXPECT_EQ(s.init_params(named),
            (std::vector<std::string>{"__dataclass_self__", "self", "d=", "*k"}));
  EXPECT_TRUE(s.ctx.take_messages().empty());
}

TEST(DataclassTest, FieldOrderErrorIsReportedOnceAlongTheHierarchy) {
  DataclassWorld s;
  Type i = s.world.int_();
  Class bad = s.dataclass("Bad", {{"a", field_of(i, {}, nullptr, true)}, {"b", field_of(i)}});
  s.declared_at = TextRange{3, 4};
  s.init_params(bad);
  EXPECT_EQ(s.ctx.take_messages(),
            (std::vector<std::string>{"Dataclass field `b` without a default may not follow "
                                      "dataclass field with a default"}));
  // A subclass that only appends a defaulted field inherits the problem silently.
  s.declared_at = std::nullopt;
  Class sub = s.dataclass("Sub", {{"c", field_of(i, {}, nullptr, true)}}, {}, {s.ctx.own(bad)});
  // The order is still wrong, with `b` after `a=`, yet no message follows because no field has a
  // range in this class's own body.
  EXPECT_EQ(s.init_params(sub), (std::vector<std::string>{"self", "a=", "b", "c="}));
  EXPECT_TRUE(s.ctx.take_messages().empty());
}

TEST(DataclassTest, HashMemberFollowsEqFrozenAndUnsafeHash) {
  struct Case {
    const char *what;
    bool eq, frozen, unsafe_hash;
    const char *expected; // "none" (no entry), "None" (member of type None), "method"
  };
  // Equality without frozen sets `__hash__` to None, as the instances are mutable; without
  // equality there is no entry, leaving the inherited hash in place.
  const Case cases[] = {
      {"eq only", true, false, false, "None"},
      {"eq and frozen", true, true, false, "method"},
      {"no eq", false, false, false, "none"},
      {"unsafe_hash", false, false, true, "method"},
  };
  for (const Case &c : cases) {
    DataclassWorld s;
    DataclassKeywords kws;
    kws.eq = c.eq;
    kws.frozen = c.frozen;
    kws.unsafe_hash = c.unsafe_hash;
    Class cls = s.dataclass("C", {{"x", field_of(s.world.int_())}}, kws);
    ClassSynthesizedFields f = s.synthesized(cls);
    const ClassSynthesizedField *h = f.get(Name("__hash__"));
    // The null test has to come first, since the later branch reads through `h`.
    std::string got = h == nullptr ? "none" : h->field().ty().is_none() ? "None" : "method";
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(f.get(Name("__setattr__")) != nullptr, c.frozen) << c.what;
    EXPECT_NE(f.get(Name("__replace__")), nullptr) << c.what;
  }
}

TEST(DataclassTest, MatchArgsAndOrderMembers) {
  DataclassWorld s;
  Type i = s.world.int_();
  DataclassKeywords ordered;
  ordered.order = true;
  Class c =
      s.dataclass("C", {{"x", field_of(i)}, {"k", field_of(i, {}, kw_only_keywords())}}, ordered);
  ClassSynthesizedFields f = s.synthesized(c);
  for (std::string_view op : {"__lt__", "__le__", "__eq__", "__ne__", "__gt__", "__ge__"}) {
    EXPECT_NE(f.get(Name(op)), nullptr) << op;
  }
  const ClassSynthesizedField *m = f.get(Name("__match_args__"));
  ASSERT_NE(m, nullptr);
  // `k` is missing because keyword-only fields cannot be matched by position.
  EXPECT_EQ(display_string(m->field().ty()), "tuple[Literal['x']]");

  // Inherited metadata gives no comparisons of its own.
  DataclassKeywords inherited = ordered;
  Class sub = s.dataclass("Sub", {}, inherited, {s.ctx.own(c)});
  // Set after building but before synthesis, which reads the stored metadata. `order` is still on,
  // so the flag alone accounts for the missing `__lt__`.
  s.ctx.metadata(sub).dataclass_metadata->is_inherited = true;
  EXPECT_EQ(s.synthesized(sub).get(Name("__lt__")), nullptr);
}

TEST(DataclassTest, ForbiddenTargets) {
  DataclassWorld s;
  struct Case {
    bool protocol, enum_, typed_dict, named_tuple;
    bool forbidden;
    const char *message;
  };
  // The protocol row is the odd one: it is reported, yet the result is false because the class
  // stays a dataclass.
  const Case cases[] = {
      {true, false, false, false, false, "`@dataclass` cannot be applied to Protocol `X`"},
      {false, true, false, false, true, "Cannot apply `@dataclass` to Enum `X`"},
      {false, false, true, false, true, "Cannot apply `@dataclass` to TypedDict `X`"},
      {false, false, false, true, true, "Cannot apply `@dataclass` to NamedTuple `X`"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(report_forbidden_dataclass_target(Name("X"), c.protocol, c.enum_, c.typed_dict,
                                                c.named_tuple, TextRange{0, 1}, s.ctx.errors()),
              c.forbidden)
        << c.message;
    EXPECT_EQ(s.ctx.take_messages(), std::vector<std::string>{c.message});
  }
}

TEST(DataclassTest, TotalOrderingTakesDonorTypes) {
  DataclassWorld s;
  Class c = s.ctx.define("V");
  s.ctx.set_bases(c, {});
  Type lt = World::fn({}, s.world.bool_(), "__lt__");
  s.ctx.set_field(
      c, "__lt__",
      ClassField(ClassFieldInner::method(lt, false, false, false), FieldInheritance::Maybe));
  ClassSynthesizedFields f =
      total_ordering_synthesized_fields(c, TextRange{0, 1}, s.ctx, s.ctx.errors());
  std::vector<std::string> names;
  for (const auto &[n, m] : f.fields()) {
    names.emplace_back(n.view());
    EXPECT_EQ(m.field().ty(), lt) << n.view();
  }
  // `__lt__` is absent because the class defines it, and the comparison also fixes the order of
  // the other three.
  EXPECT_EQ(names, (std::vector<std::string>{"__le__", "__gt__", "__ge__"}));

  Class empty = s.ctx.define("E");
  s.ctx.set_bases(empty, {});
  EXPECT_TRUE(
      total_ordering_synthesized_fields(empty, TextRange{0, 1}, s.ctx, s.ctx.errors()).empty());
  // One message in total, so the earlier class with `__lt__` reported nothing.
  EXPECT_EQ(s.ctx.take_messages(),
            std::vector<std::string>{
                "Class `E` must define at least one of the rich comparison methods."});
}

} // namespace
} // namespace torvane
