// The signature a `def` declares: special decorators turned into flags, the receiver type,
// each parameter's type and requiredness (annotation, decorator or default hint), the
// positional-only naming convention, ParamSpec pairing, type parameters and the definition
// errors that depend on the definition alone.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/call/special_decorators.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/function/function_solve.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/type_form/type_params.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

using binding::BindingUndecoratedFunction;

// The kind is tested first, so the style is read only from a type that is an `Any`.
bool is_any_style(const Type &t, AnyStyle s) { return t.is(TypeKind::Any) && t.any_style() == s; }

// Decides in get_requiredness how a default is checked: against the declared type as it stands, or
// against what its type variables are restricted to.
bool contains_quantified(const Type &t) {
  return any(t, [](const Type &x) { return x.is(TypeKind::Quantified); });
}

// The name to show when a decorator that needs a class is found outside one. An empty view means
// there is no such restriction, and read_decorators then reports nothing.
std::string_view methods_only_name(const SpecialDecorator &d) {
  using K = SpecialDecorator::Kind;
  switch (d.kind()) {
  case K::StaticMethod:
  case K::ClassMethod:
  case K::Property:
  case K::CachedProperty:
    return d.name().view();
  case K::EnumMember:
    return "member";
  case K::Override:
    return "override";
  case K::Final:
    return "final";
  case K::EnumNonmember:
    return "nonmember";
  case K::AbstractMethod:
    return "abstractmethod";
  default:
    return {};
  }
}

// A class object whose class marks its method as a property of the class.
bool is_class_property_decorator(const Type &t) {
  // The match is on the bare class name, whichever module defines it, and accepts both the class
  // object and a class type. For any other type `n` stays empty and the answer is false.
  std::string_view n;
  if (const auto *cd = t.get_if<TypeKind::ClassDef>()) {
    n = cd->qname.id().id.view();
  } else if (const auto *ct = t.get_if<TypeKind::ClassType>()) {
    n = ct->cls().name().view();
  }
  return n == "classproperty" || n == "lazy_classproperty";
}

// A decorator that is a subclass of `classmethod` (one that only narrows how the method may be
// accessed): the function still receives the class.
bool is_classmethod_subclass(AnswersSolver &s, const Type &t) {
  const auto *cd = t.get_if<TypeKind::ClassDef>();
  // Only a class object is examined; a decorator whose type is an instance or a function is not
  // looked into.
  if (cd == nullptr) return false;
  Class cls(Arc<ClassDef>::share(cd));
  for (const ClassType &a : class_ancestors(s, cls)) {
    if (a.cls().has_known_class(KnownClass::Builtins_classmethod)) return true;
  }
  return false;
}

// The positional parameter types a decorator expects of the function it decorates, with the
// decorator's own type parameters made gradual.
std::vector<Type> decorator_param_hints(const Type &decorator, const TypeHeap &heap) {
  // Gives no hints when the decorator is not a callable with a first parameter, or when that
  // parameter has no plain parameter list. undecorated_function reads an empty result as "this
  // decorator says nothing" and asks the next one outward. A decorator taking `Callable[[int,
  // str], R]` gives `int`, `str`.
  std::optional<Type> first = callable_first_param(decorator, heap);
  if (!first) return {};
  std::vector<Type> out;
  bool seen = false;
  toplevel_callable_signatures(*first, [&](const Callable &sig, const Arc<TParams> *) {
    // Only the first signature (of an overload) speaks for the decorator.
    if (seen) return;
    seen = true;
    // A signature without listed parameters has no positions to match hints against.
    if (!sig.params.is_list_like()) return;
    for (const Param &p : sig.params.param_list().items()) {
      // Hints are handed out by position, so keyword-only parameters, `*args` and `**kwargs` have
      // no place in the result.
      if (p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos) continue;
      Type t = p.ty();
      // A type variable here belongs to the decorator's signature; left in, it would turn up in
      // the decorated function's parameters, which do not declare it.
      subst_mut_fn(t, [](const Quantified &q) -> std::optional<Type> { return gradual_type(q); });
      out.push_back(std::move(t));
    }
  });
  return out;
}

// The parameter types of the method an `@override` method overrides, for its unannotated
// parameters.
// Positional hints, taken from the front. A vector and a read position: these are made for
// every function, and a deque allocates even while empty.
struct HintQueue {
  // `next` is the index of the first hint not yet taken; the items before it are moved-from and
  // must not be read again.
  std::vector<Type> items;
  size_t next = 0;

  bool empty() const { return next == items.size(); }
  void push_back(Type t) { items.push_back(std::move(t)); }
  // Needs a non-empty queue: there is no bounds check here, so callers test empty() first.
  Type take() { return std::move(items[next++]); }
};

// Filled by overridden_param_hints and used up by undecorated_params. Positional hints are matched
// by order, each list on its own, while keyword-only ones are matched by name because their order
// may differ between the two methods.
struct ParentParamHints {
  HintQueue pos_only;
  HintQueue pos;
  std::vector<std::pair<Name, Type>> kw_only;
  std::optional<Type> varargs;
  std::optional<Type> kwargs;

  std::optional<Type> take_kw_only(const Name &name) {
    for (auto it = kw_only.begin(); it != kw_only.end(); ++it) {
      if (it->first != name) continue;
      // The type is moved out before the entry is erased, and the return follows at once because
      // erasing invalidates the iterator. A name can therefore take its hint once.
      Type t = std::move(it->second);
      kw_only.erase(it);
      return t;
    }
    return std::nullopt;
  }
};

// Both pointers borrow from the type that was examined, so a view may be used only while that type
// is alive and unchanged.
struct FunctionView {
  const Callable *signature = nullptr;
  const FuncMetadata *metadata = nullptr;
};

