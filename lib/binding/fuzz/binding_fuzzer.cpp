// libFuzzer target: arbitrary bytes are parsed as a module (recovery placeholders included),
// bound in the test world of lib/binding/testing, and printed with the debug dump. An input
// fails when binding crashes, leaves an issued key without a binding, or reports an internal
// error. Build with -DTORVANE_FUZZ=ON (clang); run with lib/binding/fuzz/run.sh.

#include "lib/binding/dump.h"
#include "lib/binding/testing/test_lookup.h"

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

// The binder recurses along the tree within the parser's nesting cap; sanitizer frames are
// several times larger than plain ones, so the work runs on a thread with a large stack.
constexpr size_t kStack = size_t(64) << 20;

void *run(void *arg) {
  using namespace torvane::binding;
  auto *job = static_cast<Job *>(arg);
  static const testing::TestLookup lookup;
  auto bindings = testing::bind_text(std::string(job->text), lookup);
  std::vector<std::string> lacking = keys_lacking_bindings(*bindings);
  if (!lacking.empty()) {
    job->problem = "key without a binding: " + lacking.front();
    return nullptr;
  }
  for (const auto &e : bindings->binding_errors().errors()) {
    if (e.error_kind() == torvane::ErrorKind::InternalError) {
      job->problem = "internal error: " + e.msg_header();
      return nullptr;
    }
  }
  std::string dump = dump_bindings(*bindings);
  if (dump.empty()) job->problem = "empty dump";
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
    std::fprintf(stderr, "binder invariant broken: %s\n", job.problem.c_str());
    std::abort();
  }
  return 0;
}
