// The one-level walks of `Type` and the traversals built on them.
//
// Rewriting and copy on write: a rewrite must never change a payload another holder sees.
// `rewrite_children` applies a rewrite to each child of a type; when the type's payload is
// ours alone it works in place, otherwise it rewrites copies of the children and copies the
// payload only if some child actually changed. So rewriting a shared type that the rewrite
// leaves alone allocates nothing.

#include "types/visit.h"

#include "types/all.h"
#include "types/summary.h"

#include "types/type_ops.h"

#include <boost/container/small_vector.hpp>

namespace torvane {
namespace {

// Which children a walk reaches. `Read` is `recurse`, `Write` is `recurse_mut`; `ReadWritable`
// reads exactly the children `Write` hands out, in the same order (`rewrite_children` collects
// them before it decides whether a shared payload must be copied). The three are one template,
// so they cannot drift apart: they differ only where marked `kReadOnlyChildren` (the type
// parameters of a generic and the value type of an enum member) and in how a payload is
// reached (`get` or the copy-on-write `get_mut`).
enum class Walk : uint8_t { Read, ReadWritable, Write };

template <Walk W> struct Walker {
  static constexpr bool kMut = W == Walk::Write;
  static constexpr bool kReadOnlyChildren = W == Walk::Read;

  template <class R> using Ref = std::conditional_t<kMut, R &, const R &>;
  using Fn = FunctionRef<void(Ref<Type>)>;

  // The payload of a kind K type: read, or made ours first (copy on write).
  template <TypeKind K> static Ref<Type::PayloadOf<K>> payload(Ref<Type> t) {
    if constexpr (kMut) {
      return t.template get_mut<K>();
    } else {
      return t.template get<K>();
    }
  }
  // A part of a record through its const or its mutable accessor.
  template <auto kGet, auto kGetMut, class R> static decltype(auto) part(R &r) {
    if constexpr (kMut) {
      return (r.*kGetMut)();
    } else {
      return (r.*kGet)();
    }
  }
  // A record that walks itself (`recurse` / `recurse_mut`); records whose two walks differ are
  // walked here instead.
  template <class R> static void own(R &r, Fn f) {
    if constexpr (kMut) {
      r.recurse_mut(f);
    } else {
      r.recurse(f);
    }
  }

  static void tparams(const TParams &ps, Fn f) {
    if constexpr (kReadOnlyChildren) {
      for (const auto &q : ps) q.recurse(f);
    }
  }

  static void forall_function(Ref<Forall<Function>> g, Fn f) {
    tparams(*g.tparams, f);
    own(g.body, f);
  }

  static void forallable(Ref<Forallable> b, Fn f) {
    switch (b.kind()) {
    case Forallable::Kind::TypeAlias:
      own(part<&Forallable::alias, &Forallable::alias_mut>(b), f);
      return;
    case Forallable::Kind::Function:
      own(part<&Forallable::function, &Forallable::function_mut>(b), f);
      return;
    case Forallable::Kind::Callable:
      own(part<&Forallable::callable, &Forallable::callable_mut>(b), f);
      return;
    }
  }

  static void forall(Ref<ForallType> g, Fn f) {
    tparams(*g.tparams, f);
    forallable(g.body, f);
  }

  static void overload_type(Ref<OverloadType> o, Fn f) {
    switch (o.kind()) {
    case OverloadType::Kind::Function:
      own(part<&OverloadType::function, &OverloadType::function_mut>(o), f);
      return;
    case OverloadType::Kind::Forall:
      forall_function(part<&OverloadType::forall, &OverloadType::forall_mut>(o), f);
      return;
    }
  }

  static void overload(Ref<Overload> o, Fn f) {
    for (auto &sig : o.signatures) overload_type(sig, f);
    own(*o.metadata, f);
  }

  static void bound_method_type(Ref<BoundMethodType> b, Fn f) {
    switch (b.kind()) {
    case BoundMethodType::Kind::Function:
      own(part<&BoundMethodType::function, &BoundMethodType::function_mut>(b), f);
      return;
    case BoundMethodType::Kind::Forall:
      forall_function(part<&BoundMethodType::forall, &BoundMethodType::forall_mut>(b), f);
      return;
    case BoundMethodType::Kind::Overload:
      overload(part<&BoundMethodType::overload, &BoundMethodType::overload_mut>(b), f);
      return;
    }
  }

  static void type(Ref<Type> t, Fn f) {
    // A type without a payload (a leaf held in the word) has no children: skip the dispatch.
    if (t.payload_address() == nullptr) return;
    detail::dispatch_kind(t.kind(), [&](auto kc) {
      constexpr TypeKind K = decltype(kc)::value;
      if constexpr (detail::KindTraits<K>::storage != detail::Storage::BOX ||
                    K == TypeKind::Module) {
        // Payload-free, inline and identity kinds and module types hold no types to visit.
      } else if constexpr (std::is_same_v<Type::PayloadOf<K>, Type>) {
        f(payload<K>(t));
      } else if constexpr (K == TypeKind::Literal) {
        // Only an enum member holds types; tested before a rewrite would copy the payload.
        if (!t.template get<K>().value.is_enum()) return;
        auto &e = part<&Lit::as_enum, &Lit::as_enum_mut>(payload<K>(t).value);
        own(e.cls, f);
        if constexpr (kReadOnlyChildren) f(e.ty);
      } else if constexpr (K == TypeKind::BoundMethod) {
        auto &b = payload<K>(t);
        f(b.obj);
        bound_method_type(b.func, f);
      } else if constexpr (K == TypeKind::Overload) {
        overload(payload<K>(t), f);
      } else if constexpr (K == TypeKind::Overloaded) {
        for (auto &m : payload<K>(t)) f(m);
      } else if constexpr (K == TypeKind::Union) {
        for (auto &m : payload<K>(t).members) f(m);
      } else if constexpr (K == TypeKind::Intersect) {
        auto &i = payload<K>(t);
        for (auto &m : i.members) f(m);
        f(i.fallback);
      } else if constexpr (K == TypeKind::NNModule) {
        auto &n = payload<K>(t);
        own(n.cls, f);
        for (auto &e : n.fields) f(e.value);
      } else if constexpr (K == TypeKind::Forall) {
        forall(payload<K>(t), f);
      } else if constexpr (K == TypeKind::Annotated) {
        // The metadata list is not visited.
        f(payload<K>(t).ty);
      } else if constexpr (K == TypeKind::Concatenate) {
        auto &c = payload<K>(t);
        for (auto &p : c.prefix) own(p, f);
        f(c.param_spec);
      } else if constexpr (K == TypeKind::SuperInstance) {
        auto &s = payload<K>(t);
        own(s.cls, f);
        own(part<&SuperObj::cls, &SuperObj::cls_mut>(s.obj), f);
      } else {
        // The record's own walk: Callable, Function, TypeLevelDslCall, ClassType, SelfType,
        // TypedDict, shapes, data frames, Tuple, the Quantified kinds, ParamSpecValue, aliases,
        // KwCall.
        own(payload<K>(t), f);
      }
    });
  }
};

using Read = Walker<Walk::Read>;
using ReadWritable = Walker<Walk::ReadWritable>;
using Write = Walker<Walk::Write>;

} // namespace

void recurse(const Type &t, FunctionRef<void(const Type &)> f) { Read::type(t, f); }
void recurse_mut(Type &t, FunctionRef<void(Type &)> f) { Write::type(t, f); }

// The record walks (types/type_records.h).
void recurse_tparams(const TParams &ps, FunctionRef<void(const Type &)> f) { Read::tparams(ps, f); }
void recurse(const Forall<Function> &g, FunctionRef<void(const Type &)> f) {
  Read::forall_function(g, f);
}
void recurse(const ForallType &g, FunctionRef<void(const Type &)> f) { Read::forall(g, f); }
void recurse(const OverloadType &o, FunctionRef<void(const Type &)> f) {
  Read::overload_type(o, f);
}
void recurse_mut(OverloadType &o, FunctionRef<void(Type &)> f) { Write::overload_type(o, f); }
void recurse(const Overload &o, FunctionRef<void(const Type &)> f) { Read::overload(o, f); }
void recurse_mut(Overload &o, FunctionRef<void(Type &)> f) { Write::overload(o, f); }
void recurse(const BoundMethodType &b, FunctionRef<void(const Type &)> f) {
  Read::bound_method_type(b, f);
}
void recurse_mut(BoundMethodType &b, FunctionRef<void(Type &)> f) {
  Write::bound_method_type(b, f);
}
void recurse(const Forallable &b, FunctionRef<void(const Type &)> f) { Read::forallable(b, f); }
void recurse_mut(Forallable &b, FunctionRef<void(Type &)> f) { Write::forallable(b, f); }

void rewrite_children(Type &t, FunctionRef<void(Type &)> g) {
  const void *p = t.payload_address();
  if (p == nullptr) return;
  if (static_cast<const RefCounted *>(p)->ref_count() == 1) {
    recurse_mut(t, g);
    return;
  }
  // The payload is shared, so nobody changes it while we hold it: the children stay where
  // they are, and each rewritten copy is compared with its original in place (no third copy,
  // no count traffic for it).
  struct Kid {
    const Type *original;
    Type copy;
  };
  boost::container::small_vector<Kid, 8> kids;
  ReadWritable::type(t, [&](const Type &c) { kids.push_back(Kid{&c, c}); });
  bool changed = false;
  for (Kid &k : kids) {
    g(k.copy);
    changed |= !k.copy.same_word(*k.original);
  }
  if (!changed) return;
  size_t i = 0;
  recurse_mut(t, [&](Type &slot) { slot = std::move(kids[i++].copy); });
}

void transform_mut(Type &t, FunctionRef<void(Type &)> f) {
  rewrite_children(t, [&](Type &c) { transform_mut(c, f); });
  f(t);
}

Type transform(Type t, FunctionRef<void(Type &)> f) {
  transform_mut(t, f);
  return t;
}

bool any(const Type &t, FunctionRef<bool(const Type &)> p) {
  bool found = false;
  auto go = [&](auto &self, const Type &n) -> void {
    if (found) return;
    if (p(n)) {
      found = true;
      return;
    }
    recurse(n, [&](const Type &c) { self(self, c); });
  };
  go(go, t);
  return found;
}

std::vector<Var> collect_all_vars(const Type &t) {
  std::vector<Var> out;
  auto go = [&](auto &self, const Type &n) -> void {
    if (n.is(TypeKind::Var)) {
      out.push_back(n.var_value());
      return;
    }
    if (!holds_var(n)) return;
    recurse(n, [&](const Type &c) { self(self, c); });
  };
  go(go, t);
  return out;
}

void visit_type_variables(const Type &t, FunctionRef<void(const TypeVariable &)> f) {
  auto go = [&](auto &self, const Type &n) -> void {
    auto descend = [&](const Type &c) { self(self, c); };
    switch (n.kind()) {
    case TypeKind::Var: {
      TypeVariable v{TypeVariable::Kind::Var};
      v.var = n.var_value();
      f(v);
      return;
    }
    case TypeKind::Quantified: {
      TypeVariable v{TypeVariable::Kind::Quantified};
      v.quantified = &n.get<TypeKind::Quantified>();
      f(v);
      return;
    }
    case TypeKind::TypeVar: {
      TypeVariable v{TypeVariable::Kind::TypeVar};
      v.type_var = &n.get<TypeKind::TypeVar>();
      f(v);
      return;
    }
    case TypeKind::ParamSpec: {
      TypeVariable v{TypeVariable::Kind::ParamSpec};
      v.param_spec = &n.get<TypeKind::ParamSpec>();
      f(v);
      return;
    }
    case TypeKind::TypeVarTuple: {
      TypeVariable v{TypeVariable::Kind::TypeVarTuple};
      v.type_var_tuple = &n.get<TypeKind::TypeVarTuple>();
      f(v);
      return;
    }
    case TypeKind::Literal:
    case TypeKind::SelfType:
      return;
    case TypeKind::ClassType:
      n.get<TypeKind::ClassType>().targs().recurse(descend);
      return;
    case TypeKind::TypedDict: {
      const TypedDict &td = n.get<TypeKind::TypedDict>();
      if (!td.is_anonymous()) {
        td.args().recurse(descend);
        return;
      }
      recurse(n, descend);
      return;
    }
    default:
      recurse(n, descend);
      return;
    }
  };
  go(go, t);
}

void for_each_quantified(const Type &t, FunctionRef<void(const Quantified &)> f) {
  visit_type_variables(t, [&](const TypeVariable &v) {
    if (v.kind == TypeVariable::Kind::Quantified) f(*v.quantified);
  });
}

SmallSet<QuantifiedRef> collect_quantifieds(const Type &t) {
  SmallSet<QuantifiedRef> out;
  for_each_quantified(t, [&](const Quantified &q) { out.insert(QuantifiedRef{&q}); });
  return out;
}

// Signature rewriters.

Type forallable_transform(Forallable body, Arc<TParams> tparams, SignatureRewrite rewrite) {
  switch (body.kind()) {
  case Forallable::Kind::TypeAlias:
    break;
  case Forallable::Kind::Function:
    rewrite(body.function_mut().signature, tparams);
    break;
  case Forallable::Kind::Callable:
    rewrite(body.callable_mut(), tparams);
    break;
  }
  if (tparams) return std::move(body).forall(std::move(tparams));
  return std::move(body).as_type();
}

FunctionTransform FunctionTransform::transform(SignatureRewrite rewrite) && {
  rewrite(function.signature, tparams);
  return std::move(*this);
}

FunctionTransform function_transform_of(OverloadType sig) {
  switch (sig.kind()) {
  case OverloadType::Kind::Function:
    return FunctionTransform{std::move(sig.function_mut()), nullptr};
  case OverloadType::Kind::Forall: {
    Forall<Function> &g = sig.forall_mut();
    return FunctionTransform{std::move(g.body), std::move(g.tparams)};
  }
  }
  TORVANE_UNREACHABLE("bad overload signature");
}

OverloadType overload_type_of(FunctionTransform ft) {
  if (ft.tparams)
    return OverloadType(Forall<Function>{std::move(ft.tparams), std::move(ft.function)});
  return OverloadType(std::move(ft.function));
}

OverloadType overload_type_transform(OverloadType sig, SignatureRewrite rewrite) {
  return overload_type_of(function_transform_of(std::move(sig)).transform(rewrite));
}

void transform_toplevel_callable_signatures(Type &t, SignatureRewrite rewrite) {
  switch (t.kind()) {
  case TypeKind::Callable: {
    Callable c = std::move(t).take<TypeKind::Callable>();
    t = forallable_transform(Forallable(std::move(c)), nullptr, rewrite);
    return;
  }
  case TypeKind::Function: {
    Function fn = std::move(t).take<TypeKind::Function>();
    t = forallable_transform(Forallable(std::move(fn)), nullptr, rewrite);
    return;
  }
  case TypeKind::Forall: {
    ForallType g = std::move(t).take<TypeKind::Forall>();
    t = forallable_transform(std::move(g.body), std::move(g.tparams), rewrite);
    return;
  }
  case TypeKind::BoundMethod: {
    BoundMethod &b = t.get_mut<TypeKind::BoundMethod>();
    switch (b.func.kind()) {
    case BoundMethodType::Kind::Function: {
      FunctionTransform ft{std::move(b.func.function_mut()), nullptr};
      ft = std::move(ft).transform(rewrite);
      if (ft.tparams) {
        b.func = BoundMethodType(Forall<Function>{std::move(ft.tparams), std::move(ft.function)});
      } else {
        b.func = BoundMethodType(std::move(ft.function));
      }
      return;
    }
    case BoundMethodType::Kind::Forall: {
      Forall<Function> &g = b.func.forall_mut();
      FunctionTransform ft{std::move(g.body), std::move(g.tparams)};
      ft = std::move(ft).transform(rewrite);
      if (ft.tparams) {
        b.func = BoundMethodType(Forall<Function>{std::move(ft.tparams), std::move(ft.function)});
      } else {
        b.func = BoundMethodType(std::move(ft.function));
      }
      return;
    }
    case BoundMethodType::Kind::Overload:
      for (auto &sig : b.func.overload_mut().signatures) {
        sig = overload_type_transform(std::move(sig), rewrite);
      }
      return;
    }
    return;
  }
  case TypeKind::Overload:
    for (auto &sig : t.get_mut<TypeKind::Overload>().signatures) {
      sig = overload_type_transform(std::move(sig), rewrite);
    }
    return;
  default:
    return;
  }
}

} // namespace torvane
