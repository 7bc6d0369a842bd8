// Call signatures, parameters, function metadata and flags.

#include "types/callable.h"
#include "types/function.h"
#include "types/identity.h"
#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/testing/world.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace torvane {
namespace {

using testing::World;

using testing::pos;
Param pos_opt(std::string_view n, Type t) {
  return Param::pos(Name(n), std::move(t), Required::optional());
}
Param positional_only(std::string_view n, Type t, bool required = true) {
  return Param::pos_only(Name(n), std::move(t),
                         required ? Required::required() : Required::optional());
}
Param kw_only(std::string_view n, Type t, bool required = true) {
  return Param::kw_only(Name(n), std::move(t),
                        required ? Required::required() : Required::optional());
}
Param varargs(Type t) { return Param::varargs(Name("args"), std::move(t)); }
Param kwargs(Type t) { return Param::kwargs(Name("kwargs"), std::move(t)); }

// An empty max means that the count has no upper bound.
ArgCount range(size_t min, std::optional<size_t> max) { return ArgCount{min, max}; }

// Separate records holding equal values: equal, ordered alike and hashed alike.
template <class T> void expect_same_value(const T &a, const T &b) {
  EXPECT_EQ(a, b);
  EXPECT_EQ(compare(a, b), 0);
  // Each value gets a fresh hasher, since a hasher carries state from one hash_into to the next.
  Hasher ha, hb;
  hash_into(ha, a);
  hash_into(hb, b);
  EXPECT_EQ(finish32(ha), finish32(hb));
}

// *args can absorb any number of positional arguments, so taking one int off the front leaves the
// signature as it was, with x still behind the variadic.
TEST(Signatures, SplitVarargsKeepsTheSignature) {
  World w;
  Callable c = Callable::list({varargs(w.int_()), pos("x", w.str())}, w.bool_());
  Owner<Type> owner;
  auto split = c.split_first_param(owner);
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(*split->first, w.int_());
  EXPECT_EQ(split->second, c);
}

TEST(Signatures, SplitOrdinaryAndKeywordOnly) {
  World w;
  Type self = w.instance(w.cls("m", "C"));
  Callable c = Callable::list({pos("self", self), pos("x", w.int_())}, w.bool_());
  Owner<Type> owner;
  auto split = c.split_first_param(owner);
  ASSERT_TRUE(split);
  EXPECT_EQ(*split->first, self);
  EXPECT_EQ(split->second, Callable::list({pos("x", w.int_())}, w.bool_()));
  // Stripping must leave the same remainder as splitting; the two differ in that splitting also
  // hands back the type that was taken.
  EXPECT_EQ(c.strip_first_param(), split->second);

  // With no positional parameter in front, the keyword-only one is taken as the first, which
  // leaves an empty list.
  Callable k = Callable::list({kw_only("k", w.str())}, w.bool_());
  auto ks = k.split_first_param(owner);
  ASSERT_TRUE(ks);
  EXPECT_EQ(*ks->first, w.str());
  EXPECT_EQ(ks->second, Callable::list({}, w.bool_()));
}

// The three ways to have no first parameter: an empty list, the materialization form, and a
// ParamSpec with an empty prefix. The three accessors must agree on them, two with an empty
// optional and get_first_param with null.
TEST(Signatures, NothingToSplit) {
  World w;
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  for (const Callable &c :
       {Callable::list({}, w.int_()), Callable(Params::materialization(), w.int_()),
        Callable(Params::param_spec({}, p.to_type()), w.int_())}) {
    Owner<Type> owner;
    EXPECT_FALSE(c.split_first_param(owner).has_value());
    EXPECT_FALSE(c.strip_first_param().has_value());
    EXPECT_EQ(c.get_first_param(), nullptr);
  }
}

// An ellipsis behaves like an endless *args: it yields an implicit Any and is not used up, so the
// remainder equals the whole signature.
TEST(Signatures, SplitEllipsis) {
  World w;
  Callable c = Callable::ellipsis(w.int_());
  Owner<Type> owner;
  auto split = c.split_first_param(owner);
  ASSERT_TRUE(split);
  EXPECT_EQ(*split->first, Type::any_implicit());
  EXPECT_EQ(split->second, c);
  // The process-wide Any: the same object every time.
  EXPECT_EQ(c.get_first_param(), Callable::ellipsis(w.str()).get_first_param());
  EXPECT_EQ(*c.get_first_param(), Type::any_implicit());
}

TEST(Signatures, SplitParamSpecPrefix) {
  World w;
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  // Turns plain types into unnamed, required, positional-only prefix entries.
  auto prefix = [&](std::vector<Type> ts) {
    std::vector<PrefixParam> out;
    for (auto &t : ts) out.push_back(PrefixParam::pos_only(std::nullopt, t, Required::required()));
    return out;
  };
  Callable c(Params::param_spec(prefix({w.int_(), w.str()}), p.to_type()), w.bool_());
  Owner<Type> owner;
  auto split = c.split_first_param(owner);
  ASSERT_TRUE(split);
  EXPECT_EQ(*split->first, w.int_());
  // One entry leaves the prefix and the ParamSpec stays as the tail: (int, str, P) becomes (str,
  // P).
  EXPECT_EQ(split->second, Callable(Params::param_spec(prefix({w.str()}), p.to_type()), w.bool_()));
  Callable one(Params::param_spec(prefix({w.int_()}), p.to_type()), w.bool_());
  // Taking the last prefix entry leaves an empty prefix, the form from which NothingToSplit
  // expects no further parameter.
  EXPECT_EQ(one.strip_first_param(), Callable(Params::param_spec({}, p.to_type()), w.bool_()));
}

TEST(Signatures, PartialBehavesAsList) {
  World w;
  ParamList ps({pos("a", w.int_()), kw_only("b", w.str())});
  Callable list(Params::list(ps), w.bool_());
  Callable partial(Params::partial(ps), w.bool_());
  EXPECT_EQ(list.arg_counts(), partial.arg_counts());
  auto rest = partial.strip_first_param();
  ASSERT_TRUE(rest);
  // Stripping keeps the kind, so a Partial does not turn into a List on the way.
  EXPECT_EQ(rest->params.kind(), Params::Kind::Partial);
  std::vector<Type> a, b;
  list.recurse([&](const Type &t) { a.push_back(t); });
  partial.recurse([&](const Type &t) { b.push_back(t); });
  // Both kinds must hand out the same types in the same order.
  EXPECT_EQ(a, b);
  // Parameters and return type are the same on both sides, so the kind alone decides. Behaving
  // alike does not make the two equal.
  EXPECT_LT(compare(list, partial), 0) << "List orders before Partial";
}

TEST(Signatures, FirstParamOfKwargs) {
  World w;
  Callable c = Callable::list({kwargs(w.str())}, w.int_());
  ASSERT_NE(c.get_first_param(), nullptr);
  // With nothing else in the list, the value type of **kwargs counts as the first parameter.
  EXPECT_EQ(*c.get_first_param(), w.str());
}

TEST(Signatures, ArgCounts) {
  World w;
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  struct Case {
    const char *what;
    Callable c;
    // Filled in the order positional, keyword, overall.
    ArgCounts want;
  };
  // Take "a, b, c, d". Only a must be positional and b may be, so positional is 1 to 2. Only c
  // must be a keyword, while b and d may be, so keyword is 1 to 3. Overall a, b and c are needed
  // and d is optional, giving 3 to 4, which is not the sum of the other two because b counts in
  // both. In the ParamSpec case the prefix entry counts as required, with a minimum of 1, although
  // it is built as optional.
  std::vector<Case> cases = {
      {"empty", Callable::list({}, w.int_()), {range(0, 0), range(0, 0), range(0, 0)}},
      {"...",
       Callable::ellipsis(w.int_()),
       {range(0, std::nullopt), range(0, std::nullopt), range(0, std::nullopt)}},
      {"materialization",
       Callable(Params::materialization(), w.int_()),
       {range(0, std::nullopt), range(0, std::nullopt), range(0, std::nullopt)}},
      {"param spec with a prefix",
       Callable(
           Params::param_spec({PrefixParam::pos_only(std::nullopt, w.int_(), Required::optional())},
                              p.to_type()),
           w.int_()),
       {range(1, std::nullopt), range(0, std::nullopt), range(1, std::nullopt)}},
      {"optional positional-only, required keyword-only",
       Callable::list({positional_only("a", w.int_(), false), kw_only("b", w.int_())}, w.int_()),
       {range(0, 1), range(1, 1), range(1, 2)}},
      {"a, b, c, d",
       Callable::list({positional_only("a", w.int_()), pos("b", w.int_()), kw_only("c", w.int_()),
                       kw_only("d", w.int_(), false)},
                      w.int_()),
       {range(1, 2), range(1, 3), range(3, 4)}},
      {"a, b, *args, c, d, **kwargs",
       Callable::list({positional_only("a", w.int_()), pos("b", w.int_()), varargs(w.int_()),
                       kw_only("c", w.int_()), kw_only("d", w.int_(), false), kwargs(w.int_())},
                      w.int_()),
       {range(1, std::nullopt), range(1, std::nullopt), range(3, std::nullopt)}},
  };
  for (const auto &c : cases) {
    ArgCounts got = c.c.arg_counts();
    EXPECT_EQ(got.positional, c.want.positional) << c.what;
    EXPECT_EQ(got.keyword, c.want.keyword) << c.what;
    EXPECT_EQ(got.overall, c.want.overall) << c.what;
  }
}

TEST(Signatures, WithGradualTypeParameters) {
  World w;
  Quantified t = w.tparam("T");
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  Quantified ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple);
  Quantified n = w.tparam("N", QuantifiedKind::IntVar);
  Quantified other = w.tparam("U");
  Param with_default = Param::pos(Name("d"), t.to_type(),
                                  Required::optional(DefaultValue{w.list(t.to_type()), "[]"}));
  // Puts T in a prefix type and its default, P in the tail, and Ts, U and N in the returned tuple,
  // so one call covers the four listed kinds and a parameter that is not listed.
  Callable c(
      Params::param_spec({PrefixParam::pos(Name("x"), w.list(t.to_type()),
                                           Required::optional(DefaultValue{t.to_type(), {}}))},
                         p.to_type()),
      World::tuple({Type::make<TypeKind::Unpack>(ts.to_type()), other.to_type(), n.to_type()}));
  // U is left out of the list on purpose and must come through unchanged. The others each get the
  // gradual form of their kind: T an implicit Any, P an ellipsis, Ts an unbounded tuple of Any
  // inside its Unpack, and N the gradual Int.
  Callable g = c.with_gradual_tparams(std::vector<Quantified>{t, p, ts, n});
  Callable want(Params::param_spec(
                    {PrefixParam::pos(Name("x"), w.list(Type::any_implicit()),
                                      Required::optional(DefaultValue{Type::any_implicit(), {}}))},
                    Type::ellipsis()),
                World::tuple({Type::make<TypeKind::Unpack>(World::tuple_of(Type::any_implicit())),
                              other.to_type(), Int::gradual().to_type()}));
  EXPECT_EQ(g, want) << debug_string_of(g);
  Callable l =
      Callable::list({with_default}, t.to_type()).with_gradual_tparams(std::vector<Quantified>{t});
  // The default's type is rewritten along with the parameter's, from list[T] to list[Any], while
  // its display text "[]" stays.
  EXPECT_EQ(l,
            Callable::list(
                {Param::pos(Name("d"), Type::any_implicit(),
                            Required::optional(DefaultValue{w.list(Type::any_implicit()), "[]"}))},
                Type::any_implicit()));
}

