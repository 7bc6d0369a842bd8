// Pydantic models validate their input at run time: in lax mode they convert compatible values
// ("3" into an int, a dict into a nested model) and they enforce the numeric bounds of a
// field. Here: the lax widening of a declared field type, the check of literal arguments of a
// model's construction against each field's lax type and bounds, the walk over the
// dict-display input of `model_validate`, and on the class side the field options written in
// an annotation (`Annotated[int, Field(gt=0)]`, strict aliases, validators) and the checks of a
// field's bounds against its type and default.

#include "lib/alt/library/pydantic.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/library/pydantic_solve.h"
#include "lib/alt/solve/solve_helpers.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/dataclass.h"
#include "python_model/ast.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <cctype>

namespace torvane::alt {

// The result is none when the field sets no bound, so callers can skip a field with nothing to
// compare. `Field(gt=0)` gives a value whose `gt` holds the type of `0` and whose other three
// bounds are empty.
std::optional<PydanticRangeConstraints>
PydanticRangeConstraints::from_keywords(const DataclassFieldKeywords &kws) {
  if (!kws.gt && !kws.ge && !kws.lt && !kws.le) return std::nullopt;
  return PydanticRangeConstraints{kws.gt, kws.ge, kws.lt, kws.le};
}

namespace {

// Inputs nested deeper than this are not examined.
constexpr int kValidateInputBudget = 100;

// The returned pointer points into the `Type` passed in. Deleting the overload for temporaries
// makes a call such as `literal_of(expr_infer(...))` a compile error instead of a dangling
// pointer, so callers must hold the type in a variable first.
const Lit *literal_of(Type &&) = delete;
const Lit *literal_of(const Type &t) {
  const auto *l = t.get_if<TypeKind::Literal>();
  return l != nullptr ? &l->value : nullptr;
}

// The union of `members` shown as "Lax" and the declared class's name.
Type lax_union(AnswersSolver &s, std::string_view declared, std::vector<Type> members) {
  // For `int` the name is built as "Laxint", and raising index 3 makes it "LaxInt". The size test
  // covers an empty class name, where index 3 would not exist. The cast to `unsigned char` is
  // needed because `toupper` is undefined for negative values.
  std::string name = "Lax";
  name += declared;
  if (name.size() > 3)
    name[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[3])));
  Type u = s.solver().unions(std::move(members), &s.queries());
  // The solver may simplify the members down to a type that is no union. The display name belongs
  // to the union payload, so it is set only when one is left.
  if (u.is(TypeKind::Union)) {
    *u.get_mut<TypeKind::Union>().display_name =
        UnionAliasName{ModuleName::from_str("__unknown__"), Name(std::string_view(name)), {}};
  }
  return u;
}

// The widened type of the container classes: `Iterable` of the widened element.
std::optional<Type> container_lax_conversion(const Stdlib &sl, const ClassType &c,
                                             const std::optional<Type> &first) {
  // `first` must already be widened by the caller; this function only wraps it. `list[int]` thus
  // becomes `Iterable[LaxInt]`, and a bare `list` becomes an `Iterable` of implicit `Any`. A class
  // outside this list gives none, which lets the caller go on to its next case.
  const Class &cls = c.cls();
  const bool container = cls.has_known_class(KnownClass::Builtins_list) ||
                         cls.has_known_class(KnownClass::Builtins_set) ||
                         cls.has_known_class(KnownClass::Builtins_frozenset) ||
                         cls.has_known_class(KnownClass::Collections_deque) ||
                         cls.has_known_class(KnownClass::Typing_Iterable) ||
                         cls.has_known_class(KnownClass::Typing_Sequence);
  if (!container) return std::nullopt;
  return sl.iterable(first ? *first : Type::any_implicit()).to_type();
}

// `re.Pattern` and `typing.Pattern` also accept what they are compiled from.
std::optional<Type> regex_pattern_lax_conversion(AnswersSolver &s, const ClassType &c,
                                                 const Type &declared) {
  if (!c.cls().has_known_class(KnownClass::Re_Pattern) &&
      !c.cls().has_known_class(KnownClass::Typing_Pattern)) {
    return std::nullopt;
  }
  // `re.Pattern[str]` becomes `re.Pattern[str] | str`. Without a type argument the source type is
  // unknown and implicit `Any` joins the union instead.
  Type source = c.targs().empty() ? Type::any_implicit() : c.targs().args()[0];
  return s.solver().unions({declared, std::move(source)}, &s.queries());
}

bool is_assignable(AnswersSolver &s, const Type &got, const Type &want) {
  return is_assignable_quietly(s, got, want);
}

// Tells whether the text can be read as a bool at all, not which bool it means. Case is ignored
// but the whole text must match: "Yes" and "off" pass, while "2", "maybe" and " true" with its
// leading space do not.
bool bool_word(std::string_view text) {
  std::string lower(text);
  for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  static constexpr std::string_view kWords[] = {"0",  "1",  "f",   "n",   "t",    "y",
                                                "no", "on", "off", "yes", "true", "false"};
  for (std::string_view w : kWords) {
    if (lower == w) return true;
  }
  return false;
}

// Stricter than assignability to the widened type. `LaxBool` contains `int` and `str`, so by type
// alone `2` or "maybe" would pass for a `bool` field; the value itself has to be looked at here.
// Literals that are neither int nor string fall through to the type test at the end.
bool lax_accepts_literal(AnswersSolver &s, const Type &declared, const Type &lit_ty) {
  const Lit *lit = literal_of(lit_ty);
  if (const auto *ct = declared.get_if<TypeKind::ClassType>();
      ct != nullptr && *ct == s.stdlib().bool_() && lit != nullptr) {
    if (lit->is_int()) {
      // An integer too large for 64 bits has no `as_i64` value and is refused, which is right
      // because it can be neither 0 nor 1.
      std::optional<int64_t> v = lit->as_int().as_i64();
      return v && (*v == 0 || *v == 1);
    }
    if (lit->is_str()) return bool_word(lit->as_str());
  }
  // The union is taken apart before widening, so that the bool rule still applies to a member. For
  // `bool | None` the literal `2` is refused by both members, while for `bool | int` it is
  // accepted through `int`.
  if (const auto *u = declared.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) {
      if (lax_accepts_literal(s, m, lit_ty)) return true;
    }
    return false;
  }
  return is_assignable(s, lit_ty, expand_type_for_lax_mode(s, declared));
}

} // namespace

