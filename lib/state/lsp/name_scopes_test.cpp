// Python's scoping rules as `NameScopes` reads them from a syntax tree: for each case, the
// occurrences of one name in source order and whose variable each is, as letters (two
// occurrences with the same letter share an owner; `-` is a name no scope binds, a builtin).

#include "lib/state/lsp/internal/name_scopes.h"

#include "python_model/ast.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace torvane::ide::internal {
namespace {

struct Case {
  const char *what;
  const char *source;
  const char *name;
  const char *owners;
};

std::string owners_of(const NameScopes &scopes) {
  std::map<uint32_t, char> letters;
  std::string out;
  for (const NameScopes::Occurrence &o : scopes.occurrences()) {
    const uint32_t owner = scopes.owner(o);
    if (owner == NameScopes::kNoScope) {
      out += '-';
      continue;
    }
    auto [it, added] = letters.try_emplace(owner, static_cast<char>('A' + letters.size()));
    out += it->second;
  }
  return out;
}

TEST(NameScopes, OwnersFollowTheLanguageRules) {
  const Case cases[] = {
      {"a function's bindings are one variable, whatever the flow", R"(
def f(c):
    x = 1
    if c:
        x = 2
    return x
)",
       "x", "AAA"},
      {"a read before any binding in the function is still the function's", R"(
x = 0
def f():
    print(x)
    x = 1
)",
       "x", "ABB"},
      {"a nested function reads the enclosing function's variable", R"(
def f():
    x = 1
    def g():
        return x
    return g
)",
       "x", "AA"},
      {"methods do not see the class body", R"(
x = 0
class C:
    x = 1
    y = x
    def m(self):
        return x
)",
       "x", "ABBA"},
      {"global and nonlocal hand the name on", R"(
x = 0
def f():
    global x
    x = 1
    def g():
        x = 2
        def h():
            nonlocal x
            x = 3
        return h
)",
       "x", "AAABBB"},
      {"a comprehension binds its target; its first iterable is read outside", R"(
def f(x):
    return [x for x in x]
)",
       "x", "ABBA"},
      {"an assignment expression in a comprehension binds in the function", R"(
def f(items):
    if any((x := i) for i in items):
        return x
)",
       "x", "AA"},
      {"a lambda's parameter is the lambda's", R"(
x = 1
key = lambda x: x
print(x)
)",
       "x", "ABBA"},
      {"a builtin is no scope's", R"(
def f():
    return len([])
)",
       "len", "-"},
      {"type parameters live in their own scope", R"(
T = int
def first[T](xs: list[T]) -> T:
    return xs[0]
print(T)
)",
       "T", "ABBBA"},
      {"imports, except and match names bind where they stand", R"(
import os.path
def f(v):
    import os
    try:
        pass
    except OSError as os:
        pass
    match v:
        case [*os]:
            pass
    return os
)",
       "os", "ABBBB"},
      {"a class's bases are read outside it, and its body reads what it does not bind", R"(
def deco(c):
    return c
class deco(deco):
    @deco
    def m(self):
        pass
    deco = 1
    @deco
    def n(self):
        pass
)",
       "deco", "AAABBB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    py::Parsed parsed = Ast::parse(c.source, py::SourceType::Python);
    const NameScopes scopes(parsed.module, {c.name});
    EXPECT_EQ(owners_of(scopes), c.owners);
  }
}

TEST(NameScopes, RenamedOccurrencesResolveAgain) {
  // Renaming the function's `x` to `y` makes the nested read of the module's `y` the
  // function's: an owner that changes.
  py::Parsed parsed = Ast::parse(R"(
y = 0
def f():
    x = 1
    def g():
        return x + y
)",
                                 py::SourceType::Python);
  const NameScopes before(parsed.module, {"x", "y"});
  std::vector<py::TextRange> xs;
  for (const NameScopes::Occurrence &o : before.occurrences()) {
    if (o.name == 0) xs.push_back(o.range);
  }
  const NameScopes after = before.renamed(0, 1, xs);
  ASSERT_EQ(before.occurrences().size(), 4u);
  // y (module), x, x, y (read in g).
  EXPECT_EQ(before.owner(size_t{3}), before.owner(size_t{0}));
  EXPECT_NE(after.owner(size_t{3}), before.owner(size_t{3}));
  EXPECT_EQ(after.owner(size_t{3}), after.owner(size_t{1}));
}

} // namespace
} // namespace torvane::ide::internal
