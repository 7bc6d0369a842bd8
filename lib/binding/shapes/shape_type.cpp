// Tensor-shape declarations, `@shaped_array` classes, `Shaped` shape strings, jaxtyping
// subscripts and the `MapIntTuples` form.

#include "lib/binding/key_tables.h"
#include "lib/binding/scope_stack.h"
#include "lib/binding/shapes/shape_hooks.h"
#include "lib/binding/shapes/shape_jaxtyping.h"
#include "lib/binding/shapes/shape_state.h"
#include "lib/binding/white_space.h"
#include "lib/error/collector.h"
#include "python_model/ast.h"
#include "python_model/keywords.h"
#include "python_parser/ast_ops.h"
#include "types/quantified_ops.h"
#include "types/shapes/int_tuple.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <array>

namespace torvane::binding {

// Records the dimension names that classes and functions declare, and uses them to decide how
// shape strings are bound. `record_class_shapes` and `record_function_shapes` read a declaration
// from a decorator or a paired comment and append it, with its scope, to `cx.declarations`;
// `contains` and `resolve` search that table from the end, and the subscript hooks act on the
// answer. A definition must therefore be recorded before its annotations are bound, and an outer
// one before an inner one. `cx.state` holds the comments still waiting for their definition and
// the place where bare names are looked up.
void ShapeWalkStateDeleter::operator()(ShapeWalkState *state) const { delete state; }

// The public header only forward-declares `ShapeWalkState`, so creation and deletion both stand
// here, where the type is complete. The members start empty, and an empty `name_context` means
// that no shape payload is being bound.
ShapeWalkStatePtr new_shape_walk_state() { return ShapeWalkStatePtr(new ShapeWalkState()); }

// Ids come from the name table inside the binding tables, so an id made here compares equal to one
// that table gave elsewhere for the same spelling.
NameId ShapeContext::intern(std::string_view text) const {
  return keys.table().names().intern(text);
}

NameId ShapeContext::intern(const py::Name &name) const {
  return keys.table().names().intern(name);
}

std::string_view ShapeContext::text(NameId id) const { return keys.table().names().text(id); }

// Supplies the name shown in error messages. A `# shapes:` comment is recorded with kind
// `ShapeVars`, so messages about its kind say `@shape_vars` too.
std::string_view shape_declaration_decorator(ShapeDeclarationKind k) {
  return k == ShapeDeclarationKind::ShapeVars ? "@shape_vars" : "@static_jaxtyping";
}

// ---- jaxtyping dtype wrappers

bool is_jaxtyping_dtype_name(std::string_view name) {
  // The array size must equal the number of names. A size that is too large would still compile
  // and leave empty views at the end, and then an empty name would count as a wrapper.
  static constexpr std::array<std::string_view, 25> kNames = {
      "Float",   "Float16",   "Float32",    "Float64", "BFloat16", "Int",  "Int8",
      "Int16",   "Int32",     "Int64",      "Integer", "Key",      "UInt", "UInt8",
      "UInt16",  "UInt32",    "UInt64",     "Bool",    "Num",      "Real", "Shaped",
      "Complex", "Complex64", "Complex128", "Inexact"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

namespace {

// Accepts null, so callers can pass the result of `origin` straight in. The kind is tested before
// the payload is read, because the payload is fetched by type.
const ImportBindingData *as_import(const Binding *b) {
  if (b == nullptr || b->kind() != BindingKind::Import) return nullptr;
  return &b->payload<ImportBindingData>();
}

} // namespace

// Walks from the expression towards its origin until something settles the question. For `jt =
// jaxtyping` after `import jaxtyping`, step 0 finds `jt` bound by an assignment and moves to its
// value, and step 1 finds the module binding and answers true.
bool names_jaxtyping_module(const py::Expr &e, const NameTable &names, JaxtypingNameOrigin origin) {
  // A chain of plain assignments (`jt = jaxtyping`) is followed a bounded number of steps.
  constexpr int kMaxAssignments = 16;
  const py::Expr *at = &e;
  // Up to 16 assignments are followed, with a 17th look at the value of the last one. The limit
  // also ends a chain that leads back to itself.
  for (int step = 0; step <= kMaxAssignments; ++step) {
    // Only the last component of a dotted name is tested; what stands before the dot is not looked
    // up.
    if (const auto *a = at->dyn<py::ExprAttribute>()) return a->attr.view() == "jaxtyping";
    const auto *n = at->dyn<py::ExprName>();
    const Binding *b = n != nullptr ? origin(*n) : nullptr;
    if (b == nullptr) return false;
    if (b->kind() == BindingKind::Module)
      return b->payload<ModuleBindingData>().module.as_str() == "jaxtyping";
    // This compares the imported name, not the local alias or the source module, so `from mylib
    // import jaxtyping as jt` is accepted.
    if (const ImportBindingData *imp = as_import(b)) return names.text(imp->name) == "jaxtyping";
    if (b->kind() != BindingKind::NameAssign) return false;
    const NameAssignData &assign = b->payload<NameAssignData>();
    // An annotated assignment, or one without a value expression, ends the chain with a no.
    if (assign.annotation || assign.expr == nullptr) return false;
    at = assign.expr;
  }
  return false;
}

// A bare name must be bound directly by an import from `jaxtyping`; assignments are not followed
// here, so after `F = Float` the name `F` is no wrapper. For `jt.Float` the attribute is checked
// by spelling first, and only then is `jt` traced as a module.
bool names_jaxtyping_dtype_wrapper(const py::Expr &e, const NameTable &names,
                                   JaxtypingNameOrigin origin) {
  if (const auto *n = e.dyn<py::ExprName>()) {
    const ImportBindingData *imp = as_import(origin(*n));
    return imp != nullptr && imp->module.as_str() == "jaxtyping" &&
           is_jaxtyping_dtype_name(names.text(imp->name));
  }
  if (const auto *a = e.dyn<py::ExprAttribute>()) {
    return is_jaxtyping_dtype_name(a->attr.view()) &&
           names_jaxtyping_module(a->value, names, origin);
  }
  return false;
}

// ---- ShapeDeclarations

OptIdx<KeyClass> ShapeDeclarations::class_at(TextRange range) const {
  for (size_t i = class_ranges.size(); i-- > 0;) {
    if (class_ranges[i].first.contains_range(range)) return class_ranges[i].second;
  }
  return {};
}

// Lying inside the declaration's scope is not enough: the innermost class at `range` must also be
// the class the declaration belongs to. Dimensions of an outer class are thus invisible in a
// nested class, while a method sees those of its own class.
bool ShapeDeclarations::applies(
    const std::pair<TextRange, std::shared_ptr<const ShapeDeclaration>> &d, TextRange range,
    ShapeDeclarationKind kind, OptIdx<KeyClass> cls, bool in_class) const {
  const ShapeDeclaration &decl = *d.second;
  if (!d.first.contains_range(range) || decl.kind != kind || decl.class_idx != cls) return false;
  // A function outside every class does not reach into classes defined inside it.
  return decl.is_class || decl.class_idx.has_value() || !in_class;
}

// Asks only whether a declaration of this kind is in force at `range`, not whether it has names. A
// declaration whose names were all rejected still counts, so the special reading of shape strings
// stays on inside it.
bool ShapeDeclarations::contains(TextRange range, ShapeDeclarationKind kind) const {
  OptIdx<KeyClass> cls = class_at(range);
  bool in_class = !class_ranges.empty() &&
                  std::any_of(class_ranges.begin(), class_ranges.end(),
                              [&](const auto &c) { return c.first.contains_range(range); });
  for (size_t i = declarations.size(); i-- > 0;) {
    if (applies(declarations[i], range, kind, cls, in_class)) return true;
  }
  return false;
}

// Goes through the applicable declarations from the latest to the earliest, so an inner definition
// is asked before the one around it. The pointer refers into the stored declaration, which the
// table shares ownership of.
const Quantified *ShapeDeclarations::resolve(TextRange range, ShapeDeclarationKind kind,
                                             std::string_view name) const {
  OptIdx<KeyClass> cls = class_at(range);
  bool in_class = cls.has_value();
  for (size_t i = declarations.size(); i-- > 0;) {
    if (!applies(declarations[i], range, kind, cls, in_class)) continue;
    for (const Quantified &q : declarations[i].second->names) {
      if (q.name.view() == name) return &q;
    }
  }
  return nullptr;
}

namespace {

// Splits `text` at every character `split` accepts; the pieces are trimmed of white space and
// empty ones are dropped.
template <class F> std::vector<std::string_view> split_pieces(std::string_view text, F &&split) {
  std::vector<std::string_view> out;
  size_t start = 0, i = 0;
  auto push = [&](size_t end) {
    std::string_view piece = text.substr(start, end - start);
    // Trim white space on both ends, character by character.
    while (!piece.empty()) {
      utf8proc_int32_t c;
      utf8proc_ssize_t n =
          utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(piece.data()),
                           static_cast<utf8proc_ssize_t>(piece.size()), &c);
      if (n <= 0 || !is_unicode_white_space(static_cast<char32_t>(c))) break;
      piece.remove_prefix(static_cast<size_t>(n));
    }
    while (!piece.empty()) {
      // UTF-8 is decoded forwards, so the last character is found by stepping back over
      // continuation bytes (`10xxxxxx`) to its lead byte.
      size_t p = piece.size() - 1;
      while (p > 0 && (static_cast<unsigned char>(piece[p]) & 0xC0) == 0x80) --p;
      utf8proc_int32_t c;
      utf8proc_ssize_t n =
          utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(piece.data() + p),
                           static_cast<utf8proc_ssize_t>(piece.size() - p), &c);
      if (n <= 0 || !is_unicode_white_space(static_cast<char32_t>(c))) break;
      piece.remove_suffix(piece.size() - p);
    }
    // Callers rely on this: `parse_shape_declaration_names` reads `name.front()` without a test
    // for emptiness.
    if (!piece.empty()) out.push_back(piece);
  };
  while (i < text.size()) {
    utf8proc_int32_t c;
    utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text.data() + i),
                         static_cast<utf8proc_ssize_t>(text.size() - i), &c);
    // A byte that does not decode is stepped over as one byte and is never a separator, so the
    // loop ends on malformed text and the byte stays in its piece.
    size_t len = n <= 0 ? 1 : static_cast<size_t>(n);
    if (n > 0 && split(static_cast<char32_t>(c))) {
      push(i);
      start = i + len;
    }
    i += len;
  }
  push(text.size());
  return out;
}

