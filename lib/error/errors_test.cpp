// Tests of gathering a run's diagnostics: classification, suppression verdicts, unused
// ignores, the editor's baselines and expectation checking.

#include "lib/error/errors.h"
#include "lib/error/output_support.h"
#include "lib/error/test_fixtures.h"
#include "util/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace torvane::error {
namespace {

namespace fs = std::filesystem;
using testing::find;
using testing::Marked;

// A completed configuration with these severities and suppression tools, changeable by the
// test until it is handed to the gathering.
std::shared_ptr<ConfigFile>
config(std::initializer_list<std::pair<ErrorKind, Severity>> severities = {},
       SmallSet<Tool> tools = {Tool::Type, Tool::Torvane, Tool::Vask}) {
  auto c = std::make_shared<ConfigFile>();
  c->root.errors.emplace();
  for (auto [k, s] : severities) c->root.errors->insert(k, s);
  c->root.enabled_ignores = std::move(tools);
  c->root.type_ignore_unknown_tag_behavior = TypeIgnoreUnknownTagBehavior::NoEffect;
  apply_root_defaults(c->root);
  return c;
}

struct ModuleBuilder {
  Module module;
  std::vector<Error> errors;
  ModuleRanges ranges;

  ModuleBuilder(std::string path, std::string text)
      : module(testing::make_module(std::move(path), std::move(text))) {}
  // An error of kind `k` at the `nth` `at`; the header defaults to the kind's name.
  ModuleBuilder &error(std::string_view at, ErrorKind k, std::string header = "", int nth = 0) {
    errors.push_back(Error::new_(module, find(module, at, nth),
                                 header.empty() ? std::string(to_name(k)) : header, {}, k));
    return *this;
  }
  ModuleErrorEntry entry(ConfigRef cfg, ErrorStyle style = ErrorStyle::Delayed) const {
    ModuleErrorEntry e{module,
                       ModuleDiagnostics(),
                       style,
                       ModuleDiagnostics(errors),
                       std::nullopt,
                       std::nullopt,
                       std::make_shared<const ModuleRanges>(ranges),
                       std::move(cfg)};
    return e;
  }
};

using testing::headers;
std::vector<std::string> headers(const std::vector<Error> &ds) {
  std::vector<std::string> out;
  for (const auto &d : ds) out.push_back(d.msg_header());
  return out;
}

TEST(Gathering, Classification) {
  ModuleBuilder m("/w/a.py", "a = 1\n"
                             "b = 2  # torvane: ignore\n"
                             "c = 3  # type: ignore[foreign]\n"
                             "d = 4\n");
  m.error("a", ErrorKind::BadReturn, "shown")
      .error("a = 1", ErrorKind::UnusedVariable, "hint")
      .error("1", ErrorKind::BadAssignment, "disabled")
      .error("b", ErrorKind::BadReturn, "suppressed")
      .error("b", ErrorKind::RevealType, "revealed type: int")
      .error("c", ErrorKind::BadReturn, "downgraded")
      .error("d", ErrorKind::MisplacedIgnore, "misplaced");
  auto cfg = config(
      {{ErrorKind::BadAssignment, Severity::Ignore}, {ErrorKind::UnusedVariable, Severity::Hint}});
  cfg->root.type_ignore_unknown_tag_behavior = TypeIgnoreUnknownTagBehavior::DowngradeToWarning;
  m.ranges.file_suppressions.push_back(Suppression{Tool::Torvane, {}, LineNumber(1), 0, 0});
  // A file-level suppression silences everything except misplaced-ignore and reveal-type.
  Errors with_file_level({m.entry(cfg)});
  auto all = with_file_level.collect_errors();
  EXPECT_EQ(headers(all.shown), (std::vector<std::string>{"misplaced"}));
  EXPECT_EQ(headers(all.reveal_types), (std::vector<std::string>{"revealed type: int"}));

  m.ranges.file_suppressions.clear();
  Errors errors({m.entry(cfg)});
  auto refs = errors.collect_module_error_refs(errors.entries()[0]);
  ASSERT_TRUE(refs);
  EXPECT_EQ(headers(refs->shown), (std::vector<std::string>{"shown", "downgraded", "misplaced"}));
  EXPECT_EQ(refs->shown[1].severity, Severity::Warn);
  EXPECT_EQ(headers(refs->hints), (std::vector<std::string>{"hint"}));
  EXPECT_EQ(headers(refs->suppressed), (std::vector<std::string>{"suppressed"}));
  EXPECT_EQ(headers(refs->reveal_types), (std::vector<std::string>{"revealed type: int"}));
  EXPECT_EQ(headers(refs->disabled), (std::vector<std::string>{"disabled"}));
  // Disabled keeps the error's own severity.
  EXPECT_EQ(refs->disabled[0].severity, Severity::Error);

  auto reveal_off = config({{ErrorKind::RevealType, Severity::Ignore}});
  Errors off({m.entry(reveal_off)});
  EXPECT_EQ(off.collect_errors().disabled.size(), 1u);
  // Never-style modules give nothing.
  Errors never({m.entry(cfg, ErrorStyle::Never)});
  EXPECT_FALSE(never.collect_module_error_refs(never.entries()[0]));
}

// The verdict of a module with no suppression comment on any line: only a file-level
// suppression acts, and never on the unused-ignore kinds; a multi-line error reaching a
// commented line is still seen when the module has comments.
TEST(Gathering, SuppressionVerdictWithoutLineComments) {
  struct Case {
    const char *text;
    const char *at;
    ErrorKind kind;
    bool file_level;
    SuppressionEffect expected;
  };
  const Case cases[] = {
      {"a = f(\n    1)\n", "f(\n    1)", ErrorKind::BadArgumentType, false,
       SuppressionEffect::NoEffect},
      {"a = f(\n    1)\n", "f(\n    1)", ErrorKind::BadArgumentType, true,
       SuppressionEffect::Suppress},
      {"a = f(\n    1)\n", "f(\n    1)", ErrorKind::UnusedIgnore, true,
       SuppressionEffect::NoEffect},
      {"a = f(\n    1)  # torvane: ignore\n", "f(\n    1)", ErrorKind::BadArgumentType, false,
       SuppressionEffect::Suppress},
  };
  auto cfg = config();
  for (const Case &c : cases) {
    ModuleBuilder m("/w/v.py", c.text);
    const ErrorConfig ecfg = cfg->get_error_config(m.module.path());
    m.error(c.at, c.kind);
    if (c.file_level) {
      m.ranges.file_suppressions.push_back(Suppression{Tool::Torvane, {}, LineNumber(1), 0, 0});
    }
    EXPECT_EQ(suppression_verdict(m.errors[0], m.ranges, ecfg), c.expected)
        << c.text << " " << to_name(c.kind) << " file-level " << c.file_level;
  }
}

TEST(Gathering, GeneratedFiles) {
  ModuleBuilder m("/w/gen.py", "# @generated\nx = 1\n");
  m.error("x", ErrorKind::BadReturn);
  auto cfg = config();
  cfg->root.ignore_errors_in_generated_code = true;
  Errors errors({m.entry(cfg)});
  auto refs = errors.collect_module_error_refs(errors.entries()[0]);
  ASSERT_TRUE(refs);
  EXPECT_TRUE(refs->shown.empty() && refs->disabled.empty() && refs->suppressed.empty());
  cfg->root.ignore_errors_in_generated_code = false;
  EXPECT_EQ(errors.collect_errors().shown.size(), 1u);
}

TEST(Gathering, UnknownFromErrorPruning) {
  Marked src("⟦f(⟦g(x)⟧, y)⟧\n⟦h⟦(z⟧)⟧\n");
  ModuleBuilder m("/w/u.py", src.text());
  auto unknown = [&](size_t span, std::string header) {
    m.errors.push_back(
        Error::new_(m.module, src[span], std::move(header), {}, ErrorKind::UnknownFromError));
  };
  unknown(0, "outer");
  unknown(0, "twin");
  m.error("x", ErrorKind::BadReturn, "inner");
  unknown(2, "lonely");
  m.error("z", ErrorKind::Deprecated, "advisory");
  unknown(1, "small");
  unknown(3, "tiny");
  auto on = config(
      {{ErrorKind::UnknownFromError, Severity::Error}, {ErrorKind::Deprecated, Severity::Warn}});
  Errors errors({m.entry(on)});
  // "outer", "twin" and "small" are explained by "inner"; "lonely" by the smaller "tiny",
  // which itself covers only a deprecation, which does not count.
  EXPECT_EQ(headers(errors.collect_errors().shown),
            (std::vector<std::string>{"inner", "tiny", "advisory"}));
  Errors off({m.entry(config({{ErrorKind::Deprecated, Severity::Warn}}))});
  EXPECT_EQ(off.collect_errors().disabled.size(), 5u);
}

TEST(Gathering, ContinuationLinesAndParallelMerge) {
  ModuleBuilder m("/w/c.py", "x = 1 + \\\n    2 + \\\n    3  # torvane: ignore\n");
  m.error("2", ErrorKind::BadReturn, "middle");
  m.ranges.continuation_ranges.push_back({LineNumber(1), LineNumber(3)});
  Errors errors({m.entry(config())});
  auto [lists, unused] = errors.collect_error_refs_with_unused_ignores();
  EXPECT_EQ(headers(lists.suppressed), (std::vector<std::string>{"middle"}));
  EXPECT_TRUE(unused.empty());

  // 63 and 64 modules give the same lists in the same order.
  std::vector<ModuleBuilder> builders;
  for (int i = 0; i < 64; ++i) {
    builders.emplace_back(fmt::format("/w/m{:02}.py", 63 - i), "x = 1\n");
    builders.back().error("x", ErrorKind::BadReturn, fmt::format("e{}", i));
  }
  ThreadPool pool(ThreadCount::fixed(4));
  set_output_pool(&pool);
  std::vector<ModuleErrorEntry> entries;
  for (auto &b : builders) entries.push_back(b.entry(config()));
  Errors sixty_four(entries);
  entries.pop_back();
  Errors sixty_three(entries);
  auto big = headers(sixty_four.collect_errors().shown);
  auto small = headers(sixty_three.collect_errors().shown);
  set_output_pool(nullptr);
  ASSERT_EQ(big.size(), 64u);
  EXPECT_EQ(big.front(), "e63");
  EXPECT_EQ(std::vector<std::string>(big.begin() + 1, big.end()), small);
}

TEST(Gathering, CommentOnAnyLineOfTheErrorsRange) {
  // The error covers the whole call (lines 1 to 3); the comments stand on its later lines.
  ModuleBuilder m("/w/r.py", "f(\n    1,\n)  # type: ignore\ng(\n    2,  # torvane: ignore\n)\n"
                             "h(\n    3,\n)  # torvane: ignore[bad-return]\nk(4)\n"
                             "# type: ignore\n");
  auto whole = [&](std::string_view from, std::string_view to, std::string header) {
    py::TextRange r{find(m.module, from).start, find(m.module, to).end};
    m.errors.push_back(Error::new_(m.module, r, std::move(header), {}, ErrorKind::MissingArgument));
  };
  whole("f(", ")  # type", "last line");
  whole("g(", "\n)\nh", "middle line");
  whole("h(", ")  # torvane: ignore[", "other code");
  Errors errors({m.entry(config())});
  auto [lists, unused] = errors.collect_error_refs_with_unused_ignores();
  EXPECT_EQ(headers(lists.suppressed), (std::vector<std::string>{"last line", "middle line"}));
  EXPECT_EQ(headers(lists.shown), (std::vector<std::string>{"other code"}));
  // The used comments are not reported; the one naming another code and the trailing one are.
  std::vector<std::string> messages;
  for (const Error &e : unused) messages.push_back(e.msg_header());
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Unused `# torvane: ignore` comment for code(s): bad-return",
                                      "Unused `# type: ignore` comment"}));
}

