// The arguments of one call, from the call expression until each has been checked against
// its parameter:
// - `CallValue`, `CallArg`, `CallKeyword` (lib/alt/types/call_args.h): an argument held as an
//   expression still to infer or as a known type;
// - `CallWithTypes`, `ConstructorArguments`: inferring shared argument expressions once when
//   several calls use them (union members, overloads, construction steps);
// - `CallArgPreEval`: one positional argument while parameter matching walks the parameters
//   (unpacked arguments element by element) and `post_check` against one parameter;
// - `ArgMap`, `MatchedArgs`, `MatchedParam`: which argument went to which parameter, which
//   were missing;
// - `maybe_error_any_argument_type`: the Any diagnostics of arguments.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/call_args.h"
#include "lib/alt/types/error_context_fn.h"
#include "lib/alt/types/type_or_expr.h"
#include "lib/error/collector.h"
#include "lib/solver/call_context.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_parser/ast.h"
#include "types/all.h"
#include "util/arc_id.h"
#include "util/check.h"

#include <boost/container/small_vector.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

namespace torvane {

// The builder with the caller's error context, when there is one.
error::ErrorBuilder with_error_context(error::ErrorBuilder b, const ErrorContextFn *context);

// Infers most argument expressions once and holds their types for several calls.
class CallWithTypes {
public:
  CallValue call_value(const CallValue &v, SolverQueries &cx, error::ErrorCollector &errors);
  CallArg call_arg(const CallArg &a, SolverQueries &cx, error::ErrorCollector &errors);
  CallKeyword call_keyword(const CallKeyword &k, SolverQueries &cx, error::ErrorCollector &errors);
  std::vector<CallArg> vec_call_arg(std::span<const CallArg> args, SolverQueries &cx,
                                    error::ErrorCollector &errors);
  std::vector<CallKeyword> vec_call_keyword(std::span<const CallKeyword> kws, SolverQueries &cx,
                                            error::ErrorCollector &errors);
  // Keeps a type alive for as long as this object.
  const Type &push(Type t) { return arena_.push(std::move(t)); }

private:
  Owner<Type> arena_;
};

// Gives selected argument expressions of a construction an argument cache, so that each
// construction step infers them once per contextual type.
class ConstructorArguments {
public:
  // Creates the argument caches; expression inference owns their layout.
  using CacheFactory = std::function<std::shared_ptr<ArgumentCache>()>;

  ConstructorArguments() = default; // caching off
  explicit ConstructorArguments(CacheFactory factory);
  ConstructorArguments(ConstructorArguments &&) = default;
  ~ConstructorArguments();

  bool caching() const { return static_cast<bool>(factory_); }

  // Each list is the caller's when nothing changed, else a changed copy held in `*_storage`.
  std::pair<std::span<const CallArg>, std::span<const CallKeyword>>
  prepare(std::span<const CallArg> args, std::span<const CallKeyword> keywords,
          std::vector<CallArg> &args_storage, std::vector<CallKeyword> &keywords_storage);

private:
  ArgumentCache *new_cache();
  CacheFactory factory_;
  std::vector<std::shared_ptr<ArgumentCache>> caches_;
};

// Whether an expression is a call whose argument satisfies `p` and, `depth - 1` levels down,
// nests such calls again (depth 0 is always true).
bool nests_calls_to_depth_with(const py::Expr &e, unsigned depth,
                               FunctionRef<bool(const py::Expr &)> p);
// A dict, set or list display with at least one element.
bool is_non_empty_container_literal(const py::Expr &e);
// Whether a lambda, comprehension or generator expression occurs anywhere inside.
bool contains_argument_bindings(const py::Expr &e);

// One positional argument while parameter matching walks the parameters.
class CallArgPreEval {
public:
  enum class Kind : uint8_t { KnownType, PendingExpr, Unbounded, Fixed };

