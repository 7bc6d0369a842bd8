// Union simplification, tuple simplification and intersection.

#include "types/heap.h"
#include "types/simplify.h"
#include "types/testing/world.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace torvane {
namespace {

using testing::World;

// gtest builds a new fixture for each test, so classes and type parameters made through `w` belong
// to that test alone. The helpers keep the two entry points apart: `u` has no standard classes to
// fold literals into, while `ul` supplies them together with an enum member count.
class UnionsTest : public ::testing::Test {
protected:
  Type u(std::vector<Type> ms) { return unions(std::move(ms), w.heap()); }
  // The count is the same whatever class is asked about, so a test with one enum sets its size
  // directly. Left out, it answers nullopt: the size is unknown, and a full set of enum members
  // cannot be recognised. `count` is a named local, so it lives until the call that uses it has
  // returned.
  Type ul(std::vector<Type> ms, std::optional<size_t> enum_size = std::nullopt) {
    auto count = [&](const Class &) { return enum_size; };
    return unions_with_literals(std::move(ms), w.stdlib(), count, w.heap());
  }
  // Nothing is sorted or merged here, so an expected union must be written with its members
  // already in type order, or the comparison with a simplified result fails.
  Type raw(std::vector<Type> ms) { return w.heap().mk_union(std::move(ms)); }
  // The third field is int for each literal, so two literals of one class differ by member name
  // alone.
  Type enum_lit(const Class &cls, std::string_view member) {
    return Lit::enum_(LitEnum{ClassType(cls), Name(member), w.int_()}).to_explicit_type();
  }
  // The first argument doubles as the fallback. The pair does not go through `intersect`, so
  // object or a union inside it would not be simplified away.
  Type intersect2(Type a, Type b) { return w.heap().mk_intersect({a, b}, a); }

