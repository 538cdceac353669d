#pragma once

// The window that accompanies a run: the action, the target, the remote
// directory, a log of every reported line, the current file with a progress
// bar and byte counts. During a run it is a free-standing window with a
// Cancel button; CloseWindow turns it into a modal result box with OK.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QListWidget;
class QPushButton;

namespace tessary {

class TNewProgressBar;

class TTransferStatus : public QDialog {
  Q_OBJECT

 public:
  explicit TTransferStatus(QWidget* parent = nullptr);
  // Writes the placement when LoadFromIni named a file (errors are lost
  // here: call SavePlacement first to see them).
  ~TTransferStatus() override;

  // Remembers the settings file and section of the placement and, when both
  // are given, reads it ("Top", "Left", "Width", "Height").
  void LoadFromIni(const std::string& iniName, const std::string& section);
  // Writes the placement into the file named by LoadFromIni (nothing when
  // none was named). Throws TIniWriteError when the file cannot be written.
  void SavePlacement();

  // Starts a run display and returns at once. A Cancel press then emits
  // CancelRequested.
  void ShowWindow(const QString& title, const QString& dest, const QString& action);
  void StartCopy();
  void SetAction(const QString& text);
  void SetTarget(const QString& text);
  void SetDirectory(const QString& text);
  // A normal status line (blue), shortened to the bar's width, into the log.
  void SetStatus(const QString& text);
  // An error line (red), whole, into the log.
  void SetError(const QString& text);
  // A line of the log list shown whole (a path the user must be able to
  // read to the end), without touching the status line.
  void AddLogLine(const QString& text);
  // The bar's position, clamped to 0..100.
  void SetPosition(int percent);
  // The current file: the bar at bytes of size and "<bytes> of <size> copied".
  void UpdateProgress(std::int64_t bytes, std::int64_t size);
  // Ends the run display: shows the result and waits for OK (in an
  // unattended run no longer than a message box does).
  void CloseWindow(int nDel, int nCop);
  // The result text CloseWindow shows, and whether it is an error (red).
  static QString ResultText(bool stopped, int nDel, int nCop, bool& error);

  // A new run begins: a cancel of the run before does not end it.
  void NewRun();
  // The run under way is being cancelled (by the Cancel button, or by closing
  // the main window); its result says so.
  void MarkCancelled();
  // The user cancelled the current run.
  bool Cancelled() const { return stopped_; }

  // Esc and the title bar's close button: after the result the same as OK;
  // during a run the same as Cancel once the user confirms it. The window
  // stays until the run ends either way.
  void reject() override;

 signals:
  // Cancel during a run; the main window connects it to the run.
  void CancelRequested();

 private:
  QWidget* BuildHeader();
  QWidget* BuildLog();
  QWidget* BuildFooter();
  // The Cancel / OK button.
  void ButtonClick();
  int LabelWidth(const QLabel* label) const;
  void SetColor(QLabel* label, const QColor& color);

  bool stopped_ = false;
  QLabel* ActionLabel;
  QLabel* DestLabel;
  QLabel* DirLabel;
  QLabel* Label1;
  QListWidget* lbxLog;
  QLabel* StatusLabel;
  TNewProgressBar* pbTransfer;
  QLabel* ProgLabel;
  QPushButton* Button;
  QLabel* UnattendedLabel;
  int cw;
  bool WStatus = false;
  // "Cancel the transfer?" is open.
  bool askingCancel_ = false;
  std::string FIniName;
  std::string FIniSection;
  bool placementSaved_ = false;
};

// Fits text into width pixels of metrics by putting "..." in place of its
// leading folders ("/home/me/.../dir/file"), and cuts it at the left when
// even that is too wide.
QString ShortenPathText(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace tessary
