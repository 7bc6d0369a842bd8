// Debug renderings: the one shape in which developer output, internal-error messages and
// test failures print records, maps and sets.
//
//   record        Name { field: value, other: value }     (no fields: Name)
//   tuple record  Name(value, value)                      (no fields: Name)
//   map           {key: value, key: value}                 set  {member, member}
//   list          [item, item]                             optional  None | Some(value)
//   string        "text" with \" \\ \n \r \t \0 and \u{..} escapes
//
// The pretty (alternate) form puts each field, entry or item on its own line, indented by four
// spaces and followed by ","; every line of a nested rendering gains four more spaces. Empty
// maps, sets and lists stay "{}" and "[]".
//
// How a type renders itself, in the order tried:
//   1. a member `void debug_fmt(DebugFormatter &f) const`;
//   2. a free `void debug_fmt(DebugFormatter &f, const T &value)` found by argument-dependent
//      lookup;
//   3. a specialization of `DebugFmt<T>` with `static void fmt(DebugFormatter &, const T &)`
//      (this file has them for integers, floats, bool, strings, optionals, pairs, tuples,
//      vectors and smart pointers).
//
// Printing: `fmt::format("{}", debug(x))` gives the compact form, `"{:#}"` the pretty one;
// `debug_string(x, pretty)` returns it as a string.

#pragma once

#include "ordered_containers/hash.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace torvane {

// Where a rendering goes. Implemented by the fmt glue below and by the indenting writer.
class DebugSink {
public:
  virtual void write(std::string_view text) = 0;

protected:
  ~DebugSink() = default;
};

class DebugFormatter;

// A value to render, type-erased so the builders can stay out of line.
struct DebugArg {
  const void *value;
  void (*render)(const void *value, DebugFormatter &f);
};

class DebugFormatter {
public:
  DebugFormatter(DebugSink &sink, bool alternate) : sink_(&sink), alternate_(alternate) {}

  // Whether the pretty (multi-line) form was asked for.
  bool alternate() const { return alternate_; }

  void write_str(std::string_view text) { sink_->write(text); }
  template <typename... Args> void write_fmt(fmt::format_string<Args...> f, Args &&...args) {
    fmt::memory_buffer buffer;
    fmt::format_to(std::back_inserter(buffer), f, std::forward<Args>(args)...);
    write_str(std::string_view(buffer.data(), buffer.size()));
  }

  // Renders any value through its debug form.
  template <typename T> void write(const T &value);

  class Struct;
  class Tuple;
  class List;
  using Set = List;
  class Map;
  Struct debug_struct(std::string_view name);
  Tuple debug_tuple(std::string_view name);
  List debug_list();
  Set debug_set();
  Map debug_map();

  template <typename T> static DebugArg arg(const T &value) {
    return DebugArg{&value,
                    [](const void *p, DebugFormatter &f) { f.write(*static_cast<const T *>(p)); }};
  }

  DebugSink &sink() const { return *sink_; }

private:
  DebugSink *sink_;
  bool alternate_;
};

class DebugFormatter::Struct {
public:
  template <typename T> Struct &field(std::string_view name, const T &value) {
    field_erased(name, DebugFormatter::arg(value));
    return *this;
  }
  void finish();

private:
  friend class DebugFormatter;
  Struct(DebugFormatter &f, std::string_view name);
  void field_erased(std::string_view name, DebugArg value);
  DebugFormatter *f_;
  bool has_fields_ = false;
};

class DebugFormatter::Tuple {
public:
  template <typename T> Tuple &field(const T &value) {
    field_erased(DebugFormatter::arg(value));
    return *this;
  }
  void finish();

private:
  friend class DebugFormatter;
  Tuple(DebugFormatter &f, std::string_view name);
  void field_erased(DebugArg value);
  DebugFormatter *f_;
  size_t fields_ = 0;
  bool empty_name_;
};

