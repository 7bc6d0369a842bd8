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

// The function whose body holds the selection, and the method it is when it is one directly
// in a class.
struct EnclosingFunction {
  const py::StmtFunctionDef *func;
  std::optional<EnclosingMethod> method;
};

// The innermost function around `expr`; none when there is none, or when it is a method with
// no receiver or one whose signature an override shares.
std::optional<EnclosingFunction> enclosing_function(Transaction &t, const Handle &handle,
                                                    const LoadedModule &m, TextRange expr) {
  std::vector<py::NodeRef> nodes = nodes_at(m.tree(), expr.start);
  for (size_t i = 0; i < nodes.size(); ++i) {
    auto *f = nodes[i].dyn<py::StmtFunctionDef>();
    if (!f || !range_contains(f->range, expr)) continue;
    EnclosingFunction out{f, std::nullopt};
    if (i + 1 < nodes.size()) {
      if (auto *c = nodes[i + 1].dyn<py::StmtClassDef>()) {
        std::optional<std::string> receiver =
            f->parameters ? first_parameter_name(*f->parameters) : std::nullopt;
        if (!receiver) return std::nullopt;
        if (signature_is_shared_by_override(t, handle, m.tree(), *c, f->name.view()))
          return std::nullopt;
        out.method = EnclosingMethod{std::string(c->name.view()), *receiver,
                                     has_decorator_named(f->decorator_list, "staticmethod"),
                                     has_decorator_named(f->decorator_list, "classmethod")};
      }
    }
    return out;
  }
  return std::nullopt;
}

// Whether a decorator other than staticmethod and classmethod may fix the signature (a
// property getter) or wrap the function with another one.
bool has_signature_decorator(const py::StmtFunctionDef &func) {
  for (const py::Decorator &d : func.decorator_list) {
    auto n = Ast::decorator_trailing_name(d.expression);
    if (n != "staticmethod" && n != "classmethod") return true;
  }
  return false;
}

// Whether `expr` is part of the body (not a decorator, annotation or default).
bool in_function_body(const py::StmtFunctionDef &func, TextRange expr) {
  bool in_body = false;
  for (const py::Stmt &s : func.body) in_body |= range_contains(s.range(), expr);
  return in_body;
}

// Whether the expression reads the `*args` or `**kwargs` parameter, which no argument binds.
bool expression_uses_variadic_params(const std::vector<NameRef> &refs, const ParamInfo &info) {
  for (const NameRef &r : refs) {
    if ((info.vararg && r.name == *info.vararg) || (info.kwarg && r.name == *info.kwarg))
      return true;
  }
  return false;
}

// Whether the expression may be evaluated at the calls, before the body runs: it must be one
// the body evaluates unconditionally, doing nothing of its own, in a statement directly in the
// body, reading parameters the body does not reassign, and reading no attribute or item that
// an earlier statement could change.
bool can_evaluate_at_calls(const LoadedModule &m, const py::StmtFunctionDef &func, TextRange expr,
                           const std::set<std::string, std::less<>> &names,
                           const std::vector<NameRef> &refs) {
  const py::Expr *node = nullptr;
  for_each_expr_deep(func.body, [&](const py::Expr &e) {
    if (!node && e.range() == expr) node = &e;
  });
  if (!node || may_have_effects(*node)) return false;
  const py::Stmt *holder = nullptr;
  size_t index = 0;
  for (size_t i = 0; i < func.body.size(); ++i) {
    if (range_contains(func.body[i].range(), expr)) {
      holder = &func.body[i];
      index = i;
    }
  }
  if (!holder || holder->is<py::StmtFunctionDef>() || holder->is<py::StmtClassDef>()) return false;
  std::optional<TextRange> stmt = find_enclosing_statement_range(m.tree(), expr);
  if (!stmt || *stmt != holder->range() || !can_hoist(m.tree(), expr, *stmt)) return false;
  bool reads_state = false;
  for_each_expr_deep(func.body, [&](const py::Expr &e) {
    if (range_contains(expr, e.range()) && (e.is<py::ExprAttribute>() || e.is<py::ExprSubscript>()))
      reads_state = true;
  });
  size_t first = 0;
  while (first < func.body.size() && is_string_literal_stmt(func.body[first])) ++first;
  if (reads_state && index != first) return false;
  bool reassigned = false;
  for_each_expr_deep(func.body, [&](const py::Expr &e) {
    auto *n = e.dyn<py::ExprName>();
    if (n && n->ctx != py::ExprContext::Load && names.contains(n->id.view())) {
      for (const NameRef &r : refs) reassigned |= r.name == n->id.view();
    }
  });
  return !reassigned;
}

