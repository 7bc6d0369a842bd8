// From binding keys to the places that define them, across imports and re-exports. A name
// use is followed back through the bindings that only forward it to the binding that defines
// it; that binding is a local definition, an imported module or a name imported from a
// module, and the caller's preference decides whether the walk stops at the import or
// follows it through the imported module's export table (and that module's re-exports) to
// the definition. Walks and re-export chains are bounded at 100 steps.

#include "lib/alt/answers/answers.h"
#include "lib/binding/bindings.h"
#include "lib/export/chain_walk.h"
#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/internal/queries.h"
#include "ordered_containers/small_set.h"
#include "python_model/ast.h"

#include <algorithm>

namespace torvane::ide {

namespace {

// Turns a binding key into places in source, in three stages. `reaching_definition_keys` walks one
// module's bindings back to the keys that define the name, `intermediate_definition_at` sorts each
// into a local definition, a module or a named import, and `export_of` turns that into a handle
// and range, calling `resolve_named_import` when other modules have to be read. The `find_*` and
// `key_to_*` functions wrap these stages and differ in how they report several results or none.
// Nothing is kept between calls: what is known comes from the transaction and the bindings passed
// in. This limit bounds the walks inside a single module.
constexpr int kMaxSteps = 100;

using binding::Binding;
using binding::BindingKind;
using binding::Key;
using binding::KeyKind;

// The one key a binding forwards to, for bindings that only refer to another key.
std::optional<Idx<Key>> forwarded_key(const binding::Bindings &bindings, const Binding &b) {
  switch (b.kind()) {
  case BindingKind::PossibleLegacyTParam: {
    // A name that may be a legacy type parameter leads to the binding of the name; the base of
    // `mod.T` (module-keyed) to the binding of `mod`.
    return bindings.get(b.legacy_tparam()).idx;
  }
  case BindingKind::Forward:
  case BindingKind::PromoteForward:
  case BindingKind::ForwardToFirstUse:
  case BindingKind::Narrow:
    return b.key_idx();
  case BindingKind::Phi: {
    std::span<const binding::BranchInfo> branches = b.phi_branches();
    // A merge with one branch is a plain forward; with two or more there is no single key to give.
    // `reaching_definition_keys` spreads merges itself before it gets here, so this case serves
    // `intermediate_definition_at`.
    if (branches.size() == 1) return branches[0].value_key;
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

} // namespace

std::optional<TextRange> internal::definition_docstring(const py::ModModule &module,
                                                        TextRange range) {
  // The nodes run from the innermost outwards: `nodes[0]` must be the defined name itself and
  // `nodes[1]` what holds it. A range that merely starts at the same place as a name is turned
  // away by the comparison below.
  std::vector<py::NodeRef> nodes = covering_nodes(module, range.start);
  if (nodes.size() < 2) return std::nullopt;
  if (nodes[0].range() != range) return std::nullopt;
  if (const auto *def = nodes[1].dyn<py::StmtFunctionDef>()) {
    return body_docstring_range(def->body);
  }
  if (const auto *cls = nodes[1].dyn<py::StmtClassDef>()) return body_docstring_range(cls->body);
  // An assignment target: the statement after the assignment in its body.
  for (size_t i = 1; i < nodes.size(); ++i) {
    // Climbs out of the target's expressions, such as the tuple in `a, b = f()`, to the first
    // statement. If that is not an assignment, a `for` target for instance, there is no docstring.
    if (!nodes[i].is_stmt()) continue;
    if (!nodes[i].is<py::StmtAssign>() && !nodes[i].is<py::StmtAnnAssign>()) return std::nullopt;
    const TextRange stmt = nodes[i].range();
    // Finds the assignment in `body` by its range and looks at the one statement after it. For `x
    // = 1` followed by a string statement the string's range comes back; for `x = 1` followed by
    // `y = 2`, or as the last statement of the body, nothing does.
    auto after = [&](const py::NodeList<py::Stmt> &body) -> std::optional<TextRange> {
      for (size_t k = 0; k + 1 < body.size(); ++k) {
        if (body[k].range() != stmt) continue;
        const auto *next = body[k + 1].dyn<py::StmtExpr>();
        if (next != nullptr && next->value.is<py::ExprStringLiteral>()) return next->range;
        return std::nullopt;
      }
      return std::nullopt;
    };
    // With no node outside the statement, it stands at the top level of the module.
    if (i + 1 >= nodes.size()) return after(module.body);
    const py::NodeRef parent = nodes[i + 1];
    if (const auto *cls = parent.dyn<py::StmtClassDef>()) return after(cls->body);
    if (const auto *def = parent.dyn<py::StmtFunctionDef>()) return after(def->body);
    // An assignment directly under another kind of parent, such as an `if`, gets no docstring even
    // when a string follows it.
    return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// These keys stand where a name is bound, as opposed to where it is used or where a value is
// computed. `reaching_definition_keys` ends a path at them, and `intermediate_definition_at`
// follows a forward only when it leads to one.
bool is_name_binding_key(const Key &k) {
  return k.kind() == KeyKind::Definition || k.kind() == KeyKind::Import;
}

// The parameter of the innermost lambda around a use that binds the use's name: a lambda's
// parameters are copied into their uses, which keeps no link to the parameter's own key.
std::optional<Idx<Key>> lambda_parameter_key(const binding::Bindings &bindings, TextRange use) {
  const std::string_view name = bindings.module().code_at(use);
  // Going outwards from the use gives Python's shadowing: in `lambda x: lambda x: x` the inner
  // parameter is found first, while in `lambda x: lambda y: x` the inner lambda has no match and
  // the search moves on to the outer one.
  for (const py::NodeRef &node : covering_nodes(bindings.ast(), use.start)) {
    const auto *lambda = node.dyn<py::ExprLambda>();
    if (lambda == nullptr || !lambda->parameters) continue;
    const py::Parameters &ps = *lambda->parameters;
    std::optional<TextRange> found;
    auto look = [&](const py::Parameter &p) {
      if (!found && p.name.view() == name) found = p.name.range;
    };
    for (const auto *group : {&ps.posonlyargs, &ps.args, &ps.kwonlyargs}) {
      for (const py::ParameterWithDefault &p : *group) look(p.parameter);
    }
    if (ps.vararg) look(*ps.vararg);
    if (ps.kwarg) look(*ps.kwarg);
    // The first lambda with a matching parameter settles the answer: if that parameter has no
    // definition key the result is empty, and lambdas further out are not tried.
    if (found) return bindings.find_key(Key::definition(*found));
  }
  return std::nullopt;
}

} // namespace

// Collects the keys that may define the name at `start`, which must be an index of these same
// bindings. After `if c: x = 1` and `else: x = 2`, a use of `x` leads to a merge, and both
// definition keys are returned. The order is that of the stack, so a caller that needs source
// order has to sort.
std::vector<Idx<Key>> reaching_definition_keys(const binding::Bindings &bindings, Idx<Key> start) {
  std::vector<Idx<Key>> out;
  SmallSet<Idx<Key>> seen;
  // Depth-first, each path bounded; the seen set ends the loops of loop merges.
  std::vector<std::pair<Idx<Key>, int>> stack{{start, 0}};
  auto push = [&](Idx<Key> next, int depth) {
    // The start has depth 0 and the deepest key pushed has depth 99, so one path visits at most
    // 100 keys. What lies beyond is dropped silently, while the other paths on the stack go on.
    if (depth + 1 < kMaxSteps) stack.emplace_back(next, depth + 1);
  };
  while (!stack.empty()) {
    auto [idx, depth] = stack.back();
    stack.pop_back();
    // `insert` answers true for a key that was already in the set, so a key is expanded once, at
    // the depth of its first visit.
    if (seen.insert(idx)) continue;
    const Key &k = bindings.idx_to_key(idx);
    // The path ends here even if the binding forwards further, as a `global` name's does;
    // `intermediate_definition_at` follows that part later. Were it followed here, a plain `y = x`
    // could be reported as the definition of `x`.
    if (is_name_binding_key(k)) {
      out.push_back(idx);
      continue;
    }
    const Binding &b = bindings.get(idx);
    switch (b.kind()) {
    case BindingKind::Phi:
      for (const binding::BranchInfo &branch : b.phi_branches()) push(branch.value_key, depth);
      continue;
    // The name may hold its value from before the loop or one assigned in the body, so both sides
    // are followed. A body branch can lead back to this same merge.
    case BindingKind::LoopPhi: {
      const auto &loop = b.payload<binding::LoopPhiData>();
      push(loop.prior, depth);
      for (Idx<Key> branch : loop.branches.span()) push(branch, depth);
      continue;
    }
    case BindingKind::AssignToAttribute:
    case BindingKind::AssignToSubscript:
      // A store into `name.attr` or `name[i]` keeps the name's own binding.
      if (k.kind() == KeyKind::FacetAssign) {
        // The key has the range of the base name, so the lookup by that range finds the use of
        // `name` itself. When there is none, or the key is of another kind, the path ends without
        // a result.
        if (std::optional<Idx<Key>> base = bindings.find_key(Key::bound_name(k.range()))) {
          push(*base, depth);
        }
      }
      continue;
    case BindingKind::IterableValueComprehension: {
      // The value of a comprehension's `for`: its target when that is one name.
      const TextRange target = b.payload<binding::IterableValueComprehensionData>().range;
      // A target such as `a, b` has no definition key over its whole range, so this path then adds
      // nothing.
      if (std::optional<Idx<Key>> def = bindings.find_key(Key::definition(target))) {
        push(*def, depth);
      }
      continue;
    }
    case BindingKind::LambdaParameter:
    case BindingKind::StaticLambdaParameter:
    case BindingKind::TypeLevelLambdaParameter:
      // The lookup by name needs a key whose range is the use's own text. Other keys, and uses for
      // which no parameter is found, fall through to the general rule below.
      if (k.kind() == KeyKind::BoundName) {
        if (std::optional<Idx<Key>> def = lambda_parameter_key(bindings, k.range())) {
          push(*def, depth);
          continue;
        }
      }
      break;
    default:
      break;
    }
    if (std::optional<Idx<Key>> next = forwarded_key(bindings, b)) {
      push(*next, depth);
      continue;
    }
    // The end of a chain that is not a name binding counts as a definition only if its binding has
    // a symbol kind; otherwise the path yields nothing.
    if (b.symbol_kind(bindings.names())) out.push_back(idx);
  }
  return out;
}

namespace {

// What the binding key at `idx` (a name binding, or a use with a binding of its own) is bound
// by, along the definition's own chain: a forward that leads to another name binding (a
// `global` name to the module's) is followed; one that leads to a value (a comprehension's
// iterable) stops here, the name being its own definition.
std::optional<IntermediateDefinition> intermediate_definition_at(const binding::Bindings &bindings,
                                                                 Idx<Key> idx) {
  // The key and its range are read afresh in each round, so the result describes the last name
  // binding reached. For a name declared `global` in a function, that is the module's binding and
  // not the declaration.
  for (int step = 0; step < kMaxSteps; ++step) {
    const Key &k = bindings.idx_to_key(idx);
    const Binding &b = bindings.get(idx);
    IntermediateDefinition out;
    out.range = k.range();
    switch (b.kind()) {
    case BindingKind::Function:
      out.symbol_kind = b.function_in_class() ? SymbolKind::Method : SymbolKind::Function;
      out.docstring_range = internal::definition_docstring(bindings.ast(), k.range());
      return out;
    case BindingKind::ClassDef:
      out.symbol_kind = SymbolKind::Class;
      out.docstring_range = internal::definition_docstring(bindings.ast(), k.range());
      return out;
    case BindingKind::Import: {
      const auto &data = b.payload<binding::ImportBindingData>();
      out.kind = IntermediateDefinition::Kind::NamedImport;
      out.module = data.module;
      out.name = std::string(bindings.names().text(data.name));
      out.has_as = data.original_name_range.has_value();
      return out;
    }
    case BindingKind::Module: {
      const auto &data = b.payload<binding::ModuleBindingData>();
      out.kind = IntermediateDefinition::Kind::Module;
      out.has_as = k.kind() == KeyKind::Definition;
      // `import a.b` binds the name `a`, so its definition is module `a`; `import a.b as c` binds
      // `c` to `a.b` itself. The kind of key tells the two forms apart.
      out.module = out.has_as ? data.module : ModuleName::from_str(data.module.first_component());
      return out;
    }
    default:
      break;
    }
    if (std::optional<Idx<Key>> next = forwarded_key(bindings, b)) {
      if (is_name_binding_key(bindings.idx_to_key(*next))) {
        idx = *next;
        continue;
      }
      // The range stays that of the name while the symbol kind comes from the binding it forwards
      // to.
      out.symbol_kind = to_symbol_kind(bindings.get(*next).symbol_kind(bindings.names()));
      return out;
    }
    out.symbol_kind = to_symbol_kind(b.symbol_kind(bindings.names()));
    return out;
  }
  // Reached when the forwards go on for 100 rounds, which also ends a cycle among them; the caller
  // then leaves this definition out.
  return std::nullopt;
}

} // namespace

std::vector<IntermediateDefinition>
key_to_intermediate_definitions(const binding::Bindings &bindings, const Key &key) {
  std::vector<IntermediateDefinition> out;
  std::optional<Idx<Key>> start = bindings.key_to_idx_hashed_opt<Key>(Hashed<const Key &>(key));
  if (!start) return out;
  for (Idx<Key> idx : reaching_definition_keys(bindings, *start)) {
    std::optional<IntermediateDefinition> def = intermediate_definition_at(bindings, idx);
    if (!def) continue;
    // Two keys can end at one definition, for example `global x` declared on two branches that
    // both lead to the module's `x`. The definitions all lie in one module, so the range is enough
    // to tell them apart.
    const bool repeated = std::any_of(out.begin(), out.end(), [&](const IntermediateDefinition &d) {
      return d.range == def->range;
    });
    if (!repeated) out.push_back(std::move(*def));
  }
  // Source order, whatever order the merges listed their branches in.
  std::sort(out.begin(), out.end(),
            [](const IntermediateDefinition &a, const IntermediateDefinition &b) {
              return a.range.start != b.range.start ? a.range.start < b.range.start
                                                    : a.range.end < b.range.end;
            });
  return out;
}

std::optional<IntermediateDefinition>
key_to_intermediate_definition(const binding::Bindings &bindings, const Key &key) {
  std::vector<IntermediateDefinition> all = key_to_intermediate_definitions(bindings, key);
  // An ambiguous name gives nothing here: with definitions on two branches the result is empty.
  // `key_to_export` differs, taking the first result instead.
  if (all.size() != 1) return std::nullopt;
  return std::move(all.front());
}

std::optional<Handle> import_handle_with_preference(Transaction &t, const Handle &handle,
                                                    ModuleName module,
                                                    const FindPreference &preference) {
  // With `include_replaced`, the preferred style is tried with the other style as fallback, unless
  // the preference forbids it. Without it, the choice is between the two ordinary lookups, and
  // `no_counterpart_fallback` plays no part in this function.
  auto found = [&]() -> FindingOrError<Handle> {
    if (preference.include_replaced) {
      const ModuleStyle style =
          preference.prefer_pyi ? ModuleStyle::Interface : ModuleStyle::Executable;
      std::optional<ModuleStyle> fallback;
      if (!preference.no_counterpart_fallback) {
        fallback = preference.prefer_pyi ? ModuleStyle::Executable : ModuleStyle::Interface;
      }
      return t.import_handle_including_replaced(handle, module, style, fallback,
                                                preference.import_lookup_flag);
    }
    if (preference.prefer_pyi) return t.import_handle(handle, module);
    return t.import_handle_prefer_executable(handle, module, preference.import_lookup_flag);
  }();
  if (const Handle *h = found.finding()) return *h;
  return std::nullopt;
}

namespace {

// The whole module as an export result: the empty range at 0 and the module's docstring.
std::optional<ExportResult> whole_module(Transaction &t, const Handle &h) {
  // The docstring is the one part that depends on the exports data; without that data the module
  // is still returned.
  std::shared_ptr<const Exports> data = t.get_exports_data(h);
  ExportResult out{h, TextRange::empty_at(0), std::nullopt, SymbolKind::Module};
  if (data) out.docstring_range = data->docstring_range();
  return out;
}

// Whether the defined export only stands in `__all__` (listed, not defined).
bool only_listed_in_all(Transaction &t, const Handle &h, const Export &e) {
  std::shared_ptr<const Exports> data = t.get_exports_data(h);
  if (!data || !data->explicit_dunder_all_names()) return false;
  for (const auto &entry : data->definitions().dunder_all) {
    // An export whose range lies inside an entry of `__all__` is located at the string there, not
    // at a statement that binds the name.
    if (entry.range.contains_range(e.range)) return true;
  }
  return false;
}

// Follows one name through the export tables with three callbacks: the first finds the name in a
// module, the second steps back before a cycle, the third picks the next module and name. A
// callback that returns nothing ends the walk, so a result is delivered by setting `out` first.
// `exhausted` is set when the walk did not come to an end of its own.
std::optional<ExportResult> resolve_named_import_once(Transaction &t, const Handle &asking,
                                                      ModuleName module, std::string name,
                                                      const FindPreference &preference,
                                                      bool &exhausted) {
  // A module read: the handle whose table the location is in (none: the module is not found).
  struct Node {
    std::optional<Handle> handle;
    // Held along with `location`, which points into this table and must not outlive it.
    std::shared_ptr<const ExportTable> table;
    const ExportLocation *location;
  };
  std::optional<ExportResult> out;
  py::Name current(name);
  const bool ended = walk_reexport_chain(
      module, current,
      [&](ModuleName m, const py::Name &n) -> std::optional<Node> {
        // Each module on the chain is looked up from the asking module, not from the module that
        // re-exports the name.
        std::optional<Handle> h = import_handle_with_preference(t, asking, m, preference);
        const ExportLocation *location = nullptr;
        std::shared_ptr<const ExportTable> table;
        if (h) {
          table = t.get_exports(*h);
          if (table) location = table->get(n);
        }
        // Looks for the name in the module's other form, the source for a stub or the stub for a
        // source. On success `h` and `table` move together with the location returned, since later
        // steps use all three as one; on failure they are left alone. The same file found again
        // counts as no counterpart.
        auto counterpart = [&]() -> const ExportLocation * {
          if (preference.no_counterpart_fallback) return nullptr;
          FindPreference other = preference;
          other.prefer_pyi = !preference.prefer_pyi;
          std::optional<Handle> c = import_handle_with_preference(t, asking, m, other);
          if (!c || (h && *c == *h)) return nullptr;
          std::shared_ptr<const ExportTable> ct = t.get_exports(*c);
          if (!ct) return nullptr;
          const ExportLocation *found = ct->get(n);
          if (found == nullptr) return nullptr;
          h = c;
          table = ct;
          return found;
        };
        // A stub may list `f` in `__all__` while only the source defines it. The other form is
        // then preferred, and the listing remains the answer if that form does not have the name.
        if (location != nullptr && location->is_defined() &&
            only_listed_in_all(t, *h, location->defined)) {
          const Handle listed = *h;
          const ExportLocation *first = location;
          std::shared_ptr<const ExportTable> first_table = table;
          if (const ExportLocation *other = counterpart()) {
            location = other;
          } else {
            h = listed;
            table = std::move(first_table);
            location = first;
          }
        }
        if (location == nullptr && h) location = counterpart();
        if (location == nullptr) {
          // A submodule, then the module's `__getattr__`.
          if (n.view() == "__getattr__") return std::nullopt;
          // For `from p import q` where `p` has no export `q`, this tries module `p.q`. If it is
          // found, the whole module is the result and the walk ends.
          ModuleName sub = m.append(n.view());
          if (std::optional<Handle> s = import_handle_with_preference(t, asking, sub, preference)) {
            out = whole_module(t, *s);
            return std::nullopt;
          }
        }
        // The location may still be null here. The last callback then asks the same module for
        // `__getattr__`, and the check for that name above ends the walk if it is missing too,
        // instead of asking again without end.
        return Node{std::move(h), std::move(table), location};
      },
      [&](ModuleName, const py::Name &n, const Node &node,
          size_t limit) -> std::optional<ChainStepBack> {
        if (!node.handle) return std::nullopt;
        return t.export_location_before_cycle(*node.handle, n, limit);
      },
      [&](ModuleName m, const py::Name &n, const Node &node,
          const ExportLocation *location) -> std::optional<ChainPair> {
        if (location == nullptr) return ChainPair{m, py::Name("__getattr__")};
        if (location->is_defined()) {
          const Export &e = location->defined;
          // The name recorded is the one at the end of the chain: if `a` has `from b import g as
          // f`, resolving `f` in `a` gives the name `g`.
          out = ExportResult{*node.handle,  e.range, e.docstring_range,
                             e.symbol_kind, e,       std::string(n.view())};
          return std::nullopt;
        }
        // The location leads back to its own module under the same name, so following it would ask
        // the same question again. In a package's `__init__` such a name stands for the submodule:
        // `q` in package `p` becomes `p.q`. In any other module there is no result.
        if (!location->name && location->module == m) {
          std::shared_ptr<const Exports> data = t.get_exports_data(*node.handle);
          if (data && data->is_init()) {
            ModuleName sub = ModuleName::from_string(fmt::format("{}.{}", m, n.view()));
            if (std::optional<Handle> s =
                    import_handle_with_preference(t, asking, sub, preference)) {
              out = whole_module(t, *s);
            }
          }
          return std::nullopt;
        }
        return chain_next(n, *location);
      });
  exhausted = !ended;
  return out;
}

} // namespace

std::optional<ExportResult> resolve_named_import(Transaction &t, const Handle &handle,
                                                 ModuleName module, std::string_view name,
                                                 const FindPreference &preference) {
  bool exhausted = false;
  std::optional<ExportResult> out =
      resolve_named_import_once(t, handle, module, std::string(name), preference, exhausted);
  // A second walk is made only if the first was cut off without a result, sources were preferred
  // and the other form is allowed. It starts over from the original module and name, this time
  // preferring stubs, whose re-exports may not run in the same circle.
  if (out || !exhausted || preference.prefer_pyi || preference.no_counterpart_fallback) {
    return out;
  }
  FindPreference again = preference;
  again.prefer_pyi = true;
  again.no_counterpart_fallback = false;
  exhausted = false;
  return resolve_named_import_once(t, handle, module, std::string(name), again, exhausted);
}

namespace {

std::optional<ExportResult> export_of(Transaction &t, const Handle &handle,
                                      const ModuleAnswers &answers, const Key &key,
                                      const IntermediateDefinition &def,
                                      const FindPreference &preference) {
  std::optional<ExportResult> out;
  const ImportBehavior behavior = preference.import_behavior;
  switch (def.kind) {
  case IntermediateDefinition::Kind::Local:
    out = ExportResult{handle, def.range, def.docstring_range, def.symbol_kind};
    break;
  case IntermediateDefinition::Kind::Module: {
    const bool stop = behavior == ImportBehavior::StopAtEveryImport ||
                      (behavior == ImportBehavior::StopAtAliasedImports && def.has_as);
    // Stopping at the import gives the name's range in the asking module, so the imported module
    // need not be found. With `StopAtAliasedImports`, `import a as b` stops here and `import a`
    // goes on to the module.
    if (stop) return ExportResult{handle, def.range, std::nullopt, SymbolKind::Module};
    std::optional<Handle> h = import_handle_with_preference(t, handle, def.module, preference);
    if (!h) return std::nullopt;
    return whole_module(t, *h);
  }
  case IntermediateDefinition::Kind::NamedImport: {
    const ExportResult at_import{handle, def.range, std::nullopt, SymbolKind::Variable};
    // The name is resolved even when the preference stops at the import, because the symbol kind
    // comes from the target: for `from m import C as D` the range is that of `D` and the kind that
    // of `C`.
    std::optional<ExportResult> found =
        resolve_named_import(t, handle, def.module, def.name, preference);
    if (!found) {
      // The import names nothing that can be found: no kind is known for it.
      out = at_import;
      out->symbol_kind = std::nullopt;
      // A module written in another language: the name's first whole-word occurrence.
      if (extra_extensions_enabled(t, handle)) {
        std::optional<Handle> h = import_handle_with_preference(t, handle, def.module, preference);
        // The result of `get_exports` is dropped; the call is made for its effect on the module,
        // ahead of `loaded_module`. If the module cannot be had, the import itself stays the
        // answer.
        if (h && !is_python_module_path(h->path())) {
          (void)t.get_exports(*h);
          if (std::optional<Module> m = loaded_module(t, *h)) {
            FindDefinitionItemWithDocstring item = text_search_item(*m, def.name);
            out = ExportResult{*h, item.definition_range, std::nullopt, std::nullopt};
          }
        }
      }
      break;
    }
    if (behavior == ImportBehavior::StopAtEveryImport ||
        (behavior == ImportBehavior::StopAtAliasedImports && def.has_as)) {
      out = at_import;
      out->symbol_kind = found->symbol_kind;
      break;
    }
    out = found;
    break;
  }
  }
  // A plain variable may hold a function, a class or a module; what the asking module's key
  // holds tells, also when the variable is defined in the module an import leads to.
  if (out && out->symbol_kind == SymbolKind::Variable) {
    const binding::Bindings &b = *answers.bindings;
    // The type is that of the key asked about, not of the single definition, so a name with
    // several definitions has its plain variables refined by the same type. Without a type, or
    // with one not listed below, the kind stays `Variable`.
    if (auto idx = b.key_to_idx_hashed_opt<Key>(Hashed<const Key &>(key))) {
      if (std::optional<Type> ty = answers.answers->get_type_at(*idx)) {
        switch (ty->kind()) {
        case TypeKind::Function:
        case TypeKind::Callable:
        case TypeKind::Overload:
          out->symbol_kind = SymbolKind::Function;
          break;
        case TypeKind::BoundMethod:
          out->symbol_kind = SymbolKind::Method;
          break;
        case TypeKind::ClassDef:
        case TypeKind::Type:
          out->symbol_kind = SymbolKind::Class;
          break;
        case TypeKind::Module:
          out->symbol_kind = SymbolKind::Module;
          break;
        case TypeKind::TypeAlias:
          out->symbol_kind = SymbolKind::TypeAlias;
          break;
        default:
          break;
        }
      }
    }
  }
  return out;
}

} // namespace

std::vector<ExportResult> key_to_exports(Transaction &t, const Handle &handle, const Key &key,
                                         const FindPreference &preference) {
  std::vector<ExportResult> out;
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!answers) return out;
  for (const IntermediateDefinition &def :
       key_to_intermediate_definitions(*answers->bindings, key)) {
    std::optional<ExportResult> e = export_of(t, handle, *answers, key, def, preference);
    // A definition that leads nowhere is passed over, and the others still count.
    if (!e) continue;
    // Different imports can meet in one place: with `from a import f` in a `try` and `from b
    // import f` in its `except`, where `b` re-exports `f` from `a`, both lead to the same range.
    // The handle is compared too, since ranges from different modules can coincide.
    const bool repeated = std::any_of(out.begin(), out.end(), [&](const ExportResult &x) {
      return x.handle == e->handle && x.range == e->range;
    });
    if (!repeated) out.push_back(std::move(*e));
  }
  return out;
}

std::optional<ExportResult> key_to_export(Transaction &t, const Handle &handle, const Key &key,
                                          const FindPreference &preference) {
  std::vector<ExportResult> all = key_to_exports(t, handle, key, preference);
  // The first result belongs to the earliest definition in the asking module that could be
  // resolved, because the definitions arrive in source order.
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

// Keeps two kinds of failure apart: a module without answers gives a reason, while an unknown key
// or one that leads nowhere gives the empty state. A list that is returned has at least one
// element, and `find_export_for_key` relies on that when it takes the front.
MaybeFound<std::vector<ExportResult>> find_exports_for_key(Transaction &t, const Handle &handle,
                                                           const Key &key,
                                                           const FindPreference &preference) {
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!answers) return EmptyResponseReason::of(EmptyResponseReason::Kind::NoAnswers);
  if (!answers->bindings->key_to_idx_hashed_opt<Key>(Hashed<const Key &>(key))) {
    return std::monostate{};
  }
  std::vector<ExportResult> out = key_to_exports(t, handle, key, preference);
  if (out.empty()) return std::monostate{};
  return out;
}

MaybeFound<ExportResult> find_export_for_key(Transaction &t, const Handle &handle, const Key &key,
                                             const FindPreference &preference) {
  MaybeFound<std::vector<ExportResult>> all = find_exports_for_key(t, handle, key, preference);
  if (auto *reason = std::get_if<EmptyResponseReason>(&all)) return *reason;
  if (auto *list = std::get_if<std::vector<ExportResult>>(&all)) return std::move(list->front());
  return std::monostate{};
}

ModuleName resolve_relative_module_name(ModuleName module, const ModulePath &path,
                                        std::string_view written, uint32_t dots) {
  if (dots == 0) return ModuleName::from_str(written);
  std::optional<std::string_view> suffix;
  if (!written.empty()) suffix = written;
  if (std::optional<ModuleName> m =
          ModuleName::new_maybe_relative(module, path.is_init(), dots, suffix)) {
    return *m;
  }
  // With more dots than there are packages to leave, the written name is taken as it stands.
  return ModuleName::from_str(written);
}

// Finds where an export of `handle` is defined by following its re-exports. Unlike
// `resolve_named_import`, it resolves each import from the module reached so far, and it tries
// neither submodules, `__getattr__` nor the other form of a module; a name missing from a table
// ends the walk without a result.
std::optional<TextRangeWithModule> lookup_export_location(Transaction &t, const Handle &handle,
                                                          const py::Name &name) {
  // The walk goes by the handles found from the module before; its module names only key it.
  struct Node {
    Handle handle;
    std::shared_ptr<const ExportTable> table;
    const ExportLocation *location;
  };
  std::optional<TextRangeWithModule> out;
  // Shared by the three callbacks as the walk's real position. It must change whenever the walk
  // moves to another module, or the next lookup would read the wrong table.
  Handle current = handle;
  ModuleName module = handle.module();
  py::Name wanted = name;
  walk_reexport_chain(
      module, wanted,
      [&](ModuleName, const py::Name &n) -> std::optional<Node> {
        std::shared_ptr<const ExportTable> table = t.get_exports(current);
        if (!table) return std::nullopt;
        const ExportLocation *location = table->get(n);
        if (location == nullptr) return std::nullopt;
        return Node{current, std::move(table), location};
      },
      [&](ModuleName, const py::Name &n, const Node &node,
          size_t limit) -> std::optional<ChainStepBack> {
        std::optional<ChainStepBack> earlier =
            t.export_location_before_cycle(node.handle, n, limit);
        // The walk goes on from the module it stepped back in.
        if (earlier) current = node.handle;
        return earlier;
      },
      [&](ModuleName, const py::Name &n, const Node &,
          const ExportLocation *location) -> std::optional<ChainPair> {
        if (location->is_defined()) {
          // If the defining module is not loaded, the result stays empty although the location is
          // known.
          if (std::optional<Module> loaded = loaded_module(t, current)) {
            out = TextRangeWithModule{std::move(*loaded), location->defined.range};
          }
          return std::nullopt;
        }
        FindingOrError<Handle> next = t.import_handle(current, location->module);
        if (!next.finding()) return std::nullopt;
        // Set before the next pair is returned, because the lookup that follows reads `current`
        // and ignores the pair's module name.
        current = *next.finding();
        return chain_next(n, *location);
      });
  return out;
}

} // namespace torvane::ide