  static CallArgPreEval known(const Type &t) {
    CallArgPreEval p(Kind::KnownType);
    p.known_ = &t;
    return p;
  }
  static CallArgPreEval pending(const py::Expr &e, ArgumentCache *cache) {
    CallArgPreEval p(Kind::PendingExpr);
    p.expr_ = &e;
    p.cache_ = cache;
    return p;
  }
  static CallArgPreEval fixed(std::vector<Type> elts) {
    CallArgPreEval p(Kind::Fixed);
    p.unpacked_ = std::make_shared<const Unpacked>(Unpacked{std::move(elts), {}, {}, {}});
    return p;
  }
  static CallArgPreEval unbounded(std::vector<Type> prefix, Type middle, std::vector<Type> suffix) {
    CallArgPreEval p(Kind::Unbounded);
    p.unpacked_ = std::make_shared<const Unpacked>(
        Unpacked{{}, std::move(prefix), std::move(middle), std::move(suffix)});
    return p;
  }

  Kind kind() const { return kind_; }
  bool is_done() const;
  // KnownType.
  const Type &known_type() const { return *known_; }
  // PendingExpr.
  const py::Expr &expr() const { return *expr_; }
  ArgumentCache *cache() const { return cache_; }
  // Fixed: the elements; Unbounded: prefix, middle, suffix.
  const std::vector<Type> &fixed_elements() const { return unpacked_->fixed; }
  const std::vector<Type> &prefix() const { return unpacked_->prefix; }
  const Type &middle() const { return unpacked_->middle; }
  const std::vector<Type> &suffix() const { return unpacked_->suffix; }
  size_t index() const { return index_; }
  bool started() const { return started_; }
  // Stops an unpacked argument (parameter matching leaves the rest for keywords).
  void mark_done() { done_ = true; }
  // Uses up one element; `is_args` when the parameter is the `*args` parameter.
  void use_up(bool is_args);

  static Type star_element(SolverQueries &cx, std::span<const Type> prefix, const Type &middle,
                           std::span<const Type> suffix, size_t index, bool rest);

  // The type of the element the argument would give next, without using it up.
  Type inferred_type(SolverQueries &cx, error::ErrorCollector &arg_errors) const;

  struct PostCheck {
    const std::optional<FunctionKind> *callee = nullptr;
    const Type *param_ty = nullptr;
    std::optional<Name> param_name;
    bool is_args = false;
    bool is_receiver = false;
    py::TextRange range{};
    error::ErrorCollector *arg_errors = nullptr;
    error::ErrorCollector *call_errors = nullptr;
    const ErrorContextFn *context = nullptr;
    const CallContext *call_context = nullptr;
  };
  // Takes the next element, checks it against the parameter type and returns its type.
  Type post_check(SolverQueries &cx, const PostCheck &pc);

private:
  // The elements of an unpacked argument, which matching reads and never changes.
  struct Unpacked {
    std::vector<Type> fixed;
    std::vector<Type> prefix;
    Type middle;
    std::vector<Type> suffix;
  };

  explicit CallArgPreEval(Kind k) : kind_(k) {}
  Type star_element_at(SolverQueries &cx, bool rest) const {
    return star_element(cx, prefix(), middle(), suffix(), index_, rest);
  }

