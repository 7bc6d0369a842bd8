// Tensor-shape comments, in modules that opt in with an `enable-shape-type-comments` comment:
// `# shapes: batch, n` on its own line above a `def` or `class` (or one of its decorators)
// declares shape names for it; `# shaped: [B, N]` (optionally `# shaped: .1 = [B, N]`, or
// `# shaped: type = T` for a replacement type) at the end of a line attaches a payload to the
// annotation, or the type component of it, that ends on that line. `Claims` records which
// definitions and annotations could own each line; the builder pairs the comments with them.

#pragma once

#include "lib/binding/key.h"
#include "lib/binding/shapes/shape_type.h"
#include "lib/binding/vocab.h"
#include "ordered_containers/small_map.h"
#include "python_model/ignore.h"
#include "python_parser/ast.h"
#include "util/positions.h"

#include <string>
#include <vector>

namespace torvane::binding {

// One step from an annotation to one of its components.
struct ShapePathStep {
  enum class Kind : uint8_t { TypeArg, UnionLeft, UnionRight };
  Kind kind = Kind::TypeArg;
  uint32_t index = 0; // TypeArg
  friend bool operator==(const ShapePathStep &, const ShapePathStep &) = default;
};

// A `# shaped:` comment paired with the annotation that owns its line.
struct ShapeCommentAnnotation {
  std::vector<ShapePathStep> path; // from the annotation to the claimed component
  std::vector<uint32_t> selectors; // written `.i` selectors
  bool selectors_written = false;
  ShapeCommentMode mode = ShapeCommentMode::Concise;
  py::Expr *payload = nullptr; // parsed, in the bindings' syntax arena
  TextRange comment;
};

// One line's directive.
struct ShapeDirective {
  enum class Kind : uint8_t { Shapes, Shaped };
  Kind kind = Kind::Shapes;
  TextRange comment;
  std::string shapes_text; // Shapes: the declaration text
  TextRange shapes_range;  // Shapes: where that text stands
  ShapeCommentAnnotation shaped;
};

// Who could own a directive line.
struct ShapeOwner {
  enum class Kind : uint8_t { Declaration, Annotation, UnannotatedParameter, MissingReturn };
  Kind kind = Kind::Declaration;
  TextRange range; // Declaration: the definition's name; Annotation: the annotation
  std::vector<ShapePathStep> path;
};

class ShapeClaims {
public:
  ShapeClaims(const LinedBuffer &lines, const SmallMap<LineNumber, Comment> &comments,
              const SmallMap<uint32_t, ShapeDirective> &directives)
      : lines_(lines), comments_(comments), directives_(directives) {}

  void visit_stmt(const py::Stmt &s);
  void visit_body(std::span<const py::Stmt> body) {
    for (const py::Stmt &s : body) visit_stmt(s);
  }
  void claim(uint32_t line, ShapeOwner owner);
  void claim_declaration(const py::NodeList<py::Decorator> &decorators, const py::Identifier &name);
  void claim_components(TextRange annotation, const py::Expr &component,
                        std::vector<ShapePathStep> &path, uint32_t enclosing_line);

  // Line -> owners, in claiming order.
  SmallMap<uint32_t, std::vector<ShapeOwner>> owners;

private:
  uint32_t line_of(TextSize offset) const;
  const LinedBuffer &lines_;
  const SmallMap<LineNumber, Comment> &comments_;
  const SmallMap<uint32_t, ShapeDirective> &directives_;
};

} // namespace torvane::binding
