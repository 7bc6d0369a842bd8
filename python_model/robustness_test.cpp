// Every operation over the tree and the comments must survive broken input: each prefix of a
// sample module (unclosed brackets, strings and blocks) goes through all of them.

#include "python_model/ast.h"
#include "python_model/comment_section.h"
#include "python_model/folding.h"
#include "python_model/ignore.h"
#include "python_model/sys_info.h"
#include "python_parser/tests/deep_inputs.h"
#include "util/sanitizers.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

namespace torvane {
namespace {

// Mixes the constructs the walks look for: a section comment, ignore comments in several
// spellings, version and platform tests, a string annotation, a nested f-string, `match` and
// `except*`. Cutting the text at each length leaves each of them unfinished in turn.
constexpr const char *kSample = R"py(# Section one ----
import sys, os  # type: ignore[import]
from . import (a,  # torvane: ignore[bad-import]
    b)
if sys.version_info >= (3, 12) and not TYPE_CHECKING:
    x: 'List[int]' = [1,
        2]
elif sys.platform.startswith("win"):
    pass
@decorator(1)
class C(Base, metaclass=M):
    """Doc::

        code
    """
    def f(self, a: int = 1, *args: str, **kw) -> 'C':
        yield from g(f"{a!r:>{width}}")
        match a:
            case [x, *rest] if x: return {'k': x, **rest}
            case Point(x=1) | None: pass
try:
    lambda q: (await q)
except* (E, F) as e:
    del e
# vask-fixme[7]: later
)py";

// Several results are thrown away, because returning at all is what is tested for those calls.
// Checked are the ignore tables, the bounds of the folds and the positions of the located nodes.
TEST(Robustness, EveryPrefixOfAModule) {
  const std::string full = kSample;
  const SysInfo info;
  // The upper bound is inclusive, so both the empty text and the whole sample are tried.
  for (size_t n = 0; n <= full.size(); ++n) {
    const std::string text = full.substr(0, n);
    auto parse = Ast::parse_with_version(text, PythonVersion(3, 12, 0), py::SourceType::Python);
    // The table built from the parser's tokens must equal the one built from the raw text, even
    // where a string or bracket is never closed.
    ASSERT_EQ(Ignore::from_tokens(text, parse.parsed.tokens), Ignore::new_(text)) << n;
    (void)Ast::overly_nested_expression(parse.parsed.module.body);
    Module module = Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("/m.py"),
                                 std::make_shared<const std::string>(text));
    FoldingRangeCollector folds(module);
    for (const auto &s : parse.parsed.module.body) {
      folds.visit_stmt(s);
      (void)Ast::body_contains_yield(parse.parsed.module.body);
      if (auto *i = s.dyn<py::StmtIf>()) {
        (void)info.evaluate_bool(i->test);
        (void)SysInfo::depends_on_sys_info(i->test);
      }
    }
    // A fold over an unclosed block must still be an ordered range that ends within the text.
    for (const auto &[range, kind] : folds.ranges) {
      ASSERT_LE(range.start, range.end) << n;
      ASSERT_LE(range.end, text.size()) << n;
    }
    (void)CommentSection::extract_from_module(module);
    // Offsets are sampled seven bytes apart. Each prefix is parsed anew, so trying each byte would
    // make the work grow with the square of the sample's length.
    for (uint32_t offset = 0; offset <= text.size(); offset += 7) {
      for (py::NodeRef node : Ast::locate_node(parse.parsed.module, offset)) {
        // The end counts as inside, since the offset may equal the end of the text.
        ASSERT_TRUE(node.range().contains_inclusive(offset)) << n << " @" << offset;
      }
    }
  }
}

// Runs `fn` on a thread with a 2 MiB stack (sanitizer frames are several times larger).
void on_small_stack(std::function<void()> fn) {
  // The size must be set on the attributes before the thread is created; a running thread's stack
  // size cannot be chosen afterwards.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kAddressSanitizer ? size_t(16) << 20 : size_t(2) << 20);
  pthread_t thread;
  // The thread gets the address of the parameter `fn`, which stays valid because this function
  // joins the thread before it returns. If creation fails, the assertion returns early and there
  // is no thread to join.
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void *arg) -> void * {
                  (*static_cast<std::function<void()> *>(arg))();
                  return nullptr;
                },
                &fn),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Every walk of this library over the deepest trees the parser returns: each nesting shape
// repeated 100,000 times (refused past the parser's bound) and nearly up to the bound.
TEST(Robustness, WalksOverTheDeepestTrees) {
  const SysInfo info;
  for (const py::testing::DeepShape &shape : py::testing::deep_shapes()) {
    for (size_t n : {size_t(100000), py::testing::near_bound(shape)}) {
      const std::string text = shape.make(n);
      // Capturing by reference works because the call returns only after the thread has ended. The
      // parse result is local to the lambda, so destroying the deep tree also happens on the small
      // stack.
      on_small_stack([&] {
        auto parse = Ast::parse_with_version(text, PythonVersion(3, 14, 0), py::SourceType::Python);
        const auto &body = parse.parsed.module.body;
        (void)Ast::overly_nested_expression(body);
        (void)Ast::body_contains_yield(body);
        Module module = Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("/m.py"),
                                     std::make_shared<const std::string>(text));
        FoldingRangeCollector folds(module);
        size_t leaves = 0;
        for (const auto &s : body) {
          folds.visit_stmt(s);
          // The checks start at each expression that `recurse_exprs` reports, not only at the
          // outermost one, so they meet the nest at many depths.
          py::recurse_exprs(s, [&](const py::Expr &e) {
            (void)Ast::contains_await(e);
            (void)Ast::contains_only_container_displays(e);
            (void)Ast::decorator_trailing_name(e);
            (void)SysInfo::depends_on_sys_info(e);
            (void)info.evaluate_bool(e);
          });
          // Assignment targets and match patterns have walks of their own, which the expression
          // checks above do not call.
          if (auto *a = s.dyn<py::StmtAssign>()) {
            for (const auto &t : a->targets) Ast::expr_lvalue(t, [&](const auto &) { ++leaves; });
          }
          if (auto *m = s.dyn<py::StmtMatch>()) {
            for (const auto &c : m->cases) {
              Ast::pattern_lvalue(c.pattern, [&](const auto &) { ++leaves; });
              (void)Ast::pattern_is_irrefutable_for_subject(c.pattern, m->subject);
            }
          }
        }
        // The start, the middle and the end are tried. In a symmetric shape, such as n opening
        // brackets followed by n closing ones, the middle is next to the deepest point.
        for (uint32_t offset : {uint32_t(0), static_cast<uint32_t>(text.size() / 2),
                                static_cast<uint32_t>(text.size())}) {
          for (py::NodeRef node : Ast::locate_node(parse.parsed.module, offset)) {
            // A failure here leaves only the lambda; the loops outside go on with the next depth
            // and shape.
            ASSERT_TRUE(node.range().contains_inclusive(offset)) << shape.name;
          }
          (void)Ast::parent_node(parse.parsed.module, py::TextRange::empty_at(offset));
        }
      });
    }
  }
}

} // namespace
} // namespace torvane
