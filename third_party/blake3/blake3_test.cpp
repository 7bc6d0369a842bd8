// Checks our build of BLAKE3 (whichever SIMD kernel the dispatcher picks on this machine)
// against the published test vectors: plain hash, keyed hash and key derivation, each with
// 131 bytes of extended output, and the incremental interface fed in uneven pieces.

#include <blake3.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

nlohmann::json load_vectors() {
  const char *root = std::getenv("TORVANE_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/third_party/blake3/test_vectors.json";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  return nlohmann::json::parse(in);
}

std::vector<uint8_t> input_of_length(size_t n) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i % 251);
  return data;
}

std::string hex(const uint8_t *bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

enum class Mode { Hash, Keyed, DeriveKey };

std::string digest(Mode mode, const nlohmann::json &vectors, const std::vector<uint8_t> &data,
                   size_t out_len, size_t piece) {
  blake3_hasher hasher;
  switch (mode) {
  case Mode::Hash:
    blake3_hasher_init(&hasher);
    break;
  case Mode::Keyed: {
    std::string key = vectors["key"];
    blake3_hasher_init_keyed(&hasher, reinterpret_cast<const uint8_t *>(key.data()));
    break;
  }
  case Mode::DeriveKey: {
    std::string context = vectors["context_string"];
    blake3_hasher_init_derive_key(&hasher, context.c_str());
    break;
  }
  }
  for (size_t at = 0; at < data.size(); at += piece) {
    blake3_hasher_update(&hasher, data.data() + at, std::min(piece, data.size() - at));
  }
  std::vector<uint8_t> out(out_len);
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return hex(out.data(), out.size());
}

TEST(Blake3, PublishedVectors) {
  nlohmann::json vectors = load_vectors();
  ASSERT_EQ(std::string(vectors["key"]).size(), size_t{BLAKE3_KEY_LEN});
  ASSERT_GE(vectors["cases"].size(), 30u);
  for (const auto &c : vectors["cases"]) {
    size_t n = c["input_len"];
    auto data = input_of_length(n);
    const struct {
      Mode mode;
      const char *field;
    } modes[] = {
        {Mode::Hash, "hash"}, {Mode::Keyed, "keyed_hash"}, {Mode::DeriveKey, "derive_key"}};
    for (const auto &m : modes) {
      std::string expected = c[m.field];
      // Whole input at once, then in odd-sized pieces that straddle chunk boundaries.
      EXPECT_EQ(digest(m.mode, vectors, data, expected.size() / 2, std::max<size_t>(n, 1)),
                expected)
          << m.field << " of length " << n;
      EXPECT_EQ(digest(m.mode, vectors, data, expected.size() / 2, 1000), expected)
          << m.field << " of length " << n << " fed in pieces";
      // The default-length output is a prefix of the extended output.
      EXPECT_EQ(digest(m.mode, vectors, data, BLAKE3_OUT_LEN, 4096),
                expected.substr(0, 2 * BLAKE3_OUT_LEN));
    }
  }
}

} // namespace
