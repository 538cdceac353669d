#pragma once

// The program's message boxes, on QMessageBox: questions with Yes and No,
// information and error boxes with OK. On top of the standard box: an
// optional title, a position (screen centre or a point kept inside a
// monitor's work area), the choice of the monitor, staying on top, and an
// optional time-out after which the box closes by itself.
//
// Tests answer boxes in advance with SetNextMessageAnswers, so that a
// handler under test never blocks on a modal box.

#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <optional>
#include <utility>
#include <vector>

#include "gui/ListUtils.h"

class QLabel;

namespace tessary {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The monitor a box appears on.
enum class TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

// Shows Msg, always as plain text, and returns the pressed button (a
// QMessageBox::StandardButton).
// An empty Title keeps the standard caption of the message type. A position
// with both coordinates negative centres the box on its monitor's screen.
// timeoutSeconds > 0: the box closes by itself after that time and OK is
// returned, unless a button was pressed before.
int MessageDialog(const QString& Title, const QString& Msg, TMsgDlgType type,
                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                  QPoint pos = DefaultPos, int timeoutSeconds = 0,
                  TDefaultMonitor monitor = TDefaultMonitor::dmActiveForm);
// Default button: OK when among the buttons, else Yes when among them, else Retry.
int MessageDialog(const QString& Title, const QString& Msg, TMsgDlgType type,
                  QMessageBox::StandardButtons buttons, QPoint pos = DefaultPos,
                  int timeoutSeconds = 0, TDefaultMonitor monitor = TDefaultMonitor::dmActiveForm);

// A box with the standard buttons listed, each shown with the text given
// beside it (its standard text when that is empty); returns the pressed one.
// Esc and the title bar's close answer `escapeButton`.
using TButtonChoice = std::pair<QMessageBox::StandardButton, QString>;
int ChoiceDialog(const QString& Title, const QString& Msg, TMsgDlgType type,
                 const std::vector<TButtonChoice>& buttons,
                 QMessageBox::StandardButton defaultButton,
                 QMessageBox::StandardButton escapeButton);

// A line of text asked for in a box with OK and Cancel; `text` is the
// proposal and, on OK (true), the answer.
bool TextQueryDialog(QWidget* parent, const QString& Title, const QString& Label, QString& text);
// The name of a file to write, chosen in the file chooser; `fileName` is the
// proposal and, when one was chosen (true), the choice.
bool SaveFileNameDialog(QWidget* parent, const QString& Title, QString& fileName);

// A question with Yes and No (default Yes unless given); true for Yes.
bool ConfirmDialog(QPoint pos, const QString& Title, const QString& Msg,
                   TDefaultMonitor monitor = TDefaultMonitor::dmActiveForm);
bool ConfirmDialog(const QString& Title, const QString& Msg,
                   TDefaultMonitor monitor = TDefaultMonitor::dmActiveForm);
bool ConfirmDialog(const QString& Msg, QMessageBox::StandardButton defaultButton,
                   TDefaultMonitor monitor = TDefaultMonitor::dmActiveForm);

// An information box with OK.
void InfoDialog(QPoint pos, const QString& Title, const QString& Msg,
                TDefaultMonitor monitor = TDefaultMonitor::dmActiveForm);
void InfoDialog(const QString& Title, const QString& Msg,
                TDefaultMonitor monitor = TDefaultMonitor::dmActiveForm);
void InfoDialog(const QString& Msg, TDefaultMonitor monitor = TDefaultMonitor::dmActiveForm);

// An error box with OK.
void ErrorDialog(QPoint pos, const QString& Title, const QString& Msg,
                 TDefaultMonitor monitor = TDefaultMonitor::dmActiveForm);
void ErrorDialog(const QString& Title, const QString& Msg,
                 TDefaultMonitor monitor = TDefaultMonitor::dmActiveForm);
void ErrorDialog(const QString& Msg, TDefaultMonitor monitor = TDefaultMonitor::dmActiveForm);

// Unattended runs: with seconds > 0 every box without a time-out of its own
// closes by itself after that many seconds with its default answer, and its
// text says so; 0 ends this.
void SetUnattendedBoxes(int seconds);
// The line that tells the user that a box or window closes by itself.
QString UnattendedCloseText(int seconds);

// A window of an unattended run that waits for an answer (a prompt, a
// question, the result): made just before the window runs, it closes the
// window with its safe answer after the same time as the boxes and shows the
// line that says so in note (when given). Does nothing in an attended run.
class TUnattendedClose {
 public:
  TUnattendedClose(QDialog& dialog, int result, QLabel* note);
  ~TUnattendedClose();
  TUnattendedClose(const TUnattendedClose&) = delete;
  TUnattendedClose& operator=(const TUnattendedClose&) = delete;

  // The window was closed by the time-out, not by the user.
  bool ClosedByItself() const { return closed_; }

 private:
  QTimer timer_;
  QLabel* note_;
  bool closed_ = false;
};

// How long a box of an unattended run waits: 60 s, or the whole seconds in
// $TESSARY_UNATTENDED_BOX_SECONDS.
int UnattendedBoxSeconds();

// Test hook. While answers remain, each box takes the next one (a
// QMessageBox::StandardButton value) without being shown, and is recorded.
void SetNextMessageAnswers(std::vector<int> answers);
// Test hook for TextQueryDialog and SaveFileNameDialog: while answers
// remain, each takes the next one (no value: Cancel) without being shown, and
// is recorded among the shown messages (type mtCustom, the label as text).
void SetNextTextAnswers(std::vector<std::optional<QString>> answers);
struct ShownMessage {
  QString title;  // the Title passed (empty: the standard caption)
  QString text;
  int type;                               // a TMsgDlgType value
  Qt::TextFormat format = Qt::PlainText;  // how the box's text label reads its text
};
// The boxes answered from SetNextMessageAnswers since the last call, oldest
// first.
std::vector<ShownMessage> TakeShownMessages();

// The standard caption of a message type (translated).
QString MessageTypeCaption(TMsgDlgType type);

}  // namespace tessary
