// The union-find store of solver variables: `Variable` (what is known about a set of unified
// variables), `Bounds`, `RestrictedAnswer`, the table `Variables` of nodes (each a root holding
// its `Variable` on the heap, or a link to another node), and `Recurser`, the guard that stops
// an expansion from following a variable into its own solution.
//
// Only the solver (lib/solver/solver.h) holds a `Variables`, behind its mutex; the primitives
// here assume the caller holds it. Roots are found with path compression and merged by rank.

#pragma once

#include "lib/solver/specialization_error.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/all.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace torvane {

template <> struct VantorHash<Var> {
  static void hash_into(VantorHasher &h, Var v) { h.write_u64(v.id.get()); }
};

// The dummy variable: never created, never looked up.
inline constexpr Var kVarZero = Var{Unique(0)};

struct Bounds {
  std::vector<Type> lower;
  std::vector<Type> upper;
  bool empty() const { return lower.empty() && upper.empty(); }
  friend bool operator==(const Bounds &, const Bounds &) = default;
};

// An answer to be checked against its parameter's restriction, and what that check found.
struct RestrictedAnswer {
  Quantified quantified;
  std::optional<TypeVarSpecializationError> error;
  friend bool operator==(const RestrictedAnswer &a, const RestrictedAnswer &b) {
    return a.quantified == b.quantified && a.error == b.error;
  }
};

class Variable {
public:
  enum class Kind : uint8_t {
    PartialContained,
    PartialQuantified,
    Quantified,
    Recursive,
    Unwrap,
    Answer,
  };

  static Variable partial_contained(TextRange range) {
    Variable v(Kind::PartialContained);
    v.range_ = range;
    return v;
  }
  static Variable partial_quantified(Quantified q) {
    Variable v(Kind::PartialQuantified);
    v.quantified_ = std::move(q);
    return v;
  }
  static Variable quantified(Quantified q, Bounds b = {}) {
    Variable v(Kind::Quantified);
    v.quantified_ = std::move(q);
    v.bounds_ = std::move(b);
    return v;
  }
  static Variable recursive() { return Variable(Kind::Recursive); }
  static Variable unwrap(Bounds b = {}) {
    Variable v(Kind::Unwrap);
    v.bounds_ = std::move(b);
    return v;
  }
  static Variable answer(Type t, std::optional<RestrictedAnswer> restricted = std::nullopt) {
    Variable v(Kind::Answer);
    v.answer_ = std::move(t);
    v.restricted_ = std::move(restricted);
    return v;
  }

  Kind kind() const { return kind_; }
  bool is_answer() const { return kind_ == Kind::Answer; }
  bool is_quantified() const { return kind_ == Kind::Quantified; }
  bool is_partial() const {
    return kind_ == Kind::PartialContained || kind_ == Kind::PartialQuantified ||
           kind_ == Kind::Unwrap;
  }
  bool has_bounds() const { return kind_ == Kind::Quantified || kind_ == Kind::Unwrap; }

  TextRange range() const { return range_; }                          // PartialContained
  const Quantified &quantified_param() const { return *quantified_; } // Partial-/Quantified
  Quantified &quantified_param_mut() { return *quantified_; }
  // The parameter of a PartialQuantified or Quantified variable, else null.
  const Quantified *param() const { return quantified_ ? &*quantified_ : nullptr; }
  const Bounds &bounds() const { return bounds_; } // Quantified, Unwrap
  Bounds &bounds_mut() { return bounds_; }
  const Type &answer() const { return answer_; } // Answer
  const std::optional<RestrictedAnswer> &restricted() const { return restricted_; }
  std::optional<RestrictedAnswer> &restricted_mut() { return restricted_; }
  bool sanitized() const { return sanitized_; }
  void set_sanitized() { sanitized_ = true; }

  // The solver variables it mentions (see the snapshot rules).
  void visit_vars(FunctionRef<void(Var)> f) const;

  friend bool operator==(const Variable &, const Variable &) = default;

private:
  explicit Variable(Kind k) : kind_(k) {}
  Kind kind_;
  bool sanitized_ = false;
  TextRange range_{};
  std::optional<Quantified> quantified_;
  Bounds bounds_;
  Type answer_;
  std::optional<RestrictedAnswer> restricted_;
};

std::string_view debug_name(Variable::Kind k);
void debug_fmt(std::string &out, const Variable &v);