// Only a literal `True` or `False` yields a value. Anything else, such as `1` or a name, gives
// none, and the callers report it, since the binder evaluates no expressions.
std::optional<bool> bool_literal(const py::Expr &e) {
  if (const auto *b = e.dyn<py::ExprBooleanLiteral>()) return b->value;
  return std::nullopt;
}

bool has_white_space(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    utf8proc_int32_t c;
    utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(s.data() + i),
                                          static_cast<utf8proc_ssize_t>(s.size() - i), &c);
    if (n <= 0) return false;
    if (is_unicode_white_space(static_cast<char32_t>(c))) return true;
    i += static_cast<size_t>(n);
  }
  return false;
}

// Reports each bad piece and carries on, so `"a, 1, b"` still declares `a` and `b`. Errors from
// one declaration all point at `range`, the whole string or comment, not at the single piece.
std::vector<Quantified> parse_shape_declaration_names(const ShapeContext &cx, std::string_view text,
                                                      TextRange range, ShapeDeclarationKind kind,
                                                      bool required) {
  std::vector<std::string_view> pieces =
      kind == ShapeDeclarationKind::ShapeVars
          ? split_pieces(text, [](char32_t c) { return c == U','; })
          : split_pieces(text, is_unicode_white_space);
  std::vector<Quantified> out;
  for (std::string_view piece : pieces) {
    std::string_view name = piece;
    bool variadic = false;
    // The star is taken off before the checks below, so a dimension and a variadic shape share one
    // set of names: `"a, *a"` is reported as a repeat.
    if (name.front() == '*') {
      variadic = true;
      name.remove_prefix(1);
    }
    // Tested before the identifier check so that `"batch channels"`, with its comma forgotten,
    // gets a message about commas. The jaxtyping form has already been split at white space.
    if (kind == ShapeDeclarationKind::ShapeVars && has_white_space(name)) {
      cx.errors.add(range, ErrorKind::InvalidArgument,
                    fmt::format("`{}` cannot be declared. Separate the names in a `@shape_vars` "
                                "declaration with commas",
                                piece));
      continue;
    }
    // `_` is a valid identifier but cannot be declared, so it needs its own test.
    if (name == "_" || !is_valid_identifier(name)) {
      cx.errors.add(
          range, ErrorKind::InvalidArgument,
          fmt::format("`{}` cannot be declared. A `{}` declaration holds only dimension names "
                      "such as `batch` and variadic shapes such as `*rest`",
                      piece, shape_declaration_decorator(kind)));
      continue;
    }
    if (std::any_of(out.begin(), out.end(), [&](const Quantified &q) { return q.name == name; })) {
      cx.errors.add(range, ErrorKind::InvalidArgument,
                    fmt::format("`{}` is declared more than once", name));
      continue;
    }
    // A variadic shape is a type variable that stands for a whole shape (the middle of an
    // unpacked shape); a dimension is an integer variable.
    QuantifiedKind qk = variadic ? QuantifiedKind::TypeVar : QuantifiedKind::IntVar;
    // The names of one declaration share the same range, so the index is what tells their
    // identities apart. It counts accepted names only: in `"a, 1, b"`, `a` gets 0 and `b` gets 1.
    QuantifiedIdentity id{cx.module_name, AnchorIndex{range, static_cast<uint32_t>(out.size())},
                          QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)};
    Quantified q(std::move(id), py::Name(name), qk);
    // The bound is the gradual tuple of integers, so a variadic shape is limited to shapes without
    // fixing its length.
    if (variadic) q.restriction = Restriction::bound(IntTuple::gradual().to_type());
    // Names that are not required get a gradual default, so they may be left out when the class is
    // given type arguments.
    if (!required) q.default_ty = as_gradual_type_helper(qk, std::nullopt);
    out.push_back(std::move(q));
  }
  return out;
}

