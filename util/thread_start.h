// Starting a thread of our own with a chosen stack size, which std::thread cannot set. Every
// thread started here gets the crash stack, so a stack overflow on it still reaches the crash
// report.

#pragma once

#include "util/result.h"

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace torvane {

struct ThreadOptions {
  size_t stack_size = 0;      // 0: the system's default
  const char *name = nullptr; // shown by debuggers and `top -H`; at most 15 characters
  bool detached = false;      // a detached thread is never joined
};

// Starts `body` on a new thread; the handle is joinable unless `options.detached`.
Result<pthread_t> start_thread(const ThreadOptions &options, std::function<void()> body);

} // namespace torvane
