/*
 * Wraps a `KwCall` into a `Type` and defines its order, hash and debug text, each taking metadata,
 * keywords and return type in that sequence.
 */
#include "types/kw_call.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"

namespace torvane {

// Callable on an rvalue only, since the members are moved out into the new type.
Type KwCall::to_type() && { return Type::make<TypeKind::KwCall>(std::move(*this)); }

int compare(const KwCall &a, const KwCall &b) {
  TORVANE_CMP(a.func_metadata, b.func_metadata);
  TORVANE_CMP(a.keywords, b.keywords);
  return cmp3(a.return_ty, b.return_ty);
}

void hash_into(Hasher &h, const KwCall &k) {
  h.write(k.func_metadata);
  h.write(k.keywords);
  h.write(k.return_ty);
}

void debug_fmt(std::string &out, const KwCall &k) {
  DebugStruct(out, "KwCall")
      .field("func_metadata", k.func_metadata)
      .field("keywords", k.keywords)
      .field("return_ty", k.return_ty)
      .finish();
}

} // namespace torvane
