/*
 * Gives signatures a structural order, hash and debug text, walks the types inside them, and
 * derives new signatures or facts from them. The relations and walks nest: a callable hands over
 * to its parameters, these to a list or a prefix, and these to single parameters and their
 * defaults, with the return type last. Copies of a signature share parameter lists and defaults,
 * so the mutable walks write in place only when a record has one holder and otherwise replace it
 * once a type has changed. Equality, ordering and hashing must look at the same parts, so a new
 * field has to be added to each of them.
 */
#include "types/callable.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/literal.h"
#include "types/quantified.h"
#include "types/quantified_ops.h"
#include "types/tparams.h"
#include "types/type_ops.h"

namespace torvane {

// Relations and debug forms.

int compare(const DefaultValue &a, const DefaultValue &b) {
  // The display text counts as well as the type: two defaults of equal type recorded as `1` and
  // `2` are different, and order by that text.
  TORVANE_CMP(a.ty, b.ty);
  return cmp3(a.display, b.display);
}
void hash_into(Hasher &h, const DefaultValue &d) {
  h.write(d.ty);
  h.write(d.display);
}
void debug_fmt(std::string &out, const DefaultValue &d) {
  DebugStruct(out, "DefaultValue").field("ty", d.ty).field("display", d.display).finish();
}

// After the kind, a missing default sorts before a recorded one. The identity test also covers two
// optional parameters without a default, since both pointers are then null; past the next line
// both can be dereferenced.
int compare(const Required &a, const Required &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  if (a.kind_ == Required::Kind::Required) return 0;
  if (same(a.default_, b.default_)) return 0;
  if (!a.default_ || !b.default_) return a.default_ ? 1 : -1;
  return cmp3(a.default_->value, b.default_->value);
}
void hash_into(Hasher &h, const Required &r) {
  h.write_u64(static_cast<uint64_t>(r.kind_));
  if (r.kind_ == Required::Kind::Optional) {
    // Presence is hashed before the value, so an optional parameter without a default still feeds
    // something of its own into the hash.
    h.write_u64(r.default_ ? 1 : 0);
    if (r.default_) h.write(r.default_->value);
  }
}
void debug_fmt(std::string &out, const Required &r) {
  if (r.kind_ == Required::Kind::Required) {
    out += "Required";
    return;
  }
  std::optional<DefaultValue> d;
  if (r.default_) d = r.default_->value;
  DebugTuple(out, "Optional").field(d).finish();
}

// Reached through `rewrite_default`, which has already returned when there is no default; the
// dereference here relies on that. `f` works on a copy of the type, and an unchanged word keeps
// the shared record. Otherwise this holder gets a new record with the new type and the old display
// text, while the other holders keep theirs.
void Required::rewrite_shared_default(FunctionRef<void(Type &)> f) {
  Type ty = default_->value.ty;
  f(ty);
  if (ty.same_word(default_->value.ty)) return;
  default_ = Arc<SharedDefault>::make(DefaultValue{std::move(ty), default_->value.display});
}

static std::string_view param_kind_name(Param::Kind k) {
  switch (k) {
  case Param::Kind::PosOnly:
    return "PosOnly";
  case Param::Kind::Pos:
    return "Pos";
  case Param::Kind::Varargs:
    return "Varargs";
  case Param::Kind::KwOnly:
    return "KwOnly";
  case Param::Kind::Kwargs:
    return "Kwargs";
  }
  TORVANE_UNREACHABLE("bad param kind");
}

// `required_` is left out for Varargs and Kwargs, where it is only a filler value. Asking `a`
// alone is enough because the kinds have already been found equal; the ordering and the hash leave
// it out in the same cases.
bool operator==(const Param &a, const Param &b) {
  return a.kind_ == b.kind_ && a.name_ == b.name_ && a.ty_ == b.ty_ &&
         (!a.has_required() || a.required_ == b.required_);
}
int compare(const Param &a, const Param &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  TORVANE_CMP(a.name_, b.name_);
  TORVANE_CMP(a.ty_, b.ty_);
  if (a.has_required()) return cmp3(a.required_, b.required_);
  return 0;
}
void hash_into(Hasher &h, const Param &p) {
  h.write_u64(static_cast<uint64_t>(p.kind_));
  h.write(p.name_);
  h.write(p.ty_);
  if (p.has_required()) h.write(p.required_);
}
void debug_fmt(std::string &out, const Param &p) {
  DebugTuple t(out, param_kind_name(p.kind_));
  t.field(p.name_).field(p.ty_);
  if (p.has_required()) t.field(p.required_);
  t.finish();
}

// A required parameter has no default record, so it also yields "...". Recorded text wins over the
// type: a default with literal type 3 and the text `LIMIT` prints as `LIMIT`, and without the text
// as the literal's value.
std::string Param::fmt_default(const Required &r) {
  const DefaultValue *d = r.default_value();
  if (!d) return "...";
  if (d->display) return *d->display;
  if (const Literal *l = d->ty.get_if<TypeKind::Literal>()) return display_string(l->value);
  if (d->ty.is_none()) return "None";
  return "...";
}

void Param::recurse(FunctionRef<void(const Type &)> f) const {
  f(ty_);
  if (const DefaultValue *d = default_value()) f(d->ty);
}
void Param::recurse_mut(FunctionRef<void(Type &)> f) {
  f(ty_);
  if (has_required()) required_.rewrite_default(f);
}

bool operator==(const PrefixParam &a, const PrefixParam &b) {
  return a.kind_ == b.kind_ && a.name_ == b.name_ && a.ty_ == b.ty_ && a.required_ == b.required_;
}
int compare(const PrefixParam &a, const PrefixParam &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  TORVANE_CMP(a.name_, b.name_);
  TORVANE_CMP(a.ty_, b.ty_);
  return cmp3(a.required_, b.required_);
}
void hash_into(Hasher &h, const PrefixParam &p) {
  h.write_u64(static_cast<uint64_t>(p.kind_));
  h.write(p.name_);
  h.write(p.ty_);
  h.write(p.required_);
}
void debug_fmt(std::string &out, const PrefixParam &p) {
  DebugTuple(out, p.kind_ == PrefixParam::Kind::PosOnly ? "PosOnly" : "Pos")
      .field(p.name_)
      .field(p.ty_)
      .field(p.required_)
      .finish();
}

void PrefixParam::recurse(FunctionRef<void(const Type &)> f) const {
  f(ty_);
  if (const DefaultValue *d = required_.default_value()) f(d->ty);
}
void PrefixParam::recurse_mut(FunctionRef<void(Type &)> f) {
  f(ty_);
  required_.rewrite_default(f);
}

Param PrefixParam::to_param_preserve_name() const {
  switch (kind_) {
  case Kind::PosOnly:
    return Param::pos_only(name_, ty_, required_);
  case Kind::Pos:
    // `name_` can be dereferenced because the `pos` factory takes a plain name, so a Pos prefix
    // parameter is built with one; only PosOnly may lack it.
    return Param::pos(*name_, ty_, required_);
  }
  TORVANE_UNREACHABLE("bad prefix param kind");
}

int compare(const ParamList &a, const ParamList &b) {
  // Lists sharing a record are equal without a look at their items, and two lists with no record
  // match here too. An empty list that went through `items_mut` does hold a record, so it falls
  // through to the item comparison and still equals one without.
  if (same(a.rec_, b.rec_)) return 0;
  return cmp3(a.items(), b.items());
}
void hash_into(Hasher &h, const ParamList &p) { h.write(p.items()); }
void debug_fmt(std::string &out, const ParamList &p) {
  DebugTuple(out, "ParamList").field(p.items()).finish();
}
// `items()` returns a reference even when the list holds no record, so the empty vector needs
// static lifetime.
const std::vector<Param> &ParamList::empty_items() {
  static const std::vector<Param> none;
  return none;
}
void ParamList::recurse(FunctionRef<void(const Type &)> f) const {
  for (const auto &p : items()) p.recurse(f);
}
// A sole holder is rewritten in place. A shared record must not be, since the change would show up
// in the other lists that hold it.
void ParamList::recurse_mut(FunctionRef<void(Type &)> f) {
  if (!rec_) return;
  if (rec_.unique()) {
    for (auto &p : rec_.make_mut().items) p.recurse_mut(f);
    return;
  }
  recurse_mut_shared(f);
}
// Walks a shared list without copying it until `f` changes something, and hands each slot to `f`
// exactly once. With `(a: int, b: T = d)` and an `f` that changes only `T`, `a` is visited on a
// temporary, `b` triggers the copy and receives the new type, its default is then visited in the
// copy, and later parameters are walked there directly. Restarting the walk on the copy would call
// `f` twice on the earlier slots.
void ParamList::recurse_mut_shared(FunctionRef<void(Type &)> f) {
  const std::vector<Param> &old = rec_->items;
  size_t n = old.size();
  for (size_t i = 0; i < n; ++i) {
    // The same slots in the same order as `Param::recurse_mut`: the type, then the default's.
    Type ty = old[i].ty();
    f(ty);
    if (!ty.same_word(old[i].ty())) {
      // `old` is not read again: the copy may drop this holder's share of it.
      std::vector<Param> &own = rec_.make_mut().items;
      own[i].ty_mut() = std::move(ty);
      // The default of this parameter has not been visited yet, so it is handed to `f` here,
      // before the walk goes on with the next parameter.
      if (own[i].has_required()) own[i].required_mut().rewrite_default(f);
      for (++i; i < n; ++i) own[i].recurse_mut(f);
      return;
    }
    const DefaultValue *d = old[i].default_value();
    if (!d) continue;
    Type dty = d->ty;
    f(dty);
    if (dty.same_word(d->ty)) continue;
    std::vector<Param> &own = rec_.make_mut().items;
    // The copy shares the default's record with `old`, so this replaces it in the copy only.
    own[i].required_mut().rewrite_default([&](Type &t) { t = std::move(dty); });
    // Both slots of parameter `i` are done, so the walk resumes at `i + 1`.
    for (++i; i < n; ++i) own[i].recurse_mut(f);
    return;
  }
}

// The kind is compared first, so a List and a Partial with the same parameters differ. It also
// decides which member may be read: `spec_` is filled only by the `param_spec` factory and is null
// for the other kinds.
bool operator==(const Params &a, const Params &b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case Params::Kind::List:
  case Params::Kind::Partial:
    return a.list_ == b.list_;
  case Params::Kind::Ellipsis:
  case Params::Kind::Materialization:
    return true;
  case Params::Kind::ParamSpec:
    return a.spec_->prefix == b.spec_->prefix && a.spec_->spec == b.spec_->spec;
  }
  TORVANE_UNREACHABLE("bad params kind");
}
int compare(const Params &a, const Params &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  switch (a.kind_) {
  case Params::Kind::List:
  case Params::Kind::Partial:
    return cmp3(a.list_, b.list_);
  case Params::Kind::Ellipsis:
  case Params::Kind::Materialization:
    return 0;
  case Params::Kind::ParamSpec:
    TORVANE_CMP(a.spec_->prefix, b.spec_->prefix);
    return cmp3(a.spec_->spec, b.spec_->spec);
  }
  TORVANE_UNREACHABLE("bad params kind");
}
void hash_into(Hasher &h, const Params &p) {
  h.write_u64(static_cast<uint64_t>(p.kind_));
  switch (p.kind_) {
  case Params::Kind::List:
  case Params::Kind::Partial:
    h.write(p.list_);
    return;
  case Params::Kind::Ellipsis:
  case Params::Kind::Materialization:
    return;
  case Params::Kind::ParamSpec:
    h.write(p.spec_->prefix);
    h.write(p.spec_->spec);
    return;
  }
}
void debug_fmt(std::string &out, const Params &p) {
  switch (p.kind_) {
  case Params::Kind::List:
    DebugTuple(out, "List").field(p.list_).finish();
    return;
  case Params::Kind::Partial:
    DebugTuple(out, "Partial").field(p.list_).finish();
    return;
  case Params::Kind::Ellipsis:
    out += "Ellipsis";
    return;
  case Params::Kind::Materialization:
    out += "Materialization";
    return;
  case Params::Kind::ParamSpec:
    DebugTuple(out, "ParamSpec").field(p.spec_->prefix).field(p.spec_->spec).finish();
    return;
  }
}

