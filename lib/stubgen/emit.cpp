// File: lib/stubgen/emit.cpp

#include "lib/stubgen/emit.h"

#include <fmt/format.h>

namespace torvane::stubgen {

namespace {

bool is_def_or_class(uint8_t kind) {
  return kind == static_cast<uint8_t>(StubItemKind::Function) ||
         kind == static_cast<uint8_t>(StubItemKind::Class);
}

// The blank lines between an item of kind `previous` and one of kind `next`.
int blank_lines(uint8_t previous, uint8_t next, bool top_level) {
  if (previous == kStartState) return 0;
  if (is_def_or_class(next) || is_def_or_class(previous)) return top_level ? 2 : 1;
  if (previous == next && (next == static_cast<uint8_t>(StubItemKind::Import) ||
                           next == static_cast<uint8_t>(StubItemKind::Variable)))
    return 0;
  return 1;
}

void emit_param(const StubParam &p, std::string &out) {
  if (p.is_marker()) {
    out += p.name;
    return;
  }
  out += p.prefix;
  out += p.name;
  if (p.annotation) {
    out += ": ";
    out += *p.annotation;
  }
  if (p.default_value) {
    out += p.annotation ? " = " : "=";
    out += *p.default_value;
  }
}

void emit_function(const StubFunction &f, std::string &out, std::string_view indent) {
  for (const std::string &d : f.decorators) out += fmt::format("{}{}\n", indent, d);
  out += indent;
  if (f.is_async) out += "async ";
  out += "def ";
  out += f.name;
  if (f.type_params) out += *f.type_params;
  out += "(";
  for (size_t i = 0; i < f.params.size(); ++i) {
    if (i != 0) out += ", ";
    emit_param(f.params[i], out);
  }
  out += ")";
  if (f.return_annotation) out += fmt::format(" -> {}", *f.return_annotation);
  if (!f.docstring) {
    out += ": ...\n";
    return;
  }
  out += fmt::format(":\n{0}    {1}\n{0}    ...\n", indent, *f.docstring);
}

void emit_class(const StubClass &c, std::string &out, std::string_view indent) {
  for (const std::string &d : c.decorators) out += fmt::format("{}{}\n", indent, d);
  out += fmt::format("{}class {}", indent, c.name);
  if (c.type_params) out += *c.type_params;
  if (!c.bases.empty()) out += fmt::format("({})", c.bases);
  out += ":\n";
  const std::string body_indent = fmt::format("{}    ", indent);
  if (c.docstring) out += fmt::format("{}{}\n", body_indent, *c.docstring);
  emit_items(c.body, out, body_indent, kStartState);
  if (c.body.empty()) out += fmt::format("{}...\n", body_indent);
}

} // namespace

void emit_items(std::span<const StubItem> items, std::string &out, std::string_view indent,
                uint8_t previous) {
  for (const StubItem &item : items) {
    if (const StubImport *imp = item.get<StubImport>(); imp && imp->is_future) continue;
    const auto kind = static_cast<uint8_t>(item.kind());
    for (int i = blank_lines(previous, kind, indent.empty()); i > 0; --i) out += "\n";
    switch (item.kind()) {
    case StubItemKind::Import:
      out += fmt::format("{}{}\n", indent, item.get<StubImport>()->text);
      break;
    case StubItemKind::Verbatim:
      out += fmt::format("{}{}\n", indent, item.get<StubVerbatim>()->text);
      break;
    case StubItemKind::Variable: {
      const StubVariable &v = *item.get<StubVariable>();
      out += indent;
      out += v.name;
      if (v.annotation) out += fmt::format(": {}", *v.annotation);
      if (v.value) out += fmt::format(" = {}", *v.value);
      out += "\n";
      break;
    }
    case StubItemKind::Function:
      emit_function(*item.get<StubFunction>(), out, indent);
      break;
    case StubItemKind::Class:
      emit_class(*item.get<StubClass>(), out, indent);
      break;
    }
    previous = kind;
  }
}

std::string emit_stub(std::span<const StubItem> items, const annotation::TypingImports &imports,
                      bool incomplete) {
  std::string out;
  bool futures = false;
  for (const StubItem &item : items) {
    const StubImport *imp = item.get<StubImport>();
    if (imp == nullptr || !imp->is_future) continue;
    out += imp->text;
    out += "\n";
    futures = true;
  }
  std::string header;
  if (!imports.empty()) {
    header += "from typing import ";
    bool first = true;
    for (std::string_view name : imports) {
      if (!first) header += ", ";
      header += name;
      first = false;
    }
    header += "\n";
  }
  if (incomplete) header += "from _typeshed import Incomplete\n";
  if (futures && !header.empty()) out += "\n";
  if (!header.empty()) out += header + "\n";
  const uint8_t previous =
      (!futures || !header.empty()) ? kStartState : static_cast<uint8_t>(StubItemKind::Import);
  emit_items(items, out, "", previous);
  if (out.empty() || out.back() != '\n') out += "\n";
  return out;
}

} // namespace torvane::stubgen
