// String-key completions. The completion request finds the string literal being completed
// (a subscript index, the key of a `get` call, a dict-literal key, a set-literal element that
// will become a key, a data-frame method's column argument) or a bare subscript, and asks
// for the keys valid there: narrowed keys of a variable, the keys of the TypedDict expected or
// recorded there, the frame's columns. Every producer inserts a key only when it is absent, so
// the first to name a key decides its entry.

#include "lib/state/lsp/dict_completions.h"

#include "lib/alt/answers/answers.h"
#include "lib/alt/library/frames/polars_rules.h"
#include "lib/binding/bindings.h"
#include "lib/state/ad_hoc_queries.h"
#include "python_model/ast.h"
#include "python_model/identifier.h"
#include "python_model/keywords.h"
#include "types/all.h"
#include "types/display.h"
#include "types/library/data_frame.h"

#include <fmt/format.h>

namespace torvane::ide {

using binding::Key;

namespace {

bool is_typed_dict(const Type &t) {
  return t.is(TypeKind::TypedDict) || t.is(TypeKind::PartialTypedDict);
}

// The key of a name: its use, else its definition.
std::optional<Idx<Key>> name_key(const binding::Bindings &b, TextRange range) {
  // Reading and binding a name have different keys. The name in `d["k"]` is found by this first
  // lookup, the target in `d = {}` by the second. An absent key gives an empty optional.
  if (auto idx = b.key_to_idx_hashed_opt<Key>(Hashed<const Key &>(Key::bound_name(range)))) {
    return idx;
  }
  return b.key_to_idx_hashed_opt<Key>(Hashed<const Key &>(Key::definition(range)));
}

// The literal's place relative to the cursor: inside (0, 0), before it, or after it.
std::pair<int, uint32_t> placement(TextRange r, uint32_t cursor) {
  // Lower pairs are better and compare left to right, so the class counts before the distance. For
  // a literal at 10 to 15, cursor 12 gives (0, 0), cursor 7 gives (1, 3) and cursor 15 gives (2,
  // 0). A literal ahead of the cursor thus beats one behind it at any distance. Callers start from
  // (3, 0), which any placement beats.
  if (r.start <= cursor && cursor < r.end) return {0, 0};
  if (cursor < r.start) return {1, r.start - cursor};
  return {2, cursor - r.end};
}

std::optional<std::string> string_value(const py::Expr &e) {
  if (const auto *s = e.dyn<py::ExprStringLiteral>()) return std::string(s->to_str());
  return std::nullopt;
}

} // namespace

// Flattens nested unions with an explicit stack and drops members that are not TypedDicts, so `A |
// None` yields just `A`. Members are taken from the end of the stack, which means that `A | B`
// comes out as `B`, then `A`.
std::vector<Type> typed_dict_members(const Type &type) {
  std::vector<Type> out;
  std::vector<Type> stack{type};
  while (!stack.empty()) {
    Type t = std::move(stack.back());
    stack.pop_back();
    if (is_typed_dict(t)) {
      out.push_back(std::move(t));
    } else if (const Union *u = t.get_if<TypeKind::Union>()) {
      for (const Type &m : u->members) stack.push_back(m);
    }
  }
  return out;
}

bool type_contains_typed_dict(const Type &type) { return !typed_dict_members(type).empty(); }

// An empty optional means that the module is not ready or the query gave no result. An empty map
// means that the query ran and found no keys. `dict_key_completions` relies on this difference to
// choose its fallback.
std::optional<KeySuggestions> collect_typed_dict_keys(Transaction &t, const Handle &handle,
                                                      const Type &type) {
  if (!loaded_module(t, handle) || !module_answers(t, handle)) return std::nullopt;
  std::optional<std::vector<std::pair<std::string, Type>>> fields =
      AdHocQueries(t, handle).typed_dict_fields("typed_dict_keys", typed_dict_members(type));
  if (!fields) return std::nullopt;
  KeySuggestions out;
  for (auto &[name, ty] : *fields) out.try_emplace(name, std::move(ty));
  return out;
}

// Adds keys from two sources: first the facets known for the variable behind `base`, then the type
// recorded at `range`. `base` may be null, as for a dict literal, and then just the recorded type
// is used.
void extend_dict_key_suggestions(Transaction &t, const Handle &handle, const py::Expr *base,
                                 TextRange range, KeySuggestions &suggestions) {
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (base != nullptr && answers) {
    // The root name and the facets from it to the dictionary.
    std::vector<FacetKind> chain;
    const py::Expr *cur = base;
    const py::ExprName *root = nullptr;
    // Walks from the outermost access inwards and collects facets on the way. For
    // `cfg.opts["a"][0]` the chain is index 0, key `a`, attribute `opts`, and the root is `cfg`.
    // It is reversed later to read from the root outwards.
    while (cur != nullptr) {
      if (const auto *n = cur->dyn<py::ExprName>()) {
        root = n;
        break;
      }
      if (const auto *a = cur->dyn<py::ExprAttribute>()) {
        chain.push_back(FacetKind::attribute(a->attr.id));
        cur = &a->value;
        continue;
      }
      if (const auto *sub = cur->dyn<py::ExprSubscript>()) {
        const py::Expr &index = sub->slice;
        // An integer too large for the plain value is held in `big_int` and is not accepted as an
        // index here.
        if (const auto *num = index.dyn<py::ExprNumberLiteral>();
            num && num->value.kind == py::NumberKind::Int && num->value.big_int.empty()) {
          chain.push_back(FacetKind::index(static_cast<int64_t>(num->value.int_value)));
        } else if (const auto *neg = index.dyn<py::ExprUnaryOp>();
                   neg && neg->op == py::UnaryOp::USub &&
                   neg->operand.is<py::ExprNumberLiteral>() &&
                   neg->operand.as<py::ExprNumberLiteral>().value.kind == py::NumberKind::Int) {
          chain.push_back(FacetKind::index(
              -static_cast<int64_t>(neg->operand.as<py::ExprNumberLiteral>().value.int_value)));
        } else if (std::optional<std::string> key = string_value(index)) {
          chain.push_back(FacetKind::key(*key));
        } else {
          // An index that is not a literal has no facet. Leaving the loop with `root` still null
          // skips the facet query entirely, since a partial chain would describe another
          // dictionary.
          break;
        }
        cur = &sub->value;
        continue;
      }
      break;
    }
    if (root != nullptr) {
      std::reverse(chain.begin(), chain.end());
      if (std::optional<Idx<Key>> idx = name_key(*answers->bindings, root->range)) {
        std::optional<std::vector<std::pair<std::string, std::optional<Type>>>> keys =
            AdHocQueries(t, handle).key_facets("dict_key_facets", *idx, chain);
        if (keys) {
          // These entries go in before those of the recorded type, so a type known for the
          // variable's key is the one that stays.
          for (auto &[key, ty] : *keys) suggestions.try_emplace(key, std::move(ty));
        }
      }
    }
  }
  std::optional<Type> recorded = get_type_trace(t, handle, range);
  if (!recorded) return;
  if (std::optional<std::set<std::string>> columns = collect_dataframe_columns(*recorded)) {
    // Columns carry no type here, so their completions have no detail unless another source
    // supplies one.
    for (const std::string &c : *columns) suggestions.try_emplace(c, std::nullopt);
  }
  if (!type_contains_typed_dict(*recorded)) return;
  if (std::optional<KeySuggestions> keys = collect_typed_dict_keys(t, handle, *recorded)) {
    for (auto &[key, ty] : *keys) {
      auto [it, inserted] = suggestions.try_emplace(key, ty);
      // An entry that was added without a type is completed with the one from the TypedDict; a
      // type already present is kept.
      if (!inserted && !it->second) it->second = ty;
    }
  }
}

// Handles a target that is a plain name. An attribute or subscript target has no name key and
// gives no type.
std::optional<Type> named_target_type(Transaction &t, const Handle &handle,
                                      const py::Expr &target) {
  const auto *n = target.dyn<py::ExprName>();
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (n == nullptr || !answers) return std::nullopt;
  std::optional<Idx<Key>> idx = name_key(*answers->bindings, n->range);
  if (!idx) return std::nullopt;
  return answers->answers->get_type_at(*idx);
}

// Determines which type a dict or set literal is meant to build. The checker's expected type comes
// first, then the assignment or call around the literal, and last the type recorded for the
// literal itself.
std::optional<Type> construction_contextual_type(Transaction &t, const Handle &handle,
                                                 const py::ModModule &module, TextRange range) {
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!answers) return std::nullopt;
  if (std::optional<Type> expected = answers->answers->get_expected_type_trace(range)) {
    return expected;
  }
  // The nodes around the literal's start are visited from the inside out. Comparing ranges makes
  // sure that the literal is the whole value or argument and not just a part of it.
  for (const py::NodeRef &node : covering_nodes(module, range.start)) {
    if (const auto *a = node.dyn<py::StmtAssign>()) {
      // A chained assignment such as `a = b = {}` has several targets and offers no single type,
      // so the walk continues.
      if (a->targets.size() == 1 && a->value.range() == range) {
        return named_target_type(t, handle, a->targets[0]);
      }
    } else if (const auto *ann = node.dyn<py::StmtAnnAssign>()) {
      if (ann->value && ann->value.range() == range) {
        return named_target_type(t, handle, ann->target);
      }
    } else if (const auto *call = node.dyn<py::ExprCall>()) {
      bool argument = false;
      for (const py::Expr &arg : call->arguments.args) argument |= arg.range() == range;
      for (const py::Keyword &k : call->arguments.keywords) {
        // A `**` argument has no `arg` and is not counted, because its value is not the value of
        // one parameter.
        argument |= k.arg && k.value.range() == range;
      }
      if (argument) return get_active_call_argument_type_for_surface(t, handle, range.start);
    }
  }
  return get_type_trace(t, handle, range);
}

