// Operators: binary operators through their dunder methods with the runtime's reflected-operand
// order, unary operators, comparison chains, boolean operators and conditional expressions,
// and the truthiness lints of values used as conditions.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/call/overloads.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/expr_operator_calls.h"
#include "lib/alt/expr/expr_ops.h"
#include "lib/alt/expr/expr_recursion.h"
#include "lib/alt/expr/unwrap.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/types/error_context_fn.h"
#include "python_model/ast.h"
#include "types/function.h"
#include "types/function_kind.h"
#include "types/known_class.h"
#include "types/literal.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"
#include "types/typed_dict.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace torvane::alt {

namespace {

// The views refer to string literals, which live as long as the program, so a copy of the struct
// can be kept freely.
struct OperatorNames {
  std::string_view symbol;
  std::string_view dunder;
  std::string_view reflected;
};

// An operator added to the enum needs a row here: the fallback's empty dunder would make the
// `substr(2)` in `operator_methods` throw while its table is being built.
OperatorNames operator_names(py::Operator op) {
  switch (op) {
  case py::Operator::Add:
    return {"+", "__add__", "__radd__"};
  case py::Operator::Sub:
    return {"-", "__sub__", "__rsub__"};
  case py::Operator::Mult:
    return {"*", "__mul__", "__rmul__"};
  case py::Operator::MatMult:
    return {"@", "__matmul__", "__rmatmul__"};
  case py::Operator::Div:
    return {"/", "__truediv__", "__rtruediv__"};
  case py::Operator::Mod:
    return {"%", "__mod__", "__rmod__"};
  case py::Operator::Pow:
    return {"**", "__pow__", "__rpow__"};
  case py::Operator::LShift:
    return {"<<", "__lshift__", "__rlshift__"};
  case py::Operator::RShift:
    return {">>", "__rshift__", "__rrshift__"};
  case py::Operator::BitOr:
    return {"|", "__or__", "__ror__"};
  case py::Operator::BitXor:
    return {"^", "__xor__", "__rxor__"};
  case py::Operator::BitAnd:
    return {"&", "__and__", "__rand__"};
  case py::Operator::FloorDiv:
    return {"//", "__floordiv__", "__rfloordiv__"};
  }
  return {"?", "", ""};
}

struct CompareNames {
  std::string_view symbol;
  std::string_view dunder;
  std::string_view reflected;
};

// An ordering reflects to its mirror image, since `a < b` asks the same as `b > a`, while equality
// reflects to itself. Membership has a method on the container only, and identity has none, so
// their empty names must not be looked up.
CompareNames compare_names(py::CmpOp op) {
  switch (op) {
  case py::CmpOp::Eq:
    return {"==", "__eq__", "__eq__"};
  case py::CmpOp::NotEq:
    return {"!=", "__ne__", "__ne__"};
  case py::CmpOp::Lt:
    return {"<", "__lt__", "__gt__"};
  case py::CmpOp::LtE:
    return {"<=", "__le__", "__ge__"};
  case py::CmpOp::Gt:
    return {">", "__gt__", "__lt__"};
  case py::CmpOp::GtE:
    return {">=", "__ge__", "__le__"};
  case py::CmpOp::Is:
    return {"is", "", ""};
  case py::CmpOp::IsNot:
    return {"is not", "", ""};
  case py::CmpOp::In:
    return {"in", "__contains__", ""};
  case py::CmpOp::NotIn:
    return {"not in", "__contains__", ""};
  }
  return {"?", "", ""};
}

// The method names of each operator, interned once: every binary expression looks them up.
struct OperatorMethods {
  Name dunder;
  Name reflected;
  // Left as a default `Name` for comparisons, which have no in-place form.
  Name inplace;
};

// The table of `Op`'s values 0 to `Last`, each entry made once by `methods_of`.
template <typename Op, Op Last, typename MethodsOf>
const OperatorMethods &interned_methods(Op op, MethodsOf methods_of) {
  // The table is indexed by the enum value without a bounds check, so the enumerators must run
  // from 0 without gaps and `Last` must be the highest of them. An enumerator added after it needs
  // the template argument in the caller changed as well.
  constexpr size_t kCount = static_cast<size_t>(Last) + 1;
  // Each instantiation has its own static table. It is filled by the first call, under the
  // language's guarantee that concurrent callers wait for that initialisation, and later calls do
  // not run `methods_of` at all.
  static const std::array<OperatorMethods, kCount> table = [&] {
    std::array<OperatorMethods, kCount> t;
    for (size_t i = 0; i < kCount; ++i) t[i] = methods_of(static_cast<Op>(i));
    return t;
  }();
  return table[static_cast<size_t>(op)];
}

const OperatorMethods &operator_methods(py::Operator op) {
  return interned_methods<py::Operator, py::Operator::FloorDiv>(op, [](py::Operator o) {
    OperatorNames n = operator_names(o);
    // For the in-place name `substr(2)` cuts the two leading underscores, so `__add__` becomes
    // `add__` and then `__iadd__`.
    return OperatorMethods{Name(n.dunder), Name(n.reflected),
                           Name(fmt::format("__i{}", n.dunder.substr(2)))};
  });
}

const OperatorMethods &compare_methods(py::CmpOp op) {
  return interned_methods<py::CmpOp, py::CmpOp::NotIn>(op, [](py::CmpOp o) {
    CompareNames n = compare_names(o);
    return OperatorMethods{Name(n.dunder), Name(n.reflected), Name()};
  });
}

// `Error` over `Implicit` over `Explicit`.
AnyStyle combined_any_style(const Type &l, const Type &r) {
  // A type that is not `Any` ranks 0, so it never outweighs the style of the other operand: an
  // implicit `Any` with an `int` stays implicit, and with an error `Any` it becomes an error. If
  // neither is `Any` the answer is `Explicit`, a case the callers exclude by testing the left side
  // first.
  auto rank = [](const Type &t) {
    if (!t.is_any()) return 0;
    switch (t.any_style()) {
    case AnyStyle::Error:
      return 3;
    case AnyStyle::Implicit:
      return 2;
    case AnyStyle::Explicit:
      return 1;
    }
    return 0;
  };
  int best = std::max(rank(l), rank(r));
  return best == 3 ? AnyStyle::Error : best == 2 ? AnyStyle::Implicit : AnyStyle::Explicit;
}

// The result points into the type passed in, so the overload for temporaries is deleted; a pointer
// taken from one would dangle at the end of the statement.
const LitInt *int_literal(Type &&) = delete;
const LitInt *int_literal(const Type &t) {
  const Literal *lit = t.get_if<TypeKind::Literal>();
  return lit && lit->value.is_int() ? &lit->value.as_int() : nullptr;
}

bool is_str_literalish(const Type &t) {
  if (t.is(TypeKind::LiteralString)) return true;
  const Literal *lit = t.get_if<TypeKind::Literal>();
  return lit && lit->value.is_str();
}

// Only valid after `is_str_literalish` has accepted `t`, because whatever is not a `LiteralString`
// is read as a `Literal`.
LitStyle literal_style(const Type &t) {
  if (t.is(TypeKind::LiteralString)) return t.literal_string_style();
  return t.get<TypeKind::Literal>().style;
}

// `+` of two string literals (a literal string) or of two tuples (their concatenation), which
// need no dunder call; none for anything else.
std::optional<Type> concatenation_of(AnswersSolver &s, const Type &l, const Type &r) {
  if (is_str_literalish(l) && is_str_literalish(r)) {
    // The sum is explicit only when both sides are. The text itself is not computed: `'a' + 'b'`
    // gives a literal string, not the literal `'ab'`.
    bool explicit_both =
        literal_style(l) == LitStyle::Explicit && literal_style(r) == LitStyle::Explicit;
    return Type::literal_string(explicit_both ? LitStyle::Explicit : LitStyle::Implicit);
  }
  const Tuple *tl = l.get_if<TypeKind::Tuple>();
  const Tuple *tr = r.get_if<TypeKind::Tuple>();
  if (tl && tr) return tuple_concat(s, *tl, *tr);
  return std::nullopt;
}

bool is_not_implemented(const Type &t) {
  // The class may be the known one of `builtins` or that of `types`; both stand for the value with
  // which a dunder declines its operand.
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  return ct && (ct->cls().has_known_class(KnownClass::Builtins_NotImplementedType) ||
                ct->cls().has_known_class(KnownClass::Types_NotImplementedType));
}

// Values that may stand for a type when they are operands of `|`: class objects, `None`,
// sentinels, specialised forms (`type[X]` values), aliases, generic aliases and type variables.
// Other values (instances, also those typed by a type variable, symbolic dimensions, tensors)
// are operands of the `__or__` dunders.
bool may_denote_type(const Type &t) {
  switch (t.kind()) {
  case TypeKind::None:
  case TypeKind::Sentinel:
  case TypeKind::ClassDef:
  case TypeKind::Type:
  case TypeKind::TypeAlias:
  case TypeKind::UntypedAlias:
  case TypeKind::Forall:
  case TypeKind::QuantifiedValue:
  case TypeKind::TypeVar:
  case TypeKind::ParamSpec:
  case TypeKind::TypeVarTuple:
  case TypeKind::Annotated:
    return true;
  case TypeKind::Union:
    // One member that is an ordinary value makes the whole union an operand of the `__or__`
    // dunders.
    for (const Type &m : t.get<TypeKind::Union>().members) {
      if (!may_denote_type(m)) return false;
    }
    return true;
  default:
    return false;
  }
}

} // namespace

bool is_literal_zero(const Type &ty) {
  const LitInt *i = int_literal(ty);
  // The comparison is between optionals, so an integer for which `as_i64` has no value is simply
  // unequal to zero.
  return i && i->as_i64() == std::optional<int64_t>(0);
}