void Params::recurse(FunctionRef<void(const Type &)> f) const {
  switch (kind_) {
  case Kind::List:
  case Kind::Partial:
    list_.recurse(f);
    return;
  case Kind::Ellipsis:
  case Kind::Materialization:
    return;
  case Kind::ParamSpec:
    for (const auto &p : spec_->prefix) p.recurse(f);
    f(spec_->spec);
    return;
  }
}
// Visits the slots in the same order as `recurse`: for a parameter specification the prefix
// parameters first, then the specification's own type.
void Params::recurse_mut(FunctionRef<void(Type &)> f) {
  switch (kind_) {
  case Kind::List:
  case Kind::Partial:
    list_.recurse_mut(f);
    return;
  case Kind::Ellipsis:
  case Kind::Materialization:
    return;
  case Kind::ParamSpec:
    for (auto &p : spec_->prefix) p.recurse_mut(f);
    f(spec_->spec);
    return;
  }
}

int compare(const Callable &a, const Callable &b) {
  TORVANE_CMP(a.params, b.params);
  return cmp3(a.ret, b.ret);
}
void hash_into(Hasher &h, const Callable &c) {
  h.write(c.params);
  h.write(c.ret);
}
void debug_fmt(std::string &out, const Callable &c) {
  DebugStruct(out, "Callable").field("params", c.params).field("ret", c.ret).finish();
}

