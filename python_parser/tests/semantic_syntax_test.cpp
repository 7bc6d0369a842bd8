// The semantic syntax checker over the case table in testdata/semantic_syntax_cases.txt
// (tests/semantic_syntax_cpython.py checks CPython's verdict on the same cases), plus the
// checker's own state: the future-import flags and moving a checker mid-module.

#include "python_parser/semantic_syntax.h"
#include "python_parser/tests/semantic_test_context.h"
#include "python_parser/tests/test_util.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace torvane::py {
namespace {

using testing::SemanticTestContext;

// One entry of the table. ranges[i] belongs to messages[i], and the offsets count bytes of source
// with the marks already taken out.
struct Case {
  std::string title;
  std::string source; // marks removed
  std::vector<TextRange> ranges;
  std::vector<std::string> messages;
  int line = 0; // line of the `###` header in the table
};

// Without the environment variable the path starts at the current directory. If the file can't be
// opened, the expectation reports the path and the result is an empty string, which then fails the
// case count in CaseTable.
std::string read_table() {
  const char *root = std::getenv("TORVANE_SOURCE_DIR");
  std::string path =
      std::string(root ? root : ".") + "/python_parser/testdata/semantic_syntax_cases.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits the table into cases by line prefix: "### " starts a case, "E: " adds an expected
// message, "C: " and "!" lines are skipped, and everything else is source. For example, the line
// def f(a, «a»): pass becomes def f(a, a): pass with the range 9 to 10.
std::vector<Case> parse_table(const std::string &table) {
  // A mark takes more than one byte in UTF-8, so it is matched and skipped as a string, not as a
  // char.
  static const std::string kOpen = "«", kClose = "»";
  std::vector<Case> cases;
  std::istringstream in(table);
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test that
    // does not search the rest.
    if (line.rfind("### ", 0) == 0) {
      cases.push_back(Case{line.substr(4), {}, {}, {}, line_no});
      continue;
    }
    // Text before the first header belongs to no case and is dropped.
    if (cases.empty()) continue;
    Case &c = cases.back();
    if (line.rfind("E: ", 0) == 0) {
      c.messages.push_back(line.substr(3));
      continue;
    }
    if (line.rfind("C: ", 0) == 0 || line.rfind("!", 0) == 0) continue;
    size_t pos = 0;
    while (pos < line.size()) {
      if (line.compare(pos, kOpen.size(), kOpen) == 0) {
        // The offset is the length of the source copied so far, so earlier marks do not shift it.
        // The range starts empty and gets its end from the closing mark.
        c.ranges.push_back(TextRange::empty_at(static_cast<TextSize>(c.source.size())));
        pos += kOpen.size();
      } else if (line.compare(pos, kClose.size(), kClose) == 0) {
        // The end goes to the range opened last, so a closing mark needs an opening one before it
        // in the case, and marks can't be nested.
        c.ranges.back().end = static_cast<TextSize>(c.source.size());
        pos += kClose.size();
      } else {
        c.source += line[pos++];
      }
    }
    // getline removes the newline, so it is put back to keep the offsets of later lines right.
    c.source += '\n';
  }
  // Trailing blank lines separate cases; they are not part of them.
  for (Case &c : cases) {
    while (c.source.size() >= 2 && c.source.ends_with("\n\n")) c.source.pop_back();
  }
  return cases;
}

// Serves sources that must parse without syntax errors; a test on broken input has to run the
// checker itself. The errors come back in source order, whatever order the checker reported them
// in.
std::vector<SemanticSyntaxError> check(std::string_view source) {
  Parsed p = parse_module(source);
  EXPECT_TRUE(p.syntax_errors.empty()) << source << testing::errors_of(p);
  SemanticTestContext ctx;
  ctx.run(p.module);
  // The sort is stable, so errors that start at the same offset keep the order in which they were
  // reported.
  std::stable_sort(ctx.errors.begin(), ctx.errors.end(),
                   [](const SemanticSyntaxError &a, const SemanticSyntaxError &b) {
                     return a.range.start < b.range.start;
                   });
  // errors is a member of ctx, not a local variable, so a plain return would copy it.
  return std::move(ctx.errors);
}

TEST(SemanticSyntaxTest, CaseTable) {
  std::vector<Case> cases = parse_table(read_table());
  // Keeps the test from passing on an empty or misread table, where the loop would have little or
  // nothing to compare.
  ASSERT_GT(cases.size(), 40u);
  for (const Case &c : cases) {
    SCOPED_TRACE(fmt::format("case at line {}: {}", c.line, c.title));
    // Has to hold before the loop below indexes messages by the position of the range.
    ASSERT_EQ(c.ranges.size(), c.messages.size()) << "marks and E: lines differ";
    std::vector<SemanticSyntaxError> errors = check(c.source);
    std::string got;
    for (const auto &e : errors) {
      got += fmt::format("{} `{}`: {}\n", e.range,
                         std::string_view(c.source).substr(e.range.start, e.range.length()),
                         e.message());
    }
    // Both sides become text of the same form, so a mismatch shows ranges, marked source and
    // messages together. As check sorts by start, the E: lines of a case must follow the order of
    // its marks.
    std::string want;
    for (size_t i = 0; i < c.ranges.size(); ++i) {
      TextRange r = c.ranges[i];
      want += fmt::format("{} `{}`: {}\n", r,
                          std::string_view(c.source).substr(r.start, r.length()), c.messages[i]);
    }
    EXPECT_EQ(got, want) << c.source;
  }
}

TEST(SemanticSyntaxTest, ErrorsCarryTheTargetVersionAndData) {
  // The star import stands at module level and must add no error, so the repeated parameter is the
  // only one expected.
  Parsed p = parse_module("def f(a, a): pass\nfrom .m import *\n");
  SemanticTestContext ctx(PyVersion{3, 9});
  ctx.run(p.module);
  ASSERT_EQ(ctx.errors.size(), 1u);
  EXPECT_EQ(ctx.errors[0].kind, SemanticSyntaxErrorKind::DuplicateParameter);
  EXPECT_EQ(ctx.errors[0].data, "a");
  EXPECT_EQ(ctx.errors[0].python_version, (PyVersion{3, 9}));
  EXPECT_EQ(semantic_syntax_error_kind_name(ctx.errors[0].kind), "DuplicateParameter");
}

// A context whose answers the test sets directly, for checks of one statement at a time.
class FixedContext : public SemanticSyntaxContext {
public:
  bool module_scope = true;
  bool loop = false;
  std::vector<SemanticSyntaxError> errors;