// Whether the expression reads a name the function's own scopes bind (an import or a
// comprehension variable the definition lookup passes through): the call sites do not see it.
bool reads_function_scope_name(const LoadedModule &m, TextRange expr,
                               const std::set<std::string, std::less<>> &names,
                               const std::vector<NameRef> &refs) {
  for (const NameRef &r : refs) {
    if (!names.contains(r.name) && enclosing_scope_binds(m.tree(), expr.start, r.name)) return true;
  }
  return false;
}

// The module-level names the expression reads: a call site must see the same ones.
std::vector<std::string> module_names_read(const LoadedModule &m, const Handle &handle,
                                           const std::set<std::string, std::less<>> &names,
                                           const std::vector<NameRef> &refs) {
  std::vector<std::string> globals;
  ide::ImportTracker tracker = ide::ImportTracker::from_ast(
      m.tree(), handle.module(), handle.path().is_init(), handle.sys_info());
  for (const NameRef &r : refs) {
    if (!names.contains(r.name) && tracker.defined_names.contains(r.name))
      globals.push_back(r.name);
  }
  return globals;
}

// Whether the new parameter would be a positional one after parameters with defaults
// (inserted before `**kwargs` without `*args` or keyword-only parameters it is positional too).
bool positional_after_default(const py::Parameters &params, const ParamInfo &info, bool keyword) {
  if (keyword && (info.vararg || !info.keyword_only.empty())) return false;
  const py::ParameterWithDefault *last = !params.args.empty()          ? &params.args.back()
                                         : !params.posonlyargs.empty() ? &params.posonlyargs.back()
                                                                       : nullptr;
  return last && last->default_value;
}

// Where a call takes the new argument and the text inserted there.
std::pair<uint32_t, std::string> argument_insertion(const py::Arguments &args,
                                                    std::string_view name, const std::string &arg,
                                                    bool keyword) {
  if (keyword || !args.keywords.empty()) {
    std::string kw = fmt::format("{}={}", name, arg);
    if (!args.keywords.empty()) return {args.keywords[0].range.start, kw + ", "};
    if (!args.args.empty()) return {args.args.back().range().end, ", " + kw};
    return {args.range.end - 1, kw};
  }
  if (!args.args.empty()) return {args.args.back().range().end, ", " + arg};
  return {args.range.end - 1, arg};
}

// Rewrites the calls of the function so that each passes the expression, with the call's own
// arguments in place of the function's parameters it reads.
class CallSiteRewriter {
public:
  CallSiteRewriter(const LoadedModule &m, const std::vector<std::string> &globals,
                   const std::optional<EnclosingMethod> &method, const ParamInfo &info,
                   const ExpressionTemplate &tpl, std::string_view name, bool keyword)
      : m_(m), globals_(globals), method_(method), info_(info), tpl_(tpl), name_(name),
        keyword_(keyword) {}

