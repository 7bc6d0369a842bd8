// Tests of the configuration record: default configurations, rooting, completion, per-file
// settings with sub-configurations and build-system blocks, and the import lookup path.

#include "config/config_file.h"
#include "config/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace torvane {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;

// The parse result is dereferenced without a check, so the text must be a valid wildcard. A
// leading `!` parses too, as in "!b" in the display test.
ModuleWildcard parsed_wildcard(std::string_view text) { return *ModuleWildcard::new_(text); }

SubConfig sub(std::string_view glob, ConfigBase settings) {
  return SubConfig{*Glob::parse(glob), std::move(settings)};
}

// A completed configuration without any interpreter run.
ConfigFile completed(ConfigFile config) {
  // The flag has to be set before configure_at, because completion is the step that chooses the
  // interpreter. The errors are dropped, so a test that checks them calls configure_at itself.
  config.interpreters.skip_interpreter_query = true;
  (void)config.configure_at(std::nullopt);
  return config;
}

std::vector<std::string> messages(const std::vector<ConfigError> &errors) {
  std::vector<std::string> out;
  for (const ConfigError &e : errors) out.push_back(e.to_string());
  return out;
}

// A live database answering from fixed tables.
class FakeDatabase final : public SourceDatabase, public LiveSourceDatabase {
public:
  // Keys are compared with the native form of the path, so they must be spelled exactly as the
  // test spells the file. The value is a key into `configs`; a name without an entry there stands
  // for a target whose block does not exist.
  std::map<std::string, std::string> target_of; // file -> config name
  std::optional<std::string> default_name;
  std::map<std::string, nlohmann::json> configs; // name -> block
  // Mutable because get_config is const, and atomic because the thread test calls it from eight
  // threads at once. Tests compare this count to tell a cached block from one read again.
  mutable std::atomic<int> config_reads{0};
  bool live = true;
  // What a query answers, and what it was asked.
  std::optional<std::string> query_error;
  // Used only when `query_error` is unset; an error takes precedence in query_source_db.
  bool query_changes = false;
  std::vector<std::string> generated;
  // Gets one entry for each call of query_source_db, holding the files in the order they were
  // passed. Its length therefore shows how many queries were made, and an entry shows how files of
  // several configurations were merged.
  mutable std::vector<std::vector<std::string>> queries;
  SmallSet<WatchPattern> watch;

  std::string debug() const override { return "FakeDatabase"; }
  bool may_contain_module(ModuleName) const override { return false; }
  std::optional<ModulePath> lookup(ModuleName, const ModulePath *,
                                   std::optional<ModuleStyle>) const override {
    return std::nullopt;
  }
  std::optional<Handle> handle_from_module_path(const ModulePath &) const override {
    return std::nullopt;
  }
  // Turning `live` off hides the live view while all the tables stay filled, so a test can show
  // that the view decides whether settings are used, and not the data behind it.
  const LiveSourceDatabase *as_live_source_database() const override {
    return live ? this : nullptr;
  }
  // The request is recorded before the outcome is chosen, so a failing query leaves its file list
  // and its statistics as well.
  SourceDbQueryResult query_source_db(SmallSet<InternedPath> files, bool) const override {
    std::vector<std::string> asked;
    for (const InternedPath &p : files) asked.push_back(p.as_path().native());
    TelemetrySourceDbRebuildInstanceStats stats;
    // Read before `asked` is moved into `queries` below; after the move its size could no longer
    // be relied on.
    stats.file_count = asked.size();
    queries.push_back(std::move(asked));
    if (query_error) return SourceDbQueryResult{Error(*query_error), stats};
    return SourceDbQueryResult{query_changes, stats};
  }
  SmallSet<WatchPattern> get_paths_to_watch() const override { return watch; }
  std::optional<Target> get_target(const fs::path *path) const override {
    if (path && target_of.contains(path->native()))
      return Target::from_string("//t:" + path->filename().native());
    return std::nullopt;
  }
  SmallSet<InternedPath> get_generated_files() const override {
    SmallSet<InternedPath> out;
    for (const std::string &g : generated) out.insert(InternedPath::from_path(g));
    return out;
  }
  std::optional<fs::path> get_target_root(const fs::path *) const override { return std::nullopt; }
  // An unknown file gives no name, which differs from a known file whose name has no block. In
  // both cases the configuration can still go on to the default block and its own settings.
  std::optional<ConfigName> get_target_config_name(const fs::path *path) const override {
    if (!path) return std::nullopt;
    auto it = target_of.find(path->native());
    if (it == target_of.end()) return std::nullopt;
    return ConfigName(it->second);
  }
  std::optional<ConfigName> get_default_config_name() const override {
    if (!default_name) return std::nullopt;
    return ConfigName(*default_name);
  }
  std::optional<nlohmann::json> get_config(const ConfigName &name) const override {
    // Counted before the lookup, so a request for a name without a block counts too.
    ++config_reads;
    auto it = configs.find(std::string(name.as_str()));
    if (it == configs.end()) return std::nullopt;
    return it->second;
  }
};

TEST(ConfigFile, DefaultRecord) {
  const ConfigFile config = ConfigFile::default_();
  EXPECT_TRUE(config.project_includes.empty());
  EXPECT_TRUE(config.use_ignore_files);
  EXPECT_EQ(config.baseline_format, BaselineFormat::Full);
  EXPECT_EQ(config.baseline_matching_mode, BaselineMatchingMode::Column);
  EXPECT_FALSE(config.disable_search_path_heuristics);
  EXPECT_FALSE(config.root.check_unannotated_defs);
  EXPECT_EQ(config.source, ConfigSource::synthetic());
  EXPECT_EQ(config.source.debug(), "Synthetic(None)");
  EXPECT_EQ(ConfigSource::file("/p/torvane.toml").debug(), "File(\"/p/torvane.toml\")");
  // With `true`, debug gives the multi-line form: the inner value on its own line, indented by
  // four spaces and followed by a comma.
  EXPECT_EQ(ConfigSource::synthetic(fs::path("/p")).debug(true),
            "Synthetic(\n    Some(\"/p\"),\n)");
}

