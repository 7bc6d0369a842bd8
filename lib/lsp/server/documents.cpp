/*
 * Tracks the documents the editor has open and translates between their URIs, their paths and
 * their text. `Documents` resolves a URI in steps: a notebook cell leads to its notebook's path, a
 * URI with a local path is decoded, and what remains is looked up among the virtual paths that
 * `UnsavedFileTracker` hands out. The path is then the key into `OpenFiles`, whose entries hold
 * shared, read-only file contents. Edits are applied by `apply_change_events`, which maps editor
 * positions to byte offsets. The tables sit behind locks, and lookups return copies or shared
 * pointers that stay valid after the lock is released.
 */
#include "lib/lsp/server/documents.h"

#include "lsp_messages/codec.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string_view>

#include "util/log.h"
#include "util/path.h"

namespace torvane::lsp {

// `document` and `notebook` must list the same cells in the same order, since a position found in
// one is used as an index into the other. For the cells code, markdown, code,
// `code_cell_positions` becomes 0, 2; it is ascending, which the binary search in
// `code_cell_index` needs.
LspNotebook LspNotebook::new_(std::shared_ptr<const Notebook> notebook,
                              lsp_types::NotebookDocument document,
                              std::unordered_map<std::string, int32_t> versions) {
  LspNotebook out;
  for (size_t i = 0; i < document.cells.size(); ++i)
    out.cell_index.insert_or_assign(document.cells[i].document.as_str(), i);
  for (size_t i = 0; i < notebook->cells().size(); ++i) {
    if (notebook->cells()[i].kind == CellKind::Code) out.code_cell_positions.push_back(i);
  }
  // Versions of cells that the document does not contain are dropped.
  for (auto &[uri, version] : versions) {
    if (out.cell_index.contains(uri)) out.cell_versions.emplace(uri, version);
  }
  // Moved only now, because the loops above still read both.
  out.document = std::move(document);
  out.notebook = std::move(notebook);
  return out;
}

// Turns a position among all cells into one among the code cells. With the code cells at 0 and 2,
// the cell at 2 gives 1. The markdown cell at 1 makes the search stop at 2, which is not equal, so
// it gives none.
std::optional<size_t> LspNotebook::code_cell_index(const std::string &uri) const {
  auto position = cell_index.find(uri);
  if (position == cell_index.end()) return std::nullopt;
  auto found =
      std::lower_bound(code_cell_positions.begin(), code_cell_positions.end(), position->second);
  if (found == code_cell_positions.end() || *found != position->second) return std::nullopt;
  return static_cast<size_t>(found - code_cell_positions.begin());
}

// An unknown cell gives the same empty text as an empty cell; a caller that must tell them apart
// has to look in `cell_index`.
std::string LspNotebook::cell_text(const std::string &uri) const {
  auto it = cell_index.find(uri);
  if (it == cell_index.end() || it->second >= notebook->cells().size()) return {};
  // Markdown cells keep their text too: an edit of one applies to it, and a cell may turn
  // into code later.
  return notebook->cells()[it->second].source;
}

std::optional<lsp_types::Url> LspNotebook::cell_uri(size_t index) const {
  if (index >= document.cells.size()) return std::nullopt;
  return document.cells[index].document;
}

// The way back from `code_cell_index`: for the cells code, markdown, code, index 1 gives the URI
// of the third cell.
std::optional<lsp_types::Url> LspNotebook::code_cell_uri(size_t code_index) const {
  size_t seen = 0;
  for (const lsp_types::NotebookCell &cell : document.cells) {
    if (cell.kind != lsp_types::NotebookCellKind::Code) continue;
    if (seen++ == code_index) return cell.document;
  }
  return std::nullopt;
}

// `texts` is keyed by cell URI. A cell without an entry there stays in the notebook with empty
// source, so that the positions of the cells after it do not shift.
Result<Notebook> to_parser_notebook(const lsp_types::NotebookDocument &document,
                                    const std::unordered_map<std::string, std::string> &texts) {
  std::vector<NotebookCell> cells;
  cells.reserve(document.cells.size());
  for (const lsp_types::NotebookCell &cell : document.cells) {
    NotebookCell out;
    out.kind = cell.kind == lsp_types::NotebookCellKind::Code ? CellKind::Code : CellKind::Markdown;
    if (auto it = texts.find(cell.document.as_str()); it != texts.end()) out.source = it->second;
    if (cell.metadata && cell.metadata->is_object()) {
      // An `id` that is not a string is ignored as an id but stays in the copied metadata.
      if (auto id = cell.metadata->find("id"); id != cell.metadata->end() && id->is_string())
        out.id = id->get<std::string>();
      out.metadata = std::make_shared<const nlohmann::json>(*cell.metadata);
    }
    cells.push_back(std::move(out));
  }
  std::shared_ptr<const nlohmann::json> metadata;
  if (document.metadata && document.metadata->is_object())
    metadata = std::make_shared<const nlohmann::json>(*document.metadata);
  return Notebook::from_cells(std::move(cells), std::move(metadata));
}

// The shared pointer keeps this content alive for the caller even if the entry is replaced or
// removed right afterwards.
std::optional<std::shared_ptr<const LspFile>>
OpenFiles::get(const std::filesystem::path &path) const {
  auto files = files_.read();
  auto it = files->find(path);
  if (it == files->end()) return std::nullopt;
  return it->second.file;
}

std::optional<OpenFile> OpenFiles::get_entry(const std::filesystem::path &path) const {
  auto files = files_.read();
  auto it = files->find(path);
  if (it == files->end()) return std::nullopt;
  return it->second;
}

bool OpenFiles::contains(const std::filesystem::path &path) const {
  return files_.read()->count(path) != 0;
}

// The callback changes the entry in place while the write lock is held, so it must not call back
// into this table. A path that is not open is an error and is not inserted. If the callback fails,
// whatever it has already changed stays changed.
Status OpenFiles::update(const std::filesystem::path &path,
                         const std::function<Status(OpenFile &)> &update) {
  auto files = files_.write();
  auto it = files->find(path);
  if (it == files->end())
    return Error(fmt::format("File not found in open_files: {}", path.string()));
  return update(it->second);
}

void OpenFiles::insert(const std::filesystem::path &path, OpenFile file) {
  files_.write()->insert_or_assign(path, std::move(file));
}

// The check and the removal happen under one write lock, so the entry that `accept` approved is
// the one removed; nothing can replace it in between.
std::optional<OpenFile> OpenFiles::remove_if(const std::filesystem::path &path,
                                             const std::function<bool(const OpenFile &)> &accept) {
  auto files = files_.write();
  auto it = files->find(path);
  if (it == files->end() || !accept(it->second)) return std::nullopt;
  OpenFile removed = std::move(it->second);
  files->erase(it);
  return removed;
}

// Copies the entries so that callers can loop over them, and do slow work, without holding the
// lock.
std::vector<std::pair<std::filesystem::path, OpenFile>> OpenFiles::snapshot() const {
  auto files = files_.read();
  return {files->begin(), files->end()};
}

size_t OpenFiles::size() const { return files_.read()->size(); }

namespace {

// The offset just past the first line break at or after `from` ("\r\n" is one break), or npos
// when none follows. `has_cr` says whether `text` holds a '\r' at all: without one, a break is
// found with memchr, which keeps a keystroke deep in a long file from walking it byte by byte.
size_t after_break(std::string_view text, size_t from, bool has_cr) {
  if (!has_cr) {
    const void *found = std::memchr(text.data() + from, '\n', text.size() - from);
    return found == nullptr
               ? std::string_view::npos
               : static_cast<size_t>(static_cast<const char *>(found) - text.data()) + 1;
  }
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\n') return i + 1;
    if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
  }
  return std::string_view::npos;
}

// The byte offset of an editor position in `text`; `clamped` is set when the position lies
// past the end of the text. Only the lines up to the position's are scanned.
size_t offset_of(std::string_view text, bool has_cr, const lsp_types::Position &position,
                 bool &clamped) {
  size_t line_start = 0;
  for (uint32_t line = 0; line < position.line; ++line) {
    const size_t next = after_break(text, line_start, has_cr);
    if (next == std::string_view::npos) {
      // The start of the line after the last one is a common way of naming the end of the text.
      clamped |= line + 1 < position.line || position.character > 0;
      return text.size();
    }
    line_start = next;
  }
  const size_t next = after_break(text, line_start, has_cr);
  const size_t line_end = next == std::string_view::npos ? text.size() : next;
  size_t offset = line_start;
  uint32_t units = 0;
  // Positions count UTF-16 units while offsets count bytes, so the walk goes character by
  // character, taking the width from the lead byte. A four-byte character counts as two units.
  // With a two-byte character followed by a four-byte one, character 3 is reached at byte 6;
  // character 2, in the middle of the pair, also ends at byte 6.
  while (offset < line_end && units < position.character) {
    const auto lead = static_cast<unsigned char>(text[offset]);
    size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off at the end of the line cannot carry the offset past `line_end`.
    width = std::min(width, line_end - offset);
    units += width == 4 ? 2 : 1;
    offset += width;
  }
  // Reached the end of a last line that has no line break before reaching the requested character.
  if (units < position.character && line_end == text.size() &&
      (text.empty() || (text.back() != '\n' && text.back() != '\r')))
    clamped = true;
  return offset;
}

} // namespace

