// Editor queries on a copy of Debian's Django, analysed at the editor's level: hover,
// go-to-definition and completion at 1,000 random positions, workspace symbols for 100
// prefixes, and cross-module references to 50 widely used definitions. Each benchmark runs
// its batch once and reports the median and the 95th percentile in milliseconds as counters
// (goals on 8 cores: hover, definition and completion under 20 ms at p95, workspace symbols
// under 50 ms, references under 500 ms).

#include "lib/lsp/wasm/editor.h"
#include "lib/state/lsp/testing/workspace.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <unordered_map>

namespace torvane {
namespace {

namespace fs = std::filesystem;

const fs::path kDjango = "/usr/lib/python3/dist-packages/django";

// State shared by the benchmarks, built once by fixture(). `positions` and `in_code` are parallel:
// entry i of one describes entry i of the other, so they must grow together. `t` is declared after
// `ws` and so is destroyed first, while the workspace it came from still exists.
struct Fixture {
  std::unique_ptr<testing::Workspace> ws;
  std::unique_ptr<CommittingTransaction> t;
  // Time of the analyse() call alone, in seconds; drawing the positions is not part of it.
  double analyse_seconds = 0;
  // (handle, offset) on identifiers, drawn once with a fixed seed.
  std::vector<std::pair<Handle, uint32_t>> positions;
  // Whether the position holds an identifier of the code (not a comment or a string).
  std::vector<bool> in_code;
};

// The function-local static is built on the first call, by whichever benchmark gets there first,
// and later calls return the same object. Callers check that kDjango exists before calling, so a
// machine without the package never starts the analysis.
Fixture &fixture() {
  static Fixture f = [] {
    Fixture out;
    out.ws = std::make_unique<testing::Workspace>(
        kDjango, fs::temp_directory_path() / "ide_bench_django", 8);
    const auto start = std::chrono::steady_clock::now();
    out.t = out.ws->analyse();
    out.analyse_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::mt19937 rng(38);
    const auto &files = out.ws->files();
    // Draws until 1,000 positions are accepted, so rejected draws cost time but never shrink the
    // sample. A file is picked first and an offset within it second, so a character of a short
    // file is likelier to be drawn than one of a long file. The same position may come up twice.
    while (out.positions.size() < 1000) {
      const fs::path &file = files[rng() % files.size()];
      const Handle h = out.ws->handle(file);
      // An empty module has to be passed over here, since its size is the divisor of the next
      // draw.
      std::optional<Module> m = ide::loaded_module(*out.t, h);
      if (!m || m->contents().empty()) continue;
      const uint32_t offset = static_cast<uint32_t>(rng() % m->contents().size());
      const char c = m->contents()[offset];
      // The cast matters because isalnum is undefined for negative values, which bytes of
      // non-ASCII text can be where char is signed. Words in comments and strings pass this test
      // too, which is why identifier_at is asked separately below.
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) continue;
      out.positions.emplace_back(h, offset);
      out.in_code.push_back(ide::identifier_at(*out.t, h, offset).has_value());
    }
    return out;
  }();
  return f;
}

// Expects one sample per query, in query order, and at least one sample. `ms` is taken by value
// because it is sorted here. Counters are assigned, not added up, so a second call in the same run
// would replace the first one's figures.
void report(benchmark::State &state, std::vector<double> ms,
            const std::vector<bool> *in_code = nullptr) {
  // The positions on identifiers of the code alone, where the queries do their full work.
  if (in_code != nullptr) {
    std::vector<double> code;
    // This has to come before `ms` is sorted: sorting breaks the link between a sample's index and
    // its entry in `in_code`.
    for (size_t i = 0; i < ms.size(); ++i) {
      if ((*in_code)[i]) code.push_back(ms[i]);
    }
    std::sort(code.begin(), code.end());
    if (!code.empty()) {
      state.counters["code_median_ms"] = code[code.size() / 2];
      state.counters["code_p95_ms"] = code[std::min(code.size() - 1, code.size() * 95 / 100)];
      state.counters["code_count"] = static_cast<double>(code.size());
    }
  }
  std::sort(ms.begin(), ms.end());
  // With an even count this is the upper of the two middle samples: for 1,000 samples, index 500.
  state.counters["median_ms"] = ms[ms.size() / 2];
  // For 1,000 samples this is index 950, with 49 slower ones above it; for 50 samples it is index
  // 47, with two above.
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["max_ms"] = ms.back();
  state.counters["count"] = static_cast<double>(ms.size());
}

// Calls f(0) to f(n - 1) in order and returns one duration in milliseconds for each, so result i
// belongs to query i. There is no warm-up call; the first sample counts like the others. The
// result of `f` is discarded, so the callback itself must keep the compiler from dropping the
// work.
template <class F> std::vector<double> time_each(size_t n, F &&f) {
  std::vector<double> out;
  for (size_t i = 0; i < n; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f(i);
    out.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  return out;
}

void BM_Analyse(benchmark::State &state) {
  if (!fs::exists(kDjango)) return state.SkipWithError("Debian's python3-django is not installed");
  // The timed loop includes the analysis only if no earlier benchmark has built the fixture. The
  // `analyse_s` counter is stored with the fixture and holds the real duration either way.
  for (auto _ : state) benchmark::DoNotOptimize(fixture().t.get());
  state.counters["analyse_s"] = fixture().analyse_seconds;
}

void BM_Hover(benchmark::State &state) {
  if (!fs::exists(kDjango)) return state.SkipWithError("Debian's python3-django is not installed");
  // Fetched before the timed loop, so that a first-time analysis does not count towards the time
  // of this benchmark.
  Fixture &f = fixture();
  for (auto _ : state) {
    report(state,
           time_each(f.positions.size(),
                     [&](size_t i) {
                       benchmark::DoNotOptimize(editor::get_hover_with_verbosity(
                           *f.t, f.positions[i].first, f.positions[i].second, 0, true));
                     }),
           &f.in_code);
  }
}

void BM_Definition(benchmark::State &state) {
  if (!fs::exists(kDjango)) return state.SkipWithError("Debian's python3-django is not installed");
  Fixture &f = fixture();
  for (auto _ : state) {
    report(state,
           time_each(f.positions.size(),
                     [&](size_t i) {
                       benchmark::DoNotOptimize(
                           ide::find_definition(*f.t, f.positions[i].first, f.positions[i].second,
                                                ide::FindPreference::goto_definition()));
                     }),
           &f.in_code);
  }
}

void BM_Completion(benchmark::State &state) {
  if (!fs::exists(kDjango)) return state.SkipWithError("Debian's python3-django is not installed");
  Fixture &f = fixture();
  for (auto _ : state) {
    report(state,
           time_each(f.positions.size(),
                     [&](size_t i) {
                       benchmark::DoNotOptimize(editor::completion(
                           *f.t, f.positions[i].first, f.positions[i].second,
                           editor::CompletionOptions{}, f.ws->state().threads()));
                     }),
           &f.in_code);
  }
}

void BM_WorkspaceSymbols(benchmark::State &state) {
  if (!fs::exists(kDjango)) return state.SkipWithError("Debian's python3-django is not installed");
  Fixture &f = fixture();
  // Prefixes of the identifiers at the random positions.
  std::vector<std::string> queries;
  // Setup outside the timed loop: up to 100 distinct three-character queries, fewer if the
  // positions run out. The module is used without a check because a position is recorded only
  // after its module has loaded in this same transaction.
  for (const auto &[h, offset] : f.positions) {
    std::optional<Module> m = ide::loaded_module(*f.t, h);
    std::string_view text = m->contents();
    uint32_t s = offset;
    // A drawn offset can fall anywhere in a word. On the `q` of `get_queryset` this steps back
    // four characters to the `g`, and the query becomes `get`.
    while (s > 0 && (std::isalnum(static_cast<unsigned char>(text[s - 1])) || text[s - 1] == '_'))
      --s;
    std::string q(text.substr(s, 3));
    if (q.size() == 3 && std::find(queries.begin(), queries.end(), q) == queries.end())
      queries.push_back(q);
    if (queries.size() == 100) break;
  }
  for (auto _ : state) {
    report(state, time_each(queries.size(), [&](size_t i) {
             benchmark::DoNotOptimize(
                 ide::search_workspace_symbols_fuzzy(*f.t, queries[i], f.ws->state().threads()));
           }));
  }
}

void BM_References(benchmark::State &state) {
  if (!fs::exists(kDjango)) return state.SkipWithError("Debian's python3-django is not installed");
  Fixture &f = fixture();
  // The 50 top-level classes and functions imported by the most import statements, among the
  // names defined once (a name such as `Command`, defined by every management command, is
  // imported nowhere; a plain text count favours words such as `first`).
  std::unordered_map<std::string, size_t> counts;
  struct Def {
    Handle handle;
    ide::FindDefinitionItemWithDocstring item;
    std::string name;
  };
  std::vector<Def> defs;
  for (const fs::path &file : f.ws->files()) {
    const Handle h = f.ws->handle(file);
    std::shared_ptr<const Exports> data = f.t->get_exports_data(h);
    std::optional<Module> m = ide::loaded_module(*f.t, h);
    if (!data || !m) continue;
    for (const FlatSymbol &s : data->symbols()) {
      // Keeps classes and functions without a parent symbol; methods and nested classes are
      // dropped.
      if (s.parent != 0 || (s.kind != SymbolKind::Class && s.kind != SymbolKind::Function))
        continue;
      // Resolving the symbol at its own name yields the metadata, module and range that the
      // reference search below takes as input.
      ide::Found<ide::DefinitionList> found =
          ide::find_definition(*f.t, h, s.name_range.start, ide::FindPreference::references());
      auto *list = std::get_if<ide::DefinitionList>(&found);
      if (list == nullptr || list->empty()) continue;
      defs.push_back(Def{h, list->front(), std::string(m->code_at(s.name_range))});
    }
  }
  // Identifiers on import lines (continuation lines of parenthesized imports included).
  for (const fs::path &file : f.ws->files()) {
    std::optional<Module> m = ide::loaded_module(*f.t, f.ws->handle(file));
    if (!m) continue;
    std::string_view text = m->contents();
    bool in_import = false;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      start = end + 1;
      // Blank lines leave `in_import` untouched, so one inside a parenthesized import does not end
      // it. Removing the indent lets imports inside functions count as well.
      const size_t indent = line.find_first_not_of(" \t");
      if (indent == std::string_view::npos) continue;
      line.remove_prefix(indent);
      const bool opens = line.starts_with("from ") || line.starts_with("import ");
      if (!opens && !in_import) continue;
      // Tells whether the next line continues this import. `from a import (` sets it, a following
      // `B,` keeps it, and `)` clears it; `from a import (b)` opens and closes on one line and
      // leaves it false. The current line is still counted below in each case.
      in_import = (opens || in_import) && line.find('(') != std::string_view::npos
                      ? line.find(')') == std::string_view::npos
                      : in_import && line.find(')') == std::string_view::npos;
      // Counts each whole word, including keywords and parts of module paths: `from django.db
      // import models` adds one to `from`, `django`, `db`, `import` and `models`. The extra words
      // do no harm, as only names in `defs` are looked up later.
      for (size_t i = 0; i < line.size();) {
        if (!(std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < line.size() &&
               (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_'))
          ++j;
        ++counts[std::string(line.substr(i, j - i))];
        i = j;
      }
    }
  }
  std::unordered_map<std::string, size_t> defined;
  for (const Def &d : defs) ++defined[d.name];
  // Removes every definition of a repeated name, not just the extras, because the counts go by
  // name alone and cannot be split between them. The tally must therefore be complete before
  // anything is erased.
  std::erase_if(defs, [&](const Def &d) { return defined[d.name] > 1; });
  // Most imported first; the stable sort keeps ties in file and symbol order. Looking up a name
  // that was never imported inserts a zero, which leaves the order consistent.
  std::stable_sort(defs.begin(), defs.end(),
                   [&](const Def &a, const Def &b) { return counts[a.name] > counts[b.name]; });
  if (defs.size() > 50) defs.erase(defs.begin() + 50, defs.end());
  size_t total_refs = 0;
  for (auto _ : state) {
    report(state, time_each(defs.size(), [&](size_t i) {
             auto refs = ide::find_global_references_from_definition(
                 *f.t, defs[i].handle.sys_info(), defs[i].item.metadata,
                 ide::TextRangeWithModule{defs[i].item.module, defs[i].item.definition_range},
                 ide::ReferenceOptions{true, true, false});
             // A search without a result adds no references, but its time is still a sample.
             if (refs) {
               for (const auto &[m, rs] : *refs) total_refs += rs.size();
             }
             // Only the presence of the variable matters, not its value. The printing happens
             // inside the timed callback, so it adds to the samples.
             if (std::getenv("IDE_BENCH_VERBOSE") != nullptr) {
               fmt::print(stderr, "{} {}\n", defs[i].name, defs[i].item.module.name().as_str());
             }
           }));
  }
  state.counters["references"] = static_cast<double>(total_refs);
}

// The search behind a rename at 300 positions of the code whose definition lies in the
// workspace (locals, parameters, module names, attributes): every reference, then whether the
// new name would change what a name means.
void BM_Rename(benchmark::State &state) {
  if (!fs::exists(kDjango)) return state.SkipWithError("Debian's python3-django is not installed");
  Fixture &f = fixture();
  struct Site {
    Handle handle;
    ide::FindDefinitionItemWithDocstring item;
  };
  std::vector<Site> sites;
  // Takes positions in the order drawn until 300 qualify, or fewer if they run out.
  for (size_t i = 0; i < f.positions.size() && sites.size() < 300; ++i) {
    if (!f.in_code[i]) continue;
    ide::Found<ide::DefinitionList> found = ide::find_definition(
        *f.t, f.positions[i].first, f.positions[i].second, ide::FindPreference::rename());
    auto *list = std::get_if<ide::DefinitionList>(&found);
    if (list == nullptr || list->empty()) continue;
    const ide::FindDefinitionItemWithDocstring &d = list->front();
    // Leaves out definitions whose path does not begin with the workspace root, such as those of
    // the standard library.
    if (!d.module.path().as_path().string().starts_with(f.ws->root().string())) continue;
    sites.push_back(Site{f.positions[i].first, d});
  }
  size_t refused = 0;
  for (auto _ : state) {
    report(
        state, time_each(sites.size(), [&](size_t i) {
          const ide::TextRangeWithModule def{sites[i].item.module, sites[i].item.definition_range};
          std::optional<ide::GlobalReferences> refs = ide::find_global_references_from_definition(
              *f.t, sites[i].handle.sys_info(), sites[i].item.metadata, def,
              ide::ReferenceOptions{true, true, false});
          // The refusal check needs the references found just before, so it is skipped when there
          // are none, and that sample then covers the search alone.
          if (refs &&
              ide::rename_refusal(*f.t, sites[i].handle.sys_info(), def, "renamed_name", *refs)) {
            ++refused;
          }
        }));
  }
  state.counters["refused"] = static_cast<double>(refused);
}

// A single iteration is part of the design: a second one would find the fixture already built
// here, and in the benchmarks below it would overwrite the percentiles and add again to the
// `references` and `refused` totals. The unit applies to the library's own time column, not to the
// counters.
BENCHMARK(BM_Analyse)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Hover)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Definition)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Completion)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkspaceSymbols)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_References)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rename)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace torvane
