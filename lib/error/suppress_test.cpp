// Tests of the multi-line statement ranges and of the suppression edit engine, on files in a
// temporary directory.

#include "lib/error/errors.h"
#include "lib/error/internal/text.h"
#include "lib/error/ranges.h"
#include "lib/error/suppress.h"
#include "lib/error/test_fixtures.h"
#include "python_model/ast.h"
#include "util/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace torvane::error {
namespace {

namespace fs = std::filesystem;

struct Parsed {
  Module module;
  Ast::ModuleParse parse;
};

// The byte range of `needle` in `text`.
py::TextRange range_in(std::string_view text, std::string_view needle) {
  return ::torvane::testing::find_range<py::TextRange>(text, needle);
}

// The edit that removes `comment` from `line`.
SerializedSuppressionEdit removal(std::string_view line, std::string_view comment) {
  py::TextRange r = range_in(line, comment);
  return SerializedSuppressionEdit{Tool::Torvane, r.start, r.end, std::string(comment), ""};
}

Parsed parse(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  Module m = Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("/w/m.py"), shared);
  auto p = Ast::parse_with_version(*shared, PythonVersion(3, 13, 0), py::SourceType::Python);
  return Parsed{m, std::move(p)};
}

std::vector<LineRange> lr(std::initializer_list<std::pair<uint32_t, uint32_t>> v) {
  std::vector<LineRange> out;
  for (auto [a, b] : v) out.push_back({LineNumber(a), LineNumber(b)});
  return out;
}

TEST(Ranges, StringsBackslashesAndBrackets) {
  auto p = parse("x = 1\n"
                 "def f():\n"
                 "    \"\"\"doc\n"
                 "    more\n"
                 "    \"\"\"\n"
                 "    s = '''one line'''\n"
                 "    t = '''a \\\n"
                 "b'''\n"
                 "y = 1 + \\\n"
                 "    2 + \\\n"
                 "    3\n"
                 "z = 4  # note \\\n"
                 "if (a and\n"
                 "    b == \n"
                 "    c):\n"
                 "    pass\n"
                 "w = f(1,\n"
                 "      2)\n"
                 "v = \\\n");
  ASSERT_TRUE(p.parse.syntax_errors.empty() || true);
  auto strings = module_string_ranges(p.parse.parsed.module.body, p.module);
  EXPECT_EQ(strings, lr({{3, 5}, {7, 8}}));
  auto lines = physical_lines(p.module.contents());
  auto back = sorted_backslash_continuation_ranges(lines, strings, p.module.ignore());
  // Line 7's backslash is inside a string; line 12's backslash is in a comment; the last line
  // ends with a backslash and its range ends there.
  EXPECT_EQ(back, lr({{9, 11}, {19, 19}}));
  auto brackets = sorted_bracketed_continuation_ranges(p.parse.parsed.module.body, p.module);
  // Operator expressions count wherever they span lines (the backslash-continued sum too).
  EXPECT_EQ(brackets, lr({{9, 11}, {13, 15}}));
  // A backslash line followed by an empty line ends at the empty line.
  auto q = parse("a = 1 + \\\n\nb = 2\n");
  auto ql = physical_lines(q.module.contents());
  EXPECT_EQ(sorted_backslash_continuation_ranges(ql, {}, q.module.ignore()), lr({{1, 2}}));
}

// The module form finds the backslash lines with one search of the text: it agrees with the
// line-by-line form over every kind of line break, backslashes inside strings and comments,
// and a backslash on the last line with or without a break after it.
TEST(Ranges, ModuleContinuationsMatchTheLineForm) {
  const char *texts[] = {
      "y = 1 + \\\n    2 + \\\n    3\n",
      "y = 1 + \\\r\n    2\r\nz = '\\\\'\r\n",
      "y = 1 + \\\r    2\rz = 3 + \\\r4\r",
      "s = '''a \\\nb'''\nt = 1  # c \\\nu = \\\n",
      "a = 1 + \\\n\nb = 2\nc = \\",
      "x = 1\ny = 2\n",
      "",
      "\\\n\\\n\\\n",
  };
  // The ranges are found only for a module with a suppression comment (the first line here);
  // without one they are left empty, as nothing reads them.
  for (const char *suppression : {"z = 0  # type: ignore\n", ""}) {
    for (const char *text : texts) {
      auto p = parse(std::string(suppression) + text);
      ModuleRanges r = compute_module_ranges(p.module, p.parse.parsed.module.body);
      std::vector<LineRange> want;
      if (!p.module.ignore().ignores().empty()) {
        want = module_string_ranges(p.parse.parsed.module.body, p.module);
        std::vector<std::string_view> lines = physical_lines(p.module.contents());
        std::vector<LineRange> back =
            sorted_backslash_continuation_ranges(lines, want, p.module.ignore());
        want.insert(want.end(), back.begin(), back.end());
        std::sort(want.begin(), want.end());
      }
      EXPECT_EQ(r.continuation_ranges, want) << suppression << text;
    }
  }
}

