// The variable store: creation of variables, the union-find primitives and the queries.
//
// A `Var` is inserted once and its node lives as long as the solver. Lookups always go through
// the root of the variable's set (path compression keeps chains short); merging by rank keeps
// the trees shallow, and the merged set always keeps the state of the second argument's root,
// whichever node ends up as the root, so callers decide which state survives by argument order.

#include "lib/solver/solver.h"

#include "lib/solver/answers_queries.h"
#include "lib/solver/shapes/shape_hooks.h"
#include "lib/solver/shared_protocol_answers.h"
#include "types/stdlib.h"
#include "types/summary.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane {

namespace {

// Creates solver variables, merges them into sets and answers questions about them through each
// set's root. A number drawn from a factory becomes a node through insert_fresh, and a later
// question on any member of a set is answered from the root's state. Solver methods take the
// store's mutex themselves, while Variables methods rely on the caller holding it. Results of
// finished assignability checks go through separate caches, and protocol pairs may also pass
// through the thread's shared table. A missing or zero variable is fatal, since no sensible answer
// could follow.
[[noreturn]] void leaked_var() {
  TORVANE_FATAL("Internal error: a variable has leaked from one module to another.");
}

[[noreturn, gnu::noinline, gnu::cold]] void zero_var() {
  TORVANE_FATAL("Internal error: unexpected Var::ZERO, which is a dummy value.");
}

// Inlined into every lookup; the failure stays out of line.
inline void check_not_zero(Var v) {
  // Tested before the lookup, so the dummy gets its own message instead of being reported as a
  // leaked variable.
  if (v == kVarZero) [[unlikely]]
    zero_var();
}

} // namespace

std::string_view debug_name(Variable::Kind k) {
  switch (k) {
  case Variable::Kind::PartialContained:
    return "PartialContained";
  case Variable::Kind::PartialQuantified:
    return "PartialQuantified";
  case Variable::Kind::Quantified:
    return "Quantified";
  case Variable::Kind::Recursive:
    return "Recursive";
  case Variable::Kind::Unwrap:
    return "Unwrap";
  case Variable::Kind::Answer:
    return "Answer";
  }
  TORVANE_UNREACHABLE("bad variable kind");
}

// Appends to out. An unbounded Quantified variable for T, for example, gives "Quantified(T)
// lower=[] upper=[]".
void debug_fmt(std::string &out, const Variable &v) {
  out += debug_name(v.kind());
  switch (v.kind()) {
  case Variable::Kind::PartialContained:
    out += fmt::format("({}..{})", v.range().start, v.range().end);
    return;
  case Variable::Kind::PartialQuantified:
    out += fmt::format("({})", v.quantified_param().name.view());
    return;
  case Variable::Kind::Quantified:
  case Variable::Kind::Unwrap: {
    if (v.param()) out += fmt::format("({})", v.param()->name.view());
    auto side = [&](const char *label, const std::vector<Type> &ts) {
      out += fmt::format(" {}=[", label);
      for (size_t i = 0; i < ts.size(); ++i) {
        if (i) out += ", ";
        debug_fmt(out, ts[i]);
      }
      out += "]";
    };
    side("lower", v.bounds().lower);
    side("upper", v.bounds().upper);
    return;
  }
  case Variable::Kind::Recursive:
    return;
  case Variable::Kind::Answer:
    out += "(";
    debug_fmt(out, v.answer());
    out += ")";
    return;
  }
}

// Reports the variables as they are written in the stored types, not their roots, and may report
// one several times, for instance when it occurs in two bounds. A caller that walks further must
// remember what it has seen, as reachable_vars does.
void Variable::visit_vars(FunctionRef<void(Var)> f) const {
  auto of_type = [&](const Type &t) {
    for (Var v : collect_all_vars(t)) f(v);
  };
  switch (kind_) {
  case Kind::PartialContained:
  case Kind::Recursive:
    return;
  case Kind::PartialQuantified:
    quantified_->recurse(of_type);
    return;
  case Kind::Quantified:
    quantified_->recurse(of_type);
    for (const auto &t : bounds_.lower) of_type(t);
    for (const auto &t : bounds_.upper) of_type(t);
    return;
  case Kind::Unwrap:
    for (const auto &t : bounds_.lower) of_type(t);
    for (const auto &t : bounds_.upper) of_type(t);
    return;
  case Kind::Answer:
    of_type(answer_);
    return;
  }
}

