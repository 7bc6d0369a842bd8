/*
 * Tests both third-party archives from two sides. Small tar streams built in memory pin down the
 * rules for keys, module names and distributions, while the embedded archives are checked for
 * known modules, against the lists of top-level names, and against their own tables of contents.
 * Checks on the embedded archives depend on the packed data, so new archive contents can call for
 * changes here.
 */
#include "stub_archives/third_party.h"

#include "python_model/testing/module_name.h"
#include "stub_archives/embedded.h"
#include "stub_archives/testing/tar_builder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TarBuilder;

using testing_names::m;

TEST(BundledThirdParty, BuiltInStubPackages) {
  auto archive = bundled_third_party();
  ASSERT_TRUE(archive.ok()) << archive.error().alternate();
  const BundledThirdParty &a = **archive;
  EXPECT_EQ(a.find(m("pandas")), ModulePath::bundled_third_party("pandas-stubs/__init__.pyi"));
  EXPECT_EQ(a.find(m("pandas.core.frame")),
            ModulePath::bundled_third_party("pandas-stubs/core/frame.pyi"));
  EXPECT_EQ(a.bundle().find(m("pandas.io.parsers")),
            fs::path("pandas-stubs/io/parsers/__init__.pyi"));
  // The archive holds both io/parsers.pyi and io/parsers/__init__.pyi. The module name leads to
  // the package, yet the plain file can still be loaded by its path.
  EXPECT_TRUE(a.bundle().load("pandas-stubs/io/parsers.pyi"));
  EXPECT_GT(a.bundle().text().frame_count(), 1u);
  EXPECT_EQ(a.find(m("numpy")), std::nullopt);
  // A second call must give the same address, which shows that the archive is not decoded again.
  EXPECT_EQ(bundled_third_party().value(), &a);
}

TEST(BundledThirdParty, DirectoriesWithoutTheSuffixKeepTheirName) {
  TarBuilder tar;
  // The directory plain has no __init__.pyi, so this also shows that a module is found below a
  // directory that is not a regular package.
  tar.file("foo-stubs/__init__.pyi", "").file("plain/mod.pyi", "");
  auto a = BundledThirdParty::from_data(tar.compressed());
  ASSERT_TRUE(a.ok()) << a.error().alternate();
  EXPECT_EQ(a->find(m("foo")), ModulePath::bundled_third_party("foo-stubs/__init__.pyi"));
  EXPECT_EQ(a->find(m("plain.mod")), ModulePath::bundled_third_party("plain/mod.pyi"));
}

TEST(BundledTypeshedThirdParty, BuiltInDistributions) {
  auto archive = bundled_typeshed_third_party();
  ASSERT_TRUE(archive.ok()) << archive.error().alternate();
  const BundledTypeshedThirdParty &a = **archive;
  // An exact count of the files in the embedded archive; it has to be updated whenever those
  // contents change.
  EXPECT_EQ(a.bundle().load_map().len(), 4579u);
  EXPECT_GT(a.bundle().text().frame_count(), 1u);
  EXPECT_EQ(a.find(m("yaml")), ModulePath::bundled_typeshed_third_party("yaml/__init__.pyi"));
  // The distribution differs from the top-level name here, so falling back to "yaml" would fail
  // the test.
  EXPECT_EQ(*a.module_distributions().get(m("yaml")), m("PyYAML"));
  EXPECT_EQ(*a.module_distributions().get(m("yaml.loader")), m("PyYAML"));
  EXPECT_EQ(a.find(m("requests.api")),
            ModulePath::bundled_typeshed_third_party("requests/api.pyi"));
  EXPECT_EQ(a.module_distributions().len(), a.bundle().find_map().len());
}

TEST(BundledTypeshedThirdParty, DistributionTable) {
  TarBuilder tar;
  tar.file("stubs/PySocks/socks.pyi", "")
      .file("stubs/PySocks/sockshandler.pyi", "")
      .file("stubs/PySocks/METADATA.toml", "")
      .file("stubs/loose.pyi", "")
      .file("elsewhere/x.pyi", "")
      .file("stubs/other/socks.pyi", "shadowed");
  auto a = BundledTypeshedThirdParty::from_data(tar.compressed());
  ASSERT_TRUE(a.ok()) << a.error().alternate();
  // Six entries leave two files: METADATA.toml is not kept, loose.pyi has no distribution,
  // elsewhere/x.pyi is not below "stubs", and the second socks.pyi repeats a key.
  EXPECT_EQ(a->bundle().load_map().len(), 2u);
  EXPECT_EQ(*a->module_distributions().get(m("socks")), m("PySocks"));
  EXPECT_EQ(*a->module_distributions().get(m("sockshandler")), m("PySocks"));
  EXPECT_EQ(a->find(m("loose")), std::nullopt);
  EXPECT_EQ(**a->bundle().load("socks.pyi"), "") << "the first distribution in archive order wins";
}

