// The stub declaration that shadows a definition, and the search across modules through it.

#include "lib/state/lsp/ide.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane::ide {
namespace {

namespace fs = std::filesystem;

class Counterparts : public ::testing::Test {
protected:
  Counterparts() : project_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  // Writes the files, searching the roots in order, and analyses them.
  void start(const std::vector<std::pair<std::string, std::string>> &files,
             std::vector<std::string> roots = {}) {
    for (const auto &[path, text] : files) project_.file(path, text);
    if (!roots.empty()) {
      project_.adjust_config([&](ConfigFile &c) {
        c.search_path_from_args.clear();
        for (const std::string &r : roots) c.search_path_from_args.push_back(project_.root() / r);
      });
    }
    state_ = project_.state(1);
    t_ = state_->new_committable_transaction(Require::OnDemand, nullptr);
    ASSERT_FALSE(t_->run_internal(project_.handles(), Require::Everything).has_value());
  }

  Handle handle(const std::string &path) { return project_.handle(project_.root() / path); }

  // The name defined by the first `def name` in the module at `path`.
  TextRangeWithModule at(const std::string &path, std::string_view name) {
    Module m = *loaded_module(*t_, handle(path));
    const auto start = static_cast<uint32_t>(m.contents().find(fmt::format("def {}", name)) + 4);
    return TextRangeWithModule{m, TextRange{start, start + static_cast<uint32_t>(name.size())}};
  }

  std::string counterpart(const std::string &path, std::string_view name) {
    std::optional<TextRangeWithModule> found =
        find_corresponding_interface_definition(*t_, handle(path).sys_info(), at(path, name));
    if (!found) return "none";
    const std::string where =
        found->module.path().as_path().lexically_relative(project_.root()).generic_string();
    return fmt::format("{}@{}", where, found->range.start);
  }

  testing::TestProject project_;
  std::unique_ptr<State> state_;
  std::unique_ptr<CommittingTransaction> t_;
};

TEST_F(Counterparts, TheStubOfTheSameFile) {
  start({{"thing.py", "def f(): ...\nclass C:\n    def m(self): ...\n"},
         {"thing.pyi", "x: int\ndef f() -> None: ...\nclass C:\n    def m(self) -> None: ...\n"}});
  EXPECT_EQ(counterpart("thing.py", "f"), "thing.pyi@11");
  EXPECT_EQ(counterpart("thing.py", "m"), "thing.pyi@45");
  // A stub has no counterpart itself.
  EXPECT_EQ(counterpart("thing.pyi", "f"), "none");
}

TEST_F(Counterparts, AStubOfAnotherFileOfTheSameName) {
  start({{"a/thing.pyi", "def f() -> None: ...\n"},
         {"a/thing.py", "def f(): ...\n"},
         {"b/thing.py", "def f(): ...\n"}},
        {"a", "b"});
  EXPECT_EQ(counterpart("a/thing.py", "f"), "a/thing.pyi@4");
  EXPECT_EQ(counterpart("b/thing.py", "f"), "none");
}

TEST_F(Counterparts, AReferenceSeenThroughBothIsListedOnce) {
  start({{"thing.py", "def f(): ...\n"},
         {"thing.pyi", "def f() -> None: ...\n"},
         {"main.py", "from thing import f\nf()\n"}});
  auto search = [&](ReferenceOptions options) {
    std::vector<std::string> out;
    std::optional<GlobalReferences> refs = find_global_references_from_definition(
        *t_, handle("thing.py").sys_info(), DefinitionMetadata::variable(SymbolKind::Function),
        at("thing.py", "f"), options);
    if (!refs) return out;
    for (const auto &[module, ranges] : *refs) {
      for (TextRange r : ranges) {
        out.push_back(fmt::format("{}@{}", module.path().as_path().filename().string(), r.start));
      }
    }
    return out;
  };
  using V = std::vector<std::string>;
  // The stub's modules come first (in path order); its declaration counts only when both are
  // asked for.
  EXPECT_EQ(search(ReferenceOptions{true, true, false}),
            (V{"main.py@18", "main.py@20", "thing.pyi@4", "thing.py@4"}));
  EXPECT_EQ(search(ReferenceOptions{true, false, false}),
            (V{"main.py@18", "main.py@20", "thing.py@4"}));
}

} // namespace
} // namespace torvane::ide
