#include "config/interpreter_cache.h"

#include "util/atomic_file.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/path.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace torvane {

namespace fs = std::filesystem;

namespace {

// Bumped whenever the entry's layout or meaning changes: older entries then never match.
constexpr int kFormat = 1;

// The variables that change what the interpreter puts on its module path.
constexpr std::array<const char *, 8> kPathVariables = {
    "PYTHONPATH",       "PYTHONHOME",     "PYTHONUSERBASE", "PYTHONNOUSERSITE",
    "PYTHONPLATLIBDIR", "PYTHONSAFEPATH", "PYTHONNOSITE",   "VIRTUAL_ENV"};

std::atomic<bool> g_keep_scripts{false};

// 64-bit FNV-1a: a stable name for an entry. The entry holds its whole key, so two
// interpreters that share a name only replace each other's entry.
uint64_t fnv1a(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// The size and modification time of what `path` names (following links), or that it is missing.
nlohmann::json stamp(const fs::path &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {{"path", path.native()}, {"missing", true}};
  const int64_t mtime_ns =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return {
      {"path", path.native()}, {"mtime_ns", mtime_ns}, {"size", static_cast<int64_t>(st.st_size)}};
}

std::string canonical_or_empty(const fs::path &path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool is_script(const fs::path &interpreter) {
  std::ifstream in(interpreter, std::ios::binary);
  char head[2] = {0, 0};
  in.read(head, 2);
  return in.gcount() == 2 && head[0] == '#' && head[1] == '!';
}

// What an entry is computed from, apart from the directories its answer names.
nlohmann::json entry_key(const fs::path &interpreter) {
  nlohmann::json env = nlohmann::json::object();
  for (const char *name : kPathVariables) {
    const char *value = std::getenv(name);
    env[name] = value != nullptr ? nlohmann::json(value) : nlohmann::json(nullptr);
  }
  std::error_code ec;
  const fs::path cwd = std::getenv("PYTHONPATH") != nullptr ? fs::current_path(ec) : fs::path();
  const fs::path dir = interpreter.parent_path();
  return {{"format", kFormat},
          {"script", fmt::format("{:016x}", fnv1a(interpreter_query_script()))},
          {"interpreter", interpreter.native()},
          {"canonical", canonical_or_empty(interpreter)},
          {"file", stamp(interpreter)},
          {"venv", {stamp(dir / "pyvenv.cfg"), stamp(dir.parent_path() / "pyvenv.cfg")}},
          {"env", env},
          {"cwd", ec ? std::string() : cwd.native()}};
}

// The directories the answer names and the `.pth` files in its site-package directories.
nlohmann::json answer_stamps(const PythonEnvironment &env) {
  nlohmann::json out = nlohmann::json::array();
  for (const PathList *list : {&env.interpreter_site_package_path, &env.interpreter_stdlib_path}) {
    for (const fs::path &dir : *list) out.push_back(stamp(dir));
  }
  for (const fs::path &dir : env.interpreter_site_package_path) {
    std::error_code ec;
    std::vector<fs::path> pth;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".pth") pth.push_back(it->path());
    }
    std::sort(pth.begin(), pth.end());
    for (const fs::path &p : pth) out.push_back(stamp(p));
  }
  return out;
}

nlohmann::json paths_json(const PathList &paths) {
  nlohmann::json out = nlohmann::json::array();
  for (const fs::path &p : paths) out.push_back(p.native());
  return out;
}

std::optional<PathList> paths_from(const nlohmann::json &value) {
  if (!value.is_array()) return std::nullopt;
  PathList out;
  for (const nlohmann::json &item : value) {
    if (!item.is_string()) return std::nullopt;
    out.emplace_back(item.get<std::string>());
  }
  return out;
}

std::optional<PythonEnvironment> answer_from(const nlohmann::json &answer) {
  if (!answer.is_object()) return std::nullopt;
  auto platform = optional_python_platform_from_json(answer.value("platform", nlohmann::json()));
  auto version = optional_python_version_from_json(answer.value("version", nlohmann::json()));
  if (!platform.ok() || !version.ok() || !*platform || !*version) return std::nullopt;
  auto site = paths_from(answer.value("site_package_path", nlohmann::json()));
  auto editable = paths_from(answer.value("editable_path", nlohmann::json()));
  auto stdlib = paths_from(answer.value("stdlib_path", nlohmann::json()));
  if (!site || !editable || !stdlib) return std::nullopt;
  PythonEnvironment env;
  env.python_platform = std::move(**platform);
  env.python_version = **version;
  env.site_package_path = PathList{};
  env.interpreter_site_package_path = std::move(*site);
  env.interpreter_editable_path = std::move(*editable);
  env.interpreter_stdlib_path = std::move(*stdlib);
  return env;
}

std::optional<fs::path> entry_path(const fs::path &interpreter) {
  std::optional<fs::path> dir = interpreter_cache_directory();
  if (!dir) return std::nullopt;
  return *dir / fmt::format("{:016x}.json", fnv1a(interpreter.native()));
}

} // namespace

