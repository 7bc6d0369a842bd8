// Narrowed facets (what is known about attribute, index and key paths below a name) and their
// join across control-flow branches.

#include "types/type_info.h"

#include "types/all.h"
#include "types/display.h"

#include "python_parser/ast_ops.h"
#include "types/internal/debug.h"

#include <algorithm>

namespace torvane {

// Facet kinds and chains.

bool operator==(const FacetKind &a, const FacetKind &b) {
  // The kind decides which field carries meaning, so it is compared first: attribute `x` and key
  // "x" are different facets although their text agrees.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case FacetKind::Kind::Attribute:
    return a.attr_ == b.attr_;
  case FacetKind::Kind::Index:
    return a.index_ == b.index_;
  case FacetKind::Kind::Key:
    return a.key_ == b.key_;
  }
  TORVANE_UNREACHABLE("bad facet kind");
}

void hash_into(Hasher &h, const FacetKind &f) {
  // The kind is hashed ahead of the payload so that attribute `x` and key "x" feed different
  // sequences. The cast of a negative index loses nothing: -1 becomes 2^64 - 1, which no other
  // int64 value maps to.
  h.write_u64(static_cast<uint64_t>(f.kind_));
  switch (f.kind_) {
  case FacetKind::Kind::Attribute:
    h.write_str(f.attr_.view());
    return;
  case FacetKind::Kind::Index:
    h.write_u64(static_cast<uint64_t>(f.index_));
    return;
  case FacetKind::Kind::Key:
    h.write_str(f.key_);
    return;
  }
}

std::string FacetKind::display() const {
  switch (kind_) {
  case Kind::Attribute:
    return fmt::format(".{}", attr_.view());
  case Kind::Index:
    return fmt::format("[{}]", index_);
  case Kind::Key:
    return fmt::format("[\"{}\"]", key_);
  }
  TORVANE_UNREACHABLE("bad facet kind");
}

void debug_fmt(std::string &out, const FacetKind &f) {
  switch (f.kind_) {
  case FacetKind::Kind::Attribute:
    DebugTuple(out, "Attribute").field(f.attr_).finish();
    return;
  case FacetKind::Kind::Index:
    DebugTuple(out, "Index").field(f.index_).finish();
    return;
  case FacetKind::Kind::Key:
    DebugTuple(out, "Key").field(f.key_).finish();
    return;
  }
}

FacetChain::FacetChain(std::vector<FacetKind> steps) : steps_(std::move(steps)) {
  TORVANE_CHECK(!steps_.empty(), "a facet chain is never empty");
}

// The clone is allocated in the arena of the same OwnedExpr that holds it, so the copy lives as
// long as the returned pointer and does not depend on the tree `e` came from.
std::shared_ptr<const OwnedExpr> OwnedExpr::copy_of(const py::Expr &e) {
  auto owned = std::make_shared<OwnedExpr>();
  owned->expr = py::clone(e, owned->arena);
  return owned;
}

// The factories share storage: attribute() and variable_subscript() both fill name_, index() and
// match_arg() both fill index_. Readers must look at kind_ before using either field.
UnresolvedFacetKind UnresolvedFacetKind::attribute(Name n) {
  UnresolvedFacetKind f(Kind::Attribute);
  f.name_.id = std::move(n);
  return f;
}
UnresolvedFacetKind UnresolvedFacetKind::index(int64_t i) {
  UnresolvedFacetKind f(Kind::Index);
  f.index_ = i;
  return f;
}
UnresolvedFacetKind UnresolvedFacetKind::key(std::string k) {
  UnresolvedFacetKind f(Kind::Key);
  f.key_ = std::move(k);
  return f;
}
UnresolvedFacetKind UnresolvedFacetKind::variable_subscript(NameExpr name) {
  UnresolvedFacetKind f(Kind::VariableSubscript);
  f.name_ = std::move(name);
  return f;
}
// `cls` must not be null, because debug_fmt reads cls_->expr without a test.
UnresolvedFacetKind UnresolvedFacetKind::match_arg(std::shared_ptr<const OwnedExpr> cls,
                                                   uint32_t index) {
  UnresolvedFacetKind f(Kind::MatchArg);
  f.cls_ = std::move(cls);
  f.index_ = index;
  return f;
}

// A variable subscript prints its name without quotes, `[i]`, which keeps it apart from the string
// key `["i"]`. The match_arg form is a placeholder and not Python syntax.
std::string UnresolvedFacetKind::display() const {
  switch (kind_) {
  case Kind::Attribute:
    return fmt::format(".{}", name_.id.view());
  case Kind::Index:
    return fmt::format("[{}]", index_);
  case Kind::Key:
    return fmt::format("[\"{}\"]", key_);
  case Kind::VariableSubscript:
    return fmt::format("[{}]", name_.id.view());
  case Kind::MatchArg:
    return fmt::format(".<match_arg {}>", index_);
  }
  TORVANE_UNREACHABLE("bad facet kind");
}