bool may_be_format_string(AnswersSolver &s, const Type &ty) {
  // `%` on a string or bytes value formats it, so a zero on the right is then no divisor. One such
  // member in a union, or an `Any`, is enough. The walk cannot be stopped early, and the flag
  // makes the remaining members cheap.
  bool found = false;
  map_over_union(s, ty, [&](const Type &m) {
    if (found) return;
    found = m.is_any() || is_subset_eq(s, m, s.stdlib().plain_type(Stdlib::Row::str)) ||
            is_subset_eq(s, m, s.stdlib().plain_type(Stdlib::Row::bytes));
  });
  return found;
}

Type call_method_in_context(AnswersSolver &s, const Type &receiver, const Name &method,
                            py::TextRange range, std::span<const Type> args,
                            error::ErrorCollector &errors, const ErrorContextFn &context,
                            std::string_view what, bool report_deprecation) {
  // Every argument is given the range of the whole operation, so an error about an argument points
  // at the operation and not at a place of its own.
  std::vector<CallArg> call_args;
  call_args.reserve(args.size());
  for (const Type &t : args) call_args.push_back(CallArg::arg(CallValue::of_type(t, range)));
  return call_method_with_args_in_context(s, receiver, method, range, call_args, errors, context,
                                          what, report_deprecation);
}

Type call_method_with_args_in_context(AnswersSolver &s, const Type &receiver, const Name &method,
                                      py::TextRange range, std::span<const CallArg> args,
                                      error::ErrorCollector &errors, const ErrorContextFn &context,
                                      std::string_view what, bool report_deprecation) {
  // Three steps follow one another: the attribute is read from the receiver, resolved to something
  // callable, and called. All three write to `errors` with the same `context`, so a missing method
  // and a rejected argument both read as failures of the operation the caller describes.
  Type attr = type_of_attr_get(s, receiver, method, range, errors, ErrorKind::MissingAttribute,
                               &context, what);
  trace_method_callee(s, attr, range);
  const CallTargetLookup target_lookup =
      resolve_call_target_or_error(s, attr, &method, range, errors, &context);
  const CallTarget &target = *target_lookup.target;
  if (report_deprecation) report_call_deprecation(s, target, range, errors, &context);
  // One collector serves for all three error parameters, and of the pair that comes back only the
  // result type is used.
  return call_infer_with_callee_range(s, target, args, {}, range, std::nullopt, errors, errors,
                                      errors, &context, std::nullopt, nullptr)
      .second;
}

namespace {

// The operand parameter types of a bound operator method's signatures; none when the method
// is absent, not bound, generic or has no second positional parameter.
std::vector<Type> operand_parameter_types(AnswersSolver &s, const Type &receiver,
                                          const Name &method, py::TextRange range) {
  // This lookup is just a probe for hints. Its errors are discarded, since the real operator call
  // looks the method up again and reports there.
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  std::optional<Type> found = type_of_magic_dunder_attr(s, receiver, method, range, dropped);
  if (!found) return {};
  CallTargetLookup l = as_call_target_impl(s, std::move(*found), std::nullopt);
  if (!l.is_ok()) return {};
  const CallTarget &t = *l.target;
  if (t.kind != CallTarget::Kind::BoundMethod && t.kind != CallTarget::Kind::BoundMethodOverload) {
    return {};
  }
  std::vector<Type> out;
  const bool one = t.kind == CallTarget::Kind::BoundMethod;
  const size_t n = one ? 1 : t.overload_signatures.size();
  for (size_t i = 0; i < n; ++i) {
    const FunctionTarget f = one ? t.function : t.overload_function(i);
    // One unusable signature gives up the hints of all the others. A partial list would steer the
    // operand towards some overloads and hide that another one might apply.
    if (f.tparams && !f.tparams->empty()) return {};
    const Params &ps = f.function->signature.params;
    if (ps.kind() != Params::Kind::List || ps.param_list().size() < 2) return {};
    // Item 0 is the bound receiver, so in `__add__(self, other)` the operand is item 1. This is
    // also why a list with fewer than two parameters has been turned away above.
    const Param &p = ps.param_list().items()[1];
    if (p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos) return {};
    bool generic = false;
    // A type variable inside the parameter's type has no solution yet at this point, so it cannot
    // serve as a hint.
    for_each_quantified(p.ty(), [&](const Quantified &) { generic = true; });
    if (generic) return {};
    out.push_back(p.ty());
  }
  return out;
}

} // namespace

// Infers an operand against what the receiver's operator method accepts, so that a display with no
// type of its own, such as `[]`, takes the element type the method wants. The hinted attempt
// counts only if it fits; otherwise the operand is inferred again without a hint.
Type infer_display_operand(AnswersSolver &s, const py::Expr &operand, const Type &receiver,
                           py::Operator op, bool in_place, error::ErrorCollector &errors) {
  const Name method = in_place ? operator_methods(op).inplace : operator_methods(op).dunder;
  std::vector<Type> hints = operand_parameter_types(s, receiver, method, operand.range());
  if (!hints.empty()) {
    // The errors of the hinted attempt are held apart, because they must vanish when the attempt
    // is abandoned for the plain inference below.
    error::ErrorCollector trial = error::ErrorCollector::attempt_like(errors);
    const HintRef hint{hints, nullptr};
    Type t = expr_infer_with_hint_ref(s, operand, &hint, trial);
    // Fitting means no hard error and a result assignable to at least one signature's parameter. A
    // hint alone does not guarantee the second, as inference may come out with a type that ignores
    // it.
    const bool fits =
        !trial.has_hard() && std::any_of(hints.begin(), hints.end(),
                                         [&](const Type &h) { return is_subset_eq(s, t, h); });
    if (fits) {
      // Errors that are not hard do not spoil the attempt, so they are handed on together with its
      // type.
      errors.extend(std::move(trial));
      return t;
    }
  }
  return expr_infer(s, operand, errors);
}

// --- Binary operators -----------------------------------------------------------------------

namespace {

using MemberPairs = std::vector<std::pair<Type, Type>>;

// The union of `pair` over the member pairs of an operation's operands. The pairs that fail are
// one mistake of the expression: when several fail they are reported once, the headline naming
// the whole operands (`whole`) and each failing pair's headline a detail line; a single failing
// pair, or pairs that fail with one same message, keep their own error.
Type join_member_pairs(AnswersSolver &s, const MemberPairs &pairs, py::TextRange range,
                       FunctionRef<Type(const Type &, const Type &, error::ErrorCollector &)> pair,
                       FunctionRef<error::ErrorContext()> whole, error::ErrorCollector &errors) {
  // An operand without members, such as `Never`, leaves no pairs, and the operation then has no
  // result either.
  if (pairs.empty()) return Type::never();
  std::vector<Type> results;
  results.reserve(pairs.size());
  // A single pair writes directly to `errors`; there is nothing to merge, so no collector is set
  // up for this common case.
  if (pairs.size() == 1) {
    results.push_back(pair(pairs[0].first, pairs[0].second, errors));
    return s.solver().unions(std::move(results), &s.queries());
  }
  std::vector<error::ErrorCollector> failed;
  for (const auto &[l, r] : pairs) {
    // Each pair collects on its own, so that after the loop it is known which pairs failed and
    // their errors can be merged or passed on as they are.
    error::ErrorCollector pair_errors =
        error::ErrorCollector::local(errors.module(), errors.style());
    results.push_back(pair(l, r, pair_errors));
    if (pair_errors.has_hard()) {
      failed.push_back(std::move(pair_errors));
    } else {
      // Pairs without a hard error pass their other reports on at once, whether or not another
      // pair fails.
      errors.extend(std::move(pair_errors));
    }
  }
  if (failed.size() == 1) errors.extend(std::move(failed[0]));
  // A failed pair's type stays in the union too, so the expression has a type even after an error.
  // A disabled collector returns here because composing the merged message would be wasted work.
  if (failed.size() <= 1 || !errors.enabled())
    return s.solver().unions(std::move(results), &s.queries());
  std::vector<std::string> lines;
  ErrorKind kind = ErrorKind::UnsupportedOperation;
  std::vector<std::vector<error::Error>> taken;
  for (error::ErrorCollector &f : failed) {
    taken.push_back(f.take_errors());
    // Distinct headlines are gathered in the order of the pairs. Failures with headlines A, B, A
    // give A and B, and the merged error takes its kind from the first.
    for (const error::Error &e : taken.back()) {
      if (!error::is_hard_error(e.error_kind())) continue;
      if (lines.empty()) kind = e.error_kind();
      if (std::find(lines.begin(), lines.end(), e.msg_header()) == lines.end())
        lines.push_back(e.msg_header());
    }
  }
  // Pairs that fail alike (an operand that is not iterable whatever the other) are one error
  // as it is.
  if (lines.size() == 1) {
    (void)errors.append_if(taken.front(), [] { return true; });
    return s.solver().unions(std::move(results), &s.queries());
  }
  // The first headline becomes the message and is removed from the list, so it is not repeated
  // among the details.
  std::string first = std::move(lines.front());
  lines.erase(lines.begin());
  errors.builder(range, kind, std::move(first))
      .with_details(std::move(lines))
      .with_context([&] { return whole(); })
      .emit();
  return s.solver().unions(std::move(results), &s.queries());
}

// The member pairs of two operands; solved variables are read through (an operand still open
// from an earlier call is its answer).
MemberPairs member_pairs(AnswersSolver &s, const Type &left, const Type &right) {
  MemberPairs pairs;
  // The pairs are the full product, in the left operand's order first: `int | str` with `int |
  // bytes` gives (int, int), (int, bytes), (str, int), (str, bytes).
  map_over_union(s, left, [&](const Type &l) {
    map_over_union(s, right, [&](const Type &r) { pairs.emplace_back(l, r); });
  });
  return pairs;
}

} // namespace

