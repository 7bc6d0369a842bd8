// "Remove parameter `{}`", "Move parameter `{}` left/right": the definition's parameter list
// and every call of the function, at any depth, in every module the transaction holds,
// rewritten together; a call that cannot be rewritten withdraws the action.

#include "lib/state/lsp/quick_fixes/internal/families.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

namespace {

// Offers to remove a parameter or move it by one place, with all edits worked out before an action
// is offered. `change_signature_code_actions` finds the function and parameter at the cursor,
// refuses parameter lists it cannot handle and collects the references once.
// `build_signature_edits` then runs separately for each action on its own copy of the parameters,
// and gives nothing if one call cannot be followed. Removal alone also asks
// `parameter_is_referenced_in_body`. Rewritten calls pass their arguments by keyword, apart from
// an explicit receiver.
struct FunctionContext {
  const py::StmtFunctionDef *function = nullptr;
  std::optional<std::string> class_name;
  std::optional<std::string> receiver;
  bool is_staticmethod = false;
  bool is_classmethod = false;
};

// `text` is the parameter as written in the source, with annotation and default, so both survive a
// rewrite of the list. The receiver of a method has no entry.
struct ParamEntry {
  std::string name;
  std::string text;
  bool has_default = false;
};

// `index` counts without the receiver. `offset` is read only when `remove` is false, and is -1 for
// left and 1 for right.
struct SignatureChange {
  bool remove = true;
  size_t index = 0;
  int offset = 0;
};

// Whether the body uses the parameter: a name of the body (nested scopes included) whose
// definition is the parameter. A local or an inner parameter of the same name that shadows it
// does not count. Where the lookup cannot tell, the name counts unless an inner parameter
// shadows it; and an augmented assignment of the name, or a `nonlocal` of it, always counts
// (the lookup names the statement itself, yet it reads the parameter or needs its binding).
bool parameter_is_referenced_in_body(Transaction &t, const Handle &handle,
                                     const py::StmtFunctionDef &f, const py::Parameter &param) {
  struct Finder : py::Visitor {
    std::string_view name;
    // A count and not a flag, because functions that take the same name can be nested.
    int shadowed = 0;
    bool found = false;
    // Names of the body that may read the parameter, and whether an inner parameter shadows
    // each.
    std::vector<std::pair<TextRange, bool>> names;
    static bool takes(const py::Parameters *p, std::string_view n) {
      if (!p) return false;
      for (const auto &x : p->posonlyargs)
        if (x.parameter.name.view() == n) return true;
      for (const auto &x : p->args)
        if (x.parameter.name.view() == n) return true;
      for (const auto &x : p->kwonlyargs)
        if (x.parameter.name.view() == n) return true;
      return (p->vararg && p->vararg->name.view() == n) || (p->kwarg && p->kwarg->name.view() == n);
    }
    void visit_stmt(const py::Stmt &s) override {
      if (auto *f = s.dyn<py::StmtFunctionDef>()) {
        // Decorators, annotations and defaults belong to the enclosing scope, so they are visited
        // before the shadowing starts: in `def g(x=x)` the default reads the outer `x`.
        for (const py::Decorator &d : f->decorator_list) visit_expr(d.expression);
        if (f->parameters) visit_parameters(*f->parameters);
        bool shadow = takes(f->parameters.get(), name);
        shadowed += shadow;
        visit_body(f->body);
        shadowed -= shadow;
        return;
      }
      if (auto *a = s.dyn<py::StmtAugAssign>()) {
        if (auto *n = a->target.dyn<py::ExprName>(); n && n->id.view() == name && shadowed == 0)
          found = true;
      }
      if (auto *nl = s.dyn<py::StmtNonlocal>()) {
        for (const py::Identifier &id : nl->names)
          if (id.view() == name && shadowed == 0) found = true;
      }
      walk_stmt(s);
    }
    void visit_expr(const py::Expr &e) override {
      if (auto *l = e.dyn<py::ExprLambda>()) {
        bool shadow = takes(l->parameters.get(), name);
        shadowed += shadow;
        // This walks the defaults of the lambda as shadowed too. In `lambda x=x: x` the outer `x`
        // can therefore count only through the definition lookup below.
        walk_expr(e);
        shadowed -= shadow;
        return;
      }
      if (auto *n = e.dyn<py::ExprName>();
          n && n->id.view() == name && n->ctx != py::ExprContext::Invalid)
        names.emplace_back(n->range, shadowed > 0);
      walk_expr(e);
    }
  } finder;
  // The name has to be set before the walk, which compares against it.
  finder.name = param.name.view();
  finder.visit_body(f.body);
  if (finder.found) return true;
  for (const auto &[range, shadowed] : finder.names) {
    auto defs = ide::find_definition(t, handle, range.start, ide::FindPreference::default_());
    const auto *list = std::get_if<ide::DefinitionList>(&defs);
    if (!list || list->empty()) {
      if (!shadowed) return true;
      continue;
    }
    for (const auto &d : *list) {
      // Both path and range must match, so another definition of the same name does not count.
      if (d.module.path() == handle.path() && d.definition_range == param.name.range) return true;
    }
  }
  return false;
}

std::optional<std::vector<TextEdit>>
build_signature_edits(const LoadedModule &m, const FunctionContext &ctx,
                      const std::vector<ReferencingModule> &references,
                      std::vector<ParamEntry> params,
                      const std::optional<std::string> &receiver_text, SignatureChange change) {
  // The old order is kept because positional arguments of existing calls are found by their old
  // index.
  std::vector<ParamEntry> before = params;
  if (change.index >= params.size()) return std::nullopt;
  if (change.remove) {
    params.erase(params.begin() + static_cast<ptrdiff_t>(change.index));
  } else {
    // Signed arithmetic, so that index 0 moved left gives -1 and is refused instead of wrapping
    // around.
    long other = static_cast<long>(change.index) + change.offset;
    if (other < 0 || static_cast<size_t>(other) >= params.size()) return std::nullopt;
    std::swap(params[change.index], params[static_cast<size_t>(other)]);
  }
  // A parameter without a default may not follow one with a default.
  bool seen_default = false;
  // Moving `a` right in `(a, b=1)` would give `(b=1, a)`, which Python rejects, so there is no
  // such action.
  for (const ParamEntry &p : params) {
    if (p.has_default)
      seen_default = true;
    else if (seen_default)
      return std::nullopt;
  }
  std::vector<std::string> texts;
  // The receiver stays first whatever happens to the others.
  if (receiver_text) texts.push_back(*receiver_text);
  for (const ParamEntry &p : params) texts.push_back(p.text);
  std::optional<TextRange> inner = parameter_list_range(m.text(), *ctx.function);
  if (!inner) return std::nullopt;
  std::vector<TextEdit> out{TextEdit{m.module, *inner, fmt::format("{}", fmt::join(texts, ", "))}};

  bool failed = false;
  bool instance_method = ctx.class_name && !ctx.is_staticmethod && !ctx.is_classmethod;
  for (const ReferencingModule &referencing : references) {
    const LoadedModule *cm = &referencing.module;
    const std::vector<TextRange> *found = &referencing.references;
    std::string_view ctext = cm->text();
    // Calls at any depth are rewritten (a call left as it was would pass its arguments to the
    // wrong parameters); a reference that is not the callee of a call (the function passed
    // as a value) cannot be followed, and withdraws the action.
    std::vector<TextRange> callees;
    // Marks where the edits of this module begin, since ranges of different modules cannot be
    // compared in the overlap test below.
    size_t first_edit = out.size();
    for_each_expr_deep(cm->body(), [&](const py::Expr &e) {
      auto *call = e.dyn<py::ExprCall>();
      // The walk cannot be stopped from in here, so after a failure the remaining expressions
      // return at once.
      if (failed || !call) return;
      bool is_site = false;
      // The reference may be only a part of the callee, as `m` is in `obj.m(x)`.
      for (TextRange r : *found)
        is_site |= call->func.range().start <= r.start && r.start < call->func.range().end;
      if (!is_site) return;
      callees.push_back(call->func.range());
      const py::Arguments &args = call->arguments;
      // With `*xs` there is no telling which parameter a value goes to, and the same holds for
      // `**kw`, a keyword without a name.
      for (const py::Expr &a : args.args)
        if (a.is<py::ExprStarred>()) failed = true;
      for (const py::Keyword &k : args.keywords)
        if (!k.arg) failed = true;
      if (failed) return;
      std::vector<std::string> new_args;
      size_t shift = 0;
      if (instance_method) {
        auto *attr = call->func.dyn<py::ExprAttribute>();
        if (!attr) {
          failed = true;
          return;
        }
        auto *obj = attr->value.dyn<py::ExprName>();
        // In `C.m(obj, 1)` the receiver is the first positional argument. It is kept in front, and
        // `shift` makes the lookup of the others start one later.
        if (obj && obj->id.view() == *ctx.class_name) {
          if (args.args.empty()) {
            failed = true;
            return;
          }
          auto s = code_at_range(ctext, args.args[0].range());
          if (!s) {
            failed = true;
            return;
          }
          new_args.emplace_back(*s);
          shift = 1;
        }
      }
      // Goes through the parameters in their new order. Swapping `a` and `b` turns `f(1, 2)` into
      // `f(b=2, a=1)`; removing `a` turns it into `f(b=2)`.
      for (const ParamEntry &p : params) {
        // The size stands for not found.
        size_t old = before.size();
        for (size_t i = 0; i < before.size(); ++i)
          if (before[i].name == p.name) old = i;
        if (old == before.size()) {
          failed = true;
          return;
        }
        const py::Expr *arg = nullptr;
        if (const py::Keyword *k = args.find_keyword(p.name))
          arg = &k->value;
        else if (old + shift < args.args.size())
          arg = &args.args[old + shift];
        // The call does not pass this parameter, so nothing is written for it. The later arguments
        // are not affected, as they are named.
        if (!arg) continue;
        auto s = code_at_range(ctext, arg->range());
        if (!s) {
          failed = true;
          return;
        }
        new_args.push_back(fmt::format("{}={}", p.name, *s));
      }
      out.push_back(
          TextEdit{cm->module, args.range, fmt::format("({})", fmt::join(new_args, ", "))});
    });
    if (failed) return std::nullopt;
    for (TextRange r : *found) {
      bool callee = false;
      for (TextRange c : callees) callee |= c.start <= r.start && r.start < c.end;
      if (!callee) return std::nullopt;
    }
    // A call nested in another call's arguments would be rewritten twice.
    for (size_t i = first_edit; i < out.size(); ++i) {
      // In `f(f(1))` the outer range `(f(1))` contains the inner `(1)`, and two edits over the
      // same text cannot both be applied.
      for (size_t j = first_edit; j < out.size(); ++j) {
        if (i != j && range_contains(out[i].range, out[j].range)) return std::nullopt;
      }
    }
  }
  return out;
}

} // namespace

