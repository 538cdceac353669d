#pragma once

#include <QObject>

class QSocketNotifier;

namespace tessary {

// SIGTERM and SIGINT as a Qt signal: the handler only writes the signal's
// number into a pipe, and the event loop reads it and emits Received, where
// the program may save its work and quit as it does when closed. Made once;
// while it lives, those signals no longer end the program at once.
class TQuitSignals : public QObject {
  Q_OBJECT

 public:
  explicit TQuitSignals(QObject* parent = nullptr);
  ~TQuitSignals() override;

 signals:
  void Received(int signal);

 private:
  void ReadPipe();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tessary
