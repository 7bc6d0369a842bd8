/*
 * Resolves a chain of `extends` keys into a single ConfigFile. Each file is read twice over, as a
 * raw table that records which keys it set and as a parsed config whose paths can be rebased;
 * copy_set_values then brings the rebased values back into the raw table. Layers are collected
 * from the starting file outwards and merged from the farthest ancestor back, so the nearer file
 * wins. Paths must be rebased before merging, because a merged table no longer tells which
 * directory a value came from.
 */
#include "config/extends.h"

#include "config/config_file_io.h"
#include "config/error_io.h"
#include "config/process.h"
#include "util/check.h"
#include "util/fs.h"
#include "util/path.h"

#include <fmt/format.h>

#include <climits>
#include <cstdlib>

namespace torvane {

namespace {

// Top-level spellings that stand for one canonical key; mapped before layers are merged so that a
// parent's `python_version` and a child's `python-version` are the same key.
constexpr std::pair<std::string_view, std::string_view> kKeyAliases[] = {
    {"project_includes", "project-includes"},
    {"project_excludes", "project-excludes"},
    {"search_path", "search-path"},
    {"sub_config", "sub-config"},
    {"python_platform", "python-platform"},
    {"python_version", "python-version"},
    {"site-package-path", "site-packages-path"},
    {"site_package_path", "site-packages-path"},
    {"stdlib_paths", "interpreter-stdlib-path"},
    {"python_interpreter", "python-interpreter-path"},
    {"python-interpreter", "python-interpreter-path"},
    {"replace_imports_with_any", "replace-imports-with-any"},
    {"untyped_def_behavior", "untyped-def-behavior"},
    {"ignore_errors_in_generated_code", "ignore-errors-in-generated-code"},
};

// Keys in canonical spelling; a later key of the same canonical name replaces the earlier one in
// the earlier one's place.
TomlTable canonical_keys(TomlTable raw) {
  TomlTable out;
  out.position = raw.position;
  for (TomlEntry &entry : raw.entries_mut()) {
    for (const auto &[alias, canonical] : kKeyAliases) {
      if (entry.key == alias) {
        entry.key = std::string(canonical);
        break;
      }
    }
    out.insert(std::move(entry.key), std::move(entry.value));
  }
  return out;
}

// Resolves symlinks and dot segments, so two spellings of one file compare equal in the cycle
// check. realpath also fails for a file that does not exist, and that becomes the returned error.
Result<std::filesystem::path> canonicalize(const std::filesystem::path &path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return Error(os_error_text(errno));
  return std::filesystem::path(resolved);
}

} // namespace

// Returns the raw table and the parsed config of the same text. For pyproject.toml the layer is
// the `[tool.torvane]` section alone, so other tools' tables never enter the merge, and a missing
// section is an error.
Result<ConfigLayer> read_config_layer(const std::filesystem::path &path) {
  TORVANE_TRY(std::string text, read_to_string(path, ReadLimit::Small));
  auto parsed = parse_toml_document(text);
  if (auto *error = std::get_if<TomlSyntaxError>(&parsed)) {
    return Error(toml_error_text(text, error->position, error->message));
  }
  TomlTable document = std::get<TomlTable>(std::move(parsed));
  if (path.filename() == "pyproject.toml") {
    TORVANE_TRY(PyProjectConfig project, parse_pyproject_toml(text));
    if (!project.config) {
      return Error::format("`{}` has no `[tool.torvane]` section", path_display(path));
    }
    const TomlValue *table = document.get("tool")->as_table()->get("torvane");
    TORVANE_CHECK(table && table->is_table(),
                  "`parse_pyproject_toml` found a `[tool.torvane]` table");
    return ConfigLayer{*table->as_table(), std::move(*project.config)};
  }
  TORVANE_TRY(ConfigFile config, parse_config(text));
  return ConfigLayer{std::move(document), std::move(config)};
}

// Walks the keys of the target, so a key found only in the source is never added. With target {a}
// and source {a, b}, the result still has only a. Nested tables are treated the same way; any
// other value, arrays included, is replaced whole.
void copy_set_values(TomlTable &target, const TomlTable &source) {
  for (TomlEntry &entry : target.entries_mut()) {
    const TomlValue *from = source.get(entry.key);
    if (from == nullptr) continue;
    TomlTable *into = entry.value.as_table_mut();
    if (into != nullptr && from->is_table()) {
      copy_set_values(*into, *from->as_table());
    } else {
      entry.value = *from;
    }
  }
}

namespace {

// The layer wins over what has accumulated. Merging {t: {y: 3}} into {t: {x: 1, y: 2}} gives {t:
// {x: 1, y: 3}}.
void merge_tables(TomlTable &accumulated, TomlTable layer, bool top_level) {
  for (TomlEntry &entry : layer.entries_mut()) {
    TomlValue *present = accumulated.get_mut(entry.key);
    if (present != nullptr && present->is_table() && entry.value.is_table()) {
      // Error kinds are related, so merging by key is not enough: an ancestor's
      // `bad-override-param-name` would hide a nearer file's `bad-override`. Only the top-level
      // table gets this treatment; recursion passes false.
      if (top_level && entry.key == "errors") {
        auto base = error_display_config_from_toml_value(*present);
        auto over = error_display_config_from_toml_value(entry.value);
        TORVANE_CHECK(base.ok() && over.ok(), "`read_config_layer` validates `[errors]`");
        base->merge_user_overrides(*over);
        *present = TomlValue(to_toml_value_table(*base));
      } else {
        merge_tables(*present->as_table_mut(), std::move(*entry.value.as_table_mut()), false);
      }
      continue;
    }
    // Reached when the key is new or either side is not a table. Arrays are therefore replaced,
    // not joined.
    accumulated.insert(std::move(entry.key), std::move(entry.value));
  }
}

} // namespace

void merge_config_layer(TomlTable &accumulated, TomlTable layer) {
  merge_tables(accumulated, std::move(layer), true);
}

// Without `extends` the given config comes back unchanged. Otherwise it serves only for that test,
// and its file is read again from `config_path` as the first layer. `extended_paths` receives the
// ancestors in chain order, without `config_path` itself.
Result<ConfigFile> with_extends(const std::filesystem::path &config_path, ConfigFile config,
                                std::vector<std::filesystem::path> &extended_paths) {
  if (!config.extends) return config;
  std::vector<std::pair<std::filesystem::path, TomlTable>> layers;
  std::filesystem::path current = config_path;
  while (true) {
    auto canonical = canonicalize(current);
    if (!canonical.ok()) {
      return std::move(canonical).error().context(
          fmt::format("While resolving `extends` path `{}`", path_display(current)));
    }
    // Without this check a chain such as a -> b -> a would loop forever. The third step finds a
    // among the layers and reports all three names.
    for (const auto &layer : layers) {
      if (!paths_equal(layer.first.native(), canonical->native())) continue;
      std::string chain;
      for (const auto &l : layers) {
        if (!chain.empty()) chain += " -> ";
        chain += path_display(l.first);
      }
      return Error::format("Cycle in `extends`: {} -> {}", chain, path_display(*canonical));
    }
    const std::string loading =
        fmt::format("While loading extended config `{}`", path_display(current));
    auto layer = read_config_layer(current);
    if (!layer.ok()) return std::move(layer).error().context(loading);
    TomlTable raw = canonical_keys(std::move(layer->raw));
    ConfigFile &parsed = layer->parsed;
    // Taken from the path as followed, not the canonical one, so a symlinked config resolves its
    // relative paths beside the link.
    const std::filesystem::path dir = current.parent_path();
    TORVANE_CHECK(!dir.empty(), "a readable config file has a parent directory");
    parsed.rewrite_with_path_to_config(dir);
    if (parsed.build_system) {
      for (auto &prefix : parsed.build_system->search_path_prefix)
        prefix = absolutize_from(prefix, dir);
    }
    auto written = to_toml_table(parsed);
    if (!written.ok()) return std::move(written).error().context(loading);
    // Filling in only the keys this file set keeps defaults in `parsed` from overriding an
    // ancestor's value.
    copy_set_values(raw, *written);

    std::optional<std::filesystem::path> next;
    // An absolute `extends` replaces `dir` under the path operator. The value must be read before
    // `raw` is moved into `layers`.
    if (const TomlValue *extends = raw.get("extends"); extends && extends->is_string()) {
      next = absolutize(dir / *extends->as_string());
    }
    layers.emplace_back(std::move(*canonical), std::move(raw));
    if (!next) break;
    // Recorded before the file is read, so the path is listed even if loading it then fails.
    extended_paths.push_back(*next);
    current = std::move(*next);
  }
  TomlTable merged;
  // For c extending b extending a, the layers are c, b, a and are merged as a, b, c.
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    merge_config_layer(merged, std::move(it->second));
  }
  auto read = config_file_from_table(TomlValue(std::move(merged)), std::nullopt);
  if (!read.ok())
    return std::move(read).error().context("While merging the configs in the `extends` chain");
  return read;
}

} // namespace torvane
