#pragma once

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "environment/FileProgress.h"
#include "gui/MainThreadSync.h"
#include "gui/TransferStatus.h"
#include "settings/CopySettings.h"
#include "settings/TaskFile.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;
class QWidget;

namespace tessary {

class TFtpDialog;
class TPasswordDialog;
class TShellDirDialog;
class TOpenFilesDialog;
class TTaskRun;
class TSyncedFrontEnd;

// Tessary's main window: the list of copy tasks, the controls of the task
// shown, and the buttons that run it, put a desktop shortcut for it or edit
// its connection. The task list is read when the window is created and
// written after each finished change, at close and on SIGTERM or SIGINT,
// merged with what other windows wrote to the file meanwhile.
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Reads the command line (without the program name), the certificate
  // configuration and the settings file.
  explicit TMainForm(const std::vector<std::string>& args, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Runs the selected task unattended when the command line asked for it;
  // true when it did (the program then ends without showing the window).
  bool CheckRemote();
  // Exit code of the program after CheckRemote returned true: 1 when at
  // least one file was uploaded, 0 otherwise, and kRunFailedExitCode when
  // the run ended on an error.
  int ExitCode() const { return exitCode_; }
  static constexpr int kRunFailedExitCode = 2;

  // The task runner on the shown or selected task; the number of files
  // uploaded.
  std::uint32_t RunTask(bool unattended, TCopySettings& settings);
  // Fills every task control from the task and sets the enabled states.
  void ShowSettings(TCopySettings& settings);
  // Writes the settings file at close. When that fails, the user may save
  // elsewhere, quit without saving or cancel: false for Cancel.
  bool SaveSettings();
  // Saves and quits on SIGTERM and SIGINT (exit code 128 + the signal), as
  // long as the window lives.
  void WatchQuitSignals();

  TTransferStatus& TransferStatus() { return *transferStatus_; }
  // The connection dialog (its histories live as long as the window) and
  // the password prompt of the runner.
  TFtpDialog& FtpDialog() { return *ftpDialog_; }
  TPasswordDialog& PasswordDialog() { return *passwordDialog_; }
  TCopySettings& Shown() { return *CopySettings; }
  // A task of the list is shown (not the empty task of a window without one).
  bool ShowsTask() const { return CopySettings != &DefCopySettings; }
  // Task entries in list order.
  int TaskCount() const;
  TCopySettings& Task(int index) const;
  bool Running() const { return running_; }
  // The command line asked to run the selected task unattended, and names a
  // task that exists: CheckRemote will run it.
  bool RunsUnattended() const { return Force; }

  // What the run shows in the window: the status bar's line (empty clears
  // it), the current file's progress in the transfer status window.
  void ShowStatusText(const QString& text);
  void ShowFileProgress(TFileAction action, std::int64_t count, bool speedLimit);
  // The result window of a run waits for OK (not when /continue was given).
  bool WaitsAtResult() const { return WaitPrompt; }
  // Where the run's worker thread has the window's work done.
  TMainThreadSync& MainThread() { return MainSync; }
  // The Copy button's action, also for a task that cannot be run yet (no
  // host or user: the connection dialog opens first).
  void CopyShownTask();

 public slots:
  // Cancel of the transfer status window (and closing during a run): asks
  // the run to stop its upload, or during the connection attempt to
  // disconnect.
  void CancelRequest();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The controls' handlers.
  void btnNewtaskClick();
  void btnDuplTaskClick();
  void btnDelTaskClick();
  void cbxTaskCloseUp();
  void SourceSelectBtnClick();
  void cbxSourceCloseUp();
  void btnNewFilesClick();
  void btnAddFilesClick();
  void btnRemFilesClick();
  void edExcludeFilterExit();
  void edPrefixExit();
  void edNewNameExit();
  void cbRenameClick();
  void btnCopyNameClick();
  void rgOverwriteClick();
  void btnFtpClick();
  void btnInfoClick();
  void btnShortcutClick();
  void btnQuitClick();

  void BuildControls();
  // The window's three panels on the central widget, and the connections of
  // their controls.
  void BuildTaskPanel(QWidget* central);
  void BuildFilePanel(QWidget* central);
  void BuildTargetPanel(QWidget* central);
  void ConnectControls();
  void TranslateTexts();
  // Reads the task list, the source history and the checks of the settings
  // file; returns the entry selected last time.
  int LoadTasks();
  void FormShow();
  // A task entry added under its name and selected.
  void AddTask(std::unique_ptr<TCopySettings> task);
  // Asks for a new task's name; false on Cancel or a name that cannot be
  // taken (after saying why).
  bool AskTaskName(const QString& title, const QString& proposal, std::string& name);
  // Writes the tasks to `target`, merged with the file's tasks; a file other
  // than the one read takes every task as new. Throws TIniFileError.
  void WriteSettings(const std::string& target);
  // Saves after a finished change; a failure is shown in the status bar and
  // left for the close to handle.
  void SaveAfterEdit();
  // Saves without a question and quits with 128 + signal.
  void QuitOnSignal(int signal);
  void SetShown(TCopySettings* settings);

  // Fields the runner works with.
  std::string ProgVersName;
  std::string ProgVersDate;
  std::string UserPath;
  std::string AltIni;
  std::string AppPath;
  std::string IniName;
  std::vector<std::string> FileList;
  std::string RootCertFile, CertFile, KeyFile, SSLPassword;
  std::string CertFolder;  // where certfiles.cfg was found; relative names lie there
  bool WaitPrompt = true;
  bool Force = false;
  TCopySettings DefCopySettings{std::string()};
  TCopySettings* CopySettings = &DefCopySettings;
  TQtMainThreadSync MainSync{this};

  // Controls, named as their objectName.
  QWidget* paTop;
  QLabel* Label4;
  QComboBox* cbxTask;
  QToolButton* btnNewtask;
  QToolButton* btnDuplTask;
  QToolButton* btnDelTask;
  QLabel* Label1;
  QComboBox* cbxSource;
  QToolButton* btnSourceDir;
  QWidget* paFileList;
  QLabel* Label2;
  QListWidget* lbFiles;
  QToolButton* btnNewFiles;
  QToolButton* btnAddFiles;
  QToolButton* btnRemFiles;
  QLineEdit* edExcludeFilter;
  QLineEdit* edPrefix;
  QWidget* paBottom;
  QLabel* Label3;
  QLineEdit* edDest;
  QPushButton* btnFtp;
  QGroupBox* rgOverwrite;
  QRadioButton* rgOverwriteItems[3];
  QCheckBox* cbRename;
  QLineEdit* edNewName;
  QToolButton* btnCopyName;
  QPushButton* btnInfo;
  QPushButton* btnShortcut;
  QPushButton* btnCopy;
  QPushButton* btnQuit;
  QStatusBar* sbStatus;

  TTaskVector tasks_;
  // The tasks as the settings file had them when last read or written: what
  // this window changed since is what it writes into the file.
  TTaskVector savedTasks_;
  // Runs the tasks; made before the status window that asks it to cancel.
  std::unique_ptr<TTaskRun> run_;
  // The front end of the run under way, for its stop request; null between runs.
  TSyncedFrontEnd* runFrontEnd_ = nullptr;
  std::unique_ptr<TFtpDialog> ftpDialog_;
  std::unique_ptr<TPasswordDialog> passwordDialog_;
  // Made once, so that the browser's recent list lasts as long as the window.
  std::unique_ptr<TShellDirDialog> dirDialog_;
  std::unique_ptr<TOpenFilesDialog> filesDialog_;
  std::unique_ptr<TTransferStatus> transferStatus_;
  bool shown_ = false;
  bool running_ = false;
  bool showing_ = false;     // ShowSettings fills the controls
  bool readFailed_ = false;  // the settings file could not be read: never replace it
  // The settings file holds no task this program can read: it is kept, and
  // the tasks go to a new file only when the user agrees.
  bool keepUnreadable_ = false;
  QLabel* labelExclude_;
  QLabel* labelPrefix_;
  int exitCode_ = 0;
  bool lastRunFailed_ = false;  // the last RunTask ended on an error
};

}  // namespace tessary
