// What the walk records of name reads, and the bindings of the deferred reads once the module
// is walked.

#include "lib/binding/name_reads.h"
#include "python_parser/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::binding {
namespace {

Module reads_module(std::string text) {
  return Module::new_(ModuleName::from_str("m"), ModulePath::memory("m.py"),
                      std::make_shared<const std::string>(std::move(text)));
}

// A module's table with plain keys at 0..n-1, none bound yet.
struct ReadsFixture {
  BindingTable table{reads_module("abcdefghijklmnopqrstuvwxyz\n")};
  KeyTables keys{table};
  Idx<Key> at(uint32_t i) { return keys.key_idx(Key::definition(TextRange{i, i + 1})); }
  DeferredBoundName deferred(Idx<Key> bound, Idx<Key> found, bool promote = false) {
    DeferredBoundName d;
    d.usage_kind = 1;
    d.bound_idx = bound;
    d.found_idx = found;
    d.promote = promote;
    return d;
  }
};

// A read is filed by its own key (the bound-name key at its range): a range answers only when
// a read was recorded at its key, and a key of another kind at the same range does not count.
TEST(NameReads, AReadAnswersWithTheValueItReadsElseTheBindingItFound) {
  ReadsFixture f;
  Idx<Key> found = f.at(3);
  Idx<Key> value = f.at(5);
  NameReads reads;
  reads.record(f.keys.key_idx(Key::bound_name(TextRange{0, 1})), NameRead{found, value});
  reads.record(f.keys.key_idx(Key::bound_name(TextRange{4, 5})), NameRead{value, {}});
  // A second read at a range replaces the first.
  reads.record(f.keys.key_idx(Key::bound_name(TextRange{4, 5})), NameRead{found, {}});
  // A bound-name key with no read (a name not found), and a read past every other key.
  (void)f.keys.key_idx(Key::bound_name(TextRange{6, 7}));
  reads.record(f.keys.key_idx(Key::bound_name(TextRange{20, 21})), NameRead{value, found});
  struct Case {
    TextRange range;
    bool recorded;
    OptIdx<Key> answer;
  } cases[] = {
      {TextRange{0, 1}, true, value},   {TextRange{4, 5}, true, found},
      {TextRange{20, 21}, true, found}, {TextRange{0, 5}, false, {}},
      {TextRange{1, 2}, false, {}},     {TextRange{6, 7}, false, {}},
      {TextRange{3, 4}, false, {}}, // a definition key at that range, not a read
      {TextRange{30, 31}, false, {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(reads.read_at(f.keys, c.range).has_value(), c.recorded) << c.range.start;
    EXPECT_EQ(reads.binding_idx_at(f.keys, c.range), c.answer) << c.range.start;
  }
  EXPECT_EQ(reads.read_at(f.keys, TextRange{0, 1})->idx, found);
  EXPECT_EQ(reads.read_at(f.keys, TextRange{4, 5})->value_idx, OptIdx<Key>());
}

// A deferred read forwards to the end of the forward chain from what it found, unless the chain
// is a cycle; a read inside a function of a module-level name promotes.
TEST(NameReads, DeferredReadsForwardToTheEndOfTheChain) {
  struct Case {
    const char *what;
    // Binding of keys 1..3: 0 none, n > 0 a forward to key n.
    std::vector<uint32_t> forwards;
    bool promote;
    BindingKind kind;
    uint32_t target;
  } cases[] = {
      {"a plain value", {0, 0, 0}, false, BindingKind::Forward, 1},
      {"promoted", {0, 0, 0}, true, BindingKind::PromoteForward, 1},
      {"one forward", {2, 0, 0}, false, BindingKind::Forward, 2},
      {"two forwards", {2, 3, 0}, false, BindingKind::Forward, 3},
      {"a cycle reads what it found", {2, 3, 1}, false, BindingKind::Forward, 1},
      {"a cycle of one", {1, 0, 0}, true, BindingKind::PromoteForward, 1},
  };
  for (const Case &c : cases) {
    ReadsFixture f;
    for (uint32_t i = 1; i <= 3; ++i) {
      uint32_t to = c.forwards[i - 1];
      f.keys.insert_idx(f.at(i), to == 0 ? Binding::none() : Binding::forward(f.at(to)));
    }
    NameReads reads;
    Idx<Key> bound = f.at(10);
    reads.defer(TextRange{10, 11}, f.deferred(bound, f.at(1), c.promote));
    reads.resolve(f.keys);
    const Binding *b = f.keys.binding_at(bound);
    ASSERT_NE(b, nullptr) << c.what;
    EXPECT_EQ(b->kind(), c.kind) << c.what;
    EXPECT_EQ(b->key_idx(), f.at(c.target)) << c.what;
  }
}

TEST(NameReads, AReadOfALambdaParameterTakesItsBinding) {
  ReadsFixture f;
  Idx<Key> owner = f.at(1);
  f.keys.insert_idx(owner, Binding::none());
  f.keys.insert_idx(f.at(2), Binding::lambda_parameter(LambdaParamId{3}, owner));
  NameReads reads;
  reads.defer(TextRange{10, 11}, f.deferred(f.at(10), f.at(2)));
  reads.resolve(f.keys);
  ASSERT_NE(f.keys.binding_at(f.at(10)), nullptr);
  EXPECT_EQ(f.keys.binding_at(f.at(10))->kind(), BindingKind::LambdaParameter);
}

// Redirecting changes the latest deferred read at the range only; promotion is reported per
// deferred read.
TEST(NameReads, RedirectingTakesTheLatestReadAtTheRange) {
  ReadsFixture f;
  for (uint32_t i = 1; i <= 3; ++i) f.keys.insert_idx(f.at(i), Binding::none());
  NameReads reads;
  reads.defer(TextRange{10, 11}, f.deferred(f.at(10), f.at(1), true));
  reads.defer(TextRange{12, 13}, f.deferred(f.at(12), f.at(1)));
  reads.defer(TextRange{10, 11}, f.deferred(f.at(11), f.at(1)));
  reads.redirect_latest(TextRange{10, 11}, f.at(3));
  reads.redirect_latest(TextRange{20, 21}, f.at(2)); // no read there: nothing changes
  reads.resolve(f.keys);
  EXPECT_EQ(f.keys.binding_at(f.at(10))->key_idx(), f.at(1));
  EXPECT_EQ(f.keys.binding_at(f.at(11))->key_idx(), f.at(3));
  EXPECT_EQ(f.keys.binding_at(f.at(12))->key_idx(), f.at(1));
  std::vector<uint64_t> promoted;
  reads.promoted_reads_into(promoted);
  // One bit, at the position of the promoted read's key.
  const size_t position = f.at(10).position();
  std::vector<uint64_t> expected(position / 64 + 1);
  expected.back() = uint64_t{1} << (position % 64);
  EXPECT_EQ(promoted, expected);
}

TEST(ImplicitAlias, WhyAValueCannotStandForAType) {
  struct Case {
    const char *value;
    const char *problem;
  } cases[] = {
      {"int", ""},
      {"a.B", ""},
      {"'int'", ""},
      {"None", ""},
      {"int | None", ""},
      {"list[int]", ""},
      {"(int | str)[0]", ""},
      {"int + str", "Binary operation"},
      {"f()[0]", "Invalid subscript expression"},
      {"a and b", "Boolean operation"},
      {"-a", "Unary operation"},
      {"lambda: a", "Lambda definition"},
      {"a if b else c", "If expression"},
      {"{}", "Dict literal"},
      {"[a for a in b]", "List comprehension"},
      {"f()", "Function call"},
      {"f'{a}'", "F-string"},
      {"1", "Number literal"},
      {"True", "Bool literal"},
      {"[int]", "List literal"},
      {"(int, str)", "Tuple literal"},
      {"{a}", "Expression"},
  };
  for (const Case &c : cases) {
    std::string source = std::string("X = ") + c.value + "\n";
    py::Parsed parsed = py::parse_module(source);
    ASSERT_FALSE(parsed.has_syntax_errors()) << c.value;
    const auto *assign = parsed.module.body[0].dyn<py::StmtAssign>();
    ASSERT_NE(assign, nullptr) << c.value;
    EXPECT_EQ(implicit_alias_problem(assign->value), c.problem) << c.value;
  }
}

} // namespace
} // namespace torvane::binding
