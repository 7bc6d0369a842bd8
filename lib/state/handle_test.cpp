// What one module's lookups into other modules answer and what they record as its
// dependencies.

#include "lib/export/special_export.h"
#include "lib/state/handle.h"
#include "lib/state/testing/project.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace torvane {
namespace {

using testing::TestProject;

ModuleName name_of(const char *module) { return ModuleName::from_str(module); }

// A transaction over a small project and the record of its module `main.py`.
struct Lookups {
  TestProject project;
  std::unique_ptr<State> state;
  std::unique_ptr<Transaction> t;
  ModuleRef main;

  Lookups(const std::string &name, std::vector<std::pair<std::string, std::string>> files)
      : project(name) {
    for (const auto &[file, text] : files) project.file(file, text);
    const Handle handle = project.handle(project.file("main.py", ""));
    // A run over another module prepares the standard-library tables that exports need.
    const Handle solo = project.handle(project.file("solo.py", "x = 1\n"));
    state = project.state(std::nullopt);
    t = state->new_transaction(Require::OnDemand, nullptr);
    EXPECT_TRUE(t->run_internal(std::span(&solo, 1), Require::Check).finished());
    main = t->get_module_ex(handle, Require::OnDemand).first;
  }
  // What main recorded of the module in `file`; null when nothing.
  const ModuleDeps *used(const std::string &file) {
    auto deps = main->deps.read();
    return (*deps)->get(project.handle(project.root() / file));
  }
  size_t used_count() { return (*main->deps.read())->len(); }
  uint64_t findings() { return t->counters().import_find_count.load(); }
};

TEST(TransactionHandle, AModuleNotFoundAnswersNotFoundAndRecordsNothing) {
  Lookups l("handle_missing", {});
  {
    TransactionHandle h(*l.t, l.main);
    EXPECT_FALSE(h.export_exists(name_of("zq_absent"), "x"));
    const uint64_t after_first = l.findings();
    EXPECT_TRUE(h.module_exists(name_of("zq_absent")).is_error());
    EXPECT_FALSE(h.get_wildcard(name_of("zq_absent")).has_value());
    EXPECT_FALSE(h.get_deprecated(name_of("zq_absent"), "x").has_value());
    EXPECT_FALSE(h.export_origin(name_of("zq_absent"), "x").found);
    EXPECT_EQ(l.findings(), after_first) << "a failure is remembered by the importing module";
  }
  EXPECT_EQ(l.used_count(), 0u);
  auto imports = l.main->imports.read();
  const ModuleFinding *remembered = (*imports)->get(name_of("zq_absent"));
  ASSERT_NE(remembered, nullptr);
  EXPECT_TRUE(remembered->is_error());
}

TEST(TransactionHandle, AGivenPathSkipsImportFinding) {
  Lookups l("handle_path", {{"leaf.py", "x = 1\n"}});
  const ModulePath leaf = ModulePath::filesystem(l.project.root() / "leaf.py");
  const uint64_t before = l.findings();
  {
    TransactionHandle h(*l.t, l.main);
    FindingOrError<ModuleRef> found = h.get_module(name_of("leaf"), &leaf, ModuleDep::exists());
    ASSERT_NE(found.finding(), nullptr);
    EXPECT_EQ((*found.finding())->handle.path(), leaf);
  }
  EXPECT_EQ(l.findings(), before);
  EXPECT_EQ((*l.main->imports.read())->get(name_of("leaf")), nullptr);
  const ModuleDeps *used = l.used("leaf.py");
  ASSERT_NE(used, nullptr) << "the use is recorded all the same";
  EXPECT_TRUE(used->names.empty());
}

// Reads that go round more modules than the handle keeps at hand, some found by name and some
// by a given path: each read answers its own module, each module is found once, and each
// records exactly the keys read of it.
TEST(TransactionHandle, ReadsRoundManyModulesAnswerAndRecordEachOne) {
  std::vector<std::pair<std::string, std::string>> files;
  constexpr int kModules = 7;
  for (int m = 0; m < kModules; ++m) files.emplace_back(fmt::format("m{}.py", m), "x = 1\n");
  Lookups l("handle_round", files);
  auto path_of = [&](int m) {
    return ModulePath::filesystem(l.project.root() / fmt::format("m{}.py", m));
  };
  const uint64_t before = l.findings();
  {
    TransactionHandle h(*l.t, l.main);
    for (int round = 0; round < 3; ++round) {
      for (int m = 0; m < kModules; ++m) {
        // Odd modules by a given path, even ones found by name.
        const ModulePath given = path_of(m);
        const ModulePath *path = m % 2 == 1 ? &given : nullptr;
        const std::string name = fmt::format("m{}", m);
        const py::Name exported(fmt::format("n{}_{}", m, round));
        // A read either as a recorded use or as the key itself, in turn: both file the same.
        const bool as_key = (m + round) % 2 == 0;
        auto read = [&](const AnyExportedKey &key) {
          return as_key
                     ? h.get_module_ref(name_of(name.c_str()), path, key)
                     : h.get_module_ref(name_of(name.c_str()), path, ModuleDep::exported_key(key));
        };
        const ModuleRef *record = read({AnyExportedKey::Kind::KeyExport, 0, exported});
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ((*record)->handle.path(), path_of(m)) << name << " round " << round;
        const uint32_t class_index = static_cast<uint32_t>(m * 10 + round);
        record = read({AnyExportedKey::Kind::KeyClassMro, class_index, {}});
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ((*record)->handle.path(), path_of(m)) << name << " round " << round;
      }
    }
  }
  EXPECT_EQ(l.findings() - before, static_cast<uint64_t>((kModules + 1) / 2));
  EXPECT_EQ(l.used_count(), static_cast<size_t>(kModules));
  for (int m = 0; m < kModules; ++m) {
    const ModuleDeps *used = l.used(fmt::format("m{}.py", m));
    ASSERT_NE(used, nullptr) << m;
    EXPECT_EQ(used->names.len(), 3u) << m;
    EXPECT_EQ(used->classes.len(), 3u) << m;
    for (uint32_t round = 0; round < 3; ++round) {
      const NameDep *dep = used->names.get(py::Name(fmt::format("n{}_{}", m, round)));
      ASSERT_NE(dep, nullptr) << m << " " << round;
      EXPECT_TRUE(dep->type_);
      EXPECT_TRUE(used->classes.contains(static_cast<uint32_t>(m * 10) + round));
    }
  }
}

void read(TransactionHandle &h, const char *module, const ModuleDep &dep) {
  ASSERT_NE(h.get_module_ref(name_of(module), nullptr, dep), nullptr) << module;
}

// A key read either as a recorded use or as the key itself.
void read_key(TransactionHandle &h, const char *module, const AnyExportedKey &key, bool as_key) {
  if (as_key) {
    ASSERT_NE(h.get_module_ref(name_of(module), nullptr, key), nullptr) << module;
  } else {
    read(h, module, ModuleDep::exported_key(key));
  }
}

// Class reads of two modules that share class numbers, many more classes than the handle keeps
// as already filed, read in turn in several orders and ways: each module records exactly its
// own classes, whichever reads were skipped as filed already.
TEST(TransactionHandle, ClassReadsOfModulesSharingNumbersAreEachFiled) {
  Lookups l("handle_classes", {{"a.py", "x = 1\n"}, {"b.py", "x = 1\n"}});
  constexpr uint32_t kClasses = 40;
  {
    TransactionHandle h(*l.t, l.main);
    for (int round = 0; round < 3; ++round) {
      for (uint32_t i = 0; i < kClasses; ++i) {
        // Upwards, downwards, then every seventh class; a's class numbers are even, b's are
        // those numbers and their successors.
        const uint32_t at = round == 0 ? i : round == 1 ? kClasses - 1 - i : (i * 7) % kClasses;
        const uint32_t cls = at * 2;
        const bool as_key = (i + round) % 2 == 0;
        read_key(h, "a", {AnyExportedKey::Kind::KeyClassMro, cls, {}}, as_key);
        read_key(h, "b", {AnyExportedKey::Kind::KeyClassMro, cls, {}}, !as_key);
        if (round == 2) {
          read(h, "b", ModuleDep::class_field_access(cls + 1));
        } else {
          read_key(h, "b", {AnyExportedKey::Kind::KeyClassMetadata, cls + 1, {}}, as_key);
        }
      }
    }
  }
  const ModuleDeps *a = l.used("a.py");
  const ModuleDeps *b = l.used("b.py");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->classes.len(), kClasses);
  EXPECT_EQ(b->classes.len(), 2 * kClasses);
  for (uint32_t i = 0; i < kClasses; ++i) {
    EXPECT_TRUE(a->classes.contains(i * 2)) << i;
    EXPECT_FALSE(a->classes.contains(i * 2 + 1)) << i;
    EXPECT_TRUE(b->classes.contains(i * 2)) << i;
    EXPECT_TRUE(b->classes.contains(i * 2 + 1)) << i;
  }
}

