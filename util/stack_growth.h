// Deep recursions (the binder over nested statements, demand chains of a long run of
// assignments each reading the one before, inference of nested expressions) recurse once per
// level. Rather than overflow the worker's stack, a calculation that
// starts with less than a red zone of stack left runs on a fresh stack segment: a helper
// thread with a worker-sized stack (`ThreadPool::stack_size_quiet()`) that the
// calling thread waits for. The caller's solving state is passed by reference and only one of
// the two threads runs at a time, so nothing is shared concurrently.

#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

namespace torvane {

namespace detail {
// This thread's stack as its checks see it: the frame address below which calculations move to
// a new segment (the low end of the stack plus the red zone), and the red zone. The limit is 0
// until the thread first asks and 1 when the thread's bounds are unknown (it never moves).
extern constinit thread_local uintptr_t t_grow_below;
extern constinit thread_local size_t t_red_zone;
void learn_grow_below();

[[gnu::always_inline]] inline void know_stack() {
  if (t_grow_below == 0) [[unlikely]]
    learn_grow_below();
}

// Bytes of stack left below the caller's frame on this thread (a large number when the bounds
// are unknown).
[[gnu::always_inline]] inline size_t remaining_stack() {
  know_stack();
  if (t_grow_below == 1) return SIZE_MAX;
  const uintptr_t low = t_grow_below - t_red_zone;
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here > low ? here - low : 0;
}
[[gnu::always_inline]] inline size_t stack_red_zone() {
  know_stack();
  return t_red_zone;
}

// Whether less than a red zone of stack is left below the caller's frame. Checked before
// every calculation, so it is a compare against a thread-local limit.
[[gnu::always_inline]] inline bool stack_nearly_exhausted() {
  know_stack();
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < t_grow_below;
}

// Runs fn(arg) on a new thread with a worker-sized stack and waits for it; an exception
// escaping fn is raised again here.
void run_on_new_stack(void (*fn)(void *), void *arg);
} // namespace detail

// Runs `f` here, or on a new stack segment when this one is nearly used up.
template <class F> void maybe_grow_stack(F &&f) {
  if (!detail::stack_nearly_exhausted()) [[likely]] {
    f();
    return;
  }
  detail::run_on_new_stack([](void *p) { (*static_cast<std::remove_reference_t<F> *>(p))(); },
                           static_cast<void *>(&f));
}

} // namespace torvane
