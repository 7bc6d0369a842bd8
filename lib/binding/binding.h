// Bindings: the unsolved recipe stored for each key. The main family's `Binding` has 56
// alternatives (binding_kinds.def) and is a 16-byte tagged record: a tag, two flag bytes and
// either inline indices or a pointer to a payload in the module's `BindingArena`. A module's
// bindings are a dense array of these. `BindingExpect` (17 alternatives) has the same shape.
// The other 23 families are rarer (one per class, function, decorator, ...) and are plain
// records stored by value.
//
// Bindings compute nothing: they record which syntax, which other keys and which flags the
// binder saw. They name other facts only through family indices; references may form cycles,
// which solving resolves. Expressions are references into the module's syntax tree.

#pragma once

#include "lib/binding/arena.h"
#include "lib/binding/class_vocab.h"
#include "lib/binding/key.h"
#include "lib/binding/narrow.h"
#include "lib/binding/special_export.h"
#include "lib/binding/vocab.h"
#include "python_model/qname.h"
#include "types/annotation.h"
#include "types/function.h"
#include "types/globals.h"
#include "types/quantified.h"
#include "types/special_form.h"
#include "types/type.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace torvane::binding {

enum class BindingKind : uint8_t {
#define TORVANE_BINDING_KIND(N) N,
#include "lib/binding/binding_kinds.def"
};
inline constexpr size_t kBindingKindCount = 56;
std::string_view binding_kind_name(BindingKind k);

class Binding;

// A value given either as an expression or as a recipe.
class ExprOrBinding;

// ---------------------------------------------------------------------------------------------
// Payloads held out of line

struct MultiTargetReceiver {
  NameId name;
  Idx<Key> idx;
};

struct MultiTargetAssignData {
  OptIdx<KeyAnnotation> annotation;
  Idx<Key> value;
  TextRange range;
  const MultiTargetReceiver *receiver = nullptr;
};

// TypeVar, ParamSpec and TypeVarTuple declarations made by a call.
struct TypeVarDeclData {
  OptIdx<KeyAnnotation> annotation;
  IdentRef target;
  const py::ExprCall *call = nullptr;
  QuantifiedKind kind = QuantifiedKind::TypeVar; // TypeVar only
};

struct IterableValueComprehensionData {
  ExprRef iterable;
  IsAsync is_async;
  TextRange range;
};

struct ContextValueData {
  OptIdx<KeyAnnotation> annotation;
  Idx<Key> context;
  TextRange range;
  IsAsync is_async;
  bool in_class_body;
};

struct UnpackedValueData {
  OptIdx<KeyAnnotation> annotation;
  Idx<Key> source;
  TextRange range;
  UnpackedPosition position;
  const MultiTargetReceiver *receiver = nullptr;
  bool in_class_body = false;
};

struct TypeParameterData {
  NameId name;
  QuantifiedIdentity identity;
  QuantifiedKind kind = QuantifiedKind::TypeVar;
  std::optional<TypeParameterBound> bound;
  ExprRef default_value = nullptr;
  std::optional<std::pair<List<ExprRef>, TextRange>> constraints;
  std::optional<NameId> owner;
};

struct NameAssignData {
  NameId name;
  std::optional<std::pair<AnnotationStyle, Idx<KeyAnnotation>>> annotation;
  ExprRef expr = nullptr;
  std::optional<List<Idx<KeyLegacyTypeParam>>> legacy_tparams;
  bool is_in_function_scope = false;
  OptIdx<KeyClass> class_key;
  FirstUse first_use;
  OptIdx<Key> def_idx;
  OptIdx<Key> receiver_idx;
  std::optional<AttrsSpecifier> attrs_field_specifier;
  OptIdx<Key> last_value_or_narrow;
};

struct ImportBindingData {
  ModuleName module;
  NameId name;
  std::optional<TextRange> original_name_range;
  std::optional<TextRange> check_deprecated;
  std::optional<ImportFallback> fallback;
};

struct ModuleBindingData {
  ModuleName module;
  List<NameId> path;
  OptIdx<Key> previous;
  std::optional<ModuleDiagnostic> diagnostic;
};

