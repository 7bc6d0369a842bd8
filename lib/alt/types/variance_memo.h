// The states of variance inference (`ParameterVariance`, `ParameterMap`), a class's states pass
// by pass (`VarianceHistory`) and `VarianceMemo`, the settled histories kept per module by the
// solving context (the inference itself is class/variance_inference.cpp's).

#pragma once

#include "ordered_containers/small_map.h"
#include "types/all.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace torvane {

enum class VarianceStatus : uint8_t { Unseen, Tentative, Certain, Declared };

struct ParameterVariance {
  VarianceStatus status = VarianceStatus::Unseen;
  Variance variance = Variance::Covariant;
  // Declared entries compare their variances; unseen ones carry none.
  friend bool operator==(const ParameterVariance &a, const ParameterVariance &b) {
    if (a.status == VarianceStatus::Declared || b.status == VarianceStatus::Declared) {
      return a.status == b.status && a.variance == b.variance;
    }
    return a.status == b.status && (a.status == VarianceStatus::Unseen || a.variance == b.variance);
  }
};

using ParameterMap = SmallMap<Name, ParameterVariance>;

// One class's parameter map after each pass of the inference (a pass reads the maps every class
// had after the pass before): `map_at(p)` is the map after pass `p`, pass 0 the starting map.
// Only the passes that changed the map are kept.
class VarianceHistory {
public:
  explicit VarianceHistory(ParameterMap start) {
    passes_.push_back(0);
    maps_.push_back(std::move(start));
  }
  const ParameterMap &map_at(uint32_t pass) const {
    const size_t k = static_cast<size_t>(std::upper_bound(passes_.begin(), passes_.end(), pass) -
                                         passes_.begin());
    return maps_[k - 1];
  }
  const ParameterMap &last() const { return maps_.back(); }
  uint32_t last_pass() const { return passes_.back(); }
  // The passes after which the map changed, in order (pass 0, the start, first).
  const std::vector<uint32_t> &passes() const { return passes_; }
  // The map after `pass`, later than every pass recorded.
  void push(uint32_t pass, ParameterMap map) {
    passes_.push_back(pass);
    maps_.push_back(std::move(map));
  }

private:
  std::vector<uint32_t> passes_;
  std::vector<ParameterMap> maps_;
};

inline uint64_t variance_class_hash(const Class &c) {
  return c.module_name().stored_hash() ^ (uint64_t{c.index().value} * 0x9e3779b97f4a7c15ULL);
}

// Settled histories by class. A class's history depends only on the classes its bases and
// fields reach, each from its own starting map, so it is the same in the inference of every
// class that reaches it: a chain or lattice of generic classes is walked once, not once per
// class.
class VarianceMemo {
public:
  const VarianceHistory *find(const Class &cls) const {
    auto [from, to] = by_hash_.equal_range(variance_class_hash(cls));
    for (auto it = from; it != to; ++it) {
      if (it->second.first == cls) return it->second.second.get();
    }
    return nullptr;
  }
  // A class already present keeps its history (both are the same).
  void insert(const Class &cls, std::shared_ptr<const VarianceHistory> history) {
    if (find(cls) != nullptr) return;
    by_hash_.emplace(variance_class_hash(cls), std::pair{cls, std::move(history)});
  }
  void absorb(const VarianceMemo &other) {
    for (const auto &[hash, entry] : other.by_hash_) insert(entry.first, entry.second);
  }
  bool empty() const { return by_hash_.empty(); }

private:
  std::unordered_multimap<uint64_t, std::pair<Class, std::shared_ptr<const VarianceHistory>>>
      by_hash_;
};

} // namespace torvane
