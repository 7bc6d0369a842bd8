// The identity of one calculation: a module's answers and a key of one family (`AnyIdx`).
// Calculation stacks, strongly connected groups and their answer generations are keyed by
// it. A `CalcId` is two words and trivially copyable: it points at its module's answers
// without owning them. Whoever keeps a `CalcId` beyond the calculation that made it keeps the
// module alive on its own (a group retains every module it has a member of), because a
// reference count on every push would make all the threads solving one module fight over
// one counter.
//
// Equality, hashing and order never look further than the module's name and path (cached in
// `AnswersBase`), the family and the index; the order is family, index, module name text,
// module path.

#pragma once

#include "ordered_containers/hash.h"
#include "python_model/module.h"
#include "python_parser/text_size.h"

#include <compare>
#include <cstdint>
#include <memory>
#include <string>

namespace torvane::alt {

// A key as (family, index): the family's position in its world's family list and the key's
// 1-based index in that family.
struct AnyIdx {
  uint8_t family = 0;
  uint32_t idx = 0;

  friend bool operator==(AnyIdx, AnyIdx) = default;
  friend auto operator<=>(AnyIdx, AnyIdx) = default;
};

// What every module's answer state offers to the machinery that handles keys of any family:
// the module's identity and the printed forms and ranges of its keys.
class AnswersBase : public std::enable_shared_from_this<AnswersBase> {
public:
  explicit AnswersBase(Module module)
      : module_(std::move(module)), name_(module_.name()), path_(module_.path()) {}
  virtual ~AnswersBase() = default;
  AnswersBase(const AnswersBase &) = delete;
  AnswersBase &operator=(const AnswersBase &) = delete;

  const Module &module() const { return module_; }
  ModuleName module_name() const { return name_; }
  const ModulePath &module_path() const { return path_; }
  bool same_module(const AnswersBase &o) const {
    return this == &o || (name_ == o.name_ && path_ == o.path_);
  }

  // The family's display form of the key (what "Key: {}" of the overflow report shows).
  virtual std::string display_key(AnyIdx key) const = 0;
  // The family's name followed by the debug form of the key's Idx in parentheses.
  virtual std::string debug_any_idx(AnyIdx key) const = 0;
  // The debug form of the key's Idx alone.
  virtual std::string debug_idx(AnyIdx key) const = 0;
  // The source range diagnostics about the key use.
  virtual py::TextRange key_range(AnyIdx key) const = 0;
  // The debug form of the key's binding.
  virtual std::string debug_binding(AnyIdx key) const = 0;

private:
  Module module_;
  ModuleName name_;
  ModulePath path_;
};

class CalcId {
public:
  CalcId(const AnswersBase *module, AnyIdx key) : module_(module), key_(key) {}

  const AnswersBase &module() const { return *module_; }
  const AnswersBase *module_ptr() const { return module_; }
  AnyIdx key() const { return key_; }
  uint8_t family() const { return key_.family; }
  uint32_t idx() const { return key_.idx; }
  bool same_module(const AnswersBase &m) const { return module_->same_module(m); }

  friend bool operator==(const CalcId &a, const CalcId &b) {
    return a.key_ == b.key_ && a.module_->same_module(*b.module_);
  }
  // Groups and generations keep members in ordered maps, so this runs for every step of their
  // searches: the key decides almost always, as one integer, and the module's name and path
  // are read only for keys of two distinct modules.
  friend std::strong_ordering operator<=>(const CalcId &a, const CalcId &b) {
    if (auto c = a.packed_key() <=> b.packed_key(); c != 0) return c;
    if (a.module_ == b.module_) return std::strong_ordering::equal;
    return compare_modules(*a.module_, *b.module_);
  }
  void hash_into(VantorHasher &h) const {
    h.write_u64((uint64_t{key_.family} << 32) | key_.idx);
    h.write_u64(module_->module_name().stored_hash());
  }

  // CalcId({module name}, {module path}, {key in its display form})
  std::string display() const;
  // CalcId({module name}, {module path}, {AnyIdx debug form})
  std::string debug() const;

private:
  const AnswersBase *module_;
  AnyIdx key_;

  // The key's order (family, then index) as one integer.
  uint64_t packed_key() const { return (uint64_t{key_.family} << 32) | key_.idx; }
  static std::strong_ordering compare_modules(const AnswersBase &a, const AnswersBase &b);
};

static_assert(sizeof(CalcId) == 16);

} // namespace torvane::alt