  Kind kind_;
  const Type *known_ = nullptr;
  const py::Expr *expr_ = nullptr;
  ArgumentCache *cache_ = nullptr;
  // Null unless the argument is unpacked: nearly every argument is a plain one, made and
  // dropped once per parameter matching.
  std::shared_ptr<const Unpacked> unpacked_;
  size_t index_ = 0;
  bool started_ = false;
  bool done_ = false;
};

// Pre-evaluates one positional argument.
CallArgPreEval pre_eval(const CallArg &arg, SolverQueries &cx, error::ErrorCollector &arg_errors);

struct MatchedParam {
  Type ty;
  std::optional<Name> name;
};

// The parameter each argument of one call went to, in one slot per argument: the positional
// arguments (a bound method's receiver first), then the keywords. Matching fills them in that
// order, so iteration, which yields the filled slots, follows the order of matching. A short
// call keeps its slots inline: matching runs for every call and most calls read no slot.
class MatchedArgs {
public:
  template <bool Const> struct EntryOf {
    ArgumentKey key;
    std::conditional_t<Const, const MatchedParam, MatchedParam> &param;
  };
  template <bool Const> class Iter {
    using Owner = std::conditional_t<Const, const MatchedArgs, MatchedArgs>;

  public:
    Iter(Owner *args, size_t i) : args_(args), i_(i) { skip_empty(); }
    EntryOf<Const> operator*() const { return {args_->key_of(i_), args_->slots_[i_]}; }
    Iter &operator++() {
      ++i_;
      skip_empty();
      return *this;
    }
    friend bool operator==(const Iter &a, const Iter &b) { return a.i_ == b.i_; }

  private:
    void skip_empty() {
      while (i_ < args_->slots_.size() && args_->slots_[i_].ty.is_empty()) ++i_;
    }
    Owner *args_;
    size_t i_;
  };

  // Empties the map and gives it a slot for each of `positional` positional arguments and
  // `keywords` keywords.
  void reset(uint32_t positional, uint32_t keywords) {
    slots_.clear();
    slots_.resize(size_t{positional} + keywords);
    positional_ = positional;
  }

  // Fills (or refills) the argument's slot. Fatal for an argument the call does not have.
  void insert(ArgumentKey key, MatchedParam param) {
    const size_t i = slot(key);
    TORVANE_CHECK(i < slots_.size(), "argument slot {} past the call's {}", i, slots_.size());
    TORVANE_DCHECK(!param.ty.is_empty(), "an argument matched to a parameter without a type");
    slots_[i] = std::move(param);
  }
  // The argument's parameter; null when it went to none, or the call has no such argument.
  const MatchedParam *get(ArgumentKey key) const {
    const size_t i = slot(key);
    return i < slots_.size() && !slots_[i].ty.is_empty() ? &slots_[i] : nullptr;
  }

  Iter<false> begin() { return Iter<false>(this, 0); }
  Iter<false> end() { return Iter<false>(this, slots_.size()); }
  Iter<true> begin() const { return Iter<true>(this, 0); }
  Iter<true> end() const { return Iter<true>(this, slots_.size()); }

private:
  // The argument's slot; past the end for an argument the call does not have.
  size_t slot(ArgumentKey key) const {
    if (key.kind == ArgumentKey::Kind::Positional) {
      return key.index < positional_ ? size_t{key.index} : slots_.size();
    }
    return size_t{positional_} + key.index;
  }
  ArgumentKey key_of(size_t i) const {
    return i < positional_ ? ArgumentKey::positional(static_cast<uint32_t>(i))
                           : ArgumentKey::keyword(static_cast<uint32_t>(i - positional_));
  }

  // An empty type marks a slot no parameter took.
  boost::container::small_vector<MatchedParam, 6> slots_;
  uint32_t positional_ = 0;
};

struct ArgMap {
  MatchedArgs matched;
  // Insertion-ordered, each once.
  std::vector<std::optional<Name>> missing;

  static ArgMap new_() { return ArgMap{}; }
  void add_missing(std::optional<Name> n);
};

// got <: want in the call context `call_context`; a failure is reported into `errors` at
// `range` with the check context. Returns whether the check held.
bool check_call_type(SolverQueries &cx, const Type &got, const Type &want, py::TextRange range,
                     error::ErrorCollector &errors, FunctionRef<error::TypeCheckContext()> context,
                     const CallContext &call_context);
// got <: want in the call context, reporting nothing.
bool is_subset_in_call(SolverQueries &cx, const Type &got, const Type &want,
                       const CallContext &call_context);

// The Any diagnostics of an argument's type.
void maybe_error_any_argument_type(const Type &t, py::TextRange range,
                                   error::ErrorCollector &arg_errors);

} // namespace torvane