TEST(Gathering, ConfigByPathAndDisplayOrder) {
  ModuleBuilder a("/w/a.py", "x = 1\n");
  auto c1 = config(), c2 = config();
  Errors errors({a.entry(c1), a.entry(c2)});
  auto map = errors.config_by_path();
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(*map.get(a.module.path()), c2);

  ModuleBuilder b("/w/b.py", "x = 1\n");
  Module zed = testing::make_module("/w/z.py", "y = 1\n", "a_first");
  auto at = [](const Module &m, std::string_view what, std::string header) {
    return Error::new_(m, find(m, what), std::move(header), {}, ErrorKind::BadReturn);
  };
  std::vector<Error> first{at(b.module, "x", "b1"), at(a.module, "1", "a2")};
  std::vector<Error> second{at(a.module, "1", "a2 second"), at(zed, "y", "zed"),
                            at(a.module, "x", "a1")};
  // All of `a` and `b` are module "m"; "a_first" sorts first by name.
  EXPECT_EQ(headers(Errors::merge_display_errors(first, second)),
            (std::vector<std::string>{"zed", "a1", "a2", "a2 second", "b1"}));
  // Two loads of one file (one name, one path) are one module to the order: their errors go by
  // range, then by place in the list, not load by load.
  Module twin = testing::make_module("/w/a.py", "x = 1\n");
  std::vector<Error> twins{at(twin, "1", "twin 1"), at(a.module, "1", "a 1"),
                           at(b.module, "x", "b x"), at(twin, "x", "twin x"),
                           at(a.module, "x", "a x")};
  EXPECT_EQ(headers(Errors::merge_display_errors(twins, {})),
            (std::vector<std::string>{"twin x", "a x", "twin 1", "a 1", "b x"}));
}

