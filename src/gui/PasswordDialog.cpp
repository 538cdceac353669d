/*
 * Asks for a password in a modal dialog whose widgets are built once and whose size is worked out
 * anew for each prompt. The Execute overloads narrow down to the one taking a QString, which lays
 * out the prompt, shows or hides the optional parts, runs exec and reads the fields. The caller's
 * password and options are written only when the result is mrOk. The buttons and Esc all end in
 * done, which turns Qt's Rejected into mrCancel.
 */
#include "gui/PasswordDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/ListUtils.h"
#include "gui/MsgDialogs.h"
#include "gui/Translate.h"

namespace tessary {

namespace {
constexpr int kDesignWidth = 526;
constexpr int kInputHeight = 55;
constexpr int kBottomHeight = 41;
constexpr int kPromptLeft = 8;
}  // namespace

TPasswordDialog::TPasswordDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("PasswordDialog");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // The order sets the rows from top to bottom, and BuildInput also borrows the font of lblPrompt,
  // so BuildPrompt has to run first.
  BuildPrompt(outer);
  BuildInput(outer);
  BuildEncryption(outer);
  BuildButtons(outer);
  resize(kDesignWidth, 181);
}

void TPasswordDialog::BuildPrompt(QVBoxLayout* outer) {
  // This panel has no layout: Execute sizes and moves the label by hand and then fixes the panel's
  // height to match.
  pnTop = new QWidget(this);
  pnTop->setObjectName("pnTop");
  lblPrompt = new QLabel(pnTop);
  lblPrompt->setObjectName("lblPrompt");
  // A prompt containing "<" or "&" is shown literally instead of being taken for rich text.
  lblPrompt->setTextFormat(Qt::PlainText);
  lblPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont bold = lblPrompt->font();
  bold.setBold(true);
  lblPrompt->setFont(bold);
  outer->addWidget(pnTop);
}

void TPasswordDialog::BuildInput(QVBoxLayout* outer) {
  pnInput = new QWidget(this);
  pnInput->setObjectName("pnInput");
  pnInput->setFixedHeight(kInputHeight);
  auto* input = new QHBoxLayout(pnInput);
  input->setContentsMargins(kPromptLeft, 4, kPromptLeft, 4);
  auto* Label1 = new QLabel(_d("Password:"), pnInput);
  Label1->setObjectName("Label1");
  Label1->setFont(lblPrompt->font());
  edtPwd = new QLineEdit(pnInput);
  edtPwd->setObjectName("edtPwd");
  edtPwd->setEchoMode(QLineEdit::Password);
  edtPwd->setPlaceholderText(_d("Password"));
  edtPwd->setToolTip(_d("Password"));
  Label1->setBuddy(edtPwd);
  bbPaste = new QToolButton(pnInput);
  bbPaste->setObjectName("bbPaste");
  bbPaste->setFixedSize(31, 31);
  bbPaste->setIcon(
      QIcon::fromTheme("edit-paste", style()->standardIcon(QStyle::SP_DialogOpenButton)));
  bbPaste->setToolTip(_d("Paste from clipboard"));
  // A click on the button leaves the keyboard focus in the password field, so typing or Enter goes
  // on working there.
  bbPaste->setFocusPolicy(Qt::NoFocus);
  connect(bbPaste, &QToolButton::clicked, this, &TPasswordDialog::bbPasteClick);
  input->addWidget(Label1);
  input->addWidget(edtPwd, 1);
  input->addWidget(bbPaste);
  outer->addWidget(pnInput);
}

void TPasswordDialog::BuildEncryption(QVBoxLayout* outer) {
  gbEncrypt = new QGroupBox(_d("AES encryption depth:"), this);
  gbEncrypt->setObjectName("gbEncrypt");
  auto* depth = new QHBoxLayout(gbEncrypt);
  rbEncAuto = new QRadioButton(_d("Automatic"), gbEncrypt);
  rbEncAuto->setObjectName("rbEncAuto");
  rbEnc128 = new QRadioButton(_d("128 bit"), gbEncrypt);
  rbEnc128->setObjectName("rbEnc128");
  rbEnc256 = new QRadioButton(_d("256 bit"), gbEncrypt);
  rbEnc256->setObjectName("rbEnc256");
  rbEncAuto->setChecked(true);
  for (QRadioButton* rb : {rbEncAuto, rbEnc128, rbEnc256}) depth->addWidget(rb);
  // Execute adds Hgt to the window height when the group is shown, so it must stay equal to the
  // height fixed here.
  Hgt = gbEncrypt->sizeHint().height() + 8;
  gbEncrypt->setFixedHeight(Hgt);
  outer->addWidget(gbEncrypt);
}