// --- Variables ------------------------------------------------------------------------------

void Variables::insert_fresh(Var v, Variable &&variable) {
  check_not_zero(v);
  auto old = nodes_.insert(v, VariableNode::root(std::move(variable)));
  // A second insertion would replace the state behind types that already hold this number, so it
  // stops the run.
  TORVANE_CHECK(!old.has_value(), "solver variable @{} inserted twice", v.id.get());
}

const VariableNode &Variables::get_node(Var v) const {
  check_not_zero(v);
  const VariableNode *n = nodes_.get(v);
  if (!n) leaked_var();
  return *n;
}

VariableNode &Variables::get_node_mut(Var v) {
  check_not_zero(v);
  VariableNode *n = nodes_.get_mut(v);
  if (!n) leaked_var();
  return *n;
}

// Two passes: the first finds the root, the second relinks the path. With 1 -> 2 -> 3, a call on 1
// links 1 straight to 3 and leaves 2, which already points there. Because a lookup may write, even
// plain queries need the store's exclusive lock.
Var Variables::get_root(Var v) {
  Var root = v;
  for (;;) {
    const VariableNode &n = get_node(root);
    if (n.is_root()) break;
    root = n.link_target();
  }
  // Path compression: every node on the way now links straight to the root.
  while (v != root) {
    VariableNode &n = get_node_mut(v);
    // Read before the node is overwritten, or the rest of the old path would be lost.
    Var next = n.link_target();
    if (next != root) n = VariableNode::link(root);
    v = next;
  }
  return root;
}

// The reference points into the store: use it under the lock, and do not keep it across a merge or
// an update.
const Variable &Variables::root_variable(Var v) {
  // Most variables are their own root: one lookup then.
  if (const VariableNode &own = get_node(v); own.is_root()) return own.variable();
  const VariableNode &n = get_node(get_root(v));
  if (!n.is_root()) TORVANE_UNREACHABLE("a root node without a variable");
  return n.variable();
}

Variable &Variables::root_variable_mut(Var v) {
  if (VariableNode &own = get_node_mut(v); own.is_root()) return own.variable_mut();
  VariableNode &n = get_node_mut(get_root(v));
  if (!n.is_root()) TORVANE_UNREACHABLE("a root node without a variable");
  return n.variable_mut();
}

// The state of a's root is dropped, so a caller that needs its bounds must carry them over itself.
void Variables::unify(Var a, Var b) {
  Var ra = get_root(a);
  Var rb = get_root(b);
  // Needed for correctness, not just speed: past this point a single node would have its state
  // taken and be linked to itself.
  if (ra == rb) return;
  // Lookups move no node, so both references stay good.
  VariableNode &na = get_node_mut(ra);
  VariableNode &nb = get_node_mut(rb);
  const uint32_t rank_a = na.rank();
  const uint32_t rank_b = nb.rank();
  // The merged set keeps b's state whichever root survives.
  std::unique_ptr<Variable> kept = nb.take_variable();
  // The lower rank goes under the higher, which adds no depth. With ranks 1 and 0, b's root links
  // to a's root and hands over its state; with 0 and 0, a's root goes under b's, whose rank
  // becomes 1.
  if (rank_a > rank_b) {
    nb = VariableNode::link(ra);
    na.set_variable(std::move(kept));
  } else {
    na = VariableNode::link(rb);
    nb.set_variable(std::move(kept));
    if (rank_a == rank_b) nb.set_rank(rank_b + 1);
  }
}

// Changes the state seen by every member of v's set; links and rank stay as they are.
void Variables::update(Var v, Variable variable) { root_variable_mut(v) = std::move(variable); }

std::optional<Recurser::Guard> Variables::recurse(Var v, Recurser &recurser) {
  // Entered by root, so two merged variables count as the same one and a cycle that passes through
  // both is still noticed.
  return recurser.enter(get_root(v));
}

// Writes v's own node, not its root's, which lets restore_vars undo a link. Restoring relies on
// this running for all saved variables before any update, since update follows the links.
void Variables::replace_node(Var v, VariableNode node) { get_node_mut(v) = std::move(node); }