// Collects the string keys already written. The entry under completion is left out by range, not
// by text, so the half-typed key does not count, while the same text in another entry does. Spread
// entries have no key and are skipped.
std::set<std::string> dict_literal_present_keys(const py::ExprDict &dict,
                                                std::optional<TextRange> excluded) {
  std::set<std::string> out;
  for (const py::DictItem &item : dict.items) {
    if (!item.key || (excluded && item.key.range() == *excluded)) continue;
    if (std::optional<std::string> key = string_value(item.key)) out.insert(*key);
  }
  return out;
}

// Selects the TypedDict members that fit the entries written so far. The entry being edited must
// be excluded, because its unfinished key or value would otherwise take part in the choice. No
// contextual type gives an empty optional.
std::optional<std::vector<Type>> narrowed_typed_dict_members_for_dict_literal(
    Transaction &t, const Handle &handle, const py::ModModule &module, const py::ExprDict &dict,
    std::optional<TextRange> excluded_key, std::optional<TextRange> excluded_value) {
  std::optional<Type> expected = construction_contextual_type(t, handle, module, dict.range);
  if (!expected) return std::nullopt;
  // The entries written so far: key text and the recorded type of the value.
  std::vector<std::pair<std::string, std::optional<Type>>> entries;
  for (const py::DictItem &item : dict.items) {
    if (!item.key) continue;
    if (excluded_key && item.key.range() == *excluded_key) continue;
    if (excluded_value && item.value.range() == *excluded_value) continue;
    if (std::optional<std::string> key = string_value(item.key)) {
      // The value's type may be unknown, and the entry is kept even so, since its key alone is
      // information for the query.
      entries.emplace_back(*key, get_type_trace(t, handle, item.value.range()));
    }
  }
  return AdHocQueries(t, handle).typed_dict_members_taking("dict_literal_typed_dict_members",
                                                           typed_dict_members(*expected), entries);
}

