// Binding a statement list (reachability of the statements that follow one another, the gates
// statements impose on their successors, the named-tuple defaults idiom), the reports of
// bodies that never run, and finishing a module after its walk: deferred name reads, export
// bindings, semantic syntax errors and the packing of the finished bindings.

#include "lib/binding/builder.h"

#include "python_model/identifier.h"
#include "python_parser/ast_ops.h"
#include "types/special_form.h"
#include "util/check.h"

#include <fmt/format.h>

namespace torvane::binding {

namespace {

// In Python even a `yield` that never runs makes its function a generator, so the walks below do
// not let such a statement start an unreachable stretch.
bool is_yield_stmt(const py::Stmt &s) {
  const auto *e = s.dyn<py::StmtExpr>();
  return e != nullptr && (e->value.is<py::ExprYield>() || e->value.is<py::ExprYieldFrom>());
}

// A table kept with the finished bindings (a stub's to the end of a check) grew by doubling;
// a copy has room for its entries alone.
template <class Table> void fit_to_entries(Table &t) {
  if (t.capacity() > t.len()) t = Table(t);
}

} // namespace

// The range starts at the first statement that is not a yield and runs to the end of the body,
// later yields included. For `yield`, `x = 1`, `yield` it covers `x = 1` and the second yield.
// There is no range for an empty body, for a body of yields alone, or while an enclosing stretch
// is already marked unreachable.
std::optional<TextRange>
BindingsBuilder::unreachable_body_range(std::span<const py::Stmt> body) const {
  if (in_unreachable_code_ || body.empty()) return std::nullopt;
  for (const py::Stmt &s : body) {
    if (!is_yield_stmt(s)) {
      TORVANE_CHECK(s.range().start <= body.back().range().end, "start.raw <= end.raw");
      return TextRange{s.range().start, body.back().range().end};
    }
  }
  return std::nullopt;
}

void BindingsBuilder::report_unreachable_body(std::span<const py::Stmt> body) {
  if (auto r = unreachable_body_range(body))
    errors_.add(*r, ErrorKind::Unreachable, "This code is unreachable");
}

void BindingsBuilder::report_inactive_body(std::span<const py::Stmt> body) {
  if (auto r = unreachable_body_range(body)) {
    errors_.add(*r, ErrorKind::InactiveCode,
                "This code is inactive for the current type-checking configuration");
  }
}

bool BindingsBuilder::in_unchecked_range(TextRange r) const {
  // The ranges are pushed as their code is walked: an enclosing one is the last.
  return !out_.unchecked_ranges_.empty() && out_.unchecked_ranges_.back().contains_range(r);
}

// Star imports contribute the wildcard names of their module. A module whose lookup yields nothing
// is passed over, so its names are absent from the set.
void BindingsBuilder::record_environment_names(std::span<const py::Stmt> body) {
  Definitions defs = Definitions::bound_names_of(body, module_name_, is_init_, sys_info_);
  for (const auto &[name, def] : defs.definitions) out_.environment_names_.insert(intern(name));
  for (const auto &[m, range] : defs.star_imports) {
    if (auto names = lookup_.get_wildcard(m)) {
      for (const py::Name &n : *names) out_.environment_names_.insert(intern(n));
    }
  }
}

bool BindingsBuilder::stmt_ends_by_environment(const py::Stmt &s) {
  // The facts of the tests are mostly known already: most statements are settled without a
  // scan of their tests.
  return sys_info_.stmt_ends_by_environment(
      s, [this](const py::Expr &test) { return tests_.depends(test); });
}

// The empty range in the first `key` is a placeholder that each case replaces. Expression and
// `with` ends are keyed by the range of `x.expr`, match and branch ends by the range stored in
// `x.last`.
LastPath BindingsBuilder::last_path(const LastPathEnd &x) {
  Key key = Key::range_key(KeyKind::StmtExpr, TextRange{});
  switch (x.last.kind) {
  case LastStmt::Kind::Expr:
    key = Key::range_key(KeyKind::StmtExpr, x.expr->range());
    break;
  case LastStmt::Kind::With:
    key = Key::range_key(KeyKind::ContextExpr, x.expr->range());
    break;
  case LastStmt::Kind::Exhaustive:
    key = Key::exhaustive(ExhaustivenessKind::Match, x.last.range);
    break;
  case LastStmt::Kind::BranchEnd:
    key = Key::range_key(KeyKind::BranchEnd, x.last.range);
    break;
  }
  // The staging lists below are made for nearly every compound statement: inline storage
  // keeps them off the heap.
  boost::container::small_vector<Idx<Key>, 4> guards;
  // The guards of an end are a slice of a shared pool: with `guards_begin` 3 and `guards_len` 2,
  // entries 3 and 4 are read.
  for (uint32_t i = 0; i < x.guards_len; ++i) {
    TextRange g = last_pool_.guards[x.guards_begin + i];
    guards.push_back(keys_.key_idx(Key::range_key(KeyKind::BranchEnd, g)));
  }
  Idx<Key> k = keys_.key_idx(key);
  return LastPath{
      x.last, k,
      List<Idx<Key>>::make(keys_.arena(), std::span<const Idx<Key>>(guards.data(), guards.size()))};
}

// A formula with `first` 2 and `count` 2 reads `paths[2]` and `paths[3]`, and each of those spans
// selects its own ends. `converted` is reused from path to path, so the list of one path must be
// made in the arena before the next `clear`.
LastPaths BindingsBuilder::last_paths(LastPathFormula formula) {
  boost::container::small_vector<List<LastPath>, 4> out;
  boost::container::small_vector<LastPath, 8> converted;
  for (uint32_t p = 0; p < formula.count; ++p) {
    const LastPathSpan path = last_pool_.paths[formula.first + p];
    converted.clear();
    for (uint32_t i = 0; i < path.len; ++i)
      converted.push_back(last_path(last_pool_.ends[path.begin + i]));
    out.push_back(List<LastPath>::make(
        keys_.arena(), std::span<const LastPath>(converted.data(), converted.size())));
  }
  return List<List<LastPath>>::make(keys_.arena(),
                                    std::span<const List<LastPath>>(out.data(), out.size()));
}

// Walks a suite in order. A statement that may not return leaves `pending_gate_`, the next
// statement that is not a yield picks it up, and after the loop the collected gates become one
// expectation binding. The first statement found unreachable opens a stretch that runs to the end
// of the suite and is reported once. Suites nest through `stmt`, so `nesting_`, `pending_gate_`
// and `in_unreachable_code_` must be settled before returning.
void BindingsBuilder::stmts(py::NodeList<py::Stmt> &body, const NestingContext &parent) {
  const NestingContext *saved_nesting = std::exchange(nesting_, &parent);
  std::optional<TextSize> last_end;
  if (!body.empty()) last_end = body.back().range().end;
  std::vector<SuiteGate> gates;
  bool reported = false;
  TextSize unreachable_start = 0;
  TextSize prefix_end = 0;
  bool had_prefix = false;
  for (size_t i = 0; i < body.size(); ++i) {
    py::Stmt &s = body[i];
    bool is_yield = is_yield_stmt(s);
    bool unreachable_here =
        !(in_unreachable_code_ || reported || is_yield) && current().flow.is_unreachable;
    if (!is_yield) {
      // The gate is taken even if it is then dropped for unreachable code, so it cannot attach to
      // a later statement. A yield does not take it: it stays pending for the statement after.
      std::optional<GateCondition> gate = std::exchange(pending_gate_, std::nullopt);
      if (gate && !(in_unreachable_code_ || reported || unreachable_here)) {
        gates.push_back(SuiteGate{std::move(*gate), s.range().start});
      }
    }
    // The flag silences reports from bodies nested in the rest of this suite. For `a`, `return`,
    // `b`, `c` the stretch starts at `b` and the reachable prefix ends where `return` ends. If the
    // first statement is already unreachable there is no prefix.
    if (unreachable_here) {
      reported = true;
      in_unreachable_code_ = true;
      unreachable_start = s.range().start;
      prefix_end = i > 0 ? body[i - 1].range().end : 0;
      had_prefix = i > 0;
    }
    // On a match the second statement is not walked by itself: the loop steps over it. What was
    // read is available during the walk of `s` and cleared right after, so it cannot reach another
    // statement.
    bool skip_next = i + 1 < body.size() &&
                     named_tuple_defaults_.read(s, body[i + 1], [this](const py::Expr &e) {
                       return as_special_export(e);
                     });
    std::optional<LastPaths> paths;
    // Paths are needed only if something follows `s`; expression statements are gated through the
    // flow's termination key instead. This runs before `stmt` walks `s`, so key indices are issued
    // here ahead of that walk.
    if (!s.is<py::StmtExpr>() && i + 1 < body.size()) {
      bool flag = false;
      std::optional<LastPathFormula> formula =
          function_last_expressions(std::span<const py::Stmt>(&s, 1), flag);
      // One exhaustiveness end is enough to drop the whole formula: with two paths, one ending in
      // an expression and one in a match, `s` leaves no path gate.
      bool exhaustive = false;
      if (formula) {
        for (uint32_t p = 0; p < formula->count; ++p) {
          const LastPathSpan path = last_pool_.paths[formula->first + p];
          for (uint32_t i = 0; i < path.len; ++i) {
            exhaustive = exhaustive ||
                         last_pool_.ends[path.begin + i].last.kind == LastStmt::Kind::Exhaustive;
          }
        }
      }
      if (formula && !flag && formula->count != 0 && !exhaustive) paths = last_paths(*formula);
    }
    stmt(s, parent);
    // A gate that is already pending is kept, for example one that a yield did not take.
    if (!pending_gate_) {
      if (s.is<py::StmtExpr>() && current().flow.termination_key) {
        GateCondition g;
        g.kind = GateCondition::Kind::ExpressionReturns;
        g.result = current().flow.termination_key;
        pending_gate_ = g;
      } else if (paths) {
        GateCondition g;
        g.kind = GateCondition::Kind::SomePathReturns;
        g.last_exprs = *paths;
        pending_gate_ = g;
      }
    }
    named_tuple_defaults_.clear();
    if (skip_next) ++i;
    // After a skipped pair `body[i]` is the second statement, so the rest begins after both. The
    // range test keeps a statement inside an unchecked range from opening another one.
    if (i + 1 < body.size() && !in_unchecked_range(body[i].range()) &&
        stmt_ends_by_environment(body[i])) {
      // What follows runs only in other configurations. It is bound (its names exist for
      // importers, as the module defines them elsewhere) but not checked here.
      if (std::optional<TextRange> rest = unreachable_body_range(body.span().subspan(i + 1))) {
        errors_.add(*rest, ErrorKind::InactiveCode,
                    "This code is inactive for the current type-checking configuration");
        out_.unchecked_ranges_.push_back(*rest);
      }
    }
  }
  // A gate left by the last statement has no successor here. If it stayed, the last call in an
  // `if` body would gate the statement after the `if`, and the enclosing walk would not set its
  // own path gate.
  pending_gate_ = std::nullopt;
  nesting_ = saved_nesting;
  // Gates count up to the last reachable statement: the end of the prefix if a stretch was found,
  // otherwise the end of the suite.
  TextSize limit = reported ? prefix_end : (last_end ? *last_end : 0);
  bool has_reachable_part = reported ? had_prefix : !body.empty();
  if (has_reachable_part && !gates.empty()) {
    std::vector<SuiteGate> kept;
    for (SuiteGate &g : gates) {
      // The strict comparison also ensures that the range from the first kept start to `limit` is
      // not empty.
      if (g.start < limit) kept.push_back(std::move(g));
    }
    if (!kept.empty()) {
      TextRange r{kept.front().start, limit};
      auto *data = keys_.arena().make<GatedSuiteReachabilityData>(
          GatedSuiteReachabilityData{keys_.list(std::move(kept)), limit});
      Idx<KeyExpect> idx = keys_.table().family<KeyExpect>().index.insert(
          KeyExpect{KeyExpectKind::GatedSuiteReachability, r});
      // An equal key gets its existing index back, and a slot may be written only once, so a range
      // that already has its binding keeps it.
      if (keys_.table().family<KeyExpect>().slots.get(idx.position()) == nullptr) {
        keys_.insert_idx(idx, BindingExpect(BindingExpectKind::GatedSuiteReachability, data));
      }
    }
  }
  if (reported && !body.empty()) {
    errors_.add(TextRange{unreachable_start, *last_end}, ErrorKind::Unreachable,
                "This code is unreachable");
  }
  // `reported` is set only when the flag was false on entry, so this restores the old value. A
  // suite inside an outer stretch leaves the flag alone.
  if (reported) in_unreachable_code_ = false;
}

// ---- Finishing the module

void BindingsBuilder::bind_exports(const ExportsView &exports,
                                   const std::vector<std::pair<NameId, Idx<Key>>> &invalid_all) {
  // Two passes: the first decides where the value of each name comes from, the second issues
  // missing key indices and inserts the exports.
  const ScopeTreeNode &module_node = scopes_.module_node();
  const Scope &scope = module_node.scope;
  bool typing_extensions = module_name_.as_str() == "typing_extensions";
  struct Source {
    NameId name;
    std::optional<Idx<Key>> value;
    std::optional<Key> key;
    OptIdx<KeyAnnotation> annotation;
  };
  std::vector<Source> sources;
  for (const auto &[name, info] : scope.stat.map()) {
    if (name.empty() || info.style.kind == StaticStyle::Kind::ImplicitBuiltin) continue;
    Source src{name, std::nullopt, std::nullopt, {}};
    // A name with a value in the module's final flow is exported from that value, with its
    // annotation if it has one. Any other name falls back to the key of its static info and
    // carries no annotation.
    if (const FlowInfo *fi = scope.flow.info.get(name); fi != nullptr && fi->value) {
      src.value = *fi->value;
      src.annotation = info.annotation();
    } else {
      src.key = info.as_key(name);
    }
    sources.push_back(std::move(src));
  }
  for (const Source &src : sources) {
    // The index is issued before the export test, so a name that relies on its fallback key gets
    // one even if it is not exported.
    Idx<Key> idx = src.value ? *src.value : keys_.key_idx(*src.key);
    if (!exports.is_exported(keys_.table().names().name(src.name), lookup_)) continue;
    std::string_view n = text(src.name);
    BindingExport b;
    if (src.annotation) {
      b.kind = BindingExport::Kind::AnnotatedForward;
      b.annotation = src.annotation;
    } else {
      b.kind =
          is_constant_name(n) ? BindingExport::Kind::Forward : BindingExport::Kind::PromoteForward;
    }
    b.idx = idx;
    if (typing_extensions) {
      // A recognised special form overrides the kind chosen above, annotated names included, while
      // `idx` still refers to the module's own value.
      if (auto form = special_form_from_str(n); form.ok()) {
        b.kind = BindingExport::Kind::SpecialForm;
        b.special_form = form.value();
      }
    }
    keys_.insert(KeyExport{src.name}, std::move(b));
  }
  for (const auto &[name, idx] : invalid_all) {
    // Inserting a second binding for an export is fatal. The test covers names exported above as
    // well as a name listed twice in `__all__`, whose first entry wins.
    if (keys_.table().family<KeyExport>().index.key_to_idx(KeyExport{name})) continue;
    BindingExport b;
    b.kind = is_constant_name(text(name)) ? BindingExport::Kind::Forward
                                          : BindingExport::Kind::PromoteForward;
    b.idx = idx;
    keys_.insert(KeyExport{name}, std::move(b));
  }
}

// The order matters: steps that add errors come before `errors_` is moved out, steps that insert
// keys come before the table is frozen, and uses of the module scope come before it is taken.
void BindingsBuilder::finish_module(const ExportsView &exports) {
  name_reads_.resolve(keys_);
  function_globals_.bind_unwalked(keys_);
  std::vector<std::pair<NameId, Idx<Key>>> invalid_all;
  for (const auto &[range, name] : exports.invalid_dunder_all_entries(lookup_)) {
    errors_.add(range, ErrorKind::BadDunderAll,
                fmt::format("Name `{}` is listed in `__all__` but is not defined in the module",
                            name.view()));
    if (name.empty()) continue;
    NameId id = intern(name);
    Idx<Key> idx = keys_.key_idx(Key::import(id, range));
    // The entry is bound to an error `Any`, so the export made from it in `bind_exports` has a
    // value to forward to.
    if (keys_.binding_at(idx) == nullptr) keys_.insert_idx(idx, Binding::any(AnyStyle::Error));
    invalid_all.emplace_back(id, idx);
  }
  if (auto r = exports.unanalyzable_dunder_all()) {
    errors_.add(
        *r, ErrorKind::UnresolvableDunderAll,
        "`__all__` could not be statically analyzed; falling back to module-level definitions for "
        "star imports");
  }
  // Listing an import in `__all__` counts as a use, so this must precede the collection of unused
  // imports: `from a import b` with `__all__ = ["b"]` gives no report for `b`. `find` looks a name
  // up without adding it to the table.
  if (const auto &names = exports.explicit_dunder_all_names()) {
    for (const py::Name &n : *names) {
      auto id = keys_.table().names().find(n);
      if (id && scopes_.module().imports.contains_key(*id)) scopes_.mark_import_used(*id);
    }
  }
  for (const UnusedImport &u : scopes_.collect_unused_imports()) {
    // An import the parser could not read (`import ]x`) names nothing; its parse error says
    // what is wrong.
    if (text(u.name).empty()) continue;
    errors_.add(u.range, ErrorKind::UnusedImport,
                fmt::format("Import `{}` may be unused", text(u.name)));
    out_.unused_imports_.push_back(u);
  }
  semantic_.report(errors_);
  bind_exports(exports, invalid_all);

  TextRange module_range = scopes_.module().range;
  // The flag's node lives among the bindings' own payloads: the syntax-node arena is opened
  // only by modules that parse text of their own (string annotations).
  auto *flag_node = keys_.arena().make<py::ExprBooleanLiteral>();
  flag_node->range = module_range;
  // The flag is copied here, so its value must be final: calls noticed after this point would not
  // show in the binding.
  flag_node->value = update_wrapper_called_;
  py::Expr flag(flag_node);
  auto *flag_handle = keys_.arena().make<py::Expr>(std::move(flag));
  Idx<Key> wrapper = keys_.key_idx(Key::range_key(KeyKind::FunctoolsWrapperMutation, module_range));
  keys_.insert_idx(wrapper, Binding::expr({}, flag_handle));
  out_.functools_wrapper_mutation_idx_ = wrapper;

  keys_.insert(KeyDjangoRelations{}, std::move(django_relations_).finish());

  // The module scope leaves the stack last.
  ScopeTreeNode module_node = scopes_.take_module();
  // `deleted` is copied out first because the whole node may be moved into `scope_tree_` next.
  out_.deleted_names_ = module_node.scope.deleted;
  if (scopes_.keeps_scope_tree())
    out_.scope_tree_ = std::make_unique<ScopeTreeNode>(std::move(module_node));

  // Errors are filtered by the unchecked ranges collected in the walk, which is how code that runs
  // only in other configurations gets bound without being checked. An error added after this move
  // would be lost.
  out_.binding_errors_ = std::move(errors_).finish().without_ranges(out_.unchecked_ranges_);
  out_.annotation_metadata_ranges_ = merge_ranges(std::move(out_.annotation_metadata_ranges_));
  out_.docstring_annotation_ranges_ = merge_ranges(std::move(out_.docstring_annotation_ranges_));
  out_.metadata_ = std::move(metadata_);
  if (self_attribute_assignments_)
    out_.self_attribute_assignments_ = std::move(*self_attribute_assignments_);
  name_reads_.promoted_reads_into(out_.promoted_reads_);
  out_.promoted_reads_.shrink_to_fit();
  fit_to_entries(out_.class_field_keys_);
  // Freezing comes last because the exports, the wrapper flag and the relations above still insert
  // into the table.
  keys_.table().freeze();
}

} // namespace torvane::binding