TEST(UnusedIgnores, Reports) {
  ModuleBuilder m("/w/u.py", "a = 1  # torvane: ignore[bad-return]\n"
                             "b = 2  # torvane: ignore[bad-return, bad-assignment]\n"
                             "c = 3  # torvane: ignore[bad-index,bad-index]\n"
                             "d = 4  # type: ignore\n"
                             "e = 5  # vask-fixme: later\n"
                             "f = 6  # mypy: ignore\n"
                             "g = 7  # pyright: ignore\n"
                             "h = 8  # torvane: ignore\n"
                             "\n"
                             "# torvane: ignore\n"
                             "\n"
                             "i = 9\n");
  m.error("a = 1", ErrorKind::BadAssignment, "stays shown")
      .error("b = 2", ErrorKind::BadReturn, "suppressed by a code")
      .error("h = 8", ErrorKind::BadIndex, "configured off")
      .error("i = 9", ErrorKind::BadReturn, "after blank line");
  // Line 8's error is configured ignore, so its comment counts as unused.
  auto off =
      config({{ErrorKind::BadIndex, Severity::Ignore}}, {Tool::Torvane, Tool::Type, Tool::Vask});
  Errors errors({m.entry(off)});
  auto [lists, unused] = errors.collect_error_refs_with_unused_ignores();
  EXPECT_EQ(headers(lists.shown), (std::vector<std::string>{"stays shown", "after blank line"}));
  EXPECT_EQ(headers(lists.suppressed),
            (std::vector<std::string>{"suppressed by a code", "configured off"}));
  std::vector<std::string> messages = headers(unused);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Unused `# torvane: ignore` comment for code(s): bad-return",
                          "Unused error code(s) in `# torvane: ignore`: bad-assignment",
                          "Unused `# torvane: ignore` comment for code(s): bad-index",
                          "Unused `# type: ignore` comment",
                          "Unused vask-fixme comment",
                          "Unused `# torvane: ignore` comment",
                          "Unused `# torvane: ignore` comment",
                      }));
  // Line 2 keeps only the used code.
  const auto &fix =
      std::get<ErrorQuickFix::RemoveUnusedSuppression>(unused[1].quick_fixes()[0].fix);
  EXPECT_EQ(fix.edit.replacement, "# torvane: ignore[bad-return]");
  EXPECT_EQ(unused[3].error_kind(), ErrorKind::UnusedTypeIgnore);
  const auto &whole =
      std::get<ErrorQuickFix::RemoveUnusedSuppression>(unused[0].quick_fixes()[0].fix);
  EXPECT_EQ(whole.edit.replacement, "");
  EXPECT_EQ(whole.edit.expected, "# torvane: ignore[bad-return]");
  EXPECT_EQ(unused[0].range(), whole.edit.range);

  // A disabled tool is neither acting nor reported.
  Errors no_type({m.entry(config({}, {Tool::Torvane}))});
  for (const Error &e : no_type.collect_error_refs_with_unused_ignores().second)
    EXPECT_NE(e.error_kind(), ErrorKind::UnusedTypeIgnore);
}

