/*
 * Turns the JSON description of a Bazel target into a plan: the parsed configuration, the ordered
 * search roots and a source database that maps module names to files. The JSON is first read into
 * plain structs, and plan_bazel_check then validates the overlays, check roots and search path
 * before any module name is derived. Each file has a logical path, which begins with a workspace
 * or repository name and decides the module name, and a physical path, which says where the file
 * is read. Several files may provide one module, so candidates are ranked and sorted once, and
 * lookups rely on that order. The first failure ends the work and is returned as an error with the
 * target or path concerned.
 */
#include "build_system/bazel_check_db.h"

#include "build_system/internal/json_tree.h"
#include "config/error_io.h"
#include "ordered_containers/small_set.h"
#include "util/path.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane {

using build_system_internal::bool_of;
using build_system_internal::Fields;
using build_system_internal::JsonNode;
using build_system_internal::optional_string_of;
using build_system_internal::string_of;
using build_system_internal::strings_of;

namespace {

// --- Reading -----------------------------------------------------------------------------------

Result<const JsonNode *> record(const JsonNode &node, std::string_view name) {
  // The pointer returned is the address of the argument, so it is good only while the parsed
  // document lives. The name serves the error message alone.
  if (!node.is_object()) {
    return build_system_internal::invalid_type(node, fmt::format("struct {}", name));
  }
  return &node;
}

Result<std::string> required_string(const Fields &f, std::string_view key) {
  // The node is dereferenced without a null check, so a missing key has to fail here, in
  // `require`.
  TORVANE_TRY(const JsonNode *n, f.require(key));
  return string_of(*n);
}

// A missing key gives an empty optional and is not an error; a value that is present still has to
// convert.
Result<std::optional<std::string>> optional_string(const Fields &f, std::string_view key) {
  TORVANE_TRY(const JsonNode *n, f.get(key));
  if (!n) return std::optional<std::string>();
  return optional_string_of(*n);
}

// A missing key and an empty list give the same empty vector, so callers cannot tell them apart.
Result<std::vector<std::string>> optional_strings(const Fields &f, std::string_view key) {
  TORVANE_TRY(const JsonNode *n, f.get(key));
  if (!n) return std::vector<std::string>();
  return strings_of(*n);
}

// Reads one nested record at a time and stops at the first field that is missing or has the wrong
// type. Only shapes are checked here; whether paths and names make sense is left to
// plan_bazel_check.
Result<BazelCheckInput> read_input(const JsonNode &doc) {
  TORVANE_TRY(const JsonNode *root, record(doc, "BazelCheckInput"));
  Fields top(*root);
  BazelCheckInput in;

  TORVANE_TRY(const JsonNode *target_node, top.require("target"));
  TORVANE_TRY(const JsonNode *target, record(*target_node, "BazelTargetInfo"));
  Fields t(*target);
  TORVANE_TRY(in.target.label, required_string(t, "label"));
  TORVANE_TRY(in.target.workspace_name, required_string(t, "workspace_name"));
  TORVANE_TRY(in.target.package, required_string(t, "package"));
  TORVANE_TRY(in.target.name, required_string(t, "name"));
  TORVANE_TRY(in.target.rule_kind, required_string(t, "rule_kind"));

  TORVANE_TRY(const JsonNode *roots_node, top.require("check_roots"));
  TORVANE_TRY(const JsonNode *roots, record(*roots_node, "BazelCheckRoots"));
  Fields r(*roots);
  TORVANE_TRY(in.check_roots.sources, optional_strings(r, "sources"));
  TORVANE_TRY(in.check_roots.stubs, optional_strings(r, "stubs"));

  TORVANE_TRY(const JsonNode *search_node, top.require("search_path"));
  TORVANE_TRY(const JsonNode *search, record(*search_node, "BazelSearchPath"));
  Fields s(*search);
  TORVANE_TRY(in.search_path.workspace_name, required_string(s, "workspace_name"));
  TORVANE_TRY(in.search_path.explicit_imports, optional_strings(s, "explicit_imports"));
  TORVANE_TRY(in.search_path.repository_roots, optional_strings(s, "repository_roots"));
  // When the key is missing, the field keeps the value the struct gives it.
  TORVANE_TRY(const JsonNode *all, s.get("python_import_all_repositories"));
  if (all) {
    TORVANE_TRY(in.search_path.python_import_all_repositories, bool_of(*all));
  }
  TORVANE_TRY(in.search_path.main_file, optional_string(s, "main_file"));
  TORVANE_TRY(in.search_path.main_file_directory, optional_string(s, "main_file_directory"));

  TORVANE_TRY(const JsonNode *overlays, top.get("path_overlays"));
  if (overlays) {
    // Only a missing key means no overlays: an explicit null is not an array and is refused.
    if (!overlays->is_array()) return build_system_internal::invalid_type(*overlays, "a sequence");
    for (const JsonNode &o : overlays->elements) {
      TORVANE_TRY(const JsonNode *overlay, record(o, "BazelPathOverlay"));
      Fields f(*overlay);
      BazelPathOverlay out;
      TORVANE_TRY(out.short_path, required_string(f, "short_path"));
      TORVANE_TRY(out.path, required_string(f, "path"));
      in.path_overlays.push_back(std::move(out));
    }
  }

  TORVANE_TRY(const JsonNode *config_node, top.require("config"));
  TORVANE_TRY(const JsonNode *config, record(*config_node, "BazelConfig"));
  Fields c(*config);
  TORVANE_TRY(in.config.python_version, optional_string(c, "python_version"));
  TORVANE_TRY(in.config.system_platform, optional_string(c, "system_platform"));
  TORVANE_TRY(in.config.preset, optional_string(c, "preset"));
  TORVANE_TRY(const JsonNode *severities, c.get("error_severities"));
  // An explicit null counts as a missing table. The table stays JSON here and is interpreted by
  // parse_bazel_config.
  if (severities && !severities->is_null()) in.config.error_severities = severities->to_json();
  return in;
}

// --- Paths -------------------------------------------------------------------------------------

bool is_python_file_name(std::string_view value) {
  return (value.size() >= 3 && value.ends_with(".py")) ||
         (value.size() > 3 && value.ends_with(".pyi"));
}

// Two passes are needed because validate_relative_path drops empty components and any `.` after
// the first: `a//b` and `a/./b` get through it and are caught by the second check.
Status check_bazel_path(std::string_view value, std::string_view what, bool allow_empty,
                        bool allow_external) {
  // An allowed empty value has to leave early, since the second check would refuse it for its
  // single empty component.
  if (allow_empty && value.empty()) return Ok{};
  TORVANE_RETURN_IF_ERROR(validate_relative_path(value, what, allow_empty, allow_external));
  return validate_no_empty_or_cur_dir_components(value, what);
}

// A path of one root: "the logical or physical path", joined with '/'.
std::filesystem::path join(std::string_view a, std::string_view b) {
  return std::filesystem::path(std::string(a)) / std::string(b);
}

// Maps a Bazel short path to one namespace shared by all repositories. With workspace `main`,
// `pkg/a.py` becomes `main/pkg/a.py`, while the external `../repo/x.py` becomes `repo/x.py`, its
// repository name taking the place of the workspace.
std::filesystem::path logical_path_of(std::string_view short_path, std::string_view workspace) {
  if (short_path.starts_with("../"))
    return std::filesystem::path(std::string(short_path.substr(3)));
  return join(workspace, short_path);
}

// The place of a file that has no overlay. With workspace `main`, `main/pkg/a.py` lies at
// `pkg/a.py` and `repo/x.py` at `external/repo/x.py`; the workspace itself is `.`, as an empty
// path would name nothing.
Result<std::filesystem::path> default_physical_from_logical(const std::filesystem::path &logical,
                                                            std::string_view workspace) {
  // Short paths are checked to be relative beforehand, but the workspace name joined in front of
  // them is not: a name such as `/ws` makes the logical path absolute and ends here.
  if (logical.native().starts_with('/')) {
    return Error::format("logical path must be relative, got `{}`", logical.native());
  }
  if (auto rest = path_strip_prefix(logical.native(), workspace)) {
    return rest->empty() ? std::filesystem::path(".") : std::filesystem::path(*rest);
  }
  return std::filesystem::path("external") / logical;
}

// The same mapping for import and repository roots, without the absolute path test:
// plan_bazel_check has already refused absolute values before build_search_roots calls this.
std::filesystem::path physical_path_from_logical_import(const std::filesystem::path &logical,
                                                        std::string_view workspace) {
  if (auto rest = path_strip_prefix(logical.native(), workspace)) {
    return rest->empty() ? std::filesystem::path(".") : std::filesystem::path(*rest);
  }
  return std::filesystem::path("external") / logical;
}

// One file to enter in the database, either a check root or a file known only through an overlay.
struct FileInput {
  std::string short_path;
  std::filesystem::path logical_path;
  // The overlay's path when there is one for this logical path, otherwise the default place.
  std::filesystem::path physical_path;
  // Decides two things later: whether the file is itself checked, and whether failing to find a
  // module name for it is an error or just leaves it out.
  bool is_check_root;
};

// The value of the overlay table, whose key is the logical path. The short path is kept for
// messages and for the inputs made from overlays.
struct Overlay {
  std::string short_path;
  std::string physical;
};

// Fills the table with one entry per logical path. An overlay's short path may begin with `../`
// for another repository, but its physical path may not.
Status check_overlays(const BazelCheckInput &in, SmallMap<std::string, Overlay> &table) {
  const std::string &label = in.target.label;
  const std::string &w = in.search_path.workspace_name;
  for (const BazelPathOverlay &o : in.path_overlays) {
    if (!is_python_file_name(o.short_path)) {
      return Error::format("Bazel path overlay `{}` for target `{}` is not a Python file",
                           o.short_path, label);
    }
    if (auto ok = check_bazel_path(o.short_path, "short path", false, true); !ok.ok()) {
      return std::move(ok).error().context(
          fmt::format("invalid Bazel path overlay `{}` for target `{}`", o.short_path, label));
    }
    if (auto ok = check_bazel_path(o.path, "path overlay physical path", false, false); !ok.ok()) {
      return std::move(ok).error().context(fmt::format(
          "invalid Bazel path overlay physical path `{}` for target `{}`", o.path, label));
    }
    // Different short paths can meet in one key: with workspace `main`, both `pkg/a.py` and
    // `../main/pkg/a.py` give `main/pkg/a.py`. Conflicts are therefore looked for after this step
    // and not on the short paths.
    const std::string logical = logical_path_of(o.short_path, w).native();
    if (const Overlay *existing = table.get(logical)) {
      // A repeated overlay is harmless when it names the same file; two different files for one
      // logical path leave no way to choose.
      if (existing->physical == o.path) continue;
      return Error::format("Bazel path overlay `{}` for target `{}` conflicts with another "
                           "overlay for normalized path `{}`",
                           o.short_path, label, logical);
    }
    table.insert(logical, Overlay{o.short_path, o.path});
  }
  return Ok{};
}

// Lists the check roots first, sources before stubs, then the files known only through overlays. A
// root listed twice appears twice here and is merged by plan_bazel_check.
Result<std::vector<FileInput>> build_file_inputs(const BazelCheckInput &in,
                                                 const SmallMap<std::string, Overlay> &table) {
  const std::string &label = in.target.label;
  const std::string &w = in.search_path.workspace_name;
  std::vector<FileInput> out;
  for (const auto *list : {&in.check_roots.sources, &in.check_roots.stubs}) {
    for (const std::string &root : *list) {
      if (!is_python_file_name(root)) {
        return Error::format("Bazel check root `{}` for target `{}` is not a Python file", root,
                             label);
      }
      const std::string outer =
          fmt::format("invalid Bazel check root `{}` for target `{}`", root, label);
      if (auto ok = check_bazel_path(root, "short path", false, true); !ok.ok()) {
        return std::move(ok).error().context(outer);
      }
      std::filesystem::path logical = logical_path_of(root, w);
      std::filesystem::path physical;
      // Both sides build the key with logical_path_of, so a root finds its overlay even if the two
      // short paths were spelled differently.
      if (const Overlay *o = table.get(logical.native())) {
        physical = o->physical;
      } else {
        auto found = default_physical_from_logical(logical, w);
        if (!found.ok()) return std::move(found).error().context(outer);
        physical = std::move(found).value();
      }
      out.push_back(FileInput{root, std::move(logical), std::move(physical), true});
    }
  }
  // The check roots' logical paths by their components, so that each overlay is one probe.
  SmallSet<std::string> root_paths = SmallSet<std::string>::with_capacity(out.size());
  for (const FileInput &f : out) root_paths.insert(path_sort_key(f.logical_path.native()));
  for (const auto &entry : table) {
    auto fallback = default_physical_from_logical(entry.key, w);
    if (!fallback.ok()) {
      return std::move(fallback).error().context(fmt::format(
          "invalid Bazel path overlay `{}` for target `{}`", entry.value.short_path, label));
    }
    // An overlay that points to the default place redirects nothing, so it adds no input of its
    // own. With workspace `main`, `pkg/a.py` mapped to `pkg/a.py` is skipped, while `pkg/a.py`
    // mapped to `out/pkg/a.py` goes on to the next test.
    if (paths_equal(fallback.value().native(), entry.value.physical)) continue;
    // A check root has already taken this overlay's physical path above; adding it again would
    // only repeat the file.
    if (root_paths.contains(path_sort_key(entry.key))) continue;
    out.push_back(FileInput{entry.value.short_path, entry.key, entry.value.physical, false});
  }
  return out;
}

// The order of the result matters: module_entry takes the first root that contains a file, and the
// root's index becomes part of the entry's rank. Inserting or reordering roots can change both
// module names and which candidate wins.
std::vector<BazelSearchRoot> build_search_roots(const BazelCheckInput &in, PythonVersion version) {
  const std::string &w = in.search_path.workspace_name;
  std::vector<BazelSearchRoot> roots;
  auto add = [&](BazelSearchRoot r) {
    // A repeated root keeps its first, stronger position. Comparing with every earlier root costs
    // quadratic time in the number of roots.
    if (std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(std::move(r));
  };
  // Before Python 3.11 the main file's directory comes ahead of all other roots. With workspace
  // `main` and directory `app`, the logical root is `main/app` and the physical one `app`; an
  // empty directory stands for the workspace root.
  if (version < PythonVersion(3, 11, 0) && in.search_path.main_file_directory) {
    const std::string &dir = *in.search_path.main_file_directory;
    if (dir.empty()) {
      add({w, "."});
    } else {
      add({join(w, dir), dir});
    }
  }
  for (const std::string &e : in.search_path.explicit_imports) {
    add({e, physical_path_from_logical_import(e, w)});
  }
  if (in.search_path.python_import_all_repositories) {
    // Sorted, so that the ranks do not depend on the order in which the repositories were listed.
    std::vector<std::string> sorted = in.search_path.repository_roots;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string &r : sorted) add({r, physical_path_from_logical_import(r, w)});
  } else {
    add({w, "."});
  }
  return roots;
}

// The module entry of one input; nothing for an overlay-only input that cannot be imported.
Result<std::optional<ExplicitModuleEntry>> module_entry(const FileInput &f,
                                                        const std::vector<BazelSearchRoot> &roots,
                                                        const std::string &label) {
  // The lambda gathers every way of failing to name the module into one result, so that the code
  // after it can treat check roots and overlay-only files differently in one place.
  auto entry = [&]() -> Result<ExplicitModuleEntry> {
    for (size_t i = 0; i < roots.size(); ++i) {
      // The first root containing the file settles the matter. If no module name can be derived
      // under it, that is an error and later roots are not tried.
      auto rest = path_strip_prefix(f.logical_path.native(), roots[i].logical_root.native());
      if (!rest) continue;
      std::filesystem::path relative(*rest);
      bool stub_package = false;
      if (!relative.empty()) {
        auto first = relative.begin();
        const std::string &c = first->native();
        // Only the first component below the root marks a stub package. `foo-stubs/bar.pyi` is
        // renamed to `foo/bar.pyi` before the module name is derived, so the stubs describe
        // `foo.bar` and share a candidate group with the real module.
        if (c.size() >= 6 && c.ends_with("-stubs")) {
          stub_package = true;
          std::filesystem::path renamed(c.substr(0, c.size() - 6));
          for (++first; first != relative.end(); ++first) renamed /= *first;
          relative = std::move(renamed);
        }
      }
      auto name = ModuleName::from_relative_path_with_extra_extensions(relative);
      if (!name.ok()) {
        return std::move(name).error().context(fmt::format(
            "failed to derive module name from Bazel logical path `{}` under search root `{}`",
            f.logical_path.native(), roots[i].logical_root.native()));
      }
      const ModulePath path = ModulePath::filesystem(f.physical_path);
      // A lower number wins: among entries from the same root, an interface file comes before a
      // file of any other style.
      const uint8_t priority = path.style() == ModuleStyle::Interface ? 0 : 1;
      return ExplicitModuleEntry{
          name.value(), path, f.logical_path, f.is_check_root,
          ExplicitModuleRank{stub_package, static_cast<uint32_t>(i), priority}};
    }
    return Error::format("Bazel logical path `{}` is not under any search root",
                         f.logical_path.native());
  }();
  if (!entry.ok()) {
    // A file known only through an overlay may lie outside all roots, as nothing asked for it to
    // be checked; it is left out silently. The same failure in a check root fails the whole plan.
    if (!f.is_check_root) return std::optional<ExplicitModuleEntry>();
    return Error::format("Bazel check root `{}` for target `{}` is not importable: {}",
                         f.short_path, label, entry.error().alternate());
  }
  const ModuleStyle logical_style = module_style_of_path(f.logical_path);
  const ModuleStyle physical_style = entry.value().module_path.style();
  // The name comes from the logical path but the content from the physical one, so an overlay must
  // not turn a `.py` into a `.pyi` or the reverse. Unlike the failures above, this is an error for
  // overlay-only files too.
  if (logical_style != physical_style) {
    return Error::format("Bazel logical path `{}` has style `{}`, but physical path `{}` has "
                         "style `{}`",
                         f.logical_path.native(), module_style_name(logical_style),
                         f.physical_path.native(), module_style_name(physical_style));
  }
  return std::optional<ExplicitModuleEntry>(std::move(entry).value());
}

} // namespace

