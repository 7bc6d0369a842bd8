// Validation of `@type_shape_dsl_function` declarations: the body is walked as a small
// language (single-name local assignments, `if`, `return`), the parameters and the result get
// their domains from their annotations, returned helper calls must go to other validated shape
// functions, and every `return` must produce the declared domain. A declaration that passes
// becomes a resolved shape function carried by its function kind.
//
// The walk follows each name's kind (parameter, shape, shapes, dimension, Flag value) along the
// control flow; the operands whose domains only the parameters' annotations decide (the shapes
// of an einsum, the axis lengths of an einops pattern, a Flag axis) are recorded and checked
// once the parameters have their domains.
//
// An integer local computed only from parameters, shape lengths, plain integers and other such
// locals (`m = k + 1`, `n = len(x)`) may be a dimension or a Flag integer; it is deferred, and
// its first use that needs one of the two resolves it (with every local it was joined with
// where branches met) and only then checks its value in that role. What no use decides takes a
// default when the body is done.
//
// The body is walked up to three times: without domains (body errors come first and alone),
// with the parameters' domains, and, when the helpers it calls are known, once more so that a
// deferred integer passed to a helper takes the domain of the helper's parameter.
#include "lib/alt/shapes/type_shape_dsl/internal/validator.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/shapes/type_shape_dsl/type_level_dsl.h"
#include "lib/alt/shapes/type_shape_dsl/type_level_dsl_eval.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/shapes/dimkit_ops.h"
#include "types/shapes/shape_dsl.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace torvane::alt {

namespace {

constexpr std::string_view kPrefix = "`@type_shape_dsl_function` ";
constexpr size_t kMaxDepth = 32;
constexpr size_t kMaxFunctions = 4096;
constexpr size_t kMaxEdges = 16384;

} // namespace

std::string display_input_domain(const TypeShapeDslInputDomain &d) {
  switch (d.kind) {
  case TypeShapeDslInputDomain::Kind::Value:
    return std::string(debug_name(d.value));
  case TypeShapeDslInputDomain::Kind::OptionalInt:
    return "Int | None";
  case TypeShapeDslInputDomain::Kind::Flag:
    return fmt::format("Flag[{}]", display_string(d.flag));
  case TypeShapeDslInputDomain::Kind::NamedInts:
    return "NamedInts";
  }
  return "";
}

