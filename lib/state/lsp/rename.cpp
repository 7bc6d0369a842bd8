// Whether writing a new name at every reference of a definition keeps the program's meaning.
// Each module with references is read through its scopes (name_scopes.h) for the old and the
// new name, once as it is and once as the rename would leave it: the rename is safe when no
// occurrence of either name changes owner (no renamed name is captured by another binding of
// the new name, no use of an existing new name is captured by the renamed variable, no
// occurrence of the old variable is left behind without its bindings) and no two variables
// become one (the new name already bound where the renamed variable lives). References that
// are not names (attributes, keyword arguments, string contents) are left to the searches
// that found them.
//
// A parameter's name means more to the checker than its uses: a leading `__` makes it
// positional-only, overloads must agree with their implementation, and a method's keyword
// parameters are compared with those of the methods it overrides, that override it, that a
// class inherits beside it, and of the protocols it may stand for. A rename that would change
// one of those is refused too: these checks read the classes' ancestors through one-off
// solves and the override tables of the modules that spell the method's name.

#include "lib/alt/answers/answers_state.h"
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/internal/name_scopes.h"
#include "lib/state/lsp/internal/queries.h"
#include "python_model/keywords.h"
#include "python_parser/visitor.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace torvane::ide {

namespace {

using internal::NameScopes;

std::string place(const Module &module, TextRange range) {
  return fmt::format("{}:{}", module.path().as_path().filename().string(),
                     module.display_pos(range.start).line.get());
}

// Why the rename of one module's `ranges` (sorted) would change what its names mean.
std::optional<std::string> module_refusal(Transaction &t, SysInfo sys_info, const Module &module,
                                          const std::string &old_name, const std::string &new_name,
                                          std::span<const TextRange> ranges) {
  const Handle handle(ModuleNameWithKind{module.name()}, module.path(), sys_info);
  std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, handle, module);
  constexpr uint32_t kOld = 0;
  constexpr uint32_t kNew = 1;
  const NameScopes before(ast->module, {old_name, new_name});
  const NameScopes after = before.renamed(kOld, kNew, ranges);
  const auto &was = before.occurrences();
  const auto &now = after.occurrences();
  // A renamed name that another binding of the new name captures.
  std::vector<uint32_t> renamed_owners;
  for (size_t i = 0; i < was.size(); ++i) {
    if (was[i].name == now[i].name) continue;
    if (after.owner(i) != before.owner(i)) {
      return fmt::format("the renamed `{}` at {} would refer to another `{}`", old_name,
                         place(module, was[i].range), new_name);
    }
    renamed_owners.push_back(after.owner(i));
  }
  auto renamed_owner = [&](uint32_t owner) {
    return owner != NameScopes::kNoScope &&
           std::find(renamed_owners.begin(), renamed_owners.end(), owner) != renamed_owners.end();
  };
  for (size_t i = 0; i < was.size(); ++i) {
    if (was[i].name != now[i].name) continue;
    const uint32_t owner = before.owner(i);
    // An occurrence of the renamed variable that the references leave out (a binding the
    // flow does not lead from the definition to): the variable would be split in two.
    if (was[i].name == kOld && renamed_owner(owner)) {
      return fmt::format("`{}` at {} would be left behind, bound apart from the rest", old_name,
                         place(module, was[i].range));
    }
    if (after.owner(i) != owner) {
      if (was[i].name == kOld) {
        return fmt::format("`{}` at {} would be left behind without its definition", old_name,
                           place(module, was[i].range));
      }
      return fmt::format("`{}` at {} would then refer to the renamed `{}`", new_name,
                         place(module, was[i].range), old_name);
    }
    // An existing variable of the new name where the renamed one lives: two would become one.
    if (was[i].name == kNew && renamed_owner(owner)) {
      return fmt::format("`{}` is already defined in that scope, at {}", new_name,
                         place(module, was[i].range));
    }
  }
  return std::nullopt;
}

// Methods whose overrides the checker does not compare with the methods they override.
bool override_unchecked(std::string_view name) {
  return name == "__init__" || name == "__new__" || name == "__init_subclass__" ||
         name == "__post_init__" || name == "__hash__" ||
         (name.size() >= 2 && name.starts_with("__") && !name.ends_with("__"));
}

