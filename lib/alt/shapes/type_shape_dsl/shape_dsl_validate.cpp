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

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/shapes/type_shape_dsl/type_level_dsl.h"
#include "lib/alt/shapes/type_shape_dsl/type_level_dsl_eval.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/solver/internal/shape_ops.h"
#include "types/dimkit_ops.h"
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

namespace {

TypeShapeDslInputDomain value_domain(TypeShapeDslDomain d) {
  TypeShapeDslInputDomain out;
  out.value = d;
  return out;
}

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

enum class Narrowing : uint8_t { Unnarrowed, IsNone, NonNone };

struct Use {
  size_t parameter;
  Narrowing narrowing;
};

// What a name holds on one path.
struct StaticKind {
  enum class Kind : uint8_t {
    ParameterValue,
    IntTupleValue,
    IntTuplesValue,
    DerivedDimension,
    FlagValue,
    // A computed value whose domain the parameters' domains decide (the first walk only).
    Computed,
    // An integer local whose role (dimension or Flag integer) its first decisive use fixes.
    DeferredInteger
  };
  Kind kind = Kind::ParameterValue;
  size_t index = 0;               // DeferredInteger: its entry in the deferred table
  std::vector<size_t> parameters; // ascending, no duplicates
  uint8_t literal_kinds = 0;      // FlagValue: the kinds its literals contribute
  // DerivedDimension: a length (or arithmetic of lengths and plain integers), which its use
  // may still take as a plain integer.
  bool length = false;
};

struct Flow {
  std::vector<bool> definitely;
  std::vector<bool> possibly;
  std::vector<StaticKind> kinds;
  std::vector<Narrowing> narrowing; // one per parameter
  bool reachable = true;
};

struct Return {
  enum class Kind : uint8_t {
    DirectParameter,
    ParameterAlias,
    KnownDomain,
    // A computed value: arithmetic, an index, a slice, a call of a shape operation.
    Expression,
    Invalid,
    Gradual,
    HelperCall
  };
  Kind kind;
  py::TextRange statement;
  std::vector<Use> uses;
  TypeShapeDslDomain domain = TypeShapeDslDomain::Int; // KnownDomain, Expression, Gradual
  size_t helper = 0;                                   // HelperCall
  py::TextRange value;                                 // the returned expression
};

// An argument holding a deferred integer: the class it belongs to, the parameters the class
// reads, and the domain the class was resolved to before the helper step, if any.
struct DeferredArgument {
  size_t index = 0;
  std::vector<Use> parameter_uses;
  std::optional<TypeShapeDslInputDomain> resolved_domain;
};

struct HelperCall {
  const py::Expr *callee;
  // Per positional argument: the parameters its value comes from.
  std::vector<std::vector<Use>> arguments;
  // Per positional argument: the caller's slot, and the domain a computed value has.
  std::vector<size_t> slots;
  std::vector<std::optional<TypeShapeDslInputDomain>> computed;
  std::vector<std::optional<DeferredArgument>> deferred;
};

// An elementary test whose operand domains are checked once the parameters have theirs.
struct Condition {
  enum class Kind : uint8_t { IsNone, BoolSlot, IsConcreteInt };
  Kind kind;
  py::TextRange range;
  std::vector<size_t> origins;
  bool negated = false; // IsNone: `is not None`
};

// An operand of a shape operation whose parameters' domains are checked once the parameters
// have theirs: the shapes of `einsum` and `_gufunc_broadcast`, the axis lengths of the einops
// operations, the shape and the axis of `axis_reduce`, and the Flag strings of all of them.
struct OperandCheck {
  enum class Kind : uint8_t { Shapes, GufuncShapes, AxisLengths, AxisReduce, FlagString };
  Kind kind;
  py::TextRange range;
  std::vector<size_t> origins; // AxisReduce: the shape's
  std::vector<Use> uses;       // AxisReduce: the axis's; FlagString: the string's
};

// One entry of the deferred-integer table. Entries form classes through their redirects; only
// a class root's state and default matter.
struct DeferredInteger {
  enum class State : uint8_t { Pending, Resolved, Redirect };
  Flow flow; // the flow at the assignment, in which the value is validated once resolved
  State state = State::Pending;
  std::vector<size_t> dependencies; // Pending: the class roots the value reads, ascending
  bool as_dimension = false;        // Resolved
  size_t target = 0;                // Redirect
  bool dimension_by_default = false;
  const py::Expr *value = nullptr;
  // The names as the assignment saw them (a generator binder may shadow one where the value is
  // validated).
  std::map<Name, size_t> names;
  bool validated = false;
};

struct DeferredIntegerInfo {
  std::vector<size_t> dependencies; // class roots, ascending, no duplicates
  bool dimension_by_default = false;
};

struct IntegerExpressionSources {
  std::vector<Use> parameter_uses; // at most one per parameter
  bool involves_dimension = false; // some part can only be a dimension
};

// The first thing that stops a walk: a definition error.
struct Stop {
  std::string message;
  py::TextRange range;
};

using IntrinsicResolver = std::function<std::optional<TypeShapeDslIntrinsic>(const py::Expr &)>;

// What a value is, as far as the operations that read it are concerned.
enum class Dom : uint8_t {
  Open,     // not known before the parameters' domains are
  Deferred, // an integer whose role is not decided yet
  Dimension,
  FlagInt,
  Shape,
  Shapes,
  Sequence,
  OptionalInt,
  String,
  OtherFlag,
  NamedInts,
};

class Validator {
public:
  Validator(const std::vector<Name> &params, const std::vector<StaticKind> &initial,
            IntrinsicResolver resolve, const std::vector<TypeShapeDslInputDomain> *domains,
            const std::vector<std::vector<TypeShapeDslInputDomain>> *helper_domains, SysInfo sys)
      : n_(params.size()), resolve_(std::move(resolve)), domains_(domains),
        helper_domains_(helper_domains), sys_(std::move(sys)) {
    for (size_t i = 0; i < n_; ++i) names_.emplace(params[i], i);
    declared_ = initial;
  }

  std::vector<TypeShapeDslCallTarget> targets;
  std::vector<Return> returns;
  std::vector<HelperCall> helper_calls;
  std::vector<Condition> conditions;
  std::vector<OperandCheck> operand_checks;
  std::vector<DeferredInteger> deferred_integers;
  // Domain findings made once the parameters have their domains (reported with the prefix).
  std::vector<std::pair<py::TextRange, std::string>> findings;
  std::optional<Stop> stop;

  Flow initial_flow() const {
    Flow f;
    f.definitely.assign(n_, true);
    f.possibly.assign(n_, true);
    f.kinds = declared_;
    f.narrowing.assign(n_, Narrowing::Unnarrowed);
    return f;
  }

  // The flow leaving the statements, none when no way leaves them (or on a stop).
  std::optional<Flow> suite(const py::NodeList<py::Stmt> &body, size_t first, Flow flow) {
    if (!flow.reachable) return std::nullopt;
    bool ended = false;
    for (size_t k = first; k < body.size(); ++k) {
      const py::Stmt &s = body[k];
      if (ended) return fail(s.range(), "statement is unreachable");
      if (const auto *a = s.dyn<py::StmtAssign>()) {
        if (a->targets.size() != 1 || !a->targets[0].is<py::ExprName>()) {
          return fail(s.range(), "body supports only `if` and `return`; local assignment "
                                 "requires exactly one bare name target");
        }
        if (!assign(*a, s.range(), flow)) return std::nullopt;
      } else if (const auto *i = s.dyn<py::StmtIf>()) {
        std::optional<Flow> next = if_stmt(*i, s.range(), std::move(flow));
        if (stop) return std::nullopt;
        if (!next) {
          ended = true;
        } else {
          flow = std::move(*next);
        }
      } else if (const auto *r = s.dyn<py::StmtReturn>()) {
        if (!return_stmt(*r, s.range(), flow)) return std::nullopt;
        ended = true;
      } else {
        return fail(s.range(), "body supports only `if` and `return`, plus supported immutable "
                               "local assignments");
      }
    }
    if (ended) return std::nullopt;
    return flow;
  }

  size_t slot_count() const { return declared_.size(); }

  // Once every path has returned: the helper arguments holding deferred integers get their
  // classes' parameter uses, then every class still pending takes its default.
  bool complete_deferred_integers() {
    if (!finalize_helper_deferred_domains()) return false;
    for (size_t e = 0; e < deferred_integers.size(); ++e) {
      if (deferred_integers[e].state != DeferredInteger::State::Pending) continue;
      if (!resolve_deferred_integer(e, deferred_integers[e].dimension_by_default)) return false;
    }
    return true;
  }

private:
  // The role an integer read in the current context plays; a deferred integer read in a
  // decided role is resolved to it.
  enum class Role : uint8_t { Infer, Dimension, FlagInt };
  // What the place of a value expects of it; it picks the message for a form the place cannot
  // take (a call of no intrinsic, an attribute, a list, ...).
  enum class Expect : uint8_t { LocalValue, Dimension, FlagInt, Shape, Sequence };
  struct ExpectScope {
    Validator &v;
    Expect saved;
    ExpectScope(Validator &validator, Expect e) : v(validator), saved(validator.expect_) {
      v.expect_ = e;
    }
    ~ExpectScope() { v.expect_ = saved; }
    ExpectScope(const ExpectScope &) = delete;
    ExpectScope &operator=(const ExpectScope &) = delete;
  };
  // A decided role also says what the place expects.
  struct RoleScope {
    Validator &v;
    Role saved;
    Expect saved_expect;
    RoleScope(Validator &validator, Role r)
        : v(validator), saved(validator.role_), saved_expect(validator.expect_) {
      v.role_ = r;
      if (r == Role::Dimension) v.expect_ = Expect::Dimension;
      if (r == Role::FlagInt) v.expect_ = Expect::FlagInt;
    }
    ~RoleScope() {
      v.role_ = saved;
      v.expect_ = saved_expect;
    }
    RoleScope(const RoleScope &) = delete;
    RoleScope &operator=(const RoleScope &) = delete;
  };

  static constexpr std::string_view kLocalValueForms =
      "local assignment value is not supported by the type-level DSL";
  static constexpr std::string_view kDimensionForms =
      "`IntTuple` elements must be dimensions, integer literals, or indexed IntTuple values";
  static constexpr std::string_view kShapeForms =
      "IntTuple shape expressions support parameters, immutable aliases, restricted slices, "
      "`dsl.IntTuple`, `dsl.concat`, `dsl.axis_reduce`, `dsl.einsum`, `dsl.einops_einsum`, "
      "`dsl.rearrange`, `dsl.reduce`, `dsl.repeat`, and `dsl._gufunc_broadcast`";
  static constexpr std::string_view kSequenceForms =
      "Flag sequence must be a Flag value, tuple display, `tuple(...)`, or `range(...)`";
  static constexpr std::string_view kWrongFlagDomain =
      "Flag value has the wrong domain for this operation";
  static constexpr std::string_view kFlagStringForms =
      "Flag string expressions support only literals and immutable aliases";

  // A string literal whose parts together exceed the longest literal value a type holds.
  static bool is_overlong(const py::ExprStringLiteral &s) { return s.to_str().size() > 4096; }

  size_t n_;
  std::map<Name, size_t> names_;
  std::vector<StaticKind> declared_;
  IntrinsicResolver resolve_;
  const std::vector<TypeShapeDslInputDomain> *domains_;
  // Per helper call, the parameter domains of the function it calls (helper-aware walk only).
  const std::vector<std::vector<TypeShapeDslInputDomain>> *helper_domains_;
  Role role_ = Role::Infer;
  Expect expect_ = Expect::LocalValue;
  // The role of the arguments of the `range` call read next.
  Role range_role_ = Role::FlagInt;
  // Decides the tests that the platform and version settings make static.
  SysInfo sys_;

  // The intrinsic a callee names; none when its root name is a parameter or local.
  std::optional<TypeShapeDslIntrinsic> intrinsic(const py::Expr &callee) const {
    const py::Expr *root = &callee;
    while (const auto *a = root->dyn<py::ExprAttribute>()) root = &a->value;
    if (const auto *n = root->dyn<py::ExprName>(); n != nullptr && names_.count(n->id) != 0) {
      return std::nullopt;
    }
    if (gradual_domain(callee)) return TypeShapeDslIntrinsic::Gradual;
    if (!resolve_) return std::nullopt;
    return resolve_(callee);
  }

  void target(const py::ExprCall &call, TypeShapeDslIntrinsic i,
              TypeShapeDslDomain d = TypeShapeDslDomain::Int) {
    TypeShapeDslCallTarget t;
    t.range = call.range;
    t.intrinsic = i;
    t.domain = d;
    targets.push_back(t);
  }

  static StaticKind of_kind(StaticKind::Kind k) {
    StaticKind out;
    out.kind = k;
    return out;
  }

