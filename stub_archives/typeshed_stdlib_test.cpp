/*
 * Checks the VERSIONS parser, the stubs built into the program and the cache of a user-supplied
 * typeshed's tables. The parser tests work on literal text. The archive tests go either through
 * `typeshed()`, which yields one shared instance for the process, or through `from_data` over
 * small tars built in the test. The custom typeshed tables live in a process-wide cache, so the
 * test that reads them clears it before the first read and again before it expects the file to be
 * read anew.
 */
#include "stub_archives/typeshed_stdlib.h"

#include "stub_archives/bundle.h"
#include "stub_archives/custom_typeshed.h"
#include "stub_archives/embedded.h"
#include "stub_archives/internal/tar_reader.h"
#include "stub_archives/testing/tar_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TarBuilder;

PythonVersion v(uint32_t major, uint32_t minor, uint32_t micro = 0) {
  return PythonVersion(major, minor, micro);
}

TEST(Versions, ParsesTheFormat) {
  // The text mixes CRLF and LF endings, a comment after a range, a line of blanks only, a space
  // before the colon and a last line without a newline. None of these may fail the parse or end up
  // in a name or bound.
  auto table = parse_versions("# a comment\r\n"
                              "asyncio: 3.4-\n"
                              "asyncore: 3.0-3.11  # removed\n"
                              "\n"
                              "   \t\n"
                              "foo.bar : 3.10-  \n"
                              "asyncio: 3.5-\r\n"
                              "last: 3.1-3.2");
  ASSERT_TRUE(table.ok()) << table.error().alternate();
  // Five lines carry an entry, but `asyncio` appears twice, so four keys remain. Its second line
  // replaces the range (3.4 becomes 3.5) without moving the key from index 0.
  EXPECT_EQ(table->len(), 4u);
  EXPECT_EQ(table->key_at(0), ModuleName::from_str("asyncio")) << "a repeated line keeps its place";
  EXPECT_EQ(*table->get(ModuleName::from_str("asyncio")), (VersionRange{v(3, 5), std::nullopt}));
  EXPECT_EQ(*table->get(ModuleName::from_str("asyncore")), (VersionRange{v(3, 0), v(3, 11)}));
  EXPECT_EQ(*table->get(ModuleName::from_str("foo.bar")), (VersionRange{v(3, 10), std::nullopt}));
  EXPECT_EQ(*table->get(ModuleName::from_str("last")), (VersionRange{v(3, 1), v(3, 2)}));
}

TEST(Versions, MalformedLines) {
  // Each input is paired with its exact error, which quotes the piece that failed. In the first
  // case the range is cut at the hyphen and the bound `3.0 ` keeps its trailing space, which is
  // enough to refuse it. 4294967296 is 2^32, one more than a 32-bit number holds. In the last case
  // a good first line does not rescue the table: one bad line fails the whole parse.
  const std::pair<const char *, const char *> cases[] = {
      {"foo: 3.0 - 3.9", "Invalid typeshed version bound `3.0 `, expected `<major>.<minor>`"},
      {"foo 3.0-", "Invalid typeshed VERSIONS entry `foo 3.0-`"},
      {"foo: 3.0", "Invalid typeshed version range `3.0`"},
      {"foo: 3-", "Invalid typeshed version bound `3`, expected `<major>.<minor>`"},
      {"foo: 3.x-", "Invalid typeshed version bound `3.x`, expected `<major>.<minor>`"},
      {"foo: +3.1-", "Invalid typeshed version bound `+3.1`, expected `<major>.<minor>`"},
      {"foo: 3.1.2-", "Invalid typeshed version bound `3.1.2`, expected `<major>.<minor>`"},
      {"foo: 4294967296.0-", "Invalid typeshed version bound `4294967296.0`, expected "
                             "`<major>.<minor>`"},
      {"ok: 3.0-\nbad", "Invalid typeshed VERSIONS entry `bad`"},
  };
  for (const auto &[text, error] : cases) {
    auto table = parse_versions(text);
    ASSERT_FALSE(table.ok()) << text;
    EXPECT_EQ(table.error().alternate(), error);
  }
  // The largest 32-bit major is still accepted, which places the overflow limit exactly between
  // this value and the refused 4294967296.
  EXPECT_EQ(parse_version_bound("4294967295.10").value(), v(4294967295u, 10));
}

