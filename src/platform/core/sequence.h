#pragma once
#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

namespace fray {

class World;

/// A timed sequence: a coroutine owned by a component, started with `Component::StartSequence`.
/// `co_await Wait(s)` resumes on the first frame at least s seconds later (Wait(0): the next frame);
/// `co_await NextFrame()` resumes on the next frame.
class Sequence {
 public:
  struct promise_type {
    int64_t resumeAtUs = 0;      // world time the wait ends
    int64_t suspendedFrame = 0;  // frame the wait began in; resuming needs a later frame
    World* world = nullptr;      // the world that runs it (set when it is started)
    std::exception_ptr error;

    Sequence get_return_object() {
      return Sequence(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Sequence() = default;
  explicit Sequence(Handle h) : handle_(h) {}
  Sequence(Sequence&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Sequence& operator=(Sequence&& o) noexcept {
    if (this != &o) {
      Reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;
  ~Sequence() { Reset(); }

  /// Gives up the coroutine to the scheduler.
  Handle Release() { return std::exchange(handle_, {}); }

 private:
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

/// Awaitable that suspends a sequence for a number of seconds of game time.
struct WaitAwaiter {
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::Handle h) const;
  void await_resume() const noexcept {}
};

/// Awaitable that suspends a sequence until the next frame.
struct NextFrameAwaiter {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::Handle h) const;
  void await_resume() const noexcept {}
};

/// Suspends the running sequence for `seconds` of game time.
inline WaitAwaiter Wait(float seconds) {
  return {seconds};
}
/// Suspends the running sequence until the next frame.
inline NextFrameAwaiter NextFrame() {
  return {};
}

}  // namespace fray
