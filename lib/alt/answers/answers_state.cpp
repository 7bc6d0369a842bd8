/*
 * Holds one module's mutable result tables and answers queries on them: expression traces, lambda
 * parameter types, unsettled groups and the definition index. Traces enter through a publish step
 * that holds the trace lock across both the publish and the merge, and queries copy values out
 * under that same lock. After an edit, the adopt functions combine an earlier run with this one by
 * testing each entry's range against the changed range. The recording functions at the end append
 * to the index, taking its lock once per entry and running the attribute lookup outside it.
 */
#include "lib/alt/answers/answers_state.h"

#include <algorithm>
#include <limits>

namespace torvane::alt {

namespace {
// Fewer bytes of text per recorded expression type than nearly any module has: the types map is
// sized for all of them from the start.
constexpr size_t kTextBytesPerTypeTrace = 16;
} // namespace

AnswersState::AnswersState(Module module, Options options)
    : AnswersBase(module), errors_(module, options.style, options.keeping),
      keeps_traces_(options.traces), trace_level_(options.trace_level) {
  // Emplacing here is what lets the other methods dereference the optional whenever keeps_traces_
  // is true. With 16 bytes per slot, a module of 16000 bytes reserves 1000 slots, and at one
  // expression per 20 bytes about 800 of them fill.
  if (keeps_traces_) {
    // A solve records an expression type every 20 bytes of text or so, in a map that would
    // otherwise be regrown and rehashed a dozen times on the way.
    traces_.get_mut().emplace().types.reserve(module.contents().size() / kTextBytesPerTypeTrace);
  }
  if (options.index) index_ = std::make_shared<SharedDefinitionIndex>();
}

void AnswersState::merge_trace_side_effects(std::optional<TraceSideEffects> traces,
                                            AnyIdx recorder) const {
  // The publish step always succeeds, so the merge depends only on there being traces and tables
  // to hold them; an empty optional changes nothing.
  publish_traced(traces, recorder, [] { return true; });
}

std::optional<Type> AnswersState::get_type_trace(py::TextRange range) const {
  if (!keeps_traces_) return std::nullopt;
  auto tables = traces_.lock();
  const Type *t = (*tables)->types.get(TraceRange::of(range));
  // The type is copied out while the lock is still held, because a later merge may move or replace
  // the entry that t points to.
  return t ? std::optional<Type>(*t) : std::nullopt;
}

// The pointer outlives the lock, so it must not be in use while adopt_traces, take_traces or
// rewrite_recorded_types runs on this state: those change the table in place.
const SmallMap<TraceRange, Type> *AnswersState::settled_type_traces() const {
  if (!keeps_traces_) return nullptr;
  // Taken once, so that the merges before it are seen.
  return &(*traces_.lock())->types;
}

std::optional<Type> AnswersState::get_expected_type_trace(py::TextRange range) const {
  if (!keeps_traces_) return std::nullopt;
  auto tables = traces_.lock();
  const Type *t = (*tables)->expected_types.get(TraceRange::of(range));
  return t ? std::optional<Type>(*t) : std::nullopt;
}

std::optional<Type> AnswersState::get_chosen_overload_trace(py::TextRange range) const {
  if (!keeps_traces_) return std::nullopt;
  std::optional<OverloadTrace> chosen;
  {
    auto tables = traces_.lock();
    const OverloadedCallee *c = (*tables)->overloaded_callees.get(TraceRange::of(range));
    if (!c) return std::nullopt;
    // A call that is not resolved yields a signature only if its closest candidate was chosen;
    // otherwise the query gives none, though get_all_overload_trace still lists the candidates.
    if (c->kind == OverloadedCallee::Kind::Resolved || c->is_closest_chosen) {
      chosen = c->callable_or_closest;
    }
  }
  if (!chosen) return std::nullopt;
  // The trace was copied out of the inner block, so the type is built after the lock is released.
  return chosen->as_type();
}

std::optional<AllOverloadTrace> AnswersState::get_all_overload_trace(py::TextRange range) const {
  if (!keeps_traces_) return std::nullopt;
  auto tables = traces_.lock();
  const OverloadedCallee *c = (*tables)->overloaded_callees.get(TraceRange::of(range));
  if (!c) return std::nullopt;
  AllOverloadTrace out;
  // A resolved call reports its one signature as the sole candidate, at position 0.
  if (c->kind == OverloadedCallee::Kind::Resolved) {
    out.candidates.push_back(c->callable_or_closest.callable);
    out.closest = 0;
    return out;
  }
  const Callable &closest = c->callable_or_closest.callable;
  for (const OverloadTrace &t : c->all) {
    // The size is read before the push, so it is this candidate's own position: if the third
    // candidate is the first equal one, closest becomes 2. If none is equal, closest stays empty.
    if (!out.closest && t.callable == closest) out.closest = out.candidates.size();
    out.candidates.push_back(t.callable);
  }
  return out;
}

Traces AnswersState::traces_snapshot() const {
  if (!keeps_traces_) return Traces{};
  return **traces_.lock();
}

void AnswersState::publish_lambda_param_type(LambdaParamNumber param, Type type) const {
  lambda_param_types_.lock()->insert(param, std::move(type));
}

std::optional<Type> AnswersState::published_lambda_param_type(LambdaParamNumber param) const {
  auto types = lambda_param_types_.lock();
  const Type *t = types->get(param);
  return t ? std::optional<Type>(*t) : std::nullopt;
}

namespace {
bool inside(py::TextRange outer, py::TextRange r) {
  return outer.start <= r.start && r.end <= outer.end;
}

// Per key, the earlier run's entries where `fresh_at` is false and this run's where it is true; a
// key left with none is dropped, as a run that never met it would not have it.
template <class Map, class Fresh, class RangeOf>
void adopt_entries(Map &into, const Map &old, const Fresh &fresh_at, RangeOf range_of) {
  Map merged;
  auto take = [&](const auto &key) {
    std::remove_cvref_t<decltype(*old.get(key))> out;
    if (const auto *earlier = old.get(key)) {
      for (const auto &e : *earlier) {
        if (!fresh_at(range_of(e))) out.push_back(e);
      }
    }
    if (const auto *now = into.get(key)) {
      for (const auto &e : *now) {
        if (fresh_at(range_of(e))) out.push_back(e);
      }
    }
    // Within a key the earlier run's entries come first, then this run's, each in the order they
    // were recorded.
    if (!out.empty()) merged.insert(key, std::move(out));
  };
  for (const auto &[key, entries] : old) {
    if (merged.get(key) == nullptr) take(key);
  }
  for (const auto &[key, entries] : into) {
    // A key present in both maps was already built from both sides by the first loop, so only keys
    // new to this run are left to take.
    if (merged.get(key) == nullptr) take(key);
  }
  // Replaced only at the end, since take reads this run's entries from into until both loops are
  // done.
  into = std::move(merged);
}
} // namespace

void AnswersState::note_unsettled_group(std::vector<AnyIdx> members) const {
  if (members.empty()) return;
  // Sorting makes the stored group independent of the order in which the caller collected its
  // members.
  std::sort(members.begin(), members.end());
  unsettled_groups_.lock()->push_back(std::move(members));
}

std::vector<std::vector<AnyIdx>> AnswersState::unsettled_groups() const {
  return *unsettled_groups_.lock();
}

void AnswersState::adopt_lambda_param_types(const AnswersState &old) const {
  // The earlier map is copied and its lock released before this state's lock is taken, so the two
  // are never held together. Types this run already published win over the copied ones.
  SmallMap<LambdaParamNumber, Type> earlier = *old.lambda_param_types_.lock();
  auto types = lambda_param_types_.lock();
  for (auto &[param, type] : earlier) {
    if (types->get(param) == nullptr) types->insert(param, std::move(type));
  }
}

namespace {
// Whether an entry at `r` is this run's after an edit of `changed`.
struct FreshAt {
  py::TextRange changed;
  bool through_end;
  bool operator()(py::TextRange r) const {
    // With changed 10 to 20 and InsideRange, an entry at 12 to 18 is this run's, while 5 to 25,
    // which encloses the edit, and 18 to 22, which straddles its end, stay the earlier run's. With
    // ToTheEnd, 5 to 25 and 30 to 40 are both this run's and 2 to 8 is not.
    return through_end ? r.end > changed.start : inside(changed, r);
  }
};
} // namespace

Traces AnswersState::take_traces() const {
  if (!keeps_traces_) return Traces{};
  auto tables = traces_.lock();
  if (!*tables) return Traces{};
  // The optional stays engaged and holds empty tables, so later merges and queries on this state
  // can still dereference it.
  return std::exchange(**tables, Traces{});
}

void AnswersState::adopt_unchanged(const AnswersState &old, py::TextRange changed,
                                   ChangedReach reach) const {
  // Both states must keep traces; if the earlier one has none, this run's tables stay whole,
  // entries outside the changed range included. The snapshot releases the old lock before
  // adopt_traces takes this one.
  if (keeps_traces_ && old.keeps_traces_) adopt_traces(old.traces_snapshot(), changed, reach);
  adopt_unchanged_but_traces(old, changed, reach);
}

void AnswersState::adopt_traces(Traces earlier, py::TextRange changed, ChangedReach reach) const {
  if (!keeps_traces_) return;
  const FreshAt fresh_at{changed, reach == ChangedReach::ToTheEnd};
  // This filter and the one on this run's tables are exact opposites, so a range comes from one
  // side only and the merge needs no ranking by recorder.
  earlier.retain([&](py::TextRange r) { return !fresh_at(r); });
  auto tables = traces_.lock();
  earlier.merge_traces((*tables)->filtered(fresh_at));
  **tables = std::move(earlier);
}

void AnswersState::adopt_unchanged_but_traces(const AnswersState &old, py::TextRange changed,
                                              ChangedReach reach) const {
  const FreshAt fresh_at{changed, reach == ChangedReach::ToTheEnd};
  adopt_lambda_param_types(old);
  if (index_ && old.index_) {
    // Copied under its own lock, which is released before this index is locked; this also holds if
    // both states share one index.
    DefinitionIndex earlier = *old.index_->lock();
    auto index = index_->lock();
    // The test uses the reference's range, the second of the pair. The first is a definition's
    // range in the module that is the key, whose positions say nothing about an edit here.
    auto reference_of_pair = [](const auto &pair) { return pair.second; };
    auto reference = [](py::TextRange r) { return r; };
    adopt_entries(index->external_attribute_refs, earlier.external_attribute_refs, fresh_at,
                  reference_of_pair);
    adopt_entries(index->constructor_method_refs, earlier.constructor_method_refs, fresh_at,
                  reference_of_pair);
    adopt_entries(index->module_attribute_refs, earlier.module_attribute_refs, fresh_at, reference);
    // Here the key itself is the range, so a member's whole ancestor list comes from one run and
    // lists are never mixed.
    SmallMap<py::TextRange, DefinitionIndex::AncestorDefinitions> overridden;
    for (const auto &[member, ancestors] : earlier.overridden_definitions) {
      if (!fresh_at(member)) overridden.insert(member, ancestors);
    }
    for (const auto &[member, ancestors] : index->overridden_definitions) {
      if (fresh_at(member)) overridden.insert(member, ancestors);
    }
    index->overridden_definitions = std::move(overridden);
  }
}

bool AnswersState::rewrite_recorded_types(FunctionRef<bool(Type &)> f) const {
  if (keeps_traces_) {
    auto tables = traces_.lock();
    if (*tables) {
      Traces &t = **tables;
      for (SmallMap<TraceRange, Type> *map : {&t.types, &t.invoked_properties, &t.expected_types}) {
        for (auto &[r, ty] : *map) {
          if (!f(ty)) return false;
        }
      }
      for (const auto &[r, callee] : t.overloaded_callees) {
        // Overload signatures are not written back: f runs on a temporary copy, and a changed
        // result counts as failure just like a refusal.
        auto unchanged = [&](const OverloadTrace &o) {
          Type ty = o.as_type();
          const Type before = ty;
          return f(ty) && ty.same_word(before);
        };
        if (!unchanged(callee.callable_or_closest)) return false;
        for (const OverloadTrace &o : callee.all) {
          if (!unchanged(o)) return false;
        }
      }
    }
  }
  // The trace lock has been released by now, so f runs under one table's lock at a time.
  auto lambdas = lambda_param_types_.lock();
  for (auto &[n, ty] : *lambdas) {
    if (!f(ty)) return false;
  }
  return true;
}

bool AnswersState::with_index(const std::function<void(DefinitionIndex &)> &f) const {
  if (!index_) return false;
  f(*index_->lock());
  return true;
}

namespace {
// Whether the reference lies inside the last skip range that starts at or before it.
bool inside_skip_range(std::span<const py::TextRange> ranges, py::TextRange reference) {
  // Finds the first range starting after the reference, so the one before it is the only
  // candidate. With ranges 0 to 10 and 20 to 30, a reference at 22 to 25 tests against 20 to 30
  // and is inside; one at 12 to 15 tests against 0 to 10 and is not. The ranges must be sorted by
  // start.
  auto after =
      std::upper_bound(ranges.begin(), ranges.end(), reference.start,
                       [](uint32_t start, const py::TextRange &r) { return start < r.start; });
  if (after == ranges.begin()) return false;
  return (after - 1)->end >= reference.end;
}

template <class Map, class Key, class Value>
void append_entry(Map &map, const Key &key, Value value) {
  if (auto *list = map.get_mut(key)) {
    list->push_back(std::move(value));
    return;
  }
  map.insert(key, {std::move(value)});
}
} // namespace

void record_attribute_definition_index(
    const AnswersState &answers, std::span<const py::TextRange> skip_ranges, Name attr,
    py::TextRange reference, bool by_construction,
    const std::function<std::vector<AttrDefinition>()> &completions) {
  if (inside_skip_range(skip_ranges, reference)) return;
  if (!answers.has_index()) return;
  const ModulePath &current = answers.module_path();
  // The lookup may be costly, so it runs only after both early returns, and before any index lock
  // is taken.
  for (const AttrDefinition &d : completions()) {
    switch (d.kind) {
    case AttrDefinition::Kind::Class: {
      const ModulePath &module = *d.class_module;
      // Construction is tested first, so constructor methods of this module are recorded too; any
      // other reference to a class of this module is left out.
      if (by_construction) {
        answers.with_index([&](DefinitionIndex &index) {
          append_entry(index.constructor_method_refs, module,
                       std::make_pair(d.definition_range, reference));
        });
      } else if (!(module == current)) {
        answers.with_index([&](DefinitionIndex &index) {
          append_entry(index.external_attribute_refs, module,
                       std::make_pair(d.definition_range, reference));
        });
      }
      break;
    }
    case AttrDefinition::Kind::Module:
      answers.with_index([&](DefinitionIndex &index) {
        append_entry(index.module_attribute_refs, std::make_pair(*d.module, attr), reference);
      });
      break;
    case AttrDefinition::Kind::DottedName: {
      size_t dot = d.dotted_name.rfind('.');
      if (dot == std::string::npos) break;
      // For "pkg.mod.attr" the last dot is at 7, giving module "pkg.mod". The key's second half is
      // the name passed in, not the text after the dot, and a text without a dot records nothing.
      ModuleName module = ModuleName::from_str(std::string_view(d.dotted_name).substr(0, dot));
      answers.with_index([&](DefinitionIndex &index) {
        append_entry(index.module_attribute_refs, std::make_pair(module, attr), reference);
      });
      break;
    }
    case AttrDefinition::Kind::None:
      break;
    }
  }
}

void record_overridden_definition(const AnswersState &answers, py::TextRange member,
                                  const ModulePath &ancestor_module, py::TextRange ancestor) {
  answers.with_index([&](DefinitionIndex &index) {
    append_entry(index.overridden_definitions, member, std::make_pair(ancestor_module, ancestor));
  });
}

bool module_path_is_user_code(const ModulePath &path) {
  switch (path.kind()) {
  case ModulePathKind::FileSystem:
  case ModulePathKind::Namespace:
  case ModulePathKind::Memory:
    break;
  case ModulePathKind::BundledTypeshed:
  case ModulePathKind::BundledTypeshedThirdParty:
  case ModulePathKind::BundledThirdParty:
    return false;
  }
  // The text is searched for anywhere in the path, not compared with whole directory names, and
  // in-memory and namespace modules are tested the same way.
  return path.as_path().string().find("site-packages") == std::string::npos;
}

} // namespace torvane::alt
