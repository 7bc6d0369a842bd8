// Function kinds and identities, classes and class types, class field facts, dataclass
// keywords, read-only reasons, standard classes, known classes, implicit globals, typing-stub
// aliases, deprecations and keyword calls.

#include "python_parser/parser.h"
#include "types/class_fields.h"
#include "types/globals.h"
#include "types/identity.h"
#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/stdlib.h"
#include "types/testing/world.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace torvane {
namespace {

using testing::TestFacts;
using testing::with_test_facts;
using testing::World;

// Makes a module that has a name and a path but no source text. An empty `path` becomes the full
// dotted name plus ".py", so "sqlalchemy.orm" gives "sqlalchemy.orm.py". A caller passes its own
// path when two modules must share a name and still be different modules.
Module module_named(std::string_view name, std::string_view path = {}) {
  std::string p = path.empty() ? std::string(name) + ".py" : std::string(path);
  return module_without_text(ModuleName::from_str(name), ModulePath::filesystem(p));
}

// Builds a definition identity without parsing anything. `index` serves twice: as the definition
// index and as the start of the one-character name range, so 7 gives index 7 and range 7..8. With
// `cls` set, the nesting context becomes a class scope whose range 0..1 is a filler; the class
// itself travels separately as the second part of the identity.
Arc<FuncDefId> def_id(std::string_view module, std::string_view name, uint32_t index = 0,
                      std::optional<Class> cls = std::nullopt, std::string_view path = {}) {
  NestingContext ctx =
      cls ? NestingContext::class_(ShortIdentifier{TextRange{0, 1}}, NestingContext::toplevel())
          : NestingContext::toplevel();
  return Arc<FuncDefId>::make(
      QName(Identifier{Name(name), TextRange{index, index + 1}}, ctx, module_named(module, path)),
      std::move(cls), FuncDefIndex{index});
}

// Uses index 0, no class and the default path, so it classifies a top-level function by module and
// name alone.
FunctionKind::Kind kind_of(std::string_view module, std::string_view name) {
  return FunctionKind::from_definition(def_id(module, name)).kind();
}

// Starts a fresh `Hasher` on each call, so two results can be compared directly: equal values must
// give equal hashes.
template <class T> uint64_t hash_of(const T &v) {
  Hasher h;
  hash_into(h, v);
  return h.finish64();
}

// Function kinds.

TEST(FunctionKinds, RecognisedDefinitions) {
  using K = FunctionKind::Kind;
  // Each row gives a defining module, a function name and the expected kind. The module has to
  // match in full: "typing.cast" is recognised, while "mypkg.typing.cast" stays `Def`. Some
  // functions are recognised only where they are really defined, so "numba.jit" is `Def` and
  // "numba.core.decorators.jit" is `NumbaJit`.
  struct Row {
    const char *module, *name;
    K kind;
  };
  for (const Row &r : std::vector<Row>{
           {"builtins", "len", K::Len},
           {"typing_extensions", "cast", K::Cast},
           {"typing", "cast", K::Cast},
           {"mypkg.typing", "cast", K::Def},
           {"numba", "jit", K::Def},
           {"numba.core.decorators", "jit", K::NumbaJit},
           {"attrs", "fields", K::AttrsFields},
           {"attr", "fields", K::AttrsFields},
           {"dataclasses", "replace", K::DataclassReplace},
           {"copy", "replace", K::CopyReplace},
           {"sqlalchemy.orm", "mapped_column", K::SqlAlchemyMappedColumn},
           {"sqlalchemy.orm._orm_constructors", "mapped_column", K::SqlAlchemyMappedColumn},
           {"sqlalchemy.orm.properties", "mapped_column", K::Def},
           {"dimkits", "assert_shape", K::AssertShape},
           {"abc", "abstractmethod", K::AbstractMethod},
           {"typing", "dataclass_transform", K::DataclassTransform},
           {"mypkg", "dataclass_transform", K::Def},
           // The draft transform older stubs define for themselves, in any module.
           {"attr", "__dataclass_transform__", K::DataclassTransform},
           {"mypkg.models", "__dataclass_transform__", K::DataclassTransform},
       }) {
    // A non-fatal check, with the qualified name printed, lets one run report every failing row.
    EXPECT_EQ(kind_of(r.module, r.name), r.kind) << r.module << "." << r.name;
  }
  // A method named like a recognised function is an ordinary definition.
  World w;
  // Passing this class turns `builtins.len` into a method of `C`; module, name and index alone
  // would have matched `Len`.
  Class c = w.cls("builtins", "C");
  EXPECT_EQ(FunctionKind::from_definition(def_id("builtins", "len", 3, c)).kind(), K::Def);
}

TEST(FunctionKinds, RecognisedDefinitionKeepsItsDef) {
  // The definition a recognised function was made from stays reachable; the kind still
  // compares and hashes as the bare kind does.
  FunctionKind len = FunctionKind::from_definition(def_id("builtins", "len", 7));
  // Fatal on purpose, because the next line dereferences the pointer.
  ASSERT_NE(len.recognised_def_id(), nullptr);
  EXPECT_EQ(len.recognised_def_id()->def_index.value, 7u);
  // The two accessors do not overlap: a recognised kind answers null here even though it holds a
  // definition.
  EXPECT_EQ(len.def_id(), nullptr);
  FunctionKind bare(FunctionKind::Kind::Len);
  // A kind built from the enumerator alone has no definition to return, so callers must be ready
  // for null.
  EXPECT_EQ(bare.recognised_def_id(), nullptr);
  // The stored definition takes no part in equality, order or hash. Index 7, index 9 and no
  // definition at all count as the same `Len`; if the definition were included, a bare kind could
  // no longer be used to test for a recognised function.
  EXPECT_EQ(len, bare);
  EXPECT_EQ(compare(len, bare), 0);
  EXPECT_EQ(hash_of(len), hash_of(bare));
  EXPECT_EQ(len, FunctionKind::from_definition(def_id("builtins", "len", 9)));
  // Copies share the definition and release it once.
  FunctionKind copy = len;
  // `copy` is given up here and not read again; `len` keeps its own hold on the definition.
  FunctionKind moved = std::move(copy);
  EXPECT_EQ(moved.recognised_def_id(), len.recognised_def_id());
  EXPECT_EQ(FunctionKind::from_definition(def_id("attrs", "__dataclass_transform__", 2))
                .recognised_def_id()
                ->def_index.value,
            2u);
  // An ordinary definition answers through `def_id` only.
  FunctionKind f = FunctionKind::from_definition(def_id("main", "f", 3));
  EXPECT_EQ(f.recognised_def_id(), nullptr);
  EXPECT_NE(f.def_id(), nullptr);
}

TEST(FunctionKinds, NamesModulesAndFormats) {
  // Names are formatted as seen from this module. The module prefix is dropped when the function
  // belongs to the viewing module and kept otherwise.
  ModuleName here = ModuleName::from_str("main");
  // A recognised function reports one canonical module instead of the one it was defined in:
  // `typing_extensions.cast` appears as "typing.cast" and loses its prefix when viewed from
  // `typing`.
  FunctionKind cast = FunctionKind::from_definition(def_id("typing_extensions", "cast"));
  EXPECT_EQ(cast.format(here), "typing.cast");
  EXPECT_EQ(cast.format(ModuleName::from_str("typing")), "cast");
  EXPECT_EQ(cast.module_name(), ModuleName::from_str("typing"));
  // The same mapping shortens `numba.core.decorators` to `numba`, and below it folds `attrs` into
  // `attr`.
  FunctionKind jit = FunctionKind::from_definition(def_id("numba.core.decorators", "jit"));
  EXPECT_EQ(jit.module_name(), ModuleName::from_str("numba"));
  EXPECT_EQ(jit.format(here), "numba.jit");
  EXPECT_EQ(FunctionKind::from_definition(def_id("attrs", "fields")).module_name(),
            ModuleName::from_str("attr"));
  // A builtin is printed without a prefix although the viewing module is `main`.
  EXPECT_EQ(FunctionKind(FunctionKind::Kind::IsInstance).format(here), "isinstance");
  EXPECT_EQ(FunctionKind::single_dispatch_register(Type::none()).format(here),
            "functools.register");

  // Unlike `cast`, this kind keeps the module it was defined in and can still produce a function
  // symbol.
  FunctionKind mc = FunctionKind::from_definition(def_id("sqlalchemy.orm", "mapped_column", 4));
  EXPECT_EQ(mc.function_name().view(), "mapped_column");
  EXPECT_EQ(mc.module_name(), ModuleName::from_str("sqlalchemy.orm"));
  EXPECT_TRUE(mc.to_func_symbol().has_value());
  EXPECT_EQ(FunctionKind::from_definition(def_id("dataclasses", "replace")).function_name().view(),
            "replace");
  EXPECT_EQ(FunctionKind::from_definition(def_id("copy", "replace")).function_name().view(),
            "replace");

  World w;
  Class job = w.cls("jobs", "Job");
  FunctionKind run = FunctionKind::from_definition(def_id("jobs", "run", 2, job));
  // The class name stays in both forms; only the module prefix depends on the viewer, giving
  // "Job.run" inside `jobs` and "jobs.Job.run" elsewhere.
  EXPECT_EQ(run.format(ModuleName::from_str("jobs")), "Job.run");
  EXPECT_EQ(run.format(here), "jobs.Job.run");
  Class handler = w.cls("events", "Handler");
  FunctionKind cb = FunctionKind::callback_protocol(ClassType(handler));
  // A callback protocol has no function name of its own, so it is shown as the `__call__` of its
  // class.
  EXPECT_EQ(cb.format(here), "events.Handler.__call__");
  // An empty module name must not leave a leading dot.
  EXPECT_EQ(FunctionKind::from_definition(def_id("", "f")).format(here), "f");
  EXPECT_EQ(FunctionKind::from_definition(def_id("main", "f")).format(here), "f");
}

// Only some kinds map back to a symbol. `cast`, callback protocols and the single-dispatch
// register give none, so callers have to check the optional first.
TEST(FunctionKinds, FuncSymbols) {
  World w;
  EXPECT_FALSE(FunctionKind::from_definition(def_id("typing", "cast")).to_func_symbol());
  EXPECT_FALSE(FunctionKind::callback_protocol(ClassType(w.cls("m", "P"))).to_func_symbol());
  EXPECT_FALSE(FunctionKind::single_dispatch_register(Type::none()).to_func_symbol());
  Class job = w.cls("jobs", "Job");
  // For a method the symbol carries the module, the owning class and the bare name "run", not
  // "Job.run".
  auto sym = FunctionKind::from_definition(def_id("jobs", "run", 2, job)).to_func_symbol();
  ASSERT_TRUE(sym);
  EXPECT_EQ(sym->module.name(), ModuleName::from_str("jobs"));
  EXPECT_EQ(sym->cls, job);
  EXPECT_EQ(sym->name.view(), "run");
}

TEST(FunctionKinds, EqualityAndOrder) {
  // Both identities have module `m` and index 7, so the differing names "f" and "renamed" do not
  // separate them. Index 8 does, even with the same name.
  FunctionKind a = FunctionKind::def(def_id("m", "f", 7));
  FunctionKind b = FunctionKind::def(def_id("m", "renamed", 7));
  EXPECT_EQ(a, b);
  EXPECT_EQ(hash_of(a), hash_of(b));
  EXPECT_NE(a, FunctionKind::def(def_id("m", "f", 8)));

  auto def = Arc<ShapeDslDefinition>::make(Name("s"));
  auto fn = Arc<ShapeDslFunction>::make(def);
  // Only the second kind gets a non-empty closure. Since `s1` and `s2` still compare equal, the
  // closure is left out of the comparison.
  ShapeDslClosure calls;
  calls.functions.push_back(fn);
  FunctionKind s1 = FunctionKind::shape_dsl(def_id("m", "s", 1), fn, Arc<ShapeDslClosure>::make());
  FunctionKind s2 = FunctionKind::shape_dsl(def_id("m", "s", 1), fn,
                                            Arc<ShapeDslClosure>::make(std::move(calls)));
  EXPECT_EQ(s1, s2);

  // Two ends of the kind order. Kinds that carry data, such as `a` and `s1`, must sort between
  // them in the same way as bare enumerators do.
  FunctionKind first(FunctionKind::Kind::IsInstance);
  FunctionKind last =
      FunctionKind::sql_alchemy_mapped_column(def_id("sqlalchemy.orm", "mapped_column"));
  for (const FunctionKind &k : {FunctionKind(FunctionKind::Kind::Len), a, s1,
                                FunctionKind(FunctionKind::Kind::DefinesAssertShape)}) {
    EXPECT_LT(compare(first, k), 0);
    EXPECT_LT(compare(k, last), 0);
  }
}

// Function definition identities.

TEST(FuncDefIds, EqualityOrderAndTopLevelNames) {
  World w;
  Class c = w.cls("m", "C");
  // Equality and hash look at the module and the index. The name ("f" or "g") and the owning class
  // are ignored, so an index has to be unique within its module.
  EXPECT_EQ(*def_id("m", "f", 3), *def_id("m", "g", 3, c));
  EXPECT_EQ(hash_of(*def_id("m", "f", 3)), hash_of(*def_id("m", "g", 3, c)));
  EXPECT_NE(*def_id("m", "f", 3), *def_id("m", "f", 4));
  // The same module name at another path is a different module, and that alone separates the two
  // identities.
  EXPECT_NE(*def_id("m", "f", 3), *def_id("m", "f", 3, std::nullopt, "other/m.py"));
  // The module is compared before the index: index 9 in `a` sorts ahead of index 1 in `b`.
  EXPECT_LT(compare(*def_id("a", "f", 9), *def_id("b", "f", 1)), 0);

  // The match needs the exact module and no owning class. It does not treat `typing_extensions` as
  // `typing`, unlike `FunctionKind::from_definition`, so a caller that wants both must ask for
  // both.
  EXPECT_TRUE(def_id("typing", "cast")->has_toplevel_qname("typing", "cast"));
  EXPECT_FALSE(
      def_id("typing", "cast", 0, w.cls("typing", "K"))->has_toplevel_qname("typing", "cast"));
  EXPECT_FALSE(def_id("typing_extensions", "cast")->has_toplevel_qname("typing", "cast"));

  Module m = module_named("m");
  // A symbol, in contrast to a definition identity, does count the class: the same module and name
  // with a class is another symbol, and the one without a class sorts first.
  FuncSymbol plain(m, std::nullopt, Name("f"));
  FuncSymbol method(m, c, Name("f"));
  EXPECT_NE(plain, method);
  EXPECT_LT(compare(plain, method), 0);
}

// Classes and class types.

TEST(Classes, Identities) {
  World w;
  // Each call to `cls` makes a new definition, so tests that need one class in several places must
  // keep and copy the returned value.
  Class a1 = w.cls("m", "A");
  Class a2 = w.cls("m", "A");
  EXPECT_NE(a1, a2) << "two definitions of one name";
  Class copy = a1;
  EXPECT_EQ(copy, a1);
  EXPECT_EQ(compare(copy, a1), 0);
  EXPECT_EQ(hash_of(copy), hash_of(a1));

  // Builds a class from scratch with everything fixed except module, path and index. Two separate
  // results can therefore be equal only through their contents, not through a shared definition.
  auto make = [&](std::string_view module, std::string_view path, uint32_t index) {
    return Class::new_(ClassDefIndex{index}, Identifier{Name("X"), TextRange{0, 1}},
                       NestingContext::toplevel(), module_named(module, path),
                       PrecomputedTParams::not_generic(), false, std::nullopt);
  };
  // With index 5 throughout, a change of module name or of path is enough to make the classes
  // unequal.
  EXPECT_EQ(make("m", "m.py", 5), make("m", "m.py", 5));
  EXPECT_NE(make("m", "m.py", 5), make("n", "m.py", 5));
  EXPECT_NE(make("m", "m.py", 5), make("m", "other/m.py", 5));
  EXPECT_EQ(display_string(a1), "class A: ...\n");
}

TEST(Classes, KnownClassesOnlyAtTopLevel) {
  // The range 0..8 covers the eight letters of "property". Known classes are found by module and
  // name, with the extra condition that the class sits at the top level.
  Class top = Class::new_(ClassDefIndex{1}, Identifier{Name("property"), TextRange{0, 8}},
                          NestingContext::toplevel(), module_named("builtins"),
                          PrecomputedTParams::not_generic(), false, std::nullopt);
  // The same name in the same module, but inside a function. Treating it as the builtin would give
  // a user's local class the special behaviour of `property`.
  Class nested = Class::new_(
      ClassDefIndex{2}, Identifier{Name("property"), TextRange{20, 28}},
      NestingContext::function(ShortIdentifier{TextRange{4, 5}}, NestingContext::toplevel()),
      module_named("builtins"), PrecomputedTParams::not_generic(), false, std::nullopt);
  EXPECT_TRUE(top.known_class().has_value());
  EXPECT_FALSE(nested.known_class().has_value());
}

TEST(Classes, ClassTypeOperations) {
  World w;
  Type list_int = w.list(w.int_());
  // A reference into `list_int`, which has to stay alive while `ct` is used.
  const ClassType &ct = list_int.get<TypeKind::ClassType>();
  ClassType same = ct.substitute_with(Substitution());
  // An empty substitution hands back the very same argument pair, not an equal rebuilt one, so
  // substituting where nothing changes costs no new arguments.
  EXPECT_TRUE(same.targs().shares_pair_with(ct.targs()));
  ClassType plain(w.cls("m", "P"));
  EXPECT_TRUE(plain.substitute_with(Substitution()).targs().empty());
  // Works on a temporary copy because `ct` is a const reference into `list_int`.
  Class cls = ClassType(ct).into_class_object();
  EXPECT_EQ(cls.name().view(), "list");

  // The facts are set twice, first {int, str} and then {float, str}. Only the second set remains;
  // a merge would have kept `int` as well.
  ClassType with = with_test_facts(with_test_facts(ClassType(plain), {w.int_(), w.str()}),
                                   {w.float_(), w.str()});
  EXPECT_EQ(*with.library_facts(), TestFacts({w.float_(), w.str()})) << "replaced, not merged";
}

// Library facts: the type arguments come first in a walk, then the facts' types; facts order
// after their absence, by library, then by contents; a substitution reaches into them and
// copies them first when shared.
TEST(Classes, LibraryFactsOfAClassType) {
  World w;
  Quantified t = w.tparam("T");
  Class c = w.cls("m", "C", {t});
  ClassType plain = w.instance(c, {w.bool_()}).take<TypeKind::ClassType>();
  // `bool` is the type argument, while `int` and `T` live in the facts. The walk below must
  // therefore yield `bool`, `int`, `T` in that order.
  ClassType with = with_test_facts(plain, {w.int_(), t.to_type()});
  std::vector<Type> seen;
  with.recurse([&](const Type &x) { seen.push_back(x); });
  EXPECT_EQ(seen, (std::vector<Type>{w.bool_(), w.int_(), t.to_type()}));

  EXPECT_FALSE(plain == with);
  EXPECT_LT(compare(plain, with), 0);
  EXPECT_EQ(with, with_test_facts(plain, {w.int_(), t.to_type()}));
  // The contents are identical, so the library name alone makes these two unequal.
  EXPECT_FALSE(with == with_test_facts(plain, {w.int_(), t.to_type()}, "other"));
  EXPECT_LT(
      compare(with_test_facts(plain, {w.str()}, "a"), with_test_facts(plain, {w.int_()}, "b")), 0)
      << "the library decides before the contents";
  // `type_eq` has to look into the facts too; otherwise two types differing only in `T` against
  // `str` would pass as equal.
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(with, with_test_facts(plain, {w.int_(), t.to_type()}), ctx));
  EXPECT_FALSE(type_eq(with, with_test_facts(plain, {w.int_(), w.str()}), ctx));

