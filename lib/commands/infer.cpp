// `infer`: the types the checker inferred, written into the selected files as annotations
// (return types, parameters with a default, and with `--containers` variables initialised with
// an empty list or dict), with the imports they need. The passes edit the texts in memory,
// where the next pass analyses them; at the end each edited file is replaced as a whole, once,
// so an interrupted run leaves every file as it was or as finished.
//
// An annotation is written only when its text names nothing the file cannot name: a type that
// prints with `Any`, an unsolved variable, `Unknown`, `Never` or an overload is dropped, and so
// is one that needs an import the file cannot take (the name is bound to something else, or
// defined after the import block without postponed annotations).
//
// A parameter's type comes from its default, which callers (or the body) may not keep to: when
// the written annotations raise errors the run did not have before, the parameters those errors
// point at (the function an error lies in, a parameter an error names with its function) are
// left bare, the texts are put back and inferred again, at most six times.

#include "lib/commands/infer.h"
#include "lib/commands/project_tools.h"

#include "lib/alt/answers/families.h"
#include "lib/annotation/format_annotation.h"
#include "lib/binding/bindings.h"
#include "lib/commands/files.h"
#include "lib/commands/handles.h"
#include "lib/commands/internal/unified_diff.h"
#include "lib/error/collector.h"
#include "lib/error/errors.h"
#include "lib/export/definitions.h"
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/lsp/import_edits.h"
#include "lib/state/state.h"
#include "python_model/ast.h"
#include "python_parser/source_encoding.h"
#include "types/all.h"
#include "types/class.h"
#include "types/heap.h"
#include "types/normalize.h"
#include "types/simplify.h"
#include "types/visit.h"
#include "util/atomic_file.h"
#include "util/fs.h"
#include "util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace torvane::commands {

namespace {

using binding::Binding;
using binding::BindingKind;
using binding::Key;
using binding::KeyKind;

// The names a function body binds with a plain name target (nested scopes included).
class StoredNames final : public py::Visitor {
public:
  std::set<std::string_view> names;
  void visit_expr(const py::Expr &e) override {
    if (const auto *name = e.dyn<py::ExprName>(); name && name->ctx != py::ExprContext::Load)
      names.insert(name->id.view());
    walk_expr(e);
  }
};

// Every function definition of the module in source order, with its dotted name inside the
// module (enclosing classes and functions first).
void for_each_function(
    const py::ModModule &module,
    const std::function<void(const py::StmtFunctionDef &, const std::string &)> &f) {
  std::vector<std::string_view> scope;
  std::function<void(const py::Stmt &)> visit = [&](const py::Stmt &stmt) {
    std::string_view name;
    if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) name = def->name.id.view();
    if (const auto *cls = stmt.dyn<py::StmtClassDef>()) name = cls->name.id.view();
    if (!name.empty()) scope.push_back(name);
    if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) {
      std::string dotted;
      for (std::string_view part : scope)
        dotted += dotted.empty() ? std::string(part) : fmt::format(".{}", part);
      f(*def, dotted);
    }
    py::recurse_child_stmts(stmt, visit);
    if (!name.empty()) scope.pop_back();
  };
  for (const py::Stmt &stmt : module.body) visit(stmt);
}

void parameter_annotations_of(const py::StmtFunctionDef &def, const std::string &function,
                              const alt::Answers *answers, std::vector<ParameterAnnotation> &out) {
  StoredNames stored;
  for (const py::Stmt &stmt : def.body) stored.visit_stmt(stmt);
  auto add = [&](const py::Parameter &p, const py::Expr *dflt) {
    std::optional<ParameterAnnotation> a = parameter_annotation(p, dflt, answers);
    if (!a) return;
    a->reassigned = stored.names.count(a->name) != 0;
    a->function = function;
    out.push_back(std::move(*a));
  };
  auto with_default = [&](const py::ParameterWithDefault &p) {
    add(p.parameter, p.default_value.is_none() ? nullptr : &p.default_value);
  };
  const py::Parameters &params = *def.parameters.get();
  for (const py::ParameterWithDefault &p : params.posonlyargs) with_default(p);
  for (const py::ParameterWithDefault &p : params.args) with_default(p);
  if (params.vararg.get() != nullptr) add(*params.vararg.get(), nullptr);
  for (const py::ParameterWithDefault &p : params.kwonlyargs) with_default(p);
  if (params.kwarg.get() != nullptr) add(*params.kwarg.get(), nullptr);
}

enum class AnnotationKind : uint8_t { Parameter = 0, Return = 1, Variable = 2 };

struct Hint {
  uint32_t position = 0;
  Type type;
  AnnotationKind kind = AnnotationKind::Parameter;
  bool reassigned = false;
  // A parameter's default value, which the annotation puts blanks around the `=` before.
  std::optional<uint32_t> default_start;
};

// Annotations found to raise new errors: every parameter and the return of a function in whose
// body a new error appeared, and parameters that a new error names with their function (as the
// message names it: the module's dotted path may come first).
struct ParameterBlocks {
  std::set<std::pair<std::string, std::string>> functions; // (file, function)
  std::set<std::pair<std::string, std::string>> named;     // (function as named, parameter)

