// `BindingsBuilder`: the binder's mutable state for one module walk, and every operation the
// walk performs on it. `Bindings::new_` creates one, pre-scans the module scope, binds the
// implicit builtins and module globals, walks the body statement by statement (`stmts`),
// finishes the module (deferred name reads, export bindings, semantic syntax errors) and
// hands the filled tables over as the immutable `Bindings`.
//
// The operations, by the file that holds them:
//   builder.cpp       the driver, builtins, the contexts handed to shapes and signatures
//   definer.cpp       defining and reading names, did-you-mean, global/nonlocal (`Definer`)
//   definer_static.cpp  the static pre-scan of a scope's names (`Definer`)
//   scope_stack.cpp   the scope stack (`ScopeStack`): static names, flow definitions and
//                     reads, usage tracking, opening forks and branches, try bodies
//   flow_merge.cpp    merges closing forks and loops, loop heads
//   scope_kinds.cpp   function and class scopes, attributes assigned through receivers
//   narrowing.cpp     facts from test expressions, narrowing bindings
//   special_exports.cpp special exports
//   signature.cpp     type parameters, old-style type variables, parameters (free functions
//                     over a `SignatureContext`)
//   suite.cpp         statement lists (reachability, gates) and finishing the module
//   stmt.cpp          statement dispatch, simple statements, type-checking guards
//   stmt_branch.cpp   `if`, `while` and `for`
//   stmt_import.cpp   imports and loader calls that stand for them
//   stmt_assign.cpp   assignments and the declarations written as assignments
//   stmt_try.cpp      `try` and `with`
//   stmt_match.cpp    `match`
//   loop_names.cpp    the names each loop can change (`LoopNameCache`)
//   lookup_answers.cpp  what other modules answered, kept per walk (`LookupAnswers`)
//   key_tables.cpp    the binding tables as the walk writes them, merge keys (`KeyTables`)
//   function_globals.cpp  module names that only `global` declarations in bodies define
//                     (`FunctionGlobals`)
//   name_reads.cpp    what each name read found, the reads bound after the walk (`NameReads`)
//   semantic_checks.cpp  syntax rules that depend on where a statement stands (`SemanticChecks`)
//   pattern.cpp       match case patterns: captures, parts, narrowing
//   target.cpp        assignment targets and name assignments
//   expr.cpp          the expression walk, name reads, type expressions, lambdas
//   function.cpp      function definitions, bodies, returns, last-statement analysis
//   function_docstring.cpp  parameter types written in docstrings
//   class.cpp         class definitions, fields, class keys, base classes
//   class_synthesized.cpp  classes made by calls (Enum, TypedDict, named tuples, NewType)
//   classmethod.cpp   receivers of methods re-wrapped by `m = classmethod(m)`
//                     (`ClassmethodReceivers`)
//   named_tuple_defaults.cpp  defaults given by `P.__new__.__defaults__ = ...`
//                     (`NamedTupleDefaults`)
//
// The parts with state of their own are members that own it and never reach back into the
// builder: `keys_` (the binding tables: issuing keys, storing and reading bindings, payloads,
// merge keys), `function_globals_`, `name_reads_`, `semantic_` (position-dependent syntax
// rules), `scopes_` (scope stack, flows, usage), `loop_names_`, `answers_` (what other
// modules answered), `definer_` (defining and reading names, the redefinition checks),
// `receivers_` (the receiver inference of re-wrapped class methods), `django_relations_` and
// `named_tuple_defaults_`. The library rules get a `LibraryContext` (`library_context()`).
//
// Tensor shapes, the library rules and the signatures are not members: the walk calls the
// hooks of shapes/shape_hooks.h, handed `shape_context_` (their state is a `ShapeWalkState`
// the builder owns, `shapes_`), of library/library_hooks.h (Django, pydantic, attrs, polars),
// and the functions of signature.h, handed `signature_context_`. Every part reports through
// `ErrorCollector::add` on the one collector, `errors_`.
//
// Recursion: the walk recurses along the syntax tree (statements into bodies, expressions
// into children). The parser bounds nesting depth, so the recursion depth is bounded by the
// parser's nesting cap; every walk here fits the stack a parse of the same tree needs.
//
// One builder belongs to one thread for one module; nothing here is shared.

#pragma once

#include "lib/binding/bindings.h"
#include "lib/binding/classmethod.h"
#include "lib/binding/definer.h"
#include "lib/binding/function_globals.h"
#include "lib/binding/key_tables.h"
#include "lib/binding/library/library_hooks.h"
#include "lib/binding/lookup_answers.h"
#include "lib/binding/lookup_export.h"
#include "lib/binding/loop_names.h"
#include "lib/binding/name_reads.h"
#include "lib/binding/named_tuple_defaults.h"
#include "lib/binding/narrow.h"
#include "lib/binding/pattern.h"
#include "lib/binding/scope.h"
#include "lib/binding/scope_stack.h"
#include "lib/binding/semantic_checks.h"
#include "lib/binding/shapes/shape_hooks.h"
#include "lib/binding/signature.h"
#include "lib/binding/test_facts.h"
#include "lib/binding/type_comments.h"
#include "lib/binding/white_space.h"
#include "lib/error/collector.h"
#include "lib/export/definitions.h"
#include "util/check.h"

#include <boost/container/small_vector.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane::binding {

// A statement that is a bare string literal (a docstring when it comes first in a body).
bool is_docstring_stmt(const py::Stmt &s);

// What an expression's value is used for, passed down every expression walk.
struct Usage {
  enum class Kind : uint8_t {
    CurrentIdx,
    Narrowing,
    StaticTypeInformation,
    TypeAliasValue,
    AnnotatedMetadata
  };
  Kind kind = Kind::Narrowing;
  OptIdx<Key> idx;   // CurrentIdx, Narrowing
  bool flag = false; // StaticTypeInformation: runtime evaluated; AnnotatedMetadata: forward refs

