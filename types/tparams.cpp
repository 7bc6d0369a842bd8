/*
 * Compares, hashes, prints, pins and edits shared parameter lists and the argument records built
 * on them. TArgs::make sets the rule the rest leans on: a pair exists only with a non-empty
 * parameter list and equally many arguments, so code holding a pair can dereference its list.
 */
#include "types/tparams.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"

namespace torvane {

const Arc<TParams> &TParams::empty_list() {
  static const Arc<TParams> *empty = new Arc<TParams>(TParams::make({}));
  return *empty;
}

void TParams::make_immortal() const {
  if (is_immortal()) return;
  // Marking comes before the walk, so a type that leads back to this list stops at the check
  // above.
  RefCounted::make_immortal();
  for (const Quantified &q : params_) q.recurse([](const Type &t) { t.make_immortal(); });
}

int compare(const TParams &a, const TParams &b) { return cmp3(a.params_, b.params_); }
void hash_into(Hasher &h, const TParams &p) { h.write(p.params_); }
void debug_fmt(std::string &out, const TParams &p) {
  DebugTuple(out, "TParams").field(p.params_).finish();
}

bool tparams_equal(const Arc<TParams> &a, const Arc<TParams> &b) {
  if (same(a, b)) return true;
  if (!a || !b) return false;
  return *a == *b;
}

int tparams_compare(const Arc<TParams> &a, const Arc<TParams> &b) {
  if (same(a, b)) return 0;
  // Exactly one side is null here, and null sorts first. A null list and an empty list are not
  // equal.
  if (!a || !b) return a ? 1 : -1;
  return cmp3(*a, *b);
}

TArgs TArgs::make(Arc<TParams> tparams, std::vector<Type> args) {
  size_t np = tparams ? tparams->size() : 0;
  if (np != args.size()) TORVANE_FATAL("TParams and TArgs must have the same length");
  TArgs t;
  // A null list counts as length 0, so both null and empty lists end up as the empty TArgs.
  if (np == 0) return t;
  args.shrink_to_fit();
  t.pair_ = Arc<TArgsPair>::make(std::move(tparams), std::move(args));
  return t;
}

void TArgs::make_immortal() const {
  if (!pair_ || pair_->is_immortal()) return;
  pair_->make_immortal();
  if (pair_->tparams) pair_->tparams->make_immortal();
  for (const Type &a : pair_->args) a.make_immortal();
}

std::pair<const TParams &, std::span<Type>> TArgs::split_mut() {
  if (!pair_) return {*TParams::empty_list(), std::span<Type>()};
  TArgsPair &p = pair_.make_mut();
  return {*p.tparams, std::span<Type>(p.args)};
}

// Needs a non-null pair. With arguments [A, B, C] and an f that changes only B, A is tried on a
// copy and left alone, B triggers the copy of the pair, and C is then visited in place.
void TArgs::recurse_mut_shared(FunctionRef<void(Type &)> f) {
  const std::vector<Type> &old = pair_->args;
  size_t n = old.size();
  for (size_t i = 0; i < n; ++i) {
    Type a = old[i];
    f(a);
    if (a.same_word(old[i])) continue;
    // `old` is not read again: the copy may drop this holder's share of it.
    TArgsPair &p = pair_.make_mut();
    p.args[i] = std::move(a);
    for (++i; i < n; ++i) f(p.args[i]);
    return;
  }
}

bool operator==(const TArgs &a, const TArgs &b) {
  if (same(a.pair_, b.pair_)) return true;
  if (!a.pair_ || !b.pair_) return false;
  return tparams_equal(a.pair_->tparams, b.pair_->tparams) && a.pair_->args == b.pair_->args;
}

int compare(const TArgs &a, const TArgs &b) {
  if (same(a.pair_, b.pair_)) return 0;
  if (!a.pair_ || !b.pair_) return a.pair_ ? 1 : -1;
  if (int c = tparams_compare(a.pair_->tparams, b.pair_->tparams)) return c;
  return cmp3(a.pair_->args, b.pair_->args);
}

void hash_into(Hasher &h, const TArgs &t) {
  if (!t.pair_) {
    h.write_u64(0);
    return;
  }
  h.write_u64(1);
  const TArgsPair &p = *t.pair_;
  // Zero means no hash is cached yet.
  if (uint32_t c = p.cached_hash()) {
    h.write_u64(c);
    return;
  }
  // A separate hasher keeps the result independent of what h has already taken in, so it can be
  // cached and reused.
  Hasher inner;
  inner.write(*p.tparams);
  inner.write(p.args);
  h.write_u64(p.cache_hash(finish32(inner)));
}

void debug_fmt(std::string &out, const TArgs &t) {
  out += "TArgs(";
  if (!t.pair_) {
    out += "None";
  } else {
    out += "Some((";
    debug_fmt(out, *t.pair_->tparams);
    out += ", ";
    debug_value(out, t.pair_->args);
    out += "))";
  }
  out += ")";
}

std::string_view display_name(TParamsSource s) {
  switch (s) {
  case TParamsSource::Class:
    return "class";
  case TParamsSource::TypeAlias:
    return "type alias";
  case TParamsSource::Function:
    return "function";
  }
  // Reached only by a value outside the three enumerators.
  TORVANE_UNREACHABLE("bad tparams source");
}

} // namespace torvane
