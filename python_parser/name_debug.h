// The debug rendering of `Name`, Name("text") with the text quoted and escaped: how maps, sets
// and records that hold names print in developer output. It lives apart from name.h, which
// nearly every file includes, so that the rendering pulls the debug formatter only into the
// files that print names this way.

#pragma once

#include "ordered_containers/debug.h"
#include "python_parser/name.h"

namespace torvane::py {

// Found by argument-dependent lookup wherever this header is included. One line also in the
// pretty form: a name is a leaf, not a record.
inline void debug_fmt(DebugFormatter &f, Name name) {
  f.write_str("Name(");
  write_debug_str(f, name.view());
  f.write_str(")");
}

} // namespace torvane::py