// The IntVar comes second in the returned pair, so passing the pair to unify in that order keeps
// the IntVar's state. Gives none when either side has no parameter or the kinds are not one IntVar
// and one TypeVar.
std::optional<std::pair<Var, Var>> intvar_typevar_unify_order(Var a, const Variable &va, Var b,
                                                              const Variable &vb) {
  auto kind_of = [](const Variable &x) -> std::optional<QuantifiedKind> {
    if (const Quantified *q = x.param()) return q->kind;
    return std::nullopt;
  };
  auto ka = kind_of(va);
  auto kb = kind_of(vb);
  if (!ka || !kb) return std::nullopt;
  if (*ka == QuantifiedKind::IntVar && *kb == QuantifiedKind::TypeVar) return std::pair(b, a);
  if (*ka == QuantifiedKind::TypeVar && *kb == QuantifiedKind::IntVar) return std::pair(a, b);
  return std::nullopt;
}

Type normalize_answer_for_kind(QuantifiedKind kind, Type t) {
  if (kind != QuantifiedKind::IntVar) return t;
  if (auto s = shape::type_as_intvar_solution(t)) return std::move(*s);
  // An answer that cannot be read as an IntVar solution falls back to the gradual Int, so an
  // IntVar is not left with an unrelated type.
  return Int::gradual().to_type();
}

// --- Solver ---------------------------------------------------------------------------------

Solver::Solver(SolverSettings settings) : settings_(settings) {}

Solver::~Solver() = default;

// The returned variables run parallel to params: vars[i] stands for params[i]. A Quantified in t
// that is not among params is left in place.
std::pair<std::vector<Var>, Type> Solver::fresh_quantified(std::span<const Quantified> params,
                                                           Type t, UniqueFactory &uniques) {
  if (params.empty()) return {{}, std::move(t)};
  std::vector<Var> vars = fresh_quantified_vars(params, uniques);
  subst_mut_fn(t, [&](const Quantified &q) -> std::optional<Type> {
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i] == q) return Type::var(vars[i]);
    }
    return std::nullopt;
  });
  return {std::move(vars), std::move(t)};
}

std::vector<Var> Solver::fresh_quantified_vars(std::span<const Quantified> params,
                                               UniqueFactory &uniques) {
  std::vector<Var> vars;
  vars.reserve(params.size());
  // Numbers are drawn in parameter order before the lock is taken; all the nodes then go in under
  // a single lock.
  for (size_t i = 0; i < params.size(); ++i) vars.push_back(Var{uniques.fresh()});
  auto guard = variables_.lock();
  for (size_t i = 0; i < params.size(); ++i) {
    guard->insert_fresh(vars[i], Variable::quantified(params[i]));
  }
  return vars;
}

// Only t itself is rewritten. A copy's bounds are taken over as they stand, so they may still
// mention the original variables.
Type Solver::detach_quantified_vars(Type t, std::vector<Var> &copies, UniqueFactory &uniques) {
  if (!holds_var(t)) return t;
  SmallMap<Var, Var> copy_of;
  transform_mut(t, [&](Type &n) {
    if (!n.is(TypeKind::Var)) return;
    auto guard = variables_.lock();
    // Copies are keyed by root, so merged variables share one. If @4 and @7 are merged, both
    // become the same new variable and copies grows by one.
    const Var root = guard->get_root(n.var_value());
    if (const Var *c = copy_of.get(root)) {
      n = Type::var(*c);
      return;
    }
    const Variable &var = guard->root_variable_mut(root);
    if (!var.is_quantified()) return;
    // Copied out before insert_fresh, because var refers into the store that the insertion
    // changes.
    Variable copy = Variable::quantified(var.quantified_param(), var.bounds());
    const Var c{uniques.fresh()};
    guard->insert_fresh(c, std::move(copy));
    copy_of.insert(root, c);
    copies.push_back(c);
    n = Type::var(c);
  });
  return t;
}

Var Solver::fresh_unwrap(UniqueFactory &uniques) {
  Var v{uniques.fresh()};
  variables_.lock()->insert_fresh(v, Variable::unwrap());
  return v;
}

Var Solver::fresh_partial_contained(UniqueFactory &uniques, TextRange range) {
  Var v{uniques.fresh()};
  variables_.lock()->insert_fresh(v, Variable::partial_contained(range));
  return v;
}

