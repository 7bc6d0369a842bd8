#include "python_model/module_name.h"

#include "ordered_containers/debug.h"
#include "ordered_containers/sip_hash.h"
#include "python_model/identifier.h"
#include "python_model/internal/text.h"
#include "python_model/internal/unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace torvane {

ModuleName ModuleName::from_str(std::string_view text) {
  return ModuleName(MODULE_NAME_INTERNER.intern(text));
}

ModuleName ModuleName::empty_name() {
  static const ModuleName empty = from_str("");
  return empty;
}

ModuleName ModuleName::from_string(std::string text) {
  return ModuleName(MODULE_NAME_INTERNER.intern(std::move(text)));
}

ModuleName ModuleName::append(std::string_view name) const {
  const std::string_view base = as_str();
  const size_t size = base.size() + 1 + name.size();
  // Most joined names are interned already: a short one is joined on the stack, so that only
  // a new name is copied to the heap.
  if (std::array<char, 192> local; size <= local.size()) {
    std::copy(base.begin(), base.end(), local.begin());
    local[base.size()] = '.';
    std::copy(name.begin(), name.end(), local.begin() + base.size() + 1);
    return from_str(std::string_view(local.data(), size));
  }
  std::string text;
  text.reserve(as_str().size() + 1 + name.size());
  text += as_str();
  text += '.';
  text += name;
  return from_string(std::move(text));
}

static std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> out;
  // One allocation: growing by doubling took up to three for a name of a few parts.
  out.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '.')) + 1);
  while (true) {
    size_t dot = text.find('.');
    out.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

std::vector<std::string_view> ModuleName::components() const { return split_dots(as_str()); }

std::string_view ModuleName::first_component() const {
  return as_str().substr(0, as_str().find('.'));
}

std::optional<ModuleName> ModuleName::new_maybe_relative(ModuleName self, bool is_init,
                                                         uint32_t dots,
                                                         std::optional<std::string_view> suffix) {
  if (dots == 0 && suffix) return from_str(*suffix);
  auto parts = split_dots(self.as_str());
  uint32_t drop = is_init ? (dots > 0 ? dots - 1 : 0) : dots;
  for (uint32_t i = 0; i < drop; ++i) {
    if (parts.empty()) return std::nullopt;
    parts.pop_back();
  }
  if (suffix) parts.push_back(*suffix);
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) text += '.';
    text += parts[i];
  }
  return from_string(std::move(text));
}

Result<ModuleName>
ModuleName::from_relative_path_components(std::span<const std::string_view> components) {
  if (components.empty()) return from_str("");
  std::string_view file_name = components.back();
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) {
    return Error::format("invalid source file extension (file name: `{}`", file_name);
  }
  std::string_view ext = file_name.substr(dot + 1);
  if (ext != "py" && ext != "pyi" && ext != "ipynb") {
    return Error::format("invalid source file extension (file name: `{}`", file_name);
  }
  std::string_view stem = file_name.substr(0, dot);
  std::vector<std::string_view> parts(components.begin(), components.end() - 1);
  if (stem != "__init__") parts.push_back(stem);
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) text += '.';
    text += parts[i];
  }
  return from_string(std::move(text));
}

Result<ModuleName>
ModuleName::from_relative_path_with_extra_extensions(const std::filesystem::path &path) {
  std::vector<std::string> owned;
  for (const auto &component : path) {
    const std::string &s = component.native();
    if (s.empty()) continue; // a trailing separator
    if (!unicode::is_valid_utf8(s)) {
      return Error::format("path component is not UTF-8 encoded: `{}`",
                           debug_quoted(s, InvalidUtf8::Escape));
    }
    owned.push_back(s);
  }
  std::vector<std::string_view> views(owned.begin(), owned.end());
  return from_relative_path_components(views);
}

// The file name of the last component, split Rust-style: a name whose only dot is its first
// character (".pyi") and ".." have no extension.
struct StemExt {
  std::string stem;
  std::optional<std::string> ext;
};

// Where the extension of a file name starts: at its last dot, unless that is its first
// character; npos when it has none.
static size_t extension_dot(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

static std::optional<StemExt> split_file_name(const std::filesystem::path &p) {
  if (!p.has_filename()) return std::nullopt;
  // filename() is a temporary: keep the text, not a view of it.
  const std::string name = p.filename().native();
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  const size_t dot = extension_dot(name);
  if (dot == std::string::npos) return StemExt{name, std::nullopt};
  return StemExt{name.substr(0, dot), name.substr(dot + 1)};
}

static std::string lossy(std::string_view s) {
  if (unicode::is_valid_utf8(s)) return std::string(s);
  std::string out;
  while (!s.empty()) {
    size_t n = 0;
    char32_t c = unicode::decode_front(s, n);
    if (c == 0xFFFD && n == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out += s.substr(0, n);
    }
    s.remove_prefix(n);
  }
  return out;
}

// The name of the components of a relative path (none empty, ".", ".." or "/"); `is_package`
// when the last one, an `__init__` file, was dropped.
static std::optional<ModuleName> module_of_parts(std::vector<std::string> &parts, bool is_package,
                                                 std::span<const std::string> extra_extensions) {
  if (parts.empty()) return std::nullopt;
  {
    std::string &last = parts.back();
    const size_t dot = extension_dot(last);
    if (dot != std::string::npos) {
      std::string_view ext = std::string_view(last).substr(dot + 1);
      bool keep = std::find(extra_extensions.begin(), extra_extensions.end(), ext) !=
                  extra_extensions.end();
      if (!keep) last.erase(dot);
    }
  }
  if (parts.front().size() >= 6 && std::string_view(parts.front()).ends_with("-stubs")) {
    parts.front().erase(parts.front().size() - 6);
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (!is_package && i + 1 == parts.size()) part = part.substr(0, part.find('.'));
    if (!is_python_identifier(part)) return std::nullopt;
  }
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) text += '.';
    text += parts[i];
  }
  return ModuleName::from_string(std::move(text));
}

