#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// Error words: file and transfer operations report failures as a 32-bit
// value instead of raising. 0 is success; bits 0-7 hold the code, bits 8-11
// the severity and bits 12-15 the operation during which it happened.

namespace tessary {

using TErrorWord = uint32_t;

// Severities (bits 8-11).
inline constexpr TErrorWord esError = 0x0100;
inline constexpr TErrorWord esWarning = 0x0200;
inline constexpr TErrorWord esError2 = 0x0300;  // the second file of an operation

// Operations (bits 12-15).
inline constexpr TErrorWord eaCopy = 0x1000;
inline constexpr TErrorWord eaGzip = 0x2000;
inline constexpr TErrorWord eaGunzip = 0x3000;
inline constexpr TErrorWord eaZip = 0x4000;
inline constexpr TErrorWord eaEncrypt = 0x5000;
inline constexpr TErrorWord eaDecrypt = 0x6000;
inline constexpr TErrorWord eaUnzip = 0x7000;

// Codes (bits 0-7).
enum TErrorCode : TErrorWord {
  ecCreate = 1,         // Could not create file
  ecOpen = 2,           // Could not open file
  ecClose = 3,          // Could not close file
  ecRead = 4,           // Could not read from file
  ecWrite = 5,          // Could not write to file
  ecAttributes = 6,     // Attributes could not be set
  ecDiskSpace = 7,      // Low disk space
  ecFileHeader = 8,     // Illegal file header
  ecCorrupt = 9,        // Corrupt file
  ecEncrypt = 10,       // Encryption failed
  ecDecrypt = 11,       // Decryption failed
  ecVerify = 12,        // Verification failed
  ecPathTooLong = 13,   // Path too long
  ecNotFound = 14,      // File not found
  ecTimeStamp = 15,     // Timestamp could not be set
  ecDocSummary = 16,    // Error copying document summary
  ecTimeout = 17,       // Timeout error on copying file
  ecStream = 18,        // Undefined stream
  ecPermissions = 19,   // Permissions could not be copied
  ecFileExists = 20,    // File already exists
  ecSizeMismatch = 21,  // Size mismatch
  ecVerifyOpen = 22,    // Could not open destination file for verification
  ecCreateDir = 23,     // Could not create directory
  ecFtpRead = 24,       // Could not read from FTP
  ecFtpWrite = 25,      // Could not write to FTP
  ecFtpConnect = 26,    // Could not connect to FTP server
  ecFtpClosed = 27,     // FTP connection was closed by server
  ecFtpData = 28,       // Could not open FTP data connection
  ecFtpTimeout = 29,    // Timeout error on copying file via FTP
  ecContent = 30,       // Different content
  ecZipSegment = 31,    // Error creating new zip segment
  ecZipSignature = 32,  // Illegal zip signature
  ecExtract = 33,       // Could not extract file
  ecFormat = 34,        // Unsupported file format
  ecRename = 35,        // Could not rename temporary file
  ecNextSegment = 36,   // Error reading next zip segment
  ecAltStreams = 37,    // Error copying alternate data streams
  ecDelete = 38,        // Error deleting file
  ecUserBreak = 128,    // Terminated by user (used without severity)
};

inline constexpr TErrorWord ErrorCodeOf(TErrorWord word) {
  return word & 0xFF;
}
inline constexpr TErrorWord ErrorSeverityOf(TErrorWord word) {
  return word & 0x0F00;
}
inline constexpr TErrorWord ErrorActionOf(TErrorWord word) {
  return word & 0xF000;
}

// The operating system's message for an errno value.
std::string SysErrorMessage(int errorNumber);

// Message of an error word: severity prefix, code text, and when given the
// file name in quotes, the extra text in parentheses and the operation.
std::string ErrorCodeText(TErrorWord errorCode, std::string_view fileName = {},
                          std::string_view extra = {});

// One argument of SafeFormat. Keeps the kind of value so that a directive
// that does not fit its argument is detected instead of misread.
class TFormatArg {
 public:
  template <std::signed_integral T>
  TFormatArg(T v) : value_(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral T>
  TFormatArg(T v) : value_(static_cast<uint64_t>(v)) {}
  template <std::floating_point T>
  TFormatArg(T v) : value_(static_cast<double>(v)) {}
  TFormatArg(const char* v) : value_(std::string_view(v ? v : "")) {}
  TFormatArg(std::string_view v) : value_(v) {}
  TFormatArg(const std::string& v) : value_(std::string_view(v)) {}

  using Value = std::variant<int64_t, uint64_t, double, std::string_view>;
  const Value& value() const { return value_; }

 private:
  Value value_;  // texts are borrowed for the duration of the SafeFormat call
};

// printf-like formatting that never fails: %s text, %d %u integers, %x
// upper-case hex, %f %e %g floating point, each with optional "-", width
// and ".precision" ("*" takes them from the arguments), and %% for "%".
// A directive that does not fit its argument, too few arguments or a "%"
// that starts no directive give "Format error: " followed by the format.
std::string SafeFormatArgs(std::string_view format, std::span<const TFormatArg> args);

template <typename... Args>
std::string SafeFormat(std::string_view format, const Args&... args) {
  const std::array<TFormatArg, sizeof...(Args)> list{TFormatArg(args)...};
  return SafeFormatArgs(format, list);
}

}  // namespace tessary
