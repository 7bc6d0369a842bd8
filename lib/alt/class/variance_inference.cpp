#include "lib/alt/class/variance_inference.h"

#include "lib/alt/class/lookup.h"
#include "lib/alt/class/targs.h"
#include "types/type_ops.h"
#include "util/check.h"

#include <algorithm>
#include <memory>
#include <queue>
#include <unordered_map>

namespace torvane {

namespace {

// A position of an occurrence: a variance, or none outside any variance context.
using Position = std::optional<Variance>;

Position flip(Position p) {
  if (!p) return p;
  switch (*p) {
  case Variance::Covariant:
    return Variance::Contravariant;
  case Variance::Contravariant:
    return Variance::Covariant;
  default:
    return p;
  }
}

Position compose(Position p, Variance v) {
  if (!p) return v;
  if (*p == Variance::Invariant || v == Variance::Invariant) return Variance::Invariant;
  if (v == Variance::Contravariant) return flip(p);
  return p;
}

Variance join(Variance a, Variance b) { return a == b ? a : Variance::Invariant; }

// A name starting with `_` that is `_` itself or does not end with `__`.
bool is_private_for_variance(std::string_view name) {
  if (name.empty() || name.front() != '_') return false;
  return name == "_" || !name.ends_with("__");
}

// The walkers, parameterised by what happens at a generic class type and at a type variable.
class Walker {
public:
  using ClassAction = FunctionRef<void(const ClassType &, bool certain, Position position)>;
  using VarAction = FunctionRef<void(const Quantified &, bool certain, Position position)>;

  Walker(ClassAction on_class, VarAction on_var) : on_class_(on_class), on_var_(on_var) {}

  void on_type(const Type &t, bool certain, Position p) {
    switch (t.kind()) {
    case TypeKind::Union:
      for (const Type &m : t.get<TypeKind::Union>().members) on_type(m, certain, p);
      return;
    case TypeKind::Tuple:
      t.get<TypeKind::Tuple>().recurse([&](const Type &e) { on_type(e, certain, p); });
      return;
    case TypeKind::Type:
      on_type(t.get<TypeKind::Type>(), certain, p);
      return;
    case TypeKind::Unpack:
      // `*args: *Ts`: the variadic parameter's types, at the parameter's position.
      on_type(t.wrapped(), certain, p);
      return;
    case TypeKind::Callable:
      on_callable(t.get<TypeKind::Callable>(), certain, p, false);
      return;
    case TypeKind::Function:
      on_callable(t.get<TypeKind::Function>().signature, certain, p, false);
      return;
    case TypeKind::Overload:
      for (const OverloadType &s : t.get<TypeKind::Overload>().signatures) {
        on_callable(s.func().signature, certain, p, false);
      }
      return;
    case TypeKind::BoundMethod:
      on_type(BoundMethodType(t.get<TypeKind::BoundMethod>().func).as_type(), certain, p);
      return;
    case TypeKind::Forall: {
      const Forallable &body = t.get<TypeKind::Forall>().body;
      if (body.kind() == Forallable::Kind::Function) {
        on_callable(body.function().signature, certain, p, false);
      } else if (body.kind() == Forallable::Kind::Callable) {
        on_callable(body.callable(), certain, p, false);
      }
      return;
    }
    case TypeKind::ClassType:
      on_class_(t.get<TypeKind::ClassType>(), certain, p);
      return;
    case TypeKind::Quantified:
      on_var_(t.get<TypeKind::Quantified>(), certain, p);
      return;
    default:
      return;
    }
  }

