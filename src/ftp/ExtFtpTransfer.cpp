// TExtFtp: stream transfers with retries across lost connections.

#include <charconv>
#include <fstream>
#include <istream>

#include "environment/ErrorWords.h"
#include "environment/FileUtils.h"
#include "ftp/ExtFtp.h"

namespace tessary {

namespace {

// What a transfer recovers from by reconnecting and trying again.
constexpr unsigned kTransferRecoverable =
    FtpFailureBit(FtpFailure::Lost) | FtpFailureBit(FtpFailure::TimedOut) |
    FtpFailureBit(FtpFailure::TransferBroken) | FtpFailureBit(FtpFailure::DataRefused);

// The error word of a transfer that failed with `failure`; for a refusal of
// the server and anything else `other`, or the data connection's word after
// a 425 (lastCode).
TErrorWord TransferFailureWord(FtpFailure failure, bool reconnectFailed, int lastCode,
                               TErrorWord other) {
  if (reconnectFailed) return esError | ecFtpConnect;
  if (lastCode == 425) return esError | ecFtpData;
  switch (failure) {
    case FtpFailure::TimedOut:
      return esError | ecFtpTimeout;
    case FtpFailure::Lost:
    case FtpFailure::TransferBroken:
      return esError | ecFtpClosed;
    case FtpFailure::DataRefused:
      return esError | ecFtpData;
    default:
      return other;
  }
}

}  // namespace

TErrorWord TExtFtp::Flush(std::istream& ASource, const std::string& ADestFile, bool AAppend) {
  if (!ReConnect(fCurrentDir, true, true)) return esError | ecFtpConnect;
  fAborted = false;
  SetKeepAlive(fUseKeepAlive);

  const std::string name = MakeQuotedPath(ModifyName(ADestFile));
  TOutcome outcome = Recovering(
      [&] {
        struct Opened {
          TExtFtp& ftp;
          ~Opened() {
            if (ftp.TransferOpened()) ftp.fStoreOpened = true;
          }
        } opened{*this};
        Put(ASource, name, AAppend);
      },
      kTransferRecoverable, true, true);
  SetKeepAlive(false);

  if (!outcome.Ok())
    return TransferFailureWord(*outcome.Failure, outcome.ReconnectFailed, LastResponseCode(),
                               esError | ecFtpWrite);
  // The stored file's time on the server is about now: LearnTimeOffset
  // compares the two clocks with it.
  fStoredAtUtc = NowUtc();
  if (!ReConnect(fCurrentDir, true, true)) return esError | ecFtpClosed;
  return 0;
}

TErrorWord TExtFtp::Fill(const std::string& ASourceFile, std::iostream& ADest) {
  if (!ReConnect(fCurrentDir, true, true)) return esError | ecFtpConnect;
  fAborted = false;
  SetKeepAlive(fUseKeepAlive);

  const std::string name = MakeQuotedPath(ModifyName(ASourceFile));
  // Every attempt writes from where the first began, so bytes of a broken
  // attempt never stay in front of the complete copy.
  const std::streampos start = ADest.tellp();
  bool firstAttempt = true;
  TOutcome outcome = Recovering(
      [&] {
        if (!firstAttempt) {
          // Retries run without the keep-alive.
          SetKeepAlive(false);
          if (start != std::streampos(-1)) {
            ADest.clear();
            ADest.seekp(start);
          }
        }
        firstAttempt = false;
        Get(name, ADest);
        ADest.flush();
        ADest.clear();
        ADest.seekg(0);
        ADest.seekp(0);
      },
      kTransferRecoverable, true, true);
  SetKeepAlive(false);

  if (!outcome.Ok())
    return TransferFailureWord(*outcome.Failure, outcome.ReconnectFailed, LastResponseCode(),
                               esError | ecFtpRead);
  if (!ReConnect(fCurrentDir, true, true)) return esError | ecFtpClosed;
  return 0;
}

TExtFtp::TRemnant TExtFtp::DisposeRemnant(const std::string& FName) {
  fAborted = false;
  if (!ReConnect(fCurrentDir, true, false)) return rmLeft;
  // The listing may hold the name from before the store; it is read anew.
  fValidDirectoryListing = false;
  const std::string name = MakeQuotedPath(ModifyName(FName));
  try {
    FinishCommandsAhead();
    if (SendCmd("DELE " + name) / 100 == 2) return rmDeleted;
    const std::string refusal = LastReplyLine();
    try {
      SetModTimeGMT(name, kRemnantTime + TimeOffset() / 1440.0);
      SetIndyError(refusal);
      return rmDated;
    } catch (const FtpCommandRefused&) {
    }
    // Neither worked: nothing there, or a file this client may not touch.
    if (SendCmd("SIZE " + name) == 550 && SendCmd("MDTM " + name) == 550) return rmNone;
    SetIndyError(refusal);
  } catch (const std::exception& e) {
    SetIndyError(e.what());
  }
  return rmLeft;
}

std::optional<std::int64_t> TExtFtp::AskSize(const std::string& FName) {
  try {
    FinishCommandsAhead();
    EnsureType();
    if (SendCmd("SIZE " + MakeQuotedPath(ModifyName(FName))) != 213) return std::nullopt;
    const std::string text = LastCmdResult().FirstLine();
    std::int64_t size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc() || size < 0) return std::nullopt;
    return size;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TErrorWord TExtFtp::CopyFile(const std::string& ASourceFile, const std::string& ADestFile) {
  if (!XlFileExists(ASourceFile, true)) return esError | ecOpen;
  if (ADestFile.empty()) return esError | ecCreate;
  std::ifstream source(XlPath(ASourceFile), std::ios::binary);
  if (!source) return esError | ecOpen;
  return Flush(source, ADestFile, false);
}

}  // namespace tessary
