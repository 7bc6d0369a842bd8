// Interpreter selection. The first candidate K is the configured path, else the fallback name
// looked up on PATH. Then the first rule that applies decides, weighing where each setting came
// from: K from the command line; a conda environment from the command line; K from a file; the
// discovery command; a conda environment from a file; K from discovery or the editor; a conda
// environment from discovery or the editor; else the active environment, a project environment
// and the system interpreter.

#include "config/interpreters.h"

#include "config/internal/text.h"
#include "config/process.h"
#include "util/check.h"
#include "util/path.h"
#include "util/value_description.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace torvane {

namespace {

// Uses `stat`, which follows symbolic links, so the usual `bin/python` link to a versioned binary
// counts as regular. A missing path or a dangling link gives false, not an error.
bool regular_file(const std::filesystem::path &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_executable_file(const std::filesystem::path &path) {
  // The type is tested first because `access` with `X_OK` also succeeds on a directory that can be
  // searched.
  return regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

// The variable's value, or nothing when it is unset or not valid UTF-8. The lossy conversion
// changes a string only where bytes are invalid, so an unequal result marks a bad value, which is
// then treated as unset.
std::optional<std::string> env_utf8(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (config_internal::utf8_lossy(text) != text) return std::nullopt;
  return text;
}

using config_internal::valid_utf8;

std::string trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r\n\f\v");
  // Text made only of whitespace must return here: `begin` would be `npos`, and `substr` throws
  // when its start lies past the end.
  if (begin == std::string_view::npos) return std::string();
  const size_t end = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(begin, end - begin + 1));
}

// A PATH entry "~" or "~/..." stands for the home directory, as a shell reads it.
std::string home_expanded(std::string_view entry) {
  const char *home = std::getenv("HOME");
  if (home == nullptr || entry.empty() || entry[0] != '~') return std::string(entry);
  // "~bob/bin" names another user's home, which is not looked up, so the entry stays as written.
  // "~" alone and "~/bin" go on to the next line, where dropping the first character leaves "" or
  // "/bin" to append to `HOME`.
  if (entry.size() > 1 && entry[1] != '/') return std::string(entry);
  return std::string(home) + std::string(entry.substr(1));
}

} // namespace

