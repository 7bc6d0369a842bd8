// The syntax rules that depend on where a statement stands, as the binder reports them: which
// scope and loop the walk is in decides them.

#include "lib/binding/bindings.h"
#include "lib/binding/testing/test_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::binding {
namespace {

TEST(SemanticChecks, RulesThatDependOnWhereAStatementStands) {
  struct Case {
    const char *source;
    std::vector<std::string> errors;
  } cases[] = {
      {"break\n", {"`break` outside loop"}},
      {"while x:\n    break\n", {}},
      {"while x:\n    pass\nelse:\n    continue\n", {"`continue` outside loop"}},
      {"def f():\n    continue\n", {"`continue` outside loop"}},
      // A function defined in a loop has no loop of its own.
      {"for x in y:\n    def g():\n        break\n", {"`break` outside loop"}},
      {"for x in y:\n    class C:\n        break\n", {"`break` outside loop"}},
      {"def f():\n    for x in y:\n        continue\n", {}},
      {"nonlocal x\n", {"nonlocal declaration not allowed at module level"}},
      {"def f():\n    x = 1\n    def g():\n        nonlocal x\n", {}},
      {"def f():\n    from os import *\n", {"`from os import *` only allowed at module level"}},
      {"from os import *\n", {}},
      {"def f(a, a):\n    pass\n", {"Duplicate parameter \"a\""}},
      {"break\nbreak\n", {"`break` outside loop", "`break` outside loop"}},
  };
  testing::TestLookup lookup;
  for (const Case &c : cases) {
    auto bindings = testing::bind_text(c.source, lookup);
    std::vector<std::string> got;
    for (const error::Error &e : bindings->binding_errors().errors()) {
      if (e.error_kind() == ErrorKind::InvalidSyntax) got.push_back(e.msg_header());
    }
    EXPECT_EQ(got, c.errors) << c.source;
  }
}

} // namespace
} // namespace torvane::binding
