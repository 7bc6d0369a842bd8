// Receivers of methods re-wrapped after their definition: `def m(cls): ...` followed by
// `m = classmethod(m)` in the same class body. The `def` is bound with an instance receiver;
// the class binder collects, while the body is bound, how each candidate method uses its
// receiver and which definitions the rebinding wraps, and at the end of the body decides what
// the first parameter really receives (`MethodReceiverKind`, stored in the definition's
// `FunctionDefData`).

#pragma once

#include "lib/binding/binding.h"
#include "lib/binding/names.h"
#include "lib/binding/special_export.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_parser/ast.h"

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace torvane::binding {

class KeyTables;
class ScopeStack;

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

// The receiver inference of the open class bodies. It keeps whether the walk is tracking
// definitions now (a class body with candidates, not inside a function body); the state of each
// class body sits on its scope (`ScopeClass::classmethod_receivers`). Handed the scopes, the
// binding tables and the two special-export questions it asks, never the builder.
class ClassmethodReceivers {
public:
  // The special export an expression stands for where the walk has come.
  using ExprSpecialExport = std::function<std::optional<SpecialExport>(const py::Expr &)>;
  // The special export `name` (or `base.name`) stands for through the flow entries of the
  // visible scopes.
  using ScopesSpecialExport =
      std::function<std::optional<SpecialExport>(NameId name, std::optional<NameId> base)>;

  ClassmethodReceivers(ScopeStack &scopes, KeyTables &keys, ExprSpecialExport special_export,
                       ScopesSpecialExport scopes_special_export)
      : scopes_(scopes), keys_(keys), special_export_(std::move(special_export)),
        scopes_special_export_(std::move(scopes_special_export)) {}

  bool tracking() const { return tracking_; }
  // Sets whether definitions are tracked; returns the flag it replaces.
  bool set_tracking(bool on) { return std::exchange(tracking_, on); }

  // Installs the receiver state when the class body holds `n = f(n)` statements; returns the
  // tracking flag to restore at the end of the body.
  bool start(std::span<const py::Stmt> body);
  // Resolves the queued groups of the class scope's state and restores the flag.
  void finish(bool saved_tracking);
  // The state of the innermost class body, looking through annotation and alias scopes.
  ClassmethodReceiverState *state();
  FunctionDecorators decorators_kind(const py::NodeList<py::Decorator> &decorators,
                                     bool is_overload);
  void record_facts(Idx<KeyUndecoratedFunction> undecorated, FunctionDecorators decorators,
                    std::optional<std::optional<std::vector<NameId>>> uses);
  void note_method_read(OptIdx<Key> idx);
  // Queues the definitions `n = classmethod(n)` wraps.
  void infer(NameId name);
  // `n = classmethod(n)` with `classmethod` imported (the caller checks that the statement
  // stands directly in a class body).
  bool is_rewrap(const py::ExprName &target, const py::ExprCall &call);

private:
  // The special export of a decorator, counting only imported names.
  std::optional<SpecialExport> receiver_special_export(const py::Expr &e);

  ScopeStack &scopes_;
  KeyTables &keys_;
  ExprSpecialExport special_export_;
  ScopesSpecialExport scopes_special_export_;
  bool tracking_ = false;
};

} // namespace torvane::binding
