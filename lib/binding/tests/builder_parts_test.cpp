// Parts of the walk that run without the builder: the named-tuple defaults read from the
// statement after a call, a shape hook over the narrow context the builder hands it, the
// flows the branches of a fork start from, the usage marks of reads, and the remembered
// facts of tests.

#include "lib/binding/key_tables.h"
#include "lib/binding/named_tuple_defaults.h"
#include "lib/binding/scope_stack.h"
#include "lib/binding/shapes/shape_hooks.h"
#include "lib/binding/test_facts.h"
#include "lib/error/collector.h"
#include "python_parser/parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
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

// A flow's names in order, with what each holds, and the facts beside the names.
struct FlowContents {
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> names; // name, value, narrow
  std::optional<std::pair<NameId, bool>> last_function_def;
  uint64_t definitions_stamp = 0;
  bool has_terminated = false;
  friend bool operator==(const FlowContents &, const FlowContents &) = default;
};

FlowContents contents_of(const Flow &flow) {
  FlowContents c;
  for (const auto &[name, info] : flow.info) {
    c.names.emplace_back(name.value, info.value ? (*info.value).position() : 0,
                         info.narrow ? (*info.narrow).position() : 0);
  }
  c.last_function_def = flow.last_function_def;
  c.definitions_stamp = flow.definitions_stamp;
  c.has_terminated = flow.has_terminated;
  return c;
}

TEST(ScopeStackForks, EveryBranchStartsFromTheBaseWhateverTheBranchesBeforeItDefined) {
  struct Case {
    uint32_t names;  // defined before the fork
    size_t reserved; // room asked for the base's names ahead (an index past 16)
  } cases[] = {
      {0, 0}, {1, 0}, {11, 0}, {12, 0}, {13, 0}, {16, 0}, {17, 0}, {40, 0}, {3, 40}, {0, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.names << " names, " << c.reserved << " reserved");
    ScopeStack scopes(false);
    ScopeKind kind;
    kind.kind = ScopeKind::Kind::Module;
    scopes.push(Scope::make(std::move(kind), TextRange{0, 1000}, 0));
    Flow &flow = scopes.current().flow;
    if (c.reserved != 0) flow.info.reserve(c.reserved);
    for (uint32_t i = 1; i <= c.names; ++i) {
      (void)scopes.define_in_current_flow(NameId{i}, Idx<Key>::new_(i), FlowStyle::other());
    }
    if (c.names >= 2) scopes.narrow_in_current_flow(NameId{2}, Idx<Key>::new_(500));
    flow.last_function_def = std::pair{NameId{1}, true};
    const FlowContents base = contents_of(flow);
    const bool indexed = flow.info.map().has_index();

    scopes.start_fork(TextRange{10, 20});
    for (uint32_t branch = 0; branch < 3; ++branch) {
      scopes.start_branch();
      const Flow &started = scopes.current().flow;
      EXPECT_EQ(contents_of(started), base) << "branch " << branch;
      EXPECT_EQ(started.info.map().has_index(), indexed) << "branch " << branch;
      for (uint32_t i = 1; i <= c.names; ++i) {
        EXPECT_NE(started.info.get(NameId{i}), nullptr) << "name " << i;
      }
      // Names of its own, and a name of the base again.
      for (uint32_t k = 0; k < 6; ++k) {
        NameId own{1000 + 10 * branch + k};
        (void)scopes.define_in_current_flow(own, Idx<Key>::new_(2000 + k), FlowStyle::other());
        EXPECT_NE(scopes.current().flow.info.get(own), nullptr);
      }
      if (c.names >= 1) {
        (void)scopes.define_in_current_flow(NameId{1}, Idx<Key>::new_(900), FlowStyle::other());
      }
      scopes.current().flow.has_terminated = true;
      scopes.finish_branch();
    }
    EXPECT_EQ(contents_of(scopes.current().forks.back().base), base);
    ASSERT_EQ(scopes.current().forks.back().branches.size(), 3u);
    for (const Flow &b : scopes.current().forks.back().branches) {
      EXPECT_EQ(b.info.len(), c.names + 6);
    }
  }
}

