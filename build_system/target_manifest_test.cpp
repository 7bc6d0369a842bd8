// Reading target manifests: the records, their defaults and refusals, and the stub-package rules.

#include "build_system/target_manifest.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

std::string failure_of(std::string_view text) {
  auto parsed = parse_target_manifest_database(text);
  if (auto *e = std::get_if<ManifestParseError>(&parsed)) return e->error.message();
  return "<ok>";
}

const TargetManifestDatabase &
ok(const std::variant<TargetManifestDatabase, ManifestParseError> &p) {
  EXPECT_TRUE(std::holds_alternative<TargetManifestDatabase>(p))
      << std::get<ManifestParseError>(p).error.alternate();
  return std::get<TargetManifestDatabase>(p);
}

TEST(TargetManifest, ReadsLibrariesAliasesAndDefaults) {
  auto parsed = parse_target_manifest_database(R"({
    "db": {
      "//a:lib": {"srcs": {"a.m": ["a/m.py", "a/m.pyi"]}, "deps": ["//b:alias", "//b:alias"],
                  "python_version": "3.11", "python_platform": ["linux", "darwin"],
                  "buildfile_path": "a/BUCK", "config": "strict", "alias": "ignored"},
      "//b:alias": {"alias": "//b:lib"}
    },
    "root": "/repo", "configs": {"strict": {"errors": {}}}, "default_config": null,
    "extra_filetypes": ["thrift", "thrift"], "unknown": 1})");
  const TargetManifestDatabase &db = ok(parsed);
  ASSERT_EQ(db.db.len(), 2u);
  const PythonLibraryManifest *lib = db.db.get(Target::from_string("//a:lib"))->library();
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->deps.len(), 1u);
  EXPECT_EQ(lib->srcs.get(ModuleName::from_str("a.m"))->size(), 2u);
  EXPECT_EQ(lib->sys_info.version(), PythonVersion(3, 11, 0));
  EXPECT_EQ(lib->config, ConfigName("strict"));
  EXPECT_EQ(db.db.get(Target::from_string("//b:alias"))->library(), nullptr);
  EXPECT_EQ(std::get<Target>(db.db.get(Target::from_string("//b:alias"))->value),
            Target::from_string("//b:lib"));
  EXPECT_FALSE(db.default_config.has_value());
  EXPECT_EQ(db.extra_filetypes.len(), 1u);

  const TargetManifestDatabase &empty =
      ok(parse_target_manifest_database(R"({"db": {}, "root": "/r"})"));
  EXPECT_TRUE(empty.db.empty());
  EXPECT_TRUE(empty.configs.empty());
}

TEST(TargetManifest, Refusals) {
  const std::string untagged = "data did not match any variant of untagged enum TargetManifest";
  struct Case {
    std::string text;
    std::string starts_with;
  };
  const Case cases[] = {
      {R"({"db": {"//a": {"srcs": {}, "python_version": "3.12"}}, "root": "/r"})", untagged},
      {R"({"db": {"//a": {"srcs": {"m": []}, "python_version": "3.12", "python_platform": "linux"}}, "root": "/r"})",
       untagged},
      {R"({"db": {"//a": {"srcs": {}, "python_version": "3.12", "python_platform": 1}}, "root": "/r"})",
       untagged},
      // Module names and source paths must be written without escapes.
      {R"({"db": {"//a": {"srcs": {"a\u002em": ["a/m.py"]}, "python_version": "3.12", "python_platform": "linux"}}, "root": "/r"})",
       untagged},
      {R"({"db": {"//a": {"srcs": {"a.m": ["a\/m.py"]}, "python_version": "3.12", "python_platform": "linux"}}, "root": "/r"})",
       untagged},
      {R"({"db": {}, "root": "/r", "configs": null})", "invalid type: null, expected a map"},
      {R"({"db": {}, "root": "/r", "extra_filetypes": null})",
       "invalid type: null, expected a sequence"},
      {R"({"db": {}})", "missing field `root`"},
      {R"({"db": {}, "root": "/r", "root": "/s"})", "duplicate field `root`"},
      {R"(["only db"])",
       "invalid length 1, expected struct TargetManifestDatabase with 5 elements"},
      {R"(3)", "invalid type: integer `3`, expected struct TargetManifestDatabase"},
      {R"({"db": {}, "root": "/r"} trailing)", "syntax error"},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(failure_of(c.text).find(c.starts_with) != std::string::npos)
        << c.text << " -> " << failure_of(c.text);
  }
  // The line of the failing entry is reported, for the excerpt.
  auto parsed = parse_target_manifest_database("{\n\"db\": {\n\"//a\": 1\n},\n\"root\": \"/r\"}");
  ASSERT_TRUE(std::holds_alternative<ManifestParseError>(parsed));
  EXPECT_EQ(std::get<ManifestParseError>(parsed).line, 3u);
  // Escapes are fine in the other strings.
  const TargetManifestDatabase &escaped = ok(parse_target_manifest_database(
      R"({"db": {"//a": {"srcs": {"a.m": ["a/m.py"]}, "deps": ["//b\u003alib"],
                        "python_version": "3.12", "python_platform": "linux"}},
          "root": "\/r"})"));
  EXPECT_EQ(escaped.root, "/r");
  // The array form with its trailing defaults.
  EXPECT_TRUE(ok(parse_target_manifest_database(R"([{}, "/r"])")).db.empty());
}

TEST(TargetManifest, StubPackageRules) {
  EXPECT_EQ(strip_stubs_suffixes(ModuleName::from_str("numpy-stubs.linalg")).as_str(),
            "numpy.linalg");
  EXPECT_TRUE(path_is_from_stubs_package("x/-stubs/a.pyi"));
  EXPECT_FALSE(path_is_from_stubs_package("x/stubs/a.pyi"));
  EXPECT_TRUE(stub_path_comes_first("b-stubs/m.py", "a/m.py"));
  EXPECT_TRUE(stub_path_comes_first("a/m.pyi", "a/m.py"));
  EXPECT_FALSE(stub_path_comes_first("a/m.py", "a/m.pyi"));
  EXPECT_EQ(file_extension(".pyi"), std::nullopt);
  EXPECT_EQ(file_extension("a/BUCK"), std::nullopt);
  EXPECT_EQ(file_extension("a/b.tar.gz"), "gz");
}

} // namespace
} // namespace torvane
