// The records of the corvik report: identifiers (`ModuleId`, `FunctionId`, `FunctionRef`,
// `ClassRef`, `ScopeParent`), source locations, type descriptions (`CorvikType`), the
// definitions of a module, the per-function expression types and the call-graph records, with
// the orderings the writers put every list in.
//
// Keyed collections are ordered maps or lists sorted by key: the report's readers do not rely on
// member order, but the files must come out byte for byte the same whatever the thread count, so
// nothing here iterates a hash container.

#pragma once

#include "lib/report/corvik/record_arena.h"
#include "python_model/module_name.h"
#include "python_model/module_path.h"
#include "types/class.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::corvik {

using ModuleId = uint32_t;

// A source range as 1-based lines and columns (columns count UTF-8 bytes).
struct CorvikLocation {
  uint32_t start_line = 1;
  uint32_t start_column = 1;
  uint32_t end_line = 1;
  uint32_t end_column = 1;

  // "{}:{}-{}:{}".
  std::string to_string() const;
  void append_to(std::string &out) const;
  // The same text written into `out`; returns its length.
  static constexpr size_t kMaxTextSize = 4 * 10 + 3;
  size_t write_text(char (&out)[kMaxTextSize]) const;
  friend auto operator<=>(const CorvikLocation &, const CorvikLocation &) = default;
};

struct FunctionId {
  enum class Kind : uint8_t {
    Function,
    ModuleTopLevel,
    ClassTopLevel,
    ClassField,
    FunctionDecoratedTarget
  };
  Kind kind = Kind::ModuleTopLevel;
  // Function and FunctionDecoratedTarget: the def index; ClassTopLevel and ClassField: the
  // class id.
  uint32_t first = 0;
  // ClassField: the field id.
  uint32_t second = 0;

  static FunctionId function(uint32_t def_index) { return {Kind::Function, def_index, 0}; }
  static FunctionId module_top_level() { return {Kind::ModuleTopLevel, 0, 0}; }
  static FunctionId class_top_level(uint32_t class_id) {
    return {Kind::ClassTopLevel, class_id, 0};
  }
  static FunctionId class_field(uint32_t class_id, uint32_t field_id) {
    return {Kind::ClassField, class_id, field_id};
  }
  static FunctionId decorated_target(uint32_t def_index) {
    return {Kind::FunctionDecoratedTarget, def_index, 0};
  }

  // "F:{}", "MTL", "CTL:{}", "CF:{}:{}" or "FDT:{}".
  std::string serialize_to_string() const;
  // The same text written into `out` and ended by a NUL; returns its length. For writers that
  // write an id for each of hundreds of thousands of references.
  static constexpr size_t kMaxTextSize = 24;
  size_t write_text(char (&out)[kMaxTextSize + 1]) const;
  friend auto operator<=>(const FunctionId &, const FunctionId &) = default;
};

// The names records hold are views: of interned names (which live for the process), of constant
// texts, or of the reported module's code (which its context holds while the records live).
// Call targets, captures and references are copied at every expression of a report, and a copy
// of a view costs nothing.
struct FunctionRef {
  ModuleId module_id = 0;
  ModuleName module_name;
  FunctionId function_id;
  std::string_view function_name;

  friend bool operator==(const FunctionRef &a, const FunctionRef &b) {
    return a.module_id == b.module_id && a.module_name == b.module_name &&
           a.function_id == b.function_id && a.function_name == b.function_name;
  }
  // Module id, module name text, function id, function name.
  friend std::strong_ordering operator<=>(const FunctionRef &a, const FunctionRef &b);
};

struct ClassRef {
  ModuleId module_id = 0;
  ModuleName module_name;
  uint32_t class_id = 0;
  std::string_view class_name;

  friend bool operator==(const ClassRef &a, const ClassRef &b) {
    return a.module_id == b.module_id && a.class_id == b.class_id;
  }
  friend std::strong_ordering operator<=>(const ClassRef &a, const ClassRef &b) {
    if (auto c = a.module_id <=> b.module_id; c != 0) return c;
    return a.class_id <=> b.class_id;
  }
};

