#include "build_system/target_manifest.h"

#include "build_system/internal/json_tree.h"
#include "python_model/python_platform.h"
#include "python_model/python_version.h"
#include "util/path.h"

#include <fmt/format.h>

namespace torvane {

using build_system_internal::Fields;
using build_system_internal::invalid_type;
using build_system_internal::JsonNode;
using build_system_internal::line_of_offset;
using build_system_internal::optional_string_of;
using build_system_internal::string_of;
using build_system_internal::strings_of;

namespace {

bool same_optional_path(const std::optional<std::filesystem::path> &a,
                        const std::optional<std::filesystem::path> &b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || paths_equal(a->native(), b->native());
}

Result<PythonPlatform> platform_of(const JsonNode &node) {
  if (const std::string *s = node.as_string()) return PythonPlatform::new_(*s);
  if (node.is_array()) {
    auto names = strings_of(node);
    if (names.ok()) return PythonPlatform::new_many(std::move(names).value());
  }
  return Error("data did not match any variant of untagged enum Platform");
}

Result<std::optional<std::filesystem::path>> optional_path_of(const JsonNode &node) {
  TORVANE_TRY(std::optional<std::string> text, optional_string_of(node));
  if (!text) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::move(*text));
}

Result<PythonLibraryManifest> library_of(const JsonNode &node) {
  if (!node.is_object()) return invalid_type(node, "struct PythonLibraryManifest");
  Fields fields(node);
  PythonLibraryManifest out;
  TORVANE_TRY(const JsonNode *deps, fields.get("deps"));
  if (deps) {
    TORVANE_TRY(std::vector<std::string> names, strings_of(*deps));
    for (const std::string &n : names) out.deps.insert(Target::from_string(n));
  }
  TORVANE_TRY(const JsonNode *srcs, fields.require("srcs"));
  if (!srcs->is_object()) return invalid_type(*srcs, "a map");
  for (const JsonNode::Member &m : srcs->members) {
    // Module names and source paths are taken as the document's own bytes, so a string the
    // reader had to unescape is refused.
    if (m.key_escaped) {
      JsonNode key;
      key.scalar = m.key;
      return invalid_type(key, "a borrowed string");
    }
    if (m.value.is_array() && m.value.elements.empty()) {
      return Error("Cannot produce a Vec1 with a length of zero.");
    }
    for (const JsonNode &e : m.value.elements) {
      if (e.escaped) return invalid_type(e, "a borrowed path");
    }
    TORVANE_TRY(ModulePaths paths, interned_paths_from_json(m.value.to_json()));
    // A module given twice keeps the later list.
    out.srcs.insert(ModuleName::from_str(m.key), std::move(paths));
  }
  TORVANE_TRY(const JsonNode *relative_to, fields.get("relative_to"));
  if (relative_to) {
    TORVANE_TRY(out.relative_to, optional_path_of(*relative_to));
  }
  TORVANE_TRY(const JsonNode *buildfile, fields.get("buildfile_path"));
  if (buildfile) {
    TORVANE_TRY(out.buildfile_path, string_of(*buildfile));
  }
  TORVANE_TRY(const JsonNode *root, fields.get("root"));
  if (root) {
    TORVANE_TRY(out.root, optional_path_of(*root));
  }
  TORVANE_TRY(const JsonNode *config, fields.get("config"));
  if (config) {
    TORVANE_TRY(std::optional<std::string> name, optional_string_of(*config));
    if (name) out.config = ConfigName(std::move(*name));
  }
  TORVANE_TRY(const JsonNode *version_node, fields.require("python_version"));
  TORVANE_TRY(std::string version_text, string_of(*version_node));
  TORVANE_TRY(PythonVersion version, PythonVersion::from_str(version_text));
  TORVANE_TRY(const JsonNode *platform_node, fields.require("python_platform"));
  TORVANE_TRY(PythonPlatform platform, platform_of(*platform_node));
  out.sys_info = SysInfo::new_(version, std::move(platform));
  return out;
}

Result<Target> alias_of(const JsonNode &node) {
  if (!node.is_object()) return invalid_type(node, "struct variant TargetManifest::Alias");
  TORVANE_TRY(const JsonNode *alias, Fields(node).require("alias"));
  TORVANE_TRY(std::string name, string_of(*alias));
  return Target::from_string(name);
}

// A library when it reads as one, else an alias; the specific reason is not reported.
Result<TargetManifest> manifest_of(const JsonNode &node) {
  if (auto library = library_of(node); library.ok()) {
    return TargetManifest{std::move(library).value()};
  }
  if (auto alias = alias_of(node); alias.ok()) return TargetManifest{alias.value()};
  return Error("data did not match any variant of untagged enum TargetManifest");
}

// The reader's position suffix, as the JSON reader words it.
Error at_line(Error e, std::string_view text, size_t offset) {
  const size_t line = line_of_offset(text, offset);
  const size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const size_t column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return Error(fmt::format("{} at line {} column {}", e.message(), line, column));
}

struct Located {
  Error error;
  size_t offset;
};

std::optional<Located> read_database(const JsonNode &doc, std::string_view text,
                                     TargetManifestDatabase &out) {
  const size_t end = text.find_last_not_of(" \t\r\n");
  const size_t at_end = end == std::string_view::npos ? 0 : end;
  auto fail = [&](Error e, size_t offset = SIZE_MAX) {
    return Located{std::move(e), offset == SIZE_MAX ? at_end : offset};
  };
  const JsonNode *db = nullptr, *root = nullptr, *configs = nullptr, *default_config = nullptr,
                 *extra = nullptr;
  if (doc.is_array()) {
    if (doc.elements.size() < 2) {
      return fail(
          Error::format("invalid length {}, expected struct TargetManifestDatabase with 5 elements",
                        doc.elements.size()));
    }
    const JsonNode *slots[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    for (size_t i = 0; i < doc.elements.size() && i < 5; ++i) slots[i] = &doc.elements[i];
    db = slots[0];
    root = slots[1];
    configs = slots[2];
    default_config = slots[3];
    extra = slots[4];
  } else if (doc.is_object()) {
    Fields fields(doc);
    for (auto [key, slot] :
         {std::pair{"db", &db}, std::pair{"root", &root}, std::pair{"configs", &configs},
          std::pair{"default_config", &default_config}, std::pair{"extra_filetypes", &extra}}) {
      auto found = fields.get(key);
      if (!found.ok()) return fail(std::move(found).error());
      *slot = found.value();
    }
    if (!db) return fail(Error("missing field `db`"));
    if (!root) return fail(Error("missing field `root`"));
  } else {
    return fail(invalid_type(doc, "struct TargetManifestDatabase"));
  }

  if (!db->is_object()) return fail(invalid_type(*db, "a map"));
  for (const JsonNode::Member &m : db->members) {
    auto manifest = manifest_of(m.value);
    if (!manifest.ok()) return fail(std::move(manifest).error(), m.key_offset);
    // A target given twice keeps the later entry.
    out.db.insert(Target::from_string(m.key), std::move(manifest).value());
  }
  auto root_text = string_of(*root);
  if (!root_text.ok()) return fail(std::move(root_text).error());
  out.root = std::move(root_text).value();
  if (configs) {
    if (!configs->is_object()) return fail(invalid_type(*configs, "a map"));
    for (const JsonNode::Member &m : configs->members) {
      out.configs.insert(ConfigName(m.key), m.value.to_json());
    }
  }
  if (default_config) {
    auto name = optional_string_of(*default_config);
    if (!name.ok()) return fail(std::move(name).error());
    if (name.value()) out.default_config = ConfigName(std::move(*name.value()));
  }
  if (extra) {
    auto types = strings_of(*extra);
    if (!types.ok()) return fail(std::move(types).error());
    for (std::string &t : types.value()) out.extra_filetypes.insert(std::move(t));
  }
  return std::nullopt;
}

} // namespace

bool operator==(const PythonLibraryManifest &a, const PythonLibraryManifest &b) {
  return a.deps == b.deps && a.srcs == b.srcs && same_optional_path(a.relative_to, b.relative_to) &&
         a.sys_info == b.sys_info &&
         paths_equal(a.buildfile_path.native(), b.buildfile_path.native()) &&
         a.packages == b.packages && same_optional_path(a.root, b.root) && a.config == b.config;
}

std::string PythonLibraryManifest::debug() const {
  auto paths = [](const SmallMap<ModuleName, ModulePaths> &m) {
    std::string out = "{";
    bool first = true;
    for (const auto &entry : m) {
      out += fmt::format("{}{}: [{}]", first ? "" : ", ", entry.key.debug(),
                         fmt::join(entry.value, ", "));
      first = false;
    }
    return out + "}";
  };
  std::string deps;
  for (const Target t : this->deps) deps += (deps.empty() ? "" : ", ") + std::string(t.as_str());
  return fmt::format("PythonLibraryManifest {{ deps: {{{}}}, srcs: {}, relative_to: {}, sys_info: "
                     "{}, buildfile_path: {}, packages: {}, root: {}, config: {} }}",
                     deps, paths(srcs),
                     relative_to ? path_display(*relative_to) : std::string("None"),
                     sys_info.debug(), path_display(buildfile_path), paths(packages),
                     root ? path_display(*root) : std::string("None"),
                     config ? std::string(config->as_str()) : std::string("None"));
}

std::variant<TargetManifestDatabase, ManifestParseError>
parse_target_manifest_database(std::string_view text) {
  size_t error_line = 1;
  auto doc = build_system_internal::parse_json_tree(text, error_line);
  if (!doc.ok()) return ManifestParseError{std::move(doc).error(), error_line};
  TargetManifestDatabase out;
  if (auto failed = read_database(doc.value(), text, out)) {
    return ManifestParseError{at_line(std::move(failed->error), text, failed->offset),
                              line_of_offset(text, failed->offset)};
  }
  return out;
}

ModuleName strip_stubs_suffixes(ModuleName module) {
  std::string out;
  bool first = true;
  for (std::string_view c : module.components()) {
    if (c.ends_with("-stubs")) c.remove_suffix(6);
    if (!first) out += '.';
    out += c;
    first = false;
  }
  return ModuleName::from_string(std::move(out));
}

bool path_is_from_stubs_package(const std::filesystem::path &path) {
  for (const auto &c : path) {
    if (c.native().ends_with("-stubs")) return true;
  }
  return false;
}

std::optional<std::string> file_extension(const std::filesystem::path &path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool stub_path_comes_first(const std::filesystem::path &a, const std::filesystem::path &b) {
  const auto ea = file_extension(a), eb = file_extension(b);
  if (ea == "pyi" && eb == "py") return true;
  if (ea == "py" && eb == "pyi") return false;
  return path_is_from_stubs_package(a) && !path_is_from_stubs_package(b);
}

} // namespace torvane