struct TypeAliasBindingData {
  NameId name;
  TypeAliasParams tparams;
  Idx<KeyTypeAlias> key_type_alias;
  TextRange range;
};

struct TypeAliasRefData {
  NameId name;
  Idx<KeyTypeAlias> key_type_alias;
  TypeAliasParams tparams;
};

struct PatternClassPositionalData {
  ExprRef cls;
  uint32_t position;
  Idx<Key> value;
  TextRange range;
};

struct PatternClassKeywordData {
  ExprRef cls;
  IdentRef keyword;
  Idx<Key> value;
};

struct ExceptionHandlerData {
  List<Idx<Key>> classes;
  bool is_star = false;
  TextRange range;
};

struct TypeLevelLambdaParameterData {
  LambdaParamId id;
  IdentRef identifier;
};

struct FunctionParameterData {
  bool annotated = false;
  OptIdx<KeyAnnotation> annotation;              // Annotated; optional for Unannotated
  OptIdx<KeyUndecoratedFunction> owner_function; // Unannotated
  AnnotationTarget target{{}, AnnotationTarget::Kind::Param, false};
  NameId name;
};

struct SuperInstanceData {
  enum class Style : uint8_t { ExplicitArgs, ImplicitArgs, Any };
  Style style = Style::Any;
  OptIdx<Key> cls_arg;  // ExplicitArgs
  OptIdx<Key> obj_arg;  // ExplicitArgs
  OptIdx<KeyClass> cls; // ImplicitArgs
  IdentRef receiver;    // ImplicitArgs
  TextRange range;
};

struct ClassBodyUnknownNameData {
  Idx<KeyClass> class_key;
  IdentRef name;
  std::optional<NameId> suggestion;
  bool allow_class_body_forward_reference = false;
};

struct NarrowEntry {
  Idx<Key> subject;
  const NarrowOp *op;
  TextRange range;
};

struct ExhaustiveData {
  ExhaustivenessKind kind;
  List<NarrowEntry> narrow_entries;
};

struct SuppressedExceptionData {
  List<Idx<Key>> contexts;
  IsAsync kind = IsAsync::Sync;
  OptIdx<Key> body;
};

struct BranchTestData {
  ExprRef test;
  OptIdx<Key> previous;
  bool is_environment_independent = false;
};

struct BranchEndData {
  Idx<Key> test;
  bool runs_when = false;
  OptIdx<Key> last;
};

struct SentinelData {
  OptIdx<KeyAnnotation> annotation;
  IdentRef target;
  NestingContext parent;
  const py::ExprCall *call = nullptr;
};

struct NarrowData {
  NarrowOp op;
  NarrowUseLocation use;
};

struct LoopPhiData {
  Idx<Key> prior;
  List<Idx<Key>> branches;
};

struct AssignToAttributeData;
struct AssignToSubscriptData;

// ---------------------------------------------------------------------------------------------
// Binding

enum class JoinStyleKind : uint8_t { SimpleMerge, ReassignmentOf, NarrowOf };

class Binding {
public:
  Binding() = default;

  BindingKind kind() const { return kind_; }

