// Which statement or parameter a type comment belongs to, and the tree it turns into. A
// comment belongs to what it follows on its line with nothing but blanks and the header's
// punctuation between (as Python's own grammar places them): the last line of an assignment;
// a `for` or `with` header after its `:`; a parameter after its `,` while the parameter list
// goes on below; a function header after its `:`, or the first type comment on the lines
// between the header and the body. A comment anywhere else is left alone.

#include "lib/binding/type_comments.h"

#include "python_model/ast.h"
#include "python_model/type_comment.h"

#include <fmt/format.h>

#include <variant>
#include <vector>

namespace torvane::binding {

namespace {

struct TypeCommentAt {
  TextRange comment;
  TextRange text;
};

// One name a comment on several targets declares: the target and the range of its type.
struct DeclaredName {
  const py::ExprName *target;
  TextRange type;
};

std::string plural(size_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

class TypeCommentWriter {
public:
  TypeCommentWriter(const Module &module, py::Arena &arena, error::ErrorCollector &errors,
                    SmallMap<LineNumber, TypeCommentAt> comments)
      : module_(module), arena_(arena), errors_(errors), comments_(std::move(comments)) {}

  // The statements of one body, `class_body` when it is a class's (its functions are methods).
  void body(py::NodeList<py::Stmt> &list, bool class_body);

  TypeCommentAnnotations out;

private:
  std::string_view contents() const { return module_.contents(); }
  LineNumber line_of(TextSize offset) const { return module_.lined_buffer().line_of(offset); }
  // The type comment that follows `end` on its line with only blanks and the characters of
  // `punctuation` between.
  const TypeCommentAt *trailing(TextSize end, std::string_view punctuation) const;
  // The first type comment on a line of its own after `header` and before `body`.
  const TypeCommentAt *below(TextSize header, TextSize body) const;

  void stmt(py::Stmt &s, bool class_body, std::vector<py::Stmt> &declarations);
  void child_bodies(py::Stmt &s, bool class_body);
  void assign(py::Stmt &s, std::vector<py::Stmt> &declarations);
  void for_header(py::StmtFor &s, std::vector<py::Stmt> &declarations);
  void with_header(py::StmtWith &s, std::vector<py::Stmt> &declarations);
  void function(py::StmtFunctionDef &def, bool class_body);
  void signature(py::StmtFunctionDef &def, std::span<py::Parameter *const> params, bool method,
                 const TypeCommentAt &comment);

  // The type of a variable's comment, or nothing (the mistake reported).
  std::optional<py::ParsedExpression> variable_type(const TypeCommentAt &comment);
  // Pairs the target's names with the types of the comment, reporting a count that differs.
  void match(const py::Expr &target, const py::Expr &type, std::vector<DeclaredName> &out);
  void declare(std::span<const DeclaredName> names, TextSize owner,
               std::vector<py::Stmt> &declarations);
  // A string annotation over the type text, which the binder parses in place.
  py::Expr annotation(TextRange text);
  void report(TextRange range, std::string message) {
    errors_.add(range, ErrorKind::InvalidAnnotation, std::move(message));
  }

  const Module &module_;
  py::Arena &arena_;
  error::ErrorCollector &errors_;
  SmallMap<LineNumber, TypeCommentAt> comments_;
};

const TypeCommentAt *TypeCommentWriter::trailing(TextSize end, std::string_view punctuation) const {
  const TypeCommentAt *c = comments_.get(line_of(end));
  if (c == nullptr || c->comment.start < end) return nullptr;
  for (char ch : module_.code_at(TextRange{end, c->comment.start})) {
    if (ch == ' ' || ch == '\t' || ch == '\f') continue;
    if (punctuation.find(ch) == std::string_view::npos) return nullptr;
  }
  return c;
}

const TypeCommentAt *TypeCommentWriter::below(TextSize header, TextSize body) const {
  const uint32_t last = line_of(body).get();
  for (uint32_t line = line_of(header).get() + 1; line < last; ++line) {
    const TypeCommentAt *c = comments_.get(LineNumber(line));
    if (c == nullptr) continue;
    const TextSize start = module_.lined_buffer().line_start(LineNumber(line));
    std::string_view before = module_.code_at(TextRange{start, c->comment.start});
    if (before.find_first_not_of(" \t\f") == std::string_view::npos) return c;
  }
  return nullptr;
}

py::Expr TypeCommentWriter::annotation(TextRange text) {
  // The literal's range reaches one byte past each end of the text, where its quotes would
  // stand: the binder then reads the text in place, as the content of a one-part literal.
  const TextRange range{text.start - 1, text.end + 1};
  out.annotations.insert(range);
  return Ast::str_expr(arena_, module_.code_at(text), range);
}

std::optional<py::ParsedExpression> TypeCommentWriter::variable_type(const TypeCommentAt &c) {
  auto parsed = parse_type_comment_type(contents(), c.text);
  if (auto *e = std::get_if<TypeCommentError>(&parsed)) {
    report(e->range, std::move(e->message));
    return std::nullopt;
  }
  return std::move(std::get<py::ParsedExpression>(parsed));
}

void TypeCommentWriter::body(py::NodeList<py::Stmt> &list, bool class_body) {
  std::vector<std::pair<size_t, py::Stmt>> inserted;
  for (size_t i = 0; i < list.size(); ++i) {
    std::vector<py::Stmt> declarations;
    stmt(list[i], class_body, declarations);
    for (py::Stmt &d : declarations) inserted.emplace_back(i, std::move(d));
  }
  if (inserted.empty()) return;
  // The declarations stand right before the statement whose comment made them.
  const size_t n = list.size() + inserted.size();
  py::Stmt *data = arena_.make_array<py::Stmt>(n);
  size_t k = 0;
  size_t j = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    while (j < inserted.size() && inserted[j].first == i)
      data[k++] = std::move(inserted[j++].second);
    data[k++] = std::move(list[i]);
  }
  list = py::NodeList<py::Stmt>(data, static_cast<uint32_t>(n));
}

void TypeCommentWriter::stmt(py::Stmt &s, bool class_body, std::vector<py::Stmt> &declarations) {
  switch (s.kind()) {
  case py::StmtKind::Assign:
    assign(s, declarations);
    return;
  case py::StmtKind::For:
    for_header(s.as<py::StmtFor>(), declarations);
    break;
  case py::StmtKind::With:
    with_header(s.as<py::StmtWith>(), declarations);
    break;
  case py::StmtKind::FunctionDef:
    function(s.as<py::StmtFunctionDef>(), class_body);
    body(s.as<py::StmtFunctionDef>().body, false);
    return;
  case py::StmtKind::ClassDef:
    body(s.as<py::StmtClassDef>().body, true);
    return;
  default:
    break;
  }
  child_bodies(s, class_body);
}

void TypeCommentWriter::child_bodies(py::Stmt &s, bool class_body) {
  switch (s.kind()) {
  case py::StmtKind::For:
    body(s.as<py::StmtFor>().body, class_body);
    body(s.as<py::StmtFor>().orelse, class_body);
    return;
  case py::StmtKind::While:
    body(s.as<py::StmtWhile>().body, class_body);
    body(s.as<py::StmtWhile>().orelse, class_body);
    return;
  case py::StmtKind::With:
    body(s.as<py::StmtWith>().body, class_body);
    return;
  case py::StmtKind::If:
    body(s.as<py::StmtIf>().body, class_body);
    for (py::ElifElseClause &c : s.as<py::StmtIf>().elif_else_clauses) body(c.body, class_body);
    return;
  case py::StmtKind::Try: {
    auto &t = s.as<py::StmtTry>();
    body(t.body, class_body);
    for (py::ExceptHandler &h : t.handlers) body(h.body, class_body);
    body(t.orelse, class_body);
    body(t.finalbody, class_body);
    return;
  }
  case py::StmtKind::Match:
    for (py::MatchCase &c : s.as<py::StmtMatch>().cases) body(c.body, class_body);
    return;
  default:
    return;
  }
}

void TypeCommentWriter::assign(py::Stmt &s, std::vector<py::Stmt> &declarations) {
  auto &a = s.as<py::StmtAssign>();
  const TypeCommentAt *c = trailing(a.range.end, "");
  if (c == nullptr) return;
  std::optional<py::ParsedExpression> type = variable_type(*c);
  if (!type) return;
  if (a.targets.size() == 1 && a.targets[0].is<py::ExprSubscript>()) {
    errors_.add(c->text, ErrorKind::InvalidSyntax, "Subscripts should not be annotated");
    return;
  }
  if (a.targets.size() == 1 &&
      (a.targets[0].is<py::ExprName>() || a.targets[0].is<py::ExprAttribute>())) {
    // `x = v  # type: T` is `x: T = v`.
    auto *annotated = arena_.make<py::StmtAnnAssign>();
    annotated->range = a.range;
    annotated->simple = a.targets[0].is<py::ExprName>();
    if (annotated->simple) out.annotated.insert(a.targets[0].range());
    annotated->target = std::move(a.targets[0]);
    annotated->annotation = annotation(c->text);
    annotated->value = std::move(a.value);
    s = py::Stmt(annotated);
    return;
  }
  std::vector<DeclaredName> names;
  for (const py::Expr &target : a.targets) match(target, type->expr, names);
  declare(names, a.range.start, declarations);
}

void TypeCommentWriter::for_header(py::StmtFor &s, std::vector<py::Stmt> &declarations) {
  const TypeCommentAt *c = trailing(s.iter.range().end, ":");
  if (c == nullptr || s.body.empty() || line_of(s.body[0].range().start) == line_of(c->text.start))
    return;
  std::optional<py::ParsedExpression> type = variable_type(*c);
  if (!type) return;
  std::vector<DeclaredName> names;
  match(s.target, type->expr, names);
  declare(names, s.range.start, declarations);
}

void TypeCommentWriter::with_header(py::StmtWith &s, std::vector<py::Stmt> &declarations) {
  if (s.items.empty()) return;
  const TypeCommentAt *c = trailing(s.items.back().range.end, "):");
  if (c == nullptr || s.body.empty() || line_of(s.body[0].range().start) == line_of(c->text.start))
    return;
  std::optional<py::ParsedExpression> type = variable_type(*c);
  if (!type) return;
  std::vector<const py::Expr *> vars;
  for (const py::WithItem &item : s.items) {
    if (item.optional_vars) vars.push_back(&item.optional_vars);
  }
  std::vector<DeclaredName> names;
  if (vars.size() == 1) {
    match(*vars[0], type->expr, names);
  } else if (const auto *tuple = type->expr.dyn<py::ExprTuple>();
             tuple != nullptr && tuple->elts.size() == vars.size()) {
    for (size_t i = 0; i < vars.size(); ++i) match(*vars[i], tuple->elts[i], names);
  } else {
    const size_t given = tuple != nullptr ? tuple->elts.size() : 1;
    report(type->expr.range(), fmt::format("Type comment gives {} for {}", plural(given, "type"),
                                           plural(vars.size(), "`with` target")));
  }
  declare(names, s.range.start, declarations);
}

void TypeCommentWriter::match(const py::Expr &target, const py::Expr &type,
                              std::vector<DeclaredName> &out) {
  const py::NodeList<py::Expr> *elts = nullptr;
  if (const auto *t = target.dyn<py::ExprTuple>()) elts = &t->elts;
  if (const auto *l = target.dyn<py::ExprList>()) elts = &l->elts;
  if (elts != nullptr) {
    const auto *tuple = type.dyn<py::ExprTuple>();
    const size_t given = tuple != nullptr ? tuple->elts.size() : 1;
    if (given != elts->size()) {
      report(type.range(), fmt::format("Type comment gives {} for {}", plural(given, "type"),
                                       plural(elts->size(), "target")));
      return;
    }
    for (size_t i = 0; i < elts->size(); ++i) match((*elts)[i], tuple->elts[i], out);
    return;
  }
  if (const auto *starred = target.dyn<py::ExprStarred>()) {
    match(starred->value, type, out);
    return;
  }
  // An attribute or subscript among several targets has no declaration to stand for it.
  if (const auto *name = target.dyn<py::ExprName>(); name != nullptr && !name->id.empty()) {
    out.push_back(DeclaredName{name, type.range()});
  }
}

void TypeCommentWriter::declare(std::span<const DeclaredName> names, TextSize owner,
                                std::vector<py::Stmt> &declarations) {
  // The annotation of each type text, for chained targets typed by the same text.
  SmallMap<TextRange, py::Expr *> first;
  for (const DeclaredName &n : names) {
    // The declared name takes an empty range at the start of the target it stands for: the
    // target's own range is the assignment's (one key for each), and the declaration needs
    // a place of its own in the text.
    auto *name = arena_.make<py::ExprName>();
    name->range = TextRange::empty_at(n.target->range.start);
    name->id = n.target->id;
    name->ctx = py::ExprContext::Store;
    auto *declaration = arena_.make<py::StmtAnnAssign>();
    declaration->range = TextRange::empty_at(owner);
    declaration->target = py::Expr(name);
    declaration->annotation = annotation(n.type);
    declaration->simple = true;
    if (py::Expr *const *earlier = first.get(n.type)) {
      out.shared.insert(name->range, *earlier);
    } else {
      first.insert(n.type, &declaration->annotation);
    }
    out.annotated.insert(name->range);
    out.annotated.insert(n.target->range);
    declarations.push_back(py::Stmt(declaration));
  }
}

void TypeCommentWriter::function(py::StmtFunctionDef &def, bool class_body) {
  if (!def.parameters) return;
  py::Parameters &p = *def.parameters;
  // The parameters in the order a signature comment lists them, each with its whole range
  // (default included).
  std::vector<py::Parameter *> params;
  std::vector<TextRange> ends;
  auto add = [&](py::Parameter &x, TextRange whole) {
    params.push_back(&x);
    ends.push_back(whole);
  };
  for (py::ParameterWithDefault &x : p.posonlyargs) add(x.parameter, x.range);
  for (py::ParameterWithDefault &x : p.args) add(x.parameter, x.range);
  if (p.vararg) add(*p.vararg, p.vararg->range);
  for (py::ParameterWithDefault &x : p.kwonlyargs) add(x.parameter, x.range);
  if (p.kwarg) add(*p.kwarg, p.kwarg->range);

  for (size_t i = 0; i < params.size(); ++i) {
    const TypeCommentAt *c = trailing(ends[i].end, ",");
    if (c == nullptr) continue;
    std::optional<py::ParsedExpression> type = variable_type(*c);
    if (!type) continue;
    if (params[i]->annotation) {
      report(c->text, fmt::format("Parameter `{}` has both an annotation and a type comment",
                                  params[i]->name.view()));
      continue;
    }
    params[i]->annotation = annotation(c->text);
  }

  if (def.body.empty()) return;
  const TextSize header = def.returns ? def.returns.range().end : p.range.end;
  const TextSize first = def.body[0].range().start;
  if (line_of(first) == line_of(header)) return;
  const TypeCommentAt *c = trailing(header, ":");
  if (c == nullptr) c = below(header, first);
  if (c == nullptr) return;
  bool method = false;
  if (class_body) {
    method = true;
    for (const py::Decorator &d : def.decorator_list) {
      if (Ast::decorator_trailing_name(d.expression) == "staticmethod") method = false;
    }
  }
  signature(def, params, method, *c);
}

void TypeCommentWriter::signature(py::StmtFunctionDef &def, std::span<py::Parameter *const> params,
                                  bool method, const TypeCommentAt &comment) {
  auto parsed = parse_type_comment_signature(contents(), comment.text);
  if (auto *e = std::get_if<TypeCommentError>(&parsed)) {
    report(e->range, std::move(e->message));
    return;
  }
  const TypeCommentSignature &s = std::get<TypeCommentSignature>(parsed);
  if (!s.ellipsis) {
    // A method's comment may leave out its receiver.
    const size_t skip = method && s.arguments.size() + 1 == params.size() ? 1 : 0;
    if (s.arguments.size() + skip != params.size()) {
      const size_t expected = method && !params.empty() ? params.size() - 1 : params.size();
      report(comment.text, fmt::format("Type comment gives {} for {}",
                                       plural(s.arguments.size(), "argument type"),
                                       plural(expected, "parameter")));
    } else {
      for (size_t i = 0; i < s.arguments.size(); ++i) {
        py::Parameter &param = *params[i + skip];
        if (param.annotation) {
          report(s.arguments[i].range,
                 fmt::format("Parameter `{}` has both an annotation and a type comment",
                             param.name.view()));
          continue;
        }
        param.annotation = annotation(s.arguments[i].range);
      }
    }
  }
  if (def.returns) {
    report(s.returns, fmt::format("The return of `{}` has both an annotation and a type comment",
                                  def.name.view()));
    return;
  }
  def.returns = annotation(s.returns);
  out.annotated.insert(def.name.range);
}

} // namespace

TypeCommentAnnotations apply_type_comments(const Module &module, py::ModModule &tree,
                                           py::Arena &arena, error::ErrorCollector &errors) {
  SmallMap<LineNumber, TypeCommentAt> comments;
  for (const auto &[line, comment] : module.ignore().comments()) {
    if (std::optional<TextRange> text = type_comment_text(module.contents(), comment.range)) {
      comments.insert(line, TypeCommentAt{comment.range, *text});
    }
  }
  if (comments.is_empty()) return {};
  TypeCommentWriter writer(module, arena, errors, std::move(comments));
  writer.body(tree.body, false);
  return std::move(writer.out);
}

} // namespace torvane::binding
