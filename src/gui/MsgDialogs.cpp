/*
 * Shows message boxes, choices and text prompts, and lets them be answered without a user. The
 * message functions build a box, set it up and hand it to RunBox, which takes a queued answer,
 * waits without limit, or waits in a timed event loop. Text and file name prompts have an answer
 * queue of their own. Queues, record and unattended limit are file-wide variables without a lock,
 * so they must be set before the dialog they are meant for opens.
 */
#include "gui/MsgDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <deque>

#include "gui/Translate.h"

namespace tessary {

namespace {

// Each box takes one answer from the front; once the queue is empty, boxes appear on screen again.
std::deque<int> gAnswers;
// An entry without a value stands for Cancel, which differs from an empty text that was accepted.
std::deque<std::optional<QString>> gTextAnswers;
// Filled only when a queued answer is used; boxes that really appear leave no entry here.
std::vector<ShownMessage> gShown;
// Zero means off: a box without a timeout of its own then waits until it is answered.
int gUnattendedSeconds = 0;

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return QMessageBox::Warning;
    case TMsgDlgType::mtError:
      return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
      return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
      return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

// Any other monitor value, or a wanted window that does not exist, ends at the primary screen.
QScreen* ScreenOf(TDefaultMonitor monitor) {
  QWidget* window = nullptr;
  if (monitor == TDefaultMonitor::dmMainForm) window = VisibleMainWindow();
  if (monitor == TDefaultMonitor::dmActiveForm) window = QApplication::activeWindow();
  if (window != nullptr && window->screen() != nullptr) return window->screen();
  return QGuiApplication::primaryScreen();
}

// The standard box places itself over its parent before it knows its final
// size; this one is placed once the size is set, before it appears.
class TMessageBox : public QMessageBox {
 public:
  TMessageBox(QPoint pos, QScreen* screen) : pos_(pos), screen_(screen) {
    if (screen_ != nullptr) setScreen(screen_);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    const QSize size = frameGeometry().size();
    // Only a position with both coordinates negative is centred; (-5, 40) still counts as a
    // position and is fitted to the work area.
    if (pos_.x() < 0 && pos_.y() < 0) {
      if (screen_ == nullptr) return;
      const QRect area = screen_->availableGeometry();
      // The area's origin is added because it need not be (0, 0). For a 1920 by 1040 area at the
      // origin, a 400 by 200 box goes to (760, 420).
      move(area.x() + (area.width() - size.width()) / 2,
           area.y() + (area.height() - size.height()) / 2);
    } else {
      move(FitToWorkArea(pos_, size));
    }
  }

 private:
  QPoint pos_;
  QScreen* screen_;
};

}  // namespace

QString MessageTypeCaption(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return _d("Warning");
    case TMsgDlgType::mtError:
      return _d("Error");
    case TMsgDlgType::mtInformation:
      return _d("Information");
    case TMsgDlgType::mtConfirmation:
      return _d("Confirm");
    case TMsgDlgType::mtCustom:
      break;
  }
  return QGuiApplication::applicationDisplayName();
}

namespace {

void SetUpBox(TMessageBox& box, const QString& Title, const QString& Msg, TMsgDlgType type) {
  box.setIcon(IconOf(type));
  // Messages carry task names, paths and a server's words: shown as they
  // are, never as markup (an <img> of a FIFO would block the window, a huge
  // one push the buttons off the screen, a link or colour mislead).
  box.setTextFormat(Qt::PlainText);
  box.setText(Msg);
  // The standard box widens itself to its caption's width plus 50 pixels.
  box.setWindowTitle(Title.isEmpty() ? MessageTypeCaption(type) : Title);
  // Changing a window flag hides a widget that is already visible, so this has to happen before
  // the box is shown.
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
}

int RunBox(TMessageBox& box, const QString& Title, const QString& Msg, TMsgDlgType type,
           int timeoutSeconds) {
  // A timeout given by the caller takes precedence; the unattended limit applies only to boxes
  // that would otherwise wait forever.
  const bool unattended = timeoutSeconds <= 0 && gUnattendedSeconds > 0;
  if (unattended) {
    // Nobody is there to click: the box answers for itself, and says so.
    timeoutSeconds = gUnattendedSeconds;
    box.setInformativeText(UnattendedCloseText(timeoutSeconds));
  }
  // Checked before anything is shown, so a queued answer is returned at once, without a window or
  // a wait. It is not compared with the box's buttons here.
  if (!gAnswers.empty()) {
    const int answer = gAnswers.front();
    gAnswers.pop_front();
    // What the box would show: its label's format, as the label has it.
    const auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    gShown.push_back({Title, Msg, static_cast<int>(type),
                      label != nullptr ? label->textFormat() : box.textFormat()});
    return answer;
  }

  if (timeoutSeconds <= 0) return box.exec();

  // Both a click and the timer end the loop, so this flag is what tells them apart afterwards. The
  // timer has the loop as its receiver: after an early click it goes away with the loop and cannot
  // fire later.
  bool answered = false;
  QEventLoop loop;
  QObject::connect(&box, &QMessageBox::finished, &loop, [&] {
    answered = true;
    loop.quit();
  });
  QTimer::singleShot(timeoutSeconds * 1000, &loop, &QEventLoop::quit);
  box.show();
  loop.exec();
  if (!answered) {
    box.close();
    // In an unattended run the default button is the answer, so the choice of default decides what
    // happens with nobody there. A caller's own timeout, or a box without a default button, gives
    // Ok.
    if (unattended && box.defaultButton() != nullptr)
      return box.standardButton(box.defaultButton());
    return QMessageBox::Ok;
  }
  if (QAbstractButton* clicked = box.clickedButton()) return box.standardButton(clicked);
  return box.result();
}

}  // namespace

