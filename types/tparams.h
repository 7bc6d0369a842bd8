// Type-parameter lists and type arguments.
//
// `TParams` is the ordered list of type parameters of one generic declaration; it is built
// once and always held shared (`Arc<TParams>`): the declaration's answer, every `TArgs` that
// applies it and every `Forall` over it point at the same list.
//
// `TArgs` is either empty (no allocation; the default) or a shared pair of the generic's
// `TParams` and one argument per parameter. Copying a `TArgs` copies one pointer; the pair is
// changed only through `split_mut`, which copies it first when it is shared (copy on write),
// keeping the `TParams` list shared.

#pragma once

#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/arc.h"
#include "types/function_ref.h"
#include "types/quantified.h"
#include "types/type.h"

#include <span>
#include <utility>
#include <vector>

namespace torvane {

class TParams : public RefCounted {
public:
  TParams() = default;
  explicit TParams(std::vector<Quantified> ps) : params_(std::move(ps)) {}
  static Arc<TParams> make(std::vector<Quantified> ps) { return Arc<TParams>::make(std::move(ps)); }
  // The one static empty list.
  static const Arc<TParams> &empty_list();

  size_t size() const { return params_.size(); }
  bool empty() const { return params_.empty(); }
  const Quantified &operator[](size_t i) const { return params_[i]; }
  std::span<const Quantified> items() const { return params_; }
  auto begin() const { return params_.begin(); }
  auto end() const { return params_.end(); }
  // Replaces, in the bounds and constraints of a freshly computed parameter list, every class
  // type whose own parameters are restricted by the same class without type arguments.
  static std::vector<Quantified> truncate_recursive_targs(std::vector<Quantified> params);
  static void strip_recursive_class_targs(Type &t);

  // Only for a list no one else holds yet (construction, or after `Arc::make_mut`).
  std::vector<Quantified> &items_mut() { return params_; }

  // Keeps the list and every record its parameters' defaults and restrictions hold to the end
  // of the process (types/arc.h; in place of the record-only step of `RefCounted`).
  void make_immortal() const;

  friend bool operator==(const TParams &a, const TParams &b) { return a.params_ == b.params_; }
  friend int compare(const TParams &a, const TParams &b);
  friend void hash_into(Hasher &h, const TParams &p);
  friend void debug_fmt(std::string &out, const TParams &p);

private:
  std::vector<Quantified> params_;
};

// By content, with a shortcut for the same list.
bool tparams_equal(const Arc<TParams> &a, const Arc<TParams> &b);
int tparams_compare(const Arc<TParams> &a, const Arc<TParams> &b);

struct TArgsPair : RefCounted {
  Arc<TParams> tparams;
  std::vector<Type> args;
  TArgsPair(Arc<TParams> p, std::vector<Type> a) : tparams(std::move(p)), args(std::move(a)) {}
};

class Substitution;

class TArgs {
public:
  TArgs() = default;
  // Pairs a parameter list with its arguments. Lists of different lengths are a broken
  // invariant; two empty lists give the empty TArgs without allocating.
  static TArgs make(Arc<TParams> tparams, std::vector<Type> args);

  bool empty() const { return !pair_; }
  // An empty TArgs reads as the static empty parameter list and no arguments.
  const Arc<TParams> &tparams() const { return pair_ ? pair_->tparams : TParams::empty_list(); }
  std::span<const Type> args() const {
    return pair_ ? std::span<const Type>(pair_->args) : std::span<const Type>();
  }
  size_t size() const { return pair_ ? pair_->args.size() : 0; }
  const void *pair_identity() const { return pair_.get(); }
  // Keeps the argument record, its parameter list and what the arguments hold to the end of
  // the process (types/arc.h).
  void make_immortal() const;
  bool shares_pair_with(const TArgs &o) const { return same(pair_, o.pair_); }

  // Copy on write: the parameter list (read-only) and the arguments (mutable).
  std::pair<const TParams &, std::span<Type>> split_mut();
  // (parameter, mutable argument) pairs in order.
  template <class F> void iter_paired_mut(F &&f) {
    auto [ps, as] = split_mut();
    size_t n = ps.size() < as.size() ? ps.size() : as.size();
    for (size_t i = 0; i < n; ++i) f(ps[i], as[i]);
  }

  // Parameter i maps to argument i.
  Substitution substitution() const;
  // Applies these arguments to a type in place (alias references take them as their args).
  void substitute_into_mut(Type &t) const;
  // Substitutes into every argument and re-simplifies the unions in them.
  TArgs substitute_with(const Substitution &s) const;
  // How many leading arguments printing shows.
  size_t display_count() const;

  void recurse(FunctionRef<void(const Type &)> f) const {
    for (const auto &a : args()) f(a);
  }
  // A shared argument record is copied at the first argument `f` changes, not before: the
  // arguments up to it are rewritten on copies, so a walk that changes nothing copies nothing.
  void recurse_mut(FunctionRef<void(Type &)> f) {
    if (!pair_) return;
    if (pair_.unique()) {
      for (auto &a : pair_.make_mut().args) f(a);
      return;
    }
    recurse_mut_shared(f);
  }

  friend bool operator==(const TArgs &a, const TArgs &b);
  friend int compare(const TArgs &a, const TArgs &b);
  friend void hash_into(Hasher &h, const TArgs &t);
  friend void debug_fmt(std::string &out, const TArgs &t);

private:
  void recurse_mut_shared(FunctionRef<void(Type &)> f);

  Arc<TArgsPair> pair_;
};

static_assert(sizeof(TArgs) == sizeof(void *), "TArgs is one pointer");

// A map from type parameters (by identity) to types. Keys and values are borrowed: the map
// must not outlive what they point at.
class Substitution {
public:
  struct Key {
    const Quantified *q;
    friend bool operator==(const Key &a, const Key &b) { return *a.q == *b.q; }
    friend void hash_into(Hasher &h, const Key &k) { h.write(*k.q); }
  };

  Substitution() = default;
  void insert(const Quantified &q, const Type &t) { map_.insert(Key{&q}, &t); }
  const Type *get(const Quantified &q) const {
    const Type *const *v = map_.get(Key{&q});
    return v ? *v : nullptr;
  }
  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }

  // The type with every mapped parameter replaced (untouched when the map is empty).
  Type substitute_into(Type t) const;
  void substitute_into_mut(Type &t) const;

private:
  SmallMap<Key, const Type *> map_;
};

// The kind of declaration a type-parameter list belongs to.
enum class TParamsSource : uint8_t { Class, TypeAlias, Function };
// "class", "type alias", "function".
std::string_view display_name(TParamsSource s);

} // namespace torvane
