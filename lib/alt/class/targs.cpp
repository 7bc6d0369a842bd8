/*
 * Turns the type arguments written for a class into one value per type parameter, and builds class
 * or typed dict instance types from them. `create_targs` is the core: it flattens unpacked tuples,
 * walks parameters and arguments side by side, and fills what is left from defaults. Mistakes are
 * reported to the collector while a usable value still takes the slot, so the result has one entry
 * for each parameter. The promote functions supply gradual arguments where none were written, and
 * the instantiate functions use a class's own parameters as its arguments. The `SolverQueries`
 * context supplies parameter lists, metadata and bound checks.
 */
#include "lib/alt/class/targs.h"

#include "types/boundary.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/quantified_ops.h"
#include "types/simplify.h"
#include "util/display.h"

namespace torvane {

namespace {

// The result points into the argument, so passing a temporary is made a compile error.
const Quantified *quantified_of_kind(Type &&, QuantifiedKind) = delete;
const Quantified *quantified_of_kind(const Type &t, QuantifiedKind kind) {
  const Quantified *q = t.get_if<TypeKind::Quantified>();
  return q != nullptr && q->kind == kind ? q : nullptr;
}

// These forms can fill a `ParamSpec` slot. They also mark where a `TypeVarTuple` must stop taking
// arguments.
bool is_param_spec_like(const Type &t) {
  return t.is(TypeKind::ParamSpec) || t.is(TypeKind::Concatenate) ||
         t.is(TypeKind::ParamSpecValue) || t.is(TypeKind::Ellipsis) ||
         quantified_of_kind(t, QuantifiedKind::ParamSpec) != nullptr;
}

bool is_bare_type_var_tuple(const Type &t) {
  return t.is(TypeKind::TypeVarTuple) ||
         quantified_of_kind(t, QuantifiedKind::TypeVarTuple) != nullptr;
}

// Deleted for temporaries for the same reason: the tuple returned lives inside the argument.
const Tuple *unpacked_tuple(Type &&) = delete;
const Tuple *unpacked_tuple(const Type &t) {
  const Type *inner = t.get_if<TypeKind::Unpack>();
  // Null both for an argument that is not unpacked and for an unpacked type that is not a tuple,
  // such as `*Ts`.
  return inner != nullptr ? inner->get_if<TypeKind::Tuple>() : nullptr;
}

bool is_unpacked_unbounded(const Type &t) {
  const Tuple *tu = unpacked_tuple(t);
  return tu != nullptr && tu->is_unbounded();
}

// Unpacked concrete tuples become their elements; an unpacked tuple with a variadic middle
// becomes its prefix, the unpacked middle and its suffix.
std::vector<Type> flatten_targs(std::vector<Type> args) {
  std::vector<Type> out;
  out.reserve(args.size());
  for (Type &a : args) {
    const Tuple *tu = unpacked_tuple(a);
    if (tu != nullptr && tu->is_concrete()) {
      for (const Type &e : tu->elements()) out.push_back(e);
    } else if (tu != nullptr && tu->is_unpacked()) {
      for (const Type &e : tu->prefix()) out.push_back(e);
      // `*tuple[int, *Ts, str]` becomes `int`, `*Ts`, `str`. The middle is wrapped again so that
      // later steps still see it as variadic.
      out.push_back(Type::make<TypeKind::Unpack>(tu->middle()));
      for (const Type &e : tu->suffix()) out.push_back(e);
    } else {
      // Moving is fine in this branch alone, since the others copy elements through a pointer into
      // `a`.
      out.push_back(std::move(a));
    }
  }
  return out;
}

void report_targ(error::ErrorCollector &errors, TextRange range, ErrorKind kind, std::string msg) {
  errors.builder(range, kind, std::move(msg)).emit();
}

void report_arity(std::string_view name, size_t nparams, size_t nargs, TextRange range,
                  error::ErrorCollector &errors) {
  // Skips formatting the message when nobody collects it.
  if (!errors.enabled()) return;
  report_targ(
      errors, range, ErrorKind::BadSpecialization,
      fmt::format("Expected {} for `{}`, got {}", count(nparams, "type argument"), name, nargs));
}

// The element type a variadic middle contributes to a merged middle.
Type middle_element(const Type &middle, const Stdlib &stdlib) {
  if (const Tuple *tu = middle.get_if<TypeKind::Tuple>(); tu != nullptr && tu->is_unbounded())
    return tu->element();
  // The element type of another middle, such as a `TypeVarTuple`, is not known here, so `object`
  // stands for it.
  return stdlib.plain_type(Stdlib::Row::object);
}

// The tuple a TypeVarTuple's run of arguments forms.
Type type_var_tuple_run(std::span<const Type> run, TextRange range, SolverQueries &ctx,
                        error::ErrorCollector &errors) {
  // Elements go to `prefix` until the first variadic middle, and to `between` after it. What is
  // still in `between` at the end follows the last middle and becomes the suffix.
  std::vector<Type> prefix, suffix, between;
  std::vector<Type> middles;
  for (const Type &a : run) {
    if (is_bare_type_var_tuple(a)) {
      // An error element takes the argument's place, so its neighbours keep their positions.
      report_targ(errors, range, ErrorKind::InvalidTypeVarTuple, "`TypeVarTuple` must be unpacked");
      (middles.empty() ? prefix : between).push_back(Type::any_error());
      continue;
    }
    if (const Type *inner = a.get_if<TypeKind::Unpack>()) {
      // Plain elements since the previous middle sit between two middles now.
      for (Type &b : between) middles.push_back(Tuple::unbounded(std::move(b)).to_type());
      between.clear();
      middles.push_back(*inner);
      continue;
    }
    (middles.empty() ? prefix : between).push_back(a);
  }
  suffix = std::move(between);
  // No variadic part: `int, str` gives `tuple[int, str]`, and an empty run gives the empty tuple.
  if (middles.empty()) return Tuple::concrete(std::move(prefix)).to_type();
  if (middles.size() == 1)
    return Tuple::unpacked(std::move(prefix), std::move(middles[0]), std::move(suffix)).to_type();
  std::vector<Type> elts;
  elts.reserve(middles.size());
  // A tuple holds one variadic middle, so several are merged into an unbounded tuple over the
  // union of their elements. `int, *tuple[str, ...], bool, *tuple[bytes, ...], float` has prefix
  // `int`, suffix `float` and the merged middle `tuple[str | bool | bytes, ...]`; `bool` loses its
  // exact position.
  for (const Type &m : middles) elts.push_back(middle_element(m, ctx.stdlib()));
  Type merged = Tuple::unbounded(unions(std::move(elts), TypeHeap())).to_type();
  return Tuple::unpacked(std::move(prefix), std::move(merged), std::move(suffix)).to_type();
}

// Checks one argument for an ordinary type variable. An argument of the wrong kind is reported and
// replaced by the error type before its bound is looked at.
Type checked_type_var_arg(const Quantified &p, const Type &a, TextRange range, bool check_bounds,
                          SolverQueries &ctx, error::ErrorCollector &errors) {
  if (a.is(TypeKind::ParamSpec) || a.is(TypeKind::Concatenate) || a.is(TypeKind::ParamSpecValue) ||
      quantified_of_kind(a, QuantifiedKind::ParamSpec)) {
    report_targ(errors, range, ErrorKind::InvalidParamSpec,
                "`ParamSpec` cannot be used for type parameter");
    return Type::any_error();
  }
  if (is_bare_type_var_tuple(a)) {
    report_targ(errors, range, ErrorKind::InvalidTypeVarTuple, "`TypeVarTuple` must be unpacked");
    return Type::any_error();
  }
  if (a.is(TypeKind::Ellipsis)) {
    report_targ(errors, range, ErrorKind::InvalidAnnotation,
                "`...` cannot be used for type parameter");
    return Type::any_error();
  }
  if (a.is(TypeKind::Unpack)) {
    report_targ(
        errors, range, ErrorKind::BadUnpacking,
        fmt::format("Unpacked argument cannot be used for type parameter {}", p.name.view()));
    return Type::any_error();
  }
  if (check_bounds && p.restriction.kind() != Restriction::Kind::Unrestricted &&
      p.restriction.kind() != Restriction::Kind::Dimkit) {
    // Constraints are checked as their union, so for constraints `int` and `str` the argument is
    // compared with `int | str`.
    Type bound = p.restriction.kind() == Restriction::Kind::Bound
                     ? p.restriction.bound_type()
                     : unions(p.restriction.constraint_list(), TypeHeap());
    ctx.check_type_argument(a, bound, p, range, errors);
  }
  // The argument is kept whatever the bound check reported, so later types still show what was
  // written.
  return a;
}

} // namespace

// Nothing is returned for a class known not to be generic, while an empty list means that its
// parameters were looked up and there are none. Callers treat the two differently when they report
// surplus arguments.
std::optional<Arc<TParams>> get_class_tparams(const Class &cls, SolverQueries &ctx) {
  const PrecomputedTParams &src = cls.tparams_source();
  switch (src.kind) {
  case PrecomputedTParams::Kind::NotGeneric:
    return std::nullopt;
  case PrecomputedTParams::Kind::Precomputed:
    return src.tparams;
  case PrecomputedTParams::Kind::FromBinding: {
    Arc<TParams> answer = ctx.get_tparams_answer(cls);
    // A null answer becomes the empty list, since callers dereference the pointer without testing
    // it.
    return answer ? answer : TParams::empty_list();
  }
  }
  TORVANE_UNREACHABLE("bad kind");
}

void reject_targs_without_tparams(std::string_view name, size_t nargs, TextRange range,
                                  error::ErrorCollector &errors) {
  if (nargs != 0) report_arity(name, 0, nargs, range, errors);
}

// `tparams` must not be null. In the loop `pi` is the next parameter and `i` the next unread
// argument, and each parameter that is handled appends exactly one value to `out`, so `out[q]`
// belongs to `ps[q]`.
TArgs create_targs(std::string_view name, const Arc<TParams> &tparams, std::vector<Type> args,
                   TextRange range, bool check_bounds, SolverQueries &ctx,
                   error::ErrorCollector &errors) {
  // Done before counting, so `C[*tuple[int, str]]` counts as two arguments in checks and messages.
  args = flatten_targs(std::move(args));
  const size_t nargs = args.size();
  const TParams &ps = *tparams;
  if (ps.empty()) {
    // A lone `*tuple[int, ...]` may stand for zero arguments, so it is accepted even without
    // parameters.
    if (!args.empty() && !(args.size() == 1 && is_unpacked_unbounded(args[0])))
      report_arity(name, 0, nargs, range, errors);
    return TArgs();
  }

  std::vector<Type> out;
  out.reserve(ps.size());
  size_t i = 0;
  // The values of the type variables right after a TypeVarTuple when an unbounded tuple among
  // their arguments is split: each takes its element or an argument after the tuple.
  std::vector<Type> split;
  size_t next_split = 0;
  // While an unbounded tuple is spread over the type variables after a TypeVarTuple that other
  // kinds of parameters follow.
  std::optional<Type> spread;
  size_t pi = 0;
  for (; pi < ps.size(); ++pi) {
    const Quantified &p = ps[pi];
    // Stops once no argument, split value or spread element is left; the remaining parameters are
    // filled from defaults after the loop.
    if (i >= args.size() && next_split == split.size() && !spread) break;
    switch (p.kind) {
    case QuantifiedKind::ParamSpec: {
      // With a `ParamSpec` as the sole parameter the inner brackets may be left out: `C[int, str]`
      // means `C[[int, str]]`. All the arguments become required positional-only parameters.
      if (ps.size() == 1 && !is_param_spec_like(args[i])) {
        std::vector<Param> params;
        params.reserve(args.size() - i);
        for (; i < args.size(); ++i)
          params.push_back(Param::pos_only(std::nullopt, args[i], Required::required()));
        out.push_back(Type::make<TypeKind::ParamSpecValue>(ParamList(std::move(params))));
        break;
      }
      const Type &a = args[i++];
      if (is_param_spec_like(a)) {
        out.push_back(a);
      } else {
        // `Any` is accepted without a report. Either way the slot is filled with `...`, which
        // accepts any parameters.
        if (!a.is_any() && errors.enabled())
          report_targ(
              errors, range, ErrorKind::InvalidParamSpec,
              fmt::format("Expected a valid ParamSpec expression, got `{}`", display_string(a)));
        out.push_back(Type::ellipsis());
      }
      break;
    }
    case QuantifiedKind::TypeVarTuple: {
      // The run ends at the first argument of `ParamSpec` form, which is left for a later
      // `ParamSpec`.
      size_t end = i;
      while (end < args.size() && !is_param_spec_like(args[end])) ++end;
      size_t available = end - i;
      size_t trailing = 0;
      bool trailing_type_vars = true;
      // Counts the parameters up to the next `ParamSpec`; each needs one argument, which the
      // `TypeVarTuple` must leave over.
      for (size_t q = pi + 1; q < ps.size() && ps[q].kind != QuantifiedKind::ParamSpec; ++q) {
        ++trailing;
        trailing_type_vars = trailing_type_vars && ps[q].kind == QuantifiedKind::TypeVar;
      }
      if (!trailing_type_vars && available <= trailing && i < args.size() &&
          is_unpacked_unbounded(args[i])) {
        // Its element stands for each type variable after it (the rest take no argument).
        const Tuple *tu = unpacked_tuple(args[i]);
        spread = tu->element();
        out.push_back(Tuple::unbounded(tu->element()).to_type());
        break;
      }
      // For parameters `T, *Ts, U` and four arguments, `Ts` starts at `i` = 1 with 3 available and
      // 1 trailing, so it takes 2 and `U` gets the last. With too few arguments the run is empty,
      // not negative.
      size_t run = available > trailing ? available - trailing : 0;
      // An unbounded tuple among the arguments the following type variables would take is
      // split: the variables with no argument of their own after it take its element, the
      // TypeVarTuple the arguments up to it and the rest of it
      // (`tuple[*Ts, T][str, *tuple[int, ...]]` is `tuple[str, *tuple[int, ...], int]`).
      size_t unbounded = i + run;
      while (unbounded < end && !is_unpacked_unbounded(args[unbounded])) ++unbounded;
      if (unbounded < end && trailing_type_vars) {
        const size_t after = end - unbounded - 1;
        const Type element = unpacked_tuple(args[unbounded])->element();
        // At most `trailing` arguments lie from `i + run` on, and the tuple is one of them, so
        // `after` is less than `trailing` and `split` gets exactly `trailing` values. In the
        // example above `run` is 1, `unbounded` is 1 and `after` is 0, so `int` is pushed once for
        // `T`.
        for (size_t k = after; k < trailing; ++k) split.push_back(element);
        for (size_t k = unbounded + 1; k < end; ++k) split.push_back(args[k]);
        out.push_back(type_var_tuple_run(std::span<const Type>(args).subspan(i, unbounded - i + 1),
                                         range, ctx, errors));
        // Everything up to `end` now sits in the tuple or in `split`, so none of it may be read
        // again.
        i = end;
        break;
      }
      out.push_back(
          type_var_tuple_run(std::span<const Type>(args).subspan(i, run), range, ctx, errors));
      i += run;
      break;
    }
    case QuantifiedKind::TypeVar: {
      // Split values come first, because the arguments they stand for have already been passed
      // over.
      if (next_split < split.size()) {
        out.push_back(
            checked_type_var_arg(p, split[next_split++], range, check_bounds, ctx, errors));
        break;
      }
      if (spread) {
        out.push_back(*spread);
        break;
      }
      out.push_back(checked_type_var_arg(p, args[i++], range, check_bounds, ctx, errors));
      break;
    }
    case QuantifiedKind::IntVar: {
      // A dimension parameter takes an `Int` form or another `IntVar`. Other arguments yield a
      // gradual value, so a bad dimension does not disturb the slots after it.
      const Type &a = args[i++];
      if (a.is(TypeKind::Unpack)) {
        report_targ(
            errors, range, ErrorKind::BadUnpacking,
            fmt::format("Unpacked argument cannot be used for type parameter {}", p.name.view()));
        out.push_back(gradual_type(p));
      } else if (a.is(TypeKind::Int) || quantified_of_kind(a, QuantifiedKind::IntVar)) {
        out.push_back(a);
      } else if (a.is(TypeKind::Any)) {
        // `Any` is the gradual dimension, and the error form was reported where it was read.
        out.push_back(as_gradual_type_helper(QuantifiedKind::IntVar, std::nullopt));
      } else {
        if (errors.enabled())
          report_targ(
              errors, range, ErrorKind::BadSpecialization,
              fmt::format("Expected a valid Int expression for type parameter `{}`, got `{}`",
                          p.name.view(), display_string(a)));
        out.push_back(as_gradual_type_helper(QuantifiedKind::IntVar, std::nullopt));
      }
      break;
    }
    }
  }

  if (pi < ps.size()) {
    // Arguments ran out.
    bool missing_default = false;
    // A `TypeVarTuple` without a default is not missing, because it can be empty. One report
    // covers all the missing parameters and gives the full parameter count.
    for (size_t q = pi; q < ps.size(); ++q)
      missing_default =
          missing_default || (ps[q].kind != QuantifiedKind::TypeVarTuple && !ps[q].default_ty);
    if (missing_default) report_arity(name, ps.size(), nargs, range, errors);
    for (; pi < ps.size(); ++pi) {
      const Quantified &p = ps[pi];
      if (p.kind == QuantifiedKind::TypeVarTuple && !p.default_ty) {
        out.push_back(Tuple::concrete({}).to_type());
      } else if (!p.default_ty) {
        out.push_back(gradual_type(p));
      } else {
        // Earlier parameters inside the default take the values chosen for them.
        Substitution s;
        // With parameters `T` and `U = list[T]`, `C[int]` gives `U` the value `list[int]`. Values
        // are appended as they are chosen, so a later default also sees those filled in by this
        // loop.
        for (size_t q = 0; q < out.size(); ++q) s.insert(ps[q], out[q]);
        Type value = s.substitute_into(*p.default_ty);
        // A TypeVarTuple's default is written unpacked; its value is the tuple.
        if (p.kind == QuantifiedKind::TypeVarTuple && value.is(TypeKind::Unpack))
          value = type_var_tuple_run(std::span<const Type>(&value, 1), range, ctx, errors);
        // A shape-function call in the default is evaluated now; a failure leaves its gradual
        // result without a report.
        (void)finalize_type_level_dsl_at_boundary(value);
        out.push_back(std::move(value));
      }
    }
  } else if (i < args.size()) {
    // One leftover unbounded tuple may be empty, so `C[int, *tuple[str, ...]]` fits a class with
    // one parameter. Other leftovers are reported and dropped.
    bool absorbed = args.size() - i == 1 && is_unpacked_unbounded(args[i]);
    if (!absorbed) report_arity(name, ps.size(), nargs, range, errors);
  }
  return TArgs::make(tparams, std::move(out));
}

// Typed dicts have a type kind of their own. While the metadata is unavailable the class is
// treated as an ordinary one.
Type type_of_instance(const Class &cls, TArgs targs, SolverQueries &ctx) {
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls);
  if (md && md->is_typed_dict())
    return Type::make<TypeKind::TypedDict>(TypedDict(cls, std::move(targs)));
  return ClassType(cls, std::move(targs)).to_type();
}

