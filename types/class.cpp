/*
 * Implements identity, ordering, hashing, printing and lifetime for class definitions, the class
 * types built on them and the facts a library attaches. Class operators forward to the class_def
 * functions, and ClassType combines those with its arguments and its facts, in that order.
 * Equality and hashing read the same parts, which must stay so for hashed containers to work.
 * Shared facts are changed only through facts_mut, which separates them from other holders first.
 * Making a class type immortal passes down through each record it holds.
 */
#include "types/class.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"

namespace torvane {

// Deprecation.

namespace {

// Decodes one UTF-8 code point at `i`; returns its length (1 for a stray byte).
size_t utf8_at(std::string_view s, size_t i, uint32_t &cp) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length; a continuation byte or an invalid lead counts as
  // one byte, so the caller still moves forward.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text is read as one stray byte, which keeps the loop
  // below inside the view.
  if (i + n > s.size()) n = 1;
  if (n == 1) {
    cp = b;
    return 1;
  }
  // The mask drops the length bits, then each further byte adds six bits. For E3 80 80, n is 3 and
  // the mask is 0x0F, giving 3, then 0xC0, then 0x3000, the ideographic space.
  cp = b & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return n;
}

bool is_unicode_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

} // namespace

// Returns the message with Unicode white space trimmed from both ends, or nothing when it is
// absent, empty or all blank. For "  use g " begin stops at 2 and end at 7, which leaves "use g".
std::optional<std::string> Deprecation::as_error_detail() const {
  if (!message) return std::nullopt;
  std::string_view s = *message;
  size_t begin = 0;
  while (begin < s.size()) {
    uint32_t cp;
    size_t n = utf8_at(s, begin, cp);
    if (!is_unicode_white_space(cp)) break;
    begin += n;
  }
  size_t end = begin;
  size_t i = begin;
  // The end is found by decoding forward from begin, because code points vary in length. It moves
  // only past a code point that is not white space, so inner blanks are kept and trailing ones
  // fall off.
  while (i < s.size()) {
    uint32_t cp;
    size_t n = utf8_at(s, i, cp);
    i += n;
    if (!is_unicode_white_space(cp)) end = i;
  }
  if (end == begin) return std::nullopt;
  return std::string(s.substr(begin, end - begin));
}

int compare(const Deprecation &a, const Deprecation &b) { return cmp3(a.message, b.message); }

void debug_fmt(std::string &out, const Deprecation &d) {
  DebugStruct(out, "Deprecation").field("message", d.message).finish();
}

// Class.

Class Class::new_(ClassDefIndex index, Identifier name, NestingContext parent, Module module,
                  PrecomputedTParams tparams, bool is_protocol,
                  std::optional<Deprecation> deprecation) {
  std::optional<KnownClass> known;
  // Must run before the next statement, which moves name, parent and module away. A nested class
  // never gets a tag, even if its name matches a known one.
  if (parent.is_toplevel()) known = known_class_lookup(module.name().as_str(), name.id.view());
  QName q(std::move(name), std::move(parent), std::move(module));
  return Class(Arc<ClassDef>::make(index, std::move(q), is_protocol, std::move(deprecation),
                                   std::move(tparams), known));
}

// Takes the shortcut for a shared record, then compares only the key; the class name, type
// parameters and deprecation play no part.
bool class_def_equal(const ClassDef &a, const ClassDef &b) {
  if (&a == &b) return true;
  return a.index == b.index && a.qname.module_name() == b.qname.module_name() &&
         a.qname.module_path() == b.qname.module_path();
}

int class_def_compare(const ClassDef &a, const ClassDef &b) {
  if (&a == &b) return 0;
  if (int c = cmp3(a.qname, b.qname)) return c;
  return cmp3(a.index.value, b.index.value);
}

// Feeds exactly the fields class_def_equal compares, so equal definitions hash alike even when
// they are separate records. A field added to one must be added to the other.
void class_def_hash(Hasher &h, const ClassDef &d) {
  h.write_u64(d.index.value);
  h.write(d.qname.module_name());
  h.write(d.qname.module_path());
}

