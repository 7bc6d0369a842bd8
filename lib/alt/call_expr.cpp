// File: lib/alt/call_expr.cpp
//
// Call expressions: the callee's type distributed over its union members, each member either
// one of the specially typed calls (`assert_type`, `reveal_type`, `cast`, `len`, `type(x)`, a
// special decorator called as a function) or an ordinary call, and the member results joined.

#include "lib/alt/answers_solver.h"
#include "lib/alt/call/special_decorators.h"
#include "lib/alt/call_context.h"
#include "lib/solver/subset.h"
#include "types/callee_kind.h"
#include "types/normalize.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

bool is_starred(const py::Expr &e) { return e.is<py::ExprStarred>(); }

void report_unexpected_keywords(const py::ExprCall &call, std::string_view fn,
                                error::ErrorCollector &errors) {
  for (const py::Keyword &kw : call.arguments.keywords) {
    std::string which = kw.arg ? fmt::format(" `{}`", kw.arg->id.view()) : std::string();
    errors
        .builder(kw.range, ErrorKind::UnexpectedKeyword,
                 fmt::format("`{}` got an unexpected keyword argument{}", fn, which))
        .emit();
  }
}

} // namespace

Type AnswersSolver::type_of_type_argument(const py::Expr &e, error::ErrorCollector &errors) {
  // The value of a class object, `None` or `type[X]` denotes a type; other type expressions
  // need type-form evaluation.
  Type v = expr_infer(e, errors);
  if (v.is_none()) return v;
  if (const auto *cd = v.get_if<TypeKind::ClassDef>()) {
    return promote(Class(Arc<ClassDef>::share(cd)), e.range(), errors);
  }
  if (v.is(TypeKind::Type)) return v.wrapped();
  if (v.is(TypeKind::Any)) return v;
  not_built_yet(errors, e.range(), "type expressions as call arguments");
  return Type::any_error();
}

Type AnswersSolver::call_assert_type(const py::ExprCall &call, error::ErrorCollector &errors) {
  const auto &args = call.arguments.args;
  const py::TextRange range = call.arguments.range;
  Type result = Type::any_error();
  if (args.size() == 2) {
    Type actual = expr_infer(args[0], errors);
    solver().force_mut(actual);
    Type asserted = type_of_type_argument(args[1], errors);
    solver().force_mut(asserted);
    if (!(asserted.is(TypeKind::Any) && asserted.any_style() == AnyStyle::Error)) {
      Type compared = without_truthiness_markers(actual);
      Subset subset(solver(), TypeOrder(*this));
      if (!subset.is_equivalent(compared, asserted).is_ok()) {
        errors
            .builder(range, ErrorKind::AssertType,
                     fmt::format("assert_type({}, {}) failed", solver().for_display(actual),
                                 solver().for_display(asserted)))
            .emit();
      }
    }
    result = std::move(actual);
  } else {
    errors
        .builder(range, ErrorKind::BadArgumentCount,
                 fmt::format("assert_type needs 2 positional arguments, got {}", args.size()))
        .emit();
  }
  report_unexpected_keywords(call, "assert_type", errors);
  return result;
}

