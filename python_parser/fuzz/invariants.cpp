/*
 * Parses one text in several ways and returns a description of the first property that fails, or
 * an empty string. Control runs from check_parse_invariants through check_mode, once per mode, to
 * check_expression, and each stops at its first problem. The tree part erases the six handle types
 * into AnyHandle so that one loop can measure heights without recursion. The helpers share a
 * `problem` string passed by reference: it must be empty on entry, and once it is set later
 * findings are dropped. Heights are checked before the walks, clone and hash run, since those are
 * good only up to the nesting cap.
 */
#include "python_parser/fuzz/invariants.h"

#include "python_parser/ast_ops.h"
#include "python_parser/internal/fields.h"
#include "python_parser/lexer.h"
#include "python_parser/parser.h"
#include "python_parser/tests/semantic_test_context.h"
#include "python_parser/visitor.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace torvane::py::fuzz {
namespace {

using internal::HandleHeight;
using internal::HasFields;
using internal::IsBox;
using internal::IsNodeList;
using internal::IsOptional;
using internal::kIsHandle;

// Any handle of the tree: the handle object and its family.
enum class Family : uint8_t { Expr, Stmt, Pattern, TypeParam, FStringPart, Element };
// Points at the handle object inside its parent's storage and owns nothing, so the tree must stay
// alive and unmoved while one of these is in use. The family must match the pointer's real type,
// as with_handle casts by it alone.
struct AnyHandle {
  const void *handle;
  Family family;
};

// Covers the same six types as kIsHandle, and collect_handles calls it only behind that test.
template <class H> constexpr Family family_of() {
  if constexpr (std::is_same_v<H, Expr>) return Family::Expr;
  if constexpr (std::is_same_v<H, Stmt>) return Family::Stmt;
  if constexpr (std::is_same_v<H, Pattern>) return Family::Pattern;
  if constexpr (std::is_same_v<H, TypeParam>) return Family::TypeParam;
  if constexpr (std::is_same_v<H, FStringPart>) return Family::FStringPart;
  if constexpr (std::is_same_v<H, InterpolatedStringElement>) return Family::Element;
}

// Undoes the type erasure: `f` is instantiated for all six handle types, and because the return
// type is deduced it must return the same type for each.
template <class F> decltype(auto) with_handle(AnyHandle h, F &&f) {
  switch (h.family) {
  case Family::Expr:
    return f(*static_cast<const Expr *>(h.handle));
  case Family::Stmt:
    return f(*static_cast<const Stmt *>(h.handle));
  case Family::Pattern:
    return f(*static_cast<const Pattern *>(h.handle));
  case Family::TypeParam:
    return f(*static_cast<const TypeParam *>(h.handle));
  case Family::FStringPart:
    return f(*static_cast<const FStringPart *>(h.handle));
  case Family::Element:
    return f(*static_cast<const InterpolatedStringElement *>(h.handle));
  }
  TORVANE_UNREACHABLE("bad handle family");
}

// Goes one step further than with_handle, from the typed handle to the concrete node struct, whose
// fields can then be listed.
template <class H, class F> decltype(auto) dispatch_any(const H &h, F &&f) {
  if constexpr (std::is_same_v<H, Expr>) return dispatch_expr(h, f);
  if constexpr (std::is_same_v<H, Stmt>) return dispatch_stmt(h, f);
  if constexpr (std::is_same_v<H, Pattern>) return dispatch_pattern(h, f);
  if constexpr (std::is_same_v<H, TypeParam>) return dispatch_type_param(h, f);
  if constexpr (std::is_same_v<H, FStringPart>) return dispatch_fstring_part(h, f);
  if constexpr (std::is_same_v<H, InterpolatedStringElement>) return dispatch_element(h, f);
}

// The handles `value` holds, directly or through inline structs, optionals, boxes and lists.
template <class T> void collect_handles(const T &value, std::vector<AnyHandle> &out) {
  // Stops at the handle and does not enter its node, so the result is the direct children only;
  // measure reaches deeper ones when it visits each child in turn.
  if constexpr (kIsHandle<T>) {
    // An absent child has no node to dispatch on, and its recorded height reads as 0, so it must
    // not enter the walk.
    if (!value.is_none()) out.push_back(AnyHandle{&value, family_of<T>()});
  } else if constexpr (IsNodeList<T>::value) {
    for (const auto &e : value) collect_handles(e, out);
  } else if constexpr (IsBox<T>::value || IsOptional<T>::value) {
    if (value) collect_handles(*value, out);
  } else if constexpr (HasFields<T>) {
    std::apply([&](auto... field) { (collect_handles(value.*(field.member), out), ...); },
               T::fields());
  }
}

// The children of a handle's node with the extra depth each sits at: 0, except under an
// `if`, whose i-th `elif`/`else` clause counts as nested i levels deep.
void children_of(AnyHandle h, std::vector<std::pair<AnyHandle, uint32_t>> &out) {
  // The caller reuses one buffer for many nodes, so the children of the last one have to go first.
  out.clear();
  std::vector<AnyHandle> found;
  with_handle(h, [&](const auto &typed) {
    dispatch_any(typed, [&](const auto &node) {
      using N = std::remove_cvref_t<decltype(node)>;
      // In an `if` with two further clauses, the test and body get 0, what the first clause holds
      // gets 1 and what the second holds gets 2. A statement of height 2 in the second clause thus
      // makes the `if` at least 1 + 2 + 2 = 5 high.
      if constexpr (std::is_same_v<N, StmtIf>) {
        collect_handles(node.test, found);
        collect_handles(node.body, found);
        for (const AnyHandle &c : found) out.emplace_back(c, 0);
        uint32_t below = 1;
        for (const ElifElseClause &clause : node.elif_else_clauses) {
          // Without this the handles of earlier clauses would be added again at a greater depth.
          found.clear();
          collect_handles(clause, found);
          for (const AnyHandle &c : found) out.emplace_back(c, below);
          ++below;
        }
      } else {
        collect_handles(node, found);
        for (const AnyHandle &c : found) out.emplace_back(c, 0);
      }
    });
  });
}

uint32_t recorded_height(AnyHandle h) {
  return with_handle(h, [](const auto &typed) { return HandleHeight::get(typed); });
}

// Visits each handle twice: first to push its children, then, when they are all done, to take its
// height from theirs. The map is keyed by the address of the handle object. Returns the largest
// height among the roots, 0 when there are none.
uint32_t measure(std::vector<AnyHandle> roots, std::string &problem) {
  // Post-order with an explicit stack; heights by node.
  std::unordered_map<const void *, uint32_t> heights;
  struct Frame {
    AnyHandle h;
    bool expanded;
  };
  std::vector<Frame> stack;
  for (const AnyHandle &r : roots) stack.push_back(Frame{r, false});
  std::vector<std::pair<AnyHandle, uint32_t>> children;
  while (!stack.empty()) {
    Frame &top = stack.back();
    // A copy, because `top` refers into the stack and dies with the pop below, while the handle is
    // still needed.
    AnyHandle h = top.h;
    // Computed again on the second visit, since the visits to the descendants in between have
    // overwritten the shared buffer.
    children_of(h, children);
    if (!top.expanded) {
      // Has to come before the pushes, which may reallocate the stack and leave `top` dangling.
      top.expanded = true;
      for (const auto &[c, _] : children) stack.push_back(Frame{c, false});
      continue;
    }
    stack.pop_back();
    uint32_t height = 1;
    // A leaf has no children and keeps 1; a node over one leaf at extra depth 0 gets 1 + 0 + 1 =
    // 2. The children's entries exist already, because they were popped first.
    for (const auto &[c, below] : children)
      height = std::max(height, 1 + below + heights[c.handle]);
    heights[h.handle] = height;
    uint32_t recorded = recorded_height(h);
    // The parser's field has 16 bits and saturates, so the computed height is clamped the same
    // way: 70000 is expected to be recorded as 65535.
    if (problem.empty() && recorded != std::min<uint32_t>(height, UINT16_MAX)) {
      problem =
          fmt::format("a node's recorded height {} differs from its height {}", recorded, height);
    }
  }
  uint32_t most = 0;
  for (const AnyHandle &r : roots) most = std::max(most, heights[r.handle]);
  return most;
}

std::string_view mode_name(Mode mode) { return mode == Mode::Module ? "module" : "notebook"; }

// Node ranges: inside the text, inside the parent, after the previous sibling.
class RangeOrderChecker : public SourceOrderVisitor {
public:
  RangeOrderChecker(size_t size, std::string &problem) : size_(size), problem_(problem) {}

