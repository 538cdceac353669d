/*
 * Hands a run's reports and questions from the worker thread to the wrapped front end, one
 * blocking hop per call. Each method packs its arguments into a lambda and passes it to OnMain,
 * which gives it to sync_. Since the worker stands still until the lambda has run, arguments and
 * answers can be shared by reference without a lock. The main thread must therefore keep serving
 * these calls during a run: if it waited for the worker instead, both would hang.
 */
#include "transfer/SyncedFrontEnd.h"

#include "transfer/MainThreadSync.h"

namespace tessary {

void TSyncedFrontEnd::OnMain(const std::function<void()>& call) {
  sync_.Synchronize(call);
}

void TSyncedFrontEnd::TaskStarted(const TCopySettings& task) {
  OnMain([&] { inner_.TaskStarted(task); });
}

void TSyncedFrontEnd::NothingToCopy() {
  OnMain([&] { inner_.NothingToCopy(); });
}

void TSyncedFrontEnd::NoHostOrUser() {
  OnMain([&] { inner_.NoHostOrUser(); });
}

// error is 0 when no folder is set, otherwise the errno value from CheckSourceFolder, such as
// ENOENT.
void TSyncedFrontEnd::SourceFolderFailed(const std::string& folder, int error) {
  OnMain([&] { inner_.SourceFolderFailed(folder, error); });
}

void TSyncedFrontEnd::ConfigureLog(TExtFtp& ftp, const TCopySettings& task) {
  OnMain([&] { inner_.ConfigureLog(ftp, task); });
}

// The inner front end writes into the task's own params, which Connect reads later. False makes
// Prepare fail, and the run ends before connecting.
bool TSyncedFrontEnd::AskPassword(TFtpParams& params) {
  bool ok = false;
  OnMain([&] { ok = inner_.AskPassword(params); });
  return ok;
}

bool TSyncedFrontEnd::AskProxyPassword(TFtpProxyParams& proxy) {
  bool ok = false;
  OnMain([&] { ok = inner_.AskProxyPassword(proxy); });
  return ok;
}

void TSyncedFrontEnd::Connecting(const std::string& url) {
  OnMain([&] { inner_.Connecting(url); });
}

// Called from inside the client's Connect, so the connection attempt is held up until the answer
// is there.
bool TSyncedFrontEnd::ConfirmCertificate(const TCerticateInfo& info) {
  bool trusted = false;
  OnMain([&] { trusted = inner_.ConfirmCertificate(info); });
  return trusted;
}

void TSyncedFrontEnd::NotEncrypted(const std::string& url) {
  OnMain([&] { inner_.NotEncrypted(url); });
}

void TSyncedFrontEnd::ConnectError(const std::string& error) {
  OnMain([&] { inner_.ConnectError(error); });
}

void TSyncedFrontEnd::ConnectFailed(const std::string& host) {
  OnMain([&] { inner_.ConnectFailed(host); });
}

void TSyncedFrontEnd::TargetDirFailed(const std::string& directory) {
  OnMain([&] { inner_.TargetDirFailed(directory); });
}

void TSyncedFrontEnd::FileListFailed() {
  OnMain([&] { inner_.FileListFailed(); });
}

void TSyncedFrontEnd::RunFailed(const std::string& host) {
  OnMain([&] { inner_.RunFailed(host); });
}

void TSyncedFrontEnd::CopyStarted(const TCopySettings& task, const std::string& url) {
  OnMain([&] { inner_.CopyStarted(task, url); });
}

void TSyncedFrontEnd::SubDirFailed(const std::string& subDir, const std::string& host) {
  OnMain([&] { inner_.SubDirFailed(subDir, host); });
}

// The inherited EntrySearchFailed, ConnectionNotOpened and FileUploadFailed build their text on
// the worker and reach the main thread through here.
void TSyncedFrontEnd::StatusLine(const std::string& line) {
  OnMain([&] { inner_.StatusLine(line); });
}

void TSyncedFrontEnd::FileFound(const std::string& sourcePath) {
  OnMain([&] { inner_.FileFound(sourcePath); });
}

void TSyncedFrontEnd::FileStarted(const std::string& line) {
  OnMain([&] { inner_.FileStarted(line); });
}

void TSyncedFrontEnd::FileUndecided(const std::string& line) {
  OnMain([&] { inner_.FileUndecided(line); });
}

void TSyncedFrontEnd::FileCutOff(const std::string& line) {
  OnMain([&] { inner_.FileCutOff(line); });
}

void TSyncedFrontEnd::NameChangedByServer(const std::string& name) {
  OnMain([&] { inner_.NameChangedByServer(name); });
}

void TSyncedFrontEnd::FileNotFound(const std::string& path) {
  OnMain([&] { inner_.FileNotFound(path); });
}

void TSyncedFrontEnd::CountChanged(std::uint32_t count) {
  OnMain([&] { inner_.CountChanged(count); });
}

// The run closes its connection only after this returns.
void TSyncedFrontEnd::CopyFinished(std::uint32_t count) {
  OnMain([&] { inner_.CopyFinished(count); });
}

void TSyncedFrontEnd::Disconnected() {
  OnMain([&] { inner_.Disconnected(); });
}

}  // namespace tessary