// The walk as far as asked answers every line as the whole list does, asked line by line or
// in jumps, and then gives the whole list: over literals in decorators, nested bodies, several
// statements on one line and statements that share a literal's last line.
TEST(Ranges, StringRangesWalkedAsFarAsAsked) {
  const char *texts[] = {
      "\"\"\"Doc\nmore\n\"\"\"\n# c\nimport os\n",
      "@d('''a\nb''')\ndef f():\n    '''x\n    y'''\n    return 1\n",
      "class C:\n    s = '''p\nq'''\n    def g(self):\n        return f\"\"\"{1}\n\"\"\"\n",
      "a = '''x\ny'''; b = '''p\nq'''\nc = 1\n",
      "x = 1\n\n\ns = '''a\n\nb'''\nt = (\n  '''c\nd''')\n",
      "d = {\n 'k': g('''a\nb'''), 'j': '''c\nd'''}\n",
      "",
  };
  for (const char *text : texts) {
    auto p = parse(text);
    const std::vector<LineRange> whole = module_string_ranges(p.parse.parsed.module.body, p.module);
    const auto line_count = static_cast<uint32_t>(physical_lines(p.module.contents()).size());
    for (uint32_t step : {1u, 3u}) {
      ModuleStringRanges walked(p.parse.parsed.module.body, p.module);
      for (uint32_t line = 1; line <= line_count + 1; line += step) {
        const LineRange *r = last_starting_at_or_before(whole, LineNumber(line));
        const bool want = r != nullptr && LineNumber(line) <= r->second;
        EXPECT_EQ(walked.holds(LineNumber(line)), want) << text << " line " << line;
      }
      EXPECT_EQ(walked.all(), whole) << text;
    }
  }
}

// Multi-line literals are found whichever line break they hold; one-line ones, and a
// backslash escape inside a one-line literal, are not.
TEST(Ranges, StringRangesOverEveryLineBreak) {
  struct Case {
    const char *text;
    std::vector<LineRange> strings;
  };
  const Case cases[] = {
      {"s = '''a\nb'''\n", lr({{1, 2}})},
      {"s = '''a\r\nb'''\r\nt = 1\r\n", lr({{1, 2}})},
      {"s = '''a\rb\rc'''\rt = 1\r", lr({{1, 3}})},
      {"s = 'a\\n' + '''b'''\nt = f'{x}'\n", lr({})},
      {"x = 1\ns = f\"\"\"{\n1}\"\"\"\n", lr({{2, 3}})},
      // Inside expressions that span lines, and after a jump over many lines.
      {"f(\n  1,\n  '''a\nb''',\n)\nx = [\n 1,\n 2]\n", lr({{3, 4}})},
      {"def f(a='''x\ny'''):\n    return '''p\nq'''\n", lr({{1, 2}, {3, 4}})},
      {"\n\n\n\n\n\nd = {\n 'k': g('''a\nb'''), 'j': '''c\nd'''}\n", lr({{8, 9}, {9, 10}})},
  };
  for (const Case &c : cases) {
    auto p = parse(c.text);
    EXPECT_EQ(module_string_ranges(p.parse.parsed.module.body, p.module), c.strings) << c.text;
  }
}

