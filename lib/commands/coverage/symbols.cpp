// The collection walks the module's binding tables in key order (the binder's order follows the
// source closely enough for overload groups to keep their first signature and for method
// aliases to follow their targets):
//   1. class sets (check-only classes, Cython extension classes),
//   2. functions and methods with their slots, method aliases, overload groups merged,
//   3. classes, 4. module variables (from the export keys), 5. class attributes (from the
//      class-field keys), 6. the public filter, 7. suppression comments, 8. stub merge data.
// What is skipped, and why: code local to functions (not part of the module's interface),
// classes removed by `del`, the implementation behind `@overload` signatures (the signatures
// are the interface), check-only and Cython-internal declarations (not there at run time),
// and names that merely stand for imports, `def`s or classes (counted where they are defined).

#include "lib/commands/coverage/symbols.h"

#include "lib/alt/answers/families.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/undecorated_function.h"
#include "lib/export/exports.h"
#include "lib/state/state.h"
#include "types/type_ops.h"
#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace torvane::commands::coverage {

namespace {

using binding::Binding;
using binding::BindingKind;
using binding::Key;
using binding::KeyKind;
using binding::OptIdx;
using StringSet = std::set<std::string, std::less<>>;

// Visits the keys by rising position. The callbacks are lambdas, so a `return` inside one skips to
// the next key and does not end the walk.
template <class K, class F> void for_each_key(const binding::Bindings &b, F &&f) {
  const auto &keys = b.keys<K>();
  for (size_t i = 0; i < keys.len(); ++i) {
    const auto idx = Idx<K>::from_position(i);
    f(idx, keys.idx_to_key(idx));
  }
}

types::Location location_of(const Module &module, py::TextSize offset) {
  const DisplayPos pos = module.lined_buffer().display_pos(offset, module.notebook());
  return types::Location{pos.shown_line().get(), pos.column};
}

// The final name of a decorator: calls stripped, then an attribute's name or a name.
std::optional<std::string_view> final_name(const py::Expr *e) {
  while (e != nullptr && e->is<py::ExprCall>()) e = &e->as<py::ExprCall>().func;
  // Both `@functools.wraps(f)` and `@wraps(f)` give `wraps`: the loop removes the call, then the
  // last attribute or the bare name is taken. Other expressions, such as a subscript, give
  // nothing.
  if (e == nullptr) return std::nullopt;
  if (const auto *attr = e->dyn<py::ExprAttribute>()) return attr->attr.id.view();
  if (const auto *name = e->dyn<py::ExprName>()) return name->id.view();
  return std::nullopt;
}

bool in_list(std::string_view name, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Whether walking outwards over enclosing classes meets a function before the module.
bool nested_in_function(const NestingContext &context) {
  const NestingContext *c = &context;
  while (!c->is_toplevel()) {
    // A class in a method of another class counts as nested, because the walk meets the method
    // before it reaches the outer class.
    if (c->kind() == NestingContext::Kind::Function) return true;
    c = &c->parent();
  }
  return false;
}

// The key a name use refers to, by the use's range.
std::optional<Idx<Key>> use_key(const binding::Bindings &b, const py::ExprName &name) {
  if (auto idx = b.find_key(Key::bound_name(name.range))) return idx;
  return std::nullopt;
}

// The Cython attribute (`cclass`, `declare`, ...) that a name or `cython.X` expression denotes.
std::optional<std::string> cython_attr(const binding::Bindings &b, const py::Expr &expr) {
  const py::ExprName *name = expr.dyn<py::ExprName>();
  const py::ExprAttribute *attr = expr.dyn<py::ExprAttribute>();
  // For `cython.cclass` the name to resolve is `cython`, and `attr` keeps the part to report. In
  // `a.b.c` the value is itself an attribute, so `name` becomes null and nothing is found.
  if (attr != nullptr) name = attr->value.dyn<py::ExprName>();
  if (name == nullptr) return std::nullopt;
  std::optional<Idx<Key>> start = use_key(b, *name);
  if (!start) return std::nullopt;
  // Follows the name through forwards, narrowings and merges to the bindings it can come from.
  // Each of those end points must denote the same Cython attribute for the function to answer.
  std::vector<Idx<Key>> work{*start};
  std::set<uint32_t> visited;
  std::optional<std::string> result;
  while (!work.empty()) {
    const Idx<Key> idx = work.back();
    work.pop_back();
    // Loop merges can lead back to a key already handled; without this test the work list would
    // never empty.
    if (!visited.insert(idx.idx()).second) continue;
    const Binding &binding = b.get(idx);
    switch (binding.kind()) {
    case BindingKind::Forward:
    case BindingKind::PromoteForward:
    case BindingKind::ForwardToFirstUse:
    case BindingKind::Narrow:
      work.push_back(binding.key_idx());
      continue;
    case BindingKind::Phi:
      for (const binding::BranchInfo &branch : binding.phi_branches())
        work.push_back(branch.value_key);
      continue;
    case BindingKind::LoopPhi: {
      const binding::LoopPhiData &loop = binding.payload<binding::LoopPhiData>();
      work.push_back(loop.prior);
      for (Idx<Key> branch : loop.branches) work.push_back(branch);
      continue;
    }
    default:
      break;
    }
    std::optional<std::string> found;
    // A bare name must come from an import out of `cython`, and the imported name is the answer.
    // For `cython.X` the base must be bound to the module itself with a one-part path, and the
    // answer is the attribute.
    if (attr == nullptr && binding.kind() == BindingKind::Import) {
      const auto &imp = binding.payload<binding::ImportBindingData>();
      if (imp.module.as_str() == "cython") found = std::string(b.names().text(imp.name));
    } else if (attr != nullptr && binding.kind() == BindingKind::Module) {
      const auto &mod = binding.payload<binding::ModuleBindingData>();
      if (mod.path.size() == 1 && b.names().text(mod.path[0]) == "cython")
        found = attr->attr.id.str();
    }
    // A single end point that is not Cython, or two that disagree, makes the whole answer empty. A
    // name imported from `cython` in one branch and defined otherwise in another is therefore not
    // treated as Cython.
    if (!found || (result && *result != *found)) return std::nullopt;
    result = std::move(found);
  }
  return result;
}

// In module `pkg.mod`, a class `Inner` nested in `Outer` gives `pkg.mod.Outer.Inner`. With an
// empty nesting the middle part and its dot are left out, giving `pkg.mod.Inner`.
std::string class_fqn(const Module &module, const NestingContext &context,
                      std::string_view identifier) {
  std::string out = fmt::format("{}.", module.name().as_str());
  std::string nesting = context.display(module);
  if (!nesting.empty()) out += nesting + ".";
  out += identifier;
  return out;
}

// Module-level functions and variables with these names are not reported, even when `__all__`
// lists them.
constexpr std::string_view kModuleDunders[] = {
    "__all__",    "__dir__",     "__doc__",     "__dict__",     "__file__",
    "__name__",   "__path__",    "__spec__",    "__debug__",    "__cached__",
    "__loader__", "__getattr__", "__package__", "__builtins__", "__annotations__"};

// Methods with these names get no return slot. An unannotated `def __len__(self)` thus counts zero
// slots: `self` is implicit and the return is left out. Module-level functions are not matched
// against this list.
constexpr std::string_view kImplicitDunderReturns[] = {
    "__init__",          "__del__",           "__len__",           "__int__",
    "__str__",           "__dir__",           "__set__",           "__bool__",
    "__hash__",          "__repr__",          "__float__",         "__index__",
    "__bytes__",         "__format__",        "__sizeof__",        "__delete__",
    "__buffer__",        "__complex__",       "__setattr__",       "__delattr__",
    "__setitem__",       "__delitem__",       "__contains__",      "__set_name__",
    "__post_init__",     "__subclasses__",    "__length_hint__",   "__mro_entries__",
    "__init_subclass__", "__instancecheck__", "__subclasscheck__", "__release_buffer__"};

// Class attributes with these names are skipped before anything else about the field is looked at.
constexpr std::string_view kImplicitDunderAttrs[] = {"__doc__",
                                                     "__mro__",
                                                     "__base__",
                                                     "__dict__",
                                                     "__name__",
                                                     "__bases__",
                                                     "__class__",
                                                     "__slots__",
                                                     "__module__",
                                                     "__weakref__",
                                                     "__objclass__",
                                                     "__qualname__",
                                                     "__match_args__",
                                                     "__annotations__",
                                                     "__firstlineno__",
                                                     "__type_params__",
                                                     "__static_attributes__"};

// The class-level facts the walk needs, by class index.
struct ClassInfo {
  // Points into the binding tables and is set before the entry is stored; `is_functional` and
  // `excluded` dereference it without a test.
  const binding::BindingClass *binding = nullptr;
  bool check_only = false;
  // Not part of `excluded`: extension classes are still reported, but their attributes follow a
  // rule of their own in `collect_class_attributes`.
  bool cython_extension = false;
  bool deleted = false;
  bool nested_in_function = false;

  // A functional class has no `class_def`; its name, parent and index sit in the binding itself.
  // Code that reads `binding->class_def` must rule this kind out first.
  bool is_functional() const {
    return binding->kind == binding::BindingClass::Kind::FunctionalClassDef;
  }
  // Classes whose members are not reported.
  bool excluded() const { return check_only || is_functional() || nested_in_function || deleted; }
};

// The state of one collection.
class Collector {
public:
  // Keeps references to the module, the answers and the store, so the caller has to keep them
  // alive until `run` returns.
  Collector(Transaction &transaction, const Handle &handle, const Load &load,
            const alt::Answers &answers, const AnnotatedFields &store)
      : transaction_(transaction), handle_(handle), module_(load.module), answers_(answers),
        b_(answers.bindings()), store_(store),
        prefix_(fmt::format("{}.", load.module.name().as_str())) {}

  ModuleSymbols run(bool for_stub_merge);

private:
  void read_exports();
  void collect_class_sets();
  void collect_functions();
  void add_function(const binding::BindingUndecoratedFunction &fn,
                    Idx<binding::KeyUndecoratedFunction> fn_idx, Idx<Key> def_key,
                    OptIdx<Key> pred);
  void add_method_aliases();
  void merge_overloads();
  void collect_classes();
  void collect_cython_declared();
  void collect_module_variables();
  void collect_class_attributes();
  void public_filter();
  void collect_type_ignores();
  StubMergeData stub_merge_data();

  std::optional<SlotCounts> module_variable_slots(const binding::BindingExport &exp);
  const ClassInfo *class_info(binding::OptIdx<binding::KeyClass> key) const;
  ClassDefIndex def_index(const binding::BindingClass &c) const {
    return c.kind == binding::BindingClass::Kind::ClassDef ? c.class_def->def_index : c.def_index;
  }
  bool is_deleted_class(const binding::BindingClass &c) const;
  std::string class_name_of(const binding::BindingClass &c) const;
  // The names defined in the bodies of the class and its ancestors.
  StringSet body_names(ClassDefIndex cls) const;
  bool is_all_name(std::string_view name) const {
    return dunder_all_ && dunder_all_->contains(py::Name(name));
  }

  Transaction &transaction_;
  const Handle &handle_;
  const Module &module_;
  const alt::Answers &answers_;
  const binding::Bindings &b_;
  const AnnotatedFields &store_;
  const std::string prefix_;

  std::shared_ptr<const ExportTable> exports_;
  // Stays unset when there is no exports data; `is_all_name` is then false for every name and the
  // stub merge data gets no public filter.
  std::optional<NameSet> dunder_all_;
  std::map<uint32_t, ClassInfo> classes_by_key_; // by KeyClass idx
  // Ordered by class index, which gives `collect_classes` and `stub_merge_data` a stable walk over
  // the classes.
  std::map<uint32_t, uint32_t> key_of_index_;    // class index -> KeyClass idx
  // Filled on first need, for Cython extension classes only, since collecting the names walks the
  // whole ancestor chain.
  std::map<uint32_t, StringSet> cython_body_names_;
  StringSet cython_declared_;
  // Names of the functions and classes already collected, filled in `run` so that a module
  // variable does not report the same name again.
  StringSet known_names_;

  // Points at the local result of `run` and is null outside it; the collecting steps can only be
  // called from there.
  ModuleSymbols *out_ = nullptr;
};

void Collector::read_exports() {
  // The export table may be missing. Module-level functions and variables are then left out, while
  // classes and their members are still collected.
  exports_ = transaction_.get_exports(handle_);
  if (std::shared_ptr<const Exports> data = transaction_.get_exports_data(handle_))
    dunder_all_ = data->explicit_dunder_all_names();
}

const ClassInfo *Collector::class_info(binding::OptIdx<binding::KeyClass> key) const {
  // Null stands for a function outside any class as well as for an unknown key. The returned
  // pointer stays valid while entries are added, because map nodes do not move.
  if (!key) return nullptr;
  auto it = classes_by_key_.find(key.raw());
  return it == classes_by_key_.end() ? nullptr : &it->second;
}

std::string Collector::class_name_of(const binding::BindingClass &c) const {
  const binding::IdentRef &name =
      c.kind == binding::BindingClass::Kind::ClassDef ? c.class_def->def.name : c.name;
  return std::string(b_.names().text(name.name));
}

bool Collector::is_deleted_class(const binding::BindingClass &c) const {
  // The module-level name under which the class lives: its own, or its outermost class's.
  py::TextRange range =
      c.kind == binding::BindingClass::Kind::ClassDef ? c.class_def->def.name.range : c.name.range;
  const NestingContext *context = c.kind == binding::BindingClass::Kind::ClassDef
                                      ? &c.class_def->parent
                                      : (c.parent ? &*c.parent : nullptr);
  // Climbs to the outermost enclosing scope, so for `Outer.Inner` the range ends on `Outer`, and
  // `del Outer` marks `Inner` as deleted too.
  while (context != nullptr && !context->is_toplevel()) {
    range = context->name().range;
    context = &context->parent();
  }
  const std::string_view name = module_.code_at(range);
  // A plain lookup that adds no name: text absent from the name table cannot be among the deleted
  // names.
  std::optional<binding::NameId> id = b_.names().find(name);
  return id && b_.deleted_names().contains(*id);
}

void Collector::collect_class_sets() {
  // This pass has to finish first, since the decorator pass below finds its class through the
  // entries made here.
  for_each_key<binding::KeyClass>(b_, [&](Idx<binding::KeyClass> idx, const binding::KeyClass &) {
    const binding::BindingClass &c = b_.get(idx);
    ClassInfo info;
    info.binding = &c;
    info.deleted = is_deleted_class(c);
    if (c.kind == binding::BindingClass::Kind::ClassDef) {
      info.nested_in_function = nested_in_function(c.class_def->parent);
    } else if (c.parent) {
      info.nested_in_function = nested_in_function(*c.parent);
    }
    // Used later to walk the classes by index; a functional class takes part too, through its own
    // index field.
    key_of_index_[def_index(c).value] = idx.idx();
    classes_by_key_.emplace(idx.idx(), info);
  });
  for_each_key<Key>(b_, [&](Idx<Key> idx, const Key &) {
    const Binding &binding = b_.get(idx);
    if (binding.kind() != BindingKind::ClassDef) return;
    auto it = classes_by_key_.find(binding.class_def_class().idx());
    if (it == classes_by_key_.end()) return;
    for (Idx<binding::KeyDecorator> d : binding.class_def_decorators()) {
      const py::Expr *expr = b_.get(d).expr;
      if (expr == nullptr) continue;
      std::optional<std::string_view> last = final_name(expr);
      std::optional<std::string> cy = cython_attr(b_, *expr);
      // `type_check_only` is recognised by its last name alone, wherever it was imported from. The
      // Cython names are common words, so they count only when they resolve to `cython`.
      if ((last && *last == "type_check_only") || (cy && (*cy == "internal" || *cy == "cfunc")))
        it->second.check_only = true;
      // `total_ordering` marks an extension class only when it comes from `cython`; the decorator
      // of the same name in `functools` does not resolve to it.
      if (cy && (*cy == "cclass" || *cy == "total_ordering")) it->second.cython_extension = true;
    }
  });
}

void Collector::collect_functions() {
  for_each_key<Key>(b_, [&](Idx<Key> idx, const Key &key) {
    // Uses of a function have keys of their own, so only definition keys are taken and each `def`
    // is visited once.
    if (key.kind() != KeyKind::Definition) return;
    const Binding &binding = b_.get(idx);
    if (binding.kind() != BindingKind::Function) return;
    const binding::BindingDecoratedFunction &decorated = b_.get(binding.function_decorated());
    const binding::BindingUndecoratedFunction &fn = b_.get(decorated.undecorated_idx);
    add_function(fn, decorated.undecorated_idx, idx, binding.function_pred());
  });
}

// The undecorated signature's overload mark, when the answer is there.
std::optional<bool> is_overload_signature(const alt::Answers &answers,
                                          Idx<binding::KeyUndecoratedFunction> idx) {
  const alt::UndecoratedFunction *fn = answers.slot(idx).get();
  // An unpublished answer is kept apart from false; the callers decide what it means, and at
  // present they read it as not an overload.
  if (fn == nullptr) return std::nullopt;
  return fn->metadata.flags.is_overload;
}

// The first half decides whether the function is reported and under which name, and returns early
// if not. The second half counts its slots: parameters in source order, then the return.
void Collector::add_function(const binding::BindingUndecoratedFunction &fn,
                             Idx<binding::KeyUndecoratedFunction> fn_idx, Idx<Key> def_key,
                             OptIdx<Key> pred) {
  if (nested_in_function(fn.parent)) return;
  bool cython_internal = false;
  for (Idx<binding::KeyDecorator> d : fn.decorators) {
    const py::Expr *expr = b_.get(d).expr;
    if (expr == nullptr) continue;
    std::optional<std::string_view> last = final_name(expr);
    if (last && (*last == "type_check_only" || *last == "no_type_check")) return;
    std::optional<std::string> cy = cython_attr(b_, *expr);
    if (cy && (*cy == "internal" || *cy == "cfunc")) cython_internal = true;
  }
  if (cython_internal) return;
  const std::string name(b_.names().text(fn.def.name.name));
  const ClassInfo *cls = class_info(fn.class_key);
  const bool cython_method = cls != nullptr && cls->cython_extension;
  if (cls != nullptr && cls->check_only) return;
  static constexpr std::string_view kCythonSkipped[] = {"__dealloc__", "__richcmp__",
                                                        "__getbuffer__", "__releasebuffer__"};
  if (cython_method && in_list(name, kCythonSkipped)) return;
  const std::optional<bool> own_overload = is_overload_signature(answers_, fn_idx);
  // A definition that is not an overload but directly follows one is the implementation. With two
  // `@overload def f` and a plain `def f`, the first two are recorded and later merged, and the
  // third is dropped here.
  if (pred) {
    const Binding &prev = b_.get(*pred);
    if (prev.kind() == BindingKind::Function) {
      const auto &prev_fn = b_.get(prev.function_decorated());
      if (is_overload_signature(answers_, prev_fn.undecorated_idx).value_or(false) &&
          !own_overload.value_or(false))
        return;
    }
  }
  // In an extension class `__cinit__` is reported under the name `__new__`, and like a constructor
  // it gets no return slot.
  const bool is_cinit = cython_method && name == "__cinit__";
  std::string fqn;
  if (cls != nullptr) {
    // Must come before `class_def` is read below, as a functional class has none.
    if (cls->is_functional() || cls->nested_in_function || cls->deleted) return;
    if (!is_public_name(name)) return;
    const binding::BindingClass &c = *cls->binding;
    fqn = class_fqn(module_, c.class_def->parent, class_name_of(c)) + "." +
          (is_cinit ? std::string("__new__") : name);
  } else {
    // A module-level function has to be in the export table. A private name is accepted if
    // `__all__` lists it, whereas a private method name is refused above in any case.
    if (!exports_ || exports_->get(py::Name(name)) == nullptr) return;
    if (!is_public_name(name) && !is_all_name(name)) return;
    if (b_.deleted_names().contains(fn.def.name.name) || is_module_dunder(name)) return;
    fqn = prefix_ + name;
  }

  types::Function out;
  out.name = std::move(fqn);
  const alt::UndecoratedFunction *sig = answers_.slot(fn_idx).get();
  // The type at the definition key shows whether the function ended up as a property accessor. The
  // role then decides about the return slot and keeps accessors out of overload merging.
  std::optional<Type> def_type = answers_.get_type_at(def_key);
  if (def_type) {
    if (const PropertyMetadata *md = property_metadata(*def_type)) out.property_role = md->role;
  }
  // A deleter keeps its parameter list but counts no slot at all, since it gets no return slot
  // either.
  const bool deleter = out.property_role == PropertyRole::DeleterDecorator;
  const bool is_method = cls != nullptr;
  // The first parameter of a method is `self` or `cls` and is not a slot. A static method has no
  // such parameter, except `__new__`, which takes the class although it is static. Without a
  // published signature the first parameter is taken as implicit.
  bool implicit_first = is_method;
  if (is_method && sig != nullptr && sig->metadata.flags.is_staticmethod)
    implicit_first = name == "__new__";

  // The special-method parameters that are not slots, by position after the implicit one.
  auto not_a_slot = [&](size_t position) {
    if (!is_method) return false;
    // In `__exit__(self, a, b, c)` the positions after `self` are 0 to 2, so none of the three is
    // a slot; a further parameter would be one.
    if (name == "__exit__" || name == "__aexit__") return position <= 2;
    static constexpr std::string_view kFirstOnly[] = {
        "__format__",       "__buffer__",  "__release_buffer__", "__getattr__",
        "__getattribute__", "__setattr__", "__delattr__"};
    if (position == 0 && in_list(name, kFirstOnly)) return true;
    // In `__set_name__(self, owner, name)` this exempts `name` at position 1, while `owner` at
    // position 0 stays a slot. For the names above it is the other way round: in
    // `__setattr__(self, name, value)` only `value` counts.
    return position == 1 && name == "__set_name__";
  };
  size_t listed = 0;
  uint64_t positional = 0;
  auto add = [&](const py::Parameter &p, types::ParamKey key) {
    // Counts parameters of every kind, so in `def m(*args)` the star parameter is the implicit
    // first one.
    const size_t index = listed++;
    if (index == 0 && implicit_first) {
      // An empty key marks a parameter that is not a slot; `merge_overloads` skips such entries.
      out.params.push_back(types::Parameter{std::nullopt, SlotRank::Untyped});
      return;
    }
    SlotRank rank = SlotRank::Untyped;
    if (!p.annotation.is_none()) {
      // A written annotation counts as typed until a published answer shows it to be `Any`. An
      // annotation without an answer therefore stays `Typed`.
      rank = SlotRank::Typed;
      if (auto ann = b_.find_key(binding::KeyAnnotation::annotation(p.name.range))) {
        if (const auto *value = answers_.slot(*ann).get();
            value != nullptr && value->annotation.ty && value->annotation.ty->is_any())
          rank = SlotRank::Any;
      }
    }
    // Cannot wrap below zero: with an implicit first parameter, index 0 has already returned
    // above.
    const size_t position = index - (implicit_first ? 1 : 0);
    if (not_a_slot(position)) {
      out.params.push_back(types::Parameter{std::nullopt, rank});
      return;
    }
    out.params.push_back(types::Parameter{std::move(key), rank});
    if (deleter) return;
    ++out.n_params;
    out.counts.add(SlotCounts::one(rank));
  };
  const py::Parameters &params = *fn.def.parameters;
  // Positional-only parameters are keyed by place because callers cannot use their names, so `f(a,
  // /)` and `f(b, /)` share one slot when merged. The number includes an implicit first parameter:
  // in `m(self, x, /)` the key of `x` is 2. The five groups must stay in source order, as `add`
  // finds the implicit parameter by its index.
  for (const py::ParameterWithDefault &p : params.posonlyargs)
    add(p.parameter, types::ParamKey{types::ParamKey::Kind::Positional, ++positional, {}});
  for (const py::ParameterWithDefault &p : params.args)
    add(p.parameter, types::ParamKey{types::ParamKey::Kind::Named, 0, p.parameter.name.id.str()});
  if (params.vararg.get() != nullptr)
    add(*params.vararg.get(), types::ParamKey{types::ParamKey::Kind::VarArgs, 0, {}});
  for (const py::ParameterWithDefault &p : params.kwonlyargs)
    add(p.parameter, types::ParamKey{types::ParamKey::Kind::Named, 0, p.parameter.name.id.str()});
  if (params.kwarg.get() != nullptr)
    add(*params.kwarg.get(), types::ParamKey{types::ParamKey::Kind::KwArgs, 0, {}});

  // Setters, deleters and any other accessor role besides the getter have no return slot.
  const bool accessor_without_return =
      out.property_role && *out.property_role != PropertyRole::Getter;
  const bool no_return =
      accessor_without_return || is_cinit || (is_method && is_implicit_dunder_return(name));
  if (!no_return) {
    SlotRank rank = SlotRank::Untyped;
    if (auto ret = b_.find_key(Key::range_key(KeyKind::ReturnType, fn.def.name.range))) {
      const Binding &rb = b_.get(*ret);
      // Only a written return annotation gives a rank above `Untyped`; a return type that was
      // merely inferred does not count as coverage. If the annotation's type is not published, it
      // ranks as `Typed`.
      if (rb.kind() == BindingKind::ReturnType &&
          rb.payload<binding::ReturnType>().kind.kind ==
              binding::ReturnTypeKind::Kind::ShouldTrustAnnotation) {
        std::optional<Type> t = answers_.get_type_at(*ret);
        rank = t && t->is_any() ? SlotRank::Any : SlotRank::Typed;
      }
    }
    // Left unset when the return is not a slot, which `merge_overloads` relies on to tell a
    // missing slot from an untyped one.
    out.return_rank = rank;
    out.counts.add(SlotCounts::one(rank));
  }
  out.range = fn.def.range;
  out.location = location_of(module_, fn.def.range.start);
  out_->functions.push_back(std::move(out));
}

void Collector::add_method_aliases() {
  // Gathered aside and appended after the walk, so the function list is not changed while it is
  // being searched. An alias is therefore matched against real definitions and not against another
  // alias.
  std::vector<types::Function> aliases;
  for_each_key<binding::KeyClassField>(
      b_, [&](Idx<binding::KeyClassField> idx, const binding::KeyClassField &) {
        const binding::BindingClassField &field = b_.get(idx);
        if (field.definition.kind != binding::ClassFieldDefinition::Kind::AssignedInBody ||
            !field.definition.alias_of)
          return;
        // The functional test also protects the read of `class_def` just below.
        const ClassInfo *cls = class_info(field.class_idx);
        if (cls == nullptr || cls->is_functional() || cls->nested_in_function) return;
        const std::string base =
            class_fqn(module_, cls->binding->class_def->parent, class_name_of(*cls->binding));
        const std::string target =
            base + "." + std::string(b_.names().text(*field.definition.alias_of));
        for (const types::Function &f : out_->functions) {
          if (f.name != target) continue;
          // The alias takes over the target's parameters, ranks and counts, and only its name and
          // position are its own. With `b = a` in a class body, the slots of `a` are counted under
          // both names.
          types::Function copy = f;
          copy.name = base + "." + std::string(b_.names().text(field.name));
          copy.range = field.range;
          copy.location = location_of(module_, field.range.start);
          aliases.push_back(std::move(copy));
          break;
        }
      });
  std::move(aliases.begin(), aliases.end(), std::back_inserter(out_->functions));
}

void Collector::merge_overloads() {
  // The keys are views into the function names, so the functions must not be moved or erased until
  // the groups have been used; that is why removal is only marked at first.
  std::map<std::string_view, std::vector<size_t>> groups;
  for (size_t i = 0; i < out_->functions.size(); ++i) {
    // A getter and its setter share a name but are separate signatures, so accessors are not
    // grouped. Other functions are grouped by name alone, which also joins plain definitions from
    // the two branches of an `if`.
    if (!out_->functions[i].property_role) groups[out_->functions[i].name].push_back(i);
  }
  std::vector<bool> removed(out_->functions.size(), false);
  for (const auto &[name, members] : groups) {
    if (members.size() < 2) continue;
    std::optional<SlotRank> ret;
    std::map<types::ParamKey, SlotRank> ranks;
    for (size_t i : members) {
      const types::Function &f = out_->functions[i];
      // The highest rank among the members wins, so one typed signature is enough to make the
      // return typed.
      if (f.return_rank && (!ret || *f.return_rank > *ret)) ret = f.return_rank;
      for (const types::Parameter &p : f.params) {
        if (!p.key) continue;
        // Parameters are matched by key across signatures. Given `f(x: int) -> int` and `f(x, y:
        // str) -> str`, `x` and `y` both end as `Typed`, so the merged function has 2 parameters
        // and, with the return, 3 typed slots.
        auto [it, inserted] = ranks.emplace(*p.key, p.rank);
        if (!inserted && p.rank > it->second) it->second = p.rank;
      }
    }
    types::Function &first = out_->functions[members.front()];
    // The first signature's own counts are cleared before the merged ranks are added; otherwise
    // its slots would be counted twice.
    first.counts = SlotCounts::none();
    if (ret) first.counts.add(SlotCounts::one(*ret));
    for (const auto &[key, rank] : ranks) first.counts.add(SlotCounts::one(rank));
    first.n_params = ranks.size();
    // Indices were added in rising order, so the earliest signature is at the front and survives
    // with its position and parameter list.
    for (size_t k = 1; k < members.size(); ++k) removed[members[k]] = true;
  }
  // Moving is possible from here on, as the name views in `groups` are no longer read. The order
  // of the remaining functions is kept.
  std::vector<types::Function> kept;
  for (size_t i = 0; i < out_->functions.size(); ++i) {
    if (!removed[i]) kept.push_back(std::move(out_->functions[i]));
  }
  out_->functions = std::move(kept);
}

void Collector::collect_classes() {
  for (const auto &[index, key] : key_of_index_) {
    const ClassInfo &info = classes_by_key_.at(key);
    // Besides leaving out unreported classes, this makes the later reads of `class_def` valid.
    if (info.excluded()) continue;
    const auto *answer = answers_.slot(Idx<binding::KeyClass>::new_(key)).get();
    // A class whose answer is not published, or holds no value, is left out of the report.
    if (answer == nullptr || !answer->value) continue;
    const binding::BindingClass &c = *info.binding;
    out_->classes.push_back(ReportClass{class_fqn(module_, c.class_def->parent, class_name_of(c)),
                                        location_of(module_, c.class_def->def.range.start)});
  }
  // Sorted by name first and then by position, so two definitions of one name stay next to each
  // other in source order.
  std::stable_sort(out_->classes.begin(), out_->classes.end(),
                   [](const ReportClass &a, const ReportClass &b) {
                     return std::tie(a.name, a.location.line, a.location.column) <
                            std::tie(b.name, b.location.line, b.location.column);
                   });
}

void Collector::collect_cython_declared() {
  static constexpr std::string_view kDeclarations[] = {"declare", "typedef", "struct", "union",
                                                       "fused_type"};
  for_each_key<Key>(b_, [&](Idx<Key> idx, const Key &) {
    const Binding &binding = b_.get(idx);
    if (binding.kind() != BindingKind::NameAssign) return;
    const auto &assign = binding.payload<binding::NameAssignData>();
    // Only module-level assignments matter here; those in functions or class bodies are ignored.
    // `x = cython.declare(int)` puts `x` in the set, and `collect_module_variables` then skips it.
    if (assign.is_in_function_scope || assign.class_key || assign.expr == nullptr) return;
    const auto *call = assign.expr->dyn<py::ExprCall>();
    if (call == nullptr) return;
    std::optional<std::string> cy = cython_attr(b_, call->func);
    if (cy && in_list(*cy, kDeclarations))
      cython_declared_.insert(std::string(b_.names().text(assign.name)));
  });
}

// The result has three meanings: nothing means the name is not reported, `none()` means it is
// reported with zero slots, and otherwise it holds one slot. Mixing up the first two changes which
// symbols appear.
std::optional<SlotCounts> Collector::module_variable_slots(const binding::BindingExport &exp) {
  using Kind = binding::BindingExport::Kind;
  if (exp.kind == Kind::SpecialForm) return SlotCounts::none();
  // An export without a binding to look at counts as one untyped slot.
  if (!exp.idx) return SlotCounts::one(SlotRank::Untyped);
  const Idx<Key> value = *exp.idx;
  const Binding &vb = b_.get(value);
  // An annotated name is judged by its annotation alone, but an explicit type alias has to be
  // sorted out first, as its annotation does not describe a variable.
  if (exp.kind == Kind::AnnotatedForward) {
    if (vb.kind() == BindingKind::TypeAlias || vb.kind() == BindingKind::TypeAliasRef)
      return SlotCounts::none();
    return classify_annotation(answers_, exp.annotation);
  }
  switch (vb.kind()) {
  case BindingKind::TypeVar:
  case BindingKind::ParamSpec:
  case BindingKind::TypeVarTuple:
  case BindingKind::TypeAlias:
  case BindingKind::TypeAliasRef:
    return SlotCounts::none();
  case BindingKind::Global:
    return std::nullopt;
  default:
    break;
  }
  std::set<uint32_t> visited;
  // This test comes before the assignment cases, so a name that reaches an import, a `def` or a
  // `class` through forwards or branches is not counted a second time here.
  if (involves_import_or_def(b_, value, visited)) return std::nullopt;
  if (vb.kind() == BindingKind::NameAssign) {
    const auto &assign = vb.payload<binding::NameAssignData>();
    if (assign.expr == nullptr) return SlotCounts::one(SlotRank::Untyped);
    return untyped_if_call(answers_, value, *assign.expr);
  }
  // For `a = b = f()` the shared right-hand side has a binding of its own. The expression is read
  // from there, while the type is asked for the target's key.
  if (vb.kind() == BindingKind::MultiTargetAssign) {
    const auto &multi = vb.payload<binding::MultiTargetAssignData>();
    const Binding &rhs = b_.get(multi.value);
    switch (rhs.kind()) {
    case BindingKind::Expr:
      return untyped_if_call(answers_, value, *rhs.expr_value());
    case BindingKind::Function:
    case BindingKind::ClassDef:
      return std::nullopt;
    default:
      // A right-hand side of another kind has no call to look at.
      return SlotCounts::one(SlotRank::Untyped);
    }
  }
  // Whatever is left has neither an annotation nor a plain assigned value to judge by, so it
  // counts as one untyped slot.
  return SlotCounts::one(SlotRank::Untyped);
}

void Collector::collect_module_variables() {
  std::vector<types::Variable> vars;
  for_each_key<binding::KeyExport>(
      b_, [&](Idx<binding::KeyExport> idx, const binding::KeyExport &key) {
        const std::string_view name = b_.names().text(key.name);
        if (!is_public_name(name) && !is_all_name(name)) return;
        if (is_module_dunder(name) || b_.deleted_names().contains(key.name) ||
            cython_declared_.count(name) != 0)
          return;
        std::string fqn = prefix_ + std::string(name);
        // Functions and classes take precedence: a name already reported as one of them is not
        // reported as a variable too.
        if (known_names_.count(fqn) != 0 || !exports_) return;
        const ExportLocation *loc = exports_->get(py::Name(name));
        // A name the module only re-exports has no definition here and is left to the module that
        // defines it.
        if (loc == nullptr || !loc->is_defined()) return;
        std::optional<SlotCounts> counts = module_variable_slots(b_.get(idx));
        if (!counts) return;
        const py::TextRange range = loc->defined.range;
        vars.push_back(
            types::Variable{std::move(fqn), *counts, location_of(module_, range.start), range});
      });
  std::stable_sort(vars.begin(), vars.end(),
                   [](const types::Variable &a, const types::Variable &b) {
                     return std::tie(a.location.line, a.location.column) <
                            std::tie(b.location.line, b.location.column);
                   });
  // Assigns the whole list, so this step has to run before `collect_class_attributes`, which
  // appends to it.
  out_->variables = std::move(vars);
}

StringSet Collector::body_names(ClassDefIndex cls) const {
  StringSet names;
  auto add_from = [&names](const binding::Bindings &b, ClassDefIndex index) {
    for_each_key<binding::KeyClassField>(
        b, [&](Idx<binding::KeyClassField> idx, const binding::KeyClassField &key) {
          if (key.class_index != index) return;
          // Attributes assigned only in methods are left out: the caller wants the names that
          // class bodies define, to tell them from attributes set on instances.
          if (b.get(idx).definition.kind != binding::ClassFieldDefinition::Kind::DefinedInMethod)
            names.insert(std::string(b.names().text(key.name)));
        });
  };
  add_from(b_, cls);
  std::shared_ptr<const ClassMro> mro = class_mro(answers_, cls);
  // Without a published order the result holds the class's own names only.
  if (!mro) return names;
  for (const ClassType &ancestor : mro->ancestors()) {
    const Class &a = ancestor.cls();
    const Handle h(ModuleNameWithKind{a.module_name(), ModuleNameKind::Guaranteed},
                   a.module().path(), handle_.sys_info());
    // An ancestor whose answers are gone is still covered through the field names in its
    // solutions. If neither is available, it adds nothing.
    if (auto other = transaction_.get_answers(h); other && other->answers) {
      add_from(other->answers->bindings(), a.index());
    } else if (auto solutions = transaction_.get_solutions(h); solutions && solutions->solutions) {
      for (const Name &n : alt::solutions_class_field_names(*solutions->solutions, a.index()))
        names.insert(n.str());
    }
  }
  return names;
}

void Collector::collect_class_attributes() {
  using Kind = binding::ClassFieldDefinition::Kind;
  const bool is_stub = module_.path().is_interface();
  std::vector<types::Variable> attrs;
  for_each_key<binding::KeyClassField>(b_, [&](Idx<binding::KeyClassField> idx,
                                               const binding::KeyClassField &key) {
    const binding::BindingClassField &field = b_.get(idx);
    const std::string_view name = b_.names().text(key.name);
    if (!is_public_name(name) || is_implicit_dunder_attr(name)) return;
    const ClassInfo *cls = class_info(field.class_idx);
    if (cls == nullptr || cls->excluded()) return;
    const ClassDefIndex index = key.class_index;
    const binding::ClassFieldDefinition &def = field.definition;
    // An extension class has no free instance attributes unless a body in its ancestry defines
    // `__dict__`. So only names set in methods are reported, only when `__dict__` is there, and
    // not when a class body already defines the name.
    if (cls->cython_extension) {
      auto it = cython_body_names_.find(index.value);
      if (it == cython_body_names_.end())
        it = cython_body_names_.emplace(index.value, body_names(index)).first;
      if (def.kind != Kind::DefinedInMethod || it->second.count("__dict__") == 0 ||
          it->second.count(name) != 0)
        return;
    }
    // Staying unset means that the attribute is not reported at all; `SlotCounts::none()` reports
    // it with zero slots.
    std::optional<SlotCounts> counts;
    switch (def.kind) {
    case Kind::DeclaredByAnnotation:
      if (is_schema_class(answers_, index)) {
        counts = SlotCounts::none();
      } else if (def.initialized_in_recognized_method || is_stub) {
        counts = classify_annotation(answers_, def.annotation);
      }
      break;
    case Kind::AssignedInBody:
      // A value assigned in the body of an ordinary class is not reported; in a schema class the
      // field appears with zero slots.
      if (is_schema_class(answers_, index)) counts = SlotCounts::none();
      break;
    case Kind::DefinedInMethod:
      if (!def.method.recognized_attribute_defining_method) break;
      // The attribute's own annotation comes first, then the one of the nearest annotating
      // ancestor, and only then does it count as untyped. The inherited lookup walks the
      // ancestors, so it is reached only when needed.
      if (def.annotation) {
        counts = classify_annotation(answers_, def.annotation);
      } else if (auto inherited = inherited_annotation_slots(answers_, transaction_, handle_,
                                                             store_, index, name)) {
        counts = *inherited;
      } else {
        counts = SlotCounts::one(SlotRank::Untyped);
      }
      break;
    default:
      break;
    }
    if (!counts) return;
    const binding::BindingClass &c = *cls->binding;
    attrs.push_back(types::Variable{class_fqn(module_, c.class_def->parent, class_name_of(c)) +
                                        "." + std::string(name),
                                    *counts, location_of(module_, field.range.start), field.range});
  });
  std::stable_sort(attrs.begin(), attrs.end(),
                   [](const types::Variable &a, const types::Variable &b) {
                     return std::tie(a.location.line, a.location.column) <
                            std::tie(b.location.line, b.location.column);
                   });
  // Attributes follow the module variables, and each of the two parts is sorted by position
  // separately.
  std::move(attrs.begin(), attrs.end(), std::back_inserter(out_->variables));
}

void Collector::public_filter() {
  auto keep = [this](const std::string &name) {
    TORVANE_CHECK(std::string_view(name).starts_with(prefix_),
                  "symbol FQNs start with the module prefix");
    std::string_view rest = std::string_view(name).substr(prefix_.size());
    bool first = true;
    // Checks the name part by part. `__all__` can admit a private first part, so `m._C.f` passes
    // if `_C` is listed. It cannot admit a later one: `m.C._x` is dropped even if `_x` is listed.
    while (true) {
      const size_t dot = rest.find('.');
      const std::string_view part = rest.substr(0, dot);
      if (first ? !(is_public_name(part) || is_all_name(part)) : !is_public_name(part))
        return false;
      first = false;
      if (dot == std::string_view::npos) return true;
      rest.remove_prefix(dot + 1);
    }
  };
  std::erase_if(out_->functions, [&](const types::Function &f) { return !keep(f.name); });
  std::erase_if(out_->classes, [&](const ReportClass &c) { return !keep(c.name); });
  std::erase_if(out_->variables, [&](const types::Variable &v) { return !keep(v.name); });
}

void Collector::collect_type_ignores() {
  const LinedBuffer &buffer = module_.lined_buffer();
  const std::string &text = buffer.contents();
  for (const auto &[line, suppressions] : module_.ignore().ignores()) {
    (void)line;
    for (const Suppression &s : suppressions) {
      // A comment line beyond the end of the buffer is placed at the end of the text, and the sum
      // below is clamped to the same limit.
      size_t offset = s.comment_line.get() <= buffer.line_count()
                          ? buffer.line_start(s.comment_line)
                          : text.size();
      offset = std::min(offset + s.comment_offset, text.size());
      // Steps back from the middle of a UTF-8 character to its first byte. For the bytes C3 A9, an
      // offset on A9 gives A9 & C0 = 80 and moves back; C3 & C0 is C0, so it stops there. The end
      // of the text is excluded because no byte is read there.
      while (offset > 0 && offset < text.size() &&
             (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
        --offset;
      // `display_pos` already leaves a leading byte-order mark out of the columns.
      const DisplayPos pos = buffer.display_pos(static_cast<py::TextSize>(offset));
      out_->type_ignores.push_back(
          types::TypeIgnoreReport{s.tool, s.kind, types::Location{pos.line.get(), pos.column}});
    }
  }
}

StubMergeData Collector::stub_merge_data() {
  StubMergeData data;
  for (const auto &[index, key] : key_of_index_) {
    const ClassInfo &info = classes_by_key_.at(key);
    if (info.check_only || info.is_functional() || info.nested_in_function) continue;
    const auto *answer = answers_.slot(Idx<binding::KeyClass>::new_(key)).get();
    if (answer == nullptr || !answer->value) continue;
    const std::string own =
        class_fqn(module_, info.binding->class_def->parent, class_name_of(*info.binding));
    // Records the fields of any class under the name of the class being handled: a field `f`
    // inherited from a base is provided as `m.C.f`, not under the base's name.
    auto add_fields = [&](const binding::Bindings &b, ClassDefIndex cls) {
      for_each_key<binding::KeyClassField>(
          b, [&](Idx<binding::KeyClassField>, const binding::KeyClassField &field) {
            if (field.class_index == cls)
              data.provided_names.insert(own + "." + std::string(b.names().text(field.name)));
          });
    };
    add_fields(b_, ClassDefIndex{index});
    std::shared_ptr<const ClassMro> mro = class_mro(answers_, ClassDefIndex{index});
    if (!mro) continue;
    for (const ClassType &ancestor : mro->ancestors()) {
      const Class &a = ancestor.cls();
      // Leaving out the builtin ancestors keeps the members of `object` and its like from counting
      // as names the class provides.
      if (a.module_name().as_str() == "builtins") continue;
      const Handle h(ModuleNameWithKind{a.module_name(), ModuleNameKind::Guaranteed},
                     a.module().path(), handle_.sys_info());
      if (auto other = transaction_.get_answers(h); other && other->answers) {
        add_fields(other->answers->bindings(), a.index());
      } else if (auto sol = transaction_.get_solutions(h); sol && sol->solutions) {
        for (const Name &n : alt::solutions_class_field_names(*sol->solutions, a.index()))
          data.provided_names.insert(own + "." + n.str());
      }
    }
  }
  // The filter stays unset without `__all__` data, which differs from an empty set of public
  // names.
  if (dunder_all_) {
    StringSet names;
    for (const py::Name &n : *dunder_all_) names.insert(prefix_ + n.str());
    data.public_filter = std::pair{prefix_, std::move(names)};
  }
  if (exports_) {
    std::shared_ptr<const Exports> defs = transaction_.get_exports_data(handle_);
    for (const auto &[name, loc] : *exports_) {
      // Governed names are those the module passes on without defining them: they have to be
      // listed in `__all__` or be imported under their own name. Names defined here are skipped.
      if (loc.is_defined()) continue;
      bool own_name = false;
      if (defs) {
        own_name = is_self_named_import(*defs, name);
      }
      if (is_all_name(name.view()) || own_name) data.governed_names.insert(prefix_ + name.str());
    }
  }
  return data;
}

ModuleSymbols Collector::run(bool for_stub_merge) {
  ModuleSymbols symbols{{}, {}, {}, {}, std::nullopt, module_};
  out_ = &symbols;
  // The order matters. Exports and class sets are read by the later steps, aliases need the
  // collected functions, merging follows the aliases, and the Cython declarations have to be known
  // before the module variables.
  read_exports();
  collect_class_sets();
  collect_functions();
  add_method_aliases();
  merge_overloads();
  collect_classes();
  collect_cython_declared();
  // Filled after functions and classes are complete and before the variables, which check against
  // it.
  for (const types::Function &f : symbols.functions) known_names_.insert(f.name);
  for (const ReportClass &c : symbols.classes) known_names_.insert(c.name);
  collect_module_variables();
  collect_class_attributes();
  // Runs once all three lists are filled, since it filters them in place. The stub merge data is
  // built from the tables and is not filtered here.
  public_filter();
  collect_type_ignores();
  if (for_stub_merge) symbols.stub_merge_data = stub_merge_data();
  out_ = nullptr;
  return symbols;
}

} // namespace

bool is_self_named_import(const Exports &exports, const py::Name &name) {
  const Definition *d = exports.definitions().definitions.get(name);
  return d != nullptr && d->style.kind == DefinitionStyleKind::SelfNamedImport;
}

// Names such as `x` and `__init__` are public; `_x`, `__x` and a lone `_` are not. Only the
// leading underscore and the ending are looked at, so `_x__` passes as well.
bool is_public_name(std::string_view name) {
  if (!name.starts_with("_")) return true;
  return name.size() > 1 && name.ends_with("__");
}

bool is_module_dunder(std::string_view name) { return in_list(name, kModuleDunders); }
bool is_implicit_dunder_return(std::string_view name) {
  return in_list(name, kImplicitDunderReturns);
}
bool is_implicit_dunder_attr(std::string_view name) { return in_list(name, kImplicitDunderAttrs); }

std::optional<ModuleSymbols> ModuleSymbols::collect(Transaction &transaction, const Handle &handle,
                                                    bool for_stub_merge,
                                                    const AnnotatedFields &store) {
  // These two pointers are held until the collection is done, because the collector keeps only
  // references to what they own.
  std::shared_ptr<const Load> load = transaction.get_load(handle);
  std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(handle);
  // No result means that the module is not loaded or its answers are no longer there; this is
  // distinct from a module without symbols.
  if (!load || !answers || !answers->answers) return std::nullopt;
  Collector collector(transaction, handle, *load, *answers->answers, store);
  return collector.run(for_stub_merge);
}

bool is_public_fqn(std::string_view fqn, std::string_view prefix, const StringSet &public_set) {
  if (fqn.starts_with(prefix)) {
    std::string_view rest = fqn.substr(prefix.size());
    while (true) {
      const size_t dot = rest.find('.');
      // A private part anywhere after the prefix requires the full name itself to be in the set.
      // With `m._C` in the set, `m._C` is public but `m._C.f` is not.
      if (!is_public_name(rest.substr(0, dot))) return public_set.count(fqn) != 0;
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
  }
  if (public_set.count(fqn) != 0) return true;
  // For a name with public parts, a listed ancestor is enough: `m.C` in the set makes `m.C.f`
  // public. The climb stops when the rest no longer starts with the prefix, so names from other
  // modules pass only by exact match.
  std::string_view ancestor = fqn;
  while (true) {
    const size_t dot = ancestor.rfind('.');
    if (dot == std::string_view::npos) return false;
    ancestor = ancestor.substr(0, dot);
    if (ancestor.size() < prefix.size() || !ancestor.starts_with(prefix)) return false;
    if (public_set.count(ancestor) != 0) return true;
  }
}

error::Error untyped_error(const Module &module, const SlotCounts &counts, bool strict,
                           py::TextRange range, std::string_view name) {
  // With 3 typable slots, 1 untyped and 2 `Any`, strict mode finds 3 missing and reports `is
  // untyped`; otherwise 1 is missing and the text is `is not fully typed`. With zero slots the
  // test for all would hold, so callers check first that something is lacking.
  const uint64_t missing = counts.n_untyped + (strict ? counts.n_any : 0);
  const bool all = missing == counts.n_typable;
  return error::Error::new_(module, range,
                            fmt::format("`{}` {}", name, all ? "is untyped" : "is not fully typed"),
                            {}, all ? ErrorKind::CoverageMissing : ErrorKind::CoveragePartial);
}

void collect_untyped_errors(std::vector<error::Error> &findings, const Module &module,
                            const std::vector<types::Function> &functions,
                            const std::vector<types::Variable> &variables, bool strict,
                            const StringSet *public_set) {
  const std::string prefix = fmt::format("{}.", module.name().as_str());
  auto lacking = [strict](const SlotCounts &c) {
    return c.n_untyped > 0 || (strict && c.n_any > 0);
  };
  auto is_public = [&](const std::string &name) {
    // Passing no set treats every symbol as public.
    return public_set == nullptr || is_public_fqn(name, prefix, *public_set);
  };
  // Holds views into the names in `functions`, which stay in place for the whole call.
  std::set<std::string_view> accessors_reported;
  for (const types::Function &f : functions) {
    if (!lacking(f.counts) || !is_public(f.name)) continue;
    // The accessors of a property share one name and give at most one finding, for the first that
    // lacks types. The set is touched only after the test above, so a fully typed getter does not
    // silence its setter.
    if (f.property_role && !accessors_reported.insert(f.name).second) continue;
    findings.push_back(untyped_error(module, f.counts, strict, f.range, f.name));
  }
  for (const types::Variable &v : variables) {
    if (!lacking(v.counts) || !is_public(v.name)) continue;
    findings.push_back(untyped_error(module, v.counts, strict, v.range, v.name));
  }
}

} // namespace torvane::commands::coverage
