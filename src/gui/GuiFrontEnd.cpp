#include "gui/GuiFrontEnd.h"

#include <QCoreApplication>

#include "environment/DisplayText.h"
#include "environment/ErrorWords.h"
#include "environment/FileUtils.h"
#include "environment/ProgramPaths.h"
#include "environment/StrUtils.h"
#include "ftp/ExtFtp.h"
#include "gui/CertificateDialog.h"
#include "gui/MainDialogs.h"
#include "gui/MainForm.h"
#include "gui/PasswordDialog.h"
#include "gui/Translate.h"
#include "settings/CopySettings.h"

namespace tessary {

namespace {

std::string S(const QString& text) {
  return text.toStdString();
}

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Message texts are written with CR LF line ends; Qt breaks lines at LF.
QString Lines(const std::string& text) {
  return Q(text).replace("\r\n", "\n");
}

// The password prompt; the password is taken only on OK.
// A password typed for a run serves the run; only with "Remember password
// in this task" does the task keep it (and the settings file store it).
bool QueryPassword(TMainForm& form, const std::string& prompt, std::string& password,
                   bool& forget) {
  bool remember = false;
  if (form.PasswordDialog().Execute(_("FTP connection"), Lines(prompt), password, remember) != mrOk)
    return false;
  forget = !remember;
  return true;
}

}  // namespace

std::string StatusLineText(const std::string& text) {
  return PrintableText(text);
}

TGuiFrontEnd::TGuiFrontEnd(TMainForm& form) : form_(form) {}

void TGuiFrontEnd::TaskStarted(const TCopySettings& /*task*/) {
  // A cancel of the run before does not end this one.
  form_.TransferStatus().NewRun();
}

void TGuiFrontEnd::NothingToCopy() {
  failed_ = true;
  ShowError(&form_, _("No files selected!"));
}

void TGuiFrontEnd::NoHostOrUser() {
  failed_ = true;
  form_.ShowStatusText(QString());
  ShowError(&form_, _("No FTP host or username"));
}

void TGuiFrontEnd::SourceFolderFailed(const std::string& folder, int error) {
  failed_ = true;
  form_.ShowStatusText(QString());
  ShowError(&form_, folder.empty()
                        ? _("No source folder is set for this task.")
                        : Lines(SafeFormat(S(_("Source folder not found:\r\n%s\r\n%s")),
                                           StatusLineText(folder), SysErrorMessage(error))));
}

std::string GuiLogFileName() {
  // Where Brantide writes its own: never the current folder, which may be
  // anyone's, and no folder that another user could prepare for us.
  return JoinPath(GetLogFolder(), "FtpLog.txt");
}

void TGuiFrontEnd::ConfigureLog(TExtFtp& ftp, const TCopySettings& task) {
  // The host and user are known from here on.
  form_.ShowStatusText(QString());
  logNote_.clear();
  ftp.SetWriteLogFile(false);
  if (!task.FtpPar.WriteLog) return;
  const std::string name = GuiLogFileName();
  // A log that cannot be opened costs the log, not the run (nor the
  // window's unsaved edits).
  const std::string why = ftp.OpenLog(name);
  logNote_ = why.empty() ? S(_("Communication log: ")) + name
                         : why + S(_(" - the task runs without the log"));
}

bool TGuiFrontEnd::AskPassword(TFtpParams& params) {
  const std::string prompt =
      SafeFormat(S(_("The connection to server:\r\n  %s:%u\r\nfor user: \"%s\" requires a "
                     "password!")),
                 params.Host, static_cast<std::uint32_t>(params.Port), params.Username);
  if (QueryPassword(form_, prompt, params.Password, forgetPassword_)) return true;
  NoPasswordTyped();
  return false;
}

bool TGuiFrontEnd::AskProxyPassword(TFtpProxyParams& proxy) {
  const std::string prompt = SafeFormat(
      S(_("Connection to FTP proxy server: %s:%u\r\nfor user: %s\r\nrequires a password!")),
      proxy.Server, static_cast<std::uint32_t>(proxy.Port), proxy.Username);
  if (QueryPassword(form_, prompt, proxy.Password, forgetProxyPassword_)) return true;
  NoPasswordTyped();
  return false;
}

void TGuiFrontEnd::NoPasswordTyped() {
  // A cancel by the user needs no explanation; a prompt that closed by
  // itself does, or the unattended run's box would not say what failed.
  if (form_.PasswordDialog().ClosedByItself())
    connectError_ = S(_("Nobody entered the password: the prompt closed by itself."));
}

void TGuiFrontEnd::ForgetTypedPasswords(TCopySettings& task) const {
  if (forgetPassword_) task.FtpPar.Password.clear();
  if (forgetProxyPassword_) task.FtpPar.Proxy.Password.clear();
}

void TGuiFrontEnd::Connecting(const std::string& url) {
  form_.TransferStatus().ShowWindow(_("Transfer files"), Q(url), _("Connecting to FTP server"));
  statusShown_ = true;
  ProcessMessages();
}

bool TGuiFrontEnd::ConfirmCertificate(const TCerticateInfo& info) {
  return tessary::ConfirmCertificate(&form_, info);
}

void TGuiFrontEnd::NotEncrypted(const std::string& /*url*/) {
  notEncrypted_ = true;
}

void TGuiFrontEnd::ConnectError(const std::string& error) {
  connectError_ = error;
  // Also in the status window's log, in red, until the box tells the end.
  if (!form_.TransferStatus().Cancelled())
    form_.TransferStatus().SetError("==> " + Q(StatusLineText(error)));
}

void TGuiFrontEnd::ConnectFailed(const std::string& /*host*/) {}

void TGuiFrontEnd::TargetDirFailed(const std::string& /*directory*/) {}

void TGuiFrontEnd::FileListFailed() {}

void TGuiFrontEnd::RunFailed(const std::string& host) {
  TTransferStatus& status = form_.TransferStatus();
  if (status.Cancelled()) {
    // Cancelled while connecting: the end of the wait is no failure.
    connectError_.clear();
    if (form_.WaitsAtResult() && status.isVisible())
      status.CloseWindow(0, 0);
    else
      status.hide();
    return;
  }
  failed_ = true;
  status.hide();
  QString text = Lines(SafeFormat(S(_("Connection to FTP server:\r\n%s failed!")), host));
  // The reason (a certificate refused, TLS not available) is the user's to know.
  if (!connectError_.empty()) text += "\n\n" + Q(StatusLineText(connectError_));
  connectError_.clear();
  ShowError(&form_, text);
}

void TGuiFrontEnd::CopyStarted(const TCopySettings& task, const std::string& url) {
  TTransferStatus& status = form_.TransferStatus();
  ProcessMessages();
  status.SetDirectory(Q("/" + task.FtpPar.Directory));
  status.StartCopy();
  if (!logNote_.empty()) status.AddLogLine(Q(StatusLineText(logNote_)));
  status.SetAction(_("Copy from ") + Q(task.Source));
  status.SetTarget(_("to ") + Q(url) + (notEncrypted_ ? _(" (not encrypted)") : QString()));
  notEncrypted_ = false;
}

void TGuiFrontEnd::SubDirFailed(const std::string& subDir, const std::string& host) {
  failed_ = true;
  form_.TransferStatus().hide();
  ShowError(&form_, Lines(SafeFormat(S(_("Cannot create remote directory:\r\n%s on %s!")),
                                     StatusLineText(subDir), host)));
}

void TGuiFrontEnd::StatusLine(const std::string& line) {
  form_.TransferStatus().SetStatus(Q(StatusLineText(line)));
}

void TGuiFrontEnd::FileStarted(const std::string& line) {
  form_.TransferStatus().SetPosition(0);
  form_.TransferStatus().SetStatus(Q(StatusLineText(line)));
}

void TGuiFrontEnd::FileNotFound(const std::string& path) {
  form_.TransferStatus().SetError("==> " + _("File not found: ") + Q(StatusLineText(path)));
}

void TGuiFrontEnd::FileUndecided(const std::string& line) {
  form_.TransferStatus().SetError("==> " +
                                  _("Not uploaded, the server does not say whether it has ") +
                                  Q(StatusLineText(line)));
}

void TGuiFrontEnd::FileCutOff(const std::string& line) {
  form_.TransferStatus().SetError(
      "==> " + Q(StatusLineText(line)) + ": " +
      _("the server holds a cut-off copy from an earlier cancelled upload; delete it on the "
        "server or run the task once with \"always\""));
}

void TGuiFrontEnd::NameChangedByServer(const std::string& name) {
  form_.TransferStatus().SetError(
      "==> " + _("The server changed the name, the file is not where expected: ") + "\"" +
      Q(StatusLineText(name)) + "\"");
}

void TGuiFrontEnd::CountChanged(std::uint32_t count) {
  Summary(count);
}

void TGuiFrontEnd::Summary(std::uint32_t count) {
  form_.ShowStatusText(Q(SafeFormat(S(_("%u File(s) copied")), count)));
}

void TGuiFrontEnd::CopyFinished(std::uint32_t count) {
  Summary(count);
  TTransferStatus& status = form_.TransferStatus();
  status.SetStatus(_("Done"));
  if (form_.WaitsAtResult())
    status.CloseWindow(0, static_cast<int>(count));
  else
    status.hide();
}

void TGuiFrontEnd::Disconnected() {
  // A run that ended early (a remote folder failed) leaves no window behind.
  if (statusShown_ && form_.TransferStatus().isVisible()) form_.TransferStatus().hide();
}

void TGuiFrontEnd::ProcessMessages() {
  QCoreApplication::processEvents();
}

bool TGuiFrontEnd::Stopped() {
  return form_.TransferStatus().Cancelled();
}

TFileProgressEvent TGuiFrontEnd::ProgressHandler() {
  // Runs on the GUI thread through Sync().
  return [this](TFileAction action, std::int64_t count, bool speedLimit) {
    form_.ShowFileProgress(action, count, speedLimit);
  };
}

TMainThreadSync* TGuiFrontEnd::Sync() {
  return &form_.MainThread();
}

}  // namespace tessary
