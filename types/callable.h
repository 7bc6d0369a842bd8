// Call signatures: `Callable` (parameters and return type), `Params` (an explicit list, a
// functools.partial remainder, `...`, the materialized `...`, or a parameter-specification
// form with a prefix), `Param`, `PrefixParam`, `Required` and `DefaultValue`; plus the
// operations on signatures that binding, overloads, assignability and printing need.

#pragma once

#include "types/arc.h"
#include "types/box.h"
#include "types/deps/adapters.h"
#include "types/function_ref.h"
#include "types/type.h"
#include "util/arc_id.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane {

class Quantified;

struct DefaultValue {
  Type ty;
  std::optional<std::string> display;

  friend bool operator==(const DefaultValue &, const DefaultValue &) = default;
  friend int compare(const DefaultValue &a, const DefaultValue &b);
  friend void hash_into(Hasher &h, const DefaultValue &d);
  friend void debug_fmt(std::string &out, const DefaultValue &d);
};

class Required {
public:
  enum class Kind : uint8_t { Required, Optional };

  Required() = default;
  static Required required() { return Required(); }
  // Without a default, no empty `std::optional<DefaultValue>` is made and destroyed at the call
  // (GCC 12 also took that one for uninitialized where it was inlined).
  static Required optional() {
    Required r;
    r.kind_ = Kind::Optional;
    return r;
  }
  static Required optional(std::optional<DefaultValue> d) {
    Required r = optional();
    if (d) r.default_ = Arc<SharedDefault>::make(std::move(*d));
    return r;
  }

  Kind kind() const { return kind_; }
  bool is_required() const { return kind_ == Kind::Required; }
  // The recorded default of an optional parameter, if any.
  const DefaultValue *default_value() const { return default_ ? &default_->value : nullptr; }
  // Hands the default's type, if any, to `f`. A default is shared by every copy of its
  // signature (copying a signature copies no default), so a shared one is rewritten on a copy
  // of its type and replaced only when `f` changed it.
  void rewrite_default(FunctionRef<void(Type &)> f) {
    if (!default_) return;
    if (default_.unique()) {
      f(default_.make_mut().value.ty);
      return;
    }
    rewrite_shared_default(f);
  }

  friend bool operator==(const Required &a, const Required &b) {
    if (a.kind_ != b.kind_) return false;
    if (same(a.default_, b.default_)) return true;
    if (!a.default_ || !b.default_) return false;
    return a.default_->value == b.default_->value;
  }
  friend int compare(const Required &a, const Required &b);
  friend void hash_into(Hasher &h, const Required &r);
  friend void debug_fmt(std::string &out, const Required &r);

private:
  struct SharedDefault final : RefCounted {
    DefaultValue value;
    explicit SharedDefault(DefaultValue v) : value(std::move(v)) {}
  };
  void rewrite_shared_default(FunctionRef<void(Type &)> f);

  Kind kind_ = Kind::Required;
  Arc<SharedDefault> default_;
};

class Param {
public:
  enum class Kind : uint8_t { PosOnly, Pos, Varargs, KwOnly, Kwargs };

  static Param pos_only(std::optional<Name> name, Type ty, Required req) {
    return Param(Kind::PosOnly, std::move(name), std::move(ty), std::move(req));
  }
  static Param pos(Name name, Type ty, Required req) {
    return Param(Kind::Pos, std::move(name), std::move(ty), std::move(req));
  }
  static Param varargs(std::optional<Name> name, Type ty) {
    return Param(Kind::Varargs, std::move(name), std::move(ty), Required());
  }
  static Param kw_only(Name name, Type ty, Required req) {
    return Param(Kind::KwOnly, std::move(name), std::move(ty), std::move(req));
  }
  static Param kwargs(std::optional<Name> name, Type ty) {
    return Param(Kind::Kwargs, std::move(name), std::move(ty), Required());
  }

  Kind kind() const { return kind_; }
  const std::optional<Name> &name() const { return name_; }
  const Type &ty() const { return ty_; }
  Type &ty_mut() { return ty_; }
  // PosOnly, Pos and KwOnly only.
  bool has_required() const {
    return kind_ == Kind::PosOnly || kind_ == Kind::Pos || kind_ == Kind::KwOnly;
  }
  const Required &required() const { return required_; }
  Required &required_mut() { return required_; }
  // The recorded default's type of an optional PosOnly, Pos or KwOnly parameter.
  const DefaultValue *default_value() const {
    return has_required() ? required_.default_value() : nullptr;
  }

