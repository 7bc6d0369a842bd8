// Tests of the error record and the collector. The cases that are scripts of what a collector
// is handed, and what it must then hold, are files under testdata/collector/ (`*.cases`, each
// file's first lines say what its steps do), read by `read_cases` (script_cases.h).

#include "lib/error/collector.h"
#include "lib/error/script_cases.h"
#include "lib/error/test_fixtures.h"
#include "types/testing/world.h"

#include <gtest/gtest.h>

#include <thread>

namespace torvane::error {
namespace {

using testing::kSpanNames;
using testing::Marked;
using testing::read_cases;
using testing::ScriptCase;
using testing::Step;

Module make_module(std::string text, std::string path = "/w/src/a.py") {
  return Module::new_(ModuleName::from_str("src.a"), ModulePath::filesystem(path),
                      std::make_shared<const std::string>(std::move(text)));
}

// An error as the scripted cases write it: `x at a`, `- at a` for one without a message, then
// its quick fixes (`with 1 fix`) and, where it is implicit-any-lambda, its kind.
std::string described(const Error &e, size_t span) {
  std::string d =
      fmt::format("{} at {}", e.is_unformatted() ? "-" : e.msg_header(), kSpanNames[span]);
  if (const size_t fixes = e.quick_fixes().size(); fixes > 0)
    d += fmt::format(" with {} fix{}", fixes, fixes == 1 ? "" : "es");
  if (e.error_kind() == ErrorKind::ImplicitAnyLambda) d += " (implicit-any-lambda)";
  return d;
}

TEST(ErrorRecord, DetailsAndMessage) {
  Marked src("⟦x⟧ = 1\n⟦y⟧ = 2\n");
  Module m = make_module(src.text());
  Error e = Error::new_(m, src[0], "head", {"a", "b\nc"}, ErrorKind::BadReturn);
  EXPECT_EQ(e.msg_details(), "  a\n  b\nc");
  EXPECT_EQ(e.msg(), "head\n  a\n  b\nc");
  EXPECT_EQ(e.severity(), Severity::Error);
  EXPECT_EQ(e.baseline_status(), BaselineStatus::NotConfigured);
  Error plain = Error::new_(m, src[1], "only", {}, ErrorKind::BadReturn);
  EXPECT_FALSE(plain.msg_details());
  EXPECT_EQ(plain.display_range().to_string(), "2:1-2");
  auto d = plain.to_diagnostic_with_severity(Severity::Warn);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->message, "only");
  EXPECT_EQ(d->severity, LspDiagnosticSeverity::Warning);
  EXPECT_EQ(d->code, "bad-return");
  EXPECT_EQ(d->source, "Torvane");
  EXPECT_EQ(d->code_description, "https://torvane.dev/en/docs/error-kinds/#bad-return");
  EXPECT_FALSE(d->tags);
  EXPECT_EQ(d->range.start.line, 1u);
}

TEST(ErrorRecord, TagsAndHintSeverity) {
  Marked src("⟦⟦i⟧mport⟧ ⟦os⟧\n");
  Module m = make_module(src.text());
  Error dep = Error::new_(m, src[0], "old", {}, ErrorKind::Deprecated);
  EXPECT_TRUE(dep.deprecated_tag());
  EXPECT_EQ(dep.to_diagnostic_with_severity(Severity::Warn)->tags,
            (std::vector<LspDiagnosticTag>{LspDiagnosticTag::Deprecated}));
  Error unused = Error::new_(m, src[2], "unused", {}, ErrorKind::UnusedVariable);
  EXPECT_EQ(unused.to_diagnostic_with_severity(Severity::Hint)->severity,
            LspDiagnosticSeverity::Hint);
  EXPECT_EQ(unused.to_diagnostic_with_severity(Severity::Hint)->tags,
            (std::vector<LspDiagnosticTag>{LspDiagnosticTag::Unnecessary}));
  Error other = Error::new_(m, src[1], "x", {}, ErrorKind::BadReturn);
  EXPECT_EQ(other.to_diagnostic_with_severity(Severity::Hint)->severity,
            LspDiagnosticSeverity::Information);
  EXPECT_FALSE(other.to_diagnostic_with_severity(Severity::Ignore));
}

TEST(ErrorRecord, SuppressionEffect) {
  Marked src("⟦x⟧ = f()  # torvane: ignore[bad-return]\n"
             "⟦y⟧ = g()  # torvane: ignore\n"
             "⟦z⟧ = h()  # mypy: ignore\n"
             "⟦w⟧ = 1  # torvane: ignore[unused-ignore]\n");
  Module m = make_module(src.text());
  SmallSet<Tool> torvane_only{Tool::Torvane};
  auto effect = [&](size_t line, ErrorKind k, const SmallSet<Tool> &tools) {
    return Error::new_(m, src[line], "h", {}, k)
        .suppression_effect(tools, SuppressionEffect::NoEffect);
  };
  EXPECT_EQ(effect(0, ErrorKind::BadReturn, torvane_only), SuppressionEffect::Suppress);
  EXPECT_EQ(effect(0, ErrorKind::BadAssignment, torvane_only), SuppressionEffect::NoEffect);
  EXPECT_EQ(effect(1, ErrorKind::BadAssignment, torvane_only), SuppressionEffect::Suppress);
  EXPECT_EQ(effect(2, ErrorKind::BadAssignment, torvane_only), SuppressionEffect::NoEffect);
  EXPECT_EQ(effect(2, ErrorKind::BadAssignment, SmallSet<Tool>{Tool::Mypy}),
            SuppressionEffect::Suppress);
  EXPECT_EQ(effect(3, ErrorKind::UnusedIgnore, torvane_only), SuppressionEffect::NoEffect);
}

TEST(ErrorRecord, PathWithFragment) {
  Marked src("⟦x⟧\n");
  Module m = make_module(src.text(), "/w/dir/a.py");
  Error e = Error::new_(m, src[0], "h", {}, ErrorKind::BadReturn);
  EXPECT_EQ(e.path_string_with_fragment("/w"), "dir/a.py");
  EXPECT_EQ(e.path_string_with_fragment("/other"), "/w/dir/a.py");
  EXPECT_EQ(e.path_string_with_fragment(""), "/w/dir/a.py");
  std::filesystem::path bad("nb\xff.ipynb");
  EXPECT_EQ((Origin{bad, 3}).to_string(), "nb\\xFF.ipynb#3");
}

TEST(Collector, DedupSortAndMergeQuickFixes) {
  // Spans 1 and 2 start together, span 3 comes after the others, span 0 covers 1 and 2.
  Marked src("⟦head ⟦⟦ab⟧cd⟧⟧ ⟦ef⟧ tail\n");
  Module m = make_module(src.text());
  ErrorCollector c(m, ErrorStyle::Delayed);
  c.builder(src[3], ErrorKind::BadReturn, "a").emit();
  c.builder(src[1], ErrorKind::BadReturn, "b").emit();
  c.builder(src[2], ErrorKind::BadReturn, "c").emit();
  c.builder(src[2], ErrorKind::BadReturn, "c")
      .with_quick_fix(ErrorQuickFix{ErrorQuickFix::AssertNotNone{}})
      .emit();
  c.builder(src[2], ErrorKind::BadReturn, "d").emit();
  EXPECT_FALSE(c.is_empty());
  EXPECT_EQ(c.len(), 4u);
  auto diags = std::move(c).finish();
  std::vector<std::string> headers;
  for (const Error &e : diags.errors()) headers.push_back(e.msg_header());
  EXPECT_EQ(headers, (std::vector<std::string>{"c", "d", "b", "a"}));
  EXPECT_EQ(diags.errors()[0].quick_fixes().size(), 1u);

  std::vector<py::TextRange> none;
  EXPECT_TRUE(diags.without_ranges(none).shares_storage_with(diags));
  std::vector<py::TextRange> cover{src[0]};
  EXPECT_EQ(diags.without_ranges(cover).size(), 1u);
}

// testdata/collector/cleaning.cases: duplicates merge wherever they stand, however the errors
// reach the collector.
TEST(Collector, CleaningMergesDuplicatesWhereverTheyStand) {
  Marked src("⟦a⟧ ⟦b⟧ ⟦c⟧\n");
  Module m = make_module(src.text());
  auto emit = [&](ErrorCollector &c, const Step &e) {
    EXPECT_EQ(e.verb, "emit");
    if (!e.fix) return c.builder(src[e.span], ErrorKind::BadReturn, e.header).emit();
    c.builder(src[e.span], ErrorKind::BadReturn, e.header)
        .with_quick_fix(ErrorQuickFix{ErrorQuickFix::AssertNotNone{}})
        .emit();
  };
  auto cleaned = [&](ErrorCollector c) {
    std::vector<std::string> out;
    const ModuleDiagnostics diags = std::move(c).finish();
    for (const Error &e : diags.errors()) {
      size_t span = 0;
      while (src[span] != e.range()) ++span;
      out.push_back(described(e, span));
    }
    return out;
  };
  for (const ScriptCase &c : read_cases("cleaning.cases")) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> want = c.list("cleaned");
    ErrorCollector whole(m, ErrorStyle::Delayed);
    for (const Step &e : c.steps) emit(whole, e);
    EXPECT_EQ(whole.len(), want.size());
    EXPECT_EQ(cleaned(std::move(whole)), want);
    // Cleaning half way (a count taken while solving) must not change the outcome.
    ErrorCollector halves(m, ErrorStyle::Delayed);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      if (i == c.steps.size() / 2) (void)halves.len();
      emit(halves, c.steps[i]);
    }
    EXPECT_EQ(cleaned(std::move(halves)), want);
    // So must handing the errors over from a local collector.
    ErrorCollector received(m, ErrorStyle::Delayed);
    ErrorCollector local = ErrorCollector::local(m, ErrorStyle::Delayed);
    for (const Step &e : c.steps) emit(local, e);
    received.extend(std::move(local));
    EXPECT_EQ(cleaned(std::move(received)), want);
  }
}