bool pydantic_lax_accepts_literal(AnswersSolver &s, const PydanticParamConstraint &c,
                                  const Type &lit) {
  // A constraint without a field type means the type is not to be checked, as for a strict field,
  // so any literal counts as accepted.
  if (!c.field_ty) return true;
  return lax_accepts_literal(s, *c.field_ty, lit);
}

void emit_pydantic_argument_constraint(AnswersSolver &s, const Type &arg,
                                       const PydanticParamConstraint &c, py::TextRange range,
                                       error::ErrorCollector &errors) {
  // Each member of a union argument is judged alone. With `le=10`, an argument of type `Literal[1,
  // 20]` gives one error, for `20`.
  if (const auto *u = arg.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) emit_pydantic_argument_constraint(s, m, c, range, errors);
    return;
  }
  const Lit *lit = literal_of(arg);
  if (lit == nullptr) return;
  // Reports only literals whose type fits the widened field type but whose value does not, such as
  // "maybe" for a `bool` field. A literal that does not even fit the widened type gets no error
  // from this function.
  if (c.field_ty && is_assignable(s, arg, expand_type_for_lax_mode(s, *c.field_ty)) &&
      !pydantic_lax_accepts_literal(s, c, arg)) {
    errors
        .builder(range, ErrorKind::BadArgumentType,
                 fmt::format("Argument value `{}` is not valid for Pydantic field `{}` with type "
                             "`{}`",
                             s.solver().for_display(arg), c.field_name.view(),
                             s.solver().for_display(*c.field_ty)))
        .emit();
  }
  // Bounds are compared between integer literals only. A float or string argument, or a bound that
  // is not an integer literal, is passed over without an error.
  if (!c.ranges || !lit->is_int()) return;
  // Holds pointers to the optionals inside `c.ranges`, not copies, so the table must not outlive
  // `c`.
  struct Bound {
    const std::optional<Type> *bound;
    std::string_view name;
  };
  const Bound bounds[] = {
      {&c.ranges->gt, "gt"}, {&c.ranges->ge, "ge"}, {&c.ranges->lt, "lt"}, {&c.ranges->le, "le"}};
  for (const Bound &b : bounds) {
    if (!*b.bound) continue;
    const Lit *bl = literal_of(**b.bound);
    if (bl == nullptr || !bl->is_int()) continue;
    // `compare` gives a negative, zero or positive result for less, equal or greater. The value
    // `0` against `gt=0` gives zero and is a violation, while against `ge=0` the same zero is
    // allowed. The loop goes on after a report, so one argument can break several bounds and get
    // an error for each.
    const int cmp = compare(lit->as_int(), bl->as_int());
    const bool violated = (b.name == "gt" && cmp <= 0) || (b.name == "ge" && cmp < 0) ||
                          (b.name == "lt" && cmp >= 0) || (b.name == "le" && cmp > 0);
    if (!violated) continue;
    errors
        .builder(range, ErrorKind::BadArgumentType,
                 fmt::format("Argument value `{}` violates Pydantic `{}` constraint `{}` for field "
                             "`{}`",
                             s.solver().for_display(arg), b.name, s.solver().for_display(**b.bound),
                             c.field_name.view()))
        .emit();
  }
}

