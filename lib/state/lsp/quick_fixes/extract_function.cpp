// "Extract into helper `{}`" and "Extract into method `{}` on `{}`": the selected statements
// move into a new function (module level) or method, taking as parameters the names they read
// that are defined earlier in the enclosing top-level statement and returning the names they
// assign that are read after them; the selection becomes a call.

#include "lib/state/lsp/annotation_renderer.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_model/ast.h"
#include "python_model/internal/text.h"
#include "types/display.h"
#include "types/normalize.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

namespace {

struct Occurrence {
  std::string name;
  uint32_t start;
  bool augmented = false;
};

bool disallowed_inside(const py::Stmt &s, TextRange sel, bool &found);

// Sets `found` when the selection wholly holds a statement that cannot move into a function
// of its own (a definition, `return`, `raise` is allowed, `break`, `continue`, `yield`...).
bool disallowed_inside(const py::Stmt &s, TextRange sel, bool &found) {
  TextRange r = s.range();
  if (r.end <= sel.start || r.start >= sel.end) return false;
  bool whole = sel.start <= r.start && r.end <= sel.end;
  if (whole) {
    switch (s.kind()) {
    case py::StmtKind::FunctionDef:
    case py::StmtKind::ClassDef:
    case py::StmtKind::Return:
    case py::StmtKind::Raise:
    case py::StmtKind::Break:
    case py::StmtKind::Continue:
    case py::StmtKind::Global:
    case py::StmtKind::Nonlocal:
    case py::StmtKind::Import:
    case py::StmtKind::ImportFrom:
      found = true;
      return true;
    default:
      break;
    }
  }
  py::recurse_child_stmts(s, [&](const py::Stmt &c) {
    if (!found) disallowed_inside(c, sel, found);
  });
  return found;
}

class IdentifierCollector : public py::Visitor {
public:
  explicit IdentifierCollector(TextRange sel) : sel_(sel) {}
  std::vector<Occurrence> loads, stores;
  bool yields = false;
  void visit_stmt(const py::Stmt &s) override {
    if (auto *a = s.dyn<py::StmtAugAssign>(); a && range_contains(sel_, s.range())) {
      if (auto *n = a->target.dyn<py::ExprName>())
        loads.push_back({std::string(n->id.view()), n->range.start, true});
    }
    walk_stmt(s);
  }
  void visit_expr(const py::Expr &e) override {
    if (range_contains(sel_, e.range())) {
      if (e.is<py::ExprYield>() || e.is<py::ExprYieldFrom>() || e.is<py::ExprAwait>())
        yields = true;
      if (auto *n = e.dyn<py::ExprName>()) {
        if (n->ctx == py::ExprContext::Load)
          loads.push_back({std::string(n->id.view()), n->range.start});
        else if (n->ctx == py::ExprContext::Store)
          stores.push_back({std::string(n->id.view()), n->range.start});
      }
    }
    walk_expr(e);
  }
  void visit_parameter(const py::Parameter &p) override { walk_parameter(p); }

private:
  TextRange sel_;
};

// Whether the scope binds `name` somewhere outside `sel` (its parameters included).
bool bound_outside_selection(py::NodeRef scope, TextRange sel, std::string_view name) {
  struct Finder : py::Visitor {
    std::string_view name;
    TextRange sel;
    bool found = false;
    void hit(TextRange r) {
      if (!range_contains(sel, r)) found = true;
    }
    void visit_stmt(const py::Stmt &s) override {
      if (auto *f = s.dyn<py::StmtFunctionDef>(); f && f->name.view() == name) hit(f->name.range);
      if (auto *c = s.dyn<py::StmtClassDef>(); c && c->name.view() == name) hit(c->name.range);
      if (auto *i = s.dyn<py::StmtImport>()) {
        for (const py::Alias &a : i->names) {
          std::string_view b =
              a.asname ? a.asname->view() : a.name.view().substr(0, a.name.view().find('.'));
          if (b == name) hit(a.range);
        }
      }
      if (auto *i = s.dyn<py::StmtImportFrom>()) {
        for (const py::Alias &a : i->names)
          if ((a.asname ? a.asname->view() : a.name.view()) == name) hit(a.range);
      }
      walk_stmt(s);
    }
    void visit_parameter(const py::Parameter &p) override {
      if (p.name.view() == name) hit(p.name.range);
      walk_parameter(p);
    }
    void visit_except_handler(const py::ExceptHandler &h) override {
      if (h.name && h.name->view() == name) hit(h.name->range);
      walk_except_handler(h);
    }
    void visit_expr(const py::Expr &e) override {
      if (auto *n = e.dyn<py::ExprName>();
          n && n->ctx != py::ExprContext::Load && n->id.view() == name)
        hit(n->range);
      walk_expr(e);
    }
  } finder;
  finder.name = name;
  finder.sel = sel;
  if (auto *f = scope.dyn<py::StmtFunctionDef>()) {
    if (f->parameters) finder.visit_parameters(*f->parameters);
    finder.visit_body(f->body);
  } else if (auto *c = scope.dyn<py::StmtClassDef>()) {
    finder.visit_body(c->body);
  }
  return finder.found;
}

std::string generate_helper_name(std::string_view text, std::string_view base) {
  std::string candidate(base);
  for (int i = 1; text.find(fmt::format("def {}(", candidate)) != std::string_view::npos; ++i)
    candidate = fmt::format("{}_{}", base, i);
  return candidate;
}

std::string build_helper_text(std::string_view indent, std::string_view name,
                              const std::vector<std::string> &params,
                              const std::vector<std::string> &returns, std::string_view body,
                              const std::optional<std::string> &return_annotation) {
  std::string out = return_annotation
                        ? fmt::format("{}def {}({}) -> {}:\n", indent, name,
                                      fmt::join(params, ", "), *return_annotation)
                        : fmt::format("{}def {}({}):\n", indent, name, fmt::join(params, ", "));
  std::string body_indent = fmt::format("{}    ", indent);
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t nl = body.find('\n', pos);
    std::string_view line =
        body.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += line.empty() ? "\n" : fmt::format("{}{}\n", body_indent, line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (!returns.empty()) out += fmt::format("{}return {}\n", body_indent, fmt::join(returns, ", "));
  out += "\n";
  return out;
}

struct MethodContext {
  std::string class_name;
  std::string receiver;
  std::string indent;
  uint32_t line_start;
};

std::optional<MethodContext> method_context_in_class(const py::StmtClassDef &cls, TextRange sel,
                                                     std::string_view text) {
  for (const py::Stmt &s : cls.body) {
    if (auto *c = s.dyn<py::StmtClassDef>()) {
      if (auto r = method_context_in_class(*c, sel, text)) return r;
      continue;
    }
    auto *f = s.dyn<py::StmtFunctionDef>();
    if (!f || !range_contains(f->range, sel)) continue;
    if (has_decorator_named(f->decorator_list, "staticmethod") ||
        has_decorator_named(f->decorator_list, "classmethod") || !f->parameters)
      return std::nullopt;
    std::optional<std::string> receiver = first_parameter_name(*f->parameters);
    if (!receiver) return std::nullopt;
    // Before the first of the method's overloads: nothing may stand between them.
    const py::StmtFunctionDef *first = f;
    for (size_t i = 0; i < cls.body.size(); ++i) {
      if (cls.body[i].dyn<py::StmtFunctionDef>() != f) continue;
      for (size_t j = i; j > 0; --j) {
        auto *prev = cls.body[j - 1].dyn<py::StmtFunctionDef>();
        if (!prev || prev->name.view() != f->name.view()) break;
        first = prev;
      }
    }
    uint32_t start =
        first->decorator_list.empty() ? first->range.start : first->decorator_list[0].range.start;
    auto [indent, line] = line_indent_and_start(text, start);
    return MethodContext{std::string(cls.name.view()), *receiver, indent, line};
  }
  return std::nullopt;
}

// The block of `s` that holds [a, b), when the selection reaches into `s` only partly (the
// last such block when several would).
const py::NodeList<py::Stmt> *block_holding(const py::Stmt &s, uint32_t a, uint32_t b) {
  const py::NodeList<py::Stmt> *next = nullptr;
  auto find = [&](const py::NodeList<py::Stmt> &bb) {
    if (!bb.empty() && bb.front().range().start <= a && b <= bb.back().range().end) next = &bb;
  };
  switch (s.kind()) {
  case py::StmtKind::FunctionDef:
    find(s.as<py::StmtFunctionDef>().body);
    break;
  case py::StmtKind::ClassDef:
    find(s.as<py::StmtClassDef>().body);
    break;
  case py::StmtKind::If:
    find(s.as<py::StmtIf>().body);
    for (const auto &c : s.as<py::StmtIf>().elif_else_clauses) find(c.body);
    break;
  case py::StmtKind::For:
    find(s.as<py::StmtFor>().body);
    find(s.as<py::StmtFor>().orelse);
    break;
  case py::StmtKind::While:
    find(s.as<py::StmtWhile>().body);
    find(s.as<py::StmtWhile>().orelse);
    break;
  case py::StmtKind::With:
    find(s.as<py::StmtWith>().body);
    break;
  case py::StmtKind::Try: {
    auto &tr = s.as<py::StmtTry>();
    find(tr.body);
    for (const auto &h : tr.handlers) find(h.body);
    find(tr.orelse);
    find(tr.finalbody);
    break;
  }
  case py::StmtKind::Match:
    for (const auto &c : s.as<py::StmtMatch>().cases) find(c.body);
    break;
  default:
    break;
  }
  return next;
}

// The span of the statements the selection covers; none unless it is whole statements of one
// body, since the call that replaces them must be a statement in the same place.
std::optional<TextRange> selected_statements(const LoadedModule &m, std::string_view text,
                                             TextRange range) {
  uint32_t a = selection_anchor(text, range.start, range.end);
  uint32_t b = range.end;
  while (b > a &&
         (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\n' || text[b - 1] == '\r'))
    --b;
  const py::NodeList<py::Stmt> *body = &m.body();
  while (true) {
    std::vector<const py::Stmt *> inside;
    const py::NodeList<py::Stmt> *partly_selected = nullptr;
    for (const py::Stmt &s : *body) {
      if (s.range().start >= a && s.range().end <= b) {
        inside.push_back(&s);
      } else if (s.range().start < b && s.range().end > a) {
        // Partly selected: look inside its blocks.
        partly_selected = block_holding(s, a, b);
        if (!partly_selected || !inside.empty()) return std::nullopt;
        break;
      }
    }
    if (partly_selected) {
      body = partly_selected;
      continue;
    }
    if (inside.empty()) return std::nullopt;
    TextRange span{inside.front()->range().start, inside.back()->range().end};
    if (span.start != a || span.end != b) return std::nullopt;
    return span;
  }
}

// Whether the selection reads an attribute that the code around it has narrowed
// (`if self.x: self.x.f()`): the new function would read it without that narrowing.
bool reads_narrowed_attribute(const LoadedModule &m, std::string_view text, TextRange range) {
  std::vector<std::string> attributes;
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    auto *a = e.dyn<py::ExprAttribute>();
    if (a && a->ctx == py::ExprContext::Load && range_contains(range, a->range))
      attributes.emplace_back(text.substr(a->range.start, a->range.end - a->range.start));
  });
  bool narrowed = false;
  auto check_test = [&](const py::Expr &test) {
    if (!test || test.range().start >= range.start) return;
    std::string_view tt = text.substr(test.range().start, test.range().end - test.range().start);
    for (const std::string &a : attributes) narrowed |= tt.find(a) != std::string_view::npos;
  };
  for (const py::NodeRef &n : nodes_at(m.tree(), selection_anchor(text, range.start, range.end))) {
    if (!n.is<py::StmtFunctionDef>()) continue;
    struct Tests : py::Visitor {
      std::function<void(const py::Expr &)> f;
      void visit_stmt(const py::Stmt &s) override {
        if (auto *i = s.dyn<py::StmtIf>()) {
          f(i->test);
          for (const auto &c : i->elif_else_clauses) f(c.test);
        }
        if (auto *w = s.dyn<py::StmtWhile>()) f(w->test);
        if (auto *a = s.dyn<py::StmtAssert>()) f(a->test);
        walk_stmt(s);
      }
      void visit_expr(const py::Expr &e) override {
        if (auto *i = e.dyn<py::ExprIf>()) f(i->test);
        if (auto *b = e.dyn<py::ExprBoolOp>()) f(b->values[0]);
        walk_expr(e);
      }
    } tests;
    tests.f = check_test;
    tests.visit_body(n.as<py::StmtFunctionDef>().body);
    break;
  }
  return narrowed;
}

// Whether the selection wholly holds a statement that cannot move into a function.
bool holds_disallowed_statement(const LoadedModule &m, TextRange range) {
  bool found = false;
  for (const py::Stmt &s : m.body()) {
    if (found) break;
    disallowed_inside(s, range, found);
  }
  return found;
}

// The names read after the selection in `scope`, and anywhere in a loop that holds it (those
// reads come back round to the selection).
std::set<std::string, std::less<>> names_read_after(const LoadedModule &m, TextRange range,
                                                    TextRange scope) {
  std::set<std::string, std::less<>> post_loads;
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    auto *n = e.dyn<py::ExprName>();
    if (n && n->ctx == py::ExprContext::Load && range_contains(scope, n->range) &&
        n->range.start > range.end)
      post_loads.insert(std::string(n->id.view()));
  });
  for (const py::NodeRef &n : nodes_at(m.tree(), range.start)) {
    if (!n.is<py::StmtFor>() && !n.is<py::StmtWhile>()) continue;
    TextRange loop = n.range();
    for_each_expr_deep(m.body(), [&](const py::Expr &e) {
      auto *nm = e.dyn<py::ExprName>();
      if (nm && nm->ctx == py::ExprContext::Load && range_contains(loop, nm->range))
        post_loads.insert(std::string(nm->id.view()));
    });
  }
  return post_loads;
}

