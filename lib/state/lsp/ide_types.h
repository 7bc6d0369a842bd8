// The records of the IDE queries (lib/state/lsp/ide.h) and the helpers among them that need
// no transaction: what a definition lookup is asked (`FindPreference`) and answers
// (`FindDefinitionItemWithDocstring`, `EmptyResponseReason`), the identifier at a position and
// its context, the call around a position, reference options and search matches. The editor's
// handlers read these beside the query face (query.h) without seeing the queries themselves.

#pragma once

#include "lib/binding/key.h"
#include "lib/binding/vocab.h"
#include "lib/export/exports.h"
#include "python_model/handle.h"
#include "python_model/module.h"
#include "python_model/symbol_kind.h"
#include "python_parser/ast.h"
#include "types/callable.h"
#include "types/type.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace torvane::ide {

using py::TextRange;

// ---- Definitions

enum class ImportBehavior : uint8_t {
  StopAtEveryImport,
  StopAtAliasedImports,
  JumpThroughEverything
};

// The flags every definition lookup passes on unchanged (see the table of callers below).
struct FindPreference {
  // Resolve imports as the checker does (stubs first); false prefers the executable source.
  bool prefer_pyi = true;
  // Search pytest fixtures of this module and its conftest files by name as a fallback.
  bool search_fixtures_by_name = false;
  // A callee answers with the definitions of what the call runs (constructors, __call__).
  bool resolve_call_targets = true;
  // Imports resolve to modules that configuration replaces too.
  bool include_replaced = false;
  // Never fall back to the other file kind (stub against source).
  bool no_counterpart_fallback = false;
  bool import_lookup_flag = false;
  bool base_type_attribute_flag = true;
  ImportBehavior import_behavior = ImportBehavior::JumpThroughEverything;
  // Attribute definitions come with their docstrings, read from the defining module's tree.
  // A caller that only wants the places (the code-index reports) goes without, and so never
  // parses again a module whose tree the transaction let go (`builtins`, for most members).
  bool attribute_docstrings = true;

  // Type definition, code actions, hierarchies, background reference search, refactorings.
  static FindPreference default_() { return FindPreference{}; }
  // Go-to-definition.
  static FindPreference goto_definition() {
    FindPreference p;
    p.prefer_pyi = false;
    p.search_fixtures_by_name = true;
    p.include_replaced = true;
    p.import_lookup_flag = true;
    return p;
  }
  // The references and implementations requests.
  static FindPreference references() {
    FindPreference p;
    p.import_behavior = ImportBehavior::StopAtAliasedImports;
    return p;
  }
  static FindPreference rename() {
    FindPreference p = references();
    p.resolve_call_targets = false;
    return p;
  }
  static FindPreference prepare_rename() {
    FindPreference p;
    p.resolve_call_targets = false;
    return p;
  }
};

struct DefinitionMetadata {
  enum class Kind : uint8_t { Attribute, Module, Variable, VariableOrAttribute };
  Kind kind = Kind::Variable;
  std::optional<SymbolKind> symbol_kind;

  static DefinitionMetadata attribute() { return {Kind::Attribute, std::nullopt}; }
  static DefinitionMetadata module() { return {Kind::Module, std::nullopt}; }
  static DefinitionMetadata variable(std::optional<SymbolKind> k) { return {Kind::Variable, k}; }
  static DefinitionMetadata variable_or_attribute(std::optional<SymbolKind> k) {
    return {Kind::VariableOrAttribute, k};
  }
  // The symbol kind a hover or a completion shows: Module and Attribute from the kind.
  std::optional<SymbolKind> shown_kind() const;
  bool is_parameter() const {
    return (kind == Kind::Variable || kind == Kind::VariableOrAttribute) &&
           symbol_kind == SymbolKind::Parameter;
  }
  friend bool operator==(const DefinitionMetadata &, const DefinitionMetadata &) = default;
};

