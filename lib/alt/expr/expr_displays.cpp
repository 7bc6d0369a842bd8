// Container displays, comprehensions and generator expressions: the hint-candidate trial that
// picks, for one display, the candidate of the hint whose element hint makes the display fit;
// list, set, tuple and dict displays; the anonymous TypedDict of a display with string keys.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/expr_ops.h"
#include "lib/alt/expr/expr_recursion.h"
#include "lib/alt/expr/unwrap.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/types/infer_request.h"
#include "lib/solver/subset.h"
#include "python_model/ast.h"
#include "types/literal.h"
#include "types/normalize.h"
#include "types/type_ops.h"
#include "types/typed_dict.h"
#include "types/visit.h"
#include "util/suggest.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// The element type of a starred display item `*v`: what iterating `v` yields, by `__iter__` or
// by the older `__getitem__` protocol; none when `v` cannot be iterated.
std::optional<Type> starred_element(AnswersSolver &s, const Type &inner, py::TextRange range) {
  // Two attempts, cheap one first: `unwrap_iterable` answers directly, and only when it has
  // nothing is the full iteration protocol walked by `iterate`.
  if (std::optional<Type> elt = unwrap_iterable(s, inner)) return elt;
  // Errors of this attempt go into a probe collector that is dropped on return. The caller learns
  // of failure only through the empty result and reports it in its own words, as
  // `ElementsInfer::run` and `tuple_infer` do.
  error::ErrorCollector quiet = error::ErrorCollector::probe(s.module());
  std::vector<IterationResult> results = iterate(s, inner, range, quiet);
  if (quiet.has_hard()) return std::nullopt;
  return get_produced_type(s, std::move(results));
}

} // namespace

namespace {

// Counts only the candidates that `holds_no_elements` lets through, so a union of 32 list types
// plus `None` is still tried one by one, while 33 list types are not.
constexpr size_t kMaxHintCandidates = 32;
// Applied to displays without a hint, and measured on the elements after starred tuples are
// spliced in, not on the items as written.
constexpr size_t kMaxConcreteTupleDisplay = 256;
// Checked twice in `dict_items_infer_inner`: on the entries before inference and on the fields
// after it, because one unpacked entry can add many fields.
constexpr size_t kMaxAnonymousTypedDictItems = 20;

// Literals, `LiteralString` and `None` can never be the type of a container display, so the trial
// neither counts nor tries them.
bool holds_no_elements(const Type &t) {
  return t.is(TypeKind::Literal) || t.is(TypeKind::LiteralString) || t.is_none();
}

// The candidates of one element hint: a union's members, else the type alone.

} // namespace

// --- The hint-candidate trial ---------------------------------------------------------------

Type infer_with_decomposed_hint(AnswersSolver &s, const HintRef *hint, DecomposeFn decompose,
                                ElementInferFn infer) {
  // `infer` may run once per tried candidate and once more at the end, so it has to build its
  // result afresh each time. Its first argument is empty when no candidate guides the run; its
  // second is null only when the display has no hint at all.
  if (!hint) return infer(std::nullopt, nullptr);
  std::vector<Type> candidates;
  if (std::optional<std::vector<Type>> flat = flatten_alias_union_hints(s, hint->types)) {
    candidates = std::move(*flat);
  } else {
    candidates.assign(hint->types.begin(), hint->types.end());
  }
  size_t usable = 0;
  for (const Type &c : candidates) {
    if (!holds_no_elements(c)) ++usable;
  }
  // With too many candidates the display is inferred once without element hints. The hint itself
  // is still passed on, so `infer` can tell this case from a display that has none.
  if (usable > kMaxHintCandidates) return infer(std::nullopt, hint);

  // The first candidate whose type fits but whose trial left hard errors. It is used only if no
  // later candidate succeeds, and its errors then become the reported ones.
  struct Fallback {
    Type result;
    error::ErrorCollector errors;
  };
  std::optional<Fallback> fallback;
  // Trials of candidates with variables report nothing to the hint's sink; they are judged by the
  // subset check and by the instantiation errors the solver records.
  HintRef silent_hint = hint->with_errors(nullptr);
  for (auto &[candidate, vars] : s.solver().partial_sort_by_vars(std::move(candidates))) {
    if (holds_no_elements(candidate)) continue;
    if (vars.empty()) {
      std::optional<std::vector<std::optional<Type>>> parts = decompose(candidate);
      if (!parts) continue;
      // Without a sink there are no trial errors to weigh, so the first candidate that the
      // inferred type fits wins. For a hint `set[str] | set[int]` and an element that comes back
      // as `int`, `set[int]` does not fit `set[str]`, and the loop moves on to the second member.
      if (!hint->errors) {
        Type r = infer(parts, hint);
        if (is_subset_eq(s, r, candidate)) return r;
        continue;
      }
      // Each trial writes to a collector of its own. Passing `hint->errors` directly would leave
      // the errors of rejected candidates in the final report.
      error::ErrorCollector fresh = error::ErrorCollector::attempt_like(*hint->errors);
      HintRef trial = hint->with_errors(&fresh);
      Type r = infer(parts, &trial);
      if (!is_subset_eq(s, r, candidate)) continue;
      if (!fresh.has_hard()) {
        hint->errors->extend(std::move(fresh));
        return r;
      }
      // Only the first such candidate is kept; later ones with hard errors are dropped together
      // with their errors.
      if (!fallback) fallback.emplace(Fallback{std::move(r), std::move(fresh)});
      continue;
    }
    // A candidate with solver variables: decompose it with loosened type-variable bounds, then
    // try it inside a snapshot of its variables.
    std::optional<std::vector<std::optional<Type>>> parts;
    {
      // This snapshot covers the decomposition alone. The bounds changed below must be undone
      // before `infer` runs, or the trial would solve against the loosened bounds instead of the
      // real ones.
      VarSnapshot saved = s.solver().snapshot_exact_vars(vars);
      for (Var v : vars) {
        std::optional<Type> bound = s.solver().unconstrained_typevar_bound(v);
        if (!bound) continue;
        bool changed = false;
        // Puts a fresh variable where a bound says `Any`, in the bound itself and in its children.
        // The bound is written back only if something was replaced.
        auto fresh_if_any = [&](Type &t) {
          if (t.is_any()) {
            t = Type::var(s.solver().fresh_unwrap(s.uniques()));
            changed = true;
          }
        };
        fresh_if_any(*bound);
        rewrite_children(*bound, fresh_if_any);
        if (changed) s.solver().set_typevar_bound(v, *bound);
      }
      parts = decompose(candidate);
      s.solver().restore_vars(std::move(saved));
    }
    if (!parts) continue;
    // A second snapshot, for the trial itself. On success the function returns without restoring
    // it, so what the trial solved for these variables stays in force; on failure it is rolled
    // back, so the next candidate starts from the same state.
    VarSnapshot saved = s.solver().snapshot_exact_vars(vars);
    Type r = infer(parts, &silent_hint);
    if (is_subset_eq(s, r, candidate) && !s.solver().has_new_instantiation_errors(saved)) return r;
    s.solver().restore_vars(std::move(saved));
  }
  if (fallback) {
    // `hint->errors` cannot be null here: a fallback is stored only on the path that has already
    // found a sink.
    hint->errors->extend(std::move(fallback->errors));
    return std::move(fallback->result);
  }
  // No candidate fitted. The display gets its natural type, and any mismatch with the hint is left
  // for the caller to find.
  return infer(std::nullopt, hint);
}

