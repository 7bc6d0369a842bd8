// The definitions collector: one walk over a module's syntax tree that finds every
// definition the SCIP index records for the module (classes, functions and methods, their
// parameters and type parameters, variables, attributes assigned through a method's first
// parameter, handler and pattern captures, `global` and `nonlocal` names) and keys each by
// the range of its defining identifier. Symbols here are descriptor texts only; the indexer
// puts scheme and package in front. Local names (in functions, lambdas, comprehensions) get
// numbers unique within the module, which each document renumbers in its own order.

#pragma once

#include "python_parser/ast.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace torvane::report::scip {

// A source range as a sortable key: start, then end.
using RangeKey = std::pair<uint32_t, uint32_t>;
inline RangeKey range_key(py::TextRange r) { return {r.start, r.end}; }
inline py::TextRange to_range(RangeKey k) { return py::TextRange{k.first, k.second}; }

struct SiteSymbol {
  enum class Kind : uint8_t { Global, Local };
  Kind kind = Kind::Global;
  // Global: descriptors (in a document's pending occurrences: the complete symbol text).
  std::string text;
  // Local: the number within the module.
  uint32_t local = 0;

  static SiteSymbol global(std::string text) {
    return SiteSymbol{Kind::Global, std::move(text), 0};
  }
  static SiteSymbol local_number(uint32_t n) { return SiteSymbol{Kind::Local, {}, n}; }
  bool is_global() const { return kind == Kind::Global; }
  friend bool operator==(const SiteSymbol &, const SiteSymbol &) = default;
};

enum class SiteRole : uint8_t { Definition, Redefinition, Declaration };
enum class SiteKind : uint8_t {
  Class,
  Function,
  Method,
  Parameter,
  TypeParameter,
  Variable,
  Field
};

struct DetailClass {
  std::string signature;
  std::optional<py::TextRange> docstring;
};
struct DetailFunction {
  std::string signature;
  std::optional<std::string> returns;
  std::optional<py::TextRange> docstring;
  bool is_async = false;
};
struct DetailAnnotation {
  std::string annotation;
};
using Detail = std::variant<DetailClass, DetailFunction, DetailAnnotation>;

struct Site {
  SiteSymbol symbol;
  std::optional<Detail> detail;
  std::optional<py::TextRange> enclosing;
  SiteRole role = SiteRole::Definition;
  SiteKind kind = SiteKind::Variable;
};

// A module's sites by the range of their defining identifier, in ascending order of range
// start, then end. Immutable once collected and shared between the workers of one index.
using Definitions = std::map<RangeKey, Site>;

// Collects the definitions of a module whose descriptors start with `prefix` (the escaped
// module name and "/"); `source` is the module's text, from which every detail is cut.
std::shared_ptr<const Definitions> collect_definitions(const py::ModModule &module,
                                                       std::string prefix, std::string_view source);

// The text split at runs of white space and joined with single spaces.
std::string one_line(std::string_view text);

} // namespace torvane::report::scip
