/*
 * Gives pending type-level shape calls, and the records beneath them, their equality, ordering,
 * hash and debug text, and also walks, normalizes and looks up parts of those records. A
 * comparison descends from the call to its function, then either through a resolved program to its
 * nodes and validated definitions, or through a mapping to its normalized lambda body. Equality,
 * ordering and hash of a type must keep reading the same parts, so a field added to one belongs in
 * the others too. Code that rewrites a lambda body rebuilds its normalized form before going on,
 * because comparisons read that form. Range tables are sorted once at construction and searched by
 * binary search afterwards. The evaluator is one process-wide pointer with a built-in default
 * behind it.
 */
#include "types/shapes/shape_dsl.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/shapes/int_tuple.h"
#include "types/tuple.h"
#include "types/type_ops.h"
#include "types/visit.h"
#include "util/check.h"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>

namespace torvane {

// The returned view points at a string literal, so it stays valid for the whole run and callers
// need not copy it.
std::string_view debug_name(TypeShapeDslDomain d) {
  switch (d) {
  case TypeShapeDslDomain::Int:
    return "Int";
  case TypeShapeDslDomain::IntTuple:
    return "IntTuple";
  case TypeShapeDslDomain::IntTuples:
    return "IntTuples";
  }
  TORVANE_UNREACHABLE("bad shape domain");
}

namespace {

// Only the payload that belongs to the shared kind is compared. Two Flag domains with different
// leftover `value` fields still give 0, in agreement with operator==, and the two kinds without a
// payload are equal as soon as the kinds match.
int compare_domain(const TypeShapeDslInputDomain &a, const TypeShapeDslInputDomain &b) {
  TORVANE_CMP(a.kind, b.kind);
  if (a.kind == TypeShapeDslInputDomain::Kind::Value) return cmp3(a.value, b.value);
  if (a.kind == TypeShapeDslInputDomain::Kind::Flag) return cmp3(a.flag, b.flag);
  return 0;
}

// Payloads are written under the same kind conditions that operator== uses. Hashing an inactive
// field would let two equal domains hash differently.
void hash_domain(Hasher &h, const TypeShapeDslInputDomain &d) {
  h.write_u64(static_cast<uint64_t>(d.kind));
  if (d.kind == TypeShapeDslInputDomain::Kind::Value) h.write_u64(static_cast<uint64_t>(d.value));
  if (d.kind == TypeShapeDslInputDomain::Kind::Flag) h.write(d.flag);
}

int validated_compare(const StructurallyValidatedTypeShapeDslFunction &a,
                      const StructurallyValidatedTypeShapeDslFunction &b) {
  // The definition is ordered by its node's address, so the order is consistent within one process
  // but can differ between runs. Don't let output that must be reproducible depend on it.
  TORVANE_CMP(reinterpret_cast<uintptr_t>(a.parsed.definition.get()),
              reinterpret_cast<uintptr_t>(b.parsed.definition.get()));
  // Helper calls are compared over the common prefix first and by count afterwards, which keeps
  // the loop in bounds for both lists. A list [x] therefore sorts before [x, y], while the first
  // differing call decides before any length does.
  size_t n = std::min(a.helper_calls.size(), b.helper_calls.size());
  for (size_t i = 0; i < n; ++i) {
    TORVANE_CMP(a.helper_calls[i].callee_range.start, b.helper_calls[i].callee_range.start);
    TORVANE_CMP(a.helper_calls[i].callee_range.end, b.helper_calls[i].callee_range.end);
    TORVANE_CMP(a.helper_calls[i].argument_slots, b.helper_calls[i].argument_slots);
  }
  TORVANE_CMP(a.helper_calls.size(), b.helper_calls.size());
  return cmp3(a.slot_count, b.slot_count);
}

void validated_hash(Hasher &h, const StructurallyValidatedTypeShapeDslFunction &v) {
  h.write_u64(reinterpret_cast<uintptr_t>(v.parsed.definition.get()));
  // The count goes in ahead of the elements, so the hash input marks where the helper calls end
  // and the slot count begins. The address written before it ties the hash to this process, just
  // as in validated_compare.
  h.write_u64(v.helper_calls.size());
  for (const auto &c : v.helper_calls) {
    h.write_u64(c.callee_range.start);
    h.write_u64(c.callee_range.end);
    h.write(c.argument_slots);
  }
  h.write_u64(v.slot_count);
}

// Equality goes field by field with a shortcut for a shared definition object; separate definition
// objects can still be equal through validated_equal. It must return true exactly when
// node_compare returns 0.
bool node_equal(const ResolvedTypeShapeDslNode &a, const ResolvedTypeShapeDslNode &b) {
  if (!arc_value_equal(a.id, b.id)) return false;
  if (!same(a.definition, b.definition) && !validated_equal(*a.definition, *b.definition)) {
    return false;
  }
  if (a.parameter_domains != b.parameter_domains || a.result_domain != b.result_domain) {
    return false;
  }
  return a.helper_targets == b.helper_targets;
}

int node_compare(const ResolvedTypeShapeDslNode &a, const ResolvedTypeShapeDslNode &b) {
  // Both `id` and `definition` are dereferenced without a test here and in node_hash, so a node
  // has to carry both before it is ordered or hashed.
  TORVANE_CMP(*a.id, *b.id);
  if (int c = validated_compare(*a.definition, *b.definition)) return c;
  size_t n = std::min(a.parameter_domains.size(), b.parameter_domains.size());
  for (size_t i = 0; i < n; ++i) {
    if (int c = compare_domain(a.parameter_domains[i], b.parameter_domains[i])) return c;
  }
  TORVANE_CMP(a.parameter_domains.size(), b.parameter_domains.size());
  TORVANE_CMP(a.result_domain, b.result_domain);
  // Helper targets are compared as plain numbers, with no lookup of the nodes they refer to. Two
  // programs holding the same nodes in a different order are thus different programs.
  return cmp3(a.helper_targets, b.helper_targets);
}

void node_hash(Hasher &h, const ResolvedTypeShapeDslNode &n) {
  h.write(*n.id);
  validated_hash(h, *n.definition);
  h.write_u64(n.parameter_domains.size());
  for (const auto &d : n.parameter_domains) hash_domain(h, d);
  h.write_u64(static_cast<uint64_t>(n.result_domain));
  h.write(n.helper_targets);
}

} // namespace

bool validated_equal(const StructurallyValidatedTypeShapeDslFunction &a,
                     const StructurallyValidatedTypeShapeDslFunction &b) {
  if (&a == &b) return true;
  if (a.parsed.definition.get() != b.parsed.definition.get()) return false;
  // The sizes must match before the loop runs, since it indexes both lists with the bound of `a`
  // alone.
  if (a.helper_calls.size() != b.helper_calls.size() || a.slot_count != b.slot_count) return false;
  for (size_t i = 0; i < a.helper_calls.size(); ++i) {
    if (!(a.helper_calls[i].callee_range == b.helper_calls[i].callee_range) ||
        a.helper_calls[i].argument_slots != b.helper_calls[i].argument_slots) {
      return false;
    }
  }
  return true;
}

bool operator==(const ResolvedTypeShapeDslFunction &a, const ResolvedTypeShapeDslFunction &b) {
  // A shared program settles the answer without visiting any node. Past this point both programs
  // are dereferenced, so neither may be null.
  if (same(a.program, b.program)) return true;
  const auto &x = *a.program;
  const auto &y = *b.program;
  if (x.nodes.size() != y.nodes.size()) return false;
  for (size_t i = 0; i < x.nodes.size(); ++i) {
    if (!node_equal(x.nodes[i], y.nodes[i])) return false;
  }
  return x.edge_count == y.edge_count && x.max_depth == y.max_depth;
}

// Orders programs node by node, then by node count, edge count and depth. Unlike operator== it has
// no shortcut for a shared program, so comparing a function with itself walks every node.
int compare(const ResolvedTypeShapeDslFunction &a, const ResolvedTypeShapeDslFunction &b) {
  const auto &x = *a.program;
  const auto &y = *b.program;
  size_t n = std::min(x.nodes.size(), y.nodes.size());
  for (size_t i = 0; i < n; ++i) {
    if (int c = node_compare(x.nodes[i], y.nodes[i])) return c;
  }
  TORVANE_CMP(x.nodes.size(), y.nodes.size());
  TORVANE_CMP(x.edge_count, y.edge_count);
  return cmp3(x.max_depth, y.max_depth);
}

void hash_into(Hasher &h, const ResolvedTypeShapeDslFunction &f) {
  h.write_u64(f.program->nodes.size());
  for (const auto &n : f.program->nodes) node_hash(h, n);
  h.write_u64(f.program->edge_count);
  h.write_u64(f.program->max_depth);
}

namespace {

void debug_domain(std::string &out, const TypeShapeDslInputDomain &d) {
  switch (d.kind) {
  case TypeShapeDslInputDomain::Kind::Value:
    out += fmt::format("Value({})", debug_name(d.value));
    return;
  case TypeShapeDslInputDomain::Kind::OptionalInt:
    out += "OptionalInt";
    return;
  case TypeShapeDslInputDomain::Kind::Flag:
    out += "Flag(";
    debug_fmt(out, d.flag);
    out += ")";
    return;
  case TypeShapeDslInputDomain::Kind::NamedInts:
    out += "NamedInts";
    return;
  }
  TORVANE_UNREACHABLE("bad shape input domain");
}

void debug_validated(std::string &out, const StructurallyValidatedTypeShapeDslFunction &v) {
  out += "StructurallyValidatedTypeShapeDslFunction { parsed: ParsedTypeShapeDslFunction { name: ";
  debug_quoted(out, v.parsed.name.view());
  out += " }, helper_calls: [";
  for (size_t i = 0; i < v.helper_calls.size(); ++i) {
    const TypeShapeDslHelperCall &c = v.helper_calls[i];
    // Doubled braces print as single ones, and the separator is empty for the first call only. A
    // call with callee range 10 to 14 and slots 0 and 2 prints as `TypeShapeDslHelperCall {
    // callee: 10..14, arguments: [0, 2] }`.
    out +=
        fmt::format("{}TypeShapeDslHelperCall {{ callee: {}..{}, arguments: [{}] }}", i ? ", " : "",
                    c.callee_range.start, c.callee_range.end, fmt::join(c.argument_slots, ", "));
  }
  out += fmt::format("], slot_count: {} }}", v.slot_count);
}

} // namespace

void debug_fmt(std::string &out, const ResolvedTypeShapeDslFunction &f) {
  out += "ResolvedTypeShapeDslFunction { program: ResolvedTypeShapeDslProgram { nodes: [";
  for (size_t i = 0; i < f.program->nodes.size(); ++i) {
    if (i) out += ", ";
    const auto &n = f.program->nodes[i];
    out += "ResolvedTypeShapeDslNode { id: ";
    debug_fmt(out, *n.id);
    out += ", definition: ";
    debug_validated(out, *n.definition);
    out += ", parameter_domains: [";
    for (size_t j = 0; j < n.parameter_domains.size(); ++j) {
      if (j) out += ", ";
      debug_domain(out, n.parameter_domains[j]);
    }
    out += "], result_domain: ";
    out += debug_name(n.result_domain);
    out += ", helper_targets: [";
    for (size_t j = 0; j < n.helper_targets.size(); ++j) {
      out += fmt::format("{}ResolvedTypeShapeDslNodeId({})", j ? ", " : "", n.helper_targets[j]);
    }
    out += "] }";
  }
  out += fmt::format("], edge_count: {}, max_depth: {} }} }}", f.program->edge_count,
                     f.program->max_depth);
}

bool resolved_equal(const Arc<ResolvedTypeShapeDslFunction> &a,
                    const Arc<ResolvedTypeShapeDslFunction> &b) {
  // The null tests come before the dereference, so one null and one set pointer compare as
  // different instead of crashing.
  return same(a, b) || (a && b && *a == *b);
}

// Type lambdas.

namespace {

// Everything here but `depth` is constant, so two parameters made for the same depth are built
// identically, whatever the lambda's own parameter was called. The origin kind is the mark by
// which normalize_body recognizes them later.
Quantified normalization_parameter(uint32_t depth) {
  QuantifiedIdentity id{
      ModuleName::from_str("__torvane_map_int_tuples_normalization__"),
      AnchorIndex{TextRange{0, 0}, depth},
      QuantifiedOrigin::of(QuantifiedOrigin::Kind::NormalizedMapIntTuplesParameter)};
  Quantified q(std::move(id), Name("__map_lambda__"), QuantifiedKind::TypeVar);
  q.variance = PreInferenceVariance::Invariant;
  return q;
}

} // namespace

// Works in two passes whose order matters. Normalization parameters already in the body first move
// one depth up, and only then does `parameter` become depth 0. With the passes swapped, the fresh
// depth 0 would be shifted to 1 as well. For example, a body holding depth 0 from an enclosing
// lambda and its own parameter ends up with 1 and 0, so the two stay distinct.
Type TypeLambda::normalize_body(const Quantified &parameter, const Type &body) {
  Type t = transform(body, [](Type &n) {
    if (!n.is(TypeKind::Quantified)) return;
    const Quantified &q = n.get<TypeKind::Quantified>();
    if (q.identity.origin.kind != QuantifiedOrigin::Kind::NormalizedMapIntTuplesParameter) return;
    // `q` refers into `n`, so its index has to be read before the assignment replaces `n`; here
    // the right-hand side is evaluated first.
    n = normalization_parameter(q.identity.anchor.index + 1).to_type();
  });
  Type depth0 = normalization_parameter(0).to_type();
  return transform(std::move(t), [&](Type &n) {
    if (n.is(TypeKind::Quantified) && n.get<TypeKind::Quantified>() == parameter) n = depth0;
  });
}

TypeLambda TypeLambda::make(Quantified parameter, Type body) {
  // The normalized form is computed before the next line moves `parameter` and `body` away.
  Type normalized = normalize_body(parameter, body);
  return TypeLambda{std::move(parameter), std::move(body), std::move(normalized)};
}

void MapIntTuples::subst_parts_mut(std::vector<const Quantified *> &bound,
                                   FunctionRef<void(Type &, std::vector<const Quantified *> &)> f) {
  // The default and restriction types are visited before the parameter joins `bound`, because the
  // parameter is in scope in the lambda body only.
  if (mapper.parameter.default_ty) f(*mapper.parameter.default_ty, bound);
  for (auto &t : mapper.parameter.restriction.types_mut()) f(t, bound);
  size_t before = bound.size();
  // `bound` holds a pointer to the parameter stored in this mapping, so `f` must not keep it
  // beyond the mapping's lifetime.
  bound.push_back(&mapper.parameter);
  f(mapper.body, bound);
  // Cutting back to the saved length, rather than popping one entry, also drops anything `f` left
  // behind. The source is then visited outside the lambda's scope.
  bound.resize(before);
  // Equality, ordering and hash read `normalized_body` and not `body`, so it must be rebuilt after
  // `f` has changed the body. Skipping this would leave the mapping comparing by its old contents.
  mapper.normalized_body = TypeLambda::normalize_body(mapper.parameter, mapper.body);
  f(source, bound);
  // `mapped_member` has meaning only for a parameter pattern. Equality, ordering, hashing and the
  // other walks apply the same condition, so a forward mapping's member is neither visited nor
  // compared.
  if (interpretation == Interpretation::ParameterPattern) f(mapped_member, bound);
}

// Passes on `body` but not `normalized_body`, which is derived from it; visiting both would report
// the same content twice.
void MapIntTuples::recurse(FunctionRef<void(const Type &)> f) const {
  mapper.parameter.recurse(f);
  f(mapper.body);
  f(source);
  if (interpretation == Interpretation::ParameterPattern) f(mapped_member);
}

void MapIntTuples::recurse_mut(FunctionRef<void(Type &)> f) {
  mapper.parameter.recurse_mut(f);
  f(mapper.body);
  // The rebuild follows the visits to both the parameter and the body, since normalize_body
  // searches the current body for the current parameter. For nested mappings it also renumbers an
  // outer parameter that has just been rewritten to depth 0 inside this body.
  mapper.normalized_body = TypeLambda::normalize_body(mapper.parameter, mapper.body);
  f(source);
  if (interpretation == Interpretation::ParameterPattern) f(mapped_member);
}

namespace {

// The parameter's default type takes no part, nor does its name, so lambda_compare and the
// mapping's hash must leave them out as well.
bool lambda_equal(const TypeLambda &a, const TypeLambda &b) {
  return a.parameter.kind == b.parameter.kind &&
         a.parameter.restriction == b.parameter.restriction &&
         a.normalized_body == b.normalized_body;
}

int lambda_compare(const TypeLambda &a, const TypeLambda &b) {
  TORVANE_CMP(a.parameter.kind, b.parameter.kind);
  TORVANE_CMP(a.parameter.restriction, b.parameter.restriction);
  return cmp3(a.normalized_body, b.normalized_body);
}

} // namespace

bool operator==(const MapIntTuples &a, const MapIntTuples &b) {
  return lambda_equal(a.mapper, b.mapper) && a.source == b.source &&
         a.interpretation == b.interpretation &&
         (a.interpretation != MapIntTuples::Interpretation::ParameterPattern ||
          a.mapped_member == b.mapped_member);
}

int compare(const MapIntTuples &a, const MapIntTuples &b) {
  if (int c = lambda_compare(a.mapper, b.mapper)) return c;
  TORVANE_CMP(a.source, b.source);
  TORVANE_CMP(a.interpretation, b.interpretation);
  if (a.interpretation == MapIntTuples::Interpretation::ParameterPattern) {
    return cmp3(a.mapped_member, b.mapped_member);
  }
  return 0;
}

void hash_into(Hasher &h, const MapIntTuples &m) {
  h.write_u64(static_cast<uint64_t>(m.mapper.parameter.kind));
  h.write(m.mapper.parameter.restriction);
  h.write(m.mapper.normalized_body);
  h.write(m.source);
  h.write_u64(static_cast<uint64_t>(m.interpretation));
  if (m.interpretation == MapIntTuples::Interpretation::ParameterPattern) {
    h.write(m.mapped_member);
  }
}

void debug_fmt(std::string &out, const MapIntTuples &m) {
  out += "MapIntTuples { mapper: TypeLambda { parameter: ";
  debug_fmt(out, m.mapper.parameter);
  out += ", body: ";
  // Prints the body as written rather than the normalized one, so two mappings that compare equal
  // can still print differently. Debug text is therefore no substitute for operator==.
  debug_fmt(out, m.mapper.body);
  out += " }, source: ";
  debug_fmt(out, m.source);
  out += ", interpretation: ";
  if (m.interpretation == MapIntTuples::Interpretation::Forward) {
    out += "Forward";
  } else {
    out += "ParameterPattern { mapped_member: ";
    debug_fmt(out, m.mapped_member);
    out += " }";
  }
  out += " }";
}

bool operator==(const TypeLevelDslFunction &a, const TypeLevelDslFunction &b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case TypeLevelDslFunction::Kind::IndexShape:
    return true;
  case TypeLevelDslFunction::Kind::UserDefined:
    // This goes through resolved_equal, which copes with a null pointer, whereas ordering, hashing
    // and printing dereference `resolved_` and need it set.
    return resolved_equal(a.resolved_, b.resolved_);
  case TypeLevelDslFunction::Kind::MapIntTuples:
    return *a.map_ == *b.map_;
  }
  TORVANE_UNREACHABLE("bad dsl function");
}

