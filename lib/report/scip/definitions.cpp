// The walk keeps a stack of scopes (module, class, function, lambda, comprehension) with the
// names bound in each, so that every binding of one name in one scope shares the symbol of
// the first (later ones are redefinitions), `global` and `nonlocal` redirect a function's
// bindings, and attributes assigned through a method's first parameter become fields of the
// class once its body is done. It recurses along the tree, within the parser's nesting cap.

#include "lib/report/scip/definitions.h"

#include "lib/report/lookup/text.h"
#include "lib/report/scip/symbols.h"
#include "ordered_containers/small_set.h"
#include "python_parser/visitor.h"
#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace torvane::report::scip {

namespace {

// The symbol a name has in one scope. `defined` is false while only a `global` or `nonlocal`
// statement has named it, so the first real binding after that still counts as the definition.
struct Binding {
  SiteSymbol symbol;
  bool defined = true;
};

// An assignment through a method's first parameter, held back until the class body has been
// walked. `enclosing` is the statement that makes the assignment.
struct Attribute {
  std::string name;
  py::TextRange range;
  py::TextRange enclosing;
  std::optional<std::string> annotation;
};

enum class ScopeKind : uint8_t { Module, Class, Function, Lambda, Comprehension };

// One level of the walk. `descriptor` is filled for classes and functions only; the module scope
// uses the collector's prefix instead, and lambdas and comprehensions have none.
struct Scope {
  ScopeKind kind = ScopeKind::Module;
  std::string descriptor;
  std::vector<Attribute> attributes;
  // The receiver's name, set only for a method that is not static and has a positional parameter.
  std::optional<std::string> self_name;
  SmallSet<std::string> globals;
  SmallSet<std::string> nonlocals;
  std::unordered_map<std::string, Binding> bindings;

  bool has_global(std::string_view n) const { return globals.contains(n); }
  bool has_nonlocal(std::string_view n) const { return nonlocals.contains(n); }
};

// What `bind` is given besides the name and range.
struct NewSite {
  // Used only when the name is new in its scope; otherwise the symbol bound first wins.
  SiteSymbol symbol;
  std::optional<Detail> detail;
  std::optional<py::TextRange> enclosing;
  SiteKind kind;
};

// Walks the statements in source order and gathers one site per binding identifier. The source
// text is only viewed, so it must outlive the collector.
class Collector {
public:
  Collector(std::string prefix, std::string_view source)
      : prefix_(std::move(prefix)), source_(source) {
    // The module scope sits at index 0 for the collector's whole life; the scope searches rely on
    // it as their last resort.
    scopes_.push_back(Scope{});
  }

  void visit_stmt(const py::Stmt &s);
  // Moves the sites out, so it is called once, after the last statement.
  Definitions take() { return std::move(sites_); }

private:
  std::string_view text(py::TextRange r) const {
    if (r.end > source_.size() || r.start > r.end) return {};
    return source_.substr(r.start, r.end - r.start);
  }
  void visit_body(const py::NodeList<py::Stmt> &body) {
    for (const py::Stmt &s : body) visit_stmt(s);
  }
  void visit_expr(const py::Expr &e);
  void visit_pattern(const py::Pattern &p);
  void visit_function(const py::StmtFunctionDef &f);
  void visit_class(const py::StmtClassDef &c);

  // The descriptor of the innermost scope that is neither a lambda nor a comprehension.
  const std::string &owner_descriptor() const {
    // The returned reference points into the scope stack or the prefix, so it must be used or
    // copied before another scope is pushed.
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      if (it->kind != ScopeKind::Lambda && it->kind != ScopeKind::Comprehension) {
        return it->kind == ScopeKind::Module ? prefix_ : it->descriptor;
      }
    }
    TORVANE_UNREACHABLE("the module scope is always present");
  }
  // Prefers the nearest class at any depth over an enclosing function: `inner` defined in method
  // `m` of `C` becomes `C#inner().`, while without a class `inner` in `f` becomes `f().inner().`.
  const std::string &function_owner_descriptor() const {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      if (it->kind == ScopeKind::Class) return it->descriptor;
    }
    return owner_descriptor();
  }
  size_t binding_scope(std::string_view name, bool walrus) const;
  SiteSymbol variable_symbol(size_t scope, std::string_view name);
  SiteSymbol bind(size_t scope, std::string_view name, py::TextRange range, NewSite site);
  void bind_variable(std::string_view name, py::TextRange range, bool walrus,
                     std::optional<std::string> annotation);
  void declare(const py::Identifier &id, bool global);
  void record_attribute(const py::ExprAttribute &attr, std::optional<std::string> annotation);
  void bind_type_params(const py::Box<py::TypeParams> &tp, const std::string &owner);
  void bind_parameters(const py::Parameters *params, const std::string *owner);
  py::TextRange definition_range(py::TextRange stmt,
                                 const py::NodeList<py::Decorator> &decorators) const;
  std::string decorator_lines(const py::NodeList<py::Decorator> &decorators) const;
  std::string parameter_text(const py::Parameters *params) const;
  std::optional<py::TextRange> docstring(const py::NodeList<py::Stmt> &body) const;

  std::string prefix_;
  std::string_view source_;
  std::vector<Scope> scopes_;
  // The ranges of the statements being visited, innermost last; they supply the enclosing range of
  // variables and attributes.
  std::vector<py::TextRange> statements_;
  // Keyed by the identifier's range, so recording the same identifier again replaces its earlier
  // site.
  Definitions sites_;
  // One counter for the whole module, never reset per function, so two scopes cannot hand out the
  // same local number.
  uint32_t next_local_ = 0;
};

