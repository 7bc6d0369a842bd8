// The signature of calling a class, for a class object used where a callable is wanted: the
// metaclass's own `__call__`, `__new__` or `__init__` (or both), made generic over the class's
// type parameters that its parameters mention.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/call/bind_function.h"
#include "lib/alt/call/call_ops.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/targs.h"
#include "lib/solver/subset.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <algorithm>

namespace torvane::alt {

namespace {

// The type of a signature's first parameter: the first item of a list or of a ParamSpec
// prefix; implicit Any for `...`; none for an empty list or the materialization form.
std::optional<Type> first_param_type(const Callable &c) {
  switch (c.params.kind()) {
  case Params::Kind::List:
  case Params::Kind::Partial:
    // An empty list gives no type, so callers leave the return type alone or fall back to one of
    // their own instead of reading a first item that is not there.
    if (c.params.param_list().empty()) return std::nullopt;
    return c.params.param_list().items().front().ty();
  case Params::Kind::ParamSpec:
    if (c.params.prefix().empty()) return std::nullopt;
    return c.params.prefix().front().ty();
  case Params::Kind::Ellipsis:
    return Type::any_implicit();
  case Params::Kind::Materialization:
    return std::nullopt;
  }
  return std::nullopt;
}

// Linear search keeps the order of first occurrence, which becomes the order of the type
// parameters in the finished signature. Adding a parameter that is already present does nothing,
// so callers may offer the same one twice.
void add_unique(std::vector<Quantified> &out, const Quantified &q) {
  if (std::find(out.begin(), out.end(), q) == out.end()) out.push_back(q);
}

// The type parameters occurring in a signature's parameters (defaults included; the return
// type is not looked at).
std::vector<Quantified> params_quantifieds(const Callable &c) {
  std::vector<Quantified> out;
  c.params.recurse([&](const Type &t) {
    if (t.is(TypeKind::Quantified)) add_unique(out, t.get<TypeKind::Quantified>());
    for_each_quantified(t, [&](const Quantified &q) { add_unique(out, q); });
  });
  return out;
}

// Parameters are collected first, then the return type, so a type parameter found in both keeps
// its place from the parameters.
std::vector<Quantified> all_quantifieds(const Callable &c) {
  std::vector<Quantified> out = params_quantifieds(c);
  for_each_quantified(c.ret, [&](const Quantified &q) { add_unique(out, q); });
  if (c.ret.is(TypeKind::Quantified)) add_unique(out, c.ret.get<TypeKind::Quantified>());
  return out;
}

bool contains(const std::vector<Quantified> &v, const Quantified &q) {
  return std::find(v.begin(), v.end(), q) != v.end();
}

} // namespace

// Turns an `__init__` type into the signature of the construction call by replacing its return
// type with what the call makes. For a bound method the return is rewritten on the unbound
// function, while `self` is still its first parameter, and binding follows. If binding fails, or
// `init` is not a bound method, the code below rewrites `init` itself.
Type bind_dunder_init(AnswersSolver &s, const Type &init, const Type &instance) {
  if (const auto *bm = init.get_if<TypeKind::BoundMethod>()) {
    Type fn = BoundMethodType(bm->func).as_type();
    // The call makes what `self` is annotated as.
    transform_toplevel_callable_signatures(fn, [](Callable &c, Arc<TParams> &) {
      if (std::optional<Type> first = first_param_type(c)) c.ret = std::move(*first);
    });
    if (std::optional<Type> bound = bind_function(s.solver(), fn, bm->obj, /*skip_solving=*/true,
                                                  [](const Type &, const Type &) {})) {
      return *bound;
    }
  }
  std::optional<Type> first = callable_first_param(init, s.solver().heap());
  // The receiver type, when one can be read from `init`, wins over the plain instance. An
  // `__init__` whose `self` is annotated `Box[int]` therefore constructs `Box[int]` rather than
  // the class's general form.
  const Type ret = first ? *first : instance;
  Type out = init;
  transform_toplevel_callable_signatures(out, [&](Callable &c, Arc<TParams> &) { c.ret = ret; });
  return out;
}

// Tries the metaclass `__call__`, then `__new__`, then `__init__`, and stops early when one of the
// first two returns something that is not an acceptable instance of the class.
// `incompatible_return` is false when no return type can be read, so such a signature does not end
// the search.
Type constructor_signature(AnswersSolver &s, const ClassType &cls) {
  const Type instance = cls.to_type();
  const Class &c = cls.cls();
  auto incompatible_return = [&](const Type &sig) {
    std::optional<Type> ret = callable_return_type(sig, s.solver().heap());
    return ret && !is_compatible_constructor_return(s, *ret, c);
  };
  if (std::optional<Type> meta_call = get_metaclass_dunder_call(s, cls)) {
    // A metaclass `__call__` that returns a compatible instance is passed over, and `__new__` and
    // `__init__` decide the parameters. Enum classes are the exception: their metaclass call is
    // taken whatever it returns.
    if (incompatible_return(*meta_call) || class_metadata(s, c)->is_enum()) return *meta_call;
  }
  Type new_sig = Callable::list({}, instance).to_type();
  bool explicit_new = false;
  if (std::optional<Type> new_ty = get_dunder_new(s, cls, false)) {
    std::optional<Type> bound =
        bind_function(s.solver(), *new_ty, type_of(instance), /*skip_solving=*/false,
                      [&](const Type &obj, const Type &self_param) {
                        // Solving the receiver's variables needs an active call.
                        Subset subset(s.solver(), TypeOrder(s.queries()));
                        (void)subset.with_active_call_context(
                            CallContext{}, [&] { return subset.is_subset_eq(obj, self_param); });
                      });
    if (bound) {
      // Python skips `__init__` when `__new__` returns something other than an instance of the
      // class, so here the `__new__` signature stands alone.
      if (incompatible_return(*bound)) return *bound;
      new_sig = std::move(*bound);
      // Set only once binding has succeeded. A `__new__` that cannot be bound to the class is
      // treated below as if there were none.
      explicit_new = true;
    }
  }
  std::optional<Type> init = get_dunder_init_helper(s, Instance::of_class_type(cls), false);
  // With no `__init__`, a bound `__new__` is the whole signature. Failing that, a class with an
  // `Any` base accepts any arguments, since the unknown base may define a constructor, and other
  // classes accept none.
  if (!init) {
    if (explicit_new) return new_sig;
    if (class_metadata(s, c)->has_base_any) return Callable::ellipsis(instance).to_type();
    return Callable::list({}, instance).to_type();
  }
  Type init_sig = bind_dunder_init(s, *init, instance);
  if (constructor_prefers_init_over_inherited_new(s, cls) || !explicit_new) return init_sig;
  // Both methods apply to the call, so the result is a union of two signatures and not a merged
  // one. Code that edits it has to handle union members, as normalize_class_constructor_tparams
  // does.
  return s.solver().unions({std::move(new_sig), std::move(init_sig)}, &s.queries());
}

Type typed_dict_constructor_signature(AnswersSolver &s, const TypedDict &td) {
  const Type instance = Type::make<TypeKind::TypedDict>(td);
  std::optional<Type> init =
      get_dunder_init_helper(s, Instance::of_typed_dict(ClassType(td.cls(), td.args())), false);
  // Without an `__init__` the arguments are left unchecked, but the call still returns the typed
  // dictionary.
  if (!init) return Callable::ellipsis(instance).to_type();
  return bind_dunder_init(s, *init, instance);
}

Type constructor_signature_for_class_def(AnswersSolver &s, const Class &cls) {
  Arc<TParams> tparams = class_tparams(s, cls);
  // A class without type parameters needs no generic signature: the result is `type[C]` itself,
  // not a callable.
  if (tparams->empty()) {
    const Type instance = ClassType(cls, TArgs()).to_type();
    if (class_metadata(s, cls)->is_typed_dict()) {
      return type_of(Type::make<TypeKind::TypedDict>(TypedDict(cls, TArgs())));
    }
    return type_of(instance);
  }
  std::vector<Type> own;
  own.reserve(tparams->size());
  // The class is applied to its own type parameters, so `class Box[T]` is handled as `Box[T]` and
  // `T` stays visible in the signature for the normalization step to bind.
  for (const Quantified &q : *tparams) own.push_back(q.to_type());
  const ClassType generic(cls, TArgs::make(tparams, std::move(own)));
  return normalize_class_constructor_tparams(s, constructor_signature(s, generic), *tparams);
}

Type normalize_class_constructor_tparams(AnswersSolver &s, Type sig, const TParams &class_tparams) {
  // Variables are expanded first so that a union or callable behind a solved variable is seen by
  // the checks below.
  s.solver().expand_mut(sig);
  if (const auto *u = sig.get_if<TypeKind::Union>()) {
    std::vector<Type> members;
    for (const Type &m : u->members) {
      members.push_back(normalize_class_constructor_tparams(s, m, class_tparams));
    }
    return s.solver().unions(std::move(members), &s.queries());
  }
  transform_toplevel_callable_signatures(sig, [&](Callable &c, Arc<TParams> &own) {
    // Taken before the substitution, which consults it for each class parameter. For `class C[T]`
    // with `__init__(self, n: int)` the list lacks `T`, so the return type `C[T]` gets the gradual
    // form of `T` in its place.
    const std::vector<Quantified> in_params = params_quantifieds(c);
    // A class parameter the parameters never mention cannot be solved by a call: its gradual
    // form stands for it.
    c.recurse_mut([&](Type &t) {
      subst_mut_fn(t, [&](const Quantified &q) -> std::optional<Type> {
        for (const Quantified &p : class_tparams) {
          if (p == q && !contains(in_params, p)) return gradual_type(p);
        }
        return std::nullopt;
      });
    });
    // Collected again after the substitution, so a class parameter that was just replaced is not
    // declared on the signature.
    const std::vector<Quantified> used = all_quantifieds(c);
    std::vector<Quantified> merged;
    if (own) {
      // The signature's own parameters come before the class's, and those no longer used are
      // dropped. A parameter in both lists is kept once, at its earlier place.
      for (const Quantified &q : *own) {
        if (contains(used, q)) add_unique(merged, q);
      }
    }
    for (const Quantified &q : class_tparams) {
      if (contains(used, q)) add_unique(merged, q);
    }
    // A null list marks a signature that is not generic, which is also why `own` is tested before
    // it is read above.
    own = merged.empty() ? Arc<TParams>() : TParams::make(std::move(merged));
  });
  return sig;
}

} // namespace torvane::alt
