/*
 * Orders, hashes, prints and walks function types and their metadata. Ordering, hashing and
 * walking a `Function` take the signature first, then the shared metadata record, and inside it
 * the kind before the flags. Equality, order and hash of `FuncFlags` are written out by hand over
 * the same fields, so a new flag has to join all three. The walks come in a reading and a
 * rewriting form, and what the reading walk finds, cached on the shared record, decides whether
 * the rewriting walk touches the metadata at all.
 */
#include "types/function.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/normalize.h"

namespace torvane {

// Both accessors are stored stripped, so a getter that already describes a property does not nest
// a second property record inside this one.
PropertyMetadata PropertyMetadata::from_components(PropertyRole role, const Type &getter,
                                                   const std::optional<Type> &setter,
                                                   bool has_deleter) {
  PropertyMetadata m;
  m.role = role;
  m.getter = without_property_metadata(getter);
  if (setter) m.setter = without_property_metadata(*setter);
  m.has_deleter = has_deleter;
  return m;
}

int compare(const PropertyMetadata &a, const PropertyMetadata &b) {
  TORVANE_CMP(a.role, b.role);
  TORVANE_CMP(a.getter, b.getter);
  TORVANE_CMP(a.setter, b.setter);
  return cmp3(a.has_deleter, b.has_deleter);
}
void hash_into(Hasher &h, const PropertyMetadata &p) {
  h.write_u64(static_cast<uint64_t>(p.role));
  h.write(p.getter);
  h.write(p.setter);
  h.write_u64(p.has_deleter);
}
void debug_fmt(std::string &out, const PropertyMetadata &p) {
  DebugStruct(out, "PropertyMetadata")
      .field("role", p.role)
      .field("getter", p.getter)
      .field("setter", p.setter)
      .field("has_deleter", p.has_deleter)
      .finish();
}

int compare(const DescriptorSetterMetadata &a, const DescriptorSetterMetadata &b) {
  TORVANE_CMP(a.read_type, b.read_type);
  return cmp3(a.override_type, b.override_type);
}
void hash_into(Hasher &h, const DescriptorSetterMetadata &d) {
  h.write(d.read_type);
  h.write(d.override_type);
}
void debug_fmt(std::string &out, const DescriptorSetterMetadata &d) {
  DebugStruct(out, "DescriptorSetterMetadata")
      .field("read_type", d.read_type)
      .field("override_type", d.override_type)
      .finish();
}

namespace {

// Absence sorts first: null against present gives -1, present against null gives 1, two nulls give
// 0. When both exist the values are compared, so separately allocated but equal parts tie.
template <class T> int cmp_box(const Box<T> &a, const Box<T> &b) {
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  return cmp3(*a, *b);
}
// The presence bit goes in before the value, so an empty box still adds to the input. Without it,
// a part missing from one field could hash like the same part missing from its neighbour.
template <class T> void hash_box(Hasher &h, const Box<T> &b) {
  h.write_u64(b ? 1 : 0);
  if (b) h.write(*b);
}

// Unequal transforms are ranked by the address of their identity. That order holds within one
// process but can change from run to run, so nothing that must be repeatable may depend on it.
int cmp_shape_transform(const Arc<ShapeTransform> &a, const Arc<ShapeTransform> &b) {
  if (shape_transform_equal(a, b)) return 0;
  if (!a || !b) return a ? 1 : -1;
  auto x = reinterpret_cast<uintptr_t>(shape_transform_identity(a));
  auto y = reinterpret_cast<uintptr_t>(shape_transform_identity(b));
  // No tie is handled, as equality returned 0 above. This relies on `shape_transform_equal`
  // accepting transforms with the same identity; otherwise `compare(a, b)` and `compare(b, a)`
  // would both give 1.
  return x < y ? -1 : 1;
}

} // namespace

bool operator==(const FuncFlags &a, const FuncFlags &b) {
  return a.descriptor_setter == b.descriptor_setter && a.is_overload == b.is_overload &&
         a.is_staticmethod == b.is_staticmethod && a.is_classmethod == b.is_classmethod &&
         a.shape_flag_constructor_sources == b.shape_flag_constructor_sources &&
         a.deprecation == b.deprecation && a.property_metadata == b.property_metadata &&
         a.wrapped == b.wrapped && a.is_cached_property == b.is_cached_property &&
         a.has_enum_member_decoration == b.has_enum_member_decoration &&
         a.is_override == b.is_override && a.has_final_decoration == b.has_final_decoration &&
         a.is_abstract_method == b.is_abstract_method &&
         a.has_no_type_check == b.has_no_type_check && a.module_style == b.module_style &&
         a.is_async == b.is_async && a.body_kind == b.body_kind &&
         a.is_return_inferred == b.is_return_inferred &&
         a.calls_super_method == b.calls_super_method &&
         a.dataclass_transform_metadata == b.dataclass_transform_metadata &&
         shape_transform_equal(a.shape_transform, b.shape_transform) &&
         a.is_assert_shape == b.is_assert_shape &&
         a.is_in_protocol_class == b.is_in_protocol_class &&
         a.is_in_type_checking_block == b.is_in_type_checking_block &&
         a.has_gradual_variadic_params == b.has_gradual_variadic_params;
}

// The first difference wins, in declaration order: with equal descriptor setters, `is_overload`
// decides whatever the later flags say. Moving a line changes how function types sort, but not
// which of them tie.
int compare(const FuncFlags &a, const FuncFlags &b) {
  if (int c = cmp_box(a.descriptor_setter, b.descriptor_setter)) return c;
  TORVANE_CMP(a.is_overload, b.is_overload);
  TORVANE_CMP(a.is_staticmethod, b.is_staticmethod);
  TORVANE_CMP(a.is_classmethod, b.is_classmethod);
  if (int c = cmp_box(a.shape_flag_constructor_sources, b.shape_flag_constructor_sources)) {
    return c;
  }
  if (int c = cmp_box(a.deprecation, b.deprecation)) return c;
  if (int c = cmp_box(a.property_metadata, b.property_metadata)) return c;
  if (int c = cmp_box(a.wrapped, b.wrapped)) return c;
  TORVANE_CMP(a.is_cached_property, b.is_cached_property);
  TORVANE_CMP(a.has_enum_member_decoration, b.has_enum_member_decoration);
  TORVANE_CMP(a.is_override, b.is_override);
  TORVANE_CMP(a.has_final_decoration, b.has_final_decoration);
  TORVANE_CMP(a.is_abstract_method, b.is_abstract_method);
  TORVANE_CMP(a.has_no_type_check, b.has_no_type_check);
  TORVANE_CMP(a.module_style, b.module_style);
  TORVANE_CMP(a.is_async, b.is_async);
  TORVANE_CMP(a.body_kind, b.body_kind);
  TORVANE_CMP(a.is_return_inferred, b.is_return_inferred);
  TORVANE_CMP(a.calls_super_method, b.calls_super_method);
  if (int c = cmp_box(a.dataclass_transform_metadata, b.dataclass_transform_metadata)) return c;
  if (int c = cmp_shape_transform(a.shape_transform, b.shape_transform)) return c;
  TORVANE_CMP(a.is_assert_shape, b.is_assert_shape);
  TORVANE_CMP(a.is_in_protocol_class, b.is_in_protocol_class);
  TORVANE_CMP(a.is_in_type_checking_block, b.is_in_type_checking_block);
  return cmp3(a.has_gradual_variadic_params, b.has_gradual_variadic_params);
}

void hash_into(Hasher &h, const FuncFlags &f) {
  hash_box(h, f.descriptor_setter);
  h.write_u64(f.is_overload);
  h.write_u64(f.is_staticmethod);
  h.write_u64(f.is_classmethod);
  hash_box(h, f.shape_flag_constructor_sources);
  hash_box(h, f.deprecation);
  hash_box(h, f.property_metadata);
  hash_box(h, f.wrapped);
  h.write_u64(f.is_cached_property);
  h.write_u64(f.has_enum_member_decoration);
  h.write_u64(f.is_override);
  h.write_u64(f.has_final_decoration);
  h.write_u64(f.is_abstract_method);
  h.write_u64(f.has_no_type_check);
  h.write_u64(static_cast<uint64_t>(f.module_style));
  h.write_u64(f.is_async);
  h.write_u64(static_cast<uint64_t>(f.body_kind));
  h.write_u64(f.is_return_inferred);
  h.write_u64(f.calls_super_method);
  hash_box(h, f.dataclass_transform_metadata);
  h.write_u64(f.shape_transform ? 1 : 0);
  // The identity address is hashed, not the contents, so equal transforms must share an identity
  // to hash alike. It also means this hash can differ between runs.
  if (f.shape_transform)
    h.write_u64(reinterpret_cast<uintptr_t>(shape_transform_identity(f.shape_transform)));
  h.write_u64(f.is_assert_shape);
  h.write_u64(f.is_in_protocol_class);
  h.write_u64(f.is_in_type_checking_block);
  h.write_u64(f.has_gradual_variadic_params);
}

// A shape transform prints only as present or missing, so flags that compare unequal can still
// give the same text.
void debug_fmt(std::string &out, const FuncFlags &f) {
  std::optional<std::vector<size_t>> sources;
  if (f.shape_flag_constructor_sources) sources = *f.shape_flag_constructor_sources;
  DebugStruct(out, "FuncFlags")
      .field("descriptor_setter", f.descriptor_setter)
      .field("is_overload", f.is_overload)
      .field("is_staticmethod", f.is_staticmethod)
      .field("is_classmethod", f.is_classmethod)
      .field("shape_flag_constructor_sources", sources)
      .field("deprecation", f.deprecation)
      .field("property_metadata", f.property_metadata)
      .field("wrapped", f.wrapped)
      .field("is_cached_property", f.is_cached_property)
      .field("has_enum_member_decoration", f.has_enum_member_decoration)
      .field("is_override", f.is_override)
      .field("has_final_decoration", f.has_final_decoration)
      .field("is_abstract_method", f.is_abstract_method)
      .field("has_no_type_check", f.has_no_type_check)
      .field("module_style", f.module_style)
      .field("is_async", f.is_async)
      .field("body_kind", f.body_kind)
      .field("is_return_inferred", f.is_return_inferred)
      .field("calls_super_method", f.calls_super_method)
      .field("dataclass_transform_metadata", f.dataclass_transform_metadata)
      .field("shape_transform",
             f.shape_transform ? std::string("Some(ShapeTransform)") : std::string("None"))
      .field("is_assert_shape", f.is_assert_shape)
      .field("is_in_protocol_class", f.is_in_protocol_class)
      .field("is_in_type_checking_block", f.is_in_type_checking_block)
      .field("has_gradual_variadic_params", f.has_gradual_variadic_params)
      .finish();
}

// Deprecation and the shape transform are not visited. `SharedFuncMetadata::find_type` relies on
// this walk, so a type held in the flags but left out here could be missed by rewrites as well.
void FuncFlags::recurse(FunctionRef<void(const Type &)> f) const {
  if (descriptor_setter) {
    f(descriptor_setter->read_type);
    f(descriptor_setter->override_type);
  }
  if (property_metadata) {
    f(property_metadata->getter);
    if (property_metadata->setter) f(*property_metadata->setter);
  }
  if (wrapped) f(*wrapped);
  if (dataclass_transform_metadata) dataclass_transform_metadata->recurse(f);
}

// Has to visit the same places as `recurse`. A type reached only here would stay unchanged
// whenever `recurse` found nothing, because the shared record then skips the rewrite.
void FuncFlags::recurse_mut(FunctionRef<void(Type &)> f) {
  if (descriptor_setter) {
    f(descriptor_setter->read_type);
    f(descriptor_setter->override_type);
  }
  if (property_metadata) {
    f(property_metadata->getter);
    if (property_metadata->setter) f(*property_metadata->setter);
  }
  if (wrapped) f(*wrapped);
  if (dataclass_transform_metadata) dataclass_transform_metadata->recurse_mut(f);
}

// The symbol takes its module from the class, and the flags keep their defaults, such as body kind
// `Other` and executable module style.
FuncMetadata FuncMetadata::method(const Class &cls, Name name) {
  auto sym = Arc<FuncSymbol>::make(cls.module(), cls, std::move(name));
  return FuncMetadata(FunctionKind::synthesized(std::move(sym)), FuncFlags{});
}

int compare(const FuncMetadata &a, const FuncMetadata &b) {
  TORVANE_CMP(a.kind, b.kind);
  return cmp3(a.flags, b.flags);
}
void hash_into(Hasher &h, const FuncMetadata &m) {
  h.write(m.kind);
  h.write(m.flags);
}
void debug_fmt(std::string &out, const FuncMetadata &m) {
  DebugStruct(out, "FuncMetadata").field("kind", m.kind).field("flags", m.flags).finish();
}

// Views of one function often share a record, which ties at once. Separate records are compared by
// value, so sharing changes the cost and not the result.
int compare(const SharedFuncMetadata &a, const SharedFuncMetadata &b) {
  if (same(a.rec_, b.rec_)) return 0;
  return compare(a.rec_->md, b.rec_->md);
}

// The callback cannot stop the walk, so it runs to the end once per cached answer. Finding nothing
// is stored as `kNone` (1), because 0 has to keep meaning unknown.
bool SharedFuncMetadata::find_type() const {
  bool found = false;
  // Walks the plain metadata inside the record. Going through `SharedFuncMetadata::recurse` would
  // ask `holds_type`, which calls back here while the answer is unknown, without end.
  rec_->md.recurse([&](const Type &) { found = true; });
  rec_->cache_summary(found ? kSome : kNone);
  return found;
}

// `holds_type` is asked before `mut()`, since `mut()` alone would already split off a shared
// record, and the views would lose the quick same-record answer in equality and `compare`.
void SharedFuncMetadata::recurse_mut(FunctionRef<void(Type &)> f) {
  // Metadata without a type keeps being shared by the function's views.
  if (holds_type()) mut().recurse_mut(f);
}

// A temporary moves its signature and record pointer into the new type; the const overload copies
// the signature and shares the record, so the flags are not duplicated.
Type Function::to_type() && { return Type::make<TypeKind::Function>(std::move(*this)); }
Type Function::to_type() const & { return Type::make<TypeKind::Function>(*this); }

int compare(const Function &a, const Function &b) {
  TORVANE_CMP(a.signature, b.signature);
  return cmp3(a.metadata, b.metadata);
}
void hash_into(Hasher &h, const Function &f) {
  h.write(f.signature);
  h.write(f.metadata);
}
void debug_fmt(std::string &out, const Function &f) {
  DebugStruct(out, "Function")
      .field("signature", f.signature)
      .field("metadata", f.metadata)
      .finish();
}

// With no default case, compilers that warn about switches can report a missing enumerator. The
// line after the switch is reached only by a value outside the enum.
std::string_view debug_name(PropertyRole r) {
  switch (r) {
  case PropertyRole::Getter:
    return "Getter";
  case PropertyRole::Setter:
    return "Setter";
  case PropertyRole::SetterDecorator:
    return "SetterDecorator";
  case PropertyRole::DeleterDecorator:
    return "DeleterDecorator";
  }
  TORVANE_UNREACHABLE("bad property role");
}

std::string_view debug_name(BodyKind k) {
  switch (k) {
  case BodyKind::RaiseNotImplementedError:
    return "RaiseNotImplementedError";
  case BodyKind::ReturnNotImplemented:
    return "ReturnNotImplemented";
  case BodyKind::Ellipsis:
    return "Ellipsis";
  case BodyKind::Trivial:
    return "Trivial";
  case BodyKind::Other:
    return "Other";
  }
  TORVANE_UNREACHABLE("bad body kind");
}

std::string_view debug_name(ModuleStyle s) {
  switch (s) {
  case ModuleStyle::Executable:
    return "Executable";
  case ModuleStyle::Interface:
    return "Interface";
  }
  TORVANE_UNREACHABLE("bad module style");
}

} // namespace torvane