namespace shape_dsl_validation {
namespace {

bool is_plain_dimension(const Type &t) {
  const Int *i = t.get_if<TypeKind::Int>();
  return i != nullptr && i->is_gradual_leaf();
}

bool is_named_ints(const Type &t) {
  if (const auto *ct = t.get_if<TypeKind::ClassType>()) {
    return ct->has_known_class(KnownClass::Dimkits_NamedInts);
  }
  if (const auto *q = t.get_if<TypeKind::Quantified>()) {
    return q->restriction.kind() == Restriction::Kind::Dimkit &&
           q->restriction.dimkit_restriction().kind == DimkitRestriction::Kind::NamedInts;
  }
  return false;
}

// The domain a parameter annotated with `t` takes, none when the type is not one.
std::optional<TypeShapeDslInputDomain> input_domain(const Type &t) {
  if (const Union *u = t.get_if<TypeKind::Union>(); u != nullptr && u->members.size() == 2) {
    const Type &a = u->members[0];
    const Type &b = u->members[1];
    if ((a.is_none() && is_plain_dimension(b)) || (b.is_none() && is_plain_dimension(a))) {
      TypeShapeDslInputDomain out;
      out.kind = TypeShapeDslInputDomain::Kind::OptionalInt;
      return out;
    }
  }
  if (is_named_ints(t)) {
    TypeShapeDslInputDomain out;
    out.kind = TypeShapeDslInputDomain::Kind::NamedInts;
    return out;
  }
  if (t.is(TypeKind::Int)) return value_domain(TypeShapeDslDomain::Int);
  if (t.is(TypeKind::IntTuple)) return value_domain(TypeShapeDslDomain::IntTuple);
  if (shape_ops::is_int_tuples_type(t)) return value_domain(TypeShapeDslDomain::IntTuples);
  if (std::optional<FlagDomain> f = flag_domain_from_type(t)) {
    TypeShapeDslInputDomain out;
    out.kind = TypeShapeDslInputDomain::Kind::Flag;
    out.flag = *f;
    return out;
  }
  return std::nullopt;
}

bool is_docstring(const py::Stmt &s) {
  const auto *e = s.dyn<py::StmtExpr>();
  return e != nullptr && e->value.is<py::ExprStringLiteral>();
}

// The finding for one returned use, none when it fits `d`.
std::optional<std::string> check_returned_use(const Use &u, const TypeShapeDslInputDomain &dom,
                                              TypeShapeDslDomain d, std::string_view name,
                                              bool alias) {
  auto mismatch = [&]() {
    return alias
               ? fmt::format("{}local alias return domain must match the declared result", kPrefix)
               : fmt::format("{}return annotation must match returned parameter `{}`", kPrefix,
                             name);
  };
  switch (dom.kind) {
  case TypeShapeDslInputDomain::Kind::Value:
    if (dom.value == d) return std::nullopt;
    return mismatch();
  case TypeShapeDslInputDomain::Kind::OptionalInt:
    if (d != TypeShapeDslDomain::Int) return mismatch();
    if (u.narrowing == Narrowing::NonNone) return std::nullopt;
    return fmt::format("{}`Int | None` parameter `{}` must be narrowed to exclude `None` before "
                       "it can be returned as `Int`",
                       kPrefix, name);
  case TypeShapeDslInputDomain::Kind::Flag:
    return fmt::format("{}Flag parameter `{}` is input-only and cannot be returned", kPrefix, name);
  case TypeShapeDslInputDomain::Kind::NamedInts:
    return fmt::format("{}NamedInts parameter `{}` is input-only and cannot be returned", kPrefix,
                       name);
  }
  return std::nullopt;
}

FlagDomain integer_flag_domain() {
  FlagDomain f;
  f.integer = true;
  return f;
}

TypeShapeDslInputDomain flag_input_domain(FlagDomain f) {
  TypeShapeDslInputDomain out;
  out.kind = TypeShapeDslInputDomain::Kind::Flag;
  out.flag = f;
  return out;
}

bool is_int_domain(const TypeShapeDslInputDomain &d) {
  return d.kind == TypeShapeDslInputDomain::Kind::Value && d.value == TypeShapeDslDomain::Int;
}

// Where a value of domain `from` may be passed: to a parameter of domain `to`.
bool can_forward_to(const TypeShapeDslInputDomain &from, const TypeShapeDslInputDomain &to) {
  using K = TypeShapeDslInputDomain::Kind;
  switch (from.kind) {
  case K::Value:
    if (is_int_domain(from)) return is_int_domain(to) || to.kind == K::OptionalInt;
    return to.kind == K::Value && to.value == from.value;
  case K::OptionalInt:
  case K::NamedInts:
    return to.kind == from.kind;
  case K::Flag: {
    if (to.kind != K::Flag) return false;
    const FlagDomain &a = from.flag;
    const FlagDomain &b = to.flag;
    if ((a.integer && !b.integer) || (a.boolean && !b.boolean) || (a.string && !b.string) ||
        (a.none && !b.none)) {
      return false;
    }
    switch (a.tuple.kind) {
    case FlagTuple::Kind::Absent:
      return true;
    case FlagTuple::Kind::Fixed:
      return b.tuple.kind == FlagTuple::Kind::Unbounded ||
             (b.tuple.kind == FlagTuple::Kind::Fixed && b.tuple.size == a.tuple.size);
    case FlagTuple::Kind::Unbounded:
      return b.tuple.kind == FlagTuple::Kind::Unbounded;
    }
    return false;
  }
  }
  return false;
}

// The Flag domain that admits every Flag value.
FlagDomain any_flag_domain() {
  FlagDomain out;
  out.integer = out.boolean = out.string = out.none = true;
  out.tuple.kind = FlagTuple::Kind::Unbounded;
  return out;
}

// The kinds two Flag domains both admit.
FlagDomain intersect(const FlagDomain &a, const FlagDomain &b) {
  FlagDomain out;
  out.integer = a.integer && b.integer;
  out.boolean = a.boolean && b.boolean;
  out.string = a.string && b.string;
  out.none = a.none && b.none;
  using T = FlagTuple::Kind;
  if (a.tuple.kind == T::Absent || b.tuple.kind == T::Absent) {
    out.tuple.kind = T::Absent;
  } else if (a.tuple.kind == T::Fixed && b.tuple.kind == T::Fixed) {
    out.tuple = a.tuple.size == b.tuple.size ? a.tuple : FlagTuple{};
  } else if (a.tuple.kind == T::Fixed) {
    out.tuple = a.tuple;
  } else {
    out.tuple = b.tuple;
  }
  return out;
}

bool is_empty(const FlagDomain &f) {
  return !f.integer && !f.boolean && !f.string && !f.none &&
         f.tuple.kind == FlagTuple::Kind::Absent;
}

// The domain a parameter use passes on, its narrowing taken against the Flag domain `o`.
TypeShapeDslInputDomain narrowed_use(const Use &u,
                                     const std::vector<TypeShapeDslInputDomain> &caller,
                                     const FlagDomain &o) {
  const TypeShapeDslInputDomain &d = caller[u.parameter];
  switch (d.kind) {
  case TypeShapeDslInputDomain::Kind::OptionalInt:
    if (u.narrowing == Narrowing::NonNone) return value_domain(TypeShapeDslDomain::Int);
    return d;
  case TypeShapeDslInputDomain::Kind::Flag: {
    if (u.narrowing == Narrowing::Unnarrowed) return d;
    FlagDomain left = o;
    if (u.narrowing == Narrowing::Integer) left = intersect(o, integer_flag_domain());
    if (u.narrowing == Narrowing::NonInteger || u.narrowing == Narrowing::Sequence) {
      left.integer = false;
    }
    if (u.narrowing == Narrowing::Sequence) left.none = false;
    FlagDomain both = intersect(d.flag, left);
    return flag_input_domain(is_empty(both) ? d.flag : both);
  }
  default:
    return d;
  }
}

// Checks a deferred integer passed to a helper parameter of domain `expected`, settling the
// domain its class takes; the domain to report as the argument's when it does not fit.
std::optional<TypeShapeDslInputDomain>
deferred_argument_mismatch(const DeferredArgument &a,
                           const std::vector<TypeShapeDslInputDomain> &caller,
                           const TypeShapeDslInputDomain &expected,
                           std::map<size_t, TypeShapeDslInputDomain> &deferred_domains) {
  const FlagDomain integers = integer_flag_domain();
  std::vector<TypeShapeDslInputDomain> uses;
  for (const Use &u : a.parameter_uses) uses.push_back(narrowed_use(u, caller, integers));
  TypeShapeDslInputDomain settled;
  if (is_int_domain(expected) || expected.kind == TypeShapeDslInputDomain::Kind::OptionalInt) {
    for (const TypeShapeDslInputDomain &d : uses) {
      const bool integer_flag = d.kind == TypeShapeDslInputDomain::Kind::Flag && !d.flag.boolean &&
                                !d.flag.string && !d.flag.none &&
                                d.flag.tuple.kind == FlagTuple::Kind::Absent;
      if (!is_int_domain(d) && !integer_flag) return d;
    }
    settled = value_domain(TypeShapeDslDomain::Int);
  } else if (expected.kind == TypeShapeDslInputDomain::Kind::Flag && expected.flag.integer) {
    for (const TypeShapeDslInputDomain &d : uses) {
      if (!can_forward_to(d, expected)) return d;
    }
    settled = flag_input_domain(integers);
  } else {
    if (uses.empty()) return value_domain(TypeShapeDslDomain::Int);
    const TypeShapeDslInputDomain &d = uses.front();
    if (d.kind == TypeShapeDslInputDomain::Kind::Flag && !d.flag.integer) {
      return value_domain(TypeShapeDslDomain::Int);
    }
    return d;
  }
  if (a.resolved_domain && !(*a.resolved_domain == settled)) return a.resolved_domain;
  auto [it, inserted] = deferred_domains.emplace(a.index, settled);
  if (!inserted && !(it->second == settled)) return it->second;
  return std::nullopt;
}

bool program_contains(const ResolvedTypeShapeDslProgram &p, const FuncDefId &id) {
  for (const ResolvedTypeShapeDslNode &n : p.nodes) {
    if (n.id && *n.id == id) return true;
  }
  return false;
}

// One declaration under validation: its parameters, the walks of its body and the checks that
// need the parameters' domains. Every check reports what it finds and says whether the
// declaration still holds.
class DeclarationCheck {
public:
  DeclarationCheck(AnswersSolver &s, const binding::BindingUndecoratedFunction &b,
                   const py::StmtFunctionDef &def, error::ErrorCollector &errors)
      : s_(s), def_(def), name_range_(b.def.name.range), def_range_(def.range), errors_(errors) {
    for (const py::ParameterWithDefault &p : def.parameters->args) {
      names_.push_back(p.parameter.name.id);
      syntax_.push_back(&p.parameter);
    }
    if (!def.body.empty() && is_docstring(def.body[0])) first_ = 1;
    defaults_.resize(names_.size());
    for (size_t i = 0; i < names_.size(); ++i) defaults_[i].parameters = {i};
  }

