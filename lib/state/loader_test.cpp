/*
 * Exercises the import lookup table against a throwaway project on disk, then checks the text
 * shown for lookup failures. Each table test builds a `Project`, which creates files, completes
 * the configuration and only then makes the table; lookups made through it are compared as debug
 * strings with an expected finding put through the same formatter. The table keeps its answers, so
 * the order in which a test creates files and asks questions is part of what it checks, and a
 * second `Project` serves as an empty table. The display tests need no project: they render
 * hand-made errors and compare module suggestions with a full scan of the bundled archive.
 */
#include "lib/state/loader.h"

#include "build_system/testing/temp_tree.h"
#include "python_model/testing/module_name.h"
#include "stub_archives/third_party.h"
#include "util/suggest.h"

#include <gtest/gtest.h>

#include <functional>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing_names::m;
using testing_support::TempTree;

// A project with a completed configuration (no interpreter is run) and one import table.
struct Project {
  // Declared first because `root` and `site` are made from it: members are initialised in
  // declaration order.
  TempTree t;
  fs::path root = t.dir("project");
  fs::path site = t.dir("site-packages");
  // Optional because the table needs the finished configuration, which exists only at the end of
  // the constructor's body.
  std::optional<LoaderFindCache> loader;

  // `setup` adjusts the configuration before it is completed.
  explicit Project(std::function<void(Project &, ConfigFile &)> setup = nullptr) {
    ConfigFile config = ConfigFile::default_();
    config.interpreters.skip_interpreter_query = true;
    config.python_environment.python_version = PythonVersion(3, 12, 0);
    config.python_environment.python_platform = PythonPlatform::new_("linux");
    config.python_environment.site_package_path = PathList{site};
    // Runs when `root` and `site` already exist, so it can create files in them, and before the
    // configuration is completed, so its settings are taken into account.
    if (setup) setup(*this, config);
    (void)config.configure_at(root);
    loader.emplace(ArcConfigFile(std::move(config)));
  }

  // Creates the file on disk and returns its path, so a test can use the result directly as an
  // importing file.
  ModulePath file(std::string_view relative, std::string_view text = "") const {
    TempTree::file_in(root / relative, text);
    return ModulePath::filesystem(root / relative);
  }
  // A null `origin` asks the question without an importing file.
  std::string find(const char *module, const ModulePath *origin) {
    return debug_module_finding(loader->find_import(m(module), origin, nullptr));
  }
};

// Imports beside the importing file: answers depend on the importing file.
void directory_relative(Project &p, ConfigFile &config) {
  // A configuration file in the root is named as the source and the fallback is switched on; with
  // both set, `ignore_origin()` is expected to be false.
  config.source = ConfigSource::file(p.root / "torvane.toml");
  config.enable_fallback_search_path = true;
}

// Uses the formatter that `Project::find` uses, so a comparison covers the path and the attached
// error without spelling the format out in the tests.
std::string found(const ModulePath &path, std::optional<FindError> error = std::nullopt) {
  return debug_module_finding(ModuleFinding::found(path, std::move(error)));
}

TEST(LoaderFindCache, OriginMattersOnlyForADirectoryRelativeFallback) {
  Project plain;
  EXPECT_TRUE(plain.loader->ignore_origin());
  Project relative(directory_relative);
  EXPECT_FALSE(relative.loader->ignore_origin());
}

TEST(LoaderFindCache, AnswersBesideTheImportingFileAreKeptPerFile) {
  Project p([](Project &p, ConfigFile &config) {
    p.file("a/zq_near.py");
    directory_relative(p, config);
  });
  const ModulePath a = p.file("a/main.py");
  const ModulePath b = p.file("b/main.py");
  const ModulePath c = p.file("c/main.py");
  EXPECT_EQ(p.find("zq_near", &a), found(ModulePath::filesystem(p.root / "a/zq_near.py"),
                                         FindError::relative_fallback(m("zq_near"))));
  // Looks for the kind of failure only, so the rest of the failure's text may change without
  // breaking the test.
  EXPECT_NE(p.find("zq_near", &b).find("NotFound"), std::string::npos)
      << "a module beside one file is not found from another";

  // A failure from one importing file is not reused for another: the module is created
  // where only the second one looks.
  EXPECT_NE(p.find("zq_later", &b).find("NotFound"), std::string::npos);
  // Created after the failed question from `b`. If failures were kept by module name alone, the
  // question from `c` would repeat that failure.
  p.file("c/zq_later.py");
  EXPECT_EQ(p.find("zq_later", &c), found(ModulePath::filesystem(p.root / "c/zq_later.py"),
                                          FindError::relative_fallback(m("zq_later"))));
}