void debug_fmt(std::string &out, const UnresolvedFacetKind &f) {
  using K = UnresolvedFacetKind::Kind;
  switch (f.kind_) {
  case K::Attribute:
    DebugTuple(out, "Attribute").field(f.name_.id).finish();
    return;
  case K::Index:
    DebugTuple(out, "Index").field(f.index_).finish();
    return;
  case K::Key:
    DebugTuple(out, "Key").field(f.key_).finish();
    return;
  case K::VariableSubscript:
    DebugTuple(out, "VariableSubscript").field(f.name_.id).finish();
    return;
  case K::MatchArg:
    DebugStruct(out, "MatchArg")
        .field("class", py::debug_string(f.cls_->expr))
        .field("index", f.index_)
        .finish();
    return;
  }
}

UnresolvedFacetChain::UnresolvedFacetChain(std::vector<UnresolvedFacetKind> steps)
    : steps_(std::move(steps)) {
  TORVANE_CHECK(!steps_.empty(), "a facet chain is never empty");
}

// No separator is needed because a step brings its own punctuation: attribute `a`, index 0 and key
// "k" give `.a[0]["k"]`.
std::string UnresolvedFacetChain::display() const {
  std::string s;
  for (const auto &f : steps_) s += f.display();
  return s;
}

void debug_fmt(std::string &out, const UnresolvedFacetChain &c) {
  DebugTuple(out, "UnresolvedFacetChain").field(c.steps_).finish();
}

// Nodes.

NarrowedFacet NarrowedFacet::leaf(Type t) {
  // A Leaf has a type and no map, so the kind must be checked before facets_ is touched.
  NarrowedFacet n;
  n.kind_ = Kind::Leaf;
  n.ty_ = std::move(t);
  return n;
}

// Holds both a type for the facet itself and narrows beneath it. The map may be empty:
// node_on_path builds such a node to have something to descend into.
NarrowedFacet NarrowedFacet::with_root(Type t, NarrowedFacets facets) {
  NarrowedFacet n;
  n.kind_ = Kind::WithRoot;
  n.ty_ = std::move(t);
  n.facets_ = Box<NarrowedFacets>(std::move(facets));
  return n;
}

// Describes a facet whose own type is unknown: deeper narrows, an optional completion type and a
// presence flag. ty_ is not filled here, which is why the joins ask has_type() before they read
// ty().
NarrowedFacet NarrowedFacet::without_root(std::optional<Type> completion, NarrowedFacets facets,
                                          bool present) {
  NarrowedFacet n;
  n.kind_ = Kind::WithoutRoot;
  n.completion_ = std::move(completion);
  n.facets_ = Box<NarrowedFacets>(std::move(facets));
  n.present_ = present;
  return n;
}

// Builds a chain by calling of_narrow, which calls back with one step less. For `[0].b` and type T
// the result is WithoutRoot{[0]: WithoutRoot{.b: Leaf(T)}}: the steps on the way get no type,
// since nothing was learned about them.
NarrowedFacet NarrowedFacet::new_(std::span<const FacetKind> rest, Type value) {
  if (rest.empty()) return leaf(std::move(value));
  return without_root(std::nullopt,
                      NarrowedFacets::of_narrow(rest[0], rest.subspan(1), std::move(value)), false);
}

NarrowedFacet NarrowedFacet::with_narrow(NarrowedFacet node, std::span<const FacetKind> rest,
                                         Type value) {
  // The path ends at this node, so the value becomes its type and the narrows beneath it stay. A
  // WithoutRoot node turns into WithRoot and thereby gives up its completion type and presence
  // flag.
  if (rest.empty()) {
    switch (node.kind_) {
    case Kind::Leaf:
      return leaf(std::move(value));
    case Kind::WithRoot:
      node.ty_ = std::move(value);
      return node;
    case Kind::WithoutRoot:
      return with_root(std::move(value), std::move(*node.facets_));
    }
  }
  switch (node.kind_) {
  // A leaf that gains a deeper narrow keeps its own type: Leaf(A) narrowed at `.y` to B becomes
  // WithRoot(A, {.y: Leaf(B)}).
  case Kind::Leaf:
    return with_root(std::move(node.ty_),
                     NarrowedFacets::of_narrow(rest[0], rest.subspan(1), std::move(value)));
  case Kind::WithRoot:
    node.facets_->add_narrow(rest[0], rest.subspan(1), std::move(value));
    return node;
  case Kind::WithoutRoot:
    node.facets_->add_narrow(rest[0], rest.subspan(1), std::move(value));
    // A deeper narrow discards the completion type recorded for this node, so key_facets_at then
    // reports the key without a type. The presence flag is kept.
    node.completion_.reset();
    return node;
  }
  TORVANE_UNREACHABLE("bad facet node");
}

