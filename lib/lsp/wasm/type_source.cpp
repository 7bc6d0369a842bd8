// The links and snippets hovers quote: a position as location text (a Markdown link to the
// file when the module is a file), a one-line code snippet, the "Type source" lines of a
// hovered name (the condition that narrowed it, the first use its type was inferred from) and
// the "Go to" links to the classes named in the hovered type.

#include "lib/lsp/wasm/internal/type_source.h"
#include "lib/binding/bindings.h"
#include "lib/binding/narrow_snippet.h"
#include "lib/lsp/wasm/editor.h"
#include "python_model/internal/unicode.h"
#include "types/all.h"

#include <fmt/format.h>

#include <unordered_set>

namespace torvane::editor {

using binding::BindingKind;
using binding::Key;
using binding::KeyKind;

namespace {

// A file URL for an absolute path, its bytes percent-encoded outside the unreserved set.
std::optional<std::string> file_url(const std::filesystem::path &path) {
  if (!path.is_absolute()) return std::nullopt;
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The URL of a module's file, or none for modules without one (buffers, built-in stubs).
std::optional<std::string> module_url(const Module &module) {
  if (module.path().kind() != ModulePathKind::FileSystem) return std::nullopt;
  return file_url(module.path().as_path());
}

} // namespace

std::optional<std::string> real_file_url(const Module &module) {
  std::optional<std::filesystem::path> real = to_real_path(module.path());
  if (!real) return std::nullopt;
  std::error_code failed;
  std::filesystem::path absolute = std::filesystem::absolute(*real, failed);
  if (failed) return std::nullopt;
  return file_url(absolute);
}

std::string set_display_pos_fragment(std::string_view url, const DisplayPos &pos) {
  std::string out(url.substr(0, url.find('#')));
  if (pos.kind == DisplayPos::Kind::Notebook) {
    return fmt::format("{}#{},L{},{}", out, pos.cell, pos.cell_line.get(), pos.column);
  }
  return fmt::format("{}#L{},{}", out, pos.line.get(), pos.column);
}

std::string format_type_source_location(const Module &module, uint32_t position) {
  const DisplayPos pos = module.display_pos(position);
  const std::string text = pos.kind == DisplayPos::Kind::Notebook
                               ? fmt::format("{}:{}:{}", pos.cell, pos.cell_line.get(), pos.column)
                               : fmt::format("{}:{}", pos.line.get(), pos.column);
  std::optional<std::string> url = module_url(module);
  if (!url) return text;
  return fmt::format("[{}]({})", text, set_display_pos_fragment(*url, pos));
}

namespace {

// `code` on one line: runs of white space (any Unicode white space) as one blank, backticks as
// apostrophes (the snippet sits in a Markdown code span), cut to 80 characters.
std::optional<std::string> one_line_snippet(std::string_view code) {
  std::string out;
  bool blank = false;
  size_t chars = 0;
  while (!code.empty()) {
    size_t len = 1;
    const unsigned char first = static_cast<unsigned char>(code.front());
    // ASCII needs no decoding, and most snippets are ASCII throughout.
    const bool space = first < 0x80 ? (first == ' ' || (first >= '\t' && first <= '\r'))
                                    : unicode::is_white_space(unicode::decode_front(code, len));
    if (space) {
      blank = !out.empty();
    } else {
      if (blank) {
        out += ' ';
        ++chars;
      }
      blank = false;
      if (first == '`') {
        out += '\'';
      } else {
        out.append(code.substr(0, len));
      }
      ++chars;
    }
    code.remove_prefix(len);
  }
  if (out.empty()) return std::nullopt;
  if (chars <= 80) return out;
  // Characters, not bytes: the cut falls before the 78th character's first byte.
  std::string cut;
  size_t kept = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if ((c & 0xC0) != 0x80 && kept++ == 77) break;
    cut += out[i];
  }
  return cut + "...";
}

} // namespace

std::optional<std::string> format_code_snippet(const Module &module, uint32_t start, uint32_t end) {
  if (start == end) return std::nullopt;
  return one_line_snippet(module.code_at(TextRange{start, end}));
}

std::vector<std::string> type_source_lines(ide::EditorQuery t, const Handle &handle,
                                           uint32_t position) {
  std::vector<std::string> out;
  std::shared_ptr<const ModuleAnswers> answers = t.module_answers(handle);
  std::optional<Module> module = t.loaded_module(handle);
  std::optional<ide::IdentifierWithContext> id = t.identifier_at(handle, position);
  if (!answers || !module || !id) return out;
  std::optional<Key> key;
  const bool plain_name = id->context.kind == ide::IdentifierContext::Kind::Expr;
  if (plain_name) {
    key = id->context.expr_context == py::ExprContext::Store ? Key::definition(id->range)
                                                             : Key::bound_name(id->range);
  } else if (id->context.kind == ide::IdentifierContext::Kind::Attribute &&
             id->context.expr_context == py::ExprContext::Load && id->context.base_name_range) {
    // Reads are keyed by the name they start from: the base name's read carries the narrows
    // of its attributes.
    key = Key::bound_name(*id->context.base_name_range);
  }
  if (!key) return out;
  const binding::Bindings &b = *answers->bindings;
  std::optional<Idx<Key>> start = b.key_to_idx_hashed_opt<Key>(Hashed<const Key &>(*key));
  if (!start) return out;
  // The condition that narrowed the name.
  {
    std::unordered_set<uint32_t> seen;
    Idx<Key> idx = *start;
    while (seen.insert(idx.idx()).second) {
      const binding::Binding &binding = b.get(idx);
      const Key &k = b.idx_to_key(idx);
      if (binding.kind() == BindingKind::Narrow && k.kind() == KeyKind::Narrow) {
        std::string line = fmt::format("Narrowed by condition at {}",
                                       format_type_source_location(*module, k.range().start));
        // The test as written in Python when it has such a form, else the text at the key. It
        // is written from the narrowed name, the base of a hovered attribute, so the false side
        // of a test on `x.a` reads `not ...` there too.
        auto render = [&](TextRange r) { return format_code_snippet(*module, r.start, r.end); };
        const binding::KeyContext names = b.key_context();
        std::optional<std::string> snippet = binding::narrow_as_python_snippet(
            binding.narrow_data().op, names.name(names.narrows[k.narrow_record()].name), b.names(),
            render);
        if (!snippet) snippet = format_code_snippet(*module, k.range().start, k.range().end);
        if (snippet) line += fmt::format(": `{}`", *snippet);
        out.push_back(std::move(line));
        break;
      }
      if (binding.kind() == BindingKind::Forward || binding.kind() == BindingKind::PromoteForward ||
          binding.kind() == BindingKind::ForwardToFirstUse) {
        idx = binding.key_idx();
        continue;
      }
      break;
    }
  }
  // The first use the name's type was inferred from.
  if (!plain_name) return out;
  std::unordered_set<uint32_t> seen;
  Idx<Key> idx = *start;
  while (seen.insert(idx.idx()).second) {
    const Key &k = b.idx_to_key(idx);
    const binding::Binding &binding = b.get(idx);
    if (k.kind() == KeyKind::Definition) {
      if (binding.kind() != BindingKind::NameAssign) break;
      const auto &assign = binding.payload<binding::NameAssignData>();
      if (assign.first_use.kind != binding::FirstUse::Kind::UsedBy || !assign.first_use.used_by) {
        break;
      }
      const TextRange use = b.idx_to_key(*assign.first_use.used_by).range();
      if (use.start <= position && position < use.end) break;
      std::string line = fmt::format("Inferred from first use at {}",
                                     format_type_source_location(*module, use.start));
      if (auto snippet = format_code_snippet(*module, use.start, use.end)) {
        line += fmt::format(": `{}`", *snippet);
      }
      out.push_back(std::move(line));
      break;
    }
    switch (binding.kind()) {
    case BindingKind::Forward:
    case BindingKind::PromoteForward:
    case BindingKind::ForwardToFirstUse:
    case BindingKind::Narrow:
      idx = binding.key_idx();
      continue;
    case BindingKind::Phi: {
      std::span<const binding::BranchInfo> branches = binding.phi_branches();
      if (branches.empty()) return out;
      idx = branches[0].value_key;
      continue;
    }
    case BindingKind::LoopPhi:
      idx = binding.payload<binding::LoopPhiData>().prior;
      continue;
    default:
      return out;
    }
  }
  return out;
}

std::string go_to_links(ide::EditorQuery t, const Handle &handle, const Type &type) {
  std::vector<std::string> links;
  for (const SymbolDefPath &p : collect_symbol_def_paths(t, handle, type)) {
    std::optional<std::string> url = module_url(p.module);
    if (!url) continue;
    std::string_view name = p.qualified_name;
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
      name.remove_prefix(dot + 1);
    }
    links.push_back(fmt::format(
        "[{}]({})", name, set_display_pos_fragment(*url, p.module.display_pos(p.range.start))));
  }
  if (links.empty()) return {};
  return fmt::format("\n\nGo to {}", fmt::join(links, " | "));
}

} // namespace torvane::editor
