// Narrowing facts: what the truth of a test says about a name, or about a value reached from
// a name through attributes, indices and keys (`NarrowOp`, 42 atomic kinds), the per-test
// table of facts (`NarrowOps`, one entry per name, in first-narrowed order), their
// combination under `and`/`or`, negation, re-rooting under facet subjects, and the pairs of
// names known not to be both `None` (`ExcludedNonePairs`).
//
// Facts are owned values: combining, negating and re-rooting make fresh copies. Expressions
// in facts are references into the module's syntax tree; the facet chain of a fact is shared
// (immutable) between copies.

#pragma once

#include "lib/binding/key.h"
#include "lib/binding/names.h"
#include "lib/binding/vocab.h"
#include "ordered_containers/small_map.h"
#include "types/type.h"
#include "types/type_info.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::binding {

#define TORVANE_ATOMIC_NARROW_KINDS(X)                                                             \
  X(Is)                                                                                            \
  X(IsNot)                                                                                         \
  X(Eq)                                                                                            \
  X(NotEq)                                                                                         \
  X(IsInstance)                                                                                    \
  X(IsNotInstance)                                                                                 \
  X(IsSubclass)                                                                                    \
  X(IsNotSubclass)                                                                                 \
  X(HasAttr)                                                                                       \
  X(NotHasAttr)                                                                                    \
  X(GetAttr)                                                                                       \
  X(NotGetAttr)                                                                                    \
  X(TypeGuard)                                                                                     \
  X(NotTypeGuard)                                                                                  \
  X(TypeIs)                                                                                        \
  X(NotTypeIs)                                                                                     \
  X(TypeEq)                                                                                        \
  X(TypeNotEq)                                                                                     \
  X(In)                                                                                            \
  X(NotIn)                                                                                         \
  X(HasKey)                                                                                        \
  X(NotHasKey)                                                                                     \
  X(LenEq)                                                                                         \
  X(LenNotEq)                                                                                      \
  X(LenGt)                                                                                         \
  X(LenGte)                                                                                        \
  X(LenLt)                                                                                         \
  X(LenLte)                                                                                        \
  X(AnyElementIsNone)                                                                              \
  X(NoElementIsNone)                                                                               \
  X(IsSequence)                                                                                    \
  X(IsNotSequence)                                                                                 \
  X(IsMapping)                                                                                     \
  X(IsNotMapping)                                                                                  \
  X(Call)                                                                                          \
  X(NotCall)                                                                                       \
  X(IsTruthy)                                                                                      \
  X(IsFalsy)                                                                                       \
  X(PolarsColumnMutation)                                                                          \
  X(Placeholder)                                                                                   \
  X(ClassCoverageGate)                                                                             \
  X(ClassCoverageGateNeg)

enum class AtomicNarrowKind : uint8_t {
#define TORVANE_X(N) N,
  TORVANE_ATOMIC_NARROW_KINDS(TORVANE_X)
#undef TORVANE_X
};
inline constexpr size_t kAtomicNarrowKindCount = 42;
std::string_view atomic_narrow_kind_name(AtomicNarrowKind k);

enum class IsInstanceSource : uint8_t { Call, Pattern };

// A DataFrame column mutation (an effect, true on both sides of a branch).
struct PolarsMutationKind {
  enum class Kind : uint8_t { Replace, Insert, Add };
  Kind kind = Kind::Replace;
  // Insert only: the column's name, its position and the argument that builds the column.
  NameId name;
  uint64_t position = 0;
  ExprRef expr = nullptr;
  friend bool operator==(const PolarsMutationKind &, const PolarsMutationKind &) = default;
};

// The rare payloads of a test, kept out of line.
struct AtomicNarrowExtra {
  PolarsMutationKind mutation;    // PolarsColumnMutation
  std::shared_ptr<const Type> ty; // TypeGuard and TypeIs (never made by the binder)
  std::vector<Idx<Key>> gate;     // ClassCoverageGate and its negation
};

// One test on a subject. Payload fields are used by the kinds that carry them.
struct AtomicNarrowOp {
  AtomicNarrowKind kind = AtomicNarrowKind::Placeholder;
  IsInstanceSource source = IsInstanceSource::Call; // IsInstance, IsNotInstance
  // HasAttr and GetAttr: the attribute; HasKey: the key text.
  NameId name;
  // The operand of the comparison kinds, the class of isinstance, the callee of Call; for
  // GetAttr the default, when given.
  ExprRef expr = nullptr;
  // The full argument list of TypeGuard, TypeIs and Call kinds.
  const py::Arguments *args = nullptr;
  std::shared_ptr<const AtomicNarrowExtra> extra;

  const PolarsMutationKind &mutation() const;
  const Type *ty() const { return extra && extra->ty ? extra->ty.get() : nullptr; }
  // The gate of a class-coverage test; none for every other kind.
  const std::vector<Idx<Key>> *gate() const {
    return extra && (kind == AtomicNarrowKind::ClassCoverageGate ||
                     kind == AtomicNarrowKind::ClassCoverageGateNeg)
               ? &extra->gate
               : nullptr;
  }

  static AtomicNarrowOp of(AtomicNarrowKind k) {
    AtomicNarrowOp op;
    op.kind = k;
    return op;
  }
  static AtomicNarrowOp with_expr(AtomicNarrowKind k, ExprRef e) {
    AtomicNarrowOp op;
    op.kind = k;
    op.expr = e;
    return op;
  }
  AtomicNarrowOp negate() const;
  friend bool operator==(const AtomicNarrowOp &a, const AtomicNarrowOp &b);
};

