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
// Bytes of stack left below the caller's frame on this thread (a large number when the bounds
// are unknown).
size_t remaining_stack();
size_t stack_red_zone();

// The frame address below which this thread's calculations move to a new segment: the low end
// of its stack plus the red zone. 0 until the thread first asks; 1 when its bounds are unknown
// (it never moves).
extern constinit thread_local uintptr_t t_grow_below;
uintptr_t learn_grow_below();

// Whether less than a red zone of stack is left below the caller's frame. Checked before
// every calculation, so it is a compare against a thread-local limit.
[[gnu::always_inline]] inline bool stack_nearly_exhausted() {
  uintptr_t below = t_grow_below;
  if (below == 0) [[unlikely]]
    below = learn_grow_below();
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < below;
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
