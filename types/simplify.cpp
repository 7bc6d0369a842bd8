// Union simplification (unions, unions_with_literals), tuple simplification and
// intersection.
//
// `unions_internal` runs eleven steps in a fixed order: flatten nested unions and drop Never;
// drop intersections one of whose parts is also a plain member; sort (narrowed `x & Truthy`
// beside `x`) and deduplicate; keep one Any of the strongest style; with the standard classes,
// fold literals into their classes and anonymous typed dicts into dict types; absorb the empty
// tuple into an unbounded one; merge type[...] members; fold more than 256 tuples into one;
// replace a type parameter's intersections with all its constraints by the parameter; and
// bound the result (more than 4096 members give Any). One pass first decides the lists for which
// the steps would only drop Never members and repeats (`settled`), most of those met. Every
// working table is insertion-ordered, so the outcome never depends on hash values.

#include "types/simplify.h"

#include "types/all.h"
#include "types/internal/compare.h"

#include "types/heap.h"
#include "types/shapes/dimkit_ops.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

#include <algorithm>

namespace torvane {
namespace {

constexpr size_t kMaxLiteralsPerClass = 256;
constexpr size_t kMaxEnumLiterals = 4095;
constexpr size_t kMaxTuples = 256;
constexpr size_t kMaxMembers = 4096;

bool type_less(const Type &a, const Type &b) { return cmp3(a, b) < 0; }

void sort_dedup(std::vector<Type> &ms) {
  std::stable_sort(ms.begin(), ms.end(), type_less);
  ms.erase(std::unique(ms.begin(), ms.end()), ms.end());
}

void flatten_into(Type t, std::vector<Type> &out) {
  if (t.is_union()) {
    for (auto &m : std::move(t).take<TypeKind::Union>().members) flatten_into(std::move(m), out);
    return;
  }
  if (t.is_never()) return;
  out.push_back(std::move(t));
}

bool is_truthiness_marker(const Type &t) { return t.is(TypeKind::Truthy) || t.is(TypeKind::Falsy); }

// The sort key of step 3: a narrowed `x & Truthy` (or Falsy) sorts beside x.
const Type &sort_key(Type &&) = delete;
const Type &sort_key(const Type &t) {
  if (!t.is(TypeKind::Intersect)) return t;
  const auto &ms = t.get<TypeKind::Intersect>().members;
  if (ms.size() != 2) return t;
  if (is_truthiness_marker(ms[1])) return ms[0];
  if (is_truthiness_marker(ms[0])) return ms[1];
  return t;
}

// The member order of step 3: by sort key, then by the type order.
int member_cmp(const Type &a, const Type &b) {
  if (int c = cmp3(sort_key(a), sort_key(b))) return c;
  return cmp3(a, b);
}

// A 64-bit prefix of the member order: prefix(a) < prefix(b) implies a before b, so a sort
// compares whole types only for members with equal prefixes. The kind's position, then for
// literals the literal's kind and its leading value: an integer (saturated beyond 53 bits),
// the first six bytes of a text, or a boolean.
uint64_t order_prefix(const Type &member) {
  const Type &t = sort_key(member);
  uint64_t key = static_cast<uint64_t>(t.position()) << 57;
  auto leading_bytes = [](std::string_view text, size_t n) {
    uint64_t v = 0;
    for (size_t k = 0; k < n; ++k)
      v = (v << 8) | (k < text.size() ? static_cast<uint8_t>(text[k]) : 0);
    return v;
  };
  // Class types order by their class's name first.
  if (t.is(TypeKind::ClassType)) {
    return key | leading_bytes(t.get<TypeKind::ClassType>().cls().name().view(), 7);
  }
  if (!t.is(TypeKind::Literal)) return key;
  const Lit &l = t.get<TypeKind::Literal>().value;
  key |= static_cast<uint64_t>(l.kind()) << 54;
  constexpr uint64_t kRange = uint64_t{1} << 53; // values in [-2^52, 2^52) keep their order
  uint64_t sub = 0;
  switch (l.kind()) {
  case Lit::Kind::Int: {
    const LitInt &i = l.as_int();
    if (i.is_small() && i.small() >= -static_cast<int64_t>(kRange / 2) &&
        i.small() < static_cast<int64_t>(kRange / 2)) {
      sub = static_cast<uint64_t>(i.small() + static_cast<int64_t>(kRange / 2)) + 1;
    } else {
      bool negative = i.is_small() ? i.small() < 0 : compare(i, LitInt(0)) < 0;
      sub = negative ? 0 : kRange + 1;
    }
    break;
  }
  case Lit::Kind::Str:
  case Lit::Kind::Bytes: {
    sub = leading_bytes(l.is_str() ? l.as_str() : l.as_bytes(), 6);
    break;
  }
  case Lit::Kind::Bool:
    sub = l.as_bool() ? 1 : 0;
    break;
  case Lit::Kind::Enum:
    break;
  }
  return key | sub;
}

// The member order for two members with equal order prefixes: texts of literals of one kind
// are compared directly (the common run of string literals), anything else in full.
int tie_cmp(const Type &a, const Type &b) {
  if (a.is(TypeKind::Literal) && b.is(TypeKind::Literal)) {
    const Literal &x = a.get<TypeKind::Literal>();
    const Literal &y = b.get<TypeKind::Literal>();
    if (x.value.kind() == y.value.kind() && (x.value.is_str() || x.value.is_bytes())) {
      if (int c = cmp_text(x.value.as_str(), y.value.as_str())) return c;
      return cmp3(x.style, y.style);
    }
  }
  return member_cmp(a, b);
}

// Sorts the members in the order of step 3, keeping equal members in their relative order.
// Already sorted lists (re-simplified unions) cost one comparison per member; short lists are
// insertion-sorted in place; longer ones are sorted by their order prefixes first.
void sort_members(std::vector<Type> &ms) {
  size_t n = ms.size();
  size_t i = 1;
  while (i < n && member_cmp(ms[i - 1], ms[i]) <= 0) ++i;
  if (i == n) return;
  if (n <= 24) {
    for (; i < n; ++i) {
      Type x = std::move(ms[i]);
      size_t j = i;
      while (j > 0 && member_cmp(x, ms[j - 1]) < 0) {
        ms[j] = std::move(ms[j - 1]);
        --j;
      }
      ms[j] = std::move(x);
    }
    return;
  }
  struct Keyed {
    uint64_t prefix;
    uint32_t index;
  };
  std::vector<Keyed> keyed(n);
  for (size_t k = 0; k < n; ++k) keyed[k] = Keyed{order_prefix(ms[k]), static_cast<uint32_t>(k)};
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (int c = tie_cmp(ms[a.index], ms[b.index])) return c < 0;
    return a.index < b.index;
  });
  std::vector<Type> sorted;
  sorted.reserve(n);
  for (const Keyed &k : keyed) sorted.push_back(std::move(ms[k.index]));
  ms = std::move(sorted);
}