// Gives the index in `scopes_` of the scope that a binding made here belongs to, which need not be
// the innermost one.
size_t Collector::binding_scope(std::string_view name, bool walrus) const {
  size_t i = scopes_.size() - 1;
  // A walrus inside a comprehension binds in the scope around it, so nested comprehensions are all
  // stepped over: in `[y := f(x) for x in xs]`, `x` stays inside and `y` goes out.
  if (walrus) {
    while (i > 0 && scopes_[i].kind == ScopeKind::Comprehension) --i;
  }
  const Scope &s = scopes_[i];
  if (s.kind != ScopeKind::Function) return i;
  if (s.has_global(name)) return 0;
  if (s.has_nonlocal(name)) {
    // The search starts one scope further out, since `j` is decremented before its first use, and
    // passes over classes, whose names are not visible to nested functions. With no function or
    // lambda around, the module scope is the answer.
    for (size_t j = i; j-- > 0;) {
      if (scopes_[j].kind == ScopeKind::Function || scopes_[j].kind == ScopeKind::Lambda) return j;
    }
    return 0;
  }
  return i;
}

// Makes a symbol for a name that has none yet. For function, lambda and comprehension scopes each
// call uses up a local number, so callers look in the scope's bindings first.
SiteSymbol Collector::variable_symbol(size_t scope, std::string_view name) {
  const Scope &s = scopes_[scope];
  switch (s.kind) {
  case ScopeKind::Module:
    return SiteSymbol::global(fmt::format("{}{}.", prefix_, escape_name(name)));
  case ScopeKind::Class:
    return SiteSymbol::global(fmt::format("{}{}.", s.descriptor, escape_name(name)));
  case ScopeKind::Function:
  case ScopeKind::Lambda:
  case ScopeKind::Comprehension:
    return SiteSymbol::local_number(next_local_++);
  }
  TORVANE_UNREACHABLE("bad scope kind");
}

// Records one binding and returns the symbol that holds for the name. After `x = 1`, a second `x =
// 2` in the same scope reuses the first symbol and is marked as a redefinition.
SiteSymbol Collector::bind(size_t scope, std::string_view name, py::TextRange range, NewSite site) {
  Scope &s = scopes_[scope];
  SiteRole role = SiteRole::Definition;
  SiteSymbol symbol;
  auto it = s.bindings.find(std::string(name));
  if (it != s.bindings.end()) {
    symbol = it->second.symbol;
    // A name known only from a declaration becomes defined here: after `global x`, the first `x =
    // 1` is still a definition and the next one a redefinition.
    role = it->second.defined ? SiteRole::Redefinition : SiteRole::Definition;
    it->second.defined = true;
  } else {
    symbol = site.symbol;
    s.bindings.emplace(std::string(name), Binding{site.symbol, true});
  }
  // `_` is kept in the scope's bindings, so its symbol stays stable, but it gets no site.
  if (name == "_") return symbol;
  sites_[range_key(range)] = Site{symbol, std::move(site.detail), site.enclosing, role, site.kind};
  return symbol;
}