bool operator==(const Class &a, const Class &b) { return class_def_equal(*a.def_, *b.def_); }
int compare(const Class &a, const Class &b) { return class_def_compare(*a.def_, *b.def_); }
void hash_into(Hasher &h, const Class &c) { class_def_hash(h, *c.def_); }

static void debug_fmt(std::string &out, const PrecomputedTParams &p) {
  switch (p.kind) {
  case PrecomputedTParams::Kind::NotGeneric:
    out += "NotGeneric";
    return;
  case PrecomputedTParams::Kind::FromBinding:
    out += "FromBinding";
    return;
  case PrecomputedTParams::Kind::Precomputed:
    DebugTuple(out, "Precomputed").field(p.tparams).finish();
    return;
  }
}

// The closing ".." stands for known_class, which is left out of the text.
void debug_fmt(std::string &out, const Class &c) {
  const ClassDef &d = *c.def_;
  out += "Class(ClassDef { index: ";
  out += fmt::format("ClassDefIndex({})", d.index.value);
  out += ", qname: ";
  debug_value(out, d.qname);
  out += ", is_protocol: ";
  debug_value(out, d.is_protocol);
  out += ", deprecation: ";
  debug_value(out, d.deprecation);
  out += ", tparams: ";
  debug_fmt(out, d.tparams);
  out += ", .. })";
}

void ClassDef::make_immortal() const {
  // The record is marked before its parameter list is walked, so a walk that came back to this
  // record would stop here.
  if (is_immortal()) return;
  RefCounted::make_immortal();
  if (tparams.tparams) tparams.tparams->make_immortal();
}

std::string display_string(const Class &c) {
  return fmt::format("class {}: ...\n", c.name().view());
}

// ClassType.

ClassType ClassType::with_library_facts(Arc<ClassTypeLibraryFacts> m) && {
  facts_ = std::move(m);
  return std::move(*this);
}

void ClassType::set_library_facts(Arc<ClassTypeLibraryFacts> m) { facts_ = std::move(m); }

// Call only when facts are present. With two class types sharing one record, this one switches to
// a clone and the other keeps the original unchanged. The hash is cleared before the caller
// writes, so finish the change before hashing, and don't keep the reference across a copy of this
// class type, which would share the record again.
ClassTypeLibraryFacts &ClassType::facts_mut() {
  TORVANE_DCHECK(facts_, "no library facts to change");
  if (facts_->ref_count() != 1) facts_ = Arc<ClassTypeLibraryFacts>::adopt(facts_->clone());
  facts_->clear_cached_hash();
  return *const_cast<ClassTypeLibraryFacts *>(facts_.get());
}

Type ClassType::to_type() const & { return Type::make<TypeKind::ClassType>(*this); }
Type ClassType::to_type() && { return Type::make<TypeKind::ClassType>(std::move(*this)); }

void ClassType::make_immortal() const {
  cls_.make_immortal();
  targs_.make_immortal();
  if (!facts_ || facts_->is_immortal()) return;
  // Marked ahead of its parts, so that the check above ends a repeated visit.
  facts_->make_immortal();
  facts_->make_parts_immortal();
}

void ClassType::recurse(FunctionRef<void(const Type &)> f) const {
  targs_.recurse(f);
  if (facts_) facts_->recurse(f);
}

void ClassType::recurse_mut(FunctionRef<void(Type &)> f) {
  targs_.recurse_mut(f);
  // Shared facts are cloned here even if f ends up changing nothing.
  if (facts_) facts_mut().recurse_mut(f);
}

bool operator==(const ClassType &a, const ClassType &b) {
  if (!(a.cls_ == b.cls_) || !(a.targs_ == b.targs_)) return false;
  // Two class types without facts have to be settled here, as the null test below would call them
  // unequal.
  if (same(a.facts_, b.facts_)) return true;
  if (!a.facts_ || !b.facts_) return false;
  return *a.facts_ == *b.facts_;
}

int compare(const ClassType &a, const ClassType &b) {
  TORVANE_CMP(a.cls_, b.cls_);
  TORVANE_CMP(a.targs_, b.targs_);
  if (same(a.facts_, b.facts_)) return 0;
  // Exactly one side has facts at this point; the side without them sorts first.
  if (!a.facts_ || !b.facts_) return a.facts_ ? 1 : -1;
  return cmp3(*a.facts_, *b.facts_);
}

