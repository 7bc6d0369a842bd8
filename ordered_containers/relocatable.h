// `is_trivially_relocatable<T>`: whether objects of T may be moved to another address by
// copying their bytes and forgetting the old ones. Storage growth uses it to move entries with
// one block copy. True for trivially copyable types; specialize for types known to hold no
// pointer into themselves. NOTE: libstdc++'s std::string is not such a type.

#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace torvane {

template <typename T> struct is_trivially_relocatable : std::is_trivially_copyable<T> {};
template <typename T, typename D>
struct is_trivially_relocatable<std::unique_ptr<T, D>> : std::true_type {};
template <typename T> struct is_trivially_relocatable<std::shared_ptr<T>> : std::true_type {};
template <typename A, typename B>
struct is_trivially_relocatable<std::pair<A, B>>
    : std::bool_constant<is_trivially_relocatable<A>::value && is_trivially_relocatable<B>::value> {
};
template <typename T>
inline constexpr bool is_trivially_relocatable_v = is_trivially_relocatable<T>::value;

} // namespace torvane
