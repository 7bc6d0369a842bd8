#include "lib/alt/types/class_bases.h"
#include "lib/alt/types/class_metadata_record.h"
#include "lib/alt/types/decorator.h"
#include "lib/alt/types/legacy_lookup.h"
#include "lib/alt/types/undecorated_function.h"
#include "lib/alt/types/yields.h"

#include "types/display.h"
#include "types/testing/world.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace torvane {
namespace {

using testing::World;

TEST(ClassMetadataTest, PlaceholderHasNothing) {
  // Bound by reference, since the test also checks the address: repeated calls must hand out one
  // shared object.
  const ClassMetadata &m = recursive_class_metadata();
  EXPECT_FALSE(m.metaclass);
  EXPECT_FALSE(m.is_final);
  EXPECT_FALSE(m.is_enum());
  EXPECT_TRUE(m.bases.empty());
  EXPECT_EQ(m.explicit_slots.kind(), ExplicitSlots::Kind::Absent);
  EXPECT_EQ(&m, &recursive_class_metadata());
  // A record without a metaclass displays the default `type`, though the field itself is empty.
  EXPECT_EQ(display_string(m), "ClassMetadata(metaclass=type)");
}

TEST(ClassMetadataTest, DisplayNamesTheMetaclass) {
  World w;
  ClassMetadata m;
  m.metaclass = Metaclass{ClassType(w.cls("abc", "ABCMeta")), true};
  EXPECT_EQ(display_string(m), "ClassMetadata(metaclass=ABCMeta)");
  EXPECT_EQ(display_string(*m.metaclass), "ABCMeta");
}

// Records that differ in one respect, each compared with the base record.
TEST(ClassMetadataTest, EqualityIsStructuralAndOrdered) {
  World w;
  Class a = w.cls("m", "A");
  Class b = w.cls("m", "B");
  // Every call builds a new record, so the change made by one case can't leak into the next. The
  // sets hold two names each because a reordering needs at least two elements to be visible.
  auto base = [&] {
    ClassMetadata m;
    m.bases = {a, b};
    ProtocolMetadata p;
    p.members.insert(Name("x"));
    p.members.insert(Name("y"));
    m.protocol_metadata = p;
    NamedTupleMetadata nt;
    nt.elements.insert(Name("x"));
    nt.elements.insert(Name("y"));
    m.named_tuple_metadata = nt;
    SlotsInfo slots;
    slots.names.insert(Name("x"));
    slots.names.insert(Name("y"));
    m.explicit_slots = ExplicitSlots::known(slots);
    m.keywords.entries.emplace_back(Name("total"), World::lit_bool(false));
    return m;
  };
  // Two separately built records must be equal first; otherwise the inequalities expected below
  // would hold for any change and prove nothing.
  EXPECT_TRUE(base() == base());

  struct Case {
    const char *what;
    std::function<void(ClassMetadata &)> change;
  };
  std::vector<Case> cases = {
      {"bases order",
       [&](ClassMetadata &m) {
         // Same two classes, swapped: {a, b} against {b, a}. Base order is part of a class's
         // meaning, as it decides the linearization.
         m.bases = {b, a};
       }},
      {"protocol members order",
       [](ClassMetadata &m) {
         // The set is rebuilt with y before x. Its members match the base's, so only a comparison
         // that respects insertion order tells the two apart.
         ProtocolMetadata p;
         p.members.insert(Name("y"));
         p.members.insert(Name("x"));
         m.protocol_metadata = p;
       }},
      {"named tuple elements order",
       [](ClassMetadata &m) {
         NamedTupleMetadata nt;
         nt.elements.insert(Name("y"));
         nt.elements.insert(Name("x"));
         m.named_tuple_metadata = nt;
       }},
      {"slot order",
       [](ClassMetadata &m) {
         SlotsInfo s;
         s.names.insert(Name("y"));
         s.names.insert(Name("x"));
         // Still the known kind with the same two names, so the difference has to come from the
         // order inside it; the next case changes the kind instead.
         m.explicit_slots = ExplicitSlots::known(s);
       }},
      {"slots unknown", [](ClassMetadata &m) { m.explicit_slots = ExplicitSlots::unknown(); }},
      {"keyword value",
       [](ClassMetadata &m) { m.keywords.entries[0].second = World::lit_bool(true); }},
      {"final", [](ClassMetadata &m) { m.is_final = true; }},
      {"deprecation message",
       [](ClassMetadata &m) { m.deprecation = Deprecation{std::string("old")}; }},
      {"typed dict", [](ClassMetadata &m) { m.typed_dict_metadata = TypedDictMetadata{}; }},
      {"metaclass",
       [&](ClassMetadata &m) {
         m.metaclass = Metaclass{ClassType(w.cls("m", "Meta")), false};
       }},
      {"dataclass kind",
       [](ClassMetadata &m) {
         // The base has no dataclass metadata at all, so this case covers present against absent,
         // not two differing kinds.
         DataclassMetadata d;
         d.kind = DataclassKind::attrs(true, std::nullopt, {});
         m.dataclass_metadata = d;
       }},
      {"capture_init", [](ClassMetadata &m) { m.capture_init = std::vector<Name>{Name("x")}; }},
  };
  for (const auto &c : cases) {
    // A fresh copy for each case, compared with another fresh base; the label in the failure
    // message tells which field went unnoticed.
    ClassMetadata changed = base();
    c.change(changed);
    EXPECT_FALSE(base() == changed) << c.what;
  }
}

TEST(ClassMetadataTest, TypedDictExtraItemsCompareByVariantAndType) {
  World w;
  // Three variations of the extra items with the fields left empty, so that nothing else can
  // decide the comparisons.
  TypedDictMetadata closed{{}, ExtraItems::closed()};
  TypedDictMetadata extra_int{{}, ExtraItems::extra(ExtraItem{w.int_(), false})};
  TypedDictMetadata extra_str{{}, ExtraItems::extra(ExtraItem{w.str(), false})};
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(extra_int, extra_int, ctx));
  EXPECT_FALSE(type_eq(extra_int, extra_str, ctx));
  // Closed is a state of its own: default-built metadata must not pass for it.
  EXPECT_FALSE(type_eq(closed, TypedDictMetadata{}, ctx));
  // Both hold a=true and b=false, inserted in opposite orders. They must differ, so field order
  // counts here just as it does for the sets of names above.
  TypedDictMetadata fields_ab, fields_ba;
  fields_ab.fields.insert(Name("a"), true);
  fields_ab.fields.insert(Name("b"), false);
  fields_ba.fields.insert(Name("b"), false);
  fields_ba.fields.insert(Name("a"), true);
  EXPECT_FALSE(type_eq(fields_ab, fields_ba, ctx));
}

