// The one-level walks of `Type` and the traversals built on them.
//
// Rewriting and copy on write: a rewrite must never change a payload another holder sees.
// `rewrite_children` applies a rewrite to each child of a type; when the type's payload is
// ours alone it works in place, otherwise it rewrites copies of the children and copies the
// payload only if some child actually changed. So rewriting a shared type that the rewrite
// leaves alone allocates nothing.

#include "types/visit.h"

#include "types/type_ops.h"

#include <boost/container/small_vector.hpp>

namespace torvane {
namespace {

// Read-only walk; `kMutOrder` restricts it to the children the mutable walk reaches.
template <bool kMutOrder> void walk_ro(const Type &t, FunctionRef<void(const Type &)> f);

template <bool kMutOrder>
void walk_function_forall(const Forall<Function> &g, FunctionRef<void(const Type &)> f) {
  if constexpr (!kMutOrder) recurse_tparams(*g.tparams, f);
  g.body.recurse(f);
}

template <bool kMutOrder> void walk_overload(const Overload &o, FunctionRef<void(const Type &)> f) {
  for (const auto &sig : o.signatures) {
    switch (sig.kind()) {
    case OverloadType::Kind::Function:
      sig.function().recurse(f);
      break;
    case OverloadType::Kind::Forall:
      walk_function_forall<kMutOrder>(sig.forall(), f);
      break;
    }
  }
  o.metadata->recurse(f);
}

template <bool kMutOrder> void walk_ro(const Type &t, FunctionRef<void(const Type &)> f) {
  detail::dispatch_kind(t.kind(), [&](auto kc) {
    constexpr TypeKind K = decltype(kc)::value;
    using Traits = detail::KindTraits<K>;
    if constexpr (Traits::storage != detail::Storage::BOX || K == TypeKind::Module) {
      // Payload-free, inline and identity kinds and module types hold no types to visit.
    } else if constexpr (K == TypeKind::Literal) {
      const Lit &l = t.get<K>().value;
      if (l.is_enum()) {
        l.as_enum().cls.recurse(f);
        if constexpr (!kMutOrder) f(l.as_enum().ty);
      }
    } else if constexpr (K == TypeKind::BoundMethod) {
      const BoundMethod &b = t.get<K>();
      f(b.obj);
      switch (b.func.kind()) {
      case BoundMethodType::Kind::Function:
        b.func.function().recurse(f);
        break;
      case BoundMethodType::Kind::Forall:
        walk_function_forall<kMutOrder>(b.func.forall(), f);
        break;
      case BoundMethodType::Kind::Overload:
        walk_overload<kMutOrder>(b.func.overload(), f);
        break;
      }
    } else if constexpr (K == TypeKind::Overload) {
      walk_overload<kMutOrder>(t.get<K>(), f);
    } else if constexpr (K == TypeKind::Overloaded) {
      for (const auto &m : t.get<K>()) f(m);
    } else if constexpr (K == TypeKind::Union) {
      for (const auto &m : t.get<K>().members) f(m);
    } else if constexpr (K == TypeKind::Intersect) {
      for (const auto &m : t.get<K>().members) f(m);
      f(t.get<K>().fallback);
    } else if constexpr (K == TypeKind::NNModule) {
      const NNModuleType &n = t.get<K>();
      n.cls.recurse(f);
      for (const auto &e : n.fields) f(e.value);
    } else if constexpr (K == TypeKind::Forall) {
      const ForallType &g = t.get<K>();
      if constexpr (!kMutOrder) recurse_tparams(*g.tparams, f);
      recurse(g.body, f);
    } else if constexpr (K == TypeKind::TypeGuard || K == TypeKind::TypeIs ||
                         K == TypeKind::Unpack || K == TypeKind::Type || K == TypeKind::TypeForm) {
      f(t.get<K>());
    } else if constexpr (K == TypeKind::Annotated) {
      f(t.get<K>().ty);
    } else if constexpr (K == TypeKind::Concatenate) {
      const Concatenate &c = t.get<K>();
      for (const auto &p : c.prefix) p.recurse(f);
      f(c.param_spec);
    } else if constexpr (K == TypeKind::SuperInstance) {
      const SuperInstance &s = t.get<K>();
      s.cls.recurse(f);
      s.obj.cls().recurse(f);
    } else {
      // The record's own visit: Callable, Function, TypeLevelDslCall, ClassType, SelfType,
      // TypedDict, shapes, data frames, Tuple, Module, the Quantified kinds, ParamSpecValue,
      // aliases, KwCall.
      t.get<K>().recurse(f);
    }
  });
}

void walk_function_forall_mut(Forall<Function> &g, FunctionRef<void(Type &)> f) {
  g.body.recurse_mut(f);
}

void walk_overload_mut(Overload &o, FunctionRef<void(Type &)> f) {
  for (auto &sig : o.signatures) sig.func_mut().recurse_mut(f);
  o.metadata->recurse_mut(f);
}

} // namespace

void recurse(const Type &t, FunctionRef<void(const Type &)> f) { walk_ro<false>(t, f); }

void recurse_mut(Type &t, FunctionRef<void(Type &)> f) {
  detail::dispatch_kind(t.kind(), [&](auto kc) {
    constexpr TypeKind K = decltype(kc)::value;
    using Traits = detail::KindTraits<K>;
    if constexpr (Traits::storage != detail::Storage::BOX || K == TypeKind::Module) {
      // Nothing inside.
    } else if constexpr (K == TypeKind::Literal) {
      // Only an enum member's class holds types the rewrite reaches.
      if (!t.get<K>().value.is_enum()) return;
      t.get_mut<K>().value.recurse_mut(f);
    } else if constexpr (K == TypeKind::BoundMethod) {
      BoundMethod &b = t.get_mut<K>();
      f(b.obj);
      switch (b.func.kind()) {
      case BoundMethodType::Kind::Function:
        b.func.function_mut().recurse_mut(f);
        break;
      case BoundMethodType::Kind::Forall:
        walk_function_forall_mut(b.func.forall_mut(), f);
        break;
      case BoundMethodType::Kind::Overload:
        walk_overload_mut(b.func.overload_mut(), f);
        break;
      }
    } else if constexpr (K == TypeKind::Overload) {
      walk_overload_mut(t.get_mut<K>(), f);
    } else if constexpr (K == TypeKind::Overloaded) {
      for (auto &m : t.get_mut<K>()) f(m);
    } else if constexpr (K == TypeKind::Union) {
      for (auto &m : t.get_mut<K>().members) f(m);
    } else if constexpr (K == TypeKind::Intersect) {
      Intersect &i = t.get_mut<K>();
      for (auto &m : i.members) f(m);
      f(i.fallback);
    } else if constexpr (K == TypeKind::NNModule) {
      NNModuleType &n = t.get_mut<K>();
      n.cls.recurse_mut(f);
      for (auto &e : n.fields) f(e.value);
    } else if constexpr (K == TypeKind::Forall) {
      recurse_mut(t.get_mut<K>().body, f);
    } else if constexpr (K == TypeKind::TypeGuard || K == TypeKind::TypeIs ||
                         K == TypeKind::Unpack || K == TypeKind::Type || K == TypeKind::TypeForm) {
      f(t.get_mut<K>());
    } else if constexpr (K == TypeKind::Annotated) {
      f(t.get_mut<K>().ty);
    } else if constexpr (K == TypeKind::Concatenate) {
      Concatenate &c = t.get_mut<K>();
      for (auto &p : c.prefix) p.recurse_mut(f);
      f(c.param_spec);
    } else if constexpr (K == TypeKind::SuperInstance) {
      SuperInstance &s = t.get_mut<K>();
      s.cls.recurse_mut(f);
      s.obj.cls_mut().recurse_mut(f);
    } else {
      t.get_mut<K>().recurse_mut(f);
    }
  });
}

void rewrite_children(Type &t, FunctionRef<void(Type &)> g) {
  const void *p = t.payload_address();
  if (p == nullptr) return;
  if (static_cast<const RefCounted *>(p)->ref_count() == 1) {
    recurse_mut(t, g);
    return;
  }
  boost::container::small_vector<Type, 8> kids;
  walk_ro<true>(t, [&](const Type &c) { kids.push_back(c); });
  if (kids.empty()) return;
  bool changed = false;
  for (auto &k : kids) {
    Type before = k;
    g(k);
    if (!k.same_word(before)) changed = true;
  }
  if (!changed) return;
  size_t i = 0;
  recurse_mut(t, [&](Type &slot) { slot = std::move(kids[i++]); });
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
