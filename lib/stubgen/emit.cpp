// File: lib/stubgen/emit.cpp

#include "lib/stubgen/emit.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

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
    case StubItemKind::Conditional: {
      const std::string body_indent = fmt::format("{}    ", indent);
      for (const StubConditional::Branch &branch : item.get<StubConditional>()->branches) {
        out += fmt::format("{}{}:\n", indent, branch.header);
        emit_items(branch.body, out, body_indent, kStartState);
        if (branch.body.empty()) out += fmt::format("{}...\n", body_indent);
      }
      break;
    }
    }
    previous = kind;
  }
}

std::string emit_stub(std::span<const StubItem> items, const annotation::TypingImports &imports,
                      bool incomplete, std::span<const std::string> import_lines) {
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
  for (const std::string &line : import_lines) header += fmt::format("{}\n", line);
  if (futures && !header.empty()) out += "\n";
  if (!header.empty()) out += header + "\n";
  const uint8_t previous =
      (!futures || !header.empty()) ? kStartState : static_cast<uint8_t>(StubItemKind::Import);
  emit_items(items, out, "", previous);
  if (out.empty() || out.back() != '\n') out += "\n";
  return out;
}

} // namespace torvane::stubgen

namespace torvane::stubgen {

namespace {

bool is_private_name(std::string_view name) {
  return name.starts_with("_") && !(name.starts_with("__") && name.ends_with("__"));
}

// Imports keep the names that kept text uses; a guarded import loses its unused names, any
// import its unused private ones. An import left with no name goes.
void drop_unused_imports(std::vector<StubItem> &items,
                         const std::set<std::string, std::less<>> &used) {
  std::erase_if(items, [&used](StubItem &item) {
    auto *imp = std::get_if<StubImport>(&item.value);
    if (imp == nullptr || imp->is_future || imp->binds.empty()) return false;
    std::string kept;
    bool dropped = false;
    for (size_t i = 0; i < imp->binds.size(); ++i) {
      const std::string &name = imp->binds[i];
      const bool droppable = name != "*" && (imp->guarded || is_private_name(name));
      if (droppable && used.count(name) == 0) {
        dropped = true;
        continue;
      }
      if (!kept.empty()) kept += ", ";
      kept += imp->alias_texts[i];
    }
    if (!dropped) return false;
    if (kept.empty()) return true;
    imp->text = imp->prefix + kept;
    return false;
  });
  for (StubItem &item : items) {
    if (auto *cond = std::get_if<StubConditional>(&item.value)) {
      for (StubConditional::Branch &branch : cond->branches) drop_unused_imports(branch.body, used);
    }
  }
}

// Each added name can only add names again, and a module has finitely many; the bound is a
// guard against a cycle of text that no real module writes.
constexpr int kMaxExtractionRounds = 16;

} // namespace

std::string module_stub_text(const alt::Answers &answers, const Module &module, ModuleName name,
                             bool is_init, ExtractionFlags flags) {
  const binding::Bindings &bindings = answers.bindings();
  // The bindings own the statements their keys point into.
  const py::NodeList<py::Stmt> &body = bindings.ast().body;
  std::set<std::string, std::less<>> also_include;
  for (int round = 0;; ++round) {
    ExtractionContext ctx{answers,
                          module,
                          flags,
                          decorated_functions_of(bindings),
                          exported_names_of(body, name, is_init),
                          {},
                          false};
    ctx.also_include = also_include;
    std::vector<StubItem> items = extract_stmts(body.span(), ctx, false, false);
    bool grew = false;
    auto want = [&](std::string_view word) {
      if (ctx.dropped_names.count(word) != 0) grew |= also_include.emplace(word).second;
    };
    for (const std::string &word : words_of_items(items)) want(word);
    for (const auto &[from, imported] : ctx.class_imports) {
      if (from == name.as_str()) want(imported);
    }
    if (grew && round + 1 < kMaxExtractionRounds) continue;
    drop_unused_imports(items, words_of_items(items));
    std::vector<std::string> lines;
    for (const auto &[from, imported] : ctx.class_imports) {
      if (from == name.as_str() || ctx.top_level_names.count(imported) != 0) continue;
      lines.push_back(fmt::format("from {} import {}", from, imported));
    }
    return emit_stub(items, ctx.imports, ctx.incomplete, lines);
  }
}

} // namespace torvane::stubgen
