// The report written when a demand goes past `recursion-depth-limit` under the handler
// `panic-with-debug-info`: the thread's calculation stack (innermost first), its groups
// (innermost first) and the key that tripped the guard, then a fatal stop. It exists to find
// what recursed when a real stack overflow is suspected.

#include "lib/alt/answers/demand.h"

#include "util/check.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace torvane::alt {

namespace {
// One line to standard error in one write. A closed standard error drops the line; any other
// failure ends the process.
void write_line(std::string line) {
  line.push_back('\n');
  const char *p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EBADF) return;
      TORVANE_FATAL("failed printing to {}: {}", "stderr", std::strerror(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}
} // namespace

void handle_depth_overflow_panic_with_debug_info(const AnswersBase &module,
                                                 ThreadState &thread_state, AnyIdx key,
                                                 uint32_t limit) {
  CalcStack &stack = thread_state.calc_stack();
  write_line("=== RECURSION DEPTH OVERFLOW DEBUG ===");
  write_line(fmt::format("Depth limit: {}", limit));
  write_line(fmt::format("Current depth: {}", stack.len()));
  write_line("");
  write_line("--- CalcStack ---");
  std::vector<CalcId> entries = stack.into_vec();
  for (size_t i = 0; i < entries.size(); ++i) {
    write_line(fmt::format("  [{}] {}", i, entries[entries.size() - 1 - i].display()));
  }
  write_line("");
  write_line("--- Scc Stack ---");
  {
    auto groups = stack.scc_stack().borrow();
    if (groups->empty()) {
      write_line("  None");
    } else {
      for (auto it = groups->rbegin(); it != groups->rend(); ++it) {
        write_line(fmt::format("  {}", it->display()));
      }
    }
  }
  write_line("");
  write_line("--- Triggering Idx Details ---");
  py::TextRange range = module.key_range(key);
  DisplayRange display = module.module().display_range(range);
  write_line(fmt::format("  Module: {}", module.module_name()));
  write_line(fmt::format("  Range: {}", display));
  write_line(fmt::format("  Key: {}", module.display_key(key)));
  TORVANE_FATAL("Recursion depth limit exceeded - stack overflow prevented");
}

} // namespace torvane::alt
