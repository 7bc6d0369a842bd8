// The solve step of each key family as a free function taking the solving context, one
// overload per family (`solve_key`), which `AnswersSolver::solve_family` calls. Each is defined
// beside the analysis it belongs to: solve.cpp (expectations, exports, decorators, yields),
// type_forms.cpp (annotations, type aliases, legacy type parameters), class_solve.cpp (the class
// families), function_solve.cpp and function_undecorated.cpp (the function families). The main
// family's own step is `solve_binding_result` (family_solve.h); its `solve_key` is never called.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/answers/family_answers.h"

namespace torvane::alt {

#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  AnswerOf<binding::K> solve_key(AnswersSolver &s, Idx<binding::K> idx, const binding::B &binding, \
                                 py::TextRange range, error::ErrorCollector &errors);
#include "lib/binding/key_kinds.def"

} // namespace torvane::alt