  World w;
};

TEST_F(UnionsTest, EntryPointsOnZeroAndOneMember) {
  EXPECT_EQ(u({}), Type::never(NeverStyle::Never));
  Type named = raw({w.int_(), w.str()});
  named.get_mut<TypeKind::Union>().display_name.value =
      UnionAliasName{ModuleName::from_str("m"), Name("A"), {}};
  // A list of one skips flattening, even though its member is itself a union. With a second member
  // beside it the same union would be taken apart and lose its name.
  Type one = u({named});
  EXPECT_TRUE(one.same_word(named)); // returned unchanged, display name kept
  EXPECT_EQ(u({Type::never(NeverStyle::NoReturn)}), Type::never(NeverStyle::NoReturn));
  // The style is read back directly, so this check holds whether or not equality of Never types
  // looks at the style. Two NoReturn members, by contrast, give the plain Never style.
  EXPECT_EQ(u({Type::never(NeverStyle::NoReturn)}).never_style(), NeverStyle::NoReturn);
}

TEST_F(UnionsTest, RewriteRules) {
  Type i = w.int_(), s = w.str(), b = w.bytes();
  Type zed = w.instance(w.cls("m", "zed"));
  // Class types order by qualified name: bytes < int < str < zed.
  struct Case {
    const char *rule;
    std::vector<Type> in;
    // Written in type order, since `raw` keeps the order it is given: int with the nested str |
    // bytes is expected as bytes, int, str.
    Type out;
  };
  // The empty tuple vanishes only where another member comes to cover length zero: tuple[int, ...]
  // already does, and "one or more int" joined with the empty tuple becomes tuple[int, ...]. A
  // concrete (int, str) does not cover it, so both stay. Merged type[] members take their sorted
  // place as one member, here after str.
  std::vector<Case> cases = {
      {"nested unions are flattened", {i, raw({s, b})}, raw({b, i, s})},
      {"Never and NoReturn disappear", {i, Type::never(), Type::never(NeverStyle::NoReturn)}, i},
      {"only never-types",
       {Type::never(NeverStyle::NoReturn), Type::never(NeverStyle::NoReturn)},
       Type::never(NeverStyle::Never)},
      {"an intersection containing a member is absorbed", {i, intersect2(i, Type::truthy())}, i},
      {"duplicates removed", {s, i, s}, raw({i, s})},
      {"narrowed intersections sort beside their base",
       {zed, intersect2(s, Type::truthy()), i},
       raw({i, intersect2(s, Type::truthy()), zed})},
      {"one Any, the strongest style",
       {Type::any_explicit(), Type::any_error(), i},
       raw({i, Type::any_error()})},
      {"empty tuple under an unbounded tuple",
       {World::tuple({}), World::tuple_of(i)},
       World::tuple_of(i)},
      {"empty tuple and one or more U",
       {World::tuple({}), Tuple::unpacked_raw({i}, World::tuple_of(i), {}).to_type()},
       World::tuple_of(i)},
      {"type[] members merge",
       {World::type_of(i), s, World::type_of(b)},
       raw({s, World::type_of(raw({b, i}))})},
      {"concrete tuples do not absorb the empty tuple",
       {World::tuple({}), World::tuple({i, s})},
       raw({World::tuple({}), World::tuple({i, s})})},
      {"intersection of parts absent from the plain members stays",
       {w.heap().mk_intersect({i, s}, i), b},
       raw({w.heap().mk_intersect({i, s}, i), b})},
  };
  for (auto &c : cases) {
    EXPECT_EQ(u(c.in), c.out) << c.rule << ": " << debug_string(u(c.in));
    // The rules must not depend on which of two related members is met first, for example the
    // intersection before or after the int that absorbs it.
    std::vector<Type> reversed(c.in.rbegin(), c.in.rend());
    EXPECT_EQ(u(reversed), c.out) << c.rule << " (reversed)";
    // Every input the rules change is seen to need simplifying.
    if (!(u(c.in) == raw(c.in))) {
      // Only this direction is required, because a false answer for a list that needs no change is
      // allowed. The last two cases come back exactly as given and so skip the check.
      EXPECT_FALSE(is_simplified_union(c.in)) << c.rule;
    }
  }
}

// A union judged simplified is exactly what `unions` makes of its members, whatever the kinds
// of its members and however many of them.
TEST_F(UnionsTest, SimplifiedUnionsAreFixedPoints) {
  Type i = w.int_(), s = w.str(), b = w.bytes();
  // The pool mixes members that interact (two Any styles, two type[] forms, the empty tuple with
  // tuple[str, ...], str with its narrowed form, a nested union, Never) with ones that merely
  // sort, so random lists hit both answers.
  std::vector<Type> pool = {i,
                            s,
                            b,
                            Type::none(),
                            Type::any_explicit(),
                            Type::any_implicit(),
                            World::type_of(i),
                            World::type_of(s),
                            World::tuple({}),
                            World::tuple({i}),
                            World::tuple_of(s),
                            World::lit(1),
                            World::lit(2),
                            intersect2(s, Type::truthy()),
                            raw({i, s}),
                            Type::never()};
  // The fixed seed gives the same lists on each run, so a failure can be repeated and the count of
  // judged lists stays stable.
  std::mt19937 random(7);
  size_t judged = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<Type> ms;
    // Lists have 2 to 5 members, drawn with repetition, so duplicates occur too.
    size_t n = 2 + random() % 4;
    for (size_t k = 0; k < n; ++k) ms.push_back(pool[random() % pool.size()]);
    // Half the lists are simplified first, so both answers are met often.
    if (round % 2 == 0) {
      Type made = u(ms);
      // The members may collapse to a single type, such as int with Never, which leaves no member
      // list to judge.
      if (!made.is_union()) continue;
      ms = made.get<TypeKind::Union>().members;
    }
    if (!is_simplified_union(ms)) continue;
    ++judged;
    // `raw` boxes the list untouched, so equality means that `unions` neither dropped, merged nor
    // moved a member.
    EXPECT_EQ(u(ms), raw(ms)) << debug_string(raw(ms));
  }
  // Without this floor the loop would pass even if is_simplified_union answered false each time.
  EXPECT_GT(judged, 300u);
  // A single member comes back from `unions` as itself and not as a union, so a list of one is not
  // a simplified union.
  EXPECT_FALSE(is_simplified_union(std::vector<Type>{i}));
  std::vector<Type> tuples;
  // One concrete tuple past the limit of 256: `unions` would fold these into a single unbounded
  // tuple, so the judgement has to count tuples as well as check order.
  for (int k = 0; k < 257; ++k) tuples.push_back(World::tuple({World::lit(k)}));
  EXPECT_FALSE(is_simplified_union(tuples));
  // Exactly 256 tuples are kept. The sorted members of the result are judged rather than the
  // input, whose order need not be the type order.
  Type first256 = u(std::vector<Type>(tuples.begin(), tuples.begin() + 256));
  ASSERT_TRUE(first256.is_union());
  EXPECT_TRUE(is_simplified_union(first256.get<TypeKind::Union>().members));
}