int compare(const TypeLevelDslFunction &a, const TypeLevelDslFunction &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  switch (a.kind_) {
  case TypeLevelDslFunction::Kind::IndexShape:
    return 0;
  case TypeLevelDslFunction::Kind::UserDefined:
    return cmp3(*a.resolved_, *b.resolved_);
  case TypeLevelDslFunction::Kind::MapIntTuples:
    return cmp3(*a.map_, *b.map_);
  }
  TORVANE_UNREACHABLE("bad dsl function");
}

void hash_into(Hasher &h, const TypeLevelDslFunction &f) {
  h.write_u64(static_cast<uint64_t>(f.kind_));
  switch (f.kind_) {
  case TypeLevelDslFunction::Kind::IndexShape:
    return;
  case TypeLevelDslFunction::Kind::UserDefined:
    h.write(*f.resolved_);
    return;
  case TypeLevelDslFunction::Kind::MapIntTuples:
    h.write(*f.map_);
    return;
  }
}

void debug_fmt(std::string &out, const TypeLevelDslFunction &f) {
  switch (f.kind_) {
  case TypeLevelDslFunction::Kind::IndexShape:
    out += "IndexShape";
    return;
  case TypeLevelDslFunction::Kind::UserDefined:
    out += "UserDefined(";
    debug_fmt(out, *f.resolved_);
    out += ")";
    return;
  case TypeLevelDslFunction::Kind::MapIntTuples:
    out += "MapIntTuples(";
    debug_fmt(out, *f.map_);
    out += ")";
    return;
  }
}

