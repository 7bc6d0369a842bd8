// The first pass stores each binding's qualified name under the start offset of its
// identifier (`declared_name_at`) and each import binding's target (`import_targets`); the
// second pass finds them again by offset, so both passes must agree on which identifiers
// bind. Every cross-reference goes through `add_xref`, which appends it to the three
// collections (by name, by target, by location) in the order of the walk.

#include "lib/report/fennick/convert.h"

#include "lib/report/lookup/definitions.h"
#include "lib/report/lookup/text.h"
#include "python_model/docstring.h"
#include "python_parser/visitor.h"
#include "types/all.h"
#include "util/check.h"

#include <blake3.h>
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace torvane::fennick {

namespace {

using python::Name;

// Ends the scope of a function's body. `qualified_use_name` tests scopes for this ending and uses
// its length to cut a nested scope back to the enclosing function's body, keeping the ending but
// not the dot after it.
constexpr std::string_view kLocals = ".<locals>";

// A qualified name with the file that declares it. `file` is empty when no file reference can be
// given, as for `None` and `True` or a module that was not found; the name alone then still makes
// a cross-reference.
struct DefinitionLocation {
  std::string name;
  std::optional<src::File> file;
};
using Locations = std::vector<DefinitionLocation>;

// What a name bound by an import leads to. `primary` is the definition the lookup reached.
// `secondary` is the name as the import spells it and stays null when both are the same. For `from
// pkg import f` with `f` defined in `pkg.impl`, primary is `pkg.impl.f` and secondary is `pkg.f`.
struct ImportTarget {
  std::shared_ptr<const std::string> primary;
  std::shared_ptr<const std::string> secondary;
  std::optional<src::File> primary_file;
  std::optional<src::File> secondary_file;
};

// The surroundings of a statement: what contains it, the outermost function or class around it (or
// the module), and the names its scope declares `global` or `nonlocal`. A copy is stored with each
// queued statement, so the parts are shared and immutable; a nested scope swaps in new pointers
// and never changes what a parent points to.
struct NodeContext {
  std::shared_ptr<const python::DeclarationContainer> container;
  std::shared_ptr<const python::Declaration> top_level_declaration;
  std::shared_ptr<const std::vector<std::string>> globals;
  std::shared_ptr<const std::vector<std::string>> nonlocals;

  // A null list counts as an empty one.
  bool in(const std::shared_ptr<const std::vector<std::string>> &set, std::string_view n) const {
    return set && std::find(set->begin(), set->end(), n) != set->end();
  }
};

// A declaration on its way from the walk to `declaration_facts`. `definition` and
// `definition_span` must be set together; an import has neither, since it declares a local name
// without defining anything.
struct DeclarationInfo {
  python::Declaration declaration;
  std::optional<python::Definition> definition;
  python::Declaration top_level_declaration;
  src::ByteSpan declaration_span;
  std::optional<src::ByteSpan> definition_span;
  std::optional<py::TextRange> docstring_range;
};

// One local name made by an import. `name` is the imported thing as the statement spells it,
// qualified by its module, `definition` is where it leads, and `asname` is the name bound here,
// which equals the written name when there is no `as`. `name_range` covers the imported name, not
// the alias.
struct ImportBinding {
  DefinitionLocation definition;
  std::string name;
  py::TextRange name_range;
  std::string asname;
  std::optional<src::File> from_file;
};

// Hashing and comparison that look texts up by view, without making a string of the key.
struct TextHash {
  using is_transparent = void;
  // The standard guarantees that a view hashes like a string with the same characters. Lookup by
  // view relies on that, and it also needs the transparent `std::equal_to<>` in the containers
  // below.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
template <class V> using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// The facts of one predicate as JSON text, separated by commas: each fact is written as it is
// found, so no record outlives its own fact.
struct FactList {
  std::string text;
  // Where the facts begin: text before them belongs to a fact that holds them all.
  size_t start = 0;
  // The separator is written before a fact, not after it, so the list needs no trimming at the
  // end. The caller must append exactly one fact to the returned text after each call. With
  // `start` at 0 and an empty text no comma is added; with an opening of 30 bytes and `start` at
  // 30, the first fact again gets none and the second does.
  std::string &next() {
    if (text.size() > start) text += ',';
    return text;
  }
  template <class T> void add(const T &record) { record.write(next()); }
};

// A target of cross-references: its name as a fact (escaped once for all of them) and where
// they are.
struct XRefTarget {
  std::string name_json;
  std::vector<src::ByteSpan> spans;
};

// The output of one module while it is being collected. Most lists are JSON text that grows in the
// order of the walk and is moved into the entries at the end.
struct Facts {
  src::File file;
  // The reference to the module's file, which most facts hold.
  std::string file_json;
  python::Module module;
  FactList modules;
  FactList declaration_locations;
  FactList definition_locations;
  FactList import_star_locations;
  FactList file_calls;
  FactList callee_to_callers;
  FactList containing_top_level_declarations;
  // The elements of the one `python::XRefsViaNameByFile` fact.
  FactList xrefs_via_name;
  // In order of first use, so the output does not depend on hashing.
  std::vector<XRefTarget> xrefs_by_target;
  // Maps a name to its position in `xrefs_by_target`. Positions stay right when that vector grows,
  // where pointers or references to its elements would not.
  TextMap<size_t> xrefs_by_target_index;
  // The elements of the one `python_xrefs::XRefsByFile` fact.
  FactList xrefs;
  FactList declaration_docstrings;
  FactList name_to_snames;
};

// Turns start and end into start and length: 10 to 14 becomes start 10, length 4. The offsets are
// unsigned, so without the check a reversed range would wrap to a huge length.
src::ByteSpan span_of(py::TextRange r) {
  TORVANE_CHECK(r.start <= r.end, "a span ends before it starts");
  return src::ByteSpan{r.start, r.end - r.start};
}

// A statement that is nothing but a plain string literal. It serves for the first statement of a
// body and for the statement after an assignment; null, meaning that no statement follows, gives
// false.
bool is_docstring_stmt(const py::Stmt *s) {
  if (!s) return false;
  const auto *e = s->dyn<py::StmtExpr>();
  return e && e->value.is<py::ExprStringLiteral>();
}

// The names a target binds, in order.
void bound_names(const py::Expr &e, std::vector<const py::ExprName *> &out) {
  // `a, (b, *c) = v` gives a, b, c. Attribute and subscript targets such as `self.x` or `d[k]`
  // fall through every branch, because they bind no name.
  if (!e) return;
  if (const auto *n = e.dyn<py::ExprName>()) {
    out.push_back(n);
  } else if (const auto *s = e.dyn<py::ExprStarred>()) {
    bound_names(s->value, out);
  } else if (const auto *l = e.dyn<py::ExprList>()) {
    for (const py::Expr &x : l->elts) bound_names(x, out);
  } else if (const auto *t = e.dyn<py::ExprTuple>()) {
    for (const py::Expr &x : t->elts) bound_names(x, out);
  }
}

// Calls f on each expression a statement holds itself (never those of nested statements),
// in the order the passes walk them.
template <class F> void own_exprs(const py::Stmt &s, F &&f) {
  // The node type differs per kind of type parameter and not every kind has a bound, so `requires`
  // drops that part at compile time for the kinds without one.
  auto type_params = [&](const py::Box<py::TypeParams> &tp) {
    if (!tp) return;
    for (const py::TypeParam &p : tp->type_params) {
      py::dispatch_type_param(p, [&](const auto &node) {
        if constexpr (requires { node.bound; }) {
          if (node.bound) f(node.bound);
        }
        if (node.default_value) f(node.default_value);
      });
    }
  };
  // Optional parts such as a missing annotation or return value are empty expressions and are
  // skipped here, so that the cases below need not test for them.
  auto call = [&](const py::Expr &e) {
    if (e) f(e);
  };
  switch (s.kind()) {
  case py::StmtKind::FunctionDef: {
    const auto &d = s.as<py::StmtFunctionDef>();
    for (const py::Decorator &x : d.decorator_list) call(x.expression);
    type_params(d.type_params);
    if (d.parameters) {
      // The tree keeps parameters in groups by kind. They are gathered with their start offsets
      // and sorted, which restores the order of the source. The stored pointers lead into the
      // tree, not to copies. The starred parameters cannot have a default, hence the null.
      std::vector<std::pair<uint32_t, std::pair<const py::Expr *, const py::Expr *>>> ps;
      auto add = [&](const py::Parameter &p, const py::Expr *def) {
        ps.push_back({p.range.start, {&p.annotation, def}});
      };
      for (const auto &p : d.parameters->posonlyargs) add(p.parameter, &p.default_value);
      for (const auto &p : d.parameters->args) add(p.parameter, &p.default_value);
      if (d.parameters->vararg) add(*d.parameters->vararg, nullptr);
      for (const auto &p : d.parameters->kwonlyargs) add(p.parameter, &p.default_value);
      if (d.parameters->kwarg) add(*d.parameters->kwarg, nullptr);
      std::stable_sort(ps.begin(), ps.end(),
                       [](const auto &a, const auto &b) { return a.first < b.first; });
      for (const auto &[start, pair] : ps) {
        call(*pair.first);
        if (pair.second) call(*pair.second);
      }
    }
    call(d.returns);
    return;
  }
  case py::StmtKind::ClassDef: {
    const auto &c = s.as<py::StmtClassDef>();
    for (const py::Decorator &x : c.decorator_list) call(x.expression);
    type_params(c.type_params);
    if (c.arguments) {
      // Positional and keyword arguments may be mixed in the source. This gives them in source
      // order as plain node references; a positional one is matched back to its expression by the
      // address of its node, since `f` takes a `py::Expr`.
      for (const py::NodeRef &arg : py::arguments_source_order(*c.arguments)) {
        if (const auto *k = arg.dyn<py::Keyword>()) {
          call(k->value);
          continue;
        }
        for (const py::Expr &x : c.arguments->args) {
          if (x.raw() == arg.raw()) call(x);
        }
      }
    }
    return;
  }
  case py::StmtKind::Return:
    call(s.as<py::StmtReturn>().value);
    return;
  case py::StmtKind::Delete:
    for (const py::Expr &t : s.as<py::StmtDelete>().targets) call(t);
    return;
  case py::StmtKind::TypeAlias: {
    const auto &t = s.as<py::StmtTypeAlias>();
    call(t.name);
    type_params(t.type_params);
    call(t.value);
    return;
  }
  case py::StmtKind::Assign: {
    const auto &a = s.as<py::StmtAssign>();
    for (const py::Expr &t : a.targets) call(t);
    call(a.value);
    return;
  }
  case py::StmtKind::AugAssign:
    call(s.as<py::StmtAugAssign>().target);
    call(s.as<py::StmtAugAssign>().value);
    return;
  case py::StmtKind::AnnAssign:
    call(s.as<py::StmtAnnAssign>().target);
    call(s.as<py::StmtAnnAssign>().annotation);
    call(s.as<py::StmtAnnAssign>().value);
    return;
  // Just the header is read here, for this and the other compound statements. Their bodies reach
  // the passes through `nested_statements`, so walking them here would handle their expressions
  // twice.
  case py::StmtKind::For:
    call(s.as<py::StmtFor>().target);
    call(s.as<py::StmtFor>().iter);
    return;
  case py::StmtKind::While:
    call(s.as<py::StmtWhile>().test);
    return;
  case py::StmtKind::If:
    call(s.as<py::StmtIf>().test);
    // The conditions of later branches belong to the `if` statement itself. A branch without a
    // condition has an empty test, which `call` skips.
    for (const py::ElifElseClause &c : s.as<py::StmtIf>().elif_else_clauses) call(c.test);
    return;
  case py::StmtKind::With:
    for (const py::WithItem &item : s.as<py::StmtWith>().items) {
      call(item.context_expr);
      call(item.optional_vars);
    }
    return;
  case py::StmtKind::Match: {
    const auto &m = s.as<py::StmtMatch>();
    call(m.subject);
    for (const py::MatchCase &c : m.cases) {
      py::recurse_pattern_exprs(c.pattern, [&](const py::Expr &e) { call(e); });
      call(c.guard);
    }
    return;
  }
  case py::StmtKind::Raise:
    call(s.as<py::StmtRaise>().exc);
    call(s.as<py::StmtRaise>().cause);
    return;
  case py::StmtKind::Try:
    for (const py::ExceptHandler &h : s.as<py::StmtTry>().handlers) call(h.type);
    return;
  case py::StmtKind::Assert:
    call(s.as<py::StmtAssert>().test);
    call(s.as<py::StmtAssert>().msg);
    return;
  case py::StmtKind::Expr:
    call(s.as<py::StmtExpr>().value);
    return;
  // These hold no expressions. They are listed instead of being covered by a `default`, so the
  // compiler can point out a statement kind that has no case.
  case py::StmtKind::Import:
  case py::StmtKind::ImportFrom:
  case py::StmtKind::Global:
  case py::StmtKind::Nonlocal:
  case py::StmtKind::Pass:
  case py::StmtKind::Break:
  case py::StmtKind::Continue:
  case py::StmtKind::IpyEscapeCommand:
    return;
  }
}

// The walrus expressions and comprehension clauses of a statement's own expressions.
struct ExprBindings {
  std::vector<const py::ExprNamed *> named;
  std::vector<const py::Comprehension *> comprehensions;

  // Collects in the order of the walk, an outer walrus before one inside its value. Walruses and
  // comprehension clauses go to separate lists because the passes give them different scopes.
  void walk(const py::Expr &e) {
    if (!e) return;
    if (const auto *n = e.dyn<py::ExprNamed>()) {
      named.push_back(n);
      walk(n->target);
      walk(n->value);
      return;
    }
    // The element is walked before the clauses, so a comprehension inside it is listed first: `[[y
    // for y in x] for x in xs]` gives the clause of `y`, then the clause of `x`. The last branch
    // takes a generator for granted, which holds as long as `comprehension_clauses` returns a list
    // just for the four kinds handled here.
    if (const py::NodeList<py::Comprehension> *clauses = py::comprehension_clauses(e)) {
      if (const auto *d = e.dyn<py::ExprDictComp>()) {
        walk(d->key);
        walk(d->value);
      } else if (const auto *l = e.dyn<py::ExprListComp>()) {
        walk(l->elt);
      } else if (const auto *s = e.dyn<py::ExprSetComp>()) {
        walk(s->elt);
      } else {
        walk(e.as<py::ExprGenerator>().elt);
      }
      for (const py::Comprehension &c : *clauses) {
        comprehensions.push_back(&c);
        walk(c.target);
        walk(c.iter);
        for (const py::Expr &x : c.ifs) walk(x);
      }
      return;
    }
    py::recurse(e, [&](const py::Expr &child) { walk(child); });
  }
};

// One statement waiting for the second pass, with the context the first pass found for it. `next`
// is the statement after it in the list it was queued from, null for the last; the second pass
// looks there for a variable's docstring.
struct QueueEntry {
  const py::Stmt *stmt;
  const py::Stmt *next;
  NodeContext context;
  // The statement's walrus targets and comprehensions, found once for both passes.
  ExprBindings bindings;
};

ExprBindings expr_bindings(const py::Stmt &s) {
  ExprBindings out;
  own_exprs(s, [&](const py::Expr &e) { out.walk(e); });
  return out;
}

// The statements nested in a statement, in the order the queue lists them.
std::vector<const py::Stmt *> nested_statements(const py::Stmt &s) {
  // The order in which bodies are added decides the order of the queue and so the order of the
  // output facts. For `try` it is the body, the handlers, the `else` part and the `finally` part,
  // as in the source.
  std::vector<const py::Stmt *> out;
  auto add = [&](const py::NodeList<py::Stmt> &body) {
    for (const py::Stmt &x : body) out.push_back(&x);
  };
  switch (s.kind()) {
  case py::StmtKind::FunctionDef:
    add(s.as<py::StmtFunctionDef>().body);
    break;
  case py::StmtKind::ClassDef:
    add(s.as<py::StmtClassDef>().body);
    break;
  case py::StmtKind::For:
    add(s.as<py::StmtFor>().body);
    add(s.as<py::StmtFor>().orelse);
    break;
  case py::StmtKind::While:
    add(s.as<py::StmtWhile>().body);
    add(s.as<py::StmtWhile>().orelse);
    break;
  case py::StmtKind::If:
    add(s.as<py::StmtIf>().body);
    for (const py::ElifElseClause &c : s.as<py::StmtIf>().elif_else_clauses) add(c.body);
    break;
  case py::StmtKind::With:
    add(s.as<py::StmtWith>().body);
    break;
  case py::StmtKind::Match:
    for (const py::MatchCase &c : s.as<py::StmtMatch>().cases) add(c.body);
    break;
  case py::StmtKind::Try: {
    const auto &t = s.as<py::StmtTry>();
    add(t.body);
    for (const py::ExceptHandler &h : t.handlers) add(h.body);
    add(t.orelse);
    add(t.finalbody);
    break;
  }
  default:
    break;
  }
  return out;
}

class FennickState {
public:
  // `naming` and `files` are kept by pointer and must outlive the state. `module_` keeps its own
  // name, which is used to tell whether a definition lies in this module, while `emitted_` is the
  // name that the facts carry; the two may differ, so they must not be swapped.
  FennickState(Transaction &transaction, const Handle &handle, const FennickNaming &naming,
               Module module, ModuleName emitted, src::File file, FileFacts &files)
      : handle_(handle), naming_(&naming), module_(std::move(module)), emitted_(emitted),
        emitted_text_(module_text(emitted)),
        // The facts index the code itself: an import leads to a module's source, not its stub.
        lookup_(transaction, handle, nullptr, report::DefinitionLookup::Imports::PreferSources),
        files_(&files) {
    facts_.file = std::move(file);
    facts_.file_json = rendered::fact_text(facts_.file.key);
    facts_.module = python::Module{Name{emitted_text_}};
    current_scope_ = emitted_text_;
  }

  Facts &facts() { return facts_; }
  const Module &module() const { return module_; }
  ModuleName emitted() const { return emitted_; }

  // Adds the name's `python::NameToSName` fact the first time it is met.
  void record_name(std::string_view name);
  // `record_name`, giving the name to keep.
  std::shared_ptr<const std::string> shared_name(std::string_view name);
  void declaration_facts(const DeclarationInfo &info);
  void declare_statements(const py::NodeList<py::Stmt> &list, const NodeContext &context,
                          std::vector<QueueEntry> &queue);
  void declare_statements(const std::vector<const py::Stmt *> &list, const NodeContext &context,
                          std::vector<QueueEntry> &queue);
  // `bindings` gets the statement's `expr_bindings`, which its `process_statement` reads.
  NodeContext declare_statement(const py::Stmt &s, const NodeContext &context,
                                ExprBindings &bindings);
  void process_statement(const py::Stmt &s, const py::Stmt *next, const NodeContext &context,
                         const ExprBindings &bindings);

private:
  std::string_view text(py::TextRange r) const { return module_.code_at(r); }
  // The scope in which a name bound inside `c` is declared. `mode` selects the container's own
  // scope, the enclosing one or the module's.
  std::string scope_in(const python::DeclarationContainer &c, ScopeMode mode) const {
    return compute_scope(c.name(), c.is_function(), mode, emitted_text_);
  }
  void declare(std::string_view identifier, uint32_t start, const std::string &scope);
  std::shared_ptr<const std::string> declared_name(uint32_t start) const;
  void declare_targets(const py::Expr &target, const NodeContext &context);
  NodeContext child_context(const py::Stmt &s, const NodeContext &context);

  // Imports.
  std::vector<ImportBinding> import_bindings(const py::Alias &alias);
  std::optional<ImportBinding> import_from_binding(const py::Alias &alias,
                                                   const DefinitionLocation &from);
  void record_import(const ImportBinding &b);
  DeclarationInfo import_fact(const std::string &scope, const ImportBinding &b,
                              const python::Declaration &top);
  void process_import(const py::StmtImport &s, const NodeContext &context,
                      std::vector<DeclarationInfo> &infos);
  void process_import_from(const py::StmtImportFrom &s, const NodeContext &context,
                           std::vector<DeclarationInfo> &infos);
  std::optional<ModuleName> relative_base(uint32_t level) const;

  // Lookups.
  std::optional<src::File> definition_file_fact(const Module &m) const;
  std::string qualified_use_name(std::string_view text) const;
  Locations get_additional_definitions(py::TextRange range, bool first_only) const;
  Locations
  get_definition_location(py::TextRange range, const Module &m,
                          const std::optional<std::pair<std::string, py::TextRange>> &owner,
                          const Locations &candidates);
  Locations resolve_name_use(py::TextRange range, bool first_only,
                             const report::DefinitionItem *item);
  Locations find_definition_for_expr_name(const py::ExprName &e, bool first_only);
  Locations find_definition_for_typed_attribute(py::TextRange base, std::string_view attr);
  Locations find_definition_for_expr_attribute(const py::ExprAttribute &e);
  // Whether `l` names something in this module that the module does not declare (an
  // attribute of a local variable, `m.f.<locals>.self.x`, or of a module-level instance,
  // `m.counter.run`): a name made up from a use, which no fact defines.
  bool undeclared_here(const DefinitionLocation &l) const;
  DefinitionLocation find_definition_for_imported_module(ModuleName name);
  DefinitionLocation from_module(const py::StmtImportFrom &s);

  // Cross-references.
  // Whether `e` is the callee whose definitions the call before it looked up
  // (`callee_locations_`); the callee is taken either way.
  bool take_callee(const py::Expr &e) {
    // Compares addresses of tree nodes, so another expression with the same text does not match.
    // Clearing the pointer on a mismatch as well keeps the stored locations from being used later,
    // and after a match they have been moved away and must not be read again.
    const bool same = callee_ == &e;
    callee_ = nullptr;
    return same;
  }
  void add_xref(const DefinitionLocation &location, py::TextRange range);
  // The JSON of a cross-reference's file, empty for none: most are this module's file or the
  // same other file as the one before.
  std::string_view file_json(const std::optional<src::File> &file);
  void add_xrefs_for_module(std::string_view module, uint32_t start, std::string_view base);
  std::vector<std::pair<DefinitionLocation, py::TextRange>>
  generate_expr_facts_and_xrefs(const py::Expr &e, const python::DeclarationContainer &container,
                                bool read_strings);
  void visit_expr(const py::Expr &e, const python::DeclarationContainer &container);
  std::vector<std::pair<DefinitionLocation, py::TextRange>>
  get_xrefs_for_str_lit(const py::Expr &e);
  void visit_annotation_expr(const py::Expr &e, std::vector<python::XRefViaName> &list,
                             uint32_t start, const python::DeclarationContainer &container);
  std::optional<python::TypeInfo>
  visit_annotation_exprs(const py::Expr &annotation, const python::DeclarationContainer &container);
  std::vector<python::ClassDeclaration> class_bases(const py::StmtClassDef &c);

  // Declarations of the second pass.
  void variable_facts(const py::Expr &target, const std::optional<python::TypeInfo> &type,
                      py::TextRange range, const py::Expr *value,
                      const python::DeclarationContainer &container, const python::Declaration &top,
                      const py::Stmt *next, std::vector<DeclarationInfo> &infos);
  DeclarationInfo variable_info(const std::string &name, py::TextRange range,
                                const std::optional<python::TypeInfo> &type,
                                std::optional<py::TextRange> docstring,
                                const python::DeclarationContainer &container,
                                const python::Declaration &top);
  python::Parameter parameter_info(const py::Parameter &p, const py::Expr *default_value,
                                   const NodeContext &child, const NodeContext &context,
                                   std::vector<DeclarationInfo> &infos);
  void function_facts(const py::Stmt &s, const NodeContext &context,
                      std::vector<DeclarationInfo> &infos);
  void class_facts(const py::StmtClassDef &c, const NodeContext &context,
                   std::vector<DeclarationInfo> &infos);
  std::optional<std::vector<std::string>>
  make_decorators(const py::NodeList<py::Decorator> &decorators) const;

  Handle handle_;
  // Borrowed from the caller, not owned.
  const FennickNaming *naming_;
  Module module_;
  ModuleName emitted_;
  std::string emitted_text_;
  report::DefinitionLookup lookup_;
  Facts facts_;
  // The scope of the statement in hand. Both passes set it at the start of a statement, as
  // handling nested statements leaves another scope behind; import bindings and
  // `qualified_use_name` read it.
  std::string current_scope_;
  // Names that already have their `python::NameToSName` fact. It doubles as the record of what the
  // first pass declared, which `qualified_use_name` and `undeclared_here` consult.
  TextSet recorded_names_;
  // The callee of the last call met in a function and its definitions.
  const py::Expr *callee_ = nullptr;
  // Meaningful while `callee_` is set; `take_callee` decides who may use it.
  Locations callee_locations_;
  // Scratch buffers for JSON text that several facts share.
  std::string declaration_json_;
  // Holds the top-level declaration until its fact is written, then the definition. A use must be
  // finished before the next one clears it.
  std::string scratch_json_;
  // The key of the file whose JSON is in `other_file_json_`; unset until a reference leads to
  // another file.
  std::optional<std::string> other_file_;
  std::string other_file_json_;
  // Keyed by the byte offset at which the binding identifier starts, which is the same in both
  // passes.
  std::unordered_map<uint32_t, std::shared_ptr<const std::string>> declared_name_at_;
  // Keyed by the qualified local name, such as `m.g` for `from pkg import f as g` in module `m`. A
  // later import of the same local name replaces the earlier one.
  std::unordered_map<std::string, ImportTarget> import_targets_;
  // What both passes look up for an import statement, kept from the first: the module of a
  // `from` import and the bindings of its names.
  std::unordered_map<const py::StmtImportFrom *, DefinitionLocation> from_modules_;
  // Keyed by the address of the tree node, so the tree has to stay in place while the state is in
  // use.
  std::unordered_map<const py::Alias *, std::vector<ImportBinding>> import_bindings_;
  std::unordered_map<const py::Alias *, ImportBinding> import_from_bindings_;
  FileFacts *files_;
  // File facts of the modules that definitions lie in, by path, fetched from the report's
  // shared ones once per module.
  mutable std::unordered_map<std::string, std::string> file_facts_;
};

// The facts come out in the order in which names are first met. Repeats cost one lookup by view
// and make no string.
void FennickState::record_name(std::string_view name) {
  if (recorded_names_.contains(name)) return;
  recorded_names_.emplace(name);
  rendered::name_to_sname(facts_.name_to_snames.next(), name);
}

std::shared_ptr<const std::string> FennickState::shared_name(std::string_view name) {
  record_name(name);
  return std::make_shared<const std::string>(name);
}

// Writes the facts of one declaration: its top-level declaration and its location in every case,
// then the definition and the docstring if it has them.
void FennickState::declaration_facts(const DeclarationInfo &info) {
  // The declaration is written once for the three facts that hold it.
  std::string &declaration = declaration_json_;
  declaration.clear();
  info.declaration.write(declaration);
  std::string &scratch = scratch_json_;
  scratch.clear();
  info.top_level_declaration.write(scratch);
  rendered::containing_top_level_declaration(facts_.containing_top_level_declarations.next(),
                                             declaration, scratch);
  rendered::declaration_location(facts_.declaration_locations.next(), declaration, facts_.file_json,
                                 info.declaration_span);
  if (info.definition) {
    // The span is dereferenced below, so a definition without one must stop here.
    TORVANE_CHECK(info.definition_span.has_value(), "a definition comes with its span");
    scratch.clear();
    info.definition->write(scratch);
    rendered::definition_location(facts_.definition_locations.next(), scratch, facts_.file_json,
                                  *info.definition_span);
  }
  if (info.docstring_range) {
    // The range covers the literal as written, with quotes and indentation; `Docstring::clean`
    // works on that text and the result is trimmed at both ends. For a cleaned text of two spaces,
    // `Doc.` and a newline, a is 2 and b is 5, which keeps 4 characters. A text of white space
    // alone finds no first character and becomes empty, and the fact is still written. The fact's
    // span is that of the source literal, not of the trimmed text.
    std::string cleaned = Docstring::clean(text(*info.docstring_range));
    size_t a = cleaned.find_first_not_of(" \t\r\n\f\v");
    size_t b = cleaned.find_last_not_of(" \t\r\n\f\v");
    std::string_view trimmed = a == std::string::npos
                                   ? std::string_view()
                                   : std::string_view(cleaned).substr(a, b - a + 1);
    rendered::declaration_docstring(facts_.declaration_docstrings.next(), declaration,
                                    span_of(*info.docstring_range), trimmed);
  }
}

// Declares the identifier at `start` as a member of `scope`. The qualified name gets its name fact
// before the scope does, and the second pass finds the name again through the offset.
void FennickState::declare(std::string_view identifier, uint32_t start, const std::string &scope) {
  std::string qualified = join_names(scope, identifier);
  std::shared_ptr<const std::string> shared = shared_name(qualified);
  record_name(scope);
  declared_name_at_[start] = std::move(shared);
}

// Called for a binding that the first pass must already have seen. A new kind of binding handled
// in `process_statement` therefore needs a matching `declare` in `declare_statement`, or the check
// fails.
std::shared_ptr<const std::string> FennickState::declared_name(uint32_t start) const {
  auto it = declared_name_at_.find(start);
  TORVANE_CHECK(it != declared_name_at_.end(),
                "every declaration should be recorded by the first pass");
  return it->second;
}

// Each name picks its own scope. With `global n` in a function, `n, k = 1, 2` puts `n` in the
// module's scope and `k` in the function's. `global` is tested first, so it wins if a name is in
// both lists.
void FennickState::declare_targets(const py::Expr &target, const NodeContext &context) {
  std::vector<const py::ExprName *> names;
  bound_names(target, names);
  for (const py::ExprName *n : names) {
    ScopeMode mode = context.in(context.globals, n->id.view())     ? ScopeMode::Module
                     : context.in(context.nonlocals, n->id.view()) ? ScopeMode::Enclosing
                                                                   : ScopeMode::Own;
    declare(n->id.view(), n->range.start, scope_in(*context.container, mode));
  }
}

// The context for the statements nested in `s`. Bodies of `if`, `for`, `with` and the like open no
// scope and get the parent's context unchanged. For a function or class the name must have been
// declared already, since the container is built from it.
NodeContext FennickState::child_context(const py::Stmt &s, const NodeContext &context) {
  const py::NodeList<py::Stmt> *body = nullptr;
  NodeContext child = context;
  if (const auto *f = s.dyn<py::StmtFunctionDef>()) {
    python::FunctionDeclaration decl{Name{*declared_name(f->name.range.start)}};
    child.container =
        std::make_shared<const python::DeclarationContainer>(python::DeclarationContainer{decl});
    // Replaced just when the parent is still the module, so deeper levels keep the outermost
    // declaration: for a method of a top-level class `C`, and for a function inside that method,
    // it stays `C`.
    if (std::holds_alternative<python::Module>(context.top_level_declaration->value)) {
      child.top_level_declaration =
          std::make_shared<const python::Declaration>(python::Declaration{decl});
    }
    body = &f->body;
  } else if (const auto *c = s.dyn<py::StmtClassDef>()) {
    python::ClassDeclaration decl{Name{*declared_name(c->name.range.start)}, std::nullopt};
    child.container =
        std::make_shared<const python::DeclarationContainer>(python::DeclarationContainer{decl});
    if (std::holds_alternative<python::Module>(context.top_level_declaration->value)) {
      child.top_level_declaration =
          std::make_shared<const python::Declaration>(python::Declaration{decl});
    }
    body = &c->body;
  } else {
    return child;
  }
  // New lists, not additions to the parent's: a `global` in an outer function does not apply to
  // the names of an inner one. They are complete before any statement of the body is declared,
  // which `declare_targets` depends on.
  auto globals = std::make_shared<std::vector<std::string>>();
  auto nonlocals = std::make_shared<std::vector<std::string>>();
  for (const py::Stmt &x : *body) {
    if (const auto *g = x.dyn<py::StmtGlobal>()) {
      for (const py::Identifier &id : g->names) globals->emplace_back(id.view());
    } else if (const auto *n = x.dyn<py::StmtNonlocal>()) {
      for (const py::Identifier &id : n->names) nonlocals->emplace_back(id.view());
    }
  }
  child.globals = std::move(globals);
  child.nonlocals = std::move(nonlocals);
  return child;
}

// The first pass for one statement: declares its walrus and comprehension names, then its own
// bindings, then a function's parameters, and returns the context for its body. It does not
// descend; `declare_statements` does that with the returned context.
NodeContext FennickState::declare_statement(const py::Stmt &s, const NodeContext &context,
                                            ExprBindings &bindings) {
  // Needed for each statement, because the body of the one before may have left the scope of a
  // nested function or class here.
  current_scope_ = scope_in(*context.container, ScopeMode::Own);
  bindings = expr_bindings(s);
  for (const py::ExprNamed *n : bindings.named) declare_targets(n->target, context);
  // Comprehensions in the same scope share this one scope name, so `x` in two of them gets the
  // same qualified name at two offsets. A walrus inside a comprehension is different: it binds in
  // the containing scope and was declared above.
  const std::string comprehension_scope = join_names(current_scope_, "<comprehension>");
  for (const py::Comprehension *c : bindings.comprehensions) {
    std::vector<const py::ExprName *> names;
    bound_names(c->target, names);
    for (const py::ExprName *n : names) declare(n->id.view(), n->range.start, comprehension_scope);
  }
  switch (s.kind()) {
  case py::StmtKind::FunctionDef: {
    const auto &f = s.as<py::StmtFunctionDef>();
    declare(f.name.view(), f.name.range.start, current_scope_);
    break;
  }
  case py::StmtKind::ClassDef: {
    const auto &c = s.as<py::StmtClassDef>();
    declare(c.name.view(), c.name.range.start, current_scope_);
    break;
  }
  case py::StmtKind::Assign:
    for (const py::Expr &t : s.as<py::StmtAssign>().targets) declare_targets(t, context);
    break;
  // An augmented assignment counts as a binding here, so that the second pass finds a name for its
  // target.
  case py::StmtKind::AugAssign:
    declare_targets(s.as<py::StmtAugAssign>().target, context);
    break;
  case py::StmtKind::AnnAssign:
    declare_targets(s.as<py::StmtAnnAssign>().target, context);
    break;
  case py::StmtKind::For:
    declare_targets(s.as<py::StmtFor>().target, context);
    break;
  case py::StmtKind::With:
    for (const py::WithItem &item : s.as<py::StmtWith>().items) {
      if (item.optional_vars) declare_targets(item.optional_vars, context);
    }
    break;
  case py::StmtKind::Try:
    for (const py::ExceptHandler &h : s.as<py::StmtTry>().handlers) {
      if (h.name) declare(h.name->view(), h.name->range.start, current_scope_);
    }
    break;
  case py::StmtKind::Import: {
    std::vector<ImportBinding> all;
    for (const py::Alias &a : s.as<py::StmtImport>().names) {
      for (ImportBinding &b : import_bindings(a)) all.push_back(std::move(b));
    }
    for (const ImportBinding &b : all) record_import(b);
    break;
  }
  case py::StmtKind::ImportFrom: {
    const auto &i = s.as<py::StmtImportFrom>();
    DefinitionLocation from = from_module(i);
    std::vector<ImportBinding> all;
    for (const py::Alias &a : i.names) {
      if (auto b = import_from_binding(a, from)) all.push_back(std::move(*b));
    }
    for (const ImportBinding &b : all) record_import(b);
    break;
  }
  default:
    break;
  }
  // Has to come after the switch, which declares the function's or class's name that
  // `child_context` looks up.
  NodeContext child = child_context(s, context);
  // Parameters belong to the new scope but are bound by this statement, so they are declared here
  // with the child's scope, before the body is walked. `current_scope_` still names the outer
  // scope at this point.
  if (const auto *f = s.dyn<py::StmtFunctionDef>(); f && f->parameters) {
    const std::string scope = scope_in(*child.container, ScopeMode::Own);
    const py::Parameters &p = *f->parameters;
    for (const auto &x : p.posonlyargs)
      declare(x.parameter.name.view(), x.parameter.name.range.start, scope);
    for (const auto &x : p.args)
      declare(x.parameter.name.view(), x.parameter.name.range.start, scope);
    if (p.vararg) declare(p.vararg->name.view(), p.vararg->name.range.start, scope);
    for (const auto &x : p.kwonlyargs)
      declare(x.parameter.name.view(), x.parameter.name.range.start, scope);
    if (p.kwarg) declare(p.kwarg->name.view(), p.kwarg->name.range.start, scope);
  }
  return child;
}

void FennickState::declare_statements(const py::NodeList<py::Stmt> &list,
                                      const NodeContext &context, std::vector<QueueEntry> &queue) {
  std::vector<const py::Stmt *> stmts;
  for (const py::Stmt &s : list) stmts.push_back(&s);
  declare_statements(stmts, context, queue);
}

void FennickState::declare_statements(const std::vector<const py::Stmt *> &list,
                                      const NodeContext &context, std::vector<QueueEntry> &queue) {
  // Queues a statement before the statements nested in it, and those before its next sibling. The
  // second pass reads the queue from front to back and so needs no recursion of its own.
  for (size_t i = 0; i < list.size(); ++i) {
    const py::Stmt *next = i + 1 < list.size() ? list[i + 1] : nullptr;
    // The entry is reached by its position because the queue grows. The reference to its
    // `bindings` stays good during `declare_statement`, which does not touch the queue; the
    // recursive call below may move the entries, and by then the reference is no longer in use.
    const size_t at = queue.size();
    queue.push_back(QueueEntry{list[i], next, context, {}});
    NodeContext child = declare_statement(*list[i], context, queue[at].bindings);
    declare_statements(nested_statements(*list[i]), child, queue);
  }
}

// ---- Imports

std::vector<ImportBinding> FennickState::import_bindings(const py::Alias &alias) {
  // Both passes ask for the same alias. The bindings depend on module lookups and not on what has
  // been declared so far, so the first answer is kept and returned as a copy.
  auto [it, added] = import_bindings_.try_emplace(&alias);
  std::vector<ImportBinding> &out = it->second;
  if (!added) return out;
  const ModuleName name = ModuleName::from_str(alias.name.view());
  // With `as`, one name is bound and it leads to the whole dotted module: `import a.b as c` gives
  // a binding with name `a.b` and local name `c`.
  if (alias.asname) {
    out.push_back(ImportBinding{find_definition_for_imported_module(name),
                                std::string(alias.name.view()), alias.name.range,
                                std::string(alias.asname->view()), std::nullopt});
    return out;
  }
  // Without `as`, each prefix becomes a binding, so that a later use of `a` or of `a.b` finds its
  // module. `import a.b.c` with the name at offset 7 gives `a` at 7 to 8, `a.b` at 7 to 10 and
  // `a.b.c` at 7 to 12; the ranges all start at the first component.
  std::string prefix;
  for (std::string_view component : name.components()) {
    prefix = prefix.empty() ? std::string(component) : prefix + "." + std::string(component);
    py::TextRange range{alias.name.range.start,
                        alias.name.range.start + static_cast<uint32_t>(prefix.size())};
    out.push_back(ImportBinding{find_definition_for_imported_module(ModuleName::from_str(prefix)),
                                prefix, range, prefix, std::nullopt});
  }
  return out;
}

std::optional<ImportBinding> FennickState::import_from_binding(const py::Alias &alias,
                                                               const DefinitionLocation &from) {
  // A star import binds no name that can be listed here; `process_import_from` writes a fact of
  // its own for it.
  if (alias.name.view() == "*") return std::nullopt;
  if (auto it = import_from_bindings_.find(&alias); it != import_from_bindings_.end()) {
    return it->second;
  }
  // Stands in as the definition when the lookup finds none: the name as a member of the imported
  // module, in that module's file. The lookup below asks at the identifier that is bound, the
  // alias if there is one.
  std::string q = join_names(from.name, alias.name.view());
  const py::Identifier &bound = alias.asname ? *alias.asname : alias.name;
  DefinitionLocation definition{q, from.file};
  // A definition in this module is named by the declarations the first pass has met so far;
  // only the others give the same binding in both passes.
  bool kept = true;
  std::vector<report::DefinitionItem> items = lookup_.definition_at(bound.range);
  for (const report::DefinitionItem &item : items) {
    kept = kept && item.module.name() != module_.name();
    // No candidates are passed, so an item in this module that has no declaration yet gives an
    // empty list and the next item is tried. The first item with a location wins.
    Locations l = get_definition_location(item.range, item.module, std::nullopt, {});
    if (!l.empty()) {
      definition = l.front();
      break;
    }
  }
  ImportBinding b{std::move(definition), q, alias.name.range, std::string(bound.view()), from.file};
  if (kept) import_from_bindings_.emplace(&alias, b);
  return b;
}

// Stores the binding under its local name in the current scope, so `current_scope_` must be that
// of the import statement. The scope, the local name and the targets all get their name facts
// here.
void FennickState::record_import(const ImportBinding &b) {
  record_name(current_scope_);
  std::string local = join_names(current_scope_, b.asname);
  record_name(local);
  ImportTarget target;
  target.primary = shared_name(b.definition.name);
  target.primary_file = b.definition.file;
  // The written name is worth keeping just when it differs, which is the case for a re-export: the
  // import says `pkg.f` and the definition is `pkg.impl.f`.
  if (b.name != b.definition.name) {
    target.secondary = shared_name(b.name);
    target.secondary_file = b.from_file;
  }
  import_targets_[local] = std::move(target);
}

// The declaration pairs the imported name with the local one: `from pkg import f as g` in module
// `m` gives `pkg.f` and `m.g`. There is no definition, definition span or docstring.
DeclarationInfo FennickState::import_fact(const std::string &scope, const ImportBinding &b,
                                          const python::Declaration &top) {
  python::Declaration decl{
      python::ImportStatement{Name{b.name}, Name{join_names(scope, b.asname)}}};
  return DeclarationInfo{decl,         std::nullopt, top, span_of(b.name_range),
                         std::nullopt, std::nullopt};
}

// The package that the leading dots refer to. Whether this module is a package's `__init__`
// matters, since one dot there means the package itself and not its parent. An empty result means
// that the dots lead nowhere, and callers must test for it.
std::optional<ModuleName> FennickState::relative_base(uint32_t level) const {
  return ModuleName::new_maybe_relative(module_.name(), module_.path().is_init(), level,
                                        std::nullopt);
}

void FennickState::process_import(const py::StmtImport &s, const NodeContext &context,
                                  std::vector<DeclarationInfo> &infos) {
  // The references go to the single components of the module's name, while the declarations come
  // from the bindings, whose ranges cover whole prefixes.
  for (const py::Alias &alias : s.names) {
    add_xrefs_for_module(alias.name.view(), alias.name.range.start, "");
    for (const ImportBinding &b : import_bindings(alias)) {
      infos.push_back(import_fact(current_scope_, b, *context.top_level_declaration));
    }
  }
}

void FennickState::process_import_from(const py::StmtImportFrom &s, const NodeContext &context,
                                       std::vector<DeclarationInfo> &infos) {
  std::optional<ModuleName> base;
  // The dots themselves refer to the base package. They come before any module name, so the first
  // dot in the statement's text is the start: in `from ..x import y` at offset 0 it is at 5 and
  // the range is 5 to 7. Without a usable base no reference is made.
  if (s.level > 0) {
    base = relative_base(s.level);
    std::string_view stmt_text = text(s.range);
    size_t dot = stmt_text.find('.');
    if (dot != std::string_view::npos && base && !base->empty()) {
      uint32_t start = s.range.start + static_cast<uint32_t>(dot);
      add_xref(find_definition_for_imported_module(*base), py::TextRange{start, start + s.level});
    }
  }
  if (s.module) {
    // Empty for an absolute import, and also when the dots gave no base; the module's name is then
    // looked up as written.
    std::string_view base_text = s.level > 0 && base ? base->as_str() : std::string_view();
    add_xrefs_for_module(s.module->view(), s.module->range.start, base_text);
  }
  DefinitionLocation from = from_module(s);
  for (const py::Alias &alias : s.names) {
    // Gets a fact about the module and the whole statement, and neither a declaration nor a
    // reference for a name.
    if (alias.name.view() == "*") {
      facts_.import_star_locations.add(
          python::ImportStarLocation{python::ImportStarStatement{Name{from.name}, facts_.module},
                                     facts_.file, span_of(s.range)});
      continue;
    }
    std::optional<ImportBinding> b = import_from_binding(alias, from);
    if (!b) continue;
    // A re-exported name gets two references on the same range, first to the name as imported and
    // then to the real definition. When both names agree, one is enough.
    if (b->name != b->definition.name) {
      add_xref(DefinitionLocation{b->name, b->from_file}, b->name_range);
    }
    add_xref(b->definition, b->name_range);
    infos.push_back(import_fact(current_scope_, *b, *context.top_level_declaration));
  }
}

// ---- Lookups

std::optional<src::File> FennickState::definition_file_fact(const Module &m) const {
  const ModulePath path = m.path();
  switch (path.kind()) {
  case ModulePathKind::FileSystem:
  case ModulePathKind::Memory: {
    // The member cache spares the shared `FileFacts` and its lock for a path seen before. An entry
    // is made empty first and filled just when it is new.
    auto [it, added] = file_facts_.try_emplace(path.as_path().native());
    if (added) it->second = files_->of(path.as_path());
    const std::string &f = it->second;
    // `file_fact` makes paths under its root relative, so a leading slash means that the file lies
    // outside the root. Such files, and those under `tolk-out/`, get no reference.
    if (f.starts_with("/") || f.starts_with("tolk-out/")) return std::nullopt;
    return src::File{f};
  }
  case ModulePathKind::Namespace:
  case ModulePathKind::BundledTypeshedThirdParty:
  case ModulePathKind::BundledThirdParty:
    return std::nullopt;
  case ModulePathKind::BundledTypeshed: {
    // A bundled stub is reported as the source file it describes, below the configured root.
    // Without a root there is nothing to point to.
    if (!naming_->stdlib_root) return std::nullopt;
    const std::string &root = *naming_->stdlib_root;
    std::filesystem::path p = path.as_path();
    // A stub and its source can differ in layout, so both forms are tried. For `abc.pyi` these are
    // `abc.py`, then `abc/__init__.py`; for `os/__init__.pyi` they are `os/__init__.py`, then
    // `os.py`.
    p.replace_extension();
    std::filesystem::path first, second;
    if (p.filename() == "__init__") {
      first = std::filesystem::path(p).replace_extension("py");
      second = std::filesystem::path(p.parent_path()).replace_extension("py");
    } else {
      first = std::filesystem::path(p).replace_extension("py");
      second = p / "__init__.py";
    }
    // With an error code, `exists` reports a failure as false instead of throwing. If neither file
    // is found, the first form is used all the same.
    std::error_code ec;
    std::filesystem::path chosen = first;
    if (!std::filesystem::exists(std::filesystem::path(root) / first, ec)) {
      ec.clear();
      if (std::filesystem::exists(std::filesystem::path(root) / second, ec)) chosen = second;
    }
    std::string text = chosen.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return src::File{fmt::format("{}/{}", root, text)};
  }
  }
  return std::nullopt;
}

// Finds which scope a written name belongs to, going outward. In `m.f.<locals>.g.<locals>` the
// name `x` is tried as `m.f.<locals>.g.<locals>.x`, then as `m.f.<locals>.x`, and ends as `m.x`.
// The last result is returned without a test, so callers that need a declared name must check it.
std::string FennickState::qualified_use_name(std::string_view name) const {
  std::string scope = current_scope_;
  for (;;) {
    // The pattern ends in a dot, so it does not match a scope's own final `.<locals>`. In
    // `m.f.<locals>.g.<locals>` it finds the first one and the parent is `m.f.<locals>`; in
    // `m.f.<locals>` it finds nothing and the search moves on to the module.
    size_t i = scope.rfind(".<locals>.");
    std::optional<std::string> parent;
    if (i != std::string::npos) parent = scope.substr(0, i + kLocals.size());
    std::string candidate = join_names(scope, name);
    // An import counts in any scope, but another declared name counts only in a function's scope.
    // This keeps a class attribute `m.C.x` from being taken for a plain `x` used in the class
    // body.
    if (import_targets_.count(candidate)) return candidate;
    if (scope.ends_with(kLocals) && recorded_names_.count(candidate)) return candidate;
    if (!parent) return join_names(emitted_text_, name);
    scope = *parent;
  }
}

// Candidates taken from the text and the recorded names alone, without the checker. For `f`
// imported in `m` from a package that re-exports it they are `pkg.impl.f`, `pkg.f` and `m.f`, in
// this order. With `first_only` an import gives just the first; a name that is not an import gives
// one candidate either way.
Locations FennickState::get_additional_definitions(py::TextRange range, bool first_only) const {
  Locations out;
  std::string q = qualified_use_name(text(range));
  if (auto it = import_targets_.find(q); it != import_targets_.end()) {
    out.push_back(DefinitionLocation{*it->second.primary, it->second.primary_file});
    if (first_only) return out;
    if (it->second.secondary) {
      out.push_back(DefinitionLocation{*it->second.secondary, it->second.secondary_file});
    }
  }
  out.push_back(DefinitionLocation{q, facts_.file});
  return out;
}

// Names the definition that the lookup found at `range` in module `m`. `owner` is set for an
// attribute and holds the name and range of what it is defined in. `candidates` are names derived
// from the text of the use, which supplement or replace the result.
Locations FennickState::get_definition_location(
    py::TextRange range, const Module &m,
    const std::optional<std::pair<std::string, py::TextRange>> &owner,
    const Locations &candidates) {
  std::optional<src::File> f = definition_file_fact(m);
  std::optional<std::string> f_text;
  if (f) f_text = f->key;
  // The emitted name may depend on the file, so the file reference has to be worked out first.
  ModuleName n = emitted_module_name(*naming_, f_text, m.name());
  std::string name_text(m.code_at(range));
  // In this module the name comes from the first pass, by offset, which gives the full scope such
  // as `m.f.<locals>.x`. An attribute is joined to its owner's declared name. If nothing was
  // declared at either offset, the candidates are all there is.
  if (m.name() == module_.name()) {
    if (owner) {
      auto it = declared_name_at_.find(owner->second.start);
      if (it != declared_name_at_.end())
        return {DefinitionLocation{join_names(*it->second, name_text), f}};
    }
    auto it = declared_name_at_.find(range.start);
    if (it != declared_name_at_.end()) return {DefinitionLocation{*it->second, f}};
    return candidates;
  }
  // In another module no offsets were recorded, so the name is built from the module, the owner if
  // there is one, and the text. Builtins go without the module's name, as in `len`.
  std::string j = owner ? join_names(owner->first, name_text) : name_text;
  if (m.name().as_str() == "builtins") return {DefinitionLocation{j, f}};
  std::string full = join_names(module_text(n) == "." ? "" : std::string(n.as_str()), j);
  Locations out{DefinitionLocation{full, f}};
  // The other names under which the definition is known here follow it. The one that equals the
  // full name is left out, so that a use does not refer to it twice.
  for (const DefinitionLocation &c : candidates) {
    if (c.name != full) out.push_back(c);
  }
  return out;
}

Locations FennickState::resolve_name_use(py::TextRange range, bool first_only,
                                         const report::DefinitionItem *item) {
  // These are needed in both cases: as the whole answer when the checker found nothing, and
  // otherwise as the candidates behind its definition.
  Locations c = get_additional_definitions(range, first_only);
  if (!item) return c;
  return get_definition_location(item->range, item->module, std::nullopt, c);
}

// When the lookup gives several definitions, the first one is used.
Locations FennickState::find_definition_for_expr_name(const py::ExprName &e, bool first_only) {
  std::vector<report::DefinitionItem> items = lookup_.name_use(e.range);
  return resolve_name_use(e.range, first_only, items.empty() ? nullptr : &items.front());
}

// Looks an attribute up through the type of its base. An empty result means that the lookup found
// no such attribute, and `find_definition_for_expr_attribute` then tries the base's name.
Locations FennickState::find_definition_for_typed_attribute(py::TextRange base,
                                                            std::string_view attr) {
  std::vector<report::DefinitionItem> items = lookup_.attribute(base, attr);
  if (items.empty()) return {};
  Locations extra;
  // Besides the typed result, the base's own name can give names for the attribute. That is done
  // for imports and for names outside functions; a function's local variable is left out, since
  // `m.f.<locals>.c.run` would name nothing declared. A class use `C.run` adds `m.C.run` when that
  // is declared.
  std::string q = qualified_use_name(text(base));
  if (recorded_names_.count(q) &&
      (q.find(".<locals>.") == std::string::npos || import_targets_.count(q))) {
    for (DefinitionLocation l : get_additional_definitions(base, false)) {
      l.name = join_names(l.name, attr);
      if (!undeclared_here(l)) extra.push_back(std::move(l));
    }
  }
  Locations out;
  for (const report::DefinitionItem &item : items) {
    std::optional<std::pair<std::string, py::TextRange>> owner;
    if (item.owner) owner = item.owner;
    // Every definition gets the same extra names as candidates, so a base with several possible
    // types yields a location for each of them.
    for (DefinitionLocation &l : get_definition_location(item.range, item.module, owner, extra)) {
      out.push_back(std::move(l));
    }
  }
  return out;
}

Locations FennickState::find_definition_for_expr_attribute(const py::ExprAttribute &e) {
  Locations r = find_definition_for_typed_attribute(e.value.range(), e.attr.view());
  if (!r.empty()) return r;
  // The base's own name with the attribute appended stands in only for a base the checker
  // could not type (an unresolved import): where it knows the type and the type has no such
  // attribute, that name is declared nowhere.
  if (std::optional<Type> type = lookup_.type_at(e.value.range());
      type && !type->is_empty() && !type->is(TypeKind::Any)) {
    return {};
  }
  // In `x[0].y` the name is built from `x`, as a subscript has no name of its own.
  const py::Expr *base = &e.value;
  while (const auto *s = base->dyn<py::ExprSubscript>()) base = &s->value;
  // Works outward from the innermost name: for `a.b.c` with an unresolved `a`, the recursion gives
  // the locations of `a` with `.b` appended, and `.c` is added here. A base of another form, such
  // as a call, leaves the list empty.
  Locations l;
  if (const auto *a = base->dyn<py::ExprAttribute>()) {
    l = find_definition_for_expr_attribute(*a);
  } else if (const auto *n = base->dyn<py::ExprName>()) {
    l = find_definition_for_expr_name(*n, false);
  }
  Locations out;
  for (DefinitionLocation &x : l) {
    x.name = join_names(x.name, e.attr.view());
    if (!undeclared_here(x)) out.push_back(std::move(x));
  }
  return out;
}

bool FennickState::undeclared_here(const DefinitionLocation &l) const {
  // A location without a file, or in another file, is never rejected, because nothing is known
  // here about what is declared there. The test is reliable once the first pass has recorded all
  // names.
  return l.file && l.file->key == facts_.file.key && !recorded_names_.count(l.name);
}

// A module that cannot be found still yields a location, with its name and no file, so that the
// import keeps its reference.
DefinitionLocation FennickState::find_definition_for_imported_module(ModuleName name) {
  std::optional<report::DefinitionItem> item = lookup_.imported_module(name);
  std::optional<src::File> f;
  if (item) f = definition_file_fact(item->module);
  std::optional<std::string> f_text;
  if (f) f_text = f->key;
  ModuleName n = emitted_module_name(*naming_, f_text, name);
  return DefinitionLocation{module_text(n), f};
}

DefinitionLocation FennickState::from_module(const py::StmtImportFrom &s) {
  auto [it, added] = from_modules_.try_emplace(&s);
  if (!added) return it->second;
  // Puts the base from the dots and the written module together. `from . import x` has no written
  // part and leads to the base itself; if the dots give no base, the written part is looked up
  // alone.
  std::string base;
  if (s.level > 0) {
    if (auto b = relative_base(s.level)) base = std::string(b->as_str());
  }
  std::string written = s.module ? std::string(s.module->view()) : std::string();
  it->second =
      find_definition_for_imported_module(ModuleName::from_string(join_names(base, written)));
  return it->second;
}

// ---- Cross-references

void FennickState::add_xref(const DefinitionLocation &location, py::TextRange range) {
  src::ByteSpan span = span_of(range);
  auto [it, inserted] =
      facts_.xrefs_by_target_index.try_emplace(location.name, facts_.xrefs_by_target.size());
  if (inserted) {
    XRefTarget &target = facts_.xrefs_by_target.emplace_back();
    write_fact(target.name_json, location.name);
  }
  // Fetched by position after the possible insertion, which may have moved the vector's elements.
  XRefTarget &target = facts_.xrefs_by_target[it->second];
  target.spans.push_back(span);
  const std::string &name = target.name_json;
  rendered::xref_via_name(facts_.xrefs_via_name.next(), name, span);
  rendered::xref(facts_.xrefs.next(), name, file_json(location.file), span);
}

// The returned view points into a buffer that the next call may overwrite, so it has to be used
// before then.
std::string_view FennickState::file_json(const std::optional<src::File> &file) {
  if (!file) return {};
  if (file->key == facts_.file.key) return facts_.file_json;
  // An unset optional compares unequal to any key, so the first other file is always written.
  if (other_file_ != file->key) {
    other_file_ = file->key;
    other_file_json_.clear();
    file->write(other_file_json_);
  }
  return other_file_json_;
}

// References from each component of a dotted name to the module up to that point. For `a.b` at
// offset 7, `a` is referenced at 7 to 8 and `a.b` at 9 to 10: the range covers the component
// alone, while the name is the whole prefix, with `base` in front for a relative import.
void FennickState::add_xrefs_for_module(std::string_view module, uint32_t start,
                                        std::string_view base) {
  uint32_t offset = start;
  std::string prefix;
  size_t begin = 0;
  for (;;) {
    size_t dot = module.find('.', begin);
    std::string_view c =
        module.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
    prefix = prefix.empty() && begin == 0 ? std::string(c) : prefix + "." + std::string(c);
    DefinitionLocation location =
        find_definition_for_imported_module(ModuleName::from_string(join_names(base, prefix)));
    record_name(location.name);
    py::TextRange range{offset, offset + static_cast<uint32_t>(c.size())};
    add_xref(location, range);
    if (dot == std::string_view::npos) break;
    // Steps over the dot.
    offset = range.end + 1;
    begin = dot + 1;
  }
}

// The value of a plain string argument, or of a bytes argument if it is valid UTF-8, as the output
// is JSON text. Other arguments have no literal and are recorded by their span.
std::optional<std::string> arg_string_lit(const py::Expr &e) {
  if (const auto *s = e.dyn<py::ExprStringLiteral>()) return std::string(s->to_str());
  if (const auto *b = e.dyn<py::ExprBytesLiteral>()) {
    if (report::is_utf8(b->bytes())) return std::string(b->bytes());
  }
  return std::nullopt;
}

// Looks at one expression node without its children. For a call it writes the call facts directly;
// references are returned and not added, because annotations must also list them. `read_strings`
// makes string literals be read as code.
std::vector<std::pair<DefinitionLocation, py::TextRange>>
FennickState::generate_expr_facts_and_xrefs(const py::Expr &e,
                                            const python::DeclarationContainer &container,
                                            bool read_strings) {
  std::vector<std::pair<DefinitionLocation, py::TextRange>> out;
  if (const auto *call = e.dyn<py::ExprCall>()) {
    std::vector<python::CallArgument> args;
    for (const py::Expr &a : call->arguments.args) {
      std::optional<python::Argument> lit;
      if (auto s = arg_string_lit(a)) lit = python::Argument{python::StringLiteral{std::move(*s)}};
      args.push_back(python::CallArgument{std::nullopt, span_of(a.range()), std::move(lit)});
    }
    // Keywords follow the positional arguments, wherever they stand in the source. `**kw` has no
    // label. A keyword's span covers `name=value`, a positional argument's just the expression.
    for (const py::Keyword &k : call->arguments.keywords) {
      std::optional<Name> label;
      if (k.arg) label = Name{std::string(k.arg->view())};
      std::optional<python::Argument> lit;
      if (auto s = arg_string_lit(k.value))
        lit = python::Argument{python::StringLiteral{std::move(*s)}};
      args.push_back(python::CallArgument{std::move(label), span_of(k.range), std::move(lit)});
    }
    rendered::file_call(facts_.file_calls.next(), facts_.file_json, span_of(e.range()), args);
    // Each call gets its file fact, but a caller can be named only inside a function; calls in a
    // module's or class's own body give no caller fact.
    if (container.is_function()) {
      // `f[int](x)` calls `f`, so subscripts are stripped. A callee that is neither a name nor an
      // attribute, such as the result of another call, has no locations.
      const py::Expr *f = &call->func;
      while (const auto *s = f->dyn<py::ExprSubscript>()) f = &s->value;
      Locations l;
      if (const auto *a = f->dyn<py::ExprAttribute>()) {
        l = find_definition_for_expr_attribute(*a);
      } else if (const auto *n = f->dyn<py::ExprName>()) {
        l = find_definition_for_expr_name(*n, false);
      }
      for (const DefinitionLocation &x : l) {
        rendered::callee_to_caller(facts_.callee_to_callers.next(), x.name, container.name());
      }
      // The walk visits the callee next and would look it up again.
      callee_ = f;
      callee_locations_ = std::move(l);
    }
  }
  switch (e.kind()) {
  // Constants refer to their own text, `True`, `False` or `None`, and belong to no file.
  case py::ExprKind::BooleanLiteral:
  case py::ExprKind::NoneLiteral:
    out.emplace_back(DefinitionLocation{std::string(text(e.range())), std::nullopt}, e.range());
    break;
  case py::ExprKind::StringLiteral:
    if (read_strings) out = get_xrefs_for_str_lit(e);
    break;
  case py::ExprKind::Attribute: {
    const auto &a = e.as<py::ExprAttribute>();
    // Targets of assignments and deletions are not uses and get no reference here.
    if (a.ctx != py::ExprContext::Load) break;
    // The two branches have a common value type, so the loop runs over a temporary vector that
    // lives until the loop ends, and the member may be emptied. The reference covers the
    // attribute's name, not the whole expression.
    for (DefinitionLocation &l :
         take_callee(e) ? std::move(callee_locations_) : find_definition_for_expr_attribute(a)) {
      out.emplace_back(std::move(l), a.attr.range);
    }
    break;
  }
  case py::ExprKind::Name: {
    const auto &n = e.as<py::ExprName>();
    if (n.ctx != py::ExprContext::Load || n.id.empty()) break;
    for (DefinitionLocation &l :
         take_callee(e) ? std::move(callee_locations_) : find_definition_for_expr_name(n, false)) {
      out.emplace_back(std::move(l), n.range);
    }
    break;
  }
  default:
    break;
  }
  return out;
}

// Handles a node before its children. The reuse of a call's callee relies on this order: the
// callee must be the next name or attribute met after the call. String literals are not read as
// code here.
void FennickState::visit_expr(const py::Expr &e, const python::DeclarationContainer &container) {
  if (!e) return;
  for (const auto &[location, range] : generate_expr_facts_and_xrefs(e, container, false)) {
    add_xref(location, range);
  }
  py::recurse(e, [&](const py::Expr &child) { visit_expr(child, container); });
}

// Tells whether a separator begins at byte `i` and sets `len` to its size, 0 if there is none.
// White space may take several bytes, so callers must advance by `len`. The dot is not a
// separator, which keeps dotted names in one piece.
bool is_separator(std::string_view t, size_t i, size_t &len) {
  static constexpr std::string_view kDelimiters = "\"'(),:=[]{|}";
  if (kDelimiters.find(t[i]) != std::string_view::npos) {
    len = 1;
    return true;
  }
  len = report::white_space_at(t, i);
  return len > 0;
}

// Reads the names in a string such as a quoted annotation or an entry of `__all__`, working on the
// source text with its quotes so that offsets carry over directly.
std::vector<std::pair<DefinitionLocation, py::TextRange>>
FennickState::get_xrefs_for_str_lit(const py::Expr &e) {
  std::vector<std::pair<DefinitionLocation, py::TextRange>> out;
  std::string_view t = text(e.range());
  const uint32_t b = e.range().start;
  std::vector<std::pair<size_t, size_t>> seps;
  for (size_t i = 0; i < t.size();) {
    size_t len = 0;
    if (is_separator(t, i, len)) {
      seps.emplace_back(i, len);
      i += len;
    } else {
      ++i;
    }
  }
  // A word lies between two neighbouring separators, the quotes being the outermost. For
  // `"List[int]"` at offset 20 the separators are at 0, 5, 9 and 10, giving `List` at 21 to 25 and
  // `int` at 26 to 29; nothing lies between 9 and 10, so that pair is skipped. A prefix before the
  // opening quote is never a word.
  for (size_t k = 0; k + 1 < seps.size(); ++k) {
    size_t ws = seps[k].first + seps[k].second;
    size_t we = seps[k + 1].first;
    if (we <= ws) continue;
    std::string_view word = t.substr(ws, we - ws);
    const uint32_t word_start = b + static_cast<uint32_t>(ws);
    if (word == "None") {
      out.emplace_back(DefinitionLocation{"None", std::nullopt},
                       py::TextRange{word_start, word_start + 4});
      continue;
    }
    uint32_t piece_start = word_start;
    size_t begin = 0;
    uint32_t prev_end = word_start;
    // The first part of a dotted word is resolved as a name and each later part as an attribute of
    // the text before it: in `a.b.c`, `b` is looked up on `a` and `c` on `a.b`.
    for (int index = 0;; ++index) {
      size_t dot = word.find('.', begin);
      std::string_view piece =
          word.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
      py::TextRange range{piece_start, piece_start + static_cast<uint32_t>(piece.size())};
      Locations targets;
      if (index == 0) {
        std::vector<report::DefinitionItem> items = lookup_.name_use(range);
        if (!items.empty()) {
          targets = resolve_name_use(range, false, &items.front());
        } else if (recorded_names_.count(qualified_use_name(piece))) {
          targets = resolve_name_use(range, false, nullptr);
        }
      } else {
        targets = find_definition_for_typed_attribute(py::TextRange{word_start, prev_end}, piece);
      }
      for (DefinitionLocation &l : targets) out.emplace_back(std::move(l), range);
      prev_end = range.end;
      if (dot == std::string_view::npos) break;
      piece_start = range.end + 1;
      begin = dot + 1;
    }
  }
  return out;
}

// Works like `visit_expr`, but also reads strings and gathers the references in `list` for the
// annotation's own record.
void FennickState::visit_annotation_expr(const py::Expr &e, std::vector<python::XRefViaName> &list,
                                         uint32_t start,
                                         const python::DeclarationContainer &container) {
  if (!e) return;
  for (const auto &[location, range] : generate_expr_facts_and_xrefs(e, container, true)) {
    // The spans in the list count from the start of the annotation: for `List[int]` at 40, `int`
    // at 45 becomes start 5, length 3. The check keeps the unsigned subtraction from wrapping. The
    // cross-reference below keeps the offset in the file.
    TORVANE_CHECK(range.start >= start, "an annotation's reference starts inside it");
    list.push_back(python::XRefViaName{
        Name{location.name}, src::ByteSpan{range.start - start, range.end - range.start}});
    add_xref(location, range);
  }
  py::recurse(e,
              [&](const py::Expr &child) { visit_annotation_expr(child, list, start, container); });
}

std::optional<python::TypeInfo>
FennickState::visit_annotation_exprs(const py::Expr &annotation,
                                     const python::DeclarationContainer &container) {
  // No annotation gives no type information at all, which differs from an empty one. Besides
  // building the result, the call adds the annotation's cross-references, so an annotation must be
  // passed through here once and not visited again.
  if (!annotation) return std::nullopt;
  std::vector<python::XRefViaName> list;
  visit_annotation_expr(annotation, list, annotation.range().start, container);
  return python::TypeInfo{python::DisplayType{normalize_annotation(text(annotation.range()))},
                          std::move(list)};
}

// The bases of a class by name, for its definition record. It looks at positional arguments, so
// keywords such as `metaclass=` are left out, and `Generic[T]` counts as `Generic`. A base of
// another form or without a location is skipped. No cross-references are added;
// `process_statement` does that when it visits the arguments.
std::vector<python::ClassDeclaration> FennickState::class_bases(const py::StmtClassDef &c) {
  std::vector<python::ClassDeclaration> out;
  if (!c.arguments) return out;
  for (const py::Expr &base : c.arguments->args) {
    const py::Expr *b = &base;
    while (const auto *s = b->dyn<py::ExprSubscript>()) b = &s->value;
    Locations l;
    if (const auto *n = b->dyn<py::ExprName>()) {
      l = find_definition_for_expr_name(*n, true);
    } else if (const auto *a = b->dyn<py::ExprAttribute>()) {
      l = find_definition_for_expr_attribute(*a);
    } else {
      continue;
    }
    if (l.empty()) continue;
    out.push_back(python::ClassDeclaration{Name{l.front().name}, std::nullopt});
  }
  return out;
}

// ---- The second pass

DeclarationInfo FennickState::variable_info(const std::string &name, py::TextRange range,
                                            const std::optional<python::TypeInfo> &type,
                                            std::optional<py::TextRange> docstring,
                                            const python::DeclarationContainer &container,
                                            const python::Declaration &top) {
  // A variable has one range, which serves as both the declaration's and the definition's span.
  python::VariableDeclaration decl{Name{name}};
  python::VariableDefinition def{decl, type, container};
  return DeclarationInfo{python::Declaration{decl},
                         python::Definition{std::move(def)},
                         top,
                         span_of(range),
                         span_of(range),
                         docstring};
}

void FennickState::variable_facts(const py::Expr &target,
                                  const std::optional<python::TypeInfo> &type, py::TextRange range,
                                  const py::Expr *value,
                                  const python::DeclarationContainer &container,
                                  const python::Declaration &top, const py::Stmt *next,
                                  std::vector<DeclarationInfo> &infos) {
  std::vector<const py::ExprName *> names;
  bound_names(target, names);
  std::optional<py::TextRange> docstring;
  // A string right after the statement is taken as the docstring of the variables it binds.
  // Callers pass null for bindings that cannot have one, such as walrus targets.
  if (is_docstring_stmt(next)) docstring = next->range();
  // The names of one target share the range, type and docstring: `a, b = 1, 2` gives two
  // declarations that both span the whole statement.
  for (const py::ExprName *n : names) {
    std::shared_ptr<const std::string> q = declared_name(n->range.start);
    infos.push_back(variable_info(*q, range, type, docstring, container, top));
    // The strings in `__all__` name things of the module, so they are read as references. This has
    // to be done here, as `visit_expr` does not look into strings.
    if (n->id.view() == "__all__" && value && *value) {
      if (const auto *l = value->dyn<py::ExprList>()) {
        for (const py::Expr &x : l->elts) {
          if (!x.is<py::ExprStringLiteral>()) continue;
          for (const auto &[location, r] : get_xrefs_for_str_lit(x)) add_xref(location, r);
        }
      }
    }
  }
}

std::optional<std::vector<std::string>>
FennickState::make_decorators(const py::NodeList<py::Decorator> &decorators) const {
  // An undecorated function or class gets no list, not an empty one.
  if (decorators.empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const py::Decorator &d : decorators) out.emplace_back(text(d.range));
  return out;
}

// Builds the parameter's record and, in `infos`, the declaration of the variable it binds. Two
// contexts are needed: the variable belongs to the function (`child`), while the default and the
// annotation are evaluated in the scope around it (`context`).
python::Parameter FennickState::parameter_info(const py::Parameter &p,
                                               const py::Expr *default_value,
                                               const NodeContext &child, const NodeContext &context,
                                               std::vector<DeclarationInfo> &infos) {
  std::optional<std::string> value;
  // The pointer is null for a starred parameter, and the expression it points to is empty for a
  // parameter without a default.
  if (default_value && *default_value) {
    value = std::string(text(default_value->range()));
    visit_expr(*default_value, *context.container);
  }
  std::optional<python::TypeInfo> type = visit_annotation_exprs(p.annotation, *context.container);
  infos.push_back(variable_info(*declared_name(p.name.range.start), p.name.range, type,
                                std::nullopt, *child.container, *child.top_level_declaration));
  return python::Parameter{Name{std::string(p.name.view())}, std::move(type), std::move(value)};
}

std::optional<py::TextRange> body_docstring(const py::NodeList<py::Stmt> &body) {
  if (body.empty() || !is_docstring_stmt(&body.front())) return std::nullopt;
  return body.front().range();
}

// The definition span runs from the first decorator; the declaration span from the keyword.
std::pair<src::ByteSpan, src::ByteSpan> definition_spans(py::TextRange stmt,
                                                         const py::NodeList<py::Decorator> &d) {
  // For `@d`, a newline and `def f(): pass` at offset 0, the decorator ends at 2 and the statement
  // at 16. The definition spans 0 to 16; the declaration starts at 3, past the newline after the
  // last decorator, and has length 13. The two `min` calls keep each start from passing the
  // statement's bounds, so `span_of` never sees a reversed range.
  uint32_t start = stmt.start;
  uint32_t decl_start = stmt.start;
  if (!d.empty()) {
    start = std::min(stmt.start, d.front().range.start);
    decl_start = std::min(stmt.end, d.back().range.end + 1);
  }
  return {span_of(py::TextRange{decl_start, stmt.end}), span_of(py::TextRange{start, stmt.end})};
}

// Builds the function's definition and, by way of the parameters and the return annotation, adds
// the references they contain. The order of the calls below is therefore the order of those
// references in the output.
void FennickState::function_facts(const py::Stmt &s, const NodeContext &context,
                                  std::vector<DeclarationInfo> &infos) {
  const auto &f = s.as<py::StmtFunctionDef>();
  python::FunctionDeclaration decl{Name{*declared_name(f.name.range.start)}};
  NodeContext child = child_context(s, context);
  // Kept apart so that the parameters' declarations can be put before the function's own, whose
  // record is finished last.
  std::vector<DeclarationInfo> params_infos;
  python::FunctionDefinition def;
  def.declaration = decl;
  def.is_async = f.is_async;
  // Present for every function, also when empty.
  def.posonly_params.emplace();
  def.kwonly_params.emplace();
  if (f.parameters) {
    const py::Parameters &p = *f.parameters;
    for (const auto &x : p.args) {
      def.params.push_back(
          parameter_info(x.parameter, &x.default_value, child, context, params_infos));
    }
    for (const auto &x : p.posonlyargs) {
      def.posonly_params->push_back(
          parameter_info(x.parameter, &x.default_value, child, context, params_infos));
    }
    for (const auto &x : p.kwonlyargs) {
      def.kwonly_params->push_back(
          parameter_info(x.parameter, &x.default_value, child, context, params_infos));
    }
    if (p.vararg) def.star_arg = parameter_info(*p.vararg, nullptr, child, context, params_infos);
    if (p.kwarg) def.star_kwarg = parameter_info(*p.kwarg, nullptr, child, context, params_infos);
  }
  def.returnsInfo = visit_annotation_exprs(f.returns, *context.container);
  def.decorators = make_decorators(f.decorator_list);
  def.container = *context.container;
  auto [decl_span, def_span] = definition_spans(f.range, f.decorator_list);
  for (DeclarationInfo &i : params_infos) infos.push_back(std::move(i));
  infos.push_back(DeclarationInfo{python::Declaration{decl}, python::Definition{std::move(def)},
                                  *context.top_level_declaration, decl_span, def_span,
                                  body_docstring(f.body)});
}

// Like `function_facts` for a class, but it adds no references: the bases are just named here and
// visited later.
void FennickState::class_facts(const py::StmtClassDef &c, const NodeContext &context,
                               std::vector<DeclarationInfo> &infos) {
  python::ClassDeclaration decl{Name{*declared_name(c.name.range.start)}, std::nullopt};
  python::ClassDefinition def;
  def.declaration = decl;
  def.bases = class_bases(c);
  def.decorators = make_decorators(c.decorator_list);
  def.container = *context.container;
  auto [decl_span, def_span] = definition_spans(c.range, c.decorator_list);
  infos.push_back(DeclarationInfo{python::Declaration{decl}, python::Definition{std::move(def)},
                                  *context.top_level_declaration, decl_span, def_span,
                                  body_docstring(c.body)});
}

// The second pass for one statement: writes the facts for its references and declarations. It runs
// when the first pass is complete, so a name may be used before the place where it is declared.
void FennickState::process_statement(const py::Stmt &s, const py::Stmt *next,
                                     const NodeContext &context, const ExprBindings &bindings) {
  current_scope_ = scope_in(*context.container, ScopeMode::Own);
  // Drops a callee left over from the statement before, whose stored locations must not be used
  // here.
  callee_ = nullptr;
  const python::DeclarationContainer &container = *context.container;
  const python::Declaration &top = *context.top_level_declaration;
  // Declarations are gathered first and written at the end, after the statement's references.
  std::vector<DeclarationInfo> infos;
  for (const py::ExprNamed *n : bindings.named) {
    variable_facts(n->target, std::nullopt, n->range, &n->value, container, top, nullptr, infos);
  }
  for (const py::Comprehension *c : bindings.comprehensions) {
    // The span runs from the start of the clause to the end of its iterable, without any
    // conditions: 3 to 14 in `[x for x in xs]`. The container is the one around the comprehension,
    // though the name carries the comprehension's scope.
    variable_facts(c->target, std::nullopt, py::TextRange{c->range.start, c->iter.range().end},
                   nullptr, container, top, nullptr, infos);
  }
  auto visit = [&](const py::Expr &e) { visit_expr(e, container); };
  switch (s.kind()) {
  case py::StmtKind::FunctionDef: {
    const auto &f = s.as<py::StmtFunctionDef>();
    // Covers the parameters and the return annotation, including their references. What follows
    // visits just the remaining parts, as visiting those again would double their references.
    function_facts(s, context, infos);
    for (const py::Decorator &d : f.decorator_list) visit(d.expression);
    if (f.type_params) {
      for (const py::TypeParam &p : f.type_params->type_params) {
        py::dispatch_type_param(p, [&](const auto &node) {
          // An absent bound or default is an empty expression, which `visit_expr` ignores.
          if constexpr (requires { node.bound; }) visit(node.bound);
          visit(node.default_value);
        });
      }
    }
    break;
  }
  case py::StmtKind::ClassDef: {
    const auto &c = s.as<py::StmtClassDef>();
    class_facts(c, context, infos);
    for (const py::Decorator &d : c.decorator_list) visit(d.expression);
    if (c.type_params) {
      for (const py::TypeParam &p : c.type_params->type_params) {
        py::dispatch_type_param(p, [&](const auto &node) {
          if constexpr (requires { node.bound; }) visit(node.bound);
          visit(node.default_value);
        });
      }
    }
    if (c.arguments) {
      for (const py::NodeRef &arg : py::arguments_source_order(*c.arguments)) {
        if (const auto *k = arg.dyn<py::Keyword>()) {
          visit(k->value);
          continue;
        }
        for (const py::Expr &x : c.arguments->args) {
          if (x.raw() == arg.raw()) visit(x);
        }
      }
    }
    break;
  }
  case py::StmtKind::Assign: {
    const auto &a = s.as<py::StmtAssign>();
    // In `a = b = 1` each target makes its own declaration with the span of the whole statement.
    for (const py::Expr &t : a.targets) {
      variable_facts(t, std::nullopt, s.range(), &a.value, container, top, next, infos);
    }
    // A plain name being assigned gives no reference, but `d[k] = v` uses `d` and `k`, so the
    // targets are visited too.
    for (const py::Expr &t : a.targets) visit(t);
    visit(a.value);
    break;
  }
  case py::StmtKind::AugAssign: {
    const auto &a = s.as<py::StmtAugAssign>();
    variable_facts(a.target, std::nullopt, s.range(), &a.value, container, top, next, infos);
    visit(a.target);
    visit(a.value);
    break;
  }
  case py::StmtKind::AnnAssign: {
    const auto &a = s.as<py::StmtAnnAssign>();
    // Comes first, as the variable's definition holds the type. It also adds the annotation's
    // references, which is why the annotation is not visited below.
    std::optional<python::TypeInfo> type = visit_annotation_exprs(a.annotation, container);
    variable_facts(a.target, type, s.range(), a.value ? &a.value : nullptr, container, top, next,
                   infos);
    visit(a.target);
    visit(a.value);
    break;
  }
  case py::StmtKind::For: {
    const auto &f = s.as<py::StmtFor>();
    // The span covers the loop's header up to the iterable: 0 to 11 for `for x in xs:` at offset
    // 0.
    variable_facts(f.target, std::nullopt, py::TextRange{s.range().start, f.iter.range().end},
                   nullptr, container, top, next, infos);
    visit(f.iter);
    break;
  }
  case py::StmtKind::While:
    visit(s.as<py::StmtWhile>().test);
    break;
  case py::StmtKind::If:
    visit(s.as<py::StmtIf>().test);
    for (const py::ElifElseClause &c : s.as<py::StmtIf>().elif_else_clauses) visit(c.test);
    break;
  case py::StmtKind::With:
    for (const py::WithItem &item : s.as<py::StmtWith>().items) {
      visit(item.context_expr);
      if (item.optional_vars) {
        // The variable's span is the target after `as`, not the statement.
        variable_facts(item.optional_vars, std::nullopt, item.optional_vars.range(), nullptr,
                       container, top, next, infos);
      }
    }
    break;
  case py::StmtKind::Match: {
    const auto &m = s.as<py::StmtMatch>();
    visit(m.subject);
    for (const py::MatchCase &c : m.cases) {
      // A guard's references come before those of its pattern. `own_exprs` takes the two the other
      // way round, which affects the order of walrus and comprehension bindings alone.
      visit(c.guard);
      py::recurse_pattern_exprs(c.pattern, [&](const py::Expr &e) { visit(e); });
    }
    break;
  }
  case py::StmtKind::Try:
    for (const py::ExceptHandler &h : s.as<py::StmtTry>().handlers) {
      visit(h.type);
      if (h.name) {
        // The name after `as` becomes a variable whose span is the name itself.
        infos.push_back(variable_info(*declared_name(h.name->range.start), h.name->range,
                                      std::nullopt, std::nullopt, container, top));
      }
    }
    break;
  case py::StmtKind::Import:
    process_import(s.as<py::StmtImport>(), context, infos);
    break;
  case py::StmtKind::ImportFrom:
    process_import_from(s.as<py::StmtImportFrom>(), context, infos);
    break;
  default:
    // Statements that get no declaration here, such as `return` or `assert`, need just their
    // expressions visited.
    own_exprs(s, visit);
    break;
  }
  for (const DeclarationInfo &i : infos) declaration_facts(i);
}

// ---- File facts

src::FileLines file_lines(const Module &module, const src::File &file) {
  const std::string &t = module.contents();
  src::FileLines lines{file, {}, false, false};
  size_t begin = 0;
  while (begin < t.size()) {
    size_t nl = t.find('\n', begin);
    size_t end = nl == std::string::npos ? t.size() : nl;
    size_t len = end - begin;
    // A carriage return belongs to the line end if a newline follows. For `ab`, CR, LF, `cd` both
    // lines get length 3: the first has 3 bytes before the newline, less the CR, plus one; the
    // second has 2 plus one.
    if (nl != std::string::npos && len > 0 && t[end - 1] == '\r') --len;
    lines.lengths.push_back(len + 1);
    if (nl == std::string::npos) break;
    begin = nl + 1;
  }
  // The loop makes no entry for the empty line after a final newline, while the line buffer counts
  // one, so a higher count there shows that the text ends in a newline.
  lines.endsInNewline = module.lined_buffer().line_count() > lines.lengths.size();
  // Read as unsigned, because a plain `char` may be signed and would then never reach 0x80. Any
  // such byte is part of a non-ASCII character.
  for (unsigned char c : t) {
    if (c >= 0x80 || c == '\t') {
      lines.hasUnicodeOrTabs = true;
      break;
    }
  }
  return lines;
}

// The default digest of 32 bytes as 64 lower-case hex digits. The width of two keeps leading
// zeros, so that 0x0a becomes `0a`.
std::string blake3_hex(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, out, BLAKE3_OUT_LEN);
  std::string hex;
  for (uint8_t b : out) hex += fmt::format("{:02x}", b);
  return hex;
}

// Reads the marker of a generated file from its text, or returns nothing if there is no tag. The
// lines with a command, class or source add detail and make no marker by themselves.
std::optional<gencode::GenCode> generated_marker(const std::string &t, const src::File &file) {
  // Nearly no module has the tag; the patterns are compiled once and only run over the texts
  // that hold its word.
  if (t.find("generated") == std::string::npos) return std::nullopt;
  static const RE2 tag_pattern(
      R"((?m)^.*@(?P<tag>(partially-)?generated)( (?:Tessmark<<(?P<sign>[0-9a-f]+)>>|<<Tessmark::[^>]+>>))?$)");
  static const RE2 key_pattern(
      R"((?m)^.*@codegen-(?P<key>(command|class|source))\s*.*?\s+(?P<value>[A-Za-z0-9_\/\.\-\\\\]+)\n?$)");
  // RE2 fills captures by position, so the inner groups need variables too, even those not used
  // afterwards. A group that took no part in the match leaves its string empty, which is how a tag
  // without a signature is recognised.
  std::string tag, partial, group3, sign;
  re2::StringPiece input(t);
  if (!RE2::PartialMatch(input, tag_pattern, &tag, &partial, &group3, &sign)) return std::nullopt;
  gencode::GenCode g;
  g.file = file;
  g.variant = tag == "generated" ? 0 : 1;
  if (!sign.empty()) g.signature = gencode::GenCodeSignature::new_(sign);
  // When a key occurs more than once, the last value stays.
  std::map<std::string, std::string> keys;
  re2::StringPiece rest(t);
  std::string key, inner, value;
  while (RE2::FindAndConsume(&rest, key_pattern, &key, &inner, &value)) keys[key] = value;
  if (auto it = keys.find("source"); it != keys.end()) g.source = src::File{it->second};
  if (auto it = keys.find("command"); it != keys.end())
    g.command = gencode::GenCodeCommand{it->second};
  if (auto it = keys.find("class"); it != keys.end()) g.class_ = gencode::GenCodeClass{it->second};
  return g;
}

// The entries of a module, made in place of the previous module's, whose texts lend their room
// to this module's lists: a worker's buffers grow to its largest module once.
class Entries {
public:
  // Resizing keeps the entries already there, along with the text buffers that `take` hands out.
  explicit Entries(std::vector<FennickEntry> &out) : out_(out) { out_.resize(kEntries); }
  // The text of entry `i`'s facts, emptied, for a list to fill.
  std::string take(size_t i) {
    // Moving the text out and clearing it lets the list reuse its storage. The entry is left
    // without its facts until `set` is called for the same position.
    std::string text = std::move(out_[i].facts);
    text.clear();
    return text;
  }
  // The entry may still hold the previous module's values, so each field is written, also those
  // that end up empty.
  void set(size_t i, std::string predicate, FactList &&facts) {
    FennickEntry &e = out_[i];
    e.schema_id.reset();
    e.predicate = std::move(predicate);
    e.facts = std::move(facts.text);
    e.unit.reset();
  }
  // The entry of a predicate that holds exactly one fact.
  template <class T> void single(size_t i, const T &record) {
    FactList facts{take(i)};
    facts.add(record);
    set(i, T::FENNICK_name(), std::move(facts));
  }
  // The entry that names the schema; it carries no predicate and no facts.
  void schema(size_t i) {
    FennickEntry &e = out_[i];
    e.schema_id = std::string(kSchemaId);
    e.predicate.clear();
    e.facts.clear();
    e.unit.reset();
  }

  // Must equal the number of values in `EntryIndex`: a smaller number would put the last positions
  // outside the vector.
  static constexpr size_t kEntries = 18;

private:
  std::vector<FennickEntry> &out_;
};

// The places of the entries in the file.
enum EntryIndex : size_t {
  // The schema has to stay first, as the loop that assigns units at the end of `fennick` starts at
  // position 1. Each position listed here must also be filled there, or it would keep the previous
  // module's content.
  kSchema,
  kName,
  kModules,
  kLanguage,
  kLines,
  kDigest,
  kDeclarationLocations,
  kDefinitionLocations,
  kImportStarLocations,
  kFileCalls,
  kCalleeToCallers,
  kContainingTopLevelDeclarations,
  kXRefsViaNameByFile,
  kXRefsViaNameByTarget,
  kXRefsByFile,
  kDeclarationDocstrings,
  kNameToSNames,
  kGenCode,
};

} // namespace

// Takes the working directory once, as given and with symbolic links resolved. Failures do not
// throw: the directory is then left empty, or the resolved form unset, and `file_fact` copes with
// both.
FileFactRoot FileFactRoot::current() {
  FileFactRoot root;
  std::error_code ec;
  root.cwd = std::filesystem::current_path(ec);
  if (ec) root.cwd.clear();
  std::filesystem::path canonical = std::filesystem::canonical(root.cwd, ec);
  if (!ec) root.canonical = std::move(canonical);
  return root;
}

// Reads the working directory anew on every call; `FileFacts` avoids that by keeping its root.
std::string file_fact(const std::filesystem::path &path) {
  return file_fact(path, FileFactRoot::current());
}

// The lock is held for the lookup and for the insertion, not while the file system is asked. Two
// threads may thus work out the same path at once; `try_emplace` keeps the first result and both
// return it. The returned string is copied before the lock is released.
std::string FileFacts::of(const std::filesystem::path &path) {
  {
    auto facts = facts_.lock();
    if (auto it = facts->find(path.native()); it != facts->end()) return it->second;
  }
  std::string made = file_fact(path, root_);
  return facts_.lock()->try_emplace(path.native(), std::move(made)).first->second;
}

// The path relative to the root if it lies below it, otherwise the whole path, with forward
// slashes. With root `/w/proj`, `/w/proj/a/b.py` becomes `a/b.py`.
std::string file_fact(const std::filesystem::path &path, const FileFactRoot &file_root) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(path, ec);
  std::filesystem::path root;
  // Path and root must be compared in the same form. If either could not be resolved, both are
  // used as given; mixing a resolved path with an unresolved root could miss a file that does lie
  // below it.
  if (ec || !file_root.canonical) {
    p = path;
    root = file_root.cwd;
  } else {
    root = *file_root.canonical;
  }
  std::string out = p.string();
  // Compares whole components, so `/w/proj2/x.py` is not taken to lie below `/w/proj`. An empty
  // root contains nothing.
  auto pi = p.begin();
  bool under = !root.empty();
  for (auto ri = root.begin(); under && ri != root.end(); ++ri, ++pi) {
    // A root written with a trailing slash ends in an empty component, which has no counterpart in
    // the path.
    if (ri->empty() && std::next(ri) == root.end()) break;
    under = pi != p.end() && *pi == *ri;
  }
  if (under) out = p.lexically_relative(root).string();
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Brings an annotation to one spelling whatever its white space and line breaks: it is split into
// words and delimiters and joined again with fixed spacing. `Dict[str,int]` becomes `Dict[str,
// int]` and `int|None` becomes `int | None`. The dot is not a delimiter, so dotted names stay
// whole.
std::string normalize_annotation(std::string_view text) {
  static constexpr std::string_view kDelimiters = ",|[]{}()=:'\"";
  std::vector<std::string> tokens;
  size_t i = 0;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) tokens.push_back(std::move(word));
    // A moved-from string has an unspecified value, so it is cleared before the next word.
    word.clear();
  };
  while (i < text.size()) {
    if (size_t ws = report::white_space_at(text, i)) {
      flush();
      i += ws;
      continue;
    }
    char c = text[i++];
    if (kDelimiters.find(c) != std::string_view::npos) {
      flush();
      tokens.emplace_back(1, c);
    } else {
      word.push_back(c);
    }
  }
  flush();
  std::string out;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const std::string &t = tokens[k];
    if (t == ",") {
      // A comma at the end or before a closing bracket is dropped: `Tuple[int,]` becomes
      // `Tuple[int]`.
      if (k + 1 == tokens.size()) continue;
      const std::string &n = tokens[k + 1];
      if (n == ")" || n == "]" || n == "}") continue;
      out += ", ";
    } else if (t == ":") {
      out += ": ";
    } else if (t == "|") {
      out += " | ";
    } else if (t == "await") {
      out += "await ";
    } else {
      out += t;
    }
  }
  return out;
}