TEST(Versions, RangesAndInheritance) {
  auto table = parse_versions("a: 3.8-\na.b: 3.6-3.7\nasyncore: 3.0-3.11\n").value();
  EXPECT_TRUE(lookup_version_range(table, ModuleName::from_str("asyncore"))->contains(v(3, 11, 9)));
  EXPECT_FALSE(lookup_version_range(table, ModuleName::from_str("asyncore"))->contains(v(3, 12)));
  // Neither `a.c.d` nor `a.c` has a line, so the search climbs to `a: 3.8-`; 3.9 lies inside that
  // range and 3.7 below it.
  EXPECT_TRUE(lookup_version_range(table, ModuleName::from_str("a.c.d"))->contains(v(3, 9)));
  EXPECT_FALSE(lookup_version_range(table, ModuleName::from_str("a.c.d"))->contains(v(3, 7)));
  // A submodule's own line wins even when it is outside the parent's.
  EXPECT_TRUE(lookup_version_range(table, ModuleName::from_str("a.b"))->contains(v(3, 6)));
  // With no listed ancestor the result is a null pointer, so a caller must test it before using
  // the range.
  EXPECT_EQ(lookup_version_range(table, ModuleName::from_str("zzz")), nullptr);
  EXPECT_TRUE((VersionRange{v(3, 10), std::nullopt}).contains(v(3, 10)));
  EXPECT_FALSE((VersionRange{v(3, 10), std::nullopt}).contains(v(3, 9)));
}

TEST(BundledTypeshedStdlib, BuiltInArchive) {
  auto stdlib = typeshed();
  ASSERT_TRUE(stdlib.ok()) << stdlib.error().alternate();
  const BundledTypeshedStdlib &s = **stdlib;
  // This count is tied to the embedded archive: replacing the archive with one that has another
  // number of stub files means updating it.
  EXPECT_EQ(s.bundle().load_map().len(), 752u);
  // The archive stays compressed, a frame decompressed per file read.
  EXPECT_GT(s.bundle().text().frame_count(), 1u);
  EXPECT_EQ(s.versions().len(), s.bundle().find_map().len());
  // Addresses are compared, so an equal but separately decoded instance would fail here.
  EXPECT_EQ(typeshed().value(), &s) << "decoded once per process";

  ModuleName os = ModuleName::from_str("os");
  EXPECT_EQ(s.find_for_python_version(os, v(3, 13)),
            ModulePath::bundled_typeshed("os/__init__.pyi"));
  EXPECT_EQ(s.find_for_python_version(ModuleName::from_str("os.path"), v(3, 9)),
            ModulePath::bundled_typeshed("os/path.pyi"));
  EXPECT_TRUE(s.find_for_python_version(ModuleName::from_str("collections.abc"), v(3, 8)));
  ModuleName asyncore = ModuleName::from_str("asyncore");
  // `asyncore` is found for 3.11.9 and not for 3.12, yet `has_module` and `find_any_version` still
  // know it, because those two take no version into account.
  EXPECT_TRUE(s.find_for_python_version(asyncore, v(3, 11, 9)));
  EXPECT_FALSE(s.find_for_python_version(asyncore, v(3, 12)));
  EXPECT_TRUE(s.has_module(asyncore)) << "whatever the version";
  EXPECT_TRUE(s.find_any_version(asyncore));
  EXPECT_FALSE(s.find_for_python_version(ModuleName::from_str("tomllib"), v(3, 10)));
  EXPECT_TRUE(s.find_for_python_version(ModuleName::from_str("tomllib"), v(3, 11)));
  EXPECT_FALSE(s.has_module(ModuleName::from_str("numpy")));
  // Bundle paths leave out the `stdlib/` prefix that the entries of the tar carry.
  auto text = s.bundle().load("builtins.pyi");
  ASSERT_TRUE(text);
  EXPECT_NE((*text)->find("class object"), std::string::npos);
}

