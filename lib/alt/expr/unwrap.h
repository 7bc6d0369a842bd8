// Structural questions about standard protocols as free functions taking the solving context
// (unwrap.cpp): unwrapping (what a value is when seen as `Iterable[a]`, `Mapping[a, b]`, ...)
// and hint decomposition (which instance of `list[a]`, `dict[a, b]`, ... fits where a hint is
// expected), and the tests built on them.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/call/call_recursion.h"
#include "lib/alt/class/class_recursion.h"

#include <array>
#include <optional>
#include <utility>

namespace torvane::alt {

// Hint decomposition: which instance of a standard class fits where `hint` is expected.
std::optional<Type> decompose_list(AnswersSolver &s, const Type &hint);
std::optional<Type> decompose_set(AnswersSolver &s, const Type &hint);
std::optional<Type> decompose_tuple_element(AnswersSolver &s, const Type &hint);
std::optional<std::pair<std::optional<Type>, std::optional<Type>>> decompose_dict(AnswersSolver &s,
                                                                                  const Type &hint);
std::optional<std::array<Type, 3>> decompose_generator(AnswersSolver &s, const Type &hint);
std::optional<std::array<Type, 2>> decompose_async_generator(AnswersSolver &s, const Type &hint);
// Unwrapping: what a value is when seen as a standard protocol.
std::optional<Type> unwrap_iterable(AnswersSolver &s, const Type &ty);
std::optional<std::array<Type, 3>> unwrap_generator(AnswersSolver &s, const Type &ty);
std::optional<std::array<Type, 3>> unwrap_coroutine(AnswersSolver &s, const Type &ty);
std::optional<std::pair<Type, Type>> unwrap_mapping(AnswersSolver &s, const Type &ty);
// The key and value types of a value with `keys()` and `__getitem__` (what `{**v}` accepts),
// seen as `_typeshed.SupportsKeysAndGetItem[k, v]`; none when it is not one.
std::optional<std::pair<Type, Type>> unwrap_keys_and_get_item(AnswersSolver &s, const Type &ty);
// The result of awaiting a value of type `ty`, its free type parameters settled as a call's
// result settles them; none when it is not awaitable.
std::optional<Type> unwrap_awaitable(AnswersSolver &s, const Type &ty);
bool is_coroutine(AnswersSolver &s, const Type &ty);
bool behaves_like_any(AnswersSolver &s, const Type &ty);
Type erase_tuple_type(AnswersSolver &s, const Tuple &tuple);
// Whether the type is a TypedDict or assignable to `dict[Any, Any]` (expr_displays.cpp).
bool is_dict_like(AnswersSolver &s, const Type &ty);

} // namespace torvane::alt
