// `Answers`: one module's answer state over its binding table. Built once by the engine's
// answers step, right after the bindings, and then shared read-only between every thread that
// solves keys of the module:
//   - the bindings (`Bindings`), which it keeps alive;
//   - one publish-once answer slot per key of every non-exported family, allocated up front;
//   - the exported answer table (`SolutionsData` over the thirteen exported families), whose
//     very slots become the module's `Solutions` once it is finished;
//   - the module's type-variable solver;
//   - through `AnswersState`: the module's error collector, the editor trace tables, the
//     definition index and the published lambda parameter types.
//
// A slot is reached by family and Idx (`slot<K>(idx)`) without hashing; an index beyond the
// table is a broken invariant (`missing_answer_slot`).

#pragma once

#include "lib/alt/answers/answer_slot.h"
#include "lib/alt/answers/answers_fwd.h"
#include "lib/alt/answers/answers_state.h"
#include "lib/alt/answers/family_answers.h"
#include "lib/alt/answers/solutions.h"
#include "lib/binding/bindings.h"
#include "lib/solver/solver.h"

#include <memory>
#include <span>
#include <tuple>
#include <vector>

namespace torvane::alt {

// Exported names and class fields pair across runs by the name's text: each run numbers its
// names afresh. A name the other run's table does not hold is no key there.
template <> struct ExportedKeyNames<binding::KeyExport> {
  static std::optional<binding::KeyExport> rekey(const binding::KeyExport &key,
                                                 const binding::NameTable *from,
                                                 const binding::NameTable *to) {
    if (from == nullptr || to == nullptr) return std::nullopt;
    std::optional<binding::NameId> id = to->find(from->text(key.name));
    if (!id) return std::nullopt;
    return binding::KeyExport{*id};
  }
};
template <> struct ExportedKeyNames<binding::KeyClassField> {
  static std::optional<binding::KeyClassField> rekey(const binding::KeyClassField &key,
                                                     const binding::NameTable *from,
                                                     const binding::NameTable *to) {
    if (from == nullptr || to == nullptr) return std::nullopt;
    std::optional<binding::NameId> id = to->find(from->text(key.name));
    if (!id) return std::nullopt;
    return binding::KeyClassField{key.class_index, *id};
  }
};

using ExportedTable = SolutionsData<ExportedFamilies>;

// --- Reading a finished module by name (its bindings are gone; its solutions keep its name
// table and its classes' declared names).
// The type of the exported name; null when the module exports no such name.
const Type *solutions_export_type(const ModuleSolutions &solutions, std::string_view name);
const Type *solutions_export_type(const ModuleSolutions &solutions, const Name &name);
// The answer of the field `name` declared in the body of class `cls` of the module; null when
// the class declares no such name.
const std::shared_ptr<const ClassField> *
solutions_class_field(const ModuleSolutions &solutions, ClassDefIndex cls, std::string_view name);
const std::shared_ptr<const ClassField> *solutions_class_field(const ModuleSolutions &solutions,
                                                               ClassDefIndex cls, const Name &name);
// The names declared in the body of class `cls` of the module, in declaration order.
std::vector<Name> solutions_class_field_names(const ModuleSolutions &solutions, ClassDefIndex cls);

struct AnswersOptions {
  error::ErrorStyle error_style = error::ErrorStyle::Delayed;
  // What the module's collectors keep whole (null: every error).
  std::shared_ptr<const error::ErrorKeeping> error_keeping;
  // Keep the editor trace tables.
  bool traces = false;
  // What they hold, when kept.
  TraceLevel trace_level = TraceLevel::Full;
  // Keep the definition index.
  bool index = false;
  SolverSettings solver;
};

class Answers final : public AnswersState {
public:
  static std::shared_ptr<Answers> new_(std::shared_ptr<const binding::Bindings> bindings,
                                       const AnswersOptions &options = {});
  // Use `new_`; public only for make_shared.
  Answers(std::shared_ptr<const binding::Bindings> bindings, const AnswersOptions &options);

  const binding::Bindings &bindings() const { return *bindings_; }
  const std::shared_ptr<const binding::Bindings> &shared_bindings() const { return bindings_; }
  // The module's solver; it has its own locks, so every thread may use it.
  Solver &solver() const { return solver_; }
  const std::shared_ptr<const ExportedTable> &exported_table() const { return exported_; }

  // The answer slot of a key: in the plain table, or in the exported table for an exported
  // family. Fatal for an index without a slot.
  // (Defined in families.h, where the families are complete.)
  template <class K> const AnswerSlot<AnswerOf<K>> &slot(Idx<K> idx) const;

  // Sorted by start: the metadata arguments of `Annotated` forms.
  std::span<const py::TextRange> annotated_metadata_ranges() const {
    return bindings_->annotation_metadata_ranges();
  }

  // --- Editor queries over published answers. Each reads its slot as any reader does (a
  // pending slot is waited for) and never calculates: a key not solved yet gives none.
  // The type of a main-family key.
  std::optional<Type> get_type_at(Idx<binding::Key> idx) const;
  // The type of an annotation, when it has one.
  std::optional<Type> get_annotation_type_at(Idx<binding::KeyAnnotation> idx) const;
  // The type at its definition of the class field that the main-family key `def` defines:
  // a nested class's type, or the type of an annotated attribute or descriptor; none for
  // unannotated attributes, properties and methods.
  std::optional<Type> get_class_field_type_at_definition(Idx<binding::Key> def) const;

  // Finishes the module: its exported answers as the record other modules read once the
  // answers are dropped (its lists of errors stay empty: take the errors out of the collector
  // first). Every exported slot must be published.
  std::shared_ptr<const ModuleSolutions> into_solutions() const;

  std::string display_key(AnyIdx key) const override;
  std::string debug_any_idx(AnyIdx key) const override;
  std::string debug_idx(AnyIdx key) const override;
  py::TextRange key_range(AnyIdx key) const override;
  std::string debug_binding(AnyIdx key) const override;

private:
  template <class K> using SlotTable = std::vector<AnswerSlot<AnswerOf<K>>>;
  // One slot table per family, a member each (exported families' stay empty). A struct, not a
  // std::tuple: a 26-element tuple cost every including file a second of instantiation.
  struct SlotTables {
#define TORVANE_KEY_FAMILY(K, B, E) SlotTable<binding::K> K##_;
#include "lib/binding/key_kinds.def"
  };
  template <class K> SlotTable<K> &slot_table();
  template <class K> const SlotTable<K> &slot_table() const;

  std::shared_ptr<const binding::Bindings> bindings_;
  mutable Solver solver_;
  std::shared_ptr<const ExportedTable> exported_;
  SlotTables slots_;
};

#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  template <> inline Answers::SlotTable<binding::K> &Answers::slot_table<binding::K>() {           \
    return slots_.K##_;                                                                            \
  }                                                                                                \
  template <>                                                                                      \
  inline const Answers::SlotTable<binding::K> &Answers::slot_table<binding::K>() const {           \
    return slots_.K##_;                                                                            \
  }
#include "lib/binding/key_kinds.def"

} // namespace torvane::alt
