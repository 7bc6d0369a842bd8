// File: python_model/internal/serde.h
//
// The wording of the readers' standard type errors for values read from JSON and TOML,
// shared by the version, platform and SysInfo readers.

#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace toml {
inline namespace v3 {
class node;
}
} // namespace toml

namespace torvane::serde {

// "invalid type: integer `3`, expected {expected}"
std::string invalid_type(const nlohmann::json &value, std::string_view expected);
std::string invalid_type(const toml::node &value, std::string_view expected);

} // namespace torvane::serde
