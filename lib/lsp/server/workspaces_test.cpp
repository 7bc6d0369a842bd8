// The editor's "python" settings section applied to workspaces: what each member sets, which
// changes report `modified`, and values that do not read.

#include "lib/lsp/server/workspaces.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace torvane::lsp {
namespace {

using nlohmann::json;

TEST(Workspaces, SettingsSectionsAndWhatTheyChange) {
  Workspaces workspaces({"/a", "/a/b"});
  bool modified = false;
  // Display types derive the mode and whether type errors are off.
  workspaces.apply_client_configuration(
      modified, std::filesystem::path("/a"),
      json::parse(R"({"torvane": {"displayTypeErrors": "force-on"}})"), false);
  EXPECT_TRUE(modified);
  Workspace a = workspaces.workspace_for_path("/a/x.py");
  EXPECT_EQ(a.type_checking_mode, TypeCheckingMode::Default);
  EXPECT_FALSE(a.disable_type_errors);
  // The same section again changes nothing that reports.
  modified = false;
  workspaces.apply_client_configuration(
      modified, std::filesystem::path("/a"),
      json::parse(R"({"torvane": {"displayTypeErrors": "force-on"}})"), false);
  EXPECT_FALSE(modified);
  // "force-off" with a mode: the mode stays, type errors go off.
  workspaces.apply_client_configuration(
      modified, std::filesystem::path("/a"),
      json::parse(
          R"({"torvane": {"displayTypeErrors": "force-off", "typeCheckingMode": "strict"}})"),
      false);
  a = workspaces.workspace_for_path("/a/x.py");
  EXPECT_EQ(a.type_checking_mode, TypeCheckingMode::Strict);
  EXPECT_TRUE(a.disable_type_errors);
  // The deepest folder governs; files outside every folder get the default workspace.
  EXPECT_FALSE(workspaces.workspace_for_path("/a/b/c.py").disable_type_errors);
  EXPECT_TRUE(workspaces.workspace_for_path("/a/bc.py").disable_type_errors);
  EXPECT_FALSE(workspaces.workspace_for_path("/x.py").disable_type_errors);

  // Inlay hints keep their defaults for what is not given; a relative configPath is taken
  // relative to the folder.
  modified = false;
  workspaces.apply_client_configuration(
      modified, std::filesystem::path("/a/b"),
      json::parse(
          R"({"analysis": {"inlayHints": {"variableTypes": false}, "importFormat": "relative"},
                      "torvane": {"configPath": "cfg/torvane.toml", "diagnosticMode": "workspace"}})"),
      false);
  EXPECT_TRUE(modified);
  const Workspace b = workspaces.workspace_for_path("/a/b/c.py");
  ASSERT_TRUE(b.analysis_config && b.analysis_config->inlay_hints);
  EXPECT_FALSE(b.analysis_config->inlay_hints->variable_types);
  EXPECT_TRUE(b.analysis_config->inlay_hints->function_return_types);
  EXPECT_EQ(b.analysis_config->import_format, ide::ImportFormat::Relative);
  EXPECT_EQ(b.config_path, std::filesystem::path("/a/b/cfg/torvane.toml"));
  EXPECT_EQ(workspaces.diagnostic_mode("/a/b/c.py"), DiagnosticMode::Workspace);
  EXPECT_EQ(workspaces.diagnostic_mode("/x.py"), DiagnosticMode::OpenFilesOnly);
  EXPECT_EQ(workspaces.workspace_diagnostic_roots(), std::vector<std::filesystem::path>{"/a/b"});
}