  // --- Construction, one per alternative
  static Binding expr(OptIdx<KeyAnnotation> ann, ExprRef e) {
    return Binding(BindingKind::Expr, 0, 0, ann.raw(), e);
  }
  static Binding stmt_expr(ExprRef e, std::optional<SpecialExport> s) {
    return Binding(BindingKind::StmtExpr, s ? static_cast<uint8_t>(*s) + 1 : 0, 0, 0, e);
  }
  static Binding boxed(BindingKind k, const void *payload) { return Binding(k, 0, 0, 0, payload); }
  static Binding iterable_value_loop(OptIdx<KeyAnnotation> ann, ExprRef iterable, IsAsync a,
                                     bool in_class_body) {
    return Binding(BindingKind::IterableValueLoop, static_cast<uint8_t>(a), in_class_body,
                   ann.raw(), iterable);
  }
  static Binding annotated_type(Idx<KeyAnnotation> ann, const Binding *inner) {
    return Binding(BindingKind::AnnotatedType, 0, 0, ann.idx(), inner);
  }
  static Binding aug_assign(OptIdx<KeyAnnotation> ann, const py::StmtAugAssign *stmt) {
    return Binding(BindingKind::AugAssign, 0, 0, ann.raw(), stmt);
  }
  static Binding none() { return Binding(BindingKind::None, 0, 0, 0, uint64_t{0}); }
  static Binding any(AnyStyle s) {
    return Binding(BindingKind::Any, static_cast<uint8_t>(s), 0, 0, uint64_t{0});
  }
  // `index` is the position in IMPLICIT_GLOBALS, or 11 (__doc__ with a docstring) or 12
  // (__doc__ without one).
  static Binding global(uint8_t index) {
    return Binding(BindingKind::Global, index, 0, 0, uint64_t{0});
  }
  static Binding outer_class_type_parameter(Idx<Key> idx, TextRange r) {
    return Binding(BindingKind::OuterClassTypeParameter, 0, 0, idx.idx(),
                   (uint64_t{r.start} << 32) | r.end);
  }
  static Binding function(Idx<KeyDecoratedFunction> decorated, OptIdx<Key> pred, bool in_class) {
    return Binding(BindingKind::Function, in_class, 0, decorated.idx(), uint64_t{pred.raw()});
  }
  static Binding class_def(Idx<KeyClass> cls, List<Idx<KeyDecorator>> decorators);
  static Binding forward_like(BindingKind k, Idx<Key> idx) {
    return Binding(k, 0, 0, idx.idx(), uint64_t{0});
  }
  static Binding forward(Idx<Key> idx) { return forward_like(BindingKind::Forward, idx); }
  static Binding phi(JoinStyleKind join, OptIdx<Key> base, List<BranchInfo> branches);
  // A SimpleMerge Phi whose branch list still grows (the anywhere merge of a name while the
  // module is walked); `branches` is owned by the binding table.
  static Binding growing_phi(const std::vector<BranchInfo> *branches) {
    return Binding(BindingKind::Phi, static_cast<uint8_t>(JoinStyleKind::SimpleMerge), 1, 0,
                   branches);
  }
  bool is_growing_phi() const { return kind_ == BindingKind::Phi && f16_ == 1; }
  static Binding narrow(Idx<Key> base, const NarrowData *data) {
    return Binding(BindingKind::Narrow, 0, 0, base.idx(), data);
  }
  // `outside_scoped_list`: the owner declares its own type parameters (`def f[T]`), so a legacy
  // parameter is not among them; `shadows`: it has the name of an enclosing scope's parameter.
  static Binding possible_legacy_tparam(Idx<KeyLegacyTypeParam> l, bool outside_scoped_list,
                                        bool shadows) {
    return Binding(BindingKind::PossibleLegacyTParam, outside_scoped_list, shadows, l.idx(),
                   uint64_t{0});
  }
  static Binding pattern_match_mapping(ExprRef key, Idx<Key> value) {
    return Binding(BindingKind::PatternMatchMapping, 0, 0, value.idx(), key);
  }
  static Binding exception_class(ExprRef e, bool is_star) {
    return Binding(BindingKind::ExceptionClass, is_star, 0, 0, e);
  }
  static Binding lambda_parameter(LambdaParamId id, Idx<Key> owner) {
    return Binding(BindingKind::LambdaParameter, 0, 0, id.value, uint64_t{owner.idx()});
  }
  static Binding static_lambda_parameter(LambdaParamId id) {
    return Binding(BindingKind::StaticLambdaParameter, 0, 0, id.value, uint64_t{0});
  }
  static Binding usage_link(LinkedKey k) {
    return Binding(BindingKind::UsageLink, static_cast<uint8_t>(k.kind), 0, k.idx, uint64_t{0});
  }
  static Binding delete_(ExprRef e) { return Binding(BindingKind::Delete, 0, 0, 0, e); }

