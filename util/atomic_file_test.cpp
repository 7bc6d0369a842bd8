// Whole-file replacement as the commands that edit files use it: links are followed, files a
// rename would damage are left alone, owners and bits are kept (also without synchronisation,
// as the reports write), and an interrupted batch says how far it got.

#include "util/atomic_file.h"

#include "util/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace torvane {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("torvane_atomic_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The names in the folder: no temporary file may stay behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string text(const fs::path &p) const { return read_to_string(p, ReadLimit::Small).value(); }
  fs::path dir_;
};

TEST_F(AtomicFile, SymbolicLinksAreEditedThroughTheLink) {
  fs::create_directories(dir_ / "real");
  ASSERT_TRUE(write(dir_ / "real" / "a.py", "old\n").ok());
  fs::create_symlink("real/a.py", dir_ / "link.py");
  auto r = replace_file_atomically(dir_ / "link.py", "new\n", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.py"));
  EXPECT_EQ(text(dir_ / "real" / "a.py"), "new\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"link.py", "real"}));
  EXPECT_EQ(fs::directory_iterator(dir_ / "real")->path().filename(), "a.py");
}

// Each refused file keeps its text, and the folder holds no temporary file.
TEST_F(AtomicFile, FilesARenameWouldDamageAreLeftAlone) {
  ASSERT_TRUE(write(dir_ / "ro.py", "ro\n").ok());
  ASSERT_EQ(::chmod((dir_ / "ro.py").c_str(), 0444), 0);
  ASSERT_TRUE(write(dir_ / "linked.py", "linked\n").ok());
  fs::create_hard_link(dir_ / "linked.py", dir_ / "other.py");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.py").c_str(), 0644), 0);
  fs::create_symlink("missing.py", dir_ / "dangling.py");
  struct Case {
    const char *name;
    const char *why;
  };
  for (const Case &c :
       {Case{"ro.py", "the file is read-only; it is left as it is"},
        Case{"linked.py", "the file has 2 hard links"}, Case{"fifo.py", "not a regular file"},
        Case{"dangling.py", "failed to follow the symbolic link"}}) {
    auto r = replace_file_atomically(dir_ / c.name, "new\n", std::nullopt);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().message().find(c.why), std::string::npos) << r.error().message();
  }
  EXPECT_EQ(text(dir_ / "ro.py"), "ro\n");
  EXPECT_EQ(text(dir_ / "other.py"), "linked\n");
  EXPECT_EQ(fs::hard_link_count(dir_ / "other.py"), 2u);
  EXPECT_EQ(names(),
            (std::vector<std::string>{"dangling.py", "fifo.py", "linked.py", "other.py", "ro.py"}));
}

TEST_F(AtomicFile, BitsAndOwnerAreKept) {
  fs::path p = dir_ / "a.py";
  ASSERT_TRUE(write(p, "old\n").ok());
  ASSERT_EQ(::chmod(p.c_str(), 0751), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(p.c_str(), 4321, 8765), 0);
  }
  ASSERT_TRUE(replace_file_atomically(p, "new\n", std::nullopt).ok());
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
  }
  EXPECT_EQ(text(p), "new\n");
}

// Without the synchronisation the replacement keeps every other rule: the new text in place of
// the old, the old bits, a refused file untouched, no temporary file left.
TEST_F(AtomicFile, AnUnsyncedReplacementKeepsTheRules) {
  fs::path p = dir_ / "report.json";
  ASSERT_TRUE(replace_file_unsynced(p, "first").ok());
  EXPECT_EQ(text(p), "first");
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  ASSERT_TRUE(replace_file_unsynced(p, "second").ok());
  EXPECT_EQ(text(p), "second");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  auto refused = replace_file_unsynced(p, "third");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("read-only"), std::string::npos);
  EXPECT_EQ(text(p), "second");
  EXPECT_EQ(names(), (std::vector<std::string>{"report.json"}));
}