TEST(Collector, ManyThreadsEmitIntoOneCollector) {
  Module m = make_module(std::string(4000, 'x'));
  ErrorCollector c(m, ErrorStyle::Delayed);
  ErrorCollector scratch(m, ErrorStyle::Delayed);
  scratch.builder({0, 1}, ErrorKind::BadReturn, "merged").emit();
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t i = 0; i < 500; ++i) {
        uint32_t at = t * 1000 + i;
        c.builder({at, at + 1}, ErrorKind::BadReturn, "e").emit();
        if (i % 100 == 0) (void)c.len();
      }
      c.extend_from(scratch);
    });
  }
  for (auto &th : threads) th.join();
  // The four copies of the merged error are one error after cleaning.
  EXPECT_EQ(c.len(), 2001u);
  auto diags = std::move(c).finish();
  for (size_t i = 1; i < diags.size(); ++i)
    EXPECT_LE(diags.errors()[i - 1].range().start, diags.errors()[i].range().start);
}

TEST(Collector, HardErrorsAndNever) {
  Marked src("⟦x⟧ = 1\n");
  Module m = make_module(src.text());
  const py::TextRange x = src[0];
  ErrorCollector soft(m, ErrorStyle::Delayed);
  soft.builder(x, ErrorKind::UnusedImport, "u").emit();
  soft.builder(x, ErrorKind::Deprecated, "d").emit();
  EXPECT_FALSE(soft.has_hard());
  EXPECT_EQ(soft.len_hard(), 0u);
  soft.builder(x, ErrorKind::BadReturn, "b").emit();
  EXPECT_TRUE(soft.has_hard());

  ErrorCollector never(m, ErrorStyle::Never);
  bool called = false;
  never.builder(x, ErrorKind::BadReturn, "x")
      .with_context([&] {
        called = true;
        return ErrorContext{ErrorContext::Iteration{Type::any_explicit()}};
      })
      .emit();
  never.internal_error(x, "boom");
  ErrorCollector other(m, ErrorStyle::Delayed);
  other.builder(x, ErrorKind::BadReturn, "x").emit();
  never.extend_from(other);
  never.extend(std::move(other));
  bool formatted = false;
  auto lazy = never.builder_with(x, ErrorKind::BadReturn, [&] {
    formatted = true;
    return std::string("costly");
  });
  EXPECT_FALSE(lazy);
  std::move(lazy).emit();
  EXPECT_FALSE(called);
  EXPECT_FALSE(formatted);
  EXPECT_TRUE(never.is_empty());
  ErrorCollector on(m, ErrorStyle::Delayed);
  auto made = on.builder_with(x, ErrorKind::BadReturn, [] { return "made"; });
  EXPECT_TRUE(made);
  std::move(made).discard();
  EXPECT_TRUE(on.is_empty());
}

// Counts how often it is formatted, to see which messages are never built.
struct CountedArg {
  int *formatted;
};

} // namespace
} // namespace torvane::error

template <> struct fmt::formatter<torvane::error::CountedArg> : fmt::formatter<std::string_view> {
  format_context::iterator format(const torvane::error::CountedArg &a, format_context &ctx) const {
    ++*a.formatted;
    return fmt::formatter<std::string_view>::format("arg", ctx);
  }
};

namespace torvane::error {
namespace {

TEST(Collector, MessagesFormattedOnlyWhenKept) {
  Marked src("⟦x⟧ = 1\n");
  Module m = make_module(src.text());
  const py::TextRange x = src[0];
  int formatted = 0;
  ErrorCollector never(m, ErrorStyle::Never);
  never.report(x, ErrorKind::BadReturn, "got `{}`", CountedArg{&formatted})
      .detail("and `{}`", CountedArg{&formatted})
      .emit();
  EXPECT_EQ(formatted, 0);
  EXPECT_TRUE(never.is_empty());
  ErrorCollector kept(m, ErrorStyle::Delayed);
  kept.report(x, ErrorKind::BadReturn, "got `{}` ({})", CountedArg{&formatted}, 3)
      .detail("and `{}`", Type::none())
      .emit();
  EXPECT_EQ(formatted, 1);
  std::vector<Error> errors = kept.take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].msg(), "got `arg` (3)\n  and `None`");
}

TEST(Collector, LocalCollectorsAndSpeculativeChecks) {
  Marked src("⟦x⟧ = 1\n⟦y⟧ = 2\n");
  const py::TextRange x = src[0], y = src[1];
  Module m = make_module(src.text());
  ErrorCollector parent(m, ErrorStyle::Delayed);

  // A local collector borrows the module and keeps borrowing it when moved.
  ErrorCollector local = ErrorCollector::local(m, ErrorStyle::Delayed);
  EXPECT_TRUE(local.is_local());
  EXPECT_FALSE(parent.is_local());
  local.builder(y, ErrorKind::BadReturn, "second").emit();
  local.builder(x, ErrorKind::BadReturn, "first").emit();
  ErrorCollector moved(std::move(local));
  EXPECT_EQ(&moved.module(), &m);
  EXPECT_EQ(moved.len(), 2u);

  // A kept attempt's errors join the parent; a dropped one's vanish; a discarding attempt
  // records nothing.
  {
    SpeculativeErrors attempt(parent);
    attempt->builder(x, ErrorKind::BadArgumentType, "kept").emit();
    EXPECT_TRUE(attempt.failed());
    std::move(attempt).keep_into(parent);
  }
  {
    SpeculativeErrors attempt(parent);
    attempt->builder(y, ErrorKind::BadArgumentType, "dropped").emit();
    EXPECT_TRUE(attempt.failed());
  }
  SpeculativeErrors quiet(m, ErrorStyle::Never);
  int formatted = 0;
  quiet->report(x, ErrorKind::BadReturn, "{}", CountedArg{&formatted}).emit();
  EXPECT_FALSE(quiet.failed());
  EXPECT_EQ(formatted, 0);
  SpeculativeErrors taken(parent);
  (*taken).builder(y, ErrorKind::BadReturn, "taken").emit();
  EXPECT_EQ(std::move(taken).take().size(), 1u);

  parent.extend(std::move(moved));
  auto diags = std::move(parent).finish();
  std::vector<std::string> headers;
  for (const Error &e : diags.errors()) headers.push_back(e.msg_header());
  EXPECT_EQ(headers, (std::vector<std::string>{"kept", "first", "second"}));

  // A shared collector owns its module handle: it outlives the module it was made from.
  std::optional<ErrorCollector> owner;
  {
    Module temporary = make_module("z = 1\n", "/w/src/b.py");
    owner.emplace(ErrorCollector(temporary, ErrorStyle::Delayed));
  }
  ErrorCollector owner_moved(std::move(*owner));
  owner.reset();
  EXPECT_EQ(owner_moved.module().path().as_path().string(), "/w/src/b.py");
}

// A collector handed over by `extend` is left as a move leaves it, whether or not the target
// records: a local one empty and still recording (what it records next is handed over next
// time, alone), a shared one recording nothing.
TEST(Collector, HandedOverCollectorsAreLeftAsAMoveLeavesThem) {
  Marked src("⟦x⟧ = 1\n⟦y⟧ = 2\n");
  const py::TextRange x = src[0], y = src[1];
  Module m = make_module(src.text());
  struct Case {
    std::string name;
    bool local;
    ErrorStyle target_style;
    size_t received;
  };
  const std::vector<Case> cases = {
      {"local into a recording collector", true, ErrorStyle::Delayed, 2},
      {"local into one that records nothing", true, ErrorStyle::Never, 0},
      {"shared into a recording collector", false, ErrorStyle::Delayed, 1},
      {"shared into one that records nothing", false, ErrorStyle::Never, 0},
  };
  for (const Case &c : cases) {
    ErrorCollector target(m, c.target_style);
    ErrorCollector from = c.local ? ErrorCollector::local(m, ErrorStyle::Delayed)
                                  : ErrorCollector(m, ErrorStyle::Delayed);
    from.builder(x, ErrorKind::BadReturn, "first").emit();
    target.extend(std::move(from));
    EXPECT_EQ(from.len(), 0u) << c.name;
    from.builder(y, ErrorKind::BadReturn, "second").emit();
    EXPECT_EQ(from.len(), c.local ? 1u : 0u) << c.name;
    target.extend(std::move(from));
    EXPECT_EQ(from.len(), 0u) << c.name;
    EXPECT_EQ(target.len(), c.received) << c.name;
  }
}