void Collector::bind_variable(std::string_view name, py::TextRange range, bool walrus,
                              std::optional<std::string> annotation) {
  size_t scope = binding_scope(name, walrus);
  auto it = scopes_[scope].bindings.find(std::string(name));
  // An existing binding is looked up first, because asking for a new symbol would use up a local
  // number that no site carries.
  SiteSymbol symbol =
      it != scopes_[scope].bindings.end() ? it->second.symbol : variable_symbol(scope, name);
  std::optional<py::TextRange> enclosing;
  // Local symbols get no enclosing range. For a global one it is the innermost statement, so in
  // `for x in xs:` at module level `x` is enclosed by the whole loop.
  if (symbol.is_global() && !statements_.empty()) enclosing = statements_.back();
  // The kind follows the scope that receives the name, not the one being walked.
  SiteKind kind = scopes_[scope].kind == ScopeKind::Class ? SiteKind::Field : SiteKind::Variable;
  std::optional<Detail> detail;
  if (annotation) detail = DetailAnnotation{std::move(*annotation)};
  bind(scope, name, range, NewSite{std::move(symbol), std::move(detail), enclosing, kind});
}

void Collector::declare(const py::Identifier &id, bool global) {
  std::string name(id.view());
  Scope &inner = scopes_.back();
  if (inner.kind == ScopeKind::Function) {
    (global ? inner.globals : inner.nonlocals).insert(name);
  }
  // This must come after the insertion above, as the lookup reads those sets: for `global x` in a
  // function it then leads to the module scope, and an existing `x` there lends its symbol.
  size_t scope = binding_scope(name, false);
  SiteSymbol symbol;
  auto it = scopes_[scope].bindings.find(name);
  if (it != scopes_[scope].bindings.end()) {
    symbol = it->second.symbol;
  } else {
    symbol = variable_symbol(scope, name);
    // Entered as not yet defined, so that the declaration alone does not turn a later assignment
    // into a redefinition.
    scopes_[scope].bindings.emplace(name, Binding{symbol, false});
  }
  sites_[range_key(id.range)] =
      Site{symbol, std::nullopt, std::nullopt, SiteRole::Declaration, SiteKind::Variable};
}

// Notes `self.x = ...` as a field of the class. The object must be the bare receiver name, so
// `self.a.b = 1` adds nothing, and the innermost scope must be the method itself: assignments in a
// nested function, lambda or comprehension are passed over.
void Collector::record_attribute(const py::ExprAttribute &attr,
                                 std::optional<std::string> annotation) {
  const auto *object = attr.value.dyn<py::ExprName>();
  if (!object || scopes_.size() < 2) return;
  const Scope &inner = scopes_.back();
  if (inner.kind != ScopeKind::Function || !inner.self_name ||
      *inner.self_name != object->id.view())
    return;
  // The scope just outside the method is its class. The attribute is only queued there; the class
  // binds it when its body is done.
  Scope &cls = scopes_[scopes_.size() - 2];
  if (cls.kind != ScopeKind::Class) return;
  TORVANE_CHECK(!statements_.empty(), "an assignment is a statement");
  cls.attributes.push_back(Attribute{std::string(attr.attr.view()), attr.attr.range,
                                     statements_.back(), std::move(annotation)});
}

// Binds into the innermost scope, so the owner's scope has to be pushed first. With owner `C#` a
// parameter `T` gets the symbol `C#[T]`.
void Collector::bind_type_params(const py::Box<py::TypeParams> &tp, const std::string &owner) {
  if (!tp) return;
  for (const py::TypeParam &p : tp->type_params) {
    const py::Identifier &name = py::dispatch_type_param(
        p, [](const auto &node) -> const py::Identifier & { return node.name; });
    bind(scopes_.size() - 1, name.view(), name.range,
         NewSite{SiteSymbol::global(fmt::format("{}[{}]", owner, escape_name(name.view()))),
                 std::nullopt, std::nullopt, SiteKind::TypeParameter});
  }
}

// A function passes its own symbol as `owner`, so `x` of `f` becomes `f().(x)`. A lambda has no
// symbol and passes null, which gives its parameters local numbers. Like type parameters, these go
// into the scope pushed last.
void Collector::bind_parameters(const py::Parameters *params, const std::string *owner) {
  if (!params) return;
  auto one = [&](const py::Parameter &p) {
    SiteSymbol symbol =
        owner ? SiteSymbol::global(fmt::format("{}({})", *owner, escape_name(p.name.view())))
              : SiteSymbol::local_number(next_local_++);
    bind(scopes_.size() - 1, p.name.view(), p.name.range,
         NewSite{std::move(symbol), std::nullopt, std::nullopt, SiteKind::Parameter});
  };
  // The groups are taken in the order Python's syntax puts them, so a lambda's local numbers run
  // from left to right.
  for (const py::ParameterWithDefault &p : params->posonlyargs) one(p.parameter);
  for (const py::ParameterWithDefault &p : params->args) one(p.parameter);
  if (params->vararg) one(*params->vararg);
  for (const py::ParameterWithDefault &p : params->kwonlyargs) one(p.parameter);
  if (params->kwarg) one(*params->kwarg);
}

