/*
 * Builds the ordered type parameter list of a class statement, and separately gathers the
 * parameters that generic signatures bind inside a type. The class list is merged from the scoped
 * parameters, then the `Generic` arguments, then the `Protocol` arguments, then the legacy
 * variables left over, with a parameter keeping its first position. Misuse goes to the collector
 * as it is met and does not stop the merge, so a list comes back even after errors.
 */
#include "lib/alt/class/tparams.h"

#include "types/display.h"
#include "types/visit.h"

#include <algorithm>

namespace torvane {

namespace {

bool same_type_var(const Quantified &a, const Quantified &b) { return a == b && a.kind == b.kind; }

bool contains_param(const std::vector<Quantified> &list, const Quantified &q) {
  for (const Quantified &x : list)
    if (same_type_var(x, q)) return true;
  return false;
}

// The type parameter an argument denotes: a parameter, an unpacked one, or the one member of
// a two-member intersection that is a parameter (also inside an unpacked type).
const Quantified *denoted_param(Type &&) = delete;
// The result points into `t`, which is why the overload for temporaries is deleted: the pointer
// would dangle once the temporary died.
const Quantified *denoted_param(const Type &t) {
  if (const Quantified *q = t.get_if<TypeKind::Quantified>()) return q;
  if (const Type *inner = t.get_if<TypeKind::Unpack>()) return denoted_param(*inner);
  if (const Intersect *i = t.get_if<TypeKind::Intersect>()) {
    const Quantified *found = nullptr;
    size_t n = 0;
    for (const Type &m : i->members) {
      ++n;
      if (const Quantified *q = m.get_if<TypeKind::Quantified>()) {
        // Two parameters in one intersection leave no single one to pick.
        if (found != nullptr) return nullptr;
        found = q;
      }
    }
    // `T & int` denotes `T`, but `T & int & str` denotes nothing because it has three members.
    return n == 2 ? found : nullptr;
  }
  return nullptr;
}

void report_tparam(error::ErrorCollector &errors, TextRange range, ErrorKind kind,
                   std::string msg) {
  errors.builder(range, kind, std::move(msg)).emit();
}

} // namespace

std::vector<Quantified> calculate_class_tparams(const ClassTParamsInputs &inputs,
                                                error::ErrorCollector &errors) {
  const TextRange at_name = inputs.name.range;
  const std::string_view class_name = inputs.name.id.view();

  std::vector<Quantified> legacy;
  // Collapsing repeats here keeps the order of first appearance, which later becomes the order of
  // the leftover parameters at the end of the result.
  for (const LegacyTypeParameterLookup &l : inputs.legacy)
    if (l.is_parameter() && !contains_param(legacy, l.param())) legacy.push_back(l.param());
  // By identity; a later entry wins.
  auto indexed = [&](const Quantified &q) -> const Quantified * {
    for (auto it = legacy.rbegin(); it != legacy.rend(); ++it)
      if (same_type_var(*it, q)) return &*it;
    return nullptr;
  };

  // The two sets are kept apart, so a duplicate is detected across bases of the same kind, but the
  // same parameter in a `Generic` and a `Protocol` base is not reported as one.
  std::vector<Quantified> generic_set, protocol_set;
  for (const GenericBase &base : inputs.generic_bases) {
    auto &set = base.kind == GenericBaseKind::Generic ? generic_set : protocol_set;
    for (const GenericBaseArg &arg : base.args) {
      const Quantified *q = denoted_param(arg.ty);
      if (q == nullptr) {
        bool unpacked = arg.ty.is(TypeKind::Unpack);
        // The error style of `Any` is skipped without a message; other arguments that denote no
        // parameter are reported, then skipped too.
        if (!unpacked && arg.ty.is_any() && arg.ty.any_style() == AnyStyle::Error) continue;
        if (errors.enabled())
          report_tparam(errors, at_name, ErrorKind::InvalidTypeVar,
                        fmt::format("Expected a {}, got `{}`",
                                    unpacked ? "TypeVarTuple" : "type variable",
                                    display_string(arg.ty)));
        continue;
      }
      // A missing unpack is reported, but the argument is not dropped: it goes on to the checks
      // below and can still join the list.
      if (q->kind == QuantifiedKind::TypeVarTuple && !arg.ty.is(TypeKind::Unpack)) {
        if (errors.enabled())
          report_tparam(errors, arg.range, ErrorKind::InvalidTypeVarTuple,
                        "`TypeVarTuple` must be unpacked");
      }
      const Quantified *found = indexed(*q);
      if (found == nullptr) {
        // A scoped parameter named again in `Generic` is not a legacy variable either.
        report_tparam(errors, at_name, ErrorKind::InvalidTypeVar,
                      "Redundant type parameter declaration");
        continue;
      }
      if (contains_param(set, *found)) {
        if (errors.enabled())
          report_tparam(errors, arg.range, ErrorKind::InvalidInheritance,
                        fmt::format("Duplicated type parameter declaration `{}`", arg.text));
        continue;
      }
      set.push_back(*found);
    }
  }
  // Both sets are still merged after this error, so `Generic[T]` with `Protocol[U]` yields `T`,
  // `U`.
  if (!generic_set.empty() && !protocol_set.empty() && errors.enabled())
    report_tparam(errors, at_name, ErrorKind::InvalidInheritance,
                  fmt::format("Class `{}` specifies type parameters in both `Generic` and "
                              "`Protocol` bases",
                              class_name));

  std::vector<Quantified> result;
  auto add = [&](const Quantified &q) {
    if (!contains_param(result, q)) result.push_back(q);
  };
  for (const Quantified &q : inputs.scoped) add(q);
  for (const Quantified &q : generic_set) add(q);
  for (const Quantified &q : protocol_set) add(q);
  // Must be read before the loop below appends to `result`. Otherwise, for a class with only
  // `Base[T, U]`, adding `T` would make `U` look undeclared.
  bool had_explicit = !result.empty();
  // With `Base[S], Generic[T]`, `S` is reported and still appended, giving `T`, `S`. Scoped
  // parameters count as an explicit list as well.
  for (const Quantified &q : legacy) {
    if (contains_param(result, q)) continue;
    if (had_explicit && errors.enabled())
      report_tparam(errors, at_name, ErrorKind::InvalidTypeVar,
                    fmt::format("Class `{}` uses type variables not specified in `Generic` or "
                                "`Protocol` base",
                                class_name));
    result.push_back(q);
  }
  return result;
}

// Appends to `out` without clearing it, so results can be accumulated over several types.
// Parameters bound by an outer signature come before those bound further in.
void collect_forall_tparams(const Type &t, std::vector<Quantified> &out) {
  auto add = [&](const TParams &ps) {
    for (const Quantified &q : ps) {
      if (std::find(out.begin(), out.end(), q) == out.end()) out.push_back(q);
    }
  };
  auto add_overload = [&](const Overload &o) {
    for (const OverloadType &sig : o.signatures) {
      // A signature with no parameter list of its own adds nothing, even if its types mention a
      // variable.
      if (const Arc<TParams> *ps = sig.tparams()) add(**ps);
    }
  };
  if (const ForallType *f = t.get_if<TypeKind::Forall>()) {
    add(*f->tparams);
  } else if (const BoundMethod *m = t.get_if<TypeKind::BoundMethod>()) {
    if (m->func.kind() == BoundMethodType::Kind::Forall) add(*m->func.forall().tparams);
    if (m->func.kind() == BoundMethodType::Kind::Overload) add_overload(m->func.overload());
  } else if (const Overload *o = t.get_if<TypeKind::Overload>()) {
    add_overload(*o);
  }
  // Runs for every kind of type, so a generic function inside a list or union is reached. A
  // variable that no signature binds is visited but not added.
  recurse(t, [&](const Type &child) { collect_forall_tparams(child, out); });
}

} // namespace torvane
