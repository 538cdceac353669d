/*
 * Shows a modal dialog that edits the proxy settings of an FTP connection and checks the port
 * before it closes. The constructor builds the radio buttons, fields and buttons once; Execute
 * then fills them from the caller's TFtpProxyParams, runs the dialog and copies the values back
 * only after OK. The port text is parsed twice by the same function: in done, which keeps the
 * dialog open on a bad value, and again in Execute to get the number. Radio button ids run from 0
 * while stored modes run from 1, so Execute converts in both directions.
 */
#include "gui/FtpProxyDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "environment/ErrorWords.h"
#include "gui/MsgDialogs.h"
#include "gui/Translate.h"

namespace tessary {

namespace {

// The methods in the order of the radio group; item i is stored as Mode i + 1.
const char* const kMethods[] = {
    ND_("Send command USER user@hostname"),
    ND_("Send command SITE (with logon)"),
    ND_("Send command OPEN"),
    ND_("USER user@firewalluser@hostname"),
    ND_("Transparent"),
    ND_("USER hostuserID@hostname firewallUsername"),
};
constexpr int kMethodCount = static_cast<int>(std::size(kMethods));

}  // namespace

// The digit test comes first because toInt alone would also take a sign, as in "+21". A digit
// string too long for an int fails through ok, and "65536" fails the range test. On failure port
// keeps its old value.
bool ParseProxyPort(const QString& text, int& port) {
  const QString s = text.trimmed();
  if (s.isEmpty()) return false;
  for (const QChar c : s) {
    if (c < '0' || c > '9') return false;
  }
  bool ok = false;
  const int value = s.toInt(&ok);
  if (!ok || value > 65535) return false;
  port = value;
  return true;
}

TFtpProxyDialog::TFtpProxyDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("FtpProxyDialog");
  setWindowTitle(_d("FTP proxy server options"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto* top = new QHBoxLayout;
  top->addWidget(BuildMethods());
  top->addLayout(BuildFields(), 1);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(top);
  outer->addLayout(BuildButtons());
  setTabOrder(edProxy, edtPort);
  setTabOrder(edtPort, edUser);
  setTabOrder(edUser, edProxyPwd);
  setTabOrder(edProxyPwd, cbShowPwd);
  // The given size is a minimum: longer translated labels raise the size hint, and the larger
  // value wins.
  resize(std::max(496, sizeHint().width()), std::max(196, sizeHint().height()));
}

QGroupBox* TFtpProxyDialog::BuildMethods() {
  rgMethod = new QGroupBox(_d("Connection method"), this);
  rgMethod->setObjectName("rgMethod");
  methods_ = new QButtonGroup(this);
  auto* methodLayout = new QVBoxLayout(rgMethod);
  for (int i = 0; i < kMethodCount; ++i) {
    auto* rb = new QRadioButton(_d(kMethods[i]), rgMethod);
    rb->setObjectName(QStringLiteral("rbMethod%1").arg(i));
    // The id equals the index in kMethods; Execute relies on this when it turns Mode into a button
    // and back.
    methods_->addButton(rb, i);
    methodLayout->addWidget(rb);
  }
  methods_->button(0)->setChecked(true);
  return rgMethod;
}

QGridLayout* TFtpProxyDialog::BuildFields() {
  auto makeEdit = [this](const char* name, const QString& placeholder) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
  };
  edProxy = makeEdit("edProxy", _d("Server name"));
  edtPort = makeEdit("edtPort", _d("Port"));
  edUser = makeEdit("edUser", _d("User name"));
  edProxyPwd = makeEdit("edProxyPwd", _d("Password"));
  edProxyPwd->setEchoMode(QLineEdit::Password);
  cbShowPwd = new QCheckBox(_d("Show password"), this);
  cbShowPwd->setObjectName("cbShowPwd");
  connect(cbShowPwd, &QCheckBox::toggled, this, [this](bool shown) {
    edProxyPwd->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });

  auto* fields = new QGridLayout;
  // Each field takes two grid rows, label above edit: row 2 gives grid rows 4 and 5, which is why
  // the password check box sits in row 5.
  auto addField = [&](int row, const QString& label, QWidget* edit) {
    auto* l = new QLabel(label, this);
    l->setBuddy(edit);
    fields->addWidget(l, row * 2, 0);
    fields->addWidget(edit, row * 2 + 1, 0);
  };
  addField(0, _d("Server name:"), edProxy);
  auto* portLabel = new QLabel(_d("Port:"), this);
  portLabel->setBuddy(edtPort);
  fields->addWidget(portLabel, 0, 1);
  fields->addWidget(edtPort, 1, 1);
  edtPort->setMaximumWidth(90);
  addField(1, _d("User name:"), edUser);
  addField(2, _d("Password:"), edProxyPwd);
  fields->addWidget(cbShowPwd, 5, 1);
  fields->setColumnStretch(0, 1);
  fields->setRowStretch(6, 1);
  return fields;
}

QHBoxLayout* TFtpProxyDialog::BuildButtons() {
  OKBtn = new QPushButton(_d("OK"), this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(_d("Cancel"), this);
  CancelBtn->setObjectName("CancelBtn");
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  return buttons;
}

// OK and Cancel both end here. Returning without calling QDialog::done keeps the dialog open with
// the input intact; Cancel skips the port check.
void TFtpProxyDialog::done(int result) {
  if (result == QDialog::Accepted) {
    int port = 0;
    if (!ParseProxyPort(edtPort->text(), port)) {
      ErrorDialog(QString::fromStdString(
          SafeFormat(_d("Invalid port number (%s)").toStdString(), edtPort->text().toStdString())));
      edtPort->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  QDialog::done(result);
}

bool TFtpProxyDialog::Execute(TFtpProxyParams& AProxyPar, bool ShowPwd) {
  cbShowPwd->setVisible(ShowPwd);
  // Unchecking also masks the password again, through the toggled handler, if an earlier run left
  // it visible.
  cbShowPwd->setChecked(false);
  edProxy->setText(QString::fromStdString(AProxyPar.Server));
  edtPort->setText(QString::number(AProxyPar.Port));
  edUser->setText(QString::fromStdString(AProxyPar.Username));
  edProxyPwd->setText(QString::fromStdString(AProxyPar.Password));
  // Mode 3 selects button 2. A mode without a matching button leaves the current selection as it
  // is.
  const int item = AProxyPar.Mode != fpcmNone ? static_cast<int>(AProxyPar.Mode) - 1 : 0;
  if (QAbstractButton* rb = methods_->button(item)) rb->setChecked(true);
  edProxy->setFocus(Qt::OtherFocusReason);
  if (exec() != QDialog::Accepted) return false;
  AProxyPar.Server = edProxy->text().toStdString();
  int port = 0;
  ParseProxyPort(edtPort->text(), port);  // checked when OK was pressed
  AProxyPar.Port = port;
  AProxyPar.Username = edUser->text().toStdString();
  AProxyPar.Password = edProxyPwd->text().toStdString();
  // checkedId is -1 when nothing is selected; max turns that into 0, so the first method is
  // stored. OK therefore never stores fpcmNone.
  AProxyPar.Mode = static_cast<FtpProxyType>(std::max(methods_->checkedId(), 0) + 1);
  return true;
}

bool ExecuteProxyDialog(TFtpProxyParams& AProxyPar, bool ShowPwd) {
  TFtpProxyDialog dialog(QApplication::activeWindow());
  return dialog.Execute(AProxyPar, ShowPwd);
}

}  // namespace tessary
