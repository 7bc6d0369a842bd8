/*
 * Cuts one text into Python modules in a single pass over its lines, and judges separately whether
 * a marker's path is usable. The splitter accepts any path, so a caller that needs a project path
 * has to ask usable_module_path itself.
 */
#include "util/marked_modules.h"

namespace torvane {

std::vector<MarkedModule> split_marked_modules(std::string_view text) {
  std::vector<MarkedModule> out(1);
  uint32_t line_number = 1;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    // The slice keeps its newline, so module texts hold the input's exact bytes, including a last
    // line without one.
    std::string_view line = text.substr(pos, next - pos);
    if (line.starts_with(kModuleMarker)) {
      std::string_view path = line.substr(kModuleMarker.size());
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r' || path.back() == ' ' ||
                               path.back() == '\t')) {
        path.remove_suffix(1);
      }
      out.push_back(MarkedModule{std::string(path), {}, line_number + 1});
    } else {
      out.back().text.append(line);
    }
    pos = next;
    ++line_number;
  }
  return out;
}

bool usable_module_path(std::string_view path) {
  if (!(path.ends_with(".py") || path.ends_with(".pyi"))) return false;
  bool segment_start = true;
  for (char c : path) {
    if (c == '/') {
      // A slash where a segment should start means an empty segment, as in `/a.py` or `a//b.py`.
      if (segment_start) return false;
      segment_start = true;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' ||
              (!segment_start && c >= '0' && c <= '9');
    if (!ok || (segment_start && c == '.')) return false;
    segment_start = false;
  }
  return !segment_start;
}

} // namespace torvane