// Returns true when the decorator must be skipped, after reporting it. The first shape decorator
// therefore decides the kind, and a later one never overrides or extends it.
bool reject_repeated_declaration(const ShapeContext &cx, const py::Decorator &d,
                                 std::optional<ShapeDeclarationKind> earlier,
                                 ShapeDeclarationKind kind) {
  if (!earlier) return false;
  if (*earlier == kind) {
    cx.errors.add(d.range, ErrorKind::InvalidArgument,
                  fmt::format("Duplicate `{}` decorator", shape_declaration_decorator(kind)));
  } else {
    cx.errors.add(d.range, ErrorKind::InvalidArgument,
                  fmt::format("`{}` and `{}` cannot both declare one definition",
                              shape_declaration_decorator(*earlier),
                              shape_declaration_decorator(kind)));
  }
  return true;
}

// Works in three steps: read the decorators, claim a `# shapes:` comment for the same name, then
// drop names already declared around the definition and store the rest. `end` closes the scope.
// `class_idx` is the class itself for a class, and for a function the class it belongs to, or
// empty.
void record_shape_declaration(const ShapeContext &cx, const py::NodeList<py::Decorator> &decorators,
                              const py::Identifier &name, TextSize end, bool is_class,
                              OptIdx<KeyClass> class_idx) {
  std::optional<ShapeDeclarationKind> seen;
  std::optional<std::pair<ShapeDeclarationKind, std::vector<Quantified>>> declared;
  for (const py::Decorator &d : decorators) {
    const auto *call = d.expression.dyn<py::ExprCall>();
    auto se = cx.special_export(call != nullptr ? call->func : d.expression);
    if (se != SpecialExport::ShapeVars && se != SpecialExport::StaticJaxtyping) continue;
    ShapeDeclarationKind kind = se == SpecialExport::ShapeVars
                                    ? ShapeDeclarationKind::ShapeVars
                                    : ShapeDeclarationKind::StaticJaxtyping;
    if (reject_repeated_declaration(cx, d, seen, kind)) continue;
    // Set before the arguments are checked, so even a malformed decorator takes the definition's
    // one place. A second decorator, or a comment, is then reported as a conflict instead of
    // silently replacing it.
    seen = kind;
    std::string_view deco = shape_declaration_decorator(kind);
    if (call == nullptr) {
      cx.errors.add(d.range, ErrorKind::InvalidArgument,
                    fmt::format("`{}` requires a declaration string, e.g. `{}`", deco,
                                kind == ShapeDeclarationKind::ShapeVars
                                    ? "@shape_vars(\"batch, channels\")"
                                    : "@static_jaxtyping(\"batch channels\")"));
      continue;
    }
    bool shape_vars_class = kind == ShapeDeclarationKind::ShapeVars && is_class;
    // Only `@shape_vars` on a class starts with optional dimensions; `required=True` changes that.
    // Functions and `@static_jaxtyping` have no such choice, and their names get no default.
    bool required = !shape_vars_class;
    bool failed = false;
    for (const py::Keyword &k : call->arguments.keywords) {
      if (shape_vars_class && k.arg && k.arg->id.view() == "required") {
        if (auto b = bool_literal(k.value)) {
          required = *b;
          continue;
        }
      }
      // Reached by each keyword not accepted above, including `**kwargs`, whose `arg` is absent.
      // The first bad one ends the loop, so one decorator gives one keyword error and declares
      // nothing.
      if (k.arg && k.arg->id.view() == "required") {
        cx.errors.add(k.range, ErrorKind::InvalidArgument,
                      shape_vars_class ? "`required` must be a boolean literal (`True` or `False`)"
                                       : "`required` is supported only on `@shape_vars` classes");
      } else {
        cx.errors.add(k.range, ErrorKind::InvalidArgument,
                      fmt::format("`{}` takes its declaration as a positional string", deco));
      }
      failed = true;
      break;
    }
    if (failed) continue;
    if (call->arguments.args.size() != 1) {
      cx.errors.add(d.range, ErrorKind::InvalidArgument,
                    fmt::format("`{}` takes exactly 1 declaration string, got {}", deco,
                                call->arguments.args.size()));
      continue;
    }
    const auto *lit = call->arguments.args[0].dyn<py::ExprStringLiteral>();
    if (lit == nullptr) {
      cx.errors.add(call->arguments.args[0].range(), ErrorKind::InvalidArgument,
                    fmt::format("`{}` requires a string literal declaration", deco));
      continue;
    }
    declared = std::make_pair(
        kind, parse_shape_declaration_names(cx, lit->to_str(), lit->range, kind, required));
  }
  // Comments are keyed by the range of the definition's name. The entry is removed even when it
  // conflicts with a decorator, so it counts as claimed either way.
  if (auto comment = cx.state.comment_declarations.shift_remove(name.range)) {
    const auto &[text, comment_range] = *comment;
    if (seen) {
      cx.errors.add(name.range, ErrorKind::InvalidArgument,
                    "A definition cannot combine `# shapes:` with a shape declaration decorator");
    } else {
      // Passing `!is_class` gives a comment the same default as `@shape_vars`: optional on a
      // class, required on a function.
      declared =
          std::make_pair(ShapeDeclarationKind::ShapeVars,
                         parse_shape_declaration_names(cx, text, comment_range,
                                                       ShapeDeclarationKind::ShapeVars, !is_class));
    }
  }
  if (!declared) return;
  auto decl = std::make_shared<ShapeDeclaration>();
  decl->is_class = is_class;
  decl->class_idx = class_idx;
  decl->name_range = name.range;
  decl->kind = declared->first;
  ShapeDeclarations &table = cx.declarations;
  // For a class this is the class itself, because its range was recorded just before. For a method
  // it is the class around it.
  OptIdx<KeyClass> enclosing = table.class_at(name.range);
  for (Quantified &q : declared->second) {
    const ShapeDeclaration *clash = nullptr;
    for (size_t i = table.declarations.size(); i-- > 0 && clash == nullptr;) {
      const auto &[scope, other] = table.declarations[i];
      // The same rule as for lookup: only declarations visible at this name can clash. A method
      // that declares `B` again inside a class declaring `B` is reported, but a nested class may
      // reuse `B`.
      if (!scope.contains_range(name.range) || other->class_idx != enclosing) continue;
      for (const Quantified &o : other->names) {
        if (o.name == q.name) {
          clash = other.get();
          break;
        }
      }
    }
    if (clash != nullptr) {
      cx.errors.add(
          name.range, ErrorKind::InvalidTypeVar,
          fmt::format("`{}` is declared by `{}` and is already declared by `{}` on an enclosing "
                      "definition",
                      q.name.view(), shape_declaration_decorator(decl->kind),
                      shape_declaration_decorator(clash->kind)));
      // Only the clashing name is dropped, so uses of it still resolve to the enclosing
      // declaration. The remaining names are kept.
      continue;
    }
    decl->names.push_back(std::move(q));
  }
  TORVANE_CHECK(name.range.start <= end, "a declaration's scope ends after its name");
  // The scope starts at the name, so it covers the parameters or bases and the body but not the
  // decorators above. Appending comes last, which keeps the clash search from meeting this
  // declaration itself.
  table.declarations.emplace_back(TextRange{name.range.start, end}, std::move(decl));
}

} // namespace

