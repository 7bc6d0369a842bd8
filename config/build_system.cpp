/*
 * Converts the `build-system` table between TOML and `BuildSystem`, renders the variants as debug
 * text, and holds the process-wide slot for the function that opens a source database. Reading
 * takes the settings shared by both variants first and sets the remaining keys aside until `type`
 * has picked the variant that interprets them. The opener slot is shared state behind a lock:
 * `set_source_db_opener` has to fill it before `open_source_db` can do more than return an error.
 */
#include "config/build_system.h"

#include "config/config_base.h"
#include "ordered_containers/debug.h"
#include "util/lock.h"

#include <fmt/format.h>

namespace torvane {

namespace {

// Two items `a` and `b` give `["a", "b"]`; an empty list gives `[]`.
std::string debug_strings(const std::vector<std::string> &items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    out += debug_quoted(items[i]);
  }
  return out + "]";
}

// `expected` only words the error, so each caller can name what it wanted at that place.
Result<std::string> string_from(const TomlValue &value, std::string_view expected) {
  if (const std::string *s = value.as_string()) return *s;
  return toml_invalid_type(value, expected);
}

// The first item that is not a string fails the whole list; a caller never receives a partial one.
Result<std::vector<std::string>> strings_from(const TomlValue &value) {
  const TomlArray *items = value.as_array();
  if (items == nullptr) return toml_invalid_type(value, "a sequence");
  std::vector<std::string> out;
  for (const TomlValue &item : *items) {
    TORVANE_TRY(std::string text, string_from(item, "a string"));
    out.push_back(std::move(text));
  }
  return out;
}

Result<bool> bool_from(const TomlValue &value) {
  if (const bool *b = value.as_bool()) return *b;
  return toml_invalid_type(value, "a boolean");
}

} // namespace

std::string QormArgs::to_string() const {
  return fmt::format("isolation_dir: {}, extras: {}",
                     isolation_dir ? "Some(" + debug_quoted(*isolation_dir) + ")" : "None",
                     extras ? "Some(" + debug_strings(*extras) + ")" : "None");
}

std::string CustomQueryArgs::to_string() const {
  // A native path need not be valid UTF-8, so the quoting is told how to treat invalid bytes.
  return fmt::format(
      "command: {}, repo_root: {}", debug_strings(command),
      repo_root ? "Some(" + debug_quoted(repo_root->native(), InvalidUtf8::Escape) + ")" : "None");
}

std::string to_string(const BuildSystemArgs &args) {
  if (const auto *qorm = std::get_if<QormArgs>(&args)) return "Tolk(" + qorm->to_string() + ")";
  // The variant has two alternatives, so this one must be `CustomQueryArgs`; with a third added,
  // `std::get` would throw for it.
  return "Custom(" + std::get<CustomQueryArgs>(args).to_string() + ")";
}

