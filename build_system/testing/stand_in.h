// Stand-ins for the build tool in tests: shell scripts written into a temporary tree that print
// a target manifest (read from a file the test rewrites), count how often they ran, keep a copy
// of their argument file, or misbehave (fail, print garbage, hang). Nothing in the product uses
// them.

#pragma once

#include "build_system/testing/temp_tree.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace torvane::testing_support {

// An executable script at `relative` in `tree` with `body` after the shebang line.
inline std::filesystem::path script(const TempTree &tree, std::string_view relative,
                                    std::string_view body) {
  std::filesystem::path path = tree.file(relative, "#!/bin/sh\n" + std::string(body) + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
  return path;
}

// A query command: appends a line to `runs.txt` on every run, copies its argument file (the
// last argument, "@path") to `last-args.txt`, then prints `manifest.json`.
inline std::filesystem::path manifest_printer(const TempTree &tree) {
  const std::string dir = tree.root().native();
  return script(tree, "bin/query",
                "echo run >> '" + dir +
                    "/runs.txt'\n"
                    "for a; do last=$a; done\n"
                    "cp \"${last#@}\" '" +
                    dir +
                    "/last-args.txt'\n"
                    "cat '" +
                    dir + "/manifest.json'");
}

// How many times the manifest printer ran.
inline size_t runs(const TempTree &tree) {
  std::ifstream in(tree.root() / "runs.txt");
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

} // namespace torvane::testing_support
