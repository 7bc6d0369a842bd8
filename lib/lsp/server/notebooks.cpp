// `notebookDocument/didChange`: the open notebook is rebuilt from copies of its stored state
// (cell structure, cell data, newly opened cells, edits to cell texts) and swapped in as a
// whole under the write lock of the open files, so readers see the old notebook or the new one.
// Any failure leaves the stored notebook as it was.

#include "lib/lsp/server/server.h"

#include "lsp_messages/codec.h"
#include "util/log.h"

#include <fmt/format.h>

namespace torvane::lsp {

// Applies an editor's notebook change in two phases: everything that can be refused is refused on
// local copies, and the stored entry is touched only in the last steps. The kind check runs over
// inserted and updated cells before any edit and stops at the first bad one, so a cell of kind 3
// ends the change with an error naming that cell. The edits then go in a fixed order, metadata,
// cell structure, opened texts, cell data, text edits, because later steps may refer to cells that
// earlier ones added. After the swap the new cells are recorded and validation is started.
Status check_cell_kinds(const std::vector<lsp_types::NotebookCell> &cells) {
  for (const auto &cell : cells) {
    const auto kind = static_cast<uint32_t>(cell.kind);
    // 1 (markup) and 2 (code) are the only kinds a cell can have.
    if (kind != 1 && kind != 2)
      return Error::format("invalid value: {}, expected 1 or 2 (cell {})", kind,
                           cell.document.as_str());
  }
  return Ok{};
}

Status
Server::notebook_document_did_change(TransactionManager &transactions, TelemetryEvent &event,
                                     bool subsequent_mutation,
                                     const lsp_types::DidChangeNotebookDocumentParams &params) {
  const lsp_types::Url &uri = params.notebook_document.uri;
  set_file_stats(uri, event);
  auto path = documents_.path_for_uri(uri);
  if (!path)
    return Error::format("Received notebookDocument/didChange for unknown uri: {}", uri.as_str());
  const int32_t new_version = params.notebook_document.version;
  // Filled inside the callback but used only after it has succeeded, so a refused change records
  // no cells.
  std::vector<std::string> opened_cells;
  TORVANE_RETURN_IF_ERROR(documents_.edit_open(*path, [&](OpenFile &entry) -> Status {
    // An equal version is accepted: with 7 stored, 6 is refused and 7 goes through.
    if (new_version < entry.version) {
      return Error::format("new_version < old_version in `notebookDocument/didChange` "
                           "notification: new_version={} old_version={} notebook_document.uri={}",
                           new_version, entry.version, uri.as_str());
    }
    // This points into the object that `entry.file` owns, so it must not be used once `entry.file`
    // is replaced below.
    const LspNotebook *stored = entry.file->as_notebook();
    if (!stored)
      return Error::format("Expected notebook file for {}, but got text file", uri.as_str());
    lsp_types::NotebookDocument document = stored->document;
    std::unordered_map<std::string, int32_t> versions = stored->cell_versions;
    std::unordered_map<std::string, std::string> texts;
    // The texts are gathered before the structure is edited, while the copied document still lists
    // the same cells as `stored`.
    for (const auto &cell : document.cells)
      texts.insert_or_assign(cell.document.as_str(), stored->cell_text(cell.document.as_str()));
    document.version = new_version;
    const auto &change = params.change;
    if (change.cells) {
      if (change.cells->structure && change.cells->structure->array.cells)
        TORVANE_RETURN_IF_ERROR(check_cell_kinds(*change.cells->structure->array.cells));
      if (change.cells->data) TORVANE_RETURN_IF_ERROR(check_cell_kinds(*change.cells->data));
    }
    if (change.metadata) document.metadata = change.metadata;
    if (change.cells) {
      if (const auto &structure = change.cells->structure) {
        const auto &array = structure->array;
        auto &cells = document.cells;
        // A start past the end removes nothing (the editor and the server disagree already;
        // the insertion below reports it).
        if (array.delete_count != 0 && array.start < cells.size()) {
          // The count is cut at the end of the list: with 5 cells, start 3 and delete count 4,
          // `end` is min(5, 7) = 5 and cells 3 and 4 go.
          const size_t end =
              std::min<size_t>(cells.size(), size_t{array.start} + array.delete_count);
          cells.erase(cells.begin() + array.start, cells.begin() + static_cast<ptrdiff_t>(end));
        }
        if (array.cells) {
          // Insertion starts where the removal started, so both together replace a range. A
          // position equal to the size appends. Each insertion raises position and size by one, so
          // the check can fail only for the first cell: start 5 with 3 cells left is refused.
          size_t position = array.start;
          for (const auto &cell : *array.cells) {
            if (position > cells.size()) {
              return Error::format("Attempted to update notebook document, but cells are missing. "
                                   "Tried to add cell at index {} but only {} cells exist.",
                                   position, cells.size());
            }
            cells.insert(cells.begin() + static_cast<ptrdiff_t>(position), cell);
            ++position;
          }
        }
        if (structure->did_open) {
          // A text sent here replaces one already held for the same URI, and it is the base for
          // edits to that cell in the same notification.
          for (const auto &item : *structure->did_open) {
            versions.insert_or_assign(item.uri.as_str(), item.version);
            texts.insert_or_assign(item.uri.as_str(), item.text);
            opened_cells.push_back(item.uri.as_str());
          }
        }
      }
      if (const auto &data = change.cells->data) {
        for (const auto &updated : *data) {
          for (auto &cell : document.cells) {
            // Cells are matched by URI, not by index, since the splice above may have shifted
            // them. An update whose URI matches no cell changes nothing.
            if (cell.document.as_str() != updated.document.as_str()) continue;
            cell.kind = updated.kind;
            cell.metadata = updated.metadata;
            cell.execution_summary = updated.execution_summary;
            break;
          }
        }
      }
      if (const auto &contents = change.cells->text_content) {
        for (const auto &entry : *contents) {
          const std::string key = entry.document.text_document_identifier.uri.as_str();
          std::vector<lsp_types::TextDocumentContentChangeEvent> changes;
          for (const Json &raw : entry.changes) {
            // A change that does not read is dropped; the others of the entry still apply.
            auto read = lsp_types::read_json<lsp_types::TextDocumentContentChangeEvent>(raw);
            if (read.ok()) changes.push_back(std::move(read).value());
          }
          size_t outside = 0;
          // A key with no text yet starts from an empty string, which `operator[]` inserts.
          texts[key] = apply_change_events(texts[key], changes, &outside);
          if (outside > 0) {
            TORVANE_LOG_WARN("notebookDocument/didChange: {} change(s) for cell {} had a range "
                             "outside the cell; applied at its nearest end",
                             outside, key);
          }
          // With 3 changes sent and 2 read, the warning reports 1 dropped.
          if (changes.size() < entry.changes.size()) {
            TORVANE_LOG_WARN("notebookDocument/didChange: dropped {} unreadable change(s) for "
                             "cell {}",
                             entry.changes.size() - changes.size(), key);
          }
          versions.insert_or_assign(key, entry.document.version);
        }
      }
    }
    // The conversion is the last step that can return an error, and it reads `document`, so it has
    // to come before `document` is moved from.
    Result<Notebook> converted = to_parser_notebook(document, texts);
    if (!converted.ok()) return std::move(converted).error();
    auto notebook = std::make_shared<const LspNotebook>(
        LspNotebook::new_(std::make_shared<const Notebook>(std::move(converted).value()),
                          std::move(document), std::move(versions)));
    // Whoever still holds the previous shared pointer keeps the old notebook alive. The version is
    // set in the same callback, so file and version change together.
    entry.file = std::make_shared<const LspFile>(LspFile{std::move(notebook)});
    entry.version = new_version;
    return Ok{};
  }));
  if (!opened_cells.empty()) documents_.record_notebook_cells(opened_cells, *path);
  // With `subsequent_mutation` set, the change is stored but no validation is started here.
  if (!subsequent_mutation) {
    TORVANE_LOG_INFO("Notebook {} changed, prepare to validate open files.", path->string());
    validate_in_memory_and_commit_if_possible(transactions, event, /*after_edit=*/true);
  }
  return Ok{};
}

} // namespace torvane::lsp
