// File: lib/alt/testing/test_modules.cpp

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
  std::lock_guard lock(mu_);
  modules_[std::string(name)] = Entry{answers, nullptr};
  return answers;
}

std::shared_ptr<const Answers> TestModules::load_stdlib_module(std::string_view module) const {
  if (!stdlib_loading_) return nullptr;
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
  return make_answers(module, path, **text, {});
}

std::shared_ptr<const Answers> TestModules::find_or_load(std::string_view module) const {
  std::lock_guard lock(mu_);
  auto it = modules_.find(module);
  if (it != modules_.end()) return it->second.answers;
  std::shared_ptr<const Answers> loaded = load_stdlib_module(module);
  if (loaded) {
    modules_[std::string(module)] = Entry{loaded, nullptr};
    loaded_stdlib_.push_back(std::string(module));
  }
  return loaded;
}

void TestModules::use_stdlib() {
  {
    std::lock_guard lock(mu_);
    stdlib_loading_ = true;
  }
  // The stubs are analysed under the placeholder table first; the classes the table names are
  // looked up in them, and then the stubs are dropped so that they are analysed again under
  // the real table when a test asks for them.
  const Stdlib bootstrap = Stdlib::for_bootstrapping();
  ThreadState thread_state;
  AnswerScope scope;
  std::vector<std::unique_ptr<error::ErrorCollector>> collectors;
  auto lookup_class = [&](ModuleName module,
                          const Name &name) -> std::optional<std::pair<Class, Arc<TParams>>> {
    std::shared_ptr<const Answers> a = find_or_load(module.as_str());
    if (!a) return std::nullopt;
    collectors.push_back(
        std::make_unique<error::ErrorCollector>(a->module(), error::ErrorStyle::Never));
    AnswersSolver solver(*this, a, thread_state, scope, *collectors.back(), bootstrap, &lookup_);
    const Type *ty = solver.get_from_export(module, a->module_path(), name.view());
    if (ty == nullptr || !ty->is(TypeKind::ClassDef)) return std::nullopt;
    Class cls(ty->shared_record<TypeKind::ClassDef>());
    const PrecomputedTParams &source = cls.tparams_source();
    switch (source.kind) {
    case PrecomputedTParams::Kind::NotGeneric:
      return std::pair(cls, Arc<TParams>());
    case PrecomputedTParams::Kind::Precomputed:
      return std::pair(cls, source.tparams);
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
    std::optional<Idx<binding::KeyExport>> idx =
        b.key_to_idx_hashed_opt(Hashed<const binding::KeyExport &>(binding::KeyExport{*id}));
    if (!idx || !b.get(*idx).idx) return std::nullopt;
    return std::pair(a->module(), b.idx_to_key(*b.get(*idx).idx).range());
  };
  auto table = std::make_unique<const Stdlib>(
      Stdlib::new_with_bootstrapping(true, SysInfo().version(), lookup_class, lookup_location));
  std::lock_guard lock(mu_);
  for (const std::string &name : loaded_stdlib_) modules_.erase(name);
  loaded_stdlib_.clear();
  real_stdlib_ = std::move(table);
}

std::shared_ptr<const Answers> TestModules::answers(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = modules_.find(name);
  return it == modules_.end() ? nullptr : it->second.answers;
}

ModuleSolveResult TestModules::solve(std::string_view name, std::optional<uint32_t> depth_limit,
                                     std::optional<RecursionOverflowHandler> handler) {
  std::shared_ptr<const Answers> a = answers(name);
  TORVANE_CHECK(a != nullptr, "no test module {}", name);
  ThreadState ts(depth_limit, handler);
  ModuleSolveResult result = solve_module(*this, a, ts, stdlib(), &lookup_);
  std::lock_guard lock(mu_);
  Entry &e = modules_.find(name)->second;
  e.solutions = result.solutions;
  e.answers = nullptr;
  return result;
}

size_t TestModules::lookups(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = modules_.find(name);
  return it == modules_.end() ? 0 : it->second.lookups;
}

std::optional<ModuleAnswersRef> TestModules::get_module(const AnswersBase &, ModuleName module,
                                                        const std::optional<ModulePath> &,
                                                        const binding::AnyExportedKey &) const {
  (void)find_or_load(module.as_str());
  std::lock_guard lock(mu_);
  auto it = modules_.find(module.as_str());
  if (it == modules_.end()) return std::nullopt;
  ++it->second.lookups;
  return ModuleAnswersRef{it->second.answers, it->second.solutions};
}

TargetAnswers<Answers> TestModules::lookup_target_answers(const AnswersBase &module) const {
  std::lock_guard lock(mu_);
  auto it = modules_.find(module.module_name().as_str());
  if (it == modules_.end()) return {TargetAnswersKind::Missing, nullptr};
  if (it->second.answers) return {TargetAnswersKind::Found, it->second.answers};
  return {TargetAnswersKind::Solved, nullptr};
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
  world.use_stdlib();
  world.add("main", std::move(text));
  return describe_errors(world.solve("main").errors);
}

} // namespace torvane::alt::testing