  // --- Reading, by alternative (the caller checks the kind)
  OptIdx<KeyAnnotation> expr_annotation() const { return opt_idx<KeyAnnotation>(); } // Expr
  ExprRef expr_value() const { return ptr<py::Expr>(); } // Expr, StmtExpr, Delete, loop
  std::optional<SpecialExport> stmt_special_export() const {
    if (f8_ == 0) return std::nullopt;
    return static_cast<SpecialExport>(f8_ - 1);
  }
  template <class T> const T &payload() const { return *ptr<T>(); }
  template <class T> T &payload_mut() const { return *const_cast<T *>(ptr<T>()); }
  IsAsync loop_is_async() const { return static_cast<IsAsync>(f8_); }
  bool loop_in_class_body() const { return f16_ != 0; }
  OptIdx<KeyAnnotation> annotation_opt() const { return opt_idx<KeyAnnotation>(); }
  Idx<KeyAnnotation> annotated_type_annotation() const { return idx<KeyAnnotation>(); }
  const Binding &annotated_type_inner() const { return *ptr<Binding>(); }
  const py::StmtAugAssign &aug_assign_stmt() const { return *ptr<py::StmtAugAssign>(); }
  AnyStyle any_style() const { return static_cast<AnyStyle>(f8_); }
  ImplicitGlobal global() const;
  uint8_t global_index() const { return f8_; }
  TextRange outer_range() const {
    return TextRange{static_cast<TextSize>(b_ >> 32), static_cast<TextSize>(b_ & 0xFFFFFFFF)};
  }
  Idx<KeyDecoratedFunction> function_decorated() const { return idx<KeyDecoratedFunction>(); }
  OptIdx<Key> function_pred() const { return OptIdx<Key>::from_raw(static_cast<uint32_t>(b_)); }
  bool function_in_class() const { return f8_ != 0; }
  Idx<KeyClass> class_def_class() const { return idx<KeyClass>(); }
  List<Idx<KeyDecorator>> class_def_decorators() const;
  // Forward, PatternCapture, PromoteForward, ForwardToFirstUse, OuterClassTypeParameter,
  // Narrow (its base), PatternMatchMapping (the matched value).
  Idx<Key> key_idx() const { return idx<Key>(); }
  JoinStyleKind phi_join() const { return static_cast<JoinStyleKind>(f8_); }
  OptIdx<Key> phi_join_base() const { return opt_idx<Key>(); }
  std::span<const BranchInfo> phi_branches() const;
  const NarrowData &narrow_data() const { return payload<NarrowData>(); }
  Idx<KeyLegacyTypeParam> legacy_tparam() const { return idx<KeyLegacyTypeParam>(); }
  bool legacy_tparam_outside_scoped_list() const { return f8_ != 0; }
  bool legacy_tparam_shadows() const { return f16_ != 0; }
  bool exception_class_is_star() const { return f8_ != 0; }
  LambdaParamId lambda_id() const { return LambdaParamId{a_}; }
  Idx<Key> lambda_owner() const { return Idx<Key>::new_(static_cast<uint32_t>(b_)); }
  LinkedKey usage_link() const { return LinkedKey{static_cast<LinkedKey::Kind>(f8_), a_}; }

  // The symbol kind of a definition with this binding, for the editor; none for bindings
  // that are not definitions.
  std::optional<SymbolKind> symbol_kind(const NameTable &names) const;

  // The marker of an empty slot in a binding table (not an alternative).
  static Binding empty_slot() {
    return Binding(static_cast<BindingKind>(0xFF), 0, 0, 0, uint64_t{0});
  }
  bool is_empty_slot() const { return static_cast<uint8_t>(kind_) == 0xFF; }

private:
  Binding(BindingKind k, uint8_t f8, uint16_t f16, uint32_t a, const void *p)
      : kind_(k), f8_(f8), f16_(f16), a_(a) {
    b_ = reinterpret_cast<uintptr_t>(p);
  }
  Binding(BindingKind k, uint8_t f8, uint16_t f16, uint32_t a, uint64_t b)
      : kind_(k), f8_(f8), f16_(f16), a_(a), b_(b) {}
  template <class T> const T *ptr() const { return reinterpret_cast<const T *>(b_); }
  template <class K> Idx<K> idx() const { return Idx<K>::new_(a_); }
  template <class K> OptIdx<K> opt_idx() const { return OptIdx<K>::from_raw(a_); }