// The one-line summary of the debug log: every part in its own form, lists joined by ", ".
TEST(ConfigFile, DisplayForm) {
  ConfigFile config = ConfigFile::default_();
  EXPECT_EQ(config.display(),
            "{source: Synthetic(None), project_includes: [], project_excludes: [], "
            "search_path: [], python_interpreter_path: None, python_environment: "
            "{python_platform: None, python_version: None, site_package_path: [], "
            "interpreter_site_package_path: [], interpreter_stdlib_path: []}, "
            "replace_imports_with_any: [], ignore_missing_imports: [], "
            "replace_untyped_imports_with_any: []}");
  config.source = ConfigSource::file("/p/torvane.toml");
  config.project_includes = *Globs::parse({"/p/src"});
  config.project_excludes = *Globs::parse({"/p/a", "/p/b"});
  config.search_path = {"/p/lib", "/p/vendor"};
  config.interpreters.python_interpreter_path = ConfigOrigin<fs::path>::config_file("/py");
  config.root.replace_imports_with_any =
      ModuleWildcards{parsed_wildcard("a.*"), parsed_wildcard("!b")};
  config.root.replace_untyped_imports_with_any = ModuleWildcards{parsed_wildcard("c")};
  // Only the two ends are compared here. The python_environment part between them is already
  // checked in full by the default record above, and this test changes nothing in it.
  const std::string shown = config.display();
  EXPECT_TRUE(shown.starts_with("{source: File(\"/p/torvane.toml\"), project_includes: [/p/src], "
                                "project_excludes: [/p/a, /p/b], search_path: [/p/lib, /p/vendor], "
                                "python_interpreter_path: Some(ConfigFile(\"/py\")), "
                                "python_environment: {"))
      << shown;
  EXPECT_TRUE(shown.ends_with("}, replace_imports_with_any: [a.*, !b], ignore_missing_imports: [], "
                              "replace_untyped_imports_with_any: [c]}"))
      << shown;
}

// The layout decides where imports start. For /p, Flat imports from /p with no fallback and Src
// imports from /p/src with /p as the fallback. InsidePackage at /p/pkg has no import root, and its
// fallback is the parent /p, from which `pkg` itself can be imported.
TEST(ConfigFile, InitAtRoot) {
  const ConfigFile flat = ConfigFile::init_at_root("/p", ProjectLayout::Flat, false);
  EXPECT_EQ(flat.project_includes.to_string(), "[/p/**/*.py*, /p/**/*.ipynb]");
  EXPECT_EQ(flat.import_root, fs::path("/p"));
  EXPECT_TRUE(flat.fallback_search_path.is_empty());
  // A configuration made for a bare directory sets this to true, whereas a plain ConfigFile reads
  // as false, as PerFileSettingsFromSubConfigs checks.
  EXPECT_EQ(flat.root.disable_type_errors_in_ide, true);
  EXPECT_EQ(flat.source, ConfigSource::synthetic(fs::path("/p")));
  EXPECT_TRUE(flat.project_includes.covers("/p/a/b.py"));
  // The trailing star in `*.py*` is what lets one pattern take stubs as well as sources.
  EXPECT_TRUE(flat.project_includes.covers("/p/a/b.pyi"));
  EXPECT_FALSE(flat.project_includes.covers("/q/b.py"));

  const ConfigFile src = ConfigFile::init_at_root("/p", ProjectLayout::Src, false);
  EXPECT_EQ(src.import_root, fs::path("/p/src"));
  ASSERT_NE(src.fallback_search_path.explicit_paths(), nullptr);
  EXPECT_EQ(**src.fallback_search_path.explicit_paths(), std::vector<fs::path>{"/p"});

  const ConfigFile package = ConfigFile::init_at_root("/p/pkg", ProjectLayout::InsidePackage, true);
  EXPECT_FALSE(package.import_root);
  EXPECT_EQ(**package.fallback_search_path.explicit_paths(), std::vector<fs::path>{"/p"});
}

// The layout is read from the disk, so each directory must be written before it is asked about. An
// empty directory counts as Flat.
TEST(ConfigFile, ProjectLayouts) {
  TempTree tree;
  EXPECT_EQ(project_layout(tree.root()), ProjectLayout::Flat);
  // A stub `__init__.pyi` marks a package just as `__init__.py` does.
  tree.write("pkg/__init__.pyi", "");
  EXPECT_EQ(project_layout(tree.path("pkg")), ProjectLayout::InsidePackage);
  EXPECT_EQ(layout_import_root(ProjectLayout::InsidePackage, tree.path("pkg")), tree.root());
  // A configuration inside a subpackage names files from the top of the package chain.
  tree.write("outer/__init__.py", "");
  tree.write("outer/inner/__init__.py", "");
  // Both `inner` and `outer` hold an `__init__.py`, so the walk upwards passes them and stops at
  // the tree's root. A file there is named outer.inner.x; stopping one level up would name it
  // inner.x.
  EXPECT_EQ(layout_import_root(ProjectLayout::InsidePackage, tree.path("outer/inner")),
            tree.root());
  tree.write("both/__init__.py", "");
  tree.mkdir("both/src");
  // The directory is a package and also has `src`; the `src` directory decides.
  EXPECT_EQ(project_layout(tree.path("both")), ProjectLayout::Src);
}

