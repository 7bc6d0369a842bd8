// `TempTree`: a fresh directory tree under the test's temporary directory, for tests that list,
// search or watch real files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace torvane::testing {

// `<temporary directory>/torvane-<pid>`, the process's own folder: the process id keeps test
// programs of different build trees, run at once, out of each other's files.
inline std::filesystem::path process_temp_folder() {
  return std::filesystem::path(::testing::TempDir()) / ("torvane-" + std::to_string(::getpid()));
}
// `<process's folder>/<name>`, not created.
inline std::filesystem::path process_temp_path(const std::string &name) {
  return process_temp_folder() / name;
}

namespace internal {
// Removes the process's folder once its tests have run, so that paths a test made and did not
// remove (copies of whole projects among them) do not pile up over runs.
class ProcessTempCleanup : public ::testing::Environment {
public:
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(process_temp_folder(), ec);
  }
};
inline ::testing::Environment *const process_temp_cleanup =
    ::testing::AddGlobalTestEnvironment(new ProcessTempCleanup);
} // namespace internal

class TempTree {
public:
  // Makes an empty `process_temp_path(name)`, removed with the object.
  explicit TempTree(const std::string &name) : root_(process_temp_path(name)) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    root_ = std::filesystem::canonical(root_);
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    std::filesystem::remove(root_.parent_path(), ec); // only when no other tree is left in it
  }
  TempTree(const TempTree &) = delete;
  TempTree &operator=(const TempTree &) = delete;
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