// Visits the node's own type before the map beneath it. Completion types are visited too, although
// the display code does not print them. recurse_mut has to reach the same types, or a rewrite
// would leave some of them unchanged.
void NarrowedFacet::recurse(FunctionRef<void(const Type &)> f) const {
  switch (kind_) {
  case Kind::Leaf:
    f(ty_);
    return;
  case Kind::WithRoot:
    f(ty_);
    facets_->recurse(f);
    return;
  case Kind::WithoutRoot:
    if (completion_) f(*completion_);
    facets_->recurse(f);
    return;
  }
}

void NarrowedFacet::recurse_mut(FunctionRef<void(Type &)> f) {
  switch (kind_) {
  case Kind::Leaf:
    f(ty_);
    return;
  case Kind::WithRoot:
    f(ty_);
    facets_->recurse_mut(f);
    return;
  case Kind::WithoutRoot:
    if (completion_) f(*completion_);
    facets_->recurse_mut(f);
    return;
  }
}

bool operator==(const NarrowedFacet &a, const NarrowedFacet &b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case NarrowedFacet::Kind::Leaf:
    return a.ty_ == b.ty_;
  case NarrowedFacet::Kind::WithRoot:
    return a.ty_ == b.ty_ && *a.facets_ == *b.facets_;
  case NarrowedFacet::Kind::WithoutRoot:
    // Presence and completion are part of equality, so two nodes with the same deeper narrows
    // still differ when one of them is merely known to exist.
    return a.completion_ == b.completion_ && *a.facets_ == *b.facets_ && a.present_ == b.present_;
  }
  TORVANE_UNREACHABLE("bad facet node");
}

void debug_fmt(std::string &out, const NarrowedFacet &n) {
  switch (n.kind_) {
  case NarrowedFacet::Kind::Leaf:
    DebugTuple(out, "Leaf").field(n.ty_).finish();
    return;
  case NarrowedFacet::Kind::WithRoot:
    DebugTuple(out, "WithRoot").field(n.ty_).field(*n.facets_).finish();
    return;
  case NarrowedFacet::Kind::WithoutRoot:
    DebugStruct(out, "WithoutRoot")
        .field("completion_ty", n.completion_)
        .field("facets", *n.facets_)
        .field("present", n.present_)
        .finish();
    return;
  }
}

// Maps.

NarrowedFacets NarrowedFacets::of_narrow(const FacetKind &facet, std::span<const FacetKind> rest,
                                         Type value) {
  NarrowedFacets m;
  m.map_ = SmallMap<FacetKind, NarrowedFacet>::with_capacity(1);
  m.map_.insert(facet, NarrowedFacet::new_(rest, std::move(value)));
  return m;
}

void NarrowedFacets::insert(FacetKind facet, NarrowedFacet node) {
  // A full map silently drops a new facet, but one it already holds can still be replaced because
  // that does not grow it. Callers get no signal; a dropped facet simply reads as not narrowed,
  // and at_facet then uses its fallback.
  if (map_.size() >= kMaxEntries && !map_.contains_key(facet)) return;
  map_.insert(std::move(facet), std::move(node));
}

void NarrowedFacets::add_narrow(const FacetKind &facet, std::span<const FacetKind> rest,
                                Type value) {
  // The node is moved through with_narrow and written back to the same slot, so the narrows below
  // it survive. Nothing may change map_ in between, since `node` points into it.
  if (NarrowedFacet *node = map_.get_mut(facet)) {
    *node = NarrowedFacet::with_narrow(std::move(*node), rest, std::move(value));
    return;
  }
  insert(facet, NarrowedFacet::new_(rest, std::move(value)));
}

