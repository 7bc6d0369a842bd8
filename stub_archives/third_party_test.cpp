#include "stub_archives/third_party.h"

#include "stub_archives/testing/tar_builder.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TarBuilder;

ModuleName m(const char *text) { return ModuleName::from_str(text); }

TEST(BundledThirdParty, BuiltInStubPackages) {
  auto archive = bundled_third_party();
  ASSERT_TRUE(archive.ok()) << archive.error().alternate();
  const BundledThirdParty &a = **archive;
  EXPECT_EQ(a.find(m("pandas")), ModulePath::bundled_third_party("pandas-stubs/__init__.pyi"));
  EXPECT_EQ(a.find(m("pandas.core.frame")),
            ModulePath::bundled_third_party("pandas-stubs/core/frame.pyi"));
  EXPECT_EQ(a.bundle().find(m("pandas.io.parsers")),
            fs::path("pandas-stubs/io/parsers/__init__.pyi"));
  EXPECT_TRUE(a.bundle().load("pandas-stubs/io/parsers.pyi"));
  EXPECT_EQ(a.find(m("numpy")), std::nullopt);
  EXPECT_EQ(bundled_third_party().value(), &a);
}

TEST(BundledThirdParty, DirectoriesWithoutTheSuffixKeepTheirName) {
  TarBuilder tar;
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
  EXPECT_EQ(a.bundle().load_map().len(), 4579u);
  EXPECT_EQ(a.find(m("yaml")), ModulePath::bundled_typeshed_third_party("yaml/__init__.pyi"));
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
  EXPECT_EQ(a->bundle().load_map().len(), 2u);
  EXPECT_EQ(*a->module_distributions().get(m("socks")), m("PySocks"));
  EXPECT_EQ(*a->module_distributions().get(m("sockshandler")), m("PySocks"));
  EXPECT_EQ(a->find(m("loose")), std::nullopt);
  EXPECT_EQ(**a->bundle().load("socks.pyi"), "") << "the first distribution in archive order wins";
}

} // namespace
} // namespace torvane