// --- List and set displays ------------------------------------------------------------------

namespace {

// Infers the elements of a list or set display with an element hint; the join of their types.
struct ElementsInfer {
  AnswersSolver &s;
  // Null when there is no element hint. `hint` serves only as the source of the error sink here;
  // the types that guide the elements come from `elt_hint`.
  const Type *elt_hint;
  const HintRef *hint;
  error::ErrorCollector &errors;

  Type run(const py::NodeList<py::Expr> &elts) {
    std::vector<Type> elt_members;
    if (elt_hint) elt_members = into_unions(*elt_hint);
    std::optional<HintRef> elt_ref;
    if (elt_hint) elt_ref = HintRef{elt_members, hint ? hint->errors : nullptr};
    std::vector<Type> iterable_members;
    std::optional<HintRef> iterable_ref;
    std::vector<Type> types;
    for (const py::Expr &e : elts) {
      if (const auto *star = e.dyn<py::ExprStarred>()) {
        // A starred item must be an iterable of elements, so each member of the element hint is
        // wrapped: `int | str` becomes `Iterable[int]` and `Iterable[str]`. The list is built at
        // the first starred item and reused, and the test on `iterable_ref` keeps later stars from
        // appending the members again.
        if (elt_hint && !iterable_ref) {
          for (const Type &m : elt_members) {
            iterable_members.push_back(s.stdlib().iterable(m).to_type());
          }
          iterable_ref = HintRef{iterable_members, hint ? hint->errors : nullptr};
        }
        Type inner = expr_infer_with_hint_promote(s, star->value,
                                                  iterable_ref ? &*iterable_ref : nullptr, errors);
        if (std::optional<Type> elt = starred_element(s, inner, e.range())) {
          types.push_back(std::move(*elt));
        } else {
          Type shown = s.solver().for_display(inner);
          error(s, errors, e.range(), ErrorKind::NotIterable,
                fmt::format("Expected an iterable, got `{}`", display_string(shown)));
          // The error type keeps a place for the failed item, so the remaining elements are still
          // inferred and report their own errors.
          types.push_back(Type::any_error());
        }
        continue;
      }
      types.push_back(expr_infer_with_hint_promote(s, e, elt_ref ? &*elt_ref : nullptr, errors));
    }
    return s.solver().unions(std::move(types), &s.queries());
  }
};

} // namespace

Type list_literal_infer(AnswersSolver &s, const py::ExprList &list, const Type *elt_hint,
                        const HintRef *hint, error::ErrorCollector &errors) {
  // An empty display has no elements to join. It takes the hint as its element type, or else a
  // fresh partial variable created with the display's range, so that the element type stays open.
  if (list.elts.empty()) {
    if (elt_hint) return s.stdlib().list(*elt_hint).to_type();
    return s.stdlib()
        .list(Type::var(s.solver().fresh_partial_contained(s.uniques(), list.range)))
        .to_type();
  }
  Type elt = ElementsInfer{s, elt_hint, hint, errors}.run(list.elts);
  return s.stdlib().list(std::move(elt)).to_type();
}

