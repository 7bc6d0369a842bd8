// Stub extraction: one analysed module into the items of its `.pyi` stub (imports, functions,
// classes, variables, statements copied as they stand). Annotations come from the source where
// it has them and from the solved answers where it has not (through format_annotation); the
// module's tables are only read, nothing is written. Emission (emit.h) turns the items into
// text.

#pragma once

#include "lib/alt/answers/answers.h"
#include "lib/annotation/format_annotation.h"
#include "python_model/module.h"
#include "python_parser/ast.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace torvane::stubgen {

struct StubParam {
  // "", "*" or "**". The markers "/" and "*" are parameters with an empty prefix and nothing
  // but that name.
  std::string prefix;
  std::string name;
  std::optional<std::string> annotation;
  std::optional<std::string> default_value;

  bool is_marker() const { return prefix.empty() && (name == "/" || name == "*"); }
  static StubParam marker(std::string_view name) {
    return StubParam{"", std::string(name), {}, {}};
  }
};

struct StubVariable {
  std::string name;
  // At least one of the two is present.
  std::optional<std::string> annotation;
  std::optional<std::string> value;
};

struct StubItem;

struct StubImport {
  std::string text;
  bool is_future = false;
  // Under a `try` that catches ImportError: the module may be absent, so the import is kept
  // only for the names that kept text uses. Names that are private (another stub need not
  // define them) are kept only when used too.
  bool guarded = false;
  // "import " or "from M import ", and each imported name as written ("a", "b as c", "*") with
  // the name it binds ("*" for a star import), to write the import again without some names.
  std::string prefix;
  std::vector<std::string> alias_texts;
  std::vector<std::string> binds;
};

struct StubFunction {
  std::string name;
  std::vector<std::string> decorators; // "@expr"
  std::vector<StubParam> params;
  std::optional<std::string> return_annotation;
  std::optional<std::string> docstring; // with its triple quotes
  std::optional<std::string> type_params;
  bool is_async = false;
};

struct StubClass {
  std::string name;
  std::vector<std::string> decorators;
  std::string bases; // empty: no parentheses
  std::optional<std::string> docstring;
  std::optional<std::string> type_params;
  std::vector<StubItem> body;
};

struct StubVerbatim {
  std::string text;
  // The name the statement binds (a type alias, a type variable), or empty.
  std::string name;
};

// The kinds in the order emission numbers them.
// An `if` on `sys.version_info` or `sys.platform`, kept with its branches: the imports and
// definitions under it often differ by version, and checkers of stubs decide such tests.
struct StubConditional {
  struct Branch {
    std::string header; // "if TEST", "elif TEST" or "else"
    std::vector<StubItem> body;
  };
  std::vector<Branch> branches;
};

enum class StubItemKind : uint8_t { Import, Function, Class, Variable, Verbatim, Conditional };

struct StubItem {
  std::variant<StubImport, StubFunction, StubClass, StubVariable, StubVerbatim, StubConditional>
      value;

  StubItemKind kind() const { return static_cast<StubItemKind>(value.index()); }
  template <class T> const T *get() const { return std::get_if<T>(&value); }
};

// What the ancestors of a class that declare one name declare, nearest first.
using InheritedChain = std::vector<std::shared_ptr<const ClassField>>;

struct ExtractionFlags {
  bool include_private = false;
  bool include_docstrings = false;
  // The module's imported public names are part of its interface, as in the `__init__` of a
  // package outside one marked `py.typed`: checkers let other modules import them from it, so
  // the stub re-exports them (`from m import x as x`). Without it only `__all__`, the
  // redundant alias forms the source writes and `imported_by_others` re-export.
  bool implicit_reexport = false;
  // Names that other modules import from this one (`from m import x`): the stub keeps them,
  // private ones too, and (with `reexport_imported_by_others`) an imported name among them is
  // handed on, so the stub re-exports it. None: no such knowledge.
  const std::set<std::string, std::less<>> *imported_by_others = nullptr;
  // Off in a `py.typed` package, whose imports are not part of its modules' interface.
  bool reexport_imported_by_others = true;
  // For a class of the module and names its body binds: for each name, what the ancestors that
  // declare it declare, nearest first (none where none does). A member that overrides one is
  // written in a form the ancestors' declarations accept. Empty: no such knowledge.
  std::function<std::vector<InheritedChain>(const Class &, const std::vector<std::string> &)>
      inherited_fields;
};

