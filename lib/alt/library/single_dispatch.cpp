/*
 * Gives calls of a singledispatch function's `register` their types and checks the registered
 * class against the fallback's first parameter. The work has two stages linked by the function
 * kind in the metadata: the member is first tagged with the fallback's parameter type, and a later
 * call of it is recognised by that tag. `f.register(cls)` alone yields a `KwCall` with the same
 * kind, so `f.register(cls)(impl)` passes through the call handler twice. A member that was not
 * tagged first gets no check here.
 */
#include "lib/alt/library/single_dispatch.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/function/singledispatch.h"
#include "types/function_ref.h"
#include "types/type_ops.h"

namespace torvane::alt {

// Edits `member` in place, and only when `base` is a function standing for one of the two dispatch
// callable classes. The member's name is not looked at, so the caller decides which member is
// tagged.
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
  // Finds the first parameter that can take a positional argument, passing over keyword-only ones.
  // For `def f(x: object, y: int)` the tag carries `object` and `y` is never reached.
  for (const Param &p : params.param_list().items()) {
    if (p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos &&
        p.kind() != Param::Kind::Varargs) {
      continue;
    }
    // A member without function metadata stays as it is, and the return below still ends the
    // search.
    if (FuncMetadata *md = toplevel_func_metadata_mut(member)) {
      md->kind = FunctionKind::single_dispatch_register(p.ty());
    }
    return;
  }
}

namespace {

// `f.register(...)` called on a singledispatch function: the registered class is checked
// against the fallback's first parameter; `f.register(impl)` registers an implementation by its
// first parameter and has the type the declared `register` gives; `f.register(cls)` alone makes
// the decorator that registers one.
Type call_singledispatch_register(AnswersSolver &s, const FuncMetadata &md,
                                  std::span<const CallArg> args,
                                  std::span<const CallKeyword> keywords, bool no_keywords,
                                  py::TextRange callee_range, FunctionRef<Type()> ordinary,
                                  error::ErrorCollector &errors) {
  SolvingContextQueries cx(s);
  const Type *fallback = md.kind.dispatch_type();
  // A starred first argument does not show which value lands on `cls`, so it is not taken as the
  // class.
  const CallArg *cls_arg = !args.empty() && !args[0].is_star() ? &args[0] : nullptr;
  const CallValue *cls_value = cls_arg != nullptr ? &cls_arg->value() : nullptr;
  bool has_func = args.size() >= 2;
  for (const CallKeyword &k : keywords) {
    // A positional class wins over the keyword, and a keyword without a name, as in `**kw`, is
    // skipped.
    if (k.arg && k.arg->view() == "cls" && cls_value == nullptr) cls_value = &k.value;
    if (k.arg && k.arg->view() == "func" && args.size() < 2) has_func = true;
  }
  bool class_object = false;
  if (cls_value != nullptr) {
    Type registered = cls_value->infer(cx, errors);
    SolvingContextQueries ctx(s);
    // For `f.register(int)` the instance type `int` is what gets compared. `class_object` is set
    // even without a fallback type, because the result below depends on it and not on the check.
    if (std::optional<UnwrappedClassObject> c = unwrap_class_object_silently(registered, ctx)) {
      class_object = true;
      if (fallback != nullptr) {
        check_singledispatch_register(s, c->instance, *fallback, callee_range, errors);
      }
    } else if (args.size() == 1 && no_keywords) {
      bool is_signature = false;
      std::optional<Type> dispatch;
      // The flag keeps the first signature only, so an overloaded implementation is judged by its
      // first overload. It is set even when that signature has no positional parameter, in which
      // case nothing is checked.
      toplevel_callable_signatures(registered, [&](const Callable &sig, const Arc<TParams> *) {
        if (is_signature) return;
        is_signature = true;
        dispatch = first_positional_param_type(sig);
      });
      if (is_signature && dispatch && fallback != nullptr) {
        check_singledispatch_register(s, *dispatch, *fallback, callee_range, errors);
      }
    }
  }
  // The ordinary call keeps what a decorator factory is given; only `f.register(cls)` alone is
  // one here, and it keeps the register kind with no keywords. Any other call is what it returns.
  Type result = ordinary();
  if (const auto *kw = result.get_if<TypeKind::KwCall>()) {
    // `kw` points into `result`, so the return type is copied out before the assignment overwrites
    // it.
    Type returned = kw->return_ty;
    result = std::move(returned);
  }
  // `f.register(int, impl)` and `f.register(impl)` leave here with the plain result;
  // `f.register(int)` goes on to be wrapped.
  if (has_func || !class_object) return result;
  return KwCall(FuncMetadata(md.kind, FuncFlags{}), TypeMap{}, std::move(result)).to_type();
}

} // namespace

// An empty result means the call is not one of the register forms handled here. `ordinary` runs at
// most once on any path, and not at all when a decorated callable is returned as is.
std::optional<Type>
call_single_dispatch_member(AnswersSolver &s, const Type &member, std::span<const CallArg> args,
                            std::span<const CallKeyword> keywords, size_t positional,
                            bool no_keywords, py::TextRange callee_range,
                            FunctionRef<Type()> ordinary, error::ErrorCollector &errors) {
  // `f.register(cls)(impl)`: the implementation keeps its own type.
  if (const auto *kw = member.get_if<TypeKind::KwCall>();
      kw != nullptr &&
      kw->func_metadata.kind.kind() == FunctionKind::Kind::SingleDispatchRegister &&
      positional == 1 && no_keywords) {
    SolvingContextQueries cx(s);
    // Indexing relies on `positional == 1` agreeing with `args`.
    Type arg = args[0].value().infer(cx, errors);
    // Returning the argument's type keeps the implementation's own signature for later uses of its
    // name; a non-callable argument is left to the ordinary call.
    if (is_toplevel_callable(arg)) return arg;
    return ordinary();
  }
  // `f.register(...)` called.
  if (const FuncMetadata *md = toplevel_func_metadata(member);
      md != nullptr && md->kind.kind() == FunctionKind::Kind::SingleDispatchRegister &&
      (member.is(TypeKind::Function) || member.is(TypeKind::BoundMethod) ||
       member.is(TypeKind::Overload))) {
    return call_singledispatch_register(s, *md, args, keywords, no_keywords, callee_range, ordinary,
                                        errors);
  }
  // A `KwCall` of the register kind called with keywords or with other than one positional
  // argument also ends here, as the branch above takes only functions, bound methods and
  // overloads.
  return std::nullopt;
}

} // namespace torvane::alt
