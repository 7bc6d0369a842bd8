/*
 * Supplies steps for editor queries: joining symbol matches from many modules, finding the
 * declarations in ancestor classes that a class member overrides, and dropping overloads that do
 * not fit a call's arguments. The declaration search finds the class around a name in the syntax
 * tree, takes its ancestors from the solved method resolution order, and reads the member's range
 * from each ancestor's field table or a current lookup. A class number and a range are meaningful
 * only with the module state they came from, so the module text is chosen together with the range.
 */
#include "lib/state/lsp/query_steps.h"

#include "lib/alt/answers/families.h"
#include "lib/alt/answers/family_answers.h"
#include "lib/alt/class/mro.h"
#include "lib/binding/bindings.h"
#include "lib/state/ad_hoc_queries.h"
#include "python_model/ast.h"
#include "types/stdlib.h"

namespace torvane::ide {

std::vector<SymbolMatch>
flatten_symbol_matches(std::vector<std::pair<ModulePath, std::vector<SymbolMatch>>> per_module) {
  // Counting first lets the output be allocated once. The order of the modules, and of the matches
  // in each, is kept.
  size_t total = 0;
  for (const auto &[_, matches] : per_module) total += matches.size();
  std::vector<SymbolMatch> out;
  out.reserve(total);
  for (auto &[_, matches] : per_module)
    std::move(matches.begin(), matches.end(), std::back_inserter(out));
  return out;
}

std::unordered_set<std::string> shadowed_disk_paths(
    const std::vector<std::pair<ModulePath, std::vector<SymbolMatch>>> &per_module) {
  std::unordered_set<std::string> out;
  // A module held in memory is listed even when its match list is empty: an open `/p/a.py` without
  // matches still hides what the file on disk would give.
  for (const auto &[path, _] : per_module) {
    if (path.kind() == ModulePathKind::Memory) out.insert(path.as_path().string());
  }
  return out;
}

namespace {

// The range of the definition of `member` in the field table of class `index`.
std::optional<TextRange> field_range(const binding::Bindings &bindings, ClassDefIndex index,
                                     std::string_view member) {
  const auto &classes = bindings.metadata().classes;
  // The class number may come from another state of the module than these bindings, so it is
  // checked before it is used as an index.
  if (index.value >= classes.size()) return std::nullopt;
  // Field tables are keyed by the module's own name ids. A name without an id there cannot be a
  // field of one of its classes.
  std::optional<binding::NameId> id = bindings.names().find(member);
  if (!id) return std::nullopt;
  const binding::ClassFieldProperties *field = classes[index.value].get(*id);
  if (field == nullptr) return std::nullopt;
  return field->range;
}

// A class statement's number in its module, from the module's bindings.
std::optional<ClassDefIndex> class_index(const binding::Bindings &bindings,
                                         const py::StmtClassDef &cls) {
  const binding::KeyClass key{ShortIdentifier::from_identifier(cls.name)};
  auto idx = bindings.find_key(key);
  if (!idx) return std::nullopt;
  const binding::BindingClass &binding = bindings.get(*idx);
  // The class number is stored in two places: in `class_def` for a binding of kind `ClassDef`, and
  // otherwise in the binding itself.
  if (binding.kind == binding::BindingClass::Kind::ClassDef && binding.class_def)
    return binding.class_def->def_index;
  return binding.def_index;
}

// Null covers both a module without solutions and a class without a recorded order. The returned
// pointer shares ownership of the result.
std::shared_ptr<const ClassMro> class_mro(const ModuleSolutions &solutions, ClassDefIndex index) {
  if (!solutions.solutions) return nullptr;
  const binding::KeyClassMro key{index};
  const std::shared_ptr<const ClassMro> *mro =
      solutions.solutions->get_hashed_opt<alt::KeyFamily<binding::KeyClassMro>>(
          Hashed<const binding::KeyClassMro &>(key));
  return mro ? *mro : nullptr;
}

} // namespace

std::optional<TextRangeWithModule>
parent_declaration(Transaction &t, const Handle &handle, const binding::Bindings &own,
                   const Class &ancestor, std::string_view member, ReportedDeclarations &reported) {
  // The module text must be the one the range is read from: the asking module's own bindings,
  // or the current text of the ancestor's module, which may be newer than the record.
  Module where = ancestor.module();
  std::optional<TextRange> range;
  // The asking module is answered from its own bindings, so that the range fits the text the
  // request was made on.
  if (where.path() == handle.path() && ancestor.module_name() == handle.module()) {
    where = own.module();
    range = field_range(own, ancestor.index(), member);
  } else if (std::optional<ResolvedAttribute> now =
                 current_field_site(t, handle, ancestor, member)) {
    where = now->module;
    range = now->range;
  } else {
    // The handle takes the asking module's `sys_info`, so the ancestor's module is looked up under
    // the same system settings.
    const Handle other(ModuleNameWithKind{ancestor.module_name()}, where.path(), handle.sys_info());
    std::shared_ptr<const ModuleAnswers> answers = t.get_answers(other);
    // A module checked without the editor's level (indexed) holds no bindings: it is brought
    // to that level.
    if (!answers || !answers->bindings) {
      const Handle one[] = {other};
      if (t.run_internal(one, Require::Everything).was_cancelled()) return std::nullopt;
      // Read again, because `answers` still holds the result from before the run.
      answers = t.get_answers(other);
    }
    if (!answers || !answers->bindings) return std::nullopt;
    range = field_range(*answers->bindings, ancestor.index(), member);
  }
  if (!range) return std::nullopt;
  // The insertion fails for a place already reported, so a declaration reached through two
  // ancestors appears once.
  if (!reported.insert({where.path(), {range->start, range->end}}).second) return std::nullopt;
  return TextRangeWithModule{where, *range};
}

std::vector<TextRangeWithModule> parent_declarations(Transaction &t, const Handle &handle,
                                                     TextRange name) {
  std::vector<TextRangeWithModule> out;
  std::shared_ptr<const py::Parsed> tree = t.get_ast(handle);
  std::shared_ptr<const ModuleAnswers> answers = t.get_answers(handle);
  std::shared_ptr<const ModuleSolutions> solutions = t.get_solutions(handle);
  std::optional<Module> module = loaded_module(t, handle);
  if (!tree || !answers || !answers->bindings || !solutions || !module) return out;
  const std::vector<py::NodeRef> nodes = Ast::locate_node(tree->module, name.start);
  const py::StmtClassDef *cls = nullptr;
  for (const py::NodeRef &node : nodes) {
    const auto *c = node.dyn<py::StmtClassDef>();
    // A class is passed over when the request is on its own name. On `Inner` in a `class Inner`
    // nested in `Outer`, the search goes on to `Outer`, of which `Inner` is a member.
    if (c && c->range.start <= name.start && name.end <= c->range.end && c->name.range != name) {
      cls = c;
      break;
    }
  }
  if (!cls) return out;
  const std::string member(module->code_at(name));
  // Python mangles a name such as `__x` with its class name, so it overrides nothing in an
  // ancestor. `__init__` also ends in two underscores and goes on.
  if (member.starts_with("__") && !member.ends_with("__")) return out;
  const binding::Bindings &own = *answers->bindings;
  std::optional<ClassDefIndex> index = class_index(own, *cls);
  // The request must be on the place where the class defines the member. A mere use inside the
  // class body has another range and gives nothing, as does a member with no recorded range.
  if (!index || field_range(own, *index, member) != name) return out;
  std::shared_ptr<const ClassMro> mro = class_mro(*solutions, *index);
  if (!mro || mro->is_cyclic()) return out;
  std::vector<Class> ancestors;
  for (const ClassType &ancestor : mro->ancestors()) ancestors.push_back(ancestor.cls());
  if (std::shared_ptr<const Stdlib> stdlib = t.get_stdlib(handle.sys_info())) {
    const Class &object = stdlib->object().cls();
    // `object` closes every Python method resolution order, so looking at the last ancestor is
    // enough to tell whether it must be added. The class `object` itself has no ancestor to add.
    if (cls->name.view() != "object" && (ancestors.empty() || !(ancestors.back() == object)))
      ancestors.push_back(object);
  }
  ReportedDeclarations reported;
  for (const Class &ancestor : ancestors) {
    if (std::optional<TextRangeWithModule> found =
            parent_declaration(t, handle, own, ancestor, member, reported))
      out.push_back(std::move(*found));
  }
  return out;
}

bool is_compatible_overload(Transaction &t, const Handle &handle,
                            const std::vector<std::optional<Type>> &arguments, const Type &overload,
                            bool unbound_callee) {
  std::optional<std::vector<Param>> params = call_params(overload, unbound_callee);
  // An overload whose parameters cannot be listed, or a call without arguments, gives no ground
  // for turning the overload down.
  if (!params || arguments.empty()) return true;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // An argument without a type is skipped before the count is checked. With two parameters, a
    // typed third argument rejects the overload, but an untyped third one does not. Fewer
    // arguments than parameters are accepted.
    if (!arguments[i]) continue;
    if (i >= params->size()) return false;
    const Type &expected = (*params)[i].ty();
    // Without a Load or Answers result the test cannot run; it counts as passed.
    const bool assignable =
        AdHocQueries(t, handle)
            .is_subset_eq("filter_compatible_overloads", *arguments[i], expected)
            .value_or(true);
    if (!assignable) return false;
  }
  return true;
}

// Keeps the order of the overloads. The result is empty when none fits, and a caller must allow
// for that.
std::vector<Type> filter_compatible_overloads(Transaction &t, const Handle &handle,
                                              const std::vector<Type> &overloads,
                                              const std::vector<std::optional<Type>> &arguments,
                                              bool unbound_callee) {
  std::vector<Type> out;
  for (const Type &overload : overloads)
    if (is_compatible_overload(t, handle, arguments, overload, unbound_callee))
      out.push_back(overload);
  return out;
}

} // namespace torvane::ide
