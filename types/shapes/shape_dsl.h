// The shape-language records a type holds: pending type-level calls (`TypeLevelDslCall`) with
// their callee (`index_shape`, a resolved user function, or a `MapIntTuples` mapping), the
// resolved program records they compare by, and the shape-function records a function kind or
// a function's shape transform carries (`ShapeDslFunction`, `ShapeTransform`).
//
// Identity rules: a parsed function is its definition node's identity; a validated function
// compares its parsed function first; resolved functions compare their programs (same program
// object: equal at once); shape functions compare their definition record's identity.
//
// The per-statement tables of a validated body and the helper argument sources are not held:
// they follow from the definition node, which a validated function already compares by.

#pragma once

#include "types/arc.h"
#include "types/box.h"
#include "types/func_def_id.h"
#include "types/function_ref.h"
#include "types/quantified.h"
#include "types/shapes/dimension.h"
#include "types/shapes/dimkit.h"
#include "types/type.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvane {

enum class TypeShapeDslDomain : uint8_t { Int, IntTuple, IntTuples };

struct TypeShapeDslInputDomain {
  enum class Kind : uint8_t { Value, OptionalInt, Flag, NamedInts };
  Kind kind = Kind::Value;
  TypeShapeDslDomain value = TypeShapeDslDomain::Int; // Value
  FlagDomain flag;                                    // Flag

  friend bool operator==(const TypeShapeDslInputDomain &a, const TypeShapeDslInputDomain &b) {
    return a.kind == b.kind && (a.kind != Kind::Value || a.value == b.value) &&
           (a.kind != Kind::Flag || a.flag == b.flag);
  }
};

// A parsed @type_shape_dsl_function; compared by the identity of its definition node. The node
// is held opaquely until the syntax tree lands.
struct ParsedTypeShapeDslFunction {
  std::shared_ptr<const void> definition;
  Name name;
};

struct TypeShapeDslHelperCall {
  TextRange callee_range;
  std::vector<size_t> argument_slots;
};

// The built-in operations a call in a shape-function body can name.
enum class TypeShapeDslIntrinsic : uint8_t {
  Abs,
  Any,
  Concat,
  Einsum,
  EinopsEinsum,
  Rearrange,
  Reduce,
  AxisReduce,
  Repeat,
  GufuncBroadcast,
  Gradual,
  IsConcreteInt,
  IsIntValue,
  IntTuple,
  IntTuples,
  Prod,
  Sum,
  Invalid,
  Len,
  Range,
  Tuple,
  Zip,
};

// What one call node of a validated body calls: an intrinsic, or helper call number `helper`
// (an index into the function's helper calls). `domain` is the domain of a `gradual()` call.
struct TypeShapeDslCallTarget {
  py::TextRange range;
  bool is_helper = false;
  TypeShapeDslIntrinsic intrinsic = TypeShapeDslIntrinsic::Abs;
  TypeShapeDslDomain domain = TypeShapeDslDomain::Int;
  size_t helper = 0;
};

// The call targets of a validated body, sorted by range (one entry per range).
class TypeShapeDslCallTable {
public:
  explicit TypeShapeDslCallTable(std::vector<TypeShapeDslCallTarget> targets);
  // The target of the call node at exactly `range`; none for a node the validator did not
  // classify as a call.
  const TypeShapeDslCallTarget *find(py::TextRange range) const;

private:
  std::vector<TypeShapeDslCallTarget> targets_;
};

class StructurallyValidatedTypeShapeDslFunction : public RefCounted {
public:
  StructurallyValidatedTypeShapeDslFunction(ParsedTypeShapeDslFunction p,
                                            std::vector<TypeShapeDslHelperCall> calls, size_t slots,
                                            TypeShapeDslCallTable table,
                                            std::vector<py::TextRange> dimension_ops = {});
  ParsedTypeShapeDslFunction parsed;
  std::vector<TypeShapeDslHelperCall> helper_calls;
  size_t slot_count;
  // What each call node of the body calls (derived from the body, so not compared).
  TypeShapeDslCallTable call_table;
  // Whether the binary operation at exactly `range` computes on dimensions: an operand the
  // body knows for a dimension puts it there even when the call does not know that operand's
  // value (derived from the body, so not compared).
  bool is_dimension_arithmetic(py::TextRange range) const;

private:
  // Sorted by start, then end; one entry per range.
  std::vector<py::TextRange> dimension_ops_;
};

