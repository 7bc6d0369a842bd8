// Imports: the type of a name brought in by `from m import x` (the export, a submodule, the
// module's `__getattr__` result, or Any) and of a name bound to a module by `import a.b`, with
// the reports on what cannot be found.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/solve/solve_ops.h"

#include "lib/error/context.h"
#include "types/deprecation.h"
#include "types/module_type.h"
#include "types/normalize.h"
#include "types/type_ops.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::alt {

namespace {

// Whether `m` lies inside the package `under` (and is not `under` itself).
bool is_inside(ModuleName m, ModuleName under) {
  // The components of `under` and more: its text, a dot and the rest.
  std::string_view inner = m.as_str();
  std::string_view outer = under.as_str();
  return inner.size() > outer.size() && inner[outer.size()] == '.' && inner.starts_with(outer);
}

// The module type of `module` reached through the names of its dotted path. Besides the
// modules given, the file's own import statements load every module they name, which makes it
// an attribute of its package: after `from a.b import x`, `a.b` is a loaded submodule of `a`.
Type module_type_with_loaded(const binding::Bindings &b, ModuleName module,
                             std::vector<ModuleName> modules) {
  for (ModuleName m : b.imported_modules()) {
    if (is_inside(m, module) && std::find(modules.begin(), modules.end(), m) == modules.end()) {
      modules.push_back(m);
    }
  }
  std::vector<std::string_view> parts = module.components();
  ModuleType t = ModuleType::new_(Name(parts[0]), std::move(modules));
  for (size_t i = 1; i < parts.size(); ++i) t = t.push_part(Name(parts[i]));
  return std::move(t).to_type();
}

// The module-scope value of the current module's name `name` (exported from `module`), with the
// paths through imports of that very name left out: such an import reads the module's own
// export, which would then stand for itself and settle at nothing known.
struct OwnName {
  // None when every path goes through such an import or the export is not a plain flow.
  std::optional<Type> value;
  // Every path goes through such an import: the module does not define the name at all.
  bool only_self_imported = false;
};

OwnName own_name_value(AnswersSolver &s, ModuleName module, std::string_view name) {
  const binding::Bindings &b = s.bindings();
  std::optional<binding::NameId> id = b.names().find(name);
  if (!id) return {};
  std::optional<Idx<binding::KeyExport>> exported =
      b.key_to_idx_hashed_opt(Hashed<const binding::KeyExport &>(binding::KeyExport{*id}));
  if (!exported) return {};
  const binding::BindingExport &e = b.get(*exported);
  const bool promote = e.kind == binding::BindingExport::Kind::PromoteForward;
  if ((e.kind != binding::BindingExport::Kind::Forward && !promote) || !e.idx) return {};
  // Only forwards and joins are walked: any other binding is a value of its own, read as it is.
  auto walk = [&](auto &self, Idx<binding::Key> k) -> std::optional<Type> {
    const binding::Binding &binding = b.get(k);
    switch (binding.kind()) {
    case binding::BindingKind::Import: {
      const auto &d = binding.payload<binding::ImportBindingData>();
      if (d.module == module && b.names().text(d.name) == name) return std::nullopt;
      return s.get_idx(k)->ty;
    }
    case binding::BindingKind::Forward:
      return self(self, binding.key_idx());
    case binding::BindingKind::Phi: {
      std::vector<Type> kept;
      for (const binding::BranchInfo &branch : binding.phi_branches()) {
        if (branch.termination_key && s.get_idx(*branch.termination_key)->ty.is(TypeKind::Never)) {
          continue;
        }
        if (std::optional<Type> t = self(self, branch.value_key)) kept.push_back(std::move(*t));
      }
      if (kept.empty()) return std::nullopt;
      return s.solver().unions(std::move(kept), &s.queries());
    }
    default:
      return s.get_idx(k)->ty;
    }
  };
  std::optional<Type> value = walk(walk, *e.idx);
  if (!value) return OwnName{std::nullopt, true};
  if (promote) {
    // The export holds the widened form of an inferred literal, as the name's readers see it.
    std::vector<Type> members = into_unions(*value);
    for (Type &m : members) promote_one_implicit_literal(m, s.stdlib());
    value = s.solver().unions(std::move(members), &s.queries());
  }
  return OwnName{std::move(value), false};
}

} // namespace