void absorb_intersections(std::vector<Type> &ms) {
  bool any_intersect = false;
  for (const auto &m : ms) any_intersect = any_intersect || m.is(TypeKind::Intersect);
  if (!any_intersect) return;
  SmallSet<Type> plain;
  for (const auto &m : ms) {
    if (!m.is(TypeKind::Intersect)) plain.insert(m);
  }
  std::vector<Type> kept;
  kept.reserve(ms.size());
  for (auto &m : ms) {
    if (m.is(TypeKind::Intersect)) {
      bool absorbed = false;
      for (const auto &part : m.get<TypeKind::Intersect>().members) {
        if (plain.contains(part)) {
          absorbed = true;
          break;
        }
      }
      if (absorbed) continue;
    }
    kept.push_back(std::move(m));
  }
  ms = std::move(kept);
}

void keep_strongest_any(std::vector<Type> &ms) {
  std::optional<AnyStyle> strongest;
  for (const auto &m : ms) {
    if (m.is_any() && (!strongest || m.any_style() > *strongest)) strongest = m.any_style();
  }
  if (!strongest) return;
  ms.erase(std::remove_if(ms.begin(), ms.end(),
                          [&](const Type &m) { return m.is_any() && m.any_style() != *strongest; }),
           ms.end());
}

void collapse_literals(std::vector<Type> &ms, const Stdlib &stdlib,
                       const EnumMemberCount *enum_members) {
  // Only literals (and LiteralString) fold; most unions hold none, and then nothing below
  // would change the list.
  if (std::none_of(ms.begin(), ms.end(), [](const Type &m) {
        return m.is(TypeKind::Literal) || m.is(TypeKind::LiteralString);
      })) {
    return;
  }
  SmallMap<ClassType, bool> literal_classes;
  SmallMap<ClassType, size_t> enum_counts;
  size_t strs = 0, ints = 0, bytes = 0;
  bool str_seen = false, literal_string_seen = false, true_seen = false, false_seen = false;
  // The general class of the previous literal: consecutive literals of one class (the common
  // case after sorting) record it once.
  std::optional<Lit::Kind> last_kind;
  for (const auto &m : ms) {
    if (m.is(TypeKind::Literal)) {
      const Lit &l = m.get<TypeKind::Literal>().value;
      switch (l.kind()) {
      case Lit::Kind::Str:
        ++strs;
        str_seen = true;
        break;
      case Lit::Kind::Int:
        ++ints;
        break;
      case Lit::Kind::Bool:
        (l.as_bool() ? true_seen : false_seen) = true;
        break;
      case Lit::Kind::Bytes:
        ++bytes;
        break;
      case Lit::Kind::Enum:
        ++enum_counts.entry(l.as_enum().cls).or_insert(0);
        break;
      }
      if (l.kind() != last_kind || l.is_enum()) {
        literal_classes.entry(l.general_class_type(stdlib)).or_insert(false);
        last_kind = l.kind();
      }
    } else if (m.is(TypeKind::LiteralString)) {
      literal_string_seen = true;
      literal_classes.entry(stdlib.str()).or_insert(false);
    } else if (m.is(TypeKind::ClassType)) {
      if (bool *flag = literal_classes.get_mut(m.get<TypeKind::ClassType>())) *flag = true;
    }
  }

  std::vector<const ClassType *> collapsing_enums;
  for (const auto &e : enum_counts) {
    std::optional<size_t> n = enum_members ? (*enum_members)(e.key.cls()) : std::nullopt;
    if (n && (e.value >= *n || e.value > kMaxEnumLiterals)) collapsing_enums.push_back(&e.key);
  }
  auto enum_collapses = [&](const ClassType &c) {
    for (const ClassType *x : collapsing_enums) {
      if (*x == c) return true;
    }
    return false;
  };
  for (const ClassType *c : collapsing_enums) {
    const bool *flag = literal_classes.get(*c);
    if (!flag || !*flag) ms.push_back(c->to_type());
  }

  auto class_flag = [&](const ClassType &c) -> bool * { return literal_classes.get_mut(c); };
  // The class is read only when it folds: while the standard classes are being bootstrapped,
  // unions are made before the table has them.
  auto fold_class = [&](size_t count, const ClassType &(Stdlib::*cls_of)() const) {
    if (count <= kMaxLiteralsPerClass) return;
    const ClassType &cls = (stdlib.*cls_of)();
    bool *flag = class_flag(cls);
    if (flag && *flag) return;
    ms.push_back(cls.to_type());
    if (flag) *flag = true;
  };
  fold_class(strs, &Stdlib::str);
  fold_class(ints, &Stdlib::int_);
  fold_class(bytes, &Stdlib::bytes);

  bool any_flag = false;
  for (const auto &e : literal_classes) any_flag = any_flag || e.value;
  bool too_many =
      strs > kMaxLiteralsPerClass || ints > kMaxLiteralsPerClass || bytes > kMaxLiteralsPerClass;
  if (!too_many && !any_flag && !(str_seen && literal_string_seen) && !(true_seen && false_seen) &&
      collapsing_enums.empty()) {
    return;
  }

  auto general_flag = [&](const Lit &l) {
    const bool *flag = literal_classes.get(l.general_class(stdlib));
    return flag && *flag;
  };
  std::vector<Type> kept;
  kept.reserve(ms.size());
  for (auto &m : ms) {
    bool remove = false;
    if (m.is(TypeKind::LiteralString)) {
      const bool *flag = literal_classes.get(stdlib.str());
      remove = flag && *flag;
    } else if (m.is(TypeKind::Literal)) {
      const Lit &l = m.get<TypeKind::Literal>().value;
      switch (l.kind()) {
      case Lit::Kind::Str:
        remove = literal_string_seen || strs > kMaxLiteralsPerClass || general_flag(l);
        break;
      case Lit::Kind::Int:
        remove = ints > kMaxLiteralsPerClass || general_flag(l);
        break;
      case Lit::Kind::Bool:
        remove = (true_seen && false_seen) || general_flag(l);
        break;
      case Lit::Kind::Bytes:
        remove = bytes > kMaxLiteralsPerClass || general_flag(l);
        break;
      case Lit::Kind::Enum:
        remove = enum_collapses(l.as_enum().cls) || general_flag(l);
        break;
      }
    }
    if (!remove) kept.push_back(std::move(m));
  }
  ms = std::move(kept);

  if (true_seen && false_seen) {
    const bool *flag = literal_classes.get(stdlib.bool_());
    if (!flag || !*flag) {
      const Type &b = stdlib.plain_type(Stdlib::Row::bool_);
      auto it = std::lower_bound(ms.begin(), ms.end(), b, type_less);
      if (it == ms.end() || !(*it == b)) ms.insert(it, b);
    }
  }
}

