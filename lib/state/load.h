// Loading module text: where a module's text comes from (a file on disk, an unsaved editor
// buffer, a built-in stub archive, or nothing for a namespace package) and the `Load` record
// that the Load step stores. A module whose text cannot be read still loads, with empty text
// and one `missing-import` error, so that analysis always goes on.
//
// Unsaved buffers: the committed state holds `MemoryFiles`; a transaction collects its own
// changes in a `MemoryFilesOverlay` (an entry without content removes the buffer); every read
// goes through `MemoryFilesLookup`, which sees the overlay first. A buffer is read by the
// module of the buffer and by the module of the file at its path, which every import of the
// file finds: an editor's open document is the text its importers see.

#pragma once

#include "build_system/dir_entry_cache.h"
#include "graph/interned_path.h"
#include "lib/error/collector.h"
#include "ordered_containers/small_map.h"
#include "python_model/module.h"
#include "python_model/module_path.h"
#include "util/notebook.h"
#include "util/result.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace torvane {

// A module's text as obtained: plain source or a notebook.
class FileContents {
public:
  static FileContents source(std::shared_ptr<const std::string> text) {
    return FileContents(std::move(text));
  }
  static FileContents source(std::string text) {
    return FileContents(std::make_shared<const std::string>(std::move(text)));
  }
  static FileContents notebook(std::shared_ptr<const Notebook> notebook) {
    return FileContents(std::move(notebook));
  }

  bool is_notebook() const { return value_.index() == 1; }
  // Null for a notebook.
  const std::shared_ptr<const std::string> *text() const {
    return std::get_if<std::shared_ptr<const std::string>>(&value_);
  }
  // Null for source.
  const std::shared_ptr<const Notebook> *as_notebook() const {
    return std::get_if<std::shared_ptr<const Notebook>>(&value_);
  }
  // The text the checker analyses (a notebook's joined cells).
  std::string_view code() const;

  // Same kind and equal contents: texts byte for byte, notebooks cell by cell and metadata.
  friend bool operator==(const FileContents &a, const FileContents &b);

private:
  explicit FileContents(std::shared_ptr<const std::string> text) : value_(std::move(text)) {}
  explicit FileContents(std::shared_ptr<const Notebook> notebook) : value_(std::move(notebook)) {}
  std::variant<std::shared_ptr<const std::string>, std::shared_ptr<const Notebook>> value_;
};

// Two notebooks are equal when their cells and metadata are.
bool notebooks_equal(const Notebook &a, const Notebook &b);

using SharedContents = std::shared_ptr<const FileContents>;

// The committed unsaved buffers, by path (paths compare by components).
class MemoryFiles {
public:
  SharedContents get(InternedPath path) const;
  size_t len() const { return files_.len(); }
  // Applies an overlay's entries in its order: a content inserts or replaces, a removal
  // deletes.
  void apply_overlay(class MemoryFilesOverlay overlay);

private:
  SmallMap<InternedPath, SharedContents> files_;
};

// A transaction's own buffer changes; a null content records a removal.
class MemoryFilesOverlay {
public:
  // The entry for the path, when the overlay has one (its content is null for a removal).
  const SharedContents *get(InternedPath path) const { return files_.get(path); }
  void set(InternedPath path, SharedContents contents);
  size_t len() const { return files_.len(); }
  const SmallMap<InternedPath, SharedContents> &entries() const { return files_; }

private:
  SmallMap<InternedPath, SharedContents> files_;
};

// What one transaction sees: its overlay over the committed buffers.
struct MemoryFilesLookup {
  const MemoryFiles *committed = nullptr;
  const MemoryFilesOverlay *overlay = nullptr;

  // The overlay's entry when it has one (null for a removal), else the committed buffer.
  SharedContents get(InternedPath path) const;
  // No buffer and no change of one: `get` answers null for every path.
  bool empty() const {
    return (committed == nullptr || committed->len() == 0) &&
           (overlay == nullptr || overlay->len() == 0);
  }
};

// The result of the Load step.
struct Load {
  // Empty, or the one `missing-import` error of a failed load.
  error::ModuleDiagnostics errors;
  Module module;
  // When set, every collector of the module drops what it is given.
  bool errors_disabled = false;
  // The text could not be read (the error above is dropped when errors are disabled).
  bool unreadable = false;
  // Why, when `unreadable`: the read's error, for the tools that must name a file they never
  // read whatever the module's errors show.
  std::string unread_reason;

  // Reads the module's text. A failure comes back with empty source text.
  static std::pair<FileContents, std::optional<Error>>
  load_from_path(const ModulePath &path, const MemoryFilesLookup &memory, FileSystemStats *stats);
  // Builds the module from the text, with one `missing-import` error for a failure.
  static Load load_from_data(ModuleName name, const ModulePath &path, bool errors_disabled,
                             const FileContents &contents, const std::optional<Error> &failure);

  // For an unreadable load, "Failed to load `{module}`" (with " from `{path}`" unless the cause
  // names the file) around why; none otherwise. The tools
  // that rewrite or summarise files say it so that a file never read does not pass as empty.
  std::optional<Error> unread_error() const;

  // A new record with the same contents (the text and diagnostics are shared).
  std::shared_ptr<const Load> copy() const { return std::make_shared<const Load>(*this); }
};

// Whether the file name's extension is exactly "ipynb" (a name that is only ".ipynb" has no
// extension).
bool is_notebook_path(const std::filesystem::path &path);

} // namespace torvane
