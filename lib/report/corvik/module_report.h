// The passes of one module's report: captured variables, definitions (functions, classes,
// module variables), expression types and call graphs; all but the definitions share one walk
// of the module, and the definitions, which read the captured variables, come after it. Each
// reads the module through its `ModuleContext` and `ModuleDefs` and returns plain records for
// the writers.

#pragma once

#include "lib/report/corvik/context.h"
#include "lib/report/corvik/run_lookups.h"
#include "lib/report/corvik/scope.h"
#include "ordered_containers/small_set.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace torvane::corvik {

// Per exported function, the names it reads (or rebinds through `global` and `nonlocal`)
// whose definition another function holds: `locals` the variables of enclosing functions,
// sorted; `globals` the names defined at the module's top level.
struct CaptureTable {
  std::map<FunctionRef, std::vector<CapturedVariableRef>> locals;
  std::map<FunctionRef, std::set<std::string, std::less<>>> globals;
};

CaptureTable collect_captured_variables(const ModuleContext &ctx, const ModuleDefs &defs);

// The captured-variable pass as a visitor, to share the walk of another pass.
class CapturedVariablesPass : public AstScopedVisitor {
public:
  virtual CaptureTable finish() && = 0;
};
std::unique_ptr<CapturedVariablesPass> captured_variables_pass(const ModuleContext &ctx);

// A function-valued class field that the report exports as a function of its own.
struct ClassFieldFunction {
  Class cls;
  std::string name;
  uint32_t field_id = 0;
  Type type;
};

// The fields of a class, declared ones first (in declaration order), then synthesized ones,
// with their answers.
struct ClassFieldEntry {
  std::string name;
  std::shared_ptr<const ClassField> field;
  bool synthesized = false;
  const binding::BindingClassField *declaration = nullptr;
};
std::vector<ClassFieldEntry> get_class_fields(const ModuleContext &ctx, const Class &cls);

// A function (generic ones included), a bound method, an overload set or a callable; a union
// all of whose members are such (or `None` or `Any`) with at least one callable member.
bool is_callable_like(const Type &type);

// The function-valued class fields of the module that are exported as functions.
std::vector<ClassFieldFunction> class_field_functions(const ModuleContext &ctx,
                                                      const ModuleDefs &defs);

// The `def` a function was made from: its own definition, or the library definition a
// specially handled function (`len`, `isinstance`, `cast`, ...) stands for.
const FuncDefId *defined_as(const FunctionKind &kind);

// An overload set stands for the `def` its chain exports: the implementation its metadata
// names, or, in a stub without one, the last signature. Every record that names an
// overloaded function names that one, the only one of the chain the definitions hold.
const FuncMetadata *overload_metadata(const Overload &o);

// The metadata of the function a function-like type stands for (an overload set's as above),
// if any.
const FuncMetadata *function_metadata(const Type &type);

// The reference of the function a type stands for, when it is a `def` or an exported
// function-valued class field of some module; none otherwise.
std::optional<FunctionRef> function_ref_of_type(const ModuleContext &ctx, const Type &type);

std::vector<FunctionSignature> signatures_from_type(const ModuleContext &ctx, const Type &type);

// Calls resolved for decorators: the targets each decorator expression calls.
DecoratorCallees resolve_decorator_callees(const ModuleContext &ctx, const ModuleDefs &defs,
                                           const py::NodeList<py::Decorator> &decorators);

// Every name a module-level assignment binds (at any depth of module-level blocks, outside
// `def`s and classes), with its answer; type variables and bound methods are left out.
void for_each_global_assignment(
    const ModuleContext &ctx, const std::function<void(const py::ExprName &, const TypeInfo *)> &f);

// Every name a module-level assignment of `module` binds, before any type is asked.
void for_each_global_assignment_name(const py::ModModule &module,
                                     const std::function<void(const py::ExprName &)> &f);
// Type variables, parameter specifications and bound methods are no global variables.
bool is_excluded_global(const Type &type);

// The module's global variables by the range of each assignment that binds one.
struct ModuleGlobalRanges {
  std::map<uint32_t, std::string_view> by_start;
  // Their names, to pass over the lookup of every other name: by the interned name, whose
  // stored hash saves hashing the text at every name the walk reads.
  SmallSet<py::Name> names;
};
ModuleGlobalRanges module_global_ranges(const ModuleDefs &defs);

CorvikModuleDefinitions build_definitions(const ModuleContext &ctx, const ModuleDefs &defs,
                                          const CaptureTable &captures);

// Its type tables point into the descriptions `ctx` holds.
ModuleTypeOfExpressions build_type_of_expressions(const ModuleContext &ctx, const ModuleDefs &defs);

// The expression-types pass as a visitor, to share the walk of another pass.
class TypeOfExpressionsPass : public AstScopedVisitor {
public:
  virtual ModuleTypeOfExpressions finish() && = 0;
};
std::unique_ptr<TypeOfExpressionsPass> type_of_expressions_pass(const ModuleContext &ctx);

ModuleCallGraphs build_call_graphs(const ModuleContext &ctx, const ModuleDefs &defs,
                                   const CaptureTable &captures);
// The call graphs, with `alongside` told of every event of the same walk (after the call-graph
// visitor).
ModuleCallGraphs build_call_graphs(const ModuleContext &ctx, const ModuleDefs &defs,
                                   const CaptureTable &captures, AstScopedVisitor &alongside,
                                   RunLookups *lookups = nullptr);

// Whether a call-graph walk of the module may trace what it resolves (a `corvik_dump()` marker
// in its text, or the switches that ask for one by name): such a walk reads the captured
// variables as it goes.
bool call_graph_may_trace(const ModuleContext &ctx);
// The call graphs and the captured variables from one walk, with `alongside` told of every
// event of it too. Which captured variables a name read names is known only once the walk is
// done, so those of the graphs are filled in then. Not for a module the walk may trace.
ModuleCallGraphs build_call_graphs_and_captures(const ModuleContext &ctx, const ModuleDefs &defs,
                                                AstScopedVisitor &alongside, CaptureTable &captures,
                                                RunLookups *lookups = nullptr);

// Gives a graph, collected in walk order, the order of its keys (no entry moves). A graph holds one
// entry per key: the walk's keys differ by construction, but for an `except*` handler whose
// type is itself a subscript the handler's split and the subscript's read share one (a key of
// `splits`), and their callees are joined (the first entry stays when either is not a call).
// Any other key met twice is a fatal error. `order` is scratch space kept between graphs.
struct KeyOrder {
  uint64_t prefix;
  uint32_t index;
};
void put_in_key_order(CallGraph &graph, std::vector<KeyOrder> &order,
                      const std::set<std::string, std::less<>> &splits);

} // namespace torvane::corvik
