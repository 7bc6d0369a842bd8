// The interpreter answers kept between runs: a run whose interpreter is unchanged reads the
// environment from a small file instead of starting the interpreter (most of the start-up of a
// small project).
//
// One JSON file per interpreter under the user's cache directory (`$XDG_CACHE_HOME/torvane`,
// else `~/.cache/torvane`), in `interpreters/`. An entry holds what it was computed from and is
// used only while all of it still holds:
// - the interpreter as given, its canonical path, and the size and modification time of the
//   file it names; the `pyvenv.cfg` beside it or one level up (a virtual environment's
//   settings);
// - the environment variables that change the interpreter's module path, and the working
//   directory when `PYTHONPATH` (which may hold relative entries) is set;
// - the text of the query script;
// - the modification times of the site-package and standard-library directories the answer
//   lists and of the `.pth` files in them (an install or an uninstall changes them).
// Only successful answers are kept. An interpreter that is a script (`#!`) is not kept: which
// interpreter it starts depends on files and settings it alone reads. The exception is a pyenv
// shim (`export PYENV_ROOT="..."` and `exec "<pyenv>" exec "$program"`), whose choice is read
// from places the key can name: `PYENV_VERSION`, `PYENV_DIR`, `PYENV_HOOK_PATH` and `PATH`, the
// nearest `.python-version` above `PYENV_DIR` and above the working directory, the root's
// `version` file, its `versions/`, `pyenv.d/` and `plugins/` directories, and the `pyenv`
// program; a shim has one entry per nearest local version file.
// A missing, unreadable, corrupt or stale entry is ignored and replaced; a cache directory that
// cannot be written is left alone. Neither ever fails a run. Entries are replaced by an atomic
// rename, so two runs writing at once leave one whole entry.

#pragma once

#include "config/environment.h"

#include <filesystem>
#include <optional>

namespace torvane {

// `interpreters/` in the user's cache directory; none without `XDG_CACHE_HOME` (absolute) or
// `HOME`.
std::optional<std::filesystem::path> interpreter_cache_directory();

// The kept environment of `interpreter` when its entry is there and still holds.
std::optional<PythonEnvironment>
load_kept_interpreter_env(const std::filesystem::path &interpreter);

// Keeps `env`, the answer `interpreter` just gave, replacing the file atomically. Does nothing
// where the interpreter is a script or the directory cannot be written.
void keep_interpreter_env(const std::filesystem::path &interpreter, const PythonEnvironment &env);

// Removes the kept entry of `interpreter`, if any.
void forget_kept_interpreter_env(const std::filesystem::path &interpreter);

// For tests: keep the answers of script interpreters too (fake interpreters are scripts).
void set_keep_script_interpreters(bool keep);

} // namespace torvane
