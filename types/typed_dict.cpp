/*
 * Gives typed dicts and their fields equality, ordering, hashing, debug text and a walk over the
 * types they hold. Each operation on a typed dict branches on `kind_` first, because that tag
 * tells whether `inner_` or `anon_` holds the data. Equality, `compare` and `hash_into` read the
 * same parts, so equal values hash alike; a part added to one belongs in the others too.
 */
#include "types/typed_dict.h"

#include "types/heap.h"
#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/simplify.h"

namespace torvane {

int compare(const TypedDictField &a, const TypedDictField &b) {
  TORVANE_CMP(a.ty, b.ty);
  TORVANE_CMP(a.required, b.required);
  return cmp3(a.read_only_reason, b.read_only_reason);
}
void hash_into(Hasher &h, const TypedDictField &f) {
  h.write(f.ty);
  h.write_u64(f.required);
  h.write(f.read_only_reason);
}
void debug_fmt(std::string &out, const TypedDictField &f) {
  DebugStruct(out, "TypedDictField")
      .field("ty", f.ty)
      .field("required", f.required)
      .field("read_only_reason", f.read_only_reason)
      .finish();
}

// Copies each field's type, duplicates included, and leaves merging to `unions`; names, `required`
// and read-only reasons play no part.
Type AnonymousTypedDictInner::compute_value_type(const TypeHeap &heap) const {
  std::vector<Type> tys;
  tys.reserve(fields.size());
  for (const auto &[n, f] : fields) tys.push_back(f.ty);
  return unions(std::move(tys), heap);
}

const Name &anonymous_typed_dict_name() {
  // Built on the first call and never deleted, so the returned reference stays valid even while
  // other statics are destroyed at exit.
  static const Name *name = new Name("<anonymous>");
  return *name;
}

const Name &TypedDict::name() const {
  return kind_ == Kind::TypedDict ? inner_->cls.name() : anonymous_typed_dict_name();
}

void TypedDict::recurse(FunctionRef<void(const Type &)> f) const {
  switch (kind_) {
  case Kind::TypedDict:
    // Only the type arguments are visited, not the class or its declared fields.
    inner_->args.recurse(f);
    return;
  case Kind::Anonymous:
    for (const auto &[n, field] : anon_->fields) f(field.ty);
    return;
  }
}

void TypedDict::recurse_mut(FunctionRef<void(Type &)> f) {
  switch (kind_) {
  case Kind::TypedDict:
    inner_->args.recurse_mut(f);
    return;
  case Kind::Anonymous:
    // The callback may replace a field's type in place; names and flags stay as they are.
    for (auto &[n, field] : anon_->fields) f(field.ty);
    return;
  }
}

bool operator==(const TypedDict &a, const TypedDict &b) {
  // Must come first: past this point both sides hold the same variant, so reading `b` through
  // `a`'s kind is valid.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case TypedDict::Kind::TypedDict:
    return a.inner_->cls == b.inner_->cls && a.inner_->args == b.inner_->args;
  case TypedDict::Kind::Anonymous:
    return a.anon_->fields == b.anon_->fields;
  }
  TORVANE_UNREACHABLE("bad typed dict kind");
}

int compare(const TypedDict &a, const TypedDict &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  switch (a.kind_) {
  case TypedDict::Kind::TypedDict:
    TORVANE_CMP(a.inner_->cls, b.inner_->cls);
    return cmp3(a.inner_->args, b.inner_->args);
  case TypedDict::Kind::Anonymous: {
    const auto &x = a.anon_->fields;
    const auto &y = b.anon_->fields;
    // Fields compare pairwise in stored order, so the same fields in another order are a different
    // type. With 2 and 3 fields and the first two pairs equal, the loop ends at n = 2 and the
    // sizes decide.
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
      TORVANE_CMP(x[i].first, y[i].first);
      TORVANE_CMP(x[i].second, y[i].second);
    }
    return cmp3(x.size(), y.size());
  }
  }
  TORVANE_UNREACHABLE("bad typed dict kind");
}

void hash_into(Hasher &h, const TypedDict &t) {
  h.write_u64(static_cast<uint64_t>(t.kind_));
  switch (t.kind_) {
  case TypedDict::Kind::TypedDict:
    h.write(t.inner_->cls);
    h.write(t.inner_->args);
    return;
  case TypedDict::Kind::Anonymous:
    h.write_u64(t.anon_->fields.size());
    for (const auto &[n, f] : t.anon_->fields) {
      h.write(n);
      h.write(f);
    }
    return;
  }
}

void debug_fmt(std::string &out, const TypedDict &t) {
  switch (t.kind_) {
  case TypedDict::Kind::TypedDict:
    out += "TypedDict(TypedDictInner { class: ";
    debug_value(out, t.inner_->cls);
    out += ", args: ";
    debug_value(out, t.inner_->args);
    out += " })";
    return;
  case TypedDict::Kind::Anonymous:
    out += "Anonymous(AnonymousTypedDictInner { fields: ";
    debug_value(out, t.anon_->fields);
    out += " })";
    return;
  }
}

} // namespace torvane
