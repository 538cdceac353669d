/*
 * Builds a choice dialog anew for each call and turns the pressed button into a number. Execute
 * has Prepare lay everything out from top to bottom: caption, option box, then buttons, each step
 * returning the y position where the next begins. The width is settled before the option box and
 * buttons are placed, because a long caption may widen it. The buttons exist only from Prepare
 * until the end of Execute, and their click handlers leave the answer in Selection.
 */
#include "gui/SelectDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "gui/ListUtils.h"
#include "gui/Translate.h"

namespace tessary {

namespace {

constexpr int kIconSize = 32;

// The icon of a message type (none for the custom type).
QIcon MessageTypeIcon(const QStyle* style, TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case TMsgDlgType::mtError:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case TMsgDlgType::mtInformation:
      return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case TMsgDlgType::mtConfirmation:
      return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case TMsgDlgType::mtCustom:
      break;
  }
  return {};
}

int FontHeight(const QFont& font) {
  return QFontInfo(font).pixelSize();
}

}  // namespace

std::vector<QRect> SelectButtonRects(int clientWidth, int buttonWidth, int buttonHeight, int top,
                                     int count) {
  std::vector<QRect> rects;
  if (count <= 0) return rects;
  const int step = buttonWidth + 5;
  const int rowStep = buttonHeight * 30 / 26;
  // Leaves 10 pixels to the right of the third column: width 400 and buttons of 105 give step 110
  // and x0 = 65, so the columns start at 65, 175 and 285 and the last ends at 390.
  const int x0 = clientWidth - 3 * step - 5;
  // Counts the rows before the last one. With count - 1, three buttons give 0 such rows and a last
  // row of 3, never an empty last row.
  const int fullRows = (count - 1) / 3;
  const int lastRow = count - 3 * fullRows;
  for (int i = 0; i < count; ++i) {
    const int row = i / 3;
    const int column = i % 3;
    // Shifts a short last row to the right: with 5 buttons it holds 2, so columns 0 and 1 take
    // slots 1 and 2.
    const int slot = row < fullRows ? column : column - lastRow + 3;
    rects.emplace_back(x0 + slot * step, top + row * rowStep, buttonWidth, buttonHeight);
  }
  return rects;
}

TSelectDialog::TSelectDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("SelectDialog");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  imgIcon = new QLabel(this);
  imgIcon->setObjectName("imgIcon");
  imgIcon->setGeometry(10, 10, kIconSize, kIconSize);
  stCaption = new QLabel(this);
  stCaption->setObjectName("stCaption");
  stCaption->setTextFormat(Qt::PlainText);
  stCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  stCaption->setFocusPolicy(Qt::NoFocus);
  cbOption = new QCheckBox(this);
  cbOption->setObjectName("cbOption");
}

TSelectDialog::~TSelectDialog() = default;

void TSelectDialog::FreeButtons() {
  for (QPushButton* button : Buttons) delete button;
  Buttons.clear();
}

int TSelectDialog::LayOutCaption(const QString& caption, TFontStyles captionFormat, int left,
                                 int gap, int& width) {
  QFont captionFont = font();
  captionFont.setBold(captionFormat & fsBold);
  captionFont.setItalic(captionFormat & fsItalic);
  captionFont.setUnderline(captionFormat & fsUnderline);
  captionFont.setStrikeOut(captionFormat & fsStrikeOut);
  // Measured in the plain font; a bold caption needs about a quarter more.
  int textWidth = MaxLineWidth(caption, font());
  if (captionFormat & fsBold) textWidth = textWidth * 5 / 4;
  const int lines = LineCount(caption);

  const int fontHeight = FontHeight(font());
  stCaption->setFont(captionFont);
  stCaption->setText(caption);
  const int captionHeight = fontHeight * 12 / 10 * lines + gap;
  // Either the caption fills the room there is or the dialog grows to fit it. With left 50, gap 10
  // and width 385, a text of 300 gets a label of 325, while a text of 400 raises width to 460.
  if (textWidth < width - left - gap)
    textWidth = width - left - gap;
  else
    width = left + textWidth + gap;
  stCaption->setGeometry(left, 10, textWidth, captionHeight);
  return 10 + captionHeight + gap;
}

int TSelectDialog::PlaceOption(const QString& option, int preSelection, int left, int width,
                               int top) {
  cbOption->setChecked(false);
  if (option.isEmpty()) {
    cbOption->hide();
    return top;
  }
  cbOption->setText(option);
  const int boxWidth = width - left - 10;
  cbOption->setGeometry(left, top - 5, boxWidth, cbOption->sizeHint().height());
  // A negative preSelection such as -1 has bit 8 set as well, so the sign is tested first to keep
  // the box unticked.
  cbOption->setChecked(preSelection > 0 && (preSelection & 0x100) != 0);
  cbOption->show();
  return top + cbOption->height();
}

