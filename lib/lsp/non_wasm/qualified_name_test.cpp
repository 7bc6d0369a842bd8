// The dotted names an outside index knows definitions by, from definitions the editor's own
// lookup finds in a small package.

#include "lib/lsp/non_wasm/navigation.h"

#include "lib/state/lsp/ide.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane::lsp {
namespace {

constexpr std::string_view kMod = R"(class C:
    def m(self) -> None:
        class K:
            pass


def f() -> None:
    def g() -> None:
        pass


v = len
import pkg.sub
)";

TEST(QualifiedName, ModuleThenEnclosingScopesThenTheName) {
  testing::TestProject project("lsp_qualified_name");
  project.file("pkg/__init__.py", "");
  project.file("pkg/sub/__init__.py", "");
  const auto mod = project.file("pkg/mod.py", std::string(kMod));
  std::unique_ptr<State> state = project.state(std::nullopt);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  t->run_internal(project.handles(), Require::Everything).expect_not_cancelled();
  const Handle handle = project.handle(mod);
  struct Case {
    std::string_view at; // the text whose first occurrence the lookup starts from
    size_t skip;         // how far into it
    std::string want;
  };
  for (const Case &c : {
           Case{"class C", 6, "pkg.mod.C"},
           Case{"def m", 4, "pkg.mod.C.m"},
           Case{"class K", 6, "pkg.mod.C.m.<locals>.K"},
           Case{"def f", 4, "pkg.mod.f"},
           Case{"def g", 4, "pkg.mod.f.<locals>.g"},
           Case{"len", 0, "len"},
           Case{"pkg.sub", 4, "pkg.sub"},
       }) {
    SCOPED_TRACE(c.at);
    const size_t offset = kMod.find(c.at);
    ASSERT_NE(offset, std::string_view::npos);
    ide::Found<ide::DefinitionList> found = ide::find_definition(
        *t, handle, static_cast<uint32_t>(offset + c.skip), ide::FindPreference::default_());
    auto *list = std::get_if<ide::DefinitionList>(&found);
    ASSERT_TRUE(list != nullptr && !list->empty());
    EXPECT_EQ(compute_qualified_name(ide::EditorQuery(*t), handle.sys_info(), list->front()),
              c.want);
  }
  // Without a display name there is nothing to ask the outside index for.
  ide::Found<ide::DefinitionList> found = ide::find_definition(
      *t, handle, static_cast<uint32_t>(kMod.find("def f") + 4), ide::FindPreference::default_());
  ide::FindDefinitionItemWithDocstring nameless = std::get<ide::DefinitionList>(found).front();
  nameless.display_name.reset();
  EXPECT_EQ(compute_qualified_name(ide::EditorQuery(*t), handle.sys_info(), nameless),
            std::nullopt);
}

} // namespace
} // namespace torvane::lsp
