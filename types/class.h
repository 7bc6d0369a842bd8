// Class identities and class types.
//
// `ClassDef` is the immutable record of one class definition; `Class` is the shared handle to
// it. A class is equal to another when definition index, module name and module path agree
// (its key), ordered by qualified name then index. A `ClassType` is a class applied to type
// arguments, optionally carrying the facts a library attaches to it (`ClassTypeLibraryFacts`);
// all three parts are shared handles, so a copy allocates nothing. `ClassKind` says what calling or
// decorating with a class means.

#pragma once

#include "types/arc.h"
#include "types/deprecation.h"
#include "types/deps/adapters.h"
#include "types/function_ref.h"
#include "types/known_class.h"
#include "types/tparams.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <tuple>

namespace torvane {

struct ClassDefIndex {
  uint32_t value = 0;
  friend bool operator==(ClassDefIndex, ClassDefIndex) = default;
};

// Where a class's type parameters come from.
struct PrecomputedTParams {
  enum class Kind : uint8_t { NotGeneric, FromBinding, Precomputed };
  Kind kind = Kind::NotGeneric;
  Arc<TParams> tparams; // Precomputed only

  static PrecomputedTParams not_generic() { return {}; }
  static PrecomputedTParams from_binding() { return {Kind::FromBinding, nullptr}; }
  static PrecomputedTParams precomputed(Arc<TParams> p) {
    return {Kind::Precomputed, std::move(p)};
  }
};

class ClassDef : public RefCounted {
public:
  ClassDefIndex index;
  QName qname;
  bool is_protocol;
  std::optional<Deprecation> deprecation;
  PrecomputedTParams tparams;
  OptKnownClass known_class;

  ClassDef(ClassDefIndex i, QName q, bool proto, std::optional<Deprecation> dep,
           PrecomputedTParams tp, std::optional<KnownClass> known)
      : index(i), qname(std::move(q)), is_protocol(proto), deprecation(std::move(dep)),
        tparams(std::move(tp)), known_class(known) {}

  // Keeps this record and its precomputed parameter list, with everything in it, to the end
  // of the process (types/arc.h; in place of the record-only step of `RefCounted`).
  void make_immortal() const;
};

class Class {
public:
  using Key = std::tuple<uint32_t, ModuleName, ModulePath>;

  explicit Class(Arc<ClassDef> def) : def_(std::move(def)) {}
  // A new class identity; the known-class tag is looked up only for top-level classes.
  static Class new_(ClassDefIndex index, Identifier name, NestingContext parent, Module module,
                    PrecomputedTParams tparams, bool is_protocol,
                    std::optional<Deprecation> deprecation);

  const ClassDef &def() const { return *def_; }
  const Arc<ClassDef> &arc() const { return def_; }
  const Name &name() const { return def_->qname.id().id; }
  const QName &qname() const { return def_->qname; }
  const Module &module() const { return def_->qname.module(); }
  ModuleName module_name() const { return def_->qname.module_name(); }
  ClassDefIndex index() const { return def_->index; }
  bool is_protocol() const { return def_->is_protocol; }
  const std::optional<Deprecation> &deprecation() const { return def_->deprecation; }
  const PrecomputedTParams &tparams_source() const { return def_->tparams; }
  std::optional<KnownClass> known_class() const { return def_->known_class; }
  bool has_known_class(KnownClass k) const { return def_->known_class == k; }
  // Definition index, module name, module path.
  Key key_eq() const {
    return Key{def_->index.value, def_->qname.module_name(), def_->qname.module_path()};
  }
  // The class object as a type (`ClassDef` kind).
  Type to_type() const { return Type::shared<TypeKind::ClassDef>(def_); }
  // Keeps the definition record, and what it holds, to the end of the process (types/arc.h).
  void make_immortal() const { def_->make_immortal(); }

  friend bool operator==(const Class &a, const Class &b);
  friend int compare(const Class &a, const Class &b);
  friend void hash_into(Hasher &h, const Class &c);
  friend void debug_fmt(std::string &out, const Class &c);

private:
  Arc<ClassDef> def_;
};

static_assert(sizeof(Class) == sizeof(void *), "Class is one pointer");

bool class_def_equal(const ClassDef &a, const ClassDef &b);
int class_def_compare(const ClassDef &a, const ClassDef &b);
void class_def_hash(Hasher &h, const ClassDef &d);
// "class Foo: ...\n".
std::string display_string(const Class &c);

class TypeEqCtx;

// Facts a library attaches to one class type (the queryset a manager returns, ...), defined by
// that library (lib/alt/library). The type model holds, compares, orders, hashes, visits and
// prints them through this face without knowing the library; a core path only asks whether a
// class type has any. Records of one library compare by their contents; records of two
// libraries are unequal and order by the libraries' names.
class ClassTypeLibraryFacts : public RefCounted {
public:
  virtual ~ClassTypeLibraryFacts() = default;

  // The library's name: one static text per library (an inline variable, so that its address
  // is one in every unit), compared by identity first.
  const char *library() const { return library_; }

