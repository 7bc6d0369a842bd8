// Whether a module belongs to an installed package or to the user's own sources: rename
// refuses symbols of installed packages, except those of editable installs (a project
// installed in development mode), which the installer records in the `direct_url.json` of
// its `dist-info` directory. The scan of the site-package directories is done once per set of
// directories and kept for the life of the process.

#include "lib/state/lsp/ide.h"
#include "util/line_index.h"
#include "util/lock.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace torvane::ide {

namespace fs = std::filesystem;

namespace {

// Compares component by component, not as text, so `/a/site` is a prefix of `/a/site/x.py` but not
// of `/a/site2/x.py`. Nothing is normalised or resolved here: `..` and symbolic links are compared
// as spelled. An empty `prefix` has no components and matches any path.
bool starts_with_path(const fs::path &path, const fs::path &prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    // A prefix spelled with a trailing slash ends in an empty component, which would not equal the
    // next component of a longer path.
    if (q->empty()) continue;
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

// The configured directories come first, then the interpreter's, with duplicates kept. The
// configuration must be completed: an unset `site_package_path` fails the check, while an empty
// list passes it.
std::vector<fs::path> site_packages(const ConfigFile &config) {
  TORVANE_CHECK(config.python_environment.site_package_path.has_value(),
                "site_package_path is set by configuration completion");
  std::vector<fs::path> out(config.python_environment.site_package_path->begin(),
                            config.python_environment.site_package_path->end());
  for (const fs::path &p : config.python_environment.interpreter_site_package_path) {
    out.push_back(p);
  }
  return out;
}

// The path of a `file:` URL (the scheme in any case), percent-decoded, without a query or
// fragment; none for other schemes, bad escapes or a path that is not UTF-8.
std::optional<fs::path> file_url_path(std::string_view url) {
  constexpr std::string_view kScheme = "file:";
  if (url.size() < kScheme.size()) return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    // `tolower` is undefined for negative arguments, and a non-ASCII byte may be negative as a
    // plain `char`.
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))) != kScheme[i]) {
      return std::nullopt;
    }
  }
  url.remove_prefix(kScheme.size());
  // Cut before decoding, so an escaped `%3F` or `%23` stays part of the path instead of ending it.
  url = url.substr(0, url.find_first_of("?#"));
  if (url.starts_with("//")) {
    url.remove_prefix(2);
    const size_t slash = url.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    url.remove_prefix(slash); // the authority (empty or localhost)
  }
  std::string decoded;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      decoded += url[i];
      continue;
    }
    // Two digits must follow the `%`: for a final `%4`, `i + 2` equals the size and the URL is
    // refused.
    if (i + 2 >= url.size()) return std::nullopt;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = hex(url[i + 1]), lo = hex(url[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // `%20` gives 2 * 16 + 0 = 32, a space.
    decoded += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Tested on the decoded bytes, because a plain ASCII URL can still produce invalid UTF-8 through
  // an escape such as `%FF`.
  if (!is_valid_utf8(decoded)) return std::nullopt;
  return fs::path(decoded);
}

// The source directory of an editable install's `direct_url.json`, if it names one.
std::optional<fs::path> editable_source(const fs::path &file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // A key given twice makes the file unusable.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  // Keeps one set of keys per open object, so `url` at the top and `url` inside `dir_info` do not
  // clash. The check has to happen during parsing: the finished object holds one value per key and
  // no longer shows a repetition.
  auto callback = [&](int, nlohmann::json::parse_event_t event, nlohmann::json &parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) keys.emplace_back();
    if (event == E::object_end && !keys.empty()) keys.pop_back();
    if (event == E::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    return true;
  };
  nlohmann::json json = nlohmann::json::parse(text.str(), callback, /*allow_exceptions=*/false);
  // With exceptions off, malformed text comes back as a discarded value.
  if (json.is_discarded() || duplicate || !json.is_object()) return std::nullopt;
  auto url = json.find("url");
  auto dir_info = json.find("dir_info");
  if (url == json.end() || !url->is_string() || dir_info == json.end() || !dir_info->is_object()) {
    return std::nullopt;
  }
  auto editable = dir_info->find("editable");
  if (editable == dir_info->end() || !editable->is_boolean() || !editable->get<bool>()) {
    return std::nullopt;
  }
  std::optional<fs::path> path = file_url_path(url->get<std::string>());
  std::error_code ec;
  // The error-code overload makes a path that cannot be examined count as no directory instead of
  // throwing.
  if (!path || !fs::is_directory(*path, ec)) return std::nullopt;
  return path;
}

// Looks at the direct children of each site directory. One that cannot be opened is skipped, and
// an error midway keeps the sources found so far.
std::vector<fs::path> scan_editable_sources(const std::vector<fs::path> &sites) {
  std::vector<fs::path> out;
  for (const fs::path &site : sites) {
    std::error_code ec;
    fs::directory_iterator it(site, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path &entry = it->path();
      const std::string name = entry.filename().string();
      // `devpkg-1.0.dist-info` is split at its last dot, so dots in the version do no harm; a bare
      // `.dist-info` has its dot at 0 and is passed over.
      const size_t dot = name.rfind('.');
      if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "dist-info") continue;
      std::error_code dir_ec;
      if (!fs::is_directory(entry, dir_ec)) continue;
      if (std::optional<fs::path> source = editable_source(entry / "direct_url.json")) {
        out.push_back(*source);
      }
    }
  }
  return out;
}

} // namespace