void anonymous_typed_dicts(std::vector<Type> &ms, const Stdlib &stdlib, const TypeHeap &heap) {
  for (auto &m : ms) {
    if (!m.is(TypeKind::TypedDict)) continue;
    const TypedDict &td = m.get<TypeKind::TypedDict>();
    if (!td.is_anonymous()) continue;
    Type value = td.anonymous().compute_value_type(heap);
    m = stdlib.dict(stdlib.str().to_type(), std::move(value)).to_type();
  }
}

void absorb_empty_tuple(std::vector<Type> &ms) {
  auto empty = std::find_if(ms.begin(), ms.end(), [](const Type &m) {
    return m.is(TypeKind::Tuple) && m.get<TypeKind::Tuple>().is_empty_concrete();
  });
  if (empty == ms.end()) return;
  bool absorbed = false;
  for (auto &m : ms) {
    if (!m.is(TypeKind::Tuple)) continue;
    const Tuple &t = m.get<TypeKind::Tuple>();
    if (t.is_unbounded()) {
      absorbed = true;
      continue;
    }
    if (!t.is_unpacked()) continue;
    const Type &middle = t.middle();
    if (!middle.is(TypeKind::Tuple) || !middle.get<TypeKind::Tuple>().is_unbounded()) continue;
    const Type *fixed = nullptr;
    if (t.prefix().size() == 1 && t.suffix().empty()) fixed = &t.prefix()[0];
    if (t.prefix().empty() && t.suffix().size() == 1) fixed = &t.suffix()[0];
    if (!fixed) continue;
    const Type &u = middle.get<TypeKind::Tuple>().element();
    if (!(*fixed == u)) continue;
    m = unbounded_tuple(u);
    absorbed = true;
  }
  if (!absorbed) return;
  ms.erase(std::find_if(ms.begin(), ms.end(), [](const Type &m) {
    return m.is(TypeKind::Tuple) && m.get<TypeKind::Tuple>().is_empty_concrete();
  }));
  if (ms.size() >= 2) sort_dedup(ms);
}