TypeLevelDslCall TypeLevelDslCall::user_defined(Arc<ResolvedTypeShapeDslFunction> f,
                                                std::vector<Type> a) {
  // The test for an empty program comes first because the argument count is read from node 0, the
  // node that stands for the called function itself. If that node has two parameter domains,
  // exactly two arguments are accepted. function_name and result_domain index node 0 without a
  // test of their own and rely on it being there.
  TORVANE_CHECK(!f->program->nodes.empty() &&
                    a.size() == f->program->nodes[0].parameter_domains.size(),
                "type-level DSL arguments must align with the resolved function");
  return TypeLevelDslCall(TypeLevelDslFunction::user_defined(std::move(f)), std::move(a));
}

std::string TypeLevelDslCall::function_name() const {
  switch (function.kind()) {
  case TypeLevelDslFunction::Kind::IndexShape:
    return "index_shape";
  case TypeLevelDslFunction::Kind::UserDefined:
    return std::string(function.resolved()->program->nodes[0].definition->parsed.name.view());
  case TypeLevelDslFunction::Kind::MapIntTuples:
    return "MapIntTuples";
  }
  TORVANE_UNREACHABLE("bad dsl function");
}

std::optional<TypeShapeDslDomain> TypeLevelDslCall::result_domain() const {
  switch (function.kind()) {
  case TypeLevelDslFunction::Kind::IndexShape:
    return TypeShapeDslDomain::IntTuple;
  case TypeLevelDslFunction::Kind::UserDefined:
    return function.resolved()->program->nodes[0].result_domain;
  case TypeLevelDslFunction::Kind::MapIntTuples:
    // A mapping over tuples of shapes gives a tuple of shapes; its finer rules come with the
    // tensor-shape mappings.
    return TypeShapeDslDomain::IntTuples;
  }
  TORVANE_UNREACHABLE("bad dsl function");
}

