// What the coverage report counts in one analysed module: its functions and methods with
// their parameter and return slots, its classes, its module variables and class attributes
// with their declaration slots, its suppression comments, and, for a stub that will absorb its
// `.py` source, what the merge needs. Read from the module's binding tables and published
// answers while they are in memory; nothing is read from the text but names and positions.
// Also the public-name tests, and the findings of `coverage check`.

#pragma once

#include "lib/commands/coverage/report.h"
#include "lib/commands/coverage/slots.h"
#include "lib/error/error.h"
#include "python_model/handle.h"
#include "python_model/module.h"
#include "types/function.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {
class Exports;
class Transaction;
} // namespace torvane

namespace torvane::commands::coverage {

namespace types {

// One parameter across the overloads of a function.
struct ParamKey {
  enum class Kind : uint8_t { Positional, Named, VarArgs, KwArgs };
  Kind kind = Kind::Named;
  uint64_t position = 0; // Positional: 1-based
  std::string name;      // Named
  friend auto operator<=>(const ParamKey &, const ParamKey &) = default;
};

struct Parameter {
  std::optional<ParamKey> key; // absent: not a slot
  SlotRank rank = SlotRank::Untyped;
};

struct Function {
  std::string name;
  std::vector<Parameter> params;
  uint64_t n_params = 0;
  SlotCounts counts;
  Location location;
  py::TextRange range;
  std::optional<SlotRank> return_rank;
  std::optional<PropertyRole> property_role;
};

struct Variable {
  std::string name;
  SlotCounts counts;
  Location location;
  py::TextRange range;
};

} // namespace types

struct ReportClass {
  std::string name;
  types::Location location;
};

// An insertion-ordered set of texts.
class OrderedNames {
public:
  void insert(std::string name) {
    if (set_.insert(name).second) order_.push_back(std::move(name));
  }
  bool contains(std::string_view name) const { return set_.find(name) != set_.end(); }
  const std::vector<std::string> &items() const { return order_; }

private:
  std::set<std::string, std::less<>> set_;
  std::vector<std::string> order_;
};

struct StubMergeData {
  // With `__all__`: the module prefix, and the prefix followed by each `__all__` name.
  std::optional<std::pair<std::string, std::set<std::string, std::less<>>>> public_filter;
  // Every member name of the stub's classes and their ancestors (outside builtins).
  OrderedNames provided_names;
  // Names the stub re-exports from another module on purpose.
  OrderedNames governed_names;
};

struct ModuleSymbols {
  std::vector<types::Function> functions;
  std::vector<types::Variable> variables;
  std::vector<ReportClass> classes;
  std::vector<types::TypeIgnoreReport> type_ignores;
  std::optional<StubMergeData> stub_merge_data;
  Module module;

  // Absent when the transaction holds no loaded module or no answers for the handle.
  static std::optional<ModuleSymbols> collect(Transaction &transaction, const Handle &handle,
                                              bool for_stub_merge, const AnnotatedFields &store);
};

// Name rules.
bool is_public_name(std::string_view name);
bool is_module_dunder(std::string_view name);
bool is_implicit_dunder_return(std::string_view name);
bool is_implicit_dunder_attr(std::string_view name);

// Whether the module binds `name` by importing it under its own name (`import x as x`,
// `from m import x as x`): a deliberate re-export.
bool is_self_named_import(const Exports &exports, const py::Name &name);

// Whether `fqn` is reachable through the public set (see the algorithm in symbols.cpp).
bool is_public_fqn(std::string_view fqn, std::string_view prefix,
                   const std::set<std::string, std::less<>> &public_set);

// Appends the coverage findings of the module's functions and variables.
void collect_untyped_errors(std::vector<error::Error> &findings, const Module &module,
                            const std::vector<types::Function> &functions,
                            const std::vector<types::Variable> &variables, bool strict,
                            const std::set<std::string, std::less<>> *public_set);

error::Error untyped_error(const Module &module, const SlotCounts &counts, bool strict,
                           py::TextRange range, std::string_view name);

} // namespace torvane::commands::coverage
