// Writing a type into a module as annotation text: every name from another module is spelled
// through an import the module already has (`np.ndarray`, `sub.Name`, an imported name), or
// imported directly when that cannot clash with anything, or written fully qualified with a
// plain `import m`. One renderer per target module and request; it reads the transaction and
// returns text and edits, never changing anything.

#pragma once

#include "lib/state/lsp/editor_query.h"
#include "lib/state/lsp/import_edits.h"
#include "types/type_output.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane::ide {

// Names to import with `from <handle's module> import ...`, sorted, each once.
struct DirectImport {
  Handle handle;
  std::vector<std::string> names;
};

struct RenderedAnnotation {
  std::string text;
  // Sorted by module name.
  std::vector<DirectImport> direct_imports;
  // Modules to import with a plain `import m`, sorted by module name.
  std::vector<Handle> module_imports;
};

class AnnotationRenderer {
public:
  // `ast` is the target module's syntax tree (callers without one build no renderer). Made from
  // the editor's face (a transaction converts to it).
  AnnotationRenderer(EditorQuery t, const Handle &handle, std::shared_ptr<const py::Parsed> ast,
                     ImportFormat import_format);

  // The annotation for `parts` (from `get_annotation_parts`); none when it cannot be written
  // in this module: a module to import does not resolve, or the top-level package of a name
  // written fully qualified is bound here by something other than an import of it.
  std::optional<RenderedAnnotation> render_parts(std::span<const AnnotationPart> parts) const;
  // The edits (range, text) that add the imports an annotation relies on; imports that go to
  // one place form one edit.
  std::vector<std::pair<TextRange, std::string>>
  import_edits(const RenderedAnnotation &rendered) const;
  // The import lines of an annotation ("import m" lines, then "from m import a, b" lines),
  // placed at the module's import insertion point; none when nothing is to be imported.
  std::optional<std::pair<uint32_t, std::string>>
  import_lines(const RenderedAnnotation &rendered) const;
  // The same lines as text alone, for a caller that inserts them with lines of its own.
  std::string import_text(const RenderedAnnotation &rendered) const;

  const ImportTracker &import_tracker() const { return tracker_; }

private:
  bool is_builtin_name(std::string_view name) const;

  Transaction &t_;
  Handle handle_;
  std::shared_ptr<const py::Parsed> ast_;
  ImportFormat import_format_;
  ImportTracker tracker_;
};

} // namespace torvane::ide