Type set_display_infer(AnswersSolver &s, const py::ExprSet &set, const HintRef *hint,
                       error::ErrorCollector &errors) {
  return infer_with_decomposed_hint(
      s, hint,
      [&](const Type &c) -> std::optional<std::vector<std::optional<Type>>> {
        std::optional<Type> elt = decompose_set(s, c);
        if (!elt) return std::nullopt;
        return std::vector<std::optional<Type>>{std::move(*elt)};
      },
      [&](const std::optional<std::vector<std::optional<Type>>> &parts, const HintRef *h) {
        // Two levels can be empty: `parts` as a whole when no candidate guides this run, and the
        // single part inside it. Both must be checked before the pointer is taken.
        const Type *elt_hint = parts && (*parts)[0] ? &*(*parts)[0] : nullptr;
        if (set.elts.empty()) {
          if (elt_hint) return s.stdlib().set(*elt_hint).to_type();
          return s.stdlib()
              .set(Type::var(s.solver().fresh_partial_contained(s.uniques(), set.range)))
              .to_type();
        }
        Type elt = ElementsInfer{s, elt_hint, h, errors}.run(set.elts);
        return s.stdlib().set(std::move(elt)).to_type();
      });
}

// --- Tuple displays -------------------------------------------------------------------------

Type tuple_infer(AnswersSolver &s, const py::ExprTuple &tuple, const HintRef *hint,
                 error::ErrorCollector &errors) {
  // Tuples do not go through the candidate trial. All hint members are merged by position instead:
  // `tuple[int, str] | tuple[bytes]` gives position 0 the hints `int` and `bytes`, and position 1
  // the hint `str`. `rest` guides elements past the last known position. The result is not
  // compared with the hint here.
  std::vector<std::vector<Type>> positions;
  std::vector<Type> rest;
  if (hint) {
    std::vector<Type> others;
    for (const Type &c : hint->types) {
      const Tuple *t = c.get_if<TypeKind::Tuple>();
      if (!t) {
        // Bare solver variables say nothing about elements and are skipped. The other types that
        // are not tuples are joined below and asked for an element type, which then applies at
        // every position.
        if (!c.is(TypeKind::Var)) others.push_back(c);
        continue;
      }
      auto add_concrete = [&](std::span<const Type> elts) {
        for (size_t i = 0; i < elts.size(); ++i) {
          if (i >= positions.size()) positions.emplace_back();
          positions[i].push_back(elts[i]);
        }
      };
      switch (t->kind()) {
      case Tuple::Kind::Concrete:
        add_concrete(t->elements());
        break;
      case Tuple::Kind::Unbounded:
        for (auto &p : positions) p.push_back(t->element());
        rest.push_back(t->element());
        break;
      case Tuple::Kind::Unpacked:
        // Only the prefix of an unpacked tuple has indexes that count from the front. Where its
        // middle and suffix fall depends on the length of the display, so they give no hint.
        add_concrete(t->prefix());
        break;
      }
    }
    if (!others.empty()) {
      Type joined = s.solver().unions(std::move(others), &s.queries());
      for (const Type &m : into_unions(joined)) {
        if (std::optional<Type> elt = decompose_tuple_element(s, m)) {
          for (auto &p : positions) p.push_back(*elt);
          rest.push_back(*elt);
        }
      }
    }
  }
  std::optional<Type> rest_joined;
  std::vector<Type> rest_members;
  if (!rest.empty()) {
    rest_joined = s.solver().unions(rest, &s.queries());
    rest_members = into_unions(*rest_joined);
  }
  error::ErrorCollector *hint_errors = hint ? hint->errors : nullptr;

  // The display is collected in three parts: `prefix` until the first item of unknown length,
  // `middles` for the items of unknown length, and `suffix` for what follows the last of them.
  // While `middles` is empty, `suffix` is empty too.
  std::vector<Type> prefix;
  std::vector<Type> suffix;
  std::vector<Type> middles;
  bool not_iterable = false;
  size_t position = 0;
  for (const py::Expr &e : tuple.elts) {
    if (const auto *star = e.dyn<py::ExprStarred>()) {
      Type inner = expr_infer(s, star->value, errors);
      const Tuple *t = inner.get_if<TypeKind::Tuple>();
      // A tuple of known length is spliced in, and `position` advances by its length. In `(1, *(2,
      // 3), 4)` the star moves it from 1 to 3, so the final `4` looks up the hints of index 3.
      if (t && t->is_concrete()) {
        auto &dest = middles.empty() ? prefix : suffix;
        dest.insert(dest.end(), t->elements().begin(), t->elements().end());
        position += t->elements().size();
      } else if (t && t->is_unpacked() && middles.empty()) {
        prefix.insert(prefix.end(), t->prefix().begin(), t->prefix().end());
        middles.push_back(t->middle());
        suffix.assign(t->suffix().begin(), t->suffix().end());
      } else if (std::optional<Type> elt = starred_element(s, inner, e.range())) {
        // A further item of unknown length means the collected suffix is no longer at the end, so
        // it is folded into the middle. For `(*a, x, *b)` yielding `str`, `int` and `bytes`, the
        // suffix `int` becomes `tuple[int, ...]` between the other two, and the final middle is
        // `tuple[str | int | bytes, ...]`.
        if (!middles.empty() && !suffix.empty()) {
          Type folded = s.solver().unions(std::move(suffix), &s.queries());
          suffix.clear();
          middles.push_back(Tuple::unbounded(std::move(folded)).to_type());
        }
        middles.push_back(Tuple::unbounded(std::move(*elt)).to_type());
      } else {
        Type shown = s.solver().for_display(inner);
        error(s, errors, tuple.range, ErrorKind::NotIterable,
              fmt::format("Expected an iterable, got `{}`", display_string(shown)));
        // Only a flag is set, so the remaining elements are still inferred and report their errors
        // before the whole display becomes the error type.
        not_iterable = true;
      }
      continue;
    }
    // After an item of unknown length the index of an element is not known, so these elements are
    // inferred without a hint.
    if (!middles.empty()) {
      suffix.push_back(expr_infer(s, e, errors));
      continue;
    }
    std::optional<HintRef> elt_hint;
    if (position < positions.size()) {
      elt_hint = HintRef{positions[position], hint_errors};
    } else if (rest_joined) {
      elt_hint = HintRef{rest_members, hint_errors};
    }
    prefix.push_back(expr_infer_with_hint_ref(s, e, elt_hint ? &*elt_hint : nullptr, errors));
    ++position;
  }
  if (not_iterable) return Type::any_error();
  if (!middles.empty()) {
    Type middle;
    if (middles.size() == 1) {
      // A single middle is kept as it is. Several are merged into one unbounded tuple over the
      // union of their element types, with an implicit `Any` for a middle whose element type
      // cannot be unwrapped.
      middle = std::move(middles[0]);
    } else {
      std::vector<Type> elts;
      for (const Type &m : middles) {
        std::optional<Type> e = unwrap_iterable(s, m);
        elts.push_back(e ? std::move(*e) : Type::any_implicit());
      }
      middle = Tuple::unbounded(s.solver().unions(std::move(elts), &s.queries())).to_type();
    }
    return Tuple::unpacked(std::move(prefix), std::move(middle), std::move(suffix)).to_type();
  }
  // The check comes after the loop, so all elements have been inferred and their errors reported;
  // only the type is cut down, to `tuple[Any, ...]`. With a hint the full shape is kept, so that
  // it can be compared with the hint by position.
  if (!hint && prefix.size() > kMaxConcreteTupleDisplay) {
    return Tuple::unbounded(Type::any_implicit()).to_type();
  }
  return Tuple::concrete(std::move(prefix)).to_type();
}

