// The display context (registration of qualified names, the qualification rule, forced
// qualification), the sink operations that do not re-enter the renderer, and the entry points
// that build a context for one type: the standard text form, the editor's hover string and the
// parts of an insertable annotation.

#include "types/display.h"

#include "types/all.h"
#include "types/internal/tparam_text.h"
#include "types/normalize.h"
#include "types/shapes/dimkit_ops.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

#include <string>
#include <string_view>

namespace torvane {

namespace {

ModuleName marker_module() {
  static const ModuleName m = ModuleName::from_str(kDisplayMarkerModule);
  return m;
}

ModuleName typing_module() {
  static const ModuleName m = ModuleName::from_str("typing");
  return m;
}

bool is_builtins_module(ModuleName m) {
  return m.as_str() == "builtins" || m.as_str() == "__builtins__";
}

// The module a special form is written with under `fully_qualified`, or none when it is
// written bare (its definition is a builtin).
std::optional<ModuleName> special_form_module(const QName *def) {
  ModuleName m = def ? def->module_name() : typing_module();
  if (is_builtins_module(m)) return std::nullopt;
  return m;
}

const QName *callback_protocol_class(const Function &f) {
  if (f.metadata->kind.kind() != FunctionKind::Kind::CallbackProtocol) return nullptr;
  const ClassType *c = f.metadata->kind.callback_class();
  if (!c) return nullptr;
  if (c->has_known_class(KnownClass::Functools_SingleDispatchCallable) ||
      c->has_known_class(KnownClass::Singledispatch_SingleDispatchCallable)) {
    return &c->cls().qname();
  }
  return nullptr;
}

[[noreturn]] void render_failed() {
  TORVANE_FATAL("a Display implementation returned an error unexpectedly");
}

} // namespace

// QNameInfo.

bool QNameInfo::needs_qualification(ModuleName m) const {
  if (modules.len() > 1) return true;
  const Definition *d = modules.get(m);
  return d == nullptr || !d->range.has_value();
}

FmtResult QNameInfo::fmt(const QName &q, Formatter &f) const {
  ModuleName m = q.module_name();
  if (!needs_qualification(m)) {
    if (!q.parent().is_toplevel()) {
      TORVANE_FMT_TRY(f.write(q.parent().display(q.module())));
      TORVANE_FMT_TRY(f.write("."));
    }
    return f.write(q.name());
  }
  const Definition *d = modules.get(m);
  if (d == nullptr || !d->range.has_value()) return f.write(q.fmt_with_location());
  // A bounded formatter takes or refuses the name whole.
  if (f.has_limit()) return f.write(q.module_qualified_name());
  // `QName::module_qualified_name`, written piece by piece rather than built first.
  TORVANE_FMT_TRY(f.write(m.empty() ? std::string_view(".") : m.as_str()));
  TORVANE_FMT_TRY(f.write("."));
  if (!q.parent().is_toplevel()) {
    TORVANE_FMT_TRY(f.write(q.parent().display(q.module())));
    TORVANE_FMT_TRY(f.write("."));
  }
  return f.write(q.name());
}

// TypeDisplayContext.

TypeDisplayContext::TypeDisplayContext(std::span<const Type> types) {
  for (const Type &t : types) add(t);
}

TypeDisplayContext::TypeDisplayContext(std::initializer_list<const Type *> types) {
  for (const Type *t : types) add(*t);
}

void TypeDisplayContext::add(const Type &t) {
  universe(t, [&](const Type &n) {
    switch (n.kind()) {
    case TypeKind::ClassDef:
      add_class(Class(n.shared_record<TypeKind::ClassDef>()));
      return;
    case TypeKind::ClassType:
      add_class(n.get<TypeKind::ClassType>().cls());
      return;
    case TypeKind::SelfType:
      add_class(n.get<TypeKind::SelfType>().cls());
      return;
    case TypeKind::TypedDict:
    case TypeKind::PartialTypedDict: {
      const TypedDict &td = n.is(TypeKind::TypedDict) ? n.get<TypeKind::TypedDict>()
                                                      : n.get<TypeKind::PartialTypedDict>();
      if (!td.is_anonymous()) add_class(td.cls());
      return;
    }
    case TypeKind::Literal: {
      const Lit &l = n.get<TypeKind::Literal>().value;
      if (l.is_enum()) add_class(l.as_enum().cls.cls());
      return;
    }
    case TypeKind::TypeVar:
      add_qname(n.get<TypeKind::TypeVar>().qname);
      return;
    case TypeKind::ParamSpec:
      add_qname(n.get<TypeKind::ParamSpec>().qname);
      return;
    case TypeKind::TypeVarTuple:
      add_qname(n.get<TypeKind::TypeVarTuple>().qname);
      return;
    case TypeKind::Sentinel:
      add_qname(n.get<TypeKind::Sentinel>().qname);
      return;
    case TypeKind::SuperInstance: {
      const SuperInstance &s = n.get<TypeKind::SuperInstance>();
      add_class(s.cls.cls());
      add_class(s.obj.cls().cls());
      return;
    }
    case TypeKind::ShapedArray:
      add_class(n.get<TypeKind::ShapedArray>().base_class().cls());
      return;
    case TypeKind::DataFrame:
      add_class(n.get<TypeKind::DataFrame>().underlying.cls());
      return;
    case TypeKind::Series:
      add_class(n.get<TypeKind::Series>().underlying.cls());
      return;
    // The renderer writes a network module by its class name, so it is registered like the
    // class; otherwise it would print with its module and location.
    case TypeKind::NNModule:
      add_class(n.get<TypeKind::NNModule>().cls.cls());
      return;
    case TypeKind::Function:
      if (const QName *q = callback_protocol_class(n.get<TypeKind::Function>())) add_qname(*q);
      return;
    case TypeKind::Forall: {
      const ForallType &g = n.get<TypeKind::Forall>();
      if (g.body.kind() != Forallable::Kind::Function) return;
      if (const QName *q = callback_protocol_class(g.body.function())) add_qname(*q);
      return;
    }
    case TypeKind::Var:
      var_number(n.var_value());
      return;
    default:
      return;
    }
  });
}

namespace {

// Registers one definition of `q`'s short name; `number` (its number in its module) is set for
// a class.
void register_definition(SmallMap<Name, QNameInfo> &qnames, const QName &q,
                         std::optional<uint32_t> number) {
  const ModuleName m = q.module_name();
  const TextRange range = q.range();
  auto definition = [&] {
    QNameInfo::Definition d{range, std::nullopt};
    if (number) d.class_number.emplace(*number, q.module_path());
    return d;
  };
  auto entry = qnames.entry(q.id().id);
  if (entry.is_vacant()) {
    entry.insert(QNameInfo{})
        .modules.insert_hashed_unique_unchecked(Hashed<ModuleName>(m), definition());
    return;
  }
  QNameInfo &info = entry.value();
  QNameInfo::Definition *stored = info.modules.get_mut(m);
  if (stored == nullptr) {
    info.modules.insert(m, definition());
    return;
  }
  if (!stored->range.has_value()) return;
  const std::optional<std::pair<uint32_t, ModulePath>> &stored_number = stored->class_number;
  // Two classes of one file are told apart by number: records of two solves of it may give one
  // class two ranges, or one range to two classes. Anything else by range.
  const bool same_file_classes =
      number && stored_number && q.module_path() == stored_number->second;
  const bool same = same_file_classes ? *number == stored_number->first : *stored->range == range;
  if (!same) stored->range = std::nullopt;
}

} // namespace

void TypeDisplayContext::add_qname(const QName &q) {
  register_definition(qnames_, q, std::nullopt);
}

void TypeDisplayContext::add_class(const Class &c) {
  register_definition(qnames_, c.qname(), c.index().value);
}

FmtResult TypeDisplayContext::fmt_qname(const QName &q, Formatter &f) const {
  if (const QNameInfo *info = qnames_.get(q.id().id)) return info->fmt(q, f);
  return QNameInfo{}.fmt(q, f);
}

void TypeDisplayContext::qualify_names_except(std::span<const ModuleName> exempt) {
  ModuleName marker = marker_module();
  for (size_t i = 0; i < qnames_.len(); ++i) {
    QNameInfo &info = qnames_.value_at_index_mut(i);
    if (info.modules.len() != 1) continue;
    ModuleName m = info.modules.key_at(0);
    bool is_exempt = false;
    for (ModuleName e : exempt) is_exempt |= e == m;
    if (!is_exempt) info.modules.insert(marker, QNameInfo::Definition{});
  }
}

void TypeDisplayContext::qualify_all_names() {
  ModuleName marker = marker_module();
  for (size_t i = 0; i < qnames_.len(); ++i) {
    QNameInfo &info = qnames_.value_at_index_mut(i);
    if (!info.modules.contains_key(marker)) info.modules.insert(marker, QNameInfo::Definition{});
  }
}

uint64_t TypeDisplayContext::var_number(Var v) const {
  uint64_t id = v.id.get();
  if (id == 0) return 0;
  if (const uint64_t *n = var_numbers_.get(id)) return *n;
  uint64_t n = var_numbers_.len() + 1;
  var_numbers_.insert(id, n);
  return n;
}

size_t TypeDisplayContext::push_forall_scope(const TParams &tparams) const {
  size_t len = forall_scopes_.size();
  for (const Quantified &q : tparams) forall_scopes_.push_back(q.identity);
  return len;
}

TypeDisplayDisplay TypeDisplayContext::display(const Type &t) const {
  return TypeDisplayDisplay(*this, t, true);
}

TypeDisplayDisplay TypeDisplayContext::display_internal(const Type &t) const {
  return TypeDisplayDisplay(*this, t, false);
}

std::string TypeDisplayContext::display_string(const Type &t) const {
  return display(t).to_string();
}

std::string TypeDisplayContext::display_internal_string(const Type &t) const {
  return display_internal(t).to_string();
}

FmtResult TypeDisplayDisplay::fmt(Formatter &f) const {
  DisplayOutput out(*ctx_, f);
  return ctx_->fmt_helper_generic(*ty_, toplevel_, out);
}

std::string TypeDisplayDisplay::to_string() const {
  std::string s;
  Formatter f(s);
  if (fmt(f) != FmtResult::Ok) render_failed();
  return s;
}

// ClassDisplayContext.

ClassDisplayContext::ClassDisplayContext(std::span<const Class> classes) {
  for (const Class &c : classes) ctx_.add_class(c);
}

FmtResult ClassDisplayContext::fmt(const Class &c, Formatter &f) const {
  return ctx_.fmt_qname(c.qname(), f);
}

std::string ClassDisplayContext::display(const Class &c) const {
  std::string s;
  Formatter f(s);
  if (fmt(c, f) != FmtResult::Ok) render_failed();
  return s;
}

// Sinks.

FmtResult DisplayOutput::write_qname(const QName &q) { return ctx_->fmt_qname(q, *f_); }

FmtResult DisplayOutput::write_lit(const Lit &lit) {
  if (lit.is_enum()) {
    TORVANE_FMT_TRY(ctx_->fmt_qname(lit.as_enum().cls.cls().qname(), *f_));
    return f_->write_fmt(".{}", lit.as_enum().member.view());
  }
  return f_->write(torvane::display_string(lit));
}

FmtResult DisplayOutput::write_special_form(std::string_view name, const QName *def) {
  if (!ctx_->fully_qualified) return f_->write(name);
  std::optional<ModuleName> m = special_form_module(def);
  if (!m) return f_->write(name);
  return f_->write_fmt("{}.{}", m->as_str(), name);
}

namespace {
std::optional<TextRangeWithModule> location_of(const QName &q) {
  return TextRangeWithModule{q.module(), q.range()};
}
} // namespace

FmtResult OutputWithLocations::write_qname(const QName &q) {
  parts_.emplace_back(std::string(q.name()), location_of(q));
  return FmtResult::Ok;
}

FmtResult OutputWithLocations::write_lit(const Lit &lit) {
  if (lit.is_enum()) {
    const QName &cls = lit.as_enum().cls.cls().qname();
    parts_.emplace_back(fmt::format("{}.{}", cls.name(), lit.as_enum().member.view()),
                        location_of(cls));
    return FmtResult::Ok;
  }
  parts_.emplace_back(torvane::display_string(lit), std::nullopt);
  return FmtResult::Ok;
}

FmtResult OutputWithLocations::write_special_form(std::string_view name, const QName *def) {
  if (ctx_->fully_qualified) {
    if (std::optional<ModuleName> m = special_form_module(def)) {
      parts_.emplace_back(fmt::format("{}.", m->as_str()), std::nullopt);
    }
  }
  return write_builtin(name, def);
}

FmtResult OutputWithLocations::write_builtin(std::string_view name, const QName *def) {
  parts_.emplace_back(std::string(name),
                      def ? location_of(*def) : std::optional<TextRangeWithModule>());
  return FmtResult::Ok;
}

FmtResult AnnotationOutput::write_qname(const QName &q) {
  std::string rel = q.name_relative_to_module();
  const QNameInfo *info = ctx_->qname_info(q.id().id);
  if (info && !info->needs_qualification(q.module_name())) {
    push_text(rel);
  } else {
    parts_.push_back(AnnotationPart::reference(std::move(rel), q.module_name()));
  }
  return FmtResult::Ok;
}

FmtResult AnnotationOutput::write_lit(const Lit &lit) {
  if (lit.is_enum()) {
    TORVANE_FMT_TRY(write_qname(lit.as_enum().cls.cls().qname()));
    return write_fmt(".{}", lit.as_enum().member.view());
  }
  return write_fmt("{}", torvane::display_string(lit));
}

FmtResult AnnotationOutput::write_special_form(std::string_view name, const QName *def) {
  if (ctx_->fully_qualified) {
    if (std::optional<ModuleName> m = special_form_module(def)) {
      parts_.push_back(AnnotationPart::reference(std::string(name), *m));
      return FmtResult::Ok;
    }
  }
  push_text(name);
  return FmtResult::Ok;
}

// Standard text forms.

void display_fmt(std::string &out, const Type &t) {
  TypeDisplayContext ctx({&t});
  Formatter f(out);
  DisplayOutput d(ctx, f);
  if (ctx.fmt_helper_generic(t, true, d) != FmtResult::Ok) render_failed();
}

std::string display_string(const Type &t) {
  std::string s;
  display_fmt(s, t);
  return s;
}

std::string display_string(const ClassType &c) { return display_string(c.to_type()); }

std::string display_string(const Callable &c) {
  std::string s;
  display_fmt(s, c);
  return s;
}

std::string display_name_with_prefix(const Quantified &q) {
  switch (q.kind) {
  case QuantifiedKind::ParamSpec:
    return fmt::format("**{}", q.name.view());
  case QuantifiedKind::TypeVarTuple:
    return fmt::format("*{}", q.name.view());
  case QuantifiedKind::TypeVar:
  case QuantifiedKind::IntVar:
    return std::string(q.name.view());
  }
  TORVANE_UNREACHABLE("bad type parameter kind");
}

std::string display_with_bounds(const Quantified &q) {
  return detail::tparam_text(q, /*empty_constraints=*/true,
                             [](std::string &out, const Type &t) { display_fmt(out, t); });
}

std::string display_string(const TParams &ps) {
  std::string out = "[";
  for (size_t i = 0; i < ps.size(); ++i) {
    if (i > 0) out += ", ";
    out += display_with_bounds(ps[i]);
  }
  out += ']';
  return out;
}

// Editor strings.

namespace {

// Skips one leading character with the Unicode White_Space property; false when the text does
// not start with one.
bool skip_white_space(std::string_view &s) {
  if (s.empty()) return false;
  auto c0 = static_cast<unsigned char>(s[0]);
  if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) {
    s.remove_prefix(1);
    return true;
  }
  uint32_t cp = 0;
  size_t len = 0;
  if (c0 >= 0xC2 && c0 <= 0xDF && s.size() >= 2) {
    cp = (uint32_t{c0} & 0x1F) << 6 | (static_cast<unsigned char>(s[1]) & 0x3F);
    len = 2;
  } else if (c0 >= 0xE0 && c0 <= 0xEF && s.size() >= 3) {
    cp = (uint32_t{c0} & 0x0F) << 12 | (uint32_t{static_cast<unsigned char>(s[1])} & 0x3F) << 6 |
         (static_cast<unsigned char>(s[2]) & 0x3F);
    len = 3;
  } else {
    return false;
  }
  bool ws = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
            cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
  if (ws) s.remove_prefix(len);
  return ws;
}

} // namespace

