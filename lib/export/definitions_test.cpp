/*
 * Parses short Python sources and compares the summary built from them with hand-written
 * expectations, or with the summary that another entry point builds from the same tree. The shared
 * fixture keeps the source text, the tree and the summary together, so that a range in the result
 * can be turned back into the text it covers. Tests that compare `new_`, `names_of` and
 * `bound_names_of` give them the same module name and environment, since both affect the result.
 * That environment is Python 3.11 on Linux throughout, which settles which side of a version or
 * platform test is taken. Lists of names are compared in iteration order, so a changed walk order
 * fails as well as a missing name.
 */
#include "lib/export/definitions.h"

#include "python_model/ast.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

// A parsed module and its definitions.
struct Defs {
  // Members are initialised in declaration order: `parsed` reads `text` and `d` reads `parsed`, so
  // these three fields must stay in this order.
  std::string text;
  py::Parsed parsed;
  Definitions d;

  // `source` is moved into `text` first and the parser is given the member, so the offsets in the
  // tree and in the summary refer to the string that `at` cuts from.
  explicit Defs(std::string source, const char *module = "m", bool is_init = false,
                SysInfo sys_info = SysInfo::new_(PythonVersion(3, 11, 0),
                                                 PythonPlatform::new_("linux")))
      : text(std::move(source)), parsed(Ast::parse(text, py::SourceType::Python)),
        d(Definitions::new_(parsed.module.body, ModuleName::from_str(module), is_init, sys_info)) {}

  // Looks a name up without stopping the test: a missing name is reported as a failure and a
  // default `Definition` is returned, so later expectations still run. That default has the style
  // `LocalDefinition`, so a check of the kind may pass after the failure has been reported.
  const Definition &operator[](std::string_view name) const {
    const Definition *def = d.definitions.get(py::Name(name));
    if (def == nullptr) {
      ADD_FAILURE() << "no definition of " << name;
      // Static because the function returns a reference, which has to stay valid after the call.
      static const Definition none;
      return none;
    }
    return *def;
  }
  bool has(std::string_view name) const { return d.definitions.contains_key(py::Name(name)); }
  // Meaningful only for ranges that come from this object's own source, because the offsets index
  // `text`.
  std::string at(py::TextRange r) const { return text.substr(r.start, r.length()); }
  // Names in the order in which they were first bound; binding a name again neither moves nor
  // repeats it.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const py::Name &n : d.definitions.keys()) out.push_back(n.str());
    return out;
  }
  std::vector<std::string> all() const {
    std::vector<std::string> out;
    for (const DunderAllEntry &e : d.dunder_all) out.push_back(e.debug());
    return out;
  }
};

// Renders the elements of a set or a key view as strings without sorting them, so an expectation
// also fixes the order. The element type needs a `fmt` formatter.
template <typename Set> std::vector<std::string> strings(const Set &set) {
  std::vector<std::string> out;
  for (const auto &x : set) out.push_back(fmt::format("{}", x));
  return out;
}

TEST(Definitions, StylePriority) {
  Defs a("x = 1\ndef x(): ...\n");
  // Both bindings have the kind `LocalDefinition`, so the kind does not decide; the variable is
  // kept although the `def` comes later.
  EXPECT_EQ(a["x"].style, DefinitionStyle::local_definition(SymbolKind::Variable));
  EXPECT_EQ(a.at(a["x"].range), "x");
  // The kept range and the last range come from different bindings: `x = 1` and its newline take
  // offsets 0 to 5, `def ` takes 6 to 9, so the second `x` starts at 10.
  EXPECT_EQ(a["x"].range.start, 0u);
  EXPECT_EQ(a["x"].last_range.start, 10u) << "the def's name";
  EXPECT_TRUE(a["x"].redefined);
  // The flag goes with the kept style, not with the latest binding, which here is a `def`.
  EXPECT_FALSE(a["x"].is_def_or_class);

  // The order of the statements does not matter when the kinds differ: the annotated assignment
  // comes second and still replaces the import.
  Defs b("from m import x\nx: int = 0\n");
  EXPECT_EQ(b["x"].style.kind, DefinitionStyleKind::AnnotatedAssignment);

  Defs c("global x\nx = 1\n");
  EXPECT_EQ(c["x"].style.kind, DefinitionStyleKind::ScopeDeclaration);
  // Assigning a name after declaring it `global` is the normal use of the declaration and does not
  // count as a second definition.
  EXPECT_FALSE(c["x"].redefined);

  Defs d("def f(): ...\nclass f: ...\n");
  EXPECT_TRUE(d["f"].is_def_or_class);
  EXPECT_EQ(d["f"].style.symbol, SymbolKind::Function);

  Defs e("import b.c\nimport a.z\n");
  // `import b.c` binds only `b`, but the style keeps the full dotted module. `import a.z` binds
  // `a` and leaves this entry alone.
  EXPECT_EQ(e["b"].style, DefinitionStyle::dotted_module_import(ModuleName::from_str("b.c")));
  EXPECT_FALSE(e["b"].binds_value == false);

  // Deletion is the weakest style, so the assignment is kept, yet the `del` still marks the name
  // as redefined.
  Defs del("x = 1\ndel x\n");
  EXPECT_EQ(del["x"].style.kind, DefinitionStyleKind::LocalDefinition);
  EXPECT_TRUE(del["x"].redefined);
  // A name that is only deleted still gets an entry, but one that gives it no value.
  Defs only_del("del y\n");
  EXPECT_FALSE(only_del["y"].binds_value);
}

