/*
 * Attaches Django facts to a class type and supplies the walks, comparisons, hash and debug text
 * that the type model asks of them. The operations branch on the kind: Manager and SpecializedBase
 * go on into the one class type they hold, which is how a chain of nested facts is followed, while
 * Field handles its read, write and override types itself. Equality, ordering and hashing use the
 * same parts, so a part added to one of them must be added to the others, or equal facts could
 * hash differently.
 */
#include "lib/alt/library/django/django_metadata.h"

#include "types/identity.h"
#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "util/check.h"

namespace torvane {

namespace {

// The cast is unchecked. Callers must already know that `o` belongs to Django, as
// `django_metadata` finds out by comparing the library tag.
const DjangoClassMetadata &as_django(const ClassTypeLibraryFacts &o) {
  return static_cast<const DjangoClassMetadata &>(o);
}

} // namespace

ClassType with_django_metadata(ClassType c, DjangoClassMetadata m) {
  return std::move(c).with_library_facts(
      Arc<ClassTypeLibraryFacts>::adopt(new DjangoClassMetadata(std::move(m))));
}

void DjangoClassMetadata::recurse(FunctionRef<void(const Type &)> f) const {
  switch (kind_) {
  case Kind::Manager:
  case Kind::SpecializedBase:
    // `class_type_` is filled for these two kinds only, so it must not be dereferenced under
    // Field. `f` receives the parts of the class type, not the class type itself: for a
    // `QuerySet[str]` carrying field facts it sees str, then the read, write and override types.
    class_type_->recurse(f);
    return;
  case Kind::Field:
    f(get_);
    f(set_);
    f(override_);
    return;
  }
}

void DjangoClassMetadata::recurse_mut(FunctionRef<void(Type &)> f) {
  switch (kind_) {
  case Kind::Manager:
  case Kind::SpecializedBase:
    class_type_->recurse_mut(f);
    return;
  case Kind::Field:
    // The order is the same as in the const walk: read, write, override.
    f(get_);
    f(set_);
    f(override_);
    return;
  }
}

void DjangoClassMetadata::make_parts_immortal() const {
  if (kind_ == Kind::Field) {
    recurse([](const Type &t) { t.make_immortal(); });
  } else {
    class_type_->make_immortal();
  }
}

bool DjangoClassMetadata::equals(const ClassTypeLibraryFacts &other) const {
  const DjangoClassMetadata &b = as_django(other);
  // Facts of different kinds differ even over the same class type. The test also guarantees that
  // both sides have `class_type_` filled, or neither, before it is dereferenced.
  if (kind_ != b.kind_) return false;
  switch (kind_) {
  case Kind::Manager:
  case Kind::SpecializedBase:
    return *class_type_ == *b.class_type_;
  case Kind::Field:
    return get_ == b.get_ && set_ == b.set_ && override_ == b.override_;
  }
  TORVANE_UNREACHABLE("bad django metadata");
}

int DjangoClassMetadata::compare_to(const ClassTypeLibraryFacts &other) const {
  const DjangoClassMetadata &b = as_django(other);
  // The kind decides first, so the parts below are compared only between facts of one kind.
  TORVANE_CMP(kind_, b.kind_);
  switch (kind_) {
  case Kind::Manager:
  case Kind::SpecializedBase:
    return cmp3(*class_type_, *b.class_type_);
  case Kind::Field:
    TORVANE_CMP(get_, b.get_);
    TORVANE_CMP(set_, b.set_);
    return cmp3(override_, b.override_);
  }
  TORVANE_UNREACHABLE("bad django metadata");
}

bool DjangoClassMetadata::type_eq_to(const ClassTypeLibraryFacts &other, TypeEqCtx &ctx) const {
  return type_eq_shared(*this, as_django(other), ctx,
                        [&](const DjangoClassMetadata &a, const DjangoClassMetadata &b) {
                          // The kinds must match before `class_type()` is called, because it
                          // dereferences an optional that is empty for Field.
                          if (a.kind() != b.kind()) return false;
                          switch (a.kind()) {
                          case Kind::Manager:
                          case Kind::SpecializedBase:
                            return type_eq(a.class_type(), b.class_type(), ctx);
                          case Kind::Field:
                            return type_eq(a.get_type(), b.get_type(), ctx) &&
                                   type_eq(a.set_type(), b.set_type(), ctx) &&
                                   type_eq(a.override_type(), b.override_type(), ctx);
                          }
                          TORVANE_UNREACHABLE("bad Django metadata");
                        });
}

void DjangoClassMetadata::hash_into(Hasher &h) const {
  // Hashing the kind first makes a manager of a class type and a base of the same class type feed
  // different input to the hash.
  h.write_u64(static_cast<uint64_t>(kind_));
  switch (kind_) {
  case Kind::Manager:
  case Kind::SpecializedBase:
    h.write(*class_type_);
    return;
  case Kind::Field:
    h.write(get_);
    h.write(set_);
    h.write(override_);
    return;
  }
}

void DjangoClassMetadata::debug_fmt(std::string &out) const {
  switch (kind_) {
  case Kind::Manager:
    DebugStruct(out, "Manager").field("queryset", *class_type_).finish();
    return;
  case Kind::SpecializedBase:
    DebugStruct(out, "SpecializedBase").field("base", *class_type_).finish();
    return;
  case Kind::Field:
    DebugStruct(out, "Field")
        .field("get_type", get_)
        .field("set_type", set_)
        .field("override_type", override_)
        .finish();
    return;
  }
}

} // namespace torvane