int MessageDialog(const QString& Title, const QString& Msg, TMsgDlgType type,
                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                  QPoint pos, int timeoutSeconds, TDefaultMonitor monitor) {
  TMessageBox box(pos, ScreenOf(monitor));
  SetUpBox(box, Title, Msg, type);
  box.setStandardButtons(buttons);
  // A default that is not among the buttons is left unset, and RunBox then has none to return
  // after an unattended timeout.
  if (buttons.testFlag(defaultButton)) box.setDefaultButton(defaultButton);
  return RunBox(box, Title, Msg, type, timeoutSeconds);
}

int ChoiceDialog(const QString& Title, const QString& Msg, TMsgDlgType type,
                 const std::vector<TButtonChoice>& buttons,
                 QMessageBox::StandardButton defaultButton,
                 QMessageBox::StandardButton escapeButton) {
  TMessageBox box(DefaultPos, ScreenOf(TDefaultMonitor::dmActiveForm));
  SetUpBox(box, Title, Msg, type);
  for (const auto& [button, text] : buttons) {
    QPushButton* added = box.addButton(button);
    // An empty text keeps the standard button's own caption.
    if (!text.isEmpty()) added->setText(text);
  }
  if (QAbstractButton* b = box.button(defaultButton))
    box.setDefaultButton(qobject_cast<QPushButton*>(b));
  if (QAbstractButton* b = box.button(escapeButton)) box.setEscapeButton(b);
  // The timeout of 0 means no limit of its own, but the unattended limit still applies. An Ok from
  // a timeout on a box without an Ok button is turned into the escape answer below.
  const int answer = RunBox(box, Title, Msg, type, 0);
  // Closed without a button (the title bar's close): the escape answer.
  return box.button(static_cast<QMessageBox::StandardButton>(answer)) != nullptr ? answer
                                                                                 : escapeButton;
}

namespace {

// A pre-answered text query: true when an answer was taken.
bool TakeTextAnswer(const QString& Title, const QString& Label, bool& ok, QString& text) {
  // With nothing queued, ok and text stay untouched and the caller opens the real prompt.
  if (gTextAnswers.empty()) return false;
  const std::optional<QString> answer = gTextAnswers.front();
  gTextAnswers.pop_front();
  // Recorded before text is written, because Label may refer to the same string as text.
  gShown.push_back({Title, Label, static_cast<int>(TMsgDlgType::mtCustom)});
  ok = answer.has_value();
  if (ok) text = *answer;
  return true;
}

}  // namespace

// On entry text is the proposal, on success the answer; after Cancel it keeps the proposal.
bool TextQueryDialog(QWidget* parent, const QString& Title, const QString& Label, QString& text) {
  bool ok = false;
  if (TakeTextAnswer(Title, Label, ok, text)) return ok;
  const QString answer = QInputDialog::getText(parent, Title, Label, QLineEdit::Normal, text, &ok);
  if (ok) text = answer;
  return ok;
}

bool SaveFileNameDialog(QWidget* parent, const QString& Title, QString& fileName) {
  bool ok = false;
  // fileName serves as label and as output, so the record holds the proposed name and not the
  // answer.
  if (TakeTextAnswer(Title, fileName, ok, fileName)) return ok;
  const QString answer = QFileDialog::getSaveFileName(parent, Title, fileName);
  // Qt returns an empty name when the user cancels; the proposal then stays in fileName.
  if (answer.isEmpty()) return false;
  fileName = answer;
  return true;
}

int MessageDialog(const QString& Title, const QString& Msg, TMsgDlgType type,
                  QMessageBox::StandardButtons buttons, QPoint pos, int timeoutSeconds,
                  TDefaultMonitor monitor) {
  // Picks the first of Ok, Yes and Retry that the box has: Yes and No give Yes. Retry is also the
  // result when none is present, and the overload called below then sets no default.
  const QMessageBox::StandardButton defaultButton =
      buttons.testFlag(QMessageBox::Ok)    ? QMessageBox::Ok
      : buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes
                                           : QMessageBox::Retry;
  return MessageDialog(Title, Msg, type, buttons, defaultButton, pos, timeoutSeconds, monitor);
}

