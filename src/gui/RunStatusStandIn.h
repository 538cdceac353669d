#pragma once

// A plain status window for runs, with the operations of the transfer status
// window, used until that window is part of the program.

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <string>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace tessary {

class TRunStatusStandIn : public QDialog {
  Q_OBJECT

 public:
  explicit TRunStatusStandIn(QWidget* parent = nullptr);

  void LoadFromIni(const std::string& iniName, const std::string& section);
  // Starts a run display; a Cancel press calls CancelRequest of cfHandle.
  void ShowWindow(QObject* cfHandle, const QString& title, const QString& dest,
                  const QString& action);
  void StartCopy();
  void SetAction(const QString& text);
  void SetTarget(const QString& text);
  void SetDirectory(const QString& text);
  void SetStatus(const QString& text);
  void SetError(const QString& text);
  void SetPosition(int percent);
  void UpdateProgress(std::int64_t bytes, std::int64_t size);
  // Shows the result and waits for OK.
  void CloseWindow(int nDel, int nCop);

  bool Stopped = false;

 private:
  void ButtonClick();

  QLabel* ActionLabel;
  QLabel* DestLabel;
  QLabel* DirLabel;
  QListWidget* lbxLog;
  QLabel* StatusLabel;
  QProgressBar* pbTransfer;
  QLabel* ProgLabel;
  QPushButton* Button;
  QPointer<QObject> FHandle;
  bool WStatus = false;
};

}  // namespace tessary