  bool blocks(const std::string &path, const ParameterAnnotation &p) const {
    if (functions.count({path, p.function}) != 0) return true;
    for (const auto &[function, name] : named) {
      if (name != p.name) continue;
      if (function == p.function ||
          (function.size() > p.function.size() && function.ends_with(p.function) &&
           function[function.size() - p.function.size() - 1] == '.')) {
        return true;
      }
    }
    return false;
  }
  size_t size() const { return functions.size() + named.size(); }
};

struct Edit {
  TextRange range;
  std::string text;
  // For a parameter annotation: where its default value begins (see `spaced_defaults`).
  std::optional<uint32_t> default_start;
};

// An annotated parameter's default takes blanks around its `=` (PEP 8: `x: int = 1`, where the
// bare parameter reads `x=1`): the edit takes in the `=` and the blanks beside it, when that is
// all that stands between the name and the value.
void spaced_defaults(std::string_view text, std::vector<Edit> &edits) {
  for (Edit &e : edits) {
    if (!e.default_start || *e.default_start <= e.range.end || *e.default_start > text.size())
      continue;
    std::string_view between = text.substr(e.range.end, *e.default_start - e.range.end);
    size_t equals = 0;
    bool plain = true;
    for (char c : between) {
      if (c == '=')
        ++equals;
      else if (c != ' ' && c != '\t')
        plain = false;
    }
    if (!plain || equals != 1) continue;
    e.range = TextRange{e.range.start, *e.default_start};
    e.text += " = ";
  }
}

using ImportPair = std::pair<std::string, std::string>;

bool is_empty_display(const py::Expr &e) {
  if (const auto *list = e.dyn<py::ExprList>()) return list->elts.empty();
  if (const auto *dict = e.dyn<py::ExprDict>()) return dict->items.empty();
  return false;
}

bool is_string_statement(const py::Stmt &stmt) {
  const auto *e = stmt.dyn<py::StmtExpr>();
  return e != nullptr && e->value.is<py::ExprStringLiteral>();
}

bool is_import(const py::Stmt &stmt) {
  return stmt.is<py::StmtImport>() || stmt.is<py::StmtImportFrom>();
}

bool has_future_annotations(const py::ModModule &module) {
  for (const py::Stmt &stmt : module.body) {
    const auto *from = stmt.dyn<py::StmtImportFrom>();
    if (from == nullptr || from->level != 0 || !from->module ||
        from->module->view() != "__future__") {
      continue;
    }
    for (const py::Alias &alias : from->names) {
      if (alias.name.view() == "annotations") return true;
    }
  }
  return false;
}

// The end of the run of import statements that follows the module's leading strings; 0 when
// no import statement follows them.
uint32_t import_block_end(const py::ModModule &module) {
  const auto &body = module.body;
  size_t i = 0;
  while (i < body.size() && is_string_statement(body[i])) ++i;
  if (i >= body.size() || !is_import(body[i])) return 0;
  uint32_t end = 0;
  for (; i < body.size() && is_import(body[i]); ++i) end = body[i].range().end;
  return end;
}

std::vector<Hint> collect_hints(Transaction &transaction, const Handle &handle,
                                const ModuleAnswers &module, const InferFlags &flags,
                                const ParameterBlocks &blocks) {
  std::vector<Hint> hints;
  const binding::Bindings &b = *module.bindings;
  const alt::Answers &answers = *module.answers;
  if (flags.parameter_types.value_or(true)) {
    for (ParameterAnnotation &p : infer_parameter_annotations(transaction, handle)) {
      if (!p.type || p.type->is_any() || p.has_annotation) continue;
      if (blocks.blocks(handle.path().as_path().native(), p)) continue;
      hints.push_back(Hint{p.position, std::move(*p.type), AnnotationKind::Parameter, p.reassigned,
                           p.default_start});
    }
  }
  const bool containers = flags.containers.value_or(false);
  const bool returns = flags.return_types.value_or(true);
  // A function a new error lay in keeps no return annotation either (its return type may be
  // what the error is about). By where each definition begins: its dotted name.
  // Without imports the names an annotation needs are the user's to bring, and their errors
  // with them.
  std::map<uint32_t, std::string> function_names;
  if (returns && flags.imports.value_or(true) && !blocks.functions.empty()) {
    if (std::shared_ptr<const py::Parsed> ast = transaction.get_ast(handle)) {
      for_each_function(ast->module, [&](const py::StmtFunctionDef &def, const std::string &f) {
        function_names.emplace(def.range.start, f);
      });
    }
  }
  const std::string &path = handle.path().as_path().native();
  const auto &keys = b.keys<Key>();
  for (size_t i = 0; i < keys.len(); ++i) {
    const auto idx = Idx<Key>::from_position(i);
    const Key &key = keys.idx_to_key(idx);
    if (containers && key.kind() == KeyKind::Definition) {
      const Binding &binding = b.get(idx);
      if (binding.kind() != BindingKind::NameAssign) continue;
      const auto &assign = binding.payload<binding::NameAssignData>();
      if (assign.annotation || assign.receiver_idx || assign.expr == nullptr ||
          !is_empty_display(*assign.expr)) {
        continue;
      }
      std::optional<Type> t = answers.get_type_at(idx);
      if (!t || t->is_any()) continue;
      hints.push_back(Hint{key.range().end, std::move(*t), AnnotationKind::Variable});
    } else if (returns && key.kind() == KeyKind::ReturnType) {
      std::optional<Idx<Key>> def = b.find_key(Key::definition(key.range()));
      if (!def) continue;
      const Binding &def_binding = b.get(*def);
      if (def_binding.kind() != BindingKind::Function) continue;
      const Binding &ret = b.get(idx);
      if (ret.kind() != BindingKind::ReturnType ||
          ret.payload<binding::ReturnType>().kind.kind ==
              binding::ReturnTypeKind::Kind::ShouldTrustAnnotation) {
        continue;
      }
      std::optional<Type> t = answers.get_type_at(idx);
      if (!t || t->is_any()) continue;
      const binding::BindingDecoratedFunction &decorated = b.get(def_binding.function_decorated());
      const binding::BindingUndecoratedFunction &undecorated = b.get(decorated.undecorated_idx);
      if (undecorated.def.parameters == nullptr) continue;
      if (auto f = function_names.find(undecorated.def.range.start);
          f != function_names.end() && blocks.functions.count({path, f->second}) != 0)
        continue;
      hints.push_back(
          Hint{undecorated.def.parameters->range.end, std::move(*t), AnnotationKind::Return});
    }
  }
  return hints;
}