void merge_type_of(std::vector<Type> &ms) {
  // Fewer than two type[...] members merge nothing: keep the list rather than rebuild it.
  if (std::count_if(ms.begin(), ms.end(), [](const Type &m) { return m.is(TypeKind::Type); }) < 2)
    return;
  size_t first = ms.size();
  std::vector<Type> collected;
  std::vector<Type> kept;
  kept.reserve(ms.size());
  for (auto &m : ms) {
    if (m.is(TypeKind::Type)) {
      if (first == ms.size()) {
        first = kept.size();
      } else {
        collected.push_back(m.get<TypeKind::Type>());
        continue;
      }
    }
    kept.push_back(std::move(m));
  }
  ms = std::move(kept);
  if (collected.empty()) return;
  std::vector<Type> inner;
  inner.reserve(collected.size() + 1);
  inner.push_back(ms[first].get<TypeKind::Type>());
  for (auto &c : collected) inner.push_back(std::move(c));
  ms[first] = type_of(Type::make<TypeKind::Union>(std::move(inner)));
}

void fold_many_tuples(std::vector<Type> &ms, const Stdlib *stdlib,
                      const EnumMemberCount *enum_members, const TypeHeap &heap) {
  size_t count = 0;
  for (const auto &m : ms) count += m.is(TypeKind::Tuple) ? 1 : 0;
  if (count <= kMaxTuples) return;
  std::vector<Type> elements;
  std::vector<Type> kept;
  for (auto &m : ms) {
    if (m.is(TypeKind::Tuple)) {
      collect_tuple_elements(m.get<TypeKind::Tuple>(), elements);
    } else {
      kept.push_back(std::move(m));
    }
  }
  Type u = elements.empty() ? Type::never()
           : elements.size() == 1
               ? std::move(elements[0])
               : unions_internal(std::move(elements), stdlib, enum_members, heap);
  kept.push_back(unbounded_tuple(std::move(u)));
  ms = std::move(kept);
  sort_dedup(ms);
}

