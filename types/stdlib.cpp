/*
 * Turns a fixed list of rows into a table of resolved Python classes, choosing for each row the
 * module and class name that fit the configured version. `build` fills the table, either looking a
 * row up at once or marking it pending; a read goes through `entry`, which sends a pending row to
 * `resolve` first. Both paths share `look_up_row`, which checks the shape of the class found, and
 * `mark_missing`, which handles a failure. An entry left Empty means that the row does not exist
 * in this version, while Missing means that a lookup failed, and the readers treat the two
 * differently.
 */
#include "types/stdlib.h"

#include "types/quantified_ops.h"
#include "util/check.h"

namespace torvane {
namespace {

// The second column of the row list is pasted after `Form::`, so these names must match the words
// used there.
enum class Form : uint8_t { PLAIN, GENERIC };

// The fixed part of a row, known at compile time. `params` is compared with the class found for
// GENERIC rows only; a PLAIN row is judged by whether its parameters, if it has some, all have
// defaults.
struct RowSpec {
  std::string_view accessor;
  Form form;
  size_t params;
  uint32_t since; // major*100+minor; 0 = always
};

// Expanded from the same list as `Stdlib::Row`, so the numeric value of a Row is also its index
// here and in `entries_`. The casts between Row and size_t in this file depend on that.
constexpr RowSpec kRows[] = {
#define TORVANE_STDLIB_SPEC(name, form, n, since) {#name, Form::form, n, since},
    TORVANE_STDLIB_ROWS(TORVANE_STDLIB_SPEC)
#undef TORVANE_STDLIB_SPEC
};
constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
// Stops the build when the list changes length. A new row also needs a case in `row_names`, which
// the macro does not generate.
static_assert(kRowCount == 65);

// The module and class looked up for a row under a Python version.
std::pair<std::string_view, std::string_view> row_names(Stdlib::Row r, const PythonVersion &v) {
  using R = Stdlib::Row;
  // There is no default case, so a compiler can warn about a row without names. The views returned
  // point at string literals and stay valid for the whole run, which `mark_missing` relies on when
  // it stores one.
  switch (r) {
  case R::str:
    return {"builtins", "str"};
  case R::bool_:
    return {"builtins", "bool"};
  case R::int_:
    return {"builtins", "int"};
  case R::bytes:
    return {"builtins", "bytes"};
  case R::bytearray:
    return {"builtins", "bytearray"};
  case R::float_:
    return {"builtins", "float"};
  case R::complex:
    return {"builtins", "complex"};
  case R::decimal:
    return {"decimal", "Decimal"};
  case R::date:
    return {"datetime", "date"};
  case R::datetime:
    return {"datetime", "datetime"};
  case R::time:
    return {"datetime", "time"};
  case R::timedelta:
    return {"datetime", "timedelta"};
  case R::path:
    return {"pathlib", "Path"};
  case R::uuid:
    return {"uuid", "UUID"};
  case R::slice:
    return {"builtins", "slice"};
  case R::base_exception:
    return {"builtins", "BaseException"};
  case R::base_exception_group:
    return {"builtins", "BaseExceptionGroup"};
  case R::exception_group:
    return {"builtins", "ExceptionGroup"};
  case R::list:
    return {"builtins", "list"};
  case R::dict:
    return {"builtins", "dict"};
  case R::partial:
    return {"functools", "partial"};
  case R::deque:
    return {"collections", "deque"};
  case R::frozenset:
    return {"builtins", "frozenset"};
  case R::dict_items:
    return {"_collections_abc", "dict_items"};
  case R::dict_keys:
    return {"_collections_abc", "dict_keys"};
  case R::dict_values:
    return {"_collections_abc", "dict_values"};
  case R::set:
    return {"builtins", "set"};
  case R::tuple:
    return {"builtins", "tuple"};
  case R::enumerate:
    return {"builtins", "enumerate"};
  case R::builtins_type:
    return {"builtins", "type"};
  case R::ellipsis_type:
    return {"types", "EllipsisType"};
  case R::none_type:
    return {(v >= PythonVersion(3, 10, 0)) ? "types" : "_typeshed", "NoneType"};
  case R::iterable:
    return {"typing", "Iterable"};
  case R::iterator:
    return {"typing", "Iterator"};
  case R::async_iterable:
    return {"typing", "AsyncIterable"};
  case R::async_iterator:
    return {"typing", "AsyncIterator"};
  case R::mutable_sequence:
    return {"typing", "MutableSequence"};
  case R::sequence:
    return {"typing", "Sequence"};
  case R::generator:
    return {"typing", "Generator"};
  case R::async_generator:
    return {"typing", "AsyncGenerator"};
  case R::awaitable:
    return {"typing", "Awaitable"};
  case R::coroutine:
    return {"typing", "Coroutine"};
  case R::type_var:
    return {"typing", "TypeVar"};
  case R::param_spec:
    // Where a class entered `typing` in a later version, older versions take it from
    // `typing_extensions`. The module chosen here is also what `build` hands to `eager`, so the
    // version can decide whether a row is looked up at once or left pending.
    return {(v >= PythonVersion(3, 10, 0)) ? "typing" : "typing_extensions", "ParamSpec"};
  case R::param_spec_args:
    return {(v >= PythonVersion(3, 10, 0)) ? "typing" : "typing_extensions", "ParamSpecArgs"};
  case R::param_spec_kwargs:
    return {(v >= PythonVersion(3, 10, 0)) ? "typing" : "typing_extensions", "ParamSpecKwargs"};
  case R::type_var_tuple:
    return {(v >= PythonVersion(3, 11, 0)) ? "typing" : "typing_extensions", "TypeVarTuple"};
  case R::type_alias_type:
    return {(v >= PythonVersion(3, 12, 0)) ? "typing" : "typing_extensions", "TypeAliasType"};
  case R::sentinel:
    // Both the module and the capitalisation of the class change at 3.15, so the whole pair is
    // chosen. The pair type is written out because a bare braced list cannot be an operand of
    // `?:`.
    return (v >= PythonVersion(3, 15, 0))
               ? std::pair<std::string_view, std::string_view>{"builtins", "sentinel"}
               : std::pair<std::string_view, std::string_view>{"typing_extensions", "Sentinel"};
  case R::traceback_type:
    return {"types", "TracebackType"};
  case R::function_type:
    return {"types", "FunctionType"};
  case R::method_type:
    return {"types", "MethodType"};
  case R::module_type:
    return {"types", "ModuleType"};
  case R::mapping:
    return {"typing", "Mapping"};
  case R::enum_meta:
    return {"enum", "EnumMeta"};
  case R::protocol_meta:
    return {"typing", "_ProtocolMeta"};
  case R::enum_flag:
    return {"enum", "Flag"};
  case R::enum_class:
    return {"enum", "Enum"};
  case R::named_tuple_fallback:
    return {"_typeshed._type_checker_internals", "NamedTupleFallback"};
  case R::typed_dict_fallback:
    return {"_typeshed._type_checker_internals", "TypedDictFallback"};
  case R::property:
    return {"builtins", "property"};
  case R::object:
    return {"builtins", "object"};
  case R::union_type:
    return {"types", "UnionType"};
  case R::generic_alias:
    return {"types", "GenericAlias"};
  case R::template_:
    return {"string.templatelib", "Template"};
  }
  TORVANE_UNREACHABLE("bad stdlib row");
}

// Names whose definition site is recorded for `special_form_qname`. They are matched as text and
// take no part in the class rows.
constexpr std::string_view kSpecialForms[] = {"Literal",  "LiteralString", "Never",  "NoReturn",
                                              "TypeForm", "TypeGuard",     "TypeIs", "Unpack"};

} // namespace

namespace {

// Splits `since` back into a version: 311 gives 311 / 100 = 3 and 311 % 100 = 11, so the row
// applies from 3.11.0 on and 3.10.4 is refused. Zero is tested first and applies to every version.
bool row_applies(size_t i, const PythonVersion &version) {
  const RowSpec &spec = kRows[i];
  return spec.since == 0 || !(version < PythonVersion(spec.since / 100, spec.since % 100, 0));
}

} // namespace

// Looks one row up into `e`; false when the class is missing or has the wrong shape.
bool Stdlib::look_up_row(size_t i, const PythonVersion &version, const LookupClass &lookup_class,
                         Entry &e) {
  const RowSpec &spec = kRows[i];
  auto [module, cls_name] = row_names(static_cast<Stdlib::Row>(i), version);
  auto found = lookup_class(ModuleName::from_str(module), Name(cls_name));
  if (found && spec.form == Form::PLAIN) {
    const Arc<TParams> &ps = found->second;
    bool ok = false;
    // A null parameter list and an empty one both mean a class that is not generic.
    if (!ps || ps->empty()) {
      e.plain_type = ClassType(found->first).to_type();
      ok = true;
    } else {
      // A class with type parameters can still fill a PLAIN row if each parameter has a default;
      // the stored type then carries one argument per parameter, in order. With two parameters of
      // which one lacks a default, the row fails.
      bool all_defaults = true;
      for (const auto &q : *ps) all_defaults = all_defaults && q.default_ty.has_value();
      if (all_defaults) {
        std::vector<Type> args;
        for (const auto &q : *ps) args.push_back(as_gradual_type_helper(q.kind, q.default_ty));
        e.plain_type = ClassType(found->first, TArgs::make(ps, std::move(args))).to_type();
        ok = true;
      }
    }
    // The entry is written on success only, so after a false return `mark_missing` starts from an
    // untouched state.
    if (ok) {
      e.state = Entry::State::Plain;
      e.plain_type.make_immortal();
    }
    return ok;
  }
  if (found && spec.form == Form::GENERIC) {
    const Arc<TParams> &ps = found->second;
    // The count must match exactly: for `dict`, which asks for 2, a class with one or three
    // parameters is refused, as is one without a list. Accessors such as `dict(k, v)` pass a fixed
    // number of arguments and depend on this.
    if (ps && ps->size() == spec.params) {
      e.state = Entry::State::Generic;
      e.cls = found->first;
      e.tparams = ps;
      e.cls->make_immortal();
      e.tparams->make_immortal();
      return true;
    }
  }
  return false;
}

void Stdlib::mark_missing(size_t i, const PythonVersion &version, bool bootstrapping, Entry &e) {
  const RowSpec &spec = kRows[i];
  auto [module, cls_name] = row_names(static_cast<Stdlib::Row>(i), version);
  // Outside bootstrapping a failed row is fatal right here. Otherwise the entry keeps the class
  // name, and the error is raised only if the row is read.
  if (!bootstrapping) {
    if (spec.form == Form::PLAIN) {
      TORVANE_FATAL("Stdlib class `{}.{}` is missing or generic", module, cls_name);
    }
    TORVANE_FATAL("Stdlib class `{}.{}` is missing or does not have {} type parameters", module,
                  cls_name, spec.params);
  }
  e.state = Entry::State::Missing;
  e.missing_name = cls_name;
}

Stdlib Stdlib::new_with_bootstrapping(bool bootstrapping, PythonVersion version,
                                      const LookupClass &lookup_class,
                                      const LookupLocation &lookup_location) {
  // Every module counts as eager, so no row becomes pending and the null `lookup_later` is never
  // needed.
  return build(
      bootstrapping, version, [](ModuleName) { return true; }, lookup_class, nullptr,
      lookup_location);
}

Stdlib Stdlib::new_lazy(PythonVersion version, const std::function<bool(ModuleName)> &eager,
                        const LookupClass &lookup_now, LookupClass lookup_later,
                        const LookupLocation &lookup_location) {
  // Passing true makes a failed eager row behave like a failed late one: it is marked Missing
  // instead of stopping construction.
  return build(/*bootstrapping=*/true, version, eager, lookup_now, std::move(lookup_later),
               lookup_location);
}

Stdlib Stdlib::build(bool bootstrapping, PythonVersion version,
                     const std::function<bool(ModuleName)> &eager, const LookupClass &lookup_now,
                     LookupClass lookup_later, const LookupLocation &lookup_location) {
  Stdlib s;
  // Special forms are located at once even in a lazy table, in `typing` first and then in
  // `typing_extensions`. A name found in neither is left out, and `special_form_qname` returns
  // null for it.
  for (auto name : kSpecialForms) {
    Name n(name);
    auto loc = lookup_location(ModuleName::from_str("typing"), n);
    if (!loc) loc = lookup_location(ModuleName::from_str("typing_extensions"), n);
    if (loc) {
      s.special_forms_.emplace_back(
          name, QName(Identifier{n, loc->second}, NestingContext::toplevel(), loc->first));
    }
  }
  // A plain array, because Entry holds an atomic and can be neither copied nor moved. It also
  // keeps entries at a fixed address when the Stdlib itself is moved, so references handed out
  // earlier stay valid.
  s.entries_ = std::make_unique<Entry[]>(kRowCount);
  bool any_pending = false;
  for (size_t i = 0; i < kRowCount; ++i) {
    Entry &e = s.entries_[i];
    // A row too new for this version stays Empty and not pending, so reading it never starts a
    // lookup. The optional accessors turn that state into null or nullopt.
    if (!row_applies(i, version)) continue;
    if (!eager(ModuleName::from_str(row_names(static_cast<Row>(i), version).first))) {
      // Relaxed is enough here, since the table is still local to this call and no other thread
      // can see it.
      e.pending.store(true, std::memory_order_relaxed);
      any_pending = true;
      continue;
    }
    if (!look_up_row(i, version, lookup_now, e)) mark_missing(i, version, bootstrapping, e);
  }
  if (any_pending) {
    s.lazy_ = std::make_shared<Lazy>();
    s.lazy_->version = version;
    TORVANE_CHECK(lookup_later != nullptr, "a lazy standard-class table without lookups");
    s.lazy_->lookup_class = std::move(lookup_later);
  }
  return s;
}

void Stdlib::resolve(Row r) const {
  TORVANE_CHECK(lazy_ != nullptr, "a pending standard class without lookups");
  // One mutex covers all rows and stays held during the lookup. The lookup must therefore not read
  // another pending row of this table on the same thread, as std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(lazy_->mutex);
  const size_t i = static_cast<size_t>(r);
  Entry &e = entries_[i];
  // Tested again under the lock: a thread that waited while another resolved the same row finds
  // the work done and must not repeat it.
  if (!e.pending.load(std::memory_order_relaxed)) return;
  if (!lazy_->lookup_class) {
    TORVANE_FATAL("Stdlib entry {} is read after its table's lookups ended", kRows[i].accessor);
  }
  if (!look_up_row(i, lazy_->version, lazy_->lookup_class, e)) {
    mark_missing(i, lazy_->version, /*bootstrapping=*/true, e);
  }
  // Must come after all writes to the entry. This release store pairs with the acquire loads in
  // `entry`, `plain_type` and `is_resolved`, so a reader that sees false also sees the finished
  // state and its fields.
  e.pending.store(false, std::memory_order_release);
}

void Stdlib::resolve_all() const {
  // Reading through `entry` is what triggers the lookup; rows already resolved cost one load.
  // Called before `detach`, this leaves no row that could fail for want of a lookup.
  for (size_t i = 0; i < kRowCount; ++i) (void)entry(static_cast<Row>(i));
}

void Stdlib::detach() const {
  if (!lazy_) return;
  // Waits for a lookup in progress, so the function is not destroyed while it runs. Rows still
  // pending keep their flag, which is how `resolve` notices a late read.
  std::lock_guard<std::mutex> lock(lazy_->mutex);
  lazy_->lookup_class = nullptr;
}

// Both lookups find nothing, so the rows that apply to 3.13 become Missing. `template_` starts at
// 3.14 and stays Empty: `template_()` returns null, while `str()` is fatal.
Stdlib Stdlib::for_bootstrapping() {
  return new_with_bootstrapping(
      true, PythonVersion{3, 13, 0},
      [](ModuleName, const Name &) -> std::optional<std::pair<Class, Arc<TParams>>> {
        return std::nullopt;
      },
      [](ModuleName, const Name &) -> std::optional<std::pair<Module, TextRange>> {
        return std::nullopt;
      });
}

namespace {

// Kept out of the slow path of `plain_type`, which runs for nearly every expression: its frame
// and the message formatting would otherwise be set up on every call that misses the inline
// read.
[[noreturn, gnu::noinline, gnu::cold]] void fail_not_plain(size_t row, bool missing,
                                                           std::string_view missing_name) {
  if (missing) TORVANE_UNREACHABLE("Stdlib missing class `{}` while bootstrapping", missing_name);
  TORVANE_FATAL("Stdlib entry {} is not a plain class here", kRows[row].accessor);
}

} // namespace

const Type &Stdlib::plain_type_slow(Row r) const {
  // `entry` resolves a pending row before the state is tested. What is left after the Plain test
  // is an error, and `fail_not_plain` does not return, so no value is needed at the end.
  const Entry &e = entry(r);
  if (e.state == Entry::State::Plain) return e.plain_type;
  fail_not_plain(static_cast<size_t>(r), e.state == Entry::State::Missing, e.missing_name);
}

const ClassType *Stdlib::optional_plain(Row r) const {
  // Only Empty gives null. A Missing row goes on to `plain` and is fatal, so a failed lookup is
  // not mistaken for an older version.
  if (entry(r).state == Entry::State::Empty) return nullptr;
  return &plain(r);
}

ClassType Stdlib::generic(Row r, std::vector<Type> args) const {
  // This call comes first because it resolves the row and rejects states other than Generic;
  // `tparams` is set only in that state.
  const Class &cls = generic_class(r);
  return ClassType(cls, TArgs::make(entry(r).tparams, std::move(args)));
}

const Class &Stdlib::generic_class(Row r) const {
  const Entry &e = entry(r);
  switch (e.state) {
  case Entry::State::Generic:
    return *e.cls;
  case Entry::State::Missing:
    TORVANE_UNREACHABLE("Stdlib missing class `{}` while bootstrapping", e.missing_name);
  case Entry::State::Empty:
  case Entry::State::Plain:
    break;
  }
  TORVANE_FATAL("Stdlib entry {} is not a generic class here",
                kRows[static_cast<size_t>(r)].accessor);
}

std::optional<ClassType> Stdlib::optional_generic(Row r, std::vector<Type> args) const {
  if (entry(r).state == Entry::State::Empty) return std::nullopt;
  return generic(r, std::move(args));
}

ClassType Stdlib::param_spec_args_as_tuple() const { return tuple(object().to_type()); }
ClassType Stdlib::param_spec_kwargs_as_dict() const {
  return dict(str().to_type(), object().to_type());
}

const QName *Stdlib::special_form_qname(std::string_view name) const {
  // A linear scan over at most eight names. The pointer returned refers to an element of
  // `special_forms_`, so it must not outlive the table.
  for (const auto &[n, q] : special_forms_) {
    if (n == name) return &q;
  }
  return nullptr;
}

} // namespace torvane
