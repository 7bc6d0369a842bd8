// Parts of the walk that run without the builder: the named-tuple defaults read from the
// statement after a call, and a shape hook over the narrow context the builder hands it.

#include "lib/binding/key_tables.h"
#include "lib/binding/named_tuple_defaults.h"
#include "lib/binding/scope_stack.h"
#include "lib/binding/shapes/shape_hooks.h"
#include "lib/error/collector.h"
#include "python_parser/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::binding {
namespace {

Module parts_module(std::string text) {
  return Module::new_(ModuleName::from_str("m"), ModulePath::memory("m.py"),
                      std::make_shared<const std::string>(std::move(text)));
}

// The special export a callee stands for, read off its text as if the module had imported it.
std::optional<SpecialExport> callee_by_name(const py::Expr &e) {
  const auto *n = e.dyn<py::ExprName>();
  if (n == nullptr) return std::nullopt;
  if (n->id.view() == "namedtuple") return SpecialExport::CollectionsNamedTuple;
  if (n->id.view() == "NamedTuple") return SpecialExport::TypingNamedTuple;
  if (n->id.view() == "uses_shape_dsl") return SpecialExport::UsesShapeDsl;
  return std::nullopt;
}

TEST(NamedTupleDefaults, ReadsTheDefaultsTheNextStatementGivesACallsNamedTuple) {
  struct Case {
    const char *source;
    bool read;
    size_t defaults; // when read
  } cases[] = {
      {"P = namedtuple('P', 'x y')\nP.__new__.__defaults__ = (0, 1)\n", true, 2},
      {"P = NamedTuple('P', [('x', int)])\nP.__new__.__defaults__ = None\n", true, 0},
      // Only a tuple or `None` is read.
      {"P = namedtuple('P', 'x y')\nP.__new__.__defaults__ = [0]\n", false, 0},
      // Another name, another attribute chain, another callee, no call.
      {"P = namedtuple('P', 'x y')\nQ.__new__.__defaults__ = (0,)\n", false, 0},
      {"P = namedtuple('P', 'x y')\nP.__init__.__defaults__ = (0,)\n", false, 0},
      {"P = make('P', 'x y')\nP.__new__.__defaults__ = (0,)\n", false, 0},
      {"P = namedtuple\nP.__new__.__defaults__ = (0,)\n", false, 0},
      {"P, Q = namedtuple('P', 'x'), 1\nP.__new__.__defaults__ = (0,)\n", false, 0},
  };
  for (const Case &c : cases) {
    py::Parsed parsed = py::parse_module(c.source);
    ASSERT_FALSE(parsed.has_syntax_errors()) << c.source;
    NamedTupleDefaults defaults;
    EXPECT_EQ(defaults.read(parsed.module.body[0], parsed.module.body[1], callee_by_name), c.read)
        << c.source;
    std::optional<std::vector<ExprRef>> taken = defaults.take();
    ASSERT_EQ(taken.has_value(), c.read) << c.source;
    if (taken) {
      EXPECT_EQ(taken->size(), c.defaults) << c.source;
    }
    // Taken once: nothing is left for the next statement.
    EXPECT_FALSE(defaults.take().has_value()) << c.source;
  }
}

TEST(NamedTupleDefaults, WhatTheWalkedStatementLeftIsCleared) {
  py::Parsed parsed = py::parse_module("P = namedtuple('P', 'x')\nP.__new__.__defaults__ = (0,)\n");
  NamedTupleDefaults defaults;
  ASSERT_TRUE(defaults.read(parsed.module.body[0], parsed.module.body[1], callee_by_name));
  defaults.clear();
  EXPECT_FALSE(defaults.take().has_value());
}

// A shape context over a module's own tables, with no builder behind it: the type walk is not
// expected to be asked for.
struct ShapeFixture {
  explicit ShapeFixture(std::string text)
      : source(std::move(text)), parsed(py::parse_module(source)), table(parts_module(source)),
        keys(table), scopes(false), errors(table.module(), error::ErrorStyle::Delayed),
        state(new_shape_walk_state()), cx{*state,
                                          table.module(),
                                          table.module().name(),
                                          declarations,
                                          bound_comments,
                                          keys,
                                          scopes,
                                          errors,
                                          callee_by_name,
                                          [](py::Expr &, LegacyTParamCollector *, bool, bool,
                                             Usage &,
                                             bool) { ADD_FAILURE() << "no type is walked"; },
                                          [](py::Expr &, Usage &) {
                                            ADD_FAILURE() << "no lambda is walked";
                                          }} {}
  std::string source;
  py::Parsed parsed;
  BindingTable table;
  KeyTables keys;
  ScopeStack scopes;
  error::ErrorCollector errors;
  ShapeWalkStatePtr state;
  ShapeDeclarations declarations;
  SmallMap<TextRange, BoundShapeComment> bound_comments;
  ShapeContext cx;
};

TEST(ShapeHooks, CaptureInitNamesOfTheForwardMethodWithoutTheBuilder) {
  struct Case {
    const char *body;
    std::optional<std::vector<std::string>> names;
    size_t errors;
  } cases[] = {
      {"  @uses_shape_dsl(f, capture_init=['a', 1, 'b'])\n  def forward(self): ...\n",
       std::vector<std::string>{"a", "b"}, 1},
      {"  def other(self): ...\n  @uses_shape_dsl(f, capture_init=['a'])\n  def forward(self): "
       "...\n",
       std::vector<std::string>{"a"}, 0},
      // Another decorator, no keyword, a value that is no list, no decorator at all.
      {"  @wraps(f, capture_init=['a'])\n  def forward(self): ...\n", std::nullopt, 0},
      {"  @uses_shape_dsl(f)\n  def forward(self): ...\n", std::nullopt, 0},
      {"  @uses_shape_dsl(f, capture_init=('a',))\n  def forward(self): ...\n", std::nullopt, 0},
      {"  def forward(self): ...\n", std::nullopt, 0},
  };
  for (const Case &c : cases) {
    ShapeFixture f(std::string("class M:\n") + c.body);
    ASSERT_FALSE(f.parsed.has_syntax_errors()) << c.body;
    auto got = capture_init_names(f.cx, f.parsed.module.body[0].as<py::StmtClassDef>().body.span());
    ASSERT_EQ(got.has_value(), c.names.has_value()) << c.body;
    if (got) {
      std::vector<std::string> texts;
      for (NameId n : *got) texts.emplace_back(f.cx.text(n));
      EXPECT_EQ(texts, *c.names) << c.body;
    }
    std::vector<error::Error> reported = std::move(f.errors).take_errors();
    ASSERT_EQ(reported.size(), c.errors) << c.body;
    for (const error::Error &e : reported) {
      EXPECT_EQ(e.error_kind(), ErrorKind::InvalidArgument) << c.body;
      EXPECT_EQ(f.source.substr(e.range().start, e.range().end - e.range().start), "1") << c.body;
    }
  }
}

} // namespace
} // namespace torvane::binding
