// `MroLookupMemo`: what member walks along linearizations found, kept per module by the solving
// context (the walks themselves are class/lookup.cpp's).

#pragma once

#include "lib/alt/types/class_field.h"
#include "types/all.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

namespace torvane {

class ClassMro;

// What ordinary member walks found from the start of a shared segment of a linearization on:
// the first ancestor from there that has the member (null for none), with the member as that
// ancestor's type arguments make it (the rewritten record, kept, when it has any). The
// classes of a chain share their bases' segments, so each class's walk stops where its base's
// walk already has an answer instead of walking the whole chain again. Each entry holds the
// linearization it was found in, so a remembered segment's address is never reused. Walks for
// `__slots__` entries are remembered the same way.
class MroLookupMemo {
public:
  struct Found {
    const ClassType *at = nullptr;
    std::shared_ptr<const ClassField> field;
    std::shared_ptr<const ClassMro> owner;
  };
  const Found *get(const void *segment, const Name &name) const {
    auto it = found_.find(Key{segment, name});
    return it == found_.end() ? nullptr : &it->second;
  }
  void remember(const void *segment, const Name &name, Found found) {
    found_.try_emplace(Key{segment, name}, std::move(found));
  }

  // Whether some ancestor from the start of `segment` on lists `name` in its `__slots__`.
  struct Slot {
    bool declared = false;
    std::shared_ptr<const ClassMro> owner;
  };
  const Slot *get_slot(const void *segment, const Name &name) const {
    auto it = slots_.find(Key{segment, name});
    return it == slots_.end() ? nullptr : &it->second;
  }
  void remember_slot(const void *segment, const Name &name, Slot slot) {
    slots_.try_emplace(Key{segment, name}, std::move(slot));
  }

private:
  struct Key {
    const void *segment;
    Name name;
    bool operator==(const Key &) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key &k) const {
      return static_cast<size_t>(k.name.hash() ^
                                 (reinterpret_cast<uintptr_t>(k.segment) * 0x9e3779b97f4a7c15ULL));
    }
  };
  std::unordered_map<Key, Found, KeyHash> found_;
  std::unordered_map<Key, Slot, KeyHash> slots_;
};

} // namespace torvane