  static Usage current(Idx<Key> i) { return Usage{Kind::CurrentIdx, i, false}; }
  static Usage narrowing(OptIdx<Key> i = {}) { return Usage{Kind::Narrowing, i, false}; }
  static Usage static_type(bool runtime_evaluated) {
    return Usage{Kind::StaticTypeInformation, {}, runtime_evaluated};
  }
  static Usage type_alias_value() { return Usage{Kind::TypeAliasValue, {}, false}; }
  static Usage annotated_metadata(bool forward) {
    return Usage{Kind::AnnotatedMetadata, {}, forward};
  }
  uint8_t tag() const { return static_cast<uint8_t>(kind); }
  // The key a `current` usage carries; any other usage here is a broken invariant.
  Idx<Key> current_idx() const {
    if (kind != Kind::CurrentIdx) TORVANE_UNREACHABLE("");
    return *idx;
  }
  // The narrowing usage derived from this one.
  Usage narrowing_usage() const {
    if (kind == Kind::CurrentIdx || kind == Kind::Narrowing) return narrowing(idx);
    return narrowing();
  }
};

// A parameter type found in a docstring: its text and the offset of the text from the start
// of the docstring's range.
struct DocstringType {
  std::string text;
  uint32_t offset = 0;
};
// Parameter name -> type, from the `:param T x:` and `:type x: T` lines of a docstring (its
// source text, quotes included).
using DocstringTypeTable = SmallMap<std::string, DocstringType>;
DocstringTypeTable parse_docstring_parameter_types(std::string_view doc);
// `None`, `...`, names, attribute chains, `|` unions and subscripts of these; every bare name
// met is appended to `names` (also those met before a rejection).
bool is_simple_type_expr(const py::Expr &e, std::vector<const py::ExprName *> &names);

// Classes made by calls.
enum class SynthesizedClassKind : uint8_t { Enum, TypedDict, NamedTuple, NewType };
// What to do with a member name that is not a valid identifier.
enum class IllegalIdentifierHandling : uint8_t { Error, Allow, Rename };
// One member of a class made by a call.
struct SynthesizedMember {
  std::string name;
  TextRange range;
  ExprRef annotation = nullptr;
  std::optional<ExprOrBinding> value;
};
// A member name as read from the call's arguments, with the value or type written beside it.
struct ShortMember {
  std::string name;
  TextRange range;
  ExprRef expr = nullptr;
};
// Clears `slots` and fills its last slots, among the first `n_fields`, from the last defaults.
void apply_adjacent_defaults(std::span<const ExprRef> defaults, size_t n_fields,
                             std::vector<ExprRef> &slots);

// What closing a function scope hands back.
// The earlier definition a function definition follows, and its own decorated-function key.
struct FunctionChainLink {
  OptIdx<Key> predecessor;
  bool is_contiguous = true;
  Idx<KeyDecoratedFunction> decorated = Idx<KeyDecoratedFunction>::new_(1);
};

// The decorators of a function definition that change how it is bound.
struct FunctionDecoratorFlags {
  bool is_overload = false;
  bool is_override = false;
  bool is_abstract = false;
  bool no_type_check = false;
  bool is_classmethod = false;
  bool is_staticmethod = false;
};

struct SelfAssignments {
  MethodAttributes attributes;
  SmallMap<NameId, std::vector<NNModuleRegistration>> nn_module_registrations;
  NameId method_name;
};
struct FunctionScopeSummary {
  YieldsAndReturns yields_and_returns;
  std::vector<std::pair<TextRange, NameId>> unused_parameters;
  std::optional<SelfAssignments> self_assignments;
  std::vector<std::pair<TextRange, NameId>> unused_variables;
};

// What a class's metadata keeps of its bound fields.
struct BoundClassFields {
  PydanticConfigDict pydantic;
  SmallMap<NameId, ClassFieldProperties> properties;
};

// One end of a path through a statement list, before it is turned into keys. Its guards (the
// branches it lies in, outermost first) are `LastPathPool::guards[guards_begin, +guards_len)`.
struct LastPathEnd {
  ExprRef expr = nullptr;
  uint32_t guards_begin = 0;
  uint32_t guards_len = 0;
  LastStmt last;
};
// A path: the ends `LastPathPool::ends[begin, +len)`.
struct LastPathSpan {
  uint32_t begin = 0;
  uint32_t len = 0;
};
// A formula in disjunctive form: the paths `LastPathPool::paths[first, +count)`.
struct LastPathFormula {
  uint32_t first = 0;
  uint32_t count = 0;
};
// Where the formulas of one question about a statement list live, by index. The walk asks
// about nearly every compound statement and every function: one pool, emptied for each
// question, answers them all without allocating.
struct LastPathPool {
  std::vector<TextRange> guards;
  std::vector<LastPathEnd> ends;
  std::vector<LastPathSpan> paths;
  // The branches around the statement looked at, innermost last.
  std::vector<TextRange> guard_stack;
  void clear() {
    guards.clear();
    ends.clear();
    paths.clear();
    guard_stack.clear();
  }
};

// What an open loop keeps of the names in the flow before it: the entries its body may change
// (`entries`, at `positions` in the body's flows), and only those. Every other name is held
// nowhere on the loop: it stays in the body's flows, whose first `base_len` entries are the
// names from before the loop, with its entry from before the loop (up to the form a merge gives
// it). So an open loop costs the names it changes, not every name in scope. The flow's other
// facts are in `Loop::base`, which holds no names.
struct LoopKeep {
  SmallMap<NameId, FlowInfo> entries;
  // The position of each entry in the body's flows.
  std::vector<uint32_t> positions;
  size_t base_len = 0;
};