// ---- Data-frame columns

std::optional<std::set<std::string>> collect_dataframe_columns(const Type &type) {
  // A frame without columns gives an empty set, whereas a type that is not a frame gives an empty
  // optional.
  if (const DataFrameSchema *schema = type.get_if<TypeKind::DataFrame>()) {
    std::set<std::string> out;
    for (const auto &[name, dtype] : schema->columns) out.insert(name);
    return out;
  }
  // For a union, a column must exist in each member: with columns `a`, `b` in one and `b`, `c` in
  // the other, the result is `b`. One member that is not a frame makes the whole answer empty, as
  // the column set is then unknown.
  if (const Union *u = type.get_if<TypeKind::Union>()) {
    std::optional<std::set<std::string>> common;
    for (const Type &m : u->members) {
      std::optional<std::set<std::string>> cols = collect_dataframe_columns(m);
      if (!cols) return std::nullopt;
      if (!common) {
        common = std::move(cols);
        continue;
      }
      std::set<std::string> both;
      // `std::set_intersection` needs sorted input, which `std::set` provides.
      std::set_intersection(common->begin(), common->end(), cols->begin(), cols->end(),
                            std::inserter(both, both.begin()));
      common = std::move(both);
    }
    return common;
  }
  return std::nullopt;
}

// Decides whether a string in this argument slot names a column. The three answers steer the walk
// in `dataframe_call_source`: `NotAFrame` lets it go on to an outer call, while `NotPermitted`
// ends it without a frame.
SlotPermission dataframe_slot_permitted(const Type &receiver, std::string_view method,
                                        const ArgumentSlot &slot, bool column_call) {
  using S = SlotPermission;
  using K = ArgumentSlot::Kind;
  if (const Union *u = receiver.get_if<TypeKind::Union>()) {
    TORVANE_CHECK(!u->members.empty(), "a union must contain at least one member");
    bool any_frame = false, any_other = false, all_permit = true;
    for (const Type &m : u->members) {
      const S answer = dataframe_slot_permitted(m, method, slot, column_call);
      if (answer == S::NotAFrame) {
        any_other = true;
      } else {
        any_frame = true;
        all_permit = all_permit && answer == S::Permitted;
      }
    }
    // A union without any frame is treated like any other type that is not a frame. Once a frame
    // is among the members, a member of another kind or a single refusal denies the slot.
    if (!any_frame) return S::NotAFrame;
    if (any_other) return S::NotPermitted;
    return all_permit ? S::Permitted : S::NotPermitted;
  }
  const DataFrameSchema *schema = receiver.get_if<TypeKind::DataFrame>();
  if (schema == nullptr) return S::NotAFrame;
  auto permit = [](bool yes) { return yes ? S::Permitted : S::NotPermitted; };
  const bool positional = slot.kind == K::Positional;
  const bool keyword = slot.kind == K::Keyword;
  const bool unnamed = slot.kind == K::Unnamed;
  // The pandas rules are complete within this block, so the method names below apply to the other
  // frame kind. An unnamed slot is not permitted for pandas.
  if (schema->kind == DataFrameKind::Pandas) {
    if (method == "groupby") return permit(positional || (keyword && slot.keyword == "by"));
    if (method == "filter") return permit(positional || (keyword && slot.keyword == "items"));
    if (method == "drop") return permit(positional || (keyword && slot.keyword == "columns"));
    return S::NotPermitted;
  }
  if (method == "select" || method == "with_columns") return S::Permitted;
  if (method == "agg") return permit(positional || keyword);
  if (method == "drop") return permit(positional);
  if (method == "sort") return permit(positional || (keyword && slot.keyword == "by"));
  // In `df.filter(a="x")` the keyword names the column and the string is a value to compare with,
  // so it is refused. In `df.filter(a=pl.col("x"))` the string is inside a column reference,
  // `column_call` is true, and the slot is permitted.
  if (method == "filter") return permit(positional || ((keyword || unnamed) && column_call));
  if (method == "group_by" || method == "groupby") {
    // `maintain_order` is an option of the method; the value of any other keyword can name a
    // column.
    return permit(positional || (keyword && slot.keyword != "maintain_order"));
  }
  return S::NotPermitted;
}