TEST(UnusedIgnores, ShownAndSelfSuppressed) {
  ModuleBuilder m("/w/s.py", "a = 1  # torvane: ignore[unused-ignore]\nb = 2  # torvane: ignore\n");
  Errors errors({m.entry(config({{ErrorKind::UnusedIgnore, Severity::Warn}}))});
  auto [lists, unused] = errors.collect_error_refs_with_unused_ignores();
  ASSERT_EQ(unused.size(), 2u);
  auto shown = errors.shown_unused_ignore_errors(unused);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].get().start_line().get(), 2u);
  EXPECT_EQ(errors.self_suppressed_unused_ignore_ranges().size(), 1u);

  Errors off({m.entry(config({{ErrorKind::UnusedIgnore, Severity::Ignore}}))});
  EXPECT_TRUE(off.shown_unused_ignore_errors(unused).empty());
  auto display = off.collect_unused_ignore_errors_for_display(off.collect_errors());
  EXPECT_TRUE(display.shown.empty());
  EXPECT_EQ(display.disabled.size(), 1u);
  auto display_on = errors.collect_unused_ignore_errors_for_display(errors.collect_errors());
  ASSERT_EQ(display_on.shown.size(), 1u);
  EXPECT_EQ(display_on.shown[0].severity(), Severity::Warn);
}

