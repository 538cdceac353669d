#include "gui/MsgDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <deque>

#include "gui/Translate.h"

namespace tessary {

namespace {

std::deque<int> gAnswers;
std::vector<ShownMessage> gShown;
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
    if (pos_.x() < 0 && pos_.y() < 0) {
      if (screen_ == nullptr) return;
      const QRect area = screen_->availableGeometry();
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

int MessageDialog(const QString& Title, const QString& Msg, TMsgDlgType type,
                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                  QPoint pos, int timeoutSeconds, TDefaultMonitor monitor) {
  TMessageBox box(pos, ScreenOf(monitor));
  box.setIcon(IconOf(type));
  // Messages carry task names, paths and a server's words: shown as they
  // are, never as markup (an <img> of a FIFO would block the window, a huge
  // one push the buttons off the screen, a link or colour mislead).
  box.setTextFormat(Qt::PlainText);
  box.setText(Msg);
  const bool unattended = timeoutSeconds <= 0 && gUnattendedSeconds > 0;
  if (unattended) {
    // Nobody is there to click: the box answers for itself, and says so.
    timeoutSeconds = gUnattendedSeconds;
    box.setInformativeText(
        _d("Unattended run: this message closes by itself after %1 s.").arg(timeoutSeconds));
  }
  box.setStandardButtons(buttons);
  if (buttons.testFlag(defaultButton)) box.setDefaultButton(defaultButton);
  // The standard box widens itself to its caption's width plus 50 pixels.
  box.setWindowTitle(Title.isEmpty() ? MessageTypeCaption(type) : Title);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);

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
    return unattended && buttons.testFlag(defaultButton) ? defaultButton : QMessageBox::Ok;
  }
  if (QAbstractButton* clicked = box.clickedButton()) return box.standardButton(clicked);
  return box.result();
}

int MessageDialog(const QString& Title, const QString& Msg, TMsgDlgType type,
                  QMessageBox::StandardButtons buttons, QPoint pos, int timeoutSeconds,
                  TDefaultMonitor monitor) {
  const QMessageBox::StandardButton defaultButton =
      buttons.testFlag(QMessageBox::Ok)    ? QMessageBox::Ok
      : buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes
                                           : QMessageBox::Retry;
  return MessageDialog(Title, Msg, type, buttons, defaultButton, pos, timeoutSeconds, monitor);
}

bool ConfirmDialog(QPoint pos, const QString& Title, const QString& Msg, TDefaultMonitor monitor) {
  return MessageDialog(Title, Msg, TMsgDlgType::mtConfirmation, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes, pos, 0, monitor) == QMessageBox::Yes;
}

bool ConfirmDialog(const QString& Title, const QString& Msg, TDefaultMonitor monitor) {
  return ConfirmDialog(DefaultPos, Title, Msg, monitor);
}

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

void SetUnattendedBoxes(int seconds) {
  gUnattendedSeconds = std::max(seconds, 0);
}

int UnattendedBoxSeconds() {
  constexpr int kDefaultSeconds = 60;
  const QByteArray value = qgetenv("TESSARY_UNATTENDED_BOX_SECONDS");
  bool ok = false;
  const int seconds = value.toInt(&ok);
  return ok && seconds > 0 && seconds <= 24 * 3600 ? seconds : kDefaultSeconds;
}

void SetNextMessageAnswers(std::vector<int> answers) {
  gAnswers.assign(answers.begin(), answers.end());
}

std::vector<ShownMessage> TakeShownMessages() {
  std::vector<ShownMessage> shown;
  shown.swap(gShown);
  return shown;
}

}  // namespace tessary
