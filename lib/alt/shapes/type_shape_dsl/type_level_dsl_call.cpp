// Calls of shape functions written in type expressions (`-> Tensor[reshape(S, N)]`): the call
// is checked against the function's parameter domains and kept as a pending call type, which
// is evaluated when the type crosses a call boundary.

#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/shapes/type_shape_dsl/type_level_dsl.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/shapes/shape_index.h"
#include "lib/alt/shapes/type_shape_dsl/type_level_dsl_eval.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/shapes/dimkit_ops.h"
#include "types/type_ops.h"
#include "types/type_records.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::alt {

namespace {

// The restriction of a type parameter of kind `TypeVar`; none for the other kinds. A legacy
// type variable read inside the call is not the function's parameter (the call's arguments are
// not bound as type parameters), so it has no restriction here either.
const Restriction *type_var_restriction(Type &&) = delete;
const Restriction *type_var_restriction(const Type &t) {
  const Quantified *q = t.get_if<TypeKind::Quantified>();
  if (q != nullptr) return q->kind == QuantifiedKind::TypeVar ? &q->restriction : nullptr;
  const TypeVarInner *legacy = t.get_if<TypeKind::TypeVar>();
  return legacy != nullptr && legacy->kind == QuantifiedKind::TypeVar ? &legacy->restriction
                                                                      : nullptr;
}

const Type *restriction_bound(Type &&) = delete;
const Type *restriction_bound(const Type &t) {
  const Restriction *r = type_var_restriction(t);
  if (r == nullptr || r->kind() != Restriction::Kind::Bound) return nullptr;
  return &r->bound_type();
}

bool is_pending_of(const Type &t, TypeShapeDslDomain d) {
  const TypeLevelDslCall *c = t.get_if<TypeKind::TypeLevelDslCall>();
  return c != nullptr && c->result_domain() == d;
}

// The context the arguments of the type-level call being read are read in.
thread_local const TypeFormContext *t_argument_context = nullptr;

bool is_gradual_dimension(const Type &t) {
  const Int *i = t.get_if<TypeKind::Int>();
  return i != nullptr && i->is_gradual_leaf();
}

// A dimension: a pending call with an `Int` result, any dimension, `Any`, or a type variable
// bounded by the plain `Int` (a bound of a particular dimension is no dimension parameter).
bool accepts_int(const Type &t) {
  if (is_pending_of(t, TypeShapeDslDomain::Int) || t.is(TypeKind::Int) || t.is_any()) return true;
  const Type *b = restriction_bound(t);
  return b != nullptr && is_gradual_dimension(*b);
}

// Whether `t` is a type variable constrained to a non-empty list of types that each pass `fits`.
template <typename Fits> bool constrained_to(const Type &t, Fits fits) {
  const Restriction *r = type_var_restriction(t);
  if (r == nullptr || r->kind() != Restriction::Kind::Constraints) return false;
  const auto &cs = r->constraint_list();
  return !cs.empty() && std::all_of(cs.begin(), cs.end(), fits);
}

bool accepts_int_tuple(const Type &t) {
  if (is_pending_of(t, TypeShapeDslDomain::IntTuple) || t.is(TypeKind::IntTuple) || t.is_any()) {
    return true;
  }
  if (const Type *b = restriction_bound(t)) return b->is(TypeKind::IntTuple);
  return constrained_to(t, [](const Type &c) { return c.is(TypeKind::IntTuple); });
}

bool accepts_int_tuples(const Type &t) {
  if (is_pending_of(t, TypeShapeDslDomain::IntTuples) || shape_ops::is_int_tuples_type(t) ||
      t.is_any()) {
    return true;
  }
  if (const Type *b = restriction_bound(t)) return shape_ops::is_int_tuples_type(*b);
  return constrained_to(t, [](const Type &c) { return shape_ops::is_int_tuples_type(c); });
}

bool is_named_ints_argument(const Type &t) {
  if (t.is(TypeKind::NamedInts) || t.is_any()) return true;
  const Restriction *r = type_var_restriction(t);
  return r != nullptr && r->kind() == Restriction::Kind::Dimkit &&
         r->dimkit_restriction().kind == DimkitRestriction::Kind::NamedInts;
}

// A Flag domain that admits strings also takes an instance of `str` or of a subclass of it,
// alone or as every member of a union.
bool accepts_string_instance(AnswersSolver &s, const Type &t, const FlagDomain &d) {
  auto member = [&](const Type &m) {
    if (flag_domain_accepts(d, m)) return true;
    const ClassType *ct = m.get_if<TypeKind::ClassType>();
    if (ct == nullptr) ct = m.get_if<TypeKind::SelfType>();
    if (ct == nullptr) return false;
    const Class &str = s.stdlib().str().cls();
    return ct->cls() == str || s.queries().has_superclass(ct->cls(), str);
  };
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    return std::all_of(u->members.begin(), u->members.end(), member);
  }
  return member(t);
}