// Everything one module's edits are decided with.
class ModuleInfer {
public:
  ModuleInfer(Transaction &transaction, const Handle &handle, const py::ModModule &ast,
              const ModuleAnswers &answers, const InferFlags &flags, const ParameterBlocks &blocks)
      : transaction_(transaction), handle_(handle), ast_(ast), answers_(answers), flags_(flags),
        blocks_(blocks),
        definitions_(Definitions::new_(ast.body, handle.module(), handle.path().is_init(),
                                       handle.sys_info())),
        future_annotations_(has_future_annotations(ast)), import_block_end_(import_block_end(ast)),
        statement_ends_(statement_ends(ast)), stdlib_(transaction.get_stdlib(handle.sys_info())) {}

  void run() {
    for (Hint &hint : collect_hints(transaction_, handle_, answers_, flags_, blocks_))
      add_hint(hint);
    if (!flags_.imports.value_or(true)) return;
    for (const ImportPair &pair : imports_) {
      ide::ImportEdit edit =
          ide::insert_from_import_edit(ast_, ModuleName::from_string(pair.first), pair.second);
      if (edit.insert_text.empty()) continue;
      import_edits_.push_back(Edit{edit.range, std::move(edit.insert_text)});
    }
  }

  const std::vector<Edit> &annotation_edits() const { return annotation_edits_; }
  const std::vector<Edit> &import_edits() const { return import_edits_; }

private:
  enum class ImportNeed : uint8_t { NotNeeded, Needed, Impossible };

  // The imports the hint's type needs: each class outside `builtins` and this module, and
  // `Self` for a self type.
  std::vector<ImportPair> format_hints(const Type &t) const {
    annotation::ClassImports classes;
    annotation::add_class_imports(t, classes);
    std::vector<ImportPair> out;
    const std::string_view own = handle_.module().as_str();
    for (const auto &[module, name] : classes) {
      if (module != own) out.emplace_back(module, name);
    }
    if (any(t, [](const Type &x) { return x.is(TypeKind::SelfType); }))
      out.emplace_back("typing", "Self");
    return out;
  }

  // Implicit literals widened, every `Any` explicit, unsolved variables as `Any`, a union's
  // members simplified.
  Type rewrite(const Type &t) {
    Type out = promote_implicit_literals(t, *stdlib_);
    promote_one_implicit_literal(out, *stdlib_);
    out = clean_var(explicit_any(out));
    if (!out.is(TypeKind::Union)) return out;
    std::vector<Type> members = out.get<TypeKind::Union>().members;
    std::optional<Type> simplified =
        AdHocQueries(transaction_, handle_)
            .unions_with_literals("infer_enum_metadata", std::move(members), *stdlib_);
    if (simplified) return std::move(*simplified);
    return out;
  }

  static bool unwritable(std::string_view text) {
    for (std::string_view bad : {"Any", "@", "Unknown", "Never", "Overload"}) {
      if (text.find(bad) != std::string_view::npos) return true;
    }
    return false;
  }

  enum class Naming : uint8_t { Direct, Quoted, Impossible };

  // How the classes the type names can be named where the annotation goes. A class local to a
  // function cannot be. A class of this module that is not bound yet where the annotation is
  // evaluated (a method naming its own class, a class defined further down) is named inside a
  // string: without postponed annotations the text is evaluated when the `def` runs, which
  // would stop the module's import with a NameError. A class statement binds its name only
  // when its whole body has run.
  Naming classes_naming(const Type &t, uint32_t position) const {
    bool impossible = false;
    bool quoted = false;
    auto check = [&](const QName &q) {
      for (const NestingContext *c = &q.parent(); !c->is_toplevel(); c = &c->parent()) {
        if (c->kind() == NestingContext::Kind::Function) impossible = true;
      }
      if (impossible || q.module_name() != handle_.module() || future_annotations_) return;
      std::string outer = q.name_relative_to_module();
      if (size_t dot = outer.find('.'); dot != std::string::npos) outer.resize(dot);
      const auto *def = definitions_.definitions.get(py::Name(outer));
      if (def == nullptr || def->redefined || !def->is_def_or_class) {
        impossible = true;
        return;
      }
      auto end = statement_ends_.find(outer);
      if (end == statement_ends_.end() || end->second > position) quoted = true;
    };
    annotation::for_each_named_class(t, check);
    // Printed forms that are no annotation: `super[...]`, `Module[...]`, an intersection.
    if (any(t, [](const Type &x) {
          return x.is(TypeKind::SuperInstance) || x.is(TypeKind::Module) ||
                 x.is(TypeKind::Intersect);
        })) {
      impossible = true;
    }
    if (impossible) return Naming::Impossible;
    return quoted ? Naming::Quoted : Naming::Direct;
  }