// Walks to the node at the end of the path and creates whatever is missing on the way. The
// reference points into the nested maps, so it must be used before any of them changes again.
NarrowedFacet &NarrowedFacets::node_on_path(const FacetKind &facet,
                                            std::span<const FacetKind> rest) {
  NarrowedFacets *level = this;
  const FacetKind *step = &facet;
  for (;;) {
    NarrowedFacet *node = level->map_.get_mut(*step);
    if (!node) {
      // Goes to map_ directly because insert() may refuse a new facet when the map is full, and
      // the lookup on the next line would then yield null.
      level->map_.insert(*step, NarrowedFacet::without_root(std::nullopt, NarrowedFacets(), false));
      node = level->map_.get_mut(*step);
    }
    if (rest.empty()) return *node;
    // A leaf has no map to descend into. It becomes WithRoot with an empty map and keeps its type,
    // so that facets_mut() below has something to return.
    if (node->kind() == NarrowedFacet::Kind::Leaf) {
      *node = NarrowedFacet::with_root(node->ty(), NarrowedFacets());
    }
    level = &node->facets_mut();
    step = &rest[0];
    rest = rest.subspan(1);
  }
}

// Marks the last step alone: for `["a"]["b"]` in an empty map, both nodes are created without a
// type, but "b" gets the flag and "a" does not. A node that already has a type is left as it is.
void NarrowedFacets::record_present_at(const FacetKind &facet, std::span<const FacetKind> rest) {
  NarrowedFacet &node = node_on_path(facet, rest);
  if (node.kind() == NarrowedFacet::Kind::WithoutRoot) node.set_present(true);
}

void NarrowedFacets::update_for_assignment(const FacetKind &facet, std::span<const FacetKind> rest,
                                           const std::optional<Type> &value) {
  // Assigning to the facet itself replaces the whole entry, because what was known below it
  // described the old object: after `x.a = v`, earlier narrows of `x.a.b` are gone. Without a
  // value type the entry is removed, and lookups go back to the fallback.
  if (rest.empty()) {
    if (value) {
      insert(facet, NarrowedFacet::leaf(*value));
    } else {
      map_.shift_remove(facet);
    }
    return;
  }
  NarrowedFacet *node = map_.get_mut(facet);
  // Nothing is recorded under this facet, so an assignment of unknown type has nothing to forget.
  if (!node) {
    if (value) insert(facet, NarrowedFacet::new_(rest, *value));
    return;
  }
  switch (node->kind()) {
  case NarrowedFacet::Kind::WithRoot:
  case NarrowedFacet::Kind::WithoutRoot:
    // The node keeps its own type, as an assignment below it does not replace the object it stands
    // for. Removing the last entry can leave an empty map here, which the display code has to
    // allow for.
    node->facets_mut().update_for_assignment(rest[0], rest.subspan(1), value);
    return;
  // A leaf records nothing deeper, so an unknown value leaves it alone. A known one turns it into
  // WithRoot with the old type and a single chain for the rest of the path.
  case NarrowedFacet::Kind::Leaf:
    if (value) {
      *node = NarrowedFacet::with_root(node->ty(),
                                       NarrowedFacets::of_narrow(rest[0], rest.subspan(1), *value));
    }
    return;
  }
}

// Drops the index and key facets found at the end of `path`, together with all that hangs below
// them. Attribute facets stay with their whole subtrees, so {.a, [0], ["k"]} becomes {.a}. An
// empty path clears this map itself.
void NarrowedFacets::clear_index_narrows(std::span<const FacetKind> path) {
  NarrowedFacets *level = this;
  for (const auto &step : path) {
    NarrowedFacet *node = level->map_.get_mut(step);
    // If a step is not recorded, or ends in a leaf, there are no subscript narrows further down
    // and the maps stay untouched.
    if (!node || node->kind() == NarrowedFacet::Kind::Leaf) return;
    level = &node->facets_mut();
  }
  level->map_.retain([](const FacetKind &f, const NarrowedFacet &) {
    return f.kind() == FacetKind::Kind::Attribute;
  });
}

// Stores a completion type at the end of the path, creating untyped nodes on the way. An existing
// completion is overwritten, even with nullopt, while a node that has its own type ignores the
// call.
void NarrowedFacets::ensure_completion_path(const FacetKind &facet, std::span<const FacetKind> rest,
                                            const std::optional<Type> &completion) {
  NarrowedFacet &node = node_on_path(facet, rest);
  if (node.kind() == NarrowedFacet::Kind::WithoutRoot) node.set_completion(completion);
}

// Tells whether fmt_with_prefix would print anything. Presence flags and completion types do not
// count, and empty maps can occur, so an untyped node must be searched down to its first typed
// descendant.
bool NarrowedFacets::has_displayable_content() const {
  for (const auto &e : map_) {
    switch (e.value.kind()) {
    case NarrowedFacet::Kind::Leaf:
    case NarrowedFacet::Kind::WithRoot:
      return true;
    case NarrowedFacet::Kind::WithoutRoot:
      if (e.value.facets().has_displayable_content()) return true;
      break;
    }
  }
  return false;
}

