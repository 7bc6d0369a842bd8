// Display adapters. Many values of the checker cannot print themselves alone: a key needs its
// module to turn a byte range into a line and column, a binding needs the binding table to
// name the keys it refers to. Every printable value here is an ordinary fmt-formattable value,
// so it goes straight into `fmt::format`, `fmt::format_to` or another value's formatter; the
// adapters hold references only and format nothing until they are printed.
//
//   - `display_with(value, ctx)`: prints a value that has a member
//     `FmtSink fmt(FmtSink out, const Ctx &ctx) const`, with that context.
//   - `Fmt(f)`: a printable piece made from a function `FmtSink f(FmtSink out)`.
//   - `intersperse_iter(sep, f)`: prints the items of the range `f()` returns, separated by
//     `sep`; `f` is called anew on every print, so the value can be printed repeatedly.
//
// And the count texts of summaries: `pluralize`, `number_thousands`, `count`.
//
// NOTE: the output sink is fmt's own buffer iterator. Writing into it cannot fail; output to
// files and streams is formatted into memory first and written (and checked) once.

#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace torvane {

// Where display forms write.
using FmtSink = fmt::format_context::iterator;

// A value that prints itself with the help of a context of type Ctx.
template <typename T, typename Ctx>
concept DisplayWith = requires(const T &value, FmtSink out, const Ctx &ctx) {
  { value.fmt(out, ctx) } -> std::same_as<FmtSink>;
};

// The pair made by `display_with`: refers to both, copies neither.
template <typename T, typename Ctx> struct DisplayWithCtx {
  const T &value;
  const Ctx &ctx;
};

template <typename T, typename Ctx>
requires DisplayWith<T, Ctx> DisplayWithCtx<T, Ctx> display_with(const T &value, const Ctx &ctx) {
  return DisplayWithCtx<T, Ctx>{value, ctx};
}

// A printable value wrapping a function that writes into the sink.
template <typename F> struct Fmt {
  F f;
  explicit Fmt(F fn) : f(std::move(fn)) {}
};

// A separated list; see intersperse_iter.
template <typename F> struct Intersperse {
  std::string_view separator;
  F items;
};

template <typename F> Intersperse<F> intersperse_iter(std::string_view separator, F items) {
  return Intersperse<F>{separator, std::move(items)};
}

// "word" when n is 1, otherwise "words" (zero is plural).
std::string pluralize(uint64_t n, std::string_view word);

// Decimal digits in groups of three joined by ",": 1234567 gives "1,234,567".
std::string number_thousands(uint64_t n);

// "{number_thousands(n)} {pluralize(n, word)}": "1 error", "12,345 modules".
std::string count(uint64_t n, std::string_view word);

// Writes `text` into the sink.
inline FmtSink write_str(FmtSink out, std::string_view text) {
  return std::copy(text.begin(), text.end(), out);
}

} // namespace torvane

// The adapters take no format spec of their own: "{}" only.
template <typename T, typename Ctx> struct fmt::formatter<torvane::DisplayWithCtx<T, Ctx>> {
  constexpr auto parse(format_parse_context &ctx) { return ctx.begin(); }
  auto format(const torvane::DisplayWithCtx<T, Ctx> &d, format_context &ctx) const {
    return d.value.fmt(ctx.out(), d.ctx);
  }
};

template <typename F> struct fmt::formatter<torvane::Fmt<F>> {
  constexpr auto parse(format_parse_context &ctx) { return ctx.begin(); }
  auto format(const torvane::Fmt<F> &f, format_context &ctx) const { return f.f(ctx.out()); }
};

template <typename F> struct fmt::formatter<torvane::Intersperse<F>> {
  constexpr auto parse(format_parse_context &ctx) { return ctx.begin(); }
  auto format(const torvane::Intersperse<F> &list, format_context &ctx) const {
    auto out = ctx.out();
    bool first = true;
    for (auto &&item : list.items()) {
      if (!first) out = torvane::write_str(out, list.separator);
      first = false;
      out = fmt::format_to(out, "{}", item);
    }
    return out;
  }
};
