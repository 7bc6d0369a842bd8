// The editor's settings per workspace folder, plus one default workspace for files outside
// every folder. Settings arrive as the editor's "python" settings section (`LspConfig`): in
// the initialization options, in answers to the server's `workspace/configuration` request,
// or pushed with `workspace/didChangeConfiguration`. A value that cannot be read is logged and
// skipped: settings never fail a request or stop the server.

#pragma once

#include "config/config_file.h"
#include "lib/state/lsp/editor_settings.h"
#include "util/lock.h"
#include "util/result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::lsp {

// The settings the IDE queries follow are theirs; the server reads and stores them.
using TypeCheckingMode = ide::TypeCheckingMode;
using DisplayTypeErrors = ide::DisplayTypeErrors;
enum class DiagnosticMode : uint8_t { Workspace, OpenFilesOnly };

struct LspAnalysisConfig {
  std::optional<DiagnosticMode> diagnostic_mode;
  std::optional<ide::ImportFormat> import_format;
  std::optional<bool> complete_function_parens;
  std::optional<bool> auto_import_completions;
  std::optional<ide::InlayHintConfig> inlay_hints;
  std::optional<bool> show_hover_go_to_links;
  std::optional<uint64_t> inlay_hint_debounce_ms;
};

// The language services a workspace switched off, one flag per service.
struct DisabledLanguageServices {
  static constexpr std::string_view kNames[] = {
      "definition",        "declaration",    "typeDefinition", "codeAction",     "completion",
      "documentHighlight", "references",     "rename",         "signatureHelp",  "hover",
      "inlayHint",         "documentSymbol", "codeLens",       "semanticTokens", "implementation"};
  std::vector<bool> disabled = std::vector<bool>(std::size(kNames), false);
  // Whether the service of `method` ("textDocument/hover") is switched off.
  bool is_disabled(std::string_view method) const;
};

struct TorvaneClientConfig {
  std::optional<DisplayTypeErrors> display_type_errors;
  std::optional<TypeCheckingMode> type_checking_mode;
  bool disable_type_errors = false;
  std::optional<bool> disable_language_services;
  std::optional<std::vector<std::filesystem::path>> extra_paths;
  std::optional<std::vector<std::filesystem::path>> extra_search_paths;
  std::optional<std::vector<std::string>> extra_project_excludes;
  std::optional<bool> runnable_code_lens;
  std::optional<DiagnosticMode> diagnostic_mode;
  std::optional<LspAnalysisConfig> analysis;
  std::optional<DisabledLanguageServices> disabled_language_services;
  std::optional<bool> stream_diagnostics;
  std::optional<std::string> config_path;
};

// The editor's "python" settings section.
struct LspConfig {
  std::optional<LspAnalysisConfig> analysis;
  std::optional<std::string> python_path;
  std::optional<TorvaneClientConfig> torvane;

  // The reading error names the first member that has the wrong type.
  static Result<LspConfig> read(const nlohmann::json &value);
};

struct Workspace {
  std::optional<LspAnalysisConfig> analysis_config;
  std::optional<std::filesystem::path> python_interpreter_path;
  std::optional<std::vector<std::filesystem::path>> search_path;
  std::optional<std::vector<std::string>> project_excludes;
  std::optional<std::filesystem::path> config_path;
  bool disable_language_services = false;
  bool runnable_code_lens = false;
  bool disable_type_errors = false;
  std::optional<DisabledLanguageServices> disabled_language_services;
  std::optional<bool> stream_diagnostics;
  std::optional<DiagnosticMode> diagnostic_mode;
  std::optional<DisplayTypeErrors> display_type_errors;
  std::optional<TypeCheckingMode> type_checking_mode;
};

// Weak references to every configuration the workspace configurer completed: it never keeps a
// configuration alive, and `clean_and_get_configs` forgets those nobody holds any more. The
// file-watcher set-up and the watched-file processing read the live ones.
class WeakConfigCache {
public:
  void insert(const ArcConfigFile &config);
  // The configurations still alive, in the order they were first recorded.
  std::vector<ArcConfigFile> clean_and_get_configs();

private:
  Mutex<std::vector<std::weak_ptr<const ConfigFile>>> configs_;
};

class Workspaces {
public:
  explicit Workspaces(std::vector<std::filesystem::path> roots);

  // Reads `value` as `LspConfig` and applies it to the workspace of `scope` (a folder path;
  // none for the default workspace); sets `modified` when a setting that changes which
  // configuration governs files changed (never clears it). A folder that is not known gets
  // nothing; a value that does not read is logged and changes nothing.
  void apply_client_configuration(bool &modified, const std::optional<std::filesystem::path> &scope,
                                  const nlohmann::json &value, bool type_server);

  // The settings governing `path`: the deepest folder that is a prefix of it (the later one on
  // a tie), else the default workspace.
  Workspace workspace_for_path(const std::filesystem::path &path) const;
  // The settings governing `path` and the folder they belong to (none for the default
  // workspace).
  std::pair<Workspace, std::optional<std::filesystem::path>>
  workspace_and_folder_for_path(const std::filesystem::path &path) const;
  // Like `workspace_for_path` without the fallback: the default mode when no folder covers it.
  DiagnosticMode diagnostic_mode(const std::filesystem::path &path) const;
  bool should_stream_diagnostics(const std::filesystem::path &path) const;
  // The folders whose effective diagnostic mode is `Workspace`.
  std::vector<std::filesystem::path> workspace_diagnostic_roots() const;
  std::vector<std::filesystem::path> roots() const;
  // The configuration files the workspaces name (`configPath`): the folders' in map order,
  // then the default workspace's; each once.
  std::vector<std::filesystem::path> explicit_config_paths() const;

  // Every configuration the workspace configurer returned (weakly held).
  WeakConfigCache &loaded_configs() { return loaded_configs_; }
  // Records a completed configuration, and which build-system source database it uses.
  void record_config(const ArcConfigFile &config);
  // The live configurations recorded for any of these source databases (by identity).
  std::vector<ArcConfigFile>
  configs_for_source_dbs(const std::vector<std::shared_ptr<const SourceDatabase>> &dbs);
  void add_folder(const std::filesystem::path &path);
  void remove_folder(const std::filesystem::path &path);

private:
  struct Settings {
    Workspace default_workspace;
    std::vector<std::pair<std::filesystem::path, Workspace>> folders;

    Workspace *find(const std::optional<std::filesystem::path> &scope);
    const std::pair<std::filesystem::path, Workspace> *
    folder_for_path(const std::filesystem::path &path) const;
  };
  RwLock<Settings> settings_;
  WeakConfigCache loaded_configs_;
  // Which configurations use which source database; neither side is kept alive.
  Mutex<std::vector<
      std::pair<std::weak_ptr<const SourceDatabase>, std::vector<std::weak_ptr<const ConfigFile>>>>>
      source_db_configs_;
};

} // namespace torvane::lsp