  PyVersion python_version() const override { return PyVersion::latest(); }
  bool in_module_scope() const override { return module_scope; }
  bool in_loop_context() const override { return loop; }
  // Derived from module_scope, so a test flips one field and the two answers can't contradict each
  // other.
  bool in_function_scope() const override { return !module_scope; }
  bool in_async_function() const override { return false; }
  std::optional<TextRange> global_declaration(const Name &) const override { return std::nullopt; }
  bool is_bound_parameter(const Name &) const override { return false; }
  void report_semantic_error(SemanticSyntaxError e) override { errors.push_back(std::move(e)); }
};

TEST(SemanticSyntaxTest, FutureFlagsChangeOnlyOnModuleLevelStatements) {
  Parsed p = parse_module("x = 1\nfrom __future__ import annotations\n");
  FixedContext ctx;
  SemanticSyntaxChecker checker;
  // The assignment, seen in a function scope, does not pass the boundary.
  ctx.module_scope = false;
  // Visiting the assignment outside module scope must leave the checker's flags alone, so the
  // future import that follows is still accepted.
  checker.visit_stmt(p.module.body[0], ctx);
  ctx.module_scope = true;
  checker.visit_stmt(p.module.body[1], ctx);
  EXPECT_TRUE(ctx.errors.empty());
  // Seen at module level, it does.
  SemanticSyntaxChecker fresh;
  // The flags live in the checker and last between visits, so the opposite case needs a new one.
  // The tree and the context are used again, with module_scope now true.
  fresh.visit_stmt(p.module.body[0], ctx);
  fresh.visit_stmt(p.module.body[1], ctx);
  ASSERT_EQ(ctx.errors.size(), 1u);
  EXPECT_EQ(ctx.errors[0].range, p.module.body[1].range());
}

TEST(SemanticSyntaxTest, AMovedCheckerKeepsItsFlags) {
  Parsed p = parse_module("'''doc'''\nimport os\nfrom __future__ import annotations\n");
  FixedContext ctx;
  SemanticSyntaxChecker checker;
  checker.visit_stmt(p.module.body[0], ctx);
  checker.visit_stmt(p.module.body[1], ctx);
  // By now import os has ended the part of the module where a future import is allowed. If the
  // move lost that flag, the next visit would report nothing and the size check would fail.
  SemanticSyntaxChecker moved = std::move(checker);
  moved.visit_stmt(p.module.body[2], ctx);
  ASSERT_EQ(ctx.errors.size(), 1u);
  EXPECT_EQ(ctx.errors[0].kind, SemanticSyntaxErrorKind::LateFutureImport);
  // Containers such as std::vector move their elements on growth when the move can't throw. The
  // size check next to it stops the build if the checker's state grows past two bytes.
  static_assert(std::is_nothrow_move_constructible_v<SemanticSyntaxChecker>);
  static_assert(sizeof(SemanticSyntaxChecker) <= 2);
}

TEST(SemanticSyntaxTest, LoopContextComesFromTheContext) {
  Parsed p = parse_module("break\ncontinue\n");
  FixedContext ctx;
  SemanticSyntaxChecker checker;
  // Neither statement stands inside a loop in the tree, so the lack of errors shows that the
  // checker takes the context's answer.
  ctx.loop = true;
  checker.visit_stmt(p.module.body[0], ctx);
  checker.visit_stmt(p.module.body[1], ctx);
  EXPECT_TRUE(ctx.errors.empty());
}

TEST(SemanticSyntaxTest, LongListsFindEveryDuplicate) {
  // Past the size where the checker switches from pairwise comparison to hashing.
  std::string params, keys, kws;
  // Each piece ends with a comma and a space, so the repeats can be appended directly after the
  // forty distinct entries.
  for (int i = 0; i < 40; ++i) {
    params += fmt::format("p{}, ", i);
    keys += fmt::format("{}: _, ", i);
    kws += fmt::format("k{}=1, ", i);
  }
  // Keys compare by Python equality, not spelling: 7.0 equals the earlier 7 and True equals the
  // earlier 1. The messages still quote the key as written.
  std::string source = fmt::format("def f({}p7, p39): pass\n"
                                   "match x:\n    case {{{}7.0: _, True: _}}: pass\n"
                                   "f({}k3=2)\n",
                                   params, keys, kws);
  std::vector<SemanticSyntaxError> errors = check(source);
  std::vector<std::string> messages;
  for (const auto &e : errors) messages.push_back(e.message());
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Duplicate parameter \"p7\"",
                          "Duplicate parameter \"p39\"",
                          "mapping pattern checks duplicate key `7.0`",
                          "mapping pattern checks duplicate key `True`",
                          "Duplicate keyword argument `k3`",
                      }));
}