TEST(Collector, AppendIfHandsTheBatchOverOnlyWhenDecided) {
  Marked src("⟦x⟧ = 1\n⟦y⟧ = 2\n");
  const py::TextRange x = src[0], y = src[1];
  Module m = make_module(src.text());
  ErrorCollector c(m, ErrorStyle::Delayed);
  c.builder(y, ErrorKind::BadReturn, "there before").emit();
  ErrorCollector source = ErrorCollector::local(m, ErrorStyle::Delayed, &ErrorKeeping::hard_only());
  source.builder(x, ErrorKind::BadReturn, "first").emit();
  source.builder(x, ErrorKind::ImplicitAny, "unkept").emit();
  source.builder(y, ErrorKind::BadReturn, "there before").emit();
  std::vector<Error> batch = source.take_errors();
  ASSERT_EQ(batch.size(), 3u);

  // Refused: the batch stays with the caller, the collector is as it was.
  EXPECT_FALSE(c.append_if(batch, [] { return false; }));
  EXPECT_EQ(batch.size(), 3u);
  EXPECT_EQ(c.len(), 1u);
  // Taken: appended behind what was there, in order, and cleaned when next counted (the
  // duplicate merges, the error kept without its message counts).
  EXPECT_TRUE(c.append_if(batch, [] { return true; }));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(c.len(), 3u);
  EXPECT_EQ(c.len_hard(), 2u);
  // An empty batch changes nothing and still reports what `decide` said.
  EXPECT_TRUE(c.append_if(batch, [] { return true; }));
  std::vector<Error> all = c.take_errors();
  std::vector<std::string> headers;
  for (const Error &e : all) headers.push_back(e.is_unformatted() ? "-" : e.msg_header());
  EXPECT_EQ(headers, (std::vector<std::string>{"first", "-", "there before"}));
}

// testdata/collector/records_without_messages.cases: errors recorded without messages are held
// as records, not `Error`s, and must act as the errors they stand for; a plain list of `Error`s
// cleaned by `ModuleErrors::cleanup` runs beside each script as the model.
TEST(Collector, RecordsWithoutMessagesActAsTheirErrors) {
  Marked src("⟦a⟧ ⟦b⟧ ⟦c⟧\n");
  Module m = make_module(src.text());
  Module other_module = make_module(src.text(), "/w/src/b.py");
  constexpr ErrorKind kUnkept = ErrorKind::ImplicitAny;
  constexpr ErrorKind kHard = ErrorKind::BadReturn;
  const std::vector<ScriptCase> cases = read_cases("records_without_messages.cases");

  auto describe = [&](const std::vector<Error> &errors) {
    std::vector<std::string> out;
    for (const Error &e : errors) {
      size_t span = 0;
      while (src[span] != e.range()) ++span;
      out.push_back(described(e, span));
    }
    return out;
  };
  // Runs the steps on `c` and on a plain list, comparing every count.
  auto run = [&](ErrorCollector &c, const std::vector<Step> &steps, std::vector<Error> &model,
                 const Module &of) {
    bool clean = true;
    auto clean_model = [&] {
      if (clean) return;
      ModuleErrors list{false, std::move(model)};
      list.cleanup();
      model = std::move(list.items);
      clean = true;
    };
    for (const Step &s : steps) {
      SCOPED_TRACE(s.verb);
      const py::TextRange r = src[s.span];
      if (s.verb == "record") {
        ASSERT_TRUE(s.kind);
        ASSERT_FALSE(c.keeps(*s.kind));
        c.builder(r, *s.kind, "unkept").emit();
        model.push_back(Error::unformatted(of, r, *s.kind));
        clean = false;
      } else if (s.verb == "hand over") {
        ASSERT_TRUE(s.kind);
        ErrorCollector whole = ErrorCollector::local(of, ErrorStyle::Delayed);
        if (s.fix) {
          whole.builder(r, *s.kind, s.header)
              .with_quick_fix(ErrorQuickFix{ErrorQuickFix::AssertNotNone{}})
              .emit();
        } else {
          whole.builder(r, *s.kind, s.header).emit();
        }
        std::vector<Error> made = whole.take_errors();
        model.push_back(made.front());
        ErrorCollector again = ErrorCollector::local(of, ErrorStyle::Delayed);
        again.append_if(made, [] { return true; });
        c.extend(std::move(again));
        clean = false;
      } else if (s.verb == "count") {
        clean_model();
        EXPECT_EQ(c.len(), model.size());
      } else if (s.verb == "count hard") {
        clean_model();
        EXPECT_EQ(c.len_hard(),
                  static_cast<size_t>(std::count_if(model.begin(), model.end(), [](const Error &e) {
                    return is_hard_error(e.error_kind());
                  })));
        EXPECT_EQ(c.has_hard(), c.len_hard() != 0);
      } else {
        ADD_FAILURE() << "no step `" << s.verb << "`";
      }
      EXPECT_EQ(c.is_empty(), model.empty());
    }
    // The last count, then what is taken.
    clean_model();
    EXPECT_EQ(c.len(), model.size());
  };
  auto expect_same = [&](std::vector<Error> got, const std::vector<Error> &model,
                         const ScriptCase &k) {
    EXPECT_EQ(got, model);
    if (k.has("taken")) {
      EXPECT_EQ(describe(got), k.list("taken"));
    }
  };

  for (const ScriptCase &k : cases) {
    SCOPED_TRACE(k.name);
    const ErrorKeeping *keeping = &ErrorKeeping::hard_only();
    {
      SCOPED_TRACE("recorded in place");
      ErrorCollector c = ErrorCollector::local(m, ErrorStyle::Delayed, keeping);
      std::vector<Error> model;
      run(c, k.steps, model, m);
      expect_same(c.take_errors(), model, k);
      EXPECT_TRUE(c.is_empty());
    }
    {
      SCOPED_TRACE("handed to a module's collector, refused once, then taken");
      ErrorCollector c = ErrorCollector::local(m, ErrorStyle::Delayed, keeping);
      std::vector<Error> model;
      run(c, k.steps, model, m);
      ErrorCollector module_errors(m, ErrorStyle::Delayed);
      module_errors.builder(src[1], kHard, "there before").emit();
      EXPECT_FALSE(module_errors.append_if(c, [] { return false; }));
      EXPECT_EQ(module_errors.len(), 1u);
      EXPECT_EQ(c.len(), model.size());
      EXPECT_TRUE(module_errors.append_if(c, [] { return true; }));
      EXPECT_TRUE(c.is_empty());
      std::vector<Error> with_first{Error::new_(m, src[1], "there before", {}, kHard)};
      with_first.insert(with_first.end(), model.begin(), model.end());
      ModuleErrors cleaned{false, with_first};
      cleaned.cleanup();
      EXPECT_EQ(module_errors.len(), cleaned.items.size());
      EXPECT_EQ(module_errors.take_errors(), cleaned.items);
    }
    {
      SCOPED_TRACE("extended, copied, and behind what was there");
      ErrorCollector c = ErrorCollector::local(m, ErrorStyle::Delayed, keeping);
      std::vector<Error> model;
      run(c, k.steps, model, m);
      ErrorCollector target = ErrorCollector::local(m, ErrorStyle::Delayed, keeping);
      target.builder(src[2], kUnkept, "").emit();
      ErrorCollector copy = ErrorCollector::local(m, ErrorStyle::Delayed);
      copy.extend_from(c);
      target.extend(std::move(c));
      std::vector<Error> want{Error::unformatted(m, src[2], kUnkept)};
      want.insert(want.end(), model.begin(), model.end());
      EXPECT_EQ(target.take_errors(), want);
      expect_same(copy.take_errors(), model, k);
    }
    {
      SCOPED_TRACE("handed to another module's collector");
      ErrorCollector c = ErrorCollector::local(other_module, ErrorStyle::Delayed, keeping);
      std::vector<Error> model;
      run(c, k.steps, model, other_module);
      ErrorCollector module_errors(m, ErrorStyle::Delayed);
      ErrorCollector copy = ErrorCollector::local(m, ErrorStyle::Delayed, keeping);
      copy.extend_from(c);
      EXPECT_TRUE(module_errors.append_if(c, [] { return true; }));
      // The records went over as errors of their own module, which a count tells apart.
      EXPECT_EQ(module_errors.len(), model.size());
      EXPECT_EQ(module_errors.take_errors(), model);
      EXPECT_EQ(copy.len(), model.size());
      EXPECT_EQ(copy.take_errors(), model);
    }
  }
}