class EditorBaselines : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("torvane_lsp_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(EditorBaselines, PerConfigurationBaselines) {
  ModuleBuilder a((dir_ / "a.py").string(), "x = 1\n");
  a.error("x", ErrorKind::BadReturn, "known")
      .error("1", ErrorKind::BadAssignment, "new")
      .error("x", ErrorKind::RevealType, "revealed type: int");
  ModuleBuilder b((dir_ / "b.py").string(), "x = 1\n");
  b.error("x", ErrorKind::BadReturn, "other config");
  auto ca = config();
  ca->baseline = dir_ / "base-a.json";
  ca->source = ConfigSource::file(dir_ / "torvane.toml");
  auto cb = config();
  cb->baseline = dir_ / "base-b.json";
  ASSERT_TRUE(torvane::write(dir_ / "base-a.json",
                             R"({"errors": [{"column": 1, "path": "a.py", "name": "bad-return"},
                                 {"column": 1, "path": "a.py", "name": "reveal-type"}]})")
                  .ok());
  ASSERT_TRUE(torvane::write(dir_ / "base-b.json", "{oops").ok());
  Errors errors({a.entry(ca), b.entry(cb)});
  std::vector<Error> unused{
      Error::new_(a.module, find(a.module, "x"), "stale", {}, ErrorKind::BadReturn)};
  auto [published, baselined] = errors.collect_lsp_error_refs_with_baselines(unused);
  // The check command's form: one baseline for the run, stale rows told apart by the run's paths.
  auto collected = errors.collect_error_refs_with_unused_ignores().first;
  std::vector<CollectedDiagnostic> shown = collected.shown, run_baselined;
  auto resolved = resolve(errors.apply_baseline(shown, run_baselined, dir_ / "base-a.json", dir_,
                                                BaselineMatchingMode::Column, true),
                          false);
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(headers(run_baselined), (std::vector<std::string>{"known"}));
  EXPECT_EQ(resolved->stale_count, 1u);
  EXPECT_EQ(headers(baselined), (std::vector<std::string>{"known"}));
  EXPECT_EQ(headers(published),
            (std::vector<std::string>{"revealed type: int", "new", "other config"}));
  EXPECT_TRUE(unused.empty());
}

