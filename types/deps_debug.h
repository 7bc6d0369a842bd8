// File: types/deps_debug.h
//
// Debug forms of the neighbouring types the type model's records hold (names, ranges, module
// names and paths, qualified names, unique ids). Built on their public accessors only.

#pragma once

#include "types/deps/name.h"
#include "types/deps/python_model.h"
#include "types/deps/unique.h"
#include "types/internal/debug.h"

#include <string>

namespace torvane {

inline void debug_fmt(std::string &out, const Name &n) { debug_quoted(out, n.as_str()); }
inline void debug_fmt(std::string &out, const TextRange &r) {
  out += fmt::format("{}..{}", r.start, r.end);
}
inline void debug_fmt(std::string &out, ModuleName m) {
  out += "ModuleName(";
  out += m.as_str();
  out += ')';
}
inline void debug_fmt(std::string &out, const ModulePath &p) {
  out += "ModulePath(";
  debug_quoted(out, p.as_str());
  out += ')';
}
inline void debug_fmt(std::string &out, const Identifier &i) {
  debug_fmt(out, i.id);
  out += '@';
  debug_fmt(out, i.range);
}
inline void debug_fmt(std::string &out, const QName &q) {
  out += "QName(";
  out += q.module_name().as_str();
  out += '.';
  out += q.id().as_str();
  out += '@';
  debug_fmt(out, q.range());
  out += ')';
}
inline void debug_fmt(std::string &out, Unique u) { out += fmt::format("{}", u); }

} // namespace torvane
