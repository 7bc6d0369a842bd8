// The walker that validates the body of a `@type_shape_dsl_function`: what a name holds on
// each path, the records the walk leaves for the checks that need the parameters' domains,
// and the walker itself. Its operations are defined by concern in the validator's files:
// value kinds and deferred integers, values and calls, control flow and returns.

#pragma once

#include "lib/alt/shapes/type_shape_dsl/type_level_dsl.h"
#include "python_model/sys_info.h"
#include "types/shapes/dimkit_ops.h"
#include "types/shapes/shape_dsl.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::alt::shape_dsl_validation {

inline TypeShapeDslInputDomain value_domain(TypeShapeDslDomain d) {
  TypeShapeDslInputDomain out;
  out.value = d;
  return out;
}

// The Flag domain a set of Flag kinds (bits 0x01 integer, 0x02 integer sequence, 0x04 `None`,
// 0x08 boolean, 0x10 string) admits; none for the empty set or unknown bits.
inline std::optional<FlagDomain> flag_domain_from_kinds(uint8_t kinds) {
  if (kinds == 0 || kinds > 0x1F) return std::nullopt;
  FlagDomain out;
  out.integer = (kinds & 0x01) != 0;
  out.tuple = (kinds & 0x02) != 0 ? FlagTuple::unbounded() : FlagTuple::absent();
  out.none = (kinds & 0x04) != 0;
  out.boolean = (kinds & 0x08) != 0;
  out.string = (kinds & 0x10) != 0;
  return out;
}

// Whether a Flag domain admits `None` and nothing else.
inline bool admits_only_none(const FlagDomain &f) {
  return f.none && !f.integer && !f.boolean && !f.string && f.tuple.is_absent();
}