Type binop_types(AnswersSolver &s, const py::ExprBinOp &op, const Type &left, const Type &right,
                 error::ErrorCollector &errors) {
  // Two integer literals are folded before anything else, so `2 + 3` is the literal 5 and no
  // dunder is looked up. Operators not listed, and a floor division that has no quotient, leave
  // the switch and take the ordinary path.
  if (const LitInt *a = int_literal(left)) {
    if (const LitInt *b = int_literal(right)) {
      switch (op.op) {
      case py::Operator::Add:
        return Lit::int_(a->add(*b)).to_implicit_type();
      case py::Operator::Sub:
        return Lit::int_(a->sub(*b)).to_implicit_type();
      case py::Operator::Mult:
        return Lit::int_(a->mul(*b)).to_implicit_type();
      case py::Operator::FloorDiv:
        if (std::optional<LitInt> q = a->floor_div(*b)) return Lit::int_(*q).to_implicit_type();
        break;
      default:
        break;
      }
    }
  }
  OperatorNames names = operator_names(op.op);
  // Used for a single pair as well as for the whole operands. The ranges are the same in both
  // cases, and only the displayed types differ.
  auto context_of = [&](const Type &l, const Type &r) {
    return error::ErrorContext{
        error::ErrorContext::BinaryOp{std::string(names.symbol), op.left.range(), op.right.range(),
                                      s.solver().for_display(l), s.solver().for_display(r)}};
  };
  // The order of the cases matters. Overload results and `Any` are settled first, then the forms
  // whose result is more precise than the declared dunders would give, then type variables; only
  // what is left goes through method calls.
  auto pair_result = [&](const Type &l, const Type &r, error::ErrorCollector &errors) -> Type {
    // The result of several matching overloads: each branch in turn.
    if (l.is(TypeKind::Overloaded)) {
      // The recursion goes back to `binop_types` and not to this lambda, because a branch may
      // itself be a union that has to be split into pairs again.
      SolvingContextQueries cx(s);
      return read_overloaded_branches(
          cx, l.get<TypeKind::Overloaded>(),
          [&](const Type &b, error::ErrorCollector &e) { return binop_types(s, op, b, r, e); },
          errors);
    }
    if (r.is(TypeKind::Overloaded)) {
      SolvingContextQueries cx(s);
      return read_overloaded_branches(
          cx, r.get<TypeKind::Overloaded>(),
          [&](const Type &b, error::ErrorCollector &e) { return binop_types(s, op, l, b, e); },
          errors);
    }
    if (l.is_any()) return Type::any(combined_any_style(l, r));
    // The left side is known not to be `Any` here, so the right side's style alone decides.
    if (r.is_any()) return Type::any(r.any_style());
    if (op.op == py::Operator::BitOr) {
      if (may_denote_type(l) && may_denote_type(r)) {
        // Both operands are read as the types they denote, joined, and wrapped again, so `int |
        // None` is a value of type `type[int | None]`. The right side is tried only if the left
        // gave a type; if either does not, the pair goes on to the `__or__` dunders.
        std::optional<Type> dl =
            untype_opt_with_context(s, l, op.left.range(), TypeVarUseContext::ordinary(), errors);
        std::optional<Type> dr = dl ? untype_opt_with_context(s, r, op.right.range(),
                                                              TypeVarUseContext::ordinary(), errors)
                                    : std::nullopt;
        if (dl && dr) {
          return type_of(s.solver().unions({std::move(*dl), std::move(*dr)}, &s.queries()));
        }
      }
    }
    if (op.op == py::Operator::Add) {
      if (std::optional<Type> t = concatenation_of(s, l, r)) return *t;
    }
    if (op.op == py::Operator::Mult) {
      // The tuple may stand on either side, as in `(1, 2) * 3` and `3 * (1, 2)`. If the left is no
      // tuple, both pointers are taken again with the sides exchanged.
      const Tuple *t = l.get_if<TypeKind::Tuple>();
      const LitInt *n = int_literal(r);
      if (!t) {
        t = r.get_if<TypeKind::Tuple>();
        n = int_literal(l);
      }
      if (t && t->is_concrete() && n && n->as_i64()) {
        int64_t count = *n->as_i64();
        size_t len = t->elements().size();
        // As at runtime, a zero or negative count gives the empty tuple.
        if (count < 1) return Tuple::concrete({}).to_type();
        if (count == 1)
          return Tuple::concrete({t->elements().begin(), t->elements().end()}).to_type();
        // The repeated tuple is spelled out up to 256 elements. With three elements `256 / len` is
        // 85, so a count of 85 gives 255 elements, while 86 falls through to `__mul__`. Dividing
        // instead of multiplying keeps a huge count from overflowing.
        if (len == 0 || static_cast<uint64_t>(count) <= 256 / len) {
          std::vector<Type> elts;
          for (int64_t i = 0; i < count; ++i) {
            elts.insert(elts.end(), t->elements().begin(), t->elements().end());
          }
          return Tuple::concrete(std::move(elts)).to_type();
        }
      }
    }
    if (op.op == py::Operator::Pow) {
      const Type &int_ty = s.stdlib().plain_type(Stdlib::Row::int_);
      // The sign of a literal exponent decides what an integer base gives: zero gives the literal
      // 1, a negative exponent gives `float`, and a positive one gives `int`. The power is not
      // computed, so `2 ** 3` is `int` and not the literal 8.
      if (const LitInt *exp = int_literal(r); exp && is_subset_eq(s, l, int_ty)) {
        if (exp->is_zero()) return Lit::int_(1).to_implicit_type();
        if (compare(*exp, LitInt(0)) < 0) return s.stdlib().plain_type(Stdlib::Row::float_);
        return int_ty;
      }
    }
    // This must come before the method lookup, so that a constrained variable is tried one
    // constraint at a time. Each callback runs `binop_types` afresh on the concrete types, with
    // all the special cases above.
    if (std::optional<Type> via = on_quantifieds(s, l, r, [&](const Type &a, const Type &b) {
          return binop_types(s, op, a, b, errors);
        })) {
      return std::move(*via);
    }
    // Forward then reflected, swapped or cut to the forward one by the operand order; kept on
    // the stack, as every binary expression tries them.
    const OperatorMethods &methods = operator_methods(op.op);
    std::array<BinopCandidate, 2> candidates{BinopCandidate{methods.dunder, l, r},
                                             BinopCandidate{methods.reflected, r, l}};
    size_t count = candidates.size();
    // Order 2 puts the reflected method first, order 0 leaves only the forward one, and order 1
    // keeps the array as it was built.
    int order = binary_operator_order(s, op.op, l, r);
    if (order == 2) {
      std::swap(candidates[0], candidates[1]);
    } else if (order == 0) {
      count = 1;
    }
    // No default type is given, so a pair for which neither method answers is reported as an
    // error.
    return try_binop_calls(
        s, std::span<const BinopCandidate>(candidates.data(), count), op.range, errors,
        [&] { return context_of(l, r); }, std::nullopt);
  };
  return join_member_pairs(
      s, member_pairs(s, left, right), op.range, pair_result,
      [&] { return context_of(left, right); }, errors);
}

// Gives 0 for the forward method only, 1 for forward then reflected, and 2 for reflected then
// forward. This follows the runtime, which prefers the right operand's method if its class is a
// subclass that provides a different one. Operands that are not both class instances get 1.
int binary_operator_order(AnswersSolver &s, py::Operator op, const Type &left, const Type &right) {
  const ClassType *l = left.get_if<TypeKind::ClassType>();
  const ClassType *r = right.get_if<TypeKind::ClassType>();
  if (!l || !r) return 1;
  // Operands of one class never reach the reflected method at runtime. Two values of one protocol
  // may still have different classes, so for a protocol the reflected method stays in play.
  if (l->cls() == r->cls()) return l->cls().is_protocol() ? 1 : 0;
  if (!s.queries().get_ancestor(*r, l->cls())) return 1;
  // A protocol does not tell which class really supplies the method, so the comparison of
  // definitions below is skipped and the right side goes first.
  if (l->cls().is_protocol() || r->cls().is_protocol()) return 2;
  Name reflected(operator_names(op).reflected);
  error::ErrorCollector quiet(s.module(), error::ErrorStyle::Never);
  std::optional<Type> on_right =
      type_of_magic_dunder_attr(s, right, reflected, py::TextRange{}, quiet);
  if (!on_right) return 1;
  std::optional<Type> on_left =
      type_of_magic_dunder_attr(s, left, reflected, py::TextRange{}, quiet);
  // The left class has no reflected method at all, so the one on the right cannot be inherited
  // from it.
  if (!on_left) return 2;
  // The subclass's reflected method is tried first unless it is the one it inherited.
  const FuncMetadata *ml = toplevel_func_metadata(*on_left);
  const FuncMetadata *mr = toplevel_func_metadata(*on_right);
  // Equal kinds mean that both lookups ended at the same function. If `B` derives from `A` and
  // merely inherits `__radd__`, the order is 1; if `B` defines its own, it is 2. Methods without
  // metadata cannot be shown to be the same and count as different.
  if (ml && mr && ml->kind == mr->kind) return 1;
  return 2;
}

