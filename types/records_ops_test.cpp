// Operations on the records of types: constructors and queries, literal values and integer
// literals, special forms, annotations, module types, type aliases, tuples, typed dicts and
// data-frame schemas.

#include "types/heap.h"
#include "types/internal/compare.h"
#include "types/library/data_frame.h"
#include "types/lit_int_big.h"
#include "types/testing/world.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::World;

// Column dtypes and frame schemas: equality, the order types are sorted by, and hashing that
// agrees with equality.

template <class T> uint64_t schema_hash(const T &v) {
  // Each value gets a fresh hasher, because state left from an earlier value would make the
  // results impossible to compare.
  Hasher h;
  hash_into(h, v);
  return h.finish64();
}

TEST(DataFrameSchemas, DtypeEqualityOrderAndHash) {
  using S = PolarsScalarDType;
  auto sc = [](S s) { return PolarsDType::scalar(s); };
  auto arr = [](PolarsDType e, std::optional<std::vector<size_t>> shape) {
    return PolarsDType::array(std::move(e), std::move(shape));
  };
  PolarsDType known = arr(sc(S::Int8), std::vector<size_t>{2, 3});
  // The shape is optional, and an array without one is a different dtype from an array of any
  // known shape.
  PolarsDType unknown_shape = arr(sc(S::Int8), std::nullopt);
  PolarsDType ab = PolarsDType::struct_({{"a", sc(S::Int8)}, {"b", sc(S::String)}});
  PolarsDType ba = PolarsDType::struct_({{"b", sc(S::String)}, {"a", sc(S::Int8)}});
  EXPECT_NE(known, unknown_shape);
  // The order of fields is part of a struct's identity, even when names and dtypes match.
  EXPECT_NE(ab, ba);
  EXPECT_EQ(PolarsDType::unknown(), PolarsDType::unknown());
  // Each pair is strictly ordered, first before second.
  struct Case {
    const char *what;
    PolarsDType first, second;
  };
  // The rows show what is compared first. The form of a dtype outranks its payload, so an Int64
  // scalar sorts before a list of Boolean. Shapes are compared dimension by dimension, so {2, 9}
  // precedes {3}, and length matters only when one shape is a prefix of the other.
  std::vector<Case> ordered = {
      {"known shape before unknown", known, unknown_shape},
      {"shape prefix first", known, arr(sc(S::Int8), std::vector<size_t>{2, 3, 4})},
      {"shapes by dimension", arr(sc(S::Int8), std::vector<size_t>{2, 9}),
       arr(sc(S::Int8), std::vector<size_t>{3})},
      {"scalar before list whatever the payload", sc(S::Int64), PolarsDType::list(sc(S::Boolean))},
      {"list before array", PolarsDType::list(sc(S::Object)), known},
      {"array before struct", known, PolarsDType::struct_({})},
      {"struct before unknown", ab, PolarsDType::unknown()},
      {"scalars by code", sc(S::Boolean), sc(S::Int8)},
      {"struct fields by name", ab, ba},
      {"struct field list prefix first", PolarsDType::struct_({{"a", sc(S::Int8)}}), ab},
  };
  for (const Case &c : ordered) {
    // Both directions are checked, since a comparison that returned the same sign for any unequal
    // pair would pass one of them.
    EXPECT_LT(compare(c.first, c.second), 0) << c.what;
    EXPECT_GT(compare(c.second, c.first), 0) << c.what;
  }
  // Equal values have to compare as 0 and hash alike, both for a copy and for a dtype built again
  // from the same parts.
  PolarsDType copy = ab;
  EXPECT_EQ(compare(copy, ab), 0);
  EXPECT_EQ(schema_hash(copy), schema_hash(ab));
  EXPECT_EQ(schema_hash(arr(sc(S::Int8), std::vector<size_t>{2, 3})), schema_hash(known));
}

TEST(DataFrameSchemas, SchemaFieldsAllTakePart) {
  World w;
  Class frame = w.cls("m", "DataFrame");
  std::vector<std::pair<std::string, PolarsDType>> cols = {
      {"a", PolarsDType::scalar(PolarsScalarDType::Int64)}};
  auto schema = [&](SchemaCompleteness c, DataFrameKind k, SchemaRole r) {
    return DataFrameSchema(ClassType(frame), cols, c, k, r);
  };
  using C = SchemaCompleteness;
  using K = DataFrameKind;
  using R = SchemaRole;
  DataFrameSchema base = schema(C::Complete, K::Polars, R::Inferred);
  // Each schema differs from the base in one property only, so a property left out of equality or
  // of the order would fail its own row.
  std::vector<DataFrameSchema> others = {
      schema(C::Partial, K::Polars, R::Inferred),
      schema(C::Complete, K::Narwhals, R::Inferred),
      schema(C::Complete, K::Polars, R::Contract),
  };
  for (const DataFrameSchema &o : others) {
    EXPECT_NE(base, o);
    EXPECT_LT(compare(base, o), 0);
  }
  EXPECT_EQ(base, schema(C::Complete, K::Polars, R::Inferred));
  EXPECT_EQ(schema_hash(base), schema_hash(schema(C::Complete, K::Polars, R::Inferred)));
  // The difference has to survive when the schema is wrapped in a Type.
  EXPECT_NE(DataFrameSchema(base).to_type(), DataFrameSchema(others[0]).to_type());
}