  size_t size() const { return names_.size(); }
  const std::vector<StaticKind> &defaults() const { return defaults_; }
  // The function's name: where the resolution's findings stand.
  py::TextRange name_range() const { return name_range_; }

  void report(py::TextRange r, const std::string &msg) {
    errors_.add(r, ErrorKind::InvalidArgument, msg);
  }

  // One walk of the body; none after reporting its error.
  std::unique_ptr<Validator>
  walk(const std::vector<StaticKind> &initial, const std::vector<TypeShapeDslInputDomain> *domains,
       const std::vector<std::vector<TypeShapeDslInputDomain>> *helper_domains) {
    IntrinsicResolver resolve = [this](const py::Expr &callee) {
      return resolve_type_shape_dsl_intrinsic(s_, callee, errors_);
    };
    auto v = std::make_unique<Validator>(names_, initial, resolve, domains, helper_domains,
                                         s_.bindings().sys_info());
    v->set_gradual_resolver(
        [this](const py::Expr &callee) { return resolve_type_shape_dsl_gradual(s_, callee); });
    std::optional<Flow> end = v->suite(def_.body, first_, v->initial_flow());
    if (!v->stop && end) v->stop = Stop{"every control-flow path must return", def_range_};
    if (!v->stop) v->complete_deferred_integers();
    if (v->stop) {
      report(v->stop->range, fmt::format("@type_shape_dsl_function {}", v->stop->message));
      return nullptr;
    }
    return v;
  }

  // The domain of each parameter from its annotation; false after reporting those without one.
  bool parameter_domains(const UndecoratedFunction &out,
                         std::vector<TypeShapeDslInputDomain> &domains) {
    bool valid = true;
    domains.assign(size(), {});
    for (size_t i = 0; i < size(); ++i) {
      std::optional<TypeShapeDslInputDomain> d;
      if (syntax_[i]->annotation && i < out.params.size()) d = input_domain(out.params[i].ty());
      if (!d) {
        report(syntax_[i]->annotation ? syntax_[i]->annotation.range() : syntax_[i]->range,
               fmt::format("{}parameter `{}` must be annotated as `Int`, `Int | None`, `IntTuple`, "
                           "`IntTuples`, or a supported Flag value type (`int`, `bool`, `str`, "
                           "`tuple[int, ...]`, `None`, or a union of these); `NamedInts` is also "
                           "accepted",
                           kPrefix, names_[i].view()));
        valid = false;
        continue;
      }
      domains[i] = *d;
    }
    return valid;
  }

  // The result domain from the return annotation; none after reporting a missing or bad one.
  std::optional<TypeShapeDslDomain> result_domain() {
    std::optional<Type> ret;
    if (def_.returns) {
      if (std::optional<Idx<binding::KeyAnnotation>> k =
              s_.bindings().key_to_idx_hashed_opt(Hashed<const binding::KeyAnnotation &>(
                  binding::KeyAnnotation::return_annotation(name_range_)))) {
        ret = annotation_type(s_, *k);
      }
    }
    std::optional<TypeShapeDslInputDomain> rd = ret ? input_domain(*ret) : std::nullopt;
    if (rd && rd->kind == TypeShapeDslInputDomain::Kind::Value) return rd->value;
    const py::TextRange at = def_.returns ? def_.returns.range() : def_range_;
    report(at, rd && rd->kind == TypeShapeDslInputDomain::Kind::Flag
                   ? fmt::format("{}Flag values are input-only; return must be annotated as "
                                 "`Int`, `IntTuple`, or `IntTuples`",
                                 kPrefix)
                   : fmt::format("{}return must be annotated as `Int`, `IntTuple`, or `IntTuples`",
                                 kPrefix));
    return std::nullopt;
  }

