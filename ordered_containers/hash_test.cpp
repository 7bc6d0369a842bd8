#include "ordered_containers/debug.h"
#include "ordered_containers/path_hash.h"
#include "ordered_containers/sip_hash.h"
#include "ordered_containers/text_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace torvane {
namespace {

// The hand-computed reference: one mixing step.
constexpr uint64_t step(uint64_t state, uint64_t word) {
  return ((state << 5 | state >> 59) ^ word) * 0x517cc1b727220a95ull;
}

TEST(VantorHasher, SingleIntegerIsValueTimesLowMultiplier) {
  EXPECT_EQ(vantor_hash(uint64_t{1}).get(), 0x27220A95u);
  EXPECT_EQ(vantor_hash(uint64_t{0}).get(), 0u);
  // Any width, zero-extended; a negative number counts as its unsigned bit pattern.
  EXPECT_EQ(vantor_hash(uint8_t{1}), vantor_hash(uint64_t{1}));
  EXPECT_EQ(vantor_hash(int32_t{-1}), vantor_hash(uint64_t{0xFFFFFFFF}));
  EXPECT_EQ(vantor_hash(int32_t{-1}).get(), 0xD8DDF56Bu);
  for (uint64_t n : {2ull, 655ull, 0xDEADBEEFull}) {
    EXPECT_EQ(vantor_hash(n).get(), static_cast<uint32_t>(n * 0x27220A95u));
  }
}

TEST(VantorHasher, StringsAreWordsThenTerminator) {
  struct Case {
    std::string_view text;
    uint32_t hash;
  };
  // Computed by hand from the mixing rule: "" is one 0xFF step; 8 bytes are one word step and
  // the 0xFF step; 12 bytes a word, a 4-byte step and 0xFF; 7 bytes a 4-byte step, three byte
  // steps and 0xFF.
  const Case cases[] = {{"", 0xFAE88A6B},         {"abc", 0x4FC8C00F},
                        {"abcdefgh", 0xA99C6AFF}, {"abcdefghijkl", 0x4D22EF68},
                        {"abcdefg", 0xB5539E87},  {"hello world, long", 0x369E8CAD}};
  for (const Case &c : cases) {
    EXPECT_EQ(vantor_hash(c.text).get(), c.hash) << c.text;
    EXPECT_EQ(vantor_hash(std::string(c.text)).get(), c.hash) << c.text;
  }
  EXPECT_EQ(vantor_hash("abc"), vantor_hash(std::string_view("abc")));

  VantorHasher eight;
  eight.write_str("abcdefgh");
  EXPECT_EQ(eight.finish64(), step(step(0, 0x6867666564636261ull), 0xFF));
  VantorHasher seven;
  seven.write_str("abcdefg");
  EXPECT_EQ(seven.finish64(), step(step(step(step(step(0, 0x64636261), 'e'), 'f'), 'g'), 0xFF));
}

TEST(VantorHasher, ByteRunsOfEveryShortLengthFollowTheRule) {
  // The plain rule, step by step, against the hasher for every length up to 40.
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>(0x9E * (i + 1) ^ (i << 3)));
  for (size_t len = 0; len <= bytes.size(); ++len) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    uint64_t expected = 0;
    size_t i = 0;
    for (; len - i >= 8; i += 8) {
      uint64_t word = 0;
      for (int b = 7; b >= 0; --b) word = word << 8 | p[i + b];
      expected = step(expected, word);
    }
    if (len - i >= 4) {
      expected = step(expected, uint64_t{p[i]} | uint64_t{p[i + 1]} << 8 |
                                    uint64_t{p[i + 2]} << 16 | uint64_t{p[i + 3]} << 24);
      i += 4;
    }
    for (; i < len; ++i) expected = step(expected, p[i]);
    VantorHasher h;
    h.write_bytes(bytes.data(), len);
    EXPECT_EQ(h.finish64(), expected) << len;
  }
}

enum class Color : uint8_t { Red = 2, Blue = 7 };

struct Record {
  int id;
  std::string name;
  void hash_into(VantorHasher &h) const {
    h.write(id);
    h.write(name);
  }
};

