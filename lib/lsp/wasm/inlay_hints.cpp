// File: lib/lsp/wasm/inlay_hints.cpp
//
// Inlay hints: the inferred type after an unannotated variable and after the parameter list
// of a function without a return annotation, when it tells the reader something (never for
// `Any`, a literal value, or a constructor call that already names the type).

#include "lib/binding/bindings.h"
#include "lib/lsp/wasm/editor.h"
#include "python_model/ast.h"
#include "types/all.h"
#include "types/display.h"

namespace torvane::editor {

namespace {

bool is_literal_value(const py::Expr &e) {
  switch (e.kind()) {
  case py::ExprKind::StringLiteral:
  case py::ExprKind::BytesLiteral:
  case py::ExprKind::NumberLiteral:
  case py::ExprKind::BooleanLiteral:
  case py::ExprKind::NoneLiteral:
  case py::ExprKind::EllipsisLiteral:
    return true;
  default:
    return false;
  }
}

// Whether a hint for `value`'s type adds anything.
bool worth_a_hint(const py::Expr &value, const Type &type) {
  if (type.is_any()) return false;
  if (is_literal_value(value)) return false;
  if (const auto *tuple = value.dyn<py::ExprTuple>()) {
    if (tuple->elts.empty()) return false;
    for (const py::Expr &e : tuple->elts) {
      if (is_literal_value(e)) return false;
    }
  }
  if (const auto *call = value.dyn<py::ExprCall>()) {
    if (const ClassType *cls = type.get_if<TypeKind::ClassType>();
        cls && cls->targs().args().empty()) {
      std::string_view callee;
      if (const auto *n = call->func.dyn<py::ExprName>()) callee = n->id.view();
      if (const auto *a = call->func.dyn<py::ExprAttribute>()) callee = a->attr.view();
      if (callee == cls->cls().name().view()) return false;
    }
  }
  if (const auto *attr = value.dyn<py::ExprAttribute>()) {
    if (const Literal *lit = type.get_if<TypeKind::Literal>();
        lit && lit->value.kind() == Lit::Kind::Enum) {
      (void)attr;
      return false;
    }
  }
  return true;
}

} // namespace

std::optional<std::vector<InlayHintData>> inlay_hints(Transaction &t, const Handle &handle,
                                                      const InlayHintConfig &config,
                                                      ide::ImportFormat) {
  std::optional<Module> module = ide::loaded_module(t, handle);
  std::shared_ptr<const ModuleAnswers> answers = ide::module_answers(t, handle);
  std::shared_ptr<const py::Parsed> ast = ide::module_ast(t, handle);
  if (!module || !answers || !ast) return std::nullopt;
  std::vector<InlayHintData> out;
  auto hint = [&](uint32_t at, std::string prefix, const Type &type) {
    const std::string text = display_string(type);
    InlayHintData h;
    h.position = module->lined_buffer().to_lsp_position(at, module->notebook());
    h.label = prefix + text;
    h.text_edits = std::vector<TextEdit>{TextEdit{LspRange{h.position, h.position}, prefix + text}};
    out.push_back(std::move(h));
  };
  std::function<void(const py::Stmt &)> visit = [&](const py::Stmt &stmt) {
    if (const auto *assign = stmt.dyn<py::StmtAssign>(); assign && config.variable_types) {
      if (assign->targets.size() == 1) {
        if (const auto *name = assign->targets[0].dyn<py::ExprName>()) {
          std::optional<Type> ty = ide::get_type(t, handle, binding::Key::definition(name->range));
          if (ty && worth_a_hint(assign->value, *ty)) hint(name->range.end, ": ", *ty);
        }
      }
    }
    if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) {
      if (config.function_return_types && !def->returns && def->parameters) {
        std::optional<Type> fn =
            ide::get_type(t, handle, binding::Key::definition(def->name.range));
        const Type *ret = nullptr;
        if (fn && fn->is(TypeKind::Function)) ret = &fn->get<TypeKind::Function>().signature.ret;
        if (ret != nullptr && !ret->is_any()) hint(def->parameters->range.end, " -> ", *ret);
      }
    }
    py::recurse_child_stmts(stmt, visit);
  };
  for (const py::Stmt &stmt : ast->module.body) visit(stmt);
  std::stable_sort(out.begin(), out.end(), [](const InlayHintData &a, const InlayHintData &b) {
    return a.position.line != b.position.line ? a.position.line < b.position.line
                                              : a.position.character < b.position.character;
  });
  return out;
}

} // namespace torvane::editor