// Callable on an rvalue only, since the function and arguments are moved into the new type and the
// call is not to be used afterwards.
Type TypeLevelDslCall::to_type() && {
  return Type::make<TypeKind::TypeLevelDslCall>(std::move(*this));
}

void TypeLevelDslCall::recurse(FunctionRef<void(const Type &)> f) const {
  // Only a mapping passes on types of its own; for the other two kinds the arguments are all there
  // is to visit. recurse_mut keeps the same order.
  if (function.kind() == TypeLevelDslFunction::Kind::MapIntTuples) function.map().recurse(f);
  for (const auto &a : args) f(a);
}

void TypeLevelDslCall::recurse_mut(FunctionRef<void(Type &)> f) {
  if (function.kind() == TypeLevelDslFunction::Kind::MapIntTuples)
    function.map_mut().recurse_mut(f);
  for (auto &a : args) f(a);
}

int compare(const TypeLevelDslCall &a, const TypeLevelDslCall &b) {
  TORVANE_CMP(a.function, b.function);
  return cmp3(a.args, b.args);
}

void hash_into(Hasher &h, const TypeLevelDslCall &c) {
  h.write(c.function);
  h.write(c.args);
}

void debug_fmt(std::string &out, const TypeLevelDslCall &c) {
  DebugStruct(out, "TypeLevelDslCall").field("function", c.function).field("args", c.args).finish();
}