std::optional<ModuleName> path_to_module(const std::filesystem::path &relative,
                                         std::span<const std::string> extra_extensions) {
  std::filesystem::path path = relative;
  bool is_package = false;
  // `path` may end in a separator; the file name then is empty.
  if (auto se = split_file_name(path); se && se->stem == "__init__") {
    if (!path.has_parent_path()) return std::nullopt;
    path = path.parent_path();
    is_package = true;
  }
  // The components, the last with its extension dropped unless it is an extra extension.
  std::vector<std::string> parts;
  for (const auto &component : path) {
    const std::string &s = component.native();
    if (s.empty() || s == "/" || s == "." || s == "..") continue;
    parts.push_back(lossy(s));
  }
  return module_of_parts(parts, is_package, extra_extensions);
}

// Whether every component of `text` between separators is a name: none empty (a doubled or
// trailing separator), "." or "..". Such a path's components are its text split at '/', so a
// root is a component-wise prefix of it exactly when it is a prefix followed by a separator.
static bool plain_path_text(std::string_view text) {
  if (text.empty()) return false;
  size_t start = text.front() == '/' ? 1 : 0;
  for (;;) {
    const size_t end = std::min(text.find('/', start), text.size());
    const std::string_view component = text.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == text.size()) return true;
    start = end + 1;
  }
}

// `path_to_module` of the text after the root, split at '/' instead of iterating a path: the
// start of every check names each listed file so, and building a path per component cost
// some thousands of instructions a file.
static std::optional<ModuleName>
plain_rest_to_module(std::string_view rest, std::span<const std::string> extra_extensions) {
  std::vector<std::string> parts;
  while (true) {
    const size_t slash = rest.find('/');
    parts.push_back(lossy(rest.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  bool is_package = false;
  {
    const std::string_view name = parts.back();
    if (name.substr(0, extension_dot(name)) == "__init__") {
      if (parts.size() == 1) return std::nullopt;
      parts.pop_back();
      is_package = true;
    }
  }
  return module_of_parts(parts, is_package, extra_extensions);
}

static std::optional<std::filesystem::path> strip_root(const std::filesystem::path &path,
                                                       const std::filesystem::path &root) {
  auto pi = path.begin();
  for (const auto &rc : root) {
    if (rc.native().empty()) continue; // trailing separator of the root
    while (pi != path.end() && pi->native().empty()) ++pi;
    if (pi == path.end() || *pi != rc) return std::nullopt;
    ++pi;
  }
  std::filesystem::path rest;
  for (; pi != path.end(); ++pi) {
    if (!pi->native().empty()) rest /= *pi;
  }
  return rest;
}

std::optional<ModuleName>
ModuleName::from_path_impl(const std::filesystem::path &path,
                           std::span<const std::filesystem::path> roots,
                           std::span<const std::string> extra_extensions) {
  const std::string_view text = path.native();
  const bool plain = plain_path_text(text);
  for (const auto &root : roots) {
    std::string_view root_text = root.native();
    while (root_text.size() > 1 && root_text.back() == '/') root_text.remove_suffix(1);
    if (plain && plain_path_text(root_text)) {
      if (text.size() <= root_text.size() + 1 || !text.starts_with(root_text) ||
          text[root_text.size()] != '/')
        continue;
      if (auto name = plain_rest_to_module(text.substr(root_text.size() + 1), extra_extensions))
        return name;
      continue;
    }
    auto rest = strip_root(path, root);
    if (!rest) continue;
    if (auto name = path_to_module(*rest, extra_extensions)) return name;
  }
  return std::nullopt;
}

std::string ModuleName::to_string() const { return empty() ? "." : std::string(as_str()); }

std::string ModuleName::debug(bool pretty) const {
  if (pretty) return fmt::format("ModuleName(\n    {},\n)", debug_quoted(as_str()));
  return fmt::format("ModuleName({})", debug_quoted(as_str()));
}

nlohmann::json ModuleName::to_json() const { return nlohmann::json(std::string(as_str())); }

std::string ModuleNameWithKind::debug(bool pretty) const {
  std::string_view k = kind == ModuleNameKind::Guaranteed ? "Guaranteed" : "Fallback";
  if (pretty) {
    return fmt::format("ModuleNameWithKind {{\n    name: {},\n    kind: {},\n}}", name.debug(), k);
  }
  return fmt::format("ModuleNameWithKind {{ name: {}, kind: {} }}", name.debug(), k);
}

} // namespace torvane
