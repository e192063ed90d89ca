#pragma once
// A stop request that a sleeping thread sees at once: the heartbeat thread waits on it
// between beats instead of sleeping in steps, so destroying an instance does not stall the
// host's main thread for the rest of a step.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ondrel {

class StopSignal {
 public:
  // Wakes every waiter now and makes all later waits return at once.
  void RequestStop() {
    {
      std::lock_guard<std::mutex> hold(mMutex);
      mStop = true;
    }
    mWake.notify_all();
  }

  bool StopRequested() const {
    std::lock_guard<std::mutex> hold(mMutex);
    return mStop;
  }

  // Sleeps for up to `timeout`; true when a stop was requested (before or during the wait).
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock<std::mutex> hold(mMutex);
    return mWake.wait_for(hold, timeout, [this] { return mStop; });
  }

 private:
  mutable std::mutex mMutex;
  std::condition_variable mWake;
  bool mStop = false;
};

}  // namespace ondrel
