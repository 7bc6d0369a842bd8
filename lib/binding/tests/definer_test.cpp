// Defining and reading names in the open scopes: what a definition puts in the flow and in the
// module's records, what a read finds (flow, builtins, nothing), the redefinition checks and
// the did-you-mean search, and the static pre-scan of a scope's names.

#include "lib/binding/definer.h"
#include "lib/binding/testing/test_lookup.h"
#include "python_parser/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::binding {
namespace {

Module definer_module(std::string text) {
  return Module::new_(ModuleName::from_str("m"), ModulePath::memory("m.py"),
                      std::make_shared<const std::string>(std::move(text)));
}

// A module scope whose static names are `statics`, each at its own range, with a `Definer`
// over it; nothing is defined in the flow yet. Without `push_module` the stack stays empty, for
// a test that pre-scans the module scope itself.
struct DefinerFixture {
  explicit DefinerFixture(std::vector<std::string_view> statics, bool push_module = true) {
    if (!push_module) return;
    ScopeKind kind;
    kind.kind = ScopeKind::Kind::Module;
    Scope scope = Scope::make(std::move(kind), TextRange{0, 100}, 0);
    uint32_t at = 0;
    for (std::string_view s : statics) {
      TextRange r{at, at + 1};
      scope.stat.upsert(table.names().intern(s), r, StaticStyle::single_def({}), r, false);
      at += 2;
    }
    scopes.push(std::move(scope));
  }
  NameId name(std::string_view s) { return table.names().intern(s); }
  // A definition of `s` at `start`, bound to `binding`.
  OptIdx<KeyAnnotation> define(std::string_view s, uint32_t start,
                               Binding binding = Binding::none()) {
    return definer.bind_definition(IdentRef{name(s), TextRange{start, start + 1}}, binding,
                                   FlowStyle::other());
  }
  std::vector<std::string> take_messages() {
    std::vector<std::string> out;
    for (const error::Error &e : errors.take_errors()) out.push_back(e.msg_header());
    return out;
  }

  Module module = definer_module(std::string(100, ' '));
  BindingTable table{module};
  KeyTables keys{table};
  ScopeStack scopes{false};
  error::ErrorCollector errors{module, error::ErrorStyle::Delayed};
  BindingsOptions options;
  testing::TestLookup lookup;
  LookupAnswers answers{lookup, module.name()};
  FunctionGlobals globals{table.names(), module.name(), false, SysInfo{}};
  SmallMap<Idx<Key>, KeyClassField> class_fields;
  SmallMap<Idx<Key>, TextRange> unreachable;
  SmallSet<NameId> nested_globals;
  Definer definer{scopes,
                  keys,
                  errors,
                  options,
                  lookup,
                  answers,
                  globals,
                  DefinitionRecords{class_fields, unreachable, nested_globals},
                  DefinerModule{module.name(), false}};
};

TEST(Definer, AReadFindsTheFlowsDefinitionElseTheBuiltinsElseNothing) {
  DefinerFixture f({"x", "y"});
  // In the static names but not yet in the flow: found, not initialized.
  NameLookupResult early = f.definer.lookup_name(f.name("y"), 2);
  EXPECT_TRUE(early.found);
  EXPECT_FALSE(early.initialized.is_yes());
  f.define("x", 0);
  Idx<Key> x_def = f.keys.key_idx(Key::definition(TextRange{0, 1}));

  NameLookupResult x = f.definer.lookup_name(f.name("x"), 0);
  ASSERT_TRUE(x.found);
  EXPECT_EQ(x.idx, x_def);
  EXPECT_TRUE(x.initialized.is_yes());

  // A builtin is read as an import from `builtins`, bound on the first read.
  NameLookupResult len = f.definer.lookup_name(f.name("len"), 0);
  ASSERT_TRUE(len.found);
  EXPECT_TRUE(len.in_module_scope);
  const Binding *b = f.keys.binding_at(len.idx);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->kind(), BindingKind::Import);
  EXPECT_EQ(b->payload<ImportBindingData>().module.as_str(), "builtins");
  EXPECT_EQ(f.definer.builtin_module_for_name(f.name("len"))->as_str(), "builtins");
  // The second read finds the same key.
  EXPECT_EQ(f.definer.lookup_name(f.name("len"), 0).idx, len.idx);

