// Work a solving thread may take up while it waits for another solving state's claim on a key
// to end (`claim_key_contended`, demand.h): the engine hands it steps of other modules that
// need no answer of any group (the binding of modules about to be read), so that the workers
// waiting while one of them finds or drives a large group do not sit idle. The work never
// waits for a claim and never enters the waiting thread's solve.

#pragma once

#include <atomic>
#include <cstdint>

namespace torvane::alt {

class IdleWork {
public:
  // Does one piece of work; false when there is none now.
  virtual bool run_one() = 0;
  // Whether more work may come soon: the waiting thread then looks again every little while
  // instead of sleeping until the claim ends.
  virtual bool may_come() const = 0;

protected:
  ~IdleWork() = default;
};

// This thread's idle work (null: none) becomes `work`; returns the one before.
IdleWork *exchange_idle_work(IdleWork *work);

namespace detail {

// Runs this thread's idle work while `word` still holds the claim `claim` (with or without its
// waited flag), looking again every little while as long as more may come. The idle work is
// taken off the thread while it runs, so that a wait inside it does not start more.
void idle_while_claimed(const std::atomic<uintptr_t> &word, uintptr_t claim);

} // namespace detail

} // namespace torvane::alt