Type specialize_impl(const Class &cls, std::vector<Type> args, TextRange range, bool check_bounds,
                     SolverQueries &ctx, error::ErrorCollector &errors) {
  std::optional<Arc<TParams>> ps = get_class_tparams(cls, ctx);
  if (ps && !(*ps)->empty())
    return type_of_instance(
        cls,
        create_targs(cls.name().view(), *ps, std::move(args), range, check_bounds, ctx, errors),
        ctx);
  // The class takes no parameters, yet arguments were given. They are reported unless a base is
  // `Any` or the class has a generic base, and in both cases the result carries no arguments.
  if (!args.empty()) {
    std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls);
    const ClassMetadata &m = md ? *md : recursive_class_metadata();
    if (!m.has_base_any && !m.has_generic_base_class) {
      // Called for its reports alone; unlike the branch below, it lets a lone unbounded tuple
      // pass.
      if (ps)
        (void)create_targs(cls.name().view(), *ps, std::move(args), range, check_bounds, ctx,
                           errors);
      else
        reject_targs_without_tparams(cls.name().view(), args.size(), range, errors);
    }
  }
  return type_of_instance(cls, TArgs(), ctx);
}

// Bounds are checked on every call, and the metadata is not consulted, so a typed dict class would
// come back as a plain class type too.
ClassType specialize_nontypeddict_to_classtype(const Class &cls, std::vector<Type> args,
                                               TextRange range, SolverQueries &ctx,
                                               error::ErrorCollector &errors) {
  std::optional<Arc<TParams>> ps = get_class_tparams(cls, ctx);
  if (!ps) {
    reject_targs_without_tparams(cls.name().view(), args.size(), range, errors);
    return ClassType(cls);
  }
  return ClassType(cls,
                   create_targs(cls.name().view(), *ps, std::move(args), range, true, ctx, errors));
}

