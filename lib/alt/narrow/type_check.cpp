// One assignability check per call, worded with the hints of this checker on failure.

#include "lib/alt/narrow/type_check.h"

#include "types/display.h"
#include "types/stdlib.h"

#include <fmt/format.h>

namespace torvane::narrow {

namespace {

// Advice added to a failed check when the value may be `None`. Change proposes widening the
// declared type, Narrow proposes an `is not None` check, NarrowOrChange words both, and None adds
// nothing. Any value other than None and Change also brings the AssertNotNone quick fix.
enum class NoneHint : uint8_t { None, Change, NarrowOrChange, Narrow };

// The hint for a `None` value per check kind (in the kinds' declaration order): when got is
// `None` itself, and when got is a union containing `None`.
struct NoneHintRow {
  NoneHint exact;
  NoneHint in_union;
};
// Indexed by the variant index of the check kind, so a row's position is what ties it to its kind;
// the trailing names are only labels. CallArgument sits at index 5: a plain `None` argument gets
// no hint there, while `int | None` gets Narrow. The `exact` column holds just None or Change,
// since a value that is only `None` has nothing left after narrowing.
constexpr NoneHintRow kNoneHints[] = {
    {NoneHint::Change, NoneHint::Change},         // MethodReturn
    {NoneHint::Change, NoneHint::Change},         // AugmentedAssignment
    {NoneHint::None, NoneHint::None},             // ImplicitFunctionReturn
    {NoneHint::Change, NoneHint::NarrowOrChange}, // ExplicitFunctionReturn
    {NoneHint::Change, NoneHint::Change},         // TypeGuardReturn
    {NoneHint::None, NoneHint::Narrow},           // CallArgument
    {NoneHint::None, NoneHint::Narrow},           // CallVarArgs
    {NoneHint::None, NoneHint::Narrow},           // CallKwArgs
    {NoneHint::None, NoneHint::Narrow},           // CallUnpackedKwArg
    {NoneHint::Change, NoneHint::Change},         // CallUnpackedExtraItems
    {NoneHint::Change, NoneHint::Change},         // FunctionParameterDefault
    {NoneHint::Change, NoneHint::Change},         // DictKey
    {NoneHint::Change, NoneHint::Change},         // DictValue
    {NoneHint::Change, NoneHint::Change},         // TypedDictKey
    {NoneHint::Change, NoneHint::Change},         // DictUnpack
    {NoneHint::Change, NoneHint::Change},         // DictUnpackOther
    {NoneHint::None, NoneHint::Narrow},           // Attribute
    {NoneHint::Change, NoneHint::NarrowOrChange}, // AnnotatedVariable
    {NoneHint::Change, NoneHint::Change},         // IterationVariable
    {NoneHint::Change, NoneHint::NarrowOrChange}, // Assignment
    {NoneHint::Change, NoneHint::Change},         // UnpackedAssignment
    {NoneHint::Change, NoneHint::Change},         // ExceptionClass
    {NoneHint::Change, NoneHint::Change},         // YieldValue
    {NoneHint::Change, NoneHint::Change},         // YieldFrom
    {NoneHint::Change, NoneHint::Change},         // BareYield
    {NoneHint::Change, NoneHint::Change},         // PostInit
    {NoneHint::Change, NoneHint::Change},         // OverloadReturn
    {NoneHint::Change, NoneHint::Change},         // OverloadImplementation
    {NoneHint::Change, NoneHint::Change},         // OverloadDefault
    {NoneHint::Change, NoneHint::Change},         // TypeVarBound
    {NoneHint::Change, NoneHint::Change},         // ContainedType
};
// Catches a kind added or removed without its row, which would otherwise let the lookup run past
// the end. It compares counts only, so a new row must still be put at the same position as its
// kind.
static_assert(std::size(kNoneHints) == std::variant_size_v<decltype(error::TypeCheckKind::value)>);

// True for `None` itself and for a union with `None` as a direct member, such as `int | None`.
// Members are not opened further, so a `None` inside a type argument, as in `list[None]`, does not
// count.
bool has_none_member(const Type &t) {
  if (t.is_none()) return true;
  if (!t.is_union()) return false;
  for (const Type &m : t.get<TypeKind::Union>().members) {
    if (m.is_none()) return true;
  }
  return false;
}

// Accepts LiteralString, a literal whose value is a string, and exactly the class `str`. A literal
// `1`, a subclass of `str` and a union containing `str` all answer false.
bool is_string_type(const Type &t, const Stdlib &stdlib) {
  if (t.is(TypeKind::LiteralString)) return true;
  if (t.is(TypeKind::Literal)) return t.get<TypeKind::Literal>().value.is_str();
  return t.is(TypeKind::ClassType) && t.get<TypeKind::ClassType>() == stdlib.str();
}

// want is Iterable[str] or Sequence[str].
bool is_iterable_of_str(const Type &want, const Stdlib &stdlib) {
  if (!want.is(TypeKind::ClassType)) return false;
  const ClassType &c = want.get<TypeKind::ClassType>();
  // Compares the bare classes, so the type argument plays no part until the lines below. Other
  // classes that can be iterated do not match, even when their elements are strings.
  if (!(c.cls() == stdlib.generic_class(Stdlib::Row::iterable)) &&
      !(c.cls() == stdlib.generic_class(Stdlib::Row::sequence))) {
    return false;
  }
  // Must come before the element access below, which reads index 0.
  if (c.targs().size() != 1) return false;
  const Type &arg = c.targs().args()[0];
  // The element has to be exactly `str`: `Sequence[object]` answers false, so passing a string
  // there raises no warning.
  return arg.is(TypeKind::ClassType) && arg.get<TypeKind::ClassType>() == stdlib.str();
}

} // namespace

SubsetResult TypeChecks::check_type_with_options(const Type &got, const Type &want, TextRange range,
                                                 TypeCheckOptions &options) {
  // Done before the outcome is known, so failed checks record their wanted type too.
  cx_->record_expected_type(range, want);
  // A borrowed context the check does not specialise is lent to the subset check as it is
  // (no copy in, and none back unless the check changed it).
  std::optional<CallContext> context;
  // Set only while the caller's own context is used unchanged; a fresh or specialised one lives in
  // `context` instead. A Borrowed choice with a null pointer leaves both empty and runs like None.
  const CallContext *lent = nullptr;
  switch (options.call_context) {
  case TypeCheckOptions::CallContextChoice::None:
    break;
  case TypeCheckOptions::CallContextChoice::Fresh:
    context.emplace();
    break;
  case TypeCheckOptions::CallContextChoice::Borrowed:
    lent = options.borrowed;
    break;
  }
  const CallContext *base = lent != nullptr ? lent : context ? &*context : nullptr;
  if (base != nullptr) {
    // A specialised context replaces whichever one was chosen. `lent` is cleared so that the
    // subset check is built from the new context and not from the caller's. `base` may point into
    // `context`, so it must not be read after this assignment.
    if (auto specialised = base->for_dimkit_binding_source(want)) {
      context = std::move(specialised);
      lent = nullptr;
    }
  }
  std::optional<Subset> holder;
  // The two ways of building the subset check differ in their constructor arguments, hence the
  // optional that is filled in one branch or the other.
  if (lent != nullptr) {
    holder.emplace(cx_->solver(), TypeOrder(cx_->answers()), *lent);
  } else {
    holder.emplace(cx_->solver(), TypeOrder(cx_->answers()));
    if (context) holder->active_call_context_mut() = std::move(*context);
  }
  Subset &subset = *holder;
  SubsetResult result = subset.is_subset_eq(got, want);
  // The addresses tell whether the check still works on the caller's object. If it does, there is
  // nothing to copy; if the context was specialised or replaced, the result is written back. This
  // happens before the outcome is examined, so a failed check updates the borrowed context as
  // well.
  if (options.call_context == TypeCheckOptions::CallContextChoice::Borrowed && options.borrowed &&
      &subset.active_call_context() != options.borrowed) {
    *options.borrowed = subset.active_call_context();
  }
  // A passing check can still emit an error: a string is itself an iterable of strings, so
  // assignability alone cannot reveal that one string was given where several were expected. The
  // returned result stays a success.
  if (result.is_ok()) {
    const Stdlib &stdlib = cx_->answers().stdlib();
    if (!got.is_any() && !want.is_any() && is_string_type(got, stdlib) &&
        is_iterable_of_str(want, stdlib)) {
      if (auto b = options.errors.builder_with(range, ErrorKind::StringAsIterable, [&] {
            TypeDisplayContext ctx({&got, &want});
            return fmt::format(
                "Passing `{}` to `{}` treats the string as an iterable of characters",
                ctx.display_string(got), ctx.display_string(want));
          })) {
        std::move(b).with_detail("Did you mean to pass an iterable of strings?").emit();
      }
    }
    return result;
  }
  // The error is reported here and also returned, so a caller that reports the returned failure
  // again would show it twice.
  report_type_error(got, want, options.errors, range, options.type_check_context, result.error());
  return result;
}

// Runs without a call context and drops the result; the collector is the only place where a
// failure shows.
void TypeChecks::check_type(const Type &got, const Type &want, TextRange range,
                            error::ErrorCollector &errors, TypeCheckContextFn context) {
  TypeCheckOptions options{TypeCheckOptions::CallContextChoice::None, nullptr, errors, context};
  (void)check_type_with_options(got, want, range, options);
}

// On failure the wanted type is returned so that inference goes on with what was declared. With
// `int` wanted, a `bool` comes back as `bool`, keeping the more precise type, while a `str` is
// reported and comes back as `int`.
Type TypeChecks::check_and_return_type(Type got, const Type &want, TextRange range,
                                       error::ErrorCollector &errors, TypeCheckContextFn context) {
  TypeCheckOptions options{TypeCheckOptions::CallContextChoice::None, nullptr, errors, context};
  if (check_type_with_options(got, want, range, options).is_ok()) return got;
  return want;
}

// Differs from check_type only in starting from a new call context, which is dropped after the
// check, so nothing carries over from one argument to the next.
void TypeChecks::check_type_as_call_argument(const Type &got, const Type &want, TextRange range,
                                             error::ErrorCollector &errors,
                                             TypeCheckContextFn context) {
  TypeCheckOptions options{TypeCheckOptions::CallContextChoice::Fresh, nullptr, errors, context};
  (void)check_type_with_options(got, want, range, options);
}

// Starts from the solver's error and adds hints before emitting it once. The enum suggestion and
// the `None` hint are tested independently, so one error can carry both.
void TypeChecks::report_type_error(const Type &got, const Type &want, error::ErrorCollector &errors,
                                   TextRange range, TypeCheckContextFn context, SubsetError error) {
  std::optional<error::ErrorBuilder> b;
  b.emplace(cx_->solver().error_builder(got, want, errors, range, context, std::move(error)));
  // A builder that tests false has no error to extend: it is discarded and the hint work below is
  // skipped.
  if (!*b) {
    std::move(*b).discard();
    return;
  }
  if (auto member = cx_->suggest_enum_member_for_value(got, want)) {
    b.emplace(std::move(*b)
                  .with_detail(fmt::format("Did you mean `{}`?", *member))
                  .with_quick_fix(
                      error::ErrorQuickFix{error::ErrorQuickFix::ReplaceWithEnumMember{*member}}));
  }
  // The hint applies only if `None` can be what stands in the way. When the wanted type already
  // accepts `None`, the mismatch lies elsewhere and advice about `None` would mislead.
  if (has_none_member(got) && !has_none_member(want)) {
    // The context callback is called here just for its kind, whose variant index picks the row.
    size_t kind = context().kind.value.index();
    const NoneHintRow &row = kNoneHints[kind];
    NoneHint hint = got.is_none() ? row.exact : row.in_union;
    // The wanted type is shown without `None`, and the texts append it: `int` gives `int | None`.
    std::string shown = TypeDisplayContext({&want}).display_string(want);
    std::string text;
    switch (hint) {
    case NoneHint::None:
      break;
    case NoneHint::Change:
      text = fmt::format("Consider changing the declared type to `{} | None`", shown);
      break;
    case NoneHint::NarrowOrChange:
      text = fmt::format("Consider narrowing the value with an `is not None` check or changing the "
                         "declared type to `{} | None`",
                         shown);
      break;
    case NoneHint::Narrow:
      text = "Consider narrowing the value with an `is not None` check";
      break;
    }
    // Text is empty exactly when the row asks for no hint.
    if (!text.empty()) {
      b.emplace(std::move(*b).with_detail(
          fmt::format("The declared type does not allow `None`. {}.", text)));
      // The not-None assertion is offered where narrowing is part of the advice. By the table that
      // happens for unions only, never for a value that is just `None`.
      if (hint != NoneHint::Change) {
        b.emplace(std::move(*b).with_quick_fix(
            error::ErrorQuickFix{error::ErrorQuickFix::AssertNotNone{}}));
      }
    }
  }
  std::move(*b).emit();
}

// Reports, then answers the error `Any` whether or not the collector keeps the message, so callers
// can return the result directly as the type of the failed expression.
Type TypeChecks::error(error::ErrorCollector &errors, TextRange range, ErrorKind kind,
                       std::string message) {
  errors.builder(range, kind, std::move(message)).emit();
  return Type::any_error();
}

Type TypeChecks::error_with_context(error::ErrorCollector &errors, TextRange range, ErrorKind kind,
                                    std::function<error::ErrorContext()> context,
                                    std::string message) {
  errors.builder(range, kind, std::move(message)).with_context(std::move(context)).emit();
  return Type::any_error();
}

// With a parameter name the message reads "the type parameter `T` for generic list"; without one
// the name is left out. The detail is the same in both cases.
void TypeChecks::add_implicit_any_error(error::ErrorCollector &errors, TextRange range,
                                        std::string_view generic_name,
                                        std::optional<std::string_view> tparam_name) {
  std::string message =
      tparam_name ? fmt::format("Cannot determine the type parameter `{}` for generic {}",
                                *tparam_name, generic_name)
                  : fmt::format("Cannot determine the type parameter for generic {}", generic_name);
  errors.builder(range, ErrorKind::ImplicitAnyTypeArgument, std::move(message))
      .with_detail("Either specify the type argument explicitly, or specify a default for the type "
                   "variable.")
      .emit();
}

// `subject` opens the sentence, so pass a capitalised noun phrase such as "The type of this
// attribute". Nothing is returned; the caller keeps its own type.
void TypeChecks::error_explicit_any_use(error::ErrorCollector &errors, TextRange range,
                                        std::string_view subject) {
  errors.report(range, ErrorKind::ExplicitAnyUse, "{} is an explicit `Any`", subject).emit();
}

// Takes the same form of `subject` as error_explicit_any_use, but files the message under a
// separate error kind.
void TypeChecks::error_unknown_from_error(error::ErrorCollector &errors, TextRange range,
                                          std::string_view subject) {
  errors
      .report(range, ErrorKind::UnknownFromError, "{} is unknown because it comes from an error",
              subject)
      .emit();
}

} // namespace torvane::narrow
