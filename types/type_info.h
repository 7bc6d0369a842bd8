// Narrowed facets: what flow-sensitive narrowing knows about paths below a name (x.a, x[0],
// x["k"] and chains of them). `TypeInfo` is a name's type with a tree of `NarrowedFacets`,
// each node recording a narrowed type, the presence of a key or attribute, or a type offered
// to completion only. Also the join of several branches' records at a control-flow merge.
//
// Facet maps keep insertion order and every walk over them follows it. A level holds at most
// 50 entries through narrowing and assignment; presence marks and completion paths have no
// limit.

#pragma once

#include "ordered_containers/small_map.h"
#include "python_parser/arena.h"
#include "python_parser/ast.h"
#include "types/box.h"
#include "types/deps/adapters.h"
#include "types/function_ref.h"
#include "types/type.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane {

class TypeDisplayContext;

// One resolved step of a path.
class FacetKind {
public:
  enum class Kind : uint8_t { Attribute, Index, Key };

  static FacetKind attribute(Name n) {
    FacetKind f(Kind::Attribute);
    f.attr_ = std::move(n);
    return f;
  }
  static FacetKind index(int64_t i) {
    FacetKind f(Kind::Index);
    f.index_ = i;
    return f;
  }
  static FacetKind key(std::string k) {
    FacetKind f(Kind::Key);
    f.key_ = std::move(k);
    return f;
  }

  Kind kind() const { return kind_; }
  const Name &attribute_name() const { return attr_; }
  int64_t index_value() const { return index_; }
  const std::string &key_text() const { return key_; }

  // ".a", "[0]", "[\"k\"]" (the key is not escaped).
  std::string display() const;

  friend bool operator==(const FacetKind &a, const FacetKind &b);
  friend void hash_into(Hasher &h, const FacetKind &f);
  friend void debug_fmt(std::string &out, const FacetKind &f);

private:
  explicit FacetKind(Kind k) : kind_(k) {}
  Kind kind_;
  Name attr_;
  int64_t index_ = 0;
  std::string key_;
};

// A non-empty path, outermost step first.
class FacetChain {
public:
  explicit FacetChain(std::vector<FacetKind> steps);
  std::span<const FacetKind> steps() const { return steps_; }

private:
  std::vector<FacetKind> steps_;
};

// An expression copied out of its tree, with the arena that holds it.
struct OwnedExpr {
  py::Arena arena;
  py::Expr expr;
  static std::shared_ptr<const OwnedExpr> copy_of(const py::Expr &e);
};

// One step as the binder records it, before types are known.
class UnresolvedFacetKind {
public:
  enum class Kind : uint8_t { Attribute, Index, Key, VariableSubscript, MatchArg };
  // The name expression of a variable subscript.
  struct NameExpr {
    py::NodeIndex node_index;
    TextRange range;
    Name id;
    py::ExprContext ctx = py::ExprContext::Load;
  };

  static UnresolvedFacetKind attribute(Name n);
  static UnresolvedFacetKind index(int64_t i);
  static UnresolvedFacetKind key(std::string k);
  static UnresolvedFacetKind variable_subscript(NameExpr name);
  static UnresolvedFacetKind match_arg(std::shared_ptr<const OwnedExpr> cls, uint32_t index);

  Kind kind() const { return kind_; }
  const Name &attribute_name() const { return name_.id; }
  int64_t index_value() const { return index_; }
  const std::string &key_text() const { return key_; }
  const NameExpr &variable() const { return name_; }
  const py::Expr &match_class() const { return cls_->expr; }
  uint32_t match_index() const { return static_cast<uint32_t>(index_); }

  // ".a", "[0]", "[\"k\"]", "[i]", ".<match_arg 0>".
  std::string display() const;
  friend void debug_fmt(std::string &out, const UnresolvedFacetKind &f);

private:
  explicit UnresolvedFacetKind(Kind k) : kind_(k) {}
  Kind kind_;
  int64_t index_ = 0;
  std::string key_;
  NameExpr name_;
  std::shared_ptr<const OwnedExpr> cls_;
};

class UnresolvedFacetChain {
public:
  explicit UnresolvedFacetChain(std::vector<UnresolvedFacetKind> steps);
  std::span<const UnresolvedFacetKind> steps() const { return steps_; }
  // The steps' texts concatenated (".a[i].<match_arg 1>").
  std::string display() const;
  friend void debug_fmt(std::string &out, const UnresolvedFacetChain &c);

private:
  std::vector<UnresolvedFacetKind> steps_;
};

