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
#include <vector>

#include "gui/ListUtils.h"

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
// How long a box of an unattended run waits: 60 s, or the whole seconds in
// $TESSARY_UNATTENDED_BOX_SECONDS.
int UnattendedBoxSeconds();

// Test hook. While answers remain, each box takes the next one (a
// QMessageBox::StandardButton value) without being shown, and is recorded.
void SetNextMessageAnswers(std::vector<int> answers);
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
