// The diagnostic of a failed assignability check.

#include "lib/error/collector.h"
#include "lib/solver/solver.h"

namespace torvane {

namespace {

// The error kind of a check, by what the check was about.
ErrorKind error_kind_of(const error::TypeCheckKind &k) {
  using K = error::TypeCheckKind;
  return std::visit(
      [](const auto &v) -> ErrorKind {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, K::MethodReturn> ||
                      std::is_same_v<T, K::ImplicitFunctionReturn> ||
                      std::is_same_v<T, K::ExplicitFunctionReturn> ||
                      std::is_same_v<T, K::TypeGuardReturn>) {
          return ErrorKind::BadReturn;
        } else if constexpr (std::is_same_v<T, K::CallArgument> ||
                             std::is_same_v<T, K::CallVarArgs> ||
                             std::is_same_v<T, K::CallKwArgs> ||
                             std::is_same_v<T, K::CallUnpackedKwArg> ||
                             std::is_same_v<T, K::CallUnpackedExtraItems>) {
          return ErrorKind::BadArgumentType;
        } else if constexpr (std::is_same_v<T, K::FunctionParameterDefault> ||
                             std::is_same_v<T, K::PostInit>) {
          return ErrorKind::BadFunctionDefinition;
        } else if constexpr (std::is_same_v<T, K::DictUnpack>) {
          return ErrorKind::BadUnpacking;
        } else if constexpr (std::is_same_v<T, K::DictUnpackOther>) {
          return ErrorKind::OpenUnpacking;
        } else if constexpr (std::is_same_v<T, K::ExceptionClass>) {
          return ErrorKind::InvalidInheritance;
        } else if constexpr (std::is_same_v<T, K::YieldValue> || std::is_same_v<T, K::YieldFrom> ||
                             std::is_same_v<T, K::BareYield>) {
          return ErrorKind::InvalidYield;
        } else if constexpr (std::is_same_v<T, K::OverloadReturn> ||
                             std::is_same_v<T, K::OverloadImplementation>) {
          return ErrorKind::InconsistentOverload;
        } else if constexpr (std::is_same_v<T, K::OverloadDefault>) {
          return ErrorKind::InconsistentOverloadDefault;
        } else if constexpr (std::is_same_v<T, K::TypeVarBound>) {
          return ErrorKind::BadSpecialization;
        } else if constexpr (std::is_same_v<T, K::ContainedType>) {
          return ErrorKind::UnsupportedOperation;
        } else {
          return ErrorKind::BadAssignment;
        }
      },
      k.value);
}

// Adds `rest` to `b` in order. Each step's builder initializes the next call's parameter in
// place, so a step costs one move, not the two moves and two destructions of reassigning.
error::ErrorBuilder with_annotations(error::ErrorBuilder b,
                                     std::span<std::pair<TextRange, std::string>> rest) {
  if (rest.empty()) return b;
  auto &[range, label] = rest.front();
  return with_annotations(std::move(b).with_annotation(range, std::move(label)), rest.subspan(1));
}

} // namespace

error::ErrorBuilder Solver::error_builder(const Type &got, const Type &want,
                                          error::ErrorCollector &collector, TextRange range,
                                          FunctionRef<error::TypeCheckContext()> context,
                                          SubsetError subset_error) {
  if (!collector.enabled()) {
    return collector.builder(range, ErrorKind::BadAssignment, std::string());
  }
  error::TypeCheckContext ctx = context();
  const ErrorKind kind = error_kind_of(ctx.kind);
  // The kind the error ends as (its context's, if any). One the collector does not keep is
  // recorded without its texts: nothing is worth making for it.
  const ErrorKind final_kind = ctx.context ? ctx.context->kind() : kind;
  if (!collector.keeps(final_kind)) return collector.builder(range, final_kind, std::string());
  // The headline is made from the types as shown now (the solver's variables may change before
  // it is read), only when the error is kept, and in an attempt only when read; the
  // subset detail is made with it.
  Type shown_got = for_display(got);
  Type shown_want = for_display(want);
  auto made = [&] {
    return collector.builder_deferred(
        range, kind,
        [check = std::move(ctx.kind), shown_got = std::move(shown_got),
         shown_want = std::move(shown_want), module = collector.module().name(),
         subset_error = std::move(subset_error)]() -> error::DeferredHeadline {
          return {check.format_error(shown_got, shown_want, module), subset_error.to_error_msg()};
        });
  };
  // The context's producer runs at once, so it may move the context out.
  return with_annotations(
      ctx.context ? made().with_context([&ctx] { return std::move(*ctx.context); }) : made(),
      ctx.annotations);
}

} // namespace torvane