// Lists ("[...]") and sets ("{...}") share one builder shape.
class DebugFormatter::List {
public:
  template <typename T> List &entry(const T &value) {
    entry_erased(DebugFormatter::arg(value));
    return *this;
  }
  template <typename Range> List &entries(const Range &range) {
    for (const auto &value : range) entry(value);
    return *this;
  }
  void finish();

private:
  friend class DebugFormatter;
  List(DebugFormatter &f, std::string_view open, std::string_view close) : f_(&f), close_(close) {
    f.write_str(open);
  }
  void entry_erased(DebugArg value);
  DebugFormatter *f_;
  std::string_view close_;
  bool has_entries_ = false;
};

class DebugFormatter::Map {
public:
  template <typename K, typename V> Map &entry(const K &key, const V &value) {
    entry_erased(DebugFormatter::arg(key), DebugFormatter::arg(value));
    return *this;
  }
  void finish();

private:
  friend class DebugFormatter;
  explicit Map(DebugFormatter &f) : f_(&f) { f.write_str("{"); }
  void entry_erased(DebugArg key, DebugArg value);
  DebugFormatter *f_;
  bool has_entries_ = false;
};

inline DebugFormatter::Struct DebugFormatter::debug_struct(std::string_view name) {
  return Struct(*this, name);
}
inline DebugFormatter::Tuple DebugFormatter::debug_tuple(std::string_view name) {
  return Tuple(*this, name);
}
inline DebugFormatter::List DebugFormatter::debug_list() { return List(*this, "[", "]"); }
inline DebugFormatter::Set DebugFormatter::debug_set() { return Set(*this, "{", "}"); }
inline DebugFormatter::Map DebugFormatter::debug_map() { return Map(*this); }

// Specialize for types that can have neither a member nor an ADL `debug_fmt` (types of std).
template <typename T, typename = void> struct DebugFmt;

namespace debug_detail {
template <typename T>
concept HasMember = requires(const T &value, DebugFormatter &f) {
  value.debug_fmt(f);
};
template <typename T>
concept HasAdl = requires(const T &value, DebugFormatter &f) {
  debug_fmt(f, value);
};
template <typename T>
concept HasTrait = requires(const T &value, DebugFormatter &f) {
  DebugFmt<T>::fmt(f, value);
};
} // namespace debug_detail

template <typename T>
concept DebugRenderable =
    debug_detail::HasMember<T> || debug_detail::HasAdl<T> || debug_detail::HasTrait<T>;

template <typename T> void DebugFormatter::write(const T &value) {
  if constexpr (debug_detail::HasMember<T>) {
    value.debug_fmt(*this);
  } else if constexpr (debug_detail::HasAdl<T>) {
    debug_fmt(*this, value);
  } else {
    static_assert(debug_detail::HasTrait<T>, "type has no debug rendering");
    DebugFmt<T>::fmt(*this, value);
  }
}

// --- Built-in renderings ------------------------------------------------------------------------

// The quoted, escaped form of a text. Bytes that are not UTF-8 show as U+FFFD, or as \xFF
// escapes for texts that may hold any bytes (file names).
enum class InvalidUtf8 : uint8_t { Replace, Escape };
std::string debug_quoted(std::string_view text, InvalidUtf8 invalid = InvalidUtf8::Replace);
void write_debug_str(DebugFormatter &f, std::string_view text);
void write_debug_float(DebugFormatter &f, double value);

template <typename T> struct DebugFmt<T, std::enable_if_t<std::is_integral_v<T>>> {
  static void fmt(DebugFormatter &f, T value) {
    if constexpr (std::is_same_v<T, bool>) {
      f.write_str(value ? "true" : "false");
    } else {
      f.write_fmt("{}", value);
    }
  }
};
template <typename T> struct DebugFmt<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void fmt(DebugFormatter &f, T value) { write_debug_float(f, static_cast<double>(value)); }
};
template <> struct DebugFmt<std::string_view> {
  static void fmt(DebugFormatter &f, std::string_view value) { write_debug_str(f, value); }
};
template <> struct DebugFmt<std::string> {
  static void fmt(DebugFormatter &f, const std::string &value) { write_debug_str(f, value); }
};
template <> struct DebugFmt<const char *> {
  static void fmt(DebugFormatter &f, const char *value) { write_debug_str(f, value); }
};
template <size_t N> struct DebugFmt<char[N]> {
  static void fmt(DebugFormatter &f, const char (&value)[N]) {
    write_debug_str(f, std::string_view(value));
  }
};

