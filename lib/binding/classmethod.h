// Receivers of methods re-wrapped after their definition: `def m(cls): ...` followed by
// `m = classmethod(m)` in the same class body. The `def` is bound with an instance receiver;
// the class binder collects, while the body is bound, how each candidate method uses its
// receiver and which definitions the rebinding wraps, and at the end of the body decides what
// the first parameter really receives (`MethodReceiverKind`, stored in the definition's
// `FunctionDefData`).

#pragma once

#include "lib/binding/binding.h"
#include "lib/binding/names.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_parser/ast.h"

#include <optional>
#include <vector>

namespace torvane::binding {

// The decorator shape of one definition in a class body.
enum class FunctionDecorators : uint8_t {
  Undecorated,
  Overload,
  OverloadWithOther,
  ClassMethod,
  StaticMethod,
  Other
};

struct ClassmethodReceiverState {
  // Names `n` rebound in the class body by `n = f(n)`.
  SmallSet<NameId> candidates;
  // Per candidate definition: the attributes its body reads through its receiver, or nothing
  // when the receiver is used in any other way.
  SmallMap<Idx<KeyUndecoratedFunction>, std::optional<std::vector<NameId>>> uses;
  // Per definition of the class body: its decorator shape.
  SmallMap<Idx<KeyUndecoratedFunction>, FunctionDecorators> decorators;
  // Recorded definitions read by name in the class body before being wrapped.
  SmallSet<Idx<KeyUndecoratedFunction>> used;
  // Definitions already queued.
  SmallSet<Idx<KeyUndecoratedFunction>> wrapped;
  // Queued groups in queueing order; a group lists the latest definition first.
  std::vector<std::vector<Idx<KeyUndecoratedFunction>>> pending;
};

// The names `n` of the direct statements `n = f(n)` of a class body (one target, one
// positional argument naming the target, no keywords; the callee is not looked at).
SmallSet<NameId> classmethod_candidates(NameTable &names, std::span<const py::Stmt> body);

// The attributes the body reads through its first parameter, or nothing when the receiver is
// used in any other way (passed on, stored, assigned through, captured, or `super()` called).
std::optional<std::vector<NameId>> receiver_uses(NameTable &names, const py::Parameters *params,
                                                 const py::NodeList<py::Stmt> &body);

} // namespace torvane::binding
