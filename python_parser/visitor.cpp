/*
 * Lists the direct children of an AST node and offers two ways to traverse a tree.
 * source_order_children sends a node to the function for its family of kinds, which appends the
 * children to the caller's vector through Children. walk_source_order repeats that with an
 * explicit stack and reports enter and leave to a SourceOrderVisitor. The plain Visitor does not
 * use these lists: its walk_ methods hand the parts of one node to the matching visit_ methods,
 * pass over identifiers and literal string text, and in places choose another order than the
 * source.
 */
#include "python_parser/visitor.h"

#include <algorithm>

namespace torvane::py {

// Merges the positional arguments and keywords by start offset, relying on each list being in
// ascending order already. For `f(a, k=1, *b)` the positionals start at 2 and 10 and the keyword
// at 5, so the result is a, k=1, *b.
std::vector<NodeRef> arguments_source_order(const Arguments &arguments) {
  std::vector<NodeRef> out;
  out.reserve(arguments.len());
  uint32_t i = 0, j = 0;
  const auto &args = arguments.args;
  const auto &kws = arguments.keywords;
  while (i < args.size() || j < kws.size()) {
    // The size tests come first so that neither list is indexed past its end. Once the positionals
    // run out the else branch runs, and the loop condition then guarantees that a keyword is left.
    if (j >= kws.size() || (i < args.size() && args[i].range().start < kws[j].range.start)) {
      out.emplace_back(args[i++]);
    } else {
      out.emplace_back(kws[j++]);
    }
  }
  return out;
}

namespace {

// Appends to a vector it holds by reference, so the vector must outlive it; nothing here clears
// what the vector already holds. The add overloads for expressions, patterns and optional
// identifiers drop empty values, which lets the family functions pass optional fields without a
// test.
struct Children {
  std::vector<NodeRef> &out;
  void add(const Expr &e) {
    if (e) out.emplace_back(e);
  }
  void add(const Pattern &p) {
    if (p) out.emplace_back(p);
  }
  void add(const Identifier &id) { out.emplace_back(id); }
  void add(const std::optional<Identifier> &id) {
    if (id) out.emplace_back(*id);
  }
  // Takes the node itself, so a caller with an optional field must test it before dereferencing.
  template <class T> void add_node(const T &n) { out.emplace_back(n); }
  // Keeps list order and, unlike add, does not test the elements for emptiness.
  template <class T> void add_list(const NodeList<T> &list) {
    for (const T &x : list) {
      if constexpr (std::is_same_v<T, Expr> || std::is_same_v<T, Stmt> ||
                    std::is_same_v<T, Pattern> || std::is_same_v<T, TypeParam> ||
                    std::is_same_v<T, FStringPart> ||
                    std::is_same_v<T, InterpolatedStringElement>) {
        out.emplace_back(x);
      } else {
        out.emplace_back(x);
      }
    }
  }
  // Literal pieces are appended along with the replacement fields, whereas Visitor::walk_elements
  // passes over the literals.
  void elements(const NodeList<InterpolatedStringElement> &els) { add_list(els); }
};

// A statement's children.
void statement_children(NodeRef node, Children &c) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a statement kind that lacks a case. Without a case, such a node would simply yield no
  // children.
  switch (node.kind()) {
  case NodeKind::StmtFunctionDef: {
    auto &n = node.as<StmtFunctionDef>();
    // `@d def f[T](x) -> r: ...` yields d, f, the type parameters, the parameters, r and then the
    // body statements.
    c.add_list(n.decorator_list);
    c.add(n.name);
    if (n.type_params) c.add_node(*n.type_params);
    if (n.parameters) c.add_node(*n.parameters);
    c.add(n.returns);
    c.add_list(n.body);
    return;
  }
  case NodeKind::StmtClassDef: {
    auto &n = node.as<StmtClassDef>();
    c.add_list(n.decorator_list);
    c.add(n.name);
    if (n.type_params) c.add_node(*n.type_params);
    // Bases and keywords such as `metaclass=M` sit under one Arguments child and are put in order
    // when that child is expanded.
    if (n.arguments) c.add_node(*n.arguments);
    c.add_list(n.body);
    return;
  }
  case NodeKind::StmtReturn:
    // A bare `return` has an empty value, which add drops.
    c.add(node.as<StmtReturn>().value);
    return;
  case NodeKind::StmtDelete:
    c.add_list(node.as<StmtDelete>().targets);
    return;
  case NodeKind::StmtTypeAlias: {
    auto &n = node.as<StmtTypeAlias>();
    c.add(n.name);
    if (n.type_params) c.add_node(*n.type_params);
    c.add(n.value);
    return;
  }
  case NodeKind::StmtAssign:
    c.add_list(node.as<StmtAssign>().targets);
    c.add(node.as<StmtAssign>().value);
    return;
  case NodeKind::StmtAugAssign:
    c.add(node.as<StmtAugAssign>().target);
    c.add(node.as<StmtAugAssign>().value);
    return;
  case NodeKind::StmtAnnAssign: {
    auto &n = node.as<StmtAnnAssign>();
    c.add(n.target);
    c.add(n.annotation);
    // Empty for a plain declaration such as `x: int`, which then yields two children.
    c.add(n.value);
    return;
  }
  case NodeKind::StmtFor: {
    auto &n = node.as<StmtFor>();
    c.add(n.target);
    c.add(n.iter);
    // Body and else statements go into the same flat list, so child order alone does not tell a
    // visitor which of the two a statement came from.
    c.add_list(n.body);
    c.add_list(n.orelse);
    return;
  }
  case NodeKind::StmtWhile: {
    auto &n = node.as<StmtWhile>();
    c.add(n.test);
    c.add_list(n.body);
    c.add_list(n.orelse);
    return;
  }
  case NodeKind::StmtIf: {
    auto &n = node.as<StmtIf>();
    c.add(n.test);
    c.add_list(n.body);
    // Each elif or else is a child node of its own, so its test and body lie one level deeper than
    // the body of the `if`.
    c.add_list(n.elif_else_clauses);
    return;
  }
  case NodeKind::StmtWith:
    c.add_list(node.as<StmtWith>().items);
    c.add_list(node.as<StmtWith>().body);
    return;
  case NodeKind::StmtMatch:
    c.add(node.as<StmtMatch>().subject);
    c.add_list(node.as<StmtMatch>().cases);
    return;
  case NodeKind::StmtRaise:
    c.add(node.as<StmtRaise>().exc);
    c.add(node.as<StmtRaise>().cause);
    return;
  case NodeKind::StmtTry: {
    auto &n = node.as<StmtTry>();
    c.add_list(n.body);
    c.add_list(n.handlers);
    c.add_list(n.orelse);
    c.add_list(n.finalbody);
    return;
  }
  case NodeKind::StmtAssert:
    c.add(node.as<StmtAssert>().test);
    c.add(node.as<StmtAssert>().msg);
    return;
  case NodeKind::StmtImport:
    c.add_list(node.as<StmtImport>().names);
    return;
  case NodeKind::StmtImportFrom:
    c.add(node.as<StmtImportFrom>().module);
    c.add_list(node.as<StmtImportFrom>().names);
    return;
  case NodeKind::StmtGlobal:
    c.add_list(node.as<StmtGlobal>().names);
    return;
  case NodeKind::StmtNonlocal:
    c.add_list(node.as<StmtNonlocal>().names);
    return;
  case NodeKind::StmtExpr:
    c.add(node.as<StmtExpr>().value);
    return;
  case NodeKind::StmtPass:
  case NodeKind::StmtBreak:
  case NodeKind::StmtContinue:
  case NodeKind::StmtIpyEscapeCommand:
    return;
  // Another family's kinds: the caller routes them elsewhere.
  case NodeKind::ModModule:
// These macros turn the entries of the other families into case labels. The statement macro is
// left out because the statement kinds have cases above, and a second label for one would not
// compile.
#define TORVANE_PY_EXPR_KIND(N) case NodeKind::Expr##N:
#define TORVANE_PY_PATTERN_KIND(N) case NodeKind::Pattern##N:
#define TORVANE_PY_AUX_KIND(N) case NodeKind::N:
#include "python_parser/ast_kinds.def"
    TORVANE_UNREACHABLE("{} is routed to another family", node_kind_name(node.kind()));
  }
}

// An expression's children.
void expression_children(NodeRef node, Children &c) {
  switch (node.kind()) {
  case NodeKind::ExprBoolOp:
    c.add_list(node.as<ExprBoolOp>().values);
    return;
  case NodeKind::ExprNamed:
    c.add(node.as<ExprNamed>().target);
    c.add(node.as<ExprNamed>().value);
    return;
  case NodeKind::ExprBinOp:
    c.add(node.as<ExprBinOp>().left);
    c.add(node.as<ExprBinOp>().right);
    return;
  case NodeKind::ExprUnaryOp:
    c.add(node.as<ExprUnaryOp>().operand);
    return;
  case NodeKind::ExprLambda: {
    auto &n = node.as<ExprLambda>();
    // `lambda: 0` has no parameters node, hence the test before the dereference.
    if (n.parameters) c.add_node(*n.parameters);
    c.add(n.body);
    return;
  }
  case NodeKind::ExprIf: {
    auto &n = node.as<ExprIf>();
    // The order is that of the text, not of evaluation: `a if t else b` yields a, t, b.
    c.add(n.body);
    c.add(n.test);
    c.add(n.orelse);
    return;
  }
  case NodeKind::ExprDict:
    // Keys and values alternate, except that an item with an empty key adds its value alone: `{1:
    // a, **m}` yields 1, a, m. The list therefore cannot be split into pairs by position.
    for (const DictItem &i : node.as<ExprDict>().items) {
      c.add(i.key);
      c.add(i.value);
    }
    return;
  case NodeKind::ExprSet:
    c.add_list(node.as<ExprSet>().elts);
    return;
  case NodeKind::ExprListComp:
    c.add(node.as<ExprListComp>().elt);
    c.add_list(node.as<ExprListComp>().generators);
    return;
  case NodeKind::ExprSetComp:
    c.add(node.as<ExprSetComp>().elt);
    c.add_list(node.as<ExprSetComp>().generators);
    return;
  case NodeKind::ExprDictComp: {
    auto &n = node.as<ExprDictComp>();
    c.add(n.key);
    c.add(n.value);
    c.add_list(n.generators);
    return;
  }
  case NodeKind::ExprGenerator:
    c.add(node.as<ExprGenerator>().elt);
    c.add_list(node.as<ExprGenerator>().generators);
    return;
  case NodeKind::ExprAwait:
    c.add(node.as<ExprAwait>().value);
    return;
  case NodeKind::ExprYield:
    c.add(node.as<ExprYield>().value);
    return;
  case NodeKind::ExprYieldFrom:
    c.add(node.as<ExprYieldFrom>().value);
    return;
  case NodeKind::ExprCompare:
    // `a < b < c` yields a, b, c; the operators are not children.
    c.add(node.as<ExprCompare>().left);
    c.add_list(node.as<ExprCompare>().comparators);
    return;
  case NodeKind::ExprCall:
    c.add(node.as<ExprCall>().func);
    // Added without a test, so even `f()` has an Arguments child.
    c.add_node(node.as<ExprCall>().arguments);
    return;
  case NodeKind::ExprFString:
    // The parts of a concatenated string are children themselves, so the stack walk enters a part
    // before its elements. Visitor::walk_expr goes straight to the elements instead.
    c.add_list(node.as<ExprFString>().value);
    return;
  case NodeKind::ExprTString:
    c.add_list(node.as<ExprTString>().value);
    return;
  case NodeKind::ExprStringLiteral:
    c.add_list(node.as<ExprStringLiteral>().value);
    return;
  case NodeKind::ExprBytesLiteral:
    c.add_list(node.as<ExprBytesLiteral>().value);
    return;
  case NodeKind::ExprNumberLiteral:
  case NodeKind::ExprBooleanLiteral:
  case NodeKind::ExprNoneLiteral:
  case NodeKind::ExprEllipsisLiteral:
  // A name expression is a leaf and has no Identifier child, unlike an attribute, whose attr is
  // added as one.
  case NodeKind::ExprName:
  case NodeKind::ExprIpyEscapeCommand:
    return;
  case NodeKind::ExprAttribute:
    c.add(node.as<ExprAttribute>().value);
    c.add(node.as<ExprAttribute>().attr);
    return;
  case NodeKind::ExprSubscript:
    c.add(node.as<ExprSubscript>().value);
    c.add(node.as<ExprSubscript>().slice);
    return;
  case NodeKind::ExprStarred:
    c.add(node.as<ExprStarred>().value);
    return;
  case NodeKind::ExprList:
    c.add_list(node.as<ExprList>().elts);
    return;
  case NodeKind::ExprTuple:
    c.add_list(node.as<ExprTuple>().elts);
    return;
  case NodeKind::ExprSlice: {
    auto &n = node.as<ExprSlice>();
    // Missing bounds leave no gap: `x[:2]` and `x[2:]` both give the slice the single child 2. A
    // visitor that needs to know which bound it has must look at the ExprSlice.
    c.add(n.lower);
    c.add(n.upper);
    c.add(n.step);
    return;
  }
  // Another family's kinds: the caller routes them elsewhere.
  case NodeKind::ModModule:
#define TORVANE_PY_STMT_KIND(N) case NodeKind::Stmt##N:
#define TORVANE_PY_PATTERN_KIND(N) case NodeKind::Pattern##N:
#define TORVANE_PY_AUX_KIND(N) case NodeKind::N:
#include "python_parser/ast_kinds.def"
    TORVANE_UNREACHABLE("{} is routed to another family", node_kind_name(node.kind()));
  }
}

// A pattern's children.
void pattern_children(NodeRef node, Children &c) {
  switch (node.kind()) {
  case NodeKind::PatternMatchValue:
    c.add(node.as<PatternMatchValue>().value);
    return;
  case NodeKind::PatternMatchSingleton:
    return;
  case NodeKind::PatternMatchSequence:
    c.add_list(node.as<PatternMatchSequence>().patterns);
    return;
  case NodeKind::PatternMatchMapping: {
    auto &n = node.as<PatternMatchMapping>();
    // Pairs each key with its pattern to follow the text: `{"a": x, "b": y, **rest}` yields "a",
    // x, "b", y, rest. Appending the two lists one after the other would break source order.
    for (uint32_t i = 0; i < n.keys.size(); ++i) {
      c.add(n.keys[i]);
      // Covers a key list longer than the pattern list; a key without a partner is still added.
      if (i < n.patterns.size()) c.add(n.patterns[i]);
    }
    c.add(n.rest);
    return;
  }
  case NodeKind::PatternMatchClass:
    c.add(node.as<PatternMatchClass>().cls);
    c.add_node(node.as<PatternMatchClass>().arguments);
    return;
  case NodeKind::PatternMatchStar:
    c.add(node.as<PatternMatchStar>().name);
    return;
  case NodeKind::PatternMatchAs:
    // Both fields can be empty. A plain capture `case x` gives just the name, and the wildcard
    // `case _` gives nothing.
    c.add(node.as<PatternMatchAs>().pattern);
    c.add(node.as<PatternMatchAs>().name);
    return;
  case NodeKind::PatternMatchOr:
    c.add_list(node.as<PatternMatchOr>().patterns);
    return;
  // Another family's kinds: the caller routes them elsewhere.
  case NodeKind::ModModule:
#define TORVANE_PY_STMT_KIND(N) case NodeKind::Stmt##N:
#define TORVANE_PY_EXPR_KIND(N) case NodeKind::Expr##N:
#define TORVANE_PY_AUX_KIND(N) case NodeKind::N:
#include "python_parser/ast_kinds.def"
    TORVANE_UNREACHABLE("{} is routed to another family", node_kind_name(node.kind()));
  }
}

// The children of a node that is no statement, expression or pattern (parameters, arguments,
// clauses, string parts).
void other_node_children(NodeRef node, Children &c) {
  switch (node.kind()) {
  case NodeKind::Decorator:
    c.add(node.as<Decorator>().expression);
    return;
  case NodeKind::Identifier:
    return;
  case NodeKind::Parameters: {
    auto &p = node.as<Parameters>();
    // Python's grammar fixes the order of these groups, so no merge by offset is needed. The
    // markers `/` and bare `*` are not nodes and leave no trace in the list.
    c.add_list(p.posonlyargs);
    c.add_list(p.args);
    if (p.vararg) c.add_node(*p.vararg);
    c.add_list(p.kwonlyargs);
    if (p.kwarg) c.add_node(*p.kwarg);
    return;
  }
  case NodeKind::ParameterWithDefault:
    c.add_node(node.as<ParameterWithDefault>().parameter);
    // The default directly follows its own parameter here, while Visitor::walk_parameters visits
    // all defaults first.
    c.add(node.as<ParameterWithDefault>().default_value);
    return;
  case NodeKind::Parameter:
    c.add(node.as<Parameter>().name);
    c.add(node.as<Parameter>().annotation);
    return;
  case NodeKind::Arguments:
    // The merged list already holds NodeRef values, so they go straight into the output vector.
    for (NodeRef r : arguments_source_order(node.as<Arguments>())) c.out.push_back(r);
    return;
  case NodeKind::Keyword:
    // Empty for `**kwargs` in a call, leaving the value as the one child.
    c.add(node.as<Keyword>().arg);
    c.add(node.as<Keyword>().value);
    return;
  case NodeKind::Comprehension: {
    auto &n = node.as<Comprehension>();
    c.add(n.target);
    c.add(n.iter);
    c.add_list(n.ifs);
    return;
  }
  case NodeKind::TypeParams:
    c.add_list(node.as<TypeParams>().type_params);
    return;
  case NodeKind::TypeParamTypeVar: {
    auto &n = node.as<TypeParamTypeVar>();
    c.add(n.name);
    c.add(n.bound);
    c.add(n.default_value);
    return;
  }
  case NodeKind::TypeParamParamSpec:
    c.add(node.as<TypeParamParamSpec>().name);
    c.add(node.as<TypeParamParamSpec>().default_value);
    return;
  case NodeKind::TypeParamTypeVarTuple:
    c.add(node.as<TypeParamTypeVarTuple>().name);
    c.add(node.as<TypeParamTypeVarTuple>().default_value);
    return;
  case NodeKind::ExceptHandler: {
    auto &n = node.as<ExceptHandler>();
    c.add(n.type);
    c.add(n.name);
    c.add_list(n.body);
    return;
  }
  case NodeKind::ElifElseClause:
    // Empty for a final `else`, which then yields its body statements alone.
    c.add(node.as<ElifElseClause>().test);
    c.add_list(node.as<ElifElseClause>().body);
    return;
  case NodeKind::WithItem:
    c.add(node.as<WithItem>().context_expr);
    c.add(node.as<WithItem>().optional_vars);
    return;
  case NodeKind::MatchCase: {
    auto &n = node.as<MatchCase>();
    c.add(n.pattern);
    c.add(n.guard);
    c.add_list(n.body);
    return;
  }
  case NodeKind::PatternArguments: {
    auto &n = node.as<PatternArguments>();
    uint32_t i = 0, j = 0;
    // The same merge by start offset as in arguments_source_order, with the same need for both
    // lists to be in order. A keyword pattern is added as a PatternKeyword node, so its name and
    // inner pattern appear when that node is expanded.
    while (i < n.patterns.size() || j < n.keywords.size()) {
      if (j >= n.keywords.size() ||
          (i < n.patterns.size() && n.patterns[i].range().start < n.keywords[j].range.start)) {
        c.add(n.patterns[i++]);
      } else {
        c.add_node(n.keywords[j++]);
      }
    }
    return;
  }
  case NodeKind::PatternKeyword:
    c.add(node.as<PatternKeyword>().attr);
    c.add(node.as<PatternKeyword>().pattern);
    return;
  case NodeKind::Alias:
    c.add(node.as<Alias>().name);
    c.add(node.as<Alias>().asname);
    return;
  case NodeKind::StringLiteral:
  case NodeKind::BytesLiteral:
  case NodeKind::InterpolatedStringLiteralElement:
    return;
  case NodeKind::FString:
    c.elements(node.as<FString>().elements);
    return;
  case NodeKind::TString:
    c.elements(node.as<TString>().elements);
    return;
  case NodeKind::InterpolatedElement: {
    auto &n = node.as<InterpolatedElement>();
    c.add(n.expression);
    // The format spec is not a child; its elements are attached directly to this node. In
    // `f"{x:{w}}"` the children are x and then the nested field holding w.
    if (n.format_spec) c.elements(n.format_spec->elements);
    return;
  }
  // Another family's kinds: the caller routes them elsewhere.
  case NodeKind::ModModule:
#define TORVANE_PY_STMT_KIND(N) case NodeKind::Stmt##N:
#define TORVANE_PY_EXPR_KIND(N) case NodeKind::Expr##N:
#define TORVANE_PY_PATTERN_KIND(N) case NodeKind::Pattern##N:
#include "python_parser/ast_kinds.def"
    TORVANE_UNREACHABLE("{} is routed to another family", node_kind_name(node.kind()));
  }
}

} // namespace

