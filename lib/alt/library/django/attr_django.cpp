/*
 * Walks a result type recursively and gathers the keywords of the annotate calls recorded in it,
 * passing one table down through every level.
 */
#include "lib/alt/library/django/attr_django.h"

#include "types/class.h"
#include "types/kw_call.h"
#include "types/type_records.h"

namespace torvane::alt {

bool is_django_annotate(const FuncMetadata &md) {
  if (md.kind.function_name() != "annotate") return false;
  std::optional<Class> cls = md.kind.cls();
  return cls && (cls->has_known_class(KnownClass::DjangoDbModelsManager_Manager) ||
                 cls->has_known_class(KnownClass::DjangoDbModelsQuery_QuerySet));
}

void collect_django_annotated_fields(const Type &t, TypeMap &table) {
  if (const Intersect *i = t.get_if<TypeKind::Intersect>()) {
    for (const Type &m : i->members) collect_django_annotated_fields(m, table);
    return;
  }
  if (const KwCall *k = t.get_if<TypeKind::KwCall>()) {
    // The inner call goes first so that the outer one writes last: after
    // annotate(n=a).annotate(n=b), the table holds the type of b for n.
    collect_django_annotated_fields(k->return_ty, table);
    if (!is_django_annotate(k->func_metadata)) return;
    for (const auto &entry : k->keywords) table.insert(entry.key, entry.value);
  }
}

} // namespace torvane::alt
