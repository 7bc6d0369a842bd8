// The names a loop statement can change, found from its text before the loop is bound, so
// that the loop head makes a placeholder only for them rather than for every name in scope.

#pragma once

#include "lib/binding/key.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_parser/ast.h"

namespace torvane::binding {

// Every name a loop statement mentions (its head, body and `else`, nested scopes included):
// a superset of the names it assigns, deletes, imports, defines, captures or narrows.
struct LoopNames {
  SmallSet<py::Name> names;
  // Set when every name counts: the loop can bind names its text does not show
  // (`from m import *`). A `break` does not count: the flows it leaves by are merged after the
  // loop, and a name the loop leaves alone is the same value in each of them.
  bool all = false;
  // The names the loop's own scope deletes (`del x`, the end of `except E as x`): a later
  // iteration may find them unset at the head.
  SmallSet<py::Name> deleted;
  // The names the loop may bind: every name it stores to, deletes, imports, defines, captures
  // or catches, nested scopes included (a superset). A name outside it keeps its value from
  // before the loop on every iteration, whatever the loop narrows.
  SmallSet<py::Name> assigned;

  bool may_change(const py::Name &name) const { return all || names.contains(name); }
  bool may_assign(const py::Name &name) const { return all || assigned.contains(name); }
};

// The names of the loop statements of one module, each scanned once: scanning a loop keeps
// the names of the loops nested in it too, so nesting costs each loop its own names.
class LoopNameCache {
public:
  // The names of `loop`, a `for` or `while` statement.
  const LoopNames &of(py::NodeRef loop);
  // The names of the loop statement at `range`, once `of` has scanned it; else null.
  const LoopNames *scanned(TextRange range) const { return by_range_.get(range); }

private:
  SmallMap<TextRange, LoopNames> by_range_;
};

} // namespace torvane::binding