  // Whether one helper call fits: a validated shape function other than this one, whose
  // parameters take the arguments' domains and whose result is in `d`. A fitting helper is
  // added to `helpers` and its parameter domains to `helper_domains`.
  bool helper_call(const HelperCall &h, const Arc<FuncDefId> &id, TypeShapeDslDomain d,
                   const std::vector<TypeShapeDslInputDomain> &domains,
                   std::map<size_t, TypeShapeDslInputDomain> &deferred_domains,
                   std::vector<Arc<ResolvedTypeShapeDslFunction>> &helpers,
                   std::vector<std::vector<TypeShapeDslInputDomain>> &helper_domains) {
    const py::TextRange at = h.callee->range();
    const auto *callee_name = h.callee->dyn<py::ExprName>();
    if (callee_name != nullptr && callee_name->id == def_.name.id) {
      // Read syntactically: inferring the function's own name here would ask for the
      // signature being computed.
      report(at, "recursive DSL helper calls are not supported");
      return false;
    }
    error::ErrorCollector scratch(errors_.module(), errors_.style());
    const Type callee = expr_infer(s_, *h.callee, scratch);
    const FuncMetadata *md = toplevel_func_metadata(callee);
    const Arc<ResolvedTypeShapeDslFunction> *helper =
        md != nullptr ? md->kind.resolved_shape_function() : nullptr;
    if (md != nullptr && md->kind.kind() == FunctionKind::Kind::Def && md->kind.def_id() &&
        *md->kind.def_id() == *id) {
      report(at, "recursive DSL helper calls are not supported");
      return false;
    }
    if (helper == nullptr) {
      report(at, "@type_shape_dsl_function return value must be a bare parameter name or "
                 "validated DSL helper call; DSL helper callee must be a validated "
                 "`@type_shape_dsl_function`");
      return false;
    }
    const ResolvedTypeShapeDslNode &root = (*helper)->program->nodes.front();
    const std::string helper_name(md->kind.function_name().view());
    std::optional<std::string> mismatch =
        helper_argument_mismatch(h, root.parameter_domains, domains, deferred_domains);
    if (mismatch) {
      report(at, fmt::format("DSL helper argument domains are incompatible with `{}`{}",
                             helper_name, *mismatch));
      return false;
    }
    if (root.result_domain != d) {
      report(at, "DSL helper result domain must match the caller result domain");
      return false;
    }
    if (program_contains(*(*helper)->program, *id)) {
      report(at, "recursive DSL helper calls are not supported");
      return false;
    }
    helpers.push_back(*helper);
    helper_domains.push_back(root.parameter_domains);
    return true;
  }

  // The tests of the body against the domains of the parameters they read.
  bool conditions(const Validator &v, const std::vector<TypeShapeDslInputDomain> &domains) {
    bool valid = true;
    for (const Condition &c : v.conditions) {
      for (size_t p : c.origins) {
        const TypeShapeDslInputDomain &dom = domains[p];
        bool fits = false;
        std::string message;
        switch (c.kind) {
        case Condition::Kind::IsNone:
          fits = dom.kind == TypeShapeDslInputDomain::Kind::OptionalInt ||
                 dom.kind == TypeShapeDslInputDomain::Kind::Flag;
          message = fmt::format("{}`{}` requires an `Int | None` value or a supported Flag value",
                                kPrefix, c.negated ? "is not None" : "is None");
          break;
        case Condition::Kind::BoolSlot:
          fits = dom.kind == TypeShapeDslInputDomain::Kind::Flag && dom.flag.boolean &&
                 !dom.flag.integer && !dom.flag.string &&
                 dom.flag.tuple.kind == FlagTuple::Kind::Absent;
          message = fmt::format(
              "{}a name used directly as a condition requires a boolean Flag value", kPrefix);
          break;
        case Condition::Kind::IsConcreteInt:
          fits = dom.kind == TypeShapeDslInputDomain::Kind::OptionalInt ||
                 (dom.kind == TypeShapeDslInputDomain::Kind::Value &&
                  dom.value == TypeShapeDslDomain::Int);
          message =
              fmt::format("{}`is_concrete_int` requires an `Int` or `Int | None` value", kPrefix);
          break;
        case Condition::Kind::IsIntValue:
          fits = dom.kind == TypeShapeDslInputDomain::Kind::Flag && !dom.flag.boolean &&
                 !dom.flag.string;
          message = fmt::format(
              "{}`is_int_value` requires a Flag[int | tuple[int, ...] | None] value", kPrefix);
          break;
        }
        if (fits) continue;
        report(c.range, message);
        valid = false;
        break;
      }
    }
    return valid;
  }

