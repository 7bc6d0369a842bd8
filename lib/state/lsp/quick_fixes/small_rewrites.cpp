// Small rewrites for one diagnostic each: a string literal replaced by the enum member it
// names, `@override` added to an overriding method (with its import), and a conversion call
// that converts a value to its own type removed.

#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"

#include <fmt/format.h>

namespace torvane::quick_fixes {

// Each fix here looks through the nodes at the diagnostic's start and takes the first one of the
// wanted kind that contains the whole diagnostic. The main edit is then placed by that node's
// range, not the diagnostic's, which may cover only part of it. When no node fits, the result is
// empty. Only the `@override` fix uses the transaction, to search for an export to import, and
// only it can carry more than one edit.
std::optional<SingleEditFix> replace_with_enum_member_action(const LoadedModule &m,
                                                             TextRange diagnostic,
                                                             const std::string &replacement) {
  for (const py::NodeRef &n : nodes_at(m.tree(), diagnostic.start)) {
    if (auto *s = n.dyn<py::ExprStringLiteral>(); s && range_contains(s->range, diagnostic)) {
      return SingleEditFix{fmt::format("Replace with `{}`", replacement), m.module, s->range,
                           replacement};
    }
  }
  return std::nullopt;
}

// Tells whether the bare name `override` is already bound by an absolute import among the
// statements directly in `body`. `from typing import override as o` does not count, because the
// inserted decorator is spelled `@override`.
static bool imports_override(const py::NodeList<py::Stmt> &body) {
  for (const py::Stmt &s : body) {
    auto *f = s.dyn<py::StmtImportFrom>();
    if (!f || f->level != 0 || !f->module) continue;
    if (f->module->view() != "typing" && f->module->view() != "typing_extensions") continue;
    for (const py::Alias &a : f->names) {
      if (a.name.view() == "override" && (!a.asname || a.asname->view() == "override")) return true;
    }
  }
  return false;
}

std::optional<QuickFix> add_override_action(Transaction &t, const LoadedModule &m,
                                            TextRange diagnostic, const ThreadPool &pool) {
  const py::StmtFunctionDef *func = nullptr;
  for (const py::NodeRef &n : nodes_at(m.tree(), diagnostic.start)) {
    if (auto *f = n.dyn<py::StmtFunctionDef>(); f && range_contains(f->range, diagnostic)) {
      func = f;
      break;
    }
  }
  // An existing `override` decorator means there is nothing to add.
  if (!func || has_decorator_named(func->decorator_list, "override")) return std::nullopt;
  // The new line goes above the first existing decorator, or above the function when there is
  // none, at the start of that line and with its indentation.
  uint32_t first =
      func->decorator_list.empty() ? func->range.start : func->decorator_list[0].range.start;
  auto [indent, start] = line_indent_and_start(m.text(), first);
  QuickFix fix{"Add `@override` decorator", {}};
  fix.edits.push_back(TextEdit{m.module, TextRange{start, start}, indent + "@override\n"});
  if (!imports_override(m.body())) {
    auto matches = ide::search_exports_exact(t, "override", pool);
    // When the search finds no export, the fix is still returned with the decorator edit alone.
    if (matches && !matches->empty()) {
      // The first match is the fallback; an export from `typing` replaces it wherever it stands in
      // the list.
      const ide::ExactExport *pick = &matches->front();
      for (const ide::ExactExport &e : *matches) {
        if (e.import_handle.module().as_str() == "typing") {
          pick = &e;
          break;
        }
      }
      ModuleName from = ide::import_module_name(t.state().config_finder(), m.module.path(),
                                                pick->import_handle, ide::ImportFormat::Absolute);
      ide::ImportEdit edit = ide::insert_from_import_edit(m.tree(), from, "override");
      if (!edit.insert_text.empty())
        fix.edits.push_back(TextEdit{m.module, edit.range, edit.insert_text});
    }
  }
  return fix;
}

std::optional<std::pair<SingleEditFix, TextRange>>
remove_unnecessary_conversion_action(const LoadedModule &m, TextRange diagnostic) {
  const py::ExprCall *call = nullptr;
  for (const py::NodeRef &n : nodes_at(m.tree(), diagnostic.start)) {
    if (auto *c = n.dyn<py::ExprCall>(); c && range_contains(c->range, diagnostic)) {
      call = c;
      break;
    }
  }
  if (!call) return std::nullopt;
  std::string fname;
  // For a dotted callee only the last part is used in the title, so `builtins.int(x)` is reported
  // as `int()`.
  if (auto *n = call->func.dyn<py::ExprName>())
    fname = std::string(n->id.view());
  else if (auto *a = call->func.dyn<py::ExprAttribute>())
    fname = std::string(a->attr.view());
  else
    return std::nullopt;
  const py::Arguments &args = call->arguments;
  // Only a call with exactly one plain positional argument can be replaced by that argument.
  // `int(s, 16)`, a keyword argument or `str(*xs)` would lose meaning.
  if (args.args.size() != 1 || !args.keywords.empty() || args.args[0].is<py::ExprStarred>())
    return std::nullopt;
  const py::Expr &arg = args.args[0];
  std::optional<std::string_view> text = code_at_range(m.text(), arg.range());
  if (!text) return std::nullopt;
  // The argument takes the call's place, so the parent node decides about parentheses: in `int(a +
  // b) * 2`, the bare text would become `a + b * 2` and group differently.
  std::string replacement = wrap_if_needed(parent_kind(m.tree(), call->range), arg, *text);
  return std::pair(SingleEditFix{fmt::format("Remove unnecessary `{}()` call", fname), m.module,
                                 call->range, replacement},
                   call->range);
}

} // namespace torvane::quick_fixes
