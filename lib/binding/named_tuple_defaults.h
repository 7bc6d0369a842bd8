// The defaults a statement gives the named tuple that the statement before it makes by a call:
// `P = namedtuple("P", "x y")` followed by `P.__new__.__defaults__ = (0,)` (or `= None`). The
// statement list reads the pair before it walks the call, and the class the call makes takes
// the defaults; the assignment of the defaults is then not walked on its own.

#pragma once

#include "lib/binding/binding.h"
#include "lib/binding/special_export.h"
#include "python_parser/ast.h"

#include <functional>
#include <optional>
#include <vector>

namespace torvane::binding {

class NamedTupleDefaults {
public:
  using ExprSpecialExport = std::function<std::optional<SpecialExport>(const py::Expr &)>;

  // Holds the defaults `next` gives the named tuple `s` makes, when the two statements are such
  // a pair and the callee of `s` is `collections.namedtuple` or `typing.NamedTuple`; true then
  // (the caller skips `next`).
  bool read(const py::Stmt &s, const py::Stmt &next, const ExprSpecialExport &special_export);
  // The held defaults, taken by the class the call makes.
  std::optional<std::vector<ExprRef>> take() { return std::exchange(pending_, std::nullopt); }
  // Drops what the statement just walked left untaken.
  void clear() { pending_ = std::nullopt; }

private:
  std::optional<std::vector<ExprRef>> pending_;
};

} // namespace torvane::binding