// Long member lists are sorted by an order prefix first; the result must not depend on the
// input order and must follow the type order (narrowed intersections beside their base).
TEST_F(UnionsTest, LongListsSortLikeShortOnes) {
  std::vector<Type> members;
  // Each value appears in both literal styles, which must stay separate members. Neighbours around
  // 2^52 and the two ends of int64 are values that a shortened sort key could confuse or put in
  // the wrong order, so ties must fall back to the full comparison.
  for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{1}, int64_t{1} << 52, -(int64_t{1} << 52),
                    (int64_t{1} << 52) - 1, (int64_t{1} << 52) + 1, INT64_MAX, INT64_MIN}) {
    members.push_back(World::lit(v));
    members.push_back(Lit::int_(v).to_implicit_type());
  }
  // About 1.2e29, far outside int64, so the value has to be made from text; its negation covers
  // the other end of the order.
  members.push_back(
      Lit::int_(LitInt::from_ast("123456789012345678901234567890")).to_explicit_type());
  members.push_back(
      Lit::int_(LitInt::from_ast("123456789012345678901234567890").negate()).to_explicit_type());
  // The explicit length 2 keeps the zero byte. Built from the bare literal, the string would end
  // at "a", duplicate the entry before it and break the size check below. The "member" strings
  // share their first six characters, so they differ only late, and "\xff\xfe" sorts last only if
  // bytes compare as unsigned.
  for (const std::string &t :
       std::vector<std::string>{"", "a", std::string("a\0", 2), "member", "member_1", "member_2",
                                "memberX", "\xff\xfe", "b"}) {
    members.push_back(World::lit(t));
    members.push_back(Lit::bytes(t).to_explicit_type());
  }
  members.push_back(World::lit_bool(true));
  members.push_back(World::lit_bool(false));
  // Names with a common beginning, some being a prefix of others, so the order is decided by the
  // later characters or by length.
  for (const char *n : {"Klass", "Klass1", "Klass12", "KlassA", "Klassy", "A", "Z"}) {
    members.push_back(w.instance(w.cls("m", n)));
  }
  // (A plain base beside its narrowed form would absorb it.)
  members.push_back(intersect2(w.str(), Type::truthy()));
  members.push_back(intersect2(w.int_(), Type::falsy()));
  members.push_back(w.bytes());
  members.push_back(Type::none());
  ASSERT_GT(members.size(), 24u);

  Type expected = u(members);
  const auto &sorted = expected.get<TypeKind::Union>().members;
  // All 51 members must survive: 20 integer literals, 18 strings and bytes, 2 booleans, 7 classes,
  // 2 narrowed forms, bytes and None. A smaller result would mean that two different types were
  // taken for duplicates.
  ASSERT_EQ(sorted.size(), members.size()) << "all distinct";
  // The order: the narrowed forms beside their bases, everything else by the type order.
  for (size_t i = 1; i < sorted.size(); ++i) {
    // A narrowed form is ordered by its first member, the base class. The explicit return type
    // avoids a copy, and the reference points into `expected`, which outlives the loop.
    auto key = [](const Type &t) -> const Type & {
      if (t.is(TypeKind::Intersect)) return t.get<TypeKind::Intersect>().members[0];
      return t;
    };
    // Zero means that both neighbours have the same base, and then the full comparison must put
    // them in strict order. Equal neighbours fail either way, so this also catches a duplicate.
    int c = compare(key(sorted[i - 1]), key(sorted[i]));
    EXPECT_TRUE(c < 0 || (c == 0 && compare(sorted[i - 1], sorted[i]) < 0))
        << i << ": " << fmt::format("{} / {}", sorted[i - 1], sorted[i]);
  }
  std::mt19937 rng(42);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(members.begin(), members.end(), rng);
    std::vector<Type> doubled = members;
    // Ten members appear twice, so 61 entries must come back to the same 51 in the same order,
    // wherever the shuffle has put them.
    doubled.insert(doubled.end(), members.begin(), members.begin() + 10);
    EXPECT_EQ(u(doubled), expected) << round;
  }
}

