// The report's driver: directories and module ids before the run, the three files of each
// module as it finishes, the project-level files after the run.

#include "lib/report/corvik/reporter.h"

#include "lib/report/corvik/module_report.h"
#include "lib/state/state.h"
#include "ordered_containers/small_set.h"
#include "stub_archives/embedded.h"
#include "stub_archives/third_party.h"
#include "stub_archives/typeshed_stdlib.h"
#include "util/atomic_file.h"
#include "util/check.h"
#include "util/line_index.h"
#include "util/log.h"
#include "util/user_cache.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace torvane::corvik {

namespace fs = std::filesystem;

namespace {

// Logs a project-level step at debug level with its duration.
class StepLogger {
public:
  StepLogger(std::string_view start, std::string finish)
      : finish_(std::move(finish)), start_(std::chrono::steady_clock::now()) {
    TORVANE_LOG_DEBUG("{}...", start);
  }
  void finish() const {
    const std::chrono::duration<float> elapsed = std::chrono::steady_clock::now() - start_;
    TORVANE_LOG_DEBUG("{} in {:.3f}s", finish_, std::max(0.0f, elapsed.count()));
  }

private:
  std::string finish_;
  std::chrono::steady_clock::time_point start_;
};

Status make_directories(const fs::path &dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    return Error(ec.message()).context(fmt::format("When creating directory `{}`", dir.native()));
  }
  return Ok{};
}

// A class of the module's MRO is `unittest.case.TestCase`, or the module imports pytest and
// defines a `test_` function.
bool is_test_module(const ModuleContext &ctx, const ModuleDefs &defs) {
  for (const ClassInfo &c : defs.classes) {
    if (!c.cls) continue;
    std::shared_ptr<const ClassMro> mro = ctx.classes().mro(*c.cls);
    if (!mro) continue;
    for (const ClassType &a : mro->ancestors()) {
      if (a.cls().name().view() == "TestCase" &&
          a.cls().module_name().as_str() == "unittest.case") {
        return true;
      }
    }
  }
  bool imports_pytest = false;
  for (const ModuleName &m : ctx.bindings().imported_modules()) {
    std::string_view name = m.as_str();
    if (name == "pytest" || name.starts_with("pytest.")) imports_pytest = true;
  }
  if (!imports_pytest) return false;
  for (const DefInfo &d : defs.defs) {
    if (d.name.starts_with("test_")) return true;
  }
  return false;
}

} // namespace

