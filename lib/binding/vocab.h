// The small values that bindings are built from: flags, the record of one `return`, one
// branch, one import, the target of an annotation, and the pieces of reachability and return
// checks. All are plain immutable values; lists live in the module's `BindingArena`.
// Expressions are references into the module's syntax tree (`ExprRef`), which the finished
// bindings keep alive.

#pragma once

#include "graph/index.h"
#include "lib/binding/arena.h"
#include "lib/binding/key.h"
#include "lib/binding/names.h"
#include "lib/error/vocabulary.h"
#include "python_parser/ast.h"
#include "types/class.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::binding {

// An expression of the module's syntax tree (never null where a Part says "expression";
// null where it says "optional expression").
using ExprRef = const py::Expr *;

// An identifier the binder keeps: its name and range.
struct IdentRef {
  NameId name;
  TextRange range;
  friend bool operator==(const IdentRef &, const IdentRef &) = default;
};

using torvane::IsAsync;
inline std::string_view is_async_name(IsAsync a) { return a == IsAsync::Async ? "Async" : "Sync"; }
inline IsAsync is_async_from(bool b) { return b ? IsAsync::Async : IsAsync::Sync; }

// The kind of a symbol for the editor's symbol lists.
enum class SymbolKind : uint8_t {
  Module,
  Attribute,
  Variable,
  Constant,
  Parameter,
  TypeParameter,
  TypeAlias,
  Function,
  Method,
  Class
};
std::string_view symbol_kind_name(SymbolKind k);

enum class AnnotationStyle : uint8_t { Direct, Forwarded };
inline std::string_view annotation_style_name(AnnotationStyle s) {
  return s == AnnotationStyle::Direct ? "Direct" : "Forwarded";
}

enum class MethodSelfKind : uint8_t { Instance, Class };

enum class NNModuleRegistrationKind : uint8_t { Buffer, Parameter };
// "register_buffer" gives Buffer, "register_parameter" Parameter; anything else nothing.
std::optional<NNModuleRegistrationKind> nn_registration_kind_from_method_name(std::string_view m);

enum class AttrsSpecifierKind : uint8_t { Attrib, Field };

// The number of one lambda parameter within its module.
struct LambdaParamId {
  uint32_t value = 0;
  friend bool operator==(LambdaParamId, LambdaParamId) = default;
};

// A key of another family that a `UsageLink` forces when solved.
struct LinkedKey {
  enum class Kind : uint8_t { Yield, YieldFrom, Expect };
  Kind kind;
  uint32_t idx;
  static LinkedKey yield(Idx<KeyYield> i) { return {Kind::Yield, i.idx()}; }
  static LinkedKey yield_from(Idx<KeyYieldFrom> i) { return {Kind::YieldFrom, i.idx()}; }
  static LinkedKey expect(Idx<KeyExpect> i) { return {Kind::Expect, i.idx()}; }
  friend bool operator==(const LinkedKey &, const LinkedKey &) = default;
};

// How the first later use of a variable pins its inferred type.
struct FirstUse {
  enum class Kind : uint8_t { Undetermined, DoesNotPin, UsedBy };
  Kind kind = Kind::Undetermined;
  OptIdx<Key> used_by;
  friend bool operator==(const FirstUse &, const FirstUse &) = default;
};

// One incoming branch of a merge.
struct BranchInfo {
  Idx<Key> value_key;
  OptIdx<Key> termination_key;
  friend bool operator==(const BranchInfo &, const BranchInfo &) = default;
};

// Where and how to report an unresolved import.
struct ModuleDiagnostic {
  TextRange range;
  bool is_optional_import = false;
  bool is_in_type_checking_block = false;
  friend bool operator==(const ModuleDiagnostic &, const ModuleDiagnostic &) = default;
};

struct ImportFallback {
  ModuleDiagnostic diagnostic;
  bool is_unreachable = false;
  friend bool operator==(const ImportFallback &, const ImportFallback &) = default;
};

// The place of one target in an unpacking assignment.
struct UnpackedPosition {
  enum class Kind : uint8_t { ExactIndex, Index, ReverseIndex, Slice };
  Kind kind;
  uint32_t first;  // index, position from the end, or slice start
  uint32_t second; // count, or the number of targets after a starred one
  friend bool operator==(const UnpackedPosition &, const UnpackedPosition &) = default;
  // "1", "-1", "1:-1", "2:"
  std::string display() const;
};