// Type aliases, tuples and typed dicts.

TEST(TypeAliases, PrintingAndValueForms) {
  World w;
  Type ty = World::type_of(w.int_());
  TypeAlias implicit = TypeAlias::new_(Name("X"), ty, TypeAliasStyle::LegacyImplicit);
  TypeAlias explicit_ = TypeAlias::new_(Name("X"), ty, TypeAliasStyle::LegacyExplicit);
  TypeAlias scoped = TypeAlias::new_(Name("X"), ty, TypeAliasStyle::Scoped);
  // The implicit style prints as the aliased type alone, while the other two print the alias's
  // name as well.
  EXPECT_EQ(implicit.display(), "type[int]");
  EXPECT_EQ(explicit_.display(), "TypeAlias[X, type[int]]");
  EXPECT_EQ(scoped.display(), "TypeAlias[X, type[int]]");
  // Used as a value, a scoped alias is a TypeAliasType object, but a legacy explicit alias is just
  // the type it names.
  EXPECT_EQ(scoped.as_value(w.stdlib()), w.stdlib().plain_type(Stdlib::Row::type_alias_type));
  EXPECT_EQ(explicit_.as_value(w.stdlib()), ty);
}

TEST(TypeAliases, ReferencesCompareArgumentsAndRewriteOnlyThem) {
  World w;
  Quantified t = w.tparam("T");
  auto ps = TParams::make({t});
  // A reference holds the alias's name, module and index instead of its body; here it has no
  // arguments.
  TypeAliasRef bare{Name("A"), std::nullopt, ModuleName::from_str("m"),
                    ModulePath::filesystem("m.py"), TypeAliasIndex{3}};
  TypeAliasRef applied = bare;
  applied.args = TArgs::make(ps, {w.int_()});
  Type a = Type::make<TypeKind::TypeAlias>(TypeAliasData(bare));
  Type b = Type::make<TypeKind::TypeAlias>(TypeAliasData(applied));
  EXPECT_NE(a, b);
  // A reference without arguments sorts before the same reference with them.
  EXPECT_LT(compare(a, b), 0);
  int calls = 0;
  Type copy = a;
  // The visit does not follow a reference to the alias it names, so without arguments there is
  // nothing to visit.
  recurse_mut(copy, [&](Type &) { ++calls; });
  EXPECT_EQ(calls, 0);
  Type value = Type::make<TypeKind::TypeAlias>(
      TypeAliasData(TypeAlias::new_(Name("V"), w.int_(), TypeAliasStyle::Scoped)));
  // An alias held by value does expose its type, so the rewrite turns int into str.
  recurse_mut(value, [&](Type &n) { n = w.str(); });
  EXPECT_EQ(value.get<TypeKind::TypeAlias>().value().ty, w.str());
}

TEST(Tuples, UnpackedConstructor) {
  World w;
  Type i = w.int_(), s = w.str();
  // Unpacking a tuple of fixed length splices its elements in, so the result is an ordinary
  // tuple[int, str].
  EXPECT_EQ(Tuple::unpacked({}, World::tuple({i, s}), {}).to_type(), World::tuple({i, s}));
  // With nothing around it, an unpacked unbounded tuple is the same as that tuple.
  EXPECT_EQ(Tuple::unpacked({}, World::tuple_of(i), {}).to_type(), World::tuple_of(i));
  // The raw constructor sets up the mixed shape directly, and unpacking it with no prefix or
  // suffix must give the same tuple back.
  Tuple inner = Tuple::unpacked_raw({i}, World::tuple_of(s), {i});
  EXPECT_EQ(Tuple::unpacked({}, inner.to_type(), {}).to_type(), inner.to_type());
  // A prefix prevents the collapse: tuple[int, *tuple[str, ...]] has to keep its three parts.
  Tuple kept = Tuple::unpacked({i}, World::tuple_of(s), {});
  ASSERT_TRUE(kept.is_unpacked());
  EXPECT_EQ(kept.prefix().size(), 1u);
  EXPECT_TRUE(kept.suffix().empty());
  // The length of a TypeVarTuple is not known, so it stays as the unpacked middle.
  Quantified ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple);
  Tuple v = Tuple::unpacked({}, ts.to_type(), {});
  ASSERT_TRUE(v.is_unpacked());
  EXPECT_EQ(v.middle(), ts.to_type());
  // A fixed tuple sorts before a longer one that begins with the same elements, and any fixed
  // tuple here sorts before the unbounded one, even with three elements.
  EXPECT_LT(compare(World::tuple({}), World::tuple({i})), 0);
  EXPECT_LT(compare(World::tuple({s, s, s}), World::tuple_of(i)), 0);
}

