// Which modules that re-export a name are offered as places to import it from, and the module
// searches; the export searches themselves run in the corpus (test/ide/symbols,
// test/ide/completion).

#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/import_edits.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace torvane::ide {
namespace {

TEST(ExportSearch, ShouldIncludeReexport) {
  const SysInfo py312 = SysInfo::new_(PythonVersion(3, 12, 0), PythonPlatform::from_str("linux"));
  const SysInfo py38 = SysInfo::new_(PythonVersion(3, 8, 0), PythonPlatform::from_str("linux"));
  struct Case {
    const char *importing;
    const char *defining;
    const char *name;
    SysInfo sys_info;
    bool want;
  } cases[] = {
      {"socket", "_socket", "socket", py312, true},
      {"pkg", "pkg.sub.impl", "f", py312, true},
      {"lib", "lib._impl", "f", py312, true},
      {"collections.abc", "_collections_abc", "Sized", py312, true},
      {"collections.abc", "typing", "Callable", py312, true},
      {"collections.abc", "typing", "Callable", py38, false},
      {"collections.abc", "typing", "Any", py312, false},
      {"pkg.tools", "other.mod", "f", py312, false},
      {"pkg.sub", "pkg", "f", py312, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(should_include_reexport(ModuleName::from_str(c.importing), c.sys_info,
                                      ModuleName::from_str(c.defining), c.name),
              c.want)
        << c.importing << " <- " << c.defining << "." << c.name;
  }
}

} // namespace
} // namespace torvane::ide

