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

  // Joins children's summaries: their facts, and the tallest of them.
  struct Join {
    uint32_t flags;
    int height = -1;
    void add(TypeSummary s) {
      flags |= s.bits_ & ~TypeSummary::kHeightMask;
      height = std::max(height, s.height());
    }
    TypeSummary done() const {
      const int h = std::min(height + 1, TypeSummary::kHeightCap);
      return TypeSummary(flags | static_cast<uint32_t>(h + 1));
    }
  };

  // The arguments read as one node whose children they are, kept in their shared record: the
  // record is immutable while shared and `split_mut` clears the word when it is rewritten.
  static TypeSummary of_args(const TArgs &targs) {
    const auto *rec = static_cast<const TArgsPair *>(targs.pair_identity());
    if (uint32_t bits = rec->cached_summary()) return TypeSummary(bits);
    Join j{0};
    for (const Type &a : rec->args) j.add(TypeSummary::of(a));
    const TypeSummary s = j.done();
    rec->cache_summary(s.bits_);
    return s;
  }

  static TypeSummary compute(const Type &t) {
    Join j{own(t)};
    const ClassType *c =
        t.is(TypeKind::ClassType) ? &t.get<TypeKind::ClassType>() : t.get_if<TypeKind::SelfType>();
    if (c != nullptr) {
      // The children `ClassType::recurse` reaches, the arguments through their record.
      if (!c->targs().empty()) {
        const TypeSummary args = of_args(c->targs());
        j.flags |= args.bits_ & ~TypeSummary::kHeightMask;
        j.height = std::max(j.height, args.height() - 1);
      }
      if (c->django()) c->django()->recurse([&](const Type &x) { j.add(TypeSummary::of(x)); });
      return j.done();
    }
    recurse(t, [&](const Type &x) { j.add(TypeSummary::of(x)); });
    return j.done();
  }
};

TypeSummary TypeSummary::of(const Type &t) {
  const void *addr = t.payload_address();
  // Inline kinds and identity records hold no types the walk reaches.
  if (addr == nullptr) {
    if (t.is(TypeKind::Var)) return TypeSummary(kVar | 1u);
    if (t.is_any() && t.any_style() == AnyStyle::Implicit) return TypeSummary(kImplicitAny | 1u);
    return TypeSummary(1u);
  }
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
