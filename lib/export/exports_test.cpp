/*
 * Feeds small Python texts to the export analysis and checks which names each module offers, where
 * each name comes from and what is known about it. A lookup holds the texts by module name and
 * parses one when its exports are first demanded, while the queries it inherits, such as
 * wildcards, origins and deprecations, are run against it. Most cases therefore add a few modules
 * that import from one another, then ask about one end of the chain. Texts, paths and expected
 * values belong together: byte ranges, name order and the simulated Python 3.11 on Linux all show
 * in the results.
 */
#include "lib/export/exports.h"

#include "python_model/ast.h"
#include "python_model/testing/module_name.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace torvane {
namespace {

using testing_names::m;

// Modules given as source texts; exports built on first demand. Paths ending in ".pyi" are
// stubs and "__init__" marks a package.
class TestLookup : public ExportsLookup {
public:
  // Assigning a fresh entry drops the parse and exports held under the same module name, so the
  // next demand builds them again. Entries of other modules are left as they are.
  void add(const char *module, const char *path, std::string text) {
    sources_[module] = Source{path, std::move(text)};
  }

  // Returns null for a module that was not added. Otherwise the first call parses and builds, and
  // later calls hand out the same shared object.
  std::shared_ptr<const Exports> exports_of(ModuleName module) override {
    auto it = sources_.find(std::string(module.as_str()));
    if (it == sources_.end()) return nullptr;
    Source &s = it->second;
    // This check and the fill below take no lock, so a test with threads has to demand the exports
    // before it starts them, as `ConcurrentDemandsAgree` does.
    if (!s.exports) {
      // The source type is Python for ".pyi" texts too, so here it is the path passed below that
      // makes a module a stub. The parse is stored in the entry, which keeps the tree alive after
      // this call returns.
      s.parsed = std::make_unique<py::Parsed>(Ast::parse(s.text, py::SourceType::Python));
      s.exports =
          Exports::new_(s.parsed->module.body, module, ModulePath::filesystem(s.path),
                        SysInfo::new_(PythonVersion(3, 11, 0), PythonPlatform::new_("linux")),
                        /*with_symbols=*/true);
    }
    return s.exports;
  }

  // Answers from the stored path alone and parses nothing, so asking whether a module exists does
  // not build its exports.
  ModuleFinding module_exists(ModuleName module) override {
    auto it = sources_.find(std::string(module.as_str()));
    if (it == sources_.end())
      return ModuleFinding::error(FindError::not_found(module, {"nowhere"}));
    return ModuleFinding::found(ModulePath::filesystem(it->second.path));
  }

  // Copies the names out in the set's own order, so comparing the vectors checks order as well as
  // content. The marker entry keeps an unknown module apart from one that exports nothing.
  std::vector<std::string> wildcard(const char *module) {
    std::vector<std::string> out;
    auto names = get_wildcard(m(module));
    if (!names) return {"<not found>"};
    for (const py::Name &n : **names) out.push_back(n.str());
    return out;
  }