// Joining the records of control-flow branches.

using UnionCallback = FunctionRef<Type(std::vector<Type>)>;
using SubsetCallback = FunctionRef<bool(const Type &, const Type &)>;

template <class Base> struct JoinStyle {
  enum class Kind : uint8_t { SimpleMerge, ReassignmentOf, NarrowOf };
  Kind kind = Kind::SimpleMerge;
  Base base{};

  static JoinStyle simple_merge() { return JoinStyle{}; }
  static JoinStyle reassignment_of(Base b) { return JoinStyle{Kind::ReassignmentOf, std::move(b)}; }
  static JoinStyle narrow_of(Base b) { return JoinStyle{Kind::NarrowOf, std::move(b)}; }
};

class NarrowedFacets;

class NarrowedFacet {
public:
  enum class Kind : uint8_t { Leaf, WithRoot, WithoutRoot };

  static NarrowedFacet leaf(Type t);
  static NarrowedFacet with_root(Type t, NarrowedFacets facets);
  static NarrowedFacet without_root(std::optional<Type> completion, NarrowedFacets facets,
                                    bool present);

  // The node that narrows `rest` to `value` below a facet.
  static NarrowedFacet new_(std::span<const FacetKind> rest, Type value);
  // This node with `rest` narrowed to `value`.
  static NarrowedFacet with_narrow(NarrowedFacet node, std::span<const FacetKind> rest, Type value);

  Kind kind() const { return kind_; }
  // Leaf and WithRoot.
  const Type &ty() const { return ty_; }
  // WithRoot and WithoutRoot.
  const NarrowedFacets &facets() const { return *facets_; }
  NarrowedFacets &facets_mut() { return *facets_; }
  // WithoutRoot.
  const std::optional<Type> &completion_ty() const { return completion_; }
  bool present() const { return present_; }
  void set_present(bool p) { present_ = p; }
  void set_completion(std::optional<Type> c) { completion_ = std::move(c); }
  // A node with a type counts as present without any flag.
  bool counts_as_present() const { return kind_ != Kind::WithoutRoot || present_; }

  // Leaf: its type; WithRoot: its type, then its entries; WithoutRoot: the completion type,
  // then its entries. Depth first, in map order.
  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const NarrowedFacet &a, const NarrowedFacet &b);
  friend void debug_fmt(std::string &out, const NarrowedFacet &n);

private:
  Kind kind_ = Kind::Leaf;
  Type ty_;
  Box<NarrowedFacets> facets_;
  std::optional<Type> completion_;
  bool present_ = false;
};

class NarrowedFacets {
public:
  static constexpr size_t kMaxEntries = 50;

  NarrowedFacets() = default;
  // A one-entry map narrowing the path (facet, rest...) to `value`.
  static NarrowedFacets of_narrow(const FacetKind &facet, std::span<const FacetKind> rest,
                                  Type value);

  const NarrowedFacet *get(const FacetKind &facet) const { return map_.get(facet); }
  NarrowedFacet *get_mut(const FacetKind &facet) { return map_.get_mut(facet); }
  // Stores a node, replacing an existing one in place; a new facet is refused (silently) when
  // the map already holds 50 entries.
  void insert(FacetKind facet, NarrowedFacet node);
  void add_narrow(const FacetKind &facet, std::span<const FacetKind> rest, Type value);
  void record_present_at(const FacetKind &facet, std::span<const FacetKind> rest);
  void update_for_assignment(const FacetKind &facet, std::span<const FacetKind> rest,
                             const std::optional<Type> &value);
  void clear_index_narrows(std::span<const FacetKind> path);
  void ensure_completion_path(const FacetKind &facet, std::span<const FacetKind> rest,
                              const std::optional<Type> &completion);

  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  // The facet at a position of the map order.
  const FacetKind &key_at(size_t position) const { return map_.key_at(position); }
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }
  auto begin() { return map_.begin(); }
  auto end() { return map_.end(); }

  // True when some node has a type, at any depth.
  bool has_displayable_content() const;
  // The facet items of the printed form, each prefixed by the facets of `prefix`; types print
  // through `ctx`, which the caller filled with every type of the line.
  void fmt_with_prefix(std::string &out, std::vector<const FacetKind *> &prefix,
                       const TypeDisplayContext &ctx) const;
  static void fmt_type_with_label(std::string &out, const std::vector<const FacetKind *> &prefix,
                                  const FacetKind &facet, const Type &ty,
                                  const TypeDisplayContext &ctx);

  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const NarrowedFacets &a, const NarrowedFacets &b);
  friend void debug_fmt(std::string &out, const NarrowedFacets &n);

