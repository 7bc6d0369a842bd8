// Whether the server's type errors are displayed for a file, and why: the editor settings of
// the file's workspace, then the governing configuration file's `disable-type-errors-in-ide`.
// The same status decides whether a file's diagnostics are published at all (publish.cpp).
// The editor asks with "torvane/textDocument/typeErrorDisplayStatus" and is told to ask again
// with "torvane/typeErrorDisplayStatusChanged" when both initialization options ask for it.

#include "lib/lsp/server/server.h"

#include "util/log.h"

#include <cctype>

namespace torvane::lsp {

namespace {

// Turns a file's workspace settings and governing configuration into one of two replies: a bare
// status string, or a version 2 object with label, tooltip, docs link and build-system state. Both
// paths look the configuration up afresh on each request and let the workspace setting win over
// any configuration. The status names only the deciding source, while the label and tooltip also
// tell where the settings came from. The build-system state is the one thing written here, and
// writing it prompts the editor to ask again.
constexpr std::string_view kDocsIde = "https://torvane.dev/en/docs/IDE/";

} // namespace

// These strings are the whole reply when the session does not use version 2, so changing one
// changes the protocol.
std::string_view type_error_display_status_text(TypeErrorDisplayStatus status) {
  switch (status) {
  case TypeErrorDisplayStatus::DisabledInIdeConfig:
    return "disabled-in-ide-config";
  case TypeErrorDisplayStatus::EnabledInIdeConfig:
    return "enabled-in-ide-config";
  case TypeErrorDisplayStatus::DisabledInConfigFile:
    return "disabled-in-config-file";
  case TypeErrorDisplayStatus::EnabledInConfigFile:
    return "enabled-in-config-file";
  case TypeErrorDisplayStatus::NoConfigFile:
    return "no-config-file";
  }
  // The switch has no default case, so a compiler that warns about unhandled enumerators points
  // here when one is added.
  TORVANE_UNREACHABLE("unknown type-error display status");
}

std::string BuildSystemStatus::text() const {
  switch (kind) {
  case Kind::Building:
    return "building";
  case Kind::Ready:
    return "ready";
  case Kind::Failed:
    // Only this kind reads `error`: with "timeout" in it the text is "error: timeout".
    return fmt::format("error: {}", error);
  }
  TORVANE_UNREACHABLE("unknown build-system status");
}

TypeErrorDisplayStatus Server::type_error_display_status(const std::filesystem::path &path) const {
  const ModulePath module_path = ModulePath::filesystem(path);
  const Handle handle = handle_for_path(path, false);
  const ArcConfigFile config = state_->config_finder().python_file(
      ModuleNameWithKind{handle.module(), ModuleNameKind::Guaranteed}, module_path);
  // The workspace setting is tested before the configuration's source, so a disabled workspace
  // gives DisabledInIdeConfig even where there is no configuration file.
  if (workspaces_->workspace_for_path(path).disable_type_errors)
    return TypeErrorDisplayStatus::DisabledInIdeConfig;
  // A configuration that did not come from a file ends here, before its own disable option is
  // consulted.
  if (config->source.kind != ConfigSourceKind::File) return TypeErrorDisplayStatus::NoConfigFile;
  // The option is asked with the module path, so the answer is for this file and not for the
  // configuration as a whole.
  return config->disable_type_errors_in_ide(module_path)
             ? TypeErrorDisplayStatus::DisabledInConfigFile
             : TypeErrorDisplayStatus::EnabledInConfigFile;
}

namespace {

// The name is shown inside a tooltip, so an absent mode gives a readable placeholder instead of
// failing.
std::string_view type_checking_mode_name(std::optional<TypeCheckingMode> mode) {
  if (!mode) return "<unknown>";
  switch (*mode) {
  case TypeCheckingMode::Auto:
    return "auto";
  case TypeCheckingMode::Off:
    return "off";
  case TypeCheckingMode::Basic:
    return "basic";
  case TypeCheckingMode::Legacy:
    return "legacy";
  case TypeCheckingMode::Default:
    return "default";
  case TypeCheckingMode::Strict:
    return "strict";
  case TypeCheckingMode::All:
    return "all";
  }
  return "<unknown>";
}

constexpr std::string_view kContinueSetup = "Run `torvane init` to continue setting up Torvane.";

// The status-bar label and the tooltip that says which setting or file decides whether type
// errors are shown, and how to change it; no label and an empty tooltip when nothing is to say.
std::pair<Json, std::string> status_label_and_tooltip(const Workspace &workspace,
                                                      const ConfigFile &config,
                                                      bool disabled_in_file) {
  // Same precedence as in `type_error_display_status`: returning first keeps the tooltip from
  // naming a configuration that has no say while the workspace setting is on.
  if (workspace.disable_type_errors) {
    return {"Errors Off",
            "Torvane diagnostics are suppressed by "
            "[`python.torvane.disableTypeErrors`](command:workbench.action.openSettings?[\"python."
            "torvane.disableTypeErrors\"]).\n\nUnset this setting to re-enable diagnostics."};
  }
  const bool from_file = config.source.kind == ConfigSourceKind::File;
  // Provenance counts only when no file governs. Without a file and without provenance, control
  // falls through to the empty result at the end.
  if (!from_file && config.preset_provenance) {
    const UnconfiguredResolution &resolution = *config.preset_provenance;
    switch (resolution.kind) {
    case UnconfiguredResolution::Kind::BasicPreset:
      return {"Basic", fmt::format("Torvane is running with the `basic` preset because no "
                                   "`torvane.toml` was found.\n\n{}",
                                   kContinueSetup)};
    case UnconfiguredResolution::Kind::Migrated: {
      const MigratedFrom &from = resolution.migrated;
      std::string_view source;
      // This initial value is also the answer for Pyright, whose case sets only `source`; the
      // other two cases overwrite it.
      Preset preset = Preset::Default;
      switch (from.kind) {
      case MigratedFromKind::Mypy:
        source = from.from_pyproject ? "`[tool.mypy]` in your `pyproject.toml`" : "your `mypy.ini`";
        preset = Preset::Legacy;
        break;
      case MigratedFromKind::Pyright:
        source = from.from_pyproject ? "`[tool.pyright]` in your `pyproject.toml`"
                                     : "your `pyrightconfig.json`";
        break;
      case MigratedFromKind::BasedPyright:
        // The text below names `pyproject.toml` unconditionally, so it would be wrong for any
        // other origin.
        TORVANE_CHECK(from.from_pyproject, "a basedpyright configuration is only ever imported "
                                           "from pyproject.toml");
        source = "`[tool.basedpyright]` in your `pyproject.toml`";
        // Here the preset comes from the migration record, whereas for the other two tools it is
        // fixed.
        preset = from.preset;
        break;
      }
      std::string label(to_name(preset));
      // Only the label is capitalised: a preset named "strict" gives the label "Strict", while the
      // tooltip keeps "strict". An empty name has no first letter to change.
      if (!label.empty()) label[0] = static_cast<char>(std::toupper(label[0]));
      return {label, fmt::format("Torvane is using settings imported from {} (preset: {}).\n\n{}",
                                 source, to_name(preset), kContinueSetup)};
    }
    case UnconfiguredResolution::Kind::CommandLinePreset:
      // The label is null but the tooltip is not, so the two must be handled separately. The mode
      // is read from the workspace, not from the configuration.
      return {nullptr,
              fmt::format("Torvane is using the "
                          "[`python.torvane.typeCheckingMode`](command:workbench.action."
                          "openSettings?[\"python.torvane.typeCheckingMode\"]) setting "
                          "(currently: `{}`) because no `torvane.toml` was found.\n\n{}",
                          type_checking_mode_name(workspace.type_checking_mode), kContinueSetup)};
    }
  }
  // The caller computes `disabled_in_file` whatever the source, so `from_file` is tested too: the
  // tooltip must not blame a file that does not exist.
  if (from_file && disabled_in_file) {
    const std::filesystem::path *file = config.source.file_path();
    // A null path counts as not being `pyproject.toml`, and the tooltip then names `torvane.toml`.
    const bool pyproject = file && file->filename() == "pyproject.toml";
    return {"Errors Off",
            fmt::format("Torvane diagnostics are suppressed by `disable-type-errors-in-ide` in "
                        "{}.\n\nRemove this config to re-enable diagnostics.",
                        pyproject ? "`[tool.torvane]` in this project's `pyproject.toml`"
                                  : "this project's `torvane.toml`")};
  }
  // Reached, for example, when a configuration file governs and leaves type errors on.
  return {nullptr, std::string()};
}

} // namespace

Json Server::type_error_display_status_response(const std::filesystem::path &path) const {
  // This reply is a plain JSON string, not an object.
  if (!session_.type_error_display_status_v2)
    return Json(type_error_display_status_text(type_error_display_status(path)));
  // The lookup is done here directly because the tooltip needs the configuration itself, which the
  // status value does not carry.
  const ModulePath module_path = ModulePath::filesystem(path);
  const Handle handle = handle_for_path(path, false);
  const ArcConfigFile config = state_->config_finder().python_file(
      ModuleNameWithKind{handle.module(), ModuleNameKind::Guaranteed}, module_path);
  const Workspace workspace = workspaces_->workspace_for_path(path);
  auto [label, tooltip] =
      status_label_and_tooltip(workspace, *config, config->disable_type_errors_in_ide(module_path));
  // Stays null when there is no status text, so the key is present in either case.
  Json build_system_json = nullptr;
  if (std::optional<std::string> text = build_system_.status_text()) build_system_json = *text;
  // An empty server version is sent as null, not as an empty string.
  return Json{{"version", "v2"},
              {"label", std::move(label)},
              {"tooltip", std::move(tooltip)},
              {"docsUrl", std::string(kDocsIde)},
              {"torvaneVersion",
               session_.server_version.empty() ? Json(nullptr) : Json(session_.server_version)},
              {"buildSystem", std::move(build_system_json)}};
}

// Keep the keys in step with the version 2 reply above; this one needs no server, path or
// configuration.
Json default_v2_response(const std::optional<std::string> &version) {
  return Json{{"version", "v2"},
              {"label", nullptr},
              {"tooltip", ""},
              {"docsUrl", std::string(kDocsIde)},
              {"torvaneVersion", version ? Json(*version) : Json(nullptr)},
              {"buildSystem", nullptr}};
}

void notify_type_error_display_status_changed(const ServerConnection &connection_, bool push,
                                              bool v2) {
  // Both options are required: with push on but version 2 off, nothing is sent.
  if (!push || !v2) return;
  connection_.send(
      Notification{"torvane/typeErrorDisplayStatusChanged", Json::object(), std::nullopt});
}

void Server::set_build_system_status(std::optional<BuildSystemStatus> status) {
  // Stored before the notification goes out, so an editor that asks again at once gets the new
  // state. The old and new status are not compared, so setting an equal one notifies too.
  build_system_.set_status(std::move(status));
  notify_type_error_display_status_changed(connection_, session_.push_type_error_display_status,
                                           session_.type_error_display_status_v2);
}

} // namespace torvane::lsp