  const Type str = w.str(); // the substitution holds its types by pointer
  // Maps `T` to `str`, so the facts {int, T} become {int, str} in the result while `with` keeps
  // {int, T}. Changing the record in place would alter every other type that shares it.
  Substitution s;
  s.insert(t, str);
  ClassType substituted = with.substitute_with(s);
  EXPECT_EQ(*substituted.library_facts(), TestFacts({w.int_(), w.str()}));
  EXPECT_EQ(*with.library_facts(), TestFacts({w.int_(), t.to_type()})) << "the shared record kept";
}

TEST(Classes, DeprecationMakesIdentitiesTypeUnequal) {
  World w;
  Class a = w.cls("m", "A");
  // Rebuilds class `A` with its index and qualified name unchanged, so the deprecation message is
  // the only thing that varies between results.
  auto with = [&](std::optional<std::string> msg) {
    return Class(Arc<ClassDef>::make(a.index(), a.qname(), false, Deprecation{std::move(msg)},
                                     PrecomputedTParams::not_generic(), std::nullopt));
  };
  // `==` answers whether this is the same class and ignores the message; `type_eq` also compares
  // the message. "x" and "y" are thus equal by the first test and unequal by the second.
  EXPECT_EQ(with("x"), with("y"));
  EXPECT_FALSE(type_eq(with("x"), with("y")));
  EXPECT_TRUE(type_eq(with("x"), with("x")));
  EXPECT_TRUE(type_eq(with(std::nullopt), with(std::nullopt)));
}