// A text given in pieces is the pieces joined, in order: more pieces than one system call
// takes, empty ones among them, and none at all.
TEST_F(AtomicFile, AReplacementFromPiecesWritesThemInOrder) {
  fs::path p = dir_ / "facts.json";
  std::vector<std::string> owned;
  for (int i = 0; i < 150; ++i) owned.push_back(i % 7 == 3 ? "" : std::to_string(i) + ",");
  owned.push_back(std::string(300000, 'x'));
  std::vector<std::string_view> pieces(owned.begin(), owned.end());
  std::string joined;
  for (std::string_view piece : pieces) joined += piece;
  ASSERT_TRUE(replace_file_unsynced(p, std::span<const std::string_view>(pieces)).ok());
  EXPECT_EQ(read_to_string(p, ReadLimit::Data).value(), joined);
  ASSERT_TRUE(replace_file_unsynced(p, std::span<const std::string_view>()).ok());
  EXPECT_EQ(text(p), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"facts.json"}));
}

TEST_F(AtomicFile, AStreamedReplacementTakesItsPiecesInOrderOrNothing) {
  fs::path p = dir_ / "debug.json";
  ASSERT_TRUE(replace_file_unsynced(p, "old").ok());
  auto streamed = replace_file_unsynced_streamed(p, [](ReplacementWriter &out) -> Status {
    for (std::string_view piece : {"{\"a\":", "", "[1,2]", "}"})
      TORVANE_RETURN_IF_ERROR(out.write(piece));
    return Ok{};
  });
  ASSERT_TRUE(streamed.ok());
  EXPECT_EQ(text(p), "{\"a\":[1,2]}");
  // A producer that fails half-way leaves the old text and no temporary file, and its error
  // comes back as it is.
  auto failed = replace_file_unsynced_streamed(p, [](ReplacementWriter &out) -> Status {
    TORVANE_RETURN_IF_ERROR(out.write("partial"));
    return Error("the report stopped");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "the report stopped");
  EXPECT_EQ(text(p), "{\"a\":[1,2]}");
  EXPECT_EQ(names(), (std::vector<std::string>{"debug.json"}));
}

// A report's files: new ones, replaced ones and ones written through the open directory come out
// whole; a write that fails part-way (the file-size limit standing in for a full disk) leaves the
// old text and no temporary file.
TEST_F(AtomicFile, AReportFileIsWholeOrOld) {
  const fs::path fresh = dir_ / "a.json";
  ASSERT_TRUE(write_report_file(fresh, "new", AT_FDCWD).ok());
  EXPECT_EQ(text(fresh), "new");
  ASSERT_TRUE(write_report_file(fresh, "newer", AT_FDCWD).ok());
  EXPECT_EQ(text(fresh), "newer");
  const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  const std::string_view pieces[] = {"b", "", "c"};
  ASSERT_TRUE(write_report_file(dir_ / "b.json", pieces, dir_fd).ok());
  EXPECT_EQ(text(dir_ / "b.json"), "bc");
  ASSERT_TRUE(write_report_file(dir_ / "b.json", "d", dir_fd).ok());
  EXPECT_EQ(text(dir_ / "b.json"), "d");

  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const std::string big(10000, 'x');
  Status too_big = write_report_file(fresh, big, AT_FDCWD);
  Status too_big_at = write_report_file(dir_ / "b.json", big, dir_fd);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  ::close(dir_fd);
  ASSERT_FALSE(too_big.ok());
  EXPECT_NE(too_big.error().alternate().find("File too large"), std::string::npos);
  EXPECT_FALSE(too_big_at.ok());
  EXPECT_EQ(text(fresh), "newer");
  EXPECT_EQ(text(dir_ / "b.json"), "d");
  // A directory in the way fails without leaving its temporary file.
  fs::create_directories(dir_ / "c.json");
  EXPECT_FALSE(write_report_file(dir_ / "c.json", "x", AT_FDCWD).ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"a.json", "b.json", "c.json"}));
}

// An output named by the user: a regular file is replaced (kept whole on failure), a device or
// FIFO is written in place.
TEST_F(AtomicFile, AnOutputFileIsReplacedUnlessItIsADevice) {
  const fs::path out = dir_ / "errors.json";
  ASSERT_TRUE(write(out, "old").ok());
  Status failed = write_output_file(out, [](ReplacementWriter &w) -> Status {
    TORVANE_RETURN_IF_ERROR(w.write("part"));
    return Error("no space");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().alternate().find("When writing file"), std::string::npos);
  EXPECT_EQ(text(out), "old");
  EXPECT_TRUE(
      write_output_file("/dev/null", [](ReplacementWriter &w) { return w.write("x"); }).ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"errors.json"}));
}

