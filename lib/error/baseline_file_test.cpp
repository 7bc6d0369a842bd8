// Tests of the baseline file: reading, keys, index and atomic writing.

#include "lib/error/baseline_file.h"

#include "util/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace torvane {
namespace {

namespace fs = std::filesystem;

// Gives the whole error as one line, the outer message and its causes joined by ": ", so a test
// can compare or print the full story where `message()` gives the outermost part alone.
std::string chain(const Error &e) { return e.alternate(); }

// The first row carries members that `BaselineError` lacks, such as `line` and `stop_column`, and
// they are skipped rather than refused. An explicit null reads like a missing optional member. The
// kind name is not looked up at this stage, so `no-such-kind` is accepted.
TEST(BaselineFile, ReadsRowsAndIgnoresUnknownMembers) {
  auto file = BaselineErrors::from_json_text(R"({"errors": [
    {"line": 3, "column": 5, "stop_line": 3, "stop_column": 9, "path": "src/a.py",
     "code": -2, "name": "bad-return", "description": "x\n  y", "concise_description": "x",
     "severity": "error", "cell": 2},
    {"path": "b.py", "name": "no-such-kind", "column": null, "severity": null}
  ], "min_severity": null})");
  ASSERT_TRUE(file.ok()) << chain(file.error());
  EXPECT_FALSE(file->min_severity);
  ASSERT_EQ(file->errors.size(), 2u);
  // The braces fill `BaselineError` in field order: column, path, name, concise description,
  // severity, cell. Reordering the fields of the struct changes what these literals mean.
  EXPECT_EQ(file->errors[0], (BaselineError{5, "src/a.py", "bad-return", "x", Severity::Error, 2}));
  EXPECT_EQ(file->errors[1], (BaselineError{std::nullopt, "b.py", "no-such-kind", std::nullopt,
                                            std::nullopt, std::nullopt}));
}

// A severity may also be an object with the variant name as its one member and null as the value,
// so `{"warn": null}` reads the same as `"warn"`.
TEST(BaselineFile, SeveritiesReadInTaggedForm) {
  auto file = BaselineErrors::from_json_text(
      R"({"errors": [{"path": "a.py", "name": "bad-return", "severity": {"warn": null}}],
          "min_severity": {"error": null}})");
  ASSERT_TRUE(file.ok()) << chain(file.error());
  EXPECT_EQ(file->min_severity, Severity::Error);
  ASSERT_EQ(file->errors.size(), 1u);
  EXPECT_EQ(file->errors[0].severity, Severity::Warn);
  // The tagged form is strict. Two tags at once, a value other than null and a name in the wrong
  // case each make the whole document fail.
  for (const char *text : {
           R"({"errors": [{"path": "a", "name": "x", "severity": {"warn": null, "error": null}}]})",
           R"({"errors": [{"path": "a", "name": "x", "severity": {"warn": 1}}]})",
           R"({"errors": [{"path": "a", "name": "x", "severity": {"Warn": null}}]})",
       }) {
    EXPECT_FALSE(BaselineErrors::from_json_text(text).ok()) << text;
  }
}

