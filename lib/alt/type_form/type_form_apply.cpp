// Subscripted typing special forms (`Optional[int]`, `Callable[[int], str]`, `Literal[1]`,
// ...), the argument language of `tuple[...]`, and subscripted classes (`list[int]`). In
// value position each gives the value `type[X]` for the type X that the subscript denotes.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_recursion.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/lit_int.h"
#include "types/literal.h"
#include "types/tuple.h"
#include "types/type_ops.h"
#include "types/type_records.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// The index expressions of a subscript: a tuple display's elements, else the index alone.
std::span<const py::Expr> subscript_args(const py::Expr &index) {
  // The returned span borrows the AST nodes and owns nothing, so `index` must outlive it. `X[a,
  // b]` and `X[(a, b)]` both give two arguments, and `X[()]` gives an empty span.
  if (const auto *tuple = index.dyn<py::ExprTuple>()) {
    return std::span<const py::Expr>(tuple->elts.begin(), tuple->elts.size());
  }
  // A lone index is viewed as a one-element array starting at `index` itself, so no copy is made.
  return std::span<const py::Expr>(&index, 1);
}

// Tells whether a type can fill the parameter-list slot of a callable. `...` counts as well, which
// lets `Concatenate[int, ...]` through; a caller that needs `...` handled apart must test for it
// before calling this.
bool is_param_spec_like(const Type &t) {
  if (t.is(TypeKind::ParamSpec) || t.is(TypeKind::Concatenate) || t.is(TypeKind::ParamSpecValue) ||
      t.is(TypeKind::Ellipsis)) {
    return true;
  }
  // A parameter can also appear as a `Quantified` whose kind says which sort of variable it is, so
  // both representations have to be checked.
  const auto *q = t.get_if<TypeKind::Quantified>();
  return q != nullptr && q->kind == QuantifiedKind::ParamSpec;
}

// Matches the variable itself, not one wrapped in `Unpack`. Callers that hold an `Unpack` pass its
// inner type.
bool is_type_var_tuple(const Type &t) {
  if (t.is(TypeKind::TypeVarTuple)) return true;
  const auto *q = t.get_if<TypeKind::Quantified>();
  return q != nullptr && q->kind == QuantifiedKind::TypeVarTuple;
}

// A literal, `None`, the error `Any`, or a union of only those (looking through `Annotated`).
bool is_literal_like(const Type &t) {
  // Only the outermost `Annotated` is removed here; the recursive call below does the same for
  // each union member.
  const Type &x = t.is(TypeKind::Annotated) ? t.get<TypeKind::Annotated>().ty : t;
  if (x.is(TypeKind::Literal) || x.is_none()) return true;
  // The error `Any` is accepted so that an argument whose failure gave that type does not draw a
  // second "invalid literal" message. Any other style of `Any` is refused.
  if (x.is_any()) return x.any_style() == AnyStyle::Error;
  if (const auto *u = x.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) {
      if (!is_literal_like(m)) return false;
    }
    return true;
  }
  return false;
}

} // namespace

// Reports a second variadic part in one argument list. The tuple builder below signals failure
// with `nullopt`, so it drops the type returned here.
Type extra_unpack_error(AnswersSolver &s, error::ErrorCollector &errors, py::TextRange range) {
  return error(s, errors, range, ErrorKind::BadUnpacking,
               "Only one unbounded type is allowed to be unpacked");
}

