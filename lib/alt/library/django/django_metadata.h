// `DjangoClassMetadata`: the Django facts a class type may carry, as the library facts of a
// class type (types/class.h). A manager's class type names the queryset it returns, a
// specialized queryset base names its base, a model field object holds its read, write and
// override types. A class type inside `Manager` or `SpecializedBase` may itself carry facts,
// so the facts of one class type are a chain that ends in a class type without them or in a
// `Field`.

#pragma once

#include "types/class.h"
#include "types/type.h"

#include <optional>
#include <string>

namespace torvane {

class DjangoClassMetadata final : public ClassTypeLibraryFacts {
public:
  enum class Kind : uint8_t { Manager, SpecializedBase, Field };

  static DjangoClassMetadata manager(ClassType queryset) {
    return DjangoClassMetadata(Kind::Manager, std::move(queryset), {}, {}, {});
  }
  static DjangoClassMetadata specialized_base(ClassType base) {
    return DjangoClassMetadata(Kind::SpecializedBase, std::move(base), {}, {}, {});
  }
  static DjangoClassMetadata field(Type get, Type set, Type override_ty) {
    return DjangoClassMetadata(Kind::Field, std::nullopt, std::move(get), std::move(set),
                               std::move(override_ty));
  }
  DjangoClassMetadata(const DjangoClassMetadata &) = default;
  DjangoClassMetadata(DjangoClassMetadata &&) = default;

  Kind kind() const { return kind_; }
  // Manager: the query-set class type; SpecializedBase: the base.
  const ClassType &class_type() const { return *class_type_; }
  const Type &get_type() const { return get_; }
  const Type &set_type() const { return set_; }
  const Type &override_type() const { return override_; }

  void recurse(FunctionRef<void(const Type &)> f) const override;
  void recurse_mut(FunctionRef<void(Type &)> f) override;
  ClassTypeLibraryFacts *clone() const override { return new DjangoClassMetadata(*this); }
  void make_parts_immortal() const override;
  bool equals(const ClassTypeLibraryFacts &o) const override;
  int compare_to(const ClassTypeLibraryFacts &o) const override;
  // The `type_eq` of Django facts: structural, with `type_eq` wherever a type can occur.
  bool type_eq_to(const ClassTypeLibraryFacts &o, TypeEqCtx &ctx) const override;
  void hash_into(Hasher &h) const override;
  void debug_fmt(std::string &out) const override;

  friend bool operator==(const DjangoClassMetadata &a, const DjangoClassMetadata &b) {
    return a.equals(b);
  }

  // The library's name in `ClassTypeLibraryFacts::library`: one object (an inline variable), so
  // its address tells Django's facts from another library's.
  static constexpr char kLibrary[] = "django";

private:
  DjangoClassMetadata(Kind k, std::optional<ClassType> ct, Type g, Type s, Type o)
      : ClassTypeLibraryFacts(kLibrary), kind_(k), class_type_(std::move(ct)), get_(std::move(g)),
        set_(std::move(s)), override_(std::move(o)) {}
  Kind kind_;
  std::optional<ClassType> class_type_; // Manager, SpecializedBase
  Type get_, set_, override_;
};

// The Django facts `c` carries; null when it carries none (or another library's).
inline const DjangoClassMetadata *django_metadata(const ClassType &c) {
  const ClassTypeLibraryFacts *f = c.library_facts().get();
  return f != nullptr && f->library() == DjangoClassMetadata::kLibrary
             ? static_cast<const DjangoClassMetadata *>(f)
             : nullptr;
}

// `c` with the Django facts `m` in place of any earlier facts, which are released.
ClassType with_django_metadata(ClassType c, DjangoClassMetadata m);

} // namespace torvane
