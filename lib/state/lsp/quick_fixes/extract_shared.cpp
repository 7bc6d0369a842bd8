// Text, selection, statement and import helpers shared by every quick fix and refactoring.

#include "lib/state/lsp/quick_fixes/extract_shared.h"

#include "python_model/ast.h"
#include "python_model/ignore.h"
#include "python_parser/ast.h"
#include "types/display.h"
#include "types/normalize.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::quick_fixes {

// Works out where Python code can be read, moved, renamed or inserted, and returns byte ranges and
// text that become edits. Semantic helpers go through a Transaction to get a loaded module with
// its tree, the modules that depend on it, or the references to a function. Text helpers turn
// offsets into line bounds and re-indented text, clamping an offset past the end. Tree helpers
// walk the nodes around an offset to judge whether an expression may be moved, wrapped or hoisted.
// Helpers that cannot give an answer mostly return an empty optional, which differs from an empty
// result and has to be tested before use.
QuickFix wrap_single(SingleEditFix fix) {
  QuickFix out{std::move(fix.title), {}};
  out.edits.push_back(TextEdit{std::move(fix.module), fix.range, std::move(fix.text)});
  return out;
}

// Both the load and the tree have to be present already: nothing is parsed here, and an absent
// tree gives an empty result. load_module_or_parse is the variant that asks for a parse instead.
std::optional<LoadedModule> load_module(Transaction &t, const Handle &handle) {
  std::shared_ptr<const Load> load = t.get_load(handle);
  if (!load) return std::nullopt;
  std::shared_ptr<const py::Parsed> ast = t.get_ast(handle);
  if (!ast) return std::nullopt;
  return LoadedModule{load->module, std::move(ast)};
}

// Fails only when the handle has no load. The tree comes from the transaction or from a fresh
// parse of the loaded module, so a caller can use it where load_module would give up.
std::optional<LoadedModule> load_module_or_parse(Transaction &t, const Handle &handle) {
  std::shared_ptr<const Load> load = t.get_load(handle);
  if (!load) return std::nullopt;
  return LoadedModule{load->module, ide::get_ast_or_parse_module(t, handle, load->module)};
}

// Finds the transitive dependents of the module and runs them with Require::Everything, so that
// later queries on the returned handles have their data. An empty optional means that the set
// could not be computed or that the work was cancelled; a caller must not read it as "no
// dependents".
std::optional<std::vector<Handle>> load_dependent_modules(Transaction &t, SysInfo sys_info,
                                                          const Module &module) {
  std::optional<std::vector<Handle>> handles =
      ide::compute_transitive_rdeps_for_definition_impl(t, sys_info, module);
  if (!handles) return std::nullopt;
  // Cancellation is tested on the run's own result and then on the transaction's handle, so a
  // cancel request noted on either one discards the list rather than passing on modules that were
  // only partly computed.
  if (t.run_internal(*handles, Require::Everything).was_cancelled()) return std::nullopt;
  if (t.cancellation_handle().is_cancelled()) return std::nullopt;
  return handles;
}

// Resolves the name of `f` to its definition, then searches the dependent modules for references
// to it. The definition itself and plain from-imports are dropped, and a module with nothing left
// is omitted. An empty optional means that the definition or its dependents were not obtained,
// while an empty vector means that the search ran and kept no reference.
std::optional<std::vector<ReferencingModule>>
function_references(Transaction &t, const Handle &handle, const py::StmtFunctionDef &f) {
  auto defs = ide::find_definition(t, handle, f.name.range.start, ide::FindPreference::default_());
  auto *list = std::get_if<ide::DefinitionList>(&defs);
  if (!list) return std::nullopt;
  const ide::FindDefinitionItemWithDocstring *def = nullptr;
  for (const auto &d : *list) {
    // A lookup may return several definitions. The one wanted lies in the same file and its range
    // covers the name of `f`, so a definition reached in another module is not mistaken for it.
    if (d.module.path() == handle.path() && range_contains(d.definition_range, f.name.range)) {
      def = &d;
      break;
    }
  }
  if (!def) return std::nullopt;
  std::optional<std::vector<Handle>> handles =
      load_dependent_modules(t, handle.sys_info(), def->module);
  if (!handles) return std::nullopt;
  std::vector<ReferencingModule> out;
  for (const Handle &h : *handles) {
    std::optional<LoadedModule> cm = load_module(t, h);
    if (!cm) continue;
    // An importer of the open file may see its copy on disk: the definition is carried there.
    ide::TextRangeWithModule patched = ide::patch_definition_for_handle_impl(
        t, h, ide::TextRangeWithModule{def->module, def->definition_range});
    auto found = ide::local_references_from_definition(t, h, def->metadata, patched,
                                                       ide::ReferenceOptions{});
    if (!found) continue;
    // A from-import of the function under its own name only binds it again: the calls
    // through that name are references of their own. One under another name is kept (the
    // calls through the alias are not found, so the action is withdrawn).
    struct ImportFroms : py::Visitor {
      std::vector<TextRange> ranges;
      void visit_stmt(const py::Stmt &s) override {
        if (auto *f = s.dyn<py::StmtImportFrom>()) {
          // The range of the whole alias is stored, and references that fall within it are
          // filtered out further down. For `from m import f, g as h` only the range of `f` is
          // stored.
          for (const py::Alias &a : f->names)
            if (!a.asname) ranges.push_back(a.range);
          return;
        }
        walk_stmt(s);
      }
      // Imports are statements, so expressions need no walk; the empty override cuts the traversal
      // short.
      void visit_expr(const py::Expr &) override {}
    } imports;
    imports.visit_body(cm->body());
    std::vector<TextRange> refs;
    for (TextRange r : *found) {
      // The definition's own name comes back among the references. The test uses the patched
      // range, since offsets in the copy seen by this handle are the ones that `r` is measured in.
      if (patched.module.path() == h.path() && r == patched.range) continue;
      bool imported = false;
      for (TextRange i : imports.ranges) imported |= range_contains(i, r);
      if (!imported) refs.push_back(r);
    }
    // `cm` is moved from here, so nothing after this point in the loop body may use it.
    if (!refs.empty()) out.push_back(ReferencingModule{std::move(*cm), std::move(refs)});
  }
  return out;
}

