// Recognising special decorators and the flags they record.

#include "lib/alt/call/special_decorators.h"

#include "types/testing/world.h"
#include "types/type_ops.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using K = SpecialDecorator::Kind;

Type marker(FunctionKind::Kind k) {
  return Function(Callable::ellipsis(Type::any_implicit()), FuncMetadata(FunctionKind(k)))
      .to_type();
}

Type with_property(PropertyRole role) {
  Type f = marker(FunctionKind::Kind::Cast);
  EXPECT_TRUE(set_property_metadata(f, PropertyMetadata{role, Type::none(), std::nullopt,
                                                        role == PropertyRole::DeleterDecorator}));
  return f;
}

TEST(SpecialDecoratorTest, RecognitionAndFlags) {
  struct Case {
    const char *what;
    Decorator d;
    std::optional<K> kind;
    bool consumed;
  };
  std::vector<Case> cases = {
      {"overload", {marker(FunctionKind::Kind::Overload), {}}, K::Overload, true},
      {"override", {marker(FunctionKind::Kind::Override), {}}, K::Override, true},
      {"final", {marker(FunctionKind::Kind::Final), {}}, K::Final, true},
      {"abstract", {marker(FunctionKind::Kind::AbstractMethod), {}}, K::AbstractMethod, true},
      {"no_type_check", {marker(FunctionKind::Kind::NoTypeCheck), {}}, K::NoTypeCheck, true},
      {"disjoint_base is recognised but applied",
       {marker(FunctionKind::Kind::DisjointBase), {}},
       K::DisjointBase,
       false},
      {"a deprecation wins over later steps",
       {marker(FunctionKind::Kind::AbstractMethod), Deprecation{"old"}},
       K::Deprecated,
       true},
      {"earlier steps win over a deprecation",
       {marker(FunctionKind::Kind::Final), Deprecation{"old"}},
       K::Final,
       true},
      {"setter", {with_property(PropertyRole::SetterDecorator), {}}, K::PropertySetter, true},
      {"deleter", {with_property(PropertyRole::DeleterDecorator), {}}, K::PropertyDeleter, true},
      {"Any is not special", {Type::any_implicit(), {}}, std::nullopt, false},
      {"dataclass_transform without a call",
       {marker(FunctionKind::Kind::DataclassTransform), {}},
       std::nullopt,
       false},
  };
  for (const auto &c : cases) {
    std::optional<SpecialDecorator> s = get_special_decorator(c.d);
    ASSERT_EQ(s.has_value(), c.kind.has_value()) << c.what;
    if (!s) continue;
    EXPECT_EQ(s->kind(), *c.kind) << c.what;
    FuncFlags flags;
    EXPECT_EQ(set_flag_from_special_decorator(flags, *s), c.consumed) << c.what;
  }
}

TEST(SpecialDecoratorTest, RecordedFlags) {
  FuncFlags flags;
  Decorator overload{marker(FunctionKind::Kind::Overload), {}};
  Decorator deprecated{marker(FunctionKind::Kind::NoTypeCheck), Deprecation{"use g"}};
  EXPECT_TRUE(set_flag_from_special_decorator(flags, *get_special_decorator(overload)));
  EXPECT_TRUE(set_flag_from_special_decorator(flags, *get_special_decorator(deprecated)));
  EXPECT_TRUE(flags.is_overload);
  ASSERT_TRUE(flags.deprecation.get());
  EXPECT_EQ(flags.deprecation->message, std::optional<std::string>("use g"));
  // A setter keeps the getter of the property it extends.
  Decorator setter{with_property(PropertyRole::SetterDecorator), {}};
  EXPECT_TRUE(set_flag_from_special_decorator(flags, *get_special_decorator(setter)));
  ASSERT_TRUE(flags.property_metadata.get());
  EXPECT_EQ(flags.property_metadata->role, PropertyRole::Setter);
  EXPECT_EQ(flags.property_metadata->getter, Type::none());
  // A deleter copies the decorator's metadata unchanged.
  Decorator deleter{with_property(PropertyRole::DeleterDecorator), {}};
  EXPECT_TRUE(set_flag_from_special_decorator(flags, *get_special_decorator(deleter)));
  EXPECT_EQ(flags.property_metadata->role, PropertyRole::DeleterDecorator);
  EXPECT_TRUE(flags.property_metadata->has_deleter);
  // A dataclass_transform call fills the metadata from its keywords.
  Type call = KwCall(FuncMetadata(FunctionKind(FunctionKind::Kind::DataclassTransform)), TypeMap(),
                     Type::any_implicit())
                  .to_type();
  FuncFlags dt;
  EXPECT_TRUE(set_flag_from_special_decorator(dt, *get_special_decorator(Decorator{call, {}})));
  EXPECT_TRUE(dt.dataclass_transform_metadata.get());
}

} // namespace
} // namespace torvane