bool is_overload_decorator(const py::Decorator &d) {
  if (const auto *n = d.expression.dyn<py::ExprName>()) return n->id.view() == "overload";
  if (const auto *a = d.expression.dyn<py::ExprAttribute>()) return a->attr.view() == "overload";
  return false;
}

bool is_protocol_base(const py::Expr &base) {
  const py::Expr *e = &base;
  if (const auto *s = e->dyn<py::ExprSubscript>()) e = &s->value;
  if (const auto *n = e->dyn<py::ExprName>()) return n->id.view() == "Protocol";
  if (const auto *a = e->dyn<py::ExprAttribute>()) return a->attr.view() == "Protocol";
  return false;
}

// The parameter named `name` of `def` that a caller can pass by keyword (a receiver, a
// positional-only parameter, `*args` and `**kwargs` cannot be).
bool takes_keyword(const py::StmtFunctionDef &def, std::string_view name, bool method) {
  if (!def.parameters) return false;
  const py::Parameters &ps = *def.parameters;
  bool is_static = false;
  for (const py::Decorator &d : def.decorator_list) {
    const auto *n = d.expression.dyn<py::ExprName>();
    is_static = is_static || (n != nullptr && n->id.view() == "staticmethod");
  }
  for (size_t i = 0; i < ps.args.size(); ++i) {
    const bool receiver = method && !is_static && ps.posonlyargs.empty() && i == 0;
    if (!receiver && ps.args[i].parameter.name.view() == name) return true;
  }
  for (const py::ParameterWithDefault &p : ps.kwonlyargs) {
    if (p.parameter.name.view() == name) return true;
  }
  return false;
}

// The defs named `name` in `body` (a module's, a class's), in nested blocks too but not in
// nested defs and classes: the overloads of one function are such defs.
template <class F>
void for_each_def_named(const py::NodeList<py::Stmt> &body, std::string_view name, F &&f) {
  std::function<void(const py::Stmt &)> visit = [&](const py::Stmt &s) {
    if (const auto *d = s.dyn<py::StmtFunctionDef>(); d && d->name.view() == name) f(*d);
    if (!s.is<py::StmtFunctionDef>() && !s.is<py::StmtClassDef>()) {
      py::recurse_child_stmts(s, visit);
    }
  };
  for (const py::Stmt &s : body) visit(s);
}

// Whether a protocol class of a module of the project declares a method `method` that takes
// `name` by keyword: a class matches a protocol by the names of such parameters.
std::optional<std::string> protocol_declaring(Transaction &t, const Handle &asking,
                                              std::string_view method, std::string_view name) {
  for (const Handle &h : t.handles()) {
    const ModulePathKind kind = h.path().kind();
    if (kind != ModulePathKind::FileSystem && kind != ModulePathKind::Memory) continue;
    std::shared_ptr<const Load> load = t.get_load(h);
    if (!load) continue;
    const std::string_view text = load->module.contents();
    if (!internal::mentions(text, "Protocol", false) || !internal::mentions(text, method, false)) {
      continue;
    }
    std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, asking, load->module);
    std::optional<std::string> found;
    std::function<void(const py::Stmt &)> visit = [&](const py::Stmt &s) {
      if (found) return;
      if (const auto *c = s.dyn<py::StmtClassDef>()) {
        bool protocol = false;
        if (c->arguments) {
          for (const py::Expr &base : c->arguments->args)
            protocol = protocol || is_protocol_base(base);
        }
        if (protocol) {
          for_each_def_named(c->body, method, [&](const py::StmtFunctionDef &d) {
            if (!found && takes_keyword(d, name, true)) found = std::string(c->name.view());
          });
        }
      }
      py::recurse_child_stmts(s, visit);
    };
    for (const py::Stmt &s : ast->module.body) visit(s);
    if (found) return found;
  }
  return std::nullopt;
}

// Whether a method's type takes `name` by keyword in one of its signatures.
bool signature_takes_keyword(const Type &got, std::string_view name) {
  for (const Type &signature : split_overloads(got)) {
    std::optional<std::vector<Param>> params =
        normalize_singleton_function_type_into_params(signature);
    if (!params) continue;
    for (const Param &p : *params) {
      if (p.name() && p.name()->view() == name &&
          (p.kind() == Param::Kind::Pos || p.kind() == Param::Kind::KwOnly)) {
        return true;
      }
    }
  }
  return false;
}