// ---- Text

static uint32_t clamp(std::string_view text, uint32_t offset) {
  return std::min<uint32_t>(offset, static_cast<uint32_t>(text.size()));
}

// An offset just after a line break is its own line start, and an offset on a break belongs to the
// line that the break ends. In "ab\ncd", offsets 3 and 4 give 3, and offset 2 gives 0.
uint32_t line_start_of(std::string_view text, uint32_t offset) {
  offset = clamp(text, offset);
  // Without this return, `offset - 1` would wrap around and the search would start from the end of
  // the text.
  if (offset == 0) return 0;
  size_t nl = text.rfind('\n', offset - 1);
  return nl == std::string_view::npos ? 0 : static_cast<uint32_t>(nl + 1);
}

// Returns the offset past the next line break, or the text size when the last line has none. In
// "ab\ncd", offset 2 gives 3 and offset 3 gives 5, so an offset already past a break takes in the
// following line as well.
uint32_t end_of_line_after(std::string_view text, uint32_t offset) {
  offset = clamp(text, offset);
  size_t nl = text.find('\n', offset);
  return nl == std::string_view::npos ? static_cast<uint32_t>(text.size())
                                      : static_cast<uint32_t>(nl + 1);
}

// The indent stops at `offset`, even if more blanks follow it. With "    x = 1" and offset 2, the
// indent is two spaces; with an offset at `x` or later, it is four.
std::pair<std::string, uint32_t> line_indent_and_start(std::string_view text, uint32_t offset) {
  offset = clamp(text, offset);
  uint32_t start = line_start_of(text, offset);
  uint32_t i = start;
  while (i < offset && (text[i] == ' ' || text[i] == '\t')) ++i;
  return {std::string(text.substr(start, i - start)), start};
}

// Skips leading blanks so that a tree lookup starts on the first selected token rather than in the
// gap before it. For "a  b" with selection 1 to 4 the anchor is 3. A selection that is empty or
// wholly blank keeps its start.
uint32_t selection_anchor(std::string_view text, uint32_t start, uint32_t end) {
  uint32_t limit = std::min<uint32_t>(end, static_cast<uint32_t>(text.size()));
  if (start >= limit) return start;
  uint32_t i = start;
  while (i < limit && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
    ++i;
  return i == limit ? start : i;
}

// Widens a statement to whole lines, indent and line break included, so that its removal leaves no
// blank remnant. Anything else on those lines, such as a trailing comment or a second statement
// after `;`, falls in the range too.
TextRange statement_removal_range_from_range(std::string_view text, TextRange range) {
  return TextRange{line_start_of(text, range.start), end_of_line_after(text, range.end)};
}

// Unicode white space (the White_Space property) at `s[i]`: its byte length, or 0. The
// separators 0x1c to 0x1f, which some string libraries also strip, are not white space.
static size_t white_space_len(std::string_view s, size_t i) {
  // Bytes are compared as unsigned: where char is signed, a lead byte such as 0xe2 would be
  // negative and match none of the constants below. The result is a length in bytes, so the
  // ideographic space U+3000 gives 3.
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xc2 && i + 1 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if (d == 0x85 || d == 0xa0) return 2;
  }
  if (c == 0xe2 && i + 2 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    unsigned char e = static_cast<unsigned char>(s[i + 2]);
    if (d == 0x80 && (e <= 0x8a || e == 0xa8 || e == 0xa9 || e == 0xaf)) return 3;
    if (d == 0x81 && e == 0x9f) return 3;
  }
  if (c == 0xe3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) == 0x80)
    return 3;
  if (c == 0xe1 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9a &&
      static_cast<unsigned char>(s[i + 2]) == 0x80)
    return 3;
  return 0;
}