TEST(Collector, BuiltErrorsAreEmittedOrDiscarded) {
  Marked src("⟦x⟧ = 1\n");
  Module m = make_module(src.text());
  const py::TextRange x = src[0];
  ErrorCollector c(m, ErrorStyle::Delayed);
  // Builders left behind by a chain, disabled builders and discarded ones owe nothing.
  auto first = c.builder(x, ErrorKind::BadReturn, "kept");
  auto second = std::move(first).with_detail("detail");
  std::move(second).emit();
  c.builder(x, ErrorKind::BadReturn, "dropped").with_detail("on purpose").discard();
  ErrorCollector never(m, ErrorStyle::Never);
  { auto unused = never.builder(x, ErrorKind::BadReturn, "off"); }
  auto diags = std::move(c).finish();
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags.errors()[0].msg(), "kept\n  detail");
#ifdef NDEBUG
  GTEST_SKIP() << "the emitted-or-discarded check is compiled into debug builds only";
#else
  ErrorCollector open(m, ErrorStyle::Delayed);
  EXPECT_DEATH(
      { auto lost = open.builder(x, ErrorKind::BadReturn, "forgotten").with_detail("d"); },
      "an error of kind `bad-return` \\(\"forgotten\"\\) was built but neither emitted nor "
      "discarded");
#endif
}

TEST(Collector, ContextBecomesHeadline) {
  torvane::testing::World w;
  Type xa = w.instance("x", "A"), ya = w.instance("y", "A");
  Marked src("⟦⟦a⟧ + ⟦b⟧⟧\n");
  Module m = make_module(src.text());
  ErrorCollector c(m, ErrorStyle::Delayed);
  c.builder(src[0], ErrorKind::BadArgumentType, "inner")
      .with_annotation(src[1], "own")
      .with_context([&] {
        return ErrorContext{ErrorContext::BinaryOp{"+", src[1], src[2], xa, ya}};
      })
      .emit();
  c.internal_error(src[1], "boom");
  auto diags = std::move(c).finish();
  ASSERT_EQ(diags.size(), 2u);
  const Error &e = diags.errors()[1];
  EXPECT_EQ(e.error_kind(), ErrorKind::UnsupportedOperation);
  EXPECT_EQ(e.msg_header(), "`+` is not supported between `x.A` and `y.A`");
  EXPECT_EQ(e.msg_details(), "  inner");
  ASSERT_EQ(e.secondary_annotations().size(), 3u);
  EXPECT_EQ(e.secondary_annotations()[0].label, "has type `x.A`");
  EXPECT_EQ(e.secondary_annotations()[1].range, src[2]);
  EXPECT_EQ(e.secondary_annotations()[2].label, "own");
  const Error &ie = diags.errors()[0];
  EXPECT_EQ(ie.error_kind(), ErrorKind::InternalError);
  EXPECT_EQ(ie.msg_details()->substr(0, 60),
            "  Sorry, Torvane encountered an internal error, this is alwa");
}

// Error settings with `entries` over the defaults (implicit-any and explicit-any-use are off by
// default; deprecated is advisory, bad-return hard).
ErrorConfig settings(const ErrorDisplayConfig &entries) {
  return ErrorConfig(&entries, std::nullopt, false, {}, TypeIgnoreUnknownTagBehavior::NoEffect);
}

TEST(Keeping, FromTheFileSettings) {
  Module plain = make_module("x = 1\n");
  const ErrorDisplayConfig table{{ErrorKind::Deprecated, Severity::Ignore},
                                 {ErrorKind::BadReturn, Severity::Ignore},
                                 {ErrorKind::ExplicitAnyUse, Severity::Warn}};
  auto keeping = ErrorKeeping::for_module(settings(table), plain, ModuleRanges{});
  ASSERT_NE(keeping, nullptr);
  struct Case {
    ErrorKind kind;
    bool kept;
  };
  const Case cases[] = {
      {ErrorKind::ImplicitAny, false},       // off by default
      {ErrorKind::ImplicitAnyLambda, false}, // off through its parent
      {ErrorKind::Deprecated, false},        // advisory, turned off
      {ErrorKind::BadReturn, true},          // turned off, but hard: counted while solving
      {ErrorKind::ExplicitAnyUse, true},     // off by default, turned on
      {ErrorKind::BadAssignment, true},      // on by default
  };
  for (const Case &c : cases) EXPECT_EQ(keeping->keeps(c.kind), c.kept) << to_name(c.kind);

  // A suppression comment anywhere, or a file-level one, keeps everything: a suppressed error
  // of a turned-off kind is still counted and shown on hover.
  Module commented = make_module("x = 1\ny = 2  # type: ignore\n");
  EXPECT_EQ(ErrorKeeping::for_module(settings(table), commented, ModuleRanges{}), nullptr);
  ModuleRanges file_level;
  file_level.file_suppressions.push_back(Suppression{});
  EXPECT_EQ(ErrorKeeping::for_module(settings(table), plain, file_level), nullptr);
}

// Two names of a module with no suppression comments, under the default settings (implicit-any
// off, bad-return hard).
class DefaultKeeping : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(keeping, nullptr); }

  Marked src{"⟦x⟧ = 1\n⟦y⟧ = 2\n"};
  const py::TextRange x = src[0], y = src[1];
  Module m = make_module(src.text());
  const ErrorDisplayConfig defaults;
  std::shared_ptr<const ErrorKeeping> keeping =
      ErrorKeeping::for_module(settings(defaults), m, ModuleRanges{});
};

TEST_F(DefaultKeeping, UnkeptErrorsCountButFormatNothing) {
  ErrorCollector c(m, ErrorStyle::Delayed, keeping);
  EXPECT_FALSE(c.keeps(ErrorKind::ImplicitAny));
  EXPECT_TRUE(c.keeps(ErrorKind::BadReturn));

  int formatted = 0;
  bool produced = false;
  c.report(x, ErrorKind::ImplicitAny, "got `{}`", CountedArg{&formatted})
      .detail("and `{}`", CountedArg{&formatted})
      .with_annotation(y, "label")
      .emit();
  auto lazy = c.builder_with(y, ErrorKind::ImplicitAny, [&] {
    produced = true;
    return std::string("costly");
  });
  // Still enabled: the usual `if (auto b = ...)` emits it.
  EXPECT_TRUE(lazy);
  EXPECT_FALSE(lazy.formats());
  std::move(lazy).emit();
  EXPECT_EQ(formatted, 0);
  EXPECT_FALSE(produced);
  // An attempt that met only an unkept error still failed; nothing hard happened.
  EXPECT_FALSE(c.is_empty());
  EXPECT_FALSE(c.has_hard());
  EXPECT_EQ(c.len(), 2u);
  // Recorded twice at one range, counted once, as identical messages are.
  c.builder(x, ErrorKind::ImplicitAny, "another text").emit();
  EXPECT_EQ(c.len(), 2u);
  c.report(y, ErrorKind::BadReturn, "bad `{}`", CountedArg{&formatted}).emit();
  EXPECT_EQ(formatted, 1);
  EXPECT_TRUE(c.has_hard());
  EXPECT_EQ(c.len_hard(), 1u);

  // A speculative check and a local collector made like `c` keep what `c` keeps.
  {
    SpeculativeErrors attempt(c);
    attempt->report(x, ErrorKind::ImplicitAny, "{}", CountedArg{&formatted}).emit();
    EXPECT_TRUE(attempt.failed());
    std::move(attempt).keep_into(c);
  }
  ErrorCollector like = ErrorCollector::local_like(c);
  EXPECT_EQ(like.keeping(), keeping.get());
  like.builder(y, ErrorKind::ImplicitAnyLambda, "lambda").emit();
  std::vector<Error> taken = like.take_errors();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_TRUE(taken[0].is_unformatted());
  EXPECT_EQ(taken[0].error_kind(), ErrorKind::ImplicitAnyLambda);
  EXPECT_EQ(taken[0].msg_header(), "");
  EXPECT_EQ(formatted, 1);

  // `add_report` records what `report(...).emit()` records, formatting only a kept kind.
  {
    ErrorCollector direct = ErrorCollector::local_like(c);
    ErrorCollector built = ErrorCollector::local_like(c);
    for (ErrorKind kind : {ErrorKind::ImplicitAny, ErrorKind::BadReturn}) {
      const int before = formatted;
      direct.add_report(x, kind, "got `{}`", CountedArg{&formatted});
      EXPECT_EQ(formatted - before, c.keeps(kind) ? 1 : 0);
      built.report(x, kind, "got `{}`", CountedArg{&formatted}).emit();
    }
    EXPECT_EQ(direct.len(), 2u);
    EXPECT_EQ(direct.take_errors(), built.take_errors());
    ErrorCollector never = ErrorCollector::local(m, ErrorStyle::Never, keeping.get());
    never.add_report(x, ErrorKind::ImplicitAny, "got `{}`", CountedArg{&formatted});
    EXPECT_TRUE(never.is_empty());
  }

  // A collector made without a keeping keeps everything, as before.
  ErrorCollector whole = ErrorCollector::local(m, ErrorStyle::Delayed);
  whole.builder(x, ErrorKind::ImplicitAny, "whole").emit();
  c.extend(std::move(whole));

  // Nobody sees the errors without messages after solving; one that came whole stays whole,
  // even where an unformatted one stood at its range.
  auto diags = std::move(c).finish();
  std::vector<std::string> headers;
  for (const Error &e : diags.errors()) headers.push_back(e.msg_header());
  EXPECT_EQ(headers, (std::vector<std::string>{"whole", "bad `arg`"}));
}