std::optional<TArgs>
create_default_targs(const Arc<TParams> &tparams,
                     FunctionRef<void(const Quantified &)> *on_missing_default) {
  // Nothing to fill. Callers that dereference the result test for an empty parameter list first.
  if (!tparams || tparams->empty()) return std::nullopt;
  std::vector<Type> args;
  args.reserve(tparams->size());
  for (const Quantified &p : *tparams) {
    // The callback hears of each parameter without a default, in order, and does not change the
    // value chosen for it.
    if (!p.default_ty && on_missing_default != nullptr) (*on_missing_default)(p);
    args.push_back(gradual_type(p));
  }
  return TArgs::make(tparams, std::move(args));
}

void report_missing_default(const Quantified &param, std::string_view what, std::string_view name,
                            const TParams &tparams, TextRange range,
                            error::ErrorCollector &errors) {
  if (!errors.enabled()) return;
  std::string description;
  if (tparams.empty()) {
    description = fmt::format("{} `{}`", what, name);
  } else {
    // The whole parameter list is spelled out, so the message can name the class as `C[T, U]` and
    // not just the parameter at fault.
    std::string list;
    for (size_t i = 0; i < tparams.size(); ++i) {
      if (i > 0) list += ", ";
      list += display_name_with_prefix(tparams[i]);
    }
    description = fmt::format("{} `{}[{}]`", what, name, list);
  }
  errors
      .builder(range, ErrorKind::ImplicitAnyTypeArgument,
               fmt::format("Cannot determine the type parameter `{}` for generic {}",
                           param.name.view(), description))
      .with_detail("Either specify the type argument explicitly, or specify a default for the "
                   "type variable.")
      .emit();
}