// The leading spaces and tabs of the first non-blank selected line: the call's indentation.
std::string first_line_indent(std::string_view selected) {
  size_t pos = 0;
  while (pos < selected.size()) {
    size_t nl = selected.find('\n', pos);
    std::string_view line =
        selected.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!is_blank(line)) {
      size_t i = 0;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      return std::string(line.substr(0, i));
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return "";
}

// `block` without the common leading spaces and tabs of its non-blank lines (tabs count as
// written) and without its final line breaks; none when every line is blank.
std::optional<std::string> dedented_body(std::string_view block) {
  const std::optional<std::string_view> common =
      text::common_indentation(text::lines(block), is_blank);
  if (!common) return std::nullopt;
  std::string body = reindent_block(block, *common, "");
  if (body.size() >= 2 && body.substr(body.size() - 2) == "\r\n")
    body.resize(body.size() - 2);
  else if (!body.empty() && body.back() == '\n')
    body.pop_back();
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  return body;
}

// The names the selection reads that it must be handed: read before the selection assigns
// them, and bound outside it in the function (or class body) around it, or defined earlier
// in the top-level statement `scope` when it is at module level.
std::vector<std::string> helper_parameters(Transaction &t, const Handle &handle,
                                           const LoadedModule &m, TextRange range,
                                           TextRange stmt_span, TextRange scope,
                                           const IdentifierCollector &ids) {
  // The innermost function or class around the selection, if any.
  std::optional<py::NodeRef> inner_scope;
  for (const py::NodeRef &n : nodes_at(m.tree(), stmt_span.start)) {
    if ((n.is<py::StmtFunctionDef>() || n.is<py::StmtClassDef>()) &&
        range_contains(n.range(), stmt_span)) {
      inner_scope = n;
      break;
    }
  }
  std::vector<std::string> params;
  for (const Occurrence &l : ids.loads) {
    if (std::find(params.begin(), params.end(), l.name) != params.end()) continue;
    bool earlier_store = false;
    for (const Occurrence &s : ids.stores) earlier_store |= s.name == l.name && s.start < l.start;
    if (l.augmented) {
      if (!earlier_store) params.push_back(l.name);
      continue;
    }
    if (earlier_store) continue;
    if (inner_scope) {
      // Any binding of the name in the function (or class body) around the selection, or in a
      // function around that, outside the selection, makes it theirs: the helper needs it
      // passed in.
      bool bound = false;
      for (const py::NodeRef &n : nodes_at(m.tree(), stmt_span.start)) {
        if (!range_contains(n.range(), stmt_span)) continue;
        bool is_scope =
            n.is<py::StmtFunctionDef>() || (n == *inner_scope && n.is<py::StmtClassDef>());
        if (is_scope && bound_outside_selection(n, range, l.name)) bound = true;
      }
      if (bound) params.push_back(l.name);
      continue;
    }
    auto defs = ide::find_definition(t, handle, l.start, ide::FindPreference::default_());
    auto *list = std::get_if<ide::DefinitionList>(&defs);
    if (!list || list->empty()) continue;
    const auto &d = list->front();
    if (d.module.path() == handle.path() && d.definition_range.start < range.start &&
        range_contains(scope, d.definition_range))
      params.push_back(l.name);
  }
  return params;
}

// The names the selection assigns that are read after it, in the order first assigned.
std::vector<std::string> helper_results(const IdentifierCollector &ids,
                                        const std::set<std::string, std::less<>> &post_loads) {
  std::vector<std::string> returns;
  for (const Occurrence &s : ids.stores) {
    if (post_loads.contains(s.name) &&
        std::find(returns.begin(), returns.end(), s.name) == returns.end())
      returns.push_back(s.name);
  }
  return returns;
}

// A returned name that already had a value before the selection keeps it on the paths where
// the selection does not assign it: it is passed in too. Only a binding in the innermost
// function around the selection counts (the top-level statement `scope` otherwise): the same
// name in another function is another variable, and passing it would read an unbound local.
void pass_in_results_bound_before(const LoadedModule &m, TextRange range, TextRange stmt_span,
                                  TextRange scope, const std::vector<std::string> &returns,
                                  std::vector<std::string> &params) {
  for (const py::NodeRef &n : nodes_at(m.tree(), stmt_span.start)) {
    if (n.is<py::StmtFunctionDef>() && range_contains(n.range(), stmt_span)) {
      scope = n.range();
      break;
    }
  }
  for (const std::string &r : returns) {
    if (std::find(params.begin(), params.end(), r) != params.end()) continue;
    bool bound_before = false;
    for_each_expr_deep(m.body(), [&](const py::Expr &e) {
      auto *n = e.dyn<py::ExprName>();
      if (n && n->ctx == py::ExprContext::Store && n->id.view() == r &&
          range_contains(scope, n->range) && n->range.start < range.start)
        bound_before = true;
    });
    if (bound_before) params.push_back(r);
  }
}

// Whether the selection assigns a name that the code around it declares `global` or
// `nonlocal`: it would become the helper's own local.
bool assigns_declared_name(const LoadedModule &m, TextRange stmt_span,
                           const IdentifierCollector &ids) {
  bool declared = false;
  struct Finder : py::Visitor {
    std::vector<std::string> names;
    void visit_stmt(const py::Stmt &st) override {
      if (auto *g = st.dyn<py::StmtGlobal>())
        for (const auto &id : g->names) names.emplace_back(id.view());
      if (auto *g = st.dyn<py::StmtNonlocal>())
        for (const auto &id : g->names) names.emplace_back(id.view());
      walk_stmt(st);
    }
  } finder;
  for (const py::Stmt &st : m.body())
    if (range_contains(st.range(), stmt_span)) finder.visit_stmt(st);
  for (const Occurrence &o : ids.stores)
    declared |= std::find(finder.names.begin(), finder.names.end(), o.name) != finder.names.end();
  return declared;
}

// Writes the types the code saw as the helper's annotations, so that what the extracted code
// computes keeps its type (an unannotated helper would be inferred afresh), and gathers the
// imports those annotations need.
class HelperAnnotator {
public:
  HelperAnnotator(Transaction &t, const Handle &handle, const LoadedModule &m)
      : t_(t), handle_(handle), m_(m), stdlib_(t.get_stdlib(handle.sys_info())),
        renderer_(t, handle, m.ast, ide::ImportFormat::Absolute) {}

  // The annotation of the type at `at`; none when there is no type to write here.
  std::optional<std::string> annotate(TextRange at) {
    if (!stdlib_) return std::nullopt;
    std::optional<Type> ty = ide::get_type_trace(t_, handle_, at);
    if (!ty) ty = ide::get_type_at_impl_with_options(t_, handle_, at.start, false);
    if (!ty) return std::nullopt;
    Type promoted = promote_implicit_literals(*ty, *stdlib_);
    if (promoted.is_any()) return std::nullopt;
    std::vector<AnnotationPart> parts = get_annotation_parts(promoted, stdlib_.get());
    // `Self` means the class only inside it.
    for (const AnnotationPart &p : parts)
      if (p.text == "Self" || p.text.find("Self@") != std::string::npos) return std::nullopt;
    // A class of this module may be defined below the helper: such annotations are written
    // as strings.
    bool local_name = false;
    for (const AnnotationPart &p : parts)
      local_name |=
          p.kind == AnnotationPart::Kind::Reference && p.module && *p.module == handle_.module();
    std::optional<ide::RenderedAnnotation> r = renderer_.render_parts(parts);
    if (!r) return std::nullopt;
    if (local_name) {
      if (r->text.find('"') == std::string::npos)
        r->text = fmt::format("\"{}\"", r->text);
      else if (r->text.find('\'') == std::string::npos)
        r->text = fmt::format("'{}'", r->text);
      else
        return std::nullopt;
    }
    for (auto &[range, text_] : renderer_.import_edits(*r)) {
      bool dup = false;
      for (TextEdit &e : import_edits_) {
        if (e.range == range) {
          if (e.text.find(text_) == std::string::npos) e.text += text_;
          dup = true;
        }
      }
      if (!dup) import_edits_.push_back(TextEdit{m_.module, range, text_});
    }
    return r->text;
  }

  // Each parameter written with the type of its first read, where there is one to write.
  std::vector<std::string> typed_parameters(const std::vector<std::string> &params,
                                            const IdentifierCollector &ids) {
    std::vector<std::string> typed_params;
    for (const std::string &p : params) {
      std::optional<std::string> annotation;
      for (const Occurrence &l : ids.loads) {
        if (l.name == p) {
          annotation = annotate(TextRange{l.start, l.start + static_cast<uint32_t>(p.size())});
          break;
        }
      }
      typed_params.push_back(
          annotation && !annotation->empty() ? fmt::format("{}: {}", p, *annotation) : p);
    }
    return typed_params;
  }

  // The result's annotation from the type of each returned name's last assignment; none
  // unless every returned name has one.
  std::optional<std::string> return_annotation(const std::vector<std::string> &returns,
                                               const IdentifierCollector &ids) {
    std::vector<std::string> types;
    for (const std::string &r : returns) {
      std::optional<std::string> a;
      for (const Occurrence &st : ids.stores)
        if (st.name == r)
          a = annotate(TextRange{st.start, st.start + static_cast<uint32_t>(r.size())});
      if (!a || a->empty()) break;
      types.push_back(*a);
    }
    if (returns.empty() || types.size() != returns.size()) return std::nullopt;
    return types.size() == 1 ? types[0] : fmt::format("tuple[{}]", fmt::join(types, ", "));
  }

  const std::vector<TextEdit> &import_edits() const { return import_edits_; }

private:
  Transaction &t_;
  const Handle &handle_;
  const LoadedModule &m_;
  std::shared_ptr<const Stdlib> stdlib_;
  ide::AnnotationRenderer renderer_;
  std::vector<TextEdit> import_edits_;
};

// Whether code other than the selection (a comment aside) shares its lines, which the call
// replaces whole.
bool shares_selected_lines(std::string_view text, TextRange range, TextRange stmt_span,
                           TextRange replaced) {
  uint32_t a = selection_anchor(text, range.start, range.end);
  if (!is_blank(text.substr(replaced.start, a - replaced.start))) return true;
  std::string_view tail = text.substr(stmt_span.end, replaced.end - stmt_span.end);
  size_t k = tail.find_first_not_of(" \t\r\n");
  return k != std::string_view::npos && tail[k] != '#';
}

// Where a module-level helper goes: before the top-level statement that holds the selection
// (its decorators included), or before the first selected statement at module level.
uint32_t module_helper_position(const LoadedModule &m, std::string_view text, TextRange range,
                                TextRange stmt_span) {
  uint32_t helper_at = line_start_of(text, selection_anchor(text, range.start, range.end));
  for (const py::Stmt &st : m.body()) {
    if (!range_contains(st.range(), stmt_span)) continue;
    uint32_t first = st.range().start;
    if (auto *f = st.dyn<py::StmtFunctionDef>(); f && !f->decorator_list.empty())
      first = std::min(first, f->decorator_list[0].range.start);
    if (auto *c = st.dyn<py::StmtClassDef>(); c && !c->decorator_list.empty())
      first = std::min(first, c->decorator_list[0].range.start);
    helper_at = line_start_of(text, first);
  }
  return helper_at;
}

// Whether the selection uses `super()`, `__class__` or mangled names, which only work inside
// the class: no module-level helper for them.
bool uses_class_bound_names(const LoadedModule &m, TextRange range) {
  bool class_bound = false;
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    if (range_contains(range, e.range()) && uses_class_private_names(e)) class_bound = true;
  });
  return class_bound;
}