// Why a lookup produced nothing; recorded for telemetry, never shown.
struct EmptyResponseReason {
  enum class Kind : uint8_t {
    NameUseNotFound,
    NameDefinitionNotFound,
    AttributeOrTypedDictKeyNotFound,
    KeywordArgumentNotFound,
    ImportedModuleNotFound,
    ImportedNameNotFound,
    GlobalOrNonlocalNameNotFound,
    FunctionDefinitionNotFound,
    UnsupportedPosition,
    NoneLiteralNotFound,
    NoSyntaxTree,
    ModuleNotLoaded,
    NoAnswers,
    ImportNotResolved,
    NoRecordedType,
  };
  Kind kind;
  std::string text;

  static EmptyResponseReason of(Kind kind, std::string text = {}) {
    return EmptyResponseReason{kind, std::move(text)};
  }
  // "name use not found: x", as telemetry records it.
  std::string describe() const;
};

// A module and a byte range in its text: a definition or reference until it becomes a
// protocol location.
struct TextRangeWithModule {
  Module module;
  TextRange range;
  friend bool operator==(const TextRangeWithModule &a, const TextRangeWithModule &b) {
    return a.module.path() == b.module.path() && a.range == b.range;
  }
};

struct FindDefinitionItemWithDocstring {
  DefinitionMetadata metadata;
  TextRange definition_range;
  Module module;
  std::optional<TextRange> docstring_range;
  std::optional<std::string> display_name;

  // Whether the definition's module is a Python module: its file name ends in `.py`, `.pyi`
  // or `.ipynb` (compared exactly).
  bool is_python_module() const;
};

struct FindDefinitionItem {
  DefinitionMetadata metadata;
  TextRange definition_range;
  Module module;
};

template <class T> using Found = std::variant<T, EmptyResponseReason>;
// A lookup's answer: a value, nothing, or why nothing.
template <class T> using MaybeFound = std::variant<std::monostate, T, EmptyResponseReason>;

using DefinitionList = std::vector<FindDefinitionItemWithDocstring>;

// ---- Identifiers

// The form of a call's callee.
struct CalleeKind {
  enum class Kind : uint8_t { Name, Attribute, Other };
  Kind kind = Kind::Other;
  // Name: the callee's identifier; Attribute: the attribute's identifier.
  std::string name;
  TextRange name_range;
  // Attribute: the range of the object expression.
  TextRange object_range;
};

enum class PatternMatchKind : uint8_t { As, Keyword, Star, Rest };

struct IdentifierContext {
  enum class Kind : uint8_t {
    Expr,
    Attribute,
    KeywordArgument,
    ImportedModule,
    ImportedName,
    ImportAsDefinition,
    FunctionDef,
    MethodDef,
    ClassDef,
    Parameter,
    TypeParameter,
    ExceptionHandler,
    PatternMatch,
    MutableCapture,
  };
  Kind kind = Kind::Expr;
  // Expr, Attribute.
  py::ExprContext expr_context = py::ExprContext::Load;
  // Attribute: the object expression, the whole attribute expression, the leftmost base name.
  TextRange object_range;
  TextRange attribute_range;
  std::optional<std::string> base_name;
  std::optional<TextRange> base_name_range;
  // KeywordArgument.
  CalleeKind callee;
  // ImportedModule, ImportedName: the module as written (no leading dots) and the dots.
  std::string module;
  uint32_t dots = 0;
  // ImportedName: the identifier the import binds locally.
  std::string name_after_import;
  TextRange name_after_import_range;
  // FunctionDef, MethodDef, ClassDef.
  std::optional<TextRange> docstring_range;
  // PatternMatch.
  PatternMatchKind pattern_kind = PatternMatchKind::As;
};

struct IdentifierWithContext {
  std::string identifier;
  TextRange range;
  IdentifierContext context;
};

// What a type query resolves for an identifier.
struct ResolutionKind {
  enum class Kind : uint8_t { Key, KeyInModule, Type, ActiveCallArgument, AttributeExpression };
  Kind kind = Kind::Key;
  binding::Key key = binding::Key::definition(TextRange{});
  std::optional<Handle> module;
  std::optional<Type> type;
  uint32_t offset = 0;
  TextRange range;
};

// The syntax nodes covering `offset`, innermost first.
std::vector<py::NodeRef> covering_nodes(const py::ModModule &module, uint32_t offset);

// A `setattr(obj, "name", v)` literal: its range, the name it spells, the object expression.
struct SetattrName {
  TextRange literal;
  std::string name;
  TextRange object;
};

