// Definition sites looked up again by identity in the defining module's current bindings.

#include "lib/binding/bindings.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/internal/queries.h"
#include "types/class.h"
#include "types/func_def_id.h"
#include "types/normalize.h"

namespace torvane::ide {

namespace {

// The bindings of the text `recorded`'s module has now, when they were made from another text
// than `recorded`'s, with the module to show their sites in.
struct Newer {
  std::shared_ptr<const ModuleAnswers> answers;
  Module shown;
  const binding::Bindings &bindings() const { return *answers->bindings; }
};

// None when the record is current or nothing is held.
std::optional<Newer> newer_answers(Transaction &t, const Handle &asking, const Module &recorded) {
  const ModulePathKind kind = recorded.path().kind();
  // The bundled stubs are never edited.
  if (kind != ModulePathKind::FileSystem && kind != ModulePathKind::Memory) return std::nullopt;
  // An open file's editor buffer holds its text first: the file's own module is read again
  // only when someone asks for it, and until then its answers may be the earlier ones.
  std::shared_ptr<const ModuleAnswers> answers;
  if (kind == ModulePathKind::FileSystem) {
    answers =
        t.get_answers(Handle(ModuleNameWithKind{recorded.name()},
                             ModulePath::memory(recorded.path().as_path()), asking.sys_info()));
  }
  const bool buffer = answers && answers->bindings;
  if (!buffer) answers = t.get_answers(handle_for_module(asking, recorded));
  if (!answers || !answers->bindings) return std::nullopt;
  const Module &now = answers->bindings->module();
  if (now == recorded || now.contents() == recorded.contents()) return std::nullopt;
  if (!buffer) return Newer{answers, now};
  // Sites are shown in the file, which has the buffer's text.
  return Newer{answers, Module::new_(recorded.name(), recorded.path(),
                                     std::make_shared<const std::string>(now.contents()))};
}

// Where class number `index` named `name` is in `b`; none when that number names no class of
// that name there (a number names the same class only while it has the same name).
std::optional<TextRange> class_name_in(const binding::Bindings &b, ClassDefIndex index,
                                       std::string_view name) {
  const auto &keys = b.keys<binding::KeyClass>();
  for (size_t pos = 0; pos < keys.len(); ++pos) {
    const binding::BindingClass &bc = b.get(Idx<binding::KeyClass>::from_position(pos));
    const bool statement = bc.kind == binding::BindingClass::Kind::ClassDef;
    if ((statement ? bc.class_def->def_index : bc.def_index) != index) continue;
    const TextRange at = statement ? bc.class_def->def.name.range : bc.name.range;
    if (b.module().code_at(at) != name) return std::nullopt;
    return at;
  }
  return std::nullopt;
}

} // namespace

Module current_module(Transaction &t, const Handle &asking, const Module &recorded) {
  if (std::optional<Newer> newer = newer_answers(t, asking, recorded)) return newer->shown;
  return recorded;
}

TextRangeWithModule current_class_site(Transaction &t, const Handle &asking, const Class &cls) {
  const TextRangeWithModule recorded{cls.module(), cls.qname().range()};
  std::optional<Newer> newer = newer_answers(t, asking, cls.module());
  if (!newer) return recorded;
  std::optional<TextRange> at = class_name_in(newer->bindings(), cls.index(), cls.name().view());
  if (!at) return recorded;
  return TextRangeWithModule{newer->shown, *at};
}

std::optional<ResolvedAttribute> current_field_site(Transaction &t, const Handle &asking,
                                                    const Class &cls, std::string_view name) {
  std::optional<Newer> newer = newer_answers(t, asking, cls.module());
  if (!newer) return std::nullopt;
  const binding::Bindings &b = newer->bindings();
  if (!class_name_in(b, cls.index(), cls.name().view())) return std::nullopt;
  const auto &classes = b.metadata().classes;
  std::optional<binding::NameId> id = b.names().find(name);
  if (cls.index().value >= classes.size() || !id) return std::nullopt;
  const binding::ClassFieldProperties *field = classes[cls.index().value].get(*id);
  if (field == nullptr) return std::nullopt;
  return ResolvedAttribute{newer->shown, field->range,
                           internal::definition_docstring(b.ast(), field->range)};
}

TextRangeWithModule current_function_site(Transaction &t, const Handle &asking,
                                          const FuncDefId &def) {
  const TextRangeWithModule recorded{def.qname.module(), def.qname.range()};
  std::optional<Newer> newer = newer_answers(t, asking, def.qname.module());
  if (!newer) return recorded;
  const binding::Bindings &b = newer->bindings();
  const auto &keys = b.keys<binding::KeyUndecoratedFunction>();
  for (size_t pos = 0; pos < keys.len(); ++pos) {
    const binding::BindingUndecoratedFunction &f =
        b.get(Idx<binding::KeyUndecoratedFunction>::from_position(pos));
    if (f.def_index != def.def_index) continue;
    const TextRange name = f.def.name.range;
    if (b.module().code_at(name) != def.qname.name()) return recorded;
    return TextRangeWithModule{newer->shown, name};
  }
  return recorded;
}

TextRangeWithModule current_site_in(Transaction &t, const Handle &asking, const Type &type,
                                    const TextRangeWithModule &recorded) {
  std::optional<TextRangeWithModule> found;
  auto consider = [&](const Class &cls) {
    if (!found && cls.module() == recorded.module && cls.qname().range() == recorded.range) {
      found = current_class_site(t, asking, cls);
    }
  };
  universe(type, [&](const Type &n) {
    if (const ClassType *c = n.get_if<TypeKind::ClassType>()) consider(c->cls());
    if (n.is(TypeKind::ClassDef)) consider(Class(n.shared_record<TypeKind::ClassDef>()));
    if (const ClassType *s = n.get_if<TypeKind::SelfType>()) consider(s->cls());
    if (const Literal *l = n.get_if<TypeKind::Literal>(); l && l->value.is_enum()) {
      consider(l->value.as_enum().cls.cls());
    }
  });
  return found ? *found : recorded;
}

} // namespace torvane::ide
