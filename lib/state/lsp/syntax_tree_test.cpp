// The syntax tree an editor query reads for a module is a tree of that module's own text.

#include "lib/state/load.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane::ide {
namespace {

// The name of the first `def` of the tree, as the text of `module` spells it at the range.
std::string first_def_name(const py::Parsed &tree, const Module &module) {
  for (const py::Stmt &stmt : tree.module.body) {
    if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) {
      return std::string(module.code_at(def->name.range));
    }
  }
  return "<none>";
}

TEST(SyntaxTreeOfModule, HeldTreeOnlyForItsOwnText) {
  testing::TestProject project("ide_syntax_tree");
  const std::string held_text = "def first(alpha, beta): pass\n";
  const std::filesystem::path lib = project.file("lib.py", held_text);
  std::unique_ptr<State> state = project.state(1);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  const Handle handle = project.handle(lib);
  const std::vector<Handle> handles{handle};
  ASSERT_TRUE(t->run_internal(handles, Require::Everything).finished());
  std::shared_ptr<const py::Parsed> held = t->get_ast(handle);
  std::shared_ptr<const Load> load = t->get_load(handle);
  ASSERT_TRUE(held && load);
  const Module &loaded = load->module;

  // The loaded module, and another record of the very same text: the held tree, not a parse.
  EXPECT_EQ(get_ast_or_parse_module(*t, handle, loaded).get(), held.get());
  const Module same =
      Module::new_(loaded.name(), loaded.path(), std::make_shared<const std::string>(held_text));
  EXPECT_EQ(get_ast_or_parse_module(*t, handle, same).get(), held.get());

  struct Case {
    const char *text;
    const char *def_name;
  };
  // Other texts of the same path (an earlier record, an unsaved buffer shown under the file's
  // path): the tree's ranges must fit that text, whatever its length or where the def moved.
  const Case cases[] = {
      {"\n\n# moved down\ndef first(alpha, beta): pass\n", "first"},
      {"def other(alpha, beta): pass\n", "other"},
      {"x = 1\ndef g(alpha): pass\n", "g"},
      // A syntax error in the text is dropped; the tree is still of that text.
      {"def h(alpha:\n", "h"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Module other =
        Module::new_(loaded.name(), loaded.path(), std::make_shared<const std::string>(c.text));
    std::shared_ptr<const py::Parsed> tree = get_ast_or_parse_module(*t, handle, other);
    ASSERT_TRUE(tree);
    EXPECT_NE(tree.get(), held.get());
    EXPECT_EQ(first_def_name(*tree, other), c.def_name);
  }

  // A keyword parameter found through that tree lies in that text.
  const Module moved = Module::new_(
      loaded.name(), loaded.path(),
      std::make_shared<const std::string>("import os\n\n\ndef first(alpha, beta): pass\n"));
  std::shared_ptr<const py::Parsed> tree = get_ast_or_parse_module(*t, handle, moved);
  const uint32_t def_at = static_cast<uint32_t>(moved.contents().find("first"));
  std::optional<py::TextRange> beta =
      refine_param_location_for_callee(tree->module, def_at, "beta");
  ASSERT_TRUE(beta);
  EXPECT_EQ(moved.code_at(*beta), "beta");
}

// A keyword argument whose callee's file is open with unsaved edits that moved the callee: the
// parameter is found in the buffer's text, at its place there.
TEST(SyntaxTreeOfModule, KeywordParameterInAnUnsavedBuffer) {
  testing::TestProject project("ide_syntax_tree_buffer");
  const std::filesystem::path lib = project.file("lib.py", "def f(alpha): pass\n");
  const std::filesystem::path main = project.file("main.py", "from lib import f\nf(alpha=1)\n");
  std::unique_ptr<State> state = project.state(1);
  const Handle lib_handle = project.handle(lib);
  const Handle main_handle = project.handle(main);
  {
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    const std::vector<Handle> handles{main_handle, lib_handle};
    ASSERT_TRUE(t->run_internal(handles, Require::Everything).finished());
    state->commit_transaction(std::move(t));
  }
  const std::string buffer_text = "import os\n\n\ndef f(alpha): pass\n";
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  std::vector<std::pair<std::filesystem::path, SharedContents>> files;
  files.emplace_back(lib, std::make_shared<const FileContents>(FileContents::source(buffer_text)));
  t->set_memory(std::move(files));
  const Handle buffer(ModuleNameWithKind{lib_handle.module()}, ModulePath::memory(lib),
                      lib_handle.sys_info());
  const std::vector<Handle> open{buffer};
  ASSERT_TRUE(t->run_internal(open, Require::Everything).finished());

  const std::string &main_text = t->get_load(main_handle)->module.contents();
  const uint32_t call = static_cast<uint32_t>(main_text.find("f(alpha"));
  std::optional<Type> callee = get_type_trace(*t, main_handle, TextRange{call, call + 1});
  ASSERT_TRUE(callee);
  std::optional<FindDefinitionItem> item =
      keyword_argument_definition_for_type(*t, main_handle, *callee, "alpha");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->module.contents(), buffer_text);
  EXPECT_EQ(item->definition_range.start, buffer_text.find("alpha"));
  EXPECT_EQ(item->module.code_at(item->definition_range), "alpha");
}

} // namespace
} // namespace torvane::ide
