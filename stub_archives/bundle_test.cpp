#include "stub_archives/bundle.h"

#include "stub_archives/testing/tar_builder.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TarBuilder;

Result<Bundle> bundle_of(const TarBuilder &tar) {
  auto select = [](std::string_view path) -> std::optional<fs::path> { return fs::path(path); };
  auto files = decode_archive(tar.compressed(), select);
  if (!files.ok()) return std::move(files).error();
  return Bundle::index(std::move(files).value(), [](const fs::path &key) { return key; });
}

std::string text_of(const Bundle &b, const char *path) {
  auto text = b.load(path);
  return text ? **text : "<none>";
}

TEST(Bundle, PackageInitWinsOverModuleFile) {
  for (bool init_first : {false, true}) {
    TarBuilder tar;
    if (init_first) tar.file("m/__init__.pyi", "init");
    tar.file("m.pyi", "module");
    if (!init_first) tar.file("m/__init__.pyi", "init");
    auto b = bundle_of(tar);
    ASSERT_TRUE(b.ok()) << b.error().alternate();
    EXPECT_EQ(b->find(ModuleName::from_str("m")), fs::path("m/__init__.pyi")) << init_first;
    EXPECT_EQ(text_of(*b, "m.pyi"), "module");
    EXPECT_EQ(text_of(*b, "m/__init__.pyi"), "init");
  }
}

TEST(Bundle, SelectionAndDuplicates) {
  TarBuilder tar;
  tar.dir("d/")
      .file("a.pyi", "first")
      .file("a.pyi", "second")
      .file(".pyi", "")
      .file("x.PYI", "")
      .file("py.typed", "partial")
      .file("VERSIONS", "");
  auto b = bundle_of(tar);
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  EXPECT_EQ(b->load_map().len(), 1u);
  EXPECT_EQ(text_of(*b, "a.pyi"), "first");
  EXPECT_EQ(b->load(".pyi"), std::nullopt);
}

TEST(Bundle, ModulesBelowPlainModuleFilesAreNotFindable) {
  TarBuilder tar;
  tar.file("p.pyi", "").file("p/q.pyi", "q").file("lone/sub.pyi", "").file("pkg/__init__.pyi", "");
  tar.file("pkg/mod.pyi", "");
  auto b = bundle_of(tar);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->find(ModuleName::from_str("p.q")), std::nullopt);
  EXPECT_EQ(text_of(*b, "p/q.pyi"), "q");
  EXPECT_EQ(b->find(ModuleName::from_str("lone.sub")), fs::path("lone/sub.pyi"));
  EXPECT_EQ(b->find(ModuleName::from_str("pkg.mod")), fs::path("pkg/mod.pyi"));
  EXPECT_EQ(b->find(ModuleName::from_str("lone")), std::nullopt);
}

TEST(Bundle, FilesAreMadeOnFirstLoadAndContentThatIsNotUtf8CannotBeLoaded) {
  TarBuilder tar;
  tar.file("bad.pyi", "\xff\xfe").file("good.pyi", "x = 1\n");
  auto b = bundle_of(tar);
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  EXPECT_EQ(b->load_map().len(), 2u);
  EXPECT_EQ(b->load("bad.pyi"), std::nullopt);
  std::optional<SharedText> first = b->load("good.pyi");
  ASSERT_TRUE(first);
  EXPECT_EQ(**first, "x = 1\n");
  // One shared text per file.
  EXPECT_EQ(b->load("good.pyi"), first);
  // A copy of the bundle shares what it made.
  Bundle copy = *b;
  EXPECT_EQ(copy.load("good.pyi"), first);
  // The stored bytes of every file, valid text or not; nothing for a path not in the archive.
  EXPECT_EQ(b->stored_bytes("good.pyi"), std::optional<std::string_view>("x = 1\n"));
  EXPECT_EQ(b->stored_bytes("bad.pyi"), std::optional<std::string_view>("\xff\xfe"));
  EXPECT_EQ(b->stored_bytes("missing.pyi"), std::nullopt);
}

TEST(Bundle, DecodingFailures) {
  struct Case {
    const char *name;
    TarBuilder tar;
    const char *error;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"name", TarBuilder().file("caf\xe9.pyi", ""), "path component is not UTF-8 encoded"});
  cases.push_back(
      {"escape", TarBuilder().file("../evil.pyi", ""),
       "Cannot extract path from archive entry: path `../evil.pyi` leaves the archive"});
  for (const Case &c : cases) {
    auto b = bundle_of(c.tar);
    ASSERT_FALSE(b.ok()) << c.name;
    EXPECT_TRUE(b.error().alternate().starts_with(c.error)) << b.error().alternate();
  }
  // A corrupt tar inside a good zstd frame.
  std::string tar = TarBuilder().file("a.pyi", "x").finish();
  tar[0] = 'Q';
  auto select = [](std::string_view path) -> std::optional<fs::path> { return fs::path(path); };
  auto bad = decode_archive(TarBuilder::compress(tar), select);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().alternate(),
            "Cannot read individual entry in typeshed archive: tar header checksum mismatch");
  std::vector<uint8_t> not_zstd = {1, 2, 3, 4, 5};
  EXPECT_FALSE(decode_archive(not_zstd, select).ok());
  auto truncated = TarBuilder().file("a.pyi", "x").compressed();
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(decode_archive(truncated, select).ok());
}

TEST(Bundle, StubExtension) {
  EXPECT_TRUE(has_stub_extension("a/b.pyi"));
  EXPECT_TRUE(has_stub_extension("a.b.pyi"));
  EXPECT_FALSE(has_stub_extension("a/.pyi"));
  EXPECT_FALSE(has_stub_extension("a/b.PYI"));
  EXPECT_FALSE(has_stub_extension("a/pyi"));
  EXPECT_FALSE(has_stub_extension("a.pyi/b"));
}

} // namespace
} // namespace torvane
