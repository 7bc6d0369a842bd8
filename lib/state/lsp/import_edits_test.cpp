// The import edits as a user sees them: each case's module text with the edit applied, so a
// wrong offset or a wrong text both show; and the module names written in the relative format.

#include "lib/state/lsp/import_edits.h"

#include "python_model/ast.h"

#include <gtest/gtest.h>

namespace torvane::ide {
namespace {

// Takes the source by value and edits the copy. The offset counts bytes, and std::string::insert
// throws if it lies past the end, so an offset out of range fails the test.
std::string applied(std::string source, uint32_t offset, const std::string &text) {
  source.insert(offset, text);
  return source;
}

// Checks the text after the edit rather than the edit's fields, so merging, a new statement and
// the no-op can share one table.
TEST(ImportEdits, FromImportLandsWhereTheLeadingImportsSay) {
  const struct {
    const char *what;
    const char *source;
    const char *module;
    const char *name;
    const char *after;
  } cases[] = {
      {"after the docstring and future imports, before the first import",
       "\"\"\"Doc.\"\"\"\nfrom __future__ import annotations\nimport os\n", "a", "x",
       "\"\"\"Doc.\"\"\"\nfrom __future__ import annotations\nfrom a import x\nimport os\n"},
      {"after the docstring and future imports, before other code",
       "\"\"\"Doc.\"\"\"\nfrom __future__ import annotations\nx = 1\n", "a", "y",
       "\"\"\"Doc.\"\"\"\nfrom __future__ import annotations\nfrom a import y\nx = 1\n"},
      {"a module of only a docstring gets a line break, then the import", "\"\"\"Doc.\"\"\"\n", "a",
       "x", "\"\"\"Doc.\"\"\"\n\nfrom a import x\n"},
      {"an empty module gets the import at its start", "", "a", "x", "from a import x\n"},
      {"a name already imported from the module is a no-op", "import os\nfrom a import x\n", "a",
       "x", "import os\nfrom a import x\n"},
      {"merged after the last name", "from a import y\n", "a", "x", "from a import y, x\n"},
      {"merged after a whole alias", "from a import y as z\n", "a", "x",
       "from a import y as z, x\n"},
      {"merged into the first of two statements", "from a import y\nfrom a import z\n", "a", "x",
       "from a import y, x\nfrom a import z\n"},
      {"the name bound from another module needs a statement of its own", "from b import x\n", "a",
       "x", "from a import x\nfrom b import x\n"},
      {"a module bound by `import` under that name", "import x\n", "a", "x",
       "from a import x\nimport x\n"},
      {"a dotted `import` binds its first component", "import x.sub\n", "a", "x",
       "from a import x\nimport x.sub\n"},
      {"a star import anywhere in the block", "from a import y\nfrom c import *\n", "a", "x",
       "from a import x\nfrom a import y\nfrom c import *\n"},
      {"a relative module merges when written the same way", "from .mod import y\n", ".mod", "x",
       "from .mod import y, x\n"},
      {"the absolute name of that module does not merge", "from .mod import y\n", "pkg.mod", "x",
       "from pkg.mod import x\nfrom .mod import y\n"},
      {"a string after the first import ends the block", "import os\n\"s\"\nfrom a import y\n", "a",
       "x", "from a import x\nimport os\n\"s\"\nfrom a import y\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The tree is parsed afresh for each case, so no case depends on the one before it.
    py::Parsed parsed = Ast::parse(c.source, py::SourceType::Python);
    const ImportEdit edit =
        insert_from_import_edit(parsed.module, ModuleName::from_str(c.module), c.name);
    // Holds for merged and no-op cases too, since the statement text is set before the scan
    // begins.
    EXPECT_EQ(edit.statement_text, fmt::format("from {} import {}", c.module, c.name));
    // An empty range means the edit replaces nothing, so inserting at its start applies all of it.
    // For `from a import y` the merge point is offset 15, just after `y`, and the inserted text is
    // `, x`.
    EXPECT_TRUE(edit.range.is_empty());
    EXPECT_EQ(applied(c.source, edit.range.start, edit.insert_text), c.after);
  }
}

// The table above cannot see where a no-op points, because inserting an empty text gives the same
// source at any offset. This test checks the position itself.
TEST(ImportEdits, NoOpPointsAtTheStatementThatImportsTheName) {
  const std::string source = "import os\nfrom a import x\n";
  py::Parsed parsed = Ast::parse(source, py::SourceType::Python);
  const ImportEdit edit = insert_from_import_edit(parsed.module, ModuleName::from_str("a"), "x");
  EXPECT_EQ(edit.insert_text, "");
  // `import os` and its line break take ten characters, so the expected start is offset 10, the
  // second statement.
  EXPECT_EQ(edit.range.start, source.find("from"));
  // The empty module name is shown as a single dot.
  const ImportEdit root = insert_from_import_edit(parsed.module, ModuleName::from_str(""), "y");
  EXPECT_EQ(root.module_text, ".");
}

// The new line goes between the docstring and the code, at offset 11: ten characters of docstring
// and a line break.
TEST(ImportEdits, RegularImportAndConventionalAliases) {
  const std::string source = "\"\"\"Doc.\"\"\"\nx = 1\n";
  py::Parsed parsed = Ast::parse(source, py::SourceType::Python);
  const RegularImportEdit aliased =
      import_regular_import_edit(parsed.module, ModuleName::from_str("numpy"), "np");
  EXPECT_EQ(applied(source, aliased.offset, aliased.text),
            "\"\"\"Doc.\"\"\"\nimport numpy as np\nx = 1\n");
  // The name the user's code will refer to is the alias when one is given, and the whole dotted
  // module otherwise.
  EXPECT_EQ(aliased.bound_name, "np");
  const RegularImportEdit plain =
      import_regular_import_edit(parsed.module, ModuleName::from_str("os.path"), std::nullopt);
  EXPECT_EQ(plain.text, "import os.path\n");
  EXPECT_EQ(plain.bound_name, "os.path");

  EXPECT_EQ(common_alias_target_module("np"), std::optional<std::string_view>("numpy"));
  EXPECT_EQ(common_alias_target_module("plt"),
            std::optional<std::string_view>("matplotlib.pyplot"));
  // Aliases are matched with case, so the upper-case spelling finds nothing.
  EXPECT_EQ(common_alias_target_module("NP"), std::nullopt);
}

TEST(ImportEdits, RelativeModuleNames) {
  ConfigFile config = ConfigFile::default_();
  // Has to be set: import_module_name checks that this field has a value once the earlier roots
  // fail to match, which happens for the targets under `/proj`.
  config.python_environment.site_package_path = std::vector<std::filesystem::path>{"/site"};
  config.search_path = {"/roots/lib"};
  // The configuration is moved from here, so its fields must be filled in before this line.
  const ConfigFinder finder = ConfigFinder::new_constant(ArcConfigFile(std::move(config)));
  // The importing file's directory, `/proj/pkg/sub`, is the starting point from which the expected
  // dots are counted.
  const ModulePath importing = ModulePath::filesystem("/proj/pkg/sub/here.py");
  auto name = [&](const char *target, ImportFormat format) {
    // The handle carries the same module name whatever its path, so getting `absolute.name` back
    // shows that no relative name was built.
    const Handle handle(ModuleNameWithKind{ModuleName::from_str("absolute.name")},
                        ModulePath::filesystem(target), SysInfo());
    return std::string(import_module_name(finder, importing, handle, format).as_str());
  };
  // `/proj/pkg/sub/inner/deep.py` is `inner/deep.py` seen from the importing directory and becomes
  // `.inner.deep`. The two `__init__.py` targets lose their last component and leave the dots
  // alone.
  const struct {
    const char *target;
    const char *written;
  } cases[] = {
      {"/proj/pkg/sub/near.py", ".near"},
      {"/proj/pkg/up.pyi", "..up"},
      {"/proj/pkg/sub/inner/deep.py", ".inner.deep"},
      {"/proj/pkg/sub/__init__.py", "."},
      {"/proj/pkg/__init__.py", ".."},
      {"/proj/pkg/sub/book.ipynb", ".book"},
      // Under an import root, or not a Python file: the absolute name.
      {"/roots/lib/m.py", "absolute.name"},
      {"/site/m.py", "absolute.name"},
      {"/proj/pkg/sub/schema.thrift", "absolute.name"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(name(c.target, ImportFormat::Relative), c.written) << c.target;
  }
  // This target gives `.near` in the relative format, so the format alone makes the difference.
  EXPECT_EQ(name("/proj/pkg/sub/near.py", ImportFormat::Absolute), "absolute.name");
}

// What a module already reaches decides which names of a rendered type need a new import.
TEST(ImportTracker, RecordsTopLevelImportsAndYieldsOnlyUnreachableNames) {
  // Each statement stands for one case: a dotted import, two aliases of one module, two imports
  // from one module, a submodule import, relative imports that do and do not resolve, a star
  // import, a class, and an import inside an `if`.
  const std::string source = "import os.path\n"
                             "import numpy as np\n"
                             "import numpy as npy\n"
                             "from typing import List as L\n"
                             "from typing import Dict\n"
                             "from os import path\n"
                             "from . import sibling\n"
                             "from ..... import too_far\n"
                             "from m import *\n"
                             "class Local: ...\n"
                             "if cond:\n"
                             "    import nested\n";
  py::Parsed parsed = Ast::parse(source, py::SourceType::Python);
  const ModuleName current = ModuleName::from_str("pkg.mod");
  // The current module is `pkg.mod` and not a package, so `from . import sibling` refers to `pkg`.
  const ImportTracker t =
      ImportTracker::from_ast(parsed.module, current, /*is_init=*/false, SysInfo());
  EXPECT_TRUE(t.imported_modules.contains(ModuleName::from_str("os.path")));
  // Modules are recorded under their full dotted name, and the parent is not added.
  EXPECT_FALSE(t.imported_modules.contains(ModuleName::from_str("os")));
  EXPECT_FALSE(t.imported_modules.contains(ModuleName::from_str("nested")))
      << "only top-level statements count";
  ASSERT_NE(t.module_aliases.get(ModuleName::from_str("numpy")), nullptr);
  EXPECT_EQ(*t.module_aliases.get(ModuleName::from_str("numpy")), "npy") << "a later alias wins";
  const auto *typing = t.from_imports.get(ModuleName::from_str("typing"));
  ASSERT_NE(typing, nullptr);
  EXPECT_EQ(typing->len(), 2u) << "two statements from one module share its map";
  // The key is the name in the source module and the value is the local name.
  EXPECT_EQ(*typing->get("List"), "L");
  EXPECT_EQ(*typing->get("Dict"), "Dict");
  const auto *own_package = t.from_imports.get(ModuleName::from_str("pkg"));
  ASSERT_NE(own_package, nullptr);
  EXPECT_NE(own_package->get("sibling"), nullptr);
  // The pointer is null rather than an empty map, because the star is skipped before an entry for
  // its module is made.
  EXPECT_EQ(t.from_imports.get(ModuleName::from_str("m")), nullptr) << "`*` is not recorded";
  // The import has no resolved module to look up, so every recorded map is searched for the name.
  for (const auto &[module, names] : t.from_imports) {
    EXPECT_EQ(names.get("too_far"), nullptr) << "a relative import above the top package";
  }
  EXPECT_TRUE(t.defined_names.contains("Local"));
  // The set holds names as the module binds them, so the alias `L` is there for `List as L`.
  EXPECT_TRUE(t.defined_names.contains("L"));

  using Part = AnnotationPart;
  // Each row pairs one reference part with whether it still needs an import. `PathLike` from `os`
  // does, since the module imports `os.path` and takes only `path` from `os`.
  const struct {
    const char *what;
    Part part;
    bool yielded;
  } cases[] = {
      {"text", Part::text_part("["), false},
      {"this module", Part::reference("X", current), false},
      {"builtins", Part::reference("int", ModuleName::from_str("builtins")), false},
      {"a parent of an imported dotted module",
       Part::reference("PathLike", ModuleName::from_str("os")), true},
      {"through the imported module", Part::reference("sep", ModuleName::from_str("os.path")),
       false},
      {"through an alias", Part::reference("ndarray", ModuleName::from_str("numpy")), false},
      {"an imported name", Part::reference("List", ModuleName::from_str("typing")), false},
      {"a name not imported", Part::reference("Any", ModuleName::from_str("typing")), true},
      {"a nested name by its head", Part::reference("Outer.Inner", ModuleName::from_str("m")),
       true},
      {"a nested name whose head is imported",
       Part::reference("List.Inner", ModuleName::from_str("typing")), false},
      {"clashes with a local name", Part::reference("Local", ModuleName::from_str("other")), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A span over the one part keeps the rows apart, so each count comes from a single part.
    const std::vector<std::pair<ModuleName, std::string>> got =
        t.direct_import_candidates(std::span(&c.part, 1), current);
    EXPECT_EQ(got.size(), c.yielded ? 1u : 0u);
  }
  // The table checks counts alone; this looks at the head that is returned. `Outer.Inner` must be
  // imported as `Outer`, because an import statement cannot name a nested class.
  const Part nested = Part::reference("Outer.Inner", ModuleName::from_str("m"));
  const auto got = t.direct_import_candidates(std::span(&nested, 1), current);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, "Outer");
}

TEST(ImportTracker, RelativeImportsOfAPackageInit) {
  py::Parsed parsed = Ast::parse("from . import x\n", py::SourceType::Python);
  // With is_init set, one dot means `pkg` itself. In a plain module it would mean the package that
  // contains the module.
  const ImportTracker t = ImportTracker::from_ast(parsed.module, ModuleName::from_str("pkg"),
                                                  /*is_init=*/true, SysInfo());
  const auto *names = t.from_imports.get(ModuleName::from_str("pkg"));
  // Stops the test on null, since the next line reads through the pointer.
  ASSERT_NE(names, nullptr) << "an `__init__` is its own current package";
  EXPECT_NE(names->get("x"), nullptr);
}

} // namespace
} // namespace torvane::ide
