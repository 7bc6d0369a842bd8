#include "python_parser/arena.h"

#include "util/check.h"

#include <algorithm>
#include <cstdlib>

namespace torvane::py {

namespace {
constexpr size_t kMaxChunk = size_t(1) << 20;
} // namespace

Arena &Arena::operator=(Arena &&other) noexcept {
  if (this == &other) return *this;
  release();
  cur_ = std::exchange(other.cur_, nullptr);
  end_ = std::exchange(other.end_, nullptr);
  last_ = std::exchange(other.last_, nullptr);
  next_chunk_size_ = other.next_chunk_size_;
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
  size_t need = bytes + align + sizeof(Chunk);
  size_t size = std::max(need, next_chunk_size_);
  next_chunk_size_ = std::min(kMaxChunk, std::max(next_chunk_size_, size) * 2);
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
