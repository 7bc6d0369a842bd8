#include "lib/alt/types/synthesized.h"

#include "types/display.h"
#include "types/type_ops.h"

namespace torvane {

namespace {

ClassField synthesized_field_of(Type ty, bool classvar) {
  if (is_property_getter(ty) || is_property_setter_with_getter(ty).has_value())
    return ClassField(ClassFieldInner::property(std::move(ty), false), FieldInheritance::Maybe);
  if (is_function_like(ty))
    return ClassField(ClassFieldInner::method(std::move(ty), false, false, classvar),
                      FieldInheritance::Maybe);
  return ClassField(ClassFieldInner::class_attribute(
                        std::move(ty), std::nullopt, ClassFieldInitialization::class_body(),
                        std::nullopt, std::nullopt, classvar, false, false),
                    FieldInheritance::Maybe);
}

} // namespace

ClassSynthesizedField ClassSynthesizedField::new_(Type ty) {
  return ClassSynthesizedField(std::make_shared<const ClassField>(synthesized_field_of(ty, false)));
}

ClassSynthesizedField ClassSynthesizedField::new_classvar(Type ty) {
  return ClassSynthesizedField(std::make_shared<const ClassField>(synthesized_field_of(ty, true)));
}

void ClassSynthesizedField::recurse_mut(FunctionRef<void(Type &)> f) {
  ClassField copy = *inner_;
  copy.recurse_mut(f);
  inner_ = std::make_shared<const ClassField>(std::move(copy));
}

ClassSynthesizedFields ClassSynthesizedFields::combine(ClassSynthesizedFields other) && {
  fields_.reserve(other.fields_.size());
  for (size_t i = 0; i < other.fields_.size(); ++i) {
    const Name &name = other.fields_.key_at(i);
    if (ClassSynthesizedField *existing = fields_.get_mut(name)) {
      *existing = other.fields_.value_at_index(i);
    } else {
      fields_.insert(name, other.fields_.value_at_index(i));
    }
  }
  return std::move(*this);
}

void ClassSynthesizedFields::recurse_mut(FunctionRef<void(Type &)> f) {
  for (size_t i = 0; i < fields_.size(); ++i) fields_.value_at_index_mut(i).recurse_mut(f);
}

bool type_eq(const ClassSynthesizedFields &l, const ClassSynthesizedFields &r, TypeEqCtx &ctx) {
  if (l.fields_.size() != r.fields_.size()) return false;
  for (size_t i = 0; i < l.fields_.size(); ++i) {
    if (l.fields_.key_at(i) != r.fields_.key_at(i)) return false;
    const ClassField &a = l.fields_.value_at_index(i).field();
    const ClassField &b = r.fields_.value_at_index(i).field();
    if (!type_eq_shared(a, b, ctx, [&](const ClassField &x, const ClassField &y) {
          return type_eq(x, y, ctx);
        }))
      return false;
  }
  return true;
}

std::string display_string(const ClassSynthesizedFields &f) {
  std::string out = "ClassSynthesizedFields { ";
  for (size_t i = 0; i < f.fields().size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("{} => {}", f.fields().key_at(i).view(),
                       display_string(f.fields().value_at_index(i).field()));
  }
  out += " }";
  return out;
}

std::string display_string(const ClassSynthesizedField &f) { return display_string(f.field()); }

void debug_fmt(std::string &out, const ClassSynthesizedField &f) {
  out += "ClassSynthesizedField { inner: ";
  debug_fmt(out, f.field());
  out += " }";
}

void debug_fmt(std::string &out, const ClassSynthesizedFields &f) {
  out += "ClassSynthesizedFields({";
  for (size_t i = 0; i < f.fields().size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("\"{}\": ", f.fields().key_at(i).view());
    debug_fmt(out, f.fields().value_at_index(i));
  }
  out += "})";
}

const ClassSynthesizedFields *DjangoReverseRelationIndex::get(const Class &cls) const {
  for (const auto &[c, fields] : relations)
    if (c == cls) return &fields;
  return nullptr;
}

void DjangoReverseRelationIndex::recurse_mut(FunctionRef<void(Type &)> f) {
  for (auto &entry : relations) entry.second.recurse_mut(f);
}

std::string display_string(const DjangoReverseRelationIndex &i) {
  return fmt::format("DjangoReverseRelationIndex(len={})", i.relations.size());
}

} // namespace torvane
