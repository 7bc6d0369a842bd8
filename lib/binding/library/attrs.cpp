/*
 * Scans the statements of a class body for functions decorated with `@<name>.default`,
 * `@<name>.validator` or `@<name>.converter`, and files them by field name. The scan recurses
 * through compound statements and hands each function to one visitor, which counts its parameters
 * and compares the counts with the arguments attrs passes. All results go into the caller's `out`,
 * so the order in which blocks are visited decides which method is the first or last for a field.
 */
#include "lib/binding/library/attrs.h"

namespace torvane::binding {

std::string_view attrs_problem_text(AttrsMethodProblem p) {
  switch (p) {
  case AttrsMethodProblem::TooFewPositional:
    return "it accepts too few positional parameters";
  case AttrsMethodProblem::ExtraRequired:
    return "it has required parameters that attrs does not pass";
  case AttrsMethodProblem::RequiredKeywordOnly:
    return "it has a required keyword-only parameter that attrs cannot pass";
  }
  return "";
}

namespace {

struct ParamCounts {
  size_t positional = 0; // positional-only and ordinary, the receiver included
  size_t required = 0;   // of those, without a default
  bool star_args = false;
  bool required_keyword_only = false;
};

// A null list gives zero counts. For `(self, a, b=1, *, k)` the result is positional 3, required 2
// and `required_keyword_only` set.
ParamCounts count_params(const py::Parameters *p) {
  ParamCounts c;
  if (p == nullptr) return c;
  for (const auto *l : {&p->posonlyargs, &p->args}) {
    for (const py::ParameterWithDefault &x : *l) {
      ++c.positional;
      if (!x.default_value) ++c.required;
    }
  }
  c.star_args = static_cast<bool>(p->vararg);
  for (const py::ParameterWithDefault &x : p->kwonlyargs) {
    if (!x.default_value) c.required_keyword_only = true;
  }
  return c;
}

// A method called as `(self, a, b)`: the problem its parameters have, if any.
std::optional<AttrsMethodProblem> three_argument_problem(const ParamCounts &c) {
  // `*args` absorbs the missing positions, so `(self, *args)` passes with positional 1. This test
  // comes first: `(self, *, k)` is reported as too few, not for its keyword.
  if (c.positional <= 2 && !c.star_args) return AttrsMethodProblem::TooFewPositional;
  if (c.required <= 3 && !c.required_keyword_only) return std::nullopt;
  // Too many required positionals outrank a required keyword: `(self, a, b, c, *, k)` has required
  // 4 and gives `ExtraRequired`.
  return c.required >= 4 ? AttrsMethodProblem::ExtraRequired
                         : AttrsMethodProblem::RequiredKeywordOnly;
}

void visit_def(const py::StmtFunctionDef &def, AttrsDecoratorMethods &out) {
  std::optional<ParamCounts> counts;
  for (const py::Decorator &d : def.decorator_list) {
    const auto *attr = d.expression.dyn<py::ExprAttribute>();
    // Only a bare `@x.kind` on a plain name counts; a called decorator or a dotted base such as
    // `@a.x.default` is passed over.
    if (attr == nullptr) continue;
    const auto *base = attr->value.dyn<py::ExprName>();
    if (base == nullptr) continue;
    // Counted at the first decorator of that shape and reused for others stacked on the same
    // function.
    if (!counts) counts = count_params(def.parameters.get());
    std::string field(base->id.view());
    std::string_view kind = attr->attr.id.view();
    py::TextRange method = def.name.range;
    if (kind == "default") {
      // `insert` reports an entry already held for the field, which is how a second default method
      // is noticed.
      if (out.default_methods.insert(field, method)) out.duplicate_default_fields.insert(field);
      // Only the receiver is passed here, so `(self, n=0)` with required 1 is accepted and `(self,
      // n)` with required 2 is filed as a problem.
      if (counts->required <= 1 && !counts->required_keyword_only) continue;
      out.default_problems.push_back(
          AttrsMethodProblemEntry{field, method,
                                  counts->required >= 2 ? AttrsMethodProblem::ExtraRequired
                                                        : AttrsMethodProblem::RequiredKeywordOnly});
    } else if (kind == "validator") {
      if (auto p = three_argument_problem(*counts))
        out.validator_problems.push_back(AttrsMethodProblemEntry{field, method, *p});
    } else if (kind == "converter") {
      out.converter_methods.entry(field).or_insert(method);
      if (auto p = three_argument_problem(*counts))
        out.converter_problems.push_back(AttrsMethodProblemEntry{field, method, *p});
    }
  }
}

} // namespace

void collect_attrs_decorator_methods(std::span<const py::Stmt> body, AttrsDecoratorMethods &out) {
  for (const py::Stmt &s : body) {
    switch (s.kind()) {
    case py::StmtKind::FunctionDef:
      visit_def(s.as<py::StmtFunctionDef>(), out);
      break;
    case py::StmtKind::For: {
      const auto &f = s.as<py::StmtFor>();
      collect_attrs_decorator_methods(f.body.span(), out);
      collect_attrs_decorator_methods(f.orelse.span(), out);
      break;
    }
    case py::StmtKind::While: {
      const auto &w = s.as<py::StmtWhile>();
      collect_attrs_decorator_methods(w.body.span(), out);
      collect_attrs_decorator_methods(w.orelse.span(), out);
      break;
    }
    case py::StmtKind::If: {
      const auto &i = s.as<py::StmtIf>();
      collect_attrs_decorator_methods(i.body.span(), out);
      for (const py::ElifElseClause &c : i.elif_else_clauses)
        collect_attrs_decorator_methods(c.body.span(), out);
      break;
    }
    case py::StmtKind::With:
      collect_attrs_decorator_methods(s.as<py::StmtWith>().body.span(), out);
      break;
    case py::StmtKind::Match:
      for (const py::MatchCase &c : s.as<py::StmtMatch>().cases)
        collect_attrs_decorator_methods(c.body.span(), out);
      break;
    case py::StmtKind::Try: {
      const auto &t = s.as<py::StmtTry>();
      collect_attrs_decorator_methods(t.body.span(), out);
      for (const py::ExceptHandler &h : t.handlers)
        collect_attrs_decorator_methods(h.body.span(), out);
      collect_attrs_decorator_methods(t.orelse.span(), out);
      collect_attrs_decorator_methods(t.finalbody.span(), out);
      break;
    }
    default:
      break;
    }
  }
}

} // namespace torvane::binding
