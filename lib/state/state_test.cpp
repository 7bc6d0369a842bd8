// The engine over real multi-module projects: incremental recomputation counted in steps,
// unsaved buffers, invalidation after file and configuration changes, errors gathering, the
// timings report, progress subscribers and bad module text.

#include "lib/binding/bindings.h"
#include "lib/error/output_support.h"
#include "lib/state/handle.h"
#include "lib/state/internal/analysis.h"
#include "lib/state/testing/project.h"
#include "python_parser/ast_ops.h"
#include "util/check.h"
#include "util/notebook.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace torvane {
namespace {

using testing::check_committed;
using testing::CheckOutcome;
using testing::TestProject;

bool any_contains(const std::vector<std::string> &lines, std::string_view needle) {
  for (const std::string &line : lines) {
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}

// leaf.py and its users. The binder reads another module's exports for a star import (the
// wildcard set and each name); a plain import or a from-import is resolved only by type
// inference, so such a module records no use of the leaf yet.
// Each test names its own directory: ctest runs the tests of this file in parallel.
struct LeafProject {
  TestProject project;
  std::filesystem::path leaf;
  explicit LeafProject(const std::string &name) : project(name) {
    leaf = project.file("leaf.py", "x = 1\n\ndef f() -> int:\n    return 1\n");
    project.file("star.py", "from leaf import *\n");
    project.file("star_of_star.py", "from star import *\n");
    project.file("uses_f.py", "from leaf import f\n");
    project.file("imports_leaf.py", "import leaf\n");
    project.file("other.py", "y = 2\n");
  }
  void edit(const std::string &text) { std::ofstream(leaf) << text; }
  void invalidate(Transaction &t) {
    std::vector<std::filesystem::path> changed{leaf};
    t.invalidate_disk(changed);
  }
};

AnyExportedKey export_key(std::string_view name) {
  return AnyExportedKey{AnyExportedKey::Kind::KeyExport, 0, py::Name(name)};
}

TEST(StateDeps, WhichChangesAffectWhichUses) {
  ModuleDeps exists_only;
  exists_only.name_entry(py::Name("x"));
  ModuleDeps read_type;
  read_type.add_key(export_key("x"));
  ModuleDeps read_metadata;
  read_metadata.name_entry(py::Name("x")).metadata = true;
  ModuleDeps star;
  star.wildcard = true;
  ModuleDeps class_three;
  class_three.add_key(AnyExportedKey{AnyExportedKey::Kind::KeyClassMro, 3, py::Name()});

  ModuleChanges type_change;
  type_change.add_key(export_key("x"));
  ModuleChanges removed;
  removed.add_key_existence(export_key("x"));
  ModuleChanges metadata_change;
  metadata_change.add_name_metadata(py::Name("x"));
  ModuleChanges class_change;
  class_change.add_key(
      AnyExportedKey{AnyExportedKey::Kind::KeyClassField, 3, py::Name("attribute")});
  ModuleChanges other_name;
  other_name.add_key(export_key("y"));

  struct Case {
    const char *what;
    const ModuleChanges &changes;
    const ModuleDeps &used;
    bool affects;
  };
  const Case cases[] = {
      {"type change, existence read", type_change, exists_only, false},
      {"type change, type read", type_change, read_type, true},
      {"type change, metadata read", type_change, metadata_change.deps(), false},
      {"removal, existence read", removed, exists_only, true},
      {"metadata change, metadata read", metadata_change, read_metadata, true},
      {"metadata change, type read", metadata_change, read_type, false},
      {"class field change, class read", class_change, class_three, true},
      {"another name, wildcard read", other_name, star, true},
      {"another name, type read", other_name, read_type, false},
  };
  for (const Case &c : cases) EXPECT_EQ(c.changes.affects(c.used), c.affects) << c.what;

  // A name that was read for its type and then found added keeps its type flag.
  ModuleChanges both;
  both.add_key(export_key("x"));
  both.add_key_existence(export_key("x"));
  EXPECT_TRUE(both.deps().names.get(py::Name("x"))->type_);
  EXPECT_TRUE(removed.overlaps(removed, type_change));
  EXPECT_FALSE(ModuleChanges::overlaps(metadata_change, type_change));
}

TEST(StateIncremental, StepsRunAfterEdits) {
  LeafProject p("state_leaf_edits");
  std::unique_ptr<State> state = p.project.state(4);
  CheckOutcome first = check_committed(*state, p.project);
  EXPECT_EQ(first.ran(Step::Solutions), 6u);

  // Nothing changed: nothing runs.
  CheckOutcome again = check_committed(*state, p.project);
  for (size_t i = 0; i < kStepCount; ++i) EXPECT_EQ(again.steps[i], 0u) << i;

  // A function body: only the leaf is recomputed, from its syntax tree on (its text is read
  // again by the re-validation, not by a Load step).
  p.edit("x = 1\n\ndef f() -> int:\n    return 2\n");
  CheckOutcome body = check_committed(*state, p.project, [&](Transaction &t) { p.invalidate(t); });
  EXPECT_EQ(body.ran(Step::Load), 0u);
  EXPECT_EQ(body.ran(Step::Ast), 1u);
  EXPECT_EQ(body.ran(Step::Exports), 1u);
  EXPECT_EQ(body.ran(Step::Answers), 1u);
  EXPECT_EQ(body.ran(Step::Solutions), 1u);
  EXPECT_EQ(body.stats.rdeps_invalidated, 0u);

  // Renaming an exported name: the leaf, the module that star-imports it and, because that
  // module's own star set changed with it, the one that star-imports that module. The leaf's
  // star set changed too, and a change of a module's star set reaches every module that uses
  // it, so the modules that import the leaf by name or as a module are solved again as well
  // (without a star import they are not: `RenamedExportReachesOnlyItsUsers`). Dependants keep
  // their text; their syntax trees were released after Answers, so they parse again. The
  // untouched module stays as it was.
  p.edit("z = 1\n\ndef f() -> int:\n    return 2\n");
  CheckOutcome renamed =
      check_committed(*state, p.project, [&](Transaction &t) { p.invalidate(t); });
  EXPECT_EQ(renamed.ran(Step::Solutions), 5u);
  EXPECT_EQ(renamed.ran(Step::Load), 0u);
  EXPECT_EQ(renamed.ran(Step::Ast), 5u);
  EXPECT_EQ(renamed.stats.rdeps_invalidated, 4u);

  // A file that is marked but unchanged keeps every result.
  CheckOutcome touched =
      check_committed(*state, p.project, [&](Transaction &t) { p.invalidate(t); });
  for (size_t i = 0; i < kStepCount; ++i) EXPECT_EQ(touched.steps[i], 0u) << i;
}

TEST(StateIncremental, RenamedExportReachesOnlyItsUsers) {
  TestProject project("state_leaf_rename");
  std::filesystem::path leaf = project.file("leaf.py", "x = 1\n\ndef f() -> int:\n    return 1\n");
  project.file("uses_f.py", "from leaf import f\n");
  project.file("uses_x.py", "from leaf import x\n");
  project.file("imports_leaf.py", "import leaf\n");
  std::unique_ptr<State> state = project.state(4);
  CheckOutcome first = check_committed(*state, project);
  EXPECT_EQ(first.ran(Step::Solutions), 4u);
  std::ofstream(leaf) << "z = 1\n\ndef f() -> int:\n    return 1\n";
  CheckOutcome renamed = check_committed(*state, project, [&](Transaction &t) {
    std::vector<std::filesystem::path> changed{leaf};
    t.invalidate_disk(changed);
  });
  // The leaf and the module that imported the name that went away; nobody read the star set.
  EXPECT_EQ(renamed.ran(Step::Solutions), 2u);
  EXPECT_EQ(renamed.stats.rdeps_invalidated, 1u);
}

// A file is read when it is marked changed, and only then: not when the level a module is
// required at is raised (the errors it now shows come from the text it has), and not for the
// modules that import one that changed, whether they are files or open buffers.
TEST(StateIncremental, FilesAreReadOnlyWhenTheyChange) {
  TestProject project("state_reads");
  std::filesystem::path lib = project.file("lib.py", "def f() -> int: ...\nbad: int = 'x'\n");
  std::filesystem::path main = project.file("main.py", "from lib import f\ny: int = f()\n");
  std::filesystem::path open = project.file("open.py", "");
  std::unique_ptr<State> state = project.state(2);
  const Handle lib_handle = project.handle(lib);
  const Handle main_handle = project.handle(main);
  const Handle buffer(ModuleNameWithKind{ModuleName::from_str("open")}, ModulePath::memory(open),
                      main_handle.sys_info());
  const std::string buffer_text = "from lib import f\nz: int = f()\n";
  struct Outcome {
    uint64_t reads;
    std::vector<std::string> errors;
  };
  auto run = [&](std::vector<Handle> handles, std::function<void(Transaction &)> prepare) {
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    std::vector<std::pair<std::filesystem::path, SharedContents>> files;
    files.emplace_back(open,
                       std::make_shared<const FileContents>(FileContents::source(buffer_text)));
    t->set_memory(std::move(files));
    prepare(*t);
    const uint64_t before = t->file_stats().read_count.load();
    EXPECT_TRUE(t->run_internal(handles, Require::Check).finished());
    Outcome out{t->file_stats().read_count.load() - before,
                testing::shown_errors(t->get_errors(handles), project.root())};
    state->commit_transaction(std::move(t));
    return out;
  };
  auto nothing = [](Transaction &) {};
  // The first run reads main.py and, as main.py's import, lib.py (not required: no errors).
  Outcome first = run({main_handle, buffer}, nothing);
  EXPECT_EQ(first.reads, 2u);
  EXPECT_FALSE(any_contains(first.errors, "lib.py"));
  // lib.py is now required for its errors: they come without reading it again.
  Outcome raised = run({main_handle, buffer, lib_handle}, nothing);
  EXPECT_EQ(raised.reads, 0u);
  EXPECT_TRUE(any_contains(raised.errors, "lib.py:2:"))
      << fmt::format("{}", fmt::join(raised.errors, "\n"));
  // lib.py's signature changes on disk: it alone is read; its users see the change.
  std::ofstream(lib) << "def f() -> str: ...\nbad: int = 'x'\n";
  Outcome changed = run({main_handle, buffer, lib_handle}, [&](Transaction &t) {
    std::vector<std::filesystem::path> paths{lib};
    t.invalidate_disk(paths);
  });
  EXPECT_EQ(changed.reads, 1u);
  EXPECT_TRUE(any_contains(changed.errors, "main.py:2:"))
      << fmt::format("{}", fmt::join(changed.errors, "\n"));
  EXPECT_TRUE(any_contains(changed.errors, "open.py:2:"))
      << fmt::format("{}", fmt::join(changed.errors, "\n"));
}

// Which edits of an export table's per-name facts reach a module that imports one name from it
// (it reads that name's facts and type, and nothing else of the module).
TEST(StateIncremental, ExportFactsThatChangeReachTheirReaders) {
  struct Case {
    const char *what;
    const char *before;
    const char *after;
    const char *user;
    uint64_t marked;
  };
  const Case cases[] = {
      {"defined here, then imported", "x: int = 1\n", "from other import x\n",
       "from leaf import x\n", 1},
      {"another value of the same type", "x: int = 1\n", "x: int = 2\n", "from leaf import x\n", 0},
      {"two styles that define the name here", "x: int = 1\n", "x = int(1)\n",
       "from leaf import x\n", 0},
      {"added to __all__", "x = 1\n_y = 2\n__all__ = ['x']\n",
       "x = 1\n_y = 2\n__all__ = ['x', '_y']\n", "from leaf import _y\n", 1},
      {"another name added to __all__", "x = 1\n_y = 2\n__all__ = ['x']\n",
       "x = 1\n_y = 2\n__all__ = ['x', '_y']\n", "from leaf import x\n", 0},
      {"marked deprecated", "from typing_extensions import deprecated\ndef f() -> int: ...\n",
       "from typing_extensions import deprecated\n@deprecated('old')\ndef f() -> int: ...\n",
       "from leaf import f\n", 1},
  };
  int n = 0;
  for (const Case &c : cases) {
    TestProject project("state_export_facts_" + std::to_string(n++));
    std::filesystem::path leaf = project.file("leaf.py", c.before);
    project.file("other.py", "x: int = 1\n");
    project.file("user.py", c.user);
    std::unique_ptr<State> state = project.state(std::nullopt);
    (void)check_committed(*state, project);
    std::ofstream(leaf) << c.after;
    CheckOutcome edited = check_committed(*state, project, [&](Transaction &t) {
      std::vector<std::filesystem::path> paths{leaf};
      t.invalidate_disk(paths);
    });
    EXPECT_EQ(edited.stats.rdeps_invalidated, c.marked) << c.what;
    EXPECT_EQ(edited.ran(Step::Solutions), 1 + c.marked) << c.what;
  }
}

// A chain of star imports: where a re-exported name ends is kept by each module of the chain,
// so the module at the far end reads (and depends on) only the module it imports from, and an
// edit at the start reaches it through each module between, whose kept facts change in turn.
TEST(StateIncremental, StarChainFactsReachTheFarEnd) {
  TestProject project("state_star_chain");
  const std::string start_text = "from typing import Final\n__all__ = ['x', 'g']\n";
  std::filesystem::path start =
      project.file("m0.py", start_text + "x = 1\ndef g() -> int:\n    return 1\n");
  constexpr int kLinks = 6;
  for (int i = 1; i < kLinks; ++i) {
    project.file(fmt::format("m{}.py", i), fmt::format("from m{} import *\n", i - 1));
  }
  // Rebinding a star-imported name asks where it comes from (a final name cannot be assigned).
  project.file("far.py", fmt::format("from m{} import *\nx = 2\n", kLinks - 1));
  std::unique_ptr<State> state = project.state(std::nullopt);
  CheckOutcome first = check_committed(*state, project);
  EXPECT_EQ(first.errors, std::vector<std::string>{});
  {
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    std::vector<std::string> readers;
    for (const Handle &h : t->get_rdeps(project.handle(start))) {
      readers.emplace_back(h.module().as_str());
    }
    EXPECT_EQ(readers, std::vector<std::string>{"m1"});
  }
  auto edit = [&](const std::string &text) {
    std::ofstream(start) << start_text << text;
    return check_committed(*state, project, [&](Transaction &t) {
      std::vector<std::filesystem::path> paths{start};
      t.invalidate_disk(paths);
    });
  };
  auto fresh_errors = [&] {
    std::unique_ptr<State> fresh = project.state(std::nullopt);
    return check_committed(*fresh, project).errors;
  };

  // A body: the facts the chain keeps stay, and nothing past the edited module is solved.
  CheckOutcome body = edit("x = 1\ndef g() -> int:\n    return 2\n");
  EXPECT_EQ(body.ran(Step::Solutions), 1u);
  EXPECT_EQ(body.stats.rdeps_invalidated, 0u);

  // The name becomes final: the far end learns it, through every link.
  CheckOutcome final_ = edit("x: Final = 1\ndef g() -> int:\n    return 2\n");
  ASSERT_EQ(final_.errors.size(), 1u) << fmt::format("{}", fmt::join(final_.errors, "\n"));
  EXPECT_NE(final_.errors[0].find("far.py:2:"), std::string::npos) << final_.errors[0];
  EXPECT_NE(final_.errors[0].find("imported as final"), std::string::npos) << final_.errors[0];
  EXPECT_EQ(final_.errors, fresh_errors());
  EXPECT_EQ(final_.ran(Step::Solutions), static_cast<uint64_t>(kLinks + 1));

  // And no longer.
  CheckOutcome plain = edit("x = 1\ndef g() -> int:\n    return 2\n");
  EXPECT_EQ(plain.errors, std::vector<std::string>{});
  EXPECT_EQ(plain.errors, fresh_errors());
}

// The same chain for a special export: a name of the chain's start that stands for `Final`
// makes a variable annotated with it at the far end final, and stops doing so.
TEST(StateIncremental, StarChainSpecialExportReachesTheFarEnd) {
  TestProject project("state_star_chain_special");
  const std::string start_text = "__all__ = ['x', 'F']\nx = 1\n";
  std::filesystem::path start = project.file("m0.py", start_text + "F = int\n");
  constexpr int kLinks = 4;
  for (int i = 1; i < kLinks; ++i) {
    project.file(fmt::format("m{}.py", i), fmt::format("from m{} import *\n", i - 1));
  }
  project.file("far.py", fmt::format("from m{} import *\nv: F = 1\nv = 2\n", kLinks - 1));
  std::unique_ptr<State> state = project.state(std::nullopt);
  EXPECT_EQ(check_committed(*state, project).errors, std::vector<std::string>{});
  auto edit = [&](const std::string &text) {
    std::ofstream(start) << start_text << text;
    return check_committed(*state, project, [&](Transaction &t) {
      std::vector<std::filesystem::path> paths{start};
      t.invalidate_disk(paths);
    });
  };
  CheckOutcome final_ = edit("from typing import Final as F\n");
  ASSERT_EQ(final_.errors.size(), 1u) << fmt::format("{}", fmt::join(final_.errors, "\n"));
  EXPECT_NE(final_.errors[0].find("far.py:3:"), std::string::npos) << final_.errors[0];
  EXPECT_NE(final_.errors[0].find("marked final"), std::string::npos) << final_.errors[0];
  EXPECT_EQ(edit("F = int\n").errors, std::vector<std::string>{});
}

TEST(StateIncremental, DependenciesAreRecordedFromTheBinder) {
  LeafProject p("state_leaf_deps");
  std::unique_ptr<State> state = p.project.state(std::nullopt);
  (void)check_committed(*state, p.project);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  // The star import is recorded by the binder; the imports by name and as a module by the
  // inference that reads the leaf's answers.
  SmallSet<Handle> rdeps = t->get_rdeps(p.project.handle(p.leaf));
  std::vector<std::string> names;
  for (const Handle &h : rdeps) names.emplace_back(h.module().as_str());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"imports_leaf", "star", "uses_f"}));
  EXPECT_TRUE(t->get_rdeps(p.project.handle(p.project.root() / "other.py")).is_empty());
  // With the module that star-imports `star`, and the leaf itself.
  SmallSet<Handle> transitive = t->get_transitive_rdeps(p.project.handle(p.leaf));
  EXPECT_EQ(transitive.len(), 5u);
}

