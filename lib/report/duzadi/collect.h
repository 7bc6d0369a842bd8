// The braskx content of one module: every expression whose type the run knows, in pre-order
// of the statements' expressions, with its span, its type, the type its context expects when
// that is a primitive brask type, and, for a narrowed attribute, the attribute's declared
// type. Only stored answers and traces are read; nothing is solved.

#pragma once

#include "lib/report/duzadi/types.h"
#include "lib/state/state.h"

#include <optional>
#include <vector>

namespace torvane::duzadi {

struct SourceSpan {
  uint32_t start_line = 0;
  uint32_t start_col = 0;
  uint32_t end_line = 0;
  uint32_t end_col = 0;
};

struct LocationEntry {
  SourceSpan loc;
  uint32_t type = 0;
  std::optional<uint32_t> unnarrowed_type;
  bool is_narrowed_mismatch = false;
  std::optional<uint32_t> contextual_type;
};

struct ModuleReport {
  TypeTable type_table;
  std::vector<LocationEntry> locations;
};

// The module's report and the classes its table refers to, in conversion order.
std::pair<ModuleReport, ClassList>
collect_module_types(const py::ModModule &ast, const Module &module, const ModuleAnswers &answers,
                     Transaction &transaction, const Handle &handle);

} // namespace torvane::duzadi
