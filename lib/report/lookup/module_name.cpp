/*
 * Gives a known module name back as it is and builds a path-based one for the placeholder; the
 * shorter overload supplies the current directory, or an empty path when that cannot be read,
 * which keeps the path whole.
 */
#include "lib/report/lookup/module_name.h"

#include "lib/report/lookup/text.h"

#include <system_error>

namespace torvane::report {

namespace {

constexpr std::string_view kUnknown = "__unknown__";

} // namespace

std::string report_module_name(const ModuleName &name, const ModulePath &path,
                               const std::filesystem::path &working_dir) {
  if (name.as_str() != kUnknown) return std::string(name.as_str());
  std::filesystem::path file = path.as_path().lexically_normal();
  if (!working_dir.empty() && file.is_absolute()) {
    std::filesystem::path relative = file.lexically_relative(working_dir.lexically_normal());
    // A result starting with ".." lies outside the working directory, so the full path stays: from
    // /w, /elsewhere/run.py would be ../elsewhere/run.py.
    if (!relative.empty() && *relative.begin() != "..") file = std::move(relative);
  }
  std::string out(kUnknown);
  for (const std::filesystem::path &part : file) {
    const std::string text = lossy_utf8(part.native());
    // The root of an absolute path is a component too and must add no dot.
    if (text.empty() || text == "/" || text == ".") continue;
    out += '.';
    out += text;
  }
  return out;
}

std::string report_module_name(const ModuleName &name, const ModulePath &path) {
  if (name.as_str() != kUnknown) return std::string(name.as_str());
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return report_module_name(name, path, ec ? std::filesystem::path() : cwd);
}

} // namespace torvane::report