  EXPECT_FALSE(f.definer.lookup_name(f.name("no_such_name"), 0).found);
  EXPECT_FALSE(f.definer.builtin_module_for_name(f.name("no_such_name")));
  EXPECT_TRUE(f.take_messages().empty());
}

// A read goes through the latest narrowing of a name, up to a bound: after 100 narrowings in a
// row it reads the definition itself, so that no read chains through more. A name that is only
// narrowed reads its narrowing, with no value and as set.
TEST(Definer, AReadChainsThroughAtMostNinetyNineNarrowings) {
  DefinerFixture f({"x"});
  f.define("x", 0);
  Idx<Key> x_def = f.keys.key_idx(Key::definition(TextRange{0, 1}));
  Idx<Key> last = x_def;
  for (uint32_t i = 0; i < 100; ++i) {
    NameReadInfo before = f.definer.look_up_name_for_read(f.name("x"), 0);
    ASSERT_EQ(before.kind, NameReadInfo::Kind::Flow);
    EXPECT_EQ(before.idx, last) << "after " << i << " narrowings";
    EXPECT_EQ(before.value_idx, OptIdx<Key>(x_def));
    last = f.keys.key_idx(Key::definition(TextRange{10 + i, 11 + i}));
    f.scopes.narrow_in_current_flow(f.name("x"), last);
  }
  EXPECT_EQ(f.definer.look_up_name_for_read(f.name("x"), 0).idx, x_def);
  // A new definition starts the count again.
  f.define("x", 2);
  Idx<Key> redefined = f.keys.key_idx(Key::definition(TextRange{2, 3}));
  f.scopes.narrow_in_current_flow(f.name("x"), last);
  EXPECT_EQ(f.definer.look_up_name_for_read(f.name("x"), 0).idx, last);
  EXPECT_EQ(f.definer.look_up_name_for_read(f.name("x"), 0).value_idx, OptIdx<Key>(redefined));

  Idx<Key> only = f.keys.key_idx(Key::definition(TextRange{5, 6}));
  f.scopes.narrow_in_current_flow(f.name("narrowed"), only);
  NameReadInfo n = f.definer.look_up_name_for_read(f.name("narrowed"), 0);
  ASSERT_EQ(n.kind, NameReadInfo::Kind::Flow);
  EXPECT_EQ(n.idx, only);
  EXPECT_FALSE(n.value_idx);
  EXPECT_TRUE(n.initialized.is_yes());
}

