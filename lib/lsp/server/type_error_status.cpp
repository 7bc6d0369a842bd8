// Whether the server's type errors are displayed for a file, and why: the editor settings of
// the file's workspace, then the governing configuration file's `disable-type-errors-in-ide`.
// The same status decides whether a file's diagnostics are published at all (publish.cpp).
// The editor asks with "torvane/textDocument/typeErrorDisplayStatus" and is told to ask again
// with "torvane/typeErrorDisplayStatusChanged" when both initialization options ask for it.

#include "lib/lsp/server/server.h"

#include "util/log.h"

namespace torvane::lsp {

namespace {

constexpr std::string_view kDocsIde = "https://torvane.dev/en/docs/IDE/";

} // namespace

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
  TORVANE_UNREACHABLE("unknown type-error display status");
}

std::string BuildSystemStatus::text() const {
  switch (kind) {
  case Kind::Building:
    return "building";
  case Kind::Ready:
    return "ready";
  case Kind::Failed:
    return fmt::format("error: {}", error);
  }
  TORVANE_UNREACHABLE("unknown build-system status");
}

TypeErrorDisplayStatus Server::type_error_display_status(const std::filesystem::path &path) const {
  const ModulePath module_path = ModulePath::filesystem(path);
  const Handle handle = handle_for_path(path, false);
  const ArcConfigFile config = state->config_finder().python_file(
      ModuleNameWithKind{handle.module(), ModuleNameKind::Guaranteed}, module_path);
  if (workspaces->workspace_for_path(path).disable_type_errors)
    return TypeErrorDisplayStatus::DisabledInIdeConfig;
  if (config->source.kind != ConfigSourceKind::File) return TypeErrorDisplayStatus::NoConfigFile;
  return config->disable_type_errors_in_ide(module_path)
             ? TypeErrorDisplayStatus::DisabledInConfigFile
             : TypeErrorDisplayStatus::EnabledInConfigFile;
}

Json Server::type_error_display_status_response(const std::filesystem::path &path) const {
  const TypeErrorDisplayStatus status = type_error_display_status(path);
  if (!type_error_display_status_v2) return Json(type_error_display_status_text(status));
  std::optional<std::string> config_file;
  {
    const ArcConfigFile config = state->config_finder().python_file(
        ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed},
        ModulePath::filesystem(path));
    if (const std::filesystem::path *file = config->source.file_path())
      config_file = file->string();
  }
  Json label = nullptr;
  std::string tooltip;
  switch (status) {
  case TypeErrorDisplayStatus::DisabledInIdeConfig:
    label = "Torvane: type errors off";
    tooltip = "Type errors are switched off in the editor settings of this workspace.";
    break;
  case TypeErrorDisplayStatus::EnabledInIdeConfig:
    label = "Torvane";
    tooltip = "Type errors are switched on in the editor settings of this workspace.";
    break;
  case TypeErrorDisplayStatus::DisabledInConfigFile:
    label = "Torvane: type errors off";
    tooltip = fmt::format("`disable-type-errors-in-ide` in {} hides type errors for this file.",
                          config_file.value_or("the configuration file"));
    break;
  case TypeErrorDisplayStatus::EnabledInConfigFile:
    label = "Torvane";
    tooltip = fmt::format("Type errors are shown; configured by {}.",
                          config_file.value_or("the configuration file"));
    break;
  case TypeErrorDisplayStatus::NoConfigFile:
    label = "Torvane";
    tooltip = "No configuration file governs this file; the defaults apply.";
    break;
  }
  Json build_system_json = nullptr;
  {
    auto status = build_system.status.lock();
    if (*status) build_system_json = (*status)->text();
  }
  return Json{{"version", "v2"},
              {"label", std::move(label)},
              {"tooltip", std::move(tooltip)},
              {"docsUrl", std::string(kDocsIde)},
              {"torvaneVersion", server_version.empty() ? Json(nullptr) : Json(server_version)},
              {"buildSystem", std::move(build_system_json)}};
}

Json default_v2_response(const std::optional<std::string> &version) {
  return Json{{"version", "v2"},
              {"label", nullptr},
              {"tooltip", ""},
              {"docsUrl", std::string(kDocsIde)},
              {"torvaneVersion", version ? Json(*version) : Json(nullptr)},
              {"buildSystem", nullptr}};
}

void notify_type_error_display_status_changed(const ServerConnection &connection, bool push,
                                              bool v2) {
  if (!push || !v2) return;
  connection.send(
      Notification{"torvane/typeErrorDisplayStatusChanged", Json::object(), std::nullopt});
}

void Server::set_build_system_status(std::optional<BuildSystemStatus> status) {
  *build_system.status.lock() = std::move(status);
  notify_type_error_display_status_changed(connection, push_type_error_display_status,
                                           type_error_display_status_v2);
}

} // namespace torvane::lsp