TEST(Definitions, AssignedBeforeScopeDeclaration) {
  // A function body: `x` is stored before its `global` declaration, `y` only after, `z` is
  // deleted first and `w` declared twice.
  struct Case {
    const char *source;
    const char *name;
    // A `del` ahead of the declaration does not count as an assignment, and neither does an
    // earlier declaration of the same name.
    bool assigned_before;
  } cases[] = {
      {"x = 1\nglobal x\n", "x", true},      {"global y\ny = 1\n", "y", false},
      {"del z\nglobal z\n", "z", false},     {"global w\nglobal w\n", "w", false},
      {"import v\nnonlocal v\n", "v", true},
  };
  for (const Case &c : cases) {
    // The sources stand for function bodies but are parsed as modules; that serves here because
    // the flag depends only on the order within one statement list.
    Defs d(c.source);
    EXPECT_EQ(d[c.name].assigned_before, c.assigned_before) << c.source;
    EXPECT_EQ(d[c.name].style.kind, DefinitionStyleKind::ScopeDeclaration) << c.source;
  }
}

TEST(Definitions, NamesOfKeepsNamesAndDropsExportFacts) {
  // Holds at least one instance of each fact compared below. `old` sits in the branch that Python
  // 3.11 skips and `new` in the one it takes, so the full summary has names to list under the
  // version test.
  std::string text =
      "import sys\nfrom typing import Final\n__all__ = ['f']\n__all__ += ['g']\n"
      "X: Final = 'x'\n@deprecated('old')\ndef f(): y = z\n"
      "if sys.version_info < (3, 0):\n    old = 1\nelse:\n    new = 2\nfrom m import *\n";
  py::Parsed parsed = Ast::parse(text, py::SourceType::Python);
  SysInfo sys_info = SysInfo::new_(PythonVersion(3, 11, 0), PythonPlatform::new_("linux"));
  Definitions full =
      Definitions::new_(parsed.module.body, ModuleName::from_str("m2"), false, sys_info);
  Definitions names =
      Definitions::names_of(parsed.module.body.span(), ModuleName::from_str("m2"), false, sys_info);
  // Equality covers every field of each entry, so ranges, docstrings and flags must agree too, not
  // just the names.
  EXPECT_EQ(names.definitions, full.definitions);
  EXPECT_EQ(strings(names.expression_names), strings(full.expression_names));
  EXPECT_EQ(names.star_imports.len(), full.star_imports.len());
  // Each check that a fact is dropped is paired with one that the full summary has it; otherwise a
  // source without that fact would pass for no reason.
  EXPECT_FALSE(full.dunder_all.empty());
  EXPECT_TRUE(names.dunder_all.empty());
  EXPECT_FALSE(full.deprecated.empty());
  EXPECT_TRUE(names.deprecated.empty());
  EXPECT_EQ(names.final_names, full.final_names);
  EXPECT_FALSE(full.names_under_sys_info.empty());
  EXPECT_TRUE(names.names_under_sys_info.empty());
}

