// Every operation over the tree and the comments must survive broken input: each prefix of a
// sample module (unclosed brackets, strings and blocks) goes through all of them.

#include "python_model/ast.h"
#include "python_model/comment_section.h"
#include "python_model/folding.h"
#include "python_model/ignore.h"
#include "python_model/sys_info.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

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

TEST(Robustness, EveryPrefixOfAModule) {
  const std::string full = kSample;
  const SysInfo info;
  for (size_t n = 0; n <= full.size(); ++n) {
    const std::string text = full.substr(0, n);
    auto parse = Ast::parse_with_version(text, PythonVersion(3, 12, 0), py::SourceType::Python);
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
    for (const auto &[range, kind] : folds.ranges) {
      ASSERT_LE(range.start, range.end) << n;
      ASSERT_LE(range.end, text.size()) << n;
    }
    (void)CommentSection::extract_from_module(module);
    for (uint32_t offset = 0; offset <= text.size(); offset += 7) {
      for (py::NodeRef node : Ast::locate_node(parse.parsed.module, offset)) {
        ASSERT_TRUE(node.range().contains_inclusive(offset)) << n << " @" << offset;
      }
    }
  }
}

} // namespace
} // namespace torvane
