// Golden tests of the binder: each fixture testdata/NAME.py (one behaviour each: branch
// merges, loops, try/except, narrowing, comprehensions, class and function scopes,
// global/nonlocal, `__all__`, ...) is bound in the test world of lib/binding/testing and its
// debug dump compared with testdata/NAME.bindings. TORVANE_UPDATE_GOLDEN=1 rewrites the
// golden files. Every fixture must also leave no issued key without a binding.

#include "lib/binding/dump.h"
#include "lib/binding/testing/test_lookup.h"
#include "util/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace torvane::binding {
namespace {

namespace fs = std::filesystem;

fs::path fixture_dir() {
  const char *src = std::getenv("TORVANE_SOURCE_DIR");
  return fs::path(src ? src : ".") / "lib/binding/testdata";
}

std::vector<std::string> fixtures() {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(fixture_dir())) {
    if (e.path().extension() == ".py" || e.path().extension() == ".pyi")
      out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, Dump) {
  fs::path source = fixture_dir() / GetParam();
  auto text = read_to_string(source, ReadLimit::Source);
  ASSERT_TRUE(text.ok());
  testing::TestLookup lookup;
  testing::BindOptions options;
  // Fixtures are modules of a package, so that relative imports resolve.
  options.module_name = "fixtures." + source.stem().string();
  options.path = "fixtures/" + source.filename().string();
  auto bindings = testing::bind_text(*text, lookup, options);
  EXPECT_EQ(keys_lacking_bindings(*bindings), std::vector<std::string>{});
  std::string actual = dump_bindings(*bindings);
  fs::path golden = source;
  golden.replace_extension(".bindings");
  if (const char *u = std::getenv("TORVANE_UPDATE_GOLDEN"); u && std::string_view(u) == "1") {
    ASSERT_TRUE(torvane::write(golden, actual).ok());
    return;
  }
  auto want = read_to_string(golden, ReadLimit::Source);
  ASSERT_TRUE(want.ok()) << "missing golden " << golden << " (TORVANE_UPDATE_GOLDEN=1 writes it)";
  EXPECT_EQ(actual, *want) << "golden " << golden;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenTest, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string n = info.param;
                           for (char &c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

} // namespace
} // namespace torvane::binding
