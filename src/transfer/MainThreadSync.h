#pragma once

#include <functional>

namespace tessary {

// Carries calls from a worker thread to the program's main thread. The
// windowed program implements it with a blocking queued call; the console
// program has no message loop and leaves it unset.
class TMainThreadSync {
 public:
  virtual ~TMainThreadSync() = default;
  // Runs call on the main thread and returns after it has run there.
  virtual void Synchronize(const std::function<void()>& call) = 0;
  // Lets the main thread's event loop handle what is pending.
  virtual void ProcessMessages() = 0;
};

}  // namespace tessary