namespace torvane::ide {
namespace {

TEST(ModuleSearch, PrefixesAndSubmoduleImports) {
  testing::TestProject project("ide_module_search");
  project.file("pkg/__init__.py", "");
  project.file("pkg/alpha.py", "");
  project.file("pkg/always/__init__.py", "");
  project.file("pkg/beta.py", "");
  const std::filesystem::path main = project.file("main.py", "from pkg import alpha\n");
  std::unique_ptr<State> state = project.state(1);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  std::vector<Handle> handles = project.handles();
  ASSERT_TRUE(t->run_internal(handles, Require::Everything).finished());
  const Handle h = project.handle(main);
  std::vector<std::string> names;
  for (const ModuleName &m : import_prefixes(*t, h, "pkg.al")) names.emplace_back(m.as_str());
  // The file system lists a directory in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"pkg.alpha", "pkg.always"}));
  // The standard library of the configured version comes after the project's modules.
  std::vector<ModuleName> json = import_prefixes(*t, h, "json.dec");
  ASSERT_FALSE(json.empty());
  EXPECT_EQ(json.front().as_str(), "json.decoder");
  // Then the stubs bundled for other distributions.
  std::vector<ModuleName> yaml = import_prefixes(*t, h, "yaml.load");
  EXPECT_NE(std::find_if(yaml.begin(), yaml.end(),
                         [](const ModuleName &m) { return m.as_str() == "yaml.loader"; }),
            yaml.end());
  std::vector<ModuleName> fuzzy = search_modules_fuzzy(*t, h, "beta");
  ASSERT_FALSE(fuzzy.empty());
  EXPECT_EQ(fuzzy.front().as_str(), "pkg.beta");

  std::shared_ptr<const py::Parsed> ast = module_ast(*t, h);
  ASSERT_TRUE(ast != nullptr);
  auto edit = submodule_autoimport_edit(*t, h, ast->module, "pkg.beta", ImportFormat::Absolute);
  ASSERT_TRUE(edit.has_value());
  EXPECT_EQ(edit->first, "beta");
  EXPECT_EQ(edit->second.insert_text, ", beta");
  EXPECT_FALSE(submodule_autoimport_edit(*t, h, ast->module, "beta", ImportFormat::Absolute));
  EXPECT_FALSE(submodule_autoimport_edit(*t, h, ast->module, "nowhere.x", ImportFormat::Absolute));
}

// The names under the import roots come from the module search: the dotted part resolves as an
// import does (a package found in an earlier root hides a later one of the same name), compiled
// modules count, and only names an import can reach are offered.
TEST(ModuleSearch, ImportPrefixesFollowTheModuleSearch) {
  testing::TestProject project("ide_import_prefixes");
  project.file("pkg/__init__.py", "");
  project.raw("pkg/fast.cpython-312-x86_64-linux-gnu.so", "");
  project.file("pkg/fa_ns/part.py", "");
  project.file("pkg/far.pyi", "");
  project.raw("pkg/fa.b.py", "");
  project.raw("pkg/fa_notes.txt", "");
  project.raw("pkg/__pycache__/far.cpython-312.pyc", "");
  project.raw(".git/HEAD", "");
  // A second root whose package of the same name comes later in the search.
  project.raw("extra/pkg/__init__.py", "");
  project.raw("extra/pkg/fa_hidden.py", "");
  project.raw("extra/other/__init__.py", "");
  const std::filesystem::path extra = project.root() / "extra";
  project.adjust_config([extra](ConfigFile &c) { c.search_path_from_args.push_back(extra); });
  const std::filesystem::path main = project.file("main.py", "import pkg\n");
  std::unique_ptr<State> state = project.state(1);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  ASSERT_TRUE(t->run_internal(project.handles(), Require::Everything).finished());
  const Handle h = project.handle(main);
  auto names_of = [&](std::string_view prefix) {
    std::vector<std::string> names;
    for (const ModuleName &m : import_prefixes(*t, h, prefix)) names.emplace_back(m.as_str());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(names_of("pkg.fa"), (std::vector<std::string>{"pkg.fa_ns", "pkg.far", "pkg.fast"}));
  EXPECT_EQ(names_of("pkg.__"), (std::vector<std::string>{}));
  EXPECT_EQ(names_of("pkg.fast."), (std::vector<std::string>{}));
  const std::vector<std::string> top = names_of("");
  for (const char *absent : {".git", "__pycache__", "pkg.fa.b"}) {
    EXPECT_EQ(std::find(top.begin(), top.end(), absent), top.end()) << absent;
  }
  for (const char *present : {"pkg", "other"}) {
    EXPECT_NE(std::find(top.begin(), top.end(), present), top.end()) << present;
  }
  // Both roots list their own "pkg" at the top level.
  EXPECT_EQ(std::count(top.begin(), top.end(), "pkg"), 2);
}

} // namespace
} // namespace torvane::ide

namespace torvane::ide {
namespace {

// Every search adds its wall-clock time and its workers' start delay to the transaction's
// statistics, whether it finds anything or not.
TEST(ExportSearch, AddsItsTimingToTheTransaction) {
  testing::TestProject project("ide_export_search_timing");
  project.file("pkg/__init__.py", "from pkg.impl import zorble\n");
  project.file("pkg/impl.py", "def zorble() -> int:\n    return 1\n");
  std::unique_ptr<State> state = project.state(2);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  ASSERT_TRUE(t->run_internal(project.handles(), Require::Everything).finished());
  EXPECT_EQ(t->stats().export_search_time, Nanos(0));
  EXPECT_EQ(t->stats().export_search_start_delay, Nanos(0));

  std::optional<std::vector<ExactExport>> found =
      search_exports_exact(*t, "zorble", state->threads());
  ASSERT_TRUE(found.has_value());
  // pkg.impl defines it; pkg offers it from pkg.impl and, as its ancestor, from itself.
  std::vector<std::string> from;
  for (const ExactExport &e : *found) from.emplace_back(e.import_handle.module().as_str());
  std::sort(from.begin(), from.end());
  EXPECT_EQ(from, (std::vector<std::string>{"pkg", "pkg.impl", "pkg.impl"}));
  const Nanos after_one = t->stats().export_search_time;
  EXPECT_GT(after_one, Nanos(0));

  ASSERT_TRUE(search_exports_fuzzy(*t, "nothing_named_so", state->threads()).has_value());
  EXPECT_GT(t->stats().export_search_time, after_one);
  EXPECT_LE(t->stats().export_search_start_delay, t->stats().export_search_time);
}

} // namespace
} // namespace torvane::ide
