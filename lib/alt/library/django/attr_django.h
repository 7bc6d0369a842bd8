// The attribute names that Django `annotate` calls add to the rows of a queryset: call
// inference records such a call's keywords in the result type (a `KwCall`), and reads and
// completions of a name found nowhere else take them from there.

#pragma once

#include "types/function.h"
#include "types/keywords.h"
#include "types/type.h"

namespace torvane::alt {

// Whether the function is `annotate` of Django's `Manager` or `QuerySet`.
bool is_django_annotate(const FuncMetadata &md);

// Adds to `table` each keyword an `annotate` call recorded in `t` (through intersections and
// nested calls; a later call's keyword replaces an earlier one's type).
void collect_django_annotated_fields(const Type &t, TypeMap &table);

} // namespace torvane::alt