// A read finds a name however its scope came to hold it: static names filed after the scope was
// pushed, definitions and narrows in its flow, a definition made from an inner scope, a scope
// pushed back whole or pushed with its tables filled, near the bottom of the stack or deep in
// it. A scope popped takes its names along: the next scope at its depth does not hold them.
TEST(Definer, AReadSeesEveryWayAScopeComesToHoldAName) {
  DefinerFixture f({"m"});
  auto push_function = [&]() {
    ScopeKind kind;
    kind.kind = ScopeKind::Kind::Function;
    kind.function = std::make_shared<ScopeFunction>();
    f.scopes.push_new(std::move(kind), TextRange{0, 100}, 0);
  };
  auto key = [&](uint32_t at) { return f.keys.key_idx(Key::definition(TextRange{at, at + 1})); };
  auto read = [&](std::string_view s) -> std::optional<NameReadInfo> {
    NameReadInfo r = f.scopes.look_up_name_for_read(f.name(s), 0, false);
    if (r.kind == NameReadInfo::Kind::NotFound) return std::nullopt;
    return r;
  };
  auto static_name = [&](Scope &scope, std::string_view s, uint32_t at) {
    TextRange r{at, at + 1};
    scope.stat.upsert(f.name(s), r, StaticStyle::single_def({}), r, false);
  };
  // Reads before and after each way of filing, at a shallow depth and at a deep one.
  for (size_t depth : {3, 40}) {
    SCOPED_TRACE(depth);
    while (f.scopes.depth() < depth) push_function();
    EXPECT_FALSE(read("s").has_value());
    static_name(f.scopes.current(), "s", 50);
    ASSERT_TRUE(read("s").has_value());
    EXPECT_EQ(read("s")->kind, NameReadInfo::Kind::Anywhere);
    // A second static name of a scope the reads reached already.
    static_name(f.scopes.current(), "s2", 52);
    ASSERT_TRUE(read("s2").has_value());

    EXPECT_FALSE(read("d").has_value());
    f.scopes.define_in_current_flow(f.name("d"), key(54), FlowStyle::other());
    ASSERT_TRUE(read("d").has_value());
    EXPECT_EQ(read("d")->idx, key(54));

    EXPECT_FALSE(read("n").has_value());
    f.scopes.narrow_in_current_flow(f.name("n"), key(56));
    ASSERT_TRUE(read("n").has_value());
    EXPECT_EQ(read("n")->idx, key(56));

    // Defined in the scope below from the current one, then read from the one below.
    f.definer.bind_name_in_enclosing_non_comprehension_scope(f.name("e"), key(58));
    Scope top = f.scopes.pop();
    ASSERT_TRUE(read("e").has_value());
    EXPECT_EQ(read("e")->idx, key(58));
    // Pushed back whole, with its static names and its flow.
    f.scopes.push(std::move(top));
    EXPECT_EQ(read("d")->idx, key(54));
    EXPECT_EQ(read("s")->kind, NameReadInfo::Kind::Anywhere);

    // The next scope at the same depth holds none of these; the module's name is still seen.
    f.scopes.drop();
    push_function();
    for (std::string_view gone : {"s", "s2", "d", "n"}) {
      SCOPED_TRACE(gone);
      EXPECT_FALSE(read(gone).has_value());
    }
    ASSERT_TRUE(read("m").has_value());
    EXPECT_EQ(read("m")->kind, NameReadInfo::Kind::Anywhere);
  }
  // A scope pushed with a filled flow and static table.
  ScopeKind kind;
  kind.kind = ScopeKind::Kind::Function;
  kind.function = std::make_shared<ScopeFunction>();
  Scope filled = Scope::make(std::move(kind), TextRange{0, 100}, 0);
  static_name(filled, "p", 60);
  filled.flow.define_value(f.name("p"), key(60), FlowStyle::other(), false);
  filled.flow.define_value(f.name("q"), key(62), FlowStyle::other(), false);
  f.scopes.push(std::move(filled));
  ASSERT_TRUE(read("p").has_value());
  EXPECT_EQ(read("p")->idx, key(60));
  ASSERT_TRUE(read("q").has_value());
  EXPECT_EQ(read("q")->idx, key(62));
}

// Over the open scopes, the style of a name comes from the first value found, passing over an
// inner entry that only narrows it; the binding of a name is decided by the first entry found,
// which has none when it only narrows.
TEST(Definer, AnInnerNarrowingHidesTheBindingButNotTheStyle) {
  DefinerFixture f({"x"});
  f.define("x", 0);
  ScopeKind inner;
  inner.kind = ScopeKind::Kind::Comprehension;
  f.scopes.push(Scope::make(std::move(inner), TextRange{20, 40}, 0));
  ASSERT_TRUE(f.scopes.binding_idx_for_name(f.name("x")).has_value());
  f.scopes.narrow_in_current_flow(f.name("x"), f.keys.key_idx(Key::definition(TextRange{30, 31})));
  EXPECT_FALSE(f.scopes.binding_idx_for_name(f.name("x")).has_value());
  std::optional<FlowStyle> style = f.scopes.flow_style_for_name(f.name("x"));
  ASSERT_TRUE(style.has_value());
  EXPECT_EQ(style->kind, FlowStyle::Kind::Other);
}

