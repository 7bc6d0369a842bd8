// Resolving every import statement of the Python standard library through the import finder,
// as the engine would for the standard library's own modules: the configuration comes from
// the system interpreter (its site packages and standard-library directories), and each
// import is resolved from the file that contains it.
//   BM_ResolveStdlibImportsCold: a fresh directory cache per pass (every directory listed
//   again);
//   BM_ResolveStdlibImportsWarm: one cache kept across passes.
// The counter `imports` is the number of import statements resolved per second.

#include "build_system/dir_entry_cache.h"
#include "lib/module/finder.h"
#include "python_model/ast.h"
#include "python_parser/visitor.h"
#include "stub_archives/third_party.h"
#include "stub_archives/typeshed_stdlib.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

namespace torvane {
namespace {

namespace fs = std::filesystem;

struct Import {
  ModuleName module;
  ModulePath origin;
};

void collect(const py::Stmt &s, ModuleName self, bool is_init, const ModulePath &origin,
             std::vector<Import> &out) {
  if (const auto *import = s.dyn<py::StmtImport>()) {
    for (const py::Alias &alias : import->names) {
      out.push_back({ModuleName::from_str(alias.name.view()), origin});
    }
  } else if (const auto *from = s.dyn<py::StmtImportFrom>()) {
    std::optional<std::string_view> suffix;
    if (from->module) suffix = from->module->view();
    if (auto module = ModuleName::new_maybe_relative(self, is_init, from->level, suffix)) {
      out.push_back({*module, origin});
    }
  }
  py::recurse_child_stmts(
      s, [&](const py::Stmt &child) { collect(child, self, is_init, origin, out); });
}

struct Corpus {
  ConfigFile config;
  std::vector<Import> imports;
  size_t files = 0;
};

const Corpus &corpus() {
  static const Corpus c = [] {
    Corpus corpus;
    corpus.config = ConfigFile::default_();
    (void)corpus.config.configure_at(fs::current_path());
    if (corpus.config.python_environment.interpreter_stdlib_path.empty()) return corpus;
    fs::path stdlib = corpus.config.python_environment.interpreter_stdlib_path.front();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(stdlib, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path &path = it->path();
      if (it->is_directory() &&
          (path.filename() == "site-packages" || path.filename() == "dist-packages")) {
        it.disable_recursion_pending();
        continue;
      }
      if (path.extension() != ".py" || !it->is_regular_file()) continue;
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      std::string source = text.str();
      py::Parsed parsed = Ast::parse(source, py::SourceType::Python);
      auto self = ModuleName::from_relative_path_with_extra_extensions(fs::relative(path, stdlib));
      if (!self.ok()) continue;
      ModulePath origin = ModulePath::filesystem(path);
      for (const py::Stmt &s : parsed.module.body) {
        collect(s, *self, origin.is_init(), origin, corpus.imports);
      }
      ++corpus.files;
    }
    // The archives are decoded once per process, outside the measured passes.
    (void)typeshed();
    (void)bundled_typeshed_third_party();
    (void)bundled_third_party();
    return corpus;
  }();
  return c;
}

size_t resolve_all(const Corpus &c, DirEntryCache &cache) {
  size_t found = 0;
  for (const Import &import : c.imports) {
    ModuleFinding result = find_import_with_mode(c.config, import.module, FindMode::standard(),
                                                 cache, &import.origin, nullptr, nullptr);
    found += result.is_finding() ? 1 : 0;
  }
  return found;
}

void report(benchmark::State &state, const Corpus &c, size_t found) {
  state.counters["imports"] = benchmark::Counter(static_cast<double>(c.imports.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["statements"] = static_cast<double>(c.imports.size());
  state.counters["found"] = static_cast<double>(found);
  state.counters["files"] = static_cast<double>(c.files);
}

void BM_ResolveStdlibImportsCold(benchmark::State &state) {
  const Corpus &c = corpus();
  if (c.imports.empty()) state.SkipWithError("no standard library found");
  size_t found = 0;
  for (auto _ : state) {
    DirEntryCache cache;
    found = resolve_all(c, cache);
    benchmark::DoNotOptimize(found);
  }
  report(state, c, found);
}
BENCHMARK(BM_ResolveStdlibImportsCold)->Unit(benchmark::kMillisecond);

void BM_ResolveStdlibImportsWarm(benchmark::State &state) {
  const Corpus &c = corpus();
  if (c.imports.empty()) state.SkipWithError("no standard library found");
  DirEntryCache cache;
  size_t found = resolve_all(c, cache);
  for (auto _ : state) {
    found = resolve_all(c, cache);
    benchmark::DoNotOptimize(found);
  }
  report(state, c, found);
}
BENCHMARK(BM_ResolveStdlibImportsWarm)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace torvane
