// Function types: `Function` (a signature with its metadata), `FuncMetadata` (the function's
// kind and flags), `SharedFuncMetadata` (the record a function and its views share),
// `FuncFlags` (25 decorator and body facts), and the values the flags hold: `PropertyMetadata`,
// `DescriptorSetterMetadata`, `BodyKind`. Rarely present and larger flag parts sit behind owning
// pointers, so the flags of an ordinary function stay small.

#pragma once

#include "types/box.h"
#include "types/callable.h"
#include "types/deprecation.h"
#include "types/deps/adapters.h"
#include "types/function_kind.h"
#include "types/function_ref.h"
#include "types/keywords.h"
#include "types/shapes/shape_dsl.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane {

enum class PropertyRole : uint8_t { Getter, Setter, SetterDecorator, DeleterDecorator };
enum class BodyKind : uint8_t {
  RaiseNotImplementedError,
  ReturnNotImplemented,
  Ellipsis,
  Trivial,
  Other
};

struct PropertyMetadata {
  PropertyRole role = PropertyRole::Getter;
  Type getter;
  std::optional<Type> setter;
  bool has_deleter = false;

  // The getter and setter with their own property metadata removed.
  static PropertyMetadata from_components(PropertyRole role, const Type &getter,
                                          const std::optional<Type> &setter, bool has_deleter);

  friend bool operator==(const PropertyMetadata &, const PropertyMetadata &) = default;
  friend int compare(const PropertyMetadata &a, const PropertyMetadata &b);
  friend void hash_into(Hasher &h, const PropertyMetadata &p);
  friend void debug_fmt(std::string &out, const PropertyMetadata &p);
};

struct DescriptorSetterMetadata {
  Type read_type;
  Type override_type;

  friend bool operator==(const DescriptorSetterMetadata &,
                         const DescriptorSetterMetadata &) = default;
  friend int compare(const DescriptorSetterMetadata &a, const DescriptorSetterMetadata &b);
  friend void hash_into(Hasher &h, const DescriptorSetterMetadata &d);
  friend void debug_fmt(std::string &out, const DescriptorSetterMetadata &d);
};

struct FuncFlags {
  Box<DescriptorSetterMetadata> descriptor_setter;
  bool is_overload = false;
  bool is_staticmethod = false;
  bool is_classmethod = false;
  Box<std::vector<size_t>> shape_flag_constructor_sources;
  Box<Deprecation> deprecation;
  Box<PropertyMetadata> property_metadata;
  Box<Type> wrapped;
  bool is_cached_property = false;
  bool has_enum_member_decoration = false;
  bool is_override = false;
  bool has_final_decoration = false;
  bool is_abstract_method = false;
  bool has_no_type_check = false;
  ModuleStyle module_style = ModuleStyle::Executable;
  bool is_async = false;
  BodyKind body_kind = BodyKind::Other;
  bool is_return_inferred = false;
  bool calls_super_method = false;
  Box<DataclassTransformMetadata> dataclass_transform_metadata;
  Arc<ShapeTransform> shape_transform;
  bool is_assert_shape = false;
  bool is_in_protocol_class = false;
  bool is_in_type_checking_block = false;
  bool has_gradual_variadic_params = false;

  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const FuncFlags &a, const FuncFlags &b);
  friend int compare(const FuncFlags &a, const FuncFlags &b);
  friend void hash_into(Hasher &h, const FuncFlags &f);
  friend void debug_fmt(std::string &out, const FuncFlags &f);
};

struct FuncMetadata {
  FunctionKind kind;
  FuncFlags flags;

  explicit FuncMetadata(FunctionKind k, FuncFlags f = {})
      : kind(std::move(k)), flags(std::move(f)) {}
  // The metadata of a method the checker synthesizes for a class.
  static FuncMetadata method(const Class &cls, Name name);

  void recurse(FunctionRef<void(const Type &)> f) const {
    kind.recurse(f);
    flags.recurse(f);
  }
  void recurse_mut(FunctionRef<void(Type &)> f) {
    kind.recurse_mut(f);
    flags.recurse_mut(f);
  }