// The underscore takes the place of the narrowed name: prefix `.a` with facet `[0]` gives `_.a[0]:
// ` followed by the type.
void NarrowedFacets::fmt_type_with_label(std::string &out,
                                         const std::vector<const FacetKind *> &prefix,
                                         const FacetKind &facet, const Type &ty,
                                         const TypeDisplayContext &ctx) {
  out += '_';
  for (const FacetKind *f : prefix) out += f->display();
  out += facet.display();
  out += ": ";
  out += ctx.display_string(ty);
}

void NarrowedFacets::fmt_with_prefix(std::string &out, std::vector<const FacetKind *> &prefix,
                                     const TypeDisplayContext &ctx) const {
  // `first` belongs to this call, and a nested call starts its own list. The caller therefore has
  // to write the separator before it descends.
  bool first = true;
  auto sep = [&] {
    if (!first) out += ", ";
    first = false;
  };
  for (const auto &e : map_) {
    const NarrowedFacet &node = e.value;
    switch (node.kind()) {
    case NarrowedFacet::Kind::Leaf:
      sep();
      fmt_type_with_label(out, prefix, e.key, node.ty(), ctx);
      break;
    case NarrowedFacet::Kind::WithRoot:
      sep();
      fmt_type_with_label(out, prefix, e.key, node.ty(), ctx);
      // The typed parent prints itself and then its narrows with the full path: WithRoot(A, {.b:
      // Leaf(B)}) at `.a` gives `_.a: A, _.a.b: B`. Without the test, an empty map would leave a
      // trailing comma.
      if (node.facets().has_displayable_content()) {
        out += ", ";
        prefix.push_back(&e.key);
        node.facets().fmt_with_prefix(out, prefix, ctx);
        prefix.pop_back();
      }
      break;
    case NarrowedFacet::Kind::WithoutRoot:
      // An untyped node prints no entry of its own, so it must be skipped before sep() runs;
      // otherwise a comma would appear with nothing after it.
      if (!node.facets().has_displayable_content()) break;
      sep();
      // The prefix holds pointers to keys inside the maps being printed, and the matching pop
      // restores it for the next sibling.
      prefix.push_back(&e.key);
      node.facets().fmt_with_prefix(out, prefix, ctx);
      prefix.pop_back();
      break;
    }
  }
}

void NarrowedFacets::recurse(FunctionRef<void(const Type &)> f) const {
  for (const auto &e : map_) e.value.recurse(f);
}

void NarrowedFacets::recurse_mut(FunctionRef<void(Type &)> f) {
  for (auto &e : map_) e.value.recurse_mut(f);
}

bool operator==(const NarrowedFacets &a, const NarrowedFacets &b) { return a.map_ == b.map_; }

void debug_fmt(std::string &out, const NarrowedFacets &n) {
  out += "NarrowedFacets({";
  bool first = true;
  for (const auto &e : n.map_) {
    if (!first) out += ", ";
    first = false;
    debug_fmt(out, e.key);
    out += ": ";
    debug_fmt(out, e.value);
  }
  out += "})";
}

// Type info.

TypeInfo TypeInfo::with_narrow(std::span<const FacetKind> path, Type value) const {
  // The check has to come first, because path[0] on an empty span is undefined behaviour.
  TORVANE_CHECK(!path.empty(), "a narrowed path is never empty");
  // The narrow goes into a copy, so the caller's TypeInfo still describes the state before the
  // test that narrowed it.
  TypeInfo copy = *this;
  if (copy.facets) {
    copy.facets->add_narrow(path[0], path.subspan(1), std::move(value));
  } else {
    copy.facets = CowBox<NarrowedFacets>(
        NarrowedFacets::of_narrow(path[0], path.subspan(1), std::move(value)));
  }
  return copy;
}

void TypeInfo::record_present(std::span<const FacetKind> path) {
  TORVANE_CHECK(!path.empty(), "a present path is never empty");
  if (!facets) facets = CowBox<NarrowedFacets>(NarrowedFacets());
  facets->record_present_at(path[0], path.subspan(1));
}

// True when the facet is known to exist but has no type of its own. It looks one step deep and
// does not search nested paths.
bool TypeInfo::has_value_less_presence(const FacetKind &facet) const {
  if (!facets) return false;
  const NarrowedFacet *node = facets->get(facet);
  return node && node->kind() == NarrowedFacet::Kind::WithoutRoot && node->present();
}

