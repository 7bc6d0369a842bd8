// Module paths as files an editor can open.

#include "lib/lsp/wasm/editor.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace torvane::editor {
namespace {

namespace fs = std::filesystem;

TEST(ModulePaths, OrdinaryPathsAreKept) {
  const fs::path p = "/project/pkg/mod.py";
  for (const ModulePath &m :
       {ModulePath::filesystem(p), ModulePath::namespace_(p), ModulePath::memory(p)}) {
    EXPECT_EQ(to_real_path(m), p) << module_path_kind_name(m.kind());
  }
}

TEST(ModulePaths, BundledStubsAreWrittenOutReadOnly) {
  std::optional<fs::path> builtins = to_real_path(ModulePath::bundled_typeshed("builtins.pyi"));
  ASSERT_TRUE(builtins.has_value());
  ASSERT_TRUE(fs::is_regular_file(*builtins)) << *builtins;
  EXPECT_EQ(builtins->filename(), "builtins.pyi");
  EXPECT_EQ(fs::status(*builtins).permissions() & fs::perms::owner_write, fs::perms::none);
  // A second call finds the directory already written.
  EXPECT_EQ(to_real_path(ModulePath::bundled_typeshed("builtins.pyi")), builtins);
}

} // namespace
} // namespace torvane::editor
