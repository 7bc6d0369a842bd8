// The narrowing library's questions answered by the module's solving context.

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/narrow/narrow_recursion.h"

#include "lib/solver/subset.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// The class of a value for the equality groups: the class of a literal's value (`str` for a
// `LiteralString`), `NoneType` for `None`, the class of
// an instance; none for anything else.
std::optional<ClassType> class_of_value(const Type &t, const Stdlib &stdlib) {
  if (t.is(TypeKind::ClassType)) return t.get<TypeKind::ClassType>();
  if (t.is_none()) return stdlib.none_type();
  if (t.is(TypeKind::LiteralString)) return stdlib.str();
  // A tuple of any shape is an instance of `tuple`, whose equality is the built-in one.
  if (t.is(TypeKind::Tuple)) return stdlib.tuple(Type::any_implicit());
  if (!t.is(TypeKind::Literal)) return std::nullopt;
  return t.get<TypeKind::Literal>().value.general_class(stdlib);
}

} // namespace

error::ErrorCollector SolvingContextQueries::discard() const {
  return error::ErrorCollector(s_->module(), error::ErrorStyle::Never);
}

// --- Per-class answers ---------------------------------------------------------------------------

std::optional<Class> SolvingContextQueries::get_disjoint_base(const Class &cls) {
  return class_disjoint_base(*s_, cls);
}

std::shared_ptr<const narrow::EnumFacts> SolvingContextQueries::get_enum_facts(const Class &cls) {
  return class_enum_facts(*s_, cls);
}

Type SolvingContextQueries::force_key(Idx<binding::Key> key) { return s_->get_idx(key)->ty; }

// --- Expression inference ------------------------------------------------------------------------

Type SolvingContextQueries::infer_operand(const py::Expr &e, error::ErrorCollector &errors) {
  return alt::expr_infer(*s_, e, errors);
}

Type SolvingContextQueries::force_for_narrowing(const Type &t, TextRange, error::ErrorCollector &) {
  if (t.is(TypeKind::Var)) return s_->solver().force_var(t.var_value());
  return t;
}

// Text is never a sequence to a pattern, a literal `str` or `bytes` included.
bool SolvingContextQueries::is_sequence_for_pattern(const Type &t) {
  if (t.is(TypeKind::LiteralString)) return false;
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) {
    const Class &c = ct->cls();
    if (c.has_known_class(KnownClass::Builtins_str) ||
        c.has_known_class(KnownClass::Builtins_bytes) ||
        c.has_known_class(KnownClass::Builtins_bytearray)) {
      return false;
    }
  }
  if (const Literal *lit = t.get_if<TypeKind::Literal>()) {
    if (lit->value.is_str() || lit->value.is_bytes()) return false;
  }
  if (t.is(TypeKind::Tuple)) return true;
  return is_subset_eq(t, s_->stdlib().sequence(Type::any_implicit()).to_type());
}

bool SolvingContextQueries::equality_can_match_disjoint(const Type &a, const Type &b) {
  const Stdlib &stdlib = s_->stdlib();
  std::optional<ClassType> ca = class_of_value(a, stdlib);
  std::optional<ClassType> cb = class_of_value(b, stdlib);
  if (!ca || !cb) return true;
  if (eq_counts(ca->cls()) || eq_counts(cb->cls())) return true;
  if (ca->cls() == cb->cls()) return false;
  // A subclass of a built-in class compares with the value equality it inherits (a `str`
  // subclass equals a string).
  auto inherits_value_eq = [&](const Class &sub, const Class &base) {
    if (!s_->queries().has_superclass(sub, base)) return false;
    std::optional<WithDefiningClass> m = get_class_member(*s_, base, Name("__eq__"));
    return m && !m->defining_class.cls().has_known_class(KnownClass::Builtins_object);
  };
  if (inherits_value_eq(ca->cls(), cb->cls()) || inherits_value_eq(cb->cls(), ca->cls())) {
    return true;
  }
  // Built-in classes whose values compare equal across the classes.
  auto in_group = [&](const ClassType &c, std::initializer_list<const ClassType *> group) {
    for (const ClassType *n : group) {
      if (c.cls() == n->cls() || s_->queries().has_superclass(c.cls(), n->cls())) return true;
    }
    return false;
  };
  const std::initializer_list<const ClassType *> numeric{&stdlib.bool_(), &stdlib.int_(),
                                                         &stdlib.float_(), &stdlib.complex()};
  const std::initializer_list<const ClassType *> bytes_like{&stdlib.bytes(), &stdlib.bytearray()};
  return (in_group(*ca, numeric) && in_group(*cb, numeric)) ||
         (in_group(*ca, bytes_like) && in_group(*cb, bytes_like));
}