  // Adds the edits of every call in `referencing`; false when one cannot pass the argument or
  // the function is also used other than called.
  bool rewrite_module(const ReferencingModule &referencing) {
    const LoadedModule &cm = referencing.module;
    std::vector<TextRange> callees;
    bool failed = false;
    for_each_expr_deep(cm.body(), [&](const py::Expr &e) {
      if (failed) return;
      auto *call = e.dyn<py::ExprCall>();
      if (!call) return;
      bool is_site = false;
      for (TextRange r : referencing.references)
        is_site |= call->func.range().start <= r.start && r.start < call->func.range().end;
      if (!is_site) return;
      callees.push_back(call->func.range());
      failed = !rewrite_call(cm, *call);
    });
    if (failed) return false;
    // The function used as a value (stored, passed) would be called without the argument.
    for (TextRange r : referencing.references) {
      bool callee = false;
      for (TextRange c : callees) callee |= c.start <= r.start && r.start < c.end;
      if (!callee) return false;
    }
    return true;
  }

  const std::vector<TextEdit> &edits() const { return edits_; }

private:
  // Adds the edits of one call; false when it cannot pass the argument.
  bool rewrite_call(const LoadedModule &cm, const py::ExprCall &call) {
    for (const std::string &g : globals_) {
      if (cm.module.path() != m_.module.path() ||
          enclosing_scope_binds(cm.tree(), call.range.start, g))
        return false;
    }
    std::map<std::string, std::string> bound;
    std::map<std::string, const py::Expr *> bound_exprs;
    if (!bind_arguments(cm.text(), call, bound, bound_exprs)) return false;
    for (const std::string &p : tpl_.param_names) {
      if (!bound.count(p)) return false;
    }
    std::optional<std::string> arg = build_argument_expression(tpl_, bound, bound_exprs, m_.tree());
    if (!arg) return false;
    const py::Arguments &args = call.arguments;
    auto [at, ins] = argument_insertion(args, name_, *arg, keyword_);
    if (at > cm.text().size()) return false;
    // A generator expression may go bare only as a call's sole argument: with the new
    // argument beside it, it takes its own parentheses.
    if (args.args.size() == 1 && args.keywords.empty()) {
      auto *generator = args.args[0].dyn<py::ExprGenerator>();
      if (generator && !generator->parenthesized) {
        const TextRange range = generator->range;
        edits_.push_back(TextEdit{cm.module, TextRange{range.start, range.start}, "("});
        if (at == range.end) {
          ins = ")" + ins;
        } else {
          edits_.push_back(TextEdit{cm.module, TextRange{range.end, range.end}, ")"});
        }
      }
    }
    edits_.push_back(TextEdit{cm.module, TextRange{at, at}, ins});
    return true;
  }

  // The code each parameter receives at the call (the receiver included, for a method called
  // through an instance or a classmethod); false when an argument is unpacked.
  bool bind_arguments(std::string_view ctext, const py::ExprCall &call,
                      std::map<std::string, std::string> &bound,
                      std::map<std::string, const py::Expr *> &bound_exprs) const {
    bool unpacked = false;
    for (const py::Expr &a : call.arguments.args)
      if (a.is<py::ExprStarred>()) unpacked = true;
    for (const py::Keyword &k : call.arguments.keywords)
      if (!k.arg) unpacked = true;
    if (unpacked) return false;
    size_t shift = 0;
    if (method_ && !method_->is_staticmethod) {
      if (auto *attr = call.func.dyn<py::ExprAttribute>()) {
        auto *obj = attr->value.dyn<py::ExprName>();
        bool through_class = obj && obj->id.view() == method_->class_name;
        if (method_->is_classmethod || !through_class) {
          if (auto s = code_at_range(ctext, attr->value.range())) {
            bound[method_->receiver] = std::string(*s);
            bound_exprs[method_->receiver] = &attr->value;
            shift = 1;
          }
        }
      }
    }
    for (size_t i = 0; i < call.arguments.args.size(); ++i) {
      size_t pi = i + shift;
      if (pi >= info_.positional.size()) break;
      const py::Expr &a = call.arguments.args[i];
      if (auto s = code_at_range(ctext, a.range())) {
        bound[info_.positional[pi]] = std::string(*s);
        bound_exprs[info_.positional[pi]] = &a;
      }
    }
    for (const py::Keyword &k : call.arguments.keywords) {
      if (auto s = code_at_range(ctext, k.value.range())) {
        bound[std::string(k.arg->view())] = std::string(*s);
        bound_exprs[std::string(k.arg->view())] = &k.value;
      }
    }
    return true;
  }