// What both actions write: the new function's parts and the statement that calls it.
struct Extraction {
  std::vector<std::string> params;
  std::vector<std::string> typed_params;
  std::vector<std::string> returns;
  std::string body;
  std::optional<std::string> return_annotation;
  std::vector<TextEdit> import_edits;
  // From the first selected line's start to the end of the last line.
  TextRange replaced;
  std::string call_indent;

  // The statement that replaces the selection: the call, assigning the results if any.
  std::string call_statement(const std::string &call) const {
    return returns.empty() ? fmt::format("{}{}\n", call_indent, call)
                           : fmt::format("{}{} = {}\n", call_indent,
                                         fmt::format("{}", fmt::join(returns, ", ")), call);
  }
};

LocalRefactorCodeAction module_helper_action(const LoadedModule &m, std::string_view text,
                                             const Extraction &x, uint32_t helper_at) {
  std::string name = generate_helper_name(text, "extracted_function");
  LocalRefactorCodeAction a{fmt::format("Extract into helper `{}`", name), x.import_edits,
                            "refactor.extract"};
  a.edits.push_back(TextEdit{
      m.module, TextRange{helper_at, helper_at},
      build_helper_text("", name, x.typed_params, x.returns, x.body, x.return_annotation)});
  a.edits.push_back(
      TextEdit{m.module, x.replaced,
               x.call_statement(fmt::format("{}({})", name, fmt::join(x.params, ", ")))});
  return a;
}

