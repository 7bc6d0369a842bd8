// Test doubles of the binder's view of other modules and of its own export table.

#include "lib/binding/testing/test_lookup.h"

#include "lib/error/ranges.h"
#include "python_parser/parser.h"

namespace torvane::binding::testing {

namespace {

// Answers questions about other modules from two maps, and questions about a module's own exports
// from its syntax tree; no file is read and no import is followed. Where both maps are consulted,
// `missing_` comes first, then `modules_`, then a default for a module in neither, so a test sets
// up its modules before the bind that should see them. The export table settles `__all__` once, in
// its constructor, and its queries read that result. `bind_text` joins the two sides: it parses
// the text, builds the export table from the tree, and hands tree, table and lookup to
// `Bindings::new_`.
constexpr std::string_view kBuiltins[] = {"ArithmeticError",
                                          "AssertionError",
                                          "AttributeError",
                                          "BaseException",
                                          "BaseExceptionGroup",
                                          "BlockingIOError",
                                          "BrokenPipeError",
                                          "BufferError",
                                          "BytesWarning",
                                          "ChildProcessError",
                                          "ConnectionAbortedError",
                                          "ConnectionError",
                                          "ConnectionRefusedError",
                                          "ConnectionResetError",
                                          "DeprecationWarning",
                                          "EOFError",
                                          "Ellipsis",
                                          "EncodingWarning",
                                          "EnvironmentError",
                                          "Exception",
                                          "ExceptionGroup",
                                          "FileExistsError",
                                          "FileNotFoundError",
                                          "FloatingPointError",
                                          "FutureWarning",
                                          "GeneratorExit",
                                          "IOError",
                                          "ImportError",
                                          "ImportWarning",
                                          "IndentationError",
                                          "IndexError",
                                          "InterruptedError",
                                          "IsADirectoryError",
                                          "KeyError",
                                          "KeyboardInterrupt",
                                          "LookupError",
                                          "MemoryError",
                                          "ModuleNotFoundError",
                                          "NameError",
                                          "NotADirectoryError",
                                          "NotImplemented",
                                          "NotImplementedError",
                                          "OSError",
                                          "OverflowError",
                                          "PendingDeprecationWarning",
                                          "PermissionError",
                                          "ProcessLookupError",
                                          "RecursionError",
                                          "ReferenceError",
                                          "ResourceWarning",
                                          "RuntimeError",
                                          "RuntimeWarning",
                                          "StopAsyncIteration",
                                          "StopIteration",
                                          "SyntaxError",
                                          "SyntaxWarning",
                                          "SystemError",
                                          "SystemExit",
                                          "TabError",
                                          "TimeoutError",
                                          "TypeError",
                                          "UnboundLocalError",
                                          "UnicodeDecodeError",
                                          "UnicodeEncodeError",
                                          "UnicodeError",
                                          "UnicodeTranslateError",
                                          "UnicodeWarning",
                                          "UserWarning",
                                          "ValueError",
                                          "Warning",
                                          "ZeroDivisionError",
                                          "abs",
                                          "aiter",
                                          "all",
                                          "anext",
                                          "any",
                                          "ascii",
                                          "bin",
                                          "bool",
                                          "breakpoint",
                                          "bytearray",
                                          "bytes",
                                          "callable",
                                          "chr",
                                          "classmethod",
                                          "compile",
                                          "complex",
                                          "copyright",
                                          "credits",
                                          "delattr",
                                          "dict",
                                          "dir",
                                          "divmod",
                                          "enumerate",
                                          "eval",
                                          "exec",
                                          "exit",
                                          "filter",
                                          "float",
                                          "format",
                                          "frozenset",
                                          "getattr",
                                          "globals",
                                          "hasattr",
                                          "hash",
                                          "help",
                                          "hex",
                                          "id",
                                          "input",
                                          "int",
                                          "isinstance",
                                          "issubclass",
                                          "iter",
                                          "len",
                                          "license",
                                          "list",
                                          "locals",
                                          "map",
                                          "max",
                                          "memoryview",
                                          "min",
                                          "next",
                                          "object",
                                          "oct",
                                          "open",
                                          "ord",
                                          "pow",
                                          "print",
                                          "property",
                                          "quit",
                                          "range",
                                          "repr",
                                          "reversed",
                                          "round",
                                          "set",
                                          "setattr",
                                          "slice",
                                          "sorted",
                                          "staticmethod",
                                          "str",
                                          "sum",
                                          "super",
                                          "tuple",
                                          "type",
                                          "vars",
                                          "zip"};

// Serves `typing` and `typing_extensions` alike, so a name absent here is exported by neither:
// `override`, for one, gets false from `export_exists` for both modules. A name added here becomes
// visible in both.
constexpr std::string_view kTyping[] = {"AbstractSet",
                                        "Annotated",
                                        "Any",
                                        "AnyStr",
                                        "AsyncContextManager",
                                        "AsyncGenerator",
                                        "AsyncIterable",
                                        "AsyncIterator",
                                        "Awaitable",
                                        "BinaryIO",
                                        "ByteString",
                                        "Callable",
                                        "ChainMap",
                                        "ClassVar",
                                        "Collection",
                                        "Concatenate",
                                        "Container",
                                        "ContextManager",
                                        "Coroutine",
                                        "Counter",
                                        "DefaultDict",
                                        "Deque",
                                        "Dict",
                                        "Final",
                                        "ForwardRef",
                                        "FrozenSet",
                                        "Generator",
                                        "Generic",
                                        "Hashable",
                                        "IO",
                                        "ItemsView",
                                        "Iterable",
                                        "Iterator",
                                        "KeysView",
                                        "List",
                                        "Literal",
                                        "LiteralString",
                                        "Mapping",
                                        "MappingView",
                                        "Match",
                                        "MutableMapping",
                                        "MutableSequence",
                                        "MutableSet",
                                        "NamedTuple",
                                        "Never",
                                        "NewType",
                                        "NoReturn",
                                        "NotRequired",
                                        "Optional",
                                        "OrderedDict",
                                        "ParamSpec",
                                        "ParamSpecArgs",
                                        "ParamSpecKwargs",
                                        "Pattern",
                                        "Protocol",
                                        "Required",
                                        "Reversible",
                                        "Self",
                                        "Sequence",
                                        "Set",
                                        "Sized",
                                        "SupportsAbs",
                                        "SupportsBytes",
                                        "SupportsComplex",
                                        "SupportsFloat",
                                        "SupportsIndex",
                                        "SupportsInt",
                                        "SupportsRound",
                                        "TYPE_CHECKING",
                                        "Text",
                                        "TextIO",
                                        "Tuple",
                                        "Type",
                                        "TypeAlias",
                                        "TypeGuard",
                                        "TypeVar",
                                        "TypeVarTuple",
                                        "TypedDict",
                                        "Union",
                                        "Unpack",
                                        "ValuesView",
                                        "assert_never",
                                        "assert_type",
                                        "cast",
                                        "clear_overloads",
                                        "dataclass_transform",
                                        "final",
                                        "get_args",
                                        "get_origin",
                                        "get_overloads",
                                        "get_type_hints",
                                        "is_typeddict",
                                        "no_type_check",
                                        "no_type_check_decorator",
                                        "overload",
                                        "reveal_type",
                                        "runtime_checkable"};

// Takes the table by reference to an array so that `N` is deduced and the loop covers the whole
// table; adding a name to a table needs no count to be kept in step.
template <size_t N> std::shared_ptr<const NameSet> name_set(const std::string_view (&names)[N]) {
  auto set = std::make_shared<NameSet>();
  for (std::string_view n : names) set->insert(py::Name(n));
  // The set is filled while still mutable and converts to a pointer to const here, so holders of
  // the result share one set that they can't change through it.
  return set;
}

// Tests for one leading underscore, so `_x` and `__version__` both count as private. The empty
// check has to come first, since `front()` on an empty view is undefined; an empty name is not
// private.
bool is_private(std::string_view n) { return !n.empty() && n.front() == '_'; }

} // namespace

TestLookup::TestLookup() {
  modules_.emplace("builtins", name_set(kBuiltins));
  // Built once and stored under two keys. The entries share the set but not their fate:
  // `add_module("typing", ...)` later replaces the pointer of that key alone, and
  // `typing_extensions` keeps the names given here.
  auto typing = name_set(kTyping);
  modules_.emplace("typing", typing);
  modules_.emplace("typing_extensions", typing);
}

// Gives the module a closed list of names. An empty `names` is meaningful: the module then exists
// and exports nothing, whereas a module never added exports whatever is asked for. Adding a module
// doesn't take it out of `missing_`, so one that was also made missing stays missing, whichever
// call came first.
void TestLookup::add_module(std::string_view module, std::vector<std::string_view> names) {
  auto set = std::make_shared<NameSet>();
  for (std::string_view n : names) set->insert(py::Name(n));
  // Replaces an earlier entry instead of merging with it, and so can also override the `builtins`
  // or `typing` names set by the constructor. A set already handed out by `get_wildcard` lives on,
  // with its old names, for as long as its holder keeps the pointer.
  modules_.insert_or_assign(std::string(module), std::move(set));
}

void TestLookup::add_missing(std::string_view module) {
  // Only the presence of the key counts; the lookups test it with `contains` and don't read the
  // stored value. Calling this twice for a module changes nothing.
  missing_.insert_or_assign(std::string(module), true);
}

// Three cases in a fixed order. After `add_module("a", {"f"})` and `add_missing("b")`, `a.f` gives
// true, `a.g` false, any name of `b` false, and any name of an unregistered `c` true.
bool TestLookup::export_exists(ModuleName module, std::string_view name) const {
  // Has to precede the search of `modules_`: a missing module usually has no entry there, and the
  // default for no entry is true.
  if (missing_.contains(module.as_str())) return false;
  auto it = modules_.find(module.as_str());
  if (it == modules_.end()) return true;
  return it->second->contains(py::Name(name));
}

// The result is an error, not a yes: an empty optional means that the module exists, and a value
// means that it doesn't. Modules in neither map therefore count as existing, in line with
// `export_exists`.
std::optional<FindError> TestLookup::module_exists(ModuleName module) const {
  if (missing_.contains(module.as_str())) {
    return FindError{{fmt::format("Cannot find module `{}`", module.as_str())}};
  }
  return std::nullopt;
}

// Null and an empty set mean different things here: null is for a missing module, the empty set
// for one that exists with no known names. Callers have to test the pointer before they use it.
std::shared_ptr<const NameSet> TestLookup::get_wildcard(ModuleName module) const {
  if (missing_.contains(module.as_str())) return nullptr;
  auto it = modules_.find(module.as_str());
  // An unregistered module accepts any single name in `export_exists`, but those names can't be
  // enumerated, so `from c import *` gets an empty set. A test that needs names from a star import
  // has to register them with `add_module`.
  if (it == modules_.end()) return empty_;
  return it->second;
}

// Reports the module that was asked as the origin and follows no re-export: `Any` asked of
// `typing_extensions` has its origin there, not in `typing`. Module and name are filled in even
// when the export isn't found, so `found` has to be read before the rest is relied on.
ExportOrigin TestLookup::export_origin(ModuleName module, std::string_view name) const {
  ExportOrigin o;
  o.module = module;
  o.name = py::Name(name);
  o.found = export_exists(module, name);
  return o;
}

std::optional<SpecialExport> TestLookup::is_special_export(ModuleName module,
                                                           std::string_view name) const {
  // Note the swapped arguments: name first, then module. Neither map is consulted, so `add_module`
  // and `add_missing` have no influence on this answer.
  return special_export_defined_by(name, module);
}

TestExports::TestExports(const py::ModModule &module, ModuleName name, bool is_init,
                         const SysInfo &sys_info)
    : defs_(Definitions::new_(module.body.span(), name, is_init, sys_info)) {
  // `all_` gets a value only for an explicit `__all__`. In any other state, an unanalyzable one
  // included, it stays empty and `is_exported` goes by the underscore rule instead.
  if (defs_.dunder_all_state.kind == DunderAllStateKind::Explicit) {
    NameSet names;
    for (const DunderAllEntry &e : defs_.dunder_all) {
      if (e.kind == DunderAllEntryKind::Listed) names.insert(e.name);
    }
    // Removals run in a second pass, once the listed names are in the set. With `a` and `b` listed
    // and `a` removed, the set ends as just `b`. An entry of any other kind adds and removes
    // nothing.
    for (const DunderAllEntry &e : defs_.dunder_all) {
      if (e.kind == DunderAllEntryKind::Removed) names.shift_remove(e.name);
    }
    // An explicit `__all__` with no names still gives `all_` a value, an empty set, and then
    // nothing is exported. That differs from having no value, so test the optional and not the
    // size.
    all_ = std::move(names);
  }
}

// With an explicit `__all__` a name must be both listed and defined, and an underscore doesn't
// matter. Take a module that defines `_a` and `c`: with `__all__ = ['_a', 'b']` only `_a` is
// exported, as `b` has no definition and `c` isn't listed; without `__all__` only `c` is. The
// lookup is ignored, since the answer rests on this module's syntax alone.
bool TestExports::is_exported(py::Name name, const LookupExport &) const {
  if (all_) return all_->contains(name) && defs_.definitions.contains_key(name);
  return defs_.definitions.contains_key(name) && !is_private(name.view());
}

std::vector<std::pair<py::TextRange, py::Name>>
TestExports::invalid_dunder_all_entries(const LookupExport &) const {
  std::vector<std::pair<py::TextRange, py::Name>> out;
  // A star import may supply a listed name, and this table doesn't look into other modules to find
  // out. One star import therefore silences the check for the whole module.
  if (!all_ || !defs_.star_imports.empty()) return out;
  // Walks the entries and not `all_`, because only the entries carry source ranges. An undefined
  // name listed twice is reported twice, each time at its own place.
  for (const DunderAllEntry &e : defs_.dunder_all) {
    if (e.kind == DunderAllEntryKind::Listed && !defs_.definitions.contains_key(e.name)) {
      out.emplace_back(e.range, e.name);
    }
  }
  return out;
}

// Has a value only when `all_` has none: both depend on the one `kind` field, which can't be
// `Explicit` and `Unanalyzable` at once.
std::optional<py::TextRange> TestExports::unanalyzable_dunder_all() const {
  if (defs_.dunder_all_state.kind == DunderAllStateKind::Unanalyzable)
    return defs_.dunder_all_state.range;
  return std::nullopt;
}

// Doesn't stop at syntax errors: the parse result goes on to `Bindings::new_` as it is, so a test
// that needs valid source has to check for that itself.
std::shared_ptr<const Bindings> bind_text(std::string text, const LookupExport &lookup,
                                          const BindOptions &o) {
  // Module and parser work from this one string, so the ranges in the tree are offsets into the
  // same text that the module holds.
  auto shared_text = std::make_shared<const std::string>(std::move(text));
  Module module =
      Module::new_(ModuleName::from_str(o.module_name), ModulePath::memory(o.path), shared_text);
  py::ParseOptions parse_options;
  // The path, not the module name, decides whether the text is parsed as a stub. This has to be
  // settled before the parse below, which takes the options.
  if (module.path().is_interface()) parse_options.source = py::SourceType::Stub;
  // Held on the heap so that ownership can move into the bindings while the tree stays at its
  // address.
  auto parsed = std::make_unique<py::Parsed>(py::parse_module(*shared_text, parse_options));
  // Ranges and export table both read the tree through `parsed`, so they're made before the final
  // call; once it is moved from, `parsed` is null.
  auto ranges = std::make_shared<const error::ModuleRanges>(
      error::compute_module_ranges(module, parsed->module.body));
  bool is_init = module.path().is_init();
  // Takes the same `sys_info` as the binding below, so that the export table and the binder judge
  // configuration tests under one configuration.
  TestExports exports(parsed->module, module.name(), is_init, o.sys_info);
  return Bindings::new_(std::move(parsed), module, error::ModuleDiagnostics(), std::move(ranges),
                        exports, lookup, o.sys_info, o.options);
}

} // namespace torvane::binding::testing