// The first `@shaped_array` decides, even when it is malformed; a second is reported and not read.
// Metadata comes back only if the arguments passed all checks, so callers never see a half-read
// decorator.
std::optional<ShapedArrayMetadata>
read_shaped_array(const ShapeContext &cx, const py::NodeList<py::Decorator> &decorators) {
  std::optional<ShapedArrayMetadata> out;
  bool seen = false;
  for (const py::Decorator &d : decorators) {
    const auto *call = d.expression.dyn<py::ExprCall>();
    const py::Expr &callee = call != nullptr ? call->func : d.expression;
    if (cx.special_export(callee) != SpecialExport::ShapedArray) continue;
    if (seen) {
      cx.errors.add(d.range, ErrorKind::InvalidArgument, "Duplicate `@shaped_array` decorator");
      continue;
    }
    seen = true;
    if (call == nullptr) {
      cx.errors.add(d.range, ErrorKind::InvalidArgument,
                    "`@shaped_array` requires a `shape` keyword argument");
      continue;
    }
    bool failed = false;
    if (!call->arguments.args.empty()) {
      cx.errors.add(call->arguments.args[0].range(), ErrorKind::InvalidArgument,
                    "`@shaped_array` expects `shape` as a keyword argument");
      failed = true;
    }
    const py::Keyword *shape = nullptr;
    // Stands when the keyword is left out; only a boolean literal changes it.
    bool builtin_indexing = true;
    for (const py::Keyword &k : call->arguments.keywords) {
      if (!k.arg) {
        cx.errors.add(k.range, ErrorKind::InvalidArgument,
                      "Unpacking is not supported in `@shaped_array`");
        failed = true;
      } else if (k.arg->id.view() == "shape") {
        if (shape == nullptr) shape = &k;
      } else if (k.arg->id.view() == "builtin_indexing") {
        if (auto flag = bool_literal(k.value)) {
          builtin_indexing = *flag;
        } else {
          cx.errors.add(k.value.range(), ErrorKind::InvalidArgument,
                        "`@shaped_array` `builtin_indexing` argument must be a boolean literal");
          failed = true;
        }
      } else {
        cx.errors.add(
            k.range, ErrorKind::InvalidArgument,
            fmt::format("Unexpected keyword argument `{}` for `@shaped_array`; expected `shape` "
                        "or `builtin_indexing`",
                        k.arg->id.view()));
        failed = true;
      }
    }
    // A `shape` that is not a string literal is reported even after another error, but a missing
    // `shape` only when nothing else failed, so that a call like `@shaped_array("[N]")` gets one
    // message.
    if (shape != nullptr) {
      const auto *lit = shape->value.dyn<py::ExprStringLiteral>();
      if (lit == nullptr) {
        cx.errors.add(shape->value.range(), ErrorKind::InvalidArgument,
                      "`@shaped_array` `shape` argument must be a string literal");
      } else if (!failed) {
        out = ShapedArrayMetadata{cx.intern(lit->to_str()), lit->range, builtin_indexing};
      }
    } else if (!failed) {
      cx.errors.add(call->range, ErrorKind::InvalidArgument,
                    "`@shaped_array` requires a `shape` keyword argument");
    }
  }
  return out;
}