// --- Comprehensions -------------------------------------------------------------------------

void ifs_infer(AnswersSolver &s, std::span<const py::Comprehension> generators,
               error::ErrorCollector &errors) {
  // The conditions do not affect the type of the comprehension. They are inferred for their errors
  // and for the two checks on their use as a truth value.
  for (const py::Comprehension &g : generators) {
    for (const py::Expr &cond : g.ifs) {
      Type ty = expr_infer(s, cond, errors);
      check_redundant_condition(s, cond, ty, cond.range(), errors);
      check_implicit_bool(s, ty, cond.range(), errors);
    }
  }
}

Type comprehension_infer(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                         error::ErrorCollector &errors) {
  auto gens = [](const py::NodeList<py::Comprehension> &g) {
    return std::span<const py::Comprehension>(g.begin(), g.end());
  };
  // An empty result tells the trial to skip the candidate. That differs from a vector holding an
  // empty part, which means the candidate is usable but gives no hint for that part.
  auto one = [](std::optional<Type> t) -> std::optional<std::vector<std::optional<Type>>> {
    if (!t) return std::nullopt;
    return std::vector<std::optional<Type>>{std::move(*t)};
  };
  // `storage` belongs to the caller, so the member list lives as long as the `HintRef` built from
  // it. Each part needs its own storage; the dict case passes two.
  auto element_ref = [](const std::optional<std::vector<std::optional<Type>>> &parts, size_t i,
                        std::vector<Type> &storage, const HintRef *h) -> std::optional<HintRef> {
    if (!parts || !(*parts)[i]) return std::nullopt;
    storage = into_unions(*(*parts)[i]);
    return HintRef{storage, h ? h->errors : nullptr};
  };
  switch (expr.kind()) {
  case py::ExprKind::ListComp:
  case py::ExprKind::SetComp: {
    bool is_list = expr.kind() == py::ExprKind::ListComp;
    const py::Expr &elt =
        is_list ? expr.as<py::ExprListComp>().elt : expr.as<py::ExprSetComp>().elt;
    auto g = is_list ? gens(expr.as<py::ExprListComp>().generators)
                     : gens(expr.as<py::ExprSetComp>().generators);
    return infer_with_decomposed_hint(
        s, hint,
        [&](const Type &c) { return one(is_list ? decompose_list(s, c) : decompose_set(s, c)); },
        [&](const std::optional<std::vector<std::optional<Type>>> &parts, const HintRef *h) {
          ifs_infer(s, g, errors);
          std::vector<Type> storage;
          std::optional<HintRef> ref = element_ref(parts, 0, storage, h);
          Type e = expr_infer_with_hint_promote(s, elt, ref ? &*ref : nullptr, errors);
          return is_list ? s.stdlib().list(std::move(e)).to_type()
                         : s.stdlib().set(std::move(e)).to_type();
        });
  }
  case py::ExprKind::DictComp: {
    const auto &dc = expr.as<py::ExprDictComp>();
    return infer_with_decomposed_hint(
        s, hint,
        [&](const Type &c) -> std::optional<std::vector<std::optional<Type>>> {
          auto kv = decompose_dict(s, c);
          if (!kv) return std::nullopt;
          return std::vector<std::optional<Type>>{std::move(kv->first), std::move(kv->second)};
        },
        [&](const std::optional<std::vector<std::optional<Type>>> &parts, const HintRef *h) {
          ifs_infer(s, gens(dc.generators), errors);
          std::vector<Type> key_storage;
          std::vector<Type> value_storage;
          std::optional<HintRef> key_ref = element_ref(parts, 0, key_storage, h);
          std::optional<HintRef> value_ref = element_ref(parts, 1, value_storage, h);
          // A comprehension without a key expression gets the error type as its key, and its value
          // is still inferred.
          Type k = dc.key
                       ? dict_key_infer_with_hint(s, dc.key, key_ref ? &*key_ref : nullptr, errors)
                       : Type::any_error();
          Type v =
              expr_infer_with_hint_promote(s, dc.value, value_ref ? &*value_ref : nullptr, errors);
          return s.stdlib().dict(std::move(k), std::move(v)).to_type();
        });
  }
  case py::ExprKind::Generator: {
    const auto &gen = expr.as<py::ExprGenerator>();
    // The iterable of the first `for` is left out because Python evaluates it in the enclosing
    // scope. `(x for x in await f())` is therefore an ordinary generator, while `(x for x in xs if
    // await g(x))` is asynchronous, as is an `await` in the element, in a target or in a later
    // iterable.
    bool is_async = false;
    for (size_t i = 0; i < gen.generators.size() && !is_async; ++i) {
      const py::Comprehension &c = gen.generators[i];
      if (c.is_async || Ast::contains_await(c.target) || (i > 0 && Ast::contains_await(c.iter))) {
        is_async = true;
      }
      for (const py::Expr &cond : c.ifs) {
        if (Ast::contains_await(cond)) is_async = true;
      }
    }
    if (!is_async && Ast::contains_await(gen.elt)) is_async = true;
    return infer_with_decomposed_hint(
        s, hint,
        [&](const Type &c) -> std::optional<std::vector<std::optional<Type>>> {
          auto parts = decompose_generator(s, c);
          if (!parts) return std::nullopt;
          return std::vector<std::optional<Type>>{std::move((*parts)[0])};
        },
        [&](const std::optional<std::vector<std::optional<Type>>> &parts, const HintRef *h) {
          ifs_infer(s, gens(gen.generators), errors);
          std::vector<Type> storage;
          std::optional<HintRef> ref = element_ref(parts, 0, storage, h);
          InferRequest request{false, &errors, ref, std::nullopt};
          // The element goes through `expr_infer_impl` with a request, not through the promoting
          // call that the list, set and dict cases use.
          Type e = expr_infer_impl(s, gen.elt, ref ? &*ref : nullptr, errors, request).ty;
          // Nothing in a generator expression receives sent values or returns one, so those type
          // arguments are `None`.
          if (is_async) return s.stdlib().async_generator(std::move(e), Type::none()).to_type();
          return s.stdlib().generator(std::move(e), Type::none(), Type::none()).to_type();
        });
  }
  default:
    break;
  }
  // The dispatch sends only the four comprehension kinds here.
  TORVANE_UNREACHABLE("a comprehension of kind {}", py::expr_kind_name(expr.kind()));
}

