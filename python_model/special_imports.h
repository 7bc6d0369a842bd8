// Loader calls that stand for imports: `import_thrift("dir/service.thrift", "Client")` and its
// three siblings load a module by path instead of by an import statement. The binder and the
// module-definitions walk both recognise them through these three functions, so the names
// they bind agree.
//
// The caller decides that a call is such a call (a plain callee name accepted by
// `is_special_import_function`, no keyword arguments, at least one positional argument);
// these functions only read the callee name, the path string and the arguments.

#pragma once

#include "python_model/module_name.h"
#include "python_parser/ast.h"

#include <span>
#include <string_view>
#include <vector>

namespace torvane {

// "import_thrift", "importThrift", "import_python" or "importPython", exactly.
bool is_special_import_function(std::string_view name);

// The module a loader's path string names: the path split at every "/" and ".", each piece a
// component. When the last path segment is a generated interface (one of its dot-separated
// parts after the first is "thrift"), "-" becomes "_" in every piece; a piece that is a
// reserved keyword gets a trailing "_". Empty pieces stay (as empty components).
// `a/b-c/d.thrift` gives a.b_c.d.thrift, `lib/class/x.py` gives lib.class_.x.py.
ModuleName special_import_module(std::string_view path);

enum class SpecialImportFormKind : uint8_t {
  // Every name the module exports to a star import.
  WholeModule,
  // The module itself, bound to one name.
  AliasName,
  // The listed names, each imported from the module.
  NameList,
};

struct SpecialImportName {
  std::string_view name;
  py::TextRange range;
};

// Which names a loader call binds, decided by its second positional argument. The views point
// into the syntax tree the arguments belong to.
struct SpecialImportForm {
  SpecialImportFormKind kind = SpecialImportFormKind::WholeModule;
  // AliasName: the name.
  std::string_view alias;
  // NameList: each string element of the list with its range, in order; other elements are
  // skipped, so the list may be empty.
  std::vector<SpecialImportName> names;
};

// No second argument, an empty string, "*" or any expression that is neither a string nor a
// list display give WholeModule; a non-empty string gives AliasName; a list display gives
// NameList.
SpecialImportForm special_import_form(std::span<const py::Expr> args);

} // namespace torvane