// Gives up to three actions, and an empty list wherever a precondition fails.
std::vector<LocalRefactorCodeAction>
change_signature_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return out;
  const LoadedModule &m = *lm;
  std::vector<py::NodeRef> nodes = nodes_at(m.tree(), range.start);
  FunctionContext ctx;
  // The nodes run from the innermost outwards, so this takes the nearest function. It counts as a
  // method only if the very next node is a class.
  for (size_t i = 0; i < nodes.size(); ++i) {
    auto *f = nodes[i].dyn<py::StmtFunctionDef>();
    if (!f) continue;
    ctx.function = f;
    if (i + 1 < nodes.size()) {
      if (auto *c = nodes[i + 1].dyn<py::StmtClassDef>()) {
        ctx.class_name = std::string(c->name.view());
        // Changing one side of an override would leave the two signatures apart.
        if (signature_is_shared_by_override(t, handle, m.tree(), *c, f->name.view())) return out;
        if (!f->parameters) return out;
        ctx.receiver = first_parameter_name(*f->parameters);
        if (!ctx.receiver) return out;
      }
    }
    break;
  }
  if (!ctx.function || !ctx.function->parameters) return out;
  const py::StmtFunctionDef &f = *ctx.function;
  const py::Parameters &p = *f.parameters;
  // Only plain parameters are handled, because the rewrite relies on each one being reachable both
  // by position and by keyword.
  if (!p.posonlyargs.empty() || p.vararg || !p.kwonlyargs.empty() || p.kwarg) return out;
  ctx.is_staticmethod = has_decorator_named(f.decorator_list, "staticmethod");
  ctx.is_classmethod = has_decorator_named(f.decorator_list, "classmethod");
  // A decorator may change how the function is called, so decorated functions are refused, except
  // for methods marked as static or class methods.
  if (!f.decorator_list.empty() && !(ctx.class_name && (ctx.is_staticmethod || ctx.is_classmethod)))
    return out;
  size_t receivers = ctx.class_name && !ctx.is_staticmethod ? 1 : 0;
  size_t at = p.args.size();
  // Both ends are included, so a cursor just behind a parameter still selects it. `at` keeps the
  // size of the list when none is hit.
  for (size_t i = 0; i < p.args.size(); ++i) {
    if (p.args[i].range.start <= range.start && range.start <= p.args[i].range.end) at = i;
  }
  if (at == p.args.size() || at < receivers) return out;
  // In `def m(self, a, b)` with the cursor on `b`, `at` is 2 and `index` is 1.
  size_t index = at - receivers;
  std::vector<ParamEntry> params;
  for (size_t i = receivers; i < p.args.size(); ++i) {
    auto s = code_at_range(m.text(), p.args[i].range);
    if (!s) return out;
    params.push_back(ParamEntry{std::string(p.args[i].parameter.name.view()), std::string(*s),
                                static_cast<bool>(p.args[i].default_value)});
  }
  std::optional<std::string> receiver_text;
  if (receivers) {
    auto s = code_at_range(m.text(), p.args[0].range);
    if (!s) return out;
    receiver_text = std::string(*s);
  }
  // Remains valid through the calls below, as they take the list by value.
  const std::string &name = params[index].name;
  std::optional<std::vector<ReferencingModule>> references = function_references(t, handle, f);
  if (!references) return out;
  // A move keeps the parameter available to the body, so only removal needs this test.
  if (!parameter_is_referenced_in_body(t, handle, f, p.args[at].parameter)) {
    if (auto edits =
            build_signature_edits(m, ctx, *references, params, receiver_text, {true, index, 0}))
      out.push_back({fmt::format("Remove parameter `{}`", name), *edits, "refactor.rewrite"});
  }
  if (index > 0) {
    if (auto edits =
            build_signature_edits(m, ctx, *references, params, receiver_text, {false, index, -1}))
      out.push_back({fmt::format("Move parameter `{}` left", name), *edits, "refactor.rewrite"});
  }
  if (index + 1 < params.size()) {
    if (auto edits =
            build_signature_edits(m, ctx, *references, params, receiver_text, {false, index, 1}))
      out.push_back({fmt::format("Move parameter `{}` right", name), *edits, "refactor.rewrite"});
  }
  return out;
}

} // namespace torvane::quick_fixes
