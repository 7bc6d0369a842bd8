#include "config/interpreter_cache.h"

#include "util/atomic_file.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/path.h"
#include "util/user_cache.h"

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
constexpr int kFormat = 2;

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

// A version manager's shim: a script that runs `<pyenv> exec <program>`, where the version
// it picks comes from files and variables the key below names. Its text holds the manager's root
// (`export PYENV_ROOT="..."`) and the program it runs.
struct PyenvShim {
  fs::path root;
  fs::path program;
};

// What the interpreter's file is: a program, a shim whose choice can be keyed, or another
// script (whose choice cannot).
struct InterpreterFile {
  bool script = false;
  std::optional<PyenvShim> pyenv;
};

// The quoted text right after `marker` on one line of `text`.
std::optional<std::string> quoted_after(std::string_view text, std::string_view marker) {
  const size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + marker.size();
  const size_t end = text.find('"', start);
  if (end == std::string_view::npos ||
      text.substr(start, end - start).find('\n') != std::string_view::npos)
    return std::nullopt;
  return std::string(text.substr(start, end - start));
}

std::optional<PyenvShim> pyenv_shim_from(std::string_view text) {
  std::optional<std::string> root = quoted_after(text, "export PYENV_ROOT=\"");
  std::optional<std::string> program = quoted_after(text, "\nexec \"");
  // Both named outright: a root or a program the shell computes is not one the key can stamp.
  for (const std::optional<std::string> *named : {&root, &program}) {
    if (!*named || (*named)->empty() || (*named)->front() != '/' ||
        (*named)->find('$') != std::string::npos)
      return std::nullopt;
  }
  // The exec line must run the manager's `exec` command on the shim's own name.
  const size_t line = text.find("\nexec \"" + *program + "\" exec \"$program\"");
  if (line == std::string_view::npos) return std::nullopt;
  return PyenvShim{*root, *program};
}

InterpreterFile classify(const fs::path &interpreter) {
  // Shims are a few hundred bytes; a longer script is read no further than this.
  constexpr std::streamsize kHead = 4096;
  std::ifstream in(interpreter, std::ios::binary);
  std::string head(kHead, '\0');
  in.read(head.data(), kHead);
  head.resize(static_cast<size_t>(in.gcount()));
  InterpreterFile out;
  out.script = head.size() >= 2 && head[0] == '#' && head[1] == '!';
  if (out.script) out.pyenv = pyenv_shim_from(head);
  return out;
}

// Whether an answer of this interpreter may be kept and read back.
bool keepable(const InterpreterFile &file) {
  return !file.script || file.pyenv || g_keep_scripts.load(std::memory_order_relaxed);
}

// The nearest `.python-version` at or above `dir`, stamped, or null when there is none.
nlohmann::json nearest_version_file(const fs::path &dir) {
  for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
    const fs::path candidate = at / ".python-version";
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return stamp(candidate);
    if (at == at.parent_path()) break;
  }
  return nullptr;
}

// What a shim's choice of version is read from: the variables that pick a version or a
// directory to search, the local version files above that directory and the working directory,
// the global version file, the installed versions, the hooks and plugins that may change the
// choice, the manager itself, and PATH (where the "system" version is found).
nlohmann::json pyenv_key(const PyenvShim &shim) {
  nlohmann::json env = nlohmann::json::object();
  for (const char *name : {"PYENV_VERSION", "PYENV_DIR", "PYENV_HOOK_PATH", "PATH"}) {
    const char *value = std::getenv(name);
    env[name] = value != nullptr ? nlohmann::json(value) : nlohmann::json(nullptr);
  }
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const char *pyenv_dir = std::getenv("PYENV_DIR");
  const fs::path search = pyenv_dir != nullptr && *pyenv_dir == '/' ? fs::path(pyenv_dir) : cwd;
  return {{"root", shim.root.native()},
          {"env", env},
          {"local", {nearest_version_file(search), nearest_version_file(cwd)}},
          {"global", stamp(shim.root / "version")},
          {"versions", stamp(shim.root / "versions")},
          {"hooks", {stamp(shim.root / "pyenv.d"), stamp(shim.root / "plugins")}},
          {"program", stamp(shim.program)}};
}