// Tries the candidates in order until one gives a result that is not `NotImplemented`. A candidate
// without the method is skipped, one that declines passes on to the next, and one that fails is
// remembered while the rest still get their turn. Errors of a failed candidate appear only if
// nothing else produced a type.
Type try_binop_calls(AnswersSolver &s, std::span<const BinopCandidate> candidates,
                     py::TextRange range, error::ErrorCollector &errors,
                     FunctionRef<error::ErrorContext()> context,
                     const std::optional<Type> &default_type) {
  struct Failure {
    error::ErrorCollector errors;
    Type result;
  };
  std::optional<Failure> failure;
  // What earlier candidates may return when they do not decline. A later result is joined to it
  // instead of replacing it, since either can be what the runtime yields.
  std::optional<Type> partial;
  auto join_partial = [&](Type t) {
    partial = partial ? s.solver().unions({std::move(*partial), std::move(t)}, &s.queries())
                      : std::move(t);
  };
  // Errors inside a dunder call read as errors of the operation.
  const ErrorContextFn context_fn = [&context] { return context(); };
  for (const BinopCandidate &c : candidates) {
    std::optional<Type> method = type_of_magic_dunder_attr(s, c.receiver, c.method, range, errors,
                                                           &context_fn, "Expr::binop_infer", false);
    if (!method) continue;
    trace_method_callee(s, *method, range);
    const FuncMetadata *md = toplevel_func_metadata(*method);
    // True for a method whose return type was read from its body, when that body is not marked as
    // just returning `NotImplemented`. The distinction matters below, if such a method still
    // appears to decline.
    const bool inferred_body = md && !method->is(TypeKind::Overload) &&
                               md->flags.is_return_inferred &&
                               md->flags.body_kind != BodyKind::ReturnNotImplemented;
    // Resolution and the call are collected apart because only a hard error in the call makes the
    // candidate fail. Errors of resolution are kept in either case: they are reported on success
    // and stored with the failure otherwise.
    error::ErrorCollector target_errors = error::ErrorCollector::attempt_like(errors);
    error::ErrorCollector call_errors = error::ErrorCollector::attempt_like(errors);
    const CallTargetLookup target_lookup =
        resolve_call_target_or_error(s, *method, &c.method, range, target_errors, &context_fn);
    const CallTarget &target = *target_lookup.target;
    report_call_deprecation(s, target, range, target_errors, &context_fn);
    CallArg arg = CallArg::arg(CallValue::of_type(c.arg, range));
    std::optional<Type> result =
        call_infer_with_callee_range(s, target, std::span<const CallArg>(&arg, 1), {}, range,
                                     std::nullopt, call_errors, call_errors, call_errors,
                                     &context_fn, std::nullopt, nullptr)
            .second;
    if (!call_errors.has_hard()) {
      errors.extend(std::move(target_errors));
      // A union containing `NotImplemented` may or may not decline. With `int |
      // NotImplementedType` from `__add__` and `str` from `__radd__`, `int` is set aside here, the
      // loop goes on, and the result is `int | str`.
      if (result->is_union()) {
        std::vector<Type> rest;
        bool dropped = false;
        for (const Type &m : result->get<TypeKind::Union>().members) {
          if (!dropped && is_not_implemented(m)) {
            dropped = true;
            continue;
          }
          rest.push_back(m);
        }
        if (dropped) {
          join_partial(s.solver().unions(std::move(rest), &s.queries()));
          continue;
        }
      } else if (is_not_implemented(*result)) {
        // An inferred body that comes out as `NotImplemented` is not taken as a real refusal. The
        // result becomes an implicit `Any`, joined to what is already there, and the later
        // candidates are not tried.
        if (inferred_body) {
          join_partial(Type::any_implicit());
          return *partial;
        }
        continue;
      }
      if (partial)
        join_partial(std::move(*result));
      else
        partial = std::move(*result);
      return *partial;
    }
    target_errors.extend(std::move(call_errors));
    // Only the first failure is stored. It belongs to the method the runtime would have called
    // first, so its message describes the operation best.
    if (!failure) failure.emplace(Failure{std::move(target_errors), std::move(*result)});
  }
  // The default stands for the runtime's own fallback, as with `==`, which always has an answer
  // even if both methods decline. It does not cover a call that failed: that failure is handled
  // below.
  if (!failure && default_type) {
    if (partial) {
      join_partial(*default_type);
      return *partial;
    }
    return *default_type;
  }
  // With a partial result in hand, a later candidate's failure is not reported, because the
  // operation can succeed without it.
  if (!partial && failure) {
    errors.extend(std::move(failure->errors));
    return std::move(failure->result);
  }
  // Every candidate was missing or declined, and no default applied. All the names tried are
  // listed, as in "Cannot find `__add__` or `__radd__`".
  if (!partial) {
    std::string names;
    for (const BinopCandidate &c : candidates) {
      if (!names.empty()) names += " or ";
      names += fmt::format("`{}`", c.method);
    }
    // The context is built once here and captured by value, so the builder's callback does not
    // depend on `context` being called again.
    error::ErrorContext ctx = context();
    errors.builder(range, ErrorKind::UnsupportedOperation, fmt::format("Cannot find {}", names))
        .with_context([ctx] { return ctx; })
        .emit();
    return Type::any_error();
  }
  return *partial;
}

// Applies `g` to the types a type variable can stand for. With constraints, `g` runs for each one,
// or just for `replacement` if the variable was narrowed, and the results are joined. Otherwise it
// runs once, on `replacement` or on the restriction seen as a type.
Type on_quantified(AnswersSolver &s, const Quantified &q, const Type *replacement,
                   FunctionRef<Type(const Type &)> g) {
  if (q.restriction.kind() == Restriction::Kind::Constraints) {
    std::vector<Type> entries;
    std::vector<Type> inputs;
    if (replacement) {
      inputs.push_back(*replacement);
    } else {
      inputs = q.restriction.constraint_list();
    }
    for (const Type &t : inputs) {
      Type r = g(t);
      // A result equal to its input is tied to the variable by an intersection. With `T`
      // constrained to `str` and `bytes`, `x + x` gives `str` for `str` and `bytes` for `bytes`,
      // and the joined type still counts as a `T`, so a function declared to return `T` can return
      // it.
      if (r == t) {
        // Adding a constrained parameter to itself stays tied to that parameter.
        Type tied = Type::make<TypeKind::Quantified>(q);
        entries.push_back(Type::make<TypeKind::Intersect>(Intersect{{std::move(tied), r}, r}));
      } else {
        entries.push_back(std::move(r));
      }
    }
    return s.solver().unions(std::move(entries), &s.queries());
  }
  if (replacement) return g(*replacement);
  return g(restriction_as_type(q.restriction, q.kind, s.stdlib(), s.solver().heap()));
}

// Returns none when neither operand needs splitting, and the caller then goes on with the operands
// as they are. In the pair from `as_quantified`, the first part is the variable and the second the
// type it was narrowed to, or null.
std::optional<Type> on_quantifieds(AnswersSolver &s, const Type &left, const Type &right,
                                   FunctionRef<Type(const Type &, const Type &)> op) {
  auto lq = as_quantified(left);
  auto rq = as_quantified(right);
  // Two operands of the same constrained variable hold the same constraint, so each constraint
  // meets only itself. For `T` constrained to `str` and `bytes`, `x + y` tries str with str and
  // bytes with bytes, and never the mixed pair, which would fail.
  if (lq && rq && *lq->first == *rq->first &&
      lq->first->restriction.kind() == Restriction::Kind::Constraints) {
    const Quantified &q = *lq->first;
    if (!lq->second && !rq->second) {
      return on_quantified(s, q, nullptr, [&](const Type &c) { return op(c, c); });
    }
    // Pairs of constraints, each kept to what its side was narrowed to.
    std::vector<Type> results;
    for (const Type &c : q.restriction.constraint_list()) {
      const Type *nl = lq->second;
      const Type *nr = rq->second;
      // A constraint is left out if it is unrelated, in both directions, to what a side was
      // narrowed to. Both directions are tested because the narrowed type may be a part of the
      // constraint or wider than it.
      if ((nl && !is_subset_eq(s, *nl, c) && !is_subset_eq(s, c, *nl)) ||
          (nr && !is_subset_eq(s, *nr, c) && !is_subset_eq(s, c, *nr))) {
        continue;
      }
      results.push_back(op(nl ? *nl : c, nr ? *nr : c));
    }
    Type joined = s.solver().unions(std::move(results), &s.queries());
    // At least one side is narrowed, or the branch above would have returned, so this pointer is
    // not null.
    const Type *narrowed = lq->second ? lq->second : rq->second;
    if (narrowed->is(TypeKind::Literal)) return joined;
    // The operation has already been carried out, so the callback ignores its argument. The call
    // is made for the tie alone: a joined result equal to the narrowed type is bound to the
    // variable again.
    return on_quantified(s, q, narrowed, [&](const Type &) { return joined; });
  }
  auto one_side = [&](const std::pair<const Quantified *, const Type *> &side,
                      bool is_left) -> std::optional<Type> {
    const Quantified &q = *side.first;
    const Type *narrowed = side.second;
    if (q.restriction.kind() == Restriction::Kind::Constraints) {
      return on_quantified(s, q, narrowed,
                           [&](const Type &t) { return is_left ? op(t, right) : op(left, t); });
    }
    // A bound that is a union has to be opened so that the operator is tried on each of its
    // members. Any other bound returns none, and the methods are then looked up on the variable
    // itself.
    if (q.restriction.kind() == Restriction::Kind::Bound && q.restriction.bound_type().is_union()) {
      const Type &use = narrowed ? *narrowed : q.restriction.bound_type();
      return is_left ? op(use, right) : op(left, use);
    }
    return std::nullopt;
  };
  // The left variable is replaced first. If the right operand is another variable, the recursive
  // `op` meets it with the left already concrete, so the two are expanded one after the other.
  if (lq) {
    if (std::optional<Type> r = one_side(*lq, true)) return r;
  }
  if (rq) return one_side(*rq, false);
  return std::nullopt;
}