// A root (owning the set's Variable) or a link towards the root.
class VariableNode {
public:
  // By reference: the variable is moved once, straight into its heap slot.
  static VariableNode root(Variable &&v, uint32_t rank = 0) {
    VariableNode n;
    n.variable_ = std::make_unique<Variable>(std::move(v));
    n.rank_ = rank;
    return n;
  }
  static VariableNode link(Var target) {
    VariableNode n;
    n.link_ = target;
    return n;
  }
  VariableNode(const VariableNode &o)
      : variable_(o.variable_ ? std::make_unique<Variable>(*o.variable_) : nullptr), rank_(o.rank_),
        link_(o.link_) {}
  VariableNode(VariableNode &&) noexcept = default;
  VariableNode &operator=(const VariableNode &o) {
    VariableNode(o).swap(*this);
    return *this;
  }
  VariableNode &operator=(VariableNode &&) noexcept = default;
  void swap(VariableNode &o) noexcept {
    std::swap(variable_, o.variable_);
    std::swap(rank_, o.rank_);
    std::swap(link_, o.link_);
  }

  bool is_root() const { return variable_ != nullptr; }
  Var link_target() const { return link_; }
  uint32_t rank() const { return rank_; }
  const Variable &variable() const { return *variable_; }
  Variable &variable_mut() { return *variable_; }
  std::unique_ptr<Variable> take_variable() { return std::move(variable_); }
  void set_variable(std::unique_ptr<Variable> v) { variable_ = std::move(v); }
  void set_rank(uint32_t r) { rank_ = r; }

  friend bool operator==(const VariableNode &a, const VariableNode &b) {
    if (a.is_root() != b.is_root()) return false;
    if (a.is_root()) return a.rank_ == b.rank_ && *a.variable_ == *b.variable_;
    return a.link_ == b.link_;
  }

private:
  VariableNode() = default;
  std::unique_ptr<Variable> variable_;
  uint32_t rank_ = 0;
  Var link_ = kVarZero;
};

// The set of variables an expansion is inside of; entering one twice fails.
class Recurser {
public:
  class Guard {
  public:
    Guard(Recurser *r, Var v) : r_(r), v_(v) {}
    Guard(Guard &&o) noexcept : r_(std::exchange(o.r_, nullptr)), v_(o.v_) {}
    Guard &operator=(Guard &&o) noexcept {
      if (this != &o) {
        release();
        r_ = std::exchange(o.r_, nullptr);
        v_ = o.v_;
      }
      return *this;
    }
    ~Guard() { release(); }

  private:
    void release() {
      if (r_) r_->set_.shift_remove(v_);
      r_ = nullptr;
    }
    Recurser *r_;
    Var v_;
  };
  // A guard when `v` was not entered yet; none when it is (a cycle).
  std::optional<Guard> enter(Var v) {
    if (set_.insert(v)) return std::nullopt;
    return Guard(this, v);
  }
  bool contains(Var v) const { return set_.contains(v); }

private:
  SmallSet<Var> set_;
};

class Variables {
public:
  // Adds `v` as a new root of rank 0. Inserting a variable twice is fatal.
  void insert_fresh(Var v, Variable &&variable);
  bool contains(Var v) const { return nodes_.contains_key(v); }
  size_t size() const { return nodes_.size(); }

  // The node of `v` (fatal for the dummy variable and for a variable of another solver).
  const VariableNode &get_node(Var v) const;
  VariableNode &get_node_mut(Var v);
  // The root of `v`'s set; every node on the way is relinked straight to it.
  Var get_root(Var v);
  // The Variable of `v`'s root.
  const Variable &root_variable(Var v);
  Variable &root_variable_mut(Var v);
  // Merges the sets of `a` and `b`; the merged set keeps the state of `b`'s root.
  void unify(Var a, Var b);
  // Replaces the state of `v`'s root.
  void update(Var v, Variable variable);
  // The guard of expansion without locking (see `Solver::recurse`).
  std::optional<Recurser::Guard> recurse(Var v, Recurser &recurser);
  // Replaces `v`'s own node (snapshot restore).
  void replace_node(Var v, VariableNode node);

private:
  SmallMap<Var, VariableNode> nodes_;
};

// The (TypeVar, IntVar) pair to unify so that the integer variable's state survives, when one
// of the two is an integer variable and the other a plain type variable; none otherwise.
std::optional<std::pair<Var, Var>> intvar_typevar_unify_order(Var a, const Variable &va, Var b,
                                                              const Variable &vb);
// An IntVar answer becomes its dimension solution (or the unknown dimension); other kinds keep
// the type.
Type normalize_answer_for_kind(QuantifiedKind kind, Type t);

} // namespace torvane