// A member that is a function (directly, bound, the first signature of an overload, or
// generic) with an explicit parameter list.
std::optional<FunctionView> function_with_param_list(const Type &t) {
  // The signature comes from the chosen overload, generic or not, but the flags come from the
  // metadata of the overload as a whole.
  auto of_overload = [](const OverloadType &o, const FuncMetadata &md) {
    const Callable &sig = o.kind() == OverloadType::Kind::Function ? o.function().signature
                                                                   : o.forall().body.signature;
    return FunctionView{&sig, &md};
  };
  std::optional<FunctionView> v;
  switch (t.kind()) {
  case TypeKind::Function: {
    const Function &f = t.get<TypeKind::Function>();
    v = FunctionView{&f.signature, f.metadata.get()};
    break;
  }
  case TypeKind::Forall: {
    const ForallType &g = t.get<TypeKind::Forall>();
    // A generic type whose body is something other than a function leaves `v` empty and so counts
    // as no function.
    if (g.body.kind() == Forallable::Kind::Function) {
      v = FunctionView{&g.body.function().signature, g.body.function().metadata.get()};
    }
    break;
  }
  case TypeKind::Overload: {
    const auto &ov = t.get<TypeKind::Overload>();
    // front() needs at least one signature; an overload without any gives no view.
    if (!ov.signatures.empty()) v = of_overload(ov.signatures.front(), *ov.metadata);
    break;
  }
  case TypeKind::BoundMethod: {
    const BoundMethodType &b = t.get<TypeKind::BoundMethod>().func;
    switch (b.kind()) {
    case BoundMethodType::Kind::Function:
      v = FunctionView{&b.function().signature, b.function().metadata.get()};
      break;
    case BoundMethodType::Kind::Forall:
      v = FunctionView{&b.forall().body.signature, b.forall().body.metadata.get()};
      break;
    case BoundMethodType::Kind::Overload:
      if (!b.overload().signatures.empty()) {
        v = of_overload(b.overload().signatures.front(), *b.overload().metadata);
      }
      break;
    }
    break;
  }
  default:
    break;
  }
  // Callers go straight to `param_list()`, which fits only this kind of parameters, so other kinds
  // are turned away here.
  if (v && v->signature->params.kind() != Params::Kind::List) return std::nullopt;
  return v;
}
} // namespace

// For `class C[T]` the result is `Self` over `C[T]`, with `T` standing for itself; a class without
// type parameters gets empty arguments. receiver_param_type relies on the result being a
// `SelfType`.
Type self_type_of(AnswersSolver &s, const Class &cls) {
  Arc<TParams> tparams = class_tparams(s, cls, NullTParams::Keep);
  std::vector<Type> args;
  args.reserve(tparams->size());
  // One argument per parameter in the same order, since the arguments are paired with the list
  // they were made from.
  for (const Quantified &q : *tparams) args.push_back(q.to_type());
  TArgs targs = tparams->size() == 0 ? TArgs() : TArgs::make(tparams, std::move(args));
  return Type::make<TypeKind::SelfType>(ClassType(cls, std::move(targs)));
}

Required get_requiredness(AnswersSolver &s, const py::Expr *default_value, const Type *expected,
                          std::string_view param_name, bool stub_body,
                          error::ErrorCollector &errors) {
  // is_none() on an expression means that no default was written. A literal `None` default is a
  // real expression and goes on to be inferred below.
  if (default_value == nullptr || default_value->is_none()) return Required::required();
  // In a stub, `x: int = ...` only says that a default exists. The parameter becomes optional with
  // no default type recorded, and `...` is not checked against `int`.
  if (default_value->is<py::ExprEllipsisLiteral>() &&
      (stub_body || s.module().path().style() == ModuleStyle::Interface)) {
    return Required::optional();
  }
  // Handed to check_type as a callable, so the parameter name is copied into a context only when
  // one is asked for.
  auto context = [&]() {
    return error::TypeCheckContext{
        error::TypeCheckKind{
            error::TypeCheckKind::FunctionParameterDefault{std::string(param_name)}},
        std::nullopt,
        {}};
  };
  Type ty;
  if (expected == nullptr) {
    // With nothing to check against, the default is inferred on its own and its errors go straight
    // to the caller.
    ty = expr_infer(s, *default_value, errors);
  } else if (!contains_quantified(*expected)) {
    // A default that fails the check is reported here, once: calls that leave the argument out
    // read it as the declared type.
    error::ErrorCollector scratch = error::ErrorCollector::local_attempt_like(errors);
    // The hint steers inference but does not prove that the result fits, so the type is still
    // checked afterwards. Both steps write to `scratch`, which lets the next line tell whether
    // this default failed.
    ty = expr_infer_with_hint(s, *default_value, expected, scratch);
    check_type(s, ty, *expected, default_value->range(), scratch, context);
    // For `x: int = "a"` the recorded default type becomes `int`, so the mismatch does not spread
    // beyond this definition. The collected errors are passed on whether or not the check failed.
    if (scratch.has_hard()) ty = *expected;
    errors.extend(std::move(scratch));
  } else {
    // Checked against what each type variable's restriction stands for; on failure the
    // default reads as the declared type.
    Type bound = *expected;
    // Works on a copy, leaving `expected` with its type variables. With `T` bound to `int`, the
    // default in `x: T = 0` is checked against `int`.
    subst_mut_fn(bound, [&](const Quantified &q) -> std::optional<Type> {
      return restriction_as_type(q.restriction, q.kind, s.stdlib(), s.solver().heap());
    });
    error::ErrorCollector scratch = error::ErrorCollector::local_attempt_like(errors);
    Type got = expr_infer_with_hint(s, *default_value, &bound, scratch);
    check_type(s, got, bound, default_value->range(), scratch, context);
    // On failure the errors of the trial are kept and the declared type is used. On success the
    // trial is dropped and the default is inferred again with the real declared type as its hint,
    // so the two passes do not both report.
    if (scratch.has_hard()) {
      errors.extend(std::move(scratch));
      ty = *expected;
    } else {
      ty = expr_infer_with_hint(s, *default_value, expected, errors);
    }
  }
  // Marks literals as explicit in the stored default. get_param_type_and_requiredness has to
  // switch them back to implicit before it can widen them for an unannotated parameter.
  ty = with_literal_style(ty, LitStyle::Explicit);
  std::optional<std::string> display;
  const py::Expr *num = default_value;
  // Looks through a single leading minus, so `-1` counts as a number while `--1` does not.
  if (const auto *u = num->dyn<py::ExprUnaryOp>(); u && u->op == py::UnaryOp::USub) {
    num = &u->operand;
  }
  if (num->is<py::ExprNumberLiteral>()) {
    // The text is cut from the range of the whole default, not of `num`, which keeps the sign and
    // the spelling: `-1` stays `-1` and `0x10` stays `0x10`.
    display = std::string(s.module().code_at(default_value->range()));
  }
  return Required::optional(DefaultValue{std::move(ty), std::move(display)});
}