// --- Dict displays --------------------------------------------------------------------------

Type dict_key_infer_with_hint(AnswersSolver &s, const py::Expr &key, const HintRef *hint,
                              error::ErrorCollector &errors) {
  return expr_infer_with_hint_promote(s, key, hint, errors);
}

bool is_dict_like(AnswersSolver &s, const Type &ty) {
  // Typed dicts are answered by kind because they are not assignable to `dict`, so the subset test
  // below would turn them down.
  if (ty.is(TypeKind::TypedDict) || ty.is(TypeKind::PartialTypedDict)) return true;
  // `Any` would pass the subset test as well, yet it is no evidence of a dict, so it is excluded
  // first.
  if (ty.is_any()) return false;
  return is_subset_eq(s, ty, s.stdlib().dict(Type::any_implicit(), Type::any_implicit()).to_type());
}

Type dict_infer(AnswersSolver &s, std::span<const py::DictItem> items, const HintRef *hint,
                py::TextRange range, error::ErrorCollector &errors) {
  std::vector<DictEntry> entries;
  // `{**{'a': 1}, 'b': 2}` reads as one display.
  auto flatten = [&](auto &self, std::span<const py::DictItem> list) -> void {
    for (const py::DictItem &item : list) {
      // Only a dict display written directly after `**` is merged, to any depth. Other unpacked
      // expressions, such as `**x`, stay as entries without a key. Order is kept, so a later
      // duplicate key still comes after the earlier one.
      if (!item.key) {
        if (const auto *inner = item.value.dyn<py::ExprDict>()) {
          self(self, std::span<const py::DictItem>(inner->items.begin(), inner->items.end()));
          continue;
        }
      }
      DictEntry e;
      if (item.key) {
        // Entries point into the syntax tree and do not own their expressions, so the tree must
        // outlive the list.
        e.key = &item.key;
        e.key_range = item.key.range();
      }
      e.value = &item.value;
      entries.push_back(e);
    }
  };
  flatten(flatten, items);
  return dict_entries_infer(s, entries, hint, range, errors);
}

namespace {

// The text of a key that is a string literal (spelled or written), or none.
std::optional<std::string> literal_key(const DictEntry &e) {
  if (e.key_name) return std::string(*e.key_name);
  if (e.key) {
    if (const auto *s = e.key->dyn<py::ExprStringLiteral>()) return std::string(s->to_str());
  }
  return std::nullopt;
}

} // namespace