TEST(StateInvalidation, CreatedFileResolvesAnEarlierMissingImport) {
  TestProject project("state_created");
  std::filesystem::path main = project.file("main.py", "from helper import *\n");
  std::unique_ptr<State> state = project.state(2);
  (void)check_committed(*state, project);
  std::shared_ptr<const ModuleSolutions> before =
      state->new_transaction(Require::OnDemand, nullptr)->get_solutions(project.handle(main));
  ASSERT_NE(before, nullptr);

  std::filesystem::path helper = project.file("helper.py", "value = 1\n");
  (void)check_committed(*state, project, [&](Transaction &t) {
    CategorizedEvents events;
    events.created.push_back(helper);
    EXPECT_FALSE(t.invalidate_events(events));
  });
  // main's import now resolves differently, so main was recomputed and now uses helper.
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  EXPECT_NE(t->get_solutions(project.handle(main)), before);
  SmallSet<Handle> rdeps = t->get_rdeps(project.handle(helper));
  ASSERT_EQ(rdeps.len(), 1u);
  EXPECT_EQ(rdeps.begin()->module().as_str(), "main");
}

TEST(StateInvalidation, ConfigurationChangeKeepsResultsWhenImportsResolveTheSame) {
  LeafProject p("state_leaf_config");
  std::unique_ptr<State> state = p.project.state(2);
  (void)check_committed(*state, p.project);
  CheckOutcome after = check_committed(*state, p.project, [&](Transaction &t) {
    t.invalidate_config();
    SmallSet<ArcConfigFile> configs;
    configs.insert(p.project.config());
    t.invalidate_find_for_configs(std::move(configs));
  });
  for (size_t i = 0; i < kStepCount; ++i) EXPECT_EQ(after.steps[i], 0u) << i;
}

