#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class QWidget;

namespace tessary::test {

// Answers modal dialogs as they open, so that a test can click a button whose
// handler shows one: each new modal widget gets the next answer in turn
// (checked every few milliseconds while the dialog's own loop runs).
class ModalDriver : public QObject {
 public:
  using Answer = std::function<void(QWidget* dialog)>;

  ModalDriver();
  ~ModalDriver() override;

  ModalDriver& Then(Answer answer);
  // Common answers.
  ModalDriver& Text(const QString& text);   // a text query: enter text, OK
  ModalDriver& Cancel();                    // reject whatever opened
  ModalDriver& Button(int standardButton);  // a message box's button
  ModalDriver& Yes();
  ModalDriver& No();
  ModalDriver& Ok();

  // Dialogs answered so far as "title|text" (the label or message), oldest
  // first; one that opened with no answer left is rejected and listed as
  // "unexpected: title|text".
  const QStringList& Seen() const { return seen_; }
  int Pending() const { return static_cast<int>(answers_.size()); }
  // Texts of the message boxes seen whose label would read markup (a format
  // other than plain text).
  const QStringList& MarkupTexts() const { return markup_; }

 protected:
  // A dialog that is hidden may come again (windows made once and reused).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Poll();

  QTimer timer_;
  std::deque<Answer> answers_;
  QPointer<QWidget> current_;
  QStringList seen_;
  QStringList markup_;
};

}  // namespace tessary::test
