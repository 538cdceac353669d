/*
 * Builds the messages of the two refusal exceptions and sorts a caught exception into an
 * FtpFailure by its dynamic type, and by its reply code where the server refused a command.
 */
#include "ftp/FtpErrors.h"

namespace tessary {

FtpCommandRefused::FtpCommandRefused(int code, const std::string& replyText)
    : FtpError(std::to_string(code) + " " + replyText), code_(code), replyText_(replyText) {}

// With code 0 the message is the detail alone; 425 appends " (425 text)".
FtpDataRefused::FtpDataRefused(int code, const std::string& replyText, const std::string& detail)
    : FtpCommandRefused(code, replyText),
      message_(detail + (code > 0 ? " (" + std::to_string(code) + " " + replyText + ")" : "")) {}

FtpFailure ClassifyFtpFailure(const std::exception& e) {
  // Tested before its base FtpCommandRefused, which would otherwise class it by its code.
  if (dynamic_cast<const FtpDataRefused*>(&e)) return FtpFailure::DataRefused;
  if (auto refused = dynamic_cast<const FtpCommandRefused*>(&e)) {
    if (refused->Code() == 421) return FtpFailure::Lost;
    if (refused->Code() == 426) return FtpFailure::TransferBroken;
    return FtpFailure::Refused;
  }
  // Catches the classes derived from FtpConnectionClosed as well, such as FtpNotConnected.
  if (dynamic_cast<const FtpSocketError*>(&e) || dynamic_cast<const FtpConnectionClosed*>(&e)) {
    return FtpFailure::Lost;
  }
  if (dynamic_cast<const FtpReadTimeout*>(&e)) return FtpFailure::TimedOut;
  return FtpFailure::Other;
}

}  // namespace tessary