// Class field facts.

TEST(ClassFieldFacts, Queries) {
  ClassFields fields;
  ClassFieldProperties plain;
  plain.definition_range = TextRange{10, 11};
  plain.is_annotated = true;
  ClassFieldProperties attrs_value;
  attrs_value.definition_range = TextRange{20, 21};
  // Facts left at their defaults still mark the field as an attrs field; what counts is that the
  // optional is set.
  attrs_value.attrs = AttrsFieldFacts{};
  ClassFieldProperties attrs_decorated;
  // As the queries below show, the values mean in order: the default comes from a decorator, the
  // default is attrs' "nothing", the specifier honours the type, and the range of the converter
  // decorator method.
  attrs_decorated.attrs = AttrsFieldFacts{true, false, true, TextRange{40, 50}};
  ClassFieldProperties nothing;
  nothing.attrs = AttrsFieldFacts{false, true, false, std::nullopt};
  // `django_queryset_only` has three states: false, true and not recorded. `method` leaves it
  // unset to cover the third.
  ClassFieldProperties qs_false, qs_true, method;
  qs_false.django_queryset_only = false;
  qs_true.django_queryset_only = true;
  // Recorded facts other than attrs do not make a field an attrs field.
  method.is_method = true;
  method.value_range = TextRange{60, 70};
  fields.insert(Name("x"), plain);
  fields.insert(Name("y"), attrs_value);
  fields.insert(Name("z"), attrs_decorated);
  fields.insert(Name("n"), nothing);
  fields.insert(Name("m1"), qs_false);
  fields.insert(Name("m2"), qs_true);
  fields.insert(Name("m3"), method);

  EXPECT_TRUE(fields.contains("x"));
  // Indexes follow insertion: "x" is 0 and "m3", the last of seven, is 6.
  EXPECT_EQ(fields.get_index_of("x"), 0u);
  EXPECT_EQ(fields.get_index_of("m3"), fields.size() - 1);
  EXPECT_EQ(fields.field_decl_range("y"), (TextRange{20, 21}));
  EXPECT_TRUE(fields.is_field_annotated("x"));
  EXPECT_FALSE(fields.is_field_annotated("y"));

  EXPECT_TRUE(fields.is_attrs_field_specifier("y"));
  EXPECT_FALSE(fields.default_is_attrs_decorator("y"));
  EXPECT_FALSE(fields.default_is_attrs_nothing("y"));
  EXPECT_TRUE(fields.default_is_attrs_decorator("z"));
  EXPECT_TRUE(fields.attrs_specifier_honors_type("z"));
  EXPECT_EQ(fields.attrs_converter_decorator_method_range("z"), (TextRange{40, 50}));
  EXPECT_TRUE(fields.default_is_attrs_nothing("n"));

  // "x" has no special facts and "m3" has facts of another sort. Both must answer the attrs
  // queries as if attrs were not involved.
  for (std::string_view name : {"x", "m3"}) {
    EXPECT_FALSE(fields.is_attrs_field_specifier(name));
    EXPECT_FALSE(fields.default_is_attrs_decorator(name));
    EXPECT_FALSE(fields.default_is_attrs_nothing(name));
    EXPECT_FALSE(fields.attrs_specifier_honors_type(name));
    EXPECT_FALSE(fields.attrs_converter_decorator_method_range(name));
  }
  EXPECT_FALSE(fields.django_queryset_only("m3").has_value());
  // Comparing the optional with `false` passes only if a value is present, so this tells a
  // recorded false from the unset state of "m3".
  EXPECT_EQ(fields.django_queryset_only("m1"), false);
  EXPECT_EQ(fields.django_queryset_only("m2"), true);

  // A name the class does not define.
  EXPECT_FALSE(fields.contains("missing"));
  // This tests whether the optional is empty, not whether the index is zero; index 0 is a valid
  // answer, as for "x".
  EXPECT_FALSE(fields.get_index_of("missing"));
  EXPECT_FALSE(fields.field_decl_range("missing"));
  EXPECT_FALSE(fields.is_field_annotated("missing"));
  EXPECT_FALSE(fields.django_queryset_only("missing"));
  EXPECT_FALSE(fields.is_attrs_field_specifier("missing"));
  EXPECT_FALSE(fields.default_is_attrs_decorator("missing"));
  EXPECT_FALSE(fields.default_is_attrs_nothing("missing"));
  EXPECT_FALSE(fields.attrs_specifier_honors_type("missing"));
  EXPECT_FALSE(fields.attrs_converter_decorator_method_range("missing"));

  // Iteration must keep insertion order. "z" comes before "n" here, so a container sorted by name
  // would fail.
  std::vector<std::string> order;
  for (const auto &e : fields) order.emplace_back(e.key.view());
  EXPECT_EQ(order, (std::vector<std::string>{"x", "y", "z", "n", "m1", "m2", "m3"}));
  ClassFields copy = fields;
  EXPECT_EQ(copy, fields);
}

