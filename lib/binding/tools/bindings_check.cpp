// bindings_check: binds every `.py` file under the given roots, one module at a time, and
// fails when a file leaves an issued key without a binding or reports an internal error (a
// crash fails the run by itself). Files are split into shards by their position in the
// sorted list, so that ctest can run the shards in parallel.
//
//   bindings_check [--shard K --shards N] [--breakdown] [--stubs] [--compare-plain-forks] ROOT...
//
// `--compare-plain-forks` binds each file twice, with every `if` journaled and with the flow
// copied into every branch, and fails when the two dumps or error lists differ.
// `--stubs` binds the `.pyi` files under the roots instead (for the memory figures of stub
// modules, which are bound differently).

#include "lib/binding/dump.h"
#include "lib/binding/testing/test_lookup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string module_name_of(const fs::path &root, const fs::path &file) {
  fs::path rel = fs::relative(file, root);
  rel.replace_extension();
  std::string out;
  for (const auto &part : rel) {
    if (!out.empty()) out += ".";
    out += part.string();
  }
  constexpr std::string_view kInit = ".__init__";
  if (out.size() > kInit.size() && out.ends_with(kInit)) out.resize(out.size() - kInit.size());
  return out;
}

// The debug dump followed by the binder's errors, one a line.
std::string dump_with_errors(const torvane::binding::Bindings &bindings) {
  std::string out = torvane::binding::dump_bindings(bindings);
  for (const auto &e : bindings.binding_errors().errors()) {
    out += e.msg_header();
    out += '\n';
  }
  return out;
}

} // namespace

int main(int argc, char **argv) {
  using namespace torvane::binding;
  size_t shard = 0, shards = 1;
  bool breakdown = false;
  bool compare_plain = false;
  std::string_view extension = ".py";
  std::vector<fs::path> roots;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--shard" && i + 1 < argc) {
      shard = std::stoul(argv[++i]);
    } else if (a == "--breakdown") {
      breakdown = true;
    } else if (a == "--stubs") {
      extension = ".pyi";
    } else if (a == "--compare-plain-forks") {
      compare_plain = true;
    } else if (a == "--shards" && i + 1 < argc) {
      shards = std::stoul(argv[++i]);
    } else {
      roots.emplace_back(a);
    }
  }
  if (roots.empty() || shards == 0 || shard >= shards) {
    std::fprintf(stderr, "usage: bindings_check [--shard K --shards N] [--breakdown] [--stubs] "
                         "[--compare-plain-forks] ROOT...\n");
    return 2;
  }
  std::vector<std::pair<fs::path, fs::path>> files;
  for (const fs::path &root : roots) {
    if (!fs::is_directory(root)) continue;
    for (auto it =
             fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
      std::string name = it->path().filename().string();
      if (it->is_directory() &&
          (name == "site-packages" || name == "dist-packages" || name == "__pycache__")) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && it->path().extension() == extension)
        files.emplace_back(root, it->path());
    }
  }
  std::sort(files.begin(), files.end());
  testing::TestLookup lookup;
  size_t checked = 0, failures = 0, bytes = 0, binding_bytes = 0, tree_bytes = 0;
  std::vector<std::pair<std::string, size_t>> parts;
  std::vector<size_t> kinds(kBindingKindCount, 0);
  auto start = std::chrono::steady_clock::now();
  for (size_t i = shard; i < files.size(); i += shards) {
    const auto &[root, file] = files[i];
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    testing::BindOptions options;
    options.module_name = module_name_of(root, file);
    options.path = file.string();
    std::string text = buffer.str();
    bytes += text.size();
    std::string plain_dump;
    if (compare_plain) {
      // Every fork journaled, against none.
      options.options.journal_forks_from = 0;
      testing::BindOptions plain = options;
      plain.options.journal_forks_from = SIZE_MAX;
      plain_dump = dump_with_errors(*testing::bind_text(text, lookup, plain));
    }
    auto bindings = testing::bind_text(std::move(text), lookup, options);
    if (compare_plain && dump_with_errors(*bindings) != plain_dump) {
      std::fprintf(stderr, "%s: bindings differ from those of plain forks\n", file.c_str());
      ++failures;
    }
    ++checked;
    binding_bytes += bindings->memory_bytes();
    tree_bytes += bindings->syntax_tree_bytes();
    if (breakdown) {
      auto b = bindings->memory_breakdown();
      b.emplace_back("(arena used, counted above)", bindings->table().arena().used_bytes());
      const auto &fam = bindings->table().family<Key>();
      for (size_t j = 0; j < fam.slots.len(); ++j) {
        if (const Binding *x = fam.slots.get(j)) ++kinds[static_cast<size_t>(x->kind())];
      }
      if (parts.empty()) parts.resize(b.size());
      for (size_t j = 0; j < b.size(); ++j) {
        parts[j].first = b[j].first;
        parts[j].second += b[j].second;
      }
    }
    std::vector<std::string> lacking = keys_lacking_bindings(*bindings);
    bool internal = false;
    for (const auto &e : bindings->binding_errors().errors()) {
      if (e.error_kind() == torvane::ErrorKind::InternalError) {
        internal = true;
        std::fprintf(stderr, "%s: internal error: %s\n", file.c_str(), e.msg_header().c_str());
      }
    }
    if (!lacking.empty()) {
      std::fprintf(stderr, "%s: %zu keys without a binding, first: %s\n", file.c_str(),
                   lacking.size(), lacking.front().c_str());
    }
    if (internal || !lacking.empty()) ++failures;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "shard %zu/%zu: %zu files, %zu failures, %.1f MB source, %.2f bytes of bindings per source "
      "byte, %.2fs\n",
      shard, shards, checked, failures, bytes / 1e6,
      bytes == 0 ? 0.0 : static_cast<double>(binding_bytes) / static_cast<double>(bytes), seconds);
  std::printf("syntax trees: %.2f bytes per source byte\n",
              bytes == 0 ? 0.0 : static_cast<double>(tree_bytes) / static_cast<double>(bytes));
  for (const auto &[part, n] : parts) {
    if (n > 0)
      std::printf("  %-36s %8.3f bytes per source byte\n", part.c_str(),
                  static_cast<double>(n) / bytes);
  }
  if (breakdown) {
    for (size_t k = 0; k < kinds.size(); ++k) {
      if (kinds[k] > 0) {
        std::printf("  %-36s %8.4f per source byte\n",
                    std::string(binding_kind_name(static_cast<BindingKind>(k))).c_str(),
                    static_cast<double>(kinds[k]) / bytes);
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
