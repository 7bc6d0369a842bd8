// `Stdlib`: the table of standard classes the type rules need by name, built once per Python
// environment from two lookups the engine supplies. Plain entries are stored as ready class
// types (returned by reference, no allocation); generic entries keep the class and its
// parameter list and build a class type from the arguments each time. While bootstrapping, a
// class that is missing or has the wrong shape is recorded with a marker, and reading it is a
// fatal internal error; outside bootstrapping the same case stops construction.
//
// Every worker reads these classes, so the table makes what it stores immortal (the stored
// class types, the classes and parameter lists of the generic rows; types/arc.h):
// copying them touches no shared count. They are kept to the end of the process, as the
// standard-library stubs are.
//
// A table built with `new_lazy` looks up at once only the rows of the modules it is told to,
// and every other row on its first read: a start then analyses only what the check needs.
// Each row carries a flag that a reader checks with one acquire load; the first reader of a
// pending row looks it up under the table's lock, and every later read is lock-free.

#pragma once

#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/arc.h"
#include "types/class.h"
#include "types/deps/adapters.h"
#include "types/tparams.h"
#include "types/type.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane {

// accessor, form (PLAIN or GENERIC), parameter count, first version (major*100+minor, 0 =
// always). Module and class names per version are chosen in stdlib.cpp.
#define TORVANE_STDLIB_ROWS(X)                                                                     \
  X(str, PLAIN, 0, 0)                                                                              \
  X(bool_, PLAIN, 0, 0)                                                                            \
  X(int_, PLAIN, 0, 0)                                                                             \
  X(bytes, PLAIN, 0, 0)                                                                            \
  X(bytearray, PLAIN, 0, 0)                                                                        \
  X(float_, PLAIN, 0, 0)                                                                           \
  X(complex, PLAIN, 0, 0)                                                                          \
  X(decimal, PLAIN, 0, 0)                                                                          \
  X(date, PLAIN, 0, 0)                                                                             \
  X(datetime, PLAIN, 0, 0)                                                                         \
  X(time, PLAIN, 0, 0)                                                                             \
  X(timedelta, PLAIN, 0, 0)                                                                        \
  X(path, PLAIN, 0, 0)                                                                             \
  X(uuid, PLAIN, 0, 0)                                                                             \
  X(slice, GENERIC, 3, 0)                                                                          \
  X(base_exception, PLAIN, 0, 0)                                                                   \
  X(base_exception_group, GENERIC, 1, 311)                                                         \
  X(exception_group, GENERIC, 1, 311)                                                              \
  X(list, GENERIC, 1, 0)                                                                           \
  X(dict, GENERIC, 2, 0)                                                                           \
  X(partial, GENERIC, 1, 0)                                                                        \
  X(deque, GENERIC, 1, 0)                                                                          \
  X(frozenset, GENERIC, 1, 0)                                                                      \
  X(dict_items, GENERIC, 2, 0)                                                                     \
  X(dict_keys, GENERIC, 2, 0)                                                                      \
  X(dict_values, GENERIC, 2, 0)                                                                    \
  X(set, GENERIC, 1, 0)                                                                            \
  X(tuple, GENERIC, 1, 0)                                                                          \
  X(enumerate, GENERIC, 1, 0)                                                                      \
  X(builtins_type, PLAIN, 0, 0)                                                                    \
  X(ellipsis_type, PLAIN, 0, 0)                                                                    \
  X(none_type, PLAIN, 0, 0)                                                                        \
  X(iterable, GENERIC, 1, 0)                                                                       \
  X(iterator, GENERIC, 1, 0)                                                                       \
  X(async_iterable, GENERIC, 1, 0)                                                                 \
  X(async_iterator, GENERIC, 1, 0)                                                                 \
  X(mutable_sequence, GENERIC, 1, 0)                                                               \
  X(sequence, GENERIC, 1, 0)                                                                       \
  X(generator, GENERIC, 3, 0)                                                                      \
  X(async_generator, GENERIC, 2, 0)                                                                \
  X(awaitable, GENERIC, 1, 0)                                                                      \
  X(coroutine, GENERIC, 3, 0)                                                                      \
  X(type_var, PLAIN, 0, 0)                                                                         \
  X(param_spec, PLAIN, 0, 0)                                                                       \
  X(param_spec_args, PLAIN, 0, 0)                                                                  \
  X(param_spec_kwargs, PLAIN, 0, 0)                                                                \
  X(type_var_tuple, PLAIN, 0, 0)                                                                   \
  X(type_alias_type, PLAIN, 0, 0)                                                                  \
  X(sentinel, PLAIN, 0, 0)                                                                         \
  X(traceback_type, PLAIN, 0, 0)                                                                   \
  X(function_type, PLAIN, 0, 0)                                                                    \
  X(method_type, PLAIN, 0, 0)                                                                      \
  X(module_type, PLAIN, 0, 0)                                                                      \
  X(mapping, GENERIC, 2, 0)                                                                        \
  X(enum_meta, PLAIN, 0, 0)                                                                        \
  X(protocol_meta, PLAIN, 0, 0)                                                                    \
  X(enum_flag, PLAIN, 0, 0)                                                                        \
  X(enum_class, PLAIN, 0, 0)                                                                       \
  X(named_tuple_fallback, PLAIN, 0, 0)                                                             \
  X(typed_dict_fallback, PLAIN, 0, 0)                                                              \
  X(property, PLAIN, 0, 0)                                                                         \
  X(object, PLAIN, 0, 0)                                                                           \
  X(union_type, PLAIN, 0, 310)                                                                     \
  X(generic_alias, PLAIN, 0, 0)                                                                    \
  X(template_, PLAIN, 0, 314)