TEST(Expectations, Markers) {
  auto m = Expectation::parse_markers("x = 1  # E: first # !E: not this # E: included");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_FALSE(m[0].negated);
  EXPECT_EQ(m[0].texts[0], "first");
  EXPECT_TRUE(m[1].negated);
  EXPECT_EQ(m[1].texts[0], "not this # E: included");

  auto e =
      Expectation::parse("# E: above\n#  continued\n\n# other\nx = 1  # E: inline\n#E: tail\n");
  EXPECT_EQ(e.expected, (std::vector<std::pair<uint32_t, std::string>>{
                            {5, "above continued"}, {5, "inline"}, {6, "tail"}}));
  EXPECT_TRUE(Expectation::parse("x = 1  #E: no space inline\n").expected.empty());
}

TEST(Expectations, Checking) {
  auto run = [](std::string text, std::vector<std::tuple<std::string, ErrorKind, std::string>> errs,
                ConfigRef cfg = nullptr) {
    ModuleBuilder m("/w/t.py", std::move(text));
    for (auto &[at, k, header] : errs) m.error(at, k, header);
    Errors errors({m.entry(cfg ? cfg : config())});
    return errors.check_against_expectations();
  };
  EXPECT_TRUE(run("x = 1\n", {}).ok());
  auto count = run("x = 1\n", {{"x", ErrorKind::BadReturn, "boom"}});
  EXPECT_EQ(count.error().message(),
            "Expectations failed for /w/t.py: expected 0 errors, but got 1");
  EXPECT_TRUE(run("x = 1\n", {{"x", ErrorKind::UnusedVariable, "hint"}},
                  config({{ErrorKind::UnusedVariable, Severity::Hint}}))
                  .ok());
  EXPECT_TRUE(run("x = 1  # E: oo\n", {{"x", ErrorKind::BadReturn, "boom"}}).ok());
  auto missing = run("x = 1  # E: nope\n", {{"x", ErrorKind::BadReturn, "boom"}});
  EXPECT_EQ(missing.error().message(),
            "Expectations failed for /w/t.py: can't find error (line 1): nope");
  auto forbidden = run("x = 1  # E: boom # !E: oo\n", {{"x", ErrorKind::BadReturn, "boom"}});
  EXPECT_EQ(forbidden.error().message(),
            "Expectations failed for /w/t.py: error unexpectedly contains (line 1): oo");
  auto reveal = run("x = 1  # E: revealed type: list\n",
                    {{"x", ErrorKind::RevealType, "revealed type: list[int]"}});
  EXPECT_EQ(reveal.error().message(),
            "Expectations failed for /w/t.py: reveal_type expectation (line 1) must contain the "
            "full revealed type. Expectation: `list`, actual revealed type: `list[int]`");
  EXPECT_TRUE(run("x = 1  # E: revealed type: list[int]\n",
                  {{"x", ErrorKind::RevealType, "revealed type: list[int]"}})
                  .ok());
}

} // namespace
} // namespace torvane::error