TEST(ConfigFile, RootingAtTheConfigurationDirectory) {
  ConfigFile config;
  config.search_path = {"../lib", "/abs/./x"};
  config.project_includes = *Globs::parse({"src", "tests/**/*"});
  config.subconfigs.push_back(sub("tests/**", ConfigBase()));
  config.python_environment.site_package_path = PathList{"venv/site"};
  config.interpreters.python_interpreter_path = ConfigOrigin<fs::path>::config_file("bin/python");
  config.rewrite_with_path_to_config("/repo/sub");
  // A relative path is joined to the directory and then normalized: "../lib" becomes
  // /repo/sub/../lib and so /repo/lib. An absolute path is not joined, it only loses its "." part.
  EXPECT_EQ(config.search_path, (std::vector<fs::path>{"/repo/lib", "/abs/x"}));
  EXPECT_EQ(config.project_includes.globs()[0].as_str(), "/repo/sub/src");
  // The pattern names a directory without a wildcard, yet it covers the files below it through a
  // second, descendants pattern. The next check shows a pattern that needs none.
  EXPECT_TRUE(config.project_includes.covers("/repo/sub/src/a.py"));
  // A pattern ending in **/* gets no second pattern.
  EXPECT_FALSE(config.project_includes.globs()[1].descendants_pattern());
  EXPECT_EQ(config.subconfigs[0].matches.as_str(), "/repo/sub/tests/**/*");
  EXPECT_EQ(*config.python_environment.site_package_path, PathList{"/repo/sub/venv/site"});
  EXPECT_EQ(config.interpreters.python_interpreter_path->value, fs::path("/repo/sub/bin/python"));
  // Rooting replaces the value but must keep where it came from, since the origin is part of what
  // is displayed, as in Some(ConfigFile("/py")).
  EXPECT_EQ(config.interpreters.python_interpreter_path->origin, ConfigOriginKind::ConfigFile);

  // A bracket in the directory stays literal.
  ConfigFile bracket;
  bracket.project_includes = *Globs::parse({"src"});
  bracket.rewrite_with_path_to_config("/a[b]");
  EXPECT_TRUE(bracket.project_includes.covers("/a[b]/src/x.py"));
  // Read as a glob, `[b]` would be a character class matching the single letter b, so the pattern
  // would cover /ab and miss the real directory.
  EXPECT_FALSE(bracket.project_includes.covers("/ab/src/x.py"));
}

// Follows what completion does to settings that are given, left out, or supplied by a preset.
// Given values stay, the preset fills gaps beneath them, and unset environment entries get
// defaults.
TEST(ConfigFile, CompletionWithoutInterpreter) {
  ConfigFile config;
  config.python_environment.python_version = PythonVersion(3, 9, 0);
  config.preset = Preset::Basic;
  config.root.errors = ErrorDisplayConfig{{ErrorKind::BadOverride, Severity::Error}};
  config.root.enabled_ignores = SmallSet<Tool>{Tool::Mypy};
  ConfigBase with_errors;
  // An empty table is not the same as an unset one: being present is enough for completion to
  // merge the root table into it. The second sub-configuration below leaves `errors` unset to show
  // the difference.
  with_errors.errors = ErrorDisplayConfig{};
  config.subconfigs.push_back(sub("/p/tests/**", with_errors));
  config.subconfigs.push_back(sub("/p/gen/**", ConfigBase()));
  config.interpreters.skip_interpreter_query = true;
  const std::vector<ConfigError> errors = config.configure_at(std::nullopt);

  // The test sets only enabled_ignores itself; the permissive side of the clash comes with the
  // preset. It is a warning, and completion still fills in everything checked below.
  EXPECT_EQ(messages(errors), std::vector<std::string>{std::string(kPermissiveAndEnabledIgnores)});
  EXPECT_EQ(errors[0].severity, Severity::Warn);
  EXPECT_EQ(config.python_environment.python_version, PythonVersion(3, 9, 0));
  EXPECT_EQ(config.python_environment.python_platform->to_string(), "linux");
  // Unset before the call, this becomes an empty list, so later code finds a value in it.
  EXPECT_EQ(config.python_environment.site_package_path, PathList{});
  // The file's entry wins over the preset's ignore.
  EXPECT_EQ(config.root.errors->get(ErrorKind::BadOverride), Severity::Error);
  EXPECT_EQ(config.root.errors->get(ErrorKind::BadReturn), Severity::Ignore);
  // The sub-configuration with `errors = {}` gets the whole root table; the other keeps none.
  EXPECT_EQ(config.subconfigs[0].settings.errors, config.root.errors);
  EXPECT_FALSE(config.subconfigs[1].settings.errors);
  // Without a preset, this switch and the next read as true in the per-file tests; Basic turns
  // both off.
  EXPECT_EQ(config.root.check_unannotated_defs, false);
  EXPECT_EQ(config.root.infer_with_first_use, false);
  EXPECT_EQ(config.project_excludes.to_string(), "[**/node_modules, **/__pycache__, **/venv/**/*]");
  EXPECT_EQ(config.interpreters.to_string(), "<interpreter query skipped>");
}

TEST(ConfigFile, CompletionOfAFileConfiguration) {
  TempTree tree;
  // Created before configure_at runs, because completion looks for the directory on the disk.
  tree.mkdir("typings");
  ConfigFile config;
  config.source = ConfigSource::file(tree.path("torvane.toml"));
  config.search_path = {tree.path("missing")};
  // Asks for a fallback list worked out from each importing file's directory. Completion gives it
  // a cache rooted at the directory of the configuration file, which is checked at the end of this
  // part.
  config.enable_fallback_search_path = true;
  config.interpreters.skip_interpreter_query = true;
  const std::vector<ConfigError> errors = config.configure_at(std::nullopt);
  // The typings directory next to the file is appended to the unset site-package list.
  EXPECT_EQ(config.python_environment.site_package_path, PathList{tree.path("typings")});
  // A missing search path is reported, not fatal: the site packages above and the fallback cache
  // below are still set. The message starts with the configuration file's path, so the user knows
  // which file to edit.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].to_string(),
            fmt::format("{}: Invalid search-path: `{}` does not exist",
                        tree.path("torvane.toml").native(), tree.path("missing").native()));
  ASSERT_NE(config.fallback_search_path.cache(), nullptr);
  EXPECT_EQ(config.fallback_search_path.cache()->root(), tree.root());

  ConfigFile synthetic;
  // This configuration has no file behind it, so the message carries no path in front.
  synthetic.build_system = BuildSystem{QormArgs{}, false, {}, {}, false};
  synthetic.interpreters.skip_interpreter_query = true;
  EXPECT_EQ(messages(synthetic.configure_at(std::nullopt)),
            std::vector<std::string>{
                "Invalid config state: `build-system` is set on project without config."});
}

