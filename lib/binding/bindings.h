// `Bindings`: the finished, immutable record of one module's facts. `Bindings::new_` builds it
// once (walking the parsed module with a `BindingsBuilder`); afterwards every later stage
// (solving, class analysis, editor queries, reports) reads it by family and Idx, from any
// thread, without locks. It owns the module's syntax tree, which its bindings refer to, and
// everything its tables point into.

#pragma once

#include "lib/binding/binding.h"
#include "lib/binding/lookup_export.h"
#include "lib/binding/pytest.h"
#include "lib/binding/scope.h"
#include "lib/binding/shapes/shape_hooks.h"
#include "lib/binding/table.h"
#include "lib/binding/unset_nodes.h"
#include "lib/error/collector.h"
#include "lib/error/ranges.h"
#include "python_model/sys_info.h"
#include "python_parser/parser.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace torvane::binding {

enum class InferReturnTypes : uint8_t { Never, Annotated, Checked };

// The per-module switches `Bindings::new_` receives with the module.
struct BindingsOptions {
  error::ErrorStyle error_style = error::ErrorStyle::Delayed;
  bool keep_scope_tree = false;
  // A `def` without any annotation is bound like an annotated one.
  bool unannotated_defs_as_annotated = false;
  // The bodies of unannotated and `@no_type_check` definitions are walked (the
  // `check-unannotated-defs` setting).
  bool check_unannotated_bodies = true;
  InferReturnTypes infer_return_types = InferReturnTypes::Checked;
  bool treat_all_caps_as_final = false;
  bool docstring_parameter_types = false;
  // The `infer-with-first-use` setting (the type-variable solver's switch).
  bool infer_with_first_use = true;
  // An `if` statement, a conditional expression or a boolean operator forks a flow of at least
  // this many names by journal, so that a branch costs the names it changes, and a smaller one
  // by copy, which costs less for a few names.
  // The bindings are the same either way: tests journal every fork (0) or none (SIZE_MAX).
  size_t journal_forks_from = 48;
};

// Binder-side facts of one class field.
struct AttrsFieldProperties {
  AttrsSpecifierKind kind;
  bool default_is_nothing = false;
  std::optional<TextRange> default_method;
  std::optional<TextRange> converter_method;
};
struct ClassFieldProperties {
  bool is_annotated = false;
  bool is_initialized_in_class_body = false;
  bool is_defined_in_class_body = false;
  TextRange range;
  std::optional<TextRange> docstring_range;
  std::optional<bool> queryset_only;
  std::optional<AttrsFieldProperties> attrs_field;
};

// Module-level facts collected by the definition binder.
struct BindingsMetadata {
  // Per ClassDefIndex, the binder-side properties of the class's fields.
  std::vector<SmallMap<NameId, ClassFieldProperties>> classes;
};

class Bindings {
public:
  // Binds one parsed module. The tree is moved into the result, which keeps it alive for the
  // expressions its bindings refer to.
  static std::shared_ptr<const Bindings>
  new_(std::unique_ptr<py::Parsed> ast, Module module_info, error::ModuleDiagnostics parse_errors,
       std::shared_ptr<const error::ModuleRanges> module_ranges, const ExportsView &exports,
       const LookupExport &lookup, SysInfo sys_info, const BindingsOptions &options);

  Bindings(const Bindings &) = delete;
  Bindings &operator=(const Bindings &) = delete;

  const Module &module() const { return table_.module(); }
  const BindingTable &table() const { return table_; }
  const NameTable &names() const { return table_.names(); }
  KeyContext key_context() const { return table_.key_context(); }
  SysInfo sys_info() const { return sys_info_; }
  const py::ModModule &ast() const { return ast_->module; }