// What the gathering is handed at the end of a module's solve: nothing for the records its
// keeping turns off, the rest as `take_errors` gives it; `finish` leaves out every error
// without a message.
TEST_F(DefaultKeeping, TakenForTheGatheringWithoutTurnedOffRecords) {
  ASSERT_FALSE(keeping->keeps(ErrorKind::ImplicitAny));
  ASSERT_TRUE(keeping->keeps(ErrorKind::UnusedImport));
  auto fill = [&](ErrorCollector &c) {
    c.builder(y, ErrorKind::BadReturn, "bad").emit();
    c.builder(x, ErrorKind::ImplicitAny, "").emit();
    // A probe's record of a kind the module keeps: made into its `Error` like any other.
    ErrorCollector probe = ErrorCollector::local_probe(m);
    probe.builder(x, ErrorKind::UnusedImport, "").emit();
    c.extend(std::move(probe));
  };
  ErrorCollector c(m, ErrorStyle::Delayed, keeping);
  fill(c);
  std::vector<Error> got = c.take_errors_for_gathering();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].msg_header(), "bad");
  EXPECT_EQ(got[1], Error::unformatted(m, x, ErrorKind::UnusedImport));
  EXPECT_TRUE(c.is_empty());

  // Only records turned off: the errors are handed on as they stand.
  ErrorCollector off(m, ErrorStyle::Delayed, keeping);
  off.builder(x, ErrorKind::ImplicitAny, "").emit();
  off.builder(y, ErrorKind::BadReturn, "bad").emit();
  off.builder(y, ErrorKind::ImplicitAny, "").emit();
  std::vector<Error> only = off.take_errors_for_gathering();
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].msg_header(), "bad");
  EXPECT_TRUE(off.is_empty());

  ErrorCollector all(m, ErrorStyle::Delayed);
  fill(all);
  all.builder(x, ErrorKind::ImplicitAny, "").emit();
  EXPECT_EQ(all.take_errors_for_gathering().size(), 4u);

  ErrorCollector finished(m, ErrorStyle::Delayed, keeping);
  fill(finished);
  auto diags = std::move(finished).finish();
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags.errors()[0].msg_header(), "bad");
}

// A module's collector with a keeping is read only for the gathering, which leaves out the
// records of the kinds it turns off: a calculation's hand-over drops them at once. Whatever
// else is handed over, and a refused batch, is as before.
TEST_F(DefaultKeeping, HandOversToAModuleDropTurnedOffRecords) {
  ASSERT_FALSE(keeping->keeps(ErrorKind::ImplicitAny));
  ASSERT_TRUE(keeping->keeps(ErrorKind::UnusedImport));
  auto calculation = [&] {
    ErrorCollector c = ErrorCollector::local(m, ErrorStyle::Delayed, keeping.get());
    c.builder(x, ErrorKind::ImplicitAny, "").emit();
    c.builder(y, ErrorKind::BadReturn, "bad").emit();
    c.builder(y, ErrorKind::ImplicitAny, "").emit();
    // A probe's record of a kind the module keeps goes over as it is.
    ErrorCollector probe = ErrorCollector::local_probe(m);
    probe.builder(x, ErrorKind::UnusedImport, "").emit();
    c.extend(std::move(probe));
    return c;
  };
  auto only_turned_off = [&] {
    ErrorCollector c = ErrorCollector::local(m, ErrorStyle::Delayed, keeping.get());
    c.builder(x, ErrorKind::ImplicitAny, "").emit();
    return c;
  };

  ErrorCollector module_errors(m, ErrorStyle::Delayed, keeping);
  ErrorCollector refused = calculation();
  EXPECT_FALSE(module_errors.append_if(refused, [] { return false; }));
  EXPECT_EQ(refused.len(), 4u);
  EXPECT_TRUE(module_errors.is_empty());
  ErrorCollector c = calculation();
  EXPECT_TRUE(module_errors.append_if(c, [] { return true; }));
  EXPECT_TRUE(c.is_empty());
  EXPECT_EQ(module_errors.len(), 2u);
  // Only records turned off: nothing is appended, yet the change took effect.
  bool decided = false;
  ErrorCollector quiet = only_turned_off();
  EXPECT_TRUE(module_errors.append_if(quiet, [&] { return decided = true; }));
  EXPECT_TRUE(decided);
  EXPECT_TRUE(quiet.is_empty());
  EXPECT_EQ(module_errors.len(), 2u);

  // What the gathering is handed is what it was handed when they were kept.
  ErrorCollector kept_all(m, ErrorStyle::Delayed, keeping);
  kept_all.extend(calculation());
  kept_all.extend(only_turned_off());
  // Cleaned both (counting cleans), as the gathering cleans what it is handed.
  EXPECT_EQ(kept_all.len(), 4u);
  EXPECT_EQ(module_errors.take_errors_for_gathering(), kept_all.take_errors_for_gathering());

  // A moved module's collector still drops them; one without a keeping keeps them all.
  ErrorCollector moved(std::move(module_errors));
  ErrorCollector again = only_turned_off();
  EXPECT_TRUE(moved.append_if(again, [] { return true; }));
  EXPECT_TRUE(moved.is_empty());
  ErrorCollector whole(m, ErrorStyle::Delayed);
  ErrorCollector into_whole = calculation();
  EXPECT_TRUE(whole.append_if(into_whole, [] { return true; }));
  EXPECT_EQ(whole.len(), 4u);
  // An attempt of a module's collector is read (whether it failed): it drops nothing.
  ErrorCollector attempt = ErrorCollector::attempt_like(moved);
  ErrorCollector into_attempt = only_turned_off();
  EXPECT_TRUE(attempt.append_if(into_attempt, [] { return true; }));
  EXPECT_FALSE(attempt.is_empty());
}

TEST(Keeping, ContextDecidesTheKind) {
  Marked src("⟦⟦a⟧ + ⟦b⟧⟧\n");
  Module m = make_module(src.text());
  const ErrorDisplayConfig defaults;
  auto keeping = ErrorKeeping::for_module(settings(defaults), m, ModuleRanges{});
  ASSERT_NE(keeping, nullptr);
  ErrorCollector c(m, ErrorStyle::Delayed, keeping);
  auto iteration = [] { return ErrorContext{ErrorContext::Iteration{Type::any_explicit()}}; };
  // A context gives an error of an unkept kind a kept one: the texts handed over as strings
  // are all there.
  c.builder(src[0], ErrorKind::ImplicitAny, "inner")
      .with_detail("more")
      .with_annotation(src[1], "here")
      .with_context(iteration)
      .emit();
  std::vector<Error> taken = c.take_errors();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_FALSE(taken[0].is_unformatted());
  EXPECT_EQ(taken[0].error_kind(), ErrorKind::NotIterable);
  EXPECT_EQ(taken[0].msg(), "Type `Any` is not iterable\n  inner\n  more");
  ASSERT_EQ(taken[0].secondary_annotations().size(), 1u);
  EXPECT_EQ(taken[0].secondary_annotations()[0].label, "here");

  // A text left unformatted cannot become part of a kept error.
  EXPECT_DEATH(
      { c.report(src[0], ErrorKind::ImplicitAny, "inner {}", 1).with_context(iteration).emit(); },
      "an error begun as `implicit-any` ends as `not-iterable`, which is kept, but a text of "
      "it was not formatted");
  ErrorCollector inner = ErrorCollector::local_like(c);
  inner.builder(src[1], ErrorKind::ImplicitAny, "lost").emit();
  EXPECT_DEATH(
      {
        c.builder(src[0], ErrorKind::BadArgumentType, "outer")
            .with_errors_as_details(std::move(inner))
            .emit();
      },
      "ends as `bad-argument-type`, which is kept, but a text of it was not formatted");
}

