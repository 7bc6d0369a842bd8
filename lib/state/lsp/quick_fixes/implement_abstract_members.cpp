// "Implement abstract members": stubs for every abstract member the class under the cursor
// inherits and does not implement. The stub text is assembled as annotation parts by
// `MemberRenderer` and written by the annotation renderer, which also gives the imports the
// signatures need.

#include "lib/state/lsp/abstract_members.h"
#include "lib/state/lsp/annotation_renderer.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_model/docstring.h"
#include "python_model/python_version.h"
#include "python_parser/visitor.h"
#include "types/callable.h"
#include "types/display.h"
#include "types/function.h"
#include "types/literal.h"
#include "types/tparams.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <span>

namespace torvane::quick_fixes {

namespace {

// The docstring's text for dedenting: from the start of its line when only indentation comes
// before it there, so that its first line and the lines after it share one base indentation
// (the literal's own text starts at column 0 and would leave the later lines indented).
std::string_view docstring_block(std::string_view src, TextRange range) {
  // `range` must lie inside `src`, because `substr` throws for a start past the end; `body` checks
  // the end of the range before it calls this.
  const std::string_view before = src.substr(0, range.start);
  const size_t newline = before.rfind('\n');
  const size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  const bool indented_alone =
      before.substr(line_start).find_first_not_of(" \t") == std::string_view::npos;
  // For a docstring at column 4 with only spaces before it, the start moves back to column 0. For
  // `def f(): """Doc."""` other code comes first on the line, so the start stays at the opening
  // quotes.
  const size_t start = indented_alone ? line_start : range.start;
  return src.substr(start, range.end - start);
}

// Builds the stub text as a growing list of parts. Each call appends at the end, so the order of
// calls is the order of the output, and nothing is taken back: after `signature` returns false the
// list holds a half-written stub and must be dropped.
class MemberRenderer {
public:
  // `outer_names`: the names the class header uses, which a stub's own type parameters must
  // not shadow.
  MemberRenderer(const Stdlib &stdlib, PythonVersion version,
                 const std::set<std::string, std::less<>> &outer_names)
      : stdlib_(stdlib), version_(version), outer_names_(outer_names) {}