// Each family of kinds has a function of its own; a kind added to ast_kinds.def reaches its
// family through the lists here, and its family's switch must handle it.
void source_order_children(NodeRef node, std::vector<NodeRef> &out) {
  // Children are appended to whatever out already holds, so a caller that reuses the vector must
  // clear it first, as walk does.
  Children c{out};
  switch (node.kind()) {
  case NodeKind::ModModule:
    c.add_list(node.as<ModModule>().body);
    return;
// Each include of the list expands the one macro defined just before it into the case labels of a
// family. The list has to drop that macro afterwards, because a leftover definition would repeat
// the same labels at the next include and fail to compile.
#define TORVANE_PY_STMT_KIND(N) case NodeKind::Stmt##N:
#include "python_parser/ast_kinds.def"
    statement_children(node, c);
    return;
#define TORVANE_PY_EXPR_KIND(N) case NodeKind::Expr##N:
#include "python_parser/ast_kinds.def"
    expression_children(node, c);
    return;
#define TORVANE_PY_PATTERN_KIND(N) case NodeKind::Pattern##N:
#include "python_parser/ast_kinds.def"
    pattern_children(node, c);
    return;
#define TORVANE_PY_AUX_KIND(N) case NodeKind::N:
#include "python_parser/ast_kinds.def"
    other_node_children(node, c);
    return;
  }
}