Type Callable::to_type() && { return Type::make<TypeKind::Callable>(std::move(*this)); }
Type Callable::to_type() const & { return Type::make<TypeKind::Callable>(*this); }

// Operations.

std::optional<std::pair<const Type *, Callable>>
Callable::split_first_param(Owner<Type> &owner) const {
  // The returned pointer refers into this callable, or into `owner` for `...`, so it must not
  // outlive them; the remaining signature is a separate value. `(self: A, x: B) -> R` gives `A`
  // and `(x: B) -> R`.
  switch (params.kind()) {
  case Params::Kind::List:
  case Params::Kind::Partial: {
    const auto &items = params.param_list().items();
    if (items.empty()) return std::nullopt;
    // `*args` can absorb the receiver and still accept further arguments, so it stays in the
    // signature, which is returned whole.
    if (items[0].kind() == Param::Kind::Varargs) return std::make_pair(&items[0].ty(), *this);
    std::vector<Param> rest(items.begin() + 1, items.end());
    // The rest keeps the kind it came from, so a Partial does not turn into a List.
    Params p = params.kind() == Params::Kind::List ? Params::list(ParamList(std::move(rest)))
                                                   : Params::partial(ParamList(std::move(rest)));
    return std::make_pair(&items[0].ty(), Callable(std::move(p), ret));
  }
  case Params::Kind::Ellipsis:
    return std::make_pair(&owner.push(Type::any_implicit()), *this);
  case Params::Kind::Materialization:
    return std::nullopt;
  case Params::Kind::ParamSpec: {
    const auto &prefix = params.prefix();
    if (prefix.empty()) return std::nullopt;
    std::vector<PrefixParam> rest(prefix.begin() + 1, prefix.end());
    return std::make_pair(
        &prefix[0].ty(),
        Callable(Params::param_spec(std::move(rest), params.param_spec_type()), ret));
  }
  }
  TORVANE_UNREACHABLE("bad params kind");
}