TEST(TypedDicts, NamesAndVisits) {
  World w;
  AnonymousTypedDictInner a1;
  a1.fields.emplace_back(Name("x"), TypedDictField{w.int_(), true, std::nullopt});
  AnonymousTypedDictInner a2;
  a2.fields.emplace_back(
      Name("y"),
      TypedDictField{w.str(), false, ReadOnlyReason(ReadOnlyReason::Kind::ReadOnlyQualifier)});
  // An anonymous typed dict gives the same placeholder name whatever fields it has.
  EXPECT_EQ(TypedDict(a1).name().view(), "<anonymous>");
  EXPECT_EQ(TypedDict(a2).name().view(), "<anonymous>");
  Class movie = w.cls("m", "Movie");
  Type td = Type::make<TypeKind::TypedDict>(TypedDict(movie, TArgs()));
  int calls = 0;
  // The typed dict has no type arguments, so the visit finds nothing below it.
  recurse(td, [&](const Type &) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(TypedDict(movie, TArgs()).name().view(), "Movie");
  // A typed dict defined by a class sorts before an anonymous one.
  EXPECT_LT(compare(td, Type::make<TypeKind::TypedDict>(TypedDict(a1))), 0);
}

// Constructors and queries.

class QueriesTest : public ::testing::Test {
protected:
  // Builds the union through the heap and keeps a nested union as one member, which
  // IntoUnionsDoesNotFlatten depends on.
  Type raw(std::vector<Type> ms) { return w.heap().mk_union(std::move(ms)); }
  World w;
};

TEST_F(QueriesTest, Optional) {
  EXPECT_EQ(optional(Type::none()), Type::none());
  EXPECT_EQ(optional(w.int_()), raw({w.int_(), Type::none()}));
  Type named = raw({w.int_(), Type::none()});
  // The union gets an alias name, to show that optional drops it even when None is already a
  // member and the members do not change.
  named.get_mut<TypeKind::Union>().display_name.value =
      UnionAliasName{ModuleName::from_str("m"), Name("A"), {}};
  Type r = optional(named);
  // The two are equal although only one carries a display name, so that name takes no part in
  // equality.
  EXPECT_EQ(r, named);
  EXPECT_FALSE(r.get<TypeKind::Union>().display_name->has_value());
  EXPECT_EQ(optional(raw({w.int_(), w.str()})), raw({w.int_(), w.str(), Type::none()}));
}

TEST_F(QueriesTest, UnboundedTupleOfTypeVarTupleElement) {
  Quantified ts = w.tparam("Ts", QuantifiedKind::TypeVarTuple);
  // The expected tuple has the TypeVarTuple itself in the middle, not its element type.
  Type r = unbounded_tuple(Type::make<TypeKind::ElementOfTypeVarTuple>(ts));
  EXPECT_EQ(r, Tuple::unpacked_raw({}, ts.to_type(), {}).to_type());
  EXPECT_EQ(unbounded_tuple(w.int_()), World::tuple_of(w.int_()));
}

TEST_F(QueriesTest, IntoUnionsDoesNotFlatten) {
  Type inner = raw({w.int_(), w.str()});
  auto ms = into_unions(raw({inner, w.bytes()}));
  ASSERT_EQ(ms.size(), 2u);
  // The inner union comes back whole, next to bytes, which makes two members and not three.
  EXPECT_EQ(ms[0], inner);
  // Never yields one element, not an empty list.
  EXPECT_EQ(into_unions(Type::never()).size(), 1u);
}

TEST_F(QueriesTest, FirstParameterAndReturn) {
  Type i = w.int_(), s = w.str();
  EXPECT_EQ(callable_first_param(w.heap().mk_callable_ellipsis(i), w.heap()), Type::any_implicit());
  // A function without parameters has no first parameter, which is reported as no answer and not
  // as Any.
  EXPECT_FALSE(callable_first_param(World::fn({}, i), w.heap()));
  Function f1 = World::fn({World::pos("a", i)}, i).take<TypeKind::Function>();
  Function f2 = World::fn({World::pos("a", s)}, s).take<TypeKind::Function>();
  Type ov = Overload({OverloadType(f1), OverloadType(f2)}, f1.metadata).to_type();
  // The signatures take int and str and return the same types, so both queries join them into int
  // | str.
  EXPECT_EQ(callable_first_param(ov, w.heap()), raw({i, s}));
  EXPECT_EQ(callable_return_type(ov, w.heap()), raw({i, s}));
  Quantified t = w.tparam("T");
  Type alias_forall =
      Forallable(TypeAliasData(TypeAlias::new_(Name("A"), i, TypeAliasStyle::Scoped)))
          .forall(TParams::make({t}));
  // A generic alias is a Forall without a signature, so it has no return type to give.
  EXPECT_FALSE(callable_return_type(alias_forall, w.heap()));
  // This query does not look through a KwCall, although callee_kind does.
  EXPECT_FALSE(
      callable_return_type(KwCall(f1.metadata, TypeMap(), World::fn({}, i)).to_type(), w.heap()));
  // A union of functions is not opened either; callers that want its members must split it first.
  EXPECT_FALSE(callable_return_type(raw({World::fn({}, i), World::fn({}, s)}), w.heap()));
}

TEST_F(QueriesTest, ToCallableKeepsTheReceiver) {
  Function m = World::fn({World::pos("self", w.object()), World::pos("x", w.int_())}, w.str())
                   .take<TypeKind::Function>();
  Type bm = w.heap().mk_bound_method(BoundMethod{w.object(), BoundMethodType(m)});
  auto c = to_callable(bm);
  ASSERT_TRUE(c);
  // Both self and x are still there: binding the method to an object does not remove its first
  // parameter.
  EXPECT_EQ(c->params.param_list().size(), 2u);
  EXPECT_TRUE(is_toplevel_callable(bm));
}

// What is called as it is: the editor's and the call checks' shared reading.
TEST_F(QueriesTest, IsToplevelCallable) {
  Type i = w.int_();
  Quantified t = w.tparam("T");
  Function f1 = World::fn({World::pos("a", i)}, i).take<TypeKind::Function>();
  Function f2 = World::fn({World::pos("a", w.str())}, i).take<TypeKind::Function>();
  const Type generic_fn =
      Forallable(Function(Callable::list({World::pos("x", t.to_type())}, t.to_type()), f1.metadata))
          .forall(TParams::make({t}));
  const Type generic_callable =
      Forallable(Callable::list({World::pos("x", t.to_type())}, t.to_type()))
          .forall(TParams::make({t}));
  const Type generic_alias =
      Forallable(TypeAliasData(TypeAlias::new_(Name("A"), i, TypeAliasStyle::Scoped)))
          .forall(TParams::make({t}));
  struct Case {
    const char *what;
    Type ty;
    bool want;
  };
  // A class object is listed as not callable, although calling it constructs an instance, because
  // this query reads only types that carry a signature themselves. The alias row shows that a
  // Forall is judged by its body.
  const std::vector<Case> cases = {
      {"a function", f1.to_type(), true},
      {"a callable", World::callable({World::pos("a", i)}, i), true},
      {"an overload", Overload({OverloadType(f1), OverloadType(f2)}, f1.metadata).to_type(), true},
      {"a bound method", w.heap().mk_bound_method(BoundMethod{w.object(), BoundMethodType(f1)}),
       true},
      {"a generic function", generic_fn, true},
      {"a generic callable", generic_callable, true},
      {"a generic type alias", generic_alias, false},
      {"an instance", i, false},
      {"a class object", w.cls("builtins", "int").to_type(), false},
      {"Any", Type::any_implicit(), false},
  };
  for (const Case &c : cases) EXPECT_EQ(is_toplevel_callable(c.ty), c.want) << c.what;
}

TEST_F(QueriesTest, CalleeKind) {
  Function f = World::fn({}, w.int_()).take<TypeKind::Function>();
  // The KwCall returns the function type, so the kind found is that of the function behind it.
  auto k = callee_kind(KwCall(f.metadata, TypeMap(), f.to_type()).to_type());
  ASSERT_TRUE(k);
  EXPECT_EQ(k->kind(), CalleeKind::Kind::Function);
  EXPECT_EQ(k->function_kind(), f.metadata->kind);
  Type bm = w.heap().mk_bound_method(BoundMethod{w.object(), BoundMethodType(f)});
  // A bound method has no callee kind, even though is_toplevel_callable accepts it.
  EXPECT_FALSE(callee_kind(bm));
  Class sm = w.cls("builtins", "staticmethod");
  // The builtin staticmethod is recognised and gets a kind of its own, while an ordinary class
  // falls back to the general Class kind and still counts as a callee.
  auto ck = callee_kind(sm.to_type());
  ASSERT_TRUE(ck);
  EXPECT_EQ(ck->class_kind().kind(), ClassKind::Kind::StaticMethod);
  EXPECT_EQ(ck->class_kind().name().view(), "staticmethod");
  EXPECT_EQ(callee_kind(w.cls("m", "Plain").to_type())->class_kind().kind(),
            ClassKind::Kind::Class);
  EXPECT_EQ(callee_kind(World::callable({}, w.int_()))->kind(), CalleeKind::Kind::Callable);
}

TEST_F(QueriesTest, StaticTruthiness) {
  Type t = World::lit_bool(true);
  struct Case {
    Type ty;
    std::optional<bool> expected;
  };
  // The rows pair each decided form with its undecided neighbour: list[Never] with list[int], a
  // fixed tuple with tuple[int, ...], and a union whose members agree with one whose members
  // differ. Plain bool stays open because it holds both values.
  std::vector<Case> cases = {
      {w.list(Type::never()), false},
      {w.list(w.int_()), std::nullopt},
      {World::tuple({}), false},
      {World::tuple({w.int_()}), true},
      {World::tuple_of(w.int_()), std::nullopt},
      {raw({t, World::lit(1)}), true},
      {raw({t, World::lit(0)}), std::nullopt},
      {w.cls("m", "C").to_type(), std::nullopt},
      {World::type_of(w.int_()), true},
      {World::lit(""), false},
      {World::lit("x"), true},
      {Lit::bytes("").to_explicit_type(), false},
      {Type::none(), false},
      {w.heap().mk_intersect({w.int_(), Type::falsy()}, w.int_()), false},
      {w.bool_(), std::nullopt},
  };
  // The printed type tells which row failed.
  for (const auto &c : cases) EXPECT_EQ(as_bool(c.ty), c.expected) << fmt::format("{}", c.ty);
}

TEST_F(QueriesTest, AsQuantified) {
  Quantified t = w.tparam("T");
  Quantified u = w.tparam("U");
  // The parameter T and the other member int must come back in fixed places, whichever order the
  // intersection stores them in.
  Type both = w.heap().mk_intersect({t.to_type(), w.int_()}, w.int_());
  auto r = as_quantified(both);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->first, t);
  EXPECT_EQ(*r->second, w.int_());
  // With two parameters there is no telling which is the main one, so the answer is empty.
  Type two = w.heap().mk_intersect({t.to_type(), u.to_type()}, w.int_());
  EXPECT_FALSE(as_quantified(two));
  Type i = w.int_();
  EXPECT_FALSE(as_quantified(i));
  // The result points into its argument, so the type is held in a variable.
  const Type q = t.to_type();
  EXPECT_TRUE(as_quantified(q));
}