// Builds the tuple shape denoted by an argument list; `Callable` also uses it for its parameter
// list. The flag in the pair is true when some argument was unpacked, even if the result is a
// plain concrete tuple. `nullopt` means an error has been reported. For `int, *tuple[str, ...],
// bool` the prefix is `[int]`, the middle is `tuple[str, ...]`, the suffix is `[bool]` and the
// flag is true.
std::optional<std::pair<Tuple, bool>>
check_args_and_construct_tuple(AnswersSolver &s, std::span<const py::Expr> args,
                               const TypeFormContext &parent, error::ErrorCollector &errors) {
  std::vector<Type> prefix;
  // At most one variadic part is kept. Once it is set, it also decides where later elements go, so
  // it must not be set before the elements that precede it are stored.
  std::optional<Type> middle;
  std::vector<Type> suffix;
  bool unpacked = false;
  // Tracks whether the first argument was itself an unpacked form. The elements of a concrete
  // tuple are spliced into `prefix` and leave no trace of the star, yet the `...` check needs to
  // know about it.
  bool first_unpacked = false;
  const TypeFormContext elt_ctx = TypeFormContext::tuple_element(parent);
  auto append = [&](Type t) {
    if (middle) {
      suffix.push_back(std::move(t));
    } else {
      prefix.push_back(std::move(t));
    }
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const py::Expr &arg = args[i];
    if (arg.is<py::ExprEllipsisLiteral>()) {
      // `...` is accepted only as the second of exactly two arguments, after one ordinary element.
      // `[int, ...]` passes, while `[...]`, `[int, str, ...]` and `[*Ts, ...]` stop here, the last
      // because `middle` is already set.
      if (!(i == 1 && args.size() == 2 && prefix.size() == 1 && !middle)) {
        errors.builder(arg.range(), ErrorKind::InvalidArgument, "Invalid position for `...`")
            .emit();
        return std::nullopt;
      }
      // `*tuple[int], ...` gets past the position test, since splicing leaves exactly one element
      // in `prefix`. The flag is what tells it apart from `int, ...`.
      if (first_unpacked || prefix[0].is(TypeKind::Unpack)) {
        errors
            .builder(arg.range(), ErrorKind::InvalidArgument,
                     "`...` cannot be used with an unpacked `TypeVarTuple` or tuple")
            .emit();
        return std::nullopt;
      }
      // The flag is false because nothing was unpacked. `Callable` relies on this to refuse `[int,
      // ...]` as a parameter list.
      return std::pair(Tuple::unbounded(std::move(prefix[0])), false);
    }
    Type t = expr_untype(s, arg, elt_ctx, errors);
    if (t.is(TypeKind::Unpack)) {
      const Type &inner = t.wrapped();
      if (const auto *tup = inner.get_if<TypeKind::Tuple>()) {
        unpacked = true;
        if (i == 0) first_unpacked = true;
        switch (tup->kind()) {
        case Tuple::Kind::Unbounded:
          if (middle) {
            (void)extra_unpack_error(s, errors, arg.range());
            return std::nullopt;
          }
          // The whole unbounded tuple becomes the middle, not its element type, so `*tuple[str,
          // ...]` stores `tuple[str, ...]`.
          middle = inner;
          break;
        case Tuple::Kind::Unpacked:
          if (middle) {
            (void)extra_unpack_error(s, errors, arg.range());
            return std::nullopt;
          }
          // The inner tuple's parts are merged around the outer ones. For `int, *tuple[A, *Ts, B],
          // C` the prefix becomes `[int, A]`, the middle `Ts`, and the suffix `[B]`, then `[B, C]`
          // after the last argument. Writing straight to `prefix` is right because the check above
          // has ruled out an earlier middle.
          prefix.insert(prefix.end(), tup->prefix().begin(), tup->prefix().end());
          middle = tup->middle();
          suffix.insert(suffix.end(), tup->suffix().begin(), tup->suffix().end());
          break;
        case Tuple::Kind::Concrete:
          // A concrete tuple has a fixed length, so it may be unpacked any number of times and on
          // either side of the middle. Its elements go through `append` to land on the correct
          // side.
          for (const Type &e : tup->elements()) append(e);
          break;
        }
        continue;
      }
      // An untyped alias is accepted without knowing what it stands for, and it takes the single
      // variadic slot just as a `TypeVarTuple` does.
      if (is_type_var_tuple(inner) || inner.is(TypeKind::UntypedAlias)) {
        if (middle) {
          (void)extra_unpack_error(s, errors, arg.range());
          return std::nullopt;
        }
        unpacked = true;
        if (i == 0) first_unpacked = true;
        // The middle is the variadic part itself, as an unpacked tuple's middle always is.
        middle = inner;
        continue;
      }
      errors
          .builder(
              arg.range(), ErrorKind::BadUnpacking,
              fmt::format("Expected a tuple or `TypeVarTuple`, got `{}`", display_string(inner)))
          .emit();
      return std::nullopt;
    }
    // A bare `Ts` would otherwise be stored as one ordinary element; it has to be written `*Ts` or
    // `Unpack[Ts]` to reach the branch above.
    if (is_type_var_tuple(t)) {
      errors.builder(arg.range(), ErrorKind::InvalidTypeVarTuple, "`TypeVarTuple` must be unpacked")
          .emit();
      return std::nullopt;
    }
    append(std::move(t));
  }
  if (middle) {
    return std::pair(Tuple::unpacked(std::move(prefix), std::move(*middle), std::move(suffix)),
                     unpacked);
  }
  // With no middle, `append` never wrote to `suffix`, so `prefix` holds the complete element list.
  // An empty argument list ends here as the empty tuple.
  return std::pair(Tuple::concrete(std::move(prefix)), unpacked);
}

// Handles a form with exactly one argument, converted in the context the caller chooses. `name` is
// used only in the error message.
Type apply_unary_special_form(AnswersSolver &s, std::string name, std::span<const py::Expr> args,
                              py::TextRange range, const TypeFormContext &arg_ctx,
                              error::ErrorCollector &errors) {
  if (args.size() != 1) {
    return error(s, errors, range, ErrorKind::BadSpecialization,
                 fmt::format("Expected 1 type argument for `{}`, got {}", name, args.size()));
  }
  const TypeHeap &heap = s.solver().heap();
  // The inner `type[...]` is the type being denoted and the outer one marks it as a value:
  // argument `int` denotes `type[int]`, whose value is `type[type[int]]`.
  return heap.mk_type_of(heap.mk_type_of(expr_untype(s, args[0], arg_ctx, errors)));
}