void TypeInfo::update_for_assignment(std::span<const FacetKind> path,
                                     const std::optional<Type> &value) {
  TORVANE_CHECK(!path.empty(), "an assigned path is never empty");
  // With no facets there is nothing to forget, so an unknown value does not create an empty map.
  if (!facets) {
    if (value)
      facets = CowBox<NarrowedFacets>(NarrowedFacets::of_narrow(path[0], path.subspan(1), *value));
    return;
  }
  facets->update_for_assignment(path[0], path.subspan(1), value);
}

// Lists the string keys recorded directly below `path`; an empty path reads the top level. A step
// that is missing or ends in a leaf gives an empty list. An entry with nullopt is a key that is
// recorded without any type to show for it.
std::vector<std::pair<std::string, std::optional<Type>>>
TypeInfo::key_facets_at(std::span<const FacetKind> path) const {
  std::vector<std::pair<std::string, std::optional<Type>>> out;
  if (!facets) return out;
  const NarrowedFacets *level = facets.get();
  for (const auto &step : path) {
    const NarrowedFacet *node = level->get(step);
    if (!node || node->kind() == NarrowedFacet::Kind::Leaf) return out;
    level = &node->facets();
  }
  for (const auto &e : *level) {
    if (e.key.kind() != FacetKind::Kind::Key) continue;
    const NarrowedFacet &n = e.value;
    // ty() has no meaning for a WithoutRoot node, so its completion type, possibly absent, is
    // reported in its place.
    std::optional<Type> ty = n.kind() == NarrowedFacet::Kind::WithoutRoot
                                 ? n.completion_ty()
                                 : std::optional<Type>(n.ty());
    out.emplace_back(e.key.key_text(), std::move(ty));
  }
  return out;
}

// Steps down to one facet and carries the narrows below it along. `fallback` is called just when
// the facet is missing or has no type of its own, so an expensive lookup is avoided for typed
// nodes. In the untyped case its result is combined with the deeper narrows.
TypeInfo TypeInfo::at_facet(const FacetKind &facet, FunctionRef<Type()> fallback) const {
  const NarrowedFacet *node = facets ? facets->get(facet) : nullptr;
  if (!node) return TypeInfo(fallback());
  switch (node->kind()) {
  case NarrowedFacet::Kind::Leaf:
    return TypeInfo(node->ty());
  case NarrowedFacet::Kind::WithRoot:
    return TypeInfo(node->ty(), node->facets());
  case NarrowedFacet::Kind::WithoutRoot:
    return TypeInfo(fallback(), node->facets());
  }
  TORVANE_UNREACHABLE("bad facet node");
}

TypeInfo TypeInfo::arc_clone(std::shared_ptr<const TypeInfo> shared) {
  if (shared.use_count() == 1) return std::move(const_cast<TypeInfo &>(*shared));
  return *shared;
}

std::string TypeInfo::display(bool qualify_names) const {
  // The display context is built from the root type and the facet types together, so one context
  // renders the entire string. The result has the form `A (_.x: B)`.
  std::vector<Type> types{ty};
  if (facets) facets->recurse([&](const Type &t) { types.push_back(t); });
  TypeDisplayContext ctx(types);
  if (qualify_names) {
    const ModuleName exempt[] = {ModuleName::from_str("builtins")};
    ctx.qualify_names_except(exempt);
  }
  std::string out = ctx.display_string(ty);
  // A map may hold nothing but presence flags or empty maps; this test keeps ` ()` out of the
  // output.
  if (facets && facets->has_displayable_content()) {
    out += " (";
    std::vector<const FacetKind *> prefix;
    facets->fmt_with_prefix(out, prefix, ctx);
    out += ")";
  }
  return out;
}

void debug_fmt(std::string &out, const TypeInfo &t) {
  std::optional<NarrowedFacets> f;
  if (t.facets) f = *t.facets;
  DebugStruct(out, "TypeInfo").field("ty", t.ty).field("facets", f).finish();
}

// Joins.

namespace {

// Compares the identifier and the declared properties rather than the whole qname, so separate
// declarations that agree on all four count as one variable.
bool compatible_type_vars(const TypeVarInner &a, const TypeVarInner &b) {
  return a.qname.id().id == b.qname.id().id && a.restriction == b.restriction &&
         a.default_ty == b.default_ty && a.variance == b.variance;
}

bool is_any_not_error(const Type &t) { return t.is_any() && t.any_style() != AnyStyle::Error; }

} // namespace

