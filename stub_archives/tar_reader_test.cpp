/*
 * Feeds the reader streams that are well formed, cut short or patched by hand, and compares the
 * entries or the exact error text. The reader's checks run in a fixed order, so each broken stream
 * has to pass the earlier checks to reach the one it is meant for.
 */
#include "stub_archives/internal/tar_reader.h"

#include "stub_archives/testing/tar_builder.h"

#include <gtest/gtest.h>

namespace torvane::stub_archives_internal {
namespace {

using testing_support::TarBuilder;

// Entries read before an error are still returned. `error` is written only on failure, so an empty
// string afterwards means a complete read. The entries' data point into `stream`, which must
// outlive them.
std::vector<TarEntry> read_all(std::string_view stream, std::string *error = nullptr) {
  TarReader reader(stream);
  std::vector<TarEntry> out;
  while (true) {
    auto next = reader.next();
    if (!next.ok()) {
      if (error) *error = next.error().alternate();
      return out;
    }
    if (!next.value()) return out;
    out.push_back(std::move(*next.value()));
  }
}

TEST(TarReader, EntriesInOrder) {
  // The path has 4 + 150 + 4 = 158 bytes, more than the 100-byte name field holds.
  std::string long_name = "pkg/" + std::string(150, 'x') + ".pyi";
  std::string tar = TarBuilder()
                        .dir("pkg/")
                        .file("pkg/a.pyi", "A = 1\n")
                        .file(long_name, "long")
                        .entry("pkg/link", "", '2')
                        .file("pkg/empty.pyi", "")
                        .finish();
  std::string error;
  auto entries = read_all(tar, &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].kind, TarEntryKind::Directory);
  EXPECT_EQ(entries[1].path, "pkg/a.pyi");
  EXPECT_EQ(entries[1].data, "A = 1\n");
  EXPECT_EQ(entries[2].path, long_name);
  EXPECT_EQ(entries[2].data, "long");
  // Type '2' is a symbolic link, neither file nor directory.
  EXPECT_EQ(entries[3].kind, TarEntryKind::Other);
  EXPECT_EQ(entries[4].data, "");
}

TEST(TarReader, MalformedStreams) {
  std::string good = TarBuilder().file("a.pyi", std::string(1000, 'a')).finish();
  struct Case {
    std::string name;
    std::string stream;
    std::string error;
  };
  std::string bad_sum = good;
  // Byte 10 lies in the name field behind "a.pyi", so nothing but the checksum can reveal the
  // change.
  bad_sum[10] = 'Z';
  std::string bad_size = TarBuilder().file("a.pyi", "x").finish();
  std::memcpy(bad_size.data() + 124, "9999999999", 10);
  std::string huge = TarBuilder().file("a.pyi", "x").finish();
  // Eleven octal sevens are 8589934591: a valid number, but far more than the stream holds.
  std::memcpy(huge.data() + 124, "77777777777", 11);
  // Recompute the checksum so only the size is wrong.
  auto reseal = [](std::string &s) {
    // The field is blanked first because it counts as blanks in the sum. At most 512 * 255 =
    // 130560 fits in six octal digits.
    std::memset(s.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(s[i]);
    std::snprintf(s.data() + 148, 8, "%06o", sum);
  };
  reseal(bad_size);
  reseal(huge);
  // A long-name record whose entry never comes: at the stream's end or before a closing block.
  std::string long_name = TarBuilder().file(std::string(150, 'n') + ".pyi", "x").stream();
  // Keeps the record's header block and the one block of its padded name, and cuts off the entry
  // that should follow.
  long_name.resize(1024);
  // A cut at 300 falls inside the header; one at 900 leaves 388 of the 1000 data bytes. The block
  // of 'g' is not zero, so it fails at its first parsed field, the checksum.
  const Case cases[] = {
      {"truncated header", good.substr(0, 300), "unexpected end of archive in a header"},
      {"truncated data", good.substr(0, 900), "unexpected end of archive in an entry"},
      {"checksum", bad_sum, "tar header checksum mismatch"},
      {"size digits", bad_size, "invalid octal digit in tar header size"},
      {"size past end", huge, "unexpected end of archive in an entry"},
      {"garbage", std::string(512, 'g'), "invalid octal digit in tar header checksum"},
      {"long name at end", long_name, "unexpected end of archive after a long name"},
      {"long name before closing block", long_name + std::string(1024, '\0'),
       "unexpected end of archive after a long name"},
  };
  for (const Case &c : cases) {
    std::string error;
    read_all(c.stream, &error);
    EXPECT_EQ(error, c.error) << c.name;
  }
  // In an empty stream the offset equals the size at once, which counts as the end of the archive.
  EXPECT_TRUE(read_all("").empty());
}

} // namespace
} // namespace torvane::stub_archives_internal
