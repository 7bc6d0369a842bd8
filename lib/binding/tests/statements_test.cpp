// Statement forms whose outcome depends on the module being bound, which the golden fixtures
// (all bound as ordinary modules) cannot show.

#include "lib/binding/bindings.h"
#include "lib/binding/dump.h"
#include "lib/binding/testing/test_lookup.h"

#include <gtest/gtest.h>

namespace torvane::binding {
namespace {

// The dump line of the first key whose display starts with `key`.
std::string dump_line(const Bindings &b, std::string_view key) {
  std::string dump = dump_bindings(b);
  size_t at = dump.find(key);
  if (at == std::string::npos) return "";
  size_t start = dump.rfind('\n', at) + 1;
  return dump.substr(start, dump.find('\n', at) - start);
}

TEST(TypeshedAliases, StubAliasesAreImportsOfTheRealClass) {
  struct Case {
    const char *module;
    const char *source;
    const char *expect; // a substring of the name's definition line
  } cases[] = {
      {"typing", "List = _Alias()\n", "= Import(builtins, list,"},
      {"typing", "DefaultDict = _Alias()\n", "= Import(collections, defaultdict,"},
      {"typing_extensions", "Deque = _Alias()\n", "= Import(collections, deque,"},
      // Any other module, another name, or a call with arguments is an ordinary assignment.
      {"main", "List = _Alias()\n", "= NameAssign"},
      {"typing", "Tuple = _Alias()\n", "= NameAssign"},
      {"typing", "List = _Alias(1)\n", "= NameAssign"},
  };
  static const testing::TestLookup lookup;
  for (const Case &c : cases) {
    testing::BindOptions o;
    o.module_name = c.module;
    o.path = std::string(c.module) + ".pyi";
    auto b = testing::bind_text(c.source, lookup, o);
    EXPECT_EQ(keys_lacking_bindings(*b), std::vector<std::string>{});
    EXPECT_NE(dump_line(*b, "Key::Definition(").find(c.expect), std::string::npos)
        << c.module << ": " << c.source << dump_bindings(*b);
  }
}

} // namespace
} // namespace torvane::binding
