// `TypeConverter`: the checker's `Type` as one `protocol::Type` record, the form in which the
// Type Server Protocol describes a type. The conversion is total: a kind that the protocol
// cannot express becomes a built-in record with a fixed name ("any", "unknown", ...). Besides
// the type it reads only four standard classes and three lookups its creator hands it; each
// lookup may be absent, and the converter then falls back to zero ranges, the URIs of the
// built-in stubs, or empty URIs.
//
// Every record takes its `id` from one process-wide counter when it is complete, so a nested
// record always has a smaller id than the record around it; ids are never reused.

#pragma once

#include "tsp_messages/protocol.h"
#include "types/all.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace torvane::tsp {

// The classes the converter needs of the standard library.
struct ConverterClasses {
  ClassType none_type;
  ClassType bool_;
  ClassType int_;
  ClassType tuple;
};

struct ConverterLookups {
  // The range of a function definition's name in its module.
  std::function<std::optional<TextRange>(const FuncDefId &)> find_def_range;
  // The file of a module, as a path.
  std::function<std::optional<std::string>(const ModuleType &)> find_module_path;
  // Where `name` of `module` is defined: the defining module's path and the editor range.
  std::function<std::optional<std::pair<ModulePath, protocol::Range>>(ModuleName module,
                                                                      std::string_view name)>
      find_export;
};

class TypeConverter {
public:
  TypeConverter(const ConverterClasses &classes, const ConverterLookups &lookups)
      : classes_(classes), lookups_(lookups) {}

  protocol::Type convert(const Type &type);

  // The URI of a module's file: the real file as a file URL (built-in stubs are written to
  // disk for this), else the path's own text.
  static std::string path_to_uri(const ModulePath &path);
  // The editor range of a byte range of `module`; in a notebook, an end in another cell than
  // the start is put on the line after the start's.
  static protocol::Range to_protocol_range(const Module &module, TextRange range);

private:
  protocol::Type builtin(std::string_view name);
  protocol::Type typing_class(std::string_view name, int32_t flags);
  protocol::Declaration make_class_declaration(const Class &cls);
  protocol::Type class_record(protocol::Declaration declaration, int32_t flags,
                              std::optional<std::vector<protocol::Type>> type_args,
                              std::optional<protocol::LiteralValue> literal);
  protocol::Type convert_class_type(const ClassType &class_type);
  protocol::Type convert_tuple(const Tuple &tuple);
  protocol::Type convert_literal(const Lit &literal);
  protocol::Type convert_sentinel(const SentinelInner &sentinel);
  protocol::Type convert_callable(const Callable &callable);
  protocol::Type convert_function(const Callable &signature, const Function &function,
                                  const protocol::Type *bound);
  protocol::Type convert_overload_to_tsp(const Overload &overload, const protocol::Type *bound);
  std::optional<protocol::SpecializedFunctionTypes>
  specialized_types(const Callable &signature, const protocol::Type &return_type);
  protocol::Declaration function_declaration(const Function &function);
  protocol::Type make_typevar_declared(const QName &qname);
  protocol::Type synthesized_typevar(std::string_view name);
  protocol::Type convert_quantified(const Quantified &quantified);
  protocol::Type convert_type_alias_data(const TypeAliasData &alias);
  protocol::Type alias_ref_class(const TypeAliasRef &alias);
  protocol::Type convert_module(const ModuleType &module);
  // Sets the flags of any form to exactly `flags`.
  static protocol::Type map_type_flags(protocol::Type record, int32_t flags);
  // Gives `record` the next id.
  static protocol::Type finish(protocol::Type record);

  const ConverterClasses &classes_;
  const ConverterLookups &lookups_;
};

} // namespace torvane::tsp