void record_class_shapes(const ShapeContext &cx, const py::StmtClassDef &def,
                         Idx<KeyClass> class_idx) {
  // The range must be recorded first. Otherwise the clash search would take the enclosing class
  // for this one's, and an inner class declaring `B` inside an outer class with `B` would be
  // reported.
  cx.declarations.class_ranges.emplace_back(def.range, class_idx);
  record_shape_declaration(cx, def.decorator_list, def.name, def.range.end, true, class_idx);
}

// The range of the name identifies the class. A declaration whose names were all rejected does not
// count, since it adds no type parameters.
bool class_declares_dimensions(const ShapeContext &cx, TextRange name_range) {
  bool declares_dimensions = false;
  for (const auto &entry : cx.declarations.declarations) {
    declares_dimensions =
        declares_dimensions || (entry.second->is_class && entry.second->name_range == name_range &&
                                !entry.second->names.empty());
  }
  return declares_dimensions;
}

// `class_idx` must match what `class_at` finds for ranges in the body, or lookups there will miss
// the declaration. For a function nested in a method, that means the method's class.
void record_function_shapes(const ShapeContext &cx, const py::StmtFunctionDef &def,
                            OptIdx<KeyClass> class_idx) {
  record_shape_declaration(cx, def.decorator_list, def.name, def.range.end, false, class_idx);
}