// Dataclass keywords.

TEST(DataclassKeywordsFromMap, Defaults) {
  // Every default is set to the opposite of what an empty metadata map gives, so values taken from
  // `md` can be told from built-in ones.
  DataclassTransformMetadata md;
  md.eq_default = false;
  md.order_default = true;
  md.kw_only_default = true;
  md.frozen_default = true;
  // With no keywords passed, `eq`, `order`, `kw_only` and `frozen` come from `md`, while `init`
  // and `match_args` are true without it.
  DataclassKeywords k = DataclassKeywords::from_type_map(TypeMap(), md, true);
  EXPECT_TRUE(k.init);
  EXPECT_TRUE(k.match_args);
  EXPECT_TRUE(k.order);
  EXPECT_TRUE(k.frozen);
  EXPECT_TRUE(k.kw_only);
  EXPECT_FALSE(k.eq);
  EXPECT_FALSE(k.unsafe_hash || k.slots || k.extra || k.attrs_setattr_frozen);
  EXPECT_TRUE(k.strict);
  // No value means the keyword was not given, which differs from an explicit false.
  EXPECT_FALSE(k.auto_attribs.has_value());
}

TEST(DataclassKeywordsFromMap, CmpAndUndecidedValues) {
  World w;
  DataclassTransformMetadata md;
  TypeMap m1;
  // `cmp=False` wins over `eq=True`: both `eq` and `order` end up false.
  m1.insert(Name("cmp"), World::lit_bool(false));
  m1.insert(Name("eq"), World::lit_bool(true));
  DataclassKeywords k1 = DataclassKeywords::from_type_map(m1, md, false);
  EXPECT_FALSE(k1.eq);
  EXPECT_FALSE(k1.order);

  TypeMap m2;
  // `cmp=None` counts as not given, so `eq` and `order` are read from their own keywords. The
  // metadata defaults are `eq` true and `order` false, so the results false and true can only come
  // from the map.
  m2.insert(Name("cmp"), Type::none());
  m2.insert(Name("eq"), World::lit_bool(false));
  m2.insert(Name("order"), World::lit_bool(true));
  DataclassKeywords k2 = DataclassKeywords::from_type_map(m2, md, false);
  EXPECT_FALSE(k2.eq);
  EXPECT_TRUE(k2.order);

  TypeMap m3;
  // The type `bool` says nothing about which value was passed, so `frozen` falls back to the
  // metadata default. Only a literal decides.
  m3.insert(Name("frozen"), w.bool_());
  m3.insert(Name("auto_attribs"), World::lit_bool(false));
  // Set after `k1` and `k2` were made, so this default affects `k3` alone.
  md.frozen_default = true;
  DataclassKeywords k3 = DataclassKeywords::from_type_map(m3, md, false);
  EXPECT_TRUE(k3.frozen) << "a bool value is undecided";
  EXPECT_EQ(k3.auto_attribs, false);
}

