#include "util/stack_growth.h"

#include "util/check.h"
#include "util/lock.h"
#include "util/thread_pool.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace torvane::detail {

namespace {
// The lowest address of this thread's stack, 0 when unknown.
thread_local uintptr_t t_stack_low = 0;

void learn_stack_bounds() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void *addr = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
    // Leave the guard area out: it is part of the reported range on some systems.
    size_t guard = 0;
    pthread_attr_getguardsize(&attr, &guard);
    t_stack_low = reinterpret_cast<uintptr_t>(addr) + guard;
  }
  pthread_attr_destroy(&attr);
}

size_t segment_size() { return std::max<size_t>(ThreadPool::stack_size_quiet(), 2u << 20); }

struct Task {
  void (*fn)(void *);
  void *arg;
  std::exception_ptr error;
};

// Segment stacks are mapped here and kept for the next descent. A stack the C library maps for
// a thread has its pages handed back to the kernel when the thread ends, so each deep descent
// (a strongly connected group is walked several times over) would fault a whole segment in
// again. At most `kKeptSegments` idle stacks are kept; the rest are unmapped.
class SegmentStacks {
public:
  // The usable range of a stack: [base, base + size).
  struct Stack {
    void *base;
    size_t size;
  };

  Stack take() {
    {
      auto idle = idle_.lock();
      if (!idle->empty()) {
        Stack s = idle->back();
        idle->pop_back();
        return s;
      }
    }
    const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t size = segment_size();
    void *mapped = mmap(nullptr, size + guard, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) TORVANE_FATAL("failed to map a stack segment of {} bytes", size);
    // The lowest page stays inaccessible, so running off the segment faults at once.
    if (mprotect(mapped, guard, PROT_NONE) != 0)
      TORVANE_FATAL("failed to protect the guard page of a stack segment");
    return Stack{static_cast<char *>(mapped) + guard, size};
  }

  void give_back(Stack s) {
    {
      auto idle = idle_.lock();
      if (idle->size() < kKeptSegments) {
        idle->push_back(s);
        return;
      }
    }
    const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    munmap(static_cast<char *>(s.base) - guard, s.size + guard);
  }

private:
  static constexpr size_t kKeptSegments = 16;
  Mutex<std::vector<Stack>> idle_;
};

SegmentStacks &segment_stacks() {
  // Never destroyed: a worker may still descend while the process exits.
  static auto *stacks = new SegmentStacks();
  return *stacks;
}

void *run_task(void *p) {
  auto *task = static_cast<Task *>(p);
  try {
    task->fn(task->arg);
  } catch (...) {
    task->error = std::current_exception();
  }
  return nullptr;
}
} // namespace

constinit thread_local uintptr_t t_grow_below = 0;
constinit thread_local size_t t_red_zone = 0;

void learn_grow_below() {
  // A calculation may go a long way down (inference of nested expressions) before it demands
  // its next key; an eighth of a segment, at least 256 KiB, leaves it room.
  static const size_t red_zone = std::max<size_t>(segment_size() / 8, 256u << 10);
  learn_stack_bounds();
  t_red_zone = red_zone;
  t_grow_below = t_stack_low == 0 ? 1 : t_stack_low + red_zone;
}

void run_on_new_stack(void (*fn)(void *), void *arg) {
  Task task{fn, arg, nullptr};
  SegmentStacks &stacks = segment_stacks();
  const SegmentStacks::Stack stack = stacks.take();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack.base, stack.size);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run_task, &task);
  pthread_attr_destroy(&attr);
  if (rc != 0) TORVANE_FATAL("failed to start a thread for a deeper stack (error {})", rc);
  pthread_join(thread, nullptr);
  stacks.give_back(stack);
  if (task.error) std::rethrow_exception(task.error);
}

} // namespace torvane::detail
