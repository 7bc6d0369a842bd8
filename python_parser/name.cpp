/*
 * Connects names to the process-wide interner: one path adds a missing text, the other looks up
 * and never adds.
 */
#include "python_parser/name.h"

namespace torvane::py {

const Name::Record *Name::intern(std::string_view text) {
  return NAME_INTERNER.intern(text).pointer();
}

std::optional<Name> Name::find(std::string_view text) {
  if (text.empty()) return Name();
  if (auto handle = NAME_INTERNER.lookup(text)) return Name(handle->pointer());
  return std::nullopt;
}

} // namespace torvane::py