// One definition a key or a named import leads to.
struct ExportResult {
  Handle handle;
  TextRange range;
  std::optional<TextRange> docstring_range;
  std::optional<SymbolKind> symbol_kind;
  // The whole export, when the chain ended at a definition: its deprecation, finality and
  // special form travel with it to the import offers.
  std::optional<Export> definition;
  // The name the definition has in its own module, which an import chain may have renamed.
  std::string defined_name;
};

// A call around a position: its callee and argument list.
struct CallAt {
  TextRange callee_range;
  TextRange arguments_range;
  TextRange call_range;
};

// The argument a position is on: a positional index, a keyword, or the slot between
// arguments that a new argument would take.
struct ActiveArgument {
  enum class Kind : uint8_t { Positional, Keyword, Between };
  Kind kind = Kind::Between;
  uint32_t index = 0;
  std::string name;
};

// The call around a position with its candidate signatures.
struct CallInfo {
  std::vector<Type> callables;
  std::optional<size_t> chosen_overload;
  std::vector<TextRange> argument_ranges;
  ActiveArgument active_argument;
  TextRange callee_range;
  TextRange arguments_range;
  // The callee is reached without binding a receiver (`Class.method(obj, 1)`, a plain
  // function): the first argument fills the first parameter, whatever it is named.
  bool unbound_callee = false;
};

// The parameters of a single signature without the receiver the call binds: a bound method's
// first parameter, or a first positional parameter named as receivers are ("self", "cls",
// "_cls", "__self"); none for other types and for `...` or parameter-specification forms.
std::optional<std::vector<Param>> normalize_singleton_function_type_into_params(const Type &type);
bool is_receiver_parameter_name(std::string_view name);
// Whether a callee of this type binds no receiver: a function, an overloaded function or a
// generic function, as `Class.method` is.
bool is_unbound_callee(const Type &callee);
// The parameters a call's arguments are matched against: every parameter of the signature for
// an unbound callee, else the list without the receiver as above.
std::optional<std::vector<Param>> call_params(const Type &signature, bool unbound_callee);
// The signatures of a callable type: an overload's in order, else the type itself.
std::vector<Type> split_overloads(const Type &type);

struct ReferenceOptions {
  bool include_declaration = true;
  bool include_counterpart_declaration = true;
  bool include_recorded_attribute_references = false;
};

using GlobalReferences = std::vector<std::pair<Module, std::vector<TextRange>>>;

// One fuzzy match of an exported name.
struct ExportMatch {
  Handle definition_handle;
  Handle import_handle;
  std::string name;
  Export export_;
  int64_t score = 0;
};

// One workspace-symbol match.
struct SymbolMatch {
  Handle handle;
  std::string name;
  // The enclosing symbol's name and range; none for exported names.
  std::optional<std::pair<std::string, TextRange>> container;
  int64_t score = 0;
  TextRange range;
  std::optional<SymbolKind> kind;
};

// An exact search result: the module to import from, the name and its definition.
struct ExactExport {
  Handle import_handle;
  std::string name;
  Export export_;
};

// The binder's symbol kind (the same kinds in the same order) as the editor's.
inline std::optional<SymbolKind> to_symbol_kind(std::optional<binding::SymbolKind> kind) {
  if (!kind) return std::nullopt;
  return static_cast<SymbolKind>(static_cast<uint8_t>(*kind));
}
// The docstring statement of a body: its first statement when that is a string expression.
std::optional<TextRange> body_docstring_range(const py::NodeList<py::Stmt> &body);
// The handle of another module as the asking handle sees it (its platform and version).
Handle handle_for_module(const Handle &asking, const Module &module);
// The special method an operator at a position calls: the receiver's type, the method, the
// range of the operation (of the iterable for a loop).
struct OperatorDunder {
  Type receiver;
  std::string method;
  TextRange range;
};

// The module an import names: `written` after `dots` leading dots, as `module` (at `path`)
// sees it; `written` itself without dots.
ModuleName resolve_relative_module_name(ModuleName module, const ModulePath &path,
                                        std::string_view written, uint32_t dots);

} // namespace torvane::ide
