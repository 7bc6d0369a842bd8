// A value per `CalcId`, found by module, family and key index: a key's index is small and dense
// within its family, so a search costs a few array reads rather than a hash of the key or a
// walk of a tree. Groups of keys and their answer generations use it once they are large.
//
// Keys of one module sit in pages of 64 places made when a key first falls in them, so that a
// few keys of a big module keep the index small. Belongs to one thread; no lock.

#pragma once

#include "lib/alt/answers/calc_id.h"
#include "util/check.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace torvane::alt::internal {

template <class V> class DenseCalcIndex {
public:
  // The key's value, or null when none is set.
  const V *find(const CalcId &k) const {
    // Runs of searches stay in one module: the last one found is tried before any call.
    const uint32_t module = last_ < modules_.size() && modules_[last_].module == k.module_ptr()
                                ? static_cast<uint32_t>(last_)
                                : module_of(k);
    if (module == kNone || k.family() >= modules_[module].families.size()) return nullptr;
    const Family &family = modules_[module].families[k.family()];
    const uint32_t page = k.idx() >> kPageBits;
    if (page >= family.pages.size() || !family.pages[page]) return nullptr;
    const Page &p = *family.pages[page];
    const uint32_t place = k.idx() & kPlaceMask;
    if ((p.present >> place & 1) == 0) return nullptr;
    return &p.at[place];
  }
  V *find(const CalcId &k) {
    return const_cast<V *>(static_cast<const DenseCalcIndex &>(*this).find(k));
  }

  void set(const CalcId &k, V value) {
    ModuleIndex &module = module_for(k);
    if (k.family() >= module.families.size()) module.families.resize(size_t{k.family()} + 1);
    Family &family = module.families[k.family()];
    const uint32_t page = k.idx() >> kPageBits;
    if (page >= family.pages.size()) family.pages.resize(size_t{page} + 1);
    if (!family.pages[page]) family.pages[page] = std::make_unique<Page>();
    Page &p = *family.pages[page];
    const uint32_t place = k.idx() & kPlaceMask;
    p.present |= uint64_t{1} << place;
    p.at[place] = std::move(value);
  }

  // `k` has a value.
  void clear(const CalcId &k) {
    const uint32_t module = module_of(k);
    TORVANE_CHECK(module != kNone, "a key leaving the dense index is in it");
    Page &p = *modules_[module].families[k.family()].pages[k.idx() >> kPageBits];
    p.present &= ~(uint64_t{1} << (k.idx() & kPlaceMask));
  }

private:
  static constexpr uint32_t kPageBits = 6;
  static constexpr uint32_t kPlaceMask = (uint32_t{1} << kPageBits) - 1;
  struct Page {
    uint64_t present = 0;
    std::array<V, size_t{1} << kPageBits> at{};
  };
  struct Family {
    std::vector<std::unique_ptr<Page>> pages;
  };
  struct ModuleIndex {
    const AnswersBase *module;
    std::vector<Family> families;
    // The next module whose name has the same hash, or kNone.
    uint32_t next_same_hash;
  };
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr size_t kScanModules = 8;
  // Most groups hold keys of one module or a few: they are searched in order, the last one
  // found first; beyond a few, through the first module of each name hash.
  std::vector<ModuleIndex> modules_;
  std::unordered_map<uint64_t, uint32_t> by_name_hash_;
  mutable size_t last_ = 0;

  // The position of the key's module in `modules_`, or kNone. Two answer states of one module
  // are one module (`same_module`).
  uint32_t module_of(const CalcId &k) const {
    const AnswersBase *m = k.module_ptr();
    if (last_ < modules_.size() && modules_[last_].module == m) return static_cast<uint32_t>(last_);
    if (modules_.size() <= kScanModules) {
      for (uint32_t i = 0; i < modules_.size(); ++i) {
        if (modules_[i].module->same_module(*m)) {
          last_ = i;
          return i;
        }
      }
      return kNone;
    }
    auto first = by_name_hash_.find(m->module_name().stored_hash());
    if (first == by_name_hash_.end()) return kNone;
    for (uint32_t i = first->second; i != kNone; i = modules_[i].next_same_hash) {
      if (modules_[i].module->same_module(*m)) {
        last_ = i;
        return i;
      }
    }
    return kNone;
  }

  ModuleIndex &module_for(const CalcId &k) {
    if (uint32_t found = module_of(k); found != kNone) return modules_[found];
    const AnswersBase *m = k.module_ptr();
    const auto added = static_cast<uint32_t>(modules_.size());
    modules_.push_back(ModuleIndex{m, {}, kNone});
    if (modules_.size() == kScanModules + 1) {
      // From here on modules are found by hash: enter every one so far.
      for (uint32_t i = 0; i < modules_.size(); ++i) file_by_hash(i);
    } else if (modules_.size() > kScanModules + 1) {
      file_by_hash(added);
    }
    last_ = added;
    return modules_.back();
  }

  void file_by_hash(uint32_t i) {
    auto [at, inserted] =
        by_name_hash_.try_emplace(modules_[i].module->module_name().stored_hash(), i);
    if (!inserted) {
      modules_[i].next_same_hash = at->second;
      at->second = i;
    }
  }
};

} // namespace torvane::alt::internal