namespace convert {

std::vector<FennickEntry> fennick(Transaction &transaction, const Handle &handle, bool ownership,
                                  const FennickNaming &naming, FileFacts *files) {
  std::vector<FennickEntry> out;
  fennick(transaction, handle, ownership, naming, files, out);
  return out;
}

// Makes the report of one module in `out`, whose old entries lend their buffers. The first pass
// over the whole tree comes before the second, and the entries are filled once both are done.
void fennick(Transaction &transaction, const Handle &handle, bool ownership,
             const FennickNaming &naming, FileFacts *files, std::vector<FennickEntry> &out) {
  // Held until the function returns: the queue and the state's caches point into the tree, and
  // `module` refers to the loaded data.
  std::shared_ptr<const py::Parsed> ast = transaction.get_ast(handle);
  std::shared_ptr<const Load> load = transaction.get_load(handle);
  TORVANE_CHECK(ast != nullptr && load != nullptr,
                "the fennick report runs while the module's tree and text are held");
  const Module &module = load->module;
  // Declared before the state, which keeps a pointer to it, so that it is destroyed after the
  // state.
  std::optional<FileFacts> own_files;
  if (!files) files = &own_files.emplace();
  src::File file{files->of(module.path().as_path())};
  ModuleName emitted = emitted_module_name(naming, file.key, module.name());
  FennickState state(transaction, handle, naming, module, emitted, file, *files);
  Entries entries(out);
  Facts &facts = state.facts();
  // Each list starts with the emptied buffer of the entry it will later be moved back into, so the
  // position must be the same in `take` and `set`.
  facts.modules.text = entries.take(kModules);
  facts.declaration_locations.text = entries.take(kDeclarationLocations);
  facts.definition_locations.text = entries.take(kDefinitionLocations);
  facts.import_star_locations.text = entries.take(kImportStarLocations);
  facts.file_calls.text = entries.take(kFileCalls);
  facts.callee_to_callers.text = entries.take(kCalleeToCallers);
  facts.containing_top_level_declarations.text = entries.take(kContainingTopLevelDeclarations);
  facts.declaration_docstrings.text = entries.take(kDeclarationDocstrings);
  facts.name_to_snames.text = entries.take(kNameToSNames);
  // The two lists of cross-references are each the inside of one fact, which is opened around
  // them now, so that they are not copied into it at the end.
  for (auto [list, i] : {std::pair{&facts.xrefs_via_name, kXRefsViaNameByFile},
                         std::pair{&facts.xrefs, kXRefsByFile}}) {
    // The opening is written first and `start` is set behind it; otherwise `next` would put a
    // comma before the first reference. `close_xrefs_by_file` completes the fact after the passes.
    list->text = entries.take(i);
    rendered::open_xrefs_by_file(list->text, facts.file_json);
    list->start = list->text.size();
  }
  // The empty name gets its name fact too, to go with the entry for `Name{""}` below.
  state.record_name("");
  const std::string &text = module.contents();
  src::FileLanguage language{file, 7};
  src::FileLines lines = file_lines(module, file);
  digest::FileDigest digest{file, digest::Digest{blake3_hex(text), text.size()}};
  std::shared_ptr<const Exports> exports = transaction.get_exports_data(handle);
  std::optional<py::TextRange> docstring = exports ? exports->docstring_range() : std::nullopt;
  for (const auto &[prefix, range] : all_modules_with_range(emitted, 0)) {
    state.record_name(prefix);
    facts.modules.add(python::Module{Name{prefix}});
  }
  // The module is its own top-level declaration and spans the whole tree. Its facts are written
  // before the passes run, so they come first in their lists.
  python::Declaration module_decl{facts.module};
  py::TextRange tree = ast->module.range;
  DeclarationInfo own{module_decl,   python::Definition{python::ModuleDefinition{facts.module}},
                      module_decl,   span_of(tree),
                      span_of(tree), docstring};
  state.declaration_facts(own);
  // At the top level the module is both the container and the top-level declaration, and no name
  // is declared `global` or `nonlocal`.
  NodeContext root{std::make_shared<const python::DeclarationContainer>(
                       python::DeclarationContainer{facts.module}),
                   std::make_shared<const python::Declaration>(module_decl),
                   std::make_shared<const std::vector<std::string>>(),
                   std::make_shared<const std::vector<std::string>>()};
  std::vector<QueueEntry> queue;
  // Must finish before the loop below begins: a function's body may use names that are declared
  // further down, and the second pass looks up every binding by the offset recorded here.
  state.declare_statements(ast->module.body, root, queue);
  for (const QueueEntry &e : queue) state.process_statement(*e.stmt, e.next, e.context, e.bindings);
  std::optional<gencode::GenCode> marker = generated_marker(text, file);

  entries.schema(kSchema);
  entries.single(kName, Name{""});
  entries.set(kModules, python::Module::FENNICK_name(), std::move(facts.modules));
  entries.single(kLanguage, language);
  entries.single(kLines, lines);
  entries.single(kDigest, digest);
  entries.set(kDeclarationLocations, python::DeclarationLocation::FENNICK_name(),
              std::move(facts.declaration_locations));
  entries.set(kDefinitionLocations, python::DefinitionLocation::FENNICK_name(),
              std::move(facts.definition_locations));
  entries.set(kImportStarLocations, python::ImportStarLocation::FENNICK_name(),
              std::move(facts.import_star_locations));
  entries.set(kFileCalls, python::FileCall::FENNICK_name(), std::move(facts.file_calls));
  entries.set(kCalleeToCallers, python::CalleeToCaller::FENNICK_name(),
              std::move(facts.callee_to_callers));
  entries.set(kContainingTopLevelDeclarations,
              python::ContainingTopLevelDeclaration::FENNICK_name(),
              std::move(facts.containing_top_level_declarations));
  // The closing text has to be added before the list is moved into its entry.
  rendered::close_xrefs_by_file(facts.xrefs_via_name.text);
  entries.set(kXRefsViaNameByFile, python::XRefsViaNameByFile::FENNICK_name(),
              std::move(facts.xrefs_via_name));
  {
    FactList by_target{entries.take(kXRefsViaNameByTarget)};
    // Can be written just now, when the spans of each target are complete. The targets keep the
    // order of their first use.
    for (const XRefTarget &target : facts.xrefs_by_target) {
      rendered::xrefs_via_name_by_target(by_target.next(), target.name_json, facts.file_json,
                                         target.spans);
    }
    entries.set(kXRefsViaNameByTarget, python::XRefsViaNameByTarget::FENNICK_name(),
                std::move(by_target));
  }
  rendered::close_xrefs_by_file(facts.xrefs.text);
  entries.set(kXRefsByFile, python_xrefs::XRefsByFile::FENNICK_name(), std::move(facts.xrefs));
  entries.set(kDeclarationDocstrings, python::DeclarationDocstring::FENNICK_name(),
              std::move(facts.declaration_docstrings));
  entries.set(kNameToSNames, python::NameToSName::FENNICK_name(), std::move(facts.name_to_snames));
  // A module without a marker still gets this entry, with no facts in it.
  FactList gen{entries.take(kGenCode)};
  if (marker) gen.add(*marker);
  entries.set(kGenCode, gencode::GenCode::FENNICK_name(), std::move(gen));
  if (ownership) {
    // Skips the schema entry, which belongs to no file.
    for (size_t i = 1; i < out.size(); ++i) out[i].unit = file.key;
  }
}

} // namespace convert

} // namespace torvane::fennick