namespace {

// Depth-first traversal without recursion, so a deeply nested tree grows the vector and not the
// call stack. A node goes on the stack once to be entered and once to be left. For A with children
// B and C the calls are enter A, enter B, leave B, enter C, leave C, leave A.
void walk(std::vector<std::pair<NodeRef, bool>> &stack, SourceOrderVisitor &visitor) {
  // One buffer serves the whole walk, and clearing it keeps its capacity. Reuse is possible
  // because the children are copied to the stack before the next node is expanded.
  std::vector<NodeRef> children;
  while (!stack.empty()) {
    // The binding copies the entry; a reference into the stack would dangle after the pop.
    auto [node, leaving] = stack.back();
    stack.pop_back();
    if (leaving) {
      visitor.leave(node);
      continue;
    }
    TraversalSignal signal = visitor.enter(node);
    // Pushed before the children so that it surfaces after all of them, and before the Skip test
    // so that a skipped node still gets its leave call.
    stack.emplace_back(node, true);
    if (signal == TraversalSignal::Skip) continue;
    children.clear();
    source_order_children(node, children);
    // The stack is last in, first out, so pushing in reverse makes the first child come off first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, false);
  }
}

} // namespace

// Starts from the statements, so the visitor gets no enter or leave call for the module itself.
// They are stacked last to first for the same reason as children in walk, and an empty body
// results in no calls.
void walk_source_order(const ModModule &module, SourceOrderVisitor &visitor) {
  std::vector<std::pair<NodeRef, bool>> stack;
  for (auto it = module.body.end(); it != module.body.begin();) {
    --it;
    stack.emplace_back(NodeRef(*it), false);
  }
  walk(stack, visitor);
}