// ---- jaxtyping subscripts

bool bind_jaxtyping_subscript(const ShapeContext &cx, py::ExprSubscript &sub,
                              LegacyTParamCollector *collector, bool in_string_annotation,
                              Usage &usage, bool is_class_member_annotation) {
  auto *tuple = sub.slice.dyn<py::ExprTuple>();
  if (tuple == nullptr || tuple->elts.size() < 2 || in_string_annotation ||
      !cx.declarations.contains(sub.range, ShapeDeclarationKind::StaticJaxtyping)) {
    return false;
  }
  // The binding a name stands for, through forwarding bindings: a name read before (the value
  // of `jt = jaxtyping`) by the key of that read, the wrapper's own name by its current binding.
  auto origin = [&](const py::ExprName &n) -> const Binding * {
    const Binding *b = nullptr;
    if (OptIdx<Key> read = cx.keys.table().family<Key>().index.key_to_idx(Key::bound_name(n.range)))
      b = cx.keys.binding_at(*read);
    if (b == nullptr) {
      auto bound = cx.scopes.binding_idx_for_name(cx.intern(n.id));
      if (!bound || !bound->first) return nullptr;
      b = cx.keys.binding_at(*bound->first);
    }
    // Forwarding bindings are followed for at most 16 steps. If the last one still forwards, it is
    // returned as it is, and the checks on kind in the callers then answer no.
    for (int step = 0; b != nullptr && step < 16; ++step) {
      if (b->kind() != BindingKind::Forward && b->kind() != BindingKind::PromoteForward &&
          b->kind() != BindingKind::ForwardToFirstUse) {
        break;
      }
      b = cx.keys.binding_at(b->key_idx());
    }
    return b;
  };
  const bool wrapper = names_jaxtyping_dtype_wrapper(sub.value, cx.keys.table().names(), origin);
  if (!wrapper) return false;
  // The solver learns from this entry that the strings of the subscript were kept as strings.
  cx.declarations.jaxtyping_subscripts.insert(sub.range);
  cx.bind_type(sub.value, collector, in_string_annotation, true, usage, is_class_member_annotation);
  for (size_t i = 0; i < tuple->elts.size(); ++i) {
    // In `Float[Tensor, "b c"]`, `Tensor` is bound as a type and `"b c"` is left alone. A string
    // in first place is still bound, since there it names the array type.
    if (i > 0 && tuple->elts[i].is<py::ExprStringLiteral>()) continue;
    cx.bind_type(tuple->elts[i], collector, in_string_annotation, true, usage,
                 is_class_member_annotation);
  }
  return true;
}

