/*
 * Drives one window through two phases that WStatus tells apart: a run in progress (false) and its
 * result (true). ShowWindow resets the display, the setters then feed the labels, the log and the
 * bar, and CloseWindow ends the phase by blocking in a modal loop until the result is dismissed.
 * The single button and reject() read WStatus to choose between cancelling and closing. A cancel
 * only sets stopped_ and emits a signal; the window stays until CloseWindow is called, which turns
 * stopped_ into the result text. Separately, the placement is read from and written to a settings
 * file.
 */
#include "gui/TransferStatus.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "environment/ErrorWords.h"
#include "environment/StrUtils.h"
#include "gui/ListUtils.h"
#include "gui/MsgDialogs.h"
#include "gui/NewProgressBar.h"
#include "gui/Translate.h"
#include "settings/TaskMerge.h"
#include "settings/UnicodeIniFile.h"

namespace tessary {

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

// Turns the CR LF inside the two-line result message into the plain line feed that a label breaks
// at.
QString Lines(QString text) {
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QFrame* Panel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  return panel;
}

}  // namespace

QString ShortenPathText(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  const QString ellipsis = QStringLiteral("...");
  // Keep the first part (the folder's root) and the last, drop from the
  // second on.
  const QStringList parts = text.split(QLatin1Char('/'));
  // Each pass drops one more part after the first: "/home/me/docs/file" gives "/.../me/docs/file",
  // then "/.../docs/file", then "/.../file". The last part is never dropped here, and a text of
  // one or two parts skips the loop and goes straight to the cut at the left.
  for (qsizetype dropped = 1; parts.size() > 2 && dropped < parts.size() - 1; ++dropped) {
    QStringList kept{parts.first(), ellipsis};
    kept += parts.mid(1 + dropped);
    const QString candidate = kept.join(QLatin1Char('/'));
    if (metrics.horizontalAdvance(candidate) <= width) return candidate;
  }
  return metrics.elidedText(text, Qt::ElideLeft, width);
}

TTransferStatus::TTransferStatus(QWidget* parent) : QDialog(parent) {
  setObjectName("TransferStatus");
  setWindowTitle(_d("Transfer status"));
  // No title-bar buttons: the window ends by its own button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BuildHeader());
  layout->addWidget(BuildLog(), 1);
  layout->addWidget(BuildFooter());

  connect(Button, &QPushButton::clicked, this, &TTransferStatus::ButtonClick);
  resize(387, 336);
  move(200, 100);
  // Keeps the designed width as a lower bound for the shortening widths, so a window that is made
  // narrower later does not shorten its texts further.
  cw = width();
}

QWidget* TTransferStatus::BuildHeader() {
  QFrame* Panel1 = Panel(this, "Panel1");
  auto* top = new QVBoxLayout(Panel1);
  top->setContentsMargins(5, 6, 5, 4);
  top->setSpacing(2);
  ActionLabel = new QLabel(Panel1);
  DestLabel = new QLabel(Panel1);
  DirLabel = new QLabel(Panel1);
  ActionLabel->setObjectName("ActionLabel");
  DestLabel->setObjectName("DestLabel");
  DirLabel->setObjectName("DirLabel");
  QFont bold = font();
  bold.setBold(true);
  ActionLabel->setFont(bold);
  DestLabel->setFont(bold);
  DirLabel->setContentsMargins(10, 0, 0, 0);
  for (QLabel* label : {ActionLabel, DestLabel, DirLabel}) {
    // Plain text keeps a path that happens to contain markup characters from being rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    // Without an explicit minimum a label asks for the width of its whole text, and a long path
    // would force the window wider.
    label->setMinimumWidth(1);
    top->addWidget(label);
  }
  return Panel1;
}