class Stdlib {
public:
  using LookupClass =
      std::function<std::optional<std::pair<Class, Arc<TParams>>>(ModuleName, const Name &)>;
  using LookupLocation =
      std::function<std::optional<std::pair<Module, TextRange>>(ModuleName, const Name &)>;

  enum class Row : uint8_t {
#define TORVANE_STDLIB_ENUM(name, form, n, since) name,
    TORVANE_STDLIB_ROWS(TORVANE_STDLIB_ENUM)
#undef TORVANE_STDLIB_ENUM
  };

  static Stdlib new_with_bootstrapping(bool bootstrapping, PythonVersion version,
                                       const LookupClass &lookup_class,
                                       const LookupLocation &lookup_location);
  // Looks up the rows of the modules `eager` accepts now (`lookup_now`) and the others when
  // first read (`lookup_later`, kept until `detach`). A row found missing gets the
  // bootstrapping marker.
  static Stdlib new_lazy(PythonVersion version, const std::function<bool(ModuleName)> &eager,
                         const LookupClass &lookup_now, LookupClass lookup_later,
                         const LookupLocation &lookup_location);
  // The placeholder under which the standard-library stubs are analysed: every entry missing.
  static Stdlib for_bootstrapping();

  // The rows of a lazy table still to be looked up are looked up now.
  void resolve_all() const;
  // Drops the lookups of a lazy table; reading a row that was never read is then fatal.
  void detach() const;
  // Whether a row was looked up already (always, for a table that is not lazy).
  bool is_resolved(Row r) const {
    return !entries_[static_cast<size_t>(r)].pending.load(std::memory_order_acquire);
  }

