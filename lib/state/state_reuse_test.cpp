// An edit inside one function body solves that function again and keeps the rest of the
// module: after every edit the module must read exactly as it does for a state that never saw
// the earlier text (its errors, the type recorded at every range, the answer of every key),
// whether the edit was kept in part or the module was solved whole.
//
// The modules and the edits are files under testdata/reuse/: the Python modules as they are
// checked, and beside them `*.cases`, each case an edit written as the lines it takes out and
// puts in with what is expected of it (testing/edit_cases.h reads them).

#include "lib/alt/answers/answers.h"
#include "lib/alt/types/class_field.h"
#include "lib/binding/bindings.h"
#include "lib/state/internal/reuse.h"
#include "lib/state/testing/edit_cases.h"
#include "lib/state/testing/project.h"
#include "lib/state/testing/reads.h"
#include "python_model/ast.h"
#include "types/all.h"
#include "util/testing/marked_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace torvane {
namespace {

using testing::EditCase;
using testing::expect_same;
using testing::Hunk;
using testing::Seen;
using testing::seen;
using testing::shown_errors;
using testing::TestProject;

std::string fixture(const std::string &relative) {
  return testing::read_fixture(testing::reuse_testdata() / relative);
}

std::vector<EditCase> cases(const std::string &file) {
  return testing::read_edit_cases(testing::reuse_testdata() / file);
}

// `text` with the hunk's earlier lines, where they first stand, made its later ones.
std::string edited(std::string text, const Hunk &hunk) {
  const std::optional<size_t> at = testing::hunk_offset(text, hunk);
  EXPECT_TRUE(at.has_value()) << "not in the text:\n" << hunk.before;
  if (at) text.replace(*at, hunk.before.size(), hunk.after);
  return text;
}

// The module a case edits (`module:`, else `fallback`), before and after the edit.
struct Texts {
  std::string before;
  std::string after;
};

Texts texts_of(const EditCase &c, const std::string &fallback, bool forward) {
  std::string base = fixture(c.key("module").value_or(fallback));
  std::string after = edited(base, c.hunk());
  if (!forward) std::swap(base, after);
  return {std::move(base), std::move(after)};
}

std::string trace(const EditCase &c, bool forward) {
  return fmt::format("{} ({}{})", c.name, forward ? "forward" : "back",
                     c.key("module") ? ", " + *c.key("module") : "");
}

void write(const std::filesystem::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Outcome {
  Seen seen;
  uint64_t kept = 0;
  // Kept solves whose kept answers were rewritten to this run's definitions.
  uint64_t rewritten = 0;
};

Outcome run(State &state, TestProject &project, const Handle &h,
            const std::vector<std::filesystem::path> &changed) {
  std::unique_ptr<CommittingTransaction> t =
      state.new_committable_transaction(Require::OnDemand, nullptr);
  if (!changed.empty()) t->invalidate_disk(changed);
  std::vector<Handle> handles = project.handles();
  EXPECT_TRUE(t->run_internal(handles, Require::Everything).finished());
  Outcome out{seen(*t, h), t->counters().kept_solves.load(), t->counters().moved_rewrites.load()};
  state.commit_transaction(std::move(t), nullptr);
  return out;
}

std::shared_ptr<const ModuleAnswers> committed_answers(State &state, const Handle &h) {
  return state.new_transaction(Require::OnDemand, nullptr)->get_answers(h);
}

// `mod.py` checked with `before` in a state, then made `after` and checked again in it, beside a
// fresh state checking `after`: what the two show must be the same. With `read_earlier`, the
// answers before the edit are read (in a transaction of their own) between the two runs.
struct EditedModule {
  std::unique_ptr<State> state;
  std::unique_ptr<State> fresh_state;
  Handle h;
  std::shared_ptr<const ModuleAnswers> earlier;
  Outcome edited;
  Outcome fresh;
};

EditedModule edit_module(TestProject &project, const Texts &texts, bool read_earlier) {
  std::filesystem::path mod = project.file("mod.py", texts.before);
  std::unique_ptr<State> state = project.state(2);
  const Handle h = project.handle(mod);
  (void)run(*state, project, h, {});
  std::shared_ptr<const ModuleAnswers> earlier;
  if (read_earlier) earlier = committed_answers(*state, h);
  write(mod, texts.after);
  Outcome edited = run(*state, project, h, {mod});
  std::unique_ptr<State> fresh_state = project.state(2);
  Outcome fresh = run(*fresh_state, project, h, {});
  expect_same(edited.seen, fresh.seen);
  return {std::move(state), std::move(fresh_state), h, std::move(earlier), edited, fresh};
}

// The kept solves a case expects, unless it says either way.
void expect_kept(const EditCase &c, const Outcome &edited) {
  if (c.kept() >= 0) {
    EXPECT_EQ(edited.kept, static_cast<uint64_t>(c.kept()));
  }
}

// Edits the case's module (and `dep.py` where the case edits it too) and back in one state,
// each time against a fresh state on the text.
void check_edit(const EditCase &edit, bool forward) {
  SCOPED_TRACE(trace(edit, forward));
  const Texts mod_texts = texts_of(edit, "mod.py", forward);
  const std::string dep_text = fixture("dep.py");
  Texts dep_texts{dep_text, dep_text};
  bool dep_edited = false;
  for (const Hunk &h : edit.hunks) {
    if (h.file.empty()) continue;
    EXPECT_EQ(h.file, "dep.py");
    dep_texts.after = edited(dep_text, h);
    dep_edited = true;
    if (!forward) std::swap(dep_texts.before, dep_texts.after);
  }

  TestProject project(testing::per_test_name(forward ? "reuse_fwd" : "reuse_back"));
  std::filesystem::path dep = project.file("dep.py", dep_texts.before);
  std::filesystem::path mod = project.file("mod.py", mod_texts.before);
  std::unique_ptr<State> state = project.state(2);
  const Handle h = project.handle(mod);
  (void)run(*state, project, h, {});
  write(mod, mod_texts.after);
  std::vector<std::filesystem::path> changed{mod};
  if (dep_edited) {
    write(dep, dep_texts.after);
    changed.push_back(dep);
  }
  Outcome edited = run(*state, project, h, changed);

  std::unique_ptr<State> fresh_state = project.state(2);
  Outcome fresh = run(*fresh_state, project, h, {});
  expect_same(edited.seen, fresh.seen);
  expect_kept(edit, edited);
  // The fixture's own errors are there, so a kept edit that dropped them would show.
  EXPECT_GE(fresh.seen.errors.size(), 2u);
}

// testdata/reuse/edits.cases: edits of mod.py (and of dep.py with it), override.py and
// property.py, inside one body or not, keeping the text's length or moving what follows.
TEST(StateReuse, EditsReadAsAFreshState) {
  for (const EditCase &edit : cases("edits.cases")) {
    check_edit(edit, true);
    check_edit(edit, false);
  }
}

// testdata/reuse/moving.cases: edits that move what follows them, after which kept answers
// before the unit must not hold what the move shifts (the definitions after it).
TEST(StateReuse, MovingEditsReadAsAFreshState) {
  for (const EditCase &edit : cases("moving.cases")) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(trace(edit, forward));
      TestProject project(testing::per_test_name(forward ? "moving_fwd" : "moving_back"));
      auto [state, fresh_state, h, earlier, edited, fresh] =
          edit_module(project, texts_of(edit, "forward.py", forward), /*read_earlier=*/false);
      EXPECT_EQ(edited.kept, static_cast<uint64_t>(edit.kept()));
      EXPECT_EQ(edited.rewritten, std::stoull(edit.key("rewritten").value()));
      EXPECT_GE(fresh.seen.errors.size(), 1u);
    }
  }
}