  // Whether the text, evaluated when the module runs, needs a newer Python than the module's:
  // `X | Y` between classes before 3.10, `list[int]` and the like before 3.9.
  bool newer_syntax(std::string_view text) const {
    if (future_annotations_) return false;
    const PythonVersion &version = handle_.sys_info().version();
    if (version.major != 3 || version.minor >= 10) return false;
    return text.find(" | ") != std::string_view::npos ||
           (version.minor < 9 && text.find('[') != std::string_view::npos);
  }

  // The end of each top-level class and function statement, by name (the first of a name).
  static std::map<std::string, uint32_t, std::less<>> statement_ends(const py::ModModule &m) {
    std::map<std::string, uint32_t, std::less<>> out;
    for (const py::Stmt &stmt : m.body) {
      if (const auto *cls = stmt.dyn<py::StmtClassDef>())
        out.emplace(std::string(cls->name.id.view()), stmt.range().end);
      if (const auto *def = stmt.dyn<py::StmtFunctionDef>())
        out.emplace(std::string(def->name.id.view()), stmt.range().end);
    }
    return out;
  }

  // The annotation inside a string; none when the text holds both kinds of quote.
  static std::optional<std::string> quote(const std::string &text) {
    if (text.find('"') == std::string::npos) return fmt::format("\"{}\"", text);
    if (text.find('\'') == std::string::npos) return fmt::format("'{}'", text);
    return std::nullopt;
  }

  // `Self` is no annotation in a metaclass.
  bool self_in_metaclass(const Type &t) {
    bool found = false;
    (void)any(t, [&](const Type &x) {
      if (!x.is(TypeKind::SelfType)) return false;
      const Class &cls = x.get<TypeKind::SelfType>().cls();
      found = AdHocQueries(transaction_, handle_)
                  .has_superclass("infer_self_type", cls, stdlib_->builtins_type().cls())
                  .value_or(true);
      return found;
    });
    return found;
  }

  void add_hint(const Hint &hint) {
    // A default of `()` says the parameter takes some tuple, not only the empty one.
    if (const Tuple *tuple = hint.type.get_if<TypeKind::Tuple>();
        hint.kind == AnnotationKind::Parameter && tuple && tuple->is_concrete() &&
        tuple->elements().empty()) {
      return;
    }
    const Naming naming = classes_naming(hint.type, hint.position);
    if (naming == Naming::Impossible || self_in_metaclass(hint.type)) return;
    // A parameter whose default is a sentinel object, or that the body binds again, would be
    // held to the default's type where the code means something else.
    if (hint.kind == AnnotationKind::Parameter && hint.reassigned) return;
    if (const ClassType *cls = hint.type.get_if<TypeKind::ClassType>();
        hint.kind == AnnotationKind::Parameter && cls && cls->cls() == stdlib_->object().cls()) {
      return;
    }
    std::vector<ImportPair> pairs = format_hints(hint.type);
    const Type rewritten = rewrite(hint.type);
    annotation::TypingImports typing;
    bool incomplete = false;
    std::string text = annotation::format_annotation(rewritten, typing, incomplete);
    if (incomplete || unwritable(text)) return;
    if (hint.kind == AnnotationKind::Parameter && text == "None") return;
    if (hint.kind == AnnotationKind::Variable) {
      const ClassType *cls = hint.type.get_if<TypeKind::ClassType>();
      if (cls == nullptr) return;
      const std::string_view name = cls->cls().name().view();
      if (name != "list" && name != "dict") return;
    }
    for (std::string_view name : typing) pairs.emplace_back("typing", std::string(name));
    std::vector<ImportPair> needed;
    for (ImportPair &pair : pairs) {
      switch (infer_import_identity(pair.first, pair.second)) {
      case ImportNeed::Impossible:
        return;
      case ImportNeed::Needed:
        needed.push_back(std::move(pair));
        break;
      case ImportNeed::NotNeeded:
        break;
      }
    }
    // Inside a string the text is not evaluated when the module runs.
    if (naming == Naming::Quoted || newer_syntax(text)) {
      std::optional<std::string> quoted = quote(text);
      if (!quoted) return;
      text = std::move(*quoted);
    }
    for (ImportPair &pair : needed) imports_.insert(std::move(pair));
    const std::string_view prefix = hint.kind == AnnotationKind::Return ? " -> " : ": ";
    annotation_edits_.push_back(Edit{TextRange::empty_at(hint.position),
                                     fmt::format("{}{}", prefix, text), hint.default_start});
  }

