// Tests of the server's requests to the editor and the rules around them: file-watcher
// registration, the glob pattern of a watch pattern, the build-system requery rule and the
// type-error display status answers, the type server's search paths. Each test builds a server over
// a test project without its threads, calls the operation and reads what was sent.

#include "lib/lsp/server/server.h"
#include "lib/lsp/server/server_test_access.h"

#include "lib/state/testing/project.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace torvane::lsp {
namespace {

// A server whose initialize parameters are `params` (JSON), with the messages it sent.
struct Sent {
  // Both lists keep the order in which the messages came out of the channel, and include what the
  // server sent while it was being constructed.
  std::vector<Request> requests;
  std::vector<Notification> notifications;
};

// Runs `body` on a live server and returns what was sent once that server is gone. The server
// takes the sending end of the channel and is destroyed at the end of the inner block, before the
// loop starts to read, so messages sent during destruction are collected too.
template <typename F> Sent with_server(testing::TestProject &project, Json params, F &&body) {
  auto [sender, receiver] = message_channel();
  {
    Result<lsp_types::InitializeParams> read =
        lsp_types::read_json<lsp_types::InitializeParams>(params);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns `Sent`. The JSON is printed to show which parameters failed to parse.
    EXPECT_TRUE(read.ok()) << params.dump();
    ServerOptions options;
    options.threads = ThreadCount::fixed(1);
    // The finder takes the project's configuration at the moment it is made, and holds the project
    // by reference. Calls to `adjust_config` therefore belong before `with_server`, and the
    // project has to outlive the server.
    options.make_config_finder = [&project](std::shared_ptr<Workspaces>) {
      return ConfigFinder::new_constant(project.config());
    };
    // The parameters are handed over twice, once parsed into their type and once as the raw JSON.
    Server server(std::move(sender), std::move(read).value(), params, false, std::move(options));
    body(server);
  }
  Sent out;
  // The loop ends when the channel has no more messages. A message that is neither a request nor a
  // notification is dropped.
  while (std::optional<Message> message = receiver.recv()) {
    if (auto *request = std::get_if<Request>(&*message)) out.requests.push_back(*request);
    if (auto *n = std::get_if<Notification>(&*message)) out.notifications.push_back(*n);
  }
  return out;
}

// Initialize parameters of an editor that has `folder` open and accepts dynamic watcher
// registration; `relative` chooses between the object and the string form of the rooted patterns.
// The folder must have a URI, since the result is dereferenced unchecked.
Json watching_client(const std::filesystem::path &folder, bool relative) {
  const std::string uri = path_to_uri(folder)->as_str();
  return Json{{"capabilities",
               {{"workspace",
                 {{"workspaceFolders", true},
                  {"didChangeWatchedFiles",
                   {{"dynamicRegistration", true}, {"relativePatternSupport", relative}}}}}}},
              {"workspaceFolders", Json::array({{{"uri", uri}, {"name", "w"}}})}};
}

// Reads the first entry of each registration request, which is enough because the server puts
// exactly one in each. The method is checked first, since an unregistration has no `registrations`
// key to read.
std::vector<Json> registrations(const Sent &sent) {
  std::vector<Json> out;
  for (const Request &r : sent.requests)
    if (r.method == "client/registerCapability") out.push_back(r.params["registrations"][0]);
  return out;
}

TEST(FileWatchers, OneFolderThenAddedAndRemoved) {
  testing::TestProject project("lsp_watchers");
  const std::filesystem::path root = project.root();
  Sent sent = with_server(project, watching_client(root, true), [&](Server &server) {
    // Nothing changed: nothing sent.
    server.setup_file_watcher_if_necessary(nullptr);
    // The new folder lies inside the first one, yet its patterns count as new: a pattern is a
    // directory together with a glob, and nothing is merged because a parent already covers it.
    ServerTestAccess::workspaces(server).add_folder(root / "sub");
    server.setup_file_watcher_if_necessary(nullptr);
    // Now seven registered patterns are no longer wanted, which takes the branch that withdraws
    // the registration and makes it again.
    ServerTestAccess::workspaces(server).remove_folder(root / "sub");
    server.setup_file_watcher_if_necessary(nullptr);
  });
  std::vector<Json> regs = registrations(sent);
  // Construction sends the first registration and the three calls in the body send none, one and
  // one. This is an ASSERT because the entries are indexed below.
  ASSERT_EQ(regs.size(), 3u);
  // At creation: seven patterns on the folder, relative to its URI with a trailing slash.
  EXPECT_EQ(regs[0]["id"], "FILEWATCHER");
  EXPECT_EQ(regs[0]["method"], "workspace/didChangeWatchedFiles");
  const Json &first = regs[0]["registerOptions"]["watchers"];
  // Three file extensions and four configuration file names make seven patterns, in that order, so
  // index 0 is the first extension and index 6 the last name.
  ASSERT_EQ(first.size(), 7u);
  EXPECT_EQ(first[0]["globPattern"]["baseUri"], path_to_uri(root)->as_str() + "/");
  EXPECT_EQ(first[0]["globPattern"]["pattern"], "**/*.py");
  EXPECT_EQ(first[6]["globPattern"]["pattern"], "**/uv.lock");
  EXPECT_EQ(first[0]["kind"], 7);
  // An added folder registers only its own seven.
  EXPECT_EQ(regs[1]["registerOptions"]["watchers"].size(), 7u);
  // A removed one: unregistration, then the full set again.
  size_t unregistered = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const Request &r : sent.requests) unregistered += r.method == "client/unregisterCapability";
  EXPECT_EQ(unregistered, 1u);
  // Seven and not fourteen: the set sent again holds the remaining folder alone.
  EXPECT_EQ(regs[2]["registerOptions"]["watchers"].size(), 7u);
}

