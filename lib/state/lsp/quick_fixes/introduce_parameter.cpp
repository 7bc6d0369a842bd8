// "Introduce parameter `{}`": a selected expression inside a function becomes a new parameter;
// every call of the function (in every module the transaction holds) passes the expression,
// with the call's own arguments in place of the function's parameters it reads.

#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_model/ast.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace torvane::quick_fixes {

namespace {

struct ParamInfo {
  std::vector<std::string> positional;
  std::set<std::string, std::less<>> keyword_only;
  std::optional<std::string> vararg;
  std::optional<std::string> kwarg;

  static ParamInfo from_parameters(const py::Parameters &p) {
    ParamInfo out;
    for (const auto &x : p.posonlyargs) out.positional.emplace_back(x.parameter.name.view());
    for (const auto &x : p.args) out.positional.emplace_back(x.parameter.name.view());
    for (const auto &x : p.kwonlyargs) out.keyword_only.emplace(x.parameter.name.view());
    if (p.vararg) out.vararg = std::string(p.vararg->name.view());
    if (p.kwarg) out.kwarg = std::string(p.kwarg->name.view());
    return out;
  }
  std::set<std::string, std::less<>> all_names() const {
    std::set<std::string, std::less<>> out(positional.begin(), positional.end());
    out.insert(keyword_only.begin(), keyword_only.end());
    if (vararg) out.insert(*vararg);
    if (kwarg) out.insert(*kwarg);
    return out;
  }
};

struct NameRef {
  TextRange range;
  std::string name;
};

std::vector<NameRef> collect_expression_name_refs(const py::ModModule &module, TextRange range) {
  std::vector<NameRef> out;
  for_each_expr_deep(module.body, [&](const py::Expr &e) {
    auto *n = e.dyn<py::ExprName>();
    if (n && n->ctx == py::ExprContext::Load && range_contains(range, n->range))
      out.push_back(NameRef{n->range, std::string(n->id.view())});
  });
  return out;
}

bool expression_uses_local_names(Transaction &t, const Handle &handle, const py::StmtFunctionDef &f,
                                 const std::vector<NameRef> &refs,
                                 const std::set<std::string, std::less<>> &params) {
  for (const NameRef &r : refs) {
    if (params.contains(r.name)) continue;
    auto defs = ide::find_definition(t, handle, r.range.start, ide::FindPreference::default_());
    auto *list = std::get_if<ide::DefinitionList>(&defs);
    if (!list) continue;
    for (const auto &d : *list) {
      if (d.module.path() == handle.path() && range_contains(f.range, d.definition_range))
        return true;
    }
  }
  return false;
}

struct ExpressionTemplate {
  std::string text;
  uint32_t start;
  std::vector<NameRef> refs;
  std::set<std::string, std::less<>> param_names;
};

struct EnclosingMethod {
  std::string class_name;
  std::string receiver;
  bool is_staticmethod = false;
  bool is_classmethod = false;
};

std::string suggest_parameter_name(const py::ModModule &module, TextRange range,
                                   const std::set<std::string, std::less<>> &params) {
  std::string out = "param";
  for (const py::NodeRef &n : nodes_at(module, range.start)) {
    if (!n.is_expr() || n.range() != range) continue;
    if (auto *a = n.dyn<py::ExprAttribute>())
      out = std::string(a->attr.view());
    else if (auto *nm = n.dyn<py::ExprName>())
      out = std::string(nm->id.view());
    break;
  }
  if (out.empty() || params.contains(out)) out = "param";
  return out;
}

std::optional<TextEdit> build_parameter_insertion(const Module &module, const py::Parameters &p,
                                                  const std::string &name, bool keyword) {
  std::string_view text = module.contents();
  if (p.range.end == 0) return std::nullopt;
  uint32_t at = 0;
  std::string ins;
  if (keyword) {
    if (!p.kwonlyargs.empty()) {
      at = p.kwonlyargs[0].range.start;
      ins = name + ", ";
    } else if (p.kwarg) {
      at = p.kwarg->range.start;
      // The `**` stands before the parameter's own node.
      while (at > 0 && text[at - 1] == '*') --at;
      ins = name + ", ";
    } else if (p.vararg) {
      at = p.vararg->range.end;
      ins = ", " + name;
    } else {
      return std::nullopt;
    }
  } else {
    at = p.range.end - 1;
    ins = p.posonlyargs.empty() && p.args.empty() ? name : ", " + name;
    // A trailing comma already separates: `def f(a,)`.
    uint32_t back = at;
    while (back > p.range.start && (text[back - 1] == ' ' || text[back - 1] == '\n' ||
                                    text[back - 1] == '\t' || text[back - 1] == '\r'))
      --back;
    if (!(p.posonlyargs.empty() && p.args.empty()) && back > 0 && text[back - 1] == ',') {
      at = back;
      ins = " " + name + ",";
    }
  }
  if (at > text.size()) return std::nullopt;
  return TextEdit{module, TextRange{at, at}, ins};
}

std::optional<std::string>
build_argument_expression(const ExpressionTemplate &tpl,
                          const std::map<std::string, std::string> &args,
                          const std::map<std::string, const py::Expr *> &arg_exprs,
                          const py::ModModule &function_module) {
  std::vector<const NameRef *> refs;
  for (const NameRef &r : tpl.refs)
    if (tpl.param_names.contains(r.name)) refs.push_back(&r);
  std::sort(refs.begin(), refs.end(),
            [](auto *a, auto *b) { return a->range.start < b->range.start; });
  std::string out = tpl.text;
  for (auto it = refs.rbegin(); it != refs.rend(); ++it) {
    const NameRef &r = **it;
    auto a = args.find(r.name);
    if (a == args.end()) return std::nullopt;
    std::string sub =
        wrap_if_needed(parent_kind(function_module, r.range), *arg_exprs.at(r.name), a->second);
    uint32_t rel = r.range.start - tpl.start;
    if (rel + (r.range.end - r.range.start) > out.size()) return std::nullopt;
    out.replace(rel, r.range.end - r.range.start, sub);
  }
  return out;
}

} // namespace