TEST(ClassMetadataTest, CopiesCompareEqualAndDebugFormListsFields) {
  World w;
  ClassMetadata m;
  m.bases = {w.cls("m", "A")};
  m.is_final = true;
  ClassMetadata copy = m;
  EXPECT_TRUE(copy == m);
  std::string debug = debug_string(m);
  // Matches fragments rather than the whole text, so the test doesn't depend on the fields in
  // between. An absent metaclass reads None here, while the display form writes `type`.
  EXPECT_NE(debug.find("ClassMetadata { metaclass: None, keywords: Keywords([])"),
            std::string::npos)
      << debug;
  EXPECT_NE(debug.find("is_final: true"), std::string::npos) << debug;
  EXPECT_NE(debug.find("explicit_slots: Absent"), std::string::npos) << debug;
}

TEST(ClassMetadataTest, FactsForTheSolver) {
  World w;
  ClassMetadata m;
  m.metaclass = Metaclass{ClassType(w.cls("m", "Meta")), false};
  // The optional has to be engaged before the next line reaches through it to add a field.
  m.typed_dict_metadata = TypedDictMetadata{};
  m.typed_dict_metadata->fields.insert(Name("a"), true);
  m.is_new_type = true;
  ClassMetadataFacts facts = to_metadata_facts(m);
  // Stops the test on a missing metaclass, because the next line dereferences it.
  ASSERT_TRUE(facts.metaclass);
  EXPECT_EQ(facts.metaclass->cls().name(), Name("Meta"));
  // The facts carry the field names alone; the flag stored with "a" isn't part of this list.
  EXPECT_EQ(facts.typed_dict_field_names, std::vector<Name>{Name("a")});
  EXPECT_TRUE(facts.is_new_type);
}

