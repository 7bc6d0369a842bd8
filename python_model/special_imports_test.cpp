/*
 * Checks which callee names count as loaders, how a path becomes a module name and how the second
 * argument selects the form. The form tests parse real call text, so literals, ranges and joined
 * strings come from the parser.
 */
#include "python_model/special_imports.h"

#include "python_model/ast.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace torvane {
namespace {

TEST(SpecialImports, LoaderNames) {
  for (const char *name : {"import_thrift", "importThrift", "import_python", "importPython"}) {
    EXPECT_TRUE(is_special_import_function(name)) << name;
  }
  // Near misses in case, length or underscores must all be refused, since the match is exact.
  for (const char *name : {"", "import", "Import_thrift", "import_thrift_", "importthrift"}) {
    EXPECT_FALSE(is_special_import_function(name)) << name;
  }
}

TEST(SpecialImports, ModuleFromPath) {
  // Dashes change only when "thrift" follows a dot in the last segment. "dir/a.thrift.x" has such
  // a part, while "a-b/thrift.py" and "a-b/thrift" have it only in first place and keep the dash.
  const std::pair<const char *, const char *> cases[] = {
      {"a/b-c/d.thrift", "a.b_c.d.thrift"},
      {"a/b-c/d.py", "a.b-c.d.py"},
      {"lib/class/x.thrift", "lib.class_.x.thrift"},
      {"x/if/y.thrift", "x.if_.y.thrift"},
      {"dir/a.thrift.x", "dir.a.thrift.x"},
      {"a-b/thrift.py", "a-b.thrift.py"},
      {"a-b/thrift", "a-b.thrift"},
      {"a//b", "a..b"},
      {"/a.", ".a."},
      {"", ""},
      {"None/x", "None_.x"},
  };
  for (const auto &[path, module] : cases) {
    EXPECT_EQ(special_import_module(path).as_str(), module) << path;
  }
}

// Parses `call` (a single loader call) and returns the form of its arguments.
SpecialImportForm form_of(const std::string &call, py::Parsed &holder) {
  // The caller owns the tree because the returned form holds views into it. The next call with the
  // same holder replaces that tree, so an earlier form must be read before then.
  holder = Ast::parse(call, py::SourceType::Python);
  const auto &stmt = holder.module.body[0].as<py::StmtExpr>();
  const auto &args = stmt.value.as<py::ExprCall>().arguments.args;
  return special_import_form(args.span());
}

TEST(SpecialImports, Forms) {
  py::Parsed parsed;
  EXPECT_EQ(form_of("import_thrift('a/b.thrift')\n", parsed).kind,
            SpecialImportFormKind::WholeModule);
  EXPECT_EQ(form_of("import_python('a/b', '*')\n", parsed).kind,
            SpecialImportFormKind::WholeModule);
  EXPECT_EQ(form_of("import_python('a/b', '')\n", parsed).kind, SpecialImportFormKind::WholeModule);
  EXPECT_EQ(form_of("import_python('a/b', some_name)\n", parsed).kind,
            SpecialImportFormKind::WholeModule);

  auto alias = form_of("importThrift('a/b.thrift', 'svc')\n", parsed);
  EXPECT_EQ(alias.kind, SpecialImportFormKind::AliasName);
  EXPECT_EQ(alias.alias, "svc");

  // The plain name `y` is skipped, and the adjacent literals 'Y' 'Z' form a single string element,
  // which leaves two names.
  std::string text = "import_python('a/b', ['X', y, 'Y' 'Z'])\n";
  auto list = form_of(text, parsed);
  ASSERT_EQ(list.kind, SpecialImportFormKind::NameList);
  ASSERT_EQ(list.names.size(), 2u);
  EXPECT_EQ(list.names[0].name, "X");
  // The range covers the literal with its quotes, while the name is the text without them.
  EXPECT_EQ(text.substr(list.names[0].range.start, list.names[0].range.length()), "'X'");
  EXPECT_EQ(list.names[1].name, "YZ");

  auto empty = form_of("import_python('a/b', [1, x])\n", parsed);
  EXPECT_EQ(empty.kind, SpecialImportFormKind::NameList);
  EXPECT_TRUE(empty.names.empty());
}

} // namespace
} // namespace torvane