// An empty string counts as blank. The scan advances by the byte length of each white-space
// character, so a multi-byte space is taken as one unit.
bool is_blank(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = white_space_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Swaps the indent line by line while keeping deeper nesting. With an old indent of four spaces
// and a new one of two, "    a\n      b" becomes "  a\n    b". The input's final line break is
// kept if present, and none is added.
std::string reindent_block(std::string_view text, std::string_view old_indent,
                           std::string_view new_indent) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view content = text.substr(pos, end - pos);
    std::string_view brk = nl == std::string_view::npos ? std::string_view{} : "\n";
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // Blank lines are copied as they are, so that no trailing indent is added to them.
    if (is_blank(content)) {
      out += content;
      out += brk;
      continue;
    }
    out += new_indent;
    // With no old indent to remove, the new one goes in front and the line's own indent is kept as
    // relative depth.
    if (old_indent.empty()) {
      out += content;
    } else if (content.substr(0, old_indent.size()) == old_indent) {
      out += content.substr(old_indent.size());
    } else {
      // A line that does not start with the old indent, for example one indented with tabs instead
      // of spaces, loses all its leading spaces and tabs and lands exactly at the new indent.
      size_t i = 0;
      while (i < content.size() && (content[i] == ' ' || content[i] == '\t')) ++i;
      out += content.substr(i);
    }
    out += brk;
  }
  return out;
}

