// The neighbouring types the type model's records hold, under the names the model uses, and
// what the model needs of them beyond their own headers: the parser's identifier text and
// ranges, and the source model's module names, paths, modules and qualified names.

#pragma once

#include "ordered_containers/hash.h"
#include "python_model/module.h"
#include "python_model/module_name.h"
#include "python_model/module_path.h"
#include "python_model/python_version.h"
#include "python_model/qname.h"
#include "python_parser/identifier.h"
#include "python_parser/name.h"
#include "python_parser/text_size.h"
#include "util/arc_id.h"

#include <memory>
#include <string>

namespace torvane {

using Name = py::Name;
using TextRange = py::TextRange;
using TextSize = py::TextSize;
using Identifier = py::Identifier;

inline int compare(const TextRange &a, const TextRange &b) {
  if (a.start != b.start) return a.start < b.start ? -1 : 1;
  if (a.end != b.end) return a.end < b.end ? -1 : 1;
  return 0;
}

// A module with an empty text, for made-up definitions.
inline Module module_without_text(ModuleName name, ModulePath path) {
  return Module::new_(name, path, std::make_shared<const std::string>());
}

} // namespace torvane