  // The module must have been added, since the exports are used without a null check. A name
  // without an entry in the table gives "<absent>".
  std::string location(const char *module, const char *name) {
    auto e = exports_of(m(module));
    const ExportLocation *loc = e->exports(*this)->get(py::Name(name));
    return loc ? loc->debug() : "<absent>";
  }

private:
  struct Source {
    std::string path;
    std::string text;
    std::unique_ptr<py::Parsed> parsed;
    std::shared_ptr<const Exports> exports;
  };
  std::map<std::string, Source> sources_;
};

TEST(Exports, DefaultWildcard) {
  TestLookup t;
  // In a ".py" module imported names are exported too, and a lone underscore counts as public
  // while `_bar` does not. The stub below is stricter: of its three imports only `c as c`, which
  // repeats the name, is exported.
  t.add("mod", "/p/mod.py", "import os\nfrom a import b\nfoo = 1\n_ = 2\n_bar = 3\n");
  EXPECT_EQ(t.wildcard("mod"), (std::vector<std::string>{"os", "b", "foo", "_"}));
  t.add("stub", "/p/stub.pyi", "import os\nfrom a import b\nfrom a import c as c\nfoo: int\n");
  EXPECT_EQ(t.wildcard("stub"), (std::vector<std::string>{"c", "foo"}));
  EXPECT_EQ(t.wildcard("missing"), std::vector<std::string>{"<not found>"});
}

TEST(Exports, InvalidDunderAllEntries) {
  TestLookup t;
  t.add("mod", "/p/mod.py", "__all__ = ['x', 'missing']\nx = 1\n");
  // An explicit `__all__` is taken as written, so "missing" is listed although nothing binds it;
  // the separate validity query is what reports it.
  EXPECT_EQ(t.wildcard("mod"), (std::vector<std::string>{"x", "missing"}));
  auto e = t.exports_of(m("mod"));
  auto invalid = e->invalid_dunder_all_entries(t);
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0].second.view(), "missing");
  // The range is half open and includes the quotes: `__all__ = ['x', ` takes offsets 0 to 15, and
  // the nine characters of `'missing'` take 16 to 24.
  EXPECT_EQ(t.location("mod", "missing"), "Defined(16..25)") << "the range of the string";

  // A module-level `__getattr__` may supply a name at run time, so no entry is reported as
  // invalid.
  t.add("lazy", "/p/lazy.py", "__all__ = ['missing']\ndef __getattr__(name): ...\n");
  EXPECT_TRUE(t.exports_of(m("lazy"))->invalid_dunder_all_entries(t).empty());

  // "sub" is valid because the module `pkg.sub` exists, although the package text never binds it.
  // "nothing" is neither bound nor a submodule.
  t.add("pkg", "/p/pkg/__init__.py", "__all__ = ['sub', 'nothing']\n");
  t.add("pkg.sub", "/p/pkg/sub.py", "");
  auto pkg_invalid = t.exports_of(m("pkg"))->invalid_dunder_all_entries(t);
  ASSERT_EQ(pkg_invalid.size(), 1u);
  EXPECT_EQ(pkg_invalid[0].second.view(), "nothing");
}

TEST(Exports, StarImportsForwardAndWin) {
  TestLookup t;
  t.add("a", "/p/a.py", "x = 1\ny = 2\n");
  // The local assignment to `x` comes after the star import, yet the table still forwards `x` to
  // `a`. Only `z`, which `a` lacks, stays a definition of `b` and so has no re-export source.
  t.add("b", "/p/b.py", "from a import *\nx = 'local'\nz = 3\n");
  EXPECT_EQ(t.location("b", "x"), "Forwarded(a)");
  EXPECT_EQ(t.wildcard("b"), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(t.reexport_source(m("b"), "y"), m("a"));
  EXPECT_EQ(t.reexport_source(m("b"), "z"), std::nullopt);
}

// Every module's tables live to the end of a check: they keep no room beyond their entries,
// also when star imports or invalid `__all__` entries add to the definitions, and keep them.
TEST(Exports, KeptTablesHoldExactlyTheirEntries) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "n" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  struct Case {
    const char *label;
    std::string text;
    // Beyond the module's implicit globals (`__name__`, `__file__`, ...).
    size_t entries;
  };
  // The counts include every name the text adds. Star imports give the 40 names of `wide` plus
  // `y`, and the last case gives `x`, `__all__` itself and the two unbound entries.
  const Case cases[] = {
      {"empty", "", 0},
      {"a few definitions", "x = 1\ndef f(): ...\nclass C: ...\n", 3},
      {"past the hash index", many, 40},
      {"star imports", "from wide import *\ny = 1\n", 41},
      {"invalid all entries", "__all__ = ['x', 'gone', 'lost']\nx = 1\n", 4},
  };
  TestLookup bare;
  bare.add("bare", "/p/bare.py", "");
  // Measuring an empty module gives the number of implicit globals, so the expected lengths need
  // no change when that set grows.
  const size_t implicit = bare.exports_of(m("bare"))->exports(bare)->len();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TestLookup t;
    t.add("wide", "/p/wide.py", many);
    t.add("mod", "/p/mod.py", c.text);
    auto e = t.exports_of(m("mod"));
    std::shared_ptr<const ExportTable> table = e->exports(t);
    EXPECT_EQ(table->len(), implicit + c.entries);
    EXPECT_EQ(table->capacity(), table->len());
    const auto &definitions = e->definitions().definitions;
    EXPECT_EQ(definitions.capacity(), definitions.len());
  }
}