namespace {

// Both ends are inclusive, so an empty span at the very end of an argument still belongs to it.
// `column_namespace_completions` passes such a span.
bool holds(TextRange r, uint32_t start, uint32_t end) { return r.start <= start && end <= r.end; }

// Recognises `dict(a=1)` by the callee's recorded type, so a different object that goes by the
// name `dict` is not taken for it. Positional arguments rule the call out, because their entries
// cannot be read from the keywords.
bool is_dict_call(Transaction &t, const Handle &handle, const py::Expr &e) {
  const auto *call = e.dyn<py::ExprCall>();
  if (call == nullptr || !call->arguments.args.empty()) return false;
  std::optional<Type> callee = get_type_trace(t, handle, call->func.range());
  return callee && callee->is(TypeKind::ClassDef) &&
         callee->get<TypeKind::ClassDef>().known_class == KnownClass::Builtins_dict;
}

// The slot of [start, end] among a call's arguments, and the noted `axis` value.
std::optional<ArgumentSlot> find_slot(Transaction &t, const Handle &handle,
                                      const py::ExprCall &call, uint32_t start, uint32_t end,
                                      const py::Expr *&axis) {
  // The first keyword value that holds the span fixes the slot, but the loop runs on, since later
  // arguments can still change `axis` or make the slot unnamed. Positional arguments are tried
  // after the keywords.
  std::optional<ArgumentSlot> slot;
  axis = nullptr;
  for (const py::Keyword &k : call.arguments.keywords) {
    if (k.arg) {
      if (k.arg->view() == "axis") axis = &k.value;
      if (!slot && holds(k.value.range(), start, end)) {
        slot = ArgumentSlot{ArgumentSlot::Kind::Keyword, std::string(k.arg->view())};
      }
      continue;
    }
    // `**value`: a dict literal or a `dict(...)` call names its entries.
    std::vector<std::pair<std::optional<std::string>, const py::Expr *>> entries;
    bool named = false;
    if (const auto *d = k.value.dyn<py::ExprDict>()) {
      named = true;
      for (const py::DictItem &item : d->items) {
        entries.emplace_back(item.key ? string_value(item.key) : std::nullopt, &item.value);
      }
    } else if (is_dict_call(t, handle, k.value)) {
      named = true;
      for (const py::Keyword &inner : k.value.as<py::ExprCall>().arguments.keywords) {
        if (inner.arg) entries.emplace_back(std::string(inner.arg->view()), &inner.value);
      }
    }
    if (!named) {
      // An unknown mapping such as `**opts` may bring its own `axis`, so the value noted so far is
      // no longer reliable. A later explicit `axis` is noted again.
      axis = nullptr;
      if (!slot && holds(k.value.range(), start, end)) {
        slot = ArgumentSlot{ArgumentSlot::Kind::Unnamed, {}};
      }
      continue;
    }
    bool found_here = false;
    for (const auto &[key, value] : entries) {
      if (!key) {
        // An entry whose key cannot be named: it may override any earlier one.
        axis = nullptr;
        // The entry may replace the one holding the span, whose keyword is then uncertain.
        // `found_here` limits the change to a slot found in this same mapping and also guarantees
        // that `slot` has a value.
        if (found_here) slot->kind = ArgumentSlot::Kind::Unnamed;
        if (!slot && holds(value->range(), start, end)) {
          slot = ArgumentSlot{ArgumentSlot::Kind::Unnamed, {}};
          found_here = true;
        }
        continue;
      }
      if (*key == "axis") axis = value;
      // A repeated key overrides the earlier entry. In `**{"by": "x", "by": "y"}` with the span in
      // `"x"`, the slot starts as keyword `by` and becomes unnamed at the second entry.
      if (found_here && slot->kind == ArgumentSlot::Kind::Keyword && slot->keyword == *key) {
        slot->kind = ArgumentSlot::Kind::Unnamed;
      }
      if (!slot && holds(value->range(), start, end)) {
        slot = ArgumentSlot{ArgumentSlot::Kind::Keyword, *key};
        found_here = true;
      }
    }
  }
  if (slot) return slot;
  for (const py::Expr &arg : call.arguments.args) {
    if (holds(arg.range(), start, end)) return ArgumentSlot{ArgumentSlot::Kind::Positional, {}};
  }
  return std::nullopt;
}

} // namespace