Var Solver::fresh_recursive(UniqueFactory &uniques) {
  Var v{uniques.fresh()};
  variables_.lock()->insert_fresh(v, Variable::recursive());
  return v;
}

bool Solver::var_is_quantified(Var v) {
  // Asked of the root, so after a merge the reply describes the set's surviving state, not what v
  // was created as.
  return variables_.lock()->root_variable(v).is_quantified();
}

bool Solver::var_is_partial(Var v) { return variables_.lock()->root_variable(v).is_partial(); }

std::optional<Recurser::Guard> Solver::recurse(Var v, Recurser &recurser) {
  // The store's lock ends with this statement while the returned guard lives on, so the expansion
  // it protects can lock the store again.
  return variables_.lock()->recurse(v, recurser);
}

void Solver::record_instantiation_error(Var v, TypeVarSpecializationError e) {
  // Keyed by v itself, not by its root: an error recorded here is not found through another member
  // of the set.
  instantiation_errors_.write()->insert(v, std::move(e));
}

std::optional<TypeVarSpecializationError> Solver::instantiation_error(Var v) const {
  auto guard = instantiation_errors_.read();
  const TypeVarSpecializationError *e = guard->get(v);
  if (!e) return std::nullopt;
  return *e;
}

// Two levels of result: none means the pair has no finished check here, while a value may itself
// hold a failure. Failures are cached like successes, and the key is ordered, so (A, B) says
// nothing about (B, A).
std::optional<SubsetResult> Solver::protocol_cache_get(const Type &got, const Type &want) {
  auto guard = protocol_cache_.lock();
  const SubsetResult *r = guard->get(std::pair<Type, Type>(got, want));
  if (!r) return std::nullopt;
  return *r;
}

std::optional<SubsetResult> Solver::shared_protocol_get(const Type &got, const Type &want) {
  SharedProtocolAnswers *shared = current_shared_protocol_answers();
  if (!shared || !shareable_protocol_pair(got, want)) return std::nullopt;
  // The settings are part of the key, so a result is not taken from a module whose settings bits
  // differ.
  std::optional<SubsetResult> hit = shared->get({got, want, protocol_settings_bits(settings_)});
  // The next lookup of the module stays in its own cache.
  if (hit) protocol_cache_.lock()->insert(std::pair<Type, Type>(got, want), *hit);
  return hit;
}

void Solver::protocol_cache_insert(const Type &got, const Type &want, SubsetResult result) {
  if (SharedProtocolAnswers *shared = current_shared_protocol_answers();
      shared && shareable_protocol_pair(got, want)) {
    // Must come before the insertion below, which moves result away.
    shared->insert({got, want, protocol_settings_bits(settings_)}, result);
  }
  protocol_cache_.lock()->insert(std::pair<Type, Type>(got, want), std::move(result));
}

std::optional<SubsetResult> Solver::typed_dict_cache_get(const TypedDict &got,
                                                         const TypedDict &want) {
  auto guard = typed_dict_cache_.lock();
  const SubsetResult *r = guard->get(std::pair<TypedDict, TypedDict>(got, want));
  if (!r) return std::nullopt;
  return *r;
}

// Kept per module only; unlike protocol results, these never go to the shared table.
void Solver::typed_dict_cache_insert(const TypedDict &got, const TypedDict &want,
                                     SubsetResult result) {
  typed_dict_cache_.lock()->insert(std::pair<TypedDict, TypedDict>(got, want), std::move(result));
}

// --- TypeOrder ------------------------------------------------------------------------------

const Stdlib &TypeOrder::stdlib() const { return answers_->stdlib(); }

bool TypeOrder::has_superclass(const Class &got, const Class &want) const {
  // A class counts as its own superclass, settled here without asking for ancestors.
  if (got == want) return true;
  return answers_->get_ancestor(ClassType(got), want).has_value();
}

bool TypeOrder::has_metaclass(const Class &cls, const ClassType &metaclass) const {
  auto md = answers_->get_metadata_for_class(cls);
  // Missing metadata and metadata without a metaclass are treated alike: both fall back to the
  // builtin type.
  ClassType meta = md && md->metaclass ? *md->metaclass : stdlib().builtins_type();
  auto view = answers_->as_superclass(meta, metaclass.cls());
  // No view means the metaclass does not derive from the wanted class, and the answer is false.
  return view && *view == metaclass;
}

} // namespace torvane