// Module ranges are resolved from the plain text, not from the copy inside the archive, so the two
// must be identical or the ranges would describe other stubs.
TEST(BundledTypeshedStdlib, PlainVersionsCopyMatchesTheArchive) {
  std::string tar = decompress_zstd(embedded_stdlib_archive()).value();
  stub_archives_internal::TarReader reader(tar);
  // Without this flag an archive that has no `stdlib/VERSIONS` entry would pass, since the
  // comparison in the loop would never run.
  bool found = false;
  while (auto next = reader.next().value()) {
    if (next->path == "stdlib/VERSIONS") {
      EXPECT_EQ(next->data, embedded_stdlib_versions());
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(BundledTypeshedStdlib, MissingRangesFailTheArchive) {
  TarBuilder tar;
  // Twelve modules without a range exceed the ten names the error lists, so the text ends in `...`
  // while the count stays at 12. The names are in string order, which puts m10 and m11 before m2.
  for (int i = 0; i < 12; ++i) tar.file("stdlib/m" + std::to_string(i) + ".pyi", "");
  // Neither file adds to the count of 12: `listed.sub` inherits the range of `listed`, and the
  // other path lies outside `stdlib/`.
  tar.file("stdlib/listed/sub.pyi", "").file("other/ignored.pyi", "");
  auto s = BundledTypeshedStdlib::from_data(tar.compressed(), "listed: 3.0-\n");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().alternate(),
            "Bundled typeshed stdlib/VERSIONS has no entry for 12 module(s) or any of their "
            "parents: m0, m1, m10, m11, m2, m3, m4, m5, m6, m7, ...");
  auto bad_table = BundledTypeshedStdlib::from_data(tar.compressed(), "listed 3.0-\n");
  EXPECT_FALSE(bad_table.ok());
  // An archive without modules needs no ranges, so an empty table is a success here and not an
  // error.
  auto empty = BundledTypeshedStdlib::from_data(TarBuilder().dir("stdlib/").compressed(), "");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->versions().empty());
}

TEST(CustomTypeshed, TablesAreReadOncePerDirectory) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  fs::path dir =
      fs::path(::testing::TempDir()) / ("torvane-custom-typeshed-" + std::to_string(::getpid()));
  fs::create_directories(dir / "with/stdlib");
  fs::create_directories(dir / "without/stdlib");
  std::ofstream(dir / "with/stdlib/VERSIONS") << "asyncio: 3.4-\n";
  clear_custom_typeshed_versions();
  auto table = custom_typeshed_versions(dir / "with/stdlib");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(custom_typeshed_versions(dir / "with/stdlib"), table);
  // `asyncio.tasks` has no line of its own and inherits 3.4-, so 3.3 is excluded; `asyncio` itself
  // at 3.4 sits on the inclusive lower bound.
  EXPECT_TRUE(
      custom_typeshed_excludes(table.get(), ModuleName::from_str("asyncio.tasks"), v(3, 3)));
  EXPECT_FALSE(custom_typeshed_excludes(table.get(), ModuleName::from_str("asyncio"), v(3, 4)));
  // A module without any range is not excluded. This differs from the built-in stubs, where a
  // missing range fails the whole archive.
  EXPECT_FALSE(custom_typeshed_excludes(table.get(), ModuleName::from_str("other"), v(3, 0)));
  // A directory without a VERSIONS file gives a null table, and a null table excludes nothing.
  EXPECT_EQ(custom_typeshed_versions(dir / "without/stdlib"), nullptr);
  EXPECT_FALSE(custom_typeshed_excludes(nullptr, ModuleName::from_str("asyncio"), v(3, 0)));
  // Kept until cleared, even when the file changes.
  std::ofstream(dir / "with/stdlib/VERSIONS") << "broken\n";
  EXPECT_EQ(custom_typeshed_versions(dir / "with/stdlib"), table);
  clear_custom_typeshed_versions();
  // After the clearing the file is read again. Its line has no colon, so the table is malformed,
  // and the caller gets the same null as for a missing file.
  EXPECT_EQ(custom_typeshed_versions(dir / "with/stdlib"), nullptr);
  fs::remove_all(dir);
}

TEST(CustomTypeshed, Configuration) {
  ConfigFile project = ConfigFile::default_();
  project.typeshed_path = "/somewhere/typeshed";
  ArcConfigFile config = custom_typeshed_stdlib_config(project);
  // The project's path is carried over into the new configuration, while the error kind checked
  // next is set to be ignored there.
  EXPECT_EQ(config->typeshed_path, project.typeshed_path);
  EXPECT_EQ(config->root.errors->get(ErrorKind::BadOverrideParamName), Severity::Ignore);
  EXPECT_NE(custom_typeshed_stdlib_config(project), config) << "a new configuration per call";
}

} // namespace
} // namespace torvane