// What an entry is computed from, apart from the directories its answer names.
nlohmann::json entry_key(const fs::path &interpreter, const InterpreterFile &file) {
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
          {"cwd", ec ? std::string() : cwd.native()},
          {"shim", file.pyenv ? pyenv_key(*file.pyenv) : nlohmann::json(nullptr)}};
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

// One entry per interpreter; a shim has one per local version file too, so that projects
// that pin different versions do not replace each other's entry.
std::optional<fs::path> entry_path(const fs::path &interpreter, const nlohmann::json &key) {
  std::optional<fs::path> dir = interpreter_cache_directory();
  if (!dir) return std::nullopt;
  std::string name = interpreter.native();
  if (const nlohmann::json &shim = key["shim"]; shim.is_object()) name += shim["local"].dump();
  return *dir / fmt::format("{:016x}.json", fnv1a(name));
}

} // namespace

std::optional<fs::path> interpreter_cache_directory() {
  std::optional<fs::path> dir = user_cache_directory();
  if (!dir) return std::nullopt;
  return *dir / "interpreters";
}

std::optional<PythonEnvironment> load_kept_interpreter_env(const fs::path &interpreter) {
  const InterpreterFile file = classify(interpreter);
  if (!keepable(file)) return std::nullopt;
  // The key is a few system calls; the answer's stamps, checked last, a directory listing.
  const nlohmann::json key = entry_key(interpreter, file);
  std::optional<fs::path> path = entry_path(interpreter, key);
  if (!path) return std::nullopt;
  Result<std::string> text = read(*path, ReadLimit::Small);
  if (!text.ok()) return std::nullopt;
  const nlohmann::json entry = nlohmann::json::parse(text.value(), nullptr, false);
  if (!entry.is_object() || !entry.contains("key") || !entry.contains("stamps")) {
    TORVANE_LOG_DEBUG("Ignoring the unreadable interpreter cache entry {}", path_display(*path));
    return std::nullopt;
  }
  if (entry["key"] != key) return std::nullopt;
  std::optional<PythonEnvironment> env = answer_from(entry.value("answer", nlohmann::json()));
  if (!env || entry["stamps"] != answer_stamps(*env)) return std::nullopt;
  return env;
}

void keep_interpreter_env(const fs::path &interpreter, const PythonEnvironment &env) {
  if (!env.python_platform || !env.python_version) return;
  const InterpreterFile file = classify(interpreter);
  if (!keepable(file)) return;
  const nlohmann::json key = entry_key(interpreter, file);
  std::optional<fs::path> path = entry_path(interpreter, key);
  if (!path) return;
  const nlohmann::json entry = {
      {"key", key},
      {"stamps", answer_stamps(env)},
      {"answer",
       {{"platform", env.python_platform->to_string()},
        {"version", fmt::format("{}", *env.python_version)},
        {"site_package_path", paths_json(env.interpreter_site_package_path)},
        {"editable_path", paths_json(env.interpreter_editable_path)},
        {"stdlib_path", paths_json(env.interpreter_stdlib_path)}}}};
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  // Not synchronised to disk: an entry lost or emptied by a crash is only a miss next time.
  auto written = replace_file_unsynced(*path, entry.dump() + "\n");
  if (!written.ok()) {
    TORVANE_LOG_DEBUG("Not keeping the interpreter's answer in {}: {}", path_display(*path),
                      written.error().message());
  }
}

void forget_kept_interpreter_env(const fs::path &interpreter) {
  std::optional<fs::path> path =
      entry_path(interpreter, entry_key(interpreter, classify(interpreter)));
  if (!path) return;
  std::error_code ec;
  fs::remove(*path, ec);
}

void set_keep_script_interpreters(bool keep) {
  g_keep_scripts.store(keep, std::memory_order_relaxed);
}

} // namespace torvane