  // --- Lookups; every failure here is a broken invariant (fatal).
  template <class K> const typename Keyed<K>::Value &get(Idx<K> idx) const;
  template <class K> const K &idx_to_key(Idx<K> idx) const {
    return table_.family<K>().index.idx_to_key(idx);
  }
  template <class K> const Index<K> &keys() const { return table_.family<K>().index; }
  template <class K> Idx<K> key_to_idx(const K &key) const {
    return key_to_idx_hashed(Hashed<const K &>(key));
  }
  template <class K> Idx<K> key_to_idx_hashed(const Hashed<const K &> &key) const;
  template <class K>
  std::optional<Idx<K>> key_to_idx_hashed_opt(const Hashed<const K &> &key) const {
    return table_.family<K>().index.key_to_idx_hashed(key);
  }
  // The key of the name read at `range` (its `Key::bound_name`). The binder notes the key's
  // position on the read's node; a node that notes another key (a copy from elsewhere, or none)
  // is found by its range.
  std::optional<Idx<Key>> name_read_key(py::NodeIndex noted, TextRange range) const {
    const Key key = Key::bound_name(range);
    const Index<Key> &index = table_.family<Key>().index;
    if (!noted.is_none() && noted.value < index.len()) {
      const Idx<Key> idx = Idx<Key>::from_position(noted.value);
      if (index.idx_to_key(idx) == key) return idx;
    }
    return index.key_to_idx_hashed(Hashed<const Key &>(key));
  }
  // The index of a key, when the binder made it.
  template <class K> std::optional<Idx<K>> find_key(const K &key) const {
    return key_to_idx_hashed_opt(Hashed<const K &>(key));
  }
  // The key of the field `name` of the class at `cls`, when the binder made one.
  std::optional<Idx<KeyClassField>> class_field_key(ClassDefIndex cls, NameId name) const {
    return find_key(KeyClassField{cls, name});
  }
  std::optional<Idx<KeyClassField>> class_field_key(ClassDefIndex cls,
                                                    std::string_view name) const {
    std::optional<NameId> id = names().find(name);
    if (!id) return std::nullopt;
    return class_field_key(cls, *id);
  }
  // The same for an interned name: class member lookups ask this with every attribute they
  // resolve, and the name table is then probed without hashing the text again.
  std::optional<Idx<KeyClassField>> class_field_key(ClassDefIndex cls, py::Name name) const {
    std::optional<NameId> id = names().find(name);
    if (!id) return std::nullopt;
    return class_field_key(cls, *id);
  }
  std::optional<Idx<KeyClassField>> class_field_key(ClassDefIndex cls, const char *name) const {
    return class_field_key(cls, std::string_view(name));
  }
  // The key stored at `idx` in that family, printed with the module.
  template <class K> std::string display(Idx<K> idx) const {
    return idx_to_key(idx).display(key_context());
  }
  std::string display_any(AnyIdx idx) const;

  bool function_has_return_annotation_at_short_identifier(ShortIdentifier id) const;
  std::span<const LambdaParamId> owned_lambda_params(Idx<Key> idx) const {
    // The solver asks for every key it answers, and most modules bind no lambda parameter to
    // an owner: no hash to take then.
    if (lambda_params_by_owner_.is_empty()) return {};
    return owned_lambda_params_in_map(idx);
  }
  bool is_type_level_lambda_parameter(ShortIdentifier id) const;
  LambdaParamId get_lambda_param_id(const py::Identifier &id) const;
  bool subsequently_initialized(Idx<KeyAnnotation> idx) const {
    return subsequently_initialized_annotations_.contains(idx);
  }
  // The lambda parameter whose value the key at `idx` reads (through forwards and narrows).
  std::optional<LambdaParamId> lambda_parameter_origin(Idx<Key> idx) const {
    if (!may_have_lambda_parameter_origin(idx)) [[likely]]
      return std::nullopt;
    return lambda_parameter_origin_in_map(idx);
  }
  // False when the key at `idx` surely has no lambda parameter origin, told without a hash or
  // a call. The solver asks for every forward and narrow it answers: once the origins are
  // known, a key outside the band of positions that has any (most keys, and all of a module
  // without lambdas) is answered by a subtraction and a comparison.
  bool may_have_lambda_parameter_origin(Idx<Key> idx) const {
    return !lambda_origin_ready_.load(std::memory_order_acquire) ||
           static_cast<uint32_t>(idx.position()) - lambda_origin_first_ < lambda_origin_span_;
  }