bool accepts(AnswersSolver &s, const Type &t, const TypeShapeDslInputDomain &d) {
  switch (d.kind) {
  case TypeShapeDslInputDomain::Kind::Value:
    switch (d.value) {
    case TypeShapeDslDomain::Int:
      return accepts_int(t);
    case TypeShapeDslDomain::IntTuple:
      return accepts_int_tuple(t);
    case TypeShapeDslDomain::IntTuples:
      return accepts_int_tuples(t);
    }
    return false;
  case TypeShapeDslInputDomain::Kind::OptionalInt: {
    if (t.is_none()) return true;
    // `Int | None` with the plain `Int`: a union holding a particular dimension is neither a
    // value nor `None` to the evaluator.
    auto optional_int = [](const Type &x) {
      const Union *u = x.get_if<TypeKind::Union>();
      if (u == nullptr || u->members.size() != 2) return false;
      const Type &a = u->members[0];
      const Type &b = u->members[1];
      return (a.is_none() && is_gradual_dimension(b)) || (b.is_none() && is_gradual_dimension(a));
    };
    if (optional_int(t)) return true;
    // A type variable bounded by `Int | None`.
    if (const Type *b = restriction_bound(t); b != nullptr && optional_int(*b)) return true;
    return accepts_int(t);
  }
  case TypeShapeDslInputDomain::Kind::Flag:
    if (flag_domain_accepts(d.flag, t)) return true;
    if (t.is_any() && t.any_style() == AnyStyle::Error) return false;
    return d.flag.string && accepts_string_instance(s, t, d.flag);
  case TypeShapeDslInputDomain::Kind::NamedInts:
    return is_named_ints_argument(t);
  }
  return false;
}

bool is_dimension_syntax(const py::Expr &e) {
  if (e.is<py::ExprNumberLiteral>()) return true;
  if (const auto *u = e.dyn<py::ExprUnaryOp>()) {
    return u->op == py::UnaryOp::USub || u->op == py::UnaryOp::UAdd;
  }
  if (const auto *b = e.dyn<py::ExprBinOp>()) return b->op != py::Operator::BitOr;
  return false;
}

// The context the arguments of a type-level call are read in, for the time of the reading.
class ArgumentContext {
public:
  explicit ArgumentContext(const TypeFormContext &ctx)
      : ctx_(TypeFormContext::type_argument(ctx)), previous_(t_argument_context) {
    t_argument_context = &ctx_;
  }
  ~ArgumentContext() { t_argument_context = previous_; }
  ArgumentContext(const ArgumentContext &) = delete;
  ArgumentContext &operator=(const ArgumentContext &) = delete;
  const TypeFormContext &get() const { return ctx_; }

private:
  TypeFormContext ctx_;
  const TypeFormContext *previous_;
};

// `index_shape(shape, index)` of the companion package: a shape and an index, both read as
// types; the call is kept pending like a user function's.
Type parse_index_shape_call(AnswersSolver &s, const py::ExprCall &call, const TypeFormContext &ctx,
                            error::ErrorCollector &errors) {
  auto report = [&](py::TextRange at, std::string message) {
    errors.add(at, ErrorKind::InvalidAnnotation, std::move(message));
    return Type::any_error();
  };
  if (!call.arguments.keywords.empty()) {
    return report(call.range, "`index_shape` does not accept keyword arguments");
  }
  for (const py::Expr &a : call.arguments.args) {
    if (a.is<py::ExprStarred>()) {
      return report(a.range(), "`index_shape` does not accept starred arguments");
    }
  }
  const auto &args = call.arguments.args;
  if (args.size() != 2) {
    return report(call.range,
                  fmt::format("Expected 2 arguments for `index_shape`, got {}", args.size()));
  }
  const ArgumentContext arg_ctx(ctx);
  Type shape = expr_untype(s, args[0], arg_ctx.get(), errors);
  if (shape.is_any() && shape.any_style() == AnyStyle::Error) return shape;
  Type index = expr_untype(s, args[1], arg_ctx.get(), errors);
  if (index.is_any() && index.any_style() == AnyStyle::Error) return index;
  bool ok = true;
  if (!accepts_int_tuple(shape)) {
    report(args[0].range(),
           fmt::format("Expected an `IntTuple` first argument to `index_shape`, got `{}`",
                       display_string(s.solver().for_display(shape))));
    ok = false;
  }
  if (shapes::lower_index_type_in_position(index, false).kind ==
      shapes::IndexTypeLowering::Kind::Invalid) {
    report(args[1].range(),
           fmt::format("Expected an `Index` second argument to `index_shape`, got `{}`",
                       display_string(s.solver().for_display(index))));
    ok = false;
  }
  if (!ok) return Type::any_error();
  // Calls of `index_shape` are forced with this evaluator.
  install_type_level_dsl_evaluator();
  return TypeLevelDslCall::index_shape(std::move(shape), std::move(index)).to_type();
}

} // namespace