enum class FacetOrigin : uint8_t { Direct, GetMethod, MatchSubject };

struct FacetSubject {
  UnresolvedFacetChain chain;
  FacetOrigin origin = FacetOrigin::Direct;
  bool allow_never_collapse = false;
};

// What a test applies to: a name, or the value reached from it along a facet chain.
struct NarrowingSubject {
  NameId name;
  std::shared_ptr<const FacetSubject> facet; // none for the name itself

  NarrowingSubject with_facet(UnresolvedFacetKind step) const;
};

class NarrowOp {
public:
  enum class Kind : uint8_t { Atomic, And, Or };

  NarrowOp() : NarrowOp(AtomicNarrowOp::of(AtomicNarrowKind::Placeholder)) {}
  explicit NarrowOp(AtomicNarrowOp op, std::shared_ptr<const FacetSubject> facet = nullptr)
      : kind_(Kind::Atomic), atomic_(std::move(op)), facet_(std::move(facet)) {}
  static NarrowOp and_of(std::vector<NarrowOp> parts) {
    NarrowOp op(Kind::And);
    op.parts_ = std::move(parts);
    return op;
  }
  static NarrowOp or_of(std::vector<NarrowOp> parts) {
    NarrowOp op(Kind::Or);
    op.parts_ = std::move(parts);
    return op;
  }
  static NarrowOp placeholder() { return NarrowOp(); }

  Kind kind() const { return kind_; }
  bool is_atomic() const { return kind_ == Kind::Atomic; }
  const AtomicNarrowOp &atomic() const { return atomic_; }
  AtomicNarrowOp &atomic_mut() { return atomic_; }
  const std::shared_ptr<const FacetSubject> &facet() const { return facet_; }
  const std::vector<NarrowOp> &parts() const { return parts_; }

  // Appends `other` to an And (an And given as `other` becomes one part), or makes
  // And[self, other].
  void and_(NarrowOp other);
  void or_(NarrowOp other);
  NarrowOp negate() const;
  NarrowOp for_subject(const NarrowingSubject &subject) const;
  std::optional<NarrowOp> rebase_onto_subject(const NarrowingSubject &subject) const;
  void strip_placeholders();
  void set_allow_never_collapse();
  bool is_plain_root() const;
  // The `None` literal of an `Is(None)` fact (or the first such part of an And).
  ExprRef is_none_expr() const;
  bool is_placeholder() const;

  friend bool operator==(const NarrowOp &a, const NarrowOp &b);

private:
  explicit NarrowOp(Kind k) : kind_(k) {}
  Kind kind_;
  AtomicNarrowOp atomic_;
  std::shared_ptr<const FacetSubject> facet_;
  std::vector<NarrowOp> parts_;
};

// Printing context of facts: the module's source (for expressions and argument lists) and
// names.
struct NarrowPrintContext {
  const Module &module;
  const NameTable &names;
};
std::string display_narrow_op(const NarrowOp &op, const NarrowPrintContext &ctx);
std::string display_atomic_narrow_op(const AtomicNarrowOp &op, const NarrowPrintContext &ctx);

// The facts one test establishes: per name, the fact and the range where it was established.
class NarrowOps {
public:
  using Entry = std::pair<NarrowOp, TextRange>;

  NarrowOps() = default;
  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.len(); }
  const SmallMap<NameId, Entry> &map() const { return map_; }
  SmallMap<NameId, Entry> &map_mut() { return map_; }

  static NarrowOps single(NameId name, NarrowOp op, TextRange range);

  NarrowOp &get_or_placeholder(NameId name, TextRange range);
  void and_all(NarrowOps other);
  void or_all(NarrowOps other);
  // `and_all`, answering the names whose fact changed (in the order of `map`).
  std::vector<NameId> and_all_changed(NarrowOps other);
  NarrowOps negate() const;
  void and_for_subject(NameId name, NarrowOp op, TextRange range);

private:
  template <bool And> void combine(NarrowOps other, std::vector<NameId> *changed);
  SmallMap<NameId, Entry> map_;
};

// Two names known not to be both `None`, stored in ascending order of their text.
struct ExcludedNonePair {
  NameId first;
  NameId second;
  friend bool operator==(const ExcludedNonePair &, const ExcludedNonePair &) = default;
};

// `a is None and b is None` with two plain names on the left; the pair sorted by text.
std::optional<ExcludedNonePair> excluded_none_pair_from_test(const py::Expr &test,
                                                             NameTable &names);

class ExcludedNonePairs {
public:
  bool empty() const { return pairs_.empty(); }
  const std::vector<ExcludedNonePair> &pairs() const { return pairs_; }
  void push(ExcludedNonePair p) { pairs_.push_back(p); }
  bool contains(const ExcludedNonePair &p) const;
  void invalidate(NameId name);
  void clear() { pairs_.clear(); }
  static ExcludedNonePairs intersection(std::span<const ExcludedNonePairs *const> lists);
  friend bool operator==(const ExcludedNonePairs &, const ExcludedNonePairs &) = default;

private:
  std::vector<ExcludedNonePair> pairs_;
};

} // namespace torvane::binding