  // The stack holds the chain of open ancestors, so its top is the parent of the node being
  // entered. Ranges are half-open: siblings 0..3 and 3..5 pass, while 2..5 after 0..3 is reported.
  TraversalSignal enter(NodeRef node) override {
    TextRange r = node.range();
    if (problem_.empty()) {
      if (r.start > r.end || r.end > size_) {
        fail("{} {} lies outside the text of {} bytes", node_kind_name(node.kind()), r, size_);
      } else if (!stack_.empty()) {
        Frame &parent = stack_.back();
        if (!parent.range.contains_range(r)) {
          fail("{} {} lies outside its parent {} {}", node_kind_name(node.kind()), r,
               node_kind_name(parent.kind), parent.range);
        } else if (r.start < parent.last_child_end) {
          fail("{} {} starts before the end {} of its previous sibling under {} {}",
               node_kind_name(node.kind()), r, parent.last_child_end, node_kind_name(parent.kind),
               parent.range);
        }
        parent.last_child_end = r.end;
      }
    }
    // Pushed even when a problem is already known, so that the pop in `leave` always has its
    // match. The parent's own start serves as the sibling end for its first child.
    stack_.push_back(Frame{r, r.start, node.kind()});
    ++nodes;
    return TraversalSignal::Traverse;
  }
  void leave(NodeRef) override { stack_.pop_back(); }