// A name bound by `from m import *`: `m`, and the module that defines the name (`m` where that
// is not known).
struct StarName {
  std::string source;
  std::string origin;
};

// One module's context, built by the caller and lent to every extraction call.
struct ExtractionContext {
  const alt::Answers &answers;
  const Module &module;
  ExtractionFlags flags;
  // The range of each function-definition key's name, to the key.
  std::map<std::pair<uint32_t, uint32_t>, Idx<binding::KeyDecoratedFunction>> decorated_functions;
  // The names of an explicit `__all__`; none when the module has none (or extends it with
  // another module's).
  std::optional<std::set<std::string, std::less<>>> exported_names;
  annotation::TypingImports imports;
  bool incomplete = false;
  // The classes that solved annotations name, to import where the stub does not bind them.
  annotation::ClassImports class_imports;
  // Module-level names the stub binds (definitions and imports), and those the name filter left
  // out; `also_include` overrides the filter for names that kept text refers to.
  std::set<std::string, std::less<>> top_level_names;
  // The names the module's `from m import *` statements bind.
  std::multimap<std::string, StarName, std::less<>> star_names;
  std::set<std::string, std::less<>> dropped_names;
  std::set<std::string, std::less<>> also_include;
  // The class whose body is being extracted, if any, and whether it is a dataclass (whose
  // annotated fields, private ones too, make its `__init__` and `__match_args__`).
  std::optional<ClassDefIndex> current_class;
  bool in_dataclass = false;
  // The class being extracted derives from `type`, where `Self` is no annotation.
  bool in_metaclass = false;
  // What the ancestors of the class being extracted declare under the names its body binds.
  std::map<std::string, InheritedChain, std::less<>> inherited;
  // Module-level names the stub binds to something other than what a solved annotation would
  // mean by them; a type whose text needs one is written `Incomplete`.
  std::set<std::string, std::less<>> unnameable;
  // The stub holds an `__all__` list of its own, which later `__all__ += [...]` extend; one
  // built from other modules' lists is not written, nor are its extensions.
  bool dunder_all_written = false;

  const binding::Bindings &bindings() const { return answers.bindings(); }
};

// The function-definition keys of the module by their name's range.
std::map<std::pair<uint32_t, uint32_t>, Idx<binding::KeyDecoratedFunction>>
decorated_functions_of(const binding::Bindings &bindings);

// The exported-names set of a module body, as the top-level definitions (computed for linux
// and Python 3.13) give it.
std::optional<std::set<std::string, std::less<>>>
exported_names_of(const py::NodeList<py::Stmt> &body, ModuleName name, bool is_init);

std::vector<StubItem> extract_stmts(std::span<const py::Stmt> stmts, ExtractionContext &ctx,
                                    bool in_class, bool in_enum);
std::optional<StubItem> extract_class(const py::StmtClassDef &cls, ExtractionContext &ctx);
std::optional<StubVariable> extract_assign_name(const py::ExprName &target, const py::Expr *value,
                                                ExtractionContext &ctx, bool in_class,
                                                bool in_enum);
StubParam make_param(std::string prefix, const py::Parameter &param, const py::Expr *default_value,
                     const Param *solved, ExtractionContext &ctx);

// Every identifier-like word of the items' text (annotations, values, defaults, decorators,
// bases, verbatim statements; not imports), also inside string literals: forward references.
std::set<std::string, std::less<>> words_of_items(std::span<const StubItem> items);

bool should_include_name(std::string_view name, bool include_private, bool in_class,
                         const std::optional<std::set<std::string, std::less<>>> &exported);
bool has_overload_decorator(const py::NodeList<py::Decorator> &decorators);
bool is_type_checking_guard(const py::Expr &test);
std::string expr_source_text(const py::Expr &expr, const Module &module);
std::optional<std::string> simple_value_text(const py::Expr &expr, const Module &module);
std::string format_default(const py::Expr &expr, const Module &module);

} // namespace torvane::stubgen
