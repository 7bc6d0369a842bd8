// File: lib/state/lsp/rename.cpp
//
// Whether writing a new name at every reference of a definition keeps the program's meaning.
// Each module with references is read through its scopes (name_scopes.h) for the old and the
// new name, once as it is and once as the rename would leave it: the rename is safe when no
// occurrence of either name changes owner (no renamed name is captured by another binding of
// the new name, no use of an existing new name is captured by the renamed variable, no
// occurrence of the old variable is left behind without its bindings) and no two variables
// become one (the new name already bound where the renamed variable lives). References that
// are not names (attributes, keyword arguments, string contents) are left to the searches
// that found them.

#include "lib/alt/answers/answers_state.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/internal/name_scopes.h"
#include "lib/state/lsp/internal/queries.h"
#include "python_model/keywords.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::ide {

namespace {

using internal::NameScopes;

std::string place(const Module &module, TextRange range) {
  return fmt::format("{}:{}", module.path().as_path().filename().string(),
                     module.display_pos(range.start).line.get());
}

// Why the rename of one module's `ranges` (sorted) would change what its names mean.
std::optional<std::string> module_refusal(Transaction &t, SysInfo sys_info, const Module &module,
                                          const std::string &old_name, const std::string &new_name,
                                          std::span<const TextRange> ranges) {
  const Handle handle(ModuleNameWithKind{module.name()}, module.path(), sys_info);
  std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, handle, module);
  constexpr uint32_t kOld = 0;
  constexpr uint32_t kNew = 1;
  const NameScopes before(ast->module, {old_name, new_name});
  const NameScopes after = before.renamed(kOld, kNew, ranges);
  const auto &was = before.occurrences();
  const auto &now = after.occurrences();
  // A renamed name that another binding of the new name captures.
  std::vector<uint32_t> renamed_owners;
  for (size_t i = 0; i < was.size(); ++i) {
    if (was[i].name == now[i].name) continue;
    if (after.owner(i) != before.owner(i)) {
      return fmt::format("the renamed `{}` at {} would refer to another `{}`", old_name,
                         place(module, was[i].range), new_name);
    }
    renamed_owners.push_back(after.owner(i));
  }
  auto renamed_owner = [&](uint32_t owner) {
    return owner != NameScopes::kNoScope &&
           std::find(renamed_owners.begin(), renamed_owners.end(), owner) != renamed_owners.end();
  };
  for (size_t i = 0; i < was.size(); ++i) {
    if (was[i].name != now[i].name) continue;
    const uint32_t owner = before.owner(i);
    // An occurrence of the renamed variable that the references leave out (a binding the
    // flow does not lead from the definition to): the variable would be split in two.
    if (was[i].name == kOld && renamed_owner(owner)) {
      return fmt::format("`{}` at {} would be left behind, bound apart from the rest", old_name,
                         place(module, was[i].range));
    }
    if (after.owner(i) != owner) {
      if (was[i].name == kOld) {
        return fmt::format("`{}` at {} would be left behind without its definition", old_name,
                           place(module, was[i].range));
      }
      return fmt::format("`{}` at {} would then refer to the renamed `{}`", new_name,
                         place(module, was[i].range), old_name);
    }
    // An existing variable of the new name where the renamed one lives: two would become one.
    if (was[i].name == kNew && renamed_owner(owner)) {
      return fmt::format("`{}` is already defined in that scope, at {}", new_name,
                         place(module, was[i].range));
    }
  }
  return std::nullopt;
}

// Methods whose overrides the checker does not compare with the methods they override.
bool override_unchecked(std::string_view name) {
  return name == "__init__" || name == "__new__" || name == "__init_subclass__" ||
         name == "__post_init__" || name == "__hash__" ||
         (name.size() >= 2 && name.starts_with("__") && !name.ends_with("__"));
}