  size_t nodes = 0;

private:
  struct Frame {
    TextRange range;
    TextSize last_child_end;
    NodeKind kind;
  };
  // Overwrites the stored text, so it is called only after checking that none is set.
  template <class... A> void fail(fmt::format_string<A...> f, A &&...args) {
    problem_ = fmt::format(f, std::forward<A>(args)...);
  }

  size_t size_;
  std::string &problem_;
  std::vector<Frame> stack_;
};

// The plain visitor and the child-expression walk reach the same expressions, and every
// child handed out by `recurse` lies inside its parent.
class ExpressionWalkChecker : public Visitor {
public:
  explicit ExpressionWalkChecker(std::string &problem) : problem_(problem) {}
  void visit_expr(const Expr &e) override {
    // Counted for check_mode, which compares the total with what the statement walk finds.
    ++exprs;
    recurse(e, [&](const Expr &child) {
      if (problem_.empty() && !e.range().contains_range(child.range())) {
        problem_ = fmt::format("recurse: child {} {} outside {} {}", expr_kind_name(child.kind()),
                               child.range(), expr_kind_name(e.kind()), e.range());
      }
    });
    // Carries the visit on into the subexpressions; the `recurse` call above only inspects the
    // children it is handed.
    walk_expr(e);
  }
  size_t exprs = 0;

private:
  std::string &problem_;
};

// Keeps token order, so comparing two results checks the number, the positions and the order of
// the comments at once.
std::vector<TextRange> comment_ranges(const std::vector<Token> &tokens) {
  std::vector<TextRange> out;
  for (const Token &t : tokens) {
    if (t.kind == TokenKind::Comment) out.push_back(t.range);
  }
  return out;
}

// Returns at the first fault, with `what` as the prefix that tells which token list was at fault.
std::string check_tokens(std::string_view text, const std::vector<Token> &tokens,
                         std::string_view what) {
  if (tokens.empty() || tokens.back().kind != TokenKind::EndOfFile) {
    return fmt::format("{}: the token list does not end with EndOfFile", what);
  }
  TextSize prev_end = 0;
  // Start of the physical line of the last comment, to find two comments on one line.
  size_t last_comment_line = SIZE_MAX;
  // Line breaks are counted in the raw text, so those inside multi-line tokens count too.
  // `scanned` only moves forward, which works because token starts have been checked to be in
  // order, and keeps the whole count linear in the text.
  size_t line = 0;
  TextSize scanned = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token &t = tokens[i];
    if (t.range.start > t.range.end || t.range.end > text.size()) {
      return fmt::format("{}: token {} {} lies outside the text", what, token_kind_name(t.kind),
                         t.range);
    }
    // A start equal to the previous end is allowed, so adjacent and zero-width tokens pass.
    if (t.range.start < prev_end) {
      return fmt::format("{}: token {} {} overlaps or precedes the previous one ending at {}", what,
                         token_kind_name(t.kind), t.range, prev_end);
    }
    prev_end = t.range.end;
    if (t.kind != TokenKind::Comment) continue;
    for (; scanned < t.range.start; ++scanned) {
      char c = text[scanned];
      // A `\r\n` pair counts once, at its `\n`, while a lone `\r` counts by itself: "a\r\nb\rc"
      // has two breaks. The size test keeps the look-ahead inside the text.
      if (c == '\n' || (c == '\r' && (scanned + 1 >= text.size() || text[scanned + 1] != '\n'))) {
        ++line;
      }
    }
    if (line == last_comment_line) {
      return fmt::format("{}: two comments on one physical line (second at {})", what, t.range);
    }
    last_comment_line = line;
  }
  return {};
}

