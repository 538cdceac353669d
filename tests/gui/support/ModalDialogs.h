#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace tessary::test {

// Runs `action` on the next modal dialog of type T once it is shown (polled
// every 10 ms for at most 5 s), for tests that call a blocking Execute. A
// dialog still open after the action is rejected, so a failed check never
// leaves the test hanging; `found` tells whether the dialog was seen.
template <class T>
void WhenModalShown(std::function<void(T*)> action, bool* found = nullptr, int triesLeft = 500) {
  if (found) *found = false;
  QTimer::singleShot(10, [action = std::move(action), found, triesLeft]() mutable {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) {
      if (triesLeft > 0) WhenModalShown<T>(std::move(action), found, triesLeft - 1);
      return;
    }
    if (found) *found = true;
    action(dialog);
    if (dialog->isVisible()) {
      if (auto* d = qobject_cast<QDialog*>(dialog)) {
        if (QApplication::activeModalWidget() == d) d->reject();
      }
    }
  });
}

}  // namespace tessary::test
