// `KwCall`: the result of a decorator call whose keyword arguments must stay known until it
// decorates a class: the callee's metadata, the keywords as types, and the return type, which
// it behaves as everywhere else.

#pragma once

#include "types/function.h"
#include "types/keywords.h"
#include "types/type.h"

#include <string>

namespace torvane {

class KwCall {
public:
  KwCall(FuncMetadata md, TypeMap kws, Type ret)
      : func_metadata(std::move(md)), keywords(std::move(kws)), return_ty(std::move(ret)) {}

  FuncMetadata func_metadata;
  TypeMap keywords;
  Type return_ty;

  Type to_type() &&;

  void recurse(FunctionRef<void(const Type &)> f) const {
    func_metadata.recurse(f);
    keywords.recurse(f);
    f(return_ty);
  }
  void recurse_mut(FunctionRef<void(Type &)> f) {
    func_metadata.recurse_mut(f);
    keywords.recurse_mut(f);
    f(return_ty);
  }

  friend bool operator==(const KwCall &a, const KwCall &b) {
    return a.func_metadata == b.func_metadata && a.keywords == b.keywords &&
           a.return_ty == b.return_ty;
  }
  friend int compare(const KwCall &a, const KwCall &b);
  friend void hash_into(Hasher &h, const KwCall &k);
  friend void debug_fmt(std::string &out, const KwCall &k);
};

} // namespace torvane
