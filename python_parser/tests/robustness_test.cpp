// Bad input never crashes the parser, deep nesting stays within a 2 MiB stack, and mutated
// sources keep the tree's range invariants.

#include "python_parser/fuzz/invariants.h"
#include "python_parser/lexer.h"
#include "python_parser/tests/deep_inputs.h"
#include "python_parser/tests/semantic_test_context.h"
#include "python_parser/tests/test_util.h"
#include "util/sanitizers.h"

#include <pthread.h>

#include <functional>
#include <random>
#include <thread>

namespace torvane::py {
namespace {

using testing::check_ranges;

// Sanitizer frames are several times larger.
constexpr size_t kStack = kAddressSanitizer ? size_t(16) << 20 : size_t(2) << 20;

// Runs fn to its end on a new thread whose stack is kStack bytes, so recursion that needs more
// overflows here instead of using the larger stack of the test's main thread. A fatal assertion
// inside fn leaves only fn, and the calling test goes on.
void run_on_small_stack(std::function<void()> fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  // A pthread entry point takes one void pointer, so the closure moves to the heap and the new
  // thread owns it: the entry lambda calls it and then deletes it.
  auto *heap_fn = new std::function<void()>(std::move(fn));
  int rc = pthread_create(
      &thread, &attr,
      [](void *arg) -> void * {
        auto *f = static_cast<std::function<void()> *>(arg);
        (*f)();
        delete f;
        return nullptr;
      },
      heap_fn);
  // On failure this returns before pthread_join could read a thread id that was not set.
  ASSERT_EQ(rc, 0);
  // The join must come before the return, because callers pass lambdas that capture their locals,
  // such as text and n, by reference.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Everything a later stage does with a tree: clone, compare, hash, print, walk.
void exercise(const Parsed &p) {
  Arena arena;
  ModModule copy = clone(p.module, arena);
  EXPECT_TRUE(copy == p.module);
  // Equal trees must hash equally, so the copy, just found equal to the original, has to give the
  // same hash.
  EXPECT_EQ(hash_value(copy), hash_value(p.module));
  EXPECT_FALSE(debug_string(p.module).empty());
  struct Counter : SourceOrderVisitor {
    size_t n = 0;
    TraversalSignal enter(NodeRef) override {
      ++n;
      // Traverse tells the walk to go down into the node's children, which is what makes this pass
      // use stack in proportion to the depth.
      return TraversalSignal::Traverse;
    }
  } counter;
  walk_source_order(p.module, counter);
  EXPECT_GT(counter.n, 0u);
  // The override has to call walk_expr itself to reach nested expressions. Without that call the
  // walk would stop at the outermost expression of a statement and put no load on the stack.
  struct Plain : Visitor {
    size_t n = 0;
    void visit_expr(const Expr &e) override {
      ++n;
      walk_expr(e);
    }
  } plain;
  plain.visit_body(p.module.body);
  size_t children = 0;
  for (const Stmt &s : p.module.body) {
    // Neither callback calls a recurse helper on what it receives beyond the one step written
    // here, so this line tries the helpers on the top statements and leaves full depth to the two
    // walks above.
    recurse_exprs(s, [&](const Expr &e) { recurse(e, [&](const Expr &) { ++children; }); });
    recurse_child_stmts(s, [&](const Stmt &) { ++children; });
  }
  // The errors found are not looked at, since some callers pass trees from broken input. What
  // counts is that the checker gets through the tree on the current stack.
  testing::SemanticTestContext semantic;
  semantic.run(p.module);
}

TEST(DepthTest, TenThousandNestedBracketsGiveACleanError) {
  for (std::string open : {"(", "[", "{", "f("}) {
    // The last branch serves "f(", which nests calls and closes with a plain parenthesis.
    std::string close = open == "(" ? ")" : open == "[" ? "]" : open == "{" ? "}" : ")";
    std::string text = "x = ";
    for (int i = 0; i < 10000; ++i) text += open;
    text += "1";
    for (int i = 0; i < 10000; ++i) text += close;
    // The extra assignment on its own line shows recovery: the parser must give up on the deep
    // line and still deliver y = 2 as the last statement.
    text += "\ny = 2\n";
    run_on_small_stack([&] {
      Parsed p = parse_module(text);
      ASSERT_FALSE(p.syntax_errors.empty());
      EXPECT_NE(testing::errors_of(p).find("too deeply nested"), std::string::npos) << open;
      // The statement after the deep line survives.
      ASSERT_GE(p.module.body.size(), 2u);
      EXPECT_TRUE(p.module.body.back().is<StmtAssign>());
      exercise(p);
    });
  }
}

// Every shape that nests, repeated 100,000 times, is refused with one clean error and leaves a
// tree within the bound; repeated nearly up to the bound, it parses without error. Either way
// every walk over the tree fits a 2 MiB stack.
TEST(DepthTest, EveryNestingShapeStaysWithinTheBound) {
  for (const testing::DeepShape &shape : testing::deep_shapes()) {
    // The first count is far past the bound and the second just inside it, so each shape is tried
    // on both sides of the limit.
    for (size_t n : {size_t(100000), testing::near_bound(shape)}) {
      std::string text = shape.make(n);
      run_on_small_stack([&] {
        Parsed p = parse_module(text);
        std::string problem;
        // The call returns the height and writes what it finds wrong into problem, so it has to
        // run before problem is compared with the empty string.
        uint32_t height = fuzz::checked_tree_height(p.module.body, problem);
        EXPECT_EQ(problem, "") << shape.name << " x" << n;
        EXPECT_LE(height, kMaxTreeDepth) << shape.name << " x" << n;
        std::string errors = testing::errors_of(p);
        // A shape with levels equal to 0 is expected to parse without error even when repeated
        // 100,000 times, so it takes the other branch for both counts.
        if (n == 100000 && shape.levels > 0) {
          EXPECT_NE(errors.find("too deeply nested"), std::string::npos) << shape.name;
          // One report, and no cascade after it.
          EXPECT_LE(p.syntax_errors.size(), 3u) << shape.name << "\n" << errors.substr(0, 500);
        } else {
          EXPECT_EQ(errors, "") << shape.name << " x" << n;
        }
        exercise(p);
      });
    }
  }
}

TEST(DepthTest, DeepBlocksStayWithinTheBound) {
  for (size_t n : {size_t(1900), size_t(3000)}) {
    std::string text;
    // Line i is indented by i spaces, one more than the line before, so each if opens inside the
    // previous one. The text grows with the square of n: 3000 levels need about 4.5 million spaces
    // of indentation.
    for (size_t i = 0; i < n; ++i) text += std::string(i, ' ') + "if x:\n";
    text += std::string(n, ' ') + "pass\n";
    run_on_small_stack([&] {
      Parsed p = parse_module(text);
      std::string problem;
      EXPECT_LE(fuzz::checked_tree_height(p.module.body, problem), kMaxTreeDepth) << n;
      EXPECT_EQ(problem, "");
      // Both directions are checked at once: with n = 1900 the message must be absent, and with n
      // = 3000 it must be present.
      EXPECT_EQ(testing::errors_of(p).find("too deeply nested") != std::string::npos, n > 1900)
          << testing::errors_of(p).substr(0, 300);
      exercise(p);
    });
  }
}

TEST(DepthTest, ThousandAndOneUnaryMinusBuildATree) {
  for (int n : {1000, 1001, 1500, 1990}) {
    std::string text = "x = ";
    for (int i = 0; i < n; ++i) text += "-";
    text += "a\n";
    run_on_small_stack([&] {
      Parsed p = parse_module(text);
      EXPECT_TRUE(p.syntax_errors.empty()) << n;
      // The name sits at depth n + 1.
      const Expr *e = &p.module.body[0].as<StmtAssign>().value;
      int depth = 1;
      // dyn gives null at the first node that is not a unary operator, which ends the loop at the
      // name. With n = 1000 the depth starts at 1 and takes 1000 steps, giving 1001.
      while (auto *u = e->dyn<ExprUnaryOp>()) {
        e = &u->operand;
        ++depth;
      }
      EXPECT_EQ(depth, n + 1);
      exercise(p);
    });
  }
}

TEST(DepthTest, TheSemanticCheckerWalksDeepComprehensionsOnASmallStack) {
  // The engine runs the binder only on expressions up to 1000 levels deep.
  std::string text = "y = [";
  // 990 minus signs put the walrus deep in the element while keeping the expression under the 1000
  // levels named above.
  for (int i = 0; i < 990; ++i) text += "-";
  text += "(x := 1) for x in z]\n";
  run_on_small_stack([&] {
    Parsed p = parse_module(text);
    ASSERT_TRUE(p.syntax_errors.empty());
    testing::SemanticTestContext ctx;
    ctx.run(p.module);
    // The single error is the walrus that rebinds the loop variable x, so the checker must have
    // gone down through all the minus signs to find it. The fatal form protects the index on the
    // next line.
    ASSERT_EQ(ctx.errors.size(), 1u);
    EXPECT_EQ(ctx.errors[0].kind, SemanticSyntaxErrorKind::ReboundComprehensionVariable);
  });
}

TEST(DepthTest, DeeplyNestedBlocksAndParenthesesStaySafe) {
  std::string text;
  for (int i = 0; i < 120; ++i) text += std::string(i, ' ') + "if x:\n";
  text += std::string(120, ' ') + "pass\n";
  std::string parens = "y = " + std::string(800, '(') + "1" + std::string(800, ')') + "\n";
  run_on_small_stack([&] {
    Parsed p = parse_module(text);
    EXPECT_TRUE(p.syntax_errors.empty());
    exercise(p);
    Parsed q = parse_module(parens);
    EXPECT_TRUE(q.syntax_errors.empty());
    exercise(q);
    // A chain the parser builds in a loop is bounded like nesting.
    std::string chain = "z = a";
    // Addition groups to the left, so each " + a" puts the whole chain so far one level deeper as
    // a left operand, although the source has no brackets.
    for (int i = 0; i < 1900; ++i) chain += " + a";
    Parsed r = parse_module(chain + "\n");
    EXPECT_TRUE(r.syntax_errors.empty());
    // This extends the same string, so the second chain has 1900 + 3100 = 5000 operators. The
    // newline is added only in the parse calls to keep the chain open for this.
    for (int i = 0; i < 3100; ++i) chain += " + a";
    Parsed s = parse_module(chain + "\n");
    EXPECT_NE(testing::errors_of(s).find("too deeply nested"), std::string::npos);
    exercise(s);
  });
}

TEST(BadBytesTest, NeverCrash) {
  // Entries with a NUL inside need the explicit length, because building a std::string from a
  // plain literal stops at the first NUL.
  std::vector<std::string> cases = {
      "",
      "\xEF\xBB\xBF",
      "\xEF\xBB\xBFx = 1\n",
      std::string("x = 1\0y = 2\n", 12),
      "x = 1\ry = 2\r",
      "x = '\xff\xfe'\n",
      "\xc3\x28 = 1\n",
      "def f(:\n\t\t  pass\n  x\n",
      "\"\"\"unterminated\n",
      "f'{",
      "f'{x!",
      "f\"{x:{y:{z",
      "t'{x}' 'a' b'c'",
      "class",
      "@",
      "lambda",
      "match x:\n case",
      "x = [\n",
      "\\",
      "x \\\n",
      "if x:\n  pass\n else:\n pass\n",
      "€ = 1\n",
      "0x = 0b2 + 09 + 1__0 + 1_ + 0o8\n",
  };
  // These two inputs hold a single token of 1 MiB, a string and then a name without a final
  // newline, to try token length instead of nesting.
  cases.push_back("x = '" + std::string(1 << 20, 'a') + "'\n");
  cases.push_back(std::string(1 << 20, 'a'));
  for (const std::string &text : cases) {
    for (Mode mode : {Mode::Module, Mode::Ipython}) {
      Parsed p = parse_module(text, ParseOptions{mode, SourceType::Python, PyVersion::latest()});
      check_ranges(p, text.size());
      for (const auto &e : p.syntax_errors) {
        EXPECT_LE(e.range.end, text.size());
        EXPECT_FALSE(e.message.empty());
      }
      // Comments of the parse equal those of the standalone tokenizer.
      std::vector<Token> alone = tokenize(text, mode);
      // The ranges are compared, not just the counts, so a comment found at another offset also
      // fails.
      std::vector<TextRange> a, b;
      for (const Token &t : alone) {
        if (t.kind == TokenKind::Comment) a.push_back(t.range);
      }
      for (const Token &t : p.tokens) {
        if (t.kind == TokenKind::Comment) b.push_back(t.range);
      }
      EXPECT_EQ(a, b);
    }
  }
  // The loop above accepts any outcome that keeps the ranges valid. These lines pin down which
  // inputs must fail and which must parse; a lone carriage return ends a line, giving two
  // statements.
  EXPECT_FALSE(parse_module("x = '\xff'\n").syntax_errors.empty());
  EXPECT_FALSE(parse_module(std::string("x\0", 2)).syntax_errors.empty());
  EXPECT_TRUE(parse_module("\xEF\xBB\xBFx = 1\n").syntax_errors.empty());
  EXPECT_TRUE(parse_module("x = 1\ry = 2\r").syntax_errors.empty());
  EXPECT_EQ(parse_module("x = 1\ry = 2\r").module.body.size(), 2u);
}

TEST(MutationTest, MutatedSourcesKeepTheInvariants) {
  const std::string base = R"py(import os
from typing import List as L, Dict

@decorator(arg=1)
class Shape(Base, metaclass=Meta):
    """Docstring."""
    x: int = 0

    def area(self, scale: float = 1.0, *args, key=None, **kw) -> float:
        if self.x > 0 and not key:
            return [i * scale for i in range(self.x) if i % 2][0]
        elif key is None:
            raise ValueError(f"bad {self.x!r:>{10}} value")
        else:
            with open("f") as fh, lock:
                return {k: v for k, v in kw.items()}
        try:
            pass
        except (OSError, KeyError) as e:
            print(e, sep="")
        finally:
            del self.x

    async def run(self):
        async for item in self.items():
            await item
        match self.x:
            case [1, *rest] | {"k": v, **kw} if v:
                pass
            case Point(x=0) as p:
                yield p
)py";
  // The seed is constant and std::mt19937 has a standard sequence, so every run makes the same 400
  // mutants. Changing the order or number of rng calls changes all mutants after that point.
  std::mt19937 rng(12345);
  const char *insertions[] = {"(",    ")", "[",  "]",  "{", "}", "'",      "\"",   ":", "\n",
                              "    ", "#", "\\", "f'", "=", ",", "lambda", "def ", "@"};
  for (int round = 0; round < 400; ++round) {
    std::string text = base;
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      // The + 1 lets an edit land at the very end, and it avoids a modulo by zero once an earlier
      // edit has emptied the text. All four edits accept a position equal to the size.
      size_t at = rng() % (text.size() + 1);
      switch (rng() % 4) {
      case 0:
        text.erase(at, 1 + rng() % 5);
        break;
      case 1:
        text.insert(at, insertions[rng() % std::size(insertions)]);
        break;
      case 2:
        text.resize(at);
        break;
      default:
        // Repeats up to 19 bytes in place. substr returns its own string, so inserting into the
        // text it came from is well defined.
        text.insert(at, text.substr(at, rng() % 20));
        break;
      }
    }
    for (Mode mode : {Mode::Module, Mode::Ipython}) {
      Parsed p = parse_module(text, ParseOptions{mode, SourceType::Python, PyVersion::latest()});
      check_ranges(p, text.size());
      std::vector<Token> alone = tokenize(text, mode);
      size_t comments_alone = 0, comments_parse = 0;
      for (const Token &t : alone) comments_alone += t.kind == TokenKind::Comment;
      for (const Token &t : p.tokens) comments_parse += t.kind == TokenKind::Comment;
      EXPECT_EQ(comments_alone, comments_parse) << text;
      // Neighbouring tokens may touch but not overlap. Starting at 1 also covers lists with no
      // token or one token, where there is nothing to compare.
      for (size_t i = 1; i < p.tokens.size(); ++i) {
        EXPECT_LE(p.tokens[i - 1].range.end, p.tokens[i].range.start) << text;
      }
    }
  }
}

TEST(ConcurrencyTest, ThreadsParseAtOnceWithEqualResults) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text +=
        fmt::format("def function_with_a_long_name_{}(a, b=f'{{x!r}}'):\n    return [a for a in "
                    "b if a] + {{'k': {}}}\n",
                    i, i);
  }
  Parsed reference = parse_module(text);
  ASSERT_TRUE(reference.syntax_errors.empty()) << testing::errors_of(reference);
  std::vector<std::thread> threads;
  // Ints, not bools: std::vector<bool> packs its elements into shared words, so threads writing
  // neighbouring results would race. Here each thread writes only its own element.
  std::vector<int> equal(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads run. The text and the
    // reference are shared by reference and only read.
    threads.emplace_back([&, t] {
      bool all = true;
      for (int round = 0; round < 5; ++round) {
        Parsed p = parse_module(text);
        all = all && p.module == reference.module && p.tokens == reference.tokens;
      }
      equal[static_cast<size_t>(t)] = all ? 1 : 0;
    });
  }
  // Joining makes the threads' writes to equal visible here, and destroying a std::thread that is
  // still joinable would end the program.
  for (auto &th : threads) th.join();
  EXPECT_EQ(equal, std::vector<int>(8, 1));
}

} // namespace
} // namespace torvane::py