// Every live work of the thread runs while a file's configuration chooses its interpreter,
// outermost first and each once; a work that is gone or already given does not run.
TEST(ConfigFile, WorkWhileQuerying) {
  TempTree tree;
  std::vector<std::string> ran;
  // Builds a new configuration on each call. That a work runs once is therefore remembered with
  // the work itself and not with a configuration.
  auto complete = [&](bool from_file) {
    ConfigFile config;
    if (from_file) config.source = ConfigSource::file(tree.path("torvane.toml"));
    config.interpreters.skip_interpreter_query = true;
    (void)config.configure_at(std::nullopt);
  };
  {
    ConfigFile::WhileQuerying outer([&](const ConfigFile &unfinished) {
      // The work receives the configuration while completion is still going on. Printing the skip
      // flag, which was set before completion, shows that the right object arrives.
      ran.push_back(fmt::format("outer {}", unfinished.interpreters.skip_interpreter_query));
    });
    {
      ConfigFile::WhileQuerying inner([&](const ConfigFile &) { ran.push_back("inner"); });
      // A configuration without a file queries nothing on the side.
      complete(false);
      EXPECT_TRUE(ran.empty());
      complete(true);
      EXPECT_EQ(ran, (std::vector<std::string>{"outer true", "inner"}));
      // Both works are still alive but were already given, so a second completion adds nothing.
      complete(true);
      EXPECT_EQ(ran.size(), 2u);
    }
    // `inner` has left its scope and `outer` has already run, so only this new work is still
    // waiting when the next completion starts.
    ConfigFile::WhileQuerying later([&](const ConfigFile &) { ran.push_back("later"); });
    complete(true);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer true", "inner", "later"}));
  }
  // All the guards are destroyed by now, so nothing is left to run and the count stays at 3.
  complete(true);
  EXPECT_EQ(ran.size(), 3u);
}

TEST(ConfigFile, SiteDirectoriesAreExcludedUnlessSearchedInside) {
  ConfigFile config;
  config.python_environment.site_package_path = PathList{"/p/.venv/lib/site-packages"};
  config.python_environment.interpreter_site_package_path = {"/usr/lib/site", "/p/editable"};
  config.python_environment.interpreter_editable_path = {"/p/editable"};
  config.search_path = {"/usr/lib/site/vendored"};
  // Of three site directories only /p/.venv/lib/site-packages is added to the default excludes.
  // /usr/lib/site is left out because the search path lies inside it, and excluding it would hide
  // /usr/lib/site/vendored. /p/editable is left out because it is an editable install, holding
  // sources the user works on.
  const Globs excludes = config.get_full_project_excludes(Globs());
  EXPECT_EQ(excludes.to_string(),
            "[**/node_modules, **/__pycache__, **/venv/**/*, /p/.venv/lib/site-packages]");
}

TEST(ConfigFile, PerFileSettingsFromSubConfigs) {
  ConfigFile config;
  ConfigBase first;
  first.strict_callable_subtyping = true;
  // A list that is present but empty counts as a setting, so for files under /p/a it replaces the
  // root's `yaml.*`.
  first.replace_imports_with_any = ModuleWildcards{};
  ConfigBase second;
  second.strict_callable_subtyping = false;
  second.infer_with_first_use = false;
  second.permissive_ignores = true;
  second.errors = ErrorDisplayConfig{{ErrorKind::BadReturn, Severity::Info}};
  config.subconfigs.push_back(sub("/p/a/**", first));
  config.subconfigs.push_back(sub("/p/**", second));
  config.root.replace_imports_with_any = ModuleWildcards{parsed_wildcard("yaml.*")};
  config = completed(std::move(config));

  const ModulePath in_a = ModulePath::filesystem("/p/a/x.py");
  const ModulePath in_p = ModulePath::filesystem("/p/b/x.py");
  const ModulePath outside = ModulePath::filesystem("/q/x.py");
  EXPECT_TRUE(config.strict_callable_subtyping(in_a));
  EXPECT_FALSE(config.strict_callable_subtyping(in_p));
  EXPECT_FALSE(config.infer_with_first_use(in_a)); // the first covers but leaves it unset
  EXPECT_TRUE(config.infer_with_first_use(outside));
  EXPECT_FALSE(config.disable_type_errors_in_ide(in_a));
  // `permissive-ignores` in a sub-configuration changes nothing.
  std::vector<Tool> tools;
  for (Tool t : config.enabled_ignores(in_p)) tools.push_back(t);
  EXPECT_EQ(tools, (std::vector<Tool>{Tool::Type, Tool::Torvane}));

  EXPECT_EQ(config.get_error_config(in_p).display_config().get(ErrorKind::BadReturn),
            Severity::Info);
  // The first covering sub-configuration has no `errors` table, so the second one's is used.
  EXPECT_EQ(config.get_error_config(in_a).display_config().get(ErrorKind::BadReturn),
            Severity::Info);
  EXPECT_FALSE(config.get_error_config(outside).display_config().get(ErrorKind::BadReturn));
  // Compares addresses: with no override for the file, the root's own table is handed out, not a
  // copy.
  EXPECT_EQ(&config.get_error_config(outside).display_config(), &*config.root.errors);

  const ModuleName yaml = ModuleName::from_str("yaml.nodes");
  // A member pointer picks the list to match against, so the same lookup through
  // sub-configurations serves each such list.
  auto getter = &ConfigBase::get_replace_imports_with_any;
  EXPECT_FALSE(config.module_matches_config(&in_a, yaml, getter)); // cleared by an empty list
  EXPECT_TRUE(config.module_matches_config(&in_p, yaml, getter));
  // Without a file no sub-configuration can cover it, so the root's list decides.
  EXPECT_TRUE(config.module_matches_config(nullptr, yaml, getter));
  EXPECT_FALSE(config.module_matches_config(&in_p, ModuleName::from_str("os"), getter));

  // Built-in stubs are never covered by a file glob.
  EXPECT_TRUE(config.infer_with_first_use(ModulePath::bundled_typeshed("builtins.pyi")));
}