TEST(StateBuffers, UnsavedBufferOverridesTheFile) {
  TestProject project("state_buffers");
  std::filesystem::path file = project.file("buf.py", "x = 1\n");
  std::unique_ptr<State> state = project.state(2);
  const Handle memory(ModuleNameWithKind{ModuleName::from_str("buf")}, ModulePath::memory(file),
                      project.handle(file).sys_info());
  auto run = [&](std::optional<std::string> buffer) {
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    std::vector<std::pair<std::filesystem::path, SharedContents>> files;
    files.emplace_back(file,
                       buffer ? std::make_shared<const FileContents>(FileContents::source(*buffer))
                              : nullptr);
    t->set_memory(std::move(files));
    std::vector<Handle> handles{memory};
    EXPECT_TRUE(t->run_internal(handles, Require::Check).finished());
    std::vector<std::string> errors = testing::shown_errors(t->get_errors(handles), project.root());
    state->commit_transaction(std::move(t));
    return errors;
  };
  std::vector<std::string> edited = run("def broken(:\n");
  EXPECT_TRUE(any_contains(edited, "Parse error")) << fmt::format("{}", fmt::join(edited, "\n"));
  // The generation counts the commits whose modules read another text than before, a
  // buffer's as much as a file's; the first read of a module is no change.
  const uint64_t opened = state->generation();
  std::vector<std::string> fixed = run("def fine(): pass\n");
  EXPECT_FALSE(any_contains(fixed, "Parse error"));
  EXPECT_EQ(state->generation(), opened + 1);
  (void)run("def fine(): pass\n");
  EXPECT_EQ(state->generation(), opened + 1);
  // Closing the buffer: its module has no text any more, which is a load error, not a crash.
  std::vector<std::string> closed = run(std::nullopt);
  EXPECT_TRUE(any_contains(closed, "memory path not found"))
      << fmt::format("{}", fmt::join(closed, "\n"));
  EXPECT_EQ(state->generation(), opened + 2);
}

// Only a real change of a buffer counts: the same object or an equal text is none, removing a
// buffer that is not there is none, and a notebook is never equal to a text with the same
// characters. A later pair of one call is compared with what the earlier pair installed; a
// transaction's buffers reach the state only when it commits.
TEST(StateBuffers, SetMemoryCountsOnlyRealChanges) {
  TestProject project("state_buffer_changes");
  std::filesystem::path file = project.file("buf.py", "x = 1\n");
  std::filesystem::path other = project.root() / "other.py";
  std::unique_ptr<State> state = project.state(1);
  auto text = [](std::string t) {
    return std::make_shared<const FileContents>(FileContents::source(std::move(t)));
  };
  using Pairs = std::vector<std::pair<std::filesystem::path, SharedContents>>;
  const InternedPath key = InternedPath::from_path(file);
  SharedContents first = text("x = 2\n");

  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  t->set_memory(Pairs{{file, first}, {file, text("x = 2\n")}});
  EXPECT_EQ(t->stats().memory_files_changed, 1u);
  EXPECT_EQ(state->new_transaction(Require::OnDemand, nullptr)->memory_lookup().get(key), nullptr);
  t->set_memory(Pairs{{file, first}});
  EXPECT_EQ(t->stats().memory_files_changed, 0u);
  t->set_memory(Pairs{{file, text("x = 2\n")}, {other, nullptr}});
  EXPECT_EQ(t->stats().memory_files_changed, 0u);
  state->commit_transaction(std::move(t));

  std::unique_ptr<CommittingTransaction> u =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  ASSERT_NE(u->memory_lookup().get(key), nullptr);
  EXPECT_EQ(u->memory_lookup().get(key)->code(), "x = 2\n");
  Result<Notebook> notebook =
      Notebook::from_json_text(R"({"nbformat": 4, "nbformat_minor": 5, "metadata": {}, "cells": [)"
                               R"({"cell_type": "code", "metadata": {}, "source": "x = 2"}]})");
  ASSERT_TRUE(notebook.ok()) << notebook.error().report();
  ASSERT_EQ(notebook->source_code(), "x = 2\n");
  u->set_memory(Pairs{{file, std::make_shared<const FileContents>(FileContents::notebook(
                                 std::make_shared<const Notebook>(std::move(*notebook))))}});
  EXPECT_EQ(u->stats().memory_files_changed, 1u);
  u->set_memory(Pairs{{file, nullptr}, {file, nullptr}});
  EXPECT_EQ(u->stats().memory_files_changed, 1u);
  EXPECT_EQ(u->memory_lookup().get(key), nullptr);
  state->commit_transaction(std::move(u));
  EXPECT_EQ(state->new_transaction(Require::OnDemand, nullptr)->memory_lookup().get(key), nullptr);
}

