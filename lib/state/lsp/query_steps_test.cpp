// The single steps of editor queries over a small analysed project: flattening of the symbol
// search, parent declarations with their deduplication, the overload filter of keyword
// completion and the callee search.

#include "lib/state/lsp/query_steps.h"
#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane::ide {
namespace {

// A project of one module `main.py`, analysed to the last step.
struct Analysed {
  // The steps run in a fixed order: the file is written before the state is made, and the handle
  // is built from the path that `file` returned. Each test gets its own project under a name made
  // for it.
  explicit Analysed(const std::string &text) : project(testing::per_test_name("query_steps")) {
    path = project.file("main.py", text);
    state = project.state(1);
    t = state->new_transaction(Require::Everything, nullptr);
    handle.emplace(project.handle(path));
    const std::vector<Handle> handles{*handle};
    // A non-fatal check, because the ASSERT_ macros return from the function in a way a
    // constructor does not allow. A run that does not finish is reported here and the test goes
    // on.
    EXPECT_TRUE(t->run_internal(handles, Require::Everything).finished());
  }
  // The range of the `nth` occurrence of `needle` in `text`.
  static TextRange find(const std::string &text, std::string_view needle, size_t nth = 0) {
    // `nth` counts from 0, and each further search starts one character after the last hit. The
    // loop stops at the first miss, so `npos + 1` never restarts the search at the beginning of
    // the text.
    size_t at = text.find(needle);
    for (size_t i = 0; i < nth && at != std::string::npos; ++i) at = text.find(needle, at + 1);
    EXPECT_NE(at, std::string::npos) << needle;
    return TextRange{static_cast<uint32_t>(at), static_cast<uint32_t>(at + needle.size())};
  }
  static TextRange find_last(const std::string &text, std::string_view needle) {
    // The last occurrence is the one wanted where a test ends its source with a line of plain
    // expressions whose types it reads, since the same words also stand in the definitions above.
    const size_t at = text.rfind(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return TextRange{static_cast<uint32_t>(at), static_cast<uint32_t>(at + needle.size())};
  }
  // Members are destroyed in reverse order, so the transaction goes before the state it was made
  // from, and the project goes last. Keep this order when adding a field.
  testing::TestProject project;
  std::filesystem::path path;
  std::unique_ptr<State> state;
  std::unique_ptr<Transaction> t;
  std::optional<Handle> handle;
};

TEST(QuerySteps, SymbolFlatteningKeepsModuleOrder) {
  Analysed a("x = 1\n");
  // The matches differ in their name alone, so the names are enough to read the order off the
  // result.
  auto match = [&](const char *name) {
    return SymbolMatch{*a.handle, name, std::nullopt, 0, TextRange{}, std::nullopt};
  };
  // All three entries carry the same path, so the order can come only from the position in the
  // list. The empty entry in the middle must leave no gap.
  const ModulePath p = a.handle->path();
  std::vector<std::pair<ModulePath, std::vector<SymbolMatch>>> per_module;
  per_module.emplace_back(p, std::vector<SymbolMatch>{match("a1"), match("a2")});
  per_module.emplace_back(p, std::vector<SymbolMatch>{});
  per_module.emplace_back(p, std::vector<SymbolMatch>{match("c1")});
  std::vector<std::string> names;
  for (const SymbolMatch &m : flatten_symbol_matches(std::move(per_module)))
    names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "a2", "c1"}));
  EXPECT_TRUE(flatten_symbol_matches({}).empty());
}

// Every buffer module searched hides its disk file, also one whose text matched nothing; a match
// whose definition lives in a buffer does not add that buffer's path.
TEST(QuerySteps, BuffersShadowTheirDiskFilesWithOrWithoutMatches) {
  // The analysed module only lends its kind and system info to the handle built below; the paths
  // under `/p` are not files of the project.
  Analysed a("x = 1\n");
  const SymbolMatch in_buffer{
      Handle(a.handle->module_kind(), ModulePath::memory("/p/defs.py"), a.handle->sys_info()),
      "x",
      std::nullopt,
      0,
      TextRange{},
      std::nullopt};
  std::vector<std::pair<ModulePath, std::vector<SymbolMatch>>> per_module;
  per_module.emplace_back(ModulePath::memory("/p/empty.py"), std::vector<SymbolMatch>{});
  per_module.emplace_back(ModulePath::filesystem("/p/disk.py"),
                          std::vector<SymbolMatch>{in_buffer});
  per_module.emplace_back(ModulePath::memory("/p/hit.py"), std::vector<SymbolMatch>{in_buffer});
  // A namespace path is no buffer either, so it has to be missing from the expected set just like
  // the disk file.
  per_module.emplace_back(ModulePath::namespace_("/p/ns"), std::vector<SymbolMatch>{});
  EXPECT_EQ(shadowed_disk_paths(per_module),
            (std::unordered_set<std::string>{"/p/empty.py", "/p/hit.py"}));
  EXPECT_TRUE(shadowed_disk_paths({}).empty());
}

