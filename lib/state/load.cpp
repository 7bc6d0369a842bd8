/*
 * Turns a module path into text, and that text into a `Load` record. `Load::load_from_path`
 * chooses where to read by the path's kind and returns contents paired with an optional error;
 * `Load::load_from_data` then takes that pair and builds the module with its diagnostics. A
 * failure travels as empty source text beside the error, so the second step has contents to work
 * on either way. Unsaved buffers are consulted for file-system and memory paths only, through
 * `MemoryFilesLookup`, where a transaction's overlay hides the committed buffers.
 */
#include "lib/state/load.h"

#include "python_parser/source_encoding.h"
#include "stub_archives/third_party.h"
#include "stub_archives/typeshed_stdlib.h"
#include "util/fs.h"
#include "util/path.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace torvane {

namespace {

// One string shared by namespace packages and failed loads; two such contents compare equal by
// pointer alone.
std::shared_ptr<const std::string> empty_text() {
  static const auto text = std::make_shared<const std::string>();
  return text;
}

// The contents are source even when the path names a notebook, so `load_from_data` builds a plain
// module for a notebook that could not be read or parsed.
std::pair<FileContents, std::optional<Error>> failed(Error error) {
  return {FileContents::source(empty_text()), std::move(error)};
}

// The archived file's text, or the archive's failure.
template <typename Archive>
std::pair<FileContents, std::optional<Error>> load_bundled(const Result<const Archive *> &archive,
                                                           const ModulePath &path,
                                                           std::string_view missing) {
  // The archive result is only borrowed, so its error is rebuilt from its text instead of being
  // moved out.
  if (!archive.ok()) return failed(Error(archive.error().alternate()));
  std::optional<SharedText> text = (*archive)->bundle().load(path.as_path());
  if (!text) return failed(Error(std::string(missing)));
  return {FileContents::source(std::move(*text)), std::nullopt};
}

Result<std::string> read_source(const std::filesystem::path &path) {
  TORVANE_TRY(std::string bytes, read(path, ReadLimit::Source));
  Result<std::string> text = py::decode_python_source(std::move(bytes));
  if (!text.ok()) {
    // A decoding failure gets the path put into its message here; `unread_error` searches the
    // reason for the path before adding it again.
    return std::move(text).error().context(
        fmt::format("When reading file `{}`", path_display(path)));
  }
  return text;
}

std::pair<FileContents, std::optional<Error>> load_file(const std::filesystem::path &path,
                                                        FileSystemStats *stats) {
  auto start = std::chrono::steady_clock::now();
  // A notebook's outputs (images, tables) may dwarf its code: it gets the larger bound. A
  // source file is read in the encoding it declares.
  const bool notebook = is_notebook_path(path);
  Result<std::string> text =
      notebook ? read_to_string(path, ReadLimit::Notebook) : read_source(path);
  // Failed reads are counted as well. The time covers reading and, for source, decoding, but not
  // the parsing of a notebook's JSON, which comes later.
  if (stats != nullptr) {
    stats->read_count.fetch_add(1, std::memory_order_relaxed);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Clamped at zero before the cast, because a negative count would turn into a huge unsigned
    // one and be recorded as slow.
    auto nanos = static_cast<uint64_t>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    // A read of exactly `kSlowNanos` is not slow. The counters are relaxed and updated separately,
    // so a concurrent reader may see the count raised before the nanoseconds.
    if (nanos > FileSystemStats::kSlowNanos) {
      stats->read_slow_count.fetch_add(1, std::memory_order_relaxed);
      stats->read_slow_nanos.fetch_add(nanos, std::memory_order_relaxed);
    }
  }
  if (!text.ok()) return failed(std::move(text).error());
  if (notebook) {
    Result<Notebook> notebook = Notebook::from_json_text(*text);
    // Text that was read but is not a valid notebook counts as a failed load, and its raw JSON is
    // dropped.
    if (!notebook.ok()) return failed(std::move(notebook).error());
    return {FileContents::notebook(std::make_shared<const Notebook>(std::move(notebook).value())),
            std::nullopt};
  }
  return {FileContents::source(std::move(text).value()), std::nullopt};
}

} // namespace

// The view of a source text points into the shared string, so it must not outlive the last holder
// of that string.
std::string_view FileContents::code() const {
  if (const auto *t = text()) return **t;
  return (*as_notebook())->source_code();
}

// Cells are compared by index, so the same cells in another order make a different notebook.
bool notebooks_equal(const Notebook &a, const Notebook &b) {
  if (a.metadata() != b.metadata()) return false;
  const auto &x = a.cells();
  const auto &y = b.cells();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i].kind != y[i].kind || x[i].source != y[i].source || x[i].id != y[i].id) return false;
    // Cell metadata may be null. Null equals only null, and the second test dereferences the
    // pointers only once both are known to be set.
    const bool xm = x[i].metadata != nullptr, ym = y[i].metadata != nullptr;
    if (xm != ym || (xm && *x[i].metadata != *y[i].metadata)) return false;
  }
  return true;
}