// The class a class statement of `h` makes.
std::optional<Class> class_of(Transaction &t, const Handle &h, const py::StmtClassDef &cls) {
  std::optional<Type> ty = get_type(t, h, binding::Key::definition(cls.name.range));
  if (!ty || !ty->is(TypeKind::ClassDef)) return std::nullopt;
  return Class(ty->shared_record<TypeKind::ClassDef>());
}

// Whether an ancestor of the class (other than `object`, whose methods take their parameters
// by position only) has a method `method` that takes `name` by keyword: the checker compares
// an override's parameter names with it. Ancestors in stubs and installed packages count too;
// the definition index only pairs the user's own classes.
bool ancestor_takes_keyword(Transaction &t, const Handle &handle, const Class &c,
                            std::string_view method, std::string_view name, TextRange range) {
  std::optional<bool> found = AdHocQueries(t, handle).any_ancestor_method(
      "override_parameter_names", c, Name(method), range,
      [&](const Type &got) { return signature_takes_keyword(got, name); });
  return found.value_or(false);
}

// Whether a class of a module `h` inherits `method` both from `c` and from a class unrelated
// to it of whose method `takes` holds.
bool inherited_beside_another(Transaction &t, const Handle &h, const Class &c,
                              std::string_view method,
                              const std::function<bool(const Type &)> &takes) {
  std::shared_ptr<const py::Parsed> ast = module_ast(t, h);
  if (!ast) return false;
  std::vector<std::pair<Class, TextRange>> classes;
  std::function<void(const py::Stmt &)> visit = [&](const py::Stmt &s) {
    if (const auto *cls = s.dyn<py::StmtClassDef>()) {
      if (std::optional<Class> x = class_of(t, h, *cls)) classes.emplace_back(*x, cls->name.range);
    }
    py::recurse_child_stmts(s, visit);
  };
  for (const py::Stmt &s : ast->module.body) visit(s);
  if (classes.empty()) return false;
  std::optional<bool> found = AdHocQueries(t, h).any_method_inherited_beside(
      "inherited_parameter_names", c, classes, Name(method), takes);
  return found.value_or(false);
}

