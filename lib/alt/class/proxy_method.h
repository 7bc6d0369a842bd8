// The tensor-shape package's `ProxyMethod` as a class member annotation: a member annotated
// `ProxyMethod["name"]` stands for the method `name` of the same class. Where the annotation
// places the form, and the target it names.

#pragma once

#include "lib/error/collector.h"
#include "types/all.h"

#include <optional>
#include <string_view>

namespace torvane {

// Not empty, starts with `_` or an ASCII letter, continues with `_`, ASCII letters and digits.
bool is_simple_identifier(std::string_view s);

// Where a member annotation places `ProxyMethod`: as the annotation itself, inside another form
// (`Annotated[int, ProxyMethod["f"]]`), or not at all.
enum class ProxyMethodAnnotationForm : uint8_t { Direct, Wrapped, Absent };

// The method an instance type of `ProxyMethod` names: none, silently, for any other type or a
// target that was already reported; otherwise a malformed target is reported at `range`.
std::optional<Name> parse_proxy_method_target(const Type &t, TextRange range,
                                              error::ErrorCollector &errors);

} // namespace torvane
