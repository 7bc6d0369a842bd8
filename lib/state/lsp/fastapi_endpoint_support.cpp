// Web-endpoint routes: the syntactic module summaries, the association of a name with its
// one declaration, the instance test against the known application and test-client classes,
// and the two editor questions built on them (go-to-definition from a URL string, route
// completion). See the header for the layering.
//
// The summary is computed from syntax alone (one parse and three passes over the
// statements), so it is cheap and cached; only the instance tests and the recorded-type
// lookups touch the checker's answers, and they come after the cheap syntactic tests.

#include "lib/state/lsp/fastapi_endpoint_support.h"

#include "lib/binding/bindings.h"
#include "lib/state/ad_hoc_queries.h"
#include "python_model/ast.h"
#include "types/all.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace torvane::ide {

namespace {

// The position in this table is the numeric value of EndpointMethod::Kind: from_attr casts an
// index to a Kind and display_name indexes with it. A new or moved row must therefore keep step
// with the enum. For example, "delete" is found at index 3, and Kind 3 reads back as "DELETE".
constexpr std::pair<std::string_view, std::string_view> kMethods[] = {
    {"get", "GET"},       {"post", "POST"},   {"put", "PUT"},
    {"delete", "DELETE"}, {"patch", "PATCH"}, {"options", "OPTIONS"},
    {"head", "HEAD"},     {"trace", "TRACE"}, {"websocket", "WEBSOCKET"}};

// A name, or attribute accesses whose innermost base is a name.
bool is_dotted_name(const py::Expr &e) {
  const py::Expr *cur = &e;
  while (const auto *a = cur->dyn<py::ExprAttribute>()) cur = &a->value;
  return cur->is<py::ExprName>();
}

// Returns a pointer into the argument list, so it lives as long as the syntax tree does. A
// `**options` argument has no name and is skipped here; callers that must rule it out ask
// has_unnamed_keyword as well.
const py::Keyword *keyword_named(const py::Arguments &args, std::string_view name) {
  for (const py::Keyword &k : args.keywords) {
    if (k.arg && k.arg->view() == name) return &k;
  }
  return nullptr;
}

// A `**options` argument can supply a keyword that syntax cannot see, such as `path` or `app`.
// Route detection then gives up on the decorator, and Declaration::from_value leaves the
// application unset.
bool has_unnamed_keyword(const py::Arguments &args) {
  for (const py::Keyword &k : args.keywords) {
    if (!k.arg) return true;
  }
  return false;
}

// The docstring statement of a function body.
std::optional<TextRange> docstring_of(const py::StmtFunctionDef &def) {
  return body_docstring_range(def.body);
}

// Every statement at any depth, in source order.
template <class F> void for_each_stmt(const py::Stmt &s, F &f) {
  f(s);
  py::recurse_child_stmts(s, [&](const py::Stmt &child) { for_each_stmt(child, f); });
}

// Step 2 of the summary: what every plain assignment target was assigned, and the names of
// `global` statements.
struct Collector {
  // Keyed by the range of the target name and not by its text, so two assignments to the same name
  // keep separate entries. The values point into the syntax tree, which the summary must hold for
  // as long as these are used.
  std::unordered_map<TextRange, Declaration, RangeHash> declarations;
  // Collected from the whole module, function bodies included. A function that declares `global
  // app` can rebind `app` at a time the top-level walk cannot see, so from_ast refuses to track
  // such names.
  std::unordered_set<std::string> globals;

  void record(const py::Expr &target, const py::Expr &value) {
    const auto *name = target.dyn<py::ExprName>();
    if (name == nullptr) return;
    // A value that is neither a call on a dotted name nor a dotted name itself leaves no entry.
    // The later lookup by range then fails, and endpoints_for_application answers with an empty
    // list.
    if (std::optional<Declaration> d = Declaration::from_value(value)) {
      declarations[name->range] = *d;
    }
  }

  void visit(const py::Stmt &s) {
    if (const auto *a = s.dyn<py::StmtAssign>()) {
      for (const py::Expr &target : a->targets) record(target, a->value);
    } else if (const auto *ann = s.dyn<py::StmtAnnAssign>()) {
      if (ann->value) record(ann->target, ann->value);
    } else if (const auto *w = s.dyn<py::StmtWith>()) {
      // `with TestClient(app) as client:` is recorded as if it were `client = TestClient(app)`,
      // which treats the value bound by `as` as the context expression itself.
      for (const py::WithItem &item : w->items) {
        if (item.optional_vars) record(item.optional_vars, item.context_expr);
      }
    } else if (const auto *g = s.dyn<py::StmtGlobal>()) {
      for (const py::Identifier &n : g->names) globals.emplace(n.view());
    }
  }
};

// The module-level rebinding of names: removes from `names` every name a top-level statement
// binds (nested blocks of compound statements included, function and class bodies not).
class Writes {
public:
  explicit Writes(std::unordered_map<std::string, TextRange> &names) : names_(names) {}