  // Plain rows: the stored class type, by reference. Optional plain rows (union_type,
  // template_) return null when the configured version is older.
  const ClassType &str() const { return plain(Row::str); }
  const ClassType &bool_() const { return plain(Row::bool_); }
  const ClassType &int_() const { return plain(Row::int_); }
  const ClassType &bytes() const { return plain(Row::bytes); }
  const ClassType &bytearray() const { return plain(Row::bytearray); }
  const ClassType &float_() const { return plain(Row::float_); }
  const ClassType &complex() const { return plain(Row::complex); }
  const ClassType &decimal() const { return plain(Row::decimal); }
  const ClassType &date() const { return plain(Row::date); }
  const ClassType &datetime() const { return plain(Row::datetime); }
  const ClassType &time() const { return plain(Row::time); }
  const ClassType &timedelta() const { return plain(Row::timedelta); }
  const ClassType &path() const { return plain(Row::path); }
  const ClassType &uuid() const { return plain(Row::uuid); }
  const ClassType &base_exception() const { return plain(Row::base_exception); }
  const ClassType &builtins_type() const { return plain(Row::builtins_type); }
  const ClassType &ellipsis_type() const { return plain(Row::ellipsis_type); }
  const ClassType &none_type() const { return plain(Row::none_type); }
  const ClassType &type_var() const { return plain(Row::type_var); }
  const ClassType &param_spec() const { return plain(Row::param_spec); }
  const ClassType &param_spec_args() const { return plain(Row::param_spec_args); }
  const ClassType &param_spec_kwargs() const { return plain(Row::param_spec_kwargs); }
  const ClassType &type_var_tuple() const { return plain(Row::type_var_tuple); }
  const ClassType &type_alias_type() const { return plain(Row::type_alias_type); }
  const ClassType &sentinel() const { return plain(Row::sentinel); }
  const ClassType &traceback_type() const { return plain(Row::traceback_type); }
  const ClassType &function_type() const { return plain(Row::function_type); }
  const ClassType &method_type() const { return plain(Row::method_type); }
  const ClassType &module_type() const { return plain(Row::module_type); }
  const ClassType &enum_meta() const { return plain(Row::enum_meta); }
  const ClassType &protocol_meta() const { return plain(Row::protocol_meta); }
  const ClassType &enum_flag() const { return plain(Row::enum_flag); }
  const ClassType &enum_class() const { return plain(Row::enum_class); }
  const ClassType &named_tuple_fallback() const { return plain(Row::named_tuple_fallback); }
  const ClassType &typed_dict_fallback() const { return plain(Row::typed_dict_fallback); }
  const ClassType &property() const { return plain(Row::property); }
  const ClassType &object() const { return plain(Row::object); }
  const ClassType *union_type() const { return optional_plain(Row::union_type); }
  const ClassType &generic_alias() const { return plain(Row::generic_alias); }
  const ClassType *template_() const { return optional_plain(Row::template_); }

  // The same plain entries as types (ClassType kind), shared; no allocation. A row already
  // looked up, nearly every call, is read inline; the rest goes out of line.
  const Type &plain_type(Row r) const {
    const Entry &known = entries_[static_cast<size_t>(r)];
    if (!known.pending.load(std::memory_order_acquire) && known.state == Entry::State::Plain)
        [[likely]]
      return known.plain_type;
    return plain_type_slow(r);
  }