// Builds the type of the inputs that lax mode would convert to `t`. The order of the cases
// matters: exact matches on well-known classes come first, then classes with a rule of their own,
// and the broad fallbacks last. Where no rule is known the result is implicit `Any`, so that an
// input is not reported on a guess.
Type expand_type_for_lax_mode(AnswersSolver &s, const Type &t) {
  const Stdlib &sl = s.stdlib();
  switch (t.kind()) {
  case TypeKind::Literal:
  case TypeKind::LiteralString:
  case TypeKind::None:
    return t;
  case TypeKind::Union: {
    std::vector<Type> members;
    for (const Type &m : t.get<TypeKind::Union>().members) {
      members.push_back(expand_type_for_lax_mode(s, m));
    }
    return s.solver().unions(std::move(members), &s.queries());
  }
  // The wrapped type is widened inside `type[...]`, so the result still describes a class object
  // and not an instance.
  case TypeKind::Type:
    return type_of(expand_type_for_lax_mode(s, t.wrapped()));
  case TypeKind::Tuple: {
    const Tuple &tup = t.get<TypeKind::Tuple>();
    // Length and positions are given up, as any iterable may be converted. `tuple[int, str]`
    // becomes `Iterable[LaxInt | LaxStr]`. The empty tuple has no element type to join, so it
    // becomes `Iterable[Never]`, which an iterable with known elements does not fit.
    if (tup.is_concrete()) {
      std::vector<Type> elts;
      for (const Type &e : tup.elements()) elts.push_back(expand_type_for_lax_mode(s, e));
      Type elt = elts.empty() ? Type::never() : s.solver().unions(std::move(elts), &s.queries());
      return sl.iterable(std::move(elt)).to_type();
    }
    if (tup.is_unbounded())
      return sl.iterable(expand_type_for_lax_mode(s, tup.element())).to_type();
    return sl.iterable(Type::any_implicit()).to_type();
  }
  case TypeKind::ClassType:
    break;
  default:
    return Type::any_implicit();
  }
  const ClassType &c = t.get<TypeKind::ClassType>();
  auto plain = [](const ClassType &x) { return x.to_type(); };
  const std::string_view name = c.cls().name().view();
  // This and the following tests compare the full class type, so a subclass of `int` or `str` does
  // not match and is handled further down. They have to run before the `BundledTypeshed` fallback,
  // which would turn these standard classes into `Any`.
  if (c == sl.bool_()) {
    return lax_union(s, name,
                     {plain(sl.bool_()), plain(sl.int_()), plain(sl.float_()), plain(sl.str()),
                      plain(sl.decimal())});
  }
  if (c == sl.int_() || c == sl.float_()) {
    return lax_union(s, name,
                     {plain(sl.int_()), plain(sl.float_()), plain(sl.bool_()), plain(sl.str()),
                      plain(sl.bytes()), plain(sl.decimal())});
  }
  if (c == sl.bytes() || c == sl.str()) {
    return lax_union(s, name, {plain(sl.bytes()), plain(sl.str()), plain(sl.bytearray())});
  }
  // `date` and `datetime` share one member list and so accept each other.
  if (c == sl.date() || c == sl.datetime()) {
    return lax_union(s, name,
                     {plain(sl.date()), plain(sl.datetime()), plain(sl.int_()), plain(sl.float_()),
                      plain(sl.str()), plain(sl.bytes()), plain(sl.decimal())});
  }
  // Here `c` stands for the declared class alone: a `time` field does not accept a `timedelta`,
  // nor the other way round.
  if (c == sl.time() || c == sl.timedelta()) {
    return lax_union(s, name,
                     {plain(c), plain(sl.int_()), plain(sl.float_()), plain(sl.str()),
                      plain(sl.bytes()), plain(sl.decimal())});
  }
  if (c == sl.decimal()) {
    return lax_union(s, name,
                     {plain(sl.decimal()), plain(sl.int_()), plain(sl.float_()), plain(sl.str())});
  }
  if (c == sl.path() || c == sl.uuid()) return lax_union(s, name, {plain(c), plain(sl.str())});

  const Class &cls = c.cls();
  static const Name kSchema("__get_pydantic_core_schema__");
  // A class that defines this hook decides for itself what it accepts, so nothing can be said
  // about its input. The hook inherited from `BaseModel` must not count; otherwise every ordinary
  // model would become `Any` and the mapping rule below would not be reached.
  if (std::optional<WithDefiningClass> m = get_class_member(s, cls, kSchema);
      m && !m->defining_class.has_known_class(KnownClass::PydanticMain_BaseModel)) {
    return Type::any_implicit();
  }
  const std::shared_ptr<const ClassMetadata> md = class_metadata(s, cls);
  const Type str_any_mapping = sl.mapping(sl.str().to_type(), Type::any_implicit()).to_type();
  // A model or standard dataclass field also takes a mapping with string keys. The values are left
  // as `Any` here; this step does not compare them with the nested class's fields.
  if (md->is_pydantic_model() ||
      (md->dataclass_metadata &&
       md->dataclass_metadata->kind.kind() == DataclassKind::Kind::Dataclass &&
       md->dataclass_metadata->kind.is_stdlib_dataclass)) {
    return s.solver().unions({t, str_any_mapping}, &s.queries());
  }
  std::span<const Type> args = c.targs().args();
  auto arg_or_any = [&](size_t i) { return i < args.size() ? args[i] : Type::any_implicit(); };
  // Only the value type is widened: `dict[str, int]` becomes `Mapping[str, LaxInt]`. `Mapping` is
  // invariant in its key type, so a widened key would refuse even a `dict` with exactly the
  // declared key type.
  if (cls.has_known_class(KnownClass::Builtins_dict) ||
      cls == sl.generic_class(Stdlib::Row::mapping)) {
    return sl.mapping(arg_or_any(0), expand_type_for_lax_mode(s, arg_or_any(1))).to_type();
  }
  // Patterns and the containers are themselves declared in the bundled stubs, so both conversions
  // must be tried before the `BundledTypeshed` test below.
  if (std::optional<Type> p = regex_pattern_lax_conversion(s, c, t)) return *p;
  std::optional<Type> first;
  if (!args.empty()) first = expand_type_for_lax_mode(s, args[0]);
  if (std::optional<Type> it = container_lax_conversion(sl, c, first)) return *it;
  if (md->is_enum() || md->is_named_tuple()) return Type::any_implicit();
  if (cls.module().path().kind() == ModulePathKind::BundledTypeshed) return Type::any_implicit();
  // What remains is a class from outside the bundled stubs with no conversion rule. Without type
  // arguments it is kept as declared. With them, each argument is replaced by the gradual form of
  // its type parameter, so an instance is not refused merely because its arguments differ from the
  // declared ones.
  if (c.targs().empty()) return t;
  std::vector<Type> gradual;
  for (const Quantified &q : *c.targs().tparams()) gradual.push_back(gradual_type(q));
  return ClassType(cls, TArgs::make(c.targs().tparams(), std::move(gradual))).to_type();
}

