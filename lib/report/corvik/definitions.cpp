// The definitions file of a module: its exported functions (every `def` but the overload
// declarations that a later `def` of the same name follows, and the function-valued class
// fields), its classes and its module-level variables. Everything is read from published
// answers: the undecorated function of each `def`, the type its name has after it, the
// class answers (fields, metadata, MRO).

#include "lib/alt/answers/families.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"
#include "lib/report/corvik/module_report.h"
#include "python_parser/visitor.h"
#include "util/check.h"

#include <algorithm>
#include <cstring>

namespace torvane::corvik {

namespace {

// Looks a key up in two steps, and either can come back empty: the binder may hold no such key, or
// its index may have no answer yet to give. Callers get a borrowed pointer and must test it for
// null.
const TypeInfo *key_answer(const ModuleContext &ctx, const binding::Key &key) {
  std::optional<Idx<binding::Key>> idx = ctx.bindings().find_key(key);
  if (!idx) return nullptr;
  return ctx.answer(*idx);
}

// Turns one parameter of a solved type into the exported form. The two enums are mapped case by
// case instead of cast, so neither depends on the other's numeric order.
FunctionParameter export_parameter(const ModuleContext &ctx, const Param &p) {
  FunctionParameter out;
  switch (p.kind()) {
  case Param::Kind::PosOnly:
    out.kind = FunctionParameter::Kind::PosOnly;
    break;
  case Param::Kind::Pos:
    out.kind = FunctionParameter::Kind::Pos;
    break;
  case Param::Kind::Varargs:
    out.kind = FunctionParameter::Kind::VarArg;
    break;
  case Param::Kind::KwOnly:
    out.kind = FunctionParameter::Kind::KwOnly;
    break;
  case Param::Kind::Kwargs:
    out.kind = FunctionParameter::Kind::Kwargs;
    break;
  }
  // A parameter without a name, as in a bare callable type, leaves `name` at its default.
  if (p.name()) out.name = std::string(p.name()->view());
  // The address behind the returned reference is stored, not a copy, so the exported parameter
  // must not outlive the type object it points to. The return annotations below are held in the
  // same way.
  out.annotation = &ctx.corvik_type(p.ty());
  // A parameter that carries no required marker is exported as not required; the marker may be
  // read only after `has_required` has said it is there.
  out.required = p.has_required() && p.required().kind() == Required::Kind::Required;
  return out;
}

// Exports one callable type as a signature. `parameters` is filled just for explicit lists; in the
// other forms `params_kind` alone tells how arguments are accepted.
FunctionSignature signature_of(const ModuleContext &ctx, const Callable &c) {
  FunctionSignature sig;
  switch (c.params.kind()) {
  case Params::Kind::List:
  // A partial list is exported as if it were complete, so the result does not show the difference.
  case Params::Kind::Partial:
    sig.params_kind = FunctionSignature::ParamsKind::List;
    sig.parameters.reserve(c.params.param_list().items().size());
    for (const Param &p : c.params.param_list().items()) {
      sig.parameters.push_back(export_parameter(ctx, p));
    }
    break;
  case Params::Kind::Ellipsis:
  case Params::Kind::Materialization:
    sig.params_kind = FunctionSignature::ParamsKind::Ellipsis;
    break;
  // No parameters are recorded here, unlike `def_signatures`, which keeps the explicit ones of a
  // `def` beside this same kind.
  case Params::Kind::ParamSpec:
    sig.params_kind = FunctionSignature::ParamsKind::ParamSpec;
    break;
  }
  sig.return_annotation = &ctx.corvik_type(c.ret);
  return sig;
}

// Appends one signature per overload, in their stored order. A generic overload is unwrapped to
// the function in its body, so its type parameters do not appear in the result.
void overload_signatures(const ModuleContext &ctx, const Overload &o,
                         std::vector<FunctionSignature> &out) {
  for (const OverloadType &sig : o.signatures) {
    const Function &f =
        sig.kind() == OverloadType::Kind::Function ? sig.function() : sig.forall().body;
    out.push_back(signature_of(ctx, f.signature));
  }
}

// Gathers signatures by appending to `out`, which lets a union add those of its members one after
// another. A union of a three-way overload, a callable and `None` thus yields 3 + 1 + 0 = 4
// entries. Types with nothing to call add nothing, which is not an error.
void signatures_into(const ModuleContext &ctx, const Type &type,
                     std::vector<FunctionSignature> &out) {
  switch (type.kind()) {
  case TypeKind::Function:
    out.push_back(signature_of(ctx, type.get<TypeKind::Function>().signature));
    return;
  case TypeKind::Callable:
    out.push_back(signature_of(ctx, type.get<TypeKind::Callable>()));
    return;
  case TypeKind::Forall: {
    const Forallable &body = type.get<TypeKind::Forall>().body;
    // A generic type alias matches neither branch and contributes no signature.
    if (body.kind() == Forallable::Kind::Function) {
      out.push_back(signature_of(ctx, body.function().signature));
    } else if (body.kind() == Forallable::Kind::Callable) {
      out.push_back(signature_of(ctx, body.callable()));
    }
    return;
  }
  case TypeKind::BoundMethod: {
    const BoundMethodType &f = type.get<TypeKind::BoundMethod>().func;
    switch (f.kind()) {
    case BoundMethodType::Kind::Function:
      out.push_back(signature_of(ctx, f.function().signature));
      return;
    case BoundMethodType::Kind::Forall:
      out.push_back(signature_of(ctx, f.forall().body.signature));
      return;
    case BoundMethodType::Kind::Overload:
      overload_signatures(ctx, f.overload(), out);
      return;
    }
    return;
  }
  case TypeKind::Overload:
    overload_signatures(ctx, type.get<TypeKind::Overload>(), out);
    return;
  case TypeKind::Union:
    for (const Type &m : type.get<TypeKind::Union>().members) signatures_into(ctx, m, out);
    return;
  default:
    return;
  }
}

// The range of an annotation as written. The binder reads a string annotation as the expression
// it holds, in place in the tree, so such an annotation's range is the text inside the quotes:
// it is widened to the whole literal, found between the target's colon and the quotes closing
// after the expression.
py::TextRange annotation_as_written(std::string_view text, const py::StmtAnnAssign &ann) {
  // `inner` is also the fallback: at each point where the text does not look like a quoted
  // annotation, the function returns it unchanged.
  const py::TextRange inner = ann.annotation.range();
  size_t i = ann.target.range().end;
  auto skip_blank = [&] {
    // A closing parenthesis is skipped because a target may be written `(x): int`, where the range
    // of the name ends before the parenthesis. Backslashes and line ends cover a declaration
    // continued on the next line.
    while (i < inner.start && (text[i] == ' ' || text[i] == '\t' || text[i] == '\\' ||
                               text[i] == '\n' || text[i] == '\r' || text[i] == ')'))
      ++i;
  };
  skip_blank();
  if (i >= inner.start || text[i] != ':') return inner;
  ++i;
  skip_blank();
  const size_t start = i;
  // For a plain `x: int` the target ends at 1, the colon is at 1 and the skip stops at 3, where
  // the expression itself starts. Nothing lies between them, so there are no quotes to include.
  if (start >= inner.start) return inner;
  while (i < inner.start && std::strchr("rRuUbBfF", text[i]) != nullptr) ++i;
  // Prefix letters have been passed over, but `start` still points before them, so a prefix is
  // part of the widened range. Another character here, such as an opening parenthesis, means the
  // annotation is left at its inner range.
  if (i >= inner.start || (text[i] != '"' && text[i] != '\'')) return inner;
  // Triple quotes count only if all three characters lie before the expression. In `x: "int"` the
  // quote is at 3 and the expression at 4, so the test 5 < 4 fails and one quote is taken; in the
  // triple-quoted form the expression starts at 6 and 5 < 6 holds.
  const bool triple = i + 2 < inner.start && text[i + 1] == text[i] && text[i + 2] == text[i];
  const std::string quotes(triple ? 3 : 1, text[i]);
  // The search starts after the expression, so quotes inside it, as in a `Literal`, cannot be
  // taken for the closing ones. For `x: "int"` the closing quote is found at 7 and the result is
  // the range 3 to 8.
  const size_t close = text.find(quotes, inner.end);
  if (close == std::string_view::npos) return inner;
  return py::TextRange{static_cast<uint32_t>(start), static_cast<uint32_t>(close + quotes.size())};
}

// What the definitions read of the module's statements at any depth, found in one walk: the
// decorators of each `def` and class by the start of its name, and each annotated assignment's
// annotation as written by the end of its target (a field's declaration ends where its target
// ends, a name or `self.attr` alike). Each list is sorted by its key; of two entries under one
// key the first in module order is found.
class StatementIndex {
public:
  // The index keeps pointers to the decorator lists of `module`, so the tree must outlive it. The
  // text is read during construction and is not kept.
  StatementIndex(const py::ModModule &module, std::string_view text);
  // Null means that no `def` or class has its name at this offset. One without decorators still
  // has an entry, so a non-null result can be an empty list.
  const py::NodeList<py::Decorator> *decorators_at(uint32_t name_start) const {
    const auto *found = first_at(decorators_, name_start);
    return found ? found->second : nullptr;
  }
  // The pointer leads into the index's own vector, which does not change after construction, and
  // is good as long as the index lives.
  const py::TextRange *annotation_at(uint32_t target_end) const {
    const auto *found = first_at(annotations_, target_end);
    return found ? &found->second : nullptr;
  }

private:
  template <class V>
  static const std::pair<uint32_t, V> *first_at(const std::vector<std::pair<uint32_t, V>> &list,
                                                uint32_t key) {
    // `lower_bound` lands on the first of several equal keys, which gives the first in module
    // order because the sort below keeps equal keys in the order they were found. It needs the
    // list sorted, so lookups must come after the constructor's last two calls.
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [](const auto &entry, uint32_t k) { return entry.first < k; });
    return it != list.end() && it->first == key ? &*it : nullptr;
  }
  template <class V> static void sort_by_key(std::vector<std::pair<uint32_t, V>> &list) {
    auto by_key = [](const auto &a, const auto &b) { return a.first < b.first; };
    // A walk in source order tends to yield rising offsets already, so a linear check can spare
    // the sort. The sort must be the stable one: with a plain sort, which of two equal entries is
    // found would be arbitrary.
    if (!std::is_sorted(list.begin(), list.end(), by_key)) {
      std::stable_sort(list.begin(), list.end(), by_key);
    }
  }

