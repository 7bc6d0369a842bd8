// How the fennick facts name things: the module name a file's facts are written under
// (`FennickNaming`, `emitted_module_name`), the scope a definition is named in
// (`compute_scope`, ".<locals>" after a function), how two parts join (`join_names`) and the
// dotted prefixes of a module name (`all_modules_with_range`).

#pragma once

#include "python_model/module_name.h"
#include "python_parser/text_size.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::fennick {

// Built once per report step and shared read-only by all modules.
struct FennickNaming {
  // `--fennick-stdlib-root`, relative to the working directory.
  std::optional<std::string> stdlib_root;
  // `--fennick-module-names`: fact file path to module name.
  std::map<std::string, std::string> module_names;
  // Every module name the map assigns, as text.
  std::set<std::string> mapped_names;

  static FennickNaming new_(std::map<std::string, std::string> module_names,
                            std::optional<std::string> stdlib_root);
};

enum class ScopeMode : uint8_t { Module = 0, Enclosing = 1, Own = 2 };

// The module name under which the facts of the file at `file_path` (its `src.File` text)
// are written.
ModuleName emitted_module_name(const FennickNaming &naming,
                               const std::optional<std::string> &file_path, ModuleName name);
// pkg/sub/mod.py gives pkg.sub.mod; pkg/sub/__init__.py gives pkg.sub.
ModuleName derive_module_name(std::string_view path);
// The scope text a name is defined in, for a container named `container`.
std::string compute_scope(std::string_view container, bool is_function, ScopeMode mode,
                          std::string_view module_text);
std::string join_names(std::string_view a, std::string_view b);
// (prefix, range of the prefix's last component) for each component of `name`, its text
// starting at `start`.
std::vector<std::pair<std::string, py::TextRange>> all_modules_with_range(ModuleName name,
                                                                          uint32_t start);
// The module name as text, "." for the empty name.
std::string module_text(ModuleName name);

} // namespace torvane::fennick
