// Module paths as files on disk (the built-in stub archives are written out once per process,
// read-only, so that the editor can open a definition inside them) and the classes a type
// names, for go-to links.

#include "lib/lsp/wasm/editor.h"
#include "stub_archives/third_party.h"
#include "stub_archives/typeshed_stdlib.h"
#include "types/all.h"
#include "types/type_ops.h"
#include "types/visit.h"
#include "util/log.h"

namespace torvane::editor {

std::optional<std::filesystem::path> to_real_path(const ModulePath &path) {
  // `what` names the archive in the warning when it cannot be written out.
  auto materialized = [&](const auto &archive,
                          std::string_view what) -> std::optional<std::filesystem::path> {
    if (!archive.ok()) return std::nullopt;
    Result<std::filesystem::path> dir = (*archive)->materialized_path_on_disk();
    if (!dir.ok()) {
      TORVANE_LOG_WARN("{} unable to be loaded on disk, {}", what, dir.error().alternate());
      return std::nullopt;
    }
    return *dir / path.as_path();
  };
  switch (path.kind()) {
  case ModulePathKind::FileSystem:
  case ModulePathKind::Namespace:
  case ModulePathKind::Memory:
    return path.as_path();
  case ModulePathKind::BundledTypeshed:
    return materialized(typeshed(), "Builtins");
  case ModulePathKind::BundledTypeshedThirdParty:
    return materialized(bundled_typeshed_third_party(), "Third Party Stubs");
  case ModulePathKind::BundledThirdParty:
    return materialized(bundled_third_party(), "Bundled Third Party Stubs");
  }
  return std::nullopt;
}

std::vector<SymbolDefPath> collect_symbol_def_paths(ide::EditorQuery t, const Handle &handle,
                                                    const Type &type) {
  std::vector<SymbolDefPath> out;
  auto add = [&](const Class &cls) {
    ide::TextRangeWithModule site = t.current_class_site(handle, cls);
    for (const SymbolDefPath &p : out) {
      if (p.module.path() == site.module.path() && p.range == site.range) return;
    }
    out.push_back(
        SymbolDefPath{cls.qname().module_qualified_name(), std::move(site.module), site.range});
  };
  // A named definition that is no class (a type variable's declaration, a sentinel) is shown
  // where its record names it.
  auto add_named = [&](const QName &name) {
    for (const SymbolDefPath &p : out) {
      if (p.module.path() == name.module_path() && p.range == name.range()) return;
    }
    out.push_back(SymbolDefPath{name.module_qualified_name(), name.module(), name.range()});
  };
  // Every type that names a definition: instances, class objects, `Self`, a TypedDict of a
  // class, an enum member's literal, and the other named definitions.
  std::function<void(const Type &)> walk = [&](const Type &t) {
    recurse(t, walk);
    switch (t.kind()) {
    case TypeKind::ClassType:
      add(t.get<TypeKind::ClassType>().cls());
      return;
    case TypeKind::ClassDef:
      add(Class(t.shared_record<TypeKind::ClassDef>()));
      return;
    case TypeKind::SelfType:
      add(t.get<TypeKind::SelfType>().cls());
      return;
    case TypeKind::TypedDict:
    case TypeKind::PartialTypedDict: {
      const TypedDict &td = t.is(TypeKind::TypedDict) ? t.get<TypeKind::TypedDict>()
                                                      : t.get<TypeKind::PartialTypedDict>();
      if (!td.is_anonymous()) add(td.cls());
      return;
    }
    case TypeKind::Literal: {
      const Lit &l = t.get<TypeKind::Literal>().value;
      if (l.is_enum()) add(l.as_enum().cls.cls());
      return;
    }
    default:
      if (const QName *name = qname(t)) add_named(*name);
      return;
    }
  };
  walk(type);
  return out;
}

} // namespace torvane::editor
