// Installed-package modules against the user's sources, editable installs included.

#include "lib/state/lsp/ide.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane::ide {
namespace {

namespace fs = std::filesystem;

// Covers the three combinations: installed (third party, not a source), editable (both) and the
// user's own file (a source only).
TEST(ThirdParty, EditableInstallsAreSources) {
  testing::TestProject project("ide_third_party");
  const fs::path site = project.root() / "site";
  const fs::path installed = project.file("site/lib_pkg/mod.py", "x = 1\n");
  const fs::path editable = project.file("dev/src/devpkg/mod.py", "y = 1\n");
  const fs::path own = project.file("app/main.py", "z = 1\n");
  auto url = [](const fs::path &p) { return "file://" + p.string(); };
  // The URL names `dev/src`, the directory above the package, so `devpkg/mod.py` matches by
  // prefix. The directory exists because the module file was created in it, as `editable_source`
  // requires.
  project.raw("site/devpkg-1.0.dist-info/direct_url.json",
              R"({"url": ")" + url(project.root() / "dev" / "src") +
                  R"(", "dir_info": {"editable": true}})");
  // Not editable, another scheme, a key given twice: none of them makes a source.
  project.raw("site/lib_pkg-1.0.dist-info/direct_url.json",
              R"({"url": ")" + url(site / "lib_pkg") + R"(", "dir_info": {"editable": false}})");
  // `editable` is true here, so the `https` scheme alone disqualifies the entry.
  project.raw("site/web-1.0.dist-info/direct_url.json",
              R"({"url": "https://example.invalid/x", "dir_info": {"editable": true}})");
  // The first `url` names the whole site directory: if it were accepted, `lib_pkg` would become a
  // source and the check on `installed` below would fail.
  project.raw("site/twice-1.0.dist-info/direct_url.json",
              R"({"url": ")" + url(site) + R"(", "url": "x", "dir_info": {"editable": true}})");
  project.adjust_config([&](ConfigFile &c) {
    // `dev` is listed as a site directory too, which makes the editable module third party by
    // location. Only the `direct_url.json` found under `site` can then make it a source, since the
    // search path holds just `app`.
    c.python_environment.site_package_path = PathList{site, project.root() / "dev"};
    c.search_path = {project.root() / "app"};
  });
  std::unique_ptr<State> state = project.state(1);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  std::vector<Handle> handles = project.handles();
  ASSERT_TRUE(t->run_internal(handles, Require::Everything).finished());
  auto module = [&](const fs::path &p) { return *loaded_module(*t, project.handle(p)); };
  // The same handle is used for each question; it supplies the configuration, while the module
  // supplies the path.
  const Handle asking = project.handle(own);
  EXPECT_TRUE(is_third_party_module(*t, module(installed), asking));
  EXPECT_FALSE(is_source_file(*t, module(installed), asking));
  EXPECT_TRUE(is_third_party_module(*t, module(editable), asking));
  EXPECT_TRUE(is_source_file(*t, module(editable), asking));
  EXPECT_FALSE(is_third_party_module(*t, module(own), asking));
  EXPECT_TRUE(is_source_file(*t, module(own), asking));
}

// Checks the two routes to being a source separately: a configured search root, and an editable
// install whose URL needs decoding or trimming before it names a directory.
TEST(ThirdParty, SearchPathAndEncodedUrls) {
  // Another root: the scan of a set of site-package directories is kept for the process.
  testing::TestProject project("ide_third_party_encoded");
  const fs::path site = project.root() / "site";
  // Configured as a search path though it lies among the installed packages.
  const fs::path vendored = project.file("site/vendored/mod.py", "x = 1\n");
  const fs::path spaced = project.file("dev/my src/spaced/mod.py", "y = 1\n");
  const fs::path plain = project.file("dev/plain/flat/mod.py", "z = 1\n");
  const fs::path upper = project.file("dev/upper/shouted/mod.py", "v = 1\n");
  const fs::path main = project.file("app/main.py", "w = 1\n");
  const std::string dev = "file://" + (project.root() / "dev").string();
  // `my%20src` must decode to the directory `my src` created above; left encoded, it would name no
  // directory and the install would be ignored.
  project.raw("site/spaced-1.0.dist-info/direct_url.json",
              R"({"url": ")" + dev + R"(/my%20src", "dir_info": {"editable": true}})");
  // The scheme in capitals, with a query and a fragment after the path.
  project.raw("site/shouted-1.0.dist-info/direct_url.json",
              R"({"url": "FILE://)" + (project.root() / "dev").string() +
                  R"(/upper?x=1#f", "dir_info": {"editable": true}})");
  // Without `dir_info` an install is not editable.
  project.raw("site/flat-1.0.dist-info/direct_url.json", R"({"url": ")" + dev + R"(/plain"})");
  project.adjust_config([&](ConfigFile &c) {
    c.python_environment.site_package_path = PathList{site, project.root() / "dev"};
    // `site / "vendored"` lies below a site directory, so the file is expected to answer true to
    // both questions, the overlap that `is_renamable_path` settles in favour of renaming.
    c.search_path = {project.root() / "app", site / "vendored"};
  });
  std::unique_ptr<State> state = project.state(1);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  ASSERT_TRUE(t->run_internal(project.handles(), Require::Everything).finished());
  auto module = [&](const fs::path &p) { return *loaded_module(*t, project.handle(p)); };
  const Handle asking = project.handle(main);
  EXPECT_TRUE(is_third_party_module(*t, module(vendored), asking));
  EXPECT_TRUE(is_source_file(*t, module(vendored), asking));
  EXPECT_TRUE(is_source_file(*t, module(spaced), asking));
  // Passes only if the capitals are accepted and `?x=1#f` is removed, leaving `dev/upper`.
  EXPECT_TRUE(is_source_file(*t, module(upper), asking));
  // `dev` is a site directory, so this module is third party; with no usable editable record it
  // stays a non-source.
  EXPECT_TRUE(is_third_party_module(*t, module(plain), asking));
  EXPECT_FALSE(is_source_file(*t, module(plain), asking));
}

} // namespace
} // namespace torvane::ide
