#include "lib/state/internal/analysis.h"

#include "lib/alt/answers/cancellable_solve.h"
#include "lib/alt/class/class_members.h"
#include "lib/binding/bindings.h"
#include "lib/state/handle.h"
#include "lib/state/internal/answer_lookup.h"
#include "lib/state/internal/binder_lookup.h"
#include "lib/state/internal/reuse.h"
#include "lib/state/module.h"
#include "python_parser/ast_ops.h"
#include "util/check.h"
#include "util/log.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <span>
#include <variant>

namespace torvane::analysis {

namespace {

binding::InferReturnTypes binder_infer_return_types(InferReturnTypes value) {
  switch (value) {
  case InferReturnTypes::Never:
    return binding::InferReturnTypes::Never;
  case InferReturnTypes::Annotated:
    return binding::InferReturnTypes::Annotated;
  case InferReturnTypes::Checked:
    return binding::InferReturnTypes::Checked;
  }
  TORVANE_UNREACHABLE("infer-return-types value {}", static_cast<int>(value));
}

binding::BindingsOptions binder_options(const StepContext &context, const Load &load) {
  binding::BindingsOptions options;
  options.error_style =
      load.errors_disabled ? error::ErrorStyle::Never : error::ErrorStyle::Delayed;
  // Editor queries walk the scope tree; a plain check never does.
  options.keep_scope_tree =
      context.editor_data == EditorData::All && context.require >= Require::Index;
  // `check-unannotated-defs` makes a `def` without any annotation a checked function like any
  // other (its return type inferred as `infer-return-types` says); the bodies of the functions
  // that stay unchecked are walked only for the editor's queries.
  options.unannotated_defs_as_annotated = context.switches.check_unannotated_defs;
  options.check_unannotated_bodies = context.require >= Require::Index;
  options.infer_return_types = binder_infer_return_types(context.switches.infer_return_types);
  options.treat_all_caps_as_final = context.switches.treat_all_caps_as_final;
  options.docstring_parameter_types = context.switches.infer_param_types_from_docstring;
  options.infer_with_first_use = context.switches.infer_with_first_use;
  return options;
}

alt::AnswersOptions answers_options(const StepContext &context, const Load &load) {
  alt::AnswersOptions options;
  options.error_style =
      load.errors_disabled ? error::ErrorStyle::Never : error::ErrorStyle::Delayed;
  // Editor queries read the recorded types; references across modules read the index.
  options.traces =
      (context.editor_data != EditorData::None && context.require == Require::Everything) ||
      context.braskx_report || context.module_report;
  // A module report reads only the types of expressions: unless the editor or another report
  // asks, the callee, property and expected-type traces are not built.
  const bool full_traces =
      (context.editor_data != EditorData::None && context.require == Require::Everything) ||
      context.braskx_report;
  options.trace_level = full_traces ? alt::TraceLevel::Full : alt::TraceLevel::TypesOnly;
  options.index = context.editor_data == EditorData::All && context.require >= Require::Index;
  options.solver.infer_with_first_use = context.switches.infer_with_first_use;
  options.solver.tensor_shapes_available = context.switches.tensor_shapes;
  options.solver.strict_callable_subtyping = context.switches.strict_callable_subtyping;
  options.solver.strict_partial_subtyping = context.switches.strict_partial_subtyping;
  options.solver.spec_compliant_overloads = context.switches.spec_compliant_overloads;
  options.solver.legacy_overload_expansion = context.switches.legacy_overload_expansion;
  options.solver.reveal_type_qualified_names = context.switches.reveal_type_qualified_names;
  return options;
}

std::optional<uint32_t> recursion_limit(const StepContext &context) {
  if (context.recursion_handler == RecursionHandler::None) return std::nullopt;
  return context.recursion_limit;
}

std::optional<RecursionOverflowHandler> recursion_handler(const StepContext &context) {
  switch (context.recursion_handler) {
  case RecursionHandler::BreakWithPlaceholder:
    return RecursionOverflowHandler::BreakWithPlaceholder;
  case RecursionHandler::PanicWithDebugInfo:
    return RecursionOverflowHandler::PanicWithDebugInfo;
  case RecursionHandler::None:
    break;
  }
  return std::nullopt;
}

// Files each change `Solutions::changed_exports` reports as the engine's dependency record,
// names by text.
struct EngineChanges {
  ModuleChanges *changes;
  template <class F>
  void add_key_existence(const typename F::Key &key, const binding::NameTable *names) {
    changes->add_key_existence(record_of(key, names));
  }
  template <class F> void add_key(const typename F::Key &key, const binding::NameTable *names) {
    changes->add_key(record_of(key, names));
  }

private:
  template <class K>
  static binding::AnyExportedKey record_of(const K &key, const binding::NameTable *names) {
    if (names == nullptr) TORVANE_FATAL("exported keys of a module come with its name table");
    return alt::exported_key_named(key, *names);
  }
};

} // namespace

namespace {

// Whether `p` is the only owner of its object, with every use other owners made of it ordered
// before the return. An owner lets go with a releasing decrement of the count, which the
// relaxed read of the count sees; the acquire after it orders those uses before ours.
template <class T> bool sole_owner(const std::shared_ptr<T> &p) {
  if (p.use_count() != 1) return false;
#if defined(__SANITIZE_THREAD__) || TORVANE_HAS_TSAN_FEATURE
  // The sanitizer does not model fences; a copy's increment of the count (an acquiring
  // read-modify-write in libstdc++) orders the same uses in a way it sees.
  { std::shared_ptr<T> witness = p; }
#else
  std::atomic_thread_fence(std::memory_order_acquire);
#endif
  return true;
}

} // namespace

size_t copy_block_bytes(size_t parsed_bytes) {
  // The copy takes at most about 1 % (a small tree) or 0.2 % (a large one) more than the parse
  // uses: alignment differs where the nodes come in another order. The arena fits the hint to
  // the allocator's sizes itself.
  return parsed_bytes + parsed_bytes / 128 + 256;
}

BinderTree tree_for_binder(const std::shared_ptr<const ParsedModule> &parsed, bool taken,
                           bool kept_long) {
  const py::Arena &arena = parsed->ast->arena;
  const size_t copy_bytes = copy_block_bytes(arena.used_bytes());
  // A tree kept long is copied where the copy saves a sixteenth of its room or more: a parse
  // whose blocks the tree nearly fills is kept as it is (on Django, 47 of 218 copies saved
  // 53 KB together, for a clone each).
  const bool copy_is_smaller = arena.reserved_bytes() > copy_bytes + copy_bytes / 16;
  // Nobody else can reach the tree: no slot holds the parse, no reader the parse or its tree
  // (a reader who has the parse can take its tree, so the parse is tested first).
  const bool sole = taken && sole_owner(parsed) && sole_owner(parsed->ast);
  // `step_ast` made the tree mutable; its nodes and names stay where they are in the arena,
  // which moves whole. The parse keeps an empty tree until it is dropped.
  auto &own = const_cast<py::Parsed &>(*parsed->ast);
  if (sole && !(kept_long && copy_is_smaller)) {
    return BinderTree{std::make_unique<py::Parsed>(std::move(own)), true};
  }
  auto tree = std::make_unique<py::Parsed>();
  tree->arena = py::Arena(copy_bytes);
  tree->module = py::clone(parsed->module(), tree->arena);
  // A parse nobody else reads is let go before the binder runs rather than after, so its
  // arena and the copy's are not both held while the bindings are built.
  if (sole) own = py::Parsed();
  return BinderTree{std::move(tree), false};
}

std::shared_ptr<const ModuleAnswers> build_answers(const StepContext &context, const Load &load,
                                                   const ParsedModule &parsed,
                                                   std::unique_ptr<py::Parsed> tree,
                                                   const Exports &exports) {
  BinderLookup lookup(*context.lookup);
  BinderExports own_exports(exports, *context.lookup);
  std::shared_ptr<const binding::Bindings> bindings = binding::Bindings::new_(
      std::move(tree), load.module, parsed.parse_errors, parsed.module_ranges, own_exports, lookup,
      context.sys_info, binder_options(context, load));
  error::ModuleDiagnostics binding_errors = bindings->binding_errors();
  alt::AnswersOptions options = answers_options(context, load);
  // The solve's errors of kinds nobody sees are dropped when they are kept (see
  // `kept_solve_errors`): under the same condition they are not formatted in the first place.
  if (context.config && parsed.module_ranges)
    options.error_keeping =
        error::ErrorKeeping::for_module((**context.config).get_error_config(load.module.path()),
                                        load.module, *parsed.module_ranges);
  auto shared_options = std::make_shared<const alt::AnswersOptions>(std::move(options));
  std::shared_ptr<const alt::Answers> answers = alt::Answers::new_(bindings, *shared_options);
  return std::make_shared<const ModuleAnswers>(ModuleAnswers{
      std::move(bindings), std::move(answers), parsed.parse_errors, std::move(binding_errors),
      parsed.module_ranges, load.errors_disabled, std::move(shared_options)});
}

namespace {

// Drops the errors that the gathering of a run (lib/error/errors.h) can never show, count or
// match: their kind is turned off for the file and no suppression comment acts on them (a
// suppressed error of a turned-off kind uses no comment either). On a project without
// annotations most errors are of turned-off kinds, and a finished module's errors are kept to
// the end of the run.
void drop_never_gathered(std::vector<error::Error> &errors, const ConfigFile &config,
                         const Module &module, const error::ModuleRanges &ranges) {
  const ErrorConfig cfg = config.get_error_config(module.path());
  std::erase_if(errors, [&](const error::Error &e) {
    return cfg.display_config().severity(e.error_kind()) == Severity::Ignore &&
           error::suppression_verdict(e, ranges, cfg) == SuppressionEffect::NoEffect;
  });
}

// The errors of a solve, as the module keeps them: the kinds nobody can see dropped, cleaned,
// none inside the ranges where checking is off.
error::ModuleDiagnostics kept_solve_errors(const StepContext &context, const Load &load,
                                           const ModuleAnswers &answers,
                                           std::vector<error::Error> errors,
                                           std::optional<ArcConfigFile> &filtered_with) {
  if (context.config && answers.module_ranges) {
    drop_never_gathered(errors, **context.config, load.module, *answers.module_ranges);
    filtered_with = context.config;
  }
  // Cleaning copies what is left into a list of its exact size.
  error::ModuleErrors cleaned{false, std::move(errors)};
  cleaned.cleanup();
  return error::ModuleDiagnostics(std::move(cleaned.items))
      .without_ranges(answers.bindings->unchecked_ranges());
}

void check_thread_state_empty(const alt::ThreadState &thread_state) {
  if (!thread_state.calc_stack().empty()) {
    TORVANE_FATAL("The calculation stack should be empty in the final thread state");
  }
  if (thread_state.calc_stack().has_scc()) {
    TORVANE_FATAL("The SCC stack should be empty in the final thread state");
  }
  // What the thread's member views hold would otherwise outlive the state that made it; a
  // run's worker loop keeps them until it ends.
  alt::release_member_views_after_module();
}

// The same error in the new text of its module, whose positions, lines and suppression
// comments agree with the earlier one's around it (the gathering reads them from an error's
// module, and classifies a module's errors only against that module). None when the message
// cannot be rebuilt exactly.
std::optional<error::Error> in_module(const error::Error &e, const Module &module,
                                      py::TextRange range,
                                      std::span<const error::SecondaryAnnotation> annotations) {
  std::vector<std::string> details;
  if (const std::optional<std::string> &joined = e.msg_details()) {
    // Each detail is stored indented by two spaces; the joined text, without the first
    // indent, is rebuilt into itself as one detail.
    if (!joined->starts_with("  ")) return std::nullopt;
    details.push_back(joined->substr(2));
  }
  error::Error out =
      error::Error::new_(module, range, e.msg_header(), std::move(details), e.error_kind());
  out.set_severity(e.severity());
  out.set_baseline_status(e.baseline_status());
  out.set_deprecated_tag(e.deprecated_tag());
  for (const error::SecondaryAnnotation &a : annotations) out.add_secondary_annotation(a);
  for (const error::ErrorQuickFix &f : e.quick_fixes()) out.add_quick_fix(f);
  if (out.msg() != e.msg()) return std::nullopt;
  return out;
}

std::optional<error::Error> in_module(const error::Error &e, const Module &module) {
  return in_module(e, module, e.range(), e.secondary_annotations());
}

// The same error where an edit moved it (`moved` says where an earlier range stands now, none
// for one the edit covers); none when the error or an annotation cannot be placed, or a quick
// fix carries an edit of its own.
template <class Moved>
std::optional<error::Error> moved_in_module(const error::Error &e, const Module &module,
                                            const Moved &moved) {
  const std::optional<py::TextRange> range = moved(e.range());
  if (!range) return std::nullopt;
  std::vector<error::SecondaryAnnotation> annotations;
  for (const error::SecondaryAnnotation &a : e.secondary_annotations()) {
    const std::optional<py::TextRange> at = moved(a.range);
    if (!at) return std::nullopt;
    annotations.push_back(error::SecondaryAnnotation{*at, a.label});
  }
  for (const error::ErrorQuickFix &f : e.quick_fixes()) {
    if (std::holds_alternative<error::ErrorQuickFix::RemoveUnusedSuppression>(f.fix)) {
      return std::nullopt;
    }
  }
  return in_module(e, module, *range, annotations);
}

bool same_filter(const std::optional<ArcConfigFile> &a, const std::optional<ArcConfigFile> &b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

bool same_error(const error::Error &a, const error::Error &b, int64_t shift = 0) {
  return static_cast<int64_t>(a.range().start) + shift == b.range().start &&
         static_cast<int64_t>(a.range().end) + shift == b.range().end &&
         a.error_kind() == b.error_kind() && a.msg_header() == b.msg_header() &&
         a.msg_details() == b.msg_details();
}

// The errors of an edit that kept every position: the unit's new ones plus the earlier ones
// outside it, moved to the new text (which agrees with the earlier one outside the unit). A
// new error outside the unit that was not there before, or an earlier one that straddles the
// unit's edge, cannot be told apart from the kept ones: none then (solve whole).
std::optional<std::vector<error::Error>> kept_errors_in_place(std::span<const error::Error> earlier,
                                                              std::vector<error::Error> solved,
                                                              py::TextRange unit,
                                                              const Module &module) {
  auto inside = [&](py::TextRange r) { return unit.start <= r.start && r.end <= unit.end; };
  std::vector<error::Error> errors;
  for (error::Error &e : solved) {
    if (inside(e.range())) {
      errors.push_back(std::move(e));
      continue;
    }
    // A class key solved again to be compared reports what it reported before.
    if (std::none_of(earlier.begin(), earlier.end(),
                     [&](const error::Error &o) { return same_error(o, e); })) {
      return std::nullopt;
    }
  }
  for (const error::Error &e : earlier) {
    const py::TextRange r = e.range();
    if (inside(r)) continue;
    if (r.start < unit.end && unit.start < r.end) return std::nullopt;
    std::optional<error::Error> moved = in_module(e, module);
    if (!moved) return std::nullopt;
    errors.push_back(std::move(*moved));
  }
  return errors;
}

// The errors of an edit that moved what follows the unit: this run's from the unit's start on,
// the earlier ones before it. A new error before the unit must be one the earlier run had
// there; an earlier one after the unit must come out again, moved by the edit (the keys after
// the unit read it only through its exported answers, which agreed), else a kept key may have
// reported it and it would be lost; one that straddles the unit's start, or that points past
// it, cannot be kept.
std::optional<std::vector<error::Error>> kept_errors_moved(std::span<const error::Error> earlier,
                                                           std::vector<error::Error> solved,
                                                           const EditedUnit &unit,
                                                           const Module &module) {
  const TextSize split = unit.range.start;
  const int64_t shift = static_cast<int64_t>(unit.range.end) - static_cast<int64_t>(unit.old_end);
  std::vector<error::Error> errors;
  for (error::Error &e : solved) {
    const py::TextRange r = e.range();
    if (r.start >= split) {
      errors.push_back(std::move(e));
      continue;
    }
    if (r.end > split) return std::nullopt;
    if (std::none_of(earlier.begin(), earlier.end(),
                     [&](const error::Error &o) { return same_error(o, e); })) {
      return std::nullopt;
    }
  }
  for (const error::Error &e : earlier) {
    const py::TextRange r = e.range();
    if (r.start >= unit.old_end) {
      if (std::none_of(errors.begin(), errors.end(),
                       [&](const error::Error &o) { return same_error(e, o, shift); })) {
        return std::nullopt;
      }
      continue;
    }
    if (r.start >= split) continue;
    if (r.end > split) return std::nullopt;
    for (const error::SecondaryAnnotation &a : e.secondary_annotations()) {
      if (a.range.end > split) return std::nullopt;
    }
    std::optional<error::Error> moved = in_module(e, module);
    if (!moved) return std::nullopt;
    errors.push_back(std::move(*moved));
  }
  return errors;
}

// The errors of an edit kept around its unit: this run's inside the unit, the earlier ones before
// it as they were and after it moved by the edit. A new error outside the unit must be one the
// earlier run had there (a key solved again reports what it did); an earlier one across the
// unit's edges, or pointing into it, cannot be placed: none then (solve whole).
std::optional<std::vector<error::Error>> kept_errors_around(std::span<const error::Error> earlier,
                                                            std::vector<error::Error> solved,
                                                            const EditedUnit &unit,
                                                            const Module &module) {
  const TextSize split = unit.range.start;
  const TextSize old_end = unit.old_end;
  const TextSize new_end = unit.range.end;
  auto moved = [&](py::TextRange r) -> std::optional<py::TextRange> {
    if (r.end <= split) return r;
    if (r.start > old_end)
      return py::TextRange{r.start - old_end + new_end, r.end - old_end + new_end};
    return std::nullopt;
  };
  auto inside = [&](py::TextRange r) { return split <= r.start && r.end <= new_end; };
  std::vector<error::Error> errors;
  for (error::Error &e : solved) {
    if (inside(e.range())) {
      errors.push_back(std::move(e));
      continue;
    }
    if (std::none_of(earlier.begin(), earlier.end(), [&](const error::Error &o) {
          const std::optional<py::TextRange> at = moved(o.range());
          return at && *at == e.range() && o.error_kind() == e.error_kind() &&
                 o.msg_header() == e.msg_header() && o.msg_details() == e.msg_details();
        })) {
      return std::nullopt;
    }
  }
  for (const error::Error &e : earlier) {
    const py::TextRange r = e.range();
    if (split <= r.start && r.end <= old_end) continue;
    std::optional<error::Error> kept = moved_in_module(e, module, moved);
    if (!kept) return std::nullopt;
    errors.push_back(std::move(*kept));
  }
  return errors;
}

// A kept solve's tally for the debug log: the keys it copied and those it solved again (answered
// once solved, not copied), in all and for each family that solved any.
std::string kept_tally(const AnsweredKeys &copied, const AnsweredKeys &solved) {
  std::string out =
      fmt::format("{} keys copied, {} solved again", copied.all(), solved.all() - copied.all());
  for (size_t f = 0; f < binding::kFamilyCount; ++f) {
    if (solved.by_family[f] == copied.by_family[f]) continue;
    fmt::format_to(std::back_inserter(out), "; {} {} copied, {} solved again",
                   binding::family_name(static_cast<binding::Family>(f)), copied.by_family[f],
                   solved.by_family[f] - copied.by_family[f]);
  }
  return out;
}

// Solves only the keys of the unit an edit changed, the earlier answers standing for every
// other key, when the edit qualifies (internal/reuse.h) and the unit's exported answers come
// out as before. Null when it does not: the module is then solved whole, as if this had not
// been tried (the answers it worked in are private and thrown away).
std::shared_ptr<const ModuleSolutions> solve_keeping_unchanged(
    const StepContext &context, const Load &load, const ModuleAnswers &answers,
    alt::ThreadState &thread_state, AnswerLookup &lookup, BinderLookup &binder_lookup,
    std::shared_ptr<const ModuleAnswers> *kept_answers, bool *tried_around, bool *cancelled) {
  const ModuleAnswers &old = *context.previous_answers;
  const ModuleSolutions &old_solved = *context.previous_solutions;
  if (!old_solved.solutions || !old.answers || !old.bindings || !answers.bindings) return nullptr;
  if (old.errors_disabled != answers.errors_disabled || answers.errors_disabled) return nullptr;
  if (!same_filter(old_solved.errors_filtered_with, context.config)) return nullptr;
  if (load.module.notebook() != nullptr || old.bindings->module().notebook() != nullptr) {
    return nullptr;
  }
  const binding::Bindings &before = *old.bindings;
  const binding::Bindings &after = *answers.bindings;
  const std::optional<EditedUnit> edited =
      edited_unit(before.ast(), before.module().contents(), after.ast(), load.module.contents());
  if (!edited) return nullptr;
  // An edit that moves what follows its unit keeps the keys on both sides of it when they line
  // up; else only those before it.
  if (context.cancelled != nullptr && context.cancelled->load(std::memory_order_relaxed)) {
    *cancelled = true;
    return nullptr;
  }
  std::optional<KeysAround> keys;
  if (edited->moves && !*tried_around) {
    keys = keys_around(before, after, *edited);
    if (!keys) TORVANE_LOG_DEBUG("Edit of `{}`: keys do not pair around it", load.module.name());
  }
  const bool around = keys.has_value();
  *tried_around = around;
  bool reads_moved = false;
  if (!around && (edited->moves ? !prefix_keepable(before, after, *edited, &reads_moved)
                                : !same_key_layout(before, after))) {
    return nullptr;
  }
  if (edited->moves && !around && !reads_moved) {
    reads_moved = pinned_answers_move(*old.answers, after, *edited);
  }
  const py::TextRange unit = edited->range;
  if (reads_into(before, after, unit)) return nullptr;
  const alt::AnswersOptions options = answers_options(context, load);
  if (old.answers->has_traces() != options.traces ||
      old.answers->trace_level() != options.trace_level ||
      old.answers->has_index() != options.index) {
    return nullptr;
  }
  std::shared_ptr<alt::Answers> fresh = alt::Answers::new_(answers.bindings, options);
  if (!(around ? copy_answers_around(*old.answers, *fresh, *edited, *keys, context.cancelled)
               : copy_answers_outside(*old.answers, *fresh, *edited))) {
    *cancelled = context.cancelled != nullptr && context.cancelled->load(std::memory_order_relaxed);
    return nullptr;
  }
  // Only the lambdas before a unit that moved what follows keep their parameter types (the
  // rest are solved again, publishing their own); those are adopted after the solve. Kept
  // around the unit, every lambda keeps its number.
  if (!edited->moves || around) fresh->adopt_lambda_param_types(*old.answers);
  // Counting walks every key: only when the tally is logged.
  static LogCallsite tally_site{__FILE__};
  std::optional<AnsweredKeys> copied;
  if (log_enabled(LogLevel::Debug, tally_site)) copied = answered_keys(*fresh);
  // A run cancelled meanwhile (the editor asks something) stops here as a whole solve would.
  alt::ModuleSolveResult solved;
  if (context.cancelled != nullptr) {
    alt::SolveCancellation cancel{context.cancelled};
    std::optional<alt::ModuleSolveResult> result = alt::solve_module_unless_cancelled(
        lookup, fresh, thread_state, *context.stdlib, &binder_lookup, true, cancel);
    check_thread_state_empty(thread_state);
    if (!result) {
      *cancelled = true;
      return nullptr;
    }
    solved = std::move(*result);
  } else {
    solved = alt::solve_module(lookup, fresh, thread_state, *context.stdlib, &binder_lookup, true);
    check_thread_state_empty(thread_state);
  }
  // What other keys read of the unit is in its exported answers (its function's type, the
  // fields its body assigns); any difference there and every reader must be solved again.
  ModuleChanges changes;
  EngineChanges sink{&changes};
  old_solved.solutions->changed_exports(*solved.solutions, sink);
  if (copied) {
    TORVANE_LOG_DEBUG("Kept solve of `{}`: {}", load.module.name(),
                      kept_tally(*copied, answered_keys(*fresh)));
  }
  if (!changes.empty()) {
    TORVANE_LOG_DEBUG("Edit of `{}` not kept: its exported answers changed", load.module.name());
    return nullptr;
  }
  // The earlier list holds only what the gathering can show; so must what it is matched with.
  if (context.config && answers.module_ranges) {
    drop_never_gathered(solved.errors, **context.config, load.module, *answers.module_ranges);
  }
  std::optional<std::vector<error::Error>> errors =
      around ? kept_errors_around(old_solved.solve_errors.errors(), std::move(solved.errors),
                                  *edited, load.module)
      : edited->moves ? kept_errors_moved(old_solved.solve_errors.errors(),
                                          std::move(solved.errors), *edited, load.module)
                      : kept_errors_in_place(old_solved.solve_errors.errors(),
                                             std::move(solved.errors), unit, load.module);
  if (!errors) {
    TORVANE_LOG_DEBUG("Edit of `{}` not kept: its errors cannot be placed", load.module.name());
    return nullptr;
  }
  if (around) {
    // The earlier entries on both sides of the unit, moved; what they hold of the classes and
    // functions from the unit's start on is swapped for this run's records.
    if (!adopt_around(*old.answers, *fresh, *edited) || !rewrite_kept_records(*fresh, unit.start)) {
      TORVANE_LOG_DEBUG("Edit of `{}` not kept: its traces cannot be placed", load.module.name());
      return nullptr;
    }
  }
  // From the unit on, the traces and index entries are this run's (all of them, for an edit
  // that moves what follows).
  if (!around) {
    fresh->adopt_unchanged(*old.answers, unit,
                           edited->moves ? alt::AnswersState::ChangedReach::ToTheEnd
                                         : alt::AnswersState::ChangedReach::InsideRange);
  }
  if (reads_moved) {
    // The kept part holds the definitions the edit moved with their earlier ranges (a method
    // calling a later one, a class read before its definition): they read as this run's.
    // It copies every answer, so it runs only when the kept text names one of them.
    std::shared_ptr<alt::Answers> rewritten = alt::Answers::new_(answers.bindings, options);
    if (!rewrite_moved_identities(*fresh, *rewritten, unit.start)) return nullptr;
    solved.solutions = rewritten->into_solutions();
    fresh = std::move(rewritten);
    if (context.moved_rewrites != nullptr) {
      context.moved_rewrites->fetch_add(1, std::memory_order_relaxed);
    }
  }
  std::optional<ArcConfigFile> filtered_with;
  error::ModuleDiagnostics solve_errors =
      kept_solve_errors(context, load, answers, std::move(*errors), filtered_with);
  if (context.previous_deps) context.lookup->record_earlier(*context.previous_deps);
  *kept_answers = std::make_shared<const ModuleAnswers>(
      ModuleAnswers{answers.bindings, fresh, answers.parse_errors, answers.binding_errors,
                    answers.module_ranges, answers.errors_disabled, answers.options});
  return std::make_shared<const ModuleSolutions>(
      ModuleSolutions{std::move(solved.solutions), answers.parse_errors, answers.binding_errors,
                      std::move(solve_errors), answers.module_ranges, std::move(filtered_with)});
}

} // namespace

std::shared_ptr<const ModuleSolutions>
build_solutions(const StepContext &context, const Load &load, const ParsedModule *,
                const ModuleAnswers &answers, std::shared_ptr<const ModuleAnswers> *kept_answers) {
  // Every type rule may read a standard class, and reading a missing one stops the program:
  // without the whole table the module is reported unsolved instead.
  if (std::vector<std::string> missing = missing_standard_classes(context.stdlib);
      !missing.empty()) {
    error::ErrorCollector collector(load.module, answers.errors_disabled
                                                     ? error::ErrorStyle::Never
                                                     : error::ErrorStyle::Delayed);
    const size_t shown = std::min<size_t>(missing.size(), 3);
    collector.internal_error(
        py::TextRange::empty_at(0),
        fmt::format(
            "Type inference does not handle a standard library without its standard "
            "classes yet (not found: {}{})",
            fmt::join(missing.begin(), missing.begin() + static_cast<ptrdiff_t>(shown), ", "),
            missing.size() > shown ? ", ..." : ""));
    return std::make_shared<const ModuleSolutions>(
        ModuleSolutions{nullptr, answers.parse_errors, answers.binding_errors,
                        std::move(collector).finish(), answers.module_ranges});
  }
  alt::ThreadState thread_state(recursion_limit(context), recursion_handler(context));
  AnswerLookup lookup(*context.lookup);
  BinderLookup binder_lookup(*context.lookup);
  // A module nobody wants errors or reports of is solved only as far as other modules read it.
  const bool everything = context.braskx_report || context.module_report ||
                          context.require != Require::OnDemand || !answers.errors_disabled;
  if (kept_answers != nullptr && everything && context.previous_answers &&
      context.previous_solutions) {
    // Kept around the unit when it can be; failing that, kept before it.
    bool tried_around = false;
    bool cancelled = false;
    if (std::shared_ptr<const ModuleSolutions> kept =
            solve_keeping_unchanged(context, load, answers, thread_state, lookup, binder_lookup,
                                    kept_answers, &tried_around, &cancelled)) {
      return kept;
    }
    if (tried_around && !cancelled) {
      if (std::shared_ptr<const ModuleSolutions> kept =
              solve_keeping_unchanged(context, load, answers, thread_state, lookup, binder_lookup,
                                      kept_answers, &tried_around, &cancelled)) {
        return kept;
      }
    }
    if (cancelled) {
      TORVANE_LOG_DEBUG("Kept solve of `{}` cancelled", load.module.name());
      return nullptr;
    }
  }
  alt::ModuleSolveResult solved;
  if (context.cancelled != nullptr) {
    alt::SolveCancellation cancel{context.cancelled};
    std::optional<alt::ModuleSolveResult> result = alt::solve_module_unless_cancelled(
        lookup, answers.answers, thread_state, *context.stdlib, &binder_lookup, everything, cancel);
    check_thread_state_empty(thread_state);
    if (!result) {
      TORVANE_LOG_DEBUG("Solve of `{}` cancelled after {} keys", load.module.name(), cancel.forced);
      return nullptr;
    }
    solved = std::move(*result);
  } else {
    solved = alt::solve_module(lookup, answers.answers, thread_state, *context.stdlib,
                               &binder_lookup, everything);
    check_thread_state_empty(thread_state);
  }
  std::optional<ArcConfigFile> filtered_with;
  error::ModuleDiagnostics solve_errors =
      kept_solve_errors(context, load, answers, std::move(solved.errors), filtered_with);
  return std::make_shared<const ModuleSolutions>(
      ModuleSolutions{std::move(solved.solutions), answers.parse_errors, answers.binding_errors,
                      std::move(solve_errors), answers.module_ranges, std::move(filtered_with)});
}

bool answers_droppable(const ModuleSolutions &solutions) { return solutions.solutions != nullptr; }

void changed_exports(const ModuleSolutions &old_solutions, const ModuleSolutions &new_solutions,
                     ModuleChanges &changes) {
  // A module left unsolved has no exported answers to compare.
  if (!old_solutions.solutions || !new_solutions.solutions) return;
  EngineChanges sink{&changes};
  old_solutions.solutions->changed_exports(*new_solutions.solutions, sink);
}

void changed_answers(const ModuleAnswers &old_answers, const ModuleSolutions &new_solutions,
                     ModuleChanges &changes) {
  if (!new_solutions.solutions) return;
  EngineChanges sink{&changes};
  new_solutions.solutions->changed_since(*old_answers.answers->exported_table(),
                                         &old_answers.bindings->names(), sink);
}

} // namespace torvane::analysis