  friend bool operator==(const FuncMetadata &a, const FuncMetadata &b) {
    return a.kind == b.kind && a.flags == b.flags;
  }
  friend int compare(const FuncMetadata &a, const FuncMetadata &b);
  friend void hash_into(Hasher &h, const FuncMetadata &m);
  friend void debug_fmt(std::string &out, const FuncMetadata &m);
};

// A function's metadata held in one shared, immutable record. Every view of a method (bound,
// instantiated for a receiver, with `Self` replaced) keeps its definition's kind and flags, so
// copying the signature then raises one count instead of copying both. Reads go through `->`,
// `*` or the conversion to `const FuncMetadata &`; `mut()` is the copy-on-write step.
class SharedFuncMetadata {
public:
  explicit SharedFuncMetadata(FuncMetadata md) : rec_(Arc<Record>::make(std::move(md))) {}
  SharedFuncMetadata &operator=(FuncMetadata md) {
    rec_ = Arc<Record>::make(std::move(md));
    return *this;
  }

  const FuncMetadata &operator*() const { return rec_->md; }
  const FuncMetadata *operator->() const { return &rec_->md; }
  const FuncMetadata *get() const { return &rec_->md; }
  operator const FuncMetadata &() const { return rec_->md; } // NOLINT: read as plain metadata
  FuncMetadata &mut() { return rec_.make_mut().md; }

  void recurse(FunctionRef<void(const Type &)> f) const {
    if (holds_type()) rec_->md.recurse(f);
  }
  // Copies the record only when it holds a type the rewrite could change.
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const SharedFuncMetadata &a, const SharedFuncMetadata &b) {
    return same(a.rec_, b.rec_) || a.rec_->md == b.rec_->md;
  }
  friend int compare(const SharedFuncMetadata &a, const SharedFuncMetadata &b);
  friend void hash_into(Hasher &h, const SharedFuncMetadata &m) { hash_into(h, m.rec_->md); }
  friend void debug_fmt(std::string &out, const SharedFuncMetadata &m) {
    debug_fmt(out, m.rec_->md);
  }

private:
  struct Record final : RefCounted {
    FuncMetadata md;
    explicit Record(FuncMetadata m) : md(std::move(m)) {}
    Record(const Record &) = default;
  };

  // Whether the metadata holds a type the walks reach. Most functions' metadata holds none (a
  // plain definition: no property, wrapped function or callback class), and every walk of a
  // function type passes through here, so the answer is worked out once per record and kept in
  // the summary bits of its header, which nothing else uses on this record: `kNone` or
  // `kSome`, 0 while unknown. `mut` clears them with the record's copy on write.
  static constexpr uint32_t kNone = 1;
  static constexpr uint32_t kSome = 2;
  bool holds_type() const {
    if (uint32_t known = rec_->cached_summary()) return known == kSome;
    return find_type();
  }
  bool find_type() const;

  Arc<Record> rec_;
};

class Function {
public:
  Function(Callable sig, FuncMetadata md) : signature(std::move(sig)), metadata(std::move(md)) {}
  // Another view of a function: shares its metadata record.
  Function(Callable sig, SharedFuncMetadata md)
      : signature(std::move(sig)), metadata(std::move(md)) {}

  Callable signature;
  SharedFuncMetadata metadata;

  Type to_type() &&;
  Type to_type() const &;

  void recurse(FunctionRef<void(const Type &)> f) const {
    signature.recurse(f);
    metadata.recurse(f);
  }
  void recurse_mut(FunctionRef<void(Type &)> f) {
    signature.recurse_mut(f);
    metadata.recurse_mut(f);
  }

  friend bool operator==(const Function &a, const Function &b) {
    return a.signature == b.signature && a.metadata == b.metadata;
  }
  friend int compare(const Function &a, const Function &b);
  friend void hash_into(Hasher &h, const Function &f);
  friend void debug_fmt(std::string &out, const Function &f);
};

std::string_view debug_name(PropertyRole r);
std::string_view debug_name(BodyKind k);
std::string_view debug_name(ModuleStyle s);

} // namespace torvane
