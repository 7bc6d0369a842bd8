// Tests of the output writers: every format over one table of diagnostics (several files,
// kinds and severities, a multi-line range, non-ASCII text, a notebook, a file outside the
// relative-to directory) against golden files in testdata/outputs, which
// TORVANE_UPDATE_GOLDEN=1 rewrites. The JSON, XML and SARIF documents are also parsed back.

#include "lib/error/baseline_file.h"
#include "lib/error/ci_formats.h"
#include "lib/error/internal/ordered_output.h"
#include "lib/error/internal/text.h"
#include "lib/error/legacy.h"
#include "lib/error/output.h"
#include "lib/error/render.h"
#include "lib/error/summarize.h"
#include "lib/error/test_fixtures.h"
#include "util/fs.h"
#include "util/path.h"
#include "util/testing/golden.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace torvane::error {
namespace {

namespace fs = std::filesystem;
using testing::Table;

// Without TORVANE_SOURCE_DIR the golden files are looked for below the working directory, so the
// tests then have to run from the source root.
fs::path golden_dir() {
  const char *src = std::getenv("TORVANE_SOURCE_DIR");
  return fs::path(src ? src : ".") / "lib/error/testdata/outputs";
}

// In update mode the text is stored and nothing is compared, so the check passes whatever was
// rendered. An ASSERT failing in here returns from this helper only; the calling test is marked as
// failed but goes on with its next statement.
void expect_golden(const std::string &name, const std::string &actual) {
  fs::path path = golden_dir() / name;
  if (::torvane::testing::update_golden_files()) {
    ASSERT_TRUE(torvane::write(path, actual).ok());
    return;
  }
  auto want = read_to_string(path, ReadLimit::Data);
  ASSERT_TRUE(want.ok()) << want.error().alternate();
  EXPECT_EQ(actual, *want) << "golden " << name;
}

// Drops everything from an escape byte to the next 'm'. The inner loop stops on the 'm' itself and
// the outer increment steps over it, so "\x1b[31mERROR" gives "ERROR". This suits colour
// sequences, which end in 'm'; after any other sequence, text up to the next 'm' would be lost as
// well.
std::string strip_ansi(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b') {
      while (i < s.size() && s[i] != 'm') ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Gives each test an empty scratch directory and a fresh table of diagnostics. Many tests rely on
// positions in its seven records: 2 is an info, 4 has severity ignore, 5 is a hint outside
// /w/proj, and 6 lies in cell 2 of a notebook. Reordering the table therefore breaks expectations
// here as well as the golden files.
class OutputTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep test processes running side by side out of each
    // other's directory. An old directory of the same name is removed first, since process ids are
    // reused.
    dir_ = fs::temp_directory_path() /
           ("torvane_output_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // The pool setting is global, while the pools that tests install live on their own stacks. A
    // test that leaves early through an ASSERT skips its own reset, and without this one the next
    // test would render on a destroyed pool.
    set_output_pool(nullptr);
  }
  fs::path dir_;
  Table t;
};

TEST_F(OutputTest, TextFormats) {
  for (bool full : {false, true}) {
    StringWriter plain;
    ErrorRenderer r(plain, false);
    ASSERT_TRUE(r.write_all(t.records, "/w/proj", full).ok());
    expect_golden(full ? "full-text.txt" : "min-text.txt", plain.text());
    StringWriter colored;
    ErrorRenderer rc(colored, true);
    ASSERT_TRUE(rc.write_all(t.records, "/w/proj", full).ok());
    // Stripping the colours proves nothing if none were written, so the two texts must differ
    // first.
    EXPECT_NE(colored.text(), plain.text());
    EXPECT_EQ(strip_ansi(colored.text()), plain.text());
  }
  // Nothing for ignore-only input; empty relative-to shows full paths.
  StringWriter w;
  ErrorRenderer r(w, false);
  // Record 4 alone has severity ignore, so nothing is written and the same writer can take the
  // next check: its text is then exactly the one record written below.
  ASSERT_TRUE(r.write_all(std::span(t.records).subspan(4, 1), "/w/proj", true).ok());
  EXPECT_EQ(w.text(), "");
  ASSERT_TRUE(r.write(t.records[0], "", false).ok());
  EXPECT_EQ(w.text(), "ERROR /w/proj/src/a.py:2:12-13: Returned type `int` is not assignable to "
                      "`str` [bad-return]\n");
}

TEST_F(OutputTest, FarAnnotationsGetTheirOwnExcerpt) {
  std::string text;
  for (int i = 1; i <= 45; ++i) text += "line" + std::to_string(i) + "\n";
  Module m = testing::make_module("/w/proj/long.py", text);
  Error e = Error::new_(m, testing::find(m, "line20"), "h", {}, ErrorKind::BadReturn);
  e.add_secondary_annotation({testing::find(m, "line25"), "near"});
  auto g = render_snippets(e, Severity::Error, "long.py");
  ASSERT_EQ(g.snippets.size(), 1u);
  EXPECT_EQ(g.snippets[0].line_start, 20u);
  EXPECT_EQ(g.snippets[0].source.substr(g.snippets[0].source.size() - 7), "line25\n");
  e.add_secondary_annotation({testing::find(m, "line40"), "far"});
  g = render_snippets(e, Severity::Error, "long.py");
  ASSERT_EQ(g.snippets.size(), 2u);
  EXPECT_EQ(g.snippets[1].source, "line40\n");
  EXPECT_EQ(g.snippets[1].line_start, 40u);
  // A long error shows at most eleven lines.
  Error big = Error::new_(m, {testing::find(m, "line10").start, testing::find(m, "line30").end},
                          "h", {}, ErrorKind::BadReturn);
  g = render_snippets(big, Severity::Error, "long.py");
  EXPECT_EQ(g.snippets[0].source,
            m.lined_buffer().content_in_line_range(LineNumber(10), LineNumber(20)));
}

// A line of generated code can hold a megabyte: each error on it draws the bytes around what
// it marks, with "..." for what is left out, and the column after the path counts the whole
// line. Lines up to the bound are drawn whole.
TEST_F(OutputTest, LongLinesAreDrawnAroundTheirMarks) {
  // A lambda that returns a value cannot use ASSERT_TRUE, which expands to a plain return, so a
  // failed write is recorded with EXPECT_TRUE and the text so far is returned.
  auto draw = [](const Error &e) {
    StringWriter w;
    ErrorRenderer r(w, false);
    EXPECT_TRUE(r.write(e, "/w/proj", true).ok());
    return w.text();
  };
  std::string filler;
  for (int i = 0; i < 600; ++i) filler += "a = 1; ";
  // The filler is 600 times 7 bytes, so "bad" starts after 4200 bytes, at column 4201, and the
  // line is 8405 bytes long, well above the bound of 4096.
  const std::string line = filler + "bad()" + filler + "\n";
  Module m = testing::make_module("/w/proj/long.py", "x = 1\n" + line + "z = 2\n");
  Error e = Error::new_(m, testing::find(m, "bad"), "h", {}, ErrorKind::BadReturn);
  e.add_secondary_annotation({testing::find(m, "z"), "near"});
  // The 64 bytes before the mark are the end of the filler. The 64 bytes after it begin with "()",
  // which leaves 62 for the filler that follows. In the row of marks, 3 columns for "..." and 64
  // for the text before come ahead of the three carets.
  const std::string around = filler.substr(filler.size() - 64);
  EXPECT_EQ(draw(e), fmt::format("ERROR h [bad-return]\n"
                                 " --> long.py:2:4201\n"
                                 "  |\n"
                                 "2 | ...{}bad(){}...\n"
                                 "  | {}^^^\n"
                                 "3 | z = 2\n"
                                 "  | - near\n",
                                 around, filler.substr(0, 62), std::string(3 + 64, ' ')));
  // A mark over the whole line keeps its two ends; characters are never split.
  std::string wide;
  // Each of these characters takes two bytes, so 2100 of them make 4200 bytes and push the line
  // past the bound, while a cut at an odd offset would split a character.
  for (int i = 0; i < 2100; ++i) wide += "\xc3\xa9";
  Module u = testing::make_module("/w/proj/wide.py", "y = '" + wide + "'\n");
  // This first error only serves to find the offset of the opening quote. The next statement
  // replaces it with one reaching from there to just before the final newline.
  Error whole = Error::new_(u, testing::find(u, "'"), "h", {}, ErrorKind::BadReturn);
  whole = Error::new_(u, {whole.range().start, static_cast<TextSize>(u.lined_buffer().len() - 1)},
                      "h", {}, ErrorKind::BadReturn);
  // 64 bytes hold 32 characters. The carets count characters: one quote, 32 characters, the three
  // dots, 32 characters and the closing quote, 69 in all.
  const std::string half = wide.substr(0, 64);
  EXPECT_EQ(draw(whole), fmt::format("ERROR h [bad-return]\n"
                                     " --> wide.py:1:5\n"
                                     "  |\n"
                                     "1 | y = '{}...{}'\n"
                                     "  |     {}\n",
                                     half, half, std::string(1 + 32 + 3 + 32 + 1, '^')));
  // At the bound, the line is drawn whole.
  const std::string bound(4096 - 4, 'b');
  // "b = " is 4 bytes and the name 4092, so the line is exactly 4096 bytes without its newline,
  // the longest that is still drawn whole.
  Module k = testing::make_module("/w/proj/k.py", "b = " + bound + "\n");
  Error at = Error::new_(k, testing::find(k, "b", 1), "h", {}, ErrorKind::BadReturn);
  EXPECT_NE(draw(at).find("1 | b = " + bound + "\n"), std::string::npos);
}

TEST_F(OutputTest, JsonDocument) {
  StringWriter w;
  ASSERT_TRUE(LegacyErrors::write_json(w, "/w/proj", t.records).ok());
  expect_golden("errors.json", w.text());
  // The streamed document and the one built as a whole list come from different code and must
  // agree byte for byte.
  EXPECT_EQ(w.text(), LegacyErrors::from_errors("/w/proj", t.records).to_json_text());
  auto parsed = nlohmann::json::parse(w.text());
  EXPECT_EQ(parsed["errors"].size(), t.records.size());
  // Members that do not apply are left out rather than written as null or false: record 0 has no
  // cell and is not suppressed, while record 6 carries its cell number.
  EXPECT_FALSE(parsed["errors"][0].contains("cell"));
  EXPECT_EQ(parsed["errors"][6]["cell"], 2);
  EXPECT_FALSE(parsed["errors"][0].contains("suppressed"));
  // The document is a valid baseline file.
  auto baseline = BaselineErrors::from_json_text(w.text());
  ASSERT_TRUE(baseline.ok());
  EXPECT_EQ(baseline->errors[3], (BaselineError{10, "src/b.py", "bad-assignment",
                                                "`Literal['ü']` is not assignable to `int`",
                                                Severity::Error, std::nullopt}));
  StringWriter empty;
  ASSERT_TRUE(LegacyErrors::write_json(empty, "/w/proj", {}).ok());
  // With no records the brackets stay together on one line, with no line break or separator
  // between them.
  EXPECT_EQ(empty.text(), "{\n  \"errors\": []\n}");
  // Not configured: no `baselined` member.
  Error plain = t.errors[0];
  plain.set_baseline_status(BaselineStatus::NotConfigured);
  // This asks whether the optional holds a value, not what the value is: a record with `baselined`
  // present and false would fail here.
  EXPECT_FALSE(LegacyError::with_path("x", plain).baselined);
}

TEST_F(OutputTest, DirectRecordTextEqualsTheLibraryForm) {
  std::vector<LegacyError> records;
  for (const auto &d : t.records) records.push_back(LegacyError::with_path("p", d));
  // The odd record gathers what the hand-written JSON text can get wrong: control characters with
  // and without a short escape, quotes, a backslash, DEL, text beyond ASCII and a path that is not
  // valid UTF-8. It is added once with a cell and once without, so that optional members are tried
  // both present and absent.
  LegacyError odd = records[0];
  odd.description = std::string("ctl\x01\x1f\b\f\t\\ \"q\" é 字 \x7f");
  odd.path = "bad\xff\xfeutf8";
  odd.suppressed = true;
  odd.baselined.reset();
  odd.cell = 4;
  records.push_back(odd);
  odd.cell.reset();
  records.push_back(odd);
  for (const LegacyError &r : records) {
    std::string direct;
    r.append_indented_json(direct);
    std::string library;
    // The library prints the record as a document of its own. Four spaces after each line break
    // move it to its depth inside the `errors` array; the first line gets none, because
    // append_indented_json leaves that indent to its caller.
    for (char c : error_internal::pretty_json(r.to_json())) {
      library += c;
      if (c == '\n') library += "    ";
    }
    EXPECT_EQ(direct, library);
  }
}

TEST_F(OutputTest, RelativePath) {
  // The common leading components are dropped, and each one left in the base becomes "..": from
  // /work/proj to /work/lib/b.py only "proj" is left, giving "../lib/b.py". Equal paths give an
  // empty text, not ".".
  EXPECT_EQ(relative_path("/work/proj", "/work/proj/src/a.py"), "src/a.py");
  EXPECT_EQ(relative_path("/work/proj", "/work/lib/b.py"), "../lib/b.py");
  EXPECT_EQ(relative_path("/work/proj", "/work/proj"), "");
  EXPECT_EQ(relative_path("/", "/a/b.py"), "a/b.py");
  // The base is normalised by its text alone: the "." goes and "x/.." cancels out, leaving
  // /work/proj. None of these directories needs to exist.
  EXPECT_EQ(relative_path("/work/./proj/x/..", "/work/proj/a.py"), "a.py");
  // An empty base is the current directory.
  EXPECT_EQ(relative_path("", std::filesystem::current_path() / "src" / "a.py"), "src/a.py");
  // A backslash in a file name is written as a forward slash.
  EXPECT_EQ(relative_path("/work/proj", "/work/proj/odd\\name.py"), "odd/name.py");
}

TEST_F(OutputTest, ParallelRenderingGivesTheSameBytes) {
  std::vector<CollectedDiagnostic> many;
  // Repeating the seven records gives a list long enough to be split: 1025 is 146 rounds and 3
  // more. Neighbouring records differ, so pieces written out of order would change the text.
  for (size_t i = 0; i < 1025; ++i) many.push_back(t.records[i % t.records.size()]);
  StringWriter seq_json, seq_text;
  ASSERT_TRUE(LegacyErrors::write_json(seq_json, "/w/proj", many).ok());
  ErrorRenderer r1(seq_text, true);
  ASSERT_TRUE(r1.write_all(many, "/w/proj", true).ok());
  // The sequential texts above were made before this point, while no pool was set; from here the
  // same calls run on four threads.
  ThreadPool pool(ThreadCount::fixed(4));
  set_output_pool(&pool);
  StringWriter par_json, par_text;
  ASSERT_TRUE(LegacyErrors::write_json(par_json, "/w/proj", many).ok());
  ErrorRenderer r2(par_text, true);
  ASSERT_TRUE(r2.write_all(many, "/w/proj", true).ok());
  EXPECT_EQ(seq_json.text(), par_json.text());
  EXPECT_EQ(seq_text.text(), par_text.text());
  EXPECT_EQ(nlohmann::json::parse(par_json.text())["errors"].size(), 1025u);
  auto legacy = LegacyErrors::from_errors_parallel("/w/proj", many);
  EXPECT_EQ(legacy.errors, LegacyErrors::from_errors("/w/proj", many).errors);
}

// Every format of long lists, whose records are rendered in pieces on the pool: the same bytes
// without a pool and on pools of 1, 2 and 8 threads, and the documents equal to their whole
// library forms. The records cycle through the table, so equal Code Climate issues of one file
// come in several runs, apart, and across pieces.
TEST_F(OutputTest, EveryFormatWritesTheSameBytesWhateverThePool) {
  // The colour flag is off and the version and root are fixed, so format, records and pool are the
  // only things that vary between calls.
  auto write = [](OutputFormat format, std::span<const CollectedDiagnostic> records) {
    StringWriter out;
    Status written = write_errors(format, out, false, "1.2.3", "/w/proj", records);
    EXPECT_TRUE(written.ok()) << to_name(format);
    return std::move(out.text());
  };
  // The counts take in the empty list, one round of the table and two long lists. Neither 257 nor
  // 3001 is a multiple of seven (both leave 5), so the long lists stop in the middle of a round.
  for (size_t count : {0, 7, 257, 3001}) {
    SCOPED_TRACE(::testing::Message() << count << " records");
    std::vector<CollectedDiagnostic> many;
    for (size_t i = 0; i < count; ++i) many.push_back(t.records[i % t.records.size()]);
    set_output_pool(nullptr);
    // The texts written without a pool are the reference, in the order of all_output_formats, so
    // index f below means the same format in both loops.
    std::vector<std::string> alone;
    for (OutputFormat format : all_output_formats()) alone.push_back(write(format, many));
    for (size_t threads : {1, 2, 8}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads");
      ThreadPool pool(ThreadCount::fixed(threads));
      set_output_pool(&pool);
      for (size_t f = 0; f < all_output_formats().size(); ++f) {
        const OutputFormat format = all_output_formats()[f];
        EXPECT_EQ(write(format, many), alone[f]) << to_name(format);
      }
      const CodeClimateIssues issues = CodeClimateIssues::from_errors(many, "/w/proj");
      EXPECT_EQ(write(OutputFormat::CodeClimate, many), issues.to_json_text());
      // The records repeat every seven entries, so without numbering equal issues apart the set
      // would be smaller than the list. Pieces are rendered at the same time, yet the numbers must
      // come out as in a sequential run.
      std::set<std::string> fingerprints;
      for (const CodeClimateIssue &i : issues.issues) fingerprints.insert(i.fingerprint);
      EXPECT_EQ(fingerprints.size(), issues.issues.size()) << "equal issues are numbered apart";
      auto report = errors_to_sarif(many, "1.2.3", "/w/proj");
      ASSERT_TRUE(report.ok());
      // The written SARIF document ends with a newline that the plain JSON text lacks.
      EXPECT_EQ(write(OutputFormat::Sarif, many), error_internal::pretty_json(*report) + "\n");
      // The pool is destroyed at the end of this iteration, so the global pointer has to be
      // cleared before that.
      set_output_pool(nullptr);
    }
  }
}

// A writer that fails once it has been handed `limit` writes, keeping what came before.
class FailingWriter final : public Writer {
public:
  explicit FailingWriter(size_t limit) : limit_(limit) {}
  Status write(std::string_view bytes) override {
    // Only the call numbered limit_ fails, counting from 0; later calls succeed again. With a
    // limit of 1, the first write is kept and the second refused, and a renderer that carried on
    // afterwards would leave a gap in the text, which the prefix check of the caller notices.
    if (calls_++ == limit_) return torvane::Error("disk full");
    out_.append(bytes);
    return Ok{};
  }
  Status flush() override { return Ok{}; }
  const std::string &text() const { return out_; }

private:
  size_t limit_;
  size_t calls_ = 0;
  std::string out_;
};

// Each flush is recorded as a marker in the text.
class FlushMarkingWriter final : public Writer {
public:
  Status write(std::string_view bytes) override {
    out_.append(bytes);
    return Ok{};
  }
  Status flush() override {
    out_ += "<flush>";
    return Ok{};
  }
  const std::string &text() const { return out_; }

private:
  std::string out_;
};

TEST_F(OutputTest, FullTextWithGithubFlushesTheTextBeforeTheCommandLines) {
  FlushMarkingWriter out;
  ASSERT_TRUE(
      write_errors(OutputFormat::FullTextWithGithub, out, false, "1", "/w/proj", t.records).ok());
  StringWriter full, gh;
  ErrorRenderer rf(full, false);
  ASSERT_TRUE(rf.write_all(t.records, "/w/proj", true).ok());
  ASSERT_TRUE(write_error_github(gh, t.records).ok());
  ASSERT_FALSE(gh.text().empty());
  // The equality pins one flush, between the two parts: neither the text renderer nor the GitHub
  // writer flushes by itself, and write_errors leaves the last flush to its caller.
  EXPECT_EQ(out.text(), full.text() + "<flush>" + gh.text());
}

TEST_F(OutputTest, LongListsAreWrittenInOrderWhateverThePool) {
  struct Case {
    size_t records;
    size_t threads; // 0: no pool
  };
  // The lengths lie on and around multiples of 256: 256 and 4096 are exact, 257 and 1025 are one
  // over, and 3001 is 11 times 256 plus 185.
  for (const Case &c : std::initializer_list<Case>{
           {256, 4}, {257, 4}, {1025, 2}, {3001, 8}, {3001, 0}, {4096, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.records << " records, " << c.threads << " threads");
    std::vector<CollectedDiagnostic> many;
    for (size_t i = 0; i < c.records; ++i) many.push_back(t.records[i % t.records.size()]);
    set_output_pool(nullptr);
    // The reference is built from one renderer and one writer per record, with no pool set, so it
    // depends neither on splitting nor on threads. It also shows that write_all adds nothing
    // between records.
    std::string want;
    for (const CollectedDiagnostic &d : many) {
      StringWriter one;
      ErrorRenderer r(one, false);
      ASSERT_TRUE(r.write(d, "/w/proj", true).ok());
      want += one.text();
    }
    // The optional lives inside the loop, so each case gets a new pool or none. It is destroyed at
    // the end of the round, after the global pointer has been cleared.
    std::optional<ThreadPool> pool;
    if (c.threads > 0) {
      pool.emplace(ThreadCount::fixed(c.threads));
      set_output_pool(&*pool);
    }
    StringWriter all;
    ErrorRenderer r(all, false);
    ASSERT_TRUE(r.write_all(many, "/w/proj", true).ok());
    EXPECT_EQ(all.text(), want);
    // A failing write ends the output there and is the result: the second write, which is
    // already the second piece of 257 records.
    FailingWriter failing(1);
    ErrorRenderer rf(failing, false);
    Status written = rf.write_all(many, "/w/proj", true);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message(), "disk full");
    // What was accepted before the failure must be an unbroken beginning of the full text; a piece
    // written after the failed one would break the prefix.
    EXPECT_TRUE(want.starts_with(failing.text()));
    set_output_pool(nullptr);
  }
}

TEST_F(OutputTest, PiecesWaitingToBeWrittenAreBounded) {
  struct Case {
    size_t pieces;
    size_t max_pending;
    size_t threads;
    std::optional<size_t> failing_write;
  };
  // The fields are pieces, bound, threads and the write that fails. The cases include no pieces at
  // all, a bound of 1, a bound above the number of threads, a single thread, and failures at the
  // first, a middle and the last write.
  for (const Case &c : std::initializer_list<Case>{{1, 1, 4, std::nullopt},
                                                   {100, 1, 4, std::nullopt},
                                                   {500, 3, 8, std::nullopt},
                                                   {500, 16, 8, std::nullopt},
                                                   {50, 4, 1, std::nullopt},
                                                   {0, 4, 4, std::nullopt},
                                                   {300, 4, 8, 0},
                                                   {300, 4, 8, 120},
                                                   {300, 4, 8, 299}}) {
    SCOPED_TRACE(::testing::Message() << c.pieces << " pieces, at most " << c.max_pending
                                      << " waiting, " << c.threads << " threads");
    ThreadPool pool(ThreadCount::fixed(c.threads));
    set_output_pool(&pool);
    // A piece counts as waiting from the start of its rendering until the writer receives it. The
    // bound therefore covers pieces still being rendered as well as finished ones held back by an
    // earlier piece.
    std::atomic<size_t> waiting{0};
    std::atomic<size_t> most_waiting{0};
    std::atomic<size_t> rendered{0};
    std::string out;
    // The render counters are atomic because renders overlap. This count and the text are plain
    // variables, since writing in order hands over one piece at a time.
    size_t writes = 0;
    Status status = error_internal::write_in_order(
        c.pieces, c.max_pending,
        [&](size_t i) {
          size_t now = waiting.fetch_add(1) + 1;
          // Raises the maximum without a lock. A failed exchange loads the current maximum into
          // `seen`, and the loop ends once that is at least `now`. After a successful exchange
          // `seen` still holds the old value, so one more round fails, loads `now` and ends.
          for (size_t seen = most_waiting.load(); now > seen;)
            most_waiting.compare_exchange_weak(seen, now);
          rendered.fetch_add(1);
          return std::to_string(i) + ",";
        },
        [&](std::string_view piece) -> Status {
          // The piece leaves the count before the failure is decided, so the refused piece is no
          // longer counted as waiting.
          waiting.fetch_sub(1);
          if (c.failing_write && writes == *c.failing_write) return torvane::Error("closed");
          ++writes;
          out.append(piece);
          return Ok{};
        });
    EXPECT_LE(most_waiting.load(), c.max_pending);
    // Writes are counted from 0, so when write 120 fails, pieces 0 to 119 are kept and piece 120
    // is the one refused.
    const size_t kept = c.failing_write ? *c.failing_write : c.pieces;
    std::string want;
    for (size_t i = 0; i < kept; ++i) want += std::to_string(i) + ",";
    EXPECT_EQ(out, want);
    EXPECT_EQ(status.ok(), !c.failing_write.has_value());
    // For a failure at write 120 with a bound of 4, at most 125 pieces may have been rendered: the
    // 120 kept, the refused one and 4 already under way. Without a failure each of the pieces is
    // rendered, and the exact count shows that none is done twice.
    if (c.failing_write) {
      EXPECT_EQ(status.error().message(), "closed");
      // Only the pieces already under way when the write failed are rendered after it.
      EXPECT_LE(rendered.load(), kept + 1 + c.max_pending);
    } else {
      EXPECT_EQ(rendered.load(), c.pieces);
    }
    set_output_pool(nullptr);
  }
}

TEST_F(OutputTest, JunitXml) {
  StringWriter w;
  ASSERT_TRUE(write_junit_xml(w, "/w/proj", t.records).ok());
  expect_golden("junit.xml", w.text());
  fs::path file = dir_ / "junit.xml";
  ASSERT_TRUE(torvane::write(file, w.text()).ok());
  // An independent parser reads the report back, so python3 has to be on the path. The backslashes
  // pass through C++, then the shell's double quotes, then Python. The attribute must still hold
  // its carriage return and newline after parsing, which works only if they are written as
  // character references, since a parser turns raw ones into spaces. The text is joined from
  // several nodes because a "]]>" in the message splits the CDATA section.
  std::string cmd =
      "python3 -c \"import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
      "f = d.getElementsByTagName('failure'); "
      "assert len(f) == 7; "
      "assert f[5].getAttribute('message') == 'Bad \\\"quote\\\" <x> & \\'y\\'\\r\\n100%'; "
      "assert ''.join(n.data for n in f[5].childNodes).endswith(']]> here')\" " +
      file.string();
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  StringWriter empty;
  ASSERT_TRUE(write_junit_xml(empty, "/w/proj", {}).ok());
  EXPECT_EQ(empty.text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"
                          "  <testsuite name=\"torvane\" tests=\"0\" failures=\"0\" errors=\"0\" "
                          "time=\"0\">\n  </testsuite>\n</testsuites>\n");
}

TEST_F(OutputTest, XmlEscapes) {
  // The tab becomes a reference so that parsing does not turn it into a space. The control
  // character 0x07 and U+FFFF are dropped, because XML 1.0 allows neither even as a reference.
  EXPECT_EQ(xml_escape_attr("a\tb\x07\xEF\xBF\xBF<é>"), "a&#9;b&lt;é&gt;");
  // A "]]>" would end the section early, so it is cut after the brackets: "]]" closes the first
  // section and ">" opens the next. Other markup characters need no change inside CDATA, as the
  // last check shows.
  EXPECT_EQ(xml_escape_cdata("x]]>y]]>\x01"), "x]]]]><![CDATA[>y]]]]><![CDATA[>");
  EXPECT_EQ(xml_escape_cdata("\"'&<\t\n"), "\"'&<\t\n");
}

TEST_F(OutputTest, GithubCommands) {
  StringWriter w;
  ASSERT_TRUE(write_error_github(w, t.records).ok());
  expect_golden("github.txt", w.text());
  // Hints and ignored records have no line; info is a notice.
  EXPECT_FALSE(github_actions_command(t.records[5]));
  EXPECT_FALSE(github_actions_command(t.records[4]));
  EXPECT_EQ(github_actions_command(t.records[2])->substr(0, 9), "::notice ");
  // The same diagnostic has no line as a hint and gets one as an error, so the severity of the
  // record decides, not that of the Error it points to.
  CollectedDiagnostic shown = t.records[5];
  shown.severity = Severity::Error;
  EXPECT_EQ(*github_actions_command(shown),
            "::error file=/elsewhere/c.py,line=1,col=10,endLine=1,endColumn=15,"
            "title=Torvane bad-assignment::Bad \"quote\" <x> & 'y'%0D%0A100%25%0A  ]]> here");
  Module odd = testing::make_module("/w/my dir,x:é.py", "x\n");
  Error e = Error::new_(odd, testing::find(odd, "x"), "a,b:c", {}, ErrorKind::BadReturn);
  // The comma and colon are encoded in the file name, where they would end a property, but stay as
  // they are in the message. The space and the accented letter are untouched, and a matched
  // baseline status adds "[baselined]" to the title.
  EXPECT_EQ(*github_actions_command({&e, Severity::Warn, BaselineStatus::Matched}),
            "::warning file=/w/my dir%2Cx%3Aé.py,line=1,col=1,endLine=1,endColumn=2,"
            "title=Torvane bad-return [baselined]::a,b:c");
}

// The runner decodes %25, %0D and %0A (and %3A, %2C in properties) and nothing else: every
// other byte must reach it as written, or the annotation shows the escape and names a file
// that does not exist.
TEST_F(OutputTest, GithubEncodesOnlyWhatTheRunnerDecodes) {
  struct Case {
    std::string path;
    std::string message;
    std::string file;
    std::string text;
  };
  // The last case looks encoded already. Its percent sign alone is replaced, so "%0A" goes out as
  // "%250A" and is decoded to the literal "%0A" instead of a line break.
  const std::vector<Case> cases = {
      {"/w/é.py", "Name `café` — unknown", "/w/é.py", "Name `café` — unknown"},
      {"/w/a,b:c.py", "a,b:c", "/w/a%2Cb%3Ac.py", "a,b:c"},
      {"/w/100%.py", "100% sure\r\nnext\nlast", "/w/100%25.py", "100%25 sure%0D%0Anext%0Alast"},
      {"/w/tab\tname.py", "tab\there \x7f", "/w/tab\tname.py", "tab\there \x7f"},
      {"/w/%25.py", "%0A is literal", "/w/%2525.py", "%250A is literal"},
  };
  for (const Case &c : cases) {
    Module m = testing::make_module(c.path, "x\n");
    Error e = Error::new_(m, testing::find(m, "x"), c.message, {}, ErrorKind::BadReturn);
    EXPECT_EQ(*github_actions_command({&e, Severity::Error, BaselineStatus::Unmatched}),
              "::error file=" + c.file +
                  ",line=1,col=1,endLine=1,endColumn=2,title=Torvane bad-return::" + c.text)
        << c.path;
  }
}

TEST_F(OutputTest, CodeClimate) {
  auto issues = CodeClimateIssues::from_errors(t.records, "/w/proj");
  expect_golden("code-climate.json", issues.to_json_text());
  auto parsed = nlohmann::json::parse(issues.to_json_text());
  // The table's ignored record 4 has no issue, so later positions move down by one: issue 4 is
  // record 5 and issue 5 is record 6, the notebook.
  ASSERT_EQ(parsed.size(), 6u);
  EXPECT_EQ(parsed[5]["location"]["path"], "nb.ipynb#2");
  EXPECT_EQ(parsed[0]["content"]["body"], "  Expected `str`\n  got `int`");
  EXPECT_FALSE(parsed[1].contains("content"));
  EXPECT_EQ(parsed[4]["location"]["path"], "/elsewhere/c.py");
  // The fingerprint stays when lines are inserted above the issue; the kind and the root enter
  // it, and equal issues of one file are told apart by their order.
  const Error &first = t.errors[0];
  // The errors are taken by value and the records point into that copy, so the records must not
  // outlive the call; only the fingerprints, which are strings, are returned.
  auto fingerprint_of = [&](std::vector<Error> errors) {
    std::vector<CollectedDiagnostic> records;
    for (const Error &e : errors)
      records.push_back({&e, Severity::Warn, BaselineStatus::Unmatched});
    std::vector<std::string> out;
    for (const auto &i : CodeClimateIssues::from_errors(records, "/w/proj").issues)
      out.push_back(i.fingerprint);
    return out;
  };
  // Moving the range by 7 bytes stands for text inserted above the issue.
  const TextRange later{first.range().start + 7, first.range().end + 7};
  auto same = fingerprint_of({Error::new_(t.a, first.range(), first.msg_header(),
                                          {"Expected `str`", "got `int`"}, first.error_kind())});
  auto shifted = fingerprint_of({Error::new_(t.a, later, first.msg_header(),
                                             {"Expected `str`", "got `int`"}, first.error_kind())});
  auto other_kind =
      fingerprint_of({Error::new_(t.a, first.range(), first.msg_header(),
                                  {"Expected `str`", "got `int`"}, ErrorKind::BadAssignment)});
  // The helper's records are warnings while record 0 of the table is an error, so equal
  // fingerprints also show that severity does not enter them.
  EXPECT_EQ(same[0], issues.issues[0].fingerprint);
  EXPECT_EQ(shifted[0], same[0]);
  EXPECT_NE(other_kind[0], same[0]);
  // Both errors have the same kind and message and differ only in position, which the fingerprint
  // leaves out. Their order in the list is what tells them apart.
  auto twice =
      fingerprint_of({Error::new_(t.a, first.range(), first.msg_header(), {}, first.error_kind()),
                      Error::new_(t.a, later, first.msg_header(), {}, first.error_kind())});
  EXPECT_NE(twice[0], twice[1]);
  // Taken relative to /w instead of /w/proj, the same file has another relative path, and the
  // fingerprint changes with it.
  auto moved = CodeClimateIssues::from_errors(std::span(t.records).first(1), "/w");
  EXPECT_NE(moved.issues[0].fingerprint, issues.issues[0].fingerprint);
  for (const auto &i : issues.issues) EXPECT_EQ(i.fingerprint.size(), 16u);
  EXPECT_EQ(CodeClimateIssues::from_errors({}, "/w").to_json_text(), "[]");
}

TEST_F(OutputTest, Sarif) {
  auto report = errors_to_sarif(t.records, "1.2.3", "/w/proj");
  ASSERT_TRUE(report.ok()) << report.error().alternate();
  std::string text = error_internal::pretty_json(*report);
  expect_golden("report.sarif", text);
  auto parsed = nlohmann::json::parse(text);
  const auto &run = parsed["runs"][0];
  EXPECT_EQ(run["results"].size(), 6u);
  // The first record is a bad-return, yet the first rule is bad-assignment: the rules do not
  // follow the order in which the kinds appear.
  EXPECT_EQ(run["tool"]["driver"]["rules"][0]["id"], "bad-assignment");
  EXPECT_EQ(run["results"][3]["baselineState"], "unchanged");
  EXPECT_EQ(run["results"][5]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
            "nb.ipynb#2");
  // A file outside the root cannot be given as a relative reference, so it gets an absolute file
  // URL.
  EXPECT_EQ(run["results"][4]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
            "file:///elsewhere/c.py");
  EXPECT_FALSE(run["results"][1].contains("relatedLocations"));
  // An empty root is no error as long as there are no records.
  auto none = errors_to_sarif({}, "1", "");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE((*none)["runs"][0]["results"].empty());
  EXPECT_TRUE((*none)["runs"][0]["tool"]["driver"]["rules"].empty());
}

TEST_F(OutputTest, ArtifactUris) {
  // Below the root the reference is relative, with the space percent-encoded. Outside it, or
  // without a root, the result is a file URL, where "é" becomes its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(*artifact_uri("/w/proj/src/my mod.py", fs::path("/w/proj")), "src/my%20mod.py");
  EXPECT_EQ(*artifact_uri("/w/other/é.py", fs::path("/w/proj")), "file:///w/other/%C3%A9.py");
  EXPECT_EQ(*artifact_uri("/w/proj/a.py", std::nullopt), "file:///w/proj/a.py");
  // A relative reference must not read as a scheme: a ":" in its first segment is encoded,
  // in later segments and in absolute file URLs it stays.
  struct Case {
    std::string path;
    std::string uri;
  };
  const std::vector<Case> cases = {
      {"/w/proj/ab:c.py", "ab%3Ac.py"},
      {"/w/proj/C:/x.py", "C%3A/x.py"},
      {"/w/proj/a:b/c:d.py", "a%3Ab/c:d.py"},
      {"/w/proj/src/c:d.py", "src/c:d.py"},
      {"/w/other/ab:c.py", "file:///w/other/ab:c.py"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(*artifact_uri(c.path, fs::path("/w/proj")), c.uri) << c.path;
  }
  // A relative root fails the call even for an absolute file, and the message names the root
  // rather than the file.
  auto bad = artifact_uri("/w/a.py", fs::path("rel"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "cannot resolve `rel` to an absolute SARIF root");
}

TEST_F(OutputTest, Summaries) {
  std::string all;
  for (const auto &l : error_summary_lines(t.records)) all += l;
  for (const auto &l : error_count_lines(t.records, 0)) all += l;
  expect_golden("summary.txt", all);
  EXPECT_EQ(error_count_lines(t.records, 1),
            (std::vector<std::string>{"3 instances of bad-assignment\n"}));
  EXPECT_TRUE(error_count_lines({}, 0).empty());
  EXPECT_EQ(error_summary_lines({}),
            (std::vector<std::string>{"=== Error Summary ===\n", "No errors found!\n"}));
  // 31 files: 30 blocks, all kinds counted; thousands separators.
  std::deque<Error> errs;
  std::vector<CollectedDiagnostic> recs;
  for (int f = 0; f < 31; ++f) {
    Module m = testing::make_module(fmt::format("/w/f{:02}.py", f), "x\n");
    errs.push_back(Error::new_(m, testing::find(m, "x"), "h", {}, ErrorKind::BadReturn));
    // The records keep pointers to the errors. A deque leaves its elements where they are when it
    // grows at the end; a vector would move them and leave the pointers dangling.
    recs.push_back({&errs.back(), Severity::Error, BaselineStatus::NotConfigured});
  }
  // The 1234 copies and the original give /w/f00.py 1,235 errors. With one error in each of the
  // other 30 files the total is 1,265.
  for (int i = 0; i < 1234; ++i) recs.push_back(recs[0]);
  auto lines = error_summary_lines(recs);
  EXPECT_EQ(lines[2], "/w/f00.py: 1,235 errors\n");
  EXPECT_EQ(lines[3], "  bad-return: 1,235\n");
  EXPECT_EQ(lines[4], "/w/f01.py: 1 error\n");
  EXPECT_EQ(lines.back(), "bad-return: 1,265 instances\n");
  // Two opening lines, 30 blocks of two lines and two closing lines make 64. The 31st file has no
  // block, but its error is part of the total above.
  EXPECT_EQ(lines.size(), 2u + 60u + 2u);
}

TEST_F(OutputTest, FileDestinations) {
  fs::path existing = dir_ / "out.txt";
  // The old content is 100000 bytes long so that any of it left behind would show up in the
  // comparison.
  ASSERT_TRUE(torvane::write(existing, std::string(100000, 'z')).ok());
  ASSERT_TRUE(
      write_errors_to_file(OutputFormat::MinText, existing, "1", "/w/proj", t.records).ok());
  StringWriter w;
  ErrorRenderer r(w, false);
  ASSERT_TRUE(r.write_all(t.records, "/w/proj", false).ok());
  EXPECT_EQ(*read_to_string(existing, ReadLimit::Data), w.text());

  fs::path omitted = dir_ / "omit.txt";
  ASSERT_TRUE(write_errors_to_file(OutputFormat::OmitErrors, omitted, "1", "/w", t.records).ok());
  EXPECT_FALSE(fs::exists(omitted));

  // The directory "no" does not exist, so the file cannot be created and the callback that renders
  // never runs. JSON and Code Climate still add their own context, while SARIF returns the failure
  // as it came.
  fs::path missing = dir_ / "no" / "x.json";
  auto json = write_errors_to_file(OutputFormat::Json, missing, "1", "/w", t.records);
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().message(), "while writing JSON errors to `" + missing.string() + "`");
  auto cc = write_errors_to_file(OutputFormat::CodeClimate, missing, "1", "/w", t.records);
  EXPECT_EQ(cc.error().message(), "while writing CodeClimate issues to `" + missing.string() + "`");
  auto sarif = write_errors_to_file(OutputFormat::Sarif, missing, "1", "/w", t.records);
  ASSERT_FALSE(sarif.ok());
  // The file that could not be made is named, with the system's reason.
  EXPECT_EQ(sarif.error().message(), "When writing file `" + missing.string() + "`");
  EXPECT_EQ(sarif.error().root_cause(), "No such file or directory (os error 2)");

  fs::path both = dir_ / "both.txt";
  ASSERT_TRUE(
      write_errors_to_file(OutputFormat::FullTextWithGithub, both, "1", "/w/proj", t.records).ok());
  StringWriter full, gh;
  ErrorRenderer rf(full, false);
  ASSERT_TRUE(rf.write_all(t.records, "/w/proj", true).ok());
  ASSERT_TRUE(write_error_github(gh, t.records).ok());
  // The file holds no flush marker or separator between the parts, just the full text followed by
  // the command lines, uncoloured.
  EXPECT_EQ(*read_to_string(both, ReadLimit::Data), full.text() + gh.text());

  fs::path sarif_file = dir_ / "r.sarif";
  ASSERT_TRUE(
      write_errors_to_file(OutputFormat::Sarif, sarif_file, "9", "/w/proj", t.records).ok());
  std::string sarif_text = *read_to_string(sarif_file, ReadLimit::Data);
  EXPECT_EQ(sarif_text.back(), '\n');
  EXPECT_EQ(nlohmann::json::parse(sarif_text)["runs"][0]["tool"]["driver"]["version"], "9");
}

TEST_F(OutputTest, Console) {
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(write_errors_to_console(OutputFormat::Json, "1", "/w/proj", t.records).ok());
  ASSERT_TRUE(write_errors_to_console(OutputFormat::OmitErrors, "1", "/w/proj", t.records).ok());
  ASSERT_TRUE(write_errors_to_console(OutputFormat::Github, "1", "/w/proj", t.records).ok());
  std::string out = ::testing::internal::GetCapturedStdout();
  StringWriter json, gh;
  ASSERT_TRUE(LegacyErrors::write_json(json, "/w/proj", t.records).ok());
  ASSERT_TRUE(write_error_github(gh, t.records).ok());
  // The calls append to one stream in order, omit-errors adds nothing, and no newline is put after
  // the JSON document. Neither format used here is coloured, so the environment of the test run
  // does not matter.
  EXPECT_EQ(out, json.text() + gh.text());
}

TEST_F(OutputTest, FormatNames) {
  EXPECT_EQ(all_output_formats().size(), 9u);
  EXPECT_EQ(to_name(OutputFormat::FullTextWithGithub), "full-text-with-github");
  EXPECT_EQ(*output_format_from_name("sarif"), OutputFormat::Sarif);
  // Names are matched with their case, so the upper-case spelling is an error and not an alias.
  EXPECT_FALSE(output_format_from_name("SARIF").ok());
}

TEST(ColorChoiceTest, AutomaticChoiceFollowsTheEnvironment) {
  struct Case {
    const char *name;
    ColorChoice choice;
    bool terminal;
    ColorEnvironment env;
    bool colour;
  };
  // The arguments are passed by position, in the field order of ColorEnvironment; changing that
  // order would change what the cases mean. An empty pair of braces means the variable is not set,
  // which differs from set but empty.
  auto env = [](bool no_color, bool force, std::optional<std::string> clicolor,
                std::optional<std::string> term, bool ci) {
    return ColorEnvironment{no_color, force, std::move(clicolor), std::move(term), ci};
  };
  // The first two cases set the environment and the stream against the explicit choice, so they
  // pass only if that choice is taken before anything else is looked at.
  const Case cases[] = {
      {"always on a pipe", ColorChoice::Always, false, env(true, false, {}, {}, false), true},
      {"never on a terminal", ColorChoice::Never, true, env(false, true, {}, "xterm", false),
       false},
      {"terminal", ColorChoice::Auto, true, env(false, false, {}, "xterm", false), true},
      {"pipe", ColorChoice::Auto, false, env(false, false, {}, "xterm", false), false},
      {"NO_COLOR wins over force", ColorChoice::Auto, true, env(true, true, {}, "xterm", false),
       false},
      {"CLICOLOR_FORCE on a pipe", ColorChoice::Auto, false, env(false, true, {}, {}, false), true},
      {"CLICOLOR=0", ColorChoice::Auto, true, env(false, false, "0", "xterm", false), false},
      {"dumb terminal", ColorChoice::Auto, true, env(false, false, {}, "dumb", false), false},
      {"no TERM", ColorChoice::Auto, true, env(false, false, {}, {}, false), false},
      {"dumb terminal in CI", ColorChoice::Auto, true, env(false, false, {}, "dumb", true), true},
      {"dumb terminal with CLICOLOR=1", ColorChoice::Auto, true,
       env(false, false, "1", "dumb", false), true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(should_colorize_with(c.choice, c.terminal, c.env), c.colour) << c.name;
  }
}

// The path below the relative-to directory, its components joined by single separators,
// however either is spelt; the whole path when it is not below the directory.
TEST(Output, PathsBelowTheRelativeToDirectory) {
  struct Case {
    const char *path;
    const char *dir;
    const char *shown;
  };
  // Matching goes by whole components: "/w/di" is a prefix of the text "/w/dir/a.py" but not a
  // directory above it, so the path stays whole. A ".." is kept and not resolved, so "/w/../a.py"
  // counts as below "/w". A "." inside a path is ignored, but a leading one counts, so "w" and
  // "./w" are different directories.
  const Case cases[] = {
      {"/w/dir/a.py", "/w", "dir/a.py"},
      {"/w/dir/a.py", "/w/", "dir/a.py"},
      {"/w//dir/./a.py", "/w", "dir/a.py"},
      {"/w/./dir//a.py/", "/w/.", "dir/a.py"},
      {"/w/dir/", "/w", "dir"},
      {"/w/dir/.", "/w", "dir"},
      {"/w", "/w", ""},
      {"/w/", "/w", ""},
      {"/w/../a.py", "/w", "../a.py"},
      {"/w/a/..", "/w", "a/.."},
      {"/wx/a.py", "/w", "/wx/a.py"},
      {"w/a.py", "/w", "w/a.py"},
      {"./w/a.py", "./w", "a.py"},
      {"/w/a.py", "", "/w/a.py"},
      // A directory spelt plainly is matched by its text; every other spelling by components.
      {"/w/dir/a.py", "/w//", "dir/a.py"},
      {"/w/dir/a.py", "/w/dir", "a.py"},
      {"/w/dir/a.py", "/w/dir/a.py", ""},
      {"/w/dir/a.py", "/w/di", "/w/dir/a.py"},
      {"/w/dir/a.py", "/w/dir/a", "/w/dir/a.py"},
      {"/w/dir", "/w/dir/a", "/w/dir"},
      {"/w/dir/a.py", "/", "w/dir/a.py"},
      {"//w/a.py", "/", "w/a.py"},
      {"/w/a.py", "//w", "a.py"},
      {"/w/a.py", "/w/./", "a.py"},
      {"/w/./a.py", "/w/.", "a.py"},
      {"/w/x/../a.py", "/w/x/..", "a.py"},
      {"/w/x/../a.py", "/w", "x/../a.py"},
      {"/w/../a.py", "/w/..", "a.py"},
      {"w/a.py", "w", "a.py"},
      {"w/a.py", "./w", "w/a.py"},
      {"./w/a.py", "w", "./w/a.py"},
      {".", ".", ""},
      {"a.py", ".", "a.py"},
      {"/w/d\xFF/a.py", "/w/d\xFF", "a.py"},
  };
  for (const Case &c : cases) {
    // Comparing the native text is stricter than comparing paths: as paths, "dir//a.py" and
    // "dir/a.py" are equal, and a doubled separator would go unnoticed. The text version below has
    // to give the same answer for each case.
    EXPECT_EQ(strip_dir_prefix(c.path, c.dir).native(), c.shown) << c.path << " below " << c.dir;
    std::string scratch;
    EXPECT_EQ(error_internal::dir_relative_text(c.path, c.dir, scratch), c.shown)
        << c.path << " below " << c.dir;
  }
}

// An origin's text from the path text alone is the path's display, then the cell.
TEST(Output, OriginTextIsThePathDisplay) {
  // The list mixes plain names with broken UTF-8: a stray byte, a lead byte without its
  // continuation, and a sequence cut off at the end. One literal is written in two parts because
  // the "b" after \xFF would otherwise be read as another hex digit.
  const char *paths[] = {"",
                         "a.py",
                         ("dir/\xFF"
                          "b.py"),
                         "\xC3\xA9.py",
                         "\xC3.py",
                         "nb.ipynb",
                         "\xE2\x82",
                         "x\xFF\xFE"};
  for (const char *path : paths) {
    std::filesystem::path p(path);
    EXPECT_EQ(error_internal::origin_text(path, std::nullopt), path_display(p)) << path;
    EXPECT_EQ(error_internal::origin_text(path, 2), path_display(p) + "#2") << path;
    // The text made from the bare path must also match what Origin prints, so the two ways of
    // naming a cell cannot drift apart.
    EXPECT_EQ(error_internal::origin_text(path, 2), (Origin{p, 2}).to_string()) << path;
  }
}

} // namespace
} // namespace torvane::error