TEST(DataclassKeywordsFromMap, TransformMetadata) {
  World w;
  // An empty map leaves `eq` as the only default that is true.
  DataclassTransformMetadata none = DataclassTransformMetadata::from_type_map(TypeMap());
  EXPECT_TRUE(none.eq_default);
  EXPECT_FALSE(none.order_default || none.kw_only_default || none.frozen_default);
  EXPECT_TRUE(none.field_specifiers.empty());

  Type field = World::fn({}, w.int_(), "field");
  Type cls_obj = w.cls("m", "Field").to_type();
  TypeMap m;
  // The tuple holds a function, an `int` instance and a class object. The instance is not a callee
  // that can be named, so it is skipped and the other two keep their order.
  m.insert(Name("field_specifiers"), World::tuple({field, w.int_(), cls_obj}));
  m.insert(Name("frozen_default"), World::lit_bool(true));
  DataclassTransformMetadata md = DataclassTransformMetadata::from_type_map(m);
  EXPECT_TRUE(md.frozen_default);
  // Fatal on failure, since the next lines index the vector.
  ASSERT_EQ(md.field_specifiers.size(), 2u);
  EXPECT_EQ(md.field_specifiers[0].kind(), CalleeKind::Kind::Function);
  EXPECT_EQ(md.field_specifiers[1].kind(), CalleeKind::Kind::Class);

  TypeMap list;
  // Specifiers are read only from a tuple of known elements. A list, or the unbounded tuple below,
  // does not say which entries exist and gives an empty result instead of an error.
  list.insert(Name("field_specifiers"), w.list(field));
  EXPECT_TRUE(DataclassTransformMetadata::from_type_map(list).field_specifiers.empty());
  TypeMap unbounded;
  unbounded.insert(Name("field_specifiers"), World::tuple_of(field));
  EXPECT_TRUE(DataclassTransformMetadata::from_type_map(unbounded).field_specifiers.empty());

  // The draft name of the list, and the final name winning when both are given.
  TypeMap draft;
  draft.insert(Name("field_descriptors"), World::tuple({field}));
  ASSERT_EQ(DataclassTransformMetadata::from_type_map(draft).field_specifiers.size(), 1u);
  // The final name wins even with an empty tuple: one specifier from the draft name becomes none,
  // so the two lists are not merged.
  draft.insert(Name("field_specifiers"), World::tuple({}));
  EXPECT_TRUE(DataclassTransformMetadata::from_type_map(draft).field_specifiers.empty());
}

TEST(DataclassKeywordsFromMap, StringsAndOrder) {
  World w;
  TypeMap m;
  m.insert(Name("alias"), World::lit(std::string("x")));
  // A plain `str` type has no known text, so `get_string` answers it like a missing key; only a
  // string literal gives a value.
  m.insert(Name("other"), w.str());
  EXPECT_EQ(m.get_string("alias"), "x");
  EXPECT_FALSE(m.get_string("other"));
  EXPECT_FALSE(m.get_string("missing"));
  // Both maps hold the same two entries, `x` and `y`, inserted in opposite orders. Equality
  // includes the order.
  TypeMap a, b;
  a.insert(Name("x"), w.int_());
  a.insert(Name("y"), w.str());
  b.insert(Name("y"), w.str());
  b.insert(Name("x"), w.int_());
  EXPECT_NE(a, b);
}

// Read-only reasons.