TEST_F(UnionsTest, UnionMadeBySimplifierHasNoDisplayName) {
  Type named = raw({w.int_(), w.str()});
  named.get_mut<TypeKind::Union>().display_name.value =
      UnionAliasName{ModuleName::from_str("m"), Name("A"), {}};
  // The name A stands for int | str only. The result also holds bytes, so carrying the name over
  // would display a wrong type.
  Type r = u({named, w.bytes()});
  ASSERT_TRUE(r.is_union());
  EXPECT_FALSE(r.get<TypeKind::Union>().display_name->has_value());
}

// Of explicit and implicit, implicit is the stronger style and is the one kept. A lone Any keeps
// its own style and sorts after int.
TEST_F(UnionsTest, AnyStyles) {
  EXPECT_EQ(u({Type::any_explicit(), Type::any_implicit()}), Type::any_implicit());
  EXPECT_EQ(u({Type::any_explicit(), w.int_()}), raw({w.int_(), Type::any_explicit()}));
}

TEST_F(UnionsTest, LiteralCollapse) {
  Type i = w.int_(), s = w.str();
  Class color = w.cls("m", "Color");
  Type red = enum_lit(color, "RED"), green = enum_lit(color, "GREEN"),
       blue = enum_lit(color, "BLUE");
  Type color_t = ClassType(color).to_type();
  Type t = World::lit_bool(true), f = World::lit_bool(false);
  EXPECT_EQ(ul({World::lit(1), World::lit(2), i}), i);
  EXPECT_EQ(ul({red, color_t}), color_t);
  // True and False together are the whole of bool, so the pair folds although bool itself is not
  // in the list.
  EXPECT_EQ(ul({t, f, Type::none()}), raw({w.bool_(), Type::none()}));
  EXPECT_EQ(ul({World::lit("a"), Type::literal_string(LitStyle::Explicit)}),
            Type::literal_string(LitStyle::Explicit));
  EXPECT_EQ(ul({Type::literal_string(LitStyle::Explicit), s}), s);
  // Two folds in one call: the literal goes into LiteralString, and that goes into str.
  EXPECT_EQ(ul({World::lit("a"), Type::literal_string(LitStyle::Explicit), s}), s);
  // Three distinct members out of a known three make the class. With two of three, or with an
  // unknown count, the literals stay and are merely sorted by name.
  EXPECT_EQ(ul({red, green, blue}, 3), color_t);
  EXPECT_EQ(ul({red, green}, 3), raw({green, red}));
  EXPECT_EQ(ul({red, green, blue}, std::nullopt), raw({blue, green, red}));
  EXPECT_EQ(ul({t, w.bool_()}), w.bool_());
  // True and 1 compare equal in Python, but they belong to different classes and are kept apart.
  EXPECT_EQ(ul({t, World::lit(1)}), raw({World::lit(1), t}));
  // Without the standard library nothing folds.
  EXPECT_EQ(u({World::lit(1), i}), raw({World::lit(1), i}));
  EXPECT_EQ(u({t, f}), raw({f, t}));
}