// Definitions made while a branch some platform never runs is walked are recorded with the
// branch's range; the state is the definer's own.
TEST(Definer, DefinitionsInAnUnreachableBranchAreRecordedWithItsRange) {
  DefinerFixture f({"a", "b", "c"});
  f.define("a", 0);
  EXPECT_FALSE(f.definer.unreachable_branch());
  f.definer.set_unreachable_branch(TextRange{10, 40});
  f.define("b", 2);
  f.definer.set_unreachable_branch(std::nullopt);
  f.define("c", 4);
  ASSERT_EQ(f.unreachable.len(), 1u);
  Idx<Key> b_def = f.keys.key_idx(Key::definition(TextRange{2, 3}));
  ASSERT_NE(f.unreachable.get(b_def), nullptr);
  EXPECT_EQ(*f.unreachable.get(b_def), (TextRange{10, 40}));
  EXPECT_TRUE(f.class_fields.empty());
}

TEST(Definer, AllCapsNamesAreFinalOnlyWhenTheOptionSaysSo) {
  struct Case {
    const char *name;
    bool option;
    int definitions;
    size_t errors;
  } cases[] = {
      {"MAX", true, 1, 0},  {"MAX", true, 2, 1},   {"MAX", true, 3, 2},
      {"MAX", false, 2, 0}, {"lower", true, 2, 0}, {"_MAX_2", true, 2, 1},
  };
  for (const Case &c : cases) {
    DefinerFixture f({c.name});
    f.options.treat_all_caps_as_final = c.option;
    for (int i = 0; i < c.definitions; ++i) {
      // A promised key: its binding comes later, so every kind is checked.
      Idx<Key> idx = f.keys.idx_for_promise(
          Key::definition(TextRange{uint32_t(10 + 2 * i), uint32_t(11 + 2 * i)}));
      f.definer.bind_name(f.name(c.name), idx, FlowStyle::other());
    }
    std::vector<std::string> got = f.take_messages();
    EXPECT_EQ(got.size(), c.errors) << c.name << " " << c.definitions;
    for (const std::string &m : got) {
      EXPECT_EQ(m, std::string("Cannot assign to variable `") + c.name +
                       "` because it is marked final due to `treat-all-caps-as-final`");
    }
  }
}

TEST(Definer, DidYouMeanOffersVisibleNamesAndBuiltins) {
  DefinerFixture f({"counter", "hidden"});
  f.define("counter", 0);
  struct Case {
    const char *name;
    const char *suggestion; // null: none
  } cases[] = {
      {"countr", "counter"},
      {"lenn", "len"},
      // Not yet defined in the flow: not offered.
      {"hiden", nullptr},
      {"qqqqqqqqqq", nullptr},
  };
  for (const Case &c : cases) {
    std::optional<NameId> got = f.definer.suggest_similar_name(f.name(c.name));
    if (c.suggestion == nullptr) {
      EXPECT_FALSE(got) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(f.table.names().text(*got), c.suggestion) << c.name;
    }
  }
}

