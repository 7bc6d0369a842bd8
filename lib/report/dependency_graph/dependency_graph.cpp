/*
 * Turns the dependencies recorded on the run's modules into JSON text. One pass over the handles
 * builds a table from module name to path; a second looks up each recorded dependency in that
 * table, so modules outside the given handles drop out. Ordered containers then fix the order of
 * the output.
 */
#include "lib/report/dependency_graph/dependency_graph.h"

#include "lib/report/lookup/module_name.h"
#include "lib/report/lookup/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace torvane::report {

std::string lossy_path_text(const std::filesystem::path &path) { return lossy_utf8(path.native()); }

std::string dependency_graph(Transaction &transaction, std::span<const Handle> handles) {
  // Files without a module name each keep their own entry.
  auto name_of = [](const Handle &h) { return report_module_name(h.module(), h.path()); };
  std::unordered_map<std::string, std::filesystem::path> names;
  for (const Handle &h : handles) {
    // Only handles on the file system enter the table; a dependency whose name is absent from it
    // is left out of the lists below.
    if (h.path().kind() != ModulePathKind::FileSystem) continue;
    names[name_of(h)] = h.path().as_path();
  }
  // Sorted by key; a later handle with the same key replaces an earlier one.
  std::map<std::string, std::set<std::string>> modules;
  for (const Handle &h : handles) {
    auto key = names.find(name_of(h));
    if (key == names.end()) continue;
    auto [record, created] = transaction.get_module_ex(h, Require::OnDemand);
    (void)created;
    // The copied shared_ptr keeps this map alive through the loop, after the read access to the
    // record has ended.
    std::shared_ptr<DepsMap> deps = *record->deps.read();
    std::set<std::string> paths;
    for (const auto &[dep, used] : *deps) {
      (void)used;
      auto path = names.find(name_of(dep));
      if (path != names.end()) paths.insert(lossy_path_text(path->second));
    }
    modules[lossy_path_text(key->second)] = std::move(paths);
  }
  nlohmann::ordered_json graph = nlohmann::ordered_json::object();
  for (const auto &[file, deps] : modules) {
    // Made as an array so that a file without dependencies prints `[]`, not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const std::string &d : deps) list.push_back(d);
    graph[file] = std::move(list);
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["modules"] = std::move(graph);
  return out.dump(2);
}

} // namespace torvane::report