TEST(Workspaces, ValuesThatDoNotReadChangeNothing) {
  struct Case {
    const char *value;
    bool modifies;
  };
  const Case cases[] = {
      {"null", false},
      {R"("python")", false},
      {R"({"torvane": {"disableLanguageServices": "yes"}})", false},
      {R"({"torvane": {"disableTypeErrors": null}})", false},
      {R"({"torvane": {"extraProjectExcludes": ["[unclosed"]}})", false},
      {R"({"torvane": {"diagnosticMode": {"workspace": 1}}})", false},
      // A bad analysis is dropped alone; the rest applies.
      {R"({"analysis": {"importFormat": 3}, "pythonPath": "/usr/bin/python3"})", true},
      // Null is absent here: it reads, and changes nothing.
      {R"({"torvane": {"runnableCodeLens": null}})", false},
  };
  for (const Case &c : cases) {
    Workspaces workspaces({});
    bool modified = false;
    workspaces.apply_client_configuration(modified, std::nullopt, json::parse(c.value), false);
    EXPECT_EQ(modified, c.modifies) << c.value;
  }
  // The type server ignores the section of its own settings.
  Workspaces workspaces({});
  bool modified = false;
  workspaces.apply_client_configuration(
      modified, std::nullopt,
      json::parse(R"({"pythonPath": "/p", "torvane": {"disableTypeErrors": true}})"), true);
  EXPECT_EQ(workspaces.workspace_for_path("/x.py").python_interpreter_path,
            std::filesystem::path("/p"));
  EXPECT_FALSE(workspaces.workspace_for_path("/x.py").disable_type_errors);
}

TEST(Workspaces, ExtraProjectExcludesRefusalsNameWhatTheyExpect) {
  struct Case {
    const char *value;
    const char *message;
  };
  const Case cases[] = {
      {R"({"torvane": {"extraProjectExcludes": "build"}})",
       "invalid type: string \"build\", expected a sequence"},
      {R"({"torvane": {"extraProjectExcludes": [null]}})", "invalid type: null, expected glob"},
      {R"({"torvane": {"extraProjectExcludes": ["a", 3]}})",
       "invalid type: integer `3`, expected glob"},
      {R"({"torvane": {"extraProjectExcludes": [true]}})",
       "invalid type: boolean `true`, expected glob"},
      {R"({"torvane": {"extraProjectExcludes": ["a[.py"]}})",
       "Failed to deserialize as Glob: While constructing glob pattern from a[.py"},
  };
  for (const Case &c : cases) {
    Result<LspConfig> read = LspConfig::read(json::parse(c.value));
    ASSERT_FALSE(read.ok()) << c.value;
    EXPECT_EQ(read.error().message(), c.message) << c.value;
  }
  // Null leaves the setting unset.
  Result<LspConfig> unset =
      LspConfig::read(json::parse(R"({"torvane": {"extraProjectExcludes": null}})"));
  ASSERT_TRUE(unset.ok());
  ASSERT_TRUE(unset.value().torvane);
  EXPECT_FALSE(unset.value().torvane->extra_project_excludes);
}

TEST(Workspaces, OfTwoBadMembersTheFirstByNameOrPositionIsReported) {
  struct Case {
    const char *value;
    const char *message;
  };
  const Case cases[] = {
      // By name, whatever order the text gives them in.
      {R"({"torvane": {"typeCheckingMode": 1, "extraPaths": 2}})",
       "invalid type: integer `2`, expected a sequence"},
      {R"({"torvane": {"displayTypeErrors": 1, "configPath": 2}})",
       "invalid type: integer `2`, expected a string"},
      {R"({"torvane": {"streamDiagnostics": 1, "disableTypeErrors": null}})",
       "invalid type: null, expected a boolean"},
      {R"({"torvane": {"disabledLanguageServices": {"rename": 1, "codeLens": 2}}})",
       "invalid type: integer `2`, expected a boolean"},
      {R"({"torvane": 1, "pythonPath": 2})", "invalid type: integer `2`, expected a string"},
      // By position in the array form.
      {R"({"torvane": [1, null, false, null, null, null, null, null, null, null, null, null, 2]})",
       "invalid type: integer `1`, expected a string"},
  };
  for (const Case &c : cases) {
    Result<LspConfig> read = LspConfig::read(json::parse(c.value));
    ASSERT_FALSE(read.ok()) << c.value;
    EXPECT_EQ(read.error().message(), c.message) << c.value;
  }
}

TEST(Workspaces, SettingsGivenByPosition) {
  // Each structure of the section may be an array of its members in their order.
  Workspaces workspaces({});
  bool modified = false;
  workspaces.apply_client_configuration(
      modified, std::nullopt,
      json::parse(R"([["workspace", "relative", true, null, null], "/usr/bin/python3",
                      [null, "strict", false, true, null, ["/extra"], null, null, null, null,
                       [true], false, null]])"),
      false);
  EXPECT_TRUE(modified);
  const Workspace w = workspaces.workspace_for_path("/x.py");
  EXPECT_EQ(w.python_interpreter_path, std::filesystem::path("/usr/bin/python3"));
  EXPECT_EQ(w.type_checking_mode, TypeCheckingMode::Strict);
  EXPECT_TRUE(w.disable_language_services);
  EXPECT_EQ(w.search_path, std::vector<std::filesystem::path>{"/extra"});
  ASSERT_TRUE(w.disabled_language_services);
  EXPECT_TRUE(w.disabled_language_services->is_disabled("textDocument/definition"));
  EXPECT_FALSE(w.disabled_language_services->is_disabled("textDocument/hover"));
  EXPECT_EQ(w.stream_diagnostics, false);
  ASSERT_TRUE(w.analysis_config);
  EXPECT_EQ(w.analysis_config->diagnostic_mode, DiagnosticMode::Workspace);
  EXPECT_EQ(w.analysis_config->import_format, ide::ImportFormat::Relative);
  EXPECT_EQ(w.analysis_config->complete_function_parens, true);

  struct Case {
    const char *value;
    bool modifies;
  };
  const Case cases[] = {
      // Every member of the section and of its "torvane" object must be there.
      {R"([null, "/p"])", false},
      {R"([null, "/p", null, null])", false},
      {R"([null, "/p", [null, null]])", false},
      // "disableTypeErrors" takes no null, by position as by name.
      {R"([null, "/p", [null, null, null, null, null, null, null, null, null, null, null, null,
                        null]])",
       false},
      // An analysis array may stop before its last two members; a shorter one is dropped alone.
      {R"([[null, null, null, null, null, null, 0], "/p", null])", true},
      {R"([[null, null, null], null, null])", false},
      {R"({"analysis": [null, null, null, null, null, null, 0, 1], "pythonPath": "/p"})", true},
  };
  for (const Case &c : cases) {
    Workspaces fresh({});
    bool changed = false;
    fresh.apply_client_configuration(changed, std::nullopt, json::parse(c.value), false);
    EXPECT_EQ(changed, c.modifies) << c.value;
  }
  Workspaces fresh({});
  modified = false;
  fresh.apply_client_configuration(
      modified, std::nullopt,
      json::parse(R"({"analysis": ["openFilesOnly", null, null, null, null, true, 20]})"), false);
  const Workspace a = fresh.workspace_for_path("/x.py");
  ASSERT_TRUE(a.analysis_config);
  EXPECT_EQ(a.analysis_config->inlay_hint_debounce_ms, 20u);
  EXPECT_EQ(a.analysis_config->show_hover_go_to_links, true);
}