TEST_F(QueriesTest, SetWrappedWidens) {
  Function f = World::fn({}, w.int_()).take<TypeKind::Function>();
  Type target = f.to_type();
  // The same kind of function: widened.
  Type a = target;
  // The wrapped type has the same kind as the function receiving it; storing it as it is would
  // start an endless nest.
  EXPECT_TRUE(set_wrapped(a, target));
  EXPECT_EQ(*toplevel_func_metadata(a)->flags.wrapped, Type::any_explicit());
  // A type parameter inside a union member: widened.
  Type b = target;
  EXPECT_TRUE(set_wrapped(b, raw({w.int_(), w.tparam("T").to_type()})));
  EXPECT_EQ(*toplevel_func_metadata(b)->flags.wrapped, Type::any_explicit());
  // A different function: stored as it is.
  Function g = World::fn({}, w.str(), "g").take<TypeKind::Function>();
  Type c = target;
  // The name g gives this function another kind, and it wraps nothing, so the walk ends without a
  // match.
  EXPECT_TRUE(set_wrapped(c, g.to_type()));
  EXPECT_EQ(*toplevel_func_metadata(c)->flags.wrapped, g.to_type());
  // A function wrapping one of the same kind, at any depth: widened.
  Type d = target;
  EXPECT_TRUE(set_wrapped(d, c));
  EXPECT_EQ(*toplevel_func_metadata(d)->flags.wrapped, Type::any_explicit());
  Type plain = w.int_();
  // An instance of int has no function metadata to store the wrapped type in.
  EXPECT_FALSE(set_wrapped(plain, g.to_type()));
}