// Walks the calls around the span from the inside out and returns the frame expression whose
// columns apply, or null. The result points into the tree behind `nodes`, so the caller must hold
// that tree while using it.
const py::Expr *dataframe_call_source(Transaction &t, const Handle &handle,
                                      const std::vector<py::NodeRef> &nodes, uint32_t start,
                                      uint32_t end, bool column_call) {
  for (const py::NodeRef &node : nodes) {
    const auto *call = node.dyn<py::ExprCall>();
    if (call == nullptr) continue;
    const py::Expr *axis = nullptr;
    std::optional<ArgumentSlot> slot = find_slot(t, handle, *call, start, end, axis);
    // The span may lie in the callee and not in an argument. For `"a"` in
    // `df.filter("a").select("b")`, the outer `select` has no slot for it and is passed over.
    if (!slot) continue;
    const auto *callee = call->func.dyn<py::ExprAttribute>();
    // `df.drop(labels="x", axis=1)` drops columns, just as `columns="x"` does, so the slot is
    // renamed before the permission check. Without a known `axis` the labels keep their own
    // keyword, which that check does not permit.
    if (callee && callee->attr.view() == "drop" && slot->kind == ArgumentSlot::Kind::Keyword &&
        slot->keyword == "labels" && axis != nullptr) {
      const bool columns = (axis->is<py::ExprStringLiteral>() &&
                            axis->as<py::ExprStringLiteral>().to_str() == "columns") ||
                           (axis->is<py::ExprNumberLiteral>() &&
                            axis->as<py::ExprNumberLiteral>().value.kind == py::NumberKind::Int &&
                            axis->as<py::ExprNumberLiteral>().value.int_value == 1);
      if (columns) slot->keyword = "columns";
    }
    if (std::optional<Type> callee_type = get_type_trace(t, handle, call->func.range())) {
      if (std::optional<alt::PolarsFunction> f = alt::PolarsFunction::from_callee(*callee_type)) {
        // In `df.select(pl.col("a"))` the inner call comes first. It just records that the string
        // is a column reference, and the frame is then found at the outer `select`.
        if (f->is(alt::PolarsFunction::Kind::Col)) {
          column_call = true;
          continue;
        }
        // A string in a literal expression is a value, not a column, so the search ends here. If a
        // column reference was already passed on the way out, the string still names a column and
        // the walk continues.
        if (f->is(alt::PolarsFunction::Kind::LitExpr)) {
          if (column_call) continue;
          return nullptr;
        }
      }
    }
    if (callee == nullptr) continue;
    std::string_view method = callee->attr.view();
    const py::Expr *receiver = &callee->value;
    // In `df.group_by("k").agg("v")` the receiver of `agg` is the grouping, not the frame.
    // Stepping over the `group_by` call makes `df` the receiver whose type is examined.
    if (method == "agg") {
      if (const auto *inner = receiver->dyn<py::ExprCall>()) {
        if (const auto *g = inner->func.dyn<py::ExprAttribute>();
            g && g->attr.view() == "group_by") {
          receiver = &g->value;
        }
      }
    }
    std::optional<Type> receiver_type = get_type_trace(t, handle, receiver->range());
    if (!receiver_type) continue;
    switch (dataframe_slot_permitted(*receiver_type, method, *slot, column_call)) {
    case SlotPermission::Permitted:
      return receiver;
    case SlotPermission::NotPermitted:
      return nullptr;
    case SlotPermission::NotAFrame:
      continue;
    }
  }
  return nullptr;
}