TEST(Keeping, AttemptsKeepWhatTheirDestinationKeeps) {
  Marked src("⟦x⟧ = 1\n⟦y⟧ = 2\n");
  const py::TextRange x = src[0], y = src[1];
  Module m = make_module(src.text());
  const ErrorDisplayConfig table{{ErrorKind::Deprecated, Severity::Warn}};
  auto keeping = ErrorKeeping::for_module(settings(table), m, ModuleRanges{});
  ASSERT_NE(keeping, nullptr);
  ErrorCollector shown(m, ErrorStyle::Delayed, keeping);
  ErrorCollector dropped(m, ErrorStyle::Never, keeping);
  ErrorCollector whole(m, ErrorStyle::Delayed);
  // A calculation's collectors, of one thread.
  ErrorCollector local_shown = ErrorCollector::local(m, ErrorStyle::Delayed, keeping.get());
  ErrorCollector local_dropped = ErrorCollector::local(m, ErrorStyle::Never, keeping.get());
  ErrorCollector local_whole = ErrorCollector::local(m, ErrorStyle::Delayed);
  struct Case {
    const char *what;
    ErrorCollector attempt;
    // Whether implicit-any, deprecated (turned on here, but advisory) and bad-return (hard)
    // are kept whole.
    bool implicit_any, deprecated, bad_return;
  };
  Case cases[] = {
      {"of a shown collector", ErrorCollector::attempt_like(shown), false, true, true},
      {"of a collector without keeping", ErrorCollector::attempt_like(whole), true, true, true},
      // Nobody sees these errors; only the hard ones are counted.
      {"of a dropping collector", ErrorCollector::attempt_like(dropped), false, false, true},
      {"probe", ErrorCollector::probe(m), false, false, true},
      {"folded into a kept error",
       ErrorCollector::folded_attempt_like(shown, ErrorKind::NoMatchingOverload), true, true, true},
      {"folded into an unkept error",
       ErrorCollector::folded_attempt_like(shown, ErrorKind::ImplicitAny), false, true, true},
      {"folded into a dropped error",
       ErrorCollector::folded_attempt_like(dropped, ErrorKind::NoMatchingOverload), false, false,
       true},
      // The one-thread forms keep exactly what their shared forms keep.
      {"local, of a shown collector", ErrorCollector::local_attempt_like(shown), false, true, true},
      {"local, of a collector without keeping", ErrorCollector::local_attempt_like(whole), true,
       true, true},
      {"local, of a dropping collector", ErrorCollector::local_attempt_like(dropped), false, false,
       true},
      {"local probe", ErrorCollector::local_probe(m), false, false, true},
      // Of a local collector, each form is local and keeps what it keeps of a shared one.
      {"of a local shown collector", ErrorCollector::attempt_like(local_shown), false, true, true},
      {"of a local collector without keeping", ErrorCollector::attempt_like(local_whole), true,
       true, true},
      {"of a local dropping collector", ErrorCollector::attempt_like(local_dropped), false, false,
       true},
      {"folded into a kept error, of a local collector",
       ErrorCollector::folded_attempt_like(local_shown, ErrorKind::NoMatchingOverload), true, true,
       true},
      {"folded into an unkept error, of a local collector",
       ErrorCollector::folded_attempt_like(local_shown, ErrorKind::ImplicitAny), false, true, true},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    // An attempt records whatever its destination does: whether it failed is read from it.
    EXPECT_TRUE(c.attempt.enabled());
    EXPECT_EQ(c.attempt.keeps(ErrorKind::ImplicitAny), c.implicit_any);
    EXPECT_EQ(c.attempt.keeps(ErrorKind::Deprecated), c.deprecated);
    EXPECT_EQ(c.attempt.keeps(ErrorKind::BadReturn), c.bad_return);
    c.attempt.report(x, ErrorKind::ImplicitAny, "any {}", 1).emit();
    EXPECT_FALSE(c.attempt.is_empty());
    EXPECT_FALSE(c.attempt.has_hard());
    c.attempt.report(y, ErrorKind::BadReturn, "bad {}", 2).emit();
    EXPECT_EQ(c.attempt.len_hard(), 1u);

    // A move hands the errors, the module and what is kept over. The moved-from collector is
    // left empty; a local one still records as before, a shared one records nothing.
    const bool local = c.attempt.is_local();
    ErrorCollector moved(std::move(c.attempt));
    EXPECT_EQ(moved.is_local(), local);
    EXPECT_TRUE(moved.module() == m);
    EXPECT_EQ(moved.keeps(ErrorKind::ImplicitAny), c.implicit_any);
    EXPECT_EQ(moved.keeps(ErrorKind::Deprecated), c.deprecated);
    EXPECT_EQ(moved.keeps(ErrorKind::BadReturn), c.bad_return);
    EXPECT_EQ(moved.len(), 2u);
    EXPECT_EQ(moved.len_hard(), 1u);
    EXPECT_TRUE(c.attempt.is_empty());
    EXPECT_EQ(c.attempt.len(), 0u);
    EXPECT_TRUE(c.attempt.is_local());
    EXPECT_EQ(c.attempt.enabled(), local);
    c.attempt.report(x, ErrorKind::BadReturn, "after the move").emit();
    EXPECT_EQ(c.attempt.is_empty(), !local);
    ErrorCollector more = ErrorCollector::local(m, ErrorStyle::Delayed);
    more.report(y, ErrorKind::BadReturn, "handed over").emit();
    c.attempt.extend(std::move(more));
    EXPECT_EQ(c.attempt.len_hard(), local ? 2u : 0u);
    moved.extend(std::move(c.attempt));
    EXPECT_EQ(moved.len_hard(), local ? 3u : 1u);
  }
  EXPECT_TRUE(ErrorCollector::local_attempt_like(shown).is_local());
  EXPECT_TRUE(ErrorCollector::local_probe(m).is_local());
  // An attempt locks only when its destination does: one of a shared collector may be handed
  // to it from another thread; one of a local collector never leaves its thread, nor does a
  // probe.
  EXPECT_FALSE(ErrorCollector::attempt_like(shown).is_local());
  EXPECT_FALSE(ErrorCollector::attempt_like(dropped).is_local());
  EXPECT_FALSE(
      ErrorCollector::folded_attempt_like(shown, ErrorKind::NoMatchingOverload).is_local());
  EXPECT_TRUE(ErrorCollector::probe(m).is_local());
  for (ErrorCollector *like : {&local_shown, &local_dropped, &local_whole}) {
    EXPECT_TRUE(ErrorCollector::attempt_like(*like).is_local());
    EXPECT_TRUE(
        ErrorCollector::folded_attempt_like(*like, ErrorKind::NoMatchingOverload).is_local());
  }
  // An attempt of a local collector borrows the collector's module, not the collector: it
  // outlives the collector it was made like (an argument's cached inference outlives the
  // attempt it was first made for), and an attempt of an attempt borrows the same module.
  {
    ErrorCollector nested = [&] {
      ErrorCollector outer = ErrorCollector::attempt_like(local_shown);
      return ErrorCollector::attempt_like(outer);
    }();
    EXPECT_TRUE(nested.is_local());
    EXPECT_TRUE(&nested.module() == &local_shown.module());
    nested.report(x, ErrorKind::ImplicitAny, "any").emit();
    nested.report(y, ErrorKind::BadReturn, "nested {}", 3).emit();
    local_shown.extend(std::move(nested));
    std::vector<Error> taken = local_shown.take_errors();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_TRUE(taken[0].is_unformatted());
    EXPECT_TRUE(taken[0].module() == m);
    EXPECT_EQ(taken[1].msg_header(), "nested 3");
  }
  // A shown collector's attempt owns its module and outlives a move of its destination.
  ErrorCollector attempt = ErrorCollector::attempt_like(shown);
  ErrorCollector moved(std::move(shown));
  attempt.report(x, ErrorKind::ImplicitAny, "any").emit();
  attempt.report(y, ErrorKind::BadReturn, "bad").emit();
  moved.extend(std::move(attempt));
  auto diags = std::move(moved).finish();
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags.errors()[0].msg_header(), "bad");
}