// testdata/reuse/around.cases: an edit early in the module, before classes and functions that
// later code reads (a method its subclass overrides and a property calls, a later class read
// before its definition, a lambda, a name pinned by a use after the unit, errors after it): the
// keys on both sides of the unit are kept, those after it moved by the edit, and the module
// must read as fresh whichever way it was solved.
TEST(StateReuse, EditsEarlyInAModuleReadAsAFreshState) {
  for (const EditCase &edit : cases("around.cases")) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(trace(edit, forward));
      TestProject project(testing::per_test_name(forward ? "around_fwd" : "around_back"));
      auto [state, fresh_state, h, earlier, edited, fresh] =
          edit_module(project, texts_of(edit, "around.py", forward), /*read_earlier=*/false);
      expect_kept(edit, edited);
      EXPECT_GE(fresh.seen.errors.size(), 3u);
    }
  }
}

constexpr int kLongFunctions = 120;

// around.py with `kLongFunctions` functions before `class Base`, each calling one of as many
// after the rest, and every one of them with an error of its own.
std::string long_module() {
  std::string callers;
  std::string tail;
  for (int i = 0; i < kLongFunctions; ++i) {
    callers += fmt::format("def pre{0}(a: int) -> int:\n    s: str = a\n"
                           "    return f{0}(a) + Later().attr\n\n",
                           i);
    tail += fmt::format("def f{0}(a: int) -> int:\n    b = a + {0}\n    c = Later().attr + b\n"
                        "    d: str = c\n    return c\n\n",
                        i);
  }
  std::string text = fixture("around.py");
  const size_t base = text.find("class Base:");
  EXPECT_NE(base, std::string::npos);
  text.insert(base, callers);
  return text + "\n" + tail;
}

