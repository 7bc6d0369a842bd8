// The records of the coverage report (`coverage report` writes them as JSON; `coverage check`
// reads the same module reports), the arithmetic of its percentages, and the symbol counts of
// a module report. An annotation slot is a place where an annotation can be written; every
// record counts its slots as typable, typed, annotated with `Any`, and untyped.

#pragma once

#include "python_model/suppression.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::commands::coverage::types {

struct Location {
  uint64_t line = 1;
  uint64_t column = 1;
  friend bool operator==(const Location &, const Location &) = default;
};

enum class SymbolKind : uint8_t { Function, Class, Attr, Property };
std::string_view to_name(SymbolKind kind);

struct SymbolReport {
  SymbolKind kind = SymbolKind::Function;
  std::string name;
  uint64_t n_typable = 0;
  uint64_t n_typed = 0;
  uint64_t n_any = 0;
  uint64_t n_untyped = 0;
  // Function only; counted, not written.
  uint64_t n_params = 0;
  Location location;
};

struct TypeIgnoreReport {
  Tool kind = Tool::Type;
  std::vector<std::string> codes;
  Location location;
};

// The seven symbol counts of a module report.
struct SymbolCounts {
  uint64_t n_functions = 0;
  uint64_t n_methods = 0;
  uint64_t n_function_params = 0;
  uint64_t n_method_params = 0;
  uint64_t n_classes = 0;
  uint64_t n_attrs = 0;
  uint64_t n_properties = 0;
};

struct ModuleReport {
  std::string name;
  std::string path;
  std::vector<std::string> names;
  uint64_t line_count = 0;
  std::vector<SymbolReport> symbol_reports;
  std::vector<TypeIgnoreReport> type_ignores;
  uint64_t n_typable = 0;
  uint64_t n_typed = 0;
  uint64_t n_any = 0;
  uint64_t n_untyped = 0;
  double coverage = 100.0;
  double strict_coverage = 100.0;
  SymbolCounts counts;
  uint64_t n_type_ignores = 0;

  // Recomputes `names`, the four sums, the percentages and the symbol counts from
  // `symbol_reports`, names starting with `prefix` counted as the module's own.
  void recompute(std::string_view prefix);
};

struct ReportSummary {
  uint64_t n_modules = 0;
  uint64_t n_typable = 0;
  uint64_t n_typed = 0;
  uint64_t n_any = 0;
  uint64_t n_untyped = 0;
  double coverage = 100.0;
  double strict_coverage = 100.0;
  SymbolCounts counts;
  uint64_t n_type_ignores = 0;

  static ReportSummary of(const std::vector<ModuleReport> &reports);
};

struct FullReport {
  std::string schema_version = "0.2";
  std::vector<ModuleReport> module_reports;
  ReportSummary summary;
};

// (coverage, strict coverage): 100 each with nothing typable, else (typed + any) / typable and
// typed / typable, times 100.
std::pair<double, double> coverage_pair(uint64_t typable, uint64_t typed, uint64_t any);

// A function report's name without the prefix holds a dot: a method; else a function.
SymbolCounts count_symbols(const std::vector<SymbolReport> &reports, std::string_view prefix);
// The distinct names of the reports, in order of first occurrence.
std::vector<std::string> symbol_names(const std::vector<SymbolReport> &reports);

// The document, pretty-printed with two spaces, without a final line break.
std::string to_json(const FullReport &report);

} // namespace torvane::commands::coverage::types