// Shape functions.

bool shape_dsl_function_equal(const Arc<ShapeDslFunction> &a, const Arc<ShapeDslFunction> &b) {
  if (same(a, b)) return true;
  if (!a || !b) return false;
  // Two wrapper objects around one definition record are equal, while separate records with the
  // same name are not. shape_dsl_function_identity returns that record's address, so it can serve
  // as a key that agrees with this test.
  return same(a->inner, b->inner);
}

const void *shape_dsl_function_identity(const Arc<ShapeDslFunction> &f) {
  return f ? static_cast<const void *>(f->inner.get()) : nullptr;
}

bool shape_transform_equal(const Arc<ShapeTransform> &a, const Arc<ShapeTransform> &b) {
  if (same(a, b)) return true;
  if (!a || !b) return false;
  // The closure is left out on purpose of identity: transforms that differ only in `fn_closure`
  // are equal and share one identity pointer.
  return shape_dsl_function_equal(a->dsl_fn, b->dsl_fn);
}

const void *shape_transform_identity(const Arc<ShapeTransform> &t) {
  return t ? shape_dsl_function_identity(t->dsl_fn) : nullptr;
}

Type type_level_dsl_gradual_result(const TypeLevelDslCall &call) {
  // A missing domain is treated as IntTuples, the same domain that result_domain gives for a
  // mapping. That case yields a tuple of any length whose elements are gradual shapes.
  switch (call.result_domain().value_or(TypeShapeDslDomain::IntTuples)) {
  case TypeShapeDslDomain::Int:
    return gradual_int_dimension_type();
  case TypeShapeDslDomain::IntTuple:
    return IntTuple::gradual().to_type();
  case TypeShapeDslDomain::IntTuples:
    return unbounded_tuple(IntTuple::gradual().to_type());
  }
  TORVANE_UNREACHABLE("bad shape domain");
}