// testdata/reuse/long.cases: an edit early in a long module: the kept answers and traces on both
// sides of the unit are far more than one batch of trace entries, and many of them hold the
// classes and functions the edit moves (functions before the unit calling later ones and a later
// class), which must read as this run's records. Every function on either side has an error of
// its own, which must come out once, where a fresh state puts it.
TEST(StateReuse, EditsEarlyInALongModuleReadAsAFreshState) {
  const std::string text = long_module();
  for (const EditCase &edit : cases("long.cases")) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(trace(edit, forward));
      const std::string after = edited(text, edit.hunk());
      TestProject project(testing::per_test_name(forward ? "long_fwd" : "long_back"));
      auto [state, fresh_state, h, earlier, edited, fresh] = edit_module(
          project, forward ? Texts{text, after} : Texts{after, text}, /*read_earlier=*/false);
      EXPECT_EQ(edited.kept, static_cast<uint64_t>(edit.kept()));
      EXPECT_GE(fresh.seen.errors.size(), 2u * kLongFunctions);
    }
  }
}

// The signature answer of the function or method named `name`.
const alt::UndecoratedFunction *signature_of(const ModuleAnswers &answers, std::string_view name) {
  using K = binding::KeyUndecoratedFunction;
  const binding::Bindings &b = *answers.bindings;
  for (uint32_t i = 1; i <= b.keys<K>().len(); ++i) {
    const alt::AnswerSlot<alt::UndecoratedFunction> &slot =
        answers.answers->slot<K>(Idx<K>::new_(i));
    if (slot.load() == 0) continue;
    const alt::UndecoratedFunction &f = *slot.get();
    if (b.module().code_at(f.identifier.range) == name) return &f;
  }
  return nullptr;
}