// The range may begin at the statement itself rather than at its line start: the first line then
// lacks the old indent and simply receives the new one. The result always ends with a line break,
// so text appended after it starts on a new line; an empty or reversed range yields a lone line
// break.
std::string reindent_statement(std::string_view text, TextRange range, std::string_view old_indent,
                               std::string_view new_indent) {
  uint32_t end = clamp(text, range.end);
  std::string_view slice = range.start < end ? text.substr(range.start, end - range.start) : "";
  std::string out = reindent_block(slice, old_indent, new_indent);
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

// Splits a selection into leading blanks, one-line content and trailing blanks, and narrows the
// range to the content. For "  x + 1 \n" at 10 to 19, `lead` is 2 and `trail` is 2, giving the
// range 12 to 17. Blank or multi-line content gives no result. `range` must be the place that
// `selected` was cut from, and the returned views point into `selected`.
std::optional<SelectionParts> split_selection(std::string_view selected, TextRange range) {
  size_t lead = 0;
  while (lead < selected.size()) {
    size_t n = white_space_len(selected, lead);
    if (n == 0) break;
    lead += n;
  }
  if (lead == selected.size()) return std::nullopt;
  // Trailing white space: walk forward remembering where the last non-blank run ended.
  size_t content_end = lead;
  for (size_t i = lead; i < selected.size();) {
    size_t n = white_space_len(selected, i);
    if (n == 0) {
      // Steps over the UTF-8 continuation bytes of the same character, so that `content_end` falls
      // on a character boundary and not inside a multi-byte letter.
      ++i;
      while (i < selected.size() && (static_cast<unsigned char>(selected[i]) & 0xc0) == 0x80) ++i;
      content_end = i;
    } else {
      i += n;
    }
  }
  std::string_view content = selected.substr(lead, content_end - lead);
  // Line breaks around the content are already trimmed off, so this rejects only those inside it.
  if (content.find('\n') != std::string_view::npos) return std::nullopt;
  uint32_t trail = static_cast<uint32_t>(selected.size() - content_end);
  TextRange r{range.start + static_cast<uint32_t>(lead), range.end - trail};
  if (r.start >= r.end) return std::nullopt;
  return SelectionParts{selected.substr(0, lead), content, selected.substr(content_end), r};
}

// Unlike the line helpers, this does not clamp: a range past the end or reversed gives no result.
// An empty range within the text gives an empty view, which still counts as success.
std::optional<std::string_view> code_at_range(std::string_view text, TextRange range) {
  if (range.end > text.size() || range.start > range.end) return std::nullopt;
  return text.substr(range.start, range.end - range.start);
}

// Puts a line break in front when the offset is in mid-line, as at the end of a file whose last
// line is unterminated; otherwise the new text would join onto that line.
std::string prepare_insertion_text(std::string_view text, uint32_t offset,
                                   std::string_view insert) {
  offset = clamp(text, offset);
  if (offset == 0 || text[offset - 1] == '\n') return std::string(insert);
  return "\n" + std::string(insert);
}

// Tries the base name, then numbered forms starting at 1. With `x` and `x_1` taken the result is
// `x_2`. The chosen name is not added to `taken`, so a caller that needs several names must insert
// each one itself.
std::string unique_name(std::string_view base, const std::set<std::string, std::less<>> &taken) {
  if (!taken.contains(base)) return std::string(base);
  for (int32_t n = 1;; ++n) {
    std::string candidate = fmt::format("{}_{}", base, n);
    if (!taken.contains(candidate)) return candidate;
  }
}

// ---- Syntax tree

std::vector<py::NodeRef> nodes_at(const py::ModModule &module, uint32_t offset) {
  return Ast::locate_node(module, offset);
}

// The range must match a whole expression node. In `a + b * c` the text `a + b` is not one, since
// the multiplication binds tighter, and it is refused.
bool is_exact_expression(const py::ModModule &module, TextRange range) {
  for (const py::NodeRef &n : nodes_at(module, range.start)) {
    if (n.is_expr() && n.range() == range) return true;
  }
  return false;
}

// Returns the first statement in lookup order that covers the whole range. A range that runs from
// one statement into its sibling is therefore not covered by the first of them and falls to an
// enclosing block statement, if there is one.
std::optional<TextRange> find_enclosing_statement_range(const py::ModModule &module,
                                                        TextRange range) {
  for (const py::NodeRef &n : nodes_at(module, range.start)) {
    if (n.is_stmt() && n.range().start <= range.start && n.range().end >= range.end)
      return n.range();
  }
  return std::nullopt;
}

// Names what a statement binds as a member: a function, a class, or a plain or annotated
// assignment to a bare name. `a = b = 1`, `a, b = t` and `self.x = 1` give nothing, since they
// bind several names or none.
std::optional<std::string> member_name_from_stmt(const py::Stmt &stmt) {
  if (auto *f = stmt.dyn<py::StmtFunctionDef>()) return std::string(f->name.view());
  if (auto *c = stmt.dyn<py::StmtClassDef>()) return std::string(c->name.view());
  if (auto *a = stmt.dyn<py::StmtAssign>()) {
    if (a->targets.size() != 1) return std::nullopt;
    if (auto *n = a->targets[0].dyn<py::ExprName>()) return std::string(n->id.view());
    return std::nullopt;
  }
  if (auto *a = stmt.dyn<py::StmtAnnAssign>()) {
    if (auto *n = a->target.dyn<py::ExprName>()) return std::string(n->id.view());
  }
  return std::nullopt;
}

// Positional-only parameters come first in a signature, so they are looked at first. A function
// with only `*args` or keyword-only parameters gives no name.
std::optional<std::string> first_parameter_name(const py::Parameters &params) {
  if (!params.posonlyargs.empty()) return std::string(params.posonlyargs[0].parameter.name.view());
  if (!params.args.empty()) return std::string(params.args[0].parameter.name.view());
  return std::nullopt;
}

bool is_string_literal_stmt(const py::Stmt &stmt) {
  auto *e = stmt.dyn<py::StmtExpr>();
  return e && e->value.is<py::ExprStringLiteral>();
}

// String statements are ignored, so a body of a docstring and one method counts as having a single
// member. The answer is true only if that member's range equals `range` exactly; a second
// non-string statement makes it false.
bool needs_pass_after_removal(const py::NodeList<py::Stmt> &body, TextRange range) {
  const py::Stmt *only = nullptr;
  for (const py::Stmt &s : body) {
    if (is_string_literal_stmt(s)) continue;
    if (only) return false;
    only = &s;
  }
  return only && only->range() == range;
}

bool has_decorator_named(const py::NodeList<py::Decorator> &decorators, std::string_view name) {
  for (const py::Decorator &d : decorators) {
    if (Ast::decorator_trailing_name(d.expression) == name) return true;
  }
  return false;
}

bool is_static_or_class_method(const py::NodeList<py::Decorator> &decorators) {
  return has_decorator_named(decorators, "staticmethod") ||
         has_decorator_named(decorators, "classmethod");
}

// Accepts bare literals only. `-1` is a unary operation and `(1, 2)` is a tuple, so both are
// rejected although their values are immutable.
bool is_immutable_literal(const py::Expr &expr) {
  switch (expr.kind()) {
  case py::ExprKind::NumberLiteral:
  case py::ExprKind::StringLiteral:
  case py::ExprKind::BytesLiteral:
  case py::ExprKind::BooleanLiteral:
  case py::ExprKind::NoneLiteral:
  case py::ExprKind::EllipsisLiteral:
    return true;
  default:
    return false;
  }
}

// In these expressions a name may be bound by the expression itself, so an equal name inside need
// not refer to the enclosing scope. NameRefCollector gives up when it meets one.
bool opens_own_scope(const py::Expr &expr) {
  switch (expr.kind()) {
  case py::ExprKind::Lambda:
  case py::ExprKind::ListComp:
  case py::ExprKind::SetComp:
  case py::ExprKind::DictComp:
  case py::ExprKind::Generator:
    return true;
  default:
    return false;
  }
}

// Tells whether an expression needs parentheses when its text is placed inside another expression.
// The answer leans towards yes, since extra parentheses do no harm while missing ones can regroup
// the code: `a + b` put before `* c` must become `(a + b) * c`.
bool expression_needs_parens(const py::Expr &expr, bool int_under_attribute) {
  switch (expr.kind()) {
  case py::ExprKind::Dict:
  case py::ExprKind::Set:
  case py::ExprKind::List:
  case py::ExprKind::Call:
  case py::ExprKind::FString:
  case py::ExprKind::StringLiteral:
  case py::ExprKind::BytesLiteral:
  case py::ExprKind::BooleanLiteral:
  case py::ExprKind::NoneLiteral:
  case py::ExprKind::EllipsisLiteral:
  case py::ExprKind::Attribute:
  case py::ExprKind::Subscript:
  case py::ExprKind::Name:
    return false;
  // `1.real` does not parse, because the tokenizer reads `1.` as a float; it has to be `(1).real`.
  // A float such as `1.5` takes an attribute directly.
  case py::ExprKind::NumberLiteral:
    return int_under_attribute &&
           expr.as<py::ExprNumberLiteral>().value.kind == py::NumberKind::Int;
  case py::ExprKind::BoolOp:
  case py::ExprKind::Named:
  case py::ExprKind::BinOp:
  case py::ExprKind::UnaryOp:
  case py::ExprKind::Lambda:
  case py::ExprKind::If:
  case py::ExprKind::ListComp:
  case py::ExprKind::SetComp:
  case py::ExprKind::DictComp:
  case py::ExprKind::Generator:
  case py::ExprKind::Await:
  case py::ExprKind::Yield:
  case py::ExprKind::YieldFrom:
  case py::ExprKind::Compare:
  case py::ExprKind::TString:
  case py::ExprKind::Starred:
  case py::ExprKind::Tuple:
  case py::ExprKind::Slice:
  case py::ExprKind::IpyEscapeCommand:
    return true;
  }
  return true;
}

// `parent` is the kind of the node that will hold the text, and only an attribute parent changes
// the answer. `expr` is what gets judged, while `text` is what gets wrapped, so the two must
// describe the same expression.
std::string wrap_if_needed(std::optional<py::NodeKind> parent, const py::Expr &expr,
                           std::string_view text) {
  bool under_attribute = parent == py::NodeKind::ExprAttribute;
  if (expression_needs_parens(expr, under_attribute)) return fmt::format("({})", text);
  return std::string(text);
}

// Looks for calls, awaits, yields and `:=` at any depth that the walk reaches. Operators,
// subscripts and attribute reads do not count by themselves; only their operands are searched.
bool may_have_effects(const py::Expr &expr) {
  struct Finder : py::Visitor {
    bool found = false;
    void visit_expr(const py::Expr &e) override {
      switch (e.kind()) {
      case py::ExprKind::Call:
      case py::ExprKind::Await:
      case py::ExprKind::Yield:
      case py::ExprKind::YieldFrom:
      case py::ExprKind::Named:
        found = true;
        return;
      default:
        walk_expr(e);
      }
    }
  } finder;
  finder.visit_expr(expr);
  return finder.found;
}

namespace {

// Searches a subtree for anything that binds one name: definitions, imports, parameters, handlers,
// patterns, store or delete targets, and `global` or `nonlocal` declarations. `found` is only ever
// set, never cleared, so a new finder is needed for each search. The name is held as a view and
// must outlive the finder.
class BindsName : public py::Visitor {
public:
  explicit BindsName(std::string_view name) : name_(name) {}
  bool found = false;
  void visit_stmt(const py::Stmt &s) override {
    if (found) return;
    if (auto *f = s.dyn<py::StmtFunctionDef>()) found |= f->name.view() == name_;
    if (auto *c = s.dyn<py::StmtClassDef>()) found |= c->name.view() == name_;
    if (auto *i = s.dyn<py::StmtImport>()) {
      for (const py::Alias &a : i->names) {
        // `import a.b` binds `a`, while `import a.b as c` binds `c`.
        std::string_view bound =
            a.asname ? a.asname->view() : a.name.view().substr(0, a.name.view().find('.'));
        found |= bound == name_;
      }
    }
    if (auto *i = s.dyn<py::StmtImportFrom>()) {
      // A star import may bring in any name, so it counts as binding the one sought.
      for (const py::Alias &a : i->names)
        found |= (a.asname ? a.asname->view() : a.name.view()) == name_ || a.name.view() == "*";
    }
    if (auto *g = s.dyn<py::StmtGlobal>()) {
      for (const auto &id : g->names) found |= id.view() == name_;
    }
    if (auto *g = s.dyn<py::StmtNonlocal>()) {
      for (const auto &id : g->names) found |= id.view() == name_;
    }
    walk_stmt(s);
  }
  void visit_parameter(const py::Parameter &p) override {
    found |= p.name.view() == name_;
    walk_parameter(p);
  }
  void visit_except_handler(const py::ExceptHandler &h) override {
    if (h.name) found |= h.name->view() == name_;
    walk_except_handler(h);
  }
  void visit_pattern(const py::Pattern &p) override {
    Ast::pattern_lvalue(p, [&](const py::Identifier &id) { found |= id.view() == name_; });
    walk_pattern(p);
  }
  void visit_expr(const py::Expr &e) override {
    if (auto *n = e.dyn<py::ExprName>(); n && n->ctx != py::ExprContext::Load)
      found |= n->id.view() == name_;
    walk_expr(e);
  }

private:
  std::string_view name_;
};

// Python rewrites `__x` inside a class body to include the class name, but leaves names that also
// end in two underscores, such as `__init__`, alone.
bool is_mangled(std::string_view id) {
  return id.size() > 2 && id.substr(0, 2) == "__" && id.substr(id.size() - 2) != "__";
}

} // namespace

// Tests the functions, classes, lambdas and comprehensions around the offset, but not the module
// level. It answers whether `name` could mean something local at that place, so that a
// module-level name of the same spelling would be hidden there.
bool enclosing_scope_binds(const py::ModModule &module, uint32_t offset, std::string_view name) {
  for (const py::NodeRef &n : nodes_at(module, offset)) {
    BindsName finder(name);
    if (auto *f = n.dyn<py::StmtFunctionDef>()) {
      if (f->parameters) finder.visit_parameters(*f->parameters);
      finder.visit_body(f->body);
    } else if (auto *c = n.dyn<py::StmtClassDef>()) {
      finder.visit_body(c->body);
    } else if (n.is<py::ExprLambda>() || n.is<py::ExprListComp>() || n.is<py::ExprSetComp>() ||
               n.is<py::ExprDictComp>() || n.is<py::ExprGenerator>()) {
      dispatch_node(n, [&](const auto &node) {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, py::ExprLambda>) {
          if (node.parameters) finder.visit_parameters(*node.parameters);
        } else if constexpr (std::is_same_v<N, py::ExprListComp> ||
                             std::is_same_v<N, py::ExprSetComp> ||
                             std::is_same_v<N, py::ExprDictComp> ||
                             std::is_same_v<N, py::ExprGenerator>) {
          // Only the targets bind names here; the iterables and conditions are not searched.
          for (const py::Comprehension &c : node.generators) finder.visit_expr(c.target);
        }
      });
    } else {
      continue;
    }
    if (finder.found) return true;
  }
  return false;
}

