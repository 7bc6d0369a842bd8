// Lambda parameter inference state of one solving thread.
//
// A lambda's parameters take their types from the context the lambda is checked against, and
// the same lambda may be inferred several times against different contexts (the members of an
// intersection-typed callee, the candidates of an overload), each attempt giving its
// parameters other types. So reads of a lambda parameter inside the body (a forwarded or
// narrowed read of the name, a key of its own) cannot simply be calculated and published
// once. Instead the thread keeps
//   - the parameter types inferred so far, per qualified parameter (module, path, number);
//   - a stack of inference frames: each lists the parameters whose reads it answers and caches
//     the reads computed under the current parameter types. Changing a parameter's type clears
//     the caches of the lowest frame that lists it and of every frame above it, and starts a
//     new generation for them; a read computed while its frame's generation changed is
//     returned but not cached.
// A lambda's final parameter types reach other threads only when the key that owns the
// lambda is stored (`AnswersState::publish_lambda_param_type`).
//
// Everything here belongs to one thread; the cells catch re-entrant misuse on it.

#pragma once

#include "lib/alt/answers/answers_state.h"
#include "lib/alt/answers/internal/borrow_cell.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/type_info.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace torvane::alt {

// A lambda parameter named across modules.
struct QualifiedLambdaParam {
  ModuleName module;
  ModulePath path;
  LambdaParamNumber param;

  friend bool operator==(const QualifiedLambdaParam &, const QualifiedLambdaParam &) = default;
  void hash_into(VantorHasher &h) const {
    module.hash_into(h);
    path.hash_into(h);
    h.write_u32(param);
  }
};

// A narrowed read (a key of the main family) named across modules.
struct LambdaReadKey {
  ModuleName module;
  ModulePath path;
  uint32_t key_idx;

  friend bool operator==(const LambdaReadKey &, const LambdaReadKey &) = default;
  void hash_into(VantorHasher &h) const {
    module.hash_into(h);
    path.hash_into(h);
    h.write_u32(key_idx);
  }
};

struct LambdaBindingFrame {
  // The parameters whose reads this frame answers (may be empty).
  SmallSet<QualifiedLambdaParam> params;
  // The reads computed in this frame under the current parameter types.
  SmallMap<LambdaReadKey, TypeInfo> narrowed_reads;
  // The generation the frame was made or last invalidated in.
  uint64_t generation = 0;
};

class LambdaFrames {
public:
  LambdaFrames() = default;
  LambdaFrames(const LambdaFrames &) = delete;
  LambdaFrames &operator=(const LambdaFrames &) = delete;

  // Pops the frame pushed with it when dropped.
  class [[nodiscard]] LambdaBindingContext {
  public:
    explicit LambdaBindingContext(LambdaFrames &frames) : frames_(&frames) {}
    LambdaBindingContext(LambdaBindingContext &&o) noexcept
        : frames_(std::exchange(o.frames_, nullptr)) {}
    LambdaBindingContext(const LambdaBindingContext &) = delete;
    ~LambdaBindingContext();

  private:
    LambdaFrames *frames_;
  };

  // Pushes a frame for `params` with an empty cache and the next generation.
  LambdaBindingContext push_frame(std::vector<QualifiedLambdaParam> params);

  // The type inferred so far for the parameter on this thread (a copy).
  std::optional<Type> get_lambda_param_type(const QualifiedLambdaParam &p) const;
  // Stores the parameter's type and clears the caches that can see it, unless the type is the
  // one already stored and holds no solver variable (then nothing changes).
  void set_lambda_param_type(const QualifiedLambdaParam &p, Type type);
  // Puts a parameter back as a snapshot had it: a parameter without a type is removed.
  void restore_lambda_param_type(const QualifiedLambdaParam &p, std::optional<Type> type);
  // Every parameter type inferred so far (a copy), for `restore_lambda_param_types`.
  SmallMap<QualifiedLambdaParam, Type> snapshot_lambda_param_types() const;
  // Puts every parameter back as the snapshot had it: parameters it lacks are removed.
  void restore_lambda_param_types(const SmallMap<QualifiedLambdaParam, Type> &snapshot);
  // Clears the caches of the lowest frame listing `p` and of every frame above it (of the top
  // frame alone with none); nothing, and no new generation, when no frame lists `p`.
  void invalidate_lambda_binding_context(const std::optional<QualifiedLambdaParam> &p);

  // The answer of a narrowed read of parameter `p`: from the cache of the nearest frame that
  // holds it, else `compute()` in the frame of `p` (cached unless that frame was invalidated
  // meanwhile). Outside any frame listing `p`, a frame for `p` alone is pushed for the read and
  // popped after it, taking its cache along.
  template <class Compute>
  TypeInfo lambda_binding_answer(const QualifiedLambdaParam &p, const LambdaReadKey &read,
                                 Compute &&compute);

  size_t frame_count() const { return frames_.borrow()->size(); }
  uint64_t generation() const { return generation_; }

private:
  bool has_frame_for(const QualifiedLambdaParam &p) const;
  std::optional<TypeInfo> cached_read(const LambdaReadKey &read) const;
  // The top frame's generation; fatal without a frame.
  uint64_t top_generation(std::string_view message) const;
  void cache_read(const LambdaReadKey &read, uint64_t generation, const TypeInfo &answer);
  void pop_frame();

  BorrowCell<SmallMap<QualifiedLambdaParam, Type>> lambda_param_types_;
  BorrowCell<std::vector<LambdaBindingFrame>> frames_;
  uint64_t generation_ = 0;
};

template <class Compute>
TypeInfo LambdaFrames::lambda_binding_answer(const QualifiedLambdaParam &p,
                                             const LambdaReadKey &read, Compute &&compute) {
  if (!has_frame_for(p)) {
    LambdaBindingContext frame = push_frame({p});
    return lambda_binding_answer(p, read, compute);
  }
  if (std::optional<TypeInfo> cached = cached_read(read)) return std::move(*cached);
  const uint64_t generation = top_generation("a narrowed read has an inference frame");
  // No cell is borrowed while the read is computed: it may set parameter types and push
  // frames of its own.
  TypeInfo answer = compute();
  cache_read(read, generation, answer);
  return answer;
}

} // namespace torvane::alt
