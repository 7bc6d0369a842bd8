// "Invert boolean `{}`": a variable comes to hold the opposite truth value; every value
// assigned to it is negated and every read of it is negated, so the program behaves the same.

#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "types/display.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::quick_fixes {

namespace {

struct AssignmentPlan {
  enum class Kind : uint8_t { Negation, BooleanLiteral, Other };
  Kind kind;
  bool literal = false;
  TextRange operand;
  TextRange target;
  TextRange value;
};

struct LoadEdit {
  std::string text;
  TextRange range;
};

class InvertBooleanCollector : public py::Visitor {
public:
  InvertBooleanCollector(std::string name, const std::set<std::pair<uint32_t, uint32_t>> &refs)
      : name_(std::move(name)), refs_(refs) {}
  std::vector<AssignmentPlan> plans;
  std::vector<LoadEdit> loads;
  std::vector<TextRange> stores;
  bool invalid = false;

  bool is_ref(TextRange r) const { return refs_.contains({r.start, r.end}); }
  // The values `not name` that a negation plan already unwraps: their read is rewritten as
  // any other, or `flag = not flag` would lose both negations.
  std::vector<TextRange> unwrapped;
  void plan(const py::Expr &target, const py::Expr &value) {
    auto *n = target.dyn<py::ExprName>();
    if (!n || n->id.view() != name_ || !is_ref(n->range)) return;
    AssignmentPlan p{AssignmentPlan::Kind::Other, false, {}, n->range, value.range()};
    if (auto *b = value.dyn<py::ExprBooleanLiteral>()) {
      p.kind = AssignmentPlan::Kind::BooleanLiteral;
      p.literal = b->value;
    } else if (auto *u = value.dyn<py::ExprUnaryOp>(); u && u->op == py::UnaryOp::Not) {
      p.kind = AssignmentPlan::Kind::Negation;
      p.operand = u->operand.range();
      unwrapped.push_back(u->range);
    }
    plans.push_back(p);
  }
  void visit_stmt(const py::Stmt &s) override {
    if (auto *a = s.dyn<py::StmtAssign>(); a && a->targets.size() == 1)
      plan(a->targets[0], a->value);
    if (auto *a = s.dyn<py::StmtAnnAssign>(); a && a->value) plan(a->target, a->value);
    walk_stmt(s);
  }
  void visit_expr(const py::Expr &e) override {
    // A test of `not name` becomes a test of the bare name.
    if (auto *u = e.dyn<py::ExprUnaryOp>();
        u && u->op == py::UnaryOp::Not &&
        std::find(unwrapped.begin(), unwrapped.end(), u->range) == unwrapped.end()) {
      if (auto *n = u->operand.dyn<py::ExprName>();
          n && n->id.view() == name_ && n->ctx == py::ExprContext::Load && is_ref(n->range)) {
        loads.push_back({name_, u->range});
        return;
      }
    }
    if (auto *n = e.dyn<py::ExprName>(); n && n->id.view() == name_ && is_ref(n->range)) {
      switch (n->ctx) {
      case py::ExprContext::Load:
        loads.push_back({fmt::format("(not {})", name_), n->range});
        break;
      case py::ExprContext::Store:
        stores.push_back(n->range);
        break;
      default:
        invalid = true;
      }
      return;
    }
    walk_expr(e);
  }

private:
  std::string name_;
  const std::set<std::pair<uint32_t, uint32_t>> &refs_;
};

std::string apply_edits_to_slice(std::string_view text, TextRange range,
                                 const std::vector<LoadEdit> &edits) {
  std::string out(text.substr(range.start, range.end - range.start));
  std::vector<LoadEdit> inside;
  for (const LoadEdit &e : edits)
    if (range_contains(range, e.range)) inside.push_back(e);
  std::stable_sort(inside.begin(), inside.end(), [](const LoadEdit &a, const LoadEdit &b) {
    return a.range.start < b.range.start;
  });
  for (auto it = inside.rbegin(); it != inside.rend(); ++it)
    out.replace(it->range.start - range.start, it->range.end - it->range.start, it->text);
  return out;
}

// Whether the expression at `range` is known to be a `bool`: inverting a variable that holds
// other values would change what it holds, not only its truth.
bool is_bool_valued(Transaction &t, const Handle &handle, TextRange range) {
  std::optional<Type> ty = ide::get_type_trace(t, handle, range);
  if (!ty) return false;
  std::string s =
      as_lsp_string_with_options(*ty, std::nullopt, TypeDisplayMode::Plain, false, std::nullopt);
  return s == "bool" || s == "Literal[True]" || s == "Literal[False]" ||
         s == "Literal[True, False]" || s == "Literal[False, True]";
}

} // namespace

