/*
 * Polls for the active modal widget on a timer and hands each newly shown one the answer at the
 * front of a queue. The helpers for common answers all queue through Then, so their call order
 * must match the order in which the dialogs open. current_ marks the dialog already dealt with,
 * and eventFilter clears it on hiding so that a reused dialog counts as new.
 */
#include "support/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

namespace tessary::test {

ModalDriver::ModalDriver() {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &ModalDriver::Poll);
  timer_.start();
}

ModalDriver::~ModalDriver() = default;

ModalDriver& ModalDriver::Then(Answer answer) {
  answers_.push_back(std::move(answer));
  return *this;
}

ModalDriver& ModalDriver::Text(const QString& text) {
  // The text is captured by copy because the answer runs from a later Poll, when the caller's
  // string may be gone.
  return Then([text](QWidget* w) {
    auto* input = qobject_cast<QInputDialog*>(w);
    if (input == nullptr) return;
    input->setTextValue(text);
    input->accept();
  });
}

ModalDriver& ModalDriver::Cancel() {
  return Then([](QWidget* w) {
    if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
  });
}

ModalDriver& ModalDriver::Button(int standardButton) {
  return Then([standardButton](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box == nullptr) return;
    if (QAbstractButton* b = box->button(static_cast<QMessageBox::StandardButton>(standardButton)))
      b->click();
  });
}

ModalDriver& ModalDriver::Yes() {
  return Button(QMessageBox::Yes);
}

ModalDriver& ModalDriver::No() {
  return Button(QMessageBox::No);
}

ModalDriver& ModalDriver::Ok() {
  return Button(QMessageBox::Ok);
}

bool ModalDriver::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide && watched == current_) current_ = nullptr;
  return false;
}

void ModalDriver::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || modal == current_ || !modal->isVisible()) return;
  // Without this mark, a dialog that its answer leaves open would use up the next answer 10 ms
  // later.
  current_ = modal;
  modal->installEventFilter(this);
  QString text;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    text = box->text();
    // What the box's label makes of the text: anything but plain text would
    // read a name's markup.
    const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    // A label that is not found is reported as well, and so is Qt's default AutoText, which may
    // detect markup.
    if (label == nullptr || label->textFormat() != Qt::PlainText) markup_ << text;
  }
  if (auto* input = qobject_cast<QInputDialog*>(modal)) text = input->labelText();
  // The program's own prompts (the password dialog) show theirs in a label.
  if (text.isEmpty()) {
    if (auto* prompt = modal->findChild<QLabel*>("lblPrompt")) text = prompt->text();
  }
  if (answers_.empty()) {
    // Nobody expected it: close it so that the test fails instead of hanging.
    seen_ << "unexpected: " + modal->windowTitle() + "|" + text;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    return;
  }
  seen_ << modal->windowTitle() + "|" + text;
  Answer answer = std::move(answers_.front());
  // Removed before it runs, so Pending() no longer counts it and the answer may itself queue more.
  answers_.pop_front();
  answer(modal);
}

}  // namespace tessary::test
