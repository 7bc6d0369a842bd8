// "Pull `{}` up to `{}`" and "Push `{}` down to `{}`" (or to all subclasses): one member of a
// class moved into a base class or into subclasses defined in the same module, re-indented
// for its new body; the class it leaves gets `pass` when nothing else would remain.

#include "lib/state/lsp/quick_fixes/internal/families.h"

#include <fmt/format.h>

#include <set>

namespace torvane::quick_fixes {

namespace {

// Builds refactor actions that move one class member into a direct base or direct subclasses found
// in the same module. The selection is resolved to a member, checks on its expressions and on uses
// of its name decide whether it may move, and each remaining candidate class gets an insertion
// edit paired with a removal edit. The syntax tree is only read; results are text edits against
// the loaded module. A candidate that cannot take the insertion is dropped without an error, so an
// empty list means that nothing applies.
struct Member {
  // Both pointers are borrowed from the tree of the loaded module, which must outlive this value.
  const py::StmtClassDef *cls;
  const py::Stmt *stmt;
  std::string name;
  // Leading whitespace of the member's line; it is stripped when the text is re-indented and
  // reused for a `pass` left behind.
  std::string indent;
};

// Nested classes are searched first, so the innermost class holding the offset wins. With the
// offset on a method of `Inner` inside `Outer`, the result is `Inner` and that method.
std::optional<std::pair<const py::StmtClassDef *, const py::Stmt *>>
find_member_in_class(const py::StmtClassDef &cls, uint32_t offset) {
  for (const py::Stmt &s : cls.body) {
    if (auto *c = s.dyn<py::StmtClassDef>();
        c && c->range.start <= offset && offset < c->range.end) {
      if (auto found = find_member_in_class(*c, offset)) return found;
    }
  }
  // Reached when no nested class had a member at the offset. On the header line of a nested class,
  // this loop returns that class itself as a member of the outer one.
  for (const py::Stmt &s : cls.body) {
    if (!(s.range().start <= offset && offset < s.range().end)) continue;
    switch (s.kind()) {
    case py::StmtKind::FunctionDef:
    case py::StmtKind::ClassDef:
    case py::StmtKind::Assign:
    case py::StmtKind::AnnAssign:
      return std::pair(&cls, &s);
    default:
      break;
    }
  }
  return std::nullopt;
}

// Lists a class before the classes nested in it. Only class bodies are descended into, so a class
// defined inside a function or an `if` block is not collected.
void collect_class_defs(const py::NodeList<py::Stmt> &body,
                        std::vector<const py::StmtClassDef *> &out) {
  for (const py::Stmt &s : body) {
    if (auto *c = s.dyn<py::StmtClassDef>()) {
      out.push_back(c);
      collect_class_defs(c->body, out);
    }
  }
}

// Starts from the top-level classes of the module and leaves nested ones to the recursion. Ranges
// are half-open: an anchor equal to a class's end is outside it.
std::optional<Member> find_member(const LoadedModule &m, TextRange range) {
  uint32_t anchor = selection_anchor(m.text(), range.start, range.end);
  for (const py::Stmt &s : m.body()) {
    auto *c = s.dyn<py::StmtClassDef>();
    if (!c || !(c->range.start <= anchor && anchor < c->range.end)) continue;
    auto found = find_member_in_class(*c, anchor);
    if (!found) continue;
    std::optional<std::string> name = member_name_from_stmt(*found->second);
    // A statement that yields no single member name ends the search, since the titles and the
    // clash checks need one.
    if (!name) return std::nullopt;
    return Member{found->first, found->second, *name,
                  line_indent_and_start(m.text(), found->second->range().start).first};
  }
  return std::nullopt;
}

bool has_member_named(const py::StmtClassDef &c, std::string_view name) {
  for (const py::Stmt &s : c.body)
    if (member_name_from_stmt(s) == name) return true;
  return false;
}

// Keeps only bases written as a bare name. For `class B(A, mod.C, G[int])` the result is just `A`;
// keyword arguments are not looked at.
std::vector<std::string> plain_bases(const py::StmtClassDef &c) {
  std::vector<std::string> out;
  if (!c.arguments) return out;
  for (const py::Expr &a : c.arguments->args)
    if (auto *n = a.dyn<py::ExprName>()) out.emplace_back(n->id.view());
  return out;
}

std::optional<TextEdit> build_insertion_edit(const LoadedModule &m, const Member &member,
                                             const py::StmtClassDef &target) {
  // A body written on the class's own line (`class B(A): pass`) has no line to add to: the
  // member would land after the class, at the level of the class itself.
  if (!target.body.empty()) {
    const uint32_t first = target.body[0].range().start;
    auto [indent, line_start] = line_indent_and_start(m.text(), first);
    // Indentation must reach exactly to the first statement. In an unindented `class B(A): pass`
    // the indent is empty and the line starts at `class`, so the sum falls short of `pass` and the
    // target is refused.
    if (line_start + indent.size() != first) return std::nullopt;
  }
  std::optional<InsertionPoint> point = target_insertion_point(target, m.text());
  if (!point) return std::nullopt;
  std::string text =
      reindent_statement(m.text(), member.stmt->range(), member.indent, point->indent);
  // Text that takes the place of a `pass` goes in as it is; otherwise it is first fitted to its
  // surroundings at the insertion offset.
  if (point->replaces_pass) return TextEdit{m.module, point->range, text};
  return TextEdit{m.module, point->range,
                  prepare_insertion_text(m.text(), point->range.start, text)};
}

std::optional<TextEdit> build_removal_edit(const LoadedModule &m, const Member &member) {
  TextRange r = statement_removal_range_from_range(m.text(), member.stmt->range());
  std::string replacement;
  // An empty class body is a syntax error in Python. If `x = 1` is the only statement, `pass`
  // takes its place at the same indentation.
  if (needs_pass_after_removal(member.cls->body, member.stmt->range()))
    replacement = member.indent + "pass\n";
  return TextEdit{m.module, r, replacement};
}

// A member written in one class body means the same in another only when it does not depend
// on the class it is written in: zero-argument `super()`, `__class__` and mangled names.
bool depends_on_class(const py::Stmt &stmt) {
  bool depends = false;
  py::NodeList<py::Stmt> const *none = nullptr;
  (void)none;
  struct Finder : py::Visitor {
    bool *depends;
    void visit_expr(const py::Expr &e) override {
      if (auto *n = e.dyn<py::ExprName>()) {
        std::string_view id = n->id.view();
        if (id == "super" || id == "__class__") *depends = true;
        // Matches names Python mangles: `__x` counts, while `__x__` and a bare `__` do not.
        if (id.size() > 2 && id.substr(0, 2) == "__" && id.substr(id.size() - 2) != "__")
          *depends = true;
      } else if (auto *a = e.dyn<py::ExprAttribute>()) {
        std::string_view attr = a->attr.view();
        if (attr.size() > 2 && attr.substr(0, 2) == "__" && attr.substr(attr.size() - 2) != "__")
          *depends = true;
      }
      // Descends into subexpressions, so `__x` is also found inside a call such as `f(self.__x)`.
      walk_expr(e);
    }
  } finder;
  finder.depends = &depends;
  finder.visit_stmt(stmt);
  // The name a `def` or nested `class` introduces is not an expression, so the visitor does not
  // see it and it is tested here.
  if (auto name = member_name_from_stmt(stmt)) {
    if (name->size() > 2 && name->substr(0, 2) == "__" && name->substr(name->size() - 2) != "__")
      depends = true;
  }
  return depends;
}

// The attributes a method reads and assigns on its receiver.
void receiver_attributes(const py::Stmt &stmt, std::set<std::string, std::less<>> &read,
                         std::set<std::string, std::less<>> &assigned) {
  auto *f = stmt.dyn<py::StmtFunctionDef>();
  // Other statements, static methods and class methods leave both sets untouched.
  if (!f || !f->parameters || is_static_or_class_method(f->decorator_list)) return;
  std::optional<std::string> receiver = first_parameter_name(*f->parameters);
  if (!receiver) return;
  for_each_expr_deep(f->body, [&](const py::Expr &e) {
    auto *a = e.dyn<py::ExprAttribute>();
    if (!a) return;
    auto *n = a->value.dyn<py::ExprName>();
    if (!n || n->id.view() != *receiver) return;
    (a->ctx == py::ExprContext::Load ? read : assigned).insert(std::string(a->attr.view()));
  });
}

// Requires more than four characters, so `____` does not qualify.
bool is_dunder(std::string_view n) {
  return n.size() > 4 && n.substr(0, 2) == "__" && n.substr(n.size() - 2) == "__";
}

// A member pulled into a base must find what it reads on its receiver there.
bool fits_in(const Member &member, const py::StmtClassDef &target) {
  std::set<std::string, std::less<>> read, assigned, provided;
  receiver_attributes(*member.stmt, read, assigned);
  if (auto n = member_name_from_stmt(*member.stmt)) provided.insert(*n);
  // The target provides its own members and whatever its methods assign on their receivers.
  // Passing `provided` as the assigned set collects the latter, while `r2` is discarded.
  for (const py::Stmt &s : target.body) {
    if (auto n = member_name_from_stmt(s)) provided.insert(*n);
    std::set<std::string, std::less<>> r2;
    receiver_attributes(s, r2, provided);
  }
  // A method reading `self.x` is refused unless the target provides `x` or the method assigns it
  // itself. Special names pass unchecked.
  for (const std::string &r : read)
    if (!provided.contains(r) && !assigned.contains(r) && !is_dunder(r)) return false;
  return true;
}

// A member pushed out of its class must not be needed there: nothing else in the module uses
// an attribute of its name, and it declares no attributes of the class.
bool can_leave(const LoadedModule &m, const Member &member) {
  std::set<std::string, std::less<>> read, assigned;
  receiver_attributes(*member.stmt, read, assigned);
  // Special methods are invoked implicitly by the language, so a search for uses of their name
  // would prove nothing.
  if (!assigned.empty() || is_dunder(member.name)) return false;
  bool used = false;
  // The match is by name alone, whatever the receiver: `other.run` anywhere outside the member
  // blocks moving `run`. Uses within the member itself, such as recursion, do not count.
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    auto *a = e.dyn<py::ExprAttribute>();
    if (a && a->attr.view() == member.name && !range_contains(member.stmt->range(), a->range))
      used = true;
    auto *n = e.dyn<py::ExprName>();
    if (n && n->id.view() == member.name && !range_contains(member.stmt->range(), n->range))
      used = true;
  });
  return !used;
}

} // namespace

