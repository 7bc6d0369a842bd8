#include "lib/stubgen/emit.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <map>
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

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The names the items bind at their level (conditionals' branches included).
std::vector<std::string> names_bound_by(std::span<const StubItem> items) {
  std::vector<std::string> out;
  for (const StubItem &item : items) {
    switch (item.kind()) {
    case StubItemKind::Import:
      for (const std::string &name : item.get<StubImport>()->binds) {
        if (name != "*") out.push_back(name);
      }
      break;
    case StubItemKind::Function:
      out.push_back(item.get<StubFunction>()->name);
      break;
    case StubItemKind::Class:
      out.push_back(item.get<StubClass>()->name);
      break;
    case StubItemKind::Variable:
      out.push_back(item.get<StubVariable>()->name);
      break;
    case StubItemKind::Verbatim:
      if (!item.get<StubVerbatim>()->name.empty()) out.push_back(item.get<StubVerbatim>()->name);
      break;
    case StubItemKind::Conditional:
      for (const StubConditional::Branch &branch : item.get<StubConditional>()->branches) {
        for (std::string &name : names_bound_by(branch.body)) out.push_back(std::move(name));
      }
      break;
    }
  }
  return out;
}

// Imports keep the names that kept text uses; a guarded import loses its unused names, any
// import its unused private ones. A guarded name that a fallback defines again (`except
// ImportError: y = None`) stays: where the module is there, the import is what the name is.
// A fallback that is itself an import (`except ImportError: import json as j`) names a module
// that is there, so the guarded one goes. An import left with no name goes.
void drop_unused_imports(std::vector<StubItem> &items,
                         const std::set<std::string, std::less<>> &used) {
  std::set<std::string, std::less<>> defined;
  for (const StubItem &item : items) {
    if (item.kind() == StubItemKind::Import) continue;
    for (std::string &name : names_bound_by(std::span(&item, 1))) defined.insert(std::move(name));
  }
  std::erase_if(items, [&](StubItem &item) {
    auto *imp = std::get_if<StubImport>(&item.value);
    if (imp == nullptr || imp->is_future || imp->binds.empty()) return false;
    std::vector<std::string> alias_texts;
    std::vector<std::string> binds;
    for (size_t i = 0; i < imp->binds.size(); ++i) {
      const std::string &name = imp->binds[i];
      const bool fallback = imp->guarded && defined.count(name) != 0;
      const bool droppable = name != "*" && ((imp->guarded && !fallback) || is_private_name(name));
      if (droppable && used.count(name) == 0) continue;
      alias_texts.push_back(imp->alias_texts[i]);
      binds.push_back(name);
    }
    if (binds.size() == imp->binds.size()) return false;
    if (binds.empty()) return true;
    imp->text = fmt::format("{}{}", imp->prefix, fmt::join(alias_texts, ", "));
    imp->alias_texts = std::move(alias_texts);
    imp->binds = std::move(binds);
    return false;
  });
  for (StubItem &item : items) {
    if (auto *cond = std::get_if<StubConditional>(&item.value)) {
      for (StubConditional::Branch &branch : cond->branches) drop_unused_imports(branch.body, used);
    }
  }
}

// --- One declaration per name ---------------------------------------------------------------

// The members of a union annotation text, split at the `|` outside brackets and strings.
std::vector<std::string> union_members(std::string_view text) {
  std::vector<std::string> out;
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '[' || c == '(') {
      ++depth;
    } else if (c == ']' || c == ')') {
      --depth;
    } else if (c == '|' && depth == 0) {
      out.emplace_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.emplace_back(trim(text.substr(start)));
  return out;
}

// `inner` of "Wrapper[inner]", or nothing.
std::optional<std::string_view> wrapped_in(std::string_view text, std::string_view wrapper) {
  if (text.size() < wrapper.size() + 2 || !text.starts_with(wrapper) ||
      text[wrapper.size()] != '[' || text.back() != ']')
    return std::nullopt;
  return text.substr(wrapper.size() + 1, text.size() - wrapper.size() - 2);
}

// One annotation for a name declared with `a` and again with `b`: their union, members named
// once; a class variable stays one `ClassVar[...]`.
std::string merged_annotation(std::string_view a, std::string_view b) {
  const std::optional<std::string_view> class_a = wrapped_in(a, "ClassVar");
  const std::optional<std::string_view> class_b = wrapped_in(b, "ClassVar");
  if (class_a && class_b) return fmt::format("ClassVar[{}]", merged_annotation(*class_a, *class_b));
  std::vector<std::string> members = union_members(a);
  for (std::string &member : union_members(b)) {
    if (std::find(members.begin(), members.end(), member) == members.end())
      members.push_back(std::move(member));
  }
  return fmt::format("{}", fmt::join(members, " | "));
}

bool is_overload_line(std::string_view decorator) {
  return decorator == "@overload" || decorator.ends_with(".overload");
}

// A declaration that legitimately repeats its name: another signature of an overload, or a
// property's setter or deleter.
bool repeats_by_design(const StubFunction &f, const StubItem &first) {
  const StubFunction *prev = first.get<StubFunction>();
  if (prev == nullptr) return false;
  const bool overloads =
      std::any_of(f.decorators.begin(), f.decorators.end(), is_overload_line) &&
      std::any_of(prev->decorators.begin(), prev->decorators.end(), is_overload_line);
  if (overloads) return true;
  return std::any_of(f.decorators.begin(), f.decorators.end(), [&f](std::string_view d) {
    return d == fmt::format("@{}.setter", f.name) || d == fmt::format("@{}.deleter", f.name) ||
           d == fmt::format("@{}.getter", f.name);
  });
}

using Seen = std::map<std::string, size_t, std::less<>>;

// Removes the names of `imp` that are bound already; false when none is left.
bool drop_bound_names(StubImport &imp, const Seen &seen) {
  bool dropped = false;
  std::vector<std::string> alias_texts;
  std::vector<std::string> binds;
  for (size_t i = 0; i < imp.binds.size(); ++i) {
    if (imp.binds[i] != "*" && seen.count(imp.binds[i]) != 0) {
      dropped = true;
      continue;
    }
    alias_texts.push_back(imp.alias_texts[i]);
    binds.push_back(imp.binds[i]);
  }
  if (!dropped) return true;
  if (binds.empty()) return false;
  imp.text = fmt::format("{}{}", imp.prefix, fmt::join(alias_texts, ", "));
  imp.alias_texts = std::move(alias_texts);
  imp.binds = std::move(binds);
  return true;
}

// Keeps one declaration per name in one scope: checkers reject a stub that declares a name
// twice. The first declaration stays; a variable declared again takes the union of the two
// annotations; overload signatures and property accessors stay. A conditional's branches
// are scopes of their own that see the names bound before it; after it, what any branch
// binds counts as bound.
void merge_redeclarations(std::vector<StubItem> &items, Seen seen) {
  std::vector<StubItem> out;
  out.reserve(items.size());
  auto record = [&seen, &out](std::string_view name) {
    if (!name.empty()) seen.emplace(std::string(name), out.size());
  };
  for (StubItem &item : items) {
    switch (item.kind()) {
    case StubItemKind::Import: {
      auto &imp = std::get<StubImport>(item.value);
      if (imp.is_future || imp.binds.empty()) break;
      if (!drop_bound_names(imp, seen)) continue;
      for (const std::string &name : imp.binds) {
        if (name != "*") record(name);
      }
      break;
    }
    case StubItemKind::Function: {
      auto &f = std::get<StubFunction>(item.value);
      if (auto it = seen.find(f.name); it != seen.end()) {
        if (!repeats_by_design(f, out[it->second])) continue;
        break;
      }
      record(f.name);
      break;
    }
    case StubItemKind::Class: {
      auto &c = std::get<StubClass>(item.value);
      if (seen.count(c.name) != 0) continue;
      merge_redeclarations(c.body, {});
      record(c.name);
      break;
    }
    case StubItemKind::Variable: {
      auto &v = std::get<StubVariable>(item.value);
      if (auto it = seen.find(v.name); it != seen.end()) {
        if (auto *first = std::get_if<StubVariable>(&out[it->second].value)) {
          if (!first->annotation) {
            first->annotation = v.annotation;
          } else if (v.annotation && *v.annotation != *first->annotation) {
            first->annotation = merged_annotation(*first->annotation, *v.annotation);
          }
          // A value that is not the first's too would claim one the name need not have.
          if (first->annotation && first->value != v.value) first->value.reset();
        }
        continue;
      }
      record(v.name);
      break;
    }
    case StubItemKind::Verbatim: {
      auto &v = std::get<StubVerbatim>(item.value);
      if (!v.name.empty() && seen.count(v.name) != 0) continue;
      record(v.name);
      break;
    }
    case StubItemKind::Conditional: {
      auto &cond = std::get<StubConditional>(item.value);
      std::set<std::string, std::less<>> bound;
      bool any = false;
      for (StubConditional::Branch &branch : cond.branches) {
        merge_redeclarations(branch.body, seen);
        any |= !branch.body.empty();
        for (std::string &name : names_bound_by(branch.body)) bound.insert(std::move(name));
      }
      if (!any) continue;
      for (const std::string &name : bound) record(name);
      break;
    }
    }
    out.push_back(std::move(item));
  }
  items = std::move(out);
}

// --- Re-exports --------------------------------------------------------------------------------

// Writes each import of a name the module exports in the form that re-exports it from a stub:
// `from m import x as x`, `import m as m`. A name imported under another name has no such form
// (`import json as j` keeps `j` private to the stub): it is imported under its own name and
// bound by an assignment, `import json` and `j = json`, unless its own name is bound otherwise.
// A dotted `import a.b` binds `a`, which stays as written.
void mark_reexports(std::vector<StubItem> &items, const ExtractionContext &ctx) {
  auto exported = [&ctx](std::string_view name) {
    if (ctx.flags.reexport_imported_by_others && ctx.flags.imported_by_others &&
        ctx.flags.imported_by_others->count(name) != 0)
      return true;
    if (ctx.exported_names) return ctx.exported_names->count(name) != 0;
    return ctx.flags.implicit_reexport && !is_private_name(name);
  };
  std::vector<StubItem> out;
  out.reserve(items.size());
  std::vector<StubItem> aliases;
  for (StubItem &item : items) {
    if (auto *cond = std::get_if<StubConditional>(&item.value)) {
      for (StubConditional::Branch &branch : cond->branches) mark_reexports(branch.body, ctx);
      out.push_back(std::move(item));
      continue;
    }
    auto *imp = std::get_if<StubImport>(&item.value);
    if (imp == nullptr || imp->is_future) {
      out.push_back(std::move(item));
      continue;
    }
    bool changed = false;
    for (size_t i = 0; i < imp->binds.size(); ++i) {
      const std::string &text = imp->alias_texts[i];
      const std::string &bound = imp->binds[i];
      if (bound == "*" || !exported(bound)) continue;
      if (text == bound) {
        imp->alias_texts[i] = fmt::format("{0} as {0}", text);
        changed = true;
        continue;
      }
      const std::string suffix = fmt::format(" as {}", bound);
      if (!text.ends_with(suffix)) continue;
      const std::string original = text.substr(0, text.size() - suffix.size());
      const std::string root = original.substr(0, original.find('.'));
      if (ctx.top_level_names.count(root) != 0) continue;
      imp->alias_texts[i] = original;
      aliases.push_back(StubItem{StubVariable{bound, std::nullopt, original}});
      changed = true;
    }
    if (changed) imp->text = fmt::format("{}{}", imp->prefix, fmt::join(imp->alias_texts, ", "));
    out.push_back(std::move(item));
  }
  // The assignments follow the block of imports.
  auto last_import = std::find_if(
      out.rbegin(), out.rend(), [](const StubItem &i) { return i.kind() == StubItemKind::Import; });
  out.insert(last_import.base(), std::make_move_iterator(aliases.begin()),
             std::make_move_iterator(aliases.end()));
  items = std::move(out);
}

// The top-level names the stub binds otherwise than the solved annotations need them: a
// `typing` name the module binds itself (a class `Literal` of its own, or imported from a
// module of the project), or a class name the module binds to something other than an import
// of that name (`import datetime` beside an annotation naming the class `datetime.datetime`).
void same_name_imports(const std::vector<StubItem> &items,
                       std::multimap<std::string, std::string, std::less<>> &out) {
  for (const StubItem &item : items) {
    if (const auto *cond = item.get<StubConditional>()) {
      for (const StubConditional::Branch &branch : cond->branches)
        same_name_imports(branch.body, out);
      continue;
    }
    const auto *imp = item.get<StubImport>();
    if (imp == nullptr || !imp->prefix.starts_with("from ")) continue;
    std::string_view module = std::string_view(imp->prefix).substr(5);
    module = module.substr(0, module.find(' '));
    for (size_t i = 0; i < imp->binds.size(); ++i) {
      if (imp->alias_texts[i] == imp->binds[i] ||
          imp->alias_texts[i] == fmt::format("{0} as {0}", imp->binds[i]))
        out.emplace(imp->binds[i], std::string(module));
    }
  }
}

std::vector<std::string> conflicting_names(const std::vector<StubItem> &items,
                                           const ExtractionContext &ctx, ModuleName own) {
  std::multimap<std::string, std::string, std::less<>> imported; // name to its module
  same_name_imports(items, imported);
  std::vector<std::string> out;
  auto is_typing = [](const auto &entry) {
    return entry.second == "typing" || entry.second == "typing_extensions";
  };
  for (std::string_view n : ctx.imports) {
    // A star import that brings a name of another module (pyparsing's own `Literal`) binds it
    // after the header's `from typing import ...`.
    auto [star_lo, star_hi] = ctx.star_names.equal_range(n);
    if (!std::all_of(star_lo, star_hi, [](const auto &entry) {
          return entry.second.origin == "typing" || entry.second.origin == "typing_extensions";
        })) {
      out.emplace_back(n);
      continue;
    }
    if (ctx.top_level_names.count(n) == 0) continue;
    auto [lo, hi] = imported.equal_range(n);
    if (!std::any_of(lo, hi, is_typing)) out.emplace_back(n);
  }
  // A class imported under its own name from some module is taken to be the class the
  // annotation names (modules re-export their classes).
  for (const auto &[module, n] : ctx.class_imports) {
    if (module != own.as_str() && ctx.top_level_names.count(n) != 0 && imported.count(n) == 0)
      out.push_back(n);
  }
  return out;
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
  std::set<std::string, std::less<>> unnameable;
  for (int round = 0;; ++round) {
    ExtractionContext ctx{answers,
                          module,
                          flags,
                          decorated_functions_of(bindings),
                          exported_names_of(body, name, is_init),
                          {},
                          false};
    ctx.also_include = also_include;
    ctx.unnameable = unnameable;
    std::vector<StubItem> items = extract_stmts(body.span(), ctx, false, false);
    bool grew = false;
    auto want = [&](std::string_view word) {
      if (ctx.dropped_names.count(word) != 0) grew |= also_include.emplace(word).second;
    };
    for (const std::string &word : words_of_items(items)) want(word);
    for (const auto &[from, imported] : ctx.class_imports) {
      if (from == name.as_str()) want(imported);
    }
    // Names the stub binds to something else than what a solved annotation means by them:
    // such annotations are written `Incomplete` in the next round.
    for (const std::string &n : conflicting_names(items, ctx, name)) {
      if (unnameable.insert(n).second) grew = true;
    }
    if (grew && round + 1 < kMaxExtractionRounds) continue;
    // What other modules import from this one stays, used here or not.
    std::set<std::string, std::less<>> keep = words_of_items(items);
    if (flags.imported_by_others != nullptr)
      keep.insert(flags.imported_by_others->begin(), flags.imported_by_others->end());
    drop_unused_imports(items, keep);
    merge_redeclarations(items, {});
    mark_reexports(items, ctx);
    // The header names only what the declarations that stayed use.
    const std::set<std::string, std::less<>> used = words_of_items(items);
    std::erase_if(ctx.imports, [&used](std::string_view n) { return used.count(n) == 0; });
    const bool incomplete = ctx.incomplete && used.count(annotation::kIncomplete) != 0;
    std::vector<std::string> lines;
    std::set<std::string, std::less<>> header_names(ctx.imports.begin(), ctx.imports.end());
    for (const auto &[from, imported] : ctx.class_imports) {
      if (from == name.as_str() || ctx.top_level_names.count(imported) != 0) continue;
      if (used.count(imported) == 0) continue;
      lines.push_back(fmt::format("from {} import {}", from, imported));
      header_names.insert(imported);
    }
    // A name the module has from a star import of a module that imported it itself (`Union`
    // through `from .core import *`): the star-imported module's stub does not re-export its
    // imports, so the stub imports the name from where it is defined.
    for (const auto &[star_name, star] : ctx.star_names) {
      if (used.count(star_name) == 0 || header_names.count(star_name) != 0 ||
          ctx.top_level_names.count(star_name) != 0 || ctx.star_names.count(star_name) != 1 ||
          star.origin == star.source || star.origin == name.as_str())
        continue;
      lines.push_back(fmt::format("from {} import {}", star.origin, star_name));
      header_names.insert(star_name);
    }
    return emit_stub(items, ctx.imports, incomplete, lines);
  }
}

} // namespace torvane::stubgen
