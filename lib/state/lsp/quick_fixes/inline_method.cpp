// "Inline call to `{}`": one call of a function or method of this module whose body is a
// single `return` becomes the returned expression, with the call's arguments written in
// place of the parameters.

#include "lib/state/lsp/quick_fixes/internal/families.h"

#include <fmt/format.h>

#include <map>
#include <set>

namespace torvane::quick_fixes {

namespace {

struct Target {
  const py::StmtFunctionDef *function;
  bool in_class;
};

std::optional<Target> find_function_def_with_context(const py::NodeList<py::Stmt> &body,
                                                     TextRange name, bool in_class) {
  for (const py::Stmt &s : body) {
    if (auto *f = s.dyn<py::StmtFunctionDef>()) {
      if (f->name.range == name) return Target{f, in_class};
      if (auto r = find_function_def_with_context(f->body, name, false)) return r;
    } else if (auto *c = s.dyn<py::StmtClassDef>()) {
      if (auto r = find_function_def_with_context(c->body, name, true)) return r;
    }
  }
  return std::nullopt;
}

// Whether a class of the module derived from `cls`, directly or through others, defines
// `name` again: a call through an instance of `cls` may then run that definition, not the one
// being inlined. Bases are matched by the name they are written with.
bool overridden_in_module(const py::ModModule &module, const py::StmtClassDef &cls,
                          std::string_view name) {
  struct Classes : py::Visitor {
    std::vector<const py::StmtClassDef *> found;
    void visit_stmt(const py::Stmt &s) override {
      if (auto *c = s.dyn<py::StmtClassDef>()) found.push_back(c);
      walk_stmt(s);
    }
    void visit_expr(const py::Expr &) override {}
  } classes;
  classes.visit_body(module.body);
  std::set<std::string_view> derived{cls.name.view()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const py::StmtClassDef *c : classes.found) {
      if (c == &cls || !c->arguments || derived.contains(c->name.view())) continue;
      for (const py::Expr &base : c->arguments->args) {
        std::string_view written;
        if (auto *n = base.dyn<py::ExprName>()) written = n->id.view();
        if (auto *a = base.dyn<py::ExprAttribute>()) written = a->attr.view();
        if (written.empty() || !derived.contains(written)) continue;
        for (const py::Stmt &member : c->body)
          if (member_name_from_stmt(member) == name) return true;
        derived.insert(c->name.view());
        grew = true;
        break;
      }
    }
  }
  return false;
}

// Binding texts: never parenthesised for number literals (they are substituted as whole
// operands, and the returned expression's own structure decides what else needs them).
std::string bound_text(const py::Expr &e, std::string_view text) {
  if (e.is<py::ExprNumberLiteral>()) return std::string(text);
  return expression_needs_parens(e, false) ? fmt::format("({})", text) : std::string(text);
}

// Whether the inlined body evaluates the call's arguments as the call did. The call evaluates
// its receiver and arguments first, in source order, and then the body; inlined, each is
// evaluated where its parameter is read. So every argument other than a plain name or a
// literal must be read in the call's order and before anything of the body acts, and one that
// may act also before the body reads any state and never only under a condition (or in a
// test the body might skip).
class EvaluationOrder {
public:
  // The body acted (a call, an await, a yield) or read state (an attribute, a subscript).
  void acted() { acted_ = true; }
  void read() { read_ = true; }
  // A read of a parameter bound to `argument`; false when the order above breaks.
  bool use(const py::Expr &argument, bool conditional) {
    if (stays_put(argument)) return true;
    const bool acts = may_have_effects(argument);
    if (acted_ || (acts && (read_ || conditional))) return false;
    const uint32_t at = argument.range().start;
    if (at < last_) return false;
    last_ = at;
    return true;
  }

private:
  static bool stays_put(const py::Expr &e) {
    return e.kind() == py::ExprKind::Name || is_immutable_literal(e);
  }