enum class MergeStyle : uint8_t {
  LoopMayBeSkipped,
  LoopDefinitelyRuns,
  Exclusive,
  Inclusive,
  BoolOp
};

// The value a target of a store receives, given the value expression (or none) and the
// target name's annotation.
using ValueMaker = std::function<ExprOrBinding(ExprRef value, OptIdx<KeyAnnotation> annotation)>;

class BindingsBuilder final {
public:
  BindingsBuilder(Bindings &out, const LookupExport &lookup, SysInfo sys_info,
                  const BindingsOptions &options);
  // The contexts handed to the hooks and the parts point into this builder.
  BindingsBuilder(const BindingsBuilder &) = delete;
  BindingsBuilder &operator=(const BindingsBuilder &) = delete;

  // ---- The driver
  void run(py::ModModule &module, const ExportsView &exports);

  // ---- Names (the module's name table sits in `keys_`'s table)
  NameId intern(const py::Name &name) { return keys_.table().names().intern(name); }
  NameId intern(std::string_view text) { return keys_.table().names().intern(text); }
  NameId intern(const char *text) { return intern(std::string_view(text)); }
  std::string_view text(NameId id) const { return keys_.table().names().text(id); }
  IdentRef ident(const py::Identifier &id) { return IdentRef{intern(id.id), id.range}; }

  // ---- Diagnostics (every part reports through `errors_.add`)
  static std::vector<TextRange> merge_ranges(std::vector<TextRange> ranges);

  // ---- Scope stack and static names (the stack, flow state of names and usage tables are
  // `scopes_`'s; these are shorthands for the walk)
  Scope &current() { return scopes_.current(); }
  const Scope &current() const { return scopes_.current(); }
  size_t depth() const { return scopes_.depth(); }
  Scope &scope_at(size_t i) { return scopes_.at(i); }
  const Scope &scope_at(size_t i) const { return scopes_.at(i); }

  // ---- Merges (forks and branches are opened on `scopes_`)
  // Closes the innermost fork, merging its branches (a `bool` operation's fork merges as one);
  // no wrapper sits beside it.
  void finish_fork_impl(std::optional<NarrowOps> narrowing, bool is_bool_op,
                        OptIdx<Key> termination_key);
  void merge_flow(Flow base, std::vector<Flow> branches, TextRange range, MergeStyle style);
  // The merge of a journaled fork's branches into the live flow, which holds the base: it
  // visits only the names some branch changed or added and those a merge has not settled.
  void merge_journaled(Fork &fork, TextRange range, MergeStyle style);
  // The merge at a loop's head: the loop's kept entries are merged, the others keep theirs.
  void merge_loop(Loop &loop, LoopKeep &keep, std::vector<Flow> branches, TextRange range,
                  MergeStyle style);
  void merge_with_narrows(Flow saved, const SmallSet<NameId> &skip, TextRange range,
                          const SuppressedExceptionData *suppressed);

  // ---- Loops
  // Names a `while` test added join the flow before the loop.
  void propagate_new_flow_entries_to_loop_base();
  void setup_loop(py::NodeRef stmt, const SmallSet<NameId> &skip);
  void teardown_loop(TextRange range, const NarrowOps &facts, py::NodeList<py::Stmt> &orelse,
                     const NestingContext &parent, bool infinite, MergeStyle style);
  // Whether an entry reads a narrowing: its own, or one that entered an enclosing loop whose
  // head it reads.
  bool entered_narrowed(const FlowInfo &entry) const;
  // Decides the head's unset points of the names a loop deletes from its back edges.
  void settle_deleted_at_head(const Loop &loop, const std::vector<Flow> &continues);

  // ---- Function and class scopes
  void push_function_scope(TextRange range, IdentRef name, bool is_method, bool is_async);
  FunctionScopeSummary pop_function_scope();
  ClassFieldsResult finish_class_and_get_field_definitions();
  bool record_self_attr_assign_named(const py::Expr &object, IdentRef attr,
                                     bool requires_instance_receiver, ExprOrBinding value,
                                     OptIdx<KeyAnnotation> annotation, bool assigns_value);
  std::optional<MethodThatSetsAttr> method_that_sets_attr(const py::Expr &object);
  std::optional<std::pair<size_t, bool>> find_receiver_method_index(NameId name) const;
  void record_new_instance_name(NameId name, const py::Expr &value);
  void record_nn_module_registration(const py::Expr &receiver, NameId name,
                                     NNModuleRegistrationKind kind, ExprRef value);
  std::optional<std::pair<IdentRef, Idx<KeyClass>>> current_method_and_class() const;
  bool in_unconditional_class_body() const;
  std::optional<std::string> lookup_final_string_value(NameId name) const;
  std::optional<SpecialExport> scopes_as_special_export(NameId name,
                                                        std::optional<NameId> base) const;
  // `LookupExport::is_special_export`, asked once per module and name: the same names are asked
  // at every call and annotation (`models.CharField`, `len`), and each question follows the
  // other module's exports afresh.
  std::optional<SpecialExport> special_export_in(ModuleName module, NameId name) const;
  static bool is_attribute_defining_method(std::string_view method, std::string_view cls);

  // ---- Builtins modules (binding and looking up names is `definer_`'s)
  void check_builtin_module(ModuleName module, bool optional);

  // ---- Special exports (type parameters and parameters are bound by signature.h's
  // functions, handed `signature_context_`)
  std::optional<SpecialExport> as_special_export(const py::Expr &e);
  // What the library rules may use of this walk (library/library_hooks.h).
  LibraryContext library_context();
  // The context the builder hands every shape hook (`shape_context_`).
  ShapeContext new_shape_context();
  // The context the builder hands the binding of type parameters and parameters
  // (`signature_context_`).
  SignatureContext new_signature_context();
  // Sizes the growing tables for a module of this many bytes of text and of syntax tree.
  void reserve_for(size_t text_bytes, size_t tree_bytes);