// Positions count from one. In `{"errors": [{"name": "x"}]}` the row closes at column 25, where
// its missing `path` is noticed. A duplicate is reported at the end of the second key (column 32
// for `path`), before its value is read. The `[3 ]` case pins that white space after the token
// does not move the position.
TEST(BaselineFile, ReadFailures) {
  struct Case {
    const char *text;
    const char *message;
  };
  Case cases[] = {
      // Each failure names where the reader stands after the offending token.
      {"{}", "missing field `errors` at line 1 column 2"},
      {R"({"errors": [{"name": "x"}]})", "missing field `path` at line 1 column 25"},
      {R"({"errors": [{"path": "a", "path": "b", "name": "x"}]})",
       "duplicate field `path` at line 1 column 32"},
      {R"({"errors": [], "errors": []})", "duplicate field `errors` at line 1 column 23"},
      {R"([])", "invalid type: sequence, expected struct BaselineErrors at line 1 column 2"},
      {R"({"errors": [3]})",
       "invalid type: integer `3`, expected struct BaselineError at line 1 column 13"},
      {R"({"errors": [3 ]})",
       "invalid type: integer `3`, expected struct BaselineError at line 1 column 13"},
      {R"({"errors": [{"path": "a", "name": "x", "column": "7"}]})",
       "invalid type: string \"7\", expected u64 at line 1 column 52"},
      {R"({"errors": [], "min_severity": "fatal"})",
       "unknown variant `fatal`, expected one of `ignore`, `hint`, `info`, `warn`, `error` at "
       "line 1 column 38"},
      // Lines and columns of a pretty file; a repeated row's value is the later one.
      {"{\n  \"errors\": [\n    {\"path\": \"a\", \"name\": \"x\"},\n    {\"path\": \"a\",\n"
       "     \"name\": 12}\n  ]\n}",
       "invalid type: integer `12`, expected a string at line 5 column 15"},
      {"{\"errors\": [{\"path\": \"a\", \"name\": \"x\", \"cell\": 1.5}]}",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 50"},
  };
  for (const auto &c : cases) {
    auto r = BaselineErrors::from_json_text(c.text);
    // ASSERT rather than EXPECT: it leaves the test here, so `error()` below is not called on a
    // result that succeeded.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
  // Broken JSON is reported in another wording than a member of the wrong shape, with a comma
  // between line and column, so the test looks for the position alone. The stray `}` stands at
  // column 13.
  auto bad = BaselineErrors::from_json_text("{\"errors\": [}");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("line 1, column 13"), std::string::npos)
      << bad.error().message();
}

// Checks the two layers of a processor failure: the outer message tells the user how to regenerate
// the file, and the first cause says what is wrong with it. Both processor types are covered, as
// each has its own `from_json`.
TEST(BaselineFile, ProcessorWrapsFailures) {
  auto r = BaselineProcessor::from_json("{}", "/w", BaselineMatchingMode::Column);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(chain(r.error()), "baseline file is invalid; rerun with `--update-baseline` to "
                              "regenerate it: missing field `errors` at line 1 column 2");
  // The single row has neither `column` nor `concise_description`, so the same text fails in the
  // column-ordered mode and in the description mode, each naming the detail it needs. Rows are
  // numbered from one in the message, so the row at index 0 is "entry 1".
  std::string no_column = R"({"errors": [{"path": "a.py", "name": "bad-return"}]})";
  auto c =
      TrackedBaselineProcessor::from_json(no_column, "/w", BaselineMatchingMode::ColumnOrdered);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().causes()[0],
            "baseline entry 1 (path `a.py`, error kind `bad-return`) is missing field `column`, "
            "required by `baseline-matching-mode = \"column-ordered\"`");
  auto d = BaselineProcessor::from_json(no_column, "/w", BaselineMatchingMode::ConciseDescription);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().causes()[0],
            "baseline entry 1 (path `a.py`, error kind `bad-return`) is missing field "
            "`concise_description`, required by `baseline-matching-mode = "
            "\"concise-description\"`");
}

// None of these paths has to exist, because they are resolved as text: `..` removes `proj` from
// `/work/proj`, and an absolute path ignores the base.
TEST(BaselineFile, KeysAndIndex) {
  EXPECT_EQ(normalize_baseline_path("src/a.py", "/work/proj"), "/work/proj/src/a.py");
  EXPECT_EQ(normalize_baseline_path("../lib/b.py", "/work/proj"), "/work/lib/b.py");
  EXPECT_EQ(normalize_baseline_path("/abs/c.py", "/work/proj"), "/abs/c.py");
  EXPECT_EQ(normalize_baseline_path("src\\a.py", "/work/proj"), "/work/proj/src/a.py");

  // Rows 0 and 1 are equal on purpose, to show how the two kinds of lookup treat a duplicate.
  std::string text = R"({"min_severity": "warn", "errors": [
    {"column": 1, "path": "a.py", "name": "bad-return"},
    {"column": 1, "path": "a.py", "name": "bad-return"},
    {"column": 2, "path": "b.py", "name": "bad-return"}]})";
  auto set = BaselineProcessor::from_json(text, "/w", BaselineMatchingMode::Column);
  ASSERT_TRUE(set.ok());
  // The set folds the two equal rows into one key, leaving 2 of 3. `std::get` throws if the mode
  // had built the other alternative, so the choice of lookup is checked too.
  EXPECT_EQ(std::get<BaselineIndex::Set>(set->index.lookup).size(), 2u);
  auto ordered =
      TrackedBaselineProcessor::from_json(text, "/w", BaselineMatchingMode::ColumnOrdered);
  ASSERT_TRUE(ordered.ok());
  const auto &by_path = std::get<BaselineIndex::ByPath>(ordered->index.lookup);
  // Column-ordered mode must keep duplicates, since there the number of rows counts. The values
  // are row positions in file order, and the map key is the normalized path, not `a.py` as written
  // in the row.
  EXPECT_EQ(by_path.rows.at("/w/a.py"), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(by_path.min_severity, Severity::Warn);
  EXPECT_EQ(ordered->rows.size(), 3u);
}