Type AnswersSolver::call_typing_cast(const py::ExprCall &call, error::ErrorCollector &errors) {
  const auto &args = call.arguments.args;
  const py::TextRange range = call.arguments.range;
  const py::Expr *typ = args.size() >= 1 ? &args[0] : nullptr;
  const py::Expr *val = args.size() >= 2 ? &args[1] : nullptr;
  size_t extra = args.size() > 2 ? args.size() - 2 : 0;
  for (const py::Keyword &kw : call.arguments.keywords) {
    std::string_view n = kw.arg ? kw.arg->id.view() : std::string_view();
    if (n == "typ" || n == "val") {
      const py::Expr *&slot = n == "typ" ? typ : val;
      if (slot != nullptr) {
        errors
            .builder(range, ErrorKind::InvalidArgument,
                     fmt::format("`typing.cast` got multiple values for argument `{}`", n))
            .emit();
      }
      slot = &kw.value;
    } else {
      ++extra;
    }
  }
  if (extra > 0) {
    errors
        .builder(range, ErrorKind::BadArgumentCount,
                 fmt::format("`typing.cast` expected 2 arguments, got {}", 2 + extra))
        .emit();
  }
  Type target = Type::any_error();
  if (typ == nullptr) {
    errors
        .builder(range, ErrorKind::MissingArgument, "`typing.cast` missing required argument `typ`")
        .emit();
  } else {
    target = type_of_type_argument(*typ, errors);
  }
  if (val == nullptr) {
    errors
        .builder(range, ErrorKind::MissingArgument, "`typing.cast` missing required argument `val`")
        .emit();
    return target;
  }
  Type v = expr_infer(*val, errors);
  if (!v.is(TypeKind::Any) && v == target) {
    errors
        .builder(range, ErrorKind::RedundantCast,
                 fmt::format("Redundant cast: `{}` is the same type as `{}`", v, target))
        .emit();
  }
  return target;
}

Type AnswersSolver::call_callee_member(const py::ExprCall &call, const Type *hint,
                                       std::span<const CallArg> args,
                                       std::span<const CallKeyword> keywords, const Type &member,
                                       error::ErrorCollector &errors) {
  const py::TextRange range = call.arguments.range;
  py::TextRange callee_range = call.func.range();
  const py::Expr *callee_expr = &call.func;
  while (const auto *named = callee_expr->dyn<py::ExprNamed>()) callee_expr = &named->value;
  callee_range = callee_expr->range();
  const auto &pos = call.arguments.args;
  const bool no_keywords = call.arguments.keywords.empty();
  std::optional<CalleeKind> kind = callee_kind(member);
  AnswersCallContext cx(*this);
  auto ordinary = [&]() {
    std::optional<torvane::HintRef> h;
    if (hint != nullptr) h = torvane::HintRef(hint, 1);
    return freeform_call_infer(member, callee_range, range, args, keywords, h, errors).second;
  };
  if (const auto *ct = member.get_if<TypeKind::ClassType>()) {
    std::string_view n = ct->cls().name().view();
    std::string_view m = ct->cls().module_name().as_str();
    if ((n == "_NotImplementedType" && m == "builtins") ||
        (n == "NotImplementedType" && m == "types")) {
      errors
          .builder(call.func.range(), ErrorKind::NotCallable,
                   "`NotImplemented` is not callable. Did you mean `NotImplementedError`?")
          .emit();
      return Type::any_error();
    }
  }
  if (kind && kind->kind() == CalleeKind::Kind::Function) {
    switch (kind->function_kind().kind()) {
    case FunctionKind::Kind::AssertType:
      return call_assert_type(call, errors);
    case FunctionKind::Kind::RevealType:
      return reveal_type_call(call, errors).ty;
    case FunctionKind::Kind::Cast:
      return call_typing_cast(call, errors);
    case FunctionKind::Kind::IsInstance:
    case FunctionKind::Kind::IsSubclass:
      if (no_keywords && pos.size() == 2 && !is_starred(pos[0]) && !is_starred(pos[1])) {
        return call_isinstance_or_issubclass(
            pos[0], pos[1], kind->function_kind().kind() == FunctionKind::Kind::IsSubclass,
            kind->function_kind(), errors);
      }
      break;
    case FunctionKind::Kind::Len:
      if (pos.size() == 1 && !is_starred(pos[0]) && no_keywords) {
        Type result = ordinary();
        error::ErrorCollector scratch(errors.module(), errors.style());
        Type arg = args[0].value().infer(cx, scratch);
        error::ErrorCollector dropped(errors.module(), errors.style());
        static const Name kLen("__len__");
        std::optional<Type> len = call_magic_dunder_method(arg, kLen, range, {}, dropped);
        if (len) {
          Subset a(solver(), TypeOrder(*this));
          Subset b(solver(), TypeOrder(*this));
          const Type int_t = stdlib().int_().to_type();
          if (a.is_subset_eq(*len, int_t).is_ok() && !b.is_subset_eq(int_t, *len).is_ok()) {
            return *len;
          }
        }
        return result;
      }
      break;
    default:
      break;
    }
  }
  if (!kind && member.is(TypeKind::Any) && member.any_style() == AnyStyle::Error) {
    if (const auto *n = call.func.dyn<py::ExprName>()) {
      if (n->id.view() == "assert_type") return call_assert_type(call, errors);
      if (n->id.view() == "reveal_type") return reveal_type_call(call, errors).ty;
    }
  }
  if (const auto *cd = member.get_if<TypeKind::ClassDef>()) {
    Class cls(Arc<ClassDef>::share(cd));
    if (cls == stdlib().builtins_type().cls() && no_keywords && pos.size() == 1) {
      return type_of(expr_infer(pos[0], errors));
    }
  }
  // A special decorator called as a function records its flag on the function.
  if (no_keywords && args.size() == 1 && !args[0].is_star()) {
    Decorator as_decorator{member, std::nullopt};
    if (std::optional<SpecialDecorator> special = get_special_decorator(as_decorator)) {
      error::ErrorCollector fresh(errors.module(), errors.style());
      Type arg = args[0].value().infer(cx, fresh);
      if (FuncMetadata *md = toplevel_func_metadata_mut(arg)) {
        if (set_flag_from_special_decorator(md->flags, *special)) {
          errors.extend(std::move(fresh));
          return arg;
        }
      }
    }
  }
  return ordinary();
}

