// What a type holds anywhere inside it, kept with each boxed record. Several walks look for
// one kind of node in a whole type (a solver variable to expand, `Self` to substitute, a type
// parameter still to finalize, a node to simplify) and most types hold none; the summary
// answers them at once. A record's summary is its own node's facts joined with its children's,
// so it is computed once per record, on the first question, from the children's summaries, and
// kept in the record's header next to its cached hash (types/arc.h). A rewrite of the record
// (`get_mut`, `make_mut`) clears both, so the facts of a changed record are computed again.
// Substitution looks for the nodes it may replace the same way. A class type's argument record
// keeps the summary of its arguments too, so summarizing a new class type over shared
// arguments reads one word instead of walking the list; a parameter list's shared record does
// the same for the types of its parameters, read by every signature, bound method and overload
// set over it.
//
// The facts cover every node the read-only walk (`recurse`) reaches, so they agree with the
// searches written on it (`any` with the same test).

#pragma once

#include "types/type.h"

#include <algorithm>
#include <cstdint>

namespace torvane {

class Callable;
class Params;
class Tuple;

class TypeSummary {
public:
  // Heights are kept up to this value; a taller type reads as this tall. Above every depth
  // limit a walk is given.
  static constexpr int kHeightCap = 30;

  // Inline: most questions are about a leaf or a record whose summary is kept, read in a few
  // instructions; only a record not summarized yet is computed out of line.
  static TypeSummary of(const Type &t) {
    const void *addr = t.payload_address();
    // Inline kinds and identity records hold no types the walk reaches.
    if (addr == nullptr) {
      if (t.is(TypeKind::Var)) return TypeSummary(kVar | 1u);
      if (t.is_any() && t.any_style() == AnyStyle::Implicit) return TypeSummary(kImplicitAny | 1u);
      return TypeSummary(1u);
    }
    if (detail::kind_storage(t.kind()) != detail::Storage::BOX) return TypeSummary(1u);
    if (uint32_t bits = static_cast<const RefCounted *>(addr)->cached_summary()) {
      return TypeSummary(bits);
    }
    return computed(t);
  }

  // A solver variable.
  bool holds_var() const { return (bits_ & kVar) != 0; }
  // `Self` (a `SelfType` node).
  bool holds_self_type() const { return (bits_ & kSelf) != 0; }
  // A type parameter (`Quantified`) still marked for finalization.
  bool holds_unfinalized_quantified() const { return (bits_ & kUnfinalized) != 0; }
  // A node that simplifying may change (`may_simplify_node`).
  bool may_simplify() const { return (bits_ & kSimplify) != 0; }
  // A node substitution may change: a type parameter (`Quantified`) or a shape-language call.
  bool may_substitute() const { return (bits_ & kSubstitute) != 0; }
  // An implicit `Any`, one the program did not write.
  bool holds_implicit_any() const { return (bits_ & kImplicitAny) != 0; }
  // The longest chain of nodes below the top, capped at `kHeightCap`: a leaf is 0.
  int height() const { return static_cast<int>(bits_ & kHeightMask) - 1; }

private:
  friend struct SummaryAccess;
  static constexpr uint32_t kHeightMask = 0x1F; // height + 1, so no summary is 0
  static constexpr uint32_t kVar = 1u << 5;
  static constexpr uint32_t kSelf = 1u << 6;
  static constexpr uint32_t kUnfinalized = 1u << 7;
  static constexpr uint32_t kSimplify = 1u << 8;
  static constexpr uint32_t kSubstitute = 1u << 9;
  static constexpr uint32_t kImplicitAny = 1u << 10;

  explicit TypeSummary(uint32_t bits) : bits_(bits) {}
  // The summary of a boxed record that keeps none yet, computed and kept in its header.
  static TypeSummary computed(const Type &t);

  uint32_t bits_;
};

inline bool holds_var(const Type &t) { return TypeSummary::of(t).holds_var(); }
inline bool holds_self_type(const Type &t) { return TypeSummary::of(t).holds_self_type(); }
inline bool holds_unfinalized_quantified(const Type &t) {
  return TypeSummary::of(t).holds_unfinalized_quantified();
}

// Whether simplifying may change the node, judged on the node alone. A node that fails this
// test is left as it is whatever its children become, so a type none of whose nodes pass it is
// already simplified.
bool may_simplify_node(const Type &n);
// Whether simplifying may change the tuple: only a concrete tuple with an unpacked concrete tuple
// among its elements, or an unpacked tuple, can change; an unbounded one never does.
bool tuple_may_simplify(const Tuple &t);
// Whether the parameters have a form simplifying rewrites: a parameter specification that is
// resolved or concatenated, or `*args` unpacking a concrete tuple.
bool params_need_simplify(const Params &params);

} // namespace torvane