std::string
apply_change_events(std::string text,
                    const std::vector<lsp_types::TextDocumentContentChangeEvent> &changes,
                    size_t *outside) {
  // The changes apply in order: each range refers to the text as the changes before it left it.
  for (const auto &change : changes) {
    if (const auto *whole =
            std::get_if<lsp_types::TextDocumentContentChangeWholeDocument>(&change)) {
      text = whole->text;
      continue;
    }
    const auto &partial = std::get<lsp_types::TextDocumentContentChangePartial>(change);
    // Looked up again for each change, since an earlier one may have brought in or removed a '\r'.
    const bool has_cr = text.find('\r') != std::string::npos;
    bool clamped = false;
    size_t start = offset_of(text, has_cr, partial.range.start, clamped);
    size_t end = offset_of(text, has_cr, partial.range.end, clamped);
    // A range given backwards replaces nothing instead of cutting at a wrong place.
    if (end < start) {
      end = start;
      clamped = true;
    }
    // Counts changes, not positions: a change with both ends outside adds one. `outside` may be
    // null.
    if (clamped && outside) ++*outside;
    text.replace(start, end - start, partial.text);
  }
  return text;
}

namespace {

// Gives -1 for a character that is not a hex digit, which `uri_to_path` uses to recognise a
// malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

// Answers only for URIs whose path starts with '/' and whose host is absent, empty or `localhost`.
// A name such as `untitled:Untitled-1` gives none and is left to `UnsavedFileTracker`.
std::optional<std::filesystem::path> uri_to_path(const lsp_types::Url &uri) {
  const std::string_view path = uri.path();
  if (path.empty() || path.front() != '/') return std::nullopt;
  const std::optional<std::string_view> host = uri.host();
  if (host && !host->empty() && *host != "localhost") return std::nullopt;
  std::string decoded;
  decoded.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // `%20` becomes 2 * 16 + 0 = 32, a space. A '%' without two hex digits after it is kept as
    // written.
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 &&
        hex_value(path[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2])));
      i += 2;
    } else {
      decoded.push_back(path[i]);
    }
  }
  // One spelling per file, "a//b/./c/" as "a/b/c", the components the analysis compares paths
  // by: two open documents whose URIs differ only so would otherwise be two entries for one
  // module, and the text the analysis holds for it would never match both.
  std::string canonical;
  canonical.reserve(decoded.size());
  PathComponents components(decoded);
  while (std::optional<PathComponent> c = components.next())
    if (c->kind != PathComponentKind::Root) (canonical += '/') += c->name;
  // Nothing is left when the URI names just the root, which is then written as "/".
  return std::filesystem::path(canonical.empty() ? "/" : canonical);
}

