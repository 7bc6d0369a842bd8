// The validator's kinds of values and its deferred integers: the domain a kind has on a path,
// the settling of an integer read in a decided role, and the classes of integer locals that
// are joined where branches meet and resolved together.

#include "lib/alt/shapes/type_shape_dsl/internal/validator.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/shapes/type_shape_dsl/type_level_dsl_eval.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/shapes/dimkit_ops.h"
#include "types/shapes/shape_dsl.h"
#include "types/type_ops.h"
#include <algorithm>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <memory>

#include <fmt/format.h>

#include <algorithm>

namespace torvane::alt::shape_dsl_validation {

// Turns the static kind of a value into the domain it has on one path, and settles integers whose
// role, dimension or Flag integer, is not yet known. `operand` reads an expression, lets `settle`
// fix a deferred integer in the current role, and then asks `dom_of`. Deferred integers live in
// the table `deferred_integers`, where `unify_deferred_integers` joins entries into classes and
// `root` finds the entry that holds a class's state. `resolve_deferred_integer` fixes the role of
// a class and validates the stored expressions of its members under the flow and names they were
// defined with. Once roles have settled, `finalize_helper_deferred_domains` writes the outcome
// into the recorded helper calls.
std::optional<TypeShapeDslIntrinsic> Validator::intrinsic(const py::Expr &callee) const {
  const py::Expr *root = &callee;
  while (const auto *a = root->dyn<py::ExprAttribute>()) root = &a->value;
  // A local at the root of the attribute chain hides the intrinsic: with a local named `dsl`, the
  // callee `dsl.prod` is an ordinary value. This has to come before both lookups below.
  if (const auto *n = root->dyn<py::ExprName>(); n != nullptr && names_.count(n->id) != 0) {
    return std::nullopt;
  }
  // Gradual callees are recognized without the resolver, so they are still found when `resolve_`
  // is not set.
  if (gradual_domain(callee)) return TypeShapeDslIntrinsic::Gradual;
  if (!resolve_) return std::nullopt;
  return resolve_(callee);
}

// `call_value` records the target once the argument count fits and before it reads the arguments,
// so an outer call stands in `targets` ahead of the calls nested in it.
void Validator::target(const py::ExprCall &call, TypeShapeDslIntrinsic i, TypeShapeDslDomain d) {
  TypeShapeDslCallTarget t;
  t.range = call.range;
  t.intrinsic = i;
  t.domain = d;
  targets.push_back(t);
}

// True means the mismatch was recorded and the caller goes on as if the value fitted; false means
// the caller has to handle the mismatch itself. It is false without domains, or when the value is
// not an element traced to parameters.
bool Validator::item_finding(const StaticKind &k, py::TextRange at, std::string_view message) {
  if (domains_ == nullptr || k.element_of.empty()) return false;
  findings.emplace_back(at, std::string(message));
  return true;
}

StaticKind Validator::of_kind(StaticKind::Kind k) {
  StaticKind out;
  out.kind = k;
  return out;
}

// The answer depends on the flow as well as the kind: the same `Int | None` parameter is
// `OptionalInt` on one path and `Dimension` where `None` is excluded.
Dom Validator::dom_of(const StaticKind &k, const Flow &flow) const {
  switch (k.kind) {
  case StaticKind::Kind::Computed:
    return Dom::Open;
  case StaticKind::Kind::DeferredInteger: {
    // The index may name an entry that was joined into another class, so the state has to be read
    // from the root.
    const DeferredInteger &r = deferred_integers[root(k.index)];
    if (r.state != DeferredInteger::State::Resolved) return Dom::Deferred;
    return r.as_dimension ? Dom::Dimension : Dom::FlagInt;
  }
  case StaticKind::Kind::DerivedDimension:
    return Dom::Dimension;
  case StaticKind::Kind::IntTupleValue:
    return Dom::Shape;
  case StaticKind::Kind::IntTuplesValue:
    return Dom::Shapes;
  case StaticKind::Kind::FlagValue:
    if (k.literal_kinds == kFlagInt && domains_ != nullptr) {
      // Literals joined with parameters: the parameters say what the value may be.
      Dom d = Dom::FlagInt;
      // The loop starts at a Flag integer and widens. A literal joined with an `Int` parameter
      // gives `Dimension`, with an integer Flag it stays `FlagInt`, and an `Int | None` parameter
      // not narrowed to exclude `None` ends the loop with `OptionalInt`. A shape or `NamedInts`
      // parameter ends it with `OtherFlag`.
      for (size_t p : k.parameters) {
        const TypeShapeDslInputDomain &pd = (*domains_)[p];
        if (pd.kind == TypeShapeDslInputDomain::Kind::OptionalInt &&
            flow.narrowing[p] != Narrowing::NonNone) {
          return Dom::OptionalInt;
        }
        if (pd.kind == TypeShapeDslInputDomain::Kind::OptionalInt ||
            (pd.kind == TypeShapeDslInputDomain::Kind::Value &&
             pd.value == TypeShapeDslDomain::Int)) {
          d = Dom::Dimension;
        } else if (pd.kind != TypeShapeDslInputDomain::Kind::Flag) {
          return Dom::OtherFlag;
        }
      }
      return d;
    }
    if (k.literal_kinds == kFlagInt) return Dom::FlagInt;
    if (k.literal_kinds == kFlagTuple) return Dom::Sequence;
    // A string literal joined with parameters is not known to be a string, so it falls through to
    // `OtherFlag`.
    if (k.literal_kinds == kFlagString && k.parameters.empty()) return Dom::String;
    return Dom::OtherFlag;
  case StaticKind::Kind::ParameterValue:
    break;
  }
  // Without domains a parameter is `Open`, which `expect` accepts wherever it is asked, so its
  // declared domain is not judged in that case.
  if (domains_ == nullptr || k.parameters.empty()) return Dom::Open;
  const TypeShapeDslInputDomain &d = (*domains_)[k.parameters[0]];
  switch (d.kind) {
  case TypeShapeDslInputDomain::Kind::Value:
    return d.value == TypeShapeDslDomain::Int        ? Dom::Dimension
           : d.value == TypeShapeDslDomain::IntTuple ? Dom::Shape
                                                     : Dom::Shapes;
  case TypeShapeDslInputDomain::Kind::OptionalInt:
    return flow.narrowing[k.parameters[0]] == Narrowing::NonNone ? Dom::Dimension
                                                                 : Dom::OptionalInt;
  case TypeShapeDslInputDomain::Kind::Flag:
    // A Flag declared as plain `int` qualifies at once, while `int | None` or `int | tuple[int,
    // ...]` needs the narrowing `Integer` on this path. A Flag that may be a bool or a string does
    // not qualify even when narrowed.
    if (d.flag.integer && !d.flag.boolean && !d.flag.string &&
        ((!d.flag.none && d.flag.tuple.kind == FlagTuple::Kind::Absent) ||
         flow.narrowing[k.parameters[0]] == Narrowing::Integer)) {
      return Dom::FlagInt;
    }
    // `tuple[int, ...] | None` narrowed by `is not None` is a sequence, and so is
    // `int | tuple[int, ...]` where `is_int_value` fails.
    if (const Narrowing n = flow.narrowing[k.parameters[0]];
        (!d.flag.integer || n == Narrowing::NonInteger || n == Narrowing::Sequence) &&
        !d.flag.boolean && !d.flag.string &&
        (!d.flag.none || n == Narrowing::NonNone || n == Narrowing::Sequence) &&
        d.flag.tuple.kind != FlagTuple::Kind::Absent) {
      return Dom::Sequence;
    }
    // Narrowing plays no part for strings: the declaration itself has to be exactly a string.
    if (d.flag.string && !d.flag.integer && !d.flag.boolean && !d.flag.none &&
        d.flag.tuple.kind == FlagTuple::Kind::Absent) {
      return Dom::String;
    }
    return Dom::OtherFlag;
  case TypeShapeDslInputDomain::Kind::NamedInts:
    return Dom::NamedInts;
  }
  return Dom::Open;
}

// The domain is taken after `settle`, because settling may turn a deferred integer into a
// dimension or a Flag integer. The kind and its domain are returned together, so that callers can
// correct the domain after recording a finding.
std::optional<std::pair<StaticKind, Dom>> Validator::operand(const py::Expr &e, Flow &flow) {
  std::optional<StaticKind> k = value_kind(e, flow);
  if (!k) return std::nullopt;
  if (!settle(*k, role_)) return std::nullopt;
  Dom d = dom_of(*k, flow);
  return std::make_pair(std::move(*k), d);
}

// Kinds other than deferred integers pass through unchanged. False means the integer could not
// take the requested role, and `fail` has then recorded why.
bool Validator::settle(StaticKind &k, Role role) {
  if (k.kind != StaticKind::Kind::DeferredInteger) return true;
  // In the role `Infer` nothing is decided, so a pending integer stays pending and can still take
  // either role later.
  if (role != Role::Infer && !resolve_deferred_integer(k.index, role == Role::Dimension)) {
    return false;
  }
  const DeferredInteger &r = deferred_integers[root(k.index)];
  if (r.state != DeferredInteger::State::Resolved) return true;
  // The kind is replaced by a plain one, so the caller's copy no longer refers to the table.
  k = r.as_dimension ? of_kind(StaticKind::Kind::DerivedDimension) : literal(kFlagInt);
  return true;
}

std::optional<std::pair<StaticKind, Dom>> Validator::integer_operand(const py::Expr &e, Flow &flow,
                                                                     Role role) {
  RoleScope scope(*this, role);
  return operand(e, flow);
}

// The walk ends because an entry is redirected only to the root of a different class. State,
// dependencies and default are meaningful on the root alone; flow, names and expression stay with
// each member.
size_t Validator::root(size_t e) const {
  while (deferred_integers[e].state == DeferredInteger::State::Redirect) {
    e = deferred_integers[e].target;
  }
  return e;
}

// The result is sorted and free of duplicates: `[1, 4]` with `[2, 4]` added becomes `[1, 2, 4]`.
void Validator::add_indices(std::vector<size_t> &into, const std::vector<size_t> &more) {
  into.insert(into.end(), more.begin(), more.end());
  std::sort(into.begin(), into.end());
  into.erase(std::unique(into.begin(), into.end()), into.end());
}

// A name may be declared after this flow was last extended, and its slot then lies beyond the
// flow's vectors. The bound check keeps callers from indexing there. Nothing is reported, so
// expressions can be probed freely before they are read with `read`, which does report.
std::optional<size_t> Validator::covered_slot(const py::Expr &e, const Flow &flow) const {
  const auto *n = e.dyn<py::ExprName>();
  if (n == nullptr) return std::nullopt;
  auto it = names_.find(n->id);
  if (it == names_.end() || it->second >= flow.kinds.size()) return std::nullopt;
  return it->second;
}

// Unlike `covered_slot`, this holds for a declared name even if the given flow has no entry for it
// yet.
bool Validator::is_local_name(const py::Expr &e) const {
  const auto *n = e.dyn<py::ExprName>();
  return n != nullptr && names_.count(n->id) != 0;
}

std::optional<TypeShapeDslIntrinsic> Validator::call_intrinsic(const py::ExprCall &call) const {
  std::optional<TypeShapeDslIntrinsic> in = intrinsic(call.func);
  // A gradual call counts as an integer call only in the `Int` domain. The comparison is also true
  // for an empty result, so an unknown gradual domain is dropped too.
  if (in == TypeShapeDslIntrinsic::Gradual &&
      gradual_domain(call.func) != TypeShapeDslDomain::Int) {
    return std::nullopt;
  }
  return in;
}

// This looks at where the argument comes from, not at its domain: a named parameter is accepted
// here whatever its annotation. A list of shapes must be traced to parameters, so one built in the
// body is refused.
bool Validator::is_shape_length(const py::ExprCall &call, const Flow &flow) const {
  if (!positional(call, 1, 1)) return false;
  std::optional<size_t> slot = covered_slot(call.arguments.args[0], flow);
  if (!slot) return false;
  const StaticKind &k = flow.kinds[*slot];
  switch (k.kind) {
  case StaticKind::Kind::ParameterValue:
  case StaticKind::Kind::IntTupleValue:
    return true;
  case StaticKind::Kind::IntTuplesValue:
    return !k.parameters.empty();
  default:
    return false;
  }
}

// One part that is surely a dimension decides the whole expression: `x[0] + k` is a dimension
// expression whatever `k` is. No role is settled and nothing is recorded.
bool Validator::is_dimension_expression(const py::Expr &e, const Flow &flow) const {
  if (const auto *b = e.dyn<py::ExprBinOp>()) {
    return is_dimension_expression(b->left, flow) || is_dimension_expression(b->right, flow);
  }
  if (const auto *c = e.dyn<py::ExprIf>()) {
    return is_dimension_expression(c->body, flow) || is_dimension_expression(c->orelse, flow);
  }
  if (const auto *call = e.dyn<py::ExprCall>()) {
    std::optional<TypeShapeDslIntrinsic> in = call_intrinsic(*call);
    if (in == TypeShapeDslIntrinsic::Abs && positional(*call, 1, 1)) {
      return is_dimension_expression(call->arguments.args[0], flow);
    }
    return in == TypeShapeDslIntrinsic::Prod || in == TypeShapeDslIntrinsic::Sum ||
           in == TypeShapeDslIntrinsic::Gradual;
  }
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    // An index into a covered name counts as a dimension, while a slice yields a sequence and does
    // not.
    return !sub->slice.is<py::ExprSlice>() && covered_slot(sub->value, flow).has_value();
  }
  if (std::optional<size_t> slot = covered_slot(e, flow)) {
    return flow.kinds[*slot].kind == StaticKind::Kind::DerivedDimension;
  }
  return false;
}