// The range of a definition without its decorators: it starts at the first code after the last
// decorator, so `@dec  # note` followed by `def f(): ...` begins at `def`.
py::TextRange Collector::definition_range(py::TextRange stmt,
                                          const py::NodeList<py::Decorator> &decorators) const {
  if (decorators.empty()) return stmt;
  uint32_t i = decorators.back().range.end;
  while (i < stmt.end) {
    if (size_t ws = white_space_at(source_, i)) {
      i += static_cast<uint32_t>(ws);
    } else if (source_[i] == '\\') {
      // A backslash that continues the line is skipped like a blank.
      ++i;
    } else if (source_[i] == '#') {
      while (i < stmt.end && source_[i] != '\n') ++i;
      if (i < stmt.end) ++i;
    } else {
      return py::TextRange{i, stmt.end};
    }
  }
  // Reached when only blanks and comments follow the last decorator; the range then starts
  // directly behind it.
  return py::TextRange{decorators.back().range.end, stmt.end};
}

// Each decorator ends with a newline, so the result can be put straight in front of the `def` or
// `class` line.
std::string Collector::decorator_lines(const py::NodeList<py::Decorator> &decorators) const {
  std::string out;
  for (const py::Decorator &d : decorators) out += fmt::format("{}\n", text(d.range));
  return out;
}

// Lays the parameters out one per line, whatever the source layout: `(a, /, *, b)` gives the
// pieces `a`, `/`, `*` and `b`. Without parameters the result is `()`.
std::string Collector::parameter_text(const py::Parameters *params) const {
  std::vector<std::string> pieces;
  if (params) {
    for (const py::ParameterWithDefault &p : params->posonlyargs) {
      pieces.push_back(one_line(text(p.range)));
    }
    // The tree keeps the separators only as the split between parameter lists, so `/` and the bare
    // `*` are put back here. The star is needed only when keyword-only parameters follow and no
    // `*args` already marks the place.
    if (!params->posonlyargs.empty()) pieces.emplace_back("/");
    for (const py::ParameterWithDefault &p : params->args)
      pieces.push_back(one_line(text(p.range)));
    if (params->vararg) {
      pieces.push_back(one_line(text(params->vararg->range)));
    } else if (!params->kwonlyargs.empty()) {
      pieces.emplace_back("*");
    }
    for (const py::ParameterWithDefault &p : params->kwonlyargs) {
      pieces.push_back(one_line(text(p.range)));
    }
    if (params->kwarg) pieces.push_back(one_line(text(params->kwarg->range)));
  }
  if (pieces.empty()) return "()";
  return fmt::format("(\n  {}\n)", fmt::join(pieces, ",\n  "));
}

// Returns where the docstring stands, not its text. Only a plain string literal as the first
// statement of the body counts.
std::optional<py::TextRange> Collector::docstring(const py::NodeList<py::Stmt> &body) const {
  if (body.empty()) return std::nullopt;
  const auto *e = body.front().dyn<py::StmtExpr>();
  if (!e || !e->value.is<py::ExprStringLiteral>()) return std::nullopt;
  return body.front().range();
}

