// `Interpreters`: how a configuration chooses the Python interpreter it queries: a path, an
// executable name looked up on PATH, a conda environment, a command that prints the path, or no
// query at all. With none of these the checker takes the active virtual or conda environment,
// then a virtual environment in the project's directories (.venv, venv, env, .pixi), then the
// system's python3 or python.
//
// `select_interpreter` runs once per configuration being completed. Its problems are not
// failures: they are added to the configuration's list, the environment keeps the defaults for
// unset values, and checking goes on.

#pragma once

#include "config/environment.h"
#include "config/origin.h"
#include "util/result.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvane {

// A program followed by its arguments; never empty, the program never the empty string.
struct InterpreterDiscoveryCommand {
  std::vector<std::string> args;
  // The strings joined by one space.
  std::string to_string() const;
  friend bool operator==(const InterpreterDiscoveryCommand &,
                         const InterpreterDiscoveryCommand &) = default;
};

struct Interpreters {
  std::optional<ConfigOrigin<std::filesystem::path>> python_interpreter_path;
  std::optional<ConfigOrigin<std::string>> fallback_python_interpreter_name;
  std::optional<InterpreterDiscoveryCommand> python_interpreter_find_command;
  std::optional<ConfigOrigin<std::string>> conda_environment;
  bool skip_interpreter_query = false;

  // Chooses and queries the interpreter, completing `env` and, on success,
  // `python_interpreter_path` (with the origin of the rule that chose it). `config_dir` is the
  // configuration's directory, if any. Problems are appended to `errors`.
  void select_interpreter(PythonEnvironment &env,
                          const std::optional<std::filesystem::path> &config_dir,
                          std::vector<Error> &errors);

  // The keys of the selection options in force, for the "Only one interpreter selection option
  // can be set" check.
  std::vector<std::string_view> options_in_force() const;

  // The interpreter of the first environment with one: .venv, venv or env (each a virtual
  // environment with `pyvenv.cfg`), or .pixi/envs/default/bin, from `start` up to the root.
  static std::optional<std::filesystem::path>
  find_project_interpreter(const std::filesystem::path &start);
  // The first of python3 and python on PATH whose query succeeds; looked for once per process.
  static std::optional<std::filesystem::path> get_default_interpreter();

  // "<interpreter query skipped>", "<none found successfully>", "interpreter at path {} (from
  // `which {}`)", ...
  std::string to_string() const;

  friend bool operator==(const Interpreters &, const Interpreters &) = default;
};

// The interpreter of the environment named by VIRTUAL_ENV (a virtual environment) or else
// CONDA_PREFIX.
struct ActiveEnvironment {
  static std::optional<std::filesystem::path> find();
};

namespace venv {
// `pyvenv.cfg` exists in the directory.
bool is_venv_root(const std::filesystem::path &dir);
// dir/bin/python when it is a regular file.
std::optional<std::filesystem::path> find_interpreter(const std::filesystem::path &dir);
} // namespace venv

namespace conda {
// prefix/bin/python, else prefix/bin/python3, when a regular file.
std::optional<std::filesystem::path> find(const std::filesystem::path &prefix);
// The interpreter of the environment whose prefix (from `conda info --envs --json`) ends with
// the name.
Result<std::filesystem::path> find_interpreter_from_env(std::string_view name);
} // namespace conda

// Looks an executable up the way a shell does: a name with a separator is taken relative to
// `relative_to` (or the current directory); otherwise each PATH entry in order (a leading "~"
// for the home directory, relative entries against `relative_to` when given).
Result<std::filesystem::path> which(std::string_view name,
                                    const std::optional<std::filesystem::path> &relative_to = {});

} // namespace torvane