// `super`, `__class__` and mangled names such as `__x` or `self.__x` depend on being written
// inside the class body. Code that uses them would change meaning or fail once moved out of it.
bool uses_class_private_names(const py::Expr &expr) {
  struct Finder : py::Visitor {
    bool found = false;
    void visit_expr(const py::Expr &e) override {
      if (auto *n = e.dyn<py::ExprName>()) {
        std::string_view id = n->id.view();
        found |= id == "super" || id == "__class__" || is_mangled(id);
      } else if (auto *a = e.dyn<py::ExprAttribute>()) {
        found |= is_mangled(a->attr.view());
      }
      walk_expr(e);
    }
  } finder;
  finder.visit_expr(expr);
  return finder.found;
}

// Tells whether changing the signature of method `name` could break an agreement with another
// class or with the interpreter. Special methods count as shared at once; then the bases are asked
// for the attribute, and lastly the module is searched for subclasses that define it.
bool signature_is_shared_by_override(Transaction &t, const Handle &handle,
                                     const py::ModModule &module, const py::StmtClassDef &cls,
                                     std::string_view name) {
  if (name.size() > 4 && name.substr(0, 2) == "__" && name.substr(name.size() - 2) == "__")
    return true;
  if (cls.arguments) {
    for (const py::Expr &base : cls.arguments->args) {
      std::optional<Type> ty = ide::get_type_trace(t, handle, base.range());
      // A base of unknown type might define the method, so the answer is the cautious one.
      if (!ty) return true;
      if (!ide::attributes_of_type(t, handle, *ty, std::string(name), false, false).empty())
        return true;
    }
  }
  bool overridden = false;
  struct Walk : py::Visitor {
    std::string_view cls_name, name;
    bool *found;
    void visit_stmt(const py::Stmt &s) override {
      if (auto *c = s.dyn<py::StmtClassDef>(); c && c->arguments) {
        bool derives = false;
        for (const py::Expr &b : c->arguments->args) {
          // Subclasses are recognised by spelling alone, as `Base` or `mod.Base`, so an unrelated
          // class with the same name also counts. Only direct subclasses are matched.
          if (auto *n = b.dyn<py::ExprName>(); n && n->id.view() == cls_name) derives = true;
          if (auto *a = b.dyn<py::ExprAttribute>(); a && a->attr.view() == cls_name) derives = true;
        }
        if (derives) {
          for (const py::Stmt &m : c->body)
            if (member_name_from_stmt(m) == name) *found = true;
        }
      }
      walk_stmt(s);
    }
    void visit_expr(const py::Expr &) override {}
  } walk;
  walk.cls_name = cls.name.view();
  walk.name = name;
  walk.found = &overridden;
  walk.visit_body(module.body);
  return overridden;
}

