/*
 * Turns symbol records into totals, percentages and JSON. `recompute` derives a module's sums and
 * counts from its symbol reports, `ReportSummary::of` adds up the modules' stored totals, and
 * `to_json` writes the stored values without recalculating. After a change to `symbol_reports`,
 * `recompute` must therefore run before the summary is made, or the document contradicts itself.
 * `n_type_ignores` stands outside this chain: `recompute` leaves it alone and the summary just
 * adds it up.
 */
#include "lib/commands/coverage/report.h"

#include <nlohmann/json.hpp>

#include <set>

namespace torvane::commands::coverage::types {

namespace {

using Json = nlohmann::ordered_json;

std::string_view tool_name(Tool tool) {
  switch (tool) {
  case Tool::Type:
    return "type";
  case Tool::Torvane:
    return "torvane";
  case Tool::Pyright:
    return "pyright";
  case Tool::Mypy:
    return "mypy";
  case Tool::Ty:
    return "ty";
  case Tool::Vask:
    return "vask";
  case Tool::Zuban:
    return "zuban";
  }
  // Reached only for a value outside the enumerators above. Leaving out a `default` case lets
  // compilers warn when a new enumerator has no name here.
  return "type";
}

Json location_json(const Location &l) {
  Json j = Json::object();
  j["line"] = l.line;
  j["column"] = l.column;
  return j;
}

// Shared by modules and the summary, so both write these seven keys alike. They go straight into
// `j` at the point of the call, not into a nested object.
void counts_json(Json &j, const SymbolCounts &c) {
  j["n_functions"] = c.n_functions;
  j["n_methods"] = c.n_methods;
  j["n_function_params"] = c.n_function_params;
  j["n_method_params"] = c.n_method_params;
  j["n_classes"] = c.n_classes;
  j["n_attrs"] = c.n_attrs;
  j["n_properties"] = c.n_properties;
}

Json module_json(const ModuleReport &m) {
  // The ordered JSON type keeps insertion order, so the order of these assignments is the key
  // order of the document.
  Json j = Json::object();
  j["name"] = m.name;
  j["path"] = m.path;
  // Set to an array before the loop so that a module without symbols writes an empty list; a value
  // never assigned or appended to would come out as null.
  j["names"] = Json::array();
  for (const std::string &n : m.names) j["names"].push_back(n);
  j["line_count"] = m.line_count;
  j["symbol_reports"] = Json::array();
  for (const SymbolReport &s : m.symbol_reports) {
    Json sj = Json::object();
    sj["kind"] = to_name(s.kind);
    sj["name"] = s.name;
    sj["n_typable"] = s.n_typable;
    sj["n_typed"] = s.n_typed;
    sj["n_any"] = s.n_any;
    sj["n_untyped"] = s.n_untyped;
    sj["location"] = location_json(s.location);
    j["symbol_reports"].push_back(std::move(sj));
  }
  j["type_ignores"] = Json::array();
  for (const TypeIgnoreReport &t : m.type_ignores) {
    Json tj = Json::object();
    tj["kind"] = tool_name(t.kind);
    tj["codes"] = t.codes;
    tj["location"] = location_json(t.location);
    j["type_ignores"].push_back(std::move(tj));
  }
  j["n_typable"] = m.n_typable;
  j["n_typed"] = m.n_typed;
  j["n_any"] = m.n_any;
  j["n_untyped"] = m.n_untyped;
  j["coverage"] = m.coverage;
  j["strict_coverage"] = m.strict_coverage;
  counts_json(j, m.counts);
  j["n_type_ignores"] = m.n_type_ignores;
  return j;
}

} // namespace

std::string_view to_name(SymbolKind kind) {
  switch (kind) {
  case SymbolKind::Function:
    return "function";
  case SymbolKind::Class:
    return "class";
  case SymbolKind::Attr:
    return "attr";
  case SymbolKind::Property:
    return "property";
  }
  return "function";
}

std::pair<double, double> coverage_pair(uint64_t typable, uint64_t typed, uint64_t any) {
  // Without this case 0 / 0 would give NaN, which the JSON library writes as null.
  if (typable == 0) return {100.0, 100.0};
  // `typed` must not already include the `Any` slots, or they would count twice and the share
  // could pass 100.
  const uint64_t covered = typed + any;
  return {static_cast<double>(covered) / static_cast<double>(typable) * 100.0,
          static_cast<double>(typed) / static_cast<double>(typable) * 100.0};
}

SymbolCounts count_symbols(const std::vector<SymbolReport> &reports, std::string_view prefix) {
  SymbolCounts c;
  for (const SymbolReport &r : reports) {
    switch (r.kind) {
    case SymbolKind::Function: {
      std::string_view rest = r.name;
      // The prefix has to end in its dot. With `m.`, `m.C.g` leaves `C.g`, a method, and `m.f`
      // leaves `f`, a function; with `m` alone, `.f` would count as a method. A name without the
      // prefix is tested whole.
      if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
      if (rest.find('.') != std::string_view::npos) {
        ++c.n_methods;
        c.n_method_params += r.n_params;
      } else {
        ++c.n_functions;
        c.n_function_params += r.n_params;
      }
      break;
    }
    case SymbolKind::Class:
      ++c.n_classes;
      break;
    case SymbolKind::Attr:
      ++c.n_attrs;
      break;
    case SymbolKind::Property:
      ++c.n_properties;
      break;
    }
  }
  return c;
}

std::vector<std::string> symbol_names(const std::vector<SymbolReport> &reports) {
  std::vector<std::string> out;
  // The views point into the strings of `reports`, which stays unchanged during the loop, so no
  // name is copied just for the lookup.
  std::set<std::string_view> seen;
  for (const SymbolReport &r : reports) {
    if (seen.insert(r.name).second) out.push_back(r.name);
  }
  return out;
}

void ModuleReport::recompute(std::string_view prefix) {
  names = symbol_names(symbol_reports);
  // Cleared first, so the call can be repeated on the same report. The loop adds every symbol
  // report, even those whose name `names` lists only once.
  n_typable = n_typed = n_any = n_untyped = 0;
  for (const SymbolReport &s : symbol_reports) {
    n_typable += s.n_typable;
    n_typed += s.n_typed;
    n_any += s.n_any;
    n_untyped += s.n_untyped;
  }
  std::tie(coverage, strict_coverage) = coverage_pair(n_typable, n_typed, n_any);
  counts = count_symbols(symbol_reports, prefix);
}

ReportSummary ReportSummary::of(const std::vector<ModuleReport> &reports) {
  ReportSummary s;
  s.n_modules = reports.size();
  for (const ModuleReport &m : reports) {
    s.n_typable += m.n_typable;
    s.n_typed += m.n_typed;
    s.n_any += m.n_any;
    s.n_untyped += m.n_untyped;
    s.counts.n_functions += m.counts.n_functions;
    s.counts.n_methods += m.counts.n_methods;
    s.counts.n_function_params += m.counts.n_function_params;
    s.counts.n_method_params += m.counts.n_method_params;
    s.counts.n_classes += m.counts.n_classes;
    s.counts.n_attrs += m.counts.n_attrs;
    s.counts.n_properties += m.counts.n_properties;
    s.n_type_ignores += m.n_type_ignores;
  }
  // Taken from the pooled slots, so a module weighs by its number of slots; the modules' own
  // percentages are not read. An empty list gives 100 for both.
  std::tie(s.coverage, s.strict_coverage) = coverage_pair(s.n_typable, s.n_typed, s.n_any);
  return s;
}

std::string to_json(const FullReport &report) {
  Json j = Json::object();
  j["schema_version"] = report.schema_version;
  j["module_reports"] = Json::array();
  for (const ModuleReport &m : report.module_reports) j["module_reports"].push_back(module_json(m));
  const ReportSummary &s = report.summary;
  Json sj = Json::object();
  sj["n_modules"] = s.n_modules;
  sj["n_typable"] = s.n_typable;
  sj["n_typed"] = s.n_typed;
  sj["n_any"] = s.n_any;
  sj["n_untyped"] = s.n_untyped;
  sj["coverage"] = s.coverage;
  sj["strict_coverage"] = s.strict_coverage;
  counts_json(sj, s.counts);
  sj["n_type_ignores"] = s.n_type_ignores;
  j["summary"] = std::move(sj);
  // Invalid UTF-8 in names or paths is replaced rather than refused.
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace torvane::commands::coverage::types
