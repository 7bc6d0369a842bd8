// Binding functions to objects.

#include "lib/alt/call/bind_function.h"

#include "lib/alt/queries/solver_queries.h"

namespace torvane {

namespace {

// The signature without its first parameter, and that parameter's type.
std::optional<std::pair<Type, Callable>> split(const Callable &c) {
  // The parameter's type is reached through a pointer that `owner` may back, so it is copied into
  // the returned pair while `owner` is still in scope.
  Owner<Type> owner;
  auto r = c.split_first_param(owner);
  if (!r) return std::nullopt;
  return std::make_pair(*r->first, std::move(r->second));
}

// A plain function has no type parameters to solve, so dropping the first parameter is the whole
// binding and the object is not consulted. The metadata carries over unchanged. None means the
// signature had no first parameter to split off.
std::optional<Function> bind_plain(const Function &f) {
  auto s = split(f.signature);
  if (!s) return std::nullopt;
  return Function(std::move(s->second), f.metadata);
}

// Matching the object against the removed parameter's type happens inside
// `instantiate_callable_self`, which gets the remaining signature to rewrite. With `skip` set,
// neither `obj` nor `match` is used. Either way the result is still quantified over all of
// `g.tparams`.
std::optional<Forall<Function>> bind_generic(Solver &solver, const Forall<Function> &g,
                                             const Type &obj, bool skip, BindMatch match) {
  auto s = split(g.body.signature);
  if (!s) return std::nullopt;
  Callable rest = std::move(s->second);
  if (!skip) {
    rest = solver.instantiate_callable_self(*g.tparams, obj, s->first, std::move(rest),
                                            solver.uniques(), match);
  }
  return Forall<Function>{g.tparams, Function(std::move(rest), g.body.metadata)};
}

// Binding is all or nothing: one signature whose first parameter cannot be split off makes the
// whole overload unbindable. The signatures keep their order, and the overload's metadata is
// copied.
std::optional<Overload> bind_overload(Solver &solver, const Overload &o, const Type &obj, bool skip,
                                      BindMatch match) {
  std::vector<OverloadType> sigs;
  sigs.reserve(o.signatures.size());
  for (const auto &sig : o.signatures) {
    if (sig.kind() == OverloadType::Kind::Function) {
      auto f = bind_plain(sig.function());
      if (!f) return std::nullopt;
      sigs.emplace_back(std::move(*f));
    } else {
      auto g = bind_generic(solver, sig.forall(), obj, skip, match);
      if (!g) return std::nullopt;
      sigs.emplace_back(std::move(*g));
    }
  }
  return Overload(std::move(sigs), *o.metadata);
}

Type forall_function_type(Forall<Function> g) {
  return Forallable(std::move(g.body)).forall(std::move(g.tparams));
}

} // namespace

std::optional<Type> bind_bound_method_type(Solver &solver, const BoundMethodType &f,
                                           const Type &obj, bool skip_solving, BindMatch match) {
  switch (f.kind()) {
  case BoundMethodType::Kind::Function:
    if (auto r = bind_plain(f.function())) return std::move(*r).to_type();
    return std::nullopt;
  case BoundMethodType::Kind::Forall:
    if (auto r = bind_generic(solver, f.forall(), obj, skip_solving, match)) {
      return forall_function_type(std::move(*r));
    }
    return std::nullopt;
  case BoundMethodType::Kind::Overload:
    if (auto r = bind_overload(solver, f.overload(), obj, skip_solving, match)) {
      return std::move(*r).to_type();
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Solving is skipped only when the object is a bare class with type parameters and the method is
// quantified over at least one of them. For any other object `skip` stays false and the object
// solves the method's type parameters.
std::optional<Type> bind_boundmethod(SolverQueries &cx, const BoundMethod &bm, BindMatch match) {
  bool skip = false;
  if (bm.obj.is(TypeKind::ClassDef)) {
    // This local handle keeps the parameter list alive for the reference below, which `in_class`
    // also captures.
    Arc<TParams> class_tparams_arc =
        cx.get_tparams_answer(Class(bm.obj.shared_record<TypeKind::ClassDef>()));
    const TParams &class_tparams = *class_tparams_arc;
    auto in_class = [&](const Arc<TParams> &tps) {
      for (const auto &q : *tps) {
        for (const auto &c : class_tparams) {
          if (c == q) return true;
        }
      }
      return false;
    };
    if (!class_tparams.empty()) {
      switch (bm.func.kind()) {
      case BoundMethodType::Kind::Function:
        break;
      case BoundMethodType::Kind::Forall:
        skip = in_class(bm.func.forall().tparams);
        break;
      case BoundMethodType::Kind::Overload:
        for (const auto &sig : bm.func.overload().signatures) {
          // One signature that shares a type parameter with the class is enough, and the flag then
          // applies to every generic signature of the overload. Signatures without type parameters
          // add nothing.
          if (const Arc<TParams> *tps = sig.tparams()) skip = skip || in_class(*tps);
        }
        break;
      }
    }
  }
  return bind_bound_method_type(cx.solver(), bm.func, bm.obj, skip, match);
}

std::optional<Type> bind_function(Solver &solver, const Type &t, const Type &obj, bool skip_solving,
                                  BindMatch match) {
  switch (t.kind()) {
  case TypeKind::Function:
    if (auto r = bind_plain(t.get<TypeKind::Function>())) return std::move(*r).to_type();
    return std::nullopt;
  case TypeKind::Overload:
    if (auto r = bind_overload(solver, t.get<TypeKind::Overload>(), obj, skip_solving, match)) {
      return std::move(*r).to_type();
    }
    return std::nullopt;
  // A bare signature has neither metadata nor type parameters, so `obj`, `skip_solving` and
  // `match` play no part here.
  case TypeKind::Callable: {
    auto s = split(t.get<TypeKind::Callable>());
    if (!s) return std::nullopt;
    return std::move(s->second).to_type();
  }
  case TypeKind::Forall: {
    const ForallType &g = t.get<TypeKind::Forall>();
    switch (g.body.kind()) {
    case Forallable::Kind::Function: {
      Forall<Function> gf{g.tparams, g.body.function()};
      if (auto r = bind_generic(solver, gf, obj, skip_solving, match)) {
        return forall_function_type(std::move(*r));
      }
      return std::nullopt;
    }
    case Forallable::Kind::Callable: {
      // This repeats the steps of `bind_generic` for a body that is a bare signature, since that
      // helper takes and returns a `Function` with metadata.
      auto s = split(g.body.callable());
      if (!s) return std::nullopt;
      Callable rest = std::move(s->second);
      if (!skip_solving) {
        rest = solver.instantiate_callable_self(*g.tparams, obj, s->first, std::move(rest),
                                                solver.uniques(), match);
      }
      return Forallable(std::move(rest)).forall(g.tparams);
    }
    // A generic type alias has no parameter to drop, so it does not bind.
    case Forallable::Kind::TypeAlias:
      return std::nullopt;
    }
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

} // namespace torvane