TEST(FileWatchers, ExactConfigPathRegisteredOnce) {
  testing::TestProject project("lsp_watchers_exact");
  const std::filesystem::path root = project.root();
  // Without relative patterns the globs are plain strings, so the checks below can compare them
  // with joined paths.
  Json params = watching_client(root, false);
  // Applied to the default workspace and to the folder: one path, registered once.
  params["initializationOptions"] = {
      {"torvane", {{"configPath", (root / "cfg/my{x}.toml").string()}}}};
  Sent sent = with_server(project, params, [&](Server &server) {
    server.setup_file_watcher_if_necessary(nullptr);
    server.setup_file_watcher_if_necessary(nullptr);
  });
  std::vector<Json> regs = registrations(sent);
  // One registration for the rooted patterns and one for the file. The two further calls add
  // nothing, as both the patterns and the file are already known.
  ASSERT_EQ(regs.size(), 2u);
  // Without relative patterns: the root joined with the glob.
  EXPECT_EQ(regs[0]["registerOptions"]["watchers"][0]["globPattern"], (root / "**/*.py").string());
  // A search from the end that may start no later than position 0 matches at the beginning or not
  // at all, so this is a prefix test.
  EXPECT_EQ(regs[1]["id"].get<std::string>().rfind("FILEWATCHER-EXACT-", 0), 0u);
  // The rest of the id is random, so its length is checked instead: 32 hex digits and 4 hyphens.
  EXPECT_EQ(regs[1]["id"].get<std::string>().size(), std::string("FILEWATCHER-EXACT-").size() + 36);
  EXPECT_EQ(regs[1]["registerOptions"]["watchers"][0]["globPattern"],
            (root / "cfg/my[{]x[}].toml").string());
}