// The method action for the first top-level class with a method around the selection.
std::optional<LocalRefactorCodeAction> method_helper_action(const LoadedModule &m,
                                                            std::string_view text, TextRange range,
                                                            const Extraction &x) {
  for (const py::Stmt &s : m.body()) {
    auto *c = s.dyn<py::StmtClassDef>();
    if (!c) continue;
    std::optional<MethodContext> mc = method_context_in_class(*c, range, text);
    if (!mc) continue;
    std::string name = generate_helper_name(text, "extracted_method");
    std::vector<std::string> mparams{mc->receiver};
    std::vector<std::string> args;
    for (size_t i = 0; i < x.params.size(); ++i) {
      if (x.params[i] == mc->receiver) continue;
      mparams.push_back(x.typed_params[i]);
      args.push_back(x.params[i]);
    }
    LocalRefactorCodeAction a{fmt::format("Extract into method `{}` on `{}`", name, mc->class_name),
                              x.import_edits, "refactor.extract"};
    a.edits.push_back(TextEdit{
        m.module, TextRange{mc->line_start, mc->line_start},
        build_helper_text(mc->indent, name, mparams, x.returns, x.body, x.return_annotation)});
    a.edits.push_back(TextEdit{
        m.module, x.replaced,
        x.call_statement(fmt::format("{}.{}({})", mc->receiver, name, fmt::join(args, ", ")))});
    return a;
  }
  return std::nullopt;
}

} // namespace