TEST(ClassBasesTest, DisplayAndPlaceholder) {
  World w;
  ClassBases b;
  b.base_types = {ClassType(w.cls("m", "A")), w.stdlib().int_()};
  // One range for each base type, in the same order.
  b.base_ranges = {TextRange{0, 1}, TextRange{3, 6}};
  EXPECT_EQ(display_string(b), "ClassBases(A, int)");
  EXPECT_EQ(display_string(recursive_class_bases()), "ClassBases()");
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(b, b, ctx));
  // Two bases against the placeholder's none.
  EXPECT_FALSE(type_eq(b, recursive_class_bases(), ctx));
  // Bases written further down the file are the same bases.
  ClassBases moved = b;
  moved.base_ranges = {TextRange{1, 2}, TextRange{4, 7}};
  EXPECT_TRUE(type_eq(b, moved, ctx));
}

TEST(ClassDisjointBaseTest, Display) {
  World w;
  // A default-built record holds no class and says so as None, instead of leaving the parentheses
  // empty.
  EXPECT_EQ(display_string(ClassDisjointBase{}), "ClassDisjointBase(None)");
  EXPECT_EQ(display_string(ClassDisjointBase{w.cls("m", "A")}), "ClassDisjointBase(A)");
}

TEST(YieldRecordsTest, DisplayAndEquality) {
  World w;
  YieldResult y{w.int_(), Type::none()};
  // Filled by position: yield, send, then return, the order in which the display lists them.
  YieldFromResult yf{w.int_(), Type::none(), w.str()};
  EXPECT_EQ(display_string(y), "yield: int, send: None");
  EXPECT_EQ(display_string(yf), "yield: int, send: None, return: str");
  TypeEqCtx ctx;
  EXPECT_TRUE(type_eq(y, y, ctx));
  // Only the yield type differs, int against str; the send type is None on both sides.
  EXPECT_FALSE(type_eq(y, YieldResult{w.str(), Type::none()}, ctx));
}

TEST(LegacyTypeParameterLookupTest, Display) {
  World w;
  auto p = LegacyTypeParameterLookup::parameter(w.tparam("T"));
  auto n = LegacyTypeParameterLookup::not_parameter(w.int_());
  EXPECT_EQ(display_string(p), "T");
  EXPECT_EQ(display_string(n), "int");
  TypeEqCtx ctx;
  // The kinds differ, so the comparison ends before either side's parameter or type is read.
  EXPECT_FALSE(type_eq(p, n, ctx));
  EXPECT_TRUE(type_eq(n, n, ctx));
}

TEST(DecoratorTest, DisplayAndEquality) {
  World w;
  Decorator plain{w.int_(), std::nullopt};
  Decorator deprecated{w.int_(), Deprecation{std::string("use g")}};
  EXPECT_EQ(display_string(plain), "Decorator[int]");
  // The parentheses around the braced value are needed: without them the preprocessor would split
  // the macro's arguments at the comma inside the braces.
  EXPECT_TRUE(plain == (Decorator{w.int_(), std::nullopt}));
  // Both would display as "Decorator[int]"; equality also looks at the deprecation, so a changed
  // message counts as a changed answer.
  EXPECT_FALSE(plain == deprecated);
  EXPECT_FALSE(plain == (Decorator{w.str(), std::nullopt}));
}