// Why renaming the parameter at `definition` from `old_name` to `new_name` would change what
// the checker makes of its function: a leading `__` makes a parameter positional-only (after
// a receiver named `self` or `cls` only); an overload's parameter must keep the name its
// sibling overloads give it; a method's keyword parameter must keep the name of the methods it
// overrides or that override it, and of the protocol methods it may stand for.
std::optional<std::string> parameter_refusal(Transaction &t, SysInfo sys_info,
                                             const TextRangeWithModule &definition,
                                             std::string_view old_name, std::string_view new_name) {
  const Module &module = definition.module;
  const Handle handle(ModuleNameWithKind{module.name()}, module.path(), sys_info);
  std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, handle, module);
  const std::vector<py::NodeRef> nodes = covering_nodes(ast->module, definition.range.start);
  const py::StmtFunctionDef *def = nullptr;
  size_t at = 0;
  for (; at < nodes.size(); ++at) {
    if ((def = nodes[at].dyn<py::StmtFunctionDef>())) break;
  }
  if (def == nullptr || !def->parameters) return std::nullopt;
  bool parameter = false;
  auto is_it = [&](const py::Parameter &p) { parameter |= p.name.range == definition.range; };
  for (const auto *group :
       {&def->parameters->posonlyargs, &def->parameters->args, &def->parameters->kwonlyargs}) {
    for (const py::ParameterWithDefault &p : *group) is_it(p.parameter);
  }
  if (def->parameters->vararg) is_it(*def->parameters->vararg);
  if (def->parameters->kwarg) is_it(*def->parameters->kwarg);
  if (!parameter) return std::nullopt;
  const py::StmtClassDef *cls =
      at + 1 < nodes.size() ? nodes[at + 1].dyn<py::StmtClassDef>() : nullptr;
  auto positional_only_style = [](std::string_view n) {
    return n.size() >= 2 && n.starts_with("__") && !n.ends_with("__");
  };
  if (positional_only_style(old_name) != positional_only_style(new_name)) {
    return std::string("a leading `__` makes a parameter positional-only");
  }
  auto receiver_style = [](std::string_view n) { return n == "self" || n == "cls"; };
  if (receiver_style(old_name) != receiver_style(new_name)) {
    for (const auto *group : {&def->parameters->args, &def->parameters->posonlyargs}) {
      for (const py::ParameterWithDefault &p : *group) {
        if (positional_only_style(p.parameter.name.view())) {
          return fmt::format("`{}` after a receiver named `self` or `cls` is positional-only",
                             p.parameter.name.view());
        }
      }
    }
  }
  // The overloads of the function, where it stands.
  const py::NodeList<py::Stmt> &siblings =
      cls != nullptr ? cls->body
      : at + 1 < nodes.size() && nodes[at + 1].is<py::StmtFunctionDef>()
          ? nodes[at + 1].as<py::StmtFunctionDef>().body
          : ast->module.body;
  bool overloaded = false;
  for_each_def_named(siblings, def->name.view(), [&](const py::StmtFunctionDef &d) {
    for (const py::Decorator &deco : d.decorator_list) overloaded |= is_overload_decorator(deco);
  });
  if (overloaded) {
    return fmt::format("`{}` has overloads, whose parameters would keep the old name",
                       def->name.view());
  }
  if (cls == nullptr || override_unchecked(def->name.view()) ||
      !takes_keyword(*def, old_name, true)) {
    return std::nullopt;
  }
  const std::string method(def->name.view());
  const std::string why = fmt::format("it is a parameter of `{}`, which overrides or is "
                                      "overridden by another method whose parameter names "
                                      "would then differ",
                                      method);
  std::optional<Class> own = class_of(t, handle, *cls);
  if (own && ancestor_takes_keyword(t, handle, *own, method, old_name, def->name.range)) {
    return why;
  }
  // The overriding methods, in the modules that spell the method's name, analysed fully.
  std::optional<std::vector<Handle>> searched =
      compute_transitive_rdeps_for_definition_impl(t, sys_info, module);
  if (!searched) return std::nullopt;
  std::erase_if(*searched, [&](const Handle &h) {
    std::shared_ptr<const Load> load = t.get_load(h);
    return load && !internal::mentions(load->module.contents(), method, false);
  });
  if (t.run_internal(*searched, Require::Everything).was_cancelled()) return std::nullopt;
  const TextRangeWithModule name{module, def->name.range};
  for (const Handle &h : *searched) {
    // An open buffer's method is overridden in modules that see the file on disk.
    if (!find_child_implementations_impl(t, h, patch_definition_for_handle_impl(t, h, name))
             .empty()) {
      return why;
    }
  }
  if (own) {
    for (const Handle &h : *searched) {
      if (inherited_beside_another(t, h, *own, method, [&](const Type &got) {
            return signature_takes_keyword(got, old_name);
          })) {
        return fmt::format("a class inherits `{}` both from here and from another class, whose "
                           "parameter names would then differ",
                           method);
      }
    }
  }
  if (std::optional<std::string> protocol = protocol_declaring(t, handle, method, old_name)) {
    return fmt::format("`{}` is also a method of the protocol `{}`, which a class matches by "
                       "its parameter names",
                       method, *protocol);
  }
  return std::nullopt;
}

// Whether `definition` is a key of a TypedDict class: its uses are strings too (subscripts,
// dict displays, `get`), which a rename of the name does not reach.
bool typed_dict_key(Transaction &t, SysInfo sys_info, const TextRangeWithModule &definition) {
  const Module &module = definition.module;
  const Handle handle(ModuleNameWithKind{module.name()}, module.path(), sys_info);
  std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, handle, module);
  const std::vector<py::NodeRef> nodes = covering_nodes(ast->module, definition.range.start);
  for (size_t i = 0; i + 1 < nodes.size(); ++i) {
    if (!nodes[i].is_stmt()) continue;
    if (!nodes[i].is<py::StmtAnnAssign>() && !nodes[i].is<py::StmtAssign>()) return false;
    const auto *cls = nodes[i + 1].dyn<py::StmtClassDef>();
    if (cls == nullptr) return false;
    std::optional<Class> c = class_of(t, handle, *cls);
    return c && AdHocQueries(t, handle).is_typed_dict("rename_typed_dict_key", *c).value_or(false);
  }
  return false;
}