void check_pydantic_constructor_arguments(AnswersSolver &s, const ClassType &cls,
                                          std::span<const CallArg> args,
                                          std::span<const CallKeyword> keywords,
                                          error::ErrorCollector &errors) {
  // Works in two passes: first it turns the model's fields into constraints indexed by keyword and
  // by position, then it matches the call's arguments with them. A class that is no pydantic
  // model, or has no dataclass metadata, is left alone.
  const std::shared_ptr<const ClassMetadata> md = class_metadata(s, cls.cls());
  if (!md->is_pydantic_model() || !md->dataclass_metadata) return;
  const DataclassMetadata &dm = *md->dataclass_metadata;
  SolvingContextQueries ctx(s);
  const KwOnlyMap kw_only = compute_kw_only_fields_by_class(cls.cls(), ctx);
  // Keyed by name or alias, and by position (the synthesized `__init__`'s positional order).
  std::vector<std::pair<Name, PydanticParamConstraint>> by_name;
  std::vector<std::pair<size_t, PydanticParamConstraint>> by_position;
  // Counts only the fields that are positional parameters of `__init__`. With fields `a`
  // (`init=False`), `b`, `c` (keyword-only) and `d`, `b` gets 0 and `d` gets 1.
  size_t position = 0;
  for (const DataclassFieldEntry &f : iter_fields(cls.cls(), dm, false, kw_only, ctx)) {
    if (!f.keywords.init) continue;
    const bool positional = !f.keywords.kw_only.value_or(false);
    // The counter must move before the `continue` for fields with nothing to check, since such a
    // field still takes up a position. The 0 given to a keyword-only field is a filler that is not
    // read.
    const size_t at = positional ? position++ : 0;
    std::optional<PydanticRangeConstraints> ranges =
        PydanticRangeConstraints::from_keywords(f.keywords);
    // The field's own `strict` setting wins over the model's. Strict fields, converters, custom
    // schemas and before-validators all switch off the lax type check, because the accepted input
    // is then not the lax form of the declared type. The bounds are still checked. A validator
    // registered for "*" covers all fields.
    const bool strict = f.keywords.strict.value_or(dm.kws.strict);
    const bool unchecked_type = strict || f.keywords.converter_param ||
                                f.keywords.pydantic_has_custom_schema ||
                                dm.pydantic_before_validator_fields.contains(f.name) ||
                                dm.pydantic_before_validator_fields.contains(Name("*"));
    std::optional<Type> field_ty;
    if (!unchecked_type) {
      field_ty = f.field->ty();
      // Puts the instance's type arguments into the field type: for `Box[int]` a field declared as
      // `T` is checked as `int`.
      if (!cls.targs().empty()) cls.targs().substitution().substitute_into_mut(*field_ty);
    }
    if (!ranges && !field_ty) continue;
    PydanticParamConstraint entry{std::move(field_ty), std::move(ranges), f.name};
    // A field can be reachable by name and by alias at once, and then gets an entry under both.
    // The positional entry has to be added last because it moves `entry` away.
    if (f.keywords.init_by_name) by_name.emplace_back(f.name, entry);
    if (f.keywords.init_by_alias) by_name.emplace_back(*f.keywords.init_by_alias, entry);
    if (positional) by_position.emplace_back(at, std::move(entry));
  }
  if (by_name.empty() && by_position.empty()) return;
  SolvingContextQueries cx(s);
  // Arguments are inferred here only to learn their types. Errors from that inference go to this
  // collector and are dropped, while violated constraints go to `errors`.
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  for (size_t i = 0; i < args.size(); ++i) {
    // A starred argument fills an unknown number of positions, so the index of whatever follows it
    // no longer says which field it belongs to.
    if (args[i].is_star()) break;
    for (const auto &[at, entry] : by_position) {
      if (at != i) continue;
      emit_pydantic_argument_constraint(s, args[i].value().infer(cx, dropped), entry,
                                        args[i].range(), errors);
      break;
    }
  }
  for (const CallKeyword &k : keywords) {
    // A `**mapping` argument has no keyword name and cannot be matched with a field.
    if (!k.arg) continue;
    for (const auto &[n, entry] : by_name) {
      if (n != *k.arg) continue;
      emit_pydantic_argument_constraint(s, k.value.infer(cx, dropped), entry, k.range, errors);
      break;
    }
  }
}