// Records that differ in one respect, each compared with the base record: every field takes
// part in the comparison that decides whether a recomputed signature is the same answer.
TEST(UndecoratedFunctionTest, EqualityComparesEveryField) {
  World w;
  Class c = w.cls("m", "C");
  // Each list gets one entry, so the cases below can alter an element, add one or clear the list.
  // Type parameters, ParamSpec, defining class and shape definition stay unset, and their cases
  // set them.
  auto base = [&] {
    alt::UndecoratedFunction u;
    u.def_index = FuncDefIndex{3};
    u.identifier = ShortIdentifier{py::TextRange{4, 5}};
    u.metadata = FuncMetadata::method(c, Name("f"));
    u.decorators = {{w.int_(), py::TextRange{0, 2}}};
    u.params = {World::pos("x", w.int_())};
    u.resolved_param_types = {{Name("x"), w.int_()}};
    return u;
  };
  TypeEqCtx same_ctx;
  EXPECT_TRUE(type_eq(base(), base(), same_ctx));
  Quantified t = w.tparam("T");
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  // The field accepts a shared pointer to an int, so a plain number is enough to make it non-null;
  // the base leaves it unset.
  auto shape_def = std::make_shared<const int>(1);

  struct Case {
    const char *what;
    std::function<void(alt::UndecoratedFunction &)> change;
  };
  std::vector<Case> cases = {
      {"def index", [](alt::UndecoratedFunction &u) { u.def_index = FuncDefIndex{4}; }},
      {"identifier",
       [](alt::UndecoratedFunction &u) {
         u.identifier = ShortIdentifier{py::TextRange{6, 7}};
       }},
      {"flags", [](alt::UndecoratedFunction &u) { u.metadata.flags.is_overload = true; }},
      {"decorator type", [&](alt::UndecoratedFunction &u) { u.decorators[0].first = w.str(); }},
      {"decorator range",
       [](alt::UndecoratedFunction &u) {
         // Same decorator type, range moved from 0-2 to 1-3. Unlike the ranges of `ClassBases`,
         // which equality ignores, this one takes part.
         u.decorators[0].second = py::TextRange{1, 3};
       }},
      {"no decorators", [](alt::UndecoratedFunction &u) { u.decorators.clear(); }},
      {"type parameters", [&](alt::UndecoratedFunction &u) { u.tparams = TParams::make({t}); }},
      {"parameter type",
       [&](alt::UndecoratedFunction &u) { u.params = {World::pos("x", w.str())}; }},
      {"one more parameter",
       [&](alt::UndecoratedFunction &u) { u.params.push_back(World::pos("y", w.int_())); }},
      {"paramspec", [&](alt::UndecoratedFunction &u) { u.paramspec = p; }},
      {"defining class", [&](alt::UndecoratedFunction &u) { u.defining_cls = c; }},
      {"shape definition", [&](alt::UndecoratedFunction &u) { u.type_shape_dsl_def = shape_def; }},
      {"resolved parameter name",
       [&](alt::UndecoratedFunction &u) {
         // Only the resolved list is renamed; `params` still says x, so the difference must be
         // found in this list itself.
         u.resolved_param_types = {{Name("y"), w.int_()}};
       }},
      {"resolved parameter type",
       [&](alt::UndecoratedFunction &u) {
         u.resolved_param_types = {{Name("x"), w.str()}};
       }},
  };
  for (const auto &k : cases) {
    alt::UndecoratedFunction changed = base();
    k.change(changed);
    // A new context for each case, so no state from one comparison can carry over to another.
    TypeEqCtx ctx;
    EXPECT_FALSE(type_eq(base(), changed, ctx)) << k.what;
  }
}

