// The summary a record keeps of what it holds: it must agree with the searches it replaces on
// every kind of part, and a rewritten record must not keep its old summary.

#include "types/heap.h"
#include "types/normalize.h"
#include "types/summary.h"
#include "types/testing/world.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace torvane {
namespace {

using testing::var;
using testing::World;

// The facts found by walking the whole type, as the searches did before the summary.
struct Walked {
  bool var = false;
  bool self = false;
  bool unfinalized = false;
  bool simplify = false;
  bool substitute = false;
  bool implicit_any = false;
  int height = 0;
};

int walked_height(const Type &t) {
  int h = -1;
  recurse(t, [&](const Type &c) { h = std::max(h, walked_height(c)); });
  return h + 1;
}

Walked walk(const Type &t) {
  Walked w;
  w.var = any(t, [](const Type &n) { return n.is(TypeKind::Var); });
  w.self = any(t, [](const Type &n) { return n.is(TypeKind::SelfType); });
  w.unfinalized = any(t, [](const Type &n) {
    const Quantified *q = n.get_if<TypeKind::Quantified>();
    return q != nullptr && q->needs_finalization;
  });
  w.simplify = any(t, [](const Type &n) { return may_simplify_node(n); });
  w.substitute = any(t, [](const Type &n) {
    return n.is(TypeKind::Quantified) || n.is(TypeKind::TypeLevelDslCall);
  });
  w.implicit_any =
      any(t, [](const Type &n) { return n.is_any() && n.any_style() == AnyStyle::Implicit; });
  w.height = std::min(walked_height(t), TypeSummary::kHeightCap);
  return w;
}

void expect_agrees(const Type &t, const std::string &what) {
  SCOPED_TRACE(what);
  const Walked w = walk(t);
  // Asked twice: the second answer is the kept one.
  for (int round = 0; round < 2; ++round) {
    const TypeSummary s = TypeSummary::of(t);
    EXPECT_EQ(s.holds_var(), w.var);
    EXPECT_EQ(s.holds_self_type(), w.self);
    EXPECT_EQ(s.holds_unfinalized_quantified(), w.unfinalized);
    EXPECT_EQ(s.may_simplify(), w.simplify);
    EXPECT_EQ(s.may_substitute(), w.substitute);
    EXPECT_EQ(s.holds_implicit_any(), w.implicit_any);
    EXPECT_EQ(s.height(), w.height);
  }
}

Type nest_lists(const World &w, Type t, int n) {
  for (int i = 0; i < n; ++i) t = w.list(std::move(t));
  return t;
}

// A function whose decorator-wrapped original holds `inner`, and whose own signature does not.
Type wrapping(const Type &inner) {
  Type f = World::fn({}, Type::none());
  toplevel_func_metadata_mut(f)->flags.wrapped = Box<Type>(inner);
  return f;
}

class SummaryTest : public ::testing::Test {
protected:
  World w;
};

TEST_F(SummaryTest, AgreesWithTheWalks) {
  Class c = w.cls("m", "C");
  Type self = Type::make<TypeKind::SelfType>(ClassType(c));
  Quantified pending = w.tparam("T");
  pending.needs_finalization = true;
  Quantified bounded = w.tparam("B");
  bounded.restriction = Restriction::bound(var(3));
  Type generic =
      Forallable(World::callable({World::pos("x", w.int_())}, w.str()).take<TypeKind::Callable>())
          .forall(TParams::make({bounded}));
  TypeHeap heap;
  const Type args_holder = w.dict(w.str(), var(7));
  struct Case {
    std::string what;
    Type t;
  };
  const std::vector<Case> cases = {
      {"a leaf held in the word", Type::none()},
      {"a solver variable", var(1)},
      {"a class type", w.int_()},
      {"a variable inside a class's arguments", w.dict(w.str(), var(2))},
      {"a variable only in a generic's parameter bound", generic},
      {"Self in a parameter", World::callable({World::pos("x", self)}, w.int_())},
      {"a parameter still to finalize", w.list(pending.to_type())},
      {"a finalized parameter", w.list(w.tparam("U").to_type())},
      {"a union that simplifies", heap.mk_union({w.int_(), w.int_()})},
      {"a union that does not", union_of({w.int_(), w.str()})},
      {"an unpacked concrete tuple in a tuple",
       World::tuple({w.int_(), Type::make<TypeKind::Unpack>(World::tuple({w.str()}))})},
      {"annotation metadata is not reached",
       Type::make<TypeKind::Annotated>(Annotated{w.int_(), {var(4)}})},
      {"a deep nest without variables", nest_lists(w, w.int_(), 19)},
      {"a variable at the bottom of a deep nest", nest_lists(w, var(5), 21)},
      {"taller than the cap", nest_lists(w, w.int_(), TypeSummary::kHeightCap + 5)},
      {"an implicit Any in a class's arguments", w.dict(w.str(), Type::any_implicit())},
      {"an explicit Any", w.list(Type::any_explicit())},
      {"an error Any", w.list(Type::any_error())},
      {"an implicit Any only in what a function wraps", wrapping(w.list(Type::any_implicit()))},
      {"a class type over arguments", args_holder},
      {"Self over the same arguments",
       Type::make<TypeKind::SelfType>(args_holder.get<TypeKind::ClassType>())},
      {"a tall argument", w.dict(w.str(), nest_lists(w, w.int_(), TypeSummary::kHeightCap))},
      {"facts of several parts joined",
       World::callable({World::pos("a", self), World::pos("b", w.list(var(6)))},
                       nest_lists(w, pending.to_type(), 3))},
  };
  for (const Case &c : cases) expect_agrees(c.t, c.what);
}

TEST_F(SummaryTest, SharedPartsAnswerForEachHolder) {
  // One record inside several holders at different depths: its kept summary serves them all.
  Type part = nest_lists(w, var(1), 4);
  ASSERT_TRUE(holds_var(part));
  for (int depth : {0, 1, 7, 16, 26}) {
    expect_agrees(nest_lists(w, part, depth), "depth " + std::to_string(depth));
  }
}

TEST_F(SummaryTest, ARewrittenRecordIsSummarizedAgain) {
  Type t = w.list(w.int_());
  ASSERT_FALSE(holds_var(t));
  const uint64_t hash_before = t.hash();
  // Shared: the rewrite works on a copy and the first holder keeps its facts.
  Type shared = t;
  transform_mut(shared, [](Type &n) {
    if (n.is(TypeKind::ClassType) && n.get<TypeKind::ClassType>().targs().empty()) n = var(9);
  });
  EXPECT_TRUE(holds_var(shared));
  EXPECT_FALSE(holds_var(t));
  EXPECT_EQ(t.hash(), hash_before);
  // Ours alone: the rewrite works in place and the record's facts are found again.
  transform_mut(shared, [](Type &n) {
    if (n.is(TypeKind::Var)) n = Type::none();
  });
  EXPECT_FALSE(holds_var(shared));
  expect_agrees(shared, "rewritten in place");
}

TEST_F(SummaryTest, ClassArgumentsAreSummarizedOnceAndAgainWhenRewritten) {
  // Two class types over one argument record: the second reads the record's kept summary.
  Type d = w.dict(w.str(), var(1));
  Type self = Type::make<TypeKind::SelfType>(d.get<TypeKind::ClassType>());
  ASSERT_EQ(d.get<TypeKind::ClassType>().targs().pair_identity(),
            self.get<TypeKind::SelfType>().targs().pair_identity());
  expect_agrees(d, "the first holder");
  expect_agrees(self, "the second holder");
  // Shared: rewriting the arguments copies the record, both holders keep their facts.
  ClassType copy = d.get<TypeKind::ClassType>();
  copy.targs_mut().split_mut().second[1] = w.int_();
  const Type rewritten = Type::make<TypeKind::ClassType>(std::move(copy));
  EXPECT_FALSE(holds_var(rewritten));
  EXPECT_TRUE(holds_var(d));
  EXPECT_TRUE(holds_var(self));
  expect_agrees(rewritten, "a rewritten copy");
  // Ours alone: the record is rewritten in place and summarized again.
  Type own = w.dict(w.str(), w.int_());
  ASSERT_FALSE(holds_var(own));
  own.get_mut<TypeKind::ClassType>().targs_mut().split_mut().second[0] = var(2);
  EXPECT_TRUE(holds_var(own));
  expect_agrees(own, "rewritten in place");
}

TEST_F(SummaryTest, FunctionFormsAgreeWithTheWalks) {
  // Signatures are summarized without the walk, their parameter lists through the lists'
  // shared records: every form holding one must still find what the walk finds.
  TypeHeap heap;
  Quantified pending = w.tparam("T");
  pending.needs_finalization = true;
  Quantified bounded = w.tparam("B");
  bounded.restriction = Restriction::bound(var(3));
  const Param with_default =
      Param::pos(Name("d"), w.int_(), Required::optional(DefaultValue{var(8), std::nullopt}));
  const Type f = World::fn({World::pos("x", w.list(w.int_())), with_default}, w.str());
  const Type plain = World::fn({World::pos("x", w.int_())}, nest_lists(w, w.int_(), 4));
  const Forall<Function> generic{TParams::make({bounded}), plain.get<TypeKind::Function>()};
  const Forall<Function> unfinished{TParams::make({pending}), plain.get<TypeKind::Function>()};
  const Type ov = Overload({OverloadType(f.get<TypeKind::Function>()), OverloadType(generic)},
                           FuncMetadata(plain.get<TypeKind::Function>().metadata))
                      .to_type();
  // The same parameters under another return type: the list's kept summary answers for it.
  Function other_ret = f.get<TypeKind::Function>();
  other_ret.signature.ret = Type::make<TypeKind::SelfType>(ClassType(w.cls("m", "C")));
  const Type wrapper = wrapping(w.list(Type::any_implicit()));
  const Type spec =
      Callable(
          Params::param_spec({PrefixParam::pos_only(std::nullopt, var(4), Required::required())},
                             w.tparam("P").to_type()),
          w.int_())
          .to_type();
  struct Case {
    std::string what;
    Type t;
  };
  const std::vector<Case> cases = {
      {"a variable only in a parameter's default", f},
      {"a function over the parameters of another", Function(other_ret).to_type()},
      {"a tall return type", plain},
      {"no parameters", World::fn({}, Type::none())},
      {"a parameter specification's prefix", spec},
      {"an ellipsis signature", Callable::ellipsis(var(9)).to_type()},
      {"an overload with a generic signature", ov},
      {"a method bound to an object holding a variable",
       heap.mk_bound_method(
           BoundMethod{w.list(var(2)), BoundMethodType(plain.get<TypeKind::Function>())})},
      {"a bound generic method still to finalize",
       heap.mk_bound_method(BoundMethod{w.int_(), BoundMethodType(unfinished)})},
      {"a bound overload",
       heap.mk_bound_method(BoundMethod{w.int_(), BoundMethodType(ov.get<TypeKind::Overload>())})},
      {"an implicit Any only in what a bound method wraps",
       heap.mk_bound_method(
           BoundMethod{w.int_(), BoundMethodType(wrapper.get<TypeKind::Function>())})},
  };
  for (const Case &c : cases) expect_agrees(c.t, c.what);
}

TEST_F(SummaryTest, ParameterListsAreSummarizedAgainWhenRewritten) {
  Type f = World::fn({World::pos("x", var(1))}, w.int_());
  expect_agrees(f, "the first holder");
  // Shared: the rewritten copy gets a list of its own, the first holder keeps its facts.
  Function copy = f.get<TypeKind::Function>();
  copy.signature.params.param_list_mut().items_mut()[0] = World::pos("x", w.int_());
  const Type rewritten = Function(std::move(copy)).to_type();
  EXPECT_FALSE(holds_var(rewritten));
  EXPECT_TRUE(holds_var(f));
  expect_agrees(rewritten, "a rewritten copy");
  // Ours alone: the list is rewritten in place and summarized again.
  Type own = World::fn({World::pos("x", w.int_())}, w.int_());
  ASSERT_FALSE(holds_var(own));
  own.get_mut<TypeKind::Function>().signature.params.param_list_mut().items_mut()[0] =
      World::pos("x", var(2));
  EXPECT_TRUE(holds_var(own));
  expect_agrees(own, "rewritten in place");
  // A rewrite through the walk that changes a parameter.
  transform_mut(own, [](Type &n) {
    if (n.is(TypeKind::Var)) n = Type::none();
  });
  EXPECT_FALSE(holds_var(own));
  expect_agrees(own, "rewritten by the walk");
}

TEST_F(SummaryTest, ImplicitAnySearchPassesByWhatTheWalkWouldNotFind) {
  struct Case {
    std::string what;
    Type t;
    bool found;
  };
  const std::vector<Case> cases = {
      {"an implicit Any", Type::any_implicit(), true},
      {"deep in a class's arguments", w.dict(w.str(), nest_lists(w, Type::any_implicit(), 5)),
       true},
      {"in a parameter", World::callable({World::pos("x", Type::any_implicit())}, w.int_()), true},
      {"explicit and error Any only", w.dict(Type::any_explicit(), Type::any_error()), false},
      // A wrapped function is judged by its own signatures, not by what it wraps.
      {"only in what a function wraps", wrapping(w.list(Type::any_implicit())), false},
      {"in a wrapped function's return",
       [&] {
         Type g = World::fn({}, w.list(Type::any_implicit()));
         toplevel_func_metadata_mut(g)->flags.wrapped = Box<Type>(w.int_());
         return g;
       }(),
       true},
      {"none at all", w.list(w.int_()), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Asked before and after the summary is kept.
    EXPECT_EQ(contains_implicit_any(c.t), c.found);
    TypeSummary::of(c.t);
    EXPECT_EQ(contains_implicit_any(c.t), c.found);
  }
}

TEST_F(SummaryTest, VariableSearchesFindWhatTheTypeVariableWalkFinds) {
  Quantified bounded = w.tparam("B");
  bounded.restriction = Restriction::bound(var(3));
  Type generic =
      Forallable(World::callable({World::pos("x", var(4))}, w.str()).take<TypeKind::Callable>())
          .forall(TParams::make({bounded}));
  const Type args = w.dict(w.str(), var(2));
  struct Case {
    std::string what;
    Type t;
    std::vector<uint64_t> vars;
  };
  const std::vector<Case> cases = {
      {"a leaf", Type::none(), {}},
      {"a solver variable", var(1), {1}},
      {"a class type without variables", w.list(w.int_()), {}},
      {"in a class's arguments", args, {2}},
      // The walk stops at Self, although its arguments hold a variable.
      {"Self over arguments with a variable",
       Type::make<TypeKind::SelfType>(args.get<TypeKind::ClassType>()),
       {}},
      {"in a parameter bound and a parameter", generic, {3, 4}},
      {"in the union's order, repeats kept",
       union_of({var(7), w.dict(var(8), var(7)), w.list(w.int_()), nest_lists(w, var(9), 5)}),
       {8, 7, 9, 7}},
      {"in what a function wraps and its return",
       [&] {
         Type g = World::fn({}, w.list(var(6)));
         toplevel_func_metadata_mut(g)->flags.wrapped = Box<Type>(var(5));
         return g;
       }(),
       {6, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint64_t> walked;
    visit_type_variables(c.t, [&](const TypeVariable &v) {
      if (v.kind == TypeVariable::Kind::Var) walked.push_back(v.var.id.get());
    });
    EXPECT_EQ(walked, c.vars);
    // Asked before the summary is kept, then after (the kept one prunes the search).
    for (int round = 0; round < 2; ++round) {
      std::vector<uint64_t> found;
      for (Var v : collect_maybe_placeholder_vars(c.t)) found.push_back(v.id.get());
      EXPECT_EQ(found, walked);
      EXPECT_EQ(may_contain_placeholder_var(c.t), !walked.empty());
      TypeSummary::of(c.t);
    }
  }
}

TEST_F(SummaryTest, TheKeptSummaryLeavesTheHashAlone) {
  // The summary shares the header word with the cached hash: equal types must still hash
  // alike and compare equal whichever cache was filled first.
  Type a = w.dict(w.str(), w.list(var(1)));
  Type b = w.dict(w.str(), w.list(var(1)));
  ASSERT_FALSE(a.same_word(b));
  TypeSummary::of(a);
  const uint64_t ha = a.hash();
  const uint64_t hb = b.hash();
  TypeSummary::of(b);
  EXPECT_EQ(ha, hb);
  EXPECT_EQ(b.hash(), hb);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, w.dict(w.str(), w.list(var(2))));
}

} // namespace
} // namespace torvane