  BindingKind kind_ = BindingKind::None;
  uint8_t f8_ = 0;
  uint16_t f16_ = 0;
  uint32_t a_ = 0;
  uint64_t b_ = 0;
};
static_assert(sizeof(Binding) == 16);
static_assert(std::is_trivially_copyable_v<Binding>);

class ExprOrBinding {
public:
  static ExprOrBinding expr(ExprRef e) {
    ExprOrBinding v;
    v.expr_ = e;
    return v;
  }
  static ExprOrBinding binding(Binding b) {
    ExprOrBinding v;
    v.binding_ = b;
    v.is_binding_ = true;
    return v;
  }
  bool is_expr() const { return !is_binding_; }
  ExprRef as_expr() const { return expr_; }
  const Binding &as_binding() const { return binding_; }

private:
  ExprOrBinding() : expr_(nullptr) {}
  // One of the two, told apart by the flag: 24 bytes instead of 32.
  union {
    ExprRef expr_;
    Binding binding_;
  };
  bool is_binding_ = false;
};
static_assert(sizeof(ExprOrBinding) == 24);

struct AssignToAttributeData {
  const py::ExprAttribute *attr;
  ExprOrBinding value;
  bool allow_assign_to_final = false;
};

struct AssignToSubscriptData {
  const py::ExprSubscript *subscript;
  ExprOrBinding value;
};

// ---------------------------------------------------------------------------------------------
// BindingExpect

enum class BindingExpectKind : uint8_t {
#define TORVANE_BINDING_EXPECT_KIND(N) N,
#include "lib/binding/binding_kinds.def"
};
std::string_view binding_expect_kind_name(BindingExpectKind k);

struct UnpackedLengthData {
  Idx<Key> value;
  TextRange range;
  SizeExpectation expect;
};
struct RedefinitionData {
  Idx<KeyAnnotation> new_;
  Idx<KeyAnnotation> existing;
  NameId name;
};
struct ValidateImplicitReturnData {
  Idx<KeyAnnotation> annotation;
  Idx<Key> implicit_return;
  bool is_async = false;
  bool is_generator = false;
  bool has_explicit_return = false;
};
struct MatchExhaustivenessData {
  Idx<Key> subject_idx;
  std::optional<NarrowingSubject> narrowing_subject;
  std::pair<NarrowOp, TextRange> narrow_ops_for_fall_through;
  TextRange subject_range;
  bool show_subject_expr = false;
};
struct MatchCaseReachabilityData {
  // The value this case matches: the subject after the earlier cases failed.
  Idx<Key> subject_idx;
  std::optional<NarrowingSubject> narrowing_subject;
  std::pair<NarrowOp, TextRange> narrow_ops_for_case;
  std::optional<std::pair<NarrowOp, TextRange>> prev_case_negations;
  TextRange case_range;
  // The subject as the `match` evaluates it: the type the report names.
  Idx<Key> match_subject_idx;
};
struct GatedSuiteReachabilityData {
  List<SuiteGate> gates;
  TextSize end;
};
struct ExceptClauseReachabilityData {
  ExceptClauseCatches catches;
  List<Idx<Key>> preceding;
  bool is_star = false;
  TextRange range;
};
struct PrivateAttributeAccessCheck {
  ExprRef value;
  IdentRef attr;
  List<Idx<KeyClass>> class_idxs;
};
// A point of the flow graph where a name is unset on at least one incoming path.
struct UnsetNodeId {
  uint32_t value;
  friend bool operator==(UnsetNodeId, UnsetNodeId) = default;
  friend auto operator<=>(UnsetNodeId, UnsetNodeId) = default;
  void hash_into(VantorHasher &h) const { h.write_u32(value); }
};
struct UninitializedCheckData {
  NameId name;
  TextRange range;
  List<UnsetNodeId> unset_nodes;
};
// Whether an attribute is initialized at one point: set, unset, or set unless one of the
// listed unset points is reachable.
struct InitializationStatus {
  enum class Kind : uint8_t { Initialized, Uninitialized, Deferred };
  Kind kind = Kind::Initialized;
  List<UnsetNodeId> ids; // Deferred
  static InitializationStatus initialized() { return {Kind::Initialized, {}}; }
  static InitializationStatus uninitialized() { return {Kind::Uninitialized, {}}; }
  static InitializationStatus deferred(List<UnsetNodeId> ids) { return {Kind::Deferred, ids}; }
  friend bool operator==(const InitializationStatus &a, const InitializationStatus &b) {
    return a.kind == b.kind && (a.kind != Kind::Deferred || a.ids == b.ids);
  }
};
struct UninitializedAttributeCheckData {
  NameId name;
  TextRange range;
  Idx<KeyClass> cls;
  bool is_instance = false;
  OptIdx<KeyAnnotation> declared_annotation;
  List<InitializationStatus> initializations;
};
struct ForwardRefUnionData {
  ExprRef left;
  ExprRef right;
  bool left_is_forward_ref = false;
  bool right_is_forward_ref = false;
  TextRange range;
};
struct ImplicitAliasCheckData {
  NameId name;
  ExprRef expr;
  std::string_view problem;
};

