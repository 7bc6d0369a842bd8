// The walk's own parts that hold state: the writer of the binding tables with its index of merge
// keys, and the scan of module-level names that only `global` declarations in bodies define.

#include "lib/binding/function_globals.h"
#include "lib/binding/key_tables.h"
#include "python_parser/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::binding {
namespace {

Module table_module(std::string text) {
  return Module::new_(ModuleName::from_str("m"), ModulePath::memory("m.py"),
                      std::make_shared<const std::string>(std::move(text)));
}

TEST(KeyTables, PromisedKeysAreStoredLaterAndEqualKeysShareOneIdx) {
  BindingTable table(table_module("x = 1\ny = 2\n"));
  KeyTables keys(table);
  Idx<Key> promised = keys.idx_for_promise(Key::definition(TextRange{0, 1}));
  EXPECT_EQ(keys.binding_at(promised), nullptr);
  EXPECT_EQ(keys.key_idx(Key::definition(TextRange{0, 1})), promised);
  keys.insert_idx(promised, Binding::any(AnyStyle::Implicit));
  ASSERT_NE(keys.binding_at(promised), nullptr);
  EXPECT_EQ(keys.binding_at(promised)->kind(), BindingKind::Any);

  Idx<Key> stored = keys.insert(Key::definition(TextRange{6, 7}), Binding::none());
  EXPECT_NE(stored, promised);
  EXPECT_EQ(keys.binding_at(stored)->kind(), BindingKind::None);
  // The writes land in the module's table itself.
  EXPECT_EQ(table.family<Key>().slots.get(stored.position()), keys.binding_at(stored));
  // A key issued by the table directly is one the walk reads back.
  Idx<Key> direct = table.family<Key>().index.insert(Key::definition(TextRange{8, 9}));
  EXPECT_EQ(keys.binding_at(direct), nullptr);
}

TEST(KeyTablesDeathTest, SecondBindingForOneKeyIsFatal) {
  BindingTable table(table_module("x = 1\n"));
  KeyTables keys(table);
  Idx<Key> k = keys.insert(Key::definition(TextRange{0, 1}), Binding::none());
  EXPECT_DEATH(keys.insert_idx(k, Binding::any(AnyStyle::Explicit)),
               "already exists with value None");
}

TEST(KeyTables, PayloadsLiveInTheModulesArena) {
  BindingTable table(table_module("x = 1\n"));
  KeyTables keys(table);
  size_t before = table.arena().reserved_bytes();
  const ModuleName *m = keys.box<ModuleName>(ModuleName::from_str("os.path"));
  EXPECT_EQ(m->as_str(), "os.path");
  List<NameId> names = keys.list(std::vector<NameId>{NameId{1}, NameId{2}, NameId{3}});
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], NameId{3});
  EXPECT_GE(table.arena().reserved_bytes(), before);
  EXPECT_EQ(&keys.arena(), &table.arena());
}