// ---- The completion request's use

namespace {

// The kind tells which fields are set. `Base` has `literal` and `base`, `DictLiteral` has
// `literal` and `dict`, `Expected` has `literal` and `expected`, and `BareSubscript` has just
// `base`. The pointers lead into the syntax tree and must not outlive it.
struct KeyContext {
  enum class Kind : uint8_t { Base, DictLiteral, Expected, BareSubscript };
  Kind kind = Kind::Base;
  const py::ExprStringLiteral *literal = nullptr;
  const py::Expr *base = nullptr;
  const py::ExprDict *dict = nullptr;
  std::optional<Type> expected;
};

// Tries four kinds of place in order of precedence, and the first that yields a context wins.
// Within a stage the nodes go from the inside out, and the strict comparison of places keeps the
// inner candidate on a tie.
std::optional<KeyContext> key_context(Transaction &t, const Handle &handle,
                                      const py::ModModule &module, uint32_t cursor) {
  const std::vector<py::NodeRef> nodes = covering_nodes(module, cursor);
  // 1. Subscripts and `get` calls.
  {
    std::optional<KeyContext> best;
    std::pair<int, uint32_t> best_place{3, 0};
    for (const py::NodeRef &node : nodes) {
      const py::ExprStringLiteral *literal = nullptr;
      const py::Expr *base = nullptr;
      if (const auto *sub = node.dyn<py::ExprSubscript>()) {
        literal = sub->slice.dyn<py::ExprStringLiteral>();
        // With a colon in the brackets, as in `d["a":]`, the index is a slice, and its lower bound
        // is the key being typed.
        if (const auto *slice = sub->slice.dyn<py::ExprSlice>(); slice && slice->lower) {
          literal = slice->lower.dyn<py::ExprStringLiteral>();
        }
        base = &sub->value;
      } else if (const auto *call = node.dyn<py::ExprCall>()) {
        const auto *attr = call->func.dyn<py::ExprAttribute>();
        if (attr != nullptr && attr->attr.view() == "get") {
          std::optional<Type> object = get_type_trace(t, handle, attr->value.range());
          // Many classes have a `get` method, so the call counts only when the object's type
          // includes a TypedDict.
          if (object && type_contains_typed_dict(*object)) {
            if (!call->arguments.args.empty()) {
              literal = call->arguments.args[0].dyn<py::ExprStringLiteral>();
            } else if (const py::Keyword *k = call->arguments.find_keyword("key")) {
              literal = k->value.dyn<py::ExprStringLiteral>();
            }
            base = &attr->value;
          }
        }
      }
      if (literal == nullptr) continue;
      const auto place = placement(literal->range, cursor);
      if (place < best_place) {
        best_place = place;
        best = KeyContext{KeyContext::Kind::Base, literal, base, nullptr, std::nullopt};
        if (place.first == 0) break;
      }
    }
    // The distance to the cursor is not limited at this point; `dict_key_completions` rejects a
    // literal that is too far away.
    if (best) return best;
  }
  // 2. Dict and set literals.
  {
    std::optional<KeyContext> best;
    std::pair<int, uint32_t> best_place{3, 0};
    for (const py::NodeRef &node : nodes) {
      if (const auto *dict = node.dyn<py::ExprDict>()) {
        bool in_value = false;
        for (const py::DictItem &item : dict->items) {
          in_value |= item.value.range().start <= cursor && cursor < item.value.range().end;
        }
        // A cursor within a value is not completing a key of this dict, so the walk moves on to
        // the enclosing nodes.
        if (in_value) continue;
        for (const py::DictItem &item : dict->items) {
          const auto *literal = item.key ? item.key.dyn<py::ExprStringLiteral>() : nullptr;
          if (literal == nullptr) continue;
          const auto place = placement(literal->range, cursor);
          if (place < best_place) {
            best_place = place;
            best = KeyContext{KeyContext::Kind::DictLiteral, literal, nullptr, dict, std::nullopt};
          }
        }
      } else if (const auto *set = node.dyn<py::ExprSet>()) {
        const py::ExprStringLiteral *nearest = nullptr;
        std::pair<int, uint32_t> near_place{3, 0};
        for (const py::Expr &e : set->elts) {
          const auto *literal = e.dyn<py::ExprStringLiteral>();
          if (literal == nullptr) continue;
          const auto place = placement(literal->range, cursor);
          if (place < near_place) {
            near_place = place;
            nearest = literal;
          }
        }
        if (nearest == nullptr) continue;
        const TextRange r = nearest->range;
        // The window is the one `dict_key_completions` applies later. A literal at 20 to 26
        // accepts cursors from 16 to 26.
        if (!(cursor <= r.end && cursor + 4 >= r.start)) continue;
        std::optional<Type> expected = construction_contextual_type(t, handle, module, set->range);
        if (!expected || !type_contains_typed_dict(*expected)) continue;
        if (near_place < best_place) {
          best_place = near_place;
          best = KeyContext{KeyContext::Kind::Expected, nearest, nullptr, nullptr, expected};
        }
      }
      if (best_place.first == 0) break;
    }
    if (best) return best;
  }
  // 3. Data-frame calls.
  for (const py::NodeRef &node : nodes) {
    const auto *literal = node.dyn<py::ExprStringLiteral>();
    if (literal == nullptr) continue;
    if (const py::Expr *frame = dataframe_call_source(t, handle, nodes, literal->range.start,
                                                      literal->range.end, false)) {
      return KeyContext{KeyContext::Kind::Base, literal, frame, nullptr, std::nullopt};
    }
    // The innermost string literal alone is considered; the calls around it were already walked by
    // `dataframe_call_source`.
    break;
  }
  // 4. Bare subscripts.
  for (const py::NodeRef &node : nodes) {
    const auto *sub = node.dyn<py::ExprSubscript>();
    // The cursor must be past the subscripted expression. Within the `d` of `d[]` the user is
    // editing the name, not a key.
    if (sub != nullptr && cursor >= sub->value.range().end) {
      return KeyContext{KeyContext::Kind::BareSubscript, nullptr, &sub->value, nullptr,
                        std::nullopt};
    }
  }
  return std::nullopt;
}

} // namespace