// testdata/reuse/later_methods.cases: the methods after an edited one in a long class, read
// before and after it (bound, through a class method, a static method, a property, a decorator,
// a nested function), with errors after the edit: their signatures are kept at their new places,
// and whatever holds them (the recorded type of each read, the answer of each key, the errors)
// must read as a fresh state, which a method kept at its earlier place, or at a wrong one, would
// not. A later generic method (whose type variable the move shifts) is solved again, and its
// reads with it.
TEST(StateReuse, MethodsAfterAnEditKeepTheirSignaturesMoved) {
  for (const EditCase &edit : cases("later_methods.cases")) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(trace(edit, forward));
      TestProject project(testing::per_test_name(forward ? "later_fwd" : "later_back"));
      auto [state, fresh_state, h, earlier, edited, fresh] =
          edit_module(project, texts_of(edit, "later_methods.py", forward), /*read_earlier=*/true);
      EXPECT_GE(fresh.seen.errors.size(), 4u);
      expect_kept(edit, edited);
      const std::optional<std::string> moved = edit.key("signature moved");
      if (!moved) continue;
      // The later method's signature is the earlier one, moved: its parameter's type is the
      // very value the earlier run made, not one solved again.
      std::shared_ptr<const ModuleAnswers> now = committed_answers(*state, h);
      ASSERT_TRUE(earlier && earlier->answers && now && now->answers);
      const alt::UndecoratedFunction *was = signature_of(*earlier, *moved);
      const alt::UndecoratedFunction *is = signature_of(*now, *moved);
      ASSERT_TRUE(was && is);
      ASSERT_EQ(was->params.size(), 2u);
      ASSERT_EQ(is->params.size(), 2u);
      EXPECT_TRUE(is->params[1].ty().same_word(was->params[1].ty()));
      EXPECT_NE(is->identifier.range, was->identifier.range);
    }
  }
}

// The answer of the first field named `name`.
const ClassField *field_of(const ModuleAnswers &answers, std::string_view name) {
  using K = binding::KeyClassField;
  const binding::Bindings &b = *answers.bindings;
  for (uint32_t i = 1; i <= b.keys<K>().len(); ++i) {
    if (b.names().text(b.idx_to_key(Idx<K>::new_(i)).name) != name) continue;
    const auto &slot = answers.answers->slot<K>(Idx<K>::new_(i));
    return slot.load() == 0 ? nullptr : slot.get()->get();
  }
  return nullptr;
}

// Where each field's record says the class body wrote a descriptor, by key number.
std::vector<std::pair<std::optional<TextRange>, std::optional<TextRange>>>
descriptor_ranges(const ModuleAnswers &answers) {
  using K = binding::KeyClassField;
  std::vector<std::pair<std::optional<TextRange>, std::optional<TextRange>>> out;
  for (uint32_t i = 1; i <= answers.bindings->keys<K>().len(); ++i) {
    const auto &slot = answers.answers->slot<K>(Idx<K>::new_(i));
    const ClassField *f = slot.load() == 0 ? nullptr : slot.get()->get();
    if (f == nullptr) {
      out.emplace_back();
      continue;
    }
    const ClassFieldInner &in = f->inner();
    out.emplace_back(in.descriptor_info ? std::optional<TextRange>(in.descriptor_info->range)
                                        : std::nullopt,
                     in.descriptor_range);
  }
  return out;
}

std::vector<std::string> words(const std::string &text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// testdata/reuse/fields.cases, edits of fields.py: fields of a class with an edited method,
// each assigned there in one of the ways an attribute is set (also declared before it, so a
// field wrongly kept shows), one that only a later method assigns, descriptors declared after
// it, a property whose setter is edited, a dataclass and a class with `__slots__`; read before
// and after the class, with errors on those reads. Each edit, forward and back, must read as a
// fresh state; a field whose type the edit changes makes the module solved whole (kept: 0), and
// kept wrongly, it would read as before. The `kept fields` are the earlier answers themselves.
TEST(StateReuse, FieldsAnEditCannotChangeAreKept) {
  for (const EditCase &c : cases("fields.cases")) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(trace(c, forward));
      TestProject project(testing::per_test_name(forward ? "fields_fwd" : "fields_back"));
      auto [state, fresh_state, h, earlier, edited, fresh] =
          edit_module(project, texts_of(c, "fields.py", forward), /*read_earlier=*/true);
      EXPECT_GE(fresh.seen.errors.size(), 3u);
      expect_kept(c, edited);
      if (edited.kept == 0) continue;
      std::shared_ptr<const ModuleAnswers> now = committed_answers(*state, h);
      std::shared_ptr<const ModuleAnswers> fresh_answers = committed_answers(*fresh_state, h);
      ASSERT_TRUE(earlier && earlier->answers && now && now->answers && fresh_answers &&
                  fresh_answers->answers);
      // A descriptor's place is not in what the module shows unless its access fails: a copied
      // record must hold the place it has in the new text.
      EXPECT_EQ(descriptor_ranges(*now), descriptor_ranges(*fresh_answers));
      const ClassField *union_field = field_of(*fresh_answers, "du");
      ASSERT_NE(union_field, nullptr);
      EXPECT_TRUE(union_field->inner().descriptor_range.has_value());
      for (const std::string &name : words(c.key("kept fields").value_or(""))) {
        SCOPED_TRACE(name);
        const ClassField *was = field_of(*earlier, name);
        ASSERT_NE(was, nullptr);
        EXPECT_EQ(field_of(*now, name), was);
      }
    }
  }
}