// A member of a class by the range of its name: a method defined directly in the class body,
// a name the body binds, or an attribute set through the receiver of one of its methods.
struct MemberAt {
  std::string_view name;
  const py::StmtClassDef *cls = nullptr;
};
std::optional<MemberAt> member_at(const py::ModModule &module, TextRange name) {
  const std::vector<py::NodeRef> nodes = covering_nodes(module, name.start);
  auto mangled = [](std::string_view n) {
    return n.size() >= 2 && n.starts_with("__") && !n.ends_with("__");
  };
  if (nodes.size() < 3) return std::nullopt;
  // A method, or a name the class body binds.
  if (const auto *def = nodes[1].dyn<py::StmtFunctionDef>(); def && def->name.range == name) {
    const auto *cls = nodes[2].dyn<py::StmtClassDef>();
    if (cls == nullptr || mangled(def->name.view())) return std::nullopt;
    return MemberAt{def->name.view(), cls};
  }
  if (const auto *n = nodes[0].dyn<py::ExprName>(); n && n->range == name) {
    const auto *cls = nodes[2].dyn<py::StmtClassDef>();
    const bool binds = nodes[1].is<py::StmtAssign>() || nodes[1].is<py::StmtAnnAssign>();
    if (!binds || cls == nullptr || mangled(n->id.view())) return std::nullopt;
    return MemberAt{n->id.view(), cls};
  }
  // `self.name = ...` in a method: the attribute's name, then the access.
  const auto *access = nodes[1].dyn<py::ExprAttribute>();
  if (access == nullptr || access->attr.range != name || mangled(access->attr.view())) {
    return std::nullopt;
  }
  const auto *receiver = access->value.dyn<py::ExprName>();
  for (size_t i = 2; i + 1 < nodes.size(); ++i) {
    const auto *def = nodes[i].dyn<py::StmtFunctionDef>();
    if (def == nullptr) continue;
    const auto *cls = nodes[i + 1].dyn<py::StmtClassDef>();
    if (cls == nullptr || receiver == nullptr || !def->parameters ||
        def->parameters->args.empty() ||
        def->parameters->args[0].parameter.name.view() != receiver->id.view()) {
      return std::nullopt;
    }
    return MemberAt{access->attr.view(), cls};
  }
  return std::nullopt;
}

// The module the transaction knows at `path` (a module an override table names).
std::optional<Handle> handle_at(Transaction &t, const ModulePath &path) {
  for (const Handle &h : t.handles()) {
    if (h.path() == path) return h;
  }
  return std::nullopt;
}

// One place of a method family: an open buffer and its file are one module to the user.
bool same_place(const std::pair<ModulePath, TextRange> &a,
                const std::pair<ModulePath, TextRange> &b) {
  auto file_like = [](const ModulePath &p) {
    return p.kind() == ModulePathKind::FileSystem || p.kind() == ModulePathKind::Memory;
  };
  if (a.second != b.second) return false;
  return a.first == b.first ||
         (file_like(a.first) && file_like(b.first) && a.first.as_path() == b.first.as_path());
}