  bool acted_ = false;
  bool read_ = false;
  uint32_t last_ = 0;
};

// The reads of bound parameters in the returned expression with the text that replaces each;
// nothing when the expression cannot be inlined at `call`.
std::optional<std::vector<std::pair<TextRange, std::string>>>
collect_param_replacements(const LoadedModule &m, const py::ExprCall &call, const py::Expr &value,
                           const std::map<std::string, std::string> &bound,
                           const std::map<std::string, const py::Expr *> &bound_expr) {
  std::vector<std::pair<TextRange, std::string>> repl;
  std::map<std::string, int> uses;
  EvaluationOrder order;
  bool fail = false;
  struct Walker : py::Visitor {
    std::function<void(const py::Expr &)> f;
    void visit_expr(const py::Expr &e) override { f(e); }
  } walker;
  // Only the first operand of `and`/`or` and the test of a conditional expression always run.
  int conditional = 0;
  walker.f = [&](const py::Expr &e) {
    if (fail) return;
    if (opens_own_scope(e)) {
      fail = true;
      return;
    }
    switch (e.kind()) {
    case py::ExprKind::If: {
      const auto &i = e.as<py::ExprIf>();
      walker.visit_expr(i.test);
      ++conditional;
      walker.visit_expr(i.body);
      walker.visit_expr(i.orelse);
      --conditional;
      return;
    }
    case py::ExprKind::BoolOp: {
      const auto &b = e.as<py::ExprBoolOp>();
      for (size_t k = 0; k < b.values.size(); ++k) {
        if (k == 1) ++conditional;
        walker.visit_expr(b.values[k]);
      }
      if (b.values.size() > 1) --conditional;
      return;
    }
    case py::ExprKind::Call:
    case py::ExprKind::Await:
    case py::ExprKind::Yield:
    case py::ExprKind::YieldFrom:
    case py::ExprKind::Named:
      walker.walk_expr(e);
      order.acted();
      return;
    case py::ExprKind::Attribute:
    case py::ExprKind::Subscript:
      walker.walk_expr(e);
      order.read();
      return;
    case py::ExprKind::Name: {
      auto &n = e.as<py::ExprName>();
      auto it = bound.find(std::string(n.id.view()));
      if (it == bound.end()) {
        // A free name means the module-level one in the function; where the call stands a
        // scope of its own may bind it.
        if (n.ctx == py::ExprContext::Load &&
            enclosing_scope_binds(m.tree(), call.range.start, n.id.view()))
          fail = true;
        return;
      }
      if (n.ctx == py::ExprContext::Store)
        fail = true;
      else if (n.ctx == py::ExprContext::Load) {
        repl.emplace_back(n.range, it->second);
        ++uses[it->first];
        fail = !order.use(*bound_expr.at(it->first), conditional > 0);
      }
      return;
    }
    default:
      walker.walk_expr(e);
    }
  };
  walker.visit_expr(value);
  if (fail) return std::nullopt;
  // Arguments that may act are evaluated exactly once, as the call did.
  for (const auto &[name, e] : bound_expr) {
    if (may_have_effects(*e) && uses[name] != 1) return std::nullopt;
  }
  return repl;
}

} // namespace

