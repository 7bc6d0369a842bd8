// The editor's scope tree: the definitions the walk leaves visible at a position (the names
// completion offers there), read from the finished scopes the walk kept.

#include "lib/binding/testing/test_lookup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace torvane::binding {
namespace {

const char *const kNested = R"(import os
top = 1

def outer(a):
    x = 1
    def inner(b):
        y = 2
        v = 1
        v = 2
        return y
    return x

def sibling():
    z = 3

class C:
    field = 0
    def method(self):
        w = 4
        return w
)";

// The names of the definitions visible where `at` first occurs in the text; a name defined
// more than once in its scope is also offered through that scope's static entry, written
// `NAME (anywhere)`.
std::set<std::string> visible_at(const Bindings &b, std::string_view text, std::string_view at) {
  const ScopeTreeNode *tree = b.scope_tree();
  EXPECT_NE(tree, nullptr);
  if (tree == nullptr) return {};
  const auto position = static_cast<TextSize>(text.find(at));
  std::set<std::string> out;
  tree->visit_available_definitions(b.keys<Key>(), position, [&](Idx<Key> idx) {
    const Key &key = b.idx_to_key(idx);
    if (key.kind() == KeyKind::Definition) {
      out.insert(std::string(text.substr(key.range().start, key.range().length())));
    } else if (key.kind() == KeyKind::Anywhere) {
      out.insert(std::string(b.names().text(key.name())) + " (anywhere)");
    } else if (key.kind() == KeyKind::Import) {
      out.insert(std::string(b.names().text(key.name())));
    }
  });
  return out;
}

TEST(ScopeTree, DefinitionsVisibleAtAPositionComeFromTheScopesAroundIt) {
  testing::TestLookup lookup;
  testing::BindOptions options;
  options.options.keep_scope_tree = true;
  auto b = testing::bind_text(kNested, lookup, options);
  struct Case {
    const char *at;
    std::set<std::string> present;
    std::set<std::string> absent;
  } cases[] = {
      // Inside a nested function: its own names, the enclosing function's and the module's;
      // a name assigned twice through the definition that reaches the end of its scope too.
      {"return y",
       {"y", "b", "inner", "x", "a", "outer", "top", "os", "sibling", "v", "v (anywhere)"},
       {"z", "w"}},
      {"return x", {"x", "a", "inner", "outer", "top"}, {"y", "z"}},
      {"z = 3", {"z", "sibling", "top", "outer"}, {"x", "y", "w"}},
      // A method: its own names, its class's and the module's; not another function's.
      {"return w", {"w", "self", "method", "top", "C"}, {"x", "z"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.at);
    std::set<std::string> seen = visible_at(*b, kNested, c.at);
    for (const std::string &name : c.present) EXPECT_TRUE(seen.count(name)) << name;
    for (const std::string &name : c.absent) EXPECT_FALSE(seen.count(name)) << name;
  }
}

TEST(ScopeTree, OnlyTheEditorKeepsIt) {
  testing::TestLookup lookup;
  EXPECT_EQ(testing::bind_text(kNested, lookup)->scope_tree(), nullptr);
}

} // namespace
} // namespace torvane::binding