struct ScopeParent {
  enum class Kind : uint8_t { Function, Class, TopLevel };
  Kind kind = Kind::TopLevel;
  uint32_t id = 0;
  friend bool operator==(const ScopeParent &, const ScopeParent &) = default;
};

// ---- Types.

enum class TypeModifier : uint8_t {
  Optional,
  Coroutine,
  Awaitable,
  TypeVariableBound,
  TypeVariableConstraint,
  Type
};
std::string_view to_name(TypeModifier m);

struct ScalarTypeProperties {
  bool is_bool = false;
  bool is_int = false;
  bool is_float = false;
  bool is_enum = false;
  bool any() const { return is_bool || is_int || is_float || is_enum; }
  friend auto operator<=>(const ScalarTypeProperties &, const ScalarTypeProperties &) = default;
};

struct ClassWithModifiers {
  ClassRef cls;
  std::vector<TypeModifier> modifiers;
  friend bool operator==(const ClassWithModifiers &, const ClassWithModifiers &) = default;
  friend auto operator<=>(const ClassWithModifiers &, const ClassWithModifiers &) = default;
};

struct CorvikType {
  std::string string;
  ScalarTypeProperties scalar;
  std::vector<ClassWithModifiers> classes;
  bool is_exhaustive = false;

  friend bool operator==(const CorvikType &, const CorvikType &) = default;
  friend auto operator<=>(const CorvikType &, const CorvikType &) = default;
};

// The description of no type at all: what a type of the definitions holds until it is given.
const CorvikType &no_corvik_type();

// ---- Definitions.
//
// Their types point at descriptions held for the run (or by the module's context), which
// outlive the records: a module's parameters and fields name the same few types again and again.

struct FunctionParameter {
  enum class Kind : uint8_t { PosOnly, Pos, VarArg, KwOnly, Kwargs };
  Kind kind = Kind::Pos;
  std::optional<std::string> name;
  const CorvikType *annotation = &no_corvik_type();
  bool required = false;
};

struct FunctionSignature {
  enum class ParamsKind : uint8_t { List, Ellipsis, ParamSpec };
  ParamsKind params_kind = ParamsKind::List;
  std::vector<FunctionParameter> parameters;
  const CorvikType *return_annotation = &no_corvik_type();
};

struct CapturedVariableRef {
  FunctionRef outer_function;
  std::string_view name;
  friend bool operator==(const CapturedVariableRef &, const CapturedVariableRef &) = default;
  friend auto operator<=>(const CapturedVariableRef &, const CapturedVariableRef &) = default;
};

struct Target {
  enum class Kind : uint8_t { Function, Overrides, FormatString };
  Kind kind = Kind::Function;
  FunctionRef function;
  friend bool operator==(const Target &, const Target &) = default;
  friend auto operator<=>(const Target &, const Target &) = default;
};

// Decorator location to the targets the decorator calls.
using DecoratorCallees = std::map<CorvikLocation, std::vector<Target>>;

struct FunctionDefinition {
  std::string name;
  std::optional<CorvikLocation> name_location;
  ScopeParent parent;
  bool is_overload = false;
  bool is_staticmethod = false;
  bool is_classmethod = false;
  bool is_property_getter = false;
  bool is_property_setter = false;
  bool is_stub = false;
  bool is_def_statement = true;
  std::optional<ClassRef> defining_class;
  std::vector<FunctionSignature> undecorated_signatures;
  std::vector<CapturedVariableRef> captured_variables;
  DecoratorCallees decorator_callees;
  std::optional<FunctionRef> overridden_base_method;
};

enum class ClassFieldDeclarationKind : uint8_t {
  DeclaredByAnnotation,
  DeclaredWithoutAnnotation,
  AssignedInBody,
  DefinedWithoutAssign,
  DefinedInMethod
};
std::string_view to_name(ClassFieldDeclarationKind k);

struct CorvikClassField {
  const CorvikType *type = &no_corvik_type();
  std::optional<std::string> explicit_annotation;
  std::optional<CorvikLocation> location;
  std::optional<ClassFieldDeclarationKind> declaration_kind;
};