void Collector::visit_function(const py::StmtFunctionDef &f) {
  // Decorators, annotations and defaults are walked before the function's scope is pushed, because
  // a name bound in them, as by a walrus, belongs to the scope around the function.
  for (const py::Decorator &d : f.decorator_list) visit_expr(d.expression);
  if (f.parameters) {
    auto defaults = [&](const py::Parameter &p, const py::Expr *def) {
      if (p.annotation) visit_expr(p.annotation);
      if (def && *def) visit_expr(*def);
    };
    for (const auto &p : f.parameters->posonlyargs) defaults(p.parameter, &p.default_value);
    for (const auto &p : f.parameters->args) defaults(p.parameter, &p.default_value);
    if (f.parameters->vararg) defaults(*f.parameters->vararg, nullptr);
    for (const auto &p : f.parameters->kwonlyargs) defaults(p.parameter, &p.default_value);
    if (f.parameters->kwarg) defaults(*f.parameters->kwarg, nullptr);
  }
  if (f.returns) visit_expr(f.returns);
  std::string symbol =
      fmt::format("{}{}().", function_owner_descriptor(), escape_name(f.name.view()));
  // The name is bound outside the function and can be redirected: after `global g`, a nested `def
  // g` is entered in the module scope. This too has to happen before the push.
  size_t scope = binding_scope(f.name.view(), false);
  py::TextRange enclosing = definition_range(f.range, f.decorator_list);
  bool is_method = scopes_.back().kind == ScopeKind::Class;
  std::string tparams = f.type_params ? one_line(text(f.type_params->range)) : std::string();
  DetailFunction detail{fmt::format("{}{} {}{}{}", decorator_lines(f.decorator_list),
                                    f.is_async ? "async def" : "def", f.name.view(), tparams,
                                    parameter_text(f.parameters.get())),
                        f.returns ? std::optional<std::string>(one_line(text(f.returns.range())))
                                  : std::nullopt,
                        docstring(f.body), f.is_async};
  bind(scope, f.name.view(), f.name.range,
       NewSite{SiteSymbol::global(symbol), Detail(std::move(detail)), enclosing,
               is_method ? SiteKind::Method : SiteKind::Function});
  std::optional<std::string> self_name;
  bool is_static = false;
  for (const py::Decorator &d : f.decorator_list) {
    const auto *n = d.expression.dyn<py::ExprName>();
    // A static method has no receiver, so its first parameter must not collect fields. Other
    // decorators change nothing: in a class method, `cls.x = 1` still records a field.
    is_static = is_static || (n && n->id.view() == "staticmethod");
  }
  if (is_method && !is_static && f.parameters) {
    // Positional-only parameters come first, so the receiver is looked for there before the
    // ordinary ones.
    if (!f.parameters->posonlyargs.empty()) {
      self_name = std::string(f.parameters->posonlyargs.front().parameter.name.view());
    } else if (!f.parameters->args.empty()) {
      self_name = std::string(f.parameters->args.front().parameter.name.view());
    }
  }
  Scope scope_record;
  scope_record.kind = ScopeKind::Function;
  // Parameters, type parameters and classes nested in the body build their symbols on this
  // descriptor.
  scope_record.descriptor = symbol;
  scope_record.self_name = std::move(self_name);
  scopes_.push_back(std::move(scope_record));
  bind_type_params(f.type_params, symbol);
  bind_parameters(f.parameters.get(), &symbol);
  visit_body(f.body);
  scopes_.pop_back();
}

void Collector::visit_class(const py::StmtClassDef &c) {
  for (const py::Decorator &d : c.decorator_list) visit_expr(d.expression);
  if (c.arguments) {
    // Positional and keyword arguments lie in separate lists but may be mixed in the source, so
    // they are walked in source order. A positional one is matched to its entry in `args` by node
    // identity.
    for (const py::NodeRef &arg : py::arguments_source_order(*c.arguments)) {
      if (const auto *k = arg.dyn<py::Keyword>()) {
        visit_expr(k->value);
      } else {
        for (const py::Expr &e : c.arguments->args) {
          if (e.raw() == arg.raw()) visit_expr(e);
        }
      }
    }
  }
  // Unlike a function, a class takes the nearest function or class as its owner: a class `D` in
  // method `m` of `C` becomes `C#m().D#`.
  std::string symbol = fmt::format("{}{}#", owner_descriptor(), escape_name(c.name.view()));
  size_t scope = binding_scope(c.name.view(), false);
  py::TextRange enclosing = definition_range(c.range, c.decorator_list);
  DetailClass detail{
      fmt::format("{}class {}{}{}:", decorator_lines(c.decorator_list), c.name.view(),
                  c.type_params ? one_line(text(c.type_params->range)) : std::string(),
                  c.arguments ? one_line(text(c.arguments->range)) : std::string()),
      docstring(c.body)};
  bind(scope, c.name.view(), c.name.range,
       NewSite{SiteSymbol::global(symbol), Detail(std::move(detail)), enclosing, SiteKind::Class});
  Scope scope_record;
  scope_record.kind = ScopeKind::Class;
  scope_record.descriptor = symbol;
  scopes_.push_back(std::move(scope_record));
  bind_type_params(c.type_params, symbol);
  visit_body(c.body);
  // Every scope pushed while walking the body has to be popped by now, or the attributes would be
  // read from the wrong scope.
  TORVANE_CHECK(scopes_.back().kind == ScopeKind::Class && scopes_.back().descriptor == symbol,
                "the class scope was pushed above");
  // Binding the attributes last lets names in the class body come first: with `self.x = 1` in a
  // method and `x = 0` further down the body, the latter is the definition and the former a
  // redefinition.
  std::vector<Attribute> attributes = std::move(scopes_.back().attributes);
  for (Attribute &a : attributes) {
    std::optional<Detail> detail_a;
    if (a.annotation) detail_a = DetailAnnotation{std::move(*a.annotation)};
    bind(scopes_.size() - 1, a.name, a.range,
         NewSite{SiteSymbol::global(fmt::format("{}{}.", symbol, escape_name(a.name))),
                 std::move(detail_a), a.enclosing, SiteKind::Field});
  }
  // The scope must stay until the attributes are bound, since they go into its bindings.
  scopes_.pop_back();
}

