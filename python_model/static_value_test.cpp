#include "python_model/static_value.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

Value ints(std::initializer_list<int64_t> xs) {
  std::vector<Value> out;
  for (auto x : xs) out.push_back(Value::int_(x));
  return Value::tuple(std::move(out));
}
Value str(const char *s) { return Value::string(StringValue::exactly(s)); }
Value strs(std::vector<std::string> s) { return Value::string(StringValue(std::move(s))); }

TEST(StaticValue, VersionAgainstTuples) {
  const Value v = Value::version(PythonVersion(3, 12, 4));
  struct Case {
    CompareOp op;
    Value tuple;
    Answer expected;
  };
  const Case cases[] = {
      {CompareOp::GtE, ints({3, 12}), true},
      {CompareOp::Lt, ints({3, 12}), false},
      {CompareOp::Eq, ints({3, 12}), true},
      {CompareOp::Eq, ints({3, 12, 4}), true},
      {CompareOp::NotEq, ints({3, 11}), true},
      {CompareOp::Eq, ints({3}), true},
      {CompareOp::Gt, ints({3, 12, 4}), true}, // the version is the longer tuple
      {CompareOp::GtE,
       Value::tuple(
           {Value::int_(3), Value::int_(12), Value::int_(4), str("final"), Value::int_(0)}),
       true},
      {CompareOp::Gt,
       Value::tuple(
           {Value::int_(3), Value::int_(12), Value::int_(4), str("candidate"), Value::int_(1)}),
       true},
      {CompareOp::Eq, Value::tuple({Value::int_(3), Value::int_(12), Value::int_(4), str("final")}),
       false},
      {CompareOp::Gt, Value::tuple({Value::int_(3), Value::int_(12), Value::int_(4), str("final")}),
       true},
      {CompareOp::Eq, Value::tuple({}), std::nullopt},
      {CompareOp::Eq, Value::tuple({Value::int_(3), str("x")}), std::nullopt},
      {CompareOp::Eq, ints({3, 12, 4, 0, 0, 0}), std::nullopt},
      {CompareOp::Eq, ints({3, 12, 4, 0}), std::nullopt}, // fourth element must be a string
      {CompareOp::Is, ints({3, 12}), std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Value::compare(v, c.op, c.tuple), c.expected) << c.tuple.debug();
  }
  // Tuple on the left: the version's side is kept.
  EXPECT_EQ(Value::compare(ints({3, 12}), CompareOp::Lt, Value::version(PythonVersion(3, 12, 0))),
            Answer(true));
  EXPECT_EQ(Value::compare(ints({3, 12}), CompareOp::LtE, Value::version(PythonVersion(3, 12, 0))),
            Answer(true));
  // Membership uses prefix equality per element.
  EXPECT_EQ(Value::compare(v, CompareOp::In, Value::tuple({ints({3, 11}), ints({3, 12})})),
            Answer(true));
}

