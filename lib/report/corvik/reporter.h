// `CorvikReporter`: the corvik report of one `check` run. Created before the run (it makes the
// report directory with its "definitions", "type_of_expressions" and "call_graphs"
// subdirectories and numbers the modules), it writes each module's three files on the worker
// that finished the module's Solutions step (`report_module`, hooked into the transaction by
// `attach`), and after the run the project-level files (`write_project_file`: stub copies,
// errors file, project file).
//
// The project file, written last and renamed into place once complete, marks a complete
// report; creating the reporter removes one left by an earlier run. A file that cannot be
// created or written is removed again and does not stop the analysis; the first such failure
// is kept and ends the command (`failure`), and the project file is then not written.

#pragma once

#include "lib/error/collector.h"
#include "lib/report/corvik/context.h"
#include "lib/report/corvik/run_lookups.h"
#include "lib/report/corvik/writers.h"
#include "util/lock.h"
#include "util/result.h"

#include <filesystem>
#include <memory>
#include <span>
#include <thread>

namespace torvane {
class Transaction;
}

namespace torvane::corvik {

// Whether the report carries copies of the built-in stubs (always, but for tests of the
// per-module files, which have no use for thousands of files each).
enum class StubCopies { Written, Skipped };

class StubCopyWork;

class CorvikReporter {
public:
  // Creates the report directory and its three subdirectories (with missing parents) and
  // numbers the run's modules. The first directory that cannot be created is the error.
  static Result<std::shared_ptr<CorvikReporter>> new_(const std::filesystem::path &directory,
                                                      std::span<const Handle> handles,
                                                      CorvikFormat format,
                                                      StubCopies stubs = StubCopies::Written);

  // Makes the transaction report every module right after its Solutions step.
  static void attach(const std::shared_ptr<CorvikReporter> &reporter, Transaction &transaction);

  // Writes the three files of one module (none for a namespace package). Called on the worker
  // that computed the module's Solutions step, while its answers are held.
  void report_module(const Handle &handle, Transaction &transaction);

  // The stub copies, the errors file and the project file, after the run.
  Status write_project_file(Transaction &transaction, std::span<const Handle> checked,
                            std::span<const error::CollectedDiagnostic> diagnostics);

  // The first file that could not be written during the run, if any.
  Status failure() const;

  ModuleIds &ids() { return *ids_; }
  CorvikFormat format() const { return format_; }
  const std::filesystem::path &directory() const { return directory_; }

  ~CorvikReporter();
  CorvikReporter(const CorvikReporter &) = delete;
  CorvikReporter &operator=(const CorvikReporter &) = delete;

private:
  CorvikReporter() = default;
  // Writes `bytes`, the pieces of the file that `encoded` reports on, to `dir/name` (through
  // `dir_fd`, the directory held open, when it is); records a failure with `kind`.
  void write_module_file(int dir_fd, const std::filesystem::path &dir, const std::string &name,
                         std::string_view kind, const Status &encoded,
                         std::span<const std::string_view> bytes);
  void record_failure(Error error);
  // The project file's entry of a module of the run; any thread may build one.
  CorvikProjectModule project_module(Transaction &transaction, const Handle &h, ModuleId id,
                                     bool internal) const;

  std::filesystem::path directory_;
  std::filesystem::path definitions_directory_;
  std::filesystem::path type_of_expressions_directory_;
  std::filesystem::path call_graphs_directory_;
  // The three held open, so that each file is created without resolving the whole path again;
  // -1 when one could not be opened.
  int definitions_fd_ = -1;
  int type_of_expressions_fd_ = -1;
  int call_graphs_fd_ = -1;
  std::unique_ptr<ModuleIds> ids_;
  std::unique_ptr<ModuleGlobalNames> global_names_ = std::make_unique<ModuleGlobalNames>();
  std::unique_ptr<RunDescriptions> descriptions_ = std::make_unique<RunDescriptions>();
  std::unique_ptr<RunMembers> members_ = std::make_unique<RunMembers>();
  std::unique_ptr<RunLookups> lookups_ = std::make_unique<RunLookups>();
  // The tables of recent types that module reports borrow, one for each report under way: a
  // report starts with what the one before it on the table left (see `RecentTypes`).
  Mutex<std::vector<std::unique_ptr<RecentTypes>>> recent_types_;
  CorvikFormat format_ = CorvikFormat::CapnProto;

  // The stub copies depend on nothing of the run: they are written beside it, on their own
  // thread, which the run's workers help once the check is done, and waited for by the
  // project-level write.
  std::shared_ptr<StubCopyWork> stub_work_;
  std::thread stub_copies_;

  struct Progress {
    // The first failure of the run.
    std::optional<Error> failure;
    // The modules that were reported, by id, with their test-module flag.
    std::map<ModuleId, bool> reported;
  };
  mutable Mutex<Progress> progress_;
};

// Writes `bytes` to `path` aside and renames the new file into place: a failure or a kill
// part-way leaves the old file (or none) and no partial one. Its error says
// "Failed to write {what} `{path}`" around the cause.
Status write_file_whole(const std::filesystem::path &path, std::string_view bytes,
                        std::string_view what);

} // namespace torvane::corvik