TEST(LoaderFindCache, AnAnswerWithoutAnImportingFileServesEveryFile) {
  Project p(directory_relative);
  const ModulePath d = p.file("d/main.py");
  const std::string missing = p.find("zq_late", nullptr);
  EXPECT_NE(missing.find("NotFound"), std::string::npos);
  p.file("d/zq_late.py");
  EXPECT_EQ(p.find("zq_late", &d), missing) << "the first answer stays for the table's life";
  // Same layout, but the file exists before the first question. This shows that the failure above
  // came from the kept answer and not from a fallback that cannot see directory `d`.
  Project fresh(directory_relative);
  const ModulePath fresh_d = fresh.file("d/main.py");
  fresh.file("d/zq_late.py");
  EXPECT_EQ(fresh.find("zq_late", &fresh_d),
            found(ModulePath::filesystem(fresh.root / "d/zq_late.py"),
                  FindError::relative_fallback(m("zq_late"))))
      << "a fresh table sees the new file";
}

TEST(LoaderFindCache, PreferringTheExecutable) {
  // `zq_both` has a source file and a stub side by side, `zq_stub` has a stub alone.
  Project p([](Project &p, ConfigFile &) {
    TempTree::file_in(p.site / "zq_both.py", "");
    TempTree::file_in(p.site / "zq_both.pyi", "");
    TempTree::file_in(p.site / "zq_stub.pyi", "");
  });
  const ModulePath a = p.file("main.py");
  LoaderFindCache &loader = *p.loader;
  auto executable = [&](const char *module) {
    return debug_module_finding(loader.find_import_prefer_executable(m(module), a, false, nullptr));
  };
  // The plain lookup picks the stub and is asked first, so the executable lookup must not be
  // served from that answer.
  EXPECT_EQ(p.find("zq_both", &a), found(ModulePath::filesystem(p.site / "zq_both.pyi")));
  EXPECT_EQ(executable("zq_both"), found(ModulePath::filesystem(p.site / "zq_both.py")));
  EXPECT_EQ(executable("zq_both"), found(ModulePath::filesystem(p.site / "zq_both.py")));
  // No executable: the plain answer, the first time and from the memo.
  const std::string plain = p.find("zq_stub", &a);
  EXPECT_EQ(executable("zq_stub"), plain);
  EXPECT_EQ(executable("zq_stub"), plain);
}

TEST(LoaderFindCache, ReplacedModulesStillFindTheirFile) {
  Project p([](Project &p, ConfigFile &config) {
    TempTree::file_in(p.site / "zq_fast.py", "");
    // Makes the plain lookup of `zq_fast` report `Ignored` although its file exists in `site`.
    config.root.replace_imports_with_any = ModuleWildcards{ModuleWildcard::new_("zq_fast").value()};
  });
  const ModulePath a = p.file("main.py");
  LoaderFindCache &loader = *p.loader;
  ModuleFinding plain = loader.find_import(m("zq_fast"), &a, nullptr);
  ASSERT_TRUE(plain.is_error());
  EXPECT_EQ(plain.error()->kind(), FindErrorKind::Ignored);
  // With no stub on disk, both preferred styles must end at the same `.py` file.
  for (ModuleStyle style : {ModuleStyle::Executable, ModuleStyle::Interface}) {
    ModuleFinding real = loader.find_import_including_replaced(
        m("zq_fast"), &a, style, ModuleStyle::Executable, false, nullptr);
    EXPECT_EQ(debug_module_finding(real), found(ModulePath::filesystem(p.site / "zq_fast.py")));
  }
}

