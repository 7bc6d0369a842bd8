/*
 * Turns the path and arguments of a loader call into a module name and the form of what it binds.
 * The path is split in a single pass, and each piece is corrected in the output buffer before the
 * next is added. The form depends on the second argument alone and starts out as the whole module,
 * so the early returns keep that answer.
 */
#include "python_model/special_imports.h"

#include "python_model/keywords.h"

#include <string>

namespace torvane {

bool is_special_import_function(std::string_view name) {
  return name == "import_thrift" || name == "importThrift" || name == "import_python" ||
         name == "importPython";
}

// Whether a dot-separated part of the last path segment, other than its first, is "thrift".
static bool names_generated_interface(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.find('.');
  // The search starts after the first dot, so the first part is never tested: "a.thrift.x"
  // qualifies, "thrift.py" does not.
  while (dot != std::string_view::npos) {
    size_t start = dot + 1;
    dot = last.find('.', start);
    std::string_view part = last.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part == "thrift") return true;
  }
  return false;
}

ModuleName special_import_module(std::string_view path) {
  bool generated = names_generated_interface(path);
  std::string out;
  out.reserve(path.size() + 4);
  size_t start = 0;
  while (true) {
    size_t end = path.find_first_of("/.", start);
    std::string_view piece =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only the first piece starts at zero, so each later one gets a dot, even when empty: "/a."
    // splits into "", "a" and "" and gives ".a.".
    if (start > 0) out.push_back('.');
    size_t piece_start = out.size();
    out.append(piece);
    if (generated) {
      for (size_t i = piece_start; i < out.size(); ++i) {
        if (out[i] == '-') out[i] = '_';
      }
    }
    // This runs after the dashes are replaced, so the keyword test sees the piece's final
    // spelling. The temporary view is no longer used when `push_back` may move the buffer.
    if (is_reserved_keyword(std::string_view(out).substr(piece_start))) out.push_back('_');
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return ModuleName::from_string(std::move(out));
}

SpecialImportForm special_import_form(std::span<const py::Expr> args) {
  SpecialImportForm form;
  if (args.size() < 2) return form;
  const py::Expr &second = args[1];
  if (const auto *text = second.dyn<py::ExprStringLiteral>()) {
    std::string_view value = text->to_str();
    if (!value.empty() && value != "*") {
      form.kind = SpecialImportFormKind::AliasName;
      form.alias = value;
    }
    return form;
  }
  if (const auto *list = second.dyn<py::ExprList>()) {
    // The kind is set before the elements are read, so `[1, x]` gives a list of no names rather
    // than the whole module.
    form.kind = SpecialImportFormKind::NameList;
    for (const py::Expr &element : list->elts) {
      if (const auto *text = element.dyn<py::ExprStringLiteral>()) {
        form.names.push_back(SpecialImportName{text->to_str(), text->range});
      }
    }
  }
  return form;
}

} // namespace torvane
