// `AtPosition`: what stands at one position of a module, computed at most once per request.
// A hover, a definition, a signature help or a completion asks several questions of the same
// position (the identifier, its definitions under a few preferences, the call around it and
// its callee, the type); each answer is computed the first time it is asked and kept, so the
// queries that build one answer share them instead of searching again.
//
// A record belongs to one request: it holds references to the transaction and the handle and
// is only valid while the transaction is not changed (a run of the module loads it anew).

#pragma once

#include "lib/state/lsp/editor_query.h"
#include "lib/state/lsp/ide_types.h"

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace torvane::ide {

class AtPosition {
public:
  // Made from the request's face (a transaction converts to it).
  AtPosition(EditorQuery query, const Handle &handle, uint32_t position)
      : transaction_(query.transaction()), handle_(handle), position_(position) {}
  AtPosition(const AtPosition &) = delete;
  AtPosition &operator=(const AtPosition &) = delete;

  Transaction &transaction() const { return transaction_; }
  // The request's questions that are not about the position, through the editor's face.
  EditorQuery query() const { return transaction_; }
  const Handle &handle() const { return handle_; }
  uint32_t position() const { return position_; }

  // The module's syntax tree; null when the module is not loaded.
  const std::shared_ptr<const py::Parsed> &ast();
  // The syntax nodes covering the position, innermost first (empty without a tree).
  const std::vector<py::NodeRef> &nodes();
  // The identifier at the position, from the covering nodes.
  const std::optional<IdentifierWithContext> &identifier();
  // The definitions at the position under `preference`.
  const Found<DefinitionList> &definitions(const FindPreference &preference);
  // The type at the position, a callee answering with its signature
  // (`get_type_at_impl_with_options` with `callee_signature`).
  const std::optional<Type> &type();
  // The call whose callee or arguments hold the position, and the callee's traced type.
  const std::optional<CallAt> &callee();
  const std::optional<Type> &callee_type();
  // The call whose argument list holds the position, with its candidate signatures.
  const std::optional<CallInfo> &call();
  // The definitions at the end of that call's callee under `preference`; none without a call.
  const Found<DefinitionList> *callee_definitions(const FindPreference &preference);

private:
  // A value computed on first use.
  template <class T> struct Once {
    bool done = false;
    T value{};
    template <class Compute> const T &get(Compute &&compute) {
      if (!done) {
        value = compute();
        done = true;
      }
      return value;
    }
  };
  // A deque: an answer already handed out stays where it is when another is added.
  using Searches = std::deque<std::pair<FindPreference, Found<DefinitionList>>>;
  const Found<DefinitionList> &search(Searches &searches, uint32_t offset,
                                      const FindPreference &preference);

  Transaction &transaction_;
  const Handle handle_;
  const uint32_t position_;
  Once<std::shared_ptr<const py::Parsed>> ast_;
  Once<std::vector<py::NodeRef>> nodes_;
  Once<std::optional<IdentifierWithContext>> identifier_;
  Once<std::optional<Type>> type_;
  Once<std::optional<CallAt>> callee_;
  Once<std::optional<Type>> callee_type_;
  Once<std::optional<CallInfo>> call_;
  Searches definitions_;
  Searches callee_definitions_;
};

// Whether two preferences ask for the same search.
bool same_preference(const FindPreference &a, const FindPreference &b);

} // namespace torvane::ide