// Here the given node is itself entered and left, so passing a module as a NodeRef does report the
// module.
void walk_source_order(NodeRef node, SourceOrderVisitor &visitor) {
  std::vector<std::pair<NodeRef, bool>> stack;
  stack.emplace_back(node, false);
  walk(stack, visitor);
}

// ---------------------------------------------------------------------------------------------
// Plain visitor

void Visitor::walk_elements(const NodeList<InterpolatedStringElement> &elements) {
  for (const InterpolatedStringElement &el : elements) {
    // Literal text is passed over; a visitor that needs it must read the element list itself.
    if (auto *i = el.dyn<InterpolatedElement>()) visit_interpolated_string_element(*i);
  }
}

// Goes one level down and hands each part to its visit_ method; nothing here descends further by
// itself. Names of functions and classes are not reported, so a visitor that wants them must read
// them from the statement.
void Visitor::walk_stmt(const Stmt &s) {
  // For fields that may be empty. The direct visit_expr calls below are for fields taken to be
  // present.
  auto opt = [&](const Expr &e) {
    if (e) visit_expr(e);
  };
  switch (s.kind()) {
  case StmtKind::FunctionDef: {
    auto &n = s.as<StmtFunctionDef>();
    for (const Decorator &d : n.decorator_list) visit_decorator(d);
    if (n.type_params) visit_type_params(*n.type_params);
    if (n.parameters) visit_parameters(*n.parameters);
    opt(n.returns);
    visit_body(n.body);
    return;
  }
  case StmtKind::ClassDef: {
    auto &n = s.as<StmtClassDef>();
    for (const Decorator &d : n.decorator_list) visit_decorator(d);
    if (n.type_params) visit_type_params(*n.type_params);
    if (n.arguments) visit_arguments(*n.arguments);
    visit_body(n.body);
    return;
  }
  case StmtKind::Return:
    opt(s.as<StmtReturn>().value);
    return;
  case StmtKind::Delete:
    for (const Expr &t : s.as<StmtDelete>().targets) visit_expr(t);
    return;
  case StmtKind::TypeAlias: {
    auto &n = s.as<StmtTypeAlias>();
    visit_expr(n.name);
    if (n.type_params) visit_type_params(*n.type_params);
    visit_expr(n.value);
    return;
  }
  case StmtKind::Assign:
    // Text order: the targets come before the value, although Python evaluates the value first.
    // This matters to a visitor that tracks definitions and uses.
    for (const Expr &t : s.as<StmtAssign>().targets) visit_expr(t);
    visit_expr(s.as<StmtAssign>().value);
    return;
  case StmtKind::AugAssign:
    visit_expr(s.as<StmtAugAssign>().target);
    visit_expr(s.as<StmtAugAssign>().value);
    return;
  case StmtKind::AnnAssign:
    visit_expr(s.as<StmtAnnAssign>().target);
    visit_expr(s.as<StmtAnnAssign>().annotation);
    opt(s.as<StmtAnnAssign>().value);
    return;
  case StmtKind::For: {
    auto &n = s.as<StmtFor>();
    visit_expr(n.target);
    visit_expr(n.iter);
    visit_body(n.body);
    // Called even when there is no else clause, so visit_body must cope with an empty list.
    visit_body(n.orelse);
    return;
  }
  case StmtKind::While:
    visit_expr(s.as<StmtWhile>().test);
    visit_body(s.as<StmtWhile>().body);
    visit_body(s.as<StmtWhile>().orelse);
    return;
  case StmtKind::If:
    visit_expr(s.as<StmtIf>().test);
    visit_body(s.as<StmtIf>().body);
    for (const auto &c : s.as<StmtIf>().elif_else_clauses) visit_elif_else_clause(c);
    return;
  case StmtKind::With:
    for (const WithItem &w : s.as<StmtWith>().items) visit_with_item(w);
    visit_body(s.as<StmtWith>().body);
    return;
  case StmtKind::Match:
    visit_expr(s.as<StmtMatch>().subject);
    for (const MatchCase &c : s.as<StmtMatch>().cases) visit_match_case(c);
    return;
  case StmtKind::Raise:
    opt(s.as<StmtRaise>().exc);
    opt(s.as<StmtRaise>().cause);
    return;
  case StmtKind::Try: {
    auto &n = s.as<StmtTry>();
    visit_body(n.body);
    for (const ExceptHandler &h : n.handlers) visit_except_handler(h);
    visit_body(n.orelse);
    visit_body(n.finalbody);
    return;
  }
  case StmtKind::Assert:
    visit_expr(s.as<StmtAssert>().test);
    opt(s.as<StmtAssert>().msg);
    return;
  case StmtKind::Import:
    for (const Alias &a : s.as<StmtImport>().names) visit_alias(a);
    return;
  case StmtKind::ImportFrom:
    // Neither the module name nor the names in the aliases are unpacked here; the module name has
    // to be read from the statement.
    for (const Alias &a : s.as<StmtImportFrom>().names) visit_alias(a);
    return;
  case StmtKind::Expr:
    visit_expr(s.as<StmtExpr>().value);
    return;
  // The names listed by global and nonlocal are not reported, in contrast to
  // source_order_children, which yields them as identifiers.
  case StmtKind::Global:
  case StmtKind::Nonlocal:
  case StmtKind::Pass:
  case StmtKind::Break:
  case StmtKind::Continue:
  case StmtKind::IpyEscapeCommand:
    return;
  }
}

