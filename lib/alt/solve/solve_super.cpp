// `super()` objects: the checks of the call's arguments, the class where attribute lookup
// starts (the class after the given one in the bound type's method resolution order), and
// whether the proxy stands for an instance or for the class object.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"

#include "lib/alt/types/undecorated_function.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// A class applied to its own type parameters.
ClassType own_class_type(AnswersSolver &s, const Class &cls) {
  Arc<TParams> tparams = class_tparams(s, cls, NullTParams::Keep);
  // Each parameter stands as its own argument, so a class `Box[T]` becomes `Box[T]` and a class
  // without parameters gets empty arguments.
  if (tparams->size() == 0) return ClassType(cls, TArgs());
  std::vector<Type> args;
  args.reserve(tparams->size());
  for (const Quantified &q : *tparams) args.push_back(q.to_type());
  return ClassType(cls, TArgs::make(tparams, std::move(args)));
}

Class class_of_def(const Type &t) { return Class(t.shared_record<TypeKind::ClassDef>()); }

// A `type[Self]` of some class: that class type.
const ClassType *type_of_self(Type &&) = delete;
// The result points into `t`, so `t` must outlive it; the deleted rvalue overload above stops a
// temporary from being passed. Null means that `t` is something other than `type[Self]`.
const ClassType *type_of_self(const Type &t) {
  const Type *inner = t.get_if<TypeKind::Type>();
  if (inner == nullptr || !inner->is(TypeKind::SelfType)) return nullptr;
  return &inner->get<TypeKind::SelfType>();
}

} // namespace

// The chain is the bound type, its ancestors, then `object`, and the answer is the entry after
// `start`. With `C(B)` and `B(A)`, a bound `C` gives C, B, A, object, so start `B` yields `A` and
// start `C` yields `B`. The result is empty when `start` is nowhere in the chain, which the
// explicit form reports as an illegal call.
std::optional<ClassType> get_super_lookup_class(AnswersSolver &s, const Class &start,
                                                const ClassType &bound) {
  std::vector<ClassType> chain;
  chain.push_back(bound);
  for (ClassType &a : class_ancestors(s, bound.cls())) chain.push_back(std::move(a));
  chain.push_back(s.stdlib().object());
  for (size_t i = 0; i < chain.size(); ++i) {
    if (!(chain[i].cls() == start)) continue;
    // Nothing follows the final `object`, so it is its own lookup class.
    if (i + 1 == chain.size()) return chain[i];
    // A neighbour of the same class is passed over. For a bound `object` the chain is object,
    // object: index 0 is skipped here and index 1 returns through the end-of-chain case.
    if (!(chain[i + 1].cls() == start)) return chain[i + 1];
  }
  return std::nullopt;
}