  // ---- Narrowing
  void bind_narrow_ops(const NarrowOps &ops, NarrowUseLocation use);
  // The same, taking the facts over: each moves into its binding instead of being copied.
  void bind_narrow_ops(NarrowOps &&ops, NarrowUseLocation use);
  // Binds one name's fact where the read finds the name; nothing otherwise.
  void bind_narrow_op(NameId name, NarrowOp op, TextRange range, NarrowUseLocation use);
  NarrowOps none_partner_facts(const NarrowOps &ops) const;
  // What `bind_narrow_ops_chained` bound for each name at its previous call.
  struct NarrowChainEntry {
    Idx<Key> base;  // the name's binding the chain started from
    Idx<Key> bound; // the last narrowing bound
    size_t parts;   // how many conjuncts of the fact that narrowing covers
  };
  using NarrowChain = SmallMap<NameId, NarrowChainEntry>;
  // `bind_narrow_ops` for facts that only grow by conjuncts from one call to the next (the
  // negated tests of earlier branches): a name whose fact grew narrows the previous call's
  // result by the new conjuncts alone, so that a chain of n branches binds n narrowings, not
  // n * n.
  void bind_narrow_ops_chained(const NarrowOps &ops, NarrowUseLocation use, NarrowChain &chain);
  std::vector<NarrowEntry> build_narrow_entries(const NarrowOps &ops);
  NarrowOps narrow_ops_from_expr(const py::Expr *test);
  // `narrow_ops_from_expr` given the variables whose stored conditions it already followed
  // (`visited`), so a condition that reads itself back ends.
  NarrowOps from_expr_helper(const py::Expr *test, SmallSet<NameId> &visited);
  NarrowOps from_single_narrow_op(const py::Expr &subject, AtomicNarrowOp op, TextRange range);
  void expr_to_subjects(const py::Expr &e, std::vector<NarrowingSubject> &out);
  std::optional<std::pair<IdentRef, UnresolvedFacetChain>>
  identifier_and_chain_for_expr(const py::Expr &e);
  std::optional<std::pair<IdentRef, std::vector<UnresolvedFacetKind>>>
  identifier_and_chain_prefix_for_expr(const py::Expr &e);
  std::optional<NarrowingSubject> dict_get_subject_for_call_expr(const py::ExprCall &call);
  bool op_is_still_valid(NameId name, const NarrowOp &op, TextSize position) const;
  // `v`, a value of `name` in the current scope, followed through the heads of the open loops
  // that bind nothing to the name to the value from before them.
  Idx<Key> value_before_open_loops(NameId name, Idx<Key> v) const;

  // ---- Statement lists and finishing
  void stmts(py::NodeList<py::Stmt> &body, const NestingContext &parent);
  void report_unreachable_body(std::span<const py::Stmt> body);
  void report_inactive_body(std::span<const py::Stmt> body);
  std::optional<TextRange> unreachable_body_range(std::span<const py::Stmt> body) const;
  // Whether `r` lies in the latest range whose diagnostics are not reported.
  bool in_unchecked_range(TextRange r) const;
  // Whether the statement certainly ends the list by what the configuration says (see
  // `SysInfo::stmt_ends_by_environment`), asked of every statement of every list.
  bool stmt_ends_by_environment(const py::Stmt &s);
  void record_environment_names(std::span<const py::Stmt> body);
  LastPath last_path(const LastPathEnd &x);
  // The keys of the formula's paths (in `last_pool_`).
  LastPaths last_paths(LastPathFormula formula);

  // ---- The statement and expression walk
  void stmt(py::Stmt &s, const NestingContext &parent);
  void ensure_expr(py::Expr &e, Usage &usage);
  void ensure_bool_op(py::ExprBoolOp &b, Usage &usage);
  void ensure_expr_opt(py::Expr &e, Usage &usage) {
    if (e) ensure_expr(e, usage);
  }
  void ensure_expr_name(py::ExprName &name, Usage &usage);
  // The key of the read of `n` (`bound_key`, its `Key::bound_name`), noted on the node.
  Idx<Key> read_key_idx(py::ExprName &n, const Key &bound_key);
  void ensure_type(py::Expr &e);
  // `ensure_type` for a type that is evaluated lazily (type-parameter bounds, constraints and
  // defaults), whose names may be defined further on.
  void ensure_lazy_type(py::Expr &e);
  void ensure_type_evaluated(py::Expr &e, bool at_runtime);
  void ensure_type_with_usage(py::Expr &e, Usage &usage);
  // `type_level`: the lambda of a type-level function (`MapIntTuples[lambda ...]`).
  void bind_lambda(py::ExprLambda &lambda, Usage &usage, bool type_level);
  // The form behind every `ensure_type` variant above, with each of their choices explicit.
  void ensure_type_impl(py::Expr &e, LegacyTParamCollector *collector, bool in_string_annotation,
                        bool in_subscript_type, Usage &usage, bool is_class_member_annotation);
  std::vector<Idx<KeyDecorator>> ensure_and_bind_decorators(py::NodeList<py::Decorator> &decorators,
                                                            Usage &usage);