  // The text of an optional parameter's default: its recorded source text, else the value of
  // a literal or None default, else "...".
  static std::string fmt_default(const Required &r);

  // The type, then the default's type when it has one.
  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const Param &a, const Param &b);
  friend int compare(const Param &a, const Param &b);
  friend void hash_into(Hasher &h, const Param &p);
  friend void debug_fmt(std::string &out, const Param &p);

private:
  Param(Kind k, std::optional<Name> n, Type t, Required r)
      : kind_(k), name_(std::move(n)), ty_(std::move(t)), required_(std::move(r)) {}
  Kind kind_;
  std::optional<Name> name_;
  Type ty_;
  Required required_;
};

// Hot records: a size change should be deliberate.
static_assert(sizeof(Param) <= 64);

class PrefixParam {
  friend class ParamList;

public:
  enum class Kind : uint8_t { PosOnly, Pos };

  static PrefixParam pos_only(std::optional<Name> name, Type ty, Required req) {
    return PrefixParam(Kind::PosOnly, std::move(name), std::move(ty), std::move(req));
  }
  static PrefixParam pos(Name name, Type ty, Required req) {
    return PrefixParam(Kind::Pos, std::move(name), std::move(ty), std::move(req));
  }

  Kind kind() const { return kind_; }
  const std::optional<Name> &name() const { return name_; }
  const Type &ty() const { return ty_; }
  Type &ty_mut() { return ty_; }
  const Required &required() const { return required_; }
  Required &required_mut() { return required_; }

  // A PosOnly prefix parameter becomes a PosOnly parameter, a Pos one a Pos parameter.
  Param to_param_preserve_name() const;

  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const PrefixParam &a, const PrefixParam &b);
  friend int compare(const PrefixParam &a, const PrefixParam &b);
  friend void hash_into(Hasher &h, const PrefixParam &p);
  friend void debug_fmt(std::string &out, const PrefixParam &p);

private:
  PrefixParam(Kind k, std::optional<Name> n, Type t, Required r)
      : kind_(k), name_(std::move(n)), ty_(std::move(t)), required_(std::move(r)) {}
  Kind kind_;
  std::optional<Name> name_;
  Type ty_;
  Required required_;
};

class ParamList {
public:
  ParamList() = default;
  // An empty list holds no record.
  explicit ParamList(std::vector<Param> items)
      : rec_(items.empty() ? Arc<Shared>() : Arc<Shared>::make(std::move(items))) {}

  // Prefix parameters turned into parameters, then this list; the list itself (no copy) when
  // the prefix is empty.
  const ParamList &prepend_types(std::span<const PrefixParam> prefix, ParamList &storage) const;
  // Each prefix parameter as a positional-only parameter with the same name, type and
  // requiredness.
  static ParamList new_types(std::vector<PrefixParam> prefix);

  const std::vector<Param> &items() const { return rec_ ? rec_->items : empty_items(); }
  // Copies of a list share its parameters until one of them is changed: this copies them
  // first when another list holds them. Write through the reference right away; a copy of
  // this list taken before the write would see it.
  std::vector<Param> &items_mut() {
    if (!rec_) rec_ = Arc<Shared>::make(std::vector<Param>());
    return rec_.make_mut().items;
  }
  size_t size() const { return rec_ ? rec_->items.size() : 0; }
  bool empty() const { return !rec_ || rec_->items.empty(); }
  bool shares_items_with(const ParamList &o) const { return same(rec_, o.rec_); }

  void recurse(FunctionRef<void(const Type &)> f) const;
  // Shared parameters are copied at the first type `f` changes, not before: the types up to
  // it are rewritten on copies, so a walk that changes nothing copies nothing.
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const ParamList &a, const ParamList &b) {
    return same(a.rec_, b.rec_) || a.items() == b.items();
  }
  friend int compare(const ParamList &a, const ParamList &b);
  friend void hash_into(Hasher &h, const ParamList &p);
  friend void debug_fmt(std::string &out, const ParamList &p);

