#include "environment/ErrorWords.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "environment/Translation.h"
#include "environment/Utf8.h"

namespace tessary {

namespace {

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
  char buf[32];
  std::snprintf(buf, sizeof buf, base == 16 ? "%llX" : "%llu",
                static_cast<unsigned long long>(magnitude));
  std::string digits = buf;
  if (precision > 0 && digits.size() < static_cast<size_t>(precision))
    digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Largest width or precision: silly values are format errors, not allocations.
constexpr int kMaxField = 100000;

// Formats; nullopt on any mismatch.
std::optional<std::string> TryFormat(std::string_view f, std::span<const TFormatArg> args) {
  std::string out;
  size_t next = 0;
  auto takeInt = [&](int& v) -> bool {
    if (next >= args.size()) return false;
    const auto& a = args[next++].value();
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
  };
  auto readNumber = [&](size_t& i, int& v) -> bool {
    if (i < f.size() && f[i] == '*') {
      ++i;
      return takeInt(v);
    }
    v = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
      v = v * 10 + (f[i++] - '0');
      if (v > kMaxField) return false;
    }
    return true;
  };

  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i++];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i < f.size() && f[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    bool left = false;
    if (i < f.size() && f[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    if (!readNumber(i, width)) return std::nullopt;
    if (width < 0) {
      left = true;
      width = -width;
    }
    int precision = -1;
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (!readNumber(i, precision)) return std::nullopt;
    }
    if (i >= f.size() || next >= args.size()) return std::nullopt;
    const char type = static_cast<char>(f[i++] | 0x20);  // directive letters ignore case
    const TFormatArg::Value& a = args[next++].value();
    const auto* si = std::get_if<int64_t>(&a);
    const auto* ui = std::get_if<uint64_t>(&a);
    const auto* fl = std::get_if<double>(&a);
    const auto* tx = std::get_if<std::string_view>(&a);
    std::string field;
    switch (type) {
      case 'd':
        if (si)
          field =
              IntegerField(*si < 0, *si < 0 ? 0 - static_cast<uint64_t>(*si) : *si, 10, precision);
        else if (ui)
          field = IntegerField(false, *ui, 10, precision);
        else
          return std::nullopt;
        break;
      case 'u':
        if (si)
          field = IntegerField(false, static_cast<uint64_t>(*si), 10, precision);
        else if (ui)
          field = IntegerField(false, *ui, 10, precision);
        else
          return std::nullopt;
        break;
      case 'x':
        if (si)
          field = IntegerField(false, static_cast<uint64_t>(*si), 16, precision);
        else if (ui)
          field = IntegerField(false, *ui, 16, precision);
        else
          return std::nullopt;
        break;
      case 's': {
        if (!tx) return std::nullopt;
        std::string_view text = *tx;
        if (precision >= 0 && Utf8Length(text) > static_cast<size_t>(precision)) {
          const std::u32string cut = DecodeUtf8(text).substr(0, static_cast<size_t>(precision));
          field = EncodeUtf8(cut);
        } else {
          field = text;
        }
        break;
      }
      case 'f':
      case 'e':
      case 'g': {
        if (!fl) return std::nullopt;
        const int prec = precision >= 0 ? precision : (type == 'f' ? 2 : 15);
        const char conversion[] = {'%', '.', '*',
                                   type == 'f' ? 'f' : static_cast<char>(type - 0x20), '\0'};
        const int n = std::snprintf(nullptr, 0, conversion, prec, *fl);
        if (n < 0) return std::nullopt;
        field.resize(static_cast<size_t>(n) + 1);
        std::snprintf(field.data(), field.size(), conversion, prec, *fl);
        field.resize(static_cast<size_t>(n));
        break;
      }
      default:
        return std::nullopt;
    }
    Pad(out, field, width, left);
  }
  return out;
}

}  // namespace

std::string SysErrorMessage(int errorNumber) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be in buf.
  const char* text = strerror_r(errorNumber, buf, sizeof buf);
  return text ? text : "";
}

std::string SafeFormatArgs(std::string_view format, std::span<const TFormatArg> args) {
  if (auto text = TryFormat(format, args)) return *text;
  return TranslateText("Format error: ") + std::string(format);
}

std::string ErrorCodeText(TErrorWord errorCode, std::string_view fileName, std::string_view extra) {
  std::string message;
  if (const char* severity = SeverityText(errorCode)) message = TranslateText(severity);
  const TErrorWord code = ErrorCodeOf(errorCode);
  if (code == 0) {
    message = SysErrorMessage(0);
  } else if (const char* text = CodeText(code)) {
    message += TranslateText(text);
  } else {
    message += SafeFormat(TranslateText("Unknown error code ($%.8x)"), errorCode);
  }

  const char* actionText = ActionText(errorCode);
  const std::string action = actionText ? TranslateText(actionText) : std::string();
  if (fileName.empty()) {
    return action.empty() ? message : message + " (-> " + action + ")";
  }
  // The message is text, not format: a "%" in it (a translation or a system
  // message) must not spoil the line.
  const std::string head = EscapePercent(message) + ": \"%s\"";
  if (action.empty()) {
    return extra.empty() ? SafeFormat(head, fileName) : SafeFormat(head + " (%s)", fileName, extra);
  }
  return extra.empty() ? SafeFormat(head + " (-> %s)", fileName, action)
                       : SafeFormat(head + " (%s) (-> %s)", fileName, extra, action);
}

}  // namespace tessary