// Keeps the first of several compatible legacy type variables and preserves the order of the rest.
// Other types pass through even when repeated; merging those is left to the union callback.
std::vector<Type> dedup_compatible_type_vars(std::vector<Type> types) {
  // Most lists hold no legacy type variable: nothing to drop, keep the list.
  if (std::none_of(types.begin(), types.end(),
                   [](const Type &t) { return t.is(TypeKind::TypeVar); }))
    return types;
  std::vector<const TypeVarInner *> seen;
  std::vector<Type> kept;
  kept.reserve(types.size());
  for (auto &t : types) {
    if (t.is(TypeKind::TypeVar)) {
      const TypeVarInner &tv = t.get<TypeKind::TypeVar>();
      bool dup = std::any_of(seen.begin(), seen.end(),
                             [&](const TypeVarInner *s) { return compatible_type_vars(*s, tv); });
      if (dup) continue;
      seen.push_back(&tv);
    }
    kept.push_back(std::move(t));
  }
  return kept;
}

Type join_types_impl(std::vector<Type> types, const Type &base, bool narrowing,
                     UnionCallback union_of, SubsetCallback is_subset) {
  // An Any base that did not come from an error absorbs the join as soon as one branch is Any too.
  // With base Any, branches `int` and Any give the base back, while `int` and `str` go on to the
  // union.
  if (is_any_not_error(base) &&
      std::any_of(types.begin(), types.end(), [](const Type &t) { return t.is_any(); })) {
    return base;
  }
  if (!base.is_any() && narrowing) {
    // If one branch still has the base type, the narrows of the others add nothing, and the union
    // need not be built.
    if (std::any_of(types.begin(), types.end(), [&](const Type &t) { return t == base; })) {
      return base;
    }
    Type u = union_of(std::move(types));
    // Branches that together cover the base give the base back instead of an equivalent union:
    // `Literal[True]` and `Literal[False]` rejoin as `bool` when the subset callback accepts
    // `bool` as part of their union.
    if (is_subset(base, u)) return base;
    return u;
  }
  return union_of(dedup_compatible_type_vars(std::move(types)));
}

namespace {

using FacetStyle = JoinStyle<const NarrowedFacets *>;
using NodeStyle = JoinStyle<const NarrowedFacet *>;

bool has_type(const NarrowedFacet &n) { return n.kind() != NarrowedFacet::Kind::WithoutRoot; }

} // namespace

// Keeps a facet just where all branches know something about it in common. Walking the first map
// is enough, since a facet missing there is already disqualified. A single map is returned
// unchanged, completion types included.
std::optional<NarrowedFacets> join_facets(std::vector<NarrowedFacets> maps, UnionCallback union_of,
                                          SubsetCallback is_subset, const FacetStyle &style) {
  if (maps.empty()) return std::nullopt;
  if (maps.size() == 1) return std::move(maps[0]);
  NarrowedFacets result;
  for (const auto &first : maps[0]) {
    const FacetKind &facet = first.key;
    std::vector<const NarrowedFacet *> nodes;
    nodes.reserve(maps.size());
    nodes.push_back(&first.value);
    bool everywhere = true;
    for (size_t i = 1; i < maps.size() && everywhere; ++i) {
      const NarrowedFacet *n = maps[i].get(facet);
      // The null is still pushed, but the loop stops here and the facet is skipped before the list
      // is dereferenced.
      if (!n) everywhere = false;
      nodes.push_back(n);
    }
    if (!everywhere) continue;
    // The same facet before the branches split. It is null for a simple merge, or when nothing was
    // recorded for it then.
    const NarrowedFacet *base = style.kind != FacetStyle::Kind::SimpleMerge && style.base
                                    ? style.base->get(facet)
                                    : nullptr;
    bool all_present = std::all_of(nodes.begin(), nodes.end(),
                                   [](const NarrowedFacet *n) { return n->counts_as_present(); });
    bool all_typed = std::all_of(nodes.begin(), nodes.end(),
                                 [](const NarrowedFacet *n) { return has_type(*n); });
    bool all_maps = std::all_of(nodes.begin(), nodes.end(), [](const NarrowedFacet *n) {
      return n->kind() != NarrowedFacet::Kind::Leaf;
    });
    // Three things can survive separately: a type, a map and presence. Leaf(A) and WithRoot(B, m)
    // share a type but no maps, so they join to a leaf and `m` is lost. Leaf(A) and an untyped
    // node share neither, so presence is all that can remain.
    if (!all_typed && !all_maps && !all_present) continue;

    std::optional<Type> joined_type;
    if (all_typed) {
      std::vector<Type> tys;
      tys.reserve(nodes.size());
      for (const NarrowedFacet *n : nodes) tys.push_back(n->ty());
      if (style.kind == FacetStyle::Kind::NarrowOf && base && has_type(*base)) {
        const Type &b = base->ty();
        // A branch may have assigned a type outside the base, so narrowing is tested per facet.
        // With base `int | str`, branches `int` and `str` pass the test, while a branch holding
        // `bytes` fails it and leads to a plain union.
        bool narrowing = std::all_of(tys.begin(), tys.end(),
                                     [&](const Type &t) { return t == b || is_subset(t, b); });
        joined_type = join_types_impl(std::move(tys), b, narrowing, union_of, is_subset);
      } else if (style.kind == FacetStyle::Kind::ReassignmentOf && base && has_type(*base)) {
        joined_type = join_types_impl(std::move(tys), base->ty(), false, union_of, is_subset);
      } else {
        joined_type = union_of(dedup_compatible_type_vars(std::move(tys)));
      }
    }
    std::optional<NarrowedFacets> joined_map;
    if (all_maps) {
      std::vector<NarrowedFacets> sub;
      sub.reserve(nodes.size());
      for (const NarrowedFacet *n : nodes) sub.push_back(n->facets());
      FacetStyle sub_style;
      if (style.kind != FacetStyle::Kind::SimpleMerge) {
        // The base descends in step with the branches. A base leaf has no map, so the facets below
        // it are joined without a base type.
        const NarrowedFacets *base_map =
            base && base->kind() != NarrowedFacet::Kind::Leaf ? &base->facets() : nullptr;
        sub_style = FacetStyle{style.kind, base_map};
      }
      // Yields nullopt when the nested maps have no facet left in common; the node is then built
      // from its type or its presence.
      joined_map = join_facets(std::move(sub), union_of, is_subset, sub_style);
    }
    NarrowedFacet node;
    if (joined_type && joined_map) {
      node = NarrowedFacet::with_root(std::move(*joined_type), std::move(*joined_map));
    } else if (joined_type) {
      node = NarrowedFacet::leaf(std::move(*joined_type));
    } else if (joined_map) {
      // Completion types of the branches are not carried through the join, but presence is,
      // provided all branches had it.
      node = NarrowedFacet::without_root(std::nullopt, std::move(*joined_map), all_present);
    } else if (all_present) {
      node = NarrowedFacet::without_root(std::nullopt, NarrowedFacets(), true);
    } else {
      continue;
    }
    // Writing to map_ directly cannot outgrow the first branch's map, because at most one node is
    // added per entry of it.
    result.map_.insert(facet, std::move(node));
  }
  // An empty result is reported as nullopt so that the caller leaves its facets unset instead of
  // storing an empty map.
  if (result.empty()) return std::nullopt;
  return result;
}