std::vector<LocalRefactorCodeAction>
introduce_parameter_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm || range.start == range.end) return out;
  const LoadedModule &m = *lm;
  std::string_view text = m.text();
  if (range.end > text.size()) return out;
  std::string_view selected = text.substr(range.start, range.end - range.start);
  std::optional<SelectionParts> parts = split_selection(selected, range);
  if (!parts || !is_exact_expression(m.tree(), parts->range)) return out;
  TextRange expr = parts->range;
  std::vector<py::NodeRef> nodes = nodes_at(m.tree(), expr.start);
  const py::StmtFunctionDef *func = nullptr;
  std::optional<EnclosingMethod> method;
  for (size_t i = 0; i < nodes.size(); ++i) {
    auto *f = nodes[i].dyn<py::StmtFunctionDef>();
    if (!f || !range_contains(f->range, expr)) continue;
    func = f;
    if (i + 1 < nodes.size()) {
      if (auto *c = nodes[i + 1].dyn<py::StmtClassDef>()) {
        std::optional<std::string> receiver =
            f->parameters ? first_parameter_name(*f->parameters) : std::nullopt;
        if (!receiver) return out;
        if (signature_is_shared_by_override(t, handle, m.tree(), *c, f->name.view())) return out;
        method = EnclosingMethod{std::string(c->name.view()), *receiver,
                                 has_decorator_named(f->decorator_list, "staticmethod"),
                                 has_decorator_named(f->decorator_list, "classmethod")};
      }
    }
    break;
  }
  if (!func || !func->parameters) return out;
  // A decorator other than staticmethod and classmethod may fix the signature (a property
  // getter) or wrap the function with another one.
  for (const py::Decorator &d : func->decorator_list) {
    auto n = Ast::decorator_trailing_name(d.expression);
    if (n != "staticmethod" && n != "classmethod") return out;
  }
  const py::Parameters &params = *func->parameters;
  if (range_contains(params.range, expr)) return out;
  // The expression must be part of the body (not a decorator, annotation or default).
  bool in_body = false;
  for (const py::Stmt &s : func->body) in_body |= range_contains(s.range(), expr);
  if (!in_body) return out;
  ParamInfo info = ParamInfo::from_parameters(params);
  std::set<std::string, std::less<>> names = info.all_names();
  std::vector<NameRef> refs = collect_expression_name_refs(m.tree(), expr);
  if (expression_uses_local_names(t, handle, *func, refs, names)) return out;
  for (const NameRef &r : refs) {
    if ((info.vararg && r.name == *info.vararg) || (info.kwarg && r.name == *info.kwarg))
      return out;
  }
  // The expression is evaluated at the calls, before the body runs: it must be one the body
  // evaluates unconditionally, doing nothing of its own, in a statement directly in the body,
  // reading parameters the body does not reassign, and reading no attribute or item that an
  // earlier statement could change.
  {
    const py::Expr *node = nullptr;
    for_each_expr_deep(func->body, [&](const py::Expr &e) {
      if (!node && e.range() == expr) node = &e;
    });
    if (!node || may_have_effects(*node)) return out;
  }
  {
    const py::Stmt *holder = nullptr;
    size_t index = 0;
    for (size_t i = 0; i < func->body.size(); ++i) {
      if (range_contains(func->body[i].range(), expr)) {
        holder = &func->body[i];
        index = i;
      }
    }
    if (!holder || holder->is<py::StmtFunctionDef>() || holder->is<py::StmtClassDef>()) return out;
    std::optional<TextRange> stmt = find_enclosing_statement_range(m.tree(), expr);
    if (!stmt || *stmt != holder->range() || !can_hoist(m.tree(), expr, *stmt)) return out;
    bool reads_state = false;
    for_each_expr_deep(func->body, [&](const py::Expr &e) {
      if (range_contains(expr, e.range()) &&
          (e.is<py::ExprAttribute>() || e.is<py::ExprSubscript>()))
        reads_state = true;
    });
    size_t first = 0;
    while (first < func->body.size() && is_string_literal_stmt(func->body[first])) ++first;
    if (reads_state && index != first) return out;
    bool reassigned = false;
    for_each_expr_deep(func->body, [&](const py::Expr &e) {
      auto *n = e.dyn<py::ExprName>();
      if (n && n->ctx != py::ExprContext::Load && names.contains(n->id.view())) {
        for (const NameRef &r : refs) reassigned |= r.name == n->id.view();
      }
    });
    if (reassigned) return out;
  }
  // Names the function's own scopes bind (an import or a comprehension variable the definition
  // lookup passes through) are not visible at the call sites either.
  for (const NameRef &r : refs) {
    if (!names.contains(r.name) && enclosing_scope_binds(m.tree(), expr.start, r.name)) return out;
  }
  // Module-level names the expression reads: a call site must see the same ones.
  std::vector<std::string> globals;
  {
    ide::ImportTracker tracker = ide::ImportTracker::from_ast(
        m.tree(), handle.module(), handle.path().is_init(), handle.sys_info());
    for (const NameRef &r : refs) {
      if (!names.contains(r.name) && tracker.defined_names.contains(r.name))
        globals.push_back(r.name);
    }
  }
  ExpressionTemplate tpl{std::string(parts->text), expr.start, refs, {}};
  for (const NameRef &r : refs)
    if (names.contains(r.name)) tpl.param_names.insert(r.name);
  std::string name = unique_name(suggest_parameter_name(m.tree(), expr, names), names);
  bool keyword = info.vararg || !info.keyword_only.empty() || info.kwarg;

  // A new positional parameter cannot follow parameters with defaults (inserted before
  // `**kwargs` without `*args` or keyword-only parameters it is positional too).
  if (!keyword || (!info.vararg && info.keyword_only.empty())) {
    const py::ParameterWithDefault *last = !params.args.empty() ? &params.args.back()
                                           : !params.posonlyargs.empty()
                                               ? &params.posonlyargs.back()
                                               : nullptr;
    if (last && last->default_value) return out;
  }
  std::optional<TextEdit> insertion = build_parameter_insertion(m.module, params, name, keyword);
  if (!insertion) return out;

  // Call sites.
  std::optional<std::vector<ReferencingModule>> references = function_references(t, handle, *func);
  if (!references) return out;
  std::vector<TextEdit> call_edits;
  bool failed = false;
  for (const ReferencingModule &referencing : *references) {
    const LoadedModule *cm = &referencing.module;
    const std::vector<TextRange> *found = &referencing.references;
    std::string_view ctext = cm->text();
    std::vector<TextRange> callees;
    for_each_expr_deep(cm->body(), [&](const py::Expr &e) {
      if (failed) return;
      auto *call = e.dyn<py::ExprCall>();
      if (!call) return;
      bool is_site = false;
      for (TextRange r : *found)
        is_site |= call->func.range().start <= r.start && r.start < call->func.range().end;
      if (!is_site) return;
      callees.push_back(call->func.range());
      for (const std::string &g : globals) {
        if (cm->module.path() != m.module.path() ||
            enclosing_scope_binds(cm->tree(), call->range.start, g)) {
          failed = true;
          return;
        }
      }
      std::map<std::string, std::string> bound;
      std::map<std::string, const py::Expr *> bound_exprs;
      for (const py::Expr &a : call->arguments.args)
        if (a.is<py::ExprStarred>()) failed = true;
      for (const py::Keyword &k : call->arguments.keywords)
        if (!k.arg) failed = true;
      if (failed) return;
      size_t shift = 0;
      if (method && !method->is_staticmethod) {
        if (auto *attr = call->func.dyn<py::ExprAttribute>()) {
          auto *obj = attr->value.dyn<py::ExprName>();
          bool through_class = obj && obj->id.view() == method->class_name;
          if (method->is_classmethod || !through_class) {
            if (auto s = code_at_range(ctext, attr->value.range())) {
              bound[method->receiver] = std::string(*s);
              bound_exprs[method->receiver] = &attr->value;
              shift = 1;
            }
          }
        }
      }
      for (size_t i = 0; i < call->arguments.args.size(); ++i) {
        size_t pi = i + shift;
        if (pi >= info.positional.size()) break;
        const py::Expr &a = call->arguments.args[i];
        if (auto s = code_at_range(ctext, a.range())) {
          bound[info.positional[pi]] = std::string(*s);
          bound_exprs[info.positional[pi]] = &a;
        }
      }
      for (const py::Keyword &k : call->arguments.keywords) {
        if (auto s = code_at_range(ctext, k.value.range())) {
          bound[std::string(k.arg->view())] = std::string(*s);
          bound_exprs[std::string(k.arg->view())] = &k.value;
        }
      }
      for (const std::string &p : tpl.param_names) {
        if (!bound.count(p)) {
          failed = true;
          return;
        }
      }
      std::optional<std::string> arg = build_argument_expression(tpl, bound, bound_exprs, m.tree());
      if (!arg) {
        failed = true;
        return;
      }
      const py::Arguments &args = call->arguments;
      uint32_t at;
      std::string ins;
      if (keyword || !args.keywords.empty()) {
        std::string kw = fmt::format("{}={}", name, *arg);
        if (!args.keywords.empty()) {
          at = args.keywords[0].range.start;
          ins = kw + ", ";
        } else if (!args.args.empty()) {
          at = args.args.back().range().end;
          ins = ", " + kw;
        } else {
          at = args.range.end - 1;
          ins = kw;
        }
      } else if (!args.args.empty()) {
        at = args.args.back().range().end;
        ins = ", " + *arg;
      } else {
        at = args.range.end - 1;
        ins = *arg;
      }
      if (at > ctext.size()) {
        failed = true;
        return;
      }
      // A generator expression may go bare only as a call's sole argument: with the new
      // argument beside it, it takes its own parentheses.
      if (args.args.size() == 1 && args.keywords.empty()) {
        auto *generator = args.args[0].dyn<py::ExprGenerator>();
        if (generator && !generator->parenthesized) {
          const TextRange range = generator->range;
          call_edits.push_back(TextEdit{cm->module, TextRange{range.start, range.start}, "("});
          if (at == range.end) {
            ins = ")" + ins;
          } else {
            call_edits.push_back(TextEdit{cm->module, TextRange{range.end, range.end}, ")"});
          }
        }
      }
      call_edits.push_back(TextEdit{cm->module, TextRange{at, at}, ins});
    });
    if (failed) return out;
    // The function used as a value (stored, passed) would be called without the argument.
    for (TextRange r : *found) {
      bool callee = false;
      for (TextRange c : callees) callee |= c.start <= r.start && r.start < c.end;
      if (!callee) return out;
    }
  }

  // A call of the function inside the replaced text would be edited twice.
  auto overlaps_calls = [&](TextRange r) {
    for (const TextEdit &e : call_edits) {
      if (e.module.path() == m.module.path() && r.start <= e.range.start && e.range.start <= r.end)
        return true;
    }
    return false;
  };
  if (overlaps_calls(range)) return out;
  LocalRefactorCodeAction one{
      fmt::format("Introduce parameter `{}`", name), {*insertion}, "refactor.extract"};
  for (const TextEdit &e : call_edits) one.edits.push_back(e);
  one.edits.push_back(
      TextEdit{m.module, range, fmt::format("{}{}{}", parts->before, name, parts->after)});
  out.push_back(std::move(one));

  std::vector<TextRange> matches;
  struct Matcher : py::Visitor {
    std::string_view text, wanted;
    std::vector<TextRange> *out;
    void visit_stmt(const py::Stmt &s) override {
      if (s.is<py::StmtFunctionDef>() || s.is<py::StmtClassDef>()) return;
      walk_stmt(s);
    }
    void visit_expr(const py::Expr &e) override {
      TextRange r = e.range();
      auto *n = e.dyn<py::ExprName>();
      bool load = !n || n->ctx == py::ExprContext::Load;
      if (auto *a = e.dyn<py::ExprAttribute>()) load = a->ctx == py::ExprContext::Load;
      if (auto *sub = e.dyn<py::ExprSubscript>()) load = sub->ctx == py::ExprContext::Load;
      if (load && r.end <= text.size() && text.substr(r.start, r.end - r.start) == wanted)
        out->push_back(r);
      walk_expr(e);
    }
  } matcher;
  matcher.text = text;
  matcher.wanted = parts->text;
  matcher.out = &matches;
  matcher.visit_body(func->body);
  bool matches_clear = true;
  for (TextRange r : matches) matches_clear &= !overlaps_calls(r);
  if (matches.size() > 1 && matches_clear) {
    LocalRefactorCodeAction all{
        fmt::format("Introduce parameter `{}` (replace all occurrences)", name),
        {*insertion},
        "refactor.extract"};
    for (const TextEdit &e : call_edits) all.edits.push_back(e);
    for (TextRange r : matches) all.edits.push_back(TextEdit{m.module, r, name});
    out.push_back(std::move(all));
  }
  return out;
}

} // namespace torvane::quick_fixes