// The named cases cover kinds with parts that need their own visit_ method or some unpacking, and
// spell out the order for the conditional expression. The rest pass the children that recurse
// supplies to visit_expr.
void Visitor::walk_expr(const Expr &e) {
  switch (e.kind()) {
  case ExprKind::Lambda: {
    auto &n = e.as<ExprLambda>();
    if (n.parameters) visit_parameters(*n.parameters);
    visit_expr(n.body);
    return;
  }
  case ExprKind::If: {
    auto &n = e.as<ExprIf>();
    visit_expr(n.body);
    visit_expr(n.test);
    visit_expr(n.orelse);
    return;
  }
  case ExprKind::ListComp:
  case ExprKind::SetComp:
  case ExprKind::Generator: {
    // The last branch takes for granted that the node is a generator, so a further kind added to
    // these labels needs its own test here and in the choice of generators below.
    const Expr &elt = e.is<ExprListComp>()  ? e.as<ExprListComp>().elt
                      : e.is<ExprSetComp>() ? e.as<ExprSetComp>().elt
                                            : e.as<ExprGenerator>().elt;
    const NodeList<Comprehension> &gens = e.is<ExprListComp>()  ? e.as<ExprListComp>().generators
                                          : e.is<ExprSetComp>() ? e.as<ExprSetComp>().generators
                                                                : e.as<ExprGenerator>().generators;
    // The element comes before the generators that bind its names: in `[x for x in y]` the use of
    // x is visited before its target. A visitor that tracks scopes has to order these parts
    // itself.
    visit_expr(elt);
    for (const Comprehension &c : gens) visit_comprehension(c);
    return;
  }
  case ExprKind::DictComp: {
    auto &n = e.as<ExprDictComp>();
    // The key can be empty, so it is tested, while the value is not.
    if (n.key) visit_expr(n.key);
    visit_expr(n.value);
    for (const Comprehension &c : n.generators) visit_comprehension(c);
    return;
  }
  case ExprKind::Call:
    visit_expr(e.as<ExprCall>().func);
    visit_arguments(e.as<ExprCall>().arguments);
    return;
  case ExprKind::FString:
    for (const FStringPart &p : e.as<ExprFString>().value) {
      // An f-string may be concatenated with plain strings: in `"a" f"{b}"` just the second part
      // is an FString, and the first is passed over.
      if (auto *f = p.dyn<FString>()) walk_elements(f->elements);
    }
    return;
  case ExprKind::TString:
    for (const TString &t : e.as<ExprTString>().value) walk_elements(t.elements);
    return;
  default:
    recurse(e, [&](const Expr &child) { visit_expr(child); });
    return;
  }
}