  void on_callable(const Callable &c, bool certain, Position p, bool skip_first) {
    on_type(c.ret, certain, p);
    Position flipped = flip(p);
    switch (c.params.kind()) {
    case Params::Kind::List:
    case Params::Kind::Partial: {
      const std::vector<Param> &items = c.params.param_list().items();
      for (size_t i = skip_first ? 1 : 0; i < items.size(); ++i) {
        on_type(items[i].ty(), certain, flipped);
      }
      return;
    }
    case Params::Kind::ParamSpec: {
      const std::vector<PrefixParam> &prefix = c.params.prefix();
      for (size_t i = skip_first ? 1 : 0; i < prefix.size(); ++i) {
        on_type(prefix[i].ty(), certain, flipped);
      }
      on_type(c.params.param_spec_type(), certain, flipped);
      return;
    }
    case Params::Kind::Ellipsis:
    case Params::Kind::Materialization:
      return;
    }
  }

  void on_method(const Type &t, bool top_level) {
    switch (t.kind()) {
    case TypeKind::Function: {
      const Function &f = t.get<TypeKind::Function>();
      on_callable(f.signature, true, Variance::Covariant, !f.metadata->flags.is_staticmethod);
      return;
    }
    case TypeKind::Overload:
      for (const OverloadType &s : t.get<TypeKind::Overload>().signatures) {
        const Function &f = s.func();
        on_callable(f.signature, true, Variance::Covariant, !f.metadata->flags.is_staticmethod);
      }
      return;
    case TypeKind::Forall: {
      const Forallable &body = t.get<TypeKind::Forall>().body;
      if (body.kind() == Forallable::Kind::Function) {
        const Function &f = body.function();
        on_callable(f.signature, true, Variance::Covariant, !f.metadata->flags.is_staticmethod);
      } else if (body.kind() == Forallable::Kind::Callable && top_level) {
        on_callable(body.callable(), true, Variance::Covariant, true);
      } else {
        on_type(t, true, Variance::Covariant);
      }
      return;
    }
    case TypeKind::Callable:
      if (top_level) {
        on_callable(t.get<TypeKind::Callable>(), true, Variance::Covariant, true);
      } else {
        on_type(t, true, Variance::Covariant);
      }
      return;
    case TypeKind::Union:
      for (const Type &m : t.get<TypeKind::Union>().members) on_method(m, false);
      return;
    default:
      on_type(t, true, Variance::Covariant);
      return;
    }
  }

  // A class's bases and fields.
  void
  on_class_body(const ClassBases *bases,
                const std::vector<std::pair<Name, std::shared_ptr<const ClassField>>> &fields) {
    if (bases != nullptr) {
      for (const ClassType &b : bases->base_types) on_type(b.to_type(), true, std::nullopt);
    }
    for (const auto &[name, field] : fields) {
      if (name.view() == "__init__" || name.view() == "__new__") continue;
      on_field(name, *field);
    }
  }

  void on_field(const Name &name, const ClassField &field) {
    switch (field.kind()) {
    case ClassFieldInner::Kind::Method:
      on_method(field.ty(), true);
      return;
    case ClassFieldInner::Kind::Property: {
      on_method(field.ty(), true);
      const PropertyMetadata *pm = property_metadata(field.ty());
      if (pm != nullptr && pm->role == PropertyRole::Setter) on_method(pm->getter, true);
      return;
    }
    default: {
      ClassField::VarianceView view = field.for_variance_inference();
      bool read_only = view.read_only || is_private_for_variance(name.view()) || field.is_final();
      on_type(*view.ty, true, read_only ? Variance::Covariant : Variance::Invariant);
      return;
    }
    }
  }