  // The operands of the shape operations against the domains of the parameters they read.
  bool operands(const Validator &v, const std::vector<TypeShapeDslInputDomain> &domains) {
    bool valid = true;
    auto is_value = [&](size_t p, TypeShapeDslDomain want) {
      return domains[p].kind == TypeShapeDslInputDomain::Kind::Value && domains[p].value == want;
    };
    auto integer_flag = [&](size_t p) {
      const TypeShapeDslInputDomain &dom = domains[p];
      return dom.kind == TypeShapeDslInputDomain::Kind::Flag && !dom.flag.boolean &&
             !dom.flag.string;
    };
    auto string_flag = [&](size_t p) {
      const TypeShapeDslInputDomain &dom = domains[p];
      return dom.kind == TypeShapeDslInputDomain::Kind::Flag && dom.flag.string &&
             !dom.flag.integer && !dom.flag.boolean &&
             dom.flag.tuple.kind == FlagTuple::Kind::Absent;
    };
    for (const OperandCheck &c : v.operand_checks) {
      bool fits = true;
      std::string message;
      switch (c.kind) {
      case OperandCheck::Kind::Shapes:
      case OperandCheck::Kind::GufuncShapes:
        for (size_t p : c.origins) fits = fits && is_value(p, TypeShapeDslDomain::IntTuples);
        message = fmt::format("{}{} operands must be annotated as `IntTuples`", kPrefix,
                              c.kind == OperandCheck::Kind::Shapes ? "einsum" : "gufunc");
        break;
      case OperandCheck::Kind::AxisLengths:
        for (size_t p : c.origins) {
          fits = fits && domains[p].kind == TypeShapeDslInputDomain::Kind::NamedInts;
        }
        message = fmt::format("{}einops axis lengths must be annotated as `NamedInts`", kPrefix);
        break;
      case OperandCheck::Kind::AxisReduce:
        for (size_t p : c.origins) fits = fits && is_value(p, TypeShapeDslDomain::IntTuple);
        for (const Use &u : c.uses) fits = fits && integer_flag(u.parameter);
        message = "`dsl.axis_reduce` requires an `IntTuple` shape and a Flag[int | tuple[int, "
                  "...] | None] axis";
        break;
      case OperandCheck::Kind::FlagString:
        for (const Use &u : c.uses) fits = fits && string_flag(u.parameter);
        message = fmt::format("{}Flag operation requires a compatible Flag parameter", kPrefix);
        break;
      }
      if (fits) continue;
      report(c.range, message);
      valid = false;
    }
    return valid;
  }

  // Every `return` against the declared result domain `d`.
  bool returns(const Validator &v, const std::vector<TypeShapeDslInputDomain> &domains,
               TypeShapeDslDomain d) {
    bool valid = true;
    for (const Return &r : v.returns) {
      std::optional<std::string> finding = return_finding(r, domains, d);
      if (finding) {
        report(r.value, *finding);
        valid = false;
      }
    }
    return valid;
  }

private:
  // Why the arguments of helper call `h` do not fit the helper's parameter domains `want`
  // (the empty text for a wrong count), none when they fit.
  static std::optional<std::string>
  helper_argument_mismatch(const HelperCall &h, const std::vector<TypeShapeDslInputDomain> &want,
                           const std::vector<TypeShapeDslInputDomain> &domains,
                           std::map<size_t, TypeShapeDslInputDomain> &deferred_domains) {
    std::optional<std::string> mismatch;
    if (h.arguments.size() != want.size()) mismatch = "";
    for (size_t k = 0; !mismatch && k < h.arguments.size(); ++k) {
      if (h.deferred[k]) {
        if (std::optional<TypeShapeDslInputDomain> actual =
                deferred_argument_mismatch(*h.deferred[k], domains, want[k], deferred_domains)) {
          mismatch = fmt::format(": argument {} has domain `{}`, expected `{}`", k + 1,
                                 display_input_domain(*actual), display_input_domain(want[k]));
        }
        continue;
      }
      if (h.computed[k]) {
        const TypeShapeDslInputDomain &have = *h.computed[k];
        // `None` also fills an `Int | None` parameter.
        const bool none_for_optional = have.kind == TypeShapeDslInputDomain::Kind::Flag &&
                                       admits_only_none(have.flag) &&
                                       want[k].kind == TypeShapeDslInputDomain::Kind::OptionalInt;
        if (!none_for_optional && !can_forward_to(have, want[k])) {
          mismatch = fmt::format(": argument {} has domain `{}`, expected `{}`", k + 1,
                                 display_input_domain(have), display_input_domain(want[k]));
        }
      }
      // A parameter passes on what its narrowing leaves of it, to any parameter that admits
      // at least that.
      for (const Use &u : h.arguments[k]) {
        const TypeShapeDslInputDomain have = narrowed_use(u, domains, any_flag_domain());
        if (!can_forward_to(have, want[k])) {
          mismatch = fmt::format(": argument {} has domain `{}`, expected `{}`", k + 1,
                                 display_input_domain(have), display_input_domain(want[k]));
          break;
        }
      }
    }
    return mismatch;
  }

  // Why return `r` does not produce the declared domain `d`, none when it does.
  std::optional<std::string> return_finding(const Return &r,
                                            const std::vector<TypeShapeDslInputDomain> &domains,
                                            TypeShapeDslDomain d) const {
    std::optional<std::string> finding;
    switch (r.kind) {
    case Return::Kind::Invalid:
    case Return::Kind::HelperCall:
      break;
    case Return::Kind::Gradual:
      if (r.domain != d) {
        finding = fmt::format("{}declares return domain `{}`, but `dimkits.dsl.{}.gradual()` "
                              "returns `{}`",
                              kPrefix, debug_name(d), debug_name(r.domain), debug_name(r.domain));
      }
      break;
    case Return::Kind::DirectParameter:
    case Return::Kind::ParameterAlias:
      for (const Use &u : r.uses) {
        finding = check_returned_use(u, domains[u.parameter], d, names_[u.parameter].view(),
                                     r.kind == Return::Kind::ParameterAlias);
        if (finding) break;
      }
      break;
    case Return::Kind::Expression:
      if (r.domain != d) {
        finding = fmt::format("{}returned expression requires a result in the `{}` domain", kPrefix,
                              debug_name(d));
      }
      break;
    case Return::Kind::KnownDomain:
      if (r.domain != d) {
        finding = fmt::format("{}local return domain must match the declared result", kPrefix);
        break;
      }
      for (const Use &u : r.uses) {
        const TypeShapeDslInputDomain &dom = domains[u.parameter];
        const bool fits = (dom.kind == TypeShapeDslInputDomain::Kind::Value && dom.value == d) ||
                          (dom.kind == TypeShapeDslInputDomain::Kind::OptionalInt &&
                           d == TypeShapeDslDomain::Int && u.narrowing == Narrowing::NonNone);
        if (!fits) {
          finding = fmt::format("{}local return requires contributing parameters to use the "
                                "`{}` domain",
                                kPrefix, debug_name(d));
          break;
        }
      }
      break;
    }
    return finding;
  }

