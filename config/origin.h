// `ConfigOrigin<T>`: a setting's value together with where it came from: the command line, the
// program itself (discovery), the editor, or a configuration file. The interpreter settings use
// it, and the interpreter choice weighs the origins (a command-line value beats a file's, a
// file's beats a discovered one). Shown as the value alone.

#pragma once

#include "util/path.h"
#include "util/result.h"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace torvane {

enum class ConfigOriginKind : uint8_t { CommandLine, Auto, Lsp, ConfigFile };

// "CommandLine", "Auto", "Lsp", "ConfigFile".
std::string_view to_name(ConfigOriginKind kind);

template <typename T> struct ConfigOrigin {
  ConfigOriginKind origin;
  T value;

  static ConfigOrigin command_line(T v) { return {ConfigOriginKind::CommandLine, std::move(v)}; }
  static ConfigOrigin auto_(T v) { return {ConfigOriginKind::Auto, std::move(v)}; }
  static ConfigOrigin lsp(T v) { return {ConfigOriginKind::Lsp, std::move(v)}; }
  static ConfigOrigin config_file(T v) { return {ConfigOriginKind::ConfigFile, std::move(v)}; }

  // The same origin around f(value).
  template <typename F> auto map(F &&f) const & {
    using U = std::decay_t<std::invoke_result_t<F, const T &>>;
    return ConfigOrigin<U>{origin, f(value)};
  }

  friend bool operator==(const ConfigOrigin &, const ConfigOrigin &) = default;
};

// A result inside an origin turned into a result of an origin-tagged value.
template <typename T> Result<ConfigOrigin<T>> transpose_err(ConfigOrigin<Result<T>> origin) {
  if (!origin.value.ok()) return std::move(origin.value).error();
  return ConfigOrigin<T>{origin.origin, std::move(origin.value).value()};
}

// The value alone: the text, or a path in its display form.
inline std::string origin_value_text(const std::string &value) { return value; }
inline std::string origin_value_text(const std::filesystem::path &value) {
  return path_display(value);
}

// "ConfigFile(\"/usr/bin/python3\")": the variant and the value's quoted form.
std::string origin_debug(ConfigOriginKind kind, std::string_view value);
template <typename T> std::string debug(const ConfigOrigin<T> &origin) {
  return origin_debug(origin.origin, origin_value_text(origin.value));
}

} // namespace torvane

template <typename T>
struct fmt::formatter<torvane::ConfigOrigin<T>> : fmt::formatter<std::string> {
  template <typename Ctx> auto format(const torvane::ConfigOrigin<T> &o, Ctx &ctx) const {
    return fmt::formatter<std::string>::format(torvane::origin_value_text(o.value), ctx);
  }
};