// An editor's open files as the engine sees them: main.py and lib.py open, mid.py closed, main
// importing lib directly and through mid. Each step is one committed validation of the open
// buffers, as the language server runs it after an open, an edit or a close. Imports find the
// module of lib's file, which reads lib's buffer while there is one.
TEST(StateBuffers, ImportersReadTheBuffersOfOpenFiles) {
  TestProject project("state_buffer_importers");
  const std::string lib_text = "def f(x: int) -> int:\n    return x\n";
  std::filesystem::path lib = project.file("lib.py", lib_text);
  project.file("mid.py", "from lib import f\nvalue = f(1)\n");
  const std::string main_text = "from lib import f\nimport mid\nf(1)\nn: int = mid.value\n";
  std::filesystem::path main = project.file("main.py", main_text);
  std::unique_ptr<State> state = project.state(2);
  auto buffer_handle = [&](const std::filesystem::path &path) {
    const Handle disk = project.handle(path);
    return Handle(disk.module_kind(), ModulePath::memory(path), disk.sys_info());
  };
  const Handle main_buffer = buffer_handle(main);
  // Validates the open files (path -> text; none closes the path) and commits.
  auto validate =
      [&](std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> buffers,
          std::function<void(Transaction &)> prepare = nullptr) {
        std::unique_ptr<CommittingTransaction> t =
            state->new_committable_transaction(Require::OnDemand, nullptr);
        std::vector<std::pair<std::filesystem::path, SharedContents>> files;
        std::vector<Handle> open;
        for (const auto &[path, text] : buffers) {
          files.emplace_back(
              path,
              text ? std::make_shared<const FileContents>(FileContents::source(*text)) : nullptr);
          if (text) open.push_back(buffer_handle(path));
        }
        t->set_memory(std::move(files));
        if (prepare) prepare(*t);
        EXPECT_TRUE(t->run_internal(open, Require::Everything).finished());
        CheckOutcome out;
        out.errors = testing::shown_errors(t->get_errors({&main_buffer, 1}), project.root());
        for (size_t i = 0; i < kStepCount; ++i)
          out.steps[i] = t->counters().steps_run(static_cast<Step>(i));
        TransactionTelemetry telemetry;
        state->commit_transaction(std::move(t), &telemetry);
        out.stats = telemetry.stats;
        return out;
      };
  const std::vector<std::string> none;
  const std::string two_params = "def f(x: int, y: int) -> str:\n    return str(x)\n";
  auto shown = [](const CheckOutcome &o) { return fmt::format("{}", fmt::join(o.errors, "\n")); };

  // Only main is open: it and mid read lib from disk.
  EXPECT_EQ(validate({{main, main_text}}).errors, none);

  // lib opens with its disk text: its buffer module is checked and its file's module, which
  // reads the same text, keeps what it had (it is only brought to its last step); nobody else
  // is solved again.
  CheckOutcome opened = validate({{main, main_text}, {lib, lib_text}});
  EXPECT_EQ(opened.errors, none);
  EXPECT_EQ(opened.ran(Step::Solutions), 2u);
  EXPECT_EQ(opened.stats.rdeps_invalidated, 0u);

  // An unsaved edit of lib's signature reaches main directly and through the closed mid. The
  // buffer's module finds the change; the file's module, which main and mid import, is read
  // again as they ask for it (their answers, not a whole check).
  CheckOutcome edited = validate({{main, main_text}, {lib, two_params}});
  EXPECT_TRUE(any_contains(edited.errors, "main.py:3: [")) << shown(edited);
  EXPECT_TRUE(any_contains(edited.errors, "main.py:4: [")) << shown(edited);
  EXPECT_EQ(edited.ran(Step::Solutions), 3u);
  EXPECT_EQ(edited.stats.rdeps_invalidated, 2u);

  // An edit inside the function body changes no export: the buffer's module alone is solved
  // (the file's module is read again when next asked for).
  CheckOutcome body =
      validate({{main, main_text}, {lib, "def f(x: int, y: int) -> str:\n    return str(y)\n"}});
  EXPECT_EQ(body.ran(Step::Solutions), 1u);
  EXPECT_EQ(body.stats.rdeps_invalidated, 0u);
  EXPECT_EQ(body.errors, edited.errors);

  // Undoing the edit clears main's errors.
  EXPECT_EQ(validate({{main, main_text}, {lib, lib_text}}).errors, none);

  // Editor queries resolve the import to the file's module, which holds the buffer's text.
  (void)validate({{main, main_text}, {lib, two_params}});
  {
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    const Handle *found = t->import_handle(main_buffer, ModuleName::from_str("lib")).finding();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, project.handle(lib));
    std::shared_ptr<const Load> load = t->get_load(*found);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->module.contents(), two_params);
  }

  // Closing lib with that unsaved edit: its importers read the file on disk again.
  CheckOutcome closed = validate({{main, main_text}, {lib, std::nullopt}});
  EXPECT_EQ(closed.errors, none) << shown(closed);
  EXPECT_GT(closed.stats.rdeps_invalidated, 0u);

  // A file changed on disk while its buffer is open: importers keep reading the buffer.
  (void)validate({{main, main_text}, {lib, lib_text}});
  std::ofstream(lib) << two_params;
  CheckOutcome changed_on_disk =
      validate({{main, main_text}, {lib, lib_text}}, [&](Transaction &t) {
        std::vector<std::filesystem::path> paths{lib};
        t.invalidate_disk(paths);
      });
  EXPECT_EQ(changed_on_disk.errors, none);
  for (size_t i = 0; i < kStepCount; ++i) EXPECT_EQ(changed_on_disk.steps[i], 0u) << i;

  // A save: the edited buffer's text is written to its file and the server's recheck marks the
  // file changed on disk. Its module reads the buffer again and finds the text it has: nothing
  // is read, parsed or bound again and no importer is solved again (a save costs no second
  // analysis of the edit). The one Solutions step is the file's module, which the edit left
  // before its last step and the recheck's whole run finishes.
  (void)validate({{main, main_text}, {lib, two_params}});
  std::ofstream(lib) << two_params;
  CheckOutcome saved = validate({{main, main_text}, {lib, two_params}}, [&](Transaction &t) {
    std::vector<std::filesystem::path> paths{lib};
    t.invalidate_disk(paths);
  });
  EXPECT_EQ(saved.errors, edited.errors);
  for (Step step : {Step::Load, Step::Ast, Step::Exports, Step::Answers})
    EXPECT_EQ(saved.ran(step), 0u) << static_cast<int>(step);
  EXPECT_EQ(saved.ran(Step::Solutions), 1u);
  EXPECT_EQ(saved.stats.rdeps_invalidated, 0u);
  std::ofstream(lib) << lib_text;
}

TEST(StateErrors, GatheredByPathWithEveryKind) {
  TestProject project("state_errors");
  project.file("b.py", "def g(:\n");
  project.file("a.py", "x = 1\nreveal_type(x)\n");
  project.file("c.py", "__all__ = [\"nothere\"]\n");
  project.file("d.py", "from c import *\n");
  std::unique_ptr<State> state = project.state(2);
  CheckOutcome outcome = check_committed(*state, project);
  // The binder's own diagnostics, here from the module's export table.
  EXPECT_TRUE(any_contains(outcome.errors, "c.py:1: "));
  EXPECT_TRUE(any_contains(outcome.errors, "`nothere` is listed in `__all__` but is not defined"))
      << fmt::format("{}", fmt::join(outcome.errors, "\n"));
  ASSERT_FALSE(outcome.errors.empty());
  // Entries are sorted by path: a.py's before b.py's, whatever order the handles came in.
  EXPECT_EQ(outcome.errors.front().rfind("a.py:", 0), 0u) << outcome.errors.front();
  EXPECT_TRUE(any_contains(outcome.errors, "b.py:1: "));
  EXPECT_TRUE(any_contains(outcome.errors, "Parse error"));
  // Solving's own diagnostics: the revealed type (or the report of an unfinished path of
  // inference, never nothing).
  EXPECT_TRUE(any_contains(outcome.errors, "a.py:2: "))
      << fmt::format("{}", fmt::join(outcome.errors, "\n"));
}

TEST(StateLoad, BadModuleTextIsAnErrorNotACrash) {
  TestProject project("state_bad_text");
  project.raw("latin1.py", std::string("s = '\xe9t\xe9'\n"));
  project.add_path(project.root() / "latin1.py");
  project.add_path(project.root() / "vanished.py");
  std::string huge;
  for (int i = 0; i < 200000; ++i) huge += fmt::format("v{} = {}\n", i, i);
  project.file("huge.py", huge);
  std::string nested = "x = " + std::string(1500, '[') + std::string(1500, ']') + "\n";
  project.file("nested.py", nested);
  std::unique_ptr<State> state = project.state(4);
  CheckOutcome outcome = check_committed(*state, project);
  EXPECT_TRUE(any_contains(outcome.errors, "latin1.py:1: "));
  EXPECT_TRUE(any_contains(outcome.errors, "stream did not contain valid UTF-8"));
  EXPECT_TRUE(any_contains(outcome.errors, "vanished.py:1: "));
  EXPECT_TRUE(any_contains(outcome.errors, "Source is too deeply nested"));
  EXPECT_EQ(outcome.ran(Step::Solutions), 4u);
}