  // Generic rows: a new class type over the given arguments (in the class's parameter
  // order). Optional generic rows return none when the version is older.
  ClassType slice(Type a, Type b, Type c) const { return generic(Row::slice, {a, b, c}); }
  std::optional<ClassType> base_exception_group(Type t) const {
    return optional_generic(Row::base_exception_group, {t});
  }
  std::optional<ClassType> exception_group(Type t) const {
    return optional_generic(Row::exception_group, {t});
  }
  ClassType list(Type t) const { return generic(Row::list, {t}); }
  ClassType dict(Type k, Type v) const { return generic(Row::dict, {k, v}); }
  ClassType partial(Type t) const { return generic(Row::partial, {t}); }
  ClassType deque(Type t) const { return generic(Row::deque, {t}); }
  ClassType frozenset(Type t) const { return generic(Row::frozenset, {t}); }
  ClassType dict_items(Type k, Type v) const { return generic(Row::dict_items, {k, v}); }
  ClassType dict_keys(Type k, Type v) const { return generic(Row::dict_keys, {k, v}); }
  ClassType dict_values(Type k, Type v) const { return generic(Row::dict_values, {k, v}); }
  ClassType set(Type t) const { return generic(Row::set, {t}); }
  ClassType tuple(Type t) const { return generic(Row::tuple, {t}); }
  ClassType enumerate(Type t) const { return generic(Row::enumerate, {t}); }
  ClassType iterable(Type t) const { return generic(Row::iterable, {t}); }
  ClassType iterator(Type t) const { return generic(Row::iterator, {t}); }
  ClassType async_iterable(Type t) const { return generic(Row::async_iterable, {t}); }
  ClassType async_iterator(Type t) const { return generic(Row::async_iterator, {t}); }
  ClassType mutable_sequence(Type t) const { return generic(Row::mutable_sequence, {t}); }
  ClassType sequence(Type t) const { return generic(Row::sequence, {t}); }
  ClassType generator(Type y, Type s, Type r) const { return generic(Row::generator, {y, s, r}); }
  ClassType async_generator(Type y, Type s) const { return generic(Row::async_generator, {y, s}); }
  ClassType awaitable(Type t) const { return generic(Row::awaitable, {t}); }
  ClassType coroutine(Type y, Type s, Type r) const { return generic(Row::coroutine, {y, s, r}); }
  ClassType mapping(Type k, Type v) const { return generic(Row::mapping, {k, v}); }
  // Any generic row by its row, with exactly as many arguments as it has parameters.
  ClassType generic(Row r, std::vector<Type> args) const;
  // The class of a generic row, without arguments (printing names its definition).
  const Class &generic_class(Row r) const;

  // tuple[object, ...] as the class type of P.args; dict[str, object] for P.kwargs.
  ClassType param_spec_args_as_tuple() const;
  ClassType param_spec_kwargs_as_dict() const;
  // The definition of one of Literal, LiteralString, Never, NoReturn, TypeForm, TypeGuard,
  // TypeIs, Unpack.
  const QName *special_form_qname(std::string_view name) const;

private:
  struct Entry {
    enum class State : uint8_t { Empty, Missing, Plain, Generic };
    State state = State::Empty;
    std::string_view missing_name;
    Type plain_type;          // Plain: a ClassType type
    std::optional<Class> cls; // Generic
    Arc<TParams> tparams;     // Generic
    // Set while a lazy table has not looked the row up; cleared (release) once it has.
    std::atomic<bool> pending{false};
  };
  // What a lazy table looks its pending rows up with.
  struct Lazy {
    std::mutex mutex;
    PythonVersion version;
    LookupClass lookup_class; // empty once detached
  };

  const ClassType &plain(Row r) const { return plain_type(r).get<TypeKind::ClassType>(); }
  const ClassType *optional_plain(Row r) const;
  // A row still pending, or one that is not plain (which is fatal).
  const Type &plain_type_slow(Row r) const;
  std::optional<ClassType> optional_generic(Row r, std::vector<Type> args) const;
  const Entry &entry(Row r) const {
    const Entry &e = entries_[static_cast<size_t>(r)];
    if (e.pending.load(std::memory_order_acquire)) [[unlikely]]
      resolve(r);
    return e;
  }
  void resolve(Row r) const;
  static Stdlib build(bool bootstrapping, PythonVersion version,
                      const std::function<bool(ModuleName)> &eager, const LookupClass &lookup_now,
                      LookupClass lookup_later, const LookupLocation &lookup_location);
  static bool look_up_row(size_t i, const PythonVersion &version, const LookupClass &lookup_class,
                          Entry &e);
  static void mark_missing(size_t i, const PythonVersion &version, bool bootstrapping, Entry &e);

  std::unique_ptr<Entry[]> entries_;
  std::shared_ptr<Lazy> lazy_;
  std::vector<std::pair<std::string_view, QName>> special_forms_;
};

} // namespace torvane