Result<BuildSystem> build_system_from_toml(const TomlValue &value) {
  const TomlTable *table = value.as_table();
  if (table == nullptr) return toml_invalid_type(value, "struct BuildSystem");
  BuildSystem out;
  // Keys may come in any order, so `type` can follow the keys it gives meaning to. Holding them
  // here lets the variant be chosen first.
  TomlTable rest;
  for (const TomlEntry &entry : *table) {
    if (entry.key == "ignore-if-build-system-missing") {
      TORVANE_TRY(out.ignore_if_build_system_missing, bool_from(entry.value));
    } else if (entry.key == "search-path-prefix") {
      TORVANE_TRY(std::vector<std::string> paths, strings_from(entry.value));
      out.search_path_prefix.assign(paths.begin(), paths.end());
    } else if (entry.key == "catch-all-targets") {
      TORVANE_TRY(std::vector<std::string> targets, strings_from(entry.value));
      for (const std::string &t : targets) out.catch_all_targets.push_back(Target::from_string(t));
    } else if (entry.key == "catch-all-targets-only") {
      TORVANE_TRY(out.catch_all_targets_only, bool_from(entry.value));
    } else {
      rest.push_back(entry.key, entry.value);
    }
  }
  const TomlValue *type = rest.get("type");
  // Checked after the loop, so a table that lacks `type` and also has a non-boolean
  // `catch-all-targets-only` reports the boolean.
  if (type == nullptr) return Error("missing field `type`");
  TORVANE_TRY(std::string kind, string_from(*type, "variant identifier"));
  if (kind == "tolk") {
    QormArgs qorm;
    // Only the chosen variant's keys are looked up in `rest`; an `extras` key beside `type =
    // "custom"` is passed over without an error.
    if (const TomlValue *dir = rest.get("isolation-dir")) {
      TORVANE_TRY(qorm.isolation_dir, string_from(*dir, "a string"));
    }
    if (const TomlValue *extras = rest.get("extras")) {
      TORVANE_TRY(qorm.extras, strings_from(*extras));
    }
    out.args = std::move(qorm);
  } else if (kind == "custom") {
    CustomQueryArgs custom;
    const TomlValue *command = rest.get("command");
    if (command == nullptr) return Error("missing field `command`");
    TORVANE_TRY(custom.command, strings_from(*command));
    // Upholds the rule that `command` is never empty. `extras = []`, by contrast, is accepted and
    // stays distinct from a missing key.
    if (custom.command.empty()) return Error("Cannot produce a Vec1 with a length of zero.");
    if (const TomlValue *root = rest.get("repo-root")) {
      TORVANE_TRY(std::string text, string_from(*root, "a string"));
      custom.repo_root = std::filesystem::path(text);
    }
    out.args = std::move(custom);
  } else {
    return Error(unknown_variant(kind, std::array<std::string_view, 2>{"tolk", "custom"}));
  }
  return out;
}

TomlTable build_system_to_toml(const BuildSystem &build_system) {
  TomlTable out;
  if (const auto *qorm = std::get_if<QormArgs>(&build_system.args)) {
    out.push_back("type", TomlValue("tolk"));
    if (qorm->isolation_dir) out.push_back("isolation-dir", TomlValue(*qorm->isolation_dir));
    // Tests presence, not size: an empty `extras` is written as an empty array, so reading it back
    // does not turn it into an unset one.
    if (qorm->extras) {
      TomlArray extras(qorm->extras->begin(), qorm->extras->end());
      out.push_back("extras", TomlValue(std::move(extras)));
    }
  } else {
    const auto &custom = std::get<CustomQueryArgs>(build_system.args);
    out.push_back("type", TomlValue("custom"));
    TomlArray command(custom.command.begin(), custom.command.end());
    out.push_back("command", TomlValue(std::move(command)));
    if (custom.repo_root) out.push_back("repo-root", TomlValue(custom.repo_root->native()));
  }
  out.push_back("ignore-if-build-system-missing",
                TomlValue(build_system.ignore_if_build_system_missing));
  TomlArray prefix;
  for (const auto &p : build_system.search_path_prefix) prefix.emplace_back(p.native());
  out.push_back("search-path-prefix", TomlValue(std::move(prefix)));
  TomlArray targets;
  for (const Target t : build_system.catch_all_targets) targets.emplace_back(t.as_str());
  out.push_back("catch-all-targets", TomlValue(std::move(targets)));
  out.push_back("catch-all-targets-only", TomlValue(build_system.catch_all_targets_only));
  return out;
}

namespace {
// A function-local static is built on first use, so the slot exists even for a caller running
// during static initialisation. It starts with an empty function.
RwLock<SourceDbOpener> &opener() {
  static RwLock<SourceDbOpener> installed;
  return installed;
}
} // namespace

void set_source_db_opener(SourceDbOpener fn) { *opener().write() = std::move(fn); }

Result<std::optional<std::shared_ptr<const SourceDatabase>>>
open_source_db(BuildSystem &build_system, const std::filesystem::path &config_dir) {
  // Copies the function out so that the lock is not held during the call, and a replacement
  // installed meanwhile cannot destroy the one running.
  SourceDbOpener fn = *opener().read();
  if (!fn) return Error("no build-system integration is available to open the source database");
  return fn(build_system, config_dir);
}

} // namespace torvane