TEST(StateLoad, FilesAreReadInTheEncodingTheyDeclare) {
  TestProject project("state_declared_encoding");
  // Latin-1 bytes of "café"; a second-line declaration after a first-line comment counts.
  project.raw("latin1.py", std::string("# -*- coding: latin-1 -*-\ns = 'caf\xe9'\n"));
  project.raw("second.py", std::string("#!/usr/bin/env python\n# vim: fileencoding=cp1252 :\n"
                                       "s = '\x80'\nx: int = ''\n"));
  // Not a comment on the first line: the second line declares nothing.
  project.raw("late.py", std::string("import os\n# coding: latin-1\ns = '\xe9'\n"));
  project.raw("unknown.py", std::string("# coding: nonesuch\ns = '\xe9'\n"));
  project.raw("unknown_utf8.py", std::string("\n# coding=nonesuch\nx: int = ''\n"));
  project.raw("bad_cp932.py", std::string("# coding: cp932\ns = '\x81'\n"));
  for (const char *name :
       {"latin1.py", "second.py", "late.py", "unknown.py", "unknown_utf8.py", "bad_cp932.py"}) {
    project.add_path(project.root() / name);
  }
  auto text_of = [&](const char *name) {
    auto [contents, failure] = Load::load_from_path(ModulePath::filesystem(project.root() / name),
                                                    MemoryFilesLookup{}, nullptr);
    return failure ? "<" + failure->alternate() + ">" : std::string(contents.code());
  };
  EXPECT_EQ(text_of("latin1.py"), "# -*- coding: latin-1 -*-\ns = 'caf\u00e9'\n");
  EXPECT_EQ(text_of("second.py"),
            "#!/usr/bin/env python\n# vim: fileencoding=cp1252 :\ns = '\u20ac'\nx: int = ''\n");
  EXPECT_NE(text_of("late.py").find("stream did not contain valid UTF-8"), std::string::npos);
  // An unknown encoding: the text up to the declaration, or all of it when it is UTF-8.
  EXPECT_EQ(text_of("unknown.py"), "# coding: nonesuch\n");
  EXPECT_EQ(text_of("unknown_utf8.py"), "\n# coding=nonesuch\nx: int = ''\n");
  EXPECT_NE(text_of("bad_cp932.py").find("valid `cp932` text"), std::string::npos)
      << text_of("bad_cp932.py");

  std::unique_ptr<State> state = project.state(2);
  CheckOutcome outcome = check_committed(*state, project);
  const std::string all = fmt::format("{}", fmt::join(outcome.errors, "\n"));
  EXPECT_TRUE(any_contains(outcome.errors, "second.py:4: ")) << all;
  EXPECT_TRUE(any_contains(outcome.errors, "unknown.py:1: ")) << all;
  EXPECT_TRUE(any_contains(outcome.errors, "Unknown encoding `nonesuch`")) << all;
  EXPECT_TRUE(any_contains(outcome.errors, "unknown_utf8.py:2: ")) << all;
  EXPECT_TRUE(any_contains(outcome.errors, "unknown_utf8.py:3: ")) << all;
  EXPECT_FALSE(any_contains(outcome.errors, "latin1.py:")) << all;
}

TEST(StateTimings, ReportHasOneRowPerStepAndModule) {
  TestProject project("state_timings");
  project.file("a.py", "import b\n");
  project.file("b.py", "x = 1\n");
  std::unique_ptr<State> state = project.state(std::nullopt);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  std::vector<Handle> handles = project.handles();
  ASSERT_TRUE(t->run_internal(handles, Require::Check).finished());
  const std::filesystem::path out = project.root() / "timings.csv";
  ASSERT_TRUE(t->report_timings(out).ok());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  const std::string csv = text.str();
  EXPECT_EQ(csv.rfind("Module,Step,Seconds\n", 0), 0u) << csv;
  EXPECT_NE(csv.find("a,Solutions,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("b,Ast,"), std::string::npos) << csv;
  // An unwritable path is a clear error.
  EXPECT_FALSE(t->report_timings(project.root() / "no" / "such" / "dir.csv").ok());
}

TEST(StateProgress, SubscribersSeeEveryModule) {
  TestProject project("state_progress");
  for (int i = 0; i < 30; ++i) project.file(fmt::format("m{}.py", i), "x = 1\n");
  std::unique_ptr<State> state = project.state(4);

  std::vector<std::string> lines;
  Mutex<std::vector<std::string>> simple_lines;
  std::string drawn;
  Mutex<std::string> bar_output;
  ProgressBarOutput output;
  output.write = [&](std::string_view text) { bar_output.lock()->append(text); };
  output.visible = true;
  output.width = 60;
  auto bar = std::make_unique<ProgressBarSubscriber>(output);
  ProgressBarSubscriber *bar_view = bar.get();
  bar->set_elapsed_for_testing(std::chrono::milliseconds(5000));
  std::vector<std::unique_ptr<Subscriber>> members;
  members.push_back(std::move(bar));
  members.push_back(std::make_unique<SimpleProgressBarSubscriber>(
      [&](std::string_view line) { simple_lines.lock()->emplace_back(line); }));
  std::unique_ptr<Transaction> t = state->new_transaction(
      Require::OnDemand, std::make_unique<CompositeSubscriber>(std::move(members)));
  std::vector<Handle> handles = project.handles();
  ASSERT_TRUE(t->run_internal(handles, Require::Check).finished());

  ProgressBarSubscriber::Snapshot snap = bar_view->snapshot();
  // Standard-library modules read through imports are started too; only checked modules
  // reach Solutions.
  EXPECT_GE(snap.started, 30u);
  EXPECT_EQ(snap.finished, 30u);
  EXPECT_GT(snap.position, 0u);
  // Redrawn at most 20 times a second: at least the first state was drawn.
  EXPECT_NE(bar_output.lock()->find("/"), std::string::npos);
  lines = *simple_lines.lock();
  ASSERT_FALSE(lines.empty());
  // Workers print outside the counter's lock, so the lines may come in either order.
  EXPECT_TRUE(any_contains(lines, "Processed 1 of ")) << fmt::format("{}", fmt::join(lines, ""));
  EXPECT_TRUE(any_contains(lines, "Processed 30 of ")) << fmt::format("{}", fmt::join(lines, ""));

  // A hidden bar (standard error is not a terminal) draws nothing but still counts.
  ProgressBarOutput hidden;
  hidden.write = [&](std::string_view text) { drawn.append(text); };
  hidden.visible = false;
  ProgressBarSubscriber quiet(hidden);
  quiet.start_work(handles[0]);
  quiet.finish_work(*t, handles[0], nullptr, false);
  EXPECT_EQ(quiet.snapshot().finished, 1u);
  EXPECT_TRUE(drawn.empty());

  // A bar without colour (`--color never`, NO_COLOR) draws no colour sequences; the colour
  // choice is read when the bar is made for standard error.
  error::set_color_choice(error::ColorChoice::Never);
  EXPECT_FALSE(ProgressBarOutput::stderr_output().color);
  error::set_color_choice(error::ColorChoice::Always);
  EXPECT_TRUE(ProgressBarOutput::stderr_output().color);
  error::set_color_choice(error::ColorChoice::Auto);
  std::string plain_text;
  ProgressBarOutput plain;
  plain.write = [&](std::string_view text) { plain_text.append(text); };
  plain.visible = true;
  plain.color = false;
  {
    ProgressBarSubscriber uncoloured(plain);
    uncoloured.start_work(handles[0]);
    uncoloured.finish_work(*t, handles[0], nullptr, false);
  }
  EXPECT_NE(plain_text.find("1/1"), std::string::npos) << plain_text;
  EXPECT_EQ(plain_text.find("\x1b[3"), std::string::npos) << plain_text;
  EXPECT_EQ(plain_text.find("\x1b[0m"), std::string::npos) << plain_text;
}

// The order in which modules finish their Solutions step.
class SolvedOrder final : public Subscriber {
public:
  explicit SolvedOrder(std::vector<ModuleName> &order) : order_(&order) {}
  void start_work(const Handle &) override {}
  void finish_work(const Transaction &, const Handle &handle, const std::shared_ptr<const Load> &,
                   bool) override {
    order_->push_back(handle.module());
  }
  void step_computed(const Handle &, Step) override {}

private:
  std::vector<ModuleName> *order_;
};

TEST(StateScheduling, LargestFilesAreTakenFirst) {
  TestProject project("state_largest_first");
  project.file("small.py", "x = 1\n");
  std::string big;
  for (int i = 0; i < 200; ++i) big += fmt::format("v{} = {}\n", i, i);
  project.file("big.py", big);
  project.file("medium.py", "a = 1\nb = 2\nc = 3\nd = 4\n");
  // On the calling thread a module taken off the queue is brought to Solutions before the next.
  std::unique_ptr<State> state = project.state(std::nullopt);
  std::vector<ModuleName> order;
  std::unique_ptr<Transaction> t =
      state->new_transaction(Require::OnDemand, std::make_unique<SolvedOrder>(order));
  ASSERT_TRUE(t->run_internal(project.handles(), Require::Check).finished());
  const std::vector<ModuleName> expected{
      ModuleName::from_str("big"), ModuleName::from_str("medium"), ModuleName::from_str("small")};
  EXPECT_EQ(order, expected);
}

TEST(StateMemory, AnswersAndTreeAreDroppedOnceSolutionsExist) {
  TestProject project("state_memory");
  project.file("a.py", "import b\nx = b.y\n");
  project.file("b.py", "y = 1\n");
  std::unique_ptr<State> state = project.state(2);
  for (Require level : {Require::Check, Require::Everything}) {
    SCOPED_TRACE(require_name(level));
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    std::vector<Handle> handles = project.handles();
    ASSERT_TRUE(t->run_internal(handles, level).finished());
    for (const Handle &h : handles) {
      ModuleRef record = t->own_record(h);
      ASSERT_TRUE(record);
      const StepsMut &steps = record->state.steps;
      EXPECT_TRUE(steps.solutions.has());
      const bool kept = level == Require::Everything;
      // A module that could be solved is read from its solutions from then on.
      EXPECT_EQ(steps.answers.has(), kept || !steps.solutions.get()->solutions);
      EXPECT_EQ(steps.ast.has(), kept);
      // The binding diagnostics outlive the answers.
      EXPECT_TRUE(LiveStateReader(record->state).binding_errors().has_value());
    }
  }
}

TEST(StateMemory, DependencyTreeIsDroppedAfterAnExportsOnlyDemandUnlessKept) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "dropped");
    TestProject project(keep ? "state_dep_tree_kept" : "state_dep_tree_dropped");
    const Handle solo = project.handle(project.file("solo.py", "x = 1\n"));
    const Handle main =
        project.handle(project.file("main.py", "from dep import y\nreveal_type(y)\nz: str = y\n"));
    const Handle dep = project.handle(project.file("dep.py", "y = [1]\n"));
    std::unique_ptr<State> state = project.state(std::nullopt);
    state->set_keep_dependency_trees(keep);
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    // A run over another module prepares the standard-library tables.
    ASSERT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
    ModuleRef d = t->get_module_ex(dep, Require::OnDemand).first;
    t->demand(d, Step::Exports);
    EXPECT_EQ(d->state.steps.last(), std::optional<Step>(Step::Exports));
    EXPECT_EQ(d->state.steps.ast.has(), keep);
    // A module that needs the dependency's answers gets them, from a second parse when the
    // tree was dropped, with the same diagnostics.
    ASSERT_TRUE(t->run_internal(std::span(&main, 1), Require::Check).finished());
    EXPECT_TRUE(d->state.steps.answers.has());
    ModuleRef m = t->own_record(main);
    ASSERT_TRUE(m);
    std::optional<error::ModuleDiagnostics> errors = LiveStateReader(m->state).solve_errors();
    ASSERT_TRUE(errors.has_value());
    EXPECT_EQ(errors->size(), 2u);
    // A checked module keeps its tree until its answers exist, whatever the setting.
    ModuleRef checked =
        t->get_module_ex(project.handle(project.file("late.py", "w = 2\n")), Require::Check).first;
    t->demand(checked, Step::Exports);
    EXPECT_TRUE(checked->state.steps.ast.has());
  }
}

