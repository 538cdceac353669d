#pragma once

// The choice dialog: a caption, an optional check box and rows of up to
// three buttons, one per choice, with a cancel button last. SelectOption runs
// it once and answers the index of the chosen button, plus 256 when the
// check box was ticked, or -1 for cancel.

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <vector>

#include "gui/MsgDialogs.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace tessary {

// Font styles of the caption (combined with |).
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

// Result bit: the option check box was ticked.
inline constexpr int kSelectOptionChecked = 256;

// Geometry of the generated buttons, in tab order: count buttons (the
// choices and the cancel button) in rows of three, the last row aligned to
// the right; rows are buttonHeight * 30 / 26 apart, starting at top.
std::vector<QRect> SelectButtonRects(int clientWidth, int buttonWidth, int buttonHeight, int top,
                                     int count);

class TSelectDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectDialog(QWidget* parent = nullptr);
  ~TSelectDialog() override;

  // dlgType mtCustom shows no icon. preSelection: index of the
  // focused choice (low byte; beyond the choices, or negative: the cancel
  // button); bit 8 ticks the option box. An empty option hides the box; an
  // empty defaultButton gives "Cancel".
  int Execute(QPoint pos, const QString& title, const QString& caption, TMsgDlgType dlgType,
              TFontStyles captionFormat, const QStringList& buttons, const QString& option,
              int buttonWidth, int preSelection, const QString& defaultButton);

  // The generated buttons while the dialog runs (cancel button last).
  const std::vector<QPushButton*>& GeneratedButtons() const { return Buttons; }

 private:
  void Prepare(QPoint pos, const QString& title, const QString& caption, TMsgDlgType dlgType,
               TFontStyles captionFormat, const QStringList& buttons, const QString& option,
               int buttonWidth, int preSelection, const QString& defaultButton);
  // The caption at left, widening width when it needs more; the top of
  // what follows.
  int LayOutCaption(const QString& caption, TFontStyles captionFormat, int left, int gap,
                    int& width);
  // The option check box at top (hidden without an option); the top of what
  // follows.
  int PlaceOption(const QString& option, int preSelection, int left, int width, int top);
  // The choices' buttons and the cancel button in rows from top; the top of
  // the last row.
  int MakeButtons(const QStringList& buttons, const QString& cancelText, int width, int buttonWidth,
                  int buttonHeight, int top);
  void FreeButtons();

  std::vector<QPushButton*> Buttons;
  int Selection = -1;  // tag of the pressed button, -1 for cancel
  QLabel* imgIcon;
  QLabel* stCaption;
  QCheckBox* cbOption;
};

int SelectOption(const QString& title, const QString& caption, TMsgDlgType dlgType,
                 TFontStyles captionFormat, const QStringList& buttons, const QString& option,
                 int buttonWidth, int preSelection, const QString& defaultButton);

}  // namespace tessary