  AnswersSolver &s_;
  const py::StmtFunctionDef &def_;
  py::TextRange name_range_;
  // The whole `def` statement, decorators included, as the parser gives it.
  py::TextRange def_range_;
  error::ErrorCollector &errors_;
  std::vector<Name> names_;
  std::vector<const py::Parameter *> syntax_;
  size_t first_ = 0;
  // Every parameter of the default kind.
  std::vector<StaticKind> defaults_;
};

// The program of a declaration under construction: one node per function, in the depth-first
// order in which the helper calls first reach it, the declaring function first.
struct ProgramBuilder {
  struct ById {
    bool operator()(const FuncDefId *a, const FuncDefId *b) const { return compare(*a, *b) < 0; }
  };
  std::vector<ResolvedTypeShapeDslNode> nodes;
  // Whether a node's targets are set; a node without is still being imported further up.
  std::vector<bool> resolved;
  std::map<const FuncDefId *, uint32_t, ById> ids;
  size_t edges = 0;

  explicit ProgramBuilder(ResolvedTypeShapeDslNode root) {
    ids.emplace(root.id.get(), 0);
    nodes.push_back(std::move(root));
    resolved.push_back(false);
  }

  static constexpr std::string_view kInconsistent =
      "DSL helper graph contains inconsistent definitions for one function";

  bool same_definition(const ResolvedTypeShapeDslNode &a, const ResolvedTypeShapeDslNode &b) {
    return (a.definition.get() == b.definition.get() ||
            validated_equal(*a.definition, *b.definition)) &&
           a.parameter_domains == b.parameter_domains && a.result_domain == b.result_domain;
  }

  // Node k of another program, and everything it calls, placed in this one.
  std::variant<uint32_t, std::string_view>
  import_node(const std::vector<ResolvedTypeShapeDslNode> &source, uint32_t k) {
    TORVANE_CHECK(k < source.size(), "a DSL helper target names a node of its program");
    const ResolvedTypeShapeDslNode &v = source[k];
    if (auto it = ids.find(v.id.get()); it != ids.end()) {
      const uint32_t c = it->second;
      if (!same_definition(nodes[c], v)) return kInconsistent;
      if (resolved[c]) {
        const std::vector<uint32_t> &mine = nodes[c].helper_targets;
        if (mine.size() != v.helper_targets.size()) return kInconsistent;
        for (size_t i = 0; i < mine.size(); ++i) {
          if (!(*nodes[mine[i]].id == *source[v.helper_targets[i]].id)) return kInconsistent;
        }
      }
      return c;
    }
    if (nodes.size() >= kMaxFunctions) return "DSL helper graph exceeds the 4096-function budget";
    const auto n = static_cast<uint32_t>(nodes.size());
    ids.emplace(v.id.get(), n);
    nodes.push_back(
        ResolvedTypeShapeDslNode{v.id, v.definition, v.parameter_domains, v.result_domain, {}});
    resolved.push_back(false);
    std::vector<uint32_t> targets;
    for (uint32_t t : v.helper_targets) {
      std::variant<uint32_t, std::string_view> at = import_node(source, t);
      if (std::holds_alternative<std::string_view>(at)) return at;
      targets.push_back(std::get<uint32_t>(at));
    }
    if (std::optional<std::string_view> f = set_targets(n, std::move(targets))) return *f;
    return n;
  }

  std::optional<std::string_view> set_targets(uint32_t k, std::vector<uint32_t> targets) {
    TORVANE_CHECK(!resolved[k], "DSL helper targets are assigned once");
    if (targets.size() != nodes[k].definition->helper_calls.size()) return kInconsistent;
    if (edges + targets.size() > kMaxEdges) {
      return "DSL helper graph exceeds the 16384-call-edge budget";
    }
    edges += targets.size();
    nodes[k].helper_targets = std::move(targets);
    resolved[k] = true;
    return std::nullopt;
  }