// A tuple type can have one stretch of unknown length, with fixed elements before and after it.
// Concatenation therefore keeps the positions that can still be counted from either end, and joins
// everything between two such stretches into one element type.
Type tuple_concat(AnswersSolver &s, const Tuple &left, const Tuple &right) {
  // The element type of an unpacked tuple's middle, needed when it is merged with its neighbours.
  // A middle that gives no element type becomes an implicit `Any`, so the merge goes through.
  auto element_of_middle = [&](const Type &m) {
    std::optional<Type> e = unwrap_iterable(s, m);
    return e ? std::move(*e) : Type::any_implicit();
  };
  auto vec = [](std::span<const Type> s) { return std::vector<Type>(s.begin(), s.end()); };
  auto join = [&](std::vector<Type> ts) { return s.solver().unions(std::move(ts), &s.queries()); };
  using K = Tuple::Kind;
  if (left.kind() == K::Concrete) {
    std::vector<Type> a = vec(left.elements());
    switch (right.kind()) {
    case K::Concrete: {
      a.insert(a.end(), right.elements().begin(), right.elements().end());
      return Tuple::concrete(std::move(a)).to_type();
    }
    case K::Unbounded:
      // `tuple[int]` with `tuple[str, ...]` gives `tuple[int, *tuple[str, ...]]`: the left
      // elements keep their places ahead of the open part.
      return Tuple::unpacked(std::move(a), Tuple::unbounded(right.element()).to_type(), {})
          .to_type();
    case K::Unpacked:
      a.insert(a.end(), right.prefix().begin(), right.prefix().end());
      return Tuple::unpacked(std::move(a), right.middle(), vec(right.suffix())).to_type();
    }
  }
  if (left.kind() == K::Unbounded) {
    switch (right.kind()) {
    case K::Concrete:
      return Tuple::unpacked({}, Tuple::unbounded(left.element()).to_type(), vec(right.elements()))
          .to_type();
    case K::Unbounded:
      // No position is known on either side, so `tuple[int, ...]` with `tuple[str, ...]` can only
      // be `tuple[int | str, ...]`.
      return Tuple::unbounded(join({left.element(), right.element()})).to_type();
    case K::Unpacked: {
      // The right prefix now follows a stretch of unknown length, so its positions are lost and
      // its types join the middle. The right suffix can still be counted from the end and is kept.
      std::vector<Type> parts{left.element()};
      parts.insert(parts.end(), right.prefix().begin(), right.prefix().end());
      parts.push_back(element_of_middle(right.middle()));
      return Tuple::unpacked({}, Tuple::unbounded(join(std::move(parts))).to_type(),
                             vec(right.suffix()))
          .to_type();
    }
    }
  }
  // Unpacked on the left.
  switch (right.kind()) {
  case K::Concrete: {
    // Within this block `s` is the new suffix and hides the solver. That works because the left
    // middle stays as it is and nothing has to be joined.
    std::vector<Type> s = vec(left.suffix());
    s.insert(s.end(), right.elements().begin(), right.elements().end());
    return Tuple::unpacked(vec(left.prefix()), left.middle(), std::move(s)).to_type();
  }
  case K::Unbounded: {
    std::vector<Type> parts = vec(left.suffix());
    parts.push_back(right.element());
    parts.push_back(element_of_middle(left.middle()));
    return Tuple::unpacked(vec(left.prefix()), Tuple::unbounded(join(std::move(parts))).to_type(),
                           {})
        .to_type();
  }
  case K::Unpacked: {
    // Only the left prefix and the right suffix keep their positions. With `(a, *A, b)` and `(c,
    // *B, d)`, the middle holds the elements of `A` and `B` together with `b` and `c`.
    std::vector<Type> parts = vec(left.suffix());
    parts.insert(parts.end(), right.prefix().begin(), right.prefix().end());
    parts.push_back(element_of_middle(left.middle()));
    parts.push_back(element_of_middle(right.middle()));
    return Tuple::unpacked(vec(left.prefix()), Tuple::unbounded(join(std::move(parts))).to_type(),
                           vec(right.suffix()))
        .to_type();
  }
  }
  return Type::any_error();
}

// --- Unary operators ------------------------------------------------------------------------

Type unop_type(AnswersSolver &s, const py::ExprUnaryOp &op, const Type &t,
               error::ErrorCollector &errors) {
  if (t.is(TypeKind::Overloaded)) {
    SolvingContextQueries cx(s);
    return read_overloaded_branches(
        cx, t.get<TypeKind::Overloaded>(),
        [&](const Type &b, error::ErrorCollector &e) {
          // A branch may be a union, so its members are handled one at a time and joined; a branch
          // made up of `Never` alone gives `Never`.
          std::vector<Type> results;
          for (const Type &m : into_unions(b)) {
            if (!m.is_never()) results.push_back(unop_type(s, op, m, e));
          }
          return results.empty() ? Type::never()
                                 : s.solver().unions(std::move(results), &s.queries());
        },
        errors);
  }
  if (op.op == py::UnaryOp::Not) {
    check_dunder_bool_is_callable(s, t, op.operand.range(), errors);
    // The qualified name picks the truthiness function that looks at the type alone; the
    // unqualified one would be the overloads of this namespace that take the solver. A decided
    // value gives the opposite literal, so `not 0` is `True`.
    if (std::optional<bool> b = torvane::as_bool(t)) return Lit::bool_(!*b).to_implicit_type();
    return s.stdlib().plain_type(Stdlib::Row::bool_);
  }
  std::string_view symbol = op.op == py::UnaryOp::Invert ? "~"
                            : op.op == py::UnaryOp::UAdd ? "+"
                                                         : "-";
  std::string_view dunder = op.op == py::UnaryOp::Invert ? "__invert__"
                            : op.op == py::UnaryOp::UAdd ? "__pos__"
                                                         : "__neg__";
  const ErrorContextFn context = [&] {
    return error::ErrorContext{error::ErrorContext::UnaryOp{std::string(symbol), op.operand.range(),
                                                            s.solver().for_display(t)}};
  };
  auto call_dunder = [&](const Type &receiver) {
    return call_method_in_context(s, receiver, Name(dunder), op.range, {}, errors, context);
  };
  switch (t.kind()) {
  case TypeKind::ClassType:
  case TypeKind::Intersect:
  case TypeKind::Quantified:
  case TypeKind::SelfType:
  case TypeKind::Int:
  case TypeKind::ShapedArray:
  case TypeKind::NNModule:
  case TypeKind::DataFrame:
  case TypeKind::Series:
    return call_dunder(t);
  case TypeKind::Literal: {
    const Lit &lit = t.get<TypeKind::Literal>().value;
    std::optional<Type> r = op.op == py::UnaryOp::Invert ? lit.invert()
                            : op.op == py::UnaryOp::UAdd ? lit.positive()
                                                         : lit.negate();
    // A literal that supports the operator gives a new literal, such as -5 from 5. One that does
    // not, like a string, leaves the switch and is reported below, except for enum members.
    if (r) return std::move(*r);
    // An enum member has no folded value, but its class may define the dunder, so the lookup is
    // made on the class type.
    if (lit.is_enum()) return call_dunder(lit.as_enum().cls.to_type());
    break;
  }
  case TypeKind::Any:
    return Type::any(t.any_style());
  default:
    break;
  }
  // Reached by kinds with no unary methods to look up, such as `None`, and by literals that could
  // not be folded.
  Type shown = s.solver().for_display(t);
  return error(s, errors, op.range, ErrorKind::UnsupportedOperation,
               fmt::format("Unary `{}` is not supported on `{}`", symbol, display_string(shown)));
}

// --- Truthiness -----------------------------------------------------------------------------

namespace {

// Whether every signature of `method` returns the `bool` class (no literal of it).
bool returns_plain_bool(AnswersSolver &s, const Type &method) {
  std::optional<Type> ret = callable_return_type(method, s.solver().heap());
  const ClassType *ct = ret ? ret->get_if<TypeKind::ClassType>() : nullptr;
  return ct != nullptr && ct->has_known_class(KnownClass::Builtins_bool);
}

} // namespace

std::optional<bool> as_bool(AnswersSolver &s, const Type &t) {
  // For callers that only want the answer and have no place to report at.
  error::ErrorCollector quiet(s.module(), error::ErrorStyle::Never);
  return as_bool(s, t, py::TextRange{}, quiet);
}

// The answer has three states: truthy, falsy, or none if the type leaves it open. What the class
// decides is asked first, then what the type itself shows, and the declared `__bool__` last, since
// that takes a method lookup and perhaps a call.
std::optional<bool> as_bool(AnswersSolver &s, const Type &t, py::TextRange range,
                            error::ErrorCollector &) {
  if (std::optional<bool> b = class_decided_truthiness(s, t)) return b;
  if (std::optional<bool> b = torvane::as_bool(t)) return b;
  // An instance whose `__bool__` is declared to return a boolean literal.
  if (t.is(TypeKind::ClassType)) {
    static const Name kBool("__bool__");
    auto quiet = error::ErrorCollector::local(s.module(), error::ErrorStyle::Never);
    std::optional<Type> method = type_of_magic_dunder_attr(s, t, kBool, range, quiet);
    if (method && !method->is_never()) {
      // Nearly every `__bool__` is declared to return a plain `bool`: whatever its call gives,
      // no literal can come out, so the call is not made (unless the editor records what calls
      // see).
      if (returns_plain_bool(s, *method) && !s.thread_state().has_trace_sink()) {
        return std::nullopt;
      }
      // Only the answer is read here: a `__bool__` that cannot be called is the condition
      // checks' report, made once.
      Type result = call_method_or_error(s, t, kBool, range, {}, quiet);
      return torvane::as_bool(result);
    }
  }
  return std::nullopt;
}

// Infers a condition and runs the three condition checks on it, each of which reports
// independently of the others. The type is returned unchanged, for narrowing or further use by the
// caller.
Type check_bool_expr(AnswersSolver &s, const py::Expr &expr, error::ErrorCollector &errors) {
  Type ty = expr_infer(s, expr, errors);
  check_dunder_bool_is_callable(s, ty, expr.range(), errors);
  check_redundant_condition(s, expr, ty, expr.range(), errors);
  check_implicit_bool(s, ty, expr.range(), errors);
  return ty;
}