namespace {

// `write_file_whole` for `path` inside the directory open as `dir_fd` (or AT_FDCWD), which
// saves resolving the whole path again for each of thousands of files.
Status write_file_at(int dir_fd, std::string_view path, std::span<const std::string_view> pieces,
                     std::string_view what) {
  Status written = write_report_file(path, pieces, dir_fd);
  if (written.ok()) return written;
  return std::move(written).error().context(fmt::format("Failed to write {} `{}`", what, path));
}

// A directory held open for `openat`; -1 when it could not be opened, and the files are then
// created by their whole paths, which report the failure.
class DirFd {
public:
  DirFd() = default;
  explicit DirFd(const fs::path &dir);
  ~DirFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirFd(const DirFd &) = delete;
  DirFd &operator=(const DirFd &) = delete;
  DirFd &operator=(DirFd &&other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

private:
  int fd_ = -1;
};

// Writes `dir/name` through `dir_fd` when it is open. The path is joined as text, as `/` of
// paths joins a file name (no separator is doubled), without making a path object per file.
Status write_file_in(int dir_fd, const fs::path &dir, std::string_view name,
                     std::span<const std::string_view> pieces, std::string_view what) {
  const std::string &parent = dir.native();
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent);
  if (!parent.empty() && parent.back() != '/') path.push_back('/');
  path.append(name);
  return write_file_at(dir_fd < 0 ? AT_FDCWD : dir_fd, path, pieces, what);
}
Status write_file_in(int dir_fd, const fs::path &dir, std::string_view name, std::string_view bytes,
                     std::string_view what) {
  return write_file_in(dir_fd, dir, name, std::span<const std::string_view>(&bytes, 1), what);
}

int open_directory(const fs::path &dir) {
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

DirFd::DirFd(const fs::path &dir) : fd_(open_directory(dir)) {}

} // namespace

Status write_file_whole(const fs::path &path, std::string_view bytes, std::string_view what) {
  return write_file_at(AT_FDCWD, path.native(), std::span<const std::string_view>(&bytes, 1), what);
}

// The copies of the built-in stubs, in runs of consecutive archive entries that any thread may
// take. The reporter's own thread lists them and starts on the runs while the check goes on;
// once the check is done, its idle workers take the runs left (on a small project the copies
// outlast the check). A run reads its entries in archive order through a reader of its own, so
// each frame is decompressed once per run, and a file the check has loaded is copied from its
// text without decompressing anything; it makes a file's directory (once, whichever run comes
// first) when the file is written, and creates its files through the directory it opened last.
// The standard library's runs are taken last: the check loads many of its files, and once it
// is done their texts are all there to copy.
//
// The first report made by a build of the program keeps its copies in the user's cache
// directory (`stubs/<key>`, the key a hash of the built-in archives); the reports after it read
// the files from there instead of decompressing them. That directory is only ever made whole,
// by a rename, so one that exists holds every file; a file missing there, or of another size
// than the archive's, is taken from the archive. A cache that cannot be read or written costs
// nothing but the saving.
class StubCopyWork {
public:
  // Lists the files of every bundle, directory by directory.
  void prepare(const fs::path &directory);
  // Once every run is done without a failure: keeps the copies in the cache when it did not
  // hold them. Never fails.
  void keep_in_cache() const;
  // Returns once `prepare` is done.
  void wait_prepared();
  // Takes runs until none is left, or, while the check goes on (`Runs::BesideTheCheck`), until
  // only the standard library's are. A run stops at its first failure; the others go on.
  enum class Runs : uint8_t { BesideTheCheck, All };
  void drain(Runs which = Runs::All);
  // Once every run is done: the failure of the preparation, or of the earliest run that
  // failed, which is the first failure a copy of the files one by one in order would meet.
  Status status() const;

private:
  // The files a run takes at least: it goes on to the end of the frame it is in.
  static constexpr size_t kRunFiles = 64;
  struct Source {
    const Bundle *bundle;
    fs::path into;
    // The same files in the cache: `into`'s last part below the cache's directory.
    std::string cached;
  };
  struct File {
    uint32_t source;
    uint32_t position;
    uint32_t dir;
  };
  struct Run {
    size_t begin;
    size_t end;
  };
  Status list_files(const fs::path &directory);
  Status copy_run(const Run &run) const;
  void log_finished() const;
  bool copy_files_into(const fs::path &temp) const;
  // A file's name in its directory: the last part of its key, a relative path with single
  // slashes.
  static std::string_view file_name(std::string_view key) { return key.substr(key.rfind('/') + 1); }

  // Where the copies are kept between runs, when the user has a cache directory, and whether
  // they are there already.
  std::optional<fs::path> cache_;
  bool cached_ = false;