TEST(Signatures, PrependAndNewTypes) {
  World w;
  ParamList list({pos("y", w.bytes())});
  ParamList storage;
  // Compares addresses, not values: an empty prefix must give back the list itself rather than an
  // equal copy.
  EXPECT_EQ(&list.prepend_types({}, storage), &list) << "the same list for an empty prefix";
  std::vector<PrefixParam> prefix = {
      PrefixParam::pos_only(std::nullopt, w.int_(), Required::required()),
      PrefixParam::pos(Name("x"), w.str(), Required::required())};
  // The result is a reference, so storage is kept in scope for as long as joined is read.
  const ParamList &joined = list.prepend_types(prefix, storage);
  ASSERT_EQ(joined.size(), 3u);
  EXPECT_EQ(joined.items()[0], Param::pos_only(std::nullopt, w.int_(), Required::required()));
  EXPECT_EQ(joined.items()[1].kind(), Param::Kind::Pos) << "still passable by keyword";
  EXPECT_EQ(joined.items()[2], pos("y", w.bytes()));

  ParamList made =
      ParamList::new_types({PrefixParam::pos(Name("x"), w.int_(), Required::required())});
  ASSERT_EQ(made.size(), 1u);
  // Unlike prepend_types, which keeps a named Pos entry as Pos, new_types makes it
  // positional-only. The name x is still recorded.
  EXPECT_EQ(made.items()[0], Param::pos_only(Name("x"), w.int_(), Required::required()));
}