void check_pydantic_model_validate_input(AnswersSolver &s, const Type &target,
                                         const py::Expr &input, std::optional<bool> by_name,
                                         std::optional<bool> by_alias, int &budget,
                                         error::ErrorCollector &errors) {
  // The budget is shared by reference across the whole walk, so siblings use it up as well as
  // nesting. Starting at 100, a list of 200 plain values costs one step for the list and one per
  // element: 99 elements are looked at and the rest are skipped silently.
  if (--budget < 0) return;
  const ClassType *ct = target.get_if<TypeKind::ClassType>();
  if (ct == nullptr) {
    // `Self` is followed to its class type, so its dict input can be checked. The list case below
    // asks for a plain class type and does not apply to it.
    if (const auto *st = target.get_if<TypeKind::SelfType>()) ct = st;
  }
  if (ct == nullptr) return;
  // A list display is followed only into a target `list[T]`, each element being checked against
  // `T`. For another target, such as a model, the list is neither walked nor reported.
  if (const auto *list = input.dyn<py::ExprList>()) {
    if (ct->cls().has_known_class(KnownClass::Builtins_list) && ct->targs().size() == 1 &&
        target.is(TypeKind::ClassType)) {
      for (const py::Expr &e : list->elts) {
        check_pydantic_model_validate_input(s, ct->targs().args()[0], e, by_name, by_alias, budget,
                                            errors);
      }
    }
    return;
  }
  const auto *dict = input.dyn<py::ExprDict>();
  if (dict == nullptr) return;
  const std::shared_ptr<const ClassMetadata> md = class_metadata(s, ct->cls());
  if (!md->is_pydantic_model() || !md->dataclass_metadata) return;
  const DataclassMetadata &dm = *md->dataclass_metadata;
  const PydanticValidationFlags &flags = dm.init_defaults.pydantic_validation_flags;
  // When the model's validation settings could not be settled, it is not known which keys count,
  // so nothing is checked.
  if (flags.uncertain) return;
  // A model with an `__init__` of its own (or of a base model) validates its input its own
  // way. The `__init__` every model synthesizes does not count: the first class of the method
  // resolution order that declares one must be `BaseModel`.
  static const Name kInit("__init__");
  std::optional<Class> init_owner;
  if (get_declared_class_field(s, ct->cls(), kInit) != nullptr) {
    init_owner = ct->cls();
  } else {
    for (const ClassType &a : class_ancestors(s, ct->cls())) {
      if (get_declared_class_field(s, a.cls(), kInit) == nullptr) continue;
      init_owner = a.cls();
      break;
    }
  }
  if (!init_owner || !init_owner->has_known_class(KnownClass::PydanticMain_BaseModel)) return;
  if (by_alias == std::optional<bool>(true) &&
      flags.validate_by_alias == std::optional<bool>(false)) {
    return;
  }
  // String keys to their values; anything else forgets what came before.
  std::vector<std::pair<std::string_view, const py::Expr *>> items;
  bool unknown_keys = false;
  for (const py::DictItem *item : Ast::flatten_dict_items(dict->items)) {
    const auto *key = item->key.is_none() ? nullptr : item->key.dyn<py::ExprStringLiteral>();
    // A `**spread` entry or a computed key may overwrite any earlier key, so the values seen so
    // far are no longer certain; later ones still are. For `{"a": 1, **d, "b": 2}` only `b`
    // remains, and `unknown_keys` records that other keys may be present.
    if (key == nullptr) {
      items.clear();
      unknown_keys = true;
      continue;
    }
    // Repeated keys follow Python, where the last one wins: `{"a": 1, "a": 2}` is checked with the
    // value 2 alone.
    std::erase_if(items, [&](const auto &kv) { return kv.first == key->to_str(); });
    items.emplace_back(key->to_str(), &item->value);
  }
  auto lookup = [&](std::string_view k) -> const py::Expr * {
    for (const auto &[n, v] : items) {
      if (n == k) return v;
    }
    return nullptr;
  };
  // The argument of the call decides first, then the model's setting, and with neither given
  // validation by alias is on.
  const bool alias_validation = by_alias.value_or(flags.validate_by_alias.value_or(true));
  SolvingContextQueries ctx(s);
  const KwOnlyMap kw_only = compute_kw_only_fields_by_class(ct->cls(), ctx);
  for (const DataclassFieldEntry &f : iter_fields(ct->cls(), dm, false, kw_only, ctx)) {
    if (f.keywords.pydantic_unchecked_metadata) continue;
    // A before-validator sees the raw input first and may change it, so the value written in the
    // dict says nothing certain about the one that is validated.
    if (dm.pydantic_before_validator_fields.contains(f.name) ||
        dm.pydantic_before_validator_fields.contains(Name("*"))) {
      continue;
    }
    if (f.keywords.pydantic_unknown_validation_alias && alias_validation) continue;
    const py::Expr *value = nullptr;
    // The alias is tried before the field name. If it is absent but unknown keys exist, the alias
    // may be among them and would take precedence, so the field is skipped instead of being judged
    // by the value under its name.
    if (by_alias != std::optional<bool>(false) && f.keywords.init_by_alias) {
      value = lookup(f.keywords.init_by_alias->view());
      if (value == nullptr && unknown_keys) continue;
    }
    // The call's `by_name` replaces the field's own setting in both directions: `True` allows the
    // name even if the field does not, and `False` forbids it.
    if (value == nullptr && by_name.value_or(f.keywords.init_by_name))
      value = lookup(f.name.view());
    // A field without a matching key is passed over; a missing required field is not reported by
    // this walk.
    if (value == nullptr) continue;
    Type field_ty = f.field->ty();
    if (!ct->targs().empty()) ct->targs().substitution().substitute_into_mut(field_ty);
    if (std::optional<PydanticRangeConstraints> ranges =
            PydanticRangeConstraints::from_keywords(f.keywords)) {
      // The value is inferred with errors dropped, as only its literal type is wanted. The
      // constraint is passed without a field type, so this walk reports broken bounds and not lax
      // type mismatches.
      error::ErrorCollector scratch(s.module(), error::ErrorStyle::Never);
      Type got = expr_infer(s, *value, scratch);
      if (const Lit *lit = literal_of(got); lit != nullptr && lit->is_int()) {
        emit_pydantic_argument_constraint(
            s, got, PydanticParamConstraint{std::nullopt, ranges, f.name}, value->range(), errors);
      }
    }
    // The field type becomes the target for the nested value, which is how `{"child": {"n": -1}}`
    // reaches the bounds of the child model's `n`. A scalar value returns at once but still costs
    // a step of the budget.
    check_pydantic_model_validate_input(s, field_ty, *value, by_name, by_alias, budget, errors);
  }
}

void check_pydantic_model_validate_call(AnswersSolver &s, const py::ExprCall &call,
                                        const Type &member, error::ErrorCollector &errors) {
  const auto *bm = member.get_if<TypeKind::BoundMethod>();
  if (bm == nullptr) return;
  const FuncMetadata *md = toplevel_func_metadata(member);
  if (md == nullptr || md->kind.function_name().view() != "model_validate") return;
  // The method must belong to `BaseModel` itself. A subclass that overrides `model_validate` has
  // another owner and may treat its input differently, so its calls are not checked.
  std::optional<Class> owner = md->kind.cls();
  if (!owner || !owner->has_known_class(KnownClass::PydanticMain_BaseModel)) return;
  std::optional<Type> instance;
  // Finds the instance type that the call validates into. For a call on a class, its own type
  // parameters are used as arguments, which leaves generic field types unchanged under
  // substitution. For a value of type `type[M]` it is `M`. A call on anything else, such as an
  // instance, leaves `instance` empty and ends the check.
  if (const auto *cd = bm->obj.get_if<TypeKind::ClassDef>()) {
    const Class cls(Arc<ClassDef>::share(cd));
    Arc<TParams> tps = class_tparams(s, cls);
    std::vector<Type> own;
    for (const Quantified &q : *tps) own.push_back(q.to_type());
    instance =
        ClassType(cls, tps->size() == 0 ? TArgs() : TArgs::make(tps, std::move(own))).to_type();
  } else if (bm->obj.is(TypeKind::Type)) {
    instance = bm->obj.wrapped();
  }
  if (!instance) return;
  const py::Expr *input = call.arguments.args.empty() ? nullptr : &call.arguments.args.front();
  std::optional<bool> by_alias;
  std::optional<bool> by_name;
  for (const py::Keyword &kw : call.arguments.keywords) {
    // A `**mapping` argument could carry `by_alias` or `by_name`, so the way keys are matched is
    // unknown and the check is given up.
    if (!kw.arg) return;
    const std::string_view n = kw.arg->id.view();
    if (n == "obj" && input == nullptr) input = &kw.value;
    if (n != "by_alias" && n != "by_name") continue;
    // `True` and `False` are stored, and a written `None` means the same as leaving the argument
    // out. Any other expression has a value that is not known here, and the check ends without a
    // report.
    std::optional<bool> *slot = n == "by_alias" ? &by_alias : &by_name;
    if (const auto *b = kw.value.dyn<py::ExprBooleanLiteral>()) {
      *slot = b->value;
    } else if (kw.value.is<py::ExprNoneLiteral>()) {
      slot->reset();
    } else {
      return;
    }
  }
  if (input == nullptr) return;
  int budget = kValidateInputBudget;
  check_pydantic_model_validate_input(s, *instance, *input, by_name, by_alias, budget, errors);
}

} // namespace torvane::alt

