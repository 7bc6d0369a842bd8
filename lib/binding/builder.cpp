// The driver of a module's binding (`Bindings::new_`), the builtins checks and the builder's
// error reporting.

#include "lib/binding/builder.h"
#include "lib/binding/shapes/shape_hooks.h"

#include "python_parser/ast_ops.h"
#include "types/globals.h"
#include "types/special_form.h"
#include "util/check.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace torvane::binding {

bool is_docstring_stmt(const py::Stmt &s) {
  const auto *e = s.dyn<py::StmtExpr>();
  return e != nullptr && e->value.is<py::ExprStringLiteral>();
}

BindingsBuilder::BindingsBuilder(Bindings &out, const LookupExport &lookup, SysInfo sys_info,
                                 const BindingsOptions &options)
    : out_(out), keys_(out.table_), lookup_(lookup), sys_info_(sys_info), options_(options),
      module_name_(out.module().name()), is_init_(out.module().path().is_init()),
      is_stub_(out.module().path().is_interface()),
      function_globals_(out.table_.names(), out.module().name(), out.module().path().is_init(),
                        sys_info),
      errors_(out.module(), options.error_style), scopes_(options.keep_scope_tree),
      metadata_(std::make_shared<BindingsMetadata>()),
      semantic_(scopes_, out.table_.names(), sys_info), answers_(lookup, out.module().name()),
      definer_(scopes_, keys_, errors_, options_, lookup, answers_, function_globals_,
               DefinitionRecords{out.class_field_keys_, out.unreachable_definitions_,
                                 out.nested_global_names_},
               DefinerModule{out.module().name(), out.module().path().is_interface(),
                             out.module().path().is_init(), sys_info}),
      receivers_(
          scopes_, keys_, [this](const py::Expr &e) { return as_special_export(e); },
          [this](NameId name, std::optional<NameId> base) {
            return scopes_as_special_export(name, base);
          }),
      shape_context_(new_shape_context()), signature_context_(new_signature_context()) {
  if (scopes_.keeps_scope_tree()) self_attribute_assignments_.emplace();
}

namespace {

template <class K> void reserve_family(BindingTable &table, size_t n) {
  auto &family = table.family<K>();
  family.index.reserve(n);
  family.slots.reserve(n);
}

} // namespace

void BindingsBuilder::reserve_for(size_t text_bytes, size_t tree_bytes) {
  // Most modules make a key per 55 to 115 bytes of syntax tree (the text also counts
  // comments, docstrings and layout), so a key per 64 bytes of tree spares most of them any
  // growth (and rehash) of the main family's table and of the reads (filed by the position of
  // their own key). Modules of big literal tables have a tree far denser in nodes than in
  // keys: a key per 8 bytes of text caps them, or several bound at once raise the peak. The
  // freeze gives the room left over back. About a third of the keys are name reads deferred
  // to the end of the walk: their list is sized the same way.
  size_t keys = std::min(tree_bytes / 64, text_bytes / 8);
  reserve_family<Key>(keys_.table(), keys);
  name_reads_.reserve(keys, keys / 3);
  // A module has a distinct name per 40 to 140 bytes of text (half of them under 70): a name
  // per 48 bytes spares most modules every growth of the name table, which the freeze trims.
  keys_.table().names().reserve(text_bytes / 48);
  // The families beside the main one that most modules fill past a few entries, at about
  // their share of its keys over Django and the stubs it reads.
  reserve_family<KeyExpect>(keys_.table(), keys / 24);
  reserve_family<KeyExport>(keys_.table(), keys / 32);
  reserve_family<KeyClassField>(keys_.table(), keys / 32);
  reserve_family<KeyDecoratedFunction>(keys_.table(), keys / 48);
  reserve_family<KeyUndecoratedFunction>(keys_.table(), keys / 48);
  reserve_family<KeyUndecoratedFunctionRange>(keys_.table(), keys / 48);
}

