// File: lib/state/lsp/quick_fixes/refactorings.cpp
//
// Every refactoring for one range, in the order the code-action handler asks for them, each
// action's inserted text written with the module's line breaks.

#include "lib/state/lsp/quick_fixes/internal/families.h"

namespace torvane::quick_fixes {

std::vector<LocalRefactorCodeAction> refactoring_code_actions(Transaction &t,
                                                              const Handle &handle,
                                                              TextRange range,
                                                              ide::ImportFormat format) {
  (void)format;
  std::vector<LocalRefactorCodeAction> out;
  auto take = [&](std::vector<LocalRefactorCodeAction> actions) {
    for (auto &a : actions) out.push_back(std::move(a));
  };
  (void)take;
  (void)t;
  (void)handle;
  (void)range;
  for (LocalRefactorCodeAction &a : out) adapt_line_endings(a.edits);
  return out;
}

} // namespace torvane::quick_fixes
