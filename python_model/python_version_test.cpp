/*
 * Checks how a Python version is read from text, from JSON values and from TOML nodes, and how it
 * prints and orders. The text cases are tables run through `PythonVersion::from_str`, compared
 * with the parsed value or with the exact error text. The record readers are then held to the same
 * rules, with the optional forms also covering a value that is absent.
 */
#include "python_model/python_version.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

namespace torvane {
namespace {

struct VersionCase {
  const char *input;
  PythonVersion expected;
};

TEST(PythonVersion, ParsesLooseForms) {
  // Components left out are filled in: "3" gives 3.13.0, while "4" gives 4.0.0. A "python" or "v"
  // prefix, blanks around the text, a suffix such as "rc2" and a fourth component are dropped.
  // 4294967295 is the largest value an unsigned 32-bit component holds.
  const VersionCase cases[] = {
      {"3.12", {3, 12, 0}},
      {"3.12.4", {3, 12, 4}},
      {"3", {3, 13, 0}},
      {"4", {4, 0, 0}},
      {"python3.11", {3, 11, 0}},
      {"3.12.1rc2", {3, 12, 1}},
      {"3.12.1.7", {3, 12, 1}},
      {"3.5", {3, 5, 0}},
      {"  3.12  ", {3, 12, 0}},
      {"v3.12", {3, 12, 0}},
      {"4294967295.0", {4294967295u, 0, 0}},
  };
  for (const auto &c : cases) {
    auto v = PythonVersion::from_str(c.input);
    ASSERT_TRUE(v.ok()) << c.input << ": " << v.error().message();
    EXPECT_EQ(*v, c.expected) << c.input;
  }
}

TEST(PythonVersion, RejectsWithExactMessages) {
  // There are three kinds of refusal. A readable version below 3.5.0 is reported padded to three
  // components, so "2.7" shows as 2.7.0. Unreadable text is echoed and followed by a full stop,
  // which is why "3." ends in two. A component that cannot be converted is named alone: 4294967296
  // is one past the 32-bit limit.
  const std::pair<const char *, const char *> cases[] = {
      {"2.7", "Python version 2.7.0 is not supported; the minimum supported version is 3.5.0"},
      {"3.4", "Python version 3.4.0 is not supported; the minimum supported version is 3.5.0"},
      {"1", "Python version 1.0.0 is not supported; the minimum supported version is 3.5.0"},
      {"", "Invalid version string: ."},
      {"abc", "Invalid version string: abc."},
      // A component that is not a number is no version, not the numbers before it.
      {"3.x", "Invalid version string: 3.x."},
      {"3.", "Invalid version string: 3.."},
      {"3.12.x", "Invalid version string: 3.12.x."},
      {"python3.x", "Invalid version string: python3.x."},
      {"3.11.", "Invalid version string: 3.11.."},
      {"3.99999999999", "Invalid version number 99999999999"},
      {"4294967296", "Invalid version number 4294967296"},
      // Full-width digits match the pattern but are not ASCII numbers.
      {"\xEF\xBC\x93.\xEF\xBC\x91", "Invalid version number \xEF\xBC\x93"},
  };
  for (const auto &[input, message] : cases) {
    auto v = PythonVersion::from_str(input);
    ASSERT_FALSE(v.ok()) << input;
    EXPECT_EQ(v.error().message(), message);
  }
}

TEST(PythonVersion, PrintsAndOrders) {
  EXPECT_EQ(PythonVersion(3, 12, 0).to_string(), "3.12.0");
  EXPECT_EQ(fmt::format("{}", PythonVersion()), "3.13.0");
  EXPECT_EQ(PythonVersion(3, 12, 0).debug(), "PythonVersion { major: 3, minor: 12, micro: 0 }");
  // Components compare as numbers; as text, "3.9.9" would sort after "3.10.0".
  EXPECT_LT(PythonVersion(3, 9, 9), PythonVersion(3, 10, 0));
  EXPECT_LT(PythonVersion(3, 99, 99), PythonVersion(4, 0, 0));
  EXPECT_LT(PythonVersion(3, 12, 0), PythonVersion(3, 12, 1));
}

TEST(PythonVersion, ReadsFromRecords) {
  auto ok = python_version_from_json(nlohmann::json("3.11"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, PythonVersion(3, 11, 0));

  // A JSON number is refused even when it looks like a version, since a float cannot tell 3.1 from
  // 3.10.
  auto bad_type = python_version_from_json(nlohmann::json(3.12));
  ASSERT_FALSE(bad_type.ok());
  EXPECT_EQ(bad_type.error().message(),
            "invalid type: floating point `3.12`, expected Python version");

  auto bad_text = python_version_from_json(nlohmann::json("2.7"));
  ASSERT_FALSE(bad_text.ok());
  EXPECT_EQ(bad_text.error().message(),
            "Python version 2.7.0 is not supported; the minimum supported version is 3.5.0");

  // For the optional reader null is a success holding no version, not an error.
  auto absent = optional_python_version_from_json(nlohmann::json(nullptr));
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());

  // Without quotes 3.12 is a TOML float, so only `b` holds a string.
  auto table = toml::parse("a = 3.12\nb = \"3.10\"\n");
  auto number = optional_python_version_from_toml(table.get("a"));
  ASSERT_FALSE(number.ok());
  EXPECT_NE(number.error().message().find("expected Python version"), std::string::npos);
  auto text = optional_python_version_from_toml(table.get("b"));
  ASSERT_TRUE(text.ok());
  // The first star unwraps the result, the second the optional inside it.
  EXPECT_EQ(**text, PythonVersion(3, 10, 0));
  // The table has no key "c", so `get` returns a null pointer, which reads as absent.
  auto missing = optional_python_version_from_toml(table.get("c"));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
}

} // namespace
} // namespace torvane
