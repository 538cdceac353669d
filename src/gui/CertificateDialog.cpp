/*
 * Shows a server certificate in a modal dialog and returns the user's decision as a bool.
 * ConfirmCertificate is the way in from any thread: it moves the call to the GUI thread when
 * needed, builds the dialog there and waits for the answer. Execute fills the labels made by the
 * constructor and runs the dialog. Whatever is not an explicit press of the trust button, such as
 * Escape or a closed window, counts as a refusal.
 */
#include "gui/CertificateDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>

#include "ftp/ExtFtp.h"
#include "gui/MsgDialogs.h"
#include "gui/Translate.h"

namespace tessary {

namespace {

QLabel* ValueLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  // Texts from the server's certificate: never rich text.
  label->setTextFormat(Qt::PlainText);
  // Lets the user copy the fingerprint to compare it elsewhere.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

}  // namespace

QString CertificateDateText(double value) {
  // 0 stands for a date that is not known and gives an empty text.
  if (value == 0) return QString();
  const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
  // Days become milliseconds, 1.5 giving 129600000. Rounding matters because a fraction of a day
  // is seldom exact in a double: a value a hair below a full minute would otherwise show the
  // minute before.
  return base.addMSecs(std::llround(value * 86400000.0)).toString("yyyy-MM-dd hh:mm");
}

TCertificateDialog::TCertificateDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("CertificateDialog");
  setWindowTitle(_d("Server certificate"));
  auto* outer = new QVBoxLayout(this);

  lblProblem = ValueLabel(this, "lblProblem");
  QFont bold = lblProblem->font();
  bold.setBold(true);
  lblProblem->setFont(bold);
  outer->addWidget(lblProblem);

  auto* form = new QFormLayout();
  lblServer = ValueLabel(this, "lblServer");
  lblSubject = ValueLabel(this, "lblSubject");
  lblIssuer = ValueLabel(this, "lblIssuer");
  lblValidity = ValueLabel(this, "lblValidity");
  lblFingerprint = ValueLabel(this, "lblFingerprint");
  lblFingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  form->addRow(_d("Server:"), lblServer);
  form->addRow(_d("Subject:"), lblSubject);
  form->addRow(_d("Issuer:"), lblIssuer);
  form->addRow(_d("Valid:"), lblValidity);
  form->addRow(_d("SHA-256 fingerprint:"), lblFingerprint);
  outer->addLayout(form);

  auto* question = new QLabel(
      _d("Compare the fingerprint with the one the server's administrator gives you. Trust "
         "this certificate for this task?"),
      this);
  question->setObjectName("lblQuestion");
  question->setWordWrap(true);
  outer->addWidget(question);
  // Shown only in an unattended run.
  lblUnattended = new QLabel(this);
  lblUnattended->setObjectName("lblUnattended");
  lblUnattended->hide();
  outer->addWidget(lblUnattended);

  auto* buttons = new QDialogButtonBox(this);
  TrustBtn = buttons->addButton(_d("Trust for this task"), QDialogButtonBox::AcceptRole);
  TrustBtn->setObjectName("TrustBtn");
  CancelBtn = buttons->addButton(_d("Cancel"), QDialogButtonBox::RejectRole);
  CancelBtn->setObjectName("CancelBtn");
  // Enter must not trust a certificate by accident.
  TrustBtn->setAutoDefault(false);
  CancelBtn->setDefault(true);
  // The box sends accepted or rejected according to the role each button was added with.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
  setMinimumWidth(520);
}

bool TCertificateDialog::Execute(const TCerticateInfo& info) {
  lblProblem->setText(
      _d("The server's certificate is not trusted: %1").arg(QString::fromStdString(info.Problem)));
  lblServer->setText(QString::fromStdString(info.Server));
  lblSubject->setText(QString::fromStdString(info.Subject));
  lblIssuer->setText(QString::fromStdString(info.Issuer));
  // Both dates go in with one arg call, so each fills its own place in the translated pattern.
  lblValidity->setText(
      _d("from %1 to %2")
          .arg(CertificateDateText(info.ValidFrom), CertificateDateText(info.ValidUntil)));
  lblFingerprint->setText(QString::fromStdString(info.Fingerprint));
  // The dialog opens with the focus on the refusal, so the space bar does not trust the
  // certificate either.
  CancelBtn->setFocus();
  // Nobody may be there to compare the fingerprint: an unattended run never
  // trusts an unknown certificate.
  const TUnattendedClose unattended(*this, QDialog::Rejected, lblUnattended);
  return exec() == QDialog::Accepted;
}

bool ConfirmCertificate(QWidget* parent, const TCerticateInfo& info) {
  // Widgets may be created in the GUI thread only, so the dialog is built inside the lambda.
  // Holding info by reference works because the caller waits until the lambda is done.
  auto ask = [parent, &info] {
    TCertificateDialog dialog(parent);
    return dialog.Execute(info);
  };
  // A blocking queued call from the GUI thread to itself would wait forever, so there the question
  // is asked directly.
  if (QThread::currentThread() == qApp->thread()) return ask();
  // Stays false when the call cannot be delivered, which refuses the certificate.
  bool trusted = false;
  QMetaObject::invokeMethod(qApp, ask, Qt::BlockingQueuedConnection, &trusted);
  return trusted;
}

}  // namespace tessary