TEST(ReadOnlyReasons, Messages) {
  using K = ReadOnlyReason::Kind;
  // The presence of an initial value is part of the reason, not just of its text, so the two
  // `Final` reasons must not compare equal.
  EXPECT_NE(ReadOnlyReason::final_(HasInitialValue::Yes),
            ReadOnlyReason::final_(HasInitialValue::No));
  // `Final` goes through a factory because it carries an extra value; the other kinds convert
  // straight from the enumerator. The messages are compared word for word, so a change of wording
  // has to be made here as well.
  struct Row {
    ReadOnlyReason r;
    const char *message;
  };
  for (const Row &row : std::vector<Row>{
           {ReadOnlyReason::final_(HasInitialValue::Yes),
            "This field is marked as Final, and an initial value is provided"},
           {ReadOnlyReason::final_(HasInitialValue::No), "This field is marked as Final"},
           {K::ReadOnlyQualifier, "This field is marked as ReadOnly"},
           {K::FrozenDataclass, "This field is a frozen dataclass member"},
           {K::AttrsFrozen, "This field is frozen by attrs `on_setattr=setters.frozen`"},
           {K::NamedTuple, "This field is a NamedTuple member"},
           {K::ClassVar, "A ClassVar may not be mutated from an instance of the class"},
           {K::ClassObjectInitializedOnBody,
            "A class object initialized in the class body is considered read-only"},
           {K::Super, "A field accessed through `super()` is considered read-only"},
           {K::PydanticFrozen, "This field belongs to a frozen Pydantic model"},
           {K::PydanticFrozenField, "This field is marked as frozen by Pydantic"},
           {K::EnumMemberValue, "An enum member's value may not be modified"},
           {K::Getattr, "This field is only accessible through `__getattr__`, and the class has no "
                        "`__setattr__`"},
       }) {
    EXPECT_EQ(row.r.error_message(), row.message);
  }
}

// Standard classes.

struct Stubs {
  // Makes the classes that the fake lookups return, so they belong to this `Stubs` object's world.
  World w;
  // Number of type parameters per class, keyed by bare name without the module. A test can change
  // an entry before calling `build` to imitate a stub of the wrong shape. Names in neither this
  // table nor `plain_generic` become classes without parameters.
  std::map<std::string, size_t> generic = {
      {"slice", 3},
      {"BaseExceptionGroup", 1},
      {"ExceptionGroup", 1},
      {"list", 1},
      {"dict", 2},
      {"partial", 1},
      {"deque", 1},
      {"frozenset", 1},
      {"dict_items", 2},
      {"dict_keys", 2},
      {"dict_values", 2},
      {"set", 1},
      {"tuple", 1},
      {"enumerate", 1},
      {"Iterable", 1},
      {"Iterator", 1},
      {"AsyncIterable", 1},
      {"AsyncIterator", 1},
      {"MutableSequence", 1},
      {"Sequence", 1},
      {"Generator", 3},
      {"AsyncGenerator", 2},
      {"Awaitable", 1},
      {"Coroutine", 3},
      {"Mapping", 2},
  };
  // Classes whose only parameter has this default (none: no default).
  std::map<std::string, std::optional<Type>> plain_generic;
  // Records each class lookup as a module and name pair. It is never cleared, so a second `build`
  // on the same object adds to the first one's entries.
  std::set<std::pair<std::string, std::string>> asked;
  // The special forms that the stubs are to contain. Empty by default, so every special form
  // lookup then finds nothing.
  std::set<std::pair<std::string, std::string>> forms;

  // Creates a `Stdlib` from two callbacks in place of real stubs. The class callback succeeds for
  // every name it is asked for; a class absent from the result was therefore left out by the
  // version rules, not by a failed lookup.
  Stdlib build(PythonVersion v, bool bootstrapping = false) {
    return Stdlib::new_with_bootstrapping(
        bootstrapping, v,
        [&](ModuleName m, const Name &n) -> std::optional<std::pair<Class, Arc<TParams>>> {
          std::string name(n.view());
          asked.insert({std::string(m.as_str()), name});
          std::vector<Quantified> ps;
          if (auto it = generic.find(name); it != generic.end()) {
            // Parameters are named by position, so "slice" with 3 gets T0, T1 and T2. The
            // `generic` table is searched first and wins if a name is in both.
            for (size_t i = 0; i < it->second; ++i) ps.push_back(w.tparam(fmt::format("T{}", i)));
          } else if (auto p = plain_generic.find(name); p != plain_generic.end()) {
            Quantified q = w.tparam("T");
            q.default_ty = p->second;
            ps.push_back(q);
          }
          // A class without parameters gets a default-constructed list rather than one made from
          // an empty vector.
          Arc<TParams> list = ps.empty() ? Arc<TParams>() : TParams::make(ps);
          return std::make_pair(w.cls(m.as_str(), name, ps), list);
        },
        [&](ModuleName m, const Name &n) -> std::optional<std::pair<Module, TextRange>> {
          // Only listed pairs are found, matched on module and name together. The range 1..2
          // returned below is a filler.
          if (!forms.count({std::string(m.as_str()), std::string(n.view())})) return std::nullopt;
          return std::make_pair(w.module(m.as_str()), TextRange{1, 2});
        });
  }
  bool was_asked(std::string_view m, std::string_view c) const {
    return asked.count({std::string(m), std::string(c)}) > 0;
  }
};

TEST(StandardClasses, Python39) {
  Stubs s;
  Stdlib lib = s.build(PythonVersion{3, 9, 0});
  // Exception groups and the union type are not available at 3.9, and the accessors report that
  // with an empty result, not a failure.
  EXPECT_FALSE(lib.base_exception_group(Type::none()));
  EXPECT_FALSE(lib.exception_group(Type::none()));
  EXPECT_EQ(lib.union_type(), nullptr);
  // The class of `None` comes from `_typeshed` here and from `types` at 3.10, as the next test
  // shows.
  EXPECT_EQ(lib.none_type().cls().module_name(), ModuleName::from_str("_typeshed"));
  // At this version these classes have to be looked up in `typing_extensions`; the record of
  // lookups shows the module that was really asked.
  for (const char *c : {"ParamSpec", "ParamSpecArgs", "ParamSpecKwargs", "TypeVarTuple",
                        "TypeAliasType", "Sentinel"}) {
    EXPECT_TRUE(s.was_asked("typing_extensions", c)) << c;
  }
  EXPECT_FALSE(s.was_asked("builtins", "BaseExceptionGroup")) << "no lookup for an empty row";
}

TEST(StandardClasses, LaterVersions) {
  Stubs s;
  // The three builds share one `Stubs`, whose `asked` set mixes their lookups, so this test checks
  // the results only.
  Stdlib v310 = s.build(PythonVersion{3, 10, 0});
  EXPECT_EQ(v310.none_type().cls().module_name(), ModuleName::from_str("types"));
  EXPECT_NE(v310.union_type(), nullptr);
  EXPECT_EQ(v310.template_(), nullptr);
  Stdlib v314 = s.build(PythonVersion{3, 14, 0});
  EXPECT_NE(v314.template_(), nullptr);
  EXPECT_EQ(v314.sentinel().cls().name().view(), "Sentinel");
  Stdlib v315 = s.build(PythonVersion{3, 15, 0});
  // Both the name and the module change at 3.15: `Sentinel` becomes the lower-case builtin
  // `sentinel`.
  EXPECT_EQ(v315.sentinel().cls().name().view(), "sentinel");
  EXPECT_EQ(v315.sentinel().cls().module_name(), ModuleName::from_str("builtins"));
}

