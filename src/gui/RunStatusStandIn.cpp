/*
 * Shows the progress of a run in a modeless window and then turns the same window into a modal
 * result box. ShowWindow resets the state and starts the display, the setters and UpdateProgress
 * feed it while the run goes on, and CloseWindow ends it. WStatus separates the two phases for the
 * one button: while it is false a press asks the run to cancel, afterwards it closes the window.
 * Stopped records the press and decides which result text appears.
 */
#include "gui/RunStatusStandIn.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "environment/StrUtils.h"
#include "gui/Translate.h"

namespace tessary {

TRunStatusStandIn::TRunStatusStandIn(QWidget* parent) : QDialog(parent) {
  setObjectName("TransferStatus");
  setWindowTitle(_d("Transfer status"));
  auto* layout = new QVBoxLayout(this);
  ActionLabel = new QLabel(this);
  DestLabel = new QLabel(this);
  DirLabel = new QLabel(this);
  QFont bold = font();
  bold.setBold(true);
  ActionLabel->setFont(bold);
  DestLabel->setFont(bold);
  ActionLabel->setObjectName("ActionLabel");
  DestLabel->setObjectName("DestLabel");
  DirLabel->setObjectName("DirLabel");
  layout->addWidget(ActionLabel);
  layout->addWidget(DestLabel);
  layout->addWidget(DirLabel);
  layout->addWidget(new QLabel(_d("Protocol:"), this));
  lbxLog = new QListWidget(this);
  lbxLog->setObjectName("lbxLog");
  layout->addWidget(lbxLog, 1);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("StatusLabel");
  layout->addWidget(StatusLabel);
  pbTransfer = new QProgressBar(this);
  pbTransfer->setObjectName("pbTransfer");
  pbTransfer->setRange(0, 100);
  pbTransfer->setTextVisible(false);
  layout->addWidget(pbTransfer);
  auto* row = new QHBoxLayout;
  ProgLabel = new QLabel(this);
  ProgLabel->setObjectName("ProgLabel");
  row->addWidget(ProgLabel, 1);
  Button = new QPushButton(_d("Cancel"), this);
  Button->setObjectName("Button");
  row->addWidget(Button);
  layout->addLayout(row);
  connect(Button, &QPushButton::clicked, this, &TRunStatusStandIn::ButtonClick);
  resize(387, 336);
}

void TRunStatusStandIn::LoadFromIni(const std::string&, const std::string&) {}

void TRunStatusStandIn::ShowWindow(QObject* cfHandle, const QString& title, const QString& dest,
                                   const QString& action) {
  Stopped = false;
  WStatus = false;
  FHandle = cfHandle;
  setWindowTitle(title);
  DestLabel->setText(dest);
  ProgLabel->clear();
  SetAction(action);
  pbTransfer->setValue(0);
  pbTransfer->show();
  StatusLabel->clear();
  lbxLog->clear();
  DirLabel->clear();
  Button->setText(_d("Cancel"));
  setModal(false);
  show();
}

void TRunStatusStandIn::StartCopy() {
  SetAction(_d("Copying to"));
  // A single entry is dropped before the copy heading; a longer log stays and is continued.
  if (lbxLog->count() == 1) lbxLog->clear();
  lbxLog->addItem(_d("Copy files:"));
}

void TRunStatusStandIn::SetAction(const QString& text) {
  ActionLabel->setText(text);
}

void TRunStatusStandIn::SetTarget(const QString& text) {
  DestLabel->setText(text);
}

void TRunStatusStandIn::SetDirectory(const QString& text) {
  DirLabel->setText(text);
}

void TRunStatusStandIn::SetStatus(const QString& text) {
  StatusLabel->setStyleSheet("color: blue");
  StatusLabel->setText(text.trimmed());
  lbxLog->addItem("  " + text);
  // Selecting the newest entry keeps it scrolled into view.
  lbxLog->setCurrentRow(lbxLog->count() - 1);
}

void TRunStatusStandIn::SetError(const QString& text) {
  StatusLabel->setStyleSheet("color: red");
  StatusLabel->setText(text);
  lbxLog->addItem(text);
}

void TRunStatusStandIn::SetPosition(int percent) {
  pbTransfer->setValue(std::clamp(percent, 0, 100));
}

void TRunStatusStandIn::UpdateProgress(std::int64_t bytes, std::int64_t size) {
  if (size > 0) {
    // Adding half of size rounds to the nearest percent: 2 of 3 bytes give (200 + 1) / 3 = 67,
    // where plain division would give 66.
    SetPosition(static_cast<int>((bytes * 100 + size / 2) / size));
    ProgLabel->setText(_d("%1 of %2 copied")
                           .arg(QString::fromStdString(FormatSize(false, false, '.', bytes)),
                                QString::fromStdString(FormatSize(false, false, '.', size))));
  } else {
    SetPosition(0);
    ProgLabel->clear();
  }
}

void TRunStatusStandIn::CloseWindow(int nDel, int nCop) {
  // The window was shown modeless, and a change of modality takes effect only on a hidden window;
  // exec below shows it again as modal.
  hide();
  pbTransfer->hide();
  ProgLabel->clear();
  StatusLabel->setWordWrap(true);
  if (Stopped) {
    StatusLabel->setText(_d("Canceled by user!"));
  } else if (nDel < 0) {
    StatusLabel->setStyleSheet("color: red");
    StatusLabel->setText(_d("Error during file transfer!"));
  } else {
    StatusLabel->setStyleSheet("color: blue");
    StatusLabel->setText(nCop > 0 ? _d("%1 file(s) copied").arg(nCop) : _d("Nothing to do!"));
  }
  // Must be set before exec, or the OK press would go to FHandle as a cancel request instead of
  // closing the window.
  WStatus = true;
  Button->setText(_d("OK"));
  QApplication::beep();
  exec();
}

void TRunStatusStandIn::ButtonClick() {
  Stopped = true;
  if (WStatus) {
    accept();
  } else if (FHandle) {
    // Queued, so the click returns at once and the receiver handles the request in its own event
    // loop. The call goes by name, so CancelRequest has to be a slot or invokable. FHandle turns
    // null when its object is destroyed, and a press then sends nothing.
    QMetaObject::invokeMethod(FHandle, "CancelRequest", Qt::QueuedConnection);
  }
}

}  // namespace tessary