// Lists already in member order, free of duplicates, still fold their literals (and anonymous
// typed dicts) with the standard classes: sorting them first changes nothing.
TEST_F(UnionsTest, SortedListsStillFold) {
  Type i = w.int_(), s = w.str(), b = w.bytes();
  Class color = w.cls("m", "Color");
  Type red = enum_lit(color, "RED"), green = enum_lit(color, "GREEN");
  Type t = World::lit_bool(true), f = World::lit_bool(false);
  Type ls = Type::literal_string(LitStyle::Explicit);
  AnonymousTypedDictInner anon;
  anon.fields.emplace_back(Name("a"), TypedDictField{i, true, std::nullopt});
  Type td = Type::make<TypeKind::TypedDict>(TypedDict(anon));
  std::vector<Type> strings;
  // One more than the 256 string literals that are kept, so this list must fold to str.
  for (int k = 0; k < 257; ++k) strings.push_back(World::lit(fmt::format("s{}", k)));
  struct Case {
    const char *rule;
    std::vector<Type> in;
    std::optional<size_t> enum_size;
  };
  std::vector<Case> cases = {
      {"int literals beside int", {World::lit(1), World::lit(2), i}, {}},
      {"a bytes literal beside bytes", {Lit::bytes("x").to_explicit_type(), b, Type::none()}, {}},
      {"a string literal beside str", {World::lit("a"), s}, {}},
      {"both booleans", {t, f, Type::none()}, {}},
      {"a boolean beside bool", {t, w.bool_()}, {}},
      {"a string literal beside LiteralString", {World::lit("a"), ls, i}, {}},
      {"LiteralString beside str", {ls, s}, {}},
      {"an enum member beside its class", {red, ClassType(color).to_type()}, {}},
      {"every member of an enum", {red, green}, 2},
      {"more than 256 string literals", strings, {}},
      {"an anonymous typed dict", {td, Type::none()}, {}},
  };
  for (const auto &c : cases) {
    // `u` sorts and removes duplicates but folds no literal, so it yields exactly the input wanted
    // here: ordered, yet still to be folded.
    Type sorted = u(c.in);
    ASSERT_TRUE(sorted.is_union()) << c.rule;
    const std::vector<Type> &ms = sorted.get<TypeKind::Union>().members;
    Type folded = ul(ms, c.enum_size);
    EXPECT_EQ(folded, ul(c.in, c.enum_size)) << c.rule;
    // Guards against a shortcut that returns any ordered list as it is. Such a shortcut would
    // leave `folded` equal to `sorted`.
    EXPECT_NE(folded, sorted) << c.rule;
  }
}

// A list in member order with repeats and Never members among its members gives what the same
// members in any order give, with the standard classes and without.
TEST_F(UnionsTest, SortedListsWithRepeatsAndNever) {
  Type i = w.int_(), s = w.str();
  std::vector<Type> pool = {i,
                            s,
                            w.bool_(),
                            Type::none(),
                            Type::any_explicit(),
                            Type::any_implicit(),
                            World::type_of(i),
                            World::tuple({}),
                            World::tuple_of(s),
                            World::lit(1),
                            World::lit("a"),
                            World::lit_bool(true),
                            World::lit_bool(false),
                            Type::literal_string(LitStyle::Explicit),
                            Type::never(NeverStyle::NoReturn)};
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    std::vector<Type> ms;
    size_t n = 2 + random() % 4;
    for (size_t k = 0; k < n; ++k) ms.push_back(pool[random() % pool.size()]);
    Type sorted = u(ms);
    if (!sorted.is_union()) continue;
    std::vector<Type> padded;
    for (const Type &m : sorted.get<TypeKind::Union>().members) {
      // Never goes before a member and a repeat directly after it, each about one time in three.
      // Apart from the Never entries the list stays in order, with equal members adjacent, which
      // is the shape a quick path for sorted input has to handle.
      if (random() % 3 == 0) padded.push_back(Type::never());
      padded.push_back(m);
      if (random() % 3 == 0) padded.push_back(m);
    }
    EXPECT_EQ(u(padded), sorted) << debug_string(raw(padded));
    // Compared with `ul(ms)` and not with `sorted`, because the standard classes may fold more. It
    // also shows that simplifying first without them does not change the final result.
    EXPECT_EQ(ul(padded), ul(ms)) << debug_string(raw(padded));
  }
  // After Never and the repeat are gone one member is left, so the result is int itself and not a
  // union of one.
  EXPECT_EQ(u({Type::never(), Type::never(NeverStyle::NoReturn), i, i}), i);
  EXPECT_EQ(u({Type::never(NeverStyle::NoReturn), Type::never(NeverStyle::NoReturn)}),
            Type::never());
}

