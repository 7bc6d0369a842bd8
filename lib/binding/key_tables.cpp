/*
 * Follows a key to its stored binding, then to the class record, and answers false when a step is
 * absent.
 */
#include "lib/binding/key_tables.h"

namespace torvane::binding {

bool KeyTables::class_object_is_generic(Idx<Key> idx) const {
  const Binding *b = binding_at(idx);
  if (b == nullptr || b->kind() != BindingKind::ClassDef) return false;
  // The binding holds only an index; its slot may still be empty.
  const auto *cls = table_.family<KeyClass>().slots.get(b->class_def_class().position());
  if (cls == nullptr || cls->kind != BindingClass::Kind::ClassDef) return false;
  return cls->class_def->def.type_params != nullptr || cls->class_def->tparams_require_binding;
}

} // namespace torvane::binding
