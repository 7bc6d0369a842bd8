// The main family's side of the demand protocol beyond the hooks the demand machinery calls
// (answers/family_solve_hooks.h, whose solve steps and hooks are defined in solve.cpp and
// solve_main_family.cpp): the dispatch over binding kinds, the finishing of answers and the
// partial answer of a name pinned by its first use, for binding solving's own callers.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/answers/family_solve_hooks.h"
#include "lib/alt/type_form/type_form_recursion.h"

#include <memory>

namespace torvane {
struct PinError;
} // namespace torvane

namespace torvane::alt {

// --- The dispatch over binding kinds (solve.cpp).
// The answer of a binding by its kind, before the finishing `solve_binding_result` adds.
TypeInfo binding_to_type_info(AnswersSolver &s, Idx<binding::Key> idx,
                              const binding::Binding &binding, py::TextRange range,
                              error::ErrorCollector &errors);
// The same for the kinds whose answer is a plain type.
Type binding_to_type(AnswersSolver &s, Idx<binding::Key> idx, const binding::Binding &binding,
                     py::TextRange range, error::ErrorCollector &errors);

// --- Finishing answers (solve.cpp, solve_main_family.cpp).
// Pins what is left open in `ty` (empty containers) and reports it (solve.cpp).
void pin_all_placeholder_types(AnswersSolver &s, Type &ty, py::TextRange range,
                               error::ErrorCollector &errors);
// The same, then `ty` expanded again with what the pinning decided (solve.cpp).
void pin_and_expand(AnswersSolver &s, Type &ty, py::TextRange range, error::ErrorCollector &errors);
void report_pin_error(const PinError &pin, py::TextRange range, error::ErrorCollector &errors);

// --- Before the answer is stored (solve_main_family.cpp).
// The partial answer of a name pinned by its first use at the current stack depth.
std::shared_ptr<const TypeInfo> check_partial_answer(const AnswersSolver &s, Idx<binding::Key> idx);

} // namespace torvane::alt
