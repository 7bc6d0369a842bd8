// File: util/testing/temp_tree.h
//
// `TempTree`: a fresh directory tree under the test's temporary directory, for tests that list,
// search or watch real files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace torvane::testing {

class TempTree {
public:
  // Empties and makes `<temporary directory>/<name>`.
  explicit TempTree(const std::string &name)
      : root_(std::filesystem::path(::testing::TempDir()) / name) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    root_ = std::filesystem::canonical(root_);
  }
  // Writes a file (and its parent directories) and gives its path.
  std::filesystem::path file(const std::string &relative, const std::string &text = "") {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }
  // Makes a directory (and its parents) and gives its path.
  std::filesystem::path dir(const std::string &relative) {
    std::filesystem::create_directories(root_ / relative);
    return root_ / relative;
  }
  // The path of `relative` under the root, as text.
  std::string operator/(const std::string &relative) const { return (root_ / relative).string(); }
  const std::filesystem::path &root() const { return root_; }

private:
  std::filesystem::path root_;
};

} // namespace torvane::testing
