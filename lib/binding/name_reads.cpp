/*
 * Gives each deferred name read its final binding, stored under the read's own key. `resolve`
 * takes the reads in the order they were recorded. For each it looks for a type alias if the usage
 * allows one, then walks the chain of forwards to its end and binds the read by what stands there.
 * The order matters: the first read that settles a `NameAssign`'s `first_use` settles it for the
 * reads after it. `implicit_alias_problem` looks at syntax alone, and `resolve` turns its answer
 * into a check bound at the read's range.
 */
#include "lib/binding/name_reads.h"

#include <optional>

namespace torvane::binding {

// Const covers only the recorded reads: the tables in `keys` are written, including the
// `first_use` inside assignments that are already bound.
void NameReads::resolve(KeyTables &keys) const {
  // Returns the first index from `start` whose binding satisfies `stop`. A missing binding, one
  // that leads nowhere further, or a walk longer than the step limit all give nothing, so a loop
  // of forwards ends too.
  auto follow = [&](Idx<Key> start, bool through_phi, auto &&stop) -> std::optional<Idx<Key>> {
    Idx<Key> i = start;
    for (int step = 0; step <= 100; ++step) {
      const Binding *b = keys.binding_at(i);
      if (b == nullptr) return std::nullopt;
      if (stop(*b)) return i;
      if (b->kind() == BindingKind::Forward || b->kind() == BindingKind::PromoteForward ||
          b->kind() == BindingKind::ForwardToFirstUse) {
        i = b->key_idx();
      } else if (through_phi && b->kind() == BindingKind::Phi &&
                 b->phi_join() == JoinStyleKind::NarrowOf) {
        i = *b->phi_join_base();
      } else {
        return std::nullopt;
      }
    }
    return std::nullopt;
  };
  for (const auto &[range, d] : deferred_) {
    // References to type aliases.
    if (d.usage_kind == 3) {
      Idx<Key> i = d.found_idx;
      std::optional<Idx<Key>> alias;
      for (int step = 0; step < 100; ++step) {
        const Binding *b = keys.binding_at(i);
        if (b == nullptr) break;
        if (b->kind() == BindingKind::TypeAlias) {
          alias = i;
          break;
        }
        if (b->kind() == BindingKind::Forward || b->kind() == BindingKind::PromoteForward ||
            b->kind() == BindingKind::ForwardToFirstUse) {
          i = b->key_idx();
        } else if (b->kind() == BindingKind::Phi && b->phi_join() == JoinStyleKind::NarrowOf) {
          // A narrowing join still reads the same name, so the search goes on from the binding it
          // narrows.
          i = *b->phi_join_base();
        } else if (b->kind() == BindingKind::PossibleLegacyTParam) {
          const auto *l =
              keys.table().family<KeyLegacyTypeParam>().slots.get(b->legacy_tparam().position());
          if (l == nullptr || l->kind != BindingLegacyTypeParam::Kind::ParamKeyed) break;
          i = l->idx;
          step = -1;
        } else {
          break;
        }
      }
      // Without an alias the read falls through to the ordinary chain. With one, `continue` skips
      // the chain, so the read leaves `first_use` as it was.
      if (alias) {
        const auto &ta = keys.binding_at(*alias)->payload<TypeAliasBindingData>();
        auto *ref = keys.arena().make<TypeAliasRefData>(
            TypeAliasRefData{ta.name, ta.key_type_alias, ta.tparams});
        keys.insert_idx(d.bound_idx, Binding::boxed(BindingKind::TypeAliasRef, ref));
        continue;
      }
    }
    // The forward chain.
    Idx<Key> target = d.found_idx;
    bool cycle = false;
    {
      // Brent's cycle search: no set per name, and most chains are a step or two long.
      Idx<Key> i = d.found_idx;
      // `mark` jumps to the current index after 1, 2, 4, ... steps. For a -> b -> a: the walk
      // reaches b and marks it, goes on to a, then meets b again and reports a cycle.
      Idx<Key> mark = i;
      size_t power = 1;
      size_t steps = 0;
      while (true) {
        const Binding *b = keys.binding_at(i);
        if (b == nullptr ||
            !(b->kind() == BindingKind::Forward || b->kind() == BindingKind::PromoteForward ||
              b->kind() == BindingKind::ForwardToFirstUse)) {
          break;
        }
        i = b->key_idx();
        if (i == mark) {
          cycle = true;
          break;
        }
        if (++steps == power) {
          mark = i;
          power *= 2;
          steps = 0;
        }
      }
      // A cycle has no end to bind to, so the read forwards to the binding it found.
      target = cycle ? d.found_idx : i;
    }
    const Binding *tb = keys.binding_at(target);
    if (!cycle && tb != nullptr && tb->kind() == BindingKind::NameAssign &&
        tb->payload<NameAssignData>().def_idx) {
      FirstUse &fu = tb->payload_mut<NameAssignData>().first_use;
      // Only an undetermined first use is decided here, so later reads cannot overwrite it. Usage
      // 1, or usage 0 without a pin, leaves it open for a later read.
      if (fu.kind == FirstUse::Kind::Undetermined) {
        if (d.usage_kind == 0 && d.pin_idx) {
          fu = FirstUse{FirstUse::Kind::UsedBy, d.pin_idx};
        } else if (d.usage_kind == 2 || d.usage_kind == 3) {
          fu = FirstUse{FirstUse::Kind::DoesNotPin, {}};
        }
      }
      keys.insert_idx(d.bound_idx, Binding::forward_like(BindingKind::ForwardToFirstUse, target));
    } else if (tb != nullptr && (tb->kind() == BindingKind::LambdaParameter ||
                                 tb->kind() == BindingKind::StaticLambdaParameter ||
                                 tb->kind() == BindingKind::TypeLevelLambdaParameter)) {
      // A lambda parameter's binding is copied, not forwarded to.
      keys.insert_idx(d.bound_idx, *tb);
    } else {
      keys.insert_idx(d.bound_idx,
                      Binding::forward_like(
                          d.promote ? BindingKind::PromoteForward : BindingKind::Forward, target));
    }
    // Implicit type aliases used where a type is expected.
    if (d.usage_kind == 2 && d.check_implicit_alias) {
      // Starts again from the found binding and not from `target`, because the forward chain stops
      // at a narrowing join while this walk passes through it.
      auto na_idx = follow(d.found_idx, true,
                           [](const Binding &b) { return b.kind() == BindingKind::NameAssign; });
      if (!na_idx) continue;
      const auto &na = keys.binding_at(*na_idx)->payload<NameAssignData>();
      if (na.annotation || na.is_in_function_scope || na.expr == nullptr) continue;
      std::string_view problem = implicit_alias_problem(*na.expr);
      if (problem.empty()) continue;
      auto *data = keys.arena().make<ImplicitAliasCheckData>(
          ImplicitAliasCheckData{na.name, na.expr, problem});
      Idx<KeyExpect> ki = keys.table().family<KeyExpect>().index.insert(
          KeyExpect{KeyExpectKind::ImplicitAliasCheck, range});
      // Several reads can share one range and so one key; the first check bound there stays.
      if (keys.table().family<KeyExpect>().slots.get(ki.position()) == nullptr) {
        keys.insert_idx(ki, BindingExpect(BindingExpectKind::ImplicitAliasCheck, data));
      }
    }
  }
}

// Only the outer shape counts, and the texts are literals, so the returned view can be kept.
std::string_view implicit_alias_problem(const py::Expr &v) {
  auto passes_plain = [](const py::Expr &e) {
    switch (e.kind()) {
    case py::ExprKind::Name:
    case py::ExprKind::Attribute:
    case py::ExprKind::StringLiteral:
    case py::ExprKind::NoneLiteral:
    case py::ExprKind::Named:
    case py::ExprKind::Starred:
      return true;
    default:
      return false;
    }
  };
  if (passes_plain(v)) return {};
  switch (v.kind()) {
  case py::ExprKind::BinOp:
    // `int | 3` passes, since the operands are not looked at; `a + b` does not.
    return v.as<py::ExprBinOp>().op == py::Operator::BitOr ? std::string_view()
                                                           : "Binary operation";
  case py::ExprKind::Subscript: {
    const py::Expr &base = v.as<py::ExprSubscript>().value;
    // Only the base decides: `list[0]` passes, `f()[0]` does not.
    if (passes_plain(base)) return {};
    if (const auto *b = base.dyn<py::ExprBinOp>(); b && b->op == py::Operator::BitOr) return {};
    return "Invalid subscript expression";
  }
  case py::ExprKind::BoolOp:
    return "Boolean operation";
  case py::ExprKind::UnaryOp:
    return "Unary operation";
  case py::ExprKind::Lambda:
    return "Lambda definition";
  case py::ExprKind::If:
    return "If expression";
  case py::ExprKind::Dict:
    return "Dict literal";
  case py::ExprKind::ListComp:
    return "List comprehension";
  case py::ExprKind::Call:
    return "Function call";
  case py::ExprKind::FString:
    return "F-string";
  case py::ExprKind::TString:
    return "T-string";
  case py::ExprKind::NumberLiteral:
    return "Number literal";
  case py::ExprKind::BooleanLiteral:
    return "Bool literal";
  case py::ExprKind::List:
    return "List literal";
  case py::ExprKind::Tuple:
    return "Tuple literal";
  default:
    return "Expression";
  }
}

} // namespace torvane::binding