TEST(Workspaces, RepeatedSectionsAndMembersThatOverrideOthers) {
  Workspaces workspaces({"/a"});
  const std::optional<std::filesystem::path> folder = std::filesystem::path("/a");
  const auto apply = [&](const char *value) {
    bool modified = false;
    workspaces.apply_client_configuration(modified, folder, json::parse(value), false);
    return modified;
  };
  // The later search-path member wins.
  EXPECT_TRUE(apply(R"({"torvane": {"extraPaths": ["/one"], "extraSearchPaths": ["/two"]}})"));
  EXPECT_EQ(workspaces.workspace_for_path("/a/x.py").search_path,
            std::vector<std::filesystem::path>{"/two"});
  // Members that are stored outright report a change every time they come; the derived ones
  // only when their value differs.
  const char *stored = R"({"pythonPath": "/p", "analysis": {},
                           "torvane": {"configPath": "c.toml", "displayTypeErrors": "force-off"}})";
  EXPECT_TRUE(apply(stored));
  EXPECT_TRUE(apply(stored));
  const char *derived = R"({"torvane": {"displayTypeErrors": "force-on",
                                        "extraProjectExcludes": ["out"]}})";
  EXPECT_TRUE(apply(derived));
  EXPECT_FALSE(apply(derived));
  // An empty configPath clears the path, and that is a change.
  EXPECT_EQ(workspaces.workspace_for_path("/a/x.py").config_path,
            std::filesystem::path("/a/c.toml"));
  EXPECT_TRUE(apply(R"({"torvane": {"configPath": "", "displayTypeErrors": "force-on",
                                    "extraProjectExcludes": ["out"]}})"));
  EXPECT_FALSE(workspaces.workspace_for_path("/a/x.py").config_path);
  // The top-level analysis replaces the one inside "torvane"; empty inlay hints keep the
  // defaults.
  EXPECT_TRUE(apply(R"({"analysis": {"inlayHints": {}},
                        "torvane": {"analysis": {"importFormat": "relative"}}})"));
  const Workspace w = workspaces.workspace_for_path("/a/x.py");
  ASSERT_TRUE(w.analysis_config);
  EXPECT_FALSE(w.analysis_config->import_format);
  EXPECT_EQ(w.analysis_config->inlay_hints, ide::InlayHintConfig{});
  // "typeCheckingMode" beats the mode that "displayTypeErrors" gives.
  apply(R"({"torvane": {"typeCheckingMode": "strict", "displayTypeErrors": "force-on"}})");
  EXPECT_EQ(workspaces.workspace_for_path("/a/x.py").type_checking_mode, TypeCheckingMode::Strict);
  apply(R"({"torvane": {"displayTypeErrors": "force-off"}})");
  EXPECT_FALSE(workspaces.workspace_for_path("/a/x.py").type_checking_mode);
  EXPECT_TRUE(workspaces.workspace_for_path("/a/x.py").disable_type_errors);
}

