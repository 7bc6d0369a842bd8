#include "python_parser/name.h"

#include "python_parser/arena.h"

#include <new>

namespace torvane::py {

Name::Name(std::string_view text) {
  clear_inline();
  if (text.size() <= kInlineCapacity) {
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    bytes_[kTagByte] = static_cast<char>(text.size());
    return;
  }
  void *raw = ::operator new(sizeof(Block) + text.size());
  Block *b = new (raw) Block{{1}, static_cast<uint32_t>(text.size())};
  std::memcpy(b->data(), text.data(), text.size());
  std::memcpy(bytes_, &b, sizeof(b));
  bytes_[kTagByte] = static_cast<char>(kHeapTag);
}

void Name::adopt_into(Arena &arena) {
  if (!is_heap()) return;
  arena.on_destroy(this, [](void *p) { static_cast<Name *>(p)->~Name(); });
}

} // namespace torvane::py