// The path tested is that of `module`, but the configuration is the one found for `handle`, which
// may belong to another module, such as the one asking.
bool is_third_party_module(Transaction &t, const Module &module, const Handle &handle) {
  return is_third_party_path(t, module.path(), handle);
}

bool is_source_file(Transaction &t, const Module &module, const Handle &handle) {
  return is_source_path(t, module.path(), handle);
}

// Purely a matter of location: an editable source lying under a site directory still counts as
// third party, and callers combine this with `is_source_path`. Without a configuration the answer
// is false.
bool is_third_party_path(Transaction &t, const ModulePath &module, const Handle &handle) {
  std::optional<ArcConfigFile> config = t.get_config(handle);
  if (!config) return false;
  for (const fs::path &site : site_packages(**config)) {
    if (starts_with_path(module.as_path(), site)) return true;
  }
  return false;
}

// Without a configuration both path tests answer false, so a module that is not bundled is
// renamable.
bool is_renamable_path(Transaction &t, const ModulePath &module, const Handle &handle) {
  const ModulePathKind kind = module.kind();
  if (kind == ModulePathKind::BundledTypeshed ||
      kind == ModulePathKind::BundledTypeshedThirdParty ||
      kind == ModulePathKind::BundledThirdParty) {
    return false;
  }
  return !is_third_party_path(t, module, handle) || is_source_path(t, module, handle);
}

bool is_source_path(Transaction &t, const ModulePath &module, const Handle &handle) {
  std::optional<ArcConfigFile> config = t.get_config(handle);
  if (!config) return false;
  const fs::path &path = module.as_path();
  // Search roots are tried before the site directories, so a root configured inside one of them
  // makes its modules sources without a scan.
  for (const fs::path &root : (*config)->search_path) {
    if (starts_with_path(path, root)) return true;
  }
  const std::vector<fs::path> sites = site_packages(**config);
  std::vector<fs::path> key = sites;
  // Sorted so that the same directories in another order share one cache entry.
  std::sort(key.begin(), key.end());
  // Allocated once and not deleted, so no destructor runs at exit while another thread might still
  // use it.
  static auto *cache = new Mutex<std::map<std::vector<fs::path>, std::vector<fs::path>>>();
  std::vector<fs::path> sources;
  {
    auto scanned = cache->lock();
    auto it = scanned->find(key);
    // The scan runs under the lock, so a second caller waits for the result instead of repeating
    // the disk work. The list is then copied out, and the comparisons below need no lock.
    if (it == scanned->end()) it = scanned->emplace(key, scan_editable_sources(sites)).first;
    sources = it->second;
  }
  for (const fs::path &source : sources) {
    if (starts_with_path(path, source)) return true;
  }
  return false;
}

} // namespace torvane::ide
