#include "lib/alt/class/mro.h"

#include "types/display.h"
#include "types/internal/debug.h"
#include "types/visit.h"

#include <algorithm>
#include <unordered_map>

namespace torvane {

namespace {

// Classes by identity (definition index and module), hashed without touching their names.
struct ClassIdHash {
  size_t operator()(const Class &c) const {
    return static_cast<size_t>(c.module_name().stored_hash() ^
                               (uint64_t{c.index().value} * 0x9e3779b97f4a7c15ULL));
  }
};
template <class V> using ClassIdMap = std::unordered_map<Class, V, ClassIdHash>;

void report_inheritance(error::ErrorCollector &errors, const Class &cls, std::string message) {
  errors.builder(cls.qname().range(), ErrorKind::InvalidInheritance, std::move(message)).emit();
}

std::string two_classes_message(std::string_view shape, const Class &a, const Class &b) {
  std::vector<Class> both = {a, b};
  ClassDisplayContext ctx(both);
  return fmt::format(fmt::runtime(shape), ctx.display(a), ctx.display(b));
}

// The instance of each ancestor class first met while building the sequences.
class InstanceRecord {
public:
  // True when `t` agrees with the recorded instance of its class (recording it when new).
  bool check(const ClassType &t, FunctionRef<bool(const Type &, const Type &)> is_subset,
             const ClassType *&recorded) {
    auto [it, inserted] = first_.try_emplace(t.cls(), t);
    if (inserted) return true;
    recorded = &it->second;
    if (it->second == t) return true;
    return is_subset(t.to_type(), it->second.to_type());
  }

private:
  ClassIdMap<ClassType> first_;
};

// The base class's parameters, in order, mapped to the base's arguments (up to the shorter).
Substitution base_substitution(const ClassType &base) {
  Substitution s;
  const TParams &params = *base.targs().tparams();
  std::span<const Type> args = base.targs().args();
  size_t n = std::min(params.size(), args.size());
  for (size_t i = 0; i < n; ++i) s.insert(params[i], args[i]);
  return s;
}

// Whether substituting into `t` can change it.
bool is_plain(const ClassType &t) { return t.targs().empty() && !t.library_facts(); }

// Inherited type arguments nested deeper than this, or holding more nodes, are widened to
// `Unknown`: a chain of generic classes that wraps its parameter at each level
// (`class C2[T](C1[list[T]])`) would otherwise hold ancestors that grow with the chain, and
// the chain's linearizations with its square or worse. Real code stays far below both.
constexpr uint32_t kMaxInheritedTypeDepth = 40;
constexpr uint32_t kMaxInheritedTypeNodes = 4000;

// Whether a substitution or the solver can change a node of `t`.
bool is_variable(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Quantified:
  case TypeKind::QuantifiedValue:
  case TypeKind::ElementOfTypeVarTuple:
  case TypeKind::Args:
  case TypeKind::Kwargs:
  case TypeKind::ArgsValue:
  case TypeKind::KwargsValue:
  case TypeKind::TypeLevelDslCall:
  case TypeKind::Var:
    return true;
  default:
    return false;
  }
}

// Whether no substitution (and no solver) can change `t`: sharing it is as good as copying it.
bool is_closed(const ClassType &t) {
  if (t.library_facts()) return false;
  for (const Type &a : t.targs().args())
    if (any(a, [](const Type &n) { return is_variable(n); })) return false;
  return true;
}

// Whether `t` nests deeper or holds more nodes than the bounds above; stops at the bound, so
// the walk costs at most the bound.
bool exceeds_bounds(const Type &t, uint32_t depth, uint32_t &nodes) {
  if (depth > kMaxInheritedTypeDepth || ++nodes > kMaxInheritedTypeNodes) return true;
  bool over = false;
  recurse(t, [&](const Type &c) { over = over || exceeds_bounds(c, depth + 1, nodes); });
  return over;
}

// `a` with the base's arguments substituted; past the bounds, its arguments become `Unknown`
// and `widened` is set.
ClassType inherit(const ClassType &a, const Substitution &s, bool &widened) {
  ClassType t = a.substitute_with(s);
  uint32_t nodes = 0;
  bool over = false;
  for (const Type &arg : t.targs().args()) over = over || exceeds_bounds(arg, 1, nodes);
  if (!over) return t;
  widened = true;
  std::vector<Type> unknown(t.targs().args().size(), Type::any_implicit());
  ClassType w(t.cls(), TArgs::make(t.targs().tparams(), std::move(unknown)));
  if (t.library_facts()) w.set_library_facts(t.library_facts());
  return w;
}

void report_widened(error::ErrorCollector &errors, const Class &cls, const Class &ancestor) {
  if (!errors.enabled()) return;
  report_inheritance(
      errors, cls,
      two_classes_message("Type arguments that class `{}` inherits for `{}` are nested too deeply "
                          "to track; they are treated as `Unknown`",
                          cls, ancestor));
}

} // namespace

