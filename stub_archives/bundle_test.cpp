#include "stub_archives/bundle.h"

#include "stub_archives/embedded.h"
#include "stub_archives/testing/tar_builder.h"

#include <gtest/gtest.h>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <string>
#include <thread>
#include <vector>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TarBuilder;

Result<Bundle> bundle_of(const TarBuilder &tar) {
  auto select = [](std::string_view path) -> std::optional<std::string_view> { return path; };
  auto files = decode_archive(tar.compressed(), select);
  if (!files.ok()) return std::move(files).error();
  return Bundle::index(std::move(files).value());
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

// Keys are spelt one way, so that a file is found by every spelling of its path that compares
// equal to it as a path, and only by those.
TEST(Bundle, FilesAreFoundByEverySpellingOfTheirPath) {
  struct Case {
    const char *spelling;
    const char *key;
  };
  for (const Case &c :
       {Case{"pkg/sub/m.pyi", "pkg/sub/m.pyi"}, Case{"pkg//sub///m.pyi", "pkg/sub/m.pyi"},
        Case{"pkg/./sub/m.pyi", "pkg/./sub/m.pyi"}, Case{"pkg/sub/m.pyi/", "pkg/sub/m.pyi/"},
        Case{"./pkg/m.pyi", "./pkg/m.pyi"}, Case{"//pkg//m.pyi", "/pkg/m.pyi"},
        Case{"pkg/m.pyi//", "pkg/m.pyi/"}, Case{"///", "/"}, Case{"", ""}}) {
    EXPECT_EQ(archive_key_text(c.spelling), c.key) << c.spelling;
    EXPECT_EQ(fs::path(c.spelling), fs::path(c.key)) << c.spelling;
  }
  TarBuilder tar;
  tar.file("pkg/sub/m.pyi", "m").file("pkg//sub/m.pyi", "again").file("pkg/n.pyi", "n");
  auto b = bundle_of(tar);
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  // The second spelling names the same file: the first entry wins.
  EXPECT_EQ(b->load_map().len(), 2u);
  for (const char *spelling : {"pkg/sub/m.pyi", "pkg//sub/m.pyi", "pkg/sub//m.pyi"}) {
    EXPECT_EQ(text_of(*b, spelling), "m") << spelling;
    std::optional<Result<std::string>> stored = b->stored_bytes(spelling);
    ASSERT_TRUE(stored && stored->ok()) << spelling;
    EXPECT_EQ(stored->value(), "m") << spelling;
  }
  for (const char *other : {"./pkg/n.pyi", "/pkg/n.pyi", "pkg/./n.pyi", "pkg/n.pyi/", "pkg/sub"}) {
    EXPECT_EQ(b->load(other), std::nullopt) << other;
  }
  EXPECT_EQ(b->find(ModuleName::from_str("pkg.sub.m")), fs::path("pkg/sub/m.pyi"));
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

  // Modules of one package come one after the other, and the package's answer serves the next
  // module only when it is of the same package.
  TarBuilder grouped;
  grouped.file("p.pyi", "").file("p/q.pyi", "").file("p/r.pyi", "").file("p/x/y.pyi", "");
  grouped.file("p/x/z.pyi", "").file("k/__init__.pyi", "").file("k/a.pyi", "");
  grouped.file("k/b.pyi", "").file("p/s.pyi", "").file("k/c.pyi", "").file("top.pyi", "");
  auto g = bundle_of(grouped);
  ASSERT_TRUE(g.ok());
  struct Case {
    const char *module;
    bool findable;
  };
  for (const Case &c :
       {Case{"p", true}, Case{"p.q", false}, Case{"p.r", false}, Case{"p.x.y", false},
        Case{"p.x.z", false}, Case{"k", true}, Case{"k.a", true}, Case{"k.b", true},
        Case{"p.s", false}, Case{"k.c", true}, Case{"top", true}}) {
    EXPECT_EQ(g->find(ModuleName::from_str(c.module)).has_value(), c.findable) << c.module;
  }
}

// A module is named by its key's components as a path object splits them, also for keys and
// rewritten keys spelt oddly.
TEST(Bundle, ModulesAreNamedByTheComponentsOfTheirKeys) {
  const std::vector<std::string> keys = {"top.pyi",        "pkg/__init__.pyi", "pkg//sub///m.pyi",
                                         "pkg/./dot.pyi",  "./lead.pyi",       "odd.name.pyi",
                                         "deep/a/b/c.pyi", "ren-stubs/r.pyi",  "-stubs/root.pyi"};
  TarBuilder tar;
  for (const std::string &key : keys) tar.file(key, "");
  // Drops "-stubs" from a first component, which may leave a leading slash.
  auto rename = [](std::string_view key, std::string &scratch) -> std::string_view {
    size_t slash = key.find('/');
    std::string_view first = key.substr(0, slash);
    if (!first.ends_with("-stubs")) return key;
    scratch.assign(first.substr(0, first.size() - 6));
    scratch.append(key.substr(slash));
    return scratch;
  };
  auto files =
      decode_archive(tar.compressed(),
                     [](std::string_view path) -> std::optional<std::string_view> { return path; });
  ASSERT_TRUE(files.ok()) << files.error().alternate();
  auto b = Bundle::index(std::move(files).value(), rename);
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  std::vector<std::string> named, expected;
  for (const auto &[module, position] : b->find_map()) named.emplace_back(module.as_str());
  for (const auto &[key, entry] : b->load_map()) {
    std::string scratch;
    auto by_path = ModuleName::from_relative_path_with_extra_extensions(
        fs::path(std::string(rename(key, scratch))));
    ASSERT_TRUE(by_path.ok()) << key;
    expected.emplace_back(by_path->as_str());
  }
  EXPECT_EQ(named, expected);
  EXPECT_EQ(named.size(), keys.size());
}

TEST(Bundle, FilesAreMadeOnFirstLoadAndContentThatIsNotUtf8CannotBeLoaded) {
  TarBuilder tar;
  tar.file("bad.pyi", "\xff\xfe").file("good.pyi", "x = 1\n");
  auto b = bundle_of(tar);
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  EXPECT_EQ(b->load_map().len(), 2u);
  EXPECT_EQ(b->load("bad.pyi"), std::nullopt);
  // What a copy takes instead of decompressing: a text only once a load has made it, by position
  // in archive order; none for a file that could not be loaded or a position past the last.
  EXPECT_EQ(b->loaded_text(1), nullptr);
  std::optional<SharedText> first = b->load("good.pyi");
  ASSERT_TRUE(first);
  EXPECT_EQ(**first, "x = 1\n");
  // One shared text per file.
  EXPECT_EQ(b->load("good.pyi"), first);
  EXPECT_EQ(b->loaded_text(1), *first);
  EXPECT_EQ(b->loaded_text(0), nullptr);
  EXPECT_EQ(b->loaded_text(2), nullptr);
  // A copy of the bundle shares what it made.
  Bundle copy = *b;
  EXPECT_EQ(copy.load("good.pyi"), first);
  // The stored bytes of every file, valid text or not; nothing for a path not in the archive.
  auto stored = [&](const char *path) -> std::optional<std::string> {
    std::optional<Result<std::string>> bytes = b->stored_bytes(path);
    if (!bytes) return std::nullopt;
    EXPECT_TRUE(bytes->ok()) << path;
    return bytes->ok() ? std::optional<std::string>(bytes->value()) : std::nullopt;
  };
  EXPECT_EQ(stored("good.pyi"), "x = 1\n");
  EXPECT_EQ(stored("bad.pyi"), "\xff\xfe");
  EXPECT_EQ(stored("missing.pyi"), std::nullopt);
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
  auto select = [](std::string_view path) -> std::optional<std::string_view> { return path; };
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

Result<Bundle> bundle_of_bytes(std::span<const uint8_t> compressed) {
  auto select = [](std::string_view path) -> std::optional<std::string_view> { return path; };
  auto files = decode_archive(compressed, select);
  if (!files.ok()) return std::move(files).error();
  return Bundle::index(std::move(files).value());
}

TEST(Bundle, FramedArchivesStayCompressedUnlessAFrameCutsAnEntry) {
  const std::string long_path = std::string(120, 'l') + ".pyi";
  TarBuilder first;
  first.file("a.pyi", "alpha").file(long_path, "long");
  TarBuilder second;
  second.file("pkg/__init__.pyi", "init").file("b.pyi", std::string(700, 'b'));
  const std::string whole = first.stream() + second.finish();
  // Where the long-name record ends and the data of b.pyi starts.
  const size_t after_long_name = 512 * 2 + 1024;
  const size_t inside_b = first.stream().size() + 512 * 3 + 100;
  struct Case {
    const char *name;
    std::vector<std::string> parts;
    size_t frames;
  };
  const std::vector<Case> cases = {
      {"entries whole", {first.stream(), second.finish()}, 2},
      {"one frame", {whole}, 0},
      {"data cut", {whole.substr(0, inside_b), whole.substr(inside_b)}, 0},
      {"long name cut", {whole.substr(0, after_long_name), whole.substr(after_long_name)}, 0},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> compressed = TarBuilder::compress_frames(c.parts);
    auto b = bundle_of_bytes(compressed);
    ASSERT_TRUE(b.ok()) << c.name << ": " << b.error().alternate();
    EXPECT_EQ(b->text().frame_count(), c.frames) << c.name;
    EXPECT_EQ(b->load_map().len(), 4u) << c.name;
    EXPECT_EQ(text_of(*b, "a.pyi"), "alpha") << c.name;
    EXPECT_EQ(text_of(*b, long_path.c_str()), "long") << c.name;
    EXPECT_EQ(text_of(*b, "b.pyi"), std::string(700, 'b')) << c.name;
    EXPECT_EQ(b->find(ModuleName::from_str("pkg")), fs::path("pkg/__init__.pyi")) << c.name;
    EXPECT_EQ(text_of(*b, "pkg/__init__.pyi"), "init") << c.name;
    // Copying a file out reads its frame too.
    std::optional<Result<std::string>> stored = b->stored_bytes("b.pyi");
    ASSERT_TRUE(stored && stored->ok()) << c.name;
    EXPECT_EQ(stored->value(), std::string(700, 'b')) << c.name;
    // One reader gives every entry's bytes, in archive order (a frame decompressed once) and
    // going back to an earlier frame.
    ArchiveText::Reader reader(b->text());
    for (const auto &[key, entry] : b->load_map()) {
      Result<std::string_view> bytes = reader.read(entry);
      ASSERT_TRUE(bytes.ok()) << c.name << " " << key;
      EXPECT_EQ(std::string(bytes.value()), b->stored_bytes(key)->value()) << c.name << " " << key;
    }
    Result<std::string_view> again = reader.read(b->load_map().get_index(0)->value);
    ASSERT_TRUE(again.ok()) << c.name;
    EXPECT_EQ(again.value(), "alpha") << c.name;
  }
}

TEST(Bundle, FramedArchivesEndAtTheClosingBlockAndShowEachSelectedEntryOnce) {
  // A closing block inside the first frame ends the archive, as in one stream.
  TarBuilder first;
  first.file("a.pyi", "a").file("py.typed", "");
  std::string cut_name = std::string(120, 'n') + ".pyi";
  for (bool whole : {false, true}) {
    std::vector<std::string> parts = {first.finish(), TarBuilder().file("b.pyi", "b").finish()};
    if (whole) {
      // A long-name record cut from its entry makes the archive be read whole.
      TarBuilder cut;
      cut.file(cut_name, "c");
      parts = {first.stream() + cut.stream().substr(0, 1024), cut.stream().substr(1024),
               TarBuilder().file("b.pyi", "b").finish()};
    }
    std::vector<uint8_t> compressed = TarBuilder::compress_frames(parts);
    std::vector<std::string> seen;
    auto select = [](std::string_view path) -> std::optional<std::string_view> { return path; };
    auto files = decode_archive(
        compressed, select,
        [&](std::string_view key, std::string_view, ArchiveEntry) { seen.emplace_back(key); });
    ASSERT_TRUE(files.ok()) << files.error().alternate();
    EXPECT_EQ(files->text->frame_count(), whole ? 0u : 2u) << whole;
    std::vector<std::string> expected = {"a.pyi", "py.typed"};
    if (whole) expected.insert(expected.end(), {cut_name, "b.pyi"});
    EXPECT_EQ(seen, expected) << whole;
  }
  // The first frame's closing block, with frames that hold whole entries.
  TarBuilder third;
  third.file("c.pyi", "c");
  std::vector<uint8_t> compressed = TarBuilder::compress_frames(
      {first.stream(), TarBuilder().file("b.pyi", "b").finish(), third.finish()});
  auto b = bundle_of_bytes(compressed);
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  EXPECT_EQ(b->text().frame_count(), 3u);
  EXPECT_EQ(b->load_map().len(), 2u);
  EXPECT_EQ(text_of(*b, "b.pyi"), "b");
  EXPECT_EQ(b->load("c.pyi"), std::nullopt);
}

std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Bundle, ATableOfContentsIndexesAFramedArchiveWithoutReadingItsFrames) {
  const std::string long_path = std::string(120, 'l') + ".pyi";
  TarBuilder first;
  first.file("a.pyi", "alpha").dir("pkg").file(long_path, "long");
  TarBuilder second;
  second.file("pkg/__init__.pyi", "init").file("a.pyi", "second a").file("notes.txt", "n");
  const std::string records = first.toc() + second.toc(first.stream().size());
  const std::vector<std::string> parts = {first.stream(), second.finish()};
  auto select = [](std::string_view path) -> std::optional<std::string_view> { return path; };
  auto keys_of = [&](std::span<const uint8_t> compressed, std::vector<std::string> &seen) {
    auto files = decode_archive(
        compressed, select,
        [&](std::string_view key, std::string_view, ArchiveEntry) { seen.emplace_back(key); });
    std::vector<std::string> keys;
    if (!files.ok()) return keys;
    for (const auto &[key, entry] : files->entries) {
      keys.push_back(key + "@" + std::to_string(entry.offset) + "+" + std::to_string(entry.size));
    }
    return keys;
  };
  const std::vector<uint8_t> frames = TarBuilder::compress_frames(parts);
  const std::vector<uint8_t> with_toc = joined(TarBuilder::toc_frame(records), frames);
  // The same files, keys and selected entries as reading the frames, and zstd passes the
  // table over.
  std::vector<std::string> seen_frames, seen_toc;
  EXPECT_EQ(keys_of(with_toc, seen_toc), keys_of(frames, seen_frames));
  EXPECT_EQ(seen_toc, seen_frames);
  EXPECT_EQ(seen_toc, (std::vector<std::string>{"a.pyi", long_path, "pkg/__init__.pyi", "a.pyi",
                                                "notes.txt"}));
  EXPECT_EQ(decompress_zstd(with_toc).value(), parts[0] + parts[1]);
  auto b = bundle_of_bytes(with_toc);
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  EXPECT_EQ(b->text().frame_count(), 2u);
  EXPECT_EQ(text_of(*b, "a.pyi"), "alpha");
  EXPECT_EQ(text_of(*b, long_path.c_str()), "long");
  EXPECT_EQ(text_of(*b, "pkg/__init__.pyi"), "init");

  // No frame is read while indexing: a corrupt second frame fails only its own files.
  std::vector<uint8_t> first_frame = TarBuilder::compress(parts[0]);
  std::vector<uint8_t> corrupt = TarBuilder::compress(parts[1]);
  corrupt[corrupt.size() / 2] ^= 0xFF;
  corrupt[corrupt.size() / 2 + 1] ^= 0xFF;
  auto damaged =
      bundle_of_bytes(joined(TarBuilder::toc_frame(records), joined(first_frame, corrupt)));
  ASSERT_TRUE(damaged.ok()) << damaged.error().alternate();
  EXPECT_EQ(text_of(*damaged, "a.pyi"), "alpha");
  EXPECT_EQ(text_of(*damaged, "pkg/__init__.pyi"), "<none>");

  // A table that cannot be used leaves the frames to be read.
  std::string crossing = records;
  crossing[8] = 0x7F; // the size of a.pyi runs past the first frame
  const std::vector<std::string> unusable = {
      "z" + records.substr(1), records.substr(0, records.size() - 3), crossing, "not records"};
  for (const std::string &table : unusable) {
    std::vector<std::string> seen;
    EXPECT_EQ(keys_of(joined(TarBuilder::toc_frame(table), frames), seen),
              keys_of(frames, seen_frames));
    EXPECT_EQ(seen, seen_toc);
  }
  std::vector<uint8_t> not_zstd = joined(TarBuilder::toc_frame(""), frames);
  not_zstd[8] ^= 0xFF;
  std::vector<std::string> seen;
  EXPECT_EQ(keys_of(not_zstd, seen), keys_of(frames, seen_frames));
  // An archive of one frame with a table is read whole.
  const std::vector<uint8_t> single =
      joined(TarBuilder::toc_frame(records), TarBuilder::compress(parts[0] + parts[1]));
  auto whole = bundle_of_bytes(single);
  ASSERT_TRUE(whole.ok()) << whole.error().alternate();
  EXPECT_EQ(whole->text().frame_count(), 0u);
  EXPECT_EQ(text_of(*whole, "a.pyi"), "alpha");
}

// Reads through the kept frames give each entry's own bytes, whichever frames were read before
// and however many.
TEST(Bundle, KeptFramesGiveEachEntryItsOwnBytes) {
  std::vector<std::string> parts;
  for (int k = 0; k < 20; ++k) {
    TarBuilder part;
    part.file(fmt::format("m{}.pyi", k), fmt::format("first {}", k))
        .file(fmt::format("n{}.pyi", k), fmt::format("second {}", k));
    parts.push_back(k == 19 ? part.finish() : part.stream());
  }
  std::vector<uint8_t> compressed = TarBuilder::compress_frames(parts);
  auto b = bundle_of_bytes(compressed);
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  ASSERT_EQ(b->text().frame_count(), 20u);
  // Both files of part k lie in frame k.
  for (int k = 0; k < 20; ++k) {
    for (const char *stem : {"m", "n"}) {
      const ArchiveEntry *entry = b->load_map().get(fmt::format("{}{}.pyi", stem, k));
      ASSERT_NE(entry, nullptr) << stem << k;
      EXPECT_EQ(b->text().frame_index(*entry), static_cast<size_t>(k)) << stem << k;
    }
  }
  std::vector<int> order;
  for (int k = 0; k < 20; ++k) order.push_back(k);
  for (int k = 19; k >= 0; --k) order.push_back(k);
  for (int k = 0; k < 20; ++k) order.insert(order.end(), {k, 0, 19 - k});
  for (int k : order) {
    for (const char *stem : {"m", "n"}) {
      std::optional<Result<std::string>> bytes = b->stored_bytes(fmt::format("{}{}.pyi", stem, k));
      ASSERT_TRUE(bytes && bytes->ok()) << stem << k;
      EXPECT_EQ(bytes->value(), fmt::format("{} {}", *stem == 'm' ? "first" : "second", k));
    }
  }
}

// A file that fills most of its frame is cut out of the frame it was decompressed into; the
// small files beside it, before or after, still read right, in any order and more than once.
TEST(Bundle, AFileThatFillsItsFrameIsReadWithTheFilesBesideIt) {
  const std::string big(6000, 'x');
  TarBuilder first;
  first.file("small_before.pyi", "before").file("big.pyi", big);
  TarBuilder second;
  second.file("other_big.pyi", std::string(3000, 'y')).file("small_after.pyi", "after");
  std::vector<uint8_t> compressed = TarBuilder::compress_frames({first.stream(), second.finish()});
  auto b = bundle_of_bytes(compressed);
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  ASSERT_EQ(b->text().frame_count(), 2u);
  const std::pair<const char *, std::string> files[] = {{"big.pyi", big},
                                                        {"small_before.pyi", "before"},
                                                        {"other_big.pyi", std::string(3000, 'y')},
                                                        {"small_after.pyi", "after"}};
  for (int round = 0; round < 2; ++round) {
    for (const auto &order : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{3, 2, 1, 0, 0, 2}}) {
      for (int i : order) {
        std::optional<Result<std::string>> bytes = b->stored_bytes(files[i].first);
        ASSERT_TRUE(bytes && bytes->ok()) << files[i].first;
        EXPECT_EQ(bytes->value(), files[i].second) << files[i].first << " round " << round;
      }
    }
  }
}