  // --- Module facts, read by later stages through plain access.
  const BindingsMetadata &metadata() const { return *metadata_; }
  const error::ModuleDiagnostics &parse_errors() const { return parse_errors_; }
  const error::ModuleDiagnostics &binding_errors() const { return binding_errors_; }
  const std::shared_ptr<const error::ModuleRanges> &module_ranges() const { return module_ranges_; }
  const std::vector<TextRange> &annotation_metadata_ranges() const {
    return annotation_metadata_ranges_;
  }
  const std::vector<TextRange> &docstring_annotation_ranges() const {
    return docstring_annotation_ranges_;
  }
  // The ranges whose diagnostics are not reported: the bodies of `@no_type_check` functions,
  // and code that runs only in other configurations (what follows a statement that ends by
  // the environment's tests). The code in them is bound and solved all the same.
  const std::vector<TextRange> &unchecked_ranges() const { return unchecked_ranges_; }
  const UnsetNodes &unset_nodes() const { return unset_nodes_; }
  const std::vector<UnusedImport> &unused_imports() const { return unused_imports_; }
  // Every module an import statement of the file loads (absolute names, first-seen order, no
  // repeats): running the statement sets it as an attribute of its parent package.
  const std::vector<ModuleName> &imported_modules() const { return imported_modules_; }
  const std::vector<UnusedVariable> &unused_variables() const { return unused_variables_; }
  const std::vector<std::pair<IdentRef, TextRange>> &self_attribute_assignments() const {
    return self_attribute_assignments_;
  }
  struct FunctionYields {
    TextRange range;
    std::vector<Idx<KeyYield>> yields;
    std::vector<Idx<KeyYieldFrom>> yield_froms;
  };
  const std::vector<FunctionYields> &function_yields() const { return function_yields_; }
  const std::vector<std::pair<TextRange, Idx<KeyClass>>> &class_body_ranges() const {
    return class_body_ranges_;
  }
  const std::vector<std::pair<TextRange, Idx<KeyClass>>> &call_base_ranges() const {
    return call_base_ranges_;
  }
  const ScopeTreeNode *scope_tree() const { return scope_tree_.get(); }
  const SmallSet<NameId> &deleted_names() const { return deleted_names_; }
  const SmallSet<NameId> &nested_global_names() const { return nested_global_names_; }
  const SmallMap<Idx<Key>, TextRange> &unreachable_definitions() const {
    return unreachable_definitions_;
  }
  const SmallSet<NameId> &environment_names() const { return environment_names_; }
  // Whether the read whose own key is `read` (a read of a module-level name from inside a
  // function) has its literal types promoted.
  bool is_promoted_read(Idx<Key> read) const {
    const size_t word = read.position() / 64;
    return word < promoted_reads_.size() && ((promoted_reads_[word] >> (read.position() % 64)) & 1);
  }
  const SmallMap<Idx<Key>, KeyClassField> &class_field_keys() const { return class_field_keys_; }
  Idx<Key> functools_wrapper_mutation_idx() const { return functools_wrapper_mutation_idx_; }
  // The tensor-shape declarations and shape strings of the module.
  const ShapeDeclarations &shape_declarations() const { return shape_declarations_; }
  // The bound `# shaped:` comments, by the range of the type component each targets.
  const SmallMap<TextRange, BoundShapeComment> &bound_shape_comments() const {
    return bound_shape_comments_;
  }
  // The module's pytest aliases and fixtures, when it imports pytest or its fixture decorator.
  const std::optional<PytestBindingInfo> &pytest_binding_info() const { return pytest_; }
  // What the module's type comments annotated (type_comments.h): the ranges of assignment
  // targets and of the names they declare, and the names of functions whose return they give.
  const SmallSet<TextRange> &type_comment_annotated() const { return type_comment_annotated_; }

  // Bytes held by the bindings (tables, names, payloads, side tables); the syntax tree is
  // not counted.
  size_t memory_bytes() const;
  // The same by part (the table's parts, then "side tables").
  std::vector<std::pair<std::string, size_t>> memory_breakdown() const;
  // Bytes of the syntax tree the bindings keep (its arena).
  size_t syntax_tree_bytes() const { return ast_->arena.reserved_bytes(); }

private:
  std::span<const LambdaParamId> owned_lambda_params_in_map(Idx<Key> idx) const;
  std::optional<LambdaParamId> lambda_parameter_origin_in_map(Idx<Key> idx) const;
  void fill_lambda_origins() const;
  friend class BindingsBuilder;
  explicit Bindings(Module module) : table_(std::move(module)), unset_nodes_(nullptr) {}