// A dependency whose tree went after a demand for its exports alone takes it back when its
// answers are asked for soon after; one asked for after many others were dropped is parsed
// again; one whose text changed meanwhile never gets the old tree back.
TEST(StateMemory, ADroppedDependencyTreeIsTakenBackWhileRecentAndOfTheCurrentText) {
  TestProject project("state_dep_tree_taken_back");
  const Handle solo = project.handle(project.file("solo.py", "x = 1\n"));
  std::vector<Handle> deps;
  // More than the number of dropped trees kept.
  for (int i = 0; i < 30; ++i) {
    deps.push_back(project.handle(project.file(fmt::format("dep{}.py", i), "y = 1\n")));
  }
  const std::filesystem::path edited_path = project.file("edited.py", "y = 1\n");
  const Handle edited = project.handle(edited_path);
  const Handle main =
      project.handle(project.file("main.py", "from dep0 import y as a\nfrom dep29 import y as b\n"
                                             "from edited import y as c\nz: int = a + b + c\n"));
  std::unique_ptr<State> state = project.state(std::nullopt);
  state->set_keep_dependency_trees(false);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  ASSERT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
  for (const Handle &h : deps)
    t->demand(t->get_module_ex(h, Require::OnDemand).first, Step::Exports);
  ModuleRef e = t->get_module_ex(edited, Require::OnDemand).first;
  t->demand(e, Step::Exports);
  EXPECT_FALSE(e->state.steps.ast.has());
  std::ofstream(edited_path) << "y = ''\n";
  std::vector<std::filesystem::path> changed{edited_path};
  t->invalidate_disk(changed);
  const uint64_t taken_before = t->counters().trees_taken_back.load();
  const uint64_t parsed_before = t->counters().trees_parsed_again.load();
  ASSERT_TRUE(t->run_internal(std::span(&main, 1), Require::Check).finished());
  // dep29 is among the latest dropped and dep0 was dropped before too many others; the edited
  // module's old tree went with its text, and the tree taken back is the one its new text gave
  // when its exports were asked for again.
  EXPECT_EQ(t->counters().trees_taken_back.load() - taken_before, 2u);
  EXPECT_EQ(t->counters().trees_parsed_again.load() - parsed_before, 1u);
  ModuleRef m = t->own_record(main);
  ASSERT_TRUE(m);
  std::optional<error::ModuleDiagnostics> errors = LiveStateReader(m->state).solve_errors();
  ASSERT_TRUE(errors.has_value());
  // `a + b + c` adds a `str` to an `int`: the new text's `y` was read.
  EXPECT_EQ(errors->size(), 1u);
}

// A dropped tree is kept for a while counted in module steps of any kind: a dependency whose
// answers are asked for after a few other modules were checked takes its tree back, one asked
// for after many were checked parses its text again.
TEST(StateMemory, ADroppedTreeIsKeptForSoManyStepsOfTheRun) {
  for (const int others : {10, 160}) {
    SCOPED_TRACE(fmt::format("{} other modules checked", others));
    TestProject project(fmt::format("state_dep_tree_age_{}", others));
    const Handle dep = project.handle(project.file("dep.py", "y = 1\n"));
    std::vector<Handle> checked;
    for (int i = 0; i < others; ++i) {
      checked.push_back(project.handle(project.file(fmt::format("other{}.py", i), "x = 1\n")));
    }
    const Handle main = project.handle(project.file("main.py", "from dep import y\nz = y\n"));
    std::unique_ptr<State> state = project.state(std::nullopt);
    state->set_keep_dependency_trees(false);
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    t->demand(t->get_module_ex(dep, Require::OnDemand).first, Step::Exports);
    const uint64_t steps_before = t->counters().steps_run();
    ASSERT_TRUE(t->run_internal(checked, Require::Check).finished());
    const uint64_t steps_between = t->counters().steps_run() - steps_before;
    const uint64_t taken_before = t->counters().trees_taken_back.load();
    const uint64_t parsed_before = t->counters().trees_parsed_again.load();
    ASSERT_TRUE(t->run_internal(std::span(&main, 1), Require::Check).finished());
    // The age limit of a kept tree, in steps.
    const bool recent = steps_between <= 512;
    EXPECT_EQ(recent, others == 10) << steps_between << " steps between";
    EXPECT_EQ(t->counters().trees_taken_back.load() - taken_before, recent ? 1u : 0u);
    EXPECT_EQ(t->counters().trees_parsed_again.load() - parsed_before, recent ? 0u : 1u);
  }
}

// A state checked once keeps of each module only whom it read of the others, and forgets the
// imports of a module once it is solved; what it reports is the same.
TEST(StateMemory, StateCheckedOnceKeepsOnlyTheReadersOfEachModule) {
  std::vector<std::string> errors[2];
  for (bool once : {false, true}) {
    SCOPED_TRACE(once ? "checked once" : "kept for rechecks");
    TestProject project(once ? "state_checked_once" : "state_checked_again");
    // An import cycle, a module both import, and errors across the three.
    const Handle a = project.handle(project.file(
        "a.py", "import b\nfrom c import K\nclass A(K):\n    x: int = b.f()\ndef g() -> str:\n"
                "    return A().y\n"));
    const Handle b = project.handle(
        project.file("b.py", "import a\nfrom c import K\ndef f() -> str:\n    return K().y\n"
                             "def h() -> int:\n    return a.g()\n"));
    const Handle c = project.handle(project.file("c.py", "class K:\n    y: int = 0\n"));
    std::unique_ptr<State> state = project.state(std::nullopt);
    state->set_checked_once(once);
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    const std::vector<Handle> handles = project.handles();
    ASSERT_TRUE(t->run_internal(handles, Require::Check).finished());
    errors[once] = testing::shown_errors(t->get_errors(handles), project.root());
    for (const Handle &h : {a, b}) {
      ModuleRef m = t->own_record(h);
      ASSERT_TRUE(m);
      EXPECT_EQ((*m->deps.read())->empty(), once);
      EXPECT_EQ((*m->imports.read())->empty(), once);
    }
    for (const auto &[read, readers] :
         std::vector<std::pair<Handle, std::vector<Handle>>>{{a, {b}}, {b, {a}}, {c, {a, b}}}) {
      ModuleRef m = t->own_record(read);
      ASSERT_TRUE(m);
      std::shared_ptr<RdepsSet> rdeps = *m->rdeps.lock();
      for (const Handle &reader : readers) EXPECT_TRUE(rdeps->contains(reader));
    }
  }
  EXPECT_FALSE(errors[0].empty());
  EXPECT_EQ(errors[0], errors[1]);
}