// The default evaluator, until the shape languages install theirs.

namespace {

std::variant<Type, ShapeError> default_evaluate(const TypeLevelDslCall &call) {
  return ShapeError::unsupported(
      fmt::format("type-level DSL call `{}` cannot be evaluated", call.function_name()));
}

void default_normalize(Type &, TypeShapeDslDomain) {}

// Null means that no evaluator has been installed, in which case the getter returns its built-in
// default.
std::atomic<const TypeLevelDslEvaluator *> g_evaluator{nullptr};

} // namespace

void set_type_level_dsl_evaluator(const TypeLevelDslEvaluator &e) {
  // Stores a copy, so the caller's object may go away after the call. Earlier copies are not freed
  // here, which keeps references already handed out by the getter valid. The release store pairs
  // with the getter's acquire load, so a thread that sees the new pointer also sees its filled-in
  // function pointers.
  g_evaluator.store(new TypeLevelDslEvaluator(e), std::memory_order_release);
}

const TypeLevelDslEvaluator &type_level_dsl_evaluator() {
  // A function-local static is initialized once even when several threads arrive together, and it
  // exists before the first reference to it is returned.
  static const TypeLevelDslEvaluator kDefault{default_evaluate, type_level_dsl_gradual_result,
                                              default_normalize};
  const TypeLevelDslEvaluator *e = g_evaluator.load(std::memory_order_acquire);
  return e ? *e : kDefault;
}