TEST(Signatures, GradualVariadic) {
  World w;
  using V = std::vector<Param>;
  // Both variadics must be present and hold some form of Any. Explicit, implicit and error Any
  // count alike, parameters in front do no harm, and the next check shows that the order of the
  // two does not matter.
  EXPECT_TRUE(params_are_gradual_variadic(
      V{pos("x", w.int_()), varargs(Type::any_explicit()), kwargs(Type::any_implicit())}));
  EXPECT_TRUE(
      params_are_gradual_variadic(V{kwargs(Type::any_error()), varargs(Type::any_explicit())}));
  // The two ways to fail: **kwargs is absent, or it is present with a concrete type.
  EXPECT_FALSE(params_are_gradual_variadic(V{varargs(Type::any_explicit())}));
  EXPECT_FALSE(params_are_gradual_variadic(V{varargs(Type::any_explicit()), kwargs(w.int_())}));
}

TEST(Signatures, DefaultsDisplayTakesPartInEqualityNotTypeEquality) {
  World w;
  auto with = [&](const char *display) {
    return Callable::list(
        {Param::pos(Name("x"), w.int_(), Required::optional(DefaultValue{w.int_(), display}))},
        w.int_());
  };
  // Both defaults have type int and differ in their source text alone. Equality and hash see that
  // text, but type equality does not, so two signatures can be the same type and still be unequal
  // values.
  Callable a = with("1"), b = with("0x1");
  EXPECT_NE(a, b);
  EXPECT_NE(a.to_type().hash(), b.to_type().hash());
  EXPECT_TRUE(type_eq_fresh(a.to_type(), b.to_type()));
}

