// The server's copy of the editor's open documents. The editor owns every open buffer; the
// server keeps an immutable, shared `LspFile` per document path so that analysis and requests
// see what the user types. An edit never changes an `LspFile`: it builds a new one and swaps
// it in, so a reader that took the old one keeps a consistent view.
//
// Documents are known by file path, never by URI: a `file` URI converts to its path, and a
// document without a file (an untitled buffer, an unsaved notebook) gets a virtual path under
// "/__torvane_virtual__" from the `UnsavedFileTracker`.

#pragma once

#include "lsp_messages/notebook.h"
#include "util/lock.h"
#include "util/notebook.h"
#include "util/result.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace torvane::lsp {

// An open notebook: the editor's description, the notebook in the checker's form, and where
// each cell lives.
struct LspNotebook {
  lsp_types::NotebookDocument document;
  std::shared_ptr<const Notebook> notebook;
  // Cell URI text to the cell's index in `notebook` (and in `document.cells`); a URI listed
  // twice has its later index.
  std::unordered_map<std::string, size_t> cell_index;
  // The indexes of the code cells of `notebook`, ascending.
  std::vector<size_t> code_cell_positions;
  // Cell URI text to the version of the cell's text document, for this notebook's cells only.
  std::unordered_map<std::string, int32_t> cell_versions;

  // `versions` may name cells of other documents; they are dropped.
  static LspNotebook new_(std::shared_ptr<const Notebook> notebook,
                          lsp_types::NotebookDocument document,
                          std::unordered_map<std::string, int32_t> versions);
  // The ordinal number of the cell among the code cells; none for a markup cell or a URI that
  // is no cell of this notebook.
  std::optional<size_t> code_cell_index(const std::string &uri) const;
  // The text of a cell of any kind (empty for a cell without text or an unknown URI).
  std::string cell_text(const std::string &uri) const;
  // The URI of the cell at `index` (0-based among all cells).
  std::optional<lsp_types::Url> cell_uri(size_t index) const;
  // The URI of the code cell `code_index`, counting code cells alone (as module offsets map
  // to cells).
  std::optional<lsp_types::Url> code_cell_uri(size_t code_index) const;
};

// Fails with "invalid value: {}, expected 1 or 2" for a cell whose kind is neither markup (1)
// nor code (2).
Status check_cell_kinds(const std::vector<lsp_types::NotebookCell> &cells);

// The editor's notebook in the checker's form: the cells of `document` with the texts of
// `texts` (cell URI text to text; a missing text is empty).
Result<Notebook> to_parser_notebook(const lsp_types::NotebookDocument &document,
                                    const std::unordered_map<std::string, std::string> &texts);

// An open buffer: text with its language id, or a notebook.
struct LspFile {
  struct Text {
    std::shared_ptr<const std::string> text;
    std::string language_id;
  };
  std::variant<Text, std::shared_ptr<const LspNotebook>> content;

  const Text *as_text() const { return std::get_if<Text>(&content); }
  const LspNotebook *as_notebook() const {
    const auto *nb = std::get_if<std::shared_ptr<const LspNotebook>>(&content);
    return nb ? nb->get() : nullptr;
  }
  std::string_view language_id() const {
    // Not a conditional expression: its common type would be a temporary std::string.
    if (const Text *text = as_text()) return text->language_id;
    return "jupyter";
  }
};

struct OpenFile {
  int32_t version = 0;
  std::shared_ptr<const LspFile> file;
};

// The open-file table, by path. Only the event loop writes it; any thread reads.
class OpenFiles {
public:
  std::optional<std::shared_ptr<const LspFile>> get(const std::filesystem::path &path) const;
  std::optional<OpenFile> get_entry(const std::filesystem::path &path) const;
  bool contains(const std::filesystem::path &path) const;
  // Runs `update` on the entry under the write lock; "File not found in open_files: {}" when
  // the path is not open.
  Status update(const std::filesystem::path &path, const std::function<Status(OpenFile &)> &update);
  void insert(const std::filesystem::path &path, OpenFile file);
  // The entry that was removed, when `accept` agreed.
  std::optional<OpenFile> remove_if(const std::filesystem::path &path,
                                    const std::function<bool(const OpenFile &)> &accept);
  // Every entry, in path order.
  std::vector<std::pair<std::filesystem::path, OpenFile>> snapshot() const;
  size_t size() const;

private:
  RwLock<std::map<std::filesystem::path, OpenFile>> files_;
};