TEST(VantorHasher, CompositeInputsFeedFieldsInOrder) {
  auto expect_stream = [](const auto &value, std::initializer_list<uint64_t> words) {
    uint64_t state = 0;
    for (uint64_t w : words) state = step(state, w);
    VantorHasher h;
    h.write(value);
    EXPECT_EQ(h.finish64(), state);
  };
  expect_stream(Color::Blue, {7});
  expect_stream(std::pair<int, bool>(5, true), {5, 1});
  expect_stream(std::tuple<uint8_t, uint16_t, uint32_t>(1, 2, 3), {1, 2, 3});
  expect_stream(std::optional<int>(), {0});
  expect_stream(std::optional<int>(9), {1, 9});
  expect_stream(std::vector<int>{4, 5}, {2, 4, 5});
  expect_stream(Record{3, ""}, {3, 0xFF});
  // A pair of an integer and a string: 1, then the bytes of "ab" and the terminator.
  EXPECT_EQ(vantor_hash(std::pair<int, std::string>(1, "ab")).get(), 0x8BCF037Au);
}

TEST(Hashed, CarriesTheKeyHash) {
  Hashed<std::string> made(std::string("name"));
  EXPECT_EQ(made.hash(), vantor_hash(std::string("name")));
  auto stored = Hashed<std::string>::with_hash(std::string("name"), made.hash());
  EXPECT_EQ(stored, made);
  EXPECT_EQ(stored.hash(), made.hash());
  EXPECT_EQ(stored.key(), made.key());
  Hashed<const std::string &> borrowed = made.as_ref();
  EXPECT_EQ(borrowed.hash(), made.hash());
  EXPECT_EQ(&borrowed.key(), &made.key());
  EXPECT_EQ(std::move(made).into_key(), "name");
}

TEST(Hashed, Renderings) {
  auto h = Hashed<std::string>::with_hash("x", VantorHashValue(7));
  EXPECT_EQ(debug_string(h), R"(Hashed { hash: VantorHashValue(7), key: "x" })");
  EXPECT_EQ(debug_string(h, true),
            "Hashed {\n    hash: VantorHashValue(\n        7,\n    ),\n    key: \"x\",\n}");
  EXPECT_EQ(debug_string(VantorHashValue(655)), "VantorHashValue(655)");
  EXPECT_EQ(debug_string(VantorHashValue(655), true), "VantorHashValue(\n    655,\n)");
  // Display shows the key alone, with the key's own format spec.
  EXPECT_EQ(fmt::format("{}", h), "x");
  EXPECT_EQ(fmt::format("[{:>3}]", h), "[  x]");
}

