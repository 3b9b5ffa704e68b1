#ifndef TANDOR_BASE_FUNCTION_REF_H_
#define TANDOR_BASE_FUNCTION_REF_H_

#include <memory>
#include <type_traits>
#include <utility>

namespace tandor {

template <typename Signature>
class FunctionRef;

// A callable borrowed, not owned: it refers to the function it was made from,
// which must outlive every call (as a lambda passed down to a call that runs
// it before returning does). Two pointers, no allocation.
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                        std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& f)  // NOLINT: made implicitly where it is passed
      : function_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* function, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(function))(
              std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(function_, std::forward<Args>(args)...); }

 private:
  void* function_;
  R (*call_)(void*, Args...);
};

}  // namespace tandor

#endif  // TANDOR_BASE_FUNCTION_REF_H_
