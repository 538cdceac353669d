#pragma once

#include <QObject>

#include "transfer/MainThreadSync.h"

namespace tessary {

// Runs calls of a worker thread on the GUI thread: the worker waits in a
// blocking queued call until the GUI thread's event loop (or a runner that
// pumps it) has run the call.
class TQtMainThreadSync final : public TMainThreadSync {
 public:
  // context lives in the GUI thread; queued calls are delivered to it.
  explicit TQtMainThreadSync(QObject* context) : context_(context) {}

  void Synchronize(const std::function<void()>& call) override;
  void ProcessMessages() override;

 private:
  QObject* context_;
};

}  // namespace tessary