// Considers direct bases only, matched by written name against the classes collected from this
// module; a base that is imported gives no action.
std::vector<LocalRefactorCodeAction>
pull_members_up_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return out;
  std::optional<Member> member = find_member(*lm, range);
  if (!member || depends_on_class(*member->stmt)) return out;
  std::vector<std::string> bases = plain_bases(*member->cls);
  if (bases.empty()) return out;
  std::vector<const py::StmtClassDef *> classes;
  collect_class_defs(lm->body(), classes);
  for (const py::StmtClassDef *c : classes) {
    if (std::find(bases.begin(), bases.end(), c->name.view()) == bases.end()) continue;
    // A base that already has a member of this name is skipped, as the move would define it twice
    // there.
    if (c == member->cls || has_member_named(*c, member->name) || !fits_in(*member, *c)) continue;
    auto ins = build_insertion_edit(*lm, *member, *c);
    auto rem = build_removal_edit(*lm, *member);
    if (!ins || !rem) continue;
    out.push_back({fmt::format("Pull `{}` up to `{}`", member->name, c->name.view()),
                   {*ins, *rem},
                   "refactor.move"});
  }
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.title < b.title; });
  return out;
}

// Each action is a complete alternative holding its own removal edit, so only one of them can be
// applied to a given text.
std::vector<LocalRefactorCodeAction>
push_members_down_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return out;
  std::optional<Member> member = find_member(*lm, range);
  if (!member || depends_on_class(*member->stmt) || !can_leave(*lm, *member)) return out;
  std::vector<const py::StmtClassDef *> classes;
  collect_class_defs(lm->body(), classes);
  // Direct subclasses without a member of that name; one that overrides it already keeps its own
  // version.
  std::vector<const py::StmtClassDef *> eligible;
  for (const py::StmtClassDef *c : classes) {
    std::vector<std::string> bases = plain_bases(*c);
    if (std::find(bases.begin(), bases.end(), member->cls->name.view()) == bases.end()) continue;
    if (c == member->cls || has_member_named(*c, member->name)) continue;
    eligible.push_back(c);
  }
  for (const py::StmtClassDef *c : eligible) {
    auto ins = build_insertion_edit(*lm, *member, *c);
    auto rem = build_removal_edit(*lm, *member);
    if (!ins || !rem) continue;
    out.push_back({fmt::format("Push `{}` down to `{}`", member->name, c->name.view()),
                   {*ins, *rem},
                   "refactor.move"});
  }
  // With a single eligible class this action would repeat the one above. The count is taken before
  // insertion is tried.
  if (eligible.size() >= 2) {
    LocalRefactorCodeAction all{
        fmt::format("Push `{}` down to all subclasses", member->name), {}, "refactor.move"};
    // One failed insertion withdraws the whole action, because the removal would leave that
    // subclass without the member. The single-class actions already added stay.
    bool ok = true;
    for (const py::StmtClassDef *c : eligible) {
      if (auto ins = build_insertion_edit(*lm, *member, *c))
        all.edits.push_back(*ins);
      else
        ok = false;
    }
    if (auto rem = build_removal_edit(*lm, *member))
      all.edits.push_back(*rem);
    else
      ok = false;
    if (ok) out.push_back(std::move(all));
  }
  // A backtick sorts before `a`, so titles naming one class come ahead of "all subclasses".
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.title < b.title; });
  return out;
}

} // namespace torvane::quick_fixes
