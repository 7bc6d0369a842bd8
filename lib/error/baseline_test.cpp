// Tests of baseline matching (all three modes, stale rows, the outcome) and of writing rows.

#include "lib/error/baseline.h"
#include "lib/error/test_fixtures.h"
#include "util/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace torvane::error {
namespace {

namespace fs = std::filesystem;
using testing::find;

// Supplies a module, errors placed in it and a baseline file, all under a directory of the test's
// own. The module has five lines of the form `x = 1`, so column 1 is the name, column 3 the `=`
// and column 5 the value. Tests build their `shown` lists with `rec(err(...))`.
class BaselineTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("torvane_bl_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "src");
    a_ = testing::make_module((dir_ / "src/a.py").string(), "x = 1\ny = 2\nz = 3\nw = 4\nv = 5\n",
                              "src.a");
    ASSERT_TRUE(torvane::write(dir_ / "src/a.py", a_->contents()).ok());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An error of `k` on the `nth` line's first name (column 1) or at its value (column 5).
  const Error &err(int line, int column, ErrorKind k, std::string header = "h") {
    TextSize start = a_->lined_buffer().line_start(LineNumber(line)) + column - 1;
    errors_.push_back(Error::new_(*a_, {start, start + 1}, std::move(header), {}, k));
    return errors_.back();
  }
  // Keeps a pointer to the error, not a copy, so the error must outlive the record. The ones from
  // `err` live in `errors_` until the test ends.
  CollectedDiagnostic rec(const Error &e, Severity s = Severity::Error) {
    return CollectedDiagnostic{&e, s, BaselineStatus::NotConfigured};
  }
  // Writes to the same `baseline.json` on every call. A test that uses several baselines must
  // finish with one before it writes the next, even though it holds several path variables.
  fs::path write_baseline(const std::string &text) {
    fs::path p = dir_ / "baseline.json";
    EXPECT_TRUE(torvane::write(p, text).ok());
    return p;
  }
  // Makes one row that carries both the column and the description, so that it suits any matching
  // mode. The arguments are pasted in without JSON escaping and must not hold quotes or
  // backslashes. The doubled braces are how fmt writes a single one.
  std::string row(int column, std::string_view name, std::string_view path = "src/a.py",
                  std::string_view desc = "h") {
    return fmt::format(
        R"({{"column": {}, "path": "{}", "name": "{}", "concise_description": "{}"}})", column,
        path, name, desc);
  }

  fs::path dir_;
  std::optional<Module> a_;
  // A deque, because `push_back` leaves references to its elements valid. In a vector, a later
  // `err` could move the earlier errors and leave the pointers in the records dangling.
  std::deque<Error> errors_;
};

using testing::headers;

TEST_F(BaselineTest, ColumnModeMatchesMovedLinesAndCountsStaleRows) {
  fs::path p =
      write_baseline("{\"errors\": [" + row(1, "bad-return") + ", " + row(5, "bad-return") + "]}");
  // Moved two lines down, same column: still matched; three of one kind share the row.
  std::vector<CollectedDiagnostic> shown{rec(err(3, 1, ErrorKind::BadReturn, "moved")),
                                         rec(err(4, 1, ErrorKind::BadReturn, "again")),
                                         rec(err(2, 3, ErrorKind::BadReturn, "other column"))};
  std::vector<CollectedDiagnostic> baselined;
  std::vector<fs::path> checked{dir_ / "src/a.py"};
  // Moves the matched diagnostics from `shown` to `baselined`, both keeping their order. The last
  // argument turns on the tracking of used rows, which the stale count needs.
  auto r = apply_baseline(checked, shown, baselined, p, dir_, BaselineMatchingMode::Column, true);
  auto resolved = resolve(std::move(r), false);
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(headers(baselined), (std::vector<std::string>{"moved", "again"}));
  EXPECT_EQ(headers(shown), (std::vector<std::string>{"other column"}));
  // The row for column 5 matched nothing and its file was checked, so it is stale. The diagnostic
  // at column 3 has no row and stays in `shown`.
  EXPECT_EQ(resolved->stale_count, 1u);
  // This is the state of what is left in `shown`: it was compared and not found, although two
  // other diagnostics did match.
  EXPECT_EQ(resolved->status, BaselineStatus::Unmatched);
  // The rows in the result are the ones still worth keeping. Two diagnostics matched here, but
  // they share one row, so one row remains.
  ASSERT_EQ(resolved->rows.size(), 1u);
  EXPECT_EQ(resolved->rows[0].column, 1u);

  // Without tracking, nothing is stale.
  std::vector<CollectedDiagnostic> shown2{rec(err(3, 1, ErrorKind::BadReturn))}, bl2;
  auto r2 = resolve(
      apply_baseline(checked, shown2, bl2, p, dir_, BaselineMatchingMode::Column, false), false);
  EXPECT_EQ(r2->stale_count, 0u);
  EXPECT_TRUE(r2->rows.empty());
}

// Without a diagnostic a row looks unused, yet for a file outside this check that proves nothing,
// so such a row must not be dropped. If the file no longer exists, the row can never match again
// and counts as stale.
TEST_F(BaselineTest, RowsOfUncheckedFilesStayWhileTheFileExists) {
  // Only `src/other.py` is created. `src/gone.py` is named in a row but never written, and that is
  // the sole difference between the two rows.
  ASSERT_TRUE(torvane::write(dir_ / "src/other.py", "x\n").ok());
  fs::path p = write_baseline("{\"errors\": [" + row(1, "bad-return", "src/other.py") + ", " +
                              row(1, "bad-return", "src/gone.py") + "]}");
  std::vector<CollectedDiagnostic> shown, bl;
  std::vector<fs::path> checked{dir_ / "src/a.py"};
  auto r = resolve(apply_baseline(checked, shown, bl, p, dir_, BaselineMatchingMode::Column, true),
                   false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stale_count, 1u);
  ASSERT_EQ(r->rows.size(), 1u);
  EXPECT_EQ(r->rows[0].path, "src/other.py");
}

// The row says column 9 and the diagnostic stands at column 1, so the match on "same" rests on the
// headline alone. The second diagnostic has the same file and kind but another headline, and stays
// shown.
TEST_F(BaselineTest, ConciseDescriptionMode) {
  fs::path p = write_baseline("{\"errors\": [" + row(9, "bad-return", "src/a.py", "same") + "]}");
  std::vector<CollectedDiagnostic> shown{rec(err(5, 1, ErrorKind::BadReturn, "same")),
                                         rec(err(1, 1, ErrorKind::BadReturn, "changed"))},
      bl;
  auto r = resolve(
      apply_baseline({}, shown, bl, p, dir_, BaselineMatchingMode::ConciseDescription, false),
      false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(headers(bl), (std::vector<std::string>{"same"}));
  EXPECT_EQ(headers(shown), (std::vector<std::string>{"changed"}));
}

TEST_F(BaselineTest, ColumnOrderedAlignsInSourceOrder) {
  // Rows A (bad-return), B (bad-assignment); diagnostics A, C, B in source order.
  fs::path p = write_baseline("{\"errors\": [" + row(1, "bad-return") + ", " +
                              row(1, "bad-assignment") + "]}");
  // The list is given out of order, B, A, C, to show that source order is restored before
  // aligning. Taken as given, B before A against the rows A, B could match only one of them.
  // Sorted to A, C, B, both match and C is skipped.
  std::vector<CollectedDiagnostic> shown{rec(err(4, 1, ErrorKind::BadAssignment, "B")),
                                         rec(err(1, 1, ErrorKind::BadReturn, "A")),
                                         rec(err(2, 1, ErrorKind::BadIndex, "C"))},
      bl;
  std::vector<fs::path> checked{dir_ / "src/a.py"};
  auto r = resolve(
      apply_baseline(checked, shown, bl, p, dir_, BaselineMatchingMode::ColumnOrdered, true),
      false);
  ASSERT_TRUE(r.ok());
  // The baselined diagnostics come back in source order too, not in the order in which they were
  // passed.
  EXPECT_EQ(headers(bl), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(headers(shown), (std::vector<std::string>{"C"}));
  EXPECT_EQ(r->stale_count, 0u);

  // Rows A, A and one diagnostic A: one row used, one stale. Two identical diagnostics share a
  // key and are both baselined by one row.
  fs::path p2 =
      write_baseline("{\"errors\": [" + row(1, "bad-return") + ", " + row(1, "bad-return") + "]}");
  std::vector<CollectedDiagnostic> one{rec(err(1, 1, ErrorKind::BadReturn, "A1"))}, bl2;
  auto r2 = resolve(
      apply_baseline(checked, one, bl2, p2, dir_, BaselineMatchingMode::ColumnOrdered, true),
      false);
  EXPECT_EQ(r2->stale_count, 1u);
  EXPECT_EQ(bl2.size(), 1u);
  // Both records point at the same error, so they agree in position as well as in key.
  const Error &twin = err(2, 1, ErrorKind::BadReturn, "T");
  std::vector<CollectedDiagnostic> twins{rec(twin), rec(twin)}, bl3;
  fs::path p3 = write_baseline("{\"errors\": [" + row(1, "bad-return") + "]}");
  (void)apply_baseline(checked, twins, bl3, p3, dir_, BaselineMatchingMode::ColumnOrdered, false);
  EXPECT_EQ(bl3.size(), 2u);
}

TEST_F(BaselineTest, ColumnOrderedMinimumSeverity) {
  fs::path p = write_baseline("{\"min_severity\": \"error\", \"errors\": [" + row(1, "bad-return") +
                              ", " + row(1, "bad-index") + "]}");
  std::vector<CollectedDiagnostic> shown{
      rec(err(1, 1, ErrorKind::BadIndex, "warned"), Severity::Warn),
      rec(err(2, 1, ErrorKind::BadReturn, "err")), rec(err(3, 1, ErrorKind::BadAssignment, "new"))},
      bl;
  (void)apply_baseline({}, shown, bl, p, dir_, BaselineMatchingMode::ColumnOrdered, false);
  EXPECT_EQ(headers(bl), (std::vector<std::string>{"err"}));
  EXPECT_EQ(headers(shown), (std::vector<std::string>{"new", "warned"}));
}

// Walks through the results other than a normal comparison. No path gives `NotConfigured`; a path
// to a file that does not exist gives `NotCompared` and no failure; a file that cannot be parsed
// is a failure, unless the baseline is being regenerated.
TEST_F(BaselineTest, Outcomes) {
  std::vector<CollectedDiagnostic> shown, bl;
  auto none = resolve(
      apply_baseline({}, shown, bl, std::nullopt, dir_, BaselineMatchingMode::Column, true), false);
  EXPECT_EQ(none->status, BaselineStatus::NotConfigured);
  auto missing = resolve(
      apply_baseline({}, shown, bl, dir_ / "nope.json", dir_, BaselineMatchingMode::Column, true),
      false);
  EXPECT_EQ(missing->status, BaselineStatus::NotCompared);
  fs::path bad = write_baseline("{not json");
  auto failed =
      resolve(apply_baseline({}, shown, bl, bad, dir_, BaselineMatchingMode::Column, true), false);
  ASSERT_FALSE(failed.ok());
  // The outer message names the file and the first cause is the processor's advice, so the
  // reader's own message with the position lies one level deeper.
  EXPECT_EQ(failed.error().message(), "failed to read baseline file `" + bad.string() + "`");
  EXPECT_EQ(failed.error().causes()[0],
            "baseline file is invalid; rerun with `--update-baseline` to regenerate it");
  ::testing::internal::CaptureStderr();
  // With true as the last argument of `resolve`, the same broken file no longer stops the run,
  // because it is about to be replaced. The failure is printed to stderr instead, and the status
  // is that of a missing file.
  auto regen =
      resolve(apply_baseline({}, shown, bl, bad, dir_, BaselineMatchingMode::Column, true), true);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(regen.ok());
  EXPECT_EQ(regen->status, BaselineStatus::NotCompared);
  // `rfind` with position 0 can only match at the very start, so this is a prefix test. The rest
  // of the line holds the path of the temporary directory, which differs from run to run.
  EXPECT_EQ(err.rfind("Ignoring unreadable baseline while regenerating it with "
                      "`--update-baseline`: failed to read baseline file `",
                      0),
            0u);
}

// A big project's baseline passes the size meant for hand-written configuration; what the
// program wrote it reads back.
TEST_F(BaselineTest, ALargeBaselineIsReadBack) {
  // The row that has to match comes first, and filler is added until the text reaches 20 MiB. A
  // filler row with its separator takes 291 bytes, so there are about 72,000 of them. They are all
  // equal and name another file, so they add bulk without affecting the match.
  std::string text = "{\"errors\": [" + row(1, "bad-return");
  const std::string filler = ", " + row(1, "bad-index", "src/elsewhere.py", std::string(200, 'd'));
  while (text.size() < (size_t(20) << 20)) text += filler;
  fs::path p = write_baseline(text + "]}");
  std::vector<CollectedDiagnostic> shown{rec(err(1, 1, ErrorKind::BadReturn, "kept"))}, bl;
  std::vector<fs::path> checked{dir_ / "src/a.py"};
  auto r = resolve(apply_baseline(checked, shown, bl, p, dir_, BaselineMatchingMode::Column, false),
                   false);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(headers(bl), (std::vector<std::string>{"kept"}));
  EXPECT_TRUE(shown.empty());
}

// The longest common subsequence of `a b c a` and `x a c a y` is `a c a`. Each side gets its own
// flags: row 1 (`b`) is unmatched, as are diagnostics 0 and 4.
TEST_F(BaselineTest, AlignIsOneToOneAndOrdered) {
  auto k = [](std::string name) {
    return BaselineKey{"/p", std::move(name), BaselineKey::Column{1}};
  };
  std::vector<BaselineKey> rows{k("a"), k("b"), k("c"), k("a")};
  std::vector<BaselineKey> diags{k("x"), k("a"), k("c"), k("a"), k("y")};
  auto [rf, df] = align(rows, diags);
  EXPECT_EQ(rf, (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(df, (std::vector<bool>{false, true, true, true, false}));
  auto groups =
      group_by_path(std::vector<BaselineKey>{k("a"), {"/q", "b", BaselineKey::Column{1}}, k("c")});
  // Only neighbours with the same path are grouped, so `/p`, `/q`, `/p` makes three groups, not
  // two. The indices refer to the whole list, hence 2 in the last group.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[2].second, (std::vector<size_t>{2}));
}

// The alignment is a longest common subsequence, one to one and in order, for sequences with
// repeated keys (checked against the textbook table) and for long ones that differ almost
// everywhere, where only the unchanged rows may match.
TEST_F(BaselineTest, AlignFindsALongestCommonSubsequence) {
  auto k = [](uint32_t column) {
    return BaselineKey{"/p", "bad-return", BaselineKey::Column{column}};
  };
  // Checks the flags without knowing which of several equally long answers was chosen. The n-th
  // flagged row must equal the n-th flagged diagnostic, which proves that the pairing is one to
  // one and in order, and the count proves that it is as long as possible.
  auto check = [](const std::vector<BaselineKey> &rows, const std::vector<BaselineKey> &diags,
                  size_t expected) {
    auto [rf, df] = align(rows, diags);
    std::vector<size_t> mr, md;
    for (size_t i = 0; i < rf.size(); ++i)
      if (rf[i]) mr.push_back(i);
    for (size_t i = 0; i < df.size(); ++i)
      if (df[i]) md.push_back(i);
    // A failed ASSERT leaves only this lambda, so the rounds after it still run.
    ASSERT_EQ(mr.size(), md.size());
    EXPECT_EQ(mr.size(), expected);
    for (size_t i = 0; i < mr.size(); ++i) EXPECT_EQ(rows[mr[i]], diags[md[i]]);
  };
  // `t[i][j]` is the answer for the first `i` keys of `a` and the first `j` of `b`. The extra row
  // and column of zeros stand for an empty side, so empty lists need no special case.
  auto lcs_length = [](const std::vector<BaselineKey> &a, const std::vector<BaselineKey> &b) {
    std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
      for (size_t j = 1; j <= b.size(); ++j)
        t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
  };
  // A fixed seed makes every run use the same 300 cases, so a failure can be repeated.
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Takes the upper bits, because the low bits of such a generator repeat after a short cycle
    // and the `%` below would use just those.
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<BaselineKey> rows, diags;
    // One to four different keys in lists of 0 to 11 entries force many repeats, and sometimes an
    // empty side.
    const uint32_t alphabet = 1 + next() % 4;
    for (uint32_t i = next() % 12; i > 0; --i) rows.push_back(k(next() % alphabet));
    for (uint32_t i = next() % 12; i > 0; --i) diags.push_back(k(next() % alphabet));
    check(rows, diags, lcs_length(rows, diags));
  }
  // Every other row changed, and the rows of one side shifted past the other's.
  std::vector<BaselineKey> rows, diags;
  // Even positions agree, while odd ones get a key from 100001 up that no row has, so exactly 3000
  // can match. The expected length is given directly, since the table for this size would need
  // about 36 million cells.
  for (uint32_t i = 0; i < 6000; ++i) {
    rows.push_back(k(i));
    diags.push_back(i % 2 == 0 ? k(i) : k(100000 + i));
  }
  check(rows, diags, 3000);
  // Swaps the two halves. An ordered match can follow one half or the other but not both, so 3000
  // is the most possible.
  std::vector<BaselineKey> shifted(rows.begin() + 3000, rows.end());
  shifted.insert(shifted.end(), rows.begin(), rows.begin() + 3000);
  check(rows, shifted, 3000);
}

TEST_F(BaselineTest, WritingRows) {
  Module nb = testing::make_notebook((dir_ / "nb.ipynb").string(), {"a = 1\n", "b = 2\n"});
  errors_.push_back(Error::new_(nb, find(nb, "b"), "nb error", {}, ErrorKind::BadReturn));
  const Error &in_nb = errors_.back();
  const Error &e2 = err(2, 1, ErrorKind::BadReturn, "two");
  std::vector<CollectedDiagnostic> ds{rec(in_nb, Severity::Warn), rec(e2), rec(e2),
                                      rec(err(1, 5, ErrorKind::BadIndex, "one"))};
  // For column-ordered mode the records are sorted by path, then by position, and the repeated
  // "two" is dropped, leaving three of four. Column mode leaves the list at four.
  std::vector<CollectedDiagnostic> ordered = ds;
  prepare_baseline_rows(ordered, BaselineMatchingMode::ColumnOrdered);
  EXPECT_EQ(headers(ordered), (std::vector<std::string>{"nb error", "one", "two"}));
  std::vector<CollectedDiagnostic> full = ds;
  prepare_baseline_rows(full, BaselineMatchingMode::Column);
  EXPECT_EQ(full.size(), 4u);

  fs::path p = dir_ / "out.json";
  ASSERT_TRUE(write_baseline_errors_to_file(p, dir_, ordered, BaselineMatchingMode::ColumnOrdered,
                                            BaselineFormat::Full, Severity::Warn)
                  .ok());
  // Paths are relative to the directory passed in. Only the notebook row has a `cell`, counted
  // from one, and its column is the one within that cell's line.
  EXPECT_EQ(*read_to_string(p, ReadLimit::Data), R"({
  "min_severity": "warn",
  "errors": [
    {
      "column": 1,
      "path": "nb.ipynb",
      "name": "bad-return",
      "concise_description": "nb error",
      "severity": "warn",
      "cell": 2
    },
    {
      "column": 5,
      "path": "src/a.py",
      "name": "bad-index",
      "concise_description": "one",
      "severity": "error"
    },
    {
      "column": 1,
      "path": "src/a.py",
      "name": "bad-return",
      "concise_description": "two",
      "severity": "error"
    }
  ]
})");
  // The minimal format keeps the path, the kind and the detail the mode matches on: the column
  // here, the headline in the next case. `min_severity` is left out although a value is passed, as
  // the column-ordered mode alone records it.
  auto minimal = baseline_rows(dir_, ordered, BaselineMatchingMode::Column, BaselineFormat::Minimal,
                               Severity::Error);
  EXPECT_FALSE(minimal.min_severity);
  EXPECT_EQ(minimal.errors[1],
            (BaselineError{5, "src/a.py", "bad-index", std::nullopt, std::nullopt, std::nullopt}));
  auto concise = baseline_rows(dir_, ordered, BaselineMatchingMode::ConciseDescription,
                               BaselineFormat::Minimal, Severity::Error);
  EXPECT_EQ(concise.errors[1], (BaselineError{std::nullopt, "src/a.py", "bad-index", "one",
                                              std::nullopt, std::nullopt}));
  // What was written reads back and matches the same diagnostics.
  std::vector<CollectedDiagnostic> again = ordered, bl;
  (void)apply_baseline({}, again, bl, p, dir_, BaselineMatchingMode::ColumnOrdered, false);
  // The notebook diagnostic is only a warning, but the file was written with `warn` as its
  // minimum, so all three match again.
  EXPECT_EQ(bl.size(), 3u);
  EXPECT_TRUE(again.empty());
}

} // namespace
} // namespace torvane::error