// The range pushed here is popped at the end, so each case has to leave the switch with `break`; a
// `return` would leave a stale enclosing statement behind.
void Collector::visit_stmt(const py::Stmt &s) {
  statements_.push_back(s.range());
  switch (s.kind()) {
  case py::StmtKind::FunctionDef:
    visit_function(s.as<py::StmtFunctionDef>());
    break;
  case py::StmtKind::ClassDef:
    visit_class(s.as<py::StmtClassDef>());
    break;
  case py::StmtKind::Return:
    if (const auto &v = s.as<py::StmtReturn>().value) visit_expr(v);
    break;
  case py::StmtKind::Delete:
    for (const py::Expr &t : s.as<py::StmtDelete>().targets) visit_expr(t);
    break;
  case py::StmtKind::TypeAlias: {
    const auto &t = s.as<py::StmtTypeAlias>();
    visit_expr(t.name);
    if (t.type_params) {
      for (const py::TypeParam &p : t.type_params->type_params) {
        py::dispatch_type_param(p, [&](const auto &node) {
          // Not every kind of type parameter has a bound, so the member is tested for at compile
          // time. The parameters' names are not bound here; only their bounds and defaults are
          // walked.
          if constexpr (requires { node.bound; }) {
            if (node.bound) visit_expr(node.bound);
          }
          if (node.default_value) visit_expr(node.default_value);
        });
      }
    }
    visit_expr(t.value);
    break;
  }
  case py::StmtKind::Assign: {
    const auto &a = s.as<py::StmtAssign>();
    // Targets go before the value, so in `x = (x := 1)` the left `x` is the definition and the
    // walrus a redefinition.
    for (const py::Expr &t : a.targets) visit_expr(t);
    visit_expr(a.value);
    break;
  }
  case py::StmtKind::AugAssign: {
    const auto &a = s.as<py::StmtAugAssign>();
    visit_expr(a.target);
    visit_expr(a.value);
    break;
  }
  case py::StmtKind::AnnAssign: {
    const auto &a = s.as<py::StmtAnnAssign>();
    visit_expr(a.annotation);
    if (a.value) visit_expr(a.value);
    std::string annotation = one_line(text(a.annotation.range()));
    // The target is handled here because `visit_expr` would bind it without its annotation. A bare
    // `x: int` binds `x` as well.
    if (const auto *attr = a.target.dyn<py::ExprAttribute>()) {
      record_attribute(*attr, std::move(annotation));
      // The object of the attribute may contain bindings of its own, so it is still walked.
      visit_expr(attr->value);
    } else if (const auto *n = a.target.dyn<py::ExprName>()) {
      bind_variable(n->id.view(), n->range, false, std::move(annotation));
    } else {
      visit_expr(a.target);
    }
    break;
  }
  case py::StmtKind::For: {
    const auto &f = s.as<py::StmtFor>();
    visit_expr(f.target);
    visit_expr(f.iter);
    visit_body(f.body);
    visit_body(f.orelse);
    break;
  }
  case py::StmtKind::While: {
    const auto &w = s.as<py::StmtWhile>();
    visit_expr(w.test);
    visit_body(w.body);
    visit_body(w.orelse);
    break;
  }
  case py::StmtKind::If: {
    const auto &i = s.as<py::StmtIf>();
    visit_expr(i.test);
    visit_body(i.body);
    for (const py::ElifElseClause &c : i.elif_else_clauses) {
      if (c.test) visit_expr(c.test);
      visit_body(c.body);
    }
    break;
  }
  case py::StmtKind::With: {
    const auto &w = s.as<py::StmtWith>();
    for (const py::WithItem &item : w.items) {
      visit_expr(item.context_expr);
      if (item.optional_vars) visit_expr(item.optional_vars);
    }
    visit_body(w.body);
    break;
  }
  case py::StmtKind::Match: {
    const auto &m = s.as<py::StmtMatch>();
    visit_expr(m.subject);
    for (const py::MatchCase &c : m.cases) {
      visit_pattern(c.pattern);
      if (c.guard) visit_expr(c.guard);
      visit_body(c.body);
    }
    break;
  }
  case py::StmtKind::Raise: {
    const auto &r = s.as<py::StmtRaise>();
    if (r.exc) visit_expr(r.exc);
    if (r.cause) visit_expr(r.cause);
    break;
  }
  case py::StmtKind::Try: {
    const auto &t = s.as<py::StmtTry>();
    visit_body(t.body);
    for (const py::ExceptHandler &h : t.handlers) {
      if (h.type) visit_expr(h.type);
      // The handler's name is an ordinary variable of the surrounding scope: two handlers using
      // `e` share one symbol.
      if (h.name) bind_variable(h.name->view(), h.name->range, false, std::nullopt);
      visit_body(h.body);
    }
    visit_body(t.orelse);
    visit_body(t.finalbody);
    break;
  }
  case py::StmtKind::Assert: {
    const auto &a = s.as<py::StmtAssert>();
    visit_expr(a.test);
    if (a.msg) visit_expr(a.msg);
    break;
  }
  case py::StmtKind::Global:
    for (const py::Identifier &id : s.as<py::StmtGlobal>().names) declare(id, true);
    break;
  case py::StmtKind::Nonlocal:
    for (const py::Identifier &id : s.as<py::StmtNonlocal>().names) declare(id, false);
    break;
  case py::StmtKind::Expr:
    visit_expr(s.as<py::StmtExpr>().value);
    break;
  // Imported names get no site and are not entered in the scope, so a later assignment to such a
  // name counts as its first definition.
  case py::StmtKind::Import:
  case py::StmtKind::ImportFrom:
  case py::StmtKind::Pass:
  case py::StmtKind::Break:
  case py::StmtKind::Continue:
  case py::StmtKind::IpyEscapeCommand:
    break;
  }
  statements_.pop_back();
}