// --- Field options written in a pydantic field's annotation ---------------------------------

namespace torvane::alt {

namespace {

using binding::BindingKind;

// Whether the annotation holds a part whose validation the checker does not follow: metadata,
// names bound to values, attributes that are not classes, forms it does not read.
bool pydantic_unchecked_annotation(AnswersSolver &s, const py::Expr &e, int &budget) {
  // Running out of budget answers "unchecked", so an annotation too large to read leads to fewer
  // checks, not to wrong reports.
  if (--budget < 0) return true;
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    const Type head = expr_infer(s, sub->value, dropped);
    if (head.is(TypeKind::Type) && head.wrapped().is(TypeKind::SpecialForm) &&
        head.wrapped().special_form_value() == SpecialForm::Annotated) {
      // This catches an `Annotated` with metadata nested inside another form, as in
      // `list[Annotated[int, Field(gt=0)]]`. The outermost `Annotated` does not get here when
      // called from `extract_pydantic_field_from_annotation`, which passes only its first element.
      const auto *tuple = sub->slice.dyn<py::ExprTuple>();
      if (tuple != nullptr && tuple->elts.size() > 1) return true;
    }
    return pydantic_unchecked_annotation(s, sub->value, budget) ||
           pydantic_unchecked_annotation(s, sub->slice, budget);
  }
  if (e.is<py::ExprNumberLiteral>() || e.is<py::ExprBooleanLiteral>() ||
      e.is<py::ExprNoneLiteral>() || e.is<py::ExprEllipsisLiteral>()) {
    return false;
  }
  if (const auto *bin = e.dyn<py::ExprBinOp>()) {
    return pydantic_unchecked_annotation(s, bin->left, budget) ||
           pydantic_unchecked_annotation(s, bin->right, budget);
  }
  if (const auto *tuple = e.dyn<py::ExprTuple>()) {
    for (const py::Expr &x : tuple->elts) {
      if (pydantic_unchecked_annotation(s, x, budget)) return true;
    }
    return false;
  }
  // A dotted name is accepted only when it evaluates to a class, so a module attribute holding an
  // alias or a special form counts as unchecked.
  if (e.is<py::ExprAttribute>()) return !expr_infer(s, e, dropped).is(TypeKind::ClassDef);
  if (const auto *name = e.dyn<py::ExprName>()) {
    std::optional<Idx<binding::Key>> idx =
        s.bindings().find_key(binding::Key::bound_name(name->range));
    // Follows forwarding bindings to the place where the name is really bound. Each hop costs a
    // step of the budget, so a chain that leads back to itself ends too. A name bound by
    // assignment or as an alias may hide metadata and is unchecked; other bindings pass only if
    // they evaluate to a class.
    while (idx) {
      const binding::Binding &b = s.bindings().get(*idx);
      if (b.kind() == BindingKind::Forward || b.kind() == BindingKind::PromoteForward ||
          b.kind() == BindingKind::ForwardToFirstUse) {
        if (--budget < 0) return true;
        idx = b.key_idx();
        continue;
      }
      if (b.kind() == BindingKind::AnnotatedType || b.kind() == BindingKind::NameAssign ||
          b.kind() == BindingKind::TypeAlias) {
        return true;
      }
      break;
    }
    return !expr_infer(s, e, dropped).is(TypeKind::ClassDef);
  }
  // Everything not read above lands here, including a string annotation, and is treated as
  // unchecked.
  return true;
}

// Whether the annotation names one of pydantic's strict aliases, through `Annotated`, plain
// assignments and alias statements.
std::optional<bool> pydantic_strict_from_annotation_inner(AnswersSolver &s, const py::Expr &e,
                                                          SmallSet<Idx<binding::Key>> &visited) {
  // The answer is `true` or none, never `false`, so it can add strictness but not remove it. Only
  // the first element of an `Annotated` is followed; `list[StrictInt]` gives none, because there
  // the elements are strict and not the field.
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    const Type head = expr_infer(s, sub->value, dropped);
    if (!head.is(TypeKind::Type) || !head.wrapped().is(TypeKind::SpecialForm) ||
        head.wrapped().special_form_value() != SpecialForm::Annotated) {
      return std::nullopt;
    }
    const auto *tuple = sub->slice.dyn<py::ExprTuple>();
    if (tuple == nullptr || tuple->elts.size() < 2) return std::nullopt;
    return pydantic_strict_from_annotation_inner(s, tuple->elts[0], visited);
  }
  const auto *name = e.dyn<py::ExprName>();
  if (name == nullptr) return std::nullopt;
  std::optional<Idx<binding::Key>> idx =
      s.bindings().find_key(binding::Key::bound_name(name->range));
  while (idx) {
    // `visited` is shared with the recursive calls, so aliases that refer to each other, such as
    // `A = B` and `B = A`, end with none instead of looping forever.
    if (visited.insert(*idx)) return std::nullopt; // seen already
    const binding::Binding &b = s.bindings().get(*idx);
    switch (b.kind()) {
    case BindingKind::Forward:
    case BindingKind::PromoteForward:
    case BindingKind::ForwardToFirstUse:
      idx = b.key_idx();
      continue;
    case BindingKind::NameAssign: {
      const py::Expr *value = b.payload<binding::NameAssignData>().expr;
      if (value == nullptr) return std::nullopt;
      return pydantic_strict_from_annotation_inner(s, *value, visited);
    }
    case BindingKind::TypeAlias: {
      const binding::BindingTypeAlias &alias =
          s.bindings().get(b.payload<binding::TypeAliasBindingData>().key_type_alias);
      if (alias.expr == nullptr) return std::nullopt;
      return pydantic_strict_from_annotation_inner(s, *alias.expr, visited);
    }
    case BindingKind::Import: {
      const binding::ImportBindingData &imp = b.payload<binding::ImportBindingData>();
      const std::string_view m = imp.module.as_str();
      // The import must come from one of these two modules; a class called `StrictInt` from
      // elsewhere has no such meaning. For `MyInt = StrictInt`, the field `x: MyInt` arrives here
      // through the `NameAssign` case.
      if (m != "pydantic" && m != "pydantic.types") return std::nullopt;
      const std::string_view n = s.bindings().names().text(imp.name);
      for (std::string_view strict :
           {"StrictInt", "StrictStr", "StrictBytes", "StrictFloat", "StrictBool"}) {
        if (n == strict) return true;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Whether a metadata value brings its own validation schema (so its field accepts what that
// schema does). Pydantic's own classes count only for the validators that replace the input.
bool has_custom_schema(AnswersSolver &s, const Type &t) {
  std::optional<Class> cls;
  // Metadata may be written as a class or as an instance of one, and both lead to the class whose
  // members are searched.
  if (const auto *cd = t.get_if<TypeKind::ClassDef>()) {
    cls = Class(Arc<ClassDef>::share(cd));
  } else if (const auto *ct = t.get_if<TypeKind::ClassType>()) {
    cls = ct->cls();
  }
  if (!cls) return false;
  static const Name kSchema("__get_pydantic_core_schema__");
  std::optional<WithDefiningClass> m = get_class_member(s, *cls, kSchema);
  if (!m) return false;
  // The test is on the class that defines the hook, by the first part of its module name, so
  // `pydantic` and its submodules are treated alike. A class that only inherits pydantic's hook is
  // then judged by its own name below.
  if (m->defining_class.cls().module_name().first_component() != "pydantic") return true;
  const std::string_view n = cls->name().view();
  return n == "BeforeValidator" || n == "PlainValidator" || n == "WrapValidator";
}

} // namespace

std::optional<DataclassFieldKeywords>
extract_pydantic_field_from_annotation(AnswersSolver &s, Idx<binding::KeyAnnotation> annotation,
                                       const ClassMetadata &md) {
  if (!md.dataclass_metadata || !md.pydantic_model_kind) return std::nullopt;
  const binding::BindingAnnotation &b = s.bindings().get(annotation);
  if (b.kind != binding::BindingAnnotation::Kind::AnnotateExpr || b.expr == nullptr) {
    return std::nullopt;
  }
  const py::Expr &whole = *b.expr;
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  std::span<const py::Expr> metadata;
  const py::Expr *inspected = &whole;
  // Splits an outer `Annotated` into the type and its metadata. `Annotated[int, Field(gt=0)]`
  // gives `int` to inspect and one metadata expression. Any other annotation is inspected whole
  // and has no metadata.
  if (const auto *sub = whole.dyn<py::ExprSubscript>()) {
    const Type head = expr_infer(s, sub->value, dropped);
    const auto *tuple = sub->slice.dyn<py::ExprTuple>();
    if (head.is(TypeKind::Type) && head.wrapped().is(TypeKind::SpecialForm) &&
        head.wrapped().special_form_value() == SpecialForm::Annotated && tuple != nullptr &&
        tuple->elts.size() > 1) {
      metadata = std::span<const py::Expr>(tuple->elts.begin() + 1, tuple->elts.size() - 1);
      inspected = &tuple->elts[0];
    }
  }
  int budget = 100;
  const bool unchecked = pydantic_unchecked_annotation(s, *inspected, budget);

  std::optional<DataclassFieldKeywords> out;
  bool unchecked_metadata = false;
  bool custom_schema = false;
  // Looks through all the metadata for a custom schema before field options are read, so the
  // search for options, which stops at the first specifier, cannot hide a schema that comes after
  // it.
  for (const py::Expr &m : metadata) {
    if (has_custom_schema(s, expr_infer(s, m, dropped))) {
      custom_schema = true;
      break;
    }
  }
  for (const py::Expr &m : metadata) {
    const auto *call = m.dyn<py::ExprCall>();
    if (call == nullptr) continue;
    if (std::optional<DataclassFieldKeywords> kws = compute_dataclass_field_initialization(
            s, *call, nullptr, *md.dataclass_metadata, call->range, dropped)) {
      out = std::move(kws);
      break;
    }
  }
  // Only a lone field specifier is metadata the checks understand.
  if (!unchecked && !metadata.empty()) {
    const auto *call = metadata.size() == 1 ? metadata[0].dyn<py::ExprCall>() : nullptr;
    // `Annotated[int, Field(gt=0)]` stays checked. With a second metadata item, or with a lone
    // item that is not a field specifier call, the field is marked unchecked, though options
    // already read into `out` are kept.
    unchecked_metadata = call == nullptr || !out;
  }
  // Creates the options on first use, so a plain annotation such as `int` returns none. Options
  // made here must allow initialization by name, or the field would no longer be matched with its
  // own keyword.
  auto record = [&]() -> DataclassFieldKeywords & {
    if (!out) {
      out.emplace();
      out->init_by_name = true;
    }
    return *out;
  };
  if (unchecked || unchecked_metadata) record().pydantic_unchecked_metadata = true;
  SmallSet<Idx<binding::Key>> visited;
  // The whole annotation is passed, since the helper unwraps `Annotated` itself. An explicit
  // setting wins: `Annotated[StrictInt, Field(strict=False)]` keeps `false`.
  if (pydantic_strict_from_annotation_inner(s, whole, visited) == std::optional<bool>(true) &&
      (!out || !out->strict)) {
    record().strict = true;
  }
  if (custom_schema) record().pydantic_has_custom_schema = true;
  return out;
}

// A union qualifies only if each of its members does, and a type variable is judged by its bound
// or constraints.
bool is_pydantic_decimal_constraint_value(AnswersSolver &s, const Type &t) {
  if (const auto *u = t.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) {
      if (!is_pydantic_decimal_constraint_value(s, m)) return false;
    }
    return true;
  }
  if (const auto *q = t.get_if<TypeKind::Quantified>()) {
    return is_pydantic_decimal_constraint_value(
        s, restriction_as_type(q->restriction, q->kind, s.stdlib(), s.solver().heap()));
  }
  const Stdlib &sl = s.stdlib();
  // `bool` has to be excluded explicitly: it is a subclass of `int`, and `int` is assignable to
  // `float` under the typing rules, so `True` would otherwise pass as a number.
  return !is_assignable_quietly(s, t, sl.bool_().to_type()) &&
         (is_assignable_quietly(s, t, sl.float_().to_type()) ||
          is_assignable_quietly(s, t, sl.decimal().to_type()));
}

void check_pydantic_field_constraints(AnswersSolver &s, const Type &field_ty,
                                      const DataclassFieldKeywords &opts, const Name &name,
                                      py::TextRange range, error::ErrorCollector &errors) {
  const ClassType &decimal = s.stdlib().decimal();
  // Set for `Decimal` itself and for a union with a `Decimal` member, such as `Decimal | None`.
  bool decimal_field = false;
  if (const auto *ct = field_ty.get_if<TypeKind::ClassType>()) {
    decimal_field = *ct == decimal;
  } else if (const auto *u = field_ty.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) {
      const auto *mc = m.get_if<TypeKind::ClassType>();
      decimal_field = decimal_field || (mc != nullptr && *mc == decimal);
    }
  }
  struct Bound {
    const std::optional<Type> *value;
    std::string_view name;
  };
  const Bound by_type[] = {{&opts.gt, "gt"}, {&opts.lt, "lt"}, {&opts.ge, "ge"}, {&opts.le, "le"}};
  for (const Bound &b : by_type) {
    if (!*b.value) continue;
    const Type &v = **b.value;
    if (is_assignable_quietly(s, v, field_ty)) continue;
    // An `int` or `float` is not assignable to `Decimal`, so without this exception `Field(gt=0)`
    // on a `Decimal` field would be reported.
    if (decimal_field && is_pydantic_decimal_constraint_value(s, v)) continue;
    errors
        .builder(range, ErrorKind::BadArgumentType,
                 fmt::format("Pydantic `{}` value has type `{}`, which is not assignable to field "
                             "type `{}`",
                             b.name, s.solver().for_display(v), s.solver().for_display(field_ty)))
        .emit();
  }
  // From here on only an integer literal default is examined. A missing default or one of another
  // type ends the function, so checks that do not depend on the default must stand above this
  // line.
  const Lit *dflt = opts.default_ty ? literal_of(*opts.default_ty) : nullptr;
  if (dflt == nullptr || !dflt->is_int()) return;
  const Bound by_default[] = {
      {&opts.gt, "gt"}, {&opts.ge, "ge"}, {&opts.lt, "lt"}, {&opts.le, "le"}};
  for (const Bound &b : by_default) {
    if (!*b.value) continue;
    const Lit *bl = literal_of(**b.value);
    if (bl == nullptr || !bl->is_int()) continue;
    // Uses the same comparison as for arguments: `Field(default=0, gt=0)` compares equal and is
    // reported, whereas `Field(default=0, ge=0)` is not.
    const int cmp = compare(dflt->as_int(), bl->as_int());
    const bool violated = (b.name == "gt" && cmp <= 0) || (b.name == "ge" && cmp < 0) ||
                          (b.name == "lt" && cmp >= 0) || (b.name == "le" && cmp > 0);
    if (!violated) continue;
    errors
        .builder(range, ErrorKind::BadArgumentType,
                 fmt::format("Default value `{}` violates Pydantic `{}` constraint `{}` for field "
                             "`{}`",
                             s.solver().for_display(*opts.default_ty), b.name,
                             s.solver().for_display(**b.value), name.view()))
        .emit();
  }
}

namespace {

// An alias of `Annotated[T, Strict()]`: pydantic validates a root model over it strictly.
bool is_type_alias_with_pydantic_strict_metadata(AnswersSolver &s, const Type &ty) {
  // The type must still be an alias at this point. The alias is looked up to reach the `Annotated`
  // behind it, whose metadata is then searched for an instance of `Strict`; an alias that cannot
  // be resolved gives `false`.
  const TypeAliasData *data = ty.get_if<TypeKind::TypeAlias>();
  if (data == nullptr) return false;
  std::optional<TypeAlias> alias = s.queries().get_type_alias(*data);
  if (!alias) return false;
  const Annotated *annotated = alias->ty.get_if<TypeKind::Annotated>();
  if (annotated == nullptr) return false;
  return std::any_of(annotated->metadata.begin(), annotated->metadata.end(), [](const Type &m) {
    const ClassType *ct = m.get_if<TypeKind::ClassType>();
    return ct != nullptr && ct->has_known_class(KnownClass::PydanticTypes_Strict);
  });
}

} // namespace

// Only names, attributes and subscripts are read: an `Annotated[...]` written in place is not
// an alias.
bool base_names_pydantic_strict_alias(AnswersSolver &s, const py::Expr &e,
                                      error::ErrorCollector &errors) {
  // Both the subscripted name and its arguments are searched. For `RootModel[A]`, `RootModel` is
  // tried first and then `A`; with several arguments one strict alias is enough.
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    if (base_names_pydantic_strict_alias(s, sub->value, errors)) return true;
    if (const auto *tuple = sub->slice.dyn<py::ExprTuple>()) {
      return std::any_of(tuple->elts.begin(), tuple->elts.end(), [&](const py::Expr &arg) {
        return base_names_pydantic_strict_alias(s, arg, errors);
      });
    }
    return base_names_pydantic_strict_alias(s, sub->slice, errors);
  }
  // For `mod.A` the part before the dot is tried first, and then the whole expression in the final
  // test. Unlike the annotation helpers above, inference here reports into the caller's `errors`.
  if (const auto *attr = e.dyn<py::ExprAttribute>()) {
    if (base_names_pydantic_strict_alias(s, attr->value, errors)) return true;
  } else if (e.dyn<py::ExprName>() == nullptr) {
    return false;
  }
  return is_type_alias_with_pydantic_strict_metadata(s, expr_infer(s, e, errors));
}

} // namespace torvane::alt
