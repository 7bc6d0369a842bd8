// Long outputs rendered in pieces on the output pool and written in order as they are done.
// Holding the whole rendered output until the last piece is done would put its size on top of
// the memory the run already holds at its end; here a piece is written as soon as every piece
// before it has been, and no more than a few pieces are rendered and waiting at any time.

#pragma once

#include "lib/error/output_support.h"

#include <algorithm>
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
//
// PERFORMANCE: the lock is taken twice per piece, and the run that writes takes every piece
// ready in order at once and wakes the runs waiting for room once per such batch: waking them
// per piece, with pieces of a few microseconds of work, made eight threads slower than one.
template <class Render, class Sink>
Status write_in_order(size_t n, size_t max_pending, Render &&render, Sink &&sink) {
  if (max_pending == 0) max_pending = 1;
  std::mutex mutex;
  std::condition_variable room;
  // Pieces handed over (or skipped after a failure); piece i waits in slot i % max_pending.
  size_t handed = 0;
  // Runs waiting for room, so that a writer with none to wake makes no call.
  size_t waiting = 0;
  std::vector<std::optional<std::string>> slots(max_pending);
  bool writing = false;
  Status status = Ok{};
  error::parallel_tasks(n, [&](size_t i) {
    bool failed;
    {
      std::unique_lock lock(mutex);
      // Every piece below i is taken by a run that is not waiting here (the pieces are taken in
      // order), so `handed` reaches i - max_pending + 1.
      if (i >= handed + max_pending) {
        ++waiting;
        room.wait(lock, [&] { return i < handed + max_pending; });
        --waiting;
      }
      failed = !status.ok();
    }
    std::string piece = failed ? std::string() : render(i);
    std::unique_lock lock(mutex);
    slots[i % max_pending] = std::move(piece);
    // One run at a time writes, taking every piece that is ready in order.
    if (writing) return;
    writing = true;
    std::vector<std::string> ready;
    while (slots[handed % max_pending]) {
      // The slots taken stay unused until `handed` passes them: no piece that would take one
      // starts before then.
      for (size_t k = handed; ready.size() < max_pending && slots[k % max_pending]; ++k) {
        ready.push_back(std::move(*slots[k % max_pending]));
        slots[k % max_pending].reset();
      }
      bool write = status.ok();
      lock.unlock();
      Status written = Ok{};
      for (const std::string &next : ready) {
        if (!write) break;
        written = sink(std::string_view(next));
        write = written.ok();
      }
      const size_t taken = ready.size();
      ready.clear();
      lock.lock();
      if (!written.ok() && status.ok()) status = std::move(written);
      handed += taken;
      if (waiting > 0) room.notify_all();
    }
    writing = false;
  });
  return status;
}

// Records 0..n-1 rendered in pieces of `piece` records (`render(begin, end)` gives the bytes of
// records [begin, end)) as `write_in_order` does, at most two pieces per output thread waiting.
template <class Render, class Sink>
Status write_records_in_order(size_t n, size_t piece, Render &&render, Sink &&sink) {
  const size_t pieces = (n + piece - 1) / piece;
  return write_in_order(
      pieces, 2 * error::output_pool_threads(),
      [&](size_t p) { return render(p * piece, std::min(n, (p + 1) * piece)); }, sink);
}

} // namespace torvane::error_internal