// The annotation of `x: "int" = 1`, the first statement of the tree: the binder turns the string
// into the expression it spells in the tree it binds.
const py::Expr &first_annotation(const py::ModModule &module) {
  TORVANE_CHECK(!module.body.empty(), "the module has a statement");
  return module.body[0].as<py::StmtAnnAssign>().annotation;
}

constexpr std::string_view kStringAnnotation = "x: \"int\" = 1\n";

// The binder writes into the tree it binds, so it may take the parse's own only from its last
// holder: every other one must keep seeing the tree as it was parsed.
TEST(StateMemory, BinderTakesTheParsedTreeOnlyFromItsSoleHolder) {
  struct Case {
    const char *name;
    bool taken;
    bool reader_holds_parse;
    bool reader_holds_tree;
    // The bindings live on: the parse's arena, larger than a copy, is not kept with them.
    bool kept_long;
    bool handed_over;
    // Copied from a parse nobody else can read: the parse's tree is let go at once.
    bool parse_released;
  };
  const Case cases[] = {
      {"taken out of its slot, held by nobody else", true, false, false, false, true, false},
      {"left in its slot", false, false, false, false, false, false},
      {"taken, a reader holds the parse", true, true, false, false, false, false},
      {"taken, a reader holds the tree", true, false, true, false, false, false},
      {"taken, bindings kept long", true, false, false, true, false, true},
      {"taken, bindings kept long, a reader holds the parse", true, true, false, true, false,
       false},
      {"taken, bindings kept long, a reader holds the tree", true, false, true, true, false, false},
      {"left in its slot, bindings kept long", false, false, false, true, false, false},
  };
  const size_t parsed_hash = py::hash_value(py::parse_module(kStringAnnotation).module);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = std::make_shared<const ParsedModule>(ParsedModule{
        std::make_shared<py::Parsed>(py::parse_module(kStringAnnotation)), {}, nullptr, nullptr});
    const py::Stmt *parsed_statement = &parsed->module().body[0];
    std::shared_ptr<const ParsedModule> parse_reader = c.reader_holds_parse ? parsed : nullptr;
    std::shared_ptr<const py::Parsed> tree_reader = c.reader_holds_tree ? parsed->ast : nullptr;
    analysis::BinderTree out = analysis::tree_for_binder(parsed, c.taken, c.kept_long);
    EXPECT_EQ(out.handed_over, c.handed_over);
    ASSERT_TRUE(out.tree);
    // Either way the binder gets the parsed statements.
    EXPECT_EQ(py::hash_value(out.tree->module), parsed_hash);
    ASSERT_EQ(out.tree->module.body.size(), 1u);
    const bool same_nodes = &out.tree->module.body[0] == parsed_statement;
    EXPECT_EQ(same_nodes, c.handed_over);
    if (c.parse_released) {
      EXPECT_TRUE(parsed->module().body.empty());
      EXPECT_EQ(parsed->ast->arena.reserved_bytes(), 0u);
    } else if (!c.handed_over) {
      // A copy leaves the parse whole for whoever else reads it.
      EXPECT_EQ(py::hash_value(parsed->module()), parsed_hash);
    }
  }
}

// A copy for the binder fits the room asked for, and the arena's blocks for it come to little
// more than that room.
TEST(StateMemory, ACopiedTreeFitsItsRoom) {
  struct Size {
    size_t parsed;
    size_t block;
  };
  for (const Size &s : std::initializer_list<Size>{
           {0, 256}, {10000, 10334}, {100000, 101037}, {size_t(1) << 20, 1057024}}) {
    EXPECT_EQ(analysis::copy_block_bytes(s.parsed), s.block) << s.parsed;
  }
  // Trees of many sizes and shapes; small ones are where alignment differs most.
  for (size_t n : {0, 1, 3, 20, 150, 2000}) {
    SCOPED_TRACE(n);
    std::string text;
    for (size_t i = 0; i < n; ++i) {
      const std::string k = std::to_string(i);
      switch (i % 4) {
      case 0:
        text += "x" + k + ": \"int\" = " + k + "\n";
        break;
      case 1:
        text += "@d\ndef f" + k + "(a: int, *b: str, c=[1, 2], **d) -> list[int]: ...\n";
        break;
      case 2:
        text += "class C" + k + "(B, metaclass=M):\n  y = {k: v for k, v in z if k}\n";
        break;
      default:
        text += "if sys.version_info >= (3, " + k + "):\n  import a.b as c\nelse:\n  s = 'q'\n";
        break;
      }
    }
    auto parsed = std::make_shared<const ParsedModule>(
        ParsedModule{std::make_shared<py::Parsed>(py::parse_module(text)), {}, nullptr, nullptr});
    analysis::BinderTree out = analysis::tree_for_binder(parsed, false, false);
    ASSERT_FALSE(out.handed_over);
    const size_t block = analysis::copy_block_bytes(parsed->ast->arena.used_bytes());
    // An empty module copies nothing; a tree above a first block's size gets a second block for
    // the rest of its room, which rounds up by at most a sixteenth of the room.
    const size_t reserved = out.tree->arena.reserved_bytes();
    if (out.tree->arena.used_bytes() == 0) {
      EXPECT_EQ(reserved, 0u);
    } else {
      EXPECT_GE(reserved, std::min<size_t>(block, 4096));
      EXPECT_LE(reserved, block + block / 16 + 64);
    }
    EXPECT_LE(out.tree->arena.used_bytes(), block);
    EXPECT_EQ(py::hash_value(out.tree->module), py::hash_value(parsed->module()));
  }
}

// Bindings kept long take the parse's own tree where a copy would take nearly as much room:
// a tree already in blocks it nearly fills is not copied again.
TEST(StateMemory, ATreeThatNearlyFillsItsBlocksIsNotCopied) {
  // Comments take room in the text and none in the tree.
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "def f" + std::to_string(i) + "(a: int) -> str: ...  # " + std::string(40, 'c') + "\n";
  py::Parsed parse = py::parse_module(text);
  const size_t parse_hash = py::hash_value(parse.module);
  auto snug = std::make_shared<py::Parsed>();
  snug->arena = py::Arena(analysis::copy_block_bytes(parse.arena.used_bytes()));
  snug->module = py::clone(parse.module, snug->arena);
  struct Case {
    const char *name;
    std::shared_ptr<py::Parsed> tree;
    bool handed_over;
  };
  Case cases[] = {
      // The parser's first block is sized from the text, well above what this tree takes.
      {"as parsed", std::make_shared<py::Parsed>(std::move(parse)), false},
      {"in a snug copy", std::move(snug), true},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed =
        std::make_shared<const ParsedModule>(ParsedModule{std::move(c.tree), {}, nullptr, nullptr});
    analysis::BinderTree out = analysis::tree_for_binder(parsed, true, true);
    EXPECT_EQ(out.handed_over, c.handed_over);
    EXPECT_EQ(py::hash_value(out.tree->module), parse_hash);
  }
}

