// The syntax tree arena's blocks: how a size hint becomes blocks, and that what is handed out
// stays where it was put across them.

#include "python_parser/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace torvane::py {
namespace {

struct Fill {
  const char *name;
  size_t hint;
  size_t piece;
  size_t pieces;
  // The blocks' sizes together: a block holds a 16-byte header, and the allocator's sizes
  // above 4 KB are four per doubling (98304 and 131072 around a hint of 100000).
  size_t reserved;
};

TEST(ArenaTest, HintsBecomeBlocksOfTheAllocatorsSizes) {
  const Fill fills[] = {
      {"default hint", 0, 32, 100, 4096},
      {"default hint outgrown", 0, 1024, 4, 4096 + 8192},
      {"small hint taken as it is", 3000, 32, 10, 3000},
      {"within the size below the hint", 100000, 1024, 50, 98304},
      // 95 pieces fill the first block; 100000 - 97280 + 16 rounds up to 3072.
      {"the rest of the hint", 100000, 1024, 96, 98304 + 3072},
      // Two pieces fit the rest's block, then come blocks of an eighth of the hint (12,500
      // bytes, rounded up to 14,336).
      {"hint outgrown", 100000, 1024, 98, 98304 + 3072 + 14336},
      // 13 pieces a block: past the hint the blocks stay that size, where doubling from the
      // hint reserved 200,000 bytes for the first of them.
      {"hint outgrown many times", 100000, 1024, 130, 98304 + 3072 + 3 * 14336},
      {"a hint that is an allocator size", 98304, 1024, 96, 98304 + 12288},
      // The third piece needs more than the rest of the hint.
      {"a piece larger than the rest", 100000, 40000, 3, 98304 + 40032},
      {"a first piece larger than the size below", 100000, 99000, 1, 100000},
      // 255 pieces fill the first block, two the rest's 48 bytes, and a block of 4096 bytes
      // follows (an eighth of a small hint is less).
      {"hint just above a doubling", 4097, 16, 300, 4096 + 48 + 4096},
      {"large hint", (size_t(7) << 20) - 4096, 1 << 16, 90, size_t(6) << 20},
      // 95 pieces in the first block; the rest (1,110,032 bytes) rounds up to 1.25 MB.
      {"large hint filled", (size_t(7) << 20) - 4096, 1 << 16, 111,
       (size_t(6) << 20) + (size_t(5) << 18)},
  };
  for (const Fill &f : fills) {
    SCOPED_TRACE(f.name);
    Arena arena(f.hint);
    std::vector<unsigned char *> pieces;
    for (size_t i = 0; i < f.pieces; ++i) {
      auto *p = static_cast<unsigned char *>(arena.allocate(f.piece));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
      std::memset(p, static_cast<int>(i % 251), f.piece);
      pieces.push_back(p);
    }
    EXPECT_EQ(arena.reserved_bytes(), f.reserved);
    EXPECT_EQ(arena.used_bytes(), f.piece * f.pieces);
    // No piece overlaps another: each still holds what was written in it.
    for (size_t i = 0; i < pieces.size(); ++i) {
      for (size_t b = 0; b < f.piece; ++b) ASSERT_EQ(pieces[i][b], i % 251) << i << " " << b;
    }
  }
}

// Moving an arena between its first and second block keeps the hint's rest for the second.
TEST(ArenaTest, AMovedArenaKeepsTheRestOfItsHint) {
  Arena first(100000);
  for (int i = 0; i < 95; ++i) first.allocate(1024);
  Arena moved(std::move(first));
  moved.allocate(1024);
  EXPECT_EQ(moved.reserved_bytes(), 98304u + 3072u);
  EXPECT_EQ(first.reserved_bytes(), 0u);
}

} // namespace
} // namespace torvane::py
