// File-watcher registration: the server asks the editor to watch the Python sources, stubs,
// notebooks and configuration files of every workspace folder, and what the configurations in
// use refer to (one registration "FILEWATCHER" for the rooted patterns), and every single file
// they name (one registration each, never repeated). A later call registers only what was
// added; when a pattern is no longer wanted, the registration is withdrawn and made again with
// the full set, so the editor never watches more than needed for long.

#include "lib/lsp/server/server.h"

#include <fmt/format.h>

#include <random>

namespace torvane::lsp {

namespace {

// A pattern that matches only `path`: the glob characters are put in brackets, then the braces.
std::string escape_exact(const std::filesystem::path &path) {
  std::string out;
  // The loop reads the path and writes to a separate string, so the brackets it adds are not
  // escaped in their turn: `a[b` becomes `a[[]b`.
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
  for (size_t i = 0; i < bytes.size(); i += 4) {
    // Each draw fills four bytes, lowest byte first: 0x11223344 is stored as 44 33 22 11.
    const uint32_t word = device();
    for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  // These two masks set the version and variant bits that a random UUID must carry and leave the
  // other bits random: 0xff becomes 0x4f here and 0xbf in the next line.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which gives groups of 8-4-4-4-12 digits, 36
    // characters in all.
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

// The linear search keeps the first occurrence and the order of insertion, so two configurations
// that name the same path yield one entry.
void add_unique(std::vector<WatchPattern> &set, WatchPattern pattern) {
  if (std::find(set.begin(), set.end(), pattern) == set.end()) set.push_back(std::move(pattern));
}

} // namespace

// The result is a JSON object for a rooted pattern when the client supports relative patterns, and
// a plain string otherwise. An exact file gives an escaped string in both cases.
Json get_pattern_to_watch(const WatchPattern &pattern, bool relative_pattern_support) {
  if (!pattern.is_root()) return escape_exact(pattern.path());
  const std::filesystem::path &root = pattern.root_dir()->as_path();
  if (relative_pattern_support) {
    // A root that has no URI form falls through to the joined path below.
    if (std::optional<lsp_types::Url> uri = path_to_uri(root)) {
      std::string base = uri->as_str();
      if (base.empty() || base.back() != '/') base.push_back('/');
      return Json{{"baseUri", base}, {"pattern", pattern.glob()}};
    }
  }
  return (root / pattern.glob()).string();
}

void Server::setup_file_watcher_if_necessary(TelemetryEvent *event) {
  const auto start = std::chrono::steady_clock::now();
  size_t sent = 0;
  // Both exits go through this lambda, so the elapsed time and the count are filled in even when
  // the client cannot register watchers; the count is then 0.
  auto record = [&] {
    if (!event) return;
    event->watchers_registered = sent;
    event->watcher_setup = std::chrono::steady_clock::now() - start;
  };
  const auto &workspace = session_.initialize_params.capabilities.workspace;
  if (!workspace || !workspace->did_change_watched_files ||
      !workspace->did_change_watched_files->dynamic_registration.value_or(false))
    return record();
  const bool relative =
      workspace->did_change_watched_files->relative_pattern_support.value_or(false);
  std::vector<WatchPattern> wanted;
  for (const auto &root : workspaces_->roots()) {
    const InternedPath dir = InternedPath::from_path(root);
    for (const char *ext : {"py", "pyi", "ipynb"})
      add_unique(wanted, WatchPattern::root(dir, fmt::format("**/*.{}", ext)));
    for (const char *name : {"torvane.toml", ".torvane.toml", "pyproject.toml", "uv.lock"})
      add_unique(wanted, WatchPattern::root(dir, fmt::format("**/{}", name)));
  }
  for (const auto &path : workspaces_->explicit_config_paths())
    add_unique(wanted, WatchPattern::file(path));
  SmallSet<ArcConfigFile> configs;
  for (ArcConfigFile &config : workspaces_->loaded_configs().clean_and_get_configs())
    configs.insert(std::move(config));
  for (const WatchPattern &pattern : ConfigFile::get_paths_to_watch(configs))
    add_unique(wanted, pattern);

  std::vector<WatchPattern> wanted_roots;
  std::vector<std::filesystem::path> new_exact;
  // Splits the wanted set in two: the rooted patterns, compared below with what is registered, and
  // the single files that still need a registration.
  watchers_.sort_wanted(wanted, wanted_roots, new_exact);
  auto registered = watchers_.hold_registration();
  std::vector<WatchPattern> &registered_watch_patterns = registered->patterns;
  // One missing pattern is enough. The protocol withdraws a registration by its id as a whole, so
  // a single pattern cannot be taken out of it.
  const bool removed = std::any_of(registered_watch_patterns.begin(),
                                   registered_watch_patterns.end(), [&](const WatchPattern &p) {
                                     return std::find(wanted_roots.begin(), wanted_roots.end(),
                                                      p) == wanted_roots.end();
                                   });
  Json watchers_json = Json::array();
  auto watcher = [&](const WatchPattern &p) {
    return Json{{"globPattern", get_pattern_to_watch(p, relative)}, {"kind", 7}};
  };
  if (removed) {
    // A copy, not a move: the next line still reads `wanted_roots`.
    registered_watch_patterns = wanted_roots;
    for (const WatchPattern &p : wanted_roots) watchers_json.push_back(watcher(p));
    if (registered->registered) {
      // The protocol itself spells this key `unregisterations`; a corrected spelling would not be
      // understood by the editor. The request must precede the new registration, which uses the
      // same id.
      send_request(lsp_types::LspRequestMethod::Kind::Unregistration,
                   Json{{"unregisterations",
                         Json::array({{{"id", "FILEWATCHER"},
                                       {"method", "workspace/didChangeWatchedFiles"}}})}});
    }
  } else {
    for (const WatchPattern &p : wanted_roots) {
      if (std::find(registered_watch_patterns.begin(), registered_watch_patterns.end(), p) !=
          registered_watch_patterns.end())
        continue;
      registered_watch_patterns.push_back(p);
      watchers_json.push_back(watcher(p));
    }
  }
  // The last condition sends the first registration even when there is no pattern to list, and
  // later calls with nothing new send nothing.
  if (removed || !watchers_json.empty() || !registered->registered) {
    // The count is taken before the array is moved into the request.
    sent += watchers_json.size();
    send_request(lsp_types::LspRequestMethod::Kind::Registration,
                 registration("FILEWATCHER", std::move(watchers_json)));
    registered->registered = true;
  }
  // Each file gets an id of its own, so replacing the rooted set under `FILEWATCHER` leaves these
  // registrations alone.
  for (const auto &path : new_exact) {
    ++sent;
    send_request(lsp_types::LspRequestMethod::Kind::Registration,
                 registration("FILEWATCHER-EXACT-" + random_uuid(),
                              Json::array({{{"globPattern", escape_exact(path)}, {"kind", 7}}})));
  }
  record();
}

} // namespace torvane::lsp