bool is_type_level_dsl_callee(AnswersSolver &s, const py::ExprCall &call) {
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  const Type callee = expr_infer(s, call.func, dropped);
  const FuncMetadata *md = toplevel_func_metadata(callee);
  if (md == nullptr) return false;
  return md->kind.resolved_shape_function() != nullptr ||
         (md->kind.kind() == FunctionKind::Kind::Def && md->kind.def_id() &&
          md->kind.def_id()->has_toplevel_qname("dimkits", "index_shape"));
}

Type type_level_dsl_call_in_type(AnswersSolver &s, const py::ExprCall &call,
                                 const TypeFormContext &ctx, error::ErrorCollector &errors) {
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  const Type callee = expr_infer(s, call.func, dropped);
  return parse_type_level_dsl_call(s, call, callee, ctx, errors);
}

Type parse_type_level_dsl_call(AnswersSolver &s, const py::ExprCall &call, const Type &callee,
                               const TypeFormContext &ctx, error::ErrorCollector &errors) {
  auto report = [&](py::TextRange at, std::string message) {
    errors.add(at, ErrorKind::InvalidAnnotation, std::move(message));
    return Type::any_error();
  };
  const FuncMetadata *md = toplevel_func_metadata(callee);
  const bool index_shape = md != nullptr && md->kind.kind() == FunctionKind::Kind::Def &&
                           md->kind.def_id() &&
                           md->kind.def_id()->has_toplevel_qname("dimkits", "index_shape");
  const Arc<ResolvedTypeShapeDslFunction> *resolved =
      md != nullptr ? md->kind.resolved_shape_function() : nullptr;
  if ((resolved != nullptr || index_shape) && !ctx.allows_type_level_dsl_call()) {
    // Shape-function calls stand only in return annotations and mapper bodies.
    return report(call.range, invalid_annotation_call_message(s, call));
  }
  if (index_shape) return parse_index_shape_call(s, call, ctx, errors);
  if (resolved != nullptr && !ctx.allows_type_level_dsl_call()) {
    // Shape-function calls stand only in return annotations and mapper bodies.
    return report(call.range, invalid_annotation_call_message(s, call));
  }
  if (resolved == nullptr) {
    if (&ctx == t_argument_context || ctx.is(TypeFormContextKind::MapperLambdaBody) ||
        (ctx.is(TypeFormContextKind::TypeArgument) && ctx.parent != nullptr &&
         ctx.parent->is(TypeFormContextKind::MapperLambdaBody))) {
      return report(call.func.range(), fmt::format("Expected a type-level DSL function, got `{}`",
                                                   display_string(s.solver().for_display(callee))));
    }
    return report(call.range, invalid_annotation_call_message(s, call));
  }
  const ResolvedTypeShapeDslNode &root = (*resolved)->program->nodes.front();
  const std::string name(md->kind.function_name().view());
  for (const py::Keyword &k : call.arguments.keywords) {
    if (!k.arg)
      return report(k.range, fmt::format("`{}` does not accept starred keyword arguments", name));
  }
  if (!call.arguments.keywords.empty()) {
    return report(call.range, fmt::format("`{}` does not accept keyword arguments", name));
  }
  for (const py::Expr &a : call.arguments.args) {
    if (a.is<py::ExprStarred>()) {
      return report(a.range(), fmt::format("`{}` does not accept starred arguments", name));
    }
  }
  const size_t want = root.parameter_domains.size();
  const size_t got = call.arguments.args.size();
  if (got != want) {
    return report(call.range, fmt::format("Expected {} {} for `{}`, got {}", want,
                                          want == 1 ? "argument" : "arguments", name, got));
  }
  const auto &def = static_cast<const py::Stmt *>(root.definition->parsed.definition.get())
                        ->as<py::StmtFunctionDef>();
  const TypeFormContext arg_ctx = TypeFormContext::type_argument(ctx);
  // A call written directly as an argument must itself call a shape function.
  const TypeFormContext *const outer_argument = t_argument_context;
  t_argument_context = &arg_ctx;
  struct Restore {
    const TypeFormContext *previous;
    ~Restore() { t_argument_context = previous; }
  } restore{outer_argument};
  std::vector<Type> args;
  args.reserve(got);
  for (size_t i = 0; i < got; ++i) {
    const py::Expr &a = call.arguments.args[i];
    const TypeShapeDslInputDomain &d = root.parameter_domains[i];
    Type t;
    const bool dimension =
        d.kind == TypeShapeDslInputDomain::Kind::OptionalInt ||
        (d.kind == TypeShapeDslInputDomain::Kind::Value && d.value == TypeShapeDslDomain::Int);
    const std::string_view param = i < def.parameters->args.size()
                                       ? def.parameters->args[i].parameter.name.id.view()
                                       : std::string_view();
    auto raw_int_var = [&](py::TextRange at, const Type &var) {
      const std::string shown = display_string(s.solver().for_display(var));
      return report(at, fmt::format("Expected an `{}` argument for parameter `{}` (position {}) "
                                    "of `{}`; raw `IntVar` `{}` must be wrapped as `Int[{}]`",
                                    display_input_domain(d), param, i + 1, name, shown, shown));
    };
    if (d.kind == TypeShapeDslInputDomain::Kind::OptionalInt) {
      // `N | None` or `None | N` with a bare integer variable `N`; a union of two other
      // members is no optional dimension and is judged as a type below.
      if (const auto *b = a.dyn<py::ExprBinOp>(); b != nullptr && b->op == py::Operator::BitOr) {
        const py::Expr *side = b->right.is<py::ExprNoneLiteral>()  ? &b->left
                               : b->left.is<py::ExprNoneLiteral>() ? &b->right
                                                                   : nullptr;
        if (side != nullptr) {
          error::ErrorCollector quiet(s.module(), error::ErrorStyle::Never);
          DimensionParse p =
              parse_dimension_expr_with_context(s, *side, quiet, kShapeValuePosition, arg_ctx);
          if (p.status == DimensionParse::Status::DimensionVariable) {
            return raw_int_var(p.range, p.ty);
          }
        }
      }
    }
    if (dimension && !a.is<py::ExprNoneLiteral>() &&
        (!a.is<py::ExprBinOp>() || is_dimension_syntax(a))) {
      // The dimension reading first; a form that is no dimension is read as a type.
      error::ErrorCollector attempt(s.module(), errors.style());
      std::vector<Type> dims;
      DimensionParse p = parse_dimension_list_with_context(
          s, std::span<const py::Expr>(&a, 1), arg_ctx, attempt, kShapeValuePosition, true, dims);
      if (p.ok() && !dims.empty() &&
          !(dims[0].is_any() && dims[0].any_style() == AnyStyle::Error)) {
        errors.extend(std::move(attempt));
        t = std::move(dims[0]);
      } else if (p.status == DimensionParse::Status::DimensionVariable) {
        return raw_int_var(p.range, p.ty);
      } else if (p.status == DimensionParse::Status::Reported) {
        errors.extend(std::move(attempt));
        return Type::any_error();
      } else {
        error::ErrorCollector as_type(s.module(), errors.style());
        t = expr_untype(s, a, arg_ctx, as_type);
        if (t.is_any() && t.any_style() == AnyStyle::Error) {
          errors.extend(std::move(attempt));
        } else {
          errors.extend(std::move(as_type));
        }
      }
    } else if (d.kind == TypeShapeDslInputDomain::Kind::Flag &&
               (a.is<py::ExprNumberLiteral>() || a.is<py::ExprBooleanLiteral>() ||
                a.is<py::ExprStringLiteral>() ||
                (a.is<py::ExprUnaryOp>() && a.as<py::ExprUnaryOp>().op == py::UnaryOp::USub &&
                 a.as<py::ExprUnaryOp>().operand.is<py::ExprNumberLiteral>()))) {
      t = expr_infer(s, a, errors);
    } else {
      t = expr_untype(s, a, arg_ctx, errors);
    }
    if (t.is_any() && t.any_style() == AnyStyle::Error) return t;
    if (!accepts(s, t, d)) {
      const bool an = d.kind == TypeShapeDslInputDomain::Kind::Value ||
                      d.kind == TypeShapeDslInputDomain::Kind::OptionalInt;
      return report(a.range(),
                    fmt::format("Expected {} `{}` argument for parameter `{}` (position {}) of "
                                "`{}`, got `{}`",
                                an ? "an" : "a", display_input_domain(d), param, i + 1, name,
                                display_string(s.solver().for_display(t))));
    }
    args.push_back(std::move(t));
  }
  // Calls of this function are forced with this evaluator.
  install_type_level_dsl_evaluator();
  return TypeLevelDslCall::user_defined(*resolved, std::move(args)).to_type();
}

} // namespace torvane::alt