  std::vector<Source> sources_;
  std::vector<fs::path> dirs_;
  // By directory: whether a run has made it.
  std::unique_ptr<std::atomic<bool>[]> made_;
  std::vector<File> files_;
  // In archive order, which is the order of their failures.
  std::vector<Run> runs_;
  // The positions in `runs_` in the order they are taken: the standard library's last.
  std::vector<size_t> order_;
  // How many of `order_` come before the standard library's.
  size_t beside_the_check_ = 0;
  Status prepared_status_ = Ok{};
  std::chrono::steady_clock::time_point started_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> done_{0};
  mutable Mutex<std::optional<std::pair<size_t, Error>>> earliest_failure_;
  std::mutex prepared_mutex_;
  std::condition_variable prepared_cv_;
  bool prepared_ = false;
};

Status StubCopyWork::list_files(const fs::path &directory) {
  Result<const BundledTypeshedStdlib *> stdlib = typeshed();
  if (!stdlib) return stdlib.error();
  sources_.push_back(Source{&(*stdlib)->bundle(), directory / "typeshed"});
  if (auto third = bundled_typeshed_third_party()) {
    sources_.push_back(Source{&(*third)->bundle(), directory / "typeshed_third_party"});
  }
  if (auto other = bundled_third_party()) {
    sources_.push_back(Source{&(*other)->bundle(), directory / "third_party"});
  }
  std::map<std::string, uint32_t> dir_ids;
  for (uint32_t source = 0; source < sources_.size(); ++source) {
    const Bundle &bundle = *sources_[source].bundle;
    // The modules' files in archive order, so that each frame of the archive is decompressed
    // once for all the files of a run, and the files come directory by directory.
    std::vector<uint32_t> positions;
    positions.reserve(bundle.find_map().len());
    for (const auto &[module, position] : bundle.find_map()) {
      (void)module;
      positions.push_back(position);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    const size_t first = files_.size();
    std::vector<size_t> frames;
    frames.reserve(positions.size());
    // The directory of the file before, within this archive: files come directory by
    // directory, so most are placed without building and looking up their directory's path.
    std::optional<std::pair<std::string_view, uint32_t>> last_dir;
    for (uint32_t position : positions) {
      const auto *file = bundle.load_map().get_index(position);
      if (file == nullptr) continue;
      // The key is a relative path with single slashes: its directory is what comes before the
      // last one.
      const std::string_view key = file->key;
      const size_t slash = key.rfind('/');
      const std::string_view key_dir =
          key.substr(0, slash == std::string_view::npos ? 0 : slash + 1);
      if (last_dir && last_dir->first == key_dir) {
        files_.push_back(File{source, position, last_dir->second});
        frames.push_back(bundle.text().frame_index(file->value));
        continue;
      }
      std::string parent = sources_[source].into.native();
      if (slash != std::string_view::npos) {
        parent.push_back('/');
        parent.append(key.substr(0, slash));
      }
      auto [it, fresh] = dir_ids.try_emplace(parent, static_cast<uint32_t>(dirs_.size()));
      if (fresh) dirs_.emplace_back(std::move(parent));
      last_dir.emplace(key_dir, it->second);
      files_.push_back(File{source, position, it->second});
      frames.push_back(bundle.text().frame_index(file->value));
    }
    // A run ends at a frame's end once it has its files, so that no two runs decompress the
    // same frame.
    size_t begin = first;
    for (size_t i = first + 1; i < files_.size(); ++i) {
      if (i - begin >= kRunFiles && frames[i - first] != frames[i - first - 1]) {
        runs_.push_back(Run{begin, i});
        begin = i;
      }
    }
    if (begin < files_.size()) runs_.push_back(Run{begin, files_.size()});
  }
  made_ = std::make_unique<std::atomic<bool>[]>(dirs_.size());
  // The standard library is the first source.
  for (size_t i = 0; i < runs_.size(); ++i) {
    if (files_[runs_[i].begin].source != 0) order_.push_back(i);
  }
  beside_the_check_ = order_.size();
  for (size_t i = 0; i < runs_.size(); ++i) {
    if (files_[runs_[i].begin].source == 0) order_.push_back(i);
  }
  return Ok{};
}

// `stubs/<key>` in the user's cache directory for the program's built-in archives.
std::optional<fs::path> stub_cache_directory() {
  std::optional<fs::path> root = user_cache_directory();
  if (!root) return std::nullopt;
  // The layout of the kept files is part of the key, as are the archives' bytes.
  uint64_t key = 1;
  for (std::span<const uint8_t> archive :
       {embedded_stdlib_archive(), embedded_typeshed_third_party_archive(),
        embedded_third_party_stubs_archive()}) {
    key = XXH3_64bits_withSeed(archive.data(), archive.size(), key);
  }
  return *root / "stubs" / fmt::format("{:016x}", key);
}

void StubCopyWork::prepare(const fs::path &directory) {
  TORVANE_LOG_DEBUG("Exporting typeshed files...");
  started_ = std::chrono::steady_clock::now();
  prepared_status_ = list_files(directory);
  cache_ = stub_cache_directory();
  if (cache_) {
    struct stat st {};
    cached_ = ::stat(cache_->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    for (Source &source : sources_) source.cached = (*cache_ / source.into.filename()).native();
  }
  // Nothing is copied when the bundles cannot be read.
  if (!prepared_status_.ok()) {
    runs_.clear();
    order_.clear();
    beside_the_check_ = 0;
  }
  if (runs_.empty()) log_finished();
  {
    std::lock_guard lock(prepared_mutex_);
    prepared_ = true;
  }
  prepared_cv_.notify_all();
}

void StubCopyWork::wait_prepared() {
  std::unique_lock lock(prepared_mutex_);
  prepared_cv_.wait(lock, [this] { return prepared_; });
}

void StubCopyWork::drain(Runs which) {
  const size_t limit = which == Runs::All ? order_.size() : beside_the_check_;
  for (;;) {
    size_t taken = next_.load();
    while (taken < limit && !next_.compare_exchange_weak(taken, taken + 1)) {
    }
    if (taken >= limit) return;
    const size_t i = order_[taken];
    Status copied = copy_run(runs_[i]);
    if (!copied.ok()) {
      auto failure = earliest_failure_.lock();
      if (!*failure || i < (*failure)->first) failure->emplace(i, std::move(copied).error());
    }
    if (done_.fetch_add(1) + 1 == runs_.size()) log_finished();
  }
}

namespace {

// The bytes of the kept copy `tree/key` when it has exactly `size` of them, read into `buffer`.
std::optional<std::string_view> read_kept_copy(const std::string &tree, std::string_view key,
                                               uint32_t size, std::unique_ptr<char[]> &buffer,
                                               size_t &capacity) {
  std::string path;
  path.reserve(tree.size() + 1 + key.size());
  path.append(tree).push_back('/');
  path.append(key);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (capacity < size + 1) {
    capacity = std::max<size_t>(size + 1, capacity * 2);
    buffer = std::make_unique_for_overwrite<char[]>(capacity);
  }
  // One byte more than expected is asked for, so that a longer file shows.
  size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get() + got, size + 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got > size) break;
  }
  ::close(fd);
  if (got != size) return std::nullopt;
  return std::string_view(buffer.get(), size);
}

} // namespace

Status StubCopyWork::copy_run(const Run &run) const {
  // A file the check has not loaded comes from the kept copies or straight from the archive:
  // loading it would keep its text in memory for the rest of the run.
  std::unique_ptr<char[]> kept_bytes;
  size_t kept_capacity = 0;
  std::optional<ArchiveText::Reader> reader;
  uint32_t reader_source = 0;
  uint32_t open_dir = 0;
  DirFd dir_fd;
  for (size_t i = run.begin; i < run.end; ++i) {
    const File &f = files_[i];
    const Source &source = sources_[f.source];
    if (!reader || reader_source != f.source) {
      reader.emplace(source.bundle->text(), ArchiveText::Reader::Checksums::Skip);
      reader_source = f.source;
    }
    const auto *file = source.bundle->load_map().get_index(f.position);
    // A loaded text is the file's bytes, checked to be UTF-8 already.
    const SharedText loaded = source.bundle->loaded_text(f.position);
    std::optional<std::string_view> kept;
    if (!loaded && cached_) {
      kept = read_kept_copy(source.cached, file->key, file->value.size, kept_bytes, kept_capacity);
    }
    // A kept copy is one this program wrote, checked to be UTF-8 then.
    Result<std::string_view> bytes = loaded ? Result<std::string_view>(std::string_view(*loaded))
                                     : kept ? Result<std::string_view>(*kept)
                                            : reader->read(file->value);
    if (!bytes.ok()) return bytes.error();
    if (!loaded && !kept && !is_valid_utf8(bytes.value())) continue;
    if (!made_[f.dir].load(std::memory_order_acquire)) {
      // Another run may make it at the same time; one that exists already is no failure. Its
      // parent mostly exists (made for the files before it): one call then makes it, and the
      // whole path is walked only when that fails.
      if (::mkdir(dirs_[f.dir].c_str(), 0777) != 0) {
        TORVANE_RETURN_IF_ERROR(make_directories(dirs_[f.dir]));
      }
      made_[f.dir].store(true, std::memory_order_release);
    }
    if (i == run.begin || f.dir != open_dir) {
      dir_fd = DirFd(dirs_[f.dir]);
      open_dir = f.dir;
    }
    TORVANE_RETURN_IF_ERROR(write_file_in(dir_fd.get(), dirs_[f.dir], file_name(file->key),
                                          bytes.value(), "stub file"));
  }
  return Ok{};
}

// Copies the files written into the report below `temp`, as the cache lays them out; false at
// the first failure. A file the report left out (not UTF-8) is left out here too.
bool StubCopyWork::copy_files_into(const fs::path &temp) const {
  std::error_code ec;
  std::vector<bool> made(dirs_.size());
  for (const File &f : files_) {
    const Source &source = sources_[f.source];
    const std::string &dir = dirs_[f.dir].native();
    // Below the source's directory: nothing, or "/" and the directories of the file's key.
    std::string into = (temp / source.into.filename()).native();
    into.append(dir, source.into.native().size());
    if (!made[f.dir]) {
      fs::create_directories(into, ec);
      if (ec) return false;
      made[f.dir] = true;
    }
    const std::string_view name = file_name(source.bundle->load_map().get_index(f.position)->key);
    std::string from = dir;
    from.append("/").append(name);
    into.append("/").append(name);
    fs::copy_file(from, into, ec);
    if (ec == std::errc::no_such_file_or_directory) {
      ec.clear();
      continue;
    }
    if (ec) return false;
  }
  return true;
}

void StubCopyWork::keep_in_cache() const {
  if (!cache_ || cached_ || !status().ok()) return;
  const fs::path parent = cache_->parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return;
  // A name of this process's own: two reports keeping the same copies at once each fill their
  // own, and the second rename finds the first's in place.
  const fs::path temp =
      parent / fmt::format(".{}.{}", cache_->filename().native(), static_cast<long>(::getpid()));
  fs::remove_all(temp, ec);
  if (copy_files_into(temp) && ::rename(temp.c_str(), cache_->c_str()) == 0) {
    TORVANE_LOG_DEBUG("Kept the typeshed files in `{}`", cache_->native());
    // The copies of other builds' archives are no longer read by this one.
    for (const fs::directory_entry &entry : fs::directory_iterator(parent, ec)) {
      const std::string name = entry.path().filename().native();
      if (name.empty() || name.front() == '.' || entry.path() == *cache_) continue;
      fs::remove_all(entry.path(), ec);
    }
    return;
  }
  fs::remove_all(temp, ec);
}

void StubCopyWork::log_finished() const {
  const std::chrono::duration<float> elapsed = std::chrono::steady_clock::now() - started_;
  TORVANE_LOG_DEBUG("Exported typeshed files in {:.3f}s", std::max(0.0f, elapsed.count()));
}

Status StubCopyWork::status() const {
  TORVANE_RETURN_IF_ERROR(prepared_status_);
  auto failure = earliest_failure_.lock();
  if (*failure) return (*failure)->second;
  return Ok{};
}

Result<std::shared_ptr<CorvikReporter>> CorvikReporter::new_(const fs::path &directory,
                                                             std::span<const Handle> handles,
                                                             CorvikFormat format,
                                                             StubCopies stubs) {
  TORVANE_LOG_DEBUG("Writing corvik results to `{}`", directory.native());
  std::shared_ptr<CorvikReporter> r(new CorvikReporter());
  r->directory_ = directory;
  r->definitions_directory_ = directory / "definitions";
  r->type_of_expressions_directory_ = directory / "type_of_expressions";
  r->call_graphs_directory_ = directory / "call_graphs";
  TORVANE_RETURN_IF_ERROR(make_directories(directory));
  TORVANE_RETURN_IF_ERROR(make_directories(r->definitions_directory_));
  TORVANE_RETURN_IF_ERROR(make_directories(r->type_of_expressions_directory_));
  TORVANE_RETURN_IF_ERROR(make_directories(r->call_graphs_directory_));
  r->definitions_fd_ = open_directory(r->definitions_directory_);
  r->type_of_expressions_fd_ = open_directory(r->type_of_expressions_directory_);
  r->call_graphs_fd_ = open_directory(r->call_graphs_directory_);
  // The project file marks a complete report; one left by an earlier run must not vouch for
  // the files this run is about to overwrite.
  for (CorvikFormat f : {CorvikFormat::Json, CorvikFormat::CapnProto}) {
    const fs::path stale = directory / fmt::format("torvane.corvik.{}", extension(f));
    std::error_code ec;
    fs::remove(stale, ec);
    if (ec) {
      return Error(ec.message()).context(fmt::format("When removing `{}`", stale.native()));
    }
  }
  r->format_ = format;
  // The stub copies need nothing of the run, so they start first and overlap all of it.
  if (stubs == StubCopies::Written) {
    r->stub_work_ = std::make_shared<StubCopyWork>();
    r->stub_copies_ = std::thread([work = r->stub_work_, directory] {
      work->prepare(directory);
      work->drain(StubCopyWork::Runs::BesideTheCheck);
    });
  }
  StepLogger step("Building unique module ids", "Built unique module ids");
  r->ids_ = ModuleIds::new_(handles);
  step.finish();
  return r;
}

CorvikReporter::~CorvikReporter() {
  if (stub_copies_.joinable()) stub_copies_.join();
  for (int fd : {definitions_fd_, type_of_expressions_fd_, call_graphs_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void CorvikReporter::attach(const std::shared_ptr<CorvikReporter> &reporter,
                            Transaction &transaction) {
  transaction.set_module_report(
      [reporter](const Handle &handle, Transaction &t) { reporter->report_module(handle, t); });
}

void CorvikReporter::record_failure(Error error) {
  auto progress = progress_.lock();
  if (!progress->failure) progress->failure = std::move(error);
}

Status CorvikReporter::failure() const {
  auto progress = progress_.lock();
  if (progress->failure) return *progress->failure;
  return Ok{};
}

void CorvikReporter::write_module_file(int dir_fd, const fs::path &dir, const std::string &name,
                                       std::string_view kind, const Status &encoded,
                                       std::span<const std::string_view> bytes) {
  if (!encoded) {
    record_failure(encoded.error().context(
        fmt::format("Failed to write {} file `{}`", kind, (dir / name).native())));
    return;
  }
  Status written = write_file_in(dir_fd, dir, name, bytes, fmt::format("{} file", kind));
  if (!written) record_failure(written.error());
}

namespace {

// The bytes of the file being written, reused by the modules one worker reports one after
// another. A report that starts inside another on the same thread gets a buffer of its own.
struct FileBuffer {
  static constexpr size_t kKeptBytes = 256u << 10;
  FileBytes bytes;
  bool busy = false;
};

thread_local FileBuffer file_buffer;

class BorrowedBuffer {
public:
  BorrowedBuffer() : shared_(file_buffer.busy ? nullptr : &file_buffer) {
    if (shared_) shared_->busy = true;
  }
  ~BorrowedBuffer() {
    if (!shared_) return;
    // One huge module should not keep its memory for the rest of the run.
    if (shared_->bytes.capacity() > FileBuffer::kKeptBytes) {
      shared_->bytes.release();
    } else {
      shared_->bytes.clear();
    }
    shared_->busy = false;
  }
  BorrowedBuffer(const BorrowedBuffer &) = delete;
  BorrowedBuffer &operator=(const BorrowedBuffer &) = delete;
  FileBytes &get() {
    FileBytes &out = shared_ ? shared_->bytes : own_;
    out.clear();
    return out;
  }

private:
  FileBuffer *shared_;
  FileBytes own_;
};

// A table of recent types taken from the run's pool for one module report, and given back.
class BorrowedRecentTypes {
public:
  explicit BorrowedRecentTypes(Mutex<std::vector<std::unique_ptr<RecentTypes>>> &pool)
      : pool_(pool) {
    {
      auto tables = pool_.lock();
      if (!tables->empty()) {
        table_ = std::move(tables->back());
        tables->pop_back();
      }
    }
    if (!table_) table_ = std::make_unique<RecentTypes>();
  }
  ~BorrowedRecentTypes() { pool_.lock()->push_back(std::move(table_)); }
  BorrowedRecentTypes(const BorrowedRecentTypes &) = delete;
  BorrowedRecentTypes &operator=(const BorrowedRecentTypes &) = delete;
  RecentTypes *get() const { return table_.get(); }

private:
  Mutex<std::vector<std::unique_ptr<RecentTypes>>> &pool_;
  std::unique_ptr<RecentTypes> table_;
};

} // namespace

void CorvikReporter::report_module(const Handle &handle, Transaction &transaction) {
  if (handle.path().kind() == ModulePathKind::Namespace) return;
  std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(handle);
  TORVANE_CHECK(answers != nullptr, "answers should be available for handle");
  std::shared_ptr<const Stdlib> stdlib = transaction.get_stdlib(handle.sys_info());
  const BorrowedRecentTypes recent(recent_types_);
  ModuleContext ctx(handle, *answers->answers, *stdlib, *ids_, transaction, global_names_.get(),
                    descriptions_.get(), members_.get(), recent.get());
  global_names_->remember(ctx.module(), ctx.bindings().ast());
  const ModuleDefs defs = ModuleDefs::build(ctx);
  // A walk that may trace what it resolves reads the captured variables as it goes, so they
  // are collected first, by a walk of their own.
  const bool traced = call_graph_may_trace(ctx);
  CaptureTable captures;
  if (traced) captures = collect_captured_variables(ctx, defs);

  const ModuleHeader header{ctx.module_id(), handle.module(),
                            absolutize_source_path(handle.path())};
  const std::string name = module_file_name(handle.module(), ctx.module_id(), extension(format_));
  // Each file's records are dropped once it is written.
  BorrowedBuffer buffer;
  {
    // The call graphs' records live in the arena until they are written.
    const RecordArena arena;
    // The expression types, the call graphs and (unless collected already) the captured
    // variables share one walk of the module.
    std::unique_ptr<TypeOfExpressionsPass> types_pass = type_of_expressions_pass(ctx);
    const ModuleCallGraphs graphs =
        traced ? build_call_graphs(ctx, defs, captures, *types_pass, lookups_.get())
               : build_call_graphs_and_captures(ctx, defs, *types_pass, captures, lookups_.get());
    {
      const ModuleTypeOfExpressions types = std::move(*types_pass).finish();
      types_pass.reset();
      FileBytes &bytes = buffer.get();
      const Status encoded = encode_type_of_expressions(format_, header, types, bytes);
      write_module_file(type_of_expressions_fd_, type_of_expressions_directory_, name,
                        "type_of_expressions", encoded, bytes.pieces());
      bytes.clear();
    }
    FileBytes &bytes = buffer.get();
    const Status encoded = encode_call_graphs(format_, header, graphs, bytes);
    write_module_file(call_graphs_fd_, call_graphs_directory_, name, "call_graphs", encoded,
                      bytes.pieces());
    bytes.clear();
  }
  {
    const CorvikModuleDefinitions definitions = build_definitions(ctx, defs, captures);
    FileBytes &bytes = buffer.get();
    const Status encoded = encode_definitions(format_, header, definitions, bytes);
    write_module_file(definitions_fd_, definitions_directory_, name, "definitions", encoded,
                      bytes.pieces());
  }
  const bool is_test = is_test_module(ctx, defs);
  progress_.lock()->reported[ctx.module_id()] = is_test;
}

namespace {

std::optional<std::string> relative_source_path(const Handle &h) {
  const ModulePath &path = h.path();
  switch (path.kind()) {
  case ModulePathKind::Memory:
    return std::nullopt;
  case ModulePathKind::BundledTypeshed:
  case ModulePathKind::BundledTypeshedThirdParty:
  case ModulePathKind::BundledThirdParty:
    return path.as_path().native();
  case ModulePathKind::FileSystem:
  case ModulePathKind::Namespace: {
    std::optional<fs::path> root = path.root_of(h.module());
    if (!root) return std::nullopt;
    const std::string &p = path.as_path().native();
    std::string r = root->native();
    if (!r.empty() && r.back() != '/') r.push_back('/');
    if (!p.starts_with(r)) return std::nullopt;
    return p.substr(r.size());
  }
  }
  TORVANE_UNREACHABLE("unknown kind");
}

} // namespace

namespace {

// The errors file's record of a diagnostic: its message with the details after a line break.
CorvikTypeError type_error(const error::CollectedDiagnostic &d) {
  const auto &e = d.get();
  const LineIndex &index = e.module().lined_buffer().line_index();
  auto position = [&](uint32_t offset, uint32_t &line, uint32_t &column) {
    line = index.line_of(offset);
    column = offset - index.line_starts()[line - 1] + 1;
  };
  CorvikTypeError out;
  out.module_name = e.module().name();
  out.module_path = e.module().path();
  position(e.range().start, out.location.start_line, out.location.start_column);
  position(e.range().end, out.location.end_line, out.location.end_column);
  out.kind = std::string(to_name(e.error_kind()));
  out.message =
      e.msg_details() ? fmt::format("{}\n{}", e.msg_header(), *e.msg_details()) : e.msg_header();
  return out;
}

} // namespace

CorvikProjectModule CorvikReporter::project_module(Transaction &transaction, const Handle &h,
                                                   ModuleId id, bool internal) const {
  CorvikProjectModule m;
  m.module_id = id;
  m.module_name = h.module();
  m.source_path = absolutize_source_path(h.path());
  m.relative_source_path = relative_source_path(h);
  if (h.path().kind() != ModulePathKind::Namespace) {
    m.info_filename = module_file_name(h.module(), m.module_id, extension(format_));
  }
  const PythonVersion &v = h.sys_info().version();
  m.python_version = fmt::format("{}.{}.{}", v.major, v.minor, v.micro);
  const PythonPlatform &platform = h.sys_info().platform();
  if (platform.is_all()) {
    m.platforms.push_back("all");
  } else {
    for (std::string_view p : platform.sorted_platforms()) m.platforms.emplace_back(p);
  }
  if (std::shared_ptr<const Load> load = transaction.get_load(h)) {
    m.failed_to_load = load->module.contents().empty() && load->errors.size() > 0;
  }
  {
    auto progress = progress_.lock();
    if (auto it = progress->reported.find(m.module_id); it != progress->reported.end()) {
      m.is_test = it->second;
    }
  }
  m.is_interface = h.path().is_interface();
  m.is_init = h.path().is_init();
  m.is_internal = internal;
  return m;
}

Status CorvikReporter::write_project_file(Transaction &transaction, std::span<const Handle> checked,
                                          std::span<const error::CollectedDiagnostic> diagnostics) {
  StepLogger errors_step("Exporting type errors", "Exported type errors");
  StepLogger list_step("Building module list", "Built module list");
  const std::vector<Handle> handles = transaction.handles();
  // Taken in the run's order before anything runs beside: a module met only now (a namespace
  // package has no files) gets its id here.
  std::vector<ModuleId> ids;
  ids.reserve(handles.size());
  for (const Handle &h : handles) ids.push_back(ids_->get_from_handle(h));
  // Looked up for each of the run's modules, which are more than the checked ones.
  const SmallSet<Handle> internal = SmallSet<Handle>::from_iter(checked);

  // Everything after the check is one batch on the run's workers: the errors file's bytes, the
  // project file's module entries in runs of handles, and the stub copies left, so that what
  // the run does last is no longer one thread's work.
  static constexpr size_t kModulesPerJob = 64;
  const size_t module_jobs = (handles.size() + kModulesPerJob - 1) / kModulesPerJob;
  std::vector<CorvikProjectModule> modules(handles.size());
  std::optional<Result<std::string>> error_bytes;
  std::atomic<size_t> next_job{0};
  auto run_jobs = [&] {
    for (size_t job = next_job.fetch_add(1); job <= module_jobs; job = next_job.fetch_add(1)) {
      if (job == 0) {
        std::vector<CorvikTypeError> errors;
        errors.reserve(diagnostics.size());
        for (const error::CollectedDiagnostic &d : diagnostics) errors.push_back(type_error(d));
        error_bytes.emplace(encode_errors(format_, errors));
        continue;
      }
      const size_t begin = (job - 1) * kModulesPerJob;
      const size_t end = std::min(handles.size(), begin + kModulesPerJob);
      for (size_t i = begin; i < end; ++i) {
        modules[i] = project_module(transaction, handles[i], ids[i], internal.contains(handles[i]));
      }
    }
  };
  if (stub_copies_.joinable()) stub_work_->wait_prepared();
  transaction.state().threads().spawn_many([&] {
    run_jobs();
    // The check is done: its workers take the stub copies left.
    if (stub_copies_.joinable()) stub_work_->drain();
  });
  if (stub_copies_.joinable()) stub_copies_.join();
  list_step.finish();
  TORVANE_RETURN_IF_ERROR(failure());
  if (stub_work_) {
    TORVANE_RETURN_IF_ERROR(stub_work_->status());
    stub_work_->keep_in_cache();
  }

  TORVANE_CHECK(error_bytes.has_value(), "the errors file was encoded");
  const fs::path errors_path = directory_ / fmt::format("errors.{}", extension(format_));
  if (!error_bytes->ok()) return std::move(*error_bytes).error();
  TORVANE_RETURN_IF_ERROR(write_file_whole(errors_path, error_bytes->value(), "errors file"));
  errors_step.finish();

  const fs::path project_path = directory_ / fmt::format("torvane.corvik.{}", extension(format_));
  StepLogger project_step(fmt::format("Writing `{}`", project_path.native()),
                          fmt::format("Wrote `{}`", project_path.native()));
  CorvikProjectFile project;
  for (CorvikProjectModule &m : modules) {
    const ModuleId id = m.module_id;
    if (!project.modules.emplace(id, std::move(m)).second) {
      TORVANE_FATAL("Found multiple handles with the same module id");
    }
  }
  for (size_t i = 0; i < handles.size(); ++i) {
    const Handle &h = handles[i];
    const std::string_view name = h.module().as_str();
    if (name != "builtins" && name != "typing") continue;
    std::shared_ptr<const Stdlib> stdlib = transaction.get_stdlib(h.sys_info());
    const ModuleId id = ids[i];
    auto ref = [&](const ClassType &ct) {
      return ClassRef{id, h.module(), ct.cls().index().value, ct.cls().name().view()};
    };
    if (name == "builtins") {
      project.builtin_module_ids.push_back(id);
      project.object_class_refs.push_back(ref(stdlib->object()));
      project.dict_class_refs.push_back(
          ref(stdlib->dict(Type::any_implicit(), Type::any_implicit())));
    } else {
      project.typing_module_ids.push_back(id);
      project.typing_mapping_class_refs.push_back(
          ref(stdlib->mapping(Type::any_implicit(), Type::any_implicit())));
    }
  }
  TORVANE_TRY(std::string project_bytes, encode_project_file(format_, project));
  TORVANE_RETURN_IF_ERROR(write_file_whole(project_path, project_bytes, "project file"));
  project_step.finish();
  return Ok{};
}

} // namespace torvane::corvik