// Without the free names, a pre-scan files the same static names (in the same order, with the
// same styles), finals and shadowed builtins, and interns no name that the body only reads.
TEST(Definer, APreScanWithoutFreeNamesFilesTheSameDefinitions) {
  const char *sources[] = {
      "import os.path\nfrom typing import Final\nx = 1\nx = 2\ny: int = 3\nlen = 4\n"
      "del z\nLIMIT: Final = 'abc'\nprint(unknown)\n",
      "class C(Base):\n    a = field(default=other)\n    def m(self): return self.a\n"
      "c = make(C)\n",
      "if (n := read()) > 0:\n    total = n\nelse:\n    global g\n",
  };
  for (const char *source : sources) {
    py::Parsed parsed = py::parse_module(source);
    ASSERT_FALSE(parsed.has_syntax_errors()) << source;
    DefinerFixture with({}, false);
    DefinerFixture without({}, false);
    Scope a = Scope::make(ScopeKind(), TextRange{0, 100}, 0);
    Scope b = Scope::make(ScopeKind(), TextRange{0, 100}, 0);
    with.definer.init_current_static(a, parsed.module.body.span(), true, false, false, true);
    without.definer.init_current_static(b, parsed.module.body.span(), true, false, false, false);
    EXPECT_FALSE(a.free_names.is_empty()) << source;
    EXPECT_TRUE(b.free_names.is_empty()) << source;
    ASSERT_EQ(a.stat.len(), b.stat.len()) << source;
    for (size_t i = 0; i < a.stat.len(); ++i) {
      NameId na = a.stat.map().key_at(i);
      NameId nb = b.stat.map().key_at(i);
      EXPECT_EQ(with.table.names().text(na), without.table.names().text(nb)) << source;
      const StaticInfo &sa = a.stat.map().value_at_index(i);
      const StaticInfo &sb = b.stat.map().value_at_index(i);
      EXPECT_EQ(sa.style.kind, sb.style.kind) << source;
      EXPECT_EQ(sa.range, sb.range) << source;
      EXPECT_EQ(sa.last_range, sb.last_range) << source;
      EXPECT_EQ(sa.style.annotation.has_value(), sb.style.annotation.has_value()) << source;
    }
    EXPECT_EQ(a.final_names.len(), b.final_names.len()) << source;
    EXPECT_EQ(a.builtin_shadows.len(), b.builtin_shadows.len()) << source;
    EXPECT_EQ(a.none_pair_floor, b.none_pair_floor) << source;
    // A name the body only reads is filed only when the free names are asked for.
    for (NameId n : a.free_names) {
      std::string_view text = with.table.names().text(n);
      EXPECT_FALSE(without.table.names().find(text).has_value()) << source << ": " << text;
    }
  }
}

// The pre-scan of a module's body: how each name is defined, what the module reads without
// defining, its finals and the builtins it shadows.
TEST(Definer, ThePreScanTellsHowEachNameOfAModuleIsDefined) {
  DefinerFixture f({}, false);
  py::Parsed parsed = py::parse_module("import os.path\n"
                                       "from typing import Final\n"
                                       "x = 1\n"
                                       "x = 2\n"
                                       "y: int = 3\n"
                                       "len = 4\n"
                                       "del z\n"
                                       "LIMIT: Final = 'abc'\n"
                                       "print(unknown)\n");
  ASSERT_FALSE(parsed.has_syntax_errors());
  ScopeKind module_kind;
  Scope module = Scope::make(module_kind, TextRange{0, 100}, 0);
  f.definer.init_current_static(module, parsed.module.body.span(), true, false);
  using SK = StaticStyle::Kind;
  struct Case {
    const char *name;
    SK kind;
    bool annotated;
  } cases[] = {
      {"os", SK::Import, false},      {"Final", SK::SingleDef, false},
      {"x", SK::Anywhere, false},     {"y", SK::SingleDef, true},
      {"len", SK::SingleDef, false},  {"z", SK::Delete, false},
      {"LIMIT", SK::SingleDef, true}, {"__name__", SK::ImplicitGlobal, false},
  };
  for (const Case &c : cases) {
    const StaticInfo *st = module.stat.get(f.name(c.name));
    ASSERT_NE(st, nullptr) << c.name;
    EXPECT_EQ(st->style.kind, c.kind) << c.name;
    EXPECT_EQ(st->style.annotation.has_value(), c.annotated) << c.name;
  }
  EXPECT_EQ(module.stat.get(f.name("unknown")), nullptr);
  EXPECT_TRUE(module.free_names.contains(f.name("unknown")));
  EXPECT_TRUE(module.free_names.contains(f.name("print")));
  EXPECT_FALSE(module.free_names.contains(f.name("x")));
  EXPECT_TRUE(module.final_names.contains(f.name("LIMIT")));
  EXPECT_FALSE(module.final_names.contains(f.name("x")));
  // `len` shadows the builtin; `x` shadows nothing.
  ASSERT_NE(module.builtin_shadows.get(f.name("len")), nullptr);
  EXPECT_EQ(module.builtin_shadows.get(f.name("len"))->as_str(), "builtins");
  EXPECT_EQ(module.builtin_shadows.get(f.name("x")), nullptr);
}