TEST(Workspaces, FoldersMatchWhateverTheirSeparators) {
  // A folder given with a trailing separator is the same folder as without one.
  Workspaces workspaces({"/a/b/"});
  bool modified = false;
  workspaces.apply_client_configuration(modified, std::filesystem::path("/a/b"),
                                        json::parse(R"({"pythonPath": "/p"})"), false);
  EXPECT_TRUE(modified);
  EXPECT_EQ(workspaces.workspace_for_path("/a/b/c.py").python_interpreter_path,
            std::filesystem::path("/p"));
  // Adding it again keeps one folder; removing it by its other spelling removes it.
  workspaces.add_folder("/a//b");
  EXPECT_EQ(workspaces.roots().size(), 1u);
  workspaces.remove_folder("/a/b");
  EXPECT_TRUE(workspaces.roots().empty());
  // A scope that names no folder changes nothing.
  Workspaces other({"/a/b"});
  modified = false;
  other.apply_client_configuration(modified, std::filesystem::path("/a/b/c"),
                                   json::parse(R"({"pythonPath": "/p"})"), false);
  EXPECT_FALSE(modified);
}

TEST(Workspaces, ExcludesThatOnlyRespellAPathAreNoChange) {
  Workspaces workspaces({});
  const auto apply = [&](const char *value) {
    bool modified = false;
    workspaces.apply_client_configuration(modified, std::nullopt, json::parse(value), false);
    return modified;
  };
  EXPECT_TRUE(apply(R"({"torvane": {"extraProjectExcludes": ["src/gen", "out"]}})"));
  // Doubled and trailing separators and a "./" inside name the same paths.
  EXPECT_FALSE(apply(R"({"torvane": {"extraProjectExcludes": ["src//gen/", "out/."]}})"));
  EXPECT_TRUE(apply(R"({"torvane": {"extraProjectExcludes": ["src/gen"]}})"));
  EXPECT_TRUE(apply(R"({"torvane": {"extraProjectExcludes": ["src/other"]}})"));
  EXPECT_TRUE(apply(R"({"torvane": {"extraProjectExcludes": ["./src/other"]}})"));
  // A later section without the member clears the list.
  EXPECT_TRUE(apply(R"({"torvane": {}})"));
  EXPECT_FALSE(workspaces.workspace_for_path("/x.py").project_excludes);
  EXPECT_FALSE(apply(R"({"torvane": {}})"));
}

TEST(Workspaces, FolderExcludesAreMadeAbsoluteAgainstTheFolder) {
  const struct {
    const char *folder;
    const char *pattern;
    const char *excluded;
    const char *kept;
  } cases[] = {
      {"/a", "build", "/a/build/x.py", "/a/src/x.py"},
      {"/a", "./build/**", "/a/build/x.py", "/a/src/x.py"},
      {"/a/b", "../gen", "/a/gen/x.py", "/a/b/gen/x.py"},
      {"/a", "/elsewhere/./out", "/elsewhere/out/x.py", "/a/out/x.py"},
      // The folder's own glob characters stand for themselves.
      {"/w[1]", "out", "/w[1]/out/x.py", "/w1/out/x.py"},
  };
  for (const auto &c : cases) {
    Workspaces workspaces({c.folder});
    bool modified = false;
    json section = {{"torvane", {{"extraProjectExcludes", {c.pattern}}}}};
    workspaces.apply_client_configuration(modified, std::filesystem::path(c.folder), section,
                                          false);
    const Workspace w = workspaces.workspace_for_path(std::string(c.folder) + "/x.py");
    ASSERT_TRUE(w.project_excludes) << c.pattern;
    Result<Globs> globs = Globs::parse(*w.project_excludes);
    ASSERT_TRUE(globs.ok()) << c.pattern;
    EXPECT_TRUE(globs.value().covers(c.excluded)) << c.pattern << " " << (*w.project_excludes)[0];
    EXPECT_FALSE(globs.value().covers(c.kept)) << c.pattern << " " << (*w.project_excludes)[0];
  }
}

} // namespace
} // namespace torvane::lsp