// Works for any record with a `range`. Two errors both starting at 4 fail when `distinct_starts`
// is set, as for syntax errors, and pass when it is not, as for unsupported syntax.
template <class E>
std::string check_errors(const std::vector<E> &errors, size_t size, std::string_view what,
                         bool distinct_starts) {
  for (size_t i = 0; i < errors.size(); ++i) {
    TextRange r = errors[i].range;
    if (r.start > r.end || r.end > size) {
      return fmt::format("{}: error {} lies outside the text", what, r);
    }
    if (i > 0 && r.start < errors[i - 1].range.start) {
      return fmt::format("{}: errors out of order at {}", what, r);
    }
    if (distinct_starts && i > 0 && r.start == errors[i - 1].range.start) {
      return fmt::format("{}: two errors at {}", what, r.start);
    }
  }
  return {};
}

// Syntax errors do not end the checks: the tree of a broken text must hold up in all the steps
// below as well.
std::string check_mode(std::string_view text, Mode mode) {
  std::string_view m = mode_name(mode);
  Parsed p = parse_module(text, ParseOptions{mode, SourceType::Python, PyVersion{3, 8}});
  if (p.module.range != TextRange{0, static_cast<TextSize>(text.size())}) {
    return fmt::format("{}: module range {} is not the whole text", m, p.module.range);
  }
  std::string problem = check_tokens(text, p.tokens, fmt::format("{} parse", m));
  if (!problem.empty()) return problem;
  problem = check_errors(p.syntax_errors, text.size(), fmt::format("{} syntax errors", m), true);
  if (!problem.empty()) return problem;
  problem = check_errors(p.unsupported, text.size(), fmt::format("{} unsupported", m), false);
  if (!problem.empty()) return problem;
  for (const ParseError &e : p.syntax_errors) {
    if (e.message.empty()) return fmt::format("{}: empty error message at {}", m, e.range);
  }

  // Comments: the standalone tokenizer in the same mode finds the same ones; so does the
  // module-mode tokenizer when no escape command was read (they lex the same way then).
  std::vector<Token> alone = tokenize(text, mode);
  problem = check_tokens(text, alone, fmt::format("{} tokenize", m));
  if (!problem.empty()) return problem;
  std::vector<TextRange> parse_comments = comment_ranges(p.tokens);
  if (comment_ranges(alone) != parse_comments) {
    return fmt::format("{}: comments of tokenize() and of the parse differ", m);
  }
  if (mode == Mode::Ipython) {
    bool escapes = false;
    for (const Token &t : p.tokens) escapes = escapes || t.kind == TokenKind::IpyEscapeCommand;
    if (!escapes && comment_ranges(tokenize(text, Mode::Module)) != parse_comments) {
      return "notebook: comments differ from the module-mode tokenizer's without escapes";
    }
  }

  uint32_t height = checked_tree_height(p.module.body, problem);
  if (!problem.empty()) return fmt::format("{}: {}", m, problem);
  // This bound must be established before the walks, clone, equality, hash and printer below,
  // which use stack in proportion to the nesting.
  if (height > kMaxTreeDepth) return fmt::format("{}: a tree of height {}", m, height);

  RangeOrderChecker ranges(text.size(), problem);
  walk_source_order(p.module, ranges);
  if (!problem.empty()) return fmt::format("{}: {}", m, problem);

  ExpressionWalkChecker walker(problem);
  walker.visit_body(p.module.body);
  if (!problem.empty()) return fmt::format("{}: {}", m, problem);
  size_t statement_exprs = 0;
  for (const Stmt &s : p.module.body) {
    recurse_exprs(s, [&](const Expr &e) {
      ++statement_exprs;
      if (problem.empty() && !s.range().contains_range(e.range())) {
        problem = fmt::format("recurse_exprs: {} {} outside its statement {}",
                              expr_kind_name(e.kind()), e.range(), s.range());
      }
    });
    recurse_child_stmts(s, [&](const Stmt &child) {
      if (problem.empty() && !s.range().contains_range(child.range())) {
        problem = fmt::format("recurse_child_stmts: {} outside {}", child.range(), s.range());
      }
    });
  }
  if (!problem.empty()) return fmt::format("{}: {}", m, problem);
  // The visitor also descends into nested expressions, so its count may well be higher; only a
  // lower one shows that it missed something.
  if (statement_exprs > walker.exprs) {
    return fmt::format("{}: the statement walk saw {} expressions, the visitor only {}", m,
                       statement_exprs, walker.exprs);
  }

  // Declared before the copy because the copy's nodes live in it.
  Arena arena;
  ModModule copy = clone(p.module, arena);
  // Equality covers the ranges but not `node_index`, so a clone may differ in that field alone.
  if (!(copy == p.module)) return fmt::format("{}: a clone differs from its original", m);
  if (hash_value(copy) != hash_value(p.module)) {
    return fmt::format("{}: a clone hashes differently", m);
  }
  if (debug_string(p.module).empty()) return fmt::format("{}: empty debug string", m);

  testing::SemanticTestContext semantic;
  semantic.run(p.module);
  for (const SemanticSyntaxError &e : semantic.errors) {
    if (e.range.start > e.range.end || e.range.end > text.size()) {
      return fmt::format("{}: semantic error {} lies outside the text", m, e.range);
    }
    if (e.message().empty()) return fmt::format("{}: empty semantic error message", m);
  }
  return {};
}