void TPasswordDialog::BuildButtons(QVBoxLayout* outer) {
  // Shown only in an unattended run, above the buttons.
  lblUnattended = new QLabel(this);
  lblUnattended->setObjectName("lblUnattended");
  lblUnattended->setContentsMargins(kPromptLeft, 0, kPromptLeft, 0);
  lblUnattended->hide();
  outer->addWidget(lblUnattended);

  pnBottom = new QWidget(this);
  pnBottom->setObjectName("pnBottom");
  pnBottom->setFixedHeight(kBottomHeight);
  auto* bottom = new QHBoxLayout(pnBottom);
  bottom->setContentsMargins(kPromptLeft, 4, kPromptLeft, 6);
  cbRemember = new QCheckBox(_d("Remember password in this task"), pnBottom);
  cbRemember->setObjectName("cbRemember");
  // Hidden by default; the overload with Remember shows it for the length of one call.
  cbRemember->setVisible(false);
  bottom->addWidget(cbRemember);
  bottom->addStretch(1);
  btnSkip =
      new QPushButton(style()->standardIcon(QStyle::SP_MediaSkipForward), _d("Skip"), pnBottom);
  btnSkip->setObjectName("btnSkip");
  OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), _d("OK"), pnBottom);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  CancelBtn =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), _d("Cancel"), pnBottom);
  CancelBtn->setObjectName("CancelBtn");
  for (QPushButton* b : {btnSkip, OKBtn, CancelBtn}) bottom->addWidget(b);
  outer->addWidget(pnBottom);
  connect(btnSkip, &QPushButton::clicked, this, [this] { done(mrYes); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

// The result that exec returns passes through here, so callers compare with mrCancel and need not
// know Qt's own code for a refusal.
void TPasswordDialog::done(int result) {
  // Esc and the window's close button come as Rejected.
  QDialog::done(result == QDialog::Rejected ? mrCancel : result);
}

void TPasswordDialog::bbPasteClick() {
  // Clearing first makes the clipboard text replace what was typed instead of being inserted at
  // the caret. If the clipboard holds no text, the field ends up empty.
  edtPwd->clear();
  edtPwd->paste();
}

int TPasswordDialog::Execute(QPoint APos, const QString& Title, const QString& Prompt, bool Skip,
                             bool Enc, QString& Pwd, int& EncMode) {
  setWindowTitle(Title);
  // Measured with the bold font that the label draws in; a normal font would give too small a
  // width and cut off the longest line.
  const int w = MaxLineWidth(Prompt, lblPrompt->font());
  const int a = ScaleForMonitor(2, screen());
  // One line is as high as the bold font needs, so descenders never clip.
  const int lineHeight = QFontMetrics(lblPrompt->font()).lineSpacing();
  // Every line gets the gap a added, plus a above and below. With a = 2 and a line spacing of 16,
  // two lines need 2 * 18 + 4 = 40 pixels, and the panel around them 44.
  lblPrompt->setFixedSize(w, LineCount(Prompt) * (lineHeight + a) + 2 * a);
  lblPrompt->move(kPromptLeft, a);
  lblPrompt->setText(Prompt);
  pnTop->setFixedHeight(2 * a + lblPrompt->height());

  // The dialog object can be used again, so the previous password must not remain. It also means
  // that the incoming Pwd is not shown.
  edtPwd->clear();
  btnSkip->setVisible(Skip);
  gbEncrypt->setVisible(Enc);
  if (Enc) {
    (EncMode == 1 ? rbEnc128 : EncMode == 2 ? rbEnc256 : rbEncAuto)->setChecked(true);
  }
  edtPwd->setFocus(Qt::OtherFocusReason);

  // Nobody may be there to type: an unattended run cancels the prompt.
  const TUnattendedClose unattended(*this, mrCancel, lblUnattended);
  // The design width, widened for a prompt line that would not fit.
  int width = std::max(kDesignWidth, minimumSizeHint().width());
  // The margin is 8 on both sides, so at the design width of 526 a prompt line wider than 510
  // pixels starts to widen the window.
  if (width < w + 2 * kPromptLeft) width = w + 2 * kPromptLeft;
  // The dialog is not on screen yet, so isVisible would be false here; isVisibleTo tells whether
  // the label will appear along with it.
  const int note = lblUnattended->isVisibleTo(this) ? lblUnattended->sizeHint().height() : 0;
  const int height = pnTop->height() + kInputHeight + note + kBottomHeight + (Enc ? Hgt : 0);
  setFixedSize(width, height);
  PlaceForm(this, APos, false);

  const int result = exec();
  // Stored before the early return, so it is up to date for a cancelled or skipped prompt as well.
  closedByItself_ = unattended.ClosedByItself();
  if (result != mrOk) return result;
  Pwd = edtPwd->text();
  // Yields 0, 1 or 2, the same coding as on entry. Without Enc the caller's value is left alone.
  if (Enc) EncMode = rbEnc128->isChecked() ? 1 : rbEnc256->isChecked() ? 2 : 0;
  return mrOk;
}

int TPasswordDialog::Execute(QPoint APos, const QString& Title, const QString& Prompt, bool Skip,
                             bool /*Enc*/, std::string& Pwd, int& EncMode) {
  QString text = QString::fromStdString(Pwd);
  // The QString argument selects the overload above, so this does not call itself. The text is
  // converted as UTF-8 in both directions, and Pwd keeps its old content unless OK was pressed.
  const int result = Execute(APos, Title, Prompt, Skip, false, text, EncMode);
  if (result == mrOk) Pwd = text.toStdString();
  return result;
}

int TPasswordDialog::Execute(QPoint APos, const QString& Title, const QString& Prompt,
                             std::string& Pwd) {
  int encMode = 0;
  return Execute(APos, Title, Prompt, false, false, Pwd, encMode);
}

int TPasswordDialog::Execute(const QString& Title, const QString& Prompt, std::string& Pwd) {
  return Execute(DefaultPos, Title, Prompt, Pwd);
}

int TPasswordDialog::Execute(const QString& Title, const QString& Prompt, std::string& Pwd,
                             bool& Remember) {
  cbRemember->setChecked(false);
  // Has to be visible before the inner Execute, which takes the minimum width from the visible
  // controls. The box starts unchecked each time, so an earlier choice does not carry over.
  cbRemember->setVisible(true);
  const int result = Execute(DefaultPos, Title, Prompt, Pwd);
  cbRemember->setVisible(false);
  // Hiding the box does not change its check state, so it can still be read here. After Skip or
  // Cancel, Remember keeps the caller's value.
  if (result == mrOk) Remember = cbRemember->isChecked();
  return result;
}

}  // namespace tessary
