// "textDocument/documentSymbol": the outline of a file or of one notebook cell, built from
// the syntax tree (definitions, assigned names, type aliases; names bound inside compound
// statements count as defined in the enclosing scope) and interleaved with banner comments
// ("# Setup ----"), which nest by their number of "#". Clients without hierarchical support
// get the same symbols flattened, each with the dotted names of its ancestors as container.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"
#include "lsp_messages/requests.h"
#include "python_model/ast.h"
#include "python_model/comment_section.h"
#include "python_model/identifier.h"

namespace torvane::lsp {

namespace {

// Builds one tree of symbols in a single pass over the top-level statements, merged by line with
// the banner comments. Two mutually recursive helpers descend through the syntax tree: functions
// and classes collect into a child list of their own, while other compound statements add to the
// list they were given. Banners act only at the top level, where the innermost open one decides
// which list takes the next symbols. The scope handed down affects only the reported kinds, and
// flattening comes last, on the finished tree.
enum class SymbolScope : uint8_t { Module, Class, Function };

// The constant test comes first, so a constant name in a class body is a Constant there too, not a
// Field.
lsp_types::SymbolKind variable_kind(std::string_view name, SymbolScope scope) {
  if (is_constant_name(name)) return lsp_types::SymbolKind::Constant;
  return scope == SymbolScope::Class ? lsp_types::SymbolKind::Field
                                     : lsp_types::SymbolKind::Variable;
}

// The protocol requires the selection to lie within the range, so callers pass a whole statement
// or line as the range and the name, or that same line, as the selection.
lsp_types::DocumentSymbol outline_symbol(const EditorDocument &doc, std::string name,
                                         lsp_types::SymbolKind kind, py::TextRange range,
                                         py::TextRange selection) {
  lsp_types::DocumentSymbol symbol;
  symbol.name = std::move(name);
  symbol.kind = kind;
  symbol.range = doc.range(range);
  symbol.selection_range = doc.range(selection);
  return symbol;
}

// Declared ahead because the two functions call each other.
void add_statement_symbols(const EditorDocument &doc, const py::Stmt &stmt, SymbolScope scope,
                           std::vector<lsp_types::DocumentSymbol> &out);

void add_body_symbols(const EditorDocument &doc, const py::NodeList<py::Stmt> &body,
                      SymbolScope scope, std::vector<lsp_types::DocumentSymbol> &out) {
  for (const py::Stmt &stmt : body) add_statement_symbols(doc, stmt, scope, out);
}

void add_statement_symbols(const EditorDocument &doc, const py::Stmt &stmt, SymbolScope scope,
                           std::vector<lsp_types::DocumentSymbol> &out) {
  if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) {
    std::vector<lsp_types::DocumentSymbol> children;
    // The incoming scope is replaced, not combined: a `def` inside a method is reported as a
    // Function, and one in a class inside a function as a Method.
    add_body_symbols(doc, def->body, SymbolScope::Function, children);
    // The protocol forbids an empty symbol name, which a half-typed `def` would otherwise produce.
    lsp_types::DocumentSymbol symbol =
        outline_symbol(doc, def->name.empty() ? "unknown" : std::string(def->name.view()),
                       scope == SymbolScope::Class ? lsp_types::SymbolKind::Method
                                                   : lsp_types::SymbolKind::Function,
                       stmt.range(), def->name.range);
    symbol.children = std::move(children);
    out.push_back(std::move(symbol));
    return;
  }
  if (const auto *def = stmt.dyn<py::StmtClassDef>()) {
    std::vector<lsp_types::DocumentSymbol> children;
    add_body_symbols(doc, def->body, SymbolScope::Class, children);
    lsp_types::DocumentSymbol symbol =
        outline_symbol(doc, def->name.empty() ? "unknown" : std::string(def->name.view()),
                       lsp_types::SymbolKind::Class, stmt.range(), def->name.range);
    symbol.children = std::move(children);
    out.push_back(std::move(symbol));
    return;
  }
  // Everything else: its own symbols, then those of its nested blocks at the same level.
  if (const auto *alias = stmt.dyn<py::StmtTypeAlias>()) {
    if (const auto *name = alias->name.dyn<py::ExprName>(); name && !name->id.empty()) {
      out.push_back(outline_symbol(doc, std::string(name->id.view()),
                                   lsp_types::SymbolKind::Interface, stmt.range(),
                                   alias->name.range()));
    }
  } else if (const auto *ann = stmt.dyn<py::StmtAnnAssign>()) {
    // Only plain names are listed; `self.x: int = 0` adds nothing.
    if (const auto *name = ann->target.dyn<py::ExprName>(); name && !name->id.empty()) {
      lsp_types::DocumentSymbol symbol =
          outline_symbol(doc, std::string(name->id.view()), variable_kind(name->id.view(), scope),
                         stmt.range(), ann->target.range());
      // The annotation as written in the source: `x: list[int] = []` shows `list[int]`.
      symbol.detail = std::string(doc.module.code_at(ann->annotation.range()));
      out.push_back(std::move(symbol));
    }
  } else if (const auto *assign = stmt.dyn<py::StmtAssign>()) {
    for (const py::Expr &target : assign->targets) {
      // One statement can give several symbols: `a = b = 1` lists `a` and `b`, both with the whole
      // statement as range and their own name as selection.
      Ast::expr_lvalue(target, [&](const py::ExprName &name) {
        if (name.id.empty()) return;
        out.push_back(outline_symbol(doc, std::string(name.id.view()),
                                     variable_kind(name.id.view(), scope), stmt.range(),
                                     name.range));
      });
    }
  } else if (const auto *loop = stmt.dyn<py::StmtFor>()) {
    // Only the blocks are entered, so the loop variable itself gets no symbol; the same holds for
    // the names bound by `with ... as` and `except ... as`.
    add_body_symbols(doc, loop->body, scope, out);
    add_body_symbols(doc, loop->orelse, scope, out);
  } else if (const auto *loop = stmt.dyn<py::StmtWhile>()) {
    add_body_symbols(doc, loop->body, scope, out);
    add_body_symbols(doc, loop->orelse, scope, out);
  } else if (const auto *branch = stmt.dyn<py::StmtIf>()) {
    // Branches are not merged: a name assigned under both `if` and `else` appears twice.
    add_body_symbols(doc, branch->body, scope, out);
    for (const auto &clause : branch->elif_else_clauses)
      add_body_symbols(doc, clause.body, scope, out);
  } else if (const auto *with = stmt.dyn<py::StmtWith>()) {
    add_body_symbols(doc, with->body, scope, out);
  } else if (const auto *match = stmt.dyn<py::StmtMatch>()) {
    for (const auto &match_case : match->cases) add_body_symbols(doc, match_case.body, scope, out);
  } else if (const auto *attempt = stmt.dyn<py::StmtTry>()) {
    // The blocks are visited in the order they are written, which keeps the outline in source
    // order.
    add_body_symbols(doc, attempt->body, scope, out);
    for (const auto &handler : attempt->handlers) add_body_symbols(doc, handler.body, scope, out);
    add_body_symbols(doc, attempt->orelse, scope, out);
    add_body_symbols(doc, attempt->finalbody, scope, out);
  }
}

// Emits each symbol before its children and consumes the tree, moving names and tags out of it.
void flatten_symbols(std::vector<lsp_types::DocumentSymbol> symbols, const lsp_types::Url &uri,
                     const std::optional<std::string> &container,
                     std::vector<lsp_types::SymbolInformation> &out) {
  for (lsp_types::DocumentSymbol &symbol : symbols) {
    // Has to be built before the name is moved out below. For a variable `x` in method `f` of
    // class `A`, the containers are none for `A`, `A` for `f` and `A.f` for `x`.
    const std::string qualified = container ? *container + "." + symbol.name : symbol.name;
    lsp_types::SymbolInformation info;
    info.name = std::move(symbol.name);
    info.kind = symbol.kind;
    info.tags = std::move(symbol.tags);
    info.deprecated = symbol.deprecated;
    info.container_name = container;
    info.location = lsp_types::Location{uri, symbol.range};
    out.push_back(std::move(info));
    if (symbol.children) flatten_symbols(std::move(*symbol.children), uri, qualified, out);
  }
}

} // namespace

