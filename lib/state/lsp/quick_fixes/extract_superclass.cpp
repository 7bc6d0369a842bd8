// "Extract superclass `{}`": the selected members of a class (all of them for a cursor) move
// into a new class written just above it, which becomes one of its bases.

#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_model/ast.h"

#include <fmt/format.h>

#include <set>

namespace torvane::quick_fixes {

namespace {

TextRange statement_removal_range(std::string_view text, const py::Stmt &stmt) {
  return TextRange{line_start_of(text, stmt.range().start),
                   end_of_line_after(text, stmt.range().end)};
}

bool is_member(const py::Stmt &s) {
  return s.is<py::StmtFunctionDef>() || s.is<py::StmtClassDef>() || s.is<py::StmtAssign>() ||
         s.is<py::StmtAnnAssign>();
}

} // namespace

std::vector<LocalRefactorCodeAction>
extract_superclass_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return out;
  const LoadedModule &m = *lm;
  std::string_view text = m.text();
  uint32_t anchor = selection_anchor(text, range.start, range.end);
  const py::StmtClassDef *cls = nullptr;
  for (const py::NodeRef &n : nodes_at(m.tree(), anchor)) {
    if ((cls = n.dyn<py::StmtClassDef>())) break;
  }
  if (!cls) return out;
  std::vector<const py::Stmt *> moved;
  for (const py::Stmt &s : cls->body) {
    if (!is_member(s)) continue;
    if (range.start == range.end || (s.range().start < range.end && range.start < s.range().end))
      moved.push_back(&s);
  }
  if (moved.empty()) return out;
  // Members that depend on the class they are written in would change meaning in another.
  for (const py::Stmt *s : moved) {
    bool depends = false;
    for_each_expr_deep(py::NodeList<py::Stmt>(const_cast<py::Stmt *>(s), 1),
                       [&](const py::Expr &e) { depends |= uses_class_private_names(e); });
    if (auto name = member_name_from_stmt(*s); name && name->size() > 2 &&
                                               name->substr(0, 2) == "__" &&
                                               name->substr(name->size() - 2) != "__")
      depends = true;
    // A member that reads another class-body name at class-creation time (`y = x + 1`, a
    // decorator naming a sibling) would not find it in the new class.
    if (!s->is<py::StmtFunctionDef>() || !s->as<py::StmtFunctionDef>().decorator_list.empty()) {
      for_each_expr_deep(py::NodeList<py::Stmt>(const_cast<py::Stmt *>(s), 1),
                         [&](const py::Expr &e) {
                           auto *n = e.dyn<py::ExprName>();
                           if (!n || n->ctx != py::ExprContext::Load) return;
                           for (const py::Stmt &o : cls->body)
                             if (member_name_from_stmt(o) == n->id.view()) depends = true;
                         });
    }
    if (depends) return out;
  }
  // Class-level fields mean something else in a plain base of a decorated class (a
  // dataclass's fields) or of a class with bases (an enum's members, a named tuple's fields);
  // and a protocol's or typed dict's members must be written in the class itself.
  // The members of a generic class may use its type parameters, which the new class lacks.
  if (cls->type_params) return out;
  if (cls->arguments) {
    for (const py::Expr &b : cls->arguments->args)
      if (b.is<py::ExprSubscript>()) return out;
  }
  bool special = !cls->decorator_list.empty();
  if (cls->arguments) {
    for (const py::Expr &b : cls->arguments->args) {
      std::optional<std::string_view> tail = Ast::decorator_trailing_name(b);
      if (auto *sub = b.dyn<py::ExprSubscript>()) tail = Ast::decorator_trailing_name(sub->value);
      for (std::string_view k : {"Protocol", "NamedTuple", "TypedDict", "Enum", "IntEnum",
                                 "StrEnum", "Flag", "IntFlag", "ReprEnum"})
        if (tail == k) return out;
    }
    special |= !cls->arguments->empty();
  }
  for (const py::Stmt *s : moved)
    if (special && !s->is<py::StmtFunctionDef>() && !s->is<py::StmtClassDef>()) return out;
  // The new class is a plain class: what its methods read from their receiver must come with
  // them (a moved member, an attribute they assign) or from `object`.
  {
    std::set<std::string, std::less<>> provided, read;
    for (const py::Stmt *s : moved) {
      if (auto n = member_name_from_stmt(*s)) provided.insert(*n);
      auto *f = s->dyn<py::StmtFunctionDef>();
      if (!f || !f->parameters) continue;
      std::optional<std::string> receiver = first_parameter_name(*f->parameters);
      if (!receiver || is_static_or_class_method(f->decorator_list)) continue;
      std::set<uint32_t> as_object;
      for_each_expr_deep(f->body, [&](const py::Expr &e) {
        auto *a = e.dyn<py::ExprAttribute>();
        if (!a) return;
        auto *n = a->value.dyn<py::ExprName>();
        if (!n || n->id.view() != *receiver) return;
        as_object.insert(n->range.start);
        (a->ctx == py::ExprContext::Load ? read : provided).insert(std::string(a->attr.view()));
      });
      // The receiver used as a value (returned, passed on) has the new class's type there.
      bool bare = false;
      for_each_expr_deep(f->body, [&](const py::Expr &e) {
        auto *n = e.dyn<py::ExprName>();
        if (n && n->id.view() == *receiver && !as_object.contains(n->range.start)) bare = true;
      });
      if (bare) return out;
    }
    for (const std::string &r : read) {
      bool dunder = r.size() > 4 && r.substr(0, 2) == "__" && r.substr(r.size() - 2) == "__";
      if (!provided.contains(r) && !dunder) return out;
    }
  }
  uint32_t first = cls->range.start;
  for (const py::Decorator &d : cls->decorator_list) first = std::min(first, d.range.start);
  auto [class_indent, at] = line_indent_and_start(text, first);
  std::string base = fmt::format("Base{}", cls->name.view());
  std::string name = base;
  for (int i = 1; text.find(fmt::format("class {}", name)) != std::string_view::npos; ++i)
    name = fmt::format("{}_{}", base, i);
  std::string body_indent = class_indent + "    ";
  std::string new_class = fmt::format("{}class {}:\n", class_indent, name);
  for (const py::Stmt *s : moved) {
    TextRange r = statement_removal_range(text, *s);
    std::string own = line_indent_and_start(text, s->range().start).first;
    std::string block = reindent_block(text.substr(r.start, r.end - r.start), own, body_indent);
    if (block.empty() || block.back() != '\n') block += '\n';
    new_class += block;
  }
  new_class += "\n";
  LocalRefactorCodeAction a{fmt::format("Extract superclass `{}`", name), {}, "refactor.extract"};
  a.edits.push_back(
      TextEdit{m.module, TextRange{at, at}, prepare_insertion_text(text, at, new_class)});
  if (cls->arguments) {
    // The new base comes first: the moved members keep their precedence over what the other
    // bases define.
    const py::Arguments &args = *cls->arguments;
    if (!args.args.empty()) {
      uint32_t k = args.args[0].range().start;
      a.edits.push_back(TextEdit{m.module, TextRange{k, k}, name + ", "});
    } else if (!args.keywords.empty()) {
      uint32_t k = args.keywords[0].range.start;
      a.edits.push_back(TextEdit{m.module, TextRange{k, k}, name + ", "});
    } else {
      uint32_t k = args.range.end - 1;
      a.edits.push_back(TextEdit{m.module, TextRange{k, k}, name});
    }
  } else {
    uint32_t k = cls->type_params ? cls->type_params->range.end : cls->name.range.end;
    a.edits.push_back(TextEdit{m.module, TextRange{k, k}, fmt::format("({})", name)});
  }
  bool keeps_other = false;
  for (const py::Stmt &s : cls->body) {
    if (is_string_literal_stmt(s)) continue;
    if (std::find(moved.begin(), moved.end(), &s) == moved.end()) keeps_other = true;
  }
  for (size_t i = 0; i < moved.size(); ++i) {
    TextRange r = statement_removal_range(text, *moved[i]);
    std::string replacement;
    if (!keeps_other && i == 0)
      replacement = line_indent_and_start(text, moved[i]->range().start).first + "pass\n";
    a.edits.push_back(TextEdit{m.module, r, replacement});
  }
  out.push_back(std::move(a));
  return out;
}

} // namespace torvane::quick_fixes
