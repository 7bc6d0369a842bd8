/*
 * Walks a Python statement tree once, depth first, and appends a symbol for each definition or
 * binding it recognises. The `Context` handed down says which scope a statement sits in; function
 * and class statements make a new one, while branches, loops and `try` blocks pass theirs on
 * unchanged. A symbol is pushed before its body is visited, so the body can use the returned value
 * as its parent. The output vector is the only state kept between statements, and its length
 * supplies the next index.
 */
#include "lib/export/symbols.h"

#include "python_model/ast.h"
#include "python_model/identifier.h"
#include "util/check.h"

#include <limits>

namespace torvane::symbols {

namespace {

class Builder {
public:
  explicit Builder(std::vector<FlatSymbol> &out) : out_(out) {}

  void body(const py::NodeList<py::Stmt> &statements, const Context &ctx) {
    for (const py::Stmt &s : statements) stmt(s, ctx);
  }

private:
  // Appends a symbol and returns the value its children use as parent.
  uint32_t push(py::TextRange range, uint32_t parent, SymbolKind kind) {
    size_t index = out_.size();
    TORVANE_CHECK(index <= std::numeric_limits<uint32_t>::max(),
                  "flat symbol index should fit in u32");
    // The returned value is index + 1, so the index has to stay below the u32 maximum: 4294967294
    // still gives 4294967295, but one more would wrap to 0, the value that means module level.
    TORVANE_CHECK(index < std::numeric_limits<uint32_t>::max(),
                  "flat symbol count should fit in u32");
    out_.push_back(FlatSymbol{range, parent, kind});
    return static_cast<uint32_t>(index) + 1;
  }

  // Handles each leaf of a possibly nested target. A `return` in the lambda ends that leaf only,
  // so the other names of `a, (b, *c)` are still visited.
  void target(const py::Expr &t, const Context &ctx) {
    Ast::expr_assignment_targets(t, [&](const py::Expr &leaf) {
      if (const auto *name = leaf.dyn<py::ExprName>()) {
        // Bare names bound in a function are locals and give no symbol.
        if (ctx.container == Container::Function || name->id.empty()) return;
        // The constant test comes first, so `MAX = 3` in a class is a Constant and not an
        // Attribute.
        SymbolKind kind = is_constant_name(name->id.view())   ? SymbolKind::Constant
                          : ctx.container == Container::Class ? SymbolKind::Attribute
                                                              : SymbolKind::Variable;
        push(name->range, ctx.parent, kind);
        return;
      }
      if (const auto *attr = leaf.dyn<py::ExprAttribute>()) {
        const auto *base = attr->value.dyn<py::ExprName>();
        // Only a direct `self.x` matches. In `self.a.b = 1` the base of `b` is itself an
        // attribute, so `base` is null and nothing is recorded.
        if (base != nullptr && ctx.self_name && base->id.view() == *ctx.self_name) {
          push(attr->attr.range, ctx.self_owner, SymbolKind::Attribute);
        }
      }
    });
  }

  // Positional-only parameters come first in a signature, so they are tried first. With only
  // `*args` or keyword-only parameters there is no name to match.
  static std::optional<std::string_view> first_parameter(const py::Parameters *params) {
    if (params == nullptr) return std::nullopt;
    if (!params->posonlyargs.empty()) return params->posonlyargs[0].parameter.name.view();
    if (!params->args.empty()) return params->args[0].parameter.name.view();
    return std::nullopt;
  }

