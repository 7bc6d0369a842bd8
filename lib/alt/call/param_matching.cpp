// Parameter matching: one pass over one parameter list, in the phases the checker reports
// errors in (positional arguments, unpacked `*args`, the keyword table, keywords, missing
// positional-only, keyword parameters left, defaults, deferred arguments, surplus).

#include "lib/alt/call/param_matching.h"

#include "lib/alt/call/call_errors.h"
#include "lib/alt/call/captured_named_int.h"
#include "lib/solver/subset.h"
#include "types/boundary.h"
#include "types/normalize.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/type_ops.h"
#include "types/visit.h"
#include "util/display.h"

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

namespace torvane {

// Builds `(*args: Any, **kwargs: Any)` with both names unset. It stands in wherever a ParamSpec's
// parameters are unknown, since checks against Any return early and further arguments then raise
// no type errors.
ParamList gradual_param_list() {
  return ParamList({Param::varargs(std::nullopt, Type::any_implicit()),
                    Param::kwargs(std::nullopt, Type::any_implicit())});
}

// Walks a literal or a union of literals and gathers the string values. `Literal["a", "b"]`
// written as a union gives true with both names; `Literal["a"] | str` gives false but leaves `a`
// in `out`, so callers must ignore `out` on false.
bool collect_finite_string_literals(const Type &t, SmallSet<Name> &out) {
  if (const auto *lit = t.get_if<TypeKind::Literal>()) {
    if (!lit->value.is_str()) return false;
    out.insert(Name(lit->value.as_str()));
    return true;
  }
  if (const auto *u = t.get_if<TypeKind::Union>()) {
    for (const auto &m : u->members) {
      if (!collect_finite_string_literals(m, out)) return false;
    }
    return true;
  }
  return false;
}

namespace {

// A table by name for one matching pass, in insertion order. Matching runs for every call and
// its tables hold a few parameters: they stay inline and are searched by comparing names; a
// long parameter list gets an index by name once it passes `kScanned` entries.
template <class V, size_t N> class NameTable {
public:
  using Entry = std::pair<Name, V>;

  // The pointer leads into `entries_` and is invalidated when an insert into this same table grows
  // it. Callers that hold one insert into a different table meanwhile, as `keyword` does with
  // `kw_params_` and `matched_names_`.
  const V *get(const Name &name) const {
    const size_t i = find(name);
    return i < entries_.size() ? &entries_[i].second : nullptr;
  }
  V *get_mut(const Name &name) {
    const size_t i = find(name);
    return i < entries_.size() ? &entries_[i].second : nullptr;
  }
  bool contains_key(const Name &name) const { return find(name) < entries_.size(); }
  // Replaces the value of a name present, which keeps its place; else appends.
  void insert(const Name &name, V value) {
    const size_t i = find(name);
    if (i < entries_.size()) {
      entries_[i].second = std::move(value);
      return;
    }
    // Names stay unique because a name already present returned above. That uniqueness lets the
    // loop below use `index_.len()` as the count of entries already indexed.
    entries_.emplace_back(name, std::move(value));
    if (entries_.size() > kScanned) {
      // The 17th entry finds the index empty, so this loop adds all 17 positions at once; after
      // that, each append adds one. Values replaced in place keep their position, so the index
      // stays right without an update.
      for (size_t j = index_.len(); j < entries_.size(); ++j) {
        index_.insert(entries_[j].first, static_cast<uint32_t>(j));
      }
    }
  }
  // Iteration follows insertion order, so `keyword_params_left` reports missing arguments in the
  // order the parameters were declared.
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

private:
  // `insert` and `find` must compare against the same limit: `find` trusts the index as soon as
  // the table is longer than this, and a name not yet indexed would then look absent.
  static constexpr size_t kScanned = 16;
  // The entry's position; the length when absent.
  size_t find(const Name &name) const {
    if (entries_.size() > kScanned) {
      const uint32_t *at = index_.get(name);
      return at ? *at : entries_.size();
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == name) return i;
    }
    return entries_.size();
  }

  boost::container::small_vector<Entry, N> entries_;
  SmallMap<Name, uint32_t> index_;
};

// Where a name of the keyword-parameter table comes from.
struct NameOrigin {
  // When set, the argument map and the type errors name the `**kwargs` parameter instead of the
  // field, because the callee declares no parameter of the field's name.
  bool typed_dict_field = false;
  std::optional<Name> kwargs_name; // the `**kwargs` parameter of a TypedDict field
};

// A parameter that already has a value. `definite` is false when the value came from a TypedDict
// field that may be absent; a second value is then a potential duplicate, and other `**` sources
// are still checked against the parameter.
struct MatchedName {
  Type ty;
  NameOrigin origin;
  bool definite = true;
};

// A parameter that can be filled by name. `required` also carries the default value, which
// `keyword_params_left` reads when nothing filled the parameter.
struct KwParam {
  Type ty;
  NameOrigin origin;
  Required required;
};

// A `**` argument that may supply names not visible in its type. It is kept until all keywords are
// matched, then checked against the parameters without a definite value.
struct SplatSource {
  Type ty; // a mapping's value type, a TypedDict's extra type
  py::TextRange range;
  bool is_typed_dict = false;
  // True for a TypedDict that declares nothing about extra items. Such a source does not excuse a
  // missing required argument, and its mismatches are reported as `OpenUnpacking`.
  bool open = false;
  // The declared fields of a TypedDict source. They are checked one by one in `unpacked_keyword`,
  // so the extra-items check skips these names.
  SmallSet<Name> fields;
};

// A lambda argument put off until the other arguments are checked. `state` is copied before the
// original is used up, so the later check still sees an unread argument; `key` keeps its argument
// site.
struct Deferred {
  CallArgPreEval state;
  Type param_ty;
  std::optional<Name> param_name;
  py::TextRange range;
  ArgumentKey key;
};

// One argument, or one element of a fixed-length `*` argument, that landed on a `*args: *X`
// parameter. The copied state remembers which element it stands for.
struct UnpackedArgsEntry {
  CallArgPreEval state;
  py::TextRange range;
};

// A parameter left to its default. The default's type is checked against the parameter's type so
// that it can take part in solving type variables.
struct DefaultEntry {
  Type ty;
  std::optional<Name> name;
  Type default_ty;
};

std::optional<std::string> opt_text(const std::optional<Name> &n) {
  if (!n) return std::nullopt;
  return n->str();
}

// One matching pass. The cursor `pi_` moves through `plist_` as positional arguments take
// parameters; `keyword_table` turns the rest into tables that the keyword phases consult. The
// fields accumulate and are not reset, and `run` moves some of them out, so an instance serves a
// single run.
class Matcher {
public:
  Matcher(SolverQueries &cx, const MatchRequest &req)
      : cx_(cx), req_(req), callee_(*req.callee), arg_errors_(*req.arg_errors),
        call_errors_(*req.call_errors), map_(req.arg_map) {
    if (!map_) return;
    // The receiver takes positional slot 0 when there is one, so a method call with two arguments
    // needs three slots, keyed 0, 1 and 2.
    map_->matched.reset(static_cast<uint32_t>(req.args.size() + (req.receiver ? 1 : 0)),
                        static_cast<uint32_t>(req.keywords.size()));
    map_->missing.clear();
  }

