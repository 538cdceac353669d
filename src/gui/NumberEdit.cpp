/*
 * Turns typed text into 64-bit numbers and numbers back into hexadecimal, octal, binary or decimal
 * text, and builds line edits on these functions. A key is first screened by IsValidChar; on its
 * release the text is parsed into FValue but left as typed, and on leaving the field the value is
 * read again and written back in the field's format. TRangeEdit puts a check before that last
 * step: a value out of range keeps its text, and a message follows once the focus change is over.
 * FInpNumMd, the notation for reading, can differ from FFormat.NumMode, the one for writing.
 */
#include "gui/NumberEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <limits>

#include "environment/StrUtils.h"
#include "gui/MsgDialogs.h"
#include "gui/Translate.h"

namespace tessary {

namespace {

// Bits per digit of the notations whose radix is a power of two.
int BitsPerDigit(TNumMode mode) {
  // 0 marks a notation without a whole number of bits per digit; NumRadix and NumDigitCount test
  // for it.
  switch (mode) {
    case nmHex:
      return 4;
    case nmOctal:
      return 3;
    case nmBin:
      return 1;
    default:
      return 0;
  }
}

// Digits of one byte in byte mode.
int DigitsPerByte(TNumMode mode) {
  switch (mode) {
    case nmHex:
      return 2;
    case nmBin:
      return 8;
    default:
      return 3;
  }
}

// Text without a prefix character counts as decimal. nmZeroDec never comes out of here, as both
// decimal modes are read the same way.
TNumMode ModeOfPrefixChar(char32_t ch) {
  switch (ch) {
    case U'$':
      return nmHex;
    case U'%':
      return nmOctal;
    case U'!':
      return nmBin;
    default:
      return nmDecimal;
  }
}

bool IsAcceptedFor(TNumMode mode, char32_t ch) {
  // Control characters and the space pass, so that Backspace or Enter reach QLineEdit and blanks
  // can be typed between digits.
  if (ch < 33) return true;
  if (ch > 255) return false;
  switch (mode) {
    case nmHex:
      return ch == U'$' || (ch >= U'0' && ch <= U'9') || (ch >= U'A' && ch <= U'F') ||
             (ch >= U'a' && ch <= U'f');
    case nmOctal:
      return ch == U'%' || (ch >= U'0' && ch <= U'7');
    case nmBin:
      return ch == U'!' || ch == U'0' || ch == U'1';
    case nmDecimal:
    case nmZeroDec:
      return ch == U'+' || ch == U'-' || (ch >= U'0' && ch <= U'9');
  }
  return false;
}

// A signed 32-bit decimal number with optional sign; false for anything else.
bool ParseDecimalPart(const std::string& text, std::int64_t& value) {
  std::string_view s = text;
  bool negative = false;
  // std::from_chars takes no plus sign, so the sign is read by hand. The magnitude needs 64 bits
  // because 2147483648 is valid with a minus and too large without.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  std::int64_t magnitude = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return false;
  value = v;
  return true;
}

bool ParsePart(const std::string& part, TNumMode mode, std::int64_t& value) {
  value = 0;
  const std::string s = RemoveBlanks(part);
  switch (mode) {
    case nmHex:
      return TryHexToInt64(s, value);
    case nmOctal:
      return TryOctToInt64(s, value);
    case nmBin:
      return TryBinToInt64(s, value);
    case nmDecimal:
    case nmZeroDec:
      return ParseDecimalPart(s, value);
  }
  return false;
}

// One number with at least `digits` digits, groups and prefix.
std::string FormatOne(std::int64_t value, int digits, const TNumFormat& format) {
  // The hexadecimal, octal and binary forms show the low 32 bits as a pattern, so -1 has all 32
  // set; the decimal forms get the full signed value.
  const auto low32 = static_cast<std::uint32_t>(value);
  std::string text;
  switch (format.NumMode) {
    case nmHex:
      text = IntToHexGroups(low32, digits, format.GroupDigits);
      break;
    case nmOctal:
      text = IntToOctGroups(low32, digits, format.GroupDigits);
      break;
    case nmBin:
      text = IntToBinGroups(low32, digits, format.GroupDigits);
      break;
    case nmDecimal:
      text = IntToDecGroups(digits, format.GroupDigits, false, value);
      break;
    case nmZeroDec:
      text = IntToDecGroups(digits, format.GroupDigits, true, value);
      break;
  }
  if (format.Prefix) text = NumPrefix(format.NumMode).toStdString() + text;
  return text;
}

std::string RangeLimit(std::int32_t value, TNumMode mode) {
  const auto bits = static_cast<std::uint32_t>(value);
  switch (mode) {
    case nmHex:
      return "$" + IntToHexGroups(bits, 0, 0);
    case nmOctal:
      return "%" + IntToOctGroups(bits, 0, 0);
    case nmBin:
      return "!" + IntToBinGroups(bits, 0, 0);
    default:
      return std::to_string(value);
  }
}

}  // namespace

QString NumPrefix(TNumMode mode) {
  switch (mode) {
    case nmHex:
      return QStringLiteral("$");
    case nmOctal:
      return QStringLiteral("%");
    case nmBin:
      return QStringLiteral("!");
    default:
      return {};
  }
}

int NumRadix(TNumMode mode) {
  const int bits = BitsPerDigit(mode);
  return bits == 0 ? 10 : 1 << bits;
}

bool AcceptsNumChar(const QString& text, bool allSelected, char32_t ch, bool prefix,
                    TNumMode& inputMode) {
  const QString s = text.trimmed();
  // The first character decides the notation; when the text is empty or about to be replaced, the
  // typed one becomes that first character. With prefix on, an A is accepted after "$1" and
  // refused after "1". With prefix off, inputMode keeps the caller's value.
  const char32_t decider = !s.isEmpty() && !allSelected ? s.front().unicode() : ch;
  if (prefix) inputMode = ModeOfPrefixChar(decider);
  return IsAcceptedFor(inputMode, ch);
}

std::int64_t ParseNumText(const QString& text, bool prefix, TNumMode inputMode,
                          bool& convertError) {
  convertError = false;
  std::string s = Trim(text.toStdString());
  // A lone sign is a number still being typed: like empty text it reads as 0 without an error.
  if (s == "+" || s == "-") s.clear();
  if (s.empty()) return 0;
  const TNumMode mode =
      prefix ? ModeOfPrefixChar(static_cast<unsigned char>(s.front())) : inputMode;
  std::uint64_t v = 0;  // unsigned: shifting bytes out at the top is intended
  while (!s.empty()) {
    const size_t bar = s.find('_');
    const std::string part = s.substr(0, bar);
    s.erase(0, bar == std::string::npos ? s.size() : bar + 1);
    std::int64_t partValue = 0;
    if (!ParsePart(part, mode, partValue)) convertError = true;
    // Parts are bytes from high to low: "$12_$34" gives 18 * 256 + 52 = 4660. A part is not held
    // to 255, so a decimal "1_300" is 256 + 300 = 556. A part that fails sets convertError, and
    // the rest are still read.
    v = v * 256 + static_cast<std::uint64_t>(partValue);
  }
  return static_cast<std::int64_t>(v);
}

int NumDigitCount(const TNumFormat& format) {
  if (format.NumMode == nmDecimal || format.Digits != 0) return format.Digits;
  const int bits = std::min(format.Bits, 63);
  const int perDigit = BitsPerDigit(format.NumMode);
  // Digits of the largest value, rounded up by adding one half and rounding
  // halves to even, as the stored forms of this control always did (12 bits
  // give 4 hexadecimal digits, 32 give 8).
  const double digits = perDigit != 0
                            ? static_cast<double>(bits) / perDigit
                            : std::log(static_cast<double>(PowerOfTwo(bits))) / std::log(10.0);
  // std::round would not do here: 32 bits in hexadecimal make 8.5, which it would turn into 9
  // digits. In octal the sum is 11.17 and in nmZeroDec 10.13, giving 11 and 10.
  return static_cast<int>(std::nearbyint(digits + 0.5));
}

QString FormatNumValue(std::int64_t value, const TNumFormat& format) {
  if (!format.Bytes) return QString::fromStdString(FormatOne(value, NumDigitCount(format), format));
  const int bits = format.Bits == 0 ? 32 : format.Bits;
  const int count = (bits - 1) / 8 + 1;
  const int digits = DigitsPerByte(format.NumMode);
  std::string text;
  std::int64_t v = value;
  // The lowest byte comes first and each next one is put before it with its own prefix: 4660 in 16
  // bits, hexadecimal, is "$34" and then "$12_$34". Bytes above count are left out.
  for (int i = 0; i < count; ++i) {
    const std::string byte = FormatOne(v & 0xFF, digits, format);
    text = i == 0 ? byte : byte + "_" + text;
    v /= 256;
  }
  return QString::fromStdString(text);
}

QString RangeErrorMessage(std::int32_t minValue, std::int32_t maxValue, TNumMode mode) {
  return _d("Range check error") + " (" + QString::fromStdString(RangeLimit(minValue, mode)) +
         " .. " + QString::fromStdString(RangeLimit(maxValue, mode)) + ")";
}

EUserRangeError::EUserRangeError(std::int32_t min, std::int32_t max, TNumMode numMode)
    : std::range_error(RangeErrorMessage(min, max, numMode).toStdString()) {}

// ---- TCustomNumEdit ---------------------------------------------------------

TCustomNumEdit::TCustomNumEdit(QWidget* parent) : QLineEdit(parent) {}

bool TCustomNumEdit::IsValidChar(char32_t /*ch*/) {
  return true;
}

void TCustomNumEdit::IncrementValue(std::int32_t /*delta*/) {}

void TCustomNumEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  // Shortcuts (paste, cut, select all) come with a control character or
  // none, so they pass; QLineEdit refuses paste and cut when read-only.
  if (!typed.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    for (const char32_t ch : typed.toUcs4()) {
      // One refused character drops the whole key event, and accepting the event keeps it from
      // going on to the parent widget.
      if (!IsValidChar(ch)) {
        QApplication::beep();
        event->accept();
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}

void TCustomNumEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Entering by keyboard selects everything (QLineEdit does so for Tab);
  // a click places the caret where the mouse is.
  if (event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason &&
      event->reason() != Qt::ActiveWindowFocusReason)
    selectAll();
}

// ---- TNumberEdit ------------------------------------------------------------

TNumberEdit::TNumberEdit(QWidget* parent) : TCustomNumEdit(parent) {
  setText(QStringLiteral("0"));
}

bool TNumberEdit::IsValidChar(char32_t ch) {
  const bool allSelected = hasSelectedText() && selectedText() == text();
  // FInpNumMd goes in by reference: with Prefix on, a "$" typed first makes the field read
  // hexadecimal whatever its format.
  return AcceptsNumChar(text(), allSelected, ch, FFormat.Prefix, FInpNumMd);
}

std::int64_t TNumberEdit::GetValue() {
  const std::int64_t v = ParseNumText(text(), FFormat.Prefix, FInpNumMd, FConvertError);
  if (FConvertError) QApplication::beep();
  return v;
}

void TNumberEdit::SetValue(std::int64_t value) {
  const bool changed = value != FValue;
  FValue = value;
  setText(FormatNumValue(value, FFormat));
  end(false);
  // setText clears the modified flag, so the flag is set after it.
  if (changed) setModified(true);
}

void TNumberEdit::IncrementValue(std::int32_t delta) {
  SetValue(FValue + delta);
}

void TNumberEdit::ChangeFormat(const TNumFormat& format) {
  FFormat = format;
  // The text is rebuilt from the stored value and not parsed again, since the old notation may not
  // be readable under the new format.
  SetValue(FValue);
}

void TNumberEdit::SetBits(int bits) {
  if (bits == 0) bits = 32;
  if (bits == FFormat.Bits) return;
  TNumFormat f = FFormat;
  f.Bits = bits;
  ChangeFormat(f);
}

void TNumberEdit::SetDigits(int digits) {
  if (digits == FFormat.Digits) return;
  TNumFormat f = FFormat;
  f.Digits = digits;
  ChangeFormat(f);
}

void TNumberEdit::SetGroupDigits(int group) {
  if (group == FFormat.GroupDigits) return;
  TNumFormat f = FFormat;
  f.GroupDigits = group;
  ChangeFormat(f);
}

void TNumberEdit::SetPrefix(bool prefix) {
  if (prefix == FFormat.Prefix) return;
  TNumFormat f = FFormat;
  f.Prefix = prefix;
  ChangeFormat(f);
}

void TNumberEdit::SetBytes(bool bytes) {
  if (bytes == FFormat.Bytes) return;
  TNumFormat f = FFormat;
  f.Bytes = bytes;
  ChangeFormat(f);
}

void TNumberEdit::SetNumMode(TNumMode mode) {
  // This comes before the early return because a typed prefix may have changed FInpNumMd while
  // FFormat.NumMode stayed the same.
  FInpNumMd = mode;
  if (mode == FFormat.NumMode) return;
  TNumFormat f = FFormat;
  f.NumMode = mode;
  ChangeFormat(f);
}

void TNumberEdit::SetAlignment(Qt::Alignment alignment) {
  setAlignment(alignment);
}

void TNumberEdit::keyReleaseEvent(QKeyEvent* event) {
  TCustomNumEdit::keyReleaseEvent(event);
  // FValue follows the typing, but the text is not rewritten: SetValue would reformat it and move
  // the caret to the end after each key.
  if (!event->isAutoRepeat() && !isReadOnly()) FValue = GetValue();
}

void TNumberEdit::focusOutEvent(QFocusEvent* event) {
  // The text gets its final format before QLineEdit handles the event and may emit
  // editingFinished, so slots read the finished text.
  SetValue(GetValue());
  TCustomNumEdit::focusOutEvent(event);
}

// ---- TRangeEdit -------------------------------------------------------------

TRangeEdit::TRangeEdit(QWidget* parent) : TNumberEdit(parent) {}

bool TRangeEdit::CheckRange(std::int64_t value) const {
  // Equal limits mean that there is no range; SetValue follows the same rule.
  return FMinValue == FMaxValue || (FMinValue <= value && value <= FMaxValue);
}

void TRangeEdit::SetValue(std::int64_t value) {
  if (FMinValue != FMaxValue) value = std::clamp(value, FMinValue, FMaxValue);
  TNumberEdit::SetValue(value);
}

void TRangeEdit::SetMinValue(std::int64_t value) {
  FMinValue = value;
  SetValue(FValue);
}

void TRangeEdit::SetMaxValue(std::int64_t value) {
  FMaxValue = value;
  SetValue(FValue);
}

bool TRangeEdit::ValidateRange() {
  const std::int64_t v = GetValue();
  // Stored directly, since SetValue would clamp the number and rewrite the text, and the user
  // should find in the field what the message is about.
  FValue = v;
  if (!FRangeCheck) {
    FRangeError = false;
    return true;
  }
  FRangeError = !CheckRange(v);
  if (FRangeError) ReportRangeError();
  return !FRangeError;
}

void TRangeEdit::ReportRangeError() {
  QApplication::beep();
  // One report at a time. While the flag is set, focusOutEvent also skips the check, so the
  // message box taking the focus starts no second report.
  if (FReportPending) return;
  FReportPending = true;
  // The message waits until the focus change that left the field is over;
  // then the field takes the focus back, its text as typed.
  QPointer<TRangeEdit> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // The window closed meanwhile (Cancel): nothing to report any more.
    if (!self->isVisible()) {
      // If the flag stayed set, later checks on leaving the field would be skipped.
      self->FReportPending = false;
      return;
    }
    self->setFocus(Qt::OtherFocusReason);
    const EUserRangeError error(static_cast<std::int32_t>(self->FMinValue),
                                static_cast<std::int32_t>(self->FMaxValue), self->NumMode());
    const QString field = self->FieldName();
    ErrorDialog(field.isEmpty() ? error.Message() : field + ": " + error.Message());
    // The message box runs an event loop of its own, in which the field may be destroyed.
    if (!self) return;
    self->FReportPending = false;
    self->setFocus(Qt::OtherFocusReason);
  });
}

QString TRangeEdit::FieldName() const {
  QString name = FFieldName;
  if (name.isEmpty()) {
    for (const QLabel* label : window()->findChildren<QLabel*>()) {
      if (label->buddy() == this) name = label->text();
    }
  }
  // The caption as read: without its accelerator mark and closing colon.
  name.replace("&&", QChar(1));
  // A doubled ampersand stands for a literal one and is held as character 1 while the single marks
  // go: "R&&D &rate:" ends as "R&D rate".
  name.remove('&');
  name.replace(QChar(1), '&');
  name = name.trimmed();
  if (name.endsWith(':')) name.chop(1);
  return name;
}

void TRangeEdit::focusOutEvent(QFocusEvent* event) {
  // Leaving for a menu or another window is not leaving the field.
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason ||
      FReportPending) {
    TCustomNumEdit::focusOutEvent(event);
    return;
  }
  if (ValidateRange()) {
    TNumberEdit::focusOutEvent(event);
  } else {
    // TNumberEdit::focusOutEvent is bypassed because it would write a value back over the text
    // that is out of range.
    TCustomNumEdit::focusOutEvent(event);
  }
}

}  // namespace tessary