private:
  // The node at the end of the path (facet, rest...), made on the way when missing: a missing
  // facet becomes an empty node without a root type, a leaf on the way gains an empty map.
  // Presence and completion paths use it, so they pass the entry limit.
  NarrowedFacet &node_on_path(const FacetKind &facet, std::span<const FacetKind> rest);

  SmallMap<FacetKind, NarrowedFacet> map_;
  friend class NarrowedFacet;
  friend class TypeInfo;
  friend std::optional<NarrowedFacets> join_facets(std::vector<NarrowedFacets> maps,
                                                   UnionCallback union_of, SubsetCallback is_subset,
                                                   const JoinStyle<const NarrowedFacets *> &style);
};

class TypeInfo {
public:
  TypeInfo() = default;
  explicit TypeInfo(Type t) : ty(std::move(t)) {}
  TypeInfo(Type t, std::optional<NarrowedFacets> f) : ty(std::move(t)) {
    if (f) facets = CowBox<NarrowedFacets>(std::move(*f));
  }
  // A record is made and dropped for every expression read; forced inline, its drop is a
  // type's drop and a null test (GCC otherwise keeps one out-of-line copy for every caller).
  TypeInfo(const TypeInfo &) = default;
  TypeInfo(TypeInfo &&) noexcept = default;
  TypeInfo &operator=(const TypeInfo &) = default;
  [[gnu::always_inline]] TypeInfo &operator=(TypeInfo &&o) noexcept {
    ty = std::move(o.ty);
    facets = std::move(o.facets);
    return *this;
  }
  [[gnu::always_inline]] ~TypeInfo() {}

  Type ty;
  // Shared by copies: records are copied far more often than their facets change.
  CowBox<NarrowedFacets> facets;

  // A copy with the path narrowed to `value`; the path is never empty.
  TypeInfo with_narrow(std::span<const FacetKind> path, Type value) const;
  void record_present(std::span<const FacetKind> path);
  bool has_value_less_presence(const FacetKind &facet) const;
  void update_for_assignment(std::span<const FacetKind> path, const std::optional<Type> &value);
  // The Key facets at the level the path reaches, with their types.
  std::vector<std::pair<std::string, std::optional<Type>>>
  key_facets_at(std::span<const FacetKind> path) const;
  // The record of the one-step path; `fallback` computes the type when nothing is narrowed.
  TypeInfo at_facet(const FacetKind &facet, FunctionRef<Type()> fallback) const;
  // Moves the record out of a shared pointer held only by the caller, copies otherwise.
  static TypeInfo arc_clone(std::shared_ptr<const TypeInfo> shared);

  // "A | None (_.a: int, _["k"][0]: str)". One display context holds the type and every type
  // of the facet tree, so a short name is qualified alike wherever it appears on the line.
  // `qualify_names`: every name defined outside `builtins` prints with its module, ambiguous
  // or not.
  std::string display(bool qualify_names = false) const;

  friend bool operator==(const TypeInfo &a, const TypeInfo &b) {
    return a.ty == b.ty && a.facets == b.facets;
  }
  friend void debug_fmt(std::string &out, const TypeInfo &t);
};

static_assert(sizeof(TypeInfo) == 2 * sizeof(void *));

// Drops a legacy type variable when an earlier kept one has the same name, restriction,
// default and variance.
std::vector<Type> dedup_compatible_type_vars(std::vector<Type> types);
Type join_types_impl(std::vector<Type> types, const Type &base, bool narrowing,
                     UnionCallback union_of, SubsetCallback is_subset);
// None when nothing survives.
std::optional<NarrowedFacets> join_facets(std::vector<NarrowedFacets> maps, UnionCallback union_of,
                                          SubsetCallback is_subset,
                                          const JoinStyle<const NarrowedFacets *> &style);
TypeInfo join_type_infos(std::vector<TypeInfo> branches, UnionCallback union_of,
                         SubsetCallback is_subset, const JoinStyle<const TypeInfo *> &style);

} // namespace torvane