TEST(SemanticSyntaxTest, DuplicatesAroundTheSmallSetsSize) {
  // The name sets keep sixteen names in place before they hash: a repeat of the first and of
  // the last name, with a list that ends just before, at and just after that size.
  for (int n : {2, 15, 16, 17, 18, 33}) {
    std::string params = "p0";
    for (int i = 1; i < n; ++i) params += fmt::format(", p{}", i);
    // For n = 16 the list is p0 to p15, then p0, p15 and q. The two repeats must be reported and
    // the new name q must not, whichever way the set stores its names.
    std::string source = fmt::format("def f({0}, p0, p{1}, q): pass\n", params, n - 1);
    std::vector<std::string> messages;
    for (const auto &e : check(source)) messages.push_back(e.message());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Duplicate parameter \"p0\"",
                            fmt::format("Duplicate parameter \"p{}\"", n - 1),
                        }))
        << source;
  }
}

TEST(SemanticSyntaxTest, TreesWithSyntaxErrorsAreChecked) {
  // Placeholders (empty names) are never reported as duplicates.
  for (std::string_view source :
       {"def f(, ): pass\n", "lambda : 1\n", "match x:\n    case {: 1, : 2}: pass\n", "f(=1, =2)\n",
        "class A(=1, =2): pass\n", "[x for in y]\n", "x = *\n"}) {
    // check can't be used here, because it expects a parse without syntax errors.
    Parsed p = parse_module(source);
    SemanticTestContext ctx;
    ctx.run(p.module);
    // Other kinds of error are allowed; only the two duplicate kinds are ruled out, and the ranges
    // must still end within the source.
    for (const auto &e : ctx.errors) {
      EXPECT_NE(e.kind, SemanticSyntaxErrorKind::DuplicateParameter) << source;
      EXPECT_NE(e.kind, SemanticSyntaxErrorKind::DuplicateKeywordArgument) << source;
      EXPECT_LE(e.range.end, source.size());
    }
  }
}

} // namespace
} // namespace torvane::py
