// Long outputs rendered in pieces on the output pool and written in order as they are done.
// Holding the whole rendered output until the last piece is done would put its size on top of
// the memory the run already holds at its end; here a piece is written as soon as every piece
// before it has been, and no more than a few pieces are rendered and waiting at any time.

#pragma once

#include "lib/error/output_support.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::error_internal {

// Renders pieces 0..n-1 (`render(i)` gives the bytes of piece i) on the output pool and hands
// them to `sink` in order. A piece is not started while `max_pending` (at least 1) rendered
// pieces wait for their turn. The first failure of `sink` is returned; the pieces after it are
// neither rendered nor handed over.
template <class Render, class Sink>
Status write_in_order(size_t n, size_t max_pending, Render &&render, Sink &&sink) {
  if (max_pending == 0) max_pending = 1;
  std::mutex mutex;
  std::condition_variable turn;
  // Pieces handed over (or skipped after a failure); piece i waits in slot i % max_pending.
  size_t handed = 0;
  std::vector<std::optional<std::string>> slots(max_pending);
  bool writing = false;
  Status status = Ok{};
  error::parallel_tasks(n, [&](size_t i) {
    bool failed;
    {
      std::unique_lock lock(mutex);
      // Every piece below i is taken by a run that is not waiting here (the pieces are taken in
      // order), so `handed` reaches i - max_pending + 1.
      turn.wait(lock, [&] { return i < handed + max_pending; });
      failed = !status.ok();
    }
    std::string piece = failed ? std::string() : render(i);
    std::unique_lock lock(mutex);
    slots[i % max_pending] = std::move(piece);
    // One run at a time writes, taking every piece that is ready in order.
    if (writing) return;
    writing = true;
    while (slots[handed % max_pending]) {
      std::string next = std::move(*slots[handed % max_pending]);
      slots[handed % max_pending].reset();
      const bool write = status.ok();
      lock.unlock();
      Status written = write ? sink(std::string_view(next)) : Status(Ok{});
      std::string().swap(next);
      lock.lock();
      if (!written.ok() && status.ok()) status = std::move(written);
      ++handed;
      turn.notify_all();
    }
    writing = false;
  });
  return status;
}

} // namespace torvane::error_internal
