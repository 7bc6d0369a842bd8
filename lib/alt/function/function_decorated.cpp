// The decorated type of a `def`: the undecorated function type (with type parameters used
// only by a returned callable moved onto it), then every ordinary decorator applied from the
// innermost to the outermost, each as a speculative call whose result replaces the function
// unless the decorator turns out to be untyped.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/call/bind_function.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/function/function_solve.h"
#include "lib/alt/function/singledispatch.h"
#include "lib/alt/library/library_hooks.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"
#include "types/visit.h"
#include "util/display.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace torvane::alt {

namespace {

// Other styles of Any do not count here. The final test for an untyped result in
// `decorated_function_type` is wider: there a bare Any of any style but Explicit counts.
bool is_implicit_any(const Type &t) {
  return t.is(TypeKind::Any) && t.any_style() == AnyStyle::Implicit;
}

// The type parameters, by identity, that occur anywhere in `t`.
void collect_quantified(const Type &t, std::vector<Quantified> &out) {
  // Appends to `out` without clearing it, so several calls can build up one list. The `return`
  // skips just the current occurrence; each parameter is kept once, in the order first met.
  for_each_quantified(t, [&](const Quantified &q) {
    for (const Quantified &o : out) {
      if (o == q) return;
    }
    out.push_back(q);
  });
}

// Gathers the type parameters used by a parameter list of any form. Forms that carry no types of
// their own add nothing.
void collect_param_quantified(const Params &params, std::vector<Quantified> &out) {
  auto one = [&](const Type &t) { collect_quantified(t, out); };
  switch (params.kind()) {
  case Params::Kind::List:
  case Params::Kind::Partial:
    for (const Param &p : params.param_list().items()) p.recurse(one);
    break;
  case Params::Kind::ParamSpec:
    for (const PrefixParam &p : params.prefix()) p.recurse(one);
    // The ParamSpec itself counts as used, besides whatever its prefix parameters mention.
    one(params.param_spec_type());
    break;
  default:
    break;
  }
}

// The result points into the argument, so passing a temporary would leave it dangling; deleting
// this overload turns that mistake into a compile error.
const Callable *signature_of(Type &&) = delete;
// A generic function or callable gives null: a `Forall` is not looked through, and callers that
// may hold one have to unwrap it first.
const Callable *signature_of(const Type &t) {
  if (const auto *c = t.get_if<TypeKind::Callable>()) return c;
  if (const auto *f = t.get_if<TypeKind::Function>()) return &f->signature;
  return nullptr;
}

// A function or callable whose return is an implicit Any and whose parameters are only
// `*args`/`**kwargs` after at most one implicitly typed positional parameter.
bool is_untyped_wrapper(const Type &t) {
  const Callable *sig = signature_of(t);
  if (sig == nullptr || !is_implicit_any(sig->ret) || !sig->params.is_list_like()) return false;
  const auto &items = sig->params.param_list().items();
  bool has_args = false, has_kwargs = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const Param &p = items[i];
    has_args = has_args || p.kind() == Param::Kind::Varargs;
    has_kwargs = has_kwargs || p.kind() == Param::Kind::Kwargs;
    const bool variadic = p.kind() == Param::Kind::Varargs || p.kind() == Param::Kind::Kwargs;
    // `(*args, **kwargs)` and `(f, *args, **kwargs)` pass when `f` is unannotated. A first
    // parameter that is keyword-only, nameless or typed fails, as does a second ordinary one: `(a,
    // b, *args, **kwargs)`.
    if (i == 0 && !variadic) {
      if ((p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos) || !p.name() ||
          !is_implicit_any(p.ty())) {
        return false;
      }
    } else if (i > 0 && !variadic) {
      return false;
    }
  }
  // Both are required, since a wrapper that takes only `*args` does not forward every call.
  return has_args && has_kwargs;
}

// Looser than `is_untyped_wrapper` about shape and stricter about types: any plain list will do,
// even an empty one, but each parameter must be an implicit Any as well as the return. A bare
// implicit Any qualifies too.
bool is_fully_untyped_callable(const Type &t) {
  if (is_implicit_any(t)) return true;
  const Callable *sig = signature_of(t);
  if (sig == nullptr || !is_implicit_any(sig->ret)) return false;
  if (sig->params.kind() == Params::Kind::Ellipsis) return true;
  if (!sig->params.is_list_like()) return false;
  for (const Param &p : sig->params.param_list().items()) {
    if (!is_implicit_any(p.ty())) return false;
  }
  return true;
}

// Compares the class's own name and module exactly, so a subclass under another name does not
// match.
bool is_class_named(const Type &t, std::string_view module, std::string_view name) {
  const auto *ct = t.get_if<TypeKind::ClassType>();
  return ct != nullptr && ct->cls().name().view() == name &&
         ct->cls().module_name().as_str() == module;
}

