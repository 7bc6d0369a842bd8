// The braskx type report (`--report-duzadi DIR`): for every reported module a file
// DIR/types/<module>.json with its type table and the type of every expression location (and,
// with `--braskx-include-readable`, a text twin), then DIR/index.json and
// DIR/class_metadata.json. The reporter is shared by the workers that report modules; its two
// maps are each behind a mutex held for one insertion, and the files of one module name are
// written under that name's own lock.

#pragma once

#include "lib/report/duzadi/collect.h"
#include "util/lock.h"
#include "util/result.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane::duzadi {

// A class definition across modules.
struct DuzadiClassRef {
  ModuleName module;
  ModulePath path;
  uint32_t index = 0;
  friend bool operator==(const DuzadiClassRef &, const DuzadiClassRef &) = default;
};

struct DuzadiClassInfo {
  std::string qname;
  std::vector<DuzadiClassRef> ancestors;
  bool is_protocol = false;
};

class DuzadiReporter {
public:
  // Creates DIR and DIR/types. With `handles`, only those modules are reported.
  static Result<std::unique_ptr<DuzadiReporter>>
  new_(std::filesystem::path output_dir, std::optional<std::span<const Handle>> handles,
       bool include_readable);

  // Whether the module is one this report covers.
  bool includes(const Handle &handle) const;
  // Writes the module's files and records its entry and class references; a module without
  // tree, text or answers is passed over.
  Status report_module(const Handle &handle, Transaction &transaction);
  // Writes index.json and class_metadata.json.
  Status write_project_files(Transaction &transaction);

private:
  struct ModuleEntry {
    std::string module_name;
    std::string path;
  };
  using ModuleKey = std::pair<std::string, ModulePath>;

  std::filesystem::path output_dir_;
  std::filesystem::path types_dir_;
  std::optional<std::vector<ModuleKey>> included_;
  bool include_readable_ = false;
  struct ModuleEntries {
    std::vector<std::pair<ModuleKey, ModuleEntry>> entries;
    // The position of each module's entry above.
    std::map<ModuleKey, size_t> at;
  };
  Mutex<ModuleEntries> module_entries_;
  struct ClassRefs {
    std::vector<std::pair<ModuleKey, std::vector<DuzadiClassRef>>> refs;
    // The position of each module's references above.
    std::map<ModuleKey, size_t> at;
  };
  Mutex<ClassRefs> class_refs_;
  // Who holds the files of a module name (the greatest path so far): its lock is held while
  // they are written.
  using FileOwner = Mutex<std::optional<ModulePath>>;
  Mutex<std::map<std::string, std::unique_ptr<FileOwner>>> owners_;
};

// The text of a location: "line:col", "line:col-col" or "line:col-line:col".
std::string location_text(const SourceSpan &span);

} // namespace torvane::duzadi