  void stmt(const py::Stmt &s) {
    switch (s.kind()) {
    case py::StmtKind::FunctionDef: {
      const auto &f = s.as<py::StmtFunctionDef>();
      // Decorators, defaults and annotations are walked as code of the enclosing scope, so a
      // walrus in one of them, as in `def f(x=(app := 1))`, removes the module-level `app`. The
      // body is left out because its bindings are local to the function.
      for (const py::Decorator &d : f.decorator_list) expr(d.expression);
      if (f.parameters) {
        const py::Parameters &p = *f.parameters;
        auto pd = [&](const py::ParameterWithDefault &x) {
          if (x.parameter.annotation) expr(x.parameter.annotation);
          if (x.default_value) expr(x.default_value);
        };
        for (const auto &x : p.posonlyargs) pd(x);
        for (const auto &x : p.args) pd(x);
        if (p.vararg && p.vararg->annotation) expr(p.vararg->annotation);
        for (const auto &x : p.kwonlyargs) pd(x);
        if (p.kwarg && p.kwarg->annotation) expr(p.kwarg->annotation);
      }
      if (f.returns) expr(f.returns);
      names_.erase(std::string(f.name.view()));
      return;
    }
    case py::StmtKind::ClassDef: {
      const auto &c = s.as<py::StmtClassDef>();
      for (const py::Decorator &d : c.decorator_list) expr(d.expression);
      if (c.arguments) {
        for (const py::Expr &a : c.arguments->args) expr(a);
        for (const py::Keyword &k : c.arguments->keywords) expr(k.value);
      }
      names_.erase(std::string(c.name.view()));
      return;
    }
    case py::StmtKind::Import:
      for (const py::Alias &alias : s.as<py::StmtImport>().names) {
        if (alias.asname) {
          names_.erase(std::string(alias.asname->view()));
        } else {
          // `import a.b` binds only `a`, so the text before the first dot is removed. Without a
          // dot, find gives npos and substr keeps the whole name.
          const std::string_view full = alias.name.view();
          names_.erase(std::string(full.substr(0, full.find('.'))));
        }
      }
      return;
    case py::StmtKind::ImportFrom:
      for (const py::Alias &alias : s.as<py::StmtImportFrom>().names) {
        if (alias.name.view() == "*") {
          // A star import may bind any name, so nothing known so far can be relied on. Clearing
          // the map loses associations but cannot leave a wrong one; later assignments fill it
          // again.
          names_.clear();
          return;
        }
        names_.erase(std::string(alias.asname ? alias.asname->view() : alias.name.view()));
      }
      return;
    case py::StmtKind::Try: {
      const auto &t = s.as<py::StmtTry>();
      for (const py::Stmt &c : t.body) stmt(c);
      for (const py::ExceptHandler &h : t.handlers) {
        if (h.type) expr(h.type);
        if (h.name) names_.erase(std::string(h.name->view()));
        for (const py::Stmt &c : h.body) stmt(c);
      }
      for (const py::Stmt &c : t.orelse) stmt(c);
      for (const py::Stmt &c : t.finalbody) stmt(c);
      return;
    }
    case py::StmtKind::Match: {
      const auto &m = s.as<py::StmtMatch>();
      expr(m.subject);
      for (const py::MatchCase &c : m.cases) {
        // Names captured by a pattern are plain identifiers, not expressions in store context, so
        // expr would not find them. They are removed here, and the expressions inside the pattern
        // are walked separately for walrus targets.
        Ast::pattern_lvalue(c.pattern,
                            [&](const py::Identifier &n) { names_.erase(std::string(n.view())); });
        py::recurse_pattern_exprs(c.pattern, [&](const py::Expr &e) { expr(e); });
        if (c.guard) expr(c.guard);
        for (const py::Stmt &b : c.body) stmt(b);
      }
      return;
    }
    case py::StmtKind::If: {
      const auto &i = s.as<py::StmtIf>();
      expr(i.test);
      for (const py::Stmt &c : i.body) stmt(c);
      for (const py::ElifElseClause &c : i.elif_else_clauses) {
        if (c.test) expr(c.test);
        for (const py::Stmt &b : c.body) stmt(b);
      }
      return;
    }
    case py::StmtKind::For: {
      const auto &f = s.as<py::StmtFor>();
      expr(f.target);
      expr(f.iter);
      for (const py::Stmt &c : f.body) stmt(c);
      for (const py::Stmt &c : f.orelse) stmt(c);
      return;
    }
    case py::StmtKind::While: {
      const auto &w = s.as<py::StmtWhile>();
      expr(w.test);
      for (const py::Stmt &c : w.body) stmt(c);
      for (const py::Stmt &c : w.orelse) stmt(c);
      return;
    }
    case py::StmtKind::With: {
      const auto &w = s.as<py::StmtWith>();
      for (const py::WithItem &item : w.items) {
        expr(item.context_expr);
        if (item.optional_vars) expr(item.optional_vars);
      }
      for (const py::Stmt &c : w.body) stmt(c);
      return;
    }
    case py::StmtKind::TypeAlias: {
      const auto &t = s.as<py::StmtTypeAlias>();
      if (const auto *n = t.name.dyn<py::ExprName>()) names_.erase(std::string(n->id.view()));
      expr(t.value);
      return;
    }
    case py::StmtKind::Return:
    case py::StmtKind::Delete:
    case py::StmtKind::Assign:
    case py::StmtKind::AugAssign:
    case py::StmtKind::AnnAssign:
    case py::StmtKind::Raise:
    case py::StmtKind::Assert:
    case py::StmtKind::Global:
    case py::StmtKind::Nonlocal:
    case py::StmtKind::Expr:
    case py::StmtKind::Pass:
    case py::StmtKind::Break:
    case py::StmtKind::Continue:
    case py::StmtKind::IpyEscapeCommand:
      // These statements contain no nested statements, so walking their expressions is enough.
      // Assignment and `del` targets are found through the context stored on each name.
      py::recurse_exprs(s, [&](const py::Expr &e) { expr(e); });
      return;
    }
    TORVANE_UNREACHABLE("bad statement kind");
  }

private:
  // Names in store or delete context anywhere in the expression (targets, walrus targets,
  // comprehension targets).
  void expr(const py::Expr &e) {
    if (!e) return;
    if (const auto *n = e.dyn<py::ExprName>()) {
      // In `app.state = x` the attribute is being stored but the name `app` is merely loaded, so
      // `app` stays known. `app = x` and `del app` mark the name itself and remove it.
      if (n->ctx == py::ExprContext::Store || n->ctx == py::ExprContext::Del) {
        names_.erase(std::string(n->id.view()));
      }
      return;
    }
    py::recurse(e, [&](const py::Expr &sub) { expr(sub); });
  }