TEST(QuerySteps, ParentDeclarations) {
  const std::string text = "class Base:\n"
                           "    def m(self): ...\n"
                           "    def __p(self): ...\n"
                           "class Left(Base):\n"
                           "    def m(self): ...\n"
                           "class Right(Base): ...\n"
                           "class Child(Left, Right):\n"
                           "    def m(self): ...\n"
                           "    def __p(self): ...\n"
                           "    def own(self): ...\n";
  Analysed a(text);
  // Turns each declaration into its line, counted from 1, by counting the newlines before its
  // start. The `m` of `Left` has four before it, which gives 5.
  auto lines_of = [&](TextRange name) {
    std::vector<size_t> out;
    for (const TextRangeWithModule &d : parent_declarations(*a.t, *a.handle, name))
      out.push_back(
          1 + static_cast<size_t>(std::count(text.begin(), text.begin() + d.range.start, '\n')));
    return out;
  };
  // `m(self)` occurs in Base, Left and Child, in that order, so `nth` 0, 1 and 2 pick them. The
  // range is cut to the single letter of the name.
  auto method = [&](size_t nth) {
    const TextRange r = Analysed::find(text, "m(self)", nth);
    return TextRange{r.start, r.start + 1};
  };
  struct Case {
    const char *name;
    TextRange range;
    std::vector<size_t> lines;
  } cases[] = {
      // Declared in two ancestors: both; Base is reached through Left and Right, reported once.
      {"m of Child", method(2), {5, 2}},
      {"m of Left", method(1), {2}},
      {"m of Base", method(0), {}},
      {"own member", Analysed::find(text, "own"), {}},
      {"name-mangled member", Analysed::find(text, "__p", 1), {}},
      {"a class name", Analysed::find(text, "Child"), {}},
  };
  for (const Case &c : cases) EXPECT_EQ(lines_of(c.range), c.lines) << c.name;
}

TEST(QuerySteps, ParentDeclarationReportsEachDeclarationOnce) {
  // The bare `Base` at the end is an expression whose type is the class itself, which is how the
  // test gets hold of a class object.
  const std::string text = "class Base:\n    def m(self): ...\nclass C(Base): ...\nBase\n";
  Analysed a(text);
  std::shared_ptr<const ModuleAnswers> answers = a.t->get_answers(*a.handle);
  // Fatal, because the bindings are dereferenced below.
  ASSERT_TRUE(answers && answers->bindings);
  std::optional<Type> base = get_type_trace(*a.t, *a.handle, Analysed::find_last(text, "Base"));
  ASSERT_TRUE(base.has_value());
  ASSERT_TRUE(base->is(TypeKind::ClassDef));
  const Class cls(base->shared_record<TypeKind::ClassDef>());
  ReportedDeclarations reported;
  std::optional<TextRangeWithModule> first =
      parent_declaration(*a.t, *a.handle, *answers->bindings, cls, "m", reported);
  ASSERT_TRUE(first.has_value());
  // `class Base:` and its newline take 12 characters and the indented `def ` 8 more, so the name
  // `m` is at 20 to 21.
  EXPECT_EQ(first->range, (TextRange{20, 21}));
  // The same question with the same set: the first call entered the declaration, so this one gives
  // nothing.
  EXPECT_FALSE(parent_declaration(*a.t, *a.handle, *answers->bindings, cls, "m", reported));
  // An empty set, so that the missing answer can only be due to the missing member.
  ReportedDeclarations fresh;
  EXPECT_FALSE(parent_declaration(*a.t, *a.handle, *answers->bindings, cls, "absent", fresh));
}