bool SolvingContextQueries::eq_counts(const Class &cls) {
  // The value equality that the built-in classes define (`str.__eq__`, `int.__eq__`, ...) holds
  // only between values of the class or of its equality group, so it does not make values of
  // unrelated types comparable; an `__eq__` written anywhere else may.
  std::optional<WithDefiningClass> m = get_class_member(*s_, cls, Name("__eq__"));
  if (!m) return true;
  return m->defining_class.cls().module_name().as_str() != "builtins";
}

std::optional<Type> SolvingContextQueries::unwrap_iterable(const Type &t) {
  const Stdlib &stdlib = s_->stdlib();
  if (t.is(TypeKind::Tuple)) {
    const Tuple &tuple = t.get<TypeKind::Tuple>();
    if (tuple.is_concrete()) {
      std::vector<Type> elts(tuple.elements().begin(), tuple.elements().end());
      return s_->solver().unions(std::move(elts), &s_->queries());
    }
    if (tuple.is_unbounded()) return tuple.element();
  }
  if (!t.is(TypeKind::ClassType)) return std::nullopt;
  std::optional<ClassType> it = s_->queries().as_superclass(
      t.get<TypeKind::ClassType>(), stdlib.generic_class(Stdlib::Row::iterable));
  if (!it || it->targs().size() != 1) return std::nullopt;
  return it->targs().args()[0];
}

std::optional<Type> SolvingContextQueries::unwrap_mapping_key(const Type &t) {
  const Stdlib &stdlib = s_->stdlib();
  if (t.is(TypeKind::TypedDict)) return stdlib.plain_type(Stdlib::Row::str);
  if (!t.is(TypeKind::ClassType)) return std::nullopt;
  std::optional<ClassType> m = s_->queries().as_superclass(
      t.get<TypeKind::ClassType>(), stdlib.generic_class(Stdlib::Row::mapping));
  if (!m || m->targs().size() != 2) return std::nullopt;
  return m->targs().args()[0];
}

std::optional<Type> SolvingContextQueries::untype_opt(const Type &t, TextRange range,
                                                      error::ErrorCollector &errors) {
  if (t.is(TypeKind::Type)) return t.wrapped();
  if (t.is_union()) {
    std::vector<Type> members;
    for (const Type &m : t.get<TypeKind::Union>().members) {
      std::optional<Type> x = untype_opt(m, range, errors);
      if (!x) return std::nullopt;
      members.push_back(std::move(*x));
    }
    return s_->solver().unions(std::move(members), &s_->queries());
  }
  if (t.is(TypeKind::ClassDef))
    return s_->queries().promote_silently(Class(t.shared_record<TypeKind::ClassDef>()));
  if (t.is_none() || t.is_any()) return t;
  return std::nullopt;
}

std::optional<bool> SolvingContextQueries::as_bool(const Type &t, TextRange range,
                                                   error::ErrorCollector &errors) {
  if (std::optional<bool> b = class_decided_truthiness(*s_, t)) return b;
  if (std::optional<bool> b = ::torvane::as_bool(t)) return b;
  // Otherwise the truth value `__bool__` declares, when its return type is a literal.
  static const Name kBool("__bool__");
  std::optional<Type> dunder = type_of_magic_dunder_attr(
      *s_, t, kBool, range, errors, nullptr, "Narrow::as_bool", /*allow_getattr=*/false);
  if (!dunder) return std::nullopt;
  std::optional<Type> ret = callable_return_type(*dunder, s_->solver().heap());
  if (!ret) return std::nullopt;
  return ::torvane::as_bool(*ret);
}

// --- Call resolution and class fields ------------------------------------------------------------

std::vector<Type> SolvingContextQueries::as_class_info(const Type &t) {
  std::vector<Type> out;
  const Stdlib &stdlib = s_->stdlib();
  auto go = [&](auto &self, const Type &x) -> void {
    if (x.is_union()) {
      for (const Type &m : x.get<TypeKind::Union>().members) self(self, m);
      return;
    }
    if (x.is(TypeKind::Var)) {
      Type expanded = x;
      s_->solver().expand_mut(expanded);
      if (!expanded.is(TypeKind::Var))
        self(self, expanded);
      else
        out.push_back(x);
      return;
    }
    if (x.is(TypeKind::TypeAlias)) {
      // An alias named as a value is what it stands for at run time.
      if (std::optional<TypeAlias> alias =
              s_->queries().get_type_alias(x.get<TypeKind::TypeAlias>())) {
        self(self, type_alias_value(*s_, *alias));
        return;
      }
    }
    if (x.is(TypeKind::Type) && x.wrapped().is_union()) {
      for (const Type &m : x.wrapped().get<TypeKind::Union>().members) self(self, type_of(m));
      return;
    }
    if (x.is(TypeKind::Tuple)) {
      const Tuple &tuple = x.get<TypeKind::Tuple>();
      if (tuple.is_concrete()) {
        for (const Type &m : tuple.elements()) self(self, m);
      } else if (tuple.is_unbounded()) {
        self(self, tuple.element());
      } else {
        for (const Type &m : tuple.prefix()) self(self, m);
        self(self, tuple.middle());
        for (const Type &m : tuple.suffix()) self(self, m);
      }
      return;
    }
    if (x.is(TypeKind::ClassType)) {
      const ClassType &c = x.get<TypeKind::ClassType>();
      if (c.cls() == stdlib.generic_class(Stdlib::Row::tuple) && c.targs().size() == 1) {
        self(self, c.targs().args()[0]);
        return;
      }
    }
    out.push_back(x);
  };
  go(go, t);
  return out;
}