// The decoratee's parameters with a `Self`-typed first parameter replaced by its class, so
// that a decorator annotated to take the class accepts the method.
std::optional<Params> decorator_compatible_decoratee_arg(const Params &params) {
  // None means there is nothing to replace, and the caller then makes no second attempt.
  if (params.kind() != Params::Kind::List) return std::nullopt;
  const auto &items = params.param_list().items();
  if (items.empty()) return std::nullopt;
  const Param &first = items.front();
  if (first.kind() != Param::Kind::PosOnly && first.kind() != Param::Kind::Pos) {
    return std::nullopt;
  }
  std::optional<Type> replaced;
  // The receiver's `Self` comes in two forms: the `Self` type, which knows its class, and a
  // synthetic type parameter marked `is_self`, whose bound is the class. Either way `(self: Self,
  // x: int)` in class `C` becomes `(self: C, x: int)`.
  if (const auto *st = first.ty().get_if<TypeKind::SelfType>()) {
    replaced = st->to_type();
  } else if (const auto *q = first.ty().get_if<TypeKind::Quantified>();
             q != nullptr && q->identity.origin.kind == QuantifiedOrigin::Kind::Synthetic &&
             q->identity.origin.is_self && q->restriction.kind() == Restriction::Kind::Bound) {
    replaced = q->restriction.bound_type();
  }
  if (!replaced) return std::nullopt;
  // Works on a copy, and only the first parameter changes; a `Self` in a later parameter stays as
  // it is.
  std::vector<Param> out = items;
  out.front().ty_mut() = std::move(*replaced);
  return Params::list(std::move(out));
}

} // namespace

// The type of a signature's first parameter that can be passed by position; none for a
// parameter form other than a plain list.
std::optional<Type> first_positional_param_type(const Callable &sig) {
  // `*args: int` gives `int`, because it would receive the first positional argument. A method's
  // receiver is not skipped.
  if (sig.params.kind() != Params::Kind::List) return std::nullopt;
  for (const Param &p : sig.params.param_list().items()) {
    if (p.kind() == Param::Kind::PosOnly || p.kind() == Param::Kind::Pos ||
        p.kind() == Param::Kind::Varargs) {
      return p.ty();
    }
  }
  return std::nullopt;
}

// A singledispatch registration whose dispatch type the fallback's first parameter does not
// accept.
void check_singledispatch_register(AnswersSolver &s, const Type &dispatch, const Type &fallback,
                                   py::TextRange range, error::ErrorCollector &errors) {
  Subset subset(s.solver(), TypeOrder(s.queries()));
  // The direction matters: the implementation has to handle a part of what the fallback takes.
  // With a fallback on `object`, registering `int` passes; with a fallback on `int`, registering
  // `str` is reported.
  if (subset.is_subset_eq(dispatch, fallback).is_ok()) return;
  errors
      .builder(
          range, ErrorKind::BadSingledispatchRegister,
          fmt::format("Dispatch type `{}` is not a subtype of fallback first argument type `{}`",
                      s.solver().for_display(dispatch), s.solver().for_display(fallback)))
      .emit();
}

// Lets a returned callable be generic by itself. `def f[T]() -> Callable[[T], T]` uses `T` nowhere
// in its parameters, so no call of `f` could settle it; the result is a plain `f` that returns a
// generic `(T) -> T`, solved anew at each call. In `def f[T](x: T) -> Callable[[T], T]` the
// argument settles `T`, and the type comes back unchanged, as does a type alias.
Type move_return_tparams_of_type(AnswersSolver &s, Type t) {
  const auto *fa = t.get_if<TypeKind::Forall>();
  if (fa == nullptr || fa->body.kind() == Forallable::Kind::TypeAlias) return t;
  const Callable &sig = fa->body.kind() == Forallable::Kind::Function
                            ? fa->body.function().signature
                            : fa->body.callable();
  // The return is taken member by member, so `Callable[[T], T] | None` is handled like the
  // callable alone.
  std::vector<Type> members = into_unions(sig.ret);
  bool returns_callable = false;
  for (const Type &m : members) returns_callable = returns_callable || m.is(TypeKind::Callable);
  if (!returns_callable) return t;
  std::vector<Quantified> used;
  collect_param_quantified(sig.params, used);
  // A type parameter that the return type also uses outside its callable members stays on
  // the function: moving it would leave those other uses free, unbound by any scope.
  for (const Type &m : members) {
    if (!m.is(TypeKind::Callable)) collect_quantified(m, used);
  }
  std::vector<Quantified> kept, moved;
  // Splits in declaration order, so both lists keep the order the parameters were written in.
  for (const Quantified &q : *fa->tparams) {
    bool in_params = false;
    for (const Quantified &u : used) in_params = in_params || u == q;
    (in_params ? kept : moved).push_back(q);
  }
  if (moved.empty()) return t;
  Arc<TParams> moved_list = TParams::make(std::move(moved));
  for (Type &m : members) {
    if (!m.is(TypeKind::Callable)) continue;
    Type generic = Forallable(m.get<TypeKind::Callable>()).forall(moved_list);
    // The callable may return a callable in turn, so the move is repeated on it: for `() -> () ->
    // (T) -> T` the parameter ends on the innermost `(T) -> T`.
    m = move_return_tparams_of_type(s, std::move(generic));
  }
  Type new_ret = s.solver().unions(std::move(members), &s.queries());
  // The edit is made on a copy of the body. When no type parameter is kept, the bare function or
  // callable is returned, not a `Forall` over an empty list.
  Forallable body = fa->body;
  if (body.kind() == Forallable::Kind::Function) {
    Function f = body.function();
    f.signature.ret = std::move(new_ret);
    if (kept.empty()) return std::move(f).to_type();
    return Forallable(std::move(f)).forall(TParams::make(std::move(kept)));
  }
  Callable c = body.callable();
  c.ret = std::move(new_ret);
  if (kept.empty()) return Type::make<TypeKind::Callable>(std::move(c));
  return Forallable(std::move(c)).forall(TParams::make(std::move(kept)));
}