TEST(QuerySteps, OverloadFilter) {
  const std::string text = "def one(a: int) -> None: ...\n"
                           "def two(a: int, b: str) -> None: ...\n"
                           "def text(a: str) -> None: ...\n"
                           "one, two, text, 1, 's'\n";
  Analysed a(text);
  // The search from the end matters here: `one` is also part of each `None` in the signatures, and
  // only the last line holds the names as expressions.
  auto trace = [&](std::string_view needle) {
    std::optional<Type> ty = get_type_trace(*a.t, *a.handle, Analysed::find_last(text, needle));
    EXPECT_TRUE(ty.has_value()) << needle;
    // After a reported miss the helper still returns some type, so the remaining checks can run.
    return ty ? *ty : Type::any_implicit();
  };
  const std::vector<Type> overloads = {trace("one"), trace("two"), trace("text")};
  const std::optional<Type> i = trace("1"), s = trace("'s'"), none;
  // `kept` has one flag per overload, in the order one, two, text. With `{i, s}`, `one` has no
  // second parameter, `two` takes int and then str, and `text` refuses the int at its first.
  struct Case {
    const char *name;
    std::vector<std::optional<Type>> arguments;
    std::vector<bool> kept;
  } cases[] = {
      {"no arguments keep every overload", {}, {true, true, true}},
      {"assignable first argument", {i}, {true, true, false}},
      {"typed argument beyond the last parameter", {i, s}, {false, true, false}},
      {"untyped arguments never drop", {none, none, none}, {true, true, true}},
      {"an untyped argument before a typed one", {none, s}, {false, true, false}},
      {"not assignable", {s}, {false, false, true}},
  };
  for (const Case &c : cases) {
    std::vector<bool> kept;
    for (const Type &o : overloads)
      kept.push_back(is_compatible_overload(*a.t, *a.handle, c.arguments, o, false));
    EXPECT_EQ(kept, c.kept) << c.name;
    // The list filter is compared by count only; which overloads stay is covered by the flags
    // above.
    EXPECT_EQ(filter_compatible_overloads(*a.t, *a.handle, overloads, c.arguments, false).size(),
              static_cast<size_t>(std::count(c.kept.begin(), c.kept.end(), true)))
        << c.name;
  }
}

// A callee reached without a receiver takes its first argument at its first parameter, even
// one named like a receiver; a bound call has filled that parameter already.
TEST(QuerySteps, OverloadFilterByReceiver) {
  const std::string text = "def meth(self: str, a: int) -> None: ...\n"
                           "meth, 1, 's'\n";
  Analysed a(text);
  std::optional<Type> meth = get_type_trace(*a.t, *a.handle, Analysed::find_last(text, "meth"));
  std::optional<Type> i = get_type_trace(*a.t, *a.handle, Analysed::find_last(text, "1"));
  std::optional<Type> s = get_type_trace(*a.t, *a.handle, Analysed::find_last(text, "'s'"));
  ASSERT_TRUE(meth && i && s);
  // Unbound, `'s'` stands at `self: str` and `1` at `a: int`.
  EXPECT_TRUE(is_compatible_overload(*a.t, *a.handle, {s, i}, *meth, true));
  // Bound, `self` is already filled, so `'s'` moves to `a: int` and does not fit.
  EXPECT_FALSE(is_compatible_overload(*a.t, *a.handle, {s, i}, *meth, false));
  EXPECT_TRUE(is_compatible_overload(*a.t, *a.handle, {i}, *meth, false));
  // Unbound again, the lone int now meets `self: str`.
  EXPECT_FALSE(is_compatible_overload(*a.t, *a.handle, {i}, *meth, true));
}

TEST(QuerySteps, CalleeSearch) {
  const std::string text = "def f(a): return f\n"
                           "a = b = 1\n"
                           "f(a)(b)\n";
  Analysed a(text);
  // The whole `f(a)(b)` is searched because `f(a)` alone also stands in the definition on the
  // first line.
  const uint32_t line = static_cast<uint32_t>(text.find("f(a)(b)"));
  // From the start of the line, the callee of the inner call is `f` at 0 to 1 and that of the
  // outer call is `f(a)` at 0 to 4. Offset 2 lies only in the second, and offset 5, on `b`, lies
  // in neither.
  struct Case {
    const char *name;
    uint32_t offset;
    std::optional<TextRange> callee;
  } cases[] = {
      // The innermost call whose callee covers the position wins.
      {"on f of f(a)(b)", line, TextRange{line, line + 1}},
      {"just after f (ends are included)", line + 1, TextRange{line, line + 1}},
      {"on the inner argument list", line + 2, TextRange{line, line + 4}},
      {"on the outer argument", line + 5, std::nullopt},
  };
  for (const Case &c : cases) {
    std::optional<CallAt> call = callee_at(*a.t, *a.handle, c.offset);
    // Fatal, so that both optionals are known to agree before either is read.
    ASSERT_EQ(call.has_value(), c.callee.has_value()) << c.name;
    if (call) {
      EXPECT_EQ(call->callee_range, *c.callee) << c.name;
    }
  }
}

} // namespace
} // namespace torvane::ide
