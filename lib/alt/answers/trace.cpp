/*
 * Folds what calculations recorded at source ranges into a module's ranked tables, cuts those
 * tables down by range, and prints a record as text. An incoming record is replayed entry by
 * entry, and each entry competes by rank with the one already at its range. Each table is a map
 * paired with a rank vector, matched by position, so the two must grow together and keep the same
 * order. Filtering rebuilds both side by side, and merging one module's tables into another
 * replays each entry under its stored rank.
 */
#include "lib/alt/answers/trace.h"

#include "types/heap.h"
#include "types/internal/debug.h"

namespace torvane::alt {

Type OverloadTrace::as_type() const {
  // A parameter list that is present but empty counts as not generic, so both the pointer and its
  // contents are tested.
  if (tparams && !(*tparams)->empty()) return Forallable(callable).forall(*tparams);
  return TypeHeap().mk_callable_from(callable);
}

// Each log may compact by itself once it reaches its bound: 1000 entries plus 30 pass a bound of
// 1024, and superseded entries are dropped. The raw entry count can therefore be less than the
// sum, while the log still reads as the same map.
void TraceSideEffects::append(const TraceSideEffects &other) {
  types.append(other.types);
  overloaded_callees.append(other.overloaded_callees);
  invoked_properties.append(other.invoked_properties);
  expected_types.append(other.expected_types);
}

namespace {
// A range recorded twice in `recorded` is merged twice in order: the first sets its position and
// rank, the later replaces the value under the same rank, as a map of the record would.
template <class V, class Recorded>
void merge_ranked(SmallMap<TraceRange, V> &into, std::vector<TraceRank> &ranks, Recorded &&recorded,
                  TraceRank rank) {
  // Values are moved out of the record, so its entries must not be read afterwards.
  for (auto &[r, v] : recorded) {
    Hashed<TraceRange> key(r);
    const std::optional<size_t> at = into.get_index_of_hashed(key);
    if (!at) {
      // The unchecked insert relies on the failed lookup just above; a duplicate key here would
      // break the map. The new entry goes last, which is why its rank is pushed last too.
      into.insert_hashed_unique_unchecked(std::move(key), std::move(v));
      ranks.push_back(rank);
    } else if (ranks[*at] <= rank) {
      // Say a range holds A at rank 10. Rank 7 leaves A alone, since 10 <= 7 is false; rank 12
      // replaces the value and the rank, and the position stays. Equal ranks also replace, which
      // lets a later entry of the same record win.
      into.value_at_index_mut(*at) = std::move(v);
      ranks[*at] = rank;
    }
  }
}
} // namespace

void Traces::merge(TraceSideEffects &&recorded, TraceRank rank) {
  // Most records hold types only (all of them where only types are kept).
  merge_ranked(types, type_ranks_, std::move(recorded.types), rank);
  if (!recorded.overloaded_callees.empty()) {
    merge_ranked(overloaded_callees, callee_ranks_, std::move(recorded.overloaded_callees), rank);
  }
  if (!recorded.invoked_properties.empty()) {
    merge_ranked(invoked_properties, property_ranks_, std::move(recorded.invoked_properties), rank);
  }
  if (!recorded.expected_types.empty()) {
    merge_ranked(expected_types, expected_ranks_, std::move(recorded.expected_types), rank);
  }
}

namespace {
template <class V>
void filter_ranked(const SmallMap<TraceRange, V> &from, const std::vector<TraceRank> &from_ranks,
                   SmallMap<TraceRange, V> &into, std::vector<TraceRank> &ranks,
                   const std::function<bool(py::TextRange)> &keep) {
  // Counts entries of the source map, kept or not, because the source ranks are indexed by source
  // position.
  size_t i = 0;
  for (const auto &[r, v] : from) {
    if (keep(r.range())) {
      into.insert(r, v);
      ranks.push_back(from_ranks[i]);
    }
    ++i;
  }
}

template <class V>
void merge_each_ranked(SmallMap<TraceRange, V> &into, std::vector<TraceRank> &ranks,
                       const SmallMap<TraceRange, V> &from,
                       const std::vector<TraceRank> &from_ranks) {
  size_t i = 0;
  for (const auto &[r, v] : from) {
    // A batch is merged under a single rank and loses its values, so each entry is copied into a
    // one-entry map with its own rank.
    SmallMap<TraceRange, V> one;
    one.insert(r, v);
    merge_ranked(into, ranks, std::move(one), from_ranks[i]);
    ++i;
  }
}
} // namespace

Traces Traces::filtered(const std::function<bool(py::TextRange)> &keep) const {
  Traces out;
  filter_ranked(types, type_ranks_, out.types, out.type_ranks_, keep);
  filter_ranked(overloaded_callees, callee_ranks_, out.overloaded_callees, out.callee_ranks_, keep);
  filter_ranked(invoked_properties, property_ranks_, out.invoked_properties, out.property_ranks_,
                keep);
  filter_ranked(expected_types, expected_ranks_, out.expected_types, out.expected_ranks_, keep);
  return out;
}

// On the first rejected range the whole table set is rebuilt, which asks `keep` again about ranges
// already tested. It must therefore give the same answer each time.
void Traces::retain(const std::function<bool(py::TextRange)> &keep) {
  auto all_kept = [&](const auto &map) {
    for (const auto &[r, v] : map) {
      if (!keep(r.range())) return false;
    }
    return true;
  };
  if (all_kept(types) && all_kept(overloaded_callees) && all_kept(invoked_properties) &&
      all_kept(expected_types)) {
    return;
  }
  *this = filtered(keep);
}

void Traces::merge_traces(const Traces &other) {
  merge_each_ranked(types, type_ranks_, other.types, other.type_ranks_);
  merge_each_ranked(overloaded_callees, callee_ranks_, other.overloaded_callees,
                    other.callee_ranks_);
  merge_each_ranked(invoked_properties, property_ranks_, other.invoked_properties,
                    other.property_ranks_);
  merge_each_ranked(expected_types, expected_ranks_, other.expected_types, other.expected_ranks_);
}

namespace {
void range_debug(std::string &out, TraceRange r) { out += fmt::format("{}..{}", r.start, r.end); }

void trace_debug(std::string &out, const OverloadTrace &t) {
  out += "OverloadTrace { callable: ";
  out += debug_string_of(t.callable);
  out += ", tparams: ";
  if (t.tparams) {
    out += "Some(";
    out += debug_string_of(**t.tparams);
    out += ')';
  } else {
    out += "None";
  }
  out += " }";
}

void callee_debug(std::string &out, const OverloadedCallee &c) {
  if (c.kind == OverloadedCallee::Kind::Resolved) {
    out += "Resolved { callable: ";
    trace_debug(out, c.callable_or_closest);
    out += " }";
    return;
  }
  out += "Candidates { all: [";
  bool first = true;
  for (const OverloadTrace &t : c.all) {
    if (!first) out += ", ";
    first = false;
    trace_debug(out, t);
  }
  out += "], closest: ";
  trace_debug(out, c.callable_or_closest);
  out += fmt::format(", is_closest_chosen: {} }}", c.is_closest_chosen);
}

template <class V, class F>
void map_debug(std::string &out, const SmallMap<TraceRange, V> &m, F &&value_debug) {
  out += '{';
  bool first = true;
  for (const auto &[r, v] : m) {
    out += first ? "" : ", ";
    first = false;
    range_debug(out, r);
    out += ": ";
    value_debug(out, v);
  }
  out += '}';
}
} // namespace

std::string TraceSideEffects::debug() const {
  std::string out = "TraceSideEffects { types: ";
  auto type_debug = [](std::string &o, const Type &t) { o += debug_string_of(t); };
  // Superseded entries do not show: a log of 1..2 A, 3..4 B, 1..2 C prints C at 1..2, then B at
  // 3..4.
  map_debug(out, types.to_map(), type_debug);
  out += ", overloaded_callees: ";
  map_debug(out, overloaded_callees.to_map(), callee_debug);
  out += ", invoked_properties: ";
  map_debug(out, invoked_properties.to_map(), type_debug);
  out += ", expected_types: ";
  map_debug(out, expected_types.to_map(), type_debug);
  out += " }";
  return out;
}

} // namespace torvane::alt