// Line numbers start at 1 and both end lines are included, so a suppression anywhere on the lines
// of a multi-line range is noticed.
bool has_suppression(const Module &module, TextRange range) {
  const LinedBuffer &buf = module.lined_buffer();
  uint32_t first = buf.line_of(range.start).get();
  uint32_t last = buf.line_of(range.end).get();
  const auto &ignores = module.ignore().ignores();
  for (uint32_t l = first; l <= last; ++l) {
    if (ignores.get(LineNumber(l))) return true;
  }
  // A suppression on its own line applies to the line below it.
  return first > 1 && ignores.get(LineNumber(first - 1)) != nullptr;
}

// Whether the expression can be evaluated earlier, on a line of its own above its statement,
// with the same result: it must stand where its statement evaluates it unconditionally and
// first (not in a lambda, comprehension, the right of `and`/`or`, a conditional expression's
// branches, a loop's body or test re-evaluated each time), and read nothing assigned by the
// statement itself.
bool can_hoist(const py::ModModule &module, TextRange expr, TextRange stmt) {
  // The walk relies on the nodes being listed from the innermost outwards: it stops at the first
  // one that reaches beyond `stmt`, as constructs outside the statement do not affect a move to
  // just above it.
  for (const py::NodeRef &n : nodes_at(module, expr.start)) {
    if (!range_contains(stmt, n.range())) break;
    // The expression itself is no obstacle, so a whole lambda or comprehension can be hoisted,
    // although a part of one cannot.
    if (n.range() == expr) continue;
    switch (n.kind()) {
    case py::NodeKind::ExprLambda:
    case py::NodeKind::ExprListComp:
    case py::NodeKind::ExprSetComp:
    case py::NodeKind::ExprDictComp:
    case py::NodeKind::ExprGenerator:
    case py::NodeKind::ExprNamed:
    case py::NodeKind::ExprYield:
    case py::NodeKind::ExprAwait:
      return false;
    case py::NodeKind::ExprBoolOp: {
      const auto &b = n.as<py::ExprBoolOp>();
      // `and` and `or` always evaluate their first operand only; hoisting `b` out of `a and b`
      // would run it even when `a` is false.
      if (!range_contains(b.values[0].range(), expr)) return false;
      break;
    }
    case py::NodeKind::ExprIf: {
      const auto &i = n.as<py::ExprIf>();
      if (!range_contains(i.test.range(), expr)) return false;
      break;
    }
    case py::NodeKind::ExprCompare: {
      const auto &c = n.as<py::ExprCompare>();
      // Chained comparisons evaluate later operands only when earlier ones hold.
      if (c.comparators.size() > 1 && !range_contains(c.left.range(), expr) &&
          !range_contains(c.comparators[0].range(), expr))
        return false;
      break;
    }
    case py::NodeKind::StmtWhile: {
      const auto &w = n.as<py::StmtWhile>();
      // The test runs again before each round; hoisted, it would be computed once and keep its
      // first value.
      if (range_contains(w.test.range(), expr)) return false;
      break;
    }
    case py::NodeKind::StmtFor: {
      const auto &f = n.as<py::StmtFor>();
      // The iterable is evaluated once, before the first round. The target and the body are not,
      // so they are refused.
      if (!range_contains(f.iter.range(), expr)) return false;
      break;
    }
    case py::NodeKind::StmtIf:
      if (!range_contains(n.as<py::StmtIf>().test.range(), expr)) return false;
      break;
    case py::NodeKind::StmtWith: {
      const auto &w = n.as<py::StmtWith>();
      // A later item is evaluated after the first context has been entered, so only the first
      // context expression can move above the statement.
      if (w.items.empty() || !range_contains(w.items[0].context_expr.range(), expr)) return false;
      break;
    }
    case py::NodeKind::StmtMatch:
      if (!range_contains(n.as<py::StmtMatch>().subject.range(), expr)) return false;
      break;
    case py::NodeKind::StmtTry:
    case py::NodeKind::ElifElseClause:
    case py::NodeKind::ExceptHandler:
    case py::NodeKind::MatchCase:
    case py::NodeKind::StmtFunctionDef:
    case py::NodeKind::StmtClassDef:
    case py::NodeKind::Decorator:
    case py::NodeKind::Parameters:
    case py::NodeKind::ParameterWithDefault:
    case py::NodeKind::Parameter:
      return false;
    default:
      break;
    }
  }
  // Store targets of the expression's own statement would be evaluated before the value.
  for (const py::NodeRef &n : nodes_at(module, expr.start)) {
    if (auto *a = n.dyn<py::StmtAugAssign>(); a && range_contains(a->target.range(), expr))
      return false;
    if (auto *a = n.dyn<py::StmtAssign>()) {
      for (const py::Expr &t : a->targets)
        if (range_contains(t.range(), expr)) return false;
    }
    if (auto *a = n.dyn<py::StmtAnnAssign>(); a && range_contains(a->target.range(), expr))
      return false;
    if (auto *d = n.dyn<py::StmtDelete>(); d && range_contains(d->range, expr)) return false;
  }
  // Something with effects evaluated before the expression in the same statement would now
  // come after it.
  bool earlier_effects = false;
  // Takes an expression that ends at or before the start of `expr` as evaluated earlier. In `f() +
  // x` with `x` to be hoisted, `f()` spans 0 to 3 and `x` starts at 6, so the call would wrongly
  // run after `x` and the move is refused. In `f(x)` the call encloses `x`, so only its parts are
  // examined.
  struct Walker : py::Visitor {
    TextRange expr;
    bool *found;
    void visit_expr(const py::Expr &e) override {
      if (e.range().end <= expr.start && may_have_effects(e)) {
        *found = true;
        return;
      }
      walk_expr(e);
    }
  } walker;
  walker.expr = expr;
  walker.found = &earlier_effects;
  for (const py::NodeRef &n : nodes_at(module, expr.start)) {
    if (n.is_stmt() && n.range() == stmt) {
      dispatch_node(n, [&](const auto &node) {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, py::StmtExpr>)
          walker.visit_expr(node.value);
        else if constexpr (std::is_same_v<N, py::StmtAssign>)
          walker.visit_expr(node.value);
        else if constexpr (std::is_same_v<N, py::StmtReturn>) {
          if (node.value) walker.visit_expr(node.value);
        }
      });
    }
  }
  return !earlier_effects;
}