private:
  // Reads and keeps the summary of the parameters in the shared record's header.
  friend struct SummaryAccess;

  struct Shared final : RefCounted {
    std::vector<Param> items;
    explicit Shared(std::vector<Param> v) : items(std::move(v)) {}
  };
  static const std::vector<Param> &empty_items();
  void recurse_mut_shared(FunctionRef<void(Type &)> f);

  Arc<Shared> rec_;
};

// True when there is a `*args: Any` and a `**kwargs: Any`, in any order.
bool params_are_gradual_variadic(std::span<const Param> params);

class Params {
public:
  enum class Kind : uint8_t { List, Partial, Ellipsis, Materialization, ParamSpec };

  static Params list(ParamList l) { return Params(Kind::List, std::move(l)); }
  static Params list(std::vector<Param> ps) { return list(ParamList(std::move(ps))); }
  static Params partial(ParamList l) { return Params(Kind::Partial, std::move(l)); }
  static Params ellipsis() { return Params(Kind::Ellipsis, {}); }
  static Params materialization() { return Params(Kind::Materialization, {}); }
  static Params param_spec(std::vector<PrefixParam> prefix, Type spec) {
    Params p(Kind::ParamSpec, {});
    p.spec_ = Box<SpecParts>(SpecParts{std::move(prefix), std::move(spec)});
    return p;
  }

  Kind kind() const { return kind_; }
  bool is_list_like() const { return kind_ == Kind::List || kind_ == Kind::Partial; }
  // List and Partial.
  const ParamList &param_list() const { return list_; }
  ParamList &param_list_mut() { return list_; }
  // ParamSpec.
  const std::vector<PrefixParam> &prefix() const { return spec_->prefix; }
  std::vector<PrefixParam> &prefix_mut() { return spec_->prefix; }
  const Type &param_spec_type() const { return spec_->spec; }
  Type &param_spec_type_mut() { return spec_->spec; }

  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const Params &a, const Params &b);
  friend int compare(const Params &a, const Params &b);
  friend void hash_into(Hasher &h, const Params &p);
  friend void debug_fmt(std::string &out, const Params &p);

private:
  struct SpecParts {
    std::vector<PrefixParam> prefix;
    Type spec;
  };
  Params(Kind k, ParamList l) : kind_(k), list_(std::move(l)) {}
  Kind kind_;
  ParamList list_;
  Box<SpecParts> spec_;
};

struct ArgCount {
  size_t min = 0;
  std::optional<size_t> max = 0; // none: unbounded
  friend bool operator==(const ArgCount &, const ArgCount &) = default;
};

struct ArgCounts {
  ArgCount positional;
  ArgCount keyword;
  ArgCount overall;
  friend bool operator==(const ArgCounts &, const ArgCounts &) = default;
};

class Callable {
public:
  Callable(Params p, Type r) : params(std::move(p)), ret(std::move(r)) {}
  static Callable list(std::vector<Param> ps, Type ret) {
    return Callable(Params::list(std::move(ps)), std::move(ret));
  }
  static Callable ellipsis(Type ret) { return Callable(Params::ellipsis(), std::move(ret)); }

  Params params;
  Type ret;

  // The first parameter's type (the receiver) and the rest of the signature; none for an empty
  // list, `Materialization` and a parameter specification with an empty prefix. For `...` the
  // implicit Any is pushed into `owner`.
  std::optional<std::pair<const Type *, Callable>> split_first_param(Owner<Type> &owner) const;
  std::optional<Callable> strip_first_param() const;
  const Type *get_first_param() const;
  // A copy in which the given type parameters are replaced by their gradual forms.
  Callable with_gradual_tparams(std::span<const Quantified> tparams) const;
  ArgCounts arg_counts() const;

  Type to_type() &&;
  Type to_type() const &;

  void recurse(FunctionRef<void(const Type &)> f) const {
    params.recurse(f);
    f(ret);
  }
  void recurse_mut(FunctionRef<void(Type &)> f) {
    params.recurse_mut(f);
    f(ret);
  }

  friend bool operator==(const Callable &a, const Callable &b) {
    return a.params == b.params && a.ret == b.ret;
  }
  friend int compare(const Callable &a, const Callable &b);
  friend void hash_into(Hasher &h, const Callable &c);
  friend void debug_fmt(std::string &out, const Callable &c);
};

static_assert(sizeof(Callable) <= 48);

} // namespace torvane
