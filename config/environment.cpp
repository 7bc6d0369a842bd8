/*
 * Turns an interpreter path into a `PythonEnvironment` by running a query script, decoding the
 * JSON it prints and caching the outcome. Control enters at `get_interpreter_env`, which locks the
 * cache and on a miss takes a kept answer or calls `run_query`. That passes stdout through
 * `parse_query_output`, then picks out the editable installs with `editable_paths_from_query`.
 * Errors travel up as `Result` values until `get_interpreter_env` stores them as text and pairs
 * them with the fallback environment. The cache and the query timeout are process-wide state.
 */
#include "config/environment.h"

#include "config/internal/text.h"
#include "config/interpreter_cache.h"
#include "config/process.h"
#include "graph/upward_search.h"
#include "ordered_containers/small_map.h"
#include "util/lock.h"
#include "util/log.h"
#include "util/path.h"
#include "util/stdlib_paths.h"
#include "util/value_description.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <set>
#include <variant>

namespace torvane {

// ---------------------------------------------------------------------------------------------
// The record

PythonEnvironment PythonEnvironment::fallback_environment() {
  PythonEnvironment env;
  env.python_platform = PythonPlatform::new_("linux");
  env.python_version = PythonVersion(3, 13, 0);
  // Set but empty, not unset: `get_full_project_excludes` checks that this list has a value and
  // then walks it.
  env.site_package_path = PathList{};
  return env;
}

// Unset and empty differ here: a configured empty site-package list counts as set and stays. With
// version 3.11 configured and 3.13 in `other`, 3.11 stays while the interpreter lists still come
// from `other`.
void PythonEnvironment::override_empty(const PythonEnvironment &other) {
  if (!python_platform) python_platform = other.python_platform;
  if (!python_version) python_version = other.python_version;
  if (!site_package_path) site_package_path = other.site_package_path;
  interpreter_site_package_path = other.interpreter_site_package_path;
  interpreter_editable_path = other.interpreter_editable_path;
  interpreter_stdlib_path = other.interpreter_stdlib_path;
}

// Leaves the interpreter lists as they are, so it can run whether or not an interpreter has
// answered.
void PythonEnvironment::fill_unset_from_fallback() {
  const PythonEnvironment fallback = fallback_environment();
  if (!python_platform) python_platform = fallback.python_platform;
  if (!python_version) python_version = fallback.python_version;
  if (!site_package_path) site_package_path = fallback.site_package_path;
}

// An unset site-package list prints as `[]`, just like an empty one, and the editable list is left
// out, so two unequal environments can print the same text.
std::string PythonEnvironment::to_string() const {
  return fmt::format("{{python_platform: {}, python_version: {}, site_package_path: [{}], "
                     "interpreter_site_package_path: [{}], interpreter_stdlib_path: [{}]}}",
                     python_platform ? python_platform->to_string() : std::string("None"),
                     python_version ? fmt::format("{}", *python_version) : std::string("None"),
                     site_package_path ? path_list_display(*site_package_path) : std::string(),
                     path_list_display(interpreter_site_package_path),
                     path_list_display(interpreter_stdlib_path));
}

// ---------------------------------------------------------------------------------------------
// The query script and its reply

std::string_view interpreter_query_script() {
  // `read_text` gives None for a distribution without `direct_url.json`; `or 'null'` turns that
  // into JSON null, which the `isinstance` check then skips. Unreadable or malformed records are
  // skipped too, so one broken package doesn't fail the query. The site list is `sys.path` without
  // the empty entry, zip archives, `lib-dynload` and the standard library. The keys printed must
  // match `kQueryFields`.
  static constexpr std::string_view kScript =
      "import importlib.metadata, json, sys, sysconfig\n"
      "platform = sys.platform\n"
      "v = sys.version_info\n"
      "version = '{}.{}.{}'.format(v.major, v.minor, v.micro)\n"
      "stdlib_paths = [p for p in [sysconfig.get_path('stdlib')] if p is not None]\n"
      "site_package_path = [p for p in sys.path if p != '' and '.zip' not in p and not "
      "p.endswith('/lib-dynload') and p not in stdlib_paths]\n"
      "distribution_urls = []\n"
      "for distribution in importlib.metadata.distributions():\n"
      "    try:\n"
      "        distribution_url = json.loads(distribution.read_text('direct_url.json') or "
      "'null')\n"
      "    except (OSError, UnicodeError, json.JSONDecodeError):\n"
      "        continue\n"
      "    if isinstance(distribution_url, dict):\n"
      "        distribution_urls.append(distribution_url)\n"
      "print(json.dumps({'python_platform': platform, 'python_version': version, "
      "'site_package_path': site_package_path, 'stdlib_paths': stdlib_paths, "
      "'distribution_urls': distribution_urls}))\n";
  return kScript;
}

namespace {

// The decoded reply before it is judged complete. The optionals let `run_query` tell a missing or
// null field from a present one and name it in its error; the other two fields simply default to
// empty.
struct QueryOutput {
  std::optional<PythonPlatform> python_platform;
  std::optional<PythonVersion> python_version;
  std::optional<PathList> site_package_path;
  PathList stdlib_paths;
  // A reply without the key has no editable installs.
  nlohmann::json distribution_urls = nlohmann::json::array();
};

// The order is part of the format: a position here is the case number in `read_query_field` and
// the element index of an array reply. Reordering one means reordering the other.
constexpr std::array<std::string_view, 5> kQueryFields = {
    "python_platform", "python_version", "site_package_path", "stdlib_paths", "distribution_urls"};

// Stops at the first element that is not a string, so one bad entry rejects the whole list. An
// empty array is a valid, empty list.
Result<PathList> paths_from_json(const nlohmann::json &value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  PathList out;
  for (const nlohmann::json &item : value) {
    if (!item.is_string()) return invalid_type(item, "path string");
    out.emplace_back(item.get<std::string>());
  }
  return out;
}

// Null becomes an unset list, which `run_query` later reports as an error, while `[]` becomes a
// set, empty one.
Result<std::optional<PathList>> optional_paths_from_json(const nlohmann::json &value) {
  if (value.is_null()) return std::optional<PathList>();
  TORVANE_TRY(PathList paths, paths_from_json(value));
  return std::optional<PathList>(std::move(paths));
}

// One field of the reply by its position in `kQueryFields`.
Status read_query_field(QueryOutput &out, size_t field, const nlohmann::json &value) {
  switch (field) {
  case 0: {
    TORVANE_TRY(out.python_platform, optional_python_platform_from_json(value));
    return Ok{};
  }
  case 1: {
    TORVANE_TRY(out.python_version, optional_python_version_from_json(value));
    return Ok{};
  }
  case 2: {
    TORVANE_TRY(out.site_package_path, optional_paths_from_json(value));
    return Ok{};
  }
  case 3: {
    TORVANE_TRY(out.stdlib_paths, paths_from_json(value));
    return Ok{};
  }
  default:
    // Taken as is, whatever its JSON type; `editable_paths_from_query` checks the shape.
    out.distribution_urls = value;
    return Ok{};
  }
}

// The reply: one JSON object (or an array of the five values in order), nothing but white space
// after it, no field given twice.
Result<QueryOutput> parse_query_output(std::string_view text) {
  std::optional<std::string> duplicate;
  // One set of seen keys for each object still open, so the keys of nested objects are not mixed
  // with those of the outer one.
  std::vector<std::set<std::string>> keys;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json &parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) keys.emplace_back();
    if (event == E::object_end && !keys.empty()) keys.pop_back();
    // The parser would silently keep the last of two equal keys, so repeats have to be caught
    // while parsing. Depth 1 means a key directly in the outermost object; a repeated `url` inside
    // a distribution record is ignored. Only the first repeat is remembered.
    if (event == E::key && depth == 1 && !keys.empty() && !duplicate) {
      const std::string &key = parsed.get_ref<const std::string &>();
      const bool known =
          std::find(kQueryFields.begin(), kQueryFields.end(), key) != kQueryFields.end();
      if (known && !keys.back().insert(key).second) duplicate = key;
    }
    // Keeps every value: returning false would drop it from the document.
    return true;
  };
  // Without exceptions a syntax error yields a discarded value, and so does trailing text after
  // the document.
  nlohmann::json doc = nlohmann::json::parse(text, callback, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    // Parse again with exceptions to get the reader's own description of the fault.
    try {
      [[maybe_unused]] auto reparsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception &e) {
      std::string what = e.what();
      if (const size_t close = what.find("] ");
          what.starts_with("[json.") && close != std::string::npos) {
        what = what.substr(close + 2);
      }
      return Error(what);
    }
    return Error("invalid JSON");
  }
  if (duplicate) return Error::format("duplicate field `{}`", *duplicate);
  QueryOutput out;
  if (doc.is_array()) {
    // The last two fields may be left off. With three elements, fields 0 to 2 are read, and
    // `stdlib_paths` and `distribution_urls` keep their empty defaults.
    if (doc.size() < 3 || doc.size() > 5) {
      return Error::format("invalid length {}, expected struct QueryOutput with 5 elements",
                           doc.size());
    }
    for (size_t i = 0; i < doc.size(); ++i)
      TORVANE_RETURN_IF_ERROR(read_query_field(out, i, doc[i]));
    return out;
  }
  if (!doc.is_object()) return invalid_type(doc, "struct QueryOutput");
  // Unknown keys match nothing and are ignored. Missing keys are no error here; `run_query` checks
  // the three it requires.
  for (const auto &[key, value] : doc.items()) {
    for (size_t i = 0; i < kQueryFields.size(); ++i) {
      if (kQueryFields[i] == key) TORVANE_RETURN_IF_ERROR(read_query_field(out, i, value));
    }
  }
  return out;
}