TEST(StandardClasses, WrongShapesAreFatal) {
  // The statement runs in a child process, so the altered stubs are made inside it and do not
  // reach other tests. `dict` with one parameter must stop the program while the `Stdlib` is being
  // built, not at first use.
  EXPECT_DEATH(
      {
        Stubs s;
        s.generic["dict"] = 1;
        s.build(PythonVersion{3, 13, 0});
      },
      "Stdlib class `builtins.dict` is missing or does not have 2 type parameters");
  // `int` gets one parameter without a default. A class used without arguments has nothing to fill
  // it with, so this is fatal too.
  EXPECT_DEATH(
      {
        Stubs s;
        s.plain_generic["int"] = std::nullopt;
        s.build(PythonVersion{3, 13, 0});
      },
      "Stdlib class `builtins.int` is missing or generic");
}

TEST(StandardClasses, PlainClassWithDefaultedParameter) {
  Stubs s;
  // The counterpart of the fatal case: the same single parameter, but with `str` as its default,
  // is accepted.
  s.plain_generic["int"] = s.w.str();
  Stdlib lib = s.build(PythonVersion{3, 13, 0});
  // Fatal on failure, because the next line reads the first argument.
  ASSERT_EQ(lib.int_().targs().size(), 1u);
  EXPECT_EQ(lib.int_().targs().args()[0], s.w.str()) << "the default";
}

TEST(StandardClasses, Placeholder) {
  // The placeholder holds no classes. Asking for a special form gives null, but asking for a class
  // ends the program with its name in the message, so nothing may need a class this early.
  Stdlib p = Stdlib::for_bootstrapping();
  EXPECT_EQ(p.special_form_qname("Literal"), nullptr);
  EXPECT_DEATH(p.int_(), "internal error: entered unreachable code: Stdlib missing class `int` "
                         "while bootstrapping");
  EXPECT_DEATH(p.list(Type::none()), "Stdlib missing class `list` while bootstrapping");
  // Entry 2 is `__cached__`, typed `str`, which needs a class and therefore dies. Entry 1,
  // `__builtins__`, is an implicit `Any` and works without one. Reordering the table would break
  // these positions.
  EXPECT_DEATH(IMPLICIT_GLOBALS[2].type(p, TypeHeap()), "Stdlib missing class `str`");
  EXPECT_EQ(IMPLICIT_GLOBALS[1].type(p, TypeHeap()), Type::any_implicit());
  EXPECT_EQ(ImplicitGlobal::doc(false).type(p, TypeHeap()), Type::none());
}

TEST(StandardClasses, SpecialFormsPreferTyping) {
  Stubs s;
  // "TypeForm" exists only in `typing_extensions`, while "Literal" exists in both modules. The
  // first shows the fallback and the second shows that `typing` is preferred.
  s.forms = {
      {"typing_extensions", "TypeForm"}, {"typing", "Literal"}, {"typing_extensions", "Literal"}};
  Stdlib lib = s.build(PythonVersion{3, 13, 0});
  const QName *tf = lib.special_form_qname("TypeForm");
  ASSERT_NE(tf, nullptr);
  EXPECT_EQ(tf->module_name(), ModuleName::from_str("typing_extensions"));
  const QName *lit = lib.special_form_qname("Literal");
  ASSERT_NE(lit, nullptr);
  EXPECT_EQ(lit->module_name(), ModuleName::from_str("typing"));
  // Neither module offers this form or the next one, and the answer is null instead of a failure.
  EXPECT_EQ(lib.special_form_qname("TypeIs"), nullptr);
  EXPECT_EQ(lib.special_form_qname("Optional"), nullptr);
}

TEST(StandardClasses, ParamSpecComponents) {
  World w;
  // The components of a parameter specification fall back to a tuple of `object` for the
  // positional part and a dict from `str` to `object` for the keywords.
  EXPECT_EQ(w.stdlib().param_spec_args_as_tuple().to_type(),
            w.stdlib().tuple(w.object()).to_type());
  EXPECT_EQ(w.stdlib().param_spec_kwargs_as_dict().to_type(), w.dict(w.str(), w.object()));
}

// Known classes.

TEST(KnownClasses, Lookup) {
  // Turns the enumerator into its number, or nothing when the lookup fails. The expectations below
  // thus pin the numeric values, and renumbering the enumerators means updating them.
  auto num = [](std::string_view m, std::string_view c) -> std::optional<int> {
    auto k = known_class_lookup(m, c);
    if (!k) return std::nullopt;
    return static_cast<int>(*k);
  };
  EXPECT_EQ(num("builtins", "bool"), 0);
  EXPECT_EQ(num("torch.nn.modules.module", "Module"), 178);
  // Class and module names must match exactly: neither "Bool" nor "builtin" is close enough.
  EXPECT_FALSE(num("builtins", "Bool"));
  EXPECT_FALSE(num("builtin", "bool"));
  // A public module and the module that defines the class have separate entries, 113 and 114 here,
  // so code interested in the class must handle both.
  EXPECT_EQ(num("fastapi", "FastAPI"), 113);
  EXPECT_EQ(num("fastapi.applications", "FastAPI"), 114);
  EXPECT_EQ(num("sqlalchemy.orm", "Mapped"), 164);
  EXPECT_EQ(num("sqlalchemy.orm.base", "Mapped"), 165);
  EXPECT_EQ(num("attr", "_Nothing"), 92);
  EXPECT_EQ(num("attrs", "_Nothing"), 93);
  // One class name in different modules gives different known classes; the name alone never
  // identifies one.
  EXPECT_EQ(num("functools", "cached_property"), 56);
  EXPECT_EQ(num("cached_property", "cached_property"), 94);
  EXPECT_EQ(num("brask", "cached_property"), 97);
  EXPECT_EQ(num("builtins", "property"), 15);
  EXPECT_EQ(num("enum", "property"), 51);
  // Makes sure the `typing` entry exists, so the inequality on the next line does not pass merely
  // because that lookup came back empty.
  EXPECT_TRUE(num("typing", "Iterator"));
  EXPECT_NE(num("typing", "Iterator"), num("collections.abc", "Iterator"));
  EXPECT_NE(num("typing", "AsyncIterator"), num("collections.abc", "AsyncIterator"));
}

// Implicit globals.