  Dom dom_of(const StaticKind &k, const Flow &flow) const {
    switch (k.kind) {
    case StaticKind::Kind::Computed:
      return Dom::Open;
    case StaticKind::Kind::DeferredInteger: {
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
      if (k.literal_kinds == kFlagString && k.parameters.empty()) return Dom::String;
      return Dom::OtherFlag;
    case StaticKind::Kind::ParameterValue:
      break;
    }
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
      if (d.flag.integer && !d.flag.boolean && !d.flag.string && !d.flag.none &&
          d.flag.tuple.kind == FlagTuple::Kind::Absent) {
        return Dom::FlagInt;
      }
      if (!d.flag.integer && !d.flag.boolean && !d.flag.string && !d.flag.none &&
          d.flag.tuple.kind != FlagTuple::Kind::Absent) {
        return Dom::Sequence;
      }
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

  static bool is_integer(Dom d) {
    return d == Dom::Open || d == Dom::Deferred || d == Dom::Dimension || d == Dom::FlagInt;
  }

  // The static kind of an operand and what it is; none (with a stop) otherwise.
  std::optional<std::pair<StaticKind, Dom>> operand(const py::Expr &e, Flow &flow) {
    std::optional<StaticKind> k = value_kind(e, flow);
    if (!k) return std::nullopt;
    if (!settle(*k, role_)) return std::nullopt;
    Dom d = dom_of(*k, flow);
    return std::make_pair(std::move(*k), d);
  }

  // A deferred integer read in a decided role is resolved to it and then reads as a derived
  // dimension or a plain integer; false (with a stop) when the resolution fails.
  bool settle(StaticKind &k, Role role) {
    if (k.kind != StaticKind::Kind::DeferredInteger) return true;
    if (role != Role::Infer && !resolve_deferred_integer(k.index, role == Role::Dimension)) {
      return false;
    }
    const DeferredInteger &r = deferred_integers[root(k.index)];
    if (r.state != DeferredInteger::State::Resolved) return true;
    k = r.as_dimension ? of_kind(StaticKind::Kind::DerivedDimension) : literal(kFlagInt);
    return true;
  }

  // An integer operand in a decided role.
  std::optional<std::pair<StaticKind, Dom>> integer_operand(const py::Expr &e, Flow &flow,
                                                            Role role) {
    RoleScope scope(*this, role);
    return operand(e, flow);
  }

  // --- Deferred integers.

  // Reads a deferred value with the names its assignment saw.
  struct NamesScope {
    Validator &v;
    size_t entry;
    NamesScope(Validator &validator, size_t e) : v(validator), entry(e) {
      std::swap(v.names_, v.deferred_integers[entry].names);
    }
    ~NamesScope() { std::swap(v.names_, v.deferred_integers[entry].names); }
    NamesScope(const NamesScope &) = delete;
    NamesScope &operator=(const NamesScope &) = delete;
  };

  size_t root(size_t e) const {
    while (deferred_integers[e].state == DeferredInteger::State::Redirect) {
      e = deferred_integers[e].target;
    }
    return e;
  }

  static void add_indices(std::vector<size_t> &into, const std::vector<size_t> &more) {
    into.insert(into.end(), more.begin(), more.end());
    std::sort(into.begin(), into.end());
    into.erase(std::unique(into.begin(), into.end()), into.end());
  }

  // The slot of a name without reporting anything; none when the name is no parameter or local
  // or the flow does not cover its slot yet.
  std::optional<size_t> covered_slot(const py::Expr &e, const Flow &flow) const {
    const auto *n = e.dyn<py::ExprName>();
    if (n == nullptr) return std::nullopt;
    auto it = names_.find(n->id);
    if (it == names_.end() || it->second >= flow.kinds.size()) return std::nullopt;
    return it->second;
  }

  bool is_local_name(const py::Expr &e) const {
    const auto *n = e.dyn<py::ExprName>();
    return n != nullptr && names_.count(n->id) != 0;
  }

  std::optional<TypeShapeDslIntrinsic> call_intrinsic(const py::ExprCall &call) const {
    std::optional<TypeShapeDslIntrinsic> in = intrinsic(call.func);
    if (in == TypeShapeDslIntrinsic::Gradual &&
        gradual_domain(call.func) != TypeShapeDslDomain::Int) {
      return std::nullopt;
    }
    return in;
  }

  // Whether the operand of `len` is a shape (or a generator element over shapes), so that the
  // length may still be either a dimension or a Flag integer.
  bool is_shape_length(const py::ExprCall &call, const Flow &flow) const {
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

  // True when some part of an integer expression can only be a dimension.
  bool is_dimension_expression(const py::Expr &e, const Flow &flow) const {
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
      return !sub->slice.is<py::ExprSlice>() && covered_slot(sub->value, flow).has_value();
    }
    if (std::optional<size_t> slot = covered_slot(e, flow)) {
      return flow.kinds[*slot].kind == StaticKind::Kind::DerivedDimension;
    }
    return false;
  }

  // Whether an integer expression may be deferred, with its dependencies and default.
  std::optional<DeferredIntegerInfo> classify_deferred_integer_expression(const py::Expr &e,
                                                                          const Flow &flow) const {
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
      const size_t r = root(k.index);
      const DeferredInteger &d = deferred_integers[r];
      return DeferredIntegerInfo{
          {r},
          d.state == DeferredInteger::State::Resolved ? d.as_dimension : d.dimension_by_default};
    }
    case StaticKind::Kind::ParameterValue:
      return DeferredIntegerInfo{{}, true};
    case StaticKind::Kind::IntTupleValue:
    case StaticKind::Kind::IntTuplesValue:
      if (k.parameters.empty()) return std::nullopt;
      return DeferredIntegerInfo{{}, true};
    case StaticKind::Kind::FlagValue: {
      if (k.literal_kinds == kFlagInt && k.parameters.empty())
        return DeferredIntegerInfo{{}, false};
      if ((k.literal_kinds & kFlagNone) != 0) return std::nullopt;
      bool narrowed = true;
      for (size_t p : k.parameters) narrowed = narrowed && flow.narrowing[p] == Narrowing::NonNone;
      if (narrowed && (k.literal_kinds == 0 || k.literal_kinds == kFlagInt)) {
        return DeferredIntegerInfo{{}, true};
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
    }
  }

  // True when the expression reads only values whose role can still follow later.
  bool is_traceable_integer_expression(const py::Expr &e, const Flow &flow) const {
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

  // An integer literal, or unary plus or minus applied directly to one.
  static bool is_integer_literal(const py::Expr &e) {
    const py::Expr *x = &e;
    if (const auto *u = e.dyn<py::ExprUnaryOp>()) {
      if (u->op != py::UnaryOp::UAdd && u->op != py::UnaryOp::USub) return false;
      x = &u->operand;
    }
    const auto *num = x->dyn<py::ExprNumberLiteral>();
    return num != nullptr && num->value.kind == py::NumberKind::Int;
  }

  // Appends an entry for a value whose role its uses decide; the value is validated only once
  // the role is known.
  StaticKind defer_integer(const py::Expr &e, const Flow &flow, DeferredIntegerInfo info) {
    if (info.dimension_by_default) promote_deferred_integer_defaults(info.dependencies);
    DeferredInteger d;
    d.flow = flow;
    d.dependencies = std::move(info.dependencies);
    d.dimension_by_default = info.dimension_by_default;
    d.value = &e;
    d.names = names_;
    StaticKind k = of_kind(StaticKind::Kind::DeferredInteger);
    k.index = deferred_integers.size();
    deferred_integers.push_back(std::move(d));
    return k;
  }

  // The pending classes a dimension reads default to dimensions too.
  void promote_deferred_integer_defaults(std::vector<size_t> work) {
    std::vector<bool> visited(deferred_integers.size(), false);
    while (!work.empty()) {
      const size_t r = root(work.back());
      work.pop_back();
      if (visited[r]) continue;
      visited[r] = true;
      DeferredInteger &d = deferred_integers[r];
      if (d.state != DeferredInteger::State::Pending) continue;
      d.dimension_by_default = true;
      work.insert(work.end(), d.dependencies.begin(), d.dependencies.end());
    }
  }

  static constexpr std::string_view kBothRoles =
      "an integer local cannot be used as both a dimension and a Flag value";

  // Resolves the class of `e` and validates the members not validated yet, each in the flow
  // of its assignment; false (with a stop) on the first error.
  bool resolve_deferred_integer(size_t e, bool dimension) {
    const size_t r = root(e);
    if (deferred_integers[r].state == DeferredInteger::State::Resolved &&
        deferred_integers[r].as_dimension != dimension) {
      fail(deferred_integers[e].value->range(), std::string(kBothRoles));
      return false;
    }
    deferred_integers[r].state = DeferredInteger::State::Resolved;
    deferred_integers[r].as_dimension = dimension;
    deferred_integers[r].dependencies.clear();
    for (size_t m = 0; m < deferred_integers.size(); ++m) {
      if (deferred_integers[m].validated || root(m) != r) continue;
      deferred_integers[m].validated = true;
      Flow f = deferred_integers[m].flow;
      NamesScope names(*this, m);
      if (!validate_integer(*deferred_integers[m].value, f, dimension)) return false;
    }
    return true;
  }

  // Validates an integer expression as a dimension or as a Flag integer.
  bool validate_integer(const py::Expr &e, Flow &flow, bool dimension) {
    std::optional<std::pair<StaticKind, Dom>> v =
        integer_operand(e, flow, dimension ? Role::Dimension : Role::FlagInt);
    if (!v) return false;
    if (!is_integer(v->second)) {
      fail(e.range(), dimension ? "dimension arithmetic operands must be integer values; an "
                                  "`Int | None` operand must be narrowed to exclude `None`"
                                : "Flag integer expression is not supported");
      return false;
    }
    if (!dimension && domains_ != nullptr) flag_integer_findings(e, flow);
    return true;
  }

  // A parameter read by an integer that plays a Flag integer must be one.
  void flag_integer_findings(const py::Expr &e, const Flow &flow) {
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
      if (d.kind != TypeShapeDslInputDomain::Kind::Flag || !is_integer_only(d.flag)) {
        findings.emplace_back(e.range(), "Flag operation requires a compatible Flag parameter");
        return;
      }
    }
  }

  static bool is_integer_only(const FlagDomain &f) {
    return f.integer && !f.boolean && !f.string && !f.none &&
           f.tuple.kind == FlagTuple::Kind::Absent;
  }

  // Joins the classes of `a` (the accumulated flow's) and `b` (the other flow's) where two
  // branches meet; the joined root, none (with a stop) on a conflict.
  std::optional<size_t> unify_deferred_integers(size_t a, size_t b) {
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
    std::vector<size_t> dependencies = da.dependencies;
    add_indices(dependencies, db.dependencies);
    const bool by_default = da.dimension_by_default || db.dimension_by_default;
    db.state = DeferredInteger::State::Redirect;
    db.target = ra;
    db.dependencies.clear();
    if (resolved) {
      if (!resolve_deferred_integer(ra, *resolved)) return std::nullopt;
      return ra;
    }
    da.dependencies = dependencies;
    da.dimension_by_default = by_default;
    if (by_default) promote_deferred_integer_defaults(std::move(dependencies));
    return ra;
  }

  static void add_use(std::vector<Use> &uses, Use u) {
    for (Use &have : uses) {
      if (have.parameter == u.parameter) {
        have.narrowing = join_narrowing(have.narrowing, u.narrowing);
        return;
      }
    }
    uses.push_back(u);
  }

  // Adds the parameters an integer expression reads; true when it reads only parameters, Flag
  // integers and integer literals.
  bool collect_integer_expression_sources(const py::Expr &e, const Flow &flow,
                                          IntegerExpressionSources &acc,
                                          std::vector<bool> &visited) {
    if (const auto *b = e.dyn<py::ExprBinOp>()) {
      const bool l = collect_integer_expression_sources(b->left, flow, acc, visited);
      const bool r = collect_integer_expression_sources(b->right, flow, acc, visited);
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
          add_use(acc.parameter_uses,
                  Use{p, k.kind == StaticKind::Kind::ParameterValue ? flow.narrowing[p]
                                                                    : Narrowing::Unnarrowed});
        }
        return true;
      case StaticKind::Kind::DeferredInteger: {
        const size_t r = root(k.index);
        bool all = true;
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

  // The parameter uses of the class of `e`, sorted by parameter; none (with a stop) when a
  // member reads something a helper cannot be given.
  std::optional<std::vector<Use>> deferred_integer_parameter_uses(size_t e) {
    const size_t r = root(e);
    IntegerExpressionSources acc;
    std::vector<bool> visited(deferred_integers.size(), false);
    for (size_t m = 0; m < deferred_integers.size(); ++m) {
      if (visited[m] || root(m) != r) continue;
      visited[m] = true;
      NamesScope names(*this, m);
      if (!collect_integer_expression_sources(*deferred_integers[m].value,
                                              deferred_integers[m].flow, acc, visited)) {
        return fail(deferred_integers[m].value->range(),
                    "helper integer arguments must contain only parameters, Flag integers, and "
                    "integer literals");
      }
    }
    std::stable_sort(acc.parameter_uses.begin(), acc.parameter_uses.end(),
                     [](const Use &a, const Use &b) { return a.parameter < b.parameter; });
    return std::move(acc.parameter_uses);
  }

  // Completes the deferred-integer arguments of the recorded helper calls.
  bool finalize_helper_deferred_domains() {
    for (HelperCall &h : helper_calls) {
      for (std::optional<DeferredArgument> &a : h.deferred) {
        if (!a) continue;
        const size_t r = root(a->index);
        const DeferredInteger &d = deferred_integers[r];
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

  // Exactly `n` positional arguments (or `lo` to `hi`), none with a star or keyword.
  static bool positional(const py::ExprCall &call, size_t lo, size_t hi) {
    if (!call.arguments.keywords.empty()) return false;
    if (call.arguments.args.size() < lo || call.arguments.args.size() > hi) return false;
    for (const py::Expr &a : call.arguments.args) {
      if (a.is<py::ExprStarred>()) return false;
    }
    return true;
  }

  // Integer arithmetic: dimensions when a dimension takes part, plain integers otherwise.
  std::optional<StaticKind> arithmetic(py::TextRange at, const py::Expr &left,
                                       const py::Expr *right, Flow &flow) {
    auto l = operand(left, flow);
    if (!l) return std::nullopt;
    std::optional<std::pair<StaticKind, Dom>> r;
    if (right != nullptr) {
      r = operand(*right, flow);
      if (!r) return std::nullopt;
    }
    const py::Expr *exprs[2] = {&left, right};
    for (int side = 0; side < 2; ++side) {
      auto *o = side == 0 ? &*l : (r ? &*r : nullptr);
      if (o == nullptr) continue;
      if (domains_ != nullptr && exprs[side]->is<py::ExprName>() &&
          o->first.kind == StaticKind::Kind::ParameterValue && !is_integer(o->second)) {
        // A parameter operand is judged by its declared domain; it counts as an integer here.
        findings.emplace_back(exprs[side]->range(),
                              "dimension arithmetic operands must be annotated as `Int`, as "
                              "`Int | None` narrowed to exclude `None`, or as a compatible "
                              "integer Flag");
        o->second = Dom::Dimension;
        continue;
      }
      if (!is_integer(o->second)) {
        return fail(
            at,
            "dimension arithmetic operands must be integer values; an `Int | None` operand must "
            "be narrowed to exclude `None`");
      }
    }
    const bool open = l->second == Dom::Open || (r && r->second == Dom::Open);
    const bool dims = l->second == Dom::Dimension || (r && r->second == Dom::Dimension);
    if (dims) {
      StaticKind out = of_kind(StaticKind::Kind::DerivedDimension);
      out.length = true;
      for (const auto *o : {&*l, r ? &*r : nullptr}) {
        if (o == nullptr || o->second != Dom::Dimension) continue;
        out.length =
            out.length && o->first.kind == StaticKind::Kind::DerivedDimension && o->first.length;
      }
      return out;
    }
    if (open) return of_kind(StaticKind::Kind::Computed);
    return literal(kFlagInt);
  }

  // A shape operand of a call or subscript: its kind must be a shape (or shapes, if allowed).
  bool expect(Dom d, std::initializer_list<Dom> allowed, py::TextRange at,
              std::string_view message) {
    if (d == Dom::Open) return true;
    for (Dom a : allowed) {
      if (a == d) return true;
    }
    fail(at, std::string(message));
    return false;
  }

  std::optional<StaticKind> subscript(const py::ExprSubscript &sub, Flow &flow) {
    auto x = operand(sub.value, flow);
    if (!x) return std::nullopt;
    if (const auto *sl = sub.slice.dyn<py::ExprSlice>()) {
      if (x->second == Dom::Shapes) return fail(sub.range, "`IntTuples` does not support slicing");
      if (sl->step) return fail(sub.slice.range(), "IntTuple slices do not support steps");
      if (!expect(x->second, {Dom::Shape}, sub.value.range(),
                  "shape expression names must be `IntTuple` parameters or shape locals")) {
        return std::nullopt;
      }
      for (const py::Expr *b : {&sl->lower, &sl->upper}) {
        if (!*b) continue;
        auto v = integer_operand(*b, flow, Role::FlagInt);
        if (!v) return std::nullopt;
        if (!is_integer(v->second))
          return fail(b->range(), "Flag value has the wrong domain for this operation");
      }
      return of_kind(StaticKind::Kind::IntTupleValue);
    }
    if (!expect(x->second, {Dom::Shape, Dom::Shapes}, sub.value.range(),
                "indexed dimension source must be an `IntTuple` value")) {
      return std::nullopt;
    }
    auto i = integer_operand(sub.slice, flow, Role::FlagInt);
    if (!i) return std::nullopt;
    if (!is_integer(i->second))
      return fail(sub.slice.range(), "Flag value has the wrong domain for this operation");
    if (x->second == Dom::Shape) return of_kind(StaticKind::Kind::DerivedDimension);
    if (x->second == Dom::Shapes) return of_kind(StaticKind::Kind::IntTupleValue);
    return of_kind(StaticKind::Kind::Computed);
  }

  // Binds the targets of each clause of a generator in `flow`, checks its tests, and gives the
  // kind of its element; none (with a stop) otherwise.
  // A `range` over which shapes are built counts dimensions when an argument reads one (or
  // when the parameters' domains are not known yet).
  bool is_dimension_range(const py::ExprCall &range, const Flow &flow) {
    if (domains_ == nullptr) return true;
    for (const py::Expr &a : range.arguments.args) {
      IntegerExpressionSources acc;
      std::vector<bool> visited(deferred_integers.size(), false);
      collect_integer_expression_sources(a, flow, acc, visited);
      if (acc.involves_dimension) return true;
      for (const Use &u : acc.parameter_uses) {
        const TypeShapeDslInputDomain &d = (*domains_)[u.parameter];
        if ((d.kind == TypeShapeDslInputDomain::Kind::Value &&
             d.value == TypeShapeDslDomain::Int) ||
            (d.kind == TypeShapeDslInputDomain::Kind::OptionalInt &&
             u.narrowing == Narrowing::NonNone)) {
          return true;
        }
      }
    }
    return false;
  }

  std::optional<StaticKind> generator(const py::ExprGenerator &g, Flow &flow,
                                      bool element_is_condition, Role element_role = Role::Infer,
                                      bool shapes = false) {
    if (g.generators.size() != 1) {
      return fail(g.range, element_is_condition
                               ? "`any` generators require exactly one `for` clause"
                               : "constructor generators require exactly one `for` clause");
    }
    if (g.generators[0].ifs.size() > 1) {
      return fail(g.generators[0].range,
                  element_is_condition ? "`any` generators support at most one `if` filter"
                                       : "constructor generators support at most one `if` filter");
    }
    // After the generator its binders' names mean again what they meant before it.
    std::vector<std::pair<Name, std::optional<size_t>>> shadowed;
    struct Restore {
      std::map<Name, size_t> &names;
      std::vector<std::pair<Name, std::optional<size_t>>> &saved;
      ~Restore() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
          if (it->second) {
            names[it->first] = *it->second;
          } else {
            names.erase(it->first);
          }
        }
      }
    } restore{names_, shadowed};
    for (const py::Comprehension &c : g.generators) {
      if (c.is_async) return fail(c.range, "async generators are not supported");
      // The sources, one per `zip` argument.
      std::vector<const py::Expr *> sources;
      const auto *call = c.iter.dyn<py::ExprCall>();
      std::optional<TypeShapeDslIntrinsic> in = call ? intrinsic(call->func) : std::nullopt;
      if (in == TypeShapeDslIntrinsic::Zip) {
        if (element_is_condition) {
          return fail(call->range, "`zip` sources are only supported in constructor generators");
        }
        if (!call->arguments.keywords.empty()) {
          return fail(call->arguments.range, "generator `zip` does not support keyword arguments");
        }
        target(*call, *in);
        for (const py::Expr &a : call->arguments.args) sources.push_back(&a);
      } else {
        sources.push_back(&c.iter);
      }
      // The binders: one bare name, or one distinct bare name per `zip` source.
      std::vector<const py::ExprName *> names;
      if (in == TypeShapeDslIntrinsic::Zip) {
        const auto *t = c.target.dyn<py::ExprTuple>();
        if (t == nullptr) {
          return fail(c.target.range(), "generator `zip` sources require a fixed tuple target");
        }
        for (const py::Expr &el : t->elts) {
          const auto *n2 = el.dyn<py::ExprName>();
          if (n2 == nullptr) {
            return fail(el.range(), "generator tuple targets require one bare name per `zip` "
                                    "source");
          }
          for (const py::ExprName *seen : names) {
            if (seen->id == n2->id) {
              return fail(n2->range, "generator tuple target names must be distinct");
            }
          }
          names.push_back(n2);
        }
        if (names.size() != sources.size()) {
          return fail(c.target.range(),
                      "generator tuple target arity must match the number of `zip` sources");
        }
      } else if (const auto *n = c.target.dyn<py::ExprName>()) {
        names.push_back(n);
      } else {
        return fail(c.target.range(), "generator target must be exactly one bare name");
      }
      std::vector<StaticKind> items;
      // `any` iterates shapes and Flag sequences only; the constructors also lists of shapes.
      const bool any = element_is_condition;
      const std::string_view source_message =
          any ? "generator source must be an IntTuple, Flag sequence, or `zip(...)`"
              : "generator source must be an IntTuple, IntTuples, Flag sequence, or `zip(...)`";
      const std::string_view name_message =
          any ? "generator source must be an IntTuple or Flag sequence"
              : "generator source must be an IntTuple, IntTuples, or Flag sequence";
      for (const py::Expr *src : sources) {
        std::optional<TypeShapeDslIntrinsic> ctor;
        if (const auto *inner = src->dyn<py::ExprCall>()) {
          ctor = intrinsic(inner->func);
          if ((ctor == TypeShapeDslIntrinsic::IntTuple || ctor == TypeShapeDslIntrinsic::Tuple ||
               ctor == TypeShapeDslIntrinsic::IntTuples) &&
              inner->arguments.args.size() == 1 &&
              inner->arguments.args[0].is<py::ExprGenerator>()) {
            return fail(inner->range, "nested generators are not supported");
          }
          if (ctor == TypeShapeDslIntrinsic::Zip) {
            return fail(inner->range, "`zip` sources are only supported in constructor generators");
          }
        }
        if (never_a_local_value(*src)) return fail(src->range(), std::string(source_message));
        if (const auto *r = src->dyn<py::ExprCall>();
            shapes && r != nullptr && call_intrinsic(*r) == TypeShapeDslIntrinsic::Range &&
            is_dimension_range(*r, flow)) {
          range_role_ = Role::Dimension;
        }
        std::optional<std::pair<StaticKind, Dom>> v;
        {
          // A call other than the shape constructors is read as a Flag sequence.
          ExpectScope scope(*this, Expect::Sequence);
          v = operand(*src, flow);
        }
        range_role_ = Role::FlagInt;
        if (!v) return std::nullopt;
        const std::optional<size_t> slot = covered_slot(*src, flow);
        const bool traced = slot && traced_origins(*slot, flow);
        if (any && v->second == Dom::Shapes) {
          if (src->is<py::ExprCall>()) return fail(src->range(), std::string(kSequenceForms));
          if (!traced) return fail(src->range(), std::string(name_message));
          // A list of shapes named by a parameter: its annotation is what is wrong.
          findings.emplace_back(src->range(), "generator source must be an `IntTuple` or Flag "
                                              "sequence");
          items.push_back(of_kind(StaticKind::Kind::IntTupleValue));
          continue;
        }
        switch (v->second) {
        case Dom::Shape:
          items.push_back(of_kind(StaticKind::Kind::DerivedDimension));
          break;
        case Dom::Shapes:
          items.push_back(of_kind(StaticKind::Kind::IntTupleValue));
          break;
        case Dom::Sequence:
          items.push_back(literal(kFlagInt));
          break;
        case Dom::Open:
          items.push_back(of_kind(StaticKind::Kind::Computed));
          break;
        default:
          if (src->is<py::ExprName>()) {
            if (domains_ != nullptr && traced) {
              // A parameter's annotation is what is wrong; its items count as integers.
              findings.emplace_back(src->range(),
                                    any ? "generator source must be an `IntTuple` or Flag sequence"
                                        : "generator source must be an `IntTuple`, `IntTuples`, "
                                          "or Flag sequence");
              items.push_back(of_kind(StaticKind::Kind::Computed));
              break;
            }
            return fail(src->range(), std::string(name_message));
          }
          return fail(src->range(), std::string(source_message));
        }
      }
      for (size_t k = 0; k < names.size(); ++k) {
        // A binder takes a slot of its own and shadows a parameter or local of its name inside
        // the generator only.
        auto it = names_.find(names[k]->id);
        shadowed.emplace_back(names[k]->id, it != names_.end() ? std::optional<size_t>(it->second)
                                                               : std::nullopt);
        const size_t slot = declared_.size();
        names_[names[k]->id] = slot;
        declared_.push_back(items[k]);
        normalize(flow);
        flow.definitely[slot] = true;
        flow.possibly[slot] = true;
        flow.kinds[slot] = items[k];
      }
      for (const py::Expr &test : c.ifs) {
        std::optional<std::pair<Flow, Flow>> split = condition(test, flow);
        if (!split) return std::nullopt;
        flow = std::move(split->first);
        flow.reachable = true;
      }
    }
    if (element_is_condition) {
      if (!condition(g.elt, flow)) return std::nullopt;
      return literal(kFlagBool);
    }
    RoleScope scope(*this, element_role);
    ExpectScope expect(*this, shapes ? Expect::Shape : expect_);
    std::optional<StaticKind> element = value_kind(g.elt, flow);
    if (element && !settle(*element, element_role)) return std::nullopt;
    return element;
  }

  // The kind of a call's value; none (with a stop) otherwise.
  std::optional<StaticKind> call_value(const py::ExprCall &call, Flow &flow) {
    const std::optional<TypeShapeDslIntrinsic> in = intrinsic(call.func);
    if (!in) {
      // `.count(x)` and `.index(x)` of a Flag sequence.
      if (const auto *attr = call.func.dyn<py::ExprAttribute>();
          attr != nullptr && (attr->attr.id.view() == "count" || attr->attr.id.view() == "index")) {
        if (!positional(call, 1, 1)) {
          return fail(call.arguments.range,
                      attr->attr.id.view() == "count"
                          ? "Flag sequence `.count` requires exactly one positional argument"
                          : "Flag sequence `.index` requires exactly one positional argument");
        }
        if (!flag_sequence(attr->value, flow)) return std::nullopt;
        auto item = integer_operand(call.arguments.args[0], flow, Role::FlagInt);
        if (!item) return std::nullopt;
        return literal(kFlagInt);
      }
      return unsupported_at(call.range);
    }
    const auto &args = call.arguments.args;
    switch (*in) {
    case TypeShapeDslIntrinsic::Abs: {
      if (!positional(call, 1, 1)) {
        return fail(call.arguments.range, "`abs` requires exactly one positional integer argument");
      }
      target(call, *in);
      return arithmetic(call.range, args[0], nullptr, flow);
    }
    case TypeShapeDslIntrinsic::Concat: {
      if (!positional(call, 2, 2)) {
        return fail(call.arguments.range, "`dsl.concat` requires exactly two positional arguments");
      }
      target(call, *in);
      for (const py::Expr &a : args) {
        if (!shape_value(a, flow)) return std::nullopt;
      }
      return of_kind(StaticKind::Kind::IntTupleValue);
    }
    case TypeShapeDslIntrinsic::Prod:
    case TypeShapeDslIntrinsic::Sum: {
      const bool prod = *in == TypeShapeDslIntrinsic::Prod;
      if (!positional(call, 1, 1)) {
        return fail(call.arguments.range,
                    prod ? "`dsl.prod` requires exactly one positional IntTuple "
                           "argument"
                         : "`dsl.sum` requires exactly one positional IntTuple "
                           "argument");
      }
      target(call, *in);
      auto v = operand(args[0], flow);
      if (!v) return std::nullopt;
      if (!expect(v->second, {Dom::Shape}, args[0].range(),
                  prod ? "`dsl.prod` requires exactly one positional IntTuple argument"
                       : "`dsl.sum` requires exactly one positional IntTuple argument")) {
        return std::nullopt;
      }
      return of_kind(StaticKind::Kind::DerivedDimension);
    }
    case TypeShapeDslIntrinsic::Len: {
      if (!positional(call, 1, 1)) {
        return fail(call.arguments.range, "`len` requires exactly one positional argument");
      }
      target(call, *in);
      auto v = operand(args[0], flow);
      if (!v) return std::nullopt;
      if (!expect(v->second, {Dom::Shape, Dom::Shapes, Dom::Sequence}, args[0].range(),
                  "`len` requires an IntTuple or Flag sequence")) {
        return std::nullopt;
      }
      if (const std::optional<size_t> slot = covered_slot(args[0], flow);
          slot && v->second == Dom::Sequence && role_ == Role::Dimension) {
        // The length of a named Flag sequence is a plain integer, never a dimension.
        if (!traced_origins(*slot, flow)) {
          return fail(args[0].range(), "Flag-sequence length cannot be used as a dimension");
        }
        findings.emplace_back(
            call.range, "`len` of a Flag value requires control-flow narrowing to a sequence");
      }
      StaticKind out = of_kind(StaticKind::Kind::DerivedDimension);
      out.length = true;
      return out;
    }
    case TypeShapeDslIntrinsic::IntTuple: {
      if (!positional(call, 1, 1)) {
        return fail(call.arguments.range,
                    "`dsl.IntTuple` requires exactly one positional tuple argument");
      }
      target(call, *in);
      if (const auto *g = args[0].dyn<py::ExprGenerator>()) {
        Flow inner = flow;
        auto el = generator(*g, inner, false, Role::Dimension);
        if (!el) return std::nullopt;
        if (!is_integer(dom_of(*el, inner))) {
          return fail(g->elt.range(), "`IntTuple` elements must be dimension values");
        }
      } else if (const auto *t = args[0].dyn<py::ExprTuple>()) {
        for (const py::Expr &el : t->elts) {
          if (el.is<py::ExprStarred>()) {
            return fail(el.range(), "`dsl.IntTuple` does not support starred elements");
          }
          if (std::optional<std::string_view> bad = bad_dimension_literal(el)) {
            return fail(el.range(), std::string(*bad));
          }
          auto v = integer_operand(el, flow, Role::Dimension);
          if (!v) return std::nullopt;
          if (domains_ != nullptr && el.is<py::ExprName>() &&
              v->first.kind == StaticKind::Kind::ParameterValue) {
            // A parameter named as a dimension must be one, or an optional one known not None.
            bool fits = true;
            for (const Use &u : uses_of(v->first, flow)) {
              const TypeShapeDslInputDomain &d = (*domains_)[u.parameter];
              fits = fits && ((d.kind == TypeShapeDslInputDomain::Kind::Value &&
                               d.value == TypeShapeDslDomain::Int) ||
                              (d.kind == TypeShapeDslInputDomain::Kind::OptionalInt &&
                               u.narrowing == Narrowing::NonNone));
            }
            if (!fits) {
              findings.emplace_back(el.range(), "IntTuple elements must be annotated as `Int`, or "
                                                "as `Int | None` and narrowed to exclude `None`");
              continue;
            }
          }
          if (!is_integer(v->second)) {
            return fail(el.range(), "`IntTuple` elements must be dimension values");
          }
        }
      } else {
        return fail(args[0].range(),
                    "`dsl.IntTuple` argument must be a fixed tuple or bounded generator");
      }
      return of_kind(StaticKind::Kind::IntTupleValue);
    }
    case TypeShapeDslIntrinsic::IntTuples: {
      if (!positional(call, 1, 1)) {
        return fail(call.arguments.range,
                    "`dsl.IntTuples` requires exactly one positional argument");
      }
      target(call, *in);
      if (const auto *g = args[0].dyn<py::ExprGenerator>()) {
        Flow inner = flow;
        auto el = generator(*g, inner, false, Role::Infer, true);
        if (!el) return std::nullopt;
        const Dom d = dom_of(*el, inner);
        if (d != Dom::Shape && d != Dom::Open) return not_a_shape(g->elt);
      } else if (const auto *t = args[0].dyn<py::ExprTuple>()) {
        for (const py::Expr &el : t->elts) {
          if (!shape_value(el, flow)) return std::nullopt;
        }
      } else {
        return fail(args[0].range(),
                    "`dsl.IntTuples` argument must be a fixed tuple or generator expression");
      }
      return of_kind(StaticKind::Kind::IntTuplesValue);
    }
    case TypeShapeDslIntrinsic::Tuple: {
      if (!positional(call, 1, 1)) {
        return fail(call.arguments.range,
                    "`tuple` requires exactly one positional generator argument");
      }
      if (!args[0].is<py::ExprGenerator>()) {
        return fail(args[0].range(), "`tuple` argument must be a bounded generator");
      }
      target(call, *in);
      Flow inner = flow;
      auto el = generator(args[0].as<py::ExprGenerator>(), inner, false, Role::FlagInt);
      if (!el) return std::nullopt;
      if (!is_integer(dom_of(*el, inner))) {
        return fail(args[0].range(), "`tuple` argument must be a bounded generator");
      }
      return literal(kFlagTuple);
    }
    case TypeShapeDslIntrinsic::Range: {
      if (!positional(call, 1, 3)) {
        return fail(call.arguments.range, "`range` requires one to three positional arguments");
      }
      target(call, *in);
      const Role role = range_role_;
      range_role_ = Role::FlagInt;
      for (const py::Expr &a : args) {
        auto v = integer_operand(a, flow, role);
        if (!v) return std::nullopt;
        if (!is_integer(v->second))
          return fail(a.range(), "Flag value has the wrong domain for this operation");
      }
      return literal(kFlagTuple);
    }
    case TypeShapeDslIntrinsic::Einsum:
    case TypeShapeDslIntrinsic::EinopsEinsum:
    case TypeShapeDslIntrinsic::GufuncBroadcast:
      return contraction(call, *in, flow);
    case TypeShapeDslIntrinsic::Rearrange:
    case TypeShapeDslIntrinsic::Reduce:
    case TypeShapeDslIntrinsic::Repeat:
      return einops(call, *in, flow);
    case TypeShapeDslIntrinsic::AxisReduce:
      return axis_reduce(call, flow);
    default:
      return unsupported_at(call.range);
    }
  }

  // What is wrong with a literal written where a dimension stands; none for any other form.
  static std::optional<std::string_view> bad_dimension_literal(const py::Expr &e) {
    const py::Expr *x = &e;
    if (const auto *u = e.dyn<py::ExprUnaryOp>()) {
      if (!u->operand.is<py::ExprNumberLiteral>()) return std::nullopt;
      if (u->op != py::UnaryOp::USub && u->op != py::UnaryOp::UAdd) {
        return "dimension literal supports only unary `+` or `-`";
      }
      x = &u->operand;
    }
    if (const auto *num = x->dyn<py::ExprNumberLiteral>();
        num != nullptr && num->value.kind != py::NumberKind::Int) {
      return "dimension literal must be an integer";
    }
    if (e.is<py::ExprBooleanLiteral>()) {
      return "`IntTuple` elements must be dimensions, integer literals, or indexed IntTuple "
             "values";
    }
    return std::nullopt;
  }

  // The slot of an operand that must be a bare name; none (with a stop) otherwise.
  std::optional<size_t> bare_name(const py::Expr &e, Flow &flow) {
    const auto *n = e.dyn<py::ExprName>();
    if (n == nullptr) return fail(e.range(), "value must be a bare parameter or local name");
    return read(*n, flow);
  }

  // The parameters a named operand traces to: a parameter's own, a shape or shapes local's
  // origins; none when the slot holds nothing traced to parameters.
  std::optional<std::vector<size_t>> traced_origins(size_t slot, const Flow &flow) const {
    const StaticKind &k = flow.kinds[slot];
    if (slot < n_ || k.kind == StaticKind::Kind::ParameterValue) return k.parameters;
    if ((k.kind == StaticKind::Kind::IntTupleValue || k.kind == StaticKind::Kind::IntTuplesValue) &&
        !k.parameters.empty()) {
      return k.parameters;
    }
    return std::nullopt;
  }

  // An equation, pattern or signature: a string literal or a name holding a Flag string. The
  // text itself is read when a call is evaluated.
  bool flag_string(const py::Expr &e, Flow &flow) {
    if (const auto *lit = e.dyn<py::ExprStringLiteral>()) {
      if (is_overlong(*lit)) {
        fail(e.range(), std::string(kFlagStringForms));
        return false;
      }
      return true;
    }
    const auto *n = e.dyn<py::ExprName>();
    if (n == nullptr) {
      fail(e.range(), std::string(kFlagStringForms));
      return false;
    }
    std::optional<size_t> slot = read(*n, flow);
    if (!slot) return false;
    const StaticKind &k = flow.kinds[*slot];
    if (k.kind == StaticKind::Kind::DeferredInteger) {
      fail(n->range, "integer local has the wrong domain for this Flag operation");
      return false;
    }
    const bool traced = *slot < n_ || k.kind == StaticKind::Kind::ParameterValue;
    bool fits = traced;
    if (k.kind == StaticKind::Kind::FlagValue) {
      const uint8_t kinds = k.literal_kinds;
      fits = kinds == kFlagString || kinds == (kFlagString | kFlagNone) || kinds == kFlagNone ||
             (kinds == 0 && !k.parameters.empty());
    }
    if (k.kind == StaticKind::Kind::Computed) fits = true;
    if (!fits) {
      fail(n->range, "Flag value has the wrong domain for this operation");
      return false;
    }
    if (!k.parameters.empty()) {
      operand_checks.push_back(
          OperandCheck{OperandCheck::Kind::FlagString, n->range, {}, uses_of(k, flow)});
    }
    return true;
  }

  // A Flag sequence: a name holding one, a tuple display, `tuple(...)` or `range(...)`; its kind,
  // none (with a stop) otherwise. A name traced to parameters is judged by their domains.
  std::optional<std::pair<StaticKind, Dom>> flag_sequence(const py::Expr &e, Flow &flow) {
    std::optional<std::pair<StaticKind, Dom>> v;
    {
      ExpectScope scope(*this, Expect::Sequence);
      v = operand(e, flow);
    }
    if (!v || v->second == Dom::Open || v->second == Dom::Sequence) return v;
    const auto *n = e.dyn<py::ExprName>();
    if (n == nullptr) return fail(e.range(), std::string(kSequenceForms));
    if (v->first.kind == StaticKind::Kind::DeferredInteger) {
      return fail(n->range, "integer local has the wrong domain for this Flag operation");
    }
    const std::optional<size_t> slot = covered_slot(e, flow);
    if (domains_ != nullptr && slot && traced_origins(*slot, flow)) {
      findings.emplace_back(n->range, "Flag operation requires a compatible Flag parameter");
      v->second = Dom::Sequence;
      return v;
    }
    return fail(n->range, std::string(kWrongFlagDomain));
  }

  // A shape operand: a value of the `IntTuple` domain; its kind, none (with a stop) otherwise.
  std::optional<StaticKind> shape_value(const py::Expr &e, Flow &flow) {
    std::optional<std::pair<StaticKind, Dom>> v;
    {
      ExpectScope scope(*this, Expect::Shape);
      v = operand(e, flow);
    }
    if (!v) return std::nullopt;
    if (v->second == Dom::Shape || v->second == Dom::Open) return std::move(v->first);
    return not_a_shape(e);
  }

  // Stops at `e`, read where a shape stands but holding something else.
  std::nullopt_t not_a_shape(const py::Expr &e) {
    if (const auto *sub = e.dyn<py::ExprSubscript>();
        sub != nullptr && !sub->slice.is<py::ExprSlice>()) {
      return fail(sub->slice.range(), "IntTuple shape expression subscripts must use slice syntax");
    }
    if (e.is<py::ExprName>()) {
      return fail(e.range(),
                  "shape expression names must be `IntTuple` parameters or shape locals");
    }
    return fail(e.range(), std::string(kShapeForms));
  }

  // `dsl.einsum(eq, shapes)`, `dsl.einops_einsum(eq, shapes)`, `dsl._gufunc_broadcast(sig,
  // shapes)`: a string and a named list of shapes.
  std::optional<StaticKind> contraction(const py::ExprCall &call, TypeShapeDslIntrinsic in,
                                        Flow &flow) {
    const std::string_view name = in == TypeShapeDslIntrinsic::Einsum ? "`dsl.einsum`"
                                  : in == TypeShapeDslIntrinsic::EinopsEinsum
                                      ? "`dsl.einops_einsum`"
                                      : "`dsl._gufunc_broadcast`";
    if (!positional(call, 2, 2)) {
      return fail(call.arguments.range,
                  fmt::format("{} requires exactly two positional arguments", name));
    }
    target(call, in);
    const auto &args = call.arguments.args;
    if (!flag_string(args[0], flow)) return std::nullopt;
    const auto *shapes = args[1].dyn<py::ExprName>();
    std::optional<std::vector<size_t>> origins;
    if (shapes != nullptr) {
      std::optional<size_t> slot = read(*shapes, flow);
      if (!slot) return std::nullopt;
      const StaticKind &k = flow.kinds[*slot];
      if (*slot < n_ || k.kind == StaticKind::Kind::ParameterValue ||
          k.kind == StaticKind::Kind::IntTuplesValue) {
        origins = k.parameters;
      }
    }
    if (!origins) {
      return fail(
          args[1].range(),
          fmt::format("{} shapes must be an `IntTuples` parameter or immutable alias", name));
    }
    if (!origins->empty()) {
      operand_checks.push_back(OperandCheck{in == TypeShapeDslIntrinsic::GufuncBroadcast
                                                ? OperandCheck::Kind::GufuncShapes
                                                : OperandCheck::Kind::Shapes,
                                            call.range,
                                            std::move(*origins),
                                            {}});
    }
    return of_kind(StaticKind::Kind::IntTupleValue);
  }

  // `dsl.rearrange(pattern, x)`, `dsl.reduce(...)`, `dsl.repeat(...)`, with optional named axis
  // lengths as a third argument.
  std::optional<StaticKind> einops(const py::ExprCall &call, TypeShapeDslIntrinsic in, Flow &flow) {
    const std::string_view name = in == TypeShapeDslIntrinsic::Rearrange ? "`dsl.rearrange`"
                                  : in == TypeShapeDslIntrinsic::Reduce  ? "`dsl.reduce`"
                                                                         : "`dsl.repeat`";
    if (!positional(call, 2, 3)) {
      return fail(call.arguments.range,
                  fmt::format("{} requires two or three positional arguments", name));
    }
    target(call, in);
    const auto &args = call.arguments.args;
    if (!flag_string(args[0], flow)) return std::nullopt;
    std::optional<StaticKind> x = shape_value(args[1], flow);
    if (!x) return std::nullopt;
    if (args.size() == 3) {
      std::optional<size_t> slot = bare_name(args[2], flow);
      if (!slot) return std::nullopt;
      std::optional<std::vector<size_t>> origins = traced_origins(*slot, flow);
      if (!origins) {
        return fail(args[2].range(),
                    "einops axis lengths must be a `NamedInts` parameter or immutable alias");
      }
      operand_checks.push_back(
          OperandCheck{OperandCheck::Kind::AxisLengths, call.range, std::move(*origins), {}});
    }
    StaticKind out = of_kind(StaticKind::Kind::IntTupleValue);
    if (x->kind == StaticKind::Kind::IntTupleValue || x->kind == StaticKind::Kind::ParameterValue) {
      out.parameters = x->parameters;
    }
    return out;
  }

  // `dsl.axis_reduce(shape, axis, keep, a3, a4, a5)`: a shape, a Flag axis (an integer, a tuple
  // of integers or `None`) and four booleans.
  std::optional<StaticKind> axis_reduce(const py::ExprCall &call, Flow &flow) {
    if (!call.arguments.keywords.empty() || call.arguments.args.size() != 6) {
      return fail(call.arguments.range, "`dsl.axis_reduce` requires six positional arguments");
    }
    target(call, TypeShapeDslIntrinsic::AxisReduce);
    const auto &args = call.arguments.args;
    std::optional<StaticKind> x = shape_value(args[0], flow);
    if (!x) return std::nullopt;
    std::optional<size_t> slot = bare_name(args[1], flow);
    if (!slot) return std::nullopt;
    StaticKind axis = flow.kinds[*slot];
    if (!settle(axis, Role::FlagInt)) return std::nullopt;
    std::optional<std::vector<size_t>> traced = traced_origins(*slot, flow);
    const bool flag_axis = axis.kind == StaticKind::Kind::FlagValue && axis.literal_kinds != 0 &&
                           (axis.literal_kinds & ~(kFlagInt | kFlagTuple | kFlagNone)) == 0;
    if (!traced && !flag_axis && axis.kind != StaticKind::Kind::Computed) {
      return fail(args[1].range(), "`dsl.axis_reduce` axis must be a Flag integer, tuple, or None");
    }
    for (size_t k = 2; k < args.size(); ++k) {
      if (args[k].is<py::ExprBooleanLiteral>()) continue;
      // A condition whose flows do not reach the rest of the body.
      if (!condition(args[k], flow)) return std::nullopt;
    }
    OperandCheck check{OperandCheck::Kind::AxisReduce, call.range, {}, uses_of(axis, flow)};
    StaticKind out = of_kind(StaticKind::Kind::IntTupleValue);
    if (x->kind == StaticKind::Kind::IntTupleValue || x->kind == StaticKind::Kind::ParameterValue) {
      out.parameters = x->parameters;
      check.origins = x->parameters;
    }
    operand_checks.push_back(std::move(check));
    return out;
  }

  // A computed value: arithmetic, indexing, slicing, tuple displays and intrinsic calls.
  std::optional<StaticKind> computed(const py::Expr &e, Flow &flow) {
    if (const auto *b = e.dyn<py::ExprBinOp>()) {
      switch (b->op) {
      case py::Operator::Add:
      case py::Operator::Sub:
      case py::Operator::Mult:
      case py::Operator::FloorDiv:
      case py::Operator::Mod:
        return arithmetic(e.range(), b->left, &b->right, flow);
      default:
        return fail(e.range(), "dimension arithmetic supports only `+`, `-`, `*`, `//`, and `%`");
      }
    }
    if (const auto *u = e.dyn<py::ExprUnaryOp>();
        u != nullptr && (u->op == py::UnaryOp::USub || u->op == py::UnaryOp::UAdd)) {
      return arithmetic(e.range(), u->operand, nullptr, flow);
    }
    if (const auto *sub = e.dyn<py::ExprSubscript>()) return subscript(*sub, flow);
    if (const auto *t = e.dyn<py::ExprTuple>()) {
      bool dims = false;
      for (const py::Expr &el : t->elts) {
        if (el.is<py::ExprStarred>()) {
          return fail(el.range(), "Flag tuple expressions do not support starred elements");
        }
        auto v = integer_operand(el, flow, Role::FlagInt);
        if (!v) return std::nullopt;
        if (!is_integer(v->second))
          return fail(el.range(), "Flag value has the wrong domain for this operation");
        dims = dims || v->second == Dom::Dimension;
      }
      if (dims) return fail(e.range(), "a tuple of dimensions must be wrapped in `dsl.IntTuple`");
      return literal(kFlagTuple);
    }
    if (const auto *call = e.dyn<py::ExprCall>()) return call_value(*call, flow);
    return unsupported(e);
  }

  std::nullopt_t fail(py::TextRange range, std::string message) {
    if (!stop) stop = Stop{std::move(message), range};
    return std::nullopt;
  }

  // Stops at a value form the place of `e` cannot take, with the message of what it expects.
  std::nullopt_t unsupported(const py::Expr &e) {
    if (expect_ == Expect::Dimension) {
      if (std::optional<std::string_view> bad = bad_dimension_literal(e)) {
        return fail(e.range(), std::string(*bad));
      }
    }
    return unsupported_at(e.range());
  }
  std::nullopt_t unsupported_at(py::TextRange range) {
    switch (expect_) {
    case Expect::LocalValue:
      return fail(range, std::string(kLocalValueForms));
    case Expect::Dimension:
      return fail(range, std::string(kDimensionForms));
    case Expect::FlagInt:
      return fail(range, "Flag integer expression is not supported");
    case Expect::Shape:
      return fail(range, std::string(kShapeForms));
    case Expect::Sequence:
      return fail(range, std::string(kSequenceForms));
    }
    TORVANE_UNREACHABLE("every expectation has its message");
  }

  void normalize(Flow &f) const {
    while (f.kinds.size() < declared_.size()) {
      f.definitely.push_back(false);
      f.possibly.push_back(false);
      f.kinds.push_back(declared_[f.kinds.size()]);
    }
  }

  // The slot of a name read as a value, none (with a stop) when it is not definitely assigned.
  std::optional<size_t> read(const py::ExprName &n, Flow &flow) {
    auto it = names_.find(n.id);
    if (it == names_.end()) return fail(n.range, "local value must be assigned before use");
    normalize(flow);
    if (!flow.definitely[it->second]) {
      return fail(n.range, "local value must be definitely assigned before use");
    }
    return it->second;
  }

  std::vector<Use> uses_of(const StaticKind &k, const Flow &flow) const {
    std::vector<Use> out;
    for (size_t p : k.parameters) out.push_back(Use{p, flow.narrowing[p]});
    return out;
  }

  bool assign(const py::StmtAssign &a, py::TextRange stmt_range, Flow &flow) {
    const auto &target = a.targets[0].as<py::ExprName>();
    std::optional<StaticKind> value = assignment_value(a.value, flow);
    if (!value) return false;
    StaticKind kind = std::move(*value);
    size_t slot;
    if (auto it = names_.find(target.id); it != names_.end()) {
      slot = it->second;
      normalize(flow);
      if (flow.possibly[slot]) {
        fail(target.range, slot < n_
                               ? "type-level DSL parameters are immutable and cannot be assigned"
                               : "type-level DSL locals are immutable and cannot be reassigned");
        return false;
      }
    } else {
      slot = declared_.size();
      names_.emplace(target.id, slot);
      declared_.push_back(kind);
      normalize(flow);
    }
    flow.definitely[slot] = true;
    flow.possibly[slot] = true;
    flow.kinds[slot] = std::move(kind);
    (void)stmt_range;
    return true;
  }

  // Forms that are never local values of the language (calls are told apart by their callee).
  static bool never_a_local_value(const py::Expr &e) {
    if (const auto *num = e.dyn<py::ExprNumberLiteral>()) {
      return num->value.kind != py::NumberKind::Int;
    }
    if (const auto *u = e.dyn<py::ExprUnaryOp>()) {
      return u->op == py::UnaryOp::Not || u->op == py::UnaryOp::Invert;
    }
    return e.is<py::ExprAttribute>() || e.is<py::ExprList>() || e.is<py::ExprDict>() ||
           e.is<py::ExprSet>() || e.is<py::ExprListComp>() || e.is<py::ExprSetComp>() ||
           e.is<py::ExprDictComp>() || e.is<py::ExprGenerator>() || e.is<py::ExprLambda>() ||
           e.is<py::ExprCompare>() || e.is<py::ExprBoolOp>() || e.is<py::ExprFString>() ||
           e.is<py::ExprTString>() || e.is<py::ExprBytesLiteral>() ||
           e.is<py::ExprEllipsisLiteral>() || e.is<py::ExprStarred>() || e.is<py::ExprAwait>() ||
           e.is<py::ExprYield>() || e.is<py::ExprYieldFrom>() || e.is<py::ExprNamed>() ||
           e.is<py::ExprSlice>();
  }

  static constexpr uint8_t kFlagInt = 0x01;
  static constexpr uint8_t kFlagTuple = 0x02;
  static constexpr uint8_t kFlagNone = 0x04;
  static constexpr uint8_t kFlagBool = 0x08;
  static constexpr uint8_t kFlagString = 0x10;

  static StaticKind literal(uint8_t kind) {
    StaticKind k;
    k.kind = StaticKind::Kind::FlagValue;
    k.literal_kinds = kind;
    return k;
  }

  // The static kind a local assigned from `e` gets; none (with a stop) otherwise. An integer
  // whose role only its later uses can tell is deferred.
  std::optional<StaticKind> assignment_value(const py::Expr &e, Flow &flow) {
    if (const auto *cond = e.dyn<py::ExprIf>()) {
      std::optional<std::pair<Flow, Flow>> split = condition(cond->test, flow);
      if (!split) return std::nullopt;
      std::optional<StaticKind> body = assignment_value(cond->body, split->first);
      if (!body) return std::nullopt;
      std::optional<StaticKind> orelse = assignment_value(cond->orelse, split->second);
      if (!orelse) return std::nullopt;
      std::optional<StaticKind> j = join(*body, *orelse);
      if (!j) {
        return fail(e.range(), "conditional expression branches must have the same value domain");
      }
      return j;
    }
    const auto *call = e.dyn<py::ExprCall>();
    const std::optional<TypeShapeDslIntrinsic> in =
        call != nullptr ? call_intrinsic(*call) : std::nullopt;
    if (in == TypeShapeDslIntrinsic::Len) {
      if (std::optional<DeferredIntegerInfo> info = classify_deferred_integer_expression(e, flow)) {
        return defer_integer(e, flow, std::move(*info));
      }
      RoleScope scope(*this, Role::FlagInt);
      return value_kind(e, flow);
    }
    if (!e.is<py::ExprBinOp>() && in != TypeShapeDslIntrinsic::Abs) return value_kind(e, flow);
    if (is_dimension_expression(e, flow)) {
      RoleScope scope(*this, Role::Dimension);
      return value_kind(e, flow);
    }
    std::optional<DeferredIntegerInfo> info = classify_deferred_integer_expression(e, flow);
    if (!info) {
      RoleScope scope(*this, Role::FlagInt);
      return value_kind(e, flow);
    }
    if (is_traceable_integer_expression(e, flow)) return defer_integer(e, flow, std::move(*info));
    RoleScope scope(*this, Role::Dimension);
    return value_kind(e, flow);
  }

  std::optional<StaticKind> value_kind(const py::Expr &e, Flow &flow) {
    const py::Expr *number = &e;
    if (const auto *u = e.dyn<py::ExprUnaryOp>();
        u != nullptr && (u->op == py::UnaryOp::UAdd || u->op == py::UnaryOp::USub)) {
      number = &u->operand;
    }
    if (const auto *num = number->dyn<py::ExprNumberLiteral>();
        num != nullptr && num->value.kind == py::NumberKind::Int) {
      return literal(kFlagInt);
    }
    if (const auto *str = e.dyn<py::ExprStringLiteral>()) {
      // A text too long to be a literal value is no value of the language.
      if (is_overlong(*str)) return unsupported(e);
      return literal(kFlagString);
    }
    if (e.is<py::ExprBooleanLiteral>()) return literal(kFlagBool);
    if (e.is<py::ExprNoneLiteral>()) return literal(kFlagNone);
    if (const auto *name = e.dyn<py::ExprName>()) {
      std::optional<size_t> from = read(*name, flow);
      if (!from) return std::nullopt;
      return flow.kinds[*from];
    }
    if (const auto *cond = e.dyn<py::ExprIf>()) {
      std::optional<std::pair<Flow, Flow>> split = condition(cond->test, flow);
      if (!split) return std::nullopt;
      // Inside an expression whose role is known, each branch is read in that role.
      std::optional<StaticKind> body = value_kind(cond->body, split->first);
      if (!body || !settle(*body, role_)) return std::nullopt;
      std::optional<StaticKind> orelse = value_kind(cond->orelse, split->second);
      if (!orelse || !settle(*orelse, role_)) return std::nullopt;
      std::optional<StaticKind> j = join(*body, *orelse);
      if (!j) {
        return fail(e.range(), "conditional expression branches must have the same value domain");
      }
      return j;
    }
    if (const auto *call = e.dyn<py::ExprCall>()) {
      if (std::optional<TypeShapeDslDomain> g = gradual_domain(call->func);
          g && intrinsic(call->func) == TypeShapeDslIntrinsic::Gradual) {
        if (*g != TypeShapeDslDomain::Int) return unsupported(e);
        if (!call->arguments.empty()) {
          return fail(call->arguments.range, "`gradual()` does not accept arguments");
        }
        target(*call, TypeShapeDslIntrinsic::Gradual, *g);
        return of_kind(StaticKind::Kind::DerivedDimension);
      }
    }
    if (never_a_local_value(e)) return unsupported(e);
    return computed(e, flow);
  }

  // The flows in which a test holds and fails; none (with a stop) for a test not handled.
  std::optional<std::pair<Flow, Flow>> condition(const py::Expr &test, const Flow &flow) {
    const auto *cmp = test.dyn<py::ExprCompare>();
    if (cmp != nullptr && cmp->ops.size() == 1 &&
        (cmp->ops[0] == py::CmpOp::Is || cmp->ops[0] == py::CmpOp::IsNot) &&
        cmp->comparators[0].is<py::ExprNoneLiteral>() && cmp->left.is<py::ExprName>()) {
      Flow f = flow;
      std::optional<size_t> slot = read(cmp->left.as<py::ExprName>(), f);
      if (!slot) return std::nullopt;
      const bool negated = cmp->ops[0] == py::CmpOp::IsNot;
      if (f.kinds[*slot].kind == StaticKind::Kind::DeferredInteger) {
        // An integer tested against None is a Flag integer, which never is None.
        if (!resolve_deferred_integer(f.kinds[*slot].index, false)) return std::nullopt;
        return std::make_pair(f, f);
      }
      if (f.kinds[*slot].kind == StaticKind::Kind::DerivedDimension) {
        fail(cmp->left.range(), negated ? "`is not None` requires an `Int | None` or Flag value"
                                        : "`is None` requires an `Int | None` or Flag value");
        return std::nullopt;
      }
      if (f.kinds[*slot].kind == StaticKind::Kind::FlagValue ||
          f.kinds[*slot].kind == StaticKind::Kind::Computed) {
        // A Flag local's literals decide the test where it is evaluated.
        return std::make_pair(f, f);
      }
      const std::vector<size_t> &origins = f.kinds[*slot].parameters;
      conditions.push_back(Condition{Condition::Kind::IsNone, test.range(), origins, negated});
      Flow is_none = f;
      Flow non_none = f;
      for (size_t p : origins) {
        if (is_none.narrowing[p] != Narrowing::NonNone) is_none.narrowing[p] = Narrowing::IsNone;
        if (non_none.narrowing[p] == Narrowing::IsNone) {
          non_none.reachable = false;
        } else {
          non_none.narrowing[p] = Narrowing::NonNone;
        }
      }
      if (negated) return std::make_pair(std::move(non_none), std::move(is_none));
      return std::make_pair(std::move(is_none), std::move(non_none));
    }
    if (const auto *b = test.dyn<py::ExprBoolOp>()) {
      // `and` keeps each operand's true flow, `or` each one's false flow.
      const bool is_and = b->op == py::BoolOp::And;
      Flow current = flow;
      for (const py::Expr &operand : b->values) {
        if (!current.reachable) break;
        std::optional<std::pair<Flow, Flow>> split = condition(operand, current);
        if (!split) return std::nullopt;
        current = is_and ? std::move(split->first) : std::move(split->second);
      }
      if (is_and) return std::make_pair(std::move(current), flow);
      return std::make_pair(flow, std::move(current));
    }
    if (const auto *u = test.dyn<py::ExprUnaryOp>(); u != nullptr && u->op == py::UnaryOp::Not) {
      std::optional<std::pair<Flow, Flow>> split = condition(u->operand, flow);
      if (!split) return std::nullopt;
      return std::make_pair(std::move(split->second), std::move(split->first));
    }
    const auto *pcall = test.dyn<py::ExprCall>();
    const std::optional<TypeShapeDslIntrinsic> pin =
        pcall != nullptr ? intrinsic(pcall->func) : std::nullopt;
    if (pin == TypeShapeDslIntrinsic::IsIntValue || pin == TypeShapeDslIntrinsic::Any) {
      const bool any = pin == TypeShapeDslIntrinsic::Any;
      if (!positional(*pcall, 1, 1)) {
        fail(pcall->arguments.range,
             any ? "`any` requires exactly one positional boolean generator"
                 : "`is_int_value` condition requires exactly one positional argument");
        return std::nullopt;
      }
      target(*pcall, *pin);
      Flow f = flow;
      const py::Expr &arg = pcall->arguments.args[0];
      if (any) {
        const auto *g = arg.dyn<py::ExprGenerator>();
        if (g == nullptr) {
          fail(arg.range(), "`any` argument must be a bounded boolean generator");
          return std::nullopt;
        }
        Flow inner = flow;
        if (!generator(*g, inner, true)) return std::nullopt;
        return std::make_pair(f, f);
      }
      auto v = integer_operand(arg, f, Role::FlagInt);
      if (!v) return std::nullopt;
      if (!expect(v->second, {Dom::FlagInt, Dom::Sequence, Dom::OtherFlag}, arg.range(),
                  "`is_int_value` requires a `Flag[int | tuple[int, ...] | None]` value")) {
        return std::nullopt;
      }
      return std::make_pair(f, f);
    }
    if (pin == TypeShapeDslIntrinsic::IsConcreteInt) {
      const auto *call = pcall;
      if (call->arguments.args.size() != 1 || !call->arguments.keywords.empty() ||
          call->arguments.args[0].is<py::ExprStarred>()) {
        fail(call->arguments.range,
             "`is_concrete_int` condition requires exactly one positional argument");
        return std::nullopt;
      }
      target(*call, *pin);
      const py::Expr &arg = call->arguments.args[0];
      const auto *name = arg.dyn<py::ExprName>();
      if (name == nullptr) {
        fail(arg.range(), "value must be a bare parameter or local name");
        return std::nullopt;
      }
      Flow f = flow;
      std::optional<size_t> slot = read(*name, f);
      if (!slot) return std::nullopt;
      if (f.kinds[*slot].kind == StaticKind::Kind::DeferredInteger &&
          !resolve_deferred_integer(f.kinds[*slot].index, true)) {
        return std::nullopt;
      }
      const StaticKind &k = f.kinds[*slot];
      if (k.kind == StaticKind::Kind::DerivedDimension || k.kind == StaticKind::Kind::Computed ||
          k.kind == StaticKind::Kind::DeferredInteger) {
        return std::make_pair(f, f);
      }
      // A Flag local always carries its literals' kinds, which no dimension test accepts.
      if (k.kind != StaticKind::Kind::ParameterValue) {
        fail(arg.range(), "`is_concrete_int` requires an `Int` or `Int | None` value");
        return std::nullopt;
      }
      conditions.push_back(Condition{Condition::Kind::IsConcreteInt, test.range(), k.parameters});
      Flow holds = f;
      for (size_t p : k.parameters) {
        if (holds.narrowing[p] == Narrowing::IsNone) {
          holds.reachable = false;
        } else {
          holds.narrowing[p] = Narrowing::NonNone;
        }
      }
      return std::make_pair(std::move(holds), std::move(f));
    }
    if (const auto *name = test.dyn<py::ExprName>()) {
      Flow f = flow;
      std::optional<size_t> slot = read(*name, f);
      if (!slot) return std::nullopt;
      if (f.kinds[*slot].kind == StaticKind::Kind::DerivedDimension ||
          f.kinds[*slot].kind == StaticKind::Kind::DeferredInteger) {
        fail(name->range, "a name used directly as a condition requires a `Flag[bool]` value");
        return std::nullopt;
      }
      if (f.kinds[*slot].kind == StaticKind::Kind::FlagValue) {
        if (f.kinds[*slot].literal_kinds != kFlagBool) {
          fail(name->range, "a name used directly as a condition requires a `Flag[bool]` value");
          return std::nullopt;
        }
        return std::make_pair(f, f);
      }
      if (f.kinds[*slot].kind == StaticKind::Kind::Computed) return std::make_pair(f, f);
      conditions.push_back(
          Condition{Condition::Kind::BoolSlot, test.range(), f.kinds[*slot].parameters});
      return std::make_pair(f, f);
    }

    if (cmp != nullptr) {
      if (cmp->ops.size() != 1) {
        fail(test.range(), "comparison must be exactly one binary comparison");
        return std::nullopt;
      }
      Flow f = flow;
      // A deferred integer compared with a dimension is one; compared with anything else, or
      // tested for membership, it is a Flag integer.
      if (cmp->ops[0] == py::CmpOp::In || cmp->ops[0] == py::CmpOp::NotIn) {
        // A Flag integer looked up in a Flag sequence.
        auto item = integer_operand(cmp->left, f, Role::FlagInt);
        if (!item) return std::nullopt;
        if (!is_integer(item->second)) {
          fail(cmp->left.range(), cmp->left.is<py::ExprName>()
                                      ? std::string(kWrongFlagDomain)
                                      : std::string("Flag integer expression is not supported"));
          return std::nullopt;
        }
        if (!flag_sequence(cmp->comparators[0], f)) return std::nullopt;
        return std::make_pair(f, f);
      }
      if (!overlong_string_comparison(*cmp, f)) return std::nullopt;
      const Role role =
          is_dimension_expression(cmp->left, f) || is_dimension_expression(cmp->comparators[0], f)
              ? Role::Dimension
              : Role::FlagInt;
      auto left = integer_operand(cmp->left, f, role);
      if (!left) return std::nullopt;
      for (size_t k = 0; k < cmp->ops.size(); ++k) {
        auto right = integer_operand(cmp->comparators[k], f, role);
        if (!right) return std::nullopt;
        const py::CmpOp op = cmp->ops[k];
        const Dom l = left->second;
        const Dom r = right->second;
        if (op == py::CmpOp::Is || op == py::CmpOp::IsNot) {
          if (!cmp->comparators[k].is<py::ExprNoneLiteral>()) {
            fail(test.range(), "comparison operator is not supported");
            return std::nullopt;
          }
        } else if (op != py::CmpOp::Eq && op != py::CmpOp::NotEq) {
          if (l == Dom::String || r == Dom::String) {
            fail(test.range(), "Flag strings support only `==` and `!=`");
            return std::nullopt;
          }
          if (domains_ != nullptr &&
              (comparison_classes(*left) & comparison_classes(*right) & kCompareString) != 0) {
            findings.emplace_back(test.range(),
                                  "Flag string comparisons support only `==` and `!=`");
            left = std::move(right);
            continue;
          }
          if (!is_integer(l) || !is_integer(r)) {
            fail(test.range(), "comparison operator is not supported");
            return std::nullopt;
          }
          for (const StaticKind *k : {&left->first, &right->first}) {
            if (k->kind == StaticKind::Kind::DerivedDimension && !k->length) {
              fail(test.range(), "derived dimension comparisons support only `==` and `!=`");
              return std::nullopt;
            }
          }
          if (domains_ != nullptr) {
            const uint8_t common = comparison_classes(*left) & comparison_classes(*right);
            if (common == 0) {
              findings.emplace_back(test.range(), std::string(kNoComparisonDomain));
            } else if ((common & kCompareFlagInt) == 0 && op != py::CmpOp::Lt) {
              // Dimensions order only by `<`: whether a symbolic one is larger is rarely known.
              findings.emplace_back(test.range(),
                                    "`Int` comparisons support only `==`, `!=`, and `<`");
            }
          }
        } else if ((l == Dom::Shape || l == Dom::Shapes || r == Dom::Shape || r == Dom::Shapes) &&
                   l != Dom::Open && r != Dom::Open) {
          fail(test.range(), "equality tests compare integers, strings, booleans or `None`");
          return std::nullopt;
        } else if (domains_ != nullptr &&
                   (comparison_classes(*left) & comparison_classes(*right)) == 0) {
          findings.emplace_back(test.range(), std::string(kNoComparisonDomain));
        }
        left = std::move(right);
      }
      return std::make_pair(f, f);
    }
    fail(test.range(),
         "condition may use only boolean Flag values, `and`, `or`, `not`, `any(...)`, `is None`, "
         "`is_concrete_int(...)`, `is_int_value(...)`, integer or string comparisons, and "
         "Flag sequence membership");
    return std::nullopt;
  }

  // A Flag string: a string literal, or a name holding only strings (and perhaps `None`).
  bool is_string_operand(const py::Expr &e, const Flow &flow) const {
    if (const auto *lit = e.dyn<py::ExprStringLiteral>()) return !is_overlong(*lit);
    const std::optional<size_t> slot = covered_slot(e, flow);
    if (!slot || !flow.definitely[*slot]) return false;
    const StaticKind &k = flow.kinds[*slot];
    return k.kind == StaticKind::Kind::FlagValue &&
           (k.literal_kinds == kFlagString || k.literal_kinds == (kFlagString | kFlagNone));
  }

  // A string literal too long to be a literal value, compared with a Flag string, fails at the
  // literal; false (with a stop) then. Compared with anything else it is read as what the other
  // side makes it, and fails there.
  bool overlong_string_comparison(const py::ExprCompare &cmp, const Flow &flow) {
    const py::Expr *sides[2] = {&cmp.left, &cmp.comparators[0]};
    for (int k = 0; k < 2; ++k) {
      const auto *lit = sides[k]->dyn<py::ExprStringLiteral>();
      if (lit == nullptr || !is_overlong(*lit) || !is_string_operand(*sides[1 - k], flow)) {
        continue;
      }
      if (cmp.ops[0] != py::CmpOp::Eq && cmp.ops[0] != py::CmpOp::NotEq) {
        fail(cmp.range, "Flag strings support only `==` and `!=`");
      } else {
        fail(lit->range, std::string(kFlagStringForms));
      }
      return false;
    }
    return true;
  }

  // The domains a comparison operand may be compared in: dimensions, Flag integers, Flag
  // strings (with `None`). Two operands must share one.
  static constexpr uint8_t kCompareInt = 0x01;
  static constexpr uint8_t kCompareFlagInt = 0x02;
  static constexpr uint8_t kCompareString = 0x04;
  static constexpr std::string_view kNoComparisonDomain =
      "comparison operands must both be annotated as `Int` or both be `Flag[int]`; string "
      "equality also accepts compatible Flag string values";

  uint8_t comparison_classes(const std::pair<StaticKind, Dom> &o) const {
    const StaticKind &k = o.first;
    const bool literal_only = k.kind == StaticKind::Kind::FlagValue && k.parameters.empty();
    switch (o.second) {
    case Dom::Open:
      return kCompareInt | kCompareFlagInt | kCompareString;
    case Dom::Dimension:
      // A length is a plain integer as much as a dimension.
      if (k.kind == StaticKind::Kind::DerivedDimension && k.length) {
        return kCompareInt | kCompareFlagInt;
      }
      return kCompareInt;
    case Dom::FlagInt:
      return literal_only ? kCompareInt | kCompareFlagInt : kCompareFlagInt;
    case Dom::String:
      return kCompareString;
    case Dom::OtherFlag: {
      if ((k.literal_kinds & ~(kFlagString | kFlagNone)) != 0) return 0;
      if (literal_only) return k.literal_kinds == 0 ? 0 : kCompareString;
      for (size_t p : k.parameters) {
        const TypeShapeDslInputDomain &d = (*domains_)[p];
        if (d.kind != TypeShapeDslInputDomain::Kind::Flag || !d.flag.string || d.flag.integer ||
            d.flag.boolean || d.flag.tuple.kind != FlagTuple::Kind::Absent) {
          return 0;
        }
      }
      return kCompareString;
    }
    default:
      return 0;
    }
  }

  static bool is_named(const py::Expr &callee, std::string_view name) {
    if (const auto *n = callee.dyn<py::ExprName>()) return n->id.view() == name;
    if (const auto *a = callee.dyn<py::ExprAttribute>()) return a->attr.id.view() == name;
    return false;
  }

  static Narrowing join_narrowing(Narrowing a, Narrowing b) {
    return a == b ? a : Narrowing::Unnarrowed;
  }

  static std::optional<StaticKind> join(const StaticKind &a, const StaticKind &b) {
    StaticKind out;
    if (a.kind == StaticKind::Kind::DeferredInteger ||
        b.kind == StaticKind::Kind::DeferredInteger) {
      if (a.kind == b.kind && a.index == b.index) return a;
      return std::nullopt;
    }
    if (a.kind == StaticKind::Kind::DerivedDimension ||
        b.kind == StaticKind::Kind::DerivedDimension) {
      if (a.kind == b.kind) {
        StaticKind out = a;
        out.length = a.length && b.length;
        return out;
      }
      return std::nullopt;
    }
    out.literal_kinds = a.literal_kinds | b.literal_kinds;
    if (a.kind == b.kind) {
      out.kind = a.kind;
    } else if (a.kind == StaticKind::Kind::ParameterValue) {
      out.kind = b.kind;
    } else if (b.kind == StaticKind::Kind::ParameterValue) {
      out.kind = a.kind;
    } else {
      return std::nullopt;
    }
    out.parameters = a.parameters;
    out.parameters.insert(out.parameters.end(), b.parameters.begin(), b.parameters.end());
    std::sort(out.parameters.begin(), out.parameters.end());
    out.parameters.erase(std::unique(out.parameters.begin(), out.parameters.end()),
                         out.parameters.end());
    return out;
  }

  // The kind of a local assigned on both joining paths: deferred integers unify, and one met
  // with a dimension or a plain integer takes that role; none when they do not join (or on a
  // stop).
  std::optional<StaticKind> join_branches(const StaticKind &a, const StaticKind &b) {
    const bool da = a.kind == StaticKind::Kind::DeferredInteger;
    const bool db = b.kind == StaticKind::Kind::DeferredInteger;
    if (da && db) {
      std::optional<size_t> r = unify_deferred_integers(a.index, b.index);
      if (!r) return std::nullopt;
      StaticKind out = a;
      out.index = *r;
      return out;
    }
    if (da || db) {
      const StaticKind &deferred = da ? a : b;
      const StaticKind &other = da ? b : a;
      const bool dimension = other.kind == StaticKind::Kind::DerivedDimension;
      if (dimension ||
          (other.kind == StaticKind::Kind::FlagValue && other.literal_kinds == kFlagInt)) {
        if (!resolve_deferred_integer(deferred.index, dimension)) return std::nullopt;
        return other;
      }
    }
    return join(a, b);
  }

  std::optional<Flow> merge(std::vector<Flow> flows, py::TextRange if_range) {
    if (flows.empty()) return std::nullopt;
    if (flows.size() == 1) return std::move(flows[0]);
    for (Flow &f : flows) normalize(f);
    Flow acc = std::move(flows[0]);
    for (size_t k = 1; k < flows.size(); ++k) {
      const Flow &o = flows[k];
      for (size_t p = 0; p < acc.narrowing.size(); ++p) {
        acc.narrowing[p] = join_narrowing(acc.narrowing[p], o.narrowing[p]);
      }
      for (size_t s = 0; s < acc.kinds.size(); ++s) {
        const bool both = acc.definitely[s] && o.definitely[s];
        acc.possibly[s] = acc.possibly[s] || o.possibly[s];
        if (both) {
          std::optional<StaticKind> j = join_branches(acc.kinds[s], o.kinds[s]);
          if (stop) return std::nullopt;
          if (!j) {
            fail(if_range, "all continuing branch assignments to a local must have the same "
                           "value domain");
            return std::nullopt;
          }
          acc.kinds[s] = std::move(*j);
        } else if (o.definitely[s]) {
          acc.kinds[s] = o.kinds[s];
        }
        acc.definitely[s] = both;
      }
    }
    return acc;
  }

  // A body whose test the platform settings make false is not validated (nor run), and the
  // clauses after a test they make true are not either.
  std::optional<Flow> if_stmt(const py::StmtIf &i, py::TextRange range, Flow flow) {
    std::optional<std::pair<Flow, Flow>> split = condition(i.test, flow);
    if (!split) return std::nullopt;
    std::vector<Flow> branches;
    std::optional<bool> static_value = sys_.evaluate_bool(i.test);
    if (static_value != std::optional<bool>(false)) {
      if (std::optional<Flow> out = suite(i.body, 0, std::move(split->first))) {
        branches.push_back(std::move(*out));
      }
    }
    if (stop) return std::nullopt;
    Flow otherwise = std::move(split->second);
    for (const py::ElifElseClause &c : i.elif_else_clauses) {
      if (!otherwise.reachable || static_value == std::optional<bool>(true)) break;
      if (!c.test) {
        if (std::optional<Flow> out = suite(c.body, 0, otherwise)) {
          branches.push_back(std::move(*out));
        }
        if (stop) return std::nullopt;
        continue;
      }
      std::optional<std::pair<Flow, Flow>> s = condition(c.test, otherwise);
      if (!s) return std::nullopt;
      static_value = sys_.evaluate_bool(c.test);
      if (static_value != std::optional<bool>(false)) {
        if (std::optional<Flow> out = suite(c.body, 0, std::move(s->first))) {
          branches.push_back(std::move(*out));
        }
      }
      if (stop) return std::nullopt;
      otherwise = std::move(s->second);
    }
    const bool last_is_else = !i.elif_else_clauses.empty() && !i.elif_else_clauses.back().test;
    if (otherwise.reachable && !last_is_else) branches.push_back(std::move(otherwise));
    return merge(std::move(branches), range);
  }

  static std::optional<TypeShapeDslDomain> gradual_domain(const py::Expr &callee) {
    const auto *attr = callee.dyn<py::ExprAttribute>();
    if (attr == nullptr || attr->attr.id.view() != "gradual") return std::nullopt;
    std::string_view owner;
    if (const auto *n = attr->value.dyn<py::ExprName>()) owner = n->id.view();
    if (const auto *a = attr->value.dyn<py::ExprAttribute>()) owner = a->attr.id.view();
    if (owner == "Int") return TypeShapeDslDomain::Int;
    if (owner == "IntTuple") return TypeShapeDslDomain::IntTuple;
    if (owner == "IntTuples") return TypeShapeDslDomain::IntTuples;
    return std::nullopt;
  }

  bool return_stmt(const py::StmtReturn &r, py::TextRange range, Flow &flow) {
    const size_t before = returns.size();
    if (!return_value(r, range, flow)) return false;
    if (returns.size() > before) returns.back().value = r.value.range();
    return true;
  }

  bool return_value(const py::StmtReturn &r, py::TextRange range, Flow &flow) {
    constexpr std::string_view kGeneral =
        "return value must be a bare parameter name, gradual return, `dsl.Invalid(...)`, an "
        "Int/IntTuple/IntTuples expression, or a validated DSL helper call";
    if (!r.value) {
      fail(range, std::string(kGeneral));
      return false;
    }
    if (const auto *attr = r.value.dyn<py::ExprAttribute>()) {
      if (gradual_domain(r.value)) {
        fail(attr->range, "gradual return must be called");
      } else {
        fail(range, std::string(kGeneral));
      }
      return false;
    }
    if (const auto *n = r.value.dyn<py::ExprName>()) {
      if (names_.find(n->id) == names_.end()) {
        fail(n->range, "returned name must match a parameter name or definitely assigned local");
        return false;
      }
      std::optional<size_t> slot = read(*n, flow);
      if (!slot) return false;
      // A returned integer is a dimension.
      if (flow.kinds[*slot].kind == StaticKind::Kind::DeferredInteger &&
          !resolve_deferred_integer(flow.kinds[*slot].index, true)) {
        return false;
      }
      const StaticKind &k = flow.kinds[*slot];
      if (*slot >= n_ && k.kind == StaticKind::Kind::FlagValue) {
        fail(n->range, "Flag values are input-only and cannot be returned");
        return false;
      }
      Return out{Return::Kind::ParameterAlias, range, uses_of(k, flow)};
      if (*slot < n_) {
        out.kind = Return::Kind::DirectParameter;
        out.uses = {Use{*slot, flow.narrowing[*slot]}};
      } else if (k.kind != StaticKind::Kind::ParameterValue) {
        out.kind = Return::Kind::KnownDomain;
        out.domain = k.kind == StaticKind::Kind::IntTupleValue    ? TypeShapeDslDomain::IntTuple
                     : k.kind == StaticKind::Kind::IntTuplesValue ? TypeShapeDslDomain::IntTuples
                                                                  : TypeShapeDslDomain::Int;
      }
      returns.push_back(std::move(out));
      return true;
    }
    if (const auto *call = r.value.dyn<py::ExprCall>()) {
      if (std::optional<TypeShapeDslDomain> g = gradual_domain(call->func)) {
        if (!call->arguments.empty()) {
          fail(call->arguments.range, "`gradual()` does not accept arguments");
          return false;
        }
        target(*call, TypeShapeDslIntrinsic::Gradual, *g);
        Return out{Return::Kind::Gradual, range, {}};
        out.domain = *g;
        returns.push_back(std::move(out));
        return true;
      }
      if (intrinsic(call->func) == TypeShapeDslIntrinsic::Invalid) {
        if (call->arguments.args.size() != 1 || !call->arguments.keywords.empty() ||
            !call->arguments.args[0].is<py::ExprStringLiteral>()) {
          fail(call->arguments.range,
               "`dsl.Invalid` requires exactly one positional string literal");
          return false;
        }
        target(*call, TypeShapeDslIntrinsic::Invalid);
        returns.push_back(Return{Return::Kind::Invalid, range, {}});
        return true;
      }
      const std::optional<TypeShapeDslIntrinsic> in = intrinsic(call->func);
      // Tests and Flag sequences are values of no result domain.
      if (in == TypeShapeDslIntrinsic::Any || in == TypeShapeDslIntrinsic::IsConcreteInt ||
          in == TypeShapeDslIntrinsic::IsIntValue || in == TypeShapeDslIntrinsic::Range ||
          in == TypeShapeDslIntrinsic::Tuple || in == TypeShapeDslIntrinsic::Zip) {
        fail(range, std::string(kGeneral));
        return false;
      }
      // Every other call, also of a callee a local or parameter shadows, goes to a helper.
      if (!in) {
        bool starred = false;
        for (const py::Expr &arg : call->arguments.args)
          starred = starred || arg.is<py::ExprStarred>();
        if (starred || !call->arguments.keywords.empty()) {
          fail(call->arguments.range, "DSL helper calls accept only positional arguments");
          return false;
        }
        const std::vector<TypeShapeDslInputDomain> *callee_domains =
            helper_domains_ != nullptr && helper_calls.size() < helper_domains_->size()
                ? &(*helper_domains_)[helper_calls.size()]
                : nullptr;
        if (callee_domains != nullptr && callee_domains->size() != call->arguments.args.size()) {
          fail(call->arguments.range, "resolved DSL helper arguments must align with the call");
          return false;
        }
        HelperCall h{&call->func, {}, {}, {}, {}};
        for (const py::Expr &arg : call->arguments.args) {
          const auto *an = arg.dyn<py::ExprName>();
          std::optional<size_t> slot;
          if (an != nullptr) {
            if (auto it = names_.find(an->id); it != names_.end()) {
              normalize(flow);
              if (flow.definitely[it->second]) slot = it->second;
            }
          }
          if (!slot) {
            fail(arg.range(), "return value must be a bare parameter name or validated DSL "
                              "helper call; helper arguments must be bare parameter or local "
                              "names");
            return false;
          }
          // A deferred integer takes the domain of the helper's parameter, once that is known.
          std::optional<DeferredArgument> deferred;
          if (flow.kinds[*slot].kind == StaticKind::Kind::DeferredInteger) {
            const size_t index = flow.kinds[*slot].index;
            if (callee_domains != nullptr) {
              const TypeShapeDslInputDomain &m = (*callee_domains)[h.slots.size()];
              const bool dimension = m.kind == TypeShapeDslInputDomain::Kind::Value &&
                                     m.value == TypeShapeDslDomain::Int;
              const bool flag =
                  m.kind == TypeShapeDslInputDomain::Kind::Flag && is_integer_only(m.flag);
              if (!dimension && !flag) {
                fail(arg.range(),
                     "deferred integer helper arguments require an Int or Flag[int] parameter");
                return false;
              }
              if (!resolve_deferred_integer(index, dimension)) return false;
            }
            deferred = DeferredArgument{index, {}, std::nullopt};
          }
          // A computed local enters the helper in the domain it was computed in.
          std::optional<TypeShapeDslInputDomain> fixed;
          switch (flow.kinds[*slot].kind) {
          case StaticKind::Kind::DerivedDimension:
            fixed = value_domain(TypeShapeDslDomain::Int);
            break;
          case StaticKind::Kind::IntTupleValue:
            if (*slot >= n_) fixed = value_domain(TypeShapeDslDomain::IntTuple);
            break;
          case StaticKind::Kind::IntTuplesValue:
            if (*slot >= n_) fixed = value_domain(TypeShapeDslDomain::IntTuples);
            break;
          default:
            break;
          }
          h.arguments.push_back(fixed ? std::vector<Use>{} : uses_of(flow.kinds[*slot], flow));
          h.slots.push_back(*slot);
          h.computed.push_back(fixed);
          h.deferred.push_back(std::move(deferred));
        }
        TypeShapeDslCallTarget t;
        t.range = call->range;
        t.is_helper = true;
        t.helper = helper_calls.size();
        targets.push_back(t);
        Return out{Return::Kind::HelperCall, range, {}};
        out.helper = helper_calls.size();
        helper_calls.push_back(std::move(h));
        returns.push_back(std::move(out));
        return true;
      }
    }
    if (r.value.is<py::ExprStringLiteral>() || never_a_local_value(r.value) ||
        r.value.is<py::ExprBooleanLiteral>() || r.value.is<py::ExprNoneLiteral>()) {
      fail(range, std::string(kGeneral));
      return false;
    }
    std::optional<StaticKind> k;
    {
      RoleScope scope(*this, Role::Dimension);
      k = value_kind(r.value, flow);
      if (k && !settle(*k, Role::Dimension)) return false;
    }
    if (!k) return false;
    Return out{Return::Kind::Expression, range, {}};
    switch (k->kind) {
    case StaticKind::Kind::IntTupleValue:
      out.domain = TypeShapeDslDomain::IntTuple;
      break;
    case StaticKind::Kind::IntTuplesValue:
      out.domain = TypeShapeDslDomain::IntTuples;
      break;
    case StaticKind::Kind::FlagValue:
      // An integer computed as a plain value is returned as a dimension.
      if (k->literal_kinds != kFlagInt) {
        fail(r.value.range(), "Flag values are input-only and cannot be returned");
        return false;
      }
      out.domain = TypeShapeDslDomain::Int;
      break;
    case StaticKind::Kind::ParameterValue:
      out.uses = uses_of(*k, flow);
      out.domain = TypeShapeDslDomain::Int;
      break;
    default:
      out.domain = TypeShapeDslDomain::Int;
      break;
    }
    if (k->kind == StaticKind::Kind::ParameterValue || k->kind == StaticKind::Kind::Computed) {
      // The domain is the parameters' own; checked with the parameters' domains.
      out.kind = Return::Kind::ParameterAlias;
      out.uses = uses_of(*k, flow);
    }
    returns.push_back(std::move(out));
    return true;
  }
};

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
    FlagDomain both = intersect(d.flag, o);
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

} // namespace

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

std::optional<Arc<ResolvedTypeShapeDslFunction>>
validate_type_shape_dsl_declaration(AnswersSolver &s, const binding::BindingUndecoratedFunction &b,
                                    const UndecoratedFunction &out, const Arc<FuncDefId> &id,
                                    error::ErrorCollector &errors) {
  const auto *parsed = static_cast<const ParsedTypeShapeDslFunction *>(b.type_shape_dsl_def.get());
  const auto *def_stmt = static_cast<const py::Stmt *>(parsed->definition.get());
  const auto &def = def_stmt->as<py::StmtFunctionDef>();
  const py::TextRange def_range = b.def.name.range;
  auto report = [&](py::TextRange r, const std::string &msg) {
    errors.add(r, ErrorKind::InvalidArgument, msg);
  };
  auto report_stop = [&](const Stop &s) {
    report(s.range, fmt::format("@type_shape_dsl_function {}", s.message));
  };

  std::vector<Name> names;
  std::vector<const py::Parameter *> syntax;
  for (const py::ParameterWithDefault &p : def.parameters->args) {
    names.push_back(p.parameter.name.id);
    syntax.push_back(&p.parameter);
  }
  const size_t n = names.size();
  size_t first = 0;
  if (!def.body.empty() && is_docstring(def.body[0])) first = 1;

  // 1. The structure, every parameter of the default kind.
  std::vector<StaticKind> defaults(n);
  for (size_t i = 0; i < n; ++i) defaults[i].parameters = {i};
  IntrinsicResolver resolve = [&s, &errors](const py::Expr &callee) {
    return resolve_type_shape_dsl_intrinsic(s, callee, errors);
  };
  // One walk of the body; none after reporting its error.
  auto walk = [&](const std::vector<StaticKind> &initial,
                  const std::vector<TypeShapeDslInputDomain> *domains,
                  const std::vector<std::vector<TypeShapeDslInputDomain>> *helper_domains)
      -> std::unique_ptr<Validator> {
    auto v = std::make_unique<Validator>(names, initial, resolve, domains, helper_domains,
                                         s.bindings().sys_info());
    std::optional<Flow> end = v->suite(def.body, first, v->initial_flow());
    if (!v->stop && end) v->stop = Stop{"every control-flow path must return", def_range};
    if (!v->stop) v->complete_deferred_integers();
    if (v->stop) {
      report_stop(*v->stop);
      return nullptr;
    }
    return v;
  };
  if (!walk(defaults, nullptr, nullptr)) return std::nullopt;

  // 2. Parameter domains.
  bool valid = true;
  std::vector<TypeShapeDslInputDomain> domains(n);
  for (size_t i = 0; i < n; ++i) {
    std::optional<TypeShapeDslInputDomain> d;
    if (syntax[i]->annotation && i < out.params.size()) d = input_domain(out.params[i].ty());
    if (!d) {
      report(syntax[i]->annotation ? syntax[i]->annotation.range() : syntax[i]->range,
             fmt::format("{}parameter `{}` must be annotated as `Int`, `Int | None`, `IntTuple`, "
                         "`IntTuples`, or a supported Flag value type (`int`, `bool`, `str`, "
                         "`tuple[int, ...]`, `None`, or a union of these); `NamedInts` is also "
                         "accepted",
                         kPrefix, names[i].view()));
      valid = false;
      continue;
    }
    domains[i] = *d;
  }

  // 3. The result domain.
  std::optional<TypeShapeDslDomain> result;
  std::optional<Type> ret;
  if (def.returns) {
    if (std::optional<Idx<binding::KeyAnnotation>> k =
            s.bindings().key_to_idx_hashed_opt(Hashed<const binding::KeyAnnotation &>(
                binding::KeyAnnotation::return_annotation(def_range)))) {
      ret = annotation_type(s, *k);
    }
  }
  std::optional<TypeShapeDslInputDomain> rd = ret ? input_domain(*ret) : std::nullopt;
  if (rd && rd->kind == TypeShapeDslInputDomain::Kind::Value) {
    result = rd->value;
  } else {
    const py::TextRange at = def.returns ? def.returns.range() : def_range;
    report(at, rd && rd->kind == TypeShapeDslInputDomain::Kind::Flag
                   ? fmt::format("{}Flag values are input-only; return must be annotated as "
                                 "`Int`, `IntTuple`, or `IntTuples`",
                                 kPrefix)
                   : fmt::format("{}return must be annotated as `Int`, `IntTuple`, or `IntTuples`",
                                 kPrefix));
    valid = false;
  }
  if (!valid) return std::nullopt;
  const TypeShapeDslDomain d = *result;

  // 4. The structure again, with the kinds the domains give.
  std::vector<StaticKind> kinds = defaults;
  for (size_t i = 0; i < n; ++i) {
    if (domains[i].kind != TypeShapeDslInputDomain::Kind::Value) continue;
    if (domains[i].value == TypeShapeDslDomain::IntTuple) {
      kinds[i].kind = StaticKind::Kind::IntTupleValue;
    }
    if (domains[i].value == TypeShapeDslDomain::IntTuples) {
      kinds[i].kind = StaticKind::Kind::IntTuplesValue;
    }
  }
  std::unique_ptr<Validator> typed = walk(kinds, &domains, nullptr);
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
      const py::TextRange at = h.callee->range();
      const auto *callee_name = h.callee->dyn<py::ExprName>();
      if (callee_name != nullptr && callee_name->id == def.name.id) {
        // Read syntactically: inferring the function's own name here would ask for the
        // signature being computed.
        report(at, "recursive DSL helper calls are not supported");
        valid = false;
        continue;
      }
      error::ErrorCollector scratch(errors.module(), errors.style());
      const Type callee = expr_infer(s, *h.callee, scratch);
      const FuncMetadata *md = toplevel_func_metadata(callee);
      const Arc<ResolvedTypeShapeDslFunction> *helper =
          md != nullptr ? md->kind.resolved_shape_function() : nullptr;
      if (md != nullptr && md->kind.kind() == FunctionKind::Kind::Def && md->kind.def_id() &&
          *md->kind.def_id() == *id) {
        report(at, "recursive DSL helper calls are not supported");
        valid = false;
        continue;
      }
      if (helper == nullptr) {
        report(at, "@type_shape_dsl_function return value must be a bare parameter name or "
                   "validated DSL helper call; DSL helper callee must be a validated "
                   "`@type_shape_dsl_function`");
        valid = false;
        continue;
      }
      const ResolvedTypeShapeDslNode &root = (*helper)->program->nodes.front();
      const std::string helper_name(md->kind.function_name().view());
      std::optional<std::string> mismatch;
      if (h.arguments.size() != root.parameter_domains.size()) mismatch = "";
      for (size_t k = 0; !mismatch && k < h.arguments.size(); ++k) {
        if (h.deferred[k]) {
          const TypeShapeDslInputDomain &want = root.parameter_domains[k];
          if (std::optional<TypeShapeDslInputDomain> actual =
                  deferred_argument_mismatch(*h.deferred[k], domains, want, deferred_domains)) {
            mismatch = fmt::format(": argument {} has domain `{}`, expected `{}`", k + 1,
                                   display_input_domain(*actual), display_input_domain(want));
          }
          continue;
        }
        if (h.computed[k]) {
          const TypeShapeDslInputDomain &have = *h.computed[k];
          const TypeShapeDslInputDomain &want = root.parameter_domains[k];
          const bool fits =
              have == want || (want.kind == TypeShapeDslInputDomain::Kind::OptionalInt &&
                               have.kind == TypeShapeDslInputDomain::Kind::Value &&
                               have.value == TypeShapeDslDomain::Int);
          if (!fits) {
            mismatch = fmt::format(": argument {} has domain `{}`, expected `{}`", k + 1,
                                   display_input_domain(have), display_input_domain(want));
          }
        }
        for (const Use &u : h.arguments[k]) {
          const TypeShapeDslInputDomain &have = domains[u.parameter];
          const TypeShapeDslInputDomain &want = root.parameter_domains[k];
          bool fits = have == want;
          if (!fits && have.kind == TypeShapeDslInputDomain::Kind::OptionalInt &&
              want.kind == TypeShapeDslInputDomain::Kind::Value &&
              want.value == TypeShapeDslDomain::Int && u.narrowing == Narrowing::NonNone) {
            fits = true;
          }
          if (!fits) {
            mismatch = fmt::format(": argument {} has domain `{}`, expected `{}`", k + 1,
                                   display_input_domain(have), display_input_domain(want));
            break;
          }
        }
      }
      if (mismatch) {
        report(at, fmt::format("DSL helper argument domains are incompatible with `{}`{}",
                               helper_name, *mismatch));
        valid = false;
      } else if (root.result_domain != d) {
        report(at, "DSL helper result domain must match the caller result domain");
        valid = false;
      } else if (program_contains(*(*helper)->program, *id)) {
        report(at, "recursive DSL helper calls are not supported");
        valid = false;
      } else {
        helpers.push_back(*helper);
        helper_domains.push_back(root.parameter_domains);
      }
    }
    // Once the helpers are known, an integer local passed to one takes the domain of its
    // parameter; this walk's records replace the typed walk's.
    if (valid && !typed->helper_calls.empty()) {
      aware = walk(kinds, &domains, &helper_domains);
      if (!aware) return std::nullopt;
      vp = aware.get();
    }
    Validator &v = *vp;
    // A faulty helper call does not hide the domain findings of the rest of the body.

    // 6. Operation domains: the tests.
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
        }
        if (fits) continue;
        report(c.range, message);
        valid = false;
        break;
      }
    }