// The text after applying the editor's content changes in order. Positions are 0-based lines
// and UTF-16 columns; a line past the end gives the end of the text, a column past the end of
// a line lands after that line's break. "rangeLength" is ignored. `outside`, when given,
// counts the ranges that reached past the text or were given backwards (they are applied
// clamped, but the editor and the server no longer agree on the text).
std::string
apply_change_events(std::string text,
                    const std::vector<lsp_types::TextDocumentContentChangeEvent> &changes,
                    size_t *outside = nullptr);

// The file path of a URI whose path is absolute and whose host is empty or "localhost"
// (percent escapes decoded; without empty or "." components and without a trailing slash);
// the scheme is not examined.
std::optional<std::filesystem::path> uri_to_path(const lsp_types::Url &uri);
// The `file` URI of an absolute path; nothing for a relative one. The search-path listing and
// the type server use this one: a relative entry there is left out rather than guessed.
std::optional<lsp_types::Url> path_to_uri(const std::filesystem::path &path);
namespace module_helpers {
// The `file` URI of `path` made absolute against the current directory, "." and ".." removed:
// what request handlers answer with, so that every path they hold becomes a URI. Nothing for
// an empty path.
std::optional<lsp_types::Url> path_to_uri(const std::filesystem::path &path);
} // namespace module_helpers
// The path component of a URI's text, as written: the key of the pending-close counts.
std::string uri_path_text(std::string_view uri);

// Virtual paths for documents that have no file.
class UnsavedFileTracker {
public:
  // The path assigned to `uri` (assigned the first time).
  std::filesystem::path ensure_path_for_open(const lsp_types::Url &uri,
                                             std::string_view language_id);
  std::optional<std::filesystem::path> path_for_uri(const std::string &uri) const;
  std::optional<std::string> uri_for_path(const std::filesystem::path &path) const;
  void forget_uri(const std::string &uri);
  // ASCII letters, digits, "-", "." and "_" stay, every other character becomes "_"; the
  // empty text gives "untitled".
  static std::string sanitize_virtual_component(std::string_view text);

private:
  struct Paths {
    std::unordered_map<std::string, std::filesystem::path> uri_to_path;
    std::map<std::filesystem::path, std::string> path_to_uri;
  };
  RwLock<Paths> paths_;
  std::atomic<uint32_t> counter_{0};
};

// The documents part of the server: the open documents and notebook cells, the virtual paths
// of documents without a file, the buffers recorded at save and the closes the main thread
// announced. Only the event loop changes the document tables; any thread reads them.
class Documents {
public:
  // ---- Open documents (written by the event loop only).
  bool is_open(const std::filesystem::path &path) const { return open_files_.contains(path); }
  // The open buffer of `path`.
  std::optional<std::shared_ptr<const LspFile>> open_file(const std::filesystem::path &path) const {
    return open_files_.get(path);
  }
  // The open buffer of `path` with its version.
  std::optional<OpenFile> open_entry(const std::filesystem::path &path) const {
    return open_files_.get_entry(path);
  }
  // Every open document, in path order.
  std::vector<std::pair<std::filesystem::path, OpenFile>> open_files_snapshot() const {
    return open_files_.snapshot();
  }
  size_t open_file_count() const { return open_files_.size(); }
  void open(const std::filesystem::path &path, OpenFile file) {
    open_files_.insert(path, std::move(file));
  }
  // Runs `edit` on the open document under the table's write lock; "File not found in
  // open_files: {}" when the path is not open.
  Status edit_open(const std::filesystem::path &path,
                   const std::function<Status(OpenFile &)> &edit) {
    return open_files_.update(path, edit);
  }
  // Closes the document when `accept` agrees; the entry that was closed.
  std::optional<OpenFile> close_if(const std::filesystem::path &path,
                                   const std::function<bool(const OpenFile &)> &accept) {
    return open_files_.remove_if(path, accept);
  }