  std::unordered_map<std::string, TextRange> &names_;
};

// The answer is all or nothing: one element that is not a string literal or not a known method
// rejects the whole list, since a partial list would misstate the route. Case is folded first, so
// `["GET", "post"]` gives Get and Post. An empty list gives an empty vector, and such a route
// matches no call.
std::optional<std::vector<EndpointMethod>> methods_from_expr(const py::Expr &value) {
  const py::NodeList<py::Expr> *elts = nullptr;
  if (const auto *l = value.dyn<py::ExprList>()) elts = &l->elts;
  if (const auto *t = value.dyn<py::ExprTuple>()) elts = &t->elts;
  if (const auto *s = value.dyn<py::ExprSet>()) elts = &s->elts;
  if (elts == nullptr) return std::nullopt;
  std::vector<EndpointMethod> out;
  for (const py::Expr &e : *elts) {
    const auto *s = e.dyn<py::ExprStringLiteral>();
    if (s == nullptr) return std::nullopt;
    std::string lower(s->to_str());
    for (char &c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::optional<EndpointMethod> m = EndpointMethod::from_attr(lower);
    if (!m) return std::nullopt;
    out.push_back(*m);
  }
  return out;
}

const py::Expr *keyword_arg_expr(const py::Arguments &args, std::string_view name) {
  const py::Keyword *k = keyword_named(args, name);
  return k != nullptr ? &k->value : nullptr;
}

// Step 4: the route a decorator registers, when it is one.
std::optional<RouteSummary> route_of(const py::Decorator &decorator, TextRange declaration,
                                     const py::StmtFunctionDef &def) {
  const auto *call = decorator.expression.dyn<py::ExprCall>();
  if (call == nullptr) return std::nullopt;
  const auto *callee = call->func.dyn<py::ExprAttribute>();
  if (callee == nullptr || has_unnamed_keyword(call->arguments)) return std::nullopt;
  const py::Expr *path_expr = nullptr;
  const py::Expr *path_kw = keyword_arg_expr(call->arguments, "path");
  // The path is accepted in two shapes: exactly one positional argument without a `path` keyword,
  // or a `path` keyword without positional arguments. `@app.get("/a")` and `@app.get(path="/a")`
  // pass, while two positional arguments leave path_expr null and the decorator is not taken as a
  // route.
  if (call->arguments.args.size() == 1 && path_kw == nullptr) {
    path_expr = &call->arguments.args[0];
  } else if (call->arguments.args.empty() && path_kw != nullptr) {
    path_expr = path_kw;
  }
  const auto *path = path_expr != nullptr ? path_expr->dyn<py::ExprStringLiteral>() : nullptr;
  if (path == nullptr) return std::nullopt;
  std::vector<EndpointMethod> methods;
  const std::string_view attr = callee->attr.view();
  if (std::optional<EndpointMethod> m = EndpointMethod::from_attr(attr)) {
    methods.push_back(*m);
  } else if (attr == "route" || attr == "api_route") {
    if (const py::Expr *value = keyword_arg_expr(call->arguments, "methods")) {
      std::optional<std::vector<EndpointMethod>> listed = methods_from_expr(*value);
      if (!listed) return std::nullopt;
      methods = std::move(*listed);
    } else {
      methods.push_back(EndpointMethod{EndpointMethod::Kind::Get});
    }
  } else {
    return std::nullopt;
  }
  const std::string_view text = path->to_str();
  // Keeping to paths that begin with a slash means split_segments gives each stored route an empty
  // first segment, which lines up with the one of a URL such as "/items".
  if (text.empty() || text.front() != '/') return std::nullopt;
  return RouteSummary{std::string(text), std::move(methods), declaration, def.name.range,
                      docstring_of(def)};
}

bool same_module(const Module &a, const Module &b) {
  return a.path() == b.path() && a.name() == b.name();
}

} // namespace

std::optional<EndpointMethod> EndpointMethod::from_attr(std::string_view attr) {
  // The comparison is case-sensitive because Python attribute names are; methods_from_expr lowers
  // its strings before it calls this.
  for (size_t i = 0; i < std::size(kMethods); ++i) {
    if (kMethods[i].first == attr) return EndpointMethod{static_cast<Kind>(i)};
  }
  return std::nullopt;
}

std::string_view EndpointMethod::display_name() const {
  return kMethods[static_cast<size_t>(kind)].second;
}

std::optional<Declaration> Declaration::from_value(const py::Expr &value) {
  if (const auto *call = value.dyn<py::ExprCall>(); call && is_dotted_name(call->func)) {
    Declaration d;
    d.constructor = &call->func;
    const py::Arguments &args = call->arguments;
    const py::Expr *app = nullptr;
    // With one of these arguments the link from client to application is given up: the constructor
    // is still recorded, but `application` stays null. endpoints_for_application takes that as
    // having no answer, so a URL is not matched against routes it may not reach directly.
    const bool blocked = has_unnamed_keyword(args) || keyword_named(args, "root_path") != nullptr ||
                         keyword_named(args, "base_url") != nullptr;
    if (!blocked) {
      const py::Expr *app_kw = keyword_arg_expr(args, "app");
      if (args.args.size() == 1 && app_kw == nullptr) {
        app = &args.args[0];
      } else if (args.args.empty() && app_kw != nullptr) {
        app = app_kw;
      }
    }
    // For `client = TestClient(app)` the constructor is `TestClient` and the application is `app`.
    // An argument such as `make_app()` is not a dotted name, so it leaves the application null
    // although the declaration itself is still returned.
    if (app != nullptr && is_dotted_name(*app)) d.application = app;
    return d;
  }
  if (is_dotted_name(value)) return Declaration{&value, nullptr};
  return std::nullopt;
}

std::shared_ptr<const ModuleSummary>
ModuleSummary::from_ast(std::shared_ptr<const py::Parsed> ast) {
  auto out = std::make_shared<ModuleSummary>();
  const py::NodeList<py::Stmt> &body = ast->module.body;
  // Step 2: declarations anywhere, global names.
  Collector collector;
  auto collect = [&](const py::Stmt &s) { collector.visit(s); };
  // This pass must finish before the next one starts, because a `global` statement in a function
  // further down affects how an assignment above it is treated.
  for (const py::Stmt &s : body) for_each_stmt(s, collect);
  // Step 3: module-level bindings.
  std::unordered_map<std::string, TextRange> names;
  Writes writes(names);
  // Each statement is handled in a fixed order: read what the value refers to, remove the names
  // the statement binds, then add the new associations. Reading after the removal would lose `app
  // = app`, and removing after the addition would erase the fresh entry. Only direct children of
  // the module body add names; assignments inside an `if` or `try` just remove them.
  for (const py::Stmt &s : body) {
    std::optional<TextRange> declaration;
    const py::Expr *value = nullptr;
    std::vector<const py::Expr *> targets;
    if (const auto *a = s.dyn<py::StmtAssign>()) {
      value = &a->value;
      for (const py::Expr &t : a->targets) targets.push_back(&t);
    } else if (const auto *ann = s.dyn<py::StmtAnnAssign>(); ann && ann->value) {
      value = &ann->value;
      targets.push_back(&ann->target);
    }
    if (value != nullptr) {
      const py::ExprName *first_name = nullptr;
      for (const py::Expr *t : targets) {
        if ((first_name = t->dyn<py::ExprName>()) != nullptr) break;
      }
      if (const auto *n = value->dyn<py::ExprName>();
          n && names.contains(std::string(n->id.view()))) {
        // An alias takes over the declaration of its source and does not start a new one. With
        // `app = FastAPI()` at offset 0 and `api = app` on the next line, `app` maps to 0..3 and
        // the `api` target at 16..19 maps to 0..3 as well. Routes on either name therefore share
        // one receiver.
        declaration = names.at(std::string(n->id.view()));
      } else if (const auto *call = value->dyn<py::ExprCall>();
                 call && is_dotted_name(call->func) && first_name != nullptr) {
        // The range of the first plain name among the targets stands for the object created by the
        // call. In `a = b = FastAPI()` both names get the range of `a`, so they count as the same
        // object.
        declaration = first_name->range;
      }
    }
    writes.stmt(s);
    if (declaration) {
      for (const py::Expr *t : targets) {
        const auto *n = t->dyn<py::ExprName>();
        if (n == nullptr || collector.globals.contains(std::string(n->id.view()))) continue;
        names[std::string(n->id.view())] = *declaration;
        out->target_declarations[n->range] = *declaration;
      }
    }
    if (const auto *def = s.dyn<py::StmtFunctionDef>()) {
      for (const py::Decorator &d : def->decorator_list) {
        const auto *call = d.expression.dyn<py::ExprCall>();
        const auto *attr = call != nullptr ? call->func.dyn<py::ExprAttribute>() : nullptr;
        const auto *base = attr != nullptr ? attr->value.dyn<py::ExprName>() : nullptr;
        if (base == nullptr) continue;
        // The lookup uses the names as they stand at this point in the module. If `app` is
        // assigned twice, decorators between the two assignments go with the first object and
        // those after the second go with the second. A name that was removed leaves the decorator
        // without a receiver, and so without a route.
        auto it = names.find(std::string(base->id.view()));
        if (it != names.end()) out->decorator_receivers[d.expression.range()] = it->second;
      }
    }
  }
  // Step 4: routes, from the decorators recorded above (in practice module-level functions).
  auto routes = [&](const py::Stmt &s) {
    const auto *def = s.dyn<py::StmtFunctionDef>();
    if (def == nullptr) return;
    for (const py::Decorator &d : def->decorator_list) {
      auto it = out->decorator_receivers.find(d.expression.range());
      if (it == out->decorator_receivers.end()) continue;
      if (std::optional<RouteSummary> r = route_of(d, it->second, *def)) {
        out->routes.push_back(std::move(*r));
      }
    }
  };
  // The walk also reaches nested functions, but a decorator counts only if its range was recorded
  // above, so nested ones fall out here. Routes are appended in source order, which is the order
  // callers see them in.
  for (const py::Stmt &s : body) for_each_stmt(s, routes);
  out->declarations = std::move(collector.declarations);
  out->name_declarations = std::move(names);
  // The declarations hold raw pointers into this tree, so the summary has to own it. Whoever keeps
  // a Declaration must keep the summary or the tree alive too.
  out->ast = std::move(ast);
  return out;
}

EndpointModuleCache &EndpointModuleCache::shared() {
  // The cache is allocated once and not destroyed, so code that runs during process shutdown can
  // still use it. The language makes the first initialisation of a local static thread-safe.
  static EndpointModuleCache *cache = new EndpointModuleCache();
  return *cache;
}

// The `ast` argument is used on a miss; on a hit the returned summary may point into a different
// tree of the same text. Compare nodes across the two by range, not by address.
std::shared_ptr<const ModuleSummary>
EndpointModuleCache::get(const Module &module, std::shared_ptr<const py::Parsed> ast) {
  const std::shared_ptr<const std::string> &source = module.lined_buffer().shared_contents();
  {
    auto entries = entries_.lock();
    auto it = entries->find(module.path());
    if (it != entries->end()) {
      std::shared_ptr<const std::string> live = it->second.source.lock();
      // An entry is valid when it was made from the very same text buffer, which is a pointer
      // comparison and not a comparison of contents. Locking the weak pointer first matters: a
      // freed buffer's address could be reused by a new one, and an expired entry must not match
      // it.
      if (live && live == source) return it->second.summary;
    }
  }
  if (!ast) {
    ast = std::make_shared<const py::Parsed>(Ast::parse(module.contents(), py::SourceType::Python));
  }
  std::shared_ptr<const ModuleSummary> summary = ModuleSummary::from_ast(std::move(ast));
  // The lock is not held while parsing, so slow work does not block other lookups. Two threads may
  // then build the same summary, and the later one replaces the earlier.
  auto entries = entries_.lock();
  // Entries whose source text is gone can no longer match, so they are dropped on each insertion.
  // This keeps old summaries and their trees from piling up as files change.
  std::erase_if(*entries, [](const auto &e) { return e.second.source.expired(); });
  (*entries)[module.path()] = CacheEntry{source, summary};
  return summary;
}

std::span<const KnownClass> application_classes() {
  static constexpr KnownClass kClasses[] = {KnownClass::Fastapi_FastAPI,
                                            KnownClass::FastapiApplications_FastAPI,
                                            KnownClass::StarletteApplications_Starlette};
  return kClasses;
}

std::span<const KnownClass> test_client_classes() {
  static constexpr KnownClass kClasses[] = {KnownClass::StarletteTestclient_TestClient,
                                            KnownClass::FastapiTestclient_TestClient};
  return kClasses;
}

// ---- Associations

namespace association {

// True when the name leads back through one chain of bindings to a single definition or import. In
// `if x: app = A()` followed by `else: app = B()`, a later use of `app` reads a merged binding,
// and the answer is false.
bool unambiguous_reference(Transaction &t, const Handle &handle, const py::Expr &expr) {
  using binding::BindingKind;
  using binding::Key;
  using binding::KeyKind;
  if (const auto *name = expr.dyn<py::ExprName>()) {
    std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
    if (!answers) return false;
    const binding::Bindings &b = *answers->bindings;
    std::optional<Idx<Key>> idx =
        b.key_to_idx_hashed_opt<Key>(Hashed<const Key &>(Key::bound_name(name->range)));
    if (!idx) return false;
    // The limit of steps ends the walk if bindings refer to each other in a circle; running out
    // counts as not proven.
    for (int step = 0; step < 100; ++step) {
      const binding::Binding &binding = b.get(*idx);
      // The test for merged bindings comes before the test on the key, so a definition whose
      // binding is itself a merge is still refused.
      if (binding.kind() == BindingKind::Phi || binding.kind() == BindingKind::LoopPhi) {
        return false;
      }
      const Key &key = b.idx_to_key(*idx);
      if (key.kind() == KeyKind::Import || key.kind() == KeyKind::Definition) return true;
      switch (binding.kind()) {
      case BindingKind::Forward:
      case BindingKind::PromoteForward:
      case BindingKind::ForwardToFirstUse:
      case BindingKind::Narrow:
        idx = binding.key_idx();
        continue;
      case BindingKind::Module: {
        // `import pkg as p; import pkg.sub` rebinds `p` to extend the earlier module binding.
        const binding::OptIdx<Key> previous =
            binding.payload<binding::ModuleBindingData>().previous;
        if (key.kind() != KeyKind::ModuleAlias || !previous) return false;
        idx = *previous;
        continue;
      }
      default:
        return false;
      }
    }
    return false;
  }
  if (const auto *attr = expr.dyn<py::ExprAttribute>()) {
    // `main.app` is accepted when `main` has a module type and is itself unambiguous. An attribute
    // of an instance, such as `self.client`, is refused, since which assignment set it cannot be
    // told from the bindings followed here.
    std::optional<Type> base = get_type_trace(t, handle, attr->value.range());
    if (!base || !base->is(TypeKind::Module)) return false;
    return unambiguous_reference(t, handle, attr->value);
  }
  return false;
}

std::optional<ReferenceDefinition> reference_definition(Transaction &t, const Handle &handle,
                                                        const py::Expr &expr) {
  if (!unambiguous_reference(t, handle, expr)) return std::nullopt;
  uint32_t position = 0;
  if (const auto *n = expr.dyn<py::ExprName>()) {
    position = n->range.start;
  } else if (const auto *a = expr.dyn<py::ExprAttribute>()) {
    // For `main.app` the question is asked at `app`; asking at the start of the expression would
    // find the definition of `main` instead.
    position = a->attr.range.start;
  } else {
    return std::nullopt;
  }
  std::vector<TextRangeWithModule> locations =
      goto_definition(t, handle, position, FindPreference::goto_definition());
  if (locations.size() != 1) return std::nullopt;
  const TextRangeWithModule &location = locations[0];
  std::optional<Handle> found;
  if (location.module.path() == handle.path() && location.module.name() == handle.module()) {
    found = handle;
  } else {
    FindingOrError<Handle> imported = t.import_handle(handle, location.module.name());
    if (const Handle *h = imported.finding()) found = *h;
    // Importing the module by name from the asking file must lead to the same path that
    // go-to-definition reported. If they differ, two modules share the name and the association is
    // abandoned.
    if (!found || !(found->path() == location.module.path())) return std::nullopt;
  }
  if (found->path().kind() == ModulePathKind::FileSystem) {
    std::optional<ArcConfigFile> config = t.get_config(*found);
    if (!config) return std::nullopt;
    // The configuration may map the file to another handle than the one found through the import.
    // That handle is preferred when its module is loaded; otherwise the found one is kept.
    const Handle made = (*config)->handle_from_module_path(found->path());
    if (loaded_module(t, made)) found = made;
  }
  std::optional<Module> loaded = loaded_module(t, *found);
  if (!loaded) return std::nullopt;
  std::shared_ptr<const ModuleSummary> summary = EndpointModuleCache::shared().get(*loaded);
  // A range has meaning only for the text it was computed from, so it is looked up directly when
  // the loaded module holds the same buffer. Otherwise the code below reads the name from the
  // reported text and looks that name up in the loaded module.
  if (same_module(*loaded, location.module) &&
      loaded->lined_buffer().shared_contents() ==
          location.module.lined_buffer().shared_contents()) {
    auto target = summary->target_declarations.find(location.range);
    if (target != summary->target_declarations.end()) {
      const std::string name(location.module.code_at(location.range));
      auto now = summary->name_declarations.find(name);
      // The target found must still be what the name means at the end of the module. If `app =
      // FastAPI()` occurs twice and the definition found is the first, the final entry holds the
      // second range, the two differ, and no answer is given.
      if (now == summary->name_declarations.end() || now->second != target->second) {
        return std::nullopt;
      }
      return ReferenceDefinition{*found, *loaded, location.range};
    }
    // A local variable of the asking code.
    if (found->path() == handle.path() && expr.is<py::ExprName>()) {
      return ReferenceDefinition{*found, *loaded, location.range};
    }
    return std::nullopt;
  }
  const std::string name(location.module.code_at(location.range));
  auto declared = summary->name_declarations.find(name);
  if (declared == summary->name_declarations.end()) return std::nullopt;
  return ReferenceDefinition{*found, *loaded, declared->second};
}

} // namespace association

// ---- Provenance

namespace provenance {

bool is_instance_of(Transaction &t, const Handle &handle, TextRange range,
                    std::span<const KnownClass> classes) {
  if (!module_answers(t, handle)) return false;
  std::optional<Type> ty = get_type_trace(t, handle, range);
  if (!ty) return false;
  const ClassType *instance = nullptr;
  if (ty->is(TypeKind::ClassType)) instance = &ty->get<TypeKind::ClassType>();
  // `self` inside a method has its own type kind, so it is tested beside ordinary instances. A
  // class object, as opposed to an instance of it, matches neither and gives false.
  if (ty->is(TypeKind::SelfType)) instance = &ty->get<TypeKind::SelfType>();
  if (instance == nullptr) return false;
  auto listed = [&](const Class &c) {
    std::optional<KnownClass> k = c.known_class();
    return k && std::find(classes.begin(), classes.end(), *k) != classes.end();
  };
  // The class itself is tested first, which avoids the ancestry query for direct instances. The
  // ancestors are then consulted for subclasses, but not when the ancestry is incomplete.
  if (listed(instance->cls())) return true;
  const Class cls = instance->cls();
  std::optional<ClassAncestry> ancestry =
      AdHocQueries(t, handle).ancestry("endpoint_receiver_provenance", cls);
  if (!ancestry || !ancestry->complete) return false;
  for (const ClassType &a : ancestry->ancestors) {
    if (listed(a.cls())) return true;
  }
  return false;
}

} // namespace provenance

// ---- Call context and application endpoints

TextRange EndpointCallContext::content() const {
  const py::StringLiteral &part = url->value[0];
  // The range leaves out the quotes and any prefix. For `"/items"` at 10..18 the opener and closer
  // are one character each, giving 11..17. std::max keeps the end from falling before the start.
  // Only the first part is used, so the caller rules out concatenated literals before asking.
  const uint32_t start = part.range.start + part.flags.opener_len();
  const uint32_t end = std::max(start, part.range.end - part.flags.closer_len());
  return TextRange{start, end};
}

std::optional<EndpointCallContext> endpoint_call_context(Transaction &t, const Handle &handle,
                                                         const std::vector<py::NodeRef> &nodes,
                                                         uint32_t offset) {
  for (const py::NodeRef &node : nodes) {
    const auto *call = node.dyn<py::ExprCall>();
    if (call == nullptr) continue;
    const auto *callee = call->func.dyn<py::ExprAttribute>();
    if (callee == nullptr) continue;
    std::optional<EndpointMethod> method = EndpointMethod::from_attr(callee->attr.view());
    if (!method) continue;
    const py::ExprStringLiteral *url = nullptr;
    if (!call->arguments.args.empty()) url = call->arguments.args[0].dyn<py::ExprStringLiteral>();
    if (url == nullptr) {
      if (const py::Expr *kw = keyword_arg_expr(call->arguments, "url")) {
        url = kw->dyn<py::ExprStringLiteral>();
      }
    }
    if (url == nullptr || url->is_implicit_concatenated()) continue;
    EndpointCallContext context{&callee->value, url, *method};
    const TextRange content = context.content();
    // Both ends are included, so a cursor right after the opening quote or right before the
    // closing one counts, and an empty literal can be completed. A miss moves on to the next
    // covering node, since another enclosing call may be the one meant.
    if (offset < content.start || offset > content.end) continue;
    // This is the one test that needs the checker, so it comes after the syntactic ones. It also
    // separates a client call from `get("...")` on a dictionary or any other object.
    if (!provenance::is_instance_of(t, handle, callee->value.range(), test_client_classes())) {
      continue;
    }
    return context;
  }
  return std::nullopt;
}

std::vector<EndpointDefinition> endpoints_for_application(Transaction &t, const Handle &handle,
                                                          const py::Expr &receiver) {
  std::vector<EndpointDefinition> none;
  Handle current = handle;
  // Held outside the loop because the declaration's pointers lead into this summary's tree and are
  // still read after the loop ends.
  std::shared_ptr<const ModuleSummary> summary;
  // The declaration the receiver reaches; aliases are followed at most 16 times.
  std::optional<Declaration> declaration;
  const py::Expr *expr = &receiver;
  for (int pass = 0;; ++pass) {
    if (pass >= 16) return none;
    // A receiver written as a call, as in `TestClient(app).get("/")`, has no name to resolve, so
    // its declaration is read straight from the expression.
    if (expr->is<py::ExprCall>()) {
      declaration = Declaration::from_value(*expr);
      if (!declaration) return none;
    } else {
      std::optional<association::ReferenceDefinition> def =
          association::reference_definition(t, current, *expr);
      if (!def) return none;
      summary = EndpointModuleCache::shared().get(def->module, t.get_ast(def->handle));
      auto it = summary->declarations.find(def->range);
      if (it == summary->declarations.end()) return none;
      declaration = it->second;
      // The next expression was written in the module just reached, so names in it must be
      // resolved there and not in the module that asked.
      current = def->handle;
    }
    // A constructor marks the creation of the object and ends the walk. Otherwise `application`
    // holds the expression the name was copied from: for `c = client`, the first pass reaches `c`
    // and the second looks up `client`.
    if (declaration->constructor != nullptr) break;
    expr = declaration->application;
  }
  if (declaration->application == nullptr) return none;
  std::optional<Type> constructor = get_type_trace(t, current, declaration->constructor->range());
  if (!constructor || !constructor->is(TypeKind::ClassDef)) return none;
  {
    std::optional<KnownClass> k = constructor->get<TypeKind::ClassDef>().known_class;
    std::span<const KnownClass> clients = test_client_classes();
    // The constructor must be one of the listed classes itself. A subclass passes is_instance_of
    // but stops here, as its constructor may give its argument another meaning, and so does a
    // function that returns a client.
    if (!k || std::find(clients.begin(), clients.end(), *k) == clients.end()) return none;
  }
  const py::Expr &application = *declaration->application;
  if (!provenance::is_instance_of(t, current, application.range(), application_classes())) {
    return none;
  }
  std::optional<association::ReferenceDefinition> app =
      association::reference_definition(t, current, application);
  if (!app) return none;
  std::shared_ptr<const ModuleSummary> defining =
      EndpointModuleCache::shared().get(app->module, t.get_ast(app->handle));
  // `app->range` may be the target of an alias, so it is translated to the range of the object's
  // original declaration. Routes are stored under that range, which lets a client built from `api`
  // find routes registered on `app`.
  auto declared = defining->target_declarations.find(app->range);
  if (declared == defining->target_declarations.end()) return none;
  const ModulePath &path = app->module.path();
  if (path.is_interface() ||
      (path.kind() != ModulePathKind::FileSystem && path.kind() != ModulePathKind::Memory)) {
    return none;
  }
  std::shared_ptr<const ModuleSummary> routes = EndpointModuleCache::shared().get(app->module);
  std::vector<EndpointDefinition> out;
  for (const RouteSummary &r : routes->routes) {
    // A module can create several applications; comparing declarations keeps out routes that
    // belong to the others.
    if (r.receiver_declaration != declared->second) continue;
    out.push_back(
        EndpointDefinition{r.path, r.methods, app->module, r.name_range, r.docstring_range});
  }
  return out;
}

// The query and one trailing slash are dropped first, so "/items/7?q=1" gives "", "items", "7",
// and "/items/" gives the same as "/items". The root "/" gives one empty segment, so the result
// has at least one element. The pieces are views into the argument and must not outlive it.
std::vector<std::string_view> split_segments(std::string_view url) {
  url = url.substr(0, url.find('?'));
  if (url.ends_with('/')) url.remove_suffix(1);
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t slash = url.find('/', start);
    out.push_back(
        url.substr(start, slash == std::string_view::npos ? url.size() - start : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

namespace {

// `{id}` matches any non-empty segment, so "7" passes and "" does not. Other uses of braces, such
// as `{p:path}`, `{}` or `v{n}`, match nothing, because they cannot be decided by comparing one
// segment.
bool segment_matches(std::string_view route, std::string_view url) {
  const bool parameter =
      route.size() >= 3 && route.front() == '{' && route.back() == '}' &&
      route.substr(1, route.size() - 2).find_first_of(":{}") == std::string_view::npos;
  if (parameter) return !url.empty();
  if (route.find_first_of("{}") != std::string_view::npos) return false;
  return route == url;
}

bool route_matches(std::string_view route, std::string_view url) {
  const std::vector<std::string_view> r = split_segments(route);
  const std::vector<std::string_view> u = split_segments(url);
  // The counts must agree since each parameter stands for exactly one segment: "/items/{id}" and
  // "/items/7" both split into three pieces and match, while "/items/7/x" has four.
  if (r.size() != u.size()) return false;
  for (size_t i = 0; i < r.size(); ++i) {
    if (!segment_matches(r[i], u[i])) return false;
  }
  return true;
}

bool has_method(const std::vector<EndpointMethod> &methods, EndpointMethod m) {
  return std::find(methods.begin(), methods.end(), m) != methods.end();
}

} // namespace

// Each endpoint that fits is returned, without ranking fixed text above parameters. For
// "/items/me", handlers for "/items/me" and "/items/{id}" both appear, in source order.
DefinitionList find_definition_for_endpoint_literal(Transaction &t, const Handle &handle,
                                                    const EndpointCallContext &context,
                                                    std::string_view url) {
  DefinitionList out;
  for (const EndpointDefinition &e : endpoints_for_application(t, handle, *context.receiver)) {
    if (!has_method(e.methods, context.method) || !route_matches(e.path, url)) continue;
    out.push_back(FindDefinitionItemWithDocstring{
        DefinitionMetadata::variable_or_attribute(SymbolKind::Function), e.name_range, e.module,
        e.docstring_range, std::nullopt});
  }
  return out;
}

std::vector<EndpointCompletion> endpoint_completions(Transaction &t, const Handle &handle,
                                                     uint32_t offset) {
  std::vector<EndpointCompletion> out;
  // The context holds pointers into this tree, so `ast` must stay in scope until the endpoints
  // have been looked up.
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  std::optional<Module> module = loaded_module(t, handle);
  if (!ast || !module) return out;
  std::optional<EndpointCallContext> context =
      endpoint_call_context(t, handle, covering_nodes(ast->module, offset), offset);
  if (!context) return out;
  const TextRange content = context->content();
  // The prefix runs from the opening quote to the cursor, and text after the cursor is ignored.
  // endpoint_call_context has already checked that the offset lies within the content, so the
  // range is not reversed.
  const std::string_view typed = module->code_at(TextRange{content.start, offset});
  std::set<std::string> paths;
  for (const EndpointDefinition &e : endpoints_for_application(t, handle, *context->receiver)) {
    // Completion compares plain text and does not match segments: typing "/items/" offers
    // "/items/{id}" as written in the decorator, but typing "/items/7" no longer does.
    if (has_method(e.methods, context->method) && std::string_view(e.path).starts_with(typed)) {
      // The set lists a path once even if several handlers register it, and gives the completions
      // a stable alphabetical order.
      paths.insert(e.path);
    }
  }
  const std::string detail = fmt::format("{} endpoint", context->method.display_name());
  for (const std::string &p : paths) out.push_back(EndpointCompletion{p, detail});
  return out;
}

} // namespace torvane::ide
