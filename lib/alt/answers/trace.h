// Editor traces: what solving noticed at source ranges that the editor asks about later (the
// type inferred for an expression, what a call resolved to, the property an attribute read
// invoked, the type an expression was checked against). A calculation records into the
// solving thread's current sink, a `TraceSideEffects`; the record travels with the answer and
// only the publication that wins the answer's slot merges it into the module's `Traces`. So a
// losing calculation, or a fixpoint pass that is not the last, leaves nothing behind.

#pragma once

#include "ordered_containers/hash.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_parser/text_size.h"
#include "types/all.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::alt {

// What a module's traces hold: everything the editor reads, or only the types of expressions
// (a report that reads nothing else saves building the callee, property and expected-type
// records).
enum class TraceLevel : uint8_t { Full, TypesOnly };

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
};

// What one calculation recorded for one of the four maps, in recording order. Recording only
// appends: a run records an entry for nearly every expression, and a map insert for each cost
// more than the merge that reads the record once. A range recorded again reads as the maps keep
// it: at its first position, with its last value. A log grown past a bound drops its
// superseded entries, so replaying records into records cannot blow it up.
template <class V> class TraceLog {
public:
  using Entry = std::pair<TraceRange, V>;

  TraceLog() = default;
  TraceLog(const TraceLog &) = default;
  TraceLog &operator=(const TraceLog &) = default;
  TraceLog(TraceLog &&other) noexcept
      : entries_(std::move(other.entries_)),
        compact_at_(std::exchange(other.compact_at_, kFirstCompaction)) {
    other.entries_.clear();
  }
  TraceLog &operator=(TraceLog &&other) noexcept {
    entries_ = std::move(other.entries_);
    other.entries_.clear();
    compact_at_ = std::exchange(other.compact_at_, kFirstCompaction);
    return *this;
  }

  void insert(TraceRange range, V value) {
    entries_.emplace_back(range, std::move(value));
    if (entries_.size() >= compact_at_) compact();
  }
  void append(const TraceLog &other) {
    entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
    if (entries_.size() >= compact_at_) compact();
  }
  void reserve(size_t n) { entries_.reserve(n); }
  void swap(TraceLog &other) noexcept {
    entries_.swap(other.entries_);
    std::swap(compact_at_, other.compact_at_);
  }
  // Empties the log; its room is kept for the next record unless it is past `kept_room`.
  void clear(size_t kept_room) {
    if (entries_.empty()) return;
    if (entries_.capacity() > kept_room) {
      std::vector<Entry>().swap(entries_);
    } else {
      entries_.clear();
    }
    compact_at_ = kFirstCompaction;
  }
  size_t capacity() const { return entries_.capacity(); }
  bool empty() const { return entries_.empty(); }

  // The raw entries, superseded ones included.
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // The log read as a map.
  SmallMap<TraceRange, V> to_map() const {
    SmallMap<TraceRange, V> out;
    for (const auto &[r, v] : entries_) out.insert(r, v);
    return out;
  }
  // The number of distinct ranges.
  size_t len() const { return distinct().size(); }
  // The last value recorded at `range`, or null.
  const V *get(TraceRange range) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->first == range) return &it->second;
    }
    return nullptr;
  }
  // The `i`-th distinct range, by first recording.
  TraceRange key_at(size_t i) const { return distinct().at(i); }

private:
  static constexpr size_t kFirstCompaction = 1024;

  std::vector<TraceRange> distinct() const {
    SmallSet<TraceRange> seen;
    std::vector<TraceRange> out;
    for (const auto &[r, v] : entries_) {
      if (!seen.insert(r)) out.push_back(r);
    }
    return out;
  }
  // Keeps one entry per range, at its first position with its last value; the next
  // compaction waits until the log has grown well past what is left.
  [[gnu::noinline]] void compact() {
    SmallMap<TraceRange, size_t> at;
    std::vector<Entry> kept;
    kept.reserve(entries_.size());
    for (auto &[r, v] : entries_) {
      if (const size_t *i = at.get(r)) {
        kept[*i].second = std::move(v);
      } else {
        at.insert(r, kept.size());
        kept.emplace_back(r, std::move(v));
      }
    }
    entries_ = std::move(kept);
    compact_at_ = std::max(kFirstCompaction, 4 * entries_.size());
  }

  std::vector<Entry> entries_;
  size_t compact_at_ = kFirstCompaction;
};

// The trace record of one calculation: one log per map of `TraceTables`.
struct TraceSideEffects {
  TraceLog<Type> types;
  TraceLog<OverloadedCallee> overloaded_callees;
  TraceLog<Type> invoked_properties;
  TraceLog<Type> expected_types;

  bool empty() const {
    return types.empty() && overloaded_callees.empty() && invoked_properties.empty() &&
           expected_types.empty();
  }
  // Appends every entry of `other`, log by log.
  void append(const TraceSideEffects &other);
  void swap(TraceSideEffects &other) noexcept {
    types.swap(other.types);
    overloaded_callees.swap(other.overloaded_callees);
    invoked_properties.swap(other.invoked_properties);
    expected_types.swap(other.expected_types);
  }
  // Empties every log, as `TraceLog::clear`.
  void clear(size_t kept_room) {
    types.clear(kept_room);
    overloaded_callees.clear(kept_room);
    invoked_properties.clear(kept_room);
    expected_types.clear(kept_room);
  }
  // TraceSideEffects { types: {..}, overloaded_callees: {..}, invoked_properties: {..},
  // expected_types: {..} }, each log read as a map.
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
  void merge(TraceSideEffects &&recorded, TraceRank rank);
  // The entries whose range `keep` accepts, each with its recorder's rank.
  Traces filtered(const std::function<bool(py::TextRange)> &keep) const;
  // Merges every entry of `other` as its recorder's calculation would, rank for rank.
  void merge_traces(const Traces &other);
  // Keeps only the entries whose range `keep` accepts, as `filtered` would; without a copy when
  // it accepts them all.
  void retain(const std::function<bool(py::TextRange)> &keep);

private:
  // The rank of each entry's recorder, by the entry's position in its map.
  std::vector<TraceRank> type_ranks_;
  std::vector<TraceRank> callee_ranks_;
  std::vector<TraceRank> property_ranks_;
  std::vector<TraceRank> expected_ranks_;
};

} // namespace torvane::alt
