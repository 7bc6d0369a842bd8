/*
 * Turns one file with marker lines into a directory of real modules that can be checked like any
 * project. The text is split and every marker path validated before anything is created on disk;
 * then a temporary root is made and the modules are written below it. The resulting object owns
 * that root and removes it when destroyed, so it must outlive any check that uses its files or its
 * configuration.
 */
#include "lib/commands/marked_project.h"

#include "util/fs.h"
#include "util/marked_modules.h"
#include "util/path.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include <stdlib.h>

namespace torvane::commands {

namespace {

Result<std::filesystem::path> make_temp_root() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return Error(ec.message()).context("cannot find the directory for temporary files");
  std::string pattern = (base / "torvane-expectations.XXXXXX").native();
  // `mkdtemp` creates the directory and overwrites the trailing `X`s in place, so `pattern` must
  // be writable and afterwards holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Error(std::strerror(errno)).context(fmt::format("cannot create `{}`", pattern));
  }
  return std::filesystem::path(pattern);
}

} // namespace

Result<std::optional<MarkedProject>> MarkedProject::lay_out(const std::filesystem::path &file) {
  // Bytes: the modules are written as they are, so that one declaring its encoding is read in
  // it (the markers are ASCII in every encoding a module may declare).
  TORVANE_TRY(std::string text, read(file, ReadLimit::Source));
  std::vector<MarkedModule> modules = split_marked_modules(text);
  // The text before the first marker is always the first module, so a single module means that
  // there was no marker.
  if (modules.size() == 1) return std::optional<MarkedProject>();
  const std::string own = file.filename().native();
  // Starts with the file's own name, so a marker that repeats it is refused as a duplicate.
  std::vector<std::string> paths{own};
  for (size_t i = 1; i < modules.size(); ++i) {
    const MarkedModule &m = modules[i];
    const uint32_t marker_line = m.first_line - 1;
    if (!usable_module_path(m.path)) {
      return Error::format("{}:{}: `{}{}` names no module inside the project (a relative path "
                           "of plain names ending in .py or .pyi)",
                           path_display(file), marker_line, kModuleMarker, m.path);
    }
    for (const std::string &p : paths) {
      if (p == m.path) {
        return Error::format("{}:{}: the module `{}` is written twice", path_display(file),
                             marker_line, m.path);
      }
    }
    paths.push_back(m.path);
  }
  TORVANE_TRY(std::filesystem::path root, make_temp_root());
  // The project takes over the root before the first write, so an early return below removes the
  // directory through the destructor.
  MarkedProject project(file, std::move(root));
  for (size_t i = 0; i < modules.size(); ++i) {
    std::filesystem::path path = project.root_ / paths[i];
    std::string body(modules[i].first_line - 1, '\n');
    body += modules[i].text;
    TORVANE_RETURN_IF_ERROR(create_dir_all(path.parent_path()));
    TORVANE_RETURN_IF_ERROR(write(path, body));
    project.files_.push_back(std::move(path));
  }
  return std::optional<MarkedProject>(std::move(project));
}

MarkedProject::MarkedProject(MarkedProject &&other) noexcept
    : file_(std::move(other.file_)), root_(std::move(other.root_)),
      files_(std::move(other.files_)) {
  // A moved-from path has an unspecified value; clearing it keeps the old object's destructor from
  // deleting the directory that the new owner uses.
  other.root_.clear();
}

MarkedProject::~MarkedProject() {
  if (root_.empty()) return;
  std::error_code ec;
  // The overload with an error code is used so that a failed removal does not throw out of the
  // destructor.
  std::filesystem::remove_all(root_, ec);
}

ArcConfigFile MarkedProject::config(const ConfigFile &governing) const {
  ConfigFile config = governing.clone();
  // The project's modules come first; the file's surroundings (a stand-in package beside it)
  // are still found after them.
  config.search_path_from_args.insert(config.search_path_from_args.begin(), root_);
  return ArcConfigFile(std::move(config));
}

std::string MarkedProject::describe(const ModulePath &path) const {
  std::error_code ec;
  // `relative` resolves symbolic links on both sides, so a temporary directory reached through a
  // link still matches. If no relative path results, the full module path is shown instead.
  std::filesystem::path relative = std::filesystem::relative(path.as_path(), root_, ec);
  if (ec || relative.empty()) return path.to_string();
  if (relative == file_.filename()) return path_display(file_);
  return fmt::format("{} (module `{}`)", path_display(file_), relative.generic_string());
}

} // namespace torvane::commands