  void run();

private:
  // Reports with the function suffix and the caller's context.
  void report(ErrorKind kind, py::TextRange range, const std::string &msg) {
    // Returns before the text is formatted, which matters because trial passes run with probe
    // collectors.
    if (!call_errors_.enabled()) return;
    std::string text = msg;
    if (callee_) text += fmt::format(" in function `{}`", callee_->format(cx_.module().name()));
    with_error_context(call_errors_.builder(range, kind, std::move(text)), req_.context).emit();
  }
  void report_plain(ErrorKind kind, py::TextRange range, std::string msg) {
    if (!call_errors_.enabled()) return;
    with_error_context(call_errors_.builder(range, kind, std::move(msg)), req_.context).emit();
  }
  // As `report` (`report_plain` when not `in_function`) for a kind a file may turn off: the text
  // is made only when it is kept, or when a context may still give the error a kept kind.
  template <class F>
  void report_lazily(ErrorKind kind, py::TextRange range, bool in_function, F &&make_msg) {
    if (!call_errors_.enabled()) return;
    // A caller's context may change the error's kind, so the short path is open only when there is
    // no context to apply.
    if (!call_errors_.keeps(kind) && !(req_.context && *req_.context)) {
      call_errors_.builder_with(range, kind, make_msg).emit();
      return;
    }
    if (in_function) {
      report(kind, range, make_msg());
    } else {
      report_plain(kind, range, make_msg());
    }
  }
  std::string shown(const Type &t) { return fmt::format("{}", cx_.solver().for_display(t)); }

  // Callers wrap this in a lambda, so the caller's context function runs when a check asks for it
  // and not for each argument up front.
  error::TypeCheckContext with_ctx(error::TypeCheckKind kind) {
    error::TypeCheckContext c;
    c.kind = std::move(kind);
    if (req_.context && *req_.context) c.context = (*req_.context)();
    return c;
  }
  void check(const Type &got, const Type &want, py::TextRange range, error::TypeCheckKind kind) {
    // Any accepts everything, so there is nothing to compare.
    if (want.is_any()) return;
    (void)check_call_type(
        cx_, got, want, range, call_errors_, [&] { return with_ctx(kind); }, call_context_);
  }
  // The tuple an unpacked `*args` collected, or a known keyword value, checked against a
  // `MapIntTuples` parameter pattern.
  void check_pattern(const Type &pattern, const Type &got, py::TextRange range,
                     const error::TypeCheckKind &kind, const CallContext *cc = nullptr) {
    (void)cx_.check_parameter_pattern(
        pattern, nullptr, nullptr, got, range, [&] { return with_ctx(kind); },
        cc ? *cc : call_context_, arg_errors_, call_errors_);
  }
  // Answers without reporting, for callers that choose their own error kind or wording, such as
  // `OpenUnpacking` or the count of positional arguments still owed.
  bool subset_quiet(const Type &got, const Type &want) {
    return is_subset_in_call(cx_, got, want, call_context_);
  }

  // Reads the ParamSpec's value: a list of parameters, or none when the call forwards the
  // ParamSpec (matching is over then).
  bool read_param_spec(const CallArg *first, std::span<const CallArg> args);
  // When the ParamSpec was left open by an overloaded argument none of whose fitting signatures
  // takes the arguments from `first` on (none: the keywords): the parameters of the first.
  std::optional<ParamList> unfitting_overload_params(Var spec, const CallArg *first);
  void keyword_names();
  void positional(const CallArg &arg, ArgumentKey key, bool is_receiver);
  void unpacked_args();
  void keyword_table();
  void keyword(const CallKeyword &kw, uint32_t index);
  void unpacked_keyword(const CallKeyword &kw, uint32_t index);
  void unknown_keyword(const Name &name, py::TextRange range);
  void missing_positional_only();
  void keyword_params_left();
  void defaults();
  void deferred();
  void too_many_positional();
  void named_ints();
  // Appends a captured keyword to the named-int list when its value has a dimension.
  void capture_named_int(const Name &name, const Type &value, bool definite) {
    // A value without a dimension is left out of the list without an error here; its type is
    // checked separately against the `int` slot.
    if (std::optional<Int> i = named_int_of_argument(cx_, value)) {
      named_ints_.push_back(NamedInt{name, std::move(*i), definite});
    }
  }

  // Null means the current list is used up. While `param_spec_` is still set, that is the signal
  // to read the ParamSpec's value and go on with its parameters.
  const Param *top() const { return pi_ < plist_->size() ? &plist_->items()[pi_] : nullptr; }

  SolverQueries &cx_;
  // Held by reference, so the request must outlive the matcher. `callable_infer_params` ensures
  // this by creating and running the matcher within one call.
  const MatchRequest &req_;
  // Bound by dereferencing the request's pointer in the constructor, as are the two collectors
  // below. A request must therefore set `callee`, `arg_errors` and `call_errors`, and
  // `unfitting_overload_params` does so for its trials.
  const std::optional<FunctionKind> &callee_;
  error::ErrorCollector &arg_errors_;
  error::ErrorCollector &call_errors_;
  // Copied from the request at the start of `run`. Argument checks take their own copy and set
  // `argument_site` on it, so one argument's site does not leak into the next.
  CallContext call_context_;
  // Null when the caller reads no argument map.
  ArgMap *map_;
  // The type an argument gives the shape function, read as the argument is matched: without a
  // hint, and quietly (its errors are the matching's own).
  Type shape_element(const CallArgPreEval &state) {
    error::ErrorCollector quiet = error::ErrorCollector::local_probe(arg_errors_.module());
    return state.inferred_type(cx_, quiet);
  }
  bool done_ = false; // ParamSpec forwarding ended the pass

  const ParamList *plist_ = nullptr;
  // Shared by `positional` and `keyword_table`: the table starts at the first parameter that no
  // positional argument took. It returns to 0 when a ParamSpec's list replaces `plist_`.
  size_t pi_ = 0;
  // Cleared once read, which is what ends the loop in `keyword_table` and stops a ParamSpec from
  // being expanded twice.
  std::optional<Var> param_spec_;
  // Owns the lists built from a ParamSpec's value, since `plist_` points into them for the rest of
  // the pass.
  Owner<ParamList> lists_;