// Captures in a pattern are bound like assigned names, in the scope that contains the `match`.
void Collector::visit_pattern(const py::Pattern &p) {
  switch (p.kind()) {
  case py::PatternKind::MatchValue:
    visit_expr(p.as<py::PatternMatchValue>().value);
    return;
  case py::PatternKind::MatchSingleton:
    return;
  case py::PatternKind::MatchSequence:
    for (const py::Pattern &c : p.as<py::PatternMatchSequence>().patterns) visit_pattern(c);
    return;
  case py::PatternKind::MatchOr:
    for (const py::Pattern &c : p.as<py::PatternMatchOr>().patterns) visit_pattern(c);
    return;
  case py::PatternKind::MatchMapping: {
    const auto &m = p.as<py::PatternMatchMapping>();
    for (uint32_t i = 0; i < m.keys.size(); ++i) {
      visit_expr(m.keys[i]);
      // Keys and patterns are paired by index; a key without a partner is still walked.
      if (i < m.patterns.size()) visit_pattern(m.patterns[i]);
    }
    if (m.rest) bind_variable(m.rest->view(), m.rest->range, false, std::nullopt);
    return;
  }
  case py::PatternKind::MatchClass: {
    const auto &c = p.as<py::PatternMatchClass>();
    visit_expr(c.cls);
    const auto &pos = c.arguments.patterns;
    const auto &kw = c.arguments.keywords;
    uint32_t i = 0, j = 0;
    while (i < pos.size() || j < kw.size()) {
      // Merges the two argument lists by start offset, so captures are met in source order. With a
      // positional pattern at 8 and a keyword at 12, the positional goes first; when one list runs
      // out, the rest of the other follows.
      if (j >= kw.size() || (i < pos.size() && pos[i].range().start < kw[j].range.start)) {
        visit_pattern(pos[i++]);
      } else {
        visit_pattern(kw[j++].pattern);
      }
    }
    return;
  }
  case py::PatternKind::MatchStar: {
    const auto &s = p.as<py::PatternMatchStar>();
    if (s.name) bind_variable(s.name->view(), s.name->range, false, std::nullopt);
    return;
  }
  case py::PatternKind::MatchAs: {
    const auto &a = p.as<py::PatternMatchAs>();
    if (a.pattern) visit_pattern(a.pattern);
    // The inner pattern is walked first, so in `case [a] as b` the name `a` is bound before `b`.
    if (a.name) bind_variable(a.name->view(), a.name->range, false, std::nullopt);
    return;
  }
  }
}