// In a body, a `global` or `nonlocal` declaration finds what it captures in the scopes below.
TEST(Definer, ThePreScanFindsWhatADeclarationCaptures) {
  DefinerFixture f({}, false);
  py::Parsed parsed = py::parse_module("g = 1\n"
                                       "def f():\n"
                                       "    global g\n"
                                       "    global h\n"
                                       "    global len\n"
                                       "    nonlocal g2\n"
                                       "g2 = 2\n");
  ASSERT_FALSE(parsed.has_syntax_errors());
  ScopeKind module_kind;
  Scope module = Scope::make(module_kind, TextRange{0, 100}, 0);
  f.definer.init_current_static(module, parsed.module.body.span(), true, false);
  f.scopes.push(std::move(module));
  const auto *def = parsed.module.body[1].dyn<py::StmtFunctionDef>();
  ASSERT_NE(def, nullptr);
  ScopeKind kind;
  kind.kind = ScopeKind::Kind::Function;
  Scope body = Scope::make(std::move(kind), def->range, 0);
  f.definer.init_current_static(body, def->body.span(), false, true);

  struct Case {
    const char *name;
    MutableCaptureKind kind;
    bool captured;
    bool found_global;
    StaticStyle::Kind captured_kind;
  } cases[] = {
      {"g", MutableCaptureKind::Global, true, false, StaticStyle::Kind::SingleDef},
      {"h", MutableCaptureKind::Global, false, false, StaticStyle::Kind::SingleDef},
      {"len", MutableCaptureKind::Global, true, false, StaticStyle::Kind::ImplicitBuiltin},
      // A `nonlocal` that reaches the module finds a global, which it may not capture.
      {"g2", MutableCaptureKind::Nonlocal, false, true, StaticStyle::Kind::SingleDef},
  };
  for (const Case &c : cases) {
    const StaticInfo *st = body.stat.get(f.name(c.name));
    ASSERT_NE(st, nullptr) << c.name;
    ASSERT_EQ(st->style.kind, StaticStyle::Kind::MutableCapture) << c.name;
    const MutableCapture *cap = st->style.capture;
    EXPECT_EQ(cap->kind, c.kind) << c.name;
    EXPECT_EQ(cap->captured != nullptr, c.captured) << c.name;
    EXPECT_EQ(cap->found_global, c.found_global) << c.name;
    if (cap->captured != nullptr) {
      EXPECT_EQ(cap->captured->style.kind, c.captured_kind) << c.name;
    }
  }
}

// The checks as a module's walk meets them.
TEST(Definer, RedefinitionAndDeclarationMessages) {
  struct Case {
    const char *source;
    std::vector<std::string> errors;
  } cases[] = {
      {"from typing import TypeAlias\nX: TypeAlias = int\nX = 1\n",
       {"Cannot redefine existing type alias `X`"}},
      {"X = 1\ntype X = int\n", {"Cannot redefine existing name `X` as a type alias"}},
      {"x = 1\nx = 2\n", {}},
      {"def f():\n    global y\n", {"Could not find name `y`"}},
      {"y = 1\ndef f():\n    global y\n    y = 2\n", {}},
      {"def f():\n    x = 1\n    nonlocal x\n",
       {"`x` was assigned in the current scope before the nonlocal declaration"}},
      {"x = 1\ndef f():\n    x = 2\n    global x\n",
       {"`x` was assigned in the current scope before the global declaration"}},
      {"x = 1\ndef f():\n    nonlocal x\n", {"Found `x`, but it is coming from the global scope"}},
  };
  testing::TestLookup lookup;
  for (const Case &c : cases) {
    auto bindings = testing::bind_text(c.source, lookup);
    std::vector<std::string> got;
    for (const error::Error &e : bindings->binding_errors().errors()) {
      if (e.error_kind() == ErrorKind::Redefinition || e.error_kind() == ErrorKind::UnknownName ||
          e.error_kind() == ErrorKind::BadAssignment)
        got.push_back(e.msg_header());
    }
    EXPECT_EQ(got, c.errors) << c.source;
  }
}

} // namespace
} // namespace torvane::binding
