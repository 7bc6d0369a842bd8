// The encodings of the corvik files: compact JSON (absent values, false flags and the lists
// marked so left out) and Cap'n Proto messages in the standard unpacked stream framing (nothing
// left out). The writers produce the whole file as bytes; the reporter writes them to disk.

#pragma once

#include "lib/report/corvik/records.h"
#include "util/result.h"

#include <string>
#include <vector>

namespace torvane::corvik {

enum class CorvikFormat : uint8_t { CapnProto, Json };
std::string_view extension(CorvikFormat format);

// The header every per-module file starts with.
struct ModuleHeader {
  ModuleId module_id = 0;
  ModuleName module_name;
  // Made absolute already.
  ModulePath source_path = ModulePath::memory("");
};

// Each appends the whole file to `out`. Fails only for JSON, when a path is not valid UTF-8
// ("path contains invalid UTF-8 characters").
Status encode_definitions(CorvikFormat format, const ModuleHeader &header,
                          const CorvikModuleDefinitions &definitions, std::string &out);
Status encode_type_of_expressions(CorvikFormat format, const ModuleHeader &header,
                                  const ModuleTypeOfExpressions &types, std::string &out);
Status encode_call_graphs(CorvikFormat format, const ModuleHeader &header,
                          const ModuleCallGraphs &graphs, std::string &out);

struct CorvikTypeError {
  ModuleName module_name;
  ModulePath module_path = ModulePath::memory("");
  CorvikLocation location;
  std::string kind;
  std::string message;
};
Result<std::string> encode_errors(CorvikFormat format, const std::vector<CorvikTypeError> &errors);

struct CorvikProjectModule {
  ModuleId module_id = 0;
  ModuleName module_name;
  ModulePath source_path = ModulePath::memory("");
  std::optional<std::string> relative_source_path;
  std::optional<std::string> info_filename;
  std::string python_version;
  // "all", or the sorted platform names.
  std::vector<std::string> platforms;
  bool is_test = false;
  bool is_interface = false;
  bool is_init = false;
  bool is_internal = false;
  bool failed_to_load = false;
};

struct CorvikProjectFile {
  std::map<ModuleId, CorvikProjectModule> modules;
  std::vector<ModuleId> builtin_module_ids;
  std::vector<ClassRef> object_class_refs;
  std::vector<ClassRef> dict_class_refs;
  std::vector<ModuleId> typing_module_ids;
  std::vector<ClassRef> typing_mapping_class_refs;
};
Result<std::string> encode_project_file(CorvikFormat format, const CorvikProjectFile &project);

} // namespace torvane::corvik