std::optional<py::NodeKind> parent_kind(const py::ModModule &module, TextRange range) {
  std::optional<py::NodeRef> p = Ast::parent_node(module, range);
  if (!p) return std::nullopt;
  return p->kind();
}

// Returns the text range between the parentheses. For `def f(a, b)` at offset 0 the parameters
// span 5 to 11 and the result is 6 to 10. `()` gives an empty range, still a valid place to
// insert. The checks on the characters reject a range that does not fit the given text.
std::optional<TextRange> parameter_list_range(std::string_view text, const py::StmtFunctionDef &f) {
  if (!f.parameters) return std::nullopt;
  TextRange r = f.parameters->range;
  if (r.end > text.size() || r.end < r.start + 2) return std::nullopt;
  if (text[r.start] != '(' || text[r.end - 1] != ')') return std::nullopt;
  return TextRange{r.start + 1, r.end - 1};
}

// Picks where a new member goes in a class body, along with the indent to use. A body that holds
// only `pass` besides strings has that line replaced, marked by the true flag; otherwise the range
// is empty and sits after the last statement's line.
std::optional<InsertionPoint> target_insertion_point(const py::StmtClassDef &cls,
                                                     std::string_view text) {
  const py::NodeList<py::Stmt> &body = cls.body;
  size_t first = 0;
  while (first < body.size() && is_string_literal_stmt(body[first])) ++first;
  if (first < body.size() && body[first].is<py::StmtPass>()) {
    bool rest_strings = true;
    for (size_t i = first + 1; i < body.size(); ++i)
      rest_strings &= is_string_literal_stmt(body[i]);
    auto [indent, start] = line_indent_and_start(text, body[first].range().start);
    // `pass` must be the first thing on its line: in `class C: pass`, replacing the whole line
    // would delete the class header.
    if (rest_strings && start + indent.size() == body[first].range().start) {
      return InsertionPoint{
          indent, TextRange{start, end_of_line_after(text, body[first].range().end)}, true};
    }
  }
  if (!body.empty()) {
    const py::Stmt &last = body.back();
    std::string indent = line_indent_and_start(text, last.range().start).first;
    uint32_t at = end_of_line_after(text, last.range().end);
    return InsertionPoint{indent, TextRange{at, at}, false};
  }
  std::string indent = line_indent_and_start(text, cls.range.start).first + "    ";
  uint32_t at = end_of_line_after(text, cls.range.end);
  return InsertionPoint{indent, TextRange{at, at}, false};
}

