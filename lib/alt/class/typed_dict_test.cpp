/*
 * Exercises the TypedDict helpers against a fake solver, with no source parsed. The fixture builds
 * classes by hand, registering the class first, then its key fields, then the metadata that the
 * helpers read back through the same `ctx`. Tests wrap such a class as a `TypedDict`, with type
 * arguments where it is generic, and mostly compare the displayed form of the resulting types.
 */
#include "lib/alt/class/typed_dict.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::FakeSolverQueries;
using testing::World;

class TypedDictHelpersTest : public ::testing::Test {
protected:
  // Must stay declared before `ctx`, which is constructed from it; members initialise in
  // declaration order.
  World world;
  FakeSolverQueries ctx{world};

  // A TypedDict class with (name, annotation) keys, all declared under `total`.
  Class define(std::string_view name, std::vector<Quantified> tparams,
               std::vector<std::pair<std::string, Annotation>> keys, bool total = true,
               ExtraItems extra = ExtraItems::default_()) {
    Class c = ctx.define(name, std::move(tparams));
    TypedDictMetadata tdm;
    tdm.extra_items = std::move(extra);
    for (auto &[k, ann] : keys) {
      // `total` is only the default for the key: a `NotRequired` qualifier in `ann` still makes it
      // optional, as `opt` shows below.
      tdm.fields.insert(Name(k), total);
      ctx.set_field(c, k, ClassField::new_typed_dict_field(Name(k), *ann.ty, ann, std::nullopt));
    }
    ctx.metadata(c).typed_dict_metadata = std::move(tdm);
    return c;
  }
  static TypedDict td(const Class &c, TArgs args = {}) { return TypedDict(c, std::move(args)); }
};

TEST_F(TypedDictHelpersTest, FieldsAreInstantiated) {
  Quantified t = world.tparam("T");
  Class g = define("G", {t},
                   {{"xs", Annotation{{}, world.list(t.to_type())}},
                    {"opt", Annotation{{Qualifier::NotRequired}, world.int_()}},
                    {"ro", Annotation{{Qualifier::ReadOnly}, world.str()}}});
  // Binds `T` to `int`, so `xs: list[T]` reads as `list[int]` through `g_int`, while
  // `names_to_fields` on the bare class keeps `list[T]`.
  TypedDict g_int = td(g, ctx.of(g, {world.int_()}).targs());
  auto fields = typed_dict_fields(g_int, ctx);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(display_string(fields[0].second.ty), "list[int]");
  EXPECT_TRUE(fields[0].second.required);
  EXPECT_FALSE(fields[1].second.required);
  EXPECT_TRUE(fields[2].second.read_only_reason.has_value());
  EXPECT_EQ(display_string(names_to_fields(g, ctx)[0].second.ty), "list[T]");
  EXPECT_TRUE(typed_dict_field(g_int, Name("opt"), ctx));
  EXPECT_FALSE(typed_dict_field(g_int, Name("nope"), ctx));
  auto params = typed_dict_kw_param_info(g_int, ctx);
  ASSERT_EQ(params.size(), 3u);
  // Parameters follow key declaration order, so index 1 is `opt`, between `xs` and `ro`.
  EXPECT_EQ(params[1].name, Name("opt"));
}

TEST_F(TypedDictHelpersTest, ExtraItemsAndValueTypes) {
  Class open = define("Open", {}, {{"a", Annotation{{}, world.int_()}}});
  // The declared key is `int`, but default extra items leave room for undeclared keys of unknown
  // type, which widens the value type to `object`.
  EXPECT_EQ(display_string(get_typed_dict_value_type(td(open), ctx)), "object");
  EXPECT_FALSE(all_items_are_removable(open, ctx));

  Class closed = define("Closed", {}, {}, true, ExtraItems::closed());
  EXPECT_EQ(display_string(get_typed_dict_value_type(td(closed), ctx)), "Never");

  // Extra items of type `Never` admit no further key, so they are expected to come back as
  // `Closed`.
  Class never =
      define("NeverExtra", {}, {}, true, ExtraItems::extra(ExtraItem{Type::never(), false}));
  EXPECT_EQ(typed_dict_extra_items(td(never), ctx).kind(), ExtraItems::Kind::Closed);

  auto int_extra = ExtraItems::extra(ExtraItem{world.int_(), false});
  // `total` is false here, so `n` may be deleted, and its type equals the extra items' type;
  // together these let the class be viewed as a dict of `int`.
  Class as_dict = define("AsDict", {}, {{"n", Annotation{{}, world.int_()}}}, false, int_extra);
  EXPECT_EQ(get_typed_dict_value_type_as_builtins_dict(td(as_dict), ctx),
            std::optional<Type>(world.int_()));
  EXPECT_TRUE(all_items_are_removable(as_dict, ctx));
  // Differs from `AsDict` only in `n` being required: the dict view disappears, yet the value type
  // is still `int`.
  Class required = define("Req", {}, {{"n", Annotation{{}, world.int_()}}}, true, int_extra);
  EXPECT_FALSE(get_typed_dict_value_type_as_builtins_dict(td(required), ctx));
  EXPECT_EQ(display_string(get_typed_dict_value_type(td(required), ctx)), "int");

  // extra_items declared as T on a generic base, seen from Sub(Base[str]).
  Quantified t = world.tparam("T");
  Class base = define("Base", {t}, {}, true, ExtraItems::extra(ExtraItem{t.to_type(), false}));
  Class sub = ctx.define("Sub");
  ctx.set_bases(sub, {ctx.of(base, {world.str()})});
  TypedDictMetadata sub_md;
  // The metadata holds the base's bare `T`, which `Sub` does not itself declare; the lookup has to
  // go through `Base[str]` to turn it into `str`.
  sub_md.extra_items = ExtraItems::extra(ExtraItem{t.to_type(), false});
  ctx.metadata(sub).typed_dict_metadata = sub_md;
  ExtraItems e = typed_dict_extra_items_for_cls(sub, ctx);
  ASSERT_EQ(e.kind(), ExtraItems::Kind::Extra);
  EXPECT_EQ(display_string(e.extra_item().ty), "str");
}

TEST_F(TypedDictHelpersTest, KeyNames) {
  EXPECT_EQ(literal_typed_dict_key_name(World::lit(std::string("a")), ctx),
            std::optional<Name>(Name("a")));
  EXPECT_EQ(literal_typed_dict_key_name(world.str(), ctx), std::nullopt);
  EXPECT_EQ(display_string(name_to_literal_type(Name("k"))), "Literal['k']");

  Class e = ctx.define("E");
  ctx.metadata(e).enum_metadata = EnumMetadata{ClassType(e), false, false};
  Type a =
      Lit::enum_(LitEnum{ClassType(e), Name("A"), World::lit(std::string("a"))}).to_explicit_type();
  // An enum member names a key only through a string value: `A` holds "a" and gives that key,
  // while `B` holds 1 and gives none.
  Type one = Lit::enum_(LitEnum{ClassType(e), Name("B"), World::lit(1)}).to_explicit_type();
  EXPECT_EQ(literal_typed_dict_key_name(a, ctx), std::optional<Name>(Name("a")));
  EXPECT_EQ(literal_typed_dict_key_name(one, ctx), std::nullopt);
}

} // namespace
} // namespace torvane
