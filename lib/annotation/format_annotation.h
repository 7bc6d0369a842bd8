// The text of an annotation for a solved type, as `stubgen` writes it into stubs and `infer`
// inserts it into source files. Besides the text, the caller learns which `typing` names the
// text uses (`imports`, a sorted set the caller owns and writes as one import line) and whether
// the text fell back to `Incomplete` (`incomplete`, only ever set, never cleared).

#pragma once

#include "python_model/qname.h"
#include "types/function_ref.h"
#include "types/type.h"

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace torvane {
class Callable;
class OverloadType;
} // namespace torvane

namespace torvane::annotation {

// Names to import from `typing`, in byte order.
using TypingImports = std::set<std::string_view>;

inline constexpr std::string_view kIncomplete = "Incomplete";

std::string format_annotation(const Type &t, TypingImports &imports, bool &incomplete);

// Callable[[P1, ...], R] when every parameter is a required positional one of a plain list,
// else Callable[..., R].
std::string callable_from_signature(const Callable &c, TypingImports &imports, bool &incomplete);

// Callable[..., R] when every signature returns the same type, else Callable[..., Incomplete].
std::string format_overload(std::span<const OverloadType> signatures, TypingImports &imports,
                            bool &incomplete);

std::string callable_ellipsis(const Type &ret, TypingImports &imports, bool &incomplete);

// Callable, Function, BoundMethod, Overload, or a Forall whose body is not a type alias.
bool is_callable_type(const Type &t);

// The qualified name of every class the printed form of `t` names (class types and class
// objects, named typed dicts, enum literals), in the order met.
void for_each_named_class(const Type &t, FunctionRef<void(const QName &)> f);

// (module, name) of every class outside `builtins` that the printed form of `t` names: what a
// file must import for the text of `format_annotation` to resolve.
using ClassImports = std::set<std::pair<std::string, std::string>>;
void add_class_imports(const Type &t, ClassImports &out);

} // namespace torvane::annotation