// An empty optional means that the offset is no place for a key or the module is not ready. An
// empty vector means that the place fits but no keys are known. The local `ast` keeps the tree
// alive for the pointers in `context`.
std::optional<std::vector<KeyCompletion>> dict_key_completions(Transaction &t, const Handle &handle,
                                                               uint32_t offset) {
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  if (!ast || !module_answers(t, handle)) return std::nullopt;
  std::optional<KeyContext> context = key_context(t, handle, ast->module, offset);
  if (!context) return std::nullopt;
  if (context->literal != nullptr) {
    const TextRange r = context->literal->range;
    // The start is clamped because the subtraction is unsigned: a literal at 2 would otherwise
    // wrap to a huge value and refuse valid offsets.
    const uint32_t from = r.start >= 4 ? r.start - 4 : 0;
    if (offset < from || offset > r.end) return std::nullopt;
  }
  std::vector<KeyCompletion> out;
  KeySuggestions suggestions;
  switch (context->kind) {
  case KeyContext::Kind::Base:
  case KeyContext::Kind::BareSubscript:
    extend_dict_key_suggestions(t, handle, context->base, context->base->range(), suggestions);
    break;
  case KeyContext::Kind::Expected:
    if (auto keys = collect_typed_dict_keys(t, handle, *context->expected)) suggestions = *keys;
    break;
  case KeyContext::Kind::DictLiteral: {
    const py::ExprDict &dict = *context->dict;
    std::optional<std::vector<Type>> members = narrowed_typed_dict_members_for_dict_literal(
        t, handle, ast->module, dict, context->literal->range, std::nullopt);
    std::optional<Type> joined;
    // A single member is used directly and several are joined into one union. With no members
    // `joined` stays empty, which leads to the fallback below.
    if (members && members->size() == 1) {
      joined = (*members)[0];
    } else if (members && members->size() > 1) {
      joined = AdHocQueries(t, handle).union_of("dict_literal_typed_dict_union", *members);
    }
    std::optional<KeySuggestions> keys;
    if (joined) keys = collect_typed_dict_keys(t, handle, *joined);
    // Without a fitting TypedDict the type recorded for the dict itself is used. This path leaves
    // the switch early, so keys already written are not filtered out.
    if (!keys) {
      extend_dict_key_suggestions(t, handle, nullptr, dict.range, suggestions);
      break;
    }
    const std::set<std::string> present = dict_literal_present_keys(dict, context->literal->range);
    for (auto &[key, ty] : *keys) {
      if (!present.contains(key)) suggestions.try_emplace(key, std::move(ty));
    }
    break;
  }
  }
  for (auto &[key, ty] : suggestions) {
    KeyCompletion c{key, std::nullopt, std::nullopt};
    if (ty) c.detail = display_string(*ty);
    // In a bare subscript no quotes have been typed yet, so the inserted text must bring them. In
    // the other cases the cursor is at an existing literal and the plain key is enough.
    if (context->kind == KeyContext::Kind::BareSubscript)
      c.insert_text = fmt::format("\"{}\"", key);
    out.push_back(std::move(c));
  }
  return out;
}