  // ---- Assignment targets and name assignments
  // `after_value` runs once, after the value is walked and before the target is bound (a
  // `for` loop opens its loop there: the iterable is evaluated once, the target each pass).
  // The walk of one target that every assignment form (`=`, `for`, `with`, walrus) shares; no
  // wrapper sits beside it.
  void bind_target_impl(py::Expr &target, py::Expr *value, const ValueMaker &make, bool walk,
                        const std::function<void()> &after_value = {});
  void bind_targets_with_value(py::NodeList<py::Expr> &targets, py::Expr &value);
  OptIdx<KeyAnnotation>
  bind_single_name_assign(IdentRef name, py::Expr &value,
                          std::optional<std::pair<py::Expr *, Idx<KeyAnnotation>>> annotation,
                          bool walk);
  // `x: "x"` outside a class body: the annotation reads nothing but the name it declares.
  void report_self_referential_annotation(IdentRef name, const py::Expr &annotation);
  Idx<KeyAnnotation> bind_annotation(IdentRef name, py::Expr &annotation,
                                     bool declared_without_value);
  ExprOrBinding bind_attr_assign(py::ExprAttribute &target, py::Expr &value,
                                 const ValueMaker &make);
  void bind_subscript_assign(py::ExprSubscript &target, py::Expr &value, const ValueMaker &make);
  void narrow_if_name_is_defined(NameId name, Idx<Key> idx);

  // ---- Match patterns (pattern.cpp)
  PatternNarrowOps bind_pattern(MatchSubject subject, py::Pattern &pattern, Idx<Key> subject_index);
  PatternNarrowOps bind_sequence_pattern(MatchSubject subject, py::PatternMatchSequence &seq,
                                         Idx<Key> subject_index);
  PatternNarrowOps bind_mapping_pattern(MatchSubject subject, py::PatternMatchMapping &map,
                                        Idx<Key> subject_index);
  PatternNarrowOps bind_class_pattern(MatchSubject subject, py::PatternMatchClass &cls,
                                      Idx<Key> subject_index);
  void accumulate_class_pattern_subpattern(const MatchSubject &subject,
                                           const AtomicNarrowOp &class_test, TextRange class_range,
                                           PatternNarrowOps r, TextRange arg_range,
                                           bool irrefutable, bool coverage,
                                           std::vector<Idx<Key>> &coverage_keys,
                                           PatternNarrowOps &acc);
  // A `None`, `True` or `False` literal at `range`, made for a narrowing fact.
  ExprRef singleton_literal(py::Singleton value, TextRange range);
  std::optional<AtomicNarrowOp> element_test(const py::Pattern &element);

  // ---- Function definitions (function.cpp)
  void function_def(py::StmtFunctionDef &def, const NestingContext &parent);
  FunctionChainLink function_chain_link(IdentRef name);
  FunctionDecoratorFlags function_decorator_flags(const py::NodeList<py::Decorator> &decorators);
  BodyKind function_body_kind(const py::NodeList<py::Stmt> &body, bool &trivial,
                              bool &lone_ellipsis);
  bool in_protocol_class_body() const;
  void record_self_assignments(SelfAssignments &assignments);
  void parameters(py::Parameters *params, Idx<KeyUndecoratedFunction> undecorated,
                  OptIdx<KeyClass> class_key, bool receiver_is_class, bool has_receiver,
                  OptIdx<KeyUndecoratedFunction> override_key, bool no_type_check);
  struct FunctionFacts {
    py::Parameters *params = nullptr;
    TextRange range;
    IdentRef name;
    OptIdx<KeyClass> class_key;
    Idx<KeyUndecoratedFunction> undecorated = Idx<KeyUndecoratedFunction>::new_(1);
    OptIdx<KeyUndecoratedFunction> override_key;
    bool is_async = false;
    bool receiver_is_class = false;
    bool has_receiver = false;
  };
  FunctionScopeSummary function_body_scope(const FunctionFacts &f, py::NodeList<py::Stmt> &body,
                                           const NestingContext &parent, bool no_type_check);
  // A return annotation's range and key.
  using BoundReturnAnnotation = std::optional<std::pair<TextRange, Idx<KeyAnnotation>>>;
  // What walking a function's body found.
  struct FunctionBodyWalk {
    std::optional<SelfAssignments> self_assignments;
    bool is_return_inferred = false;
    // False when only the parameters were bound (an unannotated body left unchecked).
    bool body_walked = true;
  };
  // A body that is checked (the function is annotated, or `annotated` is false and
  // unannotated bodies are checked): unused parameters and variables of an annotated one are
  // reported, and the return type is analyzed.
  FunctionBodyWalk
  walk_checked_function_body(py::StmtFunctionDef &def, const NestingContext &parent,
                             const FunctionFacts &facts, const FunctionDecoratorFlags &flags,
                             BodyKind body_kind, const BoundReturnAnnotation &return_annotation,
                             bool skip_validation, bool annotated);
  // An unannotated `@no_type_check` body when unannotated bodies are checked: walked without
  // checks, its range kept as unchecked; the function returns `Any`.
  FunctionBodyWalk walk_no_type_check_body(py::StmtFunctionDef &def, const NestingContext &parent,
                                           const FunctionFacts &facts);
  struct ReturnIndices {
    std::vector<Idx<Key>> returns;
    std::vector<Idx<KeyYield>> yields;
    std::vector<Idx<KeyYieldFrom>> yield_froms;
  };
  ReturnIndices bind_yields_and_returns(YieldsAndReturns yr, OptIdx<KeyAnnotation> annotation,
                                        bool is_async);
  void analyze_return_type(IdentRef name, OptIdx<KeyClass> class_key, bool is_async,
                           YieldsAndReturns yr,
                           std::optional<std::pair<TextRange, Idx<KeyAnnotation>>> annotation,
                           Idx<Key> implicit_return, bool infer_return_type,
                           bool skip_implicit_return_validation);
  Idx<Key> implicit_return(std::span<const py::Stmt> body, TextRange name_range);
  // Annotation keys for unannotated parameters whose type a docstring gives (the function's
  // own, then for `__init__` the class's).
  void bind_docstring_parameter_types(py::StmtFunctionDef &def, LegacyTParamCollector &collector,
                                      std::optional<TextRange> class_docstring);
  void mark_as_returns_any(IdentRef name, OptIdx<KeyClass> class_key, bool is_async);
  // In `last_pool_`, valid until the next question.
  std::optional<LastPathFormula> function_last_expressions(std::span<const py::Stmt> body,
                                                           bool &sys_info_flag);

