// The fields of a finished class body, as the class walk collects them and the library rules
// read them (Django's relation fields among them).

#pragma once

#include "lib/binding/binding.h"
#include "lib/binding/unset_nodes.h"
#include "lib/binding/vocab.h"

#include <tuple>
#include <vector>

namespace torvane::binding {

struct ClassFieldEntry {
  ClassFieldDefinition definition;
  TextRange range;
  InitializedInClass initialized;
};
struct ClassFieldsResult {
  SmallMap<NameId, ClassFieldEntry> fields;
  SmallMap<NameId, std::vector<NNModuleRegistration>> nn_module_registrations;
  std::vector<std::tuple<NameId, Idx<KeyAnnotation>, Idx<KeyAnnotation>>> reannotations;
};

} // namespace torvane::binding