// The types a parameter's restriction lists (none: the group is skipped).
std::optional<std::vector<Type>> restriction_list(const Quantified &q, const Stdlib *stdlib) {
  const Restriction &r = q.restriction;
  switch (r.kind()) {
  case Restriction::Kind::Constraints:
    return r.constraint_list();
  case Restriction::Kind::Bound:
    if (r.bound_type().is_union()) return r.bound_type().get<TypeKind::Union>().members;
    return std::vector<Type>{r.bound_type()};
  case Restriction::Kind::Dimkit:
    if (!stdlib) return std::nullopt;
    return dimkit_upper_bound_members(r.dimkit_restriction(), *stdlib);
  case Restriction::Kind::Unrestricted:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("bad restriction");
}

void cover_constraints(std::vector<Type> &ms, const Stdlib *stdlib) {
  struct Group {
    const Type *param;
    std::vector<std::pair<size_t, const Type *>> members; // position, partner
  };
  std::vector<Group> groups;
  for (size_t i = 0; i < ms.size(); ++i) {
    if (!ms[i].is(TypeKind::Intersect)) continue;
    const auto &parts = ms[i].get<TypeKind::Intersect>().members;
    if (parts.size() != 2) continue;
    bool q0 = parts[0].is(TypeKind::Quantified);
    bool q1 = parts[1].is(TypeKind::Quantified);
    if (q0 == q1) continue;
    const Type *param = q0 ? &parts[0] : &parts[1];
    const Type *partner = q0 ? &parts[1] : &parts[0];
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Group &x) { return *x.param == *param; });
    if (g == groups.end()) {
      groups.push_back(Group{param, {}});
      g = groups.end() - 1;
    }
    g->members.emplace_back(i, partner);
  }
  if (groups.empty()) return;
  std::vector<bool> remove(ms.size(), false);
  std::vector<Type> added;
  for (const auto &g : groups) {
    auto list = restriction_list(g.param->get<TypeKind::Quantified>(), stdlib);
    if (!list) continue;
    bool covered = std::all_of(list->begin(), list->end(), [&](const Type &t) {
      return std::any_of(g.members.begin(), g.members.end(),
                         [&](const auto &m) { return *m.second == t; });
    });
    if (!covered) continue;
    for (const auto &[pos, partner] : g.members) {
      if (std::find(list->begin(), list->end(), *partner) != list->end()) remove[pos] = true;
    }
    added.push_back(*g.param);
  }
  if (added.empty()) return;
  std::vector<Type> kept;
  for (size_t i = 0; i < ms.size(); ++i) {
    if (!remove[i]) kept.push_back(std::move(ms[i]));
  }
  for (auto &a : added) kept.push_back(std::move(a));
  ms = std::move(kept);
  sort_dedup(ms);
}