TEST(Keeping, WhetherOneCollectorKeepsAllAnotherKeeps) {
  Module m = make_module("x = 1\n");
  const ErrorDisplayConfig defaults;
  const ErrorDisplayConfig more{{ErrorKind::ImplicitAny, Severity::Warn}};
  auto usual = ErrorKeeping::for_module(settings(defaults), m, ModuleRanges{});
  auto wider = ErrorKeeping::for_module(settings(more), m, ModuleRanges{});
  ASSERT_NE(usual, nullptr);
  ASSERT_NE(wider, nullptr);
  ErrorCollector whole(m, ErrorStyle::Delayed);
  ErrorCollector shown(m, ErrorStyle::Delayed, usual);
  ErrorCollector shown_wider(m, ErrorStyle::Delayed, wider);
  ErrorCollector dropped(m, ErrorStyle::Never);
  ErrorCollector probe = ErrorCollector::probe(m);
  struct Case {
    const char *what;
    const ErrorCollector *source, *destination;
    bool keeps_all;
  };
  const Case cases[] = {
      {"whole into whole", &whole, &whole, true},
      {"whole into shown", &whole, &shown, true},
      {"shown into whole", &shown, &whole, false},
      {"shown into itself", &shown, &shown, true},
      {"shown into one that keeps one kind more", &shown, &shown_wider, false},
      {"one that keeps one kind more into shown", &shown_wider, &shown, true},
      {"probe into shown", &probe, &shown, false},
      {"shown into a probe", &shown, &probe, true},
      // Anything serves a collector that records nothing; one that records nothing serves
      // nobody who records.
      {"probe into dropped", &probe, &dropped, true},
      {"dropped into dropped", &dropped, &dropped, true},
      {"dropped into a probe", &dropped, &probe, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.source->keeps_all_of(*c.destination), c.keeps_all) << c.what;
}

TEST(Keeping, HeadersReadBackMustHaveBeenKept) {
  Marked src("⟦x⟧ = 1\n⟦y⟧ = 2\n");
  Module m = make_module(src.text());
  const ErrorDisplayConfig defaults;
  auto keeping = ErrorKeeping::for_module(settings(defaults), m, ModuleRanges{});
  ErrorCollector c(m, ErrorStyle::Delayed, keeping);
  ErrorCollector folded = ErrorCollector::folded_attempt_like(c, ErrorKind::NoMatchingOverload);
  folded.report(src[1], ErrorKind::ImplicitAny, "second {}", 2).emit();
  folded.report(src[0], ErrorKind::BadReturn, "first {}", 1).emit();
  // In the order recorded, not cleaned.
  c.builder(src[0], ErrorKind::NoMatchingOverload, "none")
      .with_detail("lead")
      .with_headers_of(folded.take_errors())
      .emit();
  std::vector<Error> taken = c.take_errors();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].msg(), "none\n  lead\n  second 2\n  first 1");

  // Read back from an attempt that did not keep its errors whole: an unkept error may take the
  // headers as they are, a kept one may not.
  ErrorCollector attempt = ErrorCollector::attempt_like(c);
  attempt.report(src[1], ErrorKind::ImplicitAny, "lost").emit();
  std::vector<Error> unkept = attempt.take_errors();
  c.builder(src[0], ErrorKind::ImplicitAny, "quiet").with_headers_of(unkept).emit();
  EXPECT_TRUE(c.take_errors()[0].is_unformatted());
  EXPECT_DEATH(
      { c.builder(src[0], ErrorKind::NoMatchingOverload, "none").with_headers_of(unkept).emit(); },
      "ends as `no-matching-overload`, which is kept, but a text of it was not formatted");
}

// A folded attempt of a one-thread collector makes the headlines given as producers only when
// its errors are read, and reads exactly as a collector that made them at once: the same
// counts after every step, and the same errors in the same order when taken (the scripts are
// testdata/collector/deferred_headlines.cases).
TEST(Collector, FoldedAttemptsMakeDeferredHeadlinesWhenRead) {
  Marked src("⟦a⟧ = ⟦b⟧\n⟦c⟧ = 1\n");
  Module m = make_module(src.text());
  const py::TextRange a = src[0], b = src[1];
  const py::TextRange spans[] = {src[0], src[1], src[2]};
  ErrorCollector caller = ErrorCollector::local(m, ErrorStyle::Delayed);
  ASSERT_FALSE(is_hard_error(ErrorKind::Deprecated));

  auto shown = [](const std::vector<Error> &errors) {
    std::vector<std::string> out;
    for (const Error &e : errors)
      out.push_back(
          fmt::format("{} {} {}", e.display_range().to_string(), to_name(e.error_kind()), e.msg()));
    return out;
  };
  // One collector under a script: what it counted, and how many headlines it made.
  struct Run {
    ErrorCollector &errors;
    int made = 0;
    std::vector<size_t> counts;
    void deferred(py::TextRange r, std::string header,
                  ErrorKind kind = ErrorKind::BadArgumentType) {
      errors
          .builder_deferred(r, kind,
                            [this, header] {
                              ++made;
                              return header;
                            })
          .with_detail("why")
          .with_annotation(r, "here")
          .emit();
    }
    void in_context(py::TextRange r) {
      errors
          .builder_deferred(r, ErrorKind::BadArgumentType,
                            [this] {
                              ++made;
                              return std::string("inner");
                            })
          .with_context([] { return ErrorContext{ErrorContext::Iteration{Type::none()}}; })
          .emit();
    }
    void plain(py::TextRange r, std::string header) {
      errors.builder(r, ErrorKind::BadAssignment, std::move(header)).emit();
    }
    void count() {
      counts.push_back(errors.len_hard());
      counts.push_back(errors.has_hard() ? 1 : 0);
      counts.push_back(errors.is_empty() ? 1 : 0);
      counts.push_back(errors.len());
    }
  };
  // Runs a case's steps on one collector.
  auto script = [&](const ScriptCase &k, Run &r) {
    for (const Step &step : k.steps) {
      if (step.verb == "deferred") {
        r.deferred(spans[step.span], step.header, step.kind.value_or(ErrorKind::BadArgumentType));
      } else if (step.verb == "plain") {
        r.plain(spans[step.span], step.header);
      } else if (step.verb == "in context") {
        r.in_context(spans[step.span]);
      } else if (step.verb == "count") {
        r.count();
      } else {
        ADD_FAILURE() << "no step `" << step.verb << "`";
      }
    }
  };
  for (const ScriptCase &k : read_cases("deferred_headlines.cases")) {
    SCOPED_TRACE(k.name);
    ErrorCollector folded =
        ErrorCollector::folded_attempt_like(caller, ErrorKind::NoMatchingOverload);
    ErrorCollector eager = ErrorCollector::local(m, ErrorStyle::Delayed);
    Run deferring{folded}, at_once{eager};
    script(k, deferring);
    script(k, at_once);
    EXPECT_EQ(deferring.counts, at_once.counts);
    EXPECT_EQ(deferring.made, static_cast<int>(k.count("made before taken")));
    std::vector<Error> taken = folded.take_errors();
    std::vector<Error> made_at_once = eager.take_errors();
    EXPECT_EQ(shown(taken), shown(made_at_once));
    EXPECT_TRUE(taken == made_at_once);
    EXPECT_EQ(taken.size(), k.count("taken"));
    EXPECT_EQ(deferring.made, at_once.made);
  }

  // A deferred error stays so when its attempt is moved, and is made when handed over.
  ErrorCollector folded =
      ErrorCollector::folded_attempt_like(caller, ErrorKind::NoMatchingOverload);
  Run run{folded};
  run.deferred(a, "moved");
  ErrorCollector moved(std::move(folded));
  EXPECT_EQ(moved.len_hard(), 1u);
  EXPECT_EQ(run.made, 0);
  caller.extend(std::move(moved));
  EXPECT_EQ(run.made, 1);
  std::vector<Error> handed = caller.take_errors();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].msg(), "moved\n  why");
  EXPECT_EQ(handed[0].secondary_annotations().size(), 1u);

  // A detail made with the headline leads the builder's own, whether the headline is made when
  // read or when emitted, and under a context it follows the builder's headline.
  auto led = [&](ErrorCollector &errors, bool in_context) {
    std::optional<ErrorBuilder> b;
    b.emplace(errors.builder_deferred(a, ErrorKind::BadArgumentType, [] {
      return DeferredHeadline("head", std::string("first"));
    }));
    if (in_context)
      b.emplace(std::move(*b).with_context(
          [] { return ErrorContext{ErrorContext::Iteration{Type::none()}}; }));
    std::move(*b).with_detail("why").emit();
    std::vector<Error> out = errors.take_errors();
    return out.size() == 1 ? out[0].msg() : std::string();
  };
  for (bool in_context : {false, true}) {
    ErrorCollector deferring =
        ErrorCollector::folded_attempt_like(caller, ErrorKind::NoMatchingOverload);
    ErrorCollector eager = ErrorCollector::local(m, ErrorStyle::Delayed);
    const std::string read = led(deferring, in_context);
    EXPECT_EQ(read, led(eager, in_context));
    EXPECT_TRUE(read.ends_with(in_context ? "\n  head\n  first\n  why" : "head\n  first\n  why"))
        << read;
  }

  // Other collectors make a kept error's headline when it is emitted, and never one of a kind
  // they do not keep.
  ErrorCollector shared(m, ErrorStyle::Delayed);
  ErrorCollector never(m, ErrorStyle::Never);
  ErrorCollector shared_folded =
      ErrorCollector::folded_attempt_like(shared, ErrorKind::NoMatchingOverload);
  ErrorCollector probe = ErrorCollector::folded_attempt_like(never, ErrorKind::NoMatchingOverload);
  for (ErrorCollector *other : {&shared_folded, &probe, &caller}) {
    Run r{*other};
    r.deferred(a, "kept");
    EXPECT_EQ(r.made, 1);
    r.deferred(b, "advisory", ErrorKind::Deprecated);
    EXPECT_EQ(r.made, other == &probe ? 1 : 2);
    EXPECT_EQ(other->len(), 2u);
    (void)other->take_errors();
  }
  // A plain attempt of a local collector defers like a folded one, and so do the one-thread
  // attempt of a shared collector and a probe.
  ErrorCollector plain = ErrorCollector::attempt_like(caller);
  ErrorCollector of_shared = ErrorCollector::local_attempt_like(shared);
  ErrorCollector local_probe = ErrorCollector::probe(m);
  for (ErrorCollector *other : {&plain, &of_shared, &local_probe}) {
    Run r{*other};
    r.deferred(a, "kept");
    r.deferred(b, "also kept");
    EXPECT_EQ(other->len(), 2u);
    EXPECT_TRUE(other->has_hard());
    EXPECT_EQ(r.made, 0);
    EXPECT_EQ(other->take_errors().size(), 2u);
    EXPECT_EQ(r.made, 2);
  }
}

