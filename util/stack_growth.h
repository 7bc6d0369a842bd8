// Deep recursions (the binder over nested statements, demand chains of a long run of
// assignments each reading the one before, inference of nested expressions) recurse once per
// level. Rather than overflow the worker's stack, a calculation that
// starts with less than a red zone of stack left runs on a fresh stack segment: a helper
// thread with a worker-sized stack (`ThreadPool::stack_size_quiet()`) that the
// calling thread waits for. The caller's solving state is passed by reference and only one of
// the two threads runs at a time, so nothing is shared concurrently.

#pragma once

#include <cstddef>
#include <exception>
#include <utility>

namespace torvane {

namespace detail {
// Bytes of stack left below the caller's frame on this thread (a large number when the bounds
// are unknown).
size_t remaining_stack();
size_t stack_red_zone();
// Runs fn(arg) on a new thread with a worker-sized stack and waits for it; an exception
// escaping fn is raised again here.
void run_on_new_stack(void (*fn)(void *), void *arg);
} // namespace detail

// Runs `f` here, or on a new stack segment when this one is nearly used up.
template <class F> void maybe_grow_stack(F &&f) {
  if (detail::remaining_stack() >= detail::stack_red_zone()) [[likely]] {
    f();
    return;
  }
  detail::run_on_new_stack([](void *p) { (*static_cast<std::remove_reference_t<F> *>(p))(); },
                           static_cast<void *>(&f));
}

} // namespace torvane
