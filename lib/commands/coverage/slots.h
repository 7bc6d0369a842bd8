// How one annotation slot ranks (annotated with a type, with `Any`, or not annotated), and the
// two questions about classes that the symbol classification asks: the method resolution
// order and whether a class is a schema class (dataclass, enum, TypedDict, NamedTuple,
// pydantic model, attrs class), whose fields are not slots. An attribute without an annotation
// of its own may inherit one from a base class in a module whose answers are already gone;
// the `AnnotatedFields` store keeps, per analysed module, the rank of every annotated class
// field for that case (filled by the collection's solutions hook).

#pragma once

#include "lib/alt/answers/answers.h"
#include "ordered_containers/small_map.h"
#include "python_model/handle.h"
#include "python_parser/ast.h"
#include "util/lock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace torvane {
class ClassMro;
class Transaction;
} // namespace torvane

namespace torvane::commands::coverage {

// Ordered: where ranks are compared the highest wins (absent counts lowest).
enum class SlotRank : uint8_t { Untyped, Any, Typed };

struct SlotCounts {
  uint64_t n_typable = 0;
  uint64_t n_typed = 0;
  uint64_t n_any = 0;
  uint64_t n_untyped = 0;

  static SlotCounts none() { return {}; }
  static SlotCounts one(SlotRank rank) {
    switch (rank) {
    case SlotRank::Untyped:
      return {1, 0, 0, 1};
    case SlotRank::Any:
      return {1, 0, 1, 0};
    case SlotRank::Typed:
      return {1, 1, 0, 0};
    }
    return {1, 0, 0, 1};
  }
  void add(const SlotCounts &o) {
    n_typable += o.n_typable;
    n_typed += o.n_typed;
    n_any += o.n_any;
    n_untyped += o.n_untyped;
  }
  friend bool operator==(const SlotCounts &, const SlotCounts &) = default;
};

// Class index and field name text: the key of a class field that outlives its module's tables.
using FieldKey = std::pair<uint32_t, std::string>;

class AnnotatedFields {
public:
  // Replaces the module's ranks.
  void put(const Handle &handle, std::map<FieldKey, SlotRank> ranks);
  // The recorded rank; fatal when the module was never recorded.
  std::optional<SlotCounts> get(const Handle &handle, const FieldKey &key) const;

private:
  mutable Mutex<SmallMap<Handle, std::map<FieldKey, SlotRank>>> fields_;
};

// The rank of an annotation as the answers give it.
SlotRank rank_annotation(const alt::Answers &answers, Idx<binding::KeyAnnotation> idx);
// One slot; `Untyped` without an annotation.
SlotCounts classify_annotation(const alt::Answers &answers,
                               binding::OptIdx<binding::KeyAnnotation> idx);
// No slots unless the value is a call whose type is not evident from the call itself.
SlotCounts untyped_if_call(const alt::Answers &answers, Idx<binding::Key> key,
                           const py::Expr &value);
// Whether the name only stands for something imported or defined by a `def` or `class`.
bool involves_import_or_def(const binding::Bindings &bindings, Idx<binding::Key> key,
                            std::set<uint32_t> &visited);
// The published order (nearest ancestor first), or none.
std::shared_ptr<const ClassMro> class_mro(const alt::Answers &answers, ClassDefIndex cls);
bool is_schema_class(const alt::Answers &answers, ClassDefIndex cls);
// The rank that the nearest ancestor annotating `name` gives; none when no ancestor does.
std::optional<SlotCounts> inherited_annotation_slots(const alt::Answers &answers,
                                                     const Transaction &transaction,
                                                     const Handle &handle,
                                                     const AnnotatedFields &store,
                                                     ClassDefIndex cls, std::string_view name);

// The annotation of a class field's definition, for the three kinds that may carry one.
binding::OptIdx<binding::KeyAnnotation>
field_annotation(const binding::ClassFieldDefinition &definition);

} // namespace torvane::commands::coverage