// Settings for a file are looked for in its target's block, then the default block, then the
// covering sub-configurations, then the root. The three files stand for a readable block, one of
// the wrong type, and a name with no block.
TEST(ConfigFile, BuildSystemBlocks) {
  auto db = std::make_shared<FakeDatabase>();
  db->target_of = {{"/p/t.py", "strict"}, {"/p/bad.py", "broken"}, {"/p/none.py", "missing"}};
  db->default_name = "base";
  db->configs = {
      {"strict", nlohmann::json::parse(R"({"strict-callable-subtyping": true,
        "untyped-def-behavior": "skip-and-infer-return-any",
        "errors": {"bad-return": "ignore"}, "replace-imports-with-any": []})")},
      {"broken", nlohmann::json::parse(R"({"check-unannotated-defs": "yes"})")},
      {"base", nlohmann::json::parse(R"({"infer-with-first-use": false,
        "pytorch-efficiency-lints": true})")},
  };
  ConfigFile config;
  ConfigBase tests;
  tests.strict_callable_subtyping = false;
  tests.infer_with_first_use = true;
  config.subconfigs.push_back(sub("/p/**", tests));
  config.root.replace_imports_with_any = ModuleWildcards{parsed_wildcard("*")};
  config.root.errors = ErrorDisplayConfig{{ErrorKind::BadReturn, Severity::Warn}};
  config = completed(std::move(config));
  // Attached only after completion, so configure_at has run without a database and the lookups
  // below are the first to use it.
  config.source_db = db;

  const ModulePath target = ModulePath::filesystem("/p/t.py");
  EXPECT_TRUE(config.strict_callable_subtyping(target));
  // One key, `untyped-def-behavior`, sets both this switch and the return type mode on the next
  // line.
  EXPECT_FALSE(config.check_unannotated_defs(target));
  EXPECT_EQ(config.infer_return_types(target), InferReturnTypes::Never);
  // Not in the target block: the default block wins over the sub-configuration.
  EXPECT_FALSE(config.infer_with_first_use(target));
  const ErrorConfig errors = config.get_error_config(target);
  EXPECT_EQ(errors.display_config().get(ErrorKind::BadReturn), Severity::Ignore);
  // The block's errors are laid over the root's table, Ignore replacing Warn for this kind. The
  // result must be a table of its own, or the root's entry would change for other files.
  EXPECT_NE(&errors.display_config(), &*config.root.errors);
  // The block's empty list clears the root's `*`, which would otherwise match every module.
  EXPECT_FALSE(config.module_matches_config(&target, ModuleName::from_str("x"),
                                            &ConfigBase::get_replace_imports_with_any));

  // A block that does not read gives nothing, and is asked for only once.
  const ModulePath bad = ModulePath::filesystem("/p/bad.py");
  // Taken as a difference because earlier lookups have already read "strict" and "base". Only
  // "broken" is new: its first lookup reads and fails, the second finds the remembered failure.
  // The value true then comes from the root, since neither the default block nor the
  // sub-configuration sets this switch.
  const int before = db->config_reads.load();
  EXPECT_TRUE(config.check_unannotated_defs(bad));
  EXPECT_TRUE(config.check_unannotated_defs(bad));
  EXPECT_EQ(db->config_reads.load(), before + 1);
  // The default block's deprecated switch sets the kind at warn over the base table.
  EXPECT_EQ(config.get_error_config(bad).display_config().get(ErrorKind::PytorchEfficiencyLints),
            Severity::Warn);
  // The name "missing" has no block and the default block does not set this switch, so the
  // sub-configuration's false is used.
  EXPECT_FALSE(config.strict_callable_subtyping(ModulePath::filesystem("/p/none.py")));

  // A clone shares the cache.
  const ConfigFile copy = config.clone();
  // Pointer equality: a block read through either copy is there for both, and clearing it affects
  // both.
  EXPECT_EQ(copy.target_config_cache, config.target_config_cache);
  EXPECT_TRUE(copy.target_config_cache->read()->contains_key(ConfigName("strict")));

  // Databases without a live view never give settings.
  db->live = false;
  // The "strict" block is still cached and says true, so the false from the sub-configuration
  // shows that the live view is checked before the cache is used.
  EXPECT_FALSE(config.strict_callable_subtyping(target));
}

TEST(ConfigFile, BuildSystemBlocksFromManyThreads) {
  auto db = std::make_shared<FakeDatabase>();
  for (int i = 0; i < 50; ++i) {
    // Fifty files share five blocks, file i using cfg(i % 5). The threads thus ask for the same
    // names at the same time and compete to fill the same cache entries.
    db->target_of[fmt::format("/p/{}.py", i)] = fmt::format("cfg{}", i % 5);
  }
  for (int i = 0; i < 5; ++i) {
    // Blocks 0, 2 and 4 say true, 1 and 3 say false. File 7 uses cfg2 and expects true; file 8
    // uses cfg3 and expects false. A block stored under the wrong name would show up as a
    // mismatch.
    db->configs[fmt::format("cfg{}", i)] = nlohmann::json{{"infer-with-first-use", i % 2 == 0}};
  }
  ConfigFile config = completed(ConfigFile());
  config.source_db = db;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const bool got =
            config.infer_with_first_use(ModulePath::filesystem(fmt::format("/p/{}.py", i)));
        if (got != ((i % 5) % 2 == 0)) ++wrong;
      }
    });
  }
  // The threads use `config`, `wrong` and the database by reference, so they must all have ended
  // before the results are read and the locals are destroyed.
  for (auto &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // After 8 × 50 = 400 lookups there is one entry per block name. No default name is set, so
  // nothing else is added.
  EXPECT_EQ(config.target_config_cache->read()->len(), 5u);
}

TEST(ConfigFile, AncestorsAndFallback) {
  DirectoryRelativeFallbackSearchPathCache rooted(fs::path("/r"));
  // Nearest directory first, up to and including the cache's root. A directory outside the root,
  // as in the next case, is followed up to "/".
  EXPECT_EQ(*rooted.get_ancestors("/r/a/b"), (std::vector<fs::path>{"/r/a/b", "/r/a", "/r"}));
  DirectoryRelativeFallbackSearchPathCache other(fs::path("/other"));
  EXPECT_EQ(*other.get_ancestors("/r/a/b"), (std::vector<fs::path>{"/r/a/b", "/r/a", "/r", "/"}));
  // Computed once and shared.
  EXPECT_EQ(rooted.get_ancestors("/r/a/b"), rooted.get_ancestors("/r/a/b"));
  // Cleared, the list is made again: equal, not the one handed out before.
  SharedPaths before = rooted.get_ancestors("/r/a/b");
  rooted.clear();
  SharedPaths after = rooted.get_ancestors("/r/a/b");
  EXPECT_NE(before, after);
  EXPECT_EQ(*before, *after);

  const FallbackSearchPath walk_up = FallbackSearchPath::directory_relative(fs::path("/r"));
  const FallbackSearchPath copy = walk_up;
  EXPECT_EQ(walk_up.cache(), copy.cache());
  // With nothing configured and no directory, the result is still a list that can be dereferenced,
  // only empty.
  EXPECT_TRUE(FallbackSearchPath().for_directory(nullptr)->empty());
}