// Visits all defaults before any parameter, matching Python, which evaluates defaults in the
// enclosing scope when the function is defined. For `def f(a=1, *, b=2)` the order is 1, 2, a, b,
// while the source-order walk meets a, 1, b, 2.
void Visitor::walk_parameters(const Parameters &p) {
  // The variadic parameters are absent from this list because Python allows them no default.
  for (const auto *list : {&p.posonlyargs, &p.args, &p.kwonlyargs}) {
    for (const ParameterWithDefault &x : *list) {
      if (x.default_value) visit_expr(x.default_value);
    }
  }
  for (const ParameterWithDefault &x : p.posonlyargs) visit_parameter(x.parameter);
  for (const ParameterWithDefault &x : p.args) visit_parameter(x.parameter);
  if (p.vararg) visit_parameter(*p.vararg);
  for (const ParameterWithDefault &x : p.kwonlyargs) visit_parameter(x.parameter);
  if (p.kwarg) visit_parameter(*p.kwarg);
}

void Visitor::walk_parameter(const Parameter &p) {
  if (p.annotation) visit_expr(p.annotation);
}

// The keyword's name is not reported, so `k=v` and `**v` look the same unless visit_keyword
// examines the node.
void Visitor::walk_keyword(const Keyword &k) { visit_expr(k.value); }

