#include "lib/alt/library/single_dispatch.h"

#include "types/type_ops.h"

namespace torvane::alt {

void mark_single_dispatch_register(const Type &base, Type &member) {
  const auto *fn = base.get_if<TypeKind::Function>();
  if (fn == nullptr || fn->metadata->kind.kind() != FunctionKind::Kind::CallbackProtocol) return;
  const ClassType *proto = fn->metadata->kind.callback_class();
  if (proto == nullptr ||
      !(proto->has_known_class(KnownClass::Functools_SingleDispatchCallable) ||
        proto->has_known_class(KnownClass::Singledispatch_SingleDispatchCallable))) {
    return;
  }
  const Params &params = fn->signature.params;
  if (params.kind() != Params::Kind::List) return;
  for (const Param &p : params.param_list().items()) {
    if (p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos &&
        p.kind() != Param::Kind::Varargs) {
      continue;
    }
    if (FuncMetadata *md = toplevel_func_metadata_mut(member)) {
      md->kind = FunctionKind::single_dispatch_register(p.ty());
    }
    return;
  }
}

} // namespace torvane::alt
