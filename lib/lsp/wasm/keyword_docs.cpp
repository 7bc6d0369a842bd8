// Keyword documentation for hover: one sentence chosen by the keyword's syntactic context and
// a link into the Python language reference. Rows of a keyword are tried in order; the first
// whose test holds is used.

#include "lib/lsp/wasm/internal/keyword_docs.h"

#include "python_model/ast.h"
#include "python_parser/token.h"
#include "types/display.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>

namespace torvane::editor::internal {

namespace {

// Has no trailing slash because both hover functions add the slash, the version segment and the
// path themselves.
constexpr std::string_view kDocsBase = "https://docs.python.org";

// What a row's test may look at: the nodes covering the keyword and the keyword's start offset.
// `nodes` is a reference, so the vector it is built from has to outlive the context.
// `keyword_hover` keeps both as locals for this reason.
struct Context {
  const std::vector<py::NodeRef> &nodes;
  uint32_t start;

  // Searches the whole chain and ignores depth, so an outer statement counts as much as the
  // nearest node. Where the nearest construct has to decide, the rows use `innermost` instead.
  template <class T> bool any() const {
    return std::any_of(nodes.begin(), nodes.end(), [](const py::NodeRef &n) { return n.is<T>(); });
  }
  // The innermost node among the given kinds.
  template <class... T> std::optional<py::NodeKind> innermost() const {
    // Relies on `nodes` running from the innermost node outwards, since the first hit is returned.
    for (const py::NodeRef &n : nodes) {
      // The kinds are tested together on each node, so the order of the template arguments has no
      // effect. For a conditional expression inside an `if` statement the result is `ExprIf`, even
      // where `StmtIf` is listed before it.
      if ((n.is<T>() || ...)) return n.kind();
    }
    // An empty optional compares unequal to every node kind, so tests of the form
    // `innermost<...>() == K::X` simply fail and the keyword's last row is reached.
    return std::nullopt;
  }
  bool comprehension() const { return any<py::Comprehension>(); }
  // Finds the operator by position: the keyword belongs to the operator whose two operands it
  // stands between. In `a < b not in c` the operands cover 0-1, 4-5 and 13-14. For `not` at 6 the
  // first gap fails, as 6 is not below 4. The second holds, as 5 <= 6 < 13, and gives `NotIn`. The
  // `in` at 10 lies in the same gap and gets the same answer.
  std::optional<py::CmpOp> comparison_operator() const {
    for (const py::NodeRef &n : nodes) {
      const auto *cmp = n.dyn<py::ExprCompare>();
      // A comparison also covers keywords inside its operands; those match no gap, and the search
      // moves on to the next node out. In `f(not a) is not b` the `not` at 2 lies before the left
      // operand's end at 8 and gets no operator, while the one at 12 gives `IsNot`.
      if (cmp == nullptr) continue;
      TextRange left = cmp->left.range();
      // Stops at the shorter of the two lists, so neither is indexed past its end should they
      // differ in length.
      for (size_t i = 0; i < cmp->ops.size() && i < cmp->comparators.size(); ++i) {
        const TextRange right = cmp->comparators[i].range();
        // The left bound is inclusive because a keyword may directly follow its operand: in `"a"in
        // b` the operand ends at 3 and `in` starts at 3.
        if (left.end <= start && start < right.start) return cmp->ops[i];
        // In a chained comparison each comparator is the left operand of the next operator.
        left = right;
      }
    }
    return std::nullopt;
  }
};

// One explanation of a keyword. `when` is a plain function pointer, so the tests must be lambdas
// without captures and can use nothing but the context. The path is relative to the version
// segment of the documentation URL.
struct Row {
  std::string_view keyword;
  bool (*when)(const Context &);
  std::string_view text;
  std::string_view path;
  // Makes `keyword_hover` link to the 3.15 documentation rather than the general "3" one. It comes
  // last with a default so that the other rows can leave it out.
  bool v315 = false;
};

// The test of fallback rows. Each keyword ends with one, so a keyword in the table gets a text
// even when there is no syntax tree to inspect.
bool always(const Context &) { return true; }

// The rows of every keyword, each keyword's rows together and in the order they are tried.
using K = py::NodeKind;

// Adding a row takes care with its place. `keyword_documentation` stops at the first row of
// another keyword, so a row set apart from its group is never reached, and neither is one placed
// after the group's `always` row. Spelling is matched exactly, including the capitals of `False`,
// `None` and `True`.
constexpr Row kKeywordRows[] = {
    {"and", always,
     "Evaluates the right operand only when the left operand is true, then returns one of the "
     "operands.",
     "reference/expressions.html#boolean-operations"},
    {"as",
     [](const Context &c) {
       // All four `as` tests list the same kinds so that only the nearest construct decides. For
       // `with open(p) as f:` inside an `except` body the `WithItem` comes before the
       // `ExceptHandler`, so this test fails and the context manager row is used.
       return c.innermost<py::ExceptHandler, py::PatternMatchAs, py::Alias, py::WithItem>() ==
              K::ExceptHandler;
     },
     "Binds the handled exception to a name for the duration of the handler.",
     "reference/compound_stmts.html#except-clause"},
    {"as",
     [](const Context &c) {
       return c.innermost<py::ExceptHandler, py::PatternMatchAs, py::Alias, py::WithItem>() ==
              K::PatternMatchAs;
     },
     "Binds the value matched by a pattern to a name.",
     "reference/compound_stmts.html#the-match-statement"},
    {"as",
     [](const Context &c) {
       return c.innermost<py::ExceptHandler, py::PatternMatchAs, py::Alias, py::WithItem>() ==
              K::Alias;
     },
     "Binds an imported module or name under an alternate name.",
     "reference/simple_stmts.html#the-import-statement"},
    {"as",
     [](const Context &c) {
       return c.innermost<py::ExceptHandler, py::PatternMatchAs, py::Alias, py::WithItem>() ==
              K::WithItem;
     },
     "Binds the value returned by a context manager's enter method.",
     "reference/compound_stmts.html#the-with-statement"},
    {"as", always, "Binds a value under a name in the surrounding construct.",
     "reference/compound_stmts.html"},
    {"assert", always,
     "Checks a condition and raises `AssertionError` when it is false. Assertions may be "
     "disabled with optimization.",
     "reference/simple_stmts.html#the-assert-statement"},
    {"async", [](const Context &c) { return c.comprehension(); },
     "Marks a comprehension clause as asynchronous.",
     "reference/expressions.html#displays-for-lists-sets-and-dictionaries"},
    {"async", [](const Context &c) { return c.any<py::StmtFor>(); },
     "Marks a `for` statement as asynchronous, iterating with the asynchronous iteration "
     "protocol.",
     "reference/compound_stmts.html#the-async-for-statement"},
    {"async", [](const Context &c) { return c.any<py::StmtWith>(); },
     "Marks a `with` statement as asynchronous, using asynchronous context managers.",
     "reference/compound_stmts.html#the-async-with-statement"},
    {"async", always, "Marks a function definition as asynchronous.",
     "reference/compound_stmts.html#coroutine-function-definition"},
    {"await", always, "Suspends the current coroutine until the awaitable completes.",
     "reference/expressions.html#await-expression"},
    {"break", always, "Exits the nearest enclosing loop and skips that loop's `else` clause.",
     "reference/simple_stmts.html#the-break-statement"},
    {"class", always, "Creates a class object by executing the class body in a new namespace.",
     "reference/compound_stmts.html#class-definitions"},
    {"continue", always,
     "Skips the rest of the current loop iteration and proceeds with the next one.",
     "reference/simple_stmts.html#the-continue-statement"},
    {"def", always, "Defines a function and binds the resulting function object to a name.",
     "reference/compound_stmts.html#function-definitions"},
    {"del", always, "Deletes a name, item, slice, or attribute according to the target.",
     "reference/simple_stmts.html#the-del-statement"},
    {"elif", always,
     "Tests another condition when all preceding conditions in the `if` statement were false.",
     "reference/compound_stmts.html#the-if-statement"},
    {"else",
     [](const Context &c) {
       // The five `else` tests share one list of kinds for the same reason as those of `as`. With
       // an `if`/`else` in a loop body, the `StmtIf` is nearer than the `StmtFor` and wins. The
       // loop's own `else` lies outside that `if`, which leaves the `StmtFor` as the nearest.
       return c.innermost<py::StmtFor, py::StmtWhile, py::StmtIf, py::StmtTry, py::ExprIf>() ==
              K::StmtFor;
     },
     "Introduces the suite run after iteration is exhausted, but not after `break`.",
     "reference/compound_stmts.html#the-for-statement"},
    {"else",
     [](const Context &c) {
       return c.innermost<py::StmtFor, py::StmtWhile, py::StmtIf, py::StmtTry, py::ExprIf>() ==
              K::StmtWhile;
     },
     "Introduces the suite run when the condition becomes false, but not after `break`.",
     "reference/compound_stmts.html#the-while-statement"},
    {"else",
     [](const Context &c) {
       return c.innermost<py::StmtFor, py::StmtWhile, py::StmtIf, py::StmtTry, py::ExprIf>() ==
              K::StmtIf;
     },
     "Introduces the suite selected when all preceding conditions are false.",
     "reference/compound_stmts.html#the-if-statement"},
    {"else",
     [](const Context &c) {
       return c.innermost<py::StmtFor, py::StmtWhile, py::StmtIf, py::StmtTry, py::ExprIf>() ==
              K::StmtTry;
     },
     "Introduces the suite run when the `try` suite completes without an exception or "
     "control-flow exit.",
     "reference/compound_stmts.html#the-try-statement"},
    {"else",
     [](const Context &c) {
       // In `x = a if c else b` within a loop or an `if` suite, the expression is nearer than the
       // statement around it, so the text about values is chosen and not one about suites.
       return c.innermost<py::StmtFor, py::StmtWhile, py::StmtIf, py::StmtTry, py::ExprIf>() ==
              K::ExprIf;
     },
     "Introduces the value selected when a conditional expression's condition is false.",
     "reference/expressions.html#conditional-expressions"},
    {"else", always, "Introduces a fallback branch in the surrounding construct.",
     "reference/compound_stmts.html"},
    {"except",
     [](const Context &c) {
       // The star is recorded on the `try` statement, not on the handler, as Python does not allow
       // `except` and `except*` to be mixed in one `try`.
       for (const py::NodeRef &n : c.nodes) {
         if (const auto *t = n.dyn<py::StmtTry>(); t && t->is_star) return true;
       }
       return false;
     },
     "Handles matching subgroups from an exception group independently with `except*`.",
     "reference/compound_stmts.html#except-clause"},
    {"except", always,
     "Handles an exception raised by the associated `try` suite when its type matches.",
     "reference/compound_stmts.html#except-clause"},
    {"False", always, "The false value of the `bool` type.", "library/constants.html#False"},
    {"finally", always,
     "Runs a cleanup suite when control leaves the associated `try` statement, including "
     "during exceptions and returns.",
     "reference/compound_stmts.html#finally-clause"},
    {"for", [](const Context &c) { return c.comprehension(); },
     "Introduces an iteration clause in a comprehension.",
     "reference/expressions.html#displays-for-lists-sets-and-dictionaries"},
    {"for", always,
     "Iterates over an iterable, assigning each item to the target. Its `else` suite runs "
     "after exhaustion, but not after `break`.",
     "reference/compound_stmts.html#the-for-statement"},
    {"from", [](const Context &c) { return c.any<py::ExprYieldFrom>(); },
     "Delegates part of a generator's operation to another iterable.",
     "reference/expressions.html#yield-expressions"},
    {"from", [](const Context &c) { return c.any<py::StmtRaise>(); },
     "Introduces the explicit cause of an exception, or suppresses its context with `from "
     "None`.",
     "reference/simple_stmts.html#the-raise-statement"},
    {"from", always, "Introduces the module in a `from ... import ...` statement.",
     "reference/simple_stmts.html#the-import-statement"},
    {"global", always, "Makes listed names refer to bindings in the module's global scope.",
     "reference/simple_stmts.html#the-global-statement"},
    {"if",
     [](const Context &c) {
       // The four `if` tests share their list of kinds too. An `if` statement in the body of a
       // `case` has its own `StmtIf` nearer than the `MatchCase`, so it is not taken for a guard.
       return c.innermost<py::MatchCase, py::Comprehension, py::StmtIf, py::ExprIf>() ==
              K::MatchCase;
     },
     "Introduces a guard that must succeed after a `case` pattern matches.",
     "reference/compound_stmts.html#guards"},
    {"if",
     [](const Context &c) {
       // Holds for the filter in `[x for x in xs if x]`. In `[x for x in (a if b else c)]` the
       // `ExprIf` is nearer than the clause, and the conditional expression row is used.
       return c.innermost<py::MatchCase, py::Comprehension, py::StmtIf, py::ExprIf>() ==
              K::Comprehension;
     },
     "Filters items in a comprehension according to a condition.",
     "reference/expressions.html#displays-for-lists-sets-and-dictionaries"},
    {"if",
     [](const Context &c) {
       return c.innermost<py::MatchCase, py::Comprehension, py::StmtIf, py::ExprIf>() == K::StmtIf;
     },
     "Conditionally selects a suite.", "reference/compound_stmts.html#the-if-statement"},
    {"if",
     [](const Context &c) {
       return c.innermost<py::MatchCase, py::Comprehension, py::StmtIf, py::ExprIf>() == K::ExprIf;
     },
     "Selects one of two values according to a condition.",
     "reference/expressions.html#conditional-expressions"},
    {"if", always, "Conditionally selects a suite or value.",
     "reference/compound_stmts.html#the-if-statement"},
    {"import",
     [](const Context &c) {
       // Both import forms carry their own lazy flag and have to be checked separately. The row is
       // tried before the plain import row, whose test holds for every import.
       for (const py::NodeRef &n : c.nodes) {
         if (const auto *i = n.dyn<py::StmtImport>(); i && i->is_lazy) return true;
         if (const auto *f = n.dyn<py::StmtImportFrom>(); f && f->is_lazy) return true;
       }
       return false;
     },
     "Binds names through an import whose module loading is deferred until first use.",
     "reference/simple_stmts.html#lazy-imports", true},
    {"import", always, "Loads a module and binds selected names, or binds the module itself.",
     "reference/simple_stmts.html#the-import-statement"},
    {"in", [](const Context &c) { return c.comparison_operator() == py::CmpOp::NotIn; },
     "Tests whether the left operand is not a member of the right operand.",
     "reference/expressions.html#membership-test-operations"},
    {"in", always, "Tests whether the left operand is a member of the right operand.",
     "reference/expressions.html#membership-test-operations"},
    {"is", [](const Context &c) { return c.comparison_operator() == py::CmpOp::IsNot; },
     "Tests whether two references point to different objects.",
     "reference/expressions.html#is-not"},
    {"is", always, "Tests whether two references point to the same object.",
     "reference/expressions.html#is-not"},
    {"lambda", always, "Creates an anonymous function whose body is a single expression.",
     "reference/expressions.html#lambdas"},
    {"None", always, "The singleton value used to represent the absence of a value.",
     "library/constants.html#None"},
    {"nonlocal", always,
     "Makes listed names refer to existing bindings in the nearest enclosing function scope.",
     "reference/simple_stmts.html#the-nonlocal-statement"},
    {"not", [](const Context &c) { return c.comparison_operator() == py::CmpOp::NotIn; },
     "Negates a membership test, producing `True` when the left operand is not a member of the "
     "right operand.",
     "reference/expressions.html#membership-test-operations"},
    {"not", [](const Context &c) { return c.comparison_operator() == py::CmpOp::IsNot; },
     "Completes the `is not` operator, which tests whether two references point to different "
     "objects.",
     "reference/expressions.html#is-not"},
    {"not", always, "Negates the truth value of its operand.",
     "reference/expressions.html#boolean-operations"},
    {"or", always,
     "Evaluates the right operand only when the left operand is false, then returns one of the "
     "operands.",
     "reference/expressions.html#boolean-operations"},
    {"pass", always,
     "Performs no operation; it is a placeholder where syntax requires a statement.",
     "reference/simple_stmts.html#the-pass-statement"},
    {"raise",
     [](const Context &c) {
       // The nearest `raise` statement settles the answer, whether or not it has a cause. `raise E
       // from None` counts as well: its cause is the expression `None`, which is present in the
       // tree.
       for (const py::NodeRef &n : c.nodes) {
         if (const auto *r = n.dyn<py::StmtRaise>()) return static_cast<bool>(r->cause);
       }
       return false;
     },
     "Raises an exception with an explicit cause set or suppressed by `from`.",
     "reference/simple_stmts.html#the-raise-statement"},
    {"raise",
     [](const Context &c) {
       for (const py::NodeRef &n : c.nodes) {
         // A missing exception expression means a bare `raise`. For `raise E` both this test and
         // the one for a cause fail, and the next row, which asks only for a `StmtRaise`, applies.
         if (const auto *r = n.dyn<py::StmtRaise>()) return !r->exc;
       }
       return false;
     },
     "Re-raises the exception currently being handled.",
     "reference/simple_stmts.html#the-raise-statement"},
    {"raise", [](const Context &c) { return c.any<py::StmtRaise>(); },
     "Raises the specified exception.", "reference/simple_stmts.html#the-raise-statement"},
    {"raise", always, "Raises an exception, or re-raises the exception currently being handled.",
     "reference/simple_stmts.html#the-raise-statement"},
    {"return", always, "Leaves the current function and supplies its result to the caller.",
     "reference/simple_stmts.html#the-return-statement"},
    {"True", always, "The true value of the `bool` type.", "library/constants.html#True"},
    {"try", always,
     "Runs a protected suite with optional exception handlers, an `else` suite, and cleanup in "
     "`finally`.",
     "reference/compound_stmts.html#the-try-statement"},
    {"while", always,
     "Repeats a suite while its condition is true. Its `else` suite runs when the condition "
     "becomes false, but not after `break`.",
     "reference/compound_stmts.html#the-while-statement"},
    {"with", always,
     "Runs a suite under one or more context managers, ensuring their exit methods are called.",
     "reference/compound_stmts.html#the-with-statement"},
    {"yield", [](const Context &c) { return c.any<py::ExprYieldFrom>(); },
     "Delegates part of a generator's operation to another iterable with `yield from`.",
     "reference/expressions.html#yield-expressions"},
    {"yield", always, "Suspends a generator and produces a value for its caller.",
     "reference/expressions.html#yield-expressions"},
    {"case", always,
     "Introduces a pattern and optional guard within a `match` statement. `case` is a soft "
     "keyword.",
     "reference/compound_stmts.html#the-match-statement"},
    {"lazy", always,
     "Marks an import as potentially lazy, deferring module loading until the imported name is "
     "first used. `lazy` is a soft keyword added in Python 3.15.",
     "reference/simple_stmts.html#lazy-imports", true},
    {"match", always,
     "Evaluates a subject and selects the first `case` whose pattern and optional guard "
     "succeed. `match` is a soft keyword.",
     "reference/compound_stmts.html#the-match-statement"},
    {"type", always, "Declares a type alias. `type` is a soft keyword in this context.",
     "reference/simple_stmts.html#the-type-statement"}};

// The rows of `keyword`, in the order they are tried; none for a word that is no keyword.
std::span<const Row> keyword_documentation(std::string_view keyword) {
  // Yields the end of the table for a word without rows. The second search then starts and stops
  // there, and the span is empty.
  const Row *first = std::find_if(std::begin(kKeywordRows), std::end(kKeywordRows),
                                  [&](const Row &row) { return row.keyword == keyword; });
  // The end of the run of equal keywords, which is why the rows of a keyword must be adjacent.
  const Row *last = std::find_if(first, std::end(kKeywordRows),
                                 [&](const Row &row) { return row.keyword != keyword; });
  // The span points into the constant table, so it stays valid for the life of the program.
  return {first, last};
}

// A soft keyword counts only where the syntax around it makes it one.
bool soft_keyword_applies(std::string_view word, const std::vector<py::NodeRef> &nodes,
                          uint32_t start) {
  // Any covering node may confirm the word. For `case`, `match` and `type` the part after the
  // keyword must start beyond the word. In `match match:` the subject starts at 6: the first word
  // at 0 passes, as 6 > 0, while the second at 6 fails, as it is the subject's name.
  for (const py::NodeRef &n : nodes) {
    if (word == "case") {
      // A name `case` used in the body comes after the pattern, so it does not pass.
      if (const auto *c = n.dyn<py::MatchCase>(); c && c->pattern.range().start > start)
        return true;
    } else if (word == "match") {
      if (const auto *m = n.dyn<py::StmtMatch>(); m && m->subject.range().start > start)
        return true;
    } else if (word == "type") {
      if (const auto *a = n.dyn<py::StmtTypeAlias>(); a && a->name.range().start > start)
        return true;
    } else if (word == "lazy") {
      // `lazy` opens the statement, so the offsets must be equal. A later word in a lazy import,
      // such as an imported name, starts further on and is refused.
      if (const auto *i = n.dyn<py::StmtImport>(); i && i->is_lazy && i->range.start == start)
        return true;
      if (const auto *f = n.dyn<py::StmtImportFrom>(); f && f->is_lazy && f->range.start == start) {
        return true;
      }
    }
  }
  // Also the result for an empty node list: without a syntax tree a soft keyword gets no
  // explanation, while hard keywords still do.
  return false;
}

} // namespace

// Searches the token list and needs no syntax tree. The binary search depends on the tokens being
// sorted by their end offsets. The token is returned by value, so it does not depend on the parse
// result staying alive.
std::optional<py::Token> keyword_token_at(ide::EditorQuery t, const Handle &handle,
                                          uint32_t position) {
  std::shared_ptr<const ParsedModule> parsed = t.get_parsed_module(handle);
  if (!parsed || !parsed->tokens) return std::nullopt;
  // Refers into the parse result, which `parsed` keeps alive until the function returns.
  const std::vector<py::Token> &tokens = *parsed->tokens;
  // The token holding the position; at a boundary both, the left one first.
  auto it = std::lower_bound(tokens.begin(), tokens.end(), position,
                             [](const py::Token &tok, uint32_t p) { return tok.range.end < p; });
  // Visits every token touching the position. In `(not x)` at position 1 the parenthesis ends
  // there and is looked at first; it is no keyword, so the loop goes on to `not`, which starts at
  // 1. In `x in y` position 4, just after `in`, still finds the keyword, whereas position 1
  // touches only `x` and gives none.
  for (; it != tokens.end() && it->range.start <= position; ++it) {
    if (py::is_keyword(it->kind)) return *it;
  }
  return std::nullopt;
}

// Finds the clause whose target and iterable enclose the position, then asks for the iterable's
// type. `keyword_hover` has only membership texts for `in`, so a caller wanting the loop text has
// to try this function first. A membership `in` gives none here.
std::optional<HoverWithVerbosity> iteration_hover(ide::EditorQuery t, const Handle &handle,
                                                  const Module &module, uint32_t position) {
  std::optional<py::Token> keyword = keyword_token_at(t, handle, position);
  // The spelling is compared because the lookup accepts any keyword, including others within the
  // same loop header.
  if (!keyword || module.code_at(keyword->range) != "in") return std::nullopt;
  std::shared_ptr<const py::Parsed> ast = t.module_ast(handle);
  if (!ast) return std::nullopt;
  const std::vector<py::NodeRef> nodes = ide::covering_nodes(ast->module, position);
  std::optional<uint32_t> iterable;
  bool comprehension = false;
  // Runs over all nodes even after a clause is found. This cannot mislabel a `for` statement,
  // since Python allows no statement inside a comprehension.
  for (const py::NodeRef &n : nodes) {
    comprehension = comprehension || n.dyn<py::Comprehension>() != nullptr;
    if (iterable) continue;
    // Both stay null for nodes that are no iteration clause, so testing `target` alone is enough
    // below.
    const py::Expr *target = nullptr, *iter = nullptr;
    if (const auto *f = n.dyn<py::StmtFor>()) {
      target = &f->target;
      iter = &f->iter;
    } else if (const auto *c = n.dyn<py::Comprehension>()) {
      target = &c->target;
      iter = &c->iter;
    }
    // Accepts only the gap between target and iterable. In `for x in xs:` the target ends at 5 and
    // the iterable starts at 9, so position 7 passes and the offset 9 is kept. An `in` inside the
    // iterable or the loop body lies past the iterable's start and fails.
    if (target != nullptr && target->range().end <= position && iter->range().start > position) {
      iterable = iter->range().start;
    }
  }
  if (!iterable) return std::nullopt;
  // The type query takes an offset, so the iterable is identified by where it starts.
  std::optional<Type> type = t.get_type_at_impl_with_options(handle, *iterable, true);
  if (!type) return std::nullopt;
  const std::string_view text =
      comprehension
          ? "Separates the target and iterable in a comprehension's iteration clause."
          : "Separates the target and iterable in a `for` statement. The iterable is evaluated "
            "once, then its items are assigned to the target one by one.";
  // Chosen by the same flag as the text, so that explanation and link describe the same construct.
  const std::string_view path =
      comprehension ? "reference/expressions.html#displays-for-lists-sets-and-dictionaries"
                    : "reference/compound_stmts.html#the-for-statement";
  HoverWithVerbosity out;
  out.contents = fmt::format(
      "```python\n(keyword) in\n```\n---\nIteration over `{}`\n\n{}\n\n[Python language "
      "reference]({}/3/{})",
      display_string(*type), text, kDocsBase, path);
  // The range covers the whole keyword, wherever in it the position was.
  out.range = module.to_lsp_range(keyword->range);
  return out;
}

// Finds the keyword, rejects soft keywords used as plain names, then renders the first row that
// fits. The tokens are required but the tree is not: with no tree, `raise` passes none of its
// specific tests and gets the general text that covers both raising and re-raising.
std::optional<HoverWithVerbosity> keyword_hover(ide::EditorQuery t, const Handle &handle,
                                                const Module &module, uint32_t position) {
  std::shared_ptr<const ParsedModule> parsed = t.get_parsed_module(handle);
  std::optional<py::Token> keyword = keyword_token_at(t, handle, position);
  if (!parsed || !keyword) return std::nullopt;
  const std::string_view word = module.code_at(keyword->range);
  std::vector<py::NodeRef> nodes;
  // Looks up nodes at the keyword's start and not at the position, which may be the keyword's end,
  // where a neighbouring node can begin. The start is also the offset that the soft keyword and
  // comparison tests work with.
  if (parsed->ast) nodes = ide::covering_nodes(parsed->module(), keyword->range.start);
  // These words can also be ordinary names. The list has to agree with `soft_keyword_applies`,
  // which returns false for any word it has no branch for: a word added only here would never get
  // a hover, and one added only there would not be checked.
  if ((word == "case" || word == "match" || word == "type" || word == "lazy") &&
      !soft_keyword_applies(word, nodes, keyword->range.start)) {
    return std::nullopt;
  }
  const Context context{nodes, keyword->range.start};
  for (const Row &row : keyword_documentation(word)) {
    if (!row.when(context)) continue;
    // The `lazy` row, for example, gets the version segment "3.15", the `match` row gets "3".
    const std::string link = fmt::format("{}/{}/{}", kDocsBase, row.v315 ? "3.15" : "3", row.path);
    HoverWithVerbosity out;
    out.contents =
        fmt::format("```python\n(keyword) {}\n```\n---\n{}\n\n[Python language reference]({})",
                    word, row.text, link);
    out.range = module.to_lsp_range(keyword->range);
    return out;
  }
  // Reached only for a keyword without rows in the table, since each group ends with a row whose
  // test holds unconditionally.
  return std::nullopt;
}

} // namespace torvane::editor::internal