std::optional<narrow::UnwrappedClassObject>
SolvingContextQueries::unwrap_class_object_silently(const Type &t) {
  return class_object_view(*s_, t);
}

void SolvingContextQueries::check_type_is_class_object(const Type &subject, const Type &class_type,
                                                       bool is_subscript, TextRange range,
                                                       error::ErrorCollector &errors) {
  // A class pattern tests its class as `isinstance` would, with the pattern's own error kind.
  alt::check_type_is_class_object(*s_, subject, class_type, is_subscript, range, "isinstance",
                                  errors, ErrorKind::InvalidPattern, {});
}

std::optional<Type> SolvingContextQueries::guard_call_return(const Type &callee,
                                                             const py::Arguments &arguments,
                                                             TextRange range) {
  if (callee.is(TypeKind::Function) || callee.is(TypeKind::Callable) ||
      callee.is(TypeKind::BoundMethod)) {
    std::optional<Type> ret = callable_return_type(callee, s_->solver().heap());
    // A generic guard's result depends on the arguments: it is called below.
    if (!callee.is(TypeKind::BoundMethod) ||
        callee.get<TypeKind::BoundMethod>().func.kind() != BoundMethodType::Kind::Forall)
      return ret;
  } else if (!callee.is(TypeKind::Forall) && !callee.is(TypeKind::Overload)) {
    return std::nullopt;
  }
  // A generic or overloaded guard is called to learn which result applies; the call is only
  // asked for its type, so what it reports is dropped.
  std::vector<CallArg> args;
  std::vector<CallKeyword> keywords;
  for (const py::Expr &a : arguments.args) args.push_back(CallArg::from_expr(a));
  for (const py::Keyword &k : arguments.keywords) keywords.push_back(CallKeyword::from_keyword(k));
  error::ErrorCollector errors = discard();
  Type ret = call_with_arguments(callee, args, keywords, range, range, errors);
  if (!ret.is_any() || !callee.is(TypeKind::Overload)) return ret;
  // Arguments of unknown type can match several overloads, and the call is then of unknown
  // type; yet when every overload they match is a guard of one kind, the value passes one of
  // those guards where the call returns true: it is narrowed to the union of their types.
  std::optional<TypeKind> guard_kind;
  std::vector<Type> guards;
  for (const OverloadType &sig : callee.get<TypeKind::Overload>().signatures) {
    error::ErrorCollector sig_errors =
        error::ErrorCollector::local(s_->module(), error::ErrorStyle::Delayed);
    Type r = call_with_arguments(sig.as_type(), args, keywords, range, range, sig_errors);
    if (sig_errors.has_hard()) continue;
    if (!r.is(TypeKind::TypeIs) && !r.is(TypeKind::TypeGuard)) return ret;
    if (guard_kind && *guard_kind != r.kind()) return ret;
    guard_kind = r.kind();
    guards.push_back(r.wrapped());
  }
  if (guards.empty()) return ret;
  Type guard = s_->solver().unions(std::move(guards), &s_->queries());
  return *guard_kind == TypeKind::TypeIs ? s_->solver().heap().mk_type_is(std::move(guard))
                                         : s_->solver().heap().mk_type_guard(std::move(guard));
}

// --- Attributes and subscripts, for facets -------------------------------------------------------

Type SolvingContextQueries::infer_name(const UnresolvedFacetKind::NameExpr &name,
                                       error::ErrorCollector &) {
  std::optional<Idx<binding::Key>> idx = s_->bindings().name_read_key(name.node_index, name.range);
  // The binder gives every name it reads a key of its use, subscripts included.
  TORVANE_CHECK(idx.has_value(), "a name used as a subscript at {}..{} has no binding of its use",
                name.range.start, name.range.end);
  return s_->get_idx(*idx)->ty;
}