// Passes on the range of the whole subscript expression, so errors about the number of arguments
// cover the form and its brackets together.
Type apply_special_form(AnswersSolver &s, SpecialForm form, const py::ExprSubscript &sub,
                        const TypeFormContext &ctx, error::ErrorCollector &errors) {
  return apply_special_form(s, form, sub.slice, sub.range, ctx, errors);
}

// `Callable[params, ret]`.
static Type apply_callable_form(AnswersSolver &s, std::span<const py::Expr> args,
                                py::TextRange range, const TypeFormContext &ctx,
                                error::ErrorCollector &errors) {
  const TypeHeap &heap = s.solver().heap();
  const TypeFormContext type_arg = TypeFormContext::type_argument(ctx);
  // The result after a malformed `Callable`: still a callable, with `...` parameters and the error
  // `Any` as its return type, so users of the annotation see a callable and not a bare error.
  auto error_callable = [&]() {
    return heap.mk_type_of(heap.mk_callable_ellipsis(Type::any_error()));
  };
  if (args.size() != 2) {
    (void)error(s, errors, range, ErrorKind::BadSpecialization,
                fmt::format("Expected 2 arguments for `Callable`, got {}", args.size()));
    return error_callable();
  }
  // The return type is converted before the parameters are looked at, so errors in it are reported
  // even when the parameter list is then rejected.
  Type ret;
  // `...` is caught before conversion because it has a meaning only in the parameter position. The
  // error type takes the return slot and the parameters are still processed.
  if (args[1].is<py::ExprEllipsisLiteral>()) {
    ret = error(s, errors, args[1].range(), ErrorKind::InvalidAnnotation,
                "`...` is not a valid return type");
  } else {
    ret = expr_untype(s, args[1], TypeFormContext::nested(TypeFormContextKind::CallableReturn, ctx),
                      errors);
  }
  const py::Expr &params = args[0];
  if (params.is<py::ExprEllipsisLiteral>()) {
    return heap.mk_type_of(heap.mk_callable_ellipsis(std::move(ret)));
  }
  if (const auto *list = params.dyn<py::ExprList>()) {
    std::optional<std::pair<Tuple, bool>> built = check_args_and_construct_tuple(
        s, std::span<const py::Expr>(list->elts.begin(), list->elts.size()),
        TypeFormContext::plain(), errors);
    if (!built) return error_callable();
    // Any unpacking turns the whole list into a single `*args` parameter typed by the unpacked
    // tuple. `Callable[[int, *Ts], R]` becomes a callable taking `*args: *tuple[int, *Ts]`, which
    // keeps the fixed and variadic parts in order.
    if (built->second) {
      std::vector<Param> ps;
      ps.push_back(Param::varargs(std::nullopt, heap.mk_unpack(tuple_type(built->first))));
      return heap.mk_type_of(heap.mk_callable_from_vec(std::move(ps), std::move(ret)));
    }
    // Without unpacking, the only shape that is not concrete is the unbounded one from `[int,
    // ...]`, which is not a valid parameter list.
    if (!built->first.is_concrete()) {
      (void)error(s, errors, range, ErrorKind::BadSpecialization,
                  "Unrecognized callable type form");
      return error_callable();
    }
    std::vector<Param> ps;
    // The list gives types but no names, so each parameter is positional-only and required. An
    // empty list `[]` makes a callable with no parameters.
    for (const Type &t : built->first.elements()) {
      ps.push_back(Param::pos_only(std::nullopt, t, Required()));
    }
    return heap.mk_type_of(heap.mk_callable_from_vec(std::move(ps), std::move(ret)));
  }
  // The one subscripted form allowed here is `Concatenate[...]`. It is recognised by the converted
  // type and not by its spelling, so an alias or a qualified name for it works too.
  if (params.is<py::ExprSubscript>()) {
    Type p = expr_untype(s, params, type_arg, errors);
    if (const auto *c = p.get_if<TypeKind::Concatenate>()) {
      return heap.mk_type_of(
          heap.mk_callable_concatenate(c->prefix, c->param_spec, std::move(ret)));
    }
    (void)error(s, errors, params.range(), ErrorKind::BadSpecialization,
                fmt::format("Callable types can only have `Concatenate` in this position, got "
                            "`{}`",
                            display_string(p)));
    return error_callable();
  }
  if (params.is<py::ExprName>() || params.is<py::ExprAttribute>()) {
    Type p = expr_untype(s, params, type_arg, errors);
    // Has to come before the next test, because `is_param_spec_like` is also true for `...`. A
    // name that resolves to `...` then gives the same callable as a literal `...`.
    if (p.is(TypeKind::Ellipsis)) return heap.mk_type_of(heap.mk_callable_ellipsis(ret));
    if (is_param_spec_like(p)) {
      return heap.mk_type_of(heap.mk_callable_param_spec(std::move(p), std::move(ret)));
    }
    // A name that already came out as the error `Any` gets no further message about not being a
    // `ParamSpec`.
    if (p.is_any() && p.any_style() == AnyStyle::Error) return error_callable();
    (void)error(s, errors, params.range(), ErrorKind::BadSpecialization,
                fmt::format("Callable types can only have `ParamSpec` in this position, got `{}`",
                            display_string(p)));
    return error_callable();
  }
  (void)error(s, errors, params.range(), ErrorKind::InvalidSyntax, "Invalid `Callable` type");
  return error_callable();
}

