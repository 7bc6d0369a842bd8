// The builder's shape state during one walk (`ShapeWalkState`, made by
// `new_shape_walk_state`): read and written only by the shape code of this folder.

#pragma once

#include "lib/binding/shapes/shape_comments.h"
#include "lib/binding/shapes/shape_hooks.h"
#include "ordered_containers/small_map.h"
#include "python_parser/text_size.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::binding {

struct ShapeWalkState {
  // While a shape payload is bound: the range at which bare names may be declared dimensions.
  std::optional<TextRange> name_context;
  // `# shapes:` declarations by the range of the definition's name: (text, comment range),
  // until the definition claims its own.
  SmallMap<TextRange, std::pair<std::string, TextRange>> comment_declarations;
  // `# shaped:` comments by the range of the annotation that owns them, until it is bound.
  SmallMap<TextRange, std::vector<ShapeCommentAnnotation>> comment_annotations;
};

} // namespace torvane::binding
