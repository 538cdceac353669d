#include "gui/MainThreadSync.h"

#include <QCoreApplication>
#include <QThread>

namespace tessary {

void TQtMainThreadSync::Synchronize(const std::function<void()>& call) {
  // A blocking queued call from the GUI thread onto itself would wait forever.
  if (QThread::currentThread() == context_->thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(
      context_, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

void TQtMainThreadSync::ProcessMessages() {
  if (QThread::currentThread() != context_->thread()) return;
  QCoreApplication::processEvents();
  // Inside the delivery of a posted event (a queued cancel request) the
  // event loop does not deliver further posted events; the worker's queued
  // calls are delivered here in any case.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

}  // namespace tessary