template <typename T> struct DebugFmt<std::optional<T>> {
  static void fmt(DebugFormatter &f, const std::optional<T> &value) {
    if (!value) {
      f.write_str("None");
      return;
    }
    f.debug_tuple("Some").field(*value).finish();
  }
};

template <typename A, typename B> struct DebugFmt<std::pair<A, B>> {
  static void fmt(DebugFormatter &f, const std::pair<A, B> &value) {
    f.debug_tuple("").field(value.first).field(value.second).finish();
  }
};
template <typename... Ts> struct DebugFmt<std::tuple<Ts...>> {
  static void fmt(DebugFormatter &f, const std::tuple<Ts...> &value) {
    auto tuple = f.debug_tuple("");
    std::apply([&tuple](const auto &...field) { (tuple.field(field), ...); }, value);
    tuple.finish();
  }
};

template <typename T, typename A> struct DebugFmt<std::vector<T, A>> {
  static void fmt(DebugFormatter &f, const std::vector<T, A> &value) {
    f.debug_list().entries(value).finish();
  }
};
template <typename T> struct DebugFmt<std::span<const T>> {
  static void fmt(DebugFormatter &f, std::span<const T> value) {
    f.debug_list().entries(value).finish();
  }
};

// Owning pointers render as what they point to.
template <typename T, typename D> struct DebugFmt<std::unique_ptr<T, D>> {
  static void fmt(DebugFormatter &f, const std::unique_ptr<T, D> &value) { f.write(*value); }
};
template <typename T> struct DebugFmt<std::shared_ptr<T>> {
  static void fmt(DebugFormatter &f, const std::shared_ptr<T> &value) { f.write(*value); }
};

// The hash types of hash.h.
inline void debug_fmt(DebugFormatter &f, VantorHashValue value) {
  f.debug_tuple("VantorHashValue").field(value.get()).finish();
}
template <typename K> void debug_fmt(DebugFormatter &f, const Hashed<K> &value) {
  f.debug_struct("Hashed").field("hash", value.hash()).field("key", value.key()).finish();
}

// --- Printing -----------------------------------------------------------------------------------

template <typename T> struct DebugView { const T &value; };

// `fmt::format("{}", debug(x))`: compact; `"{:#}"`: pretty.
template <typename T> DebugView<T> debug(const T &value) { return DebugView<T>{value}; }

namespace debug_detail {
class StringSink final : public DebugSink {
public:
  explicit StringSink(std::string &out) : out_(&out) {}
  void write(std::string_view text) override { out_->append(text); }

private:
  std::string *out_;
};
class FmtSink final : public DebugSink {
public:
  explicit FmtSink(fmt::format_context::iterator out) : out_(out) {}
  void write(std::string_view text) override { out_ = std::copy(text.begin(), text.end(), out_); }
  fmt::format_context::iterator out() const { return out_; }

private:
  fmt::format_context::iterator out_;
};
} // namespace debug_detail

template <typename T> std::string debug_string(const T &value, bool pretty = false) {
  std::string out;
  debug_detail::StringSink sink(out);
  DebugFormatter f(sink, pretty);
  f.write(value);
  return out;
}

} // namespace torvane

template <typename T> struct fmt::formatter<torvane::DebugView<T>> {
  bool pretty = false;
  constexpr auto parse(format_parse_context &ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      pretty = true;
      ++it;
    }
    return it;
  }
  auto format(const torvane::DebugView<T> &view, format_context &ctx) const {
    torvane::debug_detail::FmtSink sink(ctx.out());
    torvane::DebugFormatter f(sink, pretty);
    f.write(view.value);
    return sink.out();
  }
};

// Display of a Hashed key is the display of the key alone.
template <typename K>
struct fmt::formatter<torvane::Hashed<K>> : fmt::formatter<std::remove_cvref_t<K>> {
  auto format(const torvane::Hashed<K> &value, format_context &ctx) const {
    return fmt::formatter<std::remove_cvref_t<K>>::format(value.key(), ctx);
  }
};