// The module scope's pre-scan reads the export table's summary rather than walking the module
// again: whatever the scan reads must come out the same either way.
TEST(Definitions, ModuleSummaryServesThePreScan) {
  const char *sources[] = {
      "x = (y := 1)\n[z for w in range(3) if (v := w)]\nf(a := 2)\nd[(i := 0)] = 1\n",
      "import sys\nif sys.platform == 'win32':\n    a = 1\nelif sys.version_info < (3, 9):\n"
      "    b = 2\nelse:\n    c = (n := 3)\n",
      "import sys\ntry:\n    assert sys.version_info >= (4,)\nexcept ImportError as e:\n    h = 1\n"
      "else:\n    el = 2\nfinally:\n    fin = 3\n",
      "from . import sub\nfrom .other import thing\nfrom .deep.er import *\nfrom m import *\n"
      "import pkg.child.x\nimport a.b as c\nimport a.b\nimport self_ as self_\n",
      "from typing import Final\nX: Final = 'x'\nY: Final[int] = 1\nclass C: ...\nZ = 1\n",
      "global g\ng = 1\ndel g\nt = 1 if (q := 0) else 2\nu = (r := 1) if TYPE_CHECKING else (s := "
      "2)\n",
      "def f(x=(dflt := 1)): ...\nlambda: (lam := 1)\nfor i in (j := []): pass\n"
      "with o as (p, k): pass\nwhile (wl := 0): pass\n",
      "if __name__ == '__main__':\n    main = 1\nmatch m:\n    case [k, *rest]: pass\n"
      "type Alias = int\nx: int\nx += 1\n",
  };
  SysInfo sys_info = SysInfo::new_(PythonVersion(3, 11, 0), PythonPlatform::new_("linux"));
  // The module is treated as the package `pkg` itself, so `from .other import thing` and `import
  // pkg.child.x` name children of it and the submodule rules come into play.
  ModuleName name = ModuleName::from_str("pkg");
  for (const char *source : sources) {
    py::Parsed parsed = Ast::parse(source, py::SourceType::Python);
    Definitions summary = Definitions::new_(parsed.module.body, name, /*is_init=*/true, sys_info);
    Definitions scan =
        Definitions::bound_names_of(parsed.module.body.span(), name, /*is_init=*/true, sys_info);
    // Both sides get the implicit globals before the comparison, since adding them to one side
    // only would make the definitions differ.
    summary.inject_implicit_globals();
    scan.inject_implicit_globals();
    EXPECT_EQ(summary.definitions, scan.definitions) << source;
    EXPECT_EQ(summary.star_imports, scan.star_imports) << source;
    EXPECT_EQ(summary.from_imported_submodules, scan.from_imported_submodules) << source;
    EXPECT_EQ(summary.final_names, scan.final_names) << source;
    EXPECT_EQ(summary.last_class_or_finally_range, scan.last_class_or_finally_range) << source;
  }
}

TEST(Definitions, DocstringsAndOrder) {
  Defs m("def f():\n    \"doc\"\n    return 1\nclass C:\n    x = 1\nf = 2\n");
  // `f` is bound again after `C` but keeps its first place and appears once.
  EXPECT_EQ(m.names(), (std::vector<std::string>{"f", "C"}));
  // The docstring belongs to the first definition and survives the later `f = 2`. Its range
  // includes the quotes.
  ASSERT_TRUE(m["f"].docstring_range);
  EXPECT_EQ(m.at(*m["f"].docstring_range), "\"doc\"");
  EXPECT_FALSE(m["C"].docstring_range);
  EXPECT_FALSE(m.has("x")) << "class bodies are not walked";
}

TEST(Definitions, MainGuard) {
  Defs m("if __name__ == '__main__':\n    a = 1\n    b = 1\nb = 2\n");
  EXPECT_TRUE(m["a"].only_in_main_guard);
  // One binding outside the guard is enough to clear the flag: `b` is bound in both places, `a`
  // only inside.
  EXPECT_FALSE(m["b"].only_in_main_guard);
}