// A group whose passes end still changing is noted in the module's answers with its members
// of that module; a group that settles is not. The copies above rely on it. Each module of
// testdata/reuse/groups/ says in its first lines how many such groups it has.
TEST(StateReuse, GroupsThatDoNotSettleAreNoted) {
  size_t seen_modules = 0;
  for (const auto &entry :
       std::filesystem::directory_iterator(testing::reuse_testdata() / "groups")) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string text = testing::read_fixture(entry.path());
    constexpr std::string_view kExpect = "# unsettled groups: ";
    const size_t at = text.find(kExpect);
    ASSERT_NE(at, std::string::npos);
    const size_t want = std::stoul(text.substr(at + kExpect.size()));
    ++seen_modules;
    TestProject project(testing::per_test_name("unsettled"));
    std::filesystem::path mod = project.file("mod.py", text);
    std::unique_ptr<State> state = project.state(2);
    const Handle h = project.handle(mod);
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    std::vector<Handle> handles = project.handles();
    EXPECT_TRUE(t->run_internal(handles, Require::Everything).finished());
    std::shared_ptr<const ModuleAnswers> answers = t->get_answers(h);
    ASSERT_TRUE(answers && answers->answers);
    const std::vector<std::vector<alt::AnyIdx>> groups = answers->answers->unsettled_groups();
    EXPECT_EQ(groups.size(), want);
    for (const std::vector<alt::AnyIdx> &g : groups) {
      EXPECT_FALSE(g.empty());
      EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
    }
  }
  EXPECT_EQ(seen_modules, 3u);
}

// The edits of `file` made one after another to `module`, each checked in one state against a
// fresh state on its text; the kept solves of all the edits together are what they expect.
void check_edits_in_a_row(const std::string &file, const std::string &module,
                          const std::string &project_name, bool with_dep) {
  TestProject project(testing::per_test_name(project_name));
  if (with_dep) project.file("dep.py", fixture("dep.py"));
  std::string text = fixture(module);
  std::filesystem::path mod = project.file("mod.py", text);
  std::unique_ptr<State> state = project.state(2);
  const Handle h = project.handle(mod);
  (void)run(*state, project, h, {});
  uint64_t kept = 0, want = 0;
  for (const EditCase &step : cases(file)) {
    SCOPED_TRACE(step.name);
    text = edited(text, step.hunk());
    write(mod, text);
    Outcome outcome = run(*state, project, h, {mod});
    kept += outcome.kept;
    want += static_cast<uint64_t>(step.kept());
    std::unique_ptr<State> fresh_state = project.state(2);
    expect_same(outcome.seen, run(*fresh_state, project, h, {}).seen);
  }
  EXPECT_EQ(kept, want);
}

// testdata/reuse/keystrokes_in_a_row.cases: keystrokes in a row early in around.py (a space
// typed at the end of a line and taken away again, then a longer line, a space after a body's
// last statement): each is kept on both sides of its unit and reads as fresh.
TEST(StateReuse, MovingKeystrokesInARow) {
  check_edits_in_a_row("keystrokes_in_a_row.cases", "around.py", "around_row", false);
}