TEST_F(QueriesTest, PropertyMetadataOnAnOverloadIsShared) {
  Function f1 = World::fn({}, w.int_()).take<TypeKind::Function>();
  // Both signatures come from the same function, and its metadata is also passed in for the
  // overload as a whole.
  Type ov = Overload({OverloadType(f1), OverloadType(f1)}, f1.metadata).to_type();
  PropertyMetadata pm;
  pm.role = PropertyRole::Setter;
  pm.getter = f1.to_type();
  EXPECT_TRUE(set_property_metadata(ov, pm));
  EXPECT_TRUE(is_property_setter_with_getter(ov).has_value());
  EXPECT_FALSE(is_property_getter(ov));
  // The setter role was written to the overload's own metadata, so the metadata of its signatures
  // stays unmarked.
  EXPECT_FALSE(
      ov.get<TypeKind::Overload>().signatures[0].function().metadata->flags.property_metadata);
  Type i = w.int_();
  // A type without function metadata refuses the write.
  EXPECT_FALSE(set_property_metadata(i, pm));
}

TEST_F(QueriesTest, QualifiedNames) {
  Class c = w.cls("m", "C");
  // The name lives in the type's record: each type is named, so that it outlives the lookup.
  const Type instance = ClassType(c).to_type();
  const Type self = Type::make<TypeKind::SelfType>(ClassType(c));
  const Type member = Lit::enum_(LitEnum{ClassType(c), Name("A"), w.int_()}).to_explicit_type();
  const Type one = World::lit(1);
  const Type dict = Type::make<TypeKind::TypedDict>(TypedDict(AnonymousTypedDictInner{}));
  EXPECT_EQ(qname(instance)->name(), "C");
  EXPECT_EQ(qname(self)->name(), "C");
  // The literal is the member A, yet the name found is that of its class.
  EXPECT_EQ(qname(member)->name(), "C");
  // An integer literal and an anonymous typed dict have no class name to report, so both give
  // null.
  EXPECT_EQ(qname(one), nullptr);
  EXPECT_EQ(qname(dict), nullptr);
}