struct ClassDefinition {
  uint32_t class_id = 0;
  std::string name;
  CorvikLocation name_location;
  std::vector<ClassRef> bases;
  // None: the class's inheritance is cyclic.
  std::optional<std::vector<ClassRef>> mro;
  ScopeParent parent;
  bool is_synthesized = false;
  bool is_dataclass = false;
  bool is_named_tuple = false;
  bool is_typed_dict = false;
  std::map<std::string, CorvikClassField> fields;
  DecoratorCallees decorator_callees;
};

struct GlobalVariable {
  // Null when the variable has no answer.
  const CorvikType *type = nullptr;
  CorvikLocation location;
};

struct CorvikModuleDefinitions {
  std::map<FunctionId, FunctionDefinition> function_definitions;
  std::map<uint32_t, ClassDefinition> class_definitions;
  std::map<std::string, GlobalVariable> global_variables;
};

// ---- Expression types.

struct FunctionTypeOfExpressions {
  // Descriptions held for the run (or by the module's context), which outlive the records: one
  // function's table repeats types that many others hold too.
  std::vector<const CorvikType *> type_table;
  // By location, each once: the index in `type_table` of the expression's type.
  std::vector<std::pair<CorvikLocation, uint32_t>> locations;
};
using ModuleTypeOfExpressions = std::map<FunctionId, FunctionTypeOfExpressions>;

// ---- Call graphs.

enum class UnresolvedReason : uint8_t {
  LambdaArgument,
  UnexpectedTorvaneTarget,
  EmptyTorvaneCallTarget,
  UnknownClassField,
  ClassFieldOnlyExistInObject,
  UnsupportedFunctionTarget,
  UnexpectedDefiningClass,
  UnexpectedInitMethod,
  UnexpectedNewMethod,
  UnexpectedCalleeExpression,
  UnresolvedMagicDunderAttr,
  UnresolvedMagicDunderAttrDueToNoBase,
  UnresolvedMagicDunderAttrDueToNoAttribute,
  Mixed
};
std::string_view to_name(UnresolvedReason r);

// None stands for `False` (resolved).
using Unresolved = std::optional<UnresolvedReason>;
// Equal reasons stay, different ones become `Mixed`.
Unresolved join(Unresolved a, Unresolved b);

enum class ImplicitReceiver : uint8_t { TrueWithClassReceiver, TrueWithObjectReceiver, False };
std::string_view to_name(ImplicitReceiver r);

struct CorvikCallTarget {
  Target target;
  ImplicitReceiver implicit_receiver = ImplicitReceiver::False;
  bool implicit_dunder_call = false;
  std::optional<ClassRef> receiver_class;
  bool is_class_method = false;
  bool is_static_method = false;
  ScalarTypeProperties return_type;

  friend bool operator==(const CorvikCallTarget &a, const CorvikCallTarget &b) {
    return a.target == b.target && a.implicit_receiver == b.implicit_receiver &&
           a.implicit_dunder_call == b.implicit_dunder_call &&
           a.receiver_class == b.receiver_class && a.is_class_method == b.is_class_method &&
           a.is_static_method == b.is_static_method && a.return_type == b.return_type;
  }
  friend std::strong_ordering operator<=>(const CorvikCallTarget &a, const CorvikCallTarget &b);
};

// The call targets of a record, in its report's arena (`record_arena.h`).
using CallTargets = RecordVector<CorvikCallTarget>;

struct HigherOrderParameter {
  uint32_t index = 0;
  CallTargets call_targets;
  Unresolved unresolved;
};

struct CallCallees {
  CallTargets call_targets;
  CallTargets init_targets;
  CallTargets new_targets;
  RecordMap<uint32_t, HigherOrderParameter> higher_order_parameters;
  Unresolved unresolved;

  static CallCallees new_unresolved(UnresolvedReason reason) {
    CallCallees c;
    c.unresolved = reason;
    return c;
  }
  // Appends the other's targets, merges its higher-order parameters and joins the reasons.
  void join_in_place(CallCallees other);
  // Sorts every target list and drops adjacent duplicates.
  void dedup_and_sort();
  // call, init and new targets, then those of each higher-order parameter.
  std::vector<const CorvikCallTarget *> all_targets() const;
};