    for (const auto &[at, message] : v.findings) {
      report(at, fmt::format("{}{}", kPrefix, message));
      valid = false;
    }

    // Operation domains: the operands of the shape operations.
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

    // 7. Returns.
    for (const Return &r : v.returns) {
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
          finding = check_returned_use(u, domains[u.parameter], d, names[u.parameter].view(),
                                       r.kind == Return::Kind::ParameterAlias);
          if (finding) break;
        }
        break;
      case Return::Kind::Expression:
        if (r.domain != d) {
          finding = fmt::format("{}returned expression requires a result in the `{}` domain",
                                kPrefix, debug_name(d));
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
      if (finding) {
        report(r.value, *finding);
        valid = false;
      }
    }
  }
  if (!valid) return std::nullopt;

  // 8. Resolution.
  if (!ordinary) {
    report(def_range, "`@type_shape_dsl_function` must be applied to an ordinary function "
                      "definition");
    return std::nullopt;
  }
  std::vector<TypeShapeDslHelperCall> calls;
  Validator &v = *vp;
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
      ParsedTypeShapeDslFunction{parsed->definition, parsed->name}, std::move(calls),
      v.slot_count(), TypeShapeDslCallTable(std::move(v.targets)));
  std::vector<ResolvedTypeShapeDslNode> nodes;
  nodes.push_back(ResolvedTypeShapeDslNode{id, validated, domains, d, {}});
  size_t edges = 0;
  size_t depth = 1;
  std::vector<std::pair<const ResolvedTypeShapeDslProgram *, uint32_t>> placed;
  for (const Arc<ResolvedTypeShapeDslFunction> &h : helpers) {
    const ResolvedTypeShapeDslProgram &p = *h->program;
    uint32_t offset = 0;
    bool found = false;
    for (const auto &pl : placed) {
      if (pl.first == &p) {
        offset = pl.second;
        found = true;
      }
    }
    if (!found) {
      offset = static_cast<uint32_t>(nodes.size());
      placed.emplace_back(&p, offset);
      for (const ResolvedTypeShapeDslNode &node : p.nodes) {
        ResolvedTypeShapeDslNode copy = node;
        for (uint32_t &t : copy.helper_targets) t += offset;
        nodes.push_back(std::move(copy));
      }
      edges += p.edge_count;
    }
    nodes.front().helper_targets.push_back(offset);
    ++edges;
    depth = std::max(depth, p.max_depth + 1);
  }
  const char *failure = nullptr;
  if (depth > kMaxDepth) failure = "DSL helper call depth exceeds 32";
  if (nodes.size() > kMaxFunctions) failure = "DSL helper graph exceeds the 4096-function budget";
  if (edges > kMaxEdges) failure = "DSL helper graph exceeds the 16384-call-edge budget";
  if (failure != nullptr) {
    report(def_range, failure);
    return std::nullopt;
  }
  auto program = Arc<ResolvedTypeShapeDslProgram>::make(std::move(nodes), edges, depth);
  // Calls of this function can now stand in types; they are forced with this evaluator.
  install_type_level_dsl_evaluator();
  return Arc<ResolvedTypeShapeDslFunction>::make(std::move(program));
}

} // namespace torvane::alt
