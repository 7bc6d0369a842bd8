// Test support: a small world of modules, classes and type parameters, and a standard-class
// table built over it, so tests can build realistic types without import resolution.

#pragma once

#include "types/all.h"
#include "types/heap.h"
#include "types/stdlib.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace torvane::testing {

class World {
public:
  World();

  Module module(std::string_view name);
  // A top-level class of `module`; a fresh identity on every call with new index.
  Class cls(std::string_view module, std::string_view name, std::vector<Quantified> tparams = {});
  // The class of that name made earlier (made now, not generic, when missing).
  Class get(std::string_view module, std::string_view name);

  // A type parameter anchored at a fresh offset of module "m".
  Quantified tparam(std::string_view name, QuantifiedKind kind = QuantifiedKind::TypeVar);

  Type instance(const Class &c, std::vector<Type> args = {}) const;
  Type instance(std::string_view module, std::string_view name, std::vector<Type> args = {});

  const Stdlib &stdlib() const { return *stdlib_; }
  const TypeHeap &heap() const { return heap_; }

  Type int_() const { return stdlib_->plain_type(Stdlib::Row::int_); }
  Type str() const { return stdlib_->plain_type(Stdlib::Row::str); }
  Type bool_() const { return stdlib_->plain_type(Stdlib::Row::bool_); }
  Type bytes() const { return stdlib_->plain_type(Stdlib::Row::bytes); }
  Type float_() const { return stdlib_->plain_type(Stdlib::Row::float_); }
  Type object() const { return stdlib_->plain_type(Stdlib::Row::object); }
  Type list(Type t) const { return stdlib_->list(std::move(t)).to_type(); }
  Type dict(Type k, Type v) const { return stdlib_->dict(std::move(k), std::move(v)).to_type(); }
  Type set(Type t) const { return stdlib_->set(std::move(t)).to_type(); }

  static Type lit(std::string s) { return Lit::str(std::move(s)).to_explicit_type(); }
  static Type lit(int64_t i) { return Lit::int_(i).to_explicit_type(); }
  static Type lit_bool(bool b) { return Lit::bool_(b).to_explicit_type(); }
  static Type tuple(std::vector<Type> ts) { return Tuple::concrete(std::move(ts)).to_type(); }
  static Type tuple_of(Type t) { return Tuple::unbounded(std::move(t)).to_type(); }
  static Type type_of(Type t) { return Type::make<TypeKind::Type>(std::move(t)); }
  static Type fn(std::vector<Param> params, Type ret, std::string_view name = "f");
  static Type callable(std::vector<Param> params, Type ret) {
    return Callable::list(std::move(params), std::move(ret)).to_type();
  }
  static Param pos(std::string_view name, Type t) {
    return Param::pos(Name(name), std::move(t), Required::required());
  }

private:
  std::map<std::string, Module, std::less<>> modules_;
  std::map<std::pair<std::string, std::string>, std::pair<Class, Arc<TParams>>> classes_;
  uint32_t next_class_index_ = 1;
  uint32_t next_offset_ = 1;
  TypeHeap heap_;
  std::unique_ptr<Stdlib> stdlib_;
};

// gtest printing of types: the Python-like text.
void PrintTo(const Type &t, std::ostream *os);

// The union of members through the plain union simplifier.
Type union_of(std::vector<Type> members);

// A solver variable with a fixed number.
inline Type var(uint64_t n) { return Type::var(Var{Unique(n)}); }

// A required positional-or-keyword parameter.
inline Param pos(std::string_view name, Type t) { return World::pos(name, std::move(t)); }

// Library facts of a class type that no library makes: the types it holds, in order, for the
// tests of how the type model holds, compares, hashes and walks such facts.
class TestFacts final : public ClassTypeLibraryFacts {
public:
  explicit TestFacts(std::vector<Type> types, const char *library = "test")
      : ClassTypeLibraryFacts(library), types_(std::move(types)) {}
  const std::vector<Type> &types() const { return types_; }

  void recurse(FunctionRef<void(const Type &)> f) const override;
  void recurse_mut(FunctionRef<void(Type &)> f) override;
  ClassTypeLibraryFacts *clone() const override { return new TestFacts(*this); }
  void make_parts_immortal() const override;
  bool equals(const ClassTypeLibraryFacts &o) const override;
  int compare_to(const ClassTypeLibraryFacts &o) const override;
  bool type_eq_to(const ClassTypeLibraryFacts &o, TypeEqCtx &ctx) const override;
  void hash_into(Hasher &h) const override;
  void debug_fmt(std::string &out) const override;

private:
  std::vector<Type> types_;
};

// `c` carrying `TestFacts` of these types.
ClassType with_test_facts(ClassType c, std::vector<Type> types, const char *library = "test");

} // namespace torvane::testing