// Same parsed function, helper calls and slot count.
bool validated_equal(const StructurallyValidatedTypeShapeDslFunction &a,
                     const StructurallyValidatedTypeShapeDslFunction &b);

struct ResolvedTypeShapeDslNode {
  Arc<FuncDefId> id;
  Arc<StructurallyValidatedTypeShapeDslFunction> definition;
  std::vector<TypeShapeDslInputDomain> parameter_domains;
  TypeShapeDslDomain result_domain = TypeShapeDslDomain::Int;
  std::vector<uint32_t> helper_targets;
};

class ResolvedTypeShapeDslProgram : public RefCounted {
public:
  ResolvedTypeShapeDslProgram(std::vector<ResolvedTypeShapeDslNode> n, size_t edges, size_t depth)
      : nodes(std::move(n)), edge_count(edges), max_depth(depth) {}
  std::vector<ResolvedTypeShapeDslNode> nodes;
  size_t edge_count;
  size_t max_depth;
};

class ResolvedTypeShapeDslFunction : public RefCounted {
public:
  explicit ResolvedTypeShapeDslFunction(Arc<ResolvedTypeShapeDslProgram> p)
      : program(std::move(p)) {}
  Arc<ResolvedTypeShapeDslProgram> program;
};

bool operator==(const ResolvedTypeShapeDslFunction &a, const ResolvedTypeShapeDslFunction &b);
int compare(const ResolvedTypeShapeDslFunction &a, const ResolvedTypeShapeDslFunction &b);
void hash_into(Hasher &h, const ResolvedTypeShapeDslFunction &f);
void debug_fmt(std::string &out, const ResolvedTypeShapeDslFunction &f);
bool resolved_equal(const Arc<ResolvedTypeShapeDslFunction> &a,
                    const Arc<ResolvedTypeShapeDslFunction> &b);

// A one-parameter type lambda; compared by the parameter's kind and restriction and the
// normalized body, so lambdas that differ only in their parameter's name are equal.
struct TypeLambda {
  Quantified parameter;
  Type body;
  Type normalized_body;

  // The body with the parameter replaced by the normalization parameter of depth 0 (and
  // nested normalization parameters one depth deeper).
  static Type normalize_body(const Quantified &parameter, const Type &body);
  static TypeLambda make(Quantified parameter, Type body);
};

class MapIntTuples {
public:
  enum class Interpretation : uint8_t { Forward, ParameterPattern };

  MapIntTuples(TypeLambda mapper, Type source)
      : mapper(std::move(mapper)), source(std::move(source)) {}

  TypeLambda mapper;
  Type source;
  Interpretation interpretation = Interpretation::Forward;
  Type mapped_member; // ParameterPattern only

  // Calls `f` on each type the mapping holds: the lambda parameter's default and restriction
  // types and the lambda body with the parameter appended to `bound` (restored afterwards),
  // then the source and the mapped member; the normalized body is recomputed.
  void subst_parts_mut(std::vector<const Quantified *> &bound,
                       FunctionRef<void(Type &, std::vector<const Quantified *> &)> f);

  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const MapIntTuples &a, const MapIntTuples &b);
  friend int compare(const MapIntTuples &a, const MapIntTuples &b);
  friend void hash_into(Hasher &h, const MapIntTuples &m);
  friend void debug_fmt(std::string &out, const MapIntTuples &m);
};

class TypeLevelDslFunction {
public:
  enum class Kind : uint8_t { IndexShape, UserDefined, MapIntTuples };

  static TypeLevelDslFunction index_shape() { return TypeLevelDslFunction(Kind::IndexShape); }
  static TypeLevelDslFunction user_defined(Arc<ResolvedTypeShapeDslFunction> f) {
    TypeLevelDslFunction t(Kind::UserDefined);
    t.resolved_ = std::move(f);
    return t;
  }
  static TypeLevelDslFunction map_int_tuples(MapIntTuples m) {
    TypeLevelDslFunction t(Kind::MapIntTuples);
    t.map_ = Box<MapIntTuples>(std::move(m));
    return t;
  }

  Kind kind() const { return kind_; }
  const Arc<ResolvedTypeShapeDslFunction> &resolved() const { return resolved_; }
  const MapIntTuples &map() const { return *map_; }
  MapIntTuples &map_mut() { return *map_; }