// Only Yes gives true. As Yes is also the default button, an unattended run that times out here
// goes ahead with the action.
bool ConfirmDialog(QPoint pos, const QString& Title, const QString& Msg, TDefaultMonitor monitor) {
  return MessageDialog(Title, Msg, TMsgDlgType::mtConfirmation, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes, pos, 0, monitor) == QMessageBox::Yes;
}

bool ConfirmDialog(const QString& Title, const QString& Msg, TDefaultMonitor monitor) {
  return ConfirmDialog(DefaultPos, Title, Msg, monitor);
}

// The caller picks the default here: with No, an unattended timeout gives false instead of true.
bool ConfirmDialog(const QString& Msg, QMessageBox::StandardButton defaultButton,
                   TDefaultMonitor monitor) {
  return MessageDialog(QString(), Msg, TMsgDlgType::mtConfirmation,
                       QMessageBox::Yes | QMessageBox::No, defaultButton, DefaultPos, 0,
                       monitor) == QMessageBox::Yes;
}

namespace {

void OkBox(TMsgDlgType type, QPoint pos, const QString& Title, const QString& Msg,
           TDefaultMonitor monitor) {
  MessageDialog(Title, Msg, type, QMessageBox::Ok, QMessageBox::Ok, pos, 0, monitor);
}

}  // namespace

void InfoDialog(QPoint pos, const QString& Title, const QString& Msg, TDefaultMonitor monitor) {
  OkBox(TMsgDlgType::mtInformation, pos, Title, Msg, monitor);
}
void InfoDialog(const QString& Title, const QString& Msg, TDefaultMonitor monitor) {
  OkBox(TMsgDlgType::mtInformation, DefaultPos, Title, Msg, monitor);
}
void InfoDialog(const QString& Msg, TDefaultMonitor monitor) {
  OkBox(TMsgDlgType::mtInformation, DefaultPos, QString(), Msg, monitor);
}

void ErrorDialog(QPoint pos, const QString& Title, const QString& Msg, TDefaultMonitor monitor) {
  OkBox(TMsgDlgType::mtError, pos, Title, Msg, monitor);
}
void ErrorDialog(const QString& Title, const QString& Msg, TDefaultMonitor monitor) {
  OkBox(TMsgDlgType::mtError, DefaultPos, Title, Msg, monitor);
}
void ErrorDialog(const QString& Msg, TDefaultMonitor monitor) {
  OkBox(TMsgDlgType::mtError, DefaultPos, QString(), Msg, monitor);
}

// A negative value counts as 0 and switches the limit off. Timers already started keep their old
// duration.
void SetUnattendedBoxes(int seconds) {
  gUnattendedSeconds = std::max(seconds, 0);
}

QString UnattendedCloseText(int seconds) {
  return _d("Unattended run: this message closes by itself after %1 s.").arg(seconds);
}

// The limit is read once, at construction. When it is 0, neither note nor timer is touched and the
// dialog waits for its user.
TUnattendedClose::TUnattendedClose(QDialog& dialog, int result, QLabel* note) : note_(note) {
  if (gUnattendedSeconds <= 0) return;
  if (note_ != nullptr) {
    note_->setText(UnattendedCloseText(gUnattendedSeconds));
    note_->show();
  }
  timer_.setSingleShot(true);
  // The lambda uses this object and the dialog. The timer is a member and the dialog is the
  // connection's context, so the call is gone once either is destroyed.
  QObject::connect(&timer_, &QTimer::timeout, &dialog, [this, &dialog, result] {
    // A dialog that was already closed keeps the result it has, and closed_ is not set.
    if (!dialog.isVisible()) return;
    closed_ = true;
    dialog.done(result);
  });
  timer_.start(gUnattendedSeconds * 1000);
}

// The label is used here again, so it must outlive this object.
TUnattendedClose::~TUnattendedClose() {
  // The window is made once and may serve an attended run next.
  if (note_ != nullptr) note_->hide();
}

int UnattendedBoxSeconds() {
  constexpr int kDefaultSeconds = 60;
  const QByteArray value = qgetenv("TESSARY_UNATTENDED_BOX_SECONDS");
  bool ok = false;
  const int seconds = value.toInt(&ok);
  // Accepts 1 to 86400: "90" gives 90, while an unset variable, "abc", "0" or "86401" gives 60. At
  // the upper bound the milliseconds, 86,400,000, still fit an int.
  return ok && seconds > 0 && seconds <= 24 * 3600 ? seconds : kDefaultSeconds;
}

void SetNextMessageAnswers(std::vector<int> answers) {
  // Replaces answers left over from earlier instead of adding to them; an empty vector clears the
  // queue.
  gAnswers.assign(answers.begin(), answers.end());
}

void SetNextTextAnswers(std::vector<std::optional<QString>> answers) {
  gTextAnswers.assign(answers.begin(), answers.end());
}

std::vector<ShownMessage> TakeShownMessages() {
  std::vector<ShownMessage> shown;
  // The swap empties the record, so each message is handed out once.
  shown.swap(gShown);
  return shown;
}

}  // namespace tessary