// Turns what a decorator call returned into the type the name will have. A bare callable becomes a
// function again under the decoratee's metadata; otherwise what is known about the `def` would be
// lost after one decorator. A type no case below matches, such as a function with metadata of its
// own, is returned as it came.
Type decorate_returned_callable(AnswersSolver &s, Type returned, const FuncMetadata &metadata,
                                const Type &decoratee) {
  if (const auto *c = returned.get_if<TypeKind::Callable>()) {
    return Function(*c, metadata).to_type();
  }
  if (const auto *fa = returned.get_if<TypeKind::Forall>()) {
    // The same for a generic callable, whose type parameters stay. A generic function already has
    // metadata and is left alone.
    if (fa->body.kind() == Forallable::Kind::Callable) {
      return Forallable(Function(fa->body.callable(), metadata)).forall(fa->tparams);
    }
    return returned;
  }
  if (const auto *ct = returned.get_if<TypeKind::ClassType>()) {
    // A protocol with `__get__` or `__set__` is a descriptor, and its instance has to remain one
    // for attribute access to go through those methods.
    if (ct->cls().is_protocol() && !get_class_member(s, ct->cls(), Name("__get__")) &&
        !get_class_member(s, ct->cls(), Name("__set__"))) {
      // A callback protocol: calls go through its `__call__`, bound to the instance.
      static const Name kCall("__call__");
      std::optional<ClassAttribute> view = instance_attribute_view(s, *ct, kCall);
      if (!view) return returned;
      // The lookup is only a try: its errors are discarded, and any failure falls back to the
      // instance as returned.
      error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
      std::optional<Type> call = resolve_get_class_attr(s, *view, kCall, {}, dropped, nullptr).ty;
      if (!call || !call->is(TypeKind::BoundMethod)) return returned;
      const BoundMethod &bm = call->get<TypeKind::BoundMethod>();
      std::optional<Type> bound =
          bind_method_to_object(s, bm, [&](const Type &got, const Type &want) {
            Subset subset(s.solver(), TypeOrder(s.queries()));
            return subset.is_subset_eq(got, want).is_ok();
          });
      // If the receiver cannot be bound, the method stays in its bound form and is not dropped.
      Type result = bound ? std::move(*bound) : BoundMethodType(bm.func).as_type();
      if (FuncMetadata *md = toplevel_func_metadata_mut(result)) {
        *md = FuncMetadata(FunctionKind::callback_protocol(*ct), metadata.flags);
      }
      return result;
    }
    // A decorator that returns an inner function wrapped with `functools.wraps` has this result.
    // The decoratee's type stands in for it, so callers keep the original parameters and return.
    if (is_class_named(returned, "functools", "_Wrapped")) return decoratee;
    // The cache wrapper is normally kept as the type. Over a property the decoratee is kept
    // instead, because the property metadata is in its flags and the wrapper class does not carry
    // it.
    if (is_class_named(returned, "functools", "_lru_cache_wrapper")) {
      const FuncMetadata *md = toplevel_func_metadata(decoratee);
      if (md != nullptr && md->flags.property_metadata) return decoratee;
    }
    return returned;
  }
  if (const auto *u = returned.get_if<TypeKind::Union>()) {
    bool keep_decoratee = false;
    bool all_untyped = true;
    for (const Type &m : u->members) {
      // One such member is enough to keep the decoratee, whereas being fully untyped has to hold
      // for every member. A union of an implicit Any and `(int) -> str` meets neither test, so its
      // members are converted one by one, and `decorated_function_type` later treats the union as
      // untyped because of the Any.
      keep_decoratee =
          keep_decoratee || is_class_named(m, "functools", "_Wrapped") || is_untyped_wrapper(m);
      all_untyped = all_untyped && is_fully_untyped_callable(m);
    }
    if (keep_decoratee || all_untyped) return decoratee;
    std::vector<Type> out;
    for (const Type &m : u->members)
      out.push_back(decorate_returned_callable(s, m, metadata, decoratee));
    return s.solver().unions(std::move(out), &s.queries());
  }
  return returned;
}