// Class reads of four modules in orders that find each module at every place among the ones
// read last (newest first: a run backwards finds the second, third and fourth newest in turn):
// each read is filed with the module it was read from.
TEST(TransactionHandle, ClassReadsOfRecentModulesAreFiledWithTheirOwn) {
  const char *const modules[] = {"a", "b", "c", "d"};
  Lookups l("handle_recent",
            {{"a.py", "x = 1\n"}, {"b.py", "x = 1\n"}, {"c.py", "x = 1\n"}, {"d.py", "x = 1\n"}});
  // Forwards, backwards, every other one, then backwards from the middle.
  const std::vector<std::vector<int>> rounds = {
      {0, 1, 2, 3}, {3, 2, 1, 0}, {0, 2, 1, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}};
  {
    TransactionHandle h(*l.t, l.main);
    for (uint32_t round = 0; round < rounds.size(); ++round) {
      for (int m : rounds[round]) {
        const uint32_t cls = static_cast<uint32_t>(m) * 100 + round;
        ASSERT_NE(h.get_module_ref(name_of(modules[m]), nullptr,
                                   AnyExportedKey{AnyExportedKey::Kind::KeyClassMro, cls, {}}),
                  nullptr)
            << modules[m];
      }
    }
  }
  for (uint32_t m = 0; m < 4; ++m) {
    const ModuleDeps *used = l.used(fmt::format("{}.py", modules[m]));
    ASSERT_NE(used, nullptr) << m;
    EXPECT_EQ(used->classes.len(), rounds.size()) << m;
    for (uint32_t round = 0; round < rounds.size(); ++round) {
      EXPECT_TRUE(used->classes.contains(m * 100 + round)) << m << " " << round;
    }
  }
}