// Works on the path's bytes, so a space becomes `%20` and a two-byte character becomes two
// escapes. '%' is escaped as well, which lets `uri_to_path` recover the same name. A relative path
// gives none.
std::optional<lsp_types::Url> path_to_uri(const std::filesystem::path &path) {
  if (!path.is_absolute()) return std::nullopt;
  std::string text = "file://";
  // Unsigned, because `std::isalnum` is undefined for negative values and a byte from 0x80 up must
  // format as two hex digits.
  for (unsigned char c : path.generic_string()) {
    const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' ||
                       c == '~' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' ||
                       c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' ||
                       c == ':' || c == '@';
    if (plain) {
      text.push_back(static_cast<char>(c));
    } else {
      text += fmt::format("%{:02X}", c);
    }
  }
  auto parsed = lsp_types::Url::parse(text);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

std::optional<lsp_types::Url> module_helpers::path_to_uri(const std::filesystem::path &path) {
  // An empty path names no file; made absolute it would name the current directory.
  if (path.empty()) return std::nullopt;
  // The qualifier matters: a plain `path_to_uri` would find this function and recurse without end.
  return lsp::path_to_uri(absolutize(path));
}

std::string uri_path_text(std::string_view uri) {
  size_t start = uri.find(':');
  if (start == std::string_view::npos) return std::string(uri);
  ++start;
  if (uri.substr(start, 2) == "//") {
    start = uri.find('/', start + 2);
    if (start == std::string_view::npos) return {};
  }
  const size_t end = uri.find_first_of("?#", start);
  return std::string(uri.substr(start, end == std::string_view::npos ? uri.npos : end - start));
}

// Steps by whole characters, so one outside ASCII becomes a single '_' however many bytes it has.
// The result is never empty.
std::string UnsavedFileTracker::sanitize_virtual_component(std::string_view text) {
  if (text.empty()) return "untitled";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t width = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const bool keep = c < 0x80 && (std::isalnum(c) || c == '-' || c == '.' || c == '_');
    out.push_back(keep ? static_cast<char>(c) : '_');
    i += width;
  }
  return out;
}