  // Adjacent text is merged into one part, so text parts are split only where a reference or
  // another non-text part stands between them.
  void text(std::string_view s) {
    if (!parts_.empty() && parts_.back().kind == AnnotationPart::Kind::Text)
      parts_.back().text += s;
    else
      parts_.push_back(AnnotationPart::text_part(std::string(s)));
  }
  // A name that may need an import is kept as a part of its own. Written through `text`, it would
  // reach the output without its import.
  void reference(std::string_view module, std::string_view name) {
    parts_.push_back(AnnotationPart::reference(std::string(name), ModuleName::from_str(module)));
  }
  void annotation(const Type &t) {
    for (AnnotationPart &p : get_annotation_parts(t, &stdlib_)) {
      if (p.kind == AnnotationPart::Kind::Text)
        text(p.text);
      else
        parts_.push_back(std::move(p));
    }
  }
  // Stops right after the member's name, so `signature` or a literal parameter list has to follow.
  // The decorator is written as plain text and therefore suits only names that need no import,
  // such as `property` or `x.setter`.
  void def_line(const ide::AbstractMemberInfo &m, std::string_view indent,
                std::optional<std::string_view> decorator) {
    if (decorator) text(fmt::format("{}@{}\n", indent, *decorator));
    text(fmt::format("{}{} {}", indent, m.is_async ? "async def" : "def", m.name.view()));
  }
  bool signature(const Callable &sig, const Arc<TParams> *tparams, bool omit_first_annotation);
  // Writes the copied docstring, if there is one, and then the `raise` line. No newline follows
  // the `raise`; the caller adds the separators between stubs.
  void body(const ide::AbstractMemberInfo &m, std::string_view indent, std::string_view unit) {
    std::string body_indent = fmt::format("{}{}", indent, unit);
    if (m.docstring_range) {
      std::string_view src = m.defining_module.contents();
      // The range refers to the text of the defining module, not the one being edited. If it
      // reaches past that text the docstring is left out and the stub still gets its `raise`.
      if (m.docstring_range->end <= src.size()) {
        std::string_view doc = docstring_block(src, *m.docstring_range);
        if (std::optional<std::string> d = dedent_block_preserving_layout(doc)) {
          std::string s = *d;
          // Trailing whitespace is cut so that no blank lines land between the docstring and the
          // `raise`.
          while (!s.empty() &&
                 (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r'))
            s.pop_back();
          size_t pos = 0;
          while (pos <= s.size()) {
            size_t nl = s.find('\n', pos);
            std::string_view line = std::string_view(s).substr(
                pos, nl == std::string::npos ? std::string::npos : nl - pos);
            // In source with CRLF line ends the `\r` is still on the line after the split at `\n`.
            // Removing it gives the stub plain `\n` ends and lets a blank line be recognised as
            // empty.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // A blank line of the docstring stays blank: indenting it would add trailing
            // whitespace to the string.
            text(line.empty() ? std::string("\n") : fmt::format("{}{}\n", body_indent, line));
            if (nl == std::string::npos) break;
            pos = nl + 1;
          }
        }
      }
    }
    text(fmt::format("{}raise NotImplementedError", body_indent));
  }
  const std::vector<AnnotationPart> &parts() const { return parts_; }

private:
  bool type_param_list(std::span<const Quantified> params);

  bool bracket_writable(const Quantified &q) const;

  // The two reference members are not owned: the stdlib and the set of names must outlive the
  // renderer.
  const Stdlib &stdlib_;
  PythonVersion version_;
  const std::set<std::string, std::less<>> &outer_names_;
  std::vector<AnnotationPart> parts_;
};

// A type parameter the bracket list can spell: a default needs a newer syntax than the list
// itself, an integer variable has no spelling at all, and a name the class header uses (its
// own type parameters, the type variables of its bases) would be shadowed.
bool MemberRenderer::bracket_writable(const Quantified &q) const {
  return q.kind != QuantifiedKind::IntVar && !q.default_ty && !outer_names_.contains(q.name.view());
}

// "[T: bound, U: (A, B), *Ts, **P]"; false for a restriction the syntax has no form for.
bool MemberRenderer::type_param_list(std::span<const Quantified> params) {
  // The bracket is written before the parameters are checked, so a false result leaves an
  // unfinished list in the parts.
  text("[");
  for (size_t i = 0; i < params.size(); ++i) {
    const Quantified &q = params[i];
    if (i > 0) text(", ");
    if (q.kind == QuantifiedKind::TypeVarTuple) text("*");
    if (q.kind == QuantifiedKind::ParamSpec) text("**");
    text(q.name.view());
    switch (q.restriction.kind()) {
    case Restriction::Kind::Unrestricted:
      break;
    case Restriction::Kind::Bound:
      text(": ");
      annotation(q.restriction.bound_type());
      break;
    case Restriction::Kind::Constraints: {
      text(": (");
      const std::vector<Type> &cs = q.restriction.constraint_list();
      for (size_t j = 0; j < cs.size(); ++j) {
        if (j > 0) text(", ");
        annotation(cs[j]);
      }
      text(")");
      break;
    }
    case Restriction::Kind::Dimkit:
      return false;
    }
  }
  text("]");
  return true;
}

// Writes everything from the type parameters to the return type; the caller has already written
// the `def` and name and adds the colon. False means that the signature cannot be spelled, and the
// caller then gives up the whole fix.
bool MemberRenderer::signature(const Callable &sig_in, const Arc<TParams> *tparams,
                               bool omit_first_annotation) {
  // From 3.12 the stub declares its own type parameters; before, or when one of them has no
  // bracket spelling, each is written in its gradual form, valid at every version.
  const bool generic = tparams && *tparams && !(*tparams)->empty();
  // One parameter without a bracket spelling switches the brackets off for the entire list. If `U`
  // has a default in a signature over `T` and `U`, both are written in gradual form.
  const bool brackets = generic && version_ >= PythonVersion(3, 12, 0) &&
                        std::all_of((*tparams)->begin(), (*tparams)->end(),
                                    [&](const Quantified &q) { return bracket_writable(q); });
  Callable sig = generic && !brackets ? sig_in.with_gradual_tparams((*tparams)->items()) : sig_in;
  if (brackets && !type_param_list((*tparams)->items())) return false;
  text("(");
  std::vector<std::string> names;
  std::vector<const Param *> list;
  // A prefix before a `ParamSpec`: the prefix, then `*args` and `**kwargs` typed
  // with its `P.args` and `P.kwargs`.
  std::vector<Param> concatenated;
  if (sig.params.is_list_like()) {
    for (const Param &p : sig.params.param_list().items()) list.push_back(&p);
  } else if (const Quantified *spec =
                 sig.params.kind() == Params::Kind::ParamSpec
                     ? sig.params.param_spec_type().get_if<TypeKind::Quantified>()
                     : nullptr) {
    for (const PrefixParam &p : sig.params.prefix())
      concatenated.push_back(p.to_param_preserve_name());
    concatenated.push_back(
        Param::varargs(Name("args"), Type::make<TypeKind::Args>(Quantified(*spec))));
    concatenated.push_back(
        Param::kwargs(Name("kwargs"), Type::make<TypeKind::Kwargs>(Quantified(*spec))));
    // `list` holds pointers into `concatenated`, so they are taken only after the last
    // `push_back`; growth of the vector could move the elements.
    for (const Param &p : concatenated) list.push_back(&p);
  } else {
    // Parameters that are neither a list nor a `ParamSpec` give nothing to write one by one.
    return false;
  }
  // All real names are collected before any is invented, so an invented one cannot clash with a
  // later parameter. If the first parameter is unnamed and a later one is called `arg0`, the first
  // becomes `arg0_1`.
  std::set<std::string, std::less<>> taken;
  for (const Param *p : list)
    if (p->name()) taken.insert(std::string(p->name()->view()));
  bool seen_posonly = false, wrote_slash = false, seen_varargs = false;
  for (size_t i = 0; i < list.size(); ++i) {
    const Param &p = *list[i];
    if (i > 0) text(", ");
    // The slash goes in front of the first parameter that is not positional-only. The comma for
    // this position is already written, so `a` positional-only and `b` ordinary come out as `a, /,
    // b`.
    if (seen_posonly && !wrote_slash && p.kind() != Param::Kind::PosOnly) {
      text("/, ");
      wrote_slash = true;
    }
    // A bare `*` is needed only when no `*args` came earlier, since parameters after `*args` are
    // keyword-only anyway. Setting the flag keeps a second keyword-only parameter from writing
    // another star, as in `a, *, k, j`.
    if (p.kind() == Param::Kind::KwOnly && !seen_varargs) {
      text("*, ");
      seen_varargs = true;
    }
    std::string name;
    if (p.name()) {
      name = std::string(p.name()->view());
    } else {
      // `i` is the position in the whole list, so an unnamed second parameter is `arg1` even when
      // the first has a name.
      std::string base = p.kind() == Param::Kind::Varargs  ? "args"
                         : p.kind() == Param::Kind::Kwargs ? "kwargs"
                                                           : fmt::format("arg{}", i);
      name = base;
      for (int n = 1; taken.contains(name); ++n) name = fmt::format("{}_{}", base, n);
      taken.insert(name);
    }
    if (p.kind() == Param::Kind::PosOnly) seen_posonly = true;
    if (p.kind() == Param::Kind::Varargs) {
      seen_varargs = true;
      text("*");
    }
    if (p.kind() == Param::Kind::Kwargs) text("**");
    text(name);
    // The receiver is written bare, as `self` or `cls`. If a method starts with `*args` instead,
    // that parameter is not positional and keeps its annotation.
    bool positional = p.kind() == Param::Kind::PosOnly || p.kind() == Param::Kind::Pos;
    if (!(i == 0 && omit_first_annotation && positional)) {
      text(": ");
      annotation(p.ty());
    }
    if (p.has_required() && !p.required().is_required()) {
      std::string d = Param::fmt_default(p.required());
      text(" = ");
      // An enum member's text names its class, which this module may not import.
      const DefaultValue *dv = p.required().default_value();
      const Literal *lit =
          dv != nullptr && !dv->display ? dv->ty.get_if<TypeKind::Literal>() : nullptr;
      // A default known only as `...`, or one that is an enum member, is replaced by `cast(Any,
      // ...)`. Its static type is `Any`, so it fits whatever annotation the parameter has.
      if (d == "..." || (lit != nullptr && lit->value.is_enum())) {
        reference("typing", "cast");
        text("(");
        reference("typing", "Any");
        text(", ...)");
      } else {
        text(d);
      }
    }
  }
  // The loop writes the slash only when another kind of parameter follows. If the list ends with a
  // positional-only one, it is added here, as in `(a, b, /)`.
  if (!list.empty() && list.back()->kind() == Param::Kind::PosOnly) text(", /");
  text(") -> ");
  annotation(sig.ret);
  return true;
}

// Chooses between the two shapes of stub: these kinds can become a `def`, and the others are
// written as an annotated attribute, `name: type`.
bool is_function_member(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
  case TypeKind::Forall:
    return true;
  default:
    return false;
  }
}

// Every name a class header uses: its type parameters and the names in its base list.
class HeaderNames : public py::Visitor {
public:
  // The class's own type parameters are declarations, not name expressions, so `visit_expr` would
  // not collect them and they are gathered here by kind.
  explicit HeaderNames(const py::StmtClassDef &cls) {
    if (cls.type_params) {
      for (const py::TypeParam &p : cls.type_params->type_params) {
        if (const auto *t = p.dyn<py::TypeParamTypeVar>()) names.emplace(t->name.view());
        if (const auto *t = p.dyn<py::TypeParamParamSpec>()) names.emplace(t->name.view());
        if (const auto *t = p.dyn<py::TypeParamTypeVarTuple>()) names.emplace(t->name.view());
      }
    }
    if (cls.arguments) visit_arguments(*cls.arguments);
  }
  std::set<std::string, std::less<>> names;
  // The walk has to go on below each expression: for a base `Base[T]` the outer node is a
  // subscript, and both `Base` and `T` are found only inside it.
  void visit_expr(const py::Expr &e) override {
    if (const auto *n = e.dyn<py::ExprName>()) names.emplace(n->id.view());
    walk_expr(e);
  }
};

// The class whose header holds `anchor`, through nested class bodies.
const py::StmtClassDef *find_class_header(uint32_t anchor, const py::NodeList<py::Stmt> &body) {
  // Only classes directly in a module or class body are looked at, so one nested in a function is
  // not found. An anchor inside a class body but outside a nested class header gives null, which
  // keeps the action off while the cursor is on a method.
  for (const py::Stmt &s : body) {
    auto *c = s.dyn<py::StmtClassDef>();
    if (!c || anchor < c->range.start || anchor >= c->range.end) continue;
    // The header ends with the base list, or with the class name when there is no base list.
    uint32_t header_end = c->arguments ? c->arguments->range.end : c->name.range.end;
    if (anchor <= header_end) return c;
    return find_class_header(anchor, c->body);
  }
  return nullptr;
}

} // namespace

// Finds the class, chooses the insertion point, renders a stub for each member into one list of
// parts, and turns that list into text and import edits. Any member that cannot be written cancels
// the whole fix, so the user is not offered a partial set of stubs.
std::optional<QuickFix>
implement_abstract_members_code_actions(Transaction &t, const Handle &handle, const LoadedModule &m,
                                        TextRange request, ide::ImportFormat format) {
  std::string_view text = m.text();
  uint32_t anchor = selection_anchor(text, request.start, request.end);
  const py::StmtClassDef *cls = find_class_header(anchor, m.body());
  if (!cls || cls->body.empty()) return std::nullopt;
  std::string class_indent = line_indent_and_start(text, cls->range.start).first;
  auto [first_indent, first_start] = line_indent_and_start(text, cls->body[0].range().start);
  // The first body statement has to stand on its own line with only indentation before it. For
  // `class A(B): pass` the line starts with `class`, the positions differ, and no fix is offered.
  if (first_start + first_indent.size() != cls->body[0].range().start) return std::nullopt;
  std::optional<InsertionPoint> point = target_insertion_point(*cls, text);
  if (!point) return std::nullopt;
  const std::string &indent = point->indent;
  // One indentation level is what the body adds to the class's own indentation: a class at 4
  // spaces with its body at 8 gives a unit of 4 spaces, and a tab-indented body gives a tab. If
  // the body does not extend the class indentation, four spaces are used.
  std::string unit = indent.size() > class_indent.size() &&
                             std::string_view(indent).substr(0, class_indent.size()) == class_indent
                         ? indent.substr(class_indent.size())
                         : std::string("    ");
  std::optional<std::vector<ide::AbstractMemberInfo>> members =
      ide::abstract_members_of_class(t, handle, *cls);
  if (!members || members->empty()) return std::nullopt;
  // Sorting by name makes the order of the stubs independent of the order in which the members
  // were collected.
  std::sort(members->begin(), members->end(),
            [](const auto &a, const auto &b) { return a.name.view() < b.name.view(); });
  std::shared_ptr<const Stdlib> stdlib = t.get_stdlib(handle.sys_info());
  if (!stdlib) return std::nullopt;
  // `header` and `stdlib` stay alive in this scope because the renderer keeps references to the
  // set of names and to the stdlib.
  const HeaderNames header(*cls);
  MemberRenderer r(*stdlib, handle.sys_info().version(), header.names);
  if (!point->replaces_pass) r.text(prepare_insertion_text(text, point->range.start, "\n"));
  bool first_member = true;
  for (const ide::AbstractMemberInfo &member : *members) {
    // A finished stub has no newline at its end, so two are needed: one closes the line and one
    // leaves a blank line.
    if (!first_member) r.text("\n\n");
    first_member = false;
    const Type &ty = member.member_type;
    // A class variable is written as an attribute even when its type is a function, so the
    // `ClassVar` wrapper is kept.
    if (!is_function_member(ty) || member.is_class_var) {
      r.text(fmt::format("{}{}: ", indent, member.name.view()));
      if (member.is_class_var) {
        r.reference("typing", "ClassVar");
        r.text("[");
        r.annotation(ty);
        r.text("]");
      } else {
        r.annotation(ty);
      }
      continue;
    }
    const PropertyMetadata *prop = property_metadata(ty);
    const FuncMetadata *meta = toplevel_func_metadata(ty);
    std::optional<std::string_view> decorator;
    bool is_static = meta && meta->flags.is_staticmethod;
    bool is_class = meta && meta->flags.is_classmethod;
    // A property takes precedence over the class and static flags, since only one of these
    // decorators is written.
    if (prop)
      decorator = "property";
    else if (is_class)
      decorator = "classmethod";
    else if (is_static)
      decorator = "staticmethod";
    const Type &sig_type = prop ? prop->getter : ty;
    std::vector<std::pair<Callable, const Arc<TParams> *>> sigs;
    toplevel_callable_signatures(
        sig_type, [&](const Callable &c, const Arc<TParams> *tp) { sigs.emplace_back(c, tp); });
    if (sigs.empty()) return std::nullopt;
    size_t n = sigs.size();
    bool cached = meta && meta->flags.is_cached_property;
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) r.text("\n\n");
      // With several signatures each becomes an `@overload` stub whose body is `...`, and the
      // docstring and the `raise` go to the implementation written after them.
      if (n > 1) {
        r.text(fmt::format("{}@", indent));
        r.reference("typing", "overload");
        r.text("\n");
      }
      std::optional<std::string_view> d = decorator;
      // `cached_property` takes the place of the chosen decorator. It is written as a reference,
      // since it has to be imported from `functools`, while `def_line` could only write it as
      // text.
      if (cached) {
        r.text(fmt::format("{}@", indent));
        r.reference("functools", "cached_property");
        r.text("\n");
        d.reset();
      }
      r.def_line(member, indent, d);
      // A static method has no receiver, so its first parameter is an ordinary argument and keeps
      // its annotation.
      if (!r.signature(sigs[i].first, sigs[i].second, !is_static)) return std::nullopt;
      r.text(":\n");
      if (n < 2)
        r.body(member, indent, unit);
      else
        r.text(fmt::format("{}{}...", indent, unit));
    }
    // Overloads must be followed by an undecorated implementation. It accepts any arguments so
    // that it is compatible with each overload, and it repeats the class or static decorator to be
    // bound the same way.
    if (n > 1) {
      r.text("\n\n");
      std::optional<std::string_view> d;
      if (is_class)
        d = "classmethod";
      else if (is_static)
        d = "staticmethod";
      r.def_line(member, indent, d);
      r.text(is_class    ? "(cls, *args, **kwargs) -> "
             : is_static ? "(*args, **kwargs) -> "
                         : "(self, *args, **kwargs) -> ");
      r.reference("typing", "Any");
      r.text(":\n");
      r.body(member, indent, unit);
    }
    // The setter must come after the getter, because `@x.setter` looks up the property `x` that
    // the getter's `def` has just created in the class body.
    if (prop && prop->setter) {
      r.text("\n\n");
      std::string setter = fmt::format("{}.setter", member.name.view());
      r.def_line(member, indent, setter);
      std::vector<std::pair<Callable, const Arc<TParams> *>> ss;
      toplevel_callable_signatures(*prop->setter, [&](const Callable &c, const Arc<TParams> *tp) {
        ss.emplace_back(c, tp);
      });
      // Only the setter's first signature is used, and its receiver is written without an
      // annotation.
      if (ss.empty() || !r.signature(ss[0].first, ss[0].second, true)) return std::nullopt;
      r.text(fmt::format(":\n{}{}raise NotImplementedError", indent, unit));
    }
  }
  r.text("\n");
  std::shared_ptr<const py::Parsed> ast = m.ast;
  ide::AnnotationRenderer renderer(t, handle, ast, format);
  std::optional<ide::RenderedAnnotation> rendered = renderer.render_parts(r.parts());
  if (!rendered) return std::nullopt;
  QuickFix fix{"Implement abstract members", {}};
  fix.edits.push_back(TextEdit{m.module, point->range, rendered->text});
  // The imports depend on which references were rendered, so these edits can be asked for only
  // after `render_parts`. Each has a range of its own in the same module, next to the edit that
  // inserts the stubs.
  for (auto &[range, t_] : renderer.import_edits(*rendered))
    fix.edits.push_back(TextEdit{m.module, range, t_});
  return fix;
}

} // namespace torvane::quick_fixes
