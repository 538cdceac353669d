#pragma once

// The question a run asks when a server's certificate is not accepted as it
// is (not trusted by the system's or the configured CAs, or not the one
// stored with the task): the certificate's subject, issuer, validity and
// SHA-256 fingerprint, why it is not accepted, and the choice to trust it
// for this task or to cancel the connection.

#include <QDialog>

class QLabel;
class QPushButton;

namespace tessary {

struct TCerticateInfo;

class TCertificateDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TCertificateDialog(QWidget* parent = nullptr);

  // Shows the certificate modally; true when the user trusts it.
  bool Execute(const TCerticateInfo& info);

 private:
  QLabel* lblProblem = nullptr;
  QLabel* lblServer = nullptr;
  QLabel* lblSubject = nullptr;
  QLabel* lblIssuer = nullptr;
  QLabel* lblValidity = nullptr;
  QLabel* lblFingerprint = nullptr;
  QPushButton* TrustBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QLabel* lblUnattended = nullptr;
};

// Asks on the GUI thread, whichever thread calls it.
bool ConfirmCertificate(QWidget* parent, const TCerticateInfo& info);

// A date-time value (days since 1899-12-30, local time) as the dialog shows it.
QString CertificateDateText(double value);

}  // namespace tessary