// Reads of exported names of two modules with the same names, in runs and by strides, as keys
// and as recorded uses, mixed with reads of other facts of the same names: every name read is
// filed with the module it was read from, and only its type is filed for a read of its type.
TEST(TransactionHandle, NameReadsOfModulesSharingNamesAreEachFiled) {
  Lookups l("handle_names", {{"a.py", "x = 1\n"}, {"b.py", "x = 1\n"}});
  constexpr uint32_t kNames = 30;
  std::vector<py::Name> names;
  for (uint32_t i = 0; i < kNames; ++i) names.emplace_back(fmt::format("n{}", i));
  auto read_name = [](TransactionHandle &h, const char *module, py::Name name, bool as_key) {
    read_key(h, module, {AnyExportedKey::Kind::KeyExport, 0, name}, as_key);
  };
  {
    TransactionHandle h(*l.t, l.main);
    for (int round = 0; round < 3; ++round) {
      for (uint32_t i = 0; i < kNames; ++i) {
        // Upwards, downwards, then every seventh name; a's names are the even ones, b's all.
        const uint32_t at = round == 0 ? i : round == 1 ? kNames - 1 - i : (i * 7) % kNames;
        const bool as_key = (i + round) % 2 == 0;
        if (at % 2 == 0) read_name(h, "a", names[at], as_key);
        read_name(h, "b", names[at], !as_key);
        read_name(h, "b", names[at], as_key);
        // The metadata of b's names read in the last round only, of a's odd names each round.
        if (round == 2) read(h, "b", ModuleDep::name_metadata(names[at]));
        if (at % 2 == 1) read(h, "a", ModuleDep::name_metadata(names[at]));
      }
    }
  }
  const ModuleDeps *a = l.used("a.py");
  const ModuleDeps *b = l.used("b.py");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->names.len(), kNames);
  EXPECT_EQ(b->names.len(), kNames);
  for (uint32_t i = 0; i < kNames; ++i) {
    const NameDep *in_a = a->names.get(names[i]);
    const NameDep *in_b = b->names.get(names[i]);
    ASSERT_NE(in_a, nullptr) << i;
    ASSERT_NE(in_b, nullptr) << i;
    EXPECT_EQ(*in_a, (NameDep{i % 2 == 1, i % 2 == 0})) << i;
    EXPECT_EQ(*in_b, (NameDep{true, true})) << i;
  }
}