TEST(StaticValue, StringsAndPlatforms) {
  const Value linux_darwin = strs({"linux", "darwin"});
  EXPECT_EQ(Value::compare(linux_darwin, CompareOp::In,
                           Value::tuple({str("linux"), str("darwin"), str("win32")})),
            Answer(true));
  EXPECT_EQ(Value::compare(linux_darwin, CompareOp::In, Value::tuple({str("linux")})),
            std::nullopt);
  EXPECT_EQ(Value::compare(linux_darwin, CompareOp::In, Value::tuple({str("win32")})),
            Answer(false));
  EXPECT_EQ(Value::compare(linux_darwin, CompareOp::NotIn, Value::tuple({str("win32")})),
            Answer(true));
  EXPECT_EQ(Value::compare(str("a"), CompareOp::In, Value::tuple({str("a"), Value::int_(1)})),
            Answer(true));
  EXPECT_EQ(Value::compare(str("b"), CompareOp::In, Value::tuple({str("a")})), Answer(false));
  EXPECT_EQ(Value::compare(str("a"), CompareOp::In, str("abc")), std::nullopt);
  EXPECT_EQ(Value::compare(str("a"), CompareOp::In, Value::tuple({Value::int_(1)})), Answer(false));

  const Value any = Value::string(StringValue::any());
  EXPECT_EQ(Value::compare(any, CompareOp::Eq, str("linux")), std::nullopt);
  EXPECT_EQ(Value::compare(str("linux"), CompareOp::Eq, str("linux")), Answer(true));
  EXPECT_EQ(Value::compare(strs({"darwin", "win32"}), CompareOp::Eq, str("linux")), Answer(false));
  EXPECT_EQ(Value::compare(linux_darwin, CompareOp::Eq, str("linux")), std::nullopt);
  EXPECT_EQ(Value::compare(str("a"), CompareOp::Lt, str("ab")), Answer(true));
  EXPECT_EQ(Value::compare(str("linux"), CompareOp::Is, str("linux")), std::nullopt);

  EXPECT_EQ(StringValue::starts_with(StringValue::exactly("linux"), StringValue::exactly("lin")),
            Answer(true));
  EXPECT_EQ(StringValue::starts_with(StringValue({"linux", "darwin"}), StringValue::exactly("lin")),
            std::nullopt);
  EXPECT_EQ(StringValue::starts_with(StringValue({"darwin", "win32"}), StringValue::exactly("lin")),
            Answer(false));
  EXPECT_EQ(StringValue::starts_with(StringValue::any(), StringValue::exactly("lin")),
            std::nullopt);

  EXPECT_EQ(StringValue::from_os_names(PythonPlatform::new_many({"linux", "darwin"})),
            StringValue::exactly("posix"));
  EXPECT_EQ(StringValue::from_os_names(PythonPlatform::new_many({"linux", "win32", "java"})),
            StringValue({"java", "nt", "posix"}));
  EXPECT_TRUE(StringValue::from_os_names(PythonPlatform::all()).is_any());
}

TEST(StaticValue, OrderingAndMixedKinds) {
  // (1, 'a') < ('a', 1): a string sorts before an integer, so this is false.
  EXPECT_EQ(Value::compare(Value::tuple({Value::int_(1), str("a")}), CompareOp::Lt,
                           Value::tuple({str("a"), Value::int_(1)})),
            Answer(false));
  EXPECT_EQ(Value::compare(Value::truthiness(false), CompareOp::Eq, Value::truthiness(false)),
            std::nullopt);
  EXPECT_EQ(Value::compare(Value::int_(1), CompareOp::Eq, Value::bool_(true)), std::nullopt);
  EXPECT_EQ(Value::compare(Value::int_(1), CompareOp::Lt, Value::int_(2)), Answer(true));
  EXPECT_EQ(Value::compare(Value::bool_(false), CompareOp::Lt, Value::bool_(true)), Answer(true));
  EXPECT_EQ(Value::compare(ints({1, 2}), CompareOp::Lt, ints({1, 2, 0})), Answer(true));
  EXPECT_EQ(Value::compare(Value::int_(3), CompareOp::In, ints({1, 3})), Answer(true));
  EXPECT_LT(Value::string(StringValue::any()), str(""));
  EXPECT_LT(strs({"a"}), strs({"a", "b"}));
}

TEST(StaticValue, Truth) {
  EXPECT_FALSE(Value::tuple({}).truth());
  EXPECT_TRUE(ints({0}).truth());
  EXPECT_TRUE(Value::string(StringValue::any()).truth());
  EXPECT_FALSE(strs({"", ""}).truth());
  EXPECT_TRUE(strs({"", "x"}).truth());
  EXPECT_FALSE(Value::int_(0).truth());
  EXPECT_TRUE(Value::version(PythonVersion()).truth());
  EXPECT_FALSE(Value::truthiness(false).truth());
}

TEST(StaticValueDeathTest, StringCompareRejectsOtherOperators) {
  EXPECT_DEATH(StringValue::compare("a", CompareOp::In, "b"),
               "internal error: entered unreachable code: unsupported string comparison "
               "operator checked above");
}

} // namespace
} // namespace torvane