// The argument-less form is settled inside the switch; the explicit form leaves it and resolves
// the class argument, then the object argument, then their relation. Each failure returns at once,
// so a bad first argument hides problems in the second.
Type solve_super_binding(AnswersSolver &s, const binding::SuperInstanceData &d,
                         error::ErrorCollector &errors) {
  // An explicit `Any` argument still leaves the lookup unknown, not declared.
  auto unknown = [](const Type &t) {
    return t.any_style() == AnyStyle::Explicit ? Type::any_implicit() : t;
  };
  auto super_instance = [](ClassType lookup, SuperObj::Kind kind, ClassType bound) {
    return Type::make<TypeKind::SuperInstance>(
        SuperInstance{std::move(lookup), SuperObj(kind, std::move(bound))});
  };
  switch (d.style) {
  case binding::SuperInstanceData::Style::Any:
    return Type::any_implicit();
  case binding::SuperInstanceData::Style::ImplicitArgs: {
    const std::optional<Class> answer = s.get_idx(*d.cls)->value;
    if (!answer) return Type::any_implicit();
    const Class &cls = *answer;
    ClassType self = own_class_type(s, cls);
    // The bound type starts the chain, so the lookup class is always found.
    std::optional<ClassType> lookup = get_super_lookup_class(s, cls, self);
    TORVANE_CHECK(lookup.has_value(), "a class is in its own method resolution order");
    SuperObj::Kind kind = SuperObj::Kind::Instance;
    // `__new__` receives the class although it is implicitly a static method, so it is matched by
    // name before the flags are read; otherwise an explicit `@staticmethod` on it would be
    // rejected below.
    if (s.bindings().names().text(d.receiver.name) == "__new__") {
      kind = SuperObj::Kind::Class;
    } else {
      std::optional<Idx<binding::KeyUndecoratedFunction>> fidx =
          s.bindings().key_to_idx_hashed_opt(Hashed<const binding::KeyUndecoratedFunction &>(
              binding::KeyUndecoratedFunction{ShortIdentifier{d.receiver.range}}));
      // Without a function entry for the receiver, the proxy stays an instance one.
      if (fidx) {
        const FuncFlags &flags = s.get_idx(*fidx)->metadata.flags;
        if (flags.is_staticmethod) {
          return error(s, errors, d.range, ErrorKind::InvalidSuperCall,
                       "`super` call with no arguments is not valid inside a staticmethod");
        }
        if (flags.is_classmethod) kind = SuperObj::Kind::Class;
      }
    }
    std::shared_ptr<const ClassMetadata> md = class_metadata(s, cls);
    // Unlike the staticmethod case, this error does not end the solve: the proxy is still
    // returned, so attribute lookups on the result keep a real type.
    if (md && md->named_tuple_metadata && md->named_tuple_metadata->directly_extends_named_tuple) {
      errors
          .builder(d.range, ErrorKind::InvalidSuperCall,
                   "`super` call with no arguments is not allowed in a `NamedTuple` method")
          .emit();
    }
    return super_instance(std::move(*lookup), kind, std::move(self));
  }
  case binding::SuperInstanceData::Style::ExplicitArgs:
    break;
  }
  Type first = s.get_idx(*d.cls_arg)->ty;
  if (first.is(TypeKind::Any)) return unknown(first);
  std::optional<Class> start;
  bool first_is_self = false;
  if (first.is(TypeKind::ClassDef)) {
    start = class_of_def(first);
  } else if (const ClassType *self = type_of_self(first)) {
    start = self->cls();
    // The flag does not skip the relation check below: an unrelated second argument is still
    // reported, and only a valid call ends as `Any`.
    first_is_self = true;
  } else if (const Type *inner = first.get_if<TypeKind::Type>(); inner && inner->is_any()) {
    // `super(type(x), x)` with `x` unknown: a class object, but which one is not known.
    return unknown(*inner);
  } else if (inner && inner->is(TypeKind::ClassType)) {
    // `type[C]`: some subclass of `C`, known only at run time, as with `type(self)`.
    start = inner->get<TypeKind::ClassType>().cls();
    first_is_self = true;
  } else {
    return error(s, errors, d.range, ErrorKind::InvalidArgument,
                 fmt::format("Expected first argument to `super` to be a class object, got `{}`",
                             display_string(s.solver().for_display(first))));
  }
  Type second = s.get_idx(*d.obj_arg)->ty;
  if (second.is(TypeKind::Any)) return unknown(second);
  std::optional<ClassType> bound;
  SuperObj::Kind kind = SuperObj::Kind::Instance;
  if (second.is(TypeKind::ClassDef)) {
    // A bare class object carries no arguments, so its own parameters fill in.
    bound = own_class_type(s, class_of_def(second));
    kind = SuperObj::Kind::Class;
  } else if (const ClassType *c = second.get_if<TypeKind::ClassType>()) {
    bound = *c;
  } else if (const ClassType *self = second.get_if<TypeKind::SelfType>()) {
    bound = *self;
  } else if (const Type *inner = second.get_if<TypeKind::Type>();
             inner && inner->is(TypeKind::ClassType)) {
    bound = inner->get<TypeKind::ClassType>();
    kind = SuperObj::Kind::Class;
  } else if (const ClassType *self = type_of_self(second)) {
    // The previous branch accepts only `type[C]` with a plain class type, so `type[Self]` falls
    // through to here.
    bound = *self;
    kind = SuperObj::Kind::Class;
  } else {
    return error(
        s, errors, d.range, ErrorKind::InvalidArgument,
        fmt::format("Expected second argument to `super` to be a class object or instance, got "
                    "`{}`",
                    display_string(s.solver().for_display(second))));
  }
  // Both optionals are set here, since the branches that leave them empty have returned.
  std::optional<ClassType> lookup = get_super_lookup_class(s, *start, *bound);
  if (!lookup) {
    TypeDisplayContext ctx;
    Type shown_first = s.solver().for_display(first);
    Type shown_bound = bound->to_type();
    ctx.add(shown_first);
    ctx.add(shown_bound);
    const std::string f = ctx.display_string(shown_first);
    const std::string b = ctx.display_string(shown_bound);
    return error(s, errors, d.range, ErrorKind::InvalidSuperCall,
                 fmt::format("Illegal `super({}, {})` call: `{}` is not an instance or subclass of "
                             "`{}`",
                             f, b, b, f));
  }
  // With `type(self)`-like first arguments the start depends on the runtime class.
  if (first_is_self) return Type::any_implicit();
  // For `super(B, c)` with `c` an instance of `C(B)` and `B(A)`, lookup starts at `A` while the
  // bound type stays `C`.
  return super_instance(std::move(*lookup), kind, std::move(*bound));
}

} // namespace torvane::alt