ParamTypeResult get_param_type_and_requiredness(AnswersSolver &s, const py::Parameter &param,
                                                const py::Expr *default_value, bool stub_body,
                                                std::optional<Type> &receiver, const Type *hint,
                                                error::ErrorCollector &errors) {
  // Moving from an optional leaves it engaged, so the explicit reset is what tells the caller that
  // the receiver is gone. This happens before the annotation is looked at: in `def m(self: X, y)`
  // the receiver must not be left over for `y`.
  std::optional<Type> taken_receiver = std::move(receiver);
  receiver.reset();
  const py::TextRange name_range = param.name.range;
  // A parameter's binding is found by the range of its name. Any other kind of binding there means
  // that the tables and the syntax tree disagree, and solving stops rather than reading the wrong
  // payload.
  Idx<binding::Key> idx = s.bindings().key_to_idx(binding::Key::definition(name_range));
  const binding::Binding &b = s.bindings().get(idx);
  if (b.kind() != binding::BindingKind::FunctionParameter) {
    TORVANE_FATAL("Internal error: unexpected binding for parameter `{}` @  {}: {}, module={}, "
                  "path={}",
                  param.name.view(), binding::debug_range(name_range),
                  binding::binding_kind_name(b.kind()), s.module().name(), s.module().path());
  }
  const auto &data = b.payload<binding::FunctionParameterData>();
  if (data.annotated) {
    const AnnotationWithTarget &ann = *s.get_idx(*data.annotation);
    // An annotation that yielded no type is treated as an implicit `Any`, and the parameter still
    // counts as annotated.
    Type ty = ann.annotation.ty ? *ann.annotation.ty : Type::any_implicit();
    const Type *expected = &ty;
    // A shape flag or index parameter, or a single dimension variable defaulted to a
    // non-negative integer, takes its default as is.
    if (default_value != nullptr && !default_value->is_none()) {
      if (const Quantified *q = ty.get_if<TypeKind::Quantified>();
          q != nullptr && q->restriction.kind() == Restriction::Kind::Dimkit) {
        expected = nullptr;
      }
    }
    Required req =
        get_requiredness(s, default_value, expected, param.name.view(), stub_body, errors);
    return ParamTypeResult{std::move(req), std::move(ty), false};
  }
  // No expected type is passed even when a hint or receiver is at hand: a default is checked only
  // against what the definition itself declares.
  Required req = get_requiredness(s, default_value, nullptr, param.name.view(), stub_body, errors);
  Type ty;
  // The order is the precedence: receiver, hint, a type attached to the binding although the
  // parameter is not annotated, the default, and last an implicit `Any`.
  if (taken_receiver) {
    ty = std::move(*taken_receiver);
  } else if (hint != nullptr) {
    ty = *hint;
  } else if (data.annotation && s.get_idx(*data.annotation)->annotation.ty) {
    ty = *s.get_idx(*data.annotation)->annotation.ty;
    // With an attached type of `int`, a default of `None` gives `int | None`; otherwise the
    // parameter's type would exclude its own default.
    if (const DefaultValue *dv = req.default_value(); dv != nullptr && dv->ty.is_none()) {
      ty = optional(std::move(ty));
    }
  } else if (const DefaultValue *dv = req.default_value()) {
    // The literal's style goes back to implicit so that promotion applies: `x=0` widens from the
    // literal `0` to `int`. The union with `Any` keeps the parameter open to other arguments while
    // still remembering the default's type.
    Type d = promote_implicit_literals(with_literal_style(dv->ty, LitStyle::Implicit), s.stdlib());
    promote_one_implicit_literal(d, s.stdlib());
    ty = s.solver().unions({Type::any_implicit(), std::move(d)}, &s.queries());
  } else {
    ty = Type::any_implicit();
  }
  // The last field makes undecorated_params record the type in `resolved_param_types`.
  return ParamTypeResult{std::move(req), std::move(ty), true};
}

