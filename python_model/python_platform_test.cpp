/*
 * Checks how platform names are normalised, combined, compared, printed and read from JSON and
 * TOML. Sets are built in two insertion orders to show which results ignore the order, namely
 * equality, hash and to_string, while the name list and the debug text keep it. Reader failures
 * are compared by their exact message.
 */
#include "python_model/python_platform.h"

#include "ordered_containers/debug.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

namespace torvane {
namespace {

TEST(PythonPlatform, NormalisesAliases) {
  // Each pair is an input and the one name expected from it. Spellings outside the alias list,
  // such as "MacOS" and "LINUX", come back unchanged.
  const std::pair<const char *, const char *> cases[] = {
      {"macos", "darwin"},
      {"mac", "darwin"},
      {"Darwin", "darwin"},
      {"darwin", "darwin"},
      {"Windows", "win32"},
      {"windows", "win32"},
      {"Win32", "win32"},
      {"Linux", "linux"},
      {"MacOS", "MacOS"},
      {"LINUX", "LINUX"},
      {"", ""},
      {"free bsd", "free bsd"},
  };
  for (const auto &[input, name] : cases) {
    auto p = PythonPlatform::new_(input);
    ASSERT_FALSE(p.is_all()) << input;
    // The optional equals a vector only when it holds one, so this also checks that a list is
    // present.
    EXPECT_EQ(p.possible_platforms(), std::vector<std::string>{name}) << input;
  }
  EXPECT_TRUE(PythonPlatform::new_("All").is_all());
  EXPECT_TRUE(PythonPlatform::from_str("all").is_all());
  EXPECT_EQ(PythonPlatform().possible_platforms(), std::vector<std::string>{"linux"});
}

// Names linux before darwin, so the expected debug text shows insertion order rather than sorted
// order.
std::string ld_debug() { return PythonPlatform::new_many({"linux", "darwin"}).debug(); }

TEST(PythonPlatform, CombinesNames) {
  auto p = PythonPlatform::new_many({"linux", "Linux", "darwin"});
  // "Linux" normalises to the name already present and is not added again; linux keeps its place
  // at the front.
  EXPECT_EQ(p.possible_platforms(), (std::vector<std::string>{"linux", "darwin"}));
  EXPECT_TRUE(PythonPlatform::new_many({"linux", "all", "darwin"}).is_all());
  EXPECT_EQ(PythonPlatform::new_many({}).possible_platforms(), std::vector<std::string>{"darwin"});
  EXPECT_EQ(ld_debug(), "Platforms(SmallSet1(Set({\"linux\", \"darwin\"})))");
  // All platforms gives no list at all, rather than an empty one.
  EXPECT_FALSE(PythonPlatform::all().possible_platforms().has_value());
}

TEST(PythonPlatform, EqualityOrderHashAndText) {
  auto ld = PythonPlatform::new_many({"linux", "darwin"});
  auto dl = PythonPlatform::new_many({"darwin", "linux"});
  EXPECT_EQ(ld, dl);
  // Equal values must hash alike, whatever order their names were added in.
  EXPECT_EQ(ld.hash(), dl.hash());
  EXPECT_EQ(ld.to_string(), "darwin, linux");
  EXPECT_EQ(dl.to_string(), "darwin, linux");
  EXPECT_EQ(PythonPlatform::all().to_string(), "all");
  EXPECT_EQ(PythonPlatform::all().debug(), "All");
  // A single name prints as One(...), while the two names of ld_debug print as Set(...).
  EXPECT_EQ(PythonPlatform().debug(), "Platforms(SmallSet1(One(\"linux\")))");
  EXPECT_NE(PythonPlatform::all(), PythonPlatform());
  EXPECT_LT(PythonPlatform::all(), PythonPlatform::new_("aaa"));
  EXPECT_LT(PythonPlatform::new_("darwin"), PythonPlatform::new_("linux"));
  // The sorted lists are [darwin] and [darwin, linux]; the first is a prefix of the second and so
  // comes first.
  EXPECT_LT(PythonPlatform::new_("darwin"), ld);
  EXPECT_NE(PythonPlatform::new_("darwin"), ld);
}

TEST(PythonPlatform, PrettyDebugFormPutsEachLevelOnItsOwnLine) {
  // All has no fields, so the multi-line form is the same single word.
  EXPECT_EQ(debug_string(PythonPlatform::all(), true), "All");
  EXPECT_EQ(debug_string(PythonPlatform(), true), "Platforms(\n"
                                                  "    SmallSet1(\n"
                                                  "        One(\n"
                                                  "            \"linux\",\n"
                                                  "        ),\n"
                                                  "    ),\n"
                                                  ")");
  // Insertion order is kept here as well, and the braces of the set add one level of indentation
  // that the single-name form lacks.
  EXPECT_EQ(debug_string(PythonPlatform::new_many({"linux", "darwin"}), true),
            "Platforms(\n"
            "    SmallSet1(\n"
            "        Set(\n"
            "            {\n"
            "                \"linux\",\n"
            "                \"darwin\",\n"
            "            },\n"
            "        ),\n"
            "    ),\n"
            ")");
}

TEST(PythonPlatform, ReadsFromRecords) {
  auto arr = optional_python_platform_from_json(nlohmann::json::parse(R"(["linux", "mac"])"));
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ((*arr)->possible_platforms(), (std::vector<std::string>{"linux", "darwin"}));
  // An empty array is a present value, unlike the null below.
  auto empty = optional_python_platform_from_json(nlohmann::json::array());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)->possible_platforms(), std::vector<std::string>{"darwin"});
  auto null = optional_python_platform_from_json(nlohmann::json(nullptr));
  ASSERT_TRUE(null.ok());
  // The outer result succeeds and the inner optional is empty: absence is not an error.
  EXPECT_FALSE(null->has_value());
  auto bad = optional_python_platform_from_json(nlohmann::json(3));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "data did not match any variant of untagged enum Platform");

  // In a, the integer after a valid name makes the reader reject the whole array; b takes the
  // single-string route.
  auto table = toml::parse("a = [\"linux\", 1]\nb = \"win32\"\n");
  auto mixed = optional_python_platform_from_toml(table.get("a"));
  ASSERT_FALSE(mixed.ok());
  EXPECT_EQ(mixed.error().message(), "data did not match any variant of untagged enum Platform");
  auto text = optional_python_platform_from_toml(table.get("b"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ((*text)->possible_platforms(), std::vector<std::string>{"win32"});
}

} // namespace
} // namespace torvane