// The merge keys made so far: a range with none answers without a key per name, and a name
// finds only its own merge key.
TEST(KeyTables, MergeKeysAreFoundByNameAndRange) {
  BindingTable table(table_module("if c:\n    x = 1\n    y = 2\n"));
  KeyTables keys(table);
  NameId x = table.names().intern("x");
  NameId y = table.names().intern("y");
  const TextRange merge{0, 27};
  const TextRange other{6, 11};
  EXPECT_FALSE(keys.has_phi_at(merge));
  EXPECT_FALSE(keys.existing_phi(x, merge));
  // A `Key::Phi` issued without this part is not among the ones it made.
  table.family<Key>().index.insert(Key::phi(y, other));
  EXPECT_FALSE(keys.has_phi_at(other));
  EXPECT_FALSE(keys.existing_phi(y, other));

  Idx<Key> px = keys.phi_key(x, merge);
  EXPECT_EQ(table.family<Key>().index.idx_to_key(px), Key::phi(x, merge));
  EXPECT_EQ(keys.phi_key(x, merge), px);
  struct Case {
    NameId name;
    TextRange range;
    bool range_has_one;
    OptIdx<Key> found;
  } cases[] = {
      {x, merge, true, px},
      {y, merge, true, {}},
      {x, other, false, {}},
      {y, other, false, {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(keys.has_phi_at(c.range), c.range_has_one) << c.name.value << " " << c.range.start;
    EXPECT_EQ(keys.existing_phi(c.name, c.range), c.found) << c.name.value << " " << c.range.start;
  }
}

// Whether a name's class binding makes the class generic: only a class statement whose class
// binding is stored already can answer yes, by its bracketed parameters or by needing its
// type-parameter binding.
TEST(KeyTables, ClassObjectIsGenericOnlyForAStoredGenericClassStatement) {
  std::string source = "class C[T]: pass\nclass D: pass\n";
  py::Parsed parsed = py::parse_module(source);
  ASSERT_FALSE(parsed.has_syntax_errors());
  const py::TypeParams *tparams = parsed.module.body[0].as<py::StmtClassDef>().type_params.get();
  ASSERT_NE(tparams, nullptr);
  BindingTable table(table_module(source));
  KeyTables keys(table);
  auto class_statement = [&](const py::TypeParams *type_params, bool require_binding) {
    auto binding = std::make_shared<ClassBinding>();
    binding->def.type_params = type_params;
    binding->tparams_require_binding = require_binding;
    return BindingClass{BindingClass::Kind::ClassDef, std::move(binding), {}, {}, {}};
  };
  uint32_t next = 0;
  // A `ClassDef` name binding whose class key is bound to `cls`, or left empty without one.
  auto name_of_class = [&](std::optional<BindingClass> cls) {
    TextRange at{next, next + 1};
    ++next;
    Idx<KeyClass> c = table.family<KeyClass>().index.insert(KeyClass{ShortIdentifier{at}});
    if (cls) keys.insert_idx(c, std::move(*cls));
    return keys.insert(Key::definition(at), Binding::class_def(c, {}));
  };
  BindingClass functional{BindingClass::Kind::FunctionalClassDef, nullptr, {}, {}, {}};
  struct Case {
    const char *what;
    Idx<Key> idx;
    bool generic;
  } cases[] = {
      {"bracketed type parameters", name_of_class(class_statement(tparams, false)), true},
      {"parameters that need their binding", name_of_class(class_statement(nullptr, true)), true},
      {"a plain class statement", name_of_class(class_statement(nullptr, false)), false},
      {"a class created by a call", name_of_class(functional), false},
      {"a class binding not stored yet", name_of_class(std::nullopt), false},
      {"a name bound to something else",
       keys.insert(Key::definition(TextRange{20, 21}), Binding::none()), false},
      {"a key without a binding", keys.idx_for_promise(Key::definition(TextRange{22, 23})), false},
      {"an index beyond the table", Idx<Key>::new_(100), false},
  };
  for (const Case &c : cases) EXPECT_EQ(keys.class_object_is_generic(c.idx), c.generic) << c.what;
}

// The range of the `nth` occurrence of `needle` in `text`.
TextRange text_range_of(std::string_view text, std::string_view needle, size_t nth = 0) {
  size_t at = text.find(needle);
  for (size_t i = 0; i < nth; ++i) at = text.find(needle, at + 1);
  return TextRange{static_cast<TextSize>(at), static_cast<TextSize>(at + needle.size())};
}

// Which names only `global` declarations in bodies define, and which declaration names each.
TEST(FunctionGlobals, NamesOnlyBodiesDefineThroughGlobal) {
  struct Case {
    const char *what;
    std::string source;
    const char *name;
    // The occurrence of "global NAME" whose name gives the range; -1 for none.
    int declaration;
    bool module_defines = false;
  } cases[] = {
      {"assigned after the declaration", "def f():\n    global x\n    x = 1\n", "x", 0},
      {"declared, only read", "def f():\n    global x\n    print(x)\n", "x", -1},
      {"the module defines it", "def f():\n    global x\n    x = 1\n", "x", -1, true},
      {"the first in the source names the merge",
       "def f():\n    global x\n    x = 1\ndef g():\n    global x\n    x = 2\n", "x", 0},
      {"a method's body", "class C:\n    def m(self):\n        global y\n        y = 1\n", "y", 0},
      {"a class body", "class C:\n    global y\n    y = 1\n", "y", 0},
      {"inside a branch of the body", "def f():\n    if c:\n        global z\n        z = 1\n", "z",
       0},
      {"a nested body declares, the outer assigns its own",
       "def f():\n    def g():\n        global z\n    z = 1\n", "z", -1},
      {"a module-level declaration is no body's", "global w\nw = 1\n", "w", -1},
      {"only a comment says global", "# global v\nv2 = 1\n", "v", -1},
  };
  for (const Case &c : cases) {
    for (const char *n : {"f", "g", "m", "C", "x", "y", "z", "w", "v", "v2", "c", "self", "print"})
      (void)py::Name(n);
    py::Parsed parsed = py::parse_module(c.source);
    ASSERT_FALSE(parsed.has_syntax_errors()) << c.what;
    NameTable names;
    Static module_names;
    NameId name = names.intern(c.name);
    if (c.module_defines) {
      module_names.upsert(name, TextRange{0, 0}, StaticStyle::of(StaticStyle::Kind::SingleDef),
                          TextRange{0, 0}, false);
    }
    FunctionGlobals globals(names, ModuleName::from_str("m"), false, SysInfo());
    globals.set_module(parsed.module.body.span(), c.source);
    const TextRange *at = globals.range_of(name, module_names);
    if (c.declaration < 0) {
      EXPECT_EQ(at, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(at, nullptr) << c.what;
    std::string declared = std::string("global ") + c.name;
    TextRange whole = text_range_of(c.source, declared, c.declaration);
    EXPECT_EQ(*at, (TextRange{whole.start + 7, whole.end})) << c.what;
  }
}

// After the walk, a name whose assigning body was never walked gets an implicit merge; one that
// a walked assignment reached keeps what it has.
TEST(FunctionGlobals, UnwalkedMergesAreBoundAsImplicit) {
  std::string source = "def f():\n    global x, y\n    x = 1\n    y = 2\n";
  for (const char *n : {"f", "x", "y"}) (void)py::Name(n);
  py::Parsed parsed = py::parse_module(source);
  ASSERT_FALSE(parsed.has_syntax_errors());
  BindingTable table(table_module(source));
  KeyTables keys(table);
  Static module_names;
  FunctionGlobals globals(table.names(), ModuleName::from_str("m"), false, SysInfo());
  // Before any question nothing was scanned, and there is nothing to bind.
  globals.set_module(parsed.module.body.span(), source);
  globals.bind_unwalked(keys);
  EXPECT_EQ(table.family<Key>().index.len(), 0u);

  NameId x = table.names().intern("x");
  NameId y = table.names().intern("y");
  const TextRange *x_at = globals.range_of(x, module_names);
  const TextRange *y_at = globals.range_of(y, module_names);
  ASSERT_NE(x_at, nullptr);
  ASSERT_NE(y_at, nullptr);
  Idx<Key> walked = keys.insert(Key::definition(text_range_of(source, "x = 1")), Binding::none());
  table.record_bind_in_anywhere(x, *x_at, walked);
  Idx<Key> read_y = keys.key_idx(Key::anywhere(y, *y_at));
  globals.bind_unwalked(keys);
  ASSERT_NE(keys.binding_at(read_y), nullptr);
  EXPECT_EQ(keys.binding_at(read_y)->kind(), BindingKind::Any);
  Idx<Key> x_merge = keys.key_idx(Key::anywhere(x, *x_at));
  ASSERT_NE(keys.binding_at(x_merge), nullptr);
  EXPECT_NE(keys.binding_at(x_merge)->kind(), BindingKind::Any);
}

} // namespace
} // namespace torvane::binding
