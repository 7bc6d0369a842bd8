// Inputs the fuzzer once broke, kept in fuzz/crashers/, and the fixtures: each must keep every
// invariant the fuzzer checks.

#include "python_parser/fuzz/invariants.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace torvane::py {
namespace {

// The same large stack the fuzzer gives each input.
std::string check_on_large_stack(const std::string &text) {
  // Carries the input in and the result out through the thread's single `void *` argument. It
  // lives in this frame, which the join below keeps alive until the thread ends.
  struct Job {
    const std::string *text;
    std::string problem;
  } job{&text, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 64 << 20 bytes is 64 MiB; the attributes are read when the thread is created, so the size is
  // set first.
  pthread_attr_setstacksize(&attr, size_t(64) << 20);
  pthread_t thread;
  EXPECT_EQ(pthread_create(
                &thread, &attr,
                [](void *arg) -> void * {
                  auto *j = static_cast<Job *>(arg);
                  j->problem = fuzz::check_parse_invariants(*j->text);
                  return nullptr;
                },
                &job),
            0);
  // The thread may write `problem` until this returns, so it is read only afterwards.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.problem;
}

TEST(FuzzRegressionTest, CrashersAndFixturesKeepTheInvariants) {
  const char *root = std::getenv("TORVANE_SOURCE_DIR");
  std::filesystem::path base = std::filesystem::path(root ? root : ".") / "python_parser";
  size_t files = 0;
  for (const char *dir : {"fuzz/crashers", "testdata"}) {
    // Not recursive: inputs in subfolders are not checked.
    for (const auto &entry : std::filesystem::directory_iterator(base / dir)) {
      if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
      if (entry.path().extension() == ".snap") continue;
      // Binary mode keeps line breaks such as `\r\n` as stored.
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      EXPECT_EQ(check_on_large_stack(ss.str()), "") << entry.path();
      ++files;
    }
  }
  // Folders with too few inputs would otherwise pass unnoticed: both together must supply at least
  // six.
  EXPECT_GT(files, 5u);
}

} // namespace
} // namespace torvane::py