// Only reports; the function's type is not changed here. `def` supplies the syntax, meaning which
// annotations were written, while `u.params` and `ret` hold the solved types, and several checks
// need both.
void check_function_definition(AnswersSolver &s, const UndecoratedFunction &u,
                               const binding::FunctionDefData &def, const Type &ret,
                               error::ErrorCollector &errors) {
  const FuncFlags &flags = u.metadata.flags;
  const std::string_view name = s.bindings().names().text(def.name.name);
  const py::TextRange at = def.name.range;
  const bool is_method = u.defining_cls.has_value();
  const bool has_return_annotation =
      s.bindings().function_has_return_annotation_at_short_identifier(
          ShortIdentifier{def.name.range});
  // 1. The return annotation, and bodies of only `...`.
  if (!has_return_annotation) {
    // `__init__` is excused only as a method; a module-level function of that name is reported
    // like any other.
    if (!flags.has_no_type_check && !(is_method && name == "__init__")) {
      errors.report(at, ErrorKind::UnannotatedReturn, "`{}` is missing a return annotation", name)
          .emit();
    }
  } else if (flags.body_kind == BodyKind::Ellipsis &&
             flags.module_style == ModuleStyle::Executable && !flags.is_in_protocol_class &&
             !flags.is_in_type_checking_block && !flags.is_abstract_method && !flags.is_overload) {
    // For `async def`, `ret` is the coroutine, and what the body returns is its third argument:
    // from `Coroutine[Any, Any, int]` the check takes `int`. Anything else leaves `checked` empty,
    // which counts as a failure below.
    std::optional<Type> checked = ret;
    if (def.is_async) {
      checked.reset();
      if (const auto *ct = ret.get_if<TypeKind::ClassType>();
          ct != nullptr && ct->cls().name().view() == "Coroutine" && ct->targs().size() == 3) {
        checked = ct->targs().args()[2];
      }
    }
    Subset subset(s.solver(), TypeOrder(s.queries()));
    // Such a body returns None, so the return type must admit it: `-> int | None` passes and `->
    // int` is reported.
    if (!checked || !subset.is_subset_eq(Type::none(), *checked).is_ok()) {
      errors
          .report(at, ErrorKind::EmptyBody,
                  "Function body cannot consist only of `...` when the return type is not `None`")
          .emit();
    }
  }
  // 2. Parameters without annotations (the receiver of a bound method aside).
  if (def.parameters != nullptr && !flags.has_no_type_check) {
    // A static method has no receiver, so its first parameter is checked too. `__new__` is the
    // exception, since it still takes the class first.
    const bool skip_first = is_method && (!flags.is_staticmethod || name == "__new__");
    bool first = true;
    auto check = [&](const py::Parameter &p) {
      const bool skipped = first && skip_first;
      // Cleared by the first parameter visited, whatever its kind, so the calls below must follow
      // source order. In `def m(*args)` it is `*args` that is skipped as the receiver.
      first = false;
      if (skipped || !p.annotation.is_none()) return;
      std::string_view n = p.name.view();
      // Names with a single leading underscore are taken as deliberately unused: `_` and `_x` are
      // quiet, while `__x` and `_x_` are still reported.
      const bool quiet = n == "__tracebackhide__" || n == "_" ||
                         (n.size() > 1 && n[0] == '_' && n[1] != '_' && n.back() != '_');
      if (quiet) return;
      errors
          .report(p.range, ErrorKind::ImplicitAnyParameter,
                  "`{}` is missing an annotation for parameter `{}`", name, n)
          .emit();
    };
    const py::Parameters &ps = *def.parameters;
    for (const py::ParameterWithDefault &p : ps.posonlyargs) check(p.parameter);
    for (const py::ParameterWithDefault &p : ps.args) check(p.parameter);
    if (ps.vararg) check(*ps.vararg);
    for (const py::ParameterWithDefault &p : ps.kwonlyargs) check(p.parameter);
    if (ps.kwarg) check(*ps.kwarg);
  }
  // 3. Type guards.
  if (has_return_annotation && (ret.is(TypeKind::TypeGuard) || ret.is(TypeKind::TypeIs))) {
    // `__new__` is a static method that takes the class first.
    const bool drop_receiver = is_method && (!flags.is_staticmethod || name == "__new__");
    std::vector<const Param *> positional;
    for (const Param &p : u.params) {
      if (p.kind() == Param::Kind::PosOnly || p.kind() == Param::Kind::Pos)
        positional.push_back(&p);
    }
    // Removing the receiver from the count also finds the parameter to test. For `(self, x)` there
    // are 2 positional parameters, `count` becomes 1 and index 2 - 1 is `x`; for a plain `(x)` it
    // is index 0. A method with only `self` ends at 0 and is reported. `*args` is not counted.
    size_t count = positional.size();
    if (drop_receiver && count > 0) --count;
    if (count == 0) {
      errors
          .builder(at, ErrorKind::BadFunctionDefinition,
                   "Type guard functions must accept at least one positional argument")
          .emit();
    } else if (ret.is(TypeKind::TypeIs)) {
      const Param &first = *positional[positional.size() - count];
      Subset subset(s.solver(), TypeOrder(s.queries()));
      // `TypeIs[X]` claims to narrow the argument, so `X` has to lie within its type:
      // `TypeIs[int]` on an `object` passes, on a `str` it does not. `TypeGuard` has no such rule
      // and skips this test.
      if (!subset.is_subset_eq(ret.wrapped(), first.ty()).is_ok()) {
        errors
            .builder(at, ErrorKind::BadFunctionDefinition,
                     fmt::format("Return type `{}` must be assignable to the first argument type "
                                 "`{}`",
                                 s.solver().for_display(ret.wrapped()),
                                 s.solver().for_display(first.ty())))
            .emit();
      }
    }
  }
  // 5-6. The receiver's annotation.
  auto has_self = [](const Type &t) {
    // Looks at every depth, so `list[Self]` counts, and accepts `Self` both as a solved type and
    // as the special form.
    return any(t, [](const Type &x) {
      return x.is(TypeKind::SelfType) ||
             (x.is(TypeKind::SpecialForm) && x.special_form_value() == SpecialForm::SelfType);
    });
  };
  // The syntax is needed because an unannotated receiver can have a type parameter as its type
  // too, the synthetic `Self`; only a written annotation may trigger the conflict below.
  const py::Parameter *first_syntactic = nullptr;
  if (def.parameters != nullptr) {
    const py::Parameters &ps = *def.parameters;
    if (!ps.posonlyargs.empty()) {
      first_syntactic = &ps.posonlyargs.front().parameter;
    } else if (!ps.args.empty()) {
      first_syntactic = &ps.args.front().parameter;
    }
  }
  if (is_method && !flags.is_staticmethod && first_syntactic != nullptr &&
      !first_syntactic->annotation.is_none() && !u.params.empty()) {
    const Type &a = u.params.front().ty();
    // Looks inside `type[T]`, so a class method's `cls: type[T]` is judged like `self: T`.
    const Type &inner = a.is(TypeKind::Type) ? a.wrapped() : a;
    const auto *q = inner.get_if<TypeKind::Quantified>();
    if (inner.is(TypeKind::TypeVar) || (q != nullptr && (q->kind == QuantifiedKind::TypeVar ||
                                                         q->kind == QuantifiedKind::IntVar))) {
      bool uses_self = has_self(ret);
      for (const Param &p : u.params) uses_self = uses_self || has_self(p.ty());
      if (uses_self) {
        errors
            .builder(at, ErrorKind::InvalidAnnotation,
                     fmt::format("`Self` cannot be used when `{}` has an explicit TypeVar "
                                 "annotation",
                                 first_syntactic->name.view()))
            .emit();
      }
    }
  }
  // Constructors get two special rules below: they are checked even when they are overloads, and
  // their receiver may name a subclass.
  const bool ctor = name == "__new__" || name == "__init__";
  if (is_method && !u.paramspec && !u.params.empty() &&
      (u.params.front().kind() == Param::Kind::PosOnly ||
       u.params.front().kind() == Param::Kind::Pos) &&
      (ctor || !flags.is_overload)) {
    const Class &c = *u.defining_cls;
    const Type &a = u.params.front().ty();
    // With `class B(A)`, a method of `B` may write `self: A`. A method of `A` may write `self: B`
    // only in a constructor. Protocols are accepted without asking whether the class satisfies
    // them.
    auto accepted = [&](const ClassType &x) {
      return x.cls().name() == c.name() || s.queries().has_superclass(c, x.cls()) ||
             x.cls().is_protocol() || (ctor && s.queries().has_superclass(x.cls(), c));
    };
    if (flags.is_classmethod || name == "__new__") {
      // A type parameter or Any says nothing that could be checked here. Otherwise `cls: int` is
      // reported as not being `type[...]` at all, and `cls: type[X]` for an `X` that is not
      // accepted.
      if (!a.is(TypeKind::Quantified) && !a.is(TypeKind::Any)) {
        const Type *x = a.is(TypeKind::Type) ? &a.wrapped() : nullptr;
        if (x == nullptr) {
          errors
              .builder(at, ErrorKind::InvalidAnnotation,
                       fmt::format("`{}` method cls type `{}` is not a valid `type[...]` "
                                   "annotation",
                                   name, s.solver().for_display(a)))
              .emit();
        } else if (const auto *xc = x->get_if<TypeKind::ClassType>(); xc && !accepted(*xc)) {
          errors
              .builder(at, ErrorKind::InvalidAnnotation,
                       fmt::format("`{}` method cls type `{}` refers to class `{}`, which is not "
                                   "a superclass of class `{}`",
                                   name, s.solver().for_display(a), s.solver().for_display(*x),
                                   c.name().view()))
              .emit();
        }
      }
    } else if (!flags.is_staticmethod) {
      // `self: type[X]` is judged by the wrapped `X`, with the same rule as a plain class
      // annotation.
      if (a.is(TypeKind::Type)) {
        if (const auto *xc = a.wrapped().get_if<TypeKind::ClassType>(); xc && !accepted(*xc)) {
          errors
              .builder(at, ErrorKind::InvalidAnnotation,
                       fmt::format("`{}` method self type `{}` refers to class `{}`, which is "
                                   "not a superclass of class `{}`",
                                   name, s.solver().for_display(a),
                                   s.solver().for_display(a.wrapped()), c.name().view()))
              .emit();
        }
      } else if (const auto *xc = a.get_if<TypeKind::ClassType>(); xc && !accepted(*xc)) {
        errors
            .builder(at, ErrorKind::InvalidAnnotation,
                     fmt::format("`{}` method self type `{}` is not a superclass of class `{}`",
                                 name, s.solver().for_display(a), c.name().view()))
            .emit();
      } else if (xc != nullptr && name == "__init__" && !s.module().path().is_interface()) {
        // What `__init__`'s `self` says the instance is cannot mention the class's own
        // parameters: it would say nothing.
        std::vector<std::string> own;
        const Arc<TParams> class_params = class_tparams(s, xc->cls());
        for (const Type &arg : xc->targs().args()) {
          for_each_quantified(arg, [&](const Quantified &q) {
            const bool is_own =
                std::find(class_params->begin(), class_params->end(), q) != class_params->end();
            std::string quoted = fmt::format("`{}`", q.name.view());
            if (is_own && std::find(own.begin(), own.end(), quoted) == own.end()) {
              own.push_back(std::move(quoted));
            }
          });
        }
        if (!own.empty()) {
          errors
              .builder(at, ErrorKind::InvalidAnnotation,
                       fmt::format("`__init__` method self type cannot reference class {} {}",
                                   pluralize(own.size(), "type parameter"), fmt::join(own, ", ")))
              .emit();
        }
      }
    }
  }
  // 4. `Self` in static methods.
  if (flags.is_staticmethod && name != "__new__") {
    bool uses_self = has_self(ret);
    for (const Param &p : u.params) uses_self = uses_self || has_self(p.ty());
    if (uses_self) {
      errors.builder(at, ErrorKind::InvalidAnnotation, "`Self` cannot be used in a static method")
          .emit();
    }
  }
}