void hash_into(Hasher &h, const ClassType &c) {
  h.write(c.cls_);
  h.write(c.targs_);
  // The presence flag keeps a class type without facts distinct in the hash input from one whose
  // facts follow.
  h.write_u64(c.facts_ ? 1 : 0);
  if (c.facts_) h.write(*c.facts_);
}

void debug_fmt(std::string &out, const ClassType &c) {
  DebugTuple(out, "ClassType").field(c.cls_).field(c.targs_).field(c.facts_).finish();
}

// Library facts.

bool same_library(const ClassTypeLibraryFacts &a, const ClassTypeLibraryFacts &b) {
  // The pointer test is the quick path; the text comparison still matches equal names stored at
  // different addresses.
  return a.library() == b.library() || std::string_view(a.library()) == b.library();
}

bool operator==(const ClassTypeLibraryFacts &a, const ClassTypeLibraryFacts &b) {
  // The order matters: equals is reached only for records of one library, which is what its
  // overrides may rely on.
  return same_library(a, b) && a.equals(b);
}

int compare(const ClassTypeLibraryFacts &a, const ClassTypeLibraryFacts &b) {
  // Different libraries are ordered by name alone, so compare_to never sees a record of another
  // library.
  if (!same_library(a, b)) return cmp_text(a.library(), b.library());
  return a.compare_to(b);
}

// ClassKind.

ClassKind ClassKind::from_class(const Class &cls) {
  auto k = cls.known_class();
  if (!k) return ClassKind(Kind::Class);
  switch (*k) {
  case KnownClass::Builtins_staticmethod:
  case KnownClass::Abc_abstractstaticmethod:
    return ClassKind(Kind::StaticMethod, cls.name());
  case KnownClass::Builtins_classmethod:
  case KnownClass::Abc_abstractclassmethod:
    return ClassKind(Kind::ClassMethod, cls.name());
  case KnownClass::Builtins_property:
  case KnownClass::Abc_abstractproperty:
  case KnownClass::Enum_property:
    return ClassKind(Kind::Property, cls.name());
  case KnownClass::Functools_cached_property:
  case KnownClass::CachedProperty_cached_property:
  case KnownClass::CachedProperty_threaded_cached_property:
  case KnownClass::Brask_cached_property:
  case KnownClass::Brask_async_cached_property:
    return ClassKind(Kind::CachedProperty, cls.name());
  case KnownClass::Enum_member:
    return ClassKind(Kind::EnumMember);
  case KnownClass::Enum_nonmember:
    return ClassKind(Kind::EnumNonmember);
  case KnownClass::Dataclasses_Field:
    return ClassKind(Kind::DataclassField);
  default:
    return ClassKind(Kind::Class);
  }
}

int compare(const ClassKind &a, const ClassKind &b) {
  // Kinds sort by their enumerator values, so reordering the enum changes this order and the
  // hashes too.
  TORVANE_CMP(a.kind_, b.kind_);
  return cmp3(a.name_, b.name_);
}

void hash_into(Hasher &h, const ClassKind &k) {
  h.write_u64(static_cast<uint64_t>(k.kind_));
  // Written for every kind, matching operator==; kinds built without a name contribute the default
  // one.
  h.write(k.name_);
}

void debug_fmt(std::string &out, const ClassKind &k) {
  switch (k.kind_) {
  case ClassKind::Kind::StaticMethod:
    DebugTuple(out, "StaticMethod").field(k.name_).finish();
    return;
  case ClassKind::Kind::ClassMethod:
    DebugTuple(out, "ClassMethod").field(k.name_).finish();
    return;
  case ClassKind::Kind::Property:
    DebugTuple(out, "Property").field(k.name_).finish();
    return;
  case ClassKind::Kind::CachedProperty:
    DebugTuple(out, "CachedProperty").field(k.name_).finish();
    return;
  case ClassKind::Kind::Class:
    out += "Class";
    return;
  case ClassKind::Kind::EnumMember:
    out += "EnumMember";
    return;
  case ClassKind::Kind::EnumNonmember:
    out += "EnumNonmember";
    return;
  case ClassKind::Kind::DataclassField:
    out += "DataclassField";
    return;
  }
}

} // namespace torvane