Result<BazelCheckInput> parse_bazel_check_input(std::string_view text) {
  size_t line = 0;
  // The nodes that read_input works on belong to this local document, so all reading has to finish
  // before the return.
  TORVANE_TRY(JsonNode doc, build_system_internal::parse_json_tree(text, line));
  return read_input(doc);
}

// Fields that are not given keep the defaults of ParsedBazelConfig. The error display table and
// the preset are only converted here, not combined.
Result<ParsedBazelConfig> parse_bazel_config(const BazelConfig &config) {
  ParsedBazelConfig out;
  if (config.python_version) {
    TORVANE_TRY(out.python_version, PythonVersion::from_str(*config.python_version));
  }
  if (config.system_platform) out.python_platform = PythonPlatform::new_(*config.system_platform);
  if (config.preset) {
    auto preset = preset_from_name(*config.preset);
    if (!preset.ok())
      return std::move(preset).error().context("invalid Bazel input config `preset`");
    out.preset = preset.value();
  }
  if (config.error_severities) {
    auto table = error_display_config_from_json(*config.error_severities);
    if (!table.ok()) {
      return std::move(table).error().context("invalid Bazel input config `error_severities`");
    }
    out.error_severities = std::move(table).value();
  }
  return out;
}

// Judges a path by its components: empty ones are dropped and `.` is recorded only in first place.
// With `allow_external`, one leading `..` is accepted if an ordinary name follows, so
// `../repo/a.py` passes, while `..`, `../../a.py` and `../repo/../a.py` fail.
Status validate_relative_path(std::string_view value, std::string_view what, bool allow_empty,
                              bool allow_external) {
  if (value.empty()) {
    if (allow_empty) return Ok{};
    return Error::format("Bazel {} must not be empty", what);
  }
  if (value.front() == '/')
    return Error::format("Bazel {} `{}` must be relative, not absolute", what, value);
  enum class C { Cur, Parent, Normal };
  std::vector<C> components;
  size_t start = 0;
  for (bool first = true;; first = false) {
    const size_t slash = value.find('/', start);
    const std::string_view piece = value.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece == ".") {
      if (first) components.push_back(C::Cur);
    } else if (piece == "..") {
      components.push_back(C::Parent);
    } else if (!piece.empty()) {
      components.push_back(C::Normal);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  size_t i = 0;
  if (allow_external && !components.empty() && components[0] == C::Parent) {
    if (components.size() < 2 || components[1] != C::Normal) {
      return Error::format("Bazel {} `{}` has invalid external prefix; expected `../<repo>/...`",
                           what, value);
    }
    // Steps over the accepted `..`, which the loop below would otherwise refuse.
    i = 1;
  }
  for (; i < components.size(); ++i) {
    if (components[i] == C::Cur)
      return Error::format("Bazel {} `{}` must not contain `.` components", what, value);
    if (components[i] == C::Parent) {
      if (allow_external) {
        return Error::format(
            "Bazel {} `{}` must not contain `..` except leading `../` for external repos", what,
            value);
      }
      return Error::format("Bazel {} `{}` must not contain `..`", what, value);
    }
  }
  return Ok{};
}

// Looks at the raw pieces between slashes, so a leading, doubled or trailing slash shows up as an
// empty piece. An empty value is one empty piece and fails too.
Status validate_no_empty_or_cur_dir_components(std::string_view value, std::string_view what) {
  size_t start = 0;
  for (;;) {
    const size_t slash = value.find('/', start);
    const std::string_view piece = value.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece == ".")
      return Error::format("Bazel {} `{}` must not contain `.` components", what, value);
    if (piece.empty()) {
      return Error::format("Bazel {} `{}` must not contain empty components or trailing slashes",
                           what, value);
    }
    if (slash == std::string_view::npos) return Ok{};
    start = slash + 1;
  }
}

