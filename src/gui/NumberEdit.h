#pragma once

// Single-line edit controls for integers: a key filter (TCustomNumEdit), a
// 64-bit value in decimal, hexadecimal, octal or binary notation, optionally
// byte by byte (TNumberEdit), and the same with limits checked when the field
// is left (TRangeEdit). Parsing and formatting are plain functions.

#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace tessary {

// Notation of a number edit (values 0 to 4).
enum TNumMode : int { nmDecimal, nmHex, nmOctal, nmBin, nmZeroDec };

// How a TNumberEdit shows its value.
struct TNumFormat {
  int Bits = 32;        // width of the value (digit counts, byte mode)
  int Digits = 0;       // minimum number of digits; 0 = automatic
  int GroupDigits = 0;  // a blank before every group of this many; 0 = none
  bool Prefix = true;   // "$", "%", "!" shown and recognised
  bool Bytes = false;   // every byte shown separately, joined by "_"
  TNumMode NumMode = nmDecimal;
};

// The prefix of a notation ("$", "%", "!" or empty).
QString NumPrefix(TNumMode mode);
// The radix of a notation.
int NumRadix(TNumMode mode);

// Key filter: may ch be typed into a field holding text (allSelected: the
// whole text is selected, so the key replaces it)? With prefixes, inputMode
// follows the deciding character (the first one of the trimmed text, or ch
// when the field is empty or all selected); without, it is left alone.
bool AcceptsNumChar(const QString& text, bool allSelected, char32_t ch, bool prefix,
                    TNumMode& inputMode);

// Reads a text of a number edit. Parts separated by "_" are bytes from the
// most significant: $12_$34 is 0x1234. A part that cannot be read counts as
// 0 and sets convertError (decimal parts beyond the signed 32-bit range too).
// A lone sign reads as 0. Without prefixes the notation is inputMode.
std::int64_t ParseNumText(const QString& text, bool prefix, TNumMode inputMode, bool& convertError);

// Minimum digit count of the shown number: Digits, or for the notations
// other than nmDecimal with Digits 0, the digits that Bits needs
// (32 bits: 8 hex, 11 octal, 32 binary, 10 zero-padded decimal).
int NumDigitCount(const TNumFormat& format);

// The text a number edit shows for value.
QString FormatNumValue(std::int64_t value, const TNumFormat& format);

// "Range check error (1 .. 65535)"; the limits in the notation of mode
// ("$1 .. $FF" in hexadecimal, "%" octal, "!" binary).
QString RangeErrorMessage(std::int32_t minValue, std::int32_t maxValue, TNumMode mode);

// A value outside the limits of a TRangeEdit.
class EUserRangeError : public std::range_error {
 public:
  EUserRangeError(std::int32_t min, std::int32_t max, TNumMode numMode);
  QString Message() const { return QString::fromUtf8(what()); }
};

// A line edit that lets only the characters through that IsValidChar
// accepts (all of them here); refused keys beep and are dropped.
class TCustomNumEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TCustomNumEdit(QWidget* parent = nullptr);

  virtual bool IsValidChar(char32_t ch);
  virtual void IncrementValue(std::int32_t delta);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
};

class TNumberEdit : public TCustomNumEdit {
  Q_OBJECT

 public:
  explicit TNumberEdit(QWidget* parent = nullptr);

  // Parses the current text (every call); never raises.
  std::int64_t GetValue();
  // Shows value in the control's notation, caret at the end.
  virtual void SetValue(std::int64_t value);
  // The last parse met an invalid part.
  bool CheckError() const { return FConvertError; }

  bool IsValidChar(char32_t ch) override;
  void IncrementValue(std::int32_t delta) override;

  int Bits() const { return FFormat.Bits; }
  void SetBits(int bits);
  int Digits() const { return FFormat.Digits; }
  void SetDigits(int digits);
  int GroupDigits() const { return FFormat.GroupDigits; }
  void SetGroupDigits(int group);
  bool Prefix() const { return FFormat.Prefix; }
  void SetPrefix(bool prefix);
  bool Bytes() const { return FFormat.Bytes; }
  void SetBytes(bool bytes);
  TNumMode NumMode() const { return FFormat.NumMode; }
  void SetNumMode(TNumMode mode);
  // The notation of the text being typed.
  TNumMode InputNumMode() const { return FInpNumMd; }
  Qt::Alignment Alignment() const { return alignment(); }
  void SetAlignment(Qt::Alignment alignment);
  // The value taken at the last key release or leaving, or given last.
  std::int64_t LastValue() const { return FValue; }

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void ChangeFormat(const TNumFormat& format);

  std::int64_t FValue = 0;
  TNumFormat FFormat;
  bool FConvertError = false;
  TNumMode FInpNumMd = nmDecimal;
};

class TRangeEdit : public TNumberEdit {
  Q_OBJECT

 public:
  explicit TRangeEdit(QWidget* parent = nullptr);

  // Clamps into [MinValue, MaxValue] unless both are equal.
  void SetValue(std::int64_t value) override;

  std::int64_t MinValue() const { return FMinValue; }
  void SetMinValue(std::int64_t value);
  std::int64_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(std::int64_t value);
  bool RangeCheck() const { return FRangeCheck; }
  void SetRangeCheck(bool check) { FRangeCheck = check; }
  // The last range test failed.
  bool RangeError() const { return FRangeError; }
  // The field's name in the range message: the text given here, else the
  // text of the label whose buddy the field is (none: the message alone).
  void SetFieldName(const QString& name) { FFieldName = name; }
  QString FieldName() const;

  // True when the limits are equal or value lies within them.
  bool CheckRange(std::int64_t value) const;
  // Tests the current text as leaving the field does; when it is out of
  // range: beep, focus back to the field and the range message (once, even
  // when asked again before it was shown). False when out of range.
  bool ValidateRange();

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ReportRangeError();

  std::int64_t FMinValue = 0;
  std::int64_t FMaxValue = 100;
  bool FRangeError = false;
  bool FRangeCheck = true;
  bool FReportPending = false;
  QString FFieldName;
};

}  // namespace tessary
