// The one-level rewrites between class types of registered shaped-array classes and shaped
// arrays, used where calls are checked and their results finished.

#include "lib/alt/shapes/shaped_rewrites.h"
#include "lib/alt/shapes/shapes.h"

#include "types/visit.h"

namespace torvane::alt {

namespace {

// Components are rewritten before the type itself, so `node` sees an outer type whose components
// are done, and the components of a replacement are not visited. For a tuple of A and B the calls
// run on A, B, then the tuple.
template <class F> void rewrite_one_level(Type &t, F &&node) {
  recurse_mut(t, [&](Type &child) { node(child); });
  node(t);
}

} // namespace

void canonicalize_shape_dsl_type(AnswersSolver &s, Type &t) {
  if (!tensor_shapes_enabled(s)) return;
  rewrite_one_level(t, [&](Type &n) {
    const auto *ct = n.get_if<TypeKind::ClassType>();
    if (ct == nullptr || !is_shaped_array_class(s, ct->cls())) return;
    // `ct` points into what `n` holds, so the new type is built in full before the assignment
    // replaces it.
    n = Type::make<TypeKind::ShapedArray>(shaped_array_classtype_to_shaped_array_type(s, *ct));
  });
}

void apply_meta_shape(AnswersSolver &s, Type &t) {
  if (!tensor_shapes_enabled(s)) return;
  rewrite_one_level(t, [&](Type &n) {
    const auto *sa = n.get_if<TypeKind::ShapedArray>();
    if (sa == nullptr) return;
    n = shaped_array_with_shape(*sa, sa->shape());
  });
}

// None means either that tensor shapes are disabled or that the class type gave no shaped array.
std::optional<ShapedArrayType> shaped_array_of_instance(AnswersSolver &s, const ClassType &ct) {
  if (!tensor_shapes_enabled(s)) return std::nullopt;
  return try_reproject_class_type_to_shaped_array(s, ct);
}

void reproject_tuple_carrier_shape(AnswersSolver &s, Type &t) {
  if (!tensor_shapes_enabled(s)) return;
  rewrite_one_level(t, [&](Type &n) {
    const ClassType *ct = nullptr;
    if (const auto *sa = n.get_if<TypeKind::ShapedArray>()) {
      // Only the base class is passed on, so the result does not draw on the shape `sa` holds
      // separately.
      ct = &sa->base_class();
    } else {
      ct = n.get_if<TypeKind::ClassType>();
    }
    if (ct == nullptr) return;
    // Without a result the type keeps its current form, including a shaped array's existing shape.
    if (std::optional<ShapedArrayType> r = try_reproject_class_type_to_shaped_array(s, *ct)) {
      n = Type::make<TypeKind::ShapedArray>(std::move(*r));
    }
  });
}

} // namespace torvane::alt