TEST(Exports, UnanalysableAllFallsBack) {
  TestLookup t;
  // The call cannot be evaluated, so the public names serve as the default, which leaves out
  // `_hidden`. The appended 'y' is still kept and comes first, but is recorded as coming from an
  // `__all__` that could not be analysed.
  t.add("mod", "/p/mod.py", "__all__ = compute()\n__all__.append('y')\nfoo = 1\n_hidden = 2\n");
  EXPECT_EQ(t.wildcard("mod"), (std::vector<std::string>{"y", "foo"}));
  auto e = t.exports_of(m("mod"));
  EXPECT_TRUE(e->unanalyzable_dunder_all_names().contains(py::Name("y")));
  EXPECT_FALSE(e->explicit_dunder_all_names());
}

TEST(Exports, StarImportCyclesBindTheWholeCycle) {
  // Whichever module of a cycle is demanded first, every module of it binds every name of the
  // cycle, and one outside it (`c`) is read as it is.
  for (const char *first : {"a", "b", "r0", "r3"}) {
    // Each starting module gets a new lookup; with a shared one, results built for the first start
    // would answer for the later ones.
    TestLookup t;
    t.add("a", "/p/a.py", "from b import *\nx = 1\n");
    t.add("b", "/p/b.py", "from c import *\nfrom a import *\ny = 1\n");
    t.add("c", "/p/c.py", "v = 1\n_hidden = 1\n");
    std::vector<std::string> ring;
    for (int i = 0; i < 5; ++i) ring.push_back("r" + std::to_string(i));
    // The modulo closes the ring: `r0` takes from `r1`, and so on until `r4` takes from `r0`. Each
    // module adds one name of its own, so a name missing from a result shows which link was lost.
    for (int i = 0; i < 5; ++i) {
      t.add(ring[i].c_str(), ("/p/" + ring[i] + ".py").c_str(),
            "from " + ring[(i + 1) % 5] + " import *\nn" + std::to_string(i) + " = 1\n");
    }
    (void)t.wildcard(first);
    // Sorting limits these checks to membership; the order is checked on its own further down,
    // through `r2`.
    auto sorted = [&](const std::string &module) {
      auto names = t.wildcard(module.c_str());
      std::sort(names.begin(), names.end());
      return names;
    };
    EXPECT_EQ(sorted("a"), (std::vector<std::string>{"v", "x", "y"})) << first;
    EXPECT_EQ(sorted("b"), (std::vector<std::string>{"v", "x", "y"})) << first;
    EXPECT_EQ(t.wildcard("c"), (std::vector<std::string>{"v"})) << first;
    for (const std::string &module : ring) {
      EXPECT_EQ(sorted(module), (std::vector<std::string>{"n0", "n1", "n2", "n3", "n4"})) << first;
    }
    // The order does not depend on where the walk began either.
    EXPECT_EQ(t.wildcard("r2"), (std::vector<std::string>{"n0", "n1", "n2", "n3", "n4"})) << first;
  }
}

