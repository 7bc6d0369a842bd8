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
#include "python_model/ast.h"

#include <memory>
#include <optional>
#include <string_view>

namespace torvane {

namespace binding {
class Bindings;
}

namespace analysis {

// The unit that holds the whole difference between two texts of a module.
struct EditedUnit {
  // The definition statement.
  py::TextRange range;
  // For a method, the name of its class: the range of the class's own keys, which read the
  // bodies of its methods (the attributes they assign).
  std::optional<py::TextRange> class_name;
};

// The unit that holds the whole difference between two texts of a module, when the edit
// qualifies as above (their syntax trees are `old_ast` and `new_ast`); none otherwise, and
// none for equal texts.
std::optional<EditedUnit> edited_unit(const py::ModModule &old_ast, std::string_view old_text,
                                      const py::ModModule &new_ast, std::string_view new_text);

// Whether the two bindings number the same keys of every family, equal key for key, over the
// same name table: then an `Idx` means the same key in both.
bool same_key_layout(const binding::Bindings &old_bindings, const binding::Bindings &new_bindings);

// Whether a key outside `unit` reads one inside it other than through the exported answers
// (a module-level name that takes its type from its first use in the unit), in either run.
bool reads_into(const binding::Bindings &old_bindings, const binding::Bindings &new_bindings,
                py::TextRange unit);

// Copies into `into` (fresh answers over bindings laid out as `old`'s) the answer of every key
// outside `unit`, without errors, except the exported answers of a method's class (its fields,
// and the keys at its name), which read the method and are solved again to be compared; false
// when `old` lacks one of them (it was never solved), which leaves `into` to be thrown away.
bool copy_answers_outside(const alt::Answers &old, const alt::Answers &into,
                          const EditedUnit &unit);

} // namespace analysis
} // namespace torvane