// Why renaming the family of the method `root` (it and every method that overrides it, as
// the references found them) would change the program: a member that also overrides a method
// of another family, a class that inherits the method both from the family and from another
// class, an access through a union that also reads the method of another class.
std::optional<std::string> method_family_refusal(Transaction &t, SysInfo sys_info,
                                                 const TextRangeWithModule &root,
                                                 const GlobalReferences &references) {
  const Handle root_handle(ModuleNameWithKind{root.module.name()}, root.module.path(), sys_info);
  std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, root_handle, root.module);
  std::optional<MemberAt> at = member_at(ast->module, root.range);
  if (!at) return std::nullopt;
  const std::string name(at->name);
  // The family: the root and its overrides, module by module.
  std::vector<std::pair<ModulePath, TextRange>> family{{root.module.path(), root.range}};
  std::vector<std::pair<Handle, TextRange>> members;
  for (const auto &[module, ranges] : references) {
    const Handle h(ModuleNameWithKind{module.name()}, module.path(), sys_info);
    for (TextRange member :
         find_child_implementations_impl(t, h, patch_definition_for_handle_impl(t, h, root))) {
      family.emplace_back(module.path(), member);
      members.emplace_back(h, member);
    }
  }
  auto in_family = [&](const std::pair<ModulePath, TextRange> &place) {
    return std::any_of(family.begin(), family.end(),
                       [&](const auto &member) { return same_place(member, place); });
  };
  for (const auto &[h, member] : members) {
    for (const auto &overridden : internal::overridden_definitions(t, h, member)) {
      if (in_family(overridden)) continue;
      std::optional<Module> module = loaded_module(t, h);
      return fmt::format("`{}` at {} also overrides the `{}` of a class outside its family", name,
                         module ? place(*module, member) : std::string("?"), name);
    }
  }
  // An access whose object may be of another class too (a union): the other's method keeps
  // the name.
  for (const auto &[module, ranges] : references) {
    const Handle h(ModuleNameWithKind{module.name()}, module.path(), sys_info);
    std::shared_ptr<const py::Parsed> tree = module_ast(t, h);
    if (!tree) continue;
    for (TextRange range : ranges) {
      const std::vector<py::NodeRef> nodes = covering_nodes(tree->module, range.start);
      const auto *access = nodes.size() >= 2 ? nodes[1].dyn<py::ExprAttribute>() : nullptr;
      if (access == nullptr || access->attr.range != range) continue;
      std::optional<Type> object = get_type_trace(t, h, access->value.range());
      const Union *either = object ? object->get_if<TypeKind::Union>() : nullptr;
      if (either == nullptr) continue;
      const std::vector<Type> types(either->members.begin(), either->members.end());
      std::optional<std::vector<std::vector<alt::AttrInfo>>> lists =
          AdHocQueries(t, h).attributes("rename_union_access", types, Name(name), false, false);
      if (!lists) continue;
      for (const std::vector<alt::AttrInfo> &list : *lists) {
        for (const alt::AttrInfo &info : list) {
          if (info.name.view() != name) continue;
          std::optional<ResolvedAttribute> r =
              resolve_attribute_definition(t, h, name, info, FindPreference::default_());
          if (!r || in_family({r->module.path(), r->range})) continue;
          return fmt::format("`{}` at {} also reads the `{}` of another class", name,
                             place(module, range), name);
        }
      }
    }
  }
  if (std::optional<Class> cls = class_of(t, root_handle, *at->cls)) {
    for (const auto &[module, ranges] : references) {
      const Handle h(ModuleNameWithKind{module.name()}, module.path(), sys_info);
      if (inherited_beside_another(t, h, *cls, name, [](const Type &) { return true; })) {
        return fmt::format("a class of {} inherits `{}` both from `{}` and from another class",
                           module.path().as_path().filename().string(), name, cls->name().view());
      }
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> rename_target_refusal(Transaction &t, const Handle &handle,
                                                 uint32_t offset,
                                                 const TextRangeWithModule &definition) {
  std::optional<IdentifierWithContext> at = identifier_at(t, handle, offset);
  if (!at || at->context.kind != IdentifierContext::Kind::KeywordArgument) return std::nullopt;
  // The keyword's own definition spells it and is no callee of the call: a keyword that no
  // parameter takes leads to the callee itself.
  const std::string_view found = definition.module.code_at(definition.range);
  bool callee = found != at->identifier;
  for (const TextRangeWithModule &location :
       get_callee_location(t, handle, at->context.callee, FindPreference::rename())) {
    callee = callee || location == definition;
  }
  if (!callee) return std::nullopt;
  return fmt::format("Cannot rename `{}`: no parameter of `{}` takes it by name (it goes to "
                     "`**kwargs`)",
                     at->identifier, found);
}

std::variant<TextRangeWithModule, std::string>
rename_family_root(Transaction &t, SysInfo sys_info, const TextRangeWithModule &definition) {
  TextRangeWithModule current = definition;
  // Up the families, one step at a time: each step's member overrides the next one's.
  for (int step = 0; step < 32; ++step) {
    const Module &module = current.module;
    const Handle handle(ModuleNameWithKind{module.name()}, module.path(), sys_info);
    std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, handle, module);
    std::optional<MemberAt> at = member_at(ast->module, current.range);
    if (!at) return current;
    const std::string name(at->name);
    const std::string refused = fmt::format("Cannot rename `{}`", name);
    auto stub_refusal = [&](const ModulePath &path) {
      return fmt::format("{}: it overrides the `{}` of {}, which cannot be renamed", refused, name,
                         path.as_path().filename().string());
    };
    const Handle one[] = {handle};
    if (t.run_internal(one, Require::Everything).was_cancelled()) return current;
    const std::vector<std::pair<ModulePath, TextRange>> overridden =
        internal::overridden_definitions(t, handle, current.range);
    if (overridden.empty()) {
      // The override tables pair the project's own methods; an attribute, or a member of a
      // stub or of an installed package, is found through the class's ancestors.
      std::optional<Class> c = class_of(t, handle, *at->cls);
      if (!c) return current;
      std::optional<std::optional<std::pair<Module, TextRange>>> above =
          AdHocQueries(t, handle).overridden_member("rename_overridden_member", *c, name);
      if (!above || !*above) return current;
      const auto &[above_module, above_range] = **above;
      if (!is_renamable_path(t, above_module.path(), handle)) {
        return stub_refusal(above_module.path());
      }
      const TextRangeWithModule next{above_module, above_range};
      if (next == current) return current;
      current = next;
      continue;
    }
    for (const auto &[path, range] : overridden) {
      if (!is_renamable_path(t, path, handle)) return stub_refusal(path);
    }
    // The furthest ancestor's member; every other one overridden must override it too, or the
    // member joins two families.
    std::vector<Handle> ancestors;
    for (const auto &[path, range] : overridden) {
      std::optional<Handle> h = handle_at(t, path);
      if (!h) return fmt::format("{}: the `{}` it overrides is not analysed", refused, name);
      ancestors.push_back(*h);
    }
    if (t.run_internal(ancestors, Require::Everything).was_cancelled()) return current;
    for (size_t i = 0; i + 1 < overridden.size(); ++i) {
      std::vector<std::pair<ModulePath, TextRange>> up =
          internal::overridden_definitions(t, ancestors[i], overridden[i].second);
      if (std::none_of(up.begin(), up.end(),
                       [&](const auto &p) { return same_place(p, overridden.back()); })) {
        return fmt::format("{}: it overrides the `{}` of classes unrelated to each other", refused,
                           name);
      }
    }
    std::optional<Module> top = loaded_module(t, ancestors.back());
    if (!top) return fmt::format("{}: the `{}` it overrides is not analysed", refused, name);
    current = TextRangeWithModule{*top, overridden.back().second};
  }
  return current;
}

std::optional<std::string> rename_refusal(Transaction &t, SysInfo sys_info,
                                          const TextRangeWithModule &definition,
                                          std::string_view new_name,
                                          const GlobalReferences &references) {
  // A whole module: the imports would name a file that does not exist.
  if (definition.range.is_empty()) {
    return fmt::format("Cannot rename the module `{}`: rename its file instead",
                       definition.module.name().as_str());
  }
  const std::string_view old_name = definition.module.code_at(definition.range);
  const std::string refused = fmt::format("Cannot rename `{}` to `{}`", old_name, new_name);
  if (!is_valid_identifier(new_name)) {
    return fmt::format("{}: `{}` is not a valid identifier", refused, new_name);
  }
  if (old_name == new_name) return std::nullopt;
  if (typed_dict_key(t, sys_info, definition)) {
    return fmt::format("{}: it is a key of a TypedDict, also written as a string where it is used",
                       refused);
  }
  // A parameter, however the definition was reached (a keyword argument of a constructor
  // call leads to one that its metadata calls a variable).
  if (std::optional<std::string> why =
          parameter_refusal(t, sys_info, definition, old_name, new_name)) {
    return fmt::format("{}: {}", refused, *why);
  }
  if (std::optional<std::string> why = method_family_refusal(t, sys_info, definition, references)) {
    return fmt::format("{}: {}", refused, *why);
  }
  for (const auto &[module, list] : references) {
    std::vector<TextRange> ranges(list.begin(), list.end());
    std::sort(ranges.begin(), ranges.end(), internal::by_position);
    if (std::optional<std::string> why = module_refusal(t, sys_info, module, std::string(old_name),
                                                        std::string(new_name), ranges)) {
      return fmt::format("{}: {}", refused, *why);
    }
  }
  return std::nullopt;
}

} // namespace torvane::ide