// Decorators: special ones become flags; the rest are kept in `out` to be applied later.
// Returns whether an ordinary decorator hands the function its class.
static bool read_decorators(AnswersSolver &s, const BindingUndecoratedFunction &b,
                            std::string_view name, bool in_class, FuncFlags &flags,
                            UndecoratedFunction &out, error::ErrorCollector &errors) {
  bool receives_class = false;
  for (Idx<binding::KeyDecorator> k : b.decorators) {
    const Decorator &d = *s.get_idx(k);
    const py::TextRange range = s.bindings().idx_to_key(k).range();
    // Done before the special cases, since those may leave this iteration early and the
    // deprecation would be lost.
    if (d.deprecation) flags.deprecation = Box<Deprecation>(*d.deprecation);
    std::optional<SpecialDecorator> special = get_special_decorator(d);
    if (special && special->kind() == SpecialDecorator::Kind::DisjointBase) {
      errors
          .builder(range, ErrorKind::BadFunctionDefinition,
                   "`@disjoint_base` cannot be applied to a function")
          .emit();
      // The decorator is dropped altogether: it sets no flag and is not applied later.
      continue;
    }
    if (special) {
      std::string_view only = methods_only_name(*special);
      // The report does not stop the decorator from taking effect; its flag is still set below.
      if (!in_class && !only.empty()) {
        errors
            .builder(range, ErrorKind::InvalidDecorator,
                     fmt::format("Decorator `@{}` can only be used on methods.", only))
            .emit();
      }
      // A special decorator that sets no flag falls through and is kept as an ordinary one.
      if (set_flag_from_special_decorator(flags, *special)) continue;
    } else {
      if (is_class_property_decorator(d.ty) || is_classmethod_subclass(s, d.ty)) {
        receives_class = true;
      }
      // Only a warning about lost type information: the decorator is still kept and applied. An
      // `Any` of another style is not reported here.
      if (is_any_style(d.ty, AnyStyle::Explicit) || is_any_style(d.ty, AnyStyle::Implicit)) {
        errors
            .report(range, ErrorKind::UntypedFunctionDecorator,
                    "Untyped function decorator obscures the type of function `{}`", name)
            .emit();
      }
    }
    // The order of the source is kept, outermost first, which is why undecorated_function walks
    // the list backwards to start at the innermost.
    out.decorators.emplace_back(d.ty, range);
  }
  return receives_class;
}

// Hints from the overridden method: the first ancestor (in method resolution order, then
// `object`) whose member of this name is a function with a parameter list, in the class's view.
static ParentParamHints overridden_param_hints(AnswersSolver &s, const Class &cls,
                                               std::string_view name, const FuncFlags &flags) {
  ParentParamHints parent;
  const Name member_name(name);
  SolvingContextQueries ctx(s);
  auto member_of = [&](const ClassType &ancestor) -> std::shared_ptr<const ClassField> {
    // A field the class defines itself wins over a synthesized one of the same name.
    if (auto own =
            ctx.get_non_synthesized_field_from_current_class_only(ancestor.cls(), member_name)) {
      return own;
    }
    std::shared_ptr<const ClassSynthesizedFields> synth =
        ctx.get_synthesized_fields(ancestor.cls());
    const ClassSynthesizedField *f = synth ? synth->get(member_name) : nullptr;
    return f != nullptr ? f->inner() : nullptr;
  };
  std::vector<ClassType> ancestors;
  // Without a resolution order the list stays empty and only `object`, added below, is searched.
  if (std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls)) {
    ancestors = mro->ancestors().to_vector();
  }
  // `object` is not made an ancestor of itself.
  if (!(cls == s.stdlib().object().cls())) ancestors.push_back(s.stdlib().object());
  for (const ClassType &ancestor : ancestors) {
    std::shared_ptr<const ClassField> found = member_of(ancestor);
    if (!found) continue;
    Type ty = found->ty();
    // Puts the member into the terms of the subclass: if the ancestor is `Base[int]` and declares
    // `x: T`, the hint for `x` is `int`. Without this the base's type variable would leak into the
    // overriding method.
    if (!ancestor.targs().empty()) ancestor.targs().substitution().substitute_into_mut(ty);
    std::optional<FunctionView> base = function_with_param_list(ty);
    // A member that is not a function with listed parameters does not end the search; the next
    // ancestor is tried.
    if (!base) continue;
    const FuncFlags &bf = base->metadata->flags;
    // When one method is static or a class method and the other is not, their parameters do not
    // line up, so no hints are taken.
    if (bf.is_staticmethod == flags.is_staticmethod && bf.is_classmethod == flags.is_classmethod) {
      const std::vector<Param> &items = base->signature->params.param_list().items();
      // The receiver is skipped for all but static methods: `(self, x, y)` gives hints for `x` and
      // `y`. undecorated_params counts on this when it leaves the queue alone for its own
      // receiver.
      for (size_t i = flags.is_staticmethod ? 0 : 1; i < items.size(); ++i) {
        const Param &p = items[i];
        switch (p.kind()) {
        case Param::Kind::PosOnly:
          parent.pos_only.push_back(p.ty());
          break;
        case Param::Kind::Pos:
          parent.pos.push_back(p.ty());
          break;
        case Param::Kind::Varargs:
          parent.varargs = p.ty();
          break;
        case Param::Kind::KwOnly:
          // Keyword-only hints are looked up by name, so one without a name could not be found.
          if (p.name()) parent.kw_only.emplace_back(*p.name(), p.ty());
          break;
        case Param::Kind::Kwargs:
          parent.kwargs = p.ty();
          break;
        }
      }
    }
    // The first function found ends the search even if its kind did not match and it gave no
    // hints.
    break;
  }
  return parent;
}