TEST(Definitions, SysInfoBranches) {
  Defs m("import sys\n"
         "if sys.version_info >= (3, 12):\n"
         "    from a import *\n"
         "    new = 1\n"
         "else:\n"
         "    from b import *\n"
         "    old = 1\n");
  EXPECT_EQ(strings(m.d.star_imports.keys()), (std::vector<std::string>{"b"}));
  // Under 3.11 the `else` branch is the one walked, and the skipped branch is summarised after it.
  // Hence `b` comes before `a`, and `old` before `new`, the reverse of the source order.
  EXPECT_EQ(strings(m.d.star_imports_under_sys_info), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(m.has("new"));
  EXPECT_TRUE(m.has("old"));
  EXPECT_EQ(strings(m.d.names_under_sys_info), (std::vector<std::string>{"old", "new"}));

  Defs platform("import sys\nif sys.platform == 'win32':\n    w = 1\nelif x:\n    y = 1\nz = 1\n");
  EXPECT_FALSE(platform.has("w"));
  EXPECT_TRUE(platform.has("y")) << "an undecided test is walked";
  // `y` is listed although its own test `x` says nothing about the environment: it is reached only
  // after the platform test fails. `z` stands outside the chain and is not listed.
  EXPECT_EQ(strings(platform.d.names_under_sys_info), (std::vector<std::string>{"y", "w"}));
}

TEST(Definitions, DottedImportRule) {
  Defs m("import a.c as d\nimport a.b\n");
  // `import a.b` binds `a`, yet it also marks `d` as redefined, because `d` is an alias of a
  // dotted module under the same top name `a`.
  EXPECT_TRUE(m["d"].redefined);
  // `last_range` of `d` can therefore cover text of another statement: `a.b` starts at offset 23,
  // the alias `d` at 14, and the greater start is kept.
  EXPECT_EQ(m.at(m["d"].last_range), "a.b") << "the later of the two import ranges";
  Defs later("import a.b\nimport a.c as d\n");
  // In the opposite order the mark is set as well, but now the alias starts last, at 25 against 7.
  EXPECT_TRUE(later["d"].redefined);
  EXPECT_EQ(later.at(later["d"].last_range), "d");
  EXPECT_EQ(m["d"].style,
            DefinitionStyle::aliased_import(ModuleName::from_str("a.c"), py::Name("a.c")));
}

TEST(Definitions, ImplicitSubmodulesAndRelativeImports) {
  Defs init("from pkg.sub import f\nfrom . import other\nimport pkg.deep.x\nimport elsewhere.sub\n",
            "pkg", /*is_init=*/true);
  // Only the first component below the package is kept, so `pkg.deep.x` gives `deep`. `from .
  // import other` names no module below `pkg` and adds nothing here, and `elsewhere.sub` lies
  // outside the package.
  EXPECT_EQ(strings(init.d.implicitly_imported_submodules),
            (std::vector<std::string>{"sub", "deep"}));
  // In an `__init__` a single dot means the package itself, not its parent, so the source module
  // is `pkg`.
  EXPECT_EQ(init["other"].style, DefinitionStyle::from_import(ModuleName::from_str("pkg")));

  // Four dots climb further than the two components of `a.b` allow. The names are still bound, and
  // an `as` alias gets the same unresolved style instead of an aliased one.
  Defs beyond("from .... import x, y as z\n", "a.b");
  EXPECT_EQ(beyond["x"].style.kind, DefinitionStyleKind::UnresolvedRelativeImport);
  EXPECT_EQ(beyond["z"].style.kind, DefinitionStyleKind::UnresolvedRelativeImport);
}

TEST(Definitions, ImplicitSubmoduleOfAnImportedName) {
  struct Case {
    std::string_view own;
    std::string_view imported;
    std::optional<std::string_view> submodule;
  };
  // The own name must be followed by a dot, so `pkgx.sub` is not below `pkg`. The result runs to
  // the next dot: `a.b..c` gives a child that is present but empty, which differs from no child at
  // all. An empty own name matches only a name that starts with a dot, as in `.x`.
  const Case cases[] = {
      {"pkg", "pkg.sub", "sub"},
      {"pkg", "pkg.sub.x", "sub"},
      {"pkg", "pkg", std::nullopt},
      {"pkg", "pk", std::nullopt},
      {"pkg", "pkgx.sub", std::nullopt},
      {"pkg", "other.sub", std::nullopt},
      {"a.b", "a.b.c.d", "c"},
      {"a.b", "a.bc.d", std::nullopt},
      {"a.b", "a.c.d", std::nullopt},
      {"a.b", "a.b..c", ""},
      {"", ".x", "x"},
      {"", "x", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(implicitly_imported_submodule(ModuleName::from_str(c.own),
                                            ModuleName::from_str(c.imported)),
              c.submodule)
        << c.own << " importing " << c.imported;
  }
}

TEST(Definitions, ImportStyles) {
  Defs m("import a as a\nimport a.b as c\nfrom m import x\nfrom m import y as y\nfrom m import z "
         "as w\n");
  // A self-named import stores only the module. For `from m import y as y` that is `m`, and the
  // imported name is the bound name itself.
  EXPECT_EQ(m["a"].style, DefinitionStyle::self_named_import(ModuleName::from_str("a")));
  EXPECT_EQ(m["c"].style.kind, DefinitionStyleKind::AliasedImport);
  EXPECT_EQ(m["x"].style, DefinitionStyle::from_import(ModuleName::from_str("m")));
  EXPECT_EQ(m["y"].style, DefinitionStyle::self_named_import(ModuleName::from_str("m")));
  EXPECT_EQ(m["w"].style,
            DefinitionStyle::aliased_import(ModuleName::from_str("m"), py::Name("z")));
  // With an alias the range covers the alias, not the imported name.
  EXPECT_EQ(m.at(m["w"].range), "w");
}

TEST(Definitions, Deprecations) {
  Defs m("from typing import overload\n"
         "from warnings import deprecated\n"
         "@overload\n@deprecated('no')\ndef f(x: int): ...\n"
         "@deprecated('use g2' ' instead')\ndef g(): ...\n"
         "@warnings.deprecated(msg)\ndef h(): ...\n"
         "@deprecated\ndef k(): ...\n"
         "@deprecated('old class')\nclass C: ...\n");
  // Marking one overload as deprecated does not deprecate the function as a whole, so no entry is
  // made for `f`.
  EXPECT_FALSE(m.d.deprecated.contains_key(py::Name("f")));
  // Adjacent string literals form one string before the message is read.
  EXPECT_EQ(m.d.deprecated.get(py::Name("g"))->message, "use g2 instead");
  // The message is a variable here, so the entry exists without text. The assertion ends the test
  // before the next line would dereference a null pointer.
  ASSERT_TRUE(m.d.deprecated.contains_key(py::Name("h")));
  EXPECT_EQ(m.d.deprecated.get(py::Name("h"))->message, std::nullopt);
  EXPECT_FALSE(m.d.deprecated.contains_key(py::Name("k")));
  EXPECT_EQ(m.d.deprecated.get(py::Name("C"))->message, "old class");
}

TEST(Definitions, WalrusAndLambdas) {
  Defs m("f = lambda: (y := 1)\n[(z := i) for i in r]\nprint(w := 3)\n");
  // A walrus inside a lambda binds in the lambda's own scope. Inside a comprehension it binds in
  // the enclosing scope, so `z` becomes a module name while the loop variable `i` does not.
  EXPECT_FALSE(m.has("y"));
  EXPECT_TRUE(m.has("z"));
  EXPECT_TRUE(m.has("w"));
  EXPECT_FALSE(m.has("i"));
  EXPECT_TRUE(m.d.expression_names.contains(py::Name("print")));
  EXPECT_TRUE(m.d.expression_names.contains(py::Name("z")));
  EXPECT_FALSE(m.d.expression_names.contains(py::Name("r")))
      << "comprehensions record only walrus targets";
  EXPECT_FALSE(m.d.expression_names.contains(py::Name("i")));
}

TEST(Definitions, FinalNamesAndSpecialExports) {
  Defs m("from typing import Final\nimport typing\n"
         "A: Final = 'text'\nB: Final[int] = f()\nC: typing.Final = g()\nD: Final\n"
         "E: other.Final = 1\n");
  EXPECT_EQ(m.d.final_names.get(py::Name("A"))->literal_text, "text");
  EXPECT_TRUE(m.d.final_names.get(py::Name("A"))->statically_known);
  // Subscripted `Final[int]` is enough even when the value is a call. A bare `Final` needs a
  // literal, so `C` and `D` are recorded but not statically known.
  EXPECT_TRUE(m.d.final_names.get(py::Name("B"))->statically_known);
  EXPECT_FALSE(m.d.final_names.get(py::Name("C"))->statically_known);
  EXPECT_FALSE(m.d.final_names.get(py::Name("D"))->statically_known);
  // The qualifier matters: `other.Final` is not taken for the typing form, while `typing.Final`
  // is.
  EXPECT_FALSE(m.d.final_names.contains_key(py::Name("E")));

  Defs typing_module(
      "def cast(t, v): ...\nclass TypeVar: ...\nAny = object()\nLiteral: _SpecialForm\n", "typing");
  // The `def`, the `class` and the annotated name are listed, but the plain assignment `Any =
  // object()` is not.
  EXPECT_EQ(strings(typing_module.d.special_exports.keys()),
            (std::vector<std::string>{"cast", "TypeVar", "Literal"}));
  // The same name in another module is an ordinary name, because a special export counts only in
  // the module it belongs to.
  Defs other("Literal = 1\n", "mymodule");
  EXPECT_TRUE(other.d.special_exports.empty());
}

TEST(Definitions, LastClassOrFinallyRange) {
  Defs m("x = 1\nif y:\n    class C: ...\nz = 2\ntry:\n    pass\nexcept E:\n    pass\n");
  ASSERT_TRUE(m.d.last_class_or_finally_range);
  // The range is that of the whole top-level `if`, not of the class nested in it. The later `try`
  // has no `finally` and so does not replace it.
  EXPECT_TRUE(m.at(*m.d.last_class_or_finally_range).starts_with("if y:"));
  Defs f("try:\n    pass\nfinally:\n    pass\nq = 1\n");
  EXPECT_TRUE(m.at(*m.d.last_class_or_finally_range).starts_with("if"));
  EXPECT_TRUE(f.at(*f.d.last_class_or_finally_range).starts_with("try:"));
}

TEST(Definitions, SpecialImportCalls) {
  Defs m("import_python('a/b', ['X', 'Y'])\nimportThrift('a/b.thrift', 'svc')\n"
         "import_thrift('x/if/y.thrift')\nimport_thrift(path)\nimport_thrift('k.thrift', n='x')\n");
  // The call acts as `from a.b import X, Y`: slashes become dots, and each bound name takes the
  // range of its string literal, quotes included.
  EXPECT_EQ(m["X"].style, DefinitionStyle::from_import(ModuleName::from_str("a.b")));
  EXPECT_EQ(m.at(m["Y"].range), "'Y'");
  EXPECT_EQ(m["svc"].style, DefinitionStyle::from_import(ModuleName::from_str("a.b.thrift")));
  // When the second argument is one string instead of a list, the binding takes the range of the
  // called name.
  EXPECT_EQ(m.at(m["svc"].range), "importThrift");
  // A call with only a path imports the whole module and counts as a star import; the path part
  // `if` is a keyword and becomes `if_`. The calls with a variable path or a keyword argument add
  // nothing, so one entry remains.
  EXPECT_EQ(strings(m.d.star_imports.keys()), (std::vector<std::string>{"x.if_.y.thrift"}));
}

TEST(Definitions, ImplicitGlobals) {
  Defs m("__doc__ = 'mine'\n");
  m.d.inject_implicit_globals();
  // The module's own `__doc__` is left as it was; injection fills in only what is absent.
  EXPECT_EQ(m["__doc__"].style.kind, DefinitionStyleKind::LocalDefinition);
  EXPECT_EQ(m["__file__"].style.kind, DefinitionStyleKind::ModuleGlobal);
  EXPECT_EQ(m.names().back(), "__spec__");
  // One name from the module plus the eleven implicit ones that were added.
  EXPECT_EQ(m.d.definitions.len(), 12u);
}

// Chains as long as the parser accepts (its tree depth is bounded) walk without recursion trouble.
TEST(Definitions, VeryLongExpressionChains) {
  std::string sum = "x = 1";
  // Addition groups to the left, so each term adds a level to the tree. Even rounds add a walrus
  // and odd ones a read, 950 of each.
  for (int i = 0; i < 1900; ++i) sum += i % 2 ? "+a" : "+(b := 2)";
  Defs deep(sum + "\n");
  EXPECT_TRUE(deep.d.expression_names.contains(py::Name("a")));
  EXPECT_TRUE(deep.has("b"));
  std::string all = "__all__ = ['a']";
  for (int i = 0; i < 1900; ++i) all += " + ['a']";
  Defs long_all(all + "\n");
  // One entry from the first list and 1900 from the additions; repeated names are not merged.
  EXPECT_EQ(long_all.d.dunder_all.size(), 1901u);
  EXPECT_EQ(long_all.d.dunder_all_state.kind, DunderAllStateKind::Explicit);
}

// The names an expression reads, in the order the walk meets them (pre-order, left to right),
// and the walrus targets it binds. Comprehensions read only walrus targets and conditions of
// conditional expressions; a lambda reads nothing; a test decided by the environment walks
// only the side it takes.
TEST(Definitions, ExpressionNamesInWalkOrder) {
  struct Case {
    const char *expr;
    std::vector<std::string> reads;
    std::vector<std::string> bound;
  } cases[] = {
      {"f(a, k=b)[c].d", {"f", "a", "b", "c"}, {}},
      {"[x + (y := z) for x in w if (v := x)]", {"y", "v"}, {"y", "v"}},
      {"{k: (m := k) for k in ks}", {"m"}, {"m"}},
      {"[(i := j) if c else d for j in e]", {"c", "i"}, {"i"}},
      {"(lambda p=q: (r := s))(t)", {"t"}, {}},
      {"a if sys.version_info >= (3, 8) else b", {"sys", "a"}, {}},
      {"a if sys.version_info < (3, 0) else b", {"sys", "b"}, {}},
      {"a if t else b", {"t", "a", "b"}, {}},
      {"(u := (w := s))", {"u", "w", "s"}, {"u", "w"}},
      {"f'{a!r:{b}}' + g(*h, **i)", {"a", "b", "g", "h", "i"}, {}},
      {"({**a, 'k': b}, [*c], {d, e})", {"a", "b", "c", "d", "e"}, {}},
      {"a < b < c and not d or e[f:g:h]", {"a", "b", "c", "d", "e", "f", "g", "h"}, {}},
      {"f(a, a, b)[b].a + f(a)", {"f", "a", "b"}, {}},
  };
  for (const Case &c : cases) {
    Defs m(std::string("import sys\n") + c.expr + "\n");
    EXPECT_EQ(strings(m.d.expression_names), c.reads) << c.expr;
    // The import line put before each expression binds `sys`, so it leads the expected
    // definitions. It is not a read, and shows up among those only when the expression uses it.
    std::vector<std::string> bound = {"sys"};
    bound.insert(bound.end(), c.bound.begin(), c.bound.end());
    EXPECT_EQ(m.names(), bound) << c.expr;
  }
}

// Many names read again and again, each of them once in the order first met: more names than
// the walk keeps at hand, so repeats are told both ways.
TEST(Definitions, ExpressionNamesReadAgainAreKeptOnce) {
  std::string expr;
  std::vector<std::string> reads;
  for (int round = 0; round < 3; ++round) {
    // The step grows with the round: 40 names, then every second (20), then every third (14). That
    // makes 74 reads of 40 different names, and the first round alone fixes the expected order.
    for (int i = 0; i < 40; i += round + 1) {
      std::string name = "n" + std::to_string(i);
      if (round == 0) reads.push_back(name);
      expr += expr.empty() ? name : " + " + name;
    }
  }
  Defs m("import sys\n" + expr + "\n");
  EXPECT_EQ(strings(m.d.expression_names), reads);
}

// Deep expressions go through another walk than shallow ones; both give the same names in the
// same order. Each shape is put at the bottom of a long chain `(shape) + z + z ...`.
TEST(Definitions, ExpressionWalkAgreesAtAnyDepth) {
  const char *shapes[] = {
      "f(a, k=b)[c].d",
      "[x + (y := z) for x in w if (v := x)]",
      "{k: (m := k) for k in ks}",
      "[(i := j) if c else d for j in e]",
      "(lambda p=q: (r := s))(t)",
      "a if sys.version_info >= (3, 8) else b",
      "a if sys.version_info < (3, 0) else b",
      "(u := (w := s))",
      "f'{a!r:{b}}' + g(*h, **i)",
      "[[(n := o) for o in p] for q in r]",
  };
  SysInfo sys_info = SysInfo::new_(PythonVersion(3, 11, 0), PythonPlatform::new_("linux"));
  for (const char *shape : shapes) {
    for (int depth : {0, 63, 64, 65, 200}) {
      std::string text = std::string("import sys\n(") + shape + ")";
      // Each added term pushes the shape one level down on the left, so its names are met before
      // any `zz`.
      for (int i = 0; i < depth; ++i) text += " + zz";
      Defs m(text + "\n");
      // The shape starts at the same offset as in the long text, which is needed because the
      // definitions compared below include ranges.
      std::string inner = std::string("import sys\n(") + shape + ")\n";
      Defs shallow(inner);
      std::vector<std::string> reads = strings(shallow.d.expression_names);
      // `zz` is expected once, however often the chain repeats it.
      if (depth > 0) reads.push_back("zz");
      EXPECT_EQ(strings(m.d.expression_names), reads) << shape << " at depth " << depth;
      EXPECT_EQ(m.d.definitions, shallow.d.definitions) << shape << " at depth " << depth;
      // A scan that needs only what is bound reads no names and binds the same.
      Definitions bound = Definitions::bound_names_of(m.parsed.module.body.span(),
                                                      ModuleName::from_str("m"), false, sys_info);
      EXPECT_TRUE(bound.expression_names.empty()) << shape;
      EXPECT_EQ(bound.definitions, m.d.definitions) << shape << " at depth " << depth;
    }
  }
}

// The scan of what is bound agrees with the pre-scan on every statement form.
TEST(Definitions, BoundNamesOfBindsWhatNamesOfBinds) {
  // Walrus targets are spread over a loop test, an annotated value and an augmented assignment. A
  // scan for bound names thus has to enter expressions even though it records no reads.
  std::string text =
      "import sys, a.b as c\nfrom .m import *\nfrom n import o as p\nglobal q\n"
      "for r, s.t in u:\n    del r\nwhile (v := w):\n    pass\n"
      "with x() as (y, z):\n    pass\ntry:\n    pass\nexcept E as e:\n    pass\n"
      "match k:\n    case [aa, *bb] | {'x': aa, **bb}:\n        pass\n"
      "class C:\n    pass\n@d\ndef f(): ...\ng: int = (h := 1)\ni += [j := 2]\n"
      "type T = list[int]\nif sys.platform == 'win32':\n    win = 1\nelse:\n    other = 2\n";
  py::Parsed parsed = Ast::parse(text, py::SourceType::Python);
  SysInfo sys_info = SysInfo::new_(PythonVersion(3, 11, 0), PythonPlatform::new_("linux"));
  ModuleName module = ModuleName::from_str("pkg.m");
  Definitions names = Definitions::names_of(parsed.module.body.span(), module, true, sys_info);
  Definitions bound =
      Definitions::bound_names_of(parsed.module.body.span(), module, true, sys_info);
  EXPECT_EQ(bound.definitions, names.definitions);
  EXPECT_EQ(bound.star_imports, names.star_imports);
  EXPECT_EQ(bound.final_names, names.final_names);
  // Shows that the source does read names, so the empty set on the next line is a real difference
  // between the two scans.
  EXPECT_FALSE(names.expression_names.empty());
  EXPECT_TRUE(bound.expression_names.empty());
}

TEST(Definitions, BrokenSourceRecordsNoEmptyNames) {
  // The parser recovers from each broken statement and may leave a name empty; such a name must
  // not become a definition.
  Defs m("def (:\nclass :\nx = \nfrom import\nimport\nfor in:\n  pass\n");
  for (const py::Name &name : m.d.definitions.keys()) EXPECT_FALSE(name.empty());
}

// ---- __all__

TEST(DunderAll, RecognisedForms) {
  Defs m("__all__ = ['a', 'b'] + other.__all__ + [*more.__all__]\n");
  EXPECT_EQ(m.d.dunder_all_state.kind, DunderAllStateKind::Explicit);
  // Two string entries, one for `other.__all__` and one for the starred `more.__all__`, in source
  // order. Neither module is imported here, so the name is taken as written.
  ASSERT_EQ(m.d.dunder_all.size(), 4u);
  EXPECT_EQ(m.d.dunder_all[0].name.view(), "a");
  EXPECT_EQ(m.d.dunder_all[2].module, ModuleName::from_str("other"));
  EXPECT_EQ(m.d.dunder_all[3].module, ModuleName::from_str("more"));

  Defs tuple("__all__ = ('a',)\n");
  EXPECT_EQ(tuple.d.dunder_all.size(), 1u);
}

TEST(DunderAll, UnanalysableAndRecovery) {
  Defs m("__all__ = list(names)\n");
  EXPECT_EQ(m.d.dunder_all_state.kind, DunderAllStateKind::Unanalyzable);
  EXPECT_EQ(m.at(m.d.dunder_all_state.range), "list(names)");
  // A later recognised `+=` brings the state back to `Explicit`, but what the comprehension would
  // have produced stays unknown: only `c` is listed.
  Defs again("__all__ = [n for n in names]\n__all__ += ['c']\n");
  EXPECT_EQ(again.d.dunder_all_state.kind, DunderAllStateKind::Explicit);
  ASSERT_EQ(again.d.dunder_all.size(), 1u);
  EXPECT_EQ(again.d.dunder_all[0].name.view(), "c");

  Defs append("__all__ = ['a']\n__all__.append(name_var)\n__all__.remove(other_var)\n");
  EXPECT_EQ(append.d.dunder_all_state.kind, DunderAllStateKind::Unanalyzable);
  EXPECT_EQ(append.d.dunder_all.size(), 1u) << "earlier entries stay";

  Defs methods("__all__ = ['a', 'b']\n__all__.extend(['c'])\n__all__.append('d')\n"
               "__all__.remove('a')\n__all__.insert(0, 'x')\n__all__.extend(['y'], key=1)\n");
  // `a`, `b`, `c`, `d` and the removal make five. A removal is added as an entry of its own and
  // does not erase `a`; `insert` and the `extend` with a keyword argument add nothing.
  EXPECT_EQ(methods.all().size(), 5u);
  EXPECT_EQ(methods.d.dunder_all.back().kind, DunderAllEntryKind::Removed);

  // Changes to `__all__` inside the main guard are ignored, as they do not happen when the module
  // is imported.
  Defs guarded("if __name__ == '__main__':\n    __all__.extend(['x'])\n");
  EXPECT_EQ(guarded.d.dunder_all_state.kind, DunderAllStateKind::NotDefined);
  EXPECT_TRUE(guarded.d.dunder_all.empty());
}

TEST(DunderAll, ModuleEntriesResolveThroughImports) {
  Defs rel("from .sub import submod\n__all__ += submod.__all__\n", "pkg.mod");
  // The name is resolved through its import: the dot in `pkg.mod` means `pkg`, then come the
  // module `sub` and the imported name `submod`.
  EXPECT_EQ(rel.d.dunder_all[0].module, ModuleName::from_str("pkg.sub.submod"));
  Defs aliased("import a.b as c\n__all__ += c.__all__\n");
  EXPECT_EQ(aliased.d.dunder_all[0].module, ModuleName::from_str("a.b"));
  Defs from("from a import b as c\n__all__ += c.__all__\n");
  EXPECT_EQ(from.d.dunder_all[0].module, ModuleName::from_str("a.b"));
  Defs unknown("__all__ += x.__all__\n");
  EXPECT_EQ(unknown.d.dunder_all[0].module, ModuleName::from_str("x"));
  Defs plain("import x\n__all__ = x.__all__\n");
  EXPECT_EQ(plain.d.dunder_all[0].module, ModuleName::from_str("x"));
  Defs self_named("import x as x\nfrom m import y as y\n__all__ = x.__all__ + y.__all__\n");
  // Both imports have the self-named style, yet `x` resolves to the module alone and `y` to `m.y`,
  // so the imported name must be joined on in the second case only.
  EXPECT_EQ(self_named.d.dunder_all[0].module, ModuleName::from_str("x"));
  EXPECT_EQ(self_named.d.dunder_all[1].module, ModuleName::from_str("m.y"));
}

TEST(DunderAll, ReexportForm) {
  Defs m("__all__ = ['a']\nfrom .impl import __all__ as __all__\n", "pkg.mod");
  // The import replaces the earlier list instead of adding to it, so `a` is gone.
  ASSERT_EQ(m.d.dunder_all.size(), 1u);
  EXPECT_EQ(m.d.dunder_all[0].kind, DunderAllEntryKind::FromModule);
  EXPECT_EQ(m.d.dunder_all[0].module, ModuleName::from_str("pkg.impl"));
  // Without the `as __all__` the import does not count as a re-export, and no entry is made.
  Defs plain("from .impl import __all__\n", "pkg.mod");
  EXPECT_TRUE(plain.d.dunder_all.empty());
}

TEST(Definitions, OddAllValuesDoNotCrash) {
  const char *sources[] = {
      "__all__ = ['a' 'b', f'{x}', b'c']\n",
      "__all__: list[str]\n",
      "__all__ = __all__ = ['a']\n",
      "__all__ = [*x]\n",
      "__all__ = [*[*['a']]] + ()\n",
      "__all__ -= ['a']\n",
      "del __all__\n",
      "for __all__ in []: pass\n",
      "__all__.remove()\n",
      "(__all__) = ['q']\n",
  };
  // Only building the summary matters in this loop; no result is checked.
  for (const char *source : sources) {
    Defs m(source);
    (void)m.d.dunder_all_state;
  }
  Defs concat("__all__ = ['a' 'b']\n");
  EXPECT_EQ(concat.d.dunder_all[0].name.view(), "ab");
  Defs fstring("__all__ = [f'{x}']\n");
  EXPECT_EQ(fstring.d.dunder_all_state.kind, DunderAllStateKind::Unanalyzable);
}

} // namespace
} // namespace torvane