// testdata/reuse/which_edits_qualify.cases: which edits qualify, and the unit each names (⟦ and
// ⟧ in the earlier text mark the unit's statement, whose range is the same in both texts).
TEST(StateReuse, WhichEditsQualify) {
  for (const EditCase &c : cases("which_edits_qualify.cases")) {
    SCOPED_TRACE(c.name);
    const testing::MarkedText<py::TextRange> marked_before(c.hunk().before);
    const std::string &before = marked_before.text();
    const std::string &after = c.hunk().after;
    std::optional<py::TextRange> marked;
    if (marked_before.size() > 0) marked = marked_before[0];
    const PythonVersion version(3, 13, 0);
    auto old_parse = Ast::parse_with_version(before, version, py::SourceType::Python);
    auto new_parse = Ast::parse_with_version(after, version, py::SourceType::Python);
    std::optional<analysis::EditedUnit> unit =
        analysis::edited_unit(old_parse.parsed.module, before, new_parse.parsed.module, after);
    EXPECT_EQ(unit.has_value(), c.key("qualifies") == "yes");
    if (unit && marked) {
      // The marks stand in the earlier text; the range is the new text's.
      EXPECT_EQ(unit->range.start, marked->start);
      EXPECT_EQ(unit->old_end, marked->end);
      EXPECT_EQ(static_cast<int64_t>(unit->range.end) - unit->old_end,
                static_cast<int64_t>(after.size()) - static_cast<int64_t>(before.size()));
    }
    if (unit) {
      EXPECT_EQ(unit->moves, c.key("moves") == "yes");
    }
  }
}

// testdata/reuse/kept_edits_in_a_row.cases: several kept edits in a row of mod.py: what is kept
// is kept again, and still agrees.
TEST(StateReuse, KeptEditsInARow) {
  check_edits_in_a_row("kept_edits_in_a_row.cases", "mod.py", "reuse_row", true);
}

// Edits that move the later definitions of a module other modules read (testdata/reuse/readers:
// lib.py and its edit lib_moved.py, its readers, and early_and_late.py, early.py reading `Late`
// too): a reader holding only definitions before the edit keeps its results as they are; one
// holding a moved class or function, or holding what such a reader passed on, has it swapped for
// this run's record. What a reader's solutions name is read once and kept for the next such
// edit, as long as they are its solutions: a reader solved again since (`early.py` reading
// `Late` too) is read anew. Both with the readers' answers kept (the editor) and dropped after
// their solve (a check), and each step reads as a fresh state.
TEST(StateReuse, OnlyReadersHoldingMovedDefinitionsAreRewritten) {
  auto reader_fixture = [](const char *name) { return fixture(std::string("readers/") + name); };
  // top.py holds `Late` only through what late.py exports.
  const char *const readers[] = {"early.py", "late.py", "plain.py", "top.py"};
  struct Step {
    const char *name;
    // The fixtures written as lib.py and early.py.
    const char *lib;
    const char *early;
    uint64_t rewritten;
  };
  const Step steps[] = {
      {"definitions moved down: late.py and top.py", "lib_moved.py", "early.py", 2},
      {"moved back, the others read from what was kept", "lib.py", "early.py", 2},
      {"early.py reads Late too, nothing moved", "lib.py", "early_and_late.py", 0},
      {"moved again: early.py read anew", "lib_moved.py", "early_and_late.py", 3},
  };
  for (const Require require : {Require::Check, Require::Everything}) {
    SCOPED_TRACE(require == Require::Check ? "answers dropped" : "answers kept");
    TestProject project(testing::per_test_name("moved_readers"));
    const std::filesystem::path lib_path = project.file("lib.py", reader_fixture("lib.py"));
    for (const char *name : readers) project.file(name, reader_fixture(name));
    const std::filesystem::path early_path = project.root() / "early.py";
    auto solve = [&](State &in, const std::vector<std::filesystem::path> &changed) {
      std::unique_ptr<CommittingTransaction> t =
          in.new_committable_transaction(Require::OnDemand, nullptr);
      if (!changed.empty()) t->invalidate_disk(changed);
      const std::vector<Handle> handles = project.handles();
      EXPECT_TRUE(t->run_internal(handles, require).finished());
      std::vector<std::string> errors = shown_errors(t->get_errors(handles), project.root());
      std::vector<Seen> reads;
      if (require == Require::Everything) {
        for (const char *name : readers) {
          reads.push_back(seen(*t, project.handle(project.root() / name)));
        }
      }
      const uint64_t rewritten = t->counters().relocated_modules.load();
      EXPECT_EQ(t->counters().relocations_solved_again.load(), 0u);
      in.commit_transaction(std::move(t), nullptr);
      return std::make_tuple(errors, reads, rewritten);
    };
    std::unique_ptr<State> state = project.state(2);
    (void)solve(*state, {});
    std::string_view early_now = "early.py";
    for (const Step &step : steps) {
      SCOPED_TRACE(step.name);
      write(lib_path, reader_fixture(step.lib));
      std::vector<std::filesystem::path> changed{lib_path};
      if (step.early != early_now) {
        write(early_path, reader_fixture(step.early));
        changed.push_back(early_path);
        early_now = step.early;
      }
      const auto [errors, reads, rewritten] = solve(*state, changed);
      EXPECT_EQ(rewritten, step.rewritten);
      std::unique_ptr<State> fresh = project.state(2);
      const auto [fresh_errors, fresh_reads, unused] = solve(*fresh, {});
      EXPECT_EQ(errors, fresh_errors);
      EXPECT_GE(errors.size(), std::size(readers));
      for (size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(readers[i]);
        expect_same(reads[i], fresh_reads[i]);
      }
    }
  }
}

