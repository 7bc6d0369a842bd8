// Bad input binds without a crash: every crasher of the binder's and the parser's fuzzers,
// and hand-written inputs full of parser recovery placeholders, bind with every issued key
// bound and no internal error.

#include "lib/binding/dump.h"
#include "lib/binding/testing/test_lookup.h"
#include "util/fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace torvane::binding {
namespace {

namespace fs = std::filesystem;

// Both tests of malformed text and the nesting test funnel through here. The static lookup is
// built on the first call and shared by later ones, and `what` labels the input in a failure.
void expect_sound(const std::string &text, const std::string &what) {
  static const testing::TestLookup lookup;
  auto bindings = testing::bind_text(text, lookup);
  EXPECT_EQ(keys_lacking_bindings(*bindings), std::vector<std::string>{}) << what;
  for (const auto &e : bindings->binding_errors().errors()) {
    // Syntax errors are expected from such input, so other error kinds pass; an internal error
    // means the binder broke its own rules.
    EXPECT_NE(e.error_kind(), ErrorKind::InternalError) << what << ": " << e.msg_header();
  }
  // Dumping also runs the printers over whatever the bad input produced, so a crash while printing
  // fails the test too.
  EXPECT_FALSE(dump_bindings(*bindings).empty()) << what;
}

TEST(Robustness, FuzzerCrashers) {
  const char *src = std::getenv("TORVANE_SOURCE_DIR");
  // Without the variable the paths are taken relative to the working directory.
  fs::path root(src ? src : ".");
  size_t files = 0;
  for (const char *dir : {"lib/binding/fuzz/crashers", "python_parser/fuzz/crashers"}) {
    if (!fs::is_directory(root / dir)) continue;
    for (const auto &e : fs::directory_iterator(root / dir)) {
      if (e.path().filename() == "README.md") continue;
      auto text = read_to_string(e.path(), ReadLimit::Source);
      // The assert leaves the test before a failed read is dereferenced on the next line.
      ASSERT_TRUE(text.ok());
      expect_sound(*text, e.path().string());
      ++files;
    }
  }
  // Missing directories are skipped, so a wrong root would otherwise let the test pass without
  // binding anything.
  EXPECT_GT(files, 0u);
}

TEST(Robustness, RecoveryPlaceholders) {
  const char *inputs[] = {
      "def (:\n  pass\n",
      "class :\n  x = \n",
      "@\ndef f(): pass\n",
      "@dec\nclass (Base, metaclass=):\n  pass\n",
      "for in :\n  break\nelse:\n  continue\n",
      "while :\n  pass\n",
      "with as :\n  pass\n",
      "try:\n  pass\nexcept as e:\n  pass\nfinally:\n",
      "import \nfrom . import \nfrom .. import (a, \n",
      "x: = 1\ny += \n(z := )\n",
      "lambda : \nlambda *, : 0\n",
      "[x for in ]\n{k: for k in }\n",
      "match :\n  case :\n    pass\n  case [a, *]:\n    pass\n",
      "def f[T: , *Ts, **P](a: 'List[', *, b=) -> '':\n  yield from\n",
      "global \nnonlocal x\ndef g():\n  nonlocal y\n  global\n",
      "type = \ntype X[ = int\n",
      "if x is None and y is None or not z:\n  pass\nelif isinstance(x, ):\n  pass\n",
      "del \nassert \nraise from\nreturn\nyield\nawait\n",
      "__all__ = [1, x, 'a' + b]\n__all__ += f()\n__all__.extend(\n",
      "class C:\n  def m(self):\n    self. = 1\n    super().\n",
      "f'{'\nb''\nrb'\\'\n",
      "x = ("
      "("
      "("
      "["
      "{"
      "1"
      "}"
      "]"
      ")"
      ")"
      ")\n",
  };
  for (const char *text : inputs) expect_sound(text, text);
}

TEST(Robustness, DeepNesting) {
  std::string text = "x = " + std::string(150, '(') + "1" + std::string(150, ')') + "\n";
  expect_sound(text, "deep parentheses");
  std::string blocks;
  // Line i is indented by i spaces, from 0 to 79, so each `if` is the body of the one before it
  // and the `pass` at 80 spaces closes the chain.
  for (int i = 0; i < 80; ++i) blocks += std::string(static_cast<size_t>(i), ' ') + "if x:\n";
  blocks += std::string(80, ' ') + "pass\n";
  expect_sound(blocks, "deep blocks");
}

} // namespace
} // namespace torvane::binding