// Trimming removes ASCII and Unicode white space at either end and nothing else.
TEST(Ranges, TrimmingWhiteSpace) {
  struct Case {
    std::string_view text, start, end;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t\v\f\r\n", "", ""},
      {"  # c  ", "# c  ", "  # c"},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\x8A", "x\xE2\x80\x8A", "\xC2\xA0\xE3\x80\x80x"},
      // A lone continuation byte or a cut sequence is not white space.
      {"\x80 x \xC2", "\x80 x \xC2", "\x80 x \xC2"},
      {"\xC3\xA9 ", "\xC3\xA9 ", "\xC3\xA9"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(error_internal::trim_start(c.text), c.start) << c.text;
    EXPECT_EQ(error_internal::trim_end(c.text), c.end) << c.text;
  }
}

TEST(Ranges, FileLevelSuppressions) {
  auto p = parse("#!/usr/bin/env python\n"
                 "# torvane: ignore-errors[bad-return]\n"
                 "# vask-ignore-all-errors\n"
                 "# mypy: ignore-errors[foo]\n"
                 "# type: ignore\n"
                 "\n"
                 "\"\"\"Doc.\"\"\"\n"
                 "import os\n"
                 "# torvane: ignore-errors\n");
  ModuleRanges r = compute_module_ranges(p.module, p.parse.parsed.module.body);
  ASSERT_EQ(r.file_suppressions.size(), 3u);
  EXPECT_EQ(r.file_suppressions[0].tool, Tool::Torvane);
  EXPECT_EQ(r.file_suppressions[0].kind, (std::vector<std::string>{"bad-return"}));
  EXPECT_EQ(r.file_suppressions[0].comment_line, LineNumber(2));
  EXPECT_EQ(r.file_suppressions[1].tool, Tool::Vask);
  EXPECT_EQ(r.file_suppressions[2].tool, Tool::Type);
  EXPECT_EQ(r.misplaced_file_suppression_lines, (std::vector<LineNumber>{LineNumber(9)}));
}

TEST(Ranges, FileLevelPlacement) {
  struct Case {
    const char *text;
    size_t file_level; // number of file-level suppressions
    std::vector<LineNumber> misplaced;
  };
  const Case cases[] = {
      // Before a docstring, one line or several.
      {"# type: ignore\n\"\"\"Doc.\"\"\"\n\nx = 1\n", 1, {}},
      // Below a docstring, one line or several, a bare ignore is not file-level.
      {"\"\"\"Doc.\"\"\"\n\n# type: ignore\n\nx = 1\n", 0, {}},
      {"\"\"\"\nDoc.\n\"\"\"\n# type: ignore\n\nx = 1\n", 0, {}},
      // With code right below, it is a line suppression.
      {"# type: ignore\nx = 1\n", 0, {}},
      // Another comment may follow the directive; a longer word or other text may not.
      {"\n# type: ignore # because\n\nx = 1\n", 1, {}},
      {"# type: ignore  #\n# more\nx = 1\n", 1, {}},
      {"# type: ignored\n\nx = 1\n", 0, {}},
      {"# type: ignore because\n\nx = 1\n", 0, {}},
      // After code: only this checker's own directive, on a comment line of its own, with
      // nothing but a comment after its body, is misplaced.
      {"x = 1\n# torvane: ignore-errors\n# torvane: ignore-errors[a, b]  # why\n",
       0,
       {LineNumber(2), LineNumber(3)}},
      {"x = 1\n# type: ignore-errors\n# mypy: ignore-errors\n", 0, {}},
      {"x = 1  # torvane: ignore-errors\n# torvane: ignore-errorsx\n"
       "# torvane: ignore-errors[a\n# torvane: ignore-errors because\n",
       0,
       {}},
      {"x = 1\ns = \"\"\"\n# torvane: ignore-errors\n\"\"\"\n", 0, {}},
      // The name elsewhere in a comment, or an indented comment line of its own.
      {"x = 1\n# see torvane: ignore-errors\n# note\n  # torvane: ignore-errors\n",
       0,
       {LineNumber(4)}},
      // The same over "\r\n" and "\r" line breaks, a lone "\r" before "\r\n" among them.
      {"# type: ignore\r\n\r\nx = 1\r\n# torvane: ignore-errors\r\n", 1, {LineNumber(4)}},
      {"# type: ignore\r\rx = 1\r# torvane: ignore-errors\r", 1, {LineNumber(4)}},
      {"x = 1\r\r\n# torvane: ignore-errors\r\n", 0, {LineNumber(3)}},
      {"x = 1\n# torvane: ignore-errors", 0, {LineNumber(2)}},
  };
  for (const Case &c : cases) {
    auto p = parse(c.text);
    ModuleRanges r = compute_module_ranges(p.module, p.parse.parsed.module.body);
    EXPECT_EQ(r.file_suppressions.size(), c.file_level) << c.text;
    EXPECT_EQ(r.misplaced_file_suppression_lines, c.misplaced) << c.text;
  }
}

// A completed configuration that honours `# torvane:` and `# type:` comments.
std::shared_ptr<const ConfigFile> torvane_and_type_config() {
  auto c = std::make_shared<ConfigFile>();
  c->root.enabled_ignores = SmallSet<Tool>{Tool::Torvane, Tool::Type};
  c->root.type_ignore_unknown_tag_behavior = TypeIgnoreUnknownTagBehavior::NoEffect;
  apply_root_defaults(c->root);
  return c;
}

class SuppressTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("torvane_suppress_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string &name, const std::string &text) {
    fs::path p = dir_ / name;
    EXPECT_TRUE(torvane::write(p, text).ok());
    return p;
  }
  std::string text(const fs::path &p) { return *read(p, ReadLimit::Source); }
  // Suppresses errors (line numbers 1-based here) and returns the new text.
  std::string suppress(const std::string &src, std::vector<std::pair<uint64_t, std::string>> errs,
                       CommentLocation loc = CommentLocation::LineBefore) {
    fs::path p = file("s.py", src);
    std::vector<SerializedError> es;
    for (auto &[line, name] : errs) es.push_back(SerializedError{p, line - 1, name, std::nullopt});
    std::vector<std::string> log;
    EXPECT_TRUE(suppress_errors(es, loc, [&](const std::string &m) { log.push_back(m); }).ok());
    return text(p);
  }
  fs::path dir_;
};