  // ---- Virtual paths of documents without a file.
  // The virtual path of `uri` (assigned the first time).
  std::filesystem::path ensure_virtual_path(const lsp_types::Url &uri,
                                            std::string_view language_id) {
    return unsaved_file_tracker_.ensure_path_for_open(uri, language_id);
  }
  // The URI of a document known by a virtual path.
  std::optional<std::string> uri_for_virtual_path(const std::filesystem::path &path) const {
    return unsaved_file_tracker_.uri_for_path(path);
  }
  void forget_virtual_path(const std::string &uri) { unsaved_file_tracker_.forget_uri(uri); }

  // ---- Cells of open notebooks.
  void record_notebook_cell(const std::string &cell_uri, const std::filesystem::path &notebook);
  // Records every cell of `cell_uris` under one lock.
  void record_notebook_cells(const std::vector<std::string> &cell_uris,
                             const std::filesystem::path &notebook);
  void forget_notebook_cell(const std::string &cell_uri);
  // The URI texts of every open notebook cell, taken under one lock.
  std::unordered_set<std::string> notebook_cell_uris() const;

  // ---- Buffers recorded at save, taken by the next invalidation task.
  // Records the buffer of `path` (replacing an older one).
  void record_saved(const std::filesystem::path &path, std::shared_ptr<const LspFile> file);
  // Puts back a buffer a recheck took and did not use; a save recorded since is newer and
  // stays.
  void restore_saved(const std::filesystem::path &path, std::shared_ptr<const LspFile> file);
  // Takes every recorded buffer, leaving none.
  std::map<std::filesystem::path, std::shared_ptr<const LspFile>> take_saved();
  // The paths that have a recorded buffer, in path order.
  std::vector<std::filesystem::path> saved_paths() const;
  bool has_saved() const { return !saved_files_.lock()->empty(); }

  // The path of a document: its file, or the virtual path of a document without one.
  std::optional<std::filesystem::path> path_for_uri(const lsp_types::Url &uri) const;
  // The same, a notebook cell giving its notebook's path.
  std::optional<std::filesystem::path>
  path_for_uri_or_notebook_cell(const lsp_types::Url &uri) const;
  bool is_notebook_cell(const lsp_types::Url &uri) const;
  // The version of an open document, or of a notebook cell's text document.
  std::optional<int32_t> text_document_version(const lsp_types::Url &uri) const;
  // The position of a notebook cell among its notebook's code cells; none for anything else.
  std::optional<size_t> maybe_get_code_cell_index(const lsp_types::Url &uri) const;
  // The open notebooks by path, for a background search that must not read the open-file
  // table.
  std::map<std::filesystem::path, std::shared_ptr<const LspNotebook>>
  snapshot_open_notebooks() const;

  // ---- Closes the main thread announced and the event loop has not processed yet.
  void announce_close(const lsp_types::Url &uri);
  // Whether a close of the URI is announced and not processed yet.
  bool close_pending(const lsp_types::Url &uri) const;
  void decrement_uri_pending_close(const lsp_types::Url &uri);

private:
  OpenFiles open_files_;
  UnsavedFileTracker unsaved_file_tracker_;
  // Cell URI text to the path of its notebook.
  RwLock<std::unordered_map<std::string, std::filesystem::path>> open_notebook_cells_;
  mutable Mutex<std::map<std::filesystem::path, std::shared_ptr<const LspFile>>> saved_files_;
  // A URI's path text to the number of closes the main thread saw and the event loop has not
  // processed yet.
  mutable Mutex<std::unordered_map<std::string, uint32_t>> uri_pending_close_;
};

} // namespace torvane::lsp