TEST_F(UnionsTest, LiteralsFoldBeyond256PerClass) {
  auto strings = [](int n) {
    std::vector<Type> v;
    for (int k = 0; k < n; ++k) v.push_back(World::lit(fmt::format("s{}", k)));
    return v;
  };
  Type r256 = ul(strings(256));
  ASSERT_TRUE(r256.is_union());
  EXPECT_EQ(r256.get<TypeKind::Union>().members.size(), 256u);
  EXPECT_EQ(ul(strings(257)), w.str());
  std::vector<Type> many = strings(300);
  // The int is not a literal, so it neither counts towards the limit nor stops the 300 strings
  // from folding. The str made by the fold must still end up in its sorted place.
  many.push_back(w.int_());
  EXPECT_EQ(ul(many), raw({w.int_(), w.str()})); // str appended last
}

TEST_F(UnionsTest, EnumOf4096LiteralsCollapsesEvenWhenTheEnumIsLarger) {
  Class big = w.cls("m", "Big");
  std::vector<Type> ms;
  for (int k = 0; k < 4096; ++k) ms.push_back(enum_lit(big, fmt::format("M{}", k)));
  // 4096 literals fold to the class although 5904 of its 10000 members are missing, so the result
  // is wider than the input. At 4095 they remain a union, which shows that the limit of 256 for
  // strings does not apply to enum members.
  EXPECT_EQ(ul(ms, 10000), ClassType(big).to_type());
  ms.pop_back();
  EXPECT_TRUE(ul(ms, 10000).is_union());
}

TEST_F(UnionsTest, TupleAndSizeLimits) {
  std::vector<Type> tuples;
  for (int k = 0; k < 257; ++k) tuples.push_back(World::tuple({World::lit(k)}));
  std::vector<Type> just256(tuples.begin(), tuples.begin() + 256);
  Type r256 = u(just256);
  ASSERT_TRUE(r256.is_union());
  EXPECT_EQ(r256.get<TypeKind::Union>().members.size(), 256u);
  // The 257th tuple turns the list into one unbounded tuple over the union of the elements. The
  // lengths are lost but each element type is kept: literals 0 to 256, unfolded because no
  // standard classes are given.
  Type r257 = u(tuples);
  ASSERT_TRUE(r257.is(TypeKind::Tuple));
  const Tuple &folded = r257.get<TypeKind::Tuple>();
  ASSERT_TRUE(folded.is_unbounded());
  ASSERT_TRUE(folded.element().is_union());
  EXPECT_EQ(folded.element().get<TypeKind::Union>().members.size(), 257u);

  std::vector<Type> classes;
  // Plain classes cannot be folded into something wider, so a union past 4096 members is given up
  // as an implicit Any.
  for (int k = 0; k < 4097; ++k) classes.push_back(w.instance(w.cls("m", fmt::format("C{}", k))));
  std::vector<Type> first4096(classes.begin(), classes.begin() + 4096);
  EXPECT_TRUE(u(first4096).is_union());
  EXPECT_EQ(u(classes), Type::any_implicit());
}

TEST_F(UnionsTest, TypeOfMergeKeepsTheInnerUnionRaw) {
  Type i = w.int_(), s = w.str();
  // The arguments of the two type[] members are boxed as they are: the inner int | str is neither
  // flattened nor are its members checked against the other int, so int appears at two levels.
  Type r = u({World::type_of(i), World::type_of(raw({i, s}))});
  // type[int | str] sorts first: a Union sorts before a class type.
  EXPECT_EQ(r, World::type_of(raw({raw({i, s}), i})));
}

