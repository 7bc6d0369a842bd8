// A non-owning reference to a callable: one indirect call, no allocation. The visiting walks
// of the type model take their visitor this way, so one walk serves every caller. The
// referenced callable must outlive the call it is passed to.

#pragma once

#include <type_traits>
#include <utility>

namespace torvane {

template <class Fn> class FunctionRef;

template <class R, class... Args> class FunctionRef<R(Args...)> {
public:
  // A plain function.
  FunctionRef(R (*fn)(Args...)) // NOLINT: implicit, like a function pointer
      : obj_(reinterpret_cast<void *>(fn)), call_([](void *o, Args... args) -> R {
          return reinterpret_cast<R (*)(Args...)>(o)(std::forward<Args>(args)...);
        }) {}

  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                              !std::is_function_v<std::remove_reference_t<F>> &&
                                              std::is_invocable_r_v<R, F &, Args...>>>
  FunctionRef(F &&f) // NOLINT: implicit, like a function pointer
      : obj_(const_cast<void *>(static_cast<const void *>(&f))),
        call_([](void *o, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F> *>(o))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(obj_, std::forward<Args>(args)...); }

private:
  void *obj_;
  R (*call_)(void *, Args...);
};

} // namespace torvane