void Visitor::walk_comprehension(const Comprehension &c) {
  visit_expr(c.target);
  visit_expr(c.iter);
  for (const Expr &i : c.ifs) visit_expr(i);
}

void Visitor::walk_pattern(const Pattern &p) {
  switch (p.kind()) {
  case PatternKind::MatchValue:
    visit_expr(p.as<PatternMatchValue>().value);
    return;
  case PatternKind::MatchSingleton:
  // A star pattern can bind a name but holds no expression or nested pattern to visit.
  case PatternKind::MatchStar:
    return;
  case PatternKind::MatchSequence:
    for (const Pattern &c : p.as<PatternMatchSequence>().patterns) visit_pattern(c);
    return;
  case PatternKind::MatchMapping: {
    auto &m = p.as<PatternMatchMapping>();
    // Pairs keys and patterns as pattern_children does, but the name bound by `**rest` is not
    // reported.
    for (uint32_t i = 0; i < m.keys.size(); ++i) {
      visit_expr(m.keys[i]);
      if (i < m.patterns.size()) visit_pattern(m.patterns[i]);
    }
    return;
  }
  case PatternKind::MatchClass: {
    auto &c = p.as<PatternMatchClass>();
    visit_expr(c.cls);
    for (const Pattern &x : c.arguments.patterns) visit_pattern(x);
    // Positional patterns are visited before keyword ones without comparing offsets, and the
    // attribute name of `C(k=p)` is not passed on.
    for (const PatternKeyword &k : c.arguments.keywords) visit_pattern(k.pattern);
    return;
  }
  case PatternKind::MatchAs:
    // Binds a reference and tests it for emptiness in one step. A plain capture such as `case x`
    // has no inner pattern, so nothing is visited.
    if (const Pattern &inner = p.as<PatternMatchAs>().pattern) visit_pattern(inner);
    return;
  case PatternKind::MatchOr:
    for (const Pattern &c : p.as<PatternMatchOr>().patterns) visit_pattern(c);
    return;
  }
}