class BindingExpect {
public:
  BindingExpect() = default;
  BindingExpect(BindingExpectKind k, const void *payload) : kind_(k), payload_(payload) {}
  static BindingExpect of_expr(BindingExpectKind k, ExprRef e) { return BindingExpect(k, e); }

  BindingExpectKind kind() const { return kind_; }
  static BindingExpect empty_slot() {
    return BindingExpect(static_cast<BindingExpectKind>(0xFF), nullptr);
  }
  bool is_empty_slot() const { return static_cast<uint8_t>(kind_) == 0xFF; }
  // TypeCheckExpr, TypeCheckBaseClassExpr, Bool.
  ExprRef expr() const { return static_cast<ExprRef>(payload_); }
  template <class T> const T &payload() const { return *static_cast<const T *>(payload_); }

private:
  BindingExpectKind kind_ = BindingExpectKind::TypeCheckExpr;
  const void *payload_ = nullptr;
};
static_assert(sizeof(BindingExpect) == 16);

// ---------------------------------------------------------------------------------------------
// The other families

struct BindingTypeAlias {
  enum class Kind : uint8_t { Legacy, Scoped, TypeAliasType };
  Kind kind;
  NameId name;
  TextRange range;
  std::optional<std::pair<AnnotationStyle, Idx<KeyAnnotation>>> annotation; // Legacy
  OptIdx<KeyAnnotation> tat_annotation;                                     // TypeAliasType
  ExprRef expr = nullptr; // optional for TypeAliasType
  bool is_explicit = false;
};

struct ClassDefData {
  IdentRef name;
  const py::TypeParams *type_params = nullptr;
  TextRange range;
};

struct ClassBinding {
  ClassDefData def;
  ClassDefIndex def_index;
  NestingContext parent = NestingContext::toplevel();
  bool is_protocol = false;
  std::shared_ptr<const Deprecation> deprecation;
  bool tparams_require_binding = false;
  std::optional<TextRange> docstring_range;
};

struct BindingClass {
  enum class Kind : uint8_t { ClassDef, FunctionalClassDef };
  Kind kind;
  std::shared_ptr<const ClassBinding> class_def; // ClassDef
  ClassDefIndex def_index;                       // FunctionalClassDef
  IdentRef name;                                 // FunctionalClassDef
  std::optional<NestingContext> parent;          // FunctionalClassDef
};

struct BindingTParams {
  IdentRef name;
  const py::TypeParams *scoped_type_params = nullptr;
  std::vector<BaseClassGeneric> generic_bases;
  std::vector<Idx<KeyLegacyTypeParam>> legacy_tparams;
};

struct BindingClassBaseType {
  Idx<KeyClass> class_idx;
  BaseClasses bases;
  bool is_new_type = false;
};

struct BindingClassMetadata {
  Idx<KeyClass> class_idx = Idx<KeyClass>::new_(1);
  BaseClasses bases;
  std::vector<const py::Keyword *> keywords;
  std::vector<Idx<KeyDecorator>> decorators;
  bool is_new_type = false;
  PydanticConfigDict pydantic_config_dict;
  std::vector<NameId> pydantic_before_validator_fields;
  std::shared_ptr<const DjangoFieldInfo> django_field_info;
  std::optional<std::vector<NameId>> capture_init;
  std::shared_ptr<const ShapedArrayMetadata> shaped_array_metadata;
};

