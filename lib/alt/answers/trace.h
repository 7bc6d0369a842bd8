// Editor traces: what solving noticed at source ranges that the editor asks about later (the
// type inferred for an expression, what a call resolved to, the property an attribute read
// invoked, the type an expression was checked against). A calculation records into the
// solving thread's current sink, a `TraceSideEffects`; the record travels with the answer and
// only the publication that wins the answer's slot merges it into the module's `Traces`. So a
// losing calculation, or a fixpoint pass that is not the last, leaves nothing behind.

#pragma once

#include "ordered_containers/hash.h"
#include "ordered_containers/small_map.h"
#include "python_parser/text_size.h"
#include "types/all.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace torvane::alt {

// A source range as a trace-table key.
struct TraceRange {
  uint32_t start = 0;
  uint32_t end = 0;

  static TraceRange of(py::TextRange r) { return TraceRange{r.start, r.end}; }
  py::TextRange range() const { return py::TextRange{start, end}; }
  friend bool operator==(TraceRange, TraceRange) = default;
  void hash_into(VantorHasher &h) const {
    h.write_u32(start);
    h.write_u32(end);
  }
};

// One signature considered at a call.
struct OverloadTrace {
  Callable callable;
  // The type parameters the signature is generic over, if any.
  std::optional<Arc<TParams>> tparams;

  // A generic callable over `tparams` when it holds any parameter, else the plain callable.
  Type as_type() const;
};

// What the call at a range resolved to.
struct OverloadedCallee {
  enum class Kind : uint8_t { Resolved, Candidates };
  Kind kind = Kind::Resolved;
  // Resolved: the one signature. Candidates: the closest candidate.
  OverloadTrace callable_or_closest;
  // Candidates only: every overload considered, in order.
  std::vector<OverloadTrace> all;
  bool is_closest_chosen = false;

  static OverloadedCallee resolved(OverloadTrace callable) {
    return OverloadedCallee{Kind::Resolved, std::move(callable), {}, false};
  }
  static OverloadedCallee candidates(std::vector<OverloadTrace> all, OverloadTrace closest,
                                     bool is_closest_chosen) {
    return OverloadedCallee{Kind::Candidates, std::move(closest), std::move(all),
                            is_closest_chosen};
  }
};

// The four trace maps, each keyed by range in insertion order; inserting a range again
// replaces its value where it stands.
struct TraceTables {
  SmallMap<TraceRange, Type> types;
  SmallMap<TraceRange, OverloadedCallee> overloaded_callees;
  SmallMap<TraceRange, Type> invoked_properties;
  SmallMap<TraceRange, Type> expected_types;

  bool empty() const {
    return types.empty() && overloaded_callees.empty() && invoked_properties.empty() &&
           expected_types.empty();
  }
  // Copies every entry of `other`, map by map in the order above.
  void insert_all(const TraceTables &other);
  // Moves every entry of `other` in, map by map in the order above.
  void insert_all(TraceTables &&other);
};

// The trace record of one calculation.
struct TraceSideEffects : TraceTables {
  // TraceSideEffects { types: {..}, overloaded_callees: {..}, invoked_properties: {..},
  // expected_types: {..} }
  std::string debug() const;
};

// Ranks the calculations whose traces a module merges: the recording key's family, then its
// index.
using TraceRank = uint64_t;

// A module's editor trace tables. Several calculations can record the same range (a class-body
// value is inferred for the name it binds and again for the class field); the entry kept is the
// one of the highest-ranked recorder, so the tables do not depend on which calculation was
// published first - on which thread, or in which module's demand, got there first.
struct Traces : TraceTables {
  // Merges the traces of the calculation ranked `rank`: a range takes the recorded value unless
  // a higher-ranked calculation recorded it before.
  void merge(TraceTables &&recorded, TraceRank rank);
  // The entries whose range `keep` accepts, each with its recorder's rank.
  Traces filtered(const std::function<bool(py::TextRange)> &keep) const;
  // Merges every entry of `other` as its recorder's calculation would, rank for rank.
  void merge_traces(const Traces &other);

private:
  // The rank of each entry's recorder, by the entry's position in its map.
  std::vector<TraceRank> type_ranks_;
  std::vector<TraceRank> callee_ranks_;
  std::vector<TraceRank> property_ranks_;
  std::vector<TraceRank> expected_ranks_;
};

} // namespace torvane::alt