SignatureContext BindingsBuilder::new_signature_context() {
  return SignatureContext{keys_,
                          scopes_,
                          definer_,
                          errors_,
                          module_name_,
                          [this](const py::Expr &e) { return as_special_export(e); },
                          [this](py::Expr &e) { ensure_lazy_type(e); },
                          [this](py::Expr &e) {
                            Usage u = Usage::static_type(false);
                            ensure_expr(e, u);
                          }};
}

ShapeContext BindingsBuilder::new_shape_context() {
  return ShapeContext{*shapes_,
                      out_.module(),
                      module_name_,
                      out_.shape_declarations_,
                      out_.bound_shape_comments_,
                      keys_,
                      scopes_,
                      errors_,
                      [this](const py::Expr &e) { return as_special_export(e); },
                      [this](py::Expr &e, LegacyTParamCollector *collector,
                             bool in_string_annotation, bool in_subscript_type, Usage &usage,
                             bool is_class_member_annotation) {
                        ensure_type_impl(e, collector, in_string_annotation, in_subscript_type,
                                         usage, is_class_member_annotation);
                      },
                      [this](py::Expr &arg, Usage &usage) {
                        // A fresh syntax checker: the checks see the lambda without the enclosing
                        // context.
                        semantic_.check_expr(arg);
                        bind_lambda(arg.as<py::ExprLambda>(), usage, true);
                      }};
}

