#include "lib/alt/types/memo_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace torvane {
namespace {

// Every key in one slot: each find and insert walks the probe chain.
struct OneSlotHash {
  uint64_t operator()(const void *) const { return 0; }
};

// Only the low bits of the address: neighbouring addresses land in neighbouring slots.
struct LowBitsHash {
  uint64_t operator()(const void *p) const {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) << 60;
  }
};

template <class Hash> void check_table(size_t count) {
  std::vector<char> objects(count + 1);
  MemoTable<const void *, std::string, Hash> table;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(table.find(&objects[i]), nullptr) << i;
    std::string &v = table.try_emplace(&objects[i], std::to_string(i));
    EXPECT_EQ(v, std::to_string(i));
    // A key that is there keeps its value.
    EXPECT_EQ(table.try_emplace(&objects[i], "again"), std::to_string(i));
  }
  EXPECT_EQ(table.size(), count);
  // Every key is still found after the growths its inserts made, and no other is.
  for (size_t i = 0; i < count; ++i) {
    const std::string *v = table.find(&objects[i]);
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, std::to_string(i));
  }
  EXPECT_EQ(table.find(&objects[count]), nullptr);
}

TEST(MemoTableTest, FindsWhatWasKept) {
  struct Case {
    const char *what;
    void (*run)(size_t);
    size_t count;
  };
  const Case cases[] = {
      {"empty", check_table<AddressHash>, 0},
      {"one", check_table<AddressHash>, 1},
      {"below the first growth", check_table<AddressHash>, 8},
      {"past the first growth", check_table<AddressHash>, 9},
      {"many", check_table<AddressHash>, 5000},
      {"one slot", check_table<OneSlotHash>, 200},
      {"wrapping probes", check_table<LowBitsHash>, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.run(c.count);
  }
}

TEST(MemoTableTest, CompositeKeys) {
  struct Key {
    const void *at = nullptr;
    int n = 0;
    bool operator==(const Key &) const = default;
  };
  struct KeyHash {
    uint64_t operator()(const Key &k) const {
      return AddressHash{}(k.at) ^ (static_cast<uint64_t>(k.n) * 0xc2b2ae3d27d4eb4fULL);
    }
  };
  int a = 0, b = 0;
  MemoTable<Key, int, KeyHash> table;
  table.try_emplace(Key{&a, 1}, 10);
  table.try_emplace(Key{&a, 2}, 20);
  table.try_emplace(Key{&b, 1}, 30);
  ASSERT_NE(table.find(Key{&a, 1}), nullptr);
  EXPECT_EQ(*table.find(Key{&a, 1}), 10);
  EXPECT_EQ(*table.find(Key{&a, 2}), 20);
  EXPECT_EQ(*table.find(Key{&b, 1}), 30);
  EXPECT_EQ(table.find(Key{&b, 2}), nullptr);
  // A key with a null address but another part set is a key like any other.
  table.try_emplace(Key{nullptr, 3}, 40);
  EXPECT_EQ(*table.find(Key{nullptr, 3}), 40);
}

} // namespace
} // namespace torvane