  // The call depth below the declaring function: a function that calls nothing is at depth 0.
  std::variant<size_t, std::string_view> depth_of_root() {
    enum class State : uint8_t { Unvisited, Visiting, Done };
    std::vector<State> state(nodes.size(), State::Unvisited);
    std::vector<size_t> depth(nodes.size(), 0);
    std::function<std::variant<size_t, std::string_view>(uint32_t)> visit =
        [&](uint32_t k) -> std::variant<size_t, std::string_view> {
      if (state[k] == State::Visiting) return "recursive DSL helper calls are not supported";
      if (state[k] == State::Done) return depth[k];
      state[k] = State::Visiting;
      size_t d = 0;
      for (uint32_t t : nodes[k].helper_targets) {
        std::variant<size_t, std::string_view> below = visit(t);
        if (std::holds_alternative<std::string_view>(below)) return below;
        d = std::max(d, std::get<size_t>(below) + 1);
      }
      if (d > kMaxDepth) return "DSL helper call depth exceeds 32";
      state[k] = State::Done;
      depth[k] = d;
      return d;
    };
    return visit(0);
  }
};

// The resolved function of a validated body: its own node, then the programs of the helpers it
// calls, each placed once; none after reporting a helper graph beyond its budgets.
std::optional<Arc<ResolvedTypeShapeDslFunction>>
resolve_program(DeclarationCheck &check, const ParsedTypeShapeDslFunction &parsed,
                const Arc<FuncDefId> &id, Validator &v,
                const std::vector<TypeShapeDslInputDomain> &domains, TypeShapeDslDomain d,
                const std::vector<Arc<ResolvedTypeShapeDslFunction>> &helpers) {
  std::vector<TypeShapeDslHelperCall> calls;
  for (const HelperCall &h : v.helper_calls) {
    TypeShapeDslHelperCall c;
    c.callee_range = h.callee->range();
    c.argument_slots = h.slots;
    calls.push_back(std::move(c));
  }
  // A call met again while a deferred value is validated is recorded once.
  std::sort(v.targets.begin(), v.targets.end(),
            [](const TypeShapeDslCallTarget &a, const TypeShapeDslCallTarget &b) {
              return std::make_pair(a.range.start, a.range.end) <
                     std::make_pair(b.range.start, b.range.end);
            });
  v.targets.erase(std::unique(v.targets.begin(), v.targets.end(),
                              [](const TypeShapeDslCallTarget &a, const TypeShapeDslCallTarget &b) {
                                return a.range.start == b.range.start && a.range.end == b.range.end;
                              }),
                  v.targets.end());
  auto validated = Arc<StructurallyValidatedTypeShapeDslFunction>::make(
      ParsedTypeShapeDslFunction{parsed.definition, parsed.name}, std::move(calls), v.slot_count(),
      TypeShapeDslCallTable(std::move(v.targets)), std::move(v.dimension_ops));
  ProgramBuilder b(ResolvedTypeShapeDslNode{id, validated, domains, d, {}});
  std::vector<uint32_t> root_targets;
  std::optional<std::string_view> failure;
  for (const Arc<ResolvedTypeShapeDslFunction> &h : helpers) {
    std::variant<uint32_t, std::string_view> at = b.import_node(h->program->nodes, 0);
    if (auto *f = std::get_if<std::string_view>(&at)) {
      failure = *f;
      break;
    }
    root_targets.push_back(std::get<uint32_t>(at));
  }
  if (!failure) failure = b.set_targets(0, std::move(root_targets));
  size_t depth = 0;
  if (!failure) {
    std::variant<size_t, std::string_view> finished = b.depth_of_root();
    if (auto *f = std::get_if<std::string_view>(&finished)) failure = *f;
    if (auto *n = std::get_if<size_t>(&finished)) depth = *n;
  }
  if (failure) {
    check.report(check.name_range(), std::string(*failure));
    return std::nullopt;
  }
  const size_t edges = b.edges;
  std::vector<ResolvedTypeShapeDslNode> nodes = std::move(b.nodes);
  auto program = Arc<ResolvedTypeShapeDslProgram>::make(std::move(nodes), edges, depth);
  return Arc<ResolvedTypeShapeDslFunction>::make(std::move(program));
}

} // namespace
} // namespace shape_dsl_validation

std::optional<TypeShapeDslIntrinsic>
resolve_type_shape_dsl_intrinsic(AnswersSolver &s, const py::Expr &callee,
                                 error::ErrorCollector &errors) {
  // Typing a callee never reports: its diagnostics belong to the ordinary check of the body.
  error::ErrorCollector scratch(errors.module(), error::ErrorStyle::Never);
  const Type ty = expr_infer(s, callee, scratch);
  if (const auto *cd = ty.get_if<TypeKind::ClassDef>(); cd != nullptr && cd->known_class) {
    switch (*cd->known_class) {
    case KnownClass::Builtins_zip:
      return TypeShapeDslIntrinsic::Zip;
    case KnownClass::DimkitsDsl_IntTuple:
      return TypeShapeDslIntrinsic::IntTuple;
    case KnownClass::DimkitsDsl_IntTuples:
      return TypeShapeDslIntrinsic::IntTuples;
    case KnownClass::Builtins_range:
      return TypeShapeDslIntrinsic::Range;
    case KnownClass::Builtins_tuple:
      return TypeShapeDslIntrinsic::Tuple;
    default:
      return std::nullopt;
    }
  }
  const FuncMetadata *md = toplevel_func_metadata(ty);
  if (md == nullptr) return std::nullopt;
  const FunctionKind &k = md->kind;
  if (k.kind() == FunctionKind::Kind::Len) return TypeShapeDslIntrinsic::Len;
  if (k.resolved_shape_function() != nullptr) {
    if (k.def_id() && k.def_id()->has_toplevel_qname("dimkits", "gufunc_broadcast")) {
      return TypeShapeDslIntrinsic::GufuncBroadcast;
    }
    return std::nullopt;
  }
  if (k.kind() != FunctionKind::Kind::Def || !k.def_id()) return std::nullopt;
  const FuncDefId &id = *k.def_id();
  if (id.has_toplevel_qname("builtins", "abs")) return TypeShapeDslIntrinsic::Abs;
  if (id.has_toplevel_qname("builtins", "any")) return TypeShapeDslIntrinsic::Any;
  static constexpr std::pair<std::string_view, TypeShapeDslIntrinsic> kDsl[] = {
      {"is_concrete_int", TypeShapeDslIntrinsic::IsConcreteInt},
      {"is_int_value", TypeShapeDslIntrinsic::IsIntValue},
      {"Invalid", TypeShapeDslIntrinsic::Invalid},
      {"concat", TypeShapeDslIntrinsic::Concat},
      {"prod", TypeShapeDslIntrinsic::Prod},
      {"sum", TypeShapeDslIntrinsic::Sum},
      {"einsum", TypeShapeDslIntrinsic::Einsum},
      {"einops_einsum", TypeShapeDslIntrinsic::EinopsEinsum},
      {"rearrange", TypeShapeDslIntrinsic::Rearrange},
      {"reduce", TypeShapeDslIntrinsic::Reduce},
      {"axis_reduce", TypeShapeDslIntrinsic::AxisReduce},
      {"repeat", TypeShapeDslIntrinsic::Repeat},
      {"_gufunc_broadcast", TypeShapeDslIntrinsic::GufuncBroadcast},
  };
  for (const auto &[name, intrinsic] : kDsl) {
    if (id.has_toplevel_qname("dimkits.dsl", name)) return intrinsic;
  }
  return std::nullopt;
}

