// `MroLookupMemo`: what member walks along linearizations found, kept per module by the solving
// context (the walks themselves are class/lookup.cpp's).

#pragma once

#include "lib/alt/types/class_field.h"
#include "lib/alt/types/memo_table.h"
#include "types/all.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace torvane {

class ClassMro;
struct ClassMetadata;
class ClassSynthesizedFields;

// What ordinary member walks found from the start of a shared segment of a linearization on:
// the first ancestor from there that has the member (null for none), with the member as that
// ancestor's type arguments make it (the rewritten record, kept, when it has any). The
// classes of a chain share their bases' segments, so each class's walk stops where its base's
// walk already has an answer instead of walking the whole chain again. Each entry holds the
// linearization it was found in, so a remembered segment's address is never reused. Walks for
// `__slots__` entries are remembered the same way. Per class, what the whole lookup of a name
// found, the receivers on which a missed name finds no `__getattr__` or `__getattribute__` hook,
// and each class's metadata, linearization and synthesized members once they are known.
class MroLookupMemo {
public:
  struct Found {
    const ClassType *at = nullptr;
    std::shared_ptr<const ClassField> field;
    std::shared_ptr<const ClassMro> owner;
  };
  const Found *get(const void *segment, const Name &name) const {
    return found_.find(Key{segment, name});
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
    return slots_.find(Key{segment, name});
  }
  void remember_slot(const void *segment, const Name &name, Slot slot) {
    slots_.try_emplace(Key{segment, name}, std::move(slot));
  }

  // What the whole lookup of `name` on `cls` found (the class's own and synthesized members,
  // then its ancestors, then `object`): none when nothing has it. Classes are asked about the
  // same names again and again, and each ask otherwise reads the class's own members and its
  // linearization anew.
  struct Member {
    std::shared_ptr<const ClassField> field;
    std::optional<ClassType> defining_class;
  };
  const Member *get_member(const Class &cls, const Name &name) const {
    const OwnedMember *known = members_.find(Key{&cls.def(), name});
    return known == nullptr ? nullptr : &known->member;
  }
  void remember_member(const Class &cls, const Name &name, Member member) {
    members_.try_emplace(Key{&cls.def(), name}, OwnedMember{std::move(member), cls});
  }

  // The member `name` declared in the body of `cls` (null when it declares none), as read where
  // a class of another module lives once that module's answer is final. Walks in a cycle read
  // each ancestor's own members anew, and each read otherwise finds the class's module again.
  const std::shared_ptr<const ClassField> *get_declared(const Class &cls, const Name &name) const {
    const OwnedField *known = declared_.find(Key{&cls.def(), name});
    return known == nullptr ? nullptr : &known->field;
  }
  void remember_declared(const Class &cls, const Name &name,
                         std::shared_ptr<const ClassField> field) {
    declared_.try_emplace(Key{&cls.def(), name}, OwnedField{std::move(field), cls});
  }

  // Whether a missed name on a receiver of `cls` of the given kind (a small number, below 32)
  // is known to find no `__getattribute__` of its own and no `__getattr__` to answer it. Only
  // that answer is kept: the class alone decides it, while what a found hook gives depends on
  // the receiver.
  bool lacks_getattr(const Class &cls, unsigned receiver_kind) const {
    const HookFacts *known = lacks_getattr_.find(&cls.def());
    return known != nullptr && (known->kinds & (uint32_t{1} << receiver_kind)) != 0;
  }
  void remember_lacks_getattr(const Class &cls, unsigned receiver_kind) {
    lacks_getattr_.try_emplace(&cls.def(), HookFacts{0, cls}).kinds |= uint32_t{1} << receiver_kind;
  }

  // The class-keyed answers read for `cls` once known; a part still null is not kept. Nearly
  // every member read asks for its class's metadata, and each walk for its linearization and
  // synthesized members; each ask otherwise reads the answer where the class lives anew. With
  // them, whether constructing the class (without type arguments) takes its `__init__` over an
  // inherited untyped `__new__`, asked by every call of the class.
  struct ClassAnswers {
    std::shared_ptr<const ClassMetadata> metadata;
    std::shared_ptr<const ClassMro> mro;
    std::shared_ptr<const ClassSynthesizedFields> synthesized;
    std::optional<bool> init_over_inherited_new;
  };
  const ClassAnswers *get_class_answers(const Class &cls) const {
    const OwnedAnswers *known = class_answers_.find(&cls.def());
    return known == nullptr ? nullptr : &known->answers;
  }
  ClassAnswers &class_answers_to_keep(const Class &cls) {
    return class_answers_.try_emplace(&cls.def(), OwnedAnswers{{}, cls}).answers;
  }

private:
  // Every table is a flat `MemoTable`: nearly every member read asks one, and a node-based map
  // costs each ask a division and a pointer chase. What a getter returns is valid until the next
  // remember, so readers copy it out first.
  //
  // A name at an address: a segment's, or a class record's.
  struct Key {
    const void *at;
    Name name;
    bool operator==(const Key &) const = default;
  };
  struct KeyHash {
    uint64_t operator()(const Key &k) const {
      return k.name.hash() ^ (reinterpret_cast<uintptr_t>(k.at) * 0x9e3779b97f4a7c15ULL);
    }
  };
  MemoTable<Key, Found, KeyHash> found_;
  MemoTable<Key, Slot, KeyHash> slots_;

  // Class entries are keyed by the class's record, which each entry holds, so a remembered
  // address is never reused.
  struct OwnedMember {
    Member member;
    Class owner;
  };
  MemoTable<Key, OwnedMember, KeyHash> members_;
  struct OwnedField {
    std::shared_ptr<const ClassField> field;
    Class owner;
  };
  MemoTable<Key, OwnedField, KeyHash> declared_;
  struct HookFacts {
    uint32_t kinds;
    Class owner;
  };
  MemoTable<const void *, HookFacts, AddressHash> lacks_getattr_;
  struct OwnedAnswers {
    ClassAnswers answers;
    Class owner;
  };
  MemoTable<const void *, OwnedAnswers, AddressHash> class_answers_;
};

} // namespace torvane