Type solve_import(AnswersSolver &s, const binding::ImportBindingData &d, py::TextRange range,
                  error::ErrorCollector &errors) {
  std::string_view name = s.bindings().names().text(d.name);
  const ModuleName m = d.module;
  // The export, after the deprecation check of the imported name.
  auto exported = [&](const Type &t) -> Type {
    if (d.check_deprecated && s.exports() != nullptr) {
      if (std::optional<Deprecation> dep = s.exports()->get_deprecated(m, name)) {
        auto builder =
            errors.report(*d.check_deprecated, ErrorKind::Deprecated, "`{}` is deprecated", name);
        if (std::optional<std::string> detail = dep->as_error_detail()) {
          std::move(builder).with_detail(*detail).emit();
        } else {
          std::move(builder).emit();
        }
      }
    }
    return t;
  };
  auto take_export = [&]() -> Type {
    if (const Type *t = s.get_from_export(m, std::nullopt, name)) return exported(*t);
    // The binder saw the export; a module whose answers can no longer be read (or that went
    // away since) is reported rather than trusted.
    errors.internal_error(range, fmt::format("We should have checked Exports before calling "
                                             "this, {} {}",
                                             m.as_str(), name));
    return Type::any_implicit();
  };
  const bool is_current = m == s.answers().module_name();
  // Made only where a submodule is looked at: a star import binds many names and reads each
  // export directly, and the name costs an interning.
  std::optional<ModuleName> sub_name;
  auto sub = [&]() -> ModuleName {
    if (!sub_name) sub_name = m.append(name);
    return *sub_name;
  };
  auto submodule_type = [&] { return module_type_with_loaded(s.bindings(), sub(), {sub()}); };
  // A package importing a name of its own (`from . import path` in `os/__init__.pyi`) gets
  // its submodule first, even when it also exports that name (`path = _path`): read through
  // the export, the import would stand for itself and settle at nothing known.
  if (is_current && d.fallback && s.exports() != nullptr && !s.exports()->module_exists(sub())) {
    if (!d.fallback->is_unreachable)
      report_module_find_error(s, sub(), d.fallback->diagnostic, errors);
    return submodule_type();
  }
  bool only_self_imported = false;
  if (is_current && s.exports() != nullptr && s.exports()->export_exists(m, name)) {
    // What the module defines, without this import itself: read through the export, the
    // import would take its own value and settle at nothing known.
    OwnName own = own_name_value(s, m, name);
    if (own.value) return std::move(*own.value);
    only_self_imported = own.only_self_imported;
  }
  if (!d.fallback) return take_export();
  const binding::ImportFallback &fb = *d.fallback;
  const Type *offered =
      !is_current && s.exports() != nullptr ? s.try_get_from_export(m, name) : nullptr;
  if (offered != nullptr) {
    // A name the module only imports for itself is not part of what it offers.
    if (!fb.is_unreachable && s.exports()->is_implicit_reexport(m, name)) {
      errors
          .report(fb.diagnostic.range, ErrorKind::ImplicitReexport,
                  "`{}` is not exported from module `{}`", name, m)
          .with_detail(fmt::format("`{}` is imported by `{}` but not re-exported (via `import "
                                   "... as {}`, `__all__`, or a wildcard import)",
                                   name, m, name))
          .emit();
    }
    return exported(*offered);
  }
  std::optional<binding::FindError> sub_missing = s.exports() != nullptr
                                                      ? s.exports()->module_exists(sub())
                                                      : std::optional<binding::FindError>{};
  if (s.exports() != nullptr && !sub_missing) {
    if (!fb.is_unreachable) report_module_find_error(s, sub(), fb.diagnostic, errors);
    return submodule_type();
  }
  // A module importing one of its own names (as a `__main__` block may) gets what it defines.
  // Submodules are looked at first: in a package, `from . import sub` defines the very name
  // it imports. A name that only such imports bind is not defined, and is missing below.
  if (is_current && s.exports() != nullptr && !only_self_imported) {
    if (const Type *own = s.try_get_from_export(m, name)) return exported(*own);
  }
  if (s.exports() != nullptr) {
    if (const Type *getattr = s.try_get_from_export(m, "__getattr__")) {
      return callable_return_type(*getattr, s.solver().heap()).value_or(Type::any_implicit());
    }
  }
  if (s.exports() == nullptr || s.exports()->module_exists(m)) return Type::any_error();
  // Only a submodule that is not there at all makes the name missing; one the configuration
  // ignores (or that failed otherwise) is taken on trust.
  if (sub_missing && sub_missing->reason != binding::FindError::Reason::NotFound) {
    return Type::any_implicit();
  }
  if (!fb.is_unreachable) {
    errors
        .builder(fb.diagnostic.range, ErrorKind::MissingModuleAttribute,
                 fmt::format("Could not import `{}` from `{}`", name, m.to_string()))
        .emit();
  }
  return Type::any_error();
}