  // ---- Class definitions (class.cpp)
  void class_def(py::StmtClassDef &def, const NestingContext &parent);
  std::pair<Usage, ClassIndices> class_object_and_indices_inner(ShortIdentifier id,
                                                                Key class_object);
  BaseClass base_class_of(const py::Expr &base, bool synthesized);
  std::vector<std::pair<TextRange, Idx<KeyClass>>>
  synthesize_named_tuple_bases(py::NodeList<py::Expr> *base_list, const NestingContext &parent);
  bool has_protocol_base(const std::vector<BaseClass> &bases);
  BoundClassFields bind_class_fields(ClassFieldsResult &fields, const ClassIndices &indices,
                                     const DjangoFieldInfo &django,
                                     const SmallMap<TextRange, TextRange> &docstrings,
                                     const AttrsDecoratorMethods &attrs_methods,
                                     const SmallMap<NameId, bool> &queryset);

  // ---- Classes made by calls (class_synthesized.cpp)
  void synthesize_class_def(IdentRef class_name, const Usage &class_object, const ClassIndices &ix,
                            const NestingContext &parent, const py::Expr *base,
                            std::vector<const py::Keyword *> keywords,
                            std::vector<SynthesizedMember> members,
                            IllegalIdentifierHandling handling, bool force_class_initialization,
                            SynthesizedClassKind kind, std::optional<BaseClass> special_base,
                            bool bind_to_name);
  void check_functional_definition_name(IdentRef name, const py::Expr &arg, ErrorKind kind);
  // A string literal's value, or the final string value a name holds.
  std::optional<std::string> string_value_of(const py::Expr &e);
  // The display of field names a name stands for (`fields = ["x", "y"]`, or a string of names)
  // when it is bound once, by a plain assignment, in the innermost scope defining it; null
  // otherwise (a display with anything but string literals included).
  ExprRef field_names_bound_to(const py::Expr &arg) const;
  std::vector<ShortMember> extract_string_literals(std::span<py::Expr> items, bool walk_rejected);
  std::vector<ShortMember> decompose_key_value_pairs(std::span<py::Expr> items, bool types);
  void synthesize_enum_def(IdentRef name, const NestingContext &parent, py::Expr &func,
                           py::Expr &class_name_arg, std::span<py::Expr> args,
                           py::NodeList<py::Keyword> &keywords);
  void synthesize_typed_dict_def(IdentRef name, const NestingContext &parent, py::Expr &func,
                                 py::Expr &class_name_arg, std::span<py::Expr> args,
                                 py::NodeList<py::Keyword> &keywords);
  Idx<KeyClass>
  synthesize_collections_named_tuple_def(IdentRef name, const NestingContext &parent,
                                         py::Expr &func, std::span<py::Expr> args,
                                         py::NodeList<py::Keyword> &keywords, bool bind_to_name,
                                         std::optional<std::vector<ExprRef>> pending_defaults);
  Idx<KeyClass>
  synthesize_typing_named_tuple_def(IdentRef name, const NestingContext &parent, py::Expr &func,
                                    std::span<py::Expr> args, py::NodeList<py::Keyword> &keywords,
                                    bool bind_to_name,
                                    std::optional<std::vector<ExprRef>> pending_defaults);
  void synthesize_typing_new_type(IdentRef name, const NestingContext &parent, py::Expr &func,
                                  py::Expr &class_name_arg, py::Expr &base,
                                  py::NodeList<py::Keyword> &keywords);
  // A `namedtuple`/`NamedTuple` call inside an expression: an anonymous class under
  // `Key::Anon` of the call's range, whose index is returned.
  Idx<Key> bind_inline_functional_named_tuple(py::ExprCall &call, SpecialExport special);

private:
  friend class StmtBinder;
  friend class ExprBinder;

  // Pieces of the driver and the finish (suite.cpp, builder.cpp).
  void bind_implicit_names();
  void finish_module(const ExportsView &exports);
  void bind_exports(const ExportsView &exports,
                    const std::vector<std::pair<NameId, Idx<Key>>> &invalid_all);

  // Merges (flow_merge.cpp).
  struct MergeBranchEntry {
    const FlowInfo *flow_info;
    OptIdx<Key> termination_key;
  };
  // One entry per merged flow: a merge has a few, and one list is made per merged name.
  using MergeBranchEntries = boost::container::small_vector<MergeBranchEntry, 8>;
  // A merge's result without its names: termination, reachability, initialization, ...
  Flow merged_flow_facts(const Flow &base, std::span<Flow *const> merge_set, bool all_terminated,
                         TextRange range, MergeStyle style);
  // The whole flow before a loop, its names not kept by the loop read from `carrier`, a flow
  // its body made.
  static Flow full_loop_base(const Loop &loop, const LoopKeep &keep, const Flow &carrier);
  FlowInfo merged_flow_info(NameId name, const FlowInfo *base, MergeBranchEntries branches,
                            TextRange range, MergeStyle style, size_t merge_set_size);
  // `indices` are distinct, in order of first appearance. `phi`: the name's merge key at
  // `range` with its hash, when the caller has it already.
  Idx<Key> merge_idxs(std::span<const Idx<Key>> indices, NameId name, TextRange range,
                      OptIdx<Key> existing, OptIdx<Key> loop_prior, JoinStyleKind join,
                      OptIdx<Key> join_base, std::span<const BranchInfo> branch_infos,
                      const Hashed<Key> *phi = nullptr);