// A strict "comes before" order, as sorting requires: stub packages first, then the earlier search
// root, then interface files. The paths only break ties, which keeps the winner independent of the
// input order.
bool compare_explicit_module_entries(const ExplicitModuleEntry &a, const ExplicitModuleEntry &b) {
  if (a.rank.is_stub_package != b.rank.is_stub_package) return a.rank.is_stub_package;
  if (a.rank.search_root_order != b.rank.search_root_order) {
    return a.rank.search_root_order < b.rank.search_root_order;
  }
  if (a.rank.extension_priority != b.rank.extension_priority) {
    return a.rank.extension_priority < b.rank.extension_priority;
  }
  if (auto c = compare_paths(a.logical_path.native(), b.logical_path.native()); c != 0)
    return c < 0;
  return compare_paths(a.module_path.as_path().native(), b.module_path.as_path().native()) < 0;
}

// The order of the steps matters: file inputs need the checked overlay table, the search roots
// need the parsed Python version and validated paths, and module names need the finished roots.
Result<BazelCheckPlan> plan_bazel_check(const BazelCheckInput &in) {
  const std::string &label = in.target.label;
  const std::string &w = in.search_path.workspace_name;
  if (in.target.workspace_name != w) {
    return Error::format("Bazel input target workspace `{}` does not match search path workspace "
                         "`{}` for target `{}`",
                         in.target.workspace_name, w, label);
  }
  SmallMap<std::string, Overlay> overlays;
  TORVANE_RETURN_IF_ERROR(check_overlays(in, overlays));
  TORVANE_TRY(std::vector<FileInput> inputs, build_file_inputs(in, overlays));
  BazelCheckPlan plan;
  TORVANE_TRY(plan.config, parse_bazel_config(in.config));
  if (in.search_path.python_import_all_repositories && in.search_path.repository_roots.empty()) {
    return Error::format(
        "`python_import_all_repositories` is true but `repository_roots` is empty for workspace "
        "`{}`",
        w);
  }
  if (in.search_path.main_file_directory) {
    TORVANE_RETURN_IF_ERROR(
        check_bazel_path(*in.search_path.main_file_directory, "main_file_directory", true, false));
  }
  for (const std::string &e : in.search_path.explicit_imports) {
    // External forms are refused here: a root in another repository is written `repo/lib`, not
    // `../repo/lib`, and is later placed at `external/repo/lib`.
    TORVANE_RETURN_IF_ERROR(check_bazel_path(e, "explicit import", false, false));
  }
  for (const std::string &r : in.search_path.repository_roots) {
    TORVANE_RETURN_IF_ERROR(check_bazel_path(r, "repository root", false, false));
  }
  plan.search_roots = build_search_roots(in, plan.config.python_version);

  // Entries merged by (module, file): the better ranked one is kept, a check root stays one.
  // A target may list thousands of files: each finds its earlier entry by one hash probe.
  std::vector<ExplicitModuleEntry> merged;
  // Holds positions and not pointers, because `merged` may move its elements as it grows.
  SmallMap<std::pair<ModuleName, ModulePath>, size_t> merged_at =
      SmallMap<std::pair<ModuleName, ModulePath>, size_t>::with_capacity(inputs.size());
  for (const FileInput &f : inputs) {
    TORVANE_TRY(std::optional<ExplicitModuleEntry> entry,
                module_entry(f, plan.search_roots, label));
    if (!entry) continue;
    const std::pair<ModuleName, ModulePath> key{entry->module_name, entry->module_path};
    if (const size_t *at = merged_at.get(key)) {
      ExplicitModuleEntry *same = &merged[*at];
      // Computed before the entry may be replaced, since the assignment would overwrite the old
      // flag. If an overlay-only entry ranks better than a check root for the same module and
      // file, the result is still checked.
      const bool check_root = same->is_check_root || entry->is_check_root;
      if (compare_explicit_module_entries(*entry, *same)) *same = std::move(*entry);
      same->is_check_root = check_root;
      continue;
    }
    merged_at.insert(key, merged.size());
    merged.push_back(std::move(*entry));
  }
  BazelCheckSourceDatabase &db = plan.database;
  for (ExplicitModuleEntry &e : merged) {
    if (auto *group = db.candidates_.get_mut(e.module_name)) {
      group->push_back(std::move(e));
    } else {
      // The name is copied out first because the same call moves the entry into the new vector.
      const ModuleName name = e.module_name;
      db.candidates_.insert(name, std::vector<ExplicitModuleEntry>{std::move(e)});
    }
  }
  const SysInfo sys_info = SysInfo::new_(plan.config.python_version, plan.config.python_platform);
  for (std::vector<ExplicitModuleEntry> &group : db.candidates_.values_mut()) {
    // Sorting has to come before lookups, which take the first match in a group as the best one.
    std::stable_sort(group.begin(), group.end(), compare_explicit_module_entries);
    for (const ExplicitModuleEntry &e : group) {
      const Handle handle(ModuleNameWithKind{e.module_name}, e.module_path, sys_info);
      // Every check root is checked, even one that is not the best candidate for its module: a
      // `.py` and a `.pyi` of the same name can both be listed.
      if (e.is_check_root) db.modules_to_check_.push_back(handle);
      db.path_to_handle_.insert(e.module_path, handle);
    }
  }
  return plan;
}

