#include "types/summary.h"

#include "types/all.h"
#include "types/normalize.h"
#include "types/simplify.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <optional>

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

  // A part read as one node whose children are the part's types: its facts, and its height
  // less the one the node adds.
  static void add_part(Join &j, TypeSummary part) {
    j.flags |= part.bits_ & ~TypeSummary::kHeightMask;
    j.height = std::max(j.height, part.height() - 1);
  }

  // The types of a parameter list (each parameter's type and default) read as one node, kept
  // in the list's shared record as the class arguments' summary is kept in theirs: a bound
  // method, an overload set or another view of a function over the same parameters then reads
  // one word for them. `items_mut` and the rewrites copy the record or clear the word first.
  static void add_params(Join &j, const ParamList &l) {
    const ParamList::Shared *rec = l.rec_.get();
    if (rec == nullptr || rec->items.empty()) return;
    uint32_t bits = rec->cached_summary();
    if (bits == 0) {
      Join pj{0};
      // The children `Param::recurse` reaches.
      for (const Param &p : rec->items) {
        pj.add(TypeSummary::of(p.ty()));
        if (const DefaultValue *d = p.default_value()) pj.add(TypeSummary::of(d->ty));
      }
      bits = pj.done().bits_;
      rec->cache_summary(bits);
    }
    add_part(j, TypeSummary(bits));
  }

  // The children the read-only walk reaches in a signature, a function and the generic and
  // overloaded forms holding functions, in place of the walk.
  static void add_callable(Join &j, const Callable &c) {
    switch (c.params.kind()) {
    case Params::Kind::List:
    case Params::Kind::Partial:
      add_params(j, c.params.param_list());
      break;
    case Params::Kind::Ellipsis:
    case Params::Kind::Materialization:
      break;
    case Params::Kind::ParamSpec:
      for (const PrefixParam &p : c.params.prefix())
        p.recurse([&](const Type &x) { j.add(TypeSummary::of(x)); });
      j.add(TypeSummary::of(c.params.param_spec_type()));
      break;
    }
    j.add(TypeSummary::of(c.ret));
  }
  static void add_function(Join &j, const Function &f) {
    add_callable(j, f.signature);
    f.metadata.recurse([&](const Type &x) { j.add(TypeSummary::of(x)); });
  }
  static void add_forall_function(Join &j, const Forall<Function> &g) {
    recurse_tparams(*g.tparams, [&](const Type &x) { j.add(TypeSummary::of(x)); });
    add_function(j, g.body);
  }
  static void add_overload(Join &j, const Overload &o) {
    for (const OverloadType &sig : o.signatures) {
      if (sig.kind() == OverloadType::Kind::Function) {
        add_function(j, sig.function());
      } else {
        add_forall_function(j, sig.forall());
      }
    }
    o.metadata->recurse([&](const Type &x) { j.add(TypeSummary::of(x)); });
  }
  static void add_bound_method(Join &j, const BoundMethod &b) {
    j.add(TypeSummary::of(b.obj));
    switch (b.func.kind()) {
    case BoundMethodType::Kind::Function:
      add_function(j, b.func.function());
      return;
    case BoundMethodType::Kind::Forall:
      add_forall_function(j, b.func.forall());
      return;
    case BoundMethodType::Kind::Overload:
      add_overload(j, b.func.overload());
      return;
    }
  }

  // The summary if it is known without computing it.
  static std::optional<TypeSummary> kept(const Type &t) {
    const void *addr = t.payload_address();
    if (addr == nullptr || detail::kind_storage(t.kind()) != detail::Storage::BOX)
      return TypeSummary::of(t);
    if (uint32_t bits = static_cast<const RefCounted *>(addr)->cached_summary())
      return TypeSummary(bits);
    return std::nullopt;
  }

  static TypeSummary compute(const Type &t) {
    Join j{own(t)};
    const ClassType *c =
        t.is(TypeKind::ClassType) ? &t.get<TypeKind::ClassType>() : t.get_if<TypeKind::SelfType>();
    if (c != nullptr) {
      // The children `ClassType::recurse` reaches, the arguments through their record.
      if (!c->targs().empty()) add_part(j, of_args(c->targs()));
      if (c->library_facts())
        c->library_facts()->recurse([&](const Type &x) { j.add(TypeSummary::of(x)); });
      return j.done();
    }
    switch (t.kind()) {
    case TypeKind::Callable:
      add_callable(j, t.get<TypeKind::Callable>());
      return j.done();
    case TypeKind::Function:
      add_function(j, t.get<TypeKind::Function>());
      return j.done();
    case TypeKind::BoundMethod:
      add_bound_method(j, t.get<TypeKind::BoundMethod>());
      return j.done();
    case TypeKind::Overload:
      add_overload(j, t.get<TypeKind::Overload>());
      return j.done();
    default:
      break;
    }
    recurse(t, [&](const Type &x) { j.add(TypeSummary::of(x)); });
    return j.done();
  }
};

TypeSummary TypeSummary::computed(const Type &t) {
  TypeSummary s = SummaryAccess::compute(t);
  static_cast<const RefCounted *>(t.payload_address())->cache_summary(s.bits_);
  return s;
}

namespace {

void search_signatures(const Type &t, FunctionRef<void(const Type &)> f) {
  toplevel_callable_signatures(t, [&](const Callable &c, const Arc<TParams> *) {
    switch (c.params.kind()) {
    case Params::Kind::List:
    case Params::Kind::Partial:
      for (const auto &p : c.params.param_list().items()) p.recurse(f);
      break;
    case Params::Kind::ParamSpec:
      for (const auto &p : c.params.prefix()) p.recurse(f);
      f(c.params.param_spec_type());
      break;
    case Params::Kind::Ellipsis:
    case Params::Kind::Materialization:
      break;
    }
    f(c.ret);
  });
}

} // namespace

// Searched next to the kept summaries. A summary covers every part the full walk reaches, the
// signatures of a wrapped function's included, so a part whose kept summary has no implicit
// `Any` is passed by. A part not summarized yet is walked, not summarized: most types asked are
// fresh answers that nothing else summarizes.
bool contains_implicit_any(const Type &t) {
  bool found = false;
  auto go = [&](auto &self, const Type &n) -> void {
    if (found) return;
    if (std::optional<TypeSummary> s = SummaryAccess::kept(n); s && !s->holds_implicit_any())
      return;
    if (n.is_any() && n.any_style() == AnyStyle::Implicit) {
      found = true;
      return;
    }
    bool wrapped_fn = false;
    switch (n.kind()) {
    case TypeKind::Function:
    case TypeKind::BoundMethod:
    case TypeKind::Overload:
      wrapped_fn = true;
      break;
    case TypeKind::Forall:
      wrapped_fn = n.get<TypeKind::Forall>().body.kind() == Forallable::Kind::Function;
      break;
    default:
      break;
    }
    if (wrapped_fn) {
      const FuncMetadata *m = toplevel_func_metadata(n);
      if (m && m->flags.wrapped) {
        search_signatures(n, [&](const Type &c) { self(self, c); });
        return;
      }
    }
    recurse(n, [&](const Type &c) { self(self, c); });
  };
  go(go, t);
  return found;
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