std::filesystem::path UnsavedFileTracker::ensure_path_for_open(const lsp_types::Url &uri,
                                                               std::string_view language_id) {
  {
    // A URI that already has a path keeps it, so that reopening the document does not give it a
    // second one.
    auto paths = paths_.read();
    if (auto it = paths->uri_to_path.find(uri.as_str()); it != paths->uri_to_path.end())
      return it->second;
  }
  // Goes into the file name, so two URIs with the same last component still get different paths.
  // Relaxed order is enough because only the number's uniqueness matters.
  const uint32_t n = counter_.fetch_add(1, std::memory_order_relaxed);
  std::string_view source = uri.path();
  while (!source.empty() && source.front() == '/') source.remove_prefix(1);
  while (!source.empty() && source.back() == '/') source.remove_suffix(1);
  std::string name_source(source);
  if (name_source.empty()) name_source = std::string(uri.host().value_or(""));
  // The last component of the name read as a relative path: empty segments, and "." segments
  // other than a leading one, are skipped.
  std::string last;
  for (size_t start = 0; start <= name_source.size();) {
    size_t end = name_source.find('/', start);
    if (end == std::string::npos) end = name_source.size();
    const std::string_view segment = std::string_view(name_source).substr(start, end - start);
    if (!segment.empty() && (segment != "." || start == 0)) last = std::string(segment);
    start = end + 1;
  }
  // The whole name serves as the stem when it has no usable last component, for example when it
  // ends in "..".
  std::string stem = name_source;
  std::optional<std::string> extension;
  if (!last.empty() && last != "." && last != "..") {
    // With n = 3, `a.b.txt` splits into `a.b` and `txt` and gives `a.b-3.txt`. `Untitled-1` has no
    // dot, so for the language `python` it gives `Untitled-1-3.py`. A leading dot alone starts no
    // extension.
    const size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) {
      stem = last;
    } else {
      stem = last.substr(0, dot);
      extension = sanitize_virtual_component(last.substr(dot + 1));
    }
  }
  std::string name = fmt::format("{}-{}", sanitize_virtual_component(stem), n);
  if (extension) {
    name += "." + *extension;
  } else if (language_id == "python") {
    name += ".py";
  } else if (language_id == "jupyter") {
    name += ".ipynb";
  }
  std::filesystem::path path = std::filesystem::path("/") / "__torvane_virtual__" /
                               sanitize_virtual_component(uri.scheme()) / name;
  // Both maps change under one lock, so readers see either both directions or neither.
  auto paths = paths_.write();
  paths->path_to_uri.insert_or_assign(path, uri.as_str());
  paths->uri_to_path.insert_or_assign(uri.as_str(), path);
  return path;
}