  // The walkers (stmt*.cpp, target.cpp, expr.cpp, function.cpp, class.cpp).
  // The statement bound by its kind; `stmt` does the bookkeeping around it (flow marks, semantic
  // checks) and hands it the termination key it took from the flow.
  void stmt_impl(py::Stmt &s, const NestingContext &parent, OptIdx<Key> taken_termination);
  // The form behind `ensure_expr_name`, with a legacy type-parameter collector and each choice
  // explicit. `forward_reference`: the read is in a string annotation or in a postponed one
  // (`from __future__ import annotations`); see `reads_module_name_first`.
  void ensure_name_impl(py::ExprName &name, Usage &usage, LegacyTParamCollector *collector,
                        const LegacyTParamId *legacy_id, bool in_subscript_type,
                        bool allow_class_body_forward_reference, bool forward_reference = false);
  // A forward reference in a class body (its members' annotations, its methods' signatures)
  // names what the module, else the builtins, define under that name before what the class
  // body defines, which may be no type at all (`def int(self)` then `x: "int"`). True when a
  // visible class scope defines the name so far and the module or the builtins define it too.
  bool reads_module_name_first(NameId name) const;
  // Whether a read of `name` in the current scope is of a module-level global (the read is
  // deferred to be promoted): inside a function, a name that is no constant's and that the
  // module does not declare `Final`, found in the module scope (`found_in_module_scope`) or
  // defined statically there and in no non-class scope between.
  bool promotes_global_read(NameId name, bool found_in_module_scope);
  void bind_unpacking(py::NodeList<py::Expr> &elts, py::Expr *value, const ValueMaker &make,
                      TextRange range, bool walk, const std::function<void()> &after_value);
  NarrowOps compare_narrow_ops(const py::ExprCompare &cmp);
  void bind_comprehensions(TextRange range, py::NodeList<py::Comprehension> &clauses, Usage &usage,
                           bool is_generator);
  void ensure_subscript(py::ExprSubscript &sub, Usage &usage);
  void ensure_call(py::ExprCall &call, Usage &usage);
  void ensure_super(py::ExprCall &call, Usage &usage);
  std::optional<NarrowOps> test_assertion_narrowing(py::ExprCall &call);
  NameLookupResult legacy_lookup(LegacyTParamCollector &collector, const LegacyTParamId &id);
  // Whether the import binding brings in a builtin class or a typing form (never a type
  // variable).
  bool imports_class_or_form(const Binding &import) const;
  // Whether a read of the name from the body of the function whose signature is being bound
  // finds `found`, the binding the signature's read found (the body would otherwise read it
  // through the signature's key).
  bool body_reads_same_binding(NameId name, Idx<Key> found) const;
  void bind_annotated_metadata(py::NodeList<py::Expr> &elts, size_t first, bool forward);
  bool allow_class_body_forward_reference_in_type(bool in_string) const;
  // Whether a type read is a forward reference: in a string annotation, or anywhere when the
  // module postpones its annotations.
  bool is_forward_reference(bool in_string) const;
  // The class scope whose body holds the `type` statement whose value is being bound.
  const Scope *class_enclosing_type_alias_value() const;
  // `x, y = attr.ib(), 1` in a class body: each name assigned its element; false (nothing
  // bound) for any other target and value.
  bool bind_unpacked_attrs_fields(py::Expr &target, py::Expr &value);
  // A call of `attr.ib()` or `attrs.field()`.
  bool is_attrs_field_call(const py::Expr &e);
  void ensure_attrs_specifier_type_forward_ref(py::Expr &value);
  void expr_stmt(py::StmtExpr &s);
  void dynamic_setattr(py::ExprCall &call, std::optional<SpecialExport> special);
  void return_stmt(py::StmtReturn &r, OptIdx<Key> taken);
  void delete_stmt(py::StmtDelete &d);
  void type_alias_stmt(py::StmtTypeAlias &t);
  void assert_stmt(TextRange range, py::Expr &test, py::Expr *msg);
  // A test that holds only under type checking: `TYPE_CHECKING`, also read from `typing` (or
  // `typing_extensions`) under the name the module imported it as (`import typing as t`), and
  // `and`/`or` of such tests. `is_negated_guard`: `not G`, `G is False`, `G == False`, ...
  bool is_type_checking_guard(const py::Expr &test) const;
  bool is_negated_guard(const py::Expr &test) const;
  // Whether the name is bound here to the module `typing` or `typing_extensions`.
  bool is_typing_module_name(const py::ExprName &name) const;
  bool import_cannot_fail(const py::Stmt &s) const;
  void insert_bool_condition(Idx<Key> k, py::Expr &test);
  // The condition checks of a test (redundant or non-boolean conditions), with no link.
  Idx<KeyExpect> insert_bool_expect(py::Expr &test);
  std::vector<Idx<Key>> bind_exception_classes(py::Expr &type, bool is_star);
  void mark_enclosing_generator();
  void if_stmt(py::StmtIf &s, const NestingContext &parent);
  void while_stmt(py::StmtWhile &s, const NestingContext &parent);
  void for_stmt(py::StmtFor &s, const NestingContext &parent);
  void check_async_context(TextRange range, std::string_view message);
  void import_stmt(py::StmtImport &s);
  void import_from_stmt(py::StmtImportFrom &s);
  // In a package's `__init__`: a `from` import that loads a child of the package binds the
  // child's name to it, as the import does at run time, when the module binds it no other way.
  void bind_loaded_submodule(ModuleName m, const py::StmtImportFrom &s);
  // Notes a module that an import statement loads (Bindings::imported_modules).
  void record_imported_module(ModuleName m);
  // A loader call (`import_thrift("dir/x.thrift", ...)`) binds the names an import would.
  void handle_special_import_call(TextRange callee, std::span<py::Expr> args);
  void assign_stmt(py::StmtAssign &s, const NestingContext &parent);
  void aug_assign_stmt(py::StmtAugAssign &s);
  std::optional<std::pair<ModuleName, std::string_view>>
  resolve_typeshed_alias(const py::ExprName &name, const py::Expr &value) const;
  void bind_static_assignment(const py::ExprName &name, ModuleName module, std::string_view alias);
  void ann_assign_stmt(py::StmtAnnAssign &s, const NestingContext &parent);
  void bind_declaration_call(IdentRef name, py::ExprCall &call, SpecialExport special,
                             const NestingContext &parent);
  void walk_as_value(py::Expr &e);
  void assign_type_var(IdentRef name, py::ExprCall &call, QuantifiedKind kind);
  void ensure_type_var_tuple_and_param_spec_args(py::ExprCall &call);
  void assign_param_spec(IdentRef name, py::ExprCall &call, BindingKind kind);
  void assign_sentinel(IdentRef name, py::ExprCall &call, const NestingContext &parent);
  void assign_type_alias_type(IdentRef name, py::ExprCall &call);
  void try_stmt(py::StmtTry &s, const NestingContext &parent);
  std::vector<std::pair<NameId, FlowInfo>>
  imports_with_stand_ins(const SmallSet<NameId> &fallbacks) const;
  SmallSet<NameId> imported_in_try_body() const;
  void
  keep_imports_over_stand_ins(const std::vector<std::pair<NameId, FlowInfo>> &stand_in_imports);
  void keep_definition_past_unseen_import(NameId name, const FlowInfo &before);
  bool binds_lambda(Idx<Key> idx) const;
  void with_stmt(py::StmtWith &s, const NestingContext &parent);
  void match_stmt(py::StmtMatch &s, const NestingContext &parent);
  NarrowOps call_narrow_ops(const py::ExprCall &call);

public:
  // State shared by the walkers (public so that the walker files reach it directly).
  Bindings &out_;
  // The module's binding tables: keys, their bindings, the arena, the merge keys made so far.
  KeyTables keys_;
  const LookupExport &lookup_;
  SysInfo sys_info_;
  // The configuration's answers about the tests of the module (after `sys_info_`).
  TestFacts tests_{sys_info_};
  BindingsOptions options_;
  ModuleName module_name_;
  bool is_init_ = false;
  bool is_stub_ = false;
  // Walking the annotation of a variable or attribute inside a function body, which Python
  // never evaluates.
  bool in_local_annotation_ = false;
  // The module-level names that only `global` declarations in bodies define.
  FunctionGlobals function_globals_;
  bool module_has_docstring_ = false;
  error::ErrorCollector errors_;
  // The open scopes, the flow state of their names and the usage tables.
  ScopeStack scopes_;