void report_module_find_error(AnswersSolver &s, ModuleName module,
                              const binding::ModuleDiagnostic &diagnostic,
                              error::ErrorCollector &errors) {
  if (s.exports() == nullptr) return;
  // A module found with a caveat is reported too (found only relative to the importing file,
  // stubs without source, ...).
  std::optional<binding::FindError> found = s.exports()->module_find_error(module);
  if (!found) return;
  using Reason = binding::FindError::Reason;
  // Quiet: the import only matters to type checking, or this module is itself a stub.
  const bool quiet =
      diagnostic.is_in_type_checking_block || s.answers().module_path().is_interface();
  const bool optional = diagnostic.is_optional_import;
  ErrorKind kind = ErrorKind::MissingImport;
  std::function<error::ErrorContext()> context;
  switch (found->reason) {
  case Reason::RelativeToImporter:
    kind = ErrorKind::FallbackSearchPathRelativeImport;
    break;
  case Reason::NotFound:
    if (optional) return;
    context = [module] { return error::ErrorContext{error::ErrorContext::ImportNotFound{module}}; };
    break;
  case Reason::Ignored:
    return;
  case Reason::NoSource:
    if (optional || quiet) return;
    kind = ErrorKind::MissingSource;
    break;
  case Reason::StubPackageMissing:
    kind = ErrorKind::UntypedImport;
    context = [module] { return error::ErrorContext{error::ErrorContext::ImportNotTyped{module}}; };
    break;
  case Reason::BuiltinStubsWithoutSource:
    if (optional || quiet) return;
    kind = ErrorKind::MissingSourceForStubs;
    break;
  }
  std::string header = found->first_line();
  if (header.empty()) header = fmt::format("Cannot find module `{}`", module);
  std::vector<std::string> details;
  if (found->lines.size() > 1) details.assign(found->lines.begin() + 1, found->lines.end());
  errors.builder(diagnostic.range, kind, std::move(header))
      .with_details(std::move(details))
      .with_context(std::move(context))
      .emit();
}

Type binding_to_type_module(AnswersSolver &s, ModuleName module,
                            std::span<const binding::NameId> path,
                            binding::OptIdx<binding::Key> prior) {
  if (prior) {
    const Type &before = s.get_idx(*prior)->ty;
    if (const ModuleType *mt = before.get_if<TypeKind::Module>()) {
      bool same_path = mt->parts().size() == path.size();
      for (size_t i = 0; same_path && i < path.size(); ++i) {
        same_path = mt->parts()[i] == s.bindings().names().name(path[i]);
      }
      if (same_path) {
        std::vector<ModuleName> modules = mt->modules();
        if (std::find(modules.begin(), modules.end(), module) == modules.end()) {
          modules.push_back(module);
        }
        if (path.size() == 1) {
          ModuleName root = ModuleName::from_str(s.bindings().names().text(path[0]));
          return module_type_with_loaded(s.bindings(), root, std::move(modules));
        }
      }
    }
  }
  if (path.size() == 1) {
    ModuleName root = ModuleName::from_str(s.bindings().names().text(path[0]));
    return module_type_with_loaded(s.bindings(), root, {module});
  }
  std::vector<std::string_view> components = module.components();
  bool matches = components.size() == path.size();
  for (size_t i = 0; matches && i < path.size(); ++i) {
    matches = components[i] == s.bindings().names().text(path[i]);
  }
  TORVANE_CHECK(matches, "the names of a module import are the module's own components");
  return ModuleType::new_as(module).to_type();
}

} // namespace torvane::alt