// A signature's copies share its defaults; rewriting a copy's default gives that copy its own
// default and leaves the other holders', display text and all.
TEST(Signatures, CopiesShareDefaultsUntilOneIsRewritten) {
  World w;
  Quantified t = w.tparam("T");
  // Returns the address of the default's record, not a copy, so comparing two results tells
  // whether two signatures share one record.
  auto default_of = [](const Callable &c) {
    if (c.params.kind() == Params::Kind::ParamSpec)
      return c.params.prefix()[0].required().default_value();
    return c.params.param_list().items()[0].default_value();
  };
  // The same parameter with the same default, once in a plain list and once in a ParamSpec prefix,
  // because the sharing rule has to hold for both ways of storing parameters.
  const Callable cases[] = {
      Callable::list({Param::pos(Name("x"), t.to_type(),
                                 Required::optional(DefaultValue{w.list(t.to_type()), "[]"}))},
                     w.int_()),
      Callable(Params::param_spec(
                   {PrefixParam::pos(Name("x"), t.to_type(),
                                     Required::optional(DefaultValue{w.list(t.to_type()), "[]"}))},
                   w.tparam("P", QuantifiedKind::ParamSpec).to_type()),
               w.int_()),
  };
  // Replaces T with str wherever it occurs inside the visited type, so list[T] becomes list[str].
  // An empty result leaves a type parameter as it is.
  auto t_to_str = [&](Type &c) {
    subst_mut_fn(c, [&](const Quantified &q) -> std::optional<Type> {
      if (q == t) return w.str();
      return std::nullopt;
    });
  };
  for (const Callable &original : cases) {
    SCOPED_TRACE(debug_string_of(original));
    Callable copy = original;
    EXPECT_EQ(default_of(copy), default_of(original)) << "a copy shares the default";
    // The walk hands out mutable references even when the callback writes nothing, so handing one
    // out must not by itself split the copy off.
    copy.recurse_mut([](Type &) {});
    EXPECT_EQ(default_of(copy), default_of(original)) << "a walk that changes nothing keeps it";

    copy.recurse_mut(t_to_str);
    const DefaultValue *mine = default_of(copy);
    // From here mine must be a record of the copy's own; the checks below would say nothing about
    // separation if it were still the shared one.
    ASSERT_NE(mine, default_of(original));
    EXPECT_EQ(mine->ty, w.list(w.str()));
    EXPECT_EQ(mine->display, "[]");
    EXPECT_EQ(default_of(original)->ty, w.list(t.to_type()));
    EXPECT_NE(copy, original);

    // Its own default is rewritten in place.
    copy.recurse_mut([&](Type &c) {
      if (c == w.list(w.str())) c = w.list(w.bytes());
    });
    // The copy is now the sole holder of its default, so a second rewrite needs no new record and
    // the address taken earlier stays the same.
    EXPECT_EQ(default_of(copy), mine);
    EXPECT_EQ(mine->ty, w.list(w.bytes()));
  }
  // Separate records holding equal defaults are equal, order and hash alike.
  Required a = Required::optional(DefaultValue{w.int_(), "1"});
  Required b = Required::optional(DefaultValue{w.int_(), "1"});
  // Makes sure that there really are two records, so that the equality below cannot come from
  // sharing one.
  ASSERT_NE(a.default_value(), b.default_value());
  expect_same_value(a, b);
  EXPECT_NE(a, Required::optional(DefaultValue{w.int_(), "2"}));
  EXPECT_NE(a, Required::optional());
  EXPECT_LT(compare(Required::optional(), a), 0) << "no recorded default first";
}