// Finds the dispatcher class in either of the forms a decorated function can hold it: as the
// instance itself, or as the class remembered in the metadata of a function made from it, generic
// or not. The pointer is borrowed from `t`.
const ClassType *single_dispatch_callable_class(const Type &t) {
  auto is_dispatcher = [](const ClassType &c) {
    return c.has_known_class(KnownClass::Functools_SingleDispatchCallable) ||
           c.has_known_class(KnownClass::Singledispatch_SingleDispatchCallable);
  };
  if (const auto *ct = t.get_if<TypeKind::ClassType>()) return is_dispatcher(*ct) ? ct : nullptr;
  const FuncMetadata *md = nullptr;
  if (const auto *f = t.get_if<TypeKind::Function>()) md = f->metadata.get();
  if (const auto *fa = t.get_if<TypeKind::Forall>();
      fa != nullptr && fa->body.kind() == Forallable::Kind::Function) {
    md = fa->body.function().metadata.get();
  }
  if (md == nullptr || md->kind.kind() != FunctionKind::Kind::CallbackProtocol) return nullptr;
  const ClassType *cls = md->kind.callback_class();
  return cls != nullptr && is_dispatcher(*cls) ? cls : nullptr;
}

// `current` is the function's type so far. Each turn of the loop replaces it or, through
// `continue`, leaves it for the next decorator, so a decorator that fails or is untyped does not
// stop the ones above it.
Type decorated_function_type(AnswersSolver &s, const UndecoratedFunction &u,
                             const binding::FunctionDefData &def, error::ErrorCollector &errors) {
  // The undecorated function type.
  std::optional<Idx<binding::Key>> ret_idx =
      s.bindings().key_to_idx_hashed_opt(Hashed<const binding::Key &>(
          binding::Key::range_key(binding::KeyKind::ReturnType, def.name.range)));
  Type ret = ret_idx ? s.get_idx(*ret_idx)->ty : Type::any_implicit();
  // Inside a cycle the signature may still be its placeholder (no identifier of its own); the
  // definition is checked once the real one is known.
  if (u.identifier.range == def.name.range) check_function_definition(s, u, def, ret, errors);
  Function fn(Callable(u.signature_params(), std::move(ret)), u.metadata);
  Type current = u.tparams->size() == 0 ? std::move(fn).to_type()
                                        : Forallable(std::move(fn)).forall(u.tparams);
  // Done before the loop, so that a decorator solving `Callable[P, R]` sees the generic callable
  // as `R`.
  current = move_return_tparams_of_type(s, std::move(current));
  const std::string_view name = s.module().code_at(u.identifier.range);

  // Decorators are stored top to bottom. For `@a` above `@b`, `b` is applied to the function first
  // and `a` then gets its result.
  for (auto it = u.decorators.rbegin(); it != u.decorators.rend(); ++it) {
    const Type &deco = it->first;
    const py::TextRange r = it->second;
    if (const FuncMetadata *md = toplevel_func_metadata(deco);
        md != nullptr && md->kind.kind() == FunctionKind::Kind::SingleDispatchRegister) {
      // `@f.register`: the implementation's first positional parameter is what it handles.
      const Callable *sig = signature_of(current);
      // `signature_of` gives null for a generic implementation, so its signature is taken from the
      // `Forall` body.
      if (const auto *fa = current.get_if<TypeKind::Forall>()) {
        sig = fa->body.kind() == Forallable::Kind::Function   ? &fa->body.function().signature
              : fa->body.kind() == Forallable::Kind::Callable ? &fa->body.callable()
                                                              : nullptr;
      }
      const Type *fallback = md->kind.dispatch_type();
      if (sig != nullptr && fallback != nullptr) {
        if (std::optional<Type> dispatch = first_positional_param_type(*sig)) {
          check_singledispatch_register(s, *dispatch, *fallback, r, errors);
        }
      }
      // A registration only checks; the implementation keeps its own type under its name.
      continue;
    }
    std::optional<Type> wrapped;
    if (const auto *kw = deco.get_if<TypeKind::KwCall>()) {
      const FunctionKind::Kind k = kw->func_metadata.kind.kind();
      if (k == FunctionKind::Kind::SingleDispatchRegister || is_library_decorator_factory(k)) {
        // These decorators also leave the type as it is, and no call is made for them.
        continue;
      }
      // The wrapped function's type is only noted here. It is written after the call, because
      // `decorate_returned_callable` may build a new function with other metadata.
      if (k == FunctionKind::Kind::FunctoolsWraps) {
        if (const Type *w = kw->keywords.get("__wrapped__")) wrapped = *w;
      }
    }
    // The decoratee's own type parameters are set aside while the decorator sees it.
    Arc<TParams> set_aside;
    // With its quantifier removed, a generic function goes into the call with its type parameters
    // free. For `(x: T) -> T` under a decorator from `Callable[P, R]` to `Callable[P, list[R]]`,
    // the result is `(x: T) -> list[T]`, and the step after the call makes it generic in `T`
    // again.
    Type decoratee = current;
    if (const auto *fa = current.get_if<TypeKind::Forall>()) {
      set_aside = fa->tparams;
      decoratee = Forallable(fa->body).as_type();
    }
    // Resolved once, and the deprecation reported once, outside `attempt`, because the call may be
    // made twice.
    const CallTargetLookup target_lookup =
        resolve_call_target_or_error(s, deco, nullptr, r, errors, nullptr);
    const CallTarget &target = *target_lookup.target;
    report_call_deprecation(s, target, r, errors, nullptr);
    // Calls the decorator with the function as its one positional argument. Every error goes to
    // `into`, so the caller decides which attempt's errors are shown.
    auto attempt = [&](const Type &arg, error::ErrorCollector &into) {
      CallArg a = CallArg::arg(CallValue::of_type(arg, r));
      return call_infer_with_callee_range(s, target, std::span<const CallArg>(&a, 1), {}, r, r,
                                          into, into, into, nullptr, std::nullopt, nullptr)
          .second;
    };
    error::ErrorCollector first = error::ErrorCollector::local_attempt_like(errors);
    Type result = attempt(decoratee, first);
    bool used_second = false;
    // The retry needs both a hard error and a `Self` receiver to replace, so a decorator that
    // accepts the method as it is never sees the altered signature.
    if (first.has_hard()) {
      if (const Callable *sig = signature_of(decoratee)) {
        if (std::optional<Params> np = decorator_compatible_decoratee_arg(sig->params)) {
          // The altered type serves for this call only. A function stays a function with its
          // metadata, and the later steps still use the original `decoratee`.
          Type second_decoratee = decoratee;
          if (auto *f = second_decoratee.get_if<TypeKind::Function>()) {
            Function nf = *f;
            nf.signature.params = std::move(*np);
            second_decoratee = std::move(nf).to_type();
          } else {
            Callable nc = *sig;
            nc.params = std::move(*np);
            second_decoratee = Type::make<TypeKind::Callable>(std::move(nc));
          }
          error::ErrorCollector second = error::ErrorCollector::local_attempt_like(errors);
          Type result2 = attempt(second_decoratee, second);
          // The retry counts only if it is free of hard errors. Otherwise the first attempt's
          // result and errors stand, and the messages concern the signature as written.
          if (!second.has_hard()) {
            errors.extend(std::move(second));
            result = std::move(result2);
            used_second = true;
          }
        }
      }
    }
    if (!used_second) errors.extend(std::move(first));
    Type decorated = decorate_returned_callable(s, std::move(result), u.metadata, decoratee);
    if (wrapped) set_wrapped(decorated, *wrapped);

    // The decoratee's type parameters that the result still mentions come back.
    if (set_aside) {
      std::vector<Quantified> occurring;
      collect_quantified(decorated, occurring);
      std::vector<Quantified> kept;
      // Walking the original list keeps declaration order and drops a parameter the decorator's
      // result no longer mentions; if none is mentioned, the result is not made generic.
      for (const Quantified &q : *set_aside) {
        for (const Quantified &o : occurring) {
          if (o == q) {
            kept.push_back(q);
            break;
          }
        }
      }
      if (!kept.empty()) {
        Arc<TParams> kept_list = TParams::make(kept);
        if (const auto *f = decorated.get_if<TypeKind::Function>()) {
          decorated = Forallable(*f).forall(kept_list);
        } else if (const auto *c = decorated.get_if<TypeKind::Callable>()) {
          decorated = Forallable(*c).forall(kept_list);
        } else if (const auto *fa = decorated.get_if<TypeKind::Forall>();
                   fa != nullptr && fa->body.kind() != Forallable::Kind::TypeAlias) {
          // The result is already generic, so both lists are merged into one, the decoratee's
          // parameters first, and no `Forall` is nested in another.
          std::vector<Quantified> all = kept;
          for (const Quantified &q : *fa->tparams) all.push_back(q);
          decorated = Forallable(fa->body).forall(TParams::make(std::move(all)));
        } else {
          // Other types, such as a class instance, have no place for a quantifier, so each
          // parameter still mentioned is replaced by its `gradual_type`; left alone, it would be
          // bound by no scope.
          subst_mut_fn(decorated, [&](const Quantified &q) -> std::optional<Type> {
            for (const Quantified &k : kept) {
              if (k == q) return gradual_type(q);
            }
            return std::nullopt;
          });
        }
      }
    }

    // A singledispatch function is called through the decoratee's own signature.
    if (const ClassType *sdc = single_dispatch_callable_class(decorated)) {
      // Copied first, because `sdc` can point into `decorated`, which is assigned again below.
      ClassType cls = *sdc;
      std::optional<Type> only;
      if (cls.targs().size() == 1) {
        Type a = cls.targs().args()[0];
        // The argument may still be a variable of the solver and has to be settled before it can
        // be read. A Never becomes an implicit Any, so that calls of the dispatcher are not taken
        // as never returning.
        s.solver().force_mut(a);
        if (a.is_never()) a = Type::any_implicit();
        only = a;
        cls = ClassType(cls.cls(), TArgs::make(cls.targs().tparams(), {std::move(a)}));
      }
      const FuncMetadata md(FunctionKind::callback_protocol(cls));
      // A generic function keeps its own return and type parameters. Otherwise the parameters come
      // from the decoratee and the return from the dispatcher's argument. If the decoratee has no
      // callable form, the class instance stays.
      if (const auto *fa = current.get_if<TypeKind::Forall>();
          fa != nullptr && fa->body.kind() != Forallable::Kind::TypeAlias) {
        const Callable &sig = fa->body.kind() == Forallable::Kind::Function
                                  ? fa->body.function().signature
                                  : fa->body.callable();
        decorated = Forallable(Function(sig, md)).forall(fa->tparams);
      } else if (std::optional<Callable> sig = to_callable(decoratee)) {
        if (only) sig->ret = *only;
        decorated = Function(std::move(*sig), md).to_type();
      }
    }

    // An untyped decorator leaves the function as it was.
    if (deco.is(TypeKind::Any) && deco.any_style() == AnyStyle::Explicit) {
      current = std::move(decorated);
      continue;
    }
    bool untyped = decorated.is(TypeKind::Any) && decorated.any_style() != AnyStyle::Explicit;
    if (const auto *un = decorated.get_if<TypeKind::Union>()) {
      // One implicit Any among the members makes the whole union untyped.
      for (const Type &m : un->members) untyped = untyped || is_implicit_any(m);
    }
    if (untyped) {
      // Reported only when the decorator has a type and there is a function type to lose. With or
      // without a report, `current` stays as it was.
      if (!deco.is(TypeKind::Any) && !current.is(TypeKind::Any)) {
        errors
            .report(r, ErrorKind::UntypedFunctionDecorator,
                    "Untyped function decorator obscures the type of function `{}`", name)
            .emit();
      }
      continue;
    }
    current = std::move(decorated);
  }

  // A singledispatch function dispatches on its first positional parameter.
  if (single_dispatch_callable_class(current) != nullptr) {
    const std::vector<Param> &params = u.params;
    size_t first = 0;
    // A method's receiver is not dispatched on, so `(self, x)` is judged by `x`, and `(self)`
    // alone falls under the missing-parameter case. `*args` is accepted as the first parameter.
    if (u.defining_cls && !u.metadata.flags.is_staticmethod && !params.empty() &&
        (params[0].kind() == Param::Kind::PosOnly || params[0].kind() == Param::Kind::Pos)) {
      first = 1;
    }
    const char *problem = nullptr;
    if (first >= params.size()) {
      problem = "Singledispatch function requires at least one parameter";
    } else if (params[first].kind() == Param::Kind::KwOnly ||
               params[first].kind() == Param::Kind::Kwargs) {
      problem = "First parameter of a singledispatch function must be positional";
    }
    if (problem != nullptr) {
      errors.builder(u.identifier.range, ErrorKind::BadFunctionDefinition, problem).emit();
    }
  }

  // A cached property's inferred literal return type reads as its class.
  if (u.metadata.flags.is_cached_property && u.metadata.flags.is_return_inferred) {
    auto promote_ret = [&](Callable &c) { c.ret = promote_implicit_literals(c.ret, s.stdlib()); };
    if (auto *f = current.get_if<TypeKind::Function>()) {
      Function nf = *f;
      promote_ret(nf.signature);
      current = std::move(nf).to_type();
    } else if (auto *c = current.get_if<TypeKind::Callable>()) {
      Callable nc = *c;
      promote_ret(nc);
      current = Type::make<TypeKind::Callable>(std::move(nc));
    }
  }
  return current;
}

// Joins the two halves `decorated_function_type` needs: the solved undecorated function from its
// answer, and the syntax of the `def` from its binding.
Type solve_decorated_function(AnswersSolver &s, const binding::BindingDecoratedFunction &b,
                              py::TextRange, error::ErrorCollector &errors) {
  const UndecoratedFunction &u = *s.get_idx(b.undecorated_idx);
  const binding::BindingUndecoratedFunction &ub = s.bindings().get(b.undecorated_idx);
  return decorated_function_type(s, u, ub.def, errors);
}

} // namespace torvane::alt