// A read marks the entries the stack holds when it is made, whatever an equal read marked
// before: a scope closed, a name filed again or a loop opened since changes what it marks.
TEST(ScopeStackReads, AReadMarksTheEntriesOfTheStackAsItIsNow) {
  const NameId x{1};
  const TextRange at{0, 1};
  auto module_scope = [] {
    ScopeKind kind;
    kind.kind = ScopeKind::Kind::Module;
    return Scope::make(std::move(kind), TextRange{0, 1000}, 0);
  };
  auto function_scope = [] {
    ScopeKind kind;
    kind.kind = ScopeKind::Kind::Function;
    kind.function = std::make_shared<ScopeFunction>();
    return Scope::make(std::move(kind), TextRange{10, 100}, 0);
  };
  {
    SCOPED_TRACE("a closed scope");
    ScopeStack scopes(false);
    scopes.push(module_scope());
    scopes.register_variable(IdentRef{x, at});
    scopes.push(function_scope());
    scopes.register_variable(IdentRef{x, at});
    scopes.mark_read(x, {});
    EXPECT_TRUE(scopes.current().variables.get(x)->used);
    EXPECT_FALSE(scopes.module().variables.get(x)->used);
    (void)scopes.pop();
    scopes.mark_read(x, {});
    EXPECT_TRUE(scopes.module().variables.get(x)->used);
  }
  {
    SCOPED_TRACE("a name filed after a read of it");
    ScopeStack scopes(false);
    scopes.push(module_scope());
    scopes.push(function_scope());
    scopes.mark_read(x, {});
    scopes.register_variable(IdentRef{x, at});
    EXPECT_FALSE(scopes.current().variables.get(x)->used);
    scopes.mark_read(x, {});
    EXPECT_TRUE(scopes.current().variables.get(x)->used);
  }
  {
    SCOPED_TRACE("a loop opened after a read through its placeholder");
    ScopeStack scopes(false);
    scopes.push(module_scope());
    const Idx<Key> placeholder = Idx<Key>::new_(7);
    scopes.mark_read(x, placeholder);
    Scope &s = scopes.current();
    Loop loop;
    loop.serial = ++s.loop_serial;
    s.loop_placeholders.insert(placeholder, LoopPlaceholder{0, loop.serial, {}});
    s.loops.push_back(std::move(loop));
    scopes.note_loops_changed();
    scopes.mark_read(x, placeholder);
    EXPECT_TRUE(scopes.current().loops.back().names.contains(x));
  }
}

// A read marks the innermost open entry of each usage table that holds its name, and the
// open loops above the variable's scope that its placeholder belongs to, however deep the
// stack (past 32 scopes the stack is walked) and after a scope leaves and comes back.
TEST(ScopeStackReads, AReadMarksTheInnermostEntryOfEachTable) {
  const NameId x{3};
  const TextRange at{0, 1};
  auto scope_of = [](ScopeKind::Kind k) {
    ScopeKind kind;
    kind.kind = k;
    if (k == ScopeKind::Kind::Function) kind.function = std::make_shared<ScopeFunction>();
    return Scope::make(std::move(kind), TextRange{0, 1000}, 0);
  };
  for (size_t depth : {2, 3, 31, 32, 33, 40}) {
    SCOPED_TRACE(::testing::Message() << depth << " scopes");
    ScopeStack scopes(false);
    scopes.push(scope_of(ScopeKind::Kind::Module));
    scopes.register_import_internal(IdentRef{x, at}, false);
    scopes.register_variable(IdentRef{x, at});
    // Scope 1 has `x` as a parameter and a variable; the top scope has a loop whose
    // placeholder the read goes through; the scopes between are empty functions.
    scopes.push(scope_of(ScopeKind::Kind::Function));
    scopes.register_parameter(IdentRef{x, at}, false);
    scopes.register_variable(IdentRef{x, at});
    while (scopes.depth() < depth) scopes.push(scope_of(ScopeKind::Kind::Function));
    const Idx<Key> placeholder = Idx<Key>::new_(9);
    {
      Scope &s = scopes.current();
      Loop loop;
      loop.serial = ++s.loop_serial;
      s.loop_placeholders.insert(placeholder, LoopPlaceholder{0, loop.serial, {}});
      s.loops.push_back(std::move(loop));
      scopes.note_loops_changed();
    }
    scopes.mark_read(x, placeholder);
    EXPECT_TRUE(scopes.module().imports.get(x)->used);
    EXPECT_TRUE(scopes.at(1).kind.parameters()->get(x)->used);
    EXPECT_TRUE(scopes.at(1).variables.get(x)->used);
    EXPECT_FALSE(scopes.module().variables.get(x)->used);
    // Only loops above the scope whose variable the read finds are told.
    EXPECT_EQ(scopes.current().loops.back().names.contains(x), depth > 2);
    // Back to the module: its own entries are the innermost now.
    while (scopes.depth() > 1) scopes.drop();
    scopes.mark_read(x, {});
    EXPECT_TRUE(scopes.module().variables.get(x)->used);
  }
  {
    SCOPED_TRACE("a scope taken off the stack and put back");
    ScopeStack scopes(false);
    scopes.push(scope_of(ScopeKind::Kind::Module));
    scopes.push(scope_of(ScopeKind::Kind::Function));
    scopes.register_parameter(IdentRef{x, at}, false);
    Scope taken = scopes.pop();
    scopes.register_variable(IdentRef{x, at});
    scopes.push(std::move(taken));
    scopes.mark_read(x, {});
    EXPECT_TRUE(scopes.current().kind.parameters()->get(x)->used);
    EXPECT_TRUE(scopes.module().variables.get(x)->used);
  }
}