// `Integer`: a Flag value that `dsl.is_int_value` found to be an integer (never `None`);
// `NonInteger`: one it found not to be; `Sequence`: neither an integer nor `None`.
enum class Narrowing : uint8_t { Unnarrowed, IsNone, NonNone, Integer, NonInteger, Sequence };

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
  // A generator binder whose source is a parameter (or a value traced to parameters): those
  // parameters. Its use in a role the source's elements cannot take is a finding about the
  // source's annotation.
  std::vector<size_t> element_of;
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
  enum class Kind : uint8_t { IsNone, BoolSlot, IsConcreteInt, IsIntValue };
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
// The value class whose `gradual` method a callee is, by the callee's type.
using GradualResolver = std::function<std::optional<TypeShapeDslDomain>(const py::Expr &)>;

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
  void set_gradual_resolver(GradualResolver gradual) { gradual_ = std::move(gradual); }

  std::vector<TypeShapeDslCallTarget> targets;
  // The binary operations found to compute on dimensions.
  std::vector<py::TextRange> dimension_ops;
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
  static constexpr std::string_view kDimensionItem =
      "generator item dimension operation requires an `IntTuple` or `Flag[tuple[int, ...]]` "
      "source";
  static constexpr std::string_view kFlagItem =
      "generator item Flag operation requires an `IntTuple` or `Flag[tuple[int, ...]]` source";
  static constexpr std::string_view kShapeItem =
      "generator item shape operation requires an `IntTuples` source";
  static constexpr std::string_view kFlagStringForms =
      "Flag string expressions support only literals and immutable aliases";

  // A string literal whose parts together exceed the longest literal value a type holds.
  static bool is_overlong(const py::ExprStringLiteral &s) { return s.to_str().size() > 4096; }

  size_t n_;
  std::map<Name, size_t> names_;
  std::vector<StaticKind> declared_;
  IntrinsicResolver resolve_;
  GradualResolver gradual_;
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
  std::optional<TypeShapeDslIntrinsic> intrinsic(const py::Expr &callee) const;

  void target(const py::ExprCall &call, TypeShapeDslIntrinsic i,
              TypeShapeDslDomain d = TypeShapeDslDomain::Int);

  static StaticKind of_kind(StaticKind::Kind k);

  // A generator binder over parameters used where its elements do not fit: the finding
  // `message` at `at`, and true (the walk goes on as if it fit); false for any other value.
  bool item_finding(const StaticKind &k, py::TextRange at, std::string_view message);
  // The item message of a binder used as an integer in the current role.
  std::string_view integer_item_message() const {
    return role_ == Role::FlagInt ? kFlagItem : kDimensionItem;
  }

  Dom dom_of(const StaticKind &k, const Flow &flow) const;

  static bool is_integer(Dom d) {
    return d == Dom::Open || d == Dom::Deferred || d == Dom::Dimension || d == Dom::FlagInt;
  }

  // The static kind of an operand and what it is; none (with a stop) otherwise.
  std::optional<std::pair<StaticKind, Dom>> operand(const py::Expr &e, Flow &flow);

  // A deferred integer read in a decided role is resolved to it and then reads as a derived
  // dimension or a plain integer; false (with a stop) when the resolution fails.
  bool settle(StaticKind &k, Role role);

  // An integer operand in a decided role.
  std::optional<std::pair<StaticKind, Dom>> integer_operand(const py::Expr &e, Flow &flow,
                                                            Role role);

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

  size_t root(size_t e) const;

  static void add_indices(std::vector<size_t> &into, const std::vector<size_t> &more);

  // The slot of a name without reporting anything; none when the name is no parameter or local
  // or the flow does not cover its slot yet.
  std::optional<size_t> covered_slot(const py::Expr &e, const Flow &flow) const;

  bool is_local_name(const py::Expr &e) const;

  std::optional<TypeShapeDslIntrinsic> call_intrinsic(const py::ExprCall &call) const;

  // Whether the operand of `len` is a shape (or a generator element over shapes), so that the
  // length may still be either a dimension or a Flag integer.
  bool is_shape_length(const py::ExprCall &call, const Flow &flow) const;

  // True when some part of an integer expression can only be a dimension.
  bool is_dimension_expression(const py::Expr &e, const Flow &flow) const;

  // Whether an integer expression may be deferred, with its dependencies and default.
  std::optional<DeferredIntegerInfo> classify_deferred_integer_expression(const py::Expr &e,
                                                                          const Flow &flow) const;

  // True when the expression reads only values whose role can still follow later.
  bool is_traceable_integer_expression(const py::Expr &e, const Flow &flow) const;

  // An integer literal, or unary plus or minus applied directly to one.
  static bool is_integer_literal(const py::Expr &e);

  // Appends an entry for a value whose role its uses decide; the value is validated only once
  // the role is known.
  StaticKind defer_integer(const py::Expr &e, const Flow &flow, DeferredIntegerInfo info);

  // The pending classes a dimension reads default to dimensions too.
  void promote_deferred_integer_defaults(std::vector<size_t> work);

  static constexpr std::string_view kBothRoles =
      "an integer local cannot be used as both a dimension and a Flag value";

  // Resolves the class of `e` and validates the members not validated yet, each in the flow
  // of its assignment; false (with a stop) on the first error.
  bool resolve_deferred_integer(size_t e, bool dimension);

  // Validates an integer expression as a dimension or as a Flag integer.
  bool validate_integer(const py::Expr &e, Flow &flow, bool dimension);

  // A parameter read by an integer that plays a Flag integer must be one.
  void flag_integer_findings(const py::Expr &e, const Flow &flow);

  static bool is_integer_only(const FlagDomain &f);

  // Joins the classes of `a` (the accumulated flow's) and `b` (the other flow's) where two
  // branches meet; the joined root, none (with a stop) on a conflict.
  std::optional<size_t> unify_deferred_integers(size_t a, size_t b);

  static void add_use(std::vector<Use> &uses, Use u);

  // Adds the parameters an integer expression reads; true when it reads only parameters, Flag
  // integers and integer literals.
  bool collect_integer_expression_sources(const py::Expr &e, const Flow &flow,
                                          IntegerExpressionSources &acc,
                                          std::vector<bool> &visited);

  // The parameter uses of the class of `e`, sorted by parameter; none (with a stop) when a
  // member reads something a helper cannot be given.
  std::optional<std::vector<Use>> deferred_integer_parameter_uses(size_t e);

  // Completes the deferred-integer arguments of the recorded helper calls.
  bool finalize_helper_deferred_domains();

  // Exactly `n` positional arguments (or `lo` to `hi`), none with a star or keyword.
  static bool positional(const py::ExprCall &call, size_t lo, size_t hi);

  // Integer arithmetic: dimensions when a dimension takes part, plain integers otherwise.
  std::optional<StaticKind> arithmetic(py::TextRange at, const py::Expr &left,
                                       const py::Expr *right, Flow &flow);

  // A shape operand of a call or subscript: its kind must be a shape (or shapes, if allowed).
  bool expect(Dom d, std::initializer_list<Dom> allowed, py::TextRange at,
              std::string_view message);

  std::optional<StaticKind> subscript(const py::ExprSubscript &sub, Flow &flow);

  // Binds the targets of each clause of a generator in `flow`, checks its tests, and gives the
  // kind of its element; none (with a stop) otherwise.
  // A `range` over which shapes are built counts dimensions when an argument reads one (or
  // when the parameters' domains are not known yet).
  bool is_dimension_range(const py::ExprCall &range, const Flow &flow);

  std::optional<StaticKind> generator(const py::ExprGenerator &g, Flow &flow,
                                      bool element_is_condition, Role element_role = Role::Infer,
                                      bool shapes = false);

  // The kind of a call's value; none (with a stop) otherwise.
  std::optional<StaticKind> call_value(const py::ExprCall &call, Flow &flow);

  // What is wrong with a literal written where a dimension stands; none for any other form.
  static std::optional<std::string_view> bad_dimension_literal(const py::Expr &e);

  // The slot of an operand that must be a bare name; none (with a stop) otherwise.
  std::optional<size_t> bare_name(const py::Expr &e, Flow &flow);

  // The parameters a named operand traces to: a parameter's own, a shape or shapes local's
  // origins; none when the slot holds nothing traced to parameters.
  std::optional<std::vector<size_t>> traced_origins(size_t slot, const Flow &flow) const;

  // The parameters a name read as an operand stands for, once the parameters' domains are
  // known: a parameter's own value (or an alias of it), or, with `shapes`, a shape list that
  // comes from parameters. Such an operand whose declared domain does not fit is a finding
  // about the annotation, not an error of the body.
  std::optional<std::vector<size_t>> annotated_operand(const py::Expr &e, const Flow &flow,
                                                       bool shapes) const;

  // An equation, pattern or signature: a string literal or a name holding a Flag string. The
  // text itself is read when a call is evaluated.
  bool flag_string(const py::Expr &e, Flow &flow);

  // A Flag sequence: a name holding one, a tuple display, `tuple(...)` or `range(...)`; its kind,
  // none (with a stop) otherwise. A name traced to parameters is judged by their domains.
  std::optional<std::pair<StaticKind, Dom>> flag_sequence(const py::Expr &e, Flow &flow);

  // A shape operand: a value of the `IntTuple` domain; its kind, none (with a stop) otherwise.
  std::optional<StaticKind> shape_value(const py::Expr &e, Flow &flow);

  // Stops at `e`, read where a shape stands but holding something else.
  std::nullopt_t not_a_shape(const py::Expr &e);

  // `dsl.einsum(eq, shapes)`, `dsl.einops_einsum(eq, shapes)`, `dsl._gufunc_broadcast(sig,
  // shapes)`: a string and a named list of shapes.
  std::optional<StaticKind> contraction(const py::ExprCall &call, TypeShapeDslIntrinsic in,
                                        Flow &flow);

  // `dsl.rearrange(pattern, x)`, `dsl.reduce(...)`, `dsl.repeat(...)`, with optional named axis
  // lengths as a third argument.
  std::optional<StaticKind> einops(const py::ExprCall &call, TypeShapeDslIntrinsic in, Flow &flow);

  // `dsl.axis_reduce(shape, axis, keep, a3, a4, a5)`: a shape, a Flag axis (an integer, a tuple
  // of integers or `None`) and four booleans.
  std::optional<StaticKind> axis_reduce(const py::ExprCall &call, Flow &flow);

  // A computed value: arithmetic, indexing, slicing, tuple displays and intrinsic calls.
  std::optional<StaticKind> computed(const py::Expr &e, Flow &flow);

  std::nullopt_t not_a_dimension(const py::Expr &e, std::string_view message);
  std::nullopt_t fail(py::TextRange range, std::string message);

  // Stops at a value form the place of `e` cannot take, with the message of what it expects.
  std::nullopt_t unsupported(const py::Expr &e);
  std::nullopt_t unsupported_at(py::TextRange range);

  void normalize(Flow &f) const;

  // The slot of a name read as a value, none (with a stop) when it is not definitely assigned.
  std::optional<size_t> read(const py::ExprName &n, Flow &flow);

  std::vector<Use> uses_of(const StaticKind &k, const Flow &flow) const;

  bool assign(const py::StmtAssign &a, py::TextRange stmt_range, Flow &flow);

  // Forms that are never local values of the language (calls are told apart by their callee).
  static bool never_a_local_value(const py::Expr &e);

  static constexpr uint8_t kFlagInt = 0x01;
  static constexpr uint8_t kFlagTuple = 0x02;
  static constexpr uint8_t kFlagNone = 0x04;
  static constexpr uint8_t kFlagBool = 0x08;
  static constexpr uint8_t kFlagString = 0x10;

  static StaticKind literal(uint8_t kind);

  // The static kind a local assigned from `e` gets; none (with a stop) otherwise. An integer
  // whose role only its later uses can tell is deferred.
  std::optional<StaticKind> assignment_value(const py::Expr &e, Flow &flow);

  std::optional<StaticKind> value_kind(const py::Expr &e, Flow &flow);

  // The flows in which a test holds and fails; none (with a stop) for a test not handled.
  std::optional<std::pair<Flow, Flow>> condition(const py::Expr &test, const Flow &flow);
  // The same for an `is_concrete_int(...)` call.
  std::optional<std::pair<Flow, Flow>>
  concrete_int_condition(const py::ExprCall &call, const py::Expr &test, const Flow &flow);
  // The same for each other form of test: `x is None`, `and`/`or`, `is_int_value(...)` or
  // `any(...)`, a name, a comparison.
  std::optional<std::pair<Flow, Flow>> none_test_condition(const py::ExprCompare &cmp,
                                                           const py::Expr &test, const Flow &flow);
  std::optional<std::pair<Flow, Flow>> bool_op_condition(const py::ExprBoolOp &b, const Flow &flow);
  std::optional<std::pair<Flow, Flow>> int_value_or_any_condition(const py::ExprCall &call,
                                                                  TypeShapeDslIntrinsic pin,
                                                                  const py::Expr &test,
                                                                  const Flow &flow);
  std::optional<std::pair<Flow, Flow>> name_condition(const py::ExprName &name,
                                                      const py::Expr &test, const Flow &flow);
  std::optional<std::pair<Flow, Flow>> comparison_condition(const py::ExprCompare &cmp,
                                                            const py::Expr &test, const Flow &flow);

  // A Flag string: a string literal, or a name holding only strings (and perhaps `None`).
  bool is_string_operand(const py::Expr &e, const Flow &flow) const;

  // A string literal too long to be a literal value, compared with a Flag string, fails at the
  // literal; false (with a stop) then. Compared with anything else it is read as what the other
  // side makes it, and fails there.
  bool overlong_string_comparison(const py::ExprCompare &cmp, const Flow &flow);

  // The domains a comparison operand may be compared in: dimensions, Flag integers, Flag
  // strings (with `None`). Two operands must share one.
  static constexpr uint8_t kCompareInt = 0x01;
  static constexpr uint8_t kCompareFlagInt = 0x02;
  static constexpr uint8_t kCompareString = 0x04;
  static constexpr std::string_view kNoComparisonDomain =
      "comparison operands must both be annotated as `Int` or both be `Flag[int]`; string "
      "equality also accepts compatible Flag string values";

  uint8_t comparison_classes(const std::pair<StaticKind, Dom> &o) const;

  static bool is_named(const py::Expr &callee, std::string_view name);

  static Narrowing join_narrowing(Narrowing a, Narrowing b) {
    return a == b ? a : Narrowing::Unnarrowed;
  }

  static std::optional<StaticKind> join(const StaticKind &a, const StaticKind &b);

  // The kind of a local assigned on both joining paths: deferred integers unify, and one met
  // with a dimension or a plain integer takes that role; none when they do not join (or on a
  // stop).
  std::optional<StaticKind> join_branches(const StaticKind &a, const StaticKind &b);

  std::optional<Flow> merge(std::vector<Flow> flows, py::TextRange if_range);

  // A body whose test the platform settings make false is not validated (nor run), and the
  // clauses after a test they make true are not either.
  std::optional<Flow> if_stmt(const py::StmtIf &i, py::TextRange range, Flow flow);

  std::optional<TypeShapeDslDomain> gradual_domain(const py::Expr &callee) const;

  bool return_stmt(const py::StmtReturn &r, py::TextRange range, Flow &flow);

  bool return_value(const py::StmtReturn &r, py::TextRange range, Flow &flow);
};

} // namespace torvane::alt::shape_dsl_validation