// The offset follows the line of the last statement, or is 0 for an empty module. If that line has
// no line break the offset is the end of the text, a case that prepare_insertion_text handles by
// adding one.
uint32_t module_insertion_point(const py::ModModule &module, std::string_view text) {
  if (module.body.empty()) return 0;
  return end_of_line_after(text, module.body.back().range().end);
}

// ---- Types and imports

std::optional<std::string> type_to_annotation(Type type, const Stdlib &stdlib) {
  Type promoted = promote_implicit_literals(std::move(type), stdlib);
  if (promoted.is_any()) return std::nullopt;
  std::string out;
  for (const AnnotationPart &p : get_annotation_parts(promoted, &stdlib)) out += p.text;
  return out;
}

// The name must be usable under its own spelling: `import A` and `import A as A` count, while
// `import A as B` does not. Only the statements directly in `body` are looked at, so an import
// nested in an `if` or `try` is not seen.
bool has_existing_from_import(const py::NodeList<py::Stmt> &body, std::string_view module,
                              std::string_view name) {
  for (const py::Stmt &s : body) {
    auto *f = s.dyn<py::StmtImportFrom>();
    if (!f || !f->module || f->module->view() != module) continue;
    for (const py::Alias &a : f->names) {
      if (a.name.view() != name) continue;
      if (!a.asname || a.asname->view() == name) return true;
    }
  }
  return false;
}

// Leaves out names that are already imported: with `from m import A` present, asking for `A` and
// `B` gives "from m import B\n". An empty optional means that no import has to be added.
std::optional<std::string> build_from_import_line(const py::NodeList<py::Stmt> &body,
                                                  std::string_view module,
                                                  const std::vector<std::string> &names) {
  std::vector<std::string> remaining;
  for (const std::string &n : names) {
    if (!has_existing_from_import(body, module, n)) remaining.push_back(n);
  }
  if (remaining.empty()) return std::nullopt;
  return fmt::format("from {} import {}\n", module, fmt::join(remaining, ", "));
}

// ---- NameRefCollector

void NameRefCollector::visit_stmt(const py::Stmt &s) {
  if (gave_up_) return;
  switch (s.kind()) {
  case py::StmtKind::FunctionDef:
  case py::StmtKind::ClassDef:
  case py::StmtKind::Import:
  case py::StmtKind::ImportFrom:
  case py::StmtKind::Global:
  case py::StmtKind::Nonlocal:
  case py::StmtKind::Pass:
  case py::StmtKind::Break:
  case py::StmtKind::Continue:
  case py::StmtKind::IpyEscapeCommand:
    return;
  default:
    walk_stmt(s);
  }
}

// `load_refs_` can be relied on only while `gave_up_` is false: references found before giving up
// stay in the list, which is then incomplete.
void NameRefCollector::visit_expr(const py::Expr &e) {
  if (gave_up_) return;
  if (opens_own_scope(e)) {
    gave_up_ = true;
    return;
  }
  switch (e.kind()) {
  case py::ExprKind::Name: {
    const auto &n = e.as<py::ExprName>();
    if (n.id.view() != name_) return;
    // A store means that the name is rebound, so later loads may see another value and the
    // collected references no longer stand for one and the same thing.
    if (n.ctx == py::ExprContext::Load)
      load_refs_.push_back(n.range);
    else if (n.ctx == py::ExprContext::Store)
      gave_up_ = true;
    return;
  }
  default:
    walk_expr(e);
  }
}

} // namespace torvane::quick_fixes