// --- file URLs ---------------------------------------------------------------------------------

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a URL the way a `file:` URL names one: a path beginning with "/", no host
// or the host localhost, percent escapes decoded. Nothing for anything else.
std::optional<std::filesystem::path> url_to_file_path(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, colon);
  // The cast matters: passing a negative `char` to the `<cctype>` functions is undefined
  // behaviour.
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (const char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  std::string_view rest = url.substr(colon + 1);
  // Query and fragment are cut before decoding, so an escaped `%3F` or `%23` stays part of the
  // path.
  if (const size_t end = rest.find_first_of("?#"); end != std::string_view::npos) {
    rest = rest.substr(0, end);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    // Must come before the `substr` below, which would throw when there is no slash.
    if (slash == std::string_view::npos) return std::nullopt;
    rest = rest.substr(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  std::string decoded;
  for (size_t i = 0; i < rest.size(); ++i) {
    // `%41` becomes `A` (4 * 16 + 1 = 65). An escape that is cut short or not hex, such as `%zz`,
    // is copied unchanged.
    if (rest[i] == '%' && i + 2 < rest.size()) {
      const int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        decoded += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    decoded += rest[i];
  }
  // `%00` decodes to a NUL, which would cut the path short in C calls such as `realpath`.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(std::move(decoded));
}

// Resolves symlinks and `..` through the file system, so a path that doesn't exist gives nothing.
std::optional<std::string> canonical_text(const std::filesystem::path &path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

} // namespace

// Both sides are compared in canonical form, so a symlinked checkout still matches. Malformed
// records are skipped rather than reported.
Result<PathList> editable_paths_from_query(const std::filesystem::path &interpreter,
                                           const nlohmann::json &distribution_urls,
                                           const PathList &site_package_path) {
  if (!distribution_urls.is_array()) {
    return Error::format("Expected `distribution_urls` from Python interpreter (`{}`) query to be "
                         "an array",
                         path_display(interpreter));
  }
  std::set<std::string> editable_dirs;
  static const nlohmann::json::json_pointer kEditable("/dir_info/editable");
  for (const nlohmann::json &record : distribution_urls) {
    if (!record.is_object() && !record.is_array()) continue;
    // `contains` goes first because `at` throws on a missing pointer. Only a JSON `true` counts,
    // not 1 or the string "true".
    if (!record.contains(kEditable) || record.at(kEditable) != nlohmann::json(true)) continue;
    if (!record.is_object()) continue;
    auto url = record.find("url");
    if (url == record.end() || !url->is_string()) continue;
    std::optional<std::filesystem::path> project =
        url_to_file_path(url->get_ref<const std::string &>());
    if (!project) continue;
    // Packages may sit in the project root or under `src`, and either can be what `sys.path`
    // lists. A candidate that doesn't exist drops out in `canonical_text`.
    for (const std::filesystem::path &candidate : {*project, *project / "src"}) {
      if (auto resolved = canonical_text(candidate)) editable_dirs.insert(*resolved);
    }
  }
  PathList out;
  for (const std::filesystem::path &entry : site_package_path) {
    auto resolved = canonical_text(entry);
    // Keeps the interpreter's own spelling and order, not the resolved path, since
    // `get_full_project_excludes` compares these entries with `interpreter_site_package_path`.
    if (resolved && editable_dirs.contains(*resolved)) out.push_back(entry);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The query and its cache

namespace {

// A cached answer: the environment, or the failure message in its final wording.
using CachedQuery = std::variant<PythonEnvironment, std::string>;

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
Mutex<SmallMap<PathKey, CachedQuery>> &query_cache() {
  static Mutex<SmallMap<PathKey, CachedQuery>> cache;
  return cache;
}

// In milliseconds. Relaxed ordering is enough because no other data is published along with the
// number.
std::atomic<int64_t> g_query_timeout_ms{20000};

using config_internal::valid_utf8;

// Returns the bare reason for a failure; `get_interpreter_env` adds which interpreter failed and
// that defaults are used.
Result<PythonEnvironment> run_query(const std::filesystem::path &interpreter) {
  ProcessOptions options;
  options.timeout = interpreter_query_timeout();
  auto ran = run_process(interpreter, {"-c", std::string(interpreter_query_script())}, options);
  if (!ran.ok()) return std::move(ran).error();
  const ProcessOutput &out = *ran;
  // The timeout is tested before the output and exit status, so a stopped process is reported as
  // such.
  if (out.timed_out) {
    return Error::format("Python interpreter `{}` did not answer within {} ms and was stopped; "
                         "check that it starts without waiting for input",
                         path_display(interpreter), options.timeout.count());
  }
  // Checked before the exit status because the failure message below quotes stdout. Bad stderr is
  // merely replaced by a placeholder, as it is used for nothing but that message.
  if (!valid_utf8(out.stdout_bytes)) {
    return Error::format(
        "while parsing Python interpreter (`{}`) stdout for environment configuration",
        path_display(interpreter));
  }
  if (!out.success()) {
    const std::string err = valid_utf8(out.stderr_bytes)
                                ? out.stderr_bytes
                                : std::string("<standard error is not valid UTF-8>");
    return Error::format(
        "Unable to query interpreter {} for environment info:\nSTDOUT: {}\nSTDERR: {}",
        path_display(interpreter), out.stdout_bytes, err);
  }
  TORVANE_TRY(QueryOutput reply, parse_query_output(out.stdout_bytes));
  if (!reply.python_platform) {
    return Error("Expected `python_platform` from Python interpreter query to be non-empty");
  }
  if (!reply.python_version) {
    return Error("Expected `python_version` from Python interpreter query to be non-empty");
  }
  if (!reply.site_package_path) {
    return Error("Expected `site_package_path` from Python interpreter query to be non-empty");
  }
  TORVANE_TRY(PathList editable, editable_paths_from_query(interpreter, reply.distribution_urls,
                                                           *reply.site_package_path));
  // Runs only once every check has passed, and before `reply.stdlib_paths` is moved from below.
  register_stdlib_paths(reply.stdlib_paths);
  PythonEnvironment env;
  env.python_platform = std::move(reply.python_platform);
  env.python_version = reply.python_version;
  // This field is for directories the user stated, so the reported ones go to
  // `interpreter_site_package_path` instead. The empty list still fills an unset one in
  // `override_empty`.
  env.site_package_path = PathList{};
  env.interpreter_site_package_path = std::move(*reply.site_package_path);
  env.interpreter_editable_path = std::move(editable);
  env.interpreter_stdlib_path = std::move(reply.stdlib_paths);
  return env;
}

} // namespace

std::chrono::milliseconds interpreter_query_timeout() {
  return std::chrono::milliseconds(g_query_timeout_ms.load(std::memory_order_relaxed));
}

// Applies to queries started afterwards; answers and timeouts already cached stay.
void set_interpreter_query_timeout(std::chrono::milliseconds timeout) {
  g_query_timeout_ms.store(timeout.count(), std::memory_order_relaxed);
}

std::pair<PythonEnvironment, std::optional<Error>>
PythonEnvironment::get_interpreter_env(const std::filesystem::path &interpreter) {
  // Held while the interpreter runs: queries never run twice for one interpreter, nor at once.
  auto cache = query_cache().lock();
  // Points into the map, so it is used only under the lock and is looked up again after the insert
  // below.
  const CachedQuery *cached = cache->get(PathKey{interpreter});
  if (cached == nullptr) {
    // Inside the miss branch, so the warning isn't repeated for cached answers.
    if (const char *pythonpath = std::getenv("PYTHONPATH"); pythonpath && valid_utf8(pythonpath)) {
      TORVANE_LOG_WARN("PYTHONPATH environment variable is set to `{}`. Checks in other "
                       "environments may not include these paths.",
                       pythonpath);
    }
    // An answer kept by an earlier run whose interpreter facts still hold spares the run.
    std::optional<PythonEnvironment> kept = load_kept_interpreter_env(interpreter);
    Result<PythonEnvironment> queried =
        kept ? Result<PythonEnvironment>(std::move(*kept)) : run_query(interpreter);
    // `kept` still has a value after the move, which only emptied its contents. `run_query` was
    // skipped on this path, so the standard library paths must be registered here.
    if (kept) {
      register_stdlib_paths(queried->interpreter_stdlib_path);
    } else if (queried.ok()) {
      // Only fresh successes are kept; a failure goes no further than the in-process cache.
      keep_interpreter_env(interpreter, *queried);
    }
    if (queried.ok()) {
      cache->insert(PathKey{interpreter}, CachedQuery(std::move(queried).value()));
    } else {
      // The final wording is stored, so every later call for this interpreter returns the same
      // message without running it again.
      cache->insert(PathKey{interpreter},
                    CachedQuery(fmt::format("Failed to query interpreter at {}, falling back to "
                                            "default Python environment settings\n{}",
                                            path_display(interpreter), queried.error().message())));
    }
    cached = cache->get(PathKey{interpreter});
  }
  // The result is copied out of the map before the lock is released on return, so callers hold
  // nothing that points into the cache.
  if (const auto *env = std::get_if<PythonEnvironment>(cached)) return {*env, std::nullopt};
  return {fallback_environment(), Error(std::get<std::string>(*cached))};
}

// Builds a new map of the entries to keep and swaps it in at the end. Taking the lock means
// waiting for a running query to finish.
void forget_interpreter_queries(std::span<const std::filesystem::path> directories) {
  if (directories.empty()) return;
  auto cache = query_cache().lock();
  SmallMap<PathKey, CachedQuery> kept;
  for (auto &[key, value] : *cache) {
    const auto *env = std::get_if<PythonEnvironment>(&value);
    // A failure has no directories to compare, so it is dropped on any change and the interpreter
    // gets another try.
    if (env == nullptr) continue;
    bool stale = false;
    for (const std::filesystem::path &site : env->interpreter_site_package_path) {
      for (const std::filesystem::path &dir : directories) {
        stale = stale || paths_equal(site.native(), dir.native());
      }
    }
    if (!stale) {
      kept.insert(key, value);
    } else {
      // The kept answer has to go as well, or the next `get_interpreter_env` could load it instead
      // of running the interpreter.
      forget_kept_interpreter_env(key.path);
    }
  }
  *cache = std::move(kept);
}

} // namespace torvane