std::vector<TextRange> BindingsBuilder::merge_ranges(std::vector<TextRange> ranges) {
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](TextRange a, TextRange b) { return a.start < b.start; });
  std::vector<TextRange> out;
  for (TextRange r : ranges) {
    if (!out.empty() && r.start <= out.back().end) {
      out.back().start = std::min(out.back().start, r.start);
      out.back().end = std::max(out.back().end, r.end);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

void BindingsBuilder::check_builtin_module(ModuleName module, bool optional) {
  if (auto err = lookup_.module_exists(module)) {
    // The places looked in go with it: a configured typeshed without the module names itself.
    if (!optional) {
      std::string header = fmt::format("Cannot find `{}`: {}", module, err->first_line());
      for (size_t i = 1; i < err->lines.size(); ++i)
        header += fmt::format("{}{}", i == 1 ? " " : "; ", err->lines[i]);
      errors_.internal_error(TextRange{0, 0}, std::move(header));
    }
    return;
  }
  (void)lookup_.get_wildcard(module);
}

// ---- The driver

void BindingsBuilder::bind_implicit_names() {
  const Scope &module_scope = current();
  TORVANE_CHECK(module_scope.kind.is(ScopeKind::Kind::Module),
                "matches!(module_scope.scope.kind, ScopeKind::Module)");
  std::vector<std::pair<NameId, ModuleName>> shadows;
  for (const auto &[name, m] : module_scope.builtin_shadows) shadows.emplace_back(name, m);
  for (const auto &[name, m] : shadows) {
    Idx<Key> idx = keys_.key_idx(Key::import(name, TextRange{0, 0}));
    definer_.insert_implicit_builtin_binding(idx, m, name);
    definer_.bind_name(name, idx, FlowStyle::import_from(keys_.arena().make<ModuleName>(m), name));
  }
  // Every module binds them: their names are interned once per process, not per module.
  static const std::array<py::Name, IMPLICIT_GLOBALS.size()> implicit_names = [] {
    std::array<py::Name, IMPLICIT_GLOBALS.size()> out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = py::Name(IMPLICIT_GLOBALS[i].name);
    return out;
  }();
  static const py::Name doc_name("__doc__");
  for (uint8_t i = 0; i < IMPLICIT_GLOBALS.size(); ++i) {
    NameId name = intern(implicit_names[i]);
    Idx<Key> idx = keys_.key_idx(Key::implicit_global(name));
    keys_.insert_idx(idx, Binding::global(i));
    definer_.bind_name(name, idx, FlowStyle::other());
  }
  NameId doc = intern(doc_name);
  Idx<Key> idx = keys_.key_idx(Key::implicit_global(doc));
  keys_.insert_idx(idx, Binding::global(module_has_docstring_ ? 11 : 12));
  definer_.bind_name(doc, idx, FlowStyle::other());
}

void BindingsBuilder::run(py::ModModule &module, const ExportsView &exports) {
  // First: the comments may add statements to any body, the module's included.
  type_comments_ = apply_type_comments(out_.module(), module, keys_.arena().py_arena(), errors_);
  out_.type_comment_annotated_ = std::move(type_comments_.annotated);
  std::span<const py::Stmt> body = module.body.span();
  reserve_for(out_.module().contents().size(), out_.ast_->arena.used_bytes());
  function_globals_.set_module(body, out_.module().contents());
  module_has_docstring_ = !body.empty() && is_docstring_stmt(body.front());
  {
    PytestAliases aliases = PytestAliases::from_stmts(body);
    if (!aliases.pytest_aliases.empty() || !aliases.fixture_aliases.empty())
      out_.pytest_ = PytestBindingInfo{std::move(aliases), {}};
  }

  // Shape comments: the directive must come before the first real statement.
  TextSize gate = static_cast<TextSize>(out_.module().contents().size());
  for (const py::Stmt &s : body) {
    if (&s == &body.front() && is_docstring_stmt(s)) continue;
    gate = s.range().start;
    break;
  }
  // Only a text that holds the directive pays for the comment table.
  std::string_view head = std::string_view(out_.module().contents()).substr(0, gate);
  bool may_enable = head.find("enable-shape-type-comments") != std::string_view::npos;
  for (const auto &[line, comment] :
       may_enable ? out_.module().ignore().comments() : SmallMap<LineNumber, Comment>()) {
    if (comment.range.start >= gate) break;
    std::string_view t = out_.module().code_at(comment.range);
    if (!t.empty() && t.front() == '#') t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    if (t == "enable-shape-type-comments") {
      read_shape_comments(shape_context_, module);
      break;
    }
  }

  ScopeKind module_kind;
  module_kind.kind = ScopeKind::Kind::Module;
  Scope module_scope = Scope::make(std::move(module_kind), module.range, 0);
  // The export table summarised the same statements, unless type comments have rewritten some.
  const Definitions *summary =
      type_comments_.annotations.empty() ? exports.top_level_definitions() : nullptr;
  definer_.init_current_static(module_scope, body, true, false, false, /*free_names=*/false,
                               summary);
  scopes_.push(std::move(module_scope));

  if (module_name_.as_str() != "builtins") {
    check_builtin_module(ModuleName::from_str("builtins"), false);
    if (module_name_.as_str() != "__builtins__") {
      check_builtin_module(ModuleName::from_str("__builtins__"), true);
    }
  }
  bind_implicit_names();
  stmts(module.body, NestingContext::toplevel());
  TORVANE_CHECK(current().loops.empty(), "no loop is open after the walk");
  finish_module(exports);
}

std::shared_ptr<const Bindings>
Bindings::new_(std::unique_ptr<py::Parsed> ast, Module module_info,
               error::ModuleDiagnostics parse_errors,
               std::shared_ptr<const error::ModuleRanges> module_ranges, const ExportsView &exports,
               const LookupExport &lookup, SysInfo sys_info, const BindingsOptions &options) {
  std::shared_ptr<Bindings> out(new Bindings(std::move(module_info)));
  out->unset_nodes_ = UnsetNodes(&out->table_.arena());
  out->sys_info_ = sys_info;
  out->parse_errors_ = std::move(parse_errors);
  out->module_ranges_ = std::move(module_ranges);
  out->ast_ = std::move(ast);
  {
    BindingsBuilder builder(*out, lookup, sys_info, options);
    builder.run(out->ast_->module, exports);
  }
  return out;
}

} // namespace torvane::binding