// `Literal[...]`: the union of its literal members.
static Type apply_literal_form(AnswersSolver &s, const py::Expr &index,
                               std::span<const py::Expr> args, py::TextRange range,
                               const TypeFormContext &ctx, error::ErrorCollector &errors) {
  const TypeHeap &heap = s.solver().heap();
  const TypeFormContext type_arg = TypeFormContext::type_argument(ctx);
  // Parentheses are reported, but the members are still read, so `Literal[(1, 2)]` gives an error
  // and also the union of `1` and `2`.
  if (const auto *tuple = index.dyn<py::ExprTuple>(); tuple && tuple->parenthesized) {
    errors.builder(range, ErrorKind::InvalidLiteral, "`Literal` arguments cannot be parenthesized")
        .emit();
  }
  std::vector<Type> members;
  members.reserve(args.size());
  // The error's type is used as the member, so one bad argument does not discard the valid ones
  // around it.
  auto invalid = [&](const py::Expr &arg) {
    return error(s, errors, arg.range(), ErrorKind::InvalidLiteral, "Invalid literal expression");
  };
  // Returns `nullopt` for anything but an integer token, floats and complex numbers included. The
  // value is read from `big_int` when that is non-empty and from `int_value` otherwise.
  auto int_literal = [&](const py::Expr &arg, bool negate) -> std::optional<Type> {
    const auto *num = arg.dyn<py::ExprNumberLiteral>();
    if (num == nullptr || num->value.kind != py::NumberKind::Int) return std::nullopt;
    LitInt v = num->value.big_int.empty() ? LitInt::from_ast(num->value.int_value)
                                          : LitInt::from_ast(num->value.big_int);
    return Lit::int_(negate ? v.negate() : std::move(v)).to_explicit_type();
  };
  for (const py::Expr &arg : args) {
    if (auto lit = int_literal(arg, false)) {
      members.push_back(std::move(*lit));
    } else if (const auto *un = arg.dyn<py::ExprUnaryOp>();
               un && (un->op == py::UnaryOp::USub || un->op == py::UnaryOp::UAdd)) {
      // The sign belongs to a unary node around the number, so the operand is read and negated
      // only for `-`: `-3` gives -3 and `+3` gives 3. For `-x`, `-1.5` or `--3` the operand is not
      // an integer token and the argument is invalid.
      std::optional<Type> v = int_literal(un->operand, un->op == py::UnaryOp::USub);
      members.push_back(v ? std::move(*v) : invalid(arg));
    } else if (const auto *str = arg.dyn<py::ExprStringLiteral>()) {
      // Text over the size limit is widened instead of being kept in the type: a string becomes
      // `LiteralString`, and bytes, handled below, become plain `bytes`. A value of exactly
      // `kMaxLiteralBytes` is still kept.
      if (str->to_str().size() > kMaxLiteralBytes) {
        members.push_back(Type::literal_string(LitStyle::Explicit));
      } else {
        members.push_back(Lit::str(std::string(str->to_str())).to_explicit_type());
      }
    } else if (const auto *b = arg.dyn<py::ExprBytesLiteral>()) {
      if (b->bytes().size() > kMaxLiteralBytes) {
        members.push_back(s.stdlib().bytes().to_type());
      } else {
        members.push_back(Lit::bytes(std::string(b->bytes())).to_explicit_type());
      }
    } else if (const auto *bl = arg.dyn<py::ExprBooleanLiteral>()) {
      members.push_back(Lit::bool_(bl->value).to_explicit_type());
    } else if (arg.is<py::ExprNoneLiteral>()) {
      members.push_back(Type::none());
    } else if (const auto *attr = arg.dyn<py::ExprAttribute>()) {
      // Walks down the attribute chain to its root, which has to be a plain name. `mod.Color.RED`
      // qualifies, while `make().RED` is refused before anything in it is inferred.
      const py::Expr *innermost = &attr->value;
      while (const auto *a = innermost->dyn<py::ExprAttribute>()) innermost = &a->value;
      if (!innermost->is<py::ExprName>()) {
        members.push_back(invalid(arg));
        continue;
      }
      Type owner = expr_infer(s, attr->value, errors);
      // An owner that is already the error `Any` becomes the member as it is, without an added
      // complaint about the enum member.
      if (owner.is_any() && owner.any_style() == AnyStyle::Error) {
        members.push_back(std::move(owner));
        continue;
      }
      std::optional<Type> member;
      if (owner.is(TypeKind::ClassDef)) {
        // The full attribute is inferred into a throwaway collector, so a missing attribute yields
        // only the enum message below and not an attribute error as well.
        error::ErrorCollector scratch(s.module(), error::ErrorStyle::Never);
        Type got = expr_infer(s, arg, scratch);
        // Being an attribute of a class is not enough: the inferred type must be an enum literal.
        // A class constant whose type is the integer literal `1` is therefore rejected.
        if (const auto *l = got.get_if<TypeKind::Literal>(); l && l->value.is_enum()) {
          member = Lit(l->value).to_explicit_type();
        }
      }
      if (member) {
        members.push_back(std::move(*member));
      } else {
        members.push_back(
            error(s, errors, arg.range(), ErrorKind::InvalidLiteral,
                  fmt::format("`{}.{}` is not a valid enum member",
                              s.module().code_at(attr->value.range()), attr->attr.id.view())));
      }
    } else if (arg.is<py::ExprSubscript>()) {
      // A nested subscript such as `Literal[Literal[1, 2], 3]` is evaluated as a value, so each
      // part is expected to look like `type[...]` and is unwrapped before it joins the members.
      Type v = type_form_value(s, arg, ctx, errors);
      std::vector<Type> parts = into_unions(std::move(v));
      for (Type &p : parts) {
        // A nested `Literal[...]` of several values is one type of their union.
        if (p.is(TypeKind::Type) && is_literal_like(p.wrapped())) {
          members.push_back(p.wrapped());
        } else if (p.is_any() && p.any_style() == AnyStyle::Error) {
          members.push_back(std::move(p));
        } else {
          members.push_back(invalid(arg));
        }
      }
    } else if (arg.is<py::ExprName>()) {
      // A bare name is allowed when it stands for literal types, for example an alias of
      // `Literal["a", "b"]`. A name for `int` is reported with the type it resolved to.
      Type t = expr_untype(s, arg, type_arg, errors);
      if (is_literal_like(t)) {
        members.push_back(std::move(t));
      } else {
        members.push_back(
            error(s, errors, arg.range(), ErrorKind::InvalidLiteral,
                  fmt::format("Invalid type inside literal, `{}`", display_string(t))));
      }
    } else {
      members.push_back(invalid(arg));
    }
  }
  // All members go through the solver's union operation, so the form denotes one type whether
  // there is a single member or several.
  return heap.mk_type_of(s.solver().unions(std::move(members), &s.queries()));
}