TypeShapeDslCallTable::TypeShapeDslCallTable(std::vector<TypeShapeDslCallTarget> targets)
    : targets_(std::move(targets)) {
  auto key = [](const TypeShapeDslCallTarget &t) {
    return std::make_pair(t.range.start, t.range.end);
  };
  // find searches by this same start-then-end order, so the two must change together. Sorting also
  // puts duplicates side by side, which lets the check below compare neighbours only: ranges
  // (5,9), (0,20), (5,9) become (0,20), (5,9), (5,9) and fail at index 2.
  std::sort(targets_.begin(), targets_.end(),
            [&](const TypeShapeDslCallTarget &x, const TypeShapeDslCallTarget &y) {
              return key(x) < key(y);
            });
  for (size_t i = 1; i < targets_.size(); ++i) {
    TORVANE_CHECK(key(targets_[i - 1]) != key(targets_[i]),
                  "validated type-level DSL call metadata ranges must be unique");
  }
}

StructurallyValidatedTypeShapeDslFunction::StructurallyValidatedTypeShapeDslFunction(
    ParsedTypeShapeDslFunction p, std::vector<TypeShapeDslHelperCall> calls, size_t slots,
    TypeShapeDslCallTable table, std::vector<py::TextRange> dimension_ops)
    : parsed(std::move(p)), helper_calls(std::move(calls)), slot_count(slots),
      call_table(std::move(table)), dimension_ops_(std::move(dimension_ops)) {
  auto key = [](py::TextRange r) { return std::make_pair(r.start, r.end); };
  // Sorting comes first because std::unique removes only adjacent duplicates and
  // is_dimension_arithmetic needs sorted data. Repeats are dropped here, not rejected as in the
  // call table: (8,12), (0,5), (8,12) becomes (0,5), (8,12).
  std::sort(dimension_ops_.begin(), dimension_ops_.end(),
            [&](py::TextRange x, py::TextRange y) { return key(x) < key(y); });
  dimension_ops_.erase(
      std::unique(dimension_ops_.begin(), dimension_ops_.end(),
                  [&](py::TextRange x, py::TextRange y) { return key(x) == key(y); }),
      dimension_ops_.end());
}