// The deprecation at the end of a re-export chain, through renames: the state's lookups walk the
// chain as the export tables' own do.
TEST(TransactionHandle, DeprecationsAreFoundAtTheEndOfReexportChains) {
  Lookups l("handle_deprecated",
            {{"base.py", "import warnings\n@warnings.deprecated('old')\ndef f(): ...\n"
                         "def fine(): ...\n"},
             {"mid.py", "from base import f, fine\n"},
             {"top.py", "from mid import f as g\nfrom mid import fine\n"}});
  TransactionHandle h(*l.t, l.main);
  const struct {
    const char *module;
    const char *name;
    const char *message;
  } cases[] = {{"base", "f", "old"},     {"mid", "f", "old"},   {"top", "g", "old"},
               {"top", "fine", nullptr}, {"top", "f", nullptr}, {"mid", "absent", nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(fmt::format("{}.{}", c.module, c.name));
    const std::optional<Deprecation> found = h.get_deprecated(name_of(c.module), c.name);
    ASSERT_EQ(found.has_value(), c.message != nullptr);
    if (found) {
      EXPECT_EQ(found->message, c.message);
    }
  }
}

TEST(TransactionHandle, ReexportChainsThatLoopEndAsNotFound) {
  Lookups l("handle_loop", {{"a.py", "from b import x\n"}, {"b.py", "from a import x\n"}});
  TransactionHandle h(*l.t, l.main);
  EXPECT_FALSE(h.get_deprecated(name_of("a"), "x").has_value());
  EXPECT_FALSE(h.is_special_export(name_of("a"), "x").has_value());
  const ExportOrigin origin = h.export_origin(name_of("a"), "x");
  EXPECT_FALSE(origin.found);
  h.finish();
  for (const char *file : {"a.py", "b.py"}) {
    const ModuleDeps *used = l.used(file);
    ASSERT_NE(used, nullptr) << file;
    const NameDep *x = used->names.get(py::Name("x"));
    ASSERT_NE(x, nullptr) << file;
    EXPECT_TRUE(x->metadata) << "every module of the chain is recorded: " << file;
  }
}

TEST(TransactionHandle, ASpecialNameOfItsOwnModuleIsAnsweredWithoutLookingItUp) {
  Lookups l("handle_special", {});
  {
    TransactionHandle h(*l.t, l.main);
    EXPECT_EQ(h.is_special_export(name_of("typing"), "TypeVar"), special_export_new("TypeVar"));
  }
  EXPECT_EQ(l.used_count(), 0u);
  EXPECT_EQ((*l.main->imports.read())->get(name_of("typing")), nullptr);
}

// A special export keeps its meaning under any name a re-export gives it, and only in the
// module that defines it: the walk must follow renames past names that mean nothing.
TEST(TransactionHandle, SpecialExportsAreFoundThroughRenamedReexports) {
  Lookups l("handle_special_renamed",
            {{"mid.py", "from typing import TypeVar as TV\nfrom typing import List as Seq\n"},
             {"top.py", "from mid import TV as Made\nfrom mid import TV\nfrom mid import Seq\n"},
             {"plain.py", "TypeVar = 1\n"},
             {"again.py", "from plain import TypeVar\nfrom plain import TypeVar as TV\n"}});
  TransactionHandle h(*l.t, l.main);
  const struct {
    const char *module;
    const char *name;
    const char *special;
  } cases[] = {
      {"mid", "TV", "TypeVar"}, {"top", "Made", "TypeVar"},    {"top", "TV", "TypeVar"},
      {"top", "Seq", "List"},   {"plain", "TypeVar", nullptr}, {"again", "TypeVar", nullptr},
      {"again", "TV", nullptr}, {"top", "absent", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(fmt::format("{}.{}", c.module, c.name));
    const std::optional<SpecialExport> expected =
        c.special ? special_export_new(c.special) : std::nullopt;
    ASSERT_TRUE(c.special == nullptr || expected.has_value());
    EXPECT_EQ(h.is_special_export(name_of(c.module), c.name), expected);
  }
  h.finish();
  const struct {
    const char *file;
    const char *name;
  } recorded[] = {
      {"top.py", "Made"}, {"mid.py", "TV"}, {"again.py", "TV"}, {"plain.py", "TypeVar"}};
  for (const auto &r : recorded) {
    const ModuleDeps *used = l.used(r.file);
    ASSERT_NE(used, nullptr) << r.file;
    const NameDep *dep = used->names.get(py::Name(r.name));
    ASSERT_NE(dep, nullptr) << r.file << " " << r.name;
    EXPECT_TRUE(dep->metadata) << r.file << " " << r.name;
  }
}

// A loop whose renames pass through a special name: it ends as "none", every module on it
// recorded.
TEST(TransactionHandle, ASpecialNameInsideARenamingLoopIsNoSpecialExport) {
  Lookups l("handle_special_loop",
            {{"a.py", "from b import TypeVar as T\n"}, {"b.py", "from a import T as TypeVar\n"}});
  TransactionHandle h(*l.t, l.main);
  EXPECT_FALSE(h.is_special_export(name_of("a"), "T").has_value());
  EXPECT_FALSE(h.is_special_export(name_of("b"), "TypeVar").has_value());
  h.finish();
  const struct {
    const char *file;
    const char *name;
  } recorded[] = {{"a.py", "T"}, {"b.py", "TypeVar"}};
  for (const auto &r : recorded) {
    const ModuleDeps *used = l.used(r.file);
    ASSERT_NE(used, nullptr) << r.file;
    const NameDep *dep = used->names.get(py::Name(r.name));
    ASSERT_NE(dep, nullptr) << r.file;
    EXPECT_TRUE(dep->metadata) << r.file;
  }
}

TEST(TransactionHandle, DocstringsAndReexportSources) {
  Lookups l("handle_doc",
            {{"doc.py", "def f():\n    \"\"\"Doc.\"\"\"\n"}, {"again.py", "from doc import f\n"}});
  TransactionHandle h(*l.t, l.main);
  EXPECT_TRUE(h.docstring_range(name_of("doc"), "f").has_value());
  EXPECT_FALSE(h.docstring_range(name_of("again"), "f").has_value())
      << "a re-exported name has no docstring of its own";
  EXPECT_EQ(h.reexport_source(name_of("again"), "f"), name_of("doc"));
  EXPECT_FALSE(h.reexport_source(name_of("doc"), "f").has_value());
}

TEST(TransactionHandle, EveryExportUntrackedRecordsOnlyTheModule) {
  Lookups l("handle_untracked", {{"leaf.py", "x = 1\ny = 2\n"}});
  {
    TransactionHandle h(*l.t, l.main);
    std::optional<NameSet> names = h.get_every_export_untracked(name_of("leaf"));
    ASSERT_TRUE(names.has_value());
    EXPECT_TRUE(names->contains(py::Name("x")));
    EXPECT_TRUE(names->contains(py::Name("y")));
  }
  const ModuleDeps *used = l.used("leaf.py");
  ASSERT_NE(used, nullptr);
  EXPECT_TRUE(used->names.empty());
  EXPECT_FALSE(used->wildcard);
  EXPECT_TRUE(used->classes.empty());
}

TEST(TransactionHandle, ATextRewrittenInPlaceIsAskedAboutAsItNowReads) {
  Lookups l("handle_rewritten", {{"src.py", "alpha = 1\nomega = 2\n"}});
  TransactionHandle h(*l.t, l.main);
  // One buffer, so every question sees the same address with another text.
  std::string text = "alpha";
  const char *const address = text.data();
  const struct {
    const char *spelling;
    bool exported;
  } asked[] = {{"alpha", true}, {"gamma", false}, {"omega", true}, {"alpha", true}};
  for (const auto &a : asked) {
    text.replace(0, text.size(), a.spelling);
    ASSERT_EQ(text.data(), address);
    EXPECT_EQ(h.export_exists(name_of("src"), text), a.exported) << a.spelling;
  }
}

TEST(TransactionHandle, ImplicitReexports) {
  Lookups l("handle_implicit", {{"src.py", "x = 1\ny = 2\nz = 3\n"},
                                {"pkg/__init__.py", ""},
                                {"pkg/sub.py", ""},
                                {"imp.py", "from src import x\n"
                                           "from src import y as y\n"
                                           "from src import z as other\n"
                                           "import pkg.sub\n"
                                           "import src as src\n"
                                           "w = 1\n"},
                                {"listed.py", "from src import x\n__all__ = ['x']\n"}});
  TransactionHandle h(*l.t, l.main);
  const struct {
    const char *module;
    const char *name;
    bool implicit;
  } cases[] = {
      {"imp", "x", true},    {"imp", "y", false}, {"imp", "other", true},   {"imp", "pkg", true},
      {"imp", "src", false}, {"imp", "w", false}, {"imp", "absent", false}, {"listed", "x", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(h.is_implicit_reexport(name_of(c.module), c.name), c.implicit)
        << c.module << "." << c.name;
  }
}

TEST(TransactionImports, AModuleReplacedWithAnyStillResolvesToItsFile) {
  TestProject project("handle_replaced");
  project.adjust_config([](ConfigFile &c) {
    c.root.replace_imports_with_any = ModuleWildcards{ModuleWildcard::new_("zq_fast").value()};
    c.root.ignore_missing_imports = ModuleWildcards{ModuleWildcard::new_("zq_gone").value()};
  });
  const ModulePath fast = ModulePath::filesystem(project.file("zq_fast.py", "x = 1\n"));
  const Handle main = project.handle(project.file("main.py", ""));
  std::unique_ptr<State> state = project.state(std::nullopt);
  std::unique_ptr<Transaction> t = state->new_transaction(Require::OnDemand, nullptr);

  FindingOrError<Handle> plain = t->import_handle(main, name_of("zq_fast"));
  ASSERT_TRUE(plain.is_error());
  EXPECT_EQ(plain.error()->kind(), FindErrorKind::Ignored);
  const struct {
    ModuleStyle style;
    std::optional<ModuleStyle> fallback;
  } lookups[] = {{ModuleStyle::Executable, std::nullopt},
                 {ModuleStyle::Interface, ModuleStyle::Executable}};
  for (const auto &lookup : lookups) {
    FindingOrError<Handle> real = t->import_handle_including_replaced(
        main, name_of("zq_fast"), lookup.style, lookup.fallback, false);
    ASSERT_NE(real.finding(), nullptr) << module_style_name(lookup.style);
    EXPECT_EQ(real.finding()->path(), fast);
    EXPECT_EQ(real.finding()->module(), name_of("zq_fast"));
  }
  // Without the fallback style, a search for interfaces alone finds none.
  EXPECT_TRUE(t->import_handle_including_replaced(main, name_of("zq_fast"), ModuleStyle::Interface,
                                                  std::nullopt, false)
                  .is_error());
  // Ignored for another reason: a missing module the configuration silences.
  FindingOrError<Handle> gone = t->import_handle_including_replaced(
      main, name_of("zq_gone"), ModuleStyle::Interface, ModuleStyle::Executable, false);
  ASSERT_TRUE(gone.is_error());
  EXPECT_EQ(gone.error()->kind(), FindErrorKind::Ignored);
}

} // namespace
} // namespace torvane
