// Keeping what an edit inside one function body cannot change. The unit is the definition
// statement of a top-level function or of a method of a top-level class (decorators, header
// and body). An edit qualifies when it lies inside that body, keeps the length of the text
// and puts no line break in or out (so every position outside it, and every line and column,
// stays where it was), the binder numbers the same keys and names in the same order, and
// neither text of the unit has a `global` statement. Then the module's earlier answers are
// valid for every key outside the unit as long as the unit's own answers that others read are
// unchanged; the engine checks that on the exported answers after solving (README, engine).

#pragma once

#include "lib/alt/answers/answers_fwd.h"
#include "lib/binding/key.h"
#include "python_model/ast.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace torvane {

struct ModuleAnswers;
struct ModuleSolutions;

namespace binding {
class Bindings;
}

namespace analysis {

// The unit that holds the whole difference between two texts of a module.
struct EditedUnit {
  // The definition statement, in the new text, with the blanks that end its last line (a space
  // typed after the body's last statement edits the body).
  py::TextRange range;
  // For a method, the name of its class: the range of the class's own keys, which read the
  // bodies of its methods (the attributes they assign).
  std::optional<py::TextRange> class_name;
  // Whether the edit moves what follows it (changes the length or the lines). Then only what
  // lies before the unit keeps its positions: `range.start` splits the module into the kept
  // part and the part solved again.
  bool moves = false;
  // The statement's end in the earlier text, and where its body starts in either text.
  TextSize old_end = 0;
  TextSize body_start = 0;
  // Where the two texts start to differ: what ends before it is where it was.
  TextSize edit_start = 0;
};

// The unit that holds the whole difference between two texts of a module, when the edit
// qualifies as above or only moves what follows it (`moves`; their syntax trees are `old_ast`
// and `new_ast`); none otherwise, and none for equal texts.
std::optional<EditedUnit> edited_unit(const py::ModModule &old_ast, std::string_view old_text,
                                      const py::ModModule &new_ast, std::string_view new_text);

// Whether the two bindings number the same keys of every family, equal key for key, over the
// same name table: then an `Idx` means the same key in both.
bool same_key_layout(const binding::Bindings &old_bindings, const binding::Bindings &new_bindings);

// Whether a key outside `unit` reads one inside it other than through the exported answers
// (a module-level name that takes its type from its first use in the unit), in either run.
bool reads_into(const binding::Bindings &old_bindings, const binding::Bindings &new_bindings,
                py::TextRange unit);

// For an edit that moves what follows the unit: whether the keys before the unit may be kept.
// They must be the same keys at the same `Idx` over names that agree, and must not be able to
// hold an identity that the move shifts: no name defined at the module level (or in the unit's
// class) after the unit start is spelled before it, no class, function or type parameter is
// defined in the unit's body, no lambda stands from the unit on (their published parameter
// types are kept by number), and no module-level name before it takes its type from a first
// use inside the unit. Names bound after the unit only by `def` and `class` statements may be
// spelled before it: `*reads_moved` then says that the kept answers may hold the identities they
// make, to be rewritten (`rewrite_moved_identities`); when false, nothing kept can hold one but
// through a name pinned after the unit (`pinned_answers_move`).
bool prefix_keepable(const binding::Bindings &old_bindings, const binding::Bindings &new_bindings,
                     const EditedUnit &unit, bool *reads_moved);

// Which key of the new run each key of the earlier one outside an edit's unit is, per family by
// number (0 for a key of the unit).
struct KeysAround {
  std::array<std::vector<uint32_t>, binding::kFamilyCount> later;
};

// For an edit that moves what follows the unit: the keys around it that may be kept, those after
// it moved by the edit's length. The keys outside the unit must pair up in order (the same
// before the unit, moved by the edit after it), over names that agree; the unit defines no
// class, function or type parameter and holds no lambda, every lambda keeps its number, and no
// name outside the unit takes its type from a first use inside it. Where the unit starts does
// not matter. None when they do not.
std::optional<KeysAround> keys_around(const binding::Bindings &old_bindings,
                                      const binding::Bindings &new_bindings,
                                      const EditedUnit &unit);

// For an edit that `keys_around` pairs: copies into `into` (fresh answers over the new
// bindings) the answer of every key outside the unit that holds no position the move shifts,
// without errors; the signatures of the functions after the unit are made at their new places
// from the earlier ones, and a copied answer holding one of those functions holds the one made.
// Solved again (left empty) are the unit's keys, the keys at the name of a method's class and
// the fields of a class the unit assigns, an answer holding any other class or function defined
// from the unit's start on (or a kind of value not looked at), and after the unit every key of
// a family whose answers carry ranges or make identities other than functions (classes, type
// parameters, aliases, class fields and class records).
// False, leaving `into` to be thrown away, when `stop` is found set (the run was cancelled).
bool copy_answers_around(const alt::Answers &old, const alt::Answers &into, const EditedUnit &unit,
                         const KeysAround &keys, const std::atomic<bool> *stop);

// After the solve of an edit kept around its unit: takes into `fresh` the earlier trace entries
// and definition-index entries outside the unit, those after it moved by the edit (references,
// and definitions of this module), with this run's where they lie inside the unit. False when an
// earlier index entry outside the unit names a definition of this module inside it, which cannot
// be placed.
bool adopt_around(const alt::Answers &old, const alt::Answers &fresh, const EditedUnit &unit);

// After the solve of an edit kept around its unit: rewrites in place the kept trace entries and
// lambda parameter types of `solved`, swapping each class and function defined from `split` on
// for this run's record of it (`rewrite_moved_identities`). False when one cannot be swapped.
bool rewrite_kept_records(const alt::Answers &solved, TextSize split);

// For an edit that moves what follows the unit: whether the earlier answer of a module-level
// name before the unit that takes its type from a first use after it holds an identity the move
// shifts (or a value that cannot be told not to); then the kept answers are to be rewritten.
bool pinned_answers_move(const alt::Answers &old, const binding::Bindings &new_bindings,
                         const EditedUnit &unit);

// How many keys of `answers` hold an answer, by family: the debug log of a kept solve tells
// what it copied and what it solved again.
struct AnsweredKeys {
  std::array<uint64_t, binding::kFamilyCount> by_family{};
  uint64_t all() const;
};
AnsweredKeys answered_keys(const alt::Answers &answers);
// Copies into `into` (fresh answers over bindings laid out as `old`'s) the answer of every key
// outside `unit` (before it, for an edit that moves), without errors, except the exported answers
// of a method's class (its fields, and the keys at its name), which read the method and are solved
// again to be compared; false when `old` lacks one of them (it was never solved), which leaves
// `into` to be thrown away.
bool copy_answers_outside(const alt::Answers &old, const alt::Answers &into,
                          const EditedUnit &unit);

// After the solve of an edit that moved what follows `split`: copies every answer of `solved`
// into `into` (fresh answers over the same bindings) with the classes and functions defined
// from `split` on swapped for the records this run made of them, then takes over its traces,
// lambda parameter types and index entries, rewritten the same way (`solved`'s are rewritten in
// place). The kept answers of the earlier run hold those definitions with their earlier
// ranges. False when some value holds a shifted identity that cannot be swapped: then both are
// to be thrown away.
bool rewrite_moved_identities(const alt::Answers &solved, const alt::Answers &into, TextSize split);

// The classes and functions of a module that an edit moved: those at or after the first offset
// where its texts differ, as its current run made them, with where the edit lies in both texts.
// Other modules' results made before the edit hold the earlier records (equal by number, so
// their comparison does not see the move) with the earlier ranges and text.
struct MovedDefinitions;

// What the edit from the earlier text of a module (of its earlier solutions, else answers) to
// the text of its answers `now` moved; null when it moved nothing (no earlier results, the
// texts agree, or they differ in place without a line break put in or out, so that every range
// and line outside the edit is where it was).
std::shared_ptr<const MovedDefinitions> moved_definitions(const ModuleAnswers &now,
                                                          const ModuleSolutions *earlier_solutions,
                                                          const ModuleAnswers *earlier_answers);

// What one module's solutions name of other modules' definitions (where the latest of each
// module's starts), read once from its exported answers: a summary that tells, for any later
// edit, whether they hold anything it moved. Valid as long as those solutions are.
struct HeldDefinitions;
std::shared_ptr<const HeldDefinitions> held_definitions(const ModuleSolutions &solutions);

enum class RelocationKind : uint8_t { Untouched, Rewritten, Impossible };

// A module's results with the moved definitions' earlier records swapped for the current ones
// (answers, traces, lambda parameter types, exported answers) and, when they were made before
// the edit (`made_before`), the ranges of the definition index that point into the edited
// module moved with it. Untouched when they hold nothing moved; Impossible when a value cannot
// be rewritten (a moved type parameter, an error message that names a place of the edited
// module, an index range inside the edit): the module is then to be solved again. `held`, when
// given, is `held_definitions` of `solutions`, read instead of them when there are no answers.
struct Relocated {
  RelocationKind kind = RelocationKind::Untouched;
  std::shared_ptr<const ModuleAnswers> answers;
  std::shared_ptr<const ModuleSolutions> solutions;
};
Relocated relocate(const MovedDefinitions &moved, const ModuleAnswers *answers,
                   const ModuleSolutions *solutions, bool made_before,
                   const HeldDefinitions *held = nullptr);

} // namespace analysis
} // namespace torvane