// Copies of a parameter list share it until one is changed; the first change copies it, and
// the walk hands out the same types in the same order either way.
TEST(Signatures, CopiesShareParameterListsUntilOneIsChanged) {
  World w;
  Quantified t = w.tparam("T");
  const ParamList original({Param::pos(Name("x"), t.to_type(),
                                       Required::optional(DefaultValue{w.list(t.to_type()), "[]"})),
                            pos("y", w.int_()),
                            Param::kw_only(Name("z"), w.bytes(), Required::required())});
  const std::string original_text = debug_string_of(original);
  // The walk order: a parameter's type, then its default, then the next parameter. list[T] is
  // handed out whole, so the T inside it is not a slot of its own.
  const std::vector<Type> slots = {t.to_type(), w.list(t.to_type()), w.int_(), w.bytes()};
  struct Case {
    const char *what;
    Type from;
  };
  // Each entry rewrites at most one slot. float occurs in none of them, and T matches the first
  // slot but not list[T], so the position of the first change moves from the front of the list to
  // its end.
  const Case cases[] = {
      {"nothing changes", w.float_()},
      {"the first type", t.to_type()},
      {"a default only", w.list(t.to_type())},
      {"a middle type", w.int_()},
      {"the last type", w.bytes()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ParamList copy = original;
    // Sharing has to hold before the walk, or the later check that it ended would prove nothing.
    ASSERT_TRUE(copy.shares_items_with(original));
    std::vector<Type> seen;
    // Records the type before rewriting it, so seen holds the old types even when the copy is
    // split off in the middle of the walk.
    copy.recurse_mut([&](Type &ty) {
      seen.push_back(ty);
      if (ty == c.from) ty = w.str();
    });
    EXPECT_EQ(seen, slots) << "each type once, in order";
    EXPECT_EQ(debug_string_of(original), original_text) << "the other holder keeps its list";
    bool changed = std::find(slots.begin(), slots.end(), c.from) != slots.end();
    // The list is split off exactly when some slot matched.
    EXPECT_EQ(copy.shares_items_with(original), !changed);
    ASSERT_EQ(copy.size(), 3u);
    std::vector<Type> now;
    copy.recurse([&](const Type &ty) { now.push_back(ty); });
    // With int as the type to replace, the slots read T, list[T], str, bytes afterwards: the types
    // before and after the change must survive the copying.
    for (size_t i = 0; i < slots.size(); ++i)
      EXPECT_EQ(now[i], slots[i] == c.from ? w.str() : slots[i]) << "slot " << i;
    EXPECT_EQ(copy.items()[0].default_value()->display, "[]");
    // Lists and defaults are shared at separate levels. Changing the type of x, y or z gives the
    // copy its own list, but that list still points to the original default record; rewriting the
    // default itself is what replaces the record.
    EXPECT_EQ(copy.items()[0].default_value() == original.items()[0].default_value(),
              c.from != w.list(t.to_type()))
        << "a default is replaced only in the copy that changed it";
    EXPECT_EQ(copy == original, !changed);

    // The copy's own list is now rewritten in place.
    const Param *before = copy.items().data();
    // Once the copy has its own list, a further rewrite must not allocate again, which the
    // unchanged data pointer shows. In the case without a change no slot holds str, so this walk
    // matches nothing.
    copy.recurse_mut([&](Type &ty) {
      if (ty == w.str()) ty = w.bool_();
    });
    if (changed) {
      EXPECT_EQ(copy.items().data(), before);
    }
  }

  // A writer through `items_mut` changes its own copy only.
  ParamList copy = original;
  // Asking for the mutable items is enough to give the copy its own list here, so the write to y
  // does not reach the original.
  copy.items_mut()[1].ty_mut() = w.str();
  EXPECT_FALSE(copy.shares_items_with(original));
  EXPECT_EQ(copy.items()[1].ty(), w.str());
  EXPECT_EQ(original.items()[1].ty(), w.int_());
  ParamList empty;
  // A default-constructed list has to provide writable storage on first use.
  empty.items_mut().push_back(pos("a", w.int_()));
  EXPECT_EQ(empty.size(), 1u);

  // Separate records holding equal parameters are equal, order and hash alike.
  const ParamList twin(std::vector<Param>(original.items()));
  // Built from a copied vector, so the two lists hold equal parameters in separate records and the
  // next check compares values, not pointers.
  ASSERT_FALSE(twin.shares_items_with(original));
  expect_same_value(twin, original);
  EXPECT_NE(copy, original);
  EXPECT_TRUE(ParamList().empty());
  EXPECT_TRUE(ParamList(std::vector<Param>()).empty());
  // A default-constructed list and one made from an empty vector must not differ, however the
  // empty state is stored.
  EXPECT_EQ(ParamList(), ParamList(std::vector<Param>()));
}

TEST(Signatures, Ordering) {
  World w;
  EXPECT_LT(compare(pos("x", w.int_()), pos_opt("x", w.int_())), 0) << "Required first";
  EXPECT_LT(compare(positional_only("x", w.int_()), pos("x", w.int_())), 0) << "PosOnly first";
  Callable shorter = Callable::list({pos("x", w.int_())}, w.int_());
  Callable longer = Callable::list({pos("x", w.int_()), pos("y", w.int_())}, w.int_());
  // The first parameters and the return types are equal, so the list that runs out first orders
  // first, and swapping the sides must flip the sign.
  EXPECT_LT(compare(shorter, longer), 0);
  EXPECT_GT(compare(longer, shorter), 0);
  // An empty list still orders before an ellipsis: the kind of the parameters decides before their
  // contents.
  EXPECT_LT(compare(Callable::list({}, w.int_()), Callable::ellipsis(w.int_())), 0);
  EXPECT_LT(compare(Param::pos_only(std::nullopt, w.int_(), Required::required()),
                    Param::pos_only(Name("a"), w.int_(), Required::required())),
            0)
      << "an absent name first";
}

TEST(Signatures, VisitOrder) {
  World w;
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  Callable c(Params::param_spec({PrefixParam::pos(Name("x"), w.int_(),
                                                  Required::optional(DefaultValue{w.str(), {}}))},
                                p.to_type()),
             w.bool_());
  std::vector<Type> seen;
  c.recurse_mut([&](Type &t) { seen.push_back(t); });
  // The default comes straight after the type of its parameter, the ParamSpec after the prefix,
  // and the return type last.
  EXPECT_EQ(seen, (std::vector<Type>{w.int_(), w.str(), p.to_type(), w.bool_()}));
}

// Function metadata and flags.

TEST(FunctionMetadata, SynthesizedMethod) {
  World w;
  Class c = w.cls("m", "C");
  FuncMetadata md = FuncMetadata::method(c, Name("__init__"));
  // Stops the test before symbol() is dereferenced if the kind is not the synthesized one.
  ASSERT_EQ(md.kind.kind(), FunctionKind::Kind::Synthesized);
  const FuncSymbol &sym = *md.kind.symbol();
  EXPECT_EQ(sym.module.name(), ModuleName::from_str("m"));
  ASSERT_TRUE(sym.cls.has_value());
  EXPECT_EQ(*sym.cls, c);
  EXPECT_EQ(sym.name.view(), "__init__");
  // A synthesized method starts from default flags; the two lines below spell out what two of
  // those defaults are.
  EXPECT_EQ(md.flags, FuncFlags());
  EXPECT_EQ(md.flags.module_style, ModuleStyle::Executable);
  EXPECT_EQ(md.flags.body_kind, BodyKind::Other);
}

TEST(FunctionMetadata, PropertyComponentsDropNestedMetadata) {
  World w;
  Type getter = World::fn({pos("self", w.object())}, w.int_(), "get");
  Function with_md = getter.get<TypeKind::Function>();
  // Writes to with_md's metadata through mut(), so getter, which was copied from, keeps its plain
  // metadata and can serve as the expected value below.
  with_md.metadata.mut().flags.property_metadata =
      Box<PropertyMetadata>(PropertyMetadata{PropertyRole::Getter, getter, std::nullopt, false});
  PropertyMetadata pm = PropertyMetadata::from_components(PropertyRole::Setter, with_md.to_type(),
                                                          std::nullopt, true);
  // The result equals the plain getter and not with_md: the property metadata nested in the
  // component was dropped. Keeping it would let each further component carry the record of the one
  // before it.
  EXPECT_EQ(pm.getter, getter);
  EXPECT_FALSE(pm.setter.has_value());
  EXPECT_TRUE(pm.has_deleter);
  EXPECT_EQ(pm.role, PropertyRole::Setter);
}

// Views of a function share its metadata record; a change goes to the changed view alone.
TEST(FunctionMetadata, ViewsShareTheRecordUntilOneChanges) {
  World w;
  const Type ft = World::fn({pos("x", w.int_())}, w.int_(), "f");
  // f refers into ft, which therefore has to stay alive for the whole test.
  const Function &f = ft.get<TypeKind::Function>();
  Function view = f;
  EXPECT_EQ(view.metadata.get(), f.metadata.get()) << "a copy shares";
  Function rebuilt(Callable::list({pos("y", w.str())}, w.str()), view.metadata);
  EXPECT_EQ(rebuilt.metadata.get(), f.metadata.get()) << "a new signature over the same metadata";

  // Rewriting the signature's types leaves metadata without types shared.
  view.recurse_mut([&](Type &t) {
    if (t == w.int_()) t = w.str();
  });
  // The walk changed types in the signature but found none in the metadata, so the record is still
  // the shared one.
  EXPECT_EQ(view.metadata.get(), f.metadata.get());
  EXPECT_EQ(view.signature.ret, w.str());
  EXPECT_EQ(f.signature.ret, w.int_());

  // Three functions hold the record at this point: f, view and rebuilt. Writing through mut()
  // gives view its own record first, and the other two go on sharing theirs.
  view.metadata.mut().flags.is_staticmethod = true;
  EXPECT_NE(view.metadata.get(), f.metadata.get());
  EXPECT_TRUE(view.metadata->flags.is_staticmethod);
  EXPECT_FALSE(f.metadata->flags.is_staticmethod) << "the original keeps its flags";
  EXPECT_FALSE(rebuilt.metadata->flags.is_staticmethod);

  // Metadata holding a type is copied before it is rewritten.
  Function prop = f;
  // Puts an int into the metadata itself, so the walk below has a type to rewrite there as well as
  // in the signature.
  prop.metadata.mut().flags.property_metadata =
      Box<PropertyMetadata>(PropertyMetadata{PropertyRole::Getter, w.int_(), std::nullopt, false});
  // A second holder of prop's record. Without it the walk could rewrite the record in place and
  // there would be no old value to compare with.
  const Function before = prop;
  prop.recurse_mut([&](Type &t) {
    if (t == w.int_()) t = w.str();
  });
  EXPECT_NE(prop.metadata.get(), before.metadata.get());
  EXPECT_EQ(prop.metadata->flags.property_metadata->getter, w.str());
  EXPECT_EQ(before.metadata->flags.property_metadata->getter, w.int_());
}

TEST(FunctionMetadata, SharedRecordsCompareByValue) {
  World w;
  const Type ft = World::fn({}, w.int_(), "f");
  const Function &f = ft.get<TypeKind::Function>();
  // The same metadata built twice: two records, one value.
  Function a(f.signature, FuncMetadata(f.metadata));
  // Copying the metadata as a plain value is what makes a new record; passing f.metadata itself
  // would have shared it.
  Function b(f.signature, FuncMetadata(f.metadata));
  ASSERT_NE(a.metadata.get(), b.metadata.get());
  EXPECT_EQ(a, b);
  EXPECT_EQ(compare(a, b), 0);
  Hasher ha, hb;
  hash_into(ha, a);
  hash_into(hb, b);
  EXPECT_EQ(ha.finish64(), hb.finish64());
  EXPECT_EQ(debug_string_of(a), debug_string_of(b));

  b.metadata.mut().flags.is_overload = true;
  EXPECT_NE(a, b);
  EXPECT_NE(compare(a, b), 0);
  EXPECT_EQ(compare(a, b), -compare(b, a));
  // The signatures are equal, so comparing the functions comes down to comparing their metadata.
  EXPECT_EQ(compare(a, b), compare(*a.metadata, *b.metadata));
  // Assigning plain metadata gives the function a record of its own.
  a.metadata = *b.metadata;
  // The assignment copied the value, so a and b are equal again but still hold separate records.
  EXPECT_NE(a.metadata.get(), b.metadata.get());
  EXPECT_EQ(a, b);
}

TEST(FunctionMetadata, ShapeTransformsCompareByDefinition) {
  auto def = Arc<ShapeDslDefinition>::make(Name("f"));
  auto fn = Arc<ShapeDslFunction>::make(def);
  auto closure1 = Arc<ShapeDslClosure>::make();
  // closure1 is empty and this one lists fn, so the two transforms differ in closure contents as
  // well as in closure object. They must still be equal and hash alike, because the closure takes
  // no part in the comparison.
  ShapeDslClosure calls;
  calls.functions.push_back(fn);
  auto closure2 = Arc<ShapeDslClosure>::make(std::move(calls));
  FuncFlags a, b;
  a.shape_transform = Arc<ShapeTransform>::make(fn, closure1);
  b.shape_transform = Arc<ShapeTransform>::make(fn, closure2);
  EXPECT_EQ(a, b);
  Hasher ha, hb;
  hash_into(ha, a);
  hash_into(hb, b);
  EXPECT_EQ(ha.finish64(), hb.finish64());
  FuncFlags c;
  c.shape_transform = Arc<ShapeTransform>::make(
      Arc<ShapeDslFunction>::make(Arc<ShapeDslDefinition>::make(Name("f"))), closure1);
  // This definition is also named f, so the name does not make two transforms equal; the
  // definition record behind the function does. The closure is the one a uses and cannot account
  // for the difference.
  EXPECT_NE(a, c) << "another definition";
  TypeEqCtx ctx;
  // Type equality follows the same rule as ordinary equality here, unlike the display text of
  // defaults, on which the two disagree.
  EXPECT_TRUE(type_eq(a, b, ctx));
  EXPECT_FALSE(type_eq(a, c, ctx));
}

} // namespace
} // namespace torvane