// Literal values and integer literals.

TEST(Literals, StringPartsAreLimitedTo4096Bytes) {
  std::string exact(4096, 'a');
  std::string over(4097, 'a');
  // The limit is inclusive: 4096 bytes are accepted and 4097 are not.
  EXPECT_TRUE(Lit::from_string_literal({exact}));
  EXPECT_FALSE(Lit::from_string_literal({over}));
  std::string half(3000, 'a');
  EXPECT_TRUE(Lit::from_string_literal({half}));
  // The limit applies to the joined parts: each half fits alone, but together they make 6000
  // bytes.
  EXPECT_FALSE(Lit::from_string_literal({half, half}));
  std::string multibyte;
  // There are only 2049 characters here, so a limit counted in characters would wrongly accept the
  // string.
  for (int i = 0; i < 2049; ++i) multibyte += "\xc3\xa9"; // 4098 bytes
  EXPECT_FALSE(Lit::from_string_literal({multibyte}));
  // No parts at all give an empty literal, not a failure.
  EXPECT_EQ(Lit::from_bytes_literal({})->as_bytes(), "");
}

TEST(Literals, PrintedForms) {
  struct Case {
    Lit lit;
    std::string text;
  };
  // The quotes are always single, so an apostrophe is escaped where Python's repr would switch to
  // double quotes. Text prints the bell character as \a, but bytes print it as \x07. Bytes outside
  // ASCII stay as they are in text and are escaped in bytes. The bytes row with an embedded zero
  // passes its length, since a C string would end there. Integers print in decimal, whatever their
  // spelling in the source.
  std::vector<Case> cases = {
      {Lit::str(""), "''"},
      {Lit::bytes(""), "b''"},
      {Lit::str("it's"), "'it\\'s'"},
      {Lit::str("say \"hi\""), "'say \"hi\"'"},
      {Lit::str("a\tb"), "'a\\tb'"},
      {Lit::str("\x1b"), "'\\x1b'"},
      {Lit::str("\x7f"), "'\\x7f'"},
      {Lit::str("\xc3\xa9\xc2\x85"), "'\xc3\xa9\xc2\x85'"},
      {Lit::str("\x07"), "'\\a'"},
      {Lit::str("a\\b"), "'a\\\\b'"},
      {Lit::bytes(std::string("\x07\x00\xff", 3)), "b'\\x07\\x00\\xff'"},
      {Lit::bytes("\"q\\"), "b'\"q\\\\'"},
      {Lit::int_(LitInt::from_ast(std::string_view("1_000"))), "1000"},
      {Lit::int_(LitInt::from_ast(std::string_view("0x10"))), "16"},
      {Lit::bool_(true), "True"},
  };
  for (const auto &c : cases) EXPECT_EQ(display_string(c.lit), c.text);
  World w;
  Class color = w.cls("pkg.colors", "Color");
  // An enum literal prints its class without the module path.
  EXPECT_EQ(display_string(Lit::enum_(LitEnum{ClassType(color), Name("RED"), w.int_()})),
            "Color.RED");
}

TEST(Literals, UnaryOperators) {
  // Results of unary operators are also checked to have the implicit style, since they are
  // computed and not written as literals.
  auto lit_int = [](const std::optional<Type> &t) {
    EXPECT_TRUE(t && t->is(TypeKind::Literal));
    EXPECT_EQ(t->get<TypeKind::Literal>().style, LitStyle::Implicit);
    return t->get<TypeKind::Literal>().value.as_int().to_string();
  };
  // A bool acts as the integer 0 or 1, as in Python: the inverse of True is -1 - 1, which is -2,
  // and the inverse of False is -1. Even the positive of False is an integer literal.
  EXPECT_EQ(lit_int(Lit::bool_(true).negate()), "-1");
  EXPECT_EQ(lit_int(Lit::bool_(true).invert()), "-2");
  EXPECT_EQ(lit_int(Lit::bool_(false).invert()), "-1");
  EXPECT_EQ(lit_int(Lit::bool_(false).positive()), "0");
  EXPECT_EQ(lit_int(Lit::int_(5).negate()), "-5");
  EXPECT_FALSE(Lit::str("a").negate());
  EXPECT_FALSE(Lit::bytes("a").positive());
  // Inverting the largest int64 gives exactly the smallest one, so the result still fits the small
  // form.
  auto max = Lit::int_(std::numeric_limits<int64_t>::max()).invert();
  EXPECT_TRUE(max->get<TypeKind::Literal>().value.as_int().is_small());
  EXPECT_EQ(lit_int(max), std::to_string(std::numeric_limits<int64_t>::min()));
  // Negating the smallest int64 gives 2^63, one more than the largest, so the value has to leave
  // the small form instead of wrapping round.
  auto neg_min = Lit::int_(std::numeric_limits<int64_t>::min()).negate();
  EXPECT_FALSE(neg_min->get<TypeKind::Literal>().value.as_int().is_small());
  EXPECT_EQ(lit_int(neg_min), "9223372036854775808");
}