// What an editor's commit replaced stays readable while the editor holds it and is freed once
// it lets go (on the reclaiming thread), at each keystroke, kept or not; a hand-over that
// outlives the state is freed when it is dropped.
TEST(StateReuse, ReplacedAnswersAreFreedOnceLetGo) {
  TestProject project(testing::per_test_name("reclaim"));
  project.file("dep.py", fixture("dep.py"));
  const std::string base = fixture("mod.py");
  std::filesystem::path mod = project.file("mod.py", base);
  std::unique_ptr<State> state = project.state(2);
  const Handle h = project.handle(mod);
  const std::vector<std::filesystem::path> changed{mod};
  (void)run(*state, project, h, {});
  auto committed_answers = [&] {
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    return std::weak_ptr<const ModuleAnswers>(t->get_answers(h));
  };
  std::weak_ptr<const ModuleAnswers> earlier = committed_answers();
  ASSERT_FALSE(earlier.expired());
  // Each step's earlier and later text, where the earlier first stands.
  const Hunk steps[] = {
      {"", "    y = x + 1\n", "    y = x + 1 \n"}, // inside a body: kept
      {"", "def guess():\n", "def guess(): \n"},   // a header: solved whole
  };
  std::string text = base;
  uint64_t handed = 0;
  std::shared_ptr<void> spent;
  // Commits `body` as the editor does, which keeps what the commit replaced in `spent`.
  auto commit = [&](const std::string &body) {
    write(mod, body);
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    t->invalidate_disk(changed);
    EXPECT_TRUE(t->run_internal(project.handles(), Require::Everything).finished());
    TransactionTelemetry telemetry;
    (void)state->commit_transaction_downgrade(std::move(t), telemetry, &spent);
  };
  for (const Hunk &step : steps) {
    SCOPED_TRACE(step.after);
    text = edited(text, step);
    commit(text);
    EXPECT_FALSE(earlier.expired()) << "freed while the editor holds it";
    spent.reset();
    handed += 1;
    EXPECT_EQ(state->wait_reclaimed(), handed);
    EXPECT_TRUE(earlier.expired()) << "held after the hand-over was let go";
    earlier = committed_answers();
  }
  commit(base);
  state.reset();
  EXPECT_FALSE(earlier.expired());
  spent.reset();
  EXPECT_TRUE(earlier.expired());
}

} // namespace
} // namespace torvane
