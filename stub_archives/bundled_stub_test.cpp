/*
 * Checks the writing of archives to disk with small archives built in memory, and the settings of
 * the stub configurations. The two tests that write point TMPDIR at a fresh directory before their
 * first call. They use different archive types because a directory name finished in one test would
 * make the other return early. The expected directory names are spelled out with their tags, so a
 * changed pattern or tag fails here.
 */
#include "stub_archives/bundled_stub.h"

#include "stub_archives/testing/tar_builder.h"
#include "stub_archives/third_party.h"
#include "stub_archives/typeshed_stdlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TarBuilder;

// A file that cannot be opened reads as empty text, so a match with non-empty text also shows that
// the file exists.
std::string read_file(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Points the system temporary directory at a fresh directory for this test.
struct TempDirOverride {
  fs::path dir;
  TempDirOverride() {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string
    // that ends in them.
    std::string pattern = (fs::path(::testing::TempDir()) / "torvane-tmp-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  // Gives back the owner's write bit that `persist` took away, then removes the tree. File system
  // errors go to `ec` instead of being thrown from a destructor.
  ~TempDirOverride() {
    ::unsetenv("TMPDIR");
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::remove_all(dir, ec);
  }
};

TEST(BundledStub, MaterialisesOncePerProcess) {
  TempDirOverride tmp;
  TarBuilder tar;
  tar.file("pkg-stubs/__init__.pyi", "x: int\n")
      .file("pkg-stubs/pkg.pyi", "")
      .file("pkg-stubs/sub/m.pyi", "m\n");
  auto archive = BundledThirdParty::from_data(tar.compressed());
  ASSERT_TRUE(archive.ok());
  fs::path dir = tmp.dir / "torvane_bundled_third_party_8d97e9e2f917";
  // A stale file is left as it is.
  fs::create_directories(dir / "pkg-stubs");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // archive is written.
  std::ofstream(dir / "pkg-stubs/pkg.pyi") << "stale";

  auto written = archive->materialized_path_on_disk();
  ASSERT_TRUE(written.ok()) << written.error().alternate();
  EXPECT_EQ(*written, dir);
  EXPECT_EQ(read_file(dir / "pkg-stubs/__init__.pyi"), "x: int\n");
  EXPECT_EQ(read_file(dir / "pkg-stubs/sub/m.pyi"), "m\n");
  // The archive holds an empty file under this path, so "stale" can only be the text from before
  // the call.
  EXPECT_EQ(read_file(dir / "pkg-stubs/pkg.pyi"), "stale");
  EXPECT_NE(read_file(dir / "torvane.toml").find("skip-interpreter-query = true"),
            std::string::npos)
      << read_file(dir / "torvane.toml");
  struct stat st;
  ASSERT_EQ(::stat((dir / "pkg-stubs/sub/m.pyi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "written files are read-only";

  // A second call does not touch the file system.
  fs::remove_all(dir / "pkg-stubs/sub");
  // The name is in the set by now, so the call returns before it looks at the disk and the removed
  // file stays gone.
  auto again = archive->materialized_path_on_disk();
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(fs::exists(dir / "pkg-stubs/sub/m.pyi"));
}

// Each of the three calls gets further. The first cannot create the directory "a", the second
// writes a/b.pyi but fails on the configuration, and the third finds a/b.pyi present and writes
// only the configuration. Only the third records the name, which is why the earlier failures can
// be retried.
TEST(BundledStub, FailuresAreReportedAndRetried) {
  TempDirOverride tmp;
  TarBuilder tar;
  tar.file("stubs/dist/a/b.pyi", "b\n");
  // Another archive type than above: the set of written directories is process-wide.
  auto archive = BundledTypeshedThirdParty::from_data(tar.compressed());
  ASSERT_TRUE(archive.ok());
  fs::path dir = tmp.dir / "torvane_bundled_typeshed_third_party_097e70fa13c0";
  fs::create_directories(dir);
  // A file where a directory must go.
  std::ofstream(dir / "a") << "blocker";
  auto failed = archive->materialized_path_on_disk();
  ASSERT_FALSE(failed.ok());
  // The message has to name the path that was blocked, not just the system's reason.
  EXPECT_NE(failed.error().alternate().find(path_display(dir / "a")), std::string::npos)
      << failed.error().alternate();
  fs::remove(dir / "a");
  // A directory where the configuration file must go.
  fs::create_directories(dir / "torvane.toml");
  auto unconfigured = archive->materialized_path_on_disk();
  ASSERT_FALSE(unconfigured.ok());
  EXPECT_NE(unconfigured.error().alternate().find(
                fmt::format("Failed to write torvane config at \"{}\":", path_display(dir))),
            std::string::npos)
      << unconfigured.error().alternate();
  fs::remove(dir / "torvane.toml");
  auto retried = archive->materialized_path_on_disk();
  ASSERT_TRUE(retried.ok());
  EXPECT_EQ(read_file(dir / "a/b.pyi"), "b\n");
}

} // namespace
} // namespace torvane

namespace torvane {
namespace {

TEST(BundledStub, Configurations) {
  auto stdlib = typeshed();
  ASSERT_TRUE(stdlib.ok());
  ArcConfigFile config = (*stdlib)->config();
  EXPECT_EQ(config, (*stdlib)->config()) << "one shared configuration per archive";
  EXPECT_TRUE(config->interpreters.skip_interpreter_query);
  EXPECT_EQ(config->python_environment.site_package_path, PathList{});
  EXPECT_TRUE(config->search_path.empty());
  EXPECT_EQ(config->root.errors->get(ErrorKind::BadOverride), Severity::Ignore);
  EXPECT_EQ(config->root.errors->get(ErrorKind::InvalidVariance), Severity::Ignore);
  EXPECT_EQ(config->root.permissive_ignores, true);
  EXPECT_EQ(config->root.disable_type_errors_in_ide, true);

  // With no arguments, `permissive_ignores` stays absent instead of becoming false, while the
  // Python version is filled in by the completing step.
  ConfigFile plain = create_bundled_stub_config(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(plain.root.permissive_ignores, std::nullopt);
  EXPECT_TRUE(plain.python_environment.python_version.has_value()) << "completed";
}

} // namespace
} // namespace torvane