TEST(Literals, OrderAndEnumRewrites) {
  World w;
  // True equals 1 in Python, but as literal types they are kept apart.
  EXPECT_NE(World::lit_bool(true), World::lit(1));
  // The kind of a literal is compared before its value, so 1000 sorts before False.
  EXPECT_LT(compare(World::lit(1000), World::lit_bool(false)), 0);
  // The style takes part in equality and in the order, with implicit before explicit.
  EXPECT_NE(World::lit(1), Lit::int_(1).to_implicit_type());
  EXPECT_LT(compare(Lit::int_(1).to_implicit_type(), World::lit(1)), 0);
  Quantified t = w.tparam("T");
  Class e = w.cls("m", "E", {w.tparam("X")});
  // T is placed both in the arguments of the enum class and in the member's own type, to show
  // which of the two a substitution reaches.
  Type lit = Lit::enum_(LitEnum{w.instance(e, {t.to_type()}).take<TypeKind::ClassType>(), Name("A"),
                                t.to_type()})
                 .to_explicit_type();
  Substitution s;
  Type i = w.int_();
  s.insert(t, i);
  Type r = subst(lit, s);
  const LitEnum &le = r.get<TypeKind::Literal>().value.as_enum();
  EXPECT_EQ(le.cls.targs().args()[0], i);
  // Only the class arguments are rewritten; the member's type still holds T.
  EXPECT_EQ(le.ty, t.to_type());
}

TEST(LitInts, FromSourceAndArithmetic) {
  auto big = [](std::string_view s) { return LitInt::from_ast(s); };
  // The largest int64 is the last value in the small form, and the next one up is big.
  EXPECT_TRUE(LitInt::from_ast(uint64_t{9223372036854775807ULL}).is_small());
  EXPECT_FALSE(LitInt::from_ast(uint64_t{9223372036854775808ULL}).is_small());
  // The first value is 2^64 - 1 and the second 2^64, so parsing is tested on both sides of 64
  // bits. Underscores and the case of the prefix do not change the value.
  EXPECT_EQ(big("0xFFFF_FFFF_FFFF_FFFF").to_string(), "18446744073709551615");
  EXPECT_EQ(big("0x1_0000_0000_0000_0000").to_string(), "18446744073709551616");
  EXPECT_EQ(big("0X1_0000_0000_0000_0000"), big("0x10000000000000000"));
  EXPECT_EQ(big("0b101").to_string(), "5");
  EXPECT_EQ(big("0o17").to_string(), "15");
  LitInt min(std::numeric_limits<int64_t>::min());
  // Results return to the small form as soon as they fit: 2^63 is big, but negating it,
  // subtracting 1 or multiplying it by 0 gives a small value again.
  LitInt two63 = min.negate();
  EXPECT_FALSE(two63.is_small());
  EXPECT_TRUE(two63.negate().is_small());
  EXPECT_EQ(two63.negate(), min);
  EXPECT_TRUE(two63.sub(LitInt(1)).is_small());
  EXPECT_FALSE(LitInt(std::numeric_limits<int64_t>::max()).add(LitInt(1)).is_small());
  EXPECT_TRUE(two63.mul(LitInt(0)).is_small());
  EXPECT_EQ(min.sub(LitInt(1)).to_string(), "-9223372036854775809");
  struct Div {
    int64_t a, b;
    std::optional<int64_t> q;
  };
  // Division rounds towards negative infinity as in Python, so -7 // 2 is -4, where C++ would give
  // -3. Exact quotients such as -6 // 3 need no correction, and division by zero gives no result.
  for (auto d : std::vector<Div>{{7, 2, 3},
                                 {-7, 2, -4},
                                 {7, -2, -4},
                                 {-7, -2, 3},
                                 {0, -5, 0},
                                 {-6, 3, -2},
                                 {5, 0, std::nullopt}}) {
    auto q = LitInt(d.a).floor_div(LitInt(d.b));
    ASSERT_EQ(q.has_value(), d.q.has_value());
    if (q) {
      EXPECT_EQ(q->as_i64(), d.q) << d.a << " // " << d.b;
    }
  }
  // This quotient is 2^63, which int64 cannot hold, so the division has to widen.
  auto q = min.floor_div(LitInt(-1));
  EXPECT_EQ(*q, two63);
  // Big values lie outside the small range on either side: a big negative sorts below every small
  // value and a big positive above.
  LitInt neg_big = big("18446744073709551616").negate();
  EXPECT_LT(compare(neg_big, LitInt(-5)), 0);
  EXPECT_LT(compare(LitInt(-5), big("18446744073709551616")), 0);
  // A small number parsed from text takes the small form and so equals the same number built
  // directly.
  EXPECT_EQ(LitInt(5), big("5"));
  EXPECT_TRUE(big("5").is_small());
  // The low 64 bits of 2^64 are all zero, so a comparison that cut the value short would take it
  // for 0.
  EXPECT_NE(LitInt(0), big("18446744073709551616"));
}

