/*
 * Turns numeric error words into readable, translated messages and supplies the type-checked
 * formatter they are built with. ErrorCodeText splits the word into severity, code and operation,
 * looks each up in a table of source texts and translates it only while assembling the message.
 * SafeFormatArgs hands a format to a TFormatReader, which takes arguments in order and renders
 * each through FormatField and Pad. A mismatch anywhere below travels up as nullopt and is turned
 * into a visible text at the top, so callers get a string in either case.
 */
#include "environment/ErrorWords.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "environment/Translation.h"
#include "environment/Utf8.h"

namespace tessary {

namespace {

// The code is the index into the table, so the entries must keep the order of TErrorCode and a new
// code needs its text at the same position. Slot 0 stands for success and has no text. ecUserBreak
// (128) lies far beyond the table and is handled separately. An unknown code gives nullptr.
const char* CodeText(TErrorWord code) {
  static const char* const kTexts[] = {
      nullptr,
      N_("Could not create file"),
      N_("Could not open file"),
      N_("Could not close file"),
      N_("Could not read from file"),
      N_("Could not write to file"),
      N_("Attributes could not be set"),
      N_("Low disk space"),
      N_("Illegal file header"),
      N_("Corrupt file"),
      N_("Encryption failed"),
      N_("Decryption failed"),
      N_("Verification failed"),
      N_("Path too long"),
      N_("File not found"),
      N_("Timestamp could not be set"),
      N_("Error copying document summary"),
      N_("Timeout error on copying file"),
      N_("Undefined stream"),
      N_("Permissions could not be copied"),
      N_("File already exists"),
      N_("Size mismatch"),
      N_("Could not open destination file for verification"),
      N_("Could not create directory"),
      N_("Could not read from FTP"),
      N_("Could not write to FTP"),
      N_("Could not connect to FTP server"),
      N_("FTP connection was closed by server"),
      N_("Could not open FTP data connection"),
      N_("Timeout error on copying file via FTP"),
      N_("Different content"),
      N_("Error creating new zip segment"),
      N_("Illegal zip signature"),
      N_("Could not extract file"),
      N_("Unsupported file format"),
      N_("Could not rename temporary file"),
      N_("Error reading next zip segment"),
      N_("Error copying alternate data streams"),
      N_("Error deleting file"),
  };
  if (code == ecUserBreak) return N_("Terminated by user");
  if (code >= 1 && code < std::size(kTexts)) return kTexts[code];
  return nullptr;
}

// Gives nullptr when the severity bits are 0 or hold an unlisted value; ErrorCodeText then leaves
// out the prefix.
const char* SeverityText(TErrorWord word) {
  switch (ErrorSeverityOf(word)) {
    case esError:
      return N_("Error - ");
    case esWarning:
      return N_("Warning - ");
    case esError2:
      return N_("Error(2) - ");
  }
  return nullptr;
}

const char* ActionText(TErrorWord word) {
  static const char* const kActions[] = {nullptr,   N_("Copy"),    N_("gzip"),    N_("gunzip"),
                                         N_("Zip"), N_("Encrypt"), N_("Decrypt"), N_("Unzip")};
  // The shift turns the operation bits into an index: eaEncrypt, 0x5000, becomes 5. Values 8 to 15
  // have no entry and give nullptr, as 0 does.
  const TErrorWord action = ErrorActionOf(word) >> 12;
  return action < std::size(kActions) ? kActions[action] : nullptr;
}

// Doubles every "%" so that a text can stand inside a format as itself.
std::string EscapePercent(std::string_view text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

// Measures the field with Utf8Length instead of in bytes, so that non-ASCII text lines up. Width 5
// with the field "ab" adds three blanks; a field longer than the width is kept whole.
void Pad(std::string& out, std::string_view field, int width, bool left) {
  const size_t len = Utf8Length(field);
  const size_t fill = width > 0 && static_cast<size_t>(width) > len ? width - len : 0;
  if (!left) out.append(fill, ' ');
  out.append(field);
  if (left) out.append(fill, ' ');
}

// Digits of an integer with at least `precision` digits; the sign stays in
// front of the zeros.
std::string IntegerField(bool negative, uint64_t magnitude, int base, int precision) {
  // The longest value, a 64-bit number in decimal, has 20 digits, so 32 bytes suffice.
  char buf[32];
  std::snprintf(buf, sizeof buf, base == 16 ? "%llX" : "%llu",
                static_cast<unsigned long long>(magnitude));
  std::string digits = buf;
  // With precision 4, -7 becomes -0007: the zeros go in before the sign is added. A precision of
  // -1 or 0 adds nothing.
  if (precision > 0 && digits.size() < static_cast<size_t>(precision))
    digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Largest width or precision: silly values are format errors, not allocations.
constexpr int kMaxField = 100000;

// Formats; nullopt on any mismatch.
// One directive's field: type is the directive letter in lower case.
std::optional<std::string> FormatField(char type, int precision, const TFormatArg::Value& a) {
  const auto* si = std::get_if<int64_t>(&a);
  const auto* ui = std::get_if<uint64_t>(&a);
  switch (type) {
    case 'd':
      if (si)
        return IntegerField(*si < 0, *si < 0 ? 0 - static_cast<uint64_t>(*si) : *si, 10, precision);
      if (ui) return IntegerField(false, *ui, 10, precision);
      return std::nullopt;
    case 'u':
    case 'x': {
      const int base = type == 'x' ? 16 : 10;
      // A negative number shows its 64-bit two's complement, even if it was passed as a smaller
      // type, since TFormatArg widens it first: -1 with %x gives sixteen F digits.
      if (si) return IntegerField(false, static_cast<uint64_t>(*si), base, precision);
      if (ui) return IntegerField(false, *ui, base, precision);
      return std::nullopt;
    }
    case 's': {
      const auto* tx = std::get_if<std::string_view>(&a);
      if (!tx) return std::nullopt;
      // Precision cuts after decoding, so a multi-byte character is never split.
      if (precision >= 0 && Utf8Length(*tx) > static_cast<size_t>(precision))
        return EncodeUtf8(DecodeUtf8(*tx).substr(0, static_cast<size_t>(precision)));
      return std::string(*tx);
    }
    case 'f':
    case 'e':
    case 'g': {
      const auto* fl = std::get_if<double>(&a);
      if (!fl) return std::nullopt;
      // Without a precision, f gets 2 decimals and e and g get 15. The subtraction of 0x20 makes e
      // and g upper case, so exponents are written with E.
      const int prec = precision >= 0 ? precision : (type == 'f' ? 2 : 15);
      const char conversion[] = {'%', '.', '*', type == 'f' ? 'f' : static_cast<char>(type - 0x20),
                                 '\0'};
      // The first call only measures. The second needs room for the terminating zero, which the
      // final resize removes again.
      const int n = std::snprintf(nullptr, 0, conversion, prec, *fl);
      if (n < 0) return std::nullopt;
      std::string field(static_cast<size_t>(n) + 1, '\0');
      std::snprintf(field.data(), field.size(), conversion, prec, *fl);
      field.resize(static_cast<size_t>(n));
      return field;
    }
    default:
      return std::nullopt;
  }
}

// Walks a format's directives, taking the arguments in order.
class TFormatReader {
 public:
  TFormatReader(std::string_view f, std::span<const TFormatArg> args) : f_(f), args_(args) {}

  // One failed directive discards the whole output. Arguments left over at the end are ignored.
  std::optional<std::string> Run() {
    std::string out;
    while (i_ < f_.size()) {
      const char c = f_[i_++];
      if (c != '%') {
        out.push_back(c);
      } else if (i_ < f_.size() && f_[i_] == '%') {
        out.push_back('%');
        ++i_;
      } else if (!Directive(out)) {
        return std::nullopt;
      }
    }
    return out;
  }

 private:
  // "[-][width][.precision]type" after the '%'.
  bool Directive(std::string& out) {
    bool left = false;
    if (i_ < f_.size() && f_[i_] == '-') {
      left = true;
      ++i_;
    }
    int width = 0;
    if (!ReadNumber(width)) return false;
    if (width < 0) {
      left = true;
      width = -width;
    }
    // -1 means that no precision was given. A dot without digits gives 0, which for %s means an
    // empty field. A negative value taken through "*" acts like none.
    int precision = -1;
    if (i_ < f_.size() && f_[i_] == '.') {
      ++i_;
      if (!ReadNumber(precision)) return false;
    }
    // A format that ends inside a directive, such as a lone "%" at the end, fails here, as does
    // one with no argument left for the value. For %*.*f the width, the precision and the value
    // are taken in that order.
    if (i_ >= f_.size() || next_ >= args_.size()) return false;
    const char type = static_cast<char>(f_[i_++] | 0x20);  // directive letters ignore case
    const std::optional<std::string> field = FormatField(type, precision, args_[next_++].value());
    if (!field) return false;
    Pad(out, *field, width, left);
    return true;
  }

  // A written number, or '*' for the next argument.
  bool ReadNumber(int& v) {
    if (i_ < f_.size() && f_[i_] == '*') {
      ++i_;
      return TakeInt(v);
    }
    v = 0;
    while (i_ < f_.size() && f_[i_] >= '0' && f_[i_] <= '9') {
      v = v * 10 + (f_[i_++] - '0');
      // Checking after each digit keeps v at 100000 or less before the next multiplication, so the
      // int cannot overflow however many digits follow.
      if (v > kMaxField) return false;
    }
    return true;
  }

  bool TakeInt(int& v) {
    if (next_ >= args_.size()) return false;
    const auto& a = args_[next_++].value();
    // Same bound as a written width; it also keeps the negation of a
    // negative width (left alignment) from overflowing.
    if (const auto* i = std::get_if<int64_t>(&a)) {
      if (*i < -kMaxField || *i > kMaxField) return false;
      v = static_cast<int>(*i);
    } else if (const auto* u = std::get_if<uint64_t>(&a)) {
      if (*u > static_cast<uint64_t>(kMaxField)) return false;
      v = static_cast<int>(*u);
    } else {
      return false;
    }
    return true;
  }

  std::string_view f_;
  std::span<const TFormatArg> args_;
  // Both positions only move forward and are not reset, so a reader serves a single Run.
  size_t i_ = 0;
  size_t next_ = 0;
};

std::optional<std::string> TryFormat(std::string_view f, std::span<const TFormatArg> args) {
  return TFormatReader(f, args).Run();
}

}  // namespace

std::string SysErrorMessage(int errorNumber) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be in buf.
  const char* text = strerror_r(errorNumber, buf, sizeof buf);
  // The returned string is a copy, which matters because text may point into the local buf.
  return text ? text : "";
}

std::string SafeFormatArgs(std::string_view format, std::span<const TFormatArg> args) {
  // The fallback is joined by plain concatenation, so the faulty format is not interpreted a
  // second time.
  if (auto text = TryFormat(format, args)) return *text;
  return TranslateText("Format error: ") + std::string(format);
}

std::string ErrorCodeText(TErrorWord errorCode, std::string_view fileName, std::string_view extra) {
  std::string message;
  if (const char* severity = SeverityText(errorCode)) message = TranslateText(severity);
  const TErrorWord code = ErrorCodeOf(errorCode);
  // Assigning instead of appending drops a severity prefix: code 0 is no error, whatever the other
  // bits say.
  if (code == 0) {
    message = SysErrorMessage(0);
  } else if (const char* text = CodeText(code)) {
    message += TranslateText(text);
  } else {
    // The whole word is shown, not just the code, so severity and operation stay visible: 0x0163
    // has the unlisted code 0x63 and gives $00000163.
    message += SafeFormat(TranslateText("Unknown error code ($%.8x)"), errorCode);
  }

  const char* actionText = ActionText(errorCode);
  const std::string action = actionText ? TranslateText(actionText) : std::string();
  // Without a file name the extra text is left out as well.
  if (fileName.empty()) {
    return action.empty() ? message : message + " (-> " + action + ")";
  }
  // The message is text, not format: a "%" in it (a translation or a system
  // message) must not spoil the line.
  const std::string head = EscapePercent(message) + ": \"%s\"";
  // The file name and the extra text are arguments, so a "%" in them is copied unchanged. The word
  // 0x1102 with a.txt gives: Error - Could not open file: "a.txt" (-> Copy).
  if (action.empty()) {
    return extra.empty() ? SafeFormat(head, fileName) : SafeFormat(head + " (%s)", fileName, extra);
  }
  return extra.empty() ? SafeFormat(head + " (-> %s)", fileName, action)
                       : SafeFormat(head + " (%s) (-> %s)", fileName, extra, action);
}

}  // namespace tessary
