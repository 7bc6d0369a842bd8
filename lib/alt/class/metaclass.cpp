/*
 * Settles a class's metaclass in two steps: the bases become an ordered list of candidates, which
 * is then folded into the most derived one, starting from the explicit metaclass when that is
 * usable. Order matters, because the metaclass held so far survives both a tie and a conflict. A
 * report does not end in failure by itself: after a rejected `metaclass=` the bases still decide.
 * Type variables are replaced last and only in the winner, since the unbound check and the
 * messages need them as written.
 */
#include "lib/alt/class/metaclass.h"

#include "types/display.h"
#include "types/quantified_ops.h"
#include "types/visit.h"

namespace torvane {

namespace {

// Looks at every depth, so both `T` and `list[T]` count. Once `found` is set, the remaining
// children are no longer descended into.
bool mentions_type_variable(const Type &t) {
  if (t.is(TypeKind::Quantified) || t.is(TypeKind::TypeVar) || t.is(TypeKind::ParamSpec) ||
      t.is(TypeKind::TypeVarTuple))
    return true;
  bool found = false;
  recurse(t, [&](const Type &c) { found = found || mentions_type_variable(c); });
  return found;
}

// A legacy declaration written in the `metaclass=` keyword is still its declaration record there
// (no class scope binds it), so it is made gradual like a parameter of its kind.
void make_type_variables_gradual(Type &t) {
  // A variable is replaced whole and its replacement is not walked. Any other type keeps its own
  // shape and only its parts change.
  switch (t.kind()) {
  case TypeKind::Quantified:
    t = gradual_type(t.get<TypeKind::Quantified>());
    return;
  case TypeKind::TypeVar: {
    // `d` refers into `t`, so it must not be read once `t` has been assigned.
    const TypeVarInner &d = t.get<TypeKind::TypeVar>();
    t = as_gradual_type_helper(d.kind, d.default_ty);
    return;
  }
  case TypeKind::ParamSpec:
    t = as_gradual_type_helper(QuantifiedKind::ParamSpec, t.get<TypeKind::ParamSpec>().default_ty);
    return;
  case TypeKind::TypeVarTuple:
    t = as_gradual_type_helper(QuantifiedKind::TypeVarTuple,
                               t.get<TypeKind::TypeVarTuple>().default_ty);
    return;
  default:
    recurse_mut(t, [](Type &c) { make_type_variables_gradual(c); });
  }
}

void report_meta(error::ErrorCollector &errors, TextRange range, std::string msg) {
  errors.builder(range, ErrorKind::InvalidInheritance, std::move(msg)).emit();
}

} // namespace

std::vector<MetaclassCandidate> metaclass_candidates(const std::vector<BaseClassParseResult> &bases,
                                                     const std::vector<size_t> &protocol_form_at,
                                                     bool is_stub, const ClassType *protocol_meta) {
  std::vector<MetaclassCandidate> out;
  for (size_t i = 0; i < bases.size(); ++i) {
    bool protocol_form =
        std::find(protocol_form_at.begin(), protocol_form_at.end(), i) != protocol_form_at.end();
    if (protocol_form) {
      // A `Protocol` base is finished here even when it adds nothing, as in a stub or without
      // `protocol_meta`; it never reaches the metadata lookup below.
      if (!is_stub && protocol_meta != nullptr) out.push_back({"Protocol", *protocol_meta});
      continue;
    }
    const BaseClassParseResult &b = bases[i];
    // Only a parsed class without the any flag has its metadata consulted; other bases neither
    // supply a metaclass nor cause a conflict.
    if (b.kind() != BaseClassParseResult::Kind::ParsedClass || b.with_any()) continue;
    if (b.metadata().metaclass)
      out.push_back({b.cls().name().str(), b.metadata().metaclass->metaclass});
  }
  return out;
}

std::optional<Metaclass> choose_metaclass(const Class &cls,
                                          const std::optional<ExplicitMetaclass> &explicit_meta,
                                          const std::vector<MetaclassCandidate> &candidates,
                                          SolverQueries &ctx, error::ErrorCollector &errors) {
  const TextRange at_class = cls.qname().range();
  std::optional<ClassType> current;
  std::optional<std::string> current_name;
  // Describes the keyword alone. It stays true when a base's more derived metaclass later replaces
  // `ABCMeta`, and stays false when `ABCMeta` comes from a base.
  bool explicitly_abstract = false;
  if (explicit_meta) {
    const Type &t = explicit_meta->ty;
    if (const ClassType *m = t.get_if<TypeKind::ClassType>()) {
      // Failing this test leaves `current` empty, so the first candidate is then taken without a
      // comparison.
      if (ctx.is_subset_eq(t, ctx.stdlib().plain_type(Stdlib::Row::builtins_type))) {
        current = *m;
        explicitly_abstract = m->has_known_class(KnownClass::Abc_ABCMeta);
        bool unbound = false;
        for (const Type &a : m->targs().args()) unbound = unbound || mentions_type_variable(a);
        // Report only: the generic metaclass stays in `current` and can still win.
        if (unbound) report_meta(errors, at_class, "Metaclass may not be an unbound generic");
      } else if (errors.enabled()) {
        report_meta(errors, explicit_meta->range,
                    fmt::format("Metaclass of `{}` has type `{}` which is not a subclass of `type`",
                                cls.name().view(), display_string(t)));
      }
    } else {
      const Type *inner = t.get_if<TypeKind::Type>();
      // `type[Any]` and an `Any` of error style are passed over without a report; they still give
      // no metaclass.
      bool silent =
          (inner != nullptr && inner->is_any()) || (t.is_any() && t.any_style() == AnyStyle::Error);
      if (!silent && errors.enabled())
        report_meta(errors, at_class,
                    fmt::format("Metaclass of `{}` has type `{}` that is not a simple class type",
                                cls.name().view(), display_string(t)));
    }
  }
  for (const MetaclassCandidate &c : candidates) {
    if (!current) {
      current = c.metaclass;
      current_name = c.name;
      continue;
    }
    // Equal metaclasses stop here, so `current_name` keeps naming the first base that supplied the
    // metaclass.
    if (ctx.is_subset_eq(current->to_type(), c.metaclass.to_type())) continue;
    if (ctx.is_subset_eq(c.metaclass.to_type(), current->to_type())) {
      current = c.metaclass;
      current_name = c.name;
      continue;
    }
    if (errors.enabled()) {
      Type cur = current->to_type();
      Type cand = c.metaclass.to_type();
      TypeDisplayContext dctx({&cur, &cand});
      report_meta(errors, at_class,
                  fmt::format("Class `{}` has metaclass `{}`{} which is not compatible with "
                              "metaclass `{}`{}",
                              cls.name().view(), dctx.display_string(cur),
                              current_name ? fmt::format(" from base class `{}`", *current_name)
                                           : std::string(),
                              dctx.display_string(cand),
                              fmt::format(" from base class `{}`", c.name)));
    }
    // One conflict is reported per class. The metaclass held at that point is the result, and
    // later candidates are not looked at.
    break;
  }
  if (!current) return std::nullopt;
  ClassType meta = *current;
  meta.recurse_mut([](Type &t) { make_type_variables_gradual(t); });
  return Metaclass{std::move(meta), explicitly_abstract};
}

} // namespace torvane
