/*
 * Checks Vec2 through its capacities, entries and B values, and the layout arithmetic by calling
 * layout_for directly. Entry types are chosen to reach different code: plain integers and Wide
 * take the block copy, std::string the element-by-element one. B values are derived from the
 * append index, so an entry separated from its B value shows up as a mismatch. The block reuse
 * test also depends on the per-thread lists of freed blocks, and fatal errors run in death tests.
 */
#include "ordered_containers/vec2.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace torvane {
namespace {

using vec2_detail::ElemInfo;
using vec2_detail::layout_for;

// Lists only the capacities reached by growing, so the starting one is absent. B values count from
// 0 in each call, which suits a storage that starts empty.
template <typename A> std::vector<size_t> growth_steps(Vec2<A, uint32_t> &v, size_t appends) {
  std::vector<size_t> caps;
  for (size_t i = 0; i < appends; ++i) {
    size_t before = v.capacity();
    v.push(A(), static_cast<uint32_t>(i));
    if (v.capacity() != before) caps.push_back(v.capacity());
  }
  return caps;
}

TEST(Vec2, GrowthPolicy) {
  Vec2<uint64_t, uint32_t> empty;
  EXPECT_EQ(growth_steps(empty, 17), (std::vector<size_t>{4, 8, 16, 32}));
  for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(empty.b_data()[i], i);

  auto three = Vec2<uint64_t, uint32_t>::with_capacity(3);
  EXPECT_EQ(three.capacity(), 3u);
  // The fourth append needs 4 slots and doubling gives 6, so 6 wins. Below, a full capacity of 1
  // doubles only to 2, and the minimum of 4 decides.
  EXPECT_EQ(growth_steps(three, 4), (std::vector<size_t>{6}));

  auto one = Vec2<uint64_t, uint32_t>::with_capacity(1);
  EXPECT_EQ(growth_steps(one, 2), (std::vector<size_t>{4}));

  auto eight = Vec2<uint64_t, uint32_t>::with_capacity(8);
  growth_steps(eight, 5);
  // Five of 8 slots are used, so 3 more fit exactly and nothing grows. Reserving 100 needs 5 + 100
  // = 105, which beats the doubled 16 and is not rounded up.
  eight.reserve(3);
  EXPECT_EQ(eight.capacity(), 8u);
  eight.reserve(100);
  EXPECT_EQ(eight.capacity(), 105u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(eight.b_data()[i], i);
}

TEST(Vec2, NonRelocatableEntriesMoveOneByOne) {
  Vec2<std::string, uint32_t> v;
  for (uint32_t i = 0; i < 40; ++i) v.push(std::string(i, 'x') + std::to_string(i), i * 3);
  for (uint32_t i = 0; i < 40; ++i) {
    EXPECT_EQ(v.a_data()[i], std::string(i, 'x') + std::to_string(i));
    EXPECT_EQ(v.b_data()[i], i * 3);
  }
  // Entry 1 and its B value 1 * 3 = 3 must both slide into slot 0.
  std::string removed = v.remove(0);
  EXPECT_EQ(removed, "0");
  EXPECT_EQ(v.len(), 39u);
  EXPECT_EQ(v.a_data()[0], "x1");
  EXPECT_EQ(v.b_data()[0], 3u);
}

TEST(Vec2, CopyHasRoomForItsLength) {
  auto v = Vec2<uint64_t, uint32_t>::with_capacity(8);
  for (uint32_t i = 0; i < 3; ++i) v.push(i * 100, i + 7);
  Vec2<uint64_t, uint32_t> copy = v;
  EXPECT_EQ(copy.capacity(), 3u);
  EXPECT_EQ(copy.len(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(copy.a_data()[i], i * 100);
    EXPECT_EQ(copy.b_data()[i], i + 7);
  }
  copy.push(5, 5);
  // The copy was full at 3, so this append doubles it to 6; the source's spare room was not
  // inherited.
  EXPECT_EQ(copy.capacity(), 6u);

  auto roomy = Vec2<uint64_t, uint32_t>::with_capacity(8);
  Vec2<uint64_t, uint32_t> empty_copy = roomy;
  EXPECT_EQ(empty_copy.capacity(), 0u);
}

// Plain entries are copied as blocks, others one by one: both from a source with spare room
// (its live entries do not end at the hashes) and from a full one.
template <typename A> void expect_copies_keep_entries(A (*make)(uint32_t)) {
  // Entries start cap slots before the boundary, so with capacity 9 or 40 the source's entries lie
  // further from it than the copy's, which always has capacity 5. Copying from the wrong end would
  // pass only for the full source.
  for (size_t cap : {size_t{5}, size_t{9}, size_t{40}}) {
    auto v = Vec2<A, uint32_t>::with_capacity(cap);
    for (uint32_t i = 0; i < 5; ++i) v.push(make(i), i * 3 + 1);
    Vec2<A, uint32_t> copy = v;
    ASSERT_EQ(copy.len(), 5u) << cap;
    EXPECT_EQ(copy.capacity(), 5u) << cap;
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(copy.a_data()[i], make(i)) << cap;
      EXPECT_EQ(copy.b_data()[i], i * 3 + 1) << cap;
    }
  }
}

struct Wide {
  uint64_t a;
  uint32_t b;
  friend bool operator==(const Wide &, const Wide &) = default;
};

TEST(Vec2, CopiesKeepEntriesAndHashes) {
  expect_copies_keep_entries<Wide>([](uint32_t i) { return Wide{i * 1000ull, ~i}; });
  expect_copies_keep_entries<std::string>(
      [](uint32_t i) { return std::string(i * 7, 'y') + std::to_string(i); });
}

TEST(Vec2, LayoutFollowsTheBlockRule) {
  struct Row {
    ElemInfo info;
    size_t cap, offset, size;
  };
  // Sizes cover the slots alone, without read slack. Third row: 5 one-byte entries round up to
  // offset 8, and 5 * 4 bytes of B values make 28.
  const Row rows[] = {
      {{48, 4, 4, 8}, 4, 192, 208},
      {{16, 4, 4, 8}, 8, 128, 160},
      {{1, 4, 4, 4}, 5, 8, 28},   // 3 bytes of padding in front of the entries
      {{1, 4, 4, 4}, 10, 12, 52}, // 2 bytes of padding
  };
  for (const Row &r : rows) {
    auto layout = layout_for(r.cap, r.info);
    EXPECT_EQ(layout.boundary_offset, r.offset) << r.info.a_size << " x " << r.cap;
    EXPECT_EQ(layout.size, r.size) << r.info.a_size << " x " << r.cap;
  }
  // The largest capacities that still fit in 2^63 - 1 bytes.
  EXPECT_EQ(layout_for(461168601842738790ull, {16, 4, 4, 8}).size, (size_t{1} << 63) - 8);
  // Returning at all is the check, since layout_for ends the process on failure. Both calls come
  // to 2^63 - 8 bytes, like the one above.
  layout_for(1844674407370955160ull, {1, 4, 4, 4});
  layout_for(177372539170284150ull, {48, 4, 4, 8});
}

TEST(Vec2, FreedSmallBlocksAreReusedAndMayCrossThreads) {
  // A small block freed on a thread is handed to that thread's next storage of its size;
  // a storage of another size, or one too large to be kept, gets a block of its own.
  const void *first = nullptr;
  {
    // The inner scope releases the block before the next request. Four slots take 48 bytes plus 12
    // of slack, size class 4; nine take 108 plus 28, class 9, so they cannot share a list.
    auto v = Vec2<uint64_t, uint32_t>::with_capacity(4);
    v.push(7, 1);
    first = v.a_data();
  }
  auto same = Vec2<uint64_t, uint32_t>::with_capacity(4);
  EXPECT_EQ(static_cast<const void *>(same.a_data()), first);
  auto other = Vec2<uint64_t, uint32_t>::with_capacity(9);
  EXPECT_NE(static_cast<const void *>(other.a_data()), first);

  // Storages made on one thread and freed on another, and threads that end with freed blocks
  // kept: every block stays usable and is given back once.
  std::vector<Vec2<std::string, uint32_t>> made(64);
  std::thread maker([&] {
    for (uint32_t i = 0; i < made.size(); ++i) {
      for (uint32_t k = 0; k <= i % 6; ++k) made[i].push(std::to_string(i * 10 + k), k);
    }
    // Freed when the lambda returns, so its block is still in this thread's list when the thread
    // ends and has to be drained.
    Vec2<uint64_t, uint32_t> dropped;
    for (uint32_t k = 0; k < 3; ++k) dropped.push(k, k);
  });
  maker.join();
  std::thread freer([&] {
    // Of the 64 storages, 44 have capacity 4, more than the 32 blocks a list keeps, so releases
    // into a full list are covered too.
    for (auto &v : made) {
      Vec2<std::string, uint32_t> taken = std::move(v);
      auto reused = Vec2<uint64_t, uint32_t>::with_capacity(taken.capacity());
      for (uint32_t k = 0; k < taken.len(); ++k) reused.push(k, k);
    }
  });
  freer.join();
  for (uint32_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i].len(), 0u);
    // A moved-from storage is back on the shared dummy block with capacity 0; five appends must
    // give it blocks of its own, first 4 slots, then 8.
    for (uint32_t k = 0; k < 5; ++k) made[i].push(std::to_string(k), k);
    EXPECT_EQ(made[i].a_data()[4], "4");
  }
}

TEST(Vec2Death, LayoutAndOverflowFailures) {
  EXPECT_DEATH(layout_for(461168601842738791ull, {16, 4, 4, 8}),
               "Vec2Layout failed with LayoutError when allocating capacity of "
               "461168601842738791");
  // One more entry than the largest that fits: the entry bytes now need 3 bytes of padding, and
  // the total is exactly 2^63.
  EXPECT_DEATH(layout_for(1844674407370955161ull, {1, 4, 4, 4}),
               "allocating capacity of 1844674407370955161");
  EXPECT_DEATH(layout_for(177372539170284151ull, {48, 4, 4, 8}),
               "allocating capacity of 177372539170284151");
  Vec2<uint64_t, uint32_t> v;
  v.push(1, 1);
  // The length of 1 plus SIZE_MAX wraps in 64 bits, so this fails before any layout is computed.
  EXPECT_DEATH(v.reserve(SIZE_MAX), "capacity overflow");
  EXPECT_DEATH(v.remove(1), "assertion failed: index < self.len");
}

} // namespace
} // namespace torvane
