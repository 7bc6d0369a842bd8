#include "types/summary.h"

#include "types/all.h"
#include "types/simplify.h"
#include "types/visit.h"

namespace torvane {

struct SummaryAccess {
  // The facts of the node itself, without its children.
  static uint32_t own(const Type &t) {
    uint32_t bits = 0;
    switch (t.kind()) {
    case TypeKind::SelfType:
      bits |= TypeSummary::kSelf;
      break;
    case TypeKind::Quantified:
      bits |= TypeSummary::kSubstitute;
      if (t.get<TypeKind::Quantified>().needs_finalization) bits |= TypeSummary::kUnfinalized;
      break;
    case TypeKind::TypeLevelDslCall:
      bits |= TypeSummary::kSubstitute;
      break;
    default:
      break;
    }
    if (may_simplify_node(t)) bits |= TypeSummary::kSimplify;
    return bits;
  }

  static TypeSummary compute(const Type &t) {
    uint32_t flags = own(t);
    int height = -1;
    recurse(t, [&](const Type &c) {
      TypeSummary s = TypeSummary::of(c);
      flags |= s.bits_ & ~TypeSummary::kHeightMask;
      height = std::max(height, s.height());
    });
    height = std::min(height + 1, TypeSummary::kHeightCap);
    return TypeSummary(flags | static_cast<uint32_t>(height + 1));
  }
};

TypeSummary TypeSummary::of(const Type &t) {
  const void *addr = t.payload_address();
  // Inline kinds and identity records hold no types the walk reaches.
  if (addr == nullptr) return TypeSummary(t.is(TypeKind::Var) ? (kVar | 1u) : 1u);
  if (detail::kind_storage(t.kind()) != detail::Storage::BOX) return TypeSummary(1u);
  const auto *rec = static_cast<const RefCounted *>(addr);
  if (uint32_t bits = rec->cached_summary()) return TypeSummary(bits);
  TypeSummary s = SummaryAccess::compute(t);
  rec->cache_summary(s.bits_);
  return s;
}

bool tuple_may_simplify(const Tuple &t) {
  if (t.is_unbounded()) return false;
  if (t.is_unpacked()) return true;
  for (const Type &e : t.elements()) {
    if (e.is(TypeKind::Unpack) && e.get<TypeKind::Unpack>().is(TypeKind::Tuple) &&
        e.get<TypeKind::Unpack>().get<TypeKind::Tuple>().is_concrete()) {
      return true;
    }
  }
  return false;
}

bool params_need_simplify(const Params &params) {
  if (params.kind() == Params::Kind::ParamSpec) {
    const Type &spec = params.param_spec_type();
    return spec.is(TypeKind::Concatenate) || spec.is(TypeKind::ParamSpecValue) ||
           (spec.is(TypeKind::Ellipsis) && params.prefix().empty());
  }
  if (params.kind() != Params::Kind::List) return false;
  for (const auto &p : params.param_list().items()) {
    if (p.kind() == Param::Kind::Varargs && p.ty().is(TypeKind::Unpack)) {
      const Tuple *t = p.ty().get<TypeKind::Unpack>().get_if<TypeKind::Tuple>();
      if (t && t->is_concrete()) return true;
    }
  }
  return false;
}

bool may_simplify_node(const Type &n) {
  switch (n.kind()) {
  case TypeKind::Union:
    return !is_simplified_union(n.get<TypeKind::Union>().members);
  case TypeKind::Tuple:
    return tuple_may_simplify(n.get<TypeKind::Tuple>());
  case TypeKind::Intersect:
  case TypeKind::Concatenate:
  case TypeKind::Int:
  case TypeKind::IntTuple:
  case TypeKind::ShapedArray:
    return true;
  case TypeKind::Callable:
    return params_need_simplify(n.get<TypeKind::Callable>().params);
  case TypeKind::Function:
    return params_need_simplify(n.get<TypeKind::Function>().signature.params);
  default:
    return false;
  }
}

} // namespace torvane