Type AnswersSolver::expr_call_infer(const py::ExprCall &call, const Type &callee, const Type *hint,
                                    error::ErrorCollector &errors) {
  if (const auto *cd = callee.get_if<TypeKind::ClassDef>();
      cd != nullptr && cd->known_class == KnownClass::Builtins_super) {
    std::optional<Idx<binding::Key>> idx =
        bindings().key_to_idx_hashed_opt(Hashed<const binding::Key &>(
            binding::Key::range_key(binding::KeyKind::SuperInstance, call.range)));
    return idx ? get_idx(*idx)->ty : Type::any_implicit();
  }
  Type expanded = callee;
  solver().expand_mut(expanded);
  AnswersCallContext cx(*this);
  std::vector<CallArg> args;
  std::vector<CallKeyword> keywords;
  for (const py::Expr &a : call.arguments.args) args.push_back(CallArg::from_expr(a));
  for (const py::Keyword &k : call.arguments.keywords) {
    keywords.push_back(CallKeyword::from_keyword(k));
  }
  CallWithTypes typed;
  if (expanded.is_union()) {
    // Union members share one inference of each argument.
    args = typed.vec_call_arg(args, cx, errors);
    keywords = typed.vec_call_keyword(keywords, cx, errors);
  }
  std::vector<Type> results;
  std::vector<Type> called;
  // Walks the callee's members, calling each one once.
  auto walk = [&](auto &self, const Type &t, bool in_union) -> void {
    if (const auto *u = t.get_if<TypeKind::Union>()) {
      for (const Type &m : u->members) self(self, m, true);
      return;
    }
    if (t.is(TypeKind::Type) && t.wrapped().is_union()) {
      for (const Type &m : t.wrapped().get<TypeKind::Union>().members) {
        results.push_back(call_callee_member(call, hint, args, keywords, type_of(m), errors));
      }
      return;
    }
    if (t.is_never()) return;
    if (t.is(TypeKind::Var)) {
      const Var v = t.var_value();
      if (std::optional<Recurser::Guard> guard = solver().recurse(v, recurser())) {
        self(self, solver().force_var(v), in_union);
        return;
      }
    }
    if (in_union) {
      for (const Type &c : called) {
        if (c == t) return;
      }
      called.push_back(t);
    }
    results.push_back(call_callee_member(call, hint, args, keywords, t, errors));
  };
  walk(walk, expanded, false);
  if (results.empty()) return Type::never();
  Type joined = solver().unions(std::move(results), this);
  if (joined.is(TypeKind::TypeGuard) || joined.is(TypeKind::TypeIs)) {
    return stdlib().bool_().to_type();
  }
  return joined;
}

} // namespace torvane::alt