// An attempt inside a folded one defers as well, and hands its deferred errors over unmade
// while they stay apart from the folded attempt's; what is read is what collectors that make
// every headline at once would give, in the same order and merged alike (the scripts are
// testdata/collector/attempts_inside_a_folded_one.cases).
TEST(Collector, AttemptsInsideAFoldedOneHandDeferredErrorsOver) {
  Marked src("⟦a⟧ = ⟦b⟧\n⟦c⟧ = 1\n");
  Module m = make_module(src.text());
  const py::TextRange a = src[0], b = src[1], c = src[2];
  ErrorCollector caller = ErrorCollector::local(m, ErrorStyle::Delayed);
  int made = 0;
  auto deferred = [&](ErrorCollector &errors, py::TextRange r, std::string header) {
    errors
        .builder_deferred(r, ErrorKind::BadArgumentType,
                          [&made, header] {
                            ++made;
                            return DeferredHeadline(header, std::string("first"));
                          })
        .with_detail("why")
        .emit();
  };
  auto plain = [](ErrorCollector &errors, py::TextRange r, const std::string &header) {
    errors.builder(r, ErrorKind::BadAssignment, header).emit();
  };
  auto shown = [](const std::vector<Error> &errors) {
    std::vector<std::string> out;
    for (const Error &e : errors)
      out.push_back(fmt::format("{} {}", e.display_range().to_string(), e.msg()));
    return out;
  };
  const py::TextRange spans[] = {a, b, c};
  // Runs a case's steps on a folded attempt (`outer`) and an attempt of it (`inner`).
  auto script = [&](const ScriptCase &k, ErrorCollector &outer, ErrorCollector &inner) {
    for (const Step &step : k.steps) {
      const std::string_view verb = step.verb;
      const bool in_outer = verb.starts_with("outer ");
      ErrorCollector &errors = in_outer ? outer : inner;
      const std::string_view what = verb.substr(verb.find(' ') + 1);
      if (!in_outer && !verb.starts_with("inner ")) {
        ADD_FAILURE() << "no attempt named in `" << verb << "`";
      } else if (what == "deferred") {
        deferred(errors, spans[step.span], step.header);
      } else if (what == "plain") {
        plain(errors, spans[step.span], step.header);
      } else if (what == "holds") {
        EXPECT_EQ(errors.len(), step.number);
      } else {
        ADD_FAILURE() << "no step `" << verb << "`";
      }
    }
  };
  for (const ScriptCase &k : read_cases("attempts_inside_a_folded_one.cases")) {
    SCOPED_TRACE(k.name);
    const bool is_counted = k.expect("counted") == "yes";
    ErrorCollector folded =
        ErrorCollector::folded_attempt_like(caller, ErrorKind::NoMatchingOverload);
    ErrorCollector inner = ErrorCollector::attempt_like(folded);
    made = 0;
    script(k, folded, inner);
    folded.extend(std::move(inner));
    EXPECT_TRUE(inner.is_empty());
    const size_t counted = is_counted ? folded.len() : 0;
    EXPECT_EQ(made, static_cast<int>(k.count("made before taken")));
    std::vector<Error> taken = folded.take_errors();

    ErrorCollector eager = ErrorCollector::local(m, ErrorStyle::Delayed);
    ErrorCollector eager_inner = ErrorCollector::local(m, ErrorStyle::Delayed);
    script(k, eager, eager_inner);
    eager.extend(std::move(eager_inner));
    EXPECT_EQ(counted, is_counted ? eager.len() : 0);
    std::vector<Error> made_at_once = eager.take_errors();
    EXPECT_EQ(shown(taken), shown(made_at_once));
    EXPECT_TRUE(taken == made_at_once);
    EXPECT_EQ(taken.size(), k.count("taken"));
  }

  // Two levels down, and through the one-thread form, the errors still reach the folded
  // attempt unmade; handed to a collector that does not defer, they are made.
  ErrorCollector folded =
      ErrorCollector::folded_attempt_like(caller, ErrorKind::NoMatchingOverload);
  ErrorCollector middle = ErrorCollector::local_attempt_like(folded);
  ErrorCollector inner = ErrorCollector::attempt_like(middle);
  made = 0;
  deferred(inner, a, "deep");
  middle.extend(std::move(inner));
  folded.extend(std::move(middle));
  EXPECT_EQ(made, 0);
  EXPECT_EQ(folded.len_hard(), 1u);
  caller.extend(std::move(folded));
  EXPECT_EQ(made, 1);
  std::vector<Error> handed = caller.take_errors();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].msg(), "deep\n  first\n  why");
}

TEST(Context, TypeCheckMessages) {
  torvane::testing::World w;
  Type i = w.int_(), s = w.str();
  ModuleName m = ModuleName::from_str("m");
  Marked src("class ⟦C⟧:\n    def ⟦f⟧(self): ...\n");
  Module other_mod = Module::new_(ModuleName::from_str("other"), ModulePath::filesystem("other.py"),
                                  std::make_shared<const std::string>(src.text()));
  Class c = Class::new_(ClassDefIndex{1}, Identifier{Name("C"), src[0]}, NestingContext::toplevel(),
                        other_mod, PrecomputedTParams::not_generic(), false, std::nullopt);
  FunctionKind method = FunctionKind::def(Arc<FuncDefId>::make(
      QName(Identifier{Name("f"), src[1]},
            NestingContext::class_(ShortIdentifier{src[0]}, NestingContext::toplevel()), other_mod),
      c, FuncDefIndex{1}));
  FunctionKind len(FunctionKind::Kind::Len);
  using K = TypeCheckKind;
  EXPECT_EQ((K{K::CallArgument{}}).format_error(i, s, m),
            "Argument `int` is not assignable to parameter with type `str`");
  EXPECT_EQ((K{K::CallArgument{"x", method}}).format_error(i, s, m),
            "Argument `int` is not assignable to parameter `x` with type `str` in function "
            "`other.C.f`");
  EXPECT_EQ((K{K::CallKwArgs{}}).format_error(i, s, m),
            "Unpacked keyword argument `int` is not assignable to kwargs type `str`");
  EXPECT_EQ((K{K::ImplicitFunctionReturn{true}}).format_error(i, s, m),
            "Function declared to return `str`, but one or more paths are missing an explicit "
            "`return`");
  EXPECT_EQ((K{K::TypedDictKey{true, std::nullopt}}).format_error(i, s, m),
            "`int` is not assignable to dict key with type `str`");
  EXPECT_EQ((K{K::CallArgument{std::nullopt, len}}).format_error(i, s, m),
            "Argument `int` is not assignable to parameter with type `str` in function `len`");
  Type a = w.instance("x", "A"), b = w.instance("y", "A");
  EXPECT_EQ((K{K::Assignment{}}).format_error(a, b, m), "`x.A` is not assignable to `y.A`");
  EXPECT_EQ((K{K::Assignment{}}).format_error(a, i, m), "`A` is not assignable to `int`");
  EXPECT_EQ((K{K::IterationVariable{"v", b}}).format_error(a, i, m),
            "Cannot use variable `v` with type `y.A` to iterate over elements of type `x.A`");
  EXPECT_EQ((K{K::MethodReturn{b, "meth"}}).format_error(a, i, m),
            "Return type `x.A` of function `y.A.meth` is not assignable to expected return type "
            "`int`");
  EXPECT_EQ((K{K::OverloadImplementation{Callable::list({}, i), Callable::list({}, a)}})
                .format_error(i, s, m),
            "Implementation signature `() -> A` does not accept all arguments that overload "
            "signature `() -> int` accepts");
  EXPECT_EQ(K::from_annotation_target(AnnotationTarget{AnnotationTarget::Kind::Assign, "v"})
                .format_error(i, s, m),
            "`int` is not assignable to variable `v` with type `str`");
  EXPECT_EQ((ErrorContext{ErrorContext::Iteration{w.list(a)}}).format(),
            "Type `list[A]` is not iterable");
  EXPECT_EQ((ErrorContext{ErrorContext::InplaceBinaryOp{{"+", {0, 1}, {2, 3}, a, b}}}).format(),
            "`+=` is not supported between `x.A` and `y.A`");
  TypeCheckContext ctx{K{K::Assignment{}}, std::nullopt, {{{1, 2}, "keep"}}};
  ctx = std::move(ctx).with_annotation(std::nullopt, "dropped");
  EXPECT_EQ(ctx.annotations.size(), 1u);
  EXPECT_EQ(ctx.annotations[0].second, "keep");
  ctx = std::move(ctx).with_annotation(py::TextRange{3, 4}, "new");
  EXPECT_EQ(ctx.annotations[0].second, "new");
}

} // namespace
} // namespace torvane::error