  std::shared_ptr<BindingsMetadata> metadata_;
  // The classes with Django relation fields, bound when the module is finished.
  DjangoRelations django_relations_;
  // Defaults the next statement gives the named tuple the statement being walked makes.
  NamedTupleDefaults named_tuple_defaults_;
  std::optional<GateCondition> pending_gate_;
  // The formulas of `function_last_expressions`.
  LastPathPool last_pool_;
  // The nesting context of the statement list being bound (for classes made inside
  // expressions).
  const NestingContext *nesting_ = nullptr;
  bool in_unreachable_code_ = false;
  bool update_wrapper_called_ = false;
  // What each name read found, and the reads bound once the module is walked.
  NameReads name_reads_;
  uint32_t next_func_def_index_ = 0;
  uint32_t next_type_alias_index_ = 0;
  uint32_t next_lambda_param_id_ = 0;
  // The syntax rules that depend on where a statement stands.
  SemanticChecks semantic_;
  bool in_generator_element_ = false;
  // The name being read stands where the type walk expects a type (not a value walked on
  // the way, such as a `TypeVar` keyword or the contents of a `Literal`): only such a read
  // of an assignment asks whether that assignment is a valid implicit type alias.
  bool type_position_read_ = false;
  // A class's base written as a plain name or attribute: a value at run time, so an
  // assignment it names is not judged as an implicit type alias (the base check reports a
  // value that is no class).
  bool in_plain_base_ = false;
  // The walk is inside a parameter or return annotation of a `def`, where a call can be a
  // shape function's whose arguments are types.
  bool in_signature_annotation_ = false;
  // An argument of a call written in such an annotation: the call reports what does not fit
  // it, so an assignment the argument names is not judged as an implicit type alias either.
  bool in_annotation_call_argument_ = false;
  uint32_t type_checking_depth_ = 0;
  // What the shape hooks keep during the walk.
  ShapeWalkStatePtr shapes_ = new_shape_walk_state();
  std::optional<std::vector<std::pair<IdentRef, TextRange>>> self_attribute_assignments_;
  // What the module's type comments became (type_comments.h).
  TypeCommentAnnotations type_comments_;
  // Walking the annotation a type comment holds, where a string is a quoted annotation.
  bool in_type_comment_ = false;
  // The loop heads of names that entered their loop narrowed: the head joins the narrowings
  // its back edges bring with that one.
  SmallSet<Idx<Key>> narrowed_placeholders_;
  // One per open loop, innermost last (loops nest in walk order, across scopes too).
  std::vector<LoopKeep> loop_keeps_;
  // The names each loop statement can change, for its head's placeholders.
  LoopNameCache loop_names_;
  // What other modules answered: asked from const queries, so kept mutable.
  mutable LookupAnswers answers_;
  // Defining and reading names; holds the unreachable-branch state.
  Definer definer_;
  // The receiver inference of methods re-wrapped by `m = classmethod(m)`.
  ClassmethodReceivers receivers_;
  // What the shape hooks (shapes/shape_hooks.h) are handed: made once, after the parts it
  // refers to.
  ShapeContext shape_context_;
  // What the binding of type parameters and parameters (signature.h) is handed.
  SignatureContext signature_context_;
};

} // namespace torvane::binding