// Fills in the arguments of a generic class named without any and reports each parameter that has
// no default, apart from `exempt`, which may be null.
Type promote_impl(const Class &cls, TextRange range, SolverQueries &ctx,
                  error::ErrorCollector &errors, const Quantified *exempt) {
  std::optional<Arc<TParams>> ps = get_class_tparams(cls, ctx);
  if (!ps || (*ps)->empty()) return type_of_instance(cls, TArgs(), ctx);
  const TParams &list = **ps;
  auto hook_fn = [&](const Quantified &p) {
    // Same identity, position and kind.
    if (exempt != nullptr && *exempt == p && exempt->kind == p.kind) return;
    report_missing_default(p, "class", cls.name().view(), list, range, errors);
  };
  FunctionRef<void(const Quantified &)> hook(hook_fn);
  return type_of_instance(cls, *create_default_targs(*ps, &hook), ctx);
}

// Gives the same type as `promote_impl` but passes no callback, so missing defaults go unreported.
Type promote_silently(const Class &cls, SolverQueries &ctx) {
  std::optional<Arc<TParams>> ps = get_class_tparams(cls, ctx);
  if (!ps || (*ps)->empty()) return type_of_instance(cls, TArgs(), ctx);
  return type_of_instance(cls, *create_default_targs(*ps, nullptr), ctx);
}

