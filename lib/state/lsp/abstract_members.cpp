// Abstract member collection (see abstract_members.h).

#include "lib/state/lsp/abstract_members.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/expr/unwrap.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/binding/bindings.h"
#include "lib/state/ad_hoc_solve.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane::ide {

namespace {

// The docstring the binder recorded for the field `name` of the class `index`.
std::optional<TextRange> field_docstring(const binding::Bindings &bindings, ClassDefIndex index,
                                         const Name &name) {
  const auto &classes = bindings.metadata().classes;
  if (index.value >= classes.size()) return std::nullopt;
  std::optional<binding::NameId> id = bindings.names().find(name.view());
  if (!id) return std::nullopt;
  const binding::ClassFieldProperties *props = classes[index.value].get(*id);
  return props == nullptr ? std::nullopt : props->docstring_range;
}

} // namespace

std::optional<std::vector<AbstractMemberInfo>>
collect_abstract_members(alt::AnswersSolver &s, const py::StmtClassDef &def) {
  const binding::Bindings &bindings = s.bindings();
  const binding::KeyClass key{ShortIdentifier::from_identifier(def.name)};
  std::optional<Idx<binding::KeyClass>> idx = bindings.find_key(key);
  if (!idx) return std::nullopt;
  const std::optional<Class> cls = s.get_idx(*idx)->value;
  if (!cls) return std::nullopt;
  // A protocol declares abstract members; it does not implement them.
  if (class_metadata(s, *cls)->is_protocol()) return std::nullopt;
  std::vector<AbstractMemberInfo> out;
  const AbstractClassMembers *abstract = s.get_from_module(
      cls->module_name(), cls->module().path(), binding::KeyAbstractClassCheck{cls->index()});
  if (abstract == nullptr) return out;
  for (const Name &name : abstract->unimplemented_abstract_methods) {
    std::optional<WithDefiningClass> member = get_class_member(s, *cls, name);
    if (!member) return std::nullopt;
    const Class &defining = member->defining_class.cls();
    if (defining == *cls) continue;
    AbstractMemberInfo info{name,
                            member->field().ty(),
                            defining.module(),
                            defining.index(),
                            std::nullopt,
                            member->field().is_class_var(),
                            false};
    const FuncMetadata *md = toplevel_func_metadata(info.member_type);
    if (md != nullptr && md->flags.is_async) {
      transform_toplevel_callable_signatures(info.member_type, [&](Callable &c, Arc<TParams> &) {
        if (std::optional<std::array<Type, 3>> co = unwrap_coroutine(s, c.ret)) {
          c.ret = (*co)[2];
          info.is_async = true;
        }
      });
    }
    if (defining.module().path() == bindings.module().path()) {
      info.docstring_range = field_docstring(bindings, defining.index(), name);
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::optional<std::vector<AbstractMemberInfo>>
abstract_members_of_class(Transaction &t, const Handle &handle, const py::StmtClassDef &cls) {
  std::optional<std::optional<std::vector<AbstractMemberInfo>>> solved =
      ad_hoc_solve(t, handle, "implement_abstract_members",
                   [&](alt::AnswersSolver &s) { return collect_abstract_members(s, cls); });
  if (!solved || !*solved) return std::nullopt;
  std::vector<AbstractMemberInfo> out = std::move(**solved);
  for (AbstractMemberInfo &m : out) {
    if (m.docstring_range || m.defining_module.path() == handle.path()) continue;
    // The defining class's field table, through that module's bindings.
    std::shared_ptr<const ModuleAnswers> answers =
        module_answers(t, handle_for_module(handle, m.defining_module));
    if (!answers) continue;
    m.docstring_range = field_docstring(*answers->bindings, m.defining_class_index, m.name);
  }
  return out;
}

} // namespace torvane::ide