QWidget* TTransferStatus::BuildLog() {
  QFrame* Panel3 = Panel(this, "Panel3");
  auto* middle = new QVBoxLayout(Panel3);
  middle->setContentsMargins(5, 2, 5, 2);
  middle->setSpacing(2);
  Label1 = new QLabel(_d("Protocol:"), Panel3);
  Label1->setObjectName("Label1");
  lbxLog = new QListWidget(Panel3);
  lbxLog->setObjectName("lbxLog");
  lbxLog->setTextElideMode(Qt::ElideNone);
  middle->addWidget(Label1);
  middle->addWidget(lbxLog, 1);
  return Panel3;
}

QWidget* TTransferStatus::BuildFooter() {
  QFrame* Panel2 = Panel(this, "Panel2");
  auto* bottom = new QVBoxLayout(Panel2);
  bottom->setContentsMargins(5, 5, 5, 5);
  bottom->setSpacing(4);
  auto* statusRow = new QHBoxLayout;
  StatusLabel = new QLabel(Panel2);
  StatusLabel->setObjectName("StatusLabel");
  StatusLabel->setTextFormat(Qt::PlainText);
  StatusLabel->setMinimumWidth(1);
  StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Button = new QPushButton(_d("Cancel"), Panel2);
  Button->setObjectName("Button");
  Button->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  Button->setMinimumSize(86, 31);
  statusRow->addWidget(StatusLabel, 1);
  statusRow->addWidget(Button, 0, Qt::AlignTop | Qt::AlignRight);
  bottom->addLayout(statusRow);
  pbTransfer = new TNewProgressBar(Panel2);
  pbTransfer->setObjectName("pbTransfer");
  pbTransfer->setFixedHeight(11);
  pbTransfer->setMinimumWidth(50);
  bottom->addWidget(pbTransfer);
  ProgLabel = new QLabel(Panel2);
  ProgLabel->setObjectName("ProgLabel");
  bottom->addWidget(ProgLabel);
  // Shown only with the result of an unattended run.
  UnattendedLabel = new QLabel(Panel2);
  UnattendedLabel->setObjectName("UnattendedLabel");
  UnattendedLabel->hide();
  bottom->addWidget(UnattendedLabel);
  return Panel2;
}

TTransferStatus::~TTransferStatus() {
  // An explicit SavePlacement has already written the file, so a move made after it is not stored
  // again.
  if (placementSaved_) return;
  try {
    SavePlacement();
  } catch (const TIniFileError&) {
    // A destructor cannot report it; SavePlacement does.
  }
}

void TTransferStatus::LoadFromIni(const std::string& iniName, const std::string& section) {
  FIniName = iniName;
  FIniSection = section;
  placementSaved_ = false;
  if (FIniName.empty() || FIniSection.empty()) return;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FIniName);
    const QPoint pos = this->pos();
    // The current geometry is the default of each value, so a missing key leaves that side as
    // designed.
    const int top = ini.ReadInteger(FIniSection, "Top", pos.y());
    const int left = ini.ReadInteger(FIniSection, "Left", pos.x());
    const int w = ini.ReadInteger(FIniSection, "Width", width());
    const int h = ini.ReadInteger(FIniSection, "Height", height());
    resize(std::max(w, minimumSizeHint().width()), std::max(h, minimumSizeHint().height()));
    move(left, top);
    // Runs last because it has to see the restored size and position together.
    FitFormToWorkArea(this);
  } catch (const TIniFileError&) {
    // An unreadable file leaves the designed placement.
  }
}

void TTransferStatus::SavePlacement() {
  if (FIniName.empty() || FIniSection.empty()) return;
  // Taken before the file is opened and held until return, so opening, changing and writing it
  // happen under one lock.
  const TSettingsFileLock lock(FIniName);
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
  ini.WriteInteger(FIniSection, "Top", pos().y());
  ini.WriteInteger(FIniSection, "Left", pos().x());
  ini.WriteInteger(FIniSection, "Width", width());
  ini.WriteInteger(FIniSection, "Height", height());
  ini.UpdateFile();
  // Reached only when the write did not throw; after a failure the flag stays false and the
  // destructor tries once more.
  placementSaved_ = true;
}