void Collector::visit_expr(const py::Expr &e) {
  // Lets callers pass an absent child, such as the default of a lambda parameter that has none.
  if (!e) return;
  switch (e.kind()) {
  case py::ExprKind::Name: {
    const auto &n = e.as<py::ExprName>();
    // Only a name in a storing position binds; reads and deletions leave no site.
    if (n.ctx == py::ExprContext::Store) bind_variable(n.id.view(), n.range, false, std::nullopt);
    return;
  }
  case py::ExprKind::Attribute: {
    const auto &a = e.as<py::ExprAttribute>();
    if (a.ctx == py::ExprContext::Store) record_attribute(a, std::nullopt);
    visit_expr(a.value);
    return;
  }
  case py::ExprKind::Named: {
    const auto &n = e.as<py::ExprNamed>();
    // The value is walked before the target, so in a function `(a := (b := 1))` numbers `b` before
    // `a` when both are new.
    visit_expr(n.value);
    if (const auto *t = n.target.dyn<py::ExprName>()) {
      bind_variable(t->id.view(), t->range, true, std::nullopt);
    }
    return;
  }
  case py::ExprKind::Lambda: {
    const auto &l = e.as<py::ExprLambda>();
    if (l.parameters) {
      // Defaults belong to the scope around the lambda, so they are walked before its own scope is
      // pushed.
      for (const auto &p : l.parameters->posonlyargs) visit_expr(p.default_value);
      for (const auto &p : l.parameters->args) visit_expr(p.default_value);
      for (const auto &p : l.parameters->kwonlyargs) visit_expr(p.default_value);
    }
    Scope scope;
    scope.kind = ScopeKind::Lambda;
    scopes_.push_back(std::move(scope));
    bind_parameters(l.parameters.get(), nullptr);
    visit_expr(l.body);
    scopes_.pop_back();
    return;
  }
  case py::ExprKind::ListComp:
  case py::ExprKind::SetComp:
  case py::ExprKind::DictComp:
  case py::ExprKind::Generator: {
    Scope scope;
    scope.kind = ScopeKind::Comprehension;
    scopes_.push_back(std::move(scope));
    // All clauses share the one scope, so a target repeated in a later clause is a redefinition.
    for (const py::Comprehension &c : *py::comprehension_clauses(e)) {
      visit_expr(c.iter);
      visit_expr(c.target);
      for (const py::Expr &cond : c.ifs) visit_expr(cond);
    }
    // The element is written first but walked after the clauses, so the clause targets are bound
    // by then: in `[[y for y in x] for x in xs]`, `x` gets its local number before `y`.
    if (const auto *d = e.dyn<py::ExprDictComp>()) {
      visit_expr(d->key);
      visit_expr(d->value);
    } else if (const auto *l = e.dyn<py::ExprListComp>()) {
      visit_expr(l->elt);
    } else if (const auto *s = e.dyn<py::ExprSetComp>()) {
      visit_expr(s->elt);
    } else {
      visit_expr(e.as<py::ExprGenerator>().elt);
    }
    scopes_.pop_back();
    return;
  }
  default:
    // The remaining kinds bind nothing themselves, but a walrus, lambda or comprehension may sit
    // deeper, so their children are walked.
    py::recurse(e, [&](const py::Expr &child) { visit_expr(child); });
    return;
  }
}

} // namespace

// Joins the text into one line: each run of white space becomes a single blank, and blanks at
// either end vanish. For example, "a,\n    b " becomes "a, b".
std::string one_line(std::string_view text) {
  std::string out;
  size_t i = 0;
  bool pending_space = false;
  while (i < text.size()) {
    if (size_t ws = white_space_at(text, i)) {
      // The blank is only remembered here and written before the next visible byte, so none is
      // left at the end; an empty output drops leading ones.
      pending_space = !out.empty();
      i += ws;
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    // Characters of several bytes are copied byte by byte, which works because a UTF-8
    // continuation byte cannot start a white-space character.
    out.push_back(text[i++]);
  }
  return out;
}

// `source` has to be the text `module` was parsed from, since the tree's ranges index into it.
// `prefix` is put in front of every global symbol, and an empty module gives an empty result
// rather than null.
std::shared_ptr<const Definitions>
collect_definitions(const py::ModModule &module, std::string prefix, std::string_view source) {
  Collector collector(std::move(prefix), source);
  for (const py::Stmt &s : module.body) collector.visit_stmt(s);
  return std::make_shared<const Definitions>(collector.take());
}

} // namespace torvane::report::scip