  void stmt(const py::Stmt &s, const Context &ctx) {
    switch (s.kind()) {
    case py::StmtKind::FunctionDef: {
      const auto &f = s.as<py::StmtFunctionDef>();
      // Leaves before the body is visited, so definitions nested in a nameless function are
      // skipped too.
      if (f.name.empty()) return;
      bool in_class = ctx.container == Container::Class;
      uint32_t value =
          push(f.name.range, ctx.parent, in_class ? SymbolKind::Method : SymbolKind::Function);
      bool is_static = false;
      for (const py::Decorator &d : f.decorator_list) {
        if (Ast::decorator_trailing_name(d.expression) == "staticmethod") is_static = true;
      }
      // `ctx.parent` becomes the owner of `self.x`, which makes such attributes siblings of the
      // method under the class. `self_name` starts empty, so a function nested in a method records
      // none.
      Context inner{Container::Function, value, std::nullopt, ctx.parent};
      // Python passes the class to `__new__` even when it is marked static, so its first parameter
      // still counts.
      if (in_class && (!is_static || f.name.view() == "__new__")) {
        inner.self_name = first_parameter(f.parameters.get());
      }
      body(f.body, inner);
      return;
    }
    case py::StmtKind::ClassDef: {
      const auto &c = s.as<py::StmtClassDef>();
      if (c.name.empty()) return;
      uint32_t value = push(c.name.range, ctx.parent, SymbolKind::Class);
      body(c.body, Context{Container::Class, value, std::nullopt, 0});
      return;
    }
    case py::StmtKind::TypeAlias: {
      const auto &t = s.as<py::StmtTypeAlias>();
      const auto *name = t.name.dyn<py::ExprName>();
      if (ctx.container != Container::Function && name != nullptr && !name->id.empty()) {
        push(name->range, ctx.parent, SymbolKind::TypeAlias);
      }
      return;
    }
    // Chained targets, as in `a = b = 1`, are handled left to right. Repeated bindings are not
    // merged.
    case py::StmtKind::Assign:
      for (const py::Expr &t : s.as<py::StmtAssign>().targets) target(t, ctx);
      return;
    case py::StmtKind::AugAssign:
      target(s.as<py::StmtAugAssign>().target, ctx);
      return;
    case py::StmtKind::AnnAssign:
      target(s.as<py::StmtAnnAssign>().target, ctx);
      return;
    case py::StmtKind::For: {
      const auto &f = s.as<py::StmtFor>();
      target(f.target, ctx);
      body(f.body, ctx);
      body(f.orelse, ctx);
      return;
    }
    case py::StmtKind::While: {
      const auto &w = s.as<py::StmtWhile>();
      body(w.body, ctx);
      body(w.orelse, ctx);
      return;
    }
    case py::StmtKind::If: {
      const auto &i = s.as<py::StmtIf>();
      body(i.body, ctx);
      for (const py::ElifElseClause &c : i.elif_else_clauses) body(c.body, ctx);
      return;
    }
    case py::StmtKind::With:
      body(s.as<py::StmtWith>().body, ctx);
      return;
    case py::StmtKind::Match:
      for (const py::MatchCase &c : s.as<py::StmtMatch>().cases) body(c.body, ctx);
      return;
    case py::StmtKind::Try: {
      const auto &t = s.as<py::StmtTry>();
      body(t.body, ctx);
      for (const py::ExceptHandler &h : t.handlers) body(h.body, ctx);
      body(t.orelse, ctx);
      body(t.finalbody, ctx);
      return;
    }
    case py::StmtKind::Return:
    case py::StmtKind::Delete:
    case py::StmtKind::Raise:
    case py::StmtKind::Assert:
    case py::StmtKind::Import:
    case py::StmtKind::ImportFrom:
    case py::StmtKind::Global:
    case py::StmtKind::Nonlocal:
    case py::StmtKind::Expr:
    case py::StmtKind::Pass:
    case py::StmtKind::Break:
    case py::StmtKind::Continue:
    case py::StmtKind::IpyEscapeCommand:
      return;
    }
    TORVANE_UNREACHABLE("statement kind {}", static_cast<int>(s.kind()));
  }

  std::vector<FlatSymbol> &out_;
};

} // namespace

// Parent values count from the start of `out`, not from this call: with five symbols already
// there, the first new one has the value 6.
void build(const py::NodeList<py::Stmt> &statements, const Context &context,
           std::vector<FlatSymbol> &out) {
  Builder(out).body(statements, context);
}

} // namespace torvane::symbols