  const LoadedModule &m_;
  const std::vector<std::string> &globals_;
  const std::optional<EnclosingMethod> &method_;
  const ParamInfo &info_;
  const ExpressionTemplate &tpl_;
  std::string_view name_;
  bool keyword_;
  std::vector<TextEdit> edits_;
};

// The loaded occurrences of the selected text in the function's own body (not in nested
// definitions).
std::vector<TextRange> occurrences_in_body(std::string_view text, const py::StmtFunctionDef &func,
                                           std::string_view wanted) {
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
  matcher.wanted = wanted;
  matcher.out = &matches;
  matcher.visit_body(func.body);
  return matches;
}

// Whether a call edit falls in `r` of the function's module: it would be edited twice.
bool overlaps_calls(const std::vector<TextEdit> &call_edits, const LoadedModule &m, TextRange r) {
  for (const TextEdit &e : call_edits) {
    if (e.module.path() == m.module.path() && r.start <= e.range.start && e.range.start <= r.end)
      return true;
  }
  return false;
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
  std::optional<EnclosingFunction> enclosing = enclosing_function(t, handle, m, expr);
  if (!enclosing || !enclosing->func->parameters) return out;
  const py::StmtFunctionDef &func = *enclosing->func;
  if (has_signature_decorator(func)) return out;
  const py::Parameters &params = *func.parameters;
  if (range_contains(params.range, expr)) return out;
  if (!in_function_body(func, expr)) return out;
  ParamInfo info = ParamInfo::from_parameters(params);
  std::set<std::string, std::less<>> names = info.all_names();
  std::vector<NameRef> refs = collect_expression_name_refs(m.tree(), expr);
  if (expression_uses_local_names(t, handle, func, refs, names)) return out;
  if (expression_uses_variadic_params(refs, info)) return out;
  if (!can_evaluate_at_calls(m, func, expr, names, refs)) return out;
  if (reads_function_scope_name(m, expr, names, refs)) return out;
  std::vector<std::string> globals = module_names_read(m, handle, names, refs);
  ExpressionTemplate tpl{std::string(parts->text), expr.start, refs, {}};
  for (const NameRef &r : refs)
    if (names.contains(r.name)) tpl.param_names.insert(r.name);
  std::string name = unique_name(suggest_parameter_name(m.tree(), expr, names), names);
  bool keyword = info.vararg || !info.keyword_only.empty() || info.kwarg;
  if (positional_after_default(params, info, keyword)) return out;
  std::optional<TextEdit> insertion = build_parameter_insertion(m.module, params, name, keyword);
  if (!insertion) return out;

  std::optional<std::vector<ReferencingModule>> references = function_references(t, handle, func);
  if (!references) return out;
  CallSiteRewriter calls(m, globals, enclosing->method, info, tpl, name, keyword);
  for (const ReferencingModule &referencing : *references)
    if (!calls.rewrite_module(referencing)) return out;
  const std::vector<TextEdit> &call_edits = calls.edits();

  if (overlaps_calls(call_edits, m, range)) return out;
  LocalRefactorCodeAction one{
      fmt::format("Introduce parameter `{}`", name), {*insertion}, "refactor.extract"};
  for (const TextEdit &e : call_edits) one.edits.push_back(e);
  one.edits.push_back(
      TextEdit{m.module, range, fmt::format("{}{}{}", parts->before, name, parts->after)});
  out.push_back(std::move(one));

  std::vector<TextRange> matches = occurrences_in_body(text, func, parts->text);
  bool matches_clear = true;
  for (TextRange r : matches) matches_clear &= !overlaps_calls(call_edits, m, r);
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
