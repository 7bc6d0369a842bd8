// `--expectations` on a file of several modules (marker lines `# --- pkg/mod.py`, see
// util/marked_modules.h): the file's modules are laid out as a temporary project, checked
// together under the configuration that governs the file, and every failure is reported against
// the file. Each module is written after as many blank lines as precede its first line in the
// file, so diagnostics and expectation failures carry the file's own line numbers.

#pragma once

#include "config/config_file.h"
#include "python_model/module_path.h"
#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::commands {

class MarkedProject {
public:
  // The project of `file`, or nothing when its text has no marker line. Fails when the file
  // cannot be read, a marker names no module inside the project or a module twice, or the
  // project cannot be written.
  static Result<std::optional<MarkedProject>> lay_out(const std::filesystem::path &file);

  MarkedProject(MarkedProject &&other) noexcept;
  MarkedProject &operator=(MarkedProject &&) = delete;
  MarkedProject(const MarkedProject &) = delete;
  ~MarkedProject();

  // The file the project was made of.
  const std::filesystem::path &file() const { return file_; }
  // Every module written, the file's own module first.
  const std::vector<std::filesystem::path> &files() const { return files_; }
  // `governing` with the project first on the import path.
  ArcConfigFile config(const ConfigFile &governing) const;
  // How an expectation failure names the module at `path`: the file, and the module's marker
  // path when it is not the file's own module.
  std::string describe(const ModulePath &path) const;

private:
  MarkedProject(std::filesystem::path file, std::filesystem::path root)
      : file_(std::move(file)), root_(std::move(root)) {}

  std::filesystem::path file_;
  // Empty once moved from.
  std::filesystem::path root_;
  std::vector<std::filesystem::path> files_;
};

} // namespace torvane::commands
