// Subscripts in value position: narrowed facets of the base first (an earlier `t[0] = ...` or
// key test), then a rule per member of the base type: exact indexing and slicing of tuples and
// of string and bytes literals, TypedDict keys, and `__getitem__` on instances.

#include "lib/alt/expr/subscript.h"
#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/argument_cache.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/call/overloads.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/enums.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/class/typed_dict.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/expr_operator_calls.h"
#include "lib/alt/expr/expr_recursion.h"
#include "lib/alt/expr/unwrap.h"
#include "lib/alt/library/library_hooks.h"
#include "lib/alt/narrow/narrowing.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/types/infer_request.h"
#include "python_parser/ast_ops.h"
#include "types/known_class.h"
#include "types/library/data_frame.h"
#include "types/literal.h"
#include "types/shapes/shape_dsl.h"
#include "types/special_form.h"
#include "types/type_ops.h"
#include "types/typed_dict.h"
#include "util/suggest.h"

#include <fmt/format.h>

#include <utility>

namespace torvane::alt {

namespace {

// A small integer literal (a literal bool counts as 0 or 1).
std::optional<int64_t> small_int(const Type &t) {
  // Returning nullopt means "no known position", which callers answer by a less exact rule, mostly
  // a `__getitem__` call. The bool test maps `True` to 1, so `t[True]` reads the same element as
  // `t[1]`.
  const Literal *lit = t.get_if<TypeKind::Literal>();
  if (!lit) return std::nullopt;
  if (lit->value.is_bool()) return lit->value.as_bool() ? 1 : 0;
  if (lit->value.is_int()) return lit->value.as_int().as_i64();
  return std::nullopt;
}

// The code points of a UTF-8 string, each as its encoded bytes.
std::vector<std::string_view> split_chars(std::string_view s) {
  // The views point into `s`, so the text must outlive the result.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx
    // three, 11110xxx four. For example 0xC3 >> 5 is 0x6, so that character takes two bytes. Any
    // other byte counts as one, which keeps the loop advancing on malformed text.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut short by the end of the string takes the bytes that are left, so `i` stops
    // exactly at `s.size()`.
    n = std::min(n, s.size() - i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// The facet a subscript index names when it is a plain literal.
std::optional<FacetKind> literal_facet(const py::Expr &index) {
  // This looks at syntax alone and infers nothing. A number that does not fit `int64_t` names no
  // facet.
  if (const auto *n = index.dyn<py::ExprNumberLiteral>()) {
    if (std::optional<int64_t> v = n->value.as_int64()) return FacetKind::index(*v);
    return std::nullopt;
  }
  // Python has no negative number literals: `-1` is a unary minus applied to `1`. The operand is
  // never negative, so negating it cannot overflow.
  if (const auto *u = index.dyn<py::ExprUnaryOp>(); u && u->op == py::UnaryOp::USub) {
    if (const auto *n = u->operand.dyn<py::ExprNumberLiteral>()) {
      if (std::optional<int64_t> v = n->value.as_int64()) return FacetKind::index(-*v);
    }
    return std::nullopt;
  }
  if (const auto *s = index.dyn<py::ExprStringLiteral>()) {
    return FacetKind::key(std::string(s->to_str()));
  }
  // Names, calls and other expressions give no facet here; `subscript_infer` then tries the
  // inferred type of the index.
  return std::nullopt;
}

// What one subscript shares across the members of its base (and the bases derived from them):
// the index, the lazily inferred index type and slice check, the aliases being expanded.
struct SubscriptCall {
  // The references are borrowed from the caller, so a SubscriptCall must not outlive the subscript
  // it describes.
  const py::Expr &index;
  py::TextRange range;
  error::ErrorCollector &errors;
  // Set when an earlier key test proved the key present; a TypedDict read then does not report a
  // key that is not required.
  bool key_present;
  const TypeFormContext &ctx;
  // The untyped aliases being expanded (an alias that subscripts itself stops there).
  std::vector<Type> seen_aliases;
  // Computed at most once, when a member needs it.
  std::optional<Type> index_ty;
  // Two levels of optional keep three states apart: outer empty means not checked yet, inner empty
  // means checked and well formed, and an inner type is the error type already reported.
  std::optional<std::optional<Type>> slice_check;

  // `x[a, b]` yields the two elements, and any other index yields itself as a single element.
  // Rules that count type arguments or limit the number of indices go through this.
  std::span<const py::Expr> index_exprs() const { return py::tuple_elements_or_self(index); }
};

} // namespace

// The index of the subscript being inferred, which every step of the subscript infers through
// one cache: a step that reads it again (for a facet, for each member of the base) replays the
// first inference, so that nested subscripts cost one inference per level.
static Type infer_subscript_index(AnswersSolver &s, const py::Expr &index,
                                  error::ErrorCollector &errors);
// The subscript applied to every member of `base`, joined; `receiver` (may be null) takes
// `__getitem__` in place of the member, `known_index` (may be null) is the index's type.
static Type subscript_members_infer(AnswersSolver &s, SubscriptCall &call, const Type &base,
                                    const Type *receiver, const Type *known_index);
static Type subscript_member_infer(AnswersSolver &s, SubscriptCall &call, Type member,
                                   const Type *receiver, const Type *known_index);
static Type intersect_subscript_infer(AnswersSolver &s, SubscriptCall &call, const Type &member,
                                      const Type *receiver, const Type *known_index);
static bool valid_slice_index_type(AnswersSolver &s, const Type &ty);
// Exact indexing and slicing of tuples; `receiver` takes `__getitem__` when it is not exact.
static Type infer_tuple_subscript(AnswersSolver &s, const Tuple &tuple, const Type &receiver,
                                  const py::Expr &index, py::TextRange range,
                                  error::ErrorCollector &errors);
static std::optional<Type> infer_tuple_index(AnswersSolver &s, const Tuple &tuple,
                                             const py::Expr &index, error::ErrorCollector &errors);
static Type subscript_str_literal(AnswersSolver &s, std::string_view text, const Type &receiver,
                                  const py::Expr &index, py::TextRange range,
                                  error::ErrorCollector &errors);
static Type subscript_bytes_literal(AnswersSolver &s, std::string_view bytes, const py::Expr &index,
                                    py::TextRange range, error::ErrorCollector &errors);
// One key of a TypedDict read.
static Type typed_dict_key_infer(AnswersSolver &s, const TypedDict &td, const Type &key,
                                 const py::Expr &index, bool key_present,
                                 error::ErrorCollector &errors);

TypeInfo subscript_infer(AnswersSolver &s, const TypeInfo &base, const py::ExprSubscript &sub,
                         error::ErrorCollector &errors) {
  // Without a type form context the subscript is read as a plain value expression.
  return subscript_infer(s, base, sub, TypeFormContext::plain(), errors);
}

Type infer_subscript_index(AnswersSolver &s, const py::Expr &index, error::ErrorCollector &errors) {
  // The cache belongs to one index expression, recognised by its address. An index that is not the
  // one currently registered on the solver is inferred directly, because the cached results would
  // belong to another expression.
  if (&index != s.subscript_index().index || s.subscript_index().cache == nullptr) {
    return expr_infer(s, index, errors);
  }
  InferRequest request{false, &errors, std::nullopt, std::nullopt};
  return expr_with_argument_cache(s, index, request, s.subscript_index().cache).ty;
}

TypeInfo subscript_infer(AnswersSolver &s, const TypeInfo &base, const py::ExprSubscript &sub,
                         const TypeFormContext &ctx, error::ErrorCollector &errors) {
  const py::Expr &index = sub.slice;
  ArgumentCache index_cache;
  // The solver holds one current index and cache. Inferring this index may itself run into a
  // subscript, which registers its own pair, so the outer pair is kept here and put back on every
  // way out.
  const py::Expr *outer_index = std::exchange(s.subscript_index().index, &index);
  ArgumentCache *outer_cache = std::exchange(s.subscript_index().cache, &index_cache);
  struct Restore {
    AnswersSolver &s;
    const py::Expr *index;
    ArgumentCache *cache;
    ~Restore() {
      s.subscript_index().index = index;
      s.subscript_index().cache = cache;
    }
  } restore{s, outer_index, outer_cache};
  // `restore` is declared after `index_cache` and so is destroyed first: the solver stops pointing
  // at the cache before the cache goes away. Keep that order of declarations.
  std::optional<FacetKind> facet = literal_facet(index);
  if (!facet) {
    // The type is wanted here just to choose a facet, so errors go to a collector that reports
    // nothing.
    error::ErrorCollector quiet(s.module(), error::ErrorStyle::Never);
    Type index_ty = infer_subscript_index(s, index, quiet);
    // Only string values are picked up from the inferred type. A variable of type `Literal["a"]`
    // finds the same facet as the written key `"a"`, while a variable of type `Literal[0]` names
    // no facet; integer facets come from written literals.
    if (const Literal *lit = index_ty.get_if<TypeKind::Literal>()) {
      if (lit->value.is_str()) {
        facet = FacetKind::key(std::string(lit->value.as_str()));
      } else if (lit->value.is_enum()) {
        // An enum member whose value is a string literal names that key.
        if (const Literal *v = lit->value.as_enum().ty.get_if<TypeKind::Literal>();
            v && v->value.is_str()) {
          facet = FacetKind::key(std::string(v->value.as_str()));
        }
      }
    }
  }
  // This is the ordinary inference from the base type. It runs at most once per subscript, and not
  // at all when a narrowed type answers.
  auto inner = [&](bool key_present) {
    return subscript_infer_for_type_with_key_present(s, base.ty, index, sub.range, errors,
                                                     key_present, ctx);
  };
  if (!facet) return TypeInfo(inner(false));
  // `facets` may be null when nothing was narrowed on the base.
  const NarrowedFacet *node = base.facets ? base.facets->get(*facet) : nullptr;
  if (!node) return TypeInfo(inner(false));
  switch (node->kind()) {
  // The narrowed type replaces the inference from the declared base, so no error of that inference
  // is reported. After `t[0] = 1`, a read of `t[0]` takes the type recorded by the assignment.
  case NarrowedFacet::Kind::Leaf:
    return TypeInfo(node->ty());
  // The facets below this step travel with the type, so that a following subscript or attribute
  // can look up its own narrowing in them.
  case NarrowedFacet::Kind::WithRoot:
    return TypeInfo(node->ty(), node->facets());
  case NarrowedFacet::Kind::WithoutRoot:
    // The node has no narrowed type of its own, so the type is still inferred from the base. A key
    // known to be present is passed on so that reading a key that is not required goes unreported.
    if (facet->kind() == FacetKind::Kind::Key && node->present()) return TypeInfo(inner(true));
    return TypeInfo(inner(false), node->facets());
  }
  return TypeInfo(inner(false));
}

Type subscript_infer_for_type(AnswersSolver &s, const Type &base, const py::Expr &index,
                              py::TextRange range, error::ErrorCollector &errors) {
  // Callers that hold just a type have no facets, so no key is known to be present.
  return subscript_infer_for_type_with_key_present(s, base, index, range, errors, false,
                                                   TypeFormContext::plain());
}

Type subscript_infer_for_type_with_key_present(AnswersSolver &s, const Type &base,
                                               const py::Expr &index, py::TextRange range,
                                               error::ErrorCollector &errors, bool key_present,
                                               const TypeFormContext &ctx) {
  // The index type and slice check start out empty and are filled by the first member that needs
  // them; the members after it, and the bases derived from them, reuse the results.
  SubscriptCall call{index, range, errors, key_present, ctx, {}, std::nullopt, std::nullopt};
  return subscript_members_infer(s, call, base, nullptr, nullptr);
}

Type subscript_members_infer(AnswersSolver &s, SubscriptCall &call, const Type &base,
                             const Type *receiver, const Type *known_index) {
  std::vector<Type> results;
  for (Type member : into_unions(base)) {
    // A solver variable is resolved first, since the rules are chosen by the kind of the member
    // and a variable has no rule of its own.
    if (member.is(TypeKind::Var)) member = s.solver().force_var(member.var_value());
    // `Never` has no values to subscript, so it adds neither a type nor an error. A base made up
    // of nothing else gives `Never` below.
    if (member.is_never()) continue;
    results.push_back(subscript_member_infer(s, call, std::move(member), receiver, known_index));
  }
  if (results.empty()) return Type::never();
  return s.solver().unions(std::move(results), &s.queries());
}

Type unpacked_shape_element_type(AnswersSolver &s, std::span<const Type> prefix, const Type &middle,
                                 std::span<const Type> suffix) {
  // The middle is reduced to one type for "some element of it": the element of an unbounded tuple,
  // the union of a concrete one, or this same function applied to a nested unpacked tuple.
  Type m;
  if (const Tuple *t = middle.get_if<TypeKind::Tuple>()) {
    switch (t->kind()) {
    case Tuple::Kind::Unbounded:
      m = t->element();
      break;
    case Tuple::Kind::Unpacked:
      m = unpacked_shape_element_type(s, t->prefix(), t->middle(), t->suffix());
      break;
    case Tuple::Kind::Concrete:
      m = s.solver().unions(std::vector<Type>(t->elements().begin(), t->elements().end()),
                            &s.queries());
      break;
    }
  } else {
    // A middle that cannot be iterated says nothing about its dimensions, so it counts as the
    // gradual one.
    m = unwrap_iterable(s, middle).value_or(gradual_int_dimension_type());
  }
  // One gradual dimension makes the whole answer gradual instead of a union containing it. With
  // prefix 2, suffix 3 and an unbounded middle of M the result is the union of 2, M and 3, but it
  // is the gradual dimension alone when M is that.
  const Type gradual = gradual_int_dimension_type();
  std::vector<Type> all(prefix.begin(), prefix.end());
  all.push_back(std::move(m));
  all.insert(all.end(), suffix.begin(), suffix.end());
  for (const Type &t : all) {
    if (t == gradual) return gradual;
  }
  return s.solver().unions(std::move(all), &s.queries());
}

namespace {

// A tuple subclass that writes its own `__getitem__` is indexed through that method; the
// element-wise tuple rules hold only while `tuple`'s own `__getitem__` is the one called.
std::optional<Tuple> tuple_view_for_indexing(AnswersSolver &s, const ClassType &ct) {
  // Nullopt covers both a class that is no tuple and one with its own `__getitem__`; callers treat
  // the two alike and go on to their later rules.
  std::optional<Tuple> tuple = s.queries().as_tuple(ct);
  if (!tuple) return std::nullopt;
  SolvingContextQueries ctx(s);
  if (class_overrides_tuple_getitem(ct.cls(), ctx)) return std::nullopt;
  return tuple;
}

// One member of a subscript's base and what the rules for its kinds share: the index type and
// the slice check (computed once for the whole subscript), `__getitem__` on the receiver, and
// the subscript of a base derived from the member.
struct MemberSubscript {
  // This is a short-lived view for one member, built in `subscript_member_infer`. Results meant to
  // be shared between members are written to `call`, not kept here.
  AnswersSolver &s;
  SubscriptCall &call;
  const Type *receiver;
  const Type *known_index;

  const py::ExprSlice *slice() const { return call.index.dyn<py::ExprSlice>(); }

  // The reference points at the caller's known index or into `call.index_ty`, so it is valid only
  // while those stay in place. Errors of the index are dropped here; a rule that must report them
  // infers the index with `call.errors` instead.
  const Type &index_type() {
    if (known_index) return *known_index;
    if (!call.index_ty) {
      error::ErrorCollector quiet(s.module(), error::ErrorStyle::Never);
      call.index_ty = infer_subscript_index(s, call.index, quiet);
    }
    return *call.index_ty;
  }

  // The error type after a bad slice bound or step (reported once); none when the index is no
  // slice or the slice is well formed.
  std::optional<Type> check_slice() {
    const py::ExprSlice *sl = slice();
    if (!sl) return std::nullopt;
    // A base such as `list[int] | tuple[int, str]` comes here once per member; returning the
    // stored answer keeps a bad slice from being reported twice.
    if (call.slice_check) return *call.slice_check;
    // `emplace(std::nullopt)` fills the outer optional with an empty inner one, which records
    // "checked, nothing wrong". Assigning `std::nullopt` would clear the outer optional and lose
    // that the check has run.
    call.slice_check.emplace(std::nullopt);
    const py::Expr *parts[3] = {&sl->lower, &sl->upper, &sl->step};
    for (int i = 0; i < 3; ++i) {
      const py::Expr &p = *parts[i];
      // A part that is not written is a null expression and is always valid.
      if (!p) continue;
      error::ErrorCollector quiet(s.module(), error::ErrorStyle::Never);
      Type t = expr_infer(s, p, quiet);
      // The test applies to the step alone (index 2), since zero is a valid bound. `small_int`
      // reads a bool as a number, so `x[::False]` is caught as well.
      if (i == 2 && small_int(t) == std::optional<int64_t>(0)) {
        call.slice_check.emplace(
            error(s, call.errors, p.range(), ErrorKind::BadIndex, "Slice step cannot be zero"));
        // The first bad part ends the check, so a slice with several bad parts gives one error.
        break;
      }
      if (!valid_slice_index_type(s, t)) {
        call.slice_check.emplace(
            error(s, call.errors, p.range(), ErrorKind::BadIndex,
                  "Slice indices must be integers or have an `__index__` method"));
        break;
      }
    }
    return *call.slice_check;
  }

  Type not_subscriptable(const Type &m) {
    return error(
        s, call.errors, call.range, ErrorKind::UnsupportedOperation,
        fmt::format("`{}` is not subscriptable", display_string(s.solver().for_display(m))));
  }

  // `__getitem__` called with the index: as an expression, inferred against the parameter
  // like any argument (so that a display or a lambda takes its type from it), unless its type
  // is already known or `index_as_type` asks for its type alone.
  Type getitem(const Type &target, bool index_as_type = false) {
    // The context is a function, so the type is prepared for display only if the call asks for the
    // context.
    const ErrorContextFn context = [&] {
      return error::ErrorContext{error::ErrorContext::Index{s.solver().for_display(target)}};
    };
    // The method is looked up on the receiver, while the error context names `target`, the member
    // being subscripted. The two differ when, for instance, a type parameter is indexed through
    // its bound.
    const Type &on = receiver ? *receiver : target;
    static const Name kGetItem("__getitem__");
    // With a type in hand the index expression is not inferred again against the parameter. This
    // is the path of intersection trials, which fix the index type beforehand.
    if (known_index || index_as_type) {
      Type arg = known_index ? *known_index : index_type();
      return call_method_in_context(s, on, kGetItem, call.range, std::span<const Type>(&arg, 1),
                                    call.errors, context);
    }
    AnswersSolver::SubscriptIndex own = s.subscript_index();
    // The cache is used only if the solver's current index is this very expression. A subscript
    // started from a bare type may have no cache registered for its index, and then the expression
    // is passed as it is.
    const CallArg arg = CallArg::arg(own.index == &call.index && own.cache != nullptr
                                         ? CallValue::cached(call.index, *own.cache)
                                         : CallValue::of_expr(call.index));
    return call_method_with_args_in_context(
        s, on, kGetItem, call.range, std::span<const CallArg>(&arg, 1), call.errors, context);
  }

  Type tuple_subscript(const Tuple &tuple, const Type &self) {
    // A malformed slice ends here with its error type, before the tuple rules could pass the same
    // slice to `__getitem__` and report it a second time.
    if (std::optional<Type> bad = check_slice()) return *bad;
    return infer_tuple_subscript(s, tuple, receiver ? *receiver : self, call.index, call.range,
                                 call.errors);
  }

  // The index must be a string when an enum is indexed by member name.
  bool string_index() {
    // This infers into `call.errors`, so mistakes inside the index expression itself are reported
    // here.
    return is_subset_eq(s, infer_subscript_index(s, call.index, call.errors),
                        s.stdlib().plain_type(Stdlib::Row::str));
  }

  // `x` (an enum class or a type variable bounded by one) indexed by member name: the index
  // must be a string.
  Type enum_type_by_name(const Type &x, const Type &member) {
    // The result is `x` itself, not the enum's class type, so a type variable bounded by an enum
    // stays that variable in the result.
    if (string_index()) return x;
    return error(s, call.errors, call.index.range(), ErrorKind::BadIndex,
                 fmt::format("Enum type `{}` can only be indexed by strings",
                             display_string(s.solver().for_display(member))));
  }

  // An enum class's instances: every member of a union, any member of an intersection.
  bool is_enum_class_type(const Type &t) {
    const ClassType *ct = t.get_if<TypeKind::ClassType>();
    if (!ct) ct = t.get_if<TypeKind::SelfType>();
    if (ct) return class_metadata(s, ct->cls())->is_enum();
    if (const auto *u = t.get_if<TypeKind::Union>()) {
      // All members must qualify because the value may be any one of them, whereas a value of an
      // intersection belongs to all its members, so one enum among them is enough.
      for (const Type &m : u->members) {
        if (!is_enum_class_type(m)) return false;
      }
      return true;
    }
    if (const Intersect *in = t.get_if<TypeKind::Intersect>()) {
      for (const Type &m : in->members) {
        if (is_enum_class_type(m)) return true;
      }
    }
    return false;
  }

  // A type parameter whose every admissible type is an enum class's instance.
  bool is_restricted_to_enum_class(const Quantified &q) {
    switch (q.restriction.kind()) {
    case Restriction::Kind::Bound:
      return is_enum_class_type(q.restriction.bound_type());
    case Restriction::Kind::Constraints: {
      const auto &cs = q.restriction.constraint_list();
      // Without this test an empty constraint list would pass the loop below and count as
      // restricted to enums.
      if (cs.empty()) return false;
      for (const Type &c : cs) {
        if (!is_enum_class_type(c)) return false;
      }
      return true;
    }
    case Restriction::Kind::Dimkit:
      return is_enum_class_type(dimkit_restriction_upper_bound(s, q.restriction));
    case Restriction::Kind::Unrestricted:
      return false;
    }
    return false;
  }

  // The derived base is subscripted through the same `call`, so the index type, the slice check
  // and the aliases being expanded carry over. A non-null `new_receiver` keeps `__getitem__` bound
  // to the original value instead of the derived type.
  Type recurse(const Type &derived, const Type *new_receiver) {
    return subscript_members_infer(s, call, derived, new_receiver, known_index);
  }
};

Type subscript_literal(MemberSubscript &m, const Type &member) {
  SubscriptCall &call = m.call;
  const Lit &lit = member.get<TypeKind::Literal>().value;
  // Only bytes and strings can be subscripted; other literals, such as integers and bools, fall
  // through to the error at the end.
  if (lit.is_bytes()) {
    return subscript_bytes_literal(m.s, lit.as_bytes(), call.index, call.range, call.errors);
  }
  // An index tuple of more than three elements is rejected here. A shorter one goes on to
  // `subscript_str_literal`, which hands any tuple to `__getitem__`.
  if (lit.is_str() && call.index_exprs().size() <= 3) {
    Type self = Lit(lit).to_implicit_type();
    return subscript_str_literal(m.s, lit.as_str(), m.receiver ? *m.receiver : self, call.index,
                                 call.range, call.errors);
  }
  return m.not_subscriptable(member);
}

// An enum class indexed by member name.
Type subscript_enum_class(MemberSubscript &m, const Class &cls) {
  AnswersSolver &s = m.s;
  const py::Expr &index = m.call.index;
  SolvingContextQueries cx(s);
  // A written name can be checked against the members: `Color["RED"]` gives the literal member,
  // and an unknown name is an error. The type is precise only on this path.
  if (const auto *str_lit = index.dyn<py::ExprStringLiteral>()) {
    std::string_view text = str_lit->to_str();
    if (std::optional<LitEnum> e = get_enum_member(cls, Name(text), cx)) {
      return Lit::enum_(std::move(*e)).to_implicit_type();
    }
    return error(s, m.call.errors, index.range(), ErrorKind::BadIndex,
                 fmt::format("Enum `{}` does not have a member named `{}`", cls.name(), text));
  }
  // For a string not written as a literal the member is not looked up, so `Color[name]` has the
  // type of the enum's instances.
  if (m.string_index()) return as_class_type_unchecked(cls, cx).to_type();
  return error(s, m.call.errors, index.range(), ErrorKind::BadIndex,
               fmt::format("Enum `{}` can only be indexed by strings", cls.name()));
}

// A class object: special classes, shape classes, enums by member name, else the class's
// type arguments.
Type subscript_class_def(MemberSubscript &m, const Type &member) {
  AnswersSolver &s = m.s;
  SubscriptCall &call = m.call;
  error::ErrorCollector &errors = call.errors;
  // The special classes are tested before the general rules because those at the end would
  // otherwise take them for enums or for classes given type arguments.
  Class cls(member.shared_record<TypeKind::ClassDef>());
  if (cls.has_known_class(KnownClass::VaskExtensions_VaskReadOnly) ||
      cls.has_known_class(KnownClass::VaskExtensions_ReadOnly)) {
    // With a single argument the result is the type of that argument's expression, inferred as a
    // value. Any other number of arguments is an error.
    std::span<const py::Expr> args = call.index_exprs();
    if (args.size() == 1) return expr_infer(s, args[0], errors);
    return error(s, errors, call.range, ErrorKind::BadSpecialization,
                 fmt::format("Expected 1 type argument for `VaskReadOnly`, got {}", args.size()));
  }
  // `type[X]` is a special form although `type` is an ordinary class object, so it is applied as a
  // form, in a context that marks the argument as that of `type`.
  if (cls.has_known_class(KnownClass::Builtins_type)) {
    return apply_unary_special_form(
        s, "type", call.index_exprs(), call.range,
        TypeFormContext::nested(TypeFormContextKind::TypeOfArgument, call.ctx), errors);
  }
  if (cls.has_known_class(KnownClass::Dimkits_Int) ||
      cls.has_known_class(KnownClass::Dimkits_IntTuple) ||
      cls.has_known_class(KnownClass::Dimkits_MapIntTuples) || is_shaped_array_class(s, cls)) {
    return shape_class_subscript_infer(s, cls, call.index_exprs(), call.range, call.ctx, errors);
  }
  if (cls.has_known_class(KnownClass::Dimkits_ProxyMethod)) {
    return proxy_method_subscript_infer(s, cls, call.index_exprs(), call.range, errors);
  }
  // Enums must come before the last rule: in `Color["RED"]` the index is a member name and not a
  // type argument.
  if (class_metadata(s, cls)->is_enum()) return subscript_enum_class(m, cls);
  return class_subscript_infer(s, cls, call.index, call.range, call.ctx, errors);
}

// An instance: lists check their slice, tuples index exactly, shaped arrays by the shape
// rules, a library's classes by its rule, the rest through `__getitem__`.
Type subscript_class_type(MemberSubscript &m, const Type &member) {
  AnswersSolver &s = m.s;
  SubscriptCall &call = m.call;
  const ClassType &ct = member.get<TypeKind::ClassType>();
  // A list has no exact indexing, but its slice bounds are still checked here, so a zero step is
  // reported before `__getitem__` is called.
  if (ct.cls().has_known_class(KnownClass::Builtins_list)) {
    if (std::optional<Type> bad = m.check_slice()) return *bad;
  }
  // The first rule that applies wins, from exact to general: tuple positions, shape rules, library
  // rules and, last, the class's own `__getitem__`.
  if (std::optional<Tuple> tuple = tuple_view_for_indexing(s, ct))
    return m.tuple_subscript(*tuple, member);
  if (has_builtin_shape_indexing(s, ct)) {
    return infer_shaped_array_index(s, shaped_array_classtype_to_shaped_array_type(s, ct),
                                    call.index, call.range, call.errors);
  }
  if (std::optional<Type> t = library_subscript(s, ct, m.receiver ? *m.receiver : member,
                                                call.index, call.range, call.errors)) {
    return std::move(*t);
  }
  // A list's slice was checked above and is passed as its type.
  return m.getitem(member,
                   ct.cls().has_known_class(KnownClass::Builtins_list) && m.slice() != nullptr);
}

// One key read per member of the index type, joined.
Type subscript_typed_dict(MemberSubscript &m, const Type &member) {
  std::vector<Type> per_key;
  // An index of type `Literal["a", "b"]` is read as two keys, and the result is the union of both
  // field types. Each key is checked by itself, so two bad keys give two errors.
  for (const Type &k : into_unions(m.index_type())) {
    per_key.push_back(typed_dict_key_infer(m.s, member.get<TypeKind::TypedDict>(), k, m.call.index,
                                           m.call.key_present, m.call.errors));
  }
  return m.s.solver().unions(std::move(per_key), &m.s.queries());
}

// A generic type alias specialized by the index.
Type subscript_forall(MemberSubscript &m, const Type &member) {
  AnswersSolver &s = m.s;
  SubscriptCall &call = m.call;
  // This is a copy because it is moved into `specialize_forall` at the end; the type arguments are
  // parsed first, while its parameters can still be read.
  ForallType forall = member.get<TypeKind::Forall>();
  // A generic body that is not a type alias takes no type arguments through a subscript.
  if (forall.body.kind() != Forallable::Kind::TypeAlias) {
    return error(s, call.errors, call.range, ErrorKind::UnsupportedOperation,
                 fmt::format("`{}` is not subscriptable", forall.body.name()));
  }
  std::vector<Type> targs = parse_type_args_for_tparams_with_fallback(
      s, call.index_exprs(), *forall.tparams, TypeFormContext::type_argument(call.ctx),
      call.errors);
  return specialize_forall(s, std::move(forall), std::move(targs), call.range, call.errors);
}

// A type parameter indexes as its bound (with itself as the receiver), or as each of its
// constraints.
Type subscript_quantified(MemberSubscript &m, const Type &member) {
  const Quantified &q = member.get<TypeKind::Quantified>();
  // These two kinds of parameter stand for lists of types, not for a value with a `__getitem__`.
  if (q.kind == QuantifiedKind::ParamSpec || q.kind == QuantifiedKind::TypeVarTuple) {
    return m.not_subscriptable(member);
  }
  switch (q.restriction.kind()) {
  case Restriction::Kind::Bound:
    // Passing the parameter as the receiver ties the method's `self` to it, so a `__getitem__`
    // declared to return `Self` gives the parameter back and not merely its bound.
    return m.recurse(q.restriction.bound_type(), &member);
  case Restriction::Kind::Constraints: {
    std::vector<Type> per;
    // Each constraint receives the call itself: the parameter as receiver would have to
    // fit every constraint's `self` at once.
    for (const Type &c : q.restriction.constraint_list()) per.push_back(m.recurse(c, m.receiver));
    return m.s.solver().unions(std::move(per), &m.s.queries());
  }
  case Restriction::Kind::Unrestricted:
    // Without a bound nothing is known that could supply a `__getitem__`.
    return m.not_subscriptable(member);
  case Restriction::Kind::Dimkit:
    break;
  }
  // Only the Dimkit restriction gets this far. It is handled like a bound, using its upper bound.
  return m.recurse(dimkit_restriction_upper_bound(m.s, q.restriction), &member);
}

// A class object given as `type[X]`: enum classes by member name, special forms applied, an
// unknown class as unknown as `Any`.
Type subscript_type_of(MemberSubscript &m, const Type &member) {
  AnswersSolver &s = m.s;
  const Type &x = member.wrapped();
  // The enum test looks through the restriction: for `T` bounded by an enum, `type[T]` indexed by
  // a name gives `T`. For other type parameters the class object cannot be subscripted.
  if (const Quantified *q = x.get_if<TypeKind::Quantified>()) {
    if ((q->kind == QuantifiedKind::TypeVar || q->kind == QuantifiedKind::IntVar) &&
        m.is_restricted_to_enum_class(*q)) {
      return m.enum_type_by_name(x, member);
    }
    return m.not_subscriptable(member);
  }
  // `cls[name]` in an enum's own class method is a member of the class `cls` stands for.
  if (m.is_enum_class_type(x)) return m.enum_type_by_name(x, member);
  if (x.is(TypeKind::SpecialForm)) {
    return apply_special_form(s, x.special_form_value(), m.call.index, m.call.range, m.call.ctx,
                              m.call.errors);
  }
  // `LiteralString`, `Never` and `NoReturn` name their types directly, yet subscripting them is
  // still the misuse of a form, not of a class object.
  if (x.is(TypeKind::LiteralString) || x.is(TypeKind::Never)) {
    // The form is recovered from the type so that the error can name what was written; `Never` and
    // `NoReturn` are the same type and differ only in style.
    const SpecialForm form = x.is(TypeKind::LiteralString)          ? SpecialForm::LiteralString
                             : x.never_style() == NeverStyle::Never ? SpecialForm::Never
                                                                    : SpecialForm::NoReturn;
    return apply_special_form(s, form, m.call.index, m.call.range, m.call.ctx, m.call.errors);
  }
  // A class object of unknown class may define `__class_getitem__`: as unknown as `Any`.
  if (x.is_any()) return Type::any(x.any_style());
  return m.not_subscriptable(member);
}

// An untyped alias subscripts as its value; one that subscripts itself is unknown there.
Type subscript_untyped_alias(MemberSubscript &m, const Type &member) {
  SubscriptCall &call = m.call;
  // Meeting an alias that is already being expanded means its value subscripts itself. Stopping
  // with an implicit `Any` is what ends the recursion.
  for (const Type &seen : call.seen_aliases) {
    if (seen == member) return Type::any_implicit();
  }
  // The list is used as a stack: the alias is on it only while its value is being subscripted.
  // After the pop, the same alias in another union member expands normally.
  call.seen_aliases.push_back(member);
  Type value = m.s.queries().untype_alias(member);
  Type out = m.recurse(value, m.receiver);
  call.seen_aliases.pop_back();
  return out;
}

// Each branch of an overload set subscripted with its own errors, read as overloaded results.
Type subscript_overloaded(MemberSubscript &m, const Type &member) {
  AnswersSolver &s = m.s;
  SubscriptCall &call = m.call;
  SolvingContextQueries cx(s);
  const std::vector<Type> &branches = member.get<TypeKind::Overloaded>();
  return read_overloaded_branches(
      cx, branches,
      [&](const Type &branch, error::ErrorCollector &branch_errors) {
        // The slice check starts afresh because its error must land in this branch's own
        // collector; a copied result would count as already reported. The index type does not
        // depend on the branch, so it is copied if known.
        SubscriptCall inner{call.index, call.range,        branch_errors, call.key_present,
                            call.ctx,   call.seen_aliases, call.index_ty, std::nullopt};
        return subscript_members_infer(s, inner, branch, m.receiver, m.known_index);
      },
      call.errors);
}

Type subscript_shaped_array(MemberSubscript &m, const Type &member) {
  const ShapedArrayType &sa = member.get<TypeKind::ShapedArray>();
  // Shape rules apply only while the base class keeps the built-in indexing; otherwise its
  // `__getitem__` decides, as for an ordinary instance.
  if (has_builtin_shape_indexing(m.s, sa.base_class())) {
    return infer_shaped_array_index(m.s, sa, m.call.index, m.call.range, m.call.errors);
  }
  return m.getitem(sa.base_class().to_type());
}

// A shape indexes as the tuple of its dimensions; an index that reaches into an unpacked
// middle is any dimension the shape may have there.
Type subscript_int_tuple(MemberSubscript &m, const Type &member) {
  AnswersSolver &s = m.s;
  Type as_tuple_ty = shape_as_tuple_type(member.get<TypeKind::IntTuple>());
  if (!as_tuple_ty.is(TypeKind::Tuple)) {
    TORVANE_UNREACHABLE("internal error: entered unreachable code: IntTuple always projects to "
                        "a tuple");
  }
  const Tuple &tuple = as_tuple_ty.get<TypeKind::Tuple>();
  auto exact = [&] {
    if (std::optional<Type> bad = m.check_slice()) return *bad;
    return infer_tuple_subscript(s, tuple, as_tuple_ty, m.call.index, m.call.range, m.call.errors);
  };
  // Slices follow the tuple rules, which can keep an unpacked middle in the result; the rest of
  // this function handles single indices.
  if (m.slice()) return exact();
  const std::optional<int64_t> i = small_int(m.index_type());
  // With no unpacked middle the positions are fixed or uniform, and the tuple rules answer fully.
  if (tuple.kind() != Tuple::Kind::Unpacked) return exact();
  const auto p = static_cast<int64_t>(tuple.prefix().size());
  const auto n = static_cast<int64_t>(tuple.suffix().size());
  // A negative index counts from the end, so it is exact while it stays within the suffix: with
  // two suffix dimensions, -1 gives suffix[2 - 1], the last one.
  if (i && *i < 0 && -*i <= n) return tuple.suffix()[static_cast<size_t>(n + *i)];
  if (i && *i >= 0 && *i < p) return tuple.prefix()[static_cast<size_t>(*i)];
  // An index of unknown value, or one past the fixed ends, may hit a dimension in the middle or on
  // either side of it, so the answer joins them all.
  return unpacked_shape_element_type(s, tuple.prefix(), tuple.middle(), tuple.suffix());
}

} // namespace

// One rule per kind of member; the rules of the longer kinds are the functions above.
Type subscript_member_infer(AnswersSolver &s, SubscriptCall &call, Type member,
                            const Type *receiver, const Type *known_index) {
  MemberSubscript m{s, call, receiver, known_index};
  // The class object `tuple` subscripts as the `Tuple` form. Only the builtin one: a class of
  // another module that happens to be named `tuple` is an ordinary class.
  if (const ClassDef *cd = member.get_if<TypeKind::ClassDef>();
      cd && cd->known_class == KnownClass::Builtins_tuple) {
    member = type_of(Type::special_form(SpecialForm::Tuple));
  }

  switch (member.kind()) {
  case TypeKind::Any:
    // The style is kept so that an error type stays an error type. The intersection rule relies on
    // telling `AnyStyle::Error` from other kinds of `Any`.
    return Type::any(member.any_style());
  case TypeKind::Tuple:
    return m.tuple_subscript(member.get<TypeKind::Tuple>(), member);
  case TypeKind::Literal:
    return subscript_literal(m, member);
  case TypeKind::LiteralString:
    if (call.index_exprs().size() <= 3) return s.stdlib().plain_type(Stdlib::Row::str);
    return m.not_subscriptable(member);
  case TypeKind::ClassDef:
    return subscript_class_def(m, member);
  case TypeKind::ClassType:
    return subscript_class_type(m, member);
  case TypeKind::SelfType:
    // The member itself is passed as the receiver, so when the exact tuple rules give up,
    // `__getitem__` is called on the self type and not on the plain tuple.
    if (std::optional<Tuple> tuple = tuple_view_for_indexing(s, member.get<TypeKind::SelfType>())) {
      return m.tuple_subscript(*tuple, member);
    }
    return m.getitem(member);
  case TypeKind::TypedDict:
    return subscript_typed_dict(m, member);
  case TypeKind::Forall:
    return subscript_forall(m, member);
  case TypeKind::Quantified:
    return subscript_quantified(m, member);
  case TypeKind::Args: {
    // `Args` reads as `tuple[object, ...]`. An unbounded tuple has no exact positions, so the
    // index goes on to that tuple's `__getitem__`.
    Type as_tuple_ty = unbounded_tuple(s.stdlib().plain_type(Stdlib::Row::object));
    return infer_tuple_subscript(s, as_tuple_ty.get<TypeKind::Tuple>(), as_tuple_ty, call.index,
                                 call.range, call.errors);
  }
  case TypeKind::Kwargs:
    // `Kwargs` reads as `dict[str, object]`, so the index is checked against the dict's own
    // `__getitem__`.
    return m.getitem(s.stdlib()
                         .dict(s.stdlib().plain_type(Stdlib::Row::str),
                               s.stdlib().plain_type(Stdlib::Row::object))
                         .to_type());
  case TypeKind::Type:
    return subscript_type_of(m, member);
  case TypeKind::UntypedAlias:
    return subscript_untyped_alias(m, member);
  case TypeKind::Overloaded:
    return subscript_overloaded(m, member);
  case TypeKind::Intersect:
    return intersect_subscript_infer(s, call, member, receiver, known_index);
  case TypeKind::Series:
    // A series indexes as its class does.
    return m.recurse(member.get<TypeKind::Series>().underlying_type(), receiver);
  case TypeKind::ShapedArray:
    return subscript_shaped_array(m, member);
  case TypeKind::DataFrame:
    return data_frame_subscript(
        s, member, call.index,
        [&](const Type &underlying) { return m.recurse(underlying, receiver); }, call.errors);
  case TypeKind::IntTuple:
    return subscript_int_tuple(m, member);
  case TypeKind::TypeLevelDslCall: {
    // A pending shape-language call indexes as the gradual value it stands for.
    Type gradual = type_level_dsl_evaluator().fallback(member.get<TypeKind::TypeLevelDslCall>());
    // A fallback that is still a pending call would lead straight back to this case, so it is
    // rejected instead of being followed.
    if (gradual.is(TypeKind::TypeLevelDslCall)) return m.not_subscriptable(member);
    return m.recurse(gradual, receiver);
  }
  default:
    return m.not_subscriptable(member);
  }
}

// An intersection: the tuple-like members are tried as they are, the others together through
// `__getitem__`; what succeeds is intersected, and failures are reported only when nothing
// succeeded.
Type intersect_subscript_infer(AnswersSolver &s, SubscriptCall &call, const Type &member,
                               const Type *receiver, const Type *known_index) {
  const Intersect &in = member.get<TypeKind::Intersect>();
  error::ErrorCollector &errors = call.errors;
  static const Name kGetItem("__getitem__");
  // These are the members whose own rules can say more than a `__getitem__` signature: tuples and
  // their subclasses, TypedDicts, and lists for their slice check. They must be tried one by one,
  // since merging them would lose those rules.
  auto is_tuple_like = [&](const Type &m) {
    if (m.is(TypeKind::Tuple) || m.is(TypeKind::TypedDict)) return true;
    const ClassType *ct = m.get_if<TypeKind::ClassType>();
    if (!ct) ct = m.get_if<TypeKind::SelfType>();
    if (!ct) return false;
    return ct->cls().has_known_class(KnownClass::Builtins_list) ||
           tuple_view_for_indexing(s, *ct).has_value();
  };
  std::vector<Type> tuple_like;
  std::vector<Type> rest;
  for (const Type &m : in.members) (is_tuple_like(m) ? tuple_like : rest).push_back(m);
  auto index_arg = [&](error::ErrorCollector &into) {
    if (known_index) return *known_index;
    // A slice whose type is already known is not inferred again; any other index is inferred with
    // its errors sent to the collector of the caller's choice.
    if (call.index.is<py::ExprSlice>() && call.index_ty) return *call.index_ty;
    return infer_subscript_index(s, call.index, into);
  };
  // With no member that needs its own rules, `__getitem__` is called once on the whole
  // intersection, and its fallback type is subscripted if that gives no result.
  if (tuple_like.empty()) {
    Type arg = index_arg(errors);
    if (std::optional<Type> r =
            call_magic_dunder_method(s, receiver ? *receiver : member, kGetItem, call.range,
                                     std::span<const Type>(&arg, 1), errors)) {
      return std::move(*r);
    }
    return subscript_member_infer(s, call, in.fallback, receiver, known_index);
  }
  std::vector<Type> successes;
  std::vector<error::ErrorCollector> kept;
  std::vector<error::ErrorCollector> failed;
  // The index type is settled before the trials and passed to each as `known_index`, so the trials
  // agree on it and do not infer the expression again.
  if (!call.index_ty && !known_index) {
    error::ErrorCollector quiet(s.module(), error::ErrorStyle::Never);
    call.index_ty = infer_subscript_index(s, call.index, quiet);
  }
  const Type index_ty = known_index ? *known_index : *call.index_ty;
  // With an erroneous index no trial may fail.
  const bool quiet_trials = index_ty.is_any() && index_ty.any_style() == AnyStyle::Error;
  for (const Type &m : tuple_like) {
    // Each trial writes to its own collector, since whether its errors matter is not known until
    // the other members have been tried.
    error::ErrorCollector local(s.module(), quiet_trials ? error::ErrorStyle::Never
                                                         : error::ErrorStyle::Delayed);
    // The trial works on copies of the shared state, so what one trial records, such as a failed
    // slice check, is not seen by the next.
    SubscriptCall trial{call.index, call.range,        local,         call.key_present,
                        call.ctx,   call.seen_aliases, call.index_ty, call.slice_check};
    Type r = subscript_members_infer(s, trial, m, receiver, &index_ty);
    // Hard errors alone make a trial fail. A trial with milder diagnostics succeeds, and those are
    // kept to be reported with the result.
    if (local.has_hard()) {
      failed.push_back(std::move(local));
    } else {
      s.solver().expand_mut(r);
      successes.push_back(std::move(r));
      kept.push_back(std::move(local));
    }
  }
  if (!rest.empty()) {
    // The remaining members are merged into one type, so that a `__getitem__` contributed by any
    // of them can be found with a single call.
    Type combined = rest.size() == 1 ? rest[0] : [&] {
      SolvingContextQueries cx(s);
      return ::torvane::narrow::Narrowing(cx).intersect_guarantees(rest);
    }();
    error::ErrorCollector local = error::ErrorCollector::attempt_like(errors);
    Type arg = index_arg(local);
    std::optional<Type> r = call_magic_dunder_method(s, combined, kGetItem, call.range,
                                                     std::span<const Type>(&arg, 1), local);
    // No result from the call means these members have no say: they count neither as a success nor
    // as a failure.
    if (r) {
      if (local.has_hard()) {
        failed.push_back(std::move(local));
      } else {
        s.solver().expand_mut(*r);
        successes.push_back(std::move(*r));
        kept.push_back(std::move(local));
      }
    }
  }
  // One success is enough to accept the subscript, and errors of the failed members are then
  // dropped. For `tuple[int, str]` intersected with a class whose `__getitem__` rejects integers,
  // index 0 gives `int` without an error.
  if (!successes.empty()) {
    for (error::ErrorCollector &e : kept) errors.extend(std::move(e));
    if (successes.size() == 1) return std::move(successes[0]);
    SolvingContextQueries cx(s);
    // The value belongs to all the members at once, so the element must satisfy every successful
    // result: they are intersected, not joined.
    return ::torvane::narrow::Narrowing(cx).intersect_guarantees(std::move(successes));
  }
  if (!failed.empty()) {
    for (error::ErrorCollector &e : failed) errors.extend(std::move(e));
    return Type::any_error();
  }
  // This is reached when there were neither successes nor failures, so the fallback type decides
  // and reports its own errors.
  return subscript_member_infer(s, call, in.fallback, receiver, known_index);
}

bool valid_slice_index_type(AnswersSolver &s, const Type &t) {
  // `None` is a valid bound, meaning the same as leaving the part out, and `Any` cannot be shown
  // to be wrong.
  if (small_int(t) || t.is_any() || t.is_none()) return true;
  if (t.is_union()) {
    // One member without `__index__` makes the union invalid, since the value may be that member.
    for (const Type &m : t.get<TypeKind::Union>().members) {
      if (!valid_slice_index_type(s, m)) return false;
    }
    return true;
  }
  error::ErrorCollector quiet(s.module(), error::ErrorStyle::Never);
  // Only the existence of `__index__` matters, so the lookup gets an empty range and a collector
  // that reports nothing.
  return type_of_magic_dunder_attr(s, t, Name("__index__"), py::TextRange{}, quiet).has_value();
}

// --- Tuples ---------------------------------------------------------------------------------

std::optional<Type> infer_tuple_index(AnswersSolver &s, const Tuple &tuple, const py::Expr &index,
                                      error::ErrorCollector &errors) {
  // Nullopt from this function means "no exact answer" and sends the caller to `__getitem__`. An
  // index out of range is an answer, an error type, so it is not reported again there.
  Type index_ty = infer_subscript_index(s, index, errors);
  std::optional<int64_t> i = small_int(index_ty);
  if (!i) return std::nullopt;
  switch (tuple.kind()) {
  case Tuple::Kind::Concrete: {
    auto n = static_cast<int64_t>(tuple.elements().size());
    // A negative index counts from the end: with three elements, -1 becomes 2, and -4 becomes -1,
    // which is out of range. The message shows the index as it was written.
    int64_t at = *i < 0 ? *i + n : *i;
    if (at >= 0 && at < n) return tuple.elements()[static_cast<size_t>(at)];
    return error(s, errors, index.range(), ErrorKind::BadIndex,
                 fmt::format("Index {} out of range for tuple with {} elements", *i, n));
  }
  case Tuple::Kind::Unpacked: {
    auto p = static_cast<int64_t>(tuple.prefix().size());
    auto suffix_len = static_cast<int64_t>(tuple.suffix().size());
    // The fixed ends are exact whatever the length of the middle. In `tuple[int, *tuple[str, ...],
    // bytes]`, index 0 is `int` and index -1 is `bytes`.
    if (*i < 0 && -*i <= suffix_len) return tuple.suffix()[static_cast<size_t>(suffix_len + *i)];
    if (*i >= 0 && *i < p) return tuple.prefix()[static_cast<size_t>(*i)];
    // Past the fixed part the index lands in the unbounded middle or, when the middle is
    // short, on one of the fixed elements beyond it.
    const Tuple *middle = tuple.middle().get_if<TypeKind::Tuple>();
    if (middle == nullptr || !middle->is_unbounded()) return std::nullopt;
    std::vector<Type> members{middle->element()};
    if (*i >= 0) {
      // The middle may hold any number of elements, even none, so index p + k can reach suffix
      // elements 0 to k. In `tuple[int, *tuple[str, ...], bytes]`, index 1 gives `min(1 - 1, 1 -
      // 1)`, which is 0, so the result is `str | bytes`.
      const int64_t last = std::min(*i - p, suffix_len - 1);
      for (int64_t j = 0; j <= last; ++j) members.push_back(tuple.suffix()[static_cast<size_t>(j)]);
    } else {
      // Counting from the end works the same way into the prefix. With a prefix of three and a
      // suffix of one, index -2 starts at 3 + 1 - 2 = 2, so only the last prefix element can be
      // reached, when the middle is empty. The lower limit of 0 covers indices that reach past the
      // front.
      for (int64_t j = std::max<int64_t>(0, p + suffix_len + *i); j < p; ++j) {
        members.push_back(tuple.prefix()[static_cast<size_t>(j)]);
      }
    }
    return s.solver().unions(std::move(members), &s.queries());
  }
  case Tuple::Kind::Unbounded:
    // All positions share one element type, which `__getitem__` supplies.
    return std::nullopt;
  }
  return std::nullopt;
}

Type infer_tuple_subscript(AnswersSolver &s, const Tuple &tuple, const Type &receiver,
                           const py::Expr &index, py::TextRange range,
                           error::ErrorCollector &errors) {
  // The whole index, slices included, is inferred again with the real collector, so errors that
  // the quiet steps below dropped can surface here.
  auto fallback = [&] {
    Type arg = infer_subscript_index(s, index, errors);
    return call_method_or_error(s, receiver, Name("__getitem__"), range,
                                std::span<const Type>(&arg, 1), errors);
  };
  const auto *slice = index.dyn<py::ExprSlice>();
  if (!slice) {
    if (std::optional<Type> r = infer_tuple_index(s, tuple, index, errors)) return std::move(*r);
    return fallback();
  }
  // A slice part: absent (not written or `None`), a known integer, or unknown.
  struct Part {
    bool absent = true;
    std::optional<int64_t> value;
    // An absent part is known because its default is. A written part that is not a literal integer
    // is the only unknown case.
    bool known() const { return absent || value.has_value(); }
  };
  auto parse = [&](const py::Expr &e) {
    Part p;
    if (!e) return p;
    error::ErrorCollector quiet(s.module(), error::ErrorStyle::Never);
    Type t = expr_infer(s, e, quiet);
    // Returning while `absent` is still true treats a written `None` as a part left out, so
    // `t[None:2]` is `t[:2]`.
    if (t.is_none()) return p;
    p.absent = false;
    p.value = small_int(t);
    return p;
  };
  Part lower = parse(slice->lower);
  Part upper = parse(slice->upper);
  Part step = parse(slice->step);
  auto vec = [](std::span<const Type> s, size_t from, size_t to) {
    return std::vector<Type>(s.begin() + static_cast<ptrdiff_t>(from),
                             s.begin() + static_cast<ptrdiff_t>(to));
  };
  if (!step.absent) {
    // Among written steps only a full reversal is worked out: `t[::-1]` on `tuple[int, str]` gives
    // `tuple[str, int]`. Any other step that is not `None`, even 1, goes to `__getitem__`.
    if (step.value == std::optional<int64_t>(-1) && lower.absent && upper.absent &&
        tuple.is_concrete()) {
      std::vector<Type> rev(tuple.elements().rbegin(), tuple.elements().rend());
      return Tuple::concrete(std::move(rev)).to_type();
    }
    return fallback();
  }
  if (tuple.is_concrete()) {
    if (!lower.known() || !upper.known()) return fallback();
    auto n = static_cast<int64_t>(tuple.elements().size());
    int64_t l = lower.absent ? 0 : *lower.value;
    int64_t u = upper.absent ? n : *upper.value;
    // With three elements, `t[-2:]` has l = -2 + 3 = 1 and u = 3 and keeps the last two. Bounds
    // still outside 0..n after this are left to `__getitem__`, so `vec` gets valid positions only.
    if (l < 0) l += n;
    if (u < 0) u += n;
    if (l < 0 || l > n || u < 0 || u > n) return fallback();
    if (l >= u) return Tuple::concrete({}).to_type();
    return Tuple::concrete(vec(tuple.elements(), static_cast<size_t>(l), static_cast<size_t>(u)))
        .to_type();
  }
  if (tuple.is_unpacked()) {
    if (!lower.known()) return fallback();
    int64_t l = lower.absent ? 0 : *lower.value;
    auto p = static_cast<int64_t>(tuple.prefix().size());
    auto suffix_len = static_cast<int64_t>(tuple.suffix().size());
    // The length of the middle is unknown, so a lower bound counted from the end has no fixed
    // position.
    if (l < 0) return fallback();
    auto rest_prefix = [&] {
      // The `min` keeps the range valid for any `l`, though the callers use this only when `l` is
      // at most `p`.
      return vec(tuple.prefix(), static_cast<size_t>(std::min(l, p)), static_cast<size_t>(p));
    };
    if (upper.absent) {
      // Dropping the first `l` prefix elements leaves the middle and suffix whole: from
      // `tuple[int, str, *tuple[bytes, ...]]`, `t[1:]` gives `tuple[str, *tuple[bytes, ...]]`. A
      // larger `l` would cut into the middle at an unknown place.
      if (l <= p) {
        return Tuple::unpacked(rest_prefix(), tuple.middle(),
                               vec(tuple.suffix(), 0, static_cast<size_t>(suffix_len)))
            .to_type();
      }
      return fallback();
    }
    if (!upper.value) return fallback();
    int64_t u = *upper.value;
    if (u >= 0) {
      // Both bounds count from the front, so the result is empty however long the middle is.
      if (l >= u) return Tuple::concrete({}).to_type();
      // Here l < u <= p, so the slice lies wholly in the prefix and has a fixed length.
      if (u <= p)
        return Tuple::concrete(vec(tuple.prefix(), static_cast<size_t>(l), static_cast<size_t>(u)))
            .to_type();
      if (l <= p) {
        return Tuple::unpacked(rest_prefix(), tuple.middle(),
                               vec(tuple.suffix(), 0, static_cast<size_t>(suffix_len)))
            .to_type();
      }
      return fallback();
    }
    // An upper bound from the end stays exact while it cuts only suffix elements: with a suffix of
    // two, `t[:-1]` keeps 2 - 1 = 1 of them.
    if (-u <= suffix_len && l <= p) {
      return Tuple::unpacked(rest_prefix(), tuple.middle(),
                             vec(tuple.suffix(), 0, static_cast<size_t>(suffix_len + u)))
          .to_type();
    }
    return fallback();
  }
  return fallback();
}

// --- String and bytes literals --------------------------------------------------------------

Type subscript_bytes_literal(AnswersSolver &s, std::string_view bytes, const py::Expr &index,
                             py::TextRange range, error::ErrorCollector &errors) {
  Type index_ty = infer_subscript_index(s, index, errors);
  auto n = static_cast<int64_t>(bytes.size());
  if (std::optional<int64_t> h = small_int(index_ty)) {
    // `INT64_MIN` is excluded first because its negation overflows `int64_t`.
    bool valid = *h < 0 ? (*h != INT64_MIN && -*h <= n) : *h < n;
    if (valid) {
      int64_t at = *h < 0 ? n + *h : *h;
      // Indexing bytes gives an integer. The cast through `unsigned char` keeps it in 0..255;
      // where `char` is signed, byte 0xFF would otherwise become -1.
      return Lit::int_(
                 static_cast<int64_t>(static_cast<unsigned char>(bytes[static_cast<size_t>(at)])))
          .to_implicit_type();
    }
    return error(s, errors, range, ErrorKind::BadIndex,
                 fmt::format("Index `{}` out of range for bytes with {} elements", *h, n));
  }
  // Slices and indices of unknown value come here and get the declared result of
  // `bytes.__getitem__`.
  return call_method_or_error(s, s.stdlib().plain_type(Stdlib::Row::bytes), Name("__getitem__"),
                              range, std::span<const Type>(&index_ty, 1), errors);
}

Type subscript_str_literal(AnswersSolver &s, std::string_view text, const Type &receiver,
                           const py::Expr &index, py::TextRange range,
                           error::ErrorCollector &errors) {
  auto fallback = [&] {
    Type arg = infer_subscript_index(s, index, errors);
    return call_method_or_error(s, receiver, Name("__getitem__"), range,
                                std::span<const Type>(&arg, 1), errors);
  };
  if (index.is<py::ExprTuple>()) return fallback();
  // Python indexes strings by code point, so positions and the length `g` count characters and not
  // encoded bytes. A two-byte character takes up one position.
  std::vector<std::string_view> chars = split_chars(text);
  auto g = static_cast<int64_t>(chars.size());
  if (const auto *slice = index.dyn<py::ExprSlice>()) {
    // The outer optional is empty for a part that is not a known integer, the inner one for a part
    // not written. A written `None` is no integer literal, so it takes the first form and ends in
    // `__getitem__`.
    auto part = [&](const py::Expr &e) -> std::optional<std::optional<int64_t>> {
      if (!e) return std::optional<int64_t>();
      Type t = expr_infer(s, e, errors);
      std::optional<int64_t> v = small_int(t);
      if (!v) return std::nullopt;
      return v;
    };
    // All three parts are inferred before any is tested, so errors inside each are reported even
    // when another part is unknown.
    auto step = part(slice->step);
    auto lower = part(slice->lower);
    auto upper = part(slice->upper);
    if (!step || !lower || !upper) return fallback();
    int64_t k = step->value_or(1);
    // A zero step selects nothing that could be computed, and `INT64_MIN` cannot be negated in the
    // count below.
    if (k == 0 || k == INT64_MIN) return fallback();
    int64_t start;
    int64_t stop;
    int64_t count = 0;
    if (k > 0) {
      // Bounds are clamped to 0..g as Python does, so they are never out of range. For "hello",
      // `[-3:10]` gives start 2 and stop 5, which is "llo".
      auto adjust = [&](int64_t v) {
        if (v < 0) v = std::max<int64_t>(v + g, 0);
        return std::min(v, g);
      };
      start = adjust(lower->value_or(0));
      stop = adjust(upper->value_or(g));
      // This is the distance divided by the step, rounded up: start 0, stop 5, step 2 gives 4 / 2
      // + 1 = 3 characters.
      if (start < stop) count = (stop - start - 1) / k + 1;
    } else {
      // Going backwards, positions are clamped to -1..g-1, where -1 stands for "before the first
      // character". For an empty string start and stop both become -1 and the result is empty.
      auto adjust = [&](int64_t v) {
        if (v < 0) {
          v += g;
          if (v < 0) v = -1;
        }
        return std::min(v, g - 1);
      };
      start = adjust(lower->value_or(g - 1));
      // The missing stop is -1 directly: passed through `adjust`, it would be read as the last
      // character. For "hello", `[::-2]` has start 4, stop -1 and count 4 / 2 + 1 = 3, giving
      // "olh".
      stop = upper->has_value() ? adjust(**upper) : -1;
      if (stop < start) count = (start - stop - 1) / (-k) + 1;
    }
    std::string out;
    for (int64_t i = 0; i < count; ++i) {
      int64_t at = start + i * k;
      // The clamping keeps positions in range; this test guards the read below should that
      // arithmetic change.
      if (at < 0 || at >= g) return fallback();
      out += chars[static_cast<size_t>(at)];
    }
    return Lit::str(std::move(out)).to_implicit_type();
  }
  Type index_ty = infer_subscript_index(s, index, errors);
  if (std::optional<int64_t> i = small_int(index_ty)) {
    // With five characters, -1 becomes 4. The error prints the index as written, not the adjusted
    // position.
    int64_t at = *i < 0 ? *i + g : *i;
    if (at >= 0 && at < g)
      return Lit::str(std::string(chars[static_cast<size_t>(at)])).to_implicit_type();
    return error(s, errors, range, ErrorKind::BadIndex,
                 fmt::format("Index `{}` out of range for string with {} elements", *i, g));
  }
  return call_method_or_error(s, receiver, Name("__getitem__"), range,
                              std::span<const Type>(&index_ty, 1), errors);
}

// --- TypedDict keys -------------------------------------------------------------------------

Type typed_dict_key_infer(AnswersSolver &s, const TypedDict &td, const Type &key,
                          const py::Expr &index, bool key_present, error::ErrorCollector &errors) {
  // A dict whose type comes from a display has no class name, so its errors speak of a plain dict
  // and use the general index error kind.
  bool class_based = !td.is_anonymous();
  ErrorKind kind = class_based ? ErrorKind::BadTypedDictKey : ErrorKind::BadIndex;
  std::string what = class_based ? fmt::format("TypedDict `{}`", td.name()) : std::string("dict");
  std::vector<std::pair<Name, TypedDictField>> fields;
  if (td.is_anonymous()) {
    fields = td.anonymous().fields;
  } else {
    for (const TypedDictKwParam &p : s.queries().typed_dict_kw_param_info(td)) {
      // Fields are instantiated for this TypedDict, so a generic one yields field types with its
      // type arguments filled in. Names for which no field comes back are left out.
      if (std::optional<TypedDictField> f = s.queries().instantiate_typed_dict_field(td, p.name)) {
        fields.emplace_back(p.name, std::move(*f));
      }
    }
  }
  // A dict built from a display takes further keys of its value type.
  ExtraItems extra = s.queries().typed_dict_extra_items(td);
  std::optional<std::string> name;
  {
    SolvingContextQueries cx(s);
    if (std::optional<Name> n = literal_typed_dict_key_name(key, cx)) name = std::string(n->view());
  }
  // The key is not a single known name. A `str` may then read any value, but only if the dict's
  // extra items are not of the default kind; otherwise it is reported as an invalid key.
  if (!name) {
    bool is_str = is_subset_eq(s, key, s.stdlib().plain_type(Stdlib::Row::str));
    if (is_str && extra.kind() != ExtraItems::Kind::Default) {
      return s.queries().get_typed_dict_value_type(td);
    }
    return error(s, errors, index.range(), kind,
                 fmt::format("Invalid key for {}, got `{}`", what,
                             display_string(s.solver().for_display(key))));
  }
  for (const auto &f : fields) {
    if (f.first.view() != *name) continue;
    // The missing-key report does not change the result: the field's type is still returned, so
    // inference goes on as if the key were there. It is skipped for dicts built from a display and
    // for keys already tested.
    if (class_based && !f.second.required && !key_present) {
      errors
          .report(index.range(), ErrorKind::NotRequiredKeyAccess,
                  "TypedDict key `{}` may be absent", *name)
          .with_detail(fmt::format("Hint: guard this access with `'{}' in obj` or `obj.get('{}')`",
                                   *name, *name))
          .emit();
    }
    return f.second.ty;
  }
  if (extra.kind() == ExtraItems::Kind::Extra) return extra.extra_item().ty;
  // The key is undeclared but a test found it present. A closed TypedDict cannot have it, so the
  // code is unreachable and the type is `Never`; otherwise the value can be anything, hence
  // `object`.
  if (key_present) {
    return extra.kind() == ExtraItems::Kind::Closed ? Type::never()
                                                    : s.stdlib().plain_type(Stdlib::Row::object);
  }
  // The declared names are offered as candidates, and the closest one, if there is any, becomes
  // the hint in the error.
  Search search(*name);
  for (const auto &f : fields) search.offer(f.first.view(), 0);
  auto builder =
      errors.builder(index.range(), kind, fmt::format("{} does not have key `{}`", what, *name));
  if (std::optional<std::string> best = search.best()) {
    std::move(builder).with_detail(fmt::format("Did you mean `{}`?", *best)).emit();
  } else {
    std::move(builder).emit();
  }
  // An error type is returned so that later uses of the value can be recognised as following from
  // an error already reported.
  return Type::any_error();
}

} // namespace torvane::alt