void TTransferStatus::ShowWindow(const QString& title, const QString& dest, const QString& action) {
  // Both flags must be cleared before the window shows: a leftover WStatus would make the button
  // close the window instead of cancelling the run.
  stopped_ = false;
  WStatus = false;
  setWindowTitle(title);
  DestLabel->setText(dest);
  ProgLabel->clear();
  SetAction(action);
  pbTransfer->SetPosition(0);
  pbTransfer->show();
  StatusLabel->setWordWrap(false);
  StatusLabel->clear();
  lbxLog->clear();
  DirLabel->clear();
  Button->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  Button->setText(_d("Cancel"));
  // Undoes the modality that CloseWindow set for the previous result, so the other windows stay
  // usable during the run.
  setModal(false);
  show();
}

void TTransferStatus::StartCopy() {
  SetAction(_d("Copying to"));
  // A log of exactly one line is replaced by the new heading; from two lines on, the earlier
  // entries stay above it.
  if (lbxLog->count() == 1) lbxLog->clear();
  lbxLog->addItem(_d("Copy files:"));
}

// With the label's text starting at x = 15 in a 387 wide window, 387 - 2 * 15 = 357 pixels remain.
// The lower limit of 5 keeps a margin for a label that reports a position nearer the edge.
int TTransferStatus::LabelWidth(const QLabel* label) const {
  // The window's width less the label's left edge on both sides.
  const int left = label->mapTo(this, QPoint(0, 0)).x() + label->contentsMargins().left();
  return std::max(width(), cw) - 2 * std::max(left, 5);
}

void TTransferStatus::SetAction(const QString& text) {
  ActionLabel->setText(ShortenPathText(text, ActionLabel->fontMetrics(), LabelWidth(ActionLabel)));
}

void TTransferStatus::SetTarget(const QString& text) {
  DestLabel->setText(text);
}

void TTransferStatus::SetDirectory(const QString& text) {
  DirLabel->setText(ShortenPathText(text, DirLabel->fontMetrics(), LabelWidth(DirLabel)));
}

void TTransferStatus::SetColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

void TTransferStatus::SetStatus(const QString& text) {
  SetColor(StatusLabel, kBlue);
  const int barWidth = std::max(pbTransfer->width(), cw - 11);
  const QString shortened = ShortenPathText(text, StatusLabel->fontMetrics(), barWidth);
  lbxLog->addItem(QStringLiteral("  ") + shortened);
  // What the shortening cut off (a failure's reason, say) stays readable.
  const QString whole = shortened == text ? QString() : text;
  lbxLog->item(lbxLog->count() - 1)->setToolTip(whole);
  lbxLog->setCurrentRow(lbxLog->count() - 1);
  StatusLabel->setText(shortened.trimmed());
  StatusLabel->setToolTip(whole);
}

void TTransferStatus::SetError(const QString& text) {
  SetColor(StatusLabel, kRed);
  StatusLabel->setText(text);
  StatusLabel->setToolTip(QString());
  lbxLog->addItem(text);
}

void TTransferStatus::AddLogLine(const QString& text) {
  lbxLog->addItem(QStringLiteral("  ") + text);
}

void TTransferStatus::SetPosition(int percent) {
  pbTransfer->SetPosition(std::clamp(percent, pbTransfer->Min(), pbTransfer->Max()));
}

void TTransferStatus::UpdateProgress(std::int64_t bytes, std::int64_t size) {
  // An empty file or an unknown size takes the other branch, which avoids a division by zero.
  if (size > 0) {
    // The long double product cannot overflow as a 64-bit bytes * 100 could. 2 of 3 bytes give
    // 66.67 and show as 67; a file that grew past its size is held at the bar's maximum by
    // SetPosition.
    SetPosition(static_cast<int>(std::llround(static_cast<long double>(bytes) * 100 / size)));
    ProgLabel->setText(QString::fromStdString(
        SafeFormat(_d("%s of %s copied").toStdString(),
                   FormatSize(false, false, ShownDecimalSeparator(), bytes),
                   FormatSize(false, false, ShownDecimalSeparator(), size))));
  } else {
    SetPosition(0);
    ProgLabel->clear();
  }
}