ClassMro::Segment::~Segment() {
  std::shared_ptr<const Segment> rest = std::move(next);
  // A segment only `rest` holds can be emptied first: releasing it then recurses no further.
  while (rest && rest.use_count() == 1) {
    std::shared_ptr<const Segment> after = std::move(const_cast<Segment &>(*rest).next);
    rest = std::move(after);
  }
}

std::shared_ptr<const ClassMro::Segment>
ClassMro::make_segment(std::vector<ClassType> items, std::shared_ptr<const Segment> rest) {
  if (items.empty()) return rest;
  auto s = std::make_shared<Segment>();
  s->plain = (!rest || rest->plain) && std::all_of(items.begin(), items.end(), is_plain);
  s->closed =
      s->plain || ((!rest || rest->closed) && std::all_of(items.begin(), items.end(), is_closed));
  s->size = items.size() + (rest ? rest->size : 0);
  s->items = std::move(items);
  s->next = std::move(rest);
  return s;
}

ClassMro ClassMro::with_single_base(const Class &cls, const ClassType &base,
                                    const ClassMro &base_mro, error::ErrorCollector &errors) {
  std::vector<ClassType> items{base};
  std::shared_ptr<const Segment> rest = base_mro.head_;
  bool widened = false;
  const ClassType *first_widened = nullptr;
  if (!base.targs().empty()) {
    // Only the segments the base's arguments can change are copied; the closed rest is
    // shared.
    Substitution s = base_substitution(base);
    for (; rest && !rest->closed; rest = rest->next)
      for (const ClassType &a : rest->items) {
        bool over = false;
        items.push_back(inherit(a, s, over));
        if (over && !widened) first_widened = &a;
        widened = widened || over;
      }
  }
  // Once the arguments are widened, the chain's ancestors from there on no longer change from
  // one class to the next: a closed tail goes into a segment of its own for the next class
  // to share.
  size_t open = items.size();
  while (open > 1 && is_closed(items[open - 1])) --open;
  if (open < items.size() && (!rest || rest->closed)) {
    std::vector<ClassType> tail(std::make_move_iterator(items.begin() + open),
                                std::make_move_iterator(items.end()));
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(open), items.end());
    rest = make_segment(std::move(tail), std::move(rest));
  }
  // One report per chain: where the widening starts.
  if (widened && !base_mro.widened_) report_widened(errors, cls, first_widened->cls());
  ClassMro m(Kind::Resolved);
  m.head_ = make_segment(std::move(items), std::move(rest));
  m.linearization_complete_ = base_mro.linearization_complete();
  m.widened_ = widened || base_mro.widened_;
  return m;
}