TEST(Bundle, FramesWithoutRecordedSizesAreReadWhole) {
  TarBuilder tar;
  tar.file("a.pyi", std::string(300000, 'a')).file("b.pyi", "b");
  std::vector<uint8_t> compressed = TarBuilder::compress_without_size(tar.finish());
  ASSERT_FALSE(compressed.empty());
  EXPECT_EQ(decompress_zstd(compressed).value(), tar.finish());
  auto b = bundle_of_bytes(compressed);
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  EXPECT_EQ(b->text().frame_count(), 0u);
  EXPECT_EQ(text_of(*b, "b.pyi"), "b");
  EXPECT_EQ(text_of(*b, "a.pyi"), std::string(300000, 'a'));
  std::vector<uint8_t> framed = TarBuilder::compress_frames({tar.stream(), tar.finish()});
  EXPECT_EQ(decompress_zstd(framed).value(), tar.stream() + tar.finish());
}

TEST(Bundle, StubExtension) {
  EXPECT_TRUE(has_stub_extension("a/b.pyi"));
  EXPECT_TRUE(has_stub_extension("a.b.pyi"));
  EXPECT_FALSE(has_stub_extension("a/.pyi"));
  EXPECT_FALSE(has_stub_extension("a/b.PYI"));
  EXPECT_FALSE(has_stub_extension("a/pyi"));
  EXPECT_FALSE(has_stub_extension("a.pyi/b"));
}