  // Pairs the type arguments of a generic class type with its parameter map.
  void on_class_args(const ClassType &ct, const ParameterMap &map, bool certain, Position p) {
    size_t i = 0;
    for (const auto &[name, entry] : map) {
      if (i >= ct.targs().size()) break;
      const Type &arg = ct.targs().args()[i++];
      if (entry.status == VarianceStatus::Unseen) {
        on_type(arg, false, p);
        continue;
      }
      bool c = entry.status == VarianceStatus::Tentative ? false : certain;
      on_type(arg, c, compose(p, entry.variance));
    }
  }

private:
  ClassAction on_class_;
  VarAction on_var_;
};

ParameterMap starting_map(const Class &cls, SolverQueries &ctx) {
  std::optional<Arc<TParams>> ps = get_class_tparams(cls, ctx);
  return initial_inference_map(ps ? ps->get() : nullptr);
}

// Whether a pass left the map as it was.
bool same_map(const ParameterMap &a, const ParameterMap &b) {
  if (a.size() != b.size()) return false;
  for (const auto &[name, entry] : a) {
    const ParameterVariance *other = b.get(name);
    if (other == nullptr || !(*other == entry)) return false;
  }
  return true;
}

// The inference over the classes one class reaches (see the header). Every class met is a
// node; nodes are visited depth first along the generic classes their bases and fields apply
// (Tarjan's algorithm, on an explicit stack: chains of classes can be long), and each strongly
// connected group is settled when its first node finishes, after every group it reaches. A
// group replays the passes of the whole fixpoint, pass by pass, but walks a class at a pass
// only when the pass before changed it or a class it reads: otherwise its map stays as it was.
class Inference {
public:
  Inference(SolverQueries &ctx, const VarianceMemo *known, VarianceMemo *learned)
      : ctx_(ctx), known_(known), learned_(learned) {}

  // The settled map of `root`, which starts from `start` (`standard`: its starting map, so
  // that its history may be kept).
  ParameterMap solve(const Class &root, ParameterMap start, bool standard);

private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Node {
    Class cls;
    std::shared_ptr<const VarianceHistory> history;
    // The history while the node's group is settled.
    VarianceHistory *building = nullptr;
    // The class's bases and fields, read once when the node is visited.
    std::shared_ptr<const ClassBases> bases;
    std::vector<std::pair<Name, std::shared_ptr<const ClassField>>> fields;
    // The nodes of the generic classes its bases and fields apply, each once, in walk order.
    std::vector<uint32_t> reads;
    bool settled = false;
    // The history rests on a starting map other than the class's own, and is not kept.
    bool tainted = false;
    // Tarjan's numbering; the position in the group being settled.
    uint32_t order = kNone;
    uint32_t low = 0;
    bool on_stack = false;
    uint32_t slot = kNone;
    // The last node whose reads listed this one.
    uint32_t read_by = kNone;
  };

  uint32_t find(const Class &cls) const;
  uint32_t node_of(const Class &cls);
  uint32_t add(const Class &cls, ParameterMap start, bool standard);
  void visit(uint32_t node);
  void settle(const std::vector<uint32_t> &group);
  // The map of `node` after `pass`, from the maps after the pass before.
  ParameterMap walk(uint32_t node, uint32_t pass);