  std::vector<std::pair<uint32_t, const py::NodeList<py::Decorator> *>> decorators_;
  std::vector<std::pair<uint32_t, py::TextRange>> annotations_;
};

StatementIndex::StatementIndex(const py::ModModule &module, std::string_view text) {
  std::vector<const py::Stmt *> stack;
  // Pushed from last to first, so that the first statement of the module is the first popped.
  for (size_t i = module.body.size(); i-- > 0;) stack.push_back(&module.body[i]);
  while (!stack.empty()) {
    const py::Stmt &s = *stack.back();
    stack.pop_back();
    if (const auto *f = s.dyn<py::StmtFunctionDef>()) {
      decorators_.emplace_back(f->name.range.start, &f->decorator_list);
    } else if (const auto *c = s.dyn<py::StmtClassDef>()) {
      decorators_.emplace_back(c->name.range.start, &c->decorator_list);
    } else if (const auto *ann = s.dyn<py::StmtAnnAssign>()) {
      annotations_.emplace_back(ann->target.range().end, annotation_as_written(text, *ann));
    }
    // The children go on the stack turned round, so that the first is taken first.
    const size_t first = stack.size();
    // Bodies of functions and classes are entered too, unlike in the walk for global assignments:
    // methods, nested classes and `self.attr` annotations all have to be indexed. With x waiting
    // and children a, b, the stack becomes x, a, b and then, after the reversal of the new part
    // alone, x, b, a.
    py::recurse_child_stmts(s, [&](const py::Stmt &c) { stack.push_back(&c); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  sort_by_key(decorators_);
  sort_by_key(annotations_);
}

} // namespace

// Splits class fields in two: those for which this holds are candidates for export as functions,
// and `class_definition` leaves them out of the fields. Both sides must use this same test, or a
// field could appear twice or be lost.
bool is_callable_like(const Type &type) {
  switch (type.kind()) {
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
  case TypeKind::Callable:
    return true;
  case TypeKind::Forall: {
    const Forallable &body = type.get<TypeKind::Forall>().body;
    // A generic function or callable counts; a generic type alias is the one form that does not.
    return body.kind() != Forallable::Kind::TypeAlias;
  }
  case TypeKind::Union: {
    // Needed because `None` and `Any` are tolerated but do not suffice: a callable or `None` is
    // callable-like, a callable or `int` is not, and neither is a union of just `None` and `Any`.
    bool any_callable = false;
    for (const Type &m : type.get<TypeKind::Union>().members) {
      if (is_callable_like(m)) {
        any_callable = true;
      } else if (!m.is_none() && !m.is_any()) {
        return false;
      }
    }
    return any_callable;
  }
  default:
    return false;
  }
}

// The result is empty for a type with nothing to call, and can hold several entries for overloads
// and unions.
std::vector<FunctionSignature> signatures_from_type(const ModuleContext &ctx, const Type &type) {
  std::vector<FunctionSignature> out;
  signatures_into(ctx, type, out);
  return out;
}

// Prefers the plain definition id and falls back on the one kept for recognised functions. Null
// when the kind has neither.
const FuncDefId *defined_as(const FunctionKind &kind) {
  if (const FuncDefId *def = kind.def_id()) return def;
  return kind.recognised_def_id();
}

// Picks which metadata stands for an overload set. If one of the signatures comes from the very
// `def` that the set's own metadata names, the last signature's metadata is used: a set named
// after def 5 with signatures from defs 5, 6 and 7 gives that of 7. If none matches, as when the
// set is named after a separate def 8, the set's own is returned.
const FuncMetadata *overload_metadata(const Overload &o) {
  const FuncDefId *def = defined_as(o.metadata->kind);
  // An empty set must leave here, since `back()` below needs at least one signature.
  if (!def || o.signatures.empty()) return &*o.metadata;
  for (const OverloadType &sig : o.signatures) {
    const FuncDefId *own = defined_as(sig.func().metadata->kind);
    if (own && own->def_index == def->def_index && own->qname == def->qname) {
      return o.signatures.back().func().metadata.get();
    }
  }
  return &*o.metadata;
}

// Finds the metadata behind a type that stems from one function, borrowed from `type`. Plain
// callables, generic callables and unions give null, so a type may be callable-like and still have
// no metadata.
const FuncMetadata *function_metadata(const Type &type) {
  switch (type.kind()) {
  case TypeKind::Function:
    return type.get<TypeKind::Function>().metadata.get();
  case TypeKind::Forall: {
    const Forallable &body = type.get<TypeKind::Forall>().body;
    return body.kind() == Forallable::Kind::Function ? body.function().metadata.get() : nullptr;
  }
  case TypeKind::Overload:
    return overload_metadata(type.get<TypeKind::Overload>());
  case TypeKind::BoundMethod: {
    const BoundMethodType &f = type.get<TypeKind::BoundMethod>().func;
    switch (f.kind()) {
    case BoundMethodType::Kind::Function:
      return f.function().metadata.get();
    case BoundMethodType::Kind::Forall:
      return f.forall().body.metadata.get();
    case BoundMethodType::Kind::Overload:
      return overload_metadata(f.overload());
    }
    return nullptr;
  }
  default:
    return nullptr;
  }
}

// Lists the fields in a fixed order, declared ones first and synthesized ones after. That order is
// part of the result: a field's position becomes its id in `append_class_field_functions`.
std::vector<ClassFieldEntry> get_class_fields(const ModuleContext &ctx, const Class &cls) {
  std::vector<ClassFieldEntry> out;
  const binding::Bindings &b = ctx.bindings();
  // The class index is used to look into this module's tables, where a class of another module
  // would hit an unrelated entry.
  TORVANE_CHECK(cls.module().path() == ctx.module().path(),
                "assertion failed: class.module() == &context.module_info");
  const auto &per_class = b.metadata().classes;
  std::vector<std::string_view> declared;
  if (cls.index().value < per_class.size()) {
    const auto &names = per_class[cls.index().value];
    declared.reserve(names.size());
    out.reserve(names.size());
    for (const auto &[name_id, props] : names) {
      (void)props;
      std::string_view name = b.names().text(name_id);
      // The name is noted before its answer is looked up. A declared field that has no answer is
      // left out, and a synthesized field of the same name does not take its place.
      declared.push_back(name);
      const std::optional<Idx<binding::KeyClassField>> idx =
          b.class_field_key(cls.index(), name_id);
      if (!idx) continue;
      const auto *answer = ctx.answer(*idx);
      if (!answer || !*answer) continue;
      ClassFieldEntry entry;
      entry.name = std::string(name);
      entry.declaration = &b.get(*idx);
      entry.field = *answer;
      out.push_back(std::move(entry));
    }
  }
  auto synth_idx = b.find_key(binding::KeyClassSynthesizedFields{cls.index()});
  if (!synth_idx) return out;
  const auto *synthesized = ctx.answer(*synth_idx);
  if (!synthesized || !*synthesized) return out;
  for (const auto &[name, field] : (*synthesized)->fields()) {
    // A declaration in the class body wins over a synthesized field of the same name, which also
    // keeps names from appearing twice.
    if (std::find(declared.begin(), declared.end(), name.view()) != declared.end()) continue;
    ClassFieldEntry entry;
    entry.name = std::string(name.view());
    entry.field = field.inner();
    entry.synthesized = true;
    out.push_back(std::move(entry));
  }
  return out;
}

namespace {
// The fields of `fields` (a class's, as `get_class_fields` lists them) exported as functions.
void append_class_field_functions(const Class &cls, const std::vector<ClassFieldEntry> &fields,
                                  std::vector<ClassFieldFunction> &out) {
  // The counter advances for skipped fields too, so an id is the position in the full list. For an
  // `int` field, a callable, a method and another callable, the exported ids are 1 and 3. Counting
  // exported fields alone would change the ids whenever a neighbour changed its type.
  uint32_t field_id = 0;
  for (const ClassFieldEntry &entry : fields) {
    const uint32_t id = field_id++;
    if (!is_callable_like(entry.field->ty())) continue;
    // A field that comes from a `def` is left to the function definitions built from `defs.defs`.
    // A synthesized field has no declaration to test, so a callable one is exported here.
    if (entry.declaration &&
        entry.declaration->definition.kind == binding::ClassFieldDefinition::Kind::MethodLike) {
      continue;
    }
    out.push_back(ClassFieldFunction{cls, entry.name, id, entry.field->ty()});
  }
}
} // namespace

// Goes through the same classes, field lists and helper as `build_definitions`, so that both give
// a field the same id. A change to the order or filtering in one has to be made in the other.
std::vector<ClassFieldFunction> class_field_functions(const ModuleContext &ctx,
                                                      const ModuleDefs &defs) {
  std::vector<ClassFieldFunction> out;
  for (const ClassInfo &info : defs.classes) {
    if (info.cls) append_class_field_functions(*info.cls, get_class_fields(ctx, *info.cls), out);
  }
  return out;
}

// Empty when the type has no function metadata or its kind has no definition id. The fallback id
// that `defined_as` accepts is not used here.
std::optional<FunctionRef> function_ref_of_type(const ModuleContext &ctx, const Type &type) {
  const FuncMetadata *md = function_metadata(type);
  if (!md) return std::nullopt;
  const FuncDefId *def = md->kind.def_id();
  if (!def) return std::nullopt;
  return ctx.def_ref(*def);
}

namespace {

// The method of the first ancestor (in MRO order, then `object`, which the MRO leaves out)
// that defines `name`, when that member is an exported function; `mro` is the class's.
std::optional<FunctionRef> overridden_base_method(const ModuleContext &ctx, const Class &cls,
                                                  const ClassMro *mro, std::string_view name) {
  if (!mro) return std::nullopt;
  auto defined_in = [&](const Class &ancestor) {
    return ctx.classes().declared_field(ancestor, name);
  };
  for (const ClassType &ancestor : mro->ancestors()) {
    // The search ends at the first ancestor that declares the name, whatever its type. If the
    // nearest one has `run = 3` and a farther one a method `run`, the result is empty, since the
    // nearer member hides the method.
    if (std::shared_ptr<const ClassField> field = defined_in(ancestor.cls()))
      return function_ref_of_type(ctx, field->ty());
  }
  // `object`'s own methods override nothing.
  const Class &object = ctx.stdlib().object().cls();
  if (cls == object) return std::nullopt;
  if (std::shared_ptr<const ClassField> field = defined_in(object))
    return function_ref_of_type(ctx, field->ty());
  return std::nullopt;
}

// Without an undecorated answer all flags keep their defaults. The property flags are the only
// ones taken from the decorated type; the others come from the function before decoration.
void fill_function_flags(const ModuleContext &ctx, const DefInfo &d, FunctionDefinition &def) {
  if (!d.undecorated) return;
  const FuncFlags &flags = d.undecorated->metadata.flags;
  def.is_overload = flags.is_overload;
  def.is_staticmethod = flags.is_staticmethod;
  def.is_classmethod = flags.is_classmethod;
  // In an interface file each function is a stub whatever its body; elsewhere the body has to be
  // `...`.
  def.is_stub = ctx.is_interface() || flags.body_kind == BodyKind::Ellipsis;
  if (const Type *decorated = ctx.answer(d.decorated_idx)) {
    if (const FuncMetadata *md = function_metadata(*decorated);
        md && md->flags.property_metadata.get() != nullptr) {
      switch (md->flags.property_metadata->role) {
      case PropertyRole::Getter:
        def.is_property_getter = true;
        break;
      case PropertyRole::Setter:
      case PropertyRole::SetterDecorator:
        def.is_property_setter = true;
        break;
      // A deleter sets neither flag, so the export does not mark it as a property function.
      case PropertyRole::DeleterDecorator:
        break;
      }
    }
  }
}

std::vector<FunctionSignature> def_signatures(const ModuleContext &ctx, const DefInfo &d) {
  std::vector<FunctionSignature> out;
  // The type bound to the name after the `def` is consulted first, because an overload set is
  // visible there and not in the single undecorated function. When it is an overload, its
  // signatures replace the function's own.
  if (const TypeInfo *after = key_answer(ctx, binding::Key::definition(d.name_range))) {
    if (const Overload *o = after->ty.get_if<TypeKind::Overload>()) {
      overload_signatures(ctx, *o, out);
      return out;
    }
  }
  // With no overload and no undecorated answer the list is empty, which differs from a signature
  // without parameters.
  if (!d.undecorated) return out;
  FunctionSignature sig;
  sig.parameters.reserve(d.undecorated->params.size());
  for (const Param &p : d.undecorated->params) sig.parameters.push_back(export_parameter(ctx, p));
  // The parameters already gathered stay in place; only the kind changes.
  if (d.undecorated->paramspec) sig.params_kind = FunctionSignature::ParamsKind::ParamSpec;
  const TypeInfo *ret =
      key_answer(ctx, binding::Key::range_key(binding::KeyKind::ReturnType, d.name_range));
  // A missing return answer is exported as an implicit `Any`, so the pointer is set in either
  // case.
  sig.return_annotation = &ctx.corvik_type(ret ? ret->ty : Type::any_implicit());
  out.push_back(std::move(sig));
  return out;
}

// Empty for method-like fields, which tells `class_definition` to drop the field. Nested classes
// share a kind with names defined without an assignment.
std::optional<ClassFieldDeclarationKind> declaration_kind(binding::ClassFieldDefinition::Kind k) {
  using K = binding::ClassFieldDefinition::Kind;
  switch (k) {
  case K::DeclaredByAnnotation:
    return ClassFieldDeclarationKind::DeclaredByAnnotation;
  case K::DeclaredWithoutAnnotation:
    return ClassFieldDeclarationKind::DeclaredWithoutAnnotation;
  case K::AssignedInBody:
    return ClassFieldDeclarationKind::AssignedInBody;
  case K::MethodLike:
    return std::nullopt;
  case K::NestedClass:
  case K::DefinedWithoutAssign:
    return ClassFieldDeclarationKind::DefinedWithoutAssign;
  case K::DefinedInMethod:
    return ClassFieldDeclarationKind::DefinedInMethod;
  }
  TORVANE_UNREACHABLE("unknown kind");
}

// Requires `info.cls` to be set, as it is dereferenced at once; the caller skips classes without
// one. Decorator callees are not filled in here but added by the caller afterwards.
ClassDefinition class_definition(const ModuleContext &ctx, const ModuleDefs &defs,
                                 const ClassInfo &info, const std::vector<ClassFieldEntry> &fields,
                                 const StatementIndex &statements) {
  const Class &cls = *info.cls;
  ClassDefinition out;
  out.class_id = cls.index().value;
  out.name = info.name;
  out.name_location = ctx.location(info.name_range);
  out.parent = defs.scope_parent(info.parent);
  out.is_synthesized = info.synthesized;
  if (std::shared_ptr<const ClassMetadata> md = ctx.classes().metadata(cls)) {
    for (const Class &base : md->bases) out.bases.push_back(ctx.class_ref(base));
    out.is_dataclass = md->is_dataclass();
    out.is_named_tuple = md->is_named_tuple();
    out.is_typed_dict = md->is_typed_dict();
  }
  std::shared_ptr<const ClassMro> mro = ctx.classes().mro(cls);
  // For a missing or cyclic MRO `out.mro` is left untouched and not set to an empty list, so that
  // an unresolved order is not confused with a class that has no listed ancestors.
  if (mro && !mro->is_cyclic()) {
    std::vector<ClassRef> refs;
    for (const ClassType &a : mro->ancestors()) refs.push_back(ctx.class_ref(a.cls()));
    out.mro = std::move(refs);
  }
  for (const ClassFieldEntry &entry : fields) {
    if (is_callable_like(entry.field->ty())) continue;
    CorvikClassField field;
    field.type = &ctx.corvik_type(entry.field->ty());
    // A synthesized field has no place in the source and is exported with its type alone.
    if (const binding::BindingClassField *decl = entry.declaration) {
      std::optional<ClassFieldDeclarationKind> kind = declaration_kind(decl->definition.kind);
      // Reached by a `def` whose decorated type is no longer callable-like. It passes the test
      // above but is still not a data field.
      if (!kind) continue;
      field.declaration_kind = kind;
      field.location = ctx.location(decl->range);
      const bool may_have_annotation = *kind == ClassFieldDeclarationKind::DeclaredByAnnotation ||
                                       *kind == ClassFieldDeclarationKind::AssignedInBody ||
                                       *kind == ClassFieldDeclarationKind::DefinedInMethod;
      if (may_have_annotation) {
        // The lookup works because a declaration's range and its annotated target end at the same
        // offset. An assignment without annotation finds no entry and leaves the text unset.
        if (const py::TextRange *written = statements.annotation_at(decl->range.end)) {
          field.explicit_annotation = std::string(ctx.module().code_at(*written));
        }
      }
    }
    auto [it, inserted] = out.fields.emplace(entry.name, std::move(field));
    // `get_class_fields` is expected to list each name once; a repeat means that the rule is
    // broken, and stopping is preferred to silently keeping one of the two.
    if (!inserted) TORVANE_FATAL("Found duplicate class fields");
  }
  return out;
}

// A bound method or overload set, or a union of such (with `Any` or `None` beside them).
bool is_bound_method_like(const Type &type) {
  // Narrower than `is_callable_like`: plain functions, callables and generic ones do not count, so
  // a union of a bound method and a function is refused. As there, `None` and `Any` alone are not
  // enough.
  switch (type.kind()) {
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
    return true;
  case TypeKind::Union: {
    bool any_like = false;
    for (const Type &m : type.get<TypeKind::Union>().members) {
      if (is_bound_method_like(m)) {
        any_like = true;
      } else if (!m.is(TypeKind::Any) && !m.is_none()) {
        return false;
      }
    }
    return any_like;
  }
  default:
    return false;
  }
}

} // namespace

// Type variables and methods bound at module level are not variables a taint flows through.
bool is_excluded_global(const Type &type) {
  switch (type.kind()) {
  case TypeKind::TypeVar:
  case TypeKind::ParamSpec:
  case TypeKind::TypeVarTuple:
    return true;
  default:
    return is_bound_method_like(type);
  }
}

// Calls `f` once per assigned name and in source order, so a name assigned twice is reported
// twice. Names bound by other statements, such as a `for` target or an import, are not reported.
void for_each_global_assignment_name(const py::ModModule &module,
                                     const std::function<void(const py::ExprName &)> &f) {
  auto add_target = [&](const py::Expr &target) {
    walk_expression(target, nullptr, [&](const py::Expr &e, const py::Expr *) {
      if (!e.is<py::ExprName>()) return;
      const auto &name = e.as<py::ExprName>();
      // The store context separates names being bound from names merely read in a target. `x, (y,
      // *z) = v` reports x, y and z, while `a[i] = v` reports nothing, as both `a` and `i` are
      // loaded there.
      if (name.ctx != py::ExprContext::Store || name.id.view().empty()) return;
      f(name);
    });
  };
  std::vector<const py::Stmt *> stack;
  for (size_t i = module.body.size(); i-- > 0;) stack.push_back(&module.body[i]);
  while (!stack.empty()) {
    const py::Stmt &s = *stack.back();
    stack.pop_back();
    switch (s.kind()) {
    case py::StmtKind::FunctionDef:
    case py::StmtKind::ClassDef:
      // Skips the children as well: assignments inside a function or class body bind names in that
      // scope, not in the module.
      continue;
    case py::StmtKind::Assign:
      for (const py::Expr &t : s.as<py::StmtAssign>().targets) add_target(t);
      break;
    case py::StmtKind::AnnAssign:
      add_target(s.as<py::StmtAnnAssign>().target);
      break;
    case py::StmtKind::AugAssign:
      add_target(s.as<py::StmtAugAssign>().target);
      break;
    default:
      break;
    }
    std::vector<const py::Stmt *> children;
    // The children are collected first and then pushed backwards, so that nested blocks such as
    // the branches of an `if` are visited in source order.
    py::recurse_child_stmts(s, [&](const py::Stmt &c) { children.push_back(&c); });
    for (size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
  }
}

void for_each_global_assignment(
    const ModuleContext &ctx,
    const std::function<void(const py::ExprName &, const TypeInfo *)> &f) {
  for_each_global_assignment_name(ctx.bindings().ast(), [&](const py::ExprName &name) {
    const TypeInfo *t = key_answer(ctx, binding::Key::definition(name.range));
    // The type is that of this one assignment, so a name can be left out at one place and reported
    // at another. A name without an answer cannot be judged and is passed on with a null type.
    if (t && is_excluded_global(t->ty)) return;
    f(name, t);
  });
}

// Prepares two lookups from the same list: by the offset where an assigned name starts, and by the
// name itself wherever it stands.
ModuleGlobalRanges module_global_ranges(const ModuleDefs &defs) {
  ModuleGlobalRanges out;
  for (const auto &[name, type] : defs.global_assignments) {
    out.by_start.emplace(name->range.start, name->id.view());
    out.names.insert(name->id);
  }
  return out;
}

namespace {

// Module-level names bound by assignments (at any depth of module-level blocks), with the
// type each has at its first assignment.
void collect_global_variables(const ModuleContext &ctx, const ModuleDefs &defs,
                              std::map<std::string, GlobalVariable> &out) {
  for (const auto &[name, t] : defs.global_assignments) {
    GlobalVariable var;
    var.location = ctx.location(name->range);
    if (t) var.type = &ctx.corvik_type(t->ty);
    std::string text(name->id.view());
    auto it = out.find(text);
    if (it == out.end()) {
      out.emplace(std::move(text), std::move(var));
    } else if (var.location < it->second.location) {
      it->second = std::move(var);
    }
  }
}

} // namespace

CorvikModuleDefinitions build_definitions(const ModuleContext &ctx, const ModuleDefs &defs,
                                          const CaptureTable &captures) {
  CorvikModuleDefinitions out;
  collect_global_variables(ctx, defs, out.global_variables);

  // Built once for the whole module, since both the classes and the functions below look up their
  // decorators in it.
  const StatementIndex statements(ctx.bindings().ast(), ctx.module().contents());

  // A class's fields are listed once: for its definition and for those exported as functions.
  std::vector<ClassFieldFunction> field_functions;
  for (const ClassInfo &info : defs.classes) {
    if (!info.cls) continue;
    const std::vector<ClassFieldEntry> fields = get_class_fields(ctx, *info.cls);
    append_class_field_functions(*info.cls, fields, field_functions);
    ClassDefinition cls = class_definition(ctx, defs, info, fields, statements);
    if (const auto *decorators = statements.decorators_at(info.name_range.start)) {
      cls.decorator_callees = resolve_decorator_callees(ctx, defs, *decorators);
    }
    const uint32_t id = cls.class_id;
    // `emplace` does not overwrite, so a repeated id is noticed here; otherwise the second class
    // would be dropped without a trace.
    if (!out.class_definitions.emplace(id, std::move(cls)).second) {
      TORVANE_FATAL("Found class definitions with the same class id");
    }
  }

  // A class's methods come one after another: its MRO is read once for them.
  std::optional<Class> mro_class;
  std::shared_ptr<const ClassMro> mro;
  // Remembers the last class only. The returned pointer is good until the next call with a
  // different class, so it must be used at once and not stored. A null MRO is remembered as well
  // and not asked for again.
  auto mro_of = [&](const Class &cls) {
    if (!mro_class || *mro_class != cls) {
      mro_class = cls;
      mro = ctx.classes().mro(cls);
    }
    return mro.get();
  };

  // A function that has no entry in the capture table keeps its default captured variables.
  auto attach_captures = [&](const FunctionRef &ref, FunctionDefinition &def) {
    if (auto it = captures.locals.find(ref); it != captures.locals.end()) {
      def.captured_variables = it->second;
    }
  };

  for (const DefInfo &d : defs.defs) {
    if (!d.exported) continue;
    FunctionDefinition def;
    def.name = d.name;
    def.name_location = ctx.location(d.name_range);
    def.parent = defs.scope_parent(d.binding->parent);
    fill_function_flags(ctx, d, def);
    if (d.defining_class) def.defining_class = ctx.class_ref(*d.defining_class);
    def.undecorated_signatures = def_signatures(ctx, d);
    // The id is built from the index of the `def`, which keeps these entries apart from class
    // fields, whose ids combine a class index and a field position.
    const FunctionRef ref{ctx.module_id(), ctx.module_name(), FunctionId::function(d.def_index),
                          d.name};
    attach_captures(ref, def);
    if (const auto *decorators = statements.decorators_at(d.name_range.start)) {
      def.decorator_callees = resolve_decorator_callees(ctx, defs, *decorators);
    }
    // Functions outside a class have nothing to override and leave this unset.
    if (d.defining_class)
      def.overridden_base_method =
          overridden_base_method(ctx, *d.defining_class, mro_of(*d.defining_class), d.name);
    if (!out.function_definitions.emplace(ref.function_id, std::move(def)).second) {
      TORVANE_FATAL("Found multiple function definitions with the same function id");
    }
  }

  // These functions have no `def`, so name location, flags and decorators stay at their defaults,
  // and the signatures come from the field's type. The list was filled class by class, so the
  // remembered MRO serves here too.
  for (const ClassFieldFunction &f : field_functions) {
    FunctionDefinition def;
    def.name = f.name;
    def.parent = ScopeParent{ScopeParent::Kind::Class, f.cls.index().value};
    def.is_def_statement = false;
    def.defining_class = ctx.class_ref(f.cls);
    def.undecorated_signatures = signatures_from_type(ctx, f.type);
    const FunctionRef ref{ctx.module_id(), ctx.module_name(),
                          FunctionId::class_field(f.cls.index().value, f.field_id), f.name};
    attach_captures(ref, def);
    def.overridden_base_method = overridden_base_method(ctx, f.cls, mro_of(f.cls), f.name);
    if (!out.function_definitions.emplace(ref.function_id, std::move(def)).second) {
      TORVANE_FATAL("Found multiple function definitions with the same function id");
    }
  }
  return out;
}

} // namespace torvane::corvik