Type apply_special_form(AnswersSolver &s, SpecialForm form, const py::Expr &index,
                        py::TextRange range, const TypeFormContext &ctx,
                        error::ErrorCollector &errors) {
  const TypeHeap &heap = s.solver().heap();
  const std::span<const py::Expr> args = subscript_args(index);
  const std::string_view form_name = special_form_name(form);
  const TypeFormContext type_arg = TypeFormContext::type_argument(ctx);
  // The members of `Union[...]` and `Optional[...]` are types, as the operands of `X | Y` are:
  // no `...`, parameter list or unpacked form, which a class's type arguments may be.
  const TypeFormContext union_member =
      TypeFormContext::nested(TypeFormContextKind::UnionOperand, ctx);
  // Shared by the cases that take exactly one argument. It reads the form name and count from the
  // enclosing call and returns the error type directly, without a `type[...]` around it.
  auto count_error = [&]() {
    return error(s, errors, range, ErrorKind::BadSpecialization,
                 fmt::format("Expected 1 type argument for `{}`, got {}", form_name, args.size()));
  };

  switch (form) {
  case SpecialForm::Annotated: {
    if (args.size() < 2) {
      return error(s, errors, range, ErrorKind::BadSpecialization,
                   "`Annotated` needs at least one piece of metadata in addition to the type");
    }
    Type inner = expr_untype(s, args[0], type_arg, errors);
    std::vector<Type> metadata;
    metadata.reserve(args.size() - 1);
    // Metadata may be any expression, so problems found while inferring it go to a collector that
    // is dropped. Errors in the first argument, the actual type, still reach the caller's
    // collector.
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    for (size_t i = 1; i < args.size(); ++i) metadata.push_back(expr_infer(s, args[i], dropped));
    return Type::make<TypeKind::Annotated>(Annotated{std::move(inner), std::move(metadata)});
  }
  case SpecialForm::Callable:
    return apply_callable_form(s, args, range, ctx, errors);
  case SpecialForm::Concatenate: {
    if (args.size() < 2) {
      return error(
          s, errors, range, ErrorKind::BadSpecialization,
          fmt::format("Expected at least 2 arguments for `Concatenate`, got {}", args.size()));
    }
    std::vector<PrefixParam> prefix;
    const TypeFormContext param_ctx =
        TypeFormContext::nested(TypeFormContextKind::CallableParameter, ctx);
    // Stops one short of the end, since the last argument is the parameter-list tail.
    // `Concatenate[int, str, P]` has the prefix `int, str` and the tail `P`. The size check above
    // guarantees at least one prefix entry.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      prefix.push_back(PrefixParam::pos_only(
          std::nullopt, expr_untype(s, args[i], param_ctx, errors), Required()));
    }
    Type tail = expr_untype(s, args.back(), type_arg, errors);
    // A wrong tail is reported but the `Concatenate` is still built around it, so a surrounding
    // `Callable` finds the kind it expects and does not add its own error.
    if (!is_param_spec_like(tail)) {
      errors
          .builder(range, ErrorKind::BadSpecialization,
                   fmt::format("Expected a `ParamSpec` for the second argument of `Concatenate`, "
                               "got {}",
                               display_string(tail)))
          .emit();
    }
    return heap.mk_type_of(
        Type::make<TypeKind::Concatenate>(Concatenate{std::move(prefix), std::move(tail)}));
  }
  case SpecialForm::Literal:
    return apply_literal_form(s, index, args, range, ctx, errors);
  case SpecialForm::Optional:
    if (args.size() != 1) return count_error();
    return heap.mk_type_of(optional(expr_untype(s, args[0], union_member, errors)));
  case SpecialForm::Type:
    if (args.size() != 1) return count_error();
    // The two wrappers have different roles: the inner `type[X]` is what the annotation means, and
    // the outer one marks the expression as a type used as a value.
    return heap.mk_type_of(heap.mk_type_of(expr_untype(
        s, args[0], TypeFormContext::nested(TypeFormContextKind::TypeOfArgument, ctx), errors)));
  case SpecialForm::TypeForm:
    if (args.size() != 1) return count_error();
    return heap.mk_type_of(heap.mk_typeform(expr_untype(s, args[0], type_arg, errors)));
  case SpecialForm::TypeGuard:
  case SpecialForm::TypeIs: {
    if (args.size() != 1) return count_error();
    // `TypeGuard` and `TypeIs` read their argument in the same context and differ only in the type
    // built from it.
    Type x = expr_untype(
        s, args[0], TypeFormContext::nested(TypeFormContextKind::TypeGuardArgument, ctx), errors);
    return heap.mk_type_of(form == SpecialForm::TypeGuard ? heap.mk_type_guard(std::move(x))
                                                          : heap.mk_type_is(std::move(x)));
  }
  case SpecialForm::Tuple: {
    std::span<const py::Expr> targs = args;
    // `Tuple[()]` is the empty tuple.
    if (const auto *t = index.dyn<py::ExprTuple>(); t && t->elts.empty()) targs = {};
    std::optional<std::pair<Tuple, bool>> built =
        check_args_and_construct_tuple(s, targs, ctx, errors);
    // After a reported error the form still denotes a tuple, of unknown length with error
    // elements, in the same way that a malformed `Callable` remains a callable.
    if (!built) return heap.mk_type_of(unbounded_tuple(Type::any_error()));
    return heap.mk_type_of(tuple_type(std::move(built->first)));
  }
  case SpecialForm::Union: {
    std::vector<Type> members;
    members.reserve(args.size());
    // There is no count check, so `Union[int]` is accepted and passes its one member through the
    // same union operation.
    for (const py::Expr &arg : args) members.push_back(expr_untype(s, arg, union_member, errors));
    return heap.mk_type_of(s.solver().unions(std::move(members), &s.queries()));
  }
  case SpecialForm::Unpack: {
    if (args.size() != 1) {
      return error(s, errors, range, ErrorKind::BadSpecialization,
                   fmt::format("Expected 1 type argument for `Unpack`, got {}", args.size()));
    }
    Type x = expr_untype(s, args[0], type_arg, errors);
    // Checked after conversion, so both `Unpack[*Ts]` and `Unpack[Unpack[Ts]]` are caught. The
    // error points at the argument and not at the whole form.
    if (x.is(TypeKind::Unpack)) {
      return error(s, errors, args[0].range(), ErrorKind::BadUnpacking,
                   "`Unpack` cannot be applied to an unpacked argument");
    }
    return heap.mk_type_of(heap.mk_unpack(std::move(x)));
  }
  // These forms are refused by this path whatever their arguments are, and the arguments are not
  // evaluated. The group below is refused with another message, because those names take no
  // subscript.
  case SpecialForm::ClassVar:
  case SpecialForm::Final:
  case SpecialForm::Generic:
  case SpecialForm::NotRequired:
  case SpecialForm::Protocol:
  case SpecialForm::ReadOnly:
  case SpecialForm::Required:
    return error(s, errors, range, ErrorKind::InvalidAnnotation,
                 fmt::format("`{}` is not allowed in this context", form_name));
  case SpecialForm::LiteralString:
  case SpecialForm::Never:
  case SpecialForm::NoReturn:
  case SpecialForm::SelfType:
  case SpecialForm::TypeAlias:
  case SpecialForm::TypedDict:
    return error(s, errors, range, ErrorKind::InvalidAnnotation,
                 fmt::format("`{}` may not be subscripted", form_name));
  }
  return Type::any_error();
}