std::optional<TypeShapeDslDomain> resolve_type_shape_dsl_gradual(AnswersSolver &s,
                                                                 const py::Expr &callee) {
  error::ErrorCollector scratch(s.module(), error::ErrorStyle::Never);
  const Type ty = expr_infer(s, callee, scratch);
  const FuncMetadata *md = toplevel_func_metadata(ty);
  if (md == nullptr || !md->kind.def_id()) return std::nullopt;
  const FuncDefId &id = *md->kind.def_id();
  if (id.qname.name() != "gradual" || !id.cls) return std::nullopt;
  if (id.cls->has_known_class(KnownClass::DimkitsDsl_Int)) return TypeShapeDslDomain::Int;
  if (id.cls->has_known_class(KnownClass::DimkitsDsl_IntTuple)) {
    return TypeShapeDslDomain::IntTuple;
  }
  if (id.cls->has_known_class(KnownClass::DimkitsDsl_IntTuples)) {
    return TypeShapeDslDomain::IntTuples;
  }
  return std::nullopt;
}

std::optional<Arc<ResolvedTypeShapeDslFunction>>
validate_type_shape_dsl_declaration(AnswersSolver &s, const binding::BindingUndecoratedFunction &b,
                                    const UndecoratedFunction &out, const Arc<FuncDefId> &id,
                                    error::ErrorCollector &errors) {
  using namespace shape_dsl_validation;
  const auto *parsed =
      static_cast<const ParsedTypeShapeDslFunction *>(b.type_shape_dsl_def().get());
  const auto *def_stmt = static_cast<const py::Stmt *>(parsed->definition.get());
  const auto &def = def_stmt->as<py::StmtFunctionDef>();
  DeclarationCheck check(s, b, def, errors);
  const size_t n = check.size();

  // 1. The structure, every parameter of the default kind.
  if (!check.walk(check.defaults(), nullptr, nullptr)) return std::nullopt;

  // 2. Parameter domains. 3. The result domain.
  std::vector<TypeShapeDslInputDomain> domains;
  bool valid = check.parameter_domains(out, domains);
  std::optional<TypeShapeDslDomain> result = check.result_domain();
  if (!valid || !result) return std::nullopt;
  const TypeShapeDslDomain d = *result;

  // 4. The structure again, with the kinds the domains give.
  std::vector<StaticKind> kinds = check.defaults();
  for (size_t i = 0; i < n; ++i) {
    if (domains[i].kind != TypeShapeDslInputDomain::Kind::Value) continue;
    if (domains[i].value == TypeShapeDslDomain::IntTuple) {
      kinds[i].kind = StaticKind::Kind::IntTupleValue;
    }
    if (domains[i].value == TypeShapeDslDomain::IntTuples) {
      kinds[i].kind = StaticKind::Kind::IntTuplesValue;
    }
  }
  std::unique_ptr<Validator> typed = check.walk(kinds, &domains, nullptr);
  if (!typed) return std::nullopt;
  const FunctionKind own_kind = FunctionKind::from_definition(id);
  const bool ordinary = own_kind.kind() == FunctionKind::Kind::Def;

  // 5. Helper calls.
  std::vector<Arc<ResolvedTypeShapeDslFunction>> helpers;
  std::vector<std::vector<TypeShapeDslInputDomain>> helper_domains;
  // The domain the first helper call passing a deferred integer settled for its class.
  std::map<size_t, TypeShapeDslInputDomain> deferred_domains;
  std::unique_ptr<Validator> aware;
  Validator *vp = typed.get();
  if (ordinary) {
    for (const HelperCall &h : typed->helper_calls) {
      if (!check.helper_call(h, id, d, domains, deferred_domains, helpers, helper_domains)) {
        valid = false;
      }
    }
    // Once the helpers are known, an integer local passed to one takes the domain of its
    // parameter; this walk's records replace the typed walk's.
    if (valid && !typed->helper_calls.empty()) {
      aware = check.walk(kinds, &domains, &helper_domains);
      if (!aware) return std::nullopt;
      vp = aware.get();
    }
    // A faulty helper call does not hide the domain findings of the rest of the body.

    // 6. Operation domains: the tests, the findings of the walk, the operands of the shape
    // operations. 7. Returns.
    if (!check.conditions(*vp, domains)) valid = false;
    for (const auto &[at, message] : vp->findings) {
      check.report(at, fmt::format("{}{}", kPrefix, message));
      valid = false;
    }
    if (!check.operands(*vp, domains)) valid = false;
    if (!check.returns(*vp, domains, d)) valid = false;
  }
  if (!valid) return std::nullopt;

  // 8. Resolution.
  if (!ordinary) {
    check.report(check.name_range(), "`@type_shape_dsl_function` must be applied to an ordinary "
                                     "function definition");
    return std::nullopt;
  }
  std::optional<Arc<ResolvedTypeShapeDslFunction>> resolved =
      resolve_program(check, *parsed, id, *vp, domains, d, helpers);
  if (!resolved) return std::nullopt;
  // Calls of this function can now stand in types; they are forced with this evaluator.
  install_type_level_dsl_evaluator();
  return resolved;
}

} // namespace torvane::alt