// The order of the tests matters: a cancel hides an error, and a negative nDel is the error mark,
// whatever nCop holds. Otherwise counts of zero are left out, so nDel 3 with nCop 0 gives "3
// file(s) deleted!".
QString TTransferStatus::ResultText(bool stopped, int nDel, int nCop, bool& error) {
  error = false;
  if (stopped) return _d("Canceled by user!");
  if (nDel < 0) {
    error = true;
    return _d("Error during file transfer!");
  }
  std::string text;
  if (nDel <= 0 && nCop <= 0)
    text = _d("Nothing to do!").toStdString();
  else if (nDel <= 0)
    text = SafeFormat(_d("%u file(s) copied").toStdString(), static_cast<unsigned>(nCop));
  else if (nCop <= 0)
    text = SafeFormat(_d("%u file(s) deleted!").toStdString(), static_cast<unsigned>(nDel));
  else
    text = SafeFormat(_d("%u file(s) deleted\r\n%u file(s) copied!").toStdString(),
                      static_cast<unsigned>(nDel), static_cast<unsigned>(nCop));
  return Lines(QString::fromStdString(text));
}

void TTransferStatus::CloseWindow(int nDel, int nCop) {
  if (askingCancel_) {
    // The run ended while the user is asked whether to cancel it: the
    // question is moot. It goes before the result is shown, which would
    // otherwise sit on top of it and leave a question that takes no click.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
  }
  // Qt applies a change of modality only when a window is shown anew, so it has to be hidden
  // before setModal(true) below.
  if (isVisible()) hide();
  pbTransfer->hide();
  ProgLabel->clear();
  StatusLabel->setWordWrap(true);
  bool error = false;
  const QString text = ResultText(stopped_, nDel, nCop, error);
  // After a cancel the label keeps the colour of the last status or error line.
  if (!stopped_) SetColor(StatusLabel, error ? kRed : kBlue);
  StatusLabel->setText(text);
  // Set before exec(), so that the button and Esc now close the window instead of asking for a
  // cancel.
  WStatus = true;
  Button->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  Button->setText(_d("OK"));
  QApplication::beep();
  setModal(true);
  raise();
  activateWindow();
  // Nobody may be there to press OK: an unattended run closes the result.
  const TUnattendedClose unattended(*this, QDialog::Accepted, UnattendedLabel);
  exec();
}

void TTransferStatus::reject() {
  // With the result showing, or with no window on screen, there is no run display to protect and
  // the dialog closes normally.
  if (WStatus || !isVisible()) {
    QDialog::reject();
    return;
  }
  if (stopped_) return;  // cancelled already; the run is ending
  askingCancel_ = true;
  const bool cancel = ConfirmDialog(_d("Cancel the transfer?"), QMessageBox::No);
  askingCancel_ = false;
  // The run may have ended while the question was open, since its event loop lets CloseWindow run.
  // WStatus is then true, and a late yes must not press what has become the OK button.
  if (cancel && !WStatus) ButtonClick();
}

void TTransferStatus::NewRun() {
  stopped_ = false;
}

void TTransferStatus::MarkCancelled() {
  stopped_ = true;
}

// Sets stopped_ for OK as well as for Cancel, so Cancelled() stays true after the result until
// ShowWindow or NewRun clears it. ResultText has already been evaluated by the time OK can be
// pressed.
void TTransferStatus::ButtonClick() {
  stopped_ = true;
  if (WStatus) {
    accept();
    return;
  }
  emit CancelRequested();
}

}  // namespace tessary