// Definition checks of the receiver and of properties.
static void check_receiver_and_property_params(const binding::FunctionDefData &def,
                                               std::string_view name, bool in_class,
                                               const FuncFlags &flags, bool has_receiver,
                                               bool no_ordinary_decorator,
                                               error::ErrorCollector &errors) {
  const py::Parameters *ps = def.parameters;
  // Skipped when an ordinary decorator is present, as that decorator may change how the function
  // is called. A `*args` can take the class, so it satisfies the check; keyword-only parameters do
  // not.
  if (no_ordinary_decorator && in_class && flags.is_classmethod && !flags.is_staticmethod &&
      !flags.property_metadata &&
      (ps == nullptr || (ps->posonlyargs.empty() && ps->args.empty() && !ps->vararg))) {
    errors
        .builder(def.name.range, ErrorKind::BadFunctionDefinition,
                 fmt::format("Class method `{}` must accept the class as its first positional "
                             "parameter",
                             name))
        .emit();
  }
  if (has_receiver && ps != nullptr) {
    // The first positional parameter in call order: those before `/` come first.
    const py::ParameterWithDefault *first = !ps->posonlyargs.empty() ? &ps->posonlyargs.front()
                                            : !ps->args.empty()      ? &ps->args.front()
                                                                     : nullptr;
    if (first != nullptr && !first->default_value.is_none()) {
      errors
          .builder(first->default_value.range(), ErrorKind::BadFunctionDefinition,
                   fmt::format("Parameter `{}` is the `self`/`cls` parameter and cannot have a "
                               "default value",
                               first->parameter.name.view()))
          .emit();
    }
  }
  if (no_ordinary_decorator && in_class && !flags.is_staticmethod && !flags.is_classmethod &&
      flags.property_metadata && ps != nullptr) {
    std::string_view word;
    // The number of required positional parameters, receiver included: `self` for a getter or
    // deleter, `self` and the value for a setter.
    size_t allowed = 1;
    switch (flags.property_metadata->role) {
    case PropertyRole::Getter:
      word = "getter";
      break;
    case PropertyRole::Setter:
    case PropertyRole::SetterDecorator:
      word = "setter";
      allowed = 2;
      break;
    case PropertyRole::DeleterDecorator:
      word = "deleter";
      break;
    }
    const py::Parameter *offending = nullptr;
    size_t required = 0;
    // Counts required parameters over both positional lists in order and keeps the first one past
    // the limit. For a setter `(self, value, extra)` the count reaches 3 at `extra`, which is
    // reported. Parameters with a default do not count.
    for (auto *l : {&ps->posonlyargs, &ps->args}) {
      for (const py::ParameterWithDefault &p : *l) {
        if (offending != nullptr || !p.default_value.is_none()) continue;
        if (++required > allowed) offending = &p.parameter;
      }
    }
    // A required keyword-only parameter is reported whatever the count, because property access
    // passes nothing by name. At most one parameter is reported per definition.
    if (offending == nullptr) {
      for (const py::ParameterWithDefault &p : ps->kwonlyargs) {
        if (p.default_value.is_none()) {
          offending = &p.parameter;
          break;
        }
      }
    }
    if (offending != nullptr) {
      errors
          .builder(offending->range, ErrorKind::BadFunctionDefinition,
                   fmt::format("Property {} cannot take extra required parameter `{}`", word,
                               offending->name.view()))
          .emit();
    }
  }
}

// Type parameters: the definition's own list, then the legacy ones it uses.
static std::vector<Quantified> function_tparams(AnswersSolver &s,
                                                const BindingUndecoratedFunction &b,
                                                error::ErrorCollector &errors) {
  const binding::FunctionDefData &def = b.def;
  std::vector<Quantified> tparams;
  if (def.type_params != nullptr) {
    // The parameters' own bindings report their errors; here only their types are needed.
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    for (Quantified &q : scoped_type_params(s, def.type_params, dropped)) {
      tparams.push_back(std::move(q));
    }
  }
  for (Idx<binding::KeyLegacyTypeParam> k : b.legacy_tparams) {
    const LegacyTypeParameterLookup &l = *s.get_idx(k);
    // A looked-up name that turns out not to be a type parameter is skipped.
    if (l.is_parameter()) tparams.push_back(l.param());
  }
  // Defaults naming earlier parameters refer to them from here on.
  if (!tparams.empty()) {
    // Runs over the combined list, so a parameter can be judged against those that come before it.
    // The type parameter of a shared receiver is not part of it; undecorated_function appends that
    // afterwards.
    tparams = validated_tparam_list(def.range, std::move(tparams), TParamsSource::Function, errors);
  }
  return tparams;
}

namespace {

// A function's first parameter that can take the receiver, if any.
const py::ParameterWithDefault *first_receiver_param(const py::Parameters *ps) {
  if (ps == nullptr) return nullptr;
  if (!ps->posonlyargs.empty()) return &ps->posonlyargs.front();
  if (!ps->args.empty()) return &ps->args.front();
  // A keyword-only parameter qualifies only when there is no `*args`, which would come first. This
  // matches undecorated_params, where `*args` discards the receiver and otherwise the first
  // keyword-only parameter can take it.
  if (!ps->vararg && !ps->kwonlyargs.empty()) return &ps->kwonlyargs.front();
  return nullptr;
}

// What a method's first parameter receives, and the type parameter it makes when one
// unannotated receiver is shared by instance and class calls.
struct ReceiverParamType {
  // User-provided: with an implicit one GCC zero-fills the optional parts' storage.
  ReceiverParamType() {}

