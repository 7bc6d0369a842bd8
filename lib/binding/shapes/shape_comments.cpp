/*
 * Attaches `# shapes:` and `# shaped:` comments to the declarations and annotations they stand
 * next to. A first pass parses the comments into directives keyed by line; a walk over the syntax
 * tree then lets declarations and annotations claim those lines, and each directive is matched to
 * an owner or reported. The results wait in the walk state, keyed by source range, until
 * bind_shape_comment is called for an annotation with the same range. That step finds the selected
 * type component, binds the payload and records it, so read_shape_comments must run before
 * annotations are bound.
 */
#include "lib/binding/shapes/shape_comments.h"

#include "lib/binding/key_tables.h"
#include "lib/binding/shapes/shape_hooks.h"
#include "lib/binding/shapes/shape_state.h"
#include "lib/error/collector.h"
#include "python_model/ast.h"
#include "python_parser/ast_ops.h"

#include <fmt/format.h>

namespace torvane::binding {

// ---- Claims

uint32_t ShapeClaims::line_of(TextSize offset) const { return lines_.line_of(offset).get(); }

// A line without a directive is dropped at once, so callers may claim freely. Several owners can
// claim one line; they are kept in the order of the walk, which matters when read_shape_comments
// takes the first of a kind.
void ShapeClaims::claim(uint32_t line, ShapeOwner owner) {
  if (directives_.get(line) == nullptr) return;
  owners.entry(line).or_insert(std::vector<ShapeOwner>{}).push_back(std::move(owner));
}

void ShapeClaims::claim_declaration(const py::NodeList<py::Decorator> &decorators,
                                    const py::Identifier &name) {
  auto walk = [&](TextSize start) {
    uint32_t line = line_of(start);
    while (line > 1) {
      --line;
      const Comment *c = comments_.get(LineNumber(line));
      // The climb goes on through a block of comment lines, ordinary ones included, and ends at
      // the first line without a comment, so a blank line cuts the block off from the declaration.
      if (c == nullptr) return;
      TextSize line_start = lines_.line_start(LineNumber(line));
      std::string_view before = lines_.code_at(line_start, c->range.start);
      // A comment with code before it belongs to that code, so it ends the block above the
      // declaration.
      if (before.find_first_not_of(" \t\f") != std::string_view::npos) return;
      const ShapeDirective *d = directives_.get(line);
      if (d != nullptr && d->kind == ShapeDirective::Kind::Shaped) return;
      if (d != nullptr) claim(line, ShapeOwner{ShapeOwner::Kind::Declaration, name.range, {}});
    }
  };
  for (const py::Decorator &d : decorators) walk(d.range.start);
  walk(name.range.start);
}

// Claims parts of an annotation that end on a line of their own. For `dict[`, `str,`, `Tensor,`
// and `]` on four lines, a comment after `Tensor,` gets the path TypeArg 1. path is one shared
// vector of steps from the annotation down to the component; each push is undone before returning,
// and an owner receives a copy.
void ShapeClaims::claim_components(TextRange annotation, const py::Expr &component,
                                   std::vector<ShapePathStep> &path, uint32_t enclosing_line) {
  uint32_t line = line_of(component.range().end);
  // A component ending on the same line as its parent leaves that line to the parent. The first
  // call passes the whole annotation, so if `x: Tensor = f(` continues over more lines, a comment
  // on that first line claims the annotation with an empty path.
  if (line != enclosing_line) {
    const ShapeDirective *d = directives_.get(line);
    if (d != nullptr && d->kind == ShapeDirective::Kind::Shaped)
      claim(line, ShapeOwner{ShapeOwner::Kind::Annotation, annotation, path});
  }
  if (const auto *b = component.dyn<py::ExprBinOp>(); b && b->op == py::Operator::BitOr) {
    path.push_back(ShapePathStep{ShapePathStep::Kind::UnionLeft, 0});
    claim_components(annotation, b->left, path, line);
    // The step is replaced in place for the right side. In `A | B | C`, which nests to the left, B
    // is reached by UnionLeft and then UnionRight, and C by UnionRight alone.
    path.back() = ShapePathStep{ShapePathStep::Kind::UnionRight, 0};
    claim_components(annotation, b->right, path, line);
    path.pop_back();
  } else if (const auto *s = component.dyn<py::ExprSubscript>()) {
    auto visit = [&](const py::Expr &arg, uint32_t i) {
      path.push_back(ShapePathStep{ShapePathStep::Kind::TypeArg, i});
      claim_components(annotation, arg, path, line);
      path.pop_back();
    };
    if (const auto *t = s->slice.dyn<py::ExprTuple>()) {
      for (size_t i = 0; i < t->elts.size(); ++i) visit(t->elts[i], static_cast<uint32_t>(i));
    } else {
      // A single argument is stored without a tuple around it, yet still counts as index 0, the
      // same rule that index_step uses when it follows the path back.
      visit(s->slice, 0);
    }
  }
}

void ShapeClaims::visit_stmt(const py::Stmt &s) {
  std::vector<ShapePathStep> path;
  switch (s.kind()) {
  case py::StmtKind::FunctionDef: {
    const auto &def = s.as<py::StmtFunctionDef>();
    claim_declaration(def.decorator_list, def.name);
    // Line numbers start at 1, so 0 matches no line and stands for a function that has neither a
    // return annotation nor a parameter node.
    uint32_t header = 0;
    if (def.returns) {
      // The line on which the header ends belongs to the return value. In `def f(x: Tensor) ->
      // Tensor:` on one line, a trailing comment describes the result and not x.
      header = line_of(def.returns.range().end);
      claim(header, ShapeOwner{ShapeOwner::Kind::Annotation, def.returns.range(), {}});
      claim_components(def.returns.range(), def.returns, path, header);
    } else if (def.parameters) {
      header = line_of(def.parameters->range.end);
      claim(header, ShapeOwner{ShapeOwner::Kind::MissingReturn, def.parameters->range, {}});
    }
    if (const py::Parameters *p = def.parameters.get()) {
      auto param = [&](const py::Parameter &x, TextRange whole) {
        uint32_t line = line_of(whole.end);
        // A parameter ending on the header line does not claim it. With a return annotation the
        // comment goes there; without one the MissingReturn claim leads to an error, and the
        // comment is not silently given to the parameter.
        if (line != header) {
          if (x.annotation) {
            claim(line, ShapeOwner{ShapeOwner::Kind::Annotation, x.annotation.range(), {}});
          } else {
            claim(line, ShapeOwner{ShapeOwner::Kind::UnannotatedParameter, x.range, {}});
          }
        }
        if (x.annotation) claim_components(x.annotation.range(), x.annotation, path, line);
      };
      // Source order: positional-only, ordinary, *args, keyword-only, **kwargs.
      for (const auto &x : p->posonlyargs) param(x.parameter, x.range);
      for (const auto &x : p->args) param(x.parameter, x.range);
      if (p->vararg) param(*p->vararg, p->vararg->range);
      for (const auto &x : p->kwonlyargs) param(x.parameter, x.range);
      if (p->kwarg) param(*p->kwarg, p->kwarg->range);
    }
    visit_body(def.body.span());
    return;
  }
  case py::StmtKind::ClassDef: {
    const auto &c = s.as<py::StmtClassDef>();
    claim_declaration(c.decorator_list, c.name);
    visit_body(c.body.span());
    return;
  }
  case py::StmtKind::AnnAssign: {
    const auto &a = s.as<py::StmtAnnAssign>();
    // The end of the whole statement counts, value included, so the comment may follow the value
    // in `x: Tensor = f()`.
    uint32_t line = line_of(a.range.end);
    claim(line, ShapeOwner{ShapeOwner::Kind::Annotation, a.annotation.range(), {}});
    claim_components(a.annotation.range(), a.annotation, path, line);
    return;
  }
  default:
    break;
  }
  // Reaches declarations and annotated assignments nested in compound statements such as `if`,
  // `for` and `with`. The cases above return early because they visit their bodies themselves.
  py::recurse_child_stmts(s, [&](const py::Stmt &child) { visit_stmt(child); });
}

// ---- Reading the comments

namespace {

// The `# shaped:` text after the colon: selectors, mode and payload text with its offset.
struct ShapedText {
  std::vector<uint32_t> selectors;
  bool selectors_written = false;
  ShapeCommentMode mode = ShapeCommentMode::Concise;
  std::string_view payload;
  size_t payload_offset = 0; // within the text
};

// Accepts three forms: a bare payload, selectors such as `.1 .0 = payload`, and `type = payload`.
// ` .1 .0 = [N]` yields selectors 1 and 0 and the payload `[N]`. A selector without digits, one
// that is too large, or a missing `=` after the first part gives nullopt. An empty payload passes
// here and is left to the expression parser.
std::optional<ShapedText> parse_shaped_text(std::string_view t) {
  ShapedText out;
  size_t i = 0;
  auto skip_space = [&]() {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  };
  skip_space();
  bool needs_equals = false;
  if (i < t.size() && t[i] == '.') {
    out.selectors_written = true;
    needs_equals = true;
    while (i < t.size() && t[i] == '.') {
      ++i;
      size_t start = i;
      uint64_t v = 0;
      // The bound on v ends the loop before 64 bits could overflow and also marks the number as
      // too large. The biggest index accepted is 4294967294.
      while (i < t.size() && t[i] >= '0' && t[i] <= '9' && v < UINT32_MAX)
        v = v * 10 + (t[i++] - '0');
      if (i == start || v >= UINT32_MAX) return std::nullopt;
      out.selectors.push_back(static_cast<uint32_t>(v));
      skip_space();
    }
  } else if (t.substr(i, 4) == "type") {
    size_t j = i + 4;
    while (j < t.size() && (t[j] == ' ' || t[j] == '\t')) ++j;
    // `type` is the mode word only when a single `=` follows. In `type == x` or `typed` it is the
    // beginning of an ordinary payload, so i stays put and the mode remains Concise.
    if (j < t.size() && t[j] == '=' && (j + 1 >= t.size() || t[j + 1] != '=')) {
      out.mode = ShapeCommentMode::Replace;
      i = j;
      needs_equals = true;
    }
  }
  if (needs_equals) {
    if (i >= t.size() || t[i] != '=') return std::nullopt;
    ++i;
    skip_space();
  }
  out.payload = t.substr(i);
  while (!out.payload.empty() && (out.payload.back() == ' ' || out.payload.back() == '\t'))
    out.payload.remove_suffix(1);
  out.payload_offset = i;
  return out;
}

} // namespace

// Works in three stages: read the comments into directives, let the tree claim their lines, then
// pair each directive with an owner. A comment that fails to parse is reported in the first stage
// and leaves no directive, so it draws no second error about its position.
void read_shape_comments(const ShapeContext &cx, py::ModModule &module) {
  const Module &m = cx.module;
  ShapeWalkState &state = cx.state;
  SmallMap<uint32_t, ShapeDirective> directives;
  for (const auto &[line, comment] : m.ignore().comments()) {
    std::string_view text = m.code_at(comment.range);
    size_t i = 1; // after `#`
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string_view rest = text.substr(i);
    ShapeDirective d;
    d.comment = comment.range;
    if (rest.starts_with("shapes:")) {
      d.kind = ShapeDirective::Kind::Shapes;
      size_t start = i + 7;
      std::string_view body = text.substr(start);
      d.shapes_text = std::string(body);
      d.shapes_range =
          TextRange{comment.range.start + static_cast<TextSize>(start), comment.range.end};
    } else if (rest.starts_with("shaped:")) {
      d.kind = ShapeDirective::Kind::Shaped;
      size_t start = i + 7;
      auto parsed = parse_shaped_text(text.substr(start));
      if (!parsed) {
        cx.errors.add(
            comment.range, ErrorKind::InvalidAnnotation,
            "Invalid `# shaped:` selector. Write `.<index>`, possibly repeated, followed by "
            "`= <payload>`");
        continue;
      }
      // Gives the parser the payload's position in the module, so that ranges in the payload are
      // file positions. For `# shaped: .1 = [N]` starting at offset 100, start is 9 and
      // payload_offset is 6, so the payload begins at 115.
      TextSize at = comment.range.start + static_cast<TextSize>(start + parsed->payload_offset);
      auto expr = Ast::parse_expr(parsed->payload, at);
      if (!expr.ok()) {
        cx.errors.add(comment.range, ErrorKind::InvalidAnnotation,
                      fmt::format("Could not parse `# shaped:` payload: {}", expr.error().message));
        continue;
      }
      // The payload is walked recursively later on, as module code is after its parse step.
      if (auto deep = Ast::expression_depth_error_impl(expr.value().expr)) {
        cx.errors.add(*deep, ErrorKind::InvalidAnnotation,
                      "Shape comment payload is too deeply nested");
        continue;
      }
      d.shaped.selectors = std::move(parsed->selectors);
      d.shaped.selectors_written = parsed->selectors_written;
      d.shaped.mode = parsed->mode;
      // The parse result lives only for this iteration, while the directive's payload is read
      // again when the annotation is bound, so the tree is cloned into the arena of the key
      // tables.
      d.shaped.payload =
          cx.keys.arena().make<py::Expr>(py::clone(expr.value().expr, cx.keys.arena().py_arena()));
      d.shaped.comment = comment.range;
    } else {
      continue;
    }
    directives.insert(line.get(), std::move(d));
  }
  // Most work is avoided here for a module without such comments, as the tree walk is skipped.
  if (directives.len() == 0) return;
  ShapeClaims claims(m.lined_buffer(), m.ignore().comments(), directives);
  claims.visit_body(module.body.span());
  for (auto &[line, d] : directives) {
    const std::vector<ShapeOwner> *owners = claims.owners.get(line);
    auto first_of = [&](ShapeOwner::Kind k) -> const ShapeOwner * {
      if (owners == nullptr) return nullptr;
      for (const ShapeOwner &o : *owners) {
        if (o.kind == k) return &o;
      }
      return nullptr;
    };
    if (d.kind == ShapeDirective::Kind::Shapes) {
      const ShapeOwner *o = first_of(ShapeOwner::Kind::Declaration);
      if (o == nullptr) {
        cx.errors.add(
            d.comment, ErrorKind::InvalidAnnotation,
            "A `# shapes:` comment must be on its own line directly above a function or class "
            "definition or one of its decorators");
      } else if (state.comment_declarations.get(o->range) != nullptr) {
        cx.errors.add(d.comment, ErrorKind::InvalidAnnotation, "Duplicate `# shapes:` comment");
      } else {
        state.comment_declarations.insert(o->range,
                                          std::make_pair(std::move(d.shapes_text), d.shapes_range));
      }
      continue;
    }
    // A real annotation takes precedence over the two claims that exist just to choose a better
    // message. Comments for different components of one annotation share its range as key and
    // gather in one list, each with its own path.
    if (const ShapeOwner *o = first_of(ShapeOwner::Kind::Annotation)) {
      d.shaped.path = o->path;
      state.comment_annotations.entry(o->range)
          .or_insert(std::vector<ShapeCommentAnnotation>{})
          .push_back(std::move(d.shaped));
    } else if (first_of(ShapeOwner::Kind::UnannotatedParameter) != nullptr) {
      cx.errors.add(d.comment, ErrorKind::InvalidAnnotation,
                    "A `# shaped:` comment needs a parameter annotation to apply to");
    } else if (first_of(ShapeOwner::Kind::MissingReturn) != nullptr) {
      cx.errors.add(d.comment, ErrorKind::InvalidAnnotation,
                    "A `# shaped:` comment after a function header needs a return annotation");
    } else {
      cx.errors.add(
          d.comment, ErrorKind::InvalidAnnotation,
          "A `# shaped:` comment must end the line of a parameter, a return annotation, an "
          "annotated assignment, or a complete type component");
    }
  }
}

// ---- Binding the comments of one annotation

namespace {

struct ResolvedShapeComment {
  TextRange target;
  size_t index = 0; // in the annotation's list
};

} // namespace

// Handles the comments stored for the annotation at range: each is resolved to a component,
// overlaps are ruled out, and the remaining payloads are bound. A comment that fails is reported
// and skipped without stopping the others.
void bind_shape_comment(const ShapeContext &cx, py::Expr &annotation, TextRange range,
                        LegacyTParamCollector *collector, Usage &usage,
                        bool is_class_member_annotation) {
  ShapeWalkState &state = cx.state;
  if (state.comment_annotations.len() == 0) return;
  // The entry is taken out of the map, so a second call with the same range finds nothing and
  // cannot report or bind the comments twice. The range must equal the annotation range recorded
  // by the claims.
  auto entry = state.comment_annotations.shift_remove(range);
  if (!entry) return;
  std::vector<ShapeCommentAnnotation> &comments = *entry;
  std::vector<ResolvedShapeComment> resolved;
  for (size_t ci = 0; ci < comments.size(); ++ci) {
    const ShapeCommentAnnotation &c = comments[ci];
    const py::Expr *at = &annotation;
    std::optional<std::string> problem;
    // Moves `at` to type argument i of the subscript it points to, or sets problem and leaves it
    // unchanged. For `Annotated[T, meta]` index 0 selects T and other indices are refused as
    // metadata; for `Literal` no index is allowed.
    auto index_step = [&](uint32_t i) {
      const auto *sub = at->dyn<py::ExprSubscript>();
      if (sub == nullptr) {
        problem = "A shape comment `.args` selector requires a written subscript";
        return;
      }
      auto se = cx.special_export(sub->value);
      if (se == SpecialExport::Literal || (se == SpecialExport::Annotated && i != 0)) {
        problem = "A shape comment cannot select literal values or annotation metadata";
        return;
      }
      if (se == SpecialExport::Shaped) {
        problem = "A shape comment cannot select inside an existing `Shaped` annotation";
        return;
      }
      if (const auto *t = sub->slice.dyn<py::ExprTuple>()) {
        if (i < t->elts.size()) {
          at = &t->elts[i];
          return;
        }
      } else if (i == 0) {
        at = &sub->slice;
        return;
      }
      problem = fmt::format("Shape comment type argument index {} is out of range", i);
    };
    // The path derived from the comment's position is followed first, and the written selectors
    // continue from there. After `list[Tensor],` on its own line inside a larger annotation, `.0`
    // therefore means Tensor and not the first argument of the whole annotation.
    for (const ShapePathStep &step : c.path) {
      if (problem) break;
      if (step.kind == ShapePathStep::Kind::TypeArg) {
        index_step(step.index);
        continue;
      }
      const auto *op = at->dyn<py::ExprBinOp>();
      if (op == nullptr || op->op != py::Operator::BitOr) {
        problem = "A shape comment union component requires a written union";
        break;
      }
      at = step.kind == ShapePathStep::Kind::UnionLeft ? &op->left : &op->right;
    }
    for (uint32_t i : c.selectors) {
      if (problem) break;
      index_step(i);
    }
    if (!problem) {
      if (at->is<py::ExprStarred>()) {
        problem = "A shape comment cannot target a starred type component";
      } else if (at->is<py::ExprList>() || at->is<py::ExprEllipsisLiteral>()) {
        problem = "A shape comment cannot select a list-valued or ellipsis type argument";
      } else if (const auto *sub = at->dyn<py::ExprSubscript>();
                 sub != nullptr && cx.special_export(sub->value) == SpecialExport::Shaped) {
        problem = "A shape comment cannot target an existing `Shaped` annotation";
      }
    }
    if (problem) {
      cx.errors.add(c.comment, ErrorKind::InvalidAnnotation, std::move(*problem));
      continue;
    }
    resolved.push_back(ResolvedShapeComment{at->range(), ci});
  }
  std::vector<bool> marked(resolved.size(), false);
  for (size_t i = 0; i < resolved.size(); ++i) {
    // Each pair is compared once, and equal ranges count as overlapping. If one comment targets
    // `list[Tensor]` and another the Tensor inside it, both are marked and neither is bound, with
    // the error placed on the later of the two.
    for (size_t j = 0; j < i; ++j) {
      TextRange first = resolved[i].target, second = resolved[j].target;
      if (first.contains_range(second) || second.contains_range(first)) {
        marked[i] = marked[j] = true;
        cx.errors.add(comments[resolved[i].index].comment, ErrorKind::InvalidAnnotation,
                      "Shape comments in one annotation must target disjoint type components");
      }
    }
  }
  for (size_t i = 0; i < resolved.size(); ++i) {
    if (marked[i]) continue;
    // resolved has no entries for failed comments, so its positions can differ from those in
    // comments; the stored index leads back to the right one.
    ShapeCommentAnnotation &c = comments[resolved[i].index];
    // name_context holds this annotation's range while the payload is bound and is put back
    // afterwards, so the surrounding binding continues with the value it had.
    std::optional<TextRange> saved = std::exchange(state.name_context, range);
    cx.bind_type(*c.payload, collector, false, false, usage, is_class_member_annotation);
    state.name_context = saved;
    cx.bound_comments.insert(resolved[i].target,
                             BoundShapeComment{c.payload, c.comment, c.mode, c.selectors_written});
  }
}

} // namespace torvane::binding