struct BindingClassSynthesizedFields {
  Idx<KeyClass> class_idx;
  std::shared_ptr<const SmallMap<NameId, std::vector<NNModuleRegistration>>>
      nn_module_registrations;
};

struct BindingVariance {
  Idx<KeyClass> class_key;
};
struct BindingClassChecks {
  Idx<KeyClass> class_idx;
};
struct BindingClassMro {
  Idx<KeyClass> class_idx;
};
struct BindingClassDisjointBase {
  Idx<KeyClass> class_idx;
};
struct BindingAbstractClassCheck {
  Idx<KeyClass> class_idx;
};
struct BindingClassSubscriptSymmetry {
  Idx<KeyClass> class_idx;
};

struct MethodThatSetsAttr {
  NameId method_name;
  bool recognized_attribute_defining_method = false;
  MethodSelfKind instance_or_class = MethodSelfKind::Instance;
};

// The wide fields first and the one-byte ones together at the end: the record is 96 bytes,
// where the order of the cases left it 112.
struct ClassFieldDefinition {
  enum class Kind : uint8_t {
    DeclaredByAnnotation,
    DeclaredWithoutAnnotation,
    AssignedInBody,
    MethodLike,
    NestedClass,
    DefinedWithoutAssign,
    DefinedInMethod
  };
  // AssignedInBody
  std::optional<ExprOrBinding> value;
  // DefinedInMethod
  std::vector<ExprOrBinding> values;
  // DeclaredByAnnotation, AssignedInBody, MethodLike, DefinedInMethod
  OptIdx<KeyAnnotation> annotation;
  // AssignedInBody
  std::optional<NameId> alias_of;
  // MethodLike, NestedClass, DefinedWithoutAssign
  OptIdx<Key> definition;
  // DefinedInMethod
  MethodThatSetsAttr method;
  Kind kind = Kind::DefinedWithoutAssign;
  // DeclaredByAnnotation, AssignedInBody, MethodLike, DefinedInMethod
  bool initialized_in_recognized_method = false;
  bool initialized_in_method = false;
  bool initialized_on_new_instance = false;
  // MethodLike, NestedClass, DefinedWithoutAssign
  bool has_return_annotation = false;
  // DefinedInMethod
  MethodSelfKind receiver_kind = MethodSelfKind::Instance;
  bool has_instance_write = false;
};
static_assert(sizeof(ClassFieldDefinition) <= 96);

struct BindingClassField {
  Idx<KeyClass> class_idx;
  NameId name;
  TextRange range;
  ClassFieldDefinition definition;
};

struct BindingDecorator {
  ExprRef expr;
  std::optional<NameId> trailing_name;
};

struct BindingDecoratedFunction {
  Idx<KeyUndecoratedFunction> undecorated_idx;
  OptIdx<KeyDecoratedFunction> successor;
  std::optional<TextRange> docstring_range;
  bool is_contiguous = false;
};

// Pointers first, then the narrower fields: the record is 40 bytes, not 48.
struct FunctionDefData {
  const py::Parameters *parameters = nullptr;
  const py::TypeParams *type_params = nullptr;
  IdentRef name;
  TextRange range;
  bool is_async = false;
  MethodReceiverKind method_receiver = MethodReceiverKind::None;
};

// The shape-language facts of a `def`. Almost no function has any, so a function's binding
// holds them behind one pointer into the module's arena, null when there are none.
struct ShapeDslFacts {
  std::shared_ptr<const void> shape_dsl_def;      // a shape-language function, when declared
  std::shared_ptr<const void> type_shape_dsl_def; // a type-level shape function
  std::optional<ShortIdentifier> uses_shape_dsl_ir_name;

  bool empty() const { return !shape_dsl_def && !type_shape_dsl_def && !uses_shape_dsl_ir_name; }
};

