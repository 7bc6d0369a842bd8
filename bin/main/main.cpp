// File: bin/main/main.cpp
//
// The process entry of `torvane`. The crash hook goes in first, before anything can fail.
// The subcommands join here as they are built.

#include "util/panic.h"

#include <fmt/core.h>

#include <cstdio>
#include <string_view>

namespace {

constexpr const char *kUsage = "Usage: torvane [OPTIONS] <COMMAND>\n\n"
                               "Options:\n"
                               "  -h, --help     Print help\n"
                               "  -V, --version  Print version\n";

} // namespace

int main(int argc, char **argv) {
  torvane::exit_on_panic();
  if (argc == 2) {
    std::string_view arg = argv[1];
    if (arg == "--version" || arg == "-V") {
      fmt::print("torvane {}\n", TORVANE_VERSION);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      fmt::print("{}", kUsage);
      return 0;
    }
  }
  fmt::print(stderr, "{}", kUsage);
  return 2;
}
