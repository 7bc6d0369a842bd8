// File: lib/lsp/server/watchers.cpp
//
// File-watcher registration: the server asks the editor to watch the Python sources, stubs,
// notebooks and configuration files of every workspace folder (one registration "FILEWATCHER"),
// and every configuration file named explicitly in the settings (one registration each, never
// repeated). A later call registers only what was added; when a pattern is no longer wanted,
// the registration is withdrawn and made again with the full set.

#include "lib/lsp/server/server.h"

#include <fmt/format.h>

#include <random>

namespace torvane::lsp {

namespace {

// A pattern that matches only `path`: the glob characters are put in brackets.
std::string escape_exact(const std::filesystem::path &path) {
  std::string out;
  for (char c : path.string()) {
    switch (c) {
    case '*':
    case '?':
    case '[':
    case ']':
    case '{':
    case '}':
      out += fmt::format("[{}]", c);
      break;
    default:
      out.push_back(c);
    }
  }
  return out;
}

std::string random_uuid() {
  std::random_device device;
  std::array<uint8_t, 16> bytes{};
  for (auto &b : bytes) b = static_cast<uint8_t>(device());
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

Json registration(std::string id, Json watchers) {
  return Json{{"registrations",
               Json::array({Json{{"id", std::move(id)},
                                 {"method", "workspace/didChangeWatchedFiles"},
                                 {"registerOptions", Json{{"watchers", std::move(watchers)}}}}})}};
}

} // namespace

void Server::setup_file_watcher_if_necessary(TelemetryEvent *event) {
  (void)event;
  const auto &workspace = initialize_params.capabilities.workspace;
  if (!workspace || !workspace->did_change_watched_files ||
      !workspace->did_change_watched_files->dynamic_registration.value_or(false))
    return;
  const bool relative =
      workspace->did_change_watched_files->relative_pattern_support.value_or(false);
  // Wanted root patterns as (key, glob pattern JSON).
  std::vector<std::pair<std::string, Json>> wanted;
  for (const auto &root : workspaces->roots()) {
    std::vector<std::string> globs;
    for (const char *ext : {"py", "pyi", "ipynb"}) globs.push_back(fmt::format("**/*.{}", ext));
    for (const char *name : {"torvane.toml", ".torvane.toml", "pyproject.toml", "uv.lock"})
      globs.push_back(fmt::format("**/{}", name));
    for (const auto &glob : globs) {
      Json pattern;
      auto uri = path_to_uri(root);
      if (relative && uri) {
        std::string base = uri->as_str();
        if (base.empty() || base.back() != '/') base.push_back('/');
        pattern = Json{{"baseUri", base}, {"pattern", glob}};
      } else {
        pattern = (root / glob).string();
      }
      wanted.emplace_back(root.string() + "\n" + glob, std::move(pattern));
    }
  }
  std::vector<std::filesystem::path> new_exact;
  std::lock_guard lock(watchers_mutex);
  for (const auto &path : workspaces->explicit_config_paths())
    if (registered_exact_files.insert(path.string()).second) new_exact.push_back(path);
  bool removed = false;
  for (const auto &key : registered_watch_patterns) {
    removed |=
        std::none_of(wanted.begin(), wanted.end(), [&](const auto &w) { return w.first == key; });
  }
  Json watchers = Json::array();
  if (removed) {
    registered_watch_patterns.clear();
    for (const auto &[key, pattern] : wanted) {
      registered_watch_patterns.push_back(key);
      watchers.push_back({{"globPattern", pattern}, {"kind", 7}});
    }
    if (file_watcher_registered) {
      send_request("client/unregisterCapability",
                   Json{{"unregisterations",
                         Json::array({{{"id", "FILEWATCHER"},
                                       {"method", "workspace/didChangeWatchedFiles"}}})}});
    }
    send_request("client/registerCapability", registration("FILEWATCHER", std::move(watchers)));
    file_watcher_registered = true;
  } else {
    for (const auto &[key, pattern] : wanted) {
      if (std::find(registered_watch_patterns.begin(), registered_watch_patterns.end(), key) !=
          registered_watch_patterns.end())
        continue;
      registered_watch_patterns.push_back(key);
      watchers.push_back({{"globPattern", pattern}, {"kind", 7}});
    }
    if (!watchers.empty() || !file_watcher_registered) {
      send_request("client/registerCapability", registration("FILEWATCHER", std::move(watchers)));
      file_watcher_registered = true;
    }
  }
  for (const auto &path : new_exact) {
    send_request("client/registerCapability",
                 registration("FILEWATCHER-EXACT-" + random_uuid(),
                              Json::array({{{"globPattern", escape_exact(path)}, {"kind", 7}}})));
  }
}

} // namespace torvane::lsp