  // Whether the file must import `name` from `module` for the annotation to name it.
  ImportNeed infer_import_identity(const std::string &module, const std::string &name) {
    // `_typeshed` exists only in stubs: importing from it stops the module when it runs.
    if (module == "_typeshed" || module.starts_with("_typeshed.")) return ImportNeed::Impossible;
    const auto *def = definitions_.definitions.get(py::Name(name));
    if (def == nullptr) {
      const bool found =
          transaction_.import_handle(handle_, ModuleName::from_string(module)).is_finding();
      return found && exported(module, name) ? ImportNeed::Needed : ImportNeed::Impossible;
    }
    if (def->redefined) return ImportNeed::Impossible;
    if (!future_annotations_ && def->range.end > import_block_end_) return ImportNeed::Impossible;
    const DefinitionStyle &style = def->style;
    if (style.kind == DefinitionStyleKind::FromImport && style.module.as_str() == module)
      return ImportNeed::NotNeeded;
    switch (style.kind) {
    case DefinitionStyleKind::FromImport:
    case DefinitionStyleKind::AliasedImport:
    case DefinitionStyleKind::SelfNamedImport:
    case DefinitionStyleKind::DottedModuleImport:
      return same_binding(module, name) ? ImportNeed::NotNeeded : ImportNeed::Impossible;
    default:
      return ImportNeed::Impossible;
    }
  }

  // Whether `module` has `name` for this module's Python version: a name newer versions
  // brought (`typing.Self` before 3.11) would fail the import when the file runs.
  bool exported(const std::string &module, const std::string &name) {
    auto [it, fresh] = exported_.try_emplace({module, name}, false);
    if (!fresh) return it->second;
    std::optional<std::optional<Type>> has =
        AdHocQueries(transaction_, handle_)
            .exported_type("infer_import_identity", ModuleName::from_string(module), name);
    it->second = has && has->has_value();
    return it->second;
  }

  // Whether this module's own binding of `name` is `module`'s export of that name.
  bool same_binding(const std::string &module, const std::string &name) {
    const binding::Bindings &b = *answers_.bindings;
    std::optional<Idx<binding::KeyExport>> own;
    const auto &exports = b.keys<binding::KeyExport>();
    for (size_t i = 0; i < exports.len() && !own; ++i) {
      const auto idx = Idx<binding::KeyExport>::from_position(i);
      if (b.names().text(exports.idx_to_key(idx).name) == name) own = idx;
    }
    if (!own) return false;
    std::optional<std::optional<Type>> theirs =
        AdHocQueries(transaction_, handle_)
            .exported_type("infer_import_identity", ModuleName::from_string(module), name);
    if (!theirs || !*theirs) return false;
    const Type *ours = answers_.answers->slot(*own).get();
    return ours != nullptr && **theirs == *ours;
  }

  Transaction &transaction_;
  const Handle &handle_;
  const py::ModModule &ast_;
  const ModuleAnswers &answers_;
  const InferFlags &flags_;
  const ParameterBlocks &blocks_;
  const Definitions definitions_;
  const bool future_annotations_;
  const uint32_t import_block_end_;
  const std::map<std::string, uint32_t, std::less<>> statement_ends_;
  std::shared_ptr<const Stdlib> stdlib_;
  std::vector<Edit> annotation_edits_;
  std::vector<Edit> import_edits_;
  std::set<ImportPair> imports_;
  std::map<ImportPair, bool> exported_;
};

// The edits applied from the end of the file: largest start first, edits at one start in
// ascending order of their text (so the text that sorts last ends up first in the file).
std::string apply_edits(std::string text, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) {
    if (a.range.start != b.range.start) return a.range.start > b.range.start;
    return a.text < b.text;
  });
  for (const Edit &e : edits) {
    if (e.range.end > text.size() || e.range.start > e.range.end) continue;
    text.replace(e.range.start, e.range.end - e.range.start, e.text);
  }
  return text;
}

constexpr size_t kMaxPasses = 4;

// The passes edit the files' texts in memory, where the next pass analyses them; each file is
// written once at the end, so an interrupted run leaves every file as it was or as finished.
struct PassRecord {
  ParameterBlocks blocks;
  // The text each edited file had when it was analysed first, and its text now.
  std::map<std::filesystem::path, std::string> originals;
  std::map<std::filesystem::path, std::string> edited;
  // The annotations and imports the passes added to each edited file.
  std::map<std::filesystem::path, std::pair<size_t, size_t>> added;
  // Files that cannot be edited (notebooks), not tried again.
  std::set<std::filesystem::path> skipped;

  // Back to the texts first analysed: what the passes added is forgotten.
  void restart() {
    edited.clear();
    added.clear();
  }
};

struct InferPass {
  std::vector<std::pair<std::filesystem::path, SharedContents>> changed;
};

SharedContents shared_source(std::string text) {
  return std::make_shared<const FileContents>(FileContents::source(std::move(text)));
}