// A failed parse is a valid outcome here: then the error's range is checked in place of the
// expression's. For the string annotation only a successful result is looked at.
std::string check_expression(std::string_view text) {
  TextRange whole{0, static_cast<TextSize>(text.size())};
  for (ExprMode mode : {ExprMode::Expression, ExprMode::Parenthesized}) {
    ExpressionParseResult r = parse_expression_range(text, whole, mode);
    TextRange got = r.ok() ? r.value().expr.range() : r.error().range;
    if (!whole.contains_range(got)) {
      return fmt::format("expression parse: {} lies outside the text", got);
    }
    if (r.ok()) {
      std::string problem;
      uint32_t height = checked_tree_height(r.value().expr, problem);
      if (!problem.empty()) return fmt::format("expression parse: {}", problem);
      if (height > kMaxTreeDepth) return fmt::format("expression parse: height {}", height);
    }
  }
  ExpressionParseResult annotation = parse_string_annotation_value(text);
  if (annotation.ok() && !whole.contains_range(annotation.value().expr.range())) {
    return "string annotation parse: range outside the value";
  }
  return {};
}

} // namespace

// The roots point into `body` itself, so it must not change during the call. `problem` is not
// cleared, and text already in it hides a new mismatch.
uint32_t checked_tree_height(const NodeList<Stmt> &body, std::string &problem) {
  std::vector<AnyHandle> roots;
  for (const Stmt &s : body) roots.push_back(AnyHandle{&s, Family::Stmt});
  return measure(std::move(roots), problem);
}

uint32_t checked_tree_height(const Expr &expr, std::string &problem) {
  // An absent expression has no node to visit; 0 agrees with the height recorded for such a
  // handle.
  if (expr.is_none()) return 0;
  return measure({AnyHandle{&expr, Family::Expr}}, problem);
}

std::string check_parse_invariants(std::string_view text) {
  // Texts are below 4 GiB; callers refuse larger ones.
  if (text.size() >= UINT32_MAX) return {};
  for (Mode mode : {Mode::Module, Mode::Ipython}) {
    std::string problem = check_mode(text, mode);
    if (!problem.empty()) return problem;
  }
  return check_expression(text);
}

} // namespace torvane::py::fuzz