TEST(ConfigFile, ImportLookupPath) {
  ConfigFile config;
  config.search_path_from_args = {"/cli"};
  config.search_path = {"/p/lib"};
  // This test never completes the configuration, so the user's list is set by hand to show as
  // `[]`.
  config.python_environment.site_package_path = PathList{};
  config.python_environment.interpreter_site_package_path = {"/site"};
  const fs::path origin = "/p/pkg/m.py";
  std::vector<std::string> lines;
  for (const auto &part : config.structured_import_lookup_path(&origin))
    lines.push_back(part.to_string());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Search path override (from command line): [\"/cli\"]",
                       "Search path (from config file): [\"/p/lib\"]",
                       "Import root (inferred from project layout): None",
                       "Fallback search path: None",
                       "Site packages path from user: []",
                       "Site packages path queried from interpreter: [\"/site\"]",
                   }));

  config.fallback_search_path = FallbackSearchPath::directory_relative(fs::path("/p"));
  config.import_root = "/p";
  lines.clear();
  for (const auto &part : config.structured_import_lookup_path(&origin))
    lines.push_back(part.to_string());
  // The list made from the file's own directory comes last, after the site packages, whereas an
  // unset fallback was listed before them. For /p/pkg/m.py it holds /p/pkg and then the root /p.
  EXPECT_EQ(lines.back(), "Fallback search path (expanded directory relative paths for file): "
                          "[\"/p/pkg\", \"/p\"]");
  EXPECT_EQ(lines[2], "Import root (inferred from project layout): \"/p\"");
  // Without an importing file there is no directory to start from, so the list is described in
  // words.
  const auto without = config.structured_import_lookup_path(nullptr);
  EXPECT_EQ(without.back().to_string(),
            "Fallback search path: <paths from parent directory of all files up to \"/p\">");

  config.disable_search_path_heuristics = true;
  // Heuristics off removes the import root and the fallback part, leaving 6 - 2 = 4.
  EXPECT_EQ(config.structured_import_lookup_path(&origin).size(), 4u);

  // A custom typeshed is listed where the finder searches it: after the search roots (the
  // import root included), before the fallback list and the site packages.
  config.typeshed_path = "/ts";
  // Back to an unset fallback, whose place is before the site packages; the later check at index 4
  // depends on it.
  config.fallback_search_path = FallbackSearchPath();
  const std::string typeshed = "Standard library (from typeshed-path): [\"/ts/stdlib\"]";
  lines.clear();
  for (const auto &part : config.structured_import_lookup_path(&origin))
    lines.push_back(part.to_string());
  // The four parts left with heuristics off plus the typeshed. There is no import root, so the
  // typeshed directly follows the configured search path. With heuristics on again the count is 6
  // + 1 = 7 and it moves to index 3.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "Search path (from config file): [\"/p/lib\"]");
  EXPECT_EQ(lines[2], typeshed);
  config.disable_search_path_heuristics = false;
  lines.clear();
  for (const auto &part : config.structured_import_lookup_path(&origin))
    lines.push_back(part.to_string());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "Import root (inferred from project layout): \"/p\"");
  EXPECT_EQ(lines[3], typeshed);
  EXPECT_EQ(lines[4], "Fallback search path: None");
}

TEST(ConfigFile, Handles) {
  ConfigFile config;
  config.search_path = {"/p/lib"};
  config.import_root = "/p";
  config.fallback_search_path = FallbackSearchPath::explicit_({"/elsewhere"});
  config = completed(std::move(config));
  // The file lies under both the search path /p/lib and the import root /p. The search path wins,
  // giving a.b and not lib.a.b.
  const Handle lib = config.handle_from_module_path(ModulePath::filesystem("/p/lib/a/b.py"));
  EXPECT_EQ(lib.module().as_str(), "a.b");
  EXPECT_EQ(lib.module_kind().kind, ModuleNameKind::Guaranteed);
  // No version was set and the interpreter was skipped, so this is the default that completion
  // fills in.
  EXPECT_EQ(lib.sys_info().version(), PythonVersion(3, 13, 0));
  const Handle guessed =
      config.handle_from_module_path(ModulePath::filesystem("/elsewhere/c/d.py"));
  EXPECT_EQ(guessed.module().as_str(), "c.d");
  // A name found only through the fallback list is marked as a guess, so callers can tell it from
  // one backed by a search root.
  EXPECT_EQ(guessed.module_kind().kind, ModuleNameKind::Fallback);
  const Handle unknown = config.handle_from_module_path(ModulePath::filesystem("/nowhere/e.py"));
  EXPECT_EQ(unknown.module().as_str(), "__unknown__");

  // The same file that was just named c.d has no name once the fallback list is ignored. The
  // switch takes effect without completing the configuration again.
  config.disable_search_path_heuristics = true;
  EXPECT_EQ(
      config.handle_from_module_path(ModulePath::filesystem("/elsewhere/c/d.py")).module().as_str(),
      "__unknown__");
}