  // Empty when the method has no receiver, as for a static method.
  std::optional<Type> ty;
  // Set only for a shared receiver. `ty` then refers to it, so it must be added to the function's
  // own type parameters or `ty` would name an undeclared variable.
  std::optional<Quantified> tparam;
};

// A shared receiver is a type parameter bound by the class (gradually specialized) and its
// class object; a class method's, `__new__`'s and a class-receiving one's is the class object;
// an instance method's is `Self`; a static method has none.
ReceiverParamType receiver_param_type(AnswersSolver &s, const binding::FunctionDefData &def,
                                      std::string_view name, const FuncFlags &flags,
                                      const Type &self_type, bool receives_class) {
  ReceiverParamType out;
  const py::ParameterWithDefault *first = first_receiver_param(def.parameters);
  // If the shared receiver is annotated or there is no parameter to take it, no type parameter is
  // made and the next branch gives it the class object.
  if (def.method_receiver == binding::MethodReceiverKind::Shared && first != nullptr &&
      first->parameter.annotation.is_none()) {
    const ClassType &self_ct = self_type.get<TypeKind::SelfType>();
    std::vector<Type> gradual;
    // The class's own parameters become gradual, so the bound does not depend on type variables of
    // the class.
    for (const Quantified &q : *self_ct.targs().tparams()) gradual.push_back(gradual_type(q));
    Type c = ClassType(self_ct.cls(),
                       gradual.empty() ? TArgs()
                                       : TArgs::make(self_ct.targs().tparams(), std::move(gradual)))
                 .to_type();
    // The identity joins the module, the definition's range and the receiver origin, which keeps
    // this variable apart from those of other definitions and from other kinds of variable
    // anchored at the same place.
    Quantified q(QuantifiedIdentity{s.module().name(), AnchorIndex{def.range, 0},
                                    QuantifiedOrigin::of(QuantifiedOrigin::Kind::MethodReceiver)},
                 Name("Receiver"), QuantifiedKind::TypeVar);
    // For a class `C` the bound is `C | type[C]`, so that one signature serves calls through an
    // instance and through the class.
    q.restriction = Restriction::bound(s.solver().unions({c, type_of(c)}, &s.queries()));
    out.ty = q.to_type();
    out.tparam = std::move(q);
  } else if (name == "__new__" || flags.is_classmethod ||
             def.method_receiver != binding::MethodReceiverKind::None || receives_class) {
    out.ty = type_of(self_type);
  } else if (!flags.is_staticmethod) {
    out.ty = self_type;
  }
  return out;
}

// `**kwargs: Unpack[TD]`: each key of the TypedDict that a named parameter also takes is
// reported.
void check_kwargs_keys_overlap(AnswersSolver &s, const TypedDict &td, const py::Parameter &kwarg,
                               const std::vector<Param> &params, error::ErrorCollector &errors) {
  for (const TypedDictKwParam &f : s.queries().typed_dict_kw_param_info(td)) {
    for (const Param &built : params) {
      // Positional-only parameters are left out because they cannot be passed by name and so
      // cannot clash with a key. With a key `a`, `def f(a, **kwargs: Unpack[TD])` is reported.
      if ((built.kind() == Param::Kind::Pos || built.kind() == Param::Kind::KwOnly) &&
          built.name() == f.name) {
        errors
            .builder(kwarg.range, ErrorKind::BadFunctionDefinition,
                     fmt::format("TypedDict key '{}' in **kwargs overlaps with parameter "
                                 "'{}'",
                                 f.name.view(), f.name.view()))
            .emit();
      }
    }
  }
}

// The ParamSpec components `*args` and `**kwargs` were annotated with.
struct ParamSpecParts {
  // User-provided: with an implicit one GCC zero-fills the optional parts' storage.
  ParamSpecParts() {}