TEST(UndecoratedFunctionTest, DisplayAndParameterLookup) {
  World w;
  alt::UndecoratedFunction u;
  u.metadata = FuncMetadata::method(w.cls("m", "C"), Name("f"));
  u.resolved_param_types = {{Name("x"), w.int_()}, {Name("y"), w.str()}};
  // The display takes just the function's name from the metadata; neither the class nor the
  // parameters appear.
  EXPECT_EQ(display_string(u), "def f: ...");
  ASSERT_NE(u.resolved_param_type(Name("y")), nullptr);
  EXPECT_EQ(display_string(*u.resolved_param_type(Name("y"))), "str");
  // An unknown name gives null instead of failing, so callers have to check before they
  // dereference, as the assertion above does.
  EXPECT_EQ(u.resolved_param_type(Name("z")), nullptr);
}

// The stand-in for a function still being calculated is a synthesized function of a module of
// its own, with a definition index no `def` has.
TEST(UndecoratedFunctionTest, PlaceholderBelongsToNoDefinition) {
  // The argument is an empty tag whose type alone selects which record's placeholder is made.
  const alt::UndecoratedFunction u =
      alt::family_detail::neutral_answer(std::type_identity<alt::UndecoratedFunction>{});
  EXPECT_EQ(u.def_index.value, std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(u.identifier.range, (py::TextRange{0, 0}));
  // Checked fatally because the symbol read next is expected of the synthesized kind.
  ASSERT_EQ(u.metadata.kind.kind(), FunctionKind::Kind::Synthesized);
  const FuncSymbol *sym = u.metadata.kind.symbol();
  ASSERT_NE(sym, nullptr);
  EXPECT_EQ(sym->module.name().as_str(), "__undecorated_function_recursive__");
  EXPECT_TRUE(sym->module.contents().empty());
  EXPECT_FALSE(sym->cls);
  EXPECT_EQ(sym->name.view(), "");
  EXPECT_TRUE(u.decorators.empty());
  EXPECT_TRUE(u.params.empty());
  // Having no type parameters means an empty list behind a valid pointer, not a null one, so the
  // size can be read without a check.
  EXPECT_EQ(u.tparams->size(), 0u);
  EXPECT_FALSE(u.paramspec);
  EXPECT_FALSE(u.defining_cls);
  EXPECT_FALSE(u.type_shape_dsl_def);
  EXPECT_TRUE(u.resolved_param_types.empty());
  TypeEqCtx ctx;
  // A default-built function must not equal the placeholder, or an untouched record could be
  // mistaken for one still being calculated.
  alt::UndecoratedFunction first_def;
  EXPECT_FALSE(type_eq(u, first_def, ctx));
  // Two separate calls must agree; a placeholder that differed from itself would look like a
  // changed answer.
  EXPECT_TRUE(type_eq(
      u, alt::family_detail::neutral_answer(std::type_identity<alt::UndecoratedFunction>{}), ctx));
}

// Without a ParamSpec the parameters are the list; with one, the positional parameters are the
// prefix and `*args`/`**kwargs` are what the ParamSpec stands for.
TEST(UndecoratedFunctionTest, SignatureParams) {
  World w;
  Quantified p = w.tparam("P", QuantifiedKind::ParamSpec);
  alt::UndecoratedFunction u;
  u.params = {Param::pos_only(Name("a"), w.int_(), Required::required()), World::pos("b", w.str()),
              Param::varargs(Name("args"), w.object()), Param::kwargs(Name("kwargs"), w.object())};
  Params list = u.signature_params();
  EXPECT_EQ(list.kind(), Params::Kind::List);
  // Nothing but this field changes between the two calls, so the different shape of the result
  // comes from the ParamSpec alone.
  u.paramspec = p;
  Params spec = u.signature_params();
  ASSERT_EQ(spec.kind(), Params::Kind::ParamSpec);
  // Of the four parameters, a and b stay in the prefix, while `*args` and `**kwargs` are absorbed.
  // The check is fatal because both elements are indexed below.
  ASSERT_EQ(spec.prefix().size(), 2u);
  EXPECT_EQ(display_string(spec.prefix()[0].ty()), "int");
  EXPECT_EQ(display_string(spec.prefix()[1].ty()), "str");
}

} // namespace
} // namespace torvane
