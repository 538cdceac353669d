#pragma once

// The dialog "FTP proxy server options": how a connection passes a proxy or
// firewall (six methods), the proxy server and port, and the proxy login.

#include <QDialog>
#include <QString>

#include "settings/CopySettings.h"

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace tessary {

// A port text of the proxy dialog: an integer from 0 to 65535 (blanks
// around it allowed). False for anything else.
bool ParseProxyPort(const QString& text, int& port);

class TFtpProxyDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TFtpProxyDialog(QWidget* parent = nullptr);

  // Edits AProxyPar; true when confirmed with OK (nothing changes
  // otherwise). ShowPwd offers the box that shows the password in clear.
  // The stored Mode is the selected method + 1; a connection without proxy
  // (Mode 0) opens with the first method.
  bool Execute(TFtpProxyParams& AProxyPar, bool ShowPwd);

 protected:
  void done(int result) override;

 private:
  // The parts of the dialog: the methods, the server and login fields, the
  // buttons.
  QGroupBox* BuildMethods();
  QGridLayout* BuildFields();
  QHBoxLayout* BuildButtons();

  QGroupBox* rgMethod;
  QButtonGroup* methods_;
  QLineEdit* edProxy;
  QLineEdit* edtPort;
  QLineEdit* edUser;
  QLineEdit* edProxyPwd;
  QCheckBox* cbShowPwd;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Runs a proxy dialog of its own on AProxyPar; Execute's result.
bool ExecuteProxyDialog(TFtpProxyParams& AProxyPar, bool ShowPwd);

}  // namespace tessary