TEST(ImplicitGlobals, Types) {
  World w;
  const Stdlib &s = w.stdlib();
  TypeHeap heap;
  // The names are compared in table order, which also guards the tests that pick entries by index.
  std::vector<std::string_view> names;
  for (const auto &g : IMPLICIT_GLOBALS) names.push_back(g.name);
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"__annotations__", "__builtins__", "__cached__",
                                           "__debug__", "__dict__", "__file__", "__loader__",
                                           "__name__", "__package__", "__path__", "__spec__"}));
  // Finds an entry by name. The lambda returns a value, so a fatal assertion cannot be used in it;
  // an unknown name records a failure and yields a default `Type`.
  auto type_of = [&](std::string_view name) {
    for (const auto &g : IMPLICIT_GLOBALS) {
      if (g.name == name) return g.type(s, heap);
    }
    ADD_FAILURE() << name;
    return Type();
  };
  // The dict values are an explicit `Any`, whereas the untyped globals below are an implicit one.
  Type dict_any = w.dict(w.str(), Type::any_explicit());
  EXPECT_EQ(type_of("__annotations__"), dict_any);
  EXPECT_EQ(type_of("__dict__"), dict_any);
  for (auto n : {"__builtins__", "__loader__", "__spec__"})
    EXPECT_EQ(type_of(n), Type::any_implicit());
  for (auto n : {"__name__", "__file__", "__cached__"}) EXPECT_EQ(type_of(n), w.str());
  EXPECT_EQ(type_of("__debug__"), w.bool_());
  // `__package__` may also be `None`, unlike `__name__`, so its type is optional.
  EXPECT_EQ(type_of("__package__"), optional(w.str()));
  EXPECT_EQ(type_of("__path__"), s.mutable_sequence(w.str()).to_type());
  // The flag chooses between `str` and `None` as the type of `__doc__`; the name stays the same.
  EXPECT_EQ(ImplicitGlobal::doc(true).type(s, heap), w.str());
  EXPECT_EQ(ImplicitGlobal::doc(false).type(s, heap), Type::none());
  EXPECT_EQ(ImplicitGlobal::doc(false).name, "__doc__");
  EXPECT_NE(debug_string_of(IMPLICIT_GLOBALS[0]).find("ImplicitGlobal"), std::string::npos);
}

// Typing-stub aliases.

TEST(TypeshedAliases, Resolution) {
  // Parses `source`, takes its first statement as an assignment to a plain name, and passes target
  // and value to the resolver. Other statement forms do not fit this helper. The answer is copied
  // into strings of its own because `parsed` is gone once the lambda returns.
  auto resolve = [](std::string_view module,
                    std::string_view source) -> std::optional<std::pair<std::string, std::string>> {
    py::Parsed parsed = py::parse_module(source);
    EXPECT_FALSE(parsed.has_syntax_errors()) << source;
    const auto &assign = parsed.module.body[0].as<py::StmtAssign>();
    std::string_view target = assign.targets[0].as<py::ExprName>().id.view();
    auto r = resolve_typeshed_alias(ModuleName::from_str(module), target, assign.value);
    if (!r) return std::nullopt;
    return std::make_pair(std::string(r->first.as_str()), std::string(r->second));
  };
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(resolve("typing", "List = _Alias()"), (P{"builtins", "list"}));
  // The same text in an ordinary module means nothing special; only the typing modules use
  // `_Alias()` this way.
  EXPECT_FALSE(resolve("mymod", "List = _Alias()"));
  EXPECT_EQ(resolve("typing_extensions", "DefaultDict = _Alias()"),
            (P{"collections", "defaultdict"}));
  // The target is not always the lower-case name: `OrderedDict` keeps its capitals, while
  // `FrozenSet` becomes `frozenset`.
  EXPECT_EQ(resolve("typing", "OrderedDict = _Alias()"), (P{"collections", "OrderedDict"}));
  EXPECT_EQ(resolve("typing", "FrozenSet = _Alias()"), (P{"builtins", "frozenset"}));
  // Each source misses the pattern in one way: positional or keyword arguments, a dotted or
  // differently named callee, the names `Tuple` and `Type`, a lower-case target, and `_Alias`
  // without a call.
  for (const char *src :
       {"List = _Alias(int)", "List = _Alias(x=1)", "List = typing._Alias()", "List = Alias()",
        "Tuple = _Alias()", "Type = _Alias()", "list = _Alias()", "List = _Alias"}) {
    EXPECT_FALSE(resolve("typing", src)) << src;
  }
}

// Deprecations.

TEST(Deprecations, ErrorDetailAndOrder) {
  // No message and a message of nothing but white space both give no detail, so a caller never
  // prints an empty explanation.
  EXPECT_FALSE(Deprecation{}.as_error_detail());
  EXPECT_FALSE(Deprecation{" \n\t \r\n"}.as_error_detail());
  EXPECT_EQ(Deprecation{"  use g instead\n"}.as_error_detail(), "use g instead");
  // Trimming touches the ends only; the no-break space between the words survives.
  EXPECT_EQ(Deprecation{"use\u00a0g"}.as_error_detail(), "use\u00a0g");
  EXPECT_FALSE(Deprecation{"\u00a0\u2003"}.as_error_detail()) << "Unicode white space";
  // A missing message sorts before an empty one, so the two stay distinct in the order although
  // neither gives a detail.
  EXPECT_LT(compare(Deprecation{}, Deprecation{""}), 0);
  EXPECT_LT(compare(Deprecation{""}, Deprecation{"a"}), 0);
}

// Keyword calls.

TEST(KeywordCalls, OrderAndReturnType) {
  World w;
  // Shared by all three calls, so only the keyword order and the return type differ between them.
  FuncMetadata md{FunctionKind(FunctionKind::Kind::Dataclass)};
  TypeMap a, b;
  a.insert(Name("frozen"), World::lit_bool(true));
  a.insert(Name("order"), World::lit_bool(false));
  b.insert(Name("order"), World::lit_bool(false));
  b.insert(Name("frozen"), World::lit_bool(true));
  // `ka` and `kb` have the same keywords and values in opposite orders. The order is part of the
  // type, and of its hash.
  Type ka = KwCall(md, a, w.int_()).to_type();
  Type kb = KwCall(md, b, w.int_()).to_type();
  EXPECT_NE(ka, kb);
  EXPECT_NE(ka.hash(), kb.hash());
  // The same keywords as `ka`, with `str` in place of `int`: the return type takes part in
  // equality as well.
  Type kc = KwCall(md, a, w.str()).to_type();
  EXPECT_NE(ka, kc);
  // The type prints as its return type alone, so `ka` and `kb` are different types although both
  // return `int`.
  EXPECT_EQ(fmt::format("{}", ka), "int");
  EXPECT_EQ(fmt::format("{}", kc), "str");
}

} // namespace
} // namespace torvane