struct GlobalVariableRef {
  ModuleId module_id = 0;
  ModuleName module_name;
  std::string_view name;
  friend bool operator==(const GlobalVariableRef &a, const GlobalVariableRef &b) {
    return a.module_id == b.module_id && a.module_name == b.module_name && a.name == b.name;
  }
  // Module id, module name text, name.
  friend std::strong_ordering operator<=>(const GlobalVariableRef &a, const GlobalVariableRef &b);
};

enum class ReturnShimArgument : uint8_t { ReturnExpression, ReturnExpressionElement };

struct ExpressionCallees {
  enum class Kind : uint8_t {
    Call,
    Identifier,
    AttributeAccess,
    Define,
    FormatStringArtificial,
    FormatStringStringify,
    Return
  };
  Kind kind = Kind::Call;
  // Call; Identifier and AttributeAccess: `if_called`.
  CallCallees call;
  std::vector<GlobalVariableRef> global_targets;
  std::vector<CapturedVariableRef> captured_variables;
  CallTargets property_setters;
  CallTargets property_getters;
  bool is_attribute = false;
  // Define, FormatStringArtificial, FormatStringStringify, Return.
  CallTargets targets;
  // FormatStringStringify.
  Unresolved unresolved;
  std::vector<ReturnShimArgument> arguments;

  // Puts every list into canonical order.
  void normalize();
  // Every call target, in the order of the variant's lists.
  std::vector<const CorvikCallTarget *> all_targets() const;
};

// The structured text of callees for the call-graph trace lines: each record's type name, then
// its fields by name in declaration order, one to a line, indented by depth.
std::string debug_text(const CallCallees &c);
std::string debug_text(const ExpressionCallees &e);
std::string debug_text(const FunctionRef &f);

// A function's call graph: expression identifier text to callees, each text once, read in the
// order of the texts. The walk appends entries in its own order (`entries`); putting them in
// key order (`put_in_key_order`) sorts their indices only, as an entry is large and most are
// written once and dropped.
class CallGraph {
public:
  using Entry = std::pair<RecordString, ExpressionCallees>;
  using Entries = RecordVector<Entry>;

  CallGraph() = default;
  CallGraph(std::initializer_list<Entry> entries) : entries_(entries) {}

  // In walk order; an entry the ordering joined into another stays here, out of the order.
  Entries &entries() { return entries_; }
  const Entries &entries() const { return entries_; }
  // The indices of `entries` in key order; none while walk order is key order.
  void set_order(std::vector<uint32_t> order) { order_ = std::move(order); }

  // The entries in key order.
  size_t size() const { return order_.empty() ? entries_.size() : order_.size(); }
  bool empty() const { return size() == 0; }
  const Entry &operator[](size_t k) const {
    return order_.empty() ? entries_[k] : entries_[order_[k]];
  }
  class Iterator {
  public:
    Iterator(const CallGraph &graph, size_t k) : graph_(&graph), k_(k) {}
    const Entry &operator*() const { return (*graph_)[k_]; }
    Iterator &operator++() {
      ++k_;
      return *this;
    }
    friend bool operator==(const Iterator &a, const Iterator &b) { return a.k_ == b.k_; }

  private:
    const CallGraph *graph_;
    size_t k_;
  };
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, size()); }

private:
  Entries entries_;
  std::vector<uint32_t> order_;
};
using ModuleCallGraphs = RecordMap<FunctionId, CallGraph>;

// Stable sort plus removal of adjacent duplicates, of a list of two or more.
template <class T, class A> [[gnu::noinline]] void sort_dedup_list(std::vector<T, A> &v) {
  std::stable_sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}
// Stable sort plus removal of adjacent duplicates. Most lists hold one entry or none (the sort
// takes a buffer from the heap even for one), and each record puts several in order: the test
// stays inline, where the sort itself would not.
template <class T, class A> void sort_dedup(std::vector<T, A> &v) {
  if (v.size() >= 2) sort_dedup_list(v);
}

} // namespace torvane::corvik
