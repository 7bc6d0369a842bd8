// The SCIP indexer: the state one index write shares between its workers (the packages, the
// working directory, the transaction and a cache of every module's definitions) and the
// lookups that tie the collector, the reference finder and the symbol information together.
// `Indexer::document` builds one `Document` message; it runs on every worker at once, for
// different modules, and writes only the definitions cache.

#pragma once

#include "lib/report/lookup/definitions.h"
#include "lib/report/scip/definitions.h"
#include "lib/report/scip/protobuf.h"
#include "lib/report/scip/symbols.h"
#include "lib/state/state.h"
#include "util/lock.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace torvane::report::scip {

// SCIP symbol roles.
inline constexpr int32_t kRoleNone = 0;
inline constexpr int32_t kRoleDefinition = 1;
inline constexpr int32_t kRoleImport = 2;
inline constexpr int32_t kRoleWriteAccess = 4;
inline constexpr int32_t kRoleReadAccess = 8;

struct PendingOccurrence {
  std::vector<int32_t> enclosing_range;
  SiteSymbol symbol;
  py::TextRange range;
  int32_t roles = 0;
};

struct SiteLookup {
  SiteSymbol symbol;
  SiteKind kind;
};

class Indexer {
public:
  // The definitions one document's walk has fetched already, so that its many lookups into the
  // same few modules do not each take the shared cache's lock.
  using Seen = std::unordered_map<ModulePath, const Definitions *>;

  Indexer(Package project_package, Package stdlib_package, std::filesystem::path working_dir,
          Transaction &transaction);

  // The module's definitions, collected once, by the first worker that asks (the others wait
  // for it), and kept as long as the indexer.
  const Definitions &definitions(const Module &module, SysInfo sys_info);
  // The site defined at exactly `range` of `module`, its global symbol complete; a local
  // site only when `module` is the indexed document's own.
  std::optional<SiteLookup> site_at(const Handle &document, const Module &module,
                                    py::TextRange range, Seen &seen);
  // The symbol of a definition that a lookup found.
  std::optional<SiteSymbol> resolve(const Handle &document, const DefinitionItem &item, Seen &seen);
  // The module name used for the module's own symbols.
  ModuleName module_name(const Handle &handle, const Module &module) const;
  // The package that holds the definitions of `module`.
  const Package &package(const Module &module, Package &external) const;
  // The encoded `Document` of one checked module.
  ProtoWriter document(const Handle &handle, const std::string &relative_path);

  Transaction &transaction() const { return *transaction_; }
  // The trees of the modules the run let go, for every lookup of the index.
  SyntaxTrees &trees() { return trees_; }
  const Package &project_package() const { return project_package_; }

private:
  Package project_package_;
  Package stdlib_package_;
  std::filesystem::path working_dir_;
  Transaction *transaction_;
  SyntaxTrees trees_;
  struct Cached {
    std::once_flag once;
    std::shared_ptr<const Definitions> definitions;
  };
  Mutex<std::unordered_map<ModulePath, std::unique_ptr<Cached>>> cache_;
};

// The SCIP form of a range: start line, start column, [end line,] end column, in UTF-16 code
// units, relative to a notebook's cell.
std::vector<int32_t> to_scip_range(const Module &module, py::TextRange range);

// Whether `prefix` is a component-wise prefix of `path`.
bool path_starts_with(const std::filesystem::path &path, const std::filesystem::path &prefix);

} // namespace torvane::report::scip
