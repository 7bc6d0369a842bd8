/*
 * Keeps a registry of modules bound from text and solves them on the calling thread, feeding each
 * solve's cross-module questions from that same registry. An entry starts with answers; solving
 * swaps them for solutions, so readers have to cope with either form. Binding goes through
 * `lookup_`, which knows nothing of the registry, while solving goes through `solving_lookup_`,
 * which reads it. Names the registry lacks can be loaded from the bundled stubs, but only after
 * `use_stdlib` has run. The registry sits behind one lock, which is released before the solver
 * runs because the solver calls back into methods that take it.
 */
#include "lib/alt/testing/test_modules.h"

#include "config/error_kind.h"
#include "stub_archives/typeshed_stdlib.h"

#include <fmt/format.h>

namespace torvane::alt::testing {

TestModules::TestModules() = default;

std::shared_ptr<const Answers> TestModules::make_answers(std::string_view name,
                                                         std::string_view path, std::string text,
                                                         const AnswersOptions &options) const {
  binding::testing::BindOptions bind;
  bind.module_name = std::string(name);
  bind.path = std::string(path);
  std::shared_ptr<const binding::Bindings> bindings =
      binding::testing::bind_text(std::move(text), lookup_, bind);
  return Answers::new_(std::move(bindings), options);
}

std::shared_ptr<const Answers> TestModules::add(std::string_view name, std::string text,
                                                const AnswersOptions &options) {
  return add_with_path(name, fmt::format("{}.py", name), std::move(text), options);
}

std::shared_ptr<const Answers> TestModules::add_with_path(std::string_view name,
                                                          std::string_view path, std::string text,
                                                          const AnswersOptions &options) {
  std::shared_ptr<const Answers> answers = make_answers(name, path, std::move(text), options);
  // Adding a name again replaces the whole entry: old answers and solutions go and the lookup
  // count restarts at 0. Binding has already finished by now, so the lock is held only for the
  // store.
  registry_.lock()->modules[std::string(name)] = Entry{answers, nullptr};
  return answers;
}

// Returns null when the stub bundle is unavailable, when it has no file for the module, or when
// the file's text cannot be loaded. `find_or_load` calls this with the registry locked, so nothing
// here may ask the registry for a module.
std::shared_ptr<const Answers> TestModules::load_stdlib_module(std::string_view module) const {
  Result<const BundledTypeshedStdlib *> typeshed_stubs = typeshed();
  if (!typeshed_stubs) return nullptr;
  const Bundle &bundle = (*typeshed_stubs)->bundle();
  std::optional<std::filesystem::path> file = bundle.find(ModuleName::from_str(module));
  if (!file) return nullptr;
  std::optional<SharedText> text = bundle.load(*file);
  if (!text) return nullptr;
  // A package's stub is named by its package; keep the stub suffix so it binds as a stub.
  std::string path = file->filename() == "__init__.pyi" ? fmt::format("{}/__init__.pyi", module)
                                                        : fmt::format("{}.pyi", module);
  // The path is built from the module name, not from the bundle's file: `json` found as an
  // `__init__.pyi` gets `json/__init__.pyi`, and `typing` found as a plain stub gets `typing.pyi`.
  // Dots in a module name are kept.
  return make_answers(module, path, **text, {});
}

std::shared_ptr<const Answers> TestModules::find_or_load(std::string_view module) const {
  auto registry = registry_.lock();
  auto it = registry->modules.find(module);
  // A finished module is still in the map but its answers are null, so this returns null for it
  // and does not load a stub over it. Callers that care about finished modules must look at the
  // entry's solutions themselves.
  if (it != registry->modules.end()) return it->second.answers;
  if (!registry->stdlib_loading) return nullptr;
  std::shared_ptr<const Answers> loaded = load_stdlib_module(module);
  if (loaded) {
    registry->modules[std::string(module)] = Entry{loaded, nullptr};
    // Only names loaded here are listed, which is what lets `use_stdlib` drop them again. A module
    // the test added earlier under a stub's name is found above and never gets onto the list.
    registry->loaded_stdlib.push_back(std::string(module));
  }
  return loaded;
}

void TestModules::use_stdlib() {
  // Loading must be on before the table is built, because both lookups below reach the stubs
  // through `find_or_load`.
  registry_.lock()->stdlib_loading = true;
  // The stubs are analysed under the placeholder table first; the classes the table names are
  // looked up in them, and then the stubs are dropped so that they are analysed again under
  // the real table when a test asks for them.
  const Stdlib bootstrap = Stdlib::for_bootstrapping();
  ThreadState thread_state;
  AnswerScope scope;
  // Each collector is a separate heap object kept until the function returns, so a reference given
  // to a solver stays valid while the vector grows.
  std::vector<std::unique_ptr<error::ErrorCollector>> collectors;
  // Solves the export `name` and gives the class with its type parameters, or nothing when the
  // module is absent or the export is not a class definition.
  auto lookup_class = [&](ModuleName module,
                          const Name &name) -> std::optional<std::pair<Class, Arc<TParams>>> {
    std::shared_ptr<const Answers> a = find_or_load(module.as_str());
    if (!a) return std::nullopt;
    collectors.push_back(
        std::make_unique<error::ErrorCollector>(a->module(), error::ErrorStyle::Never));
    AnswersSolver solver(*this, a, thread_state, scope, *collectors.back(), bootstrap,
                         &solving_lookup_);
    const Type *ty = solver.get_from_export(module, a->module_path(), name.view());
    if (ty == nullptr || !ty->is(TypeKind::ClassDef)) return std::nullopt;
    Class cls(ty->shared_record<TypeKind::ClassDef>());
    const PrecomputedTParams &source = cls.tparams_source();
    switch (source.kind) {
    case PrecomputedTParams::Kind::NotGeneric:
      return std::pair(cls, Arc<TParams>());
    case PrecomputedTParams::Kind::Precomputed:
      return std::pair(cls, source.tparams);
    // The parameters of such a class are an answer of their own, so they are solved through the
    // class's index. A null answer counts as no parameters.
    case PrecomputedTParams::Kind::FromBinding: {
      const Arc<TParams> *tparams =
          solver.get_from_module(module, a->module_path(), binding::KeyTParams{cls.index()});
      return std::pair(cls, tparams ? *tparams : Arc<TParams>());
    }
    }
    return std::nullopt;
  };
  auto lookup_location = [&](ModuleName module,
                             const Name &name) -> std::optional<std::pair<Module, TextRange>> {
    std::shared_ptr<const Answers> a = find_or_load(module.as_str());
    if (!a) return std::nullopt;
    const binding::Bindings &b = a->bindings();
    std::optional<binding::NameId> id = b.names().find(name.view());
    if (!id) return std::nullopt;
    std::optional<Idx<binding::KeyExport>> idx = b.find_key(binding::KeyExport{*id});
    // An export may lack a binding of its own in the module, and then there is no range to give.
    if (!idx || !b.get(*idx).idx) return std::nullopt;
    return std::pair(a->module(), b.idx_to_key(*b.get(*idx).idx).range());
  };
  auto table = std::make_unique<const Stdlib>(
      Stdlib::new_with_bootstrapping(true, SysInfo().version(), lookup_class, lookup_location));
  auto registry = registry_.lock();
  // Erasing destroys the entries, so a pointer that `get_module` gave out for one of these stubs
  // must not be used after this. Modules added by the test stay. Until the assignment below,
  // `stdlib()` still returns the table of `world_`.
  for (const std::string &name : registry->loaded_stdlib) registry->modules.erase(name);
  registry->loaded_stdlib.clear();
  real_stdlib_ = std::move(table);
}

// Null means either that the name is unknown or that the module is finished. Unlike
// `find_or_load`, this never loads a stub.
std::shared_ptr<const Answers> TestModules::answers(std::string_view name) const {
  auto registry = registry_.lock();
  auto it = registry->modules.find(name);
  return it == registry->modules.end() ? nullptr : it->second.answers;
}

ModuleSolveResult TestModules::solve(std::string_view name, std::optional<uint32_t> depth_limit,
                                     std::optional<RecursionOverflowHandler> handler) {
  std::shared_ptr<const Answers> a = answers(name);
  // `solve` clears the answers at its end, so solving the same module twice without adding it
  // again fails here.
  TORVANE_CHECK(a != nullptr, "no test module {}", name);
  ThreadState ts(depth_limit, handler);
  // The registry is not locked during this call: solving comes back through `get_module` and
  // `lookup_answers`, which lock it themselves.
  ModuleSolveResult result = solve_module(*this, a, ts, stdlib(), &solving_lookup_);
  auto registry = registry_.lock();
  Entry &e = registry->modules.find(name)->second;
  // Solutions are stored and answers cleared under one lock, so `lookup_answers` finds at least
  // one of the two. The local `a` keeps the answers alive until the return.
  e.solutions = result.solutions;
  e.answers = nullptr;
  return result;
}

size_t TestModules::lookups(std::string_view name) const {
  auto registry = registry_.lock();
  auto it = registry->modules.find(name);
  return it == registry->modules.end() ? 0 : it->second.lookups;
}

// Modules are identified by name alone; the path and key are ignored. The result is the address of
// the registry entry, which `lookup_answers` casts back.
const void *TestModules::get_module(const AnswersBase &, ModuleName module,
                                    const std::optional<ModulePath> &,
                                    const binding::AnyExportedKey &) const {
  (void)find_or_load(module.as_str());
  auto registry = registry_.lock();
  // The entry is looked up again because `find_or_load` gives null for a finished module, which
  // must still be found here. Only requests that find an entry are counted.
  auto it = registry->modules.find(module.as_str());
  if (it == registry->modules.end()) return nullptr;
  ++it->second.lookups;
  // Entries of the map keep their address.
  return &it->second;
}

const AnswerProvider &TestModules::lookup_answers(const void *module, AnswerScope &scope) const {
  return scope.module_provider(module, [&] {
    auto registry = registry_.lock();
    const Entry &e = *static_cast<const Entry *>(module);
    // A live module is read through its answers, which can still be solved on demand; a finished
    // one has only its solutions.
    if (e.answers) return ModuleAnswersRef::provide(e.answers);
    TORVANE_CHECK(e.solutions != nullptr, "answers evicted implies solutions exist");
    return ModuleAnswersRef::provide(e.solutions);
  });
}

TargetAnswers<Answers> TestModules::lookup_target_answers(const AnswersBase &module) const {
  auto registry = registry_.lock();
  auto it = registry->modules.find(module.module_name().as_str());
  if (it == registry->modules.end()) return {TargetAnswersKind::Missing, nullptr};
  if (it->second.answers) return {TargetAnswersKind::Found, it->second.answers};
  // The entry exists but its answers are gone, which is how a finished module differs from a
  // missing one.
  return {TargetAnswersKind::Solved, nullptr};
}

namespace {

// Whether a module's bindings bind that name as an export.
bool binds_export(const binding::Bindings &b, std::string_view name) {
  std::optional<binding::NameId> id = b.names().find(name);
  // Having an id is not enough: a name may occur in the module's name table without being
  // exported, so the export key must exist too.
  return id && b.find_key(binding::KeyExport{*id});
}

} // namespace

bool TestModules::SolvingLookup::export_exists(ModuleName module, std::string_view name) const {
  if (std::shared_ptr<const Answers> a = world_->find_or_load(module.as_str()))
    return binds_export(a->bindings(), name);
  // A finished module keeps no bindings: its solutions hold the exported names.
  {
    auto registry = world_->registry_.lock();
    auto it = registry->modules.find(module.as_str());
    if (it != registry->modules.end() && it->second.solutions)
      return solutions_export_type(*it->second.solutions, name) != nullptr;
  }
  // A module the world does not hold has no answers to read: solving sees no export of it,
  // even where binding took every name of it as exported.
  return false;
}

std::optional<binding::FindError>
TestModules::SolvingLookup::module_exists(ModuleName module) const {
  {
    // The map is checked first because `find_or_load` returns null for a finished module, which
    // does exist. The lenient lookup decides only for names that are neither held nor loadable.
    if (world_->registry_.lock()->modules.count(module.as_str()) != 0) return std::nullopt;
  }
  if (world_->find_or_load(module.as_str())) return std::nullopt;
  return world_->lookup_.module_exists(module);
}

std::shared_ptr<const binding::NameSet>
TestModules::SolvingLookup::get_wildcard(ModuleName module) const {
  // This and the next two questions go to the lookup that `make_answers` binds with, so solving
  // gets its reply from the same source as binding.
  return world_->lookup_.get_wildcard(module);
}

binding::ExportOrigin TestModules::SolvingLookup::export_origin(ModuleName module,
                                                                std::string_view name) const {
  return world_->lookup_.export_origin(module, name);
}

std::optional<SpecialExport>
TestModules::SolvingLookup::is_special_export(ModuleName module, std::string_view name) const {
  return world_->lookup_.is_special_export(module, name);
}

std::shared_ptr<const binding::NameSet>
TestModules::SolvingLookup::get_every_export_untracked(ModuleName module) const {
  auto out = std::make_shared<binding::NameSet>();
  if (std::shared_ptr<const Answers> a = world_->find_or_load(module.as_str())) {
    const binding::Bindings &b = a->bindings();
    const auto &keys = b.keys<binding::KeyExport>();
    for (size_t p = 0; p < keys.len(); ++p) {
      const binding::KeyExport &k =
          keys.idx_to_key(Idx<binding::KeyExport>::from_position(static_cast<uint32_t>(p)));
      // Name ids belong to one module's table, so each is turned into text before it leaves this
      // function.
      out->insert(py::Name(b.names().text(k.name)));
    }
    return out;
  }
  auto registry = world_->registry_.lock();
  auto it = registry->modules.find(module.as_str());
  // Null means the world does not know the module, while an empty set means it is known but has no
  // names to list.
  if (it == registry->modules.end() || !it->second.solutions) return nullptr;
  const ModuleSolutions &solutions = *it->second.solutions;
  if (solutions.names() == nullptr) return out;
  for (const binding::KeyExport &k :
       solutions.data()->template entry<KeyFamily<binding::KeyExport>>().keys())
    out->insert(py::Name(solutions.names()->text(k.name)));
  return out;
}

std::optional<ModuleName> TestModules::SolvingLookup::reexport_source(ModuleName module,
                                                                      std::string_view name) const {
  std::shared_ptr<const Answers> a = world_->find_or_load(module.as_str());
  if (!a) return std::nullopt;
  const binding::Bindings &b = a->bindings();
  std::optional<binding::NameId> id = b.names().find(name);
  if (!id) return std::nullopt;
  std::optional<Idx<binding::KeyExport>> idx = b.find_key(binding::KeyExport{*id});
  if (!idx || !b.get(*idx).idx) return std::nullopt;
  // Only one step is followed. If `a` imports `x` from `b` and `b` imports it from `c`, asking `a`
  // about `x` gives `b`.
  const binding::Binding &def = b.get(*b.get(*idx).idx);
  if (def.kind() != binding::BindingKind::Import) return std::nullopt;
  return def.payload<binding::ImportBindingData>().module;
}

std::vector<std::string> describe_errors(const std::vector<error::Error> &errors) {
  std::vector<std::string> out;
  for (const error::Error &e : errors) {
    out.push_back(fmt::format("{} {}:{}: {}", to_name(e.error_kind()),
                              e.display_range().start.line.get(), e.display_range().start.column,
                              e.msg_header()));
  }
  return out;
}

std::vector<std::string> solve_text(std::string text) {
  TestModules world;
  world.add("main", std::move(text));
  return describe_errors(world.solve("main").errors);
}

std::vector<std::string> solve_text_with_stdlib(std::string text) {
  TestModules world;
  // This has to come before `solve`, which takes whatever table `stdlib()` returns at that moment.
  world.use_stdlib();
  world.add("main", std::move(text));
  return describe_errors(world.solve("main").errors);
}

} // namespace torvane::alt::testing
