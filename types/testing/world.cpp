/*
 * Builds type-model values for tests by hand and keeps modules and classes in tables keyed by
 * name. The constructor registers generic classes first, then builds a Stdlib whose class lookups
 * read and extend the same table, so a name resolves to one registration from either side until
 * cls registers it again. Class indexes and parameter offsets come from counters in each World,
 * while function indexes come from one process-wide counter. TestFacts does its walking, comparing
 * and hashing over a single ordered vector of types.
 */
#include "types/testing/world.h"

#include "types/identity.h"
#include "types/simplify.h"

#include <atomic>

namespace torvane::testing {

namespace {

// Generic standard classes and their parameter counts.
struct GenericRow {
  const char *module;
  const char *name;
  size_t n;
};
constexpr GenericRow kGeneric[] = {
    {"builtins", "slice", 3},
    {"builtins", "BaseExceptionGroup", 1},
    {"builtins", "ExceptionGroup", 1},
    {"builtins", "list", 1},
    {"builtins", "dict", 2},
    {"functools", "partial", 1},
    {"collections", "deque", 1},
    {"builtins", "frozenset", 1},
    {"_collections_abc", "dict_items", 2},
    {"_collections_abc", "dict_keys", 2},
    {"_collections_abc", "dict_values", 2},
    {"builtins", "set", 1},
    {"builtins", "tuple", 1},
    {"builtins", "enumerate", 1},
    {"typing", "Iterable", 1},
    {"typing", "Iterator", 1},
    {"typing", "AsyncIterable", 1},
    {"typing", "AsyncIterator", 1},
    {"typing", "MutableSequence", 1},
    {"typing", "Sequence", 1},
    {"typing", "Generator", 3},
    {"typing", "AsyncGenerator", 2},
    {"typing", "Awaitable", 1},
    {"typing", "Coroutine", 3},
    {"typing", "Mapping", 2},
};

} // namespace

World::World() {
  // Must run before the Stdlib is built: its class lookup registers an unknown name as
  // non-generic, so list would otherwise come without T0. For slice, n is 3, which gives T0, T1
  // and T2 at offsets 1 to 3; the next row's T0 gets offset 4.
  for (const auto &g : kGeneric) {
    std::vector<Quantified> ps;
    for (size_t i = 0; i < g.n; ++i) ps.push_back(tparam(fmt::format("T{}", i)));
    cls(g.module, g.name, std::move(ps));
  }
  stdlib_ = std::make_unique<Stdlib>(Stdlib::new_with_bootstrapping(
      false, PythonVersion{3, 13, 0},
      [&](ModuleName m, const Name &n) -> std::optional<std::pair<Class, Arc<TParams>>> {
        auto key = std::make_pair(std::string(m.as_str()), std::string(n.view()));
        auto it = classes_.find(key);
        // A missing class is returned with a null parameter list. Since cls also stores it, a
        // later lookup of the same name finds this class instead of taking another index.
        if (it == classes_.end()) {
          Class c = cls(m.as_str(), n.view());
          return std::make_pair(c, Arc<TParams>());
        }
        return it->second;
      },
      [&](ModuleName m, const Name &) -> std::optional<std::pair<Module, TextRange>> {
        if (m.as_str() != "typing") return std::nullopt;
        return std::make_pair(module("typing"), TextRange{0, 1});
      }));
}

// The first call for a name creates the module and later calls return the stored one. Dots become
// slashes in the path, so a.b is placed at a/b.pyi.
Module World::module(std::string_view name) {
  auto it = modules_.find(name);
  if (it != modules_.end()) return it->second;
  std::string path(name);
  for (char &c : path) {
    if (c == '.') c = '/';
  }
  Module m = module_without_text(ModuleName::from_str(name), ModulePath::filesystem(path + ".pyi"));
  modules_.emplace(std::string(name), m);
  return m;
}

// The index doubles as the start of the identifier's range, so two classes with the same module
// and name still differ. Registering a name again replaces the table entry, but Class values
// handed out earlier keep their old index.
Class World::cls(std::string_view module_name, std::string_view name,
                 std::vector<Quantified> tparams) {
  // An empty list becomes a null Arc, which selects not_generic below.
  Arc<TParams> ps = tparams.empty() ? Arc<TParams>() : TParams::make(std::move(tparams));
  uint32_t index = next_class_index_++;
  Class c =
      Class::new_(ClassDefIndex{index}, Identifier{Name(name), TextRange{index, index + 1}},
                  NestingContext::toplevel(), module(module_name),
                  ps ? PrecomputedTParams::precomputed(ps) : PrecomputedTParams::not_generic(),
                  false, std::nullopt);
  classes_.insert_or_assign(std::make_pair(std::string(module_name), std::string(name)),
                            std::make_pair(c, ps));
  return c;
}

Class World::get(std::string_view module, std::string_view name) {
  auto it = classes_.find(std::make_pair(std::string(module), std::string(name)));
  if (it != classes_.end()) return it->second.first;
  return cls(module, name);
}

Quantified World::tparam(std::string_view name, QuantifiedKind kind) {
  uint32_t off = next_offset_++;
  QuantifiedIdentity id{ModuleName::from_str("m"), AnchorIndex{TextRange{off, off + 1}, 0},
                        QuantifiedOrigin::of(QuantifiedOrigin::Kind::Pep695)};
  return Quantified(std::move(id), Name(name), kind);
}

// The argument count must equal the class's parameter count, because TArgs::make treats a mismatch
// as fatal: list needs one argument, and a non-generic class takes none.
Type World::instance(const Class &c, std::vector<Type> args) const {
  const PrecomputedTParams &src = c.tparams_source();
  Arc<TParams> ps = src.kind == PrecomputedTParams::Kind::Precomputed ? src.tparams : nullptr;
  return ClassType(c, TArgs::make(ps, std::move(args))).to_type();
}

Type World::instance(std::string_view module, std::string_view name, std::vector<Type> args) {
  return instance(get(module, name), std::move(args));
}

namespace {
// fn is static and has no World to count in. One atomic counter keeps indexes distinct between
// Worlds and across threads.
uint32_t next_def_index() {
  static std::atomic<uint32_t> next{1};
  return next.fetch_add(1);
}
} // namespace

// Functions share one module name, path and text range, so two with the same name differ only by
// definition index.
Type World::fn(std::vector<Param> params, Type ret, std::string_view name) {
  Module m = module_without_text(ModuleName::from_str("m"), ModulePath::filesystem("m.py"));
  auto id = Arc<FuncDefId>::make(
      QName(Identifier{Name(name), TextRange{0, 1}}, NestingContext::toplevel(), m), std::nullopt,
      FuncDefIndex{next_def_index()});
  return Function(Callable::list(std::move(params), std::move(ret)),
                  FuncMetadata(FunctionKind::def(std::move(id))))
      .to_type();
}

void PrintTo(const Type &t, std::ostream *os) { *os << fmt::format("{}", t); }

Type union_of(std::vector<Type> members) { return unions(std::move(members), TypeHeap()); }

void TestFacts::recurse(FunctionRef<void(const Type &)> f) const {
  for (const Type &t : types_) f(t);
}

void TestFacts::recurse_mut(FunctionRef<void(Type &)> f) {
  for (Type &t : types_) f(t);
}

void TestFacts::make_parts_immortal() const {
  for (const Type &t : types_) t.make_immortal();
}

// The cast is unchecked, so o must be a TestFacts here and in the two comparisons below. The
// library label takes no part.
bool TestFacts::equals(const ClassTypeLibraryFacts &o) const {
  return types_ == static_cast<const TestFacts &>(o).types_;
}

// The first differing type decides. When one list is a prefix of the other, the shorter sorts
// first: [A] against [A, B] gives -1.
int TestFacts::compare_to(const ClassTypeLibraryFacts &o) const {
  const std::vector<Type> &b = static_cast<const TestFacts &>(o).types_;
  for (size_t i = 0; i < types_.size() && i < b.size(); ++i)
    if (int c = compare(types_[i], b[i])) return c;
  return types_.size() < b.size() ? -1 : types_.size() > b.size() ? 1 : 0;
}

bool TestFacts::type_eq_to(const ClassTypeLibraryFacts &o, TypeEqCtx &ctx) const {
  const std::vector<Type> &b = static_cast<const TestFacts &>(o).types_;
  // The loop indexes b by positions of types_, so the lengths must match first.
  if (types_.size() != b.size()) return false;
  for (size_t i = 0; i < types_.size(); ++i)
    if (!type_eq(types_[i], b[i], ctx)) return false;
  return true;
}

// Feeds the same types in the same order that equals compares, so equal facts hash alike.
void TestFacts::hash_into(Hasher &h) const {
  for (const Type &t : types_) h.write(t);
}

void TestFacts::debug_fmt(std::string &out) const {
  out += "TestFacts(";
  for (size_t i = 0; i < types_.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_string(types_[i]);
  }
  out += ')';
}

ClassType with_test_facts(ClassType c, std::vector<Type> types, const char *library) {
  return std::move(c).with_library_facts(
      Arc<ClassTypeLibraryFacts>::adopt(new TestFacts(std::move(types), library)));
}

} // namespace torvane::testing