// Threads that decompress at once share the decoders and the frames read last: eight of them
// reading every file of the standard library's archive, each from another starting point, get
// the bytes one reader gets alone.
TEST(Bundle, ThreadsReadingAtOnceGetEveryFilesBytes) {
  auto b = bundle_of_bytes(embedded_stdlib_archive());
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  const size_t count = b->load_map().len();
  ASSERT_GT(count, 100u);
  std::vector<std::string> alone;
  ArchiveText::Reader reader(b->text());
  for (const auto &[key, entry] : b->load_map()) {
    Result<std::string_view> bytes = reader.read(entry);
    ASSERT_TRUE(bytes.ok()) << key;
    alone.emplace_back(bytes.value());
  }
  constexpr size_t kThreads = 8;
  std::vector<size_t> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < count; ++i) {
        const size_t at = (i + t * count / kThreads) % count;
        const auto *file = b->load_map().get_index(at);
        std::optional<Result<std::string>> stored = b->stored_bytes(file->key);
        if (!stored || !stored->ok() || stored->value() != alone[at]) ++mismatches[t];
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<size_t>(kThreads, 0));
}

// A reader told to skip the frames' checksums reads a frame whose checksum is wrong, and the
// decoder it used checks them again for the next reader: the program's archives carry
// checksums, and only copying them out whole skips them.
TEST(Bundle, ReaderSkipsChecksumsOnlyWhenTold) {
  std::span<const uint8_t> original = embedded_stdlib_archive();
  auto intact = bundle_of_bytes(original);
  ASSERT_TRUE(intact.ok()) << intact.error().alternate();
  ASSERT_GT(intact->text().frame_count(), 1u);
  // The frame that holds the first file (frames follow the skippable table of contents, each
  // recording its size) ends in its checksum.
  const ArchiveEntry first = intact->load_map().get_index(0)->value;
  std::vector<uint8_t> corrupt(original.begin(), original.end());
  size_t at = 0;
  uint64_t text_at = 0;
  for (;;) {
    ASSERT_LT(at, corrupt.size());
    const size_t size = ZSTD_findFrameCompressedSize(corrupt.data() + at, corrupt.size() - at);
    ASSERT_FALSE(ZSTD_isError(size));
    if (!ZSTD_isSkippableFrame(corrupt.data() + at, corrupt.size() - at)) {
      const uint64_t content = ZSTD_getFrameContentSize(corrupt.data() + at, size);
      ASSERT_LT(content, ZSTD_CONTENTSIZE_ERROR);
      if (first.offset < text_at + content) {
        ZSTD_frameHeader header{};
        ASSERT_EQ(ZSTD_getFrameHeader(&header, corrupt.data() + at, size), 0u);
        ASSERT_TRUE(header.checksumFlag);
        corrupt[at + size - 1] ^= 0xff;
        break;
      }
      text_at += content;
    }
    at += size;
  }
  auto b = bundle_of_bytes(corrupt);
  ASSERT_TRUE(b.ok()) << b.error().alternate();
  using Checksums = ArchiveText::Reader::Checksums;
  EXPECT_FALSE(ArchiveText::Reader(b->text()).read(first).ok());
  ArchiveText::Reader skipping(b->text(), Checksums::Skip);
  Result<std::string_view> bytes = skipping.read(first);
  ASSERT_TRUE(bytes.ok()) << bytes.error().alternate();
  ArchiveText::Reader reference(intact->text());
  EXPECT_EQ(bytes.value(), reference.read(first).value());
  EXPECT_FALSE(ArchiveText::Reader(b->text(), Checksums::Verify).read(first).ok());
  EXPECT_FALSE(b->text().read(first).ok());
}

} // namespace
} // namespace torvane