Result<HandlerOutcome> document_symbols(RequestContext &context) {
  auto params = read_request_params<lsp_types::DocumentSymbolParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  const lsp_types::Url &uri = std::get<0>(params).text_document.uri;
  const auto &text_document = context.services.initialize_params.capabilities.text_document;
  // A client that did not announce document symbols gets null, and one that is silent about
  // hierarchy gets the flat form.
  if (!text_document || !text_document->document_symbol) return HandlerOutcome{Json(nullptr)};
  const bool hierarchical =
      text_document->document_symbol->hierarchical_document_symbol_support.value_or(false);
  auto document =
      editor_document(context.services, context.transaction, uri, context.request.method);
  if (auto *reason = std::get_if<EmptyResponseReason>(&document)) return HandlerOutcome{*reason};
  const EditorDocument &doc = std::get<EditorDocument>(document);
  std::shared_ptr<const py::Parsed> ast = query_of(context).module_ast(doc.handle);
  if (!ast) return HandlerOutcome{Json(nullptr)};

  // Banner comments exist only in plain documents.
  const std::vector<CommentSection> sections =
      doc.cell ? std::vector<CommentSection>{} : CommentSection::extract_from_module(doc.module);
  std::vector<lsp_types::DocumentSymbol> root;
  // The open banners: their level and the path of child indices from the root to each.
  std::vector<std::pair<uint32_t, std::vector<size_t>>> open;
  // Walks down by index each time because a stored pointer would dangle once a push reallocates a
  // list. The indices stay valid since symbols are only ever appended.
  auto target_list = [&]() -> std::vector<lsp_types::DocumentSymbol> & {
    if (open.empty()) return root;
    std::vector<lsp_types::DocumentSymbol> *list = &root;
    for (size_t index : open.back().second) list = &*(*list)[index].children;
    return *list;
  };
  size_t next_section = 0;
  // Banners of the same or a deeper level are closed first, so equals become siblings. For levels
  // 1, 2, 2, 1 both twos land under the first one, and the last 1 goes back to the root.
  auto process_section = [&](const CommentSection &section) {
    while (!open.empty() && open.back().first >= section.level) open.pop_back();
    std::vector<size_t> path = open.empty() ? std::vector<size_t>{} : open.back().second;
    std::vector<lsp_types::DocumentSymbol> &list = target_list();
    const py::TextRange line{section.start, section.end};
    lsp_types::DocumentSymbol symbol =
        outline_symbol(doc, section.title, lsp_types::SymbolKind::String, line, line);
    // Must be present even while empty: target_list dereferences the children of each open banner
    // without checking.
    symbol.children.emplace();
    // The size before the push is the index the new symbol is about to get.
    path.push_back(list.size());
    list.push_back(std::move(symbol));
    open.emplace_back(section.level, std::move(path));
  };
  for (const py::Stmt &stmt : ast->module.body) {
    if (!doc.in_requested_cell(stmt.range().start)) continue;
    const uint32_t line = doc.module.lined_buffer().to_lsp_position(stmt.range().start).line;
    // Opens the banners down to the statement's first line before the statement is added. A banner
    // inside a function body therefore waits for the next top-level statement and never splits the
    // function.
    while (next_section < sections.size() && sections[next_section].line_number <= line)
      process_section(sections[next_section++]);
    // The list is fetched anew for each statement, since the banners just processed may have
    // changed where symbols go.
    add_statement_symbols(doc, stmt, SymbolScope::Module, target_list());
  }
  while (next_section < sections.size()) process_section(sections[next_section++]);

  if (hierarchical) return HandlerOutcome{lsp_types::to_json(root)};
  std::vector<lsp_types::SymbolInformation> flat;
  flatten_symbols(std::move(root), uri, std::nullopt, flat);
  return HandlerOutcome{lsp_types::to_json(flat)};
}

} // namespace torvane::lsp