// T is either int or str, so T & int together with T & str covers each possibility and is T again.
// T & bytes matches no constraint: it neither helps nor hinders the fold and stays as a member of
// its own.
TEST_F(UnionsTest, ParameterCoveringItsConstraints) {
  Quantified t = w.tparam("T");
  t.restriction = Restriction::constraints({w.int_(), w.str()});
  Type tt = t.to_type();
  Type ti = intersect2(tt, w.int_()), ts = intersect2(tt, w.str()), tb = intersect2(tt, w.bytes());
  EXPECT_EQ(u({ti, ts}), tt);
  // An Intersect sorts before a Quantified.
  EXPECT_EQ(u({ti, ts, tb}), raw({tb, tt}));
  // Not every constraint is met: nothing changes.
  Type partial = u({ti, tb});
  ASSERT_TRUE(partial.is_union());
  EXPECT_EQ(partial.get<TypeKind::Union>().members.size(), 2u);
  // A union bound counts as the list of its members; an unrestricted parameter never folds.
  Quantified b = w.tparam("B");
  b.restriction = Restriction::bound(raw({w.int_(), w.str()}));
  EXPECT_EQ(u({intersect2(b.to_type(), w.int_()), intersect2(b.to_type(), w.str())}), b.to_type());
  // With no restriction there is no finite list to cover, so the narrowed forms remain.
  Quantified free = w.tparam("F");
  EXPECT_TRUE(
      u({intersect2(free.to_type(), w.int_()), intersect2(free.to_type(), w.str())}).is_union());
}

TEST_F(UnionsTest, AnonymousTypedDictBecomesDict) {
  AnonymousTypedDictInner anon;
  anon.fields.emplace_back(Name("a"), TypedDictField{w.int_(), true, std::nullopt});
  anon.fields.emplace_back(Name("b"), TypedDictField{w.str(), true, std::nullopt});
  Type td = Type::make<TypeKind::TypedDict>(TypedDict(anon));
  // The field names are lost: a: int and b: str become dict[str, int | str], where the value type
  // is the union of the field types.
  EXPECT_EQ(ul({td, Type::none()}), raw({w.dict(w.str(), raw({w.int_(), w.str()})), Type::none()}));
  EXPECT_EQ(anon.compute_value_type(w.heap()), raw({w.int_(), w.str()}));
  // With no fields the value type is the union of an empty list, which is Never.
  EXPECT_EQ(AnonymousTypedDictInner{}.compute_value_type(w.heap()), Type::never());
}

TEST_F(UnionsTest, ElementsOfTuples) {
  Quantified ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple);
  // Covers the three sources of elements: plain entries, a concrete tuple unpacked in the prefix,
  // and a TypeVarTuple in the middle. The unpacked tuple gives its str, Ts gives a single type
  // standing for one of its elements, and the order of the parts is kept.
  Tuple t = Tuple::unpacked_raw({w.int_(), w.heap().mk_unpack(World::tuple({w.str()}))},
                                ts.to_type(), {w.bytes()});
  std::vector<Type> out;
  collect_tuple_elements(t, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], w.int_());
  EXPECT_EQ(out[1], w.str());
  EXPECT_EQ(out[2], Type::make<TypeKind::ElementOfTypeVarTuple>(ts));
  EXPECT_EQ(out[3], w.bytes());
}

// Tuple simplification and intersection.

class TupleSimplifyTest : public ::testing::Test {
protected:
  Type unpack(Type t) { return w.heap().mk_unpack(std::move(t)); }
  Type tup(std::vector<Type> ts) { return World::tuple(std::move(ts)); }
  World w;
};