  BindingTable table_;
  std::unique_ptr<py::Parsed> ast_;
  SysInfo sys_info_;
  std::shared_ptr<const BindingsMetadata> metadata_;
  error::ModuleDiagnostics parse_errors_;
  error::ModuleDiagnostics binding_errors_;
  std::shared_ptr<const error::ModuleRanges> module_ranges_;
  std::vector<TextRange> annotation_metadata_ranges_;
  std::vector<TextRange> docstring_annotation_ranges_;
  std::vector<TextRange> unchecked_ranges_;
  UnsetNodes unset_nodes_;
  std::vector<UnusedImport> unused_imports_;
  std::vector<ModuleName> imported_modules_;
  std::vector<UnusedVariable> unused_variables_;
  std::vector<std::pair<IdentRef, TextRange>> self_attribute_assignments_;
  std::vector<FunctionYields> function_yields_;
  std::vector<std::pair<TextRange, Idx<KeyClass>>> class_body_ranges_;
  std::vector<std::pair<TextRange, Idx<KeyClass>>> call_base_ranges_;
  std::unique_ptr<ScopeTreeNode> scope_tree_;
  SmallSet<NameId> deleted_names_;
  SmallSet<NameId> nested_global_names_;
  SmallMap<Idx<Key>, TextRange> unreachable_definitions_;
  SmallSet<NameId> environment_names_;
  // A bit per key position up to the last promoted read: a test per name read, no search.
  std::vector<uint64_t> promoted_reads_;
  SmallMap<Idx<Key>, std::vector<LambdaParamId>> lambda_params_by_owner_;
  SmallMap<Idx<Key>, KeyClassField> class_field_keys_;
  SmallSet<Idx<KeyAnnotation>> subsequently_initialized_annotations_;
  mutable std::once_flag lambda_origin_once_;
  // Set once `lambda_origin_cache_` is filled; read before `call_once`, which costs a
  // thread-local setup and a `pthread_once` on every call.
  mutable std::atomic<bool> lambda_origin_ready_{false};
  mutable SmallMap<Idx<Key>, LambdaParamId> lambda_origin_cache_;
  // The positions of the keys in `lambda_origin_cache_` lie in [first, first + span); set
  // before `lambda_origin_ready_`.
  mutable uint32_t lambda_origin_first_ = 0;
  mutable uint32_t lambda_origin_span_ = 0;
  Idx<Key> functools_wrapper_mutation_idx_ = Idx<Key>::new_(1);
  std::optional<PytestBindingInfo> pytest_;
  ShapeDeclarations shape_declarations_;
  SmallMap<TextRange, BoundShapeComment> bound_shape_comments_;
  SmallSet<TextRange> type_comment_annotated_;
};

// "Internal error: key lacking binding, ..." for an empty slot.
[[noreturn]] void key_lacking_binding(const Bindings &b, std::string key_display,
                                      std::string key_debug);
[[noreturn]] void key_not_found(const Bindings &b, std::string hashed_key_debug);

// The failures of the lookups below, out of line: formatting their messages inline would give
// every lookup (a load and a test when it succeeds) the stack frame of the strings.
template <class K>
[[noreturn, gnu::cold, gnu::noinline]] void lacking_binding(const Bindings &b, Idx<K> idx) {
  const K &key = b.idx_to_key(idx);
  KeyContext ctx = b.key_context();
  key_lacking_binding(b, key.display(ctx), key.debug(ctx));
}
template <class K>
[[noreturn, gnu::cold, gnu::noinline]] void hashed_key_not_found(const Bindings &b,
                                                                 const Hashed<const K &> &key) {
  key_not_found(b, fmt::format("Hashed {{ hash: {}, key: {} }}", key.hash().get(),
                               key.key().debug(b.key_context())));
}

template <class K> const typename Keyed<K>::Value &Bindings::get(Idx<K> idx) const {
  if (const auto *v = table_.family<K>().slots.get(idx.position())) [[likely]]
    return *v;
  lacking_binding(*this, idx);
}

template <class K> Idx<K> Bindings::key_to_idx_hashed(const Hashed<const K &> &key) const {
  if (auto idx = table_.family<K>().index.key_to_idx_hashed(key)) [[likely]]
    return *idx;
  hashed_key_not_found(*this, key);
}

} // namespace torvane::binding