std::optional<fs::path> interpreter_cache_directory() {
  if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/')
    return fs::path(xdg) / "torvane" / "interpreters";
  if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return fs::path(home) / ".cache" / "torvane" / "interpreters";
  return std::nullopt;
}

std::optional<PythonEnvironment> load_kept_interpreter_env(const fs::path &interpreter) {
  if (!g_keep_scripts.load(std::memory_order_relaxed) && is_script(interpreter))
    return std::nullopt;
  std::optional<fs::path> path = entry_path(interpreter);
  if (!path) return std::nullopt;
  Result<std::string> text = read(*path, ReadLimit::Small);
  if (!text.ok()) return std::nullopt;
  const nlohmann::json entry = nlohmann::json::parse(text.value(), nullptr, false);
  if (!entry.is_object() || !entry.contains("key") || !entry.contains("stamps")) {
    TORVANE_LOG_DEBUG("Ignoring the unreadable interpreter cache entry {}", path_display(*path));
    return std::nullopt;
  }
  // Cheap checks first: the key is a few system calls, the answer's stamps a directory listing.
  if (entry["key"] != entry_key(interpreter)) return std::nullopt;
  std::optional<PythonEnvironment> env = answer_from(entry.value("answer", nlohmann::json()));
  if (!env || entry["stamps"] != answer_stamps(*env)) return std::nullopt;
  return env;
}

void keep_interpreter_env(const fs::path &interpreter, const PythonEnvironment &env) {
  if (!env.python_platform || !env.python_version) return;
  if (!g_keep_scripts.load(std::memory_order_relaxed) && is_script(interpreter)) return;
  std::optional<fs::path> path = entry_path(interpreter);
  if (!path) return;
  const nlohmann::json entry = {
      {"key", entry_key(interpreter)},
      {"stamps", answer_stamps(env)},
      {"answer",
       {{"platform", env.python_platform->to_string()},
        {"version", fmt::format("{}", *env.python_version)},
        {"site_package_path", paths_json(env.interpreter_site_package_path)},
        {"editable_path", paths_json(env.interpreter_editable_path)},
        {"stdlib_path", paths_json(env.interpreter_stdlib_path)}}}};
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  auto written = replace_file_atomically(*path, entry.dump() + "\n", std::nullopt);
  if (!written.ok()) {
    TORVANE_LOG_DEBUG("Not keeping the interpreter's answer in {}: {}", path_display(*path),
                      written.error().message());
  }
}

void forget_kept_interpreter_env(const fs::path &interpreter) {
  std::optional<fs::path> path = entry_path(interpreter);
  if (!path) return;
  std::error_code ec;
  fs::remove(*path, ec);
}

void set_keep_script_interpreters(bool keep) {
  g_keep_scripts.store(keep, std::memory_order_relaxed);
}

} // namespace torvane