std::string as_lsp_string_with_options(const Type &t, std::optional<std::string_view> name,
                                       TypeDisplayMode mode, bool expand_named_unions,
                                       std::optional<ModuleName> current_module) {
  TypeDisplayContext ctx({&t});
  ctx.display_mode = mode;
  if (current_module) {
    ModuleName exempt[] = {ModuleName::from_str("builtins"), *current_module};
    ctx.qualify_names_except(exempt);
  }
  if (expand_named_unions) ctx.expand_named_unions = true;
  std::string text = ctx.display_string(t);
  if (!name || !is_toplevel_callable(t) || text.empty()) return text;
  std::string_view rest = text;
  while (skip_white_space(rest)) {
  }
  if (rest.empty() || rest[0] != '(') return text;
  return fmt::format("def {}{}: ...", *name, rest);
}

std::vector<AnnotationPart> get_annotation_parts(const Type &t, const Stdlib *stdlib) {
  TypeDisplayContext ctx({&t});
  ctx.stdlib = stdlib;
  ctx.plain_self = true;
  ctx.use_underlying_types = true;
  ctx.callables_as_annotations = true;
  ModuleName exempt[] = {ModuleName::from_str("builtins")};
  ctx.qualify_names_except(exempt);
  ctx.fully_qualified = true;
  AnnotationOutput out(ctx);
  if (ctx.fmt_helper_generic(t, false, out) != FmtResult::Ok) render_failed();
  return std::move(out).take_parts();
}

std::vector<OutputWithLocations::Part> get_parts_with_locations(const TypeDisplayContext &ctx,
                                                                const Type &t) {
  OutputWithLocations out(ctx);
  if (ctx.fmt_helper_generic(t, false, out) != FmtResult::Ok) render_failed();
  return std::move(out).take_parts();
}

} // namespace torvane