  SolverQueries &ctx_;
  const VarianceMemo *known_;
  VarianceMemo *learned_;
  std::vector<Node> nodes_;
  std::unordered_multimap<uint64_t, uint32_t> by_class_;
};

uint32_t Inference::find(const Class &cls) const {
  auto [from, to] = by_class_.equal_range(variance_class_hash(cls));
  for (auto it = from; it != to; ++it) {
    if (nodes_[it->second].cls == cls) return it->second;
  }
  return kNone;
}

uint32_t Inference::add(const Class &cls, ParameterMap start, bool standard) {
  const uint32_t n = static_cast<uint32_t>(nodes_.size());
  auto history = std::make_shared<VarianceHistory>(std::move(start));
  Node node{cls, history};
  node.building = history.get();
  node.tainted = !standard;
  nodes_.push_back(std::move(node));
  by_class_.emplace(variance_class_hash(cls), n);
  return n;
}

uint32_t Inference::node_of(const Class &cls) {
  if (uint32_t n = find(cls); n != kNone) return n;
  if (const VarianceHistory *settled = known_ ? known_->find(cls) : nullptr) {
    const uint32_t n = static_cast<uint32_t>(nodes_.size());
    Node node{cls, std::shared_ptr<const VarianceHistory>(std::shared_ptr<void>(), settled)};
    node.settled = true;
    nodes_.push_back(std::move(node));
    by_class_.emplace(variance_class_hash(cls), n);
    return n;
  }
  return add(cls, starting_map(cls, ctx_), true);
}

void Inference::visit(uint32_t node) {
  const Class cls = nodes_[node].cls;
  std::shared_ptr<const ClassBases> bases = ctx_.get_base_types_for_class(cls);
  auto fields = get_class_field_map(cls, ctx_);
  std::vector<uint32_t> reads;
  Walker *self = nullptr;
  auto on_class = [&](const ClassType &ct, bool certain, Position p) {
    if (ct.targs().empty()) return;
    const uint32_t d = node_of(ct.cls());
    if (nodes_[d].read_by != node) {
      nodes_[d].read_by = node;
      reads.push_back(d);
    }
    // The arguments walked are those the class's map pairs, whatever their states.
    self->on_class_args(ct, nodes_[d].history->map_at(0), certain, p);
  };
  auto on_var = [](const Quantified &, bool, Position) {};
  Walker walker(on_class, on_var);
  self = &walker;
  walker.on_class_body(bases.get(), fields);
  Node &n = nodes_[node];
  n.bases = std::move(bases);
  n.fields = std::move(fields);
  n.reads = std::move(reads);
}

ParameterMap Inference::walk(uint32_t node, uint32_t pass) {
  const Node &x = nodes_[node];
  ParameterMap map = x.history->map_at(pass - 1);
  Walker *self = nullptr;
  auto on_class = [&](const ClassType &ct, bool certain, Position p) {
    if (ct.targs().empty()) return;
    self->on_class_args(ct, nodes_[find(ct.cls())].history->map_at(pass - 1), certain, p);
  };
  auto on_var = [&](const Quantified &q, bool certain, Position p) {
    ParameterVariance *entry = map.get_mut(q.name);
    if (entry == nullptr || entry->status == VarianceStatus::Declared || !p) return;
    switch (entry->status) {
    case VarianceStatus::Unseen:
      *entry = ParameterVariance{certain ? VarianceStatus::Certain : VarianceStatus::Tentative, *p};
      break;
    case VarianceStatus::Tentative:
      if (certain) {
        *entry = ParameterVariance{VarianceStatus::Certain, *p};
      } else {
        entry->variance = join(entry->variance, *p);
      }
      break;
    case VarianceStatus::Certain:
      if (certain) entry->variance = join(entry->variance, *p);
      break;
    case VarianceStatus::Declared:
      break;
    }
  };
  Walker walker(on_class, on_var);
  self = &walker;
  walker.on_class_body(x.bases.get(), x.fields);
  return map;
}

void Inference::settle(const std::vector<uint32_t> &group) {
  for (size_t i = 0; i < group.size(); ++i) nodes_[group[i]].slot = static_cast<uint32_t>(i);
  // Every group member walks at pass 1; after that, at the pass after each change of itself or
  // of a class it reads (a settled one's changes are known already).
  using Event = std::pair<uint32_t, uint32_t>;
  std::priority_queue<Event, std::vector<Event>, std::greater<>> events;
  std::vector<std::vector<uint32_t>> readers(group.size());
  bool tainted = false;
  for (size_t i = 0; i < group.size(); ++i) {
    const uint32_t slot = static_cast<uint32_t>(i);
    events.emplace(1, slot);
    tainted = tainted || nodes_[group[i]].tainted;
    for (uint32_t d : nodes_[group[i]].reads) {
      const Node &y = nodes_[d];
      if (y.settled) {
        tainted = tainted || y.tainted;
        const std::vector<uint32_t> &passes = y.history->passes();
        for (size_t k = 1; k < passes.size(); ++k) events.emplace(passes[k] + 1, slot);
        continue;
      }
      TORVANE_DCHECK(y.slot < group.size() && group[y.slot] == d,
                     "a class read by a group is settled or in the group");
      readers[y.slot].push_back(slot);
    }
  }
  std::vector<uint32_t> walked(group.size(), 0);
  while (!events.empty()) {
    const auto [pass, slot] = events.top();
    events.pop();
    if (walked[slot] == pass) continue;
    walked[slot] = pass;
    const uint32_t node = group[slot];
    ParameterMap map = walk(node, pass);
    VarianceHistory &history = *nodes_[node].building;
    if (same_map(map, history.last())) continue;
    history.push(pass, std::move(map));
    events.emplace(pass + 1, slot);
    for (uint32_t r : readers[slot]) events.emplace(pass + 1, r);
  }
  for (uint32_t n : group) {
    Node &x = nodes_[n];
    x.settled = true;
    x.tainted = tainted;
    x.building = nullptr;
    x.slot = kNone;
    // What the walk no longer needs: only the histories are read from here on.
    x.bases.reset();
    x.fields = {};
    if (learned_ != nullptr && !tainted) learned_->insert(x.cls, x.history);
  }
}

ParameterMap Inference::solve(const Class &root, ParameterMap start, bool standard) {
  const uint32_t r = add(root, std::move(start), standard);
  struct Frame {
    uint32_t node;
    size_t next = 0;
  };
  std::vector<Frame> frames;
  std::vector<uint32_t> stack;
  uint32_t counter = 0;
  auto enter = [&](uint32_t n) {
    visit(n);
    Node &x = nodes_[n];
    x.order = x.low = counter++;
    x.on_stack = true;
    stack.push_back(n);
    frames.push_back(Frame{n});
  };
  enter(r);
  while (!frames.empty()) {
    const uint32_t n = frames.back().node;
    if (frames.back().next < nodes_[n].reads.size()) {
      const uint32_t d = nodes_[n].reads[frames.back().next++];
      if (nodes_[d].settled) continue;
      if (nodes_[d].order == kNone) {
        enter(d);
      } else if (nodes_[d].on_stack) {
        nodes_[n].low = std::min(nodes_[n].low, nodes_[d].order);
      }
      continue;
    }
    frames.pop_back();
    if (!frames.empty()) {
      Node &parent = nodes_[frames.back().node];
      parent.low = std::min(parent.low, nodes_[n].low);
    }
    if (nodes_[n].low != nodes_[n].order) continue;
    size_t at = stack.size();
    while (stack[--at] != n) {
    }
    std::vector<uint32_t> group(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
    stack.resize(at);
    for (uint32_t g : group) nodes_[g].on_stack = false;
    settle(group);
  }
  return nodes_[r].history->last();
}

} // namespace

ParameterMap initial_inference_map(const TParams *tparams) {
  ParameterMap map;
  if (tparams == nullptr) return map;
  for (const Quantified &q : *tparams) {
    switch (q.variance) {
    case PreInferenceVariance::Covariant:
      map.insert(q.name, ParameterVariance{VarianceStatus::Declared, Variance::Covariant});
      break;
    case PreInferenceVariance::Contravariant:
      map.insert(q.name, ParameterVariance{VarianceStatus::Declared, Variance::Contravariant});
      break;
    case PreInferenceVariance::Invariant:
      map.insert(q.name, ParameterVariance{VarianceStatus::Declared, Variance::Invariant});
      break;
    case PreInferenceVariance::Undefined:
      map.insert(q.name, ParameterVariance{VarianceStatus::Unseen, Variance::Covariant});
      break;
    }
  }
  return map;
}

VarianceMap to_variance_map(const ParameterMap &map) {
  VarianceMap out;
  for (const auto &[name, entry] : map) {
    out.map.insert(name,
                   entry.status == VarianceStatus::Unseen ? Variance::Bivariant : entry.variance);
  }
  return out;
}

VarianceMap compute_variance(const Class &cls, SolverQueries &ctx, const VarianceMemo *known,
                             VarianceMemo *learned) {
  ParameterMap start = starting_map(cls, ctx);
  bool all_declared = true;
  for (const auto &[name, entry] : start) {
    all_declared = all_declared && entry.status == VarianceStatus::Declared;
  }
  if (all_declared) return to_variance_map(start);
  if (const VarianceHistory *settled = known ? known->find(cls) : nullptr) {
    return to_variance_map(settled->last());
  }
  return to_variance_map(Inference(ctx, known, learned).solve(cls, std::move(start), true));
}

namespace {

bool misused(PreInferenceVariance declared, Variance position) {
  return (declared == PreInferenceVariance::Covariant && position != Variance::Covariant) ||
         (declared == PreInferenceVariance::Contravariant && position != Variance::Contravariant);
}

// The signatures of a function-like type, each on its own; an overload's signatures come with
// the function each was written as.
void function_like_signatures(const Type &t,
                              FunctionRef<void(const Callable &, const Function *)> f) {
  switch (t.kind()) {
  case TypeKind::Callable:
    f(t.get<TypeKind::Callable>(), nullptr);
    return;
  case TypeKind::Function:
    f(t.get<TypeKind::Function>().signature, nullptr);
    return;
  case TypeKind::Overload:
    for (const OverloadType &s : t.get<TypeKind::Overload>().signatures)
      f(s.func().signature, &s.func());
    return;
  case TypeKind::BoundMethod:
    function_like_signatures(BoundMethodType(t.get<TypeKind::BoundMethod>().func).as_type(), f);
    return;
  case TypeKind::Forall: {
    const Forallable &body = t.get<TypeKind::Forall>().body;
    if (body.kind() == Forallable::Kind::Function) f(body.function().signature, nullptr);
    if (body.kind() == Forallable::Kind::Callable) f(body.callable(), nullptr);
    return;
  }
  default:
    return;
  }
}

} // namespace

std::vector<VarianceViolation>
check_variance_violations(const Class &cls, const TParams &tparams,
                          FunctionRef<TextRange(const Name &)> field_range, SolverQueries &ctx) {
  std::vector<VarianceViolation> out;
  bool any_declared = false;
  for (const Quantified &q : tparams) {
    any_declared = any_declared || q.variance == PreInferenceVariance::Covariant ||
                   q.variance == PreInferenceVariance::Contravariant;
  }
  if (!any_declared) return out;
  auto check = [&](const Quantified &q, Position p, TextRange range) {
    if (p && misused(q.variance, *p))
      out.push_back(VarianceViolation{q.name, range, *p, q.variance});
  };
  // Bases, deeply, composed through the declared variances of the classes on the way.
  if (std::shared_ptr<const ClassBases> bases = ctx.get_base_types_for_class(cls)) {
    for (size_t i = 0; i < bases->base_types.size() && i < bases->base_ranges.size(); ++i) {
      TextRange range = bases->base_ranges[i];
      Walker *self = nullptr;
      auto on_class = [&](const ClassType &ct, bool certain, Position p) {
        if (ct.targs().empty()) return;
        self->on_class_args(ct, starting_map(ct.cls(), ctx), certain, p);
      };
      auto on_var = [&](const Quantified &q, bool, Position p) { check(q, p, range); };
      Walker walker(on_class, on_var);
      self = &walker;
      walker.on_type(bases->base_types[i].to_type(), true, Variance::Covariant);
    }
  }
  // Method signatures: type variables standing directly as a return or parameter type, and
  // parameter specifications and variadic parameters wherever they stand (they never stand
  // alone). Both are read over the types they stand for: a parameter specification where a
  // callable's parameters stand, so a method taking `*args: P.args` uses `P` contravariantly.
  auto deep = [](const Quantified &q) {
    return (q.kind == QuantifiedKind::ParamSpec || q.kind == QuantifiedKind::TypeVarTuple) &&
           q.variance != PreInferenceVariance::Invariant &&
           q.variance != PreInferenceVariance::Undefined;
  };
  const bool any_deep = std::any_of(tparams.begin(), tparams.end(), deep);
  for (const auto &[name, field] : get_class_field_map(cls, ctx)) {
    if (name.view() == "__init__" || name.view() == "__new__") continue;
    const Type &ty = *field->for_variance_inference().ty;
    const TextRange range = field_range(name);
    // An overload signature written in this module is reported at its own `def`.
    auto signature_range = [&](const Function *member) {
      const FuncDefId *def = member ? member->metadata->kind.def_id() : nullptr;
      if (def && def->qname.module_name() == cls.module().name() &&
          def->qname.module_path() == cls.module().path()) {
        return def->qname.range();
      }
      return range;
    };
    if (any_deep) {
      TextRange at = range;
      Walker *self = nullptr;
      auto on_class = [&](const ClassType &ct, bool certain, Position p) {
        if (ct.targs().empty()) return;
        self->on_class_args(ct, starting_map(ct.cls(), ctx), certain, p);
      };
      auto on_var = [&](const Quantified &q, bool, Position p) {
        if (q.kind == QuantifiedKind::ParamSpec || q.kind == QuantifiedKind::TypeVarTuple) {
          check(q, p, at);
        }
      };
      Walker walker(on_class, on_var);
      self = &walker;
      function_like_signatures(ty, [&](const Callable &c, const Function *member) {
        at = signature_range(member);
        walker.on_callable(c, true, Variance::Covariant, true);
      });
    }
    function_like_signatures(ty, [&](const Callable &c, const Function *member) {
      const TextRange at = signature_range(member);
      if (const Quantified *q = c.ret.get_if<TypeKind::Quantified>()) {
        check(*q, Variance::Covariant, at);
      }
      if (!c.params.is_list_like()) return;
      for (const Param &p : c.params.param_list().items()) {
        if (const Quantified *q = p.ty().get_if<TypeKind::Quantified>()) {
          check(*q, Variance::Contravariant, at);
        }
      }
    });
  }
  return out;
}

std::vector<ProtocolVarianceMismatch>
protocol_variance_mismatches(const Class &cls, const TParams &tparams, SolverQueries &ctx) {
  std::vector<ProtocolVarianceMismatch> out;
  // Value-constrained variables are linted as well: `AnyStr` used only in parameters could be
  // contravariant just as an unrestricted variable could.
  auto candidate = [](const Quantified &q) {
    return (q.kind == QuantifiedKind::TypeVar || q.kind == QuantifiedKind::IntVar) &&
           q.variance != PreInferenceVariance::Undefined;
  };
  if (std::none_of(tparams.begin(), tparams.end(), candidate)) return out;
  ParameterMap start;
  for (const Quantified &q : tparams) start.insert(q.name, ParameterVariance{});
  // The protocol's own map starts from its uses alone, so nothing of this walk is kept.
  VarianceMap inferred =
      to_variance_map(Inference(ctx, nullptr, nullptr).solve(cls, std::move(start), false));
  for (const Quantified &q : tparams) {
    if (!candidate(q)) continue;
    const Variance *v = inferred.get(q.name);
    Variance variance = v ? *v : Variance::Invariant;
    bool mismatch = false;
    switch (q.variance) {
    case PreInferenceVariance::Invariant:
      mismatch = variance != Variance::Invariant;
      break;
    case PreInferenceVariance::Covariant:
      mismatch = variance != Variance::Covariant && variance != Variance::Bivariant;
      break;
    case PreInferenceVariance::Contravariant:
      mismatch = variance != Variance::Contravariant && variance != Variance::Bivariant;
      break;
    case PreInferenceVariance::Undefined:
      break;
    }
    if (mismatch) out.push_back(ProtocolVarianceMismatch{q.name, q.variance, variance});
  }
  return out;
}

} // namespace torvane