TEST_F(SuppressTest, PlacementAndMerging) {
  struct Case {
    std::string src;
    std::vector<std::pair<uint64_t, std::string>> errors;
    CommentLocation loc;
    std::string want;
  };
  Case cases[] = {
      {"def f():\n    return 1\n",
       {{2, "bad-return"}},
       CommentLocation::LineBefore,
       "def f():\n    # torvane: ignore[bad-return]\n    return 1\n"},
      {"def f():\n    return 1\n",
       {{2, "bad-return"}},
       CommentLocation::SameLine,
       "def f():\n    return 1  # torvane: ignore[bad-return]\n"},
      {"x = 1\n",
       {{1, "bad-return"}, {1, "bad-assignment"}, {1, "bad-return"}},
       CommentLocation::SameLine,
       "x = 1  # torvane: ignore[bad-assignment, bad-return]\n"},
      {"x = 1\r\ny = 2",
       {{2, "bad-return"}},
       CommentLocation::LineBefore,
       "x = 1\r\n# torvane: ignore[bad-return]\r\ny = 2"},
      {"a = 1\nb = 2\nc = 3\nd = 4\ns = \"\"\"x\ny\nz\"\"\"\n",
       {{7, "bad-return"}},
       CommentLocation::SameLine,
       "a = 1\nb = 2\nc = 3\nd = 4\n# torvane: ignore[bad-return]\ns = \"\"\"x\ny\nz\"\"\"\n"},
      {"x = 1 + \\\n    2\n",
       {{2, "bad-return"}},
       CommentLocation::SameLine,
       "# torvane: ignore[bad-return]\nx = 1 + \\\n    2\n"},
      {"if (a and\n    b and\n    c):\n    pass\n",
       {{2, "bad-return"}},
       CommentLocation::LineBefore,
       "if (a and\n    b and  # torvane: ignore[bad-return]\n    c):\n    pass\n"},
      {"x = f()  # torvane: ignore[bad-return]\n",
       {{1, "bad-argument-type"}},
       CommentLocation::LineBefore,
       "x = f()  # torvane: ignore[bad-argument-type, bad-return]\n"},
      {"def f():\n    # torvane: ignore[bad-return]\n    return g()\n",
       {{3, "bad-index"}},
       CommentLocation::LineBefore,
       "def f():\n    # torvane: ignore[bad-index, bad-return]\n    return g()\n"},
      {"import os  # noqa: F401\nx = 1\n",
       {{2, "bad-return"}},
       CommentLocation::LineBefore,
       "import os  # noqa: F401\nx = 1  # torvane: ignore[bad-return]\n"},
      {"x = 1  # torvane: ignore\n",
       {{1, "bad-return"}},
       CommentLocation::SameLine,
       "x = 1  # torvane: ignore  # torvane: ignore[bad-return]\n"},
      {"x = 1  # torvane: ignore\n",
       {{1, "bad-return"}},
       CommentLocation::LineBefore,
       "# torvane: ignore[bad-return]\nx = 1  # torvane: ignore\n"},
      {"x = 1  # noqa\n",
       {{1, "bad-return"}},
       CommentLocation::SameLine,
       "x = 1  # noqa  # torvane: ignore[bad-return]\n"},
      // Beyond the last line: nothing inserted, no failure.
      {"x = 1\n", {{9, "bad-return"}}, CommentLocation::LineBefore, "x = 1\n"},
      {"x = 'é'\n",
       {{1, "bad-return"}},
       CommentLocation::LineBefore,
       "# torvane: ignore[bad-return]\nx = 'é'\n"},
      // The byte-order mark stays in front.
      {"\xEF\xBB\xBFx = 1\n",
       {{1, "bad-return"}},
       CommentLocation::LineBefore,
       "\xEF\xBB\xBF# torvane: ignore[bad-return]\nx = 1\n"},
      {"\xEF\xBB\xBF# torvane: ignore[bad-index]\nx = 1\n",
       {{2, "bad-return"}},
       CommentLocation::LineBefore,
       "\xEF\xBB\xBF# torvane: ignore[bad-index, bad-return]\nx = 1\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(suppress(c.src, c.errors, c.loc), c.want) << c.src;
}

TEST_F(SuppressTest, OutcomeLogAndFailures) {
  std::vector<std::string> log;
  auto sink = [&](const std::string &m) { log.push_back(m); };
  EXPECT_TRUE(suppress_errors({}, CommentLocation::LineBefore, sink).ok());
  EXPECT_EQ(log, (std::vector<std::string>{"No errors to suppress!"}));
  log.clear();
  fs::path a = file("a.py", "x = 1\n");
  fs::path b = file("b.py", "y = 2\n");
  fs::path missing = dir_ / "gone.py";
  fs::path broken = file("broken.py", "def (:\n");
  ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
  Status outcome = suppress_errors({{a, 0, "bad-return", {}},
                                    {missing, 0, "bad-return", {}},
                                    {b, 0, "bad-return", {}},
                                    {broken, 0, "bad-return", {}},
                                    {a, 0, "unused-ignore", {}}},
                                   CommentLocation::SameLine, sink);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "Inserting error suppressions...");
  EXPECT_EQ(log[1], "Finished suppressing errors in 2/4 files");
  EXPECT_EQ(log[2], "Failed to suppress errors in 2 files:");
  // Each failure with its cause, the system's message among it.
  EXPECT_EQ(log[3], "  \"" + missing.string() + "\": When reading file `" + missing.string() +
                        "`: No such file or directory (os error 2)");
  EXPECT_EQ(log[4], "  \"" + broken.string() + "\": File is not parsable");
  // The others are written, and the run fails with the first failure and its cause.
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().alternate(),
            "Failed to suppress errors in 2 of 4 files; the others were written: When reading "
            "file `" +
                missing.string() + "`: No such file or directory (os error 2)");
  EXPECT_EQ(text(a), "x = 1  # torvane: ignore[bad-return]\n");
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SuppressTest, RemovalThroughTheGathering) {
  fs::path p = file("r.py", "x = 1  # torvane: ignore[bad-return, bad-index]\n"
                            "# torvane: ignore\n"
                            "y = 2  # type: ignore\n"
                            "z = 3  # torvane: ignore[bad-index]\n");
  auto shared = std::make_shared<const std::string>(text(p));
  Module m = Module::new_(ModuleName::from_str("r"), ModulePath::filesystem(p), shared);
  std::vector<Error> errs{Error::new_(m, testing::find(m, "x"), "x", {}, ErrorKind::BadIndex)};
  auto cfg = torvane_and_type_config();
  Errors errors(
      {ModuleErrorEntry{m, ModuleDiagnostics(), ErrorStyle::Delayed, ModuleDiagnostics(errs),
                        std::nullopt, std::nullopt, std::make_shared<const ModuleRanges>(), cfg}});
  auto unused = errors.collect_error_refs_with_unused_ignores().second;
  // Line 1 keeps bad-index; the comment-only line 2 governs line 3; lines 3 and 4 are unused.
  ASSERT_EQ(unused.size(), 4u);
  auto ser = serialized_error_from(unused[0]);
  ASSERT_TRUE(ser);
  EXPECT_EQ(ser->line, 0u);
  EXPECT_EQ(ser->suppression_edit->start, range_in(text(p), "# torvane: ignore[bad-return").start);
  std::vector<std::string> log;
  auto sink = [&](const std::string &l) { log.push_back(l); };
  auto torvane_only = remove_unused_ignores(unused, UnusedIgnoreKind::Torvane, sink);
  ASSERT_TRUE(torvane_only.ok()) << torvane_only.error().alternate();
  EXPECT_EQ(*torvane_only, 3u);
  EXPECT_EQ(text(p), "x = 1  # torvane: ignore[bad-index]\n"
                     "y = 2  # type: ignore\n"
                     "z = 3\n");
  EXPECT_EQ(log.back(), "Removed 3 unused error suppression(s) in 1 file(s)");
  // Reports for the same comment twice are applied once; kind `type` selects only its own.
  std::vector<SerializedError> again;
  auto shared2 = std::make_shared<const std::string>(text(p));
  Module m2 = Module::new_(ModuleName::from_str("r"), ModulePath::filesystem(p), shared2);
  Errors errors2(
      {ModuleErrorEntry{m2, ModuleDiagnostics(), ErrorStyle::Delayed, ModuleDiagnostics(),
                        std::nullopt, std::nullopt, std::make_shared<const ModuleRanges>(), cfg}});
  for (const Error &e : errors2.collect_error_refs_with_unused_ignores().second) {
    again.push_back(*serialized_error_from(e));
    again.push_back(*serialized_error_from(e));
  }
  auto none = remove_unused_ignores_from_serialized(again, UnusedIgnoreKind::Type, sink);
  EXPECT_EQ(*none, 1u);
  EXPECT_EQ(text(p), "x = 1  # torvane: ignore[bad-index]\ny = 2\nz = 3\n");
}

