#include "python_parser/arena.h"

#include "util/check.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace torvane::py {

namespace {

constexpr size_t kMaxChunk = size_t(1) << 20;
// Below this a first block is taken as asked: a split would save less than a second block costs.
constexpr size_t kSplitFrom = 4096;

// The allocator's block sizes: multiples of 16 up to 128 bytes, then four per doubling. Asking
// for a size between two of them gets the larger one, of which the arena would use only what it
// asked for.
size_t step_of(size_t size) { return size <= 128 ? 16 : std::bit_floor(size) / 4; }
size_t allocator_size_at_or_above(size_t bytes) {
  if (bytes <= 128) return (bytes + 15) / 16 * 16;
  const size_t step = step_of(bytes - 1);
  return (bytes + step - 1) / step * step;
}
size_t allocator_size_at_or_below(size_t bytes) {
  const size_t step = step_of(bytes);
  return bytes / step * step;
}

} // namespace

Arena &Arena::operator=(Arena &&other) noexcept {
  if (this == &other) return *this;
  release();
  cur_ = std::exchange(other.cur_, nullptr);
  end_ = std::exchange(other.end_, nullptr);
  last_ = std::exchange(other.last_, nullptr);
  next_chunk_size_ = other.next_chunk_size_;
  hint_ = other.hint_;
  reserved_ = std::exchange(other.reserved_, 0);
  used_in_closed_chunks_ = std::exchange(other.used_in_closed_chunks_, 0);
  cleanups_ = std::move(other.cleanups_);
  other.cleanups_.clear();
  return *this;
}

void *Arena::allocate_slow(size_t bytes, size_t align) {
  if (last_ != nullptr) {
    used_in_closed_chunks_ += static_cast<size_t>(cur_ - reinterpret_cast<char *>(last_ + 1));
  }
  const size_t need = bytes + align + sizeof(Chunk);
  size_t size = std::max(need, next_chunk_size_);
  bool split = false;
  if (last_ == nullptr && next_chunk_size_ >= kSplitFrom) {
    // A sized first block is the largest allocator size within the hint; what the hint holds
    // beyond it goes to a second block, made only if it is needed. The pair wastes a fraction of
    // the second block's size step instead of up to a quarter of the hint.
    const size_t first = allocator_size_at_or_below(next_chunk_size_);
    split = need <= first && first < next_chunk_size_;
    if (split) size = first;
  } else if (last_ != nullptr && (next_chunk_size_ & 1) != 0) {
    // The rest of a split hint, from where the first block stopped.
    next_chunk_size_ &= ~size_t(1);
    const size_t rest =
        next_chunk_size_ > used_in_closed_chunks_ ? next_chunk_size_ - used_in_closed_chunks_ : 0;
    size = std::max(need, allocator_size_at_or_above(rest + sizeof(Chunk)));
  }
  // An odd size, which doubling never makes, marks a hint whose second block is still to come.
  // Past its hint a sized arena grows by an eighth of it: the hint is an estimate of the whole,
  // which a tree outgrows by a few percent (the standard library's builtins.pyi takes 7.4 bytes
  // a source byte against the parser's 7), and a doubled block then reserved a megabyte for
  // tens of kilobytes.
  if (split) {
    next_chunk_size_ |= 1;
  } else if (hint_ >= kSplitFrom) {
    next_chunk_size_ = allocator_size_at_or_above(std::max(kSplitFrom, hint_ / 8));
  } else {
    next_chunk_size_ = std::min(kMaxChunk, std::max(next_chunk_size_, size) * 2);
  }
  auto *chunk = static_cast<Chunk *>(std::malloc(size));
  TORVANE_CHECK(chunk != nullptr, "out of memory allocating {} bytes", size);
  chunk->prev = last_;
  chunk->size = size;
  last_ = chunk;
  reserved_ += size;
  cur_ = reinterpret_cast<char *>(chunk + 1);
  end_ = reinterpret_cast<char *>(chunk) + size;
  auto cur = reinterpret_cast<uintptr_t>(cur_);
  uintptr_t aligned = (cur + (align - 1)) & ~(uintptr_t(align) - 1);
  cur_ = reinterpret_cast<char *>(aligned + bytes);
  return reinterpret_cast<void *>(aligned);
}

size_t Arena::used_bytes() const {
  if (last_ == nullptr) return 0;
  return used_in_closed_chunks_ + static_cast<size_t>(cur_ - reinterpret_cast<char *>(last_ + 1));
}

void Arena::release() {
  for (auto it = cleanups_.rbegin(); it != cleanups_.rend(); ++it) it->fn(it->object);
  cleanups_.clear();
  Chunk *c = last_;
  while (c != nullptr) {
    Chunk *prev = c->prev;
    std::free(c);
    c = prev;
  }
  last_ = nullptr;
  cur_ = end_ = nullptr;
  reserved_ = 0;
  used_in_closed_chunks_ = 0;
}

} // namespace torvane::py