  // Names the call is known to pass by keyword, gathered before positional matching so that an
  // unbounded `*xs` can stop in front of a parameter given by name.
  NameTable<Empty, 4> keyword_names_;
  // Parameters that already have a value, used to detect duplicates. Positional-only parameters
  // and the one taken by a receiver are not entered.
  NameTable<MatchedName, 4> matched_names_;
  NameTable<KwParam, 6> kw_params_;
  // With `kwargs_ty_` unset this describes a `**kwargs` TypedDict that leaves extras undeclared:
  // an unknown explicit keyword is reported, while an unknown field from a `**` argument passes.
  bool has_kwargs_ = false;
  std::optional<Name> kwargs_name_;
  std::optional<Type> kwargs_ty_;
  std::vector<SplatSource> sources_;
  // Ranges of positional arguments that no parameter took, in call order. A surplus receiver is
  // therefore at index 0.
  std::vector<py::TextRange> surplus_;
  // How many surplus arguments are already explained by an "Expected argument to be passed by
  // name" error. `too_many_positional` stays quiet once this reaches the length of `surplus_`.
  size_t surplus_consumed_ = 0;
  bool receiver_surplus_ = false;
  std::vector<Deferred> deferred_;
  std::vector<std::optional<Name>> missing_pos_only_names_;
  size_t missing_pos_only_unnamed_ = 0;
  boost::container::small_vector<DefaultEntry, 4> defaults_;
  std::optional<Type> unpacked_args_operand_;
  std::optional<std::pair<Type, std::optional<Name>>> unpacked_args_param_;
  std::vector<UnpackedArgsEntry> unpacked_args_;
  // The named-int list of a `CaptureNamedInts[X]` `**kwargs`: X, the captured entries, and
  // whether an open `**` source may have given more names.
  std::optional<Type> named_ints_target_;
  std::vector<NamedInt> named_ints_;
  bool named_ints_open_ = false;
  // Includes the receiver; `receiver_matched_` is subtracted again when the count is shown to the
  // user, who did not write that argument.
  size_t positional_matched_ = 0;
  size_t receiver_matched_ = 0;
};

std::optional<ParamList> Matcher::unfitting_overload_params(Var spec, const CallArg *first) {
  // The receiver is not an element of `req_.args`, so the offset computed below would be
  // meaningless for it.
  if (call_context_.boundary == nullptr || (first != nullptr && first == req_.receiver)) {
    return std::nullopt;
  }
  // The ParamSpec values the fitting signatures of an overloaded argument gave, in overload
  // order; values that mention variables of the call are left to the call's solving.
  std::vector<ParamList> lists = call_context_.boundary->with_state([&](CallBoundaryState &st) {
    std::vector<ParamList> out;
    for (const auto &[key, branches] : st.captures.branches) {
      for (const OverloadBranch &b : branches) {
        const Variable *v = b.variables.get(spec);
        // A branch that solved nothing for this ParamSpec is skipped, while a solved value that
        // still mentions variables abandons the whole set through the empty list below.
        if (v == nullptr || !v->is_answer()) continue;
        const auto *pl = v->answer().get_if<TypeKind::ParamSpecValue>();
        if (pl == nullptr || !collect_all_vars(v->answer()).empty())
          return std::vector<ParamList>{};
        out.push_back(*pl);
      }
    }
    return out;
  });
  if (lists.empty()) return std::nullopt;
  // A keyword naming a parameter before the ParamSpec's is the caller's, not a candidate's.
  for (const CallKeyword &kw : req_.keywords) {
    if (!kw.arg) continue;
    // The trials hand all keywords to each candidate. A keyword meant for a leading parameter
    // would make candidates fail for a reason that is not theirs, so the search is given up.
    for (const Param &p : req_.params->items()) {
      if (p.name() == *kw.arg) return std::nullopt;
    }
  }
  // The positional arguments from `first` on (none: the keywords alone are left).
  const size_t at =
      first != nullptr ? static_cast<size_t>(first - req_.args.data()) : req_.args.size();
  if (at > req_.args.size()) return std::nullopt;
  // Each candidate is tried by a nested matching pass with a probe collector. The trial sets no
  // argument map, receiver or pending handle, so the outer pass's records stay untouched.
  for (const ParamList &list : lists) {
    error::ErrorCollector quiet = error::ErrorCollector::probe(cx_.module());
    MatchRequest trial;
    trial.callee = req_.callee;
    trial.params = &list;
    trial.args = req_.args.subspan(at);
    trial.keywords = req_.keywords;
    trial.range = req_.range;
    trial.arg_errors = &quiet;
    trial.call_errors = &quiet;
    trial.context = req_.context;
    trial.call_context = &call_context_;
    callable_infer_params(cx_, trial);
    // One signature that takes the arguments is enough to give up here; the caller then falls back
    // to the gradual list instead of reporting errors against the first signature.
    if (!quiet.has_hard()) return std::nullopt;
  }
  // No signature takes the arguments: they are checked against the first one's parameters.
  return std::move(lists.front());
}

// Replaces the current list with the parameters the ParamSpec stands for and restarts the cursor.
// It returns false only for a ParamSpec forwarded as such, where `paramspec_forwarding` checks the
// remaining arguments and no list is left to match.
bool Matcher::read_param_spec(const CallArg *first, std::span<const CallArg> args) {
  const Var spec = *param_spec_;
  Type value = cx_.solver().force_var(spec);
  // Cleared before the value is examined, so every branch below leaves the loops of the callers
  // with nothing further to expand.
  param_spec_.reset();
  const ParamList *list = nullptr;
  if (value.is(TypeKind::Ellipsis) || value.is_any()) {
    std::optional<ParamList> unfitting = unfitting_overload_params(spec, first);
    list = &lists_.push(unfitting ? std::move(*unfitting) : gradual_param_list());
  } else if (const auto *q = value.get_if<TypeKind::Quantified>();
             q && q->kind == QuantifiedKind::ParamSpec) {
    (void)paramspec_forwarding(cx_, *q, first, args, req_.keywords, req_.range, arg_errors_,
                               call_errors_, req_.context, call_context_);
    // `run` tests this flag and returns early, so the keyword and missing-argument phases do not
    // run against a list that was never set up.
    done_ = true;
    return false;
  } else if (const auto *c = value.get_if<TypeKind::Concatenate>()) {
    // `Concatenate[int, ...]` becomes an `int` parameter followed by the gradual pair. `joined`
    // may refer to the two local lists, so its items are copied into `lists_` before they go out
    // of scope.
    ParamList gradual = gradual_param_list();
    ParamList storage;
    const ParamList &joined = gradual.prepend_types(c->prefix, storage);
    list = &lists_.push(ParamList(joined.items()));
  } else if (const auto *pl = value.get_if<TypeKind::ParamSpecValue>()) {
    list = &lists_.push(*pl);
  } else {
    // After the error the gradual list takes over, so the remaining arguments are still matched
    // without piling further errors on the same cause.
    report(ErrorKind::BadArgumentType, req_.range,
           fmt::format("Expected `{}` to be a ParamSpec value", shown(value)));
    list = &lists_.push(gradual_param_list());
  }
  plist_ = list;
  pi_ = 0;
  return true;
}

// Collects names the call surely passes by keyword, looking into `**` arguments as far as their
// keys are known. It runs before any positional argument is matched because `positional` consults
// the result.
void Matcher::keyword_names() {
  for (const auto &kw : req_.keywords) {
    if (kw.arg) {
      keyword_names_.insert(*kw.arg, {});
      continue;
    }
    if (const Type *t = kw.value.known_type()) {
      if (const auto *td = t->get_if<TypeKind::TypedDict>()) {
        for (const auto &f : cx_.answers().typed_dict_kw_param_info(*td)) {
          // A field that may be absent does not count: reserving its parameter would keep an
          // unbounded `*xs` from filling it.
          if (f.required.is_required()) keyword_names_.insert(f.name, {});
        }
      } else if (auto m = cx_.unwrap_mapping(*t)) {
        SmallSet<Name> keys;
        // The names are used only when the whole key type is made of string literals; a plain
        // `str` key says nothing about which names are present.
        if (collect_finite_string_literals(m->first, keys)) {
          for (const auto &k : keys) keyword_names_.insert(k, {});
        }
      }
      continue;
    }
    const py::Expr &e = *kw.value.expr();
    // A dict display is read from its syntax: `**{"a": 1, k: 2}` yields `a`, and the key `k` is
    // passed over because it is not a string literal.
    if (const auto *d = e.dyn<py::ExprDict>()) {
      for (const auto &item : d->items) {
        if (const auto *s = item.key.dyn<py::ExprStringLiteral>()) {
          keyword_names_.insert(Name(s->to_str()), {});
        }
      }
      continue;
    }
    // For other expressions the keys come from what has been narrowed about the expression.
    for (const auto &k : cx_.narrowed_keys(e, kw.value.cache(), arg_errors_)) {
      keyword_names_.insert(Name(k), {});
    }
  }
}

// Matches one argument, which may be a `*` argument filling several parameters, hence the loop.
// Named positional parameters advance the cursor, while a `*args` parameter stays in place to
// receive later arguments as well.
void Matcher::positional(const CallArg &arg, ArgumentKey key, bool is_receiver) {
  CallArgPreEval state = pre_eval(arg, cx_, arg_errors_);
  py::TextRange range = arg.range();
  while (!state.is_done() && !done_) {
    // The leading parameters are used up, so this argument is the first one that belongs to the
    // ParamSpec. If it turns out to be forwarded, matching ends here.
    if (!top() && param_spec_) {
      if (!read_param_spec(&arg, req_.args)) return;
    }
    const Param *p = top();
    if (!p || p->kind() == Param::Kind::KwOnly || p->kind() == Param::Kind::Kwargs) {
      // The argument has no parameter, but its expression is still inferred so that errors inside
      // it are reported.
      if (state.kind() == CallArgPreEval::Kind::PendingExpr) {
        (void)cx_.expr_infer(state.expr(), state.cache(), arg_errors_);
      }
      // An unbounded `*xs` may have no elements left once it has started filling parameters, and
      // one of Any elements is given the same benefit, so neither counts as surplus.
      bool quiet = state.kind() == CallArgPreEval::Kind::Unbounded &&
                   (state.middle().is_any() || state.started());
      if (!quiet) {
        surplus_.push_back(range);
        if (is_receiver) receiver_surplus_ = true;
      }
      return;
    }
    CallContext cc = call_context_;
    cc.argument_site = key;
    if (p->kind() == Param::Kind::Varargs) {
      if (map_) map_->matched.insert(key, MatchedParam{p->ty(), p->name()});
      if (p->ty().is(TypeKind::Unpack)) {
        // The operand and name are taken from the parameter at the first argument that reaches it;
        // `unpacked_args` reads them after all positional arguments are in.
        if (!unpacked_args_operand_) {
          unpacked_args_operand_ = p->ty().wrapped();
          unpacked_args_param_ = {p->ty(), p->name()};
        }
        unpacked_args_.push_back(UnpackedArgsEntry{state, range});
        // A fixed-length argument is recorded one element at a time: `*(1, "a")` loops twice and
        // adds two entries. Other kinds are recorded once in full and then end the loop.
        if (state.kind() == CallArgPreEval::Kind::Fixed) {
          state.use_up(false);
        } else {
          state.mark_done();
        }
        continue;
      }
      CallArgPreEval::PostCheck pc;
      pc.callee = &callee_;
      pc.param_ty = &p->ty();
      pc.param_name = p->name();
      pc.is_args = true;
      pc.is_receiver = is_receiver;
      pc.range = range;
      pc.arg_errors = &arg_errors_;
      pc.call_errors = &call_errors_;
      pc.context = req_.context;
      pc.call_context = &cc;
      if (ShapeArguments *shape = req_.shape_arguments) {
        shape->args.push_back(shape_element(state));
        if (p->name()) shape->args_name = p->name()->str();
      }
      (void)state.post_check(cx_, pc);
      continue;
    }
    // Positional-only or positional.
    if (p->kind() == Param::Kind::Pos && state.kind() == CallArgPreEval::Kind::Unbounded &&
        p->name() && keyword_names_.contains_key(*p->name())) {
      state.mark_done();
      return;
    }
    // The parameter a bound method's receiver fills cannot also be named: a keyword of its
    // name goes to `**kwargs` (`"{self}".format(self=x)`) or is unexpected.
    if (p->kind() == Param::Kind::Pos && p->name() && !is_receiver) {
      matched_names_.insert(*p->name(), MatchedName{p->ty(), NameOrigin{}, true});
    }
    ++positional_matched_;
    if (is_receiver) ++receiver_matched_;
    if (map_) map_->matched.insert(key, MatchedParam{p->ty(), p->name()});
    // Read before the argument is checked or used up, because both change `state`.
    if (ShapeArguments *shape = req_.shape_arguments; shape && p->name()) {
      shape->by_name.insert_or_assign(p->name()->str(), shape_element(state));
    }
    // A lambda written directly as the argument waits until the other arguments have been checked,
    // so that its parameters can get the types those arguments solved.
    bool defer =
        state.kind() == CallArgPreEval::Kind::PendingExpr && state.expr().is<py::ExprLambda>();
    if (defer) {
      Deferred d{state, p->ty(), p->name(), range, key};
      state.use_up(false);
      deferred_.push_back(std::move(d));
    } else {
      CallArgPreEval::PostCheck pc;
      pc.callee = &callee_;
      pc.param_ty = &p->ty();
      pc.param_name = p->name();
      pc.is_args = false;
      pc.is_receiver = is_receiver;
      pc.range = range;
      pc.arg_errors = &arg_errors_;
      pc.call_errors = &call_errors_;
      pc.context = req_.context;
      pc.call_context = &cc;
      (void)state.post_check(cx_, pc);
    }
    // Reached by positional-only and positional parameters; the `*args` branches above continue
    // the loop without advancing.
    ++pi_;
  }
}

// Joins everything that landed on `*args: *X` into one tuple type and checks it against X as a
// whole, because X can relate the elements to one another in a way single checks could not
// express.
void Matcher::unpacked_args() {
  if (unpacked_args_.empty()) return;
  std::vector<Type> prefix, suffix, middles;
  bool met_middle = false;
  const bool pattern = is_map_int_tuples_parameter_pattern(*unpacked_args_operand_);
  for (auto &entry : unpacked_args_) {
    CallArgPreEval &s = entry.state;
    auto add_one = [&](Type t) {
      // The pattern sees every argument; one whose inference failed is no evidence.
      if (pattern) maybe_error_any_argument_type(t, entry.range, arg_errors_);
      (met_middle ? suffix : prefix).push_back(std::move(t));
    };
    switch (s.kind()) {
    case CallArgPreEval::Kind::KnownType:
      add_one(s.known_type());
      break;
    case CallArgPreEval::Kind::PendingExpr: {
      // Comparing the count of hard errors before and after shows whether this very expression
      // failed; under a pattern its type is then replaced by an error Any.
      const size_t before = arg_errors_.len_hard();
      Type t = cx_.expr_infer(s.expr(), s.cache(), arg_errors_);
      if (pattern && arg_errors_.len_hard() > before) t = Type::any_error();
      add_one(std::move(t));
      break;
    }
    case CallArgPreEval::Kind::Fixed:
      add_one(s.fixed_elements()[s.index()]);
      break;
    case CallArgPreEval::Kind::Unbounded: {
      // Leading elements already given to earlier parameters are skipped; what remains belongs to
      // this tuple.
      auto rest = std::span<const Type>(s.prefix()).subspan(s.index());
      // After a second unbounded argument, positions between the two are unknown. For `f(1, *xs,
      // "s", *ys)` with int `xs` and str `ys`, the prefix stays `int` and the middles become
      // `int`, `str`, `str`, giving `tuple[int, *tuple[int | str, ...]]`.
      if (met_middle) {
        middles.insert(middles.end(), suffix.begin(), suffix.end());
        suffix.clear();
        middles.insert(middles.end(), rest.begin(), rest.end());
      } else {
        prefix.insert(prefix.end(), rest.begin(), rest.end());
      }
      middles.push_back(s.middle());
      met_middle = true;
      suffix.assign(s.suffix().begin(), s.suffix().end());
      break;
    }
    }
  }
  Type got;
  if (middles.empty()) {
    got = Tuple::concrete(std::move(prefix)).to_type();
  } else if (middles.size() == 1) {
    got = simplify_tuples(
              Tuple::unpacked(std::move(prefix), unbounded_tuple(middles[0]), std::move(suffix)))
              .to_type();
  } else {
    // Elements of two different variadic type variables cannot be told apart once merged, so this
    // is an error; the union is still built and checked afterwards.
    size_t variadic = 0;
    for (const auto &m : middles) variadic += m.is(TypeKind::ElementOfTypeVarTuple) ? 1 : 0;
    if (variadic > 1) {
      report(ErrorKind::BadArgumentType, req_.range,
             "Expected at most one unpacked variadic argument");
    }
    Type u = cx_.solver().unions(std::move(middles), &cx_.answers());
    got = Tuple::unpacked(std::move(prefix), unbounded_tuple(std::move(u)), std::move(suffix))
              .to_type();
  }
  error::TypeCheckKind kind{
      error::TypeCheckKind::CallVarArgs{true, opt_text(unpacked_args_param_->second), callee_}};
  if (pattern) {
    check_pattern(*unpacked_args_operand_, got, req_.range, kind);
    return;
  }
  // X is wrapped as the unpacked middle of a tuple without prefix or suffix, so that both sides of
  // the check are tuples.
  Type want = Tuple::unpacked({}, *unpacked_args_operand_, {}).to_type();
  check(got, want, req_.range, kind);
}

// Sorts the parameters that no positional argument took into missing positional-only ones,
// defaults, names and `**kwargs`. When the list ends in a ParamSpec, the outer loop repeats this
// for its parameters, and the tables then cover both lists.
void Matcher::keyword_table() {
  while (true) {
    while (const Param *p = top()) {
      ++pi_;
      switch (p->kind()) {
      case Param::Kind::PosOnly:
        // The error is not reported yet: `unknown_keyword` may still explain the missing argument
        // better when the caller passed it by name.
        if (p->required().is_required()) {
          if (p->name()) {
            missing_pos_only_names_.push_back(p->name());
          } else {
            ++missing_pos_only_unnamed_;
          }
        } else if (const DefaultValue *d = p->default_value()) {
          defaults_.push_back(DefaultEntry{p->ty(), p->name(), d->ty});
        }
        break;
      case Param::Kind::Pos:
      case Param::Kind::KwOnly:
        if (p->name()) kw_params_.insert(*p->name(), KwParam{p->ty(), NameOrigin{}, p->required()});
        break;
      case Param::Kind::Varargs:
        // No argument reached `*args`, so `unpacked_args` returned early. The empty tuple is
        // checked here instead, because a pattern has to see that case too.
        if (p->ty().is(TypeKind::Unpack) && unpacked_args_.empty() &&
            is_map_int_tuples_parameter_pattern(p->ty().wrapped())) {
          check_pattern(p->ty().wrapped(), Tuple::concrete({}).to_type(), req_.range,
                        error::TypeCheckKind{
                            error::TypeCheckKind::CallVarArgs{true, opt_text(p->name()), callee_}});
        } else if (p->ty().is(TypeKind::Unpack) && unpacked_args_.empty()) {
          Type want = Tuple::unpacked({}, p->ty().wrapped(), {}).to_type();
          if (!subset_quiet(Tuple::concrete({}).to_type(), want)) {
            // The fixed elements of an unpacked tuple are positional arguments still owed.
            size_t owed = 0;
            if (const Tuple *t = p->ty().wrapped().get_if<TypeKind::Tuple>()) {
              // `*args: *tuple[int, str]` owes 2 arguments. With an unbounded part between them,
              // the prefix and suffix are added, so `*tuple[int, *tuple[str, ...], int]` owes 2 as
              // well. A type without fixed elements owes 0 and reports nothing here.
              owed = t->is_concrete()   ? t->elements().size()
                     : t->is_unpacked() ? t->prefix().size() + t->suffix().size()
                                        : 0;
            }
            if (owed > 0) {
              report(ErrorKind::BadArgumentCount, req_.range,
                     fmt::format("Expected {}", count(owed, "more positional argument")));
            }
          }
        }
        break;
      case Param::Kind::Kwargs: {
        has_kwargs_ = true;
        kwargs_name_ = p->name();
        const Type &t = p->ty();
        const TypedDict *td = nullptr;
        // Fields of an unpacked TypedDict become ordinary keyword parameters, so missing,
        // duplicate and mistyped fields go through the same phases as declared names.
        if (t.is(TypeKind::Unpack)) td = t.wrapped().get_if<TypeKind::TypedDict>();
        if (td) {
          for (auto &f : cx_.answers().typed_dict_kw_param_info(*td)) {
            kw_params_.insert(f.name, KwParam{f.ty, NameOrigin{true, p->name()}, f.required});
          }
          // The TypedDict's extra items decide what happens to other names: a declared extra type
          // is checked, undeclared extras keep `has_kwargs_` without a type, and a closed
          // TypedDict behaves as if there were no `**kwargs` at all.
          ExtraItems extra = cx_.answers().typed_dict_extra_items(*td);
          switch (extra.kind()) {
          case ExtraItems::Kind::Extra:
            kwargs_ty_ = extra.extra_item().ty;
            break;
          case ExtraItems::Kind::Default:
            kwargs_ty_.reset();
            break;
          case ExtraItems::Kind::Closed:
            has_kwargs_ = false;
            kwargs_name_.reset();
            kwargs_ty_.reset();
            break;
          }
        } else if (std::optional<Type> target = capture_named_ints_target(t)) {
          // The captured names are checked in two steps: each value against `int` as it is
          // matched, then the whole list against this target in `named_ints`.
          named_ints_target_ = std::move(*target);
          kwargs_ty_ = cx_.answers().stdlib().plain_type(Stdlib::Row::int_);
        } else {
          kwargs_ty_ = t;
        }
        break;
      }
      }
    }
    if (!param_spec_) return;
    // A null argument says that no positional arguments are left for the ParamSpec, only keywords.
    if (!read_param_spec(nullptr, req_.args)) return;
  }
}

// For `def f(a, /)` called as `f(a=1)`, the name is found among the missing ones, reported as
// having to be positional, and erased. `missing_positional_only` then has nothing left to say, so
// the call gets one error instead of two.
void Matcher::unknown_keyword(const Name &name, py::TextRange range) {
  auto it = std::find(missing_pos_only_names_.begin(), missing_pos_only_names_.end(),
                      std::optional<Name>(name));
  if (it != missing_pos_only_names_.end()) {
    missing_pos_only_names_.erase(it);
    report(ErrorKind::UnexpectedKeyword, range,
           fmt::format("Expected argument `{}` to be positional", name.view()));
  } else {
    report(ErrorKind::UnexpectedKeyword, range,
           fmt::format("Unexpected keyword argument `{}`", name.view()));
  }
}

// Looks the name up among parameters already filled, then among those still open, and finally
// falls back to `**kwargs`. The value is inferred in every case, even when no parameter takes it.
void Matcher::keyword(const CallKeyword &kw, uint32_t index) {
  const Name &name = *kw.arg;
  ArgumentKey key = ArgumentKey::keyword(index);
  std::optional<Type> target;
  std::optional<Name> recorded_name;
  bool to_kwargs = false;
  if (MatchedName *m = matched_names_.get_mut(name)) {
    report_lazily(m->definite ? ErrorKind::BadKeywordArgument
                              : ErrorKind::PotentialBadKeywordArgument,
                  kw.range, true,
                  [&] { return fmt::format("Multiple values for argument `{}`", name.view()); });
    // A duplicate value is still checked against the parameter's type. Marking it definite keeps
    // `keyword_params_left` from checking the parameter again against the `**` sources.
    m->definite = true;
    target = m->ty;
    recorded_name = m->origin.typed_dict_field ? m->origin.kwargs_name : std::optional<Name>(name);
  } else if (const KwParam *p = kw_params_.get(name)) {
    matched_names_.insert(name, MatchedName{p->ty, p->origin, true});
    target = p->ty;
    recorded_name = p->origin.typed_dict_field ? p->origin.kwargs_name : std::optional<Name>(name);
  } else {
    bool is_dataclass_transform =
        callee_ && callee_->kind() == FunctionKind::Kind::DataclassTransform;
    // A dataclass-transform constructor reports unknown names even though `**kwargs` would take
    // them, and an unpacked TypedDict with undeclared extras does so too. In the first case the
    // value is still checked against the `**kwargs` type below.
    if (!has_kwargs_ || is_dataclass_transform || !kwargs_ty_) {
      unknown_keyword(name, kw.name_or_range());
    }
    if (has_kwargs_ && kwargs_ty_) {
      target = *kwargs_ty_;
      recorded_name = kwargs_name_;
      to_kwargs = true;
    }
  }
  Type value_ty;
  if (target) {
    if (map_) map_->matched.insert(key, MatchedParam{*target, recorded_name});
    error::TypeCheckKind kind;
    if (to_kwargs) {
      kind.value = error::TypeCheckKind::CallKwArgs{name.str(), opt_text(kwargs_name_), callee_};
    } else {
      kind.value = error::TypeCheckKind::CallArgument{opt_text(recorded_name), callee_};
    }
    CallContext cc = call_context_;
    cc.argument_site = key;
    if (const Type *t = kw.value.known_type(); t && is_map_int_tuples_parameter_pattern(*target)) {
      value_ty = *t;
      check_pattern(*target, *t, kw.value.range(), kind, &cc);
    } else if (t) {
      value_ty = *t;
      if (!target->is_any()) {
        (void)check_call_type(
            cx_, *t, *target, kw.value.range(), call_errors_, [&] { return with_ctx(kind); }, cc);
      }
    } else if (named_ints_target_ && to_kwargs) {
      // A captured keyword's dimension is read from the value's own type, which a failed
      // check against the `int` slot must not replace.
      value_ty = cx_.expr_infer(*kw.value.expr(), kw.value.cache(), arg_errors_);
      (void)check_call_type(
          cx_, value_ty, *target, kw.value.range(), call_errors_, [&] { return with_ctx(kind); },
          cc);
    } else {
      // The parameter's type serves as the hint while the value is inferred, so `x=[]` can take
      // its element type from the parameter.
      value_ty = cx_.expr_with_hint(
          *kw.value.expr(), kw.value.cache(), *target, [&] { return with_ctx(kind); }, cc,
          arg_errors_, call_errors_);
    }
  } else {
    // Nothing takes this keyword, but inferring its value reports errors inside the expression and
    // gives the shape arguments a type.
    value_ty = kw.value.infer(cx_, arg_errors_);
  }
  maybe_error_any_argument_type(value_ty, kw.range, arg_errors_);
  if (named_ints_target_ && to_kwargs) capture_named_int(name, value_ty, true);
  if (ShapeArguments *shape = req_.shape_arguments)
    shape->by_name.insert_or_assign(name.str(), value_ty);
}

// Handles a `**` argument in two ways: a TypedDict is matched field by field, with a source
// recorded for its possible extras; another mapping has unknown names, so it becomes a source that
// may fill any parameter still open.
void Matcher::unpacked_keyword(const CallKeyword &kw, uint32_t index) {
  (void)index;
  Type ty = kw.value.infer(cx_, arg_errors_);
  maybe_error_any_argument_type(ty, kw.range, arg_errors_);
  auto field_check = [&](const Type &got, const Type &want, const Name &field) {
    check(got, want, kw.range,
          error::TypeCheckKind{error::TypeCheckKind::CallArgument{field.str(), callee_}});
  };
  if (const auto *td = ty.get_if<TypeKind::TypedDict>()) {
    bool anonymous = td->is_anonymous();
    std::vector<TypedDictKwParam> fields = cx_.answers().typed_dict_kw_param_info(*td);
    if (named_ints_target_) {
      for (const auto &f : fields) {
        if (kw_params_.contains_key(f.name)) continue;
        // Names that belong to declared parameters are skipped, as they do not reach the capturing
        // `**kwargs`.
        capture_named_int(f.name, f.ty, f.required.is_required() || anonymous);
      }
    }
    if (!anonymous) {
      ExtraItems extra = cx_.answers().typed_dict_extra_items(*td);
      if (extra.kind() != ExtraItems::Kind::Closed) {
        bool open = extra.kind() == ExtraItems::Kind::Default;
        // Undeclared extras could hold a value of any type, hence `object`.
        Type extra_ty =
            open ? cx_.answers().stdlib().plain_type(Stdlib::Row::object) : extra.extra_item().ty;
        if (has_kwargs_) {
          if (kwargs_ty_) {
            error::TypeCheckKind kind{
                error::TypeCheckKind::CallUnpackedExtraItems{opt_text(kwargs_name_), callee_}};
            if (open) {
              // An open TypedDict's unknown extras are their own, quieter kind.
              if (!subset_quiet(extra_ty, *kwargs_ty_)) {
                report_lazily(ErrorKind::OpenUnpacking, kw.range, false, [&] {
                  return kind.format_error(cx_.solver().for_display(extra_ty),
                                           cx_.solver().for_display(*kwargs_ty_),
                                           cx_.module().name());
                });
              }
            } else {
              check(extra_ty, *kwargs_ty_, kw.range, kind);
            }
          }
        } else {
          report_lazily(open ? ErrorKind::OpenUnpacking : ErrorKind::UnexpectedKeyword, kw.range,
                        true, [&] {
                          return fmt::format("`{}` may contain extra items of type `{}`, which "
                                             "cannot be unpacked into a callable that accepts no "
                                             "extra keyword arguments",
                                             td->name().view(), shown(extra_ty));
                        });
        }
        if (named_ints_target_) named_ints_open_ = true;
        // Recorded whether or not the callee has `**kwargs`, since an extra item could also carry
        // the name of a declared parameter.
        SplatSource src{extra_ty, kw.range, true, open, {}};
        for (const auto &f : fields) src.fields.insert(f.name);
        sources_.push_back(std::move(src));
      }
    }
    for (const auto &f : fields) {
      // A field of an anonymous TypedDict counts as present even when it is not marked required.
      bool definite_field = f.required.is_required() || anonymous;
      if (MatchedName *m = matched_names_.get_mut(f.name)) {
        // Two values clash for certain only if both are definite. `x=1` together with a `**td`
        // whose field `x` may be absent gives the potential kind, which has its own setting.
        report_lazily(definite_field && m->definite ? ErrorKind::BadKeywordArgument
                                                    : ErrorKind::PotentialBadKeywordArgument,
                      kw.range, true, [&] {
                        return fmt::format("Multiple values for argument `{}`", f.name.view());
                      });
        if (definite_field) m->definite = true;
        field_check(f.ty, m->ty, f.name);
      } else if (const KwParam *p = kw_params_.get(f.name)) {
        matched_names_.insert(f.name, MatchedName{p->ty, p->origin, definite_field});
        field_check(f.ty, p->ty, f.name);
      } else if (!has_kwargs_) {
        unknown_keyword(f.name, kw.range);
      } else if (kwargs_ty_) {
        field_check(f.ty, *kwargs_ty_, f.name);
      }
    }
    return;
  }
  auto mapping = cx_.unwrap_mapping(ty);
  if (!mapping) {
    report(ErrorKind::BadUnpacking, kw.value.range(),
           fmt::format("Expected argument after ** to be a mapping, got: {}", shown(ty)));
    return;
  }
  const Type str = cx_.answers().stdlib().plain_type(Stdlib::Row::str);
  // Returning here leaves no source behind, so required parameters that this mapping might have
  // filled are reported as missing.
  if (!subset_quiet(mapping->first, str)) {
    report(ErrorKind::BadUnpacking, kw.value.range(),
           fmt::format("Expected argument after ** to have `str` keys, got: {}",
                       shown(mapping->first)));
    return;
  }
  if (kwargs_ty_) {
    check(mapping->second, *kwargs_ty_, kw.range,
          error::TypeCheckKind{
              error::TypeCheckKind::CallKwArgs{std::nullopt, opt_text(kwargs_name_), callee_}});
  }
  // With this source present, `keyword_params_left` reports no missing argument, because a mapping
  // may hold any name; its value type is checked against each open parameter instead.
  sources_.push_back(SplatSource{mapping->second, kw.range, false, false, {}});
  if (named_ints_target_) named_ints_open_ = true;
}

void Matcher::missing_positional_only() {
  size_t n = missing_pos_only_names_.size() + missing_pos_only_unnamed_;
  if (n == 0) return;
  // The error points at the first keyword, if there is one, and otherwise at the whole call.
  py::TextRange at = req_.keywords.empty() ? req_.range : req_.keywords[0].range;
  // One unnamed parameter is enough to switch from listing names to giving the total, since a list
  // of names would be incomplete.
  if (missing_pos_only_unnamed_ > 0) {
    report(ErrorKind::BadArgumentCount, at,
           fmt::format("Expected {}", count(n, "more positional argument")));
    return;
  }
  std::string names;
  for (const auto &nm : missing_pos_only_names_) {
    if (!names.empty()) names += ", ";
    names += fmt::format("`{}`", nm->view());
  }
  report(
      ErrorKind::BadArgumentCount, at,
      fmt::format("Missing {} {}", n == 1 ? "positional argument" : "positional arguments", names));
}

// Settles the keyword parameters without a definite value: picks up defaults, reports missing
// ones, and checks the `**` sources that might fill them. It runs after all keywords, when the
// matches and sources are complete.
void Matcher::keyword_params_left() {
  for (const auto &[name, p] : kw_params_) {
    const MatchedName *m = matched_names_.get(name);
    // A value that may be absent falls through to the source checks, because a `**` argument could
    // still supply the name.
    if (m && m->definite) continue;
    if (!m) {
      if (!p.required.is_required()) {
        if (const DefaultValue *d = p.required.default_value()) {
          defaults_.push_back(DefaultEntry{p.ty, name, d->ty});
        }
      } else {
        // True with no sources at all, so a plain call reports its missing arguments. A single
        // mapping, or a TypedDict with a declared extra type, makes it false and suppresses the
        // report.
        bool all_open = true;
        for (const auto &s : sources_) all_open = all_open && s.is_typed_dict && s.open;
        if (all_open) {
          // A surplus receiver is never taken for a keyword parameter.
          size_t next = surplus_consumed_ + (receiver_surplus_ ? 1 : 0);
          if (next < surplus_.size()) {
            report(ErrorKind::UnexpectedPositionalArgument, surplus_[next],
                   fmt::format("Expected argument `{}` to be passed by name", name.view()));
            ++surplus_consumed_;
          } else {
            report(ErrorKind::MissingArgument, req_.range,
                   fmt::format("Missing argument `{}`", name.view()));
            if (map_) map_->add_missing(name);
          }
        }
      }
    }
    for (const auto &s : sources_) {
      if (s.is_typed_dict && s.fields.contains(name)) continue;
      if (!s.is_typed_dict) {
        check(s.ty, p.ty, s.range,
              error::TypeCheckKind{error::TypeCheckKind::CallUnpackedKwArg{name.str(), callee_}});
      } else if (s.open) {
        if (!subset_quiet(s.ty, p.ty)) {
          error::TypeCheckKind kind{
              error::TypeCheckKind::CallUnpackedExtraItems{name.str(), callee_}};
          report_lazily(ErrorKind::OpenUnpacking, s.range, false, [&, &param_ty = p.ty] {
            return kind.format_error(cx_.solver().for_display(s.ty),
                                     cx_.solver().for_display(param_ty), cx_.module().name());
          });
        }
      } else {
        check(s.ty, p.ty, s.range,
              error::TypeCheckKind{
                  error::TypeCheckKind::CallUnpackedExtraItems{name.str(), callee_}});
      }
    }
  }
}

// Checks the defaults of parameters that got no value. It has to follow `keyword_params_left`,
// which adds the last entries.
void Matcher::defaults() {
  for (const auto &d : defaults_) {
    // A literal default may widen: `x: T = 0` solves T to int.
    Type got = with_literal_style(d.default_ty, LitStyle::Implicit);
    check(got, d.ty, req_.range,
          error::TypeCheckKind{error::TypeCheckKind::CallArgument{opt_text(d.name), callee_}});
  }
}

// Checks the lambdas that `positional` set aside. By now the other arguments and the defaults have
// solved what they can, so a lambda's parameters see `int` where the signature says `T`.
void Matcher::deferred() {
  for (auto &d : deferred_) {
    Type want = d.param_ty;
    if (const auto *c = want.get_if<TypeKind::Callable>()) {
      (void)c;
      // `want` is a copy, so the signature keeps its variables. Only parameter types are expanded;
      // the return type is left as it is, so the lambda's body can still solve variables there.
      Callable &mc = want.get_mut<TypeKind::Callable>();
      mc.params.recurse_mut([&](Type &t) {
        cx_.solver().expand_with_bounds(t);
        // Shape-function calls in the parameter types read what the other arguments solved.
        const std::vector<ShapeError> failed = finalize_type_level_dsl_at_boundary(t);
        for (const ShapeError &e : failed) {
          report_plain(ErrorKind::UnsupportedOperation, d.range,
                       "Cannot evaluate type-level shape DSL call: " + e.message_text());
        }
        // After a failed shape call the type becomes an error Any, so the lambda is still checked
        // without a further error from that parameter type.
        if (!failed.empty()) t = Type::any_error();
      });
    }
    CallContext cc = call_context_;
    cc.argument_site = d.key;
    CallArgPreEval::PostCheck pc;
    pc.callee = &callee_;
    pc.param_ty = &want;
    pc.param_name = d.param_name;
    pc.range = d.range;
    pc.arg_errors = &arg_errors_;
    pc.call_errors = &call_errors_;
    pc.context = req_.context;
    pc.call_context = &cc;
    (void)d.state.post_check(cx_, pc);
  }
}

void Matcher::too_many_positional() {
  size_t s = surplus_.size();
  if (surplus_consumed_ >= s) return;
  // A surplus receiver is at index 0 and is not counted in `surplus_consumed_`, so it is the place
  // to point at. Otherwise the first surplus argument not yet explained is used.
  py::TextRange at = receiver_surplus_ ? surplus_[0] : surplus_[surplus_consumed_];
  // `obj.m()` on a method without parameters arrives here with one surplus argument, the receiver:
  // "Expected 0 positional arguments, got 1 (including implicit `self`)".
  if (req_.receiver && positional_matched_ == 0) {
    report(ErrorKind::BadArgumentCount, at,
           fmt::format("Expected {}, got {}", "0 positional arguments",
                       fmt::format("{} (including implicit `self`)", s)));
    return;
  }
  // For `def m(self, a)` called as `obj.m(1, 2, 3)`, two parameters matched, one of them by the
  // receiver, so `n` is 1 and `s` is 2: expected 1, got 3.
  size_t n = positional_matched_ - receiver_matched_;
  report(ErrorKind::BadArgumentCount, at,
         fmt::format("Expected {}, got {}", count(n, "positional argument"), n + s));
}

// Checks all captured keywords as one value against the target. It comes last because the list is
// complete only after every keyword and `**` argument, and it moves the list out.
void Matcher::named_ints() {
  if (!named_ints_target_) return;
  // Sorted by name, equal names merged (an integer that differs between them is unknown).
  Type got = Type::make<TypeKind::NamedInts>(NamedInts(std::move(named_ints_), named_ints_open_));
  CallContext cc = call_context_;
  if (auto binding = cc.for_dimkit_binding_source(*named_ints_target_)) cc = *binding;
  error::TypeCheckKind kind{
      error::TypeCheckKind::CallKwArgs{std::nullopt, opt_text(kwargs_name_), callee_}};
  (void)check_call_type(
      cx_, got, *named_ints_target_, req_.range, call_errors_, [&] { return with_ctx(kind); }, cc);
}

// Runs the phases in an order they depend on: each reads tables the earlier ones filled, and
// errors appear in the same sequence. When a ParamSpec is forwarded, the remaining phases are
// skipped.
void Matcher::run() {
  call_context_ = *req_.call_context;
  plist_ = req_.params;
  param_spec_ = req_.param_spec;
  keyword_names();
  uint32_t next = 0;
  bool first = true;
  // Finishes the pending type variables once, right after the first positional argument, be it the
  // receiver or the first written one, and reports specialization errors at that argument. With no
  // positional argument the handle stays with the caller.
  auto after_first = [&](const CallArg &arg) {
    if (!first) return;
    first = false;
    if (req_.pending && req_.pending->has_value()) {
      QuantifiedHandle h = std::move(**req_.pending);
      req_.pending->reset();
      auto errors = cx_.solver().finish_quantified(std::move(h),
                                                   cx_.solver().settings().infer_with_first_use);
      add_specialization_errors(cx_, errors, arg.range(), call_errors_, nullptr);
    }
  };
  if (req_.receiver) {
    positional(*req_.receiver, ArgumentKey::positional(next++), true);
    after_first(*req_.receiver);
    if (done_) return;
  }
  for (const auto &arg : req_.args) {
    // Numbering continues after the receiver, so with one present the first written argument has
    // key 1.
    positional(arg, ArgumentKey::positional(next++), false);
    after_first(arg);
    if (done_) return;
  }
  unpacked_args();
  // Has to precede the keywords, which look their names up in the tables built here.
  keyword_table();
  if (done_) return;
  for (uint32_t i = 0; i < req_.keywords.size(); ++i) {
    const CallKeyword &kw = req_.keywords[i];
    if (kw.arg) {
      keyword(kw, i);
    } else {
      unpacked_keyword(kw, i);
    }
  }
  // Waits for the keywords because `unknown_keyword` removes names from the missing list.
  missing_positional_only();
  keyword_params_left();
  defaults();
  deferred();
  // Follows `keyword_params_left`, which may already have explained some of the surplus arguments.
  too_many_positional();
  named_ints();
}

} // namespace

