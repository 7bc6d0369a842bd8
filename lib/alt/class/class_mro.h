// `ClassMro`: the answer of `KeyClassMro`, the C3 linearization of a class's ancestors, each
// instantiated with the type arguments through which the class inherits it. Neither the class
// itself nor `object` is stored. A class whose ancestry loops back to itself is `Cyclic`.
//
// The merge keeps each input sequence reversed so taking a head is a pop from the back, and
// tests "is this class in some tail" against per-class counts of tail occurrences that are
// updated as heads are taken, so a merge over n classes in k sequences costs O(n * k) rather
// than rescanning every tail for every candidate. Deep single-inheritance chains (thousands of
// levels) thus stay linear per class.
//
// A linearization is stored as a list of segments: a class with one base keeps only the base
// (and whatever the base's arguments change) in a segment of its own and shares the rest of the
// base's linearization, so a chain of n classes holds n segments rather than n^2 / 2 entries.
// Walking the ancestors steps through each segment's items and jumps to the next segment at its
// end, without touching any reference count.

#pragma once

#include "types/all.h"
#include "types/function_ref.h"
#include "types/identity.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane {

namespace error {
class ErrorCollector;
} // namespace error

class ClassMro {
  // A run of consecutive ancestors, followed by those of `next`.
  struct Segment {
    // Never empty.
    std::vector<ClassType> items;
    std::shared_ptr<const Segment> next;
    // The items here and in every later segment.
    size_t size = 0;
    // No item here or in a later segment has type arguments (a substitution changes nothing).
    bool plain = true;
    // No item here or in a later segment holds a type parameter or a solver variable (a
    // substitution changes nothing; the arguments are fixed types). Implied by `plain`.
    bool closed = true;
    // Unlinks the segments only this one holds one at a time: a 100,000-deep chain would
    // otherwise be released by as many nested destructor calls.
    ~Segment();
  };

public:
  enum class Kind : uint8_t { Resolved, Cyclic };

  // The ancestors in order, as a forward range (a view: the linearization, or the span it was
  // made from, must outlive it).
  class Ancestors {
  public:
    class Iterator {
    public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = ClassType;
      using difference_type = std::ptrdiff_t;
      using pointer = const ClassType *;
      using reference = const ClassType &;

      Iterator() = default;
      reference operator*() const { return *at_; }
      pointer operator->() const { return at_; }
      Iterator &operator++() {
        if (++at_ == end_) enter(next_);
        return *this;
      }
      Iterator operator++(int) {
        Iterator old = *this;
        ++*this;
        return old;
      }
      bool operator==(const Iterator &o) const { return at_ == o.at_; }
      // The shared segment the iterator stands at the first item of; null inside a segment or
      // a contiguous run. The ancestors from there on are the same for every linearization
      // holding the segment, so a walk can remember what it found from there.
      const void *segment_start() const {
        return seg_ != nullptr && at_ == seg_->items.data() ? seg_ : nullptr;
      }

    private:
      friend class Ancestors;
      friend class ClassMro;
      friend bool type_eq(const ClassMro &l, const ClassMro &r, TypeEqCtx &ctx);
      void enter(const Segment *s) {
        seg_ = s;
        if (s == nullptr) {
          at_ = end_ = nullptr;
          next_ = nullptr;
          return;
        }
        at_ = s->items.data();
        end_ = at_ + s->items.size();
        next_ = s->next.get();
      }
      const ClassType *at_ = nullptr;
      const ClassType *end_ = nullptr;
      const Segment *next_ = nullptr;
      const Segment *seg_ = nullptr;
    };
    using iterator = Iterator;
    using const_iterator = Iterator;

    Ancestors() = default;
    // A contiguous run of ancestors (a walk over part of a copied list).
    Ancestors(std::span<const ClassType> run) : run_(run), size_(run.size()) {}

    Iterator begin() const {
      Iterator it;
      if (run_.empty()) {
        it.enter(head_);
      } else {
        it.at_ = run_.data();
        it.end_ = run_.data() + run_.size();
      }
      return it;
    }
    Iterator end() const { return Iterator(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const ClassType &front() const { return *begin(); }
    std::vector<ClassType> to_vector() const { return std::vector<ClassType>(begin(), end()); }

  private:
    friend class ClassMro;
    // One of the two: a contiguous run, or the first segment of a linearization.
    std::span<const ClassType> run_;
    const Segment *head_ = nullptr;
    size_t size_ = 0;
  };

  static ClassMro resolved(std::vector<ClassType> ancestors, bool linearization_complete) {
    ClassMro m(Kind::Resolved);
    m.head_ = make_segment(std::move(ancestors), nullptr);
    m.linearization_complete_ = linearization_complete;
    return m;
  }
  static ClassMro cyclic() { return ClassMro(Kind::Cyclic); }

  // The C3 linearization from the direct bases (in source order) and their answers; reports
  // cycles, inconsistent type arguments and nonlinearizable chains at the class's name.
  // `is_subset` decides whether a later instance of an ancestor fits the recorded one.
  static ClassMro new_(const Class &cls,
                       std::span<const std::pair<ClassType, const ClassMro *>> bases,
                       FunctionRef<bool(const Type &got, const Type &want)> is_subset,
                       error::ErrorCollector &errors);

  Kind kind() const { return kind_; }
  bool is_cyclic() const { return kind_ == Kind::Cyclic; }
  // Empty for `Cyclic`.
  Ancestors ancestors() const {
    Ancestors a;
    if (head_) {
      a.head_ = head_.get();
      a.size_ = head_->size;
    }
    return a;
  }
  bool linearization_complete() const { return kind_ == Kind::Resolved && linearization_complete_; }
  // The ancestors that may carry type parameters or solver variables, in order, and perhaps
  // some others; every one skipped holds neither (its arguments, if any, are fixed types). A
  // chain's shared closed rest is thus not walked again for each class.
  template <class F> void for_each_ancestor_with_variables(F &&f) const {
    for (const Segment *s = head_.get(); s != nullptr && !s->closed; s = s->next.get())
      for (const ClassType &t : s->items) f(t);
  }

  friend bool type_eq(const ClassMro &l, const ClassMro &r, TypeEqCtx &ctx);

private:
  explicit ClassMro(Kind k) : kind_(k) {}
  // `items` in front of `rest`; null when both are empty.
  static std::shared_ptr<const Segment> make_segment(std::vector<ClassType> items,
                                                     std::shared_ptr<const Segment> rest);
  // The linearization of a class whose only base is `base`, with `base_mro` that base's.
  static ClassMro with_single_base(const Class &cls, const ClassType &base,
                                   const ClassMro &base_mro, error::ErrorCollector &errors);

  Kind kind_;
  bool linearization_complete_ = true;
  // Some inherited arguments here were widened past the bounds (reported where it started).
  bool widened_ = false;
  std::shared_ptr<const Segment> head_;
};

// "[A, B]" or "Cyclic".
std::string display_string(const ClassMro &m);
void debug_fmt(std::string &out, const ClassMro &m);

// The placeholder for a class whose answer is not available.
const ClassMro &cyclic_class_mro();

} // namespace torvane