ClassType promote_nontypeddict_silently_to_classtype(const Class &cls, SolverQueries &ctx) {
  std::optional<Arc<TParams>> ps = get_class_tparams(cls, ctx);
  if (!ps || (*ps)->empty()) return ClassType(cls);
  return ClassType(cls, *create_default_targs(*ps, nullptr));
}

std::optional<TArgs> targs_of_tparams(const Class &cls, SolverQueries &ctx) {
  std::optional<Arc<TParams>> ps = get_class_tparams(cls, ctx);
  if (!ps) return std::nullopt;
  std::vector<Type> args;
  args.reserve((*ps)->size());
  // Each parameter stands for itself: a class `C` with parameter `T` gives `C[T]`, the type seen
  // from inside its own body.
  for (const Quantified &p : **ps) args.push_back(p.to_type());
  return TArgs::make(*ps, std::move(args));
}

// Keeps the parameters as type variables that can be substituted later, where promotion would
// replace them with gradual types.
Type instantiate(const Class &cls, SolverQueries &ctx) {
  std::optional<TArgs> targs = targs_of_tparams(cls, ctx);
  return type_of_instance(cls, targs ? std::move(*targs) : TArgs(), ctx);
}

// Does not ask for metadata, so it works before that is known, but the caller must not depend on
// it to tell typed dicts apart.
ClassType as_class_type_unchecked(const Class &cls, SolverQueries &ctx) {
  std::optional<TArgs> targs = targs_of_tparams(cls, ctx);
  return ClassType(cls, targs ? std::move(*targs) : TArgs());
}

} // namespace torvane