// Gives the files their new texts as buffers. A buffer that changes again is dropped and set
// anew: the files' own modules are then checked again in the next run, where an edited buffer
// would leave them to whoever demands them (an editor checks the buffer's module instead).
void set_texts(Transaction &transaction,
               std::vector<std::pair<std::filesystem::path, SharedContents>> texts) {
  std::vector<std::pair<std::filesystem::path, SharedContents>> entries;
  entries.reserve(texts.size() * 2);
  for (auto &[path, contents] : texts) {
    entries.emplace_back(path, nullptr);
    entries.emplace_back(std::move(path), std::move(contents));
  }
  transaction.set_memory(std::move(entries));
}

// One pass over every module: each file's edited text replaces the text the pass analysed, in
// memory (a dry run goes through the same passes and only writes nothing at the end).
InferPass infer_pass(Transaction &transaction, const std::vector<Handle> &handles,
                     const InferFlags &flags, PassRecord &record) {
  InferPass result;
  for (const Handle &handle : handles) {
    std::shared_ptr<const py::Parsed> ast = transaction.get_ast(handle);
    if (!ast) continue;
    std::shared_ptr<const Load> load = transaction.get_load(handle);
    if (!load) continue;
    const std::filesystem::path &path = handle.path().as_path();
    // The analysed text of a notebook is its cells, not the file: its offsets name no place in
    // the JSON on disk.
    if (load->module.notebook() != nullptr) {
      if (record.skipped.insert(path).second)
        TORVANE_LOG_INFO("Notebooks are not annotated: `{}`", path_display(path));
      continue;
    }
    // A file read in another encoding than UTF-8 was analysed as its decoded text: written
    // back, it would be UTF-8 under a declaration that says otherwise.
    if (std::optional<py::CodingDeclaration> declared =
            py::find_coding_declaration(load->module.contents());
        declared && !py::is_utf8_encoding_name(declared->name)) {
      if (record.skipped.insert(path).second) {
        TORVANE_LOG_INFO("Files in another encoding than UTF-8 are not annotated: `{}` ({})",
                         path_display(path), declared->name);
      }
      continue;
    }
    std::vector<Edit> annotations;
    std::vector<Edit> imports;
    if (std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(handle);
        answers && answers->answers && answers->bindings) {
      ModuleInfer infer(transaction, handle, ast->module, *answers, flags, record.blocks);
      infer.run();
      annotations = infer.annotation_edits();
      imports = infer.import_edits();
    }
    if (annotations.empty() && imports.empty()) continue;
    const std::pair<size_t, size_t> counts{annotations.size(), imports.size()};
    std::vector<Edit> edits = std::move(annotations);
    edits.insert(edits.end(), std::make_move_iterator(imports.begin()),
                 std::make_move_iterator(imports.end()));
    const std::string &analysed = load->module.contents();
    spaced_defaults(analysed, edits);
    record.originals.emplace(path, analysed);
    std::string text = apply_edits(analysed, std::move(edits));
    if (text == analysed) continue;
    auto &added = record.added[path];
    added.first += counts.first;
    added.second += counts.second;
    result.changed.emplace_back(path, shared_source(text));
    record.edited[path] = std::move(text);
  }
  return result;
}

// Writes every edited file once, each replaced as a whole and only when it still holds the text
// that was analysed. A file that cannot be written is left as it is and named with the cause.
CommandStatusResult write_edited(const PassRecord &record) {
  size_t total = 0;
  for (const auto &[path, text] : record.edited) total += text != record.originals.at(path);
  ReplacementBatch batch(total);
  std::vector<Error> failures;
  for (const auto &[path, text] : record.edited) {
    const std::string &old_text = record.originals.at(path);
    if (text == old_text) continue;
    const std::string context = fmt::format("When writing file `{}`", path_display(path));
    auto written = replace_file_atomically(path, text, old_text);
    std::optional<Error> failure;
    if (!written.ok()) {
      failure = std::move(written).error().context(context);
    } else if (written.value() == ReplaceOutcome::Abandoned) {
      failure = Error::format("the file changed after it was analysed; it is left as it is")
                    .context(context);
    }
    if (!failure) {
      batch.replaced_one();
      continue;
    }
    TORVANE_LOG_ERROR("{}", failure->alternate());
    failures.push_back(std::move(*failure));
  }
  if (failures.empty()) return CommandStatus::Success;
  return failures.front().context(fmt::format(
      "Failed to add annotations to {} file(s); the other files were written", failures.size()));
}

// What the passes added, over every edited file.
std::pair<size_t, size_t> total_added(const PassRecord &record) {
  std::pair<size_t, size_t> total;
  for (const auto &[path, counts] : record.added) {
    total.first += counts.first;
    total.second += counts.second;
  }
  return total;
}