std::vector<LocalRefactorCodeAction>
extract_function_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return out;
  const LoadedModule &m = *lm;
  std::string_view text = m.text();
  if (range.end > text.size() || range.start >= range.end) return out;
  std::string_view selected = text.substr(range.start, range.end - range.start);
  if (is_blank(selected)) return out;
  std::optional<TextRange> stmt_span = selected_statements(m, text, range);
  if (!stmt_span) return out;
  if (has_suppression(m.module, range)) return out;
  if (reads_narrowed_attribute(m, text, range)) return out;
  if (holds_disallowed_statement(m, range)) return out;
  IdentifierCollector ids(range);
  ids.visit_body(m.body());
  if (ids.yields) return out;
  if (ids.loads.empty() && ids.stores.empty()) return out;
  TextRange scope{0, static_cast<uint32_t>(text.size())};
  for (const py::Stmt &s : m.body()) {
    if (range_contains(s.range(), *stmt_span)) scope = s.range();
  }
  std::set<std::string, std::less<>> post_loads = names_read_after(m, range, scope);
  Extraction x;
  x.call_indent = first_line_indent(selected);
  // The selection from the start of its first line, so the first line keeps its indentation
  // relative to the others.
  uint32_t first_line = line_start_of(text, selection_anchor(text, range.start, range.end));
  std::optional<std::string> body = dedented_body(text.substr(first_line, range.end - first_line));
  if (!body) return out;
  x.body = std::move(*body);
  x.params = helper_parameters(t, handle, m, range, *stmt_span, scope, ids);
  x.returns = helper_results(ids, post_loads);
  pass_in_results_bound_before(m, range, *stmt_span, scope, x.returns, x.params);
  if (assigns_declared_name(m, *stmt_span, ids)) return out;
  HelperAnnotator annotator(t, handle, m);
  x.typed_params = annotator.typed_parameters(x.params, ids);
  x.return_annotation = annotator.return_annotation(x.returns, ids);
  x.import_edits = annotator.import_edits();
  x.replaced = TextRange{first_line, end_of_line_after(text, stmt_span->end)};
  if (shares_selected_lines(text, range, *stmt_span, x.replaced)) return out;
  uint32_t helper_at = module_helper_position(m, text, range, *stmt_span);
  if (!uses_class_bound_names(m, range)) out.push_back(module_helper_action(m, text, x, helper_at));
  if (std::optional<LocalRefactorCodeAction> a = method_helper_action(m, text, range, x))
    out.push_back(std::move(*a));
  return out;
}

} // namespace torvane::quick_fixes
