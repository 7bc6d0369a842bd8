// Editor support for FastAPI and Starlette web applications: go-to-definition from the URL
// string of a test-client call (`client.get("/items/42")`) to the function that serves the
// route, and the route paths a URL string can complete to.
//
// Three layers:
//   * `ModuleSummary`: a purely syntactic summary of one module (which module-level names
//     stand for an application or a test client, and which functions the decorators register
//     as routes on which of them), cached per module path while the module's text object
//     lives (`EndpointModuleCache`);
//   * `association` and `provenance`: following a name to the one declaration it refers to
//     (across modules), and deciding from the recorded types whether an expression is an
//     instance of a known application or test-client class;
//   * `endpoint_call_context` and `endpoints_for_application`: the call around the cursor and
//     the routes of the application behind its client.

#pragma once

#include "lib/state/lsp/ide.h"
#include "types/known_class.h"
#include "util/lock.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace torvane::ide {

// One HTTP method of a route.
struct EndpointMethod {
  enum class Kind : uint8_t { Get, Post, Put, Delete, Patch, Options, Head, Trace, Websocket };
  Kind kind = Kind::Get;

  // The method named by a lower-case attribute name (`get`, ..., `websocket`).
  static std::optional<EndpointMethod> from_attr(std::string_view attr);
  // "GET", ..., "WEBSOCKET".
  std::string_view display_name() const;
  friend bool operator==(EndpointMethod, EndpointMethod) = default;
};

// What one plain assignment target was assigned: an alias of a dotted name (`application`
// only), or a call of a dotted name (`constructor`, with the application handed to it when
// there is one). The expressions point into the syntax tree the summary keeps alive.
struct Declaration {
  const py::Expr *application = nullptr;
  const py::Expr *constructor = nullptr;

  static std::optional<Declaration> from_value(const py::Expr &value);
};

struct RouteSummary {
  std::string path;
  std::vector<EndpointMethod> methods;
  TextRange receiver_declaration;
  TextRange name_range;
  std::optional<TextRange> docstring_range;
};

struct RangeHash {
  size_t operator()(TextRange r) const {
    return std::hash<uint64_t>()((static_cast<uint64_t>(r.start) << 32) | r.end);
  }
};

struct ModuleSummary {
  std::vector<RouteSummary> routes;
  // Assignment target (anywhere in the module) to what it was assigned.
  std::unordered_map<TextRange, Declaration, RangeHash> declarations;
  // Module-level assignment target to the declaration it stands for.
  std::unordered_map<TextRange, TextRange, RangeHash> target_declarations;
  // Module-level name to the declaration it stands for after the whole module has run.
  std::unordered_map<std::string, TextRange> name_declarations;
  // Decorator call to the declaration its receiver stands for.
  std::unordered_map<TextRange, TextRange, RangeHash> decorator_receivers;
  // The tree the declarations point into.
  std::shared_ptr<const py::Parsed> ast;

  static std::shared_ptr<const ModuleSummary> from_ast(std::shared_ptr<const py::Parsed> ast);
};

// One summary per module path, valid while the module's text object is the one it was made
// from. Entries are never invalidated explicitly: a changed text is a new object, and entries
// whose text was freed are dropped at the next store.
class EndpointModuleCache {
public:
  // The summary of `module`, from `ast` when given (else from a fresh parse of its text).
  std::shared_ptr<const ModuleSummary> get(const Module &module,
                                           std::shared_ptr<const py::Parsed> ast = nullptr);
  // The cache of the process.
  static EndpointModuleCache &shared();

private:
  struct CacheEntry {
    std::weak_ptr<const std::string> source;
    std::shared_ptr<const ModuleSummary> summary;
  };
  Mutex<std::map<ModulePath, CacheEntry>> entries_;
};

// The known application classes (FastAPI, Starlette) and test-client classes.
std::span<const KnownClass> application_classes();
std::span<const KnownClass> test_client_classes();

namespace association {

// Whether a name, or a dotted name through modules, refers to exactly one definition.
bool unambiguous_reference(Transaction &t, const Handle &handle, const py::Expr &expr);

struct ReferenceDefinition {
  Handle handle;
  Module module;
  TextRange range;
};
// The declaration an unambiguous name or attribute access refers to.
std::optional<ReferenceDefinition> reference_definition(Transaction &t, const Handle &handle,
                                                        const py::Expr &expr);

} // namespace association

namespace provenance {

// Whether the recorded type at `range` is an instance of one of `classes` or of a subclass.
bool is_instance_of(Transaction &t, const Handle &handle, TextRange range,
                    std::span<const KnownClass> classes);

} // namespace provenance

// A test-client call whose URL string holds the cursor.
struct EndpointCallContext {
  const py::Expr *receiver = nullptr;
  const py::ExprStringLiteral *url = nullptr;
  EndpointMethod method;

  // The literal's content: after the prefix and opening quote, before the closing quote.
  TextRange content() const;
};

struct EndpointDefinition {
  std::string path;
  std::vector<EndpointMethod> methods;
  Module module;
  TextRange name_range;
  std::optional<TextRange> docstring_range;
};

std::optional<EndpointCallContext> endpoint_call_context(Transaction &t, const Handle &handle,
                                                         const std::vector<py::NodeRef> &nodes,
                                                         uint32_t offset);
// The routes of the application the receiver's client was built for, in route order.
std::vector<EndpointDefinition> endpoints_for_application(Transaction &t, const Handle &handle,
                                                          const py::Expr &receiver);
// The path segments of a URL or route: the query dropped, one trailing "/" dropped, split at
// every "/" (empty segments kept).
std::vector<std::string_view> split_segments(std::string_view url);
// The routes of the context's application that the URL matches, as definitions.
DefinitionList find_definition_for_endpoint_literal(Transaction &t, const Handle &handle,
                                                    const EndpointCallContext &context,
                                                    std::string_view url);

// What completion offers inside the URL string at the cursor: the route paths of the method
// that start with the text typed so far, each once and sorted, with the detail
// "{METHOD} endpoint".
struct EndpointCompletion {
  std::string path;
  std::string detail;
};
std::vector<EndpointCompletion> endpoint_completions(Transaction &t, const Handle &handle,
                                                     uint32_t offset);

} // namespace torvane::ide