TEST(ConfigFile, FallbackNamesSkipPackageDirectories) {
  TempTree tree;
  tree.write("pkg/__init__.py", "");
  tree.write("pkg/sub/__init__.pyi", "");
  const fs::path file = tree.write("pkg/sub/mod.py", "");
  // The nearest directories come first in both forms, yet they must not name the file: from
  // pkg/sub it would be `mod`, from pkg `sub.mod`. Both hold an `__init__` file, so they are
  // passed over and the tree's root gives pkg.sub.mod.
  for (FallbackSearchPath fallback :
       {FallbackSearchPath::explicit_({tree.path("pkg/sub"), tree.path("pkg"), tree.root()}),
        FallbackSearchPath::directory_relative(tree.root())}) {
    ConfigFile config;
    config.fallback_search_path = fallback;
    config = completed(std::move(config));
    const Handle handle = config.handle_from_module_path(ModulePath::filesystem(file));
    EXPECT_EQ(handle.module().as_str(), "pkg.sub.mod");
    EXPECT_EQ(handle.module_kind().kind, ModuleNameKind::Fallback);
  }
}

// Four configurations over three databases: `one` and `two` share one that changes, one fails, and
// one has no live view. A refresh must query a shared database once and must not let one failure
// discard another's result.
TEST(ConfigFile, SourceDatabaseRefresh) {
  auto shared = std::make_shared<FakeDatabase>();
  shared->query_changes = true;
  shared->generated = {"/gen/a_pb2.py"};
  auto failing = std::make_shared<FakeDatabase>();
  failing->query_error = "tolk2 exited with 1";
  auto quiet = std::make_shared<FakeDatabase>();
  quiet->live = false;

  auto make = [](std::shared_ptr<FakeDatabase> db, std::string_view dir) {
    ConfigFile c;
    c.source = ConfigSource::file(fs::path(dir) / "torvane.toml");
    c.source_db = std::move(db);
    return ArcConfigFile(std::move(c));
  };
  const ArcConfigFile one = make(shared, "/one"), two = make(shared, "/two");
  const ArcConfigFile broken = make(failing, "/broken"), offline = make(quiet, "/offline");
  // Filled by hand so that there is something to clear; the refresh must empty it, or settings
  // from before the change would go on being used.
  one->target_config_cache->write()->insert(ConfigName("x"), nullptr);
  SmallMap<ArcConfigFile, SmallSet<ModulePath>> input;
  input.insert(one, SmallSet<ModulePath>{ModulePath::filesystem("/one/a.py"),
                                         ModulePath::filesystem("/x.py")});
  input.insert(broken, SmallSet<ModulePath>{ModulePath::filesystem("/broken/b.py")});
  input.insert(two, SmallSet<ModulePath>{ModulePath::filesystem("/x.py"),
                                         ModulePath::filesystem("/two/c.py")});
  input.insert(offline, SmallSet<ModulePath>{ModulePath::filesystem("/offline/d.py")});

  const SourceDbReloadResult result = ConfigFile::query_source_db(input, true);
  // The shared database counts once and the failing one counts too; the one without a live view is
  // not queried.
  EXPECT_EQ(result.stats.source_db_count, 2u);
  EXPECT_EQ(result.stats.file_count, 5u);
  EXPECT_TRUE(result.stats.any_changed);
  EXPECT_TRUE(result.stats.forced);
  EXPECT_TRUE(result.stats.had_error);
  EXPECT_EQ(result.error, "tolk2 exited with 1");
  // The failure is reported in `error`, while the database that did change is still listed here.
  ASSERT_EQ(result.changed_source_dbs.size(), 1u);
  EXPECT_EQ(result.changed_source_dbs[0], shared);
  // One query with the union of both configurations' files, each once.
  ASSERT_EQ(shared->queries.size(), 1u);
  // The files are grouped by database even though `broken` stands between `one` and `two` in the
  // input. /x.py belongs to both and keeps its first position.
  EXPECT_EQ(shared->queries[0], (std::vector<std::string>{"/one/a.py", "/x.py", "/two/c.py"}));
  EXPECT_TRUE(one->target_config_cache->read()->empty());
  // Both configurations could claim the generated file; the first one in the input gets it.
  EXPECT_EQ(generated_file_config(InternedPath::from_path("/gen/a_pb2.py")), one);
  // The register of generated files is reached through free functions and not through a
  // configuration, so it has to be cleared by its own call.
  clear_generated_file_configs();
  EXPECT_FALSE(generated_file_config(InternedPath::from_path("/gen/a_pb2.py")));

  const SourceDbReloadResult empty = ConfigFile::query_source_db({}, false);
  EXPECT_EQ(empty.stats.source_db_count, 0u);
  EXPECT_FALSE(empty.error);

  // With a telemetry handle each database's query is one sub-task carrying its statistics and
  // its error, in query order.
  struct Recorded {
    std::string name;
    uint64_t files = 0;
    std::optional<std::string> error;
  };
  class Recorder final : public Telemetry {
  public:
    std::vector<Recorded> records;
    void record_event(TelemetryEvent event, TelemetryClock::duration,
                      const void *pass_through) override {
      // The record arrives as an untyped pointer, so the cast depends on this recorder seeing only
      // source database queries. The values are copied out here, and nothing keeps the pointer
      // after the call.
      const auto *record = static_cast<const SourceDbRebuildInstanceRecord *>(pass_through);
      ASSERT_NE(record, nullptr);
      records.push_back(
          Recorded{event.name.value_or(""), record->stats.file_count,
                   record->error ? std::optional(record->error->message()) : std::nullopt});
    }
    std::optional<std::string> agent_session_id() const override { return std::nullopt; }
    std::optional<std::string> client_id() const override { return std::nullopt; }
    std::optional<std::string> build_id() const override { return std::nullopt; }
  } recorder;
  const TelemetryEvent parent(TelemetryEventKind{TelemetryEventKind::Type::Task, "rebuild"},
                              TelemetryClock::now(), TelemetryServerState{});
  (void)ConfigFile::query_source_db(input, false, SubTaskTelemetry(recorder, parent));
  // Again two queries for the three live configurations: 3 files for the shared database, 1 for
  // the failing one. The successful query must carry no error from the other.
  ASSERT_EQ(recorder.records.size(), 2u);
  EXPECT_EQ(recorder.records[0].name, "source_db_rebuild_instance");
  EXPECT_EQ(recorder.records[0].files, 3u);
  EXPECT_EQ(recorder.records[0].error, std::nullopt);
  EXPECT_EQ(recorder.records[1].files, 1u);
  EXPECT_EQ(recorder.records[1].error, "tolk2 exited with 1");
}