TEST(Exports, StarImportCycleKeepsRemovals) {
  TestLookup t;
  // The two `__all__` lists include each other. `a` gathers 'x' and the 'y' of `b`, then removes
  // 'y'; that removal must not reach the 'y' that `b` lists itself, so `b` ends with 'y' and then
  // the 'x' it gets from `a`.
  t.add("a", "/p/a.py", "import b\n__all__ = ['x', *b.__all__]\n__all__.remove('y')\nx = 1\n");
  t.add("b", "/p/b.py", "import a\n__all__ = ['y', *a.__all__]\ny = 1\n");
  EXPECT_EQ(t.wildcard("a"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(t.wildcard("b"), (std::vector<std::string>{"y", "x"}));
}

TEST(Exports, ChainsAndFacts) {
  TestLookup t;
  t.add("base", "/p/base.py",
        "from typing import Final\nimport warnings\n"
        "@warnings.deprecated('old')\ndef f():\n    'doc'\nK: Final = 1\nimport pkg.sub\n");
  // Renaming on the way tests that the walk carries the name along with the module: `top.KK` leads
  // to `mid.KK`, and from there to `base.K`.
  t.add("mid", "/p/mid.py", "from base import f\nfrom base import K as KK\nfrom base import pkg\n");
  t.add("top", "/p/top.py", "from mid import f as g\nfrom mid import KK\n__all__ = ['KK']\n");
  t.add("typing", "/p/typing.pyi", "def cast(t, v): ...\n");
  t.add("reexp", "/p/reexp.py", "from typing import cast\nfrom loop1 import q\n");
  // These two modules import `q` from each other and neither defines it, so each query on `q` has
  // to stop without an answer instead of circling.
  t.add("loop1", "/p/loop1.py", "from loop2 import q\n");
  t.add("loop2", "/p/loop2.py", "from loop1 import q\n");

  EXPECT_EQ(t.get_deprecated(m("top"), "g")->message, "old");
  EXPECT_EQ(t.get_deprecated(m("reexp"), "q"), std::nullopt) << "a cycle ends the walk";
  EXPECT_EQ(t.docstring_range(m("base"), "f").has_value(), true);
  EXPECT_EQ(t.docstring_range(m("top"), "g"), std::nullopt) << "only defined names";

  ExportOrigin origin = t.export_origin(m("top"), "KK");
  EXPECT_TRUE(origin.found);
  EXPECT_EQ(origin.module, m("base"));
  EXPECT_EQ(origin.name.view(), "K");
  EXPECT_TRUE(origin.is_final);
  EXPECT_TRUE(origin.final_statically_known);
  // `base` binds `pkg` through `import pkg.sub`, which names a module and no definition that an
  // origin could point to.
  EXPECT_FALSE(t.export_origin(m("mid"), "pkg").found) << "a dotted module import ends the chain";
  EXPECT_FALSE(t.export_origin(m("reexp"), "q").found);
  EXPECT_FALSE(t.export_origin(m("nowhere"), "q").found);

  // The chain from `reexp` ends in `typing`, which defines the special `cast`; `f` does not match
  // any special name.
  EXPECT_EQ(t.is_special_export(m("reexp"), "cast"), SpecialExport::Cast);
  EXPECT_EQ(t.is_special_export(m("base"), "f"), std::nullopt);

  // `mid` imports `f` without listing it in an `__all__`, which makes the re-export implicit. `K`
  // is defined in `base` itself, so it is no re-export at all.
  EXPECT_TRUE(t.is_implicit_reexport(m("mid"), "f"));
  EXPECT_FALSE(t.is_implicit_reexport(m("top"), "KK")) << "listed in __all__";
  EXPECT_FALSE(t.is_implicit_reexport(m("base"), "K"));
  EXPECT_TRUE(t.export_exists(m("mid"), "KK"));
  EXPECT_FALSE(t.export_exists(m("mid"), "K"));
  // This set also holds the implicit module globals, which no statement in the text binds.
  EXPECT_TRUE(t.get_every_export_untracked(m("mid"))->contains(py::Name("__name__")));
}

TEST(Exports, ChainsRoundStarImportCyclesEndAtTheEarlierBinding) {
  // `b` takes `*` from `a`, then from `c1` and `c2`, which take `*` from `b`: at run time they
  // get `b`'s names as they are then, so a chain that comes back to `b` goes on at what `b`
  // bound before the star import that led into the cycle, from wherever the walk starts.
  TestLookup t;
  t.add("typing", "/p/typing.pyi", "def cast(t, v): ...\n");
  t.add("a", "/p/a.py",
        "from typing import Final, cast\nimport warnings\nK: Final = 1\n"
        "@warnings.deprecated('old')\ndef f(): ...\n");
  t.add("b", "/p/b.py", "class Own: ...\nfrom a import *\nfrom c1 import *\nfrom c2 import *\n");
  t.add("c1", "/p/c1.py", "from b import *\nonly_c1 = 1\n");
  t.add("c2", "/p/c2.py", "from b import *\n");
  // Establishes the situation under test: the last star import wins, so `b` forwards `K` to `c2`,
  // which itself takes it from `b`. Following table entries alone would go round between the two.
  ASSERT_EQ(t.location("b", "K"), "Forwarded(c2)");
  for (const char *start : {"b", "c1", "c2"}) {
    ExportOrigin k = t.export_origin(m(start), "K");
    EXPECT_TRUE(k.found) << start;
    EXPECT_EQ(k.module, m("a")) << start;
    EXPECT_TRUE(k.is_final) << start;
    ExportOrigin own = t.export_origin(m(start), "Own");
    EXPECT_TRUE(own.found) << start;
    EXPECT_EQ(own.module, m("b")) << start;
    EXPECT_EQ(t.is_special_export(m(start), "cast"), SpecialExport::Cast) << start;
    // Stops the test before the next line dereferences an empty optional.
    ASSERT_TRUE(t.get_deprecated(m(start), "f").has_value()) << start;
    EXPECT_EQ(t.get_deprecated(m(start), "f")->message, "old") << start;
  }
  // `c1` binds its own name after its star import (which the table lets win): the walk steps
  // back in `b` to `c1`, and in `c1` to the definition.
  ASSERT_EQ(t.location("c1", "only_c1"), "Forwarded(b)");
  for (const char *start : {"b", "c1", "c2"}) {
    ExportOrigin only = t.export_origin(m(start), "only_c1");
    EXPECT_TRUE(only.found) << start;
    EXPECT_EQ(only.module, m("c1")) << start;
  }
}

TEST(Exports, SubmodulesAPackageImportsItself) {
  TestLookup t;
  // None of the imported modules is added, so the answers have to come from the import statements
  // of `pkg` itself.
  t.add("pkg", "/p/pkg/__init__.py",
        "from pkg.star import *\nimport pkg.dotted.inner\nfrom .named import N\n"
        "from . import relative\nimport other.sub\n");
  t.add("plain", "/p/plain.py", "import plain.sub\n");
  // Each import form that loads a child of the package names it; the child of a child is
  // loaded through the child.
  for (const char *child : {"star", "dotted", "named"})
    EXPECT_TRUE(t.is_submodule_imported_implicitly(m("pkg"), child)) << child;
  EXPECT_FALSE(t.is_submodule_imported_implicitly(m("pkg"), "inner"));
  // `from . import relative` imports from the package itself; the name is an export instead.
  EXPECT_FALSE(t.is_submodule_imported_implicitly(m("pkg"), "relative"));
  EXPECT_TRUE(t.export_exists(m("pkg"), "relative"));
  EXPECT_EQ(t.reexport_source(m("pkg"), "relative"), m("pkg"));
  // The leading dot is resolved against the package, so `.named` becomes `pkg.named`.
  EXPECT_EQ(t.reexport_source(m("pkg"), "N"), m("pkg.named"));
  EXPECT_FALSE(t.is_submodule_imported_implicitly(m("pkg"), "sub")) << "another package's child";
  EXPECT_FALSE(t.is_submodule_imported_implicitly(m("plain"), "sub")) << "not a package";
  EXPECT_FALSE(t.is_submodule_imported_implicitly(m("nowhere"), "sub"));
}

TEST(Exports, EnvironmentWildcard) {
  TestLookup t;
  // The simulated version is 3.11, so the branch for 3.12 is not taken and `new` exists only under
  // another environment, while `old` is bound in this one.
  t.add("a", "/p/a.py", "import sys\nif sys.version_info >= (3, 12):\n    new = 1\nold = 1\n");
  t.add("b", "/p/b.py",
        "from a import *\nimport sys\nif sys.platform == 'win32':\n    from c import *\n");
  t.add("c", "/p/c.py", "w = 1\n");
  // The set of `b` combines two routes: `new` arrives through an active star import of a module
  // with an inactive branch, and `w` through a star import that is itself in an inactive branch,
  // as the platform is Linux.
  auto env = t.get_environment_wildcard(m("b")).value();
  EXPECT_TRUE(env->contains(py::Name("new")));
  EXPECT_TRUE(env->contains(py::Name("w")));
  EXPECT_FALSE(env->contains(py::Name("old")));
  ExportOrigin origin = t.export_origin(m("a"), "new");
  // The name is not found for the current environment, and the second flag tells this apart from a
  // name that exists nowhere.
  EXPECT_FALSE(origin.found);
  EXPECT_TRUE(origin.in_other_environment);
}

TEST(Exports, BuiltinsAndMainGuard) {
  TestLookup t;
  // For `builtins` the wildcard holds two dunder functions besides the single name in its
  // `__all__`.
  t.add("builtins", "/p/builtins.pyi",
        "__all__ = ['int']\nclass int: ...\ndef __build_class__(): ...\ndef __import__(): ...\n");
  EXPECT_EQ(t.wildcard("builtins"),
            (std::vector<std::string>{"int", "__build_class__", "__import__"}));
  // An importer never sees `__name__` equal to `'__main__'`, so the guarded block adds neither its
  // `__all__` nor `b`, and the default rule yields `a`.
  t.add("script", "/p/script.py",
        "a = 1\nif __name__ == '__main__':\n    __all__ = ['b']\n    b = 2\n");
  EXPECT_EQ(t.wildcard("script"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(t.location("script", "b"), "<absent>");
}

TEST(Exports, OddDunderAllForms) {
  TestLookup t;
  t.add("selfref", "/p/selfref.py", "import selfref\n__all__ = ['a', *selfref.__all__]\na = 1\n");
  EXPECT_EQ(t.wildcard("selfref"), (std::vector<std::string>{"a"}))
      << "a module's own __all__ is a cycle";
  // Removing 'zz', which is not in the list, changes nothing and does not make the rest of
  // `__all__` unusable.
  t.add("removed", "/p/removed.py",
        "__all__ = ['a', 'b']\n__all__.remove('a')\n__all__.remove('zz')\na = b = 1\n");
  EXPECT_EQ(t.wildcard("removed"), (std::vector<std::string>{"b"}));
  t.add("other", "/p/other.py", "__all__ = ['o']\no = 1\n");
  // `o` is contributed twice, by the sum and by the later `+=`, but is exported once and keeps its
  // first position.
  t.add("mixed", "/p/mixed.py",
        "import other\n__all__ = other.__all__ + ['m']\n__all__ += [*other.__all__]\nm = 1\n");
  EXPECT_EQ(t.wildcard("mixed"), (std::vector<std::string>{"o", "m"}));
  t.add("missing", "/p/missing.py", "import gone\n__all__ = gone.__all__ + ['x']\nx = 1\n");
  EXPECT_EQ(t.wildcard("missing"), (std::vector<std::string>{"x"}))
      << "an unknown module adds nothing";
  // A list without a single string names nothing, and the module falls back to its public
  // definitions.
  t.add("numbers", "/p/numbers.py", "__all__ = [1, 2]\nq = 1\n");
  EXPECT_EQ(t.wildcard("numbers"), (std::vector<std::string>{"q"}));
  // The repeated entry is exported once, and only the entry that nothing binds is reported as
  // invalid.
  t.add("dupes", "/p/dupes.py", "__all__ = ['a', 'a', '']\na = 1\n");
  EXPECT_EQ(t.wildcard("dupes"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(t.exports_of(m("dupes"))->invalid_dunder_all_entries(t).size(), 1u);
}

TEST(Exports, ConcurrentDemandsAgree) {
  TestLookup seed;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "name" + std::to_string(i) + " = 1\n";
  seed.add("big", "/p/big.py", text);
  // The exports are built here, on one thread, so the threads below compete only for the wildcard
  // result.
  auto exports = seed.exports_of(m("big"));
  std::vector<std::thread> threads;
  // The slots exist before the threads start and each thread writes only its own, so the vector
  // needs no lock; the joins come before the first read.
  std::vector<std::shared_ptr<const NameSet>> seen(4);
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&, i] { seen[i] = exports->wildcard(seed); });
  }
  for (auto &th : threads) th.join();
  // Comparing shared pointers compares addresses: the threads must receive the very same set, not
  // merely equal ones.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(seen[i], seen[0]) << "the first recorded value wins";
  EXPECT_EQ(seen[0]->len(), 200u);
}

} // namespace
} // namespace torvane
