// The items of a module's `__all__` as the definitions walk recognises them without running
// the module: string items (`Listed`), another module's `__all__` (`FromModule`, from
// `X.__all__` or `from m import __all__ as __all__`), and `__all__.remove("x")` (`Removed`).
// Recognised value shapes: list and tuple displays of strings, starred `*X.__all__`, `+`
// between recognised lists, and `X.__all__`. Anything else is unanalysable.

#pragma once

#include "python_model/module_name.h"
#include "python_parser/ast.h"
#include "python_parser/name.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane {

enum class DunderAllEntryKind : uint8_t { Listed, FromModule, Removed };

struct DunderAllEntry {
  DunderAllEntryKind kind = DunderAllEntryKind::Listed;
  // Listed and Removed: the string's range; FromModule: the range of `X` (of the import
  // statement for the re-export form).
  py::TextRange range;
  // Listed and Removed.
  py::Name name;
  // FromModule.
  ModuleName module;

  static DunderAllEntry listed(py::TextRange range, py::Name name) {
    return {DunderAllEntryKind::Listed, range, std::move(name), ModuleName()};
  }
  static DunderAllEntry from_module(py::TextRange range, ModuleName module) {
    return {DunderAllEntryKind::FromModule, range, py::Name(), module};
  }
  static DunderAllEntry removed(py::TextRange range, py::Name name) {
    return {DunderAllEntryKind::Removed, range, std::move(name), ModuleName()};
  }

  // The plain name `__all__`.
  static bool is_all(const py::Expr &expr);
  // A `Listed` entry for a string literal (implicitly concatenated parts joined).
  static std::optional<DunderAllEntry> as_item(const py::Expr &expr);
  // The entries of a list-valued expression, or nothing when any part is not recognised.
  static std::optional<std::vector<DunderAllEntry>> as_list(const py::Expr &expr);
  // The entries of display elements: `*E` contributes as_list(E), others as_item.
  static std::optional<std::vector<DunderAllEntry>> as_elts_all(const py::NodeList<py::Expr> &elts);

  friend bool operator==(const DunderAllEntry &, const DunderAllEntry &) = default;
  std::string debug() const;
};

} // namespace torvane