std::vector<LocalRefactorCodeAction>
invert_boolean_code_actions(Transaction &t, const Handle &handle, TextRange range) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return out;
  const LoadedModule &m = *lm;
  std::optional<ide::IdentifierWithContext> id = ide::identifier_at(t, handle, range.start);
  if (!id || id->context.kind != ide::IdentifierContext::Kind::Expr) return out;
  auto defs = ide::find_definition(t, handle, range.start, ide::FindPreference::default_());
  auto *list = std::get_if<ide::DefinitionList>(&defs);
  if (!list || list->empty()) return out;
  const auto &def = list->front();
  bool var = def.metadata.kind == ide::DefinitionMetadata::Kind::Variable ||
             def.metadata.kind == ide::DefinitionMetadata::Kind::VariableOrAttribute;
  if (!var || def.module.path() != handle.path() ||
      !(def.metadata.symbol_kind == SymbolKind::Variable ||
        def.metadata.symbol_kind == SymbolKind::Constant))
    return out;
  // A module-level or class-level variable is read from outside too, where nothing would be
  // negated: only function locals are inverted.
  bool local = false;
  for (const py::NodeRef &n : nodes_at(m.tree(), def.definition_range.start)) {
    if (n.is<py::StmtClassDef>()) break;
    if (n.is<py::StmtFunctionDef>()) {
      local = true;
      break;
    }
  }
  if (!local) return out;
  // A function's local is every use of its name in the function's own scope: the reference
  // set is those names; a use in a nested scope, or a `global`/`nonlocal` of it, declines.
  const py::StmtFunctionDef *func = nullptr;
  for (const py::NodeRef &n : nodes_at(m.tree(), def.definition_range.start)) {
    if ((func = n.dyn<py::StmtFunctionDef>())) break;
  }
  if (!func) return out;
  std::set<std::pair<uint32_t, uint32_t>> ref_set;
  bool nested_use = false;
  struct Scan : py::Visitor {
    std::string_view name;
    std::set<std::pair<uint32_t, uint32_t>> *refs;
    bool *nested;
    int depth = 0;
    void visit_stmt(const py::Stmt &s) override {
      if (auto *g = s.dyn<py::StmtGlobal>())
        for (const auto &id : g->names) *nested |= id.view() == name;
      if (auto *g = s.dyn<py::StmtNonlocal>())
        for (const auto &id : g->names) *nested |= id.view() == name;
      bool scope = s.is<py::StmtFunctionDef>() || s.is<py::StmtClassDef>();
      depth += scope;
      walk_stmt(s);
      depth -= scope;
    }
    void visit_parameter(const py::Parameter &p) override {
      if (p.name.view() == name) *nested = true;
      walk_parameter(p);
    }
    void visit_expr(const py::Expr &e) override {
      bool scope = e.is<py::ExprLambda>() || e.is<py::ExprListComp>() || e.is<py::ExprSetComp>() ||
                   e.is<py::ExprDictComp>() || e.is<py::ExprGenerator>();
      if (auto *n = e.dyn<py::ExprName>(); n && n->id.view() == name) {
        if (depth > 0)
          *nested = true;
        else
          refs->insert({n->range.start, n->range.end});
      }
      depth += scope;
      walk_expr(e);
      depth -= scope;
    }
  } scan;
  scan.name = id->identifier;
  scan.refs = &ref_set;
  scan.nested = &nested_use;
  scan.visit_body(func->body);
  if (nested_use || ref_set.empty()) return out;
  InvertBooleanCollector c(id->identifier, ref_set);
  c.visit_body(m.body());
  if (c.plans.empty() || c.invalid) return out;
  for (TextRange s : c.stores) {
    bool planned = false;
    for (const AssignmentPlan &p : c.plans) planned |= p.target == s;
    if (!planned) return out;
  }
  // Every reference must have been seen as a read, a `not` read or a planned store: a use
  // the walk cannot rewrite (a `global` statement, an annotation without a value) would keep
  // the old truth value.
  size_t seen = c.stores.size() + c.loads.size();
  if (seen < ref_set.size()) return out;
  for (const AssignmentPlan &p : c.plans) {
    if (!is_bool_valued(t, handle, p.value)) return out;
    if (p.kind == AssignmentPlan::Kind::Negation && !is_bool_valued(t, handle, p.operand))
      return out;
  }
  std::string_view text = m.text();
  LocalRefactorCodeAction a{
      fmt::format("Invert boolean `{}`", id->identifier), {}, "refactor.rewrite"};
  for (const AssignmentPlan &p : c.plans) {
    std::string v;
    switch (p.kind) {
    case AssignmentPlan::Kind::BooleanLiteral:
      v = p.literal ? "False" : "True";
      break;
    case AssignmentPlan::Kind::Negation:
      v = apply_edits_to_slice(text, p.operand, c.loads);
      break;
    case AssignmentPlan::Kind::Other:
      v = fmt::format("not ({})", apply_edits_to_slice(text, p.value, c.loads));
      break;
    }
    a.edits.push_back(TextEdit{m.module, p.value, v});
  }
  for (const LoadEdit &e : c.loads) {
    bool inside = false;
    for (const AssignmentPlan &p : c.plans) inside |= range_contains(p.value, e.range);
    if (!inside) a.edits.push_back(TextEdit{m.module, e.range, e.text});
  }
  out.push_back(std::move(a));
  return out;
}

} // namespace torvane::quick_fixes