int TSelectDialog::MakeButtons(const QStringList& buttons, const QString& cancelText, int width,
                               int buttonWidth, int buttonHeight, int top) {
  const int choices = static_cast<int>(buttons.size());
  const int total = choices + 1;
  // The cancel button is counted in, so rects has at least one element and rects.back() below is
  // valid even without choices.
  const std::vector<QRect> rects = SelectButtonRects(width, buttonWidth, buttonHeight, top, total);
  QWidget* previous = nullptr;
  for (int i = 0; i < total; ++i) {
    const bool cancel = i == choices;
    auto* button = new QPushButton(this);
    button->setObjectName(cancel ? QStringLiteral("btnCancel")
                                 : QStringLiteral("btnChoice%1").arg(i));
    button->setText(cancel ? cancelText : buttons[i]);
    button->setGeometry(rects[static_cast<size_t>(i)]);
    button->setAutoDefault(true);
    const int tag = cancel ? -1 : i;
    // The tag is captured by value, as each button needs its own. Selection is stored before
    // accept or reject ends exec.
    connect(button, &QPushButton::clicked, this, [this, tag] {
      Selection = tag;
      tag < 0 ? reject() : accept();
    });
    if (previous) setTabOrder(previous, button);
    previous = button;
    button->show();
    Buttons.push_back(button);
  }
  // isVisibleTo tells whether the box would show along with the dialog; isVisible would be false
  // here, before the dialog is shown.
  if (cbOption->isVisibleTo(this)) setTabOrder(previous, cbOption);
  return rects.back().top();
}

void TSelectDialog::Prepare(QPoint pos, const QString& title, const QString& caption,
                            TMsgDlgType dlgType, TFontStyles captionFormat,
                            const QStringList& buttons, const QString& option, int buttonWidth,
                            int preSelection, const QString& defaultButton) {
  FreeButtons();
  setWindowTitle(title);
  const QScreen* monitor = screen();
  const QString cancelText = defaultButton.isEmpty() ? _d("Cancel") : defaultButton;
  // The width asked for, grown to the widest text (translations run long).
  int bw = ScaleForMonitor(buttonWidth != 0 ? buttonWidth : 105, monitor);
  // A button that is never shown measures the texts in the dialog's font, so the widest one,
  // cancel included, sets the width of all.
  QPushButton probe;
  probe.setFont(font());
  for (const QString& text : buttons + QStringList{cancelText}) {
    probe.setText(text);
    bw = std::max(bw, probe.sizeHint().width());
  }
  int width = ScaleForMonitor(70, monitor) + 3 * bw;
  const int left = ScaleForMonitor(50, monitor);
  const int gap = ScaleForMonitor(10, monitor);

  int y = LayOutCaption(caption, captionFormat, left, gap, width);
  const int buttonHeight = FontHeight(font()) * 24 / 10;
  y = PlaceOption(option, preSelection, left, width, y);

  if (dlgType == TMsgDlgType::mtCustom) {
    imgIcon->hide();
  } else {
    imgIcon->setPixmap(MessageTypeIcon(style(), dlgType).pixmap(kIconSize, kIconSize));
    imgIcon->show();
  }

  const int choices = static_cast<int>(buttons.size());
  const int lastRow = MakeButtons(buttons, cancelText, width, bw, buttonHeight, y);
  setFixedSize(width, lastRow + buttonHeight * 30 / 26 + 5);

  // Closing the dialog with Escape or its title bar runs no button handler, so this value remains
  // and means cancel.
  Selection = -1;
  int focused = preSelection;
  // Removes the option bit: 258 (0x102) focuses choice 2 and has already ticked the box in
  // PlaceOption. Negative values skip the mask and lead to the cancel button.
  if (focused > 0) focused &= 0xFF;
  if (focused > choices) focused = -1;
  QPushButton* focusButton = focused < 0 ? Buttons.back() : Buttons[static_cast<size_t>(focused)];
  focusButton->setDefault(true);
  focusButton->setFocus(Qt::OtherFocusReason);
  PlaceForm(this, pos, false);
}

int TSelectDialog::Execute(QPoint pos, const QString& title, const QString& caption,
                           TMsgDlgType dlgType, TFontStyles captionFormat,
                           const QStringList& buttons, const QString& option, int buttonWidth,
                           int preSelection, const QString& defaultButton) {
  Prepare(pos, title, caption, dlgType, captionFormat, buttons, option, buttonWidth, preSelection,
          defaultButton);
  exec();
  int result = Selection;
  // Cancel stays -1 even with the box ticked; choice 1 with a ticked box gives 257.
  if (result >= 0 && cbOption->isVisibleTo(this) && cbOption->isChecked())
    result += kSelectOptionChecked;
  FreeButtons();
  return result;
}

int SelectOption(const QString& title, const QString& caption, TMsgDlgType dlgType,
                 TFontStyles captionFormat, const QStringList& buttons, const QString& option,
                 int buttonWidth, int preSelection, const QString& defaultButton) {
  TSelectDialog dialog(QApplication::activeWindow());
  return dialog.Execute(DefaultPos, title, caption, dlgType, captionFormat, buttons, option,
                        buttonWidth, preSelection, defaultButton);
}

}  // namespace tessary