// Empty capabilities have no workspace part, so the setup returns before it collects any pattern.
// The check covers requests of every kind, not registrations alone.
TEST(FileWatchers, NoDynamicRegistrationNoRequest) {
  testing::TestProject project("lsp_watchers_none");
  Sent sent = with_server(project, Json{{"capabilities", Json::object()}},
                          [](Server &server) { server.setup_file_watcher_if_necessary(nullptr); });
  EXPECT_TRUE(sent.requests.empty());
}

TEST(WatchPatterns, GlobPatternsAndRequeryRule) {
  // The path need not exist, because the patterns are built from text without looking at the disk.
  const InternedPath root = InternedPath::from_path("/work/proj");
  EXPECT_EQ(get_pattern_to_watch(WatchPattern::root(root, "**/*.py"), true),
            (Json{{"baseUri", "file:///work/proj/"}, {"pattern", "**/*.py"}}));
  EXPECT_EQ(get_pattern_to_watch(WatchPattern::root(root, "**/*.py"), false),
            Json("/work/proj/**/*.py"));
  // Relative support is on here and the answer is still a string, as an exact file has no root to
  // be relative to. Each of the six glob characters gets its own pair of brackets.
  EXPECT_EQ(get_pattern_to_watch(WatchPattern::file("/a/b{c}*?[d].toml"), true),
            Json("/a/b[{]c[}][*][?][[]d[]].toml"));

  struct Case {
    std::vector<std::filesystem::path> paths;
    bool requery;
  };
  // An empty change and a change to Python sources or libraries ask for no requery. One other file
  // is enough, even beside a source file, as the last case shows, and `x.PY` counts as another
  // file because the extension is compared with its case.
  const Case cases[] = {
      {{}, false},
      {{"/p/a.py", "/p/lib.so"}, false},
      {{"/p/setup.cfg"}, true},
      {{"/p/BUILD"}, true},
      {{"/p/.gitignore"}, true},
      {{"/p/x.PY"}, true},
      {{"/p/a.py", "/p/pyproject.toml"}, true},
  };
  // The failure message names the first path, and the guard keeps it from indexing the empty list
  // of the first case.
  for (const Case &c : cases)
    EXPECT_EQ(should_requery_build_system(c.paths), c.requery)
        << (c.paths.empty() ? "" : c.paths[0].string());
}

TEST(TypeErrorDisplayStatus, StatusAnswersAndTheChangeNotification) {
  testing::TestProject project("lsp_type_error_status");
  const auto file = project.file("main.py", "");
  // The version option selects the object form of the answer, the push option allows the change
  // notification, and the last one switches type errors off from the editor's side.
  Json params = {{"capabilities", Json::object()},
                 {"initializationOptions",
                  {{"torvane",
                    {{"typeErrorDisplayStatusVersion", "v2"},
                     {"pushTypeErrorDisplayStatus", true},
                     {"disableTypeErrors", true}}}}}};
  Sent sent = with_server(project, params, [&](Server &server) {
    EXPECT_TRUE(server.session().type_error_display_status_v2);
    // The editor settings switch type errors off, whatever the configuration says.
    EXPECT_EQ(server.type_error_display_status(file), TypeErrorDisplayStatus::DisabledInIdeConfig);
    // This answer is taken before any build-system status is set, which is why `buildSystem` is
    // null here and holds text after the next step.
    const Json answer = server.type_error_display_status_response(file);
    EXPECT_EQ(answer["version"], "v2");
    EXPECT_TRUE(answer["buildSystem"].is_null());
    // The failure text is carried into the answer behind an `error: ` prefix, and this call is
    // also the one that causes the notification counted below.
    server.set_build_system_status(BuildSystemStatus{BuildSystemStatus::Kind::Failed, "no BUCK"});
    EXPECT_EQ(server.type_error_display_status_response(file)["buildSystem"], "error: no BUCK");
  });
  // Both flags set: the build-system change told the editor to ask again.
  ASSERT_EQ(sent.notifications.size(), 1u);
  EXPECT_EQ(sent.notifications[0].method, "torvane/typeErrorDisplayStatusChanged");
  // The fallback is made without a server. Its tooltip is an empty string, while label and version
  // are null, so a reader has to tell the two kinds of absence apart.
  const Json fallback = default_v2_response(std::nullopt);
  EXPECT_EQ(fallback["tooltip"], "");
  EXPECT_TRUE(fallback["label"].is_null());
  EXPECT_TRUE(fallback["torvaneVersion"].is_null());
  EXPECT_EQ(type_error_display_status_text(TypeErrorDisplayStatus::NoConfigFile), "no-config-file");
}