void print_infer_output(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// A dry run: per file, the line of what it would gain and the diff of what would be written.
// Failure (exit 1) when some file would change.
CommandStatus print_dry_run(const PassRecord &record) {
  bool would_change = false;
  for (const auto &[path, text] : record.edited) {
    const std::string &old_text = record.originals.at(path);
    if (text == old_text) continue;
    would_change = true;
    const auto counts =
        record.added.count(path) != 0 ? record.added.at(path) : std::pair<size_t, size_t>{};
    const std::string shown = path_display(path);
    print_infer_output(fmt::format("{}: would add {} annotation(s) and {} import(s)\n", shown,
                                   counts.first, counts.second));
    print_infer_output(unified_diff(old_text, text, shown, shown));
  }
  return would_change ? CommandStatus::Failure : CommandStatus::Success;
}

constexpr size_t kMaxRounds = 6;

using ErrorKey = std::tuple<std::string, uint32_t, std::string>;

bool has_any_annotation(const py::StmtFunctionDef &def) {
  if (!def.returns.is_none()) return true;
  const py::Parameters &params = *def.parameters.get();
  auto annotated = [](const py::ParameterWithDefault &p) {
    return !p.parameter.annotation.is_none();
  };
  return std::any_of(params.posonlyargs.begin(), params.posonlyargs.end(), annotated) ||
         std::any_of(params.args.begin(), params.args.end(), annotated) ||
         std::any_of(params.kwonlyargs.begin(), params.kwonlyargs.end(), annotated) ||
         (params.vararg.get() != nullptr && !params.vararg.get()->annotation.is_none()) ||
         (params.kwarg.get() != nullptr && !params.kwarg.get()->annotation.is_none());
}

// The run checks every body, as its answers are what gets written; the user's own `check` does
// not look into a function without any annotation where the configuration says so. An
// annotation written there brings that body's errors to light, so the errors compared are those
// the user's check shows: none from inside the bodies of such functions, in such files.
class UserView {
public:
  explicit UserView(std::set<std::string> unchecked) : unchecked_(std::move(unchecked)) {}

  // Refreshed after every edit of the texts.
  void read(const Transaction &transaction, const std::vector<Handle> &handles) {
    bodies_.clear();
    for (const Handle &handle : handles) {
      const std::string &path = handle.path().as_path().native();
      if (unchecked_.count(path) == 0) continue;
      std::shared_ptr<const py::Parsed> ast = transaction.get_ast(handle);
      if (!ast) continue;
      for_each_function(ast->module, [&](const py::StmtFunctionDef &def, const std::string &) {
        if (has_any_annotation(def) || def.body.empty()) return;
        bodies_[path].push_back(TextRange{def.body.front().range().start, def.range.end});
      });
    }
  }

  bool shows(const error::Error &e) const {
    auto it = bodies_.find(e.module().path().as_path().native());
    if (it == bodies_.end()) return true;
    return std::none_of(it->second.begin(), it->second.end(),
                        [&e](const TextRange &r) { return r.contains(e.range().start); });
  }

private:
  std::set<std::string> unchecked_;
  std::map<std::string, std::vector<TextRange>> bodies_;
};

// The errors the user's check shows, by file, kind and message (lines move as annotations and
// imports are inserted).
std::map<ErrorKey, size_t> shown_errors(const Transaction &transaction,
                                        const std::vector<Handle> &handles, const UserView &view) {
  std::map<ErrorKey, size_t> out;
  for (const error::Error &e : transaction.get_errors(handles).collect_errors().shown) {
    if (!view.shows(e)) continue;
    ++out[ErrorKey{e.module().path().as_path().native(), static_cast<uint32_t>(e.error_kind()),
                   e.msg_header()}];
  }
  return out;
}

// The text between "`" after `prefix` and the next "`".
std::optional<std::string> quoted_after(std::string_view text, std::string_view prefix) {
  const size_t at = text.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + prefix.size();
  const size_t end = text.find('`', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(start, end - start));
}

// Records which parameter annotations the new errors point at: those of the functions each
// error lies in (an annotation on an enclosing one may be what brought a body's errors to
// light), and a parameter the message names with its function. True when something was added.
bool block_parameters(const Transaction &transaction, const std::vector<Handle> &handles,
                      const std::map<ErrorKey, size_t> &before, const UserView &view,
                      ParameterBlocks &blocks) {
  const size_t known = blocks.size();
  // Which of several errors with one message is the new one is not known (lines moved): every
  // one of them counts as new.
  const std::map<ErrorKey, size_t> now = shown_errors(transaction, handles, view);
  for (const error::Error &e : transaction.get_errors(handles).collect_errors().shown) {
    if (!view.shows(e)) continue;
    const std::string path = e.module().path().as_path().native();
    const ErrorKey key{path, static_cast<uint32_t>(e.error_kind()), e.msg_header()};
    auto it = before.find(key);
    if (now.at(key) <= (it == before.end() ? 0 : it->second)) continue;
    std::optional<std::string> param = quoted_after(e.msg_header(), "parameter `");
    std::optional<std::string> function = quoted_after(e.msg_header(), "in function `");
    if (param && function) blocks.named.emplace(*function, *param);
    for (const Handle &handle : handles) {
      if (handle.path().as_path().native() != path) continue;
      std::shared_ptr<const py::Parsed> ast = transaction.get_ast(handle);
      if (!ast) break;
      for_each_function(ast->module, [&](const py::StmtFunctionDef &def, const std::string &f) {
        if (def.range.contains(e.range().start)) blocks.functions.emplace(path, f);
      });
      break;
    }
  }
  return blocks.size() > known;
}

} // namespace