void Visitor::walk_match_case(const MatchCase &c) {
  // The pattern precedes the guard because the guard may use names the pattern binds, as in `case
  // x if x > 0`.
  visit_pattern(c.pattern);
  if (c.guard) visit_expr(c.guard);
  visit_body(c.body);
}

void Visitor::walk_except_handler(const ExceptHandler &h) {
  // Empty for a bare `except:`. The name bound by `as` is not reported.
  if (h.type) visit_expr(h.type);
  visit_body(h.body);
}

void Visitor::walk_type_params(const TypeParams &t) {
  for (const TypeParam &p : t.type_params) {
    if (auto *v = p.dyn<TypeParamTypeVar>()) {
      // A bound is written before a default, as in `[T: int = bool]`, so this order follows the
      // text. The other two kinds of type parameter have no bound to visit.
      if (v->bound) visit_expr(v->bound);
      if (v->default_value) visit_expr(v->default_value);
    } else if (auto *s = p.dyn<TypeParamParamSpec>()) {
      if (s->default_value) visit_expr(s->default_value);
    } else if (auto *u = p.dyn<TypeParamTypeVarTuple>()) {
      if (u->default_value) visit_expr(u->default_value);
    }
  }
}

void Visitor::walk_decorator(const Decorator &d) { visit_expr(d.expression); }

void Visitor::walk_with_item(const WithItem &w) {
  visit_expr(w.context_expr);
  if (w.optional_vars) visit_expr(w.optional_vars);
}

void Visitor::walk_elif_else_clause(const ElifElseClause &c) {
  // An empty test marks an `else` clause, whose body is visited all the same.
  if (c.test) visit_expr(c.test);
  visit_body(c.body);
}

void Visitor::walk_arguments(const Arguments &a) {
  uint32_t i = 0, j = 0;
  // The same merge as arguments_source_order, done in place because positionals and keywords go to
  // different visit_ methods. Both lists must be in ascending order of offset.
  while (i < a.args.size() || j < a.keywords.size()) {
    if (j >= a.keywords.size() ||
        (i < a.args.size() && a.args[i].range().start < a.keywords[j].range.start)) {
      visit_expr(a.args[i++]);
    } else {
      visit_keyword(a.keywords[j++]);
    }
  }
}

void Visitor::walk_interpolated_string_element(const InterpolatedElement &e) {
  visit_expr(e.expression);
  // A format spec can itself contain fields: `f"{x:{w}}"` visits x first, and then walk_elements
  // passes on the nested field holding w.
  if (e.format_spec) walk_elements(e.format_spec->elements);
}

} // namespace torvane::py