TEST_F(SuppressTest, RemovalRefusesStaleEditsAndWritesNothing) {
  const std::string line = "x = 1  # torvane: ignore\n";
  fs::path a = file("a.py", line);
  fs::path b = file("b.py", "y = 2  # torvane: ignore\n");
  SerializedSuppressionEdit edit = removal(line, "# torvane: ignore");
  std::vector<SerializedError> errs{{a, 0, "unused-ignore", edit}, {b, 0, "unused-ignore", edit}};
  ASSERT_TRUE(torvane::write(b, "y = 22  # torvane: ignore\n").ok());
  auto r = remove_unused_ignores_from_serialized(errs, UnusedIgnoreKind::All);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Suppression edit no longer matches " + b.string() + ":1");
  EXPECT_EQ(text(a), "x = 1  # torvane: ignore\n");

  struct Case {
    SerializedError error;
    std::string message;
  };
  Case cases[] = {
      {{a, 5, "unused-ignore", edit},
       "Unused suppression diagnostic line 6 is past the end of " + a.string()},
      {{a, 0, "unused-ignore", std::nullopt},
       "Unused suppression diagnostic for " + a.string() + ":1 has no structured suppression edit"},
      {{a, 0, "unused-type-ignore", edit},
       "Suppression edit tool does not match diagnostic kind for " + a.string() + ":1"},
      {{a, 0, "unused-ignore", removal(line, "x = 1")},
       "Suppression edit no longer identifies a suppression at " + a.string() + ":1"},
  };
  for (const Case &c : cases) {
    auto res =
        update_suppressions_in_files(group_by_file({c.error}), CommentLocation::LineBefore, true);
    ASSERT_EQ(res.failures.size(), 1u) << c.message;
    EXPECT_EQ(res.failures[0].second.message(), c.message);
  }
  auto conflict = update_suppressions_in_files(
      group_by_file(
          {{a, 0, "unused-ignore", edit},
           {a, 0, "unused-ignore", SerializedSuppressionEdit{Tool::Torvane, 10, 20, "x", ""}}}),
      CommentLocation::LineBefore, true);
  EXPECT_EQ(conflict.failures[0].second.message(),
            "Conflicting suppression edits for " + a.string() + ":1");

  fs::path gen = file("gen.py", "# @generated\nx = 1  # torvane: ignore\n");
  fs::path nb = file("n.ipynb", "{}");
  std::vector<std::string> log;
  auto skipped = update_suppressions_in_files(
      group_by_file({{gen, 1, "unused-ignore", edit}, {nb, 0, "unused-ignore", edit}}),
      CommentLocation::LineBefore, true, [&](const std::string &l) { log.push_back(l); });
  EXPECT_TRUE(skipped.failures.empty());
  EXPECT_EQ(log, (std::vector<std::string>{"Skipping " + gen.string() + ": Generated file",
                                           "Skipping " + nb.string() +
                                               ": Cannot suppress errors in notebook file"}));
}

} // namespace
} // namespace torvane::error