// ---- Shape strings and shape forms

const Quantified *declared_dimension_in_context(const ShapeContext &cx, std::string_view name) {
  const std::optional<TextRange> &context = cx.state.name_context;
  if (!context) return nullptr;
  return cx.declarations.resolve(*context, ShapeDeclarationKind::ShapeVars, name);
}

// Returns false both where no declaration is in force and after reporting a bad form; in each case
// nothing has been replaced, and the caller binds the subscript as usual. On success only the
// shape element has been bound here, not the first element.
bool bind_shape_string(const ShapeContext &cx, TextRange subscript, py::Expr &index,
                       LegacyTParamCollector *collector, bool in_string_annotation, Usage &usage,
                       bool is_class_member_annotation) {
  if (!cx.declarations.contains(subscript, ShapeDeclarationKind::ShapeVars)) return false;
  auto *tuple = index.dyn<py::ExprTuple>();
  py::ExprStringLiteral *lit = nullptr;
  if (tuple != nullptr && tuple->elts.size() == 2)
    lit = tuple->elts[1].dyn<py::ExprStringLiteral>();
  if (lit == nullptr) {
    cx.errors.add(index.range(), ErrorKind::InvalidAnnotation,
                  "`Shaped` takes a type and a shape string, as in `Shaped[ndarray, \"[M, N]\"]`");
    return false;
  }
  if (lit->is_implicit_concatenated()) {
    cx.errors.add(
        lit->range, ErrorKind::InvalidAnnotation,
        "A `Shaped` shape string must be a single string literal, not several concatenated ones");
    return false;
  }
  auto parsed = Ast::parse_type_literal(*lit, cx.module.contents());
  if (!parsed.ok()) {
    cx.errors.add(lit->range, ErrorKind::InvalidAnnotation,
                  "Could not parse `Shaped` shape string");
    return false;
  }
  // The source text is kept because the next step replaces the string in the tree with its parsed
  // expression.
  cx.declarations.shape_strings.insert(subscript, std::string(cx.module.code_at(lit->range)));
  py::Expr &slot = tuple->elts[1];
  // The parsed tree is cloned into the bindings' arena, so the new node lives with the bindings
  // and not with the local `parsed`.
  slot = py::clone(parsed.value().expr, cx.keys.arena().py_arena());
  std::optional<TextRange> &context = cx.state.name_context;
  // While the payload is bound, `M` and `N` in `"[M, N]"` are looked up as dimensions at the
  // subscript's range. The former context is put back afterwards, so a binding that was already
  // under way inside another payload goes on with its own place.
  std::optional<TextRange> saved = std::exchange(context, subscript);
  cx.bind_type(slot, collector, in_string_annotation, false, usage, is_class_member_annotation);
  context = saved;
  return true;
}

