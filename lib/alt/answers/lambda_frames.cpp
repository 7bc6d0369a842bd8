/*
 * Holds the lambda parameter types and the stack of read caches that depend on them, tied together
 * by one counter that only grows. A read notes the top frame's generation, computes its answer,
 * then offers both to `cache_read`, which keeps the answer only if that number still stands.
 * Setting a type writes the map first and then clears the affected frames. The two restore methods
 * write the map alone and leave frames and generations as they are.
 */
#include "lib/alt/answers/lambda_frames.h"

#include "types/visit.h"
#include "util/check.h"

namespace torvane::alt {

namespace {
bool holds_solver_variables(const Type &t) {
  return any(t, [](const Type &x) { return x.is(TypeKind::Var); });
}
} // namespace

LambdaFrames::LambdaBindingContext::~LambdaBindingContext() {
  // A moved-from context holds null, so each push is popped once.
  if (frames_) frames_->pop_frame();
}

LambdaFrames::LambdaBindingContext
LambdaFrames::push_frame(std::vector<QualifiedLambdaParam> params) {
  LambdaBindingFrame frame;
  for (QualifiedLambdaParam &p : params) frame.params.insert(std::move(p));
  frame.generation = ++generation_;
  frames_.borrow_mut()->push_back(std::move(frame));
  return LambdaBindingContext(*this);
}

void LambdaFrames::pop_frame() {
  auto frames = frames_.borrow_mut();
  if (frames->empty())
    TORVANE_FATAL("an inference context must have an active lambda binding frame");
  frames->pop_back();
}

std::optional<Type> LambdaFrames::get_lambda_param_type(const QualifiedLambdaParam &p) const {
  auto types = lambda_param_types_.borrow();
  const Type *t = types->get(p);
  // Copied while the borrow is held, since `t` points into the map.
  return t ? std::optional<Type>(*t) : std::nullopt;
}

void LambdaFrames::set_lambda_param_type(const QualifiedLambdaParam &p, Type type) {
  {
    auto types = lambda_param_types_.borrow_mut();
    // With a solver variable inside, an equal type proves nothing: the variable may have been
    // solved further since the reads were cached.
    if (!holds_solver_variables(type)) {
      const Type *old = types->get(p);
      if (old && *old == type) return;
    }
    types->insert(p, std::move(type));
  }
  invalidate_lambda_binding_context(p);
}

void LambdaFrames::restore_lambda_param_type(const QualifiedLambdaParam &p,
                                             std::optional<Type> type) {
  auto types = lambda_param_types_.borrow_mut();
  if (type) {
    types->insert(p, std::move(*type));
  } else {
    types->shift_remove(p);
  }
}

SmallMap<QualifiedLambdaParam, Type> LambdaFrames::snapshot_lambda_param_types() const {
  return *lambda_param_types_.borrow();
}

void LambdaFrames::restore_lambda_param_types(
    const SmallMap<QualifiedLambdaParam, Type> &snapshot) {
  *lambda_param_types_.borrow_mut() = snapshot;
}

void LambdaFrames::invalidate_lambda_binding_context(const std::optional<QualifiedLambdaParam> &p) {
  auto frames = frames_.borrow_mut();
  // The frame count stands for "nothing to clear".
  size_t lowest = frames->size();
  if (p) {
    // Searched from the bottom, as several frames may list `p`. With frames {a}, {b}, {a, c},
    // changing `b` gives 1 and clears the last two; changing `a` gives 0 and clears all three.
    for (size_t i = 0; i < frames->size(); ++i) {
      if ((*frames)[i].params.contains(*p)) {
        lowest = i;
        break;
      }
    }
  } else if (!frames->empty()) {
    lowest = frames->size() - 1;
  }
  if (lowest == frames->size()) return;
  const uint64_t next = ++generation_;
  for (size_t i = lowest; i < frames->size(); ++i) {
    (*frames)[i].narrowed_reads = {};
    (*frames)[i].generation = next;
  }
}

bool LambdaFrames::has_frame_for(const QualifiedLambdaParam &p) const {
  auto frames = frames_.borrow();
  for (const LambdaBindingFrame &f : *frames) {
    if (f.params.contains(p)) return true;
  }
  return false;
}

std::optional<TypeInfo> LambdaFrames::cached_read(const LambdaReadKey &read) const {
  auto frames = frames_.borrow();
  // Any frame may answer, whether or not it lists the parameter being read.
  for (auto it = frames->rbegin(); it != frames->rend(); ++it) {
    if (it->narrowed_reads.empty()) continue;
    if (const TypeInfo *t = it->narrowed_reads.get(read)) return *t;
  }
  return std::nullopt;
}

uint64_t LambdaFrames::top_generation(std::string_view message) const {
  auto frames = frames_.borrow();
  // The message is passed as an argument, so braces in it print literally.
  if (frames->empty()) TORVANE_FATAL("{}", message);
  return frames->back().generation;
}

void LambdaFrames::cache_read(const LambdaReadKey &read, uint64_t generation,
                              const TypeInfo &answer) {
  auto frames = frames_.borrow_mut();
  if (frames->empty()) TORVANE_FATAL("the inference frame remains active during a read");
  // Invalidated while the read was computed: the result is not cached.
  if (frames->back().generation != generation) return;
  frames->back().narrowed_reads.insert(read, answer);
}

} // namespace torvane::alt