// Whether `collapse_literals` leaves a list alone, fed its members in order: none is an enum
// member (those fold by a count only the caller knows), the two booleans are not both present,
// no string literal stands beside LiteralString, no class holds more than
// `kMaxLiteralsPerClass` literals, and no member is the class of a literal before it (str for
// LiteralString), the one order in which that step folds a literal into its class.
class LiteralTally {
public:
  // False as soon as the member makes the step change the list.
  bool add(const Type &m, const Stdlib &stdlib) {
    if (const Literal *lit = m.get_if<TypeKind::Literal>()) {
      switch (lit->value.kind()) {
      case Lit::Kind::Str:
        return ++strs_ <= kMaxLiteralsPerClass && !literal_string_;
      case Lit::Kind::Int:
        return ++ints_ <= kMaxLiteralsPerClass;
      case Lit::Kind::Bool:
        (lit->value.as_bool() ? true_seen_ : false_seen_) = true;
        return !(true_seen_ && false_seen_);
      case Lit::Kind::Bytes:
        return ++bytes_ <= kMaxLiteralsPerClass;
      case Lit::Kind::Enum:
        return false;
      }
      TORVANE_UNREACHABLE("bad literal kind");
    }
    if (m.is(TypeKind::LiteralString)) {
      literal_string_ = true;
      return strs_ == 0;
    }
    const ClassType *c = m.get_if<TypeKind::ClassType>();
    if (!c || !any_seen()) return true;
    return !((strs_ > 0 || literal_string_) && *c == stdlib.str()) &&
           !(ints_ > 0 && *c == stdlib.int_()) && !(bytes_ > 0 && *c == stdlib.bytes()) &&
           !((true_seen_ || false_seen_) && *c == stdlib.bool_());
  }

private:
  bool any_seen() const {
    return strs_ > 0 || ints_ > 0 || bytes_ > 0 || true_seen_ || false_seen_ || literal_string_;
  }

  size_t strs_ = 0, ints_ = 0, bytes_ = 0;
  bool true_seen_ = false, false_seen_ = false, literal_string_ = false;
};

// What the steps of `unions_internal` make of a list, when that is known from one pass.
enum class Settled : uint8_t {
  // Not known: run the steps.
  No,
  // The list as it is.
  AsIs,
  // The list without its Never members and its repeats: a member equal to the one kept before
  // it.
  Pruned,
};

// Whether the steps of `unions_internal` only drop Never members and repeats from the list:
// those gone, the members ascend strictly in the member order, none is a union or an
// intersection (nothing to flatten, absorb or cover, and the member order is the type order),
// at most one is Any and at most one type[...], at most `kMaxTuples` are tuples and the empty
// tuple has none beside it that is unbounded or unpacked; with the standard classes, no typed
// dict is anonymous and no literal folds (`LiteralTally`). Sorting leaves an ascending list
// alone and deduplicating then drops exactly the repeats; the later steps see the pruned list.
// Most lists reaching the simplifier are unions met again, possibly beside a member they
// already hold.
Settled settled(std::span<const Type> ms, const Stdlib *stdlib) {
  if (ms.size() > kMaxMembers) return Settled::No;
  size_t anys = 0;
  size_t type_ofs = 0;
  size_t tuples = 0;
  bool pruned = false;
  // The empty tuple is absorbed only by an unbounded tuple or an unpacked one.
  bool empty_tuple = false;
  bool may_absorb_empty = false;
  const Type *last = nullptr;
  LiteralTally literals;
  for (const Type &m : ms) {
    if (m.is_never()) {
      pruned = true;
      continue;
    }
    if (m.is_union() || m.is(TypeKind::Intersect)) return Settled::No;
    if (last) {
      // Without intersections the member order is the type order.
      const int c = cmp3(*last, m);
      if (c > 0) return Settled::No;
      if (c == 0) {
        if (!(*last == m)) return Settled::No;
        pruned = true;
        continue;
      }
    }
    last = &m;
    if (m.is_any() && ++anys > 1) return Settled::No;
    if (m.is(TypeKind::Type) && ++type_ofs > 1) return Settled::No;
    if (const Tuple *t = m.get_if<TypeKind::Tuple>()) {
      empty_tuple = empty_tuple || t->is_empty_concrete();
      may_absorb_empty = may_absorb_empty || !t->is_concrete();
      ++tuples;
    }
    if (stdlib) {
      if (!literals.add(m, *stdlib)) return Settled::No;
      if (const TypedDict *td = m.get_if<TypeKind::TypedDict>(); td && td->is_anonymous()) {
        return Settled::No;
      }
    }
  }
  if (tuples > kMaxTuples || (empty_tuple && may_absorb_empty)) return Settled::No;
  return pruned ? Settled::Pruned : Settled::AsIs;
}

// Drops the Never members and the repeats `settled` found.
void prune(std::vector<Type> &ms) {
  size_t kept = 0;
  for (size_t i = 0; i < ms.size(); ++i) {
    if (ms[i].is_never() || (kept > 0 && cmp3(ms[kept - 1], ms[i]) == 0)) continue;
    if (kept != i) ms[kept] = std::move(ms[i]);
    ++kept;
  }
  ms.erase(ms.begin() + static_cast<ptrdiff_t>(kept), ms.end());
}

} // namespace

