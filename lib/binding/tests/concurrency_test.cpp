// A finished `Bindings` is read from many threads at once: the lazily built lambda-origin
// map is built once while every reader waits for it, and all readers see the same answers.

#include "lib/binding/bindings.h"
#include "lib/binding/testing/test_lookup.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace torvane::binding {
namespace {

TEST(Concurrency, ReadersShareTheFrozenBindings) {
  testing::TestLookup lookup;
  std::string text;
  for (int i = 0; i < 50; ++i) {
    text += "f" + std::to_string(i) + " = lambda a, b: a if b else (a)\n";
  }
  auto bindings = testing::bind_text(text, lookup);
  const auto &keys = bindings->keys<Key>();
  std::vector<std::vector<std::optional<LambdaParamId>>> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < keys.len(); ++i) {
        seen[t].push_back(bindings->lambda_parameter_origin(Idx<Key>::from_position(i)));
      }
    });
  }
  for (auto &th : threads) th.join();
  size_t found = 0;
  for (const auto &o : seen[0]) found += o.has_value() ? 1 : 0;
  EXPECT_GE(found, 100u);
  for (size_t t = 1; t < seen.size(); ++t) EXPECT_EQ(seen[t], seen[0]);
}

} // namespace
} // namespace torvane::binding