// Batched replacements: each file is old until its group is synchronised and renamed, new after;
// what is still pending when the batch goes is dropped, and a replacement keeps the old bits.
TEST_F(AtomicFile, BatchedReplacementsRenameAGroupAtATime) {
  ASSERT_TRUE(write(dir_ / "a.pyi", "old a").ok());
  ASSERT_EQ(::chmod((dir_ / "a.pyi").c_str(), 0640), 0);
  {
    BatchedReplacements batch(2);
    ASSERT_TRUE(batch.add(dir_ / "a.pyi", "new a").ok());
    EXPECT_EQ(text(dir_ / "a.pyi"), "old a");
    ASSERT_TRUE(batch.add(dir_ / "b.pyi", "new b").ok());
    // The group is full: both are in place.
    EXPECT_EQ(text(dir_ / "a.pyi"), "new a");
    EXPECT_EQ(text(dir_ / "b.pyi"), "new b");
    ASSERT_TRUE(batch.add(dir_ / "c.pyi", "new c").ok());
    EXPECT_FALSE(fs::exists(dir_ / "c.pyi"));
    ASSERT_TRUE(batch.flush().ok());
    EXPECT_EQ(text(dir_ / "c.pyi"), "new c");
    ASSERT_TRUE(batch.add(dir_ / "a.pyi", "newer a").ok());
    ASSERT_TRUE(batch.flush().ok());
    EXPECT_EQ(text(dir_ / "a.pyi"), "newer a");
    // Left pending when the batch goes: never renamed, no temporary file left.
    ASSERT_TRUE(batch.add(dir_ / "b.pyi", "dropped").ok());
  }
  EXPECT_EQ(text(dir_ / "b.pyi"), "new b");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "a.pyi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(names(), (std::vector<std::string>{"a.pyi", "b.pyi", "c.pyi"}));
  // A refused file fails at once and the others go on.
  ASSERT_EQ(::chmod((dir_ / "c.pyi").c_str(), 0444), 0);
  BatchedReplacements batch;
  Status refused = batch.add(dir_ / "c.pyi", "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().alternate().find("read-only"), std::string::npos);
  ASSERT_TRUE(batch.add(dir_ / "d.pyi", "d").ok());
  ASSERT_TRUE(batch.flush().ok());
  EXPECT_EQ(text(dir_ / "d.pyi"), "d");
}

TEST(AtomicFileDeathTest, AnInterruptedBatchSaysHowFarItGot) {
  EXPECT_EXIT(
      {
        ReplacementBatch batch(3);
        batch.replaced_one();
        ::raise(SIGINT);
      },
      ::testing::KilledBySignal(SIGINT),
      "torvane: interrupted after replacing 1 of 3 files; the others are unchanged");
  EXPECT_EXIT(
      {
        { ReplacementBatch done(1); }
        ::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "^$");
}

using AtomicFileInterruptDeathTest = AtomicFile;

// A signal sent to the process lands on any thread, also while another one is creating or
// renaming its temporary file: whichever way the two meet, nothing may stay behind.
TEST_F(AtomicFileInterruptDeathTest, AnInterruptAmongBusyWritersLeavesNoTemporaryFile) {
  // Forked as it stands, so the child writes into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string big(64 << 10, 'x');
  for (int round = 0; round < 12; ++round) {
    EXPECT_EXIT(
        {
          for (int i = 0; i < 4; ++i) {
            std::thread([this, i, &big] {
              const fs::path file = dir_ / ("f" + std::to_string(i) + ".py");
              for (size_t n = 0;; ++n) (void)replace_file_unsynced(file, n % 2 ? big : "x = 1\n");
            }).detach();
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
          ::kill(::getpid(), round % 2 ? SIGINT : SIGTERM);
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(round % 2 ? SIGINT : SIGTERM), "");
    for (const std::string &name : names()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

} // namespace
} // namespace torvane