struct SizeExpectation {
  enum class Kind : uint8_t { Eq, Ge };
  Kind kind;
  uint32_t count;
  friend bool operator==(const SizeExpectation &, const SizeExpectation &) = default;
};

// The operand of a `raise`; no cause for `raise X`.
struct RaisedException {
  ExprRef exc = nullptr;
  ExprRef cause = nullptr;
  bool has_cause() const { return cause != nullptr; }
};

struct ExceptClauseCatches {
  bool everything = false;
  List<Idx<Key>> classes;
};

struct ReturnExplicit {
  OptIdx<KeyAnnotation> annot;
  ExprRef expr = nullptr; // absent for a bare `return`
  bool is_generator = false;
  bool is_async = false;
  TextRange range;
  bool is_unreachable = false;
};

struct LastStmt {
  enum class Kind : uint8_t { Expr, With, Exhaustive, BranchEnd };
  Kind kind;
  IsAsync is_async = IsAsync::Sync; // With
  TextRange range;                  // Exhaustive, BranchEnd
};

struct LastPath {
  LastStmt last;
  Idx<Key> key;
  List<Idx<Key>> guards;
};
using LastPaths = List<List<LastPath>>;

struct ReturnImplicit {
  std::optional<LastPaths> last_exprs;
};

struct ReturnTypeKind {
  enum class Kind : uint8_t { ShouldTrustAnnotation, ShouldReturnAny, ShouldInferType };
  Kind kind;
  // ShouldTrustAnnotation
  OptIdx<KeyAnnotation> annotation;
  TextRange range;
  // Every kind: the body holds a `yield`, reachable or not.
  bool is_generator = false;
  // ShouldInferType
  List<Idx<Key>> returns;
  OptIdx<Key> implicit_return;
  List<Idx<KeyYield>> yields;
  List<Idx<KeyYieldFrom>> yield_froms;
};

struct ReturnType {
  ReturnTypeKind kind;
  bool is_async = false;
  OptIdx<KeyClass> implicit_dunder_new_self;
};

struct BranchSuite {
  OptIdx<Key> test;
  std::optional<TextRange> range;
};

struct GateCondition {
  enum class Kind : uint8_t { ManagerSuppresses, ExpressionReturns, SomePathReturns };
  Kind kind;
  List<Idx<Key>> contexts; // ManagerSuppresses
  IsAsync is_async = IsAsync::Sync;
  OptIdx<Key> result;   // ExpressionReturns
  LastPaths last_exprs; // SomePathReturns
};

struct SuiteGate {
  GateCondition condition;
  TextSize start;
};

struct NNModuleRegistration {
  NNModuleRegistrationKind kind;
  ExprRef value = nullptr;
};

struct AttrsSpecifier {
  AttrsSpecifierKind kind;
  ClassDefIndex class_def_index;
};

struct TypeAliasParams {
  enum class Kind : uint8_t { Legacy, Scoped, TypeAliasType };
  Kind kind;
  std::optional<List<Idx<KeyLegacyTypeParam>>> legacy; // Legacy
  const py::TypeParams *scoped = nullptr;              // Scoped
  List<ExprRef> declared_params;                       // TypeAliasType
  List<Idx<KeyLegacyTypeParam>> legacy_params;         // TypeAliasType
};

// What an annotation annotates, as the binder records it: the kind of target (the one list that
// error records share, `torvane::AnnotationTarget`, which carries the name as text) and the
// name's id in the module's name table.
struct AnnotationTarget {
  using Kind = ::torvane::AnnotationTarget::Kind;
  // The name first, so the two one-byte fields share its word's tail (8 bytes, not 12).
  NameId name;
  Kind kind;
  // Assign only: the annotation stands without a value.
  bool without_value = false;
  friend bool operator==(const AnnotationTarget &, const AnnotationTarget &) = default;

  // "parameter `x`", "variable `x`", "`f` return", ...
  std::string display(std::string_view name_text) const;
  // The target as the error records carry it.
  torvane::AnnotationTarget to_error_target(std::string_view name_text) const;
};

} // namespace torvane::binding