void collect_unpacked_member(const Type &x, std::vector<Type> &out) {
  if (x.is(TypeKind::Tuple)) {
    collect_tuple_elements(x.get<TypeKind::Tuple>(), out);
    return;
  }
  if (x.is(TypeKind::Quantified) &&
      x.get<TypeKind::Quantified>().kind == QuantifiedKind::TypeVarTuple) {
    out.push_back(Type::make<TypeKind::ElementOfTypeVarTuple>(x.get<TypeKind::Quantified>()));
    return;
  }
  out.push_back(x);
}

void collect_tuple_elements(const Tuple &t, std::vector<Type> &out) {
  auto concrete = [&](std::span<const Type> elts) {
    for (const auto &e : elts) {
      if (e.is(TypeKind::Unpack)) {
        collect_unpacked_member(e.get<TypeKind::Unpack>(), out);
      } else {
        out.push_back(e);
      }
    }
  };
  switch (t.kind()) {
  case Tuple::Kind::Concrete:
    concrete(t.elements());
    return;
  case Tuple::Kind::Unbounded:
    out.push_back(t.element());
    return;
  case Tuple::Kind::Unpacked:
    concrete(t.prefix());
    collect_unpacked_member(t.middle(), out);
    concrete(t.suffix());
    return;
  }
}

Type unions_internal(std::vector<Type> members, const Stdlib *stdlib,
                     const EnumMemberCount *enum_members, const TypeHeap &heap) {
  switch (settled(members, stdlib)) {
  case Settled::No:
    break;
  case Settled::Pruned:
    prune(members);
    if (members.empty()) return Type::never();
    if (members.size() == 1) return std::move(members[0]);
    [[fallthrough]];
  case Settled::AsIs:
    if (members.size() < 2) break;
    return heap.mk_union(std::move(members));
  }
  std::vector<Type> ms;
  // Most lists hold neither unions nor `Never`: flattening would copy them as they are.
  if (std::none_of(members.begin(), members.end(),
                   [](const Type &m) { return m.is_union() || m.is_never(); })) {
    ms = std::move(members);
  } else {
    ms.reserve(members.size());
    for (auto &m : members) flatten_into(std::move(m), ms);
  }

  absorb_intersections(ms);

  if (ms.size() >= 2) {
    sort_members(ms);
    ms.erase(std::unique(ms.begin(), ms.end()), ms.end());
  }

  keep_strongest_any(ms);

  if (stdlib) {
    collapse_literals(ms, *stdlib, enum_members);
    anonymous_typed_dicts(ms, *stdlib, heap);
  }

  absorb_empty_tuple(ms);
  merge_type_of(ms);
  fold_many_tuples(ms, stdlib, enum_members, heap);
  cover_constraints(ms, stdlib);

  if (ms.empty()) return Type::never();
  if (ms.size() == 1) return std::move(ms[0]);
  if (ms.size() > kMaxMembers) return Type::any_implicit();
  return heap.mk_union(std::move(ms));
}

bool is_simplified_union(std::span<const Type> ms) {
  // Without the standard classes no literal folds: the steps left are those this judges.
  return ms.size() >= 2 && settled(ms, nullptr) == Settled::AsIs;
}

Type unions(std::vector<Type> members, const TypeHeap &heap) {
  if (members.empty()) return Type::never();
  if (members.size() == 1) return std::move(members[0]);
  return unions_internal(std::move(members), nullptr, nullptr, heap);
}

Type unions_with_literals(std::vector<Type> members, const Stdlib &stdlib,
                          EnumMemberCount enum_members, const TypeHeap &heap) {
  if (members.empty()) return Type::never();
  if (members.size() == 1) return std::move(members[0]);
  return unions_internal(std::move(members), &stdlib, &enum_members, heap);
}

// Tuples.

