// Class instances, class objects and type[X].
//
// Instances of one class compare by type arguments; of different classes through numeric
// promotion (int to float, int and float to complex), ancestry (got viewed as want's class),
// or structurally when want is a protocol. A class with Any among its bases fits anything.
// Class objects compare through their metaclass, their constructor as a callable, and
// type[X] through X.

#include "lib/solver/answers_queries.h"
#include "lib/solver/subset.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

namespace torvane {

namespace {

// An Overload want is not counted here, so in class_object_rules it passes by every branch that
// compares a constructor or a `__call__` with a callable.
bool is_callable_want(const Type &t) {
  return t.is(TypeKind::Callable) || t.is(TypeKind::Function) || t.is(TypeKind::BoundMethod);
}

bool is_str_literal(const Type &t) {
  const Literal *l = t.get_if<TypeKind::Literal>();
  return l && l->value.is_str();
}

} // namespace

// Returns std::nullopt when no rule here applies, so that the caller can go on to other rules; a
// returned SubsetResult, even a refusal, is the verdict.
std::optional<SubsetResult> Subset::library_callable_classes(const Type &got, const Type &want) {
  const ClassType *wc = want.get_if<TypeKind::ClassType>();
  if (!wc) return std::nullopt;
  if (wc->has_known_class(KnownClass::Types_FunctionType)) {
    if (got.is(TypeKind::Callable) || got.is(TypeKind::Function) || got.is(TypeKind::Overload)) {
      return SubsetResult::ok();
    }
    if (const ForallType *f = got.get_if<TypeKind::Forall>();
        f && f->body.kind() != Forallable::Kind::TypeAlias) {
      return SubsetResult::ok();
    }
    return std::nullopt;
  }
  if (wc->has_known_class(KnownClass::Functools_partial)) {
    if (!got.is(TypeKind::Callable) && !got.is(TypeKind::Function)) return std::nullopt;
    const Callable &sig = got.is(TypeKind::Function) ? got.get<TypeKind::Function>().signature
                                                     : got.get<TypeKind::Callable>();
    // Compares the return type alone: a partial callable returning int fits `partial[int]` and
    // misses `partial[str]`. Its parameters matter only in being of the Partial kind. Without that
    // kind, or when want has no type argument to compare with, the answer is a refusal and not
    // std::nullopt.
    if (sig.params.kind() == Params::Kind::Partial && wc->targs().size() >= 1) {
      return is_subset_eq(sig.ret, wc->targs().args()[0]);
    }
    return SubsetResult::other();
  }
  if (wc->has_known_class(KnownClass::Types_MethodType) && got.is(TypeKind::BoundMethod)) {
    return SubsetResult::ok();
  }
  return std::nullopt;
}

// Expects what class_rules has checked before the call: two different classes, neither a protocol,
// neither with type arguments. That is why finding want's class among got's ancestors is enough
// and no argument check follows.
SubsetResult Subset::plain_class_rules(const ClassType &got, const ClassType &want) {
  // Every rule that can pass here passes without a nested check, so the ancestry view, which
  // settles most of these pairs, goes first and spares the two base queries.
  if (answers().as_superclass(got, want.cls())) return SubsetResult::ok();
  if (answers().extends_any(got) || answers().extends_any(want)) return SubsetResult::ok();
  const Class &int_cls = stdlib().int_().cls();
  // Promotion looks at got's ancestors, so bool reaches float through int. It runs one way: with
  // got float and want int neither promotion test applies, and the pair is refused.
  if (want.has_known_class(KnownClass::Builtins_float) &&
      type_order_.has_superclass(got.cls(), int_cls)) {
    return SubsetResult::ok();
  }
  if (want.has_known_class(KnownClass::Builtins_complex) &&
      (type_order_.has_superclass(got.cls(), int_cls) ||
       type_order_.has_superclass(got.cls(), stdlib().float_().cls()))) {
    return SubsetResult::ok();
  }
  return SubsetResult::other();
}

// Gives std::nullopt when neither side is a class instance, or when only one is and nothing here
// settles the pair. Two class instances always get a verdict.
std::optional<SubsetResult> Subset::class_rules(const Type &got, const Type &want) {
  const ClassType *gc = got.get_if<TypeKind::ClassType>();
  const ClassType *wc = want.get_if<TypeKind::ClassType>();
  if (!gc && !wc) return std::nullopt;
  // C2. Same class.
  if (gc && wc && gc->cls() == wc->cls()) return check_targs(*gc, *wc);
  // Protocols are kept off this short path because they may need the structural check further
  // down, and classes with type arguments because those must be compared.
  if (gc && wc && gc->targs().empty() && wc->targs().empty() && !gc->cls().is_protocol() &&
      !wc->cls().is_protocol()) {
    return plain_class_rules(*gc, *wc);
  }
  // C3. Classes that extend Any.
  if (gc && answers().extends_any(*gc)) return SubsetResult::ok();
  // Stands before the refusal of a protocol against a concrete class, so a protocol instance still
  // fits a want that has Any among its bases.
  if (wc && answers().extends_any(*wc)) return SubsetResult::ok();
  if (gc && wc) {
    // C4.
    const Class &int_cls = stdlib().int_().cls();
    if (wc->has_known_class(KnownClass::Builtins_float) &&
        type_order_.has_superclass(gc->cls(), int_cls)) {
      return SubsetResult::ok();
    }
    if (wc->has_known_class(KnownClass::Builtins_complex) &&
        (type_order_.has_superclass(gc->cls(), int_cls) ||
         type_order_.has_superclass(gc->cls(), stdlib().float_().cls()))) {
      return SubsetResult::ok();
    }
    if (gc->cls().is_protocol() && !wc->cls().is_protocol()) return SubsetResult::other();
    // For `list[bool]` against `Sequence[int]` the view is `Sequence[bool]`, and check_targs then
    // compares bool with int. Once a view exists its arguments decide; the structural check below
    // is not tried as a second chance.
    if (auto view = answers().as_superclass(*gc, wc->cls())) return check_targs(*view, *wc);
    if (wc->cls().is_protocol()) return is_subset_protocol(got, *wc);
    return SubsetResult::other();
  }
  if (wc) {
    // C5.
    if ((wc->has_known_class(KnownClass::Typing_Collection) ||
         wc->has_known_class(KnownClass::Typing_Container)) &&
        (got.is(TypeKind::LiteralString) || is_str_literal(got))) {
      // A string contains any object (`__contains__` takes one), so it is a container of
      // anything; but a collection only of what iterating it gives, literal strings: taken
      // as a collection of anything, `"ab"` would pass for `Collection[int]`, which
      // `Iterable[int]` and `Sequence[int]` rightly refuse.
      if (wc->has_known_class(KnownClass::Typing_Container) || wc->targs().empty()) {
        return SubsetResult::ok();
      }
      // For `Collection[str]` this asks whether LiteralString fits str, which holds; for
      // `Collection[int]` it asks the same of int, which fails.
      return is_subset_eq(Type::literal_string(LitStyle::Implicit), wc->targs().args()[0]);
    }
    // Self is first viewed through the class it wraps. Without such a view it falls to the
    // structural check, which gets the Self type itself. Against a want that is not a protocol no
    // verdict is given here.
    if (const ClassType *self = got.get_if<TypeKind::SelfType>(); self && wc->cls().is_protocol()) {
      if (auto view = answers().as_superclass(*self, wc->cls())) return check_targs(*view, *wc);
    }
    if (wc->cls().is_protocol()) return is_subset_protocol(got, *wc);
  }
  return std::nullopt;
}

std::optional<SubsetResult> Subset::class_object_rules(const Type &got, const Type &want) {
  const Type type_instance = stdlib().plain_type(Stdlib::Row::builtins_type);
  // K1. A class object.
  if (got.is(TypeKind::ClassDef)) {
    Class c(got.shared_record<TypeKind::ClassDef>());
    // A lambda, so that the metadata query runs just in the branches that need it. Absent metadata
    // counts as not being a NewType.
    auto is_new_type = [&] {
      auto md = answers().get_metadata_for_class(c);
      return md && md->is_new_type;
    };
    if (is_callable_want(want)) {
      return is_subset_eq(answers().constructor_to_callable_for_class_def(c), want);
    }
    if (const ClassType *wc = want.get_if<TypeKind::ClassType>()) {
      // A NewType is refused for plain `type` before the metaclass test can accept it. Other class
      // wants still go to that test.
      if (is_new_type() && wc->has_known_class(KnownClass::Builtins_type)) {
        return SubsetResult::other();
      }
      return type_order_.has_metaclass(c, *wc) ? SubsetResult::ok() : SubsetResult::other();
    }
    if (const Type *x = want.get_if<TypeKind::Type>()) {
      if (is_new_type()) return SubsetResult::other();
      SubsetResult r = is_subset_eq(answers().promote_silently(c), *x);
      // The protocol error is raised only after the ordinary comparison has passed, and only if X
      // is a protocol too. A protocol's class object may therefore still fit a `type[X]` whose X
      // is a concrete class.
      if (r.is_ok() && c.is_protocol()) {
        const ClassType *xc = x->get_if<TypeKind::ClassType>();
        if (xc && xc->cls().is_protocol()) {
          return SubsetResult::fail(SubsetError::type_of_protocol(xc->cls().name()));
        }
      }
      return r;
    }
    if (want.is(TypeKind::ClassDef)) {
      Class wcls(want.shared_record<TypeKind::ClassDef>());
      return type_order_.has_superclass(c, wcls) ? SubsetResult::ok() : SubsetResult::other();
    }
    if (const Type *form = want.get_if<TypeKind::TypeForm>()) {
      if (c.has_known_class(KnownClass::Typing_Any)) return SubsetResult::ok();
      return is_subset_eq(answers().promote_silently(c), *form);
    }
    return std::nullopt;
  }
  // K2. type[X].
  if (const Type *x = got.get_if<TypeKind::Type>()) {
    // The fallback for an X without a rule of its own. A union is taken apart, so `type[A | B]`
    // fits when both `type[A]` and `type[B]` do; anything else is weighed as a bare `type`
    // instance.
    auto any_other = [&]() -> SubsetResult {
      if (const Union *u = x->get_if<TypeKind::Union>()) {
        return subset_all(u->members,
                          [&](const Type &m) { return is_subset_eq(type_of(m), want); });
      }
      return is_subset_eq(type_instance, want);
    };
    const ClassType *xc = x->get_if<TypeKind::ClassType>();
    if (is_callable_want(want)) {
      if (xc) return is_subset_eq(answers().constructor_to_callable(*xc), want);
      // A TypedDict class makes its TypedDict, not whatever `type.__call__` gives.
      if (const TypedDict *td = x->get_if<TypeKind::TypedDict>(); td && !td->is_anonymous()) {
        return is_subset_eq(answers().typed_dict_constructor_to_callable(*td), want);
      }
      return any_other();
    }
    if (want.is(TypeKind::ClassDef)) {
      Class wcls(want.shared_record<TypeKind::ClassDef>());
      if (xc)
        return type_order_.has_superclass(xc->cls(), wcls) ? SubsetResult::ok()
                                                           : SubsetResult::other();
      if (x->is_any()) return SubsetResult::ok();
      return any_other();
    }
    if (const ClassType *wc = want.get_if<TypeKind::ClassType>()) {
      if (const Union *u = x->get_if<TypeKind::Union>()) {
        // Must come before the split: the union as a whole is a UnionType, while its members taken
        // one by one are classes.
        if (wc->has_known_class(KnownClass::Types_UnionType)) return SubsetResult::ok();
        return subset_all(u->members,
                          [&](const Type &m) { return is_subset_eq(type_of(m), want); });
      }
      if (xc) {
        // `type[list[int]]` fits GenericAlias because it carries an argument; without arguments
        // the metaclass test below decides.
        if (wc->has_known_class(KnownClass::Types_GenericAlias) && !xc->targs().empty()) {
          return SubsetResult::ok();
        }
        return type_order_.has_metaclass(xc->cls(), *wc) ? SubsetResult::ok()
                                                         : SubsetResult::other();
      }
      if (x->is(TypeKind::SpecialForm)) {
        SpecialForm f = x->special_form_value();
        if (f == SpecialForm::Protocol) {
          return is_subset_eq(stdlib().plain_type(Stdlib::Row::protocol_meta), want);
        }
        if (wc->has_known_class(KnownClass::Builtins_type)) {
          return SubsetResult::fail(SubsetError::type_of_special_form(f));
        }
        return is_subset_eq(type_instance, want);
      }
      // A bare `Callable` inside `type[...]` is held as a callable type, yet it names the
      // special form, which is no class.
      if (x->is(TypeKind::Callable) && wc->has_known_class(KnownClass::Builtins_type)) {
        return SubsetResult::fail(SubsetError::type_of_special_form(SpecialForm::Callable));
      }
      return is_subset_eq(type_instance, want);
    }
    if (const Type *y = want.get_if<TypeKind::Type>()) {
      // Special forms are turned away before X and Y are compared. Past this point
      // `type[Callable]` would be judged as a callable type, although it stands for no class.
      if (x->is(TypeKind::Callable)) {
        return SubsetResult::fail(SubsetError::type_of_special_form(SpecialForm::Callable));
      }
      if (x->is(TypeKind::SpecialForm)) {
        return SubsetResult::fail(SubsetError::type_of_special_form(x->special_form_value()));
      }
      return is_subset_eq(*x, *y);
    }
    if (const Type *form = want.get_if<TypeKind::TypeForm>()) {
      if (x->is(TypeKind::Unpack)) return SubsetResult::other();
      if (x->is(TypeKind::SpecialForm)) {
        // The five listed forms go on to be compared with the wanted form as types in their own
        // right; any other bare special form is refused.
        switch (x->special_form_value()) {
        case SpecialForm::LiteralString:
        case SpecialForm::Never:
        case SpecialForm::NoReturn:
        case SpecialForm::Type:
        case SpecialForm::TypeForm:
          return is_subset_eq(*x, *form);
        default:
          return SubsetResult::other();
        }
      }
      return is_subset_eq(*x, *form);
    }
    return any_other();
  }
  // K3. An instance against wants that are not classes.
  if (const ClassType *gc = got.get_if<TypeKind::ClassType>()) {
    // Handles an instance whose class may be a metaclass. It must be viewable as `type` without
    // arguments; then it fits a callable whatever the signature, misses one particular class
    // object, and fits `type[X]` only if X takes all class objects.
    auto metaclass_instance = [&]() -> SubsetResult {
      if (got == type_instance) return SubsetResult::ok();
      auto view = answers().as_superclass(*gc, stdlib().builtins_type().cls());
      if (!view || !view->targs().empty()) return SubsetResult::other();
      if (is_callable_want(want)) return SubsetResult::ok();
      if (want.is(TypeKind::ClassDef)) return SubsetResult::other();
      if (const Type *x = want.get_if<TypeKind::Type>()) {
        return accepts_all_class_objects(*x) ? SubsetResult::ok() : SubsetResult::other();
      }
      // Callers must pass a callable, a class object or `type[X]` as want. A call added for
      // another kind of want would end here, unless an earlier return answers first.
      TORVANE_FATAL("guarded by outer match on class-object-like wants");
    };
    if (is_callable_want(want)) {
      // A `__call__` found on the instance decides alone; the looser metaclass rule, which ignores
      // signatures, applies only without one.
      if (auto call = answers().instance_as_dunder_call(*gc)) return is_subset_eq(*call, want);
      return metaclass_instance();
    }
    if (want.is(TypeKind::ClassDef) || want.is(TypeKind::Type)) return metaclass_instance();
    if (want.is(TypeKind::Tuple)) {
      if (auto t = answers().as_tuple(*gc)) return is_subset_eq(Tuple(*t).to_type(), want);
      return std::nullopt;
    }
    if (const ClassType *s = want.get_if<TypeKind::SelfType>()) {
      // Self may stand for a subclass, which an instance of the class itself need not be. The two
      // coincide only when the class cannot be subclassed.
      if (*gc == *s && !answers().is_subclassable(*s)) return SubsetResult::ok();
      return std::nullopt;
    }
    if (const Literal *l = want.get_if<TypeKind::Literal>(); l && l->value.is_enum()) {
      const LitEnum &e = l->value.as_enum();
      // Narrowing a whole enum class to one literal needs both the same class and an answer that
      // this literal covers the class.
      if (e.cls.cls() == gc->cls() && answers().enum_literal_covers_class(*gc, e)) {
        return SubsetResult::ok();
      }
      return SubsetResult::other();
    }
    // None is restated as an instance of its class, so the rules for two class instances give the
    // verdict.
    if (want.is_none()) return is_subset_eq(got, stdlib().plain_type(Stdlib::Row::none_type));
    if (const IntTuple *w = want.get_if<TypeKind::IntTuple>()) {
      return is_subset_type_to_int_tuple(got, *w);
    }
  }
  return std::nullopt;
}

} // namespace torvane