TEST(PathHash, ComponentWise) {
  auto hash = [](std::string_view p) { return vantor_hash(std::filesystem::path(p)); };
  EXPECT_EQ(hash("a/b"), hash("a//b"));
  EXPECT_EQ(hash("a/b"), hash("a/./b"));
  EXPECT_EQ(hash("a/b"), hash("a/b/"));
  EXPECT_NE(hash("a/b"), hash("a/c"));
  // The counter tells the splits apart in the full state; the length sum lands in high bits
  // that the 32-bit hash drops, so only the 64-bit state differs.
  auto state = [](std::string_view p) {
    VantorHasher h;
    write_path(h, p);
    return h.finish64();
  };
  EXPECT_NE(state("ab/c"), state("a/bc"));

  // a/b: the bytes of "a" then "b" as byte runs, then the counter rotr(rotr(1, 2) + 1, 2).
  uint64_t counter = std::rotr(std::rotr(uint64_t{1}, 2) + 1, 2);
  EXPECT_EQ(hash("a/b").get(), static_cast<uint32_t>(step(step(step(0, 'a'), 'b'), counter)));

  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"a/b", "a//b/", true},  {"a//b/./c/", "a/b/c", true}, {"./a", "a", false},
      {"/a", "a", false},      {"/a//b", "/a/b", true},      {"a/..", "a", false},
      {"", ".", false},        {"a/.", "a", true},           {"a/b", "a/bc", false},
      {"a/b", "a/b/c", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(path_components_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(path_components_equal(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    if (c.equal) {
      EXPECT_EQ(hash(c.a), hash(c.b)) << c.a;
    }
  }
}

TEST(SipHash13, MatchesReferenceValues) {
  // Reference values of SipHash-1-3 with zero keys over the bytes shown (the interners' text
  // hash appends 0xFF), taken from an independent implementation.
  EXPECT_EQ(sip_hash13_str("abc"), 0xef09e0f4895a251dull);
  EXPECT_EQ(sip_hash13_str(""), 0x30406ea523c53defull);
  EXPECT_EQ(sip_hash13_str("hello world, this is long"), 0xbc594b2b600d4132ull);

  // Streaming in pieces gives the one-shot value, whatever the split.
  std::string text = "hello world, this is long";
  for (size_t split = 0; split <= text.size(); ++split) {
    SipHasher13 h;
    h.write_bytes(text.data(), split);
    h.write_bytes(text.data() + split, text.size() - split);
    h.write_u8(0xFF);
    EXPECT_EQ(h.finish(), sip_hash13_str(text)) << split;
  }
  SipHasher13 s;
  s.write_str("abc");
  EXPECT_EQ(s.finish(), 0xef09e0f4895a251dull);

  // An empty view may hold a null pointer (the name of `from . import x`, say); it hashes as
  // the empty text, and the sanitizer build sees no memcpy from null.
  EXPECT_EQ(sip_hash13_str(std::string_view()), sip_hash13_str(""));
  SipHasher13 empty;
  empty.write_bytes(nullptr, 0);
  empty.write_str(std::string_view());
  EXPECT_EQ(empty.finish(), sip_hash13_str(""));
}

TEST(TextHash64, IsXxh3OfExactlyTheViewedBytes) {
  // Reference values of XXH3-64 with seed 0, taken from an independent implementation.
  EXPECT_EQ(text_hash64("abc"), 0x78af5f94892f3950ull);
  EXPECT_EQ(text_hash64(""), 0x2d06800538d394c2ull);
  EXPECT_EQ(text_hash64("hello world, this is long"), 0xc9028796bdfc4b98ull);
  EXPECT_EQ(text_hash64(std::string_view()), text_hash64(""));
  // A view into a longer buffer hashes like a copy of its bytes alone, for every length through
  // the short, middle and long input paths.
  std::string buffer(300, 'x');
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>('a' + i * 7 % 26);
  for (size_t len = 0; len + 1 < buffer.size(); ++len) {
    std::string_view view(buffer.data() + 1, len);
    EXPECT_EQ(text_hash64(view), text_hash64(std::string(view))) << len;
  }
}

// SipHash-1-3 with zero keys, a byte at a time as the algorithm is written down: the
// reference for the word-at-a-time readers.
uint64_t plain_sip_hash13(const std::vector<unsigned char> &bytes) {
  uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull;
  uint64_t v2 = 0x6c7967656e657261ull, v3 = 0x7465646279746573ull;
  auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  auto round = [&] {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  };
  auto compress = [&](uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  };
  uint64_t word = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    word |= uint64_t{bytes[i]} << (8 * (i % 8));
    if (i % 8 == 7) compress(word), word = 0;
  }
  compress(word | uint64_t{bytes.size() & 0xFF} << 56);
  v2 ^= 0xFF;
  round(), round(), round();
  return v0 ^ v1 ^ v2 ^ v3;
}

TEST(SipHash13, EveryLengthAndSplitMatchesTheByteAtATimeReference) {
  // The readers take a text's last partial word with overlapping loads: every tail length,
  // at every position of a buffer, and streamed in two pieces split anywhere. The text sits
  // at the very end of its own allocation so a read past it trips the sanitizer build.
  std::vector<unsigned char> pattern(48);
  for (size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<unsigned char>(0x9d * i + 0x31);
  for (size_t len = 0; len <= 40; ++len) {
    for (size_t offset = 0; offset < 8; ++offset) {
      std::vector<unsigned char> bytes(pattern.begin() + offset, pattern.begin() + offset + len);
      auto text = std::make_unique<char[]>(len == 0 ? 1 : len);
      std::memcpy(text.get(), bytes.data(), len);
      std::string_view view(text.get(), len);
      std::vector<unsigned char> with_end = bytes;
      with_end.push_back(0xFF);
      const uint64_t want = plain_sip_hash13(with_end);
      EXPECT_EQ(sip_hash13_str(view), want) << len << " at " << offset;
      for (size_t split = 0; split <= len; ++split) {
        SipHasher13 h;
        h.write_bytes(view.data(), split);
        h.write_bytes(view.data() + split, len - split);
        h.write_u8(0xFF);
        EXPECT_EQ(h.finish(), want) << len << " split at " << split;
      }
      SipHasher13 bytewise;
      for (unsigned char c : with_end) bytewise.write_u8(c);
      EXPECT_EQ(bytewise.finish(), want) << len;
    }
  }
  // The reference itself, against the independent values above.
  EXPECT_EQ(plain_sip_hash13({'a', 'b', 'c', 0xFF}), 0xef09e0f4895a251dull);
  EXPECT_EQ(plain_sip_hash13({0xFF}), 0x30406ea523c53defull);
}

} // namespace
} // namespace torvane