void check_implicit_bool(AnswersSolver &s, const Type &ty, py::TextRange range,
                         error::ErrorCollector &errors) {
  if (const ClassType *ct = ty.get_if<TypeKind::ClassType>()) {
    // A class with an unknown base is not judged here, as its real behaviour may differ. A true
    // coroutine returns after its own report, so the same condition does not get the
    // implicit-conversion lint as well.
    if (!s.queries().extends_any(*ct) && is_coroutine(s, ty)) {
      errors
          .builder(range, ErrorKind::UnusedCoroutine,
                   "Coroutine used as a condition. Did you forget to `await`?")
          .emit();
      return;
    }
  }
  if (ty.is_any() || ty.is_never()) return;
  // `bool` and its literals need no conversion. An `int` or a list used as a condition gets past
  // this line and is reported.
  if (is_subset_eq(s, ty, s.stdlib().plain_type(Stdlib::Row::bool_))) return;
  // Most configurations ignore the lint: its message is rendered only when it is kept.
  errors
      .builder_with(range, ErrorKind::ImplicitBool,
                    [&] {
                      return fmt::format("Implicit conversion of `{}` to `bool` is not allowed",
                                         display_string(s.solver().for_display(ty)));
                    })
      .emit();
}

namespace {

// An instance that is truthy whatever its value: a class of the project's own code that nobody
// can subclass and that defines nothing that could make an instance falsy. Dataclasses,
// protocols and abstract classes are left alone (their instances stand for other classes').
bool instance_always_truthy_condition(AnswersSolver &s, const ClassType &ct) {
  const Class &cls = ct.cls();
  // A value typed `object` can be an instance of any class, including one with falsy instances.
  if (cls.has_known_class(KnownClass::Builtins_object)) return false;
  // An interface file shows declarations only, which is too little to rule out a falsy instance.
  if (cls.module().path().is_interface()) return false;
  std::shared_ptr<const ClassMetadata> md = class_metadata(s, cls);
  if (md->is_dataclass() || md->is_protocol() || md->extends_abc) return false;
  // A subclass could add `__bool__` or `__len__`, so the claim holds only for classes that cannot
  // have one.
  if (s.queries().is_subclassable(ct)) return false;
  return class_instances_always_truthy(s, cls);
}

} // namespace

// Gives the message for a condition whose outcome its type already settles, or none if there is
// nothing to report. The literal `0` yields "Integer literal used as condition. It's equivalent to
// `False`".
std::optional<std::string> condition_redundant_reason(AnswersSolver &s, const py::Expr &expr,
                                                      const Type &t) {
  auto full = [](std::string message, std::string_view outcome) {
    return fmt::format("{}. It's equivalent to {}", message, outcome);
  };
  auto tf = [](bool b) { return b ? std::string_view("`True`") : std::string_view("`False`"); };
  if (const Literal *lit = t.get_if<TypeKind::Literal>()) {
    const Lit &v = lit->value;
    switch (v.kind()) {
    case Lit::Kind::Int:
      return full("Integer literal used as condition", tf(!v.as_int().is_zero()));
    case Lit::Kind::Str:
      return full("String literal used as condition", tf(!v.as_str().empty()));
    case Lit::Kind::Bytes:
      return full("Bytes literal used as condition", tf(!v.as_bytes().empty()));
    case Lit::Kind::Enum:
      // Whether an enum member is truthy is not worked out here, so the message speaks of a
      // boolean literal without saying which.
      return full(fmt::format("Enum literal `{}.{}` used as condition",
                              v.as_enum().cls.cls().name(), v.as_enum().member),
                  "a boolean literal");
    // Boolean literals are never reported, which leaves the common `while True` alone.
    case Lit::Kind::Bool:
      return std::nullopt;
    }
  }
  if (t.is_none()) {
    // Only a name narrowed to `None` is worth a report: one that only ever held `None` says
    // nothing about the test.
    if (!expr.is<py::ExprName>()) return std::nullopt;
    // The name's type before narrowing is compared, so `x: int | None` narrowed to `None` by an
    // earlier test is reported, while `x = None` is not.
    Idx<binding::Key> before = binding_before_narrowing(s, expr.range());
    if (s.get_idx(before)->ty.is_none()) return std::nullopt;
    return full("`None` used as condition", "`False`");
  }
  if (const ClassDef *cls = t.get_if<TypeKind::ClassDef>()) {
    return full(fmt::format("Class name `{}` used as condition", cls->qname.name()), "`True`");
  }
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) {
    if (instance_always_truthy_condition(s, *ct)) {
      return full(fmt::format("Instance of `{}` used as condition", ct->cls().name()), "`True`");
    }
    return std::nullopt;
  }
  bool function_like = t.is(TypeKind::Function) || t.is(TypeKind::BoundMethod) ||
                       t.is(TypeKind::Overload) || t.is(TypeKind::Forall);
  if (function_like) {
    // The message needs the function's name from its metadata; a callable without any is left
    // unreported.
    if (const FuncMetadata *md = toplevel_func_metadata(t)) {
      return full(
          fmt::format("Function object `{}` used as condition", md->kind.format(s.module().name())),
          "`True`");
    }
  }
  return std::nullopt;
}

void check_redundant_condition(AnswersSolver &s, const py::Expr &expr, const Type &t,
                               py::TextRange range, error::ErrorCollector &errors) {
  if (std::optional<std::string> reason = condition_redundant_reason(s, expr, t)) {
    errors.builder(range, ErrorKind::RedundantCondition, std::move(*reason)).emit();
  }
}

Type mark_truthiness(AnswersSolver &s, const Type &t, bool truthy) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  if (!ct) return t;
  const Class &c = ct->cls();
  // These three come back without a marker, even if their truthiness is open.
  if (c.has_known_class(KnownClass::Builtins_int) || c.has_known_class(KnownClass::Builtins_str) ||
      c.has_known_class(KnownClass::Builtins_bytes)) {
    return t;
  }
  // A type whose truthiness is already decided gains nothing from a marker.
  if (as_bool(s, t)) return t;
  // The marker records which way the operand was decided, so a later truthiness test of the result
  // can use it. The last element of the intersection is the plain type without the marker.
  return Type::make<TypeKind::Intersect>(
      Intersect{{t, truthy ? Type::truthy() : Type::falsy()}, t});
}

// --- Boolean operators and conditional expressions ------------------------------------------

Type boolop_infer(AnswersSolver &s, const py::ExprBoolOp &op, const HintRef *hint,
                  error::ErrorCollector &errors) {
  // The result collects, for each operand but the last, those members that can stop the
  // evaluation, narrowed to the truthiness that stops it. The last operand is never tested, so it
  // adds all its members as they are.
  const bool is_and = op.op == py::BoolOp::And;
  // `and` stops at the first falsy operand, `or` at the first truthy one.
  const bool deciding = !is_and;
  const binding::AtomicNarrowOp narrowing = binding::AtomicNarrowOp::of(
      is_and ? binding::AtomicNarrowKind::IsFalsy : binding::AtomicNarrowKind::IsTruthy);
  std::vector<Type> result_parts;
  // The distinct operand members so far, whose union hints the next operand; it is joined
  // again only when a new member came in, so a long chain over one type costs linear time.
  std::vector<Type> sources;
  bool sources_grew = false;
  std::vector<Type> source_members;
  for (size_t i = 0; i < op.values.size(); ++i) {
    const py::Expr &operand = op.values[i];
    const bool last = i + 1 == op.values.size();
    std::optional<HintRef> running;
    // A hint from outside applies to every operand. Without one, the operands so far serve as a
    // hint, which is how `xs or []` gives the empty list the element type of `xs`.
    if (!hint && !sources.empty()) {
      if (sources_grew) source_members = into_unions(s.solver().unions(sources, &s.queries()));
      sources_grew = false;
      running = HintRef{source_members, nullptr};
    }
    const HintRef *h = hint ? hint : (running ? &*running : nullptr);
    Type ty = expr_infer_with_hint_ref(s, operand, h, errors);
    // Solved variables are opened before the type is split, otherwise a union behind a variable
    // would be treated as one member.
    s.solver().expand_mut(ty);
    if (!last) {
      ty = force_for_narrowing(s, ty, operand.range(), errors);
      // Only operands before the last are converted to a boolean at runtime, so the lint does not
      // apply to the last.
      check_implicit_bool(s, ty, operand.range(), errors);
      if (as_bool(s, ty, operand.range(), errors) == std::optional<bool>(deciding)) {
        // The value is certainly this operand: the rest is never evaluated.
        result_parts.push_back(std::move(ty));
        break;
      }
    }
    for (const Type &m : into_unions(ty)) {
      if (!last) {
        // A member that certainly does not decide can never be the result. In `x or 0` with `x:
        // int | None`, `None` is dropped here, and it does not become a hint for the next operand
        // either.
        std::optional<bool> truth = as_bool(s, m);
        if (truth && *truth != deciding) continue;
      }
      if (std::find(sources.begin(), sources.end(), m) == sources.end()) {
        sources.push_back(m);
        sources_grew = true;
      }
      if (last) {
        result_parts.push_back(m);
        continue;
      }
      // The member as it is when it decides the outcome.
      Type narrowed = atomic_narrow(s, m, narrowing, operand.range(), errors);
      for (const Type &n : into_unions(narrowed)) {
        // Narrowing may leave nothing of a member, and then it adds nothing to the result.
        if (n.is_never()) continue;
        result_parts.push_back(mark_truthiness(s, n, deciding));
      }
    }
  }
  if (result_parts.empty()) return Type::never();
  return s.solver().unions(std::move(result_parts), &s.queries());
}

