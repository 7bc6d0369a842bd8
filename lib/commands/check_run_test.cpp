/*
 * Tests the parts of a check run that can be judged without running one: the texts that name
 * outputs, the merge of options with the configuration, the choice of a lazy standard-class table,
 * the result line, the timing text and the recognition of script blocks. Inputs are built by hand
 * and handed straight to the function under test. Messages and summary lines are compared whole,
 * so a change of wording fails here. Several tests loop over a table, where a new case is one more
 * row.
 */
#include "lib/commands/check_run.h"
#include "lib/commands/files.h"
#include "lib/commands/output_args.h"
#include "lib/error/test_fixtures.h"

#include <gtest/gtest.h>

namespace torvane::commands {
namespace {

namespace fs = std::filesystem;

// A prefix counts as a format only when it is a known name in lower case. Otherwise the whole text
// is the path, so `build:out.txt`, `Json:x` and a drive letter as in `C:/x.txt` survive unsplit. A
// lone `-` means standard output and is stored as no path.
TEST(OutputArgsTest, ParsesAndValidatesDestinations) {
  struct Case {
    const char *text;
    std::optional<OutputFormat> format;
    std::optional<fs::path> path;
  };
  const Case cases[] = {
      {"json:out.json", OutputFormat::Json, fs::path("out.json")},
      {"-", std::nullopt, std::nullopt},
      {"sarif:-", OutputFormat::Sarif, std::nullopt},
      {"build:out.txt", std::nullopt, fs::path("build:out.txt")},
      {"Json:x", std::nullopt, fs::path("Json:x")},
      {"C:/x.txt", std::nullopt, fs::path("C:/x.txt")},
  };
  for (const Case &c : cases) {
    auto out = ErrorOutput::from_str(c.text);
    // Stops the test here on a parse error, since the next lines dereference the result.
    ASSERT_TRUE(out.ok()) << c.text;
    EXPECT_EQ(out->format, c.format) << c.text;
    EXPECT_EQ(out->path, c.path) << c.text;
  }
  // A format with nothing after the colon is as empty as an empty text: both give the same
  // message.
  EXPECT_EQ(ErrorOutput::from_str("json:").error().message(), "output destination cannot be empty");
  EXPECT_EQ(ErrorOutput::from_str("").error().message(), "output destination cannot be empty");

  // Dereferences each parse result directly, so the texts passed in must be ones that parse.
  auto outputs = [](std::initializer_list<const char *> texts) {
    std::vector<ErrorOutput> out;
    for (const char *t : texts) out.push_back(*ErrorOutput::from_str(t));
    return out;
  };
  EXPECT_TRUE(validate_outputs(outputs({"json:out.json", "-"})).ok());
  // Standard output is counted regardless of format: a bare `-` and `sarif:-` collide.
  EXPECT_EQ(validate_outputs(outputs({"-", "sarif:-"})).error().message(),
            "standard output may only be specified once");
  // The two spellings name one file, so a comparison of the raw texts would miss the clash. The
  // message quotes the later one as it was written.
  EXPECT_EQ(validate_outputs(outputs({"result.txt", "./result.txt"})).error().message(),
            "output destination `./result.txt` may only be specified once");
  // Different formats do not make one file two destinations.
  EXPECT_EQ(validate_outputs(outputs({"json:a.txt", "sarif:a.txt"})).error().message(),
            "output destination `a.txt` may only be specified once");
}

// Covers three layers: built-in defaults with no configuration, configured values over the
// defaults, and command-line values over both.
TEST(OutputArgsTest, ResolvesAgainstTheConfiguration) {
  OutputArgs args;
  ResolvedOutput none = resolve(args, nullptr);
  EXPECT_FALSE(none.baseline);
  EXPECT_EQ(none.baseline_format, BaselineFormat::Full);
  EXPECT_EQ(none.baseline_matching_mode, BaselineMatchingMode::Column);
  EXPECT_EQ(none.baseline_error_level, Severity::Ignore);
  EXPECT_EQ(none.error_severity, Severity::Error);
  // By default warnings are shown although the error threshold is `Error`, so the two severities
  // differ here.
  EXPECT_EQ(none.shown_severity, Severity::Warn);
  EXPECT_EQ(none.output_format, OutputFormat::FullText);

  OutputArgs corvik;
  corvik.report_corvik = fs::path("out");
  // Asking for the corvik report raises the shown severity from the default `Warn` to `Error`.
  EXPECT_EQ(resolve(corvik, nullptr).shown_severity, Severity::Error);

  ConfigFile config;
  config.min_severity = Severity::Info;
  config.output_format = OutputFormat::Json;
  config.baseline = fs::path("configured.json");
  ResolvedOutput from_config = resolve(args, &config);
  EXPECT_EQ(from_config.error_severity, Severity::Info);
  // A configured minimum sets both severities: `Info` lowers the error threshold and the shown one
  // together.
  EXPECT_EQ(from_config.shown_severity, Severity::Info);
  EXPECT_EQ(from_config.output_format, OutputFormat::Json);
  EXPECT_EQ(from_config.baseline, fs::path("configured.json"));
  OutputArgs warn;
  warn.min_severity = Severity::Warn;
  warn.baseline = fs::path("cli.json");
  // The command line asks for `Warn` while the configuration says `Info`; `Warn` wins for both
  // severities, and the baseline path is replaced in the same way.
  ResolvedOutput both = resolve(warn, &config);
  EXPECT_EQ(both.error_severity, Severity::Warn);
  EXPECT_EQ(both.shown_severity, Severity::Warn);
  EXPECT_EQ(both.baseline, fs::path("cli.json"));
}

// A row sets at most one option, so a wrong answer points at that option. Another output format or
// a timings file keeps the lookup lazy; the reports and dumps in the later rows turn it off.
TEST(CheckRunTest, TheStandardClassesAreLookedUpLazilyOnlyWhenNothingElseIsShown) {
  // A run that reports on every module it loaded, or reads the run beyond the listed modules,
  // would show the modules an eager table loads.
  const struct {
    std::vector<std::string> args;
    bool lazy;
  } cases[] = {
      {{}, true},
      {{"--output-format", "json"}, true},
      {{"--report-timings", "t.csv"}, true},
      {{"--check-all"}, false},
      {{"--report-corvik", "c"}, false},
      {{"--report-duzadi", "d"}, false},
      {{"--report-scip", "s.scip"}, false},
      {{"--report-trace", "t.json"}, false},
      {{"--report-binding-memory", "m.json"}, false},
      {{"--report-demand-tree", "d.txt"}, false},
      {{"--debug-info", "d.json"}, false},
      {{"--dependency-graph", "g.json"}, false},
      {{"--report-fennick", "f"}, false},
  };
  for (const auto &c : cases) {
    // Labels a failure with the option of the row, as the row without arguments has none to print.
    const std::string shown = c.args.empty() ? "(none)" : c.args.front();
    auto args = CheckArgs::parse_standalone(c.args);
    ASSERT_TRUE(args.ok()) << shown << ": " << args.error().message();
    EXPECT_EQ(lazy_standard_classes(*args), c.lazy) << shown;
  }
}

// Checks the number in front, the bracketed remarks and the singular and plural forms together.
TEST(CheckRunTest, ResultLineCountsWhatWasShownAndSaysHowToSeeWhatWasNot) {
  // The line is built from severities only, so one error record stands for every entry.
  const Module m = error::testing::make_module("/p/a.py", "x = 1\n", "a");
  // The two errors differ in kind alone, which lets the table show that the kind changes how a
  // warning or info entry is counted.
  const error::Error plain =
      error::Error::new_(m, {TextSize(0), TextSize(1)}, "h", {}, ErrorKind::BadAssignment);
  const error::Error revealed =
      error::Error::new_(m, {TextSize(0), TextSize(1)}, "h", {}, ErrorKind::RevealType);
  auto of = [&](std::initializer_list<Severity> severities, const error::Error &e) {
    std::vector<error::CollectedDiagnostic> out;
    for (Severity s : severities) out.push_back({&e, s, error::BaselineStatus::NotConfigured});
    return out;
  };
  using S = Severity;
  const struct Case {
    // Passed in as a finished count, not derived from `display`; it becomes the number in front.
    size_t errors;
    // Also picks the noun: at `Error` the line says errors, at `Warn` it says diagnostics.
    Severity threshold;
    std::vector<error::CollectedDiagnostic> display;
    // Entries below the shown severity. Hints and ignored entries are not mentioned, and the
    // suggested option takes the lowest severity that is: one warning and two info messages
    // suggest `info`.
    std::vector<error::CollectedDiagnostic> hidden;
    // Printed with a thousands separator, so 1204 reads 1,204.
    size_t suppressed;
    size_t baselined;
    bool omit_errors;
    std::string line;
  } cases[] = {
      {0, S::Error, {}, {}, 0, 0, false, "0 errors"},
      {1,
       S::Error,
       of({S::Error, S::Warn, S::Warn, S::Info, S::Hint}, plain),
       {},
       0,
       0,
       false,
       "1 error (2 warnings, 1 info message)"},
      // Revealed types are counted as errors when they reach the threshold, never as warnings.
      {0, S::Error, of({S::Info, S::Warn}, revealed), {}, 0, 0, false, "0 errors"},
      // Under a lower threshold warnings are counted by the first part.
      {3, S::Warn, of({S::Error, S::Warn, S::Warn}, plain), of({S::Info}, plain), 0, 0, false,
       "3 diagnostics (1 info message not shown, use `--min-severity=info` to see it)"},
      {0,
       S::Error,
       {},
       of({S::Warn, S::Hint, S::Ignore}, plain),
       1204,
       0,
       false,
       "0 errors (1,204 suppressed, 1 warning not shown, use `--min-severity=warn` to see it)"},
      {0,
       S::Error,
       {},
       of({S::Warn, S::Info, S::Info}, plain),
       0,
       0,
       false,
       "0 errors (1 warning and 2 info messages not shown, use `--min-severity=info` to see "
       "them)"},
      // Baselined entries are named only where an output leaves them out.
      {2, S::Error, of({S::Error, S::Error}, plain), {}, 0, 2, false, "2 errors"},
      {2, S::Error, of({S::Error, S::Error}, plain), {}, 0, 2, true, "2 errors (2 baselined)"},
  };
  for (const Case &c : cases) {
    SummaryInputs in;
    in.error_count = c.errors;
    in.error_severity = c.threshold;
    // The inputs hold spans, so they view the vectors of the case, which outlive the call.
    in.display = c.display;
    in.hidden = c.hidden;
    in.suppressed = c.suppressed;
    in.visible_baselined = c.baselined;
    in.omit_errors_output = c.omit_errors;
    EXPECT_EQ(summary_line(in), c.line);
  }
}

// The end time is passed in, so the expected text does not depend on the real clock.
TEST(TimingsTest, NamesOnlyPhasesWorthNaming) {
  using std::chrono::milliseconds;
  const Clock::time_point start{};
  // Positional order is start, listing, checking, reporting. With 10 ms of listing and 20 ms of
  // reporting no phase is named, not even the 4150 ms of checking.
  Timings all_checking{start, milliseconds(10), milliseconds(4150), milliseconds(20)};
  EXPECT_EQ(all_checking.to_string(start + milliseconds(4200)), "4.20s");
  // The phases add up to 4190 ms of the 4210 ms total, which is taken from the clock points and
  // not from the sum. The text lists them by length, not in field order.
  Timings phases{start, milliseconds(150), milliseconds(3740), milliseconds(300)};
  EXPECT_EQ(phases.to_string(start + milliseconds(4210)),
            "4.21s (listing 0.15s, reporting 0.30s, checking 3.74s)");
}

// A block needs its opening line, a closing `# ///`, and nothing but comment lines between them.
// An empty body, a bare `#` line and CRLF line ends are accepted; a missing close or a line of
// code before it means no script.
TEST(ExcludeScriptsTest, FindsClosedScriptBlocks) {
  struct Case {
    const char *text;
    bool script;
  };
  const Case cases[] = {
      {"# /// script\n# dependencies = [\"rich\"]\n# ///\nprint()\n", true},
      {"# /// script\r\n#   requires-python = \">=3.12\"\r\n# ///\r\n", true},
      {"# /// script\n# ///\n", true},
      {"# /// script\n#\n# ///\n", true},
      {"# /// script\n# dependencies = []\nprint()\n", false},
      {"# /// script\nx = 1\n# ///\n", false},
      {"import os\n", false},
  };
  for (const Case &c : cases) EXPECT_EQ(has_script_block(c.text), c.script) << c.text;
}

} // namespace
} // namespace torvane::commands
