// Answering an editor request on one module before its whole solve: the module is brought to
// its bindings (the parse and the binder, which are cheap) and only the part of it around the
// request's position is solved, with whatever that part reads; the rest of the module stays
// unsolved. The queries then read the answers and recorded types of that part as after a
// whole solve.

#pragma once

#include "python_model/handle.h"

#include <cstdint>
#include <optional>

namespace torvane {
class Transaction;
} // namespace torvane

namespace torvane::ide {

// Brings the module to its bindings in `t` and solves the keys of the statement around
// `offset`: a top-level function whole (its nested functions and classes with it), a method
// of a top-level class whole, another top-level statement whole, or, at a position no
// statement covers, the last statement before it. False when the module has no bindings
// (nothing was solved); the caller then needs the whole solve.
bool solve_around(Transaction &t, const Handle &handle, uint32_t offset);

// Whether the module exports the same names in both transactions (by their text); none when
// either has no export table.
std::optional<bool> same_export_names(Transaction &now, Transaction &before, const Handle &handle);

} // namespace torvane::ide
