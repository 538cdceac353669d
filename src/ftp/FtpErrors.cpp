#include "ftp/FtpErrors.h"

namespace tessary {

FtpCommandRefused::FtpCommandRefused(int code, const std::string& replyText)
    : FtpError(std::to_string(code) + " " + replyText), code_(code), replyText_(replyText) {}

}  // namespace tessary
