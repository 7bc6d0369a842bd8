// `PythonEnvironment`: the Python version and platform a project is checked against and the
// directories where its installed packages and standard library live. A configuration may state
// some of these; the rest is learned by running the project's interpreter once with a small query
// script and reading the JSON it prints (`get_interpreter_env`). `override_empty` merges the
// answer under the configured values.
//
// The query cache: one process-wide map from interpreter path to its environment or its failure
// message, behind one mutex that is held while the interpreter runs, so an interpreter is run at
// most once per process (failures are cached too) and no two queries ever run at once. Entries are
// dropped only by `forget_interpreter_queries`, when `.pth` files change in an interpreter's
// site-packages.
//
// A broken interpreter never stops a run: every failure (cannot start, exits non-zero, prints
// garbage, hangs past the timeout) becomes a message, and the caller gets `fallback_environment`
// (linux, Python 3.13.0, no site packages) together with the error.

#pragma once

#include "python_model/python_platform.h"
#include "python_model/python_version.h"
#include "util/result.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane {

using PathList = std::vector<std::filesystem::path>;

struct PythonEnvironment {
  // Unset when neither configured nor queried.
  std::optional<PythonPlatform> python_platform;
  std::optional<PythonVersion> python_version;
  // The site-package directories the user stated; unset when not configured.
  std::optional<PathList> site_package_path;
  // What the interpreter reported, in its order.
  PathList interpreter_site_package_path;
  // The entries of `interpreter_site_package_path` that belong to editable installs.
  PathList interpreter_editable_path;
  PathList interpreter_stdlib_path;

  // linux, 3.13.0, an empty (set) site-package list, no interpreter lists.
  static PythonEnvironment fallback_environment();

  // Takes the other's platform, version and site-package list where this one has them unset,
  // and always replaces the three interpreter lists with the other's.
  void override_empty(const PythonEnvironment &other);
  // Fills the unset platform, version and site-package list from `fallback_environment`.
  void fill_unset_from_fallback();

  // "{python_platform: linux, python_version: 3.13.0, site_package_path: [..],
  // interpreter_site_package_path: [..], interpreter_stdlib_path: [..]}"
  std::string to_string() const;

  // The environment of the interpreter at `interpreter` (the path as given is the cache key).
  // On failure: `fallback_environment` and the error "Failed to query interpreter at {},
  // falling back to default Python environment settings\n{why}".
  static std::pair<PythonEnvironment, std::optional<Error>>
  get_interpreter_env(const std::filesystem::path &interpreter);

  friend bool operator==(const PythonEnvironment &, const PythonEnvironment &) = default;
};

// The script the interpreter runs (15 lines of Python that print one JSON object).
std::string_view interpreter_query_script();

// The entries of `site_package_path` whose canonical form is a project directory (or its `src`)
// that an editable install's direct-URL record points to. Fails only when `distribution_urls`
// is not an array.
Result<PathList> editable_paths_from_query(const std::filesystem::path &interpreter,
                                           const nlohmann::json &distribution_urls,
                                           const PathList &site_package_path);

// Drops every cached failure, and every cached environment whose interpreter site packages
// include one of `directories`; nothing happens for an empty list.
void forget_interpreter_queries(std::span<const std::filesystem::path> directories);

// How long one interpreter query may run before it is stopped (20 seconds by default).
std::chrono::milliseconds interpreter_query_timeout();
void set_interpreter_query_timeout(std::chrono::milliseconds timeout);

} // namespace torvane