// Entry point for one signature. It is also called from within a running pass, to try the
// signatures of an overloaded argument on the arguments a ParamSpec would receive.
void callable_infer_params(SolverQueries &cx, const MatchRequest &req) {
  Matcher m(cx, req);
  m.run();
}

// Tells whether an argument can serve as `*P.args` for the given ParamSpec: it must be starred,
// and either be that very type or fit `tuple[Never, ...]`, as Any does.
bool is_param_spec_args(SolverQueries &cx, const CallArg &arg, const Quantified &p,
                        error::ErrorCollector &arg_errors, const CallContext &call_context) {
  if (!arg.is_star()) return false;
  Type t = cx.solver().expand(arg.value().infer(cx, arg_errors));
  if (const auto *q = t.get_if<TypeKind::Args>(); q && *q == p && q->kind == p.kind) return true;
  Type never_tuple = unbounded_tuple(Type::never());
  return is_subset_in_call(cx, t, never_tuple, call_context);
}

// Accepts a call that passes a ParamSpec on: the positional arguments must end in `*P.args` and
// the keywords in `**P.kwargs`. On success it returns the arguments without those two; otherwise
// it reports and returns none.
std::optional<ForwardedRest>
paramspec_forwarding(SolverQueries &cx, const Quantified &p, const CallArg *first,
                     std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                     py::TextRange range, error::ErrorCollector &arg_errors,
                     error::ErrorCollector &call_errors, const ErrorContextFn *context,
                     const CallContext &call_context) {
  bool ok = !args.empty();
  // `first` is where the ParamSpec's part begins, so it must already be `*P.args`. In `f(1, 2,
  // *args, **kwargs)` with one leading parameter, `first` is `2` and the call is rejected.
  if (ok && first && !is_param_spec_args(cx, *first, p, arg_errors, call_context)) ok = false;
  if (ok && !is_param_spec_args(cx, args.back(), p, arg_errors, call_context)) ok = false;
  if (ok) {
    if (keywords.empty()) {
      ok = false;
    } else {
      Type t = cx.solver().expand(keywords.back().value.infer(cx, arg_errors));
      const auto *q = t.get_if<TypeKind::Kwargs>();
      bool same = q && *q == p;
      if (!same) {
        const Stdlib &s = cx.answers().stdlib();
        // The fallback mirrors the positional one: a type that fits `dict[str, Never]`, such as
        // Any, is accepted in place of `P.kwargs`.
        Type want = s.dict(s.plain_type(Stdlib::Row::str), Type::never()).to_type();
        same = is_subset_in_call(cx, t, want, call_context);
      }
      ok = same;
    }
  }
  // `ok` implies that both spans are non-empty, so subtracting 1 cannot wrap around.
  if (ok) return ForwardedRest{args.first(args.size() - 1), keywords.first(keywords.size() - 1)};
  if (call_errors.enabled()) {
    with_error_context(
        call_errors.builder(range, ErrorKind::InvalidParamSpec,
                            fmt::format("Expected *-unpacked {}.args and **-unpacked {}.kwargs",
                                        p.name.view(), p.name.view())),
        context)
        .emit();
  }
  return std::nullopt;
}

} // namespace torvane
