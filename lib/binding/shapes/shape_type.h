// The tensor-shape facts a module's bindings publish: the dimension names and variadic shapes
// that a function or class declares with `@shape_vars("batch, channels")`,
// `@static_jaxtyping("batch channels")` or a `# shapes:` comment, the `Shaped` shape strings
// met in annotations, and the bound `# shaped:` comments. The binder records them while it
// walks the module; name reads inside shape payloads and the solver ask whether a name is a
// declared dimension at a place.

#pragma once

#include "lib/binding/key.h"
#include "lib/binding/vocab.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/quantified.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::binding {

enum class ShapeDeclarationKind : uint8_t { StaticJaxtyping, ShapeVars };
// "@static_jaxtyping" or "@shape_vars".
std::string_view shape_declaration_decorator(ShapeDeclarationKind k);

struct ShapeDeclaration {
  bool is_class = false;
  // The class of a class declaration; for a function, the class that encloses it (also
  // through enclosing methods), if any.
  OptIdx<KeyClass> class_idx;
  std::vector<Quantified> names;
  TextRange name_range; // the name of the owning `def` or `class`
  ShapeDeclarationKind kind = ShapeDeclarationKind::ShapeVars;
};

class ShapeDeclarations {
public:
  // (scope range, declaration), in recording order.
  std::vector<std::pair<TextRange, std::shared_ptr<const ShapeDeclaration>>> declarations;
  // (class statement range, class), in the order classes are met.
  std::vector<std::pair<TextRange, Idx<KeyClass>>> class_ranges;
  // `Shaped` subscript range -> the shape string as written.
  SmallMap<TextRange, std::string> shape_strings;
  // The jaxtyping dtype subscripts whose shape strings the binder kept as strings (every other
  // string of a type expression is parsed as a forward reference).
  SmallSet<TextRange> jaxtyping_subscripts;

  // The class of the innermost class range containing `range`.
  OptIdx<KeyClass> class_at(TextRange range) const;
  bool contains(TextRange range, ShapeDeclarationKind kind) const;
  // The declared variable `name` of the innermost applying declaration that has it.
  const Quantified *resolve(TextRange range, ShapeDeclarationKind kind,
                            std::string_view name) const;
  bool is_shaped_annotation(TextRange range) const { return shape_strings.get(range) != nullptr; }
  bool is_jaxtyping_subscript(TextRange range) const {
    return jaxtyping_subscripts.contains(range);
  }
  bool empty() const {
    return declarations.empty() && shape_strings.len() == 0 && jaxtyping_subscripts.len() == 0;
  }

private:
  bool applies(const std::pair<TextRange, std::shared_ptr<const ShapeDeclaration>> &d,
               TextRange range, ShapeDeclarationKind kind, OptIdx<KeyClass> cls,
               bool in_class) const;
};

// Concise: the payload is a shape or dimension for the component; Replace: a type that
// replaces it (`type = ...`).
enum class ShapeCommentMode : uint8_t { Concise, Replace };

// A bound `# shaped:` comment, by the range of the type component it targets.
struct BoundShapeComment {
  ExprRef payload = nullptr;
  TextRange comment;
  ShapeCommentMode mode = ShapeCommentMode::Concise;
  bool selectors_written = false;
};

} // namespace torvane::binding