// Gives each test its own directory, named by process id and test name, so that test processes
// running side by side do not share files. It is removed before use as well as after, because a
// crashed run with the same process id may have left one behind.
class BaselineWrite : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("torvane_baseline_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Counts what lies directly in the directory. With one baseline file in place, a count above 1
  // means that a temporary file or a new directory was left there.
  size_t entries() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(BaselineWrite, ExactTextAndPermissions) {
  BaselineErrors empty;
  // An absent `min_severity` is left out, but `errors` is written even when empty, since the
  // reader refuses a document without it.
  EXPECT_EQ(empty.to_json_text(), "{\n  \"errors\": []\n}");
  BaselineErrors file{
      Severity::Error,
      {BaselineError{5, "src/é.py", "bad-return", "say \"hi\"\t\x01", Severity::Warn, 3},
       BaselineError{1, "a.py", "bad-call", std::nullopt, std::nullopt, std::nullopt}}};
  std::string want = "{\n"
                     "  \"min_severity\": \"error\",\n"
                     "  \"errors\": [\n"
                     "    {\n"
                     "      \"column\": 5,\n"
                     "      \"path\": \"src/é.py\",\n"
                     "      \"name\": \"bad-return\",\n"
                     "      \"concise_description\": \"say \\\"hi\\\"\\t\\u0001\",\n"
                     "      \"severity\": \"warn\",\n"
                     "      \"cell\": 3\n"
                     "    },\n"
                     "    {\n"
                     "      \"column\": 1,\n"
                     "      \"path\": \"a.py\",\n"
                     "      \"name\": \"bad-call\"\n"
                     "    }\n"
                     "  ]\n"
                     "}";
  EXPECT_EQ(file.to_json_text(), want);
  auto back = BaselineErrors::from_json_text(want);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, file);

  fs::path path = dir_ / "baseline.json";
  ASSERT_TRUE(write(path, "old").ok());
  // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a
  // replacement that did not copy the old bits would show up in the check below.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  auto r = write_baseline_file(path, file);
  ASSERT_TRUE(r.ok()) << chain(r.error());
  // The value tells whether the write was abandoned, so false means that the file was replaced.
  EXPECT_FALSE(*r);
  EXPECT_EQ(*read_to_string(path, ReadLimit::Data), want);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(BaselineWrite, AbandonsWhenChangedAndFailsCleanly) {
  fs::path path = dir_ / "b.json";
  ASSERT_TRUE(write(path, "someone else's").ok());
  // The file does not hold the expected text, so the call succeeds with true and leaves the
  // content as it was. Callers must look at the value as well as at `ok()`.
  auto r = write_baseline_file(path, BaselineErrors{}, std::string_view("what we read"));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  EXPECT_EQ(*read_to_string(path, ReadLimit::Data), "someone else's");
  EXPECT_EQ(entries(), 1u);

  auto same = write_baseline_file(path, BaselineErrors{}, std::string_view("someone else's"));
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(*same);
  EXPECT_EQ(*read_to_string(path, ReadLimit::Data), "{\n  \"errors\": []\n}");

  // The parent directories do not exist and are not created: `no` would appear in `dir_` and raise
  // the count to 2.
  fs::path missing = dir_ / "no" / "such" / "b.json";
  auto f = write_baseline_file(missing, BaselineErrors{});
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().message(), "while writing baseline to `" + missing.string() + "`");
  EXPECT_EQ(entries(), 1u);
}

} // namespace
} // namespace torvane