// Special forms, annotations and module types.

TEST(SpecialForms, ParseAndValues) {
  // The form is looked up by its Python spelling, Self, which differs from the enumerator's name.
  EXPECT_EQ(*special_form_from_str("Self"), SpecialForm::SelfType);
  EXPECT_EQ(special_form_name(SpecialForm::SelfType), "Self");
  // The match is exact: the enumerator's name, another case, a trailing space and a module prefix
  // are all refused.
  for (const char *bad : {"SelfType", "self", "Optional ", "typing.Union"}) {
    auto r = special_form_from_str(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message(), "parse failed.");
  }
  World w;
  EXPECT_EQ(special_form_to_type(SpecialForm::Optional),
            World::type_of(Type::special_form(SpecialForm::Optional)));
  // NoReturn and Never are types in their own right, so they become the never type, each with its
  // own style, where Optional stays a special form.
  EXPECT_EQ(special_form_to_type(SpecialForm::NoReturn),
            World::type_of(Type::never(NeverStyle::NoReturn)));
  EXPECT_EQ(special_form_to_type(SpecialForm::Never),
            World::type_of(Type::never(NeverStyle::Never)));
}

TEST(Annotations, DisplayAndSubstitution) {
  World w;
  // An annotation with neither qualifiers nor a type prints as a lone underscore.
  EXPECT_EQ(Annotation{}.display(), "_");
  EXPECT_EQ((Annotation{{}, w.int_()}).display(), "int");
  // Qualifiers nest in the order given, the first one outermost. Without a type, the last
  // qualifier simply closes the nest with no brackets of its own.
  EXPECT_EQ((Annotation{{Qualifier::ClassVar, Qualifier::Final}, w.int_()}).display(),
            "ClassVar[Final[int]]");
  EXPECT_EQ((Annotation{{Qualifier::ClassVar, Qualifier::Final}, std::nullopt}).display(),
            "ClassVar[Final]");
  EXPECT_EQ((Annotation{{Qualifier::Final}, std::nullopt}).display(), "Final");
  Quantified t = w.tparam("T");
  Substitution s;
  Type i = w.int_();
  s.insert(t, i);
  // With no type there is nothing to substitute, and the annotation must come back unchanged.
  Annotation bare{{Qualifier::Final}, std::nullopt};
  EXPECT_EQ(std::move(bare).substitute_with(s), (Annotation{{Qualifier::Final}, std::nullopt}));
  // The substitution also reaches a parameter inside another type, turning list[T] into list[int].
  Annotation with{{}, w.list(t.to_type())};
  EXPECT_EQ(std::move(with).substitute_with(s).ty, w.list(i));
}

TEST(ModuleTypes, PartsSetsAndSubmodules) {
  auto mn = [](const char *s) { return ModuleName::from_str(s); };
  ModuleType os = ModuleType::new_as(mn("os"));
  EXPECT_EQ(os.parts().size(), 1u);
  ModuleType os_path = os.push_part(Name("path"));
  EXPECT_EQ(os_path.display(), "os.path");
  // Going down to a part extends the path but keeps the same set of imported modules.
  EXPECT_TRUE(same(os_path.module_set(), os.module_set()));
  // The import of a.b.c makes every module on its path count as imported, so a and a.b do, while
  // a.d does not.
  ModuleType ab = ModuleType::new_(Name("a"), {mn("a.b.c")});
  EXPECT_TRUE(ab.is_submodules_imported_directly());
  EXPECT_TRUE(ab.push_part(Name("b")).is_submodules_imported_directly());
  EXPECT_FALSE(ab.push_part(Name("d")).is_submodules_imported_directly());
  // With only a.b imported, a.b itself counts, but a.b.c lies beyond what was imported.
  ModuleType just_ab = ModuleType::new_(Name("a"), {mn("a.b")});
  EXPECT_TRUE(just_ab.push_part(Name("b")).is_submodules_imported_directly());
  EXPECT_FALSE(just_ab.push_part(Name("b")).push_part(Name("c")).is_submodules_imported_directly());
  // With an empty set, even the root does not count.
  EXPECT_FALSE(ModuleType::new_(Name("a"), {}).is_submodules_imported_directly());
  ModuleType x = ModuleType::new_(Name("a"), {mn("a.b"), mn("a.c")});
  ModuleType y = ModuleType::new_(Name("a"), {mn("a.c"), mn("a.b")});
  // The same two modules in another order make a different type, because equality follows the
  // order in which they were added.
  EXPECT_FALSE(x == y);
  // A module that does not start with the root name aborts. The braces and parentheses are escaped
  // because a death test matches its text as a regular expression.
  EXPECT_DEATH(ModuleType::new_(Name("a"), {mn("b.c")}), "a \\{ModuleName\\(\"b.c\"\\)\\}");
}

} // namespace
} // namespace torvane