TEST(FindErrorDisplay, ContextsAndSuggestion) {
  FindErrorDisplay missing =
      display_find_error(FindError::not_found(m("yamll"), {"Looked in these locations:", "x"}));
  ASSERT_TRUE(missing.context.has_value());
  // The context is a callable, so the extra `()` builds the message here.
  EXPECT_EQ((*missing.context)().format(), "Cannot find module `yamll`");
  // The suggestion is placed ahead of the lines the error already carries.
  EXPECT_EQ(missing.lines,
            (std::vector<std::string>{"Did you mean `yaml`?", "Looked in these locations:", "x"}));
  EXPECT_EQ(display_find_error(FindError::not_found(m("yamll"), {"again"})).lines.front(),
            "Did you mean `yaml`?")
      << "the memoised suggestion";

  FindErrorDisplay far = display_find_error(FindError::not_found(
      m("zq_nothing_like_any_module"), {"No search path or site package path"}));
  // Without a close name the error's own lines come through with nothing put before them.
  EXPECT_EQ(far.lines, std::vector<std::string>{"No search path or site package path"});

  FindErrorDisplay hint =
      display_find_error(FindError::stubs_package_hint(m("yaml"), "types-PyYAML"));
  ASSERT_TRUE(hint.context.has_value());
  EXPECT_EQ((*hint.context)().format(), "Cannot find type stubs for module `yaml`");
  EXPECT_EQ(hint.lines, std::vector<std::string>{"Hint: install the `types-PyYAML` package"});

  for (const FindError &plain :
       {FindError::relative_fallback(m("x")), FindError::ignored(), FindError::no_source(m("x")),
        FindError::builtin_stubs_without_source(m("x"))}) {
    EXPECT_FALSE(display_find_error(plain).context.has_value()) << plain.debug();
  }
}

// The suggestion reads only the archive's modules of nearby lengths; it must pick what a scan
// of every module in archive order picks, ties between lengths included. The misspellings are
// made from the archive's own names (one character dropped, added or replaced).
TEST(FindErrorDisplay, SuggestionAgreesWithAScanOfTheWholeArchive) {
  Result<const BundledTypeshedThirdParty *> archive = bundled_typeshed_third_party();
  ASSERT_TRUE(archive.ok());
  const auto &modules = (*archive)->module_distributions();
  // The reference answer: all names are offered in archive order with equal rank, and an empty
  // string means no suggestion.
  auto scan = [&](std::string_view missing) -> std::string {
    Search search(missing);
    for (const auto &[candidate, distribution] : modules) search.offer(candidate.as_str(), 0);
    return search.best().value_or("");
  };
  size_t index = 0;
  size_t suggested = 0;
  for (const auto &[name, distribution] : modules) {
    // Takes the modules at positions 0, 37, 74 and so on, because each sampled name costs three
    // full scans.
    if (index++ % 37 != 0) continue;
    const std::string text(name.as_str());
    // For `yaml` the middle is 2, which gives `yal` (dropped), `yamls` (added) and `yaql`
    // (replaced).
    const size_t mid = text.size() / 2;
    std::string dropped = text.substr(0, mid) + text.substr(mid + 1);
    std::string added = text + "s";
    std::string replaced = text;
    // A `q` in the middle becomes `z`, so the replaced name differs from the original in that case
    // too.
    replaced[mid] = replaced[mid] == 'q' ? 'z' : 'q';
    for (const std::string &missing : {dropped, added, replaced}) {
      std::optional<ModuleName> got = suggest_module(ModuleName::from_str(missing));
      const std::string expected = scan(missing);
      EXPECT_EQ(got ? std::string(got->as_str()) : std::string(), expected) << missing;
      suggested += !expected.empty();
    }
  }
  // Keeps the loop from passing for nothing: two sides that both suggest nothing would agree as
  // well.
  EXPECT_GT(suggested, 100u) << "most misspellings have a suggestion";
}

} // namespace
} // namespace torvane