// Tells whether an expression's role may be left open, which classes it reads and which role it
// takes by default. No result means that nothing in it speaks for deferring, as with a lone
// literal.
std::optional<DeferredIntegerInfo>
Validator::classify_deferred_integer_expression(const py::Expr &e, const Flow &flow) const {
  if (const auto *call = e.dyn<py::ExprCall>()) {
    std::optional<TypeShapeDslIntrinsic> in = call_intrinsic(*call);
    if (in == TypeShapeDslIntrinsic::Abs && positional(*call, 1, 1)) {
      return classify_deferred_integer_expression(call->arguments.args[0], flow);
    }
    if (in == TypeShapeDslIntrinsic::Len && is_shape_length(*call, flow)) {
      return DeferredIntegerInfo{{}, true};
    }
    return std::nullopt;
  }
  if (const auto *b = e.dyn<py::ExprBinOp>()) {
    std::optional<DeferredIntegerInfo> l = classify_deferred_integer_expression(b->left, flow);
    std::optional<DeferredIntegerInfo> r = classify_deferred_integer_expression(b->right, flow);
    // A side without information leaves the decision to the other: in `n + 1` the literal gives
    // nothing, so the result for `n` stands. With two results the dependencies are merged, and a
    // dimension default on either side wins.
    if (!l) return r;
    if (!r) return l;
    add_indices(l->dependencies, r->dependencies);
    l->dimension_by_default = l->dimension_by_default || r->dimension_by_default;
    return l;
  }
  std::optional<size_t> slot = covered_slot(e, flow);
  if (!slot) return std::nullopt;
  const StaticKind &k = flow.kinds[*slot];
  switch (k.kind) {
  case StaticKind::Kind::DeferredInteger: {
    // The dependency is stored as a root. A class already resolved passes on its actual role
    // instead of its default.
    const size_t r = root(k.index);
    const DeferredInteger &d = deferred_integers[r];
    return DeferredIntegerInfo{
        {r}, d.state == DeferredInteger::State::Resolved ? d.as_dimension : d.dimension_by_default};
  }
  case StaticKind::Kind::ParameterValue:
    return DeferredIntegerInfo{{}, true};
  case StaticKind::Kind::IntTupleValue:
  case StaticKind::Kind::IntTuplesValue:
    if (k.parameters.empty()) return std::nullopt;
    return DeferredIntegerInfo{{}, true};
  case StaticKind::Kind::FlagValue: {
    // A parameter narrowed by `is_int_value` contributes integers only, so a value joined from
    // it and integer literals is a Flag integer by default, as a literal alone is.
    const bool integer_literals = k.literal_kinds == 0 || k.literal_kinds == kFlagInt;
    // These flags start true, so a value without parameters satisfies them vacuously. That is why
    // the test below also asks for a parameter or an integer literal before it answers with a Flag
    // default.
    bool integers = true;
    bool non_none = true;
    for (size_t p : k.parameters) {
      const Narrowing n = flow.narrowing[p];
      integers = integers && n == Narrowing::Integer;
      non_none = non_none && (n == Narrowing::Integer || n == Narrowing::NonNone);
    }
    if (integer_literals && integers && (!k.parameters.empty() || k.literal_kinds == kFlagInt)) {
      return DeferredIntegerInfo{{}, false};
    }
    if ((k.literal_kinds & kFlagNone) != 0) return std::nullopt;
    // This is the mixed case: a literal joined with an `Int | None` parameter known not to be
    // `None` may be either role, and is a dimension by default.
    if (non_none && integer_literals) return DeferredIntegerInfo{{}, true};
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

// An expression can be deferred only if its leaves can be read again later: integer literals,
// parameters, other deferred integers and lengths of shapes. Both sides of an operator must
// qualify, whereas classification is content with one.
bool Validator::is_traceable_integer_expression(const py::Expr &e, const Flow &flow) const {
  if (const auto *b = e.dyn<py::ExprBinOp>()) {
    return is_traceable_integer_expression(b->left, flow) &&
           is_traceable_integer_expression(b->right, flow);
  }
  if (const auto *call = e.dyn<py::ExprCall>()) {
    std::optional<TypeShapeDslIntrinsic> in = call_intrinsic(*call);
    if (in == TypeShapeDslIntrinsic::Abs) {
      return positional(*call, 1, 1) &&
             is_traceable_integer_expression(call->arguments.args[0], flow);
    }
    return in == TypeShapeDslIntrinsic::Len && is_shape_length(*call, flow);
  }
  if (e.is<py::ExprName>()) {
    // A name that is no local is let through here; `read` reports it when the expression is
    // evaluated.
    if (!is_local_name(e)) return true;
    std::optional<size_t> slot = covered_slot(e, flow);
    if (!slot) return false;
    const StaticKind &k = flow.kinds[*slot];
    switch (k.kind) {
    case StaticKind::Kind::ParameterValue:
    case StaticKind::Kind::DeferredInteger:
      return true;
    case StaticKind::Kind::IntTupleValue:
    case StaticKind::Kind::IntTuplesValue:
      return !k.parameters.empty();
    case StaticKind::Kind::FlagValue:
      return k.literal_kinds == kFlagInt;
    default:
      return false;
    }
  }
  return is_integer_literal(e);
}

// One sign is looked through, so `-1` is a literal here but `--1` and `~1` are not. A float
// literal fails the test on the number kind.
bool Validator::is_integer_literal(const py::Expr &e) {
  const py::Expr *x = &e;
  if (const auto *u = e.dyn<py::ExprUnaryOp>()) {
    if (u->op != py::UnaryOp::UAdd && u->op != py::UnaryOp::USub) return false;
    x = &u->operand;
  }
  const auto *num = x->dyn<py::ExprNumberLiteral>();
  return num != nullptr && num->value.kind == py::NumberKind::Int;
}

StaticKind Validator::defer_integer(const py::Expr &e, const Flow &flow, DeferredIntegerInfo info) {
  // An integer that is a dimension by default makes the integers it reads dimensions by default as
  // well, so this runs before the dependencies are moved into the entry.
  if (info.dimension_by_default) promote_deferred_integer_defaults(info.dependencies);
  DeferredInteger d;
  d.flow = flow;
  d.dependencies = std::move(info.dependencies);
  d.dimension_by_default = info.dimension_by_default;
  // The entry holds a pointer to the expression, so the syntax tree must outlive the table. Flow
  // and names are copied, since both go on changing after the definition.
  d.value = &e;
  d.names = names_;
  StaticKind k = of_kind(StaticKind::Kind::DeferredInteger);
  // The index is taken before the push and is therefore the position of the new entry.
  k.index = deferred_integers.size();
  deferred_integers.push_back(std::move(d));
  return k;
}

// The default spreads through dependencies of dependencies. After `a = k + 1` with a Flag literal
// `k`, `a` defaults to a Flag integer; `b = a + len(x)` is a dimension by default and turns `a`
// into one too. The marks on visited roots keep the walk finite when joined classes depend on each
// other.
void Validator::promote_deferred_integer_defaults(std::vector<size_t> work) {
  std::vector<bool> visited(deferred_integers.size(), false);
  while (!work.empty()) {
    const size_t r = root(work.back());
    work.pop_back();
    if (visited[r]) continue;
    visited[r] = true;
    DeferredInteger &d = deferred_integers[r];
    // A resolved class has its role for good, so neither it nor its dependencies are touched.
    if (d.state != DeferredInteger::State::Pending) continue;
    d.dimension_by_default = true;
    work.insert(work.end(), d.dependencies.begin(), d.dependencies.end());
  }
}

// The first role given to a class is final. Asking for the same role again is allowed and
// validates members that joined since; asking for the other one fails at the expression of the
// member asked for, not that of the root.
bool Validator::resolve_deferred_integer(size_t e, bool dimension) {
  const size_t r = root(e);
  if (deferred_integers[r].state == DeferredInteger::State::Resolved &&
      deferred_integers[r].as_dimension != dimension) {
    fail(deferred_integers[e].value->range(), std::string(kBothRoles));
    return false;
  }
  // The state is set before members are validated, because their expressions may read this very
  // class again and must then find it resolved.
  deferred_integers[r].state = DeferredInteger::State::Resolved;
  deferred_integers[r].as_dimension = dimension;
  deferred_integers[r].dependencies.clear();
  for (size_t m = 0; m < deferred_integers.size(); ++m) {
    // The mark is set before the check, so a member is validated once even if validation comes
    // back to this class.
    if (deferred_integers[m].validated || root(m) != r) continue;
    deferred_integers[m].validated = true;
    // The check may extend or change the flow it is given, so it gets a copy and the stored flow
    // stays as it was at the definition.
    Flow f = deferred_integers[m].flow;
    NamesScope names(*this, m);
    if (!validate_integer(*deferred_integers[m].value, f, dimension)) return false;
  }
  return true;
}

bool Validator::validate_integer(const py::Expr &e, Flow &flow, bool dimension) {
  std::optional<std::pair<StaticKind, Dom>> v =
      integer_operand(e, flow, dimension ? Role::Dimension : Role::FlagInt);
  if (!v) return false;
  // `item_finding` runs only for a value that is no integer, and a recorded finding lets
  // validation go on.
  if (!is_integer(v->second) &&
      !item_finding(v->first, e.range(), dimension ? kDimensionItem : kFlagItem)) {
    fail(e.range(), dimension ? "dimension arithmetic operands must be integer values; an "
                                "`Int | None` operand must be narrowed to exclude `None`"
                              : "Flag integer expression is not supported");
    return false;
  }
  if (!dimension && domains_ != nullptr) flag_integer_findings(e, flow);
  return true;
}

// Walks down to the names in a Flag integer expression and judges parameters by their declared
// domains. A name gets at most one finding, because the loop stops at the first parameter that
// does not fit.
void Validator::flag_integer_findings(const py::Expr &e, const Flow &flow) {
  if (const auto *b = e.dyn<py::ExprBinOp>()) {
    flag_integer_findings(b->left, flow);
    flag_integer_findings(b->right, flow);
    return;
  }
  if (const auto *u = e.dyn<py::ExprUnaryOp>()) {
    flag_integer_findings(u->operand, flow);
    return;
  }
  if (const auto *call = e.dyn<py::ExprCall>()) {
    if (call_intrinsic(*call) == TypeShapeDslIntrinsic::Abs && positional(*call, 1, 1)) {
      flag_integer_findings(call->arguments.args[0], flow);
    }
    return;
  }
  std::optional<size_t> slot = covered_slot(e, flow);
  if (!slot || flow.kinds[*slot].kind != StaticKind::Kind::ParameterValue) return;
  for (size_t p : flow.kinds[*slot].parameters) {
    const TypeShapeDslInputDomain &d = (*domains_)[p];
    // Narrowing to an integer makes `int | None` acceptable on this path; without it the
    // declaration has to be plain `int`.
    const bool integer = flow.narrowing[p] == Narrowing::Integer && d.flag.integer &&
                         !d.flag.boolean && !d.flag.string;
    if (d.kind != TypeShapeDslInputDomain::Kind::Flag || (!integer && !is_integer_only(d.flag))) {
      findings.emplace_back(e.range(), "Flag operation requires a compatible Flag parameter");
      return;
    }
  }
}

bool Validator::is_integer_only(const FlagDomain &f) {
  return f.integer && !f.boolean && !f.string && !f.none && f.tuple.kind == FlagTuple::Kind::Absent;
}

// The class of `b` is merged into that of `a`, and the root of `a` survives. If one side is
// already resolved its role carries over to the other; two different resolved roles are an error
// at the expression of `b`.
std::optional<size_t> Validator::unify_deferred_integers(size_t a, size_t b) {
  const size_t ra = root(a);
  const size_t rb = root(b);
  if (ra == rb) return ra;
  DeferredInteger &da = deferred_integers[ra];
  DeferredInteger &db = deferred_integers[rb];
  const bool a_resolved = da.state == DeferredInteger::State::Resolved;
  const bool b_resolved = db.state == DeferredInteger::State::Resolved;
  if (a_resolved && b_resolved && da.as_dimension != db.as_dimension) {
    return fail(deferred_integers[b].value->range(), std::string(kBothRoles));
  }
  std::optional<bool> resolved;
  if (a_resolved) {
    resolved = da.as_dimension;
  } else if (b_resolved) {
    resolved = db.as_dimension;
  }
  // Dependencies and default are combined before the second root is redirected and emptied. For
  // dependencies `[1]` and `[3]`, with only the second class a dimension by default, the result is
  // `[1, 3]` with a dimension default, which is then passed on to classes 1 and 3.
  std::vector<size_t> dependencies = da.dependencies;
  add_indices(dependencies, db.dependencies);
  const bool by_default = da.dimension_by_default || db.dimension_by_default;
  db.state = DeferredInteger::State::Redirect;
  db.target = ra;
  db.dependencies.clear();
  if (resolved) {
    // Resolving again with the known role is not idle: it validates the members that came from the
    // pending side.
    if (!resolve_deferred_integer(ra, *resolved)) return std::nullopt;
    return ra;
  }
  da.dependencies = dependencies;
  da.dimension_by_default = by_default;
  if (by_default) promote_deferred_integer_defaults(std::move(dependencies));
  return ra;
}

// Keeps one entry per parameter. A parameter met twice under different narrowings gets their join,
// so the entry covers both places.
void Validator::add_use(std::vector<Use> &uses, Use u) {
  for (Use &have : uses) {
    if (have.parameter == u.parameter) {
      have.narrowing = join_narrowing(have.narrowing, u.narrowing);
      return;
    }
  }
  uses.push_back(u);
}

// Gathers what an integer expression is made of. The return value says whether its parts are
// allowed in a helper argument; gathering goes on after a part that is not, because
// `is_dimension_range` uses the sources and ignores the return value.
bool Validator::collect_integer_expression_sources(const py::Expr &e, const Flow &flow,
                                                   IntegerExpressionSources &acc,
                                                   std::vector<bool> &visited) {
  if (const auto *b = e.dyn<py::ExprBinOp>()) {
    const bool l = collect_integer_expression_sources(b->left, flow, acc, visited);
    const bool r = collect_integer_expression_sources(b->right, flow, acc, visited);
    // Both sides have been visited by now; calling them inside the `&&` would skip the right side
    // when the left one is refused.
    return l && r;
  }
  if (const auto *c = e.dyn<py::ExprIf>()) {
    collect_integer_expression_sources(c->body, flow, acc, visited);
    collect_integer_expression_sources(c->orelse, flow, acc, visited);
    return false;
  }
  if (const auto *call = e.dyn<py::ExprCall>()) {
    std::optional<TypeShapeDslIntrinsic> in = call_intrinsic(*call);
    if (in == TypeShapeDslIntrinsic::Abs) {
      return positional(*call, 1, 1) &&
             collect_integer_expression_sources(call->arguments.args[0], flow, acc, visited);
    }
    if (in == TypeShapeDslIntrinsic::Len) {
      if (!is_shape_length(*call, flow)) return false;
      acc.involves_dimension = true;
      return true;
    }
    if (in == TypeShapeDslIntrinsic::Prod || in == TypeShapeDslIntrinsic::Sum ||
        in == TypeShapeDslIntrinsic::Gradual) {
      acc.involves_dimension = true;
    }
    return false;
  }
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    if (!sub->slice.is<py::ExprSlice>() && covered_slot(sub->value, flow)) {
      acc.involves_dimension = true;
    }
    return false;
  }
  if (e.is<py::ExprName>()) {
    if (!is_local_name(e)) return true;
    std::optional<size_t> slot = covered_slot(e, flow);
    if (!slot) return false;
    const StaticKind &k = flow.kinds[*slot];
    switch (k.kind) {
    case StaticKind::Kind::ParameterValue:
    case StaticKind::Kind::IntTupleValue:
    case StaticKind::Kind::IntTuplesValue:
      if (k.kind != StaticKind::Kind::ParameterValue && k.parameters.empty()) return false;
      for (size_t p : k.parameters) {
        // A shape's parameters are recorded without narrowing; a parameter read directly keeps the
        // narrowing of this path.
        add_use(acc.parameter_uses,
                Use{p, k.kind == StaticKind::Kind::ParameterValue ? flow.narrowing[p]
                                                                  : Narrowing::Unnarrowed});
      }
      return true;
    case StaticKind::Kind::DeferredInteger: {
      const size_t r = root(k.index);
      bool all = true;
      // A deferred local stands for the members of its class, so their expressions are searched
      // too, each with its own flow and names. The shared marks stop the recursion when members
      // refer to each other.
      for (size_t m = 0; m < deferred_integers.size(); ++m) {
        if (visited[m] || root(m) != r) continue;
        visited[m] = true;
        NamesScope names(*this, m);
        all = collect_integer_expression_sources(*deferred_integers[m].value,
                                                 deferred_integers[m].flow, acc, visited) &&
              all;
      }
      return all;
    }
    case StaticKind::Kind::DerivedDimension:
      acc.involves_dimension = true;
      return false;
    case StaticKind::Kind::FlagValue:
      for (size_t p : k.parameters) add_use(acc.parameter_uses, Use{p, flow.narrowing[p]});
      return k.literal_kinds == kFlagInt;
    default:
      return false;
    }
  }
  return is_integer_literal(e);
}

// Lists the parameters behind a class, one entry each in parameter order. It fails at the first
// member whose expression holds something a helper argument may not contain.
std::optional<std::vector<Use>> Validator::deferred_integer_parameter_uses(size_t e) {
  const size_t r = root(e);
  IntegerExpressionSources acc;
  std::vector<bool> visited(deferred_integers.size(), false);
  for (size_t m = 0; m < deferred_integers.size(); ++m) {
    if (visited[m] || root(m) != r) continue;
    visited[m] = true;
    NamesScope names(*this, m);
    if (!collect_integer_expression_sources(*deferred_integers[m].value, deferred_integers[m].flow,
                                            acc, visited)) {
      return fail(deferred_integers[m].value->range(),
                  "helper integer arguments must contain only parameters, Flag integers, and "
                  "integer literals");
    }
  }
  std::stable_sort(acc.parameter_uses.begin(), acc.parameter_uses.end(),
                   [](const Use &a, const Use &b) { return a.parameter < b.parameter; });
  return std::move(acc.parameter_uses);
}

// This replaces stored indices by roots, so it belongs after the last join or resolution.
bool Validator::finalize_helper_deferred_domains() {
  for (HelperCall &h : helper_calls) {
    for (std::optional<DeferredArgument> &a : h.deferred) {
      if (!a) continue;
      const size_t r = root(a->index);
      const DeferredInteger &d = deferred_integers[r];
      // Stays empty for a class still pending, which keeps "no role yet" apart from either domain.
      // A class resolved as a Flag integer gets a Flag domain that admits integers.
      std::optional<TypeShapeDslInputDomain> resolved;
      if (d.state == DeferredInteger::State::Resolved) {
        if (d.as_dimension) {
          resolved = value_domain(TypeShapeDslDomain::Int);
        } else {
          TypeShapeDslInputDomain flag;
          flag.kind = TypeShapeDslInputDomain::Kind::Flag;
          flag.flag.integer = true;
          resolved = flag;
        }
      }
      std::optional<std::vector<Use>> uses = deferred_integer_parameter_uses(r);
      if (!uses) return false;
      a->index = r;
      a->parameter_uses = std::move(*uses);
      a->resolved_domain = resolved;
    }
  }
  return true;
}

} // namespace torvane::alt::shape_dsl_validation