bool operator==(const FileContents &a, const FileContents &b) {
  // With the kinds known to be equal, `b` holds the same alternative as `a`, so the dereferences
  // of `b` below cannot meet null.
  if (a.is_notebook() != b.is_notebook()) return false;
  if (const auto *t = a.text()) {
    const auto &u = *b.text();
    // Shared text is equal by pointer; the bytes are compared only when the pointers differ.
    return *t == u || **t == *u;
  }
  const auto &n = *a.as_notebook();
  const auto &m = *b.as_notebook();
  return n == m || notebooks_equal(*n, *m);
}

SharedContents MemoryFiles::get(InternedPath path) const {
  const SharedContents *found = files_.get(path);
  return found ? *found : nullptr;
}

void MemoryFiles::apply_overlay(MemoryFilesOverlay overlay) {
  for (const auto &[path, contents] : overlay.entries()) {
    // A null content is never stored here, so a null from `MemoryFiles::get` means that the path
    // has no buffer.
    if (contents) {
      files_.insert(path, contents);
    } else {
      files_.shift_remove(path);
    }
  }
}

// A null content is kept as an entry, not erased: `MemoryFilesLookup::get` must tell a removal
// from a path the overlay does not mention.
void MemoryFilesOverlay::set(InternedPath path, SharedContents contents) {
  files_.insert(path, std::move(contents));
}

SharedContents MemoryFilesLookup::get(InternedPath path) const {
  if (overlay != nullptr) {
    // An entry ends the search even when its content is null. If `a.py` has a committed buffer and
    // the overlay removes it, the answer is null, and a file-system module reads the disk.
    if (const SharedContents *entry = overlay->get(path)) return *entry;
  }
  return committed != nullptr ? committed->get(path) : nullptr;
}

// Only the last extension counts, and case matters: `a.ipynb` is a notebook, while `a.ipynb.py`,
// `a.IPYNB` and `.ipynb` (its dot is at index 0) are not.
bool is_notebook_path(const std::filesystem::path &path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return std::string_view(name).substr(dot + 1) == "ipynb";
}

std::pair<FileContents, std::optional<Error>> Load::load_from_path(const ModulePath &path,
                                                                   const MemoryFilesLookup &memory,
                                                                   FileSystemStats *stats) {
  switch (path.kind()) {
  case ModulePathKind::FileSystem:
    // An open file's module reads what the editor holds, so that its importers, open or not,
    // are checked against the unsaved text. A check without an editor has no buffers.
    if (!memory.empty()) {
      if (SharedContents contents = memory.get(InternedPath::from_path(path.as_path()))) {
        // Copies the `FileContents`, which shares the text or notebook through its pointer.
        return {*contents, std::nullopt};
      }
    }
    return load_file(path.as_path(), stats);
  case ModulePathKind::Namespace:
    // Having no text is normal for this kind, so no error is returned and the module does not
    // become `unreadable`.
    return {FileContents::source(empty_text()), std::nullopt};
  case ModulePathKind::Memory: {
    // A memory path has no file to fall back on, so a buffer removed by the overlay is an error
    // here.
    SharedContents contents = memory.get(InternedPath::from_path(path.as_path()));
    if (!contents) return failed(Error("memory path not found"));
    return {*contents, std::nullopt};
  }
  case ModulePathKind::BundledTypeshed:
    return load_bundled(typeshed(), path, "bundled typeshed problem");
  case ModulePathKind::BundledTypeshedThirdParty:
    return load_bundled(bundled_typeshed_third_party(), path,
                        "bundled typeshed third party problem");
  case ModulePathKind::BundledThirdParty:
    return load_bundled(bundled_third_party(), path, "bundled third party problem");
  }
  TORVANE_UNREACHABLE("module path kind {}", static_cast<int>(path.kind()));
}

Load Load::load_from_data(ModuleName name, const ModulePath &path, bool errors_disabled,
                          const FileContents &contents, const std::optional<Error> &failure) {
  Module module = contents.is_notebook() ? Module::new_notebook(name, path, *contents.as_notebook())
                                         : Module::new_(name, path, *contents.text());
  error::ErrorCollector collector(module, errors_disabled ? error::ErrorStyle::Never
                                                          : error::ErrorStyle::Delayed);
  if (failure) {
    if (auto b = collector.builder_with(py::TextRange::empty_at(0), ErrorKind::MissingImport, [&] {
          return fmt::format("Failed to load `{}` from `{}`, got {}", name, path,
                             failure->alternate());
        })) {
      std::move(b).emit();
    }
  }
  // The braces evaluate left to right, so the collector is finished before the module it was built
  // from is moved. The reason is stored apart from the diagnostics because the `Never` style drops
  // the error.
  return Load{std::move(collector).finish(), std::move(module), errors_disabled,
              failure.has_value(), failure ? failure->alternate() : std::string()};
}

std::optional<Error> Load::unread_error() const {
  if (!unreadable) return std::nullopt;
  // The read's error names the file; a notebook's JSON error may not.
  if (unread_reason.find(module.path().as_path().native()) != std::string::npos)
    return Error(unread_reason).context(fmt::format("Failed to load `{}`", module.name()));
  return Error(unread_reason)
      .context(fmt::format("Failed to load `{}` from `{}`", module.name(), module.path()));
}

} // namespace torvane
