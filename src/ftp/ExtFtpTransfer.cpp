// TExtFtp: stream transfers with retries across lost connections.

#include <fstream>
#include <istream>

#include "ftp/ExtFtp.h"
#include "transfer/FileUtils.h"

namespace tessary {

namespace {

// Error words of the transfers: severity "error" with the code.
constexpr std::uint32_t kCreateFailed = 0x0101;      // no destination name
constexpr std::uint32_t kOpenFailed = 0x0102;        // source missing or unreadable
constexpr std::uint32_t kFtpReadFailed = 0x0118;     // 280
constexpr std::uint32_t kFtpWriteFailed = 0x0119;    // 281
constexpr std::uint32_t kFtpConnectFailed = 0x011A;  // 282
constexpr std::uint32_t kFtpClosed = 0x011B;         // 283
constexpr std::uint32_t kFtpDataFailed = 0x011C;     // 284
constexpr std::uint32_t kFtpTimeout = 0x011D;        // 285

// A lost control or data connection. A 426 reply is the server's word for a
// data connection that broke during the transfer, which a new attempt can mend.
bool IsConnectionLoss(const FtpError& e) {
  if (auto refused = dynamic_cast<const FtpCommandRefused*>(&e)) return refused->Code() == 426;
  return dynamic_cast<const FtpSocketError*>(&e) != nullptr ||
         dynamic_cast<const FtpConnectionClosed*>(&e) != nullptr;
}

}  // namespace

std::uint32_t TExtFtp::Flush(std::istream& ASource, const std::string& ADestFile, bool AAppend) {
  if (!ReConnect(fCurrentDir, true, true)) return kFtpConnectFailed;
  fAborted = false;
  SetKeepAlive(fUseKeepAlive);

  const std::string name = MakeQuotedPath(ModifyName(ADestFile));
  std::uint32_t code = 0;
  TRecovery recovery;
  for (;;) {
    bool last = false;
    try {
      Put(ASource, name, AAppend);
      code = LastResponseCode() >= 400 ? kFtpWriteFailed : 0;
    } catch (const FtpReadTimeout& e) {
      SetIndyError(e.what());
      code = kFtpTimeout;
    } catch (const FtpError& e) {
      SetIndyError(e.what());
      if (IsConnectionLoss(e)) {
        code = kFtpClosed;
      } else {
        last = true;
        code = LastResponseCode() == 425 ? kFtpDataFailed : kFtpWriteFailed;
      }
    } catch (const std::exception& e) {
      SetIndyError(e.what());
      last = true;
      code = kFtpWriteFailed;
    }
    if (code == 0 || last || fAborted || !CanRecover(recovery)) break;
    if (!Recover(recovery, true)) {
      code = kFtpConnectFailed;
      break;
    }
  }
  SetKeepAlive(false);

  if (code == 0 && !ReConnect(fCurrentDir, true, true)) code = kFtpClosed;
  return code;
}

std::uint32_t TExtFtp::Fill(const std::string& ASourceFile, std::iostream& ADest) {
  if (!ReConnect(fCurrentDir, true, true)) return kFtpConnectFailed;
  fAborted = false;
  SetKeepAlive(fUseKeepAlive);

  const std::string name = MakeQuotedPath(ModifyName(ASourceFile));
  // Every attempt writes from where the first began, so bytes of a broken
  // attempt never stay in front of the complete copy.
  const std::streampos start = ADest.tellp();
  std::uint32_t code = 0;
  TRecovery recovery;
  bool firstAttempt = true;
  for (;;) {
    bool last = false;
    if (!firstAttempt && start != std::streampos(-1)) {
      ADest.clear();
      ADest.seekp(start);
    }
    try {
      Get(name, ADest);
      ADest.flush();
      ADest.clear();
      ADest.seekg(0);
      ADest.seekp(0);
      code = 0;
    } catch (const FtpReadTimeout& e) {
      SetIndyError(e.what());
      code = kFtpTimeout;
    } catch (const FtpError& e) {
      SetIndyError(e.what());
      if (IsConnectionLoss(e)) {
        code = kFtpClosed;
      } else {
        last = true;
        code = kFtpReadFailed;
      }
    } catch (const std::exception&) {
      last = true;
      code = kFtpReadFailed;
    }
    if (firstAttempt) {
      // Retries run without the keep-alive.
      SetKeepAlive(false);
      firstAttempt = false;
    }
    if (code == 0 || last || fAborted || !CanRecover(recovery)) break;
    if (!Recover(recovery, true)) {
      code = kFtpConnectFailed;
      break;
    }
  }
  SetKeepAlive(false);

  if (code == 0 && !ReConnect(fCurrentDir, true, true)) code = kFtpClosed;
  return code;
}

std::uint32_t TExtFtp::CopyFile(const std::string& ASourceFile, const std::string& ADestFile) {
  if (!XlFileExists(ASourceFile, true)) return kOpenFailed;
  if (ADestFile.empty()) return kCreateFailed;
  std::ifstream source(XlPath(ASourceFile), std::ios::binary);
  if (!source) return kOpenFailed;
  return Flush(source, ADestFile, false);
}

}  // namespace tessary