std::string BazelCheckSourceDatabase::debug() const {
  return fmt::format("BazelCheckSourceDatabase {{ candidates: {} modules, modules_to_check: {} "
                     "handles, path_to_handle: {} files }}",
                     candidates_.len(), modules_to_check_.size(), path_to_handle_.len());
}

// Answers for exact names only: a parent package known merely through a module inside it has no
// entry of its own.
bool BazelCheckSourceDatabase::may_contain_module(ModuleName module) const {
  return candidates_.contains_key(module);
}

// The style is a preference, not a filter: without a candidate of that style, the best ranked one
// of any style is returned. The second argument plays no part in the choice.
std::optional<ModulePath> BazelCheckSourceDatabase::lookup(ModuleName module, const ModulePath *,
                                                           std::optional<ModuleStyle> style) const {
  const std::vector<ExplicitModuleEntry> *group = candidates_.get(module);
  if (group == nullptr) return std::nullopt;
  if (style) {
    for (const ExplicitModuleEntry &e : *group) {
      if (e.module_path.style() == *style) return e.module_path;
    }
  }
  // A group is created with its first entry, so `front` always has something to return.
  return group->front().module_path;
}

std::optional<Handle>
BazelCheckSourceDatabase::handle_from_module_path(const ModulePath &path) const {
  if (const Handle *found = path_to_handle_.get(path)) return *found;
  return std::nullopt;
}

// Shortens only the main repository's form: `@@//pkg:lib` becomes `//pkg:lib`, while
// `@@repo//pkg:lib` stays as it is.
std::string bazel_output_label(std::string_view label) {
  if (label.starts_with("@@//")) label.remove_prefix(2);
  return std::string(label);
}

} // namespace torvane