TEST(ConfigFile, WatchedPaths) {
  ConfigFile config;
  config.source = ConfigSource::file("/p/torvane.toml");
  config.extended_config_paths = {"/base/torvane.toml"};
  config.typeshed_path = "/typeshed";
  config.search_path = {"/p/src"};
  config.import_root = "/p";
  config.python_environment.site_package_path = PathList{"/site"};
  config.extra_file_extensions = {".thrift"};
  auto db = std::make_shared<FakeDatabase>();
  db->watch.insert(WatchPattern::root(InternedPath::from_path("/repo"), "**/BUCK"));
  config.source_db = db;
  // Cloned before the original is moved away below. The two are equal in content but separate
  // entries in the set, so the expected list, which names each pattern once, shows that repeated
  // patterns are merged.
  ConfigFile other = config.clone();
  SmallSet<ArcConfigFile> configs;
  configs.insert(ArcConfigFile(std::move(config)));
  configs.insert(ArcConfigFile(std::move(other)));
  std::vector<std::string> shown;
  for (const WatchPattern &p : ConfigFile::get_paths_to_watch(configs)) shown.push_back(p.debug());
  // The order is part of the check: configuration files first, then extended ones and the
  // typeshed's VERSIONS file, then the import roots, and last what the database asks for.
  std::vector<std::string> expected = {
      "Root(/p, **/torvane.toml)", "Root(/p, **/.torvane.toml)", "Root(/p, **/pyproject.toml)",
      "Root(/p, **/uv.lock)",      "File(/base/torvane.toml)",   "File(/typeshed/stdlib/VERSIONS)"};
  // Three roots with nine endings each give 27 patterns. The ninth ending comes from
  // extra_file_extensions; the others are built in.
  for (std::string_view root : {"/p/src", "/p", "/site"}) {
    for (std::string_view ext :
         {"py", "pyi", "ipynb", "pyc", "pyx", "pyd", "so", "dll", ".thrift"}) {
      expected.push_back(fmt::format("Root({}, **/*.{})", root, ext));
    }
  }
  expected.push_back("Root(/site, *.pth)");
  expected.push_back("Root(/repo, **/BUCK)");
  EXPECT_EQ(shown, expected);

  // A synthetic configuration adds no configuration-file patterns; heuristics off drop the root.
  ConfigFile synthetic;
  synthetic.import_root = "/q";
  synthetic.disable_search_path_heuristics = true;
  SmallSet<ArcConfigFile> only;
  only.insert(ArcConfigFile(std::move(synthetic)));
  EXPECT_TRUE(ConfigFile::get_paths_to_watch(only).empty());
}

TEST(ConfigFile, MetadataChanges) {
  struct Case {
    std::string_view path;
    bool metadata;
    bool interpreter;
  };
  // Only a changed .pth file affects both answers; the configuration files and uv.lock are
  // metadata but leave the interpreter queries valid. "/p/.pth" has no extension, since a leading
  // dot belongs to the stem, and the comparison is case-sensitive. The last two paths have no
  // ordinary file name and must simply give false.
  const Case cases[] = {
      {"/s/foo.pth", true, true},
      {"/p/uv.lock", true, false},
      {"/p/pyproject.toml", true, false},
      {"/p/.torvane.toml", true, false},
      {"/p/.pth", false, false},
      {"/p/setup.cfg", false, false},
      {"/p/FOO.PTH", false, false},
      {"/p/..", false, false},
      {"/", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ConfigFile::is_watched_metadata(c.path), c.metadata) << c.path;
    EXPECT_EQ(ConfigFile::invalidates_interpreter_queries(c.path), c.interpreter) << c.path;
  }
}

TEST(ConfigFile, ProjectFileSets) {
  TempTree tree;
  tree.write("src/a.py", "");
  tree.write("src/gen/b.py", "");
  tree.write("tests/t.py", "");
  tree.write(".hidden/h.py", "");
  tree.write("node_modules/n.py", "");
  ConfigFile config = ConfigFile::init_at_root(tree.root(), ProjectLayout::Flat, false);
  config.coverage.includes = *Globs::parse({tree.path("src").native()});
  config.coverage.excludes = *Globs::parse({tree.path("src/gen").native()});
  // Completion fills in the default excludes, which is what keeps node_modules/n.py out of the
  // lists below although the includes cover it.
  config = completed(std::move(config));
  auto listed = [](const FilteredGlobs &globs) {
    std::vector<std::string> out;
    auto files = globs.files_iter();
    // EXPECT and not ASSERT, because this lambda returns a value and gtest's ASSERT macros need a
    // function returning void.
    EXPECT_TRUE(files.ok());
    for (const fs::path &p : (*files)->collect()) out.push_back(p.native());
    return out;
  };
  // The second argument chooses between the project's file set and the coverage set. The hidden
  // directory is left out as well, though no exclude here names it.
  EXPECT_EQ(listed(config.get_filtered_globs(std::nullopt, false)),
            (std::vector<std::string>{tree.path("src/a.py"), tree.path("src/gen/b.py"),
                                      tree.path("tests/t.py")}));
  // Coverage includes `src` and excludes `src/gen`, so only src/a.py remains of the three project
  // files.
  EXPECT_EQ(listed(config.get_filtered_globs(std::nullopt, true)),
            std::vector<std::string>{tree.path("src/a.py")});
  // Excludes passed by the caller drop `tests`, and node_modules stays out as well.
  EXPECT_EQ(listed(config.get_filtered_globs(*Globs::parse({tree.path("tests").native()}), false)),
            (std::vector<std::string>{tree.path("src/a.py"), tree.path("src/gen/b.py")}));
}

TEST(ConfigFile, ValidatePath) {
  TempTree tree;
  EXPECT_TRUE(validate_path(tree.root()).ok());
  auto missing = validate_path(tree.path("nope"));
  ASSERT_FALSE(missing.ok());
  // The bare message names only the path. The setting and the configuration file in front of it,
  // as seen in CompletionOfAFileConfiguration, are added during completion.
  EXPECT_EQ(missing.error().message(),
            fmt::format("`{}` does not exist", tree.path("nope").native()));
}

} // namespace
} // namespace torvane
