/*
 * Answers the narrowing library's questions from lookup tables and a small class world, so
 * narrowing can run in tests without a module being solved. Expression sources are appended to one
 * buffer and parsed in place; the slice of that buffer under an expression is then the key to its
 * type. Enum and TypedDict registrations are keyed by class, and several answers consult them, so
 * a class has to be registered before it is asked about. A failed lookup does not stop the test:
 * it yields an unknown type, an empty result or no answer.
 */
#include "lib/alt/narrow/testing/fake_narrow_context.h"

#include "types/deps/adapters.h"
#include "types/quantified_ops.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

namespace torvane::narrow::testing {

namespace {

// Anything but a present, precomputed list becomes the empty list, because
// unwrap_class_object_silently dereferences the result without a null check.
Arc<TParams> fake_own_tparams(const Class &cls) {
  const PrecomputedTParams &src = cls.tparams_source();
  if (src.kind == PrecomputedTParams::Kind::Precomputed && src.tparams) return src.tparams;
  return TParams::empty_list();
}

// True only for two literals of equal value; two identical non-literal types, such as `int` and
// `int`, give false.
bool single_value(const Type &a, const Type &b) {
  return a.is(TypeKind::Literal) && b.is(TypeKind::Literal) &&
         a.get<TypeKind::Literal>().value == b.get<TypeKind::Literal>().value;
}

} // namespace

constexpr size_t kFakeSourceCapacity = 1 << 16;

FakeNarrowContext::FakeNarrowContext()
    : module_(module_without_text(ModuleName::from_str("m"), ModulePath::filesystem("m.py"))) {
  // Reserving the full capacity once means later appends never move the text, so positions and
  // views into earlier sources stay valid.
  buffer_.reserve(kFakeSourceCapacity);
}

const py::Expr &FakeNarrowContext::parse(std::string text) {
  // The extra 1 is the newline added below, and the bound is strict: with 65530 bytes held, a text
  // of 5 reaches 65536 and is refused. Passing it keeps the buffer within its reservation.
  TORVANE_CHECK(buffer_.size() + text.size() + 1 < kFakeSourceCapacity, "test sources too long");
  // Taken before the append, so the offsets are absolute in the shared buffer: a first source `x`
  // gets 0..1, its newline sits at 1, and a following `y.a` gets 2..5.
  TextRange range{static_cast<uint32_t>(buffer_.size()),
                  static_cast<uint32_t>(buffer_.size() + text.size())};
  buffer_ += text;
  buffer_ += '\n';
  auto result = py::parse_expression_range(buffer_, range, py::ExprMode::Expression);
  TORVANE_CHECK(result.ok(), "test expression does not parse: {}", text);
  parsed_.push_back(std::move(result.value()));
  return parsed_.back().expr;
}

// The range indexes this object's buffer, so the expression must come from this object's parse; a
// subexpression works too and yields just its own piece of text.
std::string FakeNarrowContext::text_of(const py::Expr &e) const {
  TextRange r = e.range();
  return buffer_.substr(r.start, r.end - r.start);
}

// Returns the member literals in the order given. The extra fields raise only the field count: two
// members and one extra field give a count of 3, which tells the narrowing code that the class
// holds more than its members.
std::vector<Type> FakeNarrowContext::make_enum(const Class &cls,
                                               std::vector<std::pair<std::string, Type>> members,
                                               size_t extra_fields) {
  EnumFacts facts;
  ClassType ct(cls, TArgs());
  for (auto &[name, value] : members) {
    facts.members.push_back(
        Lit::enum_(LitEnum{ct, Name(name), std::move(value)}).to_explicit_type());
  }
  facts.field_count = facts.members.size() + extra_fields;
  // The table receives a copy, which leaves the local facts intact for the return below.
  // Registering the same class again replaces its earlier facts.
  enums_.insert_or_assign(cls.key_eq(), std::make_shared<const EnumFacts>(facts));
  // The base is set as well, so that superclass questions put to the answers agree with the enum
  // table.
  answers_.set_bases(cls, {world.stdlib().enum_class().to_type()});
  return facts.members;
}

// Registration alone makes the class a TypedDict, even with an empty list of names, and it changes
// the instance type that unwrap_class_object_silently builds.
void FakeNarrowContext::set_typed_dict_fields(const Class &cls, std::vector<std::string> names) {
  typed_dicts_.insert_or_assign(cls.key_eq(), std::move(names));
}

Arc<TParams> FakeNarrowContext::get_class_tparams(const Class &cls) {
  return fake_own_tparams(cls);
}

std::optional<Class> FakeNarrowContext::get_disjoint_base(const Class &cls) {
  auto it = disjoint_bases_.find(cls.key_eq());
  if (it == disjoint_bases_.end()) return std::nullopt;
  return it->second;
}

// Null means the class is not a registered enum; equality_can_match_disjoint relies on that as its
// test.
std::shared_ptr<const EnumFacts> FakeNarrowContext::get_enum_facts(const Class &cls) {
  auto it = enums_.find(cls.key_eq());
  if (it == enums_.end()) return nullptr;
  return it->second;
}

bool FakeNarrowContext::is_typed_dict_class(const Class &cls) {
  return typed_dicts_.count(cls.key_eq()) != 0;
}

std::vector<Name> FakeNarrowContext::typed_dict_field_names(const TypedDict &td) {
  std::vector<Name> out;
  // An anonymous TypedDict carries its own fields and is answered before any class is asked for;
  // the table serves only the named ones.
  if (td.is_anonymous()) {
    for (const auto &[n, _] : td.anonymous().fields) out.push_back(n);
    return out;
  }
  auto it = typed_dicts_.find(td.cls().key_eq());
  if (it != typed_dicts_.end()) {
    for (const auto &n : it->second) out.push_back(Name(n));
  }
  return out;
}

Type FakeNarrowContext::force_key(Idx<binding::Key> key) {
  auto it = keys_.find(key.idx());
  return it == keys_.end() ? Type::any_implicit() : it->second;
}

// The type is found by the exact source text of the whole expression, with nothing inferred from
// its parts: an entry for `x` does not give `x.a` a type, and `x.a` spelled with other spacing
// misses its entry.
Type FakeNarrowContext::expr_with_argument_cache(const py::Expr &e, error::ErrorCollector &) {
  auto it = types_.find(text_of(e));
  return it == types_.end() ? Type::any_implicit() : it->second;
}

Type FakeNarrowContext::expr_infer(const py::Expr &e, error::ErrorCollector &errors) {
  return expr_with_argument_cache(e, errors);
}

Type FakeNarrowContext::force_for_narrowing(const Type &t, TextRange, error::ErrorCollector &) {
  if (t.is(TypeKind::Var)) return solver_.force_var(t.var_value());
  return t;
}

bool FakeNarrowContext::behaves_like_any(const Type &t) { return t.is_any(); }

bool FakeNarrowContext::is_sequence_for_pattern(const Type &t) {
  if (t.is(TypeKind::Tuple)) return true;
  if (!t.is(TypeKind::ClassType)) return false;
  const Stdlib &s = world.stdlib();
  return answers_.has_superclass(t.get<TypeKind::ClassType>().cls(),
                                 s.generic_class(Stdlib::Row::sequence));
}

// The test is one-way: the enum instance has to be the first argument and the literal the second.
// Every other pair, the swapped one included, answers false.
bool FakeNarrowContext::equality_can_match_disjoint(const Type &a, const Type &b) {
  // An enum instance may equal a plain literal through the member's value.
  return a.is(TypeKind::ClassType) && get_enum_facts(a.get<TypeKind::ClassType>().cls()) &&
         b.is(TypeKind::Literal) && !b.get<TypeKind::Literal>().value.is_enum();
}

// A class with exactly one type argument is taken to iterate over it, without looking at its
// bases: `list[int]` gives `int`, while `dict[str, int]` and tuple types give no answer.
std::optional<Type> FakeNarrowContext::unwrap_iterable(const Type &t) {
  if (t.is(TypeKind::ClassType) && t.get<TypeKind::ClassType>().targs().size() == 1) {
    return t.get<TypeKind::ClassType>().targs().args()[0];
  }
  return std::nullopt;
}

std::optional<Type> FakeNarrowContext::unwrap_mapping_key(const Type &t) {
  const Stdlib &s = world.stdlib();
  if (!t.is(TypeKind::ClassType)) return std::nullopt;
  const ClassType &c = t.get<TypeKind::ClassType>();
  if (c.cls() == s.generic_class(Stdlib::Row::dict) ||
      c.cls() == s.generic_class(Stdlib::Row::mapping)) {
    return c.targs().args()[0];
  }
  return std::nullopt;
}

std::optional<Type> FakeNarrowContext::untype_opt(const Type &t, TextRange,
                                                  error::ErrorCollector &) {
  if (t.is(TypeKind::Type)) return t.wrapped();
  // Class definitions and `None` are handled here, before the union case, which calls back into
  // this method for each member.
  if (auto u = unwrap_class_object_silently(t)) return u->instance;
  if (t.is_union()) {
    std::vector<Type> members;
    for (const Type &m : t.get<TypeKind::Union>().members) {
      error::ErrorCollector discard(module_, error::ErrorStyle::Never);
      auto x = untype_opt(m, TextRange{}, discard);
      // One member that is not a type makes the whole union fail, rather than yielding a union of
      // the rest.
      if (!x) return std::nullopt;
      members.push_back(std::move(*x));
    }
    return solver_.unions(std::move(members), &answers_);
  }
  return std::nullopt;
}

std::optional<bool> FakeNarrowContext::as_bool(const Type &t, TextRange, error::ErrorCollector &) {
  if (t.is_none()) return false;
  if (t.is(TypeKind::Literal)) {
    const Lit &l = t.get<TypeKind::Literal>().value;
    switch (l.kind()) {
    case Lit::Kind::Bool:
      return l.as_bool();
    case Lit::Kind::Int:
      // An integer with no 64-bit form cannot be zero, so it counts as true without its value
      // being read; 0 gives false and 5 gives true.
      return !(l.as_int().as_i64() && *l.as_int().as_i64() == 0);
    case Lit::Kind::Str:
      return !l.as_str().empty();
    case Lit::Kind::Bytes:
      return !l.as_bytes().empty();
    case Lit::Kind::Enum:
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Flattens a class-info argument depth first, keeping order and duplicates: `(int, (str, int))`
// gives `int`, `str`, `int`. A `type[A | B]` is split into `type[A]` and `type[B]`, and a tuple
// that is not concrete stays whole.
std::vector<Type> FakeNarrowContext::as_class_info(const Type &t) {
  std::vector<Type> out;
  auto go = [&](auto &self, const Type &x) -> void {
    if (x.is_union()) {
      for (const Type &m : x.get<TypeKind::Union>().members) self(self, m);
      return;
    }
    if (x.is(TypeKind::Type) && x.wrapped().is_union()) {
      for (const Type &m : x.wrapped().get<TypeKind::Union>().members) self(self, type_of(m));
      return;
    }
    if (x.is(TypeKind::Tuple) && x.get<TypeKind::Tuple>().is_concrete()) {
      for (const Type &m : x.get<TypeKind::Tuple>().elements()) self(self, m);
      return;
    }
    out.push_back(x);
  };
  go(go, t);
  return out;
}

std::optional<UnwrappedClassObject> FakeNarrowContext::unwrap_class_object_silently(const Type &t) {
  if (t.is(TypeKind::ClassDef)) {
    Class cls(t.shared_record<TypeKind::ClassDef>());
    Arc<TParams> ps = fake_own_tparams(cls);
    std::vector<Type> args;
    // Each parameter stands as its own argument, so a class `C` with parameter `T` unwraps to
    // `C[T]`, and the list is returned beside it for the caller to substitute.
    for (const Quantified &q : *ps) args.push_back(q.to_type());
    Type instance = ps->empty() ? ClassType(cls, TArgs()).to_type()
                                : ClassType(cls, TArgs::make(ps, std::move(args))).to_type();
    if (is_typed_dict_class(cls)) {
      instance = Type::make<TypeKind::TypedDict>(TypedDict(cls, TArgs()));
    }
    return UnwrappedClassObject{ps, std::move(instance)};
  }
  if (t.is(TypeKind::Type)) {
    const Type &x = t.wrapped();
    if (x.is(TypeKind::ClassType) || x.is_any() || x.is(TypeKind::TypedDict)) {
      return UnwrappedClassObject{TParams::empty_list(), x};
    }
  }
  if (t.is_none()) return UnwrappedClassObject{TParams::empty_list(), Type::none()};
  return std::nullopt;
}

std::optional<Type> FakeNarrowContext::guard_call_return(const Type &callee, const py::Arguments &,
                                                         TextRange) {
  // The first entry whose callee type equals this one wins; the arguments play no part, so
  // overloads are not resolved.
  for (const auto &[c, ret] : guard_returns_) {
    if (c == callee) return ret;
  }
  return std::nullopt;
}

std::optional<std::string> FakeNarrowContext::suggest_enum_member_for_value(const Type &got,
                                                                            const Type &want) {
  if (!got.is(TypeKind::Literal) || !want.is(TypeKind::Literal)) return std::nullopt;
  const Lit &w = want.get<TypeKind::Literal>().value;
  // The literal is compared with the value stored in the member: for a wanted `Color.RED` whose
  // value is 1, a literal 1 suggests `Color.RED` and a literal 2 suggests nothing.
  if (!w.is_enum() || !single_value(got, w.as_enum().ty)) return std::nullopt;
  return fmt::format("{}.{}", w.as_enum().cls.cls().name().view(), w.as_enum().member.view());
}

bool FakeNarrowContext::polars_series_constructor(const py::Expr &) { return false; }

std::string FakeNarrowContext::name_text(binding::NameId name) {
  // Ids count from 1 and 0 names nothing: id 1 reads the first entry, and with two names id 3
  // gives an empty string.
  if (name.value == 0 || name.value > names_.size()) return std::string();
  return names_[name.value - 1];
}

// Reads the same table as expression types, by identifier, so one entry for `x` serves both the
// expression and its use as a subscript.
Type FakeNarrowContext::infer_name(const UnresolvedFacetKind::NameExpr &name,
                                   error::ErrorCollector &) {
  auto it = types_.find(name.id.str());
  return it == types_.end() ? Type::any_implicit() : it->second;
}

Type FakeNarrowContext::type_of_attr_get(const Type &base, const Name &attr, TextRange,
                                         error::ErrorCollector &) {
  if (base.is(TypeKind::ClassType)) {
    if (auto t = answers_.get_instance_attribute(base.get<TypeKind::ClassType>(), attr)) return *t;
  }
  // A missing attribute gives the error form of `Any`, unlike the implicit `Any` of the other
  // lookups. A union also ends here, so narrowable_for_attr splits unions first.
  return Type::any_error();
}

TypeInfo FakeNarrowContext::attr_infer(const TypeInfo &base, const Name &attr, TextRange range,
                                       error::ErrorCollector &errors) {
  return base.at_facet(FacetKind::attribute(attr),
                       [&] { return narrowable_for_attr(base.ty, attr, range, errors); });
}

TypeInfo FakeNarrowContext::subscript_infer(const TypeInfo &base, const FacetKind &facet,
                                            TextRange range, error::ErrorCollector &errors) {
  return base.at_facet(facet, [&]() -> Type {
    if (facet.kind() == FacetKind::Kind::Index) {
      return subscript_infer_for_type_with_key_present(base.ty, facet.index_value(), range, errors);
    }
    if (base.ty.is(TypeKind::ClassType)) {
      const ClassType &c = base.ty.get<TypeKind::ClassType>();
      // Two type arguments are read as key and value, so any key into `dict[str, int]` gives `int`
      // without being looked at.
      if (c.targs().size() == 2) return c.targs().args()[1];
    }
    return Type::any_implicit();
  });
}

Type FakeNarrowContext::subscript_infer_for_type_with_key_present(const Type &base, int64_t index,
                                                                  TextRange,
                                                                  error::ErrorCollector &) {
  if (base.is(TypeKind::Tuple) && base.get<TypeKind::Tuple>().is_concrete()) {
    auto elts = base.get<TypeKind::Tuple>().elements();
    // Negative indexes are not counted from the end: for a tuple of `int` and `str`, 1 gives
    // `str`, while -1 and 2 fall through to the unknown type.
    if (index >= 0 && static_cast<size_t>(index) < elts.size()) return elts[index];
  }
  return Type::any_implicit();
}

Type FakeNarrowContext::narrowable_for_attr(const Type &base, const Name &attr, TextRange range,
                                            error::ErrorCollector &errors) {
  if (base.is_union()) {
    std::vector<Type> members;
    for (const Type &m : base.get<TypeKind::Union>().members) {
      // A member without the attribute adds an error `Any` to the union instead of being dropped.
      members.push_back(narrowable_for_attr(m, attr, range, errors));
    }
    return solver_.unions(std::move(members), &answers_);
  }
  return type_of_attr_get(base, attr, range, errors);
}

std::optional<Type> FakeNarrowContext::hasattr_narrow_type(const Type &, const Name &, TextRange) {
  return world.object();
}

// Class types are matched exactly, so a subclass of `dict` is not dict-like here.
bool FakeNarrowContext::is_dict_like(const Type &t) {
  if (t.is(TypeKind::TypedDict)) return true;
  if (!t.is(TypeKind::ClassType)) return false;
  const Class &c = t.get<TypeKind::ClassType>().cls();
  const Stdlib &s = world.stdlib();
  return c == s.generic_class(Stdlib::Row::dict) || c == s.generic_class(Stdlib::Row::mapping);
}

} // namespace torvane::narrow::testing
