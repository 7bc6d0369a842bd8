// Names written in type comments. The binder reads a type comment as a quoted annotation
// parsed in place, so every name in it is keyed by its place in the comment like a name in a
// string annotation; the syntax tree holds no node there. These read the comment again where
// the editor asks: the identifier at a position, and where a name is written.

#include "lib/state/lsp/ide.h"

#include "python_model/type_comment.h"

namespace torvane::ide {

namespace {

// The type text of the comment on the line of `offset`, when the offset lies in it.
std::optional<TextRange> type_comment_around(const Module &module, uint32_t offset) {
  const Comment *comment = module.ignore().comments().get(module.lined_buffer().line_of(offset));
  if (comment == nullptr || offset < comment->range.start) return std::nullopt;
  std::optional<TextRange> text = type_comment_text(module.contents(), comment->range);
  if (!text || !text->contains_inclusive(offset)) return std::nullopt;
  return text;
}

// Pushes the nodes of `e` that cover `offset`, outermost first, down one chain.
void push_covering(const py::Expr &e, uint32_t offset, std::vector<py::NodeRef> &out) {
  if (!e || !e.range().contains_inclusive(offset)) return;
  out.emplace_back(e);
  if (const auto *a = e.dyn<py::ExprAttribute>();
      a != nullptr && a->attr.range.contains_inclusive(offset)) {
    out.emplace_back(a->attr);
    return;
  }
  bool found = false;
  py::recurse(e, [&](const py::Expr &child) {
    if (found || !child || !child.range().contains_inclusive(offset)) return;
    found = true;
    push_covering(child, offset, out);
  });
}

} // namespace

std::optional<IdentifierWithContext> identifier_in_type_comment(const Module &module,
                                                                uint32_t offset) {
  std::optional<TextRange> text = type_comment_around(module, offset);
  if (!text) return std::nullopt;
  std::optional<IdentifierWithContext> out;
  for_each_type_comment_expression(module.contents(), *text, [&](const py::Expr &e) {
    if (out) return;
    std::vector<py::NodeRef> nodes;
    push_covering(e, offset, nodes);
    std::reverse(nodes.begin(), nodes.end());
    out = identifier_from_covering_nodes(nodes);
  });
  return out;
}

std::vector<TypeCommentName> type_comment_names(const Module &module, std::string_view name) {
  std::vector<TypeCommentName> out;
  for (const auto &[line, comment] : module.ignore().comments()) {
    std::optional<TextRange> text = type_comment_text(module.contents(), comment.range);
    if (!text || module.code_at(*text).find(name) == std::string_view::npos) continue;
    for_each_type_comment_expression(module.contents(), *text, [&](const py::Expr &root) {
      std::vector<const py::Expr *> stack{&root};
      while (!stack.empty()) {
        const py::Expr &e = *stack.back();
        stack.pop_back();
        if (const auto *n = e.dyn<py::ExprName>(); n != nullptr && n->id.view() == name) {
          out.push_back(TypeCommentName{n->range, std::nullopt});
        } else if (const auto *a = e.dyn<py::ExprAttribute>();
                   a != nullptr && a->attr.view() == name) {
          out.push_back(TypeCommentName{a->attr.range, a->value.range()});
        }
        py::recurse(e, [&](const py::Expr &child) {
          if (child) stack.push_back(&child);
        });
      }
    });
  }
  return out;
}

} // namespace torvane::ide