// Why renaming the parameter at `definition` would make its method disagree with the methods
// it overrides or that override it: the checker compares the names of parameters that can be
// passed by keyword. None for any other definition.
std::optional<std::string> override_refusal(Transaction &t, SysInfo sys_info,
                                            const TextRangeWithModule &definition) {
  const Module &module = definition.module;
  const Handle handle(ModuleNameWithKind{module.name()}, module.path(), sys_info);
  std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, handle, module);
  const std::vector<py::NodeRef> nodes = covering_nodes(ast->module, definition.range.start);
  const py::StmtFunctionDef *method = nullptr;
  for (size_t i = 0; i + 1 < nodes.size(); ++i) {
    if (const auto *f = nodes[i].dyn<py::StmtFunctionDef>()) {
      if (nodes[i + 1].is<py::StmtClassDef>()) method = f;
      break;
    }
  }
  if (method == nullptr || !method->parameters || override_unchecked(method->name.view())) {
    return std::nullopt;
  }
  const py::Parameters &ps = *method->parameters;
  bool is_static = false;
  for (const py::Decorator &d : method->decorator_list) {
    const auto *n = d.expression.dyn<py::ExprName>();
    is_static = is_static || (n != nullptr && n->id.view() == "staticmethod");
  }
  // Keyword-passable parameters only; the receiver is bound away.
  bool keyword_passable = false;
  for (size_t i = 0; i < ps.args.size(); ++i) {
    const bool receiver = !is_static && ps.posonlyargs.empty() && i == 0;
    if (ps.args[i].parameter.name.range == definition.range) keyword_passable = !receiver;
  }
  for (const py::ParameterWithDefault &p : ps.kwonlyargs) {
    keyword_passable = keyword_passable || p.parameter.name.range == definition.range;
  }
  if (!keyword_passable) return std::nullopt;
  const std::string why =
      fmt::format("it is a parameter of `{}`, which overrides or is overridden by another "
                  "method whose parameter names would then differ",
                  method->name.view());
  if (std::shared_ptr<const ModuleSolutions> solutions = t.get_solutions(handle);
      solutions && solutions->solutions) {
    if (const std::shared_ptr<alt::SharedDefinitionIndex> &index =
            solutions->solutions->definition_index()) {
      std::lock_guard lock(index->mu);
      const auto *overridden = index->index.overridden_definitions.get(method->name.range);
      if (overridden != nullptr && !overridden->empty()) return why;
    }
  }
  std::optional<std::vector<Handle>> searched =
      compute_transitive_rdeps_for_definition_impl(t, sys_info, module);
  if (!searched) return std::nullopt;
  const TextRangeWithModule name{module, method->name.range};
  for (const Handle &h : *searched) {
    if (!find_child_implementations_impl(t, h, name).empty()) return why;
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> rename_refusal(Transaction &t, SysInfo sys_info,
                                          const DefinitionMetadata &metadata,
                                          const TextRangeWithModule &definition,
                                          std::string_view new_name,
                                          const GlobalReferences &references) {
  const std::string_view old_name = definition.module.code_at(definition.range);
  const std::string refused = fmt::format("Cannot rename `{}` to `{}`", old_name, new_name);
  if (!is_valid_identifier(new_name)) {
    return fmt::format("{}: `{}` is not a valid identifier", refused, new_name);
  }
  if (old_name == new_name) return std::nullopt;
  if (metadata.is_parameter()) {
    if (std::optional<std::string> why = override_refusal(t, sys_info, definition)) {
      return fmt::format("{}: {}", refused, *why);
    }
  }
  for (const auto &[module, list] : references) {
    std::vector<TextRange> ranges(list.begin(), list.end());
    std::sort(ranges.begin(), ranges.end(), internal::by_position);
    if (std::optional<std::string> why = module_refusal(t, sys_info, module, std::string(old_name),
                                                        std::string(new_name), ranges)) {
      return fmt::format("{}: {}", refused, *why);
    }
  }
  return std::nullopt;
}

} // namespace torvane::ide