Type dict_entries_infer(AnswersSolver &s, std::span<const DictEntry> entries, const HintRef *hint,
                        py::TextRange range, error::ErrorCollector &errors) {
  // Typed dict members are tried first, in hint order, and the first accepted one is itself the
  // result. Only when none is accepted does the display go to the general trial below.
  if (hint) {
    for (const Type &member : hint->types) {
      const TypedDict *td = member.get_if<TypeKind::TypedDict>();
      if (!td) td = member.get_if<TypeKind::PartialTypedDict>();
      if (!td) continue;
      bool partial = member.is(TypeKind::PartialTypedDict);
      // The fields, in declaration order.
      std::vector<std::pair<Name, TypedDictField>> fields;
      if (td->is_anonymous()) {
        fields = td->anonymous().fields;
      } else {
        for (const TypedDictKwParam &p : s.queries().typed_dict_kw_param_info(*td)) {
          if (std::optional<TypedDictField> f =
                  s.queries().instantiate_typed_dict_field(*td, p.name)) {
            fields.emplace_back(p.name, std::move(*f));
          }
        }
      }
      ExtraItems extra = s.queries().typed_dict_extra_items(*td);
      // Two collectors with different roles. `key_errors` holds everything that says the display
      // does not match this member, including values of the wrong type, and it alone decides
      // acceptance. `value_errors` holds errors inside the entry expressions. Both are dropped if
      // the member is rejected.
      error::ErrorCollector key_errors = hint->errors
                                             ? error::ErrorCollector::attempt_like(*hint->errors)
                                             : error::ErrorCollector::probe(s.module());
      error::ErrorCollector value_errors = error::ErrorCollector::attempt_like(errors);
      std::vector<std::string> seen;
      for (const DictEntry &e : entries) {
        if (e.is_unpack()) {
          // An unpacked mapping need not supply all fields, so it is compared with the partial
          // form. The hint carries no sink because the mismatch is reported just below, with a
          // context of its own.
          Type partial_form = Type::make<TypeKind::PartialTypedDict>(*td);
          std::vector<Type> h{partial_form};
          HintRef ref{h, nullptr};
          Type got = expr_infer_with_hint_ref(s, *e.value, &ref, value_errors);
          if (std::optional<SubsetError> why = is_subset_eq_with_reason(s, got, partial_form)) {
            // An open TypedDict may carry keys the target cannot take: that has a check of
            // its own, off by default.
            bool open = why->kind() == SubsetError::Kind::OpenTypedDict;
            auto context = [&] {
              return error::TypeCheckContext{
                  open ? error::TypeCheckKind{error::TypeCheckKind::DictUnpackOther{}}
                       : error::TypeCheckKind{error::TypeCheckKind::DictUnpack{}},
                  std::nullopt,
                  {}};
            };
            s.solver()
                .error_builder(got, partial_form, key_errors, e.value->range(), context,
                               std::move(*why))
                .emit();
          }
          // An unpacked TypedDict brings along the keys it surely has, whether or not its
          // other keys fit: a misfit is reported above, not as missing keys.
          Type forced = got;
          // Forcing resolves a variable so that a typed dict behind it can be seen. Only required
          // keys count as seen, because an optional one may be absent at run time.
          s.solver().force_mut(forced);
          const TypedDict *from = forced.get_if<TypeKind::TypedDict>();
          if (from != nullptr && from->is_anonymous()) {
            for (const auto &[name, f] : from->anonymous().fields) {
              if (f.required) seen.emplace_back(name.view());
            }
          } else if (from != nullptr) {
            for (const TypedDictKwParam &p : s.queries().typed_dict_kw_param_info(*from)) {
              if (p.required.is_required()) seen.emplace_back(p.name.view());
            }
          }
          continue;
        }
        std::optional<std::string> key = literal_key(e);
        if (!key) {
          // The key cannot be matched to a field, but both key and value are still inferred so
          // that errors inside them are found.
          Type kt = expr_infer(s, *e.key, value_errors);
          s.solver().resolve_vars_with_limit(kt, 20, ExpansionMode::Expand, s.recurser());
          key_errors
              .builder(e.key_range, ErrorKind::BadTypedDictKey,
                       fmt::format("Expected string literal key, got `{}`",
                                   display_string(s.solver().for_display(kt))))
              .emit();
          (void)expr_infer(s, *e.value, value_errors);
          continue;
        }
        if (e.key) (void)expr_infer(s, *e.key, value_errors);
        // Recorded before the value is checked, so a key whose value has the wrong type is not
        // reported as missing too.
        seen.push_back(*key);
        const TypedDictField *field = nullptr;
        for (const auto &f : fields) {
          if (f.first.view() == *key) field = &f.second;
        }
        const Type *want = nullptr;
        if (field) {
          // A read-only field may be set when a typed dict is built, but not through the partial
          // form, which stands for an update.
          if (partial && field->read_only_reason) {
            key_errors
                .builder(e.key_range, ErrorKind::BadTypedDictKey,
                         fmt::format("Cannot update read-only field `{}`", *key))
                .emit();
            (void)expr_infer(s, *e.value, value_errors);
            continue;
          }
          // The expected type comes from the declared field or, for an undeclared key, from the
          // type of the extra items. With neither, the key is an error, and the closest field name
          // is offered as a suggestion.
          want = &field->ty;
        } else if (extra.kind() == ExtraItems::Kind::Extra) {
          want = &extra.extra_item().ty;
        } else {
          Search search(*key);
          for (const auto &f : fields) search.offer(f.first.view(), 0);
          auto builder = key_errors.builder(
              e.key_range, ErrorKind::BadTypedDictKey,
              fmt::format("Key `{}` is not defined in TypedDict `{}`", *key, td->name()));
          if (std::optional<std::string> best = search.best()) {
            std::move(builder).with_detail(fmt::format("Did you mean `{}`?", *best)).emit();
          } else {
            std::move(builder).emit();
          }
          (void)expr_infer(s, *e.value, value_errors);
          continue;
        }
        std::string key_text = *key;
        auto context = [&] {
          return error::TypeCheckContext{
              error::TypeCheckKind{error::TypeCheckKind::TypedDictKey{false, key_text}},
              std::nullopt,
              {}};
        };
        // The check compares the value with the expected type and reports a mismatch to
        // `key_errors`, while errors inside the value go to `value_errors`. The inferred type is
        // not needed, since the result is the hint member.
        InferRequest request{false, &value_errors, std::nullopt,
                             InferCheck{want, &key_errors, context}};
        (void)expr_with_argument_cache(s, *e.value, request, nullptr);
      }
      // A partial form (what `update` takes) may leave out any key.
      for (const auto &f : fields) {
        if (!f.second.required || partial) continue;
        bool found = false;
        for (const std::string &k : seen) found = found || k == f.first.view();
        if (!found) {
          key_errors
              .builder(
                  range, ErrorKind::BadTypedDictKey,
                  fmt::format("Missing required key `{}` for TypedDict `{}`", f.first, td->name()))
              .emit();
        }
      }
      // An anonymous typed dict must match without a single error. A named one is also accepted
      // despite hard errors if it is the only hint type and there is a sink: the reader then gets
      // errors about particular keys instead of one general mismatch. In a union such as `Movie |
      // dict[str, str]`, hard errors reject `Movie` and the next member gets its turn.
      bool accept = td->is_anonymous()
                        ? key_errors.is_empty()
                        : (!key_errors.has_hard() || (hint->types.size() == 1 && hint->errors));
      if (accept) {
        if (hint->errors) hint->errors->extend(std::move(key_errors));
        errors.extend(std::move(value_errors));
        return member;
      }
    }
  }
  Type result = infer_with_decomposed_hint(
      s, hint,
      [&](const Type &c) -> std::optional<std::vector<std::optional<Type>>> {
        // A bare variable cannot be decomposed but must not be skipped. With both parts empty the
        // display is inferred freely, and the trial then solves the variable against the result.
        if (c.is(TypeKind::Var))
          return std::vector<std::optional<Type>>{std::nullopt, std::nullopt};
        auto kv = decompose_dict(s, c);
        if (!kv) return std::nullopt;
        return std::vector<std::optional<Type>>{std::move(kv->first), std::move(kv->second)};
      },
      [&](const std::optional<std::vector<std::optional<Type>>> &parts, const HintRef *h) {
        const Type *k = parts && (*parts)[0] ? &*(*parts)[0] : nullptr;
        const Type *v = parts && (*parts)[1] ? &*(*parts)[1] : nullptr;
        return dict_items_infer_inner(s, entries, k, v, h, range, errors);
      });
  return result;
}