// The second form's label and tooltip say which setting or file decides, by the first rule
// that applies: the editor setting, the fallback preset, another checker's imported settings,
// the editor's type-checking mode, the configuration file's own switch.
TEST(TypeErrorDisplayStatus, LabelAndTooltipNameWhatDecides) {
  // Shared by the cases in which the settings come from somewhere other than a Torvane
  // configuration file; the two line breaks set it off as a paragraph of its own.
  const std::string continue_setup = "\n\nRun `torvane init` to continue setting up Torvane.";
  // One row gives the editor's options and a change to the project's configuration, and the label
  // and tooltip expected from them. The label is JSON and not a string so that a row can expect
  // null.
  struct Case {
    const char *name;
    Json options;                          // the "torvane" initialization options
    std::function<void(ConfigFile &)> set; // the project's configuration
    Json label;
    std::string tooltip;
  };
  // Builds a change that marks the settings as imported from another checker. The inner lambda
  // copies its captures because it runs after this call has returned. With `Preset::Default` the
  // expected label depends on the checker, Legacy for mypy and Default for pyright, whereas
  // `Preset::Strict` is shown as it is.
  auto migrated = [](MigratedFromKind kind, bool pyproject, Preset preset) {
    return [=](ConfigFile &c) {
      c.preset_provenance = UnconfiguredResolution::migrated_from({kind, pyproject, preset, {}});
    };
  };
  // Names a configuration file as the source without creating it; the file name decides how the
  // tooltip describes the place of the switch. With `disabled` false the switch keeps the value
  // the project gave it.
  auto from_file = [](const char *name, bool disabled) {
    return [=](ConfigFile &c) {
      c.source = ConfigSource::file(std::filesystem::path("/p") / name);
      if (disabled) c.root.disable_type_errors_in_ide = true;
    };
  };
  // The first row sets both the editor's switch and the file's, so it fails if the file is
  // consulted first. The last two rows expect a null label with an empty tooltip, with and without
  // a file as the source.
  const std::vector<Case> cases = {
      {"the editor setting wins over the file",
       {{"disableTypeErrors", true}},
       from_file("torvane.toml", true),
       "Errors Off",
       "Torvane diagnostics are suppressed by "
       "[`python.torvane.disableTypeErrors`](command:workbench.action.openSettings?[\"python."
       "torvane.disableTypeErrors\"]).\n\nUnset this setting to re-enable diagnostics."},
      {"the fallback preset", Json::object(),
       [](ConfigFile &c) { c.preset_provenance = UnconfiguredResolution::basic_preset(); }, "Basic",
       "Torvane is running with the `basic` preset because no `torvane.toml` was found." +
           continue_setup},
      {"mypy.ini", Json::object(), migrated(MigratedFromKind::Mypy, false, Preset::Default),
       "Legacy",
       "Torvane is using settings imported from your `mypy.ini` (preset: legacy)." +
           continue_setup},
      {"[tool.mypy]", Json::object(), migrated(MigratedFromKind::Mypy, true, Preset::Default),
       "Legacy",
       "Torvane is using settings imported from `[tool.mypy]` in your `pyproject.toml` (preset: "
       "legacy)." +
           continue_setup},
      {"pyrightconfig.json", Json::object(),
       migrated(MigratedFromKind::Pyright, false, Preset::Default), "Default",
       "Torvane is using settings imported from your `pyrightconfig.json` (preset: default)." +
           continue_setup},
      {"[tool.pyright]", Json::object(), migrated(MigratedFromKind::Pyright, true, Preset::Default),
       "Default",
       "Torvane is using settings imported from `[tool.pyright]` in your `pyproject.toml` "
       "(preset: default)." +
           continue_setup},
      {"[tool.basedpyright] with its own preset", Json::object(),
       migrated(MigratedFromKind::BasedPyright, true, Preset::Strict), "Strict",
       "Torvane is using settings imported from `[tool.basedpyright]` in your `pyproject.toml` "
       "(preset: strict)." +
           continue_setup},
      {"the editor's type-checking mode",
       {{"typeCheckingMode", "strict"}},
       [](ConfigFile &c) { c.preset_provenance = UnconfiguredResolution::command_line_preset(); },
       nullptr,
       "Torvane is using the "
       "[`python.torvane.typeCheckingMode`](command:workbench.action.openSettings?[\"python."
       "torvane.typeCheckingMode\"]) setting (currently: `strict`) because no `torvane.toml` was "
       "found." +
           continue_setup},
      {"torvane.toml switches them off", Json::object(), from_file("torvane.toml", true),
       "Errors Off",
       "Torvane diagnostics are suppressed by `disable-type-errors-in-ide` in this project's "
       "`torvane.toml`.\n\nRemove this config to re-enable diagnostics."},
      {"pyproject.toml switches them off", Json::object(), from_file("pyproject.toml", true),
       "Errors Off",
       "Torvane diagnostics are suppressed by `disable-type-errors-in-ide` in `[tool.torvane]` in "
       "this project's `pyproject.toml`.\n\nRemove this config to re-enable diagnostics."},
      {"a file that shows them", Json::object(), from_file("torvane.toml", false), nullptr, ""},
      {"nothing to say", Json::object(), [](ConfigFile &) {}, nullptr, ""},
  };
  for (const Case &c : cases) {
    // Adds the row's name to each failure in this iteration, since all rows share the same checks.
    SCOPED_TRACE(c.name);
    testing::TestProject project("lsp_type_error_status_texts");
    // This has to come before the server is built, because the server's config finder is given the
    // configuration as it stands then.
    project.adjust_config(c.set);
    const auto file = project.file("main.py", "");
    // The row is const, so the version option that every row needs is added to a copy.
    Json options = c.options;
    options["typeErrorDisplayStatusVersion"] = "v2";
    Json params = {{"capabilities", Json::object()},
                   {"initializationOptions", {{"torvane", options}}}};
    with_server(project, params, [&](Server &server) {
      const Json answer = server.type_error_display_status_response(file);
      EXPECT_EQ(answer["label"], c.label);
      EXPECT_EQ(answer["tooltip"], c.tooltip);
      // Compared with the fallback answer, so the address is not repeated here: it must be the
      // same whatever decides the label.
      EXPECT_EQ(answer["docsUrl"], default_v2_response(std::nullopt)["docsUrl"]);
    });
  }
}