TEST(TestFacts, AnswerAsTheConfigurationDoesWhateverTheOrderAndTheSharedSlots) {
  // More tests than the table has slots, so that nodes take each other's slots; each asked
  // in both orders, value first and dependence first, several times over.
  std::string source;
  const char *tests[] = {"TYPE_CHECKING",
                         "not TYPE_CHECKING",
                         "sys.version_info >= (3, 8)",
                         "sys.version_info < (3,)",
                         "sys.platform == 'win32'",
                         "sys.platform.startswith('linux')",
                         "os.name == 'nt'",
                         "x is None",
                         "True",
                         "0",
                         "flag and TYPE_CHECKING",
                         "typing.TYPE_CHECKING or x",
                         "f(sys.version_info)",
                         "self.enabled"};
  const size_t kinds = std::size(tests);
  for (size_t i = 0; i < 10 * kinds; ++i) {
    source += "if " + std::string(tests[i % kinds]) + ":\n    pass\n";
  }
  py::Parsed parsed = py::parse_module(source);
  ASSERT_FALSE(parsed.has_syntax_errors());
  SysInfo info;
  TestFacts facts(info);
  std::vector<const py::Expr *> exprs;
  for (const py::Stmt &s : parsed.module.body) exprs.push_back(&s.as<py::StmtIf>().test);
  // The configuration decides `TYPE_CHECKING` and reads it; it cannot decide `x is None`.
  EXPECT_EQ(facts.value(*exprs[0]), Answer(true));
  EXPECT_TRUE(facts.depends(*exprs[0]));
  EXPECT_EQ(facts.value(*exprs[7]), Answer());
  EXPECT_FALSE(facts.depends(*exprs[7]));
  for (int pass = 0; pass < 4; ++pass) {
    for (size_t k = 0; k < exprs.size(); ++k) {
      const size_t i = pass % 2 == 0 ? k : exprs.size() - 1 - k;
      const py::Expr &e = *exprs[i];
      const char *text = tests[i % kinds];
      if ((pass + i) % 2 == 0) {
        EXPECT_EQ(facts.value(e), info.evaluate_bool(e)) << text;
        EXPECT_EQ(facts.depends(e), SysInfo::depends_on_sys_info(e)) << text;
      } else {
        EXPECT_EQ(facts.depends(e), SysInfo::depends_on_sys_info(e)) << text;
        EXPECT_EQ(facts.value(e), info.evaluate_bool(e)) << text;
      }
    }
  }
}

} // namespace
} // namespace torvane::binding