TEST_F(TupleSimplifyTest, WorkedExamples) {
  Type i = w.int_(), s = w.str(), b = w.bytes(), f = w.float_(),
       c = w.instance("builtins", "complex");
  Quantified ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple);
  struct Case {
    Tuple in;
    Type out;
  };
  // Unpacking goes one level deep per call. In the second case (int, *(str, *(bytes,))) becomes
  // (int, str, *(bytes,)), and in the last one the concrete (str,) that moves up from the nested
  // tuple stays as the middle. When a nested middle is spliced, its prefix goes after the outer
  // prefix and its suffix before the outer suffix.
  std::vector<Case> cases = {
      {Tuple::concrete({i, unpack(tup({s, b}))}), tup({i, s, b})},
      {Tuple::concrete({i, unpack(tup({s, unpack(tup({b}))}))}), tup({i, s, unpack(tup({b}))})},
      {Tuple::unpacked_raw({}, tup({i, s}), {}), tup({i, s})},
      {Tuple::unpacked_raw({i}, tup({s, b}), {f}), tup({i, s, b, f})},
      {Tuple::unpacked_raw({i}, Tuple::unpacked_raw({s}, World::tuple_of(b), {f}).to_type(), {c}),
       Tuple::unpacked_raw({i, s}, World::tuple_of(b), {f, c}).to_type()},
      {Tuple::unpacked_raw({i}, ts.to_type(), {unpack(tup({s}))}),
       Tuple::unpacked_raw({i}, ts.to_type(), {s}).to_type()},
      {Tuple::unpacked_raw({i}, World::tuple_of(s), {}),
       Tuple::unpacked_raw({i}, World::tuple_of(s), {}).to_type()},
      {Tuple::unpacked_raw({}, Tuple::unpacked_raw({i}, tup({s}), {}).to_type(), {}),
       Tuple::unpacked_raw({i}, tup({s}), {}).to_type()},
  };
  for (auto &c : cases) {
    std::string before = debug_string(c.in.to_type());
    EXPECT_EQ(simplify_tuples(c.in).to_type(), c.out) << before;
  }
}

TEST_F(TupleSimplifyTest, DistributesAnUnpackedUnion) {
  Type i = w.int_(), s = w.str(), b = w.bytes();
  // Each alternative is put in place of the middle by itself, giving (int, str) and (int, bytes,
  // bytes). The results then form a sorted union, so the bytes tuple comes first although it is
  // listed second here.
  Type middle = w.heap().mk_union({tup({s}), tup({b, b})});
  Type r = simplify_tuples_and_distribute_unpacking(Tuple::unpacked_raw({i}, middle, {}), w.heap());
  EXPECT_EQ(r, w.heap().mk_union({tup({i, b, b}), tup({i, s})}));
}

TEST(Intersect, WorkedExamples) {
  World w;
  Type i = w.int_(), s = w.str(), o = w.object();
  // A fallback that is unlike the inputs, so the checks below can tell a kept intersection from
  // one replaced by it.
  Type fb = Type::any_implicit();
  EXPECT_EQ(intersect({i, s}, fb), w.heap().mk_intersect({i, s}, fb));
  EXPECT_EQ(intersect({s, i}, fb), w.heap().mk_intersect({i, s}, fb));
  // object adds nothing beside int and is dropped. With only the truthy marker beside it, it has
  // to stay.
  EXPECT_EQ(intersect({o, i}, fb), i);
  EXPECT_EQ(intersect({o, Type::truthy()}, fb), w.heap().mk_intersect({o, Type::truthy()}, fb));
  Type a = w.instance(w.cls("m", "A")), b = w.instance(w.cls("m", "B"));
  // The nested intersection is flattened first, and then the repeated A is removed.
  EXPECT_EQ(intersect({a, w.heap().mk_intersect({a, b}, fb)}, fb),
            w.heap().mk_intersect({a, b}, fb));
  // One Never empties the whole intersection, and the NoReturn style is not carried over.
  EXPECT_EQ(intersect({i, Type::never(NeverStyle::NoReturn)}, fb), Type::never());
  // Members are not distributed over a union given directly, so the result is the fallback.
  EXPECT_EQ(intersect({w.heap().mk_union({i, s}), w.bytes()}, fb), fb);
  EXPECT_EQ(intersect({}, fb), Type::never());
  EXPECT_EQ(intersect({i}, fb), i);
  EXPECT_EQ(intersect({o}, fb), o);
  // Repeats are removed, and object is not dropped when nothing else would remain.
  EXPECT_EQ(intersect({o, o}, fb), o);
  // A union inside an Intersect input is spliced, not tested; object inside one is kept.
  Type inner = w.heap().mk_intersect({w.heap().mk_union({i, s}), o}, fb);
  EXPECT_EQ(intersect({inner, a}, fb),
            w.heap().mk_intersect({w.heap().mk_union({i, s}), a, o}, fb));
}

} // namespace
} // namespace torvane
