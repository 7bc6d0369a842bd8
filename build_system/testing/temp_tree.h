// A throwaway directory tree for tests of the module search: a fresh, uniquely named
// directory under the test temporary directory, removed when the tree goes away. Files are
// created with their parent directories.

#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace torvane::testing_support {

class TempTree {
public:
  TempTree() {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "torvane-XXXXXX").string();
    char *made = ::mkdtemp(pattern.data());
    // Stop the test here: an empty root would put its files in the working directory.
    if (made == nullptr)
      throw std::runtime_error("cannot create a temporary directory from " + pattern);
    root_ = std::filesystem::canonical(made);
  }
  ~TempTree() {
    std::error_code ec;
    // Unreadable directories made by a test must become readable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree &) = delete;
  TempTree &operator=(const TempTree &) = delete;

  const std::filesystem::path &root() const { return root_; }
  std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

  // Writes a file (creating its directories) and returns its path.
  std::filesystem::path file(std::string_view relative, std::string_view text = "") const {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Writes a file at an absolute path (creating its directories).
  static void file_in(const std::filesystem::path &path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Creates a directory (and its parents) and returns its path.
  std::filesystem::path dir(std::string_view relative) const {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path);
    return path;
  }
  // Creates a symbolic link at `relative` pointing to `target` (taken as written).
  std::filesystem::path link(std::string_view relative, const std::filesystem::path &target) const {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
    return path;
  }

private:
  std::filesystem::path root_;
};

} // namespace torvane::testing_support
