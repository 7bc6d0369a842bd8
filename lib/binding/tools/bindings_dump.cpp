// bindings_dump: binds one Python file on its own and prints its bindings in debug form
// (lib/binding/dump.h). Imports resolve against a lenient test world: `builtins`, `typing`
// and `typing_extensions` are known exactly, every other module exists and exports every
// name.
//
//   bindings_dump [--module NAME] [--plain-forks] FILE
//
// Every `if` is journaled; `--plain-forks` copies the flow into every branch instead.

#include "lib/binding/dump.h"
#include "lib/binding/testing/test_lookup.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char **argv) {
  using namespace torvane::binding;
  std::string module_name;
  std::string file;
  bool plain_forks = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--module" && i + 1 < argc) {
      module_name = argv[++i];
    } else if (a == "--plain-forks") {
      plain_forks = true;
    } else if (file.empty()) {
      file = a;
    } else {
      std::fprintf(stderr, "usage: bindings_dump [--module NAME] [--plain-forks] FILE\n");
      return 2;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: bindings_dump [--module NAME] [--plain-forks] FILE\n");
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bindings_dump: cannot read %s\n", file.c_str());
    return 1;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  testing::BindOptions options;
  std::filesystem::path path(file);
  options.module_name = module_name.empty() ? path.stem().string() : module_name;
  options.path = path.filename().string();
  options.options.journal_forks_from = plain_forks ? SIZE_MAX : 0;
  testing::TestLookup lookup;
  auto bindings = testing::bind_text(buffer.str(), lookup, options);
  std::string out = dump_bindings(*bindings);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