  // The types held, in order.
  virtual void recurse(FunctionRef<void(const Type &)> f) const = 0;
  virtual void recurse_mut(FunctionRef<void(Type &)> f) = 0;
  // A private copy, for copy on write.
  virtual ClassTypeLibraryFacts *clone() const = 0;
  // What the record holds, kept to the end of the process with it (the record itself is).
  virtual void make_parts_immortal() const = 0;
  // The comparisons of two records of the same library.
  virtual bool equals(const ClassTypeLibraryFacts &o) const = 0;
  virtual int compare_to(const ClassTypeLibraryFacts &o) const = 0;
  virtual bool type_eq_to(const ClassTypeLibraryFacts &o, TypeEqCtx &ctx) const = 0;
  virtual void hash_into(Hasher &h) const = 0;
  virtual void debug_fmt(std::string &out) const = 0;

  friend bool operator==(const ClassTypeLibraryFacts &a, const ClassTypeLibraryFacts &b);
  friend int compare(const ClassTypeLibraryFacts &a, const ClassTypeLibraryFacts &b);
  friend void hash_into(Hasher &h, const ClassTypeLibraryFacts &m) { m.hash_into(h); }
  friend void debug_fmt(std::string &out, const ClassTypeLibraryFacts &m) { m.debug_fmt(out); }

protected:
  explicit ClassTypeLibraryFacts(const char *library) : library_(library) {}
  ClassTypeLibraryFacts(const ClassTypeLibraryFacts &) = default;

private:
  const char *library_;
};

bool same_library(const ClassTypeLibraryFacts &a, const ClassTypeLibraryFacts &b);

class ClassType {
public:
  ClassType(Class cls, TArgs targs) : cls_(std::move(cls)), targs_(std::move(targs)) {}
  explicit ClassType(Class cls) : cls_(std::move(cls)) {}
  // Copied and dropped about a million times a run (member lookups, attribute bases, views);
  // forced inline, each is three count steps with the record's destruction out of line.
  [[gnu::always_inline]] ClassType(const ClassType &) noexcept;
  ClassType(ClassType &&) noexcept;
  ClassType &operator=(const ClassType &) noexcept;
  ClassType &operator=(ClassType &&) noexcept;
  [[gnu::always_inline]] ~ClassType();

  const Class &cls() const { return cls_; }
  const TArgs &targs() const { return targs_; }
  TArgs &targs_mut() { return targs_; }
  const Arc<ClassTypeLibraryFacts> &library_facts() const { return facts_; }
  bool has_known_class(KnownClass k) const { return cls_.has_known_class(k); }

  ClassType substitute_with(const Substitution &s) const;
  Class into_class_object() && { return std::move(cls_); }
  // The class type with `m` in place of any earlier facts, which are released.
  ClassType with_library_facts(Arc<ClassTypeLibraryFacts> m) &&;
  void set_library_facts(Arc<ClassTypeLibraryFacts> m);

  Type to_type() const &;
  Type to_type() &&;

  // Keeps the records this class type holds (class, argument list, facts, and what each of
  // them holds) to the end of the process, so copying it touches no shared count (types/arc.h).
  void make_immortal() const;

  // Type arguments in order, then the library facts' types.
  void recurse(FunctionRef<void(const Type &)> f) const;
  // The same through copy on write of the shared argument list and facts.
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const ClassType &a, const ClassType &b);
  friend int compare(const ClassType &a, const ClassType &b);
  friend void hash_into(Hasher &h, const ClassType &c);
  friend void debug_fmt(std::string &out, const ClassType &c);

private:
  // The facts, private to this class type (copied first when shared); clears their cached hash.
  ClassTypeLibraryFacts &facts_mut();

  Class cls_;
  TArgs targs_;
  Arc<ClassTypeLibraryFacts> facts_;
};

static_assert(sizeof(ClassType) == 3 * sizeof(void *), "ClassType is three pointers");

inline ClassType::ClassType(const ClassType &) noexcept = default;
inline ClassType::ClassType(ClassType &&) noexcept = default;
inline ClassType &ClassType::operator=(const ClassType &) noexcept = default;
inline ClassType &ClassType::operator=(ClassType &&) noexcept = default;
inline ClassType::~ClassType() = default;

// What calling or decorating with a class means.
class ClassKind {
public:
  enum class Kind : uint8_t {
    StaticMethod,
    ClassMethod,
    Property,
    CachedProperty,
    Class,
    EnumMember,
    EnumNonmember,
    DataclassField,
  };
  ClassKind() = default;
  ClassKind(Kind k, Name name = Name()) : kind_(k), name_(std::move(name)) {}

  Kind kind() const { return kind_; }
  // The class's own name (first four kinds only).
  const Name &name() const { return name_; }
  // Chosen from a class's known-class tag.
  static ClassKind from_class(const Class &cls);

  friend bool operator==(const ClassKind &a, const ClassKind &b) {
    return a.kind_ == b.kind_ && a.name_ == b.name_;
  }
  friend int compare(const ClassKind &a, const ClassKind &b);
  friend void hash_into(Hasher &h, const ClassKind &k);
  friend void debug_fmt(std::string &out, const ClassKind &k);

private:
  Kind kind_ = Kind::Class;
  Name name_;
};

} // namespace torvane
