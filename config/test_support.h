// Helpers of this library's tests: a temporary project tree that is removed afterwards, files
// written into it, and fake executables (shell scripts) standing in for interpreters and tools.

#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace torvane::testing {

class TempTree {
public:
  TempTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "torvane-config-XXXXXX").string();
    char *made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    // Resolved, so that paths compare equal to what the file system reports.
    root_ = std::filesystem::canonical(pattern);
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree &) = delete;
  TempTree &operator=(const TempTree &) = delete;

  const std::filesystem::path &root() const { return root_; }
  std::filesystem::path path(std::string_view relative) const { return root_ / relative; }

  // Writes the file (making its directories) and returns its path.
  std::filesystem::path write(std::string_view relative, std::string_view text) const {
    const std::filesystem::path file = path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return file;
  }
  // A directory (and its parents).
  std::filesystem::path mkdir(std::string_view relative) const {
    const std::filesystem::path dir = path(relative);
    std::filesystem::create_directories(dir);
    return dir;
  }
  // An executable shell script with this body.
  std::filesystem::path script(std::string_view relative, std::string_view body) const {
    const std::filesystem::path file = write(relative, "#!/bin/sh\n" + std::string(body) + "\n");
    ::chmod(file.c_str(), 0755);
    return file;
  }

private:
  std::filesystem::path root_;
};

} // namespace torvane::testing