Type class_subscript_infer(AnswersSolver &s, const Class &cls, const py::ExprSubscript &sub,
                           const TypeFormContext &ctx, error::ErrorCollector &errors) {
  return class_subscript_infer(s, cls, sub.slice, sub.range, ctx, errors);
}

// A class object's `__class_getitem__` or metaclass `__getitem__` (`method`, looked up as
// `name`) called with the index, which is inferred against the parameter as an argument is.
static Type call_with_index(AnswersSolver &s, const Type &method, const Name &name,
                            const py::Expr &index, py::TextRange range,
                            error::ErrorCollector &errors) {
  const CallArg arg = CallArg::arg(CallValue::of_expr(index));
  return call_with_args(s, method, &name, range, std::nullopt, std::span<const CallArg>(&arg, 1),
                        {}, std::nullopt, errors);
}

// Decides what subscripting a class object means. The special cases come first, then the runtime
// hooks for a class without type parameters, and last ordinary specialization. The order matters
// because each earlier step returns without parsing the arguments as type arguments.
Type class_subscript_infer(AnswersSolver &s, const Class &cls, const py::Expr &index,
                           py::TextRange range, const TypeFormContext &ctx,
                           error::ErrorCollector &errors) {
  const TypeHeap &heap = s.solver().heap();
  const std::span<const py::Expr> args = subscript_args(index);
  const std::string_view module_name = cls.module_name().as_str();
  // The dot in the prefix test limits the match to the module and its submodules; another module
  // whose name merely begins with the same letters does not match.
  if (cls.name().view() == "ProxyMethod" &&
      (module_name == "dimkits" || module_name.starts_with("dimkits."))) {
    return proxy_method_subscript_infer(s, cls, args, range, errors);
  }
  // A frame class subscripted with a schema class declares the frame's columns.
  if (std::optional<Type> frame = polars_frame_class_subscript(s, cls, args)) {
    return heap.mk_type_of(std::move(*frame));
  }
  Arc<TParams> tparams = class_tparams(s, cls);
  // Only a class with no type parameters is tried against `__class_getitem__` and `__getitem__`.
  // For a generic class the subscript supplies type arguments, so its hooks are not consulted.
  if (tparams->empty()) {
    const Type cls_obj = cls.to_type();
    // For a `NewType` class, or one that extends `Any`, the hook lookup is skipped and control
    // goes on to specialization. An `Any` base could answer any attribute name, so a hit there
    // would prove nothing.
    const bool opaque = s.queries().get_metadata_for_class(cls)->is_new_type ||
                        s.queries().extends_any(ClassType(cls, TArgs()));
    if (!opaque) {
      // The first lookup is a trial with its own collector, because a class without
      // `__class_getitem__` is no error at this stage. Only if it succeeds is the lookup repeated
      // with the real collector and the method called.
      error::ErrorCollector probe(s.module(), error::ErrorStyle::Delayed);
      static const Name kClassGetItem("__class_getitem__");
      Type found = type_of_attr_get(s, cls_obj, kClassGetItem, range, probe);
      // A lookup that failed gives the error `Any`; a `__class_getitem__` declared `Any`, or
      // one a metaclass `__getattr__` answers with `Any`, is still called.
      const bool failed = found.is_any() && found.any_style() == AnyStyle::Error;
      if (probe.is_empty() && !failed) {
        Type attr = type_of_attr_get(s, cls_obj, kClassGetItem, range, errors);
        return call_with_index(s, attr, kClassGetItem, index, range, errors);
      }
      static const Name kGetItem("__getitem__");
      error::ErrorCollector dunder_probe(s.module(), error::ErrorStyle::Never);
      // The second choice is `__getitem__` looked up as a magic method of the class object, as a
      // metaclass would define it. This lookup's errors are discarded, and no result means falling
      // through to specialization.
      if (std::optional<Type> method =
              type_of_magic_dunder_attr(s, cls_obj, kGetItem, range, dunder_probe)) {
        return call_with_index(s, *method, kGetItem, index, range, errors);
      }
    }
  }
  // Reached by generic classes and by classes with no usable hook. In the latter case `tparams` is
  // empty, and the arguments are still converted so that errors inside them are reported.
  std::vector<Type> targs = parse_type_args_for_tparams_with_fallback(
      s, args, *tparams, TypeFormContext::type_argument(ctx), errors);
  return heap.mk_type_of(specialize(s, cls, std::move(targs), range, errors));
}