Result<std::filesystem::path> which(std::string_view name,
                                    const std::optional<std::filesystem::path> &relative_to) {
  const std::filesystem::path program{std::string(name)};
  // A name with a slash never reaches the PATH search: it names one file, and that file is either
  // executable or the lookup fails.
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path candidate =
        program.is_absolute() ? program
                              : absolutize_from(program, relative_to ? *relative_to : ".");
    if (is_executable_file(candidate)) return candidate;
    return Error::format("cannot find binary path: `{}` is not an executable file",
                         path_display(candidate));
  }
  // An empty name would join to the bare PATH directory, so it skips the search and gets the "not
  // found" error.
  if (!name.empty()) {
    if (const char *path_env = std::getenv("PATH")) {
      std::string_view rest = path_env;
      while (true) {
        const size_t colon = rest.find(':');
        // With no colon left, `colon` is `npos` and `substr` takes the whole rest, so the last
        // entry is tried before the loop breaks. For "/a::/b" the entries are "/a", "" and "/b".
        std::string_view entry = rest.substr(0, colon);
        // An empty PATH entry means the current directory, by shell convention. As ".", it is
        // relative and so is joined to `relative_to` below when one is given.
        std::filesystem::path dir = entry.empty() ? std::filesystem::path(".")
                                                  : std::filesystem::path(home_expanded(entry));
        if (dir.is_relative() && relative_to) dir = *relative_to / dir;
        std::filesystem::path candidate = dir / program;
        // A file that exists but is not executable does not end the search; later entries still
        // get their turn.
        if (is_executable_file(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        rest = rest.substr(colon + 1);
      }
    }
  }
  return Error::format("cannot find binary path: `{}` was not found on PATH", name);
}

std::string InterpreterDiscoveryCommand::to_string() const {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i != 0) out += ' ';
    out += args[i];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Environment directories

bool venv::is_venv_root(const std::filesystem::path &dir) {
  struct stat st {};
  return ::stat((dir / "pyvenv.cfg").c_str(), &st) == 0;
}

std::optional<std::filesystem::path> venv::find_interpreter(const std::filesystem::path &dir) {
  std::filesystem::path candidate = dir / "bin" / "python";
  // The path is returned as built, with links unresolved. Python finds its `pyvenv.cfg` from the
  // path it was started by, so resolving the link would lead to the base interpreter, without the
  // environment's packages.
  if (regular_file(candidate)) return candidate;
  return std::nullopt;
}

std::optional<std::filesystem::path> conda::find(const std::filesystem::path &prefix) {
  for (const char *name : {"python", "python3"}) {
    std::filesystem::path candidate = prefix / "bin" / name;
    if (regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// Asks conda for its environment prefixes and picks one by name. It fails in stages, each with its
// own message: conda missing or not started, output that is not UTF-8, a failing exit status, a
// reply of the wrong shape, a matching prefix without Python, and no matching prefix.
Result<std::filesystem::path> conda::find_interpreter_from_env(std::string_view name) {
  constexpr std::string_view kQuery = "conda info --envs --json";
  auto conda_path = which("conda");
  // A failed lookup of conda is carried in the same `Result` as a failed start, so the one check
  // below gives both the same context.
  Result<ProcessOutput> ran = conda_path.ok()
                                  ? run_process(*conda_path, {"info", "--envs", "--json"})
                                  : Result<ProcessOutput>(std::move(conda_path).error());
  if (!ran.ok()) {
    return std::move(ran).error().context(fmt::format("While running query: `{}`.", kQuery));
  }
  const ProcessOutput &out = *ran;
  // Tested before the exit status because the failure message below prints standard output as
  // text. Standard error gets a placeholder instead, so its bytes cannot hide the failure itself.
  if (!valid_utf8(out.stdout_bytes)) {
    return Error("stream did not contain valid UTF-8")
        .context(fmt::format("While parsing output from query: `{}`.", kQuery));
  }
  if (!out.success()) {
    const std::string err = valid_utf8(out.stderr_bytes)
                                ? out.stderr_bytes
                                : std::string("<standard error is not valid UTF-8>");
    return Error::format("Unable to conda for interpreter:\nSTDOUT: {}\nSTDERR: {}",
                         out.stdout_bytes, err);
  }
  auto reply = [&]() -> Result<std::vector<std::string>> {
    // The JSON library keeps the last of repeated keys; a reply naming `envs` twice is
    // ambiguous, so the keys of the top-level object are counted as they are read.
    int envs_keys = 0;
    // The parser calls this for each event; returning true keeps the value. Depth 1 is the
    // top-level object, so an `envs` key nested deeper is not counted.
    auto count_envs = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json &parsed) {
      if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed == "envs") {
        ++envs_keys;
      }
      return true;
    };
    // The final `false` turns exceptions off: malformed JSON comes back as a discarded value,
    // tested on the next line, instead of a throw.
    nlohmann::json doc = nlohmann::json::parse(out.stdout_bytes, count_envs, false);
    if (doc.is_discarded()) return Error("expected value");
    if (envs_keys > 1) return Error("duplicate field `envs`");
    const nlohmann::json *envs = nullptr;
    // The reply may be an object with `envs` or an array holding that one field: `{"envs":
    // ["/c/envs/ml"]}` and `[["/c/envs/ml"]]` both give one prefix. Other keys of the object are
    // ignored.
    if (doc.is_array()) {
      if (doc.size() != 1) {
        return Error::format("invalid length {}, expected struct CondaEnvOutput with 1 element",
                             doc.size());
      }
      envs = &doc[0];
    } else if (doc.is_object()) {
      auto found = doc.find("envs");
      if (found == doc.end()) return Error("missing field `envs`");
      envs = &*found;
    } else {
      return invalid_type(doc, "struct CondaEnvOutput");
    }
    if (!envs->is_array()) return invalid_type(*envs, "a sequence");
    std::vector<std::string> list;
    for (const nlohmann::json &e : *envs) {
      if (!e.is_string()) return invalid_type(e, "a string");
      list.push_back(e.get<std::string>());
    }
    return list;
  }();
  if (!reply.ok())
    return std::move(reply).error().context("While deserializing conda query output");
  // The first prefix, in conda's order, that ends with the name decides. If it holds no Python the
  // search ends with an error, and later prefixes are not tried.
  for (const std::string &prefix : *reply) {
    if (!prefix.ends_with(name)) continue;
    if (auto python = conda::find(prefix)) return *python;
    return Error::format("Could not find interpreter for environment named `{}` at `{}`", name,
                         prefix);
  }
  // For the message only: each prefix is cut to its last component, so "/c/envs/ml" is listed as
  // `ml`. A prefix ending in a slash has an empty file name and is left out.
  std::string found;
  for (const std::string &prefix : *reply) {
    const std::string last = std::filesystem::path(prefix).filename().native();
    if (last.empty()) continue;
    if (!found.empty()) found += ", ";
    found += last;
  }
  return Error::format(
      "Could not find provided Conda environment (`{}`) when querying Conda. Found "
      "environments: `{}`",
      name, found);
}

std::optional<std::filesystem::path> ActiveEnvironment::find() {
  // Each variable is only a hint. When `VIRTUAL_ENV` names a directory that was removed, or one
  // without `pyvenv.cfg` or `bin/python`, the search falls through to `CONDA_PREFIX` instead of
  // failing.
  if (auto venv_dir = env_utf8("VIRTUAL_ENV")) {
    if (venv::is_venv_root(*venv_dir)) {
      if (auto python = venv::find_interpreter(*venv_dir)) return python;
    }
  }
  if (auto prefix = env_utf8("CONDA_PREFIX")) {
    if (auto python = conda::find(*prefix)) return python;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path>
Interpreters::find_project_interpreter(const std::filesystem::path &start) {
  std::filesystem::path dir = start;
  while (true) {
    // The nearest directory wins: all names are tried here, then pixi, before moving up. A
    // directory called `env` without `pyvenv.cfg` is passed over, and so is a virtual environment
    // whose `bin/python` is gone.
    for (const char *name : {".venv", "venv", "env"}) {
      const std::filesystem::path env = dir / name;
      if (!venv::is_venv_root(env)) continue;
      if (auto python = venv::find_interpreter(env)) return python;
    }
    const std::filesystem::path pixi = dir / ".pixi" / "envs" / "default" / "bin";
    for (const char *name : {"python3", "python"}) {
      if (regular_file(pixi / name)) return pixi / name;
    }
    std::filesystem::path parent = dir.parent_path();
    // Two ways to reach the top: the parent of "/" is "/" itself, and the parent of a relative
    // single name such as "src" is empty. Without both tests the loop would not end.
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

std::optional<std::filesystem::path> Interpreters::get_default_interpreter() {
  static std::once_flag once;
  static std::optional<std::filesystem::path> system;
  // Finding nothing is remembered too: later calls return the same empty answer, even if PATH has
  // changed since. Concurrent callers wait for the first to finish.
  std::call_once(once, [] {
    for (const char *name : {"python3", "python"}) {
      auto found = which(name);
      if (!found.ok()) continue;
      // Being on PATH is not enough. The candidate is queried, so a `python3` that cannot answer
      // gives way to `python`. Its error is dropped, since this is only a guess at an interpreter.
      auto [env, error] = PythonEnvironment::get_interpreter_env(*found);
      if (!error) {
        system = *found;
        return;
      }
    }
  });
  return system;
}

// ---------------------------------------------------------------------------------------------
// Selection

namespace {

// The discovery command's interpreter path.
Result<std::filesystem::path>
run_discovery_command(const InterpreterDiscoveryCommand &command,
                      const std::optional<std::filesystem::path> &config_dir) {
  // The line that builds `args` below starts at `begin() + 1`, which needs at least one element.
  TORVANE_CHECK(!command.args.empty(), "InterpreterDiscoveryCommand always contains a program");
  const std::string shown = command.to_string();
  const std::string &program = command.args.front();
  Result<std::filesystem::path> resolved =
      std::filesystem::path(program).is_absolute()
          ? (is_executable_file(program)
                 ? Result<std::filesystem::path>(std::filesystem::path(program))
                 : Result<std::filesystem::path>(Error::format(
                       "cannot find binary path: `{}` is not an executable file", program)))
          : which(program, config_dir);
  if (!resolved.ok()) {
    return std::move(resolved).error().context(
        fmt::format("Could not resolve the Python interpreter discovery command `{}`", shown));
  }
  ProcessOptions options;
  // The command runs in the configuration's directory, the same base used to find a relative
  // program above and to read a relative path in its output below.
  options.cwd = config_dir;
  // The limit is the one for interpreter queries, so a command that hangs cannot hold up the run
  // without end.
  options.timeout = interpreter_query_timeout();
  std::vector<std::string> args(command.args.begin() + 1, command.args.end());
  auto ran = run_process(*resolved, args, options);
  if (!ran.ok()) {
    return std::move(ran).error().context(
        fmt::format("Failed to run Python interpreter discovery command `{}`", shown));
  }
  const ProcessOutput &out = *ran;
  if (!out.success()) {
    return Error::format("Python interpreter discovery command `{}` failed with status {}: {}",
                         shown, out.status_text(),
                         trimmed(config_internal::utf8_lossy(out.stderr_bytes)));
  }
  if (!valid_utf8(out.stdout_bytes)) {
    return Error("stream did not contain valid UTF-8")
        .context(fmt::format("Python interpreter discovery command `{}` output was not valid UTF-8",
                             shown));
  }
  // Trimming comes before the newline test, so the newline most commands print last does not count
  // as a second line: "/usr/bin/python3\n" is one path, while "/a\n/b" is refused.
  const std::string text = trimmed(out.stdout_bytes);
  if (text.empty()) {
    return Error::format("Python interpreter discovery command `{}` returned an empty path", shown);
  }
  if (text.find('\n') != std::string::npos) {
    return Error::format("Python interpreter discovery command `{}` must return exactly one path",
                         shown);
  }
  std::filesystem::path path(text);
  // With the configuration in /p, ".venv/bin/python" becomes "/p/.venv/bin/python". Whether the
  // file exists is not tested here; the query that follows will show it.
  if (path.is_relative() && config_dir) path = *config_dir / path;
  return path;
}

constexpr std::string_view kNoInterpreter =
    "Python environment (version, platform, or site-packages-path) has value unset, but no "
    "Python interpreter could be found to query for values. Falling back to Torvane defaults for "
    "missing values.";

} // namespace

std::vector<std::string_view> Interpreters::options_in_force() const {
  std::vector<std::string_view> keys;
  // A path counts only when the user gave it on the command line or in a file. One from another
  // origin, such as an editor or discovery, does not conflict with the options below.
  if (python_interpreter_path &&
      (python_interpreter_path->origin == ConfigOriginKind::CommandLine ||
       python_interpreter_path->origin == ConfigOriginKind::ConfigFile)) {
    keys.push_back("python-interpreter-path");
  }
  if (python_interpreter_find_command) keys.push_back("python-interpreter-find-command");
  if (fallback_python_interpreter_name) keys.push_back("fallback-python-interpreter-name");
  if (conda_environment) keys.push_back("conda-environment");
  if (skip_interpreter_query) keys.push_back("skip-interpreter-query");
  return keys;
}

void Interpreters::select_interpreter(PythonEnvironment &env,
                                      const std::optional<std::filesystem::path> &config_dir,
                                      std::vector<Error> &errors) {
  // Setting two options is reported but does not stop the selection: the order of rules in
  // `choose` still picks one, and the run goes on with it.
  if (std::vector<std::string_view> keys = options_in_force(); keys.size() >= 2) {
    std::string joined;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i != 0) joined += ", ";
      joined += keys[i];
    }
    errors.push_back(
        Error::format("Only one interpreter selection option can be set, but found: {}.", joined));
  }
  // Tested before any rule, so it wins even over a path from the command line. Nothing is looked
  // up or started, and unset values take the defaults.
  if (skip_interpreter_query) {
    env.fill_unset_from_fallback();
    return;
  }

  using Path = std::filesystem::path;
  // A lambda, so that each rule can return as soon as it applies and a failed lookup leaves only
  // the choice. All failures then meet in the one handler below.
  auto choose = [&]() -> Result<ConfigOrigin<Path>> {
    std::optional<ConfigOrigin<Path>> k;
    if (python_interpreter_path) {
      k = *python_interpreter_path;
    } else if (fallback_python_interpreter_name) {
      // A fallback name that is not found ends the choice here with an error; the rules further
      // down are not weighed.
      TORVANE_TRY(Path found, which(fallback_python_interpreter_name->value));
      k = ConfigOrigin<Path>{fallback_python_interpreter_name->origin, std::move(found)};
    }
    // Called only where `conda_environment` is known to be set. It pairs the origin with the
    // lookup, and `transpose_err` turns a failed lookup into a plain error.
    auto from_conda = [&](ConfigOriginKind origin) -> Result<ConfigOrigin<Path>> {
      return transpose_err(ConfigOrigin<Result<Path>>{
          origin, conda::find_interpreter_from_env(conda_environment->value)});
    };
    auto has = [](const auto &opt, ConfigOriginKind kind) { return opt && opt->origin == kind; };
    // The order of these tests is the precedence. With a path from a file and a conda environment
    // from the command line, this test fails and the next one picks conda.
    if (has(k, ConfigOriginKind::CommandLine)) return *k;
    if (has(conda_environment, ConfigOriginKind::CommandLine)) {
      return from_conda(ConfigOriginKind::CommandLine);
    }
    if (has(k, ConfigOriginKind::ConfigFile)) return *k;
    if (python_interpreter_find_command) {
      TORVANE_TRY(Path found, run_discovery_command(*python_interpreter_find_command, config_dir));
      return ConfigOrigin<Path>::auto_(std::move(found));
    }
    if (has(conda_environment, ConfigOriginKind::ConfigFile)) {
      return from_conda(ConfigOriginKind::ConfigFile);
    }
    // Command line and file were dealt with above, so a `k` still unused comes from a weaker
    // origin.
    if (k) return *k;
    if (conda_environment) return from_conda(conda_environment->origin);
    if (auto active = ActiveEnvironment::find()) return ConfigOrigin<Path>::auto_(*active);
    // Without a configuration directory there is no place to start the upward search, so the
    // system interpreter is next.
    if (config_dir) {
      if (auto project = find_project_interpreter(*config_dir)) {
        return ConfigOrigin<Path>::auto_(*project);
      }
    }
    if (auto system = get_default_interpreter()) return ConfigOrigin<Path>::auto_(*system);
    return Error(std::string(kNoInterpreter));
  };

  Result<ConfigOrigin<Path>> chosen = choose();
  if (!chosen.ok()) {
    env.fill_unset_from_fallback();
    errors.push_back(std::move(chosen).error().context("While finding Python interpreter"));
    return;
  }
  auto [queried, error] = PythonEnvironment::get_interpreter_env(chosen->value);
  // Merged even when the query also returned an error, so whatever it did answer is used. The
  // error is added last, after the path has been recorded.
  env.override_empty(queried);
  // `to_string` reports this stored path. It must come after the query, which still reads
  // `chosen`.
  python_interpreter_path = std::move(chosen).value();
  if (error) errors.push_back(std::move(*error));
}

std::string Interpreters::to_string() const {
  if (skip_interpreter_query) return "<interpreter query skipped>";
  if (!python_interpreter_path) return "<none found successfully>";
  const std::string path = path_display(python_interpreter_path->value);
  // `python_interpreter_path` holds the chosen path whatever rule found it, so the other options
  // are consulted to say where it came from.
  if (fallback_python_interpreter_name) {
    return fmt::format("interpreter at path {} (from `which {}`)", path,
                       fallback_python_interpreter_name->value);
  }
  if (python_interpreter_find_command) {
    return fmt::format("interpreter at path {} (from command `{}`)", path,
                       python_interpreter_find_command->to_string());
  }
  if (conda_environment) {
    return fmt::format("conda environment {} with interpreter at {}", conda_environment->value,
                       path);
  }
  return path;
}

} // namespace torvane