TEST(TypeErrorDisplayStatus, LegacyFormWithoutAConfigurationFile) {
  testing::TestProject project("lsp_type_error_status_v1");
  const auto file = project.file("main.py", "");
  // No initialization options at all, so the answer takes the older form, a bare string instead of
  // an object.
  Sent sent = with_server(project, Json{{"capabilities", Json::object()}}, [&](Server &server) {
    EXPECT_FALSE(server.session().type_error_display_status_v2);
    EXPECT_EQ(server.type_error_display_status_response(file), Json("no-config-file"));
    // Without the push option nothing is ever sent.
    server.set_build_system_status(BuildSystemStatus{BuildSystemStatus::Kind::Ready, {}});
  });
  EXPECT_TRUE(sent.notifications.empty());
}

// A configuration read from a file decides by its `disable-type-errors-in-ide`; the push option
// alone, without the second form, never tells the editor to ask again.
TEST(TypeErrorDisplayStatus, LegacyFormFromAConfigurationFile) {
  // The same source file in both rows; the switch alone separates the two answers.
  struct Case {
    const char *name;
    bool disabled;
    const char *status;
  };
  const Case cases[] = {
      {"the file shows them", false, "enabled-in-config-file"},
      {"the file switches them off", true, "disabled-in-config-file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestProject project("lsp_type_error_status_v1_file");
    project.adjust_config([&](ConfigFile &config) {
      // The path only has to be recorded as the source for the answer to change from
      // `no-config-file` to one of the two `-in-config-file` texts.
      config.source = ConfigSource::file(project.root() / "torvane.toml");
      if (c.disabled) config.root.disable_type_errors_in_ide = true;
    });
    const auto file = project.file("main.py", "");
    Json params = {
        {"capabilities", Json::object()},
        {"initializationOptions", {{"torvane", {{"pushTypeErrorDisplayStatus", true}}}}}};
    Sent sent = with_server(project, params, [&](Server &server) {
      EXPECT_FALSE(server.session().type_error_display_status_v2);
      EXPECT_EQ(server.type_error_display_status_response(file), Json(c.status));
      // The push option is on and the status changes, yet the list below stays empty because the
      // second form was not requested.
      server.set_build_system_status(BuildSystemStatus{BuildSystemStatus::Kind::Ready, {}});
    });
    EXPECT_TRUE(sent.notifications.empty());
  }
}

TEST(SearchPaths, InOrderOnceAsFileUrlsThenTheStubs) {
  testing::TestProject project("lsp_search_paths");
  const std::filesystem::path root = project.root();
  std::filesystem::create_directories(root / "src dir");
  // Gives one directory two names, which shows that entries are compared after links are resolved
  // and not as text.
  std::filesystem::create_directory_symlink(root / "src dir", root / "link");
  project.adjust_config([&](ConfigFile &config) {
    // The link and its target are one directory; a relative entry that does not exist and an
    // absolute one that does not exist.
    config.search_path_from_args = {root / "link/", root};
    // Entries from the arguments come first, so the list is link, root, `src dir`, the relative
    // entry and the absolute one. The link resolves to `src dir`, the later `src dir` is then a
    // repetition, and the missing relative entry is left out, which puts `/no/such/dir` at index
    // 2.
    config.search_path = {root / "src dir", "no/such/relative", "/no/such/dir"};
  });
  const auto file = project.file("main.py", "");
  with_server(project, Json{{"capabilities", Json::object()}}, [&](Server &server) {
    Result<std::vector<std::string>> paths = server.get_python_search_paths(*path_to_uri(file));
    ASSERT_TRUE(paths.ok());
    // The root is resolved too, since the project directory may itself be reached through a link
    // and the expected URLs would then differ.
    const std::string base = path_to_uri(std::filesystem::canonical(root))->as_str();
    // A lower bound, because further entries such as the stubs may follow the three that are
    // checked.
    ASSERT_GE(paths.value().size(), 3u);
    // The space is percent-encoded, as the entries are URLs and not plain paths.
    EXPECT_EQ(paths.value()[0], base + "/src%20dir");
    EXPECT_EQ(paths.value()[1], base);
    EXPECT_EQ(paths.value()[2], "file:///no/such/dir");
    // Searches every entry, including those after the third, for a trace of the missing relative
    // path.
    for (const std::string &p : paths.value()) EXPECT_EQ(p.find("relative"), std::string::npos);
    // A file URL with a host does not name a local path, so the call has to return an error and
    // not an empty list.
    EXPECT_FALSE(
        server.get_python_search_paths(lsp_types::Url::parse("file://host/x.py").value()).ok());
  });
}

} // namespace
} // namespace torvane::lsp
