/*
 * Turns a position into a source range by scanning the top-level statements, then has an ad hoc
 * query solve the keys within that range. A missing syntax tree or a query without a result is
 * reported as false, while a position before the first statement is a success with nothing to
 * solve. The export comparison works separately, on sorted name lists from two transactions, so a
 * definition that merely moved makes no difference.
 */
#include "lib/state/lsp/on_demand.h"

#include "lib/state/ad_hoc_queries.h"
#include "lib/state/state.h"
#include "python_model/ast.h"

#include <algorithm>
#include <string>
#include <vector>

namespace torvane::ide {

namespace {

// The unit around `offset` among `body`: the statement that covers it (for a class, its
// method that does), else the last one that ends before it.
std::optional<py::TextRange> unit_around(const py::NodeList<py::Stmt> &body, uint32_t offset) {
  const py::Stmt *before = nullptr;
  for (const py::Stmt &stmt : body) {
    const py::TextRange range = stmt.range();
    if (range.start > offset) break;
    if (!range.contains_inclusive(offset)) {
      before = &stmt;
      continue;
    }
    // A position in the class but outside its methods falls through to the range of the whole
    // class.
    if (const auto *cls = stmt.dyn<py::StmtClassDef>()) {
      for (const py::Stmt &member : cls->body) {
        if (member.dyn<py::StmtFunctionDef>() != nullptr &&
            member.range().contains_inclusive(offset))
          return member.range();
      }
    }
    return range;
  }
  if (before == nullptr) return std::nullopt;
  // The range runs on to the position: a last statement at 10 to 20 and offset 25 give 10 to 25.
  return py::TextRange{before->range().start, offset};
}

} // namespace

bool solve_around(Transaction &t, const Handle &handle, uint32_t offset) {
  ModuleRef record = t.get_module_ex(handle, Require::Everything).first;
  t.demand(record, Step::Answers);
  std::shared_ptr<const py::Parsed> ast = t.get_ast(handle);
  if (!ast) return false;
  std::optional<py::TextRange> unit = unit_around(ast->module.body, offset);
  if (!unit) return true;
  return AdHocQueries(t, handle).solve_keys_within("solve_around", *unit).has_value();
}

std::optional<bool> same_export_names(Transaction &now, Transaction &before, const Handle &handle) {
  std::shared_ptr<const ExportTable> a = now.get_exports(handle);
  std::shared_ptr<const ExportTable> b = before.get_exports(handle);
  if (!a || !b) return std::nullopt;
  auto names = [](const ExportTable &table) {
    std::vector<std::string> out;
    for (const auto &[name, location] : table) out.emplace_back(name.view());
    std::sort(out.begin(), out.end());
    return out;
  };
  return names(*a) == names(*b);
}

} // namespace torvane::ide
