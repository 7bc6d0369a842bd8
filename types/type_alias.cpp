/*
 * Gives aliases their printed and run-time forms, and gives alias data the operations that generic
 * type code needs: visiting nested types, ordering, hashing and dumping. The TypeAlias methods
 * choose by style, while the functions on TypeAliasData first ask which alternative is held and
 * then read that one alone. Ordering and hashing read the same fields and both leave `targs` out,
 * so a field added to one has to be added to the other.
 */
#include "types/type_alias.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/stdlib.h"

namespace torvane {

// A legacy alias is an ordinary assignment at run time, so its stored value form is the answer. A
// type statement creates a TypeAliasType object, whatever `ty` holds.
Type TypeAlias::as_value(const Stdlib &stdlib) const {
  switch (style) {
  case TypeAliasStyle::Scoped:
    return stdlib.plain_type(Stdlib::Row::type_alias_type);
  case TypeAliasStyle::LegacyExplicit:
  case TypeAliasStyle::LegacyImplicit:
    return ty;
  }
  TORVANE_UNREACHABLE("bad alias style");
}

std::string TypeAlias::display() const {
  switch (style) {
  case TypeAliasStyle::Scoped:
  case TypeAliasStyle::LegacyExplicit:
    return fmt::format("TypeAlias[{}, {}]", name.view(), ty);
  case TypeAliasStyle::LegacyImplicit:
    return fmt::format("{}", ty);
  }
  TORVANE_UNREACHABLE("bad alias style");
}

// A reference yields its arguments alone and does not follow the index to the alias it names, so a
// walk over an alias that mentions itself ends here.
void TypeAliasData::recurse(FunctionRef<void(const Type &)> f) const {
  switch (kind()) {
  case Kind::Value:
    f(value().ty);
    return;
  case Kind::Ref:
    if (ref().args) ref().args->recurse(f);
    return;
  }
}

void TypeAliasData::recurse_mut(FunctionRef<void(Type &)> f) {
  switch (kind()) {
  case Kind::Value:
    f(value_mut().ty);
    return;
  case Kind::Ref:
    if (ref_mut().args) ref_mut().args->recurse_mut(f);
    return;
  }
}

int compare(const TypeAliasData &a, const TypeAliasData &b) {
  // The kinds must agree before the switch: b.ref() and b.value() are std::get calls, which throw
  // std::bad_variant_access on the other alternative.
  TORVANE_CMP(a.kind(), b.kind());
  switch (a.kind()) {
  case TypeAliasData::Kind::Ref: {
    const auto &x = a.ref();
    const auto &y = b.ref();
    TORVANE_CMP(x.name, y.name);
    TORVANE_CMP(x.args, y.args);
    TORVANE_CMP(x.module_name, y.module_name);
    TORVANE_CMP(x.module_path, y.module_path);
    return cmp3(x.index.value, y.index.value);
  }
  case TypeAliasData::Kind::Value: {
    const auto &x = a.value();
    const auto &y = b.value();
    TORVANE_CMP(x.name, y.name);
    TORVANE_CMP(x.ty, y.ty);
    return cmp3(x.style, y.style);
  }
  }
  TORVANE_UNREACHABLE("bad alias data");
}

void hash_into(Hasher &h, const TypeAliasData &d) {
  h.write_u64(static_cast<uint64_t>(d.kind()));
  switch (d.kind()) {
  case TypeAliasData::Kind::Ref: {
    const auto &r = d.ref();
    h.write(r.name);
    h.write(r.args);
    h.write(r.module_name);
    h.write(r.module_path);
    h.write_u64(r.index.value);
    return;
  }
  case TypeAliasData::Kind::Value: {
    const auto &v = d.value();
    h.write(v.name);
    h.write(v.ty);
    h.write_u64(static_cast<uint64_t>(v.style));
    return;
  }
  }
}

void debug_fmt(std::string &out, const TypeAliasData &d) {
  switch (d.kind()) {
  case TypeAliasData::Kind::Ref: {
    const auto &r = d.ref();
    out += "Ref(";
    DebugStruct(out, "TypeAliasRef")
        .field("name", r.name)
        .field("args", r.args)
        .field("module_name", r.module_name)
        .field("module_path", r.module_path)
        .field("index", fmt::format("TypeAliasIndex({})", r.index.value))
        .finish();
    out += ")";
    return;
  }
  case TypeAliasData::Kind::Value: {
    const auto &v = d.value();
    out += "Value(";
    DebugStruct(out, "TypeAlias")
        .field("name", v.name)
        .field("ty", v.ty)
        .field("style", v.style)
        .finish();
    out += ")";
    return;
  }
  }
}

std::string_view debug_name(TypeAliasStyle s) {
  switch (s) {
  case TypeAliasStyle::Scoped:
    return "Scoped";
  case TypeAliasStyle::LegacyExplicit:
    return "LegacyExplicit";
  case TypeAliasStyle::LegacyImplicit:
    return "LegacyImplicit";
  }
  TORVANE_UNREACHABLE("bad alias style");
}

} // namespace torvane
