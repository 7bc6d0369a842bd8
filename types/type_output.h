// Where the type printer's text goes. The renderer (types/internal/render.h) never writes
// text itself: every piece goes through the eight operations of a sink, and the sink decides
// what it becomes.
//
// - `DisplayOutput`: plain text into a `Formatter` (messages, hovers, editor strings).
// - `OutputWithLocations`: text parts, each with the location of the definition it names
//   (clickable inlay-hint labels).
// - `AnnotationOutput`: the parts of an annotation that can be inserted into source code,
//   plain text and names that come from a module (the editor adds the imports).
//
// The renderer is a template over the sink type (`TypeOutput` below is the compile-time
// interface); there is no virtual table of sinks. Every operation returns a `FmtResult`, and a
// writer stops at the first error and returns it unchanged (TORVANE_FMT_TRY).

#pragma once

#include "types/deps/adapters.h"
#include "types/type.h"

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane {

class Lit;
class TypeDisplayContext;

// Success, or a formatting error (a destination that refused text).
enum class [[nodiscard]] FmtResult : uint8_t{Ok, Error};

#define TORVANE_FMT_TRY(expr)                                                                      \
  do {                                                                                             \
    if (::torvane::FmtResult torvane_fmt_r_ = (expr); torvane_fmt_r_ != ::torvane::FmtResult::Ok)  \
      return torvane_fmt_r_;                                                                       \
  } while (false)

// The text destination of `DisplayOutput`: appends to a string. A formatter made with a byte
// limit refuses any write that would pass the limit (nothing of that write is appended), so a
// rendering can be bounded; the renderer then stops and reports the error.
class Formatter {
public:
  explicit Formatter(std::string &out) : out_(&out) {}
  static Formatter with_limit(std::string &out, size_t limit) {
    Formatter f(out);
    f.limit_ = limit;
    return f;
  }

  FmtResult write(std::string_view s) {
    if (limit_ != std::numeric_limits<size_t>::max() && out_->size() + s.size() > limit_) {
      return FmtResult::Error;
    }
    out_->append(s);
    return FmtResult::Ok;
  }
  FmtResult write_char(char c) { return write(std::string_view(&c, 1)); }
  template <class... A> FmtResult write_fmt(fmt::format_string<A...> f, A &&...args) {
    if (limit_ == std::numeric_limits<size_t>::max()) {
      fmt::format_to(std::back_inserter(*out_), f, std::forward<A>(args)...);
      return FmtResult::Ok;
    }
    return write(fmt::format(f, std::forward<A>(args)...));
  }
  std::string &buffer() { return *out_; }
  bool has_limit() const { return limit_ != std::numeric_limits<size_t>::max(); }

private:
  std::string *out_;
  size_t limit_ = std::numeric_limits<size_t>::max();
};

// A location: a module and a text range in it (the range of a definition's name).
struct TextRangeWithModule {
  Module module;
  TextRange range;
};

// One piece of an insertable annotation: plain text, or a name that comes from `module`
// (written by its text alone; the consumer imports or qualifies it).
struct AnnotationPart {
  enum class Kind : uint8_t { Text, Reference };
  Kind kind = Kind::Text;
  std::string text;
  std::optional<ModuleName> module; // Reference only

  static AnnotationPart text_part(std::string t) { return {Kind::Text, std::move(t), {}}; }
  static AnnotationPart reference(std::string t, ModuleName m) {
    return {Kind::Reference, std::move(t), m};
  }
  friend bool operator==(const AnnotationPart &, const AnnotationPart &) = default;
};

// The compile-time interface every sink implements.
template <class O>
concept TypeOutput = requires(O &o, std::string_view s, const QName &q, const QName *def,
                              const Lit &lit, ModuleName m, const Type &t) {
  { o.context() } -> std::same_as<const TypeDisplayContext &>;
  { o.write_str(s) } -> std::same_as<FmtResult>;
  { o.write_qname(q) } -> std::same_as<FmtResult>;
  { o.write_lit(lit) } -> std::same_as<FmtResult>;
  { o.write_special_form(s, def) } -> std::same_as<FmtResult>;
  { o.write_reference(m, s) } -> std::same_as<FmtResult>;
  { o.write_builtin(s, def) } -> std::same_as<FmtResult>;
  { o.write_type(t) } -> std::same_as<FmtResult>;
};

// Plain text. Qualified names go through the context's qualification rules.
class DisplayOutput {
public:
  DisplayOutput(const TypeDisplayContext &ctx, Formatter &f) : ctx_(&ctx), f_(&f) {}

  const TypeDisplayContext &context() const { return *ctx_; }
  Formatter &formatter() const { return *f_; }

  FmtResult write_str(std::string_view s) { return f_->write(s); }
  FmtResult write_qname(const QName &q);
  FmtResult write_lit(const Lit &lit);
  FmtResult write_special_form(std::string_view name, const QName *def);
  FmtResult write_reference(ModuleName module, std::string_view name) {
    return f_->write_fmt("{}.{}", module.as_str(), name);
  }
  FmtResult write_builtin(std::string_view name, const QName *) { return f_->write(name); }
  template <class... A> FmtResult write_fmt(fmt::format_string<A...> f, A &&...args) {
    return f_->write_fmt(f, std::forward<A>(args)...);
  }
  // The context's plain display of the nested type, at top level.
  FmtResult write_type(const Type &t);

private:
  const TypeDisplayContext *ctx_;
  Formatter *f_;
};

// Text parts with the location of the definition each names. Names are never
// module-qualified here: locations tell equal short names apart.
class OutputWithLocations {
public:
  using Part = std::pair<std::string, std::optional<TextRangeWithModule>>;

  explicit OutputWithLocations(const TypeDisplayContext &ctx) : ctx_(&ctx) {}

  const TypeDisplayContext &context() const { return *ctx_; }
  const std::vector<Part> &parts() const { return parts_; }
  std::vector<Part> take_parts() && { return std::move(parts_); }

  FmtResult write_str(std::string_view s) {
    parts_.emplace_back(std::string(s), std::nullopt);
    return FmtResult::Ok;
  }
  FmtResult write_qname(const QName &q);
  FmtResult write_lit(const Lit &lit);
  FmtResult write_special_form(std::string_view name, const QName *def);
  FmtResult write_reference(ModuleName module, std::string_view name) {
    parts_.emplace_back(fmt::format("{}.{}", module.as_str(), name), std::nullopt);
    return FmtResult::Ok;
  }
  FmtResult write_builtin(std::string_view name, const QName *def);
  template <class... A> FmtResult write_fmt(fmt::format_string<A...> f, A &&...args) {
    parts_.emplace_back(fmt::format(f, std::forward<A>(args)...), std::nullopt);
    return FmtResult::Ok;
  }
  // Renders the nested type into this sink, so its parts keep their locations.
  FmtResult write_type(const Type &t);

private:
  const TypeDisplayContext *ctx_;
  std::vector<Part> parts_;
};

// The parts of an insertable annotation. Consecutive text is merged into one `Text` part;
// `Reference` parts are never merged.
class AnnotationOutput {
public:
  explicit AnnotationOutput(const TypeDisplayContext &ctx) : ctx_(&ctx) {}

  const TypeDisplayContext &context() const { return *ctx_; }
  const std::vector<AnnotationPart> &parts() const { return parts_; }
  std::vector<AnnotationPart> take_parts() && { return std::move(parts_); }

  // The one way text enters the list: appended to a last `Text` part, else a new part (also
  // for empty text).
  void push_text(std::string_view s) {
    if (!parts_.empty() && parts_.back().kind == AnnotationPart::Kind::Text) {
      parts_.back().text.append(s);
      return;
    }
    parts_.push_back(AnnotationPart::text_part(std::string(s)));
  }

  FmtResult write_str(std::string_view s) {
    push_text(s);
    return FmtResult::Ok;
  }
  FmtResult write_qname(const QName &q);
  FmtResult write_lit(const Lit &lit);
  FmtResult write_special_form(std::string_view name, const QName *def);
  FmtResult write_reference(ModuleName module, std::string_view name) {
    parts_.push_back(AnnotationPart::reference(std::string(name), module));
    return FmtResult::Ok;
  }
  FmtResult write_builtin(std::string_view name, const QName *) { return write_str(name); }
  template <class... A> FmtResult write_fmt(fmt::format_string<A...> f, A &&...args) {
    push_text(fmt::format(f, std::forward<A>(args)...));
    return FmtResult::Ok;
  }
  // Renders the nested type into this sink, so its references survive.
  FmtResult write_type(const Type &t);

private:
  const TypeDisplayContext *ctx_;
  std::vector<AnnotationPart> parts_;
};

static_assert(TypeOutput<DisplayOutput>);
static_assert(TypeOutput<OutputWithLocations>);
static_assert(TypeOutput<AnnotationOutput>);

} // namespace torvane