Type if_expr_infer(AnswersSolver &s, const py::ExprIf &e, const HintRef *hint,
                   error::ErrorCollector &errors, const InferRequest &request) {
  Type test = expr_infer(s, e.test, errors);
  check_dunder_bool_is_callable(s, test, e.test.range(), errors);
  // This report covers the whole conditional expression, while the other two checks point at the
  // test.
  check_redundant_condition(s, e.test, test, e.range, errors);
  check_implicit_bool(s, test, e.test.range(), errors);
  SysInfo sys = s.bindings().sys_info();
  // A test on the Python version or platform is decided by the configuration. Only the chosen
  // branch is inferred, so code meant for another version or platform produces no errors.
  if (SysInfo::depends_on_sys_info(e.test)) {
    if (std::optional<bool> decided = sys.evaluate_bool(e.test)) {
      const py::Expr &branch = *decided ? e.body : e.orelse;
      return expr_infer_impl(s, branch, hint, errors, request).ty;
    }
  }
  Type body = expr_infer_impl(s, e.body, hint, errors, request).ty;
  std::vector<Type> body_members;
  std::optional<HintRef> body_hint;
  // Without a hint from outside, the type of the first branch guides the second, so in `[1] if c
  // else []` the empty list takes its element type from `[1]`.
  if (!hint) {
    body_members = into_unions(body);
    body_hint = HintRef{body_members, nullptr};
  }
  InferRequest else_request = request;
  // The request carries a hint of its own, which has to agree with the one passed as an argument
  // in the next call.
  else_request.hint = hint ? std::optional<HintRef>(*hint) : body_hint;
  Type orelse = expr_infer_impl(s, e.orelse, hint ? hint : &*body_hint, errors, else_request).ty;
  // The test is evaluated only after both branches are inferred, so errors in the branch not taken
  // are still reported; only the type is limited to the other one.
  std::optional<bool> truth = as_bool(s, test, e.test.range(), errors);
  if (truth == std::optional<bool>(false)) return orelse;
  if (truth == std::optional<bool>(true)) return body;
  return s.solver().unions({std::move(body), std::move(orelse)}, &s.queries());
}

// --- Comparisons ----------------------------------------------------------------------------

namespace {

// Types in one group can hold equal values: 0 is numbers, 1 bytes-like types, 2 sets and 3
// strings. None means that nothing is known, and `compare_infer` reports only when both sides have
// a group and the groups differ.
std::optional<int> equality_group(const Type &t) {
  const Class *cls = nullptr;
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) cls = &ct->cls();
  if (t.is(TypeKind::LiteralString)) return 3;
  if (const Literal *lit = t.get_if<TypeKind::Literal>()) {
    switch (lit->value.kind()) {
    case Lit::Kind::Int:
    // Booleans belong with the numbers because `True == 1` holds.
    case Lit::Kind::Bool:
      return 0;
    case Lit::Kind::Str:
      return 3;
    case Lit::Kind::Bytes:
      return 1;
    case Lit::Kind::Enum:
      // An enum member is judged by its class, which has a group only if it is one of the known
      // classes listed below.
      cls = &lit->value.as_enum().cls.cls();
      break;
    }
  }
  if (!cls) return std::nullopt;
  std::optional<KnownClass> k = cls->known_class();
  if (!k) return std::nullopt;
  switch (*k) {
  case KnownClass::Builtins_bool:
  case KnownClass::Builtins_int:
  case KnownClass::Builtins_float:
  case KnownClass::Builtins_complex:
  case KnownClass::Decimal_Decimal:
  case KnownClass::Fractions_Fraction:
    return 0;
  case KnownClass::Builtins_bytes:
  case KnownClass::Builtins_bytearray:
  case KnownClass::Builtins_memoryview:
    return 1;
  case KnownClass::Builtins_set:
  case KnownClass::Builtins_frozenset:
    return 2;
  case KnownClass::Builtins_str:
  case KnownClass::Collections_UserString:
    return 3;
  default:
    return std::nullopt;
  }
}

} // namespace

Type compare_infer(AnswersSolver &s, const py::ExprCompare &cmp, error::ErrorCollector &errors) {
  Type left = expr_infer(s, cmp.left, errors);
  // One entry for each comparison of a chain. `a < b < c` gives the result of `a < b` or that of
  // `b < c`, so the links are joined at the end.
  std::vector<Type> links;
  for (size_t i = 0; i < cmp.ops.size(); ++i) {
    py::CmpOp op = cmp.ops[i];
    const py::Expr &comparator = cmp.comparators[i];
    Type right = expr_infer(s, comparator, errors);
    py::TextRange at = comparator.range();
    // Every link of a chain reports at the whole comparison, so a chain's labels stay there too:
    // on the operands they would make two links' equal reports differ, and both be shown.
    const bool chain = cmp.ops.size() > 1;
    const CompareRanges sites{cmp.range, chain ? cmp.range : cmp.left.range(),
                              chain ? cmp.range : at};
    bool identity = op == py::CmpOp::Is || op == py::CmpOp::IsNot;
    bool is_op = op == py::CmpOp::Is;
    if (identity) {
      const Literal *ll = left.get_if<TypeKind::Literal>();
      const Literal *rl = right.get_if<TypeKind::Literal>();
      std::optional<bool> always;
      // Different literals can never be the same object. Equal ones decide the outcome only for
      // booleans, which exist once each; equal integers or strings may or may not be one object,
      // so nothing is claimed for them.
      if (ll && rl) {
        if (!(ll->value == rl->value))
          always = !is_op;
        else if (ll->value.is_bool())
          always = is_op;
      } else if ((left.is_none() && rl) || (ll && right.is_none())) {
        always = !is_op;
      }
      if (always) {
        auto text = [](const Type &t) {
          if (t.is_none()) return std::string("None");
          return display_string(t.get<TypeKind::Literal>().value);
        };
        errors
            .builder(at, ErrorKind::UnnecessaryComparison,
                     fmt::format("Identity comparison `{} {} {}` is always {}", text(left),
                                 is_op ? "is" : "is not", text(right), *always ? "True" : "False"))
            .emit();
      }
      const Type *inst = nullptr;
      const Type *obj = nullptr;
      // Looks for an instance on one side and a class object on the other, in either order, as in
      // `x is int` where `isinstance` was probably meant.
      if (left.is(TypeKind::ClassType) && right.is(TypeKind::ClassDef)) {
        inst = &left;
        obj = &right;
      } else if (right.is(TypeKind::ClassType) && left.is(TypeKind::ClassDef)) {
        inst = &right;
        obj = &left;
      }
      // If the class object is itself a value of the instance's type, as it is for `object`, the
      // two can be identical and nothing is reported.
      if (inst && !is_subset_eq(s, *obj, *inst)) {
        std::string cls(obj->get<TypeKind::ClassDef>().qname.name());
        errors
            .builder(at, ErrorKind::UnnecessaryComparison,
                     fmt::format("Identity comparison between an instance of `{}` and class `{}` "
                                 "is always {}",
                                 display_string(s.solver().for_display(*inst)), cls,
                                 is_op ? "False" : "True"))
            .with_detail(fmt::format("Did you mean to do `{}isinstance(..., {})`?",
                                     is_op ? "" : "not ", cls))
            .emit();
      }
    }
    // `Any` and `Never` say nothing about the values compared, so they take no part in this lint.
    // The comparison is still typed below, whether or not it was reported.
    if ((op == py::CmpOp::Eq || op == py::CmpOp::NotEq) && !left.is_any() && !left.is_never() &&
        !right.is_any() && !right.is_never()) {
      std::optional<int> gl = equality_group(left);
      std::optional<int> gr = equality_group(right);
      if (gl && gr && *gl != *gr) {
        errors
            .report(at, ErrorKind::IncompatibleComparison,
                    "Comparison `{}` between incompatible types `{}` and `{}`",
                    compare_names(op).symbol, display_string(s.solver().for_display(left)),
                    display_string(s.solver().for_display(right)))
            .emit();
      }
    }
    links.push_back(join_member_pairs(
        s, member_pairs(s, left, right), cmp.range,
        [&](const Type &l, const Type &r, error::ErrorCollector &e) {
          return compare_pair(s, op, l, r, sites, e);
        },
        [&] {
          return error::ErrorContext{error::ErrorContext::BinaryOp{
              std::string(compare_names(op).symbol), sites.left, sites.right,
              s.solver().for_display(left), s.solver().for_display(right)}};
        },
        errors));
    // The comparator becomes the left side of the next link. It is inferred once, matching the
    // runtime, which evaluates it once.
    left = std::move(right);
  }
  return s.solver().unions(std::move(links), &s.queries());
}

