// Behaviours of function and class definitions that the golden dumps do not spell out: the
// diagnostics of bodies and bases, the choice of how a body is handled, the formula of a
// function's implicit return, overload chains and class numbering.

#include "lib/binding/bindings.h"
#include "lib/binding/dump.h"
#include "lib/binding/testing/test_lookup.h"

#include <gtest/gtest.h>

namespace torvane::binding {
namespace {

std::shared_ptr<const Bindings> bind(std::string text, BindingsOptions options = {}) {
  static const testing::TestLookup lookup;
  testing::BindOptions o;
  o.options = options;
  auto b = testing::bind_text(std::move(text), lookup, o);
  EXPECT_EQ(keys_lacking_bindings(*b), std::vector<std::string>{});
  return b;
}

// "kind: message" of every binding error, in order.
std::vector<std::string> errors(const Bindings &b) {
  std::vector<std::string> out;
  for (const auto &e : b.binding_errors().errors()) {
    out.push_back(fmt::format("{}: {}", to_name(e.error_kind()), e.msg_header()));
  }
  return out;
}

// The range of `name` where it is first followed by `after` in `text`.
TextRange range_of(std::string_view text, std::string_view name, std::string_view after = "") {
  size_t at = text.find(std::string(name) + std::string(after));
  return TextRange{static_cast<TextSize>(at), static_cast<TextSize>(at + name.size())};
}

TEST(FunctionDefinitions, BodyDiagnostics) {
  struct Case {
    const char *source;
    std::vector<std::string> errors;
  } cases[] = {
      {"from typing import overload\n@overload\ndef f(x: int) -> int:\n    y = x\n    return y\n",
       {"useless-overload-body: `@overload` bodies should not contain executable logic"}},
      {"from typing import overload\n@overload\ndef f(x: int) -> int:\n    '''doc'''\n    ...\n",
       {}},
      {"from typing import overload\n@overload\ndef f(x: int) -> int:\n    raise "
       "NotImplementedError()\n",
       {}},
      {"def f(self, unused: int) -> int:\n    return 1\n",
       {"unused-parameter: Parameter `unused` is unused"}},
      {"def f(self, unused: int) -> int:\n    ...\n", {}},
      {"def f() -> None:\n    _tmp = 1\n    _ = 2\n    __tracebackhide__ = 3\n", {}},
      {"def f() -> None:\n    __tmp = 1\n    _tmp_ = 2\n    tmp = 3\n",
       {"unused-variable: Variable `__tmp` is unused",
        "unused-variable: Variable `_tmp_` is unused",
        "unused-variable: Variable `tmp` is unused"}},
      // Unannotated: the body is walked but nothing unused is reported.
      {"def f(a):\n    b = 1\n", {}},
      {"super().f()\n",
       {"invalid-super-call: `super` call with no arguments is valid only inside a method"}},
  };
  for (const Case &c : cases) {
    auto b = bind(c.source);
    EXPECT_EQ(errors(*b), c.errors) << c.source;
  }
}

TEST(FunctionDefinitions, UncheckedBodiesAreNotWalked) {
  std::string text = "def f(a):\n    return missing_name\n";
  BindingsOptions walk;
  EXPECT_EQ(errors(*bind(text, walk)),
            std::vector<std::string>{"unknown-name: Could not find name `missing_name`"});
  BindingsOptions skip;
  skip.check_unannotated_bodies = false;
  auto b = bind(text, skip);
  EXPECT_TRUE(errors(*b).empty());
  // The parameter is still bound; the return type is Any.
  EXPECT_NO_FATAL_FAILURE((void)b->key_to_idx(Key::definition(range_of(text, "a", ")"))));
  Idx<Key> ret = b->key_to_idx(Key::range_key(KeyKind::ReturnType, range_of(text, "f", "(")));
  EXPECT_EQ(b->get(ret).kind(), BindingKind::Any);
}

TEST(FunctionDefinitions, ImplicitReturnFormula) {
  // The number of paths of the last-statement formula, or -1 when there is none.
  struct Case {
    const char *body;
    int paths;
  } cases[] = {
      {"    pass\n", -1},
      {"    x = 1\n", -1},
      {"    return 1\n", 1},
      {"    raise ValueError\n", 1},
      {"    while True:\n        pass\n", 1},
      {"    while True:\n        if g():\n            break\n", -1},
      {"    while True:\n        for x in g():\n            break\n", 1},
      {"    if g():\n        raise ValueError\n", 1},
      {"    if g():\n        h()\n    else:\n        g()\n", 1},
      {"    try:\n        return 1\n    finally:\n        g()\n", 2},
      {"    assert False\n", 1},
      {"    assert g()\n", -1},
      {"    with g():\n        h()\n", 1},
  };
  for (const Case &c : cases) {
    std::string text =
        std::string("def g(): pass\ndef h(): pass\ndef target() -> None:\n") + c.body;
    auto b = bind(text);
    Idx<Key> k =
        b->key_to_idx(Key::range_key(KeyKind::ReturnImplicit, range_of(text, "target", "(")));
    const auto &ri = b->get(k).payload<ReturnImplicit>();
    int paths = ri.last_exprs ? static_cast<int>(ri.last_exprs->size()) : -1;
    EXPECT_EQ(paths, c.paths) << c.body;
  }
}

TEST(FunctionDefinitions, OverloadChains) {
  std::string contiguous =
      "from typing import overload\n@overload\ndef f(x: int) -> int: ...\ndef f(x): return x\n";
  std::string broken = "from typing import overload\n@overload\ndef f(x: int) -> int: "
                       "...\npass\ndef f(x): return x\n";
  for (const auto &[text, expected] : {std::pair{contiguous, true}, std::pair{broken, false}}) {
    auto b = bind(text);
    ASSERT_EQ(b->keys<KeyDecoratedFunction>().len(), 2u);
    const auto &first = b->get(Idx<KeyDecoratedFunction>::new_(1));
    const auto &second = b->get(Idx<KeyDecoratedFunction>::new_(2));
    EXPECT_EQ(first.successor, OptIdx<KeyDecoratedFunction>(Idx<KeyDecoratedFunction>::new_(2)));
    EXPECT_EQ(second.is_contiguous, expected) << text;
  }
  // A definition after an assignment of the same name starts no chain.
  auto b = bind("f = 1\ndef f(): pass\n");
  const Binding &def = b->get(b->key_to_idx(Key::definition(TextRange{10, 11})));
  EXPECT_FALSE(def.function_pred().has_value());
}

TEST(FunctionDefinitions, SuperCallFinder) {
  struct Case {
    const char *body;
    bool calls;
  } cases[] = {
      {"        if x:\n            super().__init__()\n", true},
      {"        def inner():\n            super().__init__()\n", false},
      {"        f = lambda: super().__init__()\n", false},
      {"        [super().__init__() for _ in ()]\n", true},
      {"        super().other()\n", false},
  };
  for (const Case &c : cases) {
    std::string text = std::string("class C:\n    def __init__(self, x=None):\n") + c.body;
    auto b = bind(text);
    const auto &u = b->get(Idx<KeyUndecoratedFunction>::new_(1));
    EXPECT_EQ(u.calls_super_method, c.calls) << c.body;
  }
}

TEST(ClassDefinitions, BaseDiagnosticsAndNumbering) {
  std::string text = "from typing import Protocol, TypeVar\nT = TypeVar('T')\n"
                     "class P(Protocol, Protocol[T]): ...\nclass S('Base'): ...\nclass Outer:\n    "
                     "class Inner: ...\n";
  auto b = bind(text);
  std::vector<std::string> errs = errors(*b);
  EXPECT_NE(
      std::find(errs.begin(), errs.end(), "invalid-inheritance: Duplicate base class `Protocol`"),
      errs.end());
  EXPECT_NE(std::find(errs.begin(), errs.end(),
                      "invalid-inheritance: Cannot use string annotation `Base` as a base class"),
            errs.end());
  ASSERT_EQ(b->keys<KeyClass>().len(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    const BindingClass &c = b->get(Idx<KeyClass>::new_(i + 1));
    EXPECT_EQ(c.class_def->def_index.value, i);
  }
  EXPECT_TRUE(b->get(Idx<KeyClass>::new_(1)).class_def->is_protocol);
  const auto &s_bases = *b->get(Idx<KeyClassBaseType>::new_(2)).bases;
  ASSERT_EQ(s_bases.size(), 1u);
  EXPECT_EQ(s_bases[0].kind, BaseClass::Kind::InvalidExpr);
  EXPECT_EQ(b->metadata().classes.size(), 4u);
}

TEST(ClassDefinitions, FieldProperties) {
  std::string text = "class C:\n    x: int\n    y = 1\n    '''doc of y'''\n    def __init__(self) "
                     "-> None:\n        self.z = 1\n";
  auto b = bind(text);
  const auto &props = b->metadata().classes.at(0);
  auto get = [&](std::string_view n) { return props.get(*b->names().find(n)); };
  ASSERT_NE(get("x"), nullptr);
  EXPECT_TRUE(get("x")->is_annotated);
  EXPECT_FALSE(get("x")->is_initialized_in_class_body);
  EXPECT_TRUE(get("y")->is_initialized_in_class_body);
  EXPECT_TRUE(get("y")->docstring_range.has_value());
  EXPECT_FALSE(get("z")->is_defined_in_class_body);
}

TEST(ClassDefinitions, FieldKeysByNameAndByText) {
  auto b = bind("class C:\n    x: int\n    def __init__(self) -> None:\n        self.z = 1\n"
                "w_outside_any_class = 1\n");
  const ClassDefIndex cls = b->get(Idx<KeyClass>::new_(1)).class_def->def_index;
  for (const char *n : {"x", "z", "__init__"}) {
    std::optional<Idx<KeyClassField>> by_text = b->class_field_key(cls, std::string_view(n));
    ASSERT_TRUE(by_text.has_value()) << n;
    EXPECT_EQ(b->class_field_key(cls, py::Name(n)), by_text) << n;
    EXPECT_EQ(b->class_field_key(cls, n), by_text) << n;
  }
  // A name of the module that is no field, one interned only elsewhere, and the empty name.
  for (const char *n : {"w_outside_any_class", "field_name_of_no_module", ""}) {
    EXPECT_EQ(b->class_field_key(cls, py::Name(n)), std::nullopt) << n;
    EXPECT_EQ(b->class_field_key(cls, std::string_view(n)), std::nullopt) << n;
  }
}

// The kind of symbol a name assignment defines: a constant when the name equals its full
// upper case (as Python's `str.upper` gives it, where a letter may become several) or when
// every character is an upper-case letter or `_`; a variable otherwise.
TEST(NameDefinitions, ConstantsByTheirFullUpperCase) {
  struct Case {
    const char *name;
    SymbolKind kind;
  } cases[] = {
      {"MAX_SIZE", SymbolKind::Constant},
      {"_", SymbolKind::Constant},
      {"X1", SymbolKind::Constant},
      {"max_size", SymbolKind::Variable},
      {"Max", SymbolKind::Variable},
      {"ΑΒΓ", SymbolKind::Constant},
      {"ÉTÉ", SymbolKind::Constant},
      {"été", SymbolKind::Variable},
      // Its upper case is itself.
      {"İ", SymbolKind::Constant},
      // Upper-cased "SS": longer, and not an upper-case letter.
      {"ß", SymbolKind::Variable},
      {"STRAßE", SymbolKind::Variable},
      // A title-case letter: upper-cased "ἈΙ".
      {"ᾈ", SymbolKind::Variable},
      // Upper-cased "ʼN".
      {"ŉ", SymbolKind::Variable},
      // Upper-cased "ﬀ" is "FF".
      {"ﬀ", SymbolKind::Variable},
  };
  for (const Case &c : cases) {
    const std::string text = fmt::format("{} = 1\n", c.name);
    auto b = bind(text);
    const TextRange at{0, static_cast<TextSize>(std::string_view(c.name).size())};
    EXPECT_EQ(b->get(b->key_to_idx(Key::definition(at))).symbol_kind(b->names()), c.kind) << c.name;
  }
}

} // namespace
} // namespace torvane::binding