std::vector<Type> flatten_unpacked_concrete_tuples(std::vector<Type> elts) {
  bool any = false;
  for (const auto &e : elts) {
    any = any || (e.is(TypeKind::Unpack) && e.get<TypeKind::Unpack>().is(TypeKind::Tuple) &&
                  e.get<TypeKind::Unpack>().get<TypeKind::Tuple>().is_concrete());
  }
  if (!any) return elts;
  std::vector<Type> out;
  out.reserve(elts.size());
  for (auto &e : elts) {
    if (e.is(TypeKind::Unpack)) {
      const Type &inner = e.get<TypeKind::Unpack>();
      if (inner.is(TypeKind::Tuple) && inner.get<TypeKind::Tuple>().is_concrete()) {
        for (const auto &x : inner.get<TypeKind::Tuple>().elements()) out.push_back(x);
        continue;
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

namespace {
std::vector<Type> to_vec(std::span<const Type> s) { return std::vector<Type>(s.begin(), s.end()); }
} // namespace

Tuple simplify_tuples(Tuple t) {
  switch (t.kind()) {
  case Tuple::Kind::Concrete:
    return Tuple::concrete(flatten_unpacked_concrete_tuples(std::move(t.elements_mut())));
  case Tuple::Kind::Unbounded:
    return t;
  case Tuple::Kind::Unpacked:
    break;
  }
  const Type &middle = t.middle();
  if (t.prefix().empty() && t.suffix().empty() && middle.is(TypeKind::Tuple)) {
    return middle.get<TypeKind::Tuple>();
  }
  std::vector<Type> prefix = flatten_unpacked_concrete_tuples(to_vec(t.prefix()));
  std::vector<Type> suffix = flatten_unpacked_concrete_tuples(to_vec(t.suffix()));
  if (middle.is(TypeKind::Tuple)) {
    const Tuple &m = middle.get<TypeKind::Tuple>();
    if (m.is_concrete()) {
      std::vector<Type> all = to_vec(t.prefix());
      for (const auto &e : m.elements()) all.push_back(e);
      for (const auto &e : t.suffix()) all.push_back(e);
      return Tuple::concrete(flatten_unpacked_concrete_tuples(std::move(all)));
    }
    if (m.is_unpacked()) {
      for (auto &e : flatten_unpacked_concrete_tuples(to_vec(m.prefix()))) prefix.push_back(e);
      std::vector<Type> new_suffix = flatten_unpacked_concrete_tuples(to_vec(m.suffix()));
      for (auto &e : suffix) new_suffix.push_back(std::move(e));
      return Tuple::unpacked(std::move(prefix), m.middle(), std::move(new_suffix));
    }
  }
  return Tuple::unpacked(std::move(prefix), middle, std::move(suffix));
}

Type simplify_tuples_and_distribute_unpacking(Tuple t, const TypeHeap &heap) {
  Tuple s = simplify_tuples(std::move(t));
  if (s.is_unpacked() && s.middle().is_union()) {
    std::vector<Type> results;
    for (const auto &m : s.middle().get<TypeKind::Union>().members) {
      Tuple part = Tuple::unpacked(to_vec(s.prefix()), m, to_vec(s.suffix()));
      results.push_back(simplify_tuples_and_distribute_unpacking(std::move(part), heap));
    }
    return unions(std::move(results), heap);
  }
  if (s.is_unpacked()) {
    return tuple_type(Tuple::unpacked(to_vec(s.prefix()), s.middle(), to_vec(s.suffix())));
  }
  return tuple_type(std::move(s));
}

Type intersect(std::vector<Type> types, Type fallback) {
  auto is_object = [](const Type &t) {
    return t.is(TypeKind::ClassType) &&
           t.get<TypeKind::ClassType>().has_known_class(KnownClass::Builtins_object);
  };
  bool may_drop_object = std::any_of(types.begin(), types.end(), [&](const Type &t) {
    return !t.is(TypeKind::Truthy) && !t.is(TypeKind::Falsy) && !is_object(t);
  });
  std::vector<Type> collected;
  for (auto &t : types) {
    if (t.is(TypeKind::Intersect)) {
      for (const auto &m : t.get<TypeKind::Intersect>().members) collected.push_back(m);
      continue;
    }
    if (t.is_union()) return fallback;
    if (may_drop_object && is_object(t)) continue;
    collected.push_back(std::move(t));
  }
  sort_dedup(collected);
  if (collected.empty()) return Type::never();
  for (const auto &c : collected) {
    if (c.is_never()) return Type::never();
  }
  if (collected.size() == 1) return std::move(collected[0]);
  return Type::make<TypeKind::Intersect>(Intersect{std::move(collected), std::move(fallback)});
}

} // namespace torvane
