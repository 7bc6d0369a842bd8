/*
 * Checks three things: splitting an argument file into lines, expanding `@file` arguments into the
 * lines of the named file, and removing unknown options from an `lsp` command line. The splitting
 * and filter tests are tables of inputs and expected outputs. The expansion tests share a fixture
 * that makes a scratch directory the current directory, because names after `@` are looked up from
 * there. Their failure cases compare the first recorded cause with a text that names the file.
 */
#include "lib/commands/arg_files.h"

#include "util/fs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace torvane::commands {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// A `\r` is dropped just before `\n`, so `a\rb` keeps its own. A line of two spaces is not empty
// and survives, and a last line needs no newline.
TEST(ArgFilesTest, SplitsLinesDroppingOnlyEmptyOnes) {
  struct Case {
    const char *text;
    Lines lines;
  };
  const Case cases[] = {
      {"check\n\nfile.py\n", {"check", "file.py"}},
      {"check\r\n\r\nfile.py\r\n", {"check", "file.py"}},
      {"  a.py\n  \nlast", {"  a.py", "  ", "last"}},
      {"", {}},
      {"\n\n", {}},
      {"a\rb\n", {"a\rb"}},
  };
  for (const Case &c : cases) EXPECT_EQ(parse_file_skipping_blanks(c.text), c.lines) << c.text;
}

class ArgFileDirTest : public testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("torvane_argfiles_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "sub");
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The working directory is put back first, so that the directory being removed is no longer
    // the current one.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path old_;
};

TEST_F(ArgFileDirTest, NestedFilesExpandInPlaceFromTheCurrentDirectory) {
  ASSERT_TRUE(write("sub/outer.txt", "check\n@inner.txt\nlast.py\n").ok());
  // Named relative to the current directory, not to sub/.
  ASSERT_TRUE(write("inner.txt", "a.py\nb.py").ok());
  // The lines of `inner.txt` land between `check` and `last.py`, where `@inner.txt` stood, and
  // `after` keeps its place at the end.
  auto out = get_args_expanded({"torvane", "@sub/outer.txt", "after"});
  ASSERT_TRUE(out.ok()) << out.error().alternate();
  EXPECT_EQ(*out, (Lines{"torvane", "check", "a.py", "b.py", "last.py", "after"}));
}

TEST_F(ArgFileDirTest, FailuresNameTheFile) {
  auto missing = get_args_expanded({"torvane", "@nope.txt"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "When parsing @arg files");
  // `rfind(text, 0)` can match at position 0 alone, so a result of 0 means "starts with"; the
  // system's own error text after the colon is left open.
  EXPECT_EQ(missing.error().causes()[0].rfind("failed to open file `nope.txt`: ", 0), 0u)
      << missing.error().alternate();
  auto empty = get_args_expanded({"torvane", "@"});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().causes()[0].rfind("failed to open file ``: ", 0), 0u);
  // The byte 0xFF occurs in no valid UTF-8 text.
  ASSERT_TRUE(write("bad.txt", std::string("check\n\xff\n")).ok());
  auto bad = get_args_expanded({"torvane", "@bad.txt"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().causes()[0],
            "failed to read from file `bad.txt`: stream did not contain valid UTF-8");
  // A file that includes itself ends at the nesting limit.
  ASSERT_TRUE(write("self.txt", "x\n@self.txt\n").ok());
  auto self = get_args_expanded({"torvane", "@self.txt"});
  ASSERT_FALSE(self.ok());
  EXPECT_NE(self.error().alternate().find("nested more than"), std::string::npos);
  // A FIFO, a device or a directory is refused at once instead of blocking or reading forever.
  ASSERT_EQ(::mkfifo("fifo.txt", 0644), 0);
  for (const char *special : {"fifo.txt", "/dev/zero", "sub"}) {
    auto r = get_args_expanded({"torvane", std::string("@") + special});
    ASSERT_FALSE(r.ok()) << special;
    EXPECT_EQ(r.error().causes()[0],
              fmt::format("failed to read from file `{}`: not a regular file", special));
  }
  // 16 << 20 is 16777216, so this file is one byte over the limit.
  ASSERT_TRUE(write("huge.txt", std::string((16u << 20) + 1, 'x')).ok());
  auto huge = get_args_expanded({"torvane", "@huge.txt"});
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().causes()[0],
            "failed to read from file `huge.txt`: larger than 16777216 bytes");
}

TEST(LspFilterTest, DropsUnknownOptionsAfterLsp) {
  // The long names come first, then the short ones, both without dashes.
  LspKnownOptions known{{"help", "threads", "indexing-mode", "verbose"}, {"h", "j", "v"}};
  struct Case {
    Lines in;
    Lines out;
  };
  // An unknown option goes but the word after it stays, as `value` and `json` show. An `lsp` in
  // any later position turns the filter on, and what stands before it is kept.
  const Case cases[] = {
      {{"torvane", "lsp", "--no-such-flag"}, {"torvane", "lsp"}},
      {{"torvane", "lsp", "--no-such-flag", "value"}, {"torvane", "lsp", "value"}},
      {{"torvane", "lsp", "--threads=4", "-x", "-h"}, {"torvane", "lsp", "--threads=4", "-h"}},
      {{"torvane", "lsp", "--", "--anything"}, {"torvane", "lsp", "--", "--anything"}},
      {{"torvane", "check", "lsp", "--output-format", "json"}, {"torvane", "check", "lsp", "json"}},
      {{"torvane", "--no-such-flag", "lsp"}, {"torvane", "--no-such-flag", "lsp"}},
      {{"torvane", "lsp", "-", "-abc"}, {"torvane", "lsp", "-", "-abc"}},
      {{"torvane", "check", "a.py"}, {"torvane", "check", "a.py"}},
      // Lengths count characters, an ill-formed sequence reading as one replacement character:
      // a dash and one character is a short option, unknown here, and a longer one is kept.
      {{"torvane", "lsp", "\xC3\xA9", "-\xC3\xA9", "-\xC3\xA9x"},
       {"torvane", "lsp", "\xC3\xA9", "-\xC3\xA9x"}},
      {{"torvane", "lsp", "-\xE9\x80", "-\xF0\x9F\x98", "-\xFF"}, {"torvane", "lsp"}},
      {{"torvane", "lsp", "-\xC3(", "-\xFF\xFE", "-\xE0\x80"},
       {"torvane", "lsp", "-\xC3(", "-\xFF\xFE", "-\xE0\x80"}},
  };
  for (const Case &c : cases) EXPECT_EQ(filter_lsp_args(c.in, known), c.out);
}

} // namespace
} // namespace torvane::commands
