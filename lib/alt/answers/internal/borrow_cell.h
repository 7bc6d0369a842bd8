// `BorrowCell<T>`: a value owned by one thread and reached through short borrows, shared
// (read) or exclusive (write). A borrow that conflicts with one already held (a write while
// any borrow is held, a read while a write is held) is a broken invariant and ends the
// process: the solving state of a thread is re-entered by nested demands all the time, and
// an operation that kept a borrow across a nested demand would otherwise see its data change
// under it. The cell takes no lock; it must never be shared between threads.

#pragma once

#include "util/check.h"

#include <cstdint>
#include <utility>

namespace torvane::alt {

namespace detail {
[[noreturn]] void already_borrowed();
[[noreturn]] void already_mutably_borrowed();
} // namespace detail

template <class T> class BorrowCell {
public:
  BorrowCell() = default;
  explicit BorrowCell(T value) : value_(std::move(value)) {}
  BorrowCell(const BorrowCell &) = delete;
  BorrowCell &operator=(const BorrowCell &) = delete;

  class Ref {
  public:
    explicit Ref(const BorrowCell &cell) : cell_(&cell) {
      if (cell.state_ < 0) detail::already_mutably_borrowed();
      ++cell.state_;
    }
    Ref(Ref &&o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    Ref(const Ref &) = delete;
    ~Ref() {
      if (cell_) --cell_->state_;
    }
    const T &operator*() const { return cell_->value_; }
    const T *operator->() const { return &cell_->value_; }

  private:
    const BorrowCell *cell_;
  };

  class RefMut {
  public:
    explicit RefMut(BorrowCell &cell) : cell_(&cell) {
      if (cell.state_ != 0) detail::already_borrowed();
      cell.state_ = -1;
    }
    RefMut(RefMut &&o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    RefMut(const RefMut &) = delete;
    ~RefMut() {
      if (cell_) cell_->state_ = 0;
    }
    T &operator*() const { return cell_->value_; }
    T *operator->() const { return &cell_->value_; }

  private:
    BorrowCell *cell_;
  };

  Ref borrow() const { return Ref(*this); }
  RefMut borrow_mut() { return RefMut(*this); }
  // Reads the value through `read` with the check of a shared borrow but no count kept: for
  // a read that ends before anything else touches the cell (a size, a flag), asked on every
  // demand, where a borrow's count up and down and its out-of-line copy are most of the cost.
  // `read` must not re-enter the cell nor hand out a reference into the value.
  template <class F> [[gnu::always_inline]] auto peek(F &&read) const {
    if (state_ < 0) [[unlikely]]
      detail::already_mutably_borrowed();
    return read(std::as_const(value_));
  }
  // Whether any borrow is held (for assertions in tests).
  bool is_borrowed() const { return state_ != 0; }

private:
  T value_{};
  // 0: free; n > 0: n shared borrows; -1: one exclusive borrow.
  mutable int32_t state_ = 0;
};

} // namespace torvane::alt