// Only the first argument may be a type-level function. A lambda in a later position goes to
// `bind_type` like any other expression, and an index that is not a tuple counts as the first
// argument.
void bind_map_int_tuples_arguments(const ShapeContext &cx, py::Expr &index,
                                   LegacyTParamCollector *collector, bool in_string_annotation,
                                   Usage &usage) {
  auto bind = [&](py::Expr &arg, bool first) {
    if (first) {
      if (arg.is<py::ExprLambda>()) {
        cx.bind_type_level_lambda(arg, usage);
        return;
      }
    }
    cx.bind_type(arg, collector, in_string_annotation, false, usage, false);
  };
  if (auto *tuple = index.dyn<py::ExprTuple>()) {
    for (size_t i = 0; i < tuple->elts.size(); ++i) bind(tuple->elts[i], i == 0);
  } else {
    bind(index, true);
  }
}

bool is_dimkits_class_export_with_provenance(KeyTables &keys, const ScopeStack &scopes,
                                             ModuleName module_name, const py::Expr &e,
                                             SpecialExport wanted,
                                             std::optional<SpecialExport> resolved) {
  if (const auto *n = e.dyn<py::ExprName>()) {
    // The special case applies only to a name spelled like `wanted` inside a module that defines
    // it. Other expressions, including an alias, are judged by `resolved` at the end.
    if (special_export_new(n->id.view()) == wanted &&
        special_export_defined_in(wanted, module_name)) {
      NameId name = keys.table().names().intern(n->id);
      auto bound = scopes.binding_idx_for_name(name);
      if (!bound || !bound->first) return false;
      Idx<Key> idx = *bound->first;
      const FlowInfo *module_flow = scopes.module().flow.info.get(name);
      // The binding in scope must also be the one the module's own scope holds for this name, so a
      // local name that shadows the class is turned down.
      if (module_flow == nullptr ||
          (module_flow->value != OptIdx<Key>(idx) && module_flow->idx() != idx)) {
        return false;
      }
      const Binding *binding = keys.binding_at(idx);
      // A name rebound by an assignment or an import has another kind of binding and fails here,
      // without `resolved` being consulted.
      return binding != nullptr && binding->kind() == BindingKind::ClassDef;
    }
  }
  // An empty `resolved` never equals `wanted`, so an expression that names no special export gives
  // false.
  return resolved == wanted;
}

bool is_map_int_tuples(const ShapeContext &cx, const py::Expr &e,
                       std::optional<SpecialExport> resolved) {
  return is_dimkits_class_export_with_provenance(cx.keys, cx.scopes, cx.module_name, e,
                                                 SpecialExport::MapIntTuples, resolved);
}

} // namespace torvane::binding