std::optional<Callable> Callable::strip_first_param() const {
  // A local owner is enough: only the first half of the pair can point into it, and that half is
  // dropped here.
  Owner<Type> owner;
  auto split = split_first_param(owner);
  if (!split) return std::nullopt;
  return std::move(split->second);
}

const Type *Callable::get_first_param() const {
  // Allocated once and never freed, so the pointer returned for `...` stays valid without an
  // owner. The other results point into this callable.
  static const Type *implicit_any = new Type(Type::any_implicit());
  switch (params.kind()) {
  case Params::Kind::List:
  case Params::Kind::Partial: {
    const auto &items = params.param_list().items();
    return items.empty() ? nullptr : &items[0].ty();
  }
  case Params::Kind::Ellipsis:
    return implicit_any;
  case Params::Kind::Materialization:
    return nullptr;
  case Params::Kind::ParamSpec:
    return params.prefix().empty() ? nullptr : &params.prefix()[0].ty();
  }
  TORVANE_UNREACHABLE("bad params kind");
}

Callable Callable::with_gradual_tparams(std::span<const Quantified> tparams) const {
  // The pointers refer to the caller's span and are used only during this call.
  std::vector<const Quantified *> refs;
  refs.reserve(tparams.size());
  for (const auto &q : tparams) refs.push_back(&q);
  Callable c = *this;
  // The replacement has to fit the position of its kind: a plain type variable becomes the
  // implicit Any, a parameter specification `...`, and a type-variable tuple an unbounded tuple of
  // Any. Parameters not in the span give no replacement.
  auto f = [&](const Quantified &q) -> std::optional<Type> {
    for (const Quantified *r : refs) {
      if (*r == q) {
        switch (q.kind) {
        case QuantifiedKind::TypeVar:
          return Type::any_implicit();
        case QuantifiedKind::IntVar:
          return gradual_int_dimension_type();
        case QuantifiedKind::ParamSpec:
          return Type::ellipsis();
        case QuantifiedKind::TypeVarTuple:
          return unbounded_tuple(Type::any_implicit());
        }
      }
    }
    return std::nullopt;
  };
  // `c` still shares its parameter records with this callable; the mutable walk separates them at
  // the first change, so the original is not altered.
  c.recurse_mut([&](Type &t) { subst_mut_fn(t, f); });
  return c;
}

