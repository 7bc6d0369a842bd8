// File: lib/state/lsp/quick_fixes/annotation_renderer.h
//
// Writes a type, cut into annotation parts, as text that is valid in one module: names from
// other modules are spelled through the imports the module has, imported directly where no
// clash is possible, or written fully qualified with an `import m` added. The imports the text
// relies on come back as edits.

#pragma once

#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/quick_fixes/quick_fixes.h"
#include "types/type_output.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane::quick_fixes {

struct DirectImport {
  Handle handle;
  std::vector<std::string> names; // sorted, no repeats
};

struct RenderedAnnotation {
  std::string text;
  std::vector<DirectImport> direct_imports; // sorted by module name
  std::vector<Handle> module_imports;       // sorted by module name
};

class AnnotationRenderer {
public:
  AnnotationRenderer(Transaction &t, const Handle &handle, const py::ModModule &ast,
                     ide::ImportFormat import_format);
  // None when the type cannot be written in this module.
  std::optional<RenderedAnnotation> render_parts(const std::vector<AnnotationPart> &parts);
  // The edits adding the imports of `rendered`: (range, text), one per insertion point.
  std::vector<std::pair<TextRange, std::string>> import_edits(const RenderedAnnotation &rendered);

private:
  Transaction &t_;
  Handle handle_;
  const py::ModModule &ast_;
  ide::ImportFormat format_;
  ide::ImportTracker tracker_;
};

} // namespace torvane::quick_fixes