ClassMro ClassMro::new_(const Class &cls,
                        std::span<const std::pair<ClassType, const ClassMro *>> bases,
                        FunctionRef<bool(const Type &got, const Type &want)> is_subset,
                        error::ErrorCollector &errors) {
  if (bases.empty()) return resolved({}, true);

  bool complete = true;
  bool widened = false;
  InstanceRecord record;
  // One base: its own linearization, headed by the base, is already the merge (a single
  // sequence cannot disagree with itself), so no merge and no consistency map are needed.
  // The base's linearization is shared rather than copied.
  const bool single_base = bases.size() == 1;
  // Each sequence reversed: its head is its last element.
  std::vector<std::vector<ClassType>> seqs;
  seqs.reserve(bases.size() + 1);
  for (const auto &[base, base_mro] : bases) {
    if (base_mro->is_cyclic()) {
      if (errors.enabled())
        report_inheritance(errors, cls,
                           two_classes_message("Class `{}` inheriting from `{}` creates a cycle",
                                               cls, base.cls()));
      return cyclic();
    }
    if (single_base) return with_single_base(cls, base, *base_mro, errors);
    const Ancestors ancestors = base_mro->ancestors();
    std::vector<ClassType> seq;
    seq.reserve(ancestors.size() + 1);
    if (base.targs().empty()) {
      // Nothing to substitute: the ancestors are taken as they are.
      seq.assign(ancestors.begin(), ancestors.end());
    } else {
      Substitution s = base_substitution(base);
      for (const ClassType &a : ancestors) {
        bool over = false;
        seq.push_back(inherit(a, s, over));
        if (over && !widened && !base_mro->widened_) report_widened(errors, cls, a.cls());
        widened = widened || over;
      }
    }
    widened = widened || base_mro->widened_;
    std::reverse(seq.begin(), seq.end());
    // Consistency, from the farthest ancestor inwards, then the base itself.
    auto check_one = [&](const ClassType &t) {
      const ClassType *recorded = nullptr;
      if (record.check(t, is_subset, recorded)) return true;
      if (errors.enabled()) {
        Type r = recorded->to_type();
        Type tt = t.to_type();
        TypeDisplayContext dctx({&r, &tt});
        dctx.add_qname(cls.qname());
        dctx.add_qname(t.cls().qname());
        std::string cls_name, anc_name;
        Formatter f1(cls_name), f2(anc_name);
        (void)dctx.fmt_qname(cls.qname(), f1);
        (void)dctx.fmt_qname(t.cls().qname(), f2);
        report_inheritance(
            errors, cls,
            fmt::format("Class `{}` has inconsistent type arguments for base class `{}`: `{}` "
                        "and `{}`",
                        cls_name, anc_name, dctx.display_string(r), dctx.display_string(tt)));
      }
      return false;
    };
    for (const ClassType &t : seq)
      if (!check_one(t)) break;
    check_one(base);
    seq.push_back(base);
    complete = complete && base_mro->linearization_complete();
    seqs.push_back(std::move(seq));
  }
  {
    std::vector<ClassType> direct;
    direct.reserve(bases.size());
    for (auto it = bases.rbegin(); it != bases.rend(); ++it) direct.push_back(it->first);
    seqs.push_back(std::move(direct));
  }

  // How often each class occurs in the tails (everything but the head) of the sequences.
  ClassIdMap<size_t> in_tails;
  for (const auto &seq : seqs)
    for (size_t i = 0; i + 1 < seq.size(); ++i) ++in_tails[seq[i].cls()];

  std::vector<ClassType> merged;
  size_t live = seqs.size();
  while (live > 0) {
    const ClassType *candidate = nullptr;
    for (const auto &seq : seqs) {
      if (seq.empty()) continue;
      auto it = in_tails.find(seq.back().cls());
      if (it == in_tails.end() || it->second == 0) {
        candidate = &seq.back();
        break;
      }
    }
    if (candidate == nullptr) {
      if (errors.enabled()) {
        const ClassType *head = nullptr;
        for (const auto &seq : seqs)
          if (!seq.empty()) {
            head = &seq.back();
            break;
          }
        report_inheritance(
            errors, cls,
            two_classes_message(
                "Class `{}` has a nonlinearizable inheritance chain detected at `{}`", cls,
                head->cls()));
      }
      ClassMro m = resolved(std::move(merged), false);
      m.widened_ = widened;
      return m;
    }
    ClassType chosen = *candidate;
    for (auto &seq : seqs) {
      if (seq.empty() || !(seq.back().cls() == chosen.cls())) continue;
      seq.pop_back();
      if (seq.empty()) {
        --live;
      } else {
        // The new head leaves the tail.
        --in_tails[seq.back().cls()];
      }
    }
    merged.push_back(std::move(chosen));
  }
  ClassMro m = resolved(std::move(merged), complete);
  m.widened_ = widened;
  return m;
}

bool type_eq(const ClassMro &l, const ClassMro &r, TypeEqCtx &ctx) {
  if (l.kind_ != r.kind_) return false;
  if (l.kind_ == ClassMro::Kind::Cyclic) return true;
  if (l.linearization_complete_ != r.linearization_complete_) return false;
  ClassMro::Ancestors la = l.ancestors(), ra = r.ancestors();
  if (la.size() != ra.size()) return false;
  ClassMro::Ancestors::Iterator li = la.begin(), ri = ra.begin();
  while (li != la.end()) {
    // From the start of one shared segment on, both are the same objects.
    if (li.at_ == ri.at_) return true;
    if (!type_eq(*li, *ri, ctx)) return false;
    ++li;
    ++ri;
  }
  return true;
}

std::string display_string(const ClassMro &m) {
  if (m.is_cyclic()) return "Cyclic";
  std::string out = "[";
  bool first = true;
  for (const ClassType &a : m.ancestors()) {
    if (!first) out += ", ";
    first = false;
    out += display_string(a);
  }
  out += ']';
  return out;
}

void debug_fmt(std::string &out, const ClassMro &m) {
  if (m.is_cyclic()) {
    out += "Cyclic";
    return;
  }
  DebugStruct(out, "Resolved")
      .field("ancestors", m.ancestors().to_vector())
      .field("linearization_complete", m.linearization_complete())
      .finish();
}

const ClassMro &cyclic_class_mro() {
  static const ClassMro *const placeholder = new ClassMro(ClassMro::cyclic());
  return *placeholder;
}

ClassMro calculate_class_mro(const Class &cls, SolverQueries &ctx, error::ErrorCollector &errors) {
  std::shared_ptr<const ClassBases> bases = ctx.get_base_types_for_class(cls);
  const ClassBases &b = bases ? *bases : recursive_class_bases();
  std::vector<std::shared_ptr<const ClassMro>> held;
  held.reserve(b.base_types.size());
  std::vector<std::pair<ClassType, const ClassMro *>> pairs;
  pairs.reserve(b.base_types.size());
  for (const ClassType &base : b.base_types) {
    held.push_back(ctx.get_mro_for_class(base.cls()));
    pairs.emplace_back(base, held.back() ? held.back().get() : &cyclic_class_mro());
  }
  return ClassMro::new_(
      cls, pairs, [&](const Type &got, const Type &want) { return ctx.is_subset_eq(got, want); },
      errors);
}

} // namespace torvane
