/*
 * Represents what a function is as a tag, `kind_`, plus one reference-counted pointer, `data_`,
 * whose concrete type follows from the tag. The factories set the two together, and the accessors,
 * the copy on write and `destroy_data` cast by the tag, so neither may change alone.
 * `from_definition` is the way in from a `def`: it matches name and module against a table of
 * recognised functions and falls back to a plain definition. Recognised kinds may carry their
 * definition too, but names, equality, order and hash go by the tag alone. Each switch over the
 * tag has to be looked at when a kind with its own data is added.
 */
#include "types/function_kind.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"

#include <array>

namespace torvane {
namespace {

using K = FunctionKind::Kind;

// Gives a class type a reference count, so that it can sit behind `data_` and be shared by copies
// of the kind.
struct ClassTypeBox : RefCounted {
  ClassType cls;
  explicit ClassTypeBox(ClassType c) : cls(std::move(c)) {}
};
struct TypeBox : RefCounted {
  Type ty;
  explicit TypeBox(Type t) : ty(std::move(t)) {}
};
struct ShapeDslKindData : RefCounted {
  Arc<FuncDefId> id;
  Arc<ShapeDslFunction> fn;
  // Equality, order and hash of the kind leave the closure out, so two kinds with the same
  // definition and function are equal even if their closures differ.
  IdentityIgnored<Arc<ShapeDslClosure>> calls;
  ShapeDslKindData(Arc<FuncDefId> i, Arc<ShapeDslFunction> f, Arc<ShapeDslClosure> c)
      : id(std::move(i)), fn(std::move(f)), calls(std::move(c)) {}
};
struct TypeShapeDslKindData : RefCounted {
  Arc<FuncDefId> id;
  Arc<ResolvedTypeShapeDslFunction> fn;
  TypeShapeDslKindData(Arc<FuncDefId> i, Arc<ResolvedTypeShapeDslFunction> f)
      : id(std::move(i)), fn(std::move(f)) {}
};

// The kinds recognised by module and name, with the module `module_name` reports.
struct Recognised {
  K kind;
  // The public module shown to users, which can differ from where the function is defined: `jit`
  // is matched in `numba.core.decorators` but reported as `numba`.
  std::string_view report_module;
  std::string_view name;
  // Modules whose top-level function of this name counts as a match. An empty string marks an
  // unused slot.
  std::array<std::string_view, 2> modules;
};

// A name alone does not pick a row: `replace` stands for both `DataclassReplace` and
// `CopyReplace`, told apart by module. A kind created through `recognised` needs a row here, or
// `destroy_data` fails its check when the definition is released.
constexpr Recognised kRecognised[] = {
    {K::IsInstance, "builtins", "isinstance", {"builtins", ""}},
    {K::IsSubclass, "builtins", "issubclass", {"builtins", ""}},
    {K::Callable, "builtins", "callable", {"builtins", ""}},
    {K::Len, "builtins", "len", {"builtins", ""}},
    {K::Dataclass, "dataclasses", "dataclass", {"dataclasses", ""}},
    {K::DataclassField, "dataclasses", "field", {"dataclasses", ""}},
    {K::DataclassReplace, "dataclasses", "replace", {"dataclasses", ""}},
    {K::CopyReplace, "copy", "replace", {"copy", ""}},
    {K::DataclassAsdict, "dataclasses", "asdict", {"dataclasses", ""}},
    {K::AttrsFields, "attr", "fields", {"attr", "attrs"}},
    {K::AttrsFieldsDict, "attr", "fields_dict", {"attr", "attrs"}},
    {K::AttrsEvolve, "attr", "evolve", {"attr", "attrs"}},
    {K::AttrsAssoc, "attr", "assoc", {"attr", "attrs"}},
    {K::DataclassTransform, "typing", "dataclass_transform", {"typing", "typing_extensions"}},
    {K::ClassMethod, "builtins", "classmethod", {"builtins", ""}},
    {K::Overload, "typing", "overload", {"typing", "typing_extensions"}},
    {K::Override, "typing", "override", {"typing", "typing_extensions"}},
    {K::Cast, "typing", "cast", {"typing", "typing_extensions"}},
    {K::AssertType, "typing", "assert_type", {"typing", "typing_extensions"}},
    {K::AssertShape, "dimkits", "assert_shape", {"dimkits", ""}},
    {K::RevealType, "typing", "reveal_type", {"typing", "typing_extensions"}},
    {K::InspectUnwrap, "inspect", "unwrap", {"inspect", ""}},
    {K::FunctoolsWraps, "functools", "wraps", {"functools", ""}},
    {K::FunctoolsUpdateWrapper, "functools", "update_wrapper", {"functools", ""}},
    {K::Final, "typing", "final", {"typing", "typing_extensions"}},
    {K::RuntimeCheckable, "typing", "runtime_checkable", {"typing", "typing_extensions"}},
    {K::AbstractMethod, "abc", "abstractmethod", {"abc", ""}},
    {K::NoTypeCheck, "typing", "no_type_check", {"typing", "typing_extensions"}},
    {K::TotalOrdering, "functools", "total_ordering", {"functools", ""}},
    {K::DisjointBase, "typing", "disjoint_base", {"typing", "typing_extensions"}},
    {K::NumbaJit, "numba", "jit", {"numba.core.decorators", ""}},
    {K::NumbaNjit, "numba", "njit", {"numba.core.decorators", ""}},
    {K::UsesShapeDsl, "dimkits", "uses_shape_dsl", {"dimkits", ""}},
    {K::DefinesAssertShape, "dimkits", "defines_assert_shape", {"dimkits", ""}},
};

// Null means the kind is not in the table, as for `Def` or `Synthesized`; callers use that to tell
// recognised kinds from those with their own data.
const Recognised *recognised_row(K k) {
  for (const auto &r : kRecognised) {
    if (r.kind == k) return &r;
  }
  return nullptr;
}

} // namespace

std::string_view debug_name(FunctionKind::Kind k) {
  switch (k) {
// Expands to one case per entry of the kind list, so the printed names follow the enumerators
// without a second list to maintain.
#define TORVANE_FK_NAME(v)                                                                         \
  case K::v:                                                                                       \
    return #v;
    TORVANE_FUNCTION_KINDS(TORVANE_FK_NAME)
#undef TORVANE_FK_NAME
  }
  TORVANE_UNREACHABLE("bad function kind");
}

// Rejects the kinds whose accessors read `data_` without a null test. Building one from its tag
// alone would leave them a pointer with nothing behind it.
FunctionKind::FunctionKind(Kind k) : kind_(k) {
  TORVANE_CHECK(k != K::Synthesized && k != K::Def && k != K::CallbackProtocol &&
                    k != K::SingleDispatchRegister && k != K::ShapeDsl && k != K::TypeShapeDsl &&
                    k != K::SqlAlchemyMappedColumn,
                "function kind {} carries data", debug_name(k));
}

FunctionKind FunctionKind::def(Arc<FuncDefId> id) {
  // `IsInstance` is only a placeholder that passes the constructor's check. The real tag and its
  // data are set right after, before the object can be seen by a caller.
  FunctionKind k(K::IsInstance);
  k.kind_ = K::Def;
  // `leak` gives up the Arc's reference without dropping it, and `data_` becomes its owner.
  k.data_ = id.leak();
  return k;
}
FunctionKind FunctionKind::sql_alchemy_mapped_column(Arc<FuncDefId> id) {
  // Retagging is enough because both kinds store a bare `FuncDefId`, which `destroy_data` and
  // `def_id` also treat alike.
  FunctionKind k = def(std::move(id));
  k.kind_ = K::SqlAlchemyMappedColumn;
  return k;
}
FunctionKind FunctionKind::synthesized(Arc<FuncSymbol> sym) {
  FunctionKind k(K::IsInstance);
  k.kind_ = K::Synthesized;
  k.data_ = sym.leak();
  return k;
}
FunctionKind FunctionKind::callback_protocol(ClassType cls) {
  FunctionKind k(K::IsInstance);
  k.kind_ = K::CallbackProtocol;
  k.data_ = new ClassTypeBox(std::move(cls));
  return k;
}
FunctionKind FunctionKind::single_dispatch_register(Type ty) {
  FunctionKind k(K::IsInstance);
  k.kind_ = K::SingleDispatchRegister;
  k.data_ = new TypeBox(std::move(ty));
  return k;
}
FunctionKind FunctionKind::shape_dsl(Arc<FuncDefId> id, Arc<ShapeDslFunction> fn,
                                     Arc<ShapeDslClosure> calls) {
  FunctionKind k(K::IsInstance);
  k.kind_ = K::ShapeDsl;
  k.data_ = new ShapeDslKindData(std::move(id), std::move(fn), std::move(calls));
  return k;
}
FunctionKind FunctionKind::type_shape_dsl(Arc<FuncDefId> id, Arc<ResolvedTypeShapeDslFunction> fn) {
  FunctionKind k(K::IsInstance);
  k.kind_ = K::TypeShapeDsl;
  k.data_ = new TypeShapeDslKindData(std::move(id), std::move(fn));
  return k;
}

// Only top-level functions can be recognised: a method named `cast` inside a class of `typing`
// stays a plain `Def`. The special names are tested before the table, and anything unmatched ends
// as `Def`.
FunctionKind FunctionKind::from_definition(Arc<FuncDefId> id) {
  if (!id->qname.parent().is_toplevel()) return def(std::move(id));
  std::string_view module = id->qname.module_name().as_str();
  std::string_view name = id->qname.name();
  // The draft form of `dataclass_transform`: a function of this name that a library's stubs
  // define for themselves (older attrs releases), wherever it lives.
  if (name == "__dataclass_transform__") return recognised(K::DataclassTransform, std::move(id));
  if (name == "mapped_column" &&
      (module == "sqlalchemy.orm" || module == "sqlalchemy.orm._orm_constructors")) {
    return sql_alchemy_mapped_column(std::move(id));
  }
  for (const auto &r : kRecognised) {
    if (r.name.size() != name.size() || r.name != name) continue;
    for (auto m : r.modules) {
      // The empty test keeps an unused slot from matching a definition whose module name is empty.
      // For `replace` in `copy`, the `DataclassReplace` row matches by name but not by module, and
      // the search goes on to `CopyReplace`.
      if (!m.empty() && m == module) return recognised(r.kind, std::move(id));
    }
  }
  return def(std::move(id));
}

// The tag must be one the constructor accepts. The definition is kept for `recognised_def_id`,
// while `def_id` still answers null for such a kind.
FunctionKind FunctionKind::recognised(Kind k, Arc<FuncDefId> id) {
  FunctionKind out(k);
  out.data_ = id.leak();
  return out;
}

// The record is deleted as the type its factory allocated, so `kind_` must still be the tag that
// was set with `data_`. A wrong case here would run the wrong destructor.
void FunctionKind::destroy_data() {
  switch (kind_) {
  case K::Synthesized:
    delete static_cast<const FuncSymbol *>(data_);
    break;
  case K::Def:
  case K::SqlAlchemyMappedColumn:
    delete static_cast<const FuncDefId *>(data_);
    break;
  case K::CallbackProtocol:
    delete static_cast<const ClassTypeBox *>(data_);
    break;
  case K::SingleDispatchRegister:
    delete static_cast<const TypeBox *>(data_);
    break;
  case K::ShapeDsl:
    delete static_cast<const ShapeDslKindData *>(data_);
    break;
  case K::TypeShapeDsl:
    delete static_cast<const TypeShapeDslKindData *>(data_);
    break;
  default:
    // What is left must be a recognised kind, whose data is a `FuncDefId`. The check stops a new
    // data-carrying kind without its own case from being deleted as one.
    TORVANE_CHECK(recognised_row(kind_) != nullptr, "function kind {} holds no data",
                  debug_name(kind_));
    delete static_cast<const FuncDefId *>(data_);
    break;
  }
  data_ = nullptr;
}

const FuncDefId *FunctionKind::def_id() const {
  switch (kind_) {
  case K::Def:
  case K::SqlAlchemyMappedColumn:
    return static_cast<const FuncDefId *>(data_);
  case K::ShapeDsl:
    return static_cast<const ShapeDslKindData *>(data_)->id.get();
  case K::TypeShapeDsl:
    return static_cast<const TypeShapeDslKindData *>(data_)->id.get();
  default:
    return nullptr;
  }
}

// Can be null even for a recognised kind, since one built from its tag alone has no definition.
// Kinds that `def_id` covers are left out, so the two accessors do not both answer.
const FuncDefId *FunctionKind::recognised_def_id() const {
  return def_id() == nullptr && recognised_row(kind_) ? static_cast<const FuncDefId *>(data_)
                                                      : nullptr;
}

// Fails the check for recognised kinds as well, even when they hold a definition, because it goes
// through `def_id`.
Arc<FuncDefId> FunctionKind::def_id_arc() const {
  const FuncDefId *d = def_id();
  TORVANE_CHECK(d != nullptr, "function kind {} holds no definition", debug_name(kind_));
  return Arc<FuncDefId>::share(d);
}

const FuncSymbol *FunctionKind::symbol() const {
  return kind_ == K::Synthesized ? static_cast<const FuncSymbol *>(data_) : nullptr;
}
const ClassType *FunctionKind::callback_class() const {
  return kind_ == K::CallbackProtocol ? &static_cast<const ClassTypeBox *>(data_)->cls : nullptr;
}
const Type *FunctionKind::dispatch_type() const {
  return kind_ == K::SingleDispatchRegister ? &static_cast<const TypeBox *>(data_)->ty : nullptr;
}
const Arc<ShapeDslFunction> *FunctionKind::shape_dsl_function() const {
  return kind_ == K::ShapeDsl ? &static_cast<const ShapeDslKindData *>(data_)->fn : nullptr;
}
const Arc<ShapeDslClosure> *FunctionKind::shape_dsl_closure() const {
  // The first dereference looks through `IdentityIgnored`, so the caller gets a pointer to the Arc
  // inside. It stays valid only while this kind's data does.
  return kind_ == K::ShapeDsl ? &*static_cast<const ShapeDslKindData *>(data_)->calls : nullptr;
}
const Arc<ResolvedTypeShapeDslFunction> *FunctionKind::resolved_shape_function() const {
  return kind_ == K::TypeShapeDsl ? &static_cast<const TypeShapeDslKindData *>(data_)->fn : nullptr;
}

// A definition's own name comes first, then the fixed names. Recognised kinds use the table, so a
// function defined as `__dataclass_transform__` is reported as `dataclass_transform`.
Name FunctionKind::function_name() const {
  if (const FuncDefId *d = def_id()) return d->qname.id().id;
  switch (kind_) {
  case K::Synthesized:
    return symbol()->name;
  case K::CallbackProtocol:
    return Name("__call__");
  case K::SingleDispatchRegister:
    return Name("register");
  default:
    break;
  }
  const Recognised *r = recognised_row(kind_);
  TORVANE_CHECK(r != nullptr, "function kind {} has no fixed name", debug_name(kind_));
  return Name(r->name);
}

// Follows the same order as `function_name`. A `cast` defined in `typing_extensions` is reported
// under `typing`, because the table's module is used and not the definition's.
ModuleName FunctionKind::module_name() const {
  if (const FuncDefId *d = def_id()) return d->qname.module_name();
  switch (kind_) {
  case K::Synthesized:
    return symbol()->module.name();
  case K::CallbackProtocol:
    return callback_class()->cls().module_name();
  case K::SingleDispatchRegister:
    return ModuleName::from_str("functools");
  default:
    break;
  }
  const Recognised *r = recognised_row(kind_);
  TORVANE_CHECK(r != nullptr, "function kind {} has no fixed module", debug_name(kind_));
  return ModuleName::from_str(r->report_module);
}

std::optional<Class> FunctionKind::cls() const {
  if (const FuncDefId *d = def_id()) return d->cls;
  if (const FuncSymbol *s = symbol()) return s->cls;
  if (const ClassType *c = callback_class()) return c->cls();
  return std::nullopt;
}

// Callback protocols, dispatch registration and recognised kinds give `nullopt`, even though
// `function_name` and `module_name` can answer for them.
std::optional<FuncSymbol> FunctionKind::to_func_symbol() const {
  if (const FuncDefId *d = def_id()) return FuncSymbol(d->qname.module(), d->cls, d->qname.id().id);
  if (const FuncSymbol *s = symbol()) return FuncSymbol(s->module, s->cls, s->name);
  return std::nullopt;
}

// The module is left out when it is the current one, empty or `builtins`. Method `run` of class
// `Job` in `app.jobs` gives `Job.run` inside that module and `app.jobs.Job.run` elsewhere; `len`
// is plain `len` everywhere.
std::string FunctionKind::format(ModuleName current) const {
  std::string out;
  ModuleName m = module_name();
  if (!(m == current) && !m.empty() && m.as_str() != "builtins") {
    out += m.as_str();
    out += '.';
  }
  if (auto c = cls()) {
    out += c->name().view();
    out += '.';
  }
  out += function_name().view();
  return out;
}

void FunctionKind::recurse(FunctionRef<void(const Type &)> f) const {
  if (const ClassType *c = callback_class()) c->recurse(f);
  if (const Type *t = dispatch_type()) f(*t);
}

void FunctionKind::recurse_mut(FunctionRef<void(Type &)> f) {
  // These are the two kinds `recurse` finds types in; the others return before any copy is made.
  if (kind_ != K::CallbackProtocol && kind_ != K::SingleDispatchRegister) return;
  if (data_->ref_count() != 1) {
    // Copy on write: make the data ours before handing out its types.
    const RefCounted *copy = kind_ == K::CallbackProtocol
                                 ? static_cast<const RefCounted *>(new ClassTypeBox(
                                       static_cast<const ClassTypeBox *>(data_)->cls))
                                 : new TypeBox(static_cast<const TypeBox *>(data_)->ty);
    // The copy is built first because it reads the old record, which this kind may no longer keep
    // alive once its reference is released.
    release();
    data_ = copy;
  }
  if (kind_ == K::CallbackProtocol) {
    // Casting away const is allowed here: the record was created non-const, and after the step
    // above this kind is its only owner.
    const_cast<ClassTypeBox *>(static_cast<const ClassTypeBox *>(data_))->cls.recurse_mut(f);
  } else {
    f(const_cast<TypeBox *>(static_cast<const TypeBox *>(data_))->ty);
  }
}

bool operator==(const FunctionKind &a, const FunctionKind &b) {
  if (a.kind_ != b.kind_) return false;
  if (a.data_ == b.data_) return true;
  switch (a.kind_) {
  case K::Synthesized:
    return *a.symbol() == *b.symbol();
  case K::Def:
  case K::SqlAlchemyMappedColumn:
    return *a.def_id() == *b.def_id();
  case K::CallbackProtocol:
    return *a.callback_class() == *b.callback_class();
  case K::SingleDispatchRegister:
    return *a.dispatch_type() == *b.dispatch_type();
  case K::ShapeDsl:
    return *a.def_id() == *b.def_id() &&
           shape_dsl_function_equal(*a.shape_dsl_function(), *b.shape_dsl_function());
  case K::TypeShapeDsl:
    return *a.def_id() == *b.def_id() &&
           resolved_equal(*a.resolved_shape_function(), *b.resolved_shape_function());
  default:
    // Recognised kinds are equal by tag, whatever definition they hold, so `cast` from `typing`
    // equals `cast` from `typing_extensions`. `compare` and `hash_into` follow the same rule.
    return true;
  }
}

int compare(const FunctionKind &a, const FunctionKind &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  if (a.data_ == b.data_) return 0;
  switch (a.kind_) {
  case K::Synthesized:
    return cmp3(*a.symbol(), *b.symbol());
  case K::Def:
  case K::SqlAlchemyMappedColumn:
    return cmp3(*a.def_id(), *b.def_id());
  case K::CallbackProtocol:
    return cmp3(*a.callback_class(), *b.callback_class());
  case K::SingleDispatchRegister:
    return cmp3(*a.dispatch_type(), *b.dispatch_type());
  case K::ShapeDsl: {
    TORVANE_CMP(*a.def_id(), *b.def_id());
    // Functions under the same definition are ranked by identity address, so their order can
    // change between runs. Resolved functions below are compared by value instead.
    auto x = reinterpret_cast<uintptr_t>(shape_dsl_function_identity(*a.shape_dsl_function()));
    auto y = reinterpret_cast<uintptr_t>(shape_dsl_function_identity(*b.shape_dsl_function()));
    return x < y ? -1 : x > y ? 1 : 0;
  }
  case K::TypeShapeDsl:
    TORVANE_CMP(*a.def_id(), *b.def_id());
    return cmp3(**a.resolved_shape_function(), **b.resolved_shape_function());
  default:
    return 0;
  }
}

void hash_into(Hasher &h, const FunctionKind &k) {
  h.write_u64(static_cast<uint64_t>(k.kind_));
  switch (k.kind_) {
  case K::Synthesized:
    h.write(*k.symbol());
    return;
  case K::Def:
  case K::SqlAlchemyMappedColumn:
    h.write(*k.def_id());
    return;
  case K::CallbackProtocol:
    h.write(*k.callback_class());
    return;
  case K::SingleDispatchRegister:
    h.write(*k.dispatch_type());
    return;
  case K::ShapeDsl:
    h.write(*k.def_id());
    // Equality uses `shape_dsl_function_equal`, so functions it accepts need the same identity
    // here, or equal kinds would hash apart.
    h.write_u64(reinterpret_cast<uintptr_t>(shape_dsl_function_identity(*k.shape_dsl_function())));
    return;
  case K::TypeShapeDsl:
    h.write(*k.def_id());
    h.write(**k.resolved_shape_function());
    return;
  default:
    // Only the tag has been written. Adding the definition would give different hashes to kinds
    // that compare equal.
    return;
  }
}

void debug_fmt(std::string &out, const FunctionKind &k) {
  std::string_view name = debug_name(k.kind_);
  switch (k.kind_) {
  case K::Synthesized:
    DebugTuple(out, name).field(*k.symbol()).finish();
    return;
  case K::Def:
  case K::SqlAlchemyMappedColumn:
    DebugTuple(out, name).field(*k.def_id()).finish();
    return;
  case K::CallbackProtocol:
    DebugTuple(out, name).field(*k.callback_class()).finish();
    return;
  case K::SingleDispatchRegister:
    DebugTuple(out, name).field(*k.dispatch_type()).finish();
    return;
  case K::ShapeDsl:
    // The function itself is not printed, so two unequal kinds under one definition can look the
    // same in debug text.
    DebugTuple(out, name).field(*k.def_id()).finish();
    return;
  case K::TypeShapeDsl:
    DebugTuple(out, name).field(*k.def_id()).field(**k.resolved_shape_function()).finish();
    return;
  default:
    out += name;
    return;
  }
}

} // namespace torvane
