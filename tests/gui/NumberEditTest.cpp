/*
 * Exercises number entry from the single key to the finished field. The free functions for
 * filtering, parsing and formatting are tested with data tables, where each _data slot fills the
 * rows and Qt runs the slot of the same name once per row. The widgets are then driven with real
 * key presses and focus changes to show that they use the same rules. Two ideas run through it:
 * with prefixes on, the first character picks the notation, and otherwise the mode set on the
 * control does. The focus test also relies on queued message answers, which it clears at the end.
 */
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include "gui/MsgDialogs.h"
#include "gui/NumberEdit.h"

using namespace tessary;

// The test tables keep their cells in QVariant, which can hold this enum only once it is declared
// as a metatype.
Q_DECLARE_METATYPE(TNumMode)

// The numeric edit's key filter, parser and formatter as tables, and the
// range edit's clamping and its check when the field is left.
class NumberEditTest : public QObject {
  Q_OBJECT

 private slots:
  // The streamed values must follow the order and the exact types of the columns, which is why the
  // characters are wrapped in uint().
  void keyFilter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allSelected");
    QTest::addColumn<uint>("ch");
    QTest::addColumn<bool>("prefix");
    QTest::addColumn<TNumMode>("modeBefore");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<TNumMode>("modeAfter");

    // With prefixes the first character decides the notation.
    QTest::newRow("empty, $ starts hex")
        << "" << false << uint('$') << true << nmDecimal << true << nmHex;
    QTest::newRow("hex digit after $")
        << "$1" << false << uint('F') << true << nmDecimal << true << nmHex;
    QTest::newRow("lower hex after $")
        << "$1" << false << uint('a') << true << nmDecimal << true << nmHex;
    QTest::newRow("G after $") << "$1" << false << uint('G') << true << nmDecimal << false << nmHex;
    // A refused key still updates the mode: the text "1" is decimal, so nmHex becomes nmDecimal
    // although F is rejected.
    QTest::newRow("F after decimal 1")
        << "1" << false << uint('F') << true << nmHex << false << nmDecimal;
    QTest::newRow("$ after decimal 12")
        << "12" << false << uint('$') << true << nmDecimal << false << nmDecimal;
    // With everything selected the key replaces the text, so the filter has to judge it as the
    // first character. The same key is refused in the row above, where 12 would stay.
    QTest::newRow("$ replaces selected 12")
        << "12" << true << uint('$') << true << nmDecimal << true << nmHex;
    QTest::newRow("leading blanks ignored")
        << "  $1" << false << uint('c') << true << nmDecimal << true << nmHex;
    QTest::newRow("octal 7") << "%1" << false << uint('7') << true << nmDecimal << true << nmOctal;
    QTest::newRow("octal 8") << "%1" << false << uint('8') << true << nmDecimal << false << nmOctal;
    QTest::newRow("binary 1") << "!1" << false << uint('1') << true << nmDecimal << true << nmBin;
    QTest::newRow("binary 2") << "!1" << false << uint('2') << true << nmDecimal << false << nmBin;
    QTest::newRow("empty, % starts octal")
        << "" << false << uint('%') << true << nmDecimal << true << nmOctal;
    QTest::newRow("empty, ! starts binary")
        << "" << false << uint('!') << true << nmHex << true << nmBin;
    QTest::newRow("minus in decimal")
        << "" << false << uint('-') << true << nmDecimal << true << nmDecimal;
    // The filter looks at the kind of character and not at its place, so a second sign gets
    // through here.
    QTest::newRow("plus after minus")
        << "-" << false << uint('+') << true << nmDecimal << true << nmDecimal;
    QTest::newRow("minus in hex") << "$1" << false << uint('-') << true << nmDecimal << false
                                  << nmHex;
    QTest::newRow("letter in empty decimal")
        << "" << false << uint('x') << true << nmDecimal << false << nmDecimal;
    QTest::newRow("blank always") << "!1" << false << uint(' ') << true << nmDecimal << true
                                  << nmBin;
    QTest::newRow("backspace always")
        << "!1" << false << uint('\b') << true << nmDecimal << true << nmBin;
    // This code is a digit in Unicode, so a test for digits in general would let it in; only the
    // plain digits count.
    QTest::newRow("code above 255")
        << "" << false << uint(0x0660) << true << nmDecimal << false << nmDecimal;
    // An accented letter lies below 256 but is still no hex digit.
    QTest::newRow("latin-1 letter")
        << "$1" << false << uint(0xE9) << true << nmDecimal << false << nmHex;
    // Without prefixes the notation set with NumMode stays.
    QTest::newRow("no prefix, hex digit")
        << "" << false << uint('b') << false << nmHex << true << nmHex;
    // Here $ is accepted in hex mode even after another digit, since the text no longer decides
    // the notation; in decimal mode it is refused, as the later row shows.
    QTest::newRow("no prefix, $ still typed")
        << "1" << false << uint('$') << false << nmHex << true << nmHex;
    QTest::newRow("no prefix, zero-padded")
        << "" << false << uint('+') << false << nmZeroDec << true << nmZeroDec;
    QTest::newRow("no prefix, $ in decimal")
        << "" << false << uint('$') << false << nmDecimal << false << nmDecimal;
    QTest::newRow("no prefix, 9 in octal")
        << "" << false << uint('9') << false << nmOctal << false << nmOctal;
  }

  void keyFilter() {
    QFETCH(QString, text);
    QFETCH(bool, allSelected);
    QFETCH(uint, ch);
    QFETCH(bool, prefix);
    QFETCH(TNumMode, modeBefore);
    QFETCH(bool, accepted);
    QFETCH(TNumMode, modeAfter);
    // AcceptsNumChar writes the resulting notation back through its last argument, so it works on
    // a copy that can be compared afterwards.
    TNumMode mode = modeBefore;
    QCOMPARE(AcceptsNumChar(text, allSelected, ch, prefix, mode), accepted);
    QCOMPARE(mode, modeAfter);
  }

  // Keys typed into the control go through the same filter; a refused key
  // leaves the text alone and the value follows every key release.
  void typingIntoControl() {
    TNumberEdit edit;
    // The control starts as "0". Unless that is selected, $ would follow a decimal digit and be
    // refused.
    edit.selectAll();
    // The g is dropped because it is no hex digit, which leaves $1F, or 1 * 16 + 15 = 31.
    QTest::keyClicks(&edit, "$1Fg");
    QCOMPARE(edit.text(), QString("$1F"));
    QCOMPARE(edit.LastValue(), 31);
    QCOMPARE(edit.InputNumMode(), nmHex);

    edit.selectAll();
    // The first key replaces the hex text, so 1 switches the notation back to decimal. F is then
    // refused and 2 is appended, giving 12.
    QTest::keyClicks(&edit, "1F2");
    QCOMPARE(edit.text(), QString("12"));
    QCOMPARE(edit.LastValue(), 12);
    QCOMPARE(edit.InputNumMode(), nmDecimal);

    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), QString("1"));
    QCOMPARE(edit.LastValue(), 1);
  }

  // A row with an error normally expects the value 0; "_5" is the exception, being reported as an
  // error while still giving 5.
  void parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("prefix");
    QTest::addColumn<TNumMode>("inputMode");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("error");

    // An underscore separates bytes, the highest first: $12_$34 is 0x12 * 256 + 0x34. The prefix
    // may be left out after the first byte, as the next row shows.
    QTest::newRow("bytes in hex") << "$12_$34" << true << nmDecimal << qint64(0x1234) << false;
    QTest::newRow("later byte without $")
        << "$12_34" << true << nmDecimal << qint64(0x1234) << false;
    // Decimal parts are bytes as well, so 1_2 is 1 * 256 + 2 = 258.
    QTest::newRow("decimal bytes") << "1_2" << true << nmDecimal << qint64(258) << false;
    // A bar with nothing after it adds no byte; otherwise the result would be 12 * 256 = 3072.
    QTest::newRow("trailing bar") << "12_" << true << nmDecimal << qint64(12) << false;
    QTest::newRow("empty first byte") << "_5" << true << nmDecimal << qint64(5) << true;
    // A sign with no digits reads as 0 without an error, just as an empty or blank text does.
    QTest::newRow("lone minus") << "-" << true << nmDecimal << qint64(0) << false;
    QTest::newRow("lone plus") << " + " << true << nmDecimal << qint64(0) << false;
    QTest::newRow("empty") << "" << true << nmDecimal << qint64(0) << false;
    QTest::newRow("blanks") << "   " << true << nmHex << qint64(0) << false;
    QTest::newRow("signed decimal") << "-42" << true << nmDecimal << qint64(-42) << false;
    QTest::newRow("plus sign") << "+42" << true << nmDecimal << qint64(42) << false;
    QTest::newRow("grouped decimal")
        << "1 234 567" << true << nmDecimal << qint64(1234567) << false;
    QTest::newRow("int32 max") << "2147483647" << true << nmDecimal << qint64(2147483647) << false;
    // Decimal input is held to the signed 32-bit range although the result type has 64 bits; hex
    // input can go beyond it, as the 64-bit row below shows.
    QTest::newRow("int32 max + 1") << "2147483648" << true << nmDecimal << qint64(0) << true;
    QTest::newRow("int32 min") << "-2147483648" << true << nmDecimal << qint64(-2147483648LL)
                               << false;
    QTest::newRow("int32 min - 1") << "-2147483649" << true << nmDecimal << qint64(0) << true;
    QTest::newRow("far beyond") << "99999999999999999999" << true << nmDecimal << qint64(0) << true;
    QTest::newRow("letter in decimal") << "12a" << true << nmDecimal << qint64(0) << true;
    // With prefixes the first character decides: "-" means decimal.
    QTest::newRow("minus before $") << "-$10" << true << nmHex << qint64(0) << true;
    // Without prefixes the mode is fixed, so a sign is allowed in front of hex digits: -10 is -16.
    QTest::newRow("no prefix, negative hex") << "-10" << false << nmHex << qint64(-16) << false;
    QTest::newRow("64-bit hex") << "$7FFFFFFFFFFFFFFF" << true << nmDecimal
                                << qint64(0x7FFFFFFFFFFFFFFFLL) << false;
    QTest::newRow("bad hex") << "$1G" << true << nmDecimal << qint64(0) << true;
    QTest::newRow("octal") << "%17" << true << nmDecimal << qint64(15) << false;
    QTest::newRow("bad octal") << "%18" << true << nmDecimal << qint64(0) << true;
    // Blanks between digits are skipped, so grouped output can be read back: 1010 0101 is 0xA5.
    QTest::newRow("binary") << "!1010 0101" << true << nmDecimal << qint64(0xA5) << false;
    QTest::newRow("bad binary") << "!102" << true << nmDecimal << qint64(0) << true;
    QTest::newRow("no prefix, hex mode") << "1F" << false << nmHex << qint64(31) << false;
    QTest::newRow("no prefix, octal mode") << "-17" << false << nmOctal << qint64(-15) << false;
    // With prefixes off, $ has no special meaning and is simply a wrong character in a decimal
    // number.
    QTest::newRow("no prefix, $ read as decimal")
        << "$10" << false << nmDecimal << qint64(0) << true;
  }

  void parse() {
    QFETCH(QString, text);
    QFETCH(bool, prefix);
    QFETCH(TNumMode, inputMode);
    QFETCH(qint64, value);
    QFETCH(bool, error);
    // The flag starts as the opposite of what is expected, so a parser that forgets to set it
    // fails in both directions.
    bool convertError = !error;
    QCOMPARE(ParseNumText(text, prefix, inputMode, convertError), value);
    QCOMPARE(convertError, error);
  }

  void digitCount_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<TNumMode>("mode");
    QTest::addColumn<int>("digits");
    // Each row gives the digits needed for the largest value of that width. For 16 bits, 65535
    // takes 5 decimal digits and 6 octal ones. At 12 bits hex still uses 4 digits, not 3, because
    // the width is rounded up to whole bytes; 64 bits allow for 19 decimal digits, the length of
    // the signed maximum.
    const struct {
      int bits, hex, octal, bin, zeroDec;
    } rows[] = {{12, 4, 4, 12, 4}, {16, 4, 6, 16, 5}, {32, 8, 11, 32, 10}, {64, 16, 22, 64, 19}};
    for (const auto& r : rows) {
      const QByteArray bits = QByteArray::number(r.bits);
      QTest::newRow(bits + " hex") << r.bits << nmHex << r.hex;
      QTest::newRow(bits + " octal") << r.bits << nmOctal << r.octal;
      QTest::newRow(bits + " binary") << r.bits << nmBin << r.bin;
      QTest::newRow(bits + " zero-padded") << r.bits << nmZeroDec << r.zeroDec;
      // Plain decimal has no fixed width, which is expressed as 0.
      QTest::newRow(bits + " decimal") << r.bits << nmDecimal << 0;
    }
  }

  void digitCount() {
    QFETCH(int, bits);
    QFETCH(TNumMode, mode);
    QFETCH(int, digits);
    TNumFormat format;
    format.Bits = bits;
    format.NumMode = mode;
    QCOMPARE(NumDigitCount(format), digits);
    format.Digits = 3;  // a set digit count wins in every notation
    QCOMPARE(NumDigitCount(format), 3);
  }

  // In these rows 0 digits means that the width follows from the bits and the notation, and a
  // group of 0 means no grouping.
  void format_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("prefix");
    QTest::addColumn<bool>("bytes");
    QTest::addColumn<TNumMode>("mode");
    QTest::addColumn<QString>("text");

    QTest::newRow("decimal") << qint64(42) << 32 << 0 << 0 << true << false << nmDecimal << "42";
    QTest::newRow("decimal negative")
        << qint64(-42) << 32 << 0 << 0 << true << false << nmDecimal << "-42";
    // A set width pads plain decimal with blanks on the left, not with zeros.
    QTest::newRow("decimal width")
        << qint64(42) << 32 << 5 << 0 << true << false << nmDecimal << "   42";
    QTest::newRow("decimal 64-bit")
        << qint64(5000000000LL) << 64 << 0 << 0 << true << false << nmDecimal << "5000000000";
    // Groups are counted from the right, so the leading group may be shorter: 1 234 567.
    QTest::newRow("decimal groups")
        << qint64(1234567) << 32 << 0 << 3 << true << false << nmDecimal << "1 234 567";
    QTest::newRow("zero-padded 32")
        << qint64(42) << 32 << 0 << 0 << true << false << nmZeroDec << "0000000042";
    QTest::newRow("zero-padded 16")
        << qint64(42) << 16 << 0 << 0 << true << false << nmZeroDec << "00042";
    // The minus sign comes on top of the five digits, so the text is six characters long.
    QTest::newRow("zero-padded negative")
        << qint64(-42) << 16 << 0 << 0 << true << false << nmZeroDec << "-00042";
    QTest::newRow("hex 32") << qint64(255) << 32 << 0 << 0 << true << false << nmHex << "$000000FF";
    QTest::newRow("hex 16") << qint64(255) << 16 << 0 << 0 << true << false << nmHex << "$00FF";
    QTest::newRow("hex 12") << qint64(255) << 12 << 0 << 0 << true << false << nmHex << "$00FF";
    // Hex shows the bit pattern and no sign: the low 32 bits of -5 are 2^32 - 5, or FFFFFFFB.
    QTest::newRow("hex negative, low 32 bits")
        << qint64(-5) << 32 << 0 << 0 << true << false << nmHex << "$FFFFFFFB";
    // The digit count is a minimum. A longer number is written in full, because cutting it to two
    // digits would show another value.
    QTest::newRow("hex wider than digits")
        << qint64(0x12345) << 32 << 2 << 0 << true << false << nmHex << "$12345";
    QTest::newRow("hex no prefix")
        << qint64(255) << 16 << 0 << 0 << false << false << nmHex << "00FF";
    QTest::newRow("hex groups") << qint64(0xABCD) << 16 << 0 << 2 << true << false << nmHex
                                << "$AB CD";
    QTest::newRow("octal 32") << qint64(8) << 32 << 0 << 0 << true << false << nmOctal
                              << "%00000000010";
    QTest::newRow("octal 16") << qint64(8) << 16 << 0 << 0 << true << false << nmOctal << "%000010";
    QTest::newRow("binary 16") << qint64(5) << 16 << 0 << 0 << true << false << nmBin
                               << "!0000000000000101";
    QTest::newRow("binary 12 groups")
        << qint64(5) << 12 << 0 << 4 << true << false << nmBin << "!0000 0000 0101";
    QTest::newRow("bytes hex 16") << qint64(0x1234) << 16 << 0 << 0 << true << true << nmHex
                                  << "$12_$34";
    // The number of bytes follows from the bits, so leading zero bytes are shown as well.
    QTest::newRow("bytes hex 32") << qint64(0x1234) << 32 << 0 << 0 << true << true << nmHex
                                  << "$00_$00_$12_$34";
    // Twelve bits take two bytes: 0xABC splits into 0x0A and 0xBC.
    QTest::newRow("bytes hex 12") << qint64(0xABC) << 12 << 0 << 0 << true << true << nmHex
                                  << "$0A_$BC";
    // Each decimal byte is padded to three places with blanks, enough for 255; the zero-padded
    // mode below fills the same places with zeros.
    QTest::newRow("bytes decimal")
        << qint64(0x0102) << 16 << 0 << 0 << true << true << nmDecimal << "  1_  2";
    QTest::newRow("bytes zero-padded")
        << qint64(0x0102) << 16 << 0 << 0 << true << true << nmZeroDec << "001_002";
    QTest::newRow("bytes binary") << qint64(0x0102) << 16 << 0 << 0 << true << true << nmBin
                                  << "!00000001_!00000010";
    // The width holds for each byte and not for the whole number: 0xFF is 377 and 0x01 is 001 in
    // octal.
    QTest::newRow("bytes octal no prefix")
        << qint64(0xFF01) << 16 << 0 << 0 << false << true << nmOctal << "377_001";
  }

  void format() {
    QFETCH(qint64, value);
    QFETCH(int, bits);
    QFETCH(int, digits);
    QFETCH(int, group);
    QFETCH(bool, prefix);
    QFETCH(bool, bytes);
    QFETCH(TNumMode, mode);
    QFETCH(QString, text);
    TNumFormat f;
    f.Bits = bits;
    f.Digits = digits;
    f.GroupDigits = group;
    f.Prefix = prefix;
    f.Bytes = bytes;
    f.NumMode = mode;
    QCOMPARE(FormatNumValue(value, f), text);
    // What is shown reads back as the value (within the shown bits).
    const bool decimal = mode == nmDecimal || mode == nmZeroDec;
    // Large decimal values are left out because the parser refuses decimal input beyond 32 bits;
    // 5000000000 can be shown but not read back.
    if (!decimal || (value >= INT32_MIN && value <= INT32_MAX)) {
      bool error = true;
      const qint64 back = ParseNumText(text, prefix, mode, error);
      QVERIFY(!error);
      // For 16 bits this gives 0xFFFF. Shifting a 64-bit value by 64 is undefined in C++, so the
      // full width uses -1, which has all bits set.
      const qint64 mask = bits >= 64 ? -1 : (qint64(1) << bits) - 1;
      // Masking both sides lets -5 match the 4294967291 that its hex text reads back as.
      QCOMPARE(back & mask, value & mask);
    }
  }

  // Setting a property shows the value anew; the control starts as "0".
  void propertiesReformat() {
    TNumberEdit edit;
    QCOMPARE(edit.text(), QString("0"));
    QCOMPARE(edit.Bits(), 32);
    // 0x1234 is 4660; the steps below keep this one value and change only how it is written.
    edit.SetValue(0x1234);
    QCOMPARE(edit.text(), QString("4660"));
    // QLineEdit::setText clears the modified flag, so the control has to set it again after
    // writing the value.
    QVERIFY(edit.isModified());
    edit.SetNumMode(nmHex);
    QCOMPARE(edit.text(), QString("$00001234"));
    edit.SetBits(16);
    QCOMPARE(edit.text(), QString("$1234"));
    edit.SetBytes(true);
    QCOMPARE(edit.text(), QString("$12_$34"));
    QCOMPARE(edit.GetValue(), 0x1234);
    edit.SetPrefix(false);
    QCOMPARE(edit.text(), QString("12_34"));
    // With the prefix gone, "12_34" still reads as hex, because the notation now comes from the
    // mode set above.
    QCOMPARE(edit.GetValue(), 0x1234);
    QCOMPARE(edit.cursorPosition(), edit.text().size());
    QVERIFY(!edit.hasSelectedText());
    edit.SetBits(0);  // 0 stands for 32
    QCOMPARE(edit.Bits(), 32);
    // setText does not pass through the key filter, so this is how text that could not be typed
    // reaches the parser; the value falls back to 0 and the error has to be asked for separately.
    edit.setText("zz");
    QCOMPARE(edit.GetValue(), 0);
    QVERIFY(edit.CheckError());
  }

  void clamping_data() {
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("given");
    QTest::addColumn<qint64>("shown");
    QTest::newRow("above") << qint64(1) << qint64(1024) << qint64(5000) << qint64(1024);
    QTest::newRow("below") << qint64(1) << qint64(1024) << qint64(0) << qint64(1);
    // The limit nearest to the given value wins: 0 lies above -5, so -5 is shown and not -10.
    QTest::newRow("negative limits") << qint64(-10) << qint64(-5) << qint64(0) << qint64(-5);
    QTest::newRow("inside") << qint64(1) << qint64(65535) << qint64(2121) << qint64(2121);
    // Equal limits switch clamping off instead of allowing just that one number, so 5000 stays as
    // given.
    QTest::newRow("equal limits: no limit")
        << qint64(7) << qint64(7) << qint64(5000) << qint64(5000);
  }

  void clamping() {
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(qint64, given);
    QFETCH(qint64, shown);
    TRangeEdit edit;
    edit.SetMinValue(min);
    edit.SetMaxValue(max);
    edit.SetValue(given);
    QCOMPARE(edit.GetValue(), shown);
    // The check must agree with the clamping: it passes exactly when SetValue left the value
    // unchanged.
    QCOMPARE(edit.CheckRange(given), given == shown);
  }

  // Leaving the field with a value out of range keeps the focus there, keeps
  // the text as typed and shows the range message once; a value in range is
  // rewritten in normalised form.
  void leavingTheField() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* port = new TRangeEdit(&window);
    port->SetMaxValue(1024);
    port->SetMinValue(1);
    port->SetValue(21);
    auto* other = new QLineEdit(&window);
    layout->addWidget(port);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus events reach the widgets only in an active window, so without this wait the checks on
    // leaving the field would prove nothing.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Only one message is expected. The second answer keeps an unwanted extra box from waiting for
    // a click, so that it turns up in the count below instead.
    SetNextMessageAnswers({QMessageBox::Ok, QMessageBox::Ok});

    port->setFocus(Qt::TabFocusReason);
    QVERIFY(port->hasFocus());
    port->selectAll();
    QTest::keyClicks(port, "5000");
    // While typing, the value follows the text even outside the range; limits are applied only on
    // leaving.
    QCOMPARE(port->LastValue(), 5000);
    other->setFocus(Qt::TabFocusReason);
    // Focus may come back a little later than the setFocus call, so the check repeats while events
    // are processed.
    QTRY_VERIFY(port->hasFocus());
    std::vector<ShownMessage> shown = TakeShownMessages();
    QCOMPARE(int(shown.size()), 1);
    QCOMPARE(shown[0].text, QString("Range check error (1 .. 1024)"));
    // The rejected text stays as typed, neither clamped to 1024 nor set back to 21, so the user
    // can correct it.
    QCOMPARE(port->text(), QString("5000"));
    QVERIFY(port->RangeError());

    // Back in range: leaving rewrites the text, no message.
    port->selectAll();
    // The blank, the plus sign and the leading zero are all valid input, so this parses as 80 and
    // is rewritten as plain "80".
    QTest::keyClicks(port, " +080");
    other->setFocus(Qt::TabFocusReason);
    // Lets pending events run, so that a delayed jump back to the field would show up before the
    // focus is checked.
    QTest::qWait(20);
    QVERIFY(other->hasFocus());
    QCOMPARE(port->text(), QString("80"));
    QVERIFY(!port->RangeError());
    // The earlier message was already taken above, so anything found here would be new.
    QVERIFY(TakeShownMessages().empty());

    // Without the range check the value is clamped when the field is left.
    port->SetRangeCheck(false);
    port->setFocus(Qt::TabFocusReason);
    port->selectAll();
    QTest::keyClicks(port, "2000");
    other->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    QVERIFY(other->hasFocus());
    // The typed 2000 is cut to the upper limit and the focus moves on without a message.
    QCOMPARE(port->text(), QString("1024"));
    QVERIFY(TakeShownMessages().empty());
    // One of the two queued answers was never used; if left, it would answer a dialog in a later
    // test.
    SetNextMessageAnswers({});
  }

  // The limits are written in the notation of the field, but without the padding to full width
  // used in its text: 255 is $FF here, not $000000FF. Octal 10 and 77 stand for 8 and 63, and the
  // zero-padded mode falls back to plain decimal.
  void rangeMessage_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<TNumMode>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("decimal") << 1 << 1024 << nmDecimal << "Range check error (1 .. 1024)";
    QTest::newRow("zero-padded") << -3 << 65535 << nmZeroDec << "Range check error (-3 .. 65535)";
    QTest::newRow("hex") << 16 << 255 << nmHex << "Range check error ($10 .. $FF)";
    QTest::newRow("octal") << 8 << 63 << nmOctal << "Range check error (%10 .. %77)";
    QTest::newRow("binary") << 2 << 5 << nmBin << "Range check error (!10 .. !101)";
  }

  void rangeMessage() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(TNumMode, mode);
    QFETCH(QString, text);
    // The error object is built directly, so the wording is checked without a widget or a dialog.
    QCOMPARE(EUserRangeError(min, max, mode).Message(), text);
  }
};

QTEST_MAIN(NumberEditTest)
#include "NumberEditTest.moc"