// Gives the least and greatest number of arguments accepted by position, by keyword and in total.
// `(a, /, b, c=1, *, d)` gives positional 1 to 3, keyword 1 to 3 and overall 3 to 4.
ArgCounts Callable::arg_counts() const {
  ArgCounts r;
  switch (params.kind()) {
  case Params::Kind::Ellipsis:
  case Params::Kind::Materialization:
    r.positional = ArgCount{0, std::nullopt};
    r.keyword = ArgCount{0, std::nullopt};
    r.overall = ArgCount{0, std::nullopt};
    return r;
  case Params::Kind::ParamSpec: {
    // A prefix of two gives positional and overall counts of 2 upwards and a keyword count of 0
    // upwards, as the specification sets no upper bound.
    size_t n = params.prefix().size();
    r.positional = ArgCount{n, std::nullopt};
    r.keyword = ArgCount{0, std::nullopt};
    r.overall = ArgCount{n, std::nullopt};
    return r;
  }
  case Params::Kind::List:
  case Params::Kind::Partial:
    break;
  }
  // An absent maximum means unbounded and must stay so: in `(*args, k)` the overall maximum is
  // already gone when `k` is counted.
  auto grow = [](ArgCount &c) {
    if (c.max) ++*c.max;
  };
  for (const auto &p : params.param_list().items()) {
    bool req = p.has_required() && p.required().is_required();
    switch (p.kind()) {
    case Param::Kind::PosOnly:
      grow(r.positional);
      grow(r.overall);
      if (req) {
        ++r.positional.min;
        ++r.overall.min;
      }
      break;
    case Param::Kind::Pos:
      grow(r.positional);
      grow(r.keyword);
      grow(r.overall);
      // A required Pos parameter may be passed either way, so neither the positional nor the
      // keyword minimum can demand it; only the overall one does.
      if (req) ++r.overall.min;
      break;
    case Param::Kind::Varargs:
      r.positional.max = std::nullopt;
      r.overall.max = std::nullopt;
      break;
    case Param::Kind::KwOnly:
      grow(r.keyword);
      grow(r.overall);
      if (req) {
        ++r.keyword.min;
        ++r.overall.min;
      }
      break;
    case Param::Kind::Kwargs:
      r.keyword.max = std::nullopt;
      r.overall.max = std::nullopt;
      break;
    }
  }
  return r;
}

// The result refers either to this list or to `storage`, so both must live as long as it is used.
// With an empty prefix `storage` is left untouched. The items are gathered in a local vector
// before the assignment, so this list is read completely before `storage` changes.
const ParamList &ParamList::prepend_types(std::span<const PrefixParam> prefix,
                                          ParamList &storage) const {
  if (prefix.empty()) return *this;
  std::vector<Param> items;
  items.reserve(prefix.size() + size());
  for (const auto &p : prefix) items.push_back(p.to_param_preserve_name());
  for (const auto &p : this->items()) items.push_back(p);
  storage = ParamList(std::move(items));
  return storage;
}

// Unlike `to_param_preserve_name`, this turns Pos entries into PosOnly ones too: the name is kept,
// but `arg_counts` no longer counts them as keyword arguments. The fields can be moved out because
// the prefix is taken by value and `PrefixParam` befriends this class.
ParamList ParamList::new_types(std::vector<PrefixParam> prefix) {
  std::vector<Param> items;
  items.reserve(prefix.size());
  for (auto &p : prefix) {
    items.push_back(Param::pos_only(std::move(p.name_), std::move(p.ty_), std::move(p.required_)));
  }
  return ParamList(std::move(items));
}

// Other parameters do not matter: `(x: int, *args: Any, **kwargs: Any)` qualifies, while `*args:
// Any` alone does not.
bool params_are_gradual_variadic(std::span<const Param> params) {
  bool args = false;
  bool kwargs = false;
  for (const auto &p : params) {
    if (p.kind() == Param::Kind::Varargs && p.ty().is_any()) args = true;
    if (p.kind() == Param::Kind::Kwargs && p.ty().is_any()) kwargs = true;
  }
  return args && kwargs;
}

} // namespace torvane
