// One text that holds several Python modules: each module after the first starts at a marker
// line `# --- path/to/mod.py` (or `.pyi`), and the lines before the first marker are the text's
// own module. The corpus writes multi-module cases this way and the multi-module checker fuzzer
// reads its inputs this way.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// The text of a marker line before the module's path.
inline constexpr std::string_view kModuleMarker = "# --- ";

struct MarkedModule {
  // The path written after the marker (trailing blanks dropped); empty for the text's own
  // module.
  std::string path;
  // The module's lines, without its marker line.
  std::string text;
  // The 1-based line of the whole text that is the module's first line.
  uint32_t first_line = 1;
};

// The modules of `text` in order: the text's own module first (also when it is empty), then
// one per marker line. A text without markers gives one module. Nothing is rejected here:
// names are checked by `usable_module_path`.
std::vector<MarkedModule> split_marked_modules(std::string_view text);

// Whether a marker's path names a module inside the project: relative, plain segments of
// letters, digits (not first), `_` and `.` (not first, so no `..`), ending in `.py` or `.pyi`.
bool usable_module_path(std::string_view path);

} // namespace torvane
