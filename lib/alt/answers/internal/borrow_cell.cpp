/*
 * Keeps the fatal exits for conflicting borrows out of line, apart from the template.
 */
#include "lib/alt/answers/internal/borrow_cell.h"

namespace torvane::alt::detail {

void already_borrowed() { TORVANE_FATAL("already borrowed: BorrowMutError"); }

void already_mutably_borrowed() { TORVANE_FATAL("already mutably borrowed: BorrowError"); }

} // namespace torvane::alt::detail