std::vector<LocalRefactorCodeAction>
inline_method_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return out;
  const LoadedModule &m = *lm;
  std::string_view text = m.text();
  const py::ExprCall *call = nullptr;
  for_each_expr_deep(m.body(), [&](const py::Expr &e) {
    auto *c = e.dyn<py::ExprCall>();
    if (c && range_contains(c->range, range) && (!call || range_contains(call->range, c->range)))
      call = c;
  });
  if (!call) return out;
  std::string called;
  const py::Expr *receiver = nullptr;
  TextRange called_range;
  if (auto *a = call->func.dyn<py::ExprAttribute>()) {
    called = std::string(a->attr.view());
    receiver = &a->value;
    called_range = a->attr.range;
  } else if (auto *n = call->func.dyn<py::ExprName>()) {
    called = std::string(n->id.view());
    called_range = n->range;
  } else {
    return out;
  }
  std::optional<Target> target;
  auto defs = ide::find_definition(t, handle, called_range.start, ide::FindPreference::default_());
  if (auto *list = std::get_if<ide::DefinitionList>(&defs)) {
    for (const auto &d : *list) {
      if (d.module.path() != handle.path()) continue;
      auto kind = d.metadata.symbol_kind;
      bool var = d.metadata.kind == ide::DefinitionMetadata::Kind::Variable ||
                 d.metadata.kind == ide::DefinitionMetadata::Kind::VariableOrAttribute;
      if (!var || !(kind == SymbolKind::Function || kind == SymbolKind::Method)) continue;
      target = find_function_def_with_context(m.body(), d.definition_range, false);
      if (target) break;
    }
  }
  if (!target && receiver && receiver->is<py::ExprName>()) {
    for (const py::Stmt &s : m.body()) {
      auto *c = s.dyn<py::StmtClassDef>();
      if (!c) continue;
      const py::StmtFunctionDef *method = nullptr;
      for (const py::Stmt &b : c->body) {
        if (auto *f = b.dyn<py::StmtFunctionDef>(); f && range_contains(f->range, call->range))
          method = f;
      }
      if (!method) continue;
      if (is_static_or_class_method(method->decorator_list) || !method->parameters) return out;
      auto first = first_parameter_name(*method->parameters);
      if (!first || *first != receiver->as<py::ExprName>().id.view()) return out;
      for (const py::Stmt &b : c->body) {
        if (auto *f = b.dyn<py::StmtFunctionDef>(); f && f->name.view() == called)
          target = Target{f, true};
      }
      if (!target) return out;
      break;
    }
  }
  if (!target) return out;
  // Only functions whose free names are module-level: top-level functions and methods of
  // top-level classes.
  bool top_level = false;
  for (const py::Stmt &s : m.body()) {
    if (s.dyn<py::StmtFunctionDef>() == target->function) top_level = true;
    if (auto *c = s.dyn<py::StmtClassDef>()) {
      for (const py::Stmt &b : c->body)
        top_level |= b.dyn<py::StmtFunctionDef>() == target->function;
    }
  }
  if (!top_level) return out;
  if (target->in_class) {
    for (const py::Stmt &s : m.body()) {
      auto *c = s.dyn<py::StmtClassDef>();
      if (!c) continue;
      for (const py::Stmt &b : c->body) {
        if (b.dyn<py::StmtFunctionDef>() == target->function &&
            overridden_in_module(m.tree(), *c, called))
          return out;
      }
    }
  }
  const py::StmtFunctionDef &f = *target->function;
  if (!f.decorator_list.empty() || !f.parameters) return out;
  const py::Parameters &p = *f.parameters;
  if (!p.posonlyargs.empty() || !p.kwonlyargs.empty() || p.vararg || p.kwarg) return out;
  if (target->in_class && !receiver) return out;
  std::string receiver_name;
  if (target->in_class) {
    auto first = first_parameter_name(p);
    if (!first) return out;
    receiver_name = *first;
  }
  // A call through the class passes the receiver as its first argument; this rewrite only
  // knows a receiver written as the call's object.
  if (target->in_class && receiver) {
    if (auto *rn = receiver->dyn<py::ExprName>()) {
      for (const py::Stmt &s : m.body()) {
        auto *c = s.dyn<py::StmtClassDef>();
        if (c && c->name.view() == rn->id.view()) return out;
      }
    }
  }
  // Bind arguments.
  const py::Arguments &args = call->arguments;
  for (const py::Expr &a : args.args)
    if (a.is<py::ExprStarred>()) return out;
  for (const py::Keyword &k : args.keywords)
    if (!k.arg) return out;
  std::map<std::string, std::string> bound;
  std::map<std::string, const py::Expr *> bound_expr;
  size_t first_param = 0;
  if (!receiver_name.empty()) {
    if (p.args.empty() || p.args[0].parameter.name.view() != receiver_name || !receiver) return out;
    auto s = code_at_range(text, receiver->range());
    if (!s) return out;
    bound[receiver_name] = bound_text(*receiver, *s);
    bound_expr[receiver_name] = receiver;
    first_param = 1;
  }
  size_t remaining = p.args.size() - first_param;
  if (args.args.size() > remaining) return out;
  for (const py::Keyword &k : args.keywords) {
    bool known = false;
    for (size_t i = first_param; i < p.args.size(); ++i)
      known |= p.args[i].parameter.name.view() == k.arg->view();
    if (!known) return out;
  }
  for (size_t i = first_param; i < p.args.size(); ++i) {
    std::string name(p.args[i].parameter.name.view());
    const py::Expr *e = nullptr;
    if (const py::Keyword *k = args.find_keyword(name))
      e = &k->value;
    else if (i - first_param < args.args.size())
      e = &args.args[i - first_param];
    else if (p.args[i].default_value) {
      // A default is evaluated once, where the function is defined: only a literal reads
      // the same written at the call.
      if (!is_immutable_literal(p.args[i].default_value)) return out;
      e = &p.args[i].default_value;
    }
    if (!e) return out;
    auto s = code_at_range(text, e->range());
    if (!s) return out;
    bound[name] = bound_text(*e, *s);
    bound_expr[name] = e;
  }
  // One `return` (after a docstring, if any).
  size_t first = 0;
  while (first < f.body.size() && is_string_literal_stmt(f.body[first])) ++first;
  if (f.body.size() != first + 1 || !f.body[first].is<py::StmtReturn>()) return out;
  const py::StmtReturn &ret = f.body[first].as<py::StmtReturn>();
  if (ret.value && uses_class_private_names(ret.value)) return out;
  std::string replacement = "None";
  if (ret.value) {
    auto body_text = code_at_range(text, ret.value.range());
    if (!body_text) return out;
    std::optional<std::vector<std::pair<TextRange, std::string>>> found =
        collect_param_replacements(m, *call, ret.value, bound, bound_expr);
    if (!found) return out;
    std::vector<std::pair<TextRange, std::string>> &repl = *found;
    std::sort(repl.begin(), repl.end(),
              [](const auto &a, const auto &b) { return a.first.start < b.first.start; });
    std::string body(*body_text);
    for (auto it = repl.rbegin(); it != repl.rend(); ++it) {
      uint32_t rel = it->first.start - ret.value.range().start;
      if (rel + (it->first.end - it->first.start) > body.size()) return out;
      body.replace(rel, it->first.end - it->first.start, it->second);
    }
    replacement = wrap_if_needed(parent_kind(m.tree(), call->range), ret.value, body);
  } else {
    for (const auto &[name, e] : bound_expr)
      if (may_have_effects(*e)) return out;
  }
  if (has_suppression(m.module, call->range) || has_suppression(m.module, f.range)) return out;
  out.push_back({fmt::format("Inline call to `{}`", called),
                 {TextEdit{m.module, call->range, replacement}},
                 "refactor.inline"});
  return out;
}

} // namespace torvane::quick_fixes