  std::optional<Quantified> args;
  std::optional<Quantified> kwargs;
};

// The parameters in order, each typed from its annotation, default or hint: a positional one's
// hint is the decorator's, else (once the receiver is taken) the overridden method's of the
// same list, which is consumed either way. Under the old convention a `__name` parameter is
// positional-only. The receiver is taken by the first parameter and dropped at `*args`.
ParamSpecParts undecorated_params(AnswersSolver &s, const py::Parameters &ps, bool stub_body,
                                  std::optional<Type> &receiver, std::span<const Type> deco_hints,
                                  ParentParamHints &parent, UndecoratedFunction &out,
                                  error::ErrorCollector &errors) {
  ParamSpecParts spec;
  std::optional<Quantified> &args_spec = spec.args;
  std::optional<Quantified> &kwargs_spec = spec.kwargs;
  // Decorator hints run over both positional lists with one index, unlike the overridden method's
  // hints, which have a queue per list.
  size_t next_hint = 0;
  std::optional<Type> parent_hint;
  auto take_hint = [&](HintQueue *queue) -> const Type * {
    parent_hint.reset();
    // While the receiver is still waiting, this parameter is the one that takes it. The queue has
    // no entry for it, so taking one here would shift all later hints by one.
    if (queue != nullptr && !receiver && !queue->empty()) parent_hint = queue->take();
    // Decorator hints do cover the receiver, since a decorator sees the whole function. With hints
    // `[Any, int]` on `(self, x)`, the first is spent on `self`, where the receiver wins, and `x`
    // gets `int`.
    if (next_hint < deco_hints.size()) return &deco_hints[next_hint++];
    // The pointer refers to `parent_hint` and holds until the next take_hint call, so it must be
    // used before the next parameter is handled.
    return parent_hint ? &*parent_hint : nullptr;
  };
  auto opt_hint = [](const std::optional<Type> &t) -> const Type * { return t ? &*t : nullptr; };
  // The `__name` convention applies only when the definition has neither `/` nor keyword-only
  // parameters.
  const bool convention = ps.posonlyargs.empty() && ps.kwonlyargs.empty();
  bool saw_normal = false;
  auto record = [&](const py::Parameter &p, const ParamTypeResult &r) {
    // Annotated parameters are left out: only types worked out here are recorded.
    if (r.inferred) out.resolved_param_types.emplace_back(p.name.id, r.ty);
  };
  for (const py::ParameterWithDefault &p : ps.posonlyargs) {
    const Type *hint = take_hint(&parent.pos_only);
    ParamTypeResult r = get_param_type_and_requiredness(s, p.parameter, &p.default_value, stub_body,
                                                        receiver, hint, errors);
    record(p.parameter, r);
    out.params.push_back(Param::pos_only(p.parameter.name.id, r.ty, r.required));
  }
  for (const py::ParameterWithDefault &p : ps.args) {
    const Type *hint = take_hint(&parent.pos);
    ParamTypeResult r = get_param_type_and_requiredness(s, p.parameter, &p.default_value, stub_body,
                                                        receiver, hint, errors);
    record(p.parameter, r);
    std::string_view n = p.parameter.name.view();
    // `__x` matches and `__x__` does not. The length test keeps the two pairs of underscores from
    // overlapping, so `___` still counts as a private name.
    const bool dunder_private = convention && n.size() >= 2 && n.substr(0, 2) == "__" &&
                                !(n.size() >= 4 && n.substr(n.size() - 2) == "__");
    if (dunder_private) {
      // In `def f(a, __b)` the parameter `__b` is reported, yet still recorded as positional-only
      // below.
      if (saw_normal) {
        errors
            .builder(p.parameter.range, ErrorKind::BadFunctionDefinition,
                     fmt::format("Positional-only parameter `{}` cannot appear after keyword "
                                 "parameters",
                                 n))
            .emit();
      }
      out.params.push_back(Param::pos_only(p.parameter.name.id, r.ty, r.required));
    } else {
      // The receiver is recognised by its usual names, so that `(self, __x)` is accepted.
      if (n != "self" && n != "cls") saw_normal = true;
      out.params.push_back(Param::pos(p.parameter.name.id, r.ty, r.required));
    }
  }
  if (ps.vararg) {
    // Without the reset, `*args` would take the receiver's type for all of its elements, and a
    // later keyword-only parameter could still pick it up.
    receiver.reset();
    ParamTypeResult r = get_param_type_and_requiredness(s, *ps.vararg, nullptr, stub_body, receiver,
                                                        opt_hint(parent.varargs), errors);
    record(*ps.vararg, r);
    if (const Quantified *q = r.ty.get_if<TypeKind::Args>()) {
      // The component is recorded even when a keyword-only parameter follows, so settle_param_spec
      // still sees the pair and does not add a report about a missing half.
      args_spec = *q;
      if (!ps.kwonlyargs.empty()) {
        const py::Parameter &k = ps.kwonlyargs.front().parameter;
        errors
            .builder(k.range, ErrorKind::BadFunctionDefinition,
                     fmt::format("Keyword-only parameter `{}` may not appear after ParamSpec "
                                 "args parameter",
                                 k.name.view()))
            .emit();
      }
    }
    out.params.push_back(Param::varargs(ps.vararg->name.id, r.ty));
  }
  for (const py::ParameterWithDefault &p : ps.kwonlyargs) {
    std::optional<Type> kw_hint = parent.take_kw_only(p.parameter.name.id);
    ParamTypeResult r = get_param_type_and_requiredness(s, p.parameter, &p.default_value, stub_body,
                                                        receiver, opt_hint(kw_hint), errors);
    record(p.parameter, r);
    out.params.push_back(Param::kw_only(p.parameter.name.id, r.ty, r.required));
  }
  if (ps.kwarg) {
    ParamTypeResult r = get_param_type_and_requiredness(s, *ps.kwarg, nullptr, stub_body, receiver,
                                                        opt_hint(parent.kwargs), errors);
    record(*ps.kwarg, r);
    if (const Quantified *q = r.ty.get_if<TypeKind::Kwargs>()) {
      // The overlap check runs before `**kwargs` itself is added to the list, so it compares keys
      // with the named parameters before it.
      kwargs_spec = *q;
    } else if (r.ty.is(TypeKind::Unpack) && r.ty.wrapped().is(TypeKind::TypedDict)) {
      check_kwargs_keys_overlap(s, r.ty.wrapped().get<TypeKind::TypedDict>(), *ps.kwarg, out.params,
                                errors);
    }
    out.params.push_back(Param::kwargs(ps.kwarg->name.id, r.ty));
  }
  return spec;
}

// `*args: P.args` and `**kwargs: P.kwargs` of one ParamSpec make the function's ParamSpec;
// one without the other, or two different ones, is reported and those parameters read as
// error types.
void settle_param_spec(const binding::FunctionDefData &def, const ParamSpecParts &spec,
                       UndecoratedFunction &out, error::ErrorCollector &errors) {
  const std::optional<Quantified> &args_spec = spec.args;
  const std::optional<Quantified> &kwargs_spec = spec.kwargs;
  // With neither component present, both branches are skipped and the function has no ParamSpec.
  if (args_spec && kwargs_spec && *args_spec == *kwargs_spec) {
    out.paramspec = *args_spec;
  } else if (args_spec || kwargs_spec) {
    errors
        .builder(def.range, ErrorKind::InvalidParamSpec,
                 args_spec && kwargs_spec ? "*args and **kwargs must come from the same `ParamSpec`"
                                          : "`ParamSpec` *args and **kwargs must be used together")
        .emit();
    for (Param &p : out.params) {
      // Only the parameters annotated with a ParamSpec component are replaced. In `(*args: int,
      // **kwargs: P.kwargs)`, `args` keeps `int` and `kwargs` becomes the error type.
      if ((p.kind() == Param::Kind::Varargs && p.ty().is(TypeKind::Args)) ||
          (p.kind() == Param::Kind::Kwargs && p.ty().is(TypeKind::Kwargs))) {
        p.ty_mut() = Type::any_error();
      }
    }
  }
}

} // namespace