struct BindingUndecoratedFunction {
  FuncDefIndex def_index;
  bool is_in_type_checking_block = false;
  BodyKind body_kind = BodyKind::Other;
  bool is_return_inferred = false;
  bool calls_super_method = false;
  FunctionDefData def;
  OptIdx<KeyClass> class_key;
  List<Idx<KeyLegacyTypeParam>> legacy_tparams;
  List<Idx<KeyDecorator>> decorators;
  NestingContext parent = NestingContext::toplevel();
  const ShapeDslFacts *shape_dsl = nullptr; // null when the function has none

  const std::shared_ptr<const void> &shape_dsl_def() const {
    return shape_dsl ? shape_dsl->shape_dsl_def : no_shape_def();
  }
  const std::shared_ptr<const void> &type_shape_dsl_def() const {
    return shape_dsl ? shape_dsl->type_shape_dsl_def : no_shape_def();
  }
  std::optional<ShortIdentifier> uses_shape_dsl_ir_name() const {
    return shape_dsl ? shape_dsl->uses_shape_dsl_ir_name : std::nullopt;
  }

private:
  static const std::shared_ptr<const void> &no_shape_def() {
    static const std::shared_ptr<const void> none;
    return none;
  }
};
static_assert(sizeof(BindingUndecoratedFunction) <= 96);

struct BindingUndecoratedFunctionRange {
  ShortIdentifier id;
};

// The one-byte fields together after the two numbers: 12 bytes, not 16.
struct BindingExport {
  enum class Kind : uint8_t { Forward, PromoteForward, AnnotatedForward, SpecialForm };
  OptIdx<Key> idx;
  OptIdx<KeyAnnotation> annotation;
  Kind kind;
  torvane::SpecialForm special_form = torvane::SpecialForm::Annotated;
};
static_assert(sizeof(BindingExport) <= 12);

// The pointer first and the one-byte fields last: 32 bytes, not 40.
struct BindingAnnotation {
  enum class Kind : uint8_t { AnnotateExpr, DocstringParam, SpecialForm };
  ExprRef expr = nullptr; // AnnotateExpr, DocstringParam
  AnnotationTarget target{{}, AnnotationTarget::Kind::Param, false};
  OptIdx<KeyClass> class_key;          // AnnotateExpr
  OptIdx<KeyUndecoratedFunction> func; // AnnotateExpr
  NameId param_name;                   // DocstringParam
  Kind kind;
  torvane::SpecialForm special_form = torvane::SpecialForm::Annotated;
};
static_assert(sizeof(BindingAnnotation) <= 32);

struct DjangoRelationClass {
  Idx<KeyClass> class_idx;
  std::vector<Idx<KeyClassField>> fields;
};
struct BindingDjangoRelations {
  std::vector<DjangoRelationClass> classes;
};

struct BindingLegacyTypeParam {
  enum class Kind : uint8_t { ParamKeyed, ModuleKeyed };
  Kind kind = Kind::ParamKeyed;
  Idx<Key> idx = Idx<Key>::new_(1); // ParamKeyed: the name's binding; ModuleKeyed: `base`
  List<NameId> attrs;               // ModuleKeyed, in the module's arena
};
static_assert(sizeof(BindingLegacyTypeParam) <= 16);

struct BindingYield {
  enum class Kind : uint8_t { Yield, Invalid, Unreachable };
  Kind kind;
  OptIdx<KeyAnnotation> annotation;
  const py::ExprYield *expr = nullptr;
};

struct BindingYieldFrom {
  enum class Kind : uint8_t { YieldFrom, Invalid, Unreachable };
  Kind kind;
  OptIdx<KeyAnnotation> annotation;
  const py::ExprYieldFrom *expr = nullptr;
  IsAsync is_async = IsAsync::Sync;
};

// ---------------------------------------------------------------------------------------------
// Answer types defined with this vocabulary

struct EmptyAnswer {
  friend bool operator==(EmptyAnswer, EmptyAnswer) { return true; }
};

struct UndecoratedFunctionRangeAnswer {
  ShortIdentifier id;
};

struct AnnotationWithTarget {
  AnnotationTarget target;
  Annotation annotation;
};

} // namespace torvane::binding