std::optional<std::filesystem::path>
UnsavedFileTracker::path_for_uri(const std::string &uri) const {
  auto paths = paths_.read();
  auto it = paths->uri_to_path.find(uri);
  if (it == paths->uri_to_path.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string>
UnsavedFileTracker::uri_for_path(const std::filesystem::path &path) const {
  auto paths = paths_.read();
  auto it = paths->path_to_uri.find(path);
  if (it == paths->path_to_uri.end()) return std::nullopt;
  return it->second;
}

void UnsavedFileTracker::forget_uri(const std::string &uri) {
  auto paths = paths_.write();
  auto it = paths->uri_to_path.find(uri);
  if (it == paths->uri_to_path.end()) return;
  // The path entry goes first, because its key is read through `it`, which the next line
  // invalidates.
  paths->path_to_uri.erase(it->second);
  paths->uri_to_path.erase(it);
}

// ---------------------------------------------------------------------------------------------
// Documents

std::optional<std::filesystem::path> Documents::path_for_uri(const lsp_types::Url &uri) const {
  if (auto path = uri_to_path(uri)) return path;
  if (auto path = unsaved_file_tracker_.path_for_uri(uri.as_str())) return path;
  TORVANE_LOG_INFO("Could not convert uri to filepath: {}", uri.as_str());
  return std::nullopt;
}

// The cell table is asked first, so a cell resolves to the notebook that holds it. The inner block
// releases its lock before the general lookup runs.
std::optional<std::filesystem::path>
Documents::path_for_uri_or_notebook_cell(const lsp_types::Url &uri) const {
  {
    auto cells = open_notebook_cells_.read();
    if (auto it = cells->find(uri.as_str()); it != cells->end()) return it->second;
  }
  return path_for_uri(uri);
}

bool Documents::is_notebook_cell(const lsp_types::Url &uri) const {
  return open_notebook_cells_.read()->count(uri.as_str()) != 0;
}

// A cell has a version of its own, kept in its notebook; other documents, the notebook itself
// included, use the entry's version.
std::optional<int32_t> Documents::text_document_version(const lsp_types::Url &uri) const {
  auto path = path_for_uri_or_notebook_cell(uri);
  if (!path) return std::nullopt;
  const bool is_cell = is_notebook_cell(uri);
  std::optional<OpenFile> entry = open_files_.get_entry(*path);
  if (!entry) return std::nullopt;
  if (!is_cell) return entry->version;
  const LspNotebook *notebook = entry->file->as_notebook();
  if (!notebook) return std::nullopt;
  auto it = notebook->cell_versions.find(uri.as_str());
  if (it == notebook->cell_versions.end()) return std::nullopt;
  return it->second;
}

std::optional<size_t> Documents::maybe_get_code_cell_index(const lsp_types::Url &uri) const {
  // Stays locked to the end because `cell->second` refers into the map. The file table's lock is
  // thus taken while this one is held, so code holding the file table must not wait for this one.
  auto cells = open_notebook_cells_.read();
  auto cell = cells->find(uri.as_str());
  if (cell == cells->end()) return std::nullopt;
  std::optional<std::shared_ptr<const LspFile>> file = open_files_.get(cell->second);
  if (!file) return std::nullopt;
  const LspNotebook *notebook = (*file)->as_notebook();
  if (!notebook) return std::nullopt;
  return notebook->code_cell_index(uri.as_str());
}

std::map<std::filesystem::path, std::shared_ptr<const LspNotebook>>
Documents::snapshot_open_notebooks() const {
  std::map<std::filesystem::path, std::shared_ptr<const LspNotebook>> out;
  for (const auto &[path, entry] : open_files_.snapshot()) {
    if (const auto *notebook =
            std::get_if<std::shared_ptr<const LspNotebook>>(&entry.file->content))
      out.emplace(path, *notebook);
  }
  return out;
}

// True from `announce_close` until `decrement_uri_pending_close` has run once for each
// announcement. Both use the URI's path text as the key, so spellings that differ just in scheme,
// host or query share one count.
bool Documents::close_pending(const lsp_types::Url &uri) const {
  return uri_pending_close_.lock()->count(uri_path_text(uri.as_str())) != 0;
}

void Documents::decrement_uri_pending_close(const lsp_types::Url &uri) {
  auto pending = uri_pending_close_.lock();
  auto it = pending->find(uri_path_text(uri.as_str()));
  if (it == pending->end()) return;
  // Erased at zero, since `close_pending` tests whether the key is there, not its count.
  if (--it->second == 0) pending->erase(it);
}

void Documents::record_notebook_cell(const std::string &cell_uri,
                                     const std::filesystem::path &notebook) {
  open_notebook_cells_.write()->insert_or_assign(cell_uri, notebook);
}

// One lock covers the whole group, so a reader never sees just some of these cells recorded.
void Documents::record_notebook_cells(const std::vector<std::string> &cell_uris,
                                      const std::filesystem::path &notebook) {
  auto cells = open_notebook_cells_.write();
  for (const std::string &cell : cell_uris) cells->insert_or_assign(cell, notebook);
}

void Documents::forget_notebook_cell(const std::string &cell_uri) {
  open_notebook_cells_.write()->erase(cell_uri);
}

std::unordered_set<std::string> Documents::notebook_cell_uris() const {
  std::unordered_set<std::string> out;
  auto cells = open_notebook_cells_.read();
  for (const auto &entry : *cells) out.insert(entry.first);
  return out;
}

void Documents::record_saved(const std::filesystem::path &path,
                             std::shared_ptr<const LspFile> file) {
  saved_files_.lock()->insert_or_assign(path, std::move(file));
}

// Unlike `record_saved`, keeps an entry that is already there: a save recorded since `take_saved`
// is newer than the one being put back.
void Documents::restore_saved(const std::filesystem::path &path,
                              std::shared_ptr<const LspFile> file) {
  saved_files_.lock()->try_emplace(path, std::move(file));
}

// The swap empties the table under its lock, so each recorded save is handed to one caller and a
// save arriving later waits for the next call.
std::map<std::filesystem::path, std::shared_ptr<const LspFile>> Documents::take_saved() {
  std::map<std::filesystem::path, std::shared_ptr<const LspFile>> saved;
  saved.swap(*saved_files_.lock());
  return saved;
}

std::vector<std::filesystem::path> Documents::saved_paths() const {
  std::vector<std::filesystem::path> paths;
  // A named guard: a range-for's temporary guard would unlock before the loop runs.
  auto saved = saved_files_.lock();
  for (const auto &[path, file] : *saved) paths.push_back(path);
  return paths;
}

// Counts instead of setting a flag, so that with two closes announced the document stays pending
// after the first is handled.
void Documents::announce_close(const lsp_types::Url &uri) {
  (*uri_pending_close_.lock())[uri_path_text(uri.as_str())] += 1;
}

} // namespace torvane::lsp
