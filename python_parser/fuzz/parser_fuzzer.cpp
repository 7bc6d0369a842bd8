// libFuzzer target: arbitrary bytes through the module and notebook parses, the tokenizer,
// the expression parses, every walk and the semantic syntax checker, with the invariants of
// invariants.h checked on each input. Build with -DTORVANE_FUZZ=ON (clang); run with
// python_parser/fuzz/run.sh.

#include "python_parser/fuzz/invariants.h"

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Job {
  std::string_view text;
  std::string problem;
};

// Sanitizer frames are several times larger than plain ones; the parser's stack budget
// assumes a thread with room for it, which the fuzzer's main thread may not have.
constexpr size_t kStack = size_t(64) << 20;

void *run(void *arg) {
  auto *job = static_cast<Job *>(arg);
  job->problem = torvane::py::fuzz::check_parse_invariants(job->text);
  return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Job job{std::string_view(reinterpret_cast<const char *>(data), size), {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run, &job) != 0) {
    run(&job);
  } else {
    pthread_join(thread, nullptr);
  }
  pthread_attr_destroy(&attr);
  if (!job.problem.empty()) {
    std::fprintf(stderr, "python parser invariant broken: %s\n", job.problem.c_str());
    std::abort();
  }
  return 0;
}