// The single argument is read as a string literal and not as a type, so a string here is kept as
// literal text and is not resolved as a forward reference.
Type proxy_method_subscript_infer(AnswersSolver &s, const Class &cls,
                                  std::span<const py::Expr> args, py::TextRange range,
                                  error::ErrorCollector &errors) {
  Type target;
  if (args.size() == 1) {
    const auto *str = args[0].dyn<py::ExprStringLiteral>();
    if (str != nullptr && str->to_str().size() <= kMaxLiteralBytes) {
      target = Lit::str(std::string(str->to_str())).to_explicit_type();
    } else {
      target = error(s, errors, args[0].range(), ErrorKind::InvalidAnnotation,
                     "`ProxyMethod` target must be a string literal");
    }
  } else {
    target = error(s, errors, range, ErrorKind::InvalidAnnotation,
                   "`ProxyMethod` requires exactly one string literal target");
  }
  // Exactly one type argument is passed on every path. After a bad target it is the error type, so
  // the class is specialized with the same count as in the valid case.
  std::vector<Type> targs;
  targs.push_back(std::move(target));
  return s.solver().heap().mk_type_of(specialize(s, cls, std::move(targs), range, errors));
}

// Converts the arguments in source order, giving one output per argument. It does not check the
// count against `tparams`; the parameters only select a special reading for some arguments.
std::vector<Type> parse_type_args_for_tparams_with_fallback(AnswersSolver &s,
                                                            std::span<const py::Expr> args,
                                                            const TParams &tparams,
                                                            const TypeFormContext &ctx,
                                                            error::ErrorCollector &errors) {
  // With tensor shapes on, an argument at an integer variable is one dimension and a list
  // display at a variable bounded by a shape is that shape. Arguments pair with parameters by
  // position, around the first variadic parameter: those before it and the last ones after it
  // pair with the parameters on their side, the ones in between with the variadic parameter.
  // Plain conversion otherwise.
  const bool shapes = tensor_shapes_enabled(s);
  std::optional<size_t> variadic;
  for (size_t k = 0; k < tparams.size() && !variadic; ++k) {
    if (tparams[k].kind == QuantifiedKind::TypeVarTuple) variadic = k;
  }
  // Finds the parameter an argument lines up with, or null for plain conversion. It expects `j <
  // args.size()`, which keeps the subtractions from wrapping.
  auto paired_param = [&](size_t j) -> const Quantified * {
    if (!shapes) return nullptr;
    if (!variadic) return j < tparams.size() ? &tparams[j] : nullptr;
    if (j < *variadic) return &tparams[j];
    const size_t after = tparams.size() - *variadic - 1;
    // Counts from the end for parameters after the variadic one. With `[T, *Ts, U]` and four
    // arguments, `after` is 1: argument 0 pairs with `T`, 1 and 2 with `Ts`, and 3 has one left,
    // so it takes index 3 - 1 = 2, which is `U`.
    if (args.size() - j <= after) return &tparams[tparams.size() - (args.size() - j)];
    return &tparams[*variadic];
  };
  std::vector<Type> out;
  out.reserve(args.size());
  for (size_t j = 0; j < args.size(); ++j) {
    const py::Expr &arg = args[j];
    const Quantified *param = paired_param(j);
    // A starred argument is not a single dimension, so it skips this reading and takes the plain
    // conversion at the end of the loop.
    if (param != nullptr && param->kind == QuantifiedKind::IntVar && !arg.is<py::ExprStarred>()) {
      out.push_back(parse_int_var_argument(s, arg, ctx, errors));
      continue;
    }
    const auto *list = arg.dyn<py::ExprList>();
    if (param != nullptr && list != nullptr && param->kind == QuantifiedKind::TypeVar &&
        param->restriction.kind() == Restriction::Kind::Bound) {
      const Type &bound = param->restriction.bound_type();
      // The bound counts as a shape if it is an `IntTuple` or an unbounded tuple of `int`, such as
      // `tuple[int, ...]`. A fixed-length bound like `tuple[int, int]` does not, and a list
      // display there is converted as an ordinary type argument.
      const auto *tu = bound.get_if<TypeKind::Tuple>();
      const auto *elt = tu != nullptr && tu->is_unbounded()
                            ? tu->element().get_if<TypeKind::ClassType>()
                            : nullptr;
      if (bound.is(TypeKind::IntTuple) ||
          (elt != nullptr && elt->has_known_class(KnownClass::Builtins_int))) {
        std::optional<IntTuple> shape = parse_int_tuple_shape_args(
            s, std::span<const py::Expr>(list->elts.begin(), list->elts.size()), ctx, errors);
        // A shape that fails to parse still fills its slot with the error `Any`, so the arguments
        // after it keep their positions.
        out.push_back(shape ? s.solver().heap().mk_int_tuple(std::move(*shape))
                            : Type::any_error());
        continue;
      }
    }
    out.push_back(expr_untype(s, arg, ctx, errors));
  }
  return out;
}

// Applies explicit type arguments to a generic form: they are first matched to the type
// parameters, with bounds checked, and then substituted into the body.
Type specialize_forall(AnswersSolver &s, ForallType forall, std::vector<Type> targs,
                       py::TextRange range, error::ErrorCollector &errors) {
  SolvingContextQueries cx(s);
  // The name and the type parameters have to be read before `forall` is moved into the
  // substitution below.
  const Name name = forall.body.name();
  TArgs matched = create_targs(name.view(), forall.tparams, std::move(targs), range,
                               /*check_bounds=*/true, cx, errors);
  Type out = forall_apply_targs(std::move(forall), matched);
  // An alias that holds its own value also records the arguments it was applied to; one that is
  // only a reference is left unchanged. `matched` can be moved here because the substitution has
  // already used it.
  if (out.is(TypeKind::TypeAlias) && !out.get<TypeKind::TypeAlias>().is_ref()) {
    *out.get_mut<TypeKind::TypeAlias>().value_mut().targs = std::move(matched);
  }
  return out;
}

} // namespace torvane::alt