std::optional<ParameterAnnotation> parameter_annotation(const py::Parameter &parameter,
                                                        const py::Expr *default_value,
                                                        const alt::Answers *answers) {
  const std::string_view name = parameter.name.id.view();
  if (name == "self" || name == "cls" || name == "_cls") return std::nullopt;
  ParameterAnnotation a;
  if (default_value != nullptr && answers != nullptr)
    a.type = answers->get_type_trace(default_value->range());
  if (default_value != nullptr) a.default_start = default_value->range().start;
  // The parameter node holds the name and the annotation, not the default.
  a.position = parameter.range.end;
  a.has_annotation = !parameter.annotation.is_none();
  a.name = std::string(name);
  return a;
}

std::vector<ParameterAnnotation> infer_parameter_annotations(const Transaction &transaction,
                                                             const Handle &handle) {
  std::vector<ParameterAnnotation> out;
  std::shared_ptr<const py::Parsed> ast = transaction.get_ast(handle);
  if (!ast) return out;
  std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(handle);
  const alt::Answers *solved = answers ? answers->answers.get() : nullptr;
  for_each_function(ast->module, [&](const py::StmtFunctionDef &def, const std::string &function) {
    parameter_annotations_of(def, function, solved, out);
  });
  return out;
}

std::string apply_infer_edits(std::string text, std::vector<std::pair<TextRange, std::string>> e) {
  std::vector<Edit> edits;
  for (auto &[range, t] : e) edits.push_back(Edit{range, std::move(t)});
  return apply_edits(std::move(text), std::move(edits));
}

// The files whose own configuration leaves the bodies of unannotated functions unchecked.
std::set<std::string> unchecked_files(const InferArgs &args, const std::vector<Handle> &handles) {
  std::set<std::string> out;
  auto resolved = resolve_scoped(args.files, args.config_override, std::nullopt, false);
  if (!resolved.ok()) return out;
  for (const Handle &handle : handles) {
    ArcConfigFile config = resolved.value().finder.python_file(handle.module_kind(), handle.path());
    if (!config->check_unannotated_defs(handle.path()))
      out.insert(handle.path().as_path().native());
  }
  return out;
}

CommandStatusResult run_infer(InferArgs args, ThreadCount threads) {
  COMMANDS_RETURN_IF_ERROR(args.config_override.validate());
  const InferArgs as_given = args;
  // Unannotated bodies are checked and their returns inferred: that is what gets written.
  if (!args.config_override.check_unannotated_defs)
    args.config_override.check_unannotated_defs = true;
  if (!args.config_override.infer_return_types)
    args.config_override.infer_return_types = InferReturnTypes::Checked;
  COMMANDS_TRY(ListedProject project, list_project(args.files, args.config_override, threads));
  std::unique_ptr<Transaction> transaction =
      project.state->new_transaction(Require::Everything, nullptr);
  const std::vector<Handle> &handles = project.handles;
  PassRecord record;
  UserView view(unchecked_files(as_given, handles));
  transaction->run_internal(handles, Require::Everything).expect_not_cancelled();
  // A file that was never read gains nothing, which must not pass for a file with nothing to
  // add: each is named and the run fails once the others are written.
  const size_t unread = report_unread(*transaction, handles);
  view.read(*transaction, handles);
  const std::map<ErrorKey, size_t> before = shown_errors(*transaction, handles, view);
  for (size_t round = 0; round < kMaxRounds; ++round) {
    // An annotation written in one pass can make more types writable (a parameter's type tells
    // the return type it flows into), so passes go on until one adds nothing: a second run of
    // the command then finds nothing to add. A dry run goes through the same passes and rounds,
    // so that it shows what the run would write.
    bool settled = false;
    for (size_t pass = 0; pass < kMaxPasses && !settled; ++pass) {
      transaction->run_internal(handles, Require::Everything).expect_not_cancelled();
      InferPass result = infer_pass(*transaction, handles, args.flags, record);
      settled = result.changed.empty();
      if (!settled) set_texts(*transaction, std::move(result.changed));
    }
    if (!settled) transaction->run_internal(handles, Require::Everything).expect_not_cancelled();
    view.read(*transaction, handles);
    // A parameter annotated from its default may meet callers that pass something else, or a
    // body that takes other types too: such annotations are dropped and the files inferred
    // again from their old text.
    if (!block_parameters(*transaction, handles, before, view, record.blocks) ||
        round + 1 == kMaxRounds) {
      break;
    }
    TORVANE_LOG_INFO("Some parameter annotations raised new errors; inferring again without them");
    std::vector<std::pair<std::filesystem::path, SharedContents>> restored;
    for (const auto &[path, text] : record.originals)
      restored.emplace_back(path, shared_source(text));
    record.restart();
    set_texts(*transaction, std::move(restored));
  }
  if (args.flags.dry_run) {
    const CommandStatus status = print_dry_run(record);
    return unread != 0 ? CommandStatus::Failure : status;
  }
  COMMANDS_TRY(CommandStatus status, write_edited(record));
  const auto [annotations, imports] = total_added(record);
  size_t files = 0;
  for (const auto &[path, text] : record.edited) files += text != record.originals.at(path);
  TORVANE_LOG_INFO("Added {} annotation(s) and {} import(s) to {} file(s)", annotations, imports,
                   files);
  if (unread != 0) {
    return Error::format("Failed to read {} of {} file(s); the others were annotated", unread,
                         handles.size());
  }
  return status;
}

} // namespace torvane::commands