TypeInfo join_type_infos(std::vector<TypeInfo> branches, UnionCallback union_of,
                         SubsetCallback is_subset, const JoinStyle<const TypeInfo *> &style) {
  using S = JoinStyle<const TypeInfo *>;
  // With no branch to come from, the value cannot exist, hence Never. A lone branch is returned as
  // it is, without looking at the style or its base.
  if (branches.empty()) return TypeInfo(Type::never(NeverStyle::Never));
  if (branches.size() == 1) return std::move(branches[0]);
  std::vector<Type> tys;
  tys.reserve(branches.size());
  bool every_branch_has_facets = true;
  for (const auto &b : branches) {
    tys.push_back(b.ty);
    every_branch_has_facets = every_branch_has_facets && b.facets.has_value();
  }
  Type ty;
  // ReassignmentOf and NarrowOf read style.base here, so it must not be null for them; SimpleMerge
  // does not use it.
  switch (style.kind) {
  case S::Kind::SimpleMerge:
    ty = union_of(dedup_compatible_type_vars(std::move(tys)));
    break;
  case S::Kind::ReassignmentOf:
    ty = join_types_impl(std::move(tys), style.base->ty, false, union_of, is_subset);
    break;
  case S::Kind::NarrowOf:
    ty = join_types_impl(std::move(tys), style.base->ty, true, union_of, is_subset);
    break;
  }
  TypeInfo out(std::move(ty));
  // A branch without facets knows nothing below the name, so no facet can be common to all and the
  // joined type stands alone.
  if (!every_branch_has_facets) return out;
  std::vector<NarrowedFacets> maps;
  maps.reserve(branches.size());
  for (auto &b : branches) maps.push_back(std::move(*b.facets));
  FacetStyle fs;
  if (style.kind != S::Kind::SimpleMerge) {
    fs = FacetStyle{style.kind == S::Kind::NarrowOf ? FacetStyle::Kind::NarrowOf
                                                    : FacetStyle::Kind::ReassignmentOf,
                    style.base->facets.get()};
  }
  if (auto joined = join_facets(std::move(maps), union_of, is_subset, fs)) {
    out.facets = CowBox<NarrowedFacets>(std::move(*joined));
  }
  return out;
}

} // namespace torvane