Type SolvingContextQueries::type_of_attr_get(const Type &base, const Name &attr, TextRange range,
                                             error::ErrorCollector &errors) {
  return alt::type_of_attr_get(*s_, base, attr, range, errors);
}

TypeInfo SolvingContextQueries::attr_infer(const TypeInfo &base, const Name &attr, TextRange range,
                                           error::ErrorCollector &errors) {
  return base.at_facet(FacetKind::attribute(attr),
                       [&] { return alt::type_of_attr_get(*s_, base.ty, attr, range, errors); });
}

TypeInfo SolvingContextQueries::subscript_infer(const TypeInfo &base, const FacetKind &facet,
                                                TextRange range, error::ErrorCollector &errors) {
  return base.at_facet(facet, [&]() -> Type {
    if (facet.kind() == FacetKind::Kind::Index)
      return subscript_infer_for_type_with_key_present(base.ty, facet.index_value(), range, errors);
    return subscript_by_literal(base.ty, facet, range, errors);
  });
}

Type SolvingContextQueries::subscript_by_literal(const Type &base, const FacetKind &facet,
                                                 TextRange range, error::ErrorCollector &errors) {
  if (facet.kind() == FacetKind::Kind::Attribute)
    return alt::type_of_attr_get(*s_, base, facet.attribute_name(), range, errors);
  // A TypedDict key reads its field; anything else reads `__getitem__` with the literal.
  if (facet.kind() == FacetKind::Kind::Key && base.is(TypeKind::TypedDict))
    if (std::optional<TypedDictField> f = s_->queries().instantiate_typed_dict_field(
            base.get<TypeKind::TypedDict>(), Name(facet.key_text())))
      return f->ty;
  Type index = facet.kind() == FacetKind::Kind::Index
                   ? Lit::int_(facet.index_value()).to_implicit_type()
                   : Lit::str(facet.key_text()).to_implicit_type();
  const Type args[] = {index};
  static const Name kGetItem("__getitem__");
  std::optional<Type> got = call_magic_dunder_method(*s_, base, kGetItem, range, args, errors);
  return got ? std::move(*got) : Type::any_implicit();
}

Type SolvingContextQueries::subscript_infer_for_type_with_key_present(
    const Type &base, int64_t index, TextRange range, error::ErrorCollector &errors) {
  // A named tuple, or another subclass of a tuple type that keeps `tuple`'s `__getitem__`,
  // is indexed by element as the tuple it is.
  std::optional<Tuple> view;
  const Tuple *tuple = base.get_if<TypeKind::Tuple>();
  if (const ClassType *ct = base.get_if<TypeKind::ClassType>()) {
    view = s_->queries().as_tuple(*ct);
    if (view && !class_overrides_tuple_getitem(ct->cls(), *this)) tuple = &*view;
  }
  if (tuple != nullptr && tuple->is_concrete()) {
    std::span<const Type> elts = tuple->elements();
    const auto n = static_cast<int64_t>(elts.size());
    const int64_t i = index < 0 ? index + n : index;
    if (i >= 0 && i < n) return elts[static_cast<size_t>(i)];
  }
  return subscript_by_literal(base, FacetKind::index(index), range, errors);
}

Type SolvingContextQueries::narrowable_for_attr(const Type &base, const Name &attr, TextRange,
                                                error::ErrorCollector &errors) {
  return alt::narrowable_for_attr(*s_, base, attr, errors);
}

std::optional<Type> SolvingContextQueries::hasattr_narrow_type(const Type &base, const Name &attr,
                                                               TextRange range) {
  error::ErrorCollector errors = discard();
  return alt::hasattr_narrow_type(*s_, base, attr, range, errors);
}

bool SolvingContextQueries::is_dict_like(const Type &t) {
  if (t.is(TypeKind::TypedDict) || t.is(TypeKind::PartialTypedDict)) return true;
  const Stdlib &stdlib = s_->stdlib();
  return is_subset_eq(t, stdlib.dict(Type::any_implicit(), Type::any_implicit()).to_type());
}

// --- Type checks ---------------------------------------------------------------------------------

void SolvingContextQueries::record_expected_type(TextRange range, const Type &want) {
  ThreadState &ts = s_->thread_state();
  if (ts.has_full_trace_sink()) ts.record_expected_type(range, want);
}

std::optional<std::string> SolvingContextQueries::suggest_enum_member_for_value(const Type &got,
                                                                                const Type &want) {
  return suggest_enum_member(*s_, got, want);
}

// --- Library special cases -----------------------------------------------------------------------

bool SolvingContextQueries::polars_series_constructor(const py::Expr &e) {
  return alt::polars_series_constructor(*s_, e);
}

std::string SolvingContextQueries::name_text(binding::NameId name) {
  return std::string(s_->bindings().names().text(name));
}

} // namespace torvane::alt