  friend bool operator==(const TypeLevelDslFunction &a, const TypeLevelDslFunction &b);
  friend int compare(const TypeLevelDslFunction &a, const TypeLevelDslFunction &b);
  friend void hash_into(Hasher &h, const TypeLevelDslFunction &f);
  friend void debug_fmt(std::string &out, const TypeLevelDslFunction &f);

private:
  explicit TypeLevelDslFunction(Kind k) : kind_(k) {}
  Kind kind_;
  Arc<ResolvedTypeShapeDslFunction> resolved_;
  Box<MapIntTuples> map_;
};

class TypeLevelDslCall {
public:
  TypeLevelDslCall(TypeLevelDslFunction fn, std::vector<Type> a)
      : function(std::move(fn)), args(std::move(a)) {}
  static TypeLevelDslCall index_shape(Type shape, Type index) {
    return TypeLevelDslCall(TypeLevelDslFunction::index_shape(),
                            {std::move(shape), std::move(index)});
  }
  // A call of a user shape function: one argument per parameter domain of its first node,
  // which the call site's checks guarantee (fatal otherwise).
  static TypeLevelDslCall user_defined(Arc<ResolvedTypeShapeDslFunction> f, std::vector<Type> a);

  TypeLevelDslFunction function;
  std::vector<Type> args;

  // "index_shape", the user function's name, or "MapIntTuples".
  std::string function_name() const;
  // The domain of the call's result (none for a mapping whose domain is not known).
  std::optional<TypeShapeDslDomain> result_domain() const;

  Type to_type() &&;

  // The argument types, after the types inside the function.
  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const TypeLevelDslCall &a, const TypeLevelDslCall &b) {
    return a.function == b.function && a.args == b.args;
  }
  friend int compare(const TypeLevelDslCall &a, const TypeLevelDslCall &b);
  friend void hash_into(Hasher &h, const TypeLevelDslCall &c);
  friend void debug_fmt(std::string &out, const TypeLevelDslCall &c);
};

// The shape-function language (@shape_dsl_function): a converted function, compared by the
// identity of its definition record.
struct ShapeDslDefinition : RefCounted {
  Name name;
  explicit ShapeDslDefinition(Name n) : name(std::move(n)) {}
  virtual ~ShapeDslDefinition() = default;
};

class ShapeDslFunction : public RefCounted {
public:
  explicit ShapeDslFunction(Arc<ShapeDslDefinition> i) : inner(std::move(i)) {}
  Arc<ShapeDslDefinition> inner;
};

struct ShapeDslClosure : RefCounted {
  std::vector<Arc<ShapeDslFunction>> functions;
};

class ShapeTransform : public RefCounted {
public:
  ShapeTransform(Arc<ShapeDslFunction> f, Arc<ShapeDslClosure> closure)
      : dsl_fn(std::move(f)), fn_closure(std::move(closure)) {}
  Arc<ShapeDslFunction> dsl_fn;
  IdentityIgnored<Arc<ShapeDslClosure>> fn_closure;
};

// Same object, or built on the same underlying definition.
bool shape_dsl_function_equal(const Arc<ShapeDslFunction> &a, const Arc<ShapeDslFunction> &b);
const void *shape_dsl_function_identity(const Arc<ShapeDslFunction> &f);
bool shape_transform_equal(const Arc<ShapeTransform> &a, const Arc<ShapeTransform> &b);
const void *shape_transform_identity(const Arc<ShapeTransform> &t);

std::string_view debug_name(TypeShapeDslDomain d);

// The evaluation of pending calls belongs to the shape languages. Until they install their
// evaluator, `evaluate` reports the call as unsupported, `fallback` gives the gradual value of
// the call's result domain and `normalize_value_argument` leaves the argument alone.
struct TypeLevelDslEvaluator {
  std::variant<Type, ShapeError> (*evaluate)(const TypeLevelDslCall &call);
  Type (*fallback)(const TypeLevelDslCall &call);
  void (*normalize_value_argument)(Type &arg, TypeShapeDslDomain domain);
};
// What a call that cannot be evaluated stands for: the gradual value of its result domain.
Type type_level_dsl_gradual_result(const TypeLevelDslCall &call);
void set_type_level_dsl_evaluator(const TypeLevelDslEvaluator &e);
const TypeLevelDslEvaluator &type_level_dsl_evaluator();

} // namespace torvane