// Gives the type that the TypedDict field expects for the string value at the cursor. It picks the
// nearest such value, narrows the possible TypedDicts by the other entries, and asks them for the
// field named by the key.
std::optional<Type> dict_literal_value_type(Transaction &t, const Handle &handle, uint32_t offset) {
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  if (!ast) return std::nullopt;
  // The string value nearest the cursor among the entries whose key is a string too.
  const py::ExprDict *dict = nullptr;
  const py::DictItem *entry = nullptr;
  std::pair<int, uint32_t> best{3, 0};
  for (const py::NodeRef &node : covering_nodes(ast->module, offset)) {
    const auto *d = node.dyn<py::ExprDict>();
    if (d == nullptr) continue;
    for (const py::DictItem &item : d->items) {
      if (!item.key || !item.key.is<py::ExprStringLiteral>() ||
          !item.value.is<py::ExprStringLiteral>()) {
        continue;
      }
      const auto place = placement(item.value.range(), offset);
      if (place < best) {
        best = place;
        dict = d;
        entry = &item;
      }
    }
  }
  if (entry == nullptr) return std::nullopt;
  const TextRange value = entry->value.range();
  // The nearest value may still be elsewhere, so the cursor must actually touch it. The end is
  // inclusive: a cursor right after the closing quote counts.
  if (offset < value.start || offset > value.end) return std::nullopt;
  const std::optional<std::string> key = string_value(entry->key);
  if (!key) return std::nullopt;
  // Key and value of this entry are both left out, so that the unfinished value does not rule out
  // the very member whose field type is wanted.
  std::optional<std::vector<Type>> members = narrowed_typed_dict_members_for_dict_literal(
      t, handle, ast->module, *dict, entry->key.range(), value);
  if (!members || members->empty()) return std::nullopt;
  // The query result is an optional within an optional. `value_or` merges a failed query and a
  // field without a type into one empty result.
  return AdHocQueries(t, handle)
      .typed_dict_field_type("typed_dict_field_type", *members, *key)
      .value_or(std::nullopt);
}

// Completes column names written as attributes, as in `pl.col.price`. An object of any other class
// returns an empty list before the tree is examined.
std::vector<std::string> column_namespace_completions(Transaction &t, const Handle &handle,
                                                      const Type &object, uint32_t offset) {
  std::vector<std::string> out;
  const ClassType *cls = object.get_if<TypeKind::ClassType>();
  if (cls == nullptr || !cls->cls().has_known_class(KnownClass::PolarsFunctionsCol_Col)) return out;
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  if (!ast) return out;
  const py::Expr *frame =
      dataframe_call_source(t, handle, covering_nodes(ast->module, offset), offset, offset, true);
  if (frame == nullptr) return out;
  std::optional<Type> ty = get_type_trace(t, handle, frame->range());
  if (!ty) return out;
  if (std::optional<std::set<std::string>> columns = collect_dataframe_columns(*ty)) {
    for (const std::string &c : *columns) {
      // A column is offered if it can be written after a dot. Names such as `unit price` or
      // `class` are left out, since the attribute form would not parse.
      if (is_python_identifier(c) && !is_reserved_keyword(c)) out.push_back(c);
    }
  }
  return out;
}

} // namespace torvane::ide