// The function as its definition gives it, before decorators apply: flags, receiver,
// parameters, ParamSpec, type parameters and the kind.
UndecoratedFunction undecorated_function(AnswersSolver &s, const BindingUndecoratedFunction &b,
                                         error::ErrorCollector &errors) {
  const binding::FunctionDefData &def = b.def;
  const std::string_view name = s.bindings().names().text(def.name.name);
  UndecoratedFunction out;
  out.def_index = b.def_index;
  out.identifier = ShortIdentifier{def.name.range};
  out.type_shape_dsl_def = b.type_shape_dsl_def();

  // The class context and the flags implied by the name.
  std::optional<Type> self_type;
  FuncFlags flags;
  if (b.class_key) {
    const NoneIfRecursive<Class> &cls = *s.get_idx(*b.class_key);
    // The class may be unavailable while it is being solved recursively. `in_class` is then still
    // true, so the method rules apply, but there is no `Self` type, no receiver and no lookup of
    // an overridden method.
    if (cls.value) {
      out.defining_cls = *cls.value;
      self_type = self_type_of(s, *cls.value);
    }
  }
  const bool in_class = b.class_key.has_value();
  if (in_class) {
    // Set before the decorators are read, so that these only add to what the name implies. Outside
    // a class the same names mean nothing special.
    flags.is_staticmethod = name == "__new__";
    flags.is_classmethod = name == "__init_subclass__" || name == "__class_getitem__";
  }
  flags.is_async = def.is_async;
  flags.body_kind = b.body_kind;
  flags.is_return_inferred = b.is_return_inferred;
  flags.calls_super_method = b.calls_super_method;

  // Decorators: special ones become flags; the rest are applied later.
  const bool receives_class = read_decorators(s, b, name, in_class, flags, out, errors);

  // What the innermost decorator that says so expects of the function's parameters.
  std::vector<Type> deco_hints;
  // Starts at the decorator nearest the function, which is the one that receives it directly, and
  // stops at the first with any hints.
  for (auto it = out.decorators.rbegin(); it != out.decorators.rend(); ++it) {
    deco_hints = decorator_param_hints(it->first, s.solver().heap());
    if (!deco_hints.empty()) break;
  }

  // Hints from the overridden method.
  ParentParamHints parent;
  // Needs the flags from read_decorators: whether the method is an override, and whether it is
  // static or a class method, which has to match the base.
  if (flags.is_override && out.defining_cls)
    parent = overridden_param_hints(s, *out.defining_cls, name, flags);

  ReceiverParamType receiver_of_method;
  if (in_class && self_type) {
    receiver_of_method = receiver_param_type(s, def, name, flags, *self_type, receives_class);
  }
  // References into `receiver_of_method`, not copies. undecorated_params empties the receiver
  // through this one, so the check below has to ask whether there is one beforehand.
  std::optional<Type> &receiver = receiver_of_method.ty;
  std::optional<Quantified> &receiver_tparam = receiver_of_method.tparam;

  // Definition checks of the receiver and of properties.
  check_receiver_and_property_params(def, name, in_class, flags, receiver.has_value(),
                                     out.decorators.empty(), errors);

  // Context flags and whether the body is a stub.
  if (out.defining_cls && out.defining_cls->is_protocol()) flags.is_in_protocol_class = true;
  // These context flags must be set before `stub_body` is computed from them.
  flags.is_in_type_checking_block = b.is_in_type_checking_block;
  flags.module_style = s.module().path().style();
  // A body of `...` is always a stub. Another trivial body counts only where no implementation is
  // expected, such as an overload or an abstract method. In a stub, a default written as `...` is
  // accepted without a check.
  const bool stub_body = b.body_kind == BodyKind::Ellipsis ||
                         (b.body_kind == BodyKind::Trivial &&
                          (flags.is_overload || flags.is_abstract_method ||
                           flags.is_in_protocol_class || flags.is_in_type_checking_block));

  ParamSpecParts spec;
  if (def.parameters != nullptr) {
    spec = undecorated_params(s, *def.parameters, stub_body, receiver, deco_hints, parent, out,
                              errors);
  }
  // Runs once all parameters are in `out.params`, since it may rewrite the types of `*args` and
  // `**kwargs` there.
  settle_param_spec(def, spec, out, errors);

  // Type parameters.
  std::vector<Quantified> tparams = function_tparams(s, b, errors);
  // Added last, after the declared and legacy parameters have been validated.
  if (receiver_tparam) tparams.push_back(std::move(*receiver_tparam));
  out.tparams = tparams.empty() ? TParams::empty_list() : TParams::make(std::move(tparams));

  // Read after the ParamSpec is settled, because that step can turn the variadic parameters into
  // error types.
  flags.has_gradual_variadic_params = params_are_gradual_variadic(out.params);

  // The kind, with the shape languages.
  auto id = Arc<FuncDefId>::make(
      QName(py::Identifier(s.bindings().names().name(def.name.name), def.name.range), b.parent,
            s.module()),
      out.defining_cls, b.def_index);
  std::optional<FunctionKind> dsl_kind = shape_dsl_function_kind(s, b, id, errors);
  // Works with `out` and `flags`, so it must come before the flags are moved into the metadata.
  std::optional<Arc<ResolvedTypeShapeDslFunction>> shape_fn =
      finish_shape_function_signature(s, b, out, flags, id, errors);
  // The first match wins: a shape language kind, then a resolved shape function, then the ordinary
  // kind derived from the definition.
  out.metadata = FuncMetadata(dsl_kind   ? std::move(*dsl_kind)
                              : shape_fn ? FunctionKind::type_shape_dsl(id, std::move(*shape_fn))
                                         : FunctionKind::from_definition(std::move(id)),
                              std::move(flags));
  return out;
}

AnswerOf<binding::KeyUndecoratedFunction> solve_key(AnswersSolver &s,
                                                    Idx<binding::KeyUndecoratedFunction>,
                                                    const binding::BindingUndecoratedFunction &b,
                                                    py::TextRange, error::ErrorCollector &errors) {
  return undecorated_function(s, b, errors);
}

} // namespace torvane::alt