// The lists of top-level names that spare unpacking follow the archives exactly: a name the
// list lacks would hide the archive's stubs, an extra one would unpack it for nothing.
std::vector<std::string> top_level_of(const Bundle &bundle) {
  // The set sorts the names and merges the many modules of one package into a single name, the
  // form in which the lists are kept.
  std::set<std::string> names;
  for (ModuleName module : bundle.find_map().keys()) {
    names.insert(std::string(module.first_component()));
  }
  return {names.begin(), names.end()};
}

// The order is left as listed, so a misplaced or repeated name fails the comparison as surely as a
// wrong one.
std::vector<std::string> listed(std::span<const std::string_view> names) {
  return {names.begin(), names.end()};
}

TEST(BuiltInArchives, TopLevelListsFollowTheArchives) {
  auto packages = bundled_third_party();
  ASSERT_TRUE(packages.ok()) << packages.error().alternate();
  EXPECT_EQ(listed(BundledThirdParty::top_level_names()), top_level_of((*packages)->bundle()));
  auto distributions = bundled_typeshed_third_party();
  ASSERT_TRUE(distributions.ok()) << distributions.error().alternate();
  EXPECT_EQ(listed(BundledTypeshedThirdParty::top_level_names()),
            top_level_of((*distributions)->bundle()));

  struct Case {
    const char *module;
    bool packages;
    bool distributions;
  };
  // The last case guards against matching by prefix: pandasx begins with a listed name but is not
  // one.
  for (const Case &c : {Case{"pandas.core.frame", true, false}, Case{"yaml.loader", false, true},
                        Case{"requests", false, true}, Case{"numpy", false, false},
                        Case{"pandasx", false, false}}) {
    EXPECT_EQ(BundledThirdParty::may_hold(m(c.module)), c.packages) << c.module;
    EXPECT_EQ(BundledTypeshedThirdParty::may_hold(m(c.module)), c.distributions) << c.module;
  }
}

// Each built-in archive starts with its table of contents (a skippable frame), and indexing
// from it gives exactly what reading its frames gives.
TEST(BuiltInArchives, TablesOfContentsFollowTheArchives) {
  auto select = [](std::string_view path) -> std::optional<std::string_view> { return path; };
  // Gives one line for each callback call, then one for each decoded entry, written as
  // key@offset+size, so that two ways of reading can be compared for content and order alike.
  auto listing = [&](std::span<const uint8_t> compressed) {
    std::vector<std::string> seen;
    auto files = decode_archive(
        compressed, select, [&](std::string_view key, std::string_view, ArchiveEntry where) {
          seen.push_back(std::string(key) + "@" + std::to_string(where.offset) + "+" +
                         std::to_string(where.size));
        });
    // A failed decoding becomes a list of one message, which the minimum size below rejects. Two
    // equal failures therefore cannot pass as a match.
    if (!files.ok()) return std::vector<std::string>{files.error().alternate()};
    for (const auto &[key, entry] : files->entries) {
      seen.push_back(key + "@" + std::to_string(entry.offset) + "+" + std::to_string(entry.size));
    }
    return seen;
  };
  for (std::span<const uint8_t> archive :
       {embedded_stdlib_archive(), embedded_third_party_stubs_archive(),
        embedded_typeshed_third_party_archive()}) {
    // Eight bytes are read below: four of magic number and four of payload length, both
    // little-endian.
    ASSERT_GT(archive.size(), 8u);
    // The top byte is cast before its shift, since a value of 128 or more shifted by 24 would not
    // fit in an int.
    const uint32_t magic =
        archive[0] | archive[1] << 8 | archive[2] << 16 | static_cast<uint32_t>(archive[3]) << 24;
    ASSERT_EQ(magic, 0x184D2A5Eu);
    // The whole frame is its 8-byte head plus the payload. Length bytes 10 27 00 00 in hex mean
    // 10000, so the next frame starts at 10008.
    const size_t toc_size = 8 + (archive[4] | archive[5] << 8 | archive[6] << 16 |
                                 static_cast<size_t>(archive[7]) << 24);
    std::vector<std::string> from_toc = listing(archive);
    EXPECT_GT(from_toc.size(), 700u);
    // Without the leading frame the decoder has no table to use and must read the entries from the
    // frames themselves.
    EXPECT_EQ(from_toc, listing(archive.subspan(toc_size)));
  }
}

} // namespace
} // namespace torvane
