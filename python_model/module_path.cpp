#include "python_model/module_path.h"

#include "ordered_containers/path_hash.h"
#include "ordered_containers/sip_hash.h"
#include "python_model/internal/text.h"
#include "util/check.h"
#include "util/line_index.h"
#include "util/path.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace torvane {

namespace {

// The last component split into stem and extension: a last component that is not a normal
// name has neither; ".." and a name whose last dot is its first character have no extension.
struct LastName {
  std::string_view stem;
  std::optional<std::string_view> ext;
};

std::optional<LastName> last_name(std::string_view path) {
  // A trailing separator leaves no file name.
  if (!path.empty() && path.back() == '/') return std::nullopt;
  // Asked for every module read (is it a stub?): the text after the last separator is the last
  // component unless it is "." (skipped inside a path), so only that case walks the path.
  std::string_view name = path.substr(path.rfind('/') + 1);
  if (name.empty() || name == "..") return std::nullopt;
  if (name == ".") {
    std::optional<PathComponent> last;
    PathComponents it(path);
    while (auto c = it.next()) last = c;
    if (!last || last->kind != PathComponentKind::Normal) return std::nullopt;
    name = last->name;
  }
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return LastName{name, std::nullopt};
  return LastName{name.substr(0, dot), name.substr(dot + 1)};
}

} // namespace

std::string_view module_path_kind_name(ModulePathKind kind) {
  switch (kind) {
  case ModulePathKind::FileSystem:
    return "FileSystem";
  case ModulePathKind::Namespace:
    return "Namespace";
  case ModulePathKind::Memory:
    return "Memory";
  case ModulePathKind::BundledTypeshed:
    return "BundledTypeshed";
  case ModulePathKind::BundledTypeshedThirdParty:
    return "BundledTypeshedThirdParty";
  case ModulePathKind::BundledThirdParty:
    return "BundledThirdParty";
  }
  TORVANE_UNREACHABLE("bad module path kind");
}

std::string_view module_style_name(ModuleStyle style) {
  switch (style) {
  case ModuleStyle::Executable:
    return "Executable";
  case ModuleStyle::Interface:
    return "Interface";
  }
  TORVANE_UNREACHABLE("bad module style");
}

ModuleStyle module_style_of_path(const std::filesystem::path &path) {
  // Asked for every module read (is it a stub?). A path that does not end in "." ends in its
  // last component, so the suffix decides: ".pyi" after at least one character of the same
  // component. One ending in "." (a "." or ".." component) is read component by component.
  const std::string &text = path.native();
  if (!text.ends_with('.')) {
    const bool stub = text.size() > 4 && text.ends_with(".pyi") && text[text.size() - 5] != '/';
    return stub ? ModuleStyle::Interface : ModuleStyle::Executable;
  }
  auto last = last_name(text);
  return last && last->ext == std::string_view("pyi") ? ModuleStyle::Interface
                                                      : ModuleStyle::Executable;
}

ModulePath::ModulePath(ModulePathKind kind, const std::filesystem::path &path)
    : kind_(kind), path_(InternedPath::from_path(path)) {}

const std::filesystem::path &ModulePath::as_path() const { return path_.as_path(); }

bool ModulePath::is_interface() const {
  return module_style_of_path(as_path()) == ModuleStyle::Interface;
}

bool ModulePath::is_init() const {
  auto last = last_name(as_path().native());
  return last && last->stem == "__init__";
}

std::optional<std::filesystem::path> ModulePath::root_of(ModuleName name) const {
  if (kind_ == ModulePathKind::BundledTypeshed) return std::nullopt;
  const std::string &text = as_path().native();
  std::vector<PathComponent> parts = path_components(text);
  if (auto last = last_name(text)) parts.back().name = last->stem;
  if (!parts.empty() && parts.back().kind == PathComponentKind::Normal &&
      parts.back().name == "__init__") {
    parts.pop_back();
  }
  const auto names = name.components();
  for (size_t i = names.size(); i-- > 0;) {
    if (parts.empty() || parts.back().kind != PathComponentKind::Normal) return std::nullopt;
    std::string_view have = parts.back().name;
    bool match = have == names[i] || (i == 0 && have.size() == names[i].size() + 6 &&
                                      have.starts_with(names[i]) && have.ends_with("-stubs"));
    if (!match) return std::nullopt;
    parts.pop_back();
  }
  std::filesystem::path root;
  for (const auto &c : parts) root /= std::filesystem::path(std::string(c.name));
  return root;
}

std::string ModulePath::to_string() const {
  std::string shown = path_display(as_path());
  switch (kind_) {
  case ModulePathKind::FileSystem:
  case ModulePathKind::Namespace:
    return shown;
  case ModulePathKind::Memory:
    return "in-memory " + shown;
  case ModulePathKind::BundledTypeshed:
    return "bundled /crates/torvane_bundled/third_party/typeshed/stdlib/" + shown;
  case ModulePathKind::BundledTypeshedThirdParty:
    return "bundled /crates/torvane_bundled/third_party/typeshed/stubs/" + shown;
  case ModulePathKind::BundledThirdParty:
    return "bundled /crates/torvane_bundled/third_party/stubs/" + shown;
  }
  TORVANE_UNREACHABLE("bad module path kind");
}

std::string ModulePath::debug(bool pretty) const {
  std::string shown = path_display(as_path());
  if (pretty) {
    return fmt::format("ModulePath(\n    {}(\n        {},\n    ),\n)", module_path_kind_name(kind_),
                       shown);
  }
  return fmt::format("ModulePath({}({}))", module_path_kind_name(kind_), shown);
}

Result<nlohmann::json> ModulePath::to_json() const {
  const std::string &text = as_path().native();
  if (!is_valid_utf8(text)) return Error("path contains invalid UTF-8 characters");
  nlohmann::json out = nlohmann::json::object();
  out[std::string(module_path_kind_name(kind_))] = text;
  return out;
}

void ModulePath::hash_into(VantorHasher &h) const {
  h.write_u64(static_cast<uint64_t>(kind_));
  h.write_u64(path_.stored_hash());
}

uint64_t ModulePath::hash() const {
  uint64_t h = static_cast<uint64_t>(kind_) * 0x9e3779b97f4a7c15ull;
  return (h ^ path_.stored_hash()) * 0x517cc1b727220a95ull;
}

std::strong_ordering operator<=>(ModulePath a, ModulePath b) {
  if (a == b) return std::strong_ordering::equal;
  if (a.kind_ != b.kind_) return a.kind_ <=> b.kind_;
  return compare_paths(a.as_path().native(), b.as_path().native());
}

} // namespace torvane
