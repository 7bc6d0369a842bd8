// Go-to-definition over a finished check run, for the reports: where a name use, an
// attribute, an imported module or an imported name is defined. A use's flow leads through
// the module's bindings to the key that defines it; an imported name follows the export
// tables' re-export chain to the module that defines it; an attribute is looked up on the
// type the run recorded for its base. Everything here only reads what the run left behind
// (demanding at most the Load and Exports steps of a module it has not seen) and never
// fails: a use without an answer gives an empty list.

#pragma once

#include "lib/state/lsp/ide_types.h"
#include "lib/state/state.h"
#include "ordered_containers/small_set.h"
#include "python_model/module.h"
#include "python_model/symbol_kind.h"
#include "python_parser/text_size.h"
#include "util/lock.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace torvane::report {

enum class DefinitionKind : uint8_t { Attribute, Module, Variable, VariableOrAttribute };

// One definition found for a use.
struct DefinitionItem {
  // The defining module (name, path and text).
  Module module;
  // The defining identifier; empty (at 0) for a module itself.
  py::TextRange range;
  DefinitionKind kind = DefinitionKind::Variable;
  std::optional<SymbolKind> symbol_kind;
  // For a class member: the class that defines it (its name and the range of its name).
  std::optional<std::pair<std::string, py::TextRange>> owner;
};

// The syntax trees of the modules whose trees the run let go, parsed for the lookups that
// share this: one parse per module for a whole report instead of one per lookup (the
// standard library's `builtins` alone is searched from nearly every module). Thread-safe:
// the first thread to ask for a module parses it, the others wait for the tree.
class SyntaxTrees {
public:
  std::shared_ptr<const py::Parsed> parsed(const Module &module);

private:
  struct Entry {
    std::once_flag once;
    // Holds the text, whose address is the entry's key, alive.
    std::optional<Module> module;
    std::shared_ptr<const py::Parsed> tree;
  };
  // By the address of the module's text.
  Mutex<std::unordered_map<const char *, std::unique_ptr<Entry>>> entries_;
};

// The lookups of one module of a run. Used by one thread; several may look up at once over
// the same transaction.
class DefinitionLookup {
public:
  // Which of a module's two files an import leads to when both a source and a stub exist.
  enum class Imports : uint8_t { PreferStubs, PreferSources };

  // `trees`, when given, parses the trees the run let go for every lookup that shares it; it
  // outlives the lookup. Imports resolve as the checker does (stubs first) unless `imports`
  // asks for the sources.
  DefinitionLookup(Transaction &transaction, Handle handle, SyntaxTrees *trees = nullptr,
                   Imports imports = Imports::PreferStubs);

  const Handle &handle() const { return handle_; }
  Transaction &transaction() const { return *transaction_; }

  // The definitions a name read (or deleted) at `range` refers to.
  std::vector<DefinitionItem> name_use(py::TextRange range);
  // What the identifier that binds a name at `range` stands for: for an imported name, its
  // definition in the module it comes from (for an imported module, that module); for any
  // other binding, itself.
  std::vector<DefinitionItem> definition_at(py::TextRange range);
  // The definitions of attribute `name` of the expression at `base`, as go-to-definition
  // finds them from the type the run recorded for it (a module's export or submodule, a
  // member of the class or of its ancestors, whatever the receiver's type: `self`, a union,
  // a type variable); a class member names the class that defines it.
  std::vector<DefinitionItem> attribute(py::TextRange base, std::string_view name);
  // What the editor's go-to-definition finds for the keyword argument whose name starts at
  // `offset` (the parameter it binds, when the callee is known).
  std::optional<DefinitionItem> keyword_argument(uint32_t offset);
  // The module `name`, found from this module; none when it cannot be found.
  std::optional<DefinitionItem> imported_module(ModuleName name);
  // The definition of `name` in `module`, through its re-export chain; none when the module
  // or the name cannot be found.
  std::optional<DefinitionItem> export_of(ModuleName module, std::string_view name);
  // The type the run recorded for the expression at exactly `range`.
  std::optional<Type> type_at(py::TextRange range) const;

  // The module's own answers (none once the run dropped them).
  const std::shared_ptr<const ModuleAnswers> &answers() const { return answers_; }

private:
  // Follows the binding of `idx` to the keys that define it. `seen` holds the keys already
  // followed for this use: loops and joins reach the same keys many times over.
  void follow(Idx<binding::Key> idx, std::vector<DefinitionItem> &out, SmallSet<uint32_t> &seen,
              int depth);
  std::optional<Handle> find_handle(ModuleName name);
  // `export_of` without its cache.
  std::optional<DefinitionItem> find_export(ModuleName module, std::string_view name);
  std::optional<Module> module_of(const Handle &handle);
  // The syntax tree of a module that defines a found member: the run's when it still holds
  // it, else the shared trees' or parsed once per lookup.
  const py::Parsed &syntax_of(const Module &module);

  Transaction *transaction_;
  Handle handle_;
  SyntaxTrees *trees_;
  ide::FindPreference preference_;
  std::optional<Module> module_;
  std::shared_ptr<const ModuleAnswers> answers_;
  // By the address of the module's text, which the kept module holds alive.
  std::unordered_map<const char *,
                     std::pair<std::optional<Module>, std::shared_ptr<const py::Parsed>>>
      syntax_;
  // Imported modules and exports found, by module name (and exported name): a module uses the
  // same few imports over and over, and each use would follow the same re-export chain.
  struct ExportKey {
    ModuleName module;
    std::string name;
    friend bool operator==(const ExportKey &, const ExportKey &) = default;
  };
  struct ExportKeyHash {
    size_t operator()(const ExportKey &k) const {
      return std::hash<ModuleName>{}(k.module) ^ (std::hash<std::string>{}(k.name) * 31);
    }
  };
  std::unordered_map<ModuleName, std::optional<DefinitionItem>> imported_modules_;
  // Attributes found, by the base's type and the attribute's name.
  struct AttributeKey {
    Type type;
    std::string name;
    friend bool operator==(const AttributeKey &, const AttributeKey &) = default;
  };
  struct AttributeKeyHash {
    size_t operator()(const AttributeKey &k) const {
      return std::hash<Type>{}(k.type) ^ (std::hash<std::string>{}(k.name) * 31);
    }
  };
  std::unordered_map<AttributeKey, std::vector<DefinitionItem>, AttributeKeyHash> attributes_;
  std::unordered_map<ExportKey, std::optional<DefinitionItem>, ExportKeyHash> exports_;
};

// Adds `item` unless an equal one (same module path, range and kind) is already there.
void push_unique(std::vector<DefinitionItem> &items, DefinitionItem item);

} // namespace torvane::report
