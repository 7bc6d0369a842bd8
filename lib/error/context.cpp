/*
 * Turns structured type-checking errors into message text, and sorts some of them into error
 * kinds. Each error is a variant, and the formatting and kind lookups visit it with one lambda per
 * alternative, so the data carried by the alternative decides the wording. Assignability errors
 * also take a found type and a wanted type, which share a display context with any extra type the
 * message prints through it. Small helpers supply the optional fragments, such as a parameter name
 * or a function suffix. Separate functions build a check kind from an annotation target and swap
 * the annotation on a context.
 */
#include "lib/error/context.h"

#include "types/display.h"
#include "util/check.h"

#include <fmt/format.h>

namespace torvane::error {

namespace {

// Inherits from every lambda passed in and pulls in each call operator, so ordinary overload
// resolution picks the lambda matching the variant's active alternative. The visitors here have no
// catch-all lambda, so a new alternative that no lambda accepts stops compilation instead of
// silently getting a default message.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
// Deduces the base classes from the constructor arguments. The visitors need this because closure
// types have no name that could be spelled out in `Overloaded<...>`.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// A type on its own, as the type printer prints it.
std::string one(const Type &t) { return display_string(t); }

// Gives an empty string when no function is known, so callers can append the result
// unconditionally as the last placeholder of their message.
std::string function_suffix(const std::optional<FunctionKind> &f, ModuleName module) {
  if (!f) return "";
  // The leading space belongs to the suffix: callers put `{}` directly after the closing backtick,
  // and a missing function then leaves no trailing blank.
  return fmt::format(" in function `{}`", f->format(module));
}

} // namespace

// Types mentioned alone go through `one`, while the two-operand cases build a context holding both
// types. The result is a single sentence without a final full stop.
std::string ErrorContext::format() const {
  return std::visit(
      Overloaded{
          [](const ContextManager &c) {
            return fmt::format("Cannot use `{}` as a context manager", one(c.type));
          },
          [](const UnaryOp &c) {
            return fmt::format("Unary `{}` is not supported on `{}`", c.op, one(c.operand));
          },
          [](const BinaryOp &c) {
            // Both operands are registered before either is displayed, so they are rendered as a
            // pair and not independently. The context is given their addresses; they live in the
            // visited variant, which outlives this local.
            TypeDisplayContext ctx({&c.left, &c.right});
            return fmt::format("`{}` is not supported between `{}` and `{}`", c.op,
                               ctx.display(c.left), ctx.display(c.right));
          },
          [](const InplaceBinaryOp &c) {
            TypeDisplayContext ctx({&c.left, &c.right});
            // The `=` is added by the format string, so `op` must hold the bare operator: `+`
            // prints as `+=`, and a stored `+=` would print as `+==`.
            return fmt::format("`{}=` is not supported between `{}` and `{}`", c.op,
                               ctx.display(c.left), ctx.display(c.right));
          },
          [](const Iteration &c) { return fmt::format("Type `{}` is not iterable", one(c.type)); },
          [](const AsyncIteration &c) {
            return fmt::format("Type `{}` is not an async iterable", one(c.type));
          },
          [](const Await &c) { return fmt::format("Type `{}` is not awaitable", one(c.type)); },
          [](const Index &c) { return fmt::format("Cannot index into `{}`", one(c.type)); },
          [](const SetItem &c) { return fmt::format("Cannot set item in `{}`", one(c.type)); },
          [](const DelItem &c) { return fmt::format("Cannot delete item in `{}`", one(c.type)); },
          [](const MatchPositional &c) {
            return fmt::format("Cannot match positional sub-patterns in `{}`", one(c.type));
          },
          [](const ImportNotFound &c) {
            return fmt::format("Cannot find module `{}`", c.module.as_str());
          },
          [](const ImportNotTyped &c) {
            return fmt::format("Cannot find type stubs for module `{}`", c.module.as_str());
          },
      },
      value);
}

// The mapping is many-to-one. Sync and async iteration share a kind, and setting or deleting an
// item counts as an unsupported operation, while reading by index has its own kind. Two errors of
// equal kind can therefore have quite different text from `format`.
ErrorKind ErrorContext::kind() const {
  return std::visit(Overloaded{
                        [](const ContextManager &) { return ErrorKind::BadContextManager; },
                        [](const UnaryOp &) { return ErrorKind::UnsupportedOperation; },
                        [](const BinaryOp &) { return ErrorKind::UnsupportedOperation; },
                        [](const InplaceBinaryOp &) { return ErrorKind::UnsupportedOperation; },
                        [](const Iteration &) { return ErrorKind::NotIterable; },
                        [](const AsyncIteration &) { return ErrorKind::NotIterable; },
                        [](const Await &) { return ErrorKind::NotAsync; },
                        [](const Index &) { return ErrorKind::BadIndex; },
                        [](const SetItem &) { return ErrorKind::UnsupportedOperation; },
                        [](const DelItem &) { return ErrorKind::UnsupportedOperation; },
                        [](const MatchPositional &) { return ErrorKind::BadMatch; },
                        [](const ImportNotFound &) { return ErrorKind::MissingImport; },
                        [](const ImportNotTyped &) { return ErrorKind::UntypedImport; },
                    },
                    value);
}

// `got` is the type found and `want` the type required; `m` is used only to print function names
// relative to a module. Not every alternative uses both types, and some replace one with a type
// stored in the alternative itself.
std::string TypeCheckKind::format_error(const Type &got, const Type &want, ModuleName m) const {
  TypeDisplayContext ctx({&got, &want});
  // A variant holds one alternative at a time, so at most one of these `get_if` tests succeeds and
  // at most one extra type is added.
  if (const auto *mr = std::get_if<MethodReturn>(&value)) ctx.add(mr->defining_type);
  if (const auto *orr = std::get_if<OverloadReturn>(&value)) ctx.add(orr->overload_return);
  // The declared type of an iteration variable is printed through the same context, so it
  // has to be registered there too (an unregistered name would print with its location).
  if (const auto *iv = std::get_if<IterationVariable>(&value)) ctx.add(iv->declared);
  // Rendering waits until all registrations are done, so `got` and `want` are printed by a context
  // that already knows the extra type. A new alternative that displays another type through `ctx`
  // should register it above this point.
  std::string g = ctx.display_string(got);
  std::string w = ctx.display_string(want);
  // Picks between two wordings depending on whether a name is present. Only presence is tested, so
  // an empty but present name still takes the `with` form and prints as a pair of backticks with
  // nothing between.
  auto name_or = [](const std::optional<std::string> &n, std::string_view with,
                    std::string_view without) {
    // The pattern arrives as a parameter, so it is not a compile-time constant and needs
    // `fmt::runtime`. Placeholder mistakes in `with` therefore surface as an exception at run
    // time, not as a build error. `without` is copied verbatim and never formatted.
    return n ? fmt::format(fmt::runtime(with), *n) : std::string(without);
  };
  return std::visit(
      Overloaded{
          [&](const MethodReturn &k) {
            return fmt::format("Return type `{}` of function `{}.{}` is not assignable to "
                               "expected return type `{}`",
                               g, ctx.display(k.defining_type), k.method, w);
          },
          [&](const AugmentedAssignment &) {
            return fmt::format("Augmented assignment result `{}` is not assignable to `{}`", g, w);
          },
          [&](const ImplicitFunctionReturn &k) {
            // Both wordings omit `got`, since the problem is a path that falls off the end. The
            // flag separates a function with some `return` statements from one with none.
            if (k.has_explicit_return)
              return fmt::format("Function declared to return `{}`, but one or more paths are "
                                 "missing an explicit `return`",
                                 w);
            return fmt::format("Function declared to return `{}` but is missing an explicit "
                               "`return`",
                               w);
          },
          [&](const ExplicitFunctionReturn &) {
            return fmt::format("Returned type `{}` is not assignable to declared return type `{}`",
                               g, w);
          },
          [&](const TypeGuardReturn &) {
            return fmt::format("Returned type `{}` is not assignable to expected return type "
                               "`bool` of type guard functions",
                               g);
          },
          [&](const CallArgument &k) {
            // With `got` as `str`, `want` as `int`, parameter `x` and no function, this gives
            // "Argument `str` is not assignable to parameter `x` with type `int`". Without a name,
            // the middle reads "to parameter with type `int`".
            return fmt::format("Argument `{}` is not assignable to {} with type `{}`{}", g,
                               name_or(k.param, "parameter `{}`", "parameter"), w,
                               function_suffix(k.function, m));
          },
          [&](const CallVarArgs &k) {
            return fmt::format("{} `{}` is not assignable to {} `{}`{}",
                               k.unpacked ? "Unpacked argument" : "Argument", g,
                               name_or(k.param, "parameter `*{}` with type", "varargs type"), w,
                               function_suffix(k.function, m));
          },
          [&](const CallKwArgs &k) {
            // The keyword and the parameter name are optional independently, so four combinations
            // can occur. The words "with type" sit inside the named patterns because the unnamed
            // ones already lead straight into the type.
            return fmt::format(
                "{} `{}` is not assignable to {} `{}`{}",
                name_or(k.keyword, "Keyword argument `{}` with type", "Unpacked keyword argument"),
                g, name_or(k.param, "parameter `**{}` with type", "kwargs type"), w,
                function_suffix(k.function, m));
          },
          [&](const CallUnpackedKwArg &k) {
            return fmt::format("Unpacked keyword argument `{}` is not assignable to parameter `{}` "
                               "with type `{}`{}",
                               g, k.param, w, function_suffix(k.function, m));
          },
          [&](const CallUnpackedExtraItems &k) {
            return fmt::format("Extra items of type `{}` are not assignable to {} `{}`{}", g,
                               name_or(k.param, "parameter `{}` with type", "`**kwargs` of type"),
                               w, function_suffix(k.function, m));
          },
          [&](const FunctionParameterDefault &k) {
            return fmt::format("Default `{}` is not assignable to parameter `{}` with type `{}`", g,
                               k.param, w);
          },
          [&](const DictKey &) {
            return fmt::format("`{}` is not assignable to dict key type `{}`", g, w);
          },
          [&](const DictValue &) {
            return fmt::format("`{}` is not assignable to dict value type `{}`", g, w);
          },
          [&](const TypedDictKey &k) {
            // The key pattern carries its own leading space, so the text reads "key `x` with type"
            // when a key is known and "key with type" when it is not.
            return fmt::format("`{}` is not assignable to {} key{} with type `{}`", g,
                               k.plain_dict ? "dict" : "TypedDict", name_or(k.key, " `{}`", ""), w);
          },
          [&](const DictUnpack &) {
            return fmt::format("Unpacked `{}` is not assignable to `{}`", g, w);
          },
          [&](const DictUnpackOther &) {
            return fmt::format("Unpacked `{}` is not assignable to `{}`", g, w);
          },
          [&](const Attribute &k) {
            return fmt::format("`{}` is not assignable to attribute `{}` with type `{}`", g, k.name,
                               w);
          },
          [&](const AnnotatedVariable &k) {
            return fmt::format("`{}` is not assignable to variable `{}` with type `{}`", g, k.name,
                               w);
          },
          [&](const IterationVariable &k) {
            // The roles are turned round here: `got` is the element type produced by the
            // iteration, and the variable's own type comes from `declared`. `want` is not printed.
            return fmt::format("Cannot use variable `{}` with type `{}` to iterate over elements "
                               "of type `{}`",
                               k.name, ctx.display(k.declared), g);
          },
          [&](const Assignment &) { return fmt::format("`{}` is not assignable to `{}`", g, w); },
          [&](const UnpackedAssignment &) {
            return fmt::format("`{}` is not assignable to `{}`", g, w);
          },
          [&](const ExceptionClass &) {
            return fmt::format("Invalid exception class: `{}` does not inherit from `{}`", g, w);
          },
          [&](const YieldValue &) {
            return fmt::format("Yielded type `{}` is not assignable to declared yield type `{}`", g,
                               w);
          },
          [&](const YieldFrom &) {
            return fmt::format(
                "Cannot yield from `{}`, which is not assignable to declared return type `{}`", g,
                w);
          },
          [&](const BareYield &) {
            return fmt::format("Expected to yield a value of type `{}`, but a bare `yield` gives "
                               "`None` instead",
                               w);
          },
          [&](const PostInit &) {
            return fmt::format("`__post_init__` type `{}` is not assignable to expected type `{}` "
                               "generated from the dataclass's `InitVar` fields",
                               g, w);
          },
          [&](const OverloadReturn &k) {
            // The overload's return type is taken from the alternative, so `got` does not appear
            // in the text.
            return fmt::format("Overload return type `{}` is not assignable to implementation "
                               "return type `{}`",
                               ctx.display(k.overload_return), w);
          },
          [&](const OverloadImplementation &k) {
            // Both signatures are printed on their own, outside `ctx`, and neither `got` nor
            // `want` is used.
            return fmt::format("Implementation signature `{}` does not accept all arguments that "
                               "overload signature `{}` accepts",
                               display_string(k.implementation), display_string(k.overload));
          },
          [&](const OverloadDefault &k) {
            return fmt::format("Default `{}` from implementation is not assignable to overload "
                               "parameter `{}` with type `{}`",
                               g, k.param, w);
          },
          [&](const TypeVarBound &k) {
            return fmt::format("`{}` is not assignable to upper bound `{}` of type variable `{}`",
                               g, w, k.type_var);
          },
          [&](const ContainedType &) {
            return fmt::format("`{}` is not assignable to contained type `{}`", g, w);
          },
      },
      value);
}

// Chooses the wording for a value checked against an annotation. The target's name is carried over
// except for returns, whose message has no place for one.
TypeCheckKind TypeCheckKind::from_annotation_target(const AnnotationTarget &target) {
  using K = AnnotationTarget::Kind;
  switch (target.kind) {
  // Star parameters are treated like plain ones, so a default for `*args` is reported as parameter
  // `args`, without the star. The empty function leaves off the "in function" suffix.
  case K::Param:
  case K::ArgsParam:
  case K::KwargsParam:
    return TypeCheckKind{CallArgument{target.name, std::nullopt}};
  case K::Return:
    return TypeCheckKind{ExplicitFunctionReturn{}};
  case K::Assign:
    return TypeCheckKind{AnnotatedVariable{target.name}};
  case K::AttrAssign:
  case K::ClassMember:
    return TypeCheckKind{Attribute{target.name}};
  }
  // The switch has no default and every case returns, so this is reached only if `kind` holds a
  // value with no case above.
  TORVANE_UNREACHABLE("bad annotation target");
}

// Callable only on an rvalue, because it moves the object's contents into the result; a named
// context has to be passed through `std::move` first and not relied on afterwards.
TypeCheckContext TypeCheckContext::with_annotation(std::optional<py::TextRange> range,
                                                   std::string label) && {
  if (range) {
    // A given range replaces all existing annotations, leaving exactly one. With no range the old
    // annotations stay and `label` is dropped.
    annotations.clear();
    annotations.emplace_back(*range, std::move(label));
  }
  // `*this` is an lvalue even in an rvalue-qualified method, so without the explicit move the
  // return value would be copied.
  return std::move(*this);
}

} // namespace torvane::error