// Which Answers steps bind the parse's own tree: those after which the tree leaves its slot,
// when no reader holds it. A tree someone still reads is left as it was parsed.
TEST(StateMemory, AnswersTakeTheTreeOverWhereNobodyElseReadsIt) {
  struct Case {
    const char *name;
    EditorData editor_data;
    Require require;
    bool reader_holds_parse;
    bool handed_over;
  };
  const Case cases[] = {
      {"one-shot check", EditorData::None, Require::Check, false, true},
      {"checked module of an editor", EditorData::All, Require::Check, false, true},
      {"whole module, no editor data", EditorData::None, Require::Everything, false, true},
      {"whole module kept for the editor", EditorData::All, Require::Everything, false, false},
      {"whole module kept for the type trace", EditorData::TypesAndTrees, Require::Everything,
       false, false},
      {"a reader holds the parse", EditorData::None, Require::Check, true, false},
      // Its bindings are kept as long as the state: a copy is smaller than the parse's arena.
      {"dependency parsed again for its answers", EditorData::All, Require::OnDemand, false, false},
  };
  TestProject project("state_tree_hand_over");
  const Handle solo = project.handle(project.file("solo.py", "y = 1\n"));
  const Handle ann = project.handle(project.file("ann.py", std::string(kStringAnnotation)));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<State> state = project.state(std::nullopt);
    state->set_editor_data(c.editor_data);
    state->set_keep_dependency_trees(false);
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    // A run over another module prepares the standard-library tables.
    ASSERT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
    ModuleRef m = t->get_module_ex(ann, c.require).first;
    t->demand(m, Step::Exports);
    EXPECT_EQ(m->state.steps.ast.has(), c.require != Require::OnDemand);
    std::shared_ptr<const ParsedModule> reader =
        c.reader_holds_parse ? m->state.steps.ast.get() : nullptr;
    const uint64_t handed_before = t->counters().trees_handed_over.load();
    const uint64_t copied_before = t->counters().trees_copied.load();
    t->demand(m, Step::Answers);
    EXPECT_EQ(t->counters().trees_handed_over.load() - handed_before, c.handed_over ? 1u : 0u);
    EXPECT_EQ(t->counters().trees_copied.load() - copied_before, c.handed_over ? 0u : 1u);
    std::shared_ptr<const ModuleAnswers> answers = m->state.steps.answers.get();
    ASSERT_TRUE(answers);
    EXPECT_TRUE(first_annotation(answers->bindings->ast()).is<py::ExprName>());
    // Whoever still holds the parse, the slot or the reader, sees the string.
    std::shared_ptr<const ParsedModule> kept = m->state.steps.ast.get();
    EXPECT_EQ(kept != nullptr,
              c.require == Require::Everything && c.editor_data != EditorData::None);
    if (!kept) kept = reader;
    EXPECT_EQ(kept != nullptr, !c.handed_over && c.require != Require::OnDemand);
    if (kept) {
      EXPECT_TRUE(first_annotation(kept->module()).is<py::ExprStringLiteral>());
    }
    // The module checks the same either way.
    ASSERT_TRUE(t->run_internal(std::span(&ann, 1), Require::Check).finished());
    std::optional<error::ModuleDiagnostics> errors = LiveStateReader(m->state).solve_errors();
    ASSERT_TRUE(errors.has_value());
    EXPECT_EQ(errors->size(), 0u);
  }
}

// The token list of a parse is read once, for the suppression comments, and kept only for the
// editor; the tree, which lives on with the bindings, holds none of its storage.
TEST(StateMemory, AParseKeepsNoTokenStorage) {
  struct Case {
    const char *name;
    EditorData editor_data;
    Require require;
    bool tokens_kept;
  };
  const Case cases[] = {
      {"one-shot check", EditorData::None, Require::Check, false},
      {"dependency analysed on demand", EditorData::None, Require::OnDemand, false},
      {"whole module, no editor data", EditorData::None, Require::Everything, false},
      {"whole module kept for the editor", EditorData::All, Require::Everything, true},
  };
  TestProject project("state_parse_tokens");
  const Handle solo = project.handle(project.file("solo.py", "y = 1\n"));
  const Handle mod =
      project.handle(project.file("mod.py", "def f(a, b):\n    return a + b  # noqa\n"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<State> state = project.state(std::nullopt);
    state->set_editor_data(c.editor_data);
    std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
    ASSERT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
    ModuleRef m = t->get_module_ex(mod, c.require).first;
    t->demand(m, Step::Ast);
    std::shared_ptr<const ParsedModule> parsed = m->state.steps.ast.get();
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->ast->tokens.capacity(), 0u);
    EXPECT_EQ(parsed->tokens != nullptr, c.tokens_kept);
    if (parsed->tokens) {
      EXPECT_FALSE(parsed->tokens->empty());
    }
    // The comment table was read from the tokens before they went.
    std::shared_ptr<const Load> load = m->state.steps.load.get();
    ASSERT_TRUE(load);
    EXPECT_FALSE(load->module.ignore().comments().empty());
  }
}

// A tree the committed state keeps (the editor's, of a module it needed whole) is shared with
// every later transaction: a module bound again over it there binds a copy, even where the
// later transaction keeps no trees, and the committed tree stays as it was parsed.
TEST(StateMemory, ACommittedTreeIsCopiedForTheBinder) {
  TestProject project("state_tree_committed");
  const std::filesystem::path dep_path = project.file("dep.py", "y = 1\n");
  const Handle ann = project.handle(
      project.file("ann.py", "from dep import *\n" + std::string(kStringAnnotation)));
  std::unique_ptr<State> state = project.state(std::nullopt);
  {
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    ASSERT_TRUE(t->run_internal(std::span(&ann, 1), Require::Everything).finished());
    state->commit_transaction(std::move(t));
  }
  state->set_editor_data(EditorData::None);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);
  const ModuleData *committed = t->committed().modules.get(ann);
  ASSERT_NE(committed, nullptr);
  ASSERT_TRUE(committed->state.ast);
  const py::ModModule &committed_tree = committed->state.ast->module();
  // A new export of the star-imported module binds the importer again over the tree it has.
  std::ofstream(dep_path) << "y = 1\nz = 2\n";
  std::vector<std::filesystem::path> changed{dep_path};
  t->invalidate_disk(changed);
  ASSERT_TRUE(t->run_internal(std::span(&ann, 1), Require::Everything).finished());
  ModuleRef m = t->own_record(ann);
  ASSERT_TRUE(m);
  std::shared_ptr<const ModuleAnswers> answers = m->state.steps.answers.get();
  ASSERT_TRUE(answers);
  EXPECT_NE(answers, committed->state.answers);
  EXPECT_EQ(t->counters().trees_handed_over.load(), 0u);
  EXPECT_GE(t->counters().trees_copied.load(), 1u);
  ASSERT_EQ(committed_tree.body.size(), 2u);
  EXPECT_TRUE(
      committed_tree.body[1].as<py::StmtAnnAssign>().annotation.is<py::ExprStringLiteral>());
  ASSERT_EQ(answers->bindings->ast().body.size(), 2u);
  EXPECT_TRUE(
      answers->bindings->ast().body[1].as<py::StmtAnnAssign>().annotation.is<py::ExprName>());
}

TEST(StateDemand, RequireDecidesWhetherTheNextStepIsQueued) {
  TestProject project("state_demand");
  const Handle solo = project.handle(project.file("solo.py", "x = 1\n"));
  const Handle checked = project.handle(project.file("checked.py", "y = 1\n"));
  const Handle on_demand = project.handle(project.file("on_demand.py", "z = 1\n"));
  std::unique_ptr<State> state = project.state(std::nullopt);
  TestSubscriber recorder;
  std::unique_ptr<Transaction> t =
      state->new_transaction(Require::OnDemand, std::make_unique<TestSubscriber>(recorder));
  // A run over another module prepares the standard-library tables.
  ASSERT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
  ModuleRef a = t->get_module_ex(checked, Require::Check).first;
  ModuleRef b = t->get_module_ex(on_demand, Require::OnDemand).first;
  const uint64_t exports_before = t->counters().steps_run(Step::Exports);
  t->demand(a, Step::Exports);
  t->demand(b, Step::Exports);
  t->demand(a, Step::Exports); // nothing left to do
  EXPECT_EQ(a->state.steps.last(), std::optional<Step>(Step::Exports));
  EXPECT_EQ(t->counters().steps_run(Step::Exports) - exports_before, 2u);
  TestSubscriber::Records records = recorder.finish_detailed();
  ASSERT_NE(records.get(checked), nullptr);
  EXPECT_EQ(records.get(checked)->furthest_step, std::optional<Step>(Step::Exports));
  EXPECT_EQ(records.get(checked)->starts, 1u);
  // Only the checked module queued its next step, and working the queue finishes it.
  ASSERT_TRUE(t->finish_pending_work().finished());
  EXPECT_EQ(a->state.steps.last(), std::optional<Step>(Step::Solutions));
  EXPECT_EQ(b->state.steps.last(), std::optional<Step>(Step::Exports));
}

TEST(StateCommit, PendingWorkIsFinishedBeforeCommit) {
  LeafProject p("state_leaf_pending");
  std::unique_ptr<State> state = p.project.state(std::nullopt);
  (void)check_committed(*state, p.project);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  std::vector<std::filesystem::path> changed{p.leaf};
  std::ofstream(p.leaf) << "x = 2\n";
  t->invalidate_disk(changed);
  ASSERT_TRUE(t->run_internal({}, Require::OnDemand).finished());
  // A reader asks for the exports of a checked module that the run did not touch: its
  // re-validation is work, so its next step is queued, and that queue must be worked off
  // before the transaction can commit.
  (void)t->get_exports_data(p.project.handle(p.project.root() / "other.py"));
  ASSERT_TRUE(t->finish_pending_work().finished());
  EXPECT_NE(t->get_solutions(p.project.handle(p.leaf)), nullptr);
  state->commit_transaction(std::move(t));
}

} // namespace
} // namespace torvane