Type dict_items_infer_inner(AnswersSolver &s, std::span<const DictEntry> entries,
                            const Type *key_hint, const Type *value_hint, const HintRef *hint,
                            py::TextRange range, error::ErrorCollector &errors) {
  if (entries.empty()) {
    Type k =
        key_hint ? *key_hint : Type::var(s.solver().fresh_partial_contained(s.uniques(), range));
    Type v = value_hint ? *value_hint
                        : Type::var(s.solver().fresh_partial_contained(s.uniques(), range));
    return s.stdlib().dict(std::move(k), std::move(v)).to_type();
  }
  // A lone partial variable as hint places no real demand on the display, so an anonymous typed
  // dict is still allowed. Any other hint rules it out and leads to a plain `dict`.
  bool own_hint_is_partial = hint && hint->types.size() == 1 && hint->types[0].is(TypeKind::Var) &&
                             s.solver().var_is_partial(hint->types[0].var_value());
  bool anonymous = entries.size() <= kMaxAnonymousTypedDictItems && (!hint || own_hint_is_partial);
  // A field needs a name known in advance, so one computed key is enough to make the whole display
  // a plain `dict`.
  for (const DictEntry &e : entries) {
    if (!e.is_unpack() && !literal_key(e)) anonymous = false;
  }
  // Unpacked entries are ignored by this test, so `{**x, 'a': None}` still counts as all `None`.
  bool all_none = true;
  for (const DictEntry &e : entries) {
    if (!e.is_unpack() && !e.value->is<py::ExprNoneLiteral>()) all_none = false;
  }
  std::vector<Type> key_members;
  std::vector<Type> value_members;
  if (key_hint) key_members = into_unions(*key_hint);
  if (value_hint) value_members = into_unions(*value_hint);
  error::ErrorCollector *check_errors = hint ? hint->errors : nullptr;
  std::optional<HintRef> key_ref;
  std::optional<HintRef> value_ref;
  if (key_hint) key_ref = HintRef{key_members, check_errors};
  if (value_hint) value_ref = HintRef{value_members, check_errors};

  std::vector<std::pair<Name, TypedDictField>> fields;
  // A repeated key replaces the type but keeps its place, as assignment to an existing key does in
  // Python: `{'a': 1, 'b': 2, 'a': 'x'}` has the fields `a` and `b`, with `a` typed by the last
  // value.
  auto add_field = [&](Name name, Type ty) {
    for (auto &f : fields) {
      if (f.first == name) {
        f.second = TypedDictField{std::move(ty), false, std::nullopt};
        return;
      }
    }
    fields.emplace_back(std::move(name), TypedDictField{std::move(ty), false, std::nullopt});
  };
  std::vector<Type> keys;
  std::vector<Type> values;
  // Error types are left out, so one failed entry does not swallow the types of the others in the
  // union.
  auto record = [](std::vector<Type> &out, Type t) {
    if (t.is_any() && t.any_style() == AnyStyle::Error) return;
    out.push_back(std::move(t));
  };
  for (const DictEntry &e : entries) {
    if (e.is_unpack()) {
      Type value = expr_infer(s, *e.value, errors);
      // The fields of an unpacked anonymous typed dict join those of this display. They are also
      // recorded as keys and values, because the display may yet end up as a plain `dict`.
      if (anonymous) {
        if (const TypedDict *td = value.get_if<TypeKind::TypedDict>(); td && td->is_anonymous()) {
          for (const auto &f : td->anonymous().fields) {
            add_field(f.first, f.second.ty);
            record(values, f.second.ty);
          }
          record(keys, s.stdlib().plain_type(Stdlib::Row::str));
          continue;
        }
      }
      // The keys of any other mapping are not known one by one, so from here on the display can
      // only be a `dict`.
      anonymous = false;
      Type k;
      Type v;
      // `unwrap_mapping` is asked first; an object that is no mapping but offers the keys and
      // item-access protocol is accepted second, as Python does for `**`.
      std::optional<std::pair<Type, Type>> kv = unwrap_mapping(s, value);
      if (!kv) kv = unwrap_keys_and_get_item(s, value);
      if (kv) {
        k = std::move(kv->first);
        v = std::move(kv->second);
      } else {
        Type shown = s.solver().for_display(value);
        error(s, errors, e.value->range(), ErrorKind::InvalidArgument,
              fmt::format("Expected a mapping, got {}", display_string(shown)));
        k = Type::any_error();
        v = Type::any_error();
      }
      // `dict` is invariant, so a fitting type is widened to the hint itself. With the key hint
      // `int`, unpacked `bool` keys become `int`; otherwise `dict[bool, ...]` would fail against
      // `dict[int, ...]`.
      if (key_hint && is_subset_eq(s, k, *key_hint)) k = *key_hint;
      if (value_hint && is_subset_eq(s, v, *value_hint)) v = *value_hint;
      record(keys, std::move(k));
      record(values, std::move(v));
      continue;
    }
    // With an error sink of its own, the display's hint checks each key and value.
    auto key_context = [] {
      return error::TypeCheckContext{
          error::TypeCheckKind{error::TypeCheckKind::DictKey{}}, std::nullopt, {}};
    };
    auto value_context = [] {
      return error::TypeCheckContext{
          error::TypeCheckKind{error::TypeCheckKind::DictValue{}}, std::nullopt, {}};
    };
    std::optional<InferCheck> key_check;
    std::optional<InferCheck> value_check;
    if (check_errors) {
      key_check = InferCheck{nullptr, check_errors, key_context};
      value_check = InferCheck{nullptr, check_errors, value_context};
    }
    Type k;
    if (e.key) {
      k = key_ref ? expr_infer_with_hint_promote(s, *e.key, &*key_ref, errors, key_check)
                  : dict_key_infer_with_hint(s, *e.key, nullptr, errors);
    } else {
      // An entry given by name has no key expression to infer, so its literal type is built here.
      // It takes the hint if it fits; without a hint it is promoted; and with a hint it does not
      // fit, it stays a literal for the caller to judge.
      k = Lit::str(std::string(*e.key_name)).to_implicit_type();
      if (key_hint) {
        if (is_subset_eq(s, k, *key_hint)) k = *key_hint;
      } else {
        promote_one_implicit_literal(k, s.stdlib());
      }
    }
    Type v = expr_infer_with_hint_promote(s, *e.value, value_ref ? &*value_ref : nullptr, errors,
                                          value_ref ? value_check : std::nullopt);
    if (anonymous) {
      Type field_ty = v;
      // When all written values are `None`, each field becomes `None` or a fresh partial variable,
      // leaving room for another type to be found later. The `dict` value type recorded below
      // stays plain `None`.
      if (all_none && v.is_none()) {
        field_ty = s.solver().unions({Type::none(), Type::var(s.solver().fresh_partial_contained(
                                                        s.uniques(), e.value->range()))},
                                     &s.queries());
      }
      add_field(Name(*literal_key(e)), std::move(field_ty));
    }
    record(keys, std::move(k));
    record(values, std::move(v));
  }
  // The fields are counted again because unpacking can add to them: an unpacked typed dict with 20
  // fields plus one new key is 2 entries but 21 fields, which gives a plain `dict`.
  if (anonymous && !fields.empty() && fields.size() <= kMaxAnonymousTypedDictItems) {
    bool keep = true;
    // Under a partial variable the anonymous form is kept only if some field may still hold a
    // placeholder, so that it can be filled in later. Otherwise the display becomes a `dict`.
    if (own_hint_is_partial) {
      keep = false;
      for (const auto &f : fields) {
        if (may_contain_placeholder_var(f.second.ty)) keep = true;
      }
    }
    if (keep) {
      return Type::make<TypeKind::TypedDict>(AnonymousTypedDictInner{std::move(fields)});
    }
  }
  // A list is empty here if every entry had an error type. The error type then stands in, so that
  // the failure is not reported a second time as a mismatch.
  Type k = keys.empty() ? Type::any_error() : s.solver().unions(std::move(keys), &s.queries());
  Type v = values.empty() ? Type::any_error() : s.solver().unions(std::move(values), &s.queries());
  return s.stdlib().dict(std::move(k), std::move(v)).to_type();
}

} // namespace torvane::alt
