// The binder's payload arena: equal blocks from the heap, destructors run in reverse order.

#include "lib/binding/arena.h"

#include <cstdlib>

namespace torvane::binding {

// The members start out empty through their default initializers, so the release inside the
// assignment finds nothing to free.
BindingArena::BindingArena(BindingArena &&other) noexcept : chunk_(other.chunk_) {
  *this = std::move(other);
}

BindingArena &BindingArena::operator=(BindingArena &&other) noexcept {
  // Without this check, release() would destroy the very payloads the arena should keep.
  if (this == &other) return *this;
  release();
  cur_ = std::exchange(other.cur_, nullptr);
  end_ = std::exchange(other.end_, nullptr);
  last_ = std::exchange(other.last_, nullptr);
  chunk_ = other.chunk_;
  reserved_ = std::exchange(other.reserved_, 0);
  used_in_closed_ = std::exchange(other.used_in_closed_, 0);
  cleanups_ = std::move(other.cleanups_);
  py_ = std::move(other.py_);
  return *this;
}

void *BindingArena::allocate_slow(size_t bytes, size_t align) {
  // Adding `align` leaves room to round the start up. With 16-byte block headers, a 4096-byte
  // chunk and alignment 8, a request of 1024 bytes needs 1048 and gets a 4096-byte block; one of
  // 1025 gets its own block of 1049.
  size_t need = sizeof(Block) + bytes + align;
  bool own_block = bytes > chunk_ / 4;
  size_t size = own_block ? need : std::max(chunk_, need);
  auto *block = static_cast<Block *>(std::malloc(size));
  if (block == nullptr) throw std::bad_alloc();
  block->prev = last_;
  block->size = size;
  last_ = block;
  reserved_ += size;
  char *start = reinterpret_cast<char *>(block) + sizeof(Block);
  auto aligned = (reinterpret_cast<uintptr_t>(start) + (align - 1)) & ~(uintptr_t(align) - 1);
  char *result = reinterpret_cast<char *>(aligned);
  if (own_block && cur_ != nullptr) {
    // Keep bumping in the current block; the big allocation lives alone in its own.
    used_in_closed_ += size - sizeof(Block);
    // The block list is a stack: move the big block below the current one.
    last_ = block->prev;
    Block *current = last_;
    block->prev = current->prev;
    current->prev = block;
    return result;
  }
  // The new block is already linked, so `cur_` still points into `last_->prev`; count that block's
  // used bytes before `cur_` moves. Its unused tail is not counted.
  if (cur_ != nullptr)
    used_in_closed_ +=
        static_cast<size_t>(cur_ - (reinterpret_cast<char *>(last_->prev) + sizeof(Block)));
  cur_ = result + bytes;
  end_ = reinterpret_cast<char *>(block) + size;
  return result;
}

void BindingArena::release() {
  // Destructors run before any block is freed, since the objects live in those blocks, and newest
  // first, so a payload goes before those registered ahead of it.
  for (size_t i = cleanups_.size(); i-- > 0;) cleanups_[i].fn(cleanups_[i].object);
  cleanups_.clear();
  while (last_ != nullptr) {
    Block *prev = last_->prev;
    std::free(last_);
    last_ = prev;
  }
  cur_ = end_ = nullptr;
  reserved_ = used_in_closed_ = 0;
  py_.reset();
}

py::Arena &BindingArena::py_arena() {
  if (!py_) py_ = std::make_unique<py::Arena>(1024);
  return *py_;
}

size_t BindingArena::reserved_bytes() const {
  return reserved_ + cleanups_.capacity() * sizeof(Cleanup) + (py_ ? py_->reserved_bytes() : 0);
}

size_t BindingArena::used_bytes() const {
  size_t current = 0;
  // While any block exists, `last_` is the one `cur_` bumps through, because large blocks are
  // linked below it.
  if (last_ != nullptr)
    current = static_cast<size_t>(cur_ - (reinterpret_cast<char *>(last_) + sizeof(Block)));
  return used_in_closed_ + current + (py_ ? py_->used_bytes() : 0);
}

} // namespace torvane::binding