Type compare_pair(AnswersSolver &s, py::CmpOp op, const Type &l, const Type &r,
                  const CompareRanges &at, error::ErrorCollector &errors) {
  const py::TextRange range = at.whole;
  const Type &bool_ty = s.stdlib().plain_type(Stdlib::Row::bool_);
  if (l.is(TypeKind::Overloaded) || r.is(TypeKind::Overloaded)) {
    // If both sides are overload results, the left is opened first and the recursive call opens
    // the right.
    const bool on_left = l.is(TypeKind::Overloaded);
    SolvingContextQueries cx(s);
    return read_overloaded_branches(
        cx, (on_left ? l : r).get<TypeKind::Overloaded>(),
        [&](const Type &b, error::ErrorCollector &e) {
          std::vector<Type> results;
          for (const Type &m : into_unions(b)) {
            if (m.is_never()) continue;
            results.push_back(on_left ? compare_pair(s, op, m, r, at, e)
                                      : compare_pair(s, op, l, m, at, e));
          }
          return results.empty() ? Type::never()
                                 : s.solver().unions(std::move(results), &s.queries());
        },
        errors);
  }
  CompareNames names = compare_names(op);
  bool rich = op != py::CmpOp::Is && op != py::CmpOp::IsNot && op != py::CmpOp::In &&
              op != py::CmpOp::NotIn;
  if (rich) {
    // `is` and `in` do not stop here, as they give `bool` even for unknown operands.
    if (l.is_any()) return Type::any(combined_any_style(l, r));
    if (r.is_any()) return Type::any(r.any_style());
  }
  auto context = [&] {
    return error::ErrorContext{error::ErrorContext::BinaryOp{std::string(names.symbol), at.left,
                                                             at.right, s.solver().for_display(l),
                                                             s.solver().for_display(r)}};
  };
  bool containment = op == py::CmpOp::In || op == py::CmpOp::NotIn;
  // For `in`, the left operand is just a value passed to the container, so it is not split on its
  // own account. Only a container that is itself a type variable has to be opened.
  if (!containment || as_quantified(r)) {
    if (std::optional<Type> via = on_quantifieds(s, l, r, [&](const Type &a, const Type &b) {
          return compare_pair(s, op, a, b, at, errors);
        })) {
      return std::move(*via);
    }
  }
  bool ordering = rich && op != py::CmpOp::Eq && op != py::CmpOp::NotEq;
  if (ordering) {
    const ClassType *a = l.get_if<TypeKind::ClassType>();
    const ClassType *b = r.get_if<TypeKind::ClassType>();
    const ClassType &dt = s.stdlib().datetime();
    const ClassType &d = s.stdlib().date();
    // `datetime` is a subclass of `date`, so the declared methods would accept this mix, but at
    // runtime ordering the two raises a `TypeError`. It is therefore reported before any method
    // lookup.
    if (a && b &&
        ((a->cls() == dt.cls() && b->cls() == d.cls()) ||
         (a->cls() == d.cls() && b->cls() == dt.cls()))) {
      errors.builder(range, ErrorKind::UnsupportedOperation, context().format()).emit();
      return bool_ty;
    }
  }
  if (rich) {
    const OperatorMethods &methods = compare_methods(op);
    // Both directions are always tried, forward first; the operand order used for arithmetic is
    // not consulted.
    const std::array<BinopCandidate, 2> candidates{BinopCandidate{methods.dunder, l, r},
                                                   BinopCandidate{methods.reflected, r, l}};
    std::optional<Type> default_type;
    // `==` and `!=` fall back to identity at runtime, so they give `bool` if neither method
    // answers. An ordering has no such fallback and becomes an error.
    if (!ordering) default_type = bool_ty;
    Type result = try_binop_calls(s, candidates, range, errors, context, default_type);
    // After a reported failure the comparison still counts as `bool`, which avoids follow-up
    // errors in the surrounding condition. A method that returns another type keeps that type.
    if (result.is_any() && result.any_style() == AnyStyle::Error) return bool_ty;
    return result;
  }
  if (op == py::CmpOp::In || op == py::CmpOp::NotIn) {
    if (!r.is_any()) {
      error::ErrorCollector call_errors = error::ErrorCollector::attempt_like(errors);
      std::optional<Type> contains = call_magic_dunder_method(
          s, r, Name("__contains__"), range, std::span<const Type>(&l, 1), call_errors);
      // Read before the errors are moved out in the next statement, because afterwards the
      // collector no longer tells whether the call reported anything.
      const bool called = call_errors.is_empty();
      errors.extend(std::move(call_errors));
      // Without `__contains__` the runtime iterates the container and compares the elements, so
      // the operand is checked against the element types instead. A container that cannot be
      // iterated either passes on the errors of that attempt.
      if (!contains) {
        error::ErrorCollector iter_errors = error::ErrorCollector::attempt_like(errors);
        std::vector<IterationResult> elts = iterate(s, r, range, iter_errors);
        if (iter_errors.has_hard()) {
          errors.extend(std::move(iter_errors));
        } else {
          for (const IterationResult &it : elts) {
            // Only results that stand for a single element type are compared; the other kinds are
            // passed over.
            if (it.kind != IterationResult::Kind::Element) continue;
            if (!is_subset_eq(s, l, it.middle)) {
              errors
                  .builder(range, ErrorKind::UnsupportedOperation,
                           fmt::format("`{}` is not assignable to `{}`",
                                       display_string(s.solver().for_display(l)),
                                       display_string(s.solver().for_display(it.middle))))
                  .with_context(context)
                  .emit();
            }
          }
        }
      } else if (called) {
        // The runtime turns what `__contains__` gives into a bool.
        check_dunder_bool_is_callable(s, *contains, range, errors);
      }
    }
  }
  // Identity and membership end here: whatever was reported above, their result is `bool`.
  return bool_ty;
}

} // namespace torvane::alt

namespace torvane::alt {

// --- Augmented assignment -------------------------------------------------------------------

Type augassign_infer(AnswersSolver &s, const py::StmtAugAssign &stmt,
                     binding::OptIdx<binding::KeyAnnotation> annotation,
                     error::ErrorCollector &errors) {
  Type target = expr_infer(s, stmt.target, errors);
  bool container = false;
  // For these three, a display on the right is inferred with the target's own type as the hint, so
  // `xs += []` with `xs: list[int]` makes the empty list a `list[int]`.
  if (const ClassType *ct = target.get_if<TypeKind::ClassType>()) {
    const Class &c = ct->cls();
    container = c.has_known_class(KnownClass::Builtins_list) ||
                c.has_known_class(KnownClass::Builtins_dict) ||
                c.has_known_class(KnownClass::Builtins_set);
  }
  OperatorNames names = operator_names(stmt.op);
  Type value;
  if (Ast::contains_only_container_displays(stmt.value)) {
    if (container) {
      value = expr_infer_with_hint(s, stmt.value, &target, errors);
    } else if (!target.is_union()) {
      // For any other single type the hint comes from the in-place method's parameter. A union
      // target has no single method to ask, so there the display is inferred without a hint.
      value = infer_display_operand(s, stmt.value, target, stmt.op, true, errors);
    } else {
      value = expr_infer(s, stmt.value, errors);
    }
  } else {
    value = expr_infer(s, stmt.value, errors);
  }
  // `/=`, `//=` and `%=` are reported for a literal zero, unless the target of `%=` may be a
  // string, where the operator formats.
  if ((stmt.op == py::Operator::Div || stmt.op == py::Operator::Mod ||
       stmt.op == py::Operator::FloorDiv) &&
      is_literal_zero(value) &&
      !(stmt.op == py::Operator::Mod && may_be_format_string(s, target))) {
    errors
        .builder(
            stmt.range, ErrorKind::DivisionByZero,
            fmt::format("Cannot divide by zero: `{}=` with a literal zero divisor", names.symbol))
        .emit();
  }
  // The target is taken member by member; the value whole, except that its unknown members are
  // set apart: a value that is partly unknown leaves the known members' results known.
  std::vector<Type> value_parts;
  {
    // A value of type `int | str | Any` becomes two parts, `int | str` and `Any`. Each target
    // member is then tried with both, and the known part still gives a precise result.
    std::vector<Type> known;
    std::vector<Type> unknown;
    for (Type &m : into_unions(value)) (m.is_any() ? unknown : known).push_back(std::move(m));
    if (!known.empty()) value_parts.push_back(s.solver().unions(std::move(known), &s.queries()));
    if (!unknown.empty())
      value_parts.push_back(s.solver().unions(std::move(unknown), &s.queries()));
    // A value without members, such as `Never`, is passed on whole, so that the target still has
    // something to pair with.
    if (value_parts.empty()) value_parts.push_back(value);
  }
  MemberPairs pairs;
  map_over_union(s, target, [&](const Type &l) {
    for (const Type &r : value_parts) pairs.emplace_back(l, r);
  });
  auto context_of = [&](const Type &l, const Type &r) {
    error::ErrorContext::InplaceBinaryOp ctx;
    ctx.op = std::string(names.symbol);
    ctx.left_range = stmt.target.range();
    ctx.right_range = stmt.value.range();
    ctx.left = s.solver().for_display(l);
    ctx.right = s.solver().for_display(r);
    return error::ErrorContext{std::move(ctx)};
  };
  // A lambda cannot name itself, so it receives itself as its first argument; the type variable
  // case below uses that to run again for each constraint.
  auto pair_result = [&](auto &self, const Type &l, const Type &r,
                         error::ErrorCollector &errors) -> Type {
    if (l.is_any()) return Type::any(combined_any_style(l, r));
    if (r.is_any()) return Type::any(r.any_style());
    // Literal strings and tuples need no method call here either, and the same rule as for `+`
    // keeps the element types of a tuple.
    if (stmt.op == py::Operator::Add) {
      if (std::optional<Type> t = concatenation_of(s, l, r)) return *t;
    }
    // A constrained type variable (or one narrowed to some of its constraints) takes the
    // operator one constraint at a time and stays tied to itself, as in a binary operation.
    if (std::optional<Type> via = on_quantifieds(
            s, l, r, [&](const Type &a, const Type &b) { return self(self, a, b, errors); })) {
      return std::move(*via);
    }
    const OperatorMethods &methods = operator_methods(stmt.op);
    // The in-place method has the first turn, and the two ordinary ones follow if it is missing or
    // declines. An `int` without `__iadd__` is thus handled by `__add__`.
    std::array<BinopCandidate, 3> candidates{BinopCandidate{methods.inplace, l, r},
                                             BinopCandidate{methods.dunder, l, r},
                                             BinopCandidate{methods.reflected, r, l}};
    size_t count = candidates.size();
    int order = binary_operator_order(s, stmt.op, l, r);
    // The operand order concerns only the two ordinary methods, so the in-place one stays in
    // front. Order 0 cuts the reflected method, which is then still the last entry.
    if (order == 2) std::swap(candidates[1], candidates[2]);
    if (order == 0) count = 2;
    return try_binop_calls(
        s, std::span<const BinopCandidate>(candidates.data(), count), stmt.range, errors,
        [&] { return context_of(l, r); }, std::nullopt);
  };
  Type result = join_member_pairs(
      s, pairs, stmt.range,
      [&](const Type &l, const Type &r, error::ErrorCollector &errors) {
        return pair_result(pair_result, l, r, errors);
      },
      [&] { return context_of(target, value); }, errors);
  // With no annotation on the target, the operation's own type becomes the result.
  if (!annotation) return result;
  const AnnotationWithTarget &annot = *s.get_idx(*annotation);
  if (!annot.annotation.ty) return result;
  const Type &declared = *annot.annotation.ty;
  // An unknown result takes the declared type, so the variable does not lose its annotation to an
  // `Any`. Any other result is checked against the declaration, as an ordinary assignment would
  // be.
  if (result.is_any()) return declared;
  return check_and_return_type(s, std::move(result), declared, stmt.range, errors, [] {
    return error::TypeCheckContext{
        error::TypeCheckKind{error::TypeCheckKind::AugmentedAssignment{}}, std::nullopt, {}};
  });
}

} // namespace torvane::alt