bool StructurallyValidatedTypeShapeDslFunction::is_dimension_arithmetic(py::TextRange range) const {
  // Uses the constructor's ordering and matches whole ranges only. With (0,5) and (8,12) stored,
  // asking for (8,11) gives false although it lies inside a stored range.
  return std::binary_search(
      dimension_ops_.begin(), dimension_ops_.end(), range, [](py::TextRange x, py::TextRange y) {
        return std::make_pair(x.start, x.end) < std::make_pair(y.start, y.end);
      });
}

const TypeShapeDslCallTarget *TypeShapeDslCallTable::find(py::TextRange range) const {
  const auto want = std::make_pair(range.start, range.end);
  // lower_bound gives the first entry not below the wanted range, which need not be a match, so
  // the ends must be compared afterwards. With (0,20) and (5,9) stored, a search for (5,8) lands
  // on (5,9) and returns null.
  auto it = std::lower_bound(targets_.begin(), targets_.end(), want,
                             [](const TypeShapeDslCallTarget &t, const auto &k) {
                               return std::make_pair(t.range.start, t.range.end) < k;
                             });
  if (it == targets_.end() || std::make_pair(it->range.start, it->range.end) != want) {
    return nullptr;
  }
  // The pointer leads into the table's own storage, so it is valid only as long as the table is
  // alive and unchanged.
  return &*it;
}

} // namespace torvane
